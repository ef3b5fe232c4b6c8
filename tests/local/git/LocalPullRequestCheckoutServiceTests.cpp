/*
 * Drives the checkout service against real repositories and a fake GitHub, then judges it by the
 * folders it leaves, the errors it throws and the git calls that were recorded. The runner tests
 * replace git with a small shell script instead. In the fixture, SetUp makes the commits,
 * serveBase and serveFork publish them, and request() describes a valid checkout that a test then
 * alters, so publishing has to come before the call that fetches. Tests that count calls often
 * clear the record first. The home, data and test root folders outlive a single test, so paths are
 * kept distinct or removed.
 */
#include "local/git/LocalPreviewGitAuthentication.h"
#include "local/git/LocalPullRequestCheckoutError.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "platform/ProcessRunner.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/Files.h"
#include "support/GitRepository.h"
#include "support/TestEnvironment.h"
#include "support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Service = LocalPullRequestCheckoutService;
using CheckoutError = LocalPullRequestCheckoutError;

const QString baseRepository = u"corvane/app"_s;
const QString headBranch = u"feature/login"_s;
// The local ref where a fetched head ends up. Tests read it to see what was fetched, apart from
// what is checked out.
const QString pullRef = u"refs/remotes/origin/corvane/pr/42"_s;
// The leading plus lets the fetch overwrite the local ref even when the pull request's history was
// rewritten.
const QString pullRefspec = u"+refs/pull/42/head:refs/remotes/origin/corvane/pr/42"_s;
// Writes to the same local ref as the pull request refspec, so later steps need not know which of
// the two sources supplied the head.
const QString branchRefspec = u"+refs/heads/feature/login:refs/remotes/origin/corvane/pr/42"_s;
const QString gitFailurePrefix = u"The isolated pull request checkout could not be prepared: "_s;

