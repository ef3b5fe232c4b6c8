#pragma once

#include "local/execution/ClaudeExecutionProvider.h"
#include "local/execution/CodexLocalAuthService.h"
#include "local/execution/LocalAgentRunRecords.h"
#include "local/execution/LocalExecutionExchange.h"
#include "local/execution/LocalExecutionPreferences.h"
#include "local/execution/LocalExecutionProvider.h"
#include "local/git/TrustedLocalGitTransport.h"
#include "platform/ProcessRunner.h"
#include "platform/SharedTask.h"
#include "platform/ToolPaths.h"
#include "records/LocalExecutionProviderKind.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <QCoro/QCoroTask>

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

    // Clears what an interrupted run left behind: every release worktree,
    // stray askpass files, unfinished cache clones; and prunes the worktree
    // lists of the user's linked checkouts and of the caches. Task worktrees
    // are kept. The folder work is done before the first suspension; the
    // prunes all start then and run side by side, and the task ends when
    // they have. Never throws; every failure is skipped.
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
    // ProcessLaunchError when the child cannot start.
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
    // with no hooks and no file-system monitor in front of `arguments`, in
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
    // The direct command's environment made from the app's.
    static ProcessEnvironment runEnvironment(ProcessEnvironment appEnvironment);

    // The copier of dependency reuse: the tool table's copy tool with
    // `arguments` in `workingDirectory`, in the app's own environment, under
    // the task. True on success; a failure throws (launchProcess).
    QCoro::Task<bool> copyWithSystemTool(QStringList arguments, QString workingDirectory,
                                         std::optional<QString> taskID);

    // Forgets the task's scope, process, worktree and worktree source;
    // deletes the worktree folder and prunes the source's worktree list.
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

    std::optional<SharedTask<void>> m_startupCleanUp;
};

} // namespace corvane
