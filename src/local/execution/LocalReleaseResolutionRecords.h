#pragma once

#include "records/LocalExecutionProviderKind.h"
#include "records/LocalReleaseResolutionManifest.h"
#include "records/RecordCodec.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace corvane {

// The records of a release resolution's exchange with the service: every
// step of combining a release batch on this machine is posted to the
// release's local-resolution endpoint as a LocalReleaseResolutionRequest and
// answered by a LocalReleaseResponse. Optional fields without a value are
// left out, never sent as null. Plain values; any thread.

enum class LocalReleaseMergeResult { pending, clean, conflict, conflictResolved };

constexpr std::array<WireCase<LocalReleaseMergeResult>, 4> wireCases(LocalReleaseMergeResult)
{
    return {{
        {LocalReleaseMergeResult::pending, "pending"},
        {LocalReleaseMergeResult::clean, "clean"},
        {LocalReleaseMergeResult::conflict, "conflict"},
        {LocalReleaseMergeResult::conflictResolved, "conflict_resolved"},
    }};
}

// One pull request of the release in the merge trace. Which optional fields
// it carries follows its result; the copy-with-change functions keep them
// in step.
struct LocalReleaseTraceSource {
    qint64 order = 0; // its position in the manifest, from 1
    qint64 pullRequestNumber = 0;
    QString headSha;
    // What merging it changed; empty until it is merged.
    QList<QString> changedPaths;
    LocalReleaseMergeResult result = LocalReleaseMergeResult::pending;
    std::optional<QString> preMergeHeadSha;
    std::optional<QList<QString>> conflictPaths;
    // After a clean merge.
    std::optional<QString> postMergeHeadSha;
    // The merge commit made once the agent resolved the conflict.
    std::optional<QString> postResolutionMergeCommitSha;

    LocalReleaseTraceSource mergedCleanly(QString preMergeHead, QList<QString> changed, QString postMergeHead) const;
    LocalReleaseTraceSource conflicted(QString preMergeHead, QList<QString> changed, QList<QString> conflicts) const;
    // A conflicted source once its resolution was committed.
    LocalReleaseTraceSource resolved(QString mergeCommit) const;

    static constexpr auto jsonFields()
    {
        using R = LocalReleaseTraceSource;
        return std::tuple{
            json::required("order", &R::order),
            json::required("pullRequestNumber", &R::pullRequestNumber),
            json::required("headSha", &R::headSha),
            json::required("changedPaths", &R::changedPaths),
            json::required("result", &R::result),
            json::optional("preMergeHeadSha", &R::preMergeHeadSha),
            json::optional("conflictPaths", &R::conflictPaths),
            json::optional("postMergeHeadSha", &R::postMergeHeadSha),
            json::optional("postResolutionMergeCommitSha", &R::postResolutionMergeCommitSha),
        };
    }

    friend bool operator==(const LocalReleaseTraceSource &, const LocalReleaseTraceSource &) = default;
};

// The merge trace of a release so far.
struct LocalReleaseTrace {
    static constexpr qint64 currentVersion = 1;

    qint64 version = currentVersion;
    QString baseBranch;
    QString baseSha;
    // The commit the pull requests are combined on: always baseSha here.
    QString combinedBaseSha;
    // Pull-request numbers in the order their merges were attempted, each
    // appended just before its merge starts.
    QList<qint64> mergeOrder;
    // One per pull request, in manifest order.
    QList<LocalReleaseTraceSource> sources;
    // Set by the final check of the combined result.
    std::optional<QString> finalHeadSha;
    std::optional<QList<QString>> finalChangedPaths;
    // Paths one pull request alone changed that the combined result lost.
    std::optional<QList<QString>> missingNonOverlappingPaths;

    // Every source of the manifest pending, nothing merged yet.
    static LocalReleaseTrace initial(const QString &baseBranch, const QString &baseSha,
                                     const LocalReleaseResolutionManifest &manifest);

    LocalReleaseTrace withFinalCheck(QString headSha, QList<QString> changedPaths, QList<QString> missingPaths) const;

    static constexpr auto jsonFields()
    {
        using R = LocalReleaseTrace;
        return std::tuple{
            json::required("version", &R::version),
            json::required("baseBranch", &R::baseBranch),
            json::required("baseSha", &R::baseSha),
            json::required("combinedBaseSha", &R::combinedBaseSha),
            json::required("mergeOrder", &R::mergeOrder),
            json::required("sources", &R::sources),
            json::optional("finalHeadSha", &R::finalHeadSha),
            json::optional("finalChangedPaths", &R::finalChangedPaths),
            json::optional("missingNonOverlappingPaths", &R::missingNonOverlappingPaths),
        };
    }

    friend bool operator==(const LocalReleaseTrace &, const LocalReleaseTrace &) = default;
};

// The body of every release report.
struct LocalReleaseResolutionRequest {
    QString action;
    QString executionId;
    // The release branch that was pushed, and its head.
    std::optional<QString> branch;
    std::optional<QString> headSha;
    std::optional<QString> summary;
    // The combined release's changed paths.
    std::optional<QList<QString>> files;
    std::optional<LocalReleaseTrace> trace;
    std::optional<QString> error;

    static constexpr QStringView completedSummary = u"Conflict resolved by Corvane on this computer.";
    static constexpr QStringView connectionRequiredFormat = u"Connect %1 to resolve this release on this computer.";
    static constexpr QStringView couldNotStartError = u"The local conflict resolver could not be started.";
    static constexpr QStringView couldNotCompleteError = u"The local conflict resolver could not complete.";
    // Stands for the execution id of a cancelled resolution that has none.
    static constexpr QStringView unknownExecutionId = u"cancelled";

    static LocalReleaseResolutionRequest start(const QString &executionId);
    // "trace": the merge trace after a merge outcome or the final check.
    static LocalReleaseResolutionRequest traceUpdate(const QString &executionId, LocalReleaseTrace trace);
    // The combined release was pushed; the trace's final head is the pushed head.
    static LocalReleaseResolutionRequest completed(const QString &executionId, const QString &branch,
                                                   const QString &headSha, QList<QString> files,
                                                   LocalReleaseTrace trace);
    // "failed": the release's provider is not connected on this machine.
    static LocalReleaseResolutionRequest connectionRequired(const QString &executionId,
                                                            LocalExecutionProviderKind provider);
    // "failed": the "start" report itself failed.
    static LocalReleaseResolutionRequest couldNotStart(const QString &executionId);
    // "failed": the resolution failed after it started.
    static LocalReleaseResolutionRequest couldNotComplete(const QString &executionId);
    static LocalReleaseResolutionRequest cancelled(const std::optional<QString> &executionId);

    static constexpr auto jsonFields()
    {
        using R = LocalReleaseResolutionRequest;
        return std::tuple{
            json::required("action", &R::action),
            json::required("executionId", &R::executionId),
            json::optional("branch", &R::branch),
            json::optional("headSha", &R::headSha),
            json::optional("summary", &R::summary),
            json::optional("files", &R::files),
            json::optional("trace", &R::trace),
            json::optional("error", &R::error),
        };
    }

    friend bool operator==(const LocalReleaseResolutionRequest &, const LocalReleaseResolutionRequest &) = default;
};

// The answer to every release report: any JSON object.
struct LocalReleaseResponse {
    std::optional<bool> ok;

    static constexpr auto jsonFields() { return std::tuple{json::optional("ok", &LocalReleaseResponse::ok)}; }

    friend bool operator==(const LocalReleaseResponse &, const LocalReleaseResponse &) = default;
};

} // namespace corvane