// Replaces the whole mode instead of adding a bit, which leaves group and others with no rights.
void makeExecutable(const QString &path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Trimming lets a one-line answer be compared directly, and lets "no output" equal an empty
// QString. It also eats the leading space of a status line, so use it on status output only to ask
// whether there is any.
QString gitIn(const QString &folder, const QStringList &arguments)
{
    return QString::fromUtf8(GitRepository::gitIn(folder, arguments)).trimmed();
}

// A stand-in for git: a shell script that writes fixed bytes to both
// outputs and exits with a fixed status, or runs a given body.
class FakeTool final {
public:
    // The bytes go into files and not into the script, so values such as 0xff need no shell
    // quoting. The script writes all of standard output before it starts on standard error. The
    // folder's path is put in single quotes and so must not contain one.
    FakeTool(const QByteArray &standardOutput, const QByteArray &standardError, int status)
    {
        writeFile(m_folder.filePath(u"out"_s), standardOutput);
        writeFile(m_folder.filePath(u"err"_s), standardError);
        install("/bin/cat '" + QFile::encodeName(m_folder.filePath(u"out"_s)) + "'\n/bin/cat '"
                + QFile::encodeName(m_folder.filePath(u"err"_s)) + "' >&2\nexit " + QByteArray::number(status) + "\n");
    }
    // For scripts that need logic. Unless the body calls exit, its last command decides the
    // status.
    explicit FakeTool(const QByteArray &body) { install(body); }

    QString path() const { return m_folder.filePath(u"git"_s); }
    QString folder() const { return m_folder.path(); }

private:
    void install(const QByteArray &body)
    {
        // The file has to exist before its mode can be changed, so the write comes first.
        writeFile(path(), "#!/bin/sh\n" + body);
        makeExecutable(path());
    }

    // QTemporaryDir deletes the folder when it is destroyed, so a FakeTool must outlive every run
    // of its script and every use of folder() as a working directory.
    QTemporaryDir m_folder;
};

// Compares whole arguments, so a ref or URL that merely contains the word does not count. The
// position is left open because the "-c" settings come before the subcommand.
bool isFetch(const RecordedGitCall &call)
{
    return call.arguments.contains(u"fetch"_s);
}

// Keeps the recorded order, on which the tests that index into the result depend.
QList<RecordedGitCall> fetchesOf(const QList<RecordedGitCall> &calls)
{
    QList<RecordedGitCall> fetches;
    for (const RecordedGitCall &call : calls) {
        if (isFetch(call))
            fetches.append(call);
    }
    return fetches;
}

QStringList askpassFolders()
{
    return QDir(QDir::tempPath()).entryList({LocalPreviewGitAuthentication::folderNamePrefix() + u"*"_s},
                                            QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Files below `folder` whose bytes contain `needle`.
QStringList filesContaining(const QString &folder, const QByteArray &needle)
{
    QStringList found;
    // The Hidden flag also makes the walk enter hidden folders, without which everything under
    // .git would be skipped. Symbolic links to folders are not followed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (readFile(path).contains(needle))
            found.append(path);
    }
    return found;
}

std::string kindName(CheckoutError::Kind kind)
{
    // There is no default label, so a compiler that checks enum switches can point out a new kind.
    // Comparing names instead of enum values makes a failed check readable.
    switch (kind) {
    case CheckoutError::Kind::repositoryMismatch: return "repositoryMismatch";
    case CheckoutError::Kind::worktreeOccupied: return "worktreeOccupied";
    case CheckoutError::Kind::dirtyWorktree: return "dirtyWorktree";
    case CheckoutError::Kind::fetchFailed: return "fetchFailed";
    case CheckoutError::Kind::authenticatedFetchFailed: return "authenticatedFetchFailed";
    case CheckoutError::Kind::headShaUnavailable: return "headShaUnavailable";
    case CheckoutError::Kind::gitFailure: return "gitFailure";
    case CheckoutError::Kind::repositoryNotFound: return "repositoryNotFound";
    case CheckoutError::Kind::invalidBranch: return "invalidBranch";
    case CheckoutError::Kind::invalidHeadSHA: return "invalidHeadSHA";
    }
    return "?";
}

} // namespace

// The runner alone, with a fake git that prints fixed bytes.
TEST(LocalPullRequestCheckoutRunnerTest, ReturnsOutputOrThrowsGitsMessage)
{
    // Successful output is returned untrimmed, but it becomes an empty string as a whole if any
    // byte breaks UTF-8: "ok\xc3" does not give "ok". On failure the trimmed standard error is the
    // message, even when it is empty. Standard output takes its place only when standard error is
    // not valid UTF-8, and if neither is valid the message is empty.
    const struct {
        const char *label;
        QByteArray standardOutput;
        QByteArray standardError;
        int status;
        std::optional<QString> output;  // none: fails
        QString message;                // of gitFailure
    } cases[] = {
        {"success keeps the newline", "line\n", "", 0, u"line\n"_s, {}},
        {"success ignores standard error", " a \n", "warning: x\n", 0, u" a \n"_s, {}},
        {"success with output that is not UTF-8", "\xff\xfe ok", "", 0, u""_s, {}},
        {"success with a cut-off UTF-8 sequence", "ok\xc3", "", 0, u""_s, {}},
        {"failure trims standard error", "", "fatal: not a git repository\n", 128, std::nullopt,
         u"fatal: not a git repository"_s},
        {"failure with an empty standard error", "some text\n", "", 1, std::nullopt, u""_s},
        {"failure with standard error that is not UTF-8", "  fallback text \n", "\xff\xfe", 1, std::nullopt,
         u"fallback text"_s},
        {"failure with neither output UTF-8", "\xff", "\xfe", 3, std::nullopt, u""_s},
    };
    for (const auto &row : cases) {
        const FakeTool tool(row.standardOutput, row.standardError, row.status);
        const Service service(ToolPaths{.git = tool.path()});
        if (row.output) {
            EXPECT_EQ(await(service.runGit({u"status"_s}, tool.folder())).toStdString(), row.output->toStdString())
                << row.label;
            // Rows with an output are finished here; the rest of the loop runs git once and
            // expects it to fail.
            continue;
        }
        const auto error = failureOf<CheckoutError>(service.runGit({u"status"_s}, tool.folder()));
        ASSERT_TRUE(error) << row.label;
        EXPECT_EQ(*error, CheckoutError::gitFailure(row.message)) << row.label;
        EXPECT_EQ(error->errorDescription().toStdString(), (gitFailurePrefix + row.message).toStdString()) << row.label;
    }
}

TEST(LocalPullRequestCheckoutRunnerTest, DrainsLargeOutputsOnBothPipes)
{
    // That is 921,600 bytes for each stream, far more than a pipe holds by default on Linux. The
    // child would block forever if the parent waited for its exit before reading, or left one pipe
    // unread. The bytes are ASCII, so the string's length equals the byte count.
    const QByteArray big(900 * 1024, 'x');
    const FakeTool tool(big, big, 0);
    const Service service(ToolPaths{.git = tool.path()});
    EXPECT_EQ(await(service.runGit({u"status"_s}, tool.folder())).size(), big.size());
}

TEST(LocalPullRequestCheckoutRunnerTest, PassesArgumentsUnchangedAfterThePlainPrefix)
{
    const FakeTool tool("printf '%s\\n' \"$@\"\n");
    const Service service(ToolPaths{.git = tool.path()});
    // Each of these would change if a shell parsed the command line: a space splits, a semicolon
    // ends a command, and a dollar sign or backtick expands. The empty last argument has to
    // survive as well, and shows up as an empty final line.
    const QStringList arguments{u"a b"_s, u"c;d"_s, u"$HOME"_s, u"`x`"_s, u""_s};
    const QStringList expected = Service::plainCommandArguments() + arguments;
    EXPECT_EQ(await(service.runGit(arguments, tool.folder())), expected.join(u'\n') + u'\n');

    QStringList hardenedSeen;
    // Writes into the first tool's folder, so the arguments are read from a file and the check
    // does not depend on what runHardenedGit returns.
    const FakeTool recorder("printf '%s\\n' \"$@\" > '" + QFile::encodeName(tool.folder()) + "/seen'\n");
    // The temporary service lives until the end of the full expression, and so through the whole
    // await.
    await(Service(ToolPaths{.git = recorder.path()}).runHardenedGit({u"fetch"_s}, tool.folder()));
    EXPECT_EQ(QString::fromUtf8(readFile(tool.folder() + u"/seen"_s)),
              (Service::hardeningArguments() + QStringList{u"fetch"_s}).join(u'\n') + u'\n');
}

TEST(LocalPullRequestCheckoutRunnerTest, GivesTheChildTheAppsEnvironmentOrExactlyTheGivenOne)
{
    // The shell's environment as it was handed over, before the shell adds
    // variables of its own.
    const FakeTool tool("/bin/cat /proc/$$/environ\n");
    const Service service(ToolPaths{.git = tool.path()});
    // Entries in the environ file end with a zero byte. Each is split at its first equals sign
    // only, so a value such as "a=b" stays in one piece.
    const auto seen = [&](std::optional<ProcessEnvironment> environment) {
        const QString output = await(service.runGit({u"env"_s}, tool.folder(), std::move(environment)));
        ProcessEnvironment result;
        for (const QString &entry : output.split(QChar(0), Qt::SkipEmptyParts))
            result.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        return result;
    };
    const ProcessEnvironment inherited = seen(std::nullopt);
    EXPECT_EQ(inherited.value(u"HOME"_s), qEnvironmentVariable("HOME"));
    EXPECT_EQ(inherited.value(u"PATH"_s), qEnvironmentVariable("PATH"));
    // Full equality shows that nothing is added to a given environment, not even PATH. This is why
    // the script calls cat by its full path.
    EXPECT_EQ(seen(ProcessEnvironment{{u"ONLY"_s, u"one value"_s}}),
              (ProcessEnvironment{{u"ONLY"_s, u"one value"_s}}));
}

TEST(LocalPullRequestCheckoutRunnerTest, ReportsALaunchFailureAsAGitFailure)
{
    // The working directory exists, so the absent program is the only reason for the launch to
    // fail.
    const QTemporaryDir folder;
    const Service missing(ToolPaths{.git = folder.filePath(u"no-such-git"_s)});
    const auto error = failureOf<CheckoutError>(missing.runGit({u"status"_s}, folder.path()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CheckoutError::Kind::gitFailure);
    EXPECT_FALSE(error->message().isEmpty());
}

namespace {

// A fake GitHub serving the base repository with one pull request (42) whose
// head is one commit past main, on the branch feature/login.
class CheckoutServiceTest : public ::testing::Test {
protected:
    // Gives each test two commits by the same author: main with a README, and the pull request
    // head one commit later, which adds login.txt. Nothing is published yet, so a test can still
    // change headCommit before it serves the repository.
    void SetUp() override
    {
        // Checkouts of an earlier test in the same process must not be found.
        QDir(LocalPullRequestCheckoutService::applicationSupportPath()).removeRecursively();
        mainCommit = author.commitFile(u"README.md"_s, "hello\n", u"first"_s);
        headCommit = author.commitFile(u"login.txt"_s, "login\n", u"login form"_s);
    }

    // Serves the base repository (private when a token is given) with main,
    // the pull request's ref and its branch.
    void serveBase(const std::optional<QString> &token = std::nullopt, bool withPullRef = true)
    {
        github.addRepository(baseRepository, token);
        github.publish(baseRepository, author.path(), mainCommit, u"refs/heads/main"_s);
        // The head is published as a branch as well as under the pull request's ref. Leaving out
        // only the latter is how a test forces the service to fall back to the branch.
        github.publish(baseRepository, author.path(), headCommit, u"refs/heads/"_s + headBranch);
        if (withPullRef)
            github.publish(baseRepository, author.path(), headCommit, u"refs/pull/42/head"_s);
    }

    // A fork is public here. Without the branch it still has main, so the repository answers but
    // the head branch cannot be found.
    void serveFork(const QString &fullName, bool withBranch)
    {
        github.addRepository(fullName);
        github.publish(fullName, author.path(), mainCommit, u"refs/heads/main"_s);
        if (withBranch)
            github.publish(fullName, author.path(), headCommit, u"refs/heads/"_s + headBranch);
    }

    IsolatedPullRequestCheckoutRequest request() const
    {
        // A request that succeeds as it stands once serveBase has run. It copies headCommit at the
        // time of the call, so a test that makes a new head must do that first or set headSha
        // itself.
        return IsolatedPullRequestCheckoutRequest{
            .sourceRepository = std::nullopt,
            .repositoryFullName = baseRepository,
            .taskID = u"task/7"_s,
            .pullRequestNumber = 42,
            .branch = headBranch,
            .headSha = headCommit,
            .headRepository = baseRepository,
            .branchOnly = false,
            .storagePathComponents = {u"previews"_s},
            .targetName = std::nullopt,
            .refreshIfHeadChanged = false,
            .gitToken = std::nullopt,
            .remoteURLOverride = std::nullopt,
        };
    }

    // The expected folder for the unchanged request: the task ID "task/7" is sanitised to "task-7"
    // and the pull request number is appended, giving "task-7-pr-42".
    static QString checkoutFolder() { return Service::applicationSupportPath() + u"/previews/task-7-pr-42"_s; }

    // A user's checkout whose origin is the base repository.
    std::unique_ptr<GitRepository> userCheckout(const QString &origin = FakeGitHub::url(baseRepository))
    {
        // Has a README but no login.txt and no pull request ref, so the head's content can only
        // reach a folder derived from it through a fetch.
        auto checkout = std::make_unique<GitRepository>();
        checkout->commitFile(u"README.md"_s, "hello\n", u"first"_s);
        checkout->setOrigin(origin);
        return checkout;
    }

    // Has to stay above service: members are initialised in the order of declaration, and service
    // takes its git path from this object.
    FakeGitHub github;
    GitRepository author;
    QString mainCommit;
    QString headCommit;
    Service service{ToolPaths{.git = github.gitPath()}};
};

} // namespace

TEST_F(CheckoutServiceTest, NewCheckoutEndsOnTheBranchAtTheHead)
{
    serveBase();
    const QString folder = await(service.prepare(request()));

    EXPECT_EQ(folder, checkoutFolder());
    EXPECT_EQ(gitIn(folder, {u"rev-parse"_s, u"HEAD"_s}), headCommit);
    EXPECT_EQ(gitIn(folder, {u"branch"_s, u"--show-current"_s}), headBranch);
    EXPECT_EQ(gitIn(folder, {u"rev-parse"_s, pullRef}), headCommit);
    EXPECT_EQ(gitIn(folder, {u"remote"_s, u"get-url"_s, u"origin"_s}), FakeGitHub::url(baseRepository));
    // No second remote is added, because the head lies in the base repository itself.
    EXPECT_EQ(gitIn(folder, {u"remote"_s}), u"origin"_s);
    EXPECT_EQ(gitIn(folder, {u"status"_s, u"--porcelain"_s}), QString());

    const QList<RecordedGitCall> fetches = fetchesOf(github.calls());
    ASSERT_EQ(fetches.size(), 1);
    // Without a token the fetch uses the short prefix. One exact command also shows that the head
    // branch is not fetched separately when the pull request's ref works.
    EXPECT_EQ(fetches[0].arguments,
              (Service::plainCommandArguments() + QStringList{u"fetch"_s, u"--no-tags"_s, u"origin"_s, pullRefspec}));
    EXPECT_FALSE(fetches[0].askedForCredentials);
}

TEST_F(CheckoutServiceTest, NamesTheCheckoutFolderFromItsSanitisedParts)
{
    serveBase();
    auto named = request();
    // Each part is sanitised separately: the slash in the first one does not create an extra
    // level, and "..." becomes "task" and so cannot lead out of the data folder. A target name
    // replaces the name built from the task and pull request, after the same sanitising.
    named.storagePathComponents = {u"corvane/app"_s, u"..."_s};
    named.targetName = u"__check out__"_s;
    EXPECT_EQ(await(service.prepare(named)), Service::applicationSupportPath() + u"/corvane-app/task/check-out"_s);

    auto unnamed = request();
    unnamed.storagePathComponents = Service::worktreesPathComponents();
    EXPECT_EQ(await(service.prepare(unnamed)), Service::applicationSupportPath() + u"/worktrees/task-7-pr-42"_s);
}

TEST_F(CheckoutServiceTest, ClonesALocalSourceAndKeepsItsOriginAsItReads)
{
    serveBase();
    // Written without ".git" on purpose: the new checkout must carry over this exact text, not a
    // URL rebuilt from the repository name.
    const auto source = userCheckout(u"https://github.com/corvane/app"_s);
    QDir().mkpath(source->filePath(u"deep/inside"_s));
    auto fromSource = request();
    // Resolves to a folder inside the repository, not to its root. The service has to find the
    // root itself, which the clone command checked below shows.
    fromSource.sourceRepository = source->filePath(u"deep/inside/.."_s);

    const QString folder = await(service.prepare(fromSource));

    EXPECT_EQ(gitIn(folder, {u"rev-parse"_s, u"HEAD"_s}), headCommit);
    EXPECT_EQ(gitIn(folder, {u"remote"_s, u"get-url"_s, u"origin"_s}), u"https://github.com/corvane/app"_s);
    // Without this flag the test would pass even if no clone were recorded, since the checks sit
    // inside the loop.
    bool cloned = false;
    for (const RecordedGitCall &call : github.calls()) {
        if (!call.arguments.contains(u"clone"_s))
            continue;
        cloned = true;
        // The clone leaves the working tree empty, because the files wanted are those of the pull
        // request's head and that is fetched afterwards.
        EXPECT_EQ(call.arguments, (Service::plainCommandArguments()
                                   + QStringList{u"clone"_s, u"--no-checkout"_s, u"--local"_s, source->path(), folder}));
        EXPECT_EQ(call.workingDirectory, QFileInfo(source->path()).absolutePath());
    }
    EXPECT_TRUE(cloned);
    // The user's own repository must come out of this without any change in its working tree.
    EXPECT_EQ(gitIn(source->path(), {u"status"_s, u"--porcelain"_s}), QString());
}

TEST_F(CheckoutServiceTest, AddsTheForkRemoteOnlyForAHeadInAnotherRepository)
{
    serveBase();
    // Each row has its own task ID and so gets a new folder; otherwise a later row would reuse the
    // first checkout and its remotes. Repository names are compared without regard to case, but
    // the fork's URL keeps the spelling it was given. The fork is not served here, so adding the
    // remote must not depend on reaching it.
    const struct {
        const char *label;
        QString headRepository;
        QString taskID;
        QString forkRemote; // empty: none
    } cases[] = {
        {"a fork", u"ana/App-Fork"_s, u"fork"_s, u"https://github.com/ana/App-Fork.git"_s},
        {"the base in other letter case", u"Corvane/APP"_s, u"same"_s, QString()},
        {"empty", QString(), u"empty"_s, QString()},
    };
    for (const auto &row : cases) {
        auto fork = request();
        fork.headRepository = row.headRepository;
        fork.taskID = row.taskID;
        const QString folder = await(service.prepare(fork));
        if (row.forkRemote.isEmpty()) {
            EXPECT_EQ(gitIn(folder, {u"remote"_s}), u"origin"_s) << row.label;
        } else {
            EXPECT_EQ(gitIn(folder, {u"remote"_s, u"get-url"_s, u"corvane-pr"_s}), row.forkRemote) << row.label;
        }
    }
}

TEST_F(CheckoutServiceTest, ReusesACleanCheckoutFetchingWithoutMovingIt)
{
    serveBase();
    const QString folder = await(service.prepare(request()));
    // Stands for a remote that was edited after the checkout was made. The next prepare has to set
    // it back before it fetches, or the new head would be looked for in the wrong place.
    gitIn(folder, {u"remote"_s, u"set-url"_s, u"origin"_s, u"https://github.com/someone/else.git"_s});
    const QString newHead = author.commitFile(u"login.txt"_s, "login v2\n", u"second"_s);
    github.publish(baseRepository, author.path(), newHead, u"refs/pull/42/head"_s);

    auto again = request();
    // Asks for the new head but leaves refreshIfHeadChanged off. The fetch updates the local pull
    // request ref, while the commit and files in use stay as they were.
    again.headSha = newHead;
    EXPECT_EQ(await(service.prepare(again)), folder);

    EXPECT_EQ(gitIn(folder, {u"rev-parse"_s, u"HEAD"_s}), headCommit);
    EXPECT_EQ(gitIn(folder, {u"rev-parse"_s, pullRef}), newHead);
    EXPECT_EQ(gitIn(folder, {u"remote"_s, u"get-url"_s, u"origin"_s}), FakeGitHub::url(baseRepository));
}

TEST_F(CheckoutServiceTest, RefreshesAnExistingCheckoutOnlyWhenItsHeadChanged)
{
    serveBase();
    const QString folder = await(service.prepare(request()));
    writeFile(folder + u"/untracked.txt"_s, "mine\n");

    // Same head (in upper case): returned as it is, changes and all, with no fetch.
    github.clearCalls();
    auto same = request();
    same.refreshIfHeadChanged = true;
    // Commit IDs are compared without regard to case, so this counts as the same head.
    same.headSha = headCommit.toUpper();
    EXPECT_EQ(await(service.prepare(same)), folder);
    EXPECT_TRUE(fetchesOf(github.calls()).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(folder + u"/untracked.txt"_s));

    // A new head: the checkout is rebuilt at it.
    QFile::remove(folder + u"/untracked.txt"_s);
    // Git's status does not look inside .git, so this file does not make the checkout dirty. It
    // would survive a mere fetch and checkout, so its absence afterwards proves that the folder
    // was built anew.
    writeFile(folder + u"/.git/left-by-the-old-checkout"_s, "x");
    const QString newHead = author.commitFile(u"login.txt"_s, "login v2\n", u"second"_s);
    github.publish(baseRepository, author.path(), newHead, u"refs/pull/42/head"_s);
    auto changed = request();
    changed.refreshIfHeadChanged = true;
    changed.headSha = newHead;
    EXPECT_EQ(await(service.prepare(changed)), folder);
    EXPECT_EQ(gitIn(folder, {u"rev-parse"_s, u"HEAD"_s}), newHead);
    EXPECT_EQ(gitIn(folder, {u"branch"_s, u"--show-current"_s}), headBranch);
    EXPECT_FALSE(QFileInfo::exists(folder + u"/.git/left-by-the-old-checkout"_s));
}

TEST_F(CheckoutServiceTest, RefusesADirtyOrOccupiedCheckoutAndLeavesItAlone)
{
    serveBase();
    // The first two rows keep a valid checkout on the right branch and are refused for their
    // changes. In the other three the path holds something that is not the managed checkout on its
    // branch, which counts as occupied.
    const struct {
        const char *label;
        QString taskID;
        std::function<void(const QString &folder)> spoil;
        CheckoutError::Kind kind;
    } cases[] = {
        {"untracked file", u"untracked"_s,
         [](const QString &folder) { writeFile(folder + u"/new/file.txt"_s, "x\n"); },
         CheckoutError::Kind::dirtyWorktree},
        {"changed tracked file", u"changed"_s,
         [](const QString &folder) { writeFile(folder + u"/login.txt"_s, "changed\n"); },
         CheckoutError::Kind::dirtyWorktree},
        {"another branch", u"branch"_s,
         [](const QString &folder) { gitIn(folder, {u"checkout"_s, u"-q"_s, u"-b"_s, u"other"_s}); },
         CheckoutError::Kind::worktreeOccupied},
        {"a plain folder", u"plain"_s,
         [](const QString &folder) {
             // The checkout is removed first, so that the folder left at the path is no repository
             // at all.
             QDir(folder).removeRecursively();
             writeFile(folder + u"/notes.txt"_s, "x\n");
         },
         CheckoutError::Kind::worktreeOccupied},
        {"a file", u"file"_s,
         [](const QString &folder) {
             QDir(folder).removeRecursively();
             writeFile(folder, "x\n");
         },
         CheckoutError::Kind::worktreeOccupied},
    };
    for (const auto &row : cases) {
        auto spoiled = request();
        spoiled.taskID = row.taskID;
        // The first call builds a good checkout, which is then spoiled; the same request is
        // repeated below. The record of calls is cleared in between so that this first fetch is
        // not counted.
        const QString folder = await(service.prepare(spoiled));
        row.spoil(folder);
        const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        github.clearCalls();

        const auto error = failureOf<CheckoutError>(service.prepare(spoiled));
        ASSERT_TRUE(error) << row.label;
        EXPECT_EQ(kindName(error->kind()), kindName(row.kind)) << row.label;
        EXPECT_EQ(error->folderPath(), folder) << row.label;
        // The refusal comes before any fetch, so a folder that is turned down is not touched even
        // by a ref update.
        EXPECT_TRUE(fetchesOf(github.calls()).isEmpty()) << row.label;
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before) << row.label;
    }
}

TEST_F(CheckoutServiceTest, ReusesACheckoutWhoseDataFolderIsBehindASymbolicLink)
{
    serveBase();
    const QString real = TestEnvironment::rootPath() + u"/real-data"_s;
    const QString link = TestEnvironment::rootPath() + u"/data-link"_s;
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QFile::link(real, link));
    // Puts the data folder behind the link. Git reports the resolved path of a checkout while the
    // service works with the path through the link, so the second call only succeeds if both are
    // recognised as one folder.
    const ScopedVariable dataHome("XDG_DATA_HOME", link);

    const QString folder = await(service.prepare(request()));
    // The returned path keeps the link and is not replaced by the real location.
    EXPECT_TRUE(folder.startsWith(link)) << folder.toStdString();
    EXPECT_EQ(await(service.prepare(request())), folder);
}

