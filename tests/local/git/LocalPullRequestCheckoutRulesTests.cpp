/*
 * Checks the checkout service's rules that work on values alone: error texts, error equality, name
 * and commit validation, remote parsing and the fixed git arguments. Most tests walk a table of
 * inputs and expected results through static functions, so no git process or folder is needed.
 * These rules decide which strings may become folder names or git arguments, so a changed row
 * means changed behaviour for callers. Text is mostly compared as std::string, which lets a failed
 * check print it readably.
 */
#include "local/git/GitHardening.h"
#include "local/git/LocalPullRequestCheckoutError.h"
#include "local/git/LocalPullRequestCheckoutService.h"

#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <stdexcept>
#include <type_traits>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

using Service = LocalPullRequestCheckoutService;
using CheckoutError = LocalPullRequestCheckoutError;

// Stops the build, instead of failing a test, if the error type loses this base class.
static_assert(std::is_base_of_v<UserFacingError, LocalPullRequestCheckoutError>);

// The quotes keep an absent value apart from a present one: an empty string shows as a pair of
// quotes, while no value shows as the bare word none.
std::string show(const std::optional<QString> &text)
{
    return text ? "\"" + text->toStdString() + "\"" : std::string("none");
}

} // namespace

TEST(LocalPullRequestCheckoutErrorTest, DescribesEveryCase)
{
    // The expected text pins details that are easy to lose: repositoryMismatch takes the wanted
    // repository first but prints it last, dirtyWorktree carries a folder that the text leaves
    // out, and 1234567 is printed without digit grouping. An empty git message still leaves the
    // prefix with its trailing space.
    const struct {
        const char *label;
        CheckoutError error;
        QString expected;
    } cases[] = {
        {"repositoryMismatch", CheckoutError::repositoryMismatch(u"corvane/app"_s, u"ana/fork"_s),
         u"The selected local folder is ana/fork, but this task belongs to corvane/app."_s},
        {"worktreeOccupied", CheckoutError::worktreeOccupied(u"/home/ana/.local/share/Corvane/worktrees/t 1-pr-7"_s),
         u"The managed Corvane checkout is already in use at /home/ana/.local/share/Corvane/worktrees/t 1-pr-7."_s},
        {"dirtyWorktree (folder not shown)", CheckoutError::dirtyWorktree(u"/home/ana/secret-folder"_s),
         u"The managed checkout has uncommitted or untracked changes. Commit, stash, or discard them before "
         u"refreshing to the latest task version."_s},
        {"fetchFailed", CheckoutError::fetchFailed(42, u"fatal: couldn't find remote ref"_s),
         u"The current head for pull request #42 could not be fetched from GitHub: fatal: couldn't find remote ref"_s},
        {"authenticatedFetchFailed", CheckoutError::authenticatedFetchFailed(1234567),
         u"The authenticated GitHub checkout could not fetch pull request #1234567."_s},
        {"headShaUnavailable", CheckoutError::headShaUnavailable(7, u"abc1234"_s, u"missing"_s),
         u"The fetched pull request #7 did not contain the expected head commit abc1234: missing"_s},
        {"gitFailure with an empty message", CheckoutError::gitFailure(QString()),
         u"The isolated pull request checkout could not be prepared: "_s},
        {"repositoryNotFound", CheckoutError::repositoryNotFound(),
         u"The selected local repository could not be found."_s},
        {"invalidBranch", CheckoutError::invalidBranch(), u"The pull request returned an invalid branch name."_s},
        {"invalidHeadSHA", CheckoutError::invalidHeadSHA(), u"The pull request did not return a valid head commit SHA."_s},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(row.error.errorDescription().toStdString(), row.expected.toStdString()) << row.label;
        // The general route must give the same words as the error's own description.
        EXPECT_EQ(Service::failureMessage(row.error).toStdString(), row.expected.toStdString()) << row.label;
    }
}

