/*
 * Runs real git commands against FakeGitHub and checks both what git did and what the fake
 * recorded about the call. A test registers a repository, with a token when it is private,
 * publishes a commit from a local source repository under a ref, and then runs git through the
 * fixture with an environment it chose. Credentials travel as they would in use: git starts an
 * askpass script, which reads the token from the environment. The last two tests check
 * GitRepository by itself, since the others rely on its paths and on its independence from the
 * user's configuration.
 */
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/GitRepository.h"
#include "support/Printers.h"
#include "support/TestEnvironment.h"

#include "local/git/GitHardening.h"
#include "platform/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

// Answers git's two prompts: the user name, then the token from the
// environment.
const QByteArray tokenAskpass =
    "#!/bin/sh\n"
    "case \"$1\" in *sername*) echo x-access-token;; *) echo \"$CORVANE_GIT_TOKEN\";; esac\n";
// Gives a user name other than x-access-token. The pattern leaves out the first letter of
// "Username", so it matches in either case; the other prompt gets the token.
const QByteArray wrongUserAskpass = "#!/bin/sh\n"
                                    "case \"$1\" in *sername*) echo octocat;; *) echo \"$CORVANE_GIT_TOKEN\";; esac\n";
// Prints nothing and fails, so git falls back to the terminal prompt, which the expected message
// shows to be disabled.
const QByteArray failingAskpass = "#!/bin/sh\nexit 1\n";

// Holds the fake, a source repository to publish from, and separate folders for scripts and for
// git's output. GoogleTest makes a new fixture for each test, so repositories, refs and recorded
// calls do not carry over.
class FakeGitHubTest : public ::testing::Test {
protected:
    // Starts the program that the fake names instead of the git found on PATH, which is how a call
    // gets into gitHub.calls(). It blocks until the process has ended; a failing git is a result
    // to inspect, not a test failure.
    ProcessResult git(const QStringList &arguments, const QString &folder, const ProcessEnvironment &environment)
    {
        return await(ProcessRunner().run(ProcessRequest{
            .program = gitHub.gitPath(),
            .arguments = arguments,
            .workingDirectory = folder,
            .environment = environment,
        }));
    }

    // The fixture's environment plus an askpass script and the token.
    ProcessEnvironment askpassEnvironment(const QByteArray &script, const QString &token)
    {
        // The counter is raised first, so the scripts are askpass-1, askpass-2 and so on. A test
        // that asks for several environments keeps each script, instead of overwriting one that an
        // earlier environment still names.
        const QString path = scripts.filePath(QStringLiteral("askpass-%1").arg(++scriptCount));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(script) == script.size());
        // Closing writes out what is buffered and releases the file; Linux refuses to execute a
        // file that is still open for writing.
        file.close();
        // Git executes the script directly, so it needs the execute permission as well as its #!
        // line.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ProcessEnvironment environment = GitRepository::fixedEnvironment();
        // Git starts this program with the prompt as its first argument, the script's $1, and
        // takes the answer from its standard output.
        environment.insert(QStringLiteral("GIT_ASKPASS"), path);
        // The script is a child of git and inherits this variable, so the token stays out of the
        // script file and out of git's arguments.
        environment.insert(QStringLiteral("CORVANE_GIT_TOKEN"), token);
        return environment;
    }

    // Publishes two commits (so that a shallow fetch has something to leave
    // out) as the repository's main; returns the second.
    QString publishMain(const QString &fullName)
    {
        source.commitFile(QStringLiteral("README"), "first\n", QStringLiteral("First"));
        const QString head = source.commitFile(QStringLiteral("README"), "second\n", QStringLiteral("Second"));
        // Only the second commit is named; the first comes along as its parent.
        gitHub.publish(fullName, source.path(), head, QStringLiteral("refs/heads/main"));
        return head;
    }

    FakeGitHub gitHub;
    GitRepository source;
    QTemporaryDir scripts;
    QTemporaryDir work;
    // Number of askpass scripts written so far, used to name the next one.
    int scriptCount = 0;
};

