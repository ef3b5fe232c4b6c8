/*
 * Keeps a row of the task list current by building changed copies; the row a method is called on
 * stays as it was. Inline edits, status changes and assignments go through helpers in `detail`
 * that the full task record uses too. Merging a loaded detail is spelled out here, because it
 * decides field by field which record wins.
 */
#include "records/TaskDTO.h"

#include "records/TaskAssigneePresentation.h"
#include "records/TaskDetailDTO.h"
#include "records/private/TaskCopies.h"

namespace corvane {

static_assert(detail::HoldsGoalId<TaskDTO>);

TaskDTO TaskDTO::applyingInlineEditValue(TaskInlineEditField field, const std::optional<QString> &value,
                                         const std::optional<ProjectRelationshipSummaryDTO> &goal) const
{
    return detail::applyingInlineEditValue(*this, field, value, goal);
}

TaskDTO TaskDTO::applyingInlineEdit(const TaskInlineEditDTO &reply, TaskInlineEditField field) const
{
    return detail::applyingInlineEdit(*this, reply, field);
}

TaskDTO TaskDTO::applyingStatusUpdate(const TaskStatusUpdateDTO &update) const
{
    return detail::applyingStatusUpdate(*this, update);
}

TaskDTO TaskDTO::applyingAssignment(const TaskAssignmentDTO &assignment) const
{
    return detail::applyingAssignment(*this, assignment);
}

TaskDTO TaskDTO::merging(const TaskDetailDTO &detail) const
{
    // The row's name, e-mail and avatar fill gaps in the detail's executor
    // only while both name the same user; after a reassignment they would
    // show the previous assignee.
    const bool sameUser = TaskAssigneePresentation::isSameUser(executor.userId, detail.executor.userId);
    // A value in the detail wins even when it is an empty string; only an absent one falls back.
    // With no name in the detail and "Ann" in the row, the same user keeps "Ann" and another user
    // gets none.
    const auto kept = [&](const std::optional<QString> &fromDetail, const std::optional<QString> &fromRow) {
        return fromDetail ? fromDetail : (sameUser ? fromRow : std::nullopt);
    };
    // A detail without a project clears the row's `goalId` too, as the id is taken from the
    // summary. Validation, priority and archive time stay the row's, since the detail lacks them.
    // A field added to TaskDTO needs a line here, or merging resets it to its default.
    return TaskDTO{
        .id = detail.id,
        .taskNumber = detail.taskNumber,
        .identifier = detail.identifier,
        .title = detail.title,
        .description = detail.description,
        .originalRequest = detail.originalRequest,
        .status = detail.status,
        .goalId = detail.goal ? std::optional(detail.goal->id) : std::nullopt,
        .goal = detail.goal,
        .ideaId = detail.idea ? std::optional(detail.idea->id) : std::nullopt,
        .idea = detail.idea,
        .executor =
            TaskExecutorDTO{
                .type = detail.executor.type,
                .userId = detail.executor.userId,
                .displayName = kept(detail.executor.displayName, executor.displayName),
                .email = kept(detail.executor.email, executor.email),
                .avatarUrl = kept(detail.executor.avatarUrl, executor.avatarUrl),
            },
        .repository = detail.repository,
        .attentionRequired = detail.needsUser.has_value(),
        .attentionReason = detail.needsUser ? std::optional(detail.needsUser->message) : std::nullopt,
        .validationStatus = validationStatus,
        .priority = priority,
        .archivedAt = archivedAt,
        .createdAt = detail.createdAt,
        .updatedAt = detail.updatedAt,
    };
}

} // namespace corvane
