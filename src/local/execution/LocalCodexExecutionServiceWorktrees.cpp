// The shared repository cache of runs, the task worktree a run works in and
// the marker that keeps a worktree for the task's next run.

#include "local/execution/LocalCodexExecutionService.h"

#include "context/LocalRepositoryMappingStore.h"
#include "local/execution/LocalCodexExecutionError.h"
#include "local/execution/LocalDependencyReuse.h"
#include "local/execution/LocalWorktreeHygiene.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "platform/FileSystemError.h"
#include "platform/Settle.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QUuid>

#include <exception>
#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

namespace {

// encodeName gives the bytes Qt itself uses for this file name, so both libraries reach the same
// file, also with letters outside ASCII.
std::filesystem::path fileSystemPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Anything at the path, a dangling symbolic link included.
bool somethingExistsAt(const QString &path)
{
    // symlink_status looks at the link itself. Following it would report a dangling link as
    // absent, and the later clone, rename or worktree command would then run into it.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(fileSystemPath(path), error));
}

// Errors are dropped, so a caller that depends on the removal must look at the path again, as
// fillRepositoryCache does after clearing a broken cache.
void removeQuietly(const QString &path)
{
    std::error_code error;
    std::filesystem::remove_all(fileSystemPath(path), error);
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a reader finds the
    // old content or the whole new one. If a step fails, the temporary file is discarded and the
    // old content stays.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileSystemError(FileSystemError::Operation::writeFile, path, file.errorString());
}

// The folder follows from the task's id alone, which is how a later run finds the worktree kept
// for it.
QString taskFolderOf(const QString &root, const QString &taskID)
{
    return root + u'/' + LocalWorktreeHygiene::sanitizedPathComponent(taskID);
}

// The marker lies beside the task folder, not inside it, so it survives the folder's removal and
// does not show up as a change in the worktree.
QString preparingMarkerOf(const QString &root, const QString &taskID)
{
    return root + u'/' + LocalCodexExecutionService::preparingMarkerPrefix.toString()
           + LocalWorktreeHygiene::sanitizedPathComponent(taskID);
}

// The body of a shared fill: it must not keep the service alive, and ends
// by leaving the service's list of fills in flight.
QCoro::Task<QString> runSharedFill(QPointer<LocalCodexExecutionService> service,
                                   std::function<void()> leave, QString taskID, RepositorySummaryDTO repository,
                                   QString branch, QString cloneURL, QString gitToken)
{
    // The pointer turns null when the service is destroyed.
    if (!service)
        throw LocalCodexExecutionError::commandFailed(
            LocalCodexExecutionService::repositoryCacheUnavailableSentence.toString());
    // The result is settled first so that the fill leaves the list after a failure too; otherwise
    // later callers would keep joining the failed fill. The service is tested again because it may
    // have gone during the wait.
    Settled<QString> folder = co_await settle(service->fillRepositoryCache(
        std::move(taskID), std::move(repository), std::move(branch), std::move(cloneURL), std::move(gitToken)));
    if (service)
        leave();
    co_return folder.take();
}

} // namespace

// Id and full name together, as in "42:acme/tools". The cache folder is named from the same two
// values, so a renamed repository gets a new key and a new folder.
QString LocalCodexExecutionService::repositoryCacheKey(const RepositorySummaryDTO &repository)
{
    return repository.id + u':' + repository.fullName;
}

QString LocalCodexExecutionService::repositoryCacheFolder(const RepositorySummaryDTO &repository)
{
    return repositoryCacheRootURL() + u'/' + LocalWorktreeHygiene::sanitizedPathComponent(repository.fullName)
           + u"--"_s + LocalWorktreeHygiene::sanitizedPathComponent(repository.id);
}