// A public repository needs no credentials. The test also pins down that the record holds the
// caller's arguments, folder and environment unchanged.
TEST_F(FakeGitHubTest, ClonesAPublicRepositoryAndRecordsTheCallAsReceived)
{
    gitHub.addRepository(QStringLiteral("octo/widgets"));
    const QString head = publishMain(QStringLiteral("octo/widgets"));
    ProcessEnvironment environment = GitRepository::fixedEnvironment();
    // Spaces and a semicolon would be cut or split by a recorder that passed values through a
    // shell without quoting.
    environment.insert(QStringLiteral("CORVANE_PROBE"), QStringLiteral("a value; with spaces"));
    // The recorded folder is compared as text below, so a symbolic link in the temporary path must
    // be resolved first.
    const QString folder = QDir(work.path()).canonicalPath();
    const QStringList arguments{QStringLiteral("clone"), FakeGitHub::url(QStringLiteral("octo/widgets")),
                                QStringLiteral("clone")};

    const ProcessResult result = git(arguments, folder, environment);

    ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();
    EXPECT_EQ(GitRepository::gitIn(folder + QStringLiteral("/clone"),
                                   {QStringLiteral("rev-parse"), QStringLiteral("HEAD")})
                  .trimmed(),
              head.toUtf8());
    // The clone keeps GitHub's address, as after a clone from GitHub itself.
    EXPECT_EQ(GitRepository::gitIn(folder + QStringLiteral("/clone"),
                                   {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")})
                  .trimmed(),
              FakeGitHub::url(QStringLiteral("octo/widgets")).toUtf8());
    // The rev-parse and remote commands above went through GitRepository::gitIn, so they are not
    // in this list: the clone is the one call.
    const QList<RecordedGitCall> calls = gitHub.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].arguments, arguments);
    EXPECT_EQ(calls[0].workingDirectory, folder);
    // The whole environment is compared, so a variable that the fake set for its own use would
    // show up here as a difference.
    EXPECT_EQ(calls[0].environment, environment);
    EXPECT_FALSE(calls[0].askedForCredentials);
}

// The ref is a pull request head, which git does not fetch by default, so the refspec has to name
// it.
TEST_F(FakeGitHubTest, FetchesAPrivatePullRequestRefWithItsTokenThroughAnAskpass)
{
    gitHub.addRepository(QStringLiteral("Octo/Private"), QStringLiteral("token-1"));
    const QString head = source.commitFile(QStringLiteral("feature"), "x\n", QStringLiteral("Feature"));
    gitHub.publish(QStringLiteral("Octo/Private"), source.path(), head, QStringLiteral("refs/pull/42/head"));
    EXPECT_EQ(gitHub.refTarget(QStringLiteral("Octo/Private"), QStringLiteral("refs/pull/42/head")), head);
    // A ref that was not published gives an empty text, which later tests use to show that a push
    // left nothing behind.
    EXPECT_EQ(gitHub.refTarget(QStringLiteral("Octo/Private"), QStringLiteral("refs/pull/43/head")), QString());
    GitRepository checkout;
    // The remote in lower case and without ".git": both reach the repository.
    checkout.setOrigin(QStringLiteral("https://github.com/octo/private"));
    // The leading + lets the local ref move even when the new commit does not descend from the old
    // one. The result goes under refs/remotes, where it leaves the checkout's branches alone.
    const QStringList arguments{QStringLiteral("fetch"), QStringLiteral("--no-tags"), QStringLiteral("origin"),
                                QStringLiteral("+refs/pull/42/head:refs/remotes/origin/pr/42")};

    const ProcessResult result =
        git(arguments, checkout.path(), askpassEnvironment(tokenAskpass, QStringLiteral("token-1")));

    ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();
    EXPECT_EQ(checkout.revision(QStringLiteral("refs/remotes/origin/pr/42")), head);
    const QList<RecordedGitCall> calls = gitHub.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].askedForCredentials);
    EXPECT_EQ(calls[0].arguments, arguments);
    EXPECT_EQ(calls[0].environment.value(QStringLiteral("CORVANE_GIT_TOKEN")), QStringLiteral("token-1"));
}

