/*
 * Sorts out whether a repository's record stands for a real pull request or just a pushed task
 * branch, and converts between the repository records of a task. The branch test goes from firm
 * evidence to a guess, so the order of its checks matters.
 */
#include "records/TaskDetailRepositoryRecords.h"

#include "platform/Text.h"

namespace corvane {

namespace {

bool isBlank(const std::optional<QString> &text)
{
    return !text || text::trimmed(*text).isEmpty();
}

bool hasTaskBranchReviewId(const std::optional<QString> &reviewId)
{
    return reviewId && reviewId->startsWith(QStringLiteral("task_branch_"));
}

} // namespace

bool TaskDetailRepositoryPullRequestDTO::isBranchOnly() const
{
    // A number or a non-blank address rules out a bare branch, even if `branchOnly` is true.
    if (number != 0 || !isBlank(url))
        return false;
    if (branchOnly == true)
        return true;
    if (hasTaskBranchReviewId(reviewId))
        return true;
    // An explicit false stops only the guess from the branch and commit.
    return !branchOnly.has_value() && !isBlank(headBranch) && !isBlank(headSha);
}

TaskDetailRepositoryDTO TaskDetailRepositoryDTO::primaryEntry(const RepositorySummaryDTO &repository)
{
    return TaskDetailRepositoryDTO{.repository = repository, .primary = true};
}

TaskDetailPullRequestDTO
TaskDetailPullRequestDTO::fromRepositoryPullRequest(const TaskDetailRepositoryPullRequestDTO &pullRequest)
{
    // An absent address becomes an empty string here, so the two can no longer be told apart
    // afterwards.
    return TaskDetailPullRequestDTO{
        .reviewId = pullRequest.reviewId,
        .number = pullRequest.number,
        .url = pullRequest.url.value_or(QString()),
        .state = pullRequest.state,
        .headSha = pullRequest.headSha,
        .headBranch = pullRequest.headBranch,
        .headRepository = pullRequest.headRepository,
        .baseSha = pullRequest.baseSha,
        .baseBranch = pullRequest.baseBranch,
    };
}

} // namespace corvane
