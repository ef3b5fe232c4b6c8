/*
 * Records how a release's pull requests were merged one after another, and wraps that trace in the
 * reports sent about it. A trace starts with one entry per pull request of the manifest; each
 * entry is then replaced by a copy that tells its outcome, clean, conflicted or resolved, and the
 * final check adds its findings to a copy of the whole trace. The methods that derive a new state
 * leave the object they are called on unchanged, so the caller must keep what they return. Every
 * report carries an execution id.
 */
#include "local/execution/LocalReleaseResolutionRecords.h"

namespace corvane {

LocalReleaseTraceSource LocalReleaseTraceSource::mergedCleanly(QString preMergeHead, QList<QString> changed,
                                                               QString postMergeHead) const
{
    // The copy brings along order, pull request number and head, which no outcome changes. Fields
    // that belong to another outcome are reset, so nothing from an earlier state of the entry
    // survives.
    LocalReleaseTraceSource source = *this;
    source.result = LocalReleaseMergeResult::clean;
    source.changedPaths = std::move(changed);
    source.preMergeHeadSha = std::move(preMergeHead);
    source.conflictPaths.reset();
    source.postMergeHeadSha = std::move(postMergeHead);
    source.postResolutionMergeCommitSha.reset();
    return source;
}

LocalReleaseTraceSource LocalReleaseTraceSource::conflicted(QString preMergeHead, QList<QString> changed,
                                                            QList<QString> conflicts) const
{
    LocalReleaseTraceSource source = *this;
    source.result = LocalReleaseMergeResult::conflict;
    source.changedPaths = std::move(changed);
    source.preMergeHeadSha = std::move(preMergeHead);
    source.conflictPaths = std::move(conflicts);
    // A conflict has no merge commit yet, so both commit fields are cleared.
    source.postMergeHeadSha.reset();
    source.postResolutionMergeCommitSha.reset();
    return source;
}

LocalReleaseTraceSource LocalReleaseTraceSource::resolved(QString mergeCommit) const
{
    // Changed paths, the head before the merge and the conflict paths are kept from this entry, so
    // call it on the result of conflicted(); on a fresh entry they would still be unfilled.
    LocalReleaseTraceSource source = *this;
    source.result = LocalReleaseMergeResult::conflictResolved;
    source.postMergeHeadSha.reset();
    source.postResolutionMergeCommitSha = std::move(mergeCommit);
    return source;
}

LocalReleaseTrace LocalReleaseTrace::initial(const QString &baseBranch, const QString &baseSha,
                                             const LocalReleaseResolutionManifest &manifest)
{
    // The combined base begins at the base commit itself, as no pull request has been merged at
    // this point.
    LocalReleaseTrace trace{.baseBranch = baseBranch, .baseSha = baseSha, .combinedBaseSha = baseSha};
    // Raised before use, so numbering starts at 1: three pull requests get 1, 2 and 3 in manifest
    // order. Repeated numbers are not filtered out, and an empty manifest gives a trace without
    // sources.
    qint64 order = 0;
    for (const LocalReleaseResolutionPullRequest &pullRequest : manifest.sourcePullRequests) {
        trace.sources.append(LocalReleaseTraceSource{.order = ++order,
                                                     .pullRequestNumber = pullRequest.pullRequestNumber,
                                                     .headSha = pullRequest.pullRequestHeadSHA});
    }
    return trace;
}

LocalReleaseTrace LocalReleaseTrace::withFinalCheck(QString headSha, QList<QString> changedPaths,
                                                    QList<QString> missingPaths) const
{
    // Only the three results of the check are replaced; the sources and base commits stay as they
    // were.
    LocalReleaseTrace trace = *this;
    trace.finalHeadSha = std::move(headSha);
    trace.finalChangedPaths = std::move(changedPaths);
    trace.missingNonOverlappingPaths = std::move(missingPaths);
    return trace;
}

LocalReleaseResolutionRequest LocalReleaseResolutionRequest::start(const QString &executionId)
{
    return {.action = QStringLiteral("start"), .executionId = executionId};
}

LocalReleaseResolutionRequest LocalReleaseResolutionRequest::traceUpdate(const QString &executionId,
                                                                      LocalReleaseTrace trace)
{
    return {.action = QStringLiteral("trace"), .executionId = executionId, .trace = std::move(trace)};
}

LocalReleaseResolutionRequest LocalReleaseResolutionRequest::completed(const QString &executionId,
                                                                       const QString &branch, const QString &headSha,
                                                                       QList<QString> files, LocalReleaseTrace trace)
{
    // Overwrites whatever final head the trace brought, so that the trace and the report name the
    // same commit. The trace is a by-value parameter, so this does not reach a copy the caller
    // kept.
    trace.finalHeadSha = headSha;
    return {.action = QStringLiteral("completed"),
            .executionId = executionId,
            .branch = branch,
            .headSha = headSha,
            .summary = completedSummary.toString(),
            .files = std::move(files),
            .trace = std::move(trace)};
}

LocalReleaseResolutionRequest LocalReleaseResolutionRequest::connectionRequired(const QString &executionId,
                                                                                LocalExecutionProviderKind provider)
{
    // This is sent as an ordinary "failed" action, told apart by its error text alone, and leaves
    // the files unset.
    return {.action = QStringLiteral("failed"),
            .executionId = executionId,
            .error = connectionRequiredFormat.toString().arg(displayName(provider))};
}

LocalReleaseResolutionRequest LocalReleaseResolutionRequest::couldNotStart(const QString &executionId)
{
    return {.action = QStringLiteral("failed"), .executionId = executionId, .error = couldNotStartError.toString()};
}

LocalReleaseResolutionRequest LocalReleaseResolutionRequest::couldNotComplete(const QString &executionId)
{
    // The empty list is sent: the service reads it as "no files".
    return {.action = QStringLiteral("failed"),
            .executionId = executionId,
            .files = QList<QString>{},
            .error = couldNotCompleteError.toString()};
}

LocalReleaseResolutionRequest LocalReleaseResolutionRequest::cancelled(const std::optional<QString> &executionId)
{
    // A run can be cancelled before it has an id; the fixed placeholder then fills the field.
    return {.action = QStringLiteral("cancelled"), .executionId = executionId.value_or(unknownExecutionId.toString())};
}

} // namespace corvane
