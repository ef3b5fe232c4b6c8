/*
 * Checks how CodexWorktreeManager finds the Codex app, prepares and checks a task's worktree, and
 * opens the link. What lies outside is replaced: a shell script answers for xdg-mime,
 * RecordingUrlOpener records the links it is given, and FakeGitHub serves the repositories through
 * its own git path. Failures arrive as CodexWorktreeError, which failureOf takes out of the
 * awaited call, and the tests compare its kind and its sentence. The preparation tests share a
 * fixture and one folder below the application support path, which has to be emptied before a run
 * can count as a first one.
 */
#include "local/git/CodexWorktreeError.h"
#include "local/git/CodexWorktreeManager.h"
#include "local/git/LocalPullRequestCheckoutError.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/Files.h"
#include "support/GitRepository.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Manager = CodexWorktreeManager;
using CheckoutError = LocalPullRequestCheckoutError;

const QString baseRepository = u"corvane/app"_s;
const QString taskBranch = u"corvane/task-7"_s;
const QString launchPrefix = u"Codex could not be opened: "_s;
const QString preparePrefix = u"The isolated Codex checkout could not be prepared: "_s;
const QString dirtySentence = u"The Codex workspace has uncommitted or untracked changes. Commit, stash, or discard "
                              u"them before opening the latest task version."_s;

QString gitIn(const QString &folder, const QStringList &arguments)
{
    return QString::fromUtf8(GitRepository::gitIn(folder, arguments)).trimmed();
}

// A stand-in for xdg-mime (not installed here): records its arguments, one a
// line, prints fixed bytes and exits with a fixed status.
class FakeXdgMime final {
public:
    // The output goes into a file that the script prints with cat, so the bytes need no quoting
    // for the shell, whatever they hold.
    FakeXdgMime(const QByteArray &output, int status)
    {
        writeFile(m_folder.filePath(u"out"_s), output);
        // printf repeats its format for each argument, so a call with query, default and
        // x-scheme-handler/codex is recorded as three lines. ">" starts the record afresh on each
        // run, so arguments() shows the latest call.
        writeFile(path(), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(argumentsPath())
                              + "'\n/bin/cat '" + QFile::encodeName(m_folder.filePath(u"out"_s)) + "'\nexit "
                              + QByteArray::number(status) + "\n");
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path() const { return m_folder.filePath(u"xdg-mime"_s); }
    // Empty until it ran.
    QByteArray arguments() const { return readFile(argumentsPath()); }

private:
    QString argumentsPath() const { return m_folder.filePath(u"arguments"_s); }

    // Deletes the script and its files together with this object, which therefore has to outlive
    // the calls of the manager that uses its path.
    QTemporaryDir m_folder;
};

std::string describe(const CodexWorktreeError &error)
{
    return error.errorDescription().toStdString();
}

} // namespace

// The app counts as installed when xdg-mime names a handler for the codex scheme. The handler is
// the first line of the answer, trimmed; a blank answer, a failing exit status or a missing
// program means that the app is missing, even if a name was printed before the failure.
TEST(CodexWorktreeManagerTest, ChecksForTheCodexAppThroughTheDesktopsSchemeHandler)
{
    struct Case {
        const char *name;
        QByteArray output;
        int status;
        std::optional<QString> handler; // none: the install sentence
    };
    const Case cases[] = {
        {"a registered handler", "codex.desktop\n", 0, u"codex.desktop"_s},
        {"the first line only", "  codex.desktop \nnoise\n", 0, u"codex.desktop"_s},
        {"no handler", "", 0, std::nullopt},
        {"a blank answer", " \n", 0, std::nullopt},
        {"xdg-mime fails", "codex.desktop\n", 4, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeXdgMime xdgMime(c.output, c.status);
        RecordingUrlOpener opener;
        const Manager manager(opener, ToolPaths{.xdgMime = xdgMime.path()});
        if (c.handler) {
            EXPECT_EQ(await(manager.codexApplicationURL()), *c.handler);
        } else {
            const auto error = failureOf<CodexWorktreeError>(manager.codexApplicationURL());
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), CodexWorktreeError::Kind::codexLaunchFailed);
            EXPECT_EQ(error->errorDescription(),
                      launchPrefix + u"Install or open the Codex desktop app, then try again."_s);
        }
        EXPECT_EQ(xdgMime.arguments(), "query\ndefault\nx-scheme-handler/codex\n");
        EXPECT_TRUE(opener.urls.isEmpty());
    }

    RecordingUrlOpener opener;
    const QTemporaryDir empty;
    const Manager missingTool(opener, ToolPaths{.xdgMime = empty.filePath(u"xdg-mime"_s)});
    EXPECT_EQ(await(missingTool.defaultApplicationResolver(QUrl(u"codex://new"_s))), std::nullopt);
    const auto error = failureOf<CodexWorktreeError>(missingTool.codexApplicationURL());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), Manager::appMissingMessage());
}

