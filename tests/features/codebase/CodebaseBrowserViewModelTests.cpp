/*
 * Drives the codebase browser's view model end to end over a loopback HTTP service and checks both
 * what it shows and which requests it sends. A test scripts replies by target, calls the view
 * model, waits with await() or eventually(), then compares state and request counts. The client
 * asks the session for a token before it sends, so blocking that one call lets a test make a reply
 * arrive after newer work has begun. The search tests run on a hand-moved clock, so a typed text
 * sends nothing until the test advances past the debounce.
 */
#include "CodebaseBrowserTestSupport.h"

#include "../tasks/TasksViewModelTestSupport.h"

#include "core/APIClient.h"
#include "features/codebase/CodebaseBrowserService.h"
#include "features/codebase/CodebaseBrowserViewModel.h"

#include <QHash>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// The id doubles as the name, so repo-a becomes acme/repo-a. Leaving out the default branch gives
// nullopt, which is not the same as an empty string: the default branch cases below rely on that
// difference.
RepositoryDTO repository(const QString &id, std::optional<QString> defaultBranch = std::nullopt)
{
    return RepositoryDTO{.id = id, .owner = u"acme"_s, .name = id, .fullName = u"acme/"_s + id,
                         .defaultBranch = std::move(defaultBranch), .connected = true};
}

const RepositoryDTO repoA = repository(u"repo-a"_s);
const RepositoryDTO repoB = repository(u"repo-b"_s);
// Equal to the id that HoldingSession hands out, so a test that must tell the given workspace from
// the session's has to pass another one, such as ws-b below.
const std::optional<QString> workspace = u"ws-a"_s;

// The target helpers build their strings with the service's own path functions, so a scripted
// reply is found whatever encoding those use. The path format itself is therefore not what these
// tests check.
QByteArray branchesTarget(const RepositoryDTO &repo)
{
    return CodebaseBrowserService::branchesPath(repo.id).toUtf8();
}
// An empty path stands for the root level of the branch.
QByteArray treeTarget(const RepositoryDTO &repo, const QString &branch, const QString &path = {})
{
    return CodebaseBrowserService::treePath(repo.id, branch, path).toUtf8();
}
QByteArray fileTarget(const RepositoryDTO &repo, const QString &branch, const QString &path)
{
    return CodebaseBrowserService::filePath(repo.id, branch, path).toUtf8();
}
QByteArray searchTarget(const RepositoryDTO &repo, const QString &branch, const QString &query)
{
    return CodebaseBrowserService::searchPath(repo.id, branch, query).toUtf8();
}

// Keeps the order of the entries, so comparing its result also checks the order in which the view
// model lists them.
QStringList pathsOf(const QList<CodebaseBrowserTreeEntry> &entries)
{
    QStringList paths;
    for (const CodebaseBrowserTreeEntry &entry : entries)
        paths.append(entry.path);
    return paths;
}

// A signed-in session that holds chosen requests back before they are sent,
// counted in the order the client asks for their token, so the test decides
// the order in which replies land.
class HoldingSession final : public SessionProviding {
public:
    // The request `skip` requests from now waits until releaseNext().
    void holdAfter(int skip) { m_holds.append(m_asked + skip); }
    qsizetype heldCount() const { return m_held.size(); }
    // Sends the oldest request held back.
    void releaseNext()
    {
        // The latch leaves the list before it signals, so code resumed by the signal already sees
        // the lower count. With nothing held, the call does nothing.
        if (!m_held.isEmpty())
            Q_EMIT m_held.takeFirst()->opened();
    }

    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        // The counter moves on with every call, held or not, and a mark is used up once it
        // matches. After five calls the counter stands at 5 and holdAfter(1) marks 6: the next
        // call takes 5 and passes, the one after it takes 6 and waits.
        if (m_holds.removeOne(m_asked++)) {
            // Shared with the list because releaseNext() gives up the list's share as it signals.
            // The coroutine's own copy keeps the signalling object alive while it resumes.
            const auto latch = std::make_shared<SessionLatch>();
            // Listed before the wait begins, so heldCount() rises as soon as the request is
            // stopped, which is what holdingRequest() waits for.
            m_held.append(latch);
            co_await qCoro(latch.get(), &SessionLatch::opened);
        }
        co_return std::optional<QString>(u"token-abc"_s);
    }
    // Supplies the workspace header when a load names no workspace, as the test of workspace
    // changes checks.
    QCoro::Task<std::optional<QString>> workspaceId() override { co_return std::optional<QString>(u"ws-a"_s); }
    QCoro::Task<std::optional<QString>> currentUserId() override { co_return std::optional<QString>(); }

