/*
 * Exercises the shared repository cache of the execution service against a fake GitHub and a real
 * upstream repository. The fixture publishes one commit as main, each test starts the service with
 * an expected repository recorded for its task, and a fill then yields the cache folder's path or
 * fails. The assertions look at the folder on disk, the refs git reads from it, and the git calls
 * the fake recorded. Whatever a test puts into the cache folder is written before the service
 * starts, so the fill meets it as found on disk.
 */
#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/GitRepository.h"
#include "support/Printers.h"

#include "LocalExecutionServiceTesting.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Service = LocalCodexExecutionService;

const QString token = u"ghs_cacheToken-7d1e"_s;
const QString repositoryName = u"acme/app"_s;
// The cache folder's name is built from the full name, its slash turned into a dash, and the id:
// acme/app with repo-42 gives acme-app--repo-42.
const RepositorySummaryDTO repository{.id = u"repo-42"_s, .name = u"app"_s, .fullName = repositoryName};

class LocalRepositoryCacheTest : public ::testing::Test {
protected:
    LocalRepositoryCacheTest()
    {
        github.addRepository(repositoryName, token);
        head = upstream.commitFile(u"app.txt"_s, "v1\n", u"One"_s);
        github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/heads/main"_s);
    }

    Service &startScoped()
    {
        // The service is given the fake's git as its tool, which is why github.calls() can tell
        // what a fill ran.
        Service &service = harness.start(ToolPaths{.git = github.gitPath()});
        // A fill for task-1 fails before any git call unless this scope is recorded first.
        service.setExpectedGitRepository(u"task-1"_s, repositoryName);
        return service;
    }

    QCoro::Task<QString> fill(Service &service, const QString &gitToken = token)
    {
        return service.sharedRepositoryCache(u"task-1"_s, repository, u"main"_s, FakeGitHub::url(repositoryName),
                                             gitToken);
    }

    // The repositories root's entries other than the cache folder itself.
    QStringList strayEntries() const
    {
        // Only names containing "partial" are returned, so the finished folder acme-app--repo-42
        // is passed over. A root that does not exist yet gives an empty list as well.
        return QDir(harness.supportPath(u"repositories"_s))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(u"partial"_s);
    }

    ExecutionServiceHarness harness;
    FakeGitHub github;
    GitRepository upstream;
    QString head;
};

// The first fill has to clone and the second has to move origin/main from the first commit to the
// next in that same folder.
TEST_F(LocalRepositoryCacheTest, ClonesOnceIntoAStampedFolderAndLaterOnlyFetchesTheBranch)
{
    Service &service = startScoped();
    const QString expected = harness.supportPath(u"repositories/acme-app--repo-42"_s);

    const QString cache = await(fill(service));

    EXPECT_EQ(cache, expected);
    EXPECT_EQ(readFile(cache + u"/.corvane-repository-cache"_s), QByteArray("corvane-repository-cache\n"));
    EXPECT_EQ(strayEntries(), QStringList());
    EXPECT_EQ(QString::fromUtf8(GitRepository::gitIn(cache, {u"rev-parse"_s, u"refs/remotes/origin/main"_s}))
                  .trimmed(),
              head);
    // Shallow, and no files written out.
    EXPECT_EQ(QString::fromUtf8(GitRepository::gitIn(cache, {u"rev-parse"_s, u"--is-shallow-repository"_s}))
                  .trimmed(),
              u"true"_s);
    // The commit is present in the git data, yet its file must not appear, since the cache holds
    // no checkout.
    EXPECT_FALSE(QFileInfo::exists(cache + u"/app.txt"_s));
    EXPECT_EQ(credentialSteps(github), 1);

    const QString next = upstream.commitFile(u"app.txt"_s, "v2\n", u"Two"_s);
    github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/heads/main"_s);
    // With the record emptied, the credential count and the search for a clone below cover the
    // second fill alone.
    github.clearCalls();

    EXPECT_EQ(await(fill(service)), expected);
    EXPECT_EQ(QString::fromUtf8(GitRepository::gitIn(cache, {u"rev-parse"_s, u"refs/remotes/origin/main"_s}))
                  .trimmed(),
              next);
    EXPECT_EQ(credentialSteps(github), 1);
    for (const RecordedGitCall &call : github.calls())
        EXPECT_FALSE(call.arguments.contains(u"clone"_s)) << call.arguments.join(u' ').toStdString();
}

// A folder that holds files but no marker counts as someone else's. The fill must fail before its
// first git call, so the note survives and the fake records nothing.
TEST_F(LocalRepositoryCacheTest, RefusesAFolderWithoutItsMarkerAndLeavesItAlone)
{
    const QString cache = harness.supportPath(u"repositories/acme-app--repo-42"_s);
    writeFile(cache + u"/notes.txt"_s, "mine\n");
    Service &service = startScoped();

    const std::optional<LocalCodexExecutionError> error = failureOf<LocalCodexExecutionError>(fill(service));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(),
              u"The Corvane repository cache path is not managed by Corvane: "_s + cache);
    EXPECT_EQ(readFile(cache + u"/notes.txt"_s), QByteArray("mine\n"));
    EXPECT_EQ(github.calls().size(), 0);
}