// The folder has to be checked before the opener is called, so that no link starts Codex for a
// checkout that has gone.
TEST(CodexWorktreeManagerTest, LaunchOpensTheLinkOnlyWhileTheCheckoutIsAFolder)
{
    const QUrl link(u"codex://new?prompt=Continue&path=/w"_s);
    auto folder = std::make_unique<QTemporaryDir>();
    const QString path = folder->path();
    RecordingUrlOpener opener;
    const Manager manager(opener);

    await(manager.launchCodex(path, link));
    EXPECT_EQ(opener.urls, QList<QUrl>{link});

    opener.result = false;
    auto refused = failureOf<CodexWorktreeError>(manager.launchCodex(path, link));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorDescription(), launchPrefix + u"The Codex desktop app could not be opened."_s);
    EXPECT_EQ(opener.urls.size(), 2);

    // Deleted between preparing and launching, or a file where the folder was.
    opener.urls.clear();
    opener.result = true;
    writeFile(path + u"/file"_s, "x");
    folder.reset();
    // A deleted folder, an empty path and a path that never existed must give the same sentence;
    // the empty one must not pass for the current folder.
    for (const QString &gone : {path, QString(), QDir::tempPath() + u"/corvane-not-there"_s}) {
        const auto error = failureOf<CodexWorktreeError>(manager.launchCodex(gone, link));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), CodexWorktreeError::Kind::codexLaunchFailed);
        EXPECT_EQ(error->errorDescription(), launchPrefix + u"The isolated checkout is no longer available."_s);
    }
    QTemporaryDir holder;
    writeFile(holder.filePath(u"plain-file"_s), "x");
    EXPECT_TRUE(failureOf<CodexWorktreeError>(manager.launchCodex(holder.filePath(u"plain-file"_s), link)));
    EXPECT_TRUE(opener.urls.isEmpty());
}

// mappedError turns the errors of the checkout service into those of the Codex hand-off. A
// mismatch, an occupied or a dirty worktree keeps a kind of its own, while failed fetches, a
// missing commit and an invalid SHA fall together as gitFailure.
TEST(CodexWorktreeManagerTest, MapsEveryCheckoutFailureToItsHandOffSentence)
{
    using Kind = CodexWorktreeError::Kind;
    struct Case {
        CheckoutError from;
        Kind kind;
        QString description;
    };
    // The pull request number is dropped, while the text given with the error is kept:
    // fetchFailed(42, "fatal: no such ref") becomes the prefix and that text.
    // authenticatedFetchFailed is given no text and gets a fixed sentence instead.
    const Case cases[] = {
        {CheckoutError::repositoryMismatch(u"corvane/app"_s, u"ana/fork"_s), Kind::repositoryMismatch,
         u"The selected local folder is ana/fork, but this task belongs to corvane/app."_s},
        {CheckoutError::worktreeOccupied(u"/w/codex/task-7"_s), Kind::worktreeOccupied,
         u"The Corvane Codex worktree is already in use at /w/codex/task-7."_s},
        {CheckoutError::dirtyWorktree(u"/w/codex/task-7"_s), Kind::dirtyWorktree, dirtySentence},
        {CheckoutError::fetchFailed(42, u"fatal: no such ref"_s), Kind::gitFailure,
         preparePrefix + u"fatal: no such ref"_s},
        {CheckoutError::authenticatedFetchFailed(42), Kind::gitFailure,
         preparePrefix + u"The authenticated GitHub checkout could not fetch the pull request."_s},
        {CheckoutError::headShaUnavailable(42, QString(40, u'a'), u"missing commit"_s), Kind::gitFailure,
         preparePrefix + u"missing commit"_s},
        {CheckoutError::gitFailure(u"fatal: bad object"_s), Kind::gitFailure, preparePrefix + u"fatal: bad object"_s},
        {CheckoutError::repositoryNotFound(), Kind::repositoryNotFound,
         u"The Corvane-managed checkout could not be prepared."_s},
        {CheckoutError::invalidBranch(), Kind::invalidBranch, u"The pull request returned an invalid branch name."_s},
        {CheckoutError::invalidHeadSHA(), Kind::gitFailure,
         preparePrefix + u"The pull request did not return a valid head commit SHA."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from.errorDescription().toStdString());
        const CodexWorktreeError mapped = Manager::mappedError(c.from);
        EXPECT_EQ(mapped.kind(), c.kind);
        EXPECT_EQ(mapped.errorDescription(), c.description);
    }
    EXPECT_EQ(Manager::mappedError(CheckoutError::dirtyWorktree(u"/w/x"_s)).folderPath(), QString());
}

