#pragma once

#include "records/LocalReleaseResolutionManifest.h"
#include "records/RecordCodec.h"
#include "records/RepositorySummaryDTO.h"
#include "records/TaskEnumerations.h"
#include "records/WireEnum.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace corvane {

// The lifecycle of a release batch. Only these wire values decode
// ("cancelled" with two l).
enum class ReleaseBatchStatus { preparing, conflict, validating, ready, shipping, succeeded, failed, cancelled };

constexpr std::array<WireCase<ReleaseBatchStatus>, 8> wireCases(ReleaseBatchStatus)
{
    return {{
        {ReleaseBatchStatus::preparing, "preparing"},
        {ReleaseBatchStatus::conflict, "conflict"},
        {ReleaseBatchStatus::validating, "validating"},
        {ReleaseBatchStatus::ready, "ready"},
        {ReleaseBatchStatus::shipping, "shipping"},
        {ReleaseBatchStatus::succeeded, "succeeded"},
        {ReleaseBatchStatus::failed, "failed"},
        {ReleaseBatchStatus::cancelled, "cancelled"},
    }};
}

// One task of a batch with the pull request the batch combines. Identified
// by `id`, the task's id.
struct ReleaseBatchTaskDTO {
    QString id;
    QString title;
    TaskStatus status = TaskStatus::readyForReview;
    qint64 pullRequestNumber = 0;
    QString pullRequestURL;
    // The pull request's head as the batch recorded it.
    QString frozenHeadSHA;

    static constexpr auto jsonFields()
    {
        using T = ReleaseBatchTaskDTO;
        return std::tuple{
            json::required("id", &T::id),
            json::required("title", &T::title),
            json::required("status", &T::status),
            json::required("pullRequestNumber", &T::pullRequestNumber),
            json::required("pullRequestUrl", &T::pullRequestURL),
            json::required("frozenHeadSha", &T::frozenHeadSHA),
        };
    }

    friend bool operator==(const ReleaseBatchTaskDTO &, const ReleaseBatchTaskDTO &) = default;
};

// A problem the service reports about a batch. It has no stored identifier:
// id() is derived, so two issues can share an id and still differ.
struct ReleaseBatchIssueDTO {
    std::optional<QString> taskID;
    std::optional<QList<QString>> taskIDs;
    std::optional<qint64> pullRequestNumber;
    std::optional<QList<qint64>> pullRequestNumbers;
    std::optional<QList<QString>> files;
    QString code;
    QString message;

    // taskID (or "release"), "-", code, "-", pullRequestNumber (or 0):
    // "t1-x-12", "release-x-0".
    QString id() const;

    static constexpr auto jsonFields()
    {
        using I = ReleaseBatchIssueDTO;
        return std::tuple{
            json::optional("taskId", &I::taskID),
            json::optional("taskIds", &I::taskIDs),
            json::optional("pullRequestNumber", &I::pullRequestNumber),
            json::optional("pullRequestNumbers", &I::pullRequestNumbers),
            json::optional("files", &I::files),
            json::required("code", &I::code),
            json::required("message", &I::message),
        };
    }

    friend bool operator==(const ReleaseBatchIssueDTO &, const ReleaseBatchIssueDTO &) = default;
};

// The service-side conflict resolution. `status` is free text: the client
// tells "idle", "queued", "running", "succeeded" and "failed" apart and keeps
// any other value as it came.
struct ReleaseBatchResolutionDTO {
    QString status;
    std::optional<QString> summary;
    QList<QString> files;

    static constexpr auto jsonFields()
    {
        using R = ReleaseBatchResolutionDTO;
        return std::tuple{
            json::required("status", &R::status),
            json::optional("summary", &R::summary),
            json::required("files", &R::files),
        };
    }

    friend bool operator==(const ReleaseBatchResolutionDTO &, const ReleaseBatchResolutionDTO &) = default;
};

// The checks of the combined change. `passed` absent: not known yet.
struct ReleaseBatchChecksDTO {
    std::optional<bool> passed;
    bool hasChecks = false;
    bool pending = false;
    bool failed = false;
    qint64 checkCount = 0;

    static constexpr auto jsonFields()
    {
        using C = ReleaseBatchChecksDTO;
        return std::tuple{
            json::optional("passed", &C::passed),
            json::required("hasChecks", &C::hasChecks),
            json::required("pending", &C::pending),
            json::required("failed", &C::failed),
            json::required("checkCount", &C::checkCount),
        };
    }

    friend bool operator==(const ReleaseBatchChecksDTO &, const ReleaseBatchChecksDTO &) = default;
};

// One release batch as the service sees it: several ready-for-review tasks
// of one repository combined on a temporary release branch, then shipped
// together or cancelled. Identified by `id`. A reply that breaks any rule
// (a malformed `localResolution` included) fails as a whole.
struct ReleaseBatchDTO {
    QString id;
    ReleaseBatchStatus status = ReleaseBatchStatus::preparing;
    RepositorySummaryDTO repository;
    QString baseBranch;
    QList<ReleaseBatchTaskDTO> tasks;
    QList<ReleaseBatchIssueDTO> issues;
    ReleaseBatchChecksDTO combinedChecks;
    // The sheet offers "Ship" only while this is true.
    bool canShip = false;
    std::optional<QString> previewURL;
    std::optional<QString> productionPullRequestURL;
    std::optional<QString> failureReason;
    std::optional<ReleaseBatchResolutionDTO> resolution;
    std::optional<LocalReleaseResolutionManifest> localResolution;
    // ISO 8601, kept as the service wrote them.
    QString createdAt;
    QString updatedAt;

    static constexpr auto jsonFields()
    {
        using B = ReleaseBatchDTO;
        return std::tuple{
            json::required("id", &B::id),
            json::required("status", &B::status),
            json::required("repository", &B::repository),
            json::required("baseBranch", &B::baseBranch),
            json::required("tasks", &B::tasks),
            json::required("issues", &B::issues),
            json::required("combinedChecks", &B::combinedChecks),
            json::required("canShip", &B::canShip),
            json::optional("previewUrl", &B::previewURL),
            json::optional("productionPullRequestUrl", &B::productionPullRequestURL),
            json::optional("failureReason", &B::failureReason),
            json::optional("resolution", &B::resolution),
            json::optional("localResolution", &B::localResolution),
            json::required("createdAt", &B::createdAt),
            json::required("updatedAt", &B::updatedAt),
        };
    }

    friend bool operator==(const ReleaseBatchDTO &, const ReleaseBatchDTO &) = default;
};

// The body that creates a batch: the task ids in the order given.
struct ReleaseBatchCreateRequest {
    QList<QString> taskIDs;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("taskIds", &ReleaseBatchCreateRequest::taskIDs)};
    }

    friend bool operator==(const ReleaseBatchCreateRequest &, const ReleaseBatchCreateRequest &) = default;
};

} // namespace corvane
