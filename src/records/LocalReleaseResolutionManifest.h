#pragma once

#include "records/LocalExecutionProviderKind.h"
#include "records/RecordCodec.h"

#include <QList>
#include <QString>

namespace corvane {

// One pull request of a release batch that is combined on this machine.
struct LocalReleaseResolutionPullRequest {
    QString taskID;
    QString title;
    qint64 pullRequestNumber = 0;
    // The head the batch selected; a head that has moved since is refused.
    QString pullRequestHeadSHA;
    QString pullRequestHeadBranch;
    // Full name of the repository that holds the head branch.
    QString pullRequestHeadRepository;

    static constexpr auto jsonFields()
    {
        using P = LocalReleaseResolutionPullRequest;
        return std::tuple{
            json::required("taskId", &P::taskID),
            json::required("title", &P::title),
            json::required("pullRequestNumber", &P::pullRequestNumber),
            json::required("pullRequestHeadSha", &P::pullRequestHeadSHA),
            json::required("pullRequestHeadBranch", &P::pullRequestHeadBranch),
            json::required("pullRequestHeadRepository", &P::pullRequestHeadRepository),
        };
    }

    friend bool operator==(const LocalReleaseResolutionPullRequest &,
                           const LocalReleaseResolutionPullRequest &) = default;
};

// The service's instructions for combining a release batch on this machine,
// carried in the batch record. Every key is required whenever the manifest is
// present; the client never makes one of its own. Equality and qHash cover
// every field, the token included.
//
// `gitToken` is a live credential: it goes to git through the credential
// path only and never into a log, a prompt, a report or a screen.
struct LocalReleaseResolutionManifest {
    struct Repository {
        QString id;
        QString fullName;
        QString cloneURL;

        static constexpr auto jsonFields()
        {
            return std::tuple{
                json::required("id", &Repository::id),
                json::required("fullName", &Repository::fullName),
                json::required("cloneUrl", &Repository::cloneURL),
            };
        }

        friend bool operator==(const Repository &, const Repository &) = default;
    };

    QString executionID;
    QString releaseID;
    Repository repository;
    QString gitToken;
    QString baseBranch;
    QString baseSHA;
    QString releaseBranch;
    // In the order in which they are combined.
    QList<LocalReleaseResolutionPullRequest> sourcePullRequests;
    LocalExecutionProviderKind provider = LocalExecutionProviderKind::codex;

    static constexpr auto jsonFields()
    {
        using M = LocalReleaseResolutionManifest;
        return std::tuple{
            json::required("executionId", &M::executionID),
            json::required("releaseId", &M::releaseID),
            json::required("repository", &M::repository),
            json::required("gitToken", &M::gitToken),
            json::required("baseBranch", &M::baseBranch),
            json::required("baseSha", &M::baseSHA),
            json::required("releaseBranch", &M::releaseBranch),
            json::required("sourcePullRequests", &M::sourcePullRequests),
            json::required("provider", &M::provider),
        };
    }

    friend bool operator==(const LocalReleaseResolutionManifest &, const LocalReleaseResolutionManifest &) = default;
};

} // namespace corvane
