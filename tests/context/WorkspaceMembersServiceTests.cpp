/*
 * Checks the workspace members cache by counting the GET requests that reach a fake HTTP service:
 * an unchanged count means the cache answered, a higher one means a new fetch. Each load test
 * scripts its replies first, then awaits the service's tasks. The fixture hands the service a
 * clock that moves only by hand, so expiry needs no waiting. Delayed replies hold a request open
 * while a test starts another load, invalidates or resets.
 */
#include "ContextTestSupport.h"

#include "context/WorkspaceMembersService.h"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// Only the workspace name varies, so a test can tell by it which reply an answer came from. The
// name is pasted in unescaped and must hold no quote or backslash.
QByteArray membersJSON(const char *workspaceName)
{
    return QByteArray(R"({"workspace":{"id":"ws-a","name":")") + workspaceName
        + R"("},"members":[{"userId":"u1","email":"a@example.test","role":"owner","status":"active"}],"invitations":[]})";
}

const QByteArray invitationJSON =
    R"({"invitation":{"id":"inv-1","email":"new@example.test","role":"member","status":"pending",)"
    R"("expiresAt":"2027-01-01T00:00:00Z","createdAt":"2026-12-01T00:00:00Z"}})";

const QString workspace = QStringLiteral("ws-a");

class WorkspaceMembersServiceTest : public ContextTest {
protected:
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    // The lambda reads the fixture's clock on each call, so adding to `now` ages entries already
    // cached. `now` is declared first so that it is set before the service can ask for it.
    WorkspaceMembersService members{client, WorkspaceMembersService::defaultCacheTTL, [this] { return now; }};

    // A removal sends DELETE to the same path, so the method has to be compared too. The total
    // runs from the start of the test.
    int memberRequests() const
    {
        int count = 0;
        for (const RecordedRequest &request : service.requests())
            count += request.method == "GET" && request.path.endsWith("/members");
        return count;
    }
};

TEST_F(WorkspaceMembersServiceTest, ConcurrentLoadsShareOneRequest)
{
    service.enqueue(FakeReply{.status = 200,
                              .headers = {{"Content-Type", "application/json"}},
                              .body = membersJSON("Acme"),
                              .delay = 100ms});
    // QCoro tasks start when called, not when awaited, so both loads are under way before the
    // first await, and the 100 ms delay keeps the request open for the second to join.
    auto first = members.load(workspace);
    auto second = members.load(workspace);

    const WorkspaceMembersResponse a = await(std::move(first));
    const WorkspaceMembersResponse b = await(std::move(second));

    EXPECT_EQ(service.requestCount(), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.members.size(), 1);
    const RecordedRequest request = service.lastRequest();
    EXPECT_EQ(request.target, "/api/v1/workspaces/ws-a/members");
    EXPECT_EQ(request.header("x-workspace-id"), "ws-a");
    EXPECT_EQ(request.header("x-corvane-caller"), "WorkspaceMembersService.load");
}

TEST_F(WorkspaceMembersServiceTest, ServesTheCacheForJustUnderFiveMinutes)
{
    service.route("GET", "/api/v1/workspaces/ws-a/members", FakeReply::json(200, membersJSON("Acme")));

    await(members.load(workspace));
    // 299,900 ms is 100 ms short of the 300,000 ms limit.
    now += 299900ms;
    await(members.load(workspace));
    EXPECT_EQ(memberRequests(), 1);

    now += 100ms; // exactly 300 seconds after the load
    // An entry exactly as old as the limit is already stale. Being served at 299.9 s did not
    // restart its age either.
    await(members.load(workspace));
    EXPECT_EQ(memberRequests(), 2);
}

