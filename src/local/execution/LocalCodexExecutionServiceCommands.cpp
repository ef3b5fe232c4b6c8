// The git commands of a run, the copier of dependency reuse and the removal
// of a task's worktree.

#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "local/execution/LocalWorktreeHygiene.h"
#include "local/git/LocalPullRequestCheckoutService.h"

#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> takeEntry(QHash<QString, QString> &entries, const QString &key)
{
    const auto entry = entries.constFind(key);
    if (entry == entries.constEnd())
        return std::nullopt;
    QString value = entry.value();
    entries.erase(entry);
    return value;
}

} // namespace

ProcessEnvironment LocalCodexExecutionService::runEnvironment(ProcessEnvironment appEnvironment)
{
    appEnvironment.remove(u"CORVANE_GIT_TOKEN"_s);
    // An empty PATH is the app's choice and stays.
    if (!appEnvironment.contains(u"PATH"_s))
        appEnvironment.insert(u"PATH"_s, defaultSearchPath.toString());
    return appEnvironment;
}

QCoro::Task<CommandResult> LocalCodexExecutionService::runCommand(QStringList arguments, QString directory,
                                                                  std::optional<QString> gitToken,
                                                                  std::optional<QString> taskID)
{
    if (gitToken) {
        const auto scope = taskID ? m_expectedGitRepositories.constFind(*taskID) : m_expectedGitRepositories.constEnd();
        if (scope == m_expectedGitRepositories.constEnd())
            throw LocalCodexExecutionError::commandFailed(missingRepositoryScopeSentence.toString());
        const QString expectedRepository = scope.value();
        TrustedLocalGitTransport::Runner runner = transportGitRunner(taskID);
        const TrustedLocalGitTransport::Result transported = co_await TrustedLocalGitTransport::run(
            std::move(arguments), std::move(directory), expectedRepository, *gitToken, std::move(runner));
        CommandResult result{
            .status = transported.status,
            .standardOutput = transported.standardOutput,
            .standardError = transported.standardError,
        };
        co_return result;
    }

    // The worktree's content is the agent's: a hooks path or a monitor
    // program it names must not run when the app commits there.
    QStringList command = LocalPullRequestCheckoutService::plainCommandArguments() + arguments;
    ProcessEnvironment environment = runEnvironment(currentProcessEnvironment());
    co_return co_await launchProcess(std::move(taskID), m_tools.git, std::move(command), std::move(directory),
                                     std::move(environment));
}

TrustedLocalGitTransport::Runner LocalCodexExecutionService::transportGitRunner(std::optional<QString> taskID)
{
    return [this, taskID](QStringList arguments, QString directory, ProcessEnvironment environment) {
        return runTransportStep(taskID, std::move(arguments), std::move(directory), std::move(environment));
    };
}

QCoro::Task<TrustedLocalGitTransport::Result> LocalCodexExecutionService::runTransportStep(
    std::optional<QString> taskID, QStringList arguments, QString directory, ProcessEnvironment environment)
{
    // The transport's environment is the child's whole environment: the
    // token reaches only the step the transport gives it to.
    const CommandResult result = co_await launchProcess(std::move(taskID), m_tools.git, std::move(arguments),
                                                        std::move(directory), std::move(environment));
    TrustedLocalGitTransport::Result step{
        .status = result.status,
        .standardOutput = result.standardOutput,
        .standardError = result.standardError,
    };
    co_return step;
}

QCoro::Task<bool> LocalCodexExecutionService::copyWithSystemTool(QStringList arguments, QString workingDirectory,
                                                                 std::optional<QString> taskID)
{
    ProcessEnvironment environment = currentProcessEnvironment();
    const CommandResult result = co_await launchProcess(std::move(taskID), m_tools.copy, std::move(arguments),
                                                        std::move(workingDirectory), std::move(environment));
    co_return result.status == 0;
}

QCoro::Task<void> LocalCodexExecutionService::removeTaskWorktree(QString taskID)
{
    m_expectedGitRepositories.remove(taskID);
    // Stopping the process is the cancellation's job; here it is only
    // forgotten.
    m_activeProcesses.remove(taskID);
    if (const std::optional<QString> worktree = takeEntry(m_activeWorktrees, taskID))
        LocalWorktreeHygiene::removeManagedFolder(*worktree);
    const std::optional<QString> source = takeEntry(m_activeWorktreeSources, taskID);
    if (!source)
        co_return;
    try {
        const QStringList prune{u"worktree"_s, u"prune"_s};
        co_await runCommand(prune, *source, std::nullopt, taskID);
    } catch (...) {
        // The folder is gone already; a stale registration is pruned later.
    }
}

} // namespace corvane
