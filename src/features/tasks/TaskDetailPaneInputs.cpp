/*
 * Turns a task view model and the application's actions into the values and callbacks the detail
 * pane works with. make copies the current values once and wraps the coroutines above it in
 * lambdas; those that act on the selection look it up when they run, not when the pane was built.
 * The view model is held through a QPointer because it can disappear during an await, so it is
 * tested again before any use after one. The application's actions are a plain pointer that may be
 * null and must outlive the pane. Errors pass through unchanged to whoever awaits the callback.
 */
#include "features/tasks/TaskDetailPaneInputs.h"

#include "core/APIError.h"
#include "features/tasks/TaskDetailActions.h"
#include "features/tasks/TasksViewModel.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"

#include <utility>

namespace corvane::taskDetailPane {
namespace {

using ViewModel = QPointer<TasksViewModel>;

// A closed window can leave a pane holding callbacks of a model that is
// already gone; they then do nothing rather than touch it.
TasksViewModel &alive(const ViewModel &viewModel)
{
    // The callers are coroutines, so this throw is kept in the task they return and comes out
    // where the pane awaits it, like the failure of any other action.
    if (!viewModel)
        throw APIError::configuration(QStringLiteral("Task service is not configured."));
    // The reference holds good until the caller's next suspension; after an await the QPointer has
    // to be tested again.
    return *viewModel;
}

// The id the actions act on: the selection when the callback runs, empty
// for none (the model then answers with its own sentence).
QString selectedID(const TasksViewModel &viewModel)
{
    return viewModel.selectedTaskID().value_or(QString());
}

// The application's actions outlive every pane: the application model owns
// them, and the screens it outlives hold the panes.
using App = TaskDetailActions *;

using SelectedAction = QCoro::Task<void> (TasksViewModel::*)(QString taskId);

// The reload the error view's retry starts, which nobody awaits.
const Logger &inputsLogger()
{
    // Built on first use, so the logger does not depend on the order in which static objects of
    // different files are initialized.
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("task-detail"));
    return instance;
}

// The callbacks are plain coroutine functions with their inputs passed by
// value, so that nothing they use lives in a lambda's captures, which the
// pane may drop while an action is still suspended.
QCoro::Task<void> sendFeedback(ViewModel viewModel, App app, QString instructions)
{
    // Used only on the path that has not suspended yet; after the awaits of the local branch the
    // guard is asked instead.
    TasksViewModel &model = alive(viewModel);
    // Copied, because requireSelectedDetail returns a reference into the view model, and a refresh
    // during an await could replace what it points to. A task that is selected but whose detail is
    // not there yet counts as no selection here and throws.
    const TaskDetailDTO detail = requireSelectedDetail(model, selectBeforeFeedback);
    // A task that runs or ran on this machine takes its feedback in a local
    // run, which hands the feedback to the service itself.
    if (app && app->localWork().hasLocalRun(detail)) {
        // Moving the instructions here leaves nothing for the call at the end, which this branch
        // never reaches.
        co_await app->localWork().sendLocalFeedback(detail, std::move(instructions));
        // The pane may have been closed during the local run's await, and then there is nothing
        // left to refresh.
        if (viewModel)
            co_await viewModel->refreshSelectedTask();
        // Going on would send the feedback a second time, and with a moved-from text.
        co_return;
    }
    co_await model.sendFeedback(selectedID(model), std::move(instructions));
}

// Cancels the local run first and then stops the task at the service. When the service call fails,
// its error reaches the pane although the local run has already been cancelled.
QCoro::Task<void> stopWork(ViewModel viewModel, App app)
{
    TasksViewModel &model = alive(viewModel);
    // Read once, so that the cancel and the stop name the same task.
    const QString taskID = selectedID(model);
    // Stopping a task that runs here stops its agent too.
    if (app && app->localWork().isLocalRunActive(taskID))
        app->localWork().cancelLocalRun(taskID);
    co_await model.stopTask(taskID);
}

// "Retry" and "Resume work" have the service mark the task working again;
// a task that runs on this computer goes on only once its run starts here.
QCoro::Task<void> runAgain(ViewModel viewModel, App app, SelectedAction action)
{
    // Not touched after the await below; from there on the code goes through the QPointer.
    TasksViewModel &model = alive(viewModel);
    const QString taskID = selectedID(model);
    // The fallback for a user who moves on during the await. Retrying A and then selecting B makes
    // the reloaded detail B's, its id does not match, and the copy of A taken here is what starts
    // A's local run.
    std::optional<TaskDetailDTO> detail = model.selectedTaskDetail();
    // An exception leaves the coroutine at this point, so no local run starts for a task the
    // service did not take up again.
    co_await (model.*action)(taskID);
    if (!app || !viewModel)
        co_return;
    // The detail read again after the action, while it is still this task's.
    if (const std::optional<TaskDetailDTO> &reloaded = viewModel->selectedTaskDetail();
        reloaded && reloaded->id == taskID)
        detail = reloaded;
    // The id is compared once more because the copy taken before the action may itself belong to
    // another task than the selected id, for instance while a new selection's detail is still
    // loading.
    if (detail && detail->id == taskID && app->localWork().hasLocalRun(*detail))
        app->localWork().startLocalRun(*detail);
}

// Checks the selection before the application's actions: with both missing, the user is asked to
// select a task first. The other callbacks that need both keep the same order.
QCoro::Task<void> openInCodingAgent(ViewModel viewModel, App app)
{
    const TaskDetailDTO detail = requireSelectedDetail(alive(viewModel), selectBeforeOpeningCodingAgent);
    if (!app)
        throw APIError::configuration(codingAgentNotConfigured);
    co_await app->localWork().openCodingAgent(detail);
}

// Serves both apply buttons; the flag says whether local changes are committed first. The sentence
// is returned after the refresh, so by the time it is shown the task has been read again.
QCoro::Task<QString> applyChanges(ViewModel viewModel, App app, bool commitLocalChangesFirst)
{
    const TaskDetailDTO detail = requireSelectedDetail(alive(viewModel), selectBeforeApplying);
    if (!app)
        throw APIError::configuration(applyChangesNotConfigured);
    const QString destinationBranch = co_await app->localWork().applyChanges(detail, commitLocalChangesFirst);
    if (viewModel)
        co_await viewModel->refreshSelectedTask();
    co_return QStringLiteral("Applied to ") + destinationBranch;
}

// Runs any view model operation that takes nothing but the task id, such as merge, archive or
// delete. The id is the selection at the moment of the click.
QCoro::Task<void> onSelected(ViewModel viewModel, SelectedAction action)
{
    TasksViewModel &model = alive(viewModel);
    // The parentheses are required, since a call binds tighter than the member pointer operator.
    co_await (model.*action)(selectedID(model));
}

QCoro::Task<void> handoff(ViewModel viewModel, TaskHandoffAction action)
{
    TasksViewModel &model = alive(viewModel);
    co_await model.handoffTask(selectedID(model), action);
}

QCoro::Task<void> restore(ViewModel viewModel, std::function<void()> onRestored)
{
    TasksViewModel &model = alive(viewModel);
    co_await model.restoreTask(selectedID(model));
    // Reached only when restoreTask did not throw, so the callback marks success. It may be empty.
    if (onRestored)
        onRestored();
}

QCoro::Task<void> revert(ViewModel viewModel)
{
    TasksViewModel &model = alive(viewModel);
    co_await model.revertTask(selectedID(model));
}

QCoro::Task<QList<TaskPullRequestSummary>> listPullRequests(ViewModel viewModel)
{
    TasksViewModel &model = alive(viewModel);
    co_return co_await model.loadPullRequests(selectedID(model));
}

QCoro::Task<void> linkPullRequest(ViewModel viewModel, TaskPullRequestSummary pullRequest)
{
    TasksViewModel &model = alive(viewModel);
    co_await model.linkPullRequest(selectedID(model), std::move(pullRequest));
}

QCoro::Task<void> updateDetails(ViewModel viewModel, QString title, QString description)
{
    TasksViewModel &model = alive(viewModel);
    co_await model.updateTaskDetails(selectedID(model), std::move(title), std::move(description));
}

QCoro::Task<void> inlineUpdate(ViewModel viewModel, App app, TaskInlineEditField field, std::optional<QString> value)
{
    TasksViewModel &model = alive(viewModel);
    // A chosen project is one the projects list offered: its name shows at once.
    std::optional<ProjectRelationshipSummaryDTO> project;
    // Only a project that is being set is looked up. Setting goalId to "p1" asks the projects list
    // for "p1"; clearing it, or editing the title, passes no project on.
    if (field == TaskInlineEditField::goalId && value && app)
        project = app->listedProject(*value);
    // The value is moved here, after the lookup above has finished reading it.
    co_await model.updateInlineField(selectedID(model), field, std::move(value), std::move(project));
}

QCoro::Task<void> assign(ViewModel viewModel, ExecutorType type, std::optional<QString> userID)
{
    TasksViewModel &model = alive(viewModel);
    co_await model.assignTask(selectedID(model), type, std::move(userID));
}

QCoro::Task<void> changeStatus(ViewModel viewModel, TaskStatus status)
{
    TasksViewModel &model = alive(viewModel);
    co_await model.updateTaskStatus(selectedID(model), status);
}

QCoro::Task<void> openTask(ViewModel viewModel, QString taskID)
{
    // Opened from a card, not chosen in the list: it stays selected when the
    // list does not hold it.
    if (viewModel)
        viewModel->selectTask(std::move(taskID), TaskSelectionSource::opened);
    // Makes this function a coroutine although it awaits nothing, so it can return the task type
    // the callback needs.
    co_return;
}

// Works on the id it is given, not on the selection. As a background load it ends quietly when the
// view model is gone, where the user's actions throw.
QCoro::Task<void> hydratePreview(ViewModel viewModel, QString taskID)
{
    if (viewModel)
        co_await viewModel->loadSelectedTaskPreview(std::move(taskID));
}

QCoro::Task<void> reload(ViewModel viewModel)
{
    if (viewModel)
        co_await viewModel->reloadSelectedTask();
}

// The native previews and validation of the selected task, on the app
// model's controllers. A finished launch or validation was recorded on the
// task, so the task is read again.
QCoro::Task<void> launchPreview(ViewModel viewModel, App app, NativePreviewPlatform platform, bool askForCheckout)
{
    // The two ways to launch differ in the sentence for a missing selection and in the flag passed
    // on; the rest is shared.
    const TaskDetailDTO detail = requireSelectedDetail(
        alive(viewModel), askForCheckout ? selectBeforeChoosingRepository : selectBeforeNativePreview);
    if (!app)
        throw APIError::configuration(nativePreviewNotConfigured);
    // Narrowed before the call, so the controller is asked for the simulator or the Mac and no
    // other platform.
    const NativePreviewPlatform target = previewLaunchPlatform(platform);
    co_await app->previews().launchNativePreview(detail, target, askForCheckout);
    if (viewModel)
        co_await viewModel->refreshSelectedTask();
}

QCoro::Task<void> runValidation(ViewModel viewModel, App app)
{
    const TaskDetailDTO detail = requireSelectedDetail(alive(viewModel), selectBeforeValidation);
    if (!app)
        throw APIError::configuration(nativeValidationNotConfigured);
    co_await app->previews().runNativeValidation(detail);
    // Skipped when the validation threw, because the exception has already left the coroutine.
    if (viewModel)
        co_await viewModel->refreshSelectedTask();
}

// Needs no view model: the pane passes the detail it wants checked, which may no longer be the
// selected one when the answer arrives.
QCoro::Task<NativePreviewCapability> previewCapability(App app, TaskDetailDTO detail)
{
    if (!app)
        throw APIError::configuration(nativePreviewNotConfigured);
    co_return co_await app->previews().nativePreviewCapability(std::move(detail));
}

// Takes the id of the task the pane shows, so a selection that changes in between cannot redirect
// the call. Both stop functions do the same.
QCoro::Task<void> bringPreviewForward(App app, QString taskID)
{
    if (!app)
        throw APIError::configuration(nativePreviewNotConfigured);
    co_await app->previews().bringNativePreviewToFront(std::move(taskID));
}

QCoro::Task<void> stopPreview(App app, QString taskID)
{
    if (!app)
        throw APIError::configuration(nativePreviewNotConfigured);
    co_await app->previews().stopNativePreview(std::move(taskID));
}

// The web preview of the selected task, on the app model's controller. It
// records nothing on the task: there is nothing to read again.
QCoro::Task<void> startWebPreview(ViewModel viewModel, App app)
{
    const TaskDetailDTO detail = requireSelectedDetail(alive(viewModel), selectBeforeWebPreview);
    if (!app)
        throw APIError::configuration(webPreviewNotConfigured);
    co_await app->previews().startWebPreview(detail);
}

QCoro::Task<void> stopWebPreview(App app, QString taskID)
{
    if (!app)
        throw APIError::configuration(webPreviewNotConfigured);
    co_await app->previews().stopWebPreview(std::move(taskID));
}

// The lambda holds the guard and the member pointer by value and passes copies to the coroutine,
// which can therefore outlive the lambda.
TaskDetailPaneInputs::Action selectedAction(const ViewModel &viewModel, SelectedAction action)
{
    return [viewModel, action] { return onSelected(viewModel, action); };
}

} // namespace