TEST(CodexWorktreeManagerTest, CopiesEveryRequestFieldIntoTheCheckoutRequest)
{
    const CodexWorktreeRequest request{
        .sourceRepository = u"/home/ana/app"_s,
        .repositoryFullName = baseRepository,
        .taskId = u"task-7"_s,
        .pullRequestNumber = 42,
        .branch = u"feature/login"_s,
        .headSha = QString(40, u'c'),
        .headRepository = u"ana/fork"_s,
        .branchOnly = true,
        .storagePathComponents = {u"worktrees"_s, u"codex"_s},
        .targetName = u"task-7-target"_s,
        .refreshIfHeadChanged = true,
        .gitToken = u"ghs_token"_s,
    };
    // remoteURLOverride has no counterpart above and must stay unset.
    const IsolatedPullRequestCheckoutRequest expected{
        .sourceRepository = u"/home/ana/app"_s,
        .repositoryFullName = baseRepository,
        .taskID = u"task-7"_s,
        .pullRequestNumber = 42,
        .branch = u"feature/login"_s,
        .headSha = QString(40, u'c'),
        .headRepository = u"ana/fork"_s,
        .branchOnly = true,
        .storagePathComponents = {u"worktrees"_s, u"codex"_s},
        .targetName = u"task-7-target"_s,
        .refreshIfHeadChanged = true,
        .gitToken = u"ghs_token"_s,
        .remoteURLOverride = std::nullopt,
    };
    EXPECT_EQ(Manager::checkoutRequest(request), expected);
    // Without a choice by the caller the storage is "worktrees" alone; the "codex" folder below it
    // has to be asked for, as request() does.
    EXPECT_EQ(CodexWorktreeRequest{}.storagePathComponents, QStringList{u"worktrees"_s});
}

// The check has three outcomes: true for a clean checkout at the head, false for a clean one at
// another commit, and an error where the input or the folder does not fit or local edits are
// found.
TEST(CodexWorktreeManagerTest, TellsWhetherARetainedWorktreeIsACleanCheckoutAtTheHead)
{
    GitRepository checkout;
    const QString head = checkout.commitFile(u"README.md"_s, "hello\n", u"first"_s);
    // The origin tells which repository the folder belongs to; the mismatch row below gets
    // corvane/app from it.
    checkout.setOrigin(FakeGitHub::url(baseRepository));
    RecordingUrlOpener opener;
    const Manager manager(opener);

    EXPECT_TRUE(await(manager.worktreeMatchesHead(checkout.path(), baseRepository, head)));
    EXPECT_TRUE(await(manager.worktreeMatchesHead(checkout.path(), u"Corvane/App"_s, head.toUpper())));
    EXPECT_FALSE(await(manager.worktreeMatchesHead(checkout.path(), baseRepository, QString(40, u'b'))));

    using Kind = CodexWorktreeError::Kind;
    struct Case {
        const char *name;
        QString folder;
        QString repository;
        QString head;
        Kind kind;
        QString description;
    };
    const QString missing = checkout.path() + u"/missing"_s;
    const Case cases[] = {
        {"a malformed head commit", checkout.path(), baseRepository, u"not-a-sha"_s, Kind::gitFailure,
         preparePrefix + u"The pull request did not return a valid head commit SHA."_s},
        {"another repository", checkout.path(), u"ana/other"_s, head, Kind::repositoryMismatch,
         u"The selected local folder is corvane/app, but this task belongs to ana/other."_s},
        {"no folder", missing, baseRepository, head, Kind::repositoryNotFound,
         u"The Corvane-managed checkout could not be prepared."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = failureOf<CodexWorktreeError>(manager.worktreeMatchesHead(c.folder, c.repository, c.head));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind) << describe(*error);
        EXPECT_EQ(error->errorDescription(), c.description);
    }

    // Local edits at another commit: the Codex workspace sentence, no folder.
    checkout.write(u"notes/untracked.txt"_s, "mine\n");
    // The same commit gave false above while the checkout was clean. The untracked file turns that
    // answer into an error, so local work is reported and not passed over as an outdated checkout.
    const auto dirty =
        failureOf<CodexWorktreeError>(manager.worktreeMatchesHead(checkout.path(), baseRepository, QString(40, u'b')));
    ASSERT_TRUE(dirty);
    EXPECT_EQ(dirty->kind(), Kind::dirtyWorktree);
    EXPECT_EQ(dirty->errorDescription(), dirtySentence);
    EXPECT_EQ(readFile(checkout.filePath(u"notes/untracked.txt"_s)), "mine\n");
}

