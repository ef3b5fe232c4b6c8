#pragma once

#include "features/tasks/TaskDetailPaneInputs.h"
#include "features/tasks/TaskLifecycleAction.h"
#include "features/tasks/TaskServiceEnumerations.h"
#include "platform/Generation.h"
#include "records/LocalWebPreviewStates.h"
#include "records/NativePreviewStates.h"
#include "records/TaskDetailDTO.h"
#include "records/TaskEnumerations.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>

namespace corvane {

class TaskDetailActions;

// What the pane shows: a present detail always wins over a load or an
// error; without one, the empty placeholder or nothing at all.
enum class TaskDetailPaneContent { loading, error, task, empty, blank };

// Which way the pull-request picker was opened: the two differ only in
// the picker's title.
enum class TaskPullRequestPickerMode { link, change };

// The state of the task detail pane and everything it does, apart from
// drawing: the inputs the task screen hands in, the pane's own messages,
// the action that runs, the dialogs and the picker, and the two background
// loads keyed by the shown task (native-preview availability, web-preview
// discovery). The pane widget owns it and redraws on changed(); tests drive
// it without a widget.
//
// Every action reports only to the task it was started for: its outcome is
// applied while that task is still shown and the action is still the pane's
// current one, else it is dropped (a failure then goes to the log). A change
// of the shown task resets the messages and the running action at once and
// closes a dialog that is waiting for a confirmation.
//
// Main thread only. The coroutines it starts guard themselves, so a model
// destroyed while one is suspended is never written to. The actions, when
// given, outlive the model.
class TaskDetailPaneModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskDetailPaneModel)

