#pragma once

#include "records/LocalExecutionProviderKind.h"
#include "records/RecordCodec.h"

#include <QList>
#include <QString>

namespace corvane {

// One pull request of a release that is combined on this machine, as the
// release batch's manifest lists it. Only the fields the local resolution
// reads so far; the release batch records add the rest.
struct LocalReleaseResolutionPullRequest {
    QString title;
    qint64 pullRequestNumber = 0;
    QString pullRequestHeadSha;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("title", &LocalReleaseResolutionPullRequest::title),
            json::required("pullRequestNumber", &LocalReleaseResolutionPullRequest::pullRequestNumber),
            json::required("pullRequestHeadSha", &LocalReleaseResolutionPullRequest::pullRequestHeadSha),
        };
    }

    friend bool operator==(const LocalReleaseResolutionPullRequest &,
                           const LocalReleaseResolutionPullRequest &) = default;
};

// The service's instructions for combining a release batch on this machine.
// Every field is required whenever the manifest is present.
struct LocalReleaseResolutionManifest {
    QString executionId;
    // In the order in which they are combined.
    QList<LocalReleaseResolutionPullRequest> sourcePullRequests;
    LocalExecutionProviderKind provider = LocalExecutionProviderKind::codex;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("executionId", &LocalReleaseResolutionManifest::executionId),
            json::required("sourcePullRequests", &LocalReleaseResolutionManifest::sourcePullRequests),
            json::required("provider", &LocalReleaseResolutionManifest::provider),
        };
    }

    friend bool operator==(const LocalReleaseResolutionManifest &, const LocalReleaseResolutionManifest &) = default;
};

} // namespace corvane
