#include "features/integrations/IntegrationService.h"

#include "core/APIClient.h"
#include "core/SessionProviding.h"
#include "platform/testing/CapturingLog.h"
#include "records/RecordCodec.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace corvane {

// Records print as their JSON in failure messages.
template <JSONRecord T>
void PrintTo(const T &record, std::ostream *out)
{
    *out << json::encode(record).toStdString();
}

inline void PrintTo(const NativeIntegrationStatusDTO &status, std::ostream *out)
{
    *out << '{' << status.id().toStdString() << ' ' << wireValue(status.state).toStdString() << ' '
         << (status.accountName ? '"' + status.accountName->toStdString() + '"' : std::string("none")) << ' '
         << status.resourceCount << '}';
}

} // namespace corvane

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

class SignedInSession final : public SessionProviding {
public:
    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        co_return std::optional<QString>(u"token-abc"_s);
    }
    QCoro::Task<std::optional<QString>> workspaceId() override { co_return std::optional<QString>(u"ws-a"_s); }
    QCoro::Task<std::optional<QString>> currentUserId() override { co_return std::optional<QString>(); }
};

class IntegrationServiceTest : public ::testing::Test {
protected:
    // The one request the service sent, checked as every read of this service
    // must send it: a GET with no query or body, the session's token and
    // workspace, and the caller label.
    void expectRead(int count, const char *path, const char *caller)
    {
        ASSERT_EQ(fake.requestCount(), count);
        const RecordedRequest request = fake.lastRequest();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, path);
        EXPECT_EQ(request.query, std::nullopt);
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(request.header("x-corvane-caller"), caller);
        EXPECT_EQ(request.header("authorization"), "Bearer token-abc");
        EXPECT_EQ(request.header("x-workspace-id"), "ws-a");
    }

    FakeService fake;
    QNetworkAccessManager network;
    SignedInSession session;
    APIClient client{APIConfiguration::fromBaseURL(fake.baseURL()), &network, &session};
    IntegrationService service{client};
};

using ConnectionRead = QCoro::Task<NativeOpenAIConnection> (IntegrationService::*)();

TEST_F(IntegrationServiceTest, ReadsEachProvidersKeyStatusFromItsOwnPathWithTheSettingsLabel)
{
    const struct {
        ConnectionRead read;
        const char *path;
        const char *caller;
    } cases[] = {
        {&IntegrationService::loadOpenAIConnection, "/api/ai-provider/openai", "Mac.Settings.openaiStatus"},
        {&IntegrationService::loadOpenRouterConnection, "/api/ai-provider/openrouter", "Mac.Settings.openrouterStatus"},
        {&IntegrationService::loadGeminiConnection, "/api/ai-provider/gemini", "Mac.Settings.geminiStatus"},
        {&IntegrationService::loadOllamaConnection, "/api/ai-provider/ollama", "Mac.Settings.ollamaStatus"},
        {&IntegrationService::loadOpenCodeConnection, "/api/ai-provider/opencode", "Mac.Settings.openCodeStatus"},
        {&IntegrationService::loadAnthropicConnection, "/api/ai-provider/anthropic", "Mac.Settings.anthropicStatus"},
    };
    int count = 0;
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.path);
        // Each provider answers differently, so a read of the wrong path shows.
        const QByteArray hint = QByteArray(entry.path).mid(QByteArray("/api/ai-provider/").size());
        fake.route("GET", entry.path,
                   FakeReply::json(200, R"({"connected":true,"keyHint":")" + hint + R"(","updatedAt":"2026-02-10"})"));

        EXPECT_EQ(await((service.*entry.read)()),
                  (NativeOpenAIConnection{.connected = true,
                                          .keyHint = QString::fromLatin1(hint),
                                          .updatedAt = u"2026-02-10"_s}));
        expectRead(++count, entry.path, entry.caller);
    }
}

