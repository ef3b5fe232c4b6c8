/*
 * Checks two things about the model's small types: how AuthState and CodexMcpAuthorizationRequest
 * compare and hash, and which JSON the approval, device-token and bootstrap records write and
 * accept. The value tests work on objects directly. The wire tests share a fixture whose APIClient
 * talks to a FakeService, so a record passes through the client's own encoding and decoding. A
 * wire test queues a reply first, then awaits the call, then looks at the bytes the service
 * recorded, the decoded reply or the error thrown.
 */
#include "app/model/AppModelTypes.h"
#include "app/model/AppModelWireRecords.h"
#include "core/APIClient.h"
#include "core/APIConfiguration.h"
#include "core/APIError.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

#include <QNetworkAccessManager>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Equality has to take in both the case and its text: two confirmation states with different
// addresses differ, and so do two cases that carry the same text.
TEST(AuthStateTest, TellsCasesApartAndComparesTheirTexts)
{
    EXPECT_EQ(AuthState(), AuthState::loading());
    EXPECT_EQ(AuthState::signedIn(), AuthState::signedIn());
    EXPECT_NE(AuthState::signedIn(), AuthState::signedOut());
    EXPECT_NE(AuthState::confirmationRequired(u"a@corvane.example"_s),
              AuthState::confirmationRequired(u"b@corvane.example"_s));
    EXPECT_NE(AuthState::confirmationRequired(u"same text"_s), AuthState::configurationError(u"same text"_s));
    EXPECT_EQ(AuthState::configurationError(u"incomplete"_s).text(), u"incomplete"_s);
    EXPECT_EQ(AuthState::configurationError(u"incomplete"_s).kind(), AuthState::Case::configurationError);
    // Four values go in and three stay. The two signedIn() values fall together, while the
    // confirmation and the configuration error stay apart although both carry "a". QSet relies on
    // qHash as well as operator==, so equal states must also hash alike.
    EXPECT_EQ(QSet<AuthState>({AuthState::signedIn(), AuthState::signedIn(), AuthState::confirmationRequired(u"a"_s),
                               AuthState::configurationError(u"a"_s)})
                  .size(),
              3);
}

TEST(CodexMcpAuthorizationRequestTest, AnEmptyStateIsNotAnAbsentOne)
{
    // The state field is left out of the initializer and so keeps its default, which stands for
    // "no state given".
    const CodexMcpAuthorizationRequest absent{.clientID = u"cli"_s,
                                              .redirectURI = u"http://127.0.0.1:1455/cb"_s,
                                              .codeChallenge = u"chal"_s};
    CodexMcpAuthorizationRequest empty = absent;
    // Assigning even a null QString gives the field a value, and that is what separates this
    // request from the absent one.
    empty.state = QString();

    EXPECT_NE(absent, empty);
    EXPECT_EQ(absent, CodexMcpAuthorizationRequest(absent));
    // The second absent request is a duplicate, so three insertions leave two elements.
    EXPECT_EQ(QSet<CodexMcpAuthorizationRequest>({absent, empty, absent}).size(), 2);
}

// The records travel through the real REST client to the loopback fake.
class AppModelWireTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so the service already has its base URL
    // and the network manager exists when the client is made from them. Destruction runs
    // backwards, and the client goes before the manager it points to. Keep client last.
    AppModelWireTest() : client(APIConfiguration::fromBaseURL(service.baseURL()), &network) {}

    FakeService service;
    QNetworkAccessManager network;
    APIClient client;
};

