#include "records/TaskDetailDTO.h"

namespace corvane {

bool TaskDetailDTO::isLocal() const
{
    return executionOwner == QStringLiteral("local");
}

std::optional<TaskDetailRepositoryDTO> TaskDetailDTO::branchOnlyRepository() const
{
    if (!repositories)
        return std::nullopt;
    const TaskDetailRepositoryDTO *first = nullptr;
    for (const TaskDetailRepositoryDTO &entry : *repositories) {
        if (!entry.pullRequest || !entry.pullRequest->isBranchOnly())
            continue;
        if (entry.primary)
            return entry;
        if (!first)
            first = &entry;
    }
    if (first)
        return *first;
    return std::nullopt;
}

TaskDetailDTO TaskDetailDTO::applyingInlineEditValue(TaskInlineEditField field, const std::optional<QString> &value,
                                                     const std::optional<ProjectRelationshipSummaryDTO> &newGoal) const
{
    TaskDetailDTO copy = *this;
    switch (field) {
    case TaskInlineEditField::title:
        if (value)
            copy.title = *value;
        break;
    case TaskInlineEditField::description:
        copy.description = value;
        break;
    case TaskInlineEditField::goalId:
        copy.goal = newGoal;
        break;
    }
    return copy;
}

TaskDetailDTO TaskDetailDTO::applyingInlineEdit(const TaskInlineEditDTO &reply, TaskInlineEditField field) const
{
    TaskDetailDTO copy = *this;
    switch (field) {
    case TaskInlineEditField::title:
        copy.title = reply.title;
        break;
    case TaskInlineEditField::description:
        copy.description = reply.description;
        break;
    case TaskInlineEditField::goalId:
        copy.goal = reply.goal;
        break;
    }
    copy.updatedAt = reply.updatedAt;
    return copy;
}

TaskDetailDTO TaskDetailDTO::applyingStatusUpdate(const TaskStatusUpdateDTO &update) const
{
    TaskDetailDTO copy = *this;
    copy.status = update.status;
    copy.updatedAt = update.updatedAt;
    return copy;
}

TaskDetailDTO TaskDetailDTO::applyingAssignment(const TaskAssignmentDTO &assignment) const
{
    TaskDetailDTO copy = *this;
    copy.status = assignment.status;
    copy.executor = assignment.executor;
    copy.updatedAt = assignment.updatedAt;
    return copy;
}

TaskDetailDTO TaskDetailDTO::replacingPreview(const std::optional<TaskPreviewDTO> &loadedPreview) const
{
    TaskDetailDTO copy = *this;
    copy.preview = loadedPreview;
    return copy;
}

} // namespace corvane
