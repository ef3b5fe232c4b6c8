// The local task run: from the service's start answer to a pushed branch,
// with its failure reports, its cancellation and the review-feedback start.

#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "local/execution/LocalExecutionPathRules.h"
#include "local/execution/LocalWorktreeHygiene.h"
#include "local/execution/StructuredResultFile.h"
#include "platform/Settle.h"
#include "platform/Text.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

namespace {

// UTC, whole seconds, "Z".
QString isoTime(std::chrono::system_clock::time_point time)
{
    // The cast cuts the fraction off: a time 1.9 seconds after the epoch is printed as
    // 1970-01-01T00:00:01Z. The exact length of a run therefore travels separately, as durationMs.
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

// The short name is the last non-empty piece of the full name, so both "acme/tools" and
// "acme/tools/" give "tools". A full name without any piece, such as "" or "/", serves as the name
// unchanged.
RepositorySummaryDTO repositoryOf(const StartResponse::Repository &repository)
{
    const QStringList pieces = repository.fullName.split(u'/', Qt::SkipEmptyParts);
    return RepositorySummaryDTO{.id = repository.id,
                                .name = pieces.isEmpty() ? repository.fullName : pieces.last(),
                                .fullName = repository.fullName};
}

// The start of the title, never ending inside a surrogate pair.
QString commitMessage(const QString &title)
{
    // Lengths count UTF-16 units. If the limit falls in the middle of an emoji, the last unit kept
    // would be a high surrogate, so it goes too and the text ends one unit below the limit. A
    // title that fits is taken whole, whatever its last unit.
    qsizetype length = std::min(title.size(), LocalCodexExecutionService::commitTitleLength);
    if (length < title.size() && length > 0 && title.at(length - 1).isHighSurrogate())
        --length;
    // The limit covers the title alone; the author name and ": " come on top of it.
    return LocalCodexExecutionService::commitAuthorName.toString() + u": "_s + title.left(length);
}

// Both failure reports of a run, a failed agent process and an unusable result, describe the
// process through this. The status becomes the exit code.
LocalAgentProcessExit processExitOf(const CodexResult &result)
{
    return LocalAgentProcessExit{.commandTelemetry = result.commandTelemetry,
                                 .standardOutput = result.standardOutput,
                                 .standardError = result.standardError,
                                 .exitCode = result.status,
                                 .terminationReason = result.terminationReason};
}

// git ends a printed hash with a newline. Without the trim two equal hashes could differ when
// compared, and the newline would travel into later git arguments.
QString trimmedOutput(const CommandResult &result)
{
    return text::trimmed(result.standardOutput);
}

} // namespace

// Returns without waiting for the run. A task of another executor, or one whose claim fails, is
// passed over silently, whereas startFeedbackRun throws when the claim fails.
void LocalCodexExecutionService::startLocalRunIfNeeded(const TaskDTO &task, QString executionPath)
{
    if (task.executor.type != ExecutorType::corvane)
        return;
    if (!claimTaskRun(task.id))
        return;
    // With neither feedback nor a start answer, runLocalTask picks the provider and posts the
    // start itself.
    keepInBackground(runTaskToEnd(task, std::nullopt, std::nullopt, std::move(executionPath)));
}

// The caller waits here for the service's answer to the start; only the run that follows goes to
// the background. Blank feedback is refused before anything is claimed or posted.
QCoro::Task<void> LocalCodexExecutionService::startFeedbackRun(TaskDTO task, QString feedback)
{
    if (task.executor.type != ExecutorType::corvane)
        co_return;
    const QString trimmed = text::trimmed(feedback);
    if (trimmed.isEmpty())
        throw LocalCodexExecutionError::commandFailed(feedbackRequiredSentence.toString());
    // Claimed before the first suspension, so a second call made while the start is being posted
    // finds the task taken. From here on the claim has to be given back: by runTaskToEnd at its
    // end, or below when no start was obtained.
    if (!claimTaskRun(task.id))
        throw LocalCodexExecutionError::commandFailed(alreadyRunningSentence.toString());

    LocalExecutionRequest request = LocalExecutionRequest::startFeedback(trimmed);
    // settle holds a failure as a value, which leaves room to release the claim before the result
    // is taken.
    Settled<StartResponse> started = co_await settle(m_exchange.postStart(task.id, std::move(request)));
    if (!started.ok())
        releaseTaskRun(task.id);
    // The text of the feedback has already gone out with the start request. runLocalTask only
    // looks at whether there is feedback, to choose the branch and to check its tip.
    keepInBackground(runTaskToEnd(task, trimmed, started.take(), reviewFeedbackExecutionPath.toString()));
}

void LocalCodexExecutionService::cancelTaskRun(const QString &taskID)
{
    // Without a run there is nothing to stop: a mark would silently end the
    // task's next run, and a worktree kept for a retry must stay.
    if (m_activeTaskIDs.contains(taskID)) {
        // The mark comes before the stop: the run wakes up when its process ends, and it must find
        // the mark by then, or it would report the signal as a failure of the agent.
        m_cancellationRequested.insert(taskID);
        // The whole process group gets the signal at once; the stop's wait
        // for its end goes on in the background.
        keepInBackground(stopProcess(taskID));
        // The path is copied out first because erasing the entry ends the iterator's validity. No
        // entry exists while the worktree is still being prepared; runLocalTask checks the mark
        // itself right after that.
        if (const auto worktree = m_activeWorktrees.find(taskID); worktree != m_activeWorktrees.end()) {
            const QString folder = worktree.value();
            m_activeWorktrees.erase(worktree);
            LocalWorktreeHygiene::removeManagedFolder(folder);
        }
        // This follows the removal of the folder, since git prunes only registrations whose folder
        // is gone.
        if (const auto source = m_activeWorktreeSources.find(taskID); source != m_activeWorktreeSources.end()) {
            const QString repository = source.value();
            m_activeWorktreeSources.erase(source);
            keepInBackground(pruneWorktreeRegistrations(repository));
        }
    }
    // The event is posted even when no run is active here. The lambda captures nothing and takes
    // the service and the id as parameters: parameters are kept in the coroutine's frame, while
    // captures would die with the temporary lambda at the end of this statement, before the post
    // is answered.
    keepInBackground([](LocalCodexExecutionService *service, QString id) -> QCoro::Task<void> {
        try {
            LocalExecutionRequest request = LocalExecutionRequest::cancel();
            co_await service->m_exchange.postTaskEvent(id, std::move(request));
        } catch (...) {
            // The run's own end settles the task on the service.
        }
    }(this, taskID));
}

void LocalCodexExecutionService::cancelAllRuns()
{
    // The loops walk copies, because a run that ends takes its id out of the live set.
    const QList<QString> taskIDs(m_activeTaskIDs.cbegin(), m_activeTaskIDs.cend());
    for (const QString &taskID : taskIDs)
        cancelTaskRun(taskID);
    const QList<QString> releaseIDs(m_activeReleaseIDs.cbegin(), m_activeReleaseIDs.cend());
    for (const QString &releaseID : releaseIDs)
        cancelReleaseResolution(releaseID);
}

QCoro::Task<void> LocalCodexExecutionService::waitForLocalRuns() const
{
    // Work started while waiting is waited for too.
    for (;;) {
        // The search starts over after every wait, since keepInBackground may add to the list or
        // drop entries while this is suspended. The entry is copied out of the list, so the handle
        // outlives its removal there.
        std::optional<SharedTask<void>> pending;
        for (const SharedTask<void> &work : m_backgroundWork) {
            if (!work.isFinished()) {
                pending = work;
                break;
            }
        }
        if (!pending)
            co_return;
        co_await pending->wait();
    }
}

void LocalCodexExecutionService::keepInBackground(QCoro::Task<void> work)
{
    // Finished work is dropped only when new work arrives, which keeps the list from growing with
    // every run. Finished entries can stay until then, so waitForLocalRuns has to skip them.
    m_backgroundWork.removeIf([](const SharedTask<void> &done) { return done.isFinished(); });
    m_backgroundWork.append(SharedTask<void>(std::move(work)));
}

void LocalCodexExecutionService::removeTaskWorktreeInBackground(const QString &taskID)
{
    keepInBackground(removeTaskWorktree(taskID));
}

// The outer frame of a run whose claim is already held: it lets runLocalTask work, turns an
// exception that escapes it into one report, and then clears the task's state whatever the
// outcome. The arguments are taken by value because the run outlives the caller.
QCoro::Task<void> LocalCodexExecutionService::runTaskToEnd(TaskDTO task, std::optional<QString> feedback,
                                                           std::optional<StartResponse> startResponse,
                                                           QString executionPath)
{
    // Copied before the task is moved into runLocalTask; everything after that needs the id.
    const QString taskID = task.id;
    // Left behind only when the app ends without this run's end: a later
    // launch then tells the service the run is gone.
    writeRunRecord(taskID);
    // C++ allows no co_await inside a catch handler, so the handlers only build the report and it
    // is sent after them.
    std::optional<LocalExecutionRequest> report;
    try {
        co_await runLocalTask(std::move(task), std::move(feedback), std::move(startResponse),
                              std::move(executionPath));
    } catch (const std::exception &error) {
        // A cancelled run's errors are the cancellation's doing.
        if (!m_cancellationRequested.contains(taskID))
            report = LocalExecutionRequest::runFailure(error);
    } catch (...) {
        // This exception is not a std::exception and has no text to pass on, so the general
        // sentence is the reason.
        if (!m_cancellationRequested.contains(taskID))
            report = LocalExecutionRequest{.action = u"fail"_s,
                                           .reason = LocalCodexExecutionError::commandFailedSentence.toString()};
    }
    if (report) {
        try {
            co_await m_exchange.postTaskEvent(taskID, std::move(*report));
        } catch (...) {
            // The service learns of the run's end by its next report.
        }
    }
    // The id stays active until the report is through, so a cancellation that arrives meanwhile
    // still finds a run. The mark has to go as well: runLocalTask tests it first, and a leftover
    // one would end the task's next run before it began.
    m_activeTaskIDs.remove(taskID);
    m_cancellationRequested.remove(taskID);
    m_taskGitFolders.remove(taskID);
    removeRunRecord(taskID);
}

// Works through one run in order: start, worktree, prompt, agent, checks, commit, push,
// completion. It returns quietly where the outcome was already reported or the run was cancelled,
// and throws for other failures, which runTaskToEnd reports. A feedback run brings its start
// answer along; any other run obtains it here.
QCoro::Task<void> LocalCodexExecutionService::runLocalTask(TaskDTO task, std::optional<QString> feedback,
                                                           std::optional<StartResponse> givenStart,
                                                           QString executionPath)
{
    const QString taskID = task.id;
    if (m_cancellationRequested.contains(taskID))
        co_return;
    // Taken before the provider is chosen and the start is posted, so the reported duration covers
    // the preparation as well as the agent's own time.
    const std::chrono::system_clock::time_point startedAt = std::chrono::system_clock::now();
    const bool feedbackRun = feedback.has_value();

    StartResponse start;
    if (givenStart) {
        start = std::move(*givenStart);
    } else {
        const std::optional<LocalExecutionProviderKind> chosen = co_await connectedProvider();
        // No provider can be named here, so the report carries none; the second connection report
        // below names the one that is missing.
        if (!chosen) {
            try {
                LocalExecutionRequest request = LocalExecutionRequest::connectionRequired(std::nullopt);
                co_await m_exchange.postTaskEvent(taskID, std::move(request));
            } catch (...) {
            }
            co_return;
        }
        LocalExecutionRequest request = LocalExecutionRequest::start(*chosen);
        start = co_await m_exchange.postStart(taskID, std::move(request));
    }

    const LocalExecutionProviderKind provider = start.provider;
    // The provider that counts is the one in the service's answer. A feedback run has not had any
    // connection checked yet, and for other runs the answer need not repeat the choice made above.
    const bool connected = co_await isProviderConnected(provider);
    if (!connected) {
        try {
            LocalExecutionRequest request = LocalExecutionRequest::connectionRequired(provider);
            co_await m_exchange.postTaskEvent(taskID, std::move(request));
        } catch (...) {
        }
        co_return;
    }

    const RepositorySummaryDTO repository = repositoryOf(start.repository);
    // A first run builds on the base branch, a feedback run on the task's own branch, and both
    // push to start.branch. With base "main" and branch "fix-1", the first run checks out main and
    // pushes to fix-1, while a feedback run checks out fix-1.
    const QString checkoutBranch = feedbackRun ? start.branch : start.baseBranch;
    // The name becomes part of ref names and git arguments below, so a malformed one ends the run
    // before a worktree is made.
    if (!LocalWorktreeHygiene::isValidBranchName(checkoutBranch))
        throw LocalCodexExecutionError::commandFailed(invalidBranchSentence.toString());

    const QString worktree = co_await prepareTaskWorktree(taskID, repository, start.baseBranch, checkoutBranch,
                                                          start.repository.cloneUrl, start.gitToken);
    // From here on cancelTaskRun can find and remove the folder. A cancellation during the
    // preparation found no entry, so the mark is checked straight away and the folder removed
    // here.
    m_activeWorktrees.insert(taskID, worktree);
    if (m_cancellationRequested.contains(taskID)) {
        removeTaskWorktreeInBackground(taskID);
        co_return;
    }

    // Every later failure removes the worktree, unless a retry marker keeps it.
    bool keepWorktree = false;
    std::exception_ptr failure;
    try {
        const QStringList revParse{u"rev-parse"_s, u"HEAD"_s};
        // The branch's tip as fetched, also below a commit that a kept
        // worktree holds from an earlier attempt: what this run has to push
        // is everything beyond it.
        const QStringList baseOf{u"merge-base"_s, u"HEAD"_s, u"refs/remotes/origin/"_s + checkoutBranch};
        // Example: origin/main is at A and a kept worktree has commit B on top of it. The merge
        // base is A, so B counts as unpushed below; taking HEAD as the base would hide it.
        const CommandResult base = co_await runCommand(baseOf, worktree, std::nullopt, taskID);
        const QString baseSha = trimmedOutput(base);
        // The feedback refers to the commit named in the start answer. If the fetched branch
        // yields another base, the branch has moved and the run ends. Without a named commit the
        // check is skipped.
        if (feedbackRun && start.headSha && !start.headSha->isEmpty()) {
            if (baseSha.compare(*start.headSha, Qt::CaseInsensitive) != 0)
                throw LocalCodexExecutionError::commandFailed(headMovedSentence.toString());
        }

        // Progress is only a notice: if posting it fails, the run goes on.
        try {
            LocalExecutionRequest request = LocalExecutionRequest::progress(LocalExecutionProgressStage::implementingFix);
            co_await m_exchange.postTaskEvent(taskID, std::move(request));
        } catch (...) {
        }
        // The prompt can be requested only now, because the request carries the worktree's path.
        LocalExecutionRequest promptRequest = LocalExecutionRequest::prompt(worktree);
        const PromptResponse prompt = co_await m_exchange.postPrompt(taskID, std::move(promptRequest));
        // A cancellation may have come during the requests above, when there was no agent process
        // to stop. Without this check the agent would still be launched.
        if (m_cancellationRequested.contains(taskID)) {
            removeTaskWorktreeInBackground(taskID);
            co_return;
        }

        CodexResult agent;
        // Only runCodex receives the result path from the service and the execution path;
        // runClaude works out its result file from the worktree.
        if (provider == LocalExecutionProviderKind::claude) {
            agent = co_await runClaude(taskID, worktree, prompt.prompt, start);
        } else {
            agent = co_await runCodex(taskID, worktree, prompt.prompt, prompt.resultPath, start.mode, executionPath);
        }

        // A failed agent ends the run by a return, not an exception, so that the report can carry
        // the process's output and telemetry. Its worktree goes without a retry marker, even if it
        // holds changes.
        if (agent.status != 0) {
            // A cancelled agent ends by the signal; the cancellation was
            // reported, so no failure is.
            if (!m_cancellationRequested.contains(taskID)) {
                const QString output = processFailureReason(agent.standardError, agent.standardOutput);
                const QString reason =
                    provider == LocalExecutionProviderKind::claude ? claudeFailureMessage(output) : output;
                LocalExecutionRequest request =
                    LocalExecutionRequest::processFailure(processExitOf(agent), reason, provider);
                try {
                    co_await m_exchange.postTaskEvent(taskID, std::move(request));
                } catch (...) {
                }
            }
            removeTaskWorktreeInBackground(taskID);
            co_return;
        }

        // Nothing of the agent runs any more; from here on git must find the
        // repository where it was prepared.
        verifyTaskGitLink(taskID);
        // Before any listing that could look inside a repository the agent
        // made; such a worktree is not kept for another attempt either.
        co_await refuseNestedRepositories(worktree, taskID, baseSha);

        try {
            LocalExecutionRequest request = LocalExecutionRequest::progress(LocalExecutionProgressStage::runningChecks);
            co_await m_exchange.postTaskEvent(taskID, std::move(request));
        } catch (...) {
        }

        // The run's change is everything from the base to the worktree: what
        // the agent left uncommitted and what it committed itself.
        // Every name as it is and once, new folders by their files.
        const QStringList status{u"status"_s,           u"--porcelain"_s,           u"-z"_s,
                                 u"--no-renames"_s,     u"--untracked-files=all"_s, u"--ignore-submodules=all"_s};
        QStringList changedPaths = co_await porcelainChangedPaths(status, worktree, taskID);
        const CommandResult agentCommit = co_await runCommand(revParse, worktree, std::nullopt, taskID);
        const QString agentHead = trimmedOutput(agentCommit);
        QStringList committedPaths;
        // The status listing leaves out what the agent committed itself, so the diff from the base
        // adds it. If the agent committed a.cpp and left b.cpp edited, the status gives b.cpp, the
        // diff a.cpp, and the list holds both; a path found in both listings is kept once.
        if (agentHead != baseSha) {
            const QStringList committed{u"diff"_s, u"--name-only"_s, u"-z"_s, u"--no-renames"_s, baseSha, agentHead};
            const CommandResult listed = co_await runCommand(committed, worktree, std::nullopt, taskID);
            committedPaths = nulSeparated(listed.standardOutput);
            for (const QString &path : std::as_const(committedPaths)) {
                if (!changedPaths.contains(path))
                    changedPaths.append(path);
            }
        }
        const std::optional<QString> failureCode =
            structuredResultFailureCategory(false, agent.resultFileState, agent.resultJSON);
        // An empty failureCode compares unequal, so this is false for a result without a failure.
        const bool nonSuccess = failureCode == StructuredResultFailure::resultNonSuccess;

        // Ends the run for every failure category except a non-success result without changes.
        // That one goes on to the completion report, because nothing was altered and the result
        // itself is the answer.
        if (failureCode && (!changedPaths.isEmpty() || !nonSuccess)) {
            // Only changes are worth keeping for a retry. If the marker can't be written the
            // worktree is removed as well, since the next run would not recognise it as kept.
            const bool marked = !changedPaths.isEmpty() && writeRetryMarker(taskID);
            LocalExecutionRequest request = LocalExecutionRequest::resultFailure(
                processExitOf(agent), agent.resultJSON, changedPaths, baseSha, *failureCode, provider);
            try {
                co_await m_exchange.postTaskEvent(taskID, std::move(request));
            } catch (...) {
            }
            if (!marked)
                removeTaskWorktreeInBackground(taskID);
            co_return;
        }

        // Stays equal to the base until a push has succeeded, so the completion report does not
        // name a commit that exists only here.
        QString headSha = baseSha;
        if (!changedPaths.isEmpty()) {
            // git exits with an error when the change adds whitespace errors or leftover conflict
            // markers. That ends the run before anything is staged.
            const QStringList check{u"diff"_s, u"--check"_s, baseSha};
            co_await runCommand(check, worktree, std::nullopt, taskID);
            // Lists, checks and stages the agent's paths literally.
            const QStringList staged = co_await stageChangedPaths(worktree, taskID, committedPaths);

            // Nothing is staged when the agent committed all its work itself. git commit would
            // then fail for having nothing to commit, so it is skipped.
            if (!staged.isEmpty()) {
                // The identity belongs to this commit alone: "git config" in a
                // linked worktree would write the user's own repository settings.
                const QStringList commit{u"-c"_s,
                                         u"user.name="_s + commitAuthorName.toString(),
                                         u"-c"_s,
                                         u"user.email="_s + commitAuthorEmail.toString(),
                                         u"commit"_s,
                                         u"-m"_s,
                                         commitMessage(task.title)};
                co_await runCommand(commit, worktree, std::nullopt, taskID);
            }
        }

        // Pushed whenever the branch holds anything beyond the base: this
        // run's commits, the agent's own, or a commit an earlier attempt kept
        // because its push was refused.
        const CommandResult branchTip = co_await runCommand(revParse, worktree, std::nullopt, taskID);
        const QString head = trimmedOutput(branchTip);
        // A non-success result gets this far only without changed paths. The second test keeps
        // such a run from pushing even an empty commit.
        if (head != baseSha && !nonSuccess) {
            // prepareTaskWorktree set the repository this task may talk to. Without that entry
            // there is nothing to hold the push against, and the token is not handed to the
            // transport.
            const auto expected = m_expectedGitRepositories.constFind(taskID);
            if (expected == m_expectedGitRepositories.cend())
                throw LocalCodexExecutionError::commandFailed(missingRepositoryScopeSentence.toString());
            const QString expectedRepository = expected.value();
            // The worktree's HEAD is detached, so the target ref is written out in full, which
            // also lets the push create the branch. There is no force: the remote refuses the push
            // if its branch holds commits this one lacks.
            const QStringList push{u"push"_s, u"origin"_s, u"HEAD:refs/heads/"_s + start.branch};
            try {
                const TrustedLocalGitTransport::Result pushed = co_await TrustedLocalGitTransport::run(
                    push, worktree, expectedRepository, start.gitToken, transportGitRunner(taskID));
                // A refused push comes back as a status. Throwing takes it through the handler
                // below, which tries to keep the worktree.
                if (pushed.status != 0)
                    throw LocalCodexExecutionError::commandFailed(pushed.standardError.trimmed());
            } catch (...) {
                // The commit exists only here: keep it for the next attempt.
                keepWorktree = writeRetryMarker(taskID);
                throw;
            }
            headSha = head;
        }

        const bool evidenceVerified = verifyAlreadySatisfiedEvidence(agent.resultJSON, worktree);
        const std::chrono::system_clock::time_point completedAt = std::chrono::system_clock::now();
        // An exit code of 0 is certain here, since a run whose agent ended otherwise has already
        // returned.
        LocalExecutionRequest complete{
            .action = u"complete"_s,
            .resultJSON = agent.resultJSON,
            .changedFiles = changedPaths,
            .executedCommands = agent.executedCommands,
            .commandTelemetry = agent.commandTelemetry,
            .alreadySatisfiedEvidenceVerified = evidenceVerified,
            .branch = start.branch,
            .headSha = headSha,
            .baseSha = baseSha,
            .standardOutput = agent.standardOutput,
            .standardError = agent.standardError,
            .exitCode = 0,
            .model = agent.model,
            .reasoningEffort = agent.reasoningEffort,
            .sessionId = agent.sessionID,
            .startedAt = isoTime(startedAt),
            .completedAt = isoTime(completedAt),
            .durationMs = durationMilliseconds(startedAt, completedAt),
            .provider = provider,
        };
        // If this post fails, the handler below removes the worktree even though the push went
        // through, and runTaskToEnd reports the failure. After a successful post this method
        // leaves the worktree in place.
        co_await m_exchange.postComplete(taskID, std::move(complete));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!keepWorktree)
            removeTaskWorktreeInBackground(taskID);
        // Passed on so that runTaskToEnd can report it, unless the run was cancelled.
        std::rethrow_exception(failure);
    }
}

