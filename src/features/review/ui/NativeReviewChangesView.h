#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/review/NativeReviewSummaryFormatter.h"
#include "features/review/ui/NativeReviewActionSheet.h"
#include "records/ReviewDTO.h"
#include "records/TaskRepositoryReviewOption.h"
#include "ui/kit/ConfirmationDialog.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLayout;
class QDialog;
class QFontMetrics;
class QLabel;
class QListWidget;

class QPushButton;
class QStackedWidget;
class QToolButton;

namespace corvane {

class ElidedLabel;
class ProminentButton;
class Spinner;
class SymbolView;
class TextLabel;

// Everything the review changes view shows and every effect it can have,
// handed in by its host (the review window, the Reviews screen). The view
// owns no service: each action is a closure that awaits the host's operation
// and rethrows its error unchanged.
struct NativeReviewChangesInputs {
    QString title;
    qint64 pullRequestNumber = 0;
    QString pullRequestState;
    bool branchOnly = false;
    QList<TaskRepositoryReviewOption> repositoryOptions;
    std::optional<QString> selectedRepositoryID;
    std::function<void(const QString &taskRepositoryID)> onSelectRepository;
    std::optional<ReviewDTO> review;
    bool isLoading = false;
    std::optional<QString> errorMessage;
    bool isMutating = false;
    bool canMerge = false;
    std::function<void()> reload;
    std::function<QCoro::Task<void>(QString instructions)> onFeedback;
    // Empty: no conflict action is offered.
    std::function<QCoro::Task<void>(QString instructions)> onConflict;
    std::function<QCoro::Task<void>()> onMerge;
    std::optional<ReviewTaskSummaryDTO> linkedTask;
    std::function<void()> onOpenTask;
    // Empty: the header has no close button and nothing closes after an
    // action.
    std::function<void()> onClose;
    QString closeTitle;
};

// Which of its four bodies the view shows, in the order they are tested.
enum class NativeReviewBodyState { loading, error, noReview, review };

// The screen on which the user reviews one pull request or task branch: a
// header with the badge and, for several repositories, a picker; the change
// totals; the changed files grouped by kind beside the selected file's
// coloured diff; a footer with file navigation and the review actions.
//
// The host calls setInputs whenever what it shows changes; the view keeps its
// own state across calls: the selected path (reset to the first file when the
// review's id changes, kept otherwise), the open action sheet and its text,
// the merge confirmation, a merge in flight and the last action's failure.
// Action failures become one sentence in the footer. Main thread only; the
// host's closures are called only while the view exists.
class NativeReviewChangesView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NativeReviewChangesView)

