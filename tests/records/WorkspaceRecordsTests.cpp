/*
 * Checks the workspace and user profile records in both directions: replies decoded into values,
 * and typed names turned into PATCH bodies. RecordReplies supplies the replies and the client, and
 * a decoding failure is compared by its full message, which starts with the path of the bad value.
 * The rename and profile tests first build a request with fromTypedName(), which may give none,
 * and after that queue a reply, send the request and look at what the service recorded.
 */
#include "RecordTestSupport.h"

#include "records/UserProfileDTO.h"
#include "records/WorkspaceDTO.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace corvane;
using namespace Qt::StringLiterals;
using corvane::testing::BadFixtureValue;
using corvane::testing::fixture;
using corvane::testing::FakeReply;
using corvane::testing::RecordReplies;

namespace {

// The workspace list reply: an object whose `workspaces` holds the list.
struct WorkspaceList {
    QList<WorkspaceDTO> workspaces;

    // The key is required, so a reply without `workspaces` is an error and cannot pass for an
    // empty list.
    static constexpr auto jsonFields() { return std::tuple{json::required("workspaces", &WorkspaceList::workspaces)}; }
};

TEST(WorkspaceRecordsTest, DecodesTheWorkspaceListAndWritesBackOnlyItsOwnKeys)
{
    RecordReplies replies;
    const WorkspaceList list = replies.get<WorkspaceList>(fixture("workspaces.json"));
    // The expected `ws-2` leaves its role unset, which must compare equal to the null role in the
    // fixture.
    EXPECT_EQ(list.workspaces,
              (QList<WorkspaceDTO>{
                  {.id = u"ws-1"_s, .type = WorkspaceType::workspace, .name = u"Acme Labs"_s, .role = WorkspaceRole::owner},
                  {.id = u"ws-2"_s, .type = WorkspaceType::workspace, .name = u"Side project"_s},
                  {.id = u"ws-3"_s, .type = WorkspaceType::workspace, .name = u"Guests"_s, .role = WorkspaceRole::member},
              }));
    // A null role and an extra key leave no trace in the snapshot form.
    EXPECT_EQ(json::encode(list.workspaces[1]), R"({"id":"ws-2","type":"workspace","name":"Side project"})");
    EXPECT_EQ(json::encode(list.workspaces[0]), R"({"id":"ws-1","type":"workspace","name":"Acme Labs","role":"owner"})");
    // Holds for the list as a whole, including the entry without a role: the left-out key decodes
    // to an unset role again.
    EXPECT_EQ(json::decode<QList<WorkspaceDTO>>(json::encode(list.workspaces)), list.workspaces);
}

// No bad entry is skipped or given a default. Each row puts one value at a slash-separated path in
// the fixture, and the message names the same place in its own form: `workspaces/2/type` is
// reported as `workspaces[2].type`. Enum values are matched by exact case, so `Owner` fails
// although `owner` is valid. Null and Undefined are kept apart, as a null value and a missing key
// have different messages.
TEST(WorkspaceRecordsTest, FailsTheWholeWorkspaceListOnOneBadEntry)
{
    const BadFixtureValue cases[] = {
        {u"workspaces/2/type", u"team"_s, u"workspaces[2].type: unknown value \"team\""},
        {u"workspaces/2/type", u"Workspace"_s, u"workspaces[2].type: unknown value \"Workspace\""},
        {u"workspaces/2/role", u"admin"_s, u"workspaces[2].role: unknown value \"admin\""},
        {u"workspaces/2/role", u"Owner"_s, u"workspaces[2].role: unknown value \"Owner\""},
        {u"workspaces/1/name", QJsonValue::Null, u"workspaces[1].name: required value is null"},
        {u"workspaces/0/id", QJsonValue::Undefined, u"workspaces[0].id: required key is missing"},
        {u"workspaces", QJsonValue::Undefined, u"workspaces: required key is missing"},
    };
    RecordReplies replies;
    replies.expectDecodingFailures<WorkspaceList>("workspaces.json", cases);
}

// The wire value is `needs_repository`; the C++ enumerator's spelling `needsRepository` must be
// refused, as must a valid word in other case.
TEST(WorkspaceRecordsTest, DecodesTheSetupStateOnlyFromItsWireValues)
{
    const QByteArray ready = R"({"workspaceId":"ws-1","setupState":"needs_repository","githubConnected":true,"repositoryCount":0})";
    RecordReplies replies;
    EXPECT_EQ(replies.get<WorkspaceSetupDTO>(ready),
              (WorkspaceSetupDTO{.workspaceId = u"ws-1"_s,
                                 .setupState = WorkspaceSetupState::needsRepository,
                                 .githubConnected = true,
                                 .repositoryCount = 0}));

    // Zero repositories is a valid count, so a missing count must fail rather than read as 0, and
    // 1.5 must fail rather than be rounded.
    const struct {
        const char *body;
        const char16_t *message;
    } cases[] = {
        {R"({"workspaceId":"ws-1","setupState":"needsRepository","githubConnected":true,"repositoryCount":0})",
         u"setupState: unknown value \"needsRepository\""},
        {R"({"workspaceId":"ws-1","setupState":"NEEDS_GITHUB","githubConnected":true,"repositoryCount":0})",
         u"setupState: unknown value \"NEEDS_GITHUB\""},
        {R"({"workspaceId":"ws-1","setupState":"ready","githubConnected":true})",
         u"repositoryCount: required key is missing"},
        {R"({"workspaceId":"ws-1","setupState":"ready","githubConnected":null,"repositoryCount":2})",
         u"githubConnected: required value is null"},
        {R"({"workspaceId":"ws-1","setupState":"ready","githubConnected":true,"repositoryCount":1.5})",
         u"repositoryCount: expected an integer, found a number with a fraction"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.body);
        EXPECT_EQ(replies.decodingFailure<WorkspaceSetupDTO>(entry.body), QString::fromUtf16(entry.message));
    }
}

TEST(WorkspaceRecordsTest, TellsWorkspacesApartByEveryFieldNotOnlyTheirId)
{
    const WorkspaceDTO noRole{.id = u"ws-1"_s, .type = WorkspaceType::workspace, .name = u"Acme"_s};
    WorkspaceDTO member = noRole;
    member.role = WorkspaceRole::member;
    WorkspaceDTO renamed = noRole;
    renamed.name = u"Acme Labs"_s;
    EXPECT_NE(noRole, member);
    EXPECT_NE(noRole, renamed);
    // Four values go in and three stay: the copy of `noRole` falls together with its original,
    // while the two that share its id but differ in role or name remain.
    EXPECT_EQ(QSet<WorkspaceDTO>({noRole, member, renamed, WorkspaceDTO(noRole)}).size(), 3);
    // Equal values must hash alike under the same seed, or the set above could keep duplicates.
    EXPECT_EQ(qHash(noRole, 7), qHash(WorkspaceDTO(noRole), 7));
}

// Runs of white space, including tabs and the no-break space, shrink to one space and the ends are
// trimmed: `Acme`, tab, no-break space, `Labs` is sent as `Acme Labs`. A name with nothing left
// gives no request at all.
TEST(WorkspaceRecordsTest, SendsTheRenameWithTheNormalisedName)
{
    const struct {
        const char16_t *typed;
        std::optional<QByteArray> body; // none: nothing is sent
    } cases[] = {
        {u"  Acme   Labs\n", R"({"name":"Acme Labs"})"},
        {u"Acme\t\u00a0Labs", R"({"name":"Acme Labs"})"},
        {u"Acme", R"({"name":"Acme"})"},
        {u" \n\t ", std::nullopt},
        {u"", std::nullopt},
    };
    RecordReplies replies;
    for (const auto &entry : cases) {
        SCOPED_TRACE(QString::fromUtf16(entry.typed).toStdString());
        const std::optional<WorkspaceNameUpdateRequest> request =
            WorkspaceNameUpdateRequest::fromTypedName(QString::fromUtf16(entry.typed));
        // An ASSERT, because the body is dereferenced further down and must be there whenever a
        // request is.
        ASSERT_EQ(request.has_value(), entry.body.has_value());
        if (!request)
            continue;
        // Queued after the blank names have been passed over, so no unused reply waits for the
        // next case, and before the call, since await() blocks until an answer comes.
        replies.service.enqueue(FakeReply::json(200, R"({"workspace":{"id":"ws-1","name":"Acme Labs"}})"));
        const WorkspaceNameUpdateResponse reply = corvane::testing::await(replies.client.patchJSON<WorkspaceNameUpdateResponse>(
            u"/api/v1/workspaces/ws-1"_s, *request, {.caller = u"AppModel.saveWorkspaceName"_s}));
        EXPECT_EQ(replies.service.lastRequest().method, "PATCH");
        // The body is compared byte for byte, so an extra key such as the id would fail too.
        EXPECT_EQ(replies.service.lastRequest().body, *entry.body);
        EXPECT_EQ(reply.workspace.name, u"Acme Labs"_s);
    }
}

// The decoded name keeps its white space until normalizedName() cleans it, and a blank one gives
// nullopt instead of an empty name. The id is not compared with anything, so `other` is accepted.
TEST(WorkspaceRecordsTest, ReadsTheStoredNameFromARenameReplyThatHasTheWholeWorkspace)
{
    RecordReplies replies;
    const struct {
        const char *body;
        std::optional<QString> name;
    } stored[] = {
        {R"({"workspace":{"id":"other","name":"  Acme \n Labs "}})", u"Acme Labs"_s},
        {R"({"workspace":{"id":"ws-1","name":" \t"}})", std::nullopt},
    };
    for (const auto &entry : stored) {
        SCOPED_TRACE(entry.body);
        EXPECT_EQ(replies.get<WorkspaceNameUpdateResponse>(entry.body).normalizedName(), entry.name);
    }
    // The workspace has to sit inside its `workspace` object, and its id is required even though
    // the test wants just the name.
    EXPECT_EQ(replies.decodingFailure<WorkspaceNameUpdateResponse>(R"({"id":"ws-1","name":"Acme"})"),
              u"workspace: required key is missing"_s);
    EXPECT_EQ(replies.decodingFailure<WorkspaceNameUpdateResponse>(R"({"workspace":{"name":"Acme"}})"),
              u"workspace.id: required key is missing"_s);
}

// A null display name counts as missing: it decodes to an unset field and is left out when the
// profile is encoded.
TEST(UserProfileRecordsTest, DecodesAProfileWithOnlyItsRequiredKeys)
{
    RecordReplies replies;
    const UserProfileResponse reply = replies.get<UserProfileResponse>(
        R"({"profile":{"userId":"u-1","displayName":null,"needsDisplayName":true},"extra":1})");
    EXPECT_EQ(reply, (UserProfileResponse{.profile = {.userId = u"u-1"_s, .needsDisplayName = true}}));
    EXPECT_EQ(json::encode(reply.profile), R"({"userId":"u-1","needsDisplayName":true})");

    UserProfileDTO named = reply.profile;
    named.needsDisplayName = false;
    EXPECT_NE(named, reply.profile);

    // Optional keys are still checked for type: `email` may be missing, but the number 7 in its
    // place fails the reply.
    const struct {
        const char *body;
        const char16_t *message;
    } cases[] = {
        {R"({"profile":{"userId":"u-1"}})", u"profile.needsDisplayName: required key is missing"},
        {R"({"userId":"u-1","needsDisplayName":false})", u"profile: required key is missing"},
        {R"({"profile":{"userId":null,"needsDisplayName":false}})", u"profile.userId: required value is null"},
        {R"({"profile":{"userId":"u-1","email":7,"needsDisplayName":false}})", u"profile.email: expected text, found an integer"},
        {R"({"profile":{"userId":"u-1","needsDisplayName":"no"}})", u"profile.needsDisplayName: expected a Boolean, found text"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.body);
        EXPECT_EQ(replies.decodingFailure<UserProfileResponse>(entry.body), QString::fromUtf16(entry.message));
    }
}

// The picture address comes from the held profile and is sent exactly as stored, so the space in
// `a b.jpg` is not percent-encoded. With no picture or no held profile the `avatarUrl` key is left
// out, not sent as null. A blank name sends nothing, even when a picture is held.
TEST(UserProfileRecordsTest, SendsTheNormalisedNameAndKeepsTheHeldPicture)
{
    const UserProfileDTO withPicture{.userId = u"u-1"_s,
                                     .displayName = u"Ada"_s,
                                     .avatarUrl = u"https://cdn.example.com/a b.jpg"_s,
                                     .needsDisplayName = false};
    const UserProfileDTO withoutPicture{.userId = u"u-1"_s, .needsDisplayName = true};
    const struct {
        const char *name;
        const char16_t *typed;
        std::optional<UserProfileDTO> held;
        std::optional<QByteArray> body; // none: nothing is sent
    } cases[] = {
        {"held picture", u" Ada  Lovelace ", withPicture,
         R"({"displayName":"Ada Lovelace","avatarUrl":"https://cdn.example.com/a b.jpg"})"},
        {"no picture", u"Ada\t\t Lovelace\n", withoutPicture, R"({"displayName":"Ada Lovelace"})"},
        {"no profile held", u"Ada", std::nullopt, R"({"displayName":"Ada"})"},
        {"only spaces and line breaks", u"  \n \r\n ", withPicture, std::nullopt},
    };
    RecordReplies replies;
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::optional<UserProfileUpdate> update =
            UserProfileUpdate::fromTypedName(QString::fromUtf16(entry.typed), entry.held);
        // Stops the test on a mismatch, before the missing body of a blank name could be
        // dereferenced.
        ASSERT_EQ(update.has_value(), entry.body.has_value());
        if (!update)
            continue;
        replies.service.enqueue(FakeReply::json(200, R"({"profile":{"userId":"u-1","needsDisplayName":false}})"));
        const UserProfileResponse reply = corvane::testing::await(replies.client.patchJSON<UserProfileResponse>(
            u"/api/account/profile"_s, *update, {.caller = u"AppModel.saveProfile"_s}));
        EXPECT_EQ(replies.service.lastRequest().body, *entry.body);
        // The flag has to come from the reply: the `no picture` case starts from a held profile
        // where it is true.
        EXPECT_FALSE(reply.profile.needsDisplayName);
    }
}

} // namespace
