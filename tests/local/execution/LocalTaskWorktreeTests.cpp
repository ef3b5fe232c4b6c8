/*
 * Runs the local execution service with real git commands, a fake GitHub and temporary folders to
 * pin down how a task's worktree is made, refused, replaced, reused, discarded and recovered after
 * a crash. The shared setup publishes two branches whose app.txt differs, so reading that one file
 * tells which branch a worktree holds. Tests start the service, then drive its coroutines to a
 * result or an expected error. The crash test prepares in a separate helper process, which can die
 * midway, and then starts the service here on the same data folders. The last test needs no
 * repository: it checks which connected agent the service picks.
 */
#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/GitRepository.h"
#include "support/KillingGit.h"
#include "support/Printers.h"

#include "LocalExecutionServiceTesting.h"

#include <QDir>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Service = LocalCodexExecutionService;

// The fake GitHub registers the repository with this value and the helper process receives it on
// standard input, so both sides have to use the same one.
const QString token = u"ghs_taskToken-90ab"_s;
const QString repositoryName = u"acme/app"_s;
// The full name and the id together form the cache folder's name, acme-app--repo-7. Several tests
// spell that path out, so a change here has to be made there too.
const RepositorySummaryDTO repository{.id = u"repo-7"_s, .name = u"app"_s, .fullName = repositoryName};

// Git ends its output with a newline, so trimming is what lets a result be compared with a bare
// hash. Empty output compares equal to QString().
QString trimmedGit(const QString &folder, const QStringList &arguments)
{
    return QString::fromUtf8(GitRepository::gitIn(folder, arguments)).trimmed();
}

class LocalTaskWorktreeTest : public ::testing::Test {
protected:
    // Order matters: each publish sends what HEAD is at that moment. main goes out at the first
    // commit, and feature is then one commit ahead of it.
    LocalTaskWorktreeTest()
    {
        github.addRepository(repositoryName, token);
        upstream.commitFile(u"app.txt"_s, "main\n", u"One"_s);
        github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/heads/main"_s);
        upstream.git({u"checkout"_s, u"-q"_s, u"-b"_s, u"feature"_s});
        // Kept because worktrees are detached: a test compares the hash of their HEAD, as there is
        // no branch name to ask for.
        featureHead = upstream.commitFile(u"app.txt"_s, "feature\n", u"Two"_s);
        github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/heads/feature"_s);
    }

    Service &start() { return harness.start(ToolPaths{.git = github.gitPath()}); }

    // The base branch is main in every call and only the task's own branch varies. Leaving it out
    // makes both the same.
    QCoro::Task<QString> prepare(Service &service, const QString &taskID, const QString &branch = u"main"_s)
    {
        return service.prepareTaskWorktree(taskID, repository, u"main"_s, branch, FakeGitHub::url(repositoryName),
                                           token);
    }

    // Spells out the expected layout instead of asking the service, so comparing a returned path
    // with it is a real check.
    QString taskFolder(const QString &taskID) const { return harness.supportPath(u"worktrees/tasks/"_s + taskID); }

    ExecutionServiceHarness harness;
    FakeGitHub github;
    GitRepository upstream;
    QString featureHead;
};

