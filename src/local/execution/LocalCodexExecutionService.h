#pragma once

#include "local/execution/ClaudeExecutionProvider.h"
#include "local/execution/CodexLocalAuthService.h"
#include "local/execution/LocalAgentRunRecords.h"
#include "local/execution/LocalExecutionExchange.h"
#include "local/execution/LocalExecutionPreferences.h"
#include "local/execution/LocalExecutionProvider.h"
#include "local/execution/LocalReleaseResolutionRecords.h"
#include "local/git/TrustedLocalGitTransport.h"
#include "platform/ProcessRunner.h"
#include "platform/SharedTask.h"
#include "platform/ToolPaths.h"
#include "records/LocalExecutionProviderKind.h"
#include "records/LocalReleaseResolutionManifest.h"
#include "records/LocalReleaseResolutionProgress.h"
#include "records/RepositorySummaryDTO.h"
#include "records/TaskDTO.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace corvane {

class APIClient;
class KeychainStore;
class LocalRepositoryMappingStore;
class UserDefaults;

// The one object that runs tasks and release resolutions on this machine:
// it keeps the bookkeeping of the runs in progress (which task has which
// process, worktree and token scope), the three folders of local execution
// below the data folder, and the single road by which every child process
// of a run starts (launchProcess) and every git command of a run goes
// (runCommand).
//
// Fences: every child starts by absolute path with an explicit environment
// and leads its own process group, so stopping a run's process stops
// everything it started. Direct git commands run without hooks or a
// file-system monitor and never see CORVANE_GIT_TOKEN; a command that
// carries a token goes only through the trusted transport, and only for a
// task whose repository scope was recorded. An executable named "codex"
// starts only as the invocation its builder made.
//
// Lives on the main thread, where every field is read and written; child
// processes are awaited on its event loop. Construction starts the clean-up
// of what an earlier run of the app left behind, without waiting for it.
// AppModel owns the service for the app's lifetime and keeps the client,
// the mapping store, the user defaults and the keychain store alive longer;
// whoever destroys it first waits for its coroutines (the start-up clean-up
// included) to end.
class LocalCodexExecutionService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalCodexExecutionService)

