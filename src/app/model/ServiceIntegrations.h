#pragma once

#include "app/model/AppIntegrations.h"
#include "features/integrations/IntegrationService.h"

#include <memory>

namespace corvane {

class APIClient;

// The integration service as the application model reaches it: the GitHub
// authorization page and connection status, and the Codex sign-in on this
// machine through IntegrationService, each attempt and check with a fresh
// CodexLocalAuthService of the local agent execution.
//
// Holds the client by reference: the application model owns both and
// destroys this first.
class ServiceIntegrations final : public AppIntegrations {
public:
    explicit ServiceIntegrations(APIClient &client);

    // What the program hands the model as its maker of the integration service.
    static std::unique_ptr<AppIntegrations> make(APIClient &client);

    IntegrationService &service() { return m_service; }

    QCoro::Task<std::optional<QUrl>> authorizationURL(IntegrationKind kind) override;
    QCoro::Task<NativeGitHubConnectionStatus> loadGitHubConnectionStatus(CancellationToken cancellation) override;
    QCoro::Task<NativeCodexConnectionState> loadLocalCodexConnection() override;
    QCoro::Task<NativeCodexConnectionState> connectCodexLocally() override;
    void cancelCodexLocalAuth() override;

private:
    IntegrationService m_service;
};

} // namespace corvane