TEST(LocalPullRequestCheckoutErrorTest, IsEqualOnlyWithTheSameCaseAndValues)
{
    // Equality covers the carried values as well as the case, so the pairs below differ in just
    // one respect each.
    EXPECT_EQ(CheckoutError::fetchFailed(3, u"a"_s), CheckoutError::fetchFailed(3, u"a"_s));
    EXPECT_FALSE(CheckoutError::fetchFailed(3, u"a"_s) == CheckoutError::fetchFailed(4, u"a"_s));
    EXPECT_FALSE(CheckoutError::fetchFailed(3, u"a"_s) == CheckoutError::fetchFailed(3, u"b"_s));
    // Both errors have the same description, since the folder is not shown, yet they must differ.
    EXPECT_FALSE(CheckoutError::dirtyWorktree(u"/a"_s) == CheckoutError::dirtyWorktree(u"/b"_s));
    EXPECT_FALSE(CheckoutError::gitFailure(QString()) == CheckoutError::repositoryNotFound());
    // The two names have roles, wanted and found, so swapping them gives another error.
    EXPECT_FALSE(CheckoutError::repositoryMismatch(u"a"_s, u"b"_s) == CheckoutError::repositoryMismatch(u"b"_s, u"a"_s));
}

TEST(LocalPullRequestCheckoutRulesTest, FailureMessageUsesAnyErrorsOwnDescription)
{
    // A standard exception gives its what() text, and an exception_ptr, as in the last check, is
    // unpacked to the error it holds.
    EXPECT_EQ(Service::failureMessage(std::runtime_error("disk full")).toStdString(), "disk full");
    EXPECT_EQ(Service::failureMessage(CancellationError()).toStdString(), "The operation was cancelled.");
    EXPECT_EQ(Service::failureMessage(std::make_exception_ptr(CheckoutError::invalidBranch())).toStdString(),
              "The pull request returned an invalid branch name.");
}

TEST(LocalPullRequestCheckoutRulesTest, SanitizesPathComponents)
{
    // Letters and digits of any script are kept, as is an underscore inside the name, while
    // hyphens and underscores at the ends are dropped. If nothing remains, the name becomes
    // "task", so "..." cannot turn into a path step. Trimming comes before the cut to 80: two
    // hyphens and 85 letters give 80 letters, where cutting first would leave 78.
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {u"corvane/app"_s, u"corvane-app"_s},
        {u"feature/login-form"_s, u"feature-login-form"_s},
        {u"..."_s, u"task"_s},
        {u""_s, u"task"_s},
        {u"__my repo__"_s, u"my-repo"_s},
        {u"-_-a_b-_-"_s, u"a_b"_s},
        {u"Zürich 東京 ٣"_s, u"Zürich-東京-٣"_s},
        // A letter with a combining mark stays one letter; a symbol of two
        // code units becomes one hyphen.
        {u"cafe\u0301\U0001F600x"_s, u"cafe\u0301-x"_s},
        {QString(81, u'a'), QString(80, u'a')},
        {u"--"_s + QString(85, u'b') + u"--"_s, QString(80, u'b')},
    };
    for (const auto &row : cases)
        EXPECT_EQ(Service::sanitizedPathComponent(row.input).toStdString(), row.expected.toStdString())
            << row.input.toStdString();
}

TEST(LocalPullRequestCheckoutRulesTest, AcceptsCommitIDsOfSevenToSixtyFourHexDigits)
{
    // Space around the ID is ignored, so "  abcdef0\n" counts as 7 digits, but a space inside it
    // is not. Only ASCII digits count, in either case, and the limits 7 and 64 are tested from
    // both sides.
    const struct {
        QString input;
        bool valid;
    } cases[] = {
        {u"abcdef"_s, false},
        {u"abcdef0"_s, true},
        {u"ABCDEF0"_s, true},
        {u"  abcdef0\n"_s, true},
        {u"abcdefg"_s, false},
        {QString(64, u'f'), true},
        {QString(65, u'f'), false},
        {u"abc 1234"_s, false},
        {u"\uFF41bcdef0"_s, false}, // a full-width "a"
        {QString(), false},
    };
    for (const auto &row : cases)
        EXPECT_EQ(Service::isValidCommitID(row.input), row.valid) << row.input.toStdString();
}

