#pragma once

#include "AuthClient.h"
#include "NativeAuth.h"
#include "SessionProviding.h"
#include "SupabaseConfiguration.h"
#include "platform/Generation.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

class KeychainStore;
class UrlOpener;
class UserDefaults;

// "corvane://auth/confirmed": where e-mail links and browser sign-ins return.
// Made once, on first use. The application model hands out this same value.
const QUrl &authConfirmationRedirectURL();

// The signed-in user's session for the whole program, and the only object
// that talks to the authentication backend (through the client it owns).
// Every operation runs on the thread's event loop, one step at a time; those
// that wait for the client let others run meanwhile. A restore or token
// renewal that a sign-in or sign-out overtakes drops its result, so a
// signed-out session is never written back.
//
// It holds the user defaults, the URL opener and the network manager it is
// given by reference (through its client): the application model, which owns
// them and the provider, guarantees that they outlive it.
class SessionProvider final : public SessionProviding {
public:
    // A cached session is fresh while this much validity remains.
    static constexpr std::chrono::seconds freshness{30};
    // Asked for with GitHub sign-in.
    static const QString gitHubScopes;
    // What signOut() throws (as a NativeAuthError) when the keychain would
    // not delete the session.
    static const QString sessionLeftInKeychainMessage;

    // The client keeps its session in the keychain under
    // DataProtectionKeychainStorage::defaultService, and in `userDefaults`
    // the record of sessions a sign-out could not delete from it.
    // `settings.now` is the clock of both.
    SessionProvider(SupabaseConfiguration configuration, std::shared_ptr<KeychainStore> keychain,
                    UserDefaults &userDefaults, UrlOpener &urlOpener, QNetworkAccessManager *network = nullptr,
                    AuthClientSettings settings = {});
    ~SessionProvider() override;
    SessionProvider(const SessionProvider &) = delete;
    SessionProvider &operator=(const SessionProvider &) = delete;

    AuthClient &authClient() { return *m_supabase; }

    // True exactly when restoreSession() yields authenticated.
    QCoro::Task<bool> isAuthenticated();
    // Never fails. A backend that cannot be reached or gives any answer but a
    // refusal of the refresh token, and a keychain that cannot be read, give
    // indeterminate and keep the stored session; only a missing or refused
    // session gives unauthenticated.
    QCoro::Task<SessionRestoreResult> restoreSession();
    // Why the last restore that decided nothing could not read the session,
    // when the user can mend it: no keychain service runs. None after any
    // other outcome.
    const std::optional<QString> &keychainProblem() const { return m_keychainProblem; }
    // authenticated at once, without network traffic, while the cached
    // session is fresh.
    QCoro::Task<SessionRestoreResult> restoreSessionIfStale();

    // The flows pass the client's failures on unchanged; e-mail addresses go
    // out as given.
    QCoro::Task<void> signIn(QString email, QString password);
    // Opens GitHub's sign-in in the browser and ends when its callback link
    // has been handled (handleAuthCallback), or fails when cancelled.
    QCoro::Task<void> signInWithGitHub(CancellationToken cancellation = {});
    QCoro::Task<AuthSignUpResult> signUp(QString email, QString password);
    QCoro::Task<void> resendConfirmation(QString email);
    QCoro::Task<void> sendPasswordReset(QString email);
    // A corvane:// link that the router recognised as an authentication
    // callback. Only a code for a flow this app started and is waiting for
    // makes a session.
    QCoro::Task<void> handleAuthCallback(QUrl url);
    // Clears the local state in every case, then passes on the client's
    // failure. When the keychain would not delete the session, it is recorded
    // as ended (no later restore uses it) and signOut() throws a
    // NativeAuthError with sessionLeftInKeychainMessage.
    QCoro::Task<void> signOut();

    // Never fails: the fresh token, renewed first when needed, or the cached
    // one (maybe stale, maybe none) when no renewal can be had. With a trace
    // it writes one auth-session-check record.
    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString> trace) override;
    // A renewal after the service refused a token: one for all the requests
    // refused with that token, none for those refused after it (they get the
    // token it brought). None when the renewal failed or a sign-in or
    // sign-out overtook it; a refused one ends the session.
    QCoro::Task<std::optional<QString>> renewRefusedToken(QString refusedToken) override;
    QCoro::Task<void> endRefusedSession(QString refusedToken) override;
    QCoro::Task<std::optional<QString>> workspaceId() override;
    QCoro::Task<void> setWorkspaceId(std::optional<QString> workspaceId);
    QCoro::Task<bool> hasSession();
    // Upper-case hyphenated UUID of the cached session's user.
    QCoro::Task<std::optional<QString>> currentUserId() override;
    QCoro::Task<std::optional<QString>> currentUserEmail();

    // True while the keychain still holds a session a sign-out ended; the
    // application model shows sessionLeftInKeychainMessage meanwhile. The
    // next restore deletes it when the keychain lets it.
    bool endedSessionAwaitsRemoval() const;

private:
    bool isFresh(const AuthSession &session) const;
    SessionRestoreResult cachedState() const;
    // Caches the session of a flow begun at `generation` and starts the
    // upkeep; throws CancellationError when a sign-in or sign-out came first.
    void commit(AuthSession session, Generation::Token generation);

    std::unique_ptr<AuthClient> m_supabase;
    std::optional<AuthSession> m_sessionValue;
    std::optional<QString> m_workspaceIdValue;
    WallClock m_now;
    Generation m_generation;
    std::optional<QString> m_keychainProblem;
};

} // namespace corvane