private:
    qint64 m_asked = 0;
    QList<qint64> m_holds;
    QList<std::shared_ptr<SessionLatch>> m_held;
};

// A browser view model on the loopback fake through the real REST client
// and browser service, with a scripted sleep. The fake answers each raw
// target from serve() (a later call replaces the reply); anything else gets
// a 404. A request can be held back before it is sent (holdingRequest).
class CodebaseBrowserViewModelTest : public ::testing::Test {
protected:
    CodebaseBrowserViewModelTest()
    {
        // The lookup takes the whole raw target and ignores the method. It reads the table when a
        // request arrives, so a held request gets the reply scripted at its release, not the one
        // in place when it was started.
        service.setHandler([this](const RecordedRequest &request) {
            return m_routes.value(request.target, FakeReply::json(404, R"({"error":"No scripted reply"})"));
        });
        // Repository A: main holds a folder and a file, dev a file of its own.
        serve(branchesTarget(repoA), branchesReply(repoA.id, u"main"_s, {u"main"_s, u"dev"_s}));
        serve(treeTarget(repoA, u"main"_s), treeReply(u"main"_s, {folder(u"src"_s), sourceFile(u"README.md"_s)}));
        serve(treeTarget(repoA, u"main"_s, u"src"_s), treeReply(u"main"_s, {sourceFile(u"src/app.swift"_s)}));
        serve(treeTarget(repoA, u"dev"_s), treeReply(u"dev"_s, {sourceFile(u"dev.txt"_s)}));
        serve(fileTarget(repoA, u"main"_s, u"README.md"_s), fileReply(readme));
        serve(fileTarget(repoA, u"main"_s, u"src/app.swift"_s), fileReply(app));
        serve(branchesTarget(repoB), branchesReply(repoB.id, u"trunk"_s, {u"trunk"_s}));
        serve(treeTarget(repoB, u"trunk"_s), treeReply(u"trunk"_s, {sourceFile(u"b.txt"_s)}));
    }

    // Destroys the view model while the session, client and network still stand, then turns the
    // event loop twice so that work left queued can run before those members go as well.
    ~CodebaseBrowserViewModelTest() override
    {
        model.reset();
        QTest::qWait(0);
        QTest::qWait(0);
    }

    void serve(const QByteArray &target, FakeReply reply) { m_routes.insert(target, std::move(reply)); }

    // Counts by exact target over the life of the fixture, whatever the reply was and even when
    // the view model has been replaced in between.
    qsizetype requestsTo(const QByteArray &target) const
    {
        qsizetype count = 0;
        for (const RecordedRequest &request : service.requests())
            count += request.target == target ? 1 : 0;
        return count;
    }

    // Runs `start` with its request after the first `passing` ones held
    // back before it is sent.
    void holdingRequest(int passing, const std::function<void()> &start)
    {
        // The mark has to be set before start() runs, since start() may ask for its token at once.
        // loadBranches() asks for the branch list and then the root, so a passing of 0 holds the
        // list, while 1 lets the list through and holds the root.
        const qsizetype held = session.heldCount();
        session.holdAfter(passing);
        start();
        EXPECT_TRUE(eventually([&] { return session.heldCount() == held + 1; })) << "a request is held back";
    }
    // Hands the load back unfinished, so the caller can start other work first and await it after
    // releaseHeld(). The optional carries the task out of a callback that returns nothing.
    QCoro::Task<void> holdingLoad(int passing, const std::function<QCoro::Task<void>()> &start)
    {
        std::optional<QCoro::Task<void>> task;
        holdingRequest(passing, [&] { task.emplace(start()); });
        return std::move(*task);
    }

    // Lets the oldest held request go and waits until its reply has landed.
    void releaseHeld()
    {
        // Read before the release, so a quick reply cannot be missed. The counter rises for every
        // finished reply on the network manager, not just the released one. The extra turn of the
        // event loop afterwards lets the view model take the reply in.
        const int answeredBefore = answered;
        session.releaseNext();
        EXPECT_TRUE(eventually([&] { return answered > answeredBefore; }));
        QTest::qWait(0);
    }

    // Repository A loaded on main with its root.
    void loadRepoA() { await(model->loadBranches(repoA, workspace)); }

    void advancePastDebounce()
    {
        // Uses the view model's own constant, so the helper follows a changed delay. The turn of
        // the event loop lets the woken search go on to its request.
        sleeper.advance(CodebaseBrowserViewModel::searchDebounce);
        QTest::qWait(0);
    }

