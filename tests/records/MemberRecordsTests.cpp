/*
 * Covers workspace members and invitations, from the JSON they travel in to how members are listed
 * and labelled. Reply tests decode fixtures whole and then break one value at a time; request
 * tests send through a fake service and inspect the method, path and body it recorded. Member
 * lists pass through deduplicated() first, and the label and email rules are then applied to its
 * result. The last test checks how ids are escaped into request paths, and which ids are refused
 * before a request can be built.
 */
#include "RecordTestSupport.h"

#include "records/PendingWorkspaceInvitationDTO.h"
#include "records/TaskAssigneePresentation.h"
#include "records/WorkspaceMembersResponse.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace Qt::StringLiterals;
using corvane::testing::BadFixtureValue;
using corvane::testing::fixture;
using corvane::testing::FakeReply;
using corvane::testing::RecordReplies;

namespace {

// Fills in the fields the list tests do not vary: role member, status active and no avatar. The
// email is absent unless given, so a test that passes only a name also checks that no address is
// made up.
WorkspaceMemberDTO member(QString userId, std::optional<QString> displayName, std::optional<QString> email = {})
{
    return WorkspaceMemberDTO{.userId = std::move(userId),
                              .email = std::move(email),
                              .displayName = std::move(displayName),
                              .role = WorkspaceMemberRole::member,
                              .status = u"active"_s};
}

// Has to match the invitation object in invitation-acceptance.json field by field, because the
// acceptance test compares the whole reply.
const WorkspaceInvitationDTO acceptedInvitation{.id = u"inv-7"_s,
                                                .email = u"ada@example.com"_s,
                                                .role = WorkspaceMemberRole::member,
                                                .status = WorkspaceInvitationStatus::accepted,
                                                .expiresAt = u"2025-06-08T00:00:00Z"_s,
                                                .createdAt = u"2025-06-01T00:00:00Z"_s};

TEST(MemberRecordsTest, DecodesTheMembersReplyWithFreeTextStatusAndNullOptionals)
{
    RecordReplies replies;
    // A member's status is plain text, while an invitation's status is an enum. That is why a
    // member may carry suspended here, whereas an unknown invitation status makes the reply fail.
    const auto reply = replies.get<WorkspaceMembersResponse>(fixture("workspace-members.json"));
    EXPECT_EQ(reply.workspace, (WorkspaceMembersResponse::WorkspaceSummary{.id = u"ws-1"_s, .name = u"Acme Labs"_s}));
    ASSERT_EQ(reply.members.size(), 2);
    EXPECT_EQ(reply.members[0], (WorkspaceMemberDTO{.userId = u"u-1"_s,
                                                    .email = u"ada@example.com"_s,
                                                    .displayName = u"Ada"_s,
                                                    .avatarUrl = u"https://example.com/ada.png"_s,
                                                    .role = WorkspaceMemberRole::owner,
                                                    .status = u"active"_s}));
    // The second member has no email, name or avatar. Encoding omits those keys and does not write
    // them as null.
    EXPECT_EQ(json::encode(reply.members[1]), R"({"userId":"u-2","role":"member","status":"suspended"})");
    ASSERT_EQ(reply.invitations.size(), 2);
    EXPECT_EQ(reply.invitations[1].status, WorkspaceInvitationStatus::expired);
    EXPECT_EQ(reply.invitations[1].role, WorkspaceMemberRole::owner);
    EXPECT_EQ(json::decode<WorkspaceMembersResponse>(json::encode(reply)), reply);

    // Empty lists are valid. The keys themselves must still be present, as the next test shows for
    // invitations.
    const auto empty =
        replies.get<WorkspaceMembersResponse>(R"({"workspace":{"id":"ws-1","name":"A"},"members":[],"invitations":[]})");
    EXPECT_TRUE(empty.members.isEmpty());
    EXPECT_TRUE(empty.invitations.isEmpty());
}

TEST(MemberRecordsTest, FailsTheWholeMembersReplyOnOneBadEntry)
{
    // Roles and invitation statuses are matched by exact spelling, so Owner and Pending fail just
    // as an unknown word does. The indexes show that a bad second entry is reported and not
    // skipped, which would silently shorten the list. The displayName row shows that an optional
    // field still rejects a value of the wrong type.
    const BadFixtureValue cases[] = {
        {u"invitations", QJsonValue::Undefined, u"invitations: required key is missing"},
        {u"invitations/1/status", u"sent"_s, u"invitations[1].status: unknown value \"sent\""},
        {u"invitations/1/status", u"Pending"_s, u"invitations[1].status: unknown value \"Pending\""},
        {u"invitations/0/role", u"admin"_s, u"invitations[0].role: unknown value \"admin\""},
        {u"invitations/0/expiresAt", QJsonValue::Null, u"invitations[0].expiresAt: required value is null"},
        {u"members/1/role", u"Owner"_s, u"members[1].role: unknown value \"Owner\""},
        {u"members/1/displayName", 5, u"members[1].displayName: expected text, found an integer"},
        {u"members/0/userId", QJsonValue::Null, u"members[0].userId: required value is null"},
        {u"members/0/status", QJsonValue::Undefined, u"members[0].status: required key is missing"},
        {u"workspace/name", QJsonValue::Undefined, u"workspace.name: required key is missing"},
    };
    RecordReplies replies;
    replies.expectDecodingFailures<WorkspaceMembersResponse>("workspace-members.json", cases);
}

TEST(MemberRecordsTest, SendsTheInvitationAndRemovalBodies)
{
    RecordReplies replies;
    const QByteArray invitationReply =
        R"({"invitation":{"id":"inv-1","email":"grace@example.com","role":"member","status":"pending",)"
        R"("expiresAt":"2025-06-08T00:00:00Z","createdAt":"2025-06-01T00:00:00Z"}})";
    // The reply is queued before the call, so the fake service has an answer ready when the
    // request arrives.
    replies.service.enqueue(FakeReply::json(200, invitationReply));
    // No role is set here, yet the body sent contains role member; it comes from the default in
    // the request record. Changing that default would change what new invitations grant.
    const WorkspaceInvitationRequest invitation{.email = u"grace@example.com"_s};
    const auto invited = corvane::testing::await(replies.client.postJSON<WorkspaceInvitationResponse>(
        u"/api/v1/workspaces/ws-1/invitations"_s, invitation));
    EXPECT_EQ(replies.service.lastRequest().body, R"({"email":"grace@example.com","role":"member"})");
    EXPECT_EQ(invited.invitation.id, u"inv-1"_s);

    replies.service.enqueue(FakeReply::json(200, R"({"success":true})"));
    // The user to remove travels in the body of the DELETE request and not in its path, so both
    // the method and the body are checked.
    const WorkspaceMemberRemovalRequest removal{.userId = u"u-2"_s};
    const auto removed = corvane::testing::await(replies.client.deleteJSON<WorkspaceMemberRemovalResponse>(
        u"/api/v1/workspaces/ws-1/members"_s, removal, {.caller = u"WorkspaceMembersService.removeMember"_s}));
    EXPECT_EQ(replies.service.lastRequest().method, "DELETE");
    EXPECT_EQ(replies.service.lastRequest().body, R"({"userId":"u-2"})");
    EXPECT_TRUE(removed.success);

    // Success is required and must be a real Boolean. An empty object or the text true is a
    // failure to decode, not a removal that was refused.
    EXPECT_EQ(replies.decodingFailure<WorkspaceMemberRemovalResponse>("{}"), u"success: required key is missing"_s);
    EXPECT_EQ(replies.decodingFailure<WorkspaceMemberRemovalResponse>(R"({"success":"true"})"),
              u"success: expected a Boolean, found text"_s);
    EXPECT_EQ(replies.decodingFailure<WorkspaceInvitationResponse>(R"({"invitation":null})"),
              u"invitation: required value is null"_s);
}

TEST(MemberRecordsTest, DeduplicatesMembersByTheirTrimmedIdKeepingTheFirst)
{
    // Whitespace surrounds the id, the email and the name, and the name also has two spaces
    // inside, to show which of it is removed.
    const WorkspaceMemberDTO owner{.userId = u" u-1\n"_s,
                                   .email = u"  ada@example.com "_s,
                                   .displayName = u"  Ada  Lovelace \t"_s,
                                   .avatarUrl = u"https://example.com/ada.png"_s,
                                   .role = WorkspaceMemberRole::owner,
                                   .status = u"active"_s};
    // Eight entries shrink to four. Trimming makes the first two ids equal, so the owner stays and
    // the second entry is dropped, and u-2 with a trailing space falls to the earlier u-2. Ids
    // that are empty or blank after trimming are dropped, including one made of an em space and a
    // tab. U-1 stays as a separate member, because ids are compared here with their letter case.
    const QList<WorkspaceMemberDTO> input{
        owner,
        member(u"u-1"_s, u"Someone else"_s, u"other@example.com"_s),
        member(u"\u2003 \t"_s, u"Blank id"_s),
        member(u""_s, u"Empty id"_s),
        member(u"U-1"_s, u"Upper case"_s),
        member(u"u-2"_s, u" \n "_s),
        member(u"u-3"_s, std::nullopt),
        member(u"u-2 "_s, u"Late duplicate"_s),
    };
    // The id and name lose their outer whitespace, but the double space inside the name remains
    // and the email is returned with its spaces. A name that is blank after trimming becomes
    // absent, as with u-2 below.
    WorkspaceMemberDTO trimmedOwner = owner;
    trimmedOwner.userId = u"u-1"_s;
    trimmedOwner.displayName = u"Ada  Lovelace"_s;
    const QList<WorkspaceMemberDTO> expected{
        trimmedOwner,
        member(u"U-1"_s, u"Upper case"_s),
        member(u"u-2"_s, std::nullopt),
        member(u"u-3"_s, std::nullopt),
    };
    // Trimming must happen on copies in a new list; the caller's list keeps its original ids and
    // names.
    const QList<WorkspaceMemberDTO> before = input;
    EXPECT_EQ(WorkspaceMemberDTO::deduplicated(input), expected);
    EXPECT_EQ(input, before);
    EXPECT_TRUE(WorkspaceMemberDTO::deduplicated({}).isEmpty());
}

TEST(MemberRecordsTest, LabelsDeduplicatedMembersAndTellsOnlyRealNamesakesApart)
{
    // The same person listed twice is no namesake of themselves; two people
    // with one name are told apart by their addresses.
    const QList<WorkspaceMemberDTO> members = WorkspaceMemberDTO::deduplicated({
        member(u"u-1"_s, u"Sam Lee"_s, u"sam@one.example"_s),
        member(u" u-1"_s, u"Sam Lee"_s, u"sam@one.example"_s),
        member(u"u-2"_s, u"Robin"_s, u"robin@example.com"_s),
        member(u"u-3"_s, u"  sam lee "_s, u"sam@three.example"_s),
        member(u"u-4"_s, u"Robin"_s, u"robin@example.com"_s),
        member(u"u-5"_s, u"Kim"_s, u"kim@example.com"_s),
        member(u"u-4"_s, u"Robin (old)"_s, u"old@example.com"_s),
    });
    // Differs from the member id u-5 only in letter case and still matches it, since that member
    // is labelled You. This is looser than the comparison used for removing duplicates.
    const std::optional<QString> signedIn = u"U-5"_s;
    // Rows line up by position with the five members left from seven entries. Sam Lee and sam lee
    // count as namesakes although their case differs, so both show an address, and each label
    // keeps its own case. The two Robins are separate members, so they show their address even
    // though it is the same one. The signed-in member gets no address.
    const struct {
        const char16_t *label;
        std::optional<QString> email;
    } expected[] = {
        {u"Sam Lee", u"sam@one.example"_s},
        {u"Robin", u"robin@example.com"_s},
        {u"sam lee", u"sam@three.example"_s},
        {u"Robin", u"robin@example.com"_s},
        {u"You", std::nullopt},
    };
    // A different count would make the loop read past the end of the expected rows, so the test
    // stops here.
    ASSERT_EQ(members.size(), qsizetype(std::size(expected)));
    for (qsizetype index = 0; index < members.size(); ++index) {
        SCOPED_TRACE(members[index].userId.toStdString());
        EXPECT_EQ(TaskAssigneePresentation::memberLabel(members[index], signedIn), QString::fromUtf16(expected[index].label));
        EXPECT_EQ(TaskAssigneePresentation::disambiguatingEmail(members[index], members, signedIn), expected[index].email);
    }

    // Two entries for one id collapse into a single member, who then has no namesake and needs no
    // address, even though the entries carried different ones.
    const QList<WorkspaceMemberDTO> alone =
        WorkspaceMemberDTO::deduplicated({member(u"u-1"_s, u"Sam Lee"_s, u"a@x"_s), member(u"u-1 "_s, u"Sam Lee"_s, u"b@x"_s)});
    EXPECT_EQ(TaskAssigneePresentation::disambiguatingEmail(alone[0], alone, signedIn), std::nullopt);
}

TEST(PendingInvitationRecordsTest, DecodesThePendingListOrFailsItWhole)
{
    RecordReplies replies;
    const auto reply = replies.get<PendingWorkspaceInvitationsResponse>(fixture("pending-invitations.json"));
    ASSERT_EQ(reply.invitations.size(), 2);
    // Unlike the invitations in the members reply, these records carry the workspace id and name
    // as well, and both are part of the comparison.
    EXPECT_EQ(reply.invitations[0], (PendingWorkspaceInvitationDTO{.id = u"inv-7"_s,
                                                                   .workspaceId = u"ws-9"_s,
                                                                   .workspaceName = u"Orbit"_s,
                                                                   .email = u"ada@example.com"_s,
                                                                   .role = WorkspaceMemberRole::member,
                                                                   .status = WorkspaceInvitationStatus::pending,
                                                                   .expiresAt = u"2025-06-08T00:00:00Z"_s,
                                                                   .createdAt = u"2025-06-01T00:00:00Z"_s}));
    // A revoked invitation decodes like a pending one. Decoding does not filter by status, so code
    // that wants just the pending ones must check it.
    EXPECT_EQ(reply.invitations[1].status, WorkspaceInvitationStatus::revoked);
    EXPECT_TRUE(replies.get<PendingWorkspaceInvitationsResponse>(R"({"invitations":[]})").invitations.isEmpty());

    // A bad second entry fails the list although the first one is intact. The workspace name is
    // required like the other keys, and a null creation time is refused as well.
    const BadFixtureValue cases[] = {
        {u"invitations", QJsonValue::Undefined, u"invitations: required key is missing"},
        {u"invitations/1/status", u"open"_s, u"invitations[1].status: unknown value \"open\""},
        {u"invitations/1/role", u"guest"_s, u"invitations[1].role: unknown value \"guest\""},
        {u"invitations/0/workspaceName", QJsonValue::Undefined, u"invitations[0].workspaceName: required key is missing"},
        {u"invitations/0/createdAt", QJsonValue::Null, u"invitations[0].createdAt: required value is null"},
    };
    replies.expectDecodingFailures<PendingWorkspaceInvitationsResponse>("pending-invitations.json", cases);
}

TEST(PendingInvitationRecordsTest, AcceptsWithOneKeyAndDecodesTheAcceptanceWhole)
{
    RecordReplies replies;
    replies.service.enqueue(FakeReply::json(200, fixture("invitation-acceptance.json")));
    // The body must consist of this one key. The path is the same for any invitation, so the id
    // has to travel here.
    const WorkspaceInvitationAcceptRequest request{.invitationId = u"inv-7"_s};
    const auto accepted = corvane::testing::await(replies.client.postJSON<WorkspaceInvitationAcceptanceResponse>(
        u"/api/v1/invitations/accept"_s, request, {.caller = u"WorkspaceContext.acceptInvitation"_s}));
    EXPECT_EQ(replies.service.lastRequest().body, R"({"invitationId":"inv-7"})");
    // Comparing the complete record checks its three parts together: the workspace joined, the new
    // membership with its role, and the invitation, now accepted.
    EXPECT_EQ(accepted, (WorkspaceInvitationAcceptanceResponse{
                            .workspace = {.id = u"ws-9"_s, .name = u"Orbit"_s},
                            .membership = {.userId = u"u-1"_s, .role = WorkspaceMemberRole::member},
                            .invitation = acceptedInvitation,
                        }));

    // The acceptance is decoded whole or not at all. A valid workspace and membership do not help
    // if the invitation is missing or has an unknown status.
    const BadFixtureValue cases[] = {
        {u"membership/role", QJsonValue::Undefined, u"membership.role: required key is missing"},
        {u"invitation/status", u"done"_s, u"invitation.status: unknown value \"done\""},
        {u"invitation", QJsonValue::Undefined, u"invitation: required key is missing"},
        {u"workspace/name", QJsonValue::Null, u"workspace.name: required value is null"},
    };
    replies.expectDecodingFailures<WorkspaceInvitationAcceptanceResponse>("invitation-acceptance.json", cases);
}

TEST(MemberRecordsTest, PutsEachIdIntoItsPathAsExactlyOneSegment)
{
    const struct {
        const char16_t *workspaceId;
        const char16_t *invitationId;
        QByteArray path;
    } cases[] = {
        {u"ws-1", u"inv-1", "/api/v1/workspaces/ws-1/invitations/inv-1"},
        {u"a/b", u"../members", "/api/v1/workspaces/a%2Fb/invitations/..%2Fmembers"},
        {u"100%", u"x?y#z", "/api/v1/workspaces/100%25/invitations/x%3Fy%23z"},
        {u"my team", u"\u00fcber \u6771\u4eac", "/api/v1/workspaces/my%20team/invitations/%C3%BCber%20%E6%9D%B1%E4%BA%AC"},
    };
    RecordReplies replies;
    // A handler answers each request of the loop with the same valid invitation. The contents do
    // not matter here, but the reply has to decode or the await would fail before the path is
    // checked.
    replies.service.setHandler([](const auto &) {
        return FakeReply::json(200, R"({"invitation":{"id":"i","email":"e","role":"member","status":"revoked",)"
                                    R"("expiresAt":"t","createdAt":"t"}})");
    });
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.path.toStdString());
        // Each id is escaped separately and then joined with the fixed parts. Escaping the
        // finished path would also escape the slashes that separate its segments.
        const QString path = u"/api/v1/workspaces/"_s + APIClient::pathSegment(QString::fromUtf16(entry.workspaceId))
            + u"/invitations/"_s + APIClient::pathSegment(QString::fromUtf16(entry.invitationId));
        corvane::testing::await(replies.client.delete_<WorkspaceInvitationResponse>(path));
        EXPECT_EQ(replies.service.lastRequest().path, entry.path);
    }
    // Escaping cannot help with these ids. An empty one leaves no segment, and dots are ordinary
    // characters in a URL, yet a segment of one or two dots is resolved as the current or parent
    // directory. They are refused with an error instead.
    for (const QString &id : {u""_s, u"."_s, u".."_s}) {
        SCOPED_TRACE(id.toStdString());
        // Written out by hand because the kind of the error matters, not just its type. The
        // failure line is reached only if nothing was thrown.
        try {
            APIClient::pathSegment(id);
            ADD_FAILURE() << "the id was accepted";
        } catch (const APIError &error) {
            EXPECT_EQ(error.kind(), APIError::Kind::invalidURL);
        }
    }
    // One request for each row of the table, four in total; the refused ids added none.
    EXPECT_EQ(replies.service.requestCount(), int(std::size(cases)));
}

} // namespace
