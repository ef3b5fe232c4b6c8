/*
 * Runs the settings screen's members section through loading, permissions, removals, invitation
 * changes, workspace switches and cancelled loads. The fixture's constructor installs its own
 * request handler, loads the workspace list through it and then notes the request count from which
 * a test starts. Replies are built from JSON rows held in members, so an answer that edits those
 * rows changes what the next load returns, much as a real service would. Tests usually start an
 * action, check the busy state at once, wait for the mutation id to clear, and then compare rows,
 * error texts and request counts.
 */
#include "SettingsScreenFixture.h"

#include "core/APIError.h"
#include "core/NativeActionMessageMapper.h"
#include "support/Printers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

const QByteArray membersPath = "/api/v1/workspaces/ws-a/members";
// Also the prefix of a single invitation's path, such as this plus "/i-pending", which is why the
// handler matches it with startsWith.
const QByteArray invitationsPath = "/api/v1/workspaces/ws-a/invitations";
const QByteArray planPath = "/api/account/plan";

// Rows are bare JSON objects that tests join with commas. Their order matters: with the default
// rows, members().at(1) is expected to be u-2.
const QByteArray ownerRow =
    R"({"userId":"u-1","email":"olive@acme.test","displayName":"Olive Owner","role":"owner","status":"active"})";
const QByteArray memberRow =
    R"({"userId":"u-2","email":"max@acme.test","displayName":"Max Member","role":"member","status":"active"})";

QByteArray invitationJSON(const QByteArray &id, const QByteArray &status)
{
    return R"({"id":")" + id + R"(","email":")" + id + R"(@acme.test","role":"member","status":")" + status
           + R"(","expiresAt":"2027-01-08T10:00:00Z","createdAt":"2027-01-01T10:00:00Z"})";
}

// The last two arguments are the contents of JSON arrays without their brackets. An empty argument
// therefore gives an empty array, which is how ws-b ends up without invitations.
FakeReply membersReply(const QByteArray &workspaceID, const QByteArray &members, const QByteArray &invitations)
{
    return FakeReply::json(200, R"({"workspace":{"id":")" + workspaceID + R"(","name":"Acme"},"members":[)" + members
                                    + R"(],"invitations":[)" + invitations + "]}");
}

// The members page over the real members service; the signed-in user's role
// in ws-a and the members the service holds are the test's to choose.
class SettingsMembersModelTest : public SettingsScreenFixture {
protected:
    SettingsMembersModelTest()
    {
        service.setHandler([this](const RecordedRequest &request) {
            // roleField goes into ws-a alone. ws-b never carries a role, so tests of what an owner
            // may do have to stay in ws-a.
            if (request.method == "GET" && request.path == "/api/v1/workspaces")
                return FakeReply::json(200, R"({"workspaces":[{"id":"ws-a","type":"workspace","name":"Acme")"
                                                + roleField + R"(},{"id":"ws-b","type":"workspace","name":"Beta"}]})");
            if (request.path == planPath)
                return planAnswer;
            // Matches the suffix so that one function answers for both workspaces and can tell
            // them apart by path. Removal and invitations below are scripted for ws-a only.
            if (request.method == "GET" && request.path.endsWith("/members"))
                return membersAnswer(request);
            if (request.method == "DELETE" && request.path == membersPath)
                return removeAnswer(request);
            if (request.path.startsWith(invitationsPath))
                return invitationAnswer(request);
            return FakeReply::json(404, R"({"error":"No scripted reply"})");
        });
        // Must follow setHandler, since the list it loads comes from that handler. The member
        // initialisers further down have already run by the time this body starts, so roleField
        // holds its default here.
        reloadWorkspaces();
    }

    // The workspace list again, after roleField changed.
    void reloadWorkspaces()
    {
        // startCount is taken after the load, so the workspace request is not mistaken for one
        // sent by the model when a test waits for startCount + 1.
        EXPECT_TRUE(await(workspaces.load(client, u"user-1"_s)));
        startCount = service.requestCount();
    }

    // Selects Members and waits for its section task.
    std::unique_ptr<SettingsScreenModel> membersScreen()
    {
        auto model = makeModel();
        model->setSelectedSection(SettingsSection::members);
        settle(*model);
        return model;
    }

