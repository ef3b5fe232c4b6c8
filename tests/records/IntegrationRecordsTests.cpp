/*
 * Checks integration records against the exact JSON they are read from and written to, and the
 * answers derived from them. Enum tests compare wire names in both directions and in a fixed
 * order. Record tests decode a fixture or a literal body, compare the whole record, then put one
 * bad value at a time into the fixture and compare the failure message. Absent, null and empty
 * values are kept apart throughout, because they decode, compare and encode differently. A printer
 * defined ahead of the tests makes mismatched GitHub statuses readable in the test output.
 */
#include "RecordTestSupport.h"

#include "records/IntegrationKind.h"
#include "records/IntegrationRecords.h"
#include "records/NativeCodexConnectionState.h"
#include "records/NativeGitHubConnectionStatus.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace corvane {

// GoogleTest finds this overload by argument-dependent lookup, so it has to sit in the namespace
// of the record and be declared before the tests that compare it. Without it a failed comparison
// would fall back to a generic dump of the object.
inline void PrintTo(const NativeGitHubConnectionStatus &status, std::ostream *out)
{
    // Quotes go around a present value only. An absent reason prints as none, an empty one as a
    // pair of quotes, and a reason whose text is none prints quoted, so the three cannot be
    // confused.
    const auto text = [](const std::optional<QString> &value) {
        return value ? '"' + value->toStdString() + '"' : std::string("none");
    };
    *out << "{connected " << status.connected << ", workspaceId " << status.workspaceId.toStdString() << ", scope "
         << status.scope.toStdString() << ", accountId " << text(status.accountId) << ", repositoryCount "
         << (status.repositoryCount ? std::to_string(*status.repositoryCount) : std::string("none")) << ", reason "
         << text(status.reason) << '}';
}

} // namespace corvane

using namespace corvane;
using namespace Qt::StringLiterals;
using corvane::testing::BadFixtureValue;
using corvane::testing::fixture;
using corvane::testing::fixtureWith;
using corvane::testing::RecordReplies;

namespace {

// The position of each kind is part of the expectation, as well as its spelling. Adding or moving
// a kind means changing this table in the same place.
TEST(IntegrationKindTest, TravelsByItsExactWireNamesInTheSettingsOrder)
{
    const struct {
        IntegrationKind kind;
        const char16_t *wire;
    } kinds[] = {
        {IntegrationKind::github, u"github"},
        {IntegrationKind::supabase, u"supabase"},
        {IntegrationKind::netlify, u"netlify"},
        {IntegrationKind::googleCloud, u"gcp"},
        {IntegrationKind::googleAnalytics, u"google_analytics"},
        {IntegrationKind::appStoreConnect, u"app_store_connect"},
        {IntegrationKind::chatGPT, u"codex"},
        {IntegrationKind::gitlab, u"gitlab"},
    };
    // The size is asserted before the loop because both lists are read with the same index; a
    // missing row would otherwise run past the end of the table.
    const QList<IntegrationKind> cases = allCases<IntegrationKind>();
    ASSERT_EQ(cases.size(), std::size(kinds));
    for (qsizetype index = 0; index < cases.size(); ++index) {
        const QString wire = QString::fromUtf16(kinds[index].wire);
        SCOPED_TRACE(wire.toStdString());
        EXPECT_EQ(cases[index], kinds[index].kind);
        // Both directions are checked for each kind, since a name that is written but not read
        // back would break a round trip. Enumerator and wire name may differ: googleCloud travels
        // as gcp and chatGPT as codex.
        EXPECT_EQ(wireValue(kinds[index].kind), wire);
        EXPECT_EQ(fromWireValue<IntegrationKind>(wire), kinds[index].kind);
    }
    // Near misses must give no kind at all. They cover different letter case, a space before or
    // after the name, an enumerator name used in place of its wire name, and empty text. Matching
    // is exact, with no trimming or case folding.
    for (const char16_t *text : {u"chatgpt", u"ChatGPT", u"chatGPT", u"GitHub", u"gcp ", u" gcp", u"googleCloud", u""}) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_EQ(fromWireValue<IntegrationKind>(QString::fromUtf16(text)), std::nullopt);
    }
}

