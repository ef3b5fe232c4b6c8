#pragma once

#include "records/TaskDetailDTO.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace corvane::testing {

// Where a task's work went: its repository, and the commits and branches
// of the pull request or pushed task branch that carry it.
struct TaskChange {
    RepositorySummaryDTO repository;
    std::optional<QString> headSha;
    std::optional<QString> headBranch;
    std::optional<QString> baseSha;
    std::optional<QString> baseBranch;
};

// The open pull request `number` at `url` that carries the change.
inline TaskDetailPullRequestDTO pullRequestOf(const TaskChange &change, qint64 number, const QString &url,
                                              std::optional<QString> reviewId = std::nullopt)
{
    return TaskDetailPullRequestDTO{.reviewId = std::move(reviewId),
                                    .number = number,
                                    .url = url,
                                    .state = QStringLiteral("open"),
                                    .headSha = change.headSha,
                                    .headBranch = change.headBranch,
                                    .baseSha = change.baseSha,
                                    .baseBranch = change.baseBranch};
}

// A finished task: ready for review in the change's repository, its change
// being that pull request. The rest of the task is `task`'s.
inline TaskDetailDTO finishedTask(TaskDetailDTO task, const TaskChange &change, TaskDetailPullRequestDTO pullRequest)
{
    task.status = TaskStatus::readyForReview;
    task.repository = change.repository;
    task.pullRequest = std::move(pullRequest);
    return task;
}

// The change pushed as a task branch without a pull request, as a task's
// repository entry describes it.
inline TaskDetailRepositoryPullRequestDTO taskBranchOf(const TaskChange &change,
                                                       const QString &state = QStringLiteral("open"))
{
    return TaskDetailRepositoryPullRequestDTO{.number = 0,
                                              .state = state,
                                              .headSha = change.headSha,
                                              .branchOnly = true,
                                              .headBranch = change.headBranch,
                                              .baseSha = change.baseSha,
                                              .baseBranch = change.baseBranch};
}

// The primary repository entry of a task whose change is only that branch.
inline TaskDetailRepositoryDTO branchOnlyEntry(const TaskChange &change, const QString &state = QStringLiteral("open"))
{
    return TaskDetailRepositoryDTO{.repository = change.repository, .primary = true, .pullRequest = taskBranchOf(change, state)};
}

// The task with its change described by that entry alone, without a pull
// request.
inline TaskDetailDTO branchOnlyTask(TaskDetailDTO task, TaskDetailRepositoryDTO entry)
{
    task.pullRequest.reset();
    task.repositories = QList<TaskDetailRepositoryDTO>{std::move(entry)};
    return task;
}

} // namespace corvane::testing
