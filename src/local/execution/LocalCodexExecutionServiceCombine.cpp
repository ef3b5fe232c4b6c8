// Combining a release's pull requests: the merge of each, the checks of the
// combined result, the push and the "completed" report.

#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "local/execution/LocalExecutionPathRules.h"

#include <QSet>

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

QCoro::Task<void> LocalCodexExecutionService::combineRelease(LocalReleaseResolutionManifest manifest, QString runKey)
{
    if (m_cancellationRequested.contains(runKey))
        co_return;
    validateReleaseManifest(manifest);
    // Before any git work: a missing agent would otherwise be found only at
    // the first conflict, with pull requests merged and fetched for nothing.
    requireReleaseAgentProgram(manifest.provider);
    setReleaseStage(manifest.releaseID, manifest.executionID, LocalReleaseResolutionProgress::Stage::preparing);
    QString worktree = co_await prepareReleaseWorktree(runKey, manifest);
    m_activeWorktrees.insert(runKey, worktree);

    std::exception_ptr failure;
    try {
        const auto source = m_activeWorktreeSources.constFind(runKey);
        if (source == m_activeWorktreeSources.constEnd())
            throw LocalCodexExecutionError::commandFailed(releaseRepositoryUnavailableSentence.toString());
        ReleaseCombination combination{
            .manifest = manifest,
            .runKey = runKey,
            .worktree = worktree,
            .source = source.value(),
            .trace = LocalReleaseTrace::initial(manifest.baseBranch, manifest.baseSHA, manifest),
        };
        const bool merged = co_await mergeReleaseSources(combination);
        // A cancelled run pushes nothing, even when its last step ended well.
        if (merged && !m_cancellationRequested.contains(runKey)) {
            co_await verifyCombinedRelease(combination);
            if (!m_cancellationRequested.contains(runKey))
                co_await pushCombinedRelease(combination);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Every way out removes the worktree; the run awaits the same removal,
    // and whichever comes second finds nothing left.
    removeTaskWorktreeInBackground(runKey);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<bool> LocalCodexExecutionService::mergeReleaseSources(ReleaseCombination &combination)
{
    const qsizetype count = combination.manifest.sourcePullRequests.size();
    for (qsizetype index = 0; index < count; ++index) {
        if (!co_await mergeReleaseSource(combination, index))
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> LocalCodexExecutionService::mergeReleaseSource(ReleaseCombination &combination, qsizetype index)
{
    if (m_cancellationRequested.contains(combination.runKey))
        co_return false;
    const LocalReleaseResolutionPullRequest pullRequest = combination.manifest.sourcePullRequests.at(index);
    const QString number = QString::number(pullRequest.pullRequestNumber);
    const QString localRef = releasePullRequestRef(pullRequest.pullRequestNumber);
    const QString &runKey = combination.runKey;
    setReleaseStage(combination.manifest.releaseID, combination.manifest.executionID,
                    LocalReleaseResolutionProgress::Stage::merging, pullRequest.pullRequestNumber);

    const QStringList fetch{u"fetch"_s, u"--no-tags"_s, u"origin"_s, u"+refs/pull/"_s + number + u"/head:"_s + localRef};
    const std::optional<QString> token = combination.manifest.gitToken;
    co_await runCommand(fetch, combination.source, token, runKey);

    const QStringList head{u"rev-parse"_s, localRef};
    const CommandResult fetched = co_await runCommand(head, combination.source, std::nullopt, runKey);
    if (fetched.standardOutput.trimmed().compare(pullRequest.pullRequestHeadSHA, Qt::CaseInsensitive) != 0)
        throw LocalCodexExecutionError::commandFailed(u"Pull request #"_s + number +
                                                      u" changed before it could be combined."_s);

    // From the merge base: when the base moved on after the pull request
    // branched, a plain diff against the base would count the base's own
    // later changes as the pull request's, and the loss check would then
    // refuse a healthy release.
    QStringList changedPaths;
    try {
        const QStringList changed{u"diff"_s, u"--name-only"_s, u"-z"_s,
                                  combination.manifest.baseSHA + u"..."_s + localRef};
        const CommandResult listed = co_await runCommand(changed, combination.source, std::nullopt, runKey);
        changedPaths = nulSeparated(listed.standardOutput);
    } catch (...) {
        // An unknown merge base leaves the pull request without paths; the
        // merge itself decides whether it combines.
    }

    const QStringList revParseHead{u"rev-parse"_s, u"HEAD"_s};
    const CommandResult before = co_await runCommand(revParseHead, combination.worktree, std::nullopt, runKey);
    const QString preMergeHead = before.standardOutput.trimmed();
    combination.trace.mergeOrder.append(pullRequest.pullRequestNumber);

    std::exception_ptr mergeFailure;
    QString postMergeHead;
    try {
        const QStringList merge{u"merge"_s, u"--no-edit"_s, u"--no-ff"_s, localRef};
        co_await runCommand(merge, combination.worktree, std::nullopt, runKey);
        const CommandResult after = co_await runCommand(revParseHead, combination.worktree, std::nullopt, runKey);
        postMergeHead = after.standardOutput.trimmed();
    } catch (...) {
        mergeFailure = std::current_exception();
    }

    if (mergeFailure) {
        // A merge that the cancellation killed is no conflict: no agent starts.
        if (m_cancellationRequested.contains(runKey))
            std::rethrow_exception(mergeFailure);
        co_await resolveReleaseConflict(combination, index, std::move(changedPaths), preMergeHead, mergeFailure);
        co_return true;
    }

    LocalReleaseTraceSource &entry = combination.trace.sources[index];
    entry = entry.mergedCleanly(preMergeHead, std::move(changedPaths), postMergeHead);
    LocalReleaseResolutionRequest report =
        LocalReleaseResolutionRequest::traceUpdate(combination.manifest.executionID, combination.trace);
    co_await postReleaseReportIgnoringFailure(combination.manifest.releaseID, std::move(report));
    co_return true;
}

QStringList LocalCodexExecutionService::agentResolvedPaths(const QList<LocalReleaseTraceSource> &sources)
{
    QStringList paths;
    for (const LocalReleaseTraceSource &source : sources) {
        if (source.result != LocalReleaseMergeResult::conflictResolved)
            continue;
        for (const QString &path : source.conflictPaths.value_or(QStringList{})) {
            if (!paths.contains(path))
                paths.append(path);
        }
    }
    return paths;
}

QStringList LocalCodexExecutionService::missingNonOverlappingPaths(const QList<LocalReleaseTraceSource> &sources,
                                                                   const QStringList &finalChangedPaths)
{
    const QSet<QString> finalPaths(finalChangedPaths.cbegin(), finalChangedPaths.cend());
    QStringList missing;
    // Walked from the last pull request back, so `later` is always the union
    // of the paths of those after the current one.
    QSet<QString> later;
    for (qsizetype index = sources.size() - 1; index >= 0; --index) {
        const LocalReleaseTraceSource &source = sources.at(index);
        const QString prefix = u"PR #"_s + QString::number(source.pullRequestNumber) + u": "_s;
        for (const QString &path : source.changedPaths) {
            if (!later.contains(path) && !finalPaths.contains(path))
                missing.append(prefix + path);
        }
        for (const QString &path : source.changedPaths)
            later.insert(path);
    }
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    return missing;
}

QCoro::Task<void> LocalCodexExecutionService::verifyCombinedRelease(ReleaseCombination &combination)
{
    const QString &runKey = combination.runKey;
    const QString &baseSHA = combination.manifest.baseSHA;
    setReleaseStage(combination.manifest.releaseID, combination.manifest.executionID,
                    LocalReleaseResolutionProgress::Stage::verifying);

    // Only the files the agent wrote: a pull request's own content (a
    // Markdown hard line break, a blank line at a file's end) was reviewed
    // as it is and never fails the release. Against the base, not the work
    // tree: every merge is committed by now, so only the commits can still
    // hold a marker or a white-space error.
    const QStringList resolved = agentResolvedPaths(combination.trace.sources);
    if (!resolved.isEmpty()) {
        QStringList check{u"--literal-pathspecs"_s, u"diff"_s, u"--check"_s, baseSHA, u"HEAD"_s, u"--"_s};
        check += resolved;
        co_await runCommand(check, combination.worktree, std::nullopt, runKey);
    }

    const QStringList revParseHead{u"rev-parse"_s, u"HEAD"_s};
    const CommandResult head = co_await runCommand(revParseHead, combination.worktree, std::nullopt, runKey);
    const QString finalHead = head.standardOutput.trimmed();

    std::optional<QStringList> finalChangedPaths;
    try {
        const QStringList changed{u"diff"_s, u"--name-only"_s, u"-z"_s, baseSHA, u"HEAD"_s};
        const CommandResult listed = co_await runCommand(changed, combination.worktree, std::nullopt, runKey);
        QStringList safe;
        for (const QString &path : nulSeparated(listed.standardOutput)) {
            if (isSafeRelativePath(path))
                safe.append(path);
        }
        finalChangedPaths = std::move(safe);
    } catch (...) {
        // Absent from the reports; every path no later pull request touches
        // then counts as lost.
    }

    combination.trace.finalHeadSha = finalHead;
    combination.trace.finalChangedPaths = finalChangedPaths;
    combination.trace.missingNonOverlappingPaths =
        missingNonOverlappingPaths(combination.trace.sources, finalChangedPaths.value_or(QStringList{}));
    LocalReleaseResolutionRequest report =
        LocalReleaseResolutionRequest::traceUpdate(combination.manifest.executionID, combination.trace);
    co_await postReleaseReportIgnoringFailure(combination.manifest.releaseID, std::move(report));
}

QCoro::Task<void> LocalCodexExecutionService::pushCombinedRelease(ReleaseCombination &combination)
{
    const QStringList missing = combination.trace.missingNonOverlappingPaths.value_or(QStringList{});
    if (!missing.isEmpty())
        throw LocalCodexExecutionError::commandFailed(lostChangesPrefix.toString() + missing.join(u", "_s));

    setReleaseStage(combination.manifest.releaseID, combination.manifest.executionID,
                    LocalReleaseResolutionProgress::Stage::pushing);
    // Not forced: a release branch holding a commit the combination lacks
    // refuses the push.
    const QStringList push{u"push"_s, u"origin"_s, u"HEAD:refs/heads/"_s + combination.manifest.releaseBranch};
    const std::optional<QString> token = combination.manifest.gitToken;
    co_await runCommand(push, combination.worktree, token, combination.runKey);

    const QString finalHead = combination.trace.finalHeadSha.value_or(QString());
    QStringList files = combination.trace.finalChangedPaths.value_or(QStringList{});
    LocalReleaseResolutionRequest report = LocalReleaseResolutionRequest::completed(
        combination.manifest.executionID, combination.manifest.releaseBranch, finalHead, std::move(files),
        combination.trace);
    co_await postReleaseResolution(combination.manifest.releaseID, std::move(report));
}

} // namespace corvane