TEST_F(CheckoutServiceTest, RefusesBadRequestsAndLeavesNoNewCheckoutBehind)
{
    serveBase();
    // Two kinds of wrong origin. One can be read as a GitHub repository and is reported as
    // "ana/other"; the one on another host cannot, so the error carries its URL as it stands.
    const auto otherOrigin = userCheckout(u"https://github.com/ana/other.git"_s);
    const auto foreignHost = userCheckout(u"git@gitlab.com:corvane/app.git"_s);
    // Well formed, so it passes the format check, but no such commit is served. The failure
    // therefore comes only after the fetch.
    const QString absentCommit = QString(40, u'a');
    const struct {
        const char *label;
        std::function<void(IsolatedPullRequestCheckoutRequest &)> change;
        CheckoutError expected;
    } cases[] = {
        {"unsafe branch", [](auto &r) { r.branch = u"-f"_s; }, CheckoutError::invalidBranch()},
        {"bad head commit", [](auto &r) { r.headSha = u"abc12"_s; }, CheckoutError::invalidHeadSHA()},
        {"missing source", [](auto &r) { r.sourceRepository = TestEnvironment::rootPath() + u"/nowhere"_s; },
         CheckoutError::repositoryNotFound()},
        {"source of another repository", [&](auto &r) { r.sourceRepository = otherOrigin->path(); },
         CheckoutError::repositoryMismatch(baseRepository, u"ana/other"_s)},
        {"source on another host", [&](auto &r) { r.sourceRepository = foreignHost->path(); },
         CheckoutError::repositoryMismatch(baseRepository, u"git@gitlab.com:corvane/app.git"_s)},
        {"head commit not fetched", [&](auto &r) { r.headSha = absentCommit; },
         CheckoutError::headShaUnavailable(42, absentCommit, QString())},
        {"no such pull request", [](auto &r) {
             r.pullRequestNumber = 99;
             // The head branch exists in the base repository, so the fallback fetch could succeed.
             // Taking the head repository away leaves the pull request's ref as the only source.
             r.headRepository = std::nullopt;
         },
         CheckoutError::fetchFailed(99, QString())},
    };
    for (const auto &row : cases) {
        auto bad = request();
        row.change(bad);
        const auto error = failureOf<CheckoutError>(service.prepare(bad));
        ASSERT_TRUE(error) << row.label;
        EXPECT_EQ(kindName(error->kind()), kindName(row.expected.kind())) << row.label;
        // An empty message in the expected error stands for "some git text", whose wording is not
        // pinned: then only the prefix is checked. Errors with a known message are compared in
        // full.
        if (row.expected.message().isEmpty() && !error->message().isEmpty())
            EXPECT_TRUE(error->message().startsWith(gitFailurePrefix)) << row.label;
        else
            EXPECT_EQ(*error, row.expected) << row.label << ": " << error->errorDescription().toStdString();
        EXPECT_EQ(error->expected(), row.expected.expected()) << row.label;
        // The second path below belongs to the row with pull request 99, since the number is part
        // of the folder's name. Either folder, if left behind, would be found by the next request
        // with the same task.
        EXPECT_FALSE(QFileInfo::exists(checkoutFolder())) << row.label;
        EXPECT_FALSE(QFileInfo::exists(Service::applicationSupportPath() + u"/previews/task-7-pr-99"_s)) << row.label;
    }
}