TEST_F(IntegrationServiceTest, ReturnsTheOpenRouterModelsInTheServicesOrderExperimentalOnesIncluded)
{
    fake.route("GET", "/api/ai-provider/openrouter/models",
               FakeReply::json(200, R"({"models":[
                   {"id":"z/second-best","name":"Second","label":"Z: Second","compatibility":"experimental",
                    "compatibilityReasons":["No tool calling"],"pricing":{},"supportedParameters":[]},
                   {"id":"a/best","name":"Best","label":"A: Best","compatibility":"supported",
                    "compatibilityReasons":[],"contextLength":128000,"pricing":{"prompt":"0.000001"},
                    "supportedParameters":["tools"]}]})"));

    const QList<NativeOpenRouterModel> models = await(service.loadOpenRouterModels());
    expectRead(1, "/api/ai-provider/openrouter/models", "Mac.Tasks.openrouterModels");
    ASSERT_EQ(models.size(), 2);
    EXPECT_EQ(models[0].id, u"z/second-best"_s);
    EXPECT_FALSE(models[0].isSupported());
    EXPECT_EQ(models[1], (NativeOpenRouterModel{.id = u"a/best"_s,
                                                .name = u"Best"_s,
                                                .label = u"A: Best"_s,
                                                .compatibility = u"supported"_s,
                                                .contextLength = 128000,
                                                .pricing = {.prompt = u"0.000001"_s},
                                                .supportedParameters = {u"tools"_s}}));
}

TEST_F(IntegrationServiceTest, ReadsTheOllamaAndOpenCodeModelListsFromTheirOwnPaths)
{
    using ModelsRead = QCoro::Task<QList<NativeTaskModel>> (IntegrationService::*)();
    const struct {
        ModelsRead read;
        const char *path;
        const char *caller;
    } cases[] = {
        {&IntegrationService::loadOllamaModels, "/api/ai-provider/ollama/models", "Mac.Tasks.ollamaModels"},
        {&IntegrationService::loadOpenCodeModels, "/api/ai-provider/opencode/models", "Mac.Tasks.openCodeModels"},
    };
    int count = 0;
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.path);
        fake.route("GET", entry.path,
                   FakeReply::json(200, R"({"models":[
                       {"id":"m-2","name":"two","label":"Two","description":"","compatibility":"Supported",
                        "compatibilityReasons":["Case differs"]},
                       {"id":"m-1","name":"one","label":"One","description":"d","compatibility":"supported",
                        "compatibilityReasons":[],"capabilities":[],"spendingLimitSupported":false}]})"));

        const QList<NativeTaskModel> models = await((service.*entry.read)());
        expectRead(++count, entry.path, entry.caller);
        ASSERT_EQ(models.size(), 2);
        EXPECT_EQ(models[0], (NativeTaskModel{.id = u"m-2"_s,
                                              .name = u"two"_s,
                                              .label = u"Two"_s,
                                              .compatibility = u"Supported"_s,
                                              .compatibilityReasons = {u"Case differs"_s}}));
        EXPECT_EQ(models[1].id, u"m-1"_s);
        EXPECT_EQ(models[1].capabilities, QList<QString>{});
        EXPECT_EQ(models[1].spendingLimitSupported, false);
    }
    fake.route("GET", "/api/ai-provider/ollama/models", FakeReply::json(200, R"({"models":[]})"));
    EXPECT_TRUE(await(service.loadOllamaModels()).isEmpty());
}

TEST_F(IntegrationServiceTest, PassesEveryFailureOnAsTheClientsError)
{
    const struct {
        const char *name;
        std::function<QCoro::Task<void>(IntegrationService &)> read;
        FakeReply reply;
        APIError::Kind kind;
    } cases[] = {
        {"a refused status read",
         [](IntegrationService &s) -> QCoro::Task<void> { co_await s.loadGeminiConnection(); },
         FakeReply::json(403, R"({"error":"Only workspace admins can see keys.","code":"forbidden"})"),
         APIError::Kind::http},
        {"a status without its flag",
         [](IntegrationService &s) -> QCoro::Task<void> { co_await s.loadAnthropicConnection(); },
         FakeReply::json(200, R"({"keyHint":"sk-ant-...9"})"), APIError::Kind::decoding},
        {"one malformed model among good ones",
         [](IntegrationService &s) -> QCoro::Task<void> { co_await s.loadOpenRouterModels(); },
         FakeReply::json(200, R"({"models":[{"id":"a","name":"A","label":"A","compatibility":"supported",
             "compatibilityReasons":[],"pricing":{},"supportedParameters":[]},
             {"id":"b","name":"B","label":"B","compatibility":"supported","pricing":{},"supportedParameters":[]}]})"),
         APIError::Kind::decoding},
        {"a model list without models",
         [](IntegrationService &s) -> QCoro::Task<void> { co_await s.loadOpenCodeModels(); },
         FakeReply::json(200, R"({})"), APIError::Kind::decoding},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        fake.enqueue(entry.reply);
        const int before = fake.requestCount();
        const std::optional<APIError> error = failureOf<APIError>(entry.read(service));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), entry.kind);
        // Nothing is retried.
        EXPECT_EQ(fake.requestCount(), before + 1);
        if (entry.kind == APIError::Kind::http) {
            EXPECT_EQ(error->statusCode(), 403);
            EXPECT_EQ(error->message(), u"Only workspace admins can see keys."_s);
            EXPECT_EQ(error->code(), u"forbidden"_s);
        }
    }

    APIClient unreachable{APIConfiguration::fromBaseURL(FakeService::refusingURL()), &network, &session};
    IntegrationService offline{unreachable};
    const std::optional<APIError> error = failureOf<APIError>(offline.loadOllamaModels());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), APIError::Kind::transport);
}

