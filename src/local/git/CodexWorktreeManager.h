#pragma once

#include "local/git/CodexWorktreeError.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "platform/ProcessRunner.h"
#include "platform/ToolPaths.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

class LocalPullRequestCheckoutError;
class UrlOpener;

// The isolated checkout to prepare for the Codex desktop app. Each field is
// copied one to one into the checkout service's request (taskId into its
// taskID); folders are absolute paths.
struct CodexWorktreeRequest {
    // A local checkout of the repository to seed the checkout from.
    std::optional<QString> sourceRepository;
    // The task's GitHub repository, "owner/name".
    QString repositoryFullName;
    QString taskId;
    int pullRequestNumber = 0;
    // The head branch to check out.
    QString branch;
    // The expected head commit.
    std::optional<QString> headSha;
    // "owner/name" of the repository holding the head branch (a fork).
    std::optional<QString> headRepository;
    // The work lives on a pushed task branch without a pull request.
    bool branchOnly = false;
    // Folder names below the data folder's "Corvane" folder.
    QStringList storagePathComponents = {QStringLiteral("worktrees")};
    // The checkout folder's name.
    std::optional<QString> targetName;
    // Refresh an existing checkout when the head moved.
    bool refreshIfHeadChanged = false;
    // A short-lived GitHub token for the fetch; never logged or shown.
    std::optional<QString> gitToken;

    friend bool operator==(const CodexWorktreeRequest &, const CodexWorktreeRequest &) = default;
};

// Hands a task to the Codex desktop app: prepares (or checks) the checkout
// the app opens, checks that the app is installed, and opens its link.
//
// Keeps no state beyond its tools: the checkout work is the checkout
// service's (same fences: no hooks, the token only on the askpass road), the
// app check asks the desktop which handler owns "codex:" links, the launch
// goes through the UrlOpener. Every failure is a CodexWorktreeError, except
// errors from outside the checkout service (a file-system error, a
// cancellation), which pass unchanged. Nothing is cleaned up here: a
// prepared checkout stays when the launch fails.
//
// Every operation is a coroutine on the caller's (main) thread, waiting for
// child processes on its event loop. The caller (AppModel) keeps the manager
// and the opener alive until the coroutines end.
class CodexWorktreeManager final {
public:
    // The sentences of the launch failures (after "Codex could not be opened: ").
    static const QString &appMissingMessage();
    static const QString &checkoutMissingMessage();
    static const QString &openFailedMessage();
    // The sentence of authenticatedFetchFailed (after the gitFailure prefix).
    static const QString &authenticatedFetchMessage();
    // The sentence of invalidHeadSHA (after the gitFailure prefix).
    static const QString &invalidHeadMessage();

    // `urlOpener` must outlive the manager.
    explicit CodexWorktreeManager(UrlOpener &urlOpener, ToolPaths tools = {}, ProcessRunner runner = ProcessRunner());

    // The checkout service's request for this one (no remote URL override).
    static IsolatedPullRequestCheckoutRequest checkoutRequest(const CodexWorktreeRequest &request);
    // How a checkout failure reads as a hand-off failure.
    static CodexWorktreeError mappedError(const LocalPullRequestCheckoutError &error);

    // Makes, reuses or refreshes the isolated checkout; returns its folder.
    QCoro::Task<QString> prepareWorktreeAsync(CodexWorktreeRequest request) const;

    // Whether a retained checkout is a clean checkout of the repository at
    // the head commit: true at that commit (letter case ignored), false at
    // another commit with no local changes; dirtyWorktree when it has
    // changes, gitFailure for a malformed head commit, repositoryMismatch or
    // repositoryNotFound for a folder of another repository or none.
    QCoro::Task<bool> worktreeMatchesHead(QString folder, QString repositoryFullName, QString headSha) const;

    // The desktop's handler of `url`'s scheme ("codex.desktop"), asked with
    // `xdg-mime query default x-scheme-handler/<scheme>`; none when there is
    // none or the question cannot be asked. Never throws (but a
    // cancellation).
    QCoro::Task<std::optional<QString>> defaultApplicationResolver(QUrl url) const;
    // Checks that an application opens "codex://new" links and returns its
    // desktop entry; codexLaunchFailed with appMissingMessage() when none
    // does. Starts nothing else, so it can come before any other work.
    QCoro::Task<QString> codexApplicationURL() const;

    // Opens `promptURL` with the desktop once `folder` still exists as a
    // folder: codexLaunchFailed with checkoutMissingMessage() (opening
    // nothing) when it does not, with openFailedMessage() when the desktop
    // cannot open the link.
    QCoro::Task<void> launchCodex(QString folder, QUrl promptURL) const;

private:
    UrlOpener &m_urlOpener;
    ToolPaths m_tools;
    ProcessRunner m_runner;
    LocalPullRequestCheckoutService m_checkouts;
};

} // namespace corvane