TEST_F(CheckoutServiceTest, FetchesWithTheTokenOnlyThroughTheAskpassEnvironment)
{
    const QString token = u"ghs_private_base_token"_s;
    // With a token given, the fake serves the repository as private, so the fetch succeeds only if
    // the credential really reaches git.
    serveBase(token);
    auto authenticated = request();
    authenticated.gitToken = token;

    const QString folder = await(service.prepare(authenticated));
    EXPECT_EQ(gitIn(folder, {u"rev-parse"_s, u"HEAD"_s}), headCommit);

    const QList<RecordedGitCall> calls = github.calls();
    const QList<RecordedGitCall> fetches = fetchesOf(calls);
    ASSERT_EQ(fetches.size(), 1);
    const RecordedGitCall &fetch = fetches[0];
    EXPECT_EQ(fetch.arguments,
              (Service::hardeningArguments() + QStringList{u"fetch"_s, u"--no-tags"_s, u"origin"_s, pullRefspec}));
    // Shows that the askpass route was used, and not merely set up in the environment.
    EXPECT_TRUE(fetch.askedForCredentials);
    EXPECT_EQ(fetch.environment.value(u"CORVANE_GIT_TOKEN"_s), token);
    EXPECT_TRUE(QFileInfo(fetch.environment.value(u"GIT_ASKPASS"_s))
                    .absolutePath()
                    .startsWith(QDir::tempPath() + u"/corvane-preview-git-auth-"_s));
    EXPECT_EQ(fetch.environment.value(u"GIT_CONFIG_GLOBAL"_s), u"/dev/null"_s);

    // Relies on the calls being in the order they were made. Reading origin's URL has to come
    // before the fetch, because the decision to hand over the token rests on it.
    bool originChecked = false;
    for (const RecordedGitCall &call : calls) {
        EXPECT_FALSE(call.arguments.join(u' ').contains(token)) << call.arguments.join(u' ').toStdString();
        if (isFetch(call)) {
            EXPECT_TRUE(originChecked) << "origin is read before the token is used";
            continue;
        }
        // Each call that is not a fetch keeps the plain prefix and sees neither the token nor the
        // askpass path, so the credential is confined to the one process that needs it.
        EXPECT_EQ(call.arguments.mid(0, 4), Service::plainCommandArguments());
        EXPECT_FALSE(call.environment.contains(u"CORVANE_GIT_TOKEN"_s));
        EXPECT_FALSE(call.environment.contains(u"GIT_ASKPASS"_s));
        if (call.arguments.contains(u"get-url"_s))
            originChecked = true;
    }
    EXPECT_EQ(askpassFolders(), QStringList());
    // Searches the bytes on disk, including .git/config. The askpass script names only the
    // variable, so the token should not turn up in any file.
    EXPECT_EQ(filesContaining(Service::applicationSupportPath(), token.toUtf8()), QStringList());
    EXPECT_EQ(filesContaining(QDir::tempPath(), token.toUtf8()), QStringList());
}

