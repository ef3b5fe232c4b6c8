#pragma once

#include "AuthSession.h"
#include "DataProtectionKeychainStorage.h"
#include "platform/AsyncMutex.h"
#include "platform/Cancellation.h"
#include "platform/Clock.h"
#include "platform/Generation.h"
#include "platform/SharedTask.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

class UrlOpener;
class UserDefaults;

namespace detail {
class OAuthWaiter;
}

// What the owner sets up once.
struct AuthClientOptions {
    QUrl url;                // the backend's project address; endpoints sit under /auth/v1
    QString publishableKey;  // sent as the apikey header of every request
    QUrl redirectURL;        // where browser and e-mail flows return
    QString storageKey;      // the stored session's key; empty: the client's default
    bool autoRefreshToken = true; // startAutoRefresh() does nothing when off
};

struct AuthClientSettings {
    WallClock now = systemWallClock();
    // Longest silence of a transfer before it fails.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // session() renews a session with less validity left than this; it is
    // wider than the 30 seconds after which the signed-in session asks for a
    // renewal, so that ask always gets a fresh token.
    std::chrono::seconds refreshMargin = std::chrono::seconds(90);
    // How often the automatic upkeep looks at the session.
    std::chrono::milliseconds autoRefreshInterval = std::chrono::seconds(30);
    // How long a started sign-in waits for its callback link.
    std::chrono::milliseconds browserFlowLifetime = std::chrono::minutes(10);
    std::chrono::seconds emailFlowLifetime = std::chrono::hours(24);
};

// The client of the hosted authentication backend, on its REST interface:
// password sign-in, GitHub sign-in in the browser, sign-up, the confirmation
// and recovery mails, sessions from callback links, renewal and local
// sign-out. Every browser and e-mail flow is a PKCE flow: its code verifier
// stays in the keychain, and only a callback link carrying a code for the
// pending flow makes a session. The session lives in memory and in the
// session store.
//
// Session writes are fenced: every sign-in, callback and sign-out advances a
// generation, and a renewal or a load from the store that began before it
// drops its result instead of writing it back. Renewals are shared: callers
// that ask while one is under way wait for it. Only the backend's refusal of
// the refresh token ends a session; any other failed renewal keeps it.
//
// A sign-out whose keychain item cannot be deleted (after a second try) is
// recorded in the user defaults under endedSessionsKey, by a salted
// fingerprint of its refresh token and never a secret, so that a later load
// deletes the item instead of using it.
//
// Lives on one thread; must outlive the calls it is given. It holds the user
// defaults, the URL opener and a given network manager by reference: its
// owner, SessionProvider, is handed them by the application model, which owns
// them all and keeps them alive for as long as the provider. Failures:
// transfer failures throw NetworkError, answers of the backend and refused
// header values AuthError, session store failures
// DataProtectionKeychainError.
class AuthClient final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthClient)

public:
    static const QString defaultStorageKey;
    // The user defaults' record of ended sessions the keychain kept.
    static const QString endedSessionsKey; // "corvane.auth.endedSessions"

    // `network`: the manager of the calling thread; the client makes its own
    // when none is given.
    AuthClient(AuthClientOptions options, DataProtectionKeychainStorage storage, UserDefaults &userDefaults,
               UrlOpener &urlOpener, QNetworkAccessManager *network = nullptr, AuthClientSettings settings = {},
               QObject *parent = nullptr);
    ~AuthClient() override;

    const AuthClientOptions &options() const { return m_options; }
    const QString &storageKey() const { return m_options.storageKey; }
    QString codeVerifierStorageKey() const;

    // The session, renewed with the backend first when it expires within the
    // refresh margin. Throws AuthError::sessionMissing when none is stored. A
    // refused renewal ends the stored session; a failed one keeps it.
    QCoro::Task<AuthSession> session();
    // The session after the service refused its access token: renewed with
    // the backend, however long it seemed valid, unless it holds another
    // token by now (a renewal came first), which is returned as it is.
    // Throws AuthError::sessionMissing without a session; a refused renewal
    // ends the session, as in session().
    QCoro::Task<AuthSession> renewRefusedSession(QString refusedAccessToken);
    // The service refused even the token of a renewed session: the session
    // has ended (sessionEnded), unless it holds another token by now.
    QCoro::Task<void> endRefusedSession(QString refusedAccessToken);
    // The session as stored, without network traffic.
    QCoro::Task<std::optional<AuthSession>> storedSession();

    QCoro::Task<AuthSession> signInWithPassword(QString email, QString password,
                                                std::optional<QString> captchaToken = std::nullopt);
    // Opens the provider's authorize address in the browser and waits for the
    // callback link (sessionFromURL) of this flow. Fails with CancellationError
    // when cancelled or replaced by a newer browser sign-in, and with
    // AuthError::flowExpired when no link came within the flow's lifetime.
    QCoro::Task<AuthSession> signInWithOAuth(QString provider, QUrl redirectTo, QString scopes,
                                             CancellationToken cancellation = {});
    QCoro::Task<AuthSignUpResponse> signUp(QString email, QString password, QUrl redirectTo,
                                           QJsonObject data = {}, std::optional<QString> captchaToken = std::nullopt);
    QCoro::Task<void> resendSignUpConfirmation(QString email, QUrl redirectTo,
                                               std::optional<QString> captchaToken = std::nullopt);
    QCoro::Task<void> resetPasswordForEmail(QString email, QUrl redirectTo,
                                            std::optional<QString> captchaToken = std::nullopt);
    // Makes a session from a callback link: only a link to the redirect
    // address carrying a code, while a flow this client started is pending.
    // Anything else throws AuthError::invalidCallback (or linkError for a link
    // that reports a failure) and sends nothing.
    QCoro::Task<AuthSession> sessionFromURL(QUrl url);
    // Ends this device's session: the local state goes in every case, then
    // the backend is told (with a renewed access token when the one held has
    // expired); its failure is thrown after that. A keychain item that cannot
    // be deleted is recorded as ended, and its failure thrown.
    QCoro::Task<void> signOut();
    // Whether a session a sign-out ended is still in the keychain, waiting
    // for a load to delete it.
    bool endedSessionAwaitsRemoval() const;

    void startAutoRefresh();
    void stopAutoRefresh();
    bool isAutoRefreshing() const { return m_autoRefreshTimer.isActive(); }

