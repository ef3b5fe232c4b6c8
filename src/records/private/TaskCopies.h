#pragma once

// The copy-with-change steps shared by a task's list row (TaskDTO) and its
// detail (TaskDetailDTO), which name the fields they change alike. Each
// takes the record by value and returns the changed copy.

#include "records/TaskDTO.h"
#include "records/TaskEnumerations.h"

#include <QString>

#include <optional>

namespace corvane::detail {

// Only the list row keeps the project's id beside its summary.
template <typename Task>
concept HoldsGoalId = requires(Task task) { task.goalId; };

template <typename Task>
void setGoal(Task &task, const std::optional<ProjectRelationshipSummaryDTO> &goal,
             const std::optional<QString> &goalId)
{
    if constexpr (HoldsGoalId<Task>)
        task.goalId = goalId;
    task.goal = goal;
}

template <typename Task>
Task applyingInlineEditValue(Task task, TaskInlineEditField field, const std::optional<QString> &value,
                             const std::optional<ProjectRelationshipSummaryDTO> &goal)
{
    switch (field) {
    case TaskInlineEditField::title:
        if (value)
            task.title = *value;
        break;
    case TaskInlineEditField::description:
        task.description = value;
        break;
    case TaskInlineEditField::goalId:
        setGoal(task, goal, goal ? std::optional(goal->id) : std::nullopt);
        break;
    }
    return task;
}

template <typename Task>
Task applyingInlineEdit(Task task, const TaskInlineEditDTO &reply, TaskInlineEditField field)
{
    switch (field) {
    case TaskInlineEditField::title:
        task.title = reply.title;
        break;
    case TaskInlineEditField::description:
        task.description = reply.description;
        break;
    case TaskInlineEditField::goalId:
        setGoal(task, reply.goal, reply.goalId);
        break;
    }
    task.updatedAt = reply.updatedAt;
    return task;
}

template <typename Task>
Task applyingStatusUpdate(Task task, const TaskStatusUpdateDTO &update)
{
    task.status = update.status;
    task.updatedAt = update.updatedAt;
    return task;
}

template <typename Task>
Task applyingAssignment(Task task, const TaskAssignmentDTO &assignment)
{
    task.status = assignment.status;
    task.executor = assignment.executor;
    task.updatedAt = assignment.updatedAt;
    return task;
}

} // namespace corvane::detail
