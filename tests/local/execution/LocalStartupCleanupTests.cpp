#include "local/execution/LocalCodexExecutionService.h"

#include "local/git/LocalPullRequestCheckoutService.h"
#include "support/Await.h"

#include "LocalExecutionServiceTesting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Service = LocalCodexExecutionService;

QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// What an interrupted earlier run of the app left in the data folder, and
// the fake git that records which folders got a worktree prune.
class LocalStartupCleanupTest : public ::testing::Test {
protected:
    void SetUp() override { git = tools.add(u"git"_s, tools.recorder(u"git-calls"_s)); }

    QString support(const QString &relative) const { return harness.supportPath(relative); }
    void seed(const QString &relative) const { writeFile(support(relative), "left over\n"); }

    void mapCheckout(const QString &path, const QString &name)
    {
        harness.mappings.setMapping(QUrl::fromLocalFile(path), name, u"acme/"_s + name);
    }

    // The folders that got "worktree prune", and nothing but that command.
    QStringList prunedFolders() const
    {
        const QString prune = (LocalPullRequestCheckoutService::plainCommandArguments()
                               + QStringList{u"worktree"_s, u"prune"_s})
                                  .join(u' ');
        QStringList folders;
        for (const QString &line : tools.recorded(u"git-calls"_s)) {
            const qsizetype bar = line.indexOf(u'|');
            EXPECT_EQ(line.mid(bar + 1), prune);
            folders.append(line.left(bar));
        }
        return sorted(folders);
    }

    ExecutionServiceHarness harness;
    FakeTools tools;
    QString git;
};

TEST_F(LocalStartupCleanupTest, ClearsWhatAnInterruptedRunLeftAndKeepsTaskWorktrees)
{
    const QStringList removed{
        u"worktrees/releases/release-1"_s,
        u"worktrees/releases/.git-askpass-1f2e"_s,
        u"worktrees/.git-askpass-9a8b"_s,
        u"repositories/.acme-app--r1.partial-5d41"_s,
        u"repositories/.acme-web--r2.partial-77aa"_s,
        // A preparation that never ended: its folder and its marker.
        u"worktrees/tasks/task-2"_s,
        u"worktrees/tasks/.corvane-preparing-task-2"_s,
        u"worktrees/tasks/.corvane-preparing-task-3"_s,
    };
    const QStringList kept{
        u"worktrees/tasks/task-1/src/main.ts"_s,
        u"worktrees/tasks/task-1/node_modules/pkg/index.js"_s,
        u"worktrees/tasks/.git-askpass-7c6d"_s,
        u"worktrees/tasks/.corvane-retry-task-1"_s,
        // Names the app never gives a task folder.
        u"worktrees/tasks/.corvane-preparing-.."_s,
        u"worktrees/tasks/.corvane-preparing-task.1"_s,
        u"worktrees/releases/notes.txt"_s,
        u"worktrees/other.txt"_s,
        u"repositories/readme.txt"_s,
    };
    seed(u"worktrees/releases/release-1/node_modules/pkg/index.js"_s);
    seed(u"worktrees/releases/release-1/src/app.ts"_s);
    seed(u"worktrees/releases/.git-askpass-1f2e"_s);
    seed(u"worktrees/tasks/task-2/.git"_s);
    seed(u"worktrees/tasks/.corvane-preparing-task-2"_s);
    seed(u"worktrees/tasks/.corvane-preparing-task-3"_s);
    seed(u"worktrees/.git-askpass-9a8b"_s);
    seed(u"repositories/.acme-app--r1.partial-5d41/HEAD"_s);
    seed(u"repositories/.acme-web--r2.partial-77aa"_s);
    for (const QString &path : kept)
        seed(path);
    for (const QString &cache : {u"repositories/acme-app--r1"_s, u"repositories/.hidden-cache"_s})
        writeFile(support(cache) + u'/' + Service::repositoryCacheMarkerName.toString(),
                  Service::repositoryCacheMarkerText.toUtf8());
    // A folder without the marker is no cache of the app's: git run there
    // would work on the repository around it.
    QDir().mkpath(support(u"repositories/someone-elses"_s));
    // A link in the release folder is no release worktree: it stays, and so
    // does everything it points to.
    const QString outside = tools.filePath(u"outside"_s);
    writeFile(outside + u"/precious.txt"_s, "mine\n");
    ASSERT_TRUE(QFile::link(outside, support(u"worktrees/releases/linked"_s)));

    const QString checkout = tools.filePath(u"checkouts/app"_s);
    QDir().mkpath(checkout);
    mapCheckout(checkout, u"app"_s);
    mapCheckout(tools.filePath(u"checkouts/deleted"_s), u"deleted"_s);

    harness.start(ToolPaths{.git = git});
    await(harness.service().waitForStartupCleanUp());

    for (const QString &path : removed)
        EXPECT_FALSE(QFileInfo::exists(support(path))) << path.toStdString();
    for (const QString &path : kept)
        EXPECT_TRUE(QFileInfo::exists(support(path))) << path.toStdString();
    EXPECT_TRUE(QFileInfo(support(u"worktrees/releases/linked"_s)).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + u"/precious.txt"_s));
    EXPECT_EQ(prunedFolders(), sorted({checkout, support(u"repositories/acme-app--r1"_s),
                                       support(u"repositories/.hidden-cache"_s)}));
}

