/*
 * Turns a call on the service into a request through the shared APIClient: pick a path, fill a
 * body or options, await the decoded reply, then check it or hand it back. The per-provider key
 * and model methods mostly just supply a path segment and a caller label to a few private
 * coroutines that do the sending. The local Codex sign-in takes another route: connect puts an
 * object from the maker into a shared slot, and cancel and the destructor reach the running
 * sign-in through that slot. The coroutine's own copies of the object and the slot let it finish
 * without touching the service again.
 */
#include "IntegrationService.h"

#include "core/APIClient.h"
#include "core/APIConfiguration.h"
#include "core/APIError.h"
#include "platform/Settle.h"

#include <utility>

namespace corvane {

namespace {

// The match is exact, case included: "connected" gives connected, while "Connected", an empty text
// or a status added later falls through to notConnected. An unknown word thus cannot show up as a
// working connection.
IntegrationConnectionState connectionState(const QString &status)
{
    if (status == u"connected")
        return IntegrationConnectionState::connected;
    if (status == u"needs_reauth")
        return IntegrationConnectionState::pending;
    return IntegrationConnectionState::notConnected;
}

// The wire name is appended as it stands, with no escaping, right after "provider=". That holds as
// long as wire names contain nothing that needs encoding in a query.
QString returnAddress(IntegrationKind kind)
{
    return IntegrationService::integrationReturnAddress.toString() + wireValue(kind);
}

// "openai" gives "/api/ai-provider/openai". Load, save and remove share this path and differ by
// HTTP method, so a change here moves all three.
QString keyResource(const QString &providerPath)
{
    return QStringLiteral("/api/ai-provider/") + providerPath;
}

// "ollama" gives "/api/ai-provider/ollama/models".
QString modelsResource(const QString &providerPath)
{
    return keyResource(providerPath) + QStringLiteral("/models");
}

} // namespace

bool IntegrationService::isOpenableAuthorizationPage(const QUrl &page)
{
    // Validity alone is not enough: a file: address with three slashes is a valid QUrl but has an
    // empty host, so the second test stops it before the transport rule is asked.
    return page.isValid() && !page.host().isEmpty() && APIConfiguration::isPrivateTransport(page);
}

// The slot is not set here: its member initializer creates it, so m_localAuth can be dereferenced
// without a null check from the start.
IntegrationService::IntegrationService(APIClient &client, LocalCodexAuthenticationMaker makeLocalAuth)
    : m_client(client), m_makeLocalAuth(std::move(makeLocalAuth))
{
}

// The slot is emptied before the cancel, so a connect that ends because of it no longer finds
// itself there and its clear does nothing. The connect's frame holds its own references, which
// keep the object and the slot alive until it ends.
IntegrationService::~IntegrationService()
{
    // Its `login` has no time limit: left running, nothing could stop it.
    if (const std::shared_ptr<LocalCodexAuthentication> active = std::exchange(m_localAuth->active, nullptr))
        active->cancelLogin();
}

// ---- the Codex sign-in on this machine

QCoro::Task<NativeCodexConnectionState> IntegrationService::connectCodexLocally()
{
    // Thrown inside a coroutine, so the caller meets this when awaiting the task, not at the call
    // itself.
    if (!m_makeLocalAuth)
        throw APIError::configuration(localCodexUnavailableSentence.toString());
    const std::shared_ptr<LocalCodexAuthentication> auth = m_makeLocalAuth();
    // Copies in the frame: the service may go while the sign-in waits.
    const std::shared_ptr<LocalAuthSlot> slot = m_localAuth;
    // The sign-in it replaces is stopped: once replaced, no cancel could
    // reach it and its `login` would wait without limit.
    if (const std::shared_ptr<LocalCodexAuthentication> replaced = std::exchange(slot->active, auth))
        replaced->cancelLogin();
    // Capturing by reference is sound because the lambda is called only from this coroutine, whose
    // frame holds both locals. If sign-in A is replaced by B, A's clear sees B in the slot and
    // leaves it, so B stays within reach of a cancel.
    const auto clear = [&slot, &auth] {
        // A later sign-in that took the slot keeps it.
        if (slot->active == auth)
            slot->active.reset();
    };
    // settle holds a failure as a value instead of letting it throw here, which leaves room to
    // clear the slot first. The token passed is a fresh one that nothing else holds; stopping goes
    // through cancelLogin on the object in the slot.
    const Settled<void> connected = co_await settle(auth->connect(CancellationToken()));
    if (!connected.ok())
        clear();
    // This must follow the clear: rethrowing first would leave a failed sign-in in the slot and
    // isCodexLocalAuthInProgress would go on answering true.
    connected.rethrowIfFailed();
    const NativeCodexConnectionState state = auth->localConnectionStatus();
    clear();
    co_return state;
}

// The local shared_ptr keeps the object alive for the whole of cancelLogin, even if the connect
// ends during that call and empties the slot. Until the connect does end, the sign-in still counts
// as in progress.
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
    // This object is used for one look and is not put into the slot, which is why a check neither
    // replaces nor cancels a running sign-in.
    const std::shared_ptr<LocalCodexAuthentication> auth = m_makeLocalAuth();
    co_return auth->localConnectionStatus();
}