TEST(IntegrationKindTest, NamesAndSummarisesEachKind)
{
    // Titles and summaries are compared word for word, so changing the wording means changing this
    // table. The chatGPT summary has 40 characters, but its apostrophe U+2019 takes three bytes in
    // UTF-8, which gives the 42 bytes checked after the loop; a straight apostrophe would give 40.
    const struct {
        IntegrationKind kind;
        const char16_t *title;
        const char16_t *summary;
    } cases[] = {
        {IntegrationKind::github, u"GitHub", u"Repositories, branches, pull requests, and changes."},
        {IntegrationKind::supabase, u"Supabase", u"Use database, auth, and logs while investigating issues."},
        {IntegrationKind::netlify, u"Netlify", u"Use deploy previews and deployment information."},
        {IntegrationKind::googleCloud, u"Google Cloud", u"Inspect connected cloud resources and logs when needed."},
        {IntegrationKind::googleAnalytics, u"Google Analytics", u"Product analytics data"},
        {IntegrationKind::appStoreConnect, u"App Store Connect", u"App Store Connect reports"},
        {IntegrationKind::chatGPT, u"Codex", u"Powers Corvane\u2019s coding work with Codex."},
        {IntegrationKind::gitlab, u"GitLab", u"Repositories and merge requests"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(wireValue(entry.kind).toStdString());
        EXPECT_EQ(title(entry.kind), QString::fromUtf16(entry.title));
        EXPECT_EQ(summary(entry.kind), QString::fromUtf16(entry.summary));
    }
    // The typographic apostrophe, not a straight one.
    EXPECT_EQ(summary(IntegrationKind::chatGPT).toUtf8().size(), 42);
}

TEST(IntegrationConnectionStateTest, TakesExactlyItsCaseNames)
{
    // The list is compared in order, with connected first and notConnected last.
    const QList<IntegrationConnectionState> cases = allCases<IntegrationConnectionState>();
    EXPECT_EQ(cases, (QList<IntegrationConnectionState>{IntegrationConnectionState::connected,
                                                        IntegrationConnectionState::pending,
                                                        IntegrationConnectionState::notConnected}));
    EXPECT_EQ(fromWireValue<IntegrationConnectionState>(u"pending"_s), IntegrationConnectionState::pending);
    EXPECT_EQ(fromWireValue<IntegrationConnectionState>(u"notConnected"_s), IntegrationConnectionState::notConnected);
    EXPECT_EQ(wireValue(IntegrationConnectionState::connected), u"connected"_s);
    // Here the wire names equal the enumerator names, so the snake_case and lower-case spellings
    // are refused. The text needs_reauth can occur as the status of a provider row, but it is no
    // connection state and has to be mapped before it becomes one.
    for (const char16_t *text : {u"needs_reauth", u"Connected", u"not_connected", u"notconnected", u""}) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_EQ(fromWireValue<IntegrationConnectionState>(QString::fromUtf16(text)), std::nullopt);
    }
}

TEST(GithubConnectionStatusTest, DecodesTheStatusAndKeepsWhatTheClientReads)
{
    RecordReplies replies;
    // Two records are involved: the reply as it arrives, and the smaller status that
    // connectionStatus() builds from it. Provider and repositoryLookup exist only on the reply.
    // The reason is left out of the expected status, so the comparison also requires it to be
    // absent.
    const GithubConnectionStatusResponse reply =
        replies.get<GithubConnectionStatusResponse>(fixture("github-connection-status.json"));
    EXPECT_EQ(reply.provider, u"github"_s);
    EXPECT_EQ(reply.repositoryLookup, u"installation"_s);
    EXPECT_EQ(reply.connectionStatus(), (NativeGitHubConnectionStatus{.connected = true,
                                                                      .workspaceId = u"ws-1"_s,
                                                                      .scope = u"workspace"_s,
                                                                      .accountId = u"acct-9"_s,
                                                                      .repositoryCount = 12}));

    // A null repositoryCount and a missing accountId both end up absent in the status. The count
    // must not turn into 0, which would claim that a connection with no repositories is known.
    const QByteArray notConnected = R"({"provider":"github","workspaceId":"ws-1","scope":"user","connected":false,)"
                                    R"("repositoryCount":null,"repositoryLookup":"none","reason":"App not installed"})";
    EXPECT_EQ(replies.get<GithubConnectionStatusResponse>(notConnected).connectionStatus(),
              (NativeGitHubConnectionStatus{.connected = false,
                                            .workspaceId = u"ws-1"_s,
                                            .scope = u"user"_s,
                                            .reason = u"App not installed"_s}));
}