// Lets one fill per repository run at a time, since two clones or fetches would collide in the
// same folder. Callers that arrive meanwhile wait for the running fill and share its outcome,
// failure included.
QCoro::Task<QString> LocalCodexExecutionService::sharedRepositoryCache(QString taskID, RepositorySummaryDTO repository,
                                                                       QString branch, QString cloneURL,
                                                                       QString gitToken)
{
    const QString key = repositoryCacheKey(repository);
    if (const auto running = m_repositoryCacheTasks.constFind(key); running != m_repositoryCacheTasks.constEnd()) {
        // Copied because the map entry disappears when the fill ends, while this caller is still
        // waiting on it.
        const SharedTask<QString> shared = running.value();
        co_return co_await shared.wait();
    }
    const QPointer<LocalCodexExecutionService> service(this);
    std::function<void()> leave = [service, key] {
        if (service)
            service->m_repositoryCacheTasks.remove(key);
    };
    // Creating the task already runs it up to its first suspension, so it may be finished, and its
    // leave call done, before the insert below. Inserting it then would leave a finished fill in
    // the map, and later callers would receive its old result instead of a new fetch.
    const SharedTask<QString> shared(runSharedFill(service, std::move(leave), std::move(taskID),
                                                   std::move(repository), std::move(branch), std::move(cloneURL),
                                                   std::move(gitToken)));
    // A fill that ended before its first suspension has left already.
    if (!shared.isFinished())
        m_repositoryCacheTasks.insert(key, shared);
    co_return co_await shared.wait();
}

// A healthy cache is brought up to date by a fetch, a broken one is deleted and cloned anew, and a
// folder without the marker is refused. Returns the cache folder.
QCoro::Task<QString> LocalCodexExecutionService::fillRepositoryCache(QString taskID, RepositorySummaryDTO repository,
                                                                     QString branch, QString cloneURL,
                                                                     QString gitToken)
{
    const QString root = repositoryCacheRootURL();
    const QString cache = repositoryCacheFolder(repository);
    const QString marker = cache + u'/' + repositoryCacheMarkerName.toString();

    if (somethingExistsAt(cache)) {
        // The marker is the proof that this code made the folder. Without it the folder may hold
        // someone's own data, so it is neither used nor deleted.
        if (!somethingExistsAt(marker))
            throw LocalCodexExecutionError::commandFailed(unmanagedRepositoryCacheSentence.toString() + cache);
        // The cache's own git data, not that of a repository the data folder
        // happens to lie in (a home folder under git): git looks upwards.
        bool healthy = false;
        try {
            const QStringList check{u"rev-parse"_s, u"--absolute-git-dir"_s};
            const CommandResult answer = co_await runCommand(check, cache, std::nullopt, taskID);
            // Example: the cache /data/c has lost its .git and /data is itself a repository. git
            // answers /data/.git, while the canonical path of /data/c/.git is empty, so the cache
            // counts as broken. The emptiness test matters because two missing paths would
            // otherwise compare as equal.
            const QString gitDir = QFileInfo(answer.standardOutput.trimmed()).canonicalFilePath();
            healthy = !gitDir.isEmpty() && gitDir == QFileInfo(cache + u"/.git"_s).canonicalFilePath();
        } catch (...) {
            healthy = false;
        }
        if (!healthy)
            removeQuietly(cache);
    }

    // Asked again, because a broken cache may just have been removed; in that case the clone below
    // takes over.
    if (somethingExistsAt(cache)) {
        // The plus sign lets the remote-tracking branch follow a rewritten history. Only the tip
        // is fetched.
        const QStringList fetch{u"fetch"_s,     u"--depth"_s, u"1"_s, u"--no-tags"_s, u"origin"_s,
                                u"+refs/heads/"_s + branch + u":refs/remotes/origin/"_s + branch};
        co_await runCommand(fetch, cache, gitToken, taskID);
        co_return QString(cache);
    }

    // The clone is built under a random name in the same root. An interrupted attempt therefore
    // can't be mistaken for a cache or block the next one, and the final rename stays within one
    // folder.
    const QString partial = root + u"/."_s + QFileInfo(cache).fileName() + u".partial-"_s
                            + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::exception_ptr failure;
    try {
        // No files are checked out: the cache only supplies git data, and the files appear in the
        // task worktrees added from it.
        const QStringList clone{u"clone"_s,  u"--no-checkout"_s,   u"--no-tags"_s, u"--depth"_s, u"1"_s,
                                u"--single-branch"_s, u"--branch"_s, branch, cloneURL, partial};
        co_await runCommand(clone, root, gitToken, taskID);
        // Written before the rename, so the cache appears together with its marker. The other way
        // round, an app that ended in between would leave a folder that later runs refuse as
        // unmanaged.
        writeAtomically(partial + u'/' + repositoryCacheMarkerName.toString(),
                        repositoryCacheMarkerText.toString().toUtf8());
        std::error_code moved;
        std::filesystem::rename(fileSystemPath(partial), fileSystemPath(cache), moved);
        if (moved)
            throw FileSystemError(FileSystemError::Operation::createFolder, cache,
                                  QString::fromStdString(moved.message()));
    } catch (...) {
        failure = std::current_exception();
    }
    // After a successful rename nothing is left at this path; after a failure the partial clone is
    // cleared before the error goes on.
    if (somethingExistsAt(partial))
        removeQuietly(partial);
    if (failure)
        std::rethrow_exception(failure);
    co_return QString(cache);
}

