#pragma once

// The small vocabularies of the task service. Two of the four live with the
// task records, which carry them too: TaskExecutionOwner (who runs a new
// task) and TaskInlineEditField (which field an inline edit changes, whose
// wire texts are the task record's own field names).

#include "records/TaskEnumerations.h"
#include "records/WireEnum.h"

#include <array>

namespace corvane {

// Which way a hand-off of a task goes.
enum class TaskHandoffAction { takeOver, handBack };

constexpr std::array<WireCase<TaskHandoffAction>, 2> wireCases(TaskHandoffAction)
{
    return {{
        {TaskHandoffAction::takeOver, "take_over"},
        {TaskHandoffAction::handBack, "hand_back"},
    }};
}

// The slice of the task list a list request asks for. `all` is neutral: the
// request then carries no filter at all.
enum class TaskOwnershipFilter { all, assignedToMe, createdByMe };

constexpr std::array<WireCase<TaskOwnershipFilter>, 3> wireCases(TaskOwnershipFilter)
{
    return {{
        {TaskOwnershipFilter::all, "all"},
        {TaskOwnershipFilter::assignedToMe, "assigned_to_me"},
        {TaskOwnershipFilter::createdByMe, "created_by_me"},
    }};
}

} // namespace corvane