// ---- the workspace's connections and the provider keys

using Call = std::function<QCoro::Task<void>(IntegrationService &)>;

// The caller label a request without its own carries.
constexpr const char *defaultCaller = "APIClient";

TEST_F(IntegrationServiceTest, SendsEachOperationAsItsOneRequest)
{
    const QByteArray urlReply = R"({"url":"https://auth.example.com/start"})";
    const QByteArray okReply = R"({"ok":true})";
    const QByteArray keyReply = R"({"connected":true,"keyHint":"...9f2a"})";
    const QByteArray removedReply = R"({"connected":true})";
    const auto authorize = [](IntegrationKind kind, std::optional<QString> workspace = std::nullopt) -> Call {
        return [kind, workspace](IntegrationService &s) -> QCoro::Task<void> {
            const std::optional<QUrl> url = co_await s.authorizationURL(kind, workspace);
            EXPECT_EQ(url, QUrl(u"https://auth.example.com/start"_s));
        };
    };
    const auto disconnect = [](IntegrationKind kind) -> Call {
        return [kind](IntegrationService &s) -> QCoro::Task<void> { co_await s.disconnect(kind); };
    };
    using Save = QCoro::Task<NativeOpenAIConnection> (IntegrationService::*)(QString);
    using Remove = QCoro::Task<NativeOpenAIConnection> (IntegrationService::*)();
    const auto save = [](Save op) -> Call {
        return [op](IntegrationService &s) -> QCoro::Task<void> {
            const NativeOpenAIConnection status = co_await (s.*op)(u"  sk-or-key 1\n"_s);
            EXPECT_EQ(status, (NativeOpenAIConnection{.connected = true, .keyHint = u"...9f2a"_s}));
        };
    };
    // The status after removal is returned as the service sent it.
    const auto remove = [](Remove op) -> Call {
        return [op](IntegrationService &s) -> QCoro::Task<void> {
            EXPECT_EQ(co_await (s.*op)(), NativeOpenAIConnection{.connected = true});
        };
    };
    const QByteArray savedKey = R"({"apiKey":"sk-or-key 1"})";
    const struct {
        const char *name;
        Call call;
        QByteArray reply;
        QByteArray method;
        QByteArray path;
        QByteArray body;                     // exactly as sent; empty for none
        std::optional<QByteArray> workspace; // none: no header at all
        QByteArray caller;
    } cases[] = {
        {"list", [](IntegrationService &s) -> QCoro::Task<void> { co_await s.loadIntegrations(); },
         R"({"integrations":[]})", "GET", "/api/v1/integrations", "", "ws-a", defaultCaller},
        {"GitHub status",
         [](IntegrationService &s) -> QCoro::Task<void> { co_await s.loadGitHubConnectionStatus(); },
         R"({"provider":"github","workspaceId":"ws-a","scope":"repo","connected":true,"repositoryLookup":"ok"})",
         "GET", "/api/github/status", "", "ws-a", defaultCaller},
        {"GitHub for the caller's workspace", authorize(IntegrationKind::github, u"ws-b"_s), urlReply, "POST",
         "/api/github/setup", R"({"origin":"macos"})", "ws-b", defaultCaller},
        {"GitHub for an empty workspace id", authorize(IntegrationKind::github, u""_s), urlReply, "POST",
         "/api/github/setup", R"({"origin":"macos"})", std::nullopt, defaultCaller},
        {"GitHub for the session's workspace", authorize(IntegrationKind::github), urlReply, "POST",
         "/api/github/setup", R"({"origin":"macos"})", "ws-a", defaultCaller},
        // Only GitHub takes the caller's workspace.
        {"Google Analytics", authorize(IntegrationKind::googleAnalytics, u"ws-b"_s), urlReply, "POST",
         "/api/auth/google/analytics", R"({"returnTo":"corvane://integration?provider=google_analytics"})", "ws-a",
         defaultCaller},
        {"Supabase", authorize(IntegrationKind::supabase), urlReply, "POST", "/api/auth/tools/supabase",
         R"({"returnTo":"corvane://integration?provider=supabase"})", "ws-a", defaultCaller},
        {"Netlify", authorize(IntegrationKind::netlify), urlReply, "POST", "/api/auth/tools/netlify",
         R"({"returnTo":"corvane://integration?provider=netlify"})", "ws-a", defaultCaller},
        {"Google Cloud", authorize(IntegrationKind::googleCloud), urlReply, "POST", "/api/auth/tools/gcp",
         R"({"returnTo":"corvane://integration?provider=gcp"})", "ws-a", defaultCaller},
        // Sent as entered: no trimming.
        {"App Store Connect",
         [](IntegrationService &s) -> QCoro::Task<void> {
             co_await s.connectAppStoreConnect(u" issuer "_s, u"KEY1"_s, u"-----BEGIN PRIVATE KEY-----\nabc\n"_s);
         },
         okReply, "POST", "/api/analytics/app-store-connect",
         R"({"issuerId":" issuer ","keyId":"KEY1","privateKey":"-----BEGIN PRIVATE KEY-----\nabc\n"})", "ws-a",
         defaultCaller},
        {"disconnect GitHub", disconnect(IntegrationKind::github), okReply, "DELETE", "/api/v1/integrations/github", "",
         "ws-a", defaultCaller},
        {"disconnect Supabase", disconnect(IntegrationKind::supabase), okReply, "DELETE",
         "/api/v1/integrations/supabase", "", "ws-a", defaultCaller},
        {"disconnect Netlify", disconnect(IntegrationKind::netlify), okReply, "DELETE", "/api/v1/integrations/netlify",
         "", "ws-a", defaultCaller},
        {"disconnect Google Cloud", disconnect(IntegrationKind::googleCloud), okReply, "DELETE",
         "/api/v1/integrations/gcp", "", "ws-a", defaultCaller},
        {"disconnect GitLab", disconnect(IntegrationKind::gitlab), okReply, "DELETE", "/api/v1/integrations/gitlab", "",
         "ws-a", defaultCaller},
        {"disconnect Google Analytics", disconnect(IntegrationKind::googleAnalytics), okReply, "POST",
         "/api/analytics/disconnect", R"({"provider":"google_analytics"})", "ws-a", defaultCaller},
        {"disconnect App Store Connect", disconnect(IntegrationKind::appStoreConnect), okReply, "POST",
         "/api/analytics/disconnect", R"({"provider":"app_store_connect"})", "ws-a", defaultCaller},
        {"save OpenAI", save(&IntegrationService::saveOpenAIKey), keyReply, "PUT", "/api/ai-provider/openai", savedKey,
         "ws-a", "Mac.Settings.openaiSave"},
        {"save OpenRouter", save(&IntegrationService::saveOpenRouterKey), keyReply, "PUT",
         "/api/ai-provider/openrouter", savedKey, "ws-a", "Mac.Settings.openrouterSave"},
        {"save Gemini", save(&IntegrationService::saveGeminiKey), keyReply, "PUT", "/api/ai-provider/gemini", savedKey,
         "ws-a", "Mac.Settings.geminiSave"},
        {"save Ollama", save(&IntegrationService::saveOllamaKey), keyReply, "PUT", "/api/ai-provider/ollama", savedKey,
         "ws-a", "Mac.Settings.ollamaSave"},
        {"save OpenCode", save(&IntegrationService::saveOpenCodeKey), keyReply, "PUT", "/api/ai-provider/opencode",
         savedKey, "ws-a", "Mac.Settings.openCodeSave"},
        {"save Anthropic", save(&IntegrationService::saveAnthropicKey), keyReply, "PUT", "/api/ai-provider/anthropic",
         savedKey, "ws-a", "Mac.Settings.anthropicSave"},
        {"remove OpenAI", remove(&IntegrationService::removeOpenAIKey), removedReply, "DELETE",
         "/api/ai-provider/openai", "", "ws-a", "Mac.Settings.openaiRemove"},
        {"remove OpenRouter", remove(&IntegrationService::removeOpenRouterKey), removedReply, "DELETE",
         "/api/ai-provider/openrouter", "", "ws-a", "Mac.Settings.openrouterRemove"},
        {"remove Gemini", remove(&IntegrationService::removeGeminiKey), removedReply, "DELETE",
         "/api/ai-provider/gemini", "", "ws-a", "Mac.Settings.geminiRemove"},
        {"remove Ollama", remove(&IntegrationService::removeOllamaKey), removedReply, "DELETE",
         "/api/ai-provider/ollama", "", "ws-a", "Mac.Settings.ollamaRemove"},
        {"remove OpenCode", remove(&IntegrationService::removeOpenCodeKey), removedReply, "DELETE",
         "/api/ai-provider/opencode", "", "ws-a", "Mac.Settings.openCodeRemove"},
        {"remove Anthropic", remove(&IntegrationService::removeAnthropicKey), removedReply, "DELETE",
         "/api/ai-provider/anthropic", "", "ws-a", "Mac.Settings.anthropicRemove"},
    };
    int count = 0;
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        fake.enqueue(FakeReply::json(200, entry.reply));
        await(entry.call(service));
        ASSERT_EQ(fake.requestCount(), ++count);
        const RecordedRequest request = fake.lastRequest();
        EXPECT_EQ(request.method, entry.method);
        EXPECT_EQ(request.path, entry.path);
        EXPECT_EQ(request.query, std::nullopt);
        EXPECT_EQ(request.body, entry.body);
        EXPECT_EQ(request.header("content-type"),
                  entry.body.isEmpty() ? std::nullopt : std::optional<QByteArray>("application/json"));
        EXPECT_EQ(request.header("x-workspace-id"), entry.workspace);
        EXPECT_EQ(request.header("x-corvane-caller"), entry.caller);
        EXPECT_EQ(request.header("authorization"), "Bearer token-abc");
    }
}

TEST_F(IntegrationServiceTest, SendsNothingForTheKindsSetUpOtherwise)
{
    for (const IntegrationKind kind : {IntegrationKind::appStoreConnect, IntegrationKind::chatGPT, IntegrationKind::gitlab}) {
        SCOPED_TRACE(wireValue(kind).toStdString());
        EXPECT_EQ(await(service.authorizationURL(kind, u"ws-b"_s)), std::nullopt);
    }
    // Codex is signed in on this machine; the service has nothing to remove.
    const std::optional<APIError> error = failureOf<APIError>(service.disconnect(IntegrationKind::chatGPT));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), APIError::Kind::configuration);
    EXPECT_EQ(error->message(), IntegrationService::codexDisconnectSentence);
    EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(IntegrationServiceTest, ListsOnlyTheGitHubRowsInReplyOrderWithTheirStates)
{
    fake.route("GET", "/api/v1/integrations", FakeReply::json(200, R"({"integrations":[
        {"provider":"supabase","status":"connected","accountName":"db"},
        {"provider":"github","status":"needs_reauth","accountName":"acme"},
        {"provider":"GitHub","status":"connected"},
        {"provider":"codex","status":"connected"},
        {"provider":"github","status":"pending"},
        {"provider":"jira","status":"connected"},
        {"provider":"github","status":"Connected","accountName":""},
        {"provider":"netlify","status":"connected"},
        {"provider":"github","status":"connected","accountName":null}]})"));

    const IntegrationLoadResult result = await(service.loadIntegrations());

    const auto github = [](IntegrationConnectionState state, std::optional<QString> account = std::nullopt) {
        return NativeIntegrationStatusDTO{.kind = IntegrationKind::github, .state = state, .accountName = account};
    };
    EXPECT_EQ(result.integrations, (QList<NativeIntegrationStatusDTO>{
                                       github(IntegrationConnectionState::pending, u"acme"_s),
                                       github(IntegrationConnectionState::notConnected),
                                       github(IntegrationConnectionState::notConnected, u""_s),
                                       github(IntegrationConnectionState::connected),
                                   }));
    EXPECT_EQ(result.warning, std::nullopt);

    fake.route("GET", "/api/v1/integrations", FakeReply::json(200, R"({"integrations":[]})"));
    const IntegrationLoadResult empty = await(service.loadIntegrations());
    EXPECT_TRUE(empty.integrations.isEmpty());
    EXPECT_EQ(empty.warning, std::nullopt);
}