TEST_F(CheckoutServiceTest, RefusesATokenFetchWhenOriginIsNotTheBaseRepository)
{
    const QString token = u"ghs_private_base_token"_s;
    serveBase(token);
    github.addRepository(u"evil/app"_s);
    // This repository offers pull request 42 at the expected commit, so the fetch would work if it
    // were tried. Only the check of origin can make that row fail.
    github.publish(u"evil/app"_s, author.path(), headCommit, u"refs/pull/42/head"_s);
    const struct {
        const char *label;
        std::optional<QString> origin;
    } cases[] = {
        {"another repository", FakeGitHub::url(u"evil/app"_s)},
        {"a look-alike host", u"https://github.com.evil.io/corvane/app.git"_s},
        {"no origin", std::nullopt},
    };
    for (const auto &row : cases) {
        GitRepository folder;
        if (row.origin)
            folder.setOrigin(*row.origin);
        github.clearCalls();
        auto authenticated = request();
        authenticated.gitToken = token;
        // Calls the fetch step directly on a hand-made folder, since prepare would first correct
        // the origin of an existing checkout. The refusal has the same error as a failed fetch
        // with a token and carries no detail about the origin.
        EXPECT_EQ(failureOf<CheckoutError>(service.fetchPullRequest(authenticated, folder.path())),
                  CheckoutError::authenticatedFetchFailed(42))
            << row.label;
        EXPECT_TRUE(fetchesOf(github.calls()).isEmpty()) << row.label;
    }
}

TEST_F(CheckoutServiceTest, GivesTheTokenOnlyToARemoteOfTheBaseRepository)
{
    const QString token = u"ghs_private_base_token"_s;
    serveBase(token);
    serveFork(u"ana/app-fork"_s, true);
    github.addRepository(u"ana/mirror"_s);
    github.publish(u"ana/mirror"_s, author.path(), headCommit, u"refs/pull/42/head"_s);
    github.publish(u"ana/mirror"_s, author.path(), headCommit, u"refs/heads/"_s + headBranch);
    // A token is given in every row, and the last column tells whether it may be used. What counts
    // is the repository that is contacted: an override pointing at the base gets it, while a
    // mirror or a fork does not, even when it serves the same commit. Names are matched without
    // regard to case.
    const struct {
        const char *label;
        bool branchOnly;
        std::optional<QString> headRepository;
        std::optional<QString> override;
        QString remote;
        bool authenticated;
    } cases[] = {
        {"pull request from origin", false, baseRepository, std::nullopt, u"origin"_s, true},
        {"pull request from an override of the base", false, baseRepository, FakeGitHub::url(baseRepository),
         FakeGitHub::url(baseRepository), true},
        {"pull request from an override elsewhere", false, baseRepository, FakeGitHub::url(u"ana/mirror"_s),
         FakeGitHub::url(u"ana/mirror"_s), false},
        {"branch from origin", true, std::nullopt, std::nullopt, u"origin"_s, true},
        {"branch from origin, head named in other case", true, u"Corvane/App"_s, std::nullopt, u"origin"_s, true},
        {"branch from a fork", true, u"ana/app-fork"_s, std::nullopt, FakeGitHub::url(u"ana/app-fork"_s), false},
        {"branch from an override elsewhere", true, std::nullopt, FakeGitHub::url(u"ana/mirror"_s),
         FakeGitHub::url(u"ana/mirror"_s), false},
    };
    for (const auto &row : cases) {
        GitRepository folder;
        folder.setOrigin(FakeGitHub::url(baseRepository));
        github.clearCalls();
        auto fetching = request();
        fetching.gitToken = token;
        fetching.branchOnly = row.branchOnly;
        fetching.headRepository = row.headRepository;
        fetching.remoteURLOverride = row.override;

        await(service.fetchPullRequest(fetching, folder.path()));

        EXPECT_EQ(gitIn(folder.path(), {u"rev-parse"_s, pullRef}), headCommit) << row.label;
        const QList<RecordedGitCall> fetches = fetchesOf(github.calls());
        ASSERT_EQ(fetches.size(), 1) << row.label;
        const QStringList expectedTail{u"fetch"_s, u"--no-tags"_s, row.remote,
                                       row.branchOnly ? branchRefspec : pullRefspec};
        // Takes the last four arguments, so the check works for either prefix length.
        EXPECT_EQ(fetches[0].arguments.mid(fetches[0].arguments.size() - 4), expectedTail) << row.label;
        EXPECT_EQ(fetches[0].environment.contains(u"CORVANE_GIT_TOKEN"_s), row.authenticated) << row.label;
        EXPECT_EQ(fetches[0].environment.contains(u"GIT_ASKPASS"_s), row.authenticated) << row.label;
        // Tells the prefix apart by length: 18 hardening arguments and 4 for the fetch make 22,
        // while 4 plain ones and 4 make 8. The hardened form goes with the token.
        EXPECT_EQ(fetches[0].arguments.size(), row.authenticated ? 22 : 8) << row.label;
    }
}