NativePreviewPlatform previewLaunchPlatform(NativePreviewPlatform requested)
{
    // Written as a choice between two results, so a platform added to the enumeration later
    // launches on the Mac until it is handled here.
    return requested == NativePreviewPlatform::iOSSimulator ? NativePreviewPlatform::iOSSimulator
                                                            : NativePreviewPlatform::macOS;
}

const TaskDetailDTO &requireSelectedDetail(const TasksViewModel &viewModel, const QString &sentence)
{
    // The result points into the view model. Callers copy it before they suspend.
    const std::optional<TaskDetailDTO> &detail = viewModel.selectedTaskDetail();
    if (!detail)
        throw APIError::configuration(sentence);
    return *detail;
}

// The values are a snapshot, so the owner has to call this again and hand the result to the pane
// whenever the view model changes. The callbacks stay usable across such changes because they hold
// the guard and not the values.
TaskDetailPaneInputs make(TaskDetailActions *actions, TasksViewModel &viewModel, std::function<void()> onRestored,
                          std::function<void()> onBack)
{
    const ViewModel model(&viewModel);
    const App app = actions;
    TaskDetailPaneInputs inputs;
    inputs.detail = viewModel.selectedTaskDetail();
    // A list still loading with no tasks gives true, a loaded list of three gives true, and a
    // loaded list of none gives false.
    inputs.shouldShowEmptyState = viewModel.loadState() != CollectionLoadState::loaded || !viewModel.tasks().isEmpty();
    inputs.isLoading = viewModel.isDetailLoading();
    inputs.errorMessage = viewModel.detailErrorMessage();
    inputs.isMutating = viewModel.isMutating();
    inputs.isStatusMutating = viewModel.isStatusMutating();
    const std::optional<TaskActionError> &mutationError = viewModel.mutationError();
    // An error about task A is left out while B is selected and can appear again when A is.
    if (mutationError && viewModel.selectedTaskID() == mutationError->taskID)
        inputs.actionError = mutationError->message;

    inputs.retry = [model] { startDetached(reload(model), QStringLiteral("reloadSelectedTask"), inputsLogger()); };
    inputs.onFeedback = [model, app](QString instructions) {
        return sendFeedback(model, app, std::move(instructions));
    };
    // Retry and resume share one path and differ only in the view model method they pass.
    inputs.onRetry = [model, app] { return runAgain(model, app, &TasksViewModel::retryTask); };
    inputs.onHandoff = [model](TaskHandoffAction action) { return handoff(model, action); };
    inputs.onOpenInCodingAgent = [model, app] { return openInCodingAgent(model, app); };
    inputs.onApplyChanges = [model, app] { return applyChanges(model, app, false); };
    inputs.onCommitAndApplyChanges = [model, app] { return applyChanges(model, app, true); };
    inputs.onHydrateWebPreview = [model](QString taskID) { return hydratePreview(model, std::move(taskID)); };
    inputs.loadMacPreviewAvailability = [app](TaskDetailDTO detail) {
        return previewCapability(app, std::move(detail));
    };
    inputs.onLaunchNativePreview = [model, app](NativePreviewPlatform platform) {
        return launchPreview(model, app, platform, false);
    };
    inputs.onChooseLocalRepositoryForNativePreview = [model, app](NativePreviewPlatform platform) {
        return launchPreview(model, app, platform, true);
    };
    inputs.onBringMacPreviewToFront = [app](QString taskID) { return bringPreviewForward(app, std::move(taskID)); };
    inputs.onStopMacPreview = [app](QString taskID) { return stopPreview(app, std::move(taskID)); };
    // Opening a log without the application's actions does nothing, unlike the launch and stop
    // callbacks, which throw.
    inputs.onOpenMacPreviewBuildLog = [app](const QString &taskID) {
        if (app)
            app->previews().openNativePreviewBuildLog(taskID);
    };
    inputs.onRunMacValidation = [model, app] { return runValidation(model, app); };
    // Asked once per build. Without the application's actions the reason stays empty, and running
    // the validation then throws the not-configured sentence.
    if (app)
        inputs.nativeValidationUnavailable = app->previews().nativeValidationUnavailable();
    inputs.onStartWebPreview = [model, app] { return startWebPreview(model, app); };
    inputs.onStopWebPreview = [app](QString taskID) { return stopWebPreview(app, std::move(taskID)); };
    // Returns no task, so its errors are thrown straight at the caller; the pane model catches
    // them around the call.
    inputs.onOpenWebPreview = [app](const QString &taskID) {
        if (!app)
            throw APIError::configuration(webPreviewNotConfigured);
        app->previews().openWebPreviewInBrowser(taskID);
    };
    inputs.onOpenWebPreviewLog = [app](const QString &taskID) {
        if (app)
            app->previews().openWebPreviewLog(taskID);
    };
    inputs.applyChangesAvailability = [app](const TaskDetailDTO &detail) {
        return app && app->localWork().canApplyChanges(detail);
    };
    inputs.onMerge = selectedAction(model, &TasksViewModel::mergeTask);
    inputs.onCreatePullRequest = selectedAction(model, &TasksViewModel::createPullRequest);
    inputs.onListPullRequests = [model] { return listPullRequests(model); };
    inputs.onLinkPullRequest = [model](TaskPullRequestSummary pullRequest) {
        return linkPullRequest(model, std::move(pullRequest));
    };
    inputs.onUnlinkPullRequest = selectedAction(model, &TasksViewModel::unlinkPullRequest);
    inputs.onStop = [model, app] { return stopWork(model, app); };
    inputs.onResume = [model, app] { return runAgain(model, app, &TasksViewModel::resumeTask); };
    inputs.onArchive = selectedAction(model, &TasksViewModel::archiveTask);
    // The coroutine receives its own copy of onRestored, since the pane may replace its inputs,
    // and this lambda with them, before the restore finishes.
    inputs.onRestore = [model, onRestored = std::move(onRestored)] { return restore(model, onRestored); };
    inputs.onComplete = selectedAction(model, &TasksViewModel::completeTask);
    inputs.onUpdateDetails = [model](QString title, QString description) {
        return updateDetails(model, std::move(title), std::move(description));
    };
    inputs.onInlineUpdate = [model, app](TaskInlineEditField field, std::optional<QString> value) {
        return inlineUpdate(model, app, field, std::move(value));
    };
    inputs.onAssign = [model](ExecutorType type, std::optional<QString> userID) {
        return assign(model, type, std::move(userID));
    };
    inputs.onStatusChange = [model](TaskStatus status) { return changeStatus(model, status); };
    // The message lives in the view model and has to be cleared there too, or the next snapshot
    // would bring it back.
    inputs.onDismissActionError = [model] {
        if (model)
            model->dismissMutationError();
    };
    inputs.onOpenTask = [model](QString taskID) { return openTask(model, std::move(taskID)); };
    inputs.onRevert = [model] { return revert(model); };
    inputs.onDelete = selectedAction(model, &TasksViewModel::deleteTask);
    inputs.onBack = std::move(onBack);
    return inputs;
}

} // namespace corvane::taskDetailPane
