// The release base, the refs kept for it and the release worktree.

#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "local/execution/LocalWorktreeHygiene.h"
#include "platform/FileSystemError.h"
#include "platform/Text.h"

#include <QFile>

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

namespace {

std::filesystem::path fileSystemPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Anything at the path, a dangling symbolic link included.
bool somethingExistsAt(const QString &path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(fileSystemPath(path), error));
}

RepositorySummaryDTO repositoryOf(const LocalReleaseResolutionManifest::Repository &repository)
{
    const QStringList pieces = repository.fullName.split(u'/', Qt::SkipEmptyParts);
    return RepositorySummaryDTO{.id = repository.id,
                                .name = pieces.isEmpty() ? repository.fullName : pieces.last(),
                                .fullName = repository.fullName};
}

} // namespace

QCoro::Task<QString> LocalCodexExecutionService::prepareReleaseWorktree(QString runKey,
                                                                        LocalReleaseResolutionManifest manifest)
{
    setExpectedGitRepository(runKey, manifest.repository.fullName);
    // The commit and branches go into refspecs: never unchecked, whoever calls.
    validateReleaseManifest(manifest);
    const QString folder = releaseWorktreeFolder(manifest.releaseID);
    if (somethingExistsAt(folder)) {
        // A run that ended without its clean-up (a crash) left it here.
        LocalWorktreeHygiene::clearRunScratchFiles(folder);
        std::error_code removed;
        std::filesystem::remove_all(fileSystemPath(folder), removed);
        if (removed)
            throw FileSystemError(FileSystemError::Operation::removeFolder, folder,
                                  QString::fromStdString(removed.message()));
    }

    const QString baseRef = releaseBaseRef(manifest.releaseID);
    const QString trackingRef = releaseTrackingRef(manifest.releaseID);
    const RepositorySummaryDTO repository = repositoryOf(manifest.repository);
    std::optional<QString> mappedSource;
    std::exception_ptr failure;
    try {
        mappedSource = co_await verifiedMappedCheckout(repository);
        QString source;
        if (mappedSource) {
            co_await fetchBranchInto(runKey, manifest.baseBranch, *mappedSource, manifest.gitToken);
            source = *mappedSource;
        } else {
            source = co_await sharedRepositoryCache(runKey, repository, manifest.baseBranch,
                                                    manifest.repository.cloneURL, manifest.gitToken);
        }
        m_activeWorktreeSources.insert(runKey, source);

        bool baseFetched = false;
        try {
            const QStringList fetchCommit{u"fetch"_s, u"--no-tags"_s, u"origin"_s,
                                          u'+' + manifest.baseSHA + u':' + baseRef};
            co_await runCommand(fetchCommit, source, manifest.gitToken, runKey);
            baseFetched = true;
        } catch (...) {
            // A remote that serves no commit by its id: the branch head may be
            // that very commit, which the check below settles.
        }
        if (!baseFetched) {
            const QStringList fetchBranch{u"fetch"_s, u"--no-tags"_s, u"origin"_s,
                                          u"+refs/heads/"_s + manifest.baseBranch + u':' + baseRef};
            co_await runCommand(fetchBranch, source, manifest.gitToken, runKey);
        }
        const QStringList resolveBase{u"rev-parse"_s, baseRef};
        const CommandResult base = co_await runCommand(resolveBase, source, std::nullopt, runKey);
        if (text::trimmed(base.standardOutput).compare(manifest.baseSHA, Qt::CaseInsensitive) != 0)
            throw LocalCodexExecutionError::commandFailed(releaseBaseChangedSentence.toString());

        QString start = baseRef;
        if (m_expectedGitRepositories.contains(runKey)) {
            bool fetched = false;
            try {
                const QStringList fetchRelease{u"fetch"_s, u"--no-tags"_s, u"origin"_s,
                                               u"+refs/heads/"_s + manifest.releaseBranch + u':' + trackingRef};
                co_await runCommand(fetchRelease, source, manifest.gitToken, runKey);
                fetched = true;
            } catch (...) {
                // No release branch yet: the release starts at the base.
            }
            if (fetched) {
                try {
                    const QStringList buildsOnBase{u"merge-base"_s, u"--is-ancestor"_s, baseRef, trackingRef};
                    co_await runCommand(buildsOnBase, source, std::nullopt, runKey);
                    start = trackingRef;
                } catch (...) {
                    // Unrelated to the base, or not known: start afresh.
                }
            }
        }

        // A registration whose folder is gone (the leftover removed above, or
        // a folder deleted by hand) would make "worktree add" refuse the path.
        try {
            const QStringList prune{u"worktree"_s, u"prune"_s};
            co_await runCommand(prune, source, std::nullopt, runKey);
        } catch (...) {
            // "worktree add" below reports what still stands in the way.
        }
        const QStringList add{u"worktree"_s, u"add"_s, u"--detach"_s, u"--no-checkout"_s, folder, start};
        co_await runCommand(add, source, std::nullopt, runKey);
        // The resolving agent may rewrite the worktree's ".git": every git
        // of the app there names the git folder the worktree was made with.
        const std::optional<QString> gitDir = verifiedLinkedGitDirectory(folder);
        if (!gitDir)
            throw LocalCodexExecutionError::commandFailed(gitLinkChangedSentence.toString());
        recordTaskGitFolders(runKey, folder, *gitDir);
        const QStringList checkout{u"checkout"_s, u"--force"_s, u"--detach"_s, start};
        co_await runCommand(checkout, folder, std::nullopt, runKey);
        co_return QString(folder);
    } catch (...) {
        failure = std::current_exception();
    }

    m_taskGitFolders.remove(runKey);
    LocalWorktreeHygiene::removeManagedFolder(folder);
    std::optional<QString> pruneIn = mappedSource;
    if (const auto recorded = m_activeWorktreeSources.constFind(runKey);
        recorded != m_activeWorktreeSources.constEnd()) {
        pruneIn = recorded.value();
        m_activeWorktreeSources.erase(recorded);
    }
    if (pruneIn) {
        try {
            const QStringList prune{u"worktree"_s, u"prune"_s};
            co_await runCommand(prune, *pruneIn, std::nullopt, runKey);
        } catch (...) {
            // The registration is pruned by the next run or the start-up clean-up.
        }
    }
    std::rethrow_exception(failure);
}

} // namespace corvane
