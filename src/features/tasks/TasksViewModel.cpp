/*
 * Keeps the state behind a task list and one selected task: rows, cached details, live state, the
 * attention count and the messages shown, all announced by signals. refreshList fetches rows,
 * loadDetail fetches the selected task, and pollLiveState asks for a small live state and reloads
 * the detail only when the task has moved on. These requests take a fence before they suspend and
 * drop their reply when a reset came in between; a changed context, selection or inline edit is
 * checked separately afterwards. In-flight flags keep requests of one kind from overlapping, and
 * list and detail failures set a time before which no retry goes out.
 */
#include "features/tasks/TasksViewModel.h"

#include "core/NativeActionMessageMapper.h"
#include "features/tasks/TaskService.h"
#include "platform/DetachedTask.h"
#include "platform/ChangeNotification.h"
#include "platform/Error.h"
#include "platform/Settle.h"
#include "platform/SystemLog.h"

#include <QDateTime>
#include <QMetaObject>

#include <algorithm>

namespace corvane {

namespace {

const QString listFeature = QStringLiteral("tasks-list");
const QString detailFeature = QStringLiteral("task-detail");
const QString liveFeature = QStringLiteral("task-live");

namespace outcome {
// Results handed to refreshFinish. The superseded ones mark a reply dropped because a reset,
// another context, another selection or an inline edit came in between, as against a request that
// failed.
const QString loaded = QStringLiteral("loaded");
const QString failed = QStringLiteral("failed");
const QString superseded = QStringLiteral("superseded");
const QString supersededByInlineEdit = QStringLiteral("superseded-by-inline-edit");
const QString supersededError = QStringLiteral("superseded-error");
const QString changedReloaded = QStringLiteral("changed-reloaded");
const QString unchanged = QStringLiteral("unchanged");
const QString detailRefreshFailed = QStringLiteral("detail-refresh-failed");
} // namespace outcome

const Logger &tasksLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("tasks"));
    return instance;
}

// The service writes its timestamps in more than one ISO 8601 form; two
// texts naming the same instant agree.
bool sameInstant(const QString &a, const QString &b)
{
    // Equal texts agree even when neither can be parsed. Different ones must both parse: 10:00:00Z
    // and 12:00:00.000+02:00 of one day are the same instant.
    if (a == b)
        return true;
    const QDateTime first = QDateTime::fromString(a, Qt::ISODateWithMs);
    const QDateTime second = QDateTime::fromString(b, Qt::ISODateWithMs);
    return first.isValid() && second.isValid() && first == second;
}

// Whether the first text names a later instant than the second; false when
// either cannot be read.
bool isLaterInstant(const QString &a, const QString &b)
{
    const QDateTime first = QDateTime::fromString(a, Qt::ISODateWithMs);
    const QDateTime second = QDateTime::fromString(b, Qt::ISODateWithMs);
    return first.isValid() && second.isValid() && first > second;
}