    // Keeps the order of the list, so comparing the result checks the order of the rows as well as
    // their presence.
    static QList<QString> ids(const QList<WorkspaceInvitationDTO> &invitations)
    {
        QList<QString> result;
        for (const WorkspaceInvitationDTO &invitation : invitations)
            result.append(invitation.id);
        return result;
    }
    static QList<QString> ids(const QList<WorkspaceMemberDTO> &list)
    {
        QList<QString> result;
        for (const WorkspaceMemberDTO &member : list)
            result.append(member.userId);
        return result;
    }

    // Begins with a comma because it is spliced in right after the name. An empty value leaves the
    // role key out altogether, which is the "no role" case.
    QByteArray roleField = R"(,"role":"owner")";
    FakeReply planAnswer = planReply(basicPlan(true));
    QByteArray memberRows = ownerRow + "," + memberRow;
    QByteArray invitationRows = invitationJSON("i-pending", "pending") + "," + invitationJSON("i-accepted", "accepted")
                             + "," + invitationJSON("i-expired", "expired") + ","
                             + invitationJSON("i-revoked", "revoked");
    // Reads the rows when the request arrives, so a test can edit them between two loads. ws-b
    // answers with u-2 alone, which makes it easy to tell whose list is shown.
    std::function<FakeReply(const RecordedRequest &)> membersAnswer = [this](const RecordedRequest &request) {
        return request.path == membersPath ? membersReply("ws-a", memberRows, invitationRows)
                                           : membersReply("ws-b", memberRow, {});
    };
    std::function<FakeReply(const RecordedRequest &)> removeAnswer = [](const RecordedRequest &) {
        return FakeReply::json(200, R"({"success":true})");
    };
    std::function<FakeReply(const RecordedRequest &)> invitationAnswer = [](const RecordedRequest &) {
        return FakeReply::json(200, R"({"invitation":)" + invitationJSON("i-new", "pending") + "}");
    };
};

TEST_F(SettingsMembersModelTest, ListsEveryMemberAndOnlyPendingAndExpiredInvitations)
{
    auto model = makeModel();
    EXPECT_TRUE(model->showsMembersProgress());
    model->setSelectedSection(SettingsSection::members);
    EXPECT_TRUE(model->showsMembersProgress());
    settle(*model);

    ASSERT_EQ(model->memberLoadState(), CollectionLoadState::loaded);
    EXPECT_FALSE(model->showsMembersProgress());
    EXPECT_EQ(ids(model->members()), (QList<QString>{u"u-1"_s, u"u-2"_s}));
    // invitations() keeps all four rows as sent, and the filtering happens in openInvitations(),
    // which leaves out the accepted and revoked ones.
    EXPECT_EQ(model->invitations().size(), 4);
    EXPECT_EQ(ids(model->openInvitations()), (QList<QString>{u"i-pending"_s, u"i-expired"_s}));
    EXPECT_EQ(model->loadedMembersWorkspaceID(), u"ws-a"_s);
    EXPECT_EQ(requests("GET", membersPath).size(), 1);
    // The plan decides the invite button.
    EXPECT_EQ(requests("GET", planPath).size(), 1);
    EXPECT_TRUE(model->showsInviteMember());
}

