#include "records/TaskDetailDTO.h"

#include "records/private/TaskCopies.h"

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

// The detail holds its project only as a summary: a `goalId` edit sets `goal`.
static_assert(!detail::HoldsGoalId<TaskDetailDTO>);

TaskDetailDTO TaskDetailDTO::applyingInlineEditValue(TaskInlineEditField field, const std::optional<QString> &value,
                                                     const std::optional<ProjectRelationshipSummaryDTO> &newGoal) const
{
    return detail::applyingInlineEditValue(*this, field, value, newGoal);
}

TaskDetailDTO TaskDetailDTO::applyingInlineEdit(const TaskInlineEditDTO &reply, TaskInlineEditField field) const
{
    return detail::applyingInlineEdit(*this, reply, field);
}

TaskDetailDTO TaskDetailDTO::applyingStatusUpdate(const TaskStatusUpdateDTO &update) const
{
    return detail::applyingStatusUpdate(*this, update);
}

TaskDetailDTO TaskDetailDTO::applyingAssignment(const TaskAssignmentDTO &assignment) const
{
    return detail::applyingAssignment(*this, assignment);
}

TaskDetailDTO TaskDetailDTO::replacingPreview(const std::optional<TaskPreviewDTO> &loadedPreview) const
{
    TaskDetailDTO copy = *this;
    copy.preview = loadedPreview;
    return copy;
}

} // namespace corvane