// The shown value of a field, carried into a reloaded detail while an edit
// of that field is on its way.
std::optional<QString> shownValue(const TaskDetailDTO &detail, TaskInlineEditField field)
{
    switch (field) {
    case TaskInlineEditField::title:
        return detail.title;
    case TaskInlineEditField::description:
        return detail.description;
    case TaskInlineEditField::goalId:
        // A task without a goal gives no value, so a goal the user has just removed stays removed
        // when this is carried into a reloaded detail.
        return detail.goal ? std::optional<QString>(detail.goal->id) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::chrono::seconds TaskPollingBackoff::delay(int failureCount)
{
    // Clamping keeps the shift below defined: a count of 0 or less is treated as 1, and one above
    // the maximum adds no further doubling.
    const int exponent = std::clamp(failureCount, 1, maximumFailureCount) - 1;
    // Doubles from five seconds: one failure waits 5 s, two 10 s, three 20 s and four 40 s. A
    // fifth step would give 80 s and is cut to 60 s.
    return std::min(std::chrono::seconds(5 << exponent), std::chrono::seconds(60));
}

TasksViewModel::TasksViewModel(TaskService &service, TasksViewModelEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_environment(std::move(environment))
{
}

TasksViewModel::~TasksViewModel()
{
    // Sleeping loops and timers wake, find the model gone and end.
    for (const std::optional<CancellationToken> *handle :
         {&m_listPollingTask, &m_detailPollingTask, &m_selectionHydrationTask, &m_previewHydrationTask,
          &m_feedbackReconciliationTask, &m_noticeDismissTask}) {
        if (*handle)
            (*handle)->cancel();
    }
}

void TasksViewModel::startDetached(QCoro::Task<void> task, QString operation)
{
    // Qualified, because inside the class the plain name finds this member first and hides the
    // free function.
    corvane::startDetached(std::move(task), std::move(operation), tasksLogger());
}

QString TasksViewModel::makeIdentifier()
{
    // A random UUID of 36 characters, with its hyphens and without braces, in upper case.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// ---- setters

void TasksViewModel::setTasks(QList<TaskDTO> tasks, AttentionOfRows attention)
{
    // The index compares each task with the one shown, once; a poll's
    // unchanged rows share their texts with the rows shown, so that costs
    // little when nothing changed.
    const quint64 generationBefore = m_taskListIndex.generation();
    // True when the attention set was last brought in line with exactly the rows shown now. An
    // unset mark, left by a change of the set from elsewhere, never equals a generation.
    const bool agreedBefore = m_attentionSyncedGeneration == generationBefore;
    const bool rowsChanged = m_taskListIndex.update(tasks);
    const QList<TaskDTO> &rows = m_taskListIndex.tasks();
    const quint64 generation = m_taskListIndex.generation();
    // While the set agreed with every row shown, a row the update kept as
    // it was still agrees: only new and changed rows need looking up.
    const QList<quint64> &revisions = m_taskListIndex.revisions();
    // Picks all rows when the set was out of step, the new and changed ones when only the list
    // moved, and none when neither did. Example: the set agrees with generation 7 and the update
    // changes row 2 of 50, giving generation 8; only revisions[2] is 8, so one row is looked up.
    const RowFilter looked = [&](qsizetype row) {
        return !agreedBefore || (rowsChanged && revisions[row] == generation);
    };
    // A whole list replaces the set, so tasks that are no longer listed drop out of the count. A
    // partial list says nothing about tasks it lacks and may only add or remove its own rows.
    if (attention == AttentionOfRows::wholeList)
        replaceAttention(rows, looked);
    else
        noteAttention(rows, looked);
    // Has to follow the attention pass, since setAttentionTaskIDs clears this mark on its way.
    m_attentionSyncedGeneration = generation;
    // Unchanged rows still went through the attention pass above, as the set may have been changed
    // elsewhere. Only the new rows and their signals are skipped.
    if (!rowsChanged)
        return;
    m_tasks = std::move(tasks);
    Q_EMIT tasksChanged();
    Q_EMIT changed();
}

// ---- the attention count

bool TasksViewModel::needsAttention(const TaskDTO &task)
{
    return task.status == TaskStatus::needsYou || task.status == TaskStatus::readyForReview
        || task.status == TaskStatus::failed;
}

void TasksViewModel::setAttentionTaskIDs(QSet<QString> ids)
{
    // Whoever changes the set says again whether it agrees with the rows
    // shown (setTasks does, once it has noted them).
    m_attentionSyncedGeneration.reset();
    // The signal follows the size: exchanging {A, B} for {A, C} keeps the count at 2 and emits
    // nothing here.
    const qsizetype before = m_attentionTaskIDs.size();
    m_attentionTaskIDs = std::move(ids);
    if (m_attentionTaskIDs.size() != before)
        Q_EMIT changed();
}

void TasksViewModel::noteAttention(const QList<TaskDTO> &rows, const RowFilter &lookUp)
{
    // A poll mostly brings the rows it brought before: the set is copied
    // only when one of them changes it.
    QList<qsizetype> changing;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A row changes the set when its need and its membership differ, in either direction: it
        // needs attention and is missing, or no longer does and is still counted.
        if (lookUp(i) && needsAttention(rows[i]) != m_attentionTaskIDs.contains(rows[i].id))
            changing.append(i);
    }
    if (changing.isEmpty())
        return;
    QSet<QString> ids = m_attentionTaskIDs;
    for (const qsizetype i : std::as_const(changing)) {
        if (needsAttention(rows[i]))
            ids.insert(rows[i].id);
        else
            ids.remove(rows[i].id);
    }
    setAttentionTaskIDs(std::move(ids));
}

void TasksViewModel::replaceAttention(const QList<TaskDTO> &rows, const RowFilter &lookUp)
{
    // Stamped even when the set turns out the same, because refreshAttentionIfStale measures from
    // the last whole reading and not from the last change.
    m_attentionLoadedAt = now();
    // The same tasks needing attention as counted already: nothing to build.
    // Each one is in the set (a row not looked up agrees with it already)
    // and there are as many as the set holds.
    qsizetype counted = 0;
    bool differs = false;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!needsAttention(rows[i]))
            continue;
        if (lookUp(i) && !m_attentionTaskIDs.contains(rows[i].id)) {
            differs = true;
            break;
        }
        ++counted;
    }
    // Both tests are needed. Example: the set is {A, B, C} and the rows needing attention are A
    // and B; both are found, so nothing differs, but counted is 2 against 3 and the set is rebuilt
    // without C.
    if (!differs && counted == m_attentionTaskIDs.size())
        return;
    QSet<QString> ids;
    for (const TaskDTO &row : rows) {
        if (needsAttention(row))
            ids.insert(row.id);
    }
    setAttentionTaskIDs(std::move(ids));
}

// Takes a task out of the count without waiting for a list. The synced mark goes as well, even if
// the id was not counted, so the next setTasks looks up all its rows again.
void TasksViewModel::forgetAttention(const QString &taskId)
{
    QSet<QString> ids = m_attentionTaskIDs;
    ids.remove(taskId);
    setAttentionTaskIDs(std::move(ids));
}

void TasksViewModel::refreshAttentionIfStale()
{
    const bool showsWorkspace =
        !m_currentRepositoryId && !m_currentArchived && m_currentOwnershipFilter == TaskOwnershipFilter::all;
    // The workspace's whole active list, loaded or on its way, keeps the
    // count itself. Another list, or none at all (a switch made on
    // Settings), has it read.
    const bool listCounts = showsWorkspace && (m_loadState == CollectionLoadState::loaded || m_isListRequestInFlight);
    if (listCounts || m_isAttentionRequestInFlight)
        return;
    // Without an earlier reading there is no age to test, and the count is read at once.
    if (m_attentionLoadedAt && now() - *m_attentionLoadedAt < freshnessLimit)
        return;
    startDetached(refreshAttention(), QStringLiteral("refreshAttention"));
}

QCoro::Task<void> TasksViewModel::refreshAttention()
{
    if (m_isAttentionRequestInFlight)
        co_return;
    // Raised before the first suspension, so a second caller that arrives while the reply is
    // awaited turns back above.
    m_isAttentionRequestInFlight = true;
    const Fence guard = fence();
    // After a failure the count stays as it was; the next list tries again.
    const Settled<QList<TaskDTO>> rows =
        co_await settle(m_service.listTasks(std::nullopt, false, TaskOwnershipFilter::all));
    // The flag is left alone here: a reset has already lowered it and a newer request may have
    // raised it again, and if the model is gone there is no flag to touch.
    if (!guard.holds())
        co_return;
    m_isAttentionRequestInFlight = false;
    // Each row is looked up, since these rows are not the ones shown and the index holds no
    // revisions for them.
    if (rows.value())
        replaceAttention(*rows.value(), [](qsizetype) { return true; });
}

void TasksViewModel::setIsLoading(bool value)
{
    assign(this, m_isLoading, value, &TasksViewModel::changed);
}

void TasksViewModel::setLoadState(CollectionLoadState value)
{
    // The narrower signal goes out before the general one, and both only when assign reports a
    // change.
    if (assign(m_loadState, value)) {
        Q_EMIT loadStateChanged();
        Q_EMIT changed();
    }
}

void TasksViewModel::setErrorMessage(std::optional<QString> value)
{
    assign(this, m_errorMessage, std::move(value), &TasksViewModel::changed);
}

void TasksViewModel::setSelectedTaskID(std::optional<QString> value)
{
    if (assign(m_selectedTaskID, std::move(value))) {
        Q_EMIT selectedTaskIDChanged();
        Q_EMIT changed();
    }
    // The loading flag is about the selected task: it follows every change.
    publishDetailLoading();
}

void TasksViewModel::setSelectedTaskDetail(std::optional<TaskDetailDTO> value)
{
    assign(this, m_selectedTaskDetail, std::move(value), &TasksViewModel::changed);
}

void TasksViewModel::setDetailErrorMessage(std::optional<QString> value)
{
    assign(this, m_detailErrorMessage, std::move(value), &TasksViewModel::changed);
}

void TasksViewModel::setIsMutating(bool value)
{
    assign(this, m_isMutating, value, &TasksViewModel::changed);
}

void TasksViewModel::setIsStatusMutating(bool value)
{
    assign(this, m_isStatusMutating, value, &TasksViewModel::changed);
}

void TasksViewModel::setMutationError(std::optional<TaskActionError> value)
{
    assign(this, m_mutationError, std::move(value), &TasksViewModel::changed);
}

void TasksViewModel::setFeedbackConfirmationMessage(std::optional<QString> value)
{
    if (assign(m_feedbackConfirmationMessage, std::move(value))) {
        Q_EMIT feedbackConfirmationMessageChanged();
        Q_EMIT changed();
    }
}

void TasksViewModel::setTransientNoticeMessage(std::optional<QString> value)
{
    assign(this, m_transientNoticeMessage, std::move(value), &TasksViewModel::changed);
}

void TasksViewModel::publishDetailLoading()
{
    // Loading means that a request of the selected task is running or that one has been announced
    // and has not come yet. Requests for a task left behind do not count. The value is computed
    // only here, so code that changes the selection, the running requests or the expected task has
    // to call this afterwards.
    const bool loading = m_selectedTaskID
        && (m_detailRequestsInFlight.contains(*m_selectedTaskID) || m_expectedDetailLoadTaskID == m_selectedTaskID);
    assign(this, m_isDetailLoading, loading, &TasksViewModel::changed);
}

// ---- cache helpers

std::optional<TaskDetailDTO> TasksViewModel::cachedDetail(const QString &taskId) const
{
    const auto found = m_detailCache.constFind(taskId);
    if (found == m_detailCache.cend())
        return std::nullopt;
    return *found;
}

// Runs the change on the rows with this id and passes the list to setTasks only if one came out
// different, so a change without effect emits nothing. The result says whether the task is listed,
// not whether it changed.
bool TasksViewModel::changeRows(const QString &taskId, const std::function<TaskDTO(const TaskDTO &)> &change)
{
    bool found = false;
    bool changed = false;
    QList<TaskDTO> rows = m_tasks;
    for (TaskDTO &row : rows) {
        if (row.id != taskId)
            continue;
        found = true;
        TaskDTO updated = change(row);
        if (updated != row) {
            row = std::move(updated);
            changed = true;
        }
    }
    if (changed)
        setTasks(std::move(rows));
    return found;
}

// Changes the shown detail and the cached one each from its own value, since the two may differ. A
// shown detail that is not cached yet enters the cache; a task that is neither shown nor cached is
// left alone.
void TasksViewModel::changeDetail(const QString &taskId,
                                  const std::function<TaskDetailDTO(const TaskDetailDTO &)> &change,
                                  bool stampLoadedAt)
{
    // The selected id alone is not enough: the detail may still be empty while its first load
    // runs.
    const bool shown = m_selectedTaskID == taskId && m_selectedTaskDetail && m_selectedTaskDetail->id == taskId;
    std::optional<TaskDetailDTO> shownChanged;
    if (shown)
        shownChanged = change(*m_selectedTaskDetail);

    const auto cached = m_detailCache.find(taskId);
    // For a task both shown and cached this is the second run of the change, so its result should
    // depend on its argument alone.
    if (cached != m_detailCache.end())
        *cached = change(*cached);
    else if (shownChanged)
        m_detailCache.insert(taskId, *shownChanged);
    else
        return;

    // Without the stamp the entry keeps its old load time, so a local change does not put off the
    // next reload.
    if (stampLoadedAt)
        m_detailLoadedAt.insert(taskId, now());
    // Published last, so a listener that reacts to the signal finds the cache already up to date.
    if (shownChanged)
        setSelectedTaskDetail(std::move(shownChanged));
}

void TasksViewModel::storeDetail(const TaskDetailDTO &detail, bool stampLoadedAt)
{
    m_detailCache.insert(detail.id, detail);
    if (stampLoadedAt)
        m_detailLoadedAt.insert(detail.id, now());
    // A detail of any other task goes into the cache alone and leaves the screen as it is.
    if (m_selectedTaskID == detail.id)
        setSelectedTaskDetail(detail);
}

// Shows the detail as loading before its request exists. loadDetail withdraws the expectation as
// soon as it is called for this task while it is selected, even if it then sends nothing;
// selecting another task drops it too.
void TasksViewModel::expectDetailLoad(const QString &taskId)
{
    m_expectedDetailLoadTaskID = taskId;
    publishDetailLoading();
}

// Lets the selection outlive a list that does not contain the task. The mark ends once a list does
// contain it, when another task is selected, or with a reset.
void TasksViewModel::keepSelection(const QString &taskId)
{
    m_keptSelectionTaskID = taskId;
}

// ---- list

bool TasksViewModel::isCurrentContext(const std::optional<QString> &repositoryId, bool archived,
                                      TaskOwnershipFilter ownership) const
{
    return repositoryId == m_currentRepositoryId && archived == m_currentArchived
        && ownership == m_currentOwnershipFilter;
}

// Forgets what belonged to the old filter: rows, details, load times and the back-off. The
// selected id stays, and the list of the new context decides whether it may be kept.
void TasksViewModel::clearListContext()
{
    m_inlineMutationIDs.clear();
    // A detail request still on its way holds an older token, so its reply is dropped and cannot
    // refill the cache emptied below.
    m_inlineEdits.advance();
    if (m_previewHydrationTask)
        m_previewHydrationTask->cancel();
    m_previewHydrationTask.reset();
    setTasks({});
    // A task just acted on stays shown while the list of its new context
    // loads (a restore takes it from the archive to the active list).
    std::optional<TaskDetailDTO> actedOn;
    if (m_actedOnTaskID && m_actedOnTaskID == m_selectedTaskID && m_selectedTaskDetail
        && m_selectedTaskDetail->id == *m_actedOnTaskID)
        actedOn = m_selectedTaskDetail;
    m_detailCache.clear();
    m_detailLoadedAt.clear();
    if (actedOn) {
        // Stored without a load time, so the entry does not count as fresh: the next unforced
        // loadDetail asks the service while this detail stays on screen.
        m_detailCache.insert(actedOn->id, *actedOn);
    } else {
        setSelectedTaskDetail(std::nullopt);
        m_selectedTaskLiveState.reset();
        m_unreconciledDetailTaskID.reset();
    }
    setLoadState(CollectionLoadState::idle);
    m_lastLoadedAt.reset();
    // The back-off belongs to the old context; left in place, it would turn away the first request
    // of the new one.
    m_listFailureCount = 0;
    m_listRetryAt.reset();
}

// Switches to the given context and reads its list. Gives true only when the rows of this very
// reply were applied; a call turned away by a running request or the back-off, a dropped reply and
// a failure all give false.
QCoro::Task<bool> TasksViewModel::refreshList(std::optional<QString> repositoryId, bool archived,
                                              TaskOwnershipFilter ownership, std::optional<QString> pollTickId)
{
    // A failed action's sentence stays through refreshes and polls, until
    // the user dismisses it, acts again or moves on.
    const bool contextChanged = !isCurrentContext(repositoryId, archived, ownership);
    if (contextChanged)
        clearListContext();
    // Stored even when no request can start now: the running one compares its own context with
    // these values on return and so learns that it has been overtaken.
    m_currentRepositoryId = repositoryId;
    m_currentArchived = archived;
    m_currentOwnershipFilter = ownership;

    if (m_isListRequestInFlight) {
        // Only another context queues a further run. A second call for the same one is served by
        // the request already on its way.
        if (contextChanged)
            m_hasQueuedListRefresh = true;
        co_return false;
    }
    // Example: a third failure in a row waits 20 s, so after one at 10:00:00 a poll at 10:00:05
    // ends here and one at 10:00:20 goes through.
    if (m_listRetryAt && now() < *m_listRetryAt)
        co_return false;

    m_isListRequestInFlight = true;
    setIsLoading(true);
    setLoadState(CollectionLoadState::loading);
    setErrorMessage(std::nullopt);

    // A label for the performance log alone, such as "rc_1:archived" or "all:active"; contexts are
    // compared by their three values.
    const QString context = (repositoryId ? *repositoryId : QStringLiteral("all")) + u':'
        + (archived ? QStringLiteral("archived") : QStringLiteral("active"));
        const TasksPerformanceLog performance = m_environment.performanceLog;
    const NativePerformanceLog::Instant startedAt = performance.refreshStart(listFeature, context);
    // Rows read before an inline edit would put the old value back on screen, so the reply counts
    // only while this token is current.
    const Generation::Token edits = m_inlineEdits.current();
    // The fence tells whether the reply still counts; the pointer tells a reset from a destroyed
    // model, since only after a reset is there still a finish to log.
    const QPointer<TasksViewModel> self(this);
    const Fence guard = fence();

    Settled<QList<TaskDTO>> reply =
        co_await settle(m_service.listTasks(repositoryId, archived, ownership, std::move(pollTickId)));

    if (!guard.holds()) {
        // A reset came in between: the reply belongs to what was forgotten.
        if (self)
            performance.refreshFinish(listFeature, context, startedAt, outcome::superseded);
        // finishListRequest is left out on purpose: the reset has lowered the flag already, and a
        // newer request may own it by now.
        co_return false;
    }

    // Asked after the wait, because another call may have switched the context in the meantime.
    const bool sameContext = isCurrentContext(repositoryId, archived, ownership);
    bool rerun = false;
    bool applied = false;
    QString result;
    if (reply.ok()) {
        if (!sameContext) {
            result = outcome::superseded;
            rerun = true;
        } else if (!m_inlineEdits.isCurrent(edits)) {
            result = outcome::supersededByInlineEdit;
        } else {
            QList<TaskDTO> rows = reply.take();
            // Has to be found before the rows are moved into setTasks.
            const bool listsSelection = m_selectedTaskID
                && std::any_of(rows.cbegin(), rows.cend(),
                               [&](const TaskDTO &row) { return row.id == *m_selectedTaskID; });
            // The workspace's whole active list sets the attention count;
            // any other keeps it current row by row.
            const bool countsAttention = !repositoryId && !archived && ownership == TaskOwnershipFilter::all;
            setTasks(std::move(rows), countsAttention ? AttentionOfRows::wholeList : AttentionOfRows::someRows);
            setLoadState(CollectionLoadState::loaded);
            m_lastLoadedAt = now();
            m_listFailureCount = 0;
            m_listRetryAt.reset();
            if (m_selectedTaskID) {
                if (listsSelection) {
                    // Listed now: from here on it follows the list like any selection.
                    if (m_keptSelectionTaskID == m_selectedTaskID)
                        m_keptSelectionTaskID.reset();
                } else if (m_keptSelectionTaskID != m_selectedTaskID && m_actedOnTaskID != m_selectedTaskID) {
                    // The list no longer has the selected task, and it was neither kept on purpose
                    // nor just acted on, so the selection is dropped with it.
                    selectTask(std::nullopt);
                }
            }
            result = outcome::loaded;
            applied = true;
        }
    } else if (!sameContext) {
        // A failure of a context already left shows no message and does not lengthen the back-off;
        // the present context is read instead.
        result = outcome::supersededError;
        rerun = true;
    } else {
        setLoadState(CollectionLoadState::failed);
        setErrorMessage(NativeActionMessageMapper::message(reply.failure(), listLoadFailed));
        m_listFailureCount = TaskPollingBackoff::nextFailureCount(m_listFailureCount);
        // Uses the count raised on the line before, so the first failure already waits.
        m_listRetryAt = now() + TaskPollingBackoff::delay(m_listFailureCount);
        result = outcome::failed;
    }

    performance.refreshFinish(listFeature, context, startedAt, result);
    finishListRequest(rerun);
    co_return applied;
}

void TasksViewModel::finishListRequest(bool rerunRequested)
{
    // Lowered before a further run is arranged, since refreshList turns back while the flag is up.
    m_isListRequestInFlight = false;
    setIsLoading(false);
    // An overtaken reply and a queued refresh ask for the same thing, so both together cause one
    // run. Two switches of context during one request also end in a single run, for the later one.
    if (!rerunRequested && !m_hasQueuedListRefresh)
        return;
    m_hasQueuedListRefresh = false;
    // Runs after the finished refresh has returned, for the context of now;
    // never when the model is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, repositoryId = m_currentRepositoryId, archived = m_currentArchived,
         ownership = m_currentOwnershipFilter] {
            startDetached(rerunListRefresh(repositoryId, archived, ownership), QStringLiteral("rerunListRefresh"));
        },
        Qt::QueuedConnection);
}

