#pragma once

#include "app/model/AppIntegrations.h"
#include "features/integrations/IntegrationService.h"

#include <memory>

namespace corvane {

class APIClient;

// The integration service as the application model reaches it: the Codex
// sign-in on this machine through IntegrationService, each attempt and check
// with a fresh CodexLocalAuthService of the local agent execution. The
// service has no GitHub authorization or status reads yet; until it does,
// those say that GitHub cannot be connected, as the model does without any
// integration service.
//
// Holds the client by reference: the application model owns both and
// destroys this first.
class ServiceIntegrations final : public AppIntegrations {
public:
    static constexpr QStringView gitHubUnavailableSentence =
        u"GitHub connection is unavailable until the workspace is ready.";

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