public:
    inline static const QString headingText = QStringLiteral("Review changes");
    inline static const QString refreshingTip = QStringLiteral("Refreshing review");
    inline static const QString branchReadyText = QStringLiteral("Branch ready");
    inline static const QString loadingText = QStringLiteral("Loading review changes…");
    inline static const QString loadFailedTitle = QStringLiteral("Review changes could not be loaded");
    inline static const QString retryTitle = QStringLiteral("Retry");
    inline static const QString closeTitle = QStringLiteral("Close");
    inline static const QString noReviewText = QStringLiteral("No review data is available for this pull request.");
    inline static const QString noFilesTitle = QStringLiteral("No changed files");
    inline static const QString noBranchFilesText =
        QStringLiteral("No changed-file details are available for this task branch.");
    inline static const QString noPullRequestFilesText =
        QStringLiteral("GitHub did not return file patches for this pull request.");
    inline static const QString noInlineDiffText = QStringLiteral("No inline diff is available for this file.");
    inline static const QString selectFileTitle = QStringLiteral("Select a file to review");
    inline static const QString selectFileText = QStringLiteral("Choose a changed file from the list.");
    inline static const QString previousTitle = QStringLiteral("Previous file");
    inline static const QString nextTitle = QStringLiteral("Next file");
    inline static const QString mergeTitle = QStringLiteral("Merge");
    inline static const QString mergingTitle = QStringLiteral("Merging…");
    inline static const QString mergeQuestion = QStringLiteral("Merge this pull request?");
    inline static const QString mergeMessage =
        QStringLiteral("This will merge the verified pull request into its target branch.");
    inline static const QString cancelTitle = QStringLiteral("Cancel");
    inline static const QString feedbackFailed = QStringLiteral("Feedback could not be sent. Try again.");
    inline static const QString conflictFailed =
        QStringLiteral("The conflict instructions could not be submitted. Try again.");
    inline static const QString mergeFailed = QStringLiteral("The pull request could not be merged. Try again.");
    inline static const QString linkedTaskPrefix = QStringLiteral("Linked Task: ");
    // In place of the added and removed totals of a branch review whose
    // patch did not come.
    inline static const QString unreadBranchChangeText =
        QStringLiteral("The changes on this branch could not be read.");

    static constexpr double minimumWidth = 800;
    static constexpr double minimumHeight = 650;
    static constexpr double diffMaxHeight = 540;

    NativeReviewChangesView(CorvaneLayoutMetrics metrics, NativeReviewChangesInputs inputs,
                            QWidget *parent = nullptr);
    ~NativeReviewChangesView() override;

    const NativeReviewChangesInputs &inputs() const { return m_inputs; }
    void setInputs(NativeReviewChangesInputs inputs);

    // The picker's text of one repository option.
    static QString repositoryOptionLabel(const TaskRepositoryReviewOption &option);
    // An option's label in `width` pixels: whole when it fits, else the
    // repository's name elided in the middle before the whole tail, else all
    // of it elided at the end.
    static QString fittedRepositoryLabel(const QFontMetrics &metrics, const QString &name, const QString &tail,
                                         int width);
    // What the picker's closed box shows at its current width.
    QString repositoryPickerText() const;
    // Each word's first letter in capitals ("open" reads "Open").
    static QString capitalizedState(const QString &state);

    NativeReviewBodyState bodyState() const;
    std::optional<QString> selectedPath() const { return m_selectedPath; }
    // The file the pane shows: the selected one, else the first; none
    // without files.
    std::optional<ReviewFileDTO> resolvedFile() const;
    QList<NativeReviewFileGroup> fileGroups() const;
    std::optional<NativeReviewActionMode> actionMode() const { return m_actionMode; }
    QString actionInstructions() const { return m_actionInstructions; }
    std::optional<QString> actionError() const { return m_actionError; }
    bool isActionBusy() const { return m_actionBusy; }
    bool isMergeConfirmationPresented() const;

    bool canMoveSelection(int offset) const;
    // Previous (-1) or next (+1) file; no wrap-around. With no file selected
    // the next file is the first one.
    void moveSelection(int offset);
    void selectPath(const std::optional<QString> &path);
    void beginAction(NativeReviewActionMode mode);
    // The merge confirmation's "Merge": does nothing while a merge runs.
    void confirmMerge();

    // The parts tests and hosts look at.
    QPushButton *previousButton() const { return m_previous; }
    QPushButton *nextButton() const { return m_next; }
    QPushButton *feedbackButton() const { return m_feedback; }
    QPushButton *conflictButton() const { return m_conflict; }
    ProminentButton *mergeButton() const { return m_merge; }
    QComboBox *repositoryPicker() const { return m_picker; }
    QListWidget *fileList() const { return m_fileList; }
    NativeReviewActionSheet *actionSheet() const { return m_sheet; }
    ConfirmationDialog *mergeConfirmation() const { return m_confirmation; }
    // The text the file pane shows in place of a diff, or its placeholder's
    // title; empty while a diff is shown.
    QString filePaneText() const;
    // The diff view of the resolved file, when one is shown.
    QWidget *diffView() const { return m_diffView; }
    QWidget *diffStatsView() const { return m_statsView; }
    // The review actions sit under the file navigation: the footer is too
    // narrow for one row.
    bool footerIsStacked() const;
    QString visibleStateText() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildHeader(QWidget &header);
    void buildFooter(QWidget &footer);
    void buildBodies();
    void showHeader();
    void showBody();
    void showReview();
    void showFileList();
    // Selects the list row of the selected path, or none when no row has it;
    // keeping the current row where a key or a click put it lets the arrow
    // keys move on past a group's header.
    enum class HighlightMove { makeCurrent, keepCurrent };
    void highlightSelectedRow(HighlightMove move);
    void showFilePane();
    void showFooter();
    void showSheetState();
    void updateColumnWidth();
    void closeSheet();
    QCoro::Task<void> submitAction(NativeReviewActionMode mode);
    QCoro::Task<void> performMerge();
    void presentMergeConfirmation();
    void setActionError(std::optional<QString> error);

    CorvaneLayoutMetrics m_metrics;
    NativeReviewChangesInputs m_inputs;

    std::optional<QString> m_selectedPath;
    std::optional<NativeReviewActionMode> m_actionMode;
    QString m_actionInstructions;
    bool m_actionBusy = false;
    std::optional<QString> m_actionError;
    // The id the selection was last reset for; absent for no review.
    std::optional<QString> m_shownReviewID;
    bool m_updatingList = false;

    // Header
    QToolButton *m_close = nullptr;
    ElidedLabel *m_subtitle = nullptr;
    QComboBox *m_picker = nullptr;
    Spinner *m_refreshing = nullptr;
    TextLabel *m_branchBadge = nullptr;
    TextLabel *m_numberBadge = nullptr;
    TextLabel *m_stateBadge = nullptr;

    // Bodies
    QStackedWidget *m_bodies = nullptr;
    QWidget *m_loadingBody = nullptr;
    QWidget *m_errorBody = nullptr;
    TextLabel *m_errorText = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_errorClose = nullptr;
    QWidget *m_noReviewBody = nullptr;
    QWidget *m_reviewBody = nullptr;
    QWidget *m_totals = nullptr;
    QPushButton *m_linkedTask = nullptr;
    QWidget *m_fileColumn = nullptr;
    QStackedWidget *m_fileColumnStack = nullptr;
    QListWidget *m_fileList = nullptr;
    TextLabel *m_noFilesText = nullptr;
    QStackedWidget *m_paneStack = nullptr;
    QWidget *m_paneContent = nullptr;
    ElidedLabel *m_panePath = nullptr;
    QPointer<QWidget> m_statsView;
    QPointer<QWidget> m_diffView;
    TextLabel *m_noDiffText = nullptr;
    std::optional<QString> m_paneFilePath;

    // Footer
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    QWidget *m_errorRow = nullptr;
    SymbolView *m_errorSymbol = nullptr;
    TextLabel *m_errorLabel = nullptr;
    QPushButton *m_feedback = nullptr;
    QPushButton *m_conflict = nullptr;
    ProminentButton *m_merge = nullptr;
    QLayout *m_footerLayout = nullptr;

    // Dialogs
    QPointer<QDialog> m_sheetDialog;
    QPointer<NativeReviewActionSheet> m_sheet;
    QPointer<ConfirmationDialog> m_confirmation;
    QPushButton *m_confirmMergeButton = nullptr;
};

} // namespace corvane