Q_SIGNALS:
    // The session store could not keep a session or a flow, which then lives
    // in memory only. The description is a sentence without secrets.
    void storageFailed(const QString &description);
    // The backend refused to renew the session it held, or the service
    // refused the token of a renewed one: the session has ended and is gone
    // from memory and (as far as it lets) the keychain.
    void sessionEnded();

private:
    enum class FlowKind { browser, signUp, recovery };
    struct PendingFlow {
        QString id;
        FlowKind kind = FlowKind::browser;
        QString codeVerifier;
        AuthSession::Clock::time_point startedAt;
    };
    using Query = QList<QPair<QString, QString>>;

    QCoro::Task<QJsonObject> send(QString endpoint, Query query, QJsonObject body,
                                  std::optional<QString> bearer = std::nullopt);
    QUrl endpointURL(const QString &endpoint, const Query &query) const;

    QCoro::Task<std::optional<AuthSession>> loadSession();
    QCoro::Task<AuthSession> refreshSession(QString refreshToken);
    QCoro::Task<AuthSession> performRefresh(QString refreshToken, Generation::Token generation);
    // Keeps a session that an explicit flow begun at `generation` obtained;
    // throws CancellationError when a sign-out or another sign-in came first.
    QCoro::Task<void> commitSession(AuthSession session, Generation::Token generation);
    QCoro::Task<void> writeSession(AuthSession session, Generation::Token generation);
    QCoro::Task<void> discardSession();
    // Removes the item, trying a second time when the keychain refuses; the
    // second refusal, or none.
    QCoro::Task<std::optional<DataProtectionKeychainError>> removeStored(QString key);
    // Logs the session out at the backend.
    QCoro::Task<void> endOnBackend(AuthSession session);

    QJsonArray endedSessions() const;
    bool isEndedSession(const AuthSession &session) const;
    // Without a session: whichever session the item holds has ended.
    void recordEndedSession(const std::optional<AuthSession> &session);
    void forgetEndedSessions();

    PendingFlow makeFlow(FlowKind kind) const;
    static QJsonObject flowToJSON(const PendingFlow &flow);
    static std::optional<PendingFlow> flowFromJSON(const QByteArray &data);
    bool isPending(const PendingFlow &flow) const;
    QCoro::Task<std::optional<PendingFlow>> loadPendingFlow();
    QCoro::Task<void> keepPendingFlow(PendingFlow flow);
    QCoro::Task<void> discardPendingFlow(QString id);
    void endBrowserWait(std::exception_ptr error);

    QCoro::Task<void> autoRefreshTick();

    AuthSession::Clock::time_point now() const { return m_settings.now(); }

    AuthClientOptions m_options;
    DataProtectionKeychainStorage m_storage;
    UserDefaults &m_userDefaults;
    UrlOpener &m_urlOpener;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    QNetworkAccessManager *m_network;
    AuthClientSettings m_settings;

    // Store reads and writes run one at a time, in order.
    AsyncMutex m_storageLock;
    Generation m_generation;
    std::optional<AuthSession> m_session;
    bool m_sessionLoaded = false;
    // The keychain item may hold another session than m_session (a write or
    // removal failed since it was last read or written).
    bool m_storeMayDiffer = false;
    std::optional<SharedTask<AuthSession>> m_refresh;
    // While a sign-out waits for a renewal it overtook, that renewal's session.
    bool m_signOutAwaitsRenewal = false;
    std::optional<AuthSession> m_overtakenRenewal;
    std::optional<PendingFlow> m_pendingFlow;
    bool m_pendingFlowLoaded = false;
    Generation m_flowGeneration; // advanced by every change of the pending flow
    std::shared_ptr<detail::OAuthWaiter> m_browserWait;
    QTimer m_autoRefreshTimer;
    bool m_autoRefreshRunning = false;
};

} // namespace corvane