public:
    // Below the data folder (QStandardPaths' GenericDataLocation).
    static constexpr QStringView taskWorktreeRootName = u"Corvane/worktrees/tasks";
    static constexpr QStringView releaseWorktreeRootName = u"Corvane/worktrees/releases";
    static constexpr QStringView repositoryCacheRootName = u"Corvane/repositories";

    static constexpr QStringView missingRepositoryScopeSentence =
        u"Authenticated Git repository scope is unavailable.";
    static constexpr QStringView uncanonicalCodexLaunchSentence =
        u"Local Codex launch rejected: codex exec must use the canonical invocation builder.";
    static constexpr QStringView changedCodexLaunchSentence =
        u"Local Codex launch rejected: canonical invocation changed before spawn.";
    // A direct git command's PATH when the app has none.
    static constexpr QStringView defaultSearchPath = u"/usr/bin:/bin:/usr/sbin:/sbin";

    // `auth` and `claude` absent: the real ones, on `runner` and the tool
    // table, Claude Code's API key in `keychain`.
    LocalCodexExecutionService(APIClient &apiClient, LocalRepositoryMappingStore &mappings, UserDefaults &defaults,
                               KeychainStore &keychain, ToolPaths tools = {}, ProcessRunner runner = ProcessRunner(),
                               std::unique_ptr<CodexLocalAuthService> auth = nullptr,
                               std::unique_ptr<ClaudeExecutionProvider> claude = nullptr,
                               QObject *parent = nullptr);
    ~LocalCodexExecutionService() override;

    CodexLocalAuthService &auth() const { return *m_auth; }
    ClaudeExecutionProvider &claude() const { return *m_claude; }
    LocalExecutionProviderPreferences &providerPreferences() { return m_providerPreferences; }
    CodexWorkModePreferences &codexWorkModePreferences() { return m_codexWorkModePreferences; }
    LocalExecutionExchange &exchange() { return m_exchange; }

    // The root folders, created (with their parents) when missing. Throw
    // FileSystemError when the data folder is unknown or a folder cannot be
    // made. Read the data folder at every call.
    static QString taskWorktreeRootURL();
    static QString releaseWorktreeRootURL();
    static QString repositoryCacheRootURL();

    // Clears what an interrupted run left behind: every release worktree
    // but those of releases being resolved, stray askpass files, unfinished
    // cache clones, task folders whose preparation never ended; and prunes
    // the worktree lists of the user's linked checkouts and of the caches.
    // Task worktrees that were made are kept. The folder work
    // is done before the first suspension; the prunes all start then and
    // run side by side, and the task ends when they have. Never throws;
    // every failure is skipped.
    QCoro::Task<void> cleanUpStaleLocalState();
    // Resumes once the clean-up that construction started has ended.
    QCoro::Task<void> waitForStartupCleanUp() const;
    // "worktree prune" in the repository, without a token or a task; any
    // failure is ignored.
    QCoro::Task<void> pruneWorktreeRegistrations(QString repository);

    // Starts one child process of a run and waits for its end: `executable`
    // with exactly `arguments` in `workingDirectory`, `environment` as its
    // whole environment, `standardInput` written and closed when given
    // (absent: /dev/null). While it runs it is the task's process in the
    // bookkeeping, so stopProcess reaches it. Returns the status, both
    // outputs (UTF-8; text that is not valid UTF-8 is empty) and how it
    // ended. Throws LocalCodexExecutionError::commandFailed when an
    // executable named "codex" comes without `invocation` or differs from it
    // in arguments or (standardised) folder, nothing started; and with the
    // standard error (else the standard output) when any program but "codex"
    // and "claude" ends with another status than 0, a signal included.
    // ProcessLaunchError when the child cannot start. The two agents start
    // under the tool table's agent reaper, so that nothing they start outlives
    // them, whichever way they end.
    QCoro::Task<CommandResult> launchProcess(std::optional<QString> taskID, QString executable, QStringList arguments,
                                             QString workingDirectory, ProcessEnvironment environment,
                                             std::optional<QByteArray> standardInput = std::nullopt,
                                             std::optional<LocalCodexInvocation> invocation = std::nullopt);
    // Reports the launch of a task's Codex invocation ("launch", with the
    // launch record; none without the invocation's task id), then launches
    // the invocation in its worktree. A failed report fails the launch and
    // nothing starts.
    QCoro::Task<CommandResult> launchCodex(LocalCodexInvocation invocation, std::optional<QString> taskID);
    // Launches a provider's agent (Claude Code) in the worktree.
    QCoro::Task<CommandResult> launchProvider(std::optional<QString> taskID, LocalProviderInvocation invocation,
                                              QString worktree);

    // Runs one git command of a run. Without a token: the tool table's git
    // with no hooks and no file-system monitor in front of `arguments` (and,
    // in the task's worktree, the git folders recorded when it was made), in
    // the app's environment without CORVANE_GIT_TOKEN and with PATH kept (or
    // defaultSearchPath when the app has none). With a token: through the
    // trusted transport, scoped to the task's recorded repository; no task
    // id or no recorded scope throws commandFailed
    // (missingRepositoryScopeSentence) and runs nothing. A returned result
    // always has status 0 (see launchProcess); a transported one has no
    // termination reason.
    QCoro::Task<CommandResult> runCommand(QStringList arguments, QString directory,
                                          std::optional<QString> gitToken = std::nullopt,
                                          std::optional<QString> taskID = std::nullopt);
    // The git runner handed to the transport: the tool table's git with
    // exactly the transport's arguments, folder and environment, under the
    // task. The service must outlive the transport's run.
    TrustedLocalGitTransport::Runner transportGitRunner(std::optional<QString> taskID);
    // The direct command's environment made from the app's: without the
    // token and without the variables that name a commit's author or
    // committer.
    static ProcessEnvironment runEnvironment(ProcessEnvironment appEnvironment);

    // The copier of dependency reuse: the tool table's copy tool with
    // `arguments` in `workingDirectory`, in the app's own environment, under
    // the task. True on success; a failure throws (launchProcess).
    QCoro::Task<bool> copyWithSystemTool(QStringList arguments, QString workingDirectory,
                                         std::optional<QString> taskID);

    // Forgets the run's scope, process, worktree and worktree source (a task
    // id, or a release's run key); deletes the worktree folder and prunes the
    // source's worktree list.
    // Does not stop the process (stopProcess does). Never throws.
    QCoro::Task<void> removeTaskWorktree(QString taskID);

    // Stops the process registered under the key (a task id, or "release:"
    // and a release id) and forgets it: its whole group gets SIGTERM, a grace
    // period, then SIGKILL. Resumes once it has ended; at once when none is
    // registered. The launch that started it returns (agents) or fails
    // (other programs) as the process ended. A process of the key that is
    // still starting is stopped as soon as it has started.
    QCoro::Task<void> stopProcess(QString key);
    bool hasActiveProcess(const QString &key) const { return m_activeProcesses.contains(key); }

    // Whether that agent is installed and signed in on this machine.
    QCoro::Task<bool> isProviderConnected(LocalExecutionProviderKind kind);

    // The repository ("owner/name") that the key's token-bearing commands may
    // reach; none removes it.
    void setExpectedGitRepository(const QString &key, std::optional<QString> repository);
    // The worktree of the task's run and the repository it is registered in.
    void registerTaskWorktree(const QString &taskID, QString worktree, std::optional<QString> source);

    // Repository cache and task worktrees
    static constexpr QStringView repositoryCacheMarkerName = u".corvane-repository-cache";
    static constexpr QStringView repositoryCacheMarkerText = u"corvane-repository-cache\n";
    static constexpr QStringView retryMarkerPrefix = u".corvane-retry-";
    static constexpr QStringView runRecordPrefix = u".corvane-running-";
    // Beside a task folder that a preparation is removing or making, until
    // the preparation has ended. One left by an app that ended meanwhile
    // names a folder that is no usable worktree: the start-up clean-up
    // removes the folder and the marker.
    static constexpr QStringView preparingMarkerPrefix = u".corvane-preparing-";
    static constexpr QStringView repositoryCacheUnavailableSentence = u"Corvane repository cache is unavailable.";
    static constexpr QStringView unmanagedRepositoryCacheSentence =
        u"The Corvane repository cache path is not managed by Corvane: ";
    static constexpr QStringView unverifiableTaskCheckoutSentence =
        u"The managed task checkout could not be verified safely, so it was not refreshed.";
    static constexpr QStringView dirtyTaskCheckoutSentence =
        u"The managed task checkout has uncommitted or untracked changes. Commit, stash, or discard them before "
        u"refreshing the task branch.";

    // The repository id, ":" and the full name: one cache fill per key.
    static QString repositoryCacheKey(const RepositorySummaryDTO &repository);
    // The cache folder of the repository below the repositories root
    // (created); throws FileSystemError as repositoryCacheRootURL does.
    static QString repositoryCacheFolder(const RepositorySummaryDTO &repository);
    // The repository's cache with `branch` fetched, shared: while a fill of
    // the repository runs, every caller waits for that one and gets its
    // folder or its error. The fill holds the service weakly and leaves its
    // entry when it ends, so a failed fill is tried afresh by the next call.
    QCoro::Task<QString> sharedRepositoryCache(QString taskID, RepositorySummaryDTO repository, QString branch,
                                               QString cloneURL, QString gitToken);
    // One fill: refreshes the marked cache folder (a broken one is removed
    // and cloned again) or clones it shallowly into a partial folder beside
    // it, stamps and moves it into place. Both networked steps carry the
    // token through the transport, scoped to the task's recorded repository.
    // Callers go through sharedRepositoryCache.
    QCoro::Task<QString> fillRepositoryCache(QString taskID, RepositorySummaryDTO repository, QString branch,
                                             QString cloneURL, QString gitToken);

    // The task's worktree for this run, as a folder: reused when a retry
    // marker says an earlier run kept it, else made afresh as a linked
    // worktree of the user's verified checkout (fetched) or of the cache,
    // at "origin/" + branch. Records the task's repository scope first; an
    // existing folder with changes is refused and left as it is.
    QCoro::Task<QString> prepareTaskWorktree(QString taskID, RepositorySummaryDTO repository, QString baseBranch,
                                             QString branch, QString cloneURL, QString gitToken);
    // The folder of the task's run, else its folder below the task root;
    // none unless it is a directory.
    std::optional<QString> retainedTaskWorktree(const QString &taskID) const;
    // Forgets and deletes the task's worktree and its retry marker, unless
    // the task is running. Never throws.
    QCoro::Task<void> discardTaskWorktree(QString taskID);
    // The agent to run with: the stored default when it is connected, else
    // the only connected one; none for both or neither.
    QCoro::Task<std::optional<LocalExecutionProviderKind>> connectedProvider();

    // The marker that keeps a task's worktree for its next run: a file below
    // the task root holding the task id.
    static QString retryMarkerURL(const QString &taskID);
    static bool writeRetryMarker(const QString &taskID);
    static void removeRetryMarker(const QString &taskID);
    static bool hasRetryMarker(const QString &taskID);
    // The record of a run begun on this computer, beside the task folders
    // for as long as the run goes on: one left by an app that was killed
    // names a task whose run the service may still show as working.
    static bool writeRunRecord(const QString &taskID);
    static void removeRunRecord(const QString &taskID);
    static bool hasRunRecord(const QString &taskID);

    // Codex invocation, staging and restart
    static constexpr QStringView unsafeRepositoryPathSentence =
        u"Corvane found an unsafe repository path and did not stage changes.";
    static constexpr QStringView noSafePathsSentence =
        u"Corvane found changes but no safe repository paths to commit.";
    static constexpr QStringView sensitivePathSentence =
        u"Corvane did not commit or push because the change includes a secret-sensitive file.";
    static constexpr QStringView unstagedPathSentence =
        u"Corvane did not commit or push because not every changed path could be staged safely.";
    static constexpr QStringView claudeNoUsageSentence =
        u"Claude Code couldn\u2019t run because your Claude account has no available usage.";
    static constexpr QStringView claudeAuthenticationSentence =
        u"Claude Code couldn\u2019t authenticate. Connect Claude Code on this computer and try again.";
    static constexpr QStringView claudeIncompleteSentence = u"Claude Code couldn\u2019t complete the task.";

    // The one command line of "codex exec": "exec" "--approve-for-me", the
    // model and the effort when given, "--json" when asked for, then "--cd"
    // and the worktree, and "-" (the prompt comes on standard input).
    static QStringList codexArguments(const QString &worktree, bool jsonEvents, const std::optional<QString> &model,
                                      const std::optional<QString> &reasoningEffort);
    // Runs Codex once on the task's worktree with the prompt on standard
    // input (the work mode's model and effort, none without a mode), through
    // launchCodex, then reads and removes the worktree's own result file.
    // `requestedResultPath` is what the service named; any other path is
    // neither read nor removed. A non-zero exit status is returned. Throws
    // CodexLocalAuthError when no Codex is installed (nothing reported), and
    // the launch's errors (the result file then left alone).
    QCoro::Task<CodexResult> runCodex(QString taskID, QString worktree, QString prompt, QString requestedResultPath,
                                      std::optional<QString> mode, QString executionPath);
    // The "thread_id" text of one event line that is a JSON object.
    static std::optional<QString> threadID(QStringView line);
    // The output, then every text inside each line that is a JSON object or
    // array (depth first), joined by line feeds: what failure phrases are
    // looked for in.
    static QString readableOutputText(QStringView output);
    // "<task-worktree>" for the worktree path itself, else the argument.
    static QString sanitizedArgument(const QString &argument, const QString &worktree);

    // What differs from HEAD or is new and not ignored, once each, sorted.
    // Throws commandFailed (unsafeRepositoryPathSentence) when any path is
    // absolute or has a ".." piece, and nestedRepositorySentence for an
    // untracked repository of its own; passes on the command's errors.
    QCoro::Task<QStringList> changedPathsForStaging(QString worktree, QString taskID);
    // Throws commandFailed (nestedRepositorySentence) when the worktree holds
    // an untracked repository of its own, or the index or the commits since
    // `baseSha` hold a gitlink that the base does not: nothing of such a
    // repository would reach the remote but a pointer. Its listings never
    // enter a nested repository.
    QCoro::Task<void> refuseNestedRepositories(QString worktree, QString taskID, QString baseSha);
    // The paths of a NUL-separated porcelain listing run with `arguments`
    // ("status" "--porcelain" "-z"), as they are named: the path of each
    // entry, and the origin of a rename or copy after it.
    QCoro::Task<QStringList> porcelainChangedPaths(QStringList arguments, QString directory, QString taskID);
    // The names of a listing run with "-z", each as it is (no quoting).
    static QStringList nulSeparated(const QString &output);
    // Stages exactly the changed paths and returns them: none (with nothing
    // committed either), or one that looks like a credential, refuses
    // everything (noSafePathsSentence, sensitivePathSentence); a change left
    // unstaged afterwards throws unstagedPathSentence. `committedPaths`, what
    // the agent committed since the base, pass the same gate; with them,
    // nothing left to stage is no failure.
    QCoro::Task<QStringList> stageChangedPaths(QString worktree, QString taskID, QStringList committedPaths = {});

    // The sentence for a failed Claude Code run: no usage left, refused
    // authentication, or the general one.
    static QString claudeFailureMessage(QStringView output);

    // The run's claim on a task: false when a run of the task holds it.
    bool claimTaskRun(const QString &taskID);
    void releaseTaskRun(const QString &taskID);
    bool isTaskRunActive(const QString &taskID) const { return m_activeTaskIDs.contains(taskID); }

    // Once per service: the start-up clean-up again, then "reconcile_restart"
    // for each task the service shows the agent working on whose run began
    // here (its run record) and has no run or process here now, one after
    // the other, in list order; their records go, as do those of listed
    // tasks no longer worked on. Never throws; a failed report is dropped.
    QCoro::Task<void> reconcileRestart(QList<TaskDTO> tasks);

    // The local task run
    static constexpr QStringView commitAuthorName = u"Corvane";
    static constexpr QStringView commitAuthorEmail = u"local-run@corvane.local";
    static constexpr QStringView invalidBranchSentence = u"The pull request branch is invalid.";
    static constexpr QStringView headMovedSentence =
        u"The pull request changed while feedback was starting. Try again.";
    static constexpr QStringView feedbackRequiredSentence = u"Review feedback is required.";
    static constexpr QStringView alreadyRunningSentence = u"This Task is already running locally.";
    static constexpr QStringView gitLinkChangedSentence =
        u"Corvane did not commit or push because the task worktree's .git no longer names the Git folder Corvane "
        u"prepared for it.";
    // The refusal of a change that holds a repository of its own in
    // `folder`: one the agent made, or a gitlink the base commit lacks.
    static QString nestedRepositorySentence(const QString &folder);
    // The longest part of a task's title that goes into its commit message.
    static constexpr qsizetype commitTitleLength = 72;

    // Starts a run of a task that the service's own agent executes, unless
    // one runs already; returns at once.
    void startLocalRunIfNeeded(const TaskDTO &task, QString executionPath = newTaskExecutionPath.toString());
    // Sends the review feedback ("start_feedback") and starts a run on the
    // task's branch with the answer. Throws commandFailed for empty feedback
    // or a run in progress (nothing sent), and the post's error.
    QCoro::Task<void> startFeedbackRun(TaskDTO task, QString feedback);
    // Stops the task's run: its process group, its worktree; posts "cancel"
    // in the background. A task without a run only gets the "cancel" post.
    void cancelTaskRun(const QString &taskID);
    // Every run of a task and every release resolution (sign-out, quitting).
    void cancelAllRuns();
    // Resumes once no run and none of the background work of runs and
    // cancellations is in progress.
    QCoro::Task<void> waitForLocalRuns() const;
    // Release resolutions in progress, by release id.
    const QSet<QString> &activeReleaseIDs() const { return m_activeReleaseIDs; }
    // A release resolution's claim from its start to its end: false when
    // one of the release runs already. While claimed, the clean-up spares
    // the release's worktree folder.
    bool markReleaseResolutionActive(const QString &releaseID);
    void releaseResolutionEnded(const QString &releaseID);

    // Release resolution: a release batch's pull requests merged here into
    // its release branch, conflicts left to the agent the manifest names,
    // every stage reported to the release's local-resolution endpoint.
    static constexpr QStringView releaseRunKeyPrefix = u"release:";
    static constexpr QStringView invalidReleaseBranchSentence = u"The release branch is invalid.";
    static constexpr QStringView invalidReleaseBaseSentence = u"The prepared release base is invalid.";
    static constexpr QStringView releaseBaseChangedSentence =
        u"The prepared release base changed before local resolution started.";
    static constexpr QStringView releaseRepositoryUnavailableSentence =
        u"The local release repository is unavailable.";
    static constexpr QStringView releaseConflictAgentFailedSentence =
        u"Codex could not resolve the release conflict.";
    static constexpr QStringView unresolvedMarkersPrefix = u"Unresolved conflict markers remain in: ";
    static constexpr QStringView unresolvedEntriesPrefix = u"Git still has unresolved entries in: ";
    static constexpr QStringView lostChangesPrefix = u"Combined release lost non-overlapping changes: ";
    // The identity of a resolved conflict's merge commit, given to that one
    // commit and written to no configuration.
    static constexpr QStringView releaseCommitterName = u"Corvane";
    static constexpr QStringView releaseCommitterEmail = u"release-resolution@corvane.local";

    // "release:" and the release id: the release's key in the per-run
    // bookkeeping, apart from every task id.
    static QString releaseRunKey(const QString &releaseID);
    // Refs kept in the source repository, named by the release id's
    // sanitised path component.
    static QString releaseBaseRef(const QString &releaseID);
    static QString releaseTrackingRef(const QString &releaseID);
    static QString releasePullRequestRef(qint64 pullRequestNumber);
    // The release worktree folder of the release below the release root
    // (the root created; FileSystemError as releaseWorktreeRootURL).
    static QString releaseWorktreeFolder(const QString &releaseID);
    // Exactly 40 hexadecimal digits, either case.
    static bool isValidReleaseBaseSHA(QStringView sha);
    // Throws commandFailed: invalidReleaseBranchSentence for a release or
    // base branch that fails the branch-name check, invalidReleaseBaseSentence
    // for a base commit that is not a full hexadecimal id.
    static void validateReleaseManifest(const LocalReleaseResolutionManifest &manifest);

    // Starts the resolution of the manifest's release in the background once
    // the service accepted its "start" report; does nothing while a
    // resolution of the release is active. Throws connectionRequired when
    // the manifest's agent is not connected here ("failed" reported), and
    // the "start" report's error (then nothing stays recorded).
    QCoro::Task<void> startReleaseResolution(LocalReleaseResolutionManifest manifest);
    // Stops the release's resolution: its process group, its worktree, and
    // "cancelled" reported in the background. Never fails.
    void cancelReleaseResolution(const QString &releaseID);
    // Sends one report of the release; the answer's `ok`.
    QCoro::Task<std::optional<bool>> postReleaseResolution(QString releaseID, LocalReleaseResolutionRequest request);
    // Where the release's last resolution started here stands, from its
    // start to its end (kept after it for the sheet to show); none before.
    std::optional<LocalReleaseResolutionProgress> releaseProgress(const QString &releaseID) const;
    // The sentence a failed run shows on this machine: the error's own
    // description with credentials redacted, else the fixed report sentence.
    static QString releaseFailureSentence(const std::exception_ptr &failure);
    // The agent program the manifest names, looked for before any git work
    // (Codex counts as connected by its sign-in file alone; Claude Code's
    // connection check has found its program already): throws
    // CodexLocalAuthError (codexCLIUnavailable) when Codex is missing.
    void requireReleaseAgentProgram(LocalExecutionProviderKind provider) const;

    // One combination in progress, shared by its steps, which read the
    // manifest and folders and update the trace. The caller keeps it alive
    // until the step it passed it to has ended.
    struct ReleaseCombination {
        LocalReleaseResolutionManifest manifest;
        QString runKey;
        QString worktree;
        QString source;
        LocalReleaseTrace trace;
    };

    // The work of one run: the manifest checked, the worktree prepared, every
    // pull request merged, the result verified, pushed and reported
    // "completed". Returns normally when it stops for a cancellation.
    QCoro::Task<void> combineRelease(LocalReleaseResolutionManifest manifest, QString runKey);
    // The release worktree at the verified base (or at the release branch
    // when that builds on it), added from the user's verified checkout or the
    // shared cache; records the run's repository scope and source.
    QCoro::Task<QString> prepareReleaseWorktree(QString runKey, LocalReleaseResolutionManifest manifest);
    // Every pull request in manifest order; false when a cancellation stopped
    // the loop.
    QCoro::Task<bool> mergeReleaseSources(ReleaseCombination &combination);
    // The pull request at `index`: fetched, head-checked, merged, the
    // conflict handed to the agent, the trace reported. False when the run's
    // cancellation was asked for before it started.
    QCoro::Task<bool> mergeReleaseSource(ReleaseCombination &combination, qsizetype index);
    // A merge of the pull request at `index` that stopped: its conflict
    // resolved by the agent and committed, or `mergeFailure` rethrown when
    // git lists no safe conflicted path.
    QCoro::Task<void> resolveReleaseConflict(ReleaseCombination &combination, qsizetype index,
                                             QStringList changedPaths, QString preMergeHead,
                                             std::exception_ptr mergeFailure);
    // Codex on the release worktree with the prompt on standard input.
    QCoro::Task<CommandResult> runReleaseConflictCodex(QString runKey, QString worktree, QString prompt);
    // Whether the file (relative to the worktree) holds a conflict marker
    // line; false when it cannot be read as UTF-8.
    static bool fileHasConflictMarkers(const QString &path, const QString &worktree);
    // "PR #N: path" for every path a pull request changed that no later one
    // changes and the final result no longer differs in; unique, sorted.
    static QStringList missingNonOverlappingPaths(const QList<LocalReleaseTraceSource> &sources,
                                                  const QStringList &finalChangedPaths);
    // The conflicted paths of every pull request whose conflict the agent
    // resolved, in order, once each.
    static QStringList agentResolvedPaths(const QList<LocalReleaseTraceSource> &sources);
    // The checks of the combined result and the final "trace" report.
    QCoro::Task<void> verifyCombinedRelease(ReleaseCombination &combination);
    // The loss check, the push of HEAD to the release branch and the
    // "completed" report.
    QCoro::Task<void> pushCombinedRelease(ReleaseCombination &combination);