// ---- the workspace's connections

QCoro::Task<IntegrationLoadResult> IntegrationService::loadIntegrations()
{
    // Options as a named value: g++ 12 mishandles aggregate temporaries
    // inside a co_await expression.
    GetOptions options;
    const CanonicalIntegrationsResponse reply =
        co_await m_client.get<CanonicalIntegrationsResponse>(QStringLiteral("/api/v1/integrations"), std::move(options));
    IntegrationLoadResult result;
    // Rows are not merged: a reply with github, netlify and github rows gives two entries, in that
    // order.
    for (const CanonicalIntegrationDTO &row : reply.integrations) {
        if (fromWireValue<IntegrationKind>(QStringView(row.provider)) != IntegrationKind::github)
            continue;
        // resourceCount is 0 whatever the row holds, so it says nothing about how much the
        // connection gives access to.
        result.integrations.append(NativeIntegrationStatusDTO{
            .kind = IntegrationKind::github,
            .state = connectionState(row.status),
            .accountName = row.accountName,
            .resourceCount = 0,
        });
    }
    co_return result;
}

QCoro::Task<NativeGitHubConnectionStatus> IntegrationService::loadGitHubConnectionStatus(CancellationToken cancellation)
{
    // The token is taken by value and moved into the options, so it lives in this frame for as
    // long as the request is awaited.
    GetOptions options{.cancellation = std::move(cancellation)};
    const GithubConnectionStatusResponse reply =
        co_await m_client.get<GithubConnectionStatusResponse>(QStringLiteral("/api/github/status"), std::move(options));
    co_return reply.connectionStatus();
}

QCoro::Task<std::optional<QUrl>> IntegrationService::authorizationURL(IntegrationKind kind,
                                                                      std::optional<QString> workspaceId)
{
    QString path;
    OAuthStartRequest body;
    RequestOptions options;
    // Each kind that continues sets its own path and one body field: GitHub sends an origin, the
    // others a returnTo address. There is no default, so a new kind without a case would reach the
    // POST with an empty path.
    switch (kind) {
    case IntegrationKind::github:
        path = QStringLiteral("/api/github/setup");
        body.origin = gitHubSetupOrigin.toString();
        options.workspaceId = std::move(workspaceId);
        break;
    case IntegrationKind::googleAnalytics:
        path = QStringLiteral("/api/auth/google/analytics");
        body.returnTo = returnAddress(kind);
        break;
    case IntegrationKind::supabase:
    case IntegrationKind::netlify:
    case IntegrationKind::googleCloud:
        path = QStringLiteral("/api/auth/tools/") + wireValue(kind);
        body.returnTo = returnAddress(kind);
        break;
    // Leaves before the POST, so these kinds answer with no page rather than an error.
    case IntegrationKind::appStoreConnect:
    case IntegrationKind::chatGPT:
    case IntegrationKind::gitlab:
        co_return std::nullopt;
    }
    const OAuthURLResponse reply = co_await m_client.postJSON<OAuthURLResponse>(path, body, std::move(options));
    // Strict mode makes a malformed address invalid. The tolerant default would repair some
    // mistakes, such as a stray percent sign, and the page opened would then differ from the text
    // the service sent.
    const QUrl page(reply.url, QUrl::StrictMode);
    // Parsing is judged before policy, which decides the sentence: an empty or malformed text
    // fails here, while a file: address parses and is refused by the next check.
    if (reply.url.isEmpty() || !page.isValid())
        throw APIError::configuration(invalidAuthorizationURLSentence.toString());
    if (!isOpenableAuthorizationPage(page))
        throw APIError::configuration(refusedAuthorizationPageSentence.toString());
    co_return page;
}

