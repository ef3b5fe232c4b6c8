// A release merge's conflict resolved by the agent the manifest names: the
// conflicted files handed over with a narrow prompt, the agent's work
// checked, and the merge concluded by the app itself.

#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "local/execution/LocalExecutionPathRules.h"
#include "local/execution/ReleaseConflictPrompt.h"

#include <QFile>
#include <QStringDecoder>

#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView releaseConflictExecutionPath = u"release_conflict_resolution";
// Claude Code's work mode for a conflict.
constexpr QStringView releaseConflictWorkMode = u"standard";

bool isLineBreak(QChar character)
{
    switch (character.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

bool isMarkerLine(QStringView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && line[start].isSpace())
        ++start;
    while (end > start && line[end - 1].isSpace())
        --end;
    const QStringView trimmed = line.mid(start, end - start);
    return trimmed.startsWith(u"<<<<<<<") || trimmed == u"=======" || trimmed.startsWith(u">>>>>>>");
}

// Paths of a listing run with -z, as git wrote them; only those that stay
// inside the repository.
QStringList safePathsOf(const QString &nulSeparated)
{
    QStringList paths;
    for (const QString &path : nulSeparated.split(QChar(u'\0'), Qt::SkipEmptyParts)) {
        if (isSafeRelativePath(path))
            paths.append(path);
    }
    return paths;
}

} // namespace

