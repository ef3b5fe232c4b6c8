/*
 * Builds the checkout service's errors and turns them into sentences for the user. Each factory
 * fixes the kind through the private constructor and then moves in just the values that kind
 * carries, so the other fields keep their defaults: empty strings and a pull request number of 0.
 * errorDescription later picks the sentence by kind and fills in those stored values, while
 * equality compares every field whatever the kind.
 */
#include "local/git/LocalPullRequestCheckoutError.h"

namespace corvane {

using namespace Qt::Literals::StringLiterals;

LocalPullRequestCheckoutError LocalPullRequestCheckoutError::repositoryMismatch(QString expected, QString actual)
{
    LocalPullRequestCheckoutError error(Kind::repositoryMismatch);
    error.m_expected = std::move(expected);
    error.m_actual = std::move(actual);
    return error;
}

LocalPullRequestCheckoutError LocalPullRequestCheckoutError::worktreeOccupied(QString folderPath)
{
    LocalPullRequestCheckoutError error(Kind::worktreeOccupied);
    error.m_folderPath = std::move(folderPath);
    return error;
}

LocalPullRequestCheckoutError LocalPullRequestCheckoutError::dirtyWorktree(QString folderPath)
{
    LocalPullRequestCheckoutError error(Kind::dirtyWorktree);
    error.m_folderPath = std::move(folderPath);
    return error;
}

// The message ends the finished sentence and gets no full stop from errorDescription, so it should
// come already trimmed and worded for display.
LocalPullRequestCheckoutError LocalPullRequestCheckoutError::fetchFailed(int pullRequestNumber, QString message)
{
    LocalPullRequestCheckoutError error(Kind::fetchFailed);
    error.m_pullRequestNumber = pullRequestNumber;
    error.m_message = std::move(message);
    return error;
}

LocalPullRequestCheckoutError LocalPullRequestCheckoutError::authenticatedFetchFailed(int pullRequestNumber)
{
    LocalPullRequestCheckoutError error(Kind::authenticatedFetchFailed);
    error.m_pullRequestNumber = pullRequestNumber;
    return error;
}

LocalPullRequestCheckoutError LocalPullRequestCheckoutError::headShaUnavailable(int pullRequestNumber,
                                                                                QString expected, QString message)
{
    LocalPullRequestCheckoutError error(Kind::headShaUnavailable);
    error.m_pullRequestNumber = pullRequestNumber;
    error.m_expected = std::move(expected);
    error.m_message = std::move(message);
    return error;
}

LocalPullRequestCheckoutError LocalPullRequestCheckoutError::gitFailure(QString message)
{
    LocalPullRequestCheckoutError error(Kind::gitFailure);
    error.m_message = std::move(message);
    return error;
}

LocalPullRequestCheckoutError LocalPullRequestCheckoutError::repositoryNotFound()
{
    return LocalPullRequestCheckoutError(Kind::repositoryNotFound);
}

LocalPullRequestCheckoutError LocalPullRequestCheckoutError::invalidBranch()
{
    return LocalPullRequestCheckoutError(Kind::invalidBranch);
}

LocalPullRequestCheckoutError LocalPullRequestCheckoutError::invalidHeadSHA()
{
    return LocalPullRequestCheckoutError(Kind::invalidHeadSHA);
}

QString LocalPullRequestCheckoutError::errorDescription() const
{
    // Formatted before the switch because three kinds need it. For the others it is just "0" and
    // goes unused.
    const QString number = QString::number(m_pullRequestNumber);
    switch (m_kind) {
    case Kind::repositoryMismatch:
        // The actual name is worded first, although the factory takes the expected one first;
        // swapping the two here would still compile and would tell the user the opposite.
        return u"The selected local folder is "_s + m_actual + u", but this task belongs to "_s + m_expected + u"."_s;
    case Kind::worktreeOccupied:
        return u"The managed Corvane checkout is already in use at "_s + m_folderPath + u"."_s;
    case Kind::dirtyWorktree:
        return u"The managed checkout has uncommitted or untracked changes. Commit, stash, or discard them before "
               u"refreshing to the latest task version."_s;
    case Kind::fetchFailed:
        // For pull request 42 this gives "The current head for pull request #42 could not be
        // fetched from GitHub: " followed by the stored message.
        return u"The current head for pull request #"_s + number + u" could not be fetched from GitHub: "_s + m_message;
    case Kind::authenticatedFetchFailed:
        return u"The authenticated GitHub checkout could not fetch pull request #"_s + number + u"."_s;
    case Kind::headShaUnavailable:
        return u"The fetched pull request #"_s + number + u" did not contain the expected head commit "_s + m_expected
               + u": "_s + m_message;
    case Kind::gitFailure:
        return u"The isolated pull request checkout could not be prepared: "_s + m_message;
    case Kind::repositoryNotFound:
        return u"The selected local repository could not be found."_s;
    case Kind::invalidBranch:
        return u"The pull request returned an invalid branch name."_s;
    case Kind::invalidHeadSHA:
        return u"The pull request did not return a valid head commit SHA."_s;
    }
    // Reached only for a value outside the enum. With no default case in the switch, a compiler
    // that warns about unhandled enum values can point out a newly added kind.
    return {};
}

// Fields a kind does not use hold the same defaults on both sides, so comparing them all is right
// for each kind. Two fetchFailed errors for pull request 7 with different messages are unequal.
bool operator==(const LocalPullRequestCheckoutError &a, const LocalPullRequestCheckoutError &b)
{
    return a.m_kind == b.m_kind && a.m_expected == b.m_expected && a.m_actual == b.m_actual
           && a.m_folderPath == b.m_folderPath && a.m_pullRequestNumber == b.m_pullRequestNumber
           && a.m_message == b.m_message;
}

} // namespace corvane