QCoro::Task<void> IntegrationService::connectAppStoreConnect(QString issuerId, QString keyId, QString privateKey)
{
    AppStoreConnectRequest body{.issuerId = std::move(issuerId), .keyId = std::move(keyId),
                                .privateKey = std::move(privateKey)};
    RequestOptions options;
    const IntegrationMutationResponse reply = co_await m_client.postJSON<IntegrationMutationResponse>(
        QStringLiteral("/api/analytics/app-store-connect"), std::move(body), std::move(options));
    // An absent `ok` still counts as success; only a stated failure fails.
    if (reply.ok == false)
        throw APIError::configuration(appStoreConnectRefusedSentence.toString());
}

// Not a coroutine: it returns the client's task directly, and the throw for Codex leaves the call
// at once. Its caller, disconnect, is a coroutine, so there the exception ends up in the task and
// reaches whoever awaits it.
QCoro::Task<IntegrationMutationResponse> IntegrationService::requestDisconnect(IntegrationKind kind)
{
    // GitLab can be disconnected here although authorizationURL has no page for it. The two
    // analytics kinds share one address and are told apart by the provider in the body.
    switch (kind) {
    case IntegrationKind::github:
    case IntegrationKind::supabase:
    case IntegrationKind::netlify:
    case IntegrationKind::googleCloud:
    case IntegrationKind::gitlab:
        return m_client.delete_<IntegrationMutationResponse>(QStringLiteral("/api/v1/integrations/") + wireValue(kind));
    case IntegrationKind::googleAnalytics:
    case IntegrationKind::appStoreConnect:
        return m_client.postJSON<IntegrationMutationResponse>(QStringLiteral("/api/analytics/disconnect"),
                                                              DisconnectAnalyticsRequest{.provider = wireValue(kind)});
    case IntegrationKind::chatGPT:
        break;
    }
    // Codex has nothing on the service to remove, and reporting success
    // would claim a change that never happened.
    throw APIError::configuration(codexDisconnectSentence.toString());
}

QCoro::Task<void> IntegrationService::disconnect(IntegrationKind kind)
{
    const IntegrationMutationResponse reply = co_await requestDisconnect(kind);
    // Compared with false rather than negated, so a reply without `ok` passes here as well; on an
    // optional, `!reply.ok` would test whether the flag is present.
    if (reply.ok == false)
        throw APIError::configuration(disconnectRefusedSentence.toString());
}

// ---- AI-provider keys

