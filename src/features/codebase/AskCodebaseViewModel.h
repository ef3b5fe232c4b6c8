#pragma once

#include "features/codebase/CodebaseAskRecords.h"
#include "platform/Cancellation.h"
#include "platform/Generation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

class CodebaseAskService;
struct CodebaseAskUpdate;
struct RepositoryDTO;

// One question with its answer as the Ask panel shows it. Every record
// built gets a fresh id: the placeholder, each streamed update, the answer.
struct AskInvestigationResult {
    QUuid id;
    QString question; // trimmed, without the attached context
    QString answer;
    QList<CodeReferenceDTO> references;
    std::optional<CodebaseSuggestedTaskDTO> suggestedTask;

    friend bool operator==(const AskInvestigationResult &, const AskInvestigationResult &) = default;
};

// The state of one Ask conversation: the question being answered with its
// answer as it streams in, the earlier turns, the progress and error lines,
// and what waits to be taken into the panel's input. A codebase question is
// asked about the repository the panel passes in; a review question carries
// its pull request's context and its own repository, which wins.
//
// One request at a time. Every update and outcome is applied only while the
// request id it started with is still the active one, and the outcome only
// when its request was not cancelled: a prepare, a reset or the next
// question drops whatever an older request still delivers. A cancel is
// silent. Failures become the error sentence; nothing here throws.
//
// A long answer stays linear: an update appends only the new tail to the
// answer (the string moves from one result to the next, so nothing is
// copied), and resultAnswerKeptLength() tells an observer how much of the
// answer it has already shown, so it too can append only what is new.
// Observers keep no copy of the answer string between updates, or the next
// append copies it; resultChanged() comes once per update, so a view that
// lays text out coalesces to one repaint per event-loop turn.
//
// Lives on the main thread. Holds the service by reference: AppModel owns
// the service and this model, and destroys the model first; the destructor
// cancels a running request.
class AskCodebaseViewModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AskCodebaseViewModel)

public:
    // ---- sentences shown to the user, as they stand
    static inline const QString chooseRepository =
        QStringLiteral("Choose a repository before asking about its codebase.");
    static inline const QString codebaseProgress = QStringLiteral("Starting a read-only repository session.");
    static inline const QString reviewProgress = QStringLiteral("Reading the pull request.");
    static inline const QString completedWithoutAnswer =
        QStringLiteral("The repository question completed without an answer.");
    static inline const QString questionFailed =
        QStringLiteral("The codebase question could not be completed. Try again.");

    explicit AskCodebaseViewModel(CodebaseAskService &service, QObject *parent = nullptr);
    ~AskCodebaseViewModel() override;

    // ---- published state; changed() follows every change, the narrower
    // signals announce their own field first
    const std::optional<AskInvestigationResult> &result() const { return m_result; }
    const QList<AskInvestigationResult> &previousTurns() const { return m_previousTurns; }
    const std::optional<QString> &lastQuestion() const { return m_lastQuestion; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &progressMessage() const { return m_progressMessage; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    int questionRequestID() const { return m_questionRequestID; }
    bool isReviewQuestion() const { return m_isReviewQuestion; }
    const std::optional<QString> &contextFilePath() const { return m_contextFilePath; }
    // Leading characters of result()->answer that the result published
    // before it already had, set with every resultChanged(): 0 when the
    // answer was replaced (a new question, a "done" with another text).
    qsizetype resultAnswerKeptLength() const { return m_resultAnswerKeptLength; }

    // ---- unpublished state, read by tests
    const std::optional<QString> &conversationID() const { return m_conversationID; }
    const std::optional<QUuid> &activeRequestID() const { return m_activeRequestID; }
    const std::optional<CodebaseAskReviewContext> &reviewContext() const { return m_reviewContext; }
    const std::optional<QString> &reviewRepositoryID() const { return m_reviewRepositoryID; }

    // ---- preparing a question; each starts a new conversation, cancels a
    // running request and raises questionRequestID by one, last
    void prepareCodebaseQuestion(QString question, std::optional<QString> context = std::nullopt,
                                 std::optional<QString> contextFilePath = std::nullopt);
    void prepareReviewQuestion(CodebaseAskReviewContext context, QString repositoryID);
    // The pending question or context, which is cleared.
    std::optional<QString> consumePendingQuestion();
    std::optional<QString> consumePendingQuestionContext();

    // ---- asking
    // Asks the trimmed question (blank: nothing happens) about the review's
    // repository, else the given one (neither: chooseRepository, nothing
    // else changes); ignored while a request runs. Returns once the request
    // it started has ended: answered, failed or cancelled. Never throws.
    QCoro::Task<void> ask(QString question, std::optional<RepositoryDTO> repository,
                          std::optional<QString> context = std::nullopt);
    void cancelActiveRequest();
    // Back to the initial state, but questionRequestID keeps its value.
    void reset();

    // The context (untrimmed), "\n\nQuestion: " and the question; the
    // question alone when the context is absent or blank.
    static QString composeQuestion(const QString &question, const std::optional<QString> &context);
    // The description of a task made from an answer: the suggested
    // description when it is not blank (as it stands); otherwise the trimmed
    // question, "Diagnosis:\n" and the trimmed answer, and "Relevant code:\n"
    // with one "- path:start-end (summary)" line per reference, the parts
    // that are not empty joined by blank lines.
    static QString taskDescription(const QString &question, const QString &answer,
                                   const QList<CodeReferenceDTO> &references,
                                   const std::optional<QString> &suggestedDescription);

Q_SIGNALS:
    void changed();
    void resultChanged();
    void progressMessageChanged();
    void questionRequestIDChanged();

private:
    void applyUpdate(const QString &question, const CodebaseAskUpdate &update);
    void publishResult(std::optional<AskInvestigationResult> result, qsizetype keptLength);
    void setLoading(bool loading);
    void setProgressMessage(std::optional<QString> message);
    void setErrorMessage(std::optional<QString> message);
    void clearConversation();

    CodebaseAskService &m_service;

    // Published.
    std::optional<AskInvestigationResult> m_result;
    QList<AskInvestigationResult> m_previousTurns;
    std::optional<QString> m_lastQuestion;
    bool m_isLoading = false;
    std::optional<QString> m_progressMessage;
    std::optional<QString> m_errorMessage;
    int m_questionRequestID = 0;
    bool m_isReviewQuestion = false;
    std::optional<QString> m_contextFilePath;
    qsizetype m_resultAnswerKeptLength = 0;

    // Private.
    std::optional<QString> m_pendingQuestion;
    std::optional<QString> m_pendingQuestionContext;
    std::optional<CodebaseAskReviewContext> m_reviewContext;
    std::optional<QString> m_reviewRepositoryID;
    std::optional<QString> m_conversationID;
    std::optional<QUuid> m_activeRequestID;
    // Advanced by every cancel: what an earlier request streams lands nowhere.
    Generation m_requestGeneration;
    // The running request's cancel; none while none runs.
    std::optional<CancellationToken> m_activeTask;
};

} // namespace corvane
