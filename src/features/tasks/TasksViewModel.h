#pragma once

#include "core/NativePerformanceLog.h"
#include "features/tasks/TaskActionResponse.h"
#include "features/tasks/TaskCreateRequest.h"
#include "features/tasks/TaskListIndex.h"
#include "features/tasks/TaskServiceEnumerations.h"
#include "features/tasks/TaskVerificationRecords.h"
#include "platform/Cancellation.h"
#include "platform/Clock.h"
#include "platform/Fence.h"
#include "platform/Generation.h"
#include "platform/MonotonicClock.h"
#include "platform/Sleep.h"
#include "records/CollectionLoadState.h"
#include "records/TaskDTO.h"
#include "records/TaskDetailDTO.h"
#include "records/TaskEnumerations.h"
#include "records/TaskLiveStateDTO.h"
#include "records/TaskPreviewDTO.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace corvane {

class TaskService;

// The error of the last failed task action: which task it was aimed at and
// the one sentence to show. The screen shows it only while that task is
// selected.
struct TaskActionError {
    QString taskID;
    QString message;

    friend bool operator==(const TaskActionError &, const TaskActionError &) = default;
};

// The short notices shown after a successful lifecycle action.
enum class TaskNotice { merged, workStopped, resumed, restored, markedDone, revertCreated };

// The notice's sentence, as shown ("Task merged").
QString taskNoticeText(TaskNotice notice);

// Where a selection came from. A task opened from elsewhere (a notification,
// a link, a task just created or made by a revert) stays selected when the
// next list does not hold it; a selection made in the list follows the list.
enum class TaskSelectionSource { list, opened };

// The polling intervals. Loops start at the base interval and stretch it,
// doubling, while nothing new arrives.
namespace TaskPollingCadence {
inline constexpr std::chrono::seconds listInterval{45};
inline constexpr std::chrono::seconds listMaximum{120};
inline constexpr std::chrono::seconds detailInterval{10};
inline constexpr std::chrono::seconds detailMaximum{120};
inline constexpr std::chrono::seconds detailFailureMaximum{300};
} // namespace TaskPollingCadence

// The failure back-off of the list and of each task's detail: after the
// n-th consecutive failure (counted up to six) no request for
// min(5 s × 2^(n−1), 60 s).
namespace TaskPollingBackoff {
inline constexpr int maximumFailureCount = 6;
// The count after one more failure.
constexpr int nextFailureCount(int count)
{
    return count + 1 < maximumFailureCount ? count + 1 : maximumFailureCount;
}
// The wait after `failureCount` consecutive failures (at least one).
std::chrono::seconds delay(int failureCount);
} // namespace TaskPollingBackoff

// Where the view model's refresh and polling records go. The defaults write
// the performance log (NativePerformanceLog); tests may record them instead.
struct TasksPerformanceLog {
    std::function<NativePerformanceLog::Instant(const QString &feature, const QString &context)> refreshStart =
        NativePerformanceLog::refreshStart;
    std::function<void(const QString &feature, const QString &context, NativePerformanceLog::Instant startedAt,
                       const QString &outcome)>
        refreshFinish = NativePerformanceLog::refreshFinish;
    std::function<void(const QString &kind, const std::optional<QString> &task, const QString &loop)> pollLoopStart =
        NativePerformanceLog::pollLoopStart;
    std::function<void(const QString &kind, const std::optional<QString> &task, const QString &loop, bool cancelled)>
        pollLoopStop = NativePerformanceLog::pollLoopStop;
    std::function<void(const QString &kind, const std::optional<QString> &task, const QString &tick,
                       quint64 scheduledDelaySeconds)>
        pollTick = NativePerformanceLog::pollTick;
};

// What the view model takes besides its service; tests pass a clock they
// move by hand and a sleep they end themselves.
struct TasksViewModelEnvironment {
    // Ages of loaded data and back-off times.
    MonotonicClock monotonicClock = systemMonotonicClock();
    // When a creation was sent, to find the task of a lost reply.
    WallClock wallClock = systemWallClock();
    // The waits of the polling loops and of the notice's dismissal; each
    // must end with CancellationError as soon as its token is cancelled.
    Sleeper sleep = sleepFor;
    TasksPerformanceLog performanceLog;
};