Q_SIGNALS:
    // The release's releaseProgress() changed.
    void releaseProgressChanged(const QString &releaseID);

private:
    class StartingProcess;

    QCoro::Task<TrustedLocalGitTransport::Result> runTransportStep(std::optional<QString> taskID,
                                                                   QStringList arguments, QString directory,
                                                                   ProcessEnvironment environment);

    LocalExecutionExchange m_exchange;
    ToolPaths m_tools;
    ProcessRunner m_runner;
    std::unique_ptr<CodexLocalAuthService> m_auth;
    std::unique_ptr<ClaudeExecutionProvider> m_claude;
    LocalExecutionProviderPreferences m_providerPreferences;
    CodexWorkModePreferences m_codexWorkModePreferences;
    LocalRepositoryMappingStore &m_mappings;

    // Keyed by run key: a task id, or "release:" and a release id. The child
    // that runs for the key now is shared with the launch that started it,
    // so that a stop in progress keeps the process object alive.
    QHash<QString, std::shared_ptr<RunningProcess>> m_activeProcesses;
    // Launches of a key whose child is being started (not yet registered),
    // and the keys whose stop came in meanwhile.
    QHash<QString, int> m_startingProcesses;
    QSet<QString> m_stopsWhileStarting;
    QHash<QString, QString> m_activeWorktrees;
    QHash<QString, QString> m_activeWorktreeSources;
    QHash<QString, QString> m_expectedGitRepositories;

    // Repository cache and task worktrees
    QCoro::Task<void> fetchBranchInto(QString taskID, QString branch, QString source, QString gitToken);
    // The user's checkout of the repository when it exists and is one.
    QCoro::Task<std::optional<QString>> verifiedMappedCheckout(RepositorySummaryDTO repository);
    QCoro::Task<bool> isReusableTaskWorktree(QString taskID, QString folder, QString repositoryFullName);
    // The fill in flight per cache key.
    QHash<QString, SharedTask<QString>> m_repositoryCacheTasks;
    // The preparing marker of the task folder, and the folder's name among
    // those whose preparation runs here, which the clean-up leaves alone.
    // Writing the marker is best effort: without it only the clean-up after
    // a crash is lost.
    void markTaskFolderPreparing(const QString &root, const QString &taskID);
    void taskFolderPrepared(const QString &root, const QString &taskID);
    QSet<QString> m_preparingTaskFolders;

    // Codex invocation, staging and restart
    // A direct git command (as runCommand's) with bytes on standard input.
    QCoro::Task<CommandResult> runGitWithInput(QStringList arguments, QString directory, QByteArray input,
                                               QString taskID);
    // Tasks with a run in progress; one run per task.
    QSet<QString> m_activeTaskIDs;

    // Where git finds a task worktree's repository, recorded when the
    // worktree was made or found intact: every git command in the worktree
    // names these folders rather than reading the worktree's ".git".
    struct TaskGitFolders {
        QString worktree;
        QString gitDir;
    };
    QHash<QString, TaskGitFolders> m_taskGitFolders;
    std::optional<TaskGitFolders> recordedGitFolders(const QString &taskID, const QString &directory) const;
    // "--git-dir=" and "--work-tree=" for a command in the task's recorded
    // worktree, and the settings that keep git out of repositories nested in
    // it; nothing for any other folder.
    QStringList taskWorktreeGitArguments(const QString &taskID, const QString &directory) const;
    // The settings that keep git out of repositories nested in a worktree.
    static const QStringList &nestedRepositoryFence();
    // Whether a task folder holds uncommitted or untracked changes, never
    // looking inside a repository nested in it.
    QCoro::Task<bool> hasUncommittedTaskChanges(QString taskID, QString worktree);
    void recordTaskGitFolders(const QString &taskID, const QString &worktree, const QString &gitDir);
    // Throws commandFailed (gitLinkChangedSentence) unless the worktree's
    // ".git" still names the recorded folder.
    void verifyTaskGitLink(const QString &taskID) const;
    // The folder a linked worktree's ".git" file names; none for anything
    // but such a file.
    static std::optional<QString> linkedGitDirectory(const QString &worktree);
    // The same, only when that folder lies outside the worktree and names
    // the worktree back, as git's own does.
    static std::optional<QString> verifiedLinkedGitDirectory(const QString &worktree);
    bool m_didReconcileRestart = false;
    // The folder of the first untracked repository in an untracked listing.
    static std::optional<QString> nestedRepositoryFolder(const QStringList &untrackedPaths);
    // The path of the first added or changed gitlink in a "--raw" "-z"
    // listing without renames.
    static std::optional<QString> newGitlink(const QStringList &rawEntries);
    // A file below the task root named by `prefix` and the task, holding
    // the task id. Only the address throws (no data folder).
    static QString taskMarkerURL(QStringView prefix, const QString &taskID);
    static bool writeTaskMarker(QStringView prefix, const QString &taskID);
    static void removeTaskMarker(QStringView prefix, const QString &taskID);
    static bool hasTaskMarker(QStringView prefix, const QString &taskID);

    // The local task run
    QCoro::Task<void> runTaskToEnd(TaskDTO task, std::optional<QString> feedback,
                                   std::optional<StartResponse> startResponse, QString executionPath);
    QCoro::Task<void> runLocalTask(TaskDTO task, std::optional<QString> feedback,
                                   std::optional<StartResponse> startResponse, QString executionPath);
    QCoro::Task<CodexResult> runClaude(QString taskID, QString worktree, QString prompt,
                                       const StartResponse &startResponse);
    // Keeps work that nobody awaits until it ends, so waitForLocalRuns sees it.
    void keepInBackground(QCoro::Task<void> work);
    // The worktree removal of a failed run, not awaited.
    void removeTaskWorktreeInBackground(const QString &taskID);
    QSet<QString> m_cancellationRequested;
    QSet<QString> m_activeReleaseIDs;
    // Release id to the execution id of its resolution.
    QHash<QString, QString> m_activeReleaseExecutionIDs;

    // Release resolution
    // The background run of a started resolution; reports its failure.
    QCoro::Task<void> runReleaseResolution(LocalReleaseResolutionManifest manifest, QString runKey);
    // A report whose failure changes nothing.
    QCoro::Task<void> postReleaseReportIgnoringFailure(QString releaseID, LocalReleaseResolutionRequest request);
    // Moves the release's progress on to `stage`, unless the run is
    // cancelled or an attempt of another execution took its place.
    void setReleaseStage(const QString &releaseID, const QString &executionID,
                         LocalReleaseResolutionProgress::Stage stage, std::optional<qint64> pullRequestNumber = {});
    void setReleaseProgress(LocalReleaseResolutionProgress progress);
    QHash<QString, LocalReleaseResolutionProgress> m_releaseProgress;
    QList<SharedTask<void>> m_backgroundWork;

    std::optional<SharedTask<void>> m_startupCleanUp;
};

} // namespace corvane