TEST_F(SettingsMembersModelTest, OnlyAnOwnerOnATeamPlanInvitesAndOnlyAnOwnerRemovesMembers)
{
    const WorkspaceMemberDTO owner{.userId = u"u-1"_s, .role = WorkspaceMemberRole::owner};
    const WorkspaceMemberDTO member{.userId = u"u-2"_s, .role = WorkspaceMemberRole::member};
    struct Case {
        const char *name;
        QByteArray role;
        std::optional<FakeReply> plan; // none: the plan fails to load
        bool invites;
        bool removesMember;
    };
    // Inviting needs both the owner role and a loaded team plan, while removing depends on the
    // role alone: an owner on the free plan gets false, true. A plan that failed to load counts
    // against inviting, and a missing role is treated like a plain member's.
    const QList<Case> cases = {
        {"owner, team", R"(,"role":"owner")", planReply(basicPlan(true)), true, true},
        {"owner, free", R"(,"role":"owner")", planReply(basicPlan(false)), false, true},
        {"owner, plan not loaded", R"(,"role":"owner")", std::nullopt, false, true},
        {"member, team", R"(,"role":"member")", planReply(basicPlan(true)), false, false},
        {"member, free", R"(,"role":"member")", planReply(basicPlan(false)), false, false},
        {"no role, team", "", planReply(basicPlan(true)), false, false},
        {"no role, plan not loaded", "", std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The role has to be set before the workspaces are loaded again, because it is read from
        // that list. The members reply still names u-1 as owner in each round, so the differing
        // results cannot come from the member rows.
        roleField = c.role;
        reloadWorkspaces();
        // Also has to be in place before membersScreen(), as opening the section is what loads the
        // plan.
        planAnswer = c.plan.value_or(failureReply(500, "Billing is down."));
        auto model = membersScreen();

        EXPECT_EQ(model->showsInviteMember(), c.invites);
        EXPECT_EQ(model->offersRemoval(member), c.removesMember);
        // An owner's row, the user's own among them, never offers removal.
        EXPECT_FALSE(model->offersRemoval(owner));
    }
}

TEST_F(SettingsMembersModelTest, NamesAMemberByDisplayNameThenEmail)
{
    const QString consequence = u" will lose workspace access immediately. Their tasks, reviews, activity, and "
                                u"historical attribution will remain."_s;
    struct Case {
        const char *name;
        std::optional<QString> displayName;
        std::optional<QString> email;
        QString shownName;
        QString removalName;
    };
    // The fallback depends on the value being absent, not on it being empty: an empty display name
    // is kept and the e-mail is not used. With neither present the two functions differ, since
    // "This member" has to open a sentence.
    const QList<Case> cases = {
        {"display name", u"Max Member"_s, u"max@acme.test"_s, u"Max Member"_s, u"Max Member"_s},
        {"e-mail only", std::nullopt, u"max@acme.test"_s, u"max@acme.test"_s, u"max@acme.test"_s},
        {"neither", std::nullopt, std::nullopt, u"Workspace member"_s, u"This member"_s},
        {"empty display name kept", QString(), u"max@acme.test"_s, QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const WorkspaceMemberDTO member{.userId = u"u-2"_s, .email = c.email, .displayName = c.displayName};
        EXPECT_EQ(SettingsScreenModel::memberName(member), c.shownName);
        EXPECT_EQ(SettingsScreenModel::memberRemovalMessage(member), c.removalName + consequence);
    }
}

TEST_F(SettingsMembersModelTest, ARemovalSendsTheUserIdAndShowsRemovingUntilTheReloadApplies)
{
    // Shrinks the rows before answering, so u-2 is missing from the list once it is loaded again.
    removeAnswer = [this](const RecordedRequest &) {
        memberRows = ownerRow;
        return FakeReply::json(200, R"({"success":true})");
    };
    auto model = membersScreen();
    // A copy, because the list it comes from is replaced by the reload during this test.
    const WorkspaceMemberDTO target = model->members().at(1);

    // Asking only records the target and opens the confirmation; no DELETE goes out until
    // confirmMemberRemoval().
    model->askToRemoveMember(target);
    EXPECT_TRUE(model->showingMemberRemovalConfirmation());
    EXPECT_EQ(model->memberRemovalTarget(), target);
    EXPECT_TRUE(requests("DELETE").isEmpty());

    // What the page shows when the reload's request reaches the service,
    // that is after the removal itself came back.
    std::optional<bool> busyAtReload;
    std::optional<QList<QString>> listedAtReload;
    // Connected after the first load has finished, so the GET it reacts to is the reload that
    // follows the removal.
    QObject::connect(&service, &FakeService::requestReceived, model.get(), [&](const RecordedRequest &request) {
        if (request.method == "GET" && request.path == membersPath) {
            busyAtReload = model->isMemberRowBusy(u"u-2"_s);
            listedAtReload = ids(model->members());
        }
    });
    // Confirming closes the dialog and clears the target at once, while the row turns busy in the
    // same call, before the event loop runs.
    model->confirmMemberRemoval();
    EXPECT_FALSE(model->showingMemberRemovalConfirmation());
    EXPECT_EQ(model->memberRemovalTarget(), std::nullopt);
    EXPECT_TRUE(model->isMemberRowBusy(u"u-2"_s));
    EXPECT_EQ(model->memberMutationLabel(), u"Removing…"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->memberMutationID(); }, 5000));

    const QList<RecordedRequest> deletes = requests("DELETE", membersPath);
    ASSERT_EQ(deletes.size(), 1);
    // Compared as a parsed object so that key order and spacing in the body do not matter. An
    // extra key would fail it.
    EXPECT_EQ(QJsonDocument::fromJson(deletes[0].body).object(), QJsonObject({{u"userId"_s, u"u-2"_s}}));
    EXPECT_EQ(busyAtReload, true);
    // u-2 is still listed after its removal succeeded: the row is not taken out early but goes
    // when the reloaded list is applied.
    EXPECT_EQ(listedAtReload, (QList<QString>{u"u-1"_s, u"u-2"_s}));
    EXPECT_EQ(ids(model->members()), (QList<QString>{u"u-1"_s}));
    EXPECT_FALSE(model->isMemberRowBusy(u"u-2"_s));
    EXPECT_EQ(model->memberMutationError(), std::nullopt);
}

