/*
 * Keeps the state behind the task detail pane and runs its buttons. setInputs brings in a new
 * snapshot of values and callbacks, the handlers start those callbacks as detached coroutines, and
 * the changed signal tells the view to read the state again. Button actions pass through
 * startAction, runAction and finishAction, which share one slot made of the action's id and its
 * task, so an outcome is shown only while its task is. The status menu and the pull-request picker
 * have busy flags of their own. Two background loads restart when a key built from the detail
 * changes. After an await, members are touched only once a guard has confirmed that the pane still
 * exists.
 */
#include "TaskDetailPaneModel.h"

#include "core/NativeActionMessageMapper.h"
#include "features/tasks/TaskDetailActions.h"
#include "features/tasks/TaskDetailRules.h"
#include "platform/ChangeNotification.h"
#include "platform/DetachedTask.h"
#include "platform/Error.h"
#include "platform/Fence.h"
#include "platform/Settle.h"
#include "platform/SystemLog.h"
#include "records/NativePreviewError.h"
#include "records/TaskChangesApplyError.h"

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

namespace actionID {
// These ids fill the slot in m_activeAction, which also takes the raw values of the lifecycle
// actions, so an id must differ from all of those. finishAction compares them to tell which action
// has ended, and they name the operation in the log.
const QString applyChanges = u"apply-changes"_s;
const QString commitAndApply = u"commit-and-apply"_s;
const QString createPullRequest = u"create-pull-request"_s;
const QString launchPreview = u"launch-preview"_s;
const QString retryPreview = u"retry-preview"_s;
const QString choosePreviewRepository = u"choose-preview-repository"_s;
const QString stopPreview = u"stop-preview"_s;
const QString retryTask = u"retry-task"_s;
const QString runMacValidation = u"run-mac-validation"_s;
const QString startWebPreview = u"start-web-preview"_s;
const QString stopWebPreview = u"stop-web-preview"_s;
} // namespace actionID

namespace label {
// Progress titles, from which failureFallback also builds its error sentence. The ellipsis must be
// the single character it removes; three dots would stay in the sentence.
const QString applying = u"Applying…"_s;
const QString committing = u"Committing…"_s;
const QString creatingPullRequest = u"Creating PR…"_s;
const QString launching = u"Launching…"_s;
const QString retrying = u"Retrying…"_s;
const QString stopping = u"Stopping…"_s;
const QString running = u"Running…"_s;
const QString startingWebPreview = u"Starting Web Preview…"_s;
} // namespace label

const QString pullRequestCreated = u"Pull request created"_s;
// Fallback wording for operations that do not pass through startAction and so have no progress
// title to build one from.
const QString statusFallback = u"The Task status could not be updated. Try again."_s;
const QString pullRequestsLoadFallback = u"Pull requests could not be loaded. Try again."_s;
const QString pullRequestLinkFallback = u"Pull request could not be linked. Try again."_s;
const QString pullRequestUnlinkFallback = u"Pull request could not be unlinked. Try again."_s;
const QString bringToFrontFallback = u"The Mac preview could not be brought to the front."_s;
const QString webPreviewOpenFallback = u"The Web Preview could not be opened in your browser."_s;
// An unavailable preview with this wording lacks data the service did not
// send; another checkout would not help.
const QString missingFromTaskResponse = u"missing from the task response"_s;

const Logger &paneLogger()
{
    static const Logger instance(u"com.corvane.Corvane"_s, u"task-detail"_s);
    return instance;
}

// Calls a callback inside a coroutine, so that a missing one fails the task
// it returns instead of throwing at its caller.
template <typename Result, typename... Args>
QCoro::Task<Result> called(std::function<QCoro::Task<Result>(Args...)> callback, std::type_identity_t<Args>... args)
{
    // An empty callback becomes an ordinary failed task, so handlers can pass on whatever the
    // inputs hold without testing it first.
    if (!callback)
        throw std::bad_function_call();
    // The callback and its arguments are parameters and so live in the coroutine's frame until the
    // await ends, even when setInputs replaces m_inputs meanwhile. The parameter types come from
    // the callback alone, and the arguments are converted to them.
    co_return co_await callback(std::move(args)...);
}

// An outcome that arrived after the pane moved on: kept out of the pane,
// written to the log with the error's text private (the service's words).
void logDropped(const QString &operation, const std::exception_ptr &error)
{
    LogMessage message(u"task-detail-outcome-dropped operation="_s);
    message << operation << u" error="_s << LogPrivate{describeError(error)};
    paneLogger().write(LogLevel::Default, message);
}

// The sentence of a failed action: an apply error words itself, anything
// else is mapped with the fallback made from the progress title.
QString failureSentence(const std::exception_ptr &error, const QString &progressTitle)
{
    // Rethrowing is how the type behind an exception_ptr is found out. The pointer must not be
    // null, which callers ensure by asking only after a failure.
    try {
        std::rethrow_exception(error);
    } catch (const TaskChangesApplyError &applyError) {
        return applyError.errorDescription();
    } catch (...) {
        return NativeActionMessageMapper::message(error, TaskDetailPaneModel::failureFallback(progressTitle));
    }
}

bool isTrackedLocalChanges(const std::exception_ptr &error)
{
    // Any other exception type means no, and the last handler keeps it from escaping to the
    // caller.
    try {
        std::rethrow_exception(error);
    } catch (const TaskChangesApplyError &applyError) {
        return applyError.kind() == TaskChangesApplyError::Kind::trackedLocalChanges;
    } catch (...) {
        return false;
    }
}