bool LocalCodexExecutionService::fileHasConflictMarkers(const QString &path, const QString &worktree)
{
    // Joined by hand: QDir takes a name starting with ":" for a resource.
    QFile file(worktree + u'/' + path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return false;

    // A "\r\n" pair splits into a line and an empty one, which counts for
    // nothing.
    qsizetype lineStart = 0;
    for (qsizetype index = 0; index <= text.size(); ++index) {
        if (index < text.size() && !isLineBreak(text[index]))
            continue;
        if (isMarkerLine(QStringView(text).mid(lineStart, index - lineStart)))
            return true;
        lineStart = index + 1;
    }
    return false;
}

QCoro::Task<void> LocalCodexExecutionService::resolveReleaseConflict(ReleaseCombination &combination,
                                                                     qsizetype index, QStringList changedPaths,
                                                                     QString preMergeHead,
                                                                     std::exception_ptr mergeFailure)
{
    const QString &runKey = combination.runKey;
    const QString &worktree = combination.worktree;
    const LocalReleaseResolutionPullRequest pullRequest = combination.manifest.sourcePullRequests.at(index);

    // Read with -z and staged from a NUL-separated list: a listing without
    // it C-quotes "café.txt", which then matches no file.
    const QStringList unmerged{u"diff"_s, u"--name-only"_s, u"-z"_s, u"--diff-filter=U"_s};
    const CommandResult listed = co_await runCommand(unmerged, worktree, std::nullopt, runKey);
    const QStringList conflictPaths = safePathsOf(listed.standardOutput);
    if (conflictPaths.isEmpty())
        std::rethrow_exception(mergeFailure);

    combination.trace.sources[index] =
        combination.trace.sources.at(index).conflicted(preMergeHead, std::move(changedPaths), conflictPaths);
    LocalReleaseResolutionRequest conflictReport =
        LocalReleaseResolutionRequest::traceUpdate(combination.manifest.executionID, combination.trace);
    co_await postReleaseReportIgnoringFailure(combination.manifest.releaseID, std::move(conflictReport));

    setReleaseStage(combination.manifest.releaseID, combination.manifest.executionID,
                    LocalReleaseResolutionProgress::Stage::resolvingConflict, pullRequest.pullRequestNumber);
    const QString prompt = makeReleaseConflictPrompt(combination.manifest, pullRequest, conflictPaths);
    CommandResult agent;
    if (combination.manifest.provider == LocalExecutionProviderKind::claude) {
        std::optional<QString> workMode = releaseConflictWorkMode.toString();
        LocalProviderInvocation invocation = co_await m_claude->makeInvocation(prompt, workMode, std::nullopt);
        std::optional<QString> key = runKey;
        agent = co_await launchProvider(std::move(key), std::move(invocation), worktree);
    } else {
        agent = co_await runReleaseConflictCodex(runKey, worktree, prompt);
    }
    if (agent.status != 0)
        throw LocalCodexExecutionError::codexFailed(releaseConflictAgentFailedSentence.toString());

    QStringList marked;
    for (const QString &path : conflictPaths) {
        if (fileHasConflictMarkers(path, worktree))
            marked.append(path);
    }
    if (!marked.isEmpty())
        throw LocalCodexExecutionError::commandFailed(unresolvedMarkersPrefix.toString() + marked.join(u", "_s));

    // Literal pathspecs: a file named ":(glob)*" stages that one file, not
    // every file. A file the agent deleted is staged as removed.
    QByteArray pathList;
    for (const QString &path : conflictPaths) {
        pathList += path.toUtf8();
        pathList += '\0';
    }
    const QStringList add{u"--literal-pathspecs"_s, u"add"_s, u"-A"_s, u"--pathspec-from-file=-"_s,
                          u"--pathspec-file-nul"_s};
    co_await runGitWithInput(add, worktree, std::move(pathList), runKey);

    const QStringList stages{u"ls-files"_s, u"-u"_s, u"-z"_s};
    const CommandResult staged = co_await runCommand(stages, worktree, std::nullopt, runKey);
    QStringList unresolved;
    for (const QString &entry : staged.standardOutput.split(QChar(u'\0'), Qt::SkipEmptyParts)) {
        const qsizetype tab = entry.indexOf(u'\t');
        const QString path = tab < 0 ? entry : entry.mid(tab + 1);
        if (isSafeRelativePath(path))
            unresolved.append(path);
    }
    if (!unresolved.isEmpty())
        throw LocalCodexExecutionError::commandFailed(unresolvedEntriesPrefix.toString() +
                                                      unresolved.join(u", "_s));

    // The staged merge against HEAD: once staged, the work tree equals the
    // index and a plain "diff --check" would see nothing. Only the files the
    // agent wrote: the rest of the merge is the pull request's own content.
    QStringList check{u"--literal-pathspecs"_s, u"diff"_s, u"--cached"_s, u"--check"_s, u"--"_s};
    check += conflictPaths;
    co_await runCommand(check, worktree, std::nullopt, runKey);

    // The identity goes to this commit alone: "git config" here would write
    // the configuration the worktree shares with the user's own checkout.
    const QStringList commit{u"-c"_s, u"user.name="_s + releaseCommitterName.toString(),
                             u"-c"_s, u"user.email="_s + releaseCommitterEmail.toString(),
                             u"commit"_s, u"--no-edit"_s};
    co_await runCommand(commit, worktree, std::nullopt, runKey);
    const QStringList revParseHead{u"rev-parse"_s, u"HEAD"_s};
    const CommandResult head = co_await runCommand(revParseHead, worktree, std::nullopt, runKey);

    combination.trace.sources[index] = combination.trace.sources.at(index).resolved(head.standardOutput.trimmed());
    LocalReleaseResolutionRequest resolvedReport =
        LocalReleaseResolutionRequest::traceUpdate(combination.manifest.executionID, combination.trace);
    co_await postReleaseReportIgnoringFailure(combination.manifest.releaseID, std::move(resolvedReport));
}

QCoro::Task<CommandResult> LocalCodexExecutionService::runReleaseConflictCodex(QString runKey, QString worktree,
                                                                               QString prompt)
{
    // Throws before anything starts when no Codex is installed. The user's
    // model and effort settings for task runs do not apply here.
    const QString executable = m_auth->codexExecutablePath();
    LocalCodexInvocation invocation{
        .taskID = std::nullopt,
        .executionPath = releaseConflictExecutionPath.toString(),
        .executable = executable,
        .arguments = codexArguments(worktree, false, std::nullopt, std::nullopt),
        .worktree = worktree,
        .environment = currentProcessEnvironment(),
        .input = prompt.toUtf8(),
        .model = std::nullopt,
        .reasoningEffort = std::nullopt,
    };
    QStringList arguments = invocation.arguments;
    ProcessEnvironment environment = invocation.environment;
    std::optional<QByteArray> input = invocation.input;
    std::optional<LocalCodexInvocation> record = std::move(invocation);
    std::optional<QString> key = std::move(runKey);
    co_return co_await launchProcess(std::move(key), executable, std::move(arguments), std::move(worktree),
                                     std::move(environment), std::move(input), std::move(record));
}

} // namespace corvane