TEST_F(SettingsMembersModelTest, InvitationChangesReloadAndFailuresKeepTheList)
{
    struct Case {
        const char *name;
        std::optional<InvitationMutation> mutation; // none: remove u-2
        FakeReply reply;
        QByteArray method;
        QByteArray path;
        std::optional<QString> error;
    };
    const FakeReply invitationOK = FakeReply::json(200, R"({"invitation":)" + invitationJSON("i-pending", "pending") + "}");
    // An error status with a sentence shows that sentence. A 200 that does not decode gives a text
    // of the action's own, so cancel, resend and remove each read differently. A decoded success
    // of false is a refusal, and its text leaves out "Try again".
    const QList<Case> cases = {
        {"resend", InvitationMutation::resend, invitationOK, "POST", invitationsPath + "/i-pending", std::nullopt},
        {"revoke", InvitationMutation::revoke, invitationOK, "DELETE", invitationsPath + "/i-pending", std::nullopt},
        {"resend refused with a sentence", InvitationMutation::resend,
         failureReply(429, "Wait a minute before resending."), "POST", invitationsPath + "/i-pending",
         u"Wait a minute before resending."_s},
        {"revoke reply unreadable", InvitationMutation::revoke, FakeReply::json(200, "[]"), "DELETE",
         invitationsPath + "/i-pending", u"The invitation could not be canceled. Try again."_s},
        {"resend reply unreadable", InvitationMutation::resend, FakeReply::json(200, "[]"), "POST",
         invitationsPath + "/i-pending", u"The invitation could not be resent. Try again."_s},
        {"removal declined", std::nullopt, FakeReply::json(200, R"({"success":false})"), "DELETE", membersPath,
         u"The member could not be removed."_s},
        {"removal reply unreadable", std::nullopt, FakeReply::json(200, "[]"), "DELETE", membersPath,
         u"The member could not be removed. Try again."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One function serves both kinds of request, so whichever the case sends gets its reply.
        // The reply is captured by value and does not depend on the loop variable.
        invitationAnswer = [reply = c.reply](const RecordedRequest &) { return reply; };
        removeAnswer = invitationAnswer;
        auto model = membersScreen();
        // Taken after the first load, since the service keeps the requests of earlier rounds. From
        // here a success adds one members request and a failure adds none.
        const qsizetype loads = requests("GET", membersPath).size();
        const qsizetype sent = requests(c.method, c.path).size();

        if (c.mutation) {
            model->startInvitationMutation(model->openInvitations().at(0), *c.mutation);
            EXPECT_EQ(model->memberMutationLabel(), u"Updating…"_s);
        } else {
            // Calls the removal directly, without the confirmation step that the test above
            // covers.
            model->removeMember(model->members().at(1));
        }
        EXPECT_TRUE(model->memberMutationID());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->memberMutationID(); }, 5000));

        EXPECT_EQ(requests(c.method, c.path).size(), sent + 1);
        EXPECT_EQ(model->memberMutationError(), c.error);
        // Success reloads past the service's cache; a failure keeps the list.
        EXPECT_EQ(requests("GET", membersPath).size(), loads + (c.error ? 0 : 1));
        EXPECT_EQ(model->memberLoadState(), CollectionLoadState::loaded);
        // The scripted rows never change here, and the removal cases all fail, so two members are
        // expected in every round.
        EXPECT_EQ(model->members().size(), 2);
        EXPECT_FALSE(model->isMemberRowBusy(u"i-pending"_s));
        EXPECT_FALSE(model->isMemberRowBusy(u"u-2"_s));
    }
}