TEST_F(WorkspaceMembersServiceTest, AnInvalidationInFlightMakesASecondRequestAndOnlyItIsCached)
{
    // The 200 ms delay makes the old answer land after the new one, where storing it on arrival
    // would overwrite the newer list.
    service.enqueue(FakeReply{.status = 200,
                              .headers = {{"Content-Type", "application/json"}},
                              .body = membersJSON("Old"),
                              .delay = 200ms});
    service.enqueue(FakeReply::json(200, membersJSON("New")));

    auto first = members.load(workspace);
    // The first request must have taken the old reply before the second load asks, or the two
    // could be mixed up.
    ASSERT_TRUE(service.waitForRequests(1));
    members.invalidate(workspace);
    auto second = members.load(workspace);
    const WorkspaceMembersResponse newer = await(std::move(second));
    const WorkspaceMembersResponse older = await(std::move(first));

    // The earlier caller still gets the answer to its own request; the invalidation only keeps
    // that answer out of the cache.
    EXPECT_EQ(older.workspace.name, QStringLiteral("Old"));
    EXPECT_EQ(newer.workspace.name, QStringLiteral("New"));
    EXPECT_EQ(memberRequests(), 2);
    // The cached answer is the second one, and no third request is made.
    EXPECT_EQ(await(members.load(workspace)).workspace.name, QStringLiteral("New"));
    EXPECT_EQ(memberRequests(), 2);
}

TEST_F(WorkspaceMembersServiceTest, AFailureReachesEveryWaiterAndIsNotCached)
{
    service.enqueue(FakeReply{.status = 500,
                              .headers = {{"Content-Type", "application/json"}},
                              .body = R"({"error":"Down"})",
                              .delay = 50ms});
    service.enqueue(FakeReply::json(200, membersJSON("Acme")));
    auto first = members.load(workspace);
    auto second = members.load(workspace);

    EXPECT_THROW(await(std::move(first)), APIError);
    // Had the second load sent a request of its own, it would have taken the 200 reply queued next
    // and not thrown.
    EXPECT_THROW(await(std::move(second)), APIError);
    EXPECT_NO_THROW(await(members.load(workspace)));
    EXPECT_EQ(memberRequests(), 2);
}

TEST_F(WorkspaceMembersServiceTest, SendsEachMutationAndDropsTheCacheOnlyAfterSuccess)
{
    struct Case {
        const char *name;
        // Builds a new task on each call, because each case runs twice, once refused and once
        // accepted, and a finished task cannot run again.
        std::function<QCoro::Task<void>()> run;
        QByteArray method;
        QByteArray target;
        QByteArray body;
        std::optional<QByteArray> caller;
        QByteArray reply;
    };
    // Gives tasks with different results the one type the table holds. The task is taken by value,
    // so it lives in the coroutine's frame until it is done.
    const auto discard = [](auto task) -> QCoro::Task<void> { co_await std::move(task); };
    const QList<Case> cases = {
        {"invite", [&] { return discard(members.inviteMember(workspace, QStringLiteral("new@example.test"))); },
         "POST", "/api/v1/workspaces/ws-a/invitations", R"({"email":"new@example.test","role":"member"})",
         std::nullopt, invitationJSON},
        {"resend", [&] { return discard(members.resendInvitation(workspace, QStringLiteral("inv 1"))); }, "POST",
         "/api/v1/workspaces/ws-a/invitations/inv%201", "", std::nullopt, invitationJSON},
        {"revoke", [&] { return discard(members.revokeInvitation(workspace, QStringLiteral("inv 1"))); }, "DELETE",
         "/api/v1/workspaces/ws-a/invitations/inv%201", "", std::nullopt, invitationJSON},
        {"remove", [&] { return members.removeMember(workspace, QStringLiteral("u2")); }, "DELETE",
         "/api/v1/workspaces/ws-a/members", R"({"userId":"u2"})", QByteArray("WorkspaceMembersService.removeMember"),
         R"({"success":true})"},
    };
    service.route("GET", "/api/v1/workspaces/ws-a/members", FakeReply::json(200, membersJSON("Acme")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // From the second case on, the entry loaded at the end of the case before still answers
        // this, so the count is read afterwards instead of being assumed.
        await(members.load(workspace));
        const int before = memberRequests();

        // A refused mutation keeps the cache.
        service.enqueue(FakeReply::json(422, R"({"error":"No."})"));
        EXPECT_THROW(await(c.run()), APIError);
        await(members.load(workspace));
        EXPECT_EQ(memberRequests(), before);

        service.enqueue(FakeReply::json(200, c.reply));
        await(c.run());
        const RecordedRequest request = service.lastRequest();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.body, c.body);
        // Resend and revoke have no body and so must carry no content type.
        EXPECT_EQ(request.hasHeader("content-type"), !c.body.isEmpty());
        EXPECT_EQ(request.header("x-workspace-id"), "ws-a");
        EXPECT_EQ(request.header("x-corvane-caller"), c.caller.value_or("APIClient"));
        await(members.load(workspace));
        EXPECT_EQ(memberRequests(), before + 1);
    }
}

