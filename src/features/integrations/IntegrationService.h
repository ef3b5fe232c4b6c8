#pragma once

#include "records/NativeAIProviderRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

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
// Holds the client by reference: the application model owns the client and
// this service and outlives it.
class IntegrationService final {
public:
    explicit IntegrationService(APIClient &client);
    IntegrationService(const IntegrationService &) = delete;
    IntegrationService &operator=(const IntegrationService &) = delete;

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
};

} // namespace corvane