    // Served by the constructor and compared with selectedFile() in the tests. Members are set up
    // before the constructor body runs, so both are ready there.
    const CodebaseBrowserFile readme = textFile(u"main"_s, u"README.md"_s, u"# Read me"_s);
    const CodebaseBrowserFile app = textFile(u"main"_s, u"src/app.swift"_s, u"let x = 1"_s);

    // The order matters from here on: the client needs the service's address, the network and the
    // session, the browser needs the client, and the view model needs the browser and the sleeper.
    // Destruction runs the other way round.
    FakeService service;
    QNetworkAccessManager network;
    HoldingSession session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    CodebaseBrowserService browser{client};
    ManualMonotonicClock clock;
    ScriptedSleeper sleeper{clock};
    int answered = 0;
    // Some tests put a fresh view model here for each pass to start without caches. Those that
    // leave out the scripted sleep do not search.
    std::unique_ptr<CodebaseBrowserViewModel> model = std::make_unique<CodebaseBrowserViewModel>(
        browser, CodebaseBrowserViewModelEnvironment{.sleep = sleeper.sleeper()});

private:
    QHash<QByteArray, FakeReply> m_routes;
    // Declared after network and answered because it uses both, and members are initialised in the
    // order they are declared.
    QMetaObject::Connection m_answered =
        QObject::connect(&network, &QNetworkAccessManager::finished, [this] { ++answered; });
};

// ---- branches and the root level

TEST_F(CodebaseBrowserViewModelTest, LoadsTheBranchesThenTheDefaultBranchsRoot)
{
    loadRepoA();
    EXPECT_EQ(model->branches(), (QList<CodebaseBrowserBranch>{{.name = u"main"_s}, {.name = u"dev"_s}}));
    EXPECT_EQ(model->selectedBranch(), u"main"_s);
    EXPECT_EQ(pathsOf(model->rootEntries()), (QStringList{u"src"_s, u"README.md"_s}));
    EXPECT_FALSE(model->isLoadingBranches());
    EXPECT_TRUE(model->loadingDirectoryKeys().isEmpty());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(service.lastRequest().header("x-workspace-id"), "ws-a");
    // The root is cached like any folder, under its branch and an empty path.
    EXPECT_TRUE(model->entriesByKey().contains(CodebaseBrowserViewModel::directoryKey(u"main"_s, u""_s)));
    // The NUL keeps branch and path apart. With a slash in its place, branch a/b with path c and
    // branch a with path b/c would both give a/b/c.
    EXPECT_EQ(CodebaseBrowserViewModel::directoryKey(u"main"_s, u"src/app"_s), u"main"_s + QChar(u'\0') + u"src/app"_s);
}