public:
    // actions: the application's previews and review window; without them
    // the previews stay idle and "Review changes" does nothing.
    explicit TaskDetailPaneModel(TaskDetailActions *actions = nullptr, QObject *parent = nullptr);
    ~TaskDetailPaneModel() override;

    // ---- inputs

    // Takes the task screen's new inputs; a change of the shown task's id
    // runs the id reset, a change of a key restarts its background load.
    void setInputs(TaskDetailPaneInputs inputs);
    const TaskDetailPaneInputs &inputs() const { return m_inputs; }
    const std::optional<TaskDetailDTO> &detail() const { return m_inputs.detail; }
    // The actions the pane was built with; null without them.
    TaskDetailActions *actions() const { return m_actions; }

    // ---- the pane's own state

    const std::optional<QString> &actionErrorMessage() const { return m_actionErrorMessage; }
    const std::optional<QString> &actionSuccessMessage() const { return m_actionSuccessMessage; }
    const std::optional<TaskHandoffAction> &localHandoffState() const { return m_localHandoffState; }
    const std::optional<QString> &localHandoffTaskID() const { return m_localHandoffTaskID; }
    const std::optional<TaskLifecycleAction> &pendingLifecycleAction() const { return m_pendingLifecycleAction; }
    const std::optional<QString> &activeAction() const { return m_activeAction; }
    const std::optional<QString> &actionTaskID() const { return m_actionTaskID; }
    bool showPreviewRepositoryRecovery() const { return m_showPreviewRepositoryRecovery; }
    bool showCommitAndApplyConfirmation() const { return m_showCommitAndApplyConfirmation; }
    const std::optional<QString> &currentDetailID() const { return m_currentDetailID; }
    const std::optional<NativePreviewCapability> &macPreviewAvailability() const { return m_macPreviewAvailability; }
    const std::optional<QString> &macPreviewAvailabilityKey() const { return m_macPreviewAvailabilityKey; }
    const std::optional<TaskPullRequestPickerMode> &pullRequestPickerMode() const { return m_pullRequestPickerMode; }
    const QList<TaskPullRequestSummary> &linkablePullRequests() const { return m_linkablePullRequests; }
    bool pullRequestPickerLoading() const { return m_pullRequestPickerLoading; }
    const std::optional<QString> &pullRequestPickerError() const { return m_pullRequestPickerError; }
    bool statusInProgress() const { return m_statusInProgress; }
    bool webPreviewDiscoveryPending() const { return m_webPreviewDiscoveryPending; }
    bool webPreviewDiscoveryComplete() const { return m_webPreviewDiscoveryComplete; }

    // The owner runs a mutation of this task, or the pane runs an action.
    bool isBusy() const;

    TaskDetailPaneContent content() const;

    // ---- derived values

    // The native preview of the shown task: the controller's state when it
    // is about this task, else idle.
    NativePreviewState previewState() const;
    // The controller's state as it is, for whichever task.
    NativePreviewState controllerPreviewState() const;
    // What the shown task's branch-only repository alone allows; none
    // without one or without actions.
    std::optional<NativePreviewCapability> branchPreviewCapability() const;
    // Whether the preview controller is busy, with any task.
    bool isPreviewControllerBusy() const;
    // The validation of the shown task, likewise.
    NativeValidationState validationState() const;
    // The web preview of the shown task, likewise.
    LocalWebPreviewState webPreviewState() const;
    // The address of the shown task's running preview after the browser did
    // not open it, for the user to copy; none once an open worked.
    std::optional<QUrl> webPreviewAddressToCopy() const;
    // Whether the web preview controller is busy, with any task: it takes
    // one preview at a time.
    bool isWebPreviewControllerBusy() const;
    // The message of the "Task action" dialog; empty with nothing pending.
    QString lifecycleDialogMessage() const;

    // The availability key: id, the pull request's reviewId, and the
    // branch-only repository's pull-request headBranch and headSha, joined
    // by ":"; absent parts empty.
    static QString availabilityKey(const std::optional<TaskDetailDTO> &detail);
    // The discovery key: id, reviewId, the pull request's headSha, the
    // preview's status (or "none") and its url, joined by ":".
    static QString discoveryKey(const std::optional<TaskDetailDTO> &detail);

    // A failed preview launch offers choosing a local repository when no
    // usable checkout was the cause.
    static bool shouldOfferPreviewRepositoryRecovery(const std::exception_ptr &error);
    // "Applying…" gives "Applying could not be completed. Try again.".
    static QString failureFallback(const QString &progressTitle);

    // ---- the action runner's starters (buttons are disabled while busy;
    // the starters themselves do not check)

    void applyChanges();
    void createPullRequest();
    void launchPreview(NativePreviewPlatform platform);
    void retryPreview(NativePreviewPlatform platform);
    void choosePreviewRepository(NativePreviewPlatform platform);
    void stopPreview();
    void retryTask();
    void runMacValidation();
    void startWebPreview();
    void stopWebPreview();

    // ---- the running preview's buttons (outside the runner)

    // A failure becomes the action error line; the running action stays.
    void bringPreviewToFront();
    void openPreviewBuildLog();
    // The shown task's web preview in the browser; a refusal becomes the
    // action error line.
    void openWebPreview();
    void openWebPreviewLog();

    // The close button of the error line: the pane's own sentence and the
    // owner's go until the next failure.
    void dismissActionError();

    // ---- "Task action" dialog

    // Presents the dialog for the action (the actions menu).
    void requestLifecycleAction(TaskLifecycleAction action);
    // The dialog's action button: runs the pending action for the shown
    // task. Nothing while busy or with nothing pending.
    void confirmLifecycleAction();
    // Cancel, Escape or closing: nothing runs.
    void dismissLifecycleAction();

    // ---- "Local changes need attention" dialog

    void confirmCommitAndApply();
    void dismissCommitAndApply();

    // ---- pull-request picker and unlinking (one request at a time)

    void openPullRequestPicker(TaskPullRequestPickerMode mode);
    // Closing the picker by any means.
    void dismissPullRequestPicker();
    void confirmPullRequestSelection(const TaskPullRequestSummary &summary);
    void unlinkPullRequest();

    // ---- header

    // Nothing while a status change runs or when the task's status cannot
    // change. A failure is shown only while its task is shown.
    void changeStatus(TaskStatus status);
    // The editable texts' and the metadata's save actions: passed on
    // unchanged, errors rethrown to the widget that shows them.
    QCoro::Task<void> saveTitle(QString title);
    QCoro::Task<void> saveDescription(QString description);
    QCoro::Task<void> saveProject(std::optional<QString> projectID);

    // "Review changes": the review window for the review pull request.
    void openReviewWindow();

