/*
 * Runs clone, fetch and push through the transport with the git that a fake GitHub supplies, then
 * checks the resulting refs, the recorded git calls and the folders left behind. The fixture
 * publishes one commit on "main"; a test builds a caller repository from it, often moves "main"
 * ahead, and starts one transport run. Runners are wrapped when a test has to look at, or break, a
 * single step from inside the run. The fake gathers calls across runs, so a test that judges them
 * has to clear the set-up's calls before the run it is about.
 */
#include "local/git/GitHardening.h"
#include "local/git/TrustedLocalGitTransport.h"

#include "platform/Cancellation.h"
#include "platform/ProcessRunner.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/Files.h"
#include "support/GitRepository.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Transport = TrustedLocalGitTransport;
using Failure = TrustedLocalGitTransport::Failure;
using Kind = TrustedLocalGitTransport::Failure::Kind;

const QString repository = u"corvane/app"_s;
// The fixture registers this same value with the fake GitHub, and the call checks search the
// recorded arguments for it, so both sides have to use this constant.
const QString token = u"ghs_transportToken-7f3a"_s;
// The leading + is part of the form the transport accepts: the same refspec without it is refused
// as invalid metadata in the refusal table below.
const QString mainTracking = u"+refs/heads/main:refs/remotes/origin/main"_s;

// Failure messages and streamed notes need text that GoogleTest can print readably, which
// std::string is.
std::string show(const QString &text) { return text.toStdString(); }