TEST_F(CodebaseBrowserViewModelTest, ChoosesTheDefaultBranchFromTheReplyTheRepositoryOrMain)
{
    struct Case {
        const char *name;
        QString replyDefault;
        std::optional<QString> repositoryDefault;
        QStringList names;
        QString selected;
        QStringList branches;
    };
    // An empty default in the reply counts as none and falls through to the repository's. There
    // only nullopt falls through to main: an empty string that is present is taken as it is. The
    // list stays as replied even when the chosen branch is not in it, as with release, while an
    // empty list becomes main alone.
    const QList<Case> cases = {
        {"the reply's", u"dev"_s, u"trunk"_s, {u"main"_s, u"dev"_s}, u"dev"_s, {u"main"_s, u"dev"_s}},
        {"the repository's", u""_s, u"trunk"_s, {u"main"_s}, u"trunk"_s, {u"main"_s}},
        {"the repository's empty one", u""_s, u""_s, {u"main"_s}, u""_s, {u"main"_s}},
        {"main, alone", u""_s, std::nullopt, {}, u"main"_s, {u"main"_s}},
        {"not listed", u"release"_s, std::nullopt, {u"main"_s}, u"release"_s, {u"main"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an id of its own, since a load for the repository and workspace already
        // shown would be skipped.
        const RepositoryDTO repo = repository(u"repo-"_s + QString::fromUtf8(c.name), c.repositoryDefault);
        serve(branchesTarget(repo), branchesReply(repo.id, c.replyDefault, c.names));
        await(model->loadBranches(repo, workspace));
        EXPECT_EQ(model->selectedBranch(), c.selected);
        EXPECT_EQ(model->defaultBranch(), c.selected);
        QStringList names;
        for (const CodebaseBrowserBranch &branch : model->branches())
            names.append(branch.name);
        EXPECT_EQ(names, c.branches);
    }
}

TEST_F(CodebaseBrowserViewModelTest, LoadsAgainOnlyForAnotherRepositoryOrWorkspaceOrWhenForced)
{
    loadRepoA();
    model->toggleDirectory(u"src"_s);
    // Fills the cache for src on main, which the later steps read to tell a kept cache from a
    // cleared one.
    ASSERT_TRUE(eventually([&] { return !model->entries(u"src"_s).isEmpty(); }));

    await(model->loadBranches(repoA, workspace));
    EXPECT_EQ(requestsTo(branchesTarget(repoA)), 1) << "same repository and workspace";

    // Forced: the branch list again, every cache kept, the root not asked again.
    model->selectBranch(u"dev"_s);
    // The root of dev has to be loaded before the forced load, or the count of one below would not
    // show that the cache was used.
    ASSERT_TRUE(eventually([&] { return !model->rootEntries().isEmpty(); }));
    await(model->loadBranches(repoA, workspace, true));
    EXPECT_EQ(requestsTo(branchesTarget(repoA)), 2);
    EXPECT_EQ(model->selectedBranch(), u"dev"_s) << "a listed selection is kept";
    EXPECT_EQ(requestsTo(treeTarget(repoA, u"dev"_s)), 1);

    // A forced reply that no longer lists the selection switches to the default.
    serve(branchesTarget(repoA), branchesReply(repoA.id, u"main"_s, {u"main"_s}));
    await(model->loadBranches(repoA, workspace, true));
    EXPECT_EQ(model->selectedBranch(), u"main"_s);
    EXPECT_EQ(pathsOf(model->entries(u"src"_s)), QStringList{u"src/app.swift"_s}) << "caches kept";

    // Each pass differs from the workspace before it, ws-a to ws-b to none, so neither load is
    // skipped. The branch requests add up to five: the first load, two forced ones and these two.
    for (const std::optional<QString> &other : {std::optional<QString>(u"ws-b"_s), std::optional<QString>()}) {
        await(model->loadBranches(repoA, other));
        EXPECT_EQ(model->workspaceID(), other);
        EXPECT_TRUE(model->entries(u"src"_s).isEmpty()) << "another workspace starts clean";
    }
    EXPECT_EQ(requestsTo(branchesTarget(repoA)), 5);
    EXPECT_EQ(service.lastRequest().header("x-workspace-id"), "ws-a") << "absent: the session's workspace";
}

// Unlike a forced load, a refresh keeps neither the selection nor the caches. Selecting dev
// beforehand makes the return to main visible, and main's root, asked for once by the first load,
// is asked for a second time.
TEST_F(CodebaseBrowserViewModelTest, RefreshLandsOnTheDefaultBranchWithEverythingLoadedAgain)
{
    loadRepoA();
    model->openFile(u"README.md"_s);
    ASSERT_TRUE(eventually([&] { return model->selectedFile().has_value(); }));
    model->selectBranch(u"dev"_s);
    ASSERT_TRUE(eventually([&] { return !model->rootEntries().isEmpty(); }));

    await(model->refresh(repoA, workspace));
    EXPECT_EQ(model->selectedBranch(), u"main"_s);
    EXPECT_EQ(model->selectedPath(), std::nullopt);
    EXPECT_EQ(requestsTo(treeTarget(repoA, u"main"_s)), 2);
    EXPECT_FALSE(model->entriesByKey().contains(CodebaseBrowserViewModel::directoryKey(u"dev"_s, u""_s)));
}

// The workspace passed along with no repository is not kept either, and the selected branch
// becomes an empty string, not null.
TEST_F(CodebaseBrowserViewModelTest, NoRepositoryClearsEverythingHeld)
{
    loadRepoA();
    await(model->loadBranches(std::nullopt, workspace));
    EXPECT_EQ(model->repositoryID(), std::nullopt);
    EXPECT_EQ(model->workspaceID(), std::nullopt);
    EXPECT_TRUE(model->branches().isEmpty());
    EXPECT_TRUE(model->entriesByKey().isEmpty());
    EXPECT_EQ(model->selectedBranch(), u""_s);
}

// ---- replies that come back after the screen moved on

// The screen cancels its load when the repository changes. Neither a
// cancelled nor a late reply of the first A may touch the state of the
// second A, whose root is loading under the same key.
TEST_F(CodebaseBrowserViewModelTest, ARootReplyFromBeforeASwitchToBAndBackLeavesTheNewLoadAlone)
{
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "late");
        // Starts each pass without caches, so the first load of repository A really sends both its
        // requests.
        model = std::make_unique<CodebaseBrowserViewModel>(browser);
        const CancellationToken firstA = CancellationToken::create();
        QCoro::Task<void> first = holdingLoad(1, [&] { return model->loadBranches(repoA, workspace, false, firstA); });
        if (cancelled)
            firstA.cancel();
        // Both of B's requests go straight through, because the single mark was used up by the
        // first A's root.
        await(model->loadBranches(repoB, workspace));
        EXPECT_EQ(pathsOf(model->rootEntries()), QStringList{u"b.txt"_s});

        // The first A's root request leaves only on release, so it would bring second.txt as well.
        // That the root is still empty after it lands is what shows the reply was dropped.
        serve(treeTarget(repoA, u"main"_s), treeReply(u"main"_s, {sourceFile(u"second.txt"_s)}));
        QCoro::Task<void> second = holdingLoad(1, [&] { return model->loadBranches(repoA, workspace); });
        releaseHeld(); // the first A's root
        await(std::move(first));
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        EXPECT_TRUE(model->isLoadingDirectory(u""_s)) << "the second A's key is its own";
        EXPECT_TRUE(model->rootEntries().isEmpty());

        // Now the second A's own request goes out, and its reply is the one that may fill the root
        // and clear the loading key.
        releaseHeld();
        await(std::move(second));
        EXPECT_EQ(pathsOf(model->rootEntries()), QStringList{u"second.txt"_s});
        EXPECT_TRUE(model->loadingDirectoryKeys().isEmpty());
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        // Puts the fixture's reply back, so the next pass starts from the same routes.
        serve(treeTarget(repoA, u"main"_s), treeReply(u"main"_s, {folder(u"src"_s), sourceFile(u"README.md"_s)}));
    }
}