TEST_F(SettingsMembersModelTest, AMutationEndingFirstLeavesTheOneStillRunningBusy)
{
    // i-slow's change answers late; i-pending's at once. Either may start
    // first: the shown id stays the latest start's until that one ends, and
    // the slow row keeps its progress however the other ended.
    struct Case {
        const char *name;
        bool slowStartsFirst;
        // With i-slow started first, the shown id is i-pending's and is cleared when that one
        // ends, although i-slow still runs. Started last, i-slow holds the shown id and keeps it.
        std::optional<QString> shownAfterFastEnds;
    };
    const QList<Case> cases = {
        {"slow starts first", true, std::nullopt},
        {"slow starts last", false, u"i-slow"_s},
    };
    // i-slow has to come second, because the rows are picked below by position.
    invitationRows = invitationJSON("i-pending", "pending") + "," + invitationJSON("i-slow", "pending");
    invitationAnswer = [](const RecordedRequest &request) {
        FakeReply reply = FakeReply::json(200, R"({"invitation":)" + invitationJSON("i-any", "pending") + "}");
        // Long enough for the quick change and the reload after it to finish while this one is
        // still waiting.
        if (request.path.endsWith("/i-slow"))
            reply.delay = 1500ms;
        return reply;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = membersScreen();
        const WorkspaceInvitationDTO fast = model->openInvitations().at(0);
        const WorkspaceInvitationDTO slow = model->openInvitations().at(1);
        const qsizetype slowSent = requests("POST", invitationsPath + "/i-slow").size();
        const qsizetype removals = requests("DELETE", membersPath).size();

        if (c.slowStartsFirst) {
            model->startInvitationMutation(slow, InvitationMutation::resend);
            model->startInvitationMutation(fast, InvitationMutation::resend);
        } else {
            model->startInvitationMutation(fast, InvitationMutation::resend);
            model->startInvitationMutation(slow, InvitationMutation::resend);
        }
        // Waits on the row and not on memberMutationID(), which in the second case stays at i-slow
        // after the quick change has ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isMemberRowBusy(fast.id); }, 5000));

        EXPECT_EQ(model->memberMutationID(), c.shownAfterFastEnds);
        EXPECT_TRUE(model->isMemberRowBusy(slow.id));
        // Neither a second press on the slow row nor a removal starts
        // beside it.
        model->startInvitationMutation(slow, InvitationMutation::resend);
        // When i-slow started first, the shown id is already empty at this point. Refusing these
        // two calls therefore has to rest on the changes still running and not on that id.
        model->removeMember(model->members().at(1));

        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isMemberRowBusy(slow.id); }, 5000));
        EXPECT_EQ(model->memberMutationID(), std::nullopt);
        // Counted after the slow change has ended: one POST for the first press and none for the
        // second.
        EXPECT_EQ(requests("POST", invitationsPath + "/i-slow").size(), slowSent + 1);
        EXPECT_EQ(requests("DELETE", membersPath).size(), removals);
    }
}

