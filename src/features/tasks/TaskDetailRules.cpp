/*
 * Derives from an optional task detail what the pane may offer. Editing depends on the executor
 * alone, while a status change needs an editable executor and a status with somewhere to go.
 */
#include "features/tasks/TaskDetailRules.h"

namespace corvane::taskDetailRules {

bool canEditTask(const std::optional<TaskDetailDTO> &detail)
{
    return detail
        && (detail->executor.type == ExecutorType::human || detail->executor.type == ExecutorType::unassigned);
}

QList<TaskStatus> statusOptions(const std::optional<TaskDetailDTO> &detail)
{
    if (!detail || detail->executor.type == ExecutorType::corvane)
        return {};
    switch (detail->status) {
    case TaskStatus::todo:
        return {TaskStatus::working, TaskStatus::done};
    case TaskStatus::working:
        return {TaskStatus::todo, TaskStatus::done};
    // A human's done task lands here, so canChangeStatus is false while canEditTask stays true.
    default:
        return {};
    }
}

bool canChangeStatus(const std::optional<TaskDetailDTO> &detail)
{
    return canEditTask(detail) && !statusOptions(detail).isEmpty();
}

std::optional<TaskDetailPullRequestDTO> reviewPullRequest(const TaskDetailDTO &detail)
{
    return reviewPullRequest(detail, detail.repositoryReviewOptions());
}

std::optional<TaskDetailPullRequestDTO> reviewPullRequest(const TaskDetailDTO &detail,
                                                          const QList<TaskRepositoryReviewOption> &options)
{
    if (!options.isEmpty())
        return options.constFirst().pullRequest;
    // With review repositories but no options the result is empty, even if the detail carries a
    // pull request of its own.
    if (detail.reviewRepositories().isEmpty())
        return detail.pullRequest;
    return std::nullopt;
}

} // namespace corvane::taskDetailRules