// Tries both ways for A to lose: cancelled, or left to fail with a 500 once B is current. Either
// way A must show no error and must not lower the loading flag that now belongs to B.
TEST_F(CodebaseBrowserViewModelTest, ABranchLoadOvertakenByAnotherRepositoryEndsSilently)
{
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "failing late");
        model = std::make_unique<CodebaseBrowserViewModel>(browser);
        serve(branchesTarget(repoA), browserFailure(500, "Branches are down."));
        const CancellationToken tokenA = CancellationToken::create();
        QCoro::Task<void> loadA = holdingLoad(0, [&] { return model->loadBranches(repoA, workspace, false, tokenA); });
        if (cancelled)
            tokenA.cancel();
        // Held as well, so B is still loading when A ends. Had B finished by then, the flag would
        // be down already and could not show whether A had touched it.
        QCoro::Task<void> loadB = holdingLoad(0, [&] { return model->loadBranches(repoB, workspace); });

        releaseHeld(); // A's branches
        await(std::move(loadA));
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        EXPECT_TRUE(model->isLoadingBranches()) << "B's load is still under way";

        releaseHeld();
        await(std::move(loadB));
        EXPECT_FALSE(model->isLoadingBranches());
        EXPECT_EQ(model->selectedBranch(), u"trunk"_s);
        EXPECT_EQ(model->errorMessage(), std::nullopt);
    }
}

// The cancel comes once the branch list is in, so the return must reuse that list and ask for the
// root alone. This gives one branch request and two for the root: the cancelled one, sent on
// release, and the new one. Skipping the second load because repository and workspace match would
// leave the screen empty.
TEST_F(CodebaseBrowserViewModelTest, LeavingWhileTheRootLoadsThenComingBackLoadsTheRoot)
{
    const CancellationToken screen = CancellationToken::create();
    QCoro::Task<void> load = holdingLoad(1, [&] { return model->loadBranches(repoA, workspace, false, screen); });
    screen.cancel();
    releaseHeld();
    await(std::move(load));
    EXPECT_EQ(model->errorMessage(), std::nullopt) << "a cancel is silent";
    EXPECT_TRUE(model->loadingDirectoryKeys().isEmpty()) << "and leaves no loading key";

    await(model->loadBranches(repoA, workspace));
    EXPECT_EQ(requestsTo(branchesTarget(repoA)), 1);
    EXPECT_EQ(requestsTo(treeTarget(repoA, u"main"_s)), 2);
    EXPECT_EQ(pathsOf(model->rootEntries()), (QStringList{u"src"_s, u"README.md"_s}));
}

// Unlike a switch to another repository, this starts no newer load whose end would lower the
// loading flag, so the flag has to come down without one.
TEST_F(CodebaseBrowserViewModelTest, ABranchLoadLeftForNoRepositoryDoesNotStayLoading)
{
    QCoro::Task<void> load = holdingLoad(0, [&] { return model->loadBranches(repoA, workspace); });
    await(model->loadBranches(std::nullopt, workspace));
    releaseHeld();
    await(std::move(load));
    EXPECT_FALSE(model->isLoadingBranches());
    EXPECT_TRUE(model->branches().isEmpty());
}