// Turns the bool result into the void task that startDetached takes. The arguments come by value,
// because the coroutine outlives the queued call that starts it.
QCoro::Task<void> TasksViewModel::rerunListRefresh(std::optional<QString> repositoryId, bool archived,
                                                   TaskOwnershipFilter ownership)
{
    co_await refreshList(std::move(repositoryId), archived, ownership);
}

QCoro::Task<void> TasksViewModel::loadListIfNeeded(std::optional<QString> repositoryId, bool archived,
                                                   TaskOwnershipFilter ownership)
{
    // A failed refresh leaves the load time untouched, so rows of the same context still count as
    // fresh until their own age runs out.
    if (isCurrentContext(repositoryId, archived, ownership) && m_lastLoadedAt
        && now() - *m_lastLoadedAt < freshnessLimit)
        co_return;
    co_await refreshList(std::move(repositoryId), archived, ownership);
}

QCoro::Task<void> TasksViewModel::loadIfNeeded(std::optional<QString> repositoryId, bool archived,
                                               TaskOwnershipFilter ownership)
{
    const QPointer<TasksViewModel> self(this);
    co_await loadListIfNeeded(std::move(repositoryId), archived, ownership);
    // Both are read again after the wait: the model may be gone, and refreshList may itself have
    // dropped a selection its rows no longer contain.
    if (!self || !m_selectedTaskID)
        co_return;
    co_await loadDetail(*m_selectedTaskID, false);
}