TEST_F(IntegrationServiceTest, OpensOnlyASecureWebPageForAnAuthorization)
{
    const QString invalid = u"The integration authorization URL was invalid."_s;
    const QString refused = u"Corvane refused to open the authorization page: its address is not a secure web page."_s;
    const struct {
        const char *url;
        std::optional<const char *> page; // none: refused with the sentence
        QString sentence{};
    } cases[] = {
        {"https://github.com/apps/corvane/installations/new?state=a%20b", "https://github.com/apps/corvane/installations/new?state=a%20b"},
        // Plain http only to this computer, as the app's own service may be.
        {"http://127.0.0.1:4100/authorize", "http://127.0.0.1:4100/authorize"},
        {"", std::nullopt, invalid},
        {"not a url", std::nullopt, invalid},
        {"file:///usr/bin/xterm", std::nullopt, refused},
        {"http://github.com/apps/corvane", std::nullopt, refused},
        {"http://localhost/authorize", std::nullopt, refused},
        {"https:///no-host", std::nullopt, refused},
        {"javascript:alert(1)", std::nullopt, refused},
        {"corvane://integration?provider=github", std::nullopt, refused},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.url);
        QJsonObject body{{u"url"_s, QString::fromUtf8(entry.url)}};
        fake.enqueue(FakeReply::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact)));
        if (entry.page) {
            EXPECT_EQ(await(service.authorizationURL(IntegrationKind::github, u"ws-a"_s)),
                      QUrl(QString::fromUtf8(*entry.page)));
            continue;
        }
        const std::optional<APIError> error =
            failureOf<APIError>(service.authorizationURL(IntegrationKind::supabase, std::nullopt));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::configuration);
        EXPECT_EQ(error->message(), entry.sentence);
    }
}

