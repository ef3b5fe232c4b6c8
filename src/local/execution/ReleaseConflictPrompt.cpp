/*
 * Assembles the prompt by appending fixed text and caller data in one pass, with no state kept
 * between calls. The three constants frame the variable parts in this order: pull request number,
 * title, conflicted paths, instructions, then the whole release as context. Titles and paths go in
 * as received, so any filtering has to happen before the call.
 */
#include "local/execution/ReleaseConflictPrompt.h"

namespace corvane {

namespace {

// The pieces join inside a sentence: this one ends in "#" and the next starts with ")", so number
// 12 titled Fix login reads "#12 (Fix login) after earlier".
constexpr QStringView opening =
    u"Resolve only the current Git merge conflict for the combined release.\n\nWork in the provided isolated "
    u"repository worktree. The current merge is combining pull request #";
constexpr QStringView afterTitle = u") after earlier selected changes were already integrated.\n\nConflicted files:\n";
constexpr QStringView instructions =
    u"\n\nResolve only the conflicted areas in those files. Preserve every non-conflicting change already "
    u"present in the worktree and preserve the intent of this pull request. Do not refactor, investigate "
    u"unrelated code, install dependencies, run validation, commit, or push. Corvane owns staging, the merge "
    u"commit, and pushing the release branch.\n\nSelected Task context:\n";

} // namespace

QString makeReleaseConflictPrompt(const LocalReleaseResolutionManifest &manifest,
                                  const LocalReleaseResolutionPullRequest &conflicting,
                                  const QStringList &conflictedPaths)
{
    QStringList conflictedItems;
    conflictedItems.reserve(conflictedPaths.size());
    for (const QString &path : conflictedPaths)
        conflictedItems.append(QStringLiteral("- ") + path);

    QStringList contextItems;
    contextItems.reserve(manifest.sourcePullRequests.size());
    // The two-argument arg() fills both places in one pass, so a title that itself contains "%2"
    // stays intact.
    for (const LocalReleaseResolutionPullRequest &pullRequest : manifest.sourcePullRequests)
        contextItems.append(
            QStringLiteral("%1 (PR #%2)").arg(pullRequest.title, QString::number(pullRequest.pullRequestNumber)));

    QString prompt;
    prompt += opening;
    prompt += QString::number(conflicting.pullRequestNumber);
    prompt += u" (";
    prompt += conflicting.title;
    prompt += afterTitle;
    prompt += conflictedItems.join(u'\n');
    prompt += instructions;
    prompt += contextItems.join(QStringLiteral(", "));
    return prompt;
}

} // namespace corvane