// ---- branches, folders and files from the cache

TEST_F(CodebaseBrowserViewModelTest, ReopensWhatWasLoadedWithoutARequest)
{
    loadRepoA();
    model->toggleDirectory(u"src"_s);
    ASSERT_TRUE(eventually([&] { return !model->entries(u"src"_s).isEmpty(); }));
    model->openFile(u"README.md"_s);
    ASSERT_TRUE(eventually([&] { return model->selectedFile() == readme; }));
    model->openFile(u"src/app.swift"_s);
    ASSERT_TRUE(eventually([&] { return model->selectedFile() == app; }));

    model->selectBranch(u"dev"_s);
    // The expanded folders and the open file go with the branch that is left, although the loaded
    // levels and files stay cached.
    EXPECT_FALSE(model->isExpanded(u"src"_s));
    EXPECT_EQ(model->selectedPath(), std::nullopt);
    ASSERT_TRUE(eventually([&] { return !model->rootEntries().isEmpty(); }));
    serve(branchesTarget(repoA), browserFailure()); // no later load may pass unseen
    // From here on the count must stand still, as everything that follows has to come from the
    // caches.
    const int sent = service.requestCount();

    model->selectBranch(u"main"_s);
    EXPECT_EQ(pathsOf(model->rootEntries()), (QStringList{u"src"_s, u"README.md"_s})) << "at once";
    EXPECT_FALSE(model->isExpanded(u"src"_s)) << "collapsed";
    // Expand, collapse, expand: an odd number of toggles leaves the folder open, and none of them
    // may load the level again.
    model->toggleDirectory(u"src"_s);
    model->toggleDirectory(u"src"_s);
    model->toggleDirectory(u"src"_s);
    EXPECT_TRUE(model->isExpanded(u"src"_s));
    model->openFile(u"README.md"_s);
    // Checked without a wait, because a cached file is shown within the call itself.
    EXPECT_EQ(model->selectedFile(), readme);
    EXPECT_FALSE(model->isLoadingFile());
    // Gives a request started by mistake a chance to get out before the counts are compared.
    QTest::qWait(0);
    EXPECT_EQ(service.requestCount(), sent);
}

// A failed level is not cached as an empty one, and the folder stays expanded. Trying again
// therefore takes two toggles, and the level is asked for twice in all, the failed request
// included.
TEST_F(CodebaseBrowserViewModelTest, AFailedFolderLevelIsTriedAgainOnTheNextExpand)
{
    loadRepoA();
    serve(treeTarget(repoA, u"main"_s, u"src"_s), technicalFailure());
    model->toggleDirectory(u"src"_s);
    ASSERT_TRUE(eventually([&] { return model->errorMessage().has_value(); }));
    EXPECT_EQ(model->errorMessage(), CodebaseBrowserViewModel::filesLoadFailed);
    EXPECT_FALSE(model->isLoadingDirectory(u"src"_s));

    serve(treeTarget(repoA, u"main"_s, u"src"_s), treeReply(u"main"_s, {sourceFile(u"src/app.swift"_s)}));
    model->toggleDirectory(u"src"_s); // collapse: no request
    model->toggleDirectory(u"src"_s);
    ASSERT_TRUE(eventually([&] { return !model->entries(u"src"_s).isEmpty(); }));
    EXPECT_EQ(model->errorMessage(), std::nullopt) << "a loaded level clears the line";
    EXPECT_EQ(requestsTo(treeTarget(repoA, u"main"_s, u"src"_s)), 2);
}

TEST_F(CodebaseBrowserViewModelTest, EachFailureShowsItsOwnFallbackSentence)
{
    loadRepoA();
    const QList<std::pair<QByteArray, std::function<void()>>> cases = {
        {fileTarget(repoA, u"main"_s, u"README.md"_s), [&] { model->openFile(u"README.md"_s); }},
        {searchTarget(repoA, u"main"_s, u"ab"_s), [&] { model->search(u"ab"_s); advancePastDebounce(); }},
    };
    // Matched with the cases by index, so both lists must keep the same order.
    const QStringList sentences = {CodebaseBrowserViewModel::fileLoadFailed, CodebaseBrowserViewModel::searchFailed};
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(sentences[i].toStdString());
        serve(cases[i].first, technicalFailure());
        cases[i].second();
        // Waits for this very sentence and not just for some error, since the message of the case
        // before may still be showing.
        EXPECT_TRUE(eventually([&] { return model->errorMessage() == sentences[i]; }));
        EXPECT_FALSE(model->isLoadingFile());
        EXPECT_FALSE(model->isSearching());
    }

    serve(branchesTarget(repoA), technicalFailure());
    // Forced, because a plain load for the same repository and workspace would send nothing and so
    // could not fail.
    await(model->loadBranches(repoA, workspace, true));
    EXPECT_EQ(model->errorMessage(), CodebaseBrowserViewModel::branchesLoadFailed);
    EXPECT_FALSE(model->isLoadingBranches());
    EXPECT_EQ(pathsOf(model->rootEntries()), (QStringList{u"src"_s, u"README.md"_s})) << "what was shown stays";
}