TEST_F(IntegrationServiceTest, AChangeTheServiceSaysFailedFailsAndOneWithoutAnAnswerSucceeds)
{
    const struct {
        const char *name;
        Call call;
        QStringView refusal;
    } operations[] = {
        {"App Store Connect",
         [](IntegrationService &s) -> QCoro::Task<void> { co_await s.connectAppStoreConnect(u"i"_s, u"k"_s, u"p"_s); },
         IntegrationService::appStoreConnectRefusedSentence},
        {"disconnect GitHub",
         [](IntegrationService &s) -> QCoro::Task<void> { co_await s.disconnect(IntegrationKind::github); },
         IntegrationService::disconnectRefusedSentence},
        {"disconnect Google Analytics",
         [](IntegrationService &s) -> QCoro::Task<void> { co_await s.disconnect(IntegrationKind::googleAnalytics); },
         IntegrationService::disconnectRefusedSentence},
    };
    for (const auto &operation : operations) {
        SCOPED_TRACE(operation.name);
        for (const char *reply : {R"({})", R"({"ok":null})", R"({"ok":true})"}) {
            SCOPED_TRACE(reply);
            fake.enqueue(FakeReply::json(200, reply));
            EXPECT_NO_THROW(await(operation.call(service)));
        }
        fake.enqueue(FakeReply::json(200, R"({"ok":false})"));
        const std::optional<APIError> error = failureOf<APIError>(operation.call(service));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::configuration);
        EXPECT_EQ(error->message(), operation.refusal);
        // A reply that is not the record still fails as the client's error.
        fake.enqueue(FakeReply::json(200, R"({"ok":"no"})"));
        const std::optional<APIError> undecodable = failureOf<APIError>(operation.call(service));
        ASSERT_TRUE(undecodable);
        EXPECT_EQ(undecodable->kind(), APIError::Kind::decoding);
    }
}