// A mapped folder is used only if it exists and its origin is the task's repository. In the other
// cases the worktree hangs off the service's own cache clone.
TEST_F(LocalTaskWorktreeTest, AddsTheWorktreeToTheUsersCheckoutOfThatRepositoryAndToTheCacheOtherwise)
{
    GitRepository mine;
    mine.commitFile(u"local.txt"_s, "x\n", u"Local"_s);
    mine.setOrigin(FakeGitHub::url(repositoryName));
    GitRepository other;
    other.commitFile(u"other.txt"_s, "x\n", u"Other"_s);
    other.setOrigin(FakeGitHub::url(u"acme/other"_s));
    const QString cacheGitFolder = harness.supportPath(u"repositories/acme-app--repo-7/.git"_s);
    const QString mineGitFolder = mine.filePath(u".git"_s);

    struct Case {
        const char *name;
        std::optional<QString> mapping;
        QString branch;
        QString expectedCommonFolder;
        QByteArray expectedContent;
    };
    // The user's checkout starts with local.txt only, so finding app.txt in its worktrees shows
    // that the branch was fetched from GitHub first.
    const Case cases[] = {
        {"no mapping", std::nullopt, u"main"_s, cacheGitFolder, "main\n"},
        {"a mapping whose folder is gone", mine.filePath(u"gone"_s), u"feature"_s, cacheGitFolder, "feature\n"},
        {"a checkout of another repository", other.path(), u"main"_s, cacheGitFolder, "main\n"},
        {"the user's checkout, base branch", mine.path(), u"main"_s, mineGitFolder, "main\n"},
        {"the user's checkout, task branch", mine.path(), u"feature"_s, mineGitFolder, "feature\n"},
    };
    // Both configs are read before the service starts and compared after all the cases, so even
    // one byte written to a user's config, such as a changed remote, fails the test.
    const std::optional<QByteArray> mineConfig = readFile(mine.filePath(u".git/config"_s));
    const std::optional<QByteArray> otherConfig = readFile(other.filePath(u".git/config"_s));
    Service &service = start();
    // Counts across the loop, giving task-1 to task-5. With a repeated ID, a case would meet the
    // folder of the one before it.
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The harness outlives each case, so a mapping left from the previous row would otherwise
        // decide this one.
        harness.mappings.clear();
        if (c.mapping)
            harness.mappings.setMapping(QUrl::fromLocalFile(*c.mapping), repository.id, repository.fullName);
        const QString taskID = u"task-%1"_s.arg(++row);

        const QString folder = await(prepare(service, taskID, c.branch));

        EXPECT_EQ(folder, taskFolder(taskID));
        EXPECT_EQ(readFile(folder + u"/app.txt"_s), c.expectedContent);
        // The common folder is the .git of the repository that owns the worktree, which is what
        // tells cache and checkout apart. Both sides are made canonical because a temporary folder
        // may be reached through a symbolic link.
        EXPECT_EQ(QFileInfo(trimmedGit(folder, {u"rev-parse"_s, u"--path-format=absolute"_s, u"--git-common-dir"_s}))
                      .canonicalFilePath(),
                  QFileInfo(c.expectedCommonFolder).canonicalFilePath());
        // Detached: the run's branch is made by the run, not here.
        EXPECT_EQ(GitRepository::tryGitIn(folder, {u"symbolic-ref"_s, u"-q"_s, u"HEAD"_s}), 1);
        // A marker left here would make the next preparation keep the old contents instead of
        // taking the branch's tip.
        EXPECT_FALSE(service.hasRetryMarker(taskID));
    }
    EXPECT_EQ(readFile(mine.filePath(u".git/config"_s)), mineConfig);
    EXPECT_EQ(readFile(other.filePath(u".git/config"_s)), otherConfig);
    // The fetch lands in the checkout's remote-tracking refs.
    EXPECT_EQ(trimmedGit(mine.path(), {u"rev-parse"_s, u"refs/remotes/origin/feature"_s}), featureHead);
}

TEST_F(LocalTaskWorktreeTest, TwoTasksOfOneRepositoryWaitForOneCacheClone)
{
    Service &service = start();

    // A QCoro task runs up to its first suspension when it is called, so both preparations are
    // under way before either is awaited. Awaiting the first before calling the second would test
    // no overlap.
    QCoro::Task<QString> first = prepare(service, u"task-a"_s);
    QCoro::Task<QString> second = prepare(service, u"task-b"_s);
    const QString a = await(std::move(first));
    const QString b = await(std::move(second));

    // Two preparations with one credential step mean the second worked from what the first had
    // brought in.
    EXPECT_EQ(credentialSteps(github), 1);
    for (const QString &folder : {a, b})
        EXPECT_EQ(readFile(folder + u"/app.txt"_s), QByteArray("main\n"));
    EXPECT_NE(a, b);
}