TEST_F(SettingsMembersModelTest, ARevisitSendsNothingAndAFailedLoadLoadsAgainOnTheNextVisit)
{
    int calls = 0;
    // The first call fails and later ones succeed, so calls shows which visit sent a request.
    membersAnswer = [&](const RecordedRequest &) {
        ++calls;
        return calls == 1 ? failureReply(503, "Members are resting.") : membersReply("ws-a", memberRows, invitationRows);
    };
    auto model = membersScreen();
    EXPECT_EQ(model->memberLoadState(), CollectionLoadState::failed);
    EXPECT_EQ(model->memberFailureText(), u"Members are resting."_s);
    // A failed load must not mark ws-a as loaded, or the next visit would take the empty list for
    // a finished one.
    EXPECT_EQ(model->loadedMembersWorkspaceID(), std::nullopt);

    model->setSelectedSection(SettingsSection::workspace);
    model->setSelectedSection(SettingsSection::members);
    settle(*model);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(model->memberLoadState(), CollectionLoadState::loaded);
    EXPECT_EQ(model->memberWarning(), std::nullopt);

    model->setSelectedSection(SettingsSection::workspace);
    model->setSelectedSection(SettingsSection::members);
    // The refresh id concerns integrations. Raising it while Members is selected must not load the
    // members again, so the count stays at the two loads above.
    ++integrationRefreshID;
    model->integrationRefreshIDDidChange();
    settle(*model);
    EXPECT_EQ(requests("GET", membersPath).size(), 2);
    // The plan did load on the first visit, so the failed members request does not cause it to be
    // fetched again.
    EXPECT_EQ(requests("GET", planPath).size(), 1);
}

TEST_F(SettingsMembersModelTest, AWorkspaceSwitchMidLoadDropsTheLateReply)
{
    membersAnswer = [this](const RecordedRequest &request) {
        if (request.path != membersPath)
            return membersReply("ws-b", memberRow, {});
        FakeReply reply = membersReply("ws-a", memberRows, invitationRows);
        // Holds back ws-a's reply so that it arrives after the switch. ws-b is answered at once.
        reply.delay = 300ms;
        return reply;
    };
    QSignalSpy finished(&network, &QNetworkAccessManager::finished);
    auto model = makeModel();
    model->setSelectedSection(SettingsSection::members);
    ASSERT_TRUE(service.waitForRequests(int(startCount) + 1));
    workspaces.select(u"ws-b"_s);

    // The plan's request ends on the same network manager, so three endings are needed to cover it
    // and the two members loads. The check on ws-a's path makes sure that the load to be dropped
    // was really sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("GET", membersPath).size() == 1 && finished.count() >= 3; },
                                5000));
    settle(*model);
    EXPECT_EQ(ids(model->members()), (QList<QString>{u"u-2"_s}));
    EXPECT_TRUE(model->invitations().isEmpty());
    EXPECT_EQ(model->memberLoadState(), CollectionLoadState::loaded);
    EXPECT_EQ(model->loadedMembersWorkspaceID(), u"ws-b"_s);

    // Once the dropped load has wound down, going back to ws-a loads ws-a:
    // the late reply marked nothing as loaded.
    for (int round = 0; round < 10; ++round)
        QCoreApplication::processEvents();
    workspaces.select(u"ws-a"_s);
    settle(*model);
    EXPECT_EQ(ids(model->members()), (QList<QString>{u"u-1"_s, u"u-2"_s}));
    EXPECT_EQ(model->loadedMembersWorkspaceID(), u"ws-a"_s);
}

TEST_F(SettingsMembersModelTest, ACancelledLoadUnderTheSameKeyEndsFailed)
{
    auto model = membersScreen();
    ASSERT_EQ(model->memberLoadState(), CollectionLoadState::loaded);
    // Drops what the service holds for ws-a. Otherwise the load below could be answered without a
    // request, leaving nothing to cancel.
    members.invalidate(u"ws-a"_s);

    const CancellationToken token = CancellationToken::create();
    // A QCoro task starts running when it is called and not when it is awaited, so the loading
    // state can be checked on the next line and the cancel hits a load already under way.
    QCoro::Task<void> load = model->loadMembers(token);
    EXPECT_EQ(model->memberLoadState(), CollectionLoadState::loading);
    token.cancel();
    await(std::move(load));
    EXPECT_EQ(requests("GET", membersPath).size(), 2);
    // The workspace has not changed, so no newer load will come along to set the state. The
    // cancelled one has to leave loading itself, or the page would show progress forever.
    EXPECT_EQ(model->memberLoadState(), CollectionLoadState::failed);
    EXPECT_EQ(model->memberWarning(), SettingsScreenModel::membersLoadFailed);
}