// Retry markers and run records share this scheme and differ only in their prefix. They lie in the
// worktree root beside the task folders.
QString LocalCodexExecutionService::taskMarkerURL(QStringView prefix, const QString &taskID)
{
    return taskWorktreeRootURL() + u'/' + prefix.toString() + LocalWorktreeHygiene::sanitizedPathComponent(taskID);
}

// Reports failure as false instead of throwing. For a retry marker that decides whether the
// worktree is kept; runTaskToEnd ignores it for the run record and goes on.
bool LocalCodexExecutionService::writeTaskMarker(QStringView prefix, const QString &taskID)
{
    try {
        // The content is the task's id as it is, since the file name holds only its sanitized
        // form.
        writeAtomically(taskMarkerURL(prefix, taskID), taskID.toUtf8());
        return true;
    } catch (...) {
        return false;
    }
}

// A marker that is not there is no error, so callers need not check first.
void LocalCodexExecutionService::removeTaskMarker(QStringView prefix, const QString &taskID)
{
    try {
        QFile::remove(taskMarkerURL(prefix, taskID));
    } catch (...) {
    }
}

// A failed lookup counts as no marker. For a retry that is the cautious answer:
// prepareTaskWorktree then refuses a folder with uncommitted changes instead of reusing it.
bool LocalCodexExecutionService::hasTaskMarker(QStringView prefix, const QString &taskID)
{
    try {
        return somethingExistsAt(taskMarkerURL(prefix, taskID));
    } catch (...) {
        return false;
    }
}

QString LocalCodexExecutionService::retryMarkerURL(const QString &taskID)
{
    return taskMarkerURL(retryMarkerPrefix, taskID);
}

// The marker makes the next prepareTaskWorktree accept the folder with its uncommitted changes and
// unpushed commits, where it would otherwise refuse or replace it.
bool LocalCodexExecutionService::writeRetryMarker(const QString &taskID)
{
    return writeTaskMarker(retryMarkerPrefix, taskID);
}

void LocalCodexExecutionService::removeRetryMarker(const QString &taskID)
{
    removeTaskMarker(retryMarkerPrefix, taskID);
}

bool LocalCodexExecutionService::hasRetryMarker(const QString &taskID)
{
    return hasTaskMarker(retryMarkerPrefix, taskID);
}

// runTaskToEnd writes the record before the run and removes it after the final report, so a record
// on disk without a live run means that the app ended in between.
bool LocalCodexExecutionService::writeRunRecord(const QString &taskID)
{
    return writeTaskMarker(runRecordPrefix, taskID);
}

void LocalCodexExecutionService::removeRunRecord(const QString &taskID)
{
    removeTaskMarker(runRecordPrefix, taskID);
}

bool LocalCodexExecutionService::hasRunRecord(const QString &taskID)
{
    return hasTaskMarker(runRecordPrefix, taskID);
}

// Prefers the folder of an active run and otherwise derives the path from the id. The folder is
// checked on disk in both cases, since an entry in the map doesn't prove that it still exists.
std::optional<QString> LocalCodexExecutionService::retainedTaskWorktree(const QString &taskID) const
{
    QString folder;
    if (const auto active = m_activeWorktrees.constFind(taskID); active != m_activeWorktrees.constEnd()) {
        folder = active.value();
    } else {
        try {
            folder = taskFolderOf(taskWorktreeRootURL(), taskID);
        } catch (...) {
            return std::nullopt;
        }
    }
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    return folder;
}