// Refusal protects unsaved work: an untracked file is enough to make a worktree dirty, and a
// folder git can't vouch for is treated with the same care.
TEST_F(LocalTaskWorktreeTest, RefusesAnExistingTaskFolderItCannotRefreshSafelyAndKeepsIt)
{
    struct Case {
        const char *name;
        bool worktree;
        QString expected;
    };
    // The expected texts are the service's own constants, so the wording may change but each case
    // must still give its own reason.
    const Case cases[] = {
        {"a worktree with an untracked file", true, Service::dirtyTaskCheckoutSentence.toString()},
        {"a folder that is no work tree", false, Service::unverifiableTaskCheckoutSentence.toString()},
    };
    Service &service = start();
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString taskID = u"task-%1"_s.arg(++row);
        // Without this step the folder comes into being only through the write below, so it holds
        // a draft but nothing of git's.
        if (c.worktree)
            await(prepare(service, taskID));
        writeFile(taskFolder(taskID) + u"/draft.txt"_s, "unsaved\n");

        const std::optional<LocalCodexExecutionError> error =
            failureOf<LocalCodexExecutionError>(prepare(service, taskID));

        // Has to be an ASSERT, since the following lines dereference the optional.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), LocalCodexExecutionError::Kind::commandFailed);
        EXPECT_EQ(error->errorDescription(), c.expected);
        EXPECT_EQ(readFile(taskFolder(taskID) + u"/draft.txt"_s), QByteArray("unsaved\n"));
    }
}

TEST_F(LocalTaskWorktreeTest, ReplacesACleanTaskFolderWithTheBranchsNewTip)
{
    Service &service = start();
    const QString folder = await(prepare(service, u"task-1"_s));

    // The first run left nothing uncommitted, so the folder may be replaced. The path stays the
    // same, and only the contents and HEAD show that it moved from main to feature.
    EXPECT_EQ(await(prepare(service, u"task-1"_s, u"feature"_s)), folder);

    EXPECT_EQ(readFile(folder + u"/app.txt"_s), QByteArray("feature\n"));
    EXPECT_EQ(trimmedGit(folder, {u"rev-parse"_s, u"HEAD"_s}), featureHead);
}

// The marker outranks both the dirty check and the requested branch: the second call asks for
// feature, yet main's app.txt and the untracked draft stay.
TEST_F(LocalTaskWorktreeTest, ReusesAKeptWorktreeByItsMarkerWithItsWorkAndThenDropsTheMarker)
{
    Service &service = start();
    const QString folder = await(prepare(service, u"task-1"_s));
    writeFile(folder + u"/draft.txt"_s, "kept work\n");
    ASSERT_TRUE(Service::writeRetryMarker(u"task-1"_s));
    EXPECT_EQ(readFile(Service::retryMarkerURL(u"task-1"_s)), QByteArray("task-1"));
    // The marker lies beside the task's folder, not in it, so it adds no untracked file to the
    // worktree and can exist when the folder doesn't.
    EXPECT_EQ(Service::retryMarkerURL(u"task-1"_s), harness.supportPath(u"worktrees/tasks/.corvane-retry-task-1"_s));

    EXPECT_EQ(await(prepare(service, u"task-1"_s, u"feature"_s)), folder);

    EXPECT_EQ(readFile(folder + u"/draft.txt"_s), QByteArray("kept work\n"));
    EXPECT_EQ(readFile(folder + u"/app.txt"_s), QByteArray("main\n"));
    // One marker is good for one reuse. After that the folder is again judged by whether it is
    // clean.
    EXPECT_FALSE(Service::hasRetryMarker(u"task-1"_s));

    // With the folder gone, a fresh worktree is made and the marker stays.
    ASSERT_TRUE(Service::writeRetryMarker(u"task-2"_s));
    EXPECT_EQ(await(prepare(service, u"task-2"_s)), taskFolder(u"task-2"_s));
    EXPECT_TRUE(Service::hasRetryMarker(u"task-2"_s));

    // A folder at the marker's path counts as a marker.
    QDir().mkpath(Service::retryMarkerURL(u"task-3"_s));
    EXPECT_TRUE(Service::hasRetryMarker(u"task-3"_s));
}

