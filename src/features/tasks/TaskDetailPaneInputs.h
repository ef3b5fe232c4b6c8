#pragma once

#include "features/tasks/TaskServiceEnumerations.h"
#include "features/tasks/TaskVerificationRecords.h"
#include "records/NativePreviewStates.h"
#include "records/TaskDetailDTO.h"
#include "records/TaskEnumerations.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class TaskDetailActions;
class TasksViewModel;

// Everything the detail pane shows and every effect it can have, handed in
// by the task screen: values read from the task view model when the pane is
// built, and callbacks that read the view model again when they run, call
// one operation and rethrow its error unchanged. The pane owns no service.
struct TaskDetailPaneInputs {
    using Action = std::function<QCoro::Task<void>()>;

    // ---- values
    std::optional<TaskDetailDTO> detail;
    // False only once the list has loaded with no task at all.
    bool shouldShowEmptyState = true;
    bool isLoading = false;
    std::optional<QString> errorMessage;
    bool isMutating = false;
    bool isStatusMutating = false;
    // The last failed action's sentence, when it was about the selected task.
    std::optional<QString> actionError;

    // ---- callbacks
    // Starts a reload of the selected task and returns at once.
    std::function<void()> retry;
    // The user closed the error line: the owner forgets `actionError`.
    std::function<void()> onDismissActionError;
    std::function<QCoro::Task<void>(QString instructions)> onFeedback;
    Action onRetry;
    std::function<QCoro::Task<void>(TaskHandoffAction)> onHandoff;
    Action onOpenInCodingAgent;
    // Both return the sentence to show on success ("Applied to main").
    std::function<QCoro::Task<QString>()> onApplyChanges;
    std::function<QCoro::Task<QString>()> onCommitAndApplyChanges;
    std::function<QCoro::Task<void>(QString taskID)> onHydrateWebPreview;
    std::function<QCoro::Task<NativePreviewCapability>(TaskDetailDTO)> loadMacPreviewAvailability;
    std::function<QCoro::Task<void>(NativePreviewPlatform)> onLaunchNativePreview;
    std::function<QCoro::Task<void>(NativePreviewPlatform)> onChooseLocalRepositoryForNativePreview;
    std::function<QCoro::Task<void>(QString taskID)> onBringMacPreviewToFront;
    std::function<QCoro::Task<void>(QString taskID)> onStopMacPreview;
    std::function<void(QString taskID)> onOpenMacPreviewBuildLog;
    Action onRunMacValidation;
    // Why validation cannot run on this machine at all (no Xcode); empty
    // where it can. The checks card then says so in place of the action.
    std::optional<QString> nativeValidationUnavailable;
    // Starts the selected task's web preview and returns once it answered.
    Action onStartWebPreview;
    std::function<QCoro::Task<void>(QString taskID)> onStopWebPreview;
    // Opens the task's running preview in the browser; throws when there is
    // none or the browser refuses.
    std::function<void(QString taskID)> onOpenWebPreview;
    // Nothing without a log of that task.
    std::function<void(QString taskID)> onOpenWebPreviewLog;
    // Whether the task's finished change can be applied to a checkout on
    // this machine; empty: it cannot.
    std::function<bool(const TaskDetailDTO &)> applyChangesAvailability;
    Action onMerge;
    Action onCreatePullRequest;
    std::function<QCoro::Task<QList<TaskPullRequestSummary>>()> onListPullRequests;
    std::function<QCoro::Task<void>(TaskPullRequestSummary)> onLinkPullRequest;
    Action onUnlinkPullRequest;
    Action onStop;
    Action onResume;
    Action onArchive;
    // On success the screen shows the active list again.
    Action onRestore;
    Action onComplete;
    std::function<QCoro::Task<void>(QString title, QString description)> onUpdateDetails;
    std::function<QCoro::Task<void>(TaskInlineEditField, std::optional<QString>)> onInlineUpdate;
    std::function<QCoro::Task<void>(ExecutorType, std::optional<QString> executorUserID)> onAssign;
    std::function<QCoro::Task<void>(TaskStatus)> onStatusChange;
    std::function<QCoro::Task<void>(QString taskID)> onOpenTask;
    Action onRevert;
    Action onDelete;
    // Narrow layout only: back to the list. Empty in the wide layout.
    std::function<void()> onBack;
};

namespace taskDetailPane {

// The sentences of the callbacks that need a selected task's detail.
inline const QString selectBeforeFeedback = QStringLiteral("Select a task before giving feedback.");
inline const QString selectBeforeOpeningCodingAgent = QStringLiteral("Select a task before opening its coding agent.");
inline const QString selectBeforeApplying = QStringLiteral("Select a task before applying its changes.");
inline const QString selectBeforeNativePreview = QStringLiteral("Select a task before launching a native preview.");
inline const QString selectBeforeChoosingRepository =
    QStringLiteral("Select a task before choosing a local repository.");
inline const QString selectBeforeValidation = QStringLiteral("Select a task before running validation on this Mac.");
inline const QString selectBeforeWebPreview = QStringLiteral("Select a task before starting a Web Preview.");

// What the callbacks of the local features say without the application's
// actions.
inline const QString codingAgentNotConfigured =
    QStringLiteral("Opening tasks in a coding agent is not configured on this machine yet.");
inline const QString applyChangesNotConfigured =
    QStringLiteral("Applying task changes to a local checkout is not configured on this machine yet.");
inline const QString nativePreviewNotConfigured =
    QStringLiteral("Native app previews are not configured on this machine yet.");
inline const QString nativeValidationNotConfigured =
    QStringLiteral("Native validation is not configured on this machine yet.");
inline const QString webPreviewNotConfigured = QStringLiteral("Web Preview is not configured on this machine yet.");

// The platform a preview is launched on: the simulator when asked for,
// the Mac for anything else.
NativePreviewPlatform previewLaunchPlatform(NativePreviewPlatform requested);

// The selected task's detail as the view model holds it now; throws
// APIError configuration carrying the sentence when there is none.
const TaskDetailDTO &requireSelectedDetail(const TasksViewModel &viewModel, const QString &sentence);

// The inputs for the pane, read from the view model now. `onRestored` runs
// after a successful restore and `onBack` is the narrow layout's back
// action (empty: none); both are called only while the screen exists.
// The local work goes to `actions` (null: not configured here), which
// outlive the pane.
TaskDetailPaneInputs make(TaskDetailActions *actions, TasksViewModel &viewModel, std::function<void()> onRestored,
                          std::function<void()> onBack);

} // namespace taskDetailPane
} // namespace corvane