// The marker alone lets the service replace the folder. A single fill must notice the broken git
// data, drop the folder and clone afresh, without the caller having to try again.
TEST_F(LocalRepositoryCacheTest, ReplacesAMarkedFolderWhoseGitDataIsBrokenInTheSameFill)
{
    const QString cache = harness.supportPath(u"repositories/acme-app--repo-42"_s);
    // The same content the first test reads back from a fresh clone, but with no git data beside
    // it.
    writeFile(cache + u"/.corvane-repository-cache"_s, "corvane-repository-cache\n");
    writeFile(cache + u"/leftover.txt"_s, "x");
    Service &service = startScoped();

    EXPECT_EQ(await(fill(service)), cache);

    // Had the clone been merged into the old folder, this file would still be there.
    EXPECT_FALSE(QFileInfo::exists(cache + u"/leftover.txt"_s));
    EXPECT_EQ(QString::fromUtf8(GitRepository::gitIn(cache, {u"rev-parse"_s, u"refs/remotes/origin/main"_s}))
                  .trimmed(),
              head);
    EXPECT_EQ(strayEntries(), QStringList());
}

TEST_F(LocalRepositoryCacheTest, ABrokenCacheInsideAnotherRepositoryIsNotTakenForThatRepository)
{
    // The data folder lies inside a repository of the user's own; git would
    // answer for that one from the broken cache folder.
    const QString outer = harness.dataHome();
    // A new repository has neither refs nor remotes, so the two empty listings at the end prove
    // that the fill wrote nothing into it.
    GitRepository::gitIn(outer, {u"init"_s, u"-q"_s});
    const QString cache = harness.supportPath(u"repositories/acme-app--repo-42"_s);
    writeFile(cache + u"/.corvane-repository-cache"_s, "corvane-repository-cache\n");
    writeFile(cache + u"/leftover.txt"_s, "x");
    Service &service = startScoped();

    EXPECT_EQ(await(fill(service)), cache);

    EXPECT_FALSE(QFileInfo::exists(cache + u"/leftover.txt"_s));
    EXPECT_EQ(QString::fromUtf8(GitRepository::gitIn(cache, {u"rev-parse"_s, u"refs/remotes/origin/main"_s}))
                  .trimmed(),
              head);
    EXPECT_EQ(QString::fromUtf8(GitRepository::gitIn(outer, {u"for-each-ref"_s})), QString());
    EXPECT_EQ(QString::fromUtf8(GitRepository::gitIn(outer, {u"remote"_s})), QString());
}

TEST_F(LocalRepositoryCacheTest, AFailedCloneFailsEveryWaiterAlikeLeavesNothingAndIsTriedAgain)
{
    Service &service = startScoped();
    // The second waiter runs under its own task, which needs its own recorded scope to reach the
    // clone at all.
    service.setExpectedGitRepository(u"task-2"_s, repositoryName);
    const QString cache = harness.supportPath(u"repositories/acme-app--repo-42"_s);

    // Both fills are started before either is awaited, so the second arrives while the first is
    // still under way and shares its clone. Awaiting the first at once would give two separate
    // attempts.
    QCoro::Task<QString> first = fill(service, u"ghs_wrong"_s);
    QCoro::Task<QString> second = service.sharedRepositoryCache(u"task-2"_s, repository, u"main"_s,
                                                                FakeGitHub::url(repositoryName), u"ghs_wrong"_s);
    std::optional<QString> firstError;
    std::optional<QString> secondError;
    try {
        await(std::move(first));
    } catch (const std::exception &error) {
        firstError = QString::fromUtf8(error.what());
    }
    // Awaited in its own block, so the first failure does not keep the second from being observed.
    try {
        await(std::move(second));
    } catch (const std::exception &error) {
        secondError = QString::fromUtf8(error.what());
    }

    // Two empty values would also compare equal, so a failure has to be established before the
    // messages are compared.
    ASSERT_TRUE(firstError);
    EXPECT_EQ(firstError, secondError);
    // One credential step for two callers shows that they waited on the same clone.
    EXPECT_EQ(credentialSteps(github), 1);
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_EQ(strayEntries(), QStringList());

    // The failure is not remembered: the same running service fills the same path once the token
    // is right.
    EXPECT_EQ(await(fill(service)), cache);
}

TEST_F(LocalRepositoryCacheTest, FailsWithoutTheTasksRecordedScopeAndRunsNothing)
{
    Service &service = startScoped();
    // Takes back the scope that startScoped has just recorded for task-1.
    service.setExpectedGitRepository(u"task-1"_s, std::nullopt);

    const std::optional<LocalCodexExecutionError> error = failureOf<LocalCodexExecutionError>(fill(service));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), u"Authenticated Git repository scope is unavailable."_s);
    EXPECT_EQ(github.calls().size(), 0);
    EXPECT_EQ(strayEntries(), QStringList());
}

} // namespace