namespace {

// The common ground of the preparation tests: author holds the commits, github serves them, and
// manager runs the git of github. A test publishes first, through serve or by its own calls, and
// then passes request(), changed where needed, to prepareWorktreeAsync.
class CodexWorktreePreparationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The worktree's folder has the same name in each test, so one left by an earlier test
        // could be reused instead of prepared anew.
        QDir(LocalPullRequestCheckoutService::applicationSupportPath()).removeRecursively();
        author.commitFile(u"README.md"_s, "hello\n", u"first"_s);
        headCommit = author.commitFile(u"login.txt"_s, "login\n", u"login form"_s);
    }

    // Has to run before author gets further commits, as HEAD~1 is the first commit only while
    // there are two. main stays one commit behind, so headCommit is reached through the task
    // branch and not through main.
    void serve(const std::optional<QString> &token = std::nullopt, bool withBranch = true)
    {
        github.addRepository(baseRepository, token);
        github.publish(baseRepository, author.path(), author.revision(u"HEAD~1"_s), u"refs/heads/main"_s);
        if (withBranch)
            github.publish(baseRepository, author.path(), headCommit, u"refs/heads/"_s + taskBranch);
    }

    // As the application model asks for a branch-only task.
    CodexWorktreeRequest request() const
    {
        // Here the number is 0, and the branch and headCommit say what to check out. With
        // refreshIfHeadChanged set, a later call may ask for a newer head.
        return CodexWorktreeRequest{
            .sourceRepository = std::nullopt,
            .repositoryFullName = baseRepository,
            .taskId = u"task-7"_s,
            .pullRequestNumber = 0,
            .branch = taskBranch,
            .headSha = headCommit,
            .headRepository = baseRepository,
            .branchOnly = true,
            .storagePathComponents = {u"worktrees"_s, u"codex"_s},
            .targetName = u"task-7"_s,
            .refreshIfHeadChanged = true,
            .gitToken = std::nullopt,
        };
    }

    static QString expectedFolder()
    {
        return LocalPullRequestCheckoutService::applicationSupportPath() + u"/worktrees/codex/task-7"_s;
    }

    FakeGitHub github;
    GitRepository author;
    QString headCommit;
    RecordingUrlOpener opener;
    // Declared after opener and github because it is built from both; members are initialised in
    // the order of declaration.
    Manager manager{opener, ToolPaths{.git = github.gitPath()}};
};

} // namespace