// Matches by name in the whole temporary directory, so a folder left by an earlier run counts too.
// The Hidden and System filters also bring in dot entries and broken links, which a plain listing
// would skip.
QStringList privateFoldersLeft()
{
    return QDir(QDir::tempPath()).entryList({u"corvane-git-*"_s}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// The step that talks to GitHub is told apart by its environment alone. The call checks below hold
// the transport to setting this variable in exactly one step of a run.
bool isGitHubStep(const ProcessEnvironment &environment) { return environment.contains(u"CORVANE_GIT_TOKEN"_s); }

// Runs git through the process runner, as the app's callers do.
Transport::Runner processRunner(QString program, CancellationToken cancellation = {})
{
    // The captures live in the closure and not in the coroutine's frame, so the Runner has to
    // outlive the tasks it returns. The parameters are taken by value for the same reason: the
    // frame keeps its own copies across the suspension.
    return [program, cancellation](QStringList arguments, QString directory,
                                   ProcessEnvironment environment) -> QCoro::Task<Transport::Result> {
        const ProcessRunner runner;
        ProcessRequest request{.program = program,
                               .arguments = std::move(arguments),
                               .workingDirectory = std::move(directory),
                               .environment = std::move(environment),
                               .cancellation = cancellation};
        const ProcessResult result = co_await runner.run(std::move(request));
        // A run can fail and still report status 0; it becomes -1 so that nobody testing for zero
        // takes it for a success. A failing run with status 128 keeps 128, and a successful one
        // gives 0.
        const qint32 status = result.succeeded() ? 0 : (result.status == 0 ? -1 : result.status);
        co_return Transport::Result{.status = status,
                                    .standardOutput = QString::fromUtf8(result.standardOutput),
                                    .standardError = QString::fromUtf8(result.standardError)};
    };
}

using Observer = std::function<void(const QStringList &arguments, const ProcessEnvironment &environment)>;

// Lets a test look at (or interfere with) each step before it runs.
Transport::Runner observed(Transport::Runner inner, Observer observer)
{
    // Both callables are copied into the closure, but whatever an observer captured by reference
    // still has to outlive the run.
    return [inner, observer](QStringList arguments, QString directory,
                             ProcessEnvironment environment) -> QCoro::Task<Transport::Result> {
        // The observer has to come first: it sees the arguments before they are moved away, and
        // files it reads are as they stand just before git starts.
        observer(arguments, environment);
        co_return co_await inner(std::move(arguments), std::move(directory), std::move(environment));
    };
}

// What the private folder holds at the moment GitHub is asked.
struct GitHubStepView {
    // Counts the steps seen; the other fields hold what the latest of them found.
    int steps = 0;
    QByteArray askpass;
    // Stays 0 when the askpass file cannot be examined, which no expected mode equals.
    unsigned askpassMode = 0;
    QByteArray alternates;
    QByteArray shallow;
};

// The private folder is gone once a run has ended, so its files have to be read from inside the
// run. The returned observer keeps a reference to the view, which therefore must live until the
// run is over.
Observer recordGitHubStep(GitHubStepView &view)
{
    return [&view](const QStringList &, const ProcessEnvironment &environment) {
        if (!isGitHubStep(environment))
            return;
        ++view.steps;
        const QString askpass = environment.value(u"GIT_ASKPASS"_s);
        view.askpass = readFile(askpass, "<missing>");
        struct stat status {};
        // The mask drops the file type and keeps the permission bits together with set-id and
        // sticky: a regular file's 0100700 becomes 0700.
        if (::stat(QFile::encodeName(askpass).constData(), &status) == 0)
            view.askpassMode = status.st_mode & 07777;
        // In this step HOME is the private folder, which is how the test finds a path that the
        // transport picks anew. A file that is absent reads as a marker text, so absence can be
        // compared like any other content.
        const QString repositoryPath = environment.value(u"HOME"_s) + u"/transport.git"_s;
        view.alternates = readFile(repositoryPath + u"/objects/info/alternates"_s, "<missing>");
        view.shallow = readFile(repositoryPath + u"/shallow"_s, "<missing>");
    };
}

// What reading `origin` sees: the user's own git configuration applies.
// (It names the private folder nowhere.)
ProcessEnvironment originEnvironment()
{
    // Starting from the isolated environment and undoing only the configuration part keeps the
    // rest of the isolation under test. HOME leads git to the user's .gitconfig, and with the four
    // variables gone git falls back to its default places for user and system configuration.
    ProcessEnvironment environment = Transport::isolatedEnvironment(u"private"_s);
    environment.insert(u"HOME"_s, QDir::homePath());
    for (const char *name : {"XDG_CONFIG_HOME", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_NOSYSTEM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// The token appears in exactly one step, the one that names GitHub, and
// only in its environment; every step begins with the hardening prefix and
// runs in exactly the environment its kind calls for.
void expectTheTokenOnlyInTheGitHubStep(const QList<RecordedGitCall> &calls)
{
    // The step is expected to carry this full URL as an argument of its own, not merely somewhere
    // inside another one.
    const QString url = Transport::canonicalRemoteURL(repository);
    int githubSteps = 0;
    for (const RecordedGitCall &call : calls) {
        const std::string line = show(call.arguments.join(u' '));
        for (const QString &argument : call.arguments)
            EXPECT_FALSE(argument.contains(token)) << line;
        // The hardening prefix is 18 arguments long, so index 18 is the git subcommand and 19 its
        // first argument. If the prefix grows or shrinks, this count and both indexes further down
        // have to change with it.
        EXPECT_EQ(call.arguments.mid(0, 18), gitHardeningArguments()) << line;
        if (isGitHubStep(call.environment)) {
            ++githubSteps;
            const QString privateFolder = call.environment.value(u"HOME"_s);
            // The expected environment is built up and compared as a whole, so a variable too many
            // fails the test just as a missing one does.
            ProcessEnvironment expected = Transport::isolatedEnvironment(privateFolder);
            expected.insert(u"GIT_ASKPASS"_s, privateFolder + u"/askpass"_s);
            expected.insert(u"CORVANE_GIT_TOKEN"_s, token);
            EXPECT_EQ(call.environment, expected) << line;
            EXPECT_TRUE(call.arguments.contains(url)) << line;
            // Having the variables set does not show that they were used; the step must also have
            // asked for credentials.
            EXPECT_TRUE(call.askedForCredentials) << line;
        } else if (call.arguments.value(18) == u"remote"_s && call.arguments.value(19) == u"get-url"_s) {
            // Reading origin is the one kind of step that runs with the user's configuration,
            // since the user's URL rewrites decide what origin means.
            EXPECT_EQ(call.environment, originEnvironment()) << line;
        } else {
            // HOME is taken from the call itself to build the expected value, so this comparison
            // cannot tell whether HOME is right. The next check pins it to a private folder.
            EXPECT_EQ(call.environment, Transport::isolatedEnvironment(call.environment.value(u"HOME"_s))) << line;
            EXPECT_TRUE(call.environment.value(u"HOME"_s).startsWith(QDir::tempPath() + u"/corvane-git-"_s)) << line;
            EXPECT_FALSE(call.askedForCredentials) << line;
        }
    }
    // Zero would mean that GitHub was never reached, and two that the token was handed out more
    // often than needed; both fail here.
    EXPECT_EQ(githubSteps, 1);
}

// Used for refusals, where local steps may well have run but the token must not have been handed
// to any of them.
bool anyGitHubStep(const QList<RecordedGitCall> &calls)
{
    return std::any_of(calls.cbegin(), calls.cend(),
                       [](const RecordedGitCall &call) { return isGitHubStep(call.environment); });
}

// Compares whole arguments, not parts of them. It serves for ref names and commit ids as well as
// for subcommands.
bool anyStepWith(const QList<RecordedGitCall> &calls, const QString &subcommand)
{
    return std::any_of(calls.cbegin(), calls.cend(),
                       [&](const RecordedGitCall &call) { return call.arguments.contains(subcommand); });
}

// Gives the one clone form that the tests expect to be accepted, in its exact order. The refusal
// table varies it, for example by dropping "clone" with mid(1) and putting "--bare" in between.
QStringList cloneArguments(const QString &destination, const QString &branch = u"main"_s,
                           const QString &url = FakeGitHub::url(repository))
{
    return {u"clone"_s, u"--no-checkout"_s, u"--no-tags"_s, u"--depth"_s, u"1"_s,
            u"--single-branch"_s, u"--branch"_s, branch, url, destination};
}

// A private repository on the fake GitHub with one commit on "main", and
// callers made from it.
class TrustedLocalGitTransportRunTest : public ::testing::Test {
protected:
    // The repository has to be registered before anything can be published to it. Clearing the
    // calls last lets a test start with an empty record.
    void SetUp() override
    {
        github.addRepository(repository, token);
        first = upstream.commitFile(u"README.md"_s, "one\n", u"first"_s);
        github.publish(repository, upstream.path(), u"HEAD"_s, u"refs/heads/main"_s);
        github.clearCalls();
    }

    // Runs after failing tests as well, so no test here can leave a private folder behind
    // unnoticed.
    void TearDown() override { EXPECT_EQ(privateFoldersLeft(), QStringList()); }

    // A new commit on GitHub's "main" that callers do not have yet.
    QString advanceMain()
    {
        // The counter makes the file differ each time ("1", then "2"), so git has a change to
        // commit on every call. Tests with several rows share one upstream, whose history just
        // keeps growing.
        ++m_advances;
        const QString head = upstream.commitFile(u"CHANGES.md"_s, QByteArray::number(m_advances) + "\n",
                                                 u"change "_s + QString::number(m_advances));
        github.publish(repository, upstream.path(), u"HEAD"_s, u"refs/heads/main"_s);
        return head;
    }

    // A caller with all of GitHub's history, made with plain git.
    void makeFullClone(GitRepository &caller, const QString &origin = FakeGitHub::url(repository)) const
    {
        // Fetches straight from the fake's folder, so neither a token nor an origin is needed yet.
        // Origin is set last and can therefore be a form that this plain git could not have
        // fetched from.
        caller.git({u"fetch"_s, u"--quiet"_s, github.repositoryPath(repository), mainTracking});
        caller.git({u"checkout"_s, u"--quiet"_s, u"-B"_s, u"main"_s, u"refs/remotes/origin/main"_s});
        caller.setOrigin(origin);
    }

    // For runs that should succeed. Tests that expect an error call the transport themselves
    // inside failureOf, which hands back the error to look at.
    Transport::Result run(const QStringList &arguments, const QString &directory, Transport::Runner runner = {})
    {
        if (!runner)
            runner = processRunner(github.gitPath());
        return await(Transport::run(arguments, directory, repository, token, std::move(runner)));
    }

    FakeGitHub github;
    GitRepository upstream;
    // The commit published by SetUp. A caller made before advanceMain has it as its "main", so it
    // also shows that a tracking ref did not move.
    QString first;
    QTemporaryDir scratch;

private:
    // Starts at 0 for each test, since GoogleTest builds a new fixture object for every one.
    int m_advances = 0;
};

TEST_F(TrustedLocalGitTransportRunTest, ClonesOneCommitOfTheBranchWithTheCanonicalOriginAndNoWorkingFiles)
{
    // With two commits on GitHub, a history of one commit in the clone shows that the depth was
    // kept; with a single commit upstream the count would prove nothing.
    const QString second = advanceMain();
    const QString destination = scratch.filePath(u"clone"_s);
    GitHubStepView view;

    const Transport::Result result =
        run(cloneArguments(destination), QString(), observed(processRunner(github.gitPath()), recordGitHubStep(view)));

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(GitRepository::gitIn(destination, {u"symbolic-ref"_s, u"HEAD"_s}).trimmed(), "refs/heads/main");
    EXPECT_EQ(GitRepository::gitIn(destination, {u"rev-parse"_s, u"HEAD"_s}).trimmed(), second.toUtf8());
    // The clone must name GitHub as its only origin URL, and no path inside the private folder,
    // which no longer exists by now.
    EXPECT_EQ(GitRepository::gitIn(destination, {u"remote"_s, u"get-url"_s, u"--all"_s, u"origin"_s}).trimmed(),
              "https://github.com/corvane/app.git");
    EXPECT_EQ(GitRepository::gitIn(destination, {u"rev-parse"_s, u"--is-shallow-repository"_s}).trimmed(), "true");
    EXPECT_EQ(GitRepository::gitIn(destination, {u"rev-list"_s, u"--count"_s, u"HEAD"_s}).trimmed(), "1");
    // With --no-checkout the branch and HEAD are set, but the only entry in the folder is .git.
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u".git"_s});
    expectTheTokenOnlyInTheGitHubStep(github.calls());
    // A fixed length, the same as in the fetch test, together with the search for the token shows
    // that the helper script is not written around the token. Mode 0700 keeps it to its owner.
    EXPECT_EQ(view.askpass.size(), 112);
    EXPECT_FALSE(view.askpass.contains(token.toUtf8()));
    EXPECT_EQ(view.askpassMode, 0700u);
}

// The current directory and the directory argument are both the scratch folder, so a relative
// destination would land at the same path whichever of them it was resolved against. One existence
// check at the end then covers both.
TEST_F(TrustedLocalGitTransportRunTest, RefusesARelativeCloneDestinationBeforeAnythingRuns)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(scratch.path()));

    const auto failure = failureOf<Failure>(Transport::run(cloneArguments(u"relative-clone"_s), scratch.path(),
                                                           repository, token, processRunner(github.gitPath())));

    // The current directory belongs to the whole process, so it is put back before the first
    // ASSERT that could leave the test early.
    QDir::setCurrent(previous);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::unsupportedOperation);
    // Not even a local git step may have run, which is stricter than the refusals further down.
    EXPECT_TRUE(github.calls().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(u"relative-clone"_s)));
}