TEST(GithubConnectionStatusTest, FailsWithoutAKeyItNeedsEvenOneNothingKeeps)
{
    // The provider and repositoryLookup rows show that a key is required even though the derived
    // status drops it. The other rows rule out conversions: the text true is no Boolean, the text
    // 12 is no integer, 1.5 is not rounded, and the number 9 does not become text for accountId.
    // An optional field is thus still strict about its type when a value is there.
    const BadFixtureValue cases[] = {
        {u"repositoryLookup", QJsonValue::Undefined, u"repositoryLookup: required key is missing"},
        {u"provider", QJsonValue::Undefined, u"provider: required key is missing"},
        {u"workspaceId", QJsonValue::Null, u"workspaceId: required value is null"},
        {u"scope", QJsonValue::Undefined, u"scope: required key is missing"},
        {u"connected", QJsonValue::Undefined, u"connected: required key is missing"},
        {u"connected", u"true"_s, u"connected: expected a Boolean, found text"},
        {u"repositoryCount", u"12"_s, u"repositoryCount: expected an integer, found text"},
        {u"repositoryCount", 1.5, u"repositoryCount: expected an integer, found a number with a fraction"},
        {u"accountId", 9, u"accountId: expected text, found an integer"},
    };
    RecordReplies replies;
    replies.expectDecodingFailures<GithubConnectionStatusResponse>("github-connection-status.json", cases);
}

TEST(NativeCodexConnectionStateTest, DecodesBothPartsReadingTheVerificationAddressOnlyFromItsOwnKey)
{
    RecordReplies replies;
    const NativeCodexConnectionState state =
        replies.get<NativeCodexConnectionState>(fixture("codex-connection-state.json"));
    // The fixture combines a connection that is not connected with a failed session, so both parts
    // are filled and can be checked independently of each other.
    EXPECT_EQ(state.connection, (NativeCodexConnection{.connected = false,
                                                       .status = u"not_connected"_s,
                                                       .accountId = u"acct-1"_s}));
    EXPECT_EQ(state.session, (NativeCodexAuthSession{.id = u"sess-1"_s,
                                                     .status = u"failed"_s,
                                                     .verificationURL = u"https://auth.example.com/device"_s,
                                                     .userCode = u"ABCD-1234"_s,
                                                     .expiresAt = u"2026-03-01T10:15:00Z"_s,
                                                     .errorCode = u"expired_token"_s,
                                                     .errorMessage = u"The sign-in code expired."_s}));
    EXPECT_FALSE(state.isConnected());
    // The round trip covers the verification address too, which must be written under the same key
    // it is read from.
    EXPECT_EQ(json::decode<NativeCodexConnectionState>(json::encode(state)), state);

    // The key verificationURL matches the C++ field name but not the wire key, so it is ignored
    // like an unknown key and the field stays absent while the rest decodes. The expiry soon is
    // accepted as well, because expiresAt is kept as text and not parsed as a time.
    const NativeCodexConnectionState misspelt = replies.get<NativeCodexConnectionState>(
        R"({"session":{"id":"s","status":"pending","verificationURL":"https://auth.example.com","expiresAt":"soon"}})");
    // Stops the test here if there is no session, since the next line dereferences it.
    ASSERT_TRUE(misspelt.session.has_value());
    EXPECT_EQ(misspelt.session->verificationURL, std::nullopt);
}

TEST(NativeCodexConnectionStateTest, LeavesOutWhatIsAbsent)
{
    RecordReplies replies;
    // A missing part and a null part both decode to the default state. The session row lists the
    // least a session needs, which is id, status and expiresAt; the connection row does the same
    // with connected and status.
    const struct {
        const char *body;
        NativeCodexConnectionState state;
    } cases[] = {
        {R"({})", {}},
        {R"({"connection":null,"session":null})", {}},
        {R"({"session":{"id":"s1","status":"pending","expiresAt":"2026-03-01T10:15:00Z"}})",
         {.session = NativeCodexAuthSession{.id = u"s1"_s, .status = u"pending"_s, .expiresAt = u"2026-03-01T10:15:00Z"_s}}},
        {R"({"connection":{"connected":true,"status":"connected"}})",
         {.connection = NativeCodexConnection{.connected = true, .status = u"connected"_s}}},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.body);
        EXPECT_EQ(replies.get<NativeCodexConnectionState>(entry.body), entry.state);
    }
    // As this machine builds it from the command-line tool's sign-in.
    const NativeCodexConnectionState local{.connection = NativeCodexConnection{.connected = true, .status = u"connected"_s}};
    // Absent parts are omitted when writing. There is no session key holding null, and no
    // accountId inside the connection.
    EXPECT_EQ(json::encode(local), R"({"connection":{"connected":true,"status":"connected"}})");
}