TEST_F(IntegrationServiceTest, SavesTheTrimmedKeyAndSendsNothingForOneThatFailsItsCheck)
{
    using Save = QCoro::Task<NativeOpenAIConnection> (IntegrationService::*)(QString);
    const struct {
        const char *name;
        Save save;
        const char16_t *typed;
        std::optional<const char *> sent; // none: refused with `refusal`
        const char16_t *refusal;
    } cases[] = {
        {"OpenAI between blanks and a line break", &IntegrationService::saveOpenAIKey, u"  sk-proj-1\n", R"({"apiKey":"sk-proj-1"})", u""},
        {"Gemini with an inner blank", &IntegrationService::saveGeminiKey, u"\tAIza one two \r\n", R"({"apiKey":"AIza one two"})", u""},
        {"OpenRouter with its prefix after blanks", &IntegrationService::saveOpenRouterKey, u"  sk-or-v1-abc\n", R"({"apiKey":"sk-or-v1-abc"})", u""},
        {"OpenAI blanks only", &IntegrationService::saveOpenAIKey, u" \n\t ", std::nullopt, u"Enter an OpenAI API key."},
        {"OpenRouter empty", &IntegrationService::saveOpenRouterKey, u"", std::nullopt, u"Enter an OpenRouter API key."},
        {"OpenRouter prefix in capitals", &IntegrationService::saveOpenRouterKey, u"SK-OR-v1-abc", std::nullopt, u"Enter an OpenRouter API key."},
        {"OpenRouter another provider's key", &IntegrationService::saveOpenRouterKey, u"sk-proj-1", std::nullopt, u"Enter an OpenRouter API key."},
        {"Gemini blanks only", &IntegrationService::saveGeminiKey, u"  \n", std::nullopt, u"Enter an API key."},
        {"Ollama blanks only", &IntegrationService::saveOllamaKey, u"\r\n", std::nullopt, u"Enter an API key."},
        {"OpenCode blanks only", &IntegrationService::saveOpenCodeKey, u" ", std::nullopt, u"Enter an API key."},
        {"Anthropic empty", &IntegrationService::saveAnthropicKey, u"", std::nullopt, u"Enter an API key."},
    };
    fake.setHandler([](const RecordedRequest &) { return FakeReply::json(200, R"({"connected":true})"); });
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        const int before = fake.requestCount();
        const QString typed = QString::fromUtf16(entry.typed);
        if (entry.sent) {
            EXPECT_TRUE(await((service.*entry.save)(typed)).connected);
            ASSERT_EQ(fake.requestCount(), before + 1);
            EXPECT_EQ(fake.lastRequest().body, QByteArray(*entry.sent));
            continue;
        }
        const std::optional<APIError> error = failureOf<APIError>((service.*entry.save)(typed));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::configuration);
        EXPECT_EQ(error->message(), QString::fromUtf16(entry.refusal));
        EXPECT_EQ(fake.requestCount(), before);
    }
}