// The state behind the task screens: the task list of one list context
// (repository filter, archived or active, ownership filter), the selected
// task with its cached detail and live state, the polling that keeps both
// current while a task is working, and every action on a task, each failure
// turned into one sentence for the user.
//
// Lives on the main thread; every operation runs there and resumes there
// after each request. Every reply is compared, after its wait, with what it
// was asked for (list context, selected task, edit revision, and the reset
// generation) and dropped when that has moved on. Work nobody awaits (the
// polling loops, the hydration after a selection, the notice's dismissal)
// holds the model through a QPointer and ends quietly once the model is gone.
//
// Guard failures (no task, another action running, an empty title) are
// thrown as APIError::configuration with the sentence to show, so mapping
// the error shows that sentence unchanged; service failures are thrown as
// they came, after the state was updated.
//
// Holds the service by reference: AppModel owns the service and this model,
// and destroys the model first.
//
// Its operations live in four files: TasksViewModel.cpp (list, selection,
// detail, live state), TasksViewModelPolling.cpp (registrations, loops),
// TasksViewModelPreviews.cpp (preview hydration) and
// TasksViewModelActions.cpp (every action, the notices).
class TasksViewModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TasksViewModel)

public:
    using MonotonicTime = std::chrono::steady_clock::time_point;

    // One screen's wish to have its tasks polled.
    struct PollingRegistration {
        std::optional<QString> repositoryId; // none: all repositories
        bool archived = false;
        TaskOwnershipFilter ownership = TaskOwnershipFilter::all;
        bool sceneIsActive = false;

        friend bool operator==(const PollingRegistration &, const PollingRegistration &) = default;
    };

    // ---- sentences shown to the user, as they stand
    static inline const QString listLoadFailed = QStringLiteral("Tasks could not be loaded. Try again.");
    static inline const QString detailLoadFailed = QStringLiteral("The task could not be loaded. Try again.");
    static inline const QString selectTaskFirst = QStringLiteral("Select a task before using this action.");
    static inline const QString selectTaskBeforeEditing = QStringLiteral("Select a Task before editing it.");
    static inline const QString anotherActionInProgress = QStringLiteral("Another task action is already in progress.");
    static inline const QString emptyTitle = QStringLiteral("Task title cannot be empty.");
    // A creation whose reply was lost, and no task like it in the list.
    static inline const QString creationMayHaveSucceeded =
        QStringLiteral("The connection was lost before the service answered, so the task may already have been "
                       "created. The task list has been refreshed: check it before creating the task again.");
    // One like it was there: it is selected instead of being created twice.
    static inline const QString lostCreationFound =
        QStringLiteral("The connection was lost before the service answered, but the task had been created. It is "
                       "selected.");
    static inline const QString actionFailed = QStringLiteral("The task action could not be completed. Try again.");
    static inline const QString feedbackFailed = QStringLiteral("Feedback could not be sent. Try again.");
    static inline const QString assignmentFailed =
        QStringLiteral("The Task assignment could not be updated. Try again.");
    static inline const QString statusFailed = QStringLiteral("The Task status could not be updated. Try again.");
    static inline const QString revertFailed = QStringLiteral("The task could not be reverted. Try again.");
    static inline const QString deleteFailed = QStringLiteral("The task could not be deleted. Try again.");
    static inline const QString feedbackConfirmation = QStringLiteral("Corvane is working on it.");
    static inline const QString selectTaskBeforeLinkingPullRequest =
        QStringLiteral("Select a task before linking a pull request.");
    static inline const QString selectTaskBeforeCreatingPullRequest =
        QStringLiteral("Select a task before creating a pull request.");
    static inline const QString selectTaskBeforeUnlinkingPullRequest =
        QStringLiteral("Select a task before unlinking a pull request.");

    // Data loaded this long ago or longer is stale.
    static constexpr std::chrono::seconds freshnessLimit{30};
    // How long a notice stays before the model clears it.
    static constexpr std::chrono::seconds noticeDuration{4};

    explicit TasksViewModel(TaskService &service, TasksViewModelEnvironment environment = {},
                            QObject *parent = nullptr);
    ~TasksViewModel() override;

    // ---- published state
    const QList<TaskDTO> &tasks() const { return m_tasks; }
    // The search texts, display order and counts of `tasks`, current by the
    // time tasksChanged is emitted.
    const TaskListIndex &taskListIndex() const { return m_taskListIndex; }
    bool isLoading() const { return m_isLoading; }
    CollectionLoadState loadState() const { return m_loadState; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &selectedTaskID() const { return m_selectedTaskID; }
    // How many of the workspace's active tasks wait on the user (needs
    // input, ready for review, failed), whatever list is loaded: read from
    // the workspace's whole active list, kept current by every list, row
    // change and removal in between.
    int attentionCount() const { return static_cast<int>(m_attentionTaskIDs.size()); }
    static bool needsAttention(const TaskDTO &task);
    // Reads the workspace's whole active list for the count when that list
    // is neither loaded nor loading (another list is, or none) and the count
    // is 30 seconds old or has never been read; returns at once.
    void refreshAttentionIfStale();
    // The selected task once an action on it has started, until the action
    // fails: it stays selected, with its notice, when the list it is in no
    // longer holds it (restored from the archive, retried out of "Failed"),
    // until another is selected.
    const std::optional<QString> &actedOnTaskID() const { return m_actedOnTaskID; }
    // A task opened from elsewhere (TaskSelectionSource::opened), kept
    // selected while the list lacks it, until the list holds it or another
    // is selected.
    const std::optional<QString> &keptSelectionTaskID() const { return m_keptSelectionTaskID; }
    const std::optional<TaskDetailDTO> &selectedTaskDetail() const { return m_selectedTaskDetail; }
    // True while a detail request for the selected task is on its way (or
    // one is about to start for a task just created).
    bool isDetailLoading() const { return m_isDetailLoading; }
    const std::optional<QString> &detailErrorMessage() const { return m_detailErrorMessage; }
    bool isMutating() const { return m_isMutating; }
    bool isStatusMutating() const { return m_isStatusMutating; }
    const std::optional<TaskActionError> &mutationError() const { return m_mutationError; }
    const std::optional<QString> &feedbackConfirmationMessage() const { return m_feedbackConfirmationMessage; }
    const std::optional<QString> &transientNoticeMessage() const { return m_transientNoticeMessage; }

    // ---- unpublished state, read by the screens and tests
    const std::optional<QString> &currentRepositoryId() const { return m_currentRepositoryId; }
    bool currentArchived() const { return m_currentArchived; }
    TaskOwnershipFilter currentOwnershipFilter() const { return m_currentOwnershipFilter; }
    const std::optional<TaskLiveStateDTO> &selectedTaskLiveState() const { return m_selectedTaskLiveState; }
    std::optional<TaskDetailDTO> cachedDetail(const QString &taskId) const;
    // Advanced by every edit, assignment and status change and by a change
    // of list context.
    const Generation &inlineEdits() const { return m_inlineEdits; }
    int listFailureCount() const { return m_listFailureCount; }
    int detailFailureCount(const QString &taskId) const { return m_detailFailureCounts.value(taskId, 0); }
    bool isListPolling() const { return m_listPollingTask.has_value(); }
    bool isDetailPolling() const { return m_detailPollingTask.has_value(); }
    const std::optional<QString> &listPollingContext() const { return m_listPollingContext; }
    const std::optional<QString> &detailPollingTaskID() const { return m_detailPollingTaskID; }

    // ---- list (TasksViewModel.cpp)
    // The guarded list refresh: true only when a list was applied. A call
    // during another request, or inside the failure back-off, returns false
    // at once; a context change during a request is re-run after it.
    QCoro::Task<bool> refreshList(std::optional<QString> repositoryId, bool archived, TaskOwnershipFilter ownership,
                                  std::optional<QString> pollTickId = std::nullopt);
    // The list when it is stale or the context changed, then the selected
    // detail when it is stale.
    QCoro::Task<void> loadIfNeeded(std::optional<QString> repositoryId, bool archived, TaskOwnershipFilter ownership);
    // The list, then a forced reload of the selected detail: the user's
    // Retry or Refresh, which the failure back-off never holds back.
    QCoro::Task<void> refreshAll(std::optional<QString> repositoryId, bool archived, TaskOwnershipFilter ownership);
    // Forgets everything the model holds (a workspace switch, a sign-out):
    // the list, the selection, the caches, the back-offs, the messages and
    // the polling loops; replies still on their way are dropped. Polling
    // registrations stay: the screens that made them still exist.
    void reset();

    // ---- selection, detail and live state (TasksViewModel.cpp)
    // Makes the task the selection, shows its cached detail at once and
    // loads what is missing or stale. None clears the selection.
    void selectTask(std::optional<QString> taskId, TaskSelectionSource source = TaskSelectionSource::list);
    // The cached or loaded detail of the selected task: true when it is
    // current now. False for a task that is not selected, inside its
    // back-off, or already being loaded.
    QCoro::Task<bool> loadDetail(QString taskId, bool force, std::optional<QString> pollTickId = std::nullopt);
    QCoro::Task<void> reloadSelectedTask();
    QCoro::Task<bool> refreshSelectedTask(std::optional<QString> pollTickId = std::nullopt);
    // One live poll of the selected task: true when a live state was
    // applied. A changed task has its detail reloaded.
    QCoro::Task<bool> pollLiveState(std::optional<QString> pollTickId = std::nullopt);
    bool isSelectedTaskWorking() const;

    // ---- polling (TasksViewModelPolling.cpp)
    // Registrations are kept in the order they were first made; the first
    // active one decides what the list loop polls.
    void setPollingRegistration(QUuid ownerId, std::optional<QString> repositoryId, bool archived,
                                TaskOwnershipFilter ownership, bool sceneIsActive);
    void removePollingRegistration(QUuid ownerId);
    // Starts, keeps or stops the two loops.
    void reconcilePolling();
    void stopListPolling();
    void stopDetailPolling();
    // "<repository id or all-repositories>:<archived|active>:<filter>".
    static QString listPollingContextKey(const PollingRegistration &registration);

    // ---- preview (TasksViewModelPreviews.cpp)
    // Fetches the preview record of the selected task when its detail lacks
    // one and its pull request has a review, and writes it into the cached
    // and shown detail. Never throws; a reply for a task no longer selected
    // is dropped.
    QCoro::Task<void> loadSelectedTaskPreview(QString taskId, CancellationToken cancellation = {});

    // ---- actions (TasksViewModelActions.cpp)
    // Each takes the id of the task it acts on (an empty id: no task) and
    // never reads the selection to decide which task that is.
    // A creation whose reply is lost (a transport failure) looks in the
    // list for a task of the same title and description created within a
    // minute of it; one found counts as the created task (and a notice says
    // so), else it fails with creationMayHaveSucceeded.
    QCoro::Task<TaskDTO> createTask(TaskCreateRequest request, QList<TaskAttachmentUpload> attachments = {});
    // Called with each task created here to run on this machine, as soon as
    // its creation reply arrives (AppModel starts its local run).
    void setLocalTaskCreationHandler(std::function<void(const TaskDTO &)> handler)
    {
        m_onLocalTaskCreated = std::move(handler);
    }
    QCoro::Task<void> sendFeedback(QString taskId, QString instructions);
    QCoro::Task<void> retryTask(QString taskId);
    QCoro::Task<TaskActionResponse> handoffTask(QString taskId, TaskHandoffAction action);
    QCoro::Task<void> updateTaskDetails(QString taskId, QString title, QString description);
    // For `goalId`, `project` is the chosen project's reference, shown at
    // once; without it the project shown stays until the reply names it.
    QCoro::Task<void> updateInlineField(QString taskId, TaskInlineEditField field, std::optional<QString> value,
                                        std::optional<ProjectRelationshipSummaryDTO> project = std::nullopt);
    QCoro::Task<void> assignTask(QString taskId, ExecutorType executorType, std::optional<QString> executorUserId);
    QCoro::Task<void> updateTaskStatus(QString taskId, TaskStatus status);
    QCoro::Task<void> mergeTask(QString taskId);
    QCoro::Task<void> stopTask(QString taskId);
    QCoro::Task<void> resumeTask(QString taskId);
    QCoro::Task<void> archiveTask(QString taskId);
    QCoro::Task<void> restoreTask(QString taskId);
    QCoro::Task<void> completeTask(QString taskId);
    // The list row of the task the revert created, when the refreshed list
    // holds it.
    QCoro::Task<std::optional<TaskDTO>> revertTask(QString taskId);
    QCoro::Task<void> deleteTask(QString taskId);
    QCoro::Task<QList<TaskPullRequestSummary>> loadPullRequests(QString taskId);
    QCoro::Task<void> createPullRequest(QString taskId);
    QCoro::Task<void> linkPullRequest(QString taskId, TaskPullRequestSummary pullRequest);
    QCoro::Task<void> unlinkPullRequest(QString taskId);

    // ---- messages (TasksViewModelActions.cpp)
    void clearMessages();
    void dismissTransientNotice();
    // The user closed a failed action's sentence.
    void dismissMutationError();
    void dismissFeedbackConfirmation();
    // A notice about no task in particular (a release that could not be
    // resolved here): shown whatever is selected, dismissed as the others.
    void showListNotice(const QString &text);

Q_SIGNALS:
    // Follows every change of the published state; views repaint on it.
    void changed();
    // The narrower ones, each emitted just before its changed(), for what
    // reacts to that one change: the rows (the selection they may no longer
    // hold, polling), the selection (the row to select), a list load that
    // landed (also one that changed no row), the feedback sentence (its
    // dismissal wait).
    void tasksChanged();
    void selectedTaskIDChanged();
    void loadStateChanged();
    void feedbackConfirmationMessageChanged();

private:
    // One service operation of the common action procedure, with its extra
    // arguments bound: [action](TaskService &s, QString id) { return s.handoffTask(id, action); }.
    using TaskActionOperation = std::function<QCoro::Task<TaskActionResponse>(TaskService &, QString taskId)>;

    // Taken before a wait; holds() afterwards says whether the model still
    // exists and no reset came in between, so a reply may be applied.
    Fence fence() const { return Fence(this, m_generation); }

    // Runs a task nobody awaits; whatever it lets through is logged.
    static void startDetached(QCoro::Task<void> task, QString operation);
    MonotonicTime now() const { return m_environment.monotonicClock(); }
    // A fresh random id in its text form (loop, tick and edit ids).
    static QString makeIdentifier();

    // ---- setters of the published state: compare, assign, notify
    // What the rows are to the attention count: the workspace's whole
    // active list, which sets it, or some of its tasks, which keep it
    // current row by row.
    enum class AttentionOfRows { someRows, wholeList };
    void setTasks(QList<TaskDTO> tasks, AttentionOfRows attention = AttentionOfRows::someRows);
    void setIsLoading(bool value);
    void setLoadState(CollectionLoadState value);
    void setErrorMessage(std::optional<QString> value);
    void setSelectedTaskID(std::optional<QString> value);
    void setSelectedTaskDetail(std::optional<TaskDetailDTO> value);
    void setDetailErrorMessage(std::optional<QString> value);
    void setIsMutating(bool value);
    void setIsStatusMutating(bool value);
    void setMutationError(std::optional<TaskActionError> value);
    void setFeedbackConfirmationMessage(std::optional<QString> value);
    void setTransientNoticeMessage(std::optional<QString> value);
    // isDetailLoading follows from the request in flight and the selection.
    void publishDetailLoading();

    // ---- cache helpers, shared with the actions
    // Replaces every row of the task by change(row); the list is published
    // once, and only when a row changed. False when no row has the id.
    bool changeRows(const QString &taskId, const std::function<TaskDTO(const TaskDTO &)> &change);
    // Applies change to the task's detail as it is now, in the cache and, when
    // it is the shown detail of the selected task, in selectedTaskDetail.
    // With stampLoadedAt the cache entry counts as loaded now.
    void changeDetail(const QString &taskId, const std::function<TaskDetailDTO(const TaskDetailDTO &)> &change,
                      bool stampLoadedAt);
    // Stores the detail in the cache (loaded now when stampLoadedAt) and shows
    // it when its task is selected.
    void storeDetail(const TaskDetailDTO &detail, bool stampLoadedAt);
    // The selected task's detail is about to be loaded by a task not yet
    // running (after creation): isDetailLoading shows it meanwhile, and the
    // next loadDetail of that task, or a selection change, ends it.
    void expectDetailLoad(const QString &taskId);
    // Keeps the task selected when a list without it is applied.
    void keepSelection(const QString &taskId);
    // The attention count: rows noted one by one, or the whole workspace's
    // active list taking the place of what was counted.
    // Which rows (by position) to look up in the set; the others are known
    // to agree with it.
    using RowFilter = std::function<bool(qsizetype row)>;
    void noteAttention(const QList<TaskDTO> &rows, const RowFilter &lookUp);
    void replaceAttention(const QList<TaskDTO> &rows, const RowFilter &lookUp);
    void forgetAttention(const QString &taskId);
    void setAttentionTaskIDs(QSet<QString> ids);
    QCoro::Task<void> refreshAttention();

    // ---- list internals (TasksViewModel.cpp)
    bool isCurrentContext(const std::optional<QString> &repositoryId, bool archived,
                          TaskOwnershipFilter ownership) const;
    // Clears what belongs to the old list context.
    void clearListContext();
    QCoro::Task<void> loadListIfNeeded(std::optional<QString> repositoryId, bool archived,
                                       TaskOwnershipFilter ownership);
    void finishListRequest(bool rerunRequested);
    QCoro::Task<void> rerunListRefresh(std::optional<QString> repositoryId, bool archived,
                                       TaskOwnershipFilter ownership);

    // ---- detail internals (TasksViewModel.cpp)
    QCoro::Task<void> hydrateSelection(QString taskId, CancellationToken cancellation);
    void finishDetailRequest(const QString &taskId);
    // Whether the first live state of a cached detail shown on selection
    // says the cache is behind.
    bool liveStateContradictsShownDetail(const TaskLiveStateDTO &live) const;

    // ---- polling internals (TasksViewModelPolling.cpp)
    std::optional<PollingRegistration> firstActiveRegistration() const;
    QCoro::Task<void> runListPolling(std::optional<QString> repositoryId, bool archived,
                                     TaskOwnershipFilter ownership, CancellationToken cancellation);
    QCoro::Task<void> runDetailPolling(QString taskId, Generation::Token generation, CancellationToken cancellation);
    void endDetailPolling(const QString &taskId, const QString &loopId, Generation::Token generation, bool cancelled);

    // ---- preview internals (TasksViewModelPreviews.cpp)
    QCoro::Task<std::optional<TaskPreviewDTO>> fetchPreview(QString taskId);

    // ---- action internals (TasksViewModelActions.cpp)
    QCoro::Task<TaskActionResponse> performTaskAction(QString taskId, TaskActionOperation operation);
    // The start of an action on one task: the guards, the busy flag, and
    // the last error and notices cleared. Throws the guards' sentences.
    void beginTaskAction(const QString &taskId);
    // Inside an action's catch: the failure's sentence (for the selected
    // task) and the busy flag lowered, unless a reset came in between.
    void failTaskAction(const Fence &guard, const QString &taskId, const QString &fallback,
                        const std::exception_ptr &failure);
    // A lifecycle action that ends, when its task is still the one in view,
    // with the action's notice.
    using TaskServiceAction = QCoro::Task<TaskActionResponse> (TaskService::*)(QString taskId);
    QCoro::Task<void> performActionWithNotice(QString taskId, TaskServiceAction action, TaskNotice notice);
    QCoro::Task<std::optional<TaskDTO>> findCreatedTask(QString repositoryId, QString title, QString description,
                                                        std::chrono::system_clock::time_point sentAt);
    void refreshVisibleListSoon();
    void applyCreatedTask(const TaskDTO &task, const QString &repositoryId);
    void showTransientNotice(const QString &text, const QString &taskId);
    void removeTaskLocally(const QString &taskId);
    QCoro::Task<void> dismissNoticeLater(QString taskId, CancellationToken cancellation);
    QCoro::Task<void> dismissListNoticeLater(CancellationToken cancellation);
    QCoro::Task<void> reconcileAfterFeedback(QString taskId, std::optional<QString> repositoryId, bool archived,
                                             CancellationToken cancellation);

    TaskService &m_service;
    TasksViewModelEnvironment m_environment;
    std::function<void(const TaskDTO &)> m_onLocalTaskCreated;
    // Advanced by reset(): every reply whose Fence was taken before is dropped.
    Generation m_generation;

    // Published.
    QList<TaskDTO> m_tasks;
    TaskListIndex m_taskListIndex; // of m_tasks
    bool m_isLoading = false;
    CollectionLoadState m_loadState = CollectionLoadState::idle;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_selectedTaskID;
    std::optional<TaskDetailDTO> m_selectedTaskDetail;
    bool m_isDetailLoading = false;
    std::optional<QString> m_detailErrorMessage;
    bool m_isMutating = false;
    bool m_isStatusMutating = false;
    std::optional<TaskActionError> m_mutationError;
    std::optional<QString> m_feedbackConfirmationMessage;
    std::optional<QString> m_transientNoticeMessage;

    // List context and list loading.
    std::optional<QString> m_currentRepositoryId;
    bool m_currentArchived = false;
    TaskOwnershipFilter m_currentOwnershipFilter = TaskOwnershipFilter::all;
    bool m_isListRequestInFlight = false;
    bool m_hasQueuedListRefresh = false;
    std::optional<MonotonicTime> m_lastLoadedAt;
    // The tasks counted by attentionCount, and when the workspace's whole
    // active list last set them.
    QSet<QString> m_attentionTaskIDs;
    // The index's generation whose every row the set agrees with (each row
    // in it exactly when it needs attention), if the set has not changed
    // otherwise since.
    std::optional<quint64> m_attentionSyncedGeneration;
    std::optional<MonotonicTime> m_attentionLoadedAt;
    bool m_isAttentionRequestInFlight = false;
    int m_listFailureCount = 0;
    std::optional<MonotonicTime> m_listRetryAt;

    // Detail and live state.
    // Tasks whose detail request is on its way, at most one per task.
    QSet<QString> m_detailRequestsInFlight;
    QHash<QString, TaskDetailDTO> m_detailCache;
    QHash<QString, MonotonicTime> m_detailLoadedAt;
    std::optional<TaskLiveStateDTO> m_selectedTaskLiveState;
    QHash<QString, int> m_detailFailureCounts;
    QHash<QString, MonotonicTime> m_detailRetryAt;
    bool m_lastLivePollChanged = false;
    bool m_isLiveRequestInFlight = false;
    // A detail load about to start for this task (expectDetailLoad).
    std::optional<QString> m_expectedDetailLoadTaskID;
    // The selected task's detail came from the cache and was not reloaded
    // since: its first live state is compared with it.
    std::optional<QString> m_unreconciledDetailTaskID;
    // A selection opened from elsewhere, kept while the list lacks it.
    std::optional<QString> m_keptSelectionTaskID;
    // The selected task an action started on and did not fail (actedOnTaskID).
    std::optional<QString> m_actedOnTaskID;

    // Polling, registrations in the order they were first made.
    QList<std::pair<QUuid, PollingRegistration>> m_pollingRegistrations;
    std::optional<CancellationToken> m_listPollingTask;
    std::optional<CancellationToken> m_detailPollingTask;
    std::optional<QString> m_listPollingContext;
    std::optional<QString> m_detailPollingTaskID;
    // Advanced whenever the detail loop is stopped or replaced.
    Generation m_detailPollingGeneration;

    // Background tasks; each handle is the token that asks the task to end.
    std::optional<CancellationToken> m_selectionHydrationTask;
    std::optional<CancellationToken> m_previewHydrationTask;
    std::optional<CancellationToken> m_feedbackReconciliationTask;
    std::optional<CancellationToken> m_noticeDismissTask;

    // Inline edits in flight, one per field, each under its own token.
    QMap<TaskInlineEditField, Generation::Token> m_inlineMutationIDs;
    // A list or detail reply asked for before it advanced would undo an edit
    // on the rows: it is dropped.
    Generation m_inlineEdits;
};

} // namespace corvane