// Used to build the keys below, where a missing text and an empty one count as the same.
QString orEmpty(const std::optional<QString> &text) { return text.value_or(QString()); }

} // namespace

// Without actions the pane still works, and its preview states read as idle. The observer is tied
// to this object and ends with it.
TaskDetailPaneModel::TaskDetailPaneModel(TaskDetailActions *actions, QObject *parent)
    : QObject(parent), m_actions(actions)
{
    if (m_actions)
        m_actions->previews().observePreviews(this, [this] { Q_EMIT changed(); });
}

// The coroutines still suspended find the model gone through their guards.
TaskDetailPaneModel::~TaskDetailPaneModel() = default;

// Nobody awaits these tasks, so each coroutine has to turn its own failure into pane state before
// it ends.
void TaskDetailPaneModel::start(QCoro::Task<void> task, QString operation)
{
    startDetached(std::move(task), std::move(operation), paneLogger());
}

// ---- inputs

void TaskDetailPaneModel::setInputs(TaskDetailPaneInputs inputs)
{
    // The first inputs may have no detail. Old and new id are then both none, and this flag alone
    // triggers the reset and the two loads.
    const bool first = !m_hasInputs;
    m_hasInputs = true;
    // Has to be read before the move below overwrites the old detail.
    const std::optional<QString> oldID = m_inputs.detail ? std::optional<QString>(m_inputs.detail->id) : std::nullopt;
    const bool hadDetail = m_inputs.detail.has_value();
    m_inputs = std::move(inputs);
    const std::optional<QString> newID = m_inputs.detail ? std::optional<QString>(m_inputs.detail->id) : std::nullopt;

    if (first || oldID != newID) {
        // The hand-off state follows a switch between two shown tasks only,
        // and is kept when the pane comes back to the task it belongs to.
        if (!first && hadDetail && newID && m_localHandoffTaskID != newID) {
            // Going from A to B clears the state. Going from A to no task changes nothing, since
            // there is no new id, and neither does going from no task to A, since no detail was
            // shown before.
            m_localHandoffTaskID = newID;
            m_localHandoffState = std::nullopt;
        }
        resetForShownTask(newID);
    }

    // A refresh that brings the same id, review and branch head gives the same key, so the known
    // availability stays and nothing is loaded again.
    const QString newAvailabilityKey = availabilityKey(m_inputs.detail);
    const bool availabilityChanged = first || newAvailabilityKey != m_availabilityKey;
    if (availabilityChanged) {
        m_availabilityKey = newAvailabilityKey;
        // The old answer described another change and must not be shown while the new one loads.
        m_macPreviewAvailability = std::nullopt;
        m_macPreviewAvailabilityKey = newAvailabilityKey;
    }
    const QString newDiscoveryKey = discoveryKey(m_inputs.detail);
    const bool discoveryChanged = first || newDiscoveryKey != m_discoveryKey;
    if (discoveryChanged)
        m_discoveryKey = newDiscoveryKey;

    // One signal for the whole update, sent when the reset and both keys agree with the new
    // detail.
    Q_EMIT changed();

    // Started after the state is in place: a load that finishes at once
    // lands on the new task.
    if (availabilityChanged)
        restartAvailability();
    if (discoveryChanged)
        restartDiscovery();
}

// Running operations are not cancelled. Emptying the slot makes isCurrent fail for them, so their
// late results stay out of the new task's pane and a late failure goes to the log. The status and
// picker flags are left alone, because their own coroutines clear them when they end.
void TaskDetailPaneModel::resetForShownTask(const std::optional<QString> &id)
{
    // Late outcomes compare their own task with this id.
    m_currentDetailID = id;
    m_actionErrorMessage = std::nullopt;
    m_webPreviewOpenFailure = std::nullopt;
    m_unopenedWebPreview = std::nullopt;
    m_actionSuccessMessage = std::nullopt;
    m_activeAction = std::nullopt;
    m_actionTaskID = std::nullopt;
    m_showPreviewRepositoryRecovery = false;
    m_showCommitAndApplyConfirmation = false;
    m_webPreviewDiscoveryPending = false;
    m_webPreviewDiscoveryComplete = false;
    // A confirmation asked about the task that was shown; confirming it now
    // would act on another one.
    m_pendingLifecycleAction = std::nullopt;
}

// ---- derived values

bool TaskDetailPaneModel::isBusy() const { return m_inputs.isMutating || m_activeAction.has_value(); }

// A detail wins over loading and errors, so a reload does not blank the task on screen. An error
// takes the whole pane only when there is neither a detail nor a load under way.
TaskDetailPaneContent TaskDetailPaneModel::content() const
{
    if (m_inputs.detail)
        return TaskDetailPaneContent::task;
    if (m_inputs.isLoading)
        return TaskDetailPaneContent::loading;
    if (m_inputs.errorMessage)
        return TaskDetailPaneContent::error;
    return m_inputs.shouldShowEmptyState ? TaskDetailPaneContent::empty : TaskDetailPaneContent::blank;
}

// The controller has one state for the whole application. While a preview of A runs and B is
// shown, this returns idle, so B does not display A's progress.
NativePreviewState TaskDetailPaneModel::previewState() const
{
    if (!m_inputs.detail || !m_actions)
        return NativePreviewState::idle();
    NativePreviewState state = m_actions->previews().nativePreviewState();
    return state.taskID == m_inputs.detail->id ? state : NativePreviewState::idle();
}