QCoro::Task<void> TasksViewModel::refreshAll(std::optional<QString> repositoryId, bool archived,
                                             TaskOwnershipFilter ownership)
{
    // The user asked: the back-off of the failures before holds the polling
    // back, never them.
    m_listRetryAt.reset();
    // Only the selected task gets through at once; the details of other tasks keep their own retry
    // times.
    if (m_selectedTaskID)
        m_detailRetryAt.remove(*m_selectedTaskID);
    const QPointer<TasksViewModel> self(this);
    co_await refreshList(std::move(repositoryId), archived, ownership);
    if (!self || !m_selectedTaskID)
        co_return;
    // Forced, so a detail read a moment ago is fetched again. A request for it already on its way
    // still turns this one back.
    co_await loadDetail(*m_selectedTaskID, true);
}

// Puts the model back to the empty, unfiltered workspace with nothing selected, and gives up all
// work under way.
void TasksViewModel::reset()
{
    // Comes first, so that replies still on their way fail their fence. Only then may the
    // in-flight flags be lowered below: an old request must not finish in the place of a new one.
    m_generation.advance();

    stopListPolling();
    stopDetailPolling();
    for (std::optional<CancellationToken> *handle : {&m_selectionHydrationTask, &m_previewHydrationTask,
                                                      &m_feedbackReconciliationTask, &m_noticeDismissTask}) {
        if (*handle)
            (*handle)->cancel();
        handle->reset();
    }

    m_currentRepositoryId.reset();
    m_currentArchived = false;
    m_currentOwnershipFilter = TaskOwnershipFilter::all;
    m_isListRequestInFlight = false;
    m_hasQueuedListRefresh = false;
    m_lastLoadedAt.reset();
    m_listFailureCount = 0;
    m_listRetryAt.reset();

    m_detailRequestsInFlight.clear();
    m_detailCache.clear();
    m_detailLoadedAt.clear();
    m_selectedTaskLiveState.reset();
    m_detailFailureCounts.clear();
    m_detailRetryAt.clear();
    m_lastLivePollChanged = false;
    m_isLiveRequestInFlight = false;
    m_expectedDetailLoadTaskID.reset();
    m_unreconciledDetailTaskID.reset();
    m_keptSelectionTaskID.reset();
    m_actedOnTaskID.reset();
    m_attentionLoadedAt.reset();
    m_isAttentionRequestInFlight = false;
    setAttentionTaskIDs({});

    m_inlineMutationIDs.clear();
    m_inlineEdits.advance();

    // The published values follow the bookkeeping, so a listener that starts a load on their
    // signals finds the caches, back-off and request flags already cleared.
    setTasks({});
    setIsLoading(false);
    setLoadState(CollectionLoadState::idle);
    setErrorMessage(std::nullopt);
    setSelectedTaskID(std::nullopt);
    setSelectedTaskDetail(std::nullopt);
    publishDetailLoading();
    setDetailErrorMessage(std::nullopt);
    setIsMutating(false);
    setIsStatusMutating(false);
    setMutationError(std::nullopt);
    setFeedbackConfirmationMessage(std::nullopt);
    setTransientNoticeMessage(std::nullopt);
}

