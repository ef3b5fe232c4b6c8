#pragma once

#include "records/RepositoryDTO.h"
#include "records/TaskSourceContext.h"
#include "ui/kit/CorvaneLayoutMetrics.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class AskAnswerText;
class AskCodebaseViewModel;
class ElidedLabel;
class ProminentButton;
class RepositoryContext;
class ScreenContext;
class Spinner;
class TextLabel;
struct AskInvestigationResult;

// The Ask Codebase panel, shown in the shell's Ask sheet: a header naming
// the repository, then either the composer (no result yet: the question
// editor and "Ask") or the results (earlier turns, the question, the answer
// as it streams in, the relevant files, a follow-up field, "Create task").
// It renders AskCodebaseViewModel and owns only the text being typed, the
// context handed over with a prepared question and its submitting flag; it
// never creates or resets the model (the shell resets it when the sheet
// closes).
//
// The repository is the one selected in the shell; a review question names
// and sends its own review's repository instead, so it can be asked while
// every repository is shown.
//
// The model's changes are drawn at most once per event-loop turn, and the
// streamed answer grows by appending only its new characters to the answer
// text (the model says how much of the answer it kept), so an answer of any
// length costs its length, not its length per piece.
//
// Closing (the header's button, either "Close", Escape, "Create task") only
// asks to be dismissed: dismissRequested(). Main thread only.
class AskCodebaseView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AskCodebaseView)

