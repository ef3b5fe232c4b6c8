#include "local/git/CodexDeepLink.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <optional>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

const RepositorySummaryDTO repository{.id = u"repo-1"_s, .name = u"app"_s, .fullName = u"corvane/app"_s};

// Gives each caller its own copy. The prompts take the number and the address from here, but not
// the head branch: with no branch argument the expected text has no branch sentence, although
// feature/login is set below.
TaskDetailPullRequestDTO pullRequest()
{
    return TaskDetailPullRequestDTO{
        .reviewId = u"review-9"_s,
        .number = 42,
        .url = u"https://github.com/corvane/app/pull/42"_s,
        .state = u"open"_s,
        .headSha = QString(40, u'a'),
        .headBranch = u"feature/login"_s,
        .headRepository = std::nullopt,
        .baseSha = std::nullopt,
        .baseBranch = u"main"_s,
    };
}

// Starts with a space because it is the last of several parts set one space apart. After a filled
// part that gives the usual single space; after empty ones the spaces add up.
const QString branchFormEnding =
    u" Preserve the existing task branch. Do not create another branch or create a pull request; the user will "
    u"review the changes and create the pull request when ready. This is a new local Codex thread taking over the "
    u"existing task branch; do not resume or start the Corvane cloud execution."_s;
const QString pullRequestFormEnding =
    u" Preserve the existing branch and pull request. Do not create another branch or pull request. This is a new "
    u"local Codex thread taking over the existing pull request; do not resume or start the Corvane/Gemini cloud "
    u"execution."_s;

// The query items of a link as a receiver that decodes form-style reads them:
// "+" is a space, then percent escapes are decoded.
QList<std::pair<QString, QString>> formDecodedItems(const QUrl &url)
{
    // The order of steps matters: the still encoded text is split at "&" and "=" first, so an
    // escaped %26 or %3D inside a value cannot split it.
    QList<std::pair<QString, QString>> items;
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray &item : query.split('&')) {
        const qsizetype equals = item.indexOf('=');
        // Takes the bytes by value, since replace changes them in place. "+" has to go before the
        // percent escapes: %2B decoded first would give a "+" that then turned into a space, and
        // "C%2B%2B" would lose both signs.
        auto decoded = [](QByteArray bytes) {
            bytes.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
        };
        items.append({decoded(item.left(equals)), decoded(item.mid(equals + 1))});
    }
    return items;
}

} // namespace

// A link comes back when some of the id is left after trimming; a missing, empty or blank id gives
// no link, not an error.
TEST(CodexDeepLinkTest, ThreadLinkNeedsAnIdAndTrimsIt)
{
    struct Case {
        std::optional<QString> id;
        std::optional<QString> link;
    };
    // In the last row the space, "?" and "#" must come out as %20, %3F and %23; left raw, "?"
    // would open a query and "#" a fragment, and the path would end after "a b".
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {u""_s, std::nullopt},
        {u"  \n\t \r\n"_s, std::nullopt},
        {u"thread-1"_s, u"codex://threads/thread-1"_s},
        {u"  thread-1 \n"_s, u"codex://threads/thread-1"_s},
        // Whatever the id holds stays inside the path.
        {u"a b?c#d"_s, u"codex://threads/a%20b%3Fc%23d"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.value_or(u"<none>"_s).toStdString());
        const std::optional<QUrl> url = CodexDeepLink::threadURL(c.id);
        ASSERT_EQ(url.has_value(), c.link.has_value());
        if (!url)
            continue;
        EXPECT_EQ(QString::fromLatin1(url->toEncoded()), *c.link);
        EXPECT_EQ(url->scheme(), u"codex"_s);
        EXPECT_EQ(url->host(), u"threads"_s);
        EXPECT_FALSE(url->hasQuery());
    }
    EXPECT_EQ(CodexDeepLink::threadURL(u" thread-1 "_s)->path(), u"/thread-1"_s);
}

// Without a pull request a link needs both the branch-only flag and a branch that is not blank.
// Title, request, repository and folder are filled in each row, so it is the branch or the flag
// that prevents the link.
TEST(CodexDeepLinkTest, GivesNoNewThreadLinkWithoutAPullRequestOrAUsableTaskBranch)
{
    struct Case {
        const char *name;
        std::optional<QString> branch;
        bool hasBranchOnlyRepository;
    };
    const Case cases[] = {
        {"no branch-only entry, with a branch", u"feature/login"_s, false},
        {"no branch-only entry, no branch", std::nullopt, false},
        {"branch-only entry, no branch", std::nullopt, true},
        {"branch-only entry, empty branch", u""_s, true},
        {"branch-only entry, blank branch", u" \n\t "_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexDeepLink::newThreadURL(u"Title"_s, u"Request"_s, std::nullopt, repository, std::nullopt,
                                              u"/work/tree"_s, c.branch, c.hasBranchOnlyRepository),
                  std::nullopt);
    }
}

