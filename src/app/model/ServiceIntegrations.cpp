/*
 * Forwards the application model's integration calls to one IntegrationService, built on the given
 * client and handed a maker of Codex sign-in objects. Arguments and returned tasks pass straight
 * through, except that the authorization page is requested without naming a workspace.
 */
#include "app/model/ServiceIntegrations.h"

#include "local/execution/CodexLocalAuthService.h"

namespace corvane {

namespace {

std::shared_ptr<LocalCodexAuthentication> makeCodexSignIn()
{
    return std::make_shared<CodexLocalAuthService>();
}

} // namespace

// The service gets the function makeCodexSignIn, not a finished sign-in object, so it can ask for
// a new one later.
ServiceIntegrations::ServiceIntegrations(APIClient &client) : m_service(client, makeCodexSignIn) {}

std::unique_ptr<AppIntegrations> ServiceIntegrations::make(APIClient &client)
{
    return std::make_unique<ServiceIntegrations>(client);
}

QCoro::Task<std::optional<QUrl>> ServiceIntegrations::authorizationURL(IntegrationKind kind)
{
    // The model starts only once the session sends the selected workspace,
    // so the session's workspace is the one the caller means.
    return m_service.authorizationURL(kind, std::nullopt);
}

QCoro::Task<NativeGitHubConnectionStatus> ServiceIntegrations::loadGitHubConnectionStatus(CancellationToken cancellation)
{
    return m_service.loadGitHubConnectionStatus(std::move(cancellation));
}

QCoro::Task<NativeCodexConnectionState> ServiceIntegrations::loadLocalCodexConnection()
{
    return m_service.loadLocalCodexConnection();
}

QCoro::Task<NativeCodexConnectionState> ServiceIntegrations::connectCodexLocally()
{
    return m_service.connectCodexLocally();
}

void ServiceIntegrations::cancelCodexLocalAuth()
{
    m_service.cancelCodexLocalAuth();
}

} // namespace corvane