QCoro::Task<void> LocalCodexExecutionService::discardTaskWorktree(QString taskID)
{
    // An active run still works in the folder, so nothing is discarded under it.
    if (m_activeTaskIDs.contains(taskID))
        co_return;
    // The path is looked up before the removal, so that a folder which survives removeTaskWorktree
    // can still be found and removed directly.
    const std::optional<QString> retained = retainedTaskWorktree(taskID);
    co_await removeTaskWorktree(taskID);
    if (retained && somethingExistsAt(*retained))
        LocalWorktreeHygiene::removeManagedFolder(*retained);
    // A marker left behind would make the task's next run count as a retry.
    removeRetryMarker(taskID);
}

// Both connections are asked for because the preferences need to know both to choose. When the
// choice is empty, runLocalTask reports that a connection is required.
QCoro::Task<std::optional<LocalExecutionProviderKind>> LocalCodexExecutionService::connectedProvider()
{
    const bool codex = co_await isProviderConnected(LocalExecutionProviderKind::codex);
    const bool claude = co_await isProviderConnected(LocalExecutionProviderKind::claude);
    co_return m_providerPreferences.resolvedProvider(codex, claude);
}

// Writes only the remote-tracking ref, so in a mapped checkout the user's own branches and files
// stay as they are. The plus sign lets the ref follow a branch that was force-pushed.
QCoro::Task<void> LocalCodexExecutionService::fetchBranchInto(QString taskID, QString branch, QString source,
                                                              QString gitToken)
{
    const QStringList fetch{u"fetch"_s, u"--no-tags"_s, u"origin"_s,
                            u"+refs/heads/"_s + branch + u":refs/remotes/origin/"_s + branch};
    // runCommand refuses the token when the task's scope is gone.
    co_await runCommand(fetch, std::move(source), std::move(gitToken), std::move(taskID));
}

// Offers the user's own checkout as the source only if its path exists and it is confirmed as this
// repository. An empty answer sends prepareTaskWorktree to the shared cache.
QCoro::Task<std::optional<QString>> LocalCodexExecutionService::verifiedMappedCheckout(RepositorySummaryDTO repository)
{
    const std::optional<LocalRepositoryMapping> mapping = m_mappings.mapping(repository.id, repository.fullName);
    if (!mapping || !QFileInfo::exists(mapping->path))
        co_return std::nullopt;
    const QString path = mapping->path;
    const LocalPullRequestCheckoutService checkouts(m_tools, m_runner);
    try {
        co_await checkouts.verifyRepository(path, repository.fullName);
    } catch (...) {
        // Another repository or no repository: the cache serves instead.
        co_return std::nullopt;
    }
    co_return path;
}

QCoro::Task<bool> LocalCodexExecutionService::isReusableTaskWorktree(QString taskID, QString folder,
                                                                     QString repositoryFullName)
{
    // An earlier agent may have pointed the folder's ".git" elsewhere; no
    // git runs there then.
    if (!verifiedLinkedGitDirectory(folder))
        co_return false;
    try {
        const LocalPullRequestCheckoutService checkouts(m_tools, m_runner);
        co_await checkouts.verifyRepository(folder, repositoryFullName);
        const QStringList inside{u"rev-parse"_s, u"--is-inside-work-tree"_s};
        const CommandResult answer = co_await runCommand(inside, folder, std::nullopt, taskID);
        // git can succeed here and still print "false", for example inside a .git folder, so the
        // text is compared and not just the exit status.
        co_return answer.standardOutput.trimmed() == u"true"_s;
    } catch (...) {
        // A check that fails means only that the folder is not reused; prepareTaskWorktree then
        // applies its stricter rules for an existing folder.
        co_return false;
    }
}

// The state is kept twice: in memory for this process and as a file for the next start. If the
// file can't be written, the preparation goes on with the entry in memory alone.
void LocalCodexExecutionService::markTaskFolderPreparing(const QString &root, const QString &taskID)
{
    m_preparingTaskFolders.insert(LocalWorktreeHygiene::sanitizedPathComponent(taskID));
    try {
        writeAtomically(preparingMarkerOf(root, taskID), taskID.toUtf8());
    } catch (...) {
    }
}

