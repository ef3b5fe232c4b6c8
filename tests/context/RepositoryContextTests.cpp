/*
 * Drives the repository list of a workspace against a fake service and user defaults kept in a
 * settings file: loading, selecting, refreshing, switching workspace and signing out. A test
 * queues replies in the order the requests will use them, awaits the context's tasks, then checks
 * both the context and the stored keys. The cached list and the cached repository name are stored
 * per user and workspace, the selection per workspace only. Several tests hold a task without
 * awaiting it, so that something else happens while its request is still out.
 */
#include "ContextTestSupport.h"

#include "context/RepositoryContext.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::testing;

namespace {

const QString user = QStringLiteral("user-1");
// Differs from the session's own workspace, so a request header with this id can come only from
// the argument passed to the context.
const QString workspace = QStringLiteral("ws-a");

class RepositoryContextTest : public ContextTest {
protected:
    static QByteArray repositories(const QList<QByteArray> &items) { return listJSON("repositories", items); }
    const QByteArray app = repositoryJSON("r1", "acme/app");
    const QByteArray web = repositoryJSON("r2", "acme/web");
    const QByteArray api = repositoryJSON("r3", "acme/api");
};

TEST_F(RepositoryContextTest, LoadsTheGivenWorkspacesListAndNamesThatWorkspace)
{
    service.enqueue(FakeReply::json(200, repositories({app, web})));
    RepositoryContext context(*defaults);

    await(context.load(client, workspace, user));

    const RecordedRequest request = service.lastRequest();
    EXPECT_EQ(request.target, "/api/v1/repositories");
    EXPECT_EQ(request.header("x-corvane-caller"), "RepositoryContext.load");
    // The session's current workspace is another one; the list asked for is
    // the one it is stored under.
    EXPECT_EQ(request.header("x-workspace-id"), "ws-a");
    EXPECT_EQ(context.repositories().size(), 2);
    // With two repositories and no stored choice nothing is picked; only a list of one selects by
    // itself.
    EXPECT_TRUE(context.isAllRepositoriesSelected());
    EXPECT_TRUE(context.hasLoaded());
    EXPECT_TRUE(defaults->data(QStringLiteral("corvane.cachedRepositories.user-1.ws-a")));
}

TEST_F(RepositoryContextTest, AWorkspaceWithOneRepositoryAlwaysFiltersByIt)
{
    service.enqueue(FakeReply::json(200, repositories({app})));
    service.enqueue(FakeReply::json(200, repositories({app})));
    RepositoryContext context(*defaults);

    await(context.load(client, workspace, user));
    EXPECT_EQ(context.selectedRepositoryID(), QStringLiteral("r1"));
    context.select(std::nullopt);
    EXPECT_TRUE(context.isAllRepositoriesSelected());
    // Choosing all drops the stored id even here, but the choice lasts only until the next load,
    // which picks the single repository again.
    EXPECT_FALSE(defaults->value(QStringLiteral("corvane.selectedRepositoryID.ws-a")));

    await(context.load(client, workspace, user));
    EXPECT_EQ(context.selectedRepositoryID(), QStringLiteral("r1"));

    // A second context on the same defaults gets the list and the selection from storage. The
    // request count stays at the two loads made above.
    RepositoryContext restored(*defaults);
    restored.restoreSnapshot(user, workspace);
    EXPECT_EQ(restored.selectedRepositoryID(), QStringLiteral("r1"));
    EXPECT_TRUE(restored.hasLoaded());
    EXPECT_EQ(service.requestCount(), 2);
}

TEST_F(RepositoryContextTest, ADisconnectedChoiceFallsBackToAllAndIsForgotten)
{
    service.enqueue(FakeReply::json(200, repositories({app, web, api})));
    service.enqueue(FakeReply::json(200, repositories({app, web})));
    RepositoryContext context(*defaults);
    await(context.load(client, workspace, user));
    context.select(QStringLiteral("r3"));
    // The selection key has no user in it, while the key of the cached name does. Purging has to
    // treat the two differently for that reason.
    EXPECT_EQ(defaults->string(QStringLiteral("corvane.selectedRepositoryID.ws-a")), QStringLiteral("r3"));
    EXPECT_EQ(defaults->string(QStringLiteral("corvane.cachedRepositoryName.user-1.ws-a")), QStringLiteral("acme/api"));

    // This list no longer has r3. The stored id and name must go along with the selection, or a
    // later restore could bring back a repository that is not connected.
    await(context.load(client, workspace, user));

    EXPECT_TRUE(context.isAllRepositoriesSelected());
    EXPECT_FALSE(defaults->value(QStringLiteral("corvane.selectedRepositoryID.ws-a")));
    EXPECT_FALSE(defaults->value(QStringLiteral("corvane.cachedRepositoryName.user-1.ws-a")));
}

TEST_F(RepositoryContextTest, SwitchingWorkspaceEmptiesTheListBeforeTheRequest)
{
    service.enqueue(FakeReply::json(200, repositories({app, web})));
    // The second load fails on purpose: the list then stays empty, and hasLoaded turning true
    // shows that it marks a finished attempt and not a successful one.
    service.enqueue(FakeReply::json(500, R"({"error":"Repositories are unavailable."})"));
    RepositoryContext context(*defaults);
    await(context.load(client, workspace, user));
    bool emptiedBeforeRequest = false;
    // The slot runs when the request reaches the service, before a reply can land, so it sees what
    // a user would see while waiting. It is connected after the first load and therefore observes
    // only the switch. With the context as receiver, the connection ends when the context is
    // destroyed.
    QObject::connect(&service, &FakeService::requestReceived, &context,
                     [&] { emptiedBeforeRequest = context.repositories().isEmpty() && !context.hasLoaded(); });

    await(context.load(client, QStringLiteral("ws-b"), user));

    EXPECT_TRUE(emptiedBeforeRequest);
    EXPECT_TRUE(context.repositories().isEmpty());
    EXPECT_TRUE(context.hasLoaded());
    EXPECT_EQ(context.errorMessage(), QStringLiteral("Repositories are unavailable."));
}

TEST_F(RepositoryContextTest, RefreshAsksTheServiceThenLoadsTheListAfresh)
{
    // The two replies carry different lists, so the result tells its source: r3 would come from
    // the POST, r1 and r2 come from the GET that follows.
    service.enqueue(FakeReply::json(200, repositories({api})));
    service.enqueue(FakeReply::json(200, repositories({app, web})));
    RepositoryContext context(*defaults);

    await(context.refresh(client, workspace, user));

    const QList<RecordedRequest> requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/v1/repositories/refresh");
    EXPECT_EQ(requests[0].header("x-corvane-caller"), "RepositoryContext.refresh");
    EXPECT_EQ(requests[0].header("x-workspace-id"), "ws-a");
    EXPECT_TRUE(requests[0].body.isEmpty());
    EXPECT_EQ(requests[1].method, "GET");
    // The refresh reply's own list is not used.
    ASSERT_EQ(context.repositories().size(), 2);
    EXPECT_EQ(context.repositories()[0].id, QStringLiteral("r1"));
    EXPECT_FALSE(context.isLoading());
}

TEST_F(RepositoryContextTest, AFailedRefreshSaysSoAndARefreshDuringALoadIsDropped)
{
    // The failed refresh stops after its POST and sends no GET, so it accounts for one request.
    service.enqueue(FakeReply::json(200, "[1]")); // does not decode: the fallback sentence
    RepositoryContext context(*defaults);

    await(context.refresh(client, workspace, user));
    EXPECT_EQ(context.errorMessage(), QStringLiteral("Repositories could not be refreshed. Try again."));
    EXPECT_TRUE(context.hasLoaded());

    // The delay keeps the load running while the refresh is called. The final count of two is the
    // failed POST plus this load; a refresh that was not dropped would add to it.
    service.enqueue(FakeReply{.status = 200, .body = repositories({app}), .delay = std::chrono::milliseconds(100)});
    auto loading = context.load(client, workspace, user);
    await(context.refresh(client, workspace, user));
    await(std::move(loading));
    EXPECT_EQ(service.requestCount(), 2);
}

TEST_F(RepositoryContextTest, SelectingAllKeepsTheErrorWhileSelectingOneClearsIt)
{
    service.enqueue(FakeReply::json(200, repositories({app, web})));
    // Failing a second load of the same workspace leaves an error next to a list that can still be
    // selected from, which the steps below need.
    service.enqueue(FakeReply::json(500, R"({"error":"Try later."})"));
    RepositoryContext context(*defaults);
    await(context.load(client, workspace, user));
    await(context.load(client, workspace, user));
    ASSERT_TRUE(context.errorMessage());

    context.select(std::nullopt);
    EXPECT_TRUE(context.errorMessage());
    context.select(QStringLiteral("r2"));
    EXPECT_FALSE(context.errorMessage());
    // An id that is not in the list is ignored; the earlier choice stays and does not fall back to
    // all.
    context.select(QStringLiteral("r-unknown"));
    EXPECT_EQ(context.selectedRepositoryID(), QStringLiteral("r2"));
}

TEST_F(RepositoryContextTest, PurgingRemovesTheRememberedUsersStateAndEverySelection)
{
    // Covers two users, two workspaces for the first of them, keys without a user and one
    // unrelated key, to show exactly how far a purge reaches.
    const QStringList seeded = {
        QStringLiteral("corvane.cachedRepositories.user-1.ws-a"),   QStringLiteral("corvane.cachedRepositories.user-1.ws-b"),
        QStringLiteral("corvane.cachedRepositories.user-2.ws-a"),   QStringLiteral("corvane.cachedRepositoryName.user-1.ws-a"),
        QStringLiteral("corvane.cachedRepositoryName.user-2.ws-a"), QStringLiteral("corvane.selectedRepositoryID.ws-a"),
        QStringLiteral("corvane.selectedRepositoryID.ws-z"),        QStringLiteral("corvane.cachedRepositoryName"),
        QStringLiteral("corvane.appearance"),
    };
    for (const QString &stored : seeded)
        defaults->setValue(stored, QStringLiteral("x"));
    RepositoryContext context(*defaults);
    context.restoreSnapshot(user, workspace); // remembers the user; the values do not decode

    context.purgeCachedState();

    QStringList left = defaults->keys();
    left.sort();
    // Three of the nine keys stay. The lists of user-1 go for both workspaces, although only ws-a
    // was restored, and selections go for every workspace because their keys name no user. What
    // belongs to user-2 and the appearance setting is left alone.
    EXPECT_EQ(left, (QStringList{QStringLiteral("corvane.appearance"), QStringLiteral("corvane.cachedRepositories.user-2.ws-a"),
                                 QStringLiteral("corvane.cachedRepositoryName.user-2.ws-a")}));
    EXPECT_FALSE(context.userID());
}

TEST_F(RepositoryContextTest, TheCachedNameKeyDependsOnTheUser)
{
    EXPECT_EQ(RepositoryContext::cachedRepositoryNameKey(workspace, user),
              QStringLiteral("corvane.cachedRepositoryName.user-1.ws-a"));
    EXPECT_EQ(RepositoryContext::cachedRepositoryNameKey(workspace, std::nullopt),
              QStringLiteral("corvane.cachedRepositoryName.ws-a"));
    EXPECT_EQ(RepositoryContext::cachedRepositoryNameKey(workspace, QStringLiteral("")),
              QStringLiteral("corvane.cachedRepositoryName.ws-a"));
}


TEST_F(RepositoryContextTest, ALoadLeftBehindByASwitchLetsTheNextRefreshThrough)
{
    service.enqueue(FakeReply::json(200, repositories({app, web})));
    service.enqueue(FakeReply::json(200, repositories({})));
    // Used by the GET after the refresh. The empty list before it answers the POST, and the first
    // reply belongs to the load that is left behind.
    service.enqueue(FakeReply::json(200, repositories({api})));
    RepositoryContext context(*defaults);
    auto leftBehind = context.load(client, workspace, user);

    context.restoreSnapshot(user, QStringLiteral("ws-b"));
    // The switch must end the loading state at once. If it lasted, the refresh below would be
    // dropped as one made during a load.
    EXPECT_FALSE(context.isLoading());
    // Lets the late reply for ws-a land while ws-b is current; it must neither fill the list nor
    // touch the loading state.
    await(std::move(leftBehind));
    EXPECT_TRUE(context.repositories().isEmpty());
    EXPECT_FALSE(context.isLoading());

    await(context.refresh(client, QStringLiteral("ws-b"), user));

    ASSERT_EQ(service.requestCount(), 3);
    EXPECT_EQ(service.requests()[1].target, "/api/v1/repositories/refresh");
    EXPECT_EQ(context.selectedRepositoryID(), QStringLiteral("r3"));
    EXPECT_FALSE(context.isLoading());
}

TEST_F(RepositoryContextTest, AReplyAfterSignOutWritesNothing)
{
    struct Case {
        const char *name;
        bool reset;
    };
    // Purging alone must be enough to disown a running load, and a reset before it must not change
    // that.
    for (const Case &c : {Case{"purged", false}, Case{"reset and purged", true}}) {
        SCOPED_TRACE(c.name);
        // Both rounds share the fixture's defaults, so each one starts by emptying them.
        for (const QString &stored : defaults->keys())
            defaults->remove(stored);
        // One repository: a landing reply would select it and store its keys.
        service.enqueue(FakeReply::json(200, repositories({app})));
        RepositoryContext context(*defaults);
        auto loading = context.load(client, workspace, user);

        if (c.reset)
            context.reset();
        context.purgeCachedState();
        await(std::move(loading));

        EXPECT_TRUE(context.repositories().isEmpty());
        EXPECT_FALSE(context.isLoading());
        EXPECT_EQ(defaults->keys(), QStringList());
    }
}

} // namespace