// The unfiltered state, whichever task it belongs to, for callers that need to know about another
// task's preview.
NativePreviewState TaskDetailPaneModel::controllerPreviewState() const
{
    return m_actions ? m_actions->previews().nativePreviewState() : NativePreviewState::idle();
}

std::optional<NativePreviewCapability> TaskDetailPaneModel::branchPreviewCapability() const
{
    if (!m_inputs.detail || !m_actions)
        return std::nullopt;
    return m_actions->previews().branchPreviewCapability(*m_inputs.detail);
}

// Can be true while previewState is idle, namely when the preview belongs to another task.
bool TaskDetailPaneModel::isPreviewControllerBusy() const { return m_actions && m_actions->previews().isNativePreviewBusy(); }

// Filtered by task in the same way as previewState, and so is the web preview state below.
NativeValidationState TaskDetailPaneModel::validationState() const
{
    if (!m_inputs.detail || !m_actions)
        return NativeValidationState::idle();
    NativeValidationState state = m_actions->previews().nativeValidationState();
    return state.taskID == m_inputs.detail->id ? state : NativeValidationState::idle();
}

LocalWebPreviewState TaskDetailPaneModel::webPreviewState() const
{
    if (!m_inputs.detail || !m_actions)
        return LocalWebPreviewState::idle();
    LocalWebPreviewState state = m_actions->previews().localWebPreviewState();
    return state.taskID == m_inputs.detail->id ? state : LocalWebPreviewState::idle();
}

// Needs a stored address and a session still running at that same address. A preview that was
// stopped, or started again elsewhere, makes the stored address useless, and none is returned.
std::optional<QUrl> TaskDetailPaneModel::webPreviewAddressToCopy() const
{
    const LocalWebPreviewState state = webPreviewState();
    // The preview the browser did not open, while it runs.
    if (!m_unopenedWebPreview || !state.session || state.session->url != *m_unopenedWebPreview)
        return std::nullopt;
    return m_unopenedWebPreview;
}

bool TaskDetailPaneModel::isWebPreviewControllerBusy() const
{
    return m_actions && m_actions->previews().isLocalWebPreviewBusy();
}

QString TaskDetailPaneModel::lifecycleDialogMessage() const
{
    return m_pendingLifecycleAction ? taskLifecycleAction::confirmationMessage(*m_pendingLifecycleAction) : QString();
}

// Names what the native preview availability depends on. Task "t1" with review "r9" and no
// branch-only repository gives "t1:r9::"; a new commit on a branch-only repository changes the
// last part and causes a fresh check.
QString TaskDetailPaneModel::availabilityKey(const std::optional<TaskDetailDTO> &detail)
{
    if (!detail)
        return u":::"_s;
    QString reviewID = detail->pullRequest ? orEmpty(detail->pullRequest->reviewId) : QString();
    QString headBranch;
    QString headSha;
    if (const auto branchOnly = detail->branchOnlyRepository(); branchOnly && branchOnly->pullRequest) {
        headBranch = orEmpty(branchOnly->pullRequest->headBranch);
        headSha = orEmpty(branchOnly->pullRequest->headSha);
    }
    return detail->id + u':' + reviewID + u':' + headBranch + u':' + headSha;
}

// Names what the web preview search depends on. Task "t1" with review "r9", head "abc" and no
// preview gives "t1:r9:abc:none:". When a preview arrives, its status and address change the key
// and the search runs again, this time finding it.
QString TaskDetailPaneModel::discoveryKey(const std::optional<TaskDetailDTO> &detail)
{
    if (!detail)
        return u":::none:"_s;
    const auto &pullRequest = detail->pullRequest;
    const QString reviewID = pullRequest ? orEmpty(pullRequest->reviewId) : QString();
    const QString headSha = pullRequest ? orEmpty(pullRequest->headSha) : QString();
    const QString previewStatus = detail->preview ? detail->preview->status : u"none"_s;
    const QString previewURL = detail->preview ? orEmpty(detail->preview->url) : QString();
    return detail->id + u':' + reviewID + u':' + headSha + u':' + previewStatus + u':' + previewURL;
}