// This repository was never added to the fake GitHub, so its clone fails. The error has to be the
// environment kind, not the commandFailed kind used for a refused folder.
TEST_F(LocalTaskWorktreeTest, ReportsARepositoryGitHubDoesNotFindAsTheEnvironmentAndLeavesNoFolder)
{
    const RepositorySummaryDTO gone{.id = u"repo-9"_s, .name = u"gone"_s, .fullName = u"acme/gone"_s};
    Service &service = start();

    const std::optional<LocalCodexExecutionError> error = failureOf<LocalCodexExecutionError>(
        service.prepareTaskWorktree(u"task-1"_s, gone, u"main"_s, u"main"_s, FakeGitHub::url(gone.fullName), token));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), LocalCodexExecutionError::Kind::environmentUnavailable)
        << error->errorDescription().toStdString();
    EXPECT_FALSE(QFileInfo::exists(taskFolder(u"task-1"_s)));
    // The failed clone must not leave a cache folder behind either.
    EXPECT_FALSE(QFileInfo::exists(harness.supportPath(u"repositories/acme-gone--repo-9"_s)));
}

// A claim on the task shields its worktree and marker. Discarding then ends without an error and
// changes nothing, so a caller can't tell from the call alone that nothing was removed.
TEST_F(LocalTaskWorktreeTest, DiscardsARetainedWorktreeAndItsMarkerButNeverARunningTasks)
{
    Service &service = start();
    const QString folder = await(prepare(service, u"task-1"_s));
    ASSERT_TRUE(Service::writeRetryMarker(u"task-1"_s));
    EXPECT_EQ(service.retainedTaskWorktree(u"task-1"_s), folder);

    ASSERT_TRUE(service.claimTaskRun(u"task-1"_s));
    await(service.discardTaskWorktree(u"task-1"_s));
    EXPECT_TRUE(QFileInfo::exists(folder + u"/app.txt"_s));
    EXPECT_TRUE(Service::hasRetryMarker(u"task-1"_s));
    // The claim has to be given back first, or the next discard would be passed over as well.
    service.releaseTaskRun(u"task-1"_s);

    await(service.discardTaskWorktree(u"task-1"_s));

    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(Service::hasRetryMarker(u"task-1"_s));
    EXPECT_EQ(service.retainedTaskWorktree(u"task-1"_s), std::nullopt);

    // A plain file where the folder would be is no worktree.
    writeFile(taskFolder(u"task-2"_s), "x");
    EXPECT_EQ(service.retainedTaskWorktree(u"task-2"_s), std::nullopt);
}

// Only a death by signal or crash sets the flag; a helper that exits with an error code leaves it
// false. Blank output lines are dropped.
struct HelperRun {
    bool crashed = false;
    QStringList lines;
};

// The helper plays the app: it starts the service and prepares a worktree
// with the run's token.
HelperRun runHelper(const QStringList &arguments)
{
    QProcess helper;
    helper.start(QStringLiteral(CORVANE_TASK_WORKTREE_HELPER), arguments);
    // The token travels over standard input, so it does not appear in the process's argument list.
    helper.write(token.toUtf8() + '\n');
    helper.closeWriteChannel();
    // A helper still running after this minute is killed when the QProcess is destroyed.
    helper.waitForFinished(60000);
    return HelperRun{.crashed = helper.exitStatus() == QProcess::CrashExit,
                     .lines = QString::fromUtf8(helper.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)};
}