TEST_F(CheckoutServiceTest, TriesTheHeadBranchAfterThePullRequestRefAndReportsBothFailures)
{
    const QString token = u"ghs_private_base_token"_s;
    // Leaves out the pull request's ref, so the first fetch fails in every row and the outcome
    // depends on the fallback to the head branch.
    serveBase(token, false);
    serveFork(u"ana/app-fork"_s, true);
    serveFork(u"ana/empty-fork"_s, false);
    // Each failure has to appear in full inside the combined message. Git's text may run over
    // several lines, hence the option below that lets the dot match a newline.
    const QString bothFailed = u"^PR ref fetch failed \\(The isolated pull request checkout could not be prepared: "
                               u".+\\); head repository fetch failed \\(The isolated pull request checkout could "
                               u"not be prepared: .+\\)\\.$"_s;
    const QString oneFailed = u"^The isolated pull request checkout could not be prepared: .+$"_s;
    // The token is decided anew for each fetch: the fallback to a fork runs without it, the
    // fallback to the base with it. No second fetch is tried when there is no head repository or
    // the branch name is refused, as with ".." or 241 characters. If a token was given, the error
    // has an empty message, so git's output is not passed on.
    const struct {
        const char *label;
        bool withToken;
        std::optional<QString> headRepository;
        QString branch;
        QStringList remotes;        // of the fetches, in order
        QList<bool> authenticated;  // per fetch
        std::optional<CheckoutError::Kind> failure;
        QString messagePattern;
    } cases[] = {
        {"fork has the branch", false, u"ana/app-fork"_s, headBranch,
         {u"origin"_s, FakeGitHub::url(u"ana/app-fork"_s)}, {false, false}, std::nullopt, {}},
        {"fork has the branch, with a token", true, u"ana/app-fork"_s, headBranch,
         {u"origin"_s, FakeGitHub::url(u"ana/app-fork"_s)}, {true, false}, std::nullopt, {}},
        {"base has the branch, with a token", true, baseRepository, headBranch,
         {u"origin"_s, FakeGitHub::url(baseRepository)}, {true, true}, std::nullopt, {}},
        {"fork lacks the branch", false, u"ana/empty-fork"_s, headBranch,
         {u"origin"_s, FakeGitHub::url(u"ana/empty-fork"_s)}, {false, false}, CheckoutError::Kind::fetchFailed,
         bothFailed},
        {"fork lacks the branch, with a token", true, u"ana/empty-fork"_s, headBranch,
         {u"origin"_s, FakeGitHub::url(u"ana/empty-fork"_s)}, {true, false},
         CheckoutError::Kind::authenticatedFetchFailed, QString()},
        {"no head repository", false, std::nullopt, headBranch, {u"origin"_s}, {false},
         CheckoutError::Kind::fetchFailed, oneFailed},
        {"unsafe branch name", false, u"ana/app-fork"_s, u"feature..login"_s, {u"origin"_s}, {false},
         CheckoutError::Kind::fetchFailed, oneFailed},
        {"branch name too long, with a token", true, u"ana/app-fork"_s, QString(241, u'b'), {u"origin"_s}, {true},
         CheckoutError::Kind::authenticatedFetchFailed, QString()},
    };
    for (const auto &row : cases) {
        GitRepository folder;
        folder.setOrigin(FakeGitHub::url(baseRepository));
        github.clearCalls();
        auto fetching = request();
        fetching.gitToken = row.withToken ? std::optional<QString>(token) : std::nullopt;
        fetching.headRepository = row.headRepository;
        fetching.branch = row.branch;

        if (!row.failure) {
            await(service.fetchPullRequest(fetching, folder.path()));
            EXPECT_EQ(gitIn(folder.path(), {u"rev-parse"_s, pullRef}), headCommit) << row.label;
        } else {
            const auto error = failureOf<CheckoutError>(service.fetchPullRequest(fetching, folder.path()));
            ASSERT_TRUE(error) << row.label;
            EXPECT_EQ(kindName(error->kind()), kindName(*row.failure)) << row.label;
            EXPECT_EQ(error->pullRequestNumber(), 42) << row.label;
            if (row.messagePattern.isEmpty())
                EXPECT_EQ(error->message(), QString()) << row.label;
            else
                EXPECT_TRUE(error->message().contains(
                    QRegularExpression(row.messagePattern, QRegularExpression::DotMatchesEverythingOption)))
                    << row.label << ": " << error->message().toStdString();
        }
        const QList<RecordedGitCall> fetches = fetchesOf(github.calls());
        // Has to end the test on a mismatch, because the loop below uses the same index for the
        // expected lists.
        ASSERT_EQ(fetches.size(), row.remotes.size()) << row.label;
        for (qsizetype i = 0; i < fetches.size(); ++i) {
            const QStringList &arguments = fetches[i].arguments;
            EXPECT_EQ(arguments.at(arguments.size() - 2), row.remotes[i]) << row.label;
            // The fallback stores its result under the pull request's ref as well, so whatever
            // reads the head afterwards does not depend on which fetch worked.
            EXPECT_EQ(arguments.last(), i == 0 ? pullRefspec
                                               : u"+refs/heads/"_s + row.branch + u":"_s + pullRef)
                << row.label;
            EXPECT_EQ(fetches[i].environment.contains(u"CORVANE_GIT_TOKEN"_s), row.authenticated[i])
                << row.label << " fetch " << i;
        }
    }
}

TEST_F(CheckoutServiceTest, AnEmptyTokenCountsAsNone)
{
    serveBase();
    GitRepository folder;
    folder.setOrigin(u"https://github.com/evil/app.git"_s);
    auto fetching = request();
    // The optional does hold a value here, so testing only whether it is set would send this down
    // the path for tokens.
    fetching.gitToken = QString();
    // Pull request 99 is not served, and without a head repository there is no fallback, so
    // exactly one fetch is made and it fails.
    fetching.pullRequestNumber = 99;
    fetching.headRepository = std::nullopt;
    // No origin check (which would refuse this origin), a plain fetch, and
    // the error of a fetch without a token.
    const auto error = failureOf<CheckoutError>(service.fetchPullRequest(fetching, folder.path()));
    ASSERT_TRUE(error);
    EXPECT_EQ(kindName(error->kind()), "fetchFailed");
    const QList<RecordedGitCall> fetches = fetchesOf(github.calls());
    ASSERT_EQ(fetches.size(), 1);
    EXPECT_FALSE(fetches[0].environment.contains(u"GIT_ASKPASS"_s));
}

TEST_F(CheckoutServiceTest, NeverRunsAHookFromThePullRequestsTree)
{
    // The pull request brings its own hooks folder, and the user's git
    // configuration points hooks at a folder inside the tree.
    const QString marker = TestEnvironment::rootPath() + u"/hook-ran"_s;
    // Appends its own name to the marker, so a failed check can print which hooks ran.
    const QByteArray hook = "#!/bin/sh\necho \"$0\" >> '" + QFile::encodeName(marker) + "'\n";
    // Chosen to cover different steps: one runs after a checkout, one on ref updates such as those
    // of a fetch, and one when the index is written.
    for (const QString &name : {u"post-checkout"_s, u"reference-transaction"_s, u"post-index-change"_s}) {
        author.write(u".githooks/"_s + name, hook);
        // Set before the commit so that the tree records the files as executable. Git skips hooks
        // that are not, and the test would then prove nothing.
        makeExecutable(author.filePath(u".githooks/"_s + name));
    }
    // Replaces the head made in SetUp. It has to precede both serveBase and request(), which read
    // this field.
    headCommit = author.commit(u"hooks"_s);
    serveBase();
    // A relative hooks path is taken from the top of the working tree, so it leads to the folder
    // that the pull request supplies.
    writeFile(QDir::homePath() + u"/.gitconfig"_s, "[core]\n\thooksPath = .githooks\n");

    const QString folder = await(service.prepare(request()));
    const auto user = userCheckout();
    const QString preview = TestEnvironment::rootPath() + u"/previews/hooked"_s;
    // Takes the same head through the other route, a linked worktree of a user's repository, and
    // then removes it, so that adding, fetching, checking out and removing are all covered.
    await(service.preparePreviewWorktree(user->path(), baseRepository, preview, request(), std::nullopt));
    await(service.removeWorktree(preview));
    EXPECT_FALSE(QFileInfo::exists(marker)) << readFile(marker).toStdString();

    // The fixture is live: git without the service's settings runs the hook.
    ProcessRequest probe{
        .program = u"/usr/bin/git"_s,
        .arguments = {u"checkout"_s, u"-q"_s, u"-B"_s, u"probe"_s},
        .workingDirectory = folder,
    };
    EXPECT_TRUE(await(ProcessRunner().run(std::move(probe))).succeeded());
    EXPECT_TRUE(QFileInfo::exists(marker));
    // The home folder is shared with later tests, whose own git commands would otherwise pick up
    // this setting. The checks above do not end the test early, so this line is reached when one
    // of them fails.
    QFile::remove(QDir::homePath() + u"/.gitconfig"_s);
}