TEST(NativeCodexConnectionStateTest, FailsTheWholeStateOnOneBadValue)
{
    // Connection and session may each be absent, but once one is present its own required keys
    // apply. A session without expiresAt fails the whole state and is not treated as no session.
    // For a Boolean the message names the value itself, found false, and not its type.
    const BadFixtureValue cases[] = {
        {u"session/expiresAt", QJsonValue::Undefined, u"session.expiresAt: required key is missing"},
        {u"session/id", 7, u"session.id: expected text, found an integer"},
        {u"session/status", QJsonValue::Null, u"session.status: required value is null"},
        {u"session/errorMessage", false, u"session.errorMessage: expected text, found false"},
        {u"connection/connected", QJsonValue::Undefined, u"connection.connected: required key is missing"},
        {u"connection/status", QJsonValue::Null, u"connection.status: required value is null"},
        {u"connection", u"connected"_s, u"connection: expected an object, found text"},
    };
    RecordReplies replies;
    replies.expectDecodingFailures<NativeCodexConnectionState>("codex-connection-state.json", cases);
}

TEST(NativeCodexConnectionStateTest, CountsAsConnectedOnlyWithAConnectedConnection)
{
    // Used to show that a session without a connection does not count as connected.
    const NativeCodexAuthSession failed{.id = u"s1"_s, .status = u"failed"_s, .expiresAt = u"t"_s};
    // The status texts contradict the flags on purpose. A connection with connected false and
    // status connected gives false, and the reverse gives true, so isConnected() must follow the
    // flag and not the text.
    const struct {
        const char *name;
        NativeCodexConnectionState state;
        bool connected;
    } cases[] = {
        {"nothing known", {}, false},
        {"a session only", {.session = failed}, false},
        {"not connected", {.connection = NativeCodexConnection{.connected = false, .status = u"connected"_s}}, false},
        {"connected", {.connection = NativeCodexConnection{.connected = true, .status = u"not_connected"_s}}, true},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.state.isConnected(), entry.connected);
    }
}

TEST(NativeIntegrationStatusTest, TellsAnAbsentAccountNameFromAnEmptyOneUnderTheSameId)
{
    // The id is derived from the kind's wire name, gcp, so records of one kind share an id
    // whatever their other fields hold. Comparing ids therefore cannot replace comparing records.
    const NativeIntegrationStatusDTO unnamed{.kind = IntegrationKind::googleCloud,
                                             .state = IntegrationConnectionState::pending};
    NativeIntegrationStatusDTO emptyName = unnamed;
    // A default QString placed in the optional makes it present but empty, which is not the same
    // as an optional without a value.
    emptyName.accountName = QString();
    EXPECT_EQ(unnamed.id(), u"gcp"_s);
    EXPECT_EQ(emptyName.id(), unnamed.id());
    EXPECT_NE(emptyName, unnamed);
    // Hash containers allow unequal values to collide, so this asks for more than they need:
    // whether a name is present must affect the hash. The fixed seed keeps the outcome repeatable.
    EXPECT_NE(qHash(emptyName, 0), qHash(unnamed, 0));
    // Equal records must hash alike under the same seed, or a hash container could hold one record
    // twice.
    NativeIntegrationStatusDTO same = emptyName;
    EXPECT_EQ(same, emptyName);
    EXPECT_EQ(qHash(same, 7), qHash(emptyName, 7));
    same.resourceCount = 2;
    EXPECT_NE(same, emptyName);
}

