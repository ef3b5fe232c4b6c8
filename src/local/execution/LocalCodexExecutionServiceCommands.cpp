// The git commands of a run, the copier of dependency reuse and the removal
// of a task's worktree.

#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "local/execution/LocalWorktreeHygiene.h"
#include "local/git/LocalPullRequestCheckoutService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    // The app's commits carry the app's identity alone: these would outrank
    // the identity the commit command names.
    for (const QString &identity : {u"GIT_AUTHOR_NAME"_s, u"GIT_AUTHOR_EMAIL"_s, u"GIT_COMMITTER_NAME"_s,
                                    u"GIT_COMMITTER_EMAIL"_s})
        appEnvironment.remove(identity);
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
    QStringList command = LocalPullRequestCheckoutService::plainCommandArguments()
                          + (taskID ? taskWorktreeGitArguments(*taskID, directory) : QStringList()) + arguments;
    ProcessEnvironment environment = runEnvironment(currentProcessEnvironment());
    co_return co_await launchProcess(std::move(taskID), m_tools.git, std::move(command), std::move(directory),
                                     std::move(environment));
}

std::optional<LocalCodexExecutionService::TaskGitFolders>
LocalCodexExecutionService::recordedGitFolders(const QString &taskID, const QString &directory) const
{
    const auto recorded = m_taskGitFolders.constFind(taskID);
    if (recorded == m_taskGitFolders.constEnd() || QDir::cleanPath(directory) != recorded->worktree)
        return std::nullopt;
    return recorded.value();
}

QStringList LocalCodexExecutionService::taskWorktreeGitArguments(const QString &taskID, const QString &directory) const
{
    // The worktree's ".git" file is the agent's to rewrite; git is told
    // where the task's repository is instead of reading it there.
    const std::optional<TaskGitFolders> folders = recordedGitFolders(taskID, directory);
    if (!folders)
        return {};
    return QStringList{u"--git-dir="_s + folders->gitDir, u"--work-tree="_s + folders->worktree}
           + nestedRepositoryFence();
}

const QStringList &LocalCodexExecutionService::nestedRepositoryFence()
{
    // A repository the agent made inside the worktree has a configuration
    // of its own (filters, a monitor program, hooks): git must not look
    // inside it, as it does for a submodule's changes, nor recurse into it.
    static const QStringList arguments{
        u"-c"_s, u"diff.ignoreSubmodules=all"_s,
        u"-c"_s, u"submodule.recurse=false"_s,
    };
    return arguments;
}

QCoro::Task<bool> LocalCodexExecutionService::hasUncommittedTaskChanges(QString taskID, QString worktree)
{
    // What the checkout service asks, without looking inside a repository
    // that an earlier agent made in a submodule's folder.
    const QStringList status = nestedRepositoryFence()
                               + QStringList{u"status"_s, u"--porcelain"_s, u"--untracked-files=all"_s,
                                             u"--ignore-submodules=all"_s};
    const CommandResult result = co_await runCommand(status, std::move(worktree), std::nullopt, std::move(taskID));
    co_return !result.standardOutput.trimmed().isEmpty();
}

std::optional<QString> LocalCodexExecutionService::linkedGitDirectory(const QString &worktree)
{
    const QString link = QDir::cleanPath(worktree) + u"/.git"_s;
    const QFileInfo info(link);
    // A linked worktree's ".git" is a small file: "gitdir: <folder>".
    if (info.isSymLink() || !info.isFile() || info.size() > 4096)
        return std::nullopt;
    QFile file(link);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll());
    static const QString prefix = u"gitdir: "_s;
    if (!text.startsWith(prefix))
        return std::nullopt;
    const QString gitDir = QDir::cleanPath(text.mid(prefix.size()).trimmed());
    return QDir::isAbsolutePath(gitDir) ? std::optional(gitDir) : std::nullopt;
}

std::optional<QString> LocalCodexExecutionService::verifiedLinkedGitDirectory(const QString &worktree)
{
    const std::optional<QString> gitDir = linkedGitDirectory(worktree);
    if (!gitDir)
        return std::nullopt;
    const QString folder = QFileInfo(worktree).canonicalFilePath();
    const QString target = QFileInfo(*gitDir).canonicalFilePath();
    // Git's own folder of the worktree lies outside it and names it back.
    if (folder.isEmpty() || target.isEmpty() || target == folder || target.startsWith(folder + u'/'))
        return std::nullopt;
    QFile back(*gitDir + u"/gitdir"_s);
    if (!back.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString named = QString::fromUtf8(back.read(4096)).trimmed();
    if (QFileInfo(named).canonicalFilePath() != QFileInfo(folder + u"/.git"_s).canonicalFilePath())
        return std::nullopt;
    return gitDir;
}

void LocalCodexExecutionService::recordTaskGitFolders(const QString &taskID, const QString &worktree,
                                                      const QString &gitDir)
{
    m_taskGitFolders.insert(taskID, TaskGitFolders{.worktree = QDir::cleanPath(worktree), .gitDir = gitDir});
}

void LocalCodexExecutionService::verifyTaskGitLink(const QString &taskID) const
{
    const auto recorded = m_taskGitFolders.constFind(taskID);
    if (recorded == m_taskGitFolders.constEnd() || linkedGitDirectory(recorded->worktree) != recorded->gitDir)
        throw LocalCodexExecutionError::commandFailed(gitLinkChangedSentence.toString());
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
    // token reaches only the step the transport gives it to. In the task's
    // worktree its steps use the recorded git folders, as direct commands do.
    if (taskID) {
        if (const std::optional<TaskGitFolders> folders = recordedGitFolders(*taskID, directory)) {
            environment.insert(u"GIT_DIR"_s, folders->gitDir);
            environment.insert(u"GIT_WORK_TREE"_s, folders->worktree);
        }
    }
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
    m_taskGitFolders.remove(taskID);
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