// Works in two passes for each case. A counting run logs every git start and finishes normally;
// then each start that changes lasting state is replayed twice from a new setup, once killed
// before it and once after. Since the setup is the same, step n is expected to be the same command
// as in the log.
TEST_F(LocalTaskWorktreeTest, APreparationKilledAtAnyGitStartIsClearedByTheNextStartAndThenSucceeds)
{
    enum class Source { newCache, usersCheckout };
    struct Case {
        const char *name;
        Source source;
    };
    const Case cases[] = {
        {"first run: cloned into the cache", Source::newCache},
        {"later run: fetched into the user's checkout, the old worktree replaced", Source::usersCheckout},
    };
    // The earlier run, the killed run and the next run share this ID, so all three meet in one
    // folder.
    const QString taskID = u"task-9"_s;

    // What the killed run finds: nothing, or the user's checkout linked and
    // an earlier run's worktree added to it.
    const auto seed = [&](Source source, ExecutionServiceHarness &data, const GitRepository &mine) {
        if (source == Source::newCache)
            return;
        data.mappings.setMapping(QUrl::fromLocalFile(mine.path()), repository.id, repository.fullName);
        // Uses the plain git, so these starts don't enter the count. It prepares main while the
        // helper asks for feature, which forces the old worktree to be replaced.
        Service &earlier = data.start(ToolPaths{.git = github.gitPath()});
        await(earlier.prepareTaskWorktree(taskID, repository, u"main"_s, u"main"_s, FakeGitHub::url(repositoryName),
                                          token));
        // The earlier service has to end before the helper works on the same folders, and a later
        // start is what triggers the startup clean-up.
        data.stop();
    };
    const auto helperArguments = [&](Source source, const QString &git, const GitRepository &mine) {
        QStringList arguments{u"prepare"_s, git, taskID, u"feature"_s, FakeGitHub::url(repositoryName)};
        if (source == Source::usersCheckout)
            arguments.append(mine.path());
        return arguments;
    };

    // The starts that change what stays after the run: the clone, each fetch
    // into the cache or the user's checkout, setting the cache's origin, the
    // worktree prune, removal and addition, the checkout. The transport's
    // other steps work in its private folder only.
    static const QRegularExpression changing(
        uR"((^| )(clone|fetch|checkout|remote set-url|worktree (add|remove|prune))( |$))"_s);
    // A log entry reads folder|command, and only the first bar splits it. A fetch run in a folder
    // under /corvane-git- matches the pattern but is skipped, while the same fetch in the cache
    // counts. A clone counts wherever it runs. A word such as fetch-pack doesn't match, because a
    // space or the end must follow.
    const auto changesWhatStays = [](const QString &start) {
        const QString folder = start.section(u'|', 0, 0);
        const QString command = start.section(u'|', 1);
        const QRegularExpressionMatch match = changing.match(command);
        return match.hasMatch() && (match.captured(2) == u"clone" || !folder.contains(u"/corvane-git-"_s));
    };

    for (const Case &c : cases) {
        QList<std::pair<int, KillingGit::When>> kills;
        {
            // This data lives only for the counting run; every kill below builds its own, so no
            // run sees what another left.
            ExecutionServiceHarness data;
            GitRepository mine;
            mine.commitFile(u"local.txt"_s, "x\n", u"Local"_s);
            mine.setOrigin(FakeGitHub::url(repositoryName));
            seed(c.source, data, mine);
            // Steps are numbered from 1, so step 0 matches no start and nothing is killed.
            const KillingGit counting(0, KillingGit::When::before, github.gitPath());
            const HelperRun run = runHelper(helperArguments(c.source, counting.path(), mine));
            ASSERT_EQ(run.lines, QStringList{u"prepared "_s + data.supportPath(u"worktrees/tasks/"_s + taskID)})
                << c.name;
            const QStringList starts = counting.startedCommands();
            for (qsizetype step = 1; step <= starts.size(); ++step) {
                if (!changesWhatStays(starts[step - 1]))
                    continue;
                // If the third logged start is a fetch, this adds (3, before) and (3, after). The
                // second covers a change that is on disk but that the service never got to act on.
                kills.append({int(step), KillingGit::When::before});
                kills.append({int(step), KillingGit::When::after});
            }
        }
        // Ten kills are five lasting starts. Without this floor, a pattern that stopped matching
        // would leave the loop below empty and the test would pass.
        ASSERT_GE(kills.size(), 10) << c.name;

        for (const auto &[step, when] : kills) {
            SCOPED_TRACE(::testing::Message() << c.name << ", killed "
                                              << (when == KillingGit::When::before ? "before" : "after")
                                              << " git start " << step);
            ExecutionServiceHarness data;
            GitRepository mine;
            mine.commitFile(u"local.txt"_s, "x\n", u"Local"_s);
            mine.setOrigin(FakeGitHub::url(repositoryName));
            seed(c.source, data, mine);
            const KillingGit git(step, when, github.gitPath());

            const HelperRun killed = runHelper(helperArguments(c.source, git.path(), mine));
            // A helper that ended by itself was not interrupted, and the rest of the case would
            // prove nothing.
            ASSERT_TRUE(killed.crashed) << killed.lines.join(u'\n').toStdString();
            // A parent's death doesn't end its child processes, so git is waited for before the
            // next start touches the same folders.
            ASSERT_TRUE(git.waitUntilDone());

            // The next start, then the task's next run.
            Service &service = data.start(ToolPaths{.git = github.gitPath()});
            // Waiting here makes the two checks below show what the clean-up alone removed, before
            // a new preparation can hide leftovers.
            await(service.waitForStartupCleanUp());
            // Hidden is essential: the half-made worktree's name begins with .corvane-preparing-,
            // and without the flag it would go unlisted and the checks would pass regardless.
            const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
            EXPECT_EQ(QDir(data.supportPath(u"worktrees/tasks"_s)).entryList(everything).filter(u"preparing"_s),
                      QStringList());
            EXPECT_EQ(QDir(data.supportPath(u"repositories"_s)).entryList(everything).filter(u"partial"_s),
                      QStringList());
            QString folder;
            // A failure is recorded and the loop moves on, so one bad kill point doesn't hide the
            // others.
            try {
                folder = await(service.prepareTaskWorktree(taskID, repository, u"main"_s, u"feature"_s,
                                                           FakeGitHub::url(repositoryName), token));
            } catch (const std::exception &error) {
                ADD_FAILURE() << "the next run failed: " << error.what();
                continue;
            }

            EXPECT_EQ(folder, data.supportPath(u"worktrees/tasks/"_s + taskID));
            EXPECT_EQ(trimmedGit(folder, {u"rev-parse"_s, u"HEAD"_s}), featureHead);
            EXPECT_EQ(trimmedGit(folder, {u"status"_s, u"--porcelain"_s}), QString());
            EXPECT_EQ(readFile(folder + u"/app.txt"_s), QByteArray("feature\n"));
            const QString source = c.source == Source::usersCheckout
                                       ? mine.path()
                                       : data.supportPath(u"repositories/acme-app--repo-7"_s);
            QByteArray fsckErrors;
            // Checks that every object the refs lead to is present, which an interrupted fetch or
            // clone could have spoilt.
            EXPECT_EQ(GitRepository::tryGitIn(source, {u"fsck"_s, u"--connectivity-only"_s}, nullptr, &fsckErrors),
                      0)
                << fsckErrors.toStdString();
            // The source itself and the task's worktree, nothing half made.
            const QString worktrees = trimmedGit(source, {u"worktree"_s, u"list"_s, u"--porcelain"_s});
            // Each entry begins with a line of the form "worktree path". The space in the search
            // text keeps the folder name worktrees in a path from being counted.
            EXPECT_EQ(worktrees.count(u"worktree "_s), 2) << worktrees.toStdString();
            // Git calls an entry prunable when its folder is gone, and keeps it locked while
            // worktree add is still setting it up.
            EXPECT_FALSE(worktrees.contains(u"prunable"_s) || worktrees.contains(u"locked"_s))
                << worktrees.toStdString();
            EXPECT_EQ(QDir(data.supportPath(u"worktrees/tasks"_s)).entryList(everything), QStringList{taskID});
            // With the user's checkout in use no cache may appear. A missing repositories folder
            // also lists as empty.
            EXPECT_EQ(QDir(data.supportPath(u"repositories"_s)).entryList(everything),
                      c.source == Source::usersCheckout ? QStringList() : QStringList{u"acme-app--repo-7"_s});
        }
    }
}