// Each row builds a different caller, moves "main" one commit ahead and fetches. The result has to
// be the same for all of them, while the object folder lent to the private repository and the
// shallow file depend on the kind of caller.
TEST_F(TrustedLocalGitTransportRunTest, FetchesTheNewHeadIntoEveryKindOfCaller)
{
    enum class Caller { fullClone, scpOrigin, behindSymbolicLink, linkedWorktree, shallowClone, noCommitYet, byCommitId };
    const struct {
        const char *label;
        Caller caller;
        QStringList options;
    } cases[] = {
        {"a full clone one commit behind", Caller::fullClone, {u"--no-tags"_s}},
        {"an origin in GitHub's scp form", Caller::scpOrigin, {u"--no-tags"_s}},
        {"a caller reached through a symbolic link", Caller::behindSymbolicLink, {u"--no-tags"_s}},
        {"a linked worktree", Caller::linkedWorktree, {u"--no-tags"_s}},
        {"a shallow clone", Caller::shallowClone, {u"--depth"_s, u"1"_s, u"--no-tags"_s}},
        {"a repository without a commit", Caller::noCommitYet, {u"--depth"_s, u"1"_s, u"--no-tags"_s}},
        {"a commit id as the source", Caller::byCommitId, {u"--no-tags"_s}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.label);
        QTemporaryDir folder;
        GitRepository main(folder.filePath(u"main"_s));
        QString directory = main.path();
        // The object folder that the private repository should borrow from. It stays the main
        // repository's for a linked worktree, which has no object store of its own, and changes
        // only for the shallow clone, a separate repository.
        QString objects = main.path() + u"/.git/objects"_s;
        bool hasHead = true;
        switch (row.caller) {
        case Caller::fullClone:
        case Caller::byCommitId:
            makeFullClone(main);
            break;
        case Caller::scpOrigin:
            // A different spelling of the same repository, which must pass the origin check; the
            // GitHub step must still use the canonical URL.
            makeFullClone(main, u"git@github.com:corvane/app.git"_s);
            break;
        case Caller::behindSymbolicLink:
            makeFullClone(main);
            directory = folder.filePath(u"link"_s);
            ASSERT_TRUE(QFile::link(main.path(), directory));
            break;
        case Caller::linkedWorktree:
            makeFullClone(main);
            directory = folder.filePath(u"worktree"_s);
            // --detach keeps git from creating a branch named after the new folder.
            main.git({u"worktree"_s, u"add"_s, u"--quiet"_s, u"--detach"_s, directory});
            break;
        case Caller::shallowClone:
            directory = folder.filePath(u"shallow"_s);
            // The transport makes this caller itself, so its .git/shallow is a real one. That run
            // has a GitHub step of its own, one reason why the calls are cleared below.
            run(cloneArguments(directory), QString());
            objects = directory + u"/.git/objects"_s;
            break;
        case Caller::noCommitYet:
            main.setOrigin(FakeGitHub::url(repository));
            // Asking for HEAD's commit would fail in a repository that has none, so the query
            // below is skipped.
            hasHead = false;
            break;
        }
        const QString callerHead =
            hasHead ? QString::fromUtf8(GitRepository::gitIn(directory, {u"rev-parse"_s, u"HEAD"_s}).trimmed())
                    : QString();
        // Has to be read before the fetch, since fetching with a depth may rewrite the file. In a
        // linked worktree .git is a file and not a folder, so this reads as absent, which fits a
        // main repository with full history.
        const QByteArray shallowBefore = readFile(directory + u"/.git/shallow"_s, "<missing>");
        // Moved ahead only now, after the caller was built, so that there is exactly one commit to
        // fetch.
        const QString second = advanceMain();
        github.clearCalls();
        // Covers a source that is a commit id and not a branch name, with a destination that does
        // not exist yet.
        const QString refspec = row.caller == Caller::byCommitId ? u"+"_s + second + u":refs/remotes/origin/pinned"_s
                                                                 : mainTracking;
        // Everything after the first colon, so mainTracking gives refs/remotes/origin/main.
        const QString destination = refspec.section(u':', 1);

        GitHubStepView view;
        const Transport::Result result = run(QStringList{u"fetch"_s} + row.options + QStringList{u"origin"_s, refspec},
                                             directory, observed(processRunner(github.gitPath()), recordGitHubStep(view)));

        EXPECT_EQ(result.status, 0);
        // git names the source of the fetch back, the private repository.
        EXPECT_TRUE(result.standardError.contains(u"/transport\n"_s)) << show(result.standardError);
        EXPECT_EQ(GitRepository::gitIn(directory, {u"rev-parse"_s, destination}).trimmed(), second.toUtf8());
        const QList<RecordedGitCall> calls = github.calls();
        expectTheTokenOnlyInTheGitHubStep(calls);
        // The negotiation ref must turn up exactly when the caller has a commit to offer, and some
        // step must then name that commit. A repository without one has to be fetched into without
        // this step.
        EXPECT_EQ(anyStepWith(calls, u"refs/corvane/negotiation"_s), hasHead);
        if (hasHead) {
            EXPECT_TRUE(anyStepWith(calls, callerHead));
        }
        // One canonical path and a line feed. For the caller behind a symbolic link this is the
        // real folder and not the link, and for the linked worktree it is the main repository's
        // store.
        EXPECT_EQ(show(QString::fromUtf8(view.alternates)), show(QFileInfo(objects).canonicalFilePath() + u"\n"_s));
        // The private repository must start with the caller's own shallow boundary, byte for byte,
        // or with no such file when the caller has none.
        EXPECT_EQ(view.shallow, shallowBefore);
        EXPECT_EQ(view.askpass.size(), 112);
        // TearDown looks only once per test; checking here ties a leftover folder to the row that
        // caused it.
        EXPECT_EQ(privateFoldersLeft(), QStringList());
    }
}