// ---- selection, detail and live state

void TasksViewModel::selectTask(std::optional<QString> taskId, TaskSelectionSource source)
{
    // Choosing the selected task again is allowed: it hydrates once more, but its detail loop,
    // live state and notices are kept.
    const bool changed = taskId != m_selectedTaskID;
    if (changed) {
        // The old hydration's handle stays until the new one replaces it.
        if (m_selectionHydrationTask)
            m_selectionHydrationTask->cancel();
        if (m_previewHydrationTask)
            m_previewHydrationTask->cancel();
        m_previewHydrationTask.reset();
        if (m_feedbackReconciliationTask)
            m_feedbackReconciliationTask->cancel();
        // The loop belongs to the task left behind. One for the new task starts from loadDetail,
        // once its detail shows that it is working.
        stopDetailPolling();
        setMutationError(std::nullopt);
        setFeedbackConfirmationMessage(std::nullopt);
        setTransientNoticeMessage(std::nullopt);
    }

    setSelectedTaskID(taskId);

    if (changed) {
        m_selectedTaskLiveState.reset();
        m_expectedDetailLoadTaskID.reset();
        // Both marks protect one particular selection, and would otherwise shield the old task if
        // it were selected again later.
        m_keptSelectionTaskID.reset();
        m_actedOnTaskID.reset();
    }
    // Set after the marks above are cleared, or the new one would be lost with them.
    if (taskId && source == TaskSelectionSource::opened)
        m_keptSelectionTaskID = taskId;

    std::optional<TaskDetailDTO> cached = taskId ? cachedDetail(*taskId) : std::nullopt;
    // A cached detail may be behind the service, so it is marked until a reload or the first live
    // state has confirmed it.
    m_unreconciledDetailTaskID = cached ? taskId : std::nullopt;
    setSelectedTaskDetail(std::move(cached));
    setDetailErrorMessage(std::nullopt);
    // Needed again although setSelectedTaskID has published the flag, because the expected load
    // was cleared after that.
    publishDetailLoading();

    if (!taskId)
        return;
    const CancellationToken hydration = CancellationToken::create();
    m_selectionHydrationTask = hydration;
    startDetached(hydrateSelection(*taskId, hydration), QStringLiteral("hydrateSelection"));
}

