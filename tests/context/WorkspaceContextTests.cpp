/*
 * Drives the list of workspaces, the selection and the setup state against a fake service and user
 * defaults kept in a settings file. Loading the list reports success as a bool and keeps an error
 * text in the context, while loading a setup returns the decoded reply or throws. The later tests
 * start a task, change the context while the request is out and only then await it, to pin down
 * which replies may still change the context. Replies are queued in the order the requests will
 * use them.
 */
#include "ContextTestSupport.h"

#include "context/WorkspaceContext.h"

#include <QSignalSpy>

#include <functional>

using namespace corvane;
using namespace corvane::testing;

namespace {

const QString user = QStringLiteral("user-1");

class WorkspaceContextTest : public ContextTest {
protected:
    // Acme comes first, so it is the one chosen when nothing else decides. The roles differ so
    // that the owner check can be seen to go both ways.
    QByteArray twoWorkspaces() const
    {
        return listJSON("workspaces", {workspaceJSON("ws-a", "Acme", "owner"), workspaceJSON("ws-b", "Beta", "member")});
    }
};

TEST_F(WorkspaceContextTest, LoadsTheListThroughTwoUnavailableRepliesAndPersistsTheSelection)
{
    // A single load call uses up all three replies: a 503 is tried again without the caller
    // noticing, and the third request succeeds.
    service.enqueue(FakeReply::json(503, R"({"error":"Starting up"})"));
    service.enqueue(FakeReply::json(503, R"({"error":"Starting up"})"));
    service.enqueue(FakeReply::json(200, twoWorkspaces()));
    WorkspaceContext context(*defaults);
    QSignalSpy loading(&context, &WorkspaceContext::isLoadingChanged);

    EXPECT_TRUE(await(context.load(client, user)));

    EXPECT_EQ(service.requestCount(), 3);
    for (const RecordedRequest &request : service.requests()) {
        EXPECT_EQ(request.target, "/api/v1/workspaces");
        EXPECT_EQ(request.header("x-corvane-caller"), "WorkspaceContext.load");
    }
    ASSERT_EQ(context.workspaces().size(), 2);
    EXPECT_EQ(context.selectedWorkspaceID(), QStringLiteral("ws-a"));
    EXPECT_FALSE(context.isLoading());
    // One change to true and one to false. The repeated requests happen inside the same loading
    // phase and must not make the state flicker.
    EXPECT_EQ(loading.count(), 2);
    EXPECT_EQ(defaults->string(QStringLiteral("corvane.selectedWorkspaceID.user-1")), QStringLiteral("ws-a"));
    EXPECT_EQ(defaults->string(QStringLiteral("corvane.cachedWorkspaceName.user-1")), QStringLiteral("Acme"));
    EXPECT_TRUE(defaults->data(QStringLiteral("corvane.cachedWorkspaces.user-1")));
    EXPECT_TRUE(WorkspaceContext::isOwnerOrUnknownRole(context.selectedWorkspace()));
}

TEST_F(WorkspaceContextTest, ANewContextRestoresTheSnapshotBeforeAnyRequest)
{
    service.enqueue(FakeReply::json(200, twoWorkspaces()));
    {
        // The context must be gone before the defaults are reopened, because reopenDefaults
        // destroys the object this context was built on.
        WorkspaceContext context(*defaults);
        ASSERT_TRUE(await(context.load(client, user)));
        context.select(QStringLiteral("ws-b"), user);
    }
    reopenDefaults();

    WorkspaceContext restored(*defaults);
    restored.restoreSnapshot(user);

    // The one request is the first context's load; restoring sends none.
    EXPECT_EQ(service.requestCount(), 1);
    ASSERT_EQ(restored.workspaces().size(), 2);
    EXPECT_EQ(restored.selectedWorkspaceID(), QStringLiteral("ws-b"));
    EXPECT_EQ(restored.cachedWorkspaceName(), QStringLiteral("Beta"));
    // The member role of ws-b has to survive the snapshot, or this check would give a different
    // answer after a restart than before it.
    EXPECT_FALSE(WorkspaceContext::isOwnerOrUnknownRole(restored.selectedWorkspace()));
}

TEST_F(WorkspaceContextTest, ChoosesTheSelectionAsTheStoredIdsAllow)
{
    struct Case {
        const char *name;
        std::optional<QString> perUserKey;
        std::optional<QString> unsuffixedKey;
        std::optional<QString> preferred;
        QString selected;
    };
    // The id comes from the preferred argument, then the key of the user, then the key without a
    // suffix, and one that is not listed gives way to the first workspace. An unlisted preferred
    // id does not fall through to the stored one: with ws-x preferred and ws-b stored, ws-a is
    // selected.
    const QList<Case> cases = {
        {"stored id still listed", QStringLiteral("ws-b"), std::nullopt, std::nullopt, QStringLiteral("ws-b")},
        {"stored id gone: the first", QStringLiteral("ws-gone"), std::nullopt, std::nullopt, QStringLiteral("ws-a")},
        {"preferred wins over the stored id", QStringLiteral("ws-a"), std::nullopt, QStringLiteral("ws-b"),
         QStringLiteral("ws-b")},
        {"unlisted preferred: the first, stored id unused", QStringLiteral("ws-b"), std::nullopt,
         QStringLiteral("ws-x"), QStringLiteral("ws-a")},
        {"unsuffixed key as fallback", std::nullopt, QStringLiteral("ws-b"), std::nullopt, QStringLiteral("ws-b")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each load stores its selection, which would otherwise decide the next case.
        for (const QString &stored : defaults->keys())
            defaults->remove(stored);
        if (c.perUserKey)
            defaults->setValue(QStringLiteral("corvane.selectedWorkspaceID.user-1"), *c.perUserKey);
        if (c.unsuffixedKey)
            defaults->setValue(QStringLiteral("corvane.selectedWorkspaceID"), *c.unsuffixedKey);
        service.enqueue(FakeReply::json(200, twoWorkspaces()));
        WorkspaceContext context(*defaults);

        ASSERT_TRUE(await(context.load(client, user, c.preferred)));

        EXPECT_EQ(context.selectedWorkspaceID(), c.selected);
        // The outcome is written under the user's key even when it came from the key without a
        // suffix or replaced an id that is gone.
        EXPECT_EQ(defaults->string(QStringLiteral("corvane.selectedWorkspaceID.user-1")), c.selected);
    }
}

TEST_F(WorkspaceContextTest, AnEmptyListSelectsNothingAndForgetsTheUsersKeys)
{
    defaults->setValue(QStringLiteral("corvane.selectedWorkspaceID.user-1"), QStringLiteral("ws-a"));
    defaults->setValue(QStringLiteral("corvane.cachedWorkspaces.user-1"), QByteArray("{}"));
    defaults->setValue(QStringLiteral("corvane.cachedWorkspaceName.user-1"), QStringLiteral("Acme"));
    service.enqueue(FakeReply::json(200, R"({"workspaces":[]})"));
    WorkspaceContext context(*defaults);

    // An empty list is a successful answer, so the load returns true.
    EXPECT_TRUE(await(context.load(client, user)));

    EXPECT_FALSE(context.selectedWorkspace());
    EXPECT_TRUE(WorkspaceContext::hasNoWorkspaces(context.workspaces()));
    EXPECT_FALSE(defaults->value(QStringLiteral("corvane.selectedWorkspaceID.user-1")));
    EXPECT_FALSE(defaults->value(QStringLiteral("corvane.cachedWorkspaces.user-1")));
    // Unlike the selection and the cached list, the cached name outlives an empty list.
    EXPECT_EQ(defaults->string(QStringLiteral("corvane.cachedWorkspaceName.user-1")), QStringLiteral("Acme"));
}

TEST_F(WorkspaceContextTest, AFailedLoadKeepsTheRestoredWorkspacesOnScreen)
{
    service.enqueue(FakeReply::json(200, twoWorkspaces()));
    // This context only serves to write the snapshot that the second one restores.
    WorkspaceContext first(*defaults);
    ASSERT_TRUE(await(first.load(client, user)));
    // One bad entry fails the whole list.
    service.enqueue(FakeReply::json(200, listJSON("workspaces", {workspaceJSON("ws-c", "C"), R"({"id":"x"})"})));
    WorkspaceContext context(*defaults);
    context.restoreSnapshot(user);

    // The reply has status 200 but its second entry has no name, so decoding fails. The valid
    // entry ws-c must not reach the list, and the restored workspaces and selection stay.
    EXPECT_FALSE(await(context.load(client, user)));

    EXPECT_EQ(context.errorMessage(), QStringLiteral("Workspaces could not be loaded. Try again."));
    EXPECT_EQ(context.workspaces().size(), 2);
    EXPECT_EQ(context.selectedWorkspaceID(), QStringLiteral("ws-a"));
    EXPECT_FALSE(context.isLoading());
}

TEST_F(WorkspaceContextTest, WithoutAnyUserKeysUseAnonymousAndNoSnapshotIsWritten)
{
    service.enqueue(FakeReply::json(200, twoWorkspaces()));
    WorkspaceContext context(*defaults);

    // The session could name user-1, yet the keys follow only the argument: without one they end
    // in anonymous.
    ASSERT_TRUE(await(context.load(client)));

    EXPECT_EQ(defaults->string(QStringLiteral("corvane.selectedWorkspaceID.anonymous")), QStringLiteral("ws-a"));
    // Checks the prefix and not one exact key, so a list cached under any suffix would be found.
    for (const QString &stored : defaults->keys())
        EXPECT_FALSE(stored.startsWith(QStringLiteral("corvane.cachedWorkspaces"))) << stored.toStdString();

    // Without a remembered user only the unsuffixed keys and the anonymous
    // name go.
    context.clearSnapshot();
    EXPECT_EQ(defaults->keys(), QStringList{QStringLiteral("corvane.selectedWorkspaceID.anonymous")});
}

TEST_F(WorkspaceContextTest, RenamingUpdatesTheListTheSnapshotAndOnlyTheSelectedName)
{
    service.enqueue(FakeReply::json(200, twoWorkspaces()));
    WorkspaceContext context(*defaults);
    ASSERT_TRUE(await(context.load(client, user)));

    // Acme is selected, so renaming the other workspace changes the list but not the cached name,
    // which belongs to the selection.
    context.applyRenamedWorkspace(QStringLiteral("ws-b"), QStringLiteral("Beta Two"));
    EXPECT_EQ(context.workspaces()[1].name, QStringLiteral("Beta Two"));
    EXPECT_EQ(defaults->string(QStringLiteral("corvane.cachedWorkspaceName.user-1")), QStringLiteral("Acme"));

    context.applyRenamedWorkspace(QStringLiteral("ws-a"), QStringLiteral("Acme Two"));
    EXPECT_EQ(context.selectedWorkspace()->name, QStringLiteral("Acme Two"));
    EXPECT_EQ(defaults->string(QStringLiteral("corvane.cachedWorkspaceName.user-1")), QStringLiteral("Acme Two"));

    // Read from storage after both renames, so equal lists show that each rename also reached the
    // snapshot.
    WorkspaceContext restored(*defaults);
    restored.restoreSnapshot(user);
    EXPECT_EQ(restored.workspaces(), context.workspaces());

    // An unknown id changes nothing. The restored context still holds the list from before this
    // call and serves as the reference.
    context.applyRenamedWorkspace(QStringLiteral("ws-missing"), QStringLiteral("X"));
    EXPECT_EQ(restored.workspaces(), context.workspaces());
}

TEST_F(WorkspaceContextTest, LoadsTheSetupOfTheGivenWorkspaceAndReportsItsFailure)
{
    // The id contains a blank and a slash to test the escaping: in the path it must stay one
    // segment, ws%20a%2F1, while the header carries it as it is.
    service.enqueue(FakeReply::json(
        200, R"({"workspaceId":"ws a/1","setupState":"needs_repository","githubConnected":true,"repositoryCount":0})"));
    // The error text is database wording that means nothing to a user; the context must show its
    // own sentence in its place.
    service.enqueue(FakeReply::json(500, R"({"error":"relation \"setups\" does not exist"})"));
    WorkspaceContext context(*defaults);

    const WorkspaceSetupDTO setup = await(context.loadSetup(client, QStringLiteral("ws a/1")));

    EXPECT_EQ(setup.setupState, WorkspaceSetupState::needsRepository);
    // No list was loaded and no workspace is selected here, and the setup is still kept.
    EXPECT_EQ(context.setupState(), WorkspaceSetupState::needsRepository);
    const RecordedRequest request = service.lastRequest();
    EXPECT_EQ(request.target, "/api/v1/workspaces/ws%20a%2F1/setup");
    EXPECT_EQ(request.header("x-workspace-id"), "ws a/1");
    EXPECT_EQ(request.header("x-corvane-caller"), "WorkspaceContext.loadSetup");

    // A failure reaches the caller as an exception and is recorded in the context as well. It also
    // clears the state from the first call, so an old setup is not shown beside the error.
    EXPECT_THROW(await(context.loadSetup(client, QStringLiteral("ws a/1"))), APIError);
    EXPECT_FALSE(context.setupState());
    EXPECT_EQ(context.setupStateError(), QStringLiteral("Workspace setup could not be loaded. Try again."));
}


TEST_F(WorkspaceContextTest, AListReplyAfterSignOutPutsNothingBack)
{
    struct Case {
        const char *name;
        FakeReply reply;
        bool reset;
        bool clearSnapshot;
    };
    // Resetting and clearing the snapshot are tried together and one at a time, because each alone
    // has to disown a load that is under way. The last case does the same for a failing reply.
    const QList<Case> cases = {
        {"reset and cleared", FakeReply::json(200, twoWorkspaces()), true, true},
        {"only cleared", FakeReply::json(200, twoWorkspaces()), false, true},
        {"only reset", FakeReply::json(200, twoWorkspaces()), true, false},
        {"a failure after sign-out", FakeReply::json(500, R"({"error":"Down"})"), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &stored : defaults->keys())
            defaults->remove(stored);
        service.enqueue(c.reply);
        WorkspaceContext context(*defaults);
        // The request is out; its reply can only land once the test waits.
        auto loading = context.load(client, user);

        if (c.reset)
            context.reset();
        if (c.clearSnapshot)
            context.clearSnapshot();
        // False even for a 200 reply: the result tells whether the list was taken over, not
        // whether the request succeeded.
        EXPECT_FALSE(await(std::move(loading)));

        EXPECT_TRUE(context.workspaces().isEmpty());
        EXPECT_FALSE(context.selectedWorkspace());
        // A failure that belongs to a user who has left must not show up as an error for the next
        // one.
        EXPECT_FALSE(context.errorMessage());
        EXPECT_FALSE(context.isLoading());
        EXPECT_EQ(defaults->keys(), QStringList());
    }
}

TEST_F(WorkspaceContextTest, AnOlderLoadLandingAfterTheNextUsersLoadIsDropped)
{
    // The delay makes the first user's reply arrive after the second user's, so the replies land
    // in the opposite order to the requests.
    service.enqueue(FakeReply{.status = 200,
                              .headers = {{"Content-Type", "application/json"}},
                              .body = twoWorkspaces(),
                              .delay = std::chrono::milliseconds(200)});
    service.enqueue(FakeReply::json(200, listJSON("workspaces", {workspaceJSON("ws-c", "Gamma")})));
    WorkspaceContext context(*defaults);
    auto first = context.load(client, user);
    context.reset();
    context.clearSnapshot();

    auto second = context.load(client, QStringLiteral("user-2"));
    EXPECT_TRUE(context.isLoading());
    // The newer load is awaited first, while the older one is still out. The older reply then
    // lands on a finished state, which it must leave as it is.
    EXPECT_TRUE(await(std::move(second)));
    EXPECT_FALSE(await(std::move(first)));

    ASSERT_EQ(context.workspaces().size(), 1);
    EXPECT_EQ(context.selectedWorkspaceID(), QStringLiteral("ws-c"));
    EXPECT_FALSE(context.isLoading());
    // The late reply must not write under its own user either, so no key of user-1 may reappear
    // after the sign-out.
    EXPECT_FALSE(defaults->value(QStringLiteral("corvane.selectedWorkspaceID.user-1")));
    EXPECT_FALSE(defaults->value(QStringLiteral("corvane.cachedWorkspaces.user-1")));
    EXPECT_EQ(defaults->string(QStringLiteral("corvane.selectedWorkspaceID.user-2")), QStringLiteral("ws-c"));
}

TEST_F(WorkspaceContextTest, ASetupReplyForAWorkspaceLeftBehindIsHandedBackButNotShown)
{
    const QByteArray setupJSON =
        R"({"workspaceId":"ws-a","setupState":"needs_repository","githubConnected":true,"repositoryCount":0})";
    struct Case {
        const char *name;
        FakeReply reply;
        // Runs between sending the setup request and awaiting it, and makes the context leave ws-a
        // by a switch or a sign-out.
        std::function<void(WorkspaceContext &)> leave;
    };
    const QList<Case> cases = {
        {"switched", FakeReply::json(200, setupJSON), [](WorkspaceContext &c) { c.select(QStringLiteral("ws-b")); }},
        {"signed out", FakeReply::json(200, setupJSON),
         [](WorkspaceContext &c) {
             c.reset();
             c.clearSnapshot();
         }},
        {"switched, then a failure", FakeReply::json(500, R"({"error":"Down"})"),
         [](WorkspaceContext &c) { c.select(QStringLiteral("ws-b")); }},
        {"signed out, then a failure", FakeReply::json(500, R"({"error":"Down"})"),
         [](WorkspaceContext &c) {
             c.reset();
             c.clearSnapshot();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.enqueue(FakeReply::json(200, twoWorkspaces()));
        WorkspaceContext context(*defaults);
        // Naming ws-a as preferred selects it whatever earlier rounds have stored, so the setup
        // request starts out for the current workspace.
        ASSERT_TRUE(await(context.load(client, user, QStringLiteral("ws-a"))));
        service.enqueue(c.reply);
        auto loading = context.loadSetup(client, QStringLiteral("ws-a"));

        c.leave(context);

        // The caller still gets its reply or its exception. Only the context's own setup state and
        // error stay untouched.
        if (c.reply.status == 200) {
            EXPECT_EQ(await(std::move(loading)).setupState, WorkspaceSetupState::needsRepository);
        } else {
            EXPECT_THROW(await(std::move(loading)), APIError);
        }
        EXPECT_FALSE(context.setupState());
        EXPECT_FALSE(context.setupStateError());
    }
}

TEST_F(WorkspaceContextTest, ASetupReplyLandsWhileItsWorkspaceStaysSelected)
{
    service.enqueue(FakeReply::json(200, twoWorkspaces()));
    // The state ready cannot be confused with the unset one the context starts with, so the last
    // check proves that the reply was taken over.
    service.enqueue(FakeReply::json(
        200, R"({"workspaceId":"ws-a","setupState":"ready","githubConnected":true,"repositoryCount":2})"));
    WorkspaceContext context(*defaults);
    ASSERT_TRUE(await(context.load(client, user, QStringLiteral("ws-a"))));
    auto loading = context.loadSetup(client, QStringLiteral("ws-a"));

    // Choosing the same workspace again, or renaming it, is no switch.
    context.select(QStringLiteral("ws-a"));
    // The rename changes the selected workspace's data but not its id, so the running request
    // still belongs to the current workspace.
    context.applyRenamedWorkspace(QStringLiteral("ws-a"), QStringLiteral("Acme Two"));
    await(std::move(loading));

    EXPECT_EQ(context.setupState(), WorkspaceSetupState::ready);
}

} // namespace