public:
    // The repository id, the task description and where the task came from.
    using CreateTask = std::function<void(QString repositoryID, QString description, TaskSourceContext source)>;

    static constexpr QStringView sectionText = u"CODEBASE";
    static constexpr QStringView askTitle = u"Ask Codebase";
    static constexpr QStringView resultTitle = u"Investigation result";
    static constexpr QStringView usingText = u"Using";
    static constexpr QStringView noRepositoryText = u"Select a repository";
    static constexpr QStringView closeTitle = u"Close";
    static constexpr QStringView editorLabel = u"Ask a question about this codebase";
    static constexpr QStringView reviewProgressText = u"Reading the pull request…";
    static constexpr QStringView codebaseProgressText = u"Searching relevant files and functions…";
    static constexpr QStringView askButtonTitle = u"Ask";
    static constexpr QStringView inspectingTitle = u"Inspecting…";
    static constexpr QStringView questionHeading = u"QUESTION";
    static constexpr QStringView answerHeading = u"ANSWER";
    static constexpr QStringView referencesHeading = u"RELEVANT FILES";
    static constexpr QStringView thinkingText = u"Thinking…";
    static constexpr QStringView preparingLabel = u"Assistant is preparing a response";
    static constexpr QStringView followUpPrompt = u"Ask a follow-up";
    static constexpr QStringView sendTitle = u"Send";
    static constexpr QStringView createTaskTitle = u"Create task";
    static constexpr QStringView taskSourceType = u"codebase_question";

    // The context's selected repository and layout.
    AskCodebaseView(ScreenContext &context, AskCodebaseViewModel &viewModel, CreateTask onCreateTask = {},
                    QWidget *parent = nullptr);
    AskCodebaseView(RepositoryContext &repositories, CorvaneLayoutMetrics layout, AskCodebaseViewModel &viewModel,
                    CreateTask onCreateTask = {}, QWidget *parent = nullptr);
    ~AskCodebaseView() override;

    CorvaneLayoutMetrics layoutMetrics() const;

    // "L12", or "L12-30" when the reference ends on another line; empty
    // without a start line.
    static QString lineText(const std::optional<qint64> &startLine, const std::optional<qint64> &endLine);

    // ---- the panel's own state
    QString question() const { return m_question; }
    void setQuestion(const QString &question);
    const std::optional<QString> &questionContext() const { return m_questionContext; }
    bool isSubmitting() const { return m_isSubmitting; }
    // The repository a question is asked about: the review's for a review
    // question, else the shell's selection.
    std::optional<RepositoryDTO> repository() const;

    // ---- what the panel shows, for inspection
    bool showsResults() const;
    QString titleText() const;
    // The repository line as assistive technologies read it.
    QString repositoryLineText() const;
    bool showsComposerProgress() const;
    QString composerProgressText() const;
    // The error line, in whichever face shows it; empty when none shows.
    QString errorText() const;
    bool showsWaitingRow() const;
    QString waitingText() const;
    QString resultQuestionText() const;
    // The answer as shown.
    QString answerText() const;
    AskAnswerText *answerView() const { return m_answer; }
    // The earlier turns shown, each as (question, answer).
    QList<QPair<QString, QString>> turnTexts() const;
    // The references shown, each as (path, line text, summary).
    struct ReferenceRow {
        QString path;
        QString lines;
        QString summary;
        friend bool operator==(const ReferenceRow &, const ReferenceRow &) = default;
    };
    QList<ReferenceRow> referenceRows() const;

    // ---- parts, for inspection and input
    QPlainTextEdit *questionEditor() const { return m_editor; }
    QPushButton *askButton() const;
    QLineEdit *followUpField() const { return m_followUp; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *createTaskButton() const;
    QToolButton *headerCloseButton() const { return m_headerClose; }
    QPushButton *composerCloseButton() const { return m_composerClose; }
    QPushButton *resultsCloseButton() const { return m_resultsClose; }
    QScrollArea *resultsScrollArea() const { return m_scroll; }

    // ---- the panel's actions
    void submitQuestion();
    void createTaskFromAnswer();

    QSize sizeHint() const override;

Q_SIGNALS:
    void dismissRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QCoro::Task<void> runSubmission(QPointer<AskCodebaseView> self, QPointer<AskCodebaseViewModel> viewModel,
                                           QString question, std::optional<RepositoryDTO> repository,
                                           std::optional<QString> context);

    QWidget *makeHeader();
    QWidget *makeComposer();
    QWidget *makeResults();
    QWidget *makeErrorLine(QWidget *parent, QLabel *&label);

    void adoptPendingQuestion(bool appearing);
    void setSubmitting(bool submitting);
    void scheduleRefresh();
    void refresh();
    void refreshHeader();
    void refreshComposer();
    void refreshResults();
    void refreshTurns();
    void refreshAnswer();
    void refreshReferences(const AskInvestigationResult *result);
    void refreshAskButton();
    void placeAskSpinner();
    bool isBusy() const;

    RepositoryContext &m_repositories;
    QPointer<AskCodebaseViewModel> m_viewModel;
    CreateTask m_onCreateTask;
    double m_scale;

    QString m_question;
    std::optional<QString> m_questionContext;
    bool m_isSubmitting = false;
    bool m_hasAppeared = false;
    bool m_refreshScheduled = false;
    // The least of the answer lengths the model kept since the last
    // refresh: what of the shown answer is still the model's.
    qsizetype m_keptSinceRefresh = 0;
    bool m_updatingQuestion = false;

    // Header.
    TextLabel *m_title = nullptr;
    QWidget *m_repositoryLine = nullptr;
    ElidedLabel *m_repositoryName = nullptr;
    TextLabel *m_fileDot = nullptr;
    ElidedLabel *m_filePath = nullptr;
    QToolButton *m_headerClose = nullptr;

    QStackedWidget *m_faces = nullptr;

    // Composer.
    QWidget *m_composer = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QWidget *m_composerProgress = nullptr;
    TextLabel *m_composerProgressLabel = nullptr;
    QWidget *m_composerError = nullptr;
    QLabel *m_composerErrorLabel = nullptr;
    QPushButton *m_composerClose = nullptr;
    ProminentButton *m_ask = nullptr;
    Spinner *m_askSpinner = nullptr;

    // Results.
    QWidget *m_results = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_turnsLayout = nullptr;
    QList<QWidget *> m_turnCards;
    QList<QUuid> m_turnIds;
    QList<QPair<QLabel *, AskAnswerText *>> m_turnTexts;
    QLabel *m_resultQuestion = nullptr;
    QWidget *m_waitingRow = nullptr;
    TextLabel *m_waitingLabel = nullptr;
    AskAnswerText *m_answer = nullptr;
    QWidget *m_referencesCard = nullptr;
    QVBoxLayout *m_referencesLayout = nullptr;
    QList<ReferenceRow> m_shownReferences;
    QWidget *m_resultsError = nullptr;
    QLabel *m_resultsErrorLabel = nullptr;
    QLineEdit *m_followUp = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_resultsClose = nullptr;
    ProminentButton *m_createTask = nullptr;
};

} // namespace corvane