// Each case must end in status 128 with the expected message and leave no fetched ref. Both the
// status and the text matter, because git uses 128 for many different failures.
TEST_F(FakeGitHubTest, FailsAsGitHubWouldWithStatus128)
{
    gitHub.addRepository(QStringLiteral("octo/private"), QStringLiteral("token-1"));
    gitHub.addRepository(QStringLiteral("octo/public"));
    publishMain(QStringLiteral("octo/private"));
    // The expected texts are searched for within standard error, so git may print other lines
    // around them.
    const QString notFound = QStringLiteral("remote: Repository not found.\n"
                                            "fatal: repository 'https://github.com/octo/missing.git/' not found\n");
    const QString noPrompt =
        QStringLiteral("fatal: could not read Username for 'https://github.com': terminal prompts disabled\n");
    const QString refused = QStringLiteral("remote: Invalid username or password.\n"
                                           "fatal: Authentication failed for 'https://github.com/octo/private.git/'\n");
    const struct {
        const char *name;
        QString url;
        // None means that the fixed environment is used as it is, with neither an askpass script
        // nor a token.
        std::optional<QByteArray> askpass;
        QString expected;
    } cases[] = {
        {"unknown repository", FakeGitHub::url(QStringLiteral("octo/missing")), tokenAskpass, notFound},
        {"unknown public repository", FakeGitHub::url(QStringLiteral("octo/missing")), std::nullopt, notFound},
        {"private, no askpass", FakeGitHub::url(QStringLiteral("octo/private")), std::nullopt, noPrompt},
        {"private, failing askpass", FakeGitHub::url(QStringLiteral("octo/private")), failingAskpass, noPrompt},
        {"private, wrong token", FakeGitHub::url(QStringLiteral("octo/private")), tokenAskpass, refused},
        {"private, wrong user", FakeGitHub::url(QStringLiteral("octo/private")), wrongUserAskpass, refused},
        // Never served, so git never tries GitHub's real host.
        {"SSH address", QStringLiteral("git@github.com:octo/private.git"), std::nullopt,
         QStringLiteral("Could not resolve host: github.com")},
        {"another letter case of the host", QStringLiteral("https://GitHub.com/octo/private.git"), std::nullopt,
         QStringLiteral("Could not resolve host: github.com")},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new checkout for each case, so that a ref fetched by one case could not be mistaken
        // for the result of another.
        GitRepository checkout;
        // The private repository was registered with token-1, so token-2 is refused. For the
        // unknown repository the token makes no difference: it is reported as not found with or
        // without one.
        const ProcessEnvironment environment =
            testCase.askpass ? askpassEnvironment(*testCase.askpass, QStringLiteral("token-2"))
                             : GitRepository::fixedEnvironment();

        const ProcessResult result = git({QStringLiteral("fetch"), testCase.url,
                                          QStringLiteral("+refs/heads/main:refs/heads/fetched")},
                                         checkout.path(), environment);

        // Checked before the status, which has its usual meaning only when the process exited by
        // itself.
        EXPECT_EQ(result.termination, ProcessTermination::exit);
        EXPECT_EQ(result.status, 128);
        EXPECT_TRUE(QString::fromUtf8(result.standardError).contains(testCase.expected))
            << result.standardError.toStdString();
        // With --verify, rev-parse exits with a status other than 0 when the ref does not exist,
        // which is what a failed fetch must leave.
        EXPECT_NE(checkout.tryGit({QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                                   QStringLiteral("refs/heads/fetched")}),
                  0);
    }
}