QCoro::Task<void> TasksViewModel::hydrateSelection(QString taskId, CancellationToken cancellation)
{
    const QPointer<TasksViewModel> self(this);
    // A cached detail shows at once; it is reloaded here only when stale.
    co_await loadDetail(taskId, false);
    // Cancelling does not stop the detail request itself; it keeps a hydration that was replaced
    // from polling the live state for the wrong selection.
    if (!self || cancellation.isCancelled())
        co_return;
    if (m_selectedTaskID == taskId && isSelectedTaskWorking())
        co_await pollLiveState();
}

// Gives true when the shown detail is fresh, whether from the cache or the service. False covers
// another selection, the back-off, a request already running, a reply overtaken by an edit and a
// failure. `force` passes over the cache and nothing else.
QCoro::Task<bool> TasksViewModel::loadDetail(QString taskId, bool force, std::optional<QString> pollTickId)
{
    if (m_selectedTaskID != taskId)
        co_return false;
    // Whatever happens next, the load that was expected has come.
    if (m_expectedDetailLoadTaskID == taskId) {
        m_expectedDetailLoadTaskID.reset();
        publishDetailLoading();
    }

    if (!force) {
        const auto cached = m_detailCache.constFind(taskId);
        const auto loadedAt = m_detailLoadedAt.constFind(taskId);
        if (cached != m_detailCache.cend() && loadedAt != m_detailLoadedAt.cend()
            && now() - *loadedAt < freshnessLimit) {
            setSelectedTaskDetail(*cached);
            // The loop ended when the task was last left, so a working task shown from the cache
            // needs it started again.
            if (!m_detailPollingTask && isSelectedTaskWorking())
                reconcilePolling();
            co_return true;
        }
    }
    const auto retryAt = m_detailRetryAt.constFind(taskId);
    // Holds for forced loads too; refreshAll gets through because it removes this entry
    // beforehand.
    if (retryAt != m_detailRetryAt.cend() && now() < *retryAt)
        co_return false;
    // Different tasks may have requests running at once, but one task has no more than one.
    if (m_detailRequestsInFlight.contains(taskId))
        co_return false;

    m_detailRequestsInFlight.insert(taskId);
    publishDetailLoading();
    setDetailErrorMessage(std::nullopt);
    const TasksPerformanceLog performance = m_environment.performanceLog;
    const NativePerformanceLog::Instant startedAt = performance.refreshStart(detailFeature, taskId);
    const Generation::Token edits = m_inlineEdits.current();
    const Fence guard = fence();

    Settled<TaskDetailDTO> reply = co_await settle(m_service.loadTask(taskId, std::move(pollTickId)));
    // finishDetailRequest is skipped: the reset emptied the set, and an entry for this id would
    // now belong to a newer request.
    if (!guard.holds())
        co_return false;

    if (reply.ok()) {
        // A reply for a task left behind, or read before an inline edit, is dropped whole, but its
        // request must still be finished or the task could not be loaded again.
        if (m_selectedTaskID != taskId || !m_inlineEdits.isCurrent(edits)) {
            finishDetailRequest(taskId);
            co_return false;
        }
        TaskDetailDTO detail = reply.take();
        // Edits still on their way keep what the user typed.
        if (m_selectedTaskDetail && m_selectedTaskDetail->id == taskId) {
            // The reply may not know these edits yet. Example: the user typed title "B", still on
            // its way, and the reply says "A"; the shown "B" is carried over and the other fields
            // come from the reply.
            for (auto pending = m_inlineMutationIDs.cbegin(); pending != m_inlineMutationIDs.cend(); ++pending) {
                const TaskInlineEditField field = pending.key();
                detail = detail.applyingInlineEditValue(
                    field, shownValue(*m_selectedTaskDetail, field),
                    field == TaskInlineEditField::goalId ? m_selectedTaskDetail->goal : std::nullopt);
            }
        }
        storeDetail(detail, true);
        // The live state belonged to the earlier detail. Without it isSelectedTaskWorking goes by
        // the new detail, and the next poll sets a new baseline.
        m_selectedTaskLiveState.reset();
        if (m_unreconciledDetailTaskID == taskId)
            m_unreconciledDetailTaskID.reset();
        m_detailFailureCounts.remove(taskId);
        m_detailRetryAt.remove(taskId);
        // Brings a listed task's row in line with its detail without waiting for the next list.
        changeRows(taskId, [&detail](const TaskDTO &row) { return row.merging(detail); });
        performance.refreshFinish(detailFeature, taskId, startedAt, outcome::loaded);
        finishDetailRequest(taskId);
        // The loops were settled as the selection changed (or the task was
        // created), when only the task left behind was known: a working
        // task starts its detail loop once its own detail is in.
        if (!m_detailPollingTask && isSelectedTaskWorking())
            reconcilePolling();
        co_return true;
    }

    // The failure of a task no longer selected shows no message and leaves that task's back-off
    // alone.
    if (m_selectedTaskID != taskId) {
        finishDetailRequest(taskId);
        co_return false;
    }
    setDetailErrorMessage(NativeActionMessageMapper::message(reply.failure(), detailLoadFailed));
    // Failures are counted for each task on its own, starting from 0 when there is no entry.
    const int failures = TaskPollingBackoff::nextFailureCount(m_detailFailureCounts.value(taskId, 0));
    m_detailFailureCounts.insert(taskId, failures);
    m_detailRetryAt.insert(taskId, now() + TaskPollingBackoff::delay(failures));
    performance.refreshFinish(detailFeature, taskId, startedAt, outcome::failed);
    finishDetailRequest(taskId);
    co_return false;
}

