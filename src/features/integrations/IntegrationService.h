#pragma once

#include "features/integrations/LocalCodexAuthentication.h"
#include "records/NativeAIProviderRecords.h"
#include "records/NativeCodexConnectionState.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace corvane {

class APIClient;

// The client side of the service's integration endpoints. For now: whether
// the service holds the user's key for each of the six AI providers, and
// the model lists of the three providers that offer a choice of model.
//
// Keeps no state and no cache: every call is one request and returns a fresh
// value, so any number may run at once. A failed request (a status outside
// 2xx, a transport failure, a reply that does not decode, a model list with
// one malformed model included) throws the client's APIError unchanged;
// nothing is retried and the callers word the failure themselves.
//
// It also runs the Codex sign-in on this machine through the sign-ins the
// maker gives, and keeps the one in progress so that a cancel reaches it.
// Only that one is state; it lives on the main thread with every caller.
//
// Holds the client by reference: the application model owns the client and
// this service and outlives it.
class IntegrationService final {
public:
    static constexpr QStringView localCodexUnavailableSentence = u"Codex sign-in is not available on this machine.";

    // Without a maker the local Codex sign-in is unavailable: the check
    // finds no sign-in and a connect fails.
    explicit IntegrationService(APIClient &client, LocalCodexAuthenticationMaker makeLocalAuth = {});
    // Ends a sign-in still in progress, so no `login` outlives the service.
    ~IntegrationService();
    IntegrationService(const IntegrationService &) = delete;
    IntegrationService &operator=(const IntegrationService &) = delete;

    // ---- the Codex sign-in on this machine
    // Runs a fresh sign-in to its end and returns the state it left; throws
    // what the sign-in throws. It becomes the one a cancel reaches.
    QCoro::Task<NativeCodexConnectionState> connectCodexLocally();
    // Ends the sign-in in progress, if any. Never throws.
    void cancelCodexLocalAuth();
    // The sign-in found on this machine now; a sign-in in progress goes on.
    // Never throws.
    QCoro::Task<NativeCodexConnectionState> loadLocalCodexConnection();
    // Whether a sign-in started here is still in progress.
    bool isCodexLocalAuthInProgress() const { return m_localAuth->active != nullptr; }

    // The stored-key status of each provider, GET /api/ai-provider/<name>.
    // The caller labels are the settings screen's, whoever asks.
    QCoro::Task<NativeOpenAIConnection> loadOpenAIConnection();
    QCoro::Task<NativeOpenAIConnection> loadOpenRouterConnection();
    QCoro::Task<NativeOpenAIConnection> loadGeminiConnection();
    QCoro::Task<NativeOpenAIConnection> loadOllamaConnection(); // Ollama Cloud
    QCoro::Task<NativeOpenAIConnection> loadOpenCodeConnection(); // OpenCode Go
    QCoro::Task<NativeOpenAIConnection> loadAnthropicConnection();

    // The models a task may use, in the service's order, the ones not marked
    // supported included.
    QCoro::Task<QList<NativeOpenRouterModel>> loadOpenRouterModels();
    QCoro::Task<QList<NativeTaskModel>> loadOllamaModels();
    QCoro::Task<QList<NativeTaskModel>> loadOpenCodeModels();

private:
    QCoro::Task<NativeOpenAIConnection> loadConnection(QString providerPath, QString caller);
    QCoro::Task<QList<NativeTaskModel>> loadTaskModels(QString providerPath, QString caller);

    APIClient &m_client;
    LocalCodexAuthenticationMaker m_makeLocalAuth;
    // Shared with the connect calls in progress, which may end after the
    // service is gone and then clear a slot nobody reads.
    struct LocalAuthSlot {
        std::shared_ptr<LocalCodexAuthentication> active;
    };
    std::shared_ptr<LocalAuthSlot> m_localAuth = std::make_shared<LocalAuthSlot>();
};

} // namespace corvane