// Pushes a new branch first and then tries to move "main" to a commit that does not descend from
// it.
TEST_F(TrustedLocalGitTransportRunTest, PushesTheCallersHeadWithoutForcing)
{
    GitRepository caller;
    makeFullClone(caller);
    const QString head = caller.commitFile(u"feature.txt"_s, "task 7\n", u"task 7"_s);

    const Transport::Result result = run({u"push"_s, u"origin"_s, u"HEAD:refs/heads/corvane/task-7"_s}, caller.path());

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(github.refTarget(repository, u"refs/heads/corvane/task-7"_s), head);
    expectTheTokenOnlyInTheGitHubStep(github.calls());

    // A commit that does not descend from GitHub's "main" is refused there:
    // the push is never forced.
    github.clearCalls();
    // The caller's commit and this one both have the first commit as parent, so neither contains
    // the other and only a forced push could replace "main".
    const QString second = advanceMain();
    const auto failure = failureOf<Failure>(Transport::run({u"push"_s, u"origin"_s, u"HEAD:refs/heads/main"_s},
                                                           caller.path(), repository, token,
                                                           processRunner(github.gitPath())));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::commandFailed);
    // The failure alone would not show that GitHub's branch stayed where it was.
    EXPECT_EQ(github.refTarget(repository, u"refs/heads/main"_s), second);
}