TEST_F(CheckoutServiceTest, NeverTakesARemoteOverrideForAnOption)
{
    serveBase();
    const QString marker = TestEnvironment::rootPath() + u"/upload-pack-ran"_s;
    GitRepository folder;
    folder.setOrigin(FakeGitHub::url(baseRepository));
    auto fetching = request();
    fetching.branchOnly = true;
    // Git would read this as the option that names the program to run for the other end of a
    // fetch. If it got that far, touch would create the marker file.
    fetching.remoteURLOverride = u"--upload-pack=touch "_s + marker;
    const auto error = failureOf<CheckoutError>(service.fetchPullRequest(fetching, folder.path()));
    ASSERT_TRUE(error);
    EXPECT_EQ(kindName(error->kind()), "fetchFailed");
    EXPECT_FALSE(QFileInfo::exists(marker));
    // The record holds no fetch at all, so the value is turned down before git is started and not
    // left for git to reject.
    EXPECT_TRUE(fetchesOf(github.calls()).isEmpty());
}

TEST_F(CheckoutServiceTest, VerifiesThatAFolderIsACheckoutOfTheRepository)
{
    // The expected name is trimmed and compared without regard to case, but a mismatch reports it
    // in the spelling given. The found side is owner/name when the remote can be read as GitHub's,
    // and the raw URL otherwise.
    const struct {
        const char *label;
        std::optional<QString> origin; // none: no origin remote
        QString expected;
        std::optional<CheckoutError> error;
    } cases[] = {
        {"HTTPS", FakeGitHub::url(baseRepository), baseRepository, std::nullopt},
        {"SSH form with capitals", u"git@github.com:Corvane/App.git"_s, u" Corvane/App "_s, std::nullopt},
        {"another repository", u"https://github.com/ana/other.git"_s, u"Corvane/App"_s,
         CheckoutError::repositoryMismatch(u"Corvane/App"_s, u"ana/other"_s)},
        {"placeholder scp form", u"user@example.com:corvane/app.git"_s, baseRepository,
         CheckoutError::repositoryMismatch(baseRepository, u"user@example.com:corvane/app.git"_s)},
        {"another host", u"https://gitlab.com/corvane/app.git"_s, baseRepository,
         CheckoutError::repositoryMismatch(baseRepository, u"https://gitlab.com/corvane/app.git"_s)},
    };
    for (const auto &row : cases) {
        GitRepository checkout;
        checkout.commitFile(u"a/b.txt"_s, "x\n", u"first"_s);
        if (row.origin)
            checkout.setOrigin(*row.origin);
        // A folder inside the checkout is enough: the repository is found from there, not only
        // from its top.
        const QString inside = checkout.filePath(u"a"_s);
        if (!row.error) {
            EXPECT_NO_THROW(await(service.verifyRepository(inside, row.expected))) << row.label;
            continue;
        }
        EXPECT_EQ(failureOf<CheckoutError>(service.verifyRepository(inside, row.expected)), row.error) << row.label;
    }

    // Kept out of the table because the message comes from git, so only the kind can be checked.
    GitRepository noOrigin;
    const auto error = failureOf<CheckoutError>(service.verifyRepository(noOrigin.path(), baseRepository));
    ASSERT_TRUE(error);
    EXPECT_EQ(kindName(error->kind()), "gitFailure");
    const QTemporaryDir folder;
    writeFile(folder.filePath(u"file"_s), "x");
    // A path that does not exist and a path to an ordinary file get the same error, different from
    // the one for a repository without an origin.
    for (const QString &path : {folder.filePath(u"missing"_s), folder.filePath(u"file"_s)})
        EXPECT_EQ(failureOf<CheckoutError>(service.verifyRepository(path, baseRepository)),
                  CheckoutError::repositoryNotFound());
}

TEST_F(CheckoutServiceTest, TellsWhetherACheckoutIsAtTheHeadOrHasChanges)
{
    const auto checkout = userCheckout();
    const QString head = checkout->revision();
    const QString folder = checkout->path();
    EXPECT_FALSE(await(service.hasUncommittedChanges(folder)));
    EXPECT_TRUE(await(service.isCheckoutAtHead(folder, baseRepository, head.toUpper())));
    EXPECT_FALSE(await(service.isCheckoutAtHead(folder, baseRepository, QString(40, u'b'))));
    // A malformed ID is an error, not a plain "no", so a caller cannot mistake bad input for an
    // outdated checkout.
    EXPECT_EQ(failureOf<CheckoutError>(service.isCheckoutAtHead(folder, baseRepository, u"not-a-sha"_s)),
              CheckoutError::invalidHeadSHA());
    EXPECT_EQ(failureOf<CheckoutError>(service.isCheckoutAtHead(folder, u"ana/other"_s, head)),
              CheckoutError::repositoryMismatch(u"ana/other"_s, baseRepository));

    // The file is new and lies in a new folder, so untracked content has to count as a change.
    writeFile(checkout->filePath(u"deep/new.txt"_s), "x\n");
    EXPECT_TRUE(await(service.hasUncommittedChanges(folder)));
    // Changes do not matter while the commit is the wanted one. With another commit wanted, the
    // same changes raise dirtyWorktree instead of returning false, so a caller that rebuilds on
    // false does not lose them.
    EXPECT_TRUE(await(service.isCheckoutAtHead(folder, baseRepository, head)));
    EXPECT_EQ(failureOf<CheckoutError>(service.isCheckoutAtHead(folder, baseRepository, QString(40, u'b'))),
              CheckoutError::dirtyWorktree(folder));
}

TEST_F(CheckoutServiceTest, FindsARepositoryCacheOnlyWhenMarkedAndOfTheRepository)
{
    // The name joins the sanitised repository name and the sanitised ID with two hyphens:
    // "corvane/app" and "repo/1" give "corvane-app--repo-1".
    const QString cachePath = Service::applicationSupportPath() + u"/repositories/corvane-app--repo-1"_s;
    GitRepository cache(cachePath);
    cache.setOrigin(FakeGitHub::url(baseRepository));
    // The folder and its origin are already right, so only the absent marker file keeps it from
    // being accepted.
    EXPECT_EQ(await(service.repositoryCacheURL(u"repo/1"_s, baseRepository)), std::nullopt);

    // The marker is empty, since its presence is what counts.
    writeFile(cachePath + u"/.corvane-repository-cache"_s, "");
    EXPECT_EQ(await(service.repositoryCacheURL(u"repo/1"_s, baseRepository)), cachePath);
    EXPECT_EQ(await(service.repositoryCacheURL(QString(), baseRepository)), std::nullopt);
    EXPECT_EQ(await(service.repositoryCacheURL(u"repo/2"_s, baseRepository)), std::nullopt);
    cache.setOrigin(u"https://github.com/ana/other.git"_s);
    // The marker is still there, but the origin now belongs to another repository. The answer is
    // "no cache" and not a mismatch error.
    EXPECT_EQ(await(service.repositoryCacheURL(u"repo/1"_s, baseRepository)), std::nullopt);
}

