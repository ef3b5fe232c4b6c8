#pragma once

#include "platform/Error.h"

#include <QString>

namespace corvane {

// The one error of the checkout service (isolated pull-request checkouts,
// local checkout checks, preview worktrees). Every case words itself as a
// finished sentence for the user; callers map the cases to their own errors
// or show the sentence. Two errors are equal when case and values are.
class LocalPullRequestCheckoutError final : public UserFacingError {
public:
    enum class Kind {
        repositoryMismatch,
        worktreeOccupied,
        dirtyWorktree,
        fetchFailed,
        authenticatedFetchFailed,
        headShaUnavailable,
        gitFailure,
        repositoryNotFound,
        invalidBranch,
        invalidHeadSHA,
    };

    static LocalPullRequestCheckoutError repositoryMismatch(QString expected, QString actual);
    // folderPath: the file-system path of the checkout folder.
    static LocalPullRequestCheckoutError worktreeOccupied(QString folderPath);
    // The folder is kept for callers but not shown.
    static LocalPullRequestCheckoutError dirtyWorktree(QString folderPath);
    static LocalPullRequestCheckoutError fetchFailed(int pullRequestNumber, QString message);
    // Carries no git output: an authenticated fetch says nothing more.
    static LocalPullRequestCheckoutError authenticatedFetchFailed(int pullRequestNumber);
    static LocalPullRequestCheckoutError headShaUnavailable(int pullRequestNumber, QString expected, QString message);
    static LocalPullRequestCheckoutError gitFailure(QString message);
    static LocalPullRequestCheckoutError repositoryNotFound();
    static LocalPullRequestCheckoutError invalidBranch();
    static LocalPullRequestCheckoutError invalidHeadSHA();

    Kind kind() const { return m_kind; }
    // The expected repository of repositoryMismatch, the expected commit of
    // headShaUnavailable; empty otherwise.
    const QString &expected() const { return m_expected; }
    // The actual repository of repositoryMismatch; empty otherwise.
    const QString &actual() const { return m_actual; }
    // The folder of worktreeOccupied and dirtyWorktree; empty otherwise.
    const QString &folderPath() const { return m_folderPath; }
    // The pull request of fetchFailed, authenticatedFetchFailed and
    // headShaUnavailable; 0 otherwise.
    int pullRequestNumber() const { return m_pullRequestNumber; }
    // The message of fetchFailed, headShaUnavailable and gitFailure; empty
    // otherwise.
    const QString &message() const { return m_message; }

    QString errorDescription() const override;

    friend bool operator==(const LocalPullRequestCheckoutError &, const LocalPullRequestCheckoutError &);

private:
    explicit LocalPullRequestCheckoutError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    QString m_expected;
    QString m_actual;
    QString m_folderPath;
    int m_pullRequestNumber = 0;
    QString m_message;
};

} // namespace corvane