// Git is held at the one moment when the new worktree exists only under its temporary name, and
// the reconciliation runs to its end meanwhile.
TEST_F(LocalTaskWorktreeTest, TheReconciliationsCleanUpLeavesAPreparationInProgressAlone)
{
    // A git that holds the checkout of the new worktree until told to go on.
    FakeTools tools;
    const QByteArray waiting = QFile::encodeName(tools.filePath(u"waiting"_s));
    const QByteArray go = QFile::encodeName(tools.filePath(u"go"_s));
    // The arguments are joined with spaces and matched. A forced checkout creates the waiting file
    // and loops until the go file exists; any other command passes straight to the real git
    // through exec.
    const QString git = tools.add(u"git"_s, "case \"$*\" in *' checkout --force '*)\n"
                                            "  touch '" + waiting + "'\n"
                                            "  while [ ! -e '" + go + "' ]; do sleep 0.01; done ;;\n"
                                            "esac\n"
                                            "exec '" + QFile::encodeName(github.gitPath()) + "' \"$@\"\n");
    Service &service = harness.start(ToolPaths{.git = git});
    // Lets the startup clean-up finish first, so the reconciliation's is the one that overlaps
    // with the preparation.
    await(service.waitForStartupCleanUp());
    QCoro::Task<QString> preparation = prepare(service, u"task-1"_s);
    // qWaitFor keeps the event loop running, which the preparation needs in order to reach the
    // checkout. A sleep would stall both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(tools.filePath(u"waiting"_s)); }, 30000));

    await(service.reconcileRestart({}));
    // Must come after the reconciliation: once this file exists the checkout goes on and the
    // overlap is over.
    writeFile(tools.filePath(u"go"_s), "");

    const QString folder = await(std::move(preparation));
    EXPECT_EQ(readFile(folder + u"/app.txt"_s), QByteArray("main\n"));
    // The temporary name has to be gone once the worktree stands in its final place.
    EXPECT_FALSE(QFileInfo::exists(harness.supportPath(u"worktrees/tasks/.corvane-preparing-task-1"_s)));
}

