#include "IntegrationService.h"

#include "core/APIClient.h"

namespace corvane {

namespace {

QString keyResource(const QString &providerPath)
{
    return QStringLiteral("/api/ai-provider/") + providerPath;
}

QString modelsResource(const QString &providerPath)
{
    return keyResource(providerPath) + QStringLiteral("/models");
}

} // namespace

IntegrationService::IntegrationService(APIClient &client) : m_client(client) {}

QCoro::Task<NativeOpenAIConnection> IntegrationService::loadConnection(QString providerPath, QString caller)
{
    const QString path = keyResource(providerPath);
    GetOptions options{.caller = std::move(caller)};
    co_return co_await m_client.get<NativeOpenAIConnection>(path, std::move(options));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::loadOpenAIConnection()
{
    return loadConnection(QStringLiteral("openai"), QStringLiteral("Mac.Settings.openaiStatus"));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::loadOpenRouterConnection()
{
    return loadConnection(QStringLiteral("openrouter"), QStringLiteral("Mac.Settings.openrouterStatus"));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::loadGeminiConnection()
{
    return loadConnection(QStringLiteral("gemini"), QStringLiteral("Mac.Settings.geminiStatus"));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::loadOllamaConnection()
{
    return loadConnection(QStringLiteral("ollama"), QStringLiteral("Mac.Settings.ollamaStatus"));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::loadOpenCodeConnection()
{
    return loadConnection(QStringLiteral("opencode"), QStringLiteral("Mac.Settings.openCodeStatus"));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::loadAnthropicConnection()
{
    return loadConnection(QStringLiteral("anthropic"), QStringLiteral("Mac.Settings.anthropicStatus"));
}

QCoro::Task<QList<NativeOpenRouterModel>> IntegrationService::loadOpenRouterModels()
{
    const QString path = modelsResource(QStringLiteral("openrouter"));
    GetOptions options{.caller = QStringLiteral("Mac.Tasks.openrouterModels")};
    NativeOpenRouterModelsResponse reply =
        co_await m_client.get<NativeOpenRouterModelsResponse>(path, std::move(options));
    co_return std::move(reply.models);
}

QCoro::Task<QList<NativeTaskModel>> IntegrationService::loadTaskModels(QString providerPath, QString caller)
{
    const QString path = modelsResource(providerPath);
    GetOptions options{.caller = std::move(caller)};
    NativeTaskModelsResponse reply = co_await m_client.get<NativeTaskModelsResponse>(path, std::move(options));
    co_return std::move(reply.models);
}

QCoro::Task<QList<NativeTaskModel>> IntegrationService::loadOllamaModels()
{
    return loadTaskModels(QStringLiteral("ollama"), QStringLiteral("Mac.Tasks.ollamaModels"));
}

QCoro::Task<QList<NativeTaskModel>> IntegrationService::loadOpenCodeModels()
{
    return loadTaskModels(QStringLiteral("opencode"), QStringLiteral("Mac.Tasks.openCodeModels"));
}

} // namespace corvane