// The counterpart of markTaskFolderPreparing, called after a complete preparation and also after a
// failed one that had taken the folder.
void LocalCodexExecutionService::taskFolderPrepared(const QString &root, const QString &taskID)
{
    QFile::remove(preparingMarkerOf(root, taskID));
    m_preparingTaskFolders.remove(LocalWorktreeHygiene::sanitizedPathComponent(taskID));
}

// Fetches the branches into a source, the mapped checkout or the cache, and then hands back a kept
// worktree or adds a new one from that source. An existing folder that can't be verified or has
// uncommitted changes is refused, not overwritten. A failure undoes what was made here before it
// is passed on.
QCoro::Task<QString> LocalCodexExecutionService::prepareTaskWorktree(QString taskID, RepositorySummaryDTO repository,
                                                                     QString baseBranch, QString branch,
                                                                     QString cloneURL, QString gitToken)
{
    // Comes first because git commands that carry the token need the task's repository scope.
    setExpectedGitRepository(taskID, repository.fullName);
    const QString root = taskWorktreeRootURL();
    const QString folder = taskFolderOf(root, taskID);
    // Read once at the start: the marker may be removed below, and the cleanup after a failure
    // still has to know that this was a retry.
    const bool retry = hasRetryMarker(taskID);

    std::optional<QString> mappedSource;
    // Set once the folder found at the start is gone (or was never there):
    // from then on a failure removes what this preparation made, and until
    // the preparation ends its marker says so to the next start, should the
    // app end first.
    bool folderIsOurs = false;
    const auto takeFolder = [&] {
        // An existing folder passes both calls below, and the second must change nothing.
        if (folderIsOurs)
            return;
        folderIsOurs = true;
        markTaskFolderPreparing(root, taskID);
    };
    std::exception_ptr failure;
    try {
        QString source;
        mappedSource = co_await verifiedMappedCheckout(repository);
        if (mappedSource) {
            // The cache fill fetches the base branch itself, so only a mapped checkout needs it
            // here.
            co_await fetchBranchInto(taskID, baseBranch, *mappedSource, gitToken);
            source = *mappedSource;
        } else {
            source = co_await sharedRepositoryCache(taskID, repository, baseBranch, cloneURL, gitToken);
        }
        // On a first run both names are the same and the branch is already there; a feedback run
        // also needs the task's own branch.
        if (branch != baseBranch)
            co_await fetchBranchInto(taskID, branch, source, gitToken);

        if (retry && somethingExistsAt(folder)) {
            const bool reusable = co_await isReusableTaskWorktree(taskID, folder, repository.fullName);
            const std::optional<QString> gitDir = verifiedLinkedGitDirectory(folder);
            if (reusable && gitDir) {
                // A marker serves one run. If this run also ends with work to keep, it has to
                // write a new one. The preparing marker isn't involved on this path, as nothing
                // was taken or rebuilt.
                removeRetryMarker(taskID);
                m_activeWorktreeSources.insert(taskID, source);
                recordTaskGitFolders(taskID, folder, *gitDir);
                co_return QString(folder);
            }
        }

        if (somethingExistsAt(folder)) {
            bool changed = false;
            // A folder whose link to its repository can't be confirmed is neither examined with
            // git nor deleted; the run stops instead.
            if (!verifiedLinkedGitDirectory(folder))
                throw LocalCodexExecutionError::commandFailed(unverifiableTaskCheckoutSentence.toString());
            try {
                changed = co_await hasUncommittedTaskChanges(taskID, folder);
            } catch (...) {
                // Not knowing whether there are changes is treated like having some: the folder
                // stays and the run fails.
                throw LocalCodexExecutionError::commandFailed(unverifiableTaskCheckoutSentence.toString());
            }
            if (changed)
                throw LocalCodexExecutionError::commandFailed(dirtyTaskCheckoutSentence.toString());
            // Taken before the deletion starts, so that a half-deleted folder already counts as
            // unfinished work of this preparation.
            takeFolder();
            LocalWorktreeHygiene::clearRunScratchFiles(folder);
            std::error_code removed;
            std::filesystem::remove_all(fileSystemPath(folder), removed);
            if (removed)
                throw FileSystemError(FileSystemError::Operation::removeFolder, folder,
                                      QString::fromStdString(removed.message()));
        }
        takeFolder();

        // git keeps its own exit status here: a failed listing or removal
        // only means there was nothing to drop.
        WorktreeGitRunner git = [this, taskID](QStringList arguments, QString directory) -> QCoro::Task<CommandResult> {
            try {
                co_return co_await runCommand(std::move(arguments), std::move(directory), std::nullopt, taskID);
            } catch (const LocalCodexExecutionError &error) {
                // Only the service's own command errors become a status of 1 with their text;
                // other exceptions still end the preparation.
                CommandResult failed{.status = 1, .standardError = error.detail()};
                co_return failed;
            }
        };
        // git refuses to add a worktree at a path that is still registered for a missing one, so
        // the old registration has to go first.
        co_await LocalWorktreeHygiene::removeStaleWorktreeRegistration(source, folder, std::move(git));

        // Detached, because git won't check out one branch in two worktrees and no local branch
        // should appear in the source. The files are held back until the link of the new folder
        // has been verified.
        const QStringList add{u"worktree"_s, u"add"_s, u"--detach"_s, u"--no-checkout"_s, folder, u"origin/"_s + branch};
        co_await runCommand(add, source, std::nullopt, taskID);
        // Noted as soon as the worktree exists, so a cancellation or the cleanup below knows in
        // which repository to prune.
        m_activeWorktreeSources.insert(taskID, source);
        const std::optional<QString> gitDir = verifiedLinkedGitDirectory(folder);
        if (!gitDir)
            throw LocalCodexExecutionError::commandFailed(gitLinkChangedSentence.toString());
        recordTaskGitFolders(taskID, folder, *gitDir);
        // Now fills the folder, which was added without files.
        const QStringList checkout{u"checkout"_s, u"--force"_s, u"--detach"_s, u"origin/"_s + branch};
        co_await runCommand(checkout, folder, std::nullopt, taskID);

        LocalDependencyReuse::Copier copier = [this, taskID, folder](QStringList arguments) {
            return copyWithSystemTool(std::move(arguments), folder, taskID);
        };
        // Dependencies come after the files are in place. The preparing marker goes only after
        // this, so an app that ends during the copy leaves the folder recognisable as unfinished.
        co_await LocalDependencyReuse::reuseNodeModules(source, source, folder, folder, std::move(copier));
        taskFolderPrepared(root, taskID);
        co_return QString(folder);
    } catch (...) {
        failure = std::current_exception();
    }

    // Only a failure gets here, since both successful paths return above. The cleanup stands
    // outside the handler because it has to await git.
    m_taskGitFolders.remove(taskID);
    // On a retry the folder stays, as it may hold the work it was kept for. Otherwise it is
    // removed only if it was taken above, so a refused folder is left untouched.
    if (!retry && folderIsOurs)
        LocalWorktreeHygiene::removeManagedFolder(folder);
    // If the preparation failed before a source was recorded, the mapped checkout is the one to
    // prune. The prune follows the folder's removal, and its own failure is dropped so that the
    // first error is the one reported.
    std::optional<QString> pruneIn = mappedSource;
    if (const auto recorded = m_activeWorktreeSources.constFind(taskID);
        recorded != m_activeWorktreeSources.constEnd()) {
        pruneIn = recorded.value();
        m_activeWorktreeSources.erase(recorded);
    }
    if (pruneIn) {
        try {
            const QStringList prune{u"worktree"_s, u"prune"_s};
            co_await runCommand(prune, *pruneIn, std::nullopt, taskID);
        } catch (...) {
        }
    }
    if (folderIsOurs)
        taskFolderPrepared(root, taskID);

    try {
        // Rethrown only to sort it by type: a failed command whose text points to the environment
        // becomes environmentUnavailable, and anything else goes on unchanged.
        std::rethrow_exception(failure);
    } catch (const LocalCodexExecutionError &error) {
        if (error.kind() == LocalCodexExecutionError::Kind::commandFailed && isEnvironmentFailure(error.detail()))
            throw LocalCodexExecutionError::environmentUnavailable(error.detail());
        throw;
    }
}

} // namespace corvane