// The rewrite turns "gh:corvane/app" into the GitHub URL without the .git ending, so the test also
// shows that this spelling passes the origin check. Without the user's configuration origin would
// stay "gh:corvane/app".
TEST_F(TrustedLocalGitTransportRunTest, ReadsOriginWithTheUsersOwnUrlRewrites)
{
    const QString globalConfiguration = QDir::homePath() + u"/.gitconfig"_s;
    {
        // The inner block closes the file, and so flushes it, before any git reads it.
        QFile file(globalConfiguration);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[url \"https://github.com/\"]\n\tinsteadOf = gh:\n");
    }
    GitRepository caller;
    makeFullClone(caller, u"gh:corvane/app"_s);
    const QString second = advanceMain();

    const Transport::Result result = run({u"fetch"_s, u"--no-tags"_s, u"origin"_s, mainTracking}, caller.path());

    // Git reads this file whenever the user's configuration applies, so it is removed as soon as
    // the run is over.
    QFile::remove(globalConfiguration);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(caller.revision(u"refs/remotes/origin/main"_s), second);
}

// Each row must fail with a particular kind before the GitHub step, with the caller's refs
// unchanged, no new clone and no private folder left. Local steps are allowed to have run, since
// several refusals come from git itself.
TEST_F(TrustedLocalGitTransportRunTest, RefusesBeforeGitHubIsAskedAndLeavesTheCallerAsItWas)
{
    enum class Setup { canonicalOrigin, foreignOrigin, foreignPushURL, secondForeignFetchURL, noOrigin,
                       rewrittenElsewhere, badShallowLine, noCommit };
    const QString foreign = u"https://github.com/someone/else.git"_s;
    const QStringList fetch{u"fetch"_s, u"--no-tags"_s, u"origin"_s, mainTracking};
    const QString existing = scratch.filePath(u"existing"_s);
    ASSERT_TRUE(QDir().mkpath(existing));
    const QString dangling = scratch.filePath(u"dangling"_s);
    // An ordinary existence check follows links and reports false for this one, so the row shows
    // that the transport notices the link itself.
    ASSERT_TRUE(QFile::link(scratch.filePath(u"nowhere"_s), dangling));
    // Shared by the clone rows and never created, so its presence after any row means that a
    // refused clone left something behind.
    const QString freshDestination = scratch.filePath(u"fresh"_s);

    // The kinds follow where a refusal comes from: unsupportedOperation for a command form that is
    // not accepted, invalidMetadata for a malformed refspec or shallow line, remoteMismatch for an
    // origin that is not the expected repository, and commandFailed where git itself says no. So
    // "refs/heads/a..b" passes the form check and fails in git, while "main" as a source does not
    // get that far.
    const struct {
        const char *label;
        Setup setup;
        QStringList arguments;
        Kind expected;
    } cases[] = {
        // The caller's origin.
        {"another repository as origin", Setup::foreignOrigin, fetch, Kind::remoteMismatch},
        {"a push URL elsewhere", Setup::foreignPushURL, fetch, Kind::remoteMismatch},
        {"a second, foreign fetch URL", Setup::secondForeignFetchURL, fetch, Kind::remoteMismatch},
        {"no origin", Setup::noOrigin, fetch, Kind::commandFailed},
        {"the user's rewrite points origin elsewhere", Setup::rewrittenElsewhere, fetch, Kind::remoteMismatch},
        {"a push URL elsewhere, for a push", Setup::foreignPushURL,
         {u"push"_s, u"origin"_s, u"HEAD:refs/heads/x"_s}, Kind::remoteMismatch},
        // Fetch forms.
        {"a fetch without options", Setup::canonicalOrigin, {u"fetch"_s, u"origin"_s, mainTracking},
         Kind::unsupportedOperation},
        {"a depth of 2", Setup::canonicalOrigin,
         {u"fetch"_s, u"--depth"_s, u"2"_s, u"--no-tags"_s, u"origin"_s, mainTracking}, Kind::unsupportedOperation},
        {"--no-tags before --depth", Setup::canonicalOrigin,
         {u"fetch"_s, u"--no-tags"_s, u"--depth"_s, u"1"_s, u"origin"_s, mainTracking}, Kind::unsupportedOperation},
        {"an upload-pack option", Setup::canonicalOrigin,
         {u"fetch"_s, u"--no-tags"_s, u"--upload-pack=touch /tmp/owned"_s, u"origin"_s, mainTracking},
         Kind::unsupportedOperation},
        {"origin not second to last", Setup::canonicalOrigin,
         {u"fetch"_s, u"--no-tags"_s, u"origin"_s, mainTracking, u"+refs/tags/v1:refs/tags/v1"_s},
         Kind::unsupportedOperation},
        {"another remote", Setup::canonicalOrigin, {u"fetch"_s, u"--no-tags"_s, u"upstream"_s, mainTracking},
         Kind::unsupportedOperation},
        {"a refspec without +", Setup::canonicalOrigin,
         {u"fetch"_s, u"--no-tags"_s, u"origin"_s, u"refs/heads/main:refs/remotes/origin/main"_s},
         Kind::invalidMetadata},
        {"a short source", Setup::canonicalOrigin,
         {u"fetch"_s, u"--no-tags"_s, u"origin"_s, u"+main:refs/remotes/origin/main"_s}, Kind::invalidMetadata},
        {"a destination outside refs/", Setup::canonicalOrigin,
         {u"fetch"_s, u"--no-tags"_s, u"origin"_s, u"+refs/heads/main:main"_s}, Kind::invalidMetadata},
        {"a second colon", Setup::canonicalOrigin,
         {u"fetch"_s, u"--no-tags"_s, u"origin"_s, u"+refs/heads/main:refs/a:refs/b"_s}, Kind::invalidMetadata},
        {"a line feed", Setup::canonicalOrigin,
         {u"fetch"_s, u"--no-tags"_s, u"origin"_s, u"+refs/heads/main:refs/remotes/origin/main\n"_s},
         Kind::invalidMetadata},
        {"a source git refuses", Setup::canonicalOrigin,
         {u"fetch"_s, u"--no-tags"_s, u"origin"_s, u"+refs/heads/a..b:refs/remotes/origin/x"_s},
         Kind::commandFailed},
        {"a destination git refuses", Setup::canonicalOrigin,
         {u"fetch"_s, u"--no-tags"_s, u"origin"_s, u"+refs/heads/main:refs/remotes/origin/x.lock"_s},
         Kind::commandFailed},
        {"a commit id whose destination git refuses", Setup::canonicalOrigin,
         {u"fetch"_s, u"--no-tags"_s, u"origin"_s, u"+0123456789abcdef0123456789abcdef01234567:refs/x y"_s},
         Kind::commandFailed},
        {"a shallow line that is no commit id", Setup::badShallowLine, fetch, Kind::invalidMetadata},
        // Push forms.
        {"a forced push", Setup::canonicalOrigin, {u"push"_s, u"origin"_s, u"HEAD:refs/heads/x"_s, u"--force"_s},
         Kind::unsupportedOperation},
        {"a + refspec", Setup::canonicalOrigin, {u"push"_s, u"origin"_s, u"+HEAD:refs/heads/x"_s},
         Kind::unsupportedOperation},
        {"a push outside refs/heads", Setup::canonicalOrigin, {u"push"_s, u"origin"_s, u"HEAD:refs/tags/v1"_s},
         Kind::unsupportedOperation},
        {"a push to another remote", Setup::canonicalOrigin, {u"push"_s, u"upstream"_s, u"HEAD:refs/heads/x"_s},
         Kind::unsupportedOperation},
        {"a push to an empty branch name", Setup::canonicalOrigin, {u"push"_s, u"origin"_s, u"HEAD:refs/heads/"_s},
         Kind::commandFailed},
        {"a push without a commit", Setup::noCommit, {u"push"_s, u"origin"_s, u"HEAD:refs/heads/x"_s},
         Kind::commandFailed},
        // Clone forms.
        {"a clone of another repository", Setup::canonicalOrigin, cloneArguments(freshDestination, u"main"_s, foreign),
         Kind::unsupportedOperation},
        {"a clone into an existing folder", Setup::canonicalOrigin, cloneArguments(existing),
         Kind::unsupportedOperation},
        {"a clone onto a dangling link", Setup::canonicalOrigin, cloneArguments(dangling), Kind::unsupportedOperation},
        {"a clone of depth 2", Setup::canonicalOrigin,
         {u"clone"_s, u"--no-checkout"_s, u"--no-tags"_s, u"--depth"_s, u"2"_s, u"--single-branch"_s, u"--branch"_s,
          u"main"_s, FakeGitHub::url(repository), freshDestination},
         Kind::unsupportedOperation},
        {"a clone with an extra option", Setup::canonicalOrigin,
         QStringList{u"clone"_s, u"--bare"_s} + cloneArguments(freshDestination).mid(1), Kind::unsupportedOperation},
        {"a clone of a branch git refuses", Setup::canonicalOrigin, cloneArguments(freshDestination, u"bad..name"_s),
         Kind::commandFailed},
    };
    const QString globalConfiguration = QDir::homePath() + u"/.gitconfig"_s;
    for (const auto &row : cases) {
        SCOPED_TRACE(row.label);
        GitRepository caller;
        // A full clone would bring a commit along, which is just what this setup must lack.
        if (row.setup != Setup::noCommit)
            makeFullClone(caller);
        switch (row.setup) {
        case Setup::canonicalOrigin:
            break;
        case Setup::foreignOrigin:
            caller.setOrigin(foreign);
            break;
        case Setup::foreignPushURL:
            // Leaves the fetch URL correct, so only a check that also reads push URLs can notice.
            // The table expects that even for a fetch.
            caller.git({u"remote"_s, u"set-url"_s, u"--push"_s, u"origin"_s, foreign});
            break;
        case Setup::secondForeignFetchURL:
            // Adds a URL after the correct one, so reading just the first would miss it.
            caller.git({u"remote"_s, u"set-url"_s, u"--add"_s, u"origin"_s, foreign});
            break;
        case Setup::noOrigin:
            caller.git({u"remote"_s, u"remove"_s, u"origin"_s});
            break;
        case Setup::rewrittenElsewhere: {
            QFile file(globalConfiguration);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Origin as stored in the repository is still right; only git's answer with the user's
            // rewrite applied points to another host.
            file.write("[url \"https://example.com/\"]\n\tinsteadOf = https://github.com/\n");
            break;
        }
        case Setup::badShallowLine:
            // The first line is a valid commit id, so the check has to go through the later lines
            // as well.
            caller.write(u".git/shallow"_s, first.toUtf8() + "\nnot-a-commit\n");
            break;
        case Setup::noCommit:
            // Origin is correct here, which leaves the missing commit as the cause of the failure.
            caller.setOrigin(FakeGitHub::url(repository));
            break;
        }
        // Taken after the setup, so it holds only what the caller had before the run. The listing
        // gives object ids and names, so created, moved and deleted refs would all show up.
        const QByteArray refsBefore = GitRepository::gitIn(caller.path(), {u"for-each-ref"_s});
        github.clearCalls();

        const auto failure = failureOf<Failure>(
            Transport::run(row.arguments, caller.path(), repository, token, processRunner(github.gitPath())));

        // Done for every row, since removing an absent file does no harm, and ahead of the ASSERT,
        // which would otherwise leave the rewrite in place for later tests.
        QFile::remove(globalConfiguration);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), row.expected);
        EXPECT_FALSE(anyGitHubStep(github.calls()));
        EXPECT_EQ(GitRepository::gitIn(caller.path(), {u"for-each-ref"_s}), refsBefore);
        EXPECT_FALSE(QFileInfo::exists(freshDestination));
        EXPECT_EQ(privateFoldersLeft(), QStringList());
    }
}