void TasksViewModel::finishDetailRequest(const QString &taskId)
{
    m_detailRequestsInFlight.remove(taskId);
    publishDetailLoading();
}

QCoro::Task<void> TasksViewModel::reloadSelectedTask()
{
    if (!m_selectedTaskID)
        co_return;
    co_await loadDetail(*m_selectedTaskID, true);
}

QCoro::Task<bool> TasksViewModel::refreshSelectedTask(std::optional<QString> pollTickId)
{
    if (!m_selectedTaskID)
        co_return false;
    co_return co_await loadDetail(*m_selectedTaskID, true, std::move(pollTickId));
}

// Decides whether the first live state of a selection calls for a reload, when there is no earlier
// live state to compare it with.
bool TasksViewModel::liveStateContradictsShownDetail(const TaskLiveStateDTO &live) const
{
    if (!m_selectedTaskID || !m_selectedTaskDetail || m_selectedTaskDetail->id != *m_selectedTaskID)
        return false;
    // A working task that ended before the first poll (a quick run on this
    // computer) would otherwise stay shown as working, since the loop polls
    // only while the live state says working.
    if (m_selectedTaskDetail->status == TaskStatus::working && live.status != TaskStatus::working)
        return true;
    // The task moved on after the shown detail was read (a run on this
    // computer reports its progress within seconds): taken as the baseline,
    // that detail would stay on screen until the next change.
    if (isLaterInstant(live.updatedAt, m_selectedTaskDetail->updatedAt))
        return true;
    // A detail taken from the cache must match the update time in either direction. Example: it
    // says 10:00:05 and the live state 10:00:00; a cached detail is reloaded, while one just read
    // from the service is kept.
    return m_unreconciledDetailTaskID == m_selectedTaskID && !sameInstant(m_selectedTaskDetail->updatedAt, live.updatedAt);
}