// Fixes the prompt used before a pull request exists, down to the spaces that missing parts leave
// behind. The branch goes in as "  task/7\n" and must be read as "task/7".
TEST(CodexDeepLinkTest, BuildsTheTaskBranchPromptWordForWord)
{
    struct Case {
        const char *name;
        std::optional<QString> request;
        std::optional<QString> feedback;
        std::optional<RepositorySummaryDTO> repository;
        std::optional<QString> folder;
        QString prompt;
    };
    const QString opening =
        u"Continue the existing Corvane task \"Add login\" on its current task branch before a pull request exists. "_s;
    // A missing part leaves an empty place between its two spaces. With nothing optional given,
    // folder, request and feedback are empty after "task/7.", so four spaces stand before
    // "Preserve": three written in the row and one that starts branchFormEnding. A folder that is
    // present but empty differs from a missing one: its sentence stays, with no path after "at".
    const Case cases[] = {
        {"everything given", u"Make a login form"_s, u"Use the brand colours"_s, repository, u"/w/task-7"_s,
         opening
             + u"Repository: corvane/app. The working branch is task/7. Use the isolated Corvane worktree at "
               u"/w/task-7. Original request: Make a login form Latest feedback: Use the brand colours"_s
             + branchFormEnding},
        {"no repository: two spaces after the opening", u"Make a login form"_s, std::nullopt, std::nullopt,
         u"/w/task-7"_s,
         opening
             + u" The working branch is task/7. Use the isolated Corvane worktree at /w/task-7. Original request: "
               u"Make a login form "_s
             + branchFormEnding},
        {"present empty folder: a folder sentence with nothing in it", std::nullopt, std::nullopt, repository, u""_s,
         opening + u"Repository: corvane/app. The working branch is task/7. Use the isolated Corvane worktree at .  "_s
             + branchFormEnding},
        {"nothing optional given: the spaces stay", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         opening + u" The working branch is task/7.   "_s + branchFormEnding},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexDeepLink::continueTaskPrompt(u"Add login"_s, c.request, c.feedback, c.repository,
                                                    std::nullopt, c.folder, u"  task/7\n"_s),
                  c.prompt);
        const std::optional<QUrl> url = CodexDeepLink::newThreadURL(u"Add login"_s, c.request, c.feedback,
                                                                    c.repository, std::nullopt, c.folder,
                                                                    u"  task/7\n"_s, true);
        ASSERT_TRUE(url);
        EXPECT_EQ(QUrlQuery(*url).queryItemValue(u"prompt"_s, QUrl::FullyDecoded), c.prompt);
        // Of these prompts' characters only the space and the quote need an
        // escape; the rest (":", "/", ";", ",", ".") stay readable.
        QString escaped = c.prompt;
        escaped.replace(u' ', u"%20"_s).replace(u'"', u"%22"_s);
        // An empty folder counts as none here, though it has a sentence in the prompt. /w/task-7
        // has no character to escape, so it is appended as it is.
        const QString path = c.folder && !c.folder->isEmpty() ? u"&path="_s + *c.folder : QString();
        EXPECT_EQ(QString::fromLatin1(url->toEncoded()), u"codex://new?prompt="_s + escaped + path);
    }
}

// With a pull request the branch-only flag no longer matters and the branch becomes optional; the
// opening now speaks of the current pull request and is followed by its number and address.
TEST(CodexDeepLinkTest, BuildsThePullRequestPromptWordForWordWhateverTheBranch)
{
    struct Case {
        const char *name;
        std::optional<QString> branch;
        bool hasBranchOnlyRepository;
        QString prompt;
    };
    const QString opening = u"Continue the existing Corvane task \"Add login\" in the current pull request. "_s
                            u"Repository: corvane/app. Pull request #42 (https://github.com/corvane/app/pull/42). "_s;
    const QString rest = u"Use the isolated Corvane worktree at /w/pr. Original request: Make a login form "
                         u"Latest feedback: Keep the old API"_s
                         + pullRequestFormEnding;
    const Case cases[] = {
        {"with a branch", u" feature/login "_s, false, opening + u"The working branch is feature/login. "_s + rest},
        {"no branch: two spaces after the address", std::nullopt, false, opening + u" "_s + rest},
        {"a branch-only entry changes nothing", std::nullopt, true, opening + u" "_s + rest},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QUrl> url =
            CodexDeepLink::newThreadURL(u"Add login"_s, u"Make a login form"_s, u"Keep the old API"_s, repository,
                                        pullRequest(), u"/w/pr"_s, c.branch, c.hasBranchOnlyRepository);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->scheme(), u"codex"_s);
        EXPECT_EQ(url->host(), u"new"_s);
        EXPECT_EQ(url->path(), QString());
        const QUrlQuery query(*url);
        EXPECT_EQ(query.queryItemValue(u"prompt"_s, QUrl::FullyDecoded), c.prompt);
        EXPECT_EQ(query.queryItemValue(u"path"_s, QUrl::FullyDecoded), u"/w/pr"_s);
    }

    TaskDetailPullRequestDTO noRepository = pullRequest();
    // The missing repository is the argument, not a part of the pull request. Its empty place
    // gives the two spaces before "Pull"; branch, folder, request and feedback are empty after the
    // address, which makes five spaces before "Preserve".
    const QString prompt = CodexDeepLink::continueTaskPrompt(u"T"_s, std::nullopt, std::nullopt, std::nullopt,
                                                             noRepository, std::nullopt, std::nullopt);
    EXPECT_TRUE(prompt.startsWith(u"Continue the existing Corvane task \"T\" in the current pull request.  Pull "
                                  u"request #42 (https://github.com/corvane/app/pull/42).     Preserve"_s))
        << prompt.toStdString();
}