// Here GitHub is asked and refuses, so the failure comes from the git command and not from the
// transport's own checks.
TEST_F(TrustedLocalGitTransportRunTest, AWrongTokenFailsTheCommandAndChangesNothing)
{
    GitRepository caller;
    makeFullClone(caller);
    // Gives the fetch something to bring in; without a newer commit an unchanged tracking ref
    // would prove nothing.
    advanceMain();
    const QStringList arguments{u"fetch"_s, u"--no-tags"_s, u"origin"_s, mainTracking};

    const auto failure = failureOf<Failure>(Transport::run(arguments, caller.path(), repository,
                                                           u"ghs_expired"_s, processRunner(github.gitPath())));

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Kind::commandFailed);
    EXPECT_EQ(caller.revision(u"refs/remotes/origin/main"_s), first);
}

// Errors thrown by the runner must reach the caller with their own type and not as the transport's
// Failure, and the private folder must be removed on that path too.
TEST_F(TrustedLocalGitTransportRunTest, PassesOnWhatTheRunnerThrowsAndRemovesThePrivateFolder)
{
    GitRepository caller;
    makeFullClone(caller);
    const QStringList fetch{u"fetch"_s, u"--no-tags"_s, u"origin"_s, mainTracking};
    // The runner gets a copy of this handle, and cancelling through the one here has to reach it.
    const CancellationToken cancellation = CancellationToken::create();

    // Cancelled while the GitHub step is about to run: the runner ends the
    // run with its own error.
    const Transport::Runner cancelling =
        observed(processRunner(github.gitPath(), cancellation),
                 [&](const QStringList &, const ProcessEnvironment &environment) {
                     // The observer runs before the process request is made, so the GitHub step
                     // starts with a token that is already cancelled, while the steps before it
                     // ran normally.
                     if (isGitHubStep(environment))
                         cancellation.cancel();
                 });
    EXPECT_TRUE(failureOf<CancellationError>(Transport::run(fetch, caller.path(), repository, token, cancelling)));
    // Checked straight after each of the two runs, so a leftover folder can be put down to one of
    // them.
    EXPECT_EQ(privateFoldersLeft(), QStringList());

    // A git that cannot be started at all.
    EXPECT_TRUE(failureOf<ProcessLaunchError>(Transport::run(fetch, caller.path(), repository, token,
                                                             processRunner(scratch.filePath(u"no-git"_s)))));
    EXPECT_EQ(privateFoldersLeft(), QStringList());
}

