#include "IntegrationService.h"

#include "core/APIClient.h"
#include "core/APIError.h"

#include <utility>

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

IntegrationService::IntegrationService(APIClient &client, LocalCodexAuthenticationMaker makeLocalAuth)
    : m_client(client), m_makeLocalAuth(std::move(makeLocalAuth))
{
}

IntegrationService::~IntegrationService()
{
    // Its `login` has no time limit: left running, nothing could stop it.
    if (const std::shared_ptr<LocalCodexAuthentication> active = std::exchange(m_localAuth->active, nullptr))
        active->cancelLogin();
}

// ---- the Codex sign-in on this machine

QCoro::Task<NativeCodexConnectionState> IntegrationService::connectCodexLocally()
{
    if (!m_makeLocalAuth)
        throw APIError::configuration(localCodexUnavailableSentence.toString());
    const std::shared_ptr<LocalCodexAuthentication> auth = m_makeLocalAuth();
    // Copies in the frame: the service may go while the sign-in waits.
    const std::shared_ptr<LocalAuthSlot> slot = m_localAuth;
    // The sign-in it replaces is stopped: once replaced, no cancel could
    // reach it and its `login` would wait without limit.
    if (const std::shared_ptr<LocalCodexAuthentication> replaced = std::exchange(slot->active, auth))
        replaced->cancelLogin();
    const auto clear = [&slot, &auth] {
        // A later sign-in that took the slot keeps it.
        if (slot->active == auth)
            slot->active.reset();
    };
    try {
        co_await auth->connect(CancellationToken());
    } catch (...) {
        clear();
        throw;
    }
    const NativeCodexConnectionState state = auth->localConnectionStatus();
    clear();
    co_return state;
}

void IntegrationService::cancelCodexLocalAuth()
{
    // The sign-in clears the slot itself when its connect ends.
    if (const std::shared_ptr<LocalCodexAuthentication> active = m_localAuth->active)
        active->cancelLogin();
}

QCoro::Task<NativeCodexConnectionState> IntegrationService::loadLocalCodexConnection()
{
    if (!m_makeLocalAuth)
        co_return NativeCodexConnectionState{
            .connection = NativeCodexConnection{.connected = false, .status = QStringLiteral("not_connected")},
            .session = std::nullopt,
        };
    const std::shared_ptr<LocalCodexAuthentication> auth = m_makeLocalAuth();
    co_return auth->localConnectionStatus();
}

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