TEST_F(IntegrationServiceTest, WritesNoKeyIntoTheLogWhetherTheSaveWorksOrFails)
{
    ScopedLogCapture capture;
    const QString apiKey = u"sk-or-v1-SECRETKEYVALUE"_s;
    const QString privateKey = u"-----BEGIN PRIVATE KEY-----\nMIGSECRETPRIVATEKEY\n-----END PRIVATE KEY-----"_s;
    fake.enqueue(FakeReply::json(200, R"({"connected":true})"));
    await(service.saveOpenRouterKey(apiKey));
    fake.enqueue(FakeReply::json(200, R"({})"));
    await(service.connectAppStoreConnect(u"issuer"_s, u"KEYID"_s, privateKey));
    fake.enqueue(FakeReply::json(500, R"({"error":"Key store unavailable."})"));
    EXPECT_TRUE(failureOf<APIError>(service.saveAnthropicKey(apiKey)));
    fake.enqueue(FakeReply::json(200, R"({"ok":false})"));
    EXPECT_TRUE(failureOf<APIError>(service.connectAppStoreConnect(u"issuer"_s, u"KEYID"_s, privateKey)));
    ASSERT_EQ(fake.requestCount(), 4);

    const QList<LogRecord> records = capture->records();
    // The requests were logged, so the check below looked at something.
    EXPECT_GE(records.size(), 4);
    for (const LogRecord &record : records) {
        EXPECT_FALSE(record.message.contains(u"SECRETKEYVALUE")) << record.message.toStdString();
        EXPECT_FALSE(record.message.contains(u"SECRETPRIVATEKEY")) << record.message.toStdString();
    }
}

} // namespace
