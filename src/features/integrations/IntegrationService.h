#pragma once

#include "features/integrations/LocalCodexAuthentication.h"
#include "platform/Cancellation.h"
#include "records/IntegrationKind.h"
#include "records/IntegrationRecords.h"
#include "records/NativeAIProviderRecords.h"
#include "records/NativeCodexConnectionState.h"
#include "records/NativeGitHubConnectionStatus.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace corvane {

class APIClient;

// The client side of the service's integration endpoints: the workspace's
// GitHub connection (the list keeps GitHub rows only) and its status, the
// browser authorization of a provider, App Store Connect keys,
// disconnecting; the user's key for each of the six AI providers, and the
// model lists of the three providers that offer a choice of model.
//
// Keeps no state and no cache: every call is one request (or, for a check
// that fails first, none) and returns a fresh value, so any number may run
// at once. A failed request (a status outside 2xx, a transport failure, a
// reply that does not decode, a list with one malformed row included)
// throws the client's APIError unchanged; nothing is retried and the
// callers word the failure themselves. Checks of their own throw
// APIError::configuration with the sentence beside them. Keys are secrets:
// they go only into the request body, never into a log or an error.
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
    static constexpr QStringView invalidAuthorizationURLSentence = u"The integration authorization URL was invalid.";
    static constexpr QStringView refusedAuthorizationPageSentence =
        u"Corvane refused to open the authorization page: its address is not a secure web page.";
    // A 2xx reply whose `ok` is false: the service did not make the change.
    static constexpr QStringView appStoreConnectRefusedSentence =
        u"The service did not accept the App Store Connect key.";
    static constexpr QStringView disconnectRefusedSentence = u"The service did not confirm the disconnection.";
    // Codex is signed in by its own command line on this machine; the
    // service holds nothing to disconnect.
    static constexpr QStringView codexDisconnectSentence =
        u"Codex is signed in on this computer itself; sign out of the Codex command line to disconnect it.";
    static constexpr QStringView enterOpenAIKeySentence = u"Enter an OpenAI API key.";
    static constexpr QStringView enterOpenRouterKeySentence = u"Enter an OpenRouter API key.";
    static constexpr QStringView enterAPIKeySentence = u"Enter an API key.";
    // OpenRouter's published key format starts every key with this.
    static constexpr QStringView openRouterKeyPrefix = u"sk-or-";
    // Where the browser returns after an authorization, followed by the
    // kind's wire name; the application model routes it.
    static constexpr QStringView integrationReturnAddress = u"corvane://integration?provider=";
    // The kind of client that starts a GitHub authorization.
    static constexpr QStringView gitHubSetupOrigin = u"macos";

    // An address the browser may be sent to: a web page over https with a
    // host, or over plain http only to this computer, by the rule the app's
    // own service address follows. Never a local file or another scheme.
    static bool isOpenableAuthorizationPage(const QUrl &page);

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

    // ---- the workspace's connections
    // GET /api/v1/integrations: one entry per "github" row, in reply order
    // ("connected", "needs_reauth" as pending, anything else not
    // connected); rows of every other provider are left out. No warning.
    QCoro::Task<IntegrationLoadResult> loadIntegrations();
    // GET /api/github/status. Cancelling the token aborts the request.
    QCoro::Task<NativeGitHubConnectionStatus> loadGitHubConnectionStatus(CancellationToken cancellation = {});
    // The provider's authorization page to open in the browser; none for the
    // kinds set up otherwise (App Store Connect, Codex, GitLab), which send
    // nothing. Only GitHub takes a workspace id: the caller's, an empty one
    // sending no workspace, none the session's. Only an openable page
    // (isOpenableAuthorizationPage) is returned: an empty or unreadable
    // address fails with the invalid-URL sentence, any other with the
    // refused-page one.
    QCoro::Task<std::optional<QUrl>> authorizationURL(IntegrationKind kind,
                                                      std::optional<QString> workspaceId = std::nullopt);
    // POST /api/analytics/app-store-connect with the three texts unchanged.
    QCoro::Task<void> connectAppStoreConnect(QString issuerId, QString keyId, QString privateKey);
    // DELETE /api/v1/integrations/<wire name>, or for the analytics kinds
    // POST /api/analytics/disconnect. Codex is refused without a request:
    // its sign-in lives on this machine and stays as it is.
    QCoro::Task<void> disconnect(IntegrationKind kind);

    // ---- AI-provider keys
    // The stored-key status of each provider, GET /api/ai-provider/<name>.
    // The caller labels are the settings screen's, whoever asks.
    QCoro::Task<NativeOpenAIConnection> loadOpenAIConnection();
    QCoro::Task<NativeOpenAIConnection> loadOpenRouterConnection();
    QCoro::Task<NativeOpenAIConnection> loadGeminiConnection();
    QCoro::Task<NativeOpenAIConnection> loadOllamaConnection(); // Ollama Cloud
    QCoro::Task<NativeOpenAIConnection> loadOpenCodeConnection(); // OpenCode Go
    QCoro::Task<NativeOpenAIConnection> loadAnthropicConnection();

    // Saves the key, trimmed at both ends, with PUT on the provider's path
    // and returns the status after saving. A key that fails its check (empty
    // once trimmed; for OpenRouter, not starting with its key prefix) throws
    // APIError::configuration and sends nothing.
    QCoro::Task<NativeOpenAIConnection> saveOpenAIKey(QString key);
    QCoro::Task<NativeOpenAIConnection> saveOpenRouterKey(QString key);
    QCoro::Task<NativeOpenAIConnection> saveGeminiKey(QString key);
    QCoro::Task<NativeOpenAIConnection> saveOllamaKey(QString key);
    QCoro::Task<NativeOpenAIConnection> saveOpenCodeKey(QString key);
    QCoro::Task<NativeOpenAIConnection> saveAnthropicKey(QString key);

    // Removes the stored key with DELETE on the provider's path and returns
    // the status after removal, unchanged.
    QCoro::Task<NativeOpenAIConnection> removeOpenAIKey();
    QCoro::Task<NativeOpenAIConnection> removeOpenRouterKey();
    QCoro::Task<NativeOpenAIConnection> removeGeminiKey();
    QCoro::Task<NativeOpenAIConnection> removeOllamaKey();
    QCoro::Task<NativeOpenAIConnection> removeOpenCodeKey();
    QCoro::Task<NativeOpenAIConnection> removeAnthropicKey();

    // The models a task may use, in the service's order, the ones not marked
    // supported included.
    QCoro::Task<QList<NativeOpenRouterModel>> loadOpenRouterModels();
    QCoro::Task<QList<NativeTaskModel>> loadOllamaModels();
    QCoro::Task<QList<NativeTaskModel>> loadOpenCodeModels();

private:
    QCoro::Task<NativeOpenAIConnection> loadConnection(QString providerPath, QString caller);
    // The save of the providers whose only check is a key that is not empty.
    QCoro::Task<NativeOpenAIConnection> saveProviderKey(QString providerPath, QString key, QString caller);
    QCoro::Task<NativeOpenAIConnection> putKey(QString providerPath, QString trimmedKey, QString caller);
    QCoro::Task<NativeOpenAIConnection> removeKey(QString providerPath, QString caller);
    // The request of a disconnect by kind; throws for Codex, which has none.
    QCoro::Task<IntegrationMutationResponse> requestDisconnect(IntegrationKind kind);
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