TEST_F(SettingsMembersModelTest, WithoutAWorkspaceOrAServiceNothingIsSent)
{
    struct Case {
        const char *name;
        bool clearWorkspace;
    };
    // The "no workspace" case has to come last, because workspaces.reset() is not undone between
    // rounds.
    for (const Case &c : {Case{"no members service", false}, Case{"no workspace", true}}) {
        SCOPED_TRACE(c.name);
        // Exactly one thing is missing in each round: the service while a workspace is selected,
        // or the workspace while the service is there. It is set before membersScreen() builds the
        // model.
        withMembersService = c.clearWorkspace;
        if (c.clearWorkspace)
            workspaces.reset();
        ASSERT_EQ(workspaces.selectedWorkspaceID().has_value(), !c.clearWorkspace);
        auto model = membersScreen();
        EXPECT_EQ(model->memberLoadState(), CollectionLoadState::failed);
        EXPECT_EQ(model->memberFailureText(), SettingsScreenModel::membersUnavailable);

        model->retryMembers();
        // Read without waiting, so the retry must end in the same text before it returns.
        EXPECT_EQ(model->memberFailureText(), SettingsScreenModel::membersUnavailable);
        const std::optional<APIError> error = failureOf<APIError>(model->inviteTeammate(u"max@acme.test"_s));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::configuration);
        EXPECT_EQ(error->message(), SettingsScreenModel::membersInviteUnavailable);

        // Both rows are built by hand because nothing was loaded. The mutation id stays empty
        // straight after the calls, so neither change has started.
        model->startInvitationMutation(WorkspaceInvitationDTO{.id = u"i-pending"_s}, InvitationMutation::resend);
        model->removeMember(WorkspaceMemberDTO{.userId = u"u-2"_s});
        EXPECT_EQ(model->memberMutationID(), std::nullopt);
        EXPECT_TRUE(requests("GET", membersPath).isEmpty());
        EXPECT_TRUE(requests("POST").isEmpty());
        EXPECT_TRUE(requests("DELETE").isEmpty());
    }
}

TEST_F(SettingsMembersModelTest, AnInvitationSendsTheAddressAsGivenThenReloads)
{
    invitationAnswer = [this](const RecordedRequest &) {
        // Replaces the stored rows first, so the reload that follows finds i-new as the only
        // invitation.
        invitationRows = invitationJSON("i-new", "pending");
        return FakeReply::json(200, R"({"invitation":)" + invitationRows + "}");
    };
    auto model = membersScreen();
    // The spaces around the address are deliberate. They must appear unchanged in the body below,
    // so any trimming belongs to the caller.
    await(model->inviteTeammate(u"  new@acme.test "_s));

    const QList<RecordedRequest> posts = requests("POST", invitationsPath);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(posts[0].body).object(),
              QJsonObject({{u"email"_s, u"  new@acme.test "_s}, {u"role"_s, u"member"_s}}));
    EXPECT_EQ(ids(model->openInvitations()), (QList<QString>{u"i-new"_s}));
    // One request for the first visit and one after the invitation. Nothing is awaited in between,
    // so inviteTeammate() does not finish until the reloaded list has been applied.
    EXPECT_EQ(requests("GET", membersPath).size(), 2);

    // The member limit reaches the sheet as the service's own sentence, and
    // nothing is reloaded.
    invitationAnswer = [](const RecordedRequest &) {
        return failureReply(403, "Free workspaces support up to 1 member.");
    };
    const std::optional<APIError> error = failureOf<APIError>(model->inviteTeammate(u"two@acme.test"_s));
    ASSERT_TRUE(error);
    // The word "fallback" would come out here if the service's sentence had been lost on the way.
    EXPECT_EQ(NativeActionMessageMapper::message(*error, u"fallback"_s), u"Free workspaces support up to 1 member."_s);
    EXPECT_EQ(requests("GET", membersPath).size(), 2);
    // The failure goes to whoever awaits inviteTeammate(), so it must not appear on the page as a
    // failed row change too.
    EXPECT_EQ(model->memberMutationError(), std::nullopt);

    // After this call the upgrade sheet is the one showing and the invite sheet is not, so the two
    // never stand on top of each other.
    model->inviteUpgrade();
    EXPECT_FALSE(model->showingInviteTeammate());
    EXPECT_TRUE(model->showingUpgrade());
}

} // namespace
} // namespace corvane::testing
