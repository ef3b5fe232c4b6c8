// The start-up clean-up of what an interrupted run left behind.

#include "local/execution/LocalCodexExecutionService.h"

#include "context/LocalRepositoryMappingStore.h"
#include "local/execution/LocalWorktreeHygiene.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace corvane {

using namespace Qt::StringLiterals;

namespace {

// The transport's askpass files, should a run have ended before removing
// its own.
constexpr QStringView askpassPrefix = u".git-askpass-";
// A cache clone that never reached its place.
constexpr QStringView partialCloneMarker = u".partial-";

struct FolderEntry {
    QString path;
    QString name;
    // The entry itself, not what a link points to.
    bool isDirectory = false;
};

std::filesystem::path fileSystemPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The direct children, read in full before anything is removed; empty when
// the folder cannot be listed.
std::vector<FolderEntry> entriesOf(const QString &folder)
{
    std::vector<FolderEntry> entries;
    std::error_code error;
    std::filesystem::directory_iterator it(fileSystemPath(folder), error);
    if (error)
        return entries;
    for (const std::filesystem::directory_entry &entry : it) {
        std::error_code statusError;
        const std::filesystem::file_status status = entry.symlink_status(statusError);
        const QString name = QFile::decodeName(QByteArray::fromStdString(entry.path().filename().native()));
        entries.push_back(FolderEntry{
            .path = folder + u'/' + name,
            .name = name,
            .isDirectory = !statusError && std::filesystem::is_directory(status),
        });
    }
    return entries;
}

// Removes the entry with everything in it; a link goes, its target stays.
void removeEntry(const QString &path)
{
    std::error_code error;
    std::filesystem::remove_all(fileSystemPath(path), error);
}

} // namespace

QCoro::Task<void> LocalCodexExecutionService::cleanUpStaleLocalState()
{
    QString releaseRoot;
    try {
        releaseRoot = releaseWorktreeRootURL();
    } catch (...) {
        co_return;
    }

    // A release being resolved (the reconciliation runs this again while
    // the app works) keeps its worktree, named by its id.
    QSet<QString> activeReleaseFolders;
    for (const QString &releaseID : std::as_const(m_activeReleaseIDs))
        activeReleaseFolders.insert(LocalWorktreeHygiene::sanitizedPathComponent(releaseID));
    for (const FolderEntry &entry : entriesOf(releaseRoot)) {
        if (entry.isDirectory) {
            if (!activeReleaseFolders.contains(entry.name))
                LocalWorktreeHygiene::removeManagedFolder(entry.path);
        } else if (entry.name.startsWith(askpassPrefix)) {
            removeEntry(entry.path);
        }
    }
    // The parent also holds the task worktrees, which stay.
    for (const FolderEntry &entry : entriesOf(QFileInfo(releaseRoot).path())) {
        if (entry.name.startsWith(askpassPrefix))
            removeEntry(entry.path);
    }

    // A task folder whose preparation never ended is no worktree a run can
    // use, nor one the user worked in: it was empty of changes or not there
    // when the preparation took it. It goes before the prunes below start,
    // which then drop its registration from the checkout or the cache.
    QString taskRoot;
    try {
        taskRoot = taskWorktreeRootURL();
    } catch (...) {
    }
    for (const FolderEntry &entry : taskRoot.isEmpty() ? std::vector<FolderEntry>() : entriesOf(taskRoot)) {
        if (entry.isDirectory || !entry.name.startsWith(preparingMarkerPrefix))
            continue;
        const QString folderName = entry.name.mid(preparingMarkerPrefix.size());
        // Only a name the app makes ("." or ".." never is one), and never
        // the folder of a preparation running now.
        if (LocalWorktreeHygiene::sanitizedPathComponent(folderName) != folderName
            || m_preparingTaskFolders.contains(folderName))
            continue;
        LocalWorktreeHygiene::removeManagedFolder(taskRoot + u'/' + folderName);
        removeEntry(entry.path);
    }

    // Each prune starts here and runs on its own; the clean-up only waits
    // for them at its end.
    std::vector<QCoro::Task<void>> prunes;
    for (const LocalRepositoryMapping &mapping : m_mappings.mappings()) {
        if (QFileInfo::exists(mapping.path))
            prunes.push_back(pruneWorktreeRegistrations(mapping.path));
    }

    QString cacheRoot;
    try {
        cacheRoot = repositoryCacheRootURL();
    } catch (...) {
    }
    if (!cacheRoot.isEmpty()) {
        for (const FolderEntry &entry : entriesOf(cacheRoot)) {
            if (entry.name.startsWith(u'.') && entry.name.contains(partialCloneMarker))
                removeEntry(entry.path);
            // Only a folder with the cache's marker is a cache: git run in
            // any other folder would work on whatever repository encloses it.
            else if (entry.isDirectory
                     && QFileInfo::exists(entry.path + u'/' + repositoryCacheMarkerName.toString()))
                prunes.push_back(pruneWorktreeRegistrations(entry.path));
        }
    }

    for (QCoro::Task<void> &prune : prunes)
        co_await std::move(prune);
}

bool LocalCodexExecutionService::markReleaseResolutionActive(const QString &releaseID)
{
    if (m_activeReleaseIDs.contains(releaseID))
        return false;
    m_activeReleaseIDs.insert(releaseID);
    return true;
}

void LocalCodexExecutionService::releaseResolutionEnded(const QString &releaseID)
{
    m_activeReleaseIDs.remove(releaseID);
}

QCoro::Task<void> LocalCodexExecutionService::waitForStartupCleanUp() const
{
    if (m_startupCleanUp)
        co_await m_startupCleanUp->wait();
}

QCoro::Task<void> LocalCodexExecutionService::pruneWorktreeRegistrations(QString repository)
{
    try {
        const QStringList prune{u"worktree"_s, u"prune"_s};
        co_await runCommand(prune, std::move(repository));
    } catch (...) {
        // A folder that is no repository, or a git that fails: nothing to
        // clean there.
    }
}

} // namespace corvane
