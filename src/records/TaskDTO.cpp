#include "records/TaskDTO.h"

#include "records/TaskAssigneePresentation.h"
#include "records/TaskDetailDTO.h"

namespace corvane {

TaskDTO TaskDTO::applyingInlineEditValue(TaskInlineEditField field, const std::optional<QString> &value,
                                         const std::optional<ProjectRelationshipSummaryDTO> &goal) const
{
    TaskDTO copy = *this;
    switch (field) {
    case TaskInlineEditField::title:
        if (value)
            copy.title = *value;
        break;
    case TaskInlineEditField::description:
        copy.description = value;
        break;
    case TaskInlineEditField::goalId:
        copy.goalId = goal ? std::optional(goal->id) : std::nullopt;
        copy.goal = goal;
        break;
    }
    return copy;
}

TaskDTO TaskDTO::applyingInlineEdit(const TaskInlineEditDTO &reply, TaskInlineEditField field) const
{
    TaskDTO copy = *this;
    switch (field) {
    case TaskInlineEditField::title:
        copy.title = reply.title;
        break;
    case TaskInlineEditField::description:
        copy.description = reply.description;
        break;
    case TaskInlineEditField::goalId:
        copy.goalId = reply.goalId;
        copy.goal = reply.goal;
        break;
    }
    copy.updatedAt = reply.updatedAt;
    return copy;
}

TaskDTO TaskDTO::applyingStatusUpdate(const TaskStatusUpdateDTO &update) const
{
    TaskDTO copy = *this;
    copy.status = update.status;
    copy.updatedAt = update.updatedAt;
    return copy;
}

TaskDTO TaskDTO::applyingAssignment(const TaskAssignmentDTO &assignment) const
{
    TaskDTO copy = *this;
    copy.status = assignment.status;
    copy.executor = assignment.executor;
    copy.updatedAt = assignment.updatedAt;
    return copy;
}

TaskDTO TaskDTO::merging(const TaskDetailDTO &detail) const
{
    // The row's name, e-mail and avatar fill gaps in the detail's executor
    // only while both name the same user; after a reassignment they would
    // show the previous assignee.
    const bool sameUser = TaskAssigneePresentation::isSameUser(executor.userId, detail.executor.userId);
    const auto kept = [&](const std::optional<QString> &fromDetail, const std::optional<QString> &fromRow) {
        return fromDetail ? fromDetail : (sameUser ? fromRow : std::nullopt);
    };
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