// Two pushes are refused and a third succeeds. The refs are checked between them, because the
// successful push creates the very ref whose absence is tested.
TEST_F(FakeGitHubTest, PushesOnlyWithTheRepositorysToken)
{
    gitHub.addRepository(QStringLiteral("octo/widgets"), QStringLiteral("token-1"));
    gitHub.addRepository(QStringLiteral("octo/public"));
    const QString head = source.commitFile(QStringLiteral("README"), "pushed\n", QStringLiteral("Push"));
    // The source side is a bare commit hash, which does not tell git whether a new branch or a tag
    // is meant, so the destination must be written out as refs/heads/.
    const auto push = [&](const QString &fullName, const ProcessEnvironment &environment) {
        return git({QStringLiteral("push"), FakeGitHub::url(fullName), head + QStringLiteral(":refs/heads/feature")},
                   source.path(), environment);
    };

    const ProcessResult withoutAskpass = push(QStringLiteral("octo/widgets"), GitRepository::fixedEnvironment());
    EXPECT_EQ(withoutAskpass.status, 128);
    // Without an askpass git stops before it has any credentials to send, hence a different
    // message from that of the refused token below.
    EXPECT_TRUE(withoutAskpass.standardError.contains("could not read Username"));
    // A public repository given no token takes no push at all.
    const ProcessResult toPublic =
        push(QStringLiteral("octo/public"), askpassEnvironment(tokenAskpass, QStringLiteral("token-1")));
    EXPECT_EQ(toPublic.status, 128);
    EXPECT_TRUE(toPublic.standardError.contains("Authentication failed"));
    // A refusal must also hold in the stored refs, not just in git's exit status.
    EXPECT_EQ(gitHub.refTarget(QStringLiteral("octo/widgets"), QStringLiteral("refs/heads/feature")), QString());
    EXPECT_EQ(gitHub.refTarget(QStringLiteral("octo/public"), QStringLiteral("refs/heads/feature")), QString());

    const ProcessResult withToken =
        push(QStringLiteral("octo/widgets"), askpassEnvironment(tokenAskpass, QStringLiteral("token-1")));

    ASSERT_TRUE(withToken.succeeded()) << withToken.standardError.toStdString();
    EXPECT_EQ(gitHub.refTarget(QStringLiteral("octo/widgets"), QStringLiteral("refs/heads/feature")), head);
    const QList<RecordedGitCall> calls = gitHub.calls();
    // Refused pushes are recorded too, and the one without an askpass still counts as having asked
    // for credentials.
    ASSERT_EQ(calls.size(), 3);
    for (const RecordedGitCall &call : calls)
        EXPECT_TRUE(call.askedForCredentials);
}

// Combines the hardening arguments, an explicit --git-dir and a depth of 1, so the fake must
// recognise a fetch whose command word is not the first argument.
TEST_F(FakeGitHubTest, ServesAShallowFetchIntoABareRepositoryBehindTheHardeningPrefix)
{
    gitHub.addRepository(QStringLiteral("octo/widgets"), QStringLiteral("token-1"));
    const QString head = publishMain(QStringLiteral("octo/widgets"));
    // An absolute path, so that --git-dir means the same folder whatever the working directory is.
    const QString bare = QDir(work.path()).canonicalPath() + QStringLiteral("/transport.git");
    GitRepository::gitIn(work.path(),
                         {QStringLiteral("init"), QStringLiteral("--quiet"), QStringLiteral("--bare"), bare});
    // The hardening arguments and --git-dir are options of git itself and must stand before
    // "fetch"; those after it belong to the fetch.
    const QStringList arguments =
        gitHardeningArguments()
        + QStringList{QStringLiteral("--git-dir=") + bare, QStringLiteral("fetch"), QStringLiteral("--no-tags"),
                      QStringLiteral("--depth"), QStringLiteral("1"), FakeGitHub::url(QStringLiteral("octo/widgets")),
                      QStringLiteral("+refs/heads/main:refs/heads/main")};

    const ProcessResult result =
        git(arguments, work.path(), askpassEnvironment(tokenAskpass, QStringLiteral("token-1")));

    ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();
    EXPECT_EQ(GitRepository::gitIn(bare, {QStringLiteral("rev-parse"), QStringLiteral("refs/heads/main")}).trimmed(),
              head.toUtf8());
    // publishMain made two commits and a depth of 1 takes just the second, so the repository is
    // shallow. With a single commit there would be nothing to leave out.
    EXPECT_EQ(GitRepository::gitIn(bare, {QStringLiteral("rev-parse"), QStringLiteral("--is-shallow-repository")})
                  .trimmed(),
              "true");
    ASSERT_EQ(gitHub.calls().size(), 1);
    EXPECT_TRUE(gitHub.calls()[0].askedForCredentials);
}

