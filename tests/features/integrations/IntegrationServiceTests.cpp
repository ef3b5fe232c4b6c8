#include "features/integrations/IntegrationService.h"

#include "core/APIClient.h"
#include "core/SessionProviding.h"
#include "records/RecordCodec.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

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

} // namespace