TEST_F(CodexWorktreePreparationTest, PreparesTheTaskBranchUnderTheCodexFolderAndReusesIt)
{
    serve();
    const QString folder = await(manager.prepareWorktreeAsync(request()));
    EXPECT_EQ(folder, expectedFolder());
    EXPECT_EQ(gitIn(folder, {u"rev-parse"_s, u"HEAD"_s}), headCommit);
    // --show-current prints nothing for a detached HEAD, so this shows that the branch itself is
    // checked out.
    EXPECT_EQ(gitIn(folder, {u"branch"_s, u"--show-current"_s}), taskBranch);
    EXPECT_TRUE(await(manager.worktreeMatchesHead(folder, baseRepository, headCommit)));

    // Again, for the same task: the same folder, still at the head.
    EXPECT_EQ(await(manager.prepareWorktreeAsync(request())), folder);
    EXPECT_EQ(gitIn(folder, {u"rev-parse"_s, u"HEAD"_s}), headCommit);

    // Edited by the user since: refused as the Codex workspace, left alone.
    writeFile(folder + u"/login.txt"_s, "edited\n");
    auto moved = request();
    // The new commit is published as well, so the fetch has what it needs and the edited file is
    // what stands in the way.
    moved.headSha = author.commitFile(u"login.txt"_s, "login v2\n", u"login v2"_s);
    github.publish(baseRepository, author.path(), *moved.headSha, u"refs/heads/"_s + taskBranch);
    const auto dirty = failureOf<CodexWorktreeError>(manager.prepareWorktreeAsync(moved));
    ASSERT_TRUE(dirty);
    EXPECT_EQ(dirty->errorDescription(), dirtySentence);
    EXPECT_EQ(readFile(folder + u"/login.txt"_s), "edited\n");
}

TEST_F(CodexWorktreePreparationTest, ReportsFailedFetchesAsGitFailures)
{
    struct Case {
        const char *name;
        std::optional<QString> servedToken;
        bool withBranch;
    };
    // The first row serves the repository without a token but leaves the branch out; the second
    // has the branch, but asks for a token that request() does not carry.
    const Case cases[] = {
        {"the task branch is not on GitHub", std::nullopt, false},
        {"a private repository and no token", u"ghs_needed"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeGitHub fresh;
        fresh.addRepository(baseRepository, c.servedToken);
        fresh.publish(baseRepository, author.path(), author.revision(u"HEAD~1"_s), u"refs/heads/main"_s);
        if (c.withBranch)
            fresh.publish(baseRepository, author.path(), headCommit, u"refs/heads/"_s + taskBranch);
        const Manager freshManager(opener, ToolPaths{.git = fresh.gitPath()});
        // SetUp runs once for the whole test, not for each row.
        QDir(LocalPullRequestCheckoutService::applicationSupportPath()).removeRecursively();

        const auto error = failureOf<CodexWorktreeError>(freshManager.prepareWorktreeAsync(request()));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), CodexWorktreeError::Kind::gitFailure) << describe(*error);
        // The rest of the text depends on the fetch that failed, so it is checked for not being
        // blank and nothing more.
        EXPECT_TRUE(error->errorDescription().startsWith(preparePrefix)) << describe(*error);
        EXPECT_FALSE(error->message().trimmed().isEmpty());
    }
}

TEST_F(CodexWorktreePreparationTest, FetchesAPrivateRepositoryWithTheTokenOnlyOnTheAskpassRoad)
{
    const QString token = u"ghs_issued_preview_token"_s;
    serve(token);
    // Turns the branch-only request into one for pull request 42, whose head is published under
    // refs/pull/42/head, the ref GitHub keeps for it.
    auto authenticated = request();
    authenticated.branchOnly = false;
    authenticated.pullRequestNumber = 42;
    authenticated.gitToken = token;
    github.publish(baseRepository, author.path(), headCommit, u"refs/pull/42/head"_s);

    const QString folder = await(manager.prepareWorktreeAsync(authenticated));
    EXPECT_EQ(gitIn(folder, {u"rev-parse"_s, u"HEAD"_s}), headCommit);

    // Without this flag the loop would pass just as well if no fetch had been made.
    bool fetched = false;
    for (const RecordedGitCall &call : github.calls()) {
        // Arguments can be seen by other processes on the machine, so the token must stay out of
        // them; it travels in the environment of the fetch calls and has to be missing from that
        // of the others.
        EXPECT_FALSE(call.arguments.join(u' ').contains(token)) << call.arguments.join(u' ').toStdString();
        if (call.arguments.contains(u"fetch"_s)) {
            fetched = true;
            EXPECT_TRUE(call.askedForCredentials);
            EXPECT_EQ(call.environment.value(u"CORVANE_GIT_TOKEN"_s), token);
        } else {
            EXPECT_FALSE(call.environment.contains(u"CORVANE_GIT_TOKEN"_s));
        }
    }
    EXPECT_TRUE(fetched);
    // Searches files at any depth below .git, hidden ones included, for the token's bytes, which
    // would stand in config if the token were part of the remote's address.
    QDirIterator it(folder + u"/.git"_s, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_FALSE(readFile(path).contains(token.toUtf8())) << path.toStdString();
    }
}