TEST(IntegrationWireRecordsTest, DecodesTheRepliesFieldByField)
{
    RecordReplies replies;
    // The outcome has three states. A missing ok and a null ok both mean unknown, and neither may
    // be read as false. A message key alongside it does not disturb decoding.
    const struct {
        const char *body;
        std::optional<bool> ok;
    } mutations[] = {
        {R"({})", std::nullopt},
        {R"({"ok":null})", std::nullopt},
        {R"({"ok":true,"message":"Done"})", true},
        {R"({"ok":false})", false},
    };
    for (const auto &entry : mutations) {
        SCOPED_TRACE(entry.body);
        EXPECT_EQ(replies.get<IntegrationMutationResponse>(entry.body).ok, entry.ok);
    }
    EXPECT_EQ(replies.decodingFailure<IntegrationMutationResponse>(R"({"ok":"true"})"),
              u"ok: expected a Boolean, found text"_s);

    // Rows of any provider and status decode; only the integration service maps them.
    EXPECT_EQ(replies.get<CanonicalIntegrationsResponse>(
                  R"({"integrations":[{"provider":"GitHub","status":"needs_reauth","accountName":null},)"
                  R"({"provider":"jira","status":"weird","accountName":"Ada","extra":1}]})"),
              (CanonicalIntegrationsResponse{.integrations = {
                                                 {.provider = u"GitHub"_s, .status = u"needs_reauth"_s},
                                                 {.provider = u"jira"_s, .status = u"weird"_s, .accountName = u"Ada"_s},
                                             }}));
    EXPECT_TRUE(replies.get<CanonicalIntegrationsResponse>(R"({"integrations":[]})").integrations.isEmpty());
    EXPECT_EQ(replies.get<OAuthURLResponse>(R"({"url":"https://github.com/apps/corvane"})").url,
              u"https://github.com/apps/corvane"_s);

    // Lenient values do not mean optional keys. One row without a provider, or with a null or
    // numeric status, fails the whole reply, and the index names the row: the second row reports
    // integrations[1]. A missing list fails too, although an empty one is accepted.
    const struct {
        const char *body;
        const char16_t *failure;
    } failures[] = {
        {R"({})", u"integrations: required key is missing"},
        {R"({"integrations":[{"provider":"github","status":"connected"},{"status":"connected"}]})",
         u"integrations[1].provider: required key is missing"},
        {R"({"integrations":[{"provider":"github","status":null}]})", u"integrations[0].status: required value is null"},
        {R"({"integrations":[{"provider":"github","status":1}]})",
         u"integrations[0].status: expected text, found an integer"},
    };
    for (const auto &entry : failures) {
        SCOPED_TRACE(entry.body);
        EXPECT_EQ(replies.decodingFailure<CanonicalIntegrationsResponse>(entry.body), QString::fromUtf16(entry.failure));
    }
    EXPECT_EQ(replies.decodingFailure<OAuthURLResponse>(R"({"url":null})"), u"url: required value is null"_s);
}

TEST(IntegrationWireRecordsTest, WritesOnlyPresentOAuthFieldsAndEveryOtherFieldAlways)
{
    // The two optional OAuth fields vanish when unset, so an empty request encodes as an empty
    // object. The App Store Connect fields are plain strings and are written even when empty, so
    // its keys are present in the body in any case.
    const struct {
        QByteArray encoded;
        const char *expected;
    } cases[] = {
        {json::encode(OAuthStartRequest{}), R"({})"},
        {json::encode(OAuthStartRequest{.origin = u"macos"_s}), R"({"origin":"macos"})"},
        {json::encode(OAuthStartRequest{.returnTo = u"corvane://integration?provider=gcp"_s}),
         R"({"returnTo":"corvane://integration?provider=gcp"})"},
        {json::encode(AppStoreConnectRequest{}), R"({"issuerId":"","keyId":"","privateKey":""})"},
        {json::encode(DisconnectAnalyticsRequest{.provider = u"app_store_connect"_s}),
         R"({"provider":"app_store_connect"})"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.expected);
        EXPECT_EQ(entry.encoded, QByteArray(entry.expected));
    }
}

} // namespace
