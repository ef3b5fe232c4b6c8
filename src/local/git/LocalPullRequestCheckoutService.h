#pragma once

#include "platform/ProcessRunner.h"
#include "platform/ToolPaths.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace corvane {

// What to check out, and where. Folders are absolute paths; built with all
// thirteen fields given.
struct IsolatedPullRequestCheckoutRequest {
    // A local checkout of the repository to clone from; none: start from an
    // empty repository.
    std::optional<QString> sourceRepository;
    // The base repository, "owner/name".
    QString repositoryFullName;
    // Names the checkout folder when targetName is none.
    QString taskID;
    int pullRequestNumber = 0;
    // The head branch, and the local branch the checkout ends on.
    QString branch;
    // The head commit the checkout must contain.
    std::optional<QString> headSha;
    // "owner/name" of the repository holding the head branch.
    std::optional<QString> headRepository;
    // No pull request yet: only the branch is fetched.
    bool branchOnly = false;
    // Folder names below "Corvane" in the data folder; sanitised before use.
    QStringList storagePathComponents;
    // The checkout folder's name; sanitised before use.
    std::optional<QString> targetName;
    // An existing checkout is rebuilt when its HEAD is not headSha.
    bool refreshIfHeadChanged = false;
    // GitHub access token for the fetch; empty counts as none.
    std::optional<QString> gitToken;
    // Fetch from this URL instead of origin.
    std::optional<QString> remoteURLOverride;

    friend bool operator==(const IsolatedPullRequestCheckoutRequest &,
                           const IsolatedPullRequestCheckoutRequest &) = default;
};

// Prepares private git checkouts of one pull request's head, or of one task
// branch, that the user's own checkout never sees (previews, validation, the
// Codex hand-off), and answers questions about local checkouts. Checkouts
// live below the data folder's "Corvane" folder; preview worktrees are
// linked worktrees of the user's checkout at a folder the caller chooses.
//
// Fences: git is the table's absolute path, never PATH or a shell. Plain
// commands run in the app's environment with hooks and the file-system
// monitor switched off, so content of a pull request never runs on this
// machine; a fetch that carries the token runs with the full hardening prefix
// in the askpass environment, and the token goes only to a remote that
// designates the base repository. Every failure is a
// LocalPullRequestCheckoutError, except the file system's own
// (FileSystemError) where a folder cannot be made or removed.
//
// Keeps no state; every operation is a coroutine on the caller's (main)
// thread, waiting for git on its event loop, and the caller keeps the
// service alive until the coroutine ends. Nothing guards two preparations of
// one folder at once.
class LocalPullRequestCheckoutService final {
public:
    explicit LocalPullRequestCheckoutService(ToolPaths tools = {}, ProcessRunner runner = ProcessRunner());

    // Folder-name rule: letters, numbers, "-" and "_" stay, everything else
    // becomes "-"; "-" and "_" trimmed at both ends; empty gives "task";
    // at most 80 characters.
    static QString sanitizedPathComponent(const QString &component);
    // The same rule without the length limit.
    static QString sanitizedPathComponentWithoutLimit(const QString &component);
    // 7 to 64 hexadecimal digits after trimming.
    static bool isValidCommitID(const QString &text);
    // A head branch name the service will hand to git.
    static bool isSafeBranchName(const QString &name);
    // "owner/name" in lower case for a GitHub remote (HTTPS, HTTP or
    // "git@github.com:"), none for anything else.
    static std::optional<QString> githubRepositoryName(const QString &remoteURL);
    // The description of a LocalPullRequestCheckoutError, or any error's own.
    static QString failureMessage(const std::exception &error);
    static QString failureMessage(const std::exception_ptr &error);
    // Put in front of every fetch that carries a token.
    static const QStringList &hardeningArguments();
    // Put in front of every other git command: no hooks, no file-system
    // monitor (both also part of hardeningArguments()).
    static const QStringList &plainCommandArguments();
    // The storage components of the web preview's checkouts.
    static const QStringList &worktreesPathComponents();
    // "refs/remotes/origin/corvane/pr/" + number.
    static QString pullRequestRef(int pullRequestNumber);
    // The data folder's "Corvane" folder (not created).
    static QString applicationSupportPath();

    // Runs git with plainCommandArguments() and `arguments` in `directory`;
    // `environment` is the child's whole environment, none: the app's own.
    // Returns standard output as decoded (not valid UTF-8: empty). Throws
    // gitFailure with the trimmed standard error (or standard output when
    // that is not UTF-8) on a non-zero exit, or with the launch error.
    QCoro::Task<QString> runGit(QStringList arguments, QString directory,
                                std::optional<ProcessEnvironment> environment = std::nullopt) const;
    // As runGit, with hardeningArguments() in front instead; drops the output.
    QCoro::Task<void> runHardenedGit(QStringList arguments, QString directory,
                                     std::optional<ProcessEnvironment> environment = std::nullopt) const;

    // Makes, reuses or refreshes the checkout and returns its folder.
    QCoro::Task<QString> prepare(IsolatedPullRequestCheckoutRequest request) const;
    // Throws repositoryNotFound, repositoryMismatch or gitFailure unless the
    // folder is a checkout whose origin is that GitHub repository.
    QCoro::Task<void> verifyRepository(QString folder, QString expectedFullName) const;
    QCoro::Task<bool> hasUncommittedChanges(QString folder) const;
    // True when HEAD is that commit; false when it is not but the checkout is
    // clean; dirtyWorktree when it has changes.
    QCoro::Task<bool> isCheckoutAtHead(QString folder, QString repositoryFullName, QString headSha) const;
    // The local runs' cache of the repository when it exists and checks out.
    // Never throws.
    QCoro::Task<std::optional<QString>> repositoryCacheURL(QString repositoryID, QString repositoryFullName) const;

    // Brings the head into pullRequestRef() of the folder.
    QCoro::Task<void> fetchPullRequest(IsolatedPullRequestCheckoutRequest request, QString folder) const;
    // headSha when set and present in the folder, else the pull-request ref.
    QCoro::Task<QString> resolveCheckoutRevision(IsolatedPullRequestCheckoutRequest request, QString folder) const;

    // Adds a detached linked worktree of the user's checkout at `target`,
    // optionally at a pull request's head and with a patch applied on top;
    // returns `target`. A failure after the worktree was added removes it.
    QCoro::Task<QString> preparePreviewWorktree(QString sourceRepository, QString repositoryFullName, QString target,
                                                std::optional<IsolatedPullRequestCheckoutRequest> pullRequest,
                                                std::optional<QString> patch) const;
    // Applies the patch to the worktree's files (not the index).
    QCoro::Task<void> applyPatch(QString patch, QString worktree) const;
    // Removes a linked worktree (deleting the folder when git cannot); does
    // nothing for a missing folder or an ordinary checkout. Never throws.
    QCoro::Task<void> removeWorktree(QString folder) const;

private:
    QCoro::Task<QString> runGitCommand(QStringList arguments, QString directory,
                                       std::optional<ProcessEnvironment> environment) const;
    // Plain or token-bearing fetch of one refspec from one remote.
    QCoro::Task<void> fetch(QString remote, QString refspec, QString folder, std::optional<QString> token) const;
    // Whether the token may go to this remote: it (for "origin", its URL in
    // the folder) designates the base repository.
    QCoro::Task<bool> remoteDesignates(QString remote, QString folder, QString repositoryFullName) const;
    QCoro::Task<std::optional<QString>> answerOf(QStringList arguments, QString directory) const;

    ToolPaths m_tools;
    ProcessRunner m_runner;
};

} // namespace corvane