// Knowing the caller's HEAD only helps the negotiation, so a launch error in that one query must
// not end the fetch. In the test above no step can start, and there the same error type does come
// through.
TEST_F(TrustedLocalGitTransportRunTest, AFetchWhoseHeadQueryCannotRunGoesOnWithoutNegotiation)
{
    GitRepository caller;
    makeFullClone(caller);
    const QString second = advanceMain();
    const Transport::Runner inner = processRunner(github.gitPath());
    const Transport::Runner failingHeadQuery = [inner](QStringList arguments, QString directory,
                                                       ProcessEnvironment environment) -> QCoro::Task<Transport::Result> {
        // The body is a coroutine, so this error is kept in the task and appears where the
        // transport awaits it, as a real launch failure would.
        if (arguments.contains(u"HEAD^{commit}"_s))
            throw ProcessLaunchError(u"/usr/bin/git"_s, u"Resource temporarily unavailable"_s);
        co_return co_await inner(std::move(arguments), std::move(directory), std::move(environment));
    };

    const Transport::Result result =
        run({u"fetch"_s, u"--no-tags"_s, u"origin"_s, mainTracking}, caller.path(), failingHeadQuery);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(caller.revision(u"refs/remotes/origin/main"_s), second);
    // Without a known commit there is nothing to negotiate with, so the step must be left out.
    EXPECT_FALSE(anyStepWith(github.calls(), u"refs/corvane/negotiation"_s));
}

} // namespace