// Gives true for a poll that succeeded, whether or not the task had changed; m_lastLivePollChanged
// tells the two apart.
QCoro::Task<bool> TasksViewModel::pollLiveState(std::optional<QString> pollTickId)
{
    // Cleared before the early returns, so a poll that is turned away does not repeat the answer
    // of the one before.
    m_lastLivePollChanged = false;
    if (!m_selectedTaskID || m_isLiveRequestInFlight)
        co_return false;

    const QString taskId = *m_selectedTaskID;
    // Stays up through the reload of the detail as well, so no second poll compares against a
    // baseline about to be replaced.
    m_isLiveRequestInFlight = true;
    const TasksPerformanceLog performance = m_environment.performanceLog;
    const NativePerformanceLog::Instant startedAt = performance.refreshStart(liveFeature, taskId);
    const QPointer<TasksViewModel> self(this);
    const Fence guard = fence();
    // Closes the log entry and lowers the flag together. It touches the model, so it may be called
    // only after the fence has been found to hold.
    const auto finish = [&](const QString &result, bool value) {
        performance.refreshFinish(liveFeature, taskId, startedAt, result);
        m_isLiveRequestInFlight = false;
        return value;
    };

    // A failure counts as a poll that brought nothing.
    const Settled<TaskLiveStateDTO> reply = co_await settle(m_service.loadLiveState(taskId, pollTickId));
    const std::optional<TaskLiveStateDTO> &live = reply.value();

    if (!guard.holds()) {
        if (self)
            performance.refreshFinish(liveFeature, taskId, startedAt, outcome::superseded);
        co_return false;
    }
    if (!live)
        co_return finish(outcome::failed, false);
    if (m_selectedTaskID != taskId)
        co_return finish(outcome::superseded, false);

    // A cached detail shown on selection is behind when the first live
    // state of the task disagrees with it.
    const bool changed = m_selectedTaskLiveState
        ? (m_selectedTaskLiveState->version != live->version || m_selectedTaskLiveState->updatedAt != live->updatedAt)
        : liveStateContradictsShownDetail(*live);
    if (!changed) {
        // Becomes the baseline for the next poll. The shown detail agrees with it, so it no longer
        // counts as unconfirmed.
        m_selectedTaskLiveState = std::move(live);
        if (m_unreconciledDetailTaskID == taskId)
            m_unreconciledDetailTaskID.reset();
        co_return finish(outcome::unchanged, true);
    }

    // Runs before the new live state is stored, because a successful load clears the stored one.
    // After a failed load the old baseline remains, so the next poll finds the same difference and
    // tries again.
    const bool reloaded = co_await loadDetail(taskId, true, pollTickId);
    // The load was a second wait, in which a reset may have come or the model gone, so the fence
    // is asked again.
    if (!guard.holds()) {
        if (self)
            performance.refreshFinish(liveFeature, taskId, startedAt, outcome::superseded);
        co_return false;
    }
    if (!reloaded)
        co_return finish(outcome::detailRefreshFailed, false);
    m_selectedTaskLiveState = std::move(live);
    m_lastLivePollChanged = true;
    co_return finish(outcome::changedReloaded, true);
}

// The first source at hand decides: the live state, then the detail, then the list row. Example:
// the live state says the task failed while its row still says working; the answer is false.
bool TasksViewModel::isSelectedTaskWorking() const
{
    if (!m_selectedTaskID)
        return false;
    if (m_selectedTaskLiveState)
        return m_selectedTaskLiveState->status == TaskStatus::working;
    if (m_selectedTaskDetail)
        return m_selectedTaskDetail->status == TaskStatus::working;
    const auto row = std::find_if(m_tasks.cbegin(), m_tasks.cend(),
                                  [&](const TaskDTO &task) { return task.id == *m_selectedTaskID; });
    return row != m_tasks.cend() && row->status == TaskStatus::working;
}

} // namespace corvane
