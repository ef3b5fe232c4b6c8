#include "features/tasks/TasksViewModel.h"

#include "core/APIError.h"
#include "core/NativeActionMessageMapper.h"
#include "features/tasks/TaskService.h"
#include "platform/Error.h"
#include "platform/Settle.h"
#include "platform/Text.h"
#include "records/CorvaneDateFormatting.h"

#include <QMetaObject>

#include <algorithm>
#include <exception>

namespace corvane {

namespace {

// A task the service made, matched by what the user typed, when the reply
// to its creation was lost: one created within this long of the request.
constexpr std::chrono::seconds lostCreationWindow{60};

// The creation reached the service or may have: the reply, not a refusal,
// is what went missing. A success whose body does not decode proves that the
// service acted; only what it made is unknown.
bool lostReply(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const APIError &error) {
        return error.kind() == APIError::Kind::transport || error.kind() == APIError::Kind::decoding;
    } catch (...) {
    }
    return false;
}

// Puts back the value one field had in `source`, leaving every other field
// (and `updatedAt`) as it is now: a failed edit undoes itself only.
template <typename Task>
Task restoringField(Task task, const Task &source, TaskInlineEditField field)
{
    switch (field) {
    case TaskInlineEditField::title:
        task.title = source.title;
        break;
    case TaskInlineEditField::description:
        task.description = source.description;
        break;
    case TaskInlineEditField::goalId:
        task.goal = source.goal;
        if constexpr (requires { task.goalId; })
            task.goalId = source.goalId;
        break;
    }
    return task;
}

// The value an inline edit sends, or the sentence that refuses it.
std::optional<QString> normalizedInlineValue(TaskInlineEditField field, const std::optional<QString> &value)
{
    switch (field) {
    case TaskInlineEditField::title: {
        const QString title = text::trimmed(value.value_or(QString()));
        if (title.isEmpty())
            throw APIError::configuration(TasksViewModel::emptyTitle);
        return title;
    }
    case TaskInlineEditField::description:
        if (!value)
            return std::nullopt;
        return text::trimmed(*value);
    case TaskInlineEditField::goalId:
        // A project id is passed on as given, unless there is none to pass.
        if (!value || text::trimmed(*value).isEmpty())
            return std::nullopt;
        return value;
    }
    return value;
}

// For a detached start of a load whose answer nobody reads.
QCoro::Task<void> ignoringResult(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

std::optional<TaskDTO> rowOf(const QList<TaskDTO> &rows, const QString &taskId)
{
    const auto found = std::find_if(rows.cbegin(), rows.cend(), [&](const TaskDTO &row) { return row.id == taskId; });
    if (found == rows.cend())
        return std::nullopt;
    return *found;
}

} // namespace

QString taskNoticeText(TaskNotice notice)
{
    switch (notice) {
    case TaskNotice::merged:
        return QStringLiteral("Task merged");
    case TaskNotice::workStopped:
        return QStringLiteral("Task work stopped");
    case TaskNotice::resumed:
        return QStringLiteral("Task resumed");
    case TaskNotice::restored:
        return QStringLiteral("Task restored");
    case TaskNotice::markedDone:
        return QStringLiteral("Task marked done");
    case TaskNotice::revertCreated:
        return QStringLiteral("Revert task created");
    }
    return {};
}

// ---- the common action procedure

void TasksViewModel::beginTaskAction(const QString &taskId)
{
    if (taskId.isEmpty())
        throw APIError::configuration(selectTaskFirst);
    if (m_isMutating)
        throw APIError::configuration(anotherActionInProgress);
    setIsMutating(true);
    setMutationError(std::nullopt);
    setFeedbackConfirmationMessage(std::nullopt);
    setTransientNoticeMessage(std::nullopt);
}

void TasksViewModel::failTaskAction(const Fence &guard, const QString &taskId, const QString &fallback,
                                    const std::exception_ptr &failure)
{
    // After a reset the error still reaches the caller, but the state it
    // would land on is gone (reset() has lowered the busy flag).
    if (!guard.holds())
        return;
    if (m_selectedTaskID == taskId)
        setMutationError(TaskActionError{taskId, NativeActionMessageMapper::message(failure, fallback)});
    setIsMutating(false);
}

QCoro::Task<TaskActionResponse> TasksViewModel::performTaskAction(QString taskId, TaskActionOperation operation)
{
    beginTaskAction(taskId);

    // A list read while the action is on its way may already show the task's
    // new status: the task counts as acted on from the start, so that list
    // does not take it out of the pane; a failure undoes that.
    const bool wasActedOn = m_actedOnTaskID == taskId;
    if (m_selectedTaskID == taskId)
        m_actedOnTaskID = taskId;
    const Fence guard = fence();
    Settled<TaskActionResponse> reply = co_await settle(operation(m_service, taskId));
    if (!reply.ok()) {
        if (guard.holds() && !wasActedOn && m_actedOnTaskID == taskId)
            m_actedOnTaskID.reset();
        failTaskAction(guard, taskId, actionFailed, reply.failure());
    }
    const TaskActionResponse response = reply.take();
    if (!guard.holds())
        co_return response;

    // The reloads fail on their own terms; the action has succeeded.
    if (m_selectedTaskID == taskId) {
        co_await loadDetail(taskId, true);
        if (!guard.holds())
            co_return response;
    }
    if (m_selectedTaskID == taskId) {
        co_await refreshList(m_currentRepositoryId, m_currentArchived, m_currentOwnershipFilter);
        if (!guard.holds())
            co_return response;
    }
    setIsMutating(false);
    co_return response;
}

// ---- creation and feedback

QCoro::Task<TaskDTO> TasksViewModel::createTask(TaskCreateRequest request, QList<TaskAttachmentUpload> attachments)
{
    if (m_isMutating)
        throw APIError::configuration(anotherActionInProgress);
    setIsMutating(true);
    setMutationError(std::nullopt);

    const QString repositoryId = request.repositoryConnectionId;
    const QString title = request.title;
    const QString description = request.description;
    const bool runsHere = request.executionOwner == TaskExecutionOwner::local;
    const std::chrono::system_clock::time_point sentAt = m_environment.wallClock();
    const Fence guard = fence();
    Settled<TaskDTO> reply = co_await settle(m_service.createTask(std::move(request), std::move(attachments)));
    const std::exception_ptr failure = reply.failure();
    std::optional<TaskDTO> created = reply.value();
    bool recovered = false;
    if (failure && guard.holds() && lostReply(failure)) {
        // Pressing Create again could make the task twice: the list says
        // whether the service made it.
        created = co_await findCreatedTask(repositoryId, title, description, sentAt);
        recovered = created.has_value();
    }
    if (!created) {
        if (guard.holds())
            setIsMutating(false);
        if (guard.holds() && lostReply(failure)) {
            refreshVisibleListSoon();
            throw APIError::configuration(creationMayHaveSucceeded);
        }
        std::rethrow_exception(failure);
    }
    if (!guard.holds())
        co_return *created;

    applyCreatedTask(*created, repositoryId);
    if (recovered) {
        refreshVisibleListSoon();
        showListNotice(lostCreationFound);
    }
    if (runsHere && m_onLocalTaskCreated)
        m_onLocalTaskCreated(*created);
    // The detail loads once the creation has returned, for as long as the
    // new task stays selected.
    QMetaObject::invokeMethod(
        this,
        [this, taskId = created->id] {
            if (m_selectedTaskID == taskId)
                startDetached(ignoringResult(loadDetail(taskId, false)), QStringLiteral("loadCreatedTaskDetail"));
        },
        Qt::QueuedConnection);
    setIsMutating(false);
    co_return *created;
}

QCoro::Task<std::optional<TaskDTO>> TasksViewModel::findCreatedTask(QString repositoryId, QString title,
                                                                     QString description,
                                                                     std::chrono::system_clock::time_point sentAt)
{
    const Fence guard = fence();
    // A failed look-up finds nothing: the creation's own failure stands.
    const Settled<QList<TaskDTO>> reply =
        co_await settle(m_service.listTasks(repositoryId, false, TaskOwnershipFilter::all, std::nullopt));
    const std::optional<QList<TaskDTO>> &rows = reply.value();
    if (!rows || !guard.holds())
        co_return std::nullopt;
    std::optional<TaskDTO> newest;
    std::optional<CorvaneDateFormatting::Instant> newestAt;
    // Without a title (the composer sends none) the service names the task
    // itself, so only what was sent can match.
    const bool matchesTitle = !title.isEmpty();
    for (const TaskDTO &row : std::as_const(*rows)) {
        const std::optional<CorvaneDateFormatting::Instant> createdAt = CorvaneDateFormatting::parseDate(row.createdAt);
        if (!createdAt || (matchesTitle && row.title != title) || row.description.value_or(QString()) != description)
            continue;
        const auto distance = *createdAt > sentAt ? *createdAt - sentAt : sentAt - *createdAt;
        if (distance > lostCreationWindow || (newestAt && *createdAt <= *newestAt))
            continue;
        newest = row;
        newestAt = createdAt;
    }
    co_return newest;
}

// The user's Refresh, queued: the list the user sees follows the service.
void TasksViewModel::refreshVisibleListSoon()
{
    QMetaObject::invokeMethod(
        this,
        [this, repository = m_currentRepositoryId, archived = m_currentArchived, ownership = m_currentOwnershipFilter] {
            m_listRetryAt.reset();
            startDetached(ignoringResult(refreshList(repository, archived, ownership)),
                          QStringLiteral("refreshAfterLostCreation"));
        },
        Qt::QueuedConnection);
}

void TasksViewModel::applyCreatedTask(const TaskDTO &task, const QString &repositoryId)
{
    const bool listShowsIt = m_currentOwnershipFilter == TaskOwnershipFilter::all && !m_currentArchived
        && (!m_currentRepositoryId || *m_currentRepositoryId == repositoryId);
    if (listShowsIt) {
        if (!changeRows(task.id, [&task](const TaskDTO &) { return task; })) {
            QList<TaskDTO> rows = m_tasks;
            rows.append(task);
            setTasks(std::move(rows));
        }
        setLoadState(CollectionLoadState::loaded);
        setErrorMessage(std::nullopt);
    } else if (m_currentOwnershipFilter != TaskOwnershipFilter::all) {
        // Only the service knows whether the new task belongs to this slice.
        QMetaObject::invokeMethod(
            this,
            [this, repository = m_currentRepositoryId, archived = m_currentArchived,
             ownership = m_currentOwnershipFilter] {
                startDetached(ignoringResult(refreshList(repository, archived, ownership)),
                              QStringLiteral("refreshAfterCreate"));
            },
            Qt::QueuedConnection);
    }

    if (m_selectedTaskID != task.id) {
        setMutationError(std::nullopt);
        setFeedbackConfirmationMessage(std::nullopt);
        setTransientNoticeMessage(std::nullopt);
    }
    setSelectedTaskID(task.id);
    keepSelection(task.id);
    setSelectedTaskDetail(cachedDetail(task.id));
    // A cached detail shown here is checked against the first live state.
    m_unreconciledDetailTaskID = m_selectedTaskDetail ? std::optional(task.id) : std::nullopt;
    m_selectedTaskLiveState.reset();
    setDetailErrorMessage(std::nullopt);
    if (!m_selectedTaskDetail)
        expectDetailLoad(task.id);
    else
        publishDetailLoading();
}

QCoro::Task<void> TasksViewModel::sendFeedback(QString taskId, QString instructions)
{
    beginTaskAction(taskId);

    const Fence guard = fence();
    const Settled<TaskActionResponse> sent = co_await settle(m_service.sendFeedback(taskId, std::move(instructions)));
    if (!sent.ok())
        failTaskAction(guard, taskId, feedbackFailed, sent.failure());
    sent.rethrowIfFailed();
    if (!guard.holds())
        co_return;

    if (m_selectedTaskID != taskId) {
        setIsMutating(false);
        co_return;
    }
    setFeedbackConfirmationMessage(feedbackConfirmation);
    // One reconciliation, started once the feedback has returned; a newer
    // feedback or a selection change cancels it.
    if (m_feedbackReconciliationTask)
        m_feedbackReconciliationTask->cancel();
    const CancellationToken cancellation = CancellationToken::create();
    m_feedbackReconciliationTask = cancellation;
    QMetaObject::invokeMethod(
        this,
        [this, taskId, repository = m_currentRepositoryId, archived = m_currentArchived, cancellation] {
            startDetached(reconcileAfterFeedback(taskId, repository, archived, cancellation),
                          QStringLiteral("reconcileAfterFeedback"));
        },
        Qt::QueuedConnection);
    setIsMutating(false);
}

QCoro::Task<void> TasksViewModel::reconcileAfterFeedback(QString taskId, std::optional<QString> repositoryId,
                                                         bool archived, CancellationToken cancellation)
{
    if (cancellation.isCancelled() || m_selectedTaskID != taskId)
        co_return;
    // Both start now and run side by side; each applies its own reply.
    QCoro::Task<bool> detail = loadDetail(taskId, true);
    QCoro::Task<bool> list = refreshList(std::move(repositoryId), archived, m_currentOwnershipFilter);
    co_await std::move(detail);
    co_await std::move(list);
}

// ---- retry, hand-off and the details

QCoro::Task<void> TasksViewModel::retryTask(QString taskId)
{
    const TaskActionOperation operation = &TaskService::retryTask;
    co_await performTaskAction(std::move(taskId), operation);
}

QCoro::Task<TaskActionResponse> TasksViewModel::handoffTask(QString taskId, TaskHandoffAction action)
{
    const TaskActionOperation operation = [action](TaskService &service, QString id) {
        return service.handoffTask(std::move(id), action);
    };
    TaskActionResponse response = co_await performTaskAction(std::move(taskId), operation);
    co_return response;
}

QCoro::Task<void> TasksViewModel::updateTaskDetails(QString taskId, QString title, QString description)
{
    const TaskActionOperation operation = [title, description](TaskService &service, QString id) {
        return service.updateTaskDetails(std::move(id), title, description);
    };
    co_await performTaskAction(std::move(taskId), operation);
}

// ---- inline edits, assignment and status

QCoro::Task<void> TasksViewModel::updateInlineField(QString taskId, TaskInlineEditField field,
                                                    std::optional<QString> value,
                                                    std::optional<ProjectRelationshipSummaryDTO> project)
{
    // The detail the edit starts from: the one shown, else the task's cached
    // one; without either there is nothing on screen to edit.
    std::optional<TaskDetailDTO> detailBefore;
    if (!taskId.isEmpty()) {
        if (m_selectedTaskID == taskId && m_selectedTaskDetail && m_selectedTaskDetail->id == taskId)
            detailBefore = m_selectedTaskDetail;
        else
            detailBefore = cachedDetail(taskId);
    }
    if (!detailBefore)
        throw APIError::configuration(selectTaskBeforeEditing);
    // A second edit of a field on its way would otherwise look saved.
    if (m_inlineMutationIDs.contains(field))
        throw APIError::configuration(anotherActionInProgress);
    const std::optional<QString> newValue = normalizedInlineValue(field, value);

    m_inlineEdits.advance();
    const Generation::Token editId = m_inlineEdits.current();
    m_inlineMutationIDs.insert(field, editId);

    const std::optional<TaskDTO> rowBefore = rowOf(m_tasks, taskId);
    const bool isProject = field == TaskInlineEditField::goalId;
    // A project change shows the chosen project at once: none for no id, the
    // caller's reference for its id; without a reference the project shown
    // stays until the reply names it.
    const bool namesProject = !newValue || (project && project->id == *newValue);
    const auto shownProject = [&](const std::optional<ProjectRelationshipSummaryDTO> &current) {
        if (!isProject)
            return std::optional<ProjectRelationshipSummaryDTO>();
        if (!newValue)
            return std::optional<ProjectRelationshipSummaryDTO>();
        return namesProject ? project : current;
    };
    changeDetail(
        taskId,
        [&](const TaskDetailDTO &detail) {
            return detail.applyingInlineEditValue(field, newValue, shownProject(detail.goal));
        },
        false);
    changeRows(taskId, [&](const TaskDTO &row) {
        return row.applyingInlineEditValue(field, newValue, shownProject(row.goal));
    });

    const Fence guard = fence();
    Settled<TaskInlineEditDTO> outcome = co_await settle(m_service.updateInlineField(taskId, field, newValue));
    std::optional<TaskInlineEditDTO> reply = outcome.value();

    // Another edit of the same task may have landed meanwhile: the reply, or
    // the rollback, touches this field only, on the row and detail as they
    // are now. An edit whose entry went with a context change touches nothing.
    const auto isThisEdit = [&] {
        const auto pending = m_inlineMutationIDs.constFind(field);
        return pending != m_inlineMutationIDs.cend() && *pending == editId;
    };
    if (guard.holds() && isThisEdit()) {
        if (reply) {
            // A reply that names the project by its id alone keeps the
            // reference shown for that id.
            if (isProject && reply->goalId && !reply->goal && project && project->id == *reply->goalId)
                reply->goal = project;
            changeDetail(
                taskId, [&](const TaskDetailDTO &detail) { return detail.applyingInlineEdit(*reply, field); }, false);
            changeRows(taskId, [&](const TaskDTO &row) { return row.applyingInlineEdit(*reply, field); });
        } else {
            changeDetail(
                taskId, [&](const TaskDetailDTO &detail) { return restoringField(detail, *detailBefore, field); },
                false);
            if (rowBefore)
                changeRows(taskId, [&](const TaskDTO &row) { return restoringField(row, *rowBefore, field); });
        }
        m_inlineMutationIDs.remove(field);
    }
    outcome.rethrowIfFailed();
}

QCoro::Task<void> TasksViewModel::assignTask(QString taskId, ExecutorType executorType,
                                             std::optional<QString> executorUserId)
{
    if (taskId.isEmpty())
        throw APIError::configuration(selectTaskFirst);
    if (m_isMutating)
        throw APIError::configuration(anotherActionInProgress);
    setIsMutating(true);
    m_inlineEdits.advance();
    setMutationError(std::nullopt);

    const Fence guard = fence();
    Settled<TaskAssignmentDTO> reply =
        co_await settle(m_service.assignTask(taskId, executorType, std::move(executorUserId)));
    if (!reply.ok() && guard.holds()) {
        setMutationError(
            TaskActionError{taskId, NativeActionMessageMapper::message(reply.failure(), assignmentFailed)});
        setIsMutating(false);
    }
    const TaskAssignmentDTO assignment = reply.take();
    if (!guard.holds())
        co_return;

    // Written into the task's row and detail whatever is selected by now.
    changeRows(taskId, [&](const TaskDTO &row) { return row.applyingAssignment(assignment); });
    const bool shown = m_selectedTaskID == taskId && m_selectedTaskDetail && m_selectedTaskDetail->id == taskId;
    changeDetail(
        taskId, [&](const TaskDetailDTO &detail) { return detail.applyingAssignment(assignment); }, shown);
    reconcilePolling();
    setIsMutating(false);
}

QCoro::Task<void> TasksViewModel::updateTaskStatus(QString taskId, TaskStatus status)
{
    if (taskId.isEmpty())
        throw APIError::configuration(selectTaskFirst);
    // Independent of isMutating: a status change may run beside another action.
    if (m_isStatusMutating)
        throw APIError::configuration(anotherActionInProgress);
    setIsStatusMutating(true);
    m_inlineEdits.advance();
    setMutationError(std::nullopt);

    const Fence guard = fence();
    Settled<TaskStatusUpdateDTO> reply = co_await settle(m_service.updateStatus(taskId, status));
    if (!reply.ok() && guard.holds()) {
        setMutationError(TaskActionError{taskId, NativeActionMessageMapper::message(reply.failure(), statusFailed)});
        setIsStatusMutating(false);
    }
    const TaskStatusUpdateDTO update = reply.take();
    if (!guard.holds())
        co_return;

    changeRows(taskId, [&](const TaskDTO &row) { return row.applyingStatusUpdate(update); });
    const bool shown = m_selectedTaskID == taskId && m_selectedTaskDetail && m_selectedTaskDetail->id == taskId;
    changeDetail(
        taskId, [&](const TaskDetailDTO &detail) { return detail.applyingStatusUpdate(update); }, shown);
    setIsStatusMutating(false);
}

// ---- lifecycle actions

QCoro::Task<void> TasksViewModel::performActionWithNotice(QString taskId, TaskServiceAction action, TaskNotice notice)
{
    // Built before the wait: g++ 12 mishandles temporaries inside co_await.
    const TaskActionOperation operation = action;
    const Fence guard = fence();
    co_await performTaskAction(taskId, operation);
    if (guard.holds())
        showTransientNotice(taskNoticeText(notice), taskId);
}

QCoro::Task<void> TasksViewModel::mergeTask(QString taskId)
{
    co_await performActionWithNotice(std::move(taskId), &TaskService::mergeTask, TaskNotice::merged);
}

QCoro::Task<void> TasksViewModel::stopTask(QString taskId)
{
    co_await performActionWithNotice(std::move(taskId), &TaskService::stopTask, TaskNotice::workStopped);
}

QCoro::Task<void> TasksViewModel::resumeTask(QString taskId)
{
    co_await performActionWithNotice(std::move(taskId), &TaskService::resumeTask, TaskNotice::resumed);
}

QCoro::Task<void> TasksViewModel::restoreTask(QString taskId)
{
    co_await performActionWithNotice(std::move(taskId), &TaskService::restoreTask, TaskNotice::restored);
}

QCoro::Task<void> TasksViewModel::completeTask(QString taskId)
{
    co_await performActionWithNotice(std::move(taskId), &TaskService::completeTask, TaskNotice::markedDone);
}

QCoro::Task<void> TasksViewModel::archiveTask(QString taskId)
{
    const TaskActionOperation operation = &TaskService::archiveTask;
    const Fence guard = fence();
    co_await performTaskAction(taskId, operation);
    if (!guard.holds())
        co_return;
    removeTaskLocally(taskId);
    dismissTransientNotice();
}

QCoro::Task<std::optional<TaskDTO>> TasksViewModel::revertTask(QString taskId)
{
    beginTaskAction(taskId);

    const Fence guard = fence();
    Settled<TaskActionResponse> reply = co_await settle(m_service.revertTask(taskId));
    if (!reply.ok())
        failTaskAction(guard, taskId, revertFailed, reply.failure());
    const TaskActionResponse response = reply.take();
    if (!guard.holds())
        co_return std::nullopt;

    co_await refreshList(m_currentRepositoryId, m_currentArchived, m_currentOwnershipFilter);
    if (!guard.holds())
        co_return std::nullopt;
    if (!response.revertedTaskId) {
        setIsMutating(false);
        co_return std::nullopt;
    }

    const QString revertId = *response.revertedTaskId;
    // Opened from here: it stays selected even while the list lacks it.
    selectTask(revertId, TaskSelectionSource::opened);
    showTransientNotice(taskNoticeText(TaskNotice::revertCreated), revertId);
    std::optional<TaskDTO> row = rowOf(m_tasks, revertId);
    setIsMutating(false);
    co_return row;
}

QCoro::Task<void> TasksViewModel::deleteTask(QString taskId)
{
    beginTaskAction(taskId);

    const Fence guard = fence();
    const Settled<TaskActionResponse> deleted = co_await settle(m_service.deleteTask(taskId));
    if (!deleted.ok())
        failTaskAction(guard, taskId, deleteFailed, deleted.failure());
    deleted.rethrowIfFailed();
    if (!guard.holds())
        co_return;

    removeTaskLocally(taskId);
    co_await refreshList(m_currentRepositoryId, m_currentArchived, m_currentOwnershipFilter);
    if (!guard.holds())
        co_return;
    dismissTransientNotice();
    setIsMutating(false);
}

void TasksViewModel::removeTaskLocally(const QString &taskId)
{
    m_detailCache.remove(taskId);
    m_detailLoadedAt.remove(taskId);

    QList<TaskDTO> rows = m_tasks;
    if (rows.removeIf([&](const TaskDTO &row) { return row.id == taskId; }) > 0)
        setTasks(std::move(rows));
    // Archived or deleted: no longer waiting on anyone.
    forgetAttention(taskId);

    if (m_selectedTaskID == taskId) {
        // A plain deselection: the loops and hydration end by themselves.
        setSelectedTaskID(std::nullopt);
        setSelectedTaskDetail(std::nullopt);
        m_selectedTaskLiveState.reset();
        publishDetailLoading();
    }
    if (m_keptSelectionTaskID == taskId)
        m_keptSelectionTaskID.reset();
    if (m_unreconciledDetailTaskID == taskId)
        m_unreconciledDetailTaskID.reset();
}

// ---- pull requests: no busy flag, no action error

QCoro::Task<QList<TaskPullRequestSummary>> TasksViewModel::loadPullRequests(QString taskId)
{
    if (taskId.isEmpty())
        throw APIError::configuration(selectTaskBeforeLinkingPullRequest);
    QList<TaskPullRequestSummary> pullRequests = co_await m_service.listPullRequests(std::move(taskId));
    co_return pullRequests;
}

QCoro::Task<void> TasksViewModel::createPullRequest(QString taskId)
{
    if (taskId.isEmpty())
        throw APIError::configuration(selectTaskBeforeCreatingPullRequest);
    const Fence guard = fence();
    co_await m_service.createPullRequest(taskId);
    if (!guard.holds())
        co_return;
    // The task acted on, and only while it is selected.
    co_await loadDetail(taskId, true);
    if (!guard.holds())
        co_return;
    co_await refreshList(m_currentRepositoryId, m_currentArchived, m_currentOwnershipFilter);
}

QCoro::Task<void> TasksViewModel::linkPullRequest(QString taskId, TaskPullRequestSummary pullRequest)
{
    if (taskId.isEmpty())
        throw APIError::configuration(selectTaskBeforeLinkingPullRequest);
    const Fence guard = fence();
    co_await m_service.linkPullRequest(taskId, pullRequest.repositoryConnectionId, pullRequest.number);
    if (guard.holds())
        co_await loadDetail(taskId, true);
}

QCoro::Task<void> TasksViewModel::unlinkPullRequest(QString taskId)
{
    if (taskId.isEmpty())
        throw APIError::configuration(selectTaskBeforeUnlinkingPullRequest);
    const Fence guard = fence();
    co_await m_service.unlinkPullRequest(taskId);
    if (guard.holds())
        co_await loadDetail(taskId, true);
}

// ---- messages and notices

void TasksViewModel::clearMessages()
{
    setMutationError(std::nullopt);
    setFeedbackConfirmationMessage(std::nullopt);
    dismissTransientNotice();
    setDetailErrorMessage(std::nullopt);
}

void TasksViewModel::dismissMutationError()
{
    setMutationError(std::nullopt);
}

void TasksViewModel::dismissTransientNotice()
{
    if (m_noticeDismissTask)
        m_noticeDismissTask->cancel();
    m_noticeDismissTask.reset();
    setTransientNoticeMessage(std::nullopt);
}

void TasksViewModel::dismissFeedbackConfirmation()
{
    setFeedbackConfirmationMessage(std::nullopt);
}

void TasksViewModel::showTransientNotice(const QString &text, const QString &taskId)
{
    if (m_selectedTaskID != taskId)
        return;
    if (m_noticeDismissTask)
        m_noticeDismissTask->cancel();
    setTransientNoticeMessage(text);
    const CancellationToken cancellation = CancellationToken::create();
    m_noticeDismissTask = cancellation;
    startDetached(dismissNoticeLater(taskId, cancellation), QStringLiteral("dismissNoticeLater"));
}

void TasksViewModel::showListNotice(const QString &text)
{
    if (m_noticeDismissTask)
        m_noticeDismissTask->cancel();
    setTransientNoticeMessage(text);
    const CancellationToken cancellation = CancellationToken::create();
    m_noticeDismissTask = cancellation;
    startDetached(dismissListNoticeLater(cancellation), QStringLiteral("dismissListNoticeLater"));
}

QCoro::Task<void> TasksViewModel::dismissListNoticeLater(CancellationToken cancellation)
{
    const Fence guard = fence();
    try {
        co_await m_environment.sleep(noticeDuration, cancellation);
    } catch (const CancellationError &) {
        co_return;
    }
    if (cancellation.isCancelled() || !guard.holds())
        co_return;
    setTransientNoticeMessage(std::nullopt);
    m_noticeDismissTask.reset();
}

QCoro::Task<void> TasksViewModel::dismissNoticeLater(QString taskId, CancellationToken cancellation)
{
    const Fence guard = fence();
    try {
        co_await m_environment.sleep(noticeDuration, cancellation);
    } catch (const CancellationError &) {
        co_return;
    }
    if (cancellation.isCancelled() || !guard.holds())
        co_return;
    // A notice of a task no longer selected went with the selection change.
    if (m_selectedTaskID == taskId) {
        setTransientNoticeMessage(std::nullopt);
        m_noticeDismissTask.reset();
    }
}

} // namespace corvane