QCoro::Task<NativeOpenAIConnection> IntegrationService::loadConnection(QString providerPath, QString caller)
{
    // A named local in the frame, so the path outlives the await however the client takes it.
    const QString path = keyResource(providerPath);
    GetOptions options{.caller = std::move(caller)};
    co_return co_await m_client.get<NativeOpenAIConnection>(path, std::move(options));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::loadOpenAIConnection()
{
    // The wrapper returns at once and hands on the running task. That works because loadConnection
    // takes its strings by value, so they live in its own frame and not in this one.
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
    // The path segment is all lower case while the label writes openCode; the two are separate
    // texts and must not be derived from each other.
    return loadConnection(QStringLiteral("opencode"), QStringLiteral("Mac.Settings.openCodeStatus"));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::loadAnthropicConnection()
{
    return loadConnection(QStringLiteral("anthropic"), QStringLiteral("Mac.Settings.anthropicStatus"));
}

// Sends the key exactly as given. Trimming and checking are the caller's duty, and each save
// method does both before it gets here.
QCoro::Task<NativeOpenAIConnection> IntegrationService::putKey(QString providerPath, QString trimmedKey, QString caller)
{
    const QString path = keyResource(providerPath);
    NativeOpenAIKeyRequest body{.apiKey = std::move(trimmedKey)};
    RequestOptions options{.caller = std::move(caller)};
    co_return co_await m_client.putJSON<NativeOpenAIConnection>(path, std::move(body), std::move(options));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::saveOpenAIKey(QString key)
{
    // " abc \n" becomes "abc"; a key of nothing but spaces becomes empty and is refused before a
    // request is made.
    QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        throw APIError::configuration(enterOpenAIKeySentence.toString());
    co_return co_await putKey(QStringLiteral("openai"), std::move(trimmed), QStringLiteral("Mac.Settings.openaiSave"));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::saveOpenRouterKey(QString key)
{
    // Trimming comes before the prefix check, so " sk-or-abc" passes as "sk-or-abc". Case counts:
    // "SK-OR-abc" is refused.
    QString trimmed = key.trimmed();
    // The prefix check also refuses an empty key.
    if (!trimmed.startsWith(openRouterKeyPrefix, Qt::CaseSensitive))
        throw APIError::configuration(enterOpenRouterKeySentence.toString());
    co_return co_await putKey(QStringLiteral("openrouter"), std::move(trimmed),
                              QStringLiteral("Mac.Settings.openrouterSave"));
}

// Serves Gemini, Ollama, OpenCode and Anthropic, which share one general sentence for an empty
// key. OpenAI and OpenRouter have their own save methods because their sentences, and for
// OpenRouter the check, differ.
QCoro::Task<NativeOpenAIConnection> IntegrationService::saveProviderKey(QString providerPath, QString key, QString caller)
{
    QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        throw APIError::configuration(enterAPIKeySentence.toString());
    co_return co_await putKey(std::move(providerPath), std::move(trimmed), std::move(caller));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::saveGeminiKey(QString key)
{
    return saveProviderKey(QStringLiteral("gemini"), std::move(key), QStringLiteral("Mac.Settings.geminiSave"));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::saveOllamaKey(QString key)
{
    return saveProviderKey(QStringLiteral("ollama"), std::move(key), QStringLiteral("Mac.Settings.ollamaSave"));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::saveOpenCodeKey(QString key)
{
    return saveProviderKey(QStringLiteral("opencode"), std::move(key), QStringLiteral("Mac.Settings.openCodeSave"));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::saveAnthropicKey(QString key)
{
    return saveProviderKey(QStringLiteral("anthropic"), std::move(key), QStringLiteral("Mac.Settings.anthropicSave"));
}

// The reply to the DELETE is itself the new status, so callers need no second load to refresh what
// they show.
QCoro::Task<NativeOpenAIConnection> IntegrationService::removeKey(QString providerPath, QString caller)
{
    const QString path = keyResource(providerPath);
    RequestOptions options{.caller = std::move(caller)};
    co_return co_await m_client.delete_<NativeOpenAIConnection>(path, std::move(options));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::removeOpenAIKey()
{
    return removeKey(QStringLiteral("openai"), QStringLiteral("Mac.Settings.openaiRemove"));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::removeOpenRouterKey()
{
    return removeKey(QStringLiteral("openrouter"), QStringLiteral("Mac.Settings.openrouterRemove"));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::removeGeminiKey()
{
    return removeKey(QStringLiteral("gemini"), QStringLiteral("Mac.Settings.geminiRemove"));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::removeOllamaKey()
{
    return removeKey(QStringLiteral("ollama"), QStringLiteral("Mac.Settings.ollamaRemove"));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::removeOpenCodeKey()
{
    return removeKey(QStringLiteral("opencode"), QStringLiteral("Mac.Settings.openCodeRemove"));
}

QCoro::Task<NativeOpenAIConnection> IntegrationService::removeAnthropicKey()
{
    return removeKey(QStringLiteral("anthropic"), QStringLiteral("Mac.Settings.anthropicRemove"));
}

// Does not go through loadTaskModels because the OpenRouter reply decodes to its own model type.
QCoro::Task<QList<NativeOpenRouterModel>> IntegrationService::loadOpenRouterModels()
{
    const QString path = modelsResource(QStringLiteral("openrouter"));
    GetOptions options{.caller = QStringLiteral("Mac.Tasks.openrouterModels")};
    // Deliberately not const, unlike most replies here: the move below takes the list out of it,
    // and from a const reply it would quietly copy.
    NativeOpenRouterModelsResponse reply =
        co_await m_client.get<NativeOpenRouterModelsResponse>(path, std::move(options));
    co_return std::move(reply.models);
}

// Shared by Ollama and OpenCode, whose replies have the same shape. The list is moved out whole,
// with no filter or sorting.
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
