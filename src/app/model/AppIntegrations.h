#pragma once

#include "platform/Cancellation.h"
#include "records/IntegrationKind.h"
#include "records/NativeCodexConnectionState.h"
#include "records/NativeGitHubConnectionStatus.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <optional>

namespace corvane {

// What the application model asks of the integration service: the GitHub
// authorization page and connection status, and the Codex sign-in on this
// machine. The integration service implements it; until it exists the model
// holds none and the features that need it say they are unavailable. Called
// on the main thread.
class AppIntegrations {
public:
    virtual ~AppIntegrations() = default;

    // The provider's authorization page, with the app's integration return
    // link as the return address; none when the service gave no address.
    virtual QCoro::Task<std::optional<QUrl>> authorizationURL(IntegrationKind kind) = 0;
    // GET /api/github/status. Cancelling the token aborts the request: the
    // confirmation's time limit stops it rather than waiting it out.
    virtual QCoro::Task<NativeGitHubConnectionStatus> loadGitHubConnectionStatus(CancellationToken cancellation) = 0;
    // The Codex sign-in state on this machine.
    virtual QCoro::Task<NativeCodexConnectionState> loadLocalCodexConnection() = 0;
    // Runs the Codex sign-in on this machine until it ends.
    virtual QCoro::Task<NativeCodexConnectionState> connectCodexLocally() = 0;
    // Cancels a Codex sign-in in progress, if any. Never throws.
    virtual void cancelCodexLocalAuth() = 0;
};

} // namespace corvane