// README.md is loaded first so that reopening it needs no request and lowers the loading flag at
// once, while the other file's request still waits. When that reply lands, good or failing, it
// must change neither the file shown nor the error line.
TEST_F(CodebaseBrowserViewModelTest, AFileReplyForAFileNoLongerOpenIsDropped)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "succeeding");
        model = std::make_unique<CodebaseBrowserViewModel>(browser);
        loadRepoA();
        model->openFile(u"README.md"_s);
        ASSERT_TRUE(eventually([&] { return model->selectedFile() == readme; }));
        serve(fileTarget(repoA, u"main"_s, u"src/app.swift"_s), fails ? technicalFailure() : fileReply(app));

        holdingRequest(0, [&] { model->openFile(u"src/app.swift"_s); });
        EXPECT_TRUE(model->isLoadingFile());
        model->openFile(u"README.md"_s); // cached: the other load runs on
        releaseHeld();
        EXPECT_EQ(model->selectedFile(), readme);
        EXPECT_EQ(model->selectedPath(), u"README.md"_s);
        EXPECT_FALSE(model->isLoadingFile());
        EXPECT_EQ(model->errorMessage(), std::nullopt);
    }
}

// No other file takes the place of the one left, so the switch itself has to lower the loading
// flag. The late reply must then not bring back a file that belongs to main.
TEST_F(CodebaseBrowserViewModelTest, ABranchSwitchEndsTheFileLoadOfTheBranchLeft)
{
    loadRepoA();
    holdingRequest(0, [&] { model->openFile(u"README.md"_s); });
    ASSERT_TRUE(model->isLoadingFile());
    model->selectBranch(u"dev"_s);
    EXPECT_FALSE(model->isLoadingFile()) << "no file is selected, none loads";
    releaseHeld();
    EXPECT_EQ(model->selectedFile(), std::nullopt);
    EXPECT_FALSE(model->isLoadingFile());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

// ---- search

TEST_F(CodebaseBrowserViewModelTest, TenKeystrokesSendOneSearchForTheLastText)
{
    loadRepoA();
    // Eleven characters with both spaces, so the loop from length 2 to 11 makes ten calls. The
    // last two differ only by the trailing space, and the request carries the trimmed appdelega.
    const QString typed = u" appdelega "_s;
    serve(searchTarget(repoA, u"main"_s, u"appdelega"_s),
          searchReply(u"main"_s, {{.path = u"src/AppDelegate.swift"_s, .name = u"AppDelegate.swift"_s}}));
    const int sent = service.requestCount();
    for (qsizetype length = 2; length <= typed.size(); ++length)
        model->search(typed.left(length));
    EXPECT_TRUE(model->isSearching());
    QTest::qWait(0);
    EXPECT_EQ(service.requestCount(), sent) << "nothing before the wait";

    advancePastDebounce();
    ASSERT_TRUE(eventually([&] { return !model->isSearching(); }));
    EXPECT_EQ(service.requestCount(), sent + 1);
    EXPECT_EQ(model->searchResults().size(), 1);
    // States the delay as a number, so a change to searchDebounce has to be made here too.
    EXPECT_EQ(sleeper.durations.last(), std::chrono::nanoseconds(220ms));
}

// Length is taken after trimming and by visible character. The emoji fills two UTF-16 units, and
// the e with its combining accent is two code points, yet each counts as one and is too short to
// search.
TEST_F(CodebaseBrowserViewModelTest, AQueryShorterThanTwoCharactersClearsTheResultsWithoutARequest)
{
    loadRepoA();
    serve(searchTarget(repoA, u"main"_s, u"ab"_s), searchReply(u"main"_s, {{.path = u"ab.c"_s, .name = u"ab.c"_s}}));
    // One user-perceived character, however many code units.
    for (const QString &query : {u"a"_s, u" a "_s, u"   "_s, u""_s, u"\U0001F600"_s, u"e\u0301"_s}) {
        SCOPED_TRACE(query.toStdString());
        // Results have to be showing first, or their removal could not be seen.
        model->search(u"ab"_s);
        advancePastDebounce();
        ASSERT_TRUE(eventually([&] { return !model->searchResults().isEmpty(); }));
        const int sent = service.requestCount();
        model->search(query);
        // Checked before the clock moves, because clearing does not wait for the debounce. The
        // advance that follows shows that no search was left pending.
        EXPECT_TRUE(model->searchResults().isEmpty());
        EXPECT_FALSE(model->isSearching());
        advancePastDebounce();
        EXPECT_EQ(service.requestCount(), sent);
    }
    // One search for ab in each of the six passes: the same text is sent again, not answered from
    // an earlier result.
    EXPECT_EQ(requestsTo(searchTarget(repoA, u"main"_s, u"ab"_s)), 6);
}

// The search field keeps its text through a branch, repository or refresh
// change, so its results must follow: the old branch's never show, the
// typed text is searched again where the screen is now.
TEST_F(CodebaseBrowserViewModelTest, AChangeOfBranchRepositoryOrARefreshSearchesTheTypedTextAgain)
{
    struct Case {
        const char *name;
        std::function<void(CodebaseBrowserViewModel &)> change;
        QByteArray newTarget;
    };
    const QList<Case> cases = {
        {"branch", [](auto &m) { m.selectBranch(u"dev"_s); }, searchTarget(repoA, u"dev"_s, u"app"_s)},
        {"repository", [](auto &m) { await(m.loadBranches(repoB, workspace)); },
         searchTarget(repoB, u"trunk"_s, u"app"_s)},
        {"refresh", [](auto &m) { await(m.refresh(repoA, workspace)); },
         searchTarget(repoA, u"main"_s, u"app"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model = std::make_unique<CodebaseBrowserViewModel>(
            browser, CodebaseBrowserViewModelEnvironment{.sleep = sleeper.sleeper()});
        loadRepoA();
        serve(searchTarget(repoA, u"main"_s, u"app"_s),
              searchReply(u"main"_s, {{.path = u"old.swift"_s, .name = u"old.swift"_s}}));
        // In the refresh case both targets are the same, so this replaces old.swift and the held
        // search brings new.swift too. In the other two cases the held search brings old.swift,
        // which must not show.
        serve(c.newTarget, searchReply(u"x"_s, {{.path = u"new.swift"_s, .name = u"new.swift"_s}}));
        model->search(u" app"_s);
        // search() alone sends nothing before the clock moves, so the mark set here falls on the
        // request that the advance lets out.
        holdingRequest(0, [&] { advancePastDebounce(); }); // the first search's request

        c.change(*model);
        // Advances a second time, so that a repeated search waiting out the debounce can be sent
        // while the first one is still held.
        advancePastDebounce();
        ASSERT_TRUE(eventually([&] { return requestsTo(c.newTarget) > 0 && !model->isSearching(); }));
        releaseHeld();
        EXPECT_EQ(model->searchResults(),
                  (QList<CodebaseBrowserSearchResult>{{.path = u"new.swift"_s, .name = u"new.swift"_s}}));
        // The text is kept as typed, with its leading space, although the requests carry app.
        EXPECT_EQ(model->searchQuery(), u" app"_s);
        EXPECT_FALSE(model->isSearching());
    }
}

// The newer search finishes first and the older one lands last, the order in which a late reply
// could overwrite the results. The two replies name different paths, so the path shown tells which
// search won.
TEST_F(CodebaseBrowserViewModelTest, ASearchOvertakenByANewerTextNeverShowsItsResults)
{
    loadRepoA();
    serve(searchTarget(repoA, u"main"_s, u"ab"_s), searchReply(u"main"_s, {{.path = u"ab"_s, .name = u"ab"_s}}));
    serve(searchTarget(repoA, u"main"_s, u"abc"_s), searchReply(u"main"_s, {{.path = u"abc"_s, .name = u"abc"_s}}));
    model->search(u"ab"_s);
    holdingRequest(0, [&] { advancePastDebounce(); });
    model->search(u"abc"_s);
    advancePastDebounce();
    ASSERT_TRUE(eventually([&] { return !model->isSearching(); }));
    releaseHeld();
    EXPECT_EQ(model->searchResults(), (QList<CodebaseBrowserSearchResult>{{.path = u"abc"_s, .name = u"abc"_s}}));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

} // namespace
} // namespace corvane::testing