// The start answer is held by reference across suspensions, so the caller has to keep it alive
// until this ends. runLocalTask does so by awaiting the call directly on its own local.
QCoro::Task<CodexResult> LocalCodexExecutionService::runClaude(QString taskID, QString worktree, QString prompt,
                                                               const StartResponse &startResponse)
{
    const LocalProviderInvocation invocation =
        co_await m_claude->makeInvocation(std::move(prompt), startResponse.mode, startResponse.providerSessionId);
    ProcessEnvironment environment = invocation.environment;
    std::optional<QByteArray> input = invocation.input;
    std::optional<QString> key = taskID;
    // Launched under the task's id, the key by which cancelTaskRun asks for the process to be
    // stopped.
    const CommandResult process = co_await launchProcess(std::move(key), invocation.executable, invocation.arguments,
                                                         worktree, std::move(environment), std::move(input));
    // Only the worktree's own result file is read and removed, whatever the
    // service named.
    const QString resultPath = structuredResultFilePath(worktree);
    // Read first, then removed: a file left behind could be listed as a change of the agent, or be
    // taken for the result of a later attempt in a kept worktree.
    const StructuredResultFileContents resultFile = readStructuredResultFile(resultPath);
    QFile::remove(resultPath);
    co_return makeClaudeRunResult(process, resultFile, invocation.model, invocation.reasoningEffort);
}

} // namespace corvane