TEST_F(AppModelWireTest, SendsTheApprovalWithItsKeysInOrderAndNoStateKeyWhenThereIsNone)
{
    // The query in the redirect address puts "?" and "=" into the text, and the expected bodies
    // show them and the slashes written without escapes.
    const CodexMcpAuthorizationRequest pending{.clientID = u"cli"_s,
                                               .redirectURI = u"http://127.0.0.1:1455/cb?x=1"_s,
                                               .codeChallenge = u"chal"_s};
    CodexMcpAuthorizationRequest withEmptyState = pending;
    withEmptyState.state = QString();
    CodexMcpAuthorizationRequest withState = pending;
    withState.state = u"opaque"_s;

    // Bodies are compared byte for byte, so a moved key or an added space fails the test. The rows
    // differ just between code_challenge_method and workspace_id: no state key, then "state":"",
    // then "state":"opaque".
    const struct {
        CodexMcpAuthorizationRequest request;
        QByteArray body;
    } cases[] = {
        {pending, R"({"client_id":"cli","redirect_uri":"http://127.0.0.1:1455/cb?x=1","code_challenge":"chal",)"
                  R"("code_challenge_method":"S256","workspace_id":"ws-1","approval_source":"corvane_macos"})"},
        {withEmptyState, R"({"client_id":"cli","redirect_uri":"http://127.0.0.1:1455/cb?x=1","code_challenge":"chal",)"
                         R"("code_challenge_method":"S256","state":"","workspace_id":"ws-1","approval_source":"corvane_macos"})"},
        {withState, R"({"client_id":"cli","redirect_uri":"http://127.0.0.1:1455/cb?x=1","code_challenge":"chal",)"
                    R"("code_challenge_method":"S256","state":"opaque","workspace_id":"ws-1","approval_source":"corvane_macos"})"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.body.toStdString());
        service.enqueue(FakeReply::json(200, R"({"redirect_to":"http://127.0.0.1:1455/cb?code=c"})"));
        // The workspace is not part of the pending request; it is joined to it here and comes out
        // as workspace_id.
        const CodexMcpApprovalRequest body = CodexMcpApprovalRequest::approving(entry.request, u"ws-1"_s);
        const CodexMcpApprovalResponse reply = await(client.postJSON<CodexMcpApprovalResponse>(
            u"/api/mcp/oauth/approve"_s, body, {.caller = u"AppModel.approveCodexMcpAuthorization"_s}));
        EXPECT_EQ(service.lastRequest().body, entry.body);
        EXPECT_EQ(reply.redirectTo, u"http://127.0.0.1:1455/cb?code=c"_s);
    }
}

TEST_F(AppModelWireTest, SendsTheDeviceTokenAndReadsItsOwnBodyBack)
{
    const NativeDeviceTokenRequest request{
        .deviceToken = u"0a1b"_s, .environment = u"development"_s, .bundleId = u"dev.corvane.app"_s};
    // An ok of false is a readable answer and not a failure, and the unknown key "extra" must not
    // stop the decoding.
    service.enqueue(FakeReply::json(200, R"({"ok":false,"extra":1})"));
    const NativeDeviceTokenResponse reply =
        await(client.postJSON<NativeDeviceTokenResponse>(u"/api/v1/device-tokens"_s, request, {.caller = u"Tests"_s}));

    EXPECT_EQ(service.lastRequest().body, R"({"deviceToken":"0a1b","environment":"development","bundleId":"dev.corvane.app"})");
    EXPECT_FALSE(reply.ok);
    // Decoding the recorded bytes into the request type shows that its writer and reader agree on
    // the key names.
    EXPECT_EQ(json::decode<NativeDeviceTokenRequest>(service.lastRequest().body), request);
}

TEST_F(AppModelWireTest, RefusesRepliesWithoutTheirRequiredKeys)
{
    using Decode = std::function<void(APIClient &)>;
    // Turns a record type into a function that requests that type. The argument's value is ignored
    // and only its type is used, which lets rows for three different records share one Decode
    // type. The decoded record is dropped, because these tests care only whether the call throws.
    const auto reading = [](auto tag) -> Decode {
        using T = decltype(tag);
        return [](APIClient &client) { await(client.get<T>(u"/api/v1/reply"_s, {.caller = u"Tests"_s})); };
    };
    // The rows cover a missing key, a null and a wrong type. The text "true" is not taken for a
    // Boolean, and redirectTo is not taken for redirect_to. For the bootstrap reply the rule holds
    // at both levels, for workspace and for the id inside it.
    const struct {
        const char *what;
        Decode decode;
        QByteArray body;
    } cases[] = {
        {"device token without ok", reading(NativeDeviceTokenResponse{}), "{}"},
        {"device token with a null ok", reading(NativeDeviceTokenResponse{}), R"({"ok":null})"},
        {"device token with a text ok", reading(NativeDeviceTokenResponse{}), R"({"ok":"true"})"},
        {"approval without redirect_to", reading(CodexMcpApprovalResponse{}), R"({"redirectTo":"http://localhost/"})"},
        {"approval with a null redirect_to", reading(CodexMcpApprovalResponse{}), R"({"redirect_to":null})"},
        {"bootstrap without workspace", reading(BootstrapWorkspaceResponse{}), R"({"id":"ws-1"})"},
        {"bootstrap with a null workspace", reading(BootstrapWorkspaceResponse{}), R"({"workspace":null})"},
        {"bootstrap workspace without id", reading(BootstrapWorkspaceResponse{}), R"({"workspace":{}})"},
        {"bootstrap workspace with a null id", reading(BootstrapWorkspaceResponse{}), R"({"workspace":{"id":null}})"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        service.enqueue(FakeReply::json(200, entry.body));
        // The replies have status 200, so it is their content that must be refused, and the kind
        // check tells this from an APIError of another sort. ADD_FAILURE marks a row as failed
        // without ending the loop, so the later rows still run.
        try {
            entry.decode(client);
            ADD_FAILURE() << "the reply decoded";
        } catch (const APIError &error) {
            EXPECT_EQ(error.kind(), APIError::Kind::decoding);
        }
    }
}

TEST_F(AppModelWireTest, ReadsTheBootstrapWorkspaceId)
{
    // The keys beside the id, name and created, must not get in the way of reading it.
    service.enqueue(FakeReply::json(200, R"({"workspace":{"id":"ws-7","name":"Acme"},"created":true})"));
    const BootstrapWorkspaceResponse reply = await(
        client.postJSON<BootstrapWorkspaceResponse>(u"/api/onboarding/bootstrap"_s, QJsonObject(), {.caller = u"Tests"_s}));
    EXPECT_EQ(reply.workspace.id, u"ws-7"_s);
}

} // namespace