Q_SIGNALS:
    // Any of the state above, the inputs or an observed controller changed.
    void changed();

private:
    struct ActionRequest {
        QString id;
        std::optional<QString> taskID;
        std::function<QCoro::Task<void>()> operation;
        std::function<void()> onSuccess;
        QString label;
        std::function<void(const std::exception_ptr &)> onFailure;
    };

    void resetForShownTask(const std::optional<QString> &id);
    void startAction(QString id, QString label, std::function<QCoro::Task<void>()> operation,
                     std::function<void()> onSuccess = {},
                     std::function<void(const std::exception_ptr &)> onFailure = {});
    QCoro::Task<void> runAction(ActionRequest request);
    void finishAction(const QString &id, const std::optional<QString> &taskID);
    // The shown task is still the one the action started for.
    bool isCurrent(const std::optional<QString> &taskID) const;
    // Stores the sentence of an action operation only while its task is shown.
    std::function<QCoro::Task<void>()> storingSuccess(std::function<QCoro::Task<QString>()> operation);

    void restartAvailability();
    void restartDiscovery();
    QCoro::Task<void> raisePreview(std::function<QCoro::Task<void>(QString)> callback, QString taskID);
    QCoro::Task<void> refreshMacPreviewAvailability(QString key);
    QCoro::Task<void> discoverWebPreview();
    QCoro::Task<void> loadLinkablePullRequests();
    QCoro::Task<void> linkPullRequest(TaskPullRequestSummary summary);
    QCoro::Task<void> runUnlink();
    QCoro::Task<void> applyStatusChange(TaskStatus status, std::optional<QString> taskID);

    void start(QCoro::Task<void> task, QString operation);

    TaskDetailActions *m_actions = nullptr;
    TaskDetailPaneInputs m_inputs;
    bool m_hasInputs = false;
    QString m_availabilityKey;
    QString m_discoveryKey;
    Generation m_availabilityGeneration;
    Generation m_discoveryGeneration;

    std::optional<QString> m_actionErrorMessage;
    // The sentence of the last refused open of the web preview, and the
    // address the browser did not open.
    std::optional<QString> m_webPreviewOpenFailure;
    std::optional<QUrl> m_unopenedWebPreview;
    std::optional<QString> m_actionSuccessMessage;
    std::optional<TaskHandoffAction> m_localHandoffState;
    std::optional<QString> m_localHandoffTaskID;
    std::optional<TaskLifecycleAction> m_pendingLifecycleAction;
    std::optional<QString> m_activeAction;
    std::optional<QString> m_actionTaskID;
    bool m_showPreviewRepositoryRecovery = false;
    bool m_showCommitAndApplyConfirmation = false;
    std::optional<QString> m_currentDetailID;
    std::optional<NativePreviewCapability> m_macPreviewAvailability;
    std::optional<QString> m_macPreviewAvailabilityKey;
    std::optional<TaskPullRequestPickerMode> m_pullRequestPickerMode;
    QList<TaskPullRequestSummary> m_linkablePullRequests;
    bool m_pullRequestPickerLoading = false;
    std::optional<QString> m_pullRequestPickerError;
    bool m_statusInProgress = false;
    bool m_webPreviewDiscoveryPending = false;
    bool m_webPreviewDiscoveryComplete = false;
};

} // namespace corvane