TEST_F(CheckoutServiceTest, PreviewWorktreeIsAtThePullRequestHeadWithThePatchOnTop)
{
    serveBase();
    const auto user = userCheckout();
    // None of the folders above the target exist, so the service has to create them.
    const QString target = TestEnvironment::rootPath() + u"/not/yet/there/preview"_s;
    // The last line lacks its newline.
    const QString patch = u"diff --git a/login.txt b/login.txt\n--- a/login.txt\n+++ b/login.txt\n"
                          u"@@ -1 +1,2 @@\n login\n+remember me"_s;

    EXPECT_EQ(await(service.preparePreviewWorktree(user->path(), baseRepository, target, request(), patch)), target);

    EXPECT_EQ(gitIn(target, {u"rev-parse"_s, u"HEAD"_s}), headCommit);
    // Empty output means a detached HEAD: the worktree claims no branch in the user's repository,
    // where git by default allows a branch in only one worktree at a time.
    EXPECT_EQ(gitIn(target, {u"branch"_s, u"--show-current"_s}), QString());
    // The patch ends without a newline, which git apply would take for a damaged patch, so the
    // service has to complete it. The added line then ends properly in the file.
    EXPECT_EQ(readFile(target + u"/login.txt"_s), "login\nremember me\n");
    EXPECT_EQ(gitIn(user->path(), {u"status"_s, u"--porcelain"_s}), QString());
    // The fetched head must show up in the worktree only, not among the user's files.
    EXPECT_FALSE(QFileInfo::exists(user->filePath(u"login.txt"_s)));

    // Without a pull request the worktree stays at the user's commit; a blank
    // patch is not applied.
    const QString plain = TestEnvironment::rootPath() + u"/previews/plain"_s;
    github.clearCalls();
    // The patch is present but holds only white space. Passed on to git apply it would fail, so it
    // has to count as no patch.
    await(service.preparePreviewWorktree(user->path(), baseRepository, plain, std::nullopt, u" \n\n"_s));
    EXPECT_EQ(gitIn(plain, {u"rev-parse"_s, u"HEAD"_s}), user->revision());
    for (const RecordedGitCall &call : github.calls())
        EXPECT_FALSE(call.arguments.contains(u"apply"_s));
}

TEST_F(CheckoutServiceTest, PreviewWorktreeIsRemovedWhenALaterStepFails)
{
    serveBase();
    const auto user = userCheckout();
    // The rows fail at different points: when the patch is applied, when the number is checked,
    // during the fetch, and when the wanted commit is looked up. The result must be the same for
    // all, with no worktree left.
    const struct {
        const char *label;
        std::function<void(IsolatedPullRequestCheckoutRequest &)> change;
        QString patch;
        CheckoutError::Kind kind;
        QString message; // empty: any
    } cases[] = {
        {"patch that does not apply", [](auto &) {},
         u"--- a/login.txt\n+++ b/login.txt\n@@ -1 +1 @@\n-not the content\n+other\n"_s,
         CheckoutError::Kind::gitFailure, QString()},
        {"pull request number 0", [](auto &r) { r.pullRequestNumber = 0; }, QString(), CheckoutError::Kind::gitFailure,
         u"The pull request number was invalid."_s},
        {"no such pull request", [](auto &r) {
             r.pullRequestNumber = 99;
             r.headRepository = std::nullopt;
         },
         QString(), CheckoutError::Kind::fetchFailed, QString()},
        {"head commit not fetched", [](auto &r) { r.headSha = QString(40, u'c'); }, QString(),
         CheckoutError::Kind::headShaUnavailable, QString()},
    };
    for (const auto &row : cases) {
        // The same path serves every row, so a worktree left by one failure would make the next
        // row fail with worktreeOccupied.
        const QString target = TestEnvironment::rootPath() + u"/previews/failing"_s;
        auto pullRequest = request();
        row.change(pullRequest);
        const auto error = failureOf<CheckoutError>(
            service.preparePreviewWorktree(user->path(), baseRepository, target, pullRequest,
                                           row.patch.isEmpty() ? std::nullopt : std::optional<QString>(row.patch)));
        ASSERT_TRUE(error) << row.label;
        EXPECT_EQ(kindName(error->kind()), kindName(row.kind)) << row.label;
        if (!row.message.isEmpty())
            EXPECT_EQ(error->message(), row.message) << row.label;
        else
            EXPECT_FALSE(error->message().isEmpty()) << row.label;
        EXPECT_FALSE(QFileInfo::exists(target)) << row.label;
        // Git prints one line starting with "worktree " for each worktree it knows. A count of 1
        // is the main one alone, so the registration is gone along with the folder.
        EXPECT_EQ(gitIn(user->path(), {u"worktree"_s, u"list"_s, u"--porcelain"_s}).count(u"worktree "_s), 1)
            << row.label;
    }
}

TEST_F(CheckoutServiceTest, PreviewWorktreeRefusesAnExistingTargetOrAnotherRepository)
{
    serveBase();
    const auto user = userCheckout();
    const QString taken = TestEnvironment::rootPath() + u"/previews/taken"_s;
    // The target is an ordinary folder with a file in it. It has to be refused with the file
    // intact, so the clean-up after a failure must not cover a target that was there before.
    writeFile(taken + u"/keep.txt"_s, "mine\n");
    EXPECT_EQ(failureOf<CheckoutError>(
                  service.preparePreviewWorktree(user->path(), baseRepository, taken, request(), std::nullopt)),
              CheckoutError::worktreeOccupied(taken));
    EXPECT_EQ(readFile(taken + u"/keep.txt"_s), "mine\n");

    const QString target = TestEnvironment::rootPath() + u"/previews/other/preview"_s;
    EXPECT_EQ(failureOf<CheckoutError>(
                  service.preparePreviewWorktree(user->path(), u"ana/other"_s, target, request(), std::nullopt)),
              CheckoutError::repositoryMismatch(u"ana/other"_s, baseRepository));
    // The parent folder is absent too, which shows that the repository is verified before any
    // folder is made.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(target).absolutePath()));
}

TEST_F(CheckoutServiceTest, RemovesLinkedWorktreesOnlyAndDeletesADamagedOne)
{
    const auto user = userCheckout();
    const QString linked = TestEnvironment::rootPath() + u"/worktrees/linked"_s;
    const QString damaged = TestEnvironment::rootPath() + u"/worktrees/damaged"_s;
    // Detached worktrees let two of them stand at the same commit without needing a branch each.
    for (const QString &path : {linked, damaged})
        gitIn(user->path(), {u"worktree"_s, u"add"_s, u"-q"_s, u"--detach"_s, path, u"HEAD"_s});
    // Without this file git can no longer match its record to the folder, so its own remove
    // command cannot be relied on and the service has to delete the folder itself.
    QFile::remove(user->filePath(u".git/worktrees/damaged/gitdir"_s));
    const auto ordinary = userCheckout();

    await(service.removeWorktree(linked));
    EXPECT_FALSE(QFileInfo::exists(linked));
    // Deleting the folder alone would leave it in this list, so the removal has to go through git
    // when the worktree is intact.
    EXPECT_FALSE(gitIn(user->path(), {u"worktree"_s, u"list"_s}).contains(linked));

    await(service.removeWorktree(damaged));
    EXPECT_FALSE(QFileInfo::exists(damaged));

    // An ordinary repository is left alone without an error, so a wrong path passed to this method
    // does not cost the user a checkout. A path that does not exist is accepted quietly as well,
    // so removal can be repeated.
    await(service.removeWorktree(ordinary->path()));
    EXPECT_TRUE(QFileInfo::exists(ordinary->filePath(u"README.md"_s)));
    EXPECT_NO_THROW(await(service.removeWorktree(TestEnvironment::rootPath() + u"/nowhere"_s)));
}