// Git reads numbered pairs from the environment, as many as GIT_CONFIG_COUNT says: a count of 1
// means pair 0. Settings added by the fake must come on top of the caller's, neither reusing
// number 0 nor resetting the count.
TEST_F(FakeGitHubTest, KeepsTheCallersOwnConfigurationVariables)
{
    gitHub.addRepository(QStringLiteral("octo/widgets"));
    publishMain(QStringLiteral("octo/widgets"));
    GitRepository checkout;
    ProcessEnvironment environment = GitRepository::fixedEnvironment();
    environment.insert(QStringLiteral("GIT_CONFIG_COUNT"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_CONFIG_KEY_0"), QStringLiteral("core.logAllRefUpdates"));
    environment.insert(QStringLiteral("GIT_CONFIG_VALUE_0"), QStringLiteral("false"));

    const ProcessResult result = git({QStringLiteral("fetch"), FakeGitHub::url(QStringLiteral("octo/widgets")),
                                      QStringLiteral("+refs/heads/main:refs/heads/fetched")},
                                     checkout.path(), environment);

    ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();
    // The fetch reached the fake while the caller's pair was present, so both sets of settings
    // were in force together.
    EXPECT_EQ(checkout.revision(QStringLiteral("refs/heads/fetched")),
              gitHub.refTarget(QStringLiteral("octo/widgets"), QStringLiteral("refs/heads/main")));
    // The caller's setting held: the new ref has no reflog.
    EXPECT_FALSE(QFileInfo::exists(checkout.filePath(QStringLiteral(".git/logs/refs/heads/fetched"))));
    // A command that does not talk to GitHub gets nothing added.
    const ProcessResult listing =
        git({QStringLiteral("config"), QStringLiteral("--list")}, checkout.path(), GitRepository::fixedEnvironment());
    ASSERT_TRUE(listing.succeeded());
    // "git config --list" prints variable names in lower case, so the search text is in lower case
    // as well.
    EXPECT_FALSE(listing.standardOutput.contains("insteadof"));
    EXPECT_FALSE(listing.standardOutput.contains("protocol.file.allow"));
}

// A repository opened through a link must report the same path as git does, or comparisons of the
// two as text would fail.
TEST(GitRepository, ReportsTheCanonicalPathOfARepositoryBehindASymbolicLink)
{
    QTemporaryDir parent;
    // The parent is resolved first, so that the link made below is the one difference between the
    // two paths.
    const QString real = QDir(parent.path()).canonicalPath() + QStringLiteral("/real");
    ASSERT_TRUE(QDir().mkpath(real));
    // The existing target comes first, the name of the new link second.
    ASSERT_TRUE(QFile::link(real, parent.filePath(QStringLiteral("link"))));

    GitRepository repository(parent.filePath(QStringLiteral("link/repository")));

    EXPECT_EQ(repository.path(), real + QStringLiteral("/repository"));
    EXPECT_EQ(GitRepository::gitIn(parent.filePath(QStringLiteral("link/repository")),
                                   {QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")})
                  .trimmed(),
              repository.path().toUtf8());
}

// Writes a hostile configuration into the test program's HOME, then checks that a commit and the
// branch name come out as if it were absent.
TEST(GitRepository, IgnoresTheUsersGitConfiguration)
{
    // A global configuration that would hide every committed file.
    const QString home = TestEnvironment::homePath();
    QFile ignore(home + QStringLiteral("/ignore-everything"));
    // The pattern * ignores each file name, so a plain "git add" under this configuration would
    // refuse the file.
    ASSERT_TRUE(ignore.open(QIODevice::WriteOnly) && ignore.write("*\n") > 0);
    ignore.close();
    QFile configuration(home + QStringLiteral("/.gitconfig"));
    ASSERT_TRUE(configuration.open(QIODevice::WriteOnly));
    configuration.write("[core]\n\texcludesFile = " + QFile::encodeName(ignore.fileName()) + "\n");
    configuration.close();
    // Made after the configuration is in place, so that creating the repository is put to the test
    // as well as committing to it.
    GitRepository repository;

    repository.commitFile(QStringLiteral("kept.txt"), "kept\n", QStringLiteral("Keep"));

    EXPECT_EQ(repository.git({QStringLiteral("ls-files")}), "kept.txt\n");
    EXPECT_EQ(repository.git({QStringLiteral("branch"), QStringLiteral("--show-current")}), "main\n");
}

} // namespace
} // namespace corvane::testing