// A stored default counts only while its agent is connected. With two connected and no default the
// answer is empty rather than a guess, and a lone connected agent wins even over a different
// default.
TEST(LocalConnectedProviderTest, TakesTheStoredDefaultWhenConnectedElseTheOnlyConnectedAgent)
{
    struct Case {
        const char *name;
        bool codex;
        bool claude;
        std::optional<LocalExecutionProviderKind> stored;
        std::optional<LocalExecutionProviderKind> expected;
    };
    const Case cases[] = {
        {"both, no default", true, true, std::nullopt, std::nullopt},
        {"both, Claude Code the default", true, true, LocalExecutionProviderKind::claude,
         LocalExecutionProviderKind::claude},
        {"only Claude Code, Codex the default", false, true, LocalExecutionProviderKind::codex,
         LocalExecutionProviderKind::claude},
        {"only Codex", true, false, std::nullopt, LocalExecutionProviderKind::codex},
        {"neither", false, false, LocalExecutionProviderKind::codex, std::nullopt},
    };
    QTemporaryDir home;
    // Both variables are set before the service starts, so the agents' logins are looked up in the
    // temporary home and not in that of whoever runs the tests.
    const ScopedVariable homeVariable("HOME", home.path());
    const ScopedVariable codexHome("CODEX_HOME", home.path() + u"/codex"_s);
    ExecutionServiceHarness harness;
    FakeTools tools;
    Service &service = harness.start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The home is shared by all rows, so a login written for one row has to go before the
        // next.
        QFile::remove(home.path() + u"/codex/auth.json"_s);
        if (c.codex)
            writeFile(home.path() + u"/codex/auth.json"_s,
                      R"({"auth_mode":"chatgpt","tokens":{"access_token":"a","refresh_token":"r"}})");
        const QString claude = tools.add(u"claude"_s, c.claude ? "echo '{\"loggedIn\":true}'\n"
                                                               : "echo '{\"loggedIn\":false}'\n");
        QDir().mkpath(home.path() + u"/.local/bin"_s);
        // QFile::copy doesn't overwrite an existing file, so the previous row's script is removed
        // first. The copy keeps the permissions and stays executable.
        QFile::remove(home.path() + u"/.local/bin/claude"_s);
        ASSERT_TRUE(QFile::copy(claude, home.path() + u"/.local/bin/claude"_s));
        service.providerPreferences().setDefaultProvider(c.stored);

        // One service answers all five rows, so it has to look at the logins and the default
        // afresh each time.
        const std::optional<LocalExecutionProviderKind> chosen = await(service.connectedProvider());

        EXPECT_EQ(chosen, c.expected);
    }
}

} // namespace