// A missing and an empty folder must both give a prompt item and nothing else, not a path item
// with an empty value.
TEST(CodexDeepLinkTest, LeavesThePathItemOutWhenThereIsNoFolder)
{
    for (const std::optional<QString> &folder : {std::optional<QString>(), std::optional<QString>(u""_s)}) {
        const std::optional<QUrl> url = CodexDeepLink::newThreadURL(u"T"_s, std::nullopt, std::nullopt, repository,
                                                                    pullRequest(), folder, std::nullopt, false);
        ASSERT_TRUE(url);
        const QUrlQuery query(*url);
        EXPECT_TRUE(query.hasQueryItem(u"prompt"_s));
        EXPECT_FALSE(query.hasQueryItem(u"path"_s));
        EXPECT_EQ(query.queryItems().size(), 1);
    }
}

// A form-style receiver reads "+" as a space: "C++" must not arrive as "C  ",
// and "&", "=", "#" or "%" must not cut or bend a value.
TEST(CodexDeepLinkTest, EncodesFormSignificantCharactersSoEveryReceiverReadsTheValuesAsWritten)
{
    const QString title = u"Port C++ & Rust = 100% #1"_s;
    const QString folder = u"/home/ana/C++ & co/#1=100%"_s;
    const std::optional<QUrl> url = CodexDeepLink::newThreadURL(title, u"a+b&c=d"_s, std::nullopt, repository,
                                                                pullRequest(), folder, u"task/c++"_s, false);
    ASSERT_TRUE(url);
    const QString prompt = CodexDeepLink::continueTaskPrompt(title, u"a+b&c=d"_s, std::nullopt, repository,
                                                             pullRequest(), folder, u"task/c++"_s);
    // Makes sure that the plain prompt still has the title as written; otherwise the comparisons
    // below could agree on a text already altered.
    ASSERT_TRUE(prompt.contains(u"\"Port C++ & Rust = 100% #1\""_s));

    const QByteArray encoded = url->toEncoded();
    EXPECT_TRUE(encoded.startsWith("codex://new?prompt=Continue%20the%20existing%20Corvane%20task%20%22Port%20C%2B%2B"
                                   "%20%26%20Rust%20%3D%20100%25%20%231%22%20in%20the"))
        << encoded.toStdString();
    EXPECT_TRUE(encoded.endsWith("&path=/home/ana/C%2B%2B%20%26%20co/%231%3D100%25")) << encoded.toStdString();
    // One "&" between the two items, one "=" in each, no raw "+", "#" or "%" escape of its own.
    const QByteArray query = encoded.mid(encoded.indexOf('?') + 1);
    EXPECT_EQ(query.count('&'), 1);
    EXPECT_EQ(query.count('='), 2);
    EXPECT_FALSE(query.contains('+'));
    EXPECT_FALSE(query.contains('#'));

    const QList<std::pair<QString, QString>> expected{{u"prompt"_s, prompt}, {u"path"_s, folder}};
    EXPECT_EQ(formDecodedItems(*url), expected);
    // QUrlQuery leaves "+" as it is, unlike the form-style reading, so the link must give the same
    // values under both rules.
    const QUrlQuery platformDecoded(*url);
    EXPECT_EQ(platformDecoded.queryItemValue(u"prompt"_s, QUrl::FullyDecoded), prompt);
    EXPECT_EQ(platformDecoded.queryItemValue(u"path"_s, QUrl::FullyDecoded), folder);
    // The link survives a round trip through its text.
    EXPECT_EQ(QUrl::fromEncoded(encoded), *url);
}

// Text outside ASCII goes into the link as percent-escaped UTF-8 bytes, so "ü" becomes %C3%BC, and
// the line break becomes %0A instead of being dropped.
TEST(CodexDeepLinkTest, KeepsTextOutsideAsciiAndLineBreaksInsideTheEncodedValue)
{
    const QString title = u"Grüße\n日本"_s;
    const std::optional<QUrl> url = CodexDeepLink::newThreadURL(title, std::nullopt, std::nullopt, repository,
                                                                pullRequest(), u"/w/ä"_s, std::nullopt, false);
    ASSERT_TRUE(url);
    const QByteArray encoded = url->toEncoded();
    EXPECT_TRUE(encoded.contains("Gr%C3%BC%C3%9Fe%0A%E6%97%A5%E6%9C%AC")) << encoded.toStdString();
    EXPECT_TRUE(encoded.endsWith("&path=/w/%C3%A4"));
    // value(1) gives an empty pair when there is no second item, so a lost path fails the test and
    // does not crash it.
    EXPECT_EQ(formDecodedItems(*url).value(1).second, u"/w/ä"_s);
}
