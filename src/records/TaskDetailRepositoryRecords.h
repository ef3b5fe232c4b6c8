#pragma once

#include "records/RecordCodec.h"
#include "records/RepositorySummaryDTO.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// A task detail's short progress summary.
struct TaskDetailProgressDTO {
    std::optional<QString> summary;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::optional("summary", &TaskDetailProgressDTO::summary)};
    }

    friend bool operator==(const TaskDetailProgressDTO &, const TaskDetailProgressDTO &) = default;
};

// The state of finishing a task's work in one repository.
struct TaskDetailRepositoryFinalizationDTO {
    QString state; // free text

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("state", &TaskDetailRepositoryFinalizationDTO::state)};
    }

    friend bool operator==(const TaskDetailRepositoryFinalizationDTO &,
                           const TaskDetailRepositoryFinalizationDTO &) = default;
};

// The pull request of one repository of a task, or the task branch that
// stands in for one before a pull request exists.
struct TaskDetailRepositoryPullRequestDTO {
    std::optional<QString> reviewId;
    qint64 number = 0; // 0 when there is no pull request
    std::optional<QString> url;
    QString state; // free text
    std::optional<QString> headSha;
    std::optional<QString> patch; // git's unified diff
    std::optional<bool> notPushedToGithub;
    std::optional<bool> branchOnly;
    std::optional<QString> headBranch;
    std::optional<QString> headRepository; // "owner/name"; absent: the entry's own repository
    std::optional<QString> baseSha;
    std::optional<QString> baseBranch;

    static constexpr auto jsonFields()
    {
        using R = TaskDetailRepositoryPullRequestDTO;
        return std::tuple{
            json::optional("reviewId", &R::reviewId),
            json::required("number", &R::number),
            json::optional("url", &R::url),
            json::required("state", &R::state),
            json::optional("headSha", &R::headSha),
            json::optional("patch", &R::patch),
            json::optional("notPushedToGithub", &R::notPushedToGithub),
            json::optional("branchOnly", &R::branchOnly),
            json::optional("headBranch", &R::headBranch),
            json::optional("headRepository", &R::headRepository),
            json::optional("baseSha", &R::baseSha),
            json::optional("baseBranch", &R::baseBranch),
        };
    }

    friend bool operator==(const TaskDetailRepositoryPullRequestDTO &,
                           const TaskDetailRepositoryPullRequestDTO &) = default;

    // Whether this is a task branch pushed without a pull request.
    bool isBranchOnly() const;
};

// One repository a task works on, with its changes, finalization and pull
// request. Identified by id().
struct TaskDetailRepositoryDTO {
    std::optional<QString> taskRepositoryId;
    RepositorySummaryDTO repository;
    bool primary = false;
    std::optional<bool> changed;
    std::optional<QList<QString>> changedFiles; // repository-relative paths
    std::optional<QString> whatChanged;
    std::optional<TaskDetailRepositoryFinalizationDTO> finalization;
    std::optional<TaskDetailRepositoryPullRequestDTO> pullRequest;

    static constexpr auto jsonFields()
    {
        using R = TaskDetailRepositoryDTO;
        return std::tuple{
            json::optional("taskRepositoryId", &R::taskRepositoryId),
            json::required("repository", &R::repository),
            json::required("primary", &R::primary),
            json::optional("changed", &R::changed),
            json::optional("changedFiles", &R::changedFiles),
            json::optional("whatChanged", &R::whatChanged),
            json::optional("finalization", &R::finalization),
            json::optional("pullRequest", &R::pullRequest),
        };
    }

    friend bool operator==(const TaskDetailRepositoryDTO &, const TaskDetailRepositoryDTO &) = default;

    // The link id when the service gave one (an empty one included),
    // otherwise the repository's id.
    QString id() const { return taskRepositoryId.value_or(repository.id); }

    // The entry shown for a detail that names its repository but lists no
    // entries: that repository, primary, nothing else known.
    static TaskDetailRepositoryDTO primaryEntry(const RepositorySummaryDTO &repository);
};

// A task's primary pull request on GitHub.
struct TaskDetailPullRequestDTO {
    std::optional<QString> reviewId;
    qint64 number = 0;
    QString url;
    QString state; // free text
    std::optional<QString> headSha;
    std::optional<QString> headBranch;
    std::optional<QString> headRepository;
    std::optional<QString> baseSha;
    std::optional<QString> baseBranch;

    static constexpr auto jsonFields()
    {
        using R = TaskDetailPullRequestDTO;
        return std::tuple{
            json::optional("reviewId", &R::reviewId),
            json::required("number", &R::number),
            json::required("url", &R::url),
            json::required("state", &R::state),
            json::optional("headSha", &R::headSha),
            json::optional("headBranch", &R::headBranch),
            json::optional("headRepository", &R::headRepository),
            json::optional("baseSha", &R::baseSha),
            json::optional("baseBranch", &R::baseBranch),
        };
    }

    friend bool operator==(const TaskDetailPullRequestDTO &, const TaskDetailPullRequestDTO &) = default;

    // The fields the two pull-request records share; a missing address
    // becomes empty text, as for a branch-only entry.
    static TaskDetailPullRequestDTO fromRepositoryPullRequest(const TaskDetailRepositoryPullRequestDTO &pullRequest);
};

} // namespace corvane