TEST_F(LocalStartupCleanupTest, StopsAtTheFirstRootItCannotMake)
{
    struct Case {
        const char *name;
        QString blocked;
        bool releasesCleared;
    };
    const Case cases[] = {
        {"no release root: nothing is touched", u"worktrees/releases"_s, false},
        {"no cache root: the worktrees and the checkouts are still cleaned", u"repositories"_s, true},
    };
    const QString checkout = tools.filePath(u"checkout"_s);
    QDir().mkpath(checkout);
    mapCheckout(checkout, u"app"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(support({})).removeRecursively();
        QFile::remove(tools.filePath(u"git-calls"_s));
        seed(u"worktrees/.git-askpass-9a8b"_s);
        // A plain file where the root belongs.
        seed(c.blocked);
        if (c.blocked != u"worktrees/releases")
            seed(u"worktrees/releases/release-1/src/app.ts"_s);

        harness.start(ToolPaths{.git = git});
        await(harness.service().waitForStartupCleanUp());

        EXPECT_EQ(!QFileInfo::exists(support(u"worktrees/.git-askpass-9a8b"_s)), c.releasesCleared);
        EXPECT_FALSE(QFileInfo::exists(support(u"worktrees/releases/release-1"_s)));
        EXPECT_TRUE(QFileInfo(support(c.blocked)).isFile());
        EXPECT_EQ(prunedFolders(), c.releasesCleared ? QStringList{checkout} : QStringList{});
        harness.stop();
    }
}

TEST_F(LocalStartupCleanupTest, TheReconciliationsCleanUpSparesTheWorktreesOfReleasesBeingResolved)
{
    Service &service = harness.start(ToolPaths{.git = git});
    await(service.waitForStartupCleanUp());
    // The folder of a release is its id made into one folder name.
    ASSERT_TRUE(service.markReleaseResolutionActive(u"rel 1/a"_s));
    ASSERT_TRUE(service.markReleaseResolutionActive(u"rel-2"_s));
    ASSERT_FALSE(service.markReleaseResolutionActive(u"rel-2"_s));
    ASSERT_TRUE(service.markReleaseResolutionActive(u"rel-ended"_s));
    service.releaseResolutionEnded(u"rel-ended"_s);
    const QStringList kept{
        u"worktrees/releases/rel-1-a/src/app.ts"_s,
        u"worktrees/releases/rel-1-a/node_modules/pkg/index.js"_s,
        u"worktrees/releases/rel-2/.corvane-result.json"_s,
    };
    const QStringList removed{
        u"worktrees/releases/rel-3"_s,
        u"worktrees/releases/rel-ended"_s,
        u"worktrees/releases/rel-1"_s,
    };
    for (const QString &path : kept)
        seed(path);
    for (const QString &path : removed)
        seed(path + u"/src/app.ts"_s);

    await(service.reconcileRestart({}));

    for (const QString &path : kept)
        EXPECT_TRUE(QFileInfo::exists(support(path))) << path.toStdString();
    for (const QString &path : removed)
        EXPECT_FALSE(QFileInfo::exists(support(path))) << path.toStdString();
    EXPECT_EQ(service.activeReleaseIDs(), (QSet<QString>{u"rel 1/a"_s, u"rel-2"_s}));
}

} // namespace