// Decides whether to offer the user another checkout, which makes sense only for failures that a
// different checkout could cure.
bool TaskDetailPaneModel::shouldOfferPreviewRepositoryRecovery(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so it is answered first.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const NativePreviewError &previewError) {
        switch (previewError.kind()) {
        case NativePreviewError::Kind::checkoutFailed:
        case NativePreviewError::Kind::iOSPreviewCheckoutFailed:
            return true;
        case NativePreviewError::Kind::unavailable:
            // Depends on the wording of the message. Changing that text where the error is made
            // changes whether the offer appears.
            return !previewError.message().contains(missingFromTaskResponse);
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

// "Launching…" becomes "Launching could not be completed. Try again."
QString TaskDetailPaneModel::failureFallback(const QString &progressTitle)
{
    QString action = progressTitle;
    action.remove(u'…');
    return action + u" could not be completed. Try again."_s;
}

// ---- the runner

bool TaskDetailPaneModel::isCurrent(const std::optional<QString> &taskID) const
{
    // Both ids are needed. After going from A to B and back, A is shown again but the slot was
    // emptied, so a result from before the switch does not count unless a new action for A has
    // taken the slot since.
    return m_currentDetailID == taskID && m_actionTaskID == taskID;
}

// Takes the slot without asking whether it is free; a newer action simply replaces the older one,
// and the callers decide whether that may happen. An empty operation is allowed and ends as a
// failure.
void TaskDetailPaneModel::startAction(QString id, QString label, std::function<QCoro::Task<void>()> operation,
                                      std::function<void()> onSuccess,
                                      std::function<void(const std::exception_ptr &)> onFailure)
{
    m_actionErrorMessage = std::nullopt;
    m_activeAction = id;
    m_actionTaskID = m_currentDetailID;
    // Sent before the operation starts, so the progress title shows even when the operation
    // finishes at once.
    Q_EMIT changed();
    ActionRequest request{
        .id = id,
        .taskID = m_actionTaskID,
        .operation = std::move(operation),
        .onSuccess = std::move(onSuccess),
        .label = std::move(label),
        .onFailure = std::move(onFailure),
    };
    start(runAction(std::move(request)), id);
}

// The request is passed by value and stays in the coroutine's frame, since startAction has long
// returned when the operation ends.
QCoro::Task<void> TaskDetailPaneModel::runAction(ActionRequest request)
{
    // Must be taken before the first await, because afterwards the object itself may be gone.
    const QPointer<TaskDetailPaneModel> self(this);
    // settle turns an exception into a value, so the code below runs after a failure too and the
    // slot is always released while the pane exists.
    const Settled<void> outcome = co_await settle(called(request.operation));
    const std::exception_ptr failure = outcome.failure();
    // With the pane gone no member may be touched. A success then needs no trace, a failure is
    // still logged.
    if (!self) {
        if (failure)
            logDropped(request.id, failure);
        co_return;
    }
    const bool current = isCurrent(request.taskID);
    if (!failure) {
        if (current && request.onSuccess)
            request.onSuccess();
    } else if (current) {
        // Written before onFailure runs, so a handler can take the message back, as applyChanges
        // does.
        m_actionErrorMessage = failureSentence(failure, request.label);
        if (request.onFailure)
            request.onFailure(failure);
    } else {
        logDropped(request.id, failure);
    }
    // Called for outdated outcomes as well; finishAction checks for itself whether the slot is
    // still this action's.
    finishAction(request.id, request.taskID);
    Q_EMIT changed();
}

void TaskDetailPaneModel::finishAction(const QString &id, const std::optional<QString> &taskID)
{
    // A late completion must not end a newer action.
    if (m_activeAction == id && m_actionTaskID == taskID) {
        // Say launch-preview began on A and stop-preview was started on B since. When the launch
        // ends it finds the other id in the slot and leaves it alone, so the stop keeps its
        // progress title.
        m_activeAction = std::nullopt;
        m_actionTaskID = std::nullopt;
    }
}

namespace {

// The operation of an action whose callback returns the success sentence:
// stored only while the action's task is shown and the action is current.
QCoro::Task<void> storeSentence(QPointer<TaskDetailPaneModel> self, std::function<QCoro::Task<QString>()> callback,
                                std::function<void(QString)> store)
{
    if (!callback)
        throw std::bad_function_call();
    QString sentence = co_await callback();
    // The store function checks the task itself; here only the pane's existence matters.
    if (self)
        store(std::move(sentence));
}

// Whatever the service did, the sentence is the same.
QCoro::Task<QString> createdSentence(std::function<QCoro::Task<void>()> create)
{
    co_await create();
    co_return pullRequestCreated;
}

} // namespace

// Wraps a callback that returns a sentence into an operation without a result, which the runner
// can take. The sentence is stored while the operation is still running, because isCurrent would
// no longer hold once finishAction has emptied the slot.
std::function<QCoro::Task<void>()>
TaskDetailPaneModel::storingSuccess(std::function<QCoro::Task<QString>()> operation)
{
    const QPointer<TaskDetailPaneModel> self(this);
    // The same id startAction puts into the slot, since the handlers call both in one go.
    const std::optional<QString> taskID = m_currentDetailID;
    std::function<void(QString)> store = [self, taskID](QString sentence) {
        if (self && self->isCurrent(taskID))
            self->m_actionSuccessMessage = std::move(sentence);
    };
    // The coroutine gets copies of the callback and the store function, so it does not depend on
    // this lambda staying alive.
    return [self, operation = std::move(operation), store = std::move(store)]() {
        return storeSentence(self, operation, store);
    };
}

void TaskDetailPaneModel::applyChanges()
{
    // Can capture this directly, because runAction calls it only after finding the pane alive.
    auto onFailure = [this](const std::exception_ptr &error) {
        // Tracked local changes are not an error to show: the user is asked
        // whether to commit them first.
        if (isTrackedLocalChanges(error)) {
            // Takes back the message runAction has just set, leaving the question as the only
            // thing shown.
            m_actionErrorMessage = std::nullopt;
            m_showCommitAndApplyConfirmation = true;
        }
    };
    startAction(actionID::applyChanges, label::applying, storingSuccess(m_inputs.onApplyChanges),
                {}, onFailure);
}

void TaskDetailPaneModel::createPullRequest()
{
    // Stays empty without a callback, and storeSentence then fails the action like any other
    // missing callback.
    std::function<QCoro::Task<QString>()> create;
    if (auto callback = m_inputs.onCreatePullRequest)
        create = [callback] { return createdSentence(callback); };
    startAction(actionID::createPullRequest, label::creatingPullRequest,
                storingSuccess(std::move(create)));
}

void TaskDetailPaneModel::launchPreview(NativePreviewPlatform platform)
{
    // Copied out of the inputs, because startAction emits changed before the operation runs and a
    // listener may set new inputs at that moment.
    auto callback = m_inputs.onLaunchNativePreview;
    startAction(
        actionID::launchPreview, label::launching,
        [callback, platform] { return callback(platform); }, [this] { m_showPreviewRepositoryRecovery = false; },
        [this](const std::exception_ptr &error) {
            // Set from each failure anew, so an offer left by an earlier failure disappears when
            // the latest one would not be cured by another checkout.
            m_showPreviewRepositoryRecovery = shouldOfferPreviewRepositoryRecovery(error);
        });
}

// Does the same work as launchPreview under its own id and title, so the view can tell which of
// the two is running.
void TaskDetailPaneModel::retryPreview(NativePreviewPlatform platform)
{
    auto callback = m_inputs.onLaunchNativePreview;
    startAction(
        actionID::retryPreview, label::retrying, [callback, platform] { return callback(platform); },
        [this] { m_showPreviewRepositoryRecovery = false; },
        [this](const std::exception_ptr &error) {
            m_showPreviewRepositoryRecovery = shouldOfferPreviewRepositoryRecovery(error);
        });
}

// Here any failure keeps the offer, whatever its kind, so the user can pick a different checkout
// right away.
void TaskDetailPaneModel::choosePreviewRepository(NativePreviewPlatform platform)
{
    auto callback = m_inputs.onChooseLocalRepositoryForNativePreview;
    startAction(
        actionID::choosePreviewRepository, label::launching, [callback, platform] { return callback(platform); },
        [this] { m_showPreviewRepositoryRecovery = false; },
        [this](const std::exception_ptr &) { m_showPreviewRepositoryRecovery = true; });
}

void TaskDetailPaneModel::stopPreview()
{
    auto callback = m_inputs.onStopMacPreview;
    // Fixed at the click, so the stop goes to the task shown then even if the pane moves on.
    const QString taskID = m_inputs.detail ? m_inputs.detail->id : QString();
    startAction(actionID::stopPreview, label::stopping, [callback, taskID] { return callback(taskID); });
}

void TaskDetailPaneModel::retryTask() { startAction(actionID::retryTask, label::retrying, m_inputs.onRetry); }

void TaskDetailPaneModel::runMacValidation()
{
    startAction(actionID::runMacValidation, label::running, m_inputs.onRunMacValidation);
}

namespace {

// A start's failure that its row shows already (the controller published it
// for the task), or that a stop caused, is no error line of the pane's.
QCoro::Task<void> startWebPreviewOnce(std::function<QCoro::Task<void>()> start, TaskDetailActions *actions,
                                      QString taskID)
{
    if (!start)
        throw std::bad_function_call();
    // start is called inside this coroutine, so an exception it throws before returning a task
    // also ends up with the runner.
    const Settled<void> started = co_await settle(start());
    // A cancelled start counts as finished without error, which keeps a stop pressed during the
    // start from producing an error line.
    if (started.ok() || started.errorOf<CancellationError>())
        co_return;
    if (actions) {
        const LocalWebPreviewState state = actions->previews().localWebPreviewState();
        // Both conditions matter: the published failure must be this task's, and the phase must be
        // failed. An error thrown before the controller recorded anything fails this test.
        if (state.taskID == taskID && state.phase == LocalWebPreviewPhase::failed)
            co_return;
    }
    // What is left, such as a missing configuration, goes to runAction and becomes the pane's
    // error line.
    started.rethrowIfFailed();
}

} // namespace

void TaskDetailPaneModel::startWebPreview()
{
    auto start = m_inputs.onStartWebPreview;
    // The pointer and the id are captured in place of the pane, so the coroutine never has to ask
    // whether the pane still exists.
    TaskDetailActions *actions = m_actions;
    const QString taskID = m_inputs.detail ? m_inputs.detail->id : QString();
    startAction(actionID::startWebPreview, label::startingWebPreview,
                [start, actions, taskID] { return startWebPreviewOnce(start, actions, taskID); });
}

void TaskDetailPaneModel::stopWebPreview()
{
    auto callback = m_inputs.onStopWebPreview;
    const QString taskID = m_inputs.detail ? m_inputs.detail->id : QString();
    startAction(actionID::stopWebPreview, label::stopping, [callback, taskID] { return callback(taskID); });
}

// ---- the running preview's buttons

void TaskDetailPaneModel::bringPreviewToFront()
{
    if (!m_inputs.detail)
        return;
    // Started outside the runner, so raising the window does not make the pane busy or block other
    // buttons.
    start(raisePreview(m_inputs.onBringMacPreviewToFront, m_inputs.detail->id), u"bringPreviewToFront"_s);
}

QCoro::Task<void> TaskDetailPaneModel::raisePreview(std::function<QCoro::Task<void>(QString)> callback,
                                                    QString taskID)
{
    const QPointer<TaskDetailPaneModel> self(this);
    const Settled<void> raised = co_await settle(called(callback, taskID));
    // Shown only while its task is: a raise is no action of the runner.
    if (raised.ok() || !self || m_currentDetailID != taskID)
        co_return;
    // Only failures get this far; a successful raise changes nothing in the pane.
    m_actionErrorMessage = NativeActionMessageMapper::message(raised.failure(), bringToFrontFallback);
    Q_EMIT changed();
}

void TaskDetailPaneModel::openPreviewBuildLog()
{
    if (m_inputs.detail && m_inputs.onOpenMacPreviewBuildLog)
        m_inputs.onOpenMacPreviewBuildLog(m_inputs.detail->id);
}

void TaskDetailPaneModel::openWebPreview()
{
    if (!m_inputs.detail || !m_inputs.onOpenWebPreview)
        return;
    // This callback is synchronous and throws directly, so the error is caught here and not by
    // settle.
    try {
        m_inputs.onOpenWebPreview(m_inputs.detail->id);
    } catch (...) {
        m_actionErrorMessage = NativeActionMessageMapper::message(std::current_exception(), webPreviewOpenFallback);
        // Kept apart from the shown message, so that a later success can recognise its own
        // sentence and leave another action's error standing.
        m_webPreviewOpenFailure = m_actionErrorMessage;
        const LocalWebPreviewState state = webPreviewState();
        // Without a running session there is no address to offer for copying, and only the
        // sentence is shown.
        m_unopenedWebPreview = state.session ? std::optional<QUrl>(state.session->url) : std::nullopt;
        Q_EMIT changed();
        return;
    }
    // The browser has it now: the sentence of an earlier refusal, when it
    // still stands, and the address to copy go.
    if (!m_unopenedWebPreview && !m_webPreviewOpenFailure)
        return;
    // If a failed action has replaced the sentence in the meantime, the two texts differ and the
    // newer error stays.
    if (m_actionErrorMessage && m_actionErrorMessage == m_webPreviewOpenFailure)
        m_actionErrorMessage = std::nullopt;
    m_webPreviewOpenFailure = std::nullopt;
    m_unopenedWebPreview = std::nullopt;
    Q_EMIT changed();
}

void TaskDetailPaneModel::openWebPreviewLog()
{
    if (m_inputs.detail && m_inputs.onOpenWebPreviewLog)
        m_inputs.onOpenWebPreviewLog(m_inputs.detail->id);
}

// ---- "Task action" dialog

void TaskDetailPaneModel::requestLifecycleAction(TaskLifecycleAction action)
{
    // Only asks the question. Nothing runs until confirmLifecycleAction.
    assign(this, m_pendingLifecycleAction, action, &TaskDetailPaneModel::changed);
}

void TaskDetailPaneModel::confirmLifecycleAction()
{
    // While the pane is busy the question stays open and can be confirmed later.
    if (!m_pendingLifecycleAction || isBusy())
        return;
    // Copied before the pending action is cleared, which has to happen before startAction emits
    // changed, or the dialog would still count as open.
    const TaskLifecycleAction action = *m_pendingLifecycleAction;
    m_pendingLifecycleAction = std::nullopt;
    std::function<QCoro::Task<void>()> operation;
    // A callback missing from the inputs leaves the operation empty, and the runner reports that
    // as a failure.
    switch (action) {
    case TaskLifecycleAction::stop:
        operation = m_inputs.onStop;
        break;
    case TaskLifecycleAction::resume:
        operation = m_inputs.onResume;
        break;
    case TaskLifecycleAction::archive:
        operation = m_inputs.onArchive;
        break;
    case TaskLifecycleAction::restore:
        operation = m_inputs.onRestore;
        break;
    case TaskLifecycleAction::complete:
        operation = m_inputs.onComplete;
        break;
    case TaskLifecycleAction::revert:
        operation = m_inputs.onRevert;
        break;
    case TaskLifecycleAction::delete_:
        operation = m_inputs.onDelete;
        break;
    }
    // The raw value serves as the slot's id, just as the constants at the top do for the other
    // actions.
    startAction(taskLifecycleAction::rawValue(action), taskLifecycleAction::progressLabel(action),
                std::move(operation));
}

// Two errors can be on display, the pane's own and the one in the inputs, and both are dismissed
// together.
void TaskDetailPaneModel::dismissActionError()
{
    m_actionErrorMessage = std::nullopt;
    m_showPreviewRepositoryRecovery = false;
    if (m_inputs.onDismissActionError)
        m_inputs.onDismissActionError();
    // The inputs are a snapshot, so the owner forgetting its error does not change them. Clearing
    // the copy removes the line at once, without waiting for the next setInputs.
    m_inputs.actionError = std::nullopt;
    Q_EMIT changed();
}

void TaskDetailPaneModel::dismissLifecycleAction()
{
    if (!m_pendingLifecycleAction)
        return;
    m_pendingLifecycleAction = std::nullopt;
    Q_EMIT changed();
}

// ---- "Local changes need attention" dialog

void TaskDetailPaneModel::confirmCommitAndApply()
{
    // Guards against a confirmation that arrives after the dialog was dismissed or the task
    // changed, since both clear the flag.
    if (!m_showCommitAndApplyConfirmation || isBusy())
        return;
    m_showCommitAndApplyConfirmation = false;
    // Has no failure handler, so an error here is shown as text and does not open the question
    // again.
    startAction(actionID::commitAndApply, label::committing,
                storingSuccess(m_inputs.onCommitAndApplyChanges));
}

void TaskDetailPaneModel::dismissCommitAndApply()
{
    if (!m_showCommitAndApplyConfirmation)
        return;
    m_showCommitAndApplyConfirmation = false;
    Q_EMIT changed();
}

// ---- pull-request picker

void TaskDetailPaneModel::openPullRequestPicker(TaskPullRequestPickerMode mode)
{
    // One flag covers loading the list, linking and unlinking, so at most one of the three runs at
    // a time.
    if (m_pullRequestPickerLoading)
        return;
    m_pullRequestPickerMode = mode;
    m_pullRequestPickerError = std::nullopt;
    // Emptied before loading, so entries from an earlier opening cannot be chosen while the new
    // list is on its way.
    m_linkablePullRequests.clear();
    m_pullRequestPickerLoading = true;
    Q_EMIT changed();
    start(loadLinkablePullRequests(), u"loadLinkablePullRequests"_s);
}

QCoro::Task<void> TaskDetailPaneModel::loadLinkablePullRequests()
{
    const QPointer<TaskDetailPaneModel> self(this);
    Settled<QList<TaskPullRequestSummary>> loaded = co_await settle(called(m_inputs.onListPullRequests));
    if (!self)
        co_return;
    // An empty list is a success and leaves the error unset, which lets the view tell it from a
    // failed load.
    if (loaded.ok())
        m_linkablePullRequests = loaded.take();
    else
        m_pullRequestPickerError = NativeActionMessageMapper::message(loaded.failure(), pullRequestsLoadFallback);
    // Cleared after success and failure alike, or the picker could not be used again.
    m_pullRequestPickerLoading = false;
    Q_EMIT changed();
}

void TaskDetailPaneModel::dismissPullRequestPicker()
{
    if (!m_pullRequestPickerMode)
        return;
    // A load under way continues and keeps the loading flag, so the picker opens again only after
    // it has ended.
    m_pullRequestPickerMode = std::nullopt;
    Q_EMIT changed();
}

void TaskDetailPaneModel::confirmPullRequestSelection(const TaskPullRequestSummary &summary)
{
    if (m_pullRequestPickerLoading)
        return;
    m_pullRequestPickerLoading = true;
    m_pullRequestPickerError = std::nullopt;
    Q_EMIT changed();
    // The summary is copied into the coroutine, so the caller's list may change during the
    // request.
    start(linkPullRequest(summary), u"linkPullRequest"_s);
}

QCoro::Task<void> TaskDetailPaneModel::linkPullRequest(TaskPullRequestSummary summary)
{
    const QPointer<TaskDetailPaneModel> self(this);
    const Settled<void> linked = co_await settle(called(m_inputs.onLinkPullRequest, std::move(summary)));
    if (!self)
        co_return;
    // A failure leaves the picker open with the error in it; success closes it by clearing the
    // mode.
    if (!linked.ok())
        m_pullRequestPickerError = NativeActionMessageMapper::message(linked.failure(), pullRequestLinkFallback);
    else
        m_pullRequestPickerMode = std::nullopt;
    m_pullRequestPickerLoading = false;
    Q_EMIT changed();
}

void TaskDetailPaneModel::unlinkPullRequest()
{
    if (m_pullRequestPickerLoading)
        return;
    m_pullRequestPickerLoading = true;
    // Unlinking happens outside the picker, so its error uses the pane's error line, which is
    // cleared for the new attempt.
    m_actionErrorMessage = std::nullopt;
    Q_EMIT changed();
    start(runUnlink(), u"unlinkPullRequest"_s);
}

QCoro::Task<void> TaskDetailPaneModel::runUnlink()
{
    const QPointer<TaskDetailPaneModel> self(this);
    // Remembered before the await, for comparison with the task shown when the answer arrives.
    const std::optional<QString> taskID = m_currentDetailID;
    const Settled<void> unlinked = co_await settle(called(m_inputs.onUnlinkPullRequest));
    const std::exception_ptr failure = unlinked.failure();
    if (!self)
        co_return;
    // Like every action's outcome, a failure speaks only about its task.
    if (failure && m_currentDetailID == taskID)
        m_actionErrorMessage = NativeActionMessageMapper::message(failure, pullRequestUnlinkFallback);
    else if (failure)
        logDropped(u"unlinkPullRequest"_s, failure);
    // Cleared even when another task is shown by now, because switching tasks does not reset this
    // flag.
    m_pullRequestPickerLoading = false;
    Q_EMIT changed();
}

// ---- header

void TaskDetailPaneModel::changeStatus(TaskStatus status)
{
    // The flag refuses a second change until the first has been answered. It is separate from the
    // action slot, so a status change does not make isBusy true.
    if (m_statusInProgress || !taskDetailRules::canChangeStatus(m_inputs.detail))
        return;
    m_statusInProgress = true;
    m_actionErrorMessage = std::nullopt;
    Q_EMIT changed();
    // The shown id is passed by value, so it still names the right task after a switch.
    start(applyStatusChange(status, m_currentDetailID), u"changeStatus"_s);
}

QCoro::Task<void> TaskDetailPaneModel::applyStatusChange(TaskStatus status, std::optional<QString> taskID)
{
    const QPointer<TaskDetailPaneModel> self(this);
    const Settled<void> outcome = co_await settle(called(m_inputs.onStatusChange, status));
    const std::exception_ptr failure = outcome.failure();
    if (!self)
        co_return;
    if (failure && m_currentDetailID == taskID)
        m_actionErrorMessage = NativeActionMessageMapper::message(failure, statusFallback);
    else if (failure)
        logDropped(u"changeStatus"_s, failure);
    // Cleared whichever task is shown, for otherwise a switch during the request would leave the
    // status locked.
    m_statusInProgress = false;
    Q_EMIT changed();
}

namespace {

// Unlike the buttons' work, this task is returned to the caller, who awaits it and receives the
// error itself. It uses no member of the pane.
QCoro::Task<void> inlineUpdate(std::function<QCoro::Task<void>(TaskInlineEditField, std::optional<QString>)> callback,
                               TaskInlineEditField field, std::optional<QString> value)
{
    if (!callback)
        throw std::bad_function_call();
    co_await callback(field, std::move(value));
}

} // namespace

// Not a coroutine itself: it reads the callback right away and returns the free function's task,
// so the pane may go away while the save is running.
QCoro::Task<void> TaskDetailPaneModel::saveTitle(QString title)
{
    return inlineUpdate(m_inputs.onInlineUpdate, TaskInlineEditField::title, std::move(title));
}

QCoro::Task<void> TaskDetailPaneModel::saveDescription(QString description)
{
    // An emptied description is sent as the empty text, not as absent.
    return inlineUpdate(m_inputs.onInlineUpdate, TaskInlineEditField::description, std::move(description));
}

// An absent id is passed on as absent, which the view model's side can tell from an empty text.
QCoro::Task<void> TaskDetailPaneModel::saveProject(std::optional<QString> projectID)
{
    return inlineUpdate(m_inputs.onInlineUpdate, TaskInlineEditField::goalId, std::move(projectID));
}

void TaskDetailPaneModel::openReviewWindow()
{
    // Without a detail, or when the rules find no pull request to review in it, the click has no
    // effect.
    if (!m_actions || !m_inputs.detail)
        return;
    const TaskDetailDTO &detail = *m_inputs.detail;
    if (const std::optional<TaskDetailPullRequestDTO> pullRequest = taskDetailRules::reviewPullRequest(detail))
        m_actions->openReviewWindow(detail, *pullRequest);
}

// ---- keyed background loads

void TaskDetailPaneModel::restartAvailability()
{
    // Advancing first outdates the fence of a load still under way; the new load then takes its
    // fence from the new generation. In the other order the new load would outdate itself.
    m_availabilityGeneration.advance();
    start(refreshMacPreviewAvailability(m_availabilityKey), u"refreshMacPreviewAvailability"_s);
}

QCoro::Task<void> TaskDetailPaneModel::refreshMacPreviewAvailability(QString key)
{
    const Fence fence(this, m_availabilityGeneration);
    if (!m_inputs.detail)
        co_return;
    // Copied, since setInputs may replace the detail during the await.
    const TaskDetailDTO detail = *m_inputs.detail;
    // A check needs a review or a branch-only repository. Without either the availability simply
    // stays unset.
    const bool reviewable = detail.pullRequest && detail.pullRequest->reviewId.has_value();
    if (!reviewable && !detail.branchOnlyRepository())
        co_return;
    const auto callback = m_inputs.loadMacPreviewAvailability;
    if (!callback)
        co_return;
    Settled<NativePreviewCapability> capability = co_await settle(callback(detail));
    // A failure leaves no trace: the availability stays empty until the next key.
    if (!capability.ok() || !fence.holds() || m_macPreviewAvailabilityKey != key)
        co_return;
    // Reached only with an answer for the key still in force, so a slow reply about an earlier
    // commit cannot overwrite a newer one.
    assign(this, m_macPreviewAvailability, capability.take(), &TaskDetailPaneModel::changed);
}

void TaskDetailPaneModel::restartDiscovery()
{
    // Same order as for the availability, for the same reason.
    m_discoveryGeneration.advance();
    start(discoverWebPreview(), u"discoverWebPreview"_s);
}

// Sets two flags for the view. A task that is not ready for review or has no review gets neither,
// a task that already has a preview is complete at once, and any other is pending until the
// hydration has been answered.
QCoro::Task<void> TaskDetailPaneModel::discoverWebPreview()
{
    const Fence fence(this, m_discoveryGeneration);
    // Emits only when a flag really changes. It uses the pane directly, so after the await it may
    // be called only once the fence has been checked.
    const auto setFlags = [this](bool pending, bool complete) {
        if (m_webPreviewDiscoveryPending == pending && m_webPreviewDiscoveryComplete == complete)
            return;
        m_webPreviewDiscoveryPending = pending;
        m_webPreviewDiscoveryComplete = complete;
        Q_EMIT changed();
    };
    const auto &detail = m_inputs.detail;
    if (!detail || detail->status != TaskStatus::readyForReview || !detail->pullRequest
        || !detail->pullRequest->reviewId) {
        setFlags(false, false);
        co_return;
    }
    if (detail->preview) {
        setFlags(false, true);
        co_return;
    }
    const auto callback = m_inputs.onHydrateWebPreview;
    // Taken before setFlags emits changed, because a listener could set new inputs and the
    // reference to the detail would then show another task.
    const QString taskID = detail->id;
    setFlags(true, false);
    // Hydration reports through the detail it brings: a failure shows nothing.
    if (callback)
        co_await settle(callback(taskID));
    // A newer key's load decides the flags.
    if (!fence.holds())
        co_return;
    // Complete means the search has ended, not that it found something. When hydration brought a
    // preview, setInputs has already started a newer load through the changed key, and this one
    // stopped at the fence.
    setFlags(false, true);
}

} // namespace corvane