TEST(LocalPullRequestCheckoutRulesTest, AcceptsOnlySafeBranchNames)
{
    // A leading hyphen could be read by git as an option, and ".." and "@{" are revision syntax,
    // so these are refused along with backslashes and "." as a whole path part. The rule is
    // narrower than git's own: "a//b" passes here. The length limit is 240, with 241 refused.
    const struct {
        QString input;
        bool safe;
    } cases[] = {
        {u"feature/login"_s, true},
        {u"main"_s, true},
        {QString(240, u'b'), true},
        {QString(241, u'b'), false},
        {QString(), false},
        {u"-x"_s, false},
        {u"--upload-pack=evil"_s, false},
        {u"a..b"_s, false},
        {u"a@{1}"_s, false},
        {u"a@b"_s, true},
        {u"a\\b"_s, false},
        {u"a/./b"_s, false},
        {u"./a"_s, false},
        {u"a//b"_s, true},
        {u"a.b/c"_s, true},
    };
    for (const auto &row : cases)
        EXPECT_EQ(Service::isSafeBranchName(row.input), row.safe) << row.input.toStdString();
}

TEST(LocalPullRequestCheckoutRulesTest, ReadsTheRepositoryOfGitHubRemotesOnly)
{
    // A match gives owner/name in lower case, with surrounding space, a final slash, doubled
    // slashes and ".git" removed. The host has to match as a whole, so "github.com.evil.io" gives
    // nothing, and the path must have exactly two parts: one or three give nothing.
    const struct {
        QString input;
        std::optional<QString> expected;
    } cases[] = {
        {u"https://github.com/Corvane/App.git"_s, u"corvane/app"_s},
        {u"  https://github.com/corvane/app\n"_s, u"corvane/app"_s},
        {u"http://github.com/corvane/app/"_s, u"corvane/app"_s},
        {u"HTTPS://GITHUB.COM/corvane//app.git"_s, u"corvane/app"_s},
        {u"git@github.com:Owner/Repo.git"_s, u"owner/repo"_s},
        {u"git@github.com:owner/repo"_s, u"owner/repo"_s},
        // No other host's scp form, nor a placeholder address.
        {u"user@example.com:owner/repo.git"_s, std::nullopt},
        {u"git@gitlab.com:owner/repo.git"_s, std::nullopt},
        {u"git@github.com.evil.io:owner/repo.git"_s, std::nullopt},
        {u"https://github.com/owner/repo/tree"_s, std::nullopt},
        {u"https://github.com/owner"_s, std::nullopt},
        {u"https://gitlab.com/owner/repo.git"_s, std::nullopt},
        {u"https://github.com.evil.io/owner/repo.git"_s, std::nullopt},
        {u"/srv/git/owner/repo.git"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &row : cases)
        EXPECT_EQ(show(Service::githubRepositoryName(row.input)), show(row.expected)) << row.input.toStdString();
}

TEST(LocalPullRequestCheckoutRulesTest, PlainCommandsSwitchOffHooksAndTheMonitorAsTheHardeningPrefixDoes)
{
    const QStringList &hardening = Service::hardeningArguments();
    // Eighteen entries are nine "-c" and value pairs, so slices of this list have to start at an
    // even index.
    ASSERT_EQ(hardening.size(), 18);
    EXPECT_EQ(hardening, gitHardeningArguments());
    EXPECT_EQ(hardening.mid(0, 2), (QStringList{u"-c"_s, u"core.hooksPath=/dev/null"_s}));
    EXPECT_EQ(hardening.mid(16), (QStringList{u"-c"_s, u"maintenance.auto=false"_s}));
    EXPECT_EQ(Service::plainCommandArguments(),
              (QStringList{u"-c"_s, u"core.hooksPath=/dev/null"_s, u"-c"_s, u"core.fsmonitor=false"_s}));
    // The plain prefix is the first two pairs of the longer one, in the same order. Both settings
    // name programs that git would start by itself, and "-c" outranks the user's configuration
    // files.
    EXPECT_EQ(hardening.mid(0, 4), Service::plainCommandArguments());
}