TEST_F(WorkspaceMembersServiceTest, ADeclinedRemovalIsAFailure)
{
    service.route("GET", "/api/v1/workspaces/ws-a/members", FakeReply::json(200, membersJSON("Acme")));
    await(members.load(workspace));
    // The status is 200, so only the flag in the body tells that the removal was declined.
    service.enqueue(FakeReply::json(200, R"({"success":false})"));

    EXPECT_THROW(await(members.removeMember(workspace, QStringLiteral("u2"))), APIError);
    await(members.load(workspace));
    EXPECT_EQ(memberRequests(), 1);
}

TEST_F(WorkspaceMembersServiceTest, AcceptingInvalidatesTheWorkspaceInTheReply)
{
    service.route("GET", "/api/v1/workspaces/ws-a/members", FakeReply::json(200, membersJSON("Acme")));
    await(members.load(workspace));
    // mid(1) cuts the opening brace off the invitation, so its member and closing brace complete
    // the object begun here.
    service.enqueue(FakeReply::json(200, R"({"workspace":{"id":"ws-a","name":"Acme"},)"
                                         R"("membership":{"userId":"u2","role":"member"},)" + invitationJSON.mid(1)));

    // Only an invitation id is passed in, so the workspace to drop from the cache has to come from
    // the reply.
    const auto reply = await(members.acceptInvitation(QStringLiteral("inv-9")));

    const RecordedRequest request = service.lastRequest();
    EXPECT_EQ(request.target, "/api/v1/invitations/accept");
    EXPECT_EQ(request.body, R"({"invitationId":"inv-9"})");
    EXPECT_EQ(request.header("x-corvane-caller"), "WorkspaceContext.acceptInvitation");
    EXPECT_EQ(reply.workspace.id, workspace);
    await(members.load(workspace));
    EXPECT_EQ(memberRequests(), 2);
}

TEST_F(WorkspaceMembersServiceTest, ResetForgetsEverythingAlsoWhatARequestInFlightBrings)
{
    service.enqueue(FakeReply{.status = 200,
                              .headers = {{"Content-Type", "application/json"}},
                              .body = membersJSON("First user's"),
                              .delay = 100ms});
    service.enqueue(FakeReply::json(200, membersJSON("Second user's")));
    auto inFlight = members.load(workspace);
    ASSERT_TRUE(service.waitForRequests(1));

    members.reset();
    // The old request is finished first, so that its late answer has had its chance to reach the
    // cache before the next load looks there.
    await(std::move(inFlight));

    EXPECT_EQ(await(members.load(workspace)).workspace.name, QStringLiteral("Second user's"));
    EXPECT_EQ(memberRequests(), 2);
}

TEST_F(WorkspaceMembersServiceTest, PutsEachIdIntoThePathAsOneSegment)
{
    EXPECT_EQ(WorkspaceMembersService::membersPath(QStringLiteral("ws a/b")),
              QStringLiteral("/api/v1/workspaces/ws%20a%2Fb/members"));
    EXPECT_EQ(WorkspaceMembersService::invitationPath(QStringLiteral("ws"), QStringLiteral("../x")),
              QStringLiteral("/api/v1/workspaces/ws/invitations/..%2Fx"));
    // Dots are not escaped, so an id of just two dots would remain a step to the parent path and
    // is refused.
    EXPECT_THROW(WorkspaceMembersService::membersPath(QStringLiteral("..")), APIError);
}

} // namespace
