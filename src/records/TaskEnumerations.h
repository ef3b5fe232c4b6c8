#pragma once

#include "records/WireEnum.h"

#include <QString>

#include <array>

namespace corvane {

// The lifecycle state of a task.
enum class TaskStatus { todo, working, needsYou, readyForReview, done, failed, stopped, archived };

constexpr std::array<WireCase<TaskStatus>, 8> wireCases(TaskStatus)
{
    return {{
        {TaskStatus::todo, "todo"},
        {TaskStatus::working, "working"},
        {TaskStatus::needsYou, "needs_you"},
        {TaskStatus::readyForReview, "ready_for_review"},
        {TaskStatus::done, "done"},
        {TaskStatus::failed, "failed"},
        {TaskStatus::stopped, "stopped"},
        {TaskStatus::archived, "archived"},
    }};
}

// The status's name on badges and rows: "To do", "Working", "Needs input",
// "Ready for review", "Done", "Failed", "Stopped", "Archived".
QString displayName(TaskStatus status);

// Who carries a task out: nobody, a workspace member, or the service's own
// agent.
enum class ExecutorType { unassigned, human, corvane };

constexpr std::array<WireCase<ExecutorType>, 3> wireCases(ExecutorType)
{
    return {{
        {ExecutorType::unassigned, "unassigned"},
        {ExecutorType::human, "human"},
        {ExecutorType::corvane, "corvane"},
    }};
}

// The work mode chosen when a task is created.
enum class TaskExecutionMode { standard, deep, design };

constexpr std::array<WireCase<TaskExecutionMode>, 3> wireCases(TaskExecutionMode)
{
    return {{
        {TaskExecutionMode::standard, "standard"},
        {TaskExecutionMode::deep, "deep"},
        {TaskExecutionMode::design, "design"},
    }};
}

// The model provider chosen when a task is created; allCases() lists them in
// the composer's order.
enum class TaskAIProvider { corvane, openai, openrouter, gemini, ollama, opencode, anthropic };

constexpr std::array<WireCase<TaskAIProvider>, 7> wireCases(TaskAIProvider)
{
    return {{
        {TaskAIProvider::corvane, "corvane"},
        {TaskAIProvider::openai, "openai"},
        {TaskAIProvider::openrouter, "openrouter"},
        {TaskAIProvider::gemini, "gemini"},
        {TaskAIProvider::ollama, "ollama"},
        {TaskAIProvider::opencode, "opencode"},
        {TaskAIProvider::anthropic, "anthropic"},
    }};
}

// The provider's title in the composer's picker.
QString displayName(TaskAIProvider provider);

// The one-line description of the model the provider uses in `mode`.
QString modelSummary(TaskAIProvider provider, TaskExecutionMode mode);

// What happens to a task's finished work.
enum class TaskCompletionBehavior { review, autoMerge };

constexpr std::array<WireCase<TaskCompletionBehavior>, 2> wireCases(TaskCompletionBehavior)
{
    return {{
        {TaskCompletionBehavior::review, "review"},
        {TaskCompletionBehavior::autoMerge, "auto_merge"},
    }};
}

// The task fields that can be edited inline.
enum class TaskInlineEditField { title, description, goalId };

constexpr std::array<WireCase<TaskInlineEditField>, 3> wireCases(TaskInlineEditField)
{
    return {{
        {TaskInlineEditField::title, "title"},
        {TaskInlineEditField::description, "description"},
        {TaskInlineEditField::goalId, "goalId"},
    }};
}

// Where a new task's work runs. A task detail carries the same values as free
// text in `executionOwner`.
enum class TaskExecutionOwner { cloud, local };

constexpr std::array<WireCase<TaskExecutionOwner>, 2> wireCases(TaskExecutionOwner)
{
    return {{
        {TaskExecutionOwner::cloud, "cloud"},
        {TaskExecutionOwner::local, "local"},
    }};
}

} // namespace corvane
