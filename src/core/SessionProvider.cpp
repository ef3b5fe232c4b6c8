/*
 * Keeps one cached session in step with the authentication client, which signs in, renews and
 * stores it. An operation that may cache a session notes the generation before it waits for the
 * client and compares it before writing. Sign-ins, sign-outs and a session ended by the client
 * advance the generation, so results begun earlier are dropped. Sign-in flows write through
 * commit(), which throws when overtaken, while restores and token renewals leave the cache as they
 * find it. Failed restores pass through classify(), which decides whether the cached session is
 * cleared or kept.
 */
#include "SessionProvider.h"

#include "AuthError.h"
#include "DataProtectionKeychainStorage.h"
#include "NativePerformanceLog.h"
#include "platform/Settle.h"

#include <QUuid>

namespace corvane {

namespace {

const QString gitHubProvider = QStringLiteral("github");

// sessionMissing and refused both make restoreSession() clear the cache; indeterminate leaves it
// untouched.
enum class RestoreFailure { sessionMissing, indeterminate, refused };

// A restore that failed for want of the backend or the keychain decides
// nothing about the session; only a missing one, or one whose refresh token
// the backend refused, ends it. Any other answer of the backend (a gateway's
// 403, a 408, a captive portal's page) is indeterminate.
RestoreFailure classify(const std::exception_ptr &failure)
{
    try {
        // Rethrowing lets the handlers sort the stored exception by type. The first match wins, so
        // the specific types stand before std::exception.
        std::rethrow_exception(failure);
    } catch (const AuthError &error) {
        if (error.kind() == AuthError::Kind::sessionMissing)
            return RestoreFailure::sessionMissing;
        // Asked before the kind is looked at: an error of kind api that ends the session would
        // otherwise pass for indeterminate below.
        if (error.endsSession())
            return RestoreFailure::refused;
        if (isTransientNetworkError(error) || error.kind() == AuthError::Kind::api
            || error.kind() == AuthError::Kind::invalidResponse)
            return RestoreFailure::indeterminate;
        return RestoreFailure::refused;
    } catch (const DataProtectionKeychainError &) {
        return RestoreFailure::indeterminate;
    } catch (const std::exception &error) {
        return isTransientNetworkError(error) ? RestoreFailure::indeterminate : RestoreFailure::refused;
    } catch (...) {
        return RestoreFailure::refused;
    }
}

// The sentence a user can act on when no keychain service runs at all;
// none for every other failure.
std::optional<QString> missingKeychainSentence(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DataProtectionKeychainError &error) {
        // Only this one status yields a sentence. Other keychain errors and all other exceptions
        // end in the empty result, so nothing escapes to the caller.
        if (error.status() == osStatus(KeychainStatus::notAvailable))
            return error.errorDescription();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

const QUrl &authConfirmationRedirectURL()
{
    static const QUrl url(QStringLiteral("corvane://auth/confirmed"));
    return url;
}

const QString SessionProvider::gitHubScopes = QStringLiteral("read:user user:email");
const QString SessionProvider::sessionLeftInKeychainMessage =
    QStringLiteral("You are signed out, but Corvane could not remove your session from the keychain. It will not be "
                   "used again, and Corvane will remove it as soon as the keychain allows.");

SessionProvider::SessionProvider(SupabaseConfiguration configuration, std::shared_ptr<KeychainStore> keychain,
                                 UserDefaults &userDefaults, UrlOpener &urlOpener, QNetworkAccessManager *network,
                                 AuthClientSettings settings)
    : m_now(settings.now)
{
    // The client renews tokens by itself, but this class starts that upkeep when a session is
    // cached and stops it at sign-out or when the session ends.
    AuthClientOptions options{.url = configuration.url,
                              .publishableKey = configuration.publishableKey,
                              .redirectURL = authConfirmationRedirectURL(),
                              .autoRefreshToken = true};
    // settings is moved away here; m_now took its copy of the clock in the initializer list before
    // that. The client is also the context object of the connection below, so the handler, which
    // captures this, goes when the client is destroyed.
    m_supabase = std::make_unique<AuthClient>(std::move(options), DataProtectionKeychainStorage(std::move(keychain)),
                                              userDefaults, urlOpener, network, std::move(settings));
    // A session the backend ended is never offered again, not even its last
    // token: whatever waits on the renewal gets none.
    QObject::connect(m_supabase.get(), &AuthClient::sessionEnded, m_supabase.get(), [this] {
        // Advancing makes a renewal already under way fail its isCurrent check, so it cannot
        // refill the cache emptied here.
        m_generation.advance();
        m_supabase->stopAutoRefresh();
        m_sessionValue.reset();
    });
}

SessionProvider::~SessionProvider() = default;

// With a margin of 30 seconds, a token with 20 seconds left counts as stale and one with 40 as
// fresh, so a request does not set out with a token about to expire.
bool SessionProvider::isFresh(const AuthSession &session) const
{
    return session.isValidFor(freshness, m_now());
}

SessionRestoreResult SessionProvider::cachedState() const
{
    return m_sessionValue ? SessionRestoreResult::authenticated : SessionRestoreResult::unauthenticated;
}

// Of two sign-ins begun at the same generation, the first to finish advances it and is cached; the
// second then finds its token out of date and throws, leaving the first session in place.
void SessionProvider::commit(AuthSession session, Generation::Token generation)
{
    if (!m_generation.isCurrent(generation))
        throw CancellationError();
    m_generation.advance();
    m_sessionValue = std::move(session);
    m_supabase->startAutoRefresh();
}

// An indeterminate restore also gives false here, so false alone does not mean that the user is
// signed out.
QCoro::Task<bool> SessionProvider::isAuthenticated()
{
    co_return co_await restoreSession() == SessionRestoreResult::authenticated;
}

QCoro::Task<SessionRestoreResult> SessionProvider::restoreSession()
{
    // Taken before the first wait; read later, it would already include the change it is meant to
    // detect.
    const Generation::Token generation = m_generation.current();
    std::exception_ptr failure;
    try {
        AuthSession session = co_await m_supabase->session();
        // A sign-in or sign-out while the client worked: its state stands.
        if (!m_generation.isCurrent(generation))
            co_return cachedState();
        // Written without commit(), since a restore must not advance the generation: a sign-in
        // waiting at the same time can still finish.
        m_sessionValue = std::move(session);
        m_supabase->startAutoRefresh();
        m_keychainProblem.reset();
        co_return SessionRestoreResult::authenticated;
    } catch (...) {
        failure = std::current_exception();
    }
    // An overtaken restore says nothing about the present session, so neither the cache nor
    // m_keychainProblem is touched. If the client ended the session meanwhile, the handler has
    // emptied the cache and this gives unauthenticated.
    if (!m_generation.isCurrent(generation))
        co_return cachedState();
    m_keychainProblem = missingKeychainSentence(failure);
    switch (classify(failure)) {
    case RestoreFailure::indeterminate:
        // Leaves before the reset below, so a cached session survives a network or keychain
        // outage.
        co_return SessionRestoreResult::indeterminate;
    case RestoreFailure::sessionMissing:
    case RestoreFailure::refused:
        break;
    }
    m_sessionValue.reset();
    co_return SessionRestoreResult::unauthenticated;
}

QCoro::Task<SessionRestoreResult> SessionProvider::restoreSessionIfStale()
{
    if (m_sessionValue && isFresh(*m_sessionValue))
        co_return SessionRestoreResult::authenticated;
    co_return co_await restoreSession();
}

QCoro::Task<void> SessionProvider::signIn(QString email, QString password)
{
    const Generation::Token generation = m_generation.current();
    AuthSession session = co_await m_supabase->signInWithPassword(std::move(email), std::move(password));
    commit(std::move(session), generation);
}

QCoro::Task<void> SessionProvider::signInWithGitHub(CancellationToken cancellation)
{
    const Generation::Token generation = m_generation.current();
    // The browser's callback arrives through handleAuthCallback(), which commits the session and
    // advances the generation while this call is still waiting. Without the check that follows,
    // commit() would then report a successful sign-in as cancelled. Comparing access tokens tells
    // that case from a different sign-in, which still cancels this one.
    AuthSession session = co_await m_supabase->signInWithOAuth(gitHubProvider, authConfirmationRedirectURL(),
                                                               gitHubScopes, std::move(cancellation));
    // The callback link that completed this sign-in has cached its session.
    if (!m_generation.isCurrent(generation) && m_sessionValue && m_sessionValue->accessToken == session.accessToken)
        co_return;
    commit(std::move(session), generation);
}

QCoro::Task<AuthSignUpResult> SessionProvider::signUp(QString email, QString password)
{
    const Generation::Token generation = m_generation.current();
    AuthSignUpResponse response =
        co_await m_supabase->signUp(std::move(email), std::move(password), authConfirmationRedirectURL());
    // Without a session nothing is cached and the generation stays as it was.
    if (!response.session)
        co_return AuthSignUpResult::confirmationRequired;
    commit(std::move(*response.session), generation);
    co_return AuthSignUpResult::authenticated;
}

QCoro::Task<void> SessionProvider::resendConfirmation(QString email)
{
    co_await m_supabase->resendSignUpConfirmation(std::move(email), authConfirmationRedirectURL());
}

QCoro::Task<void> SessionProvider::sendPasswordReset(QString email)
{
    co_await m_supabase->resetPasswordForEmail(std::move(email), authConfirmationRedirectURL());
}

QCoro::Task<void> SessionProvider::handleAuthCallback(QUrl url)
{
    const Generation::Token generation = m_generation.current();
    AuthSession session = co_await m_supabase->sessionFromURL(std::move(url));
    commit(std::move(session), generation);
}

QCoro::Task<void> SessionProvider::signOut()
{
    // The local state goes before the client is asked and again after it has
    // answered: nothing is served from the ending session meanwhile, and
    // whatever is under way writes nothing back.
    const auto clearLocalState = [this] {
        m_generation.advance();
        m_supabase->stopAutoRefresh();
        m_sessionValue.reset();
        m_workspaceIdValue.reset();
    };
    // This first clearing cancels flows begun before the sign-out; the one after the wait cancels
    // those begun during it.
    clearLocalState();
    // settle() hands the failure back as a value instead of throwing, so the second clearing runs
    // even when the client's sign-out fails.
    const std::exception_ptr failure = (co_await settle(m_supabase->signOut())).failure();
    clearLocalState();
    // The user must know that the keychain still holds the session.
    if (m_supabase->endedSessionAwaitsRemoval())
        throw NativeAuthError(sessionLeftInKeychainMessage);
    // Reached only when no session awaits removal; otherwise the keychain message has taken the
    // place of this failure.
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<std::optional<QString>> SessionProvider::accessToken(std::optional<QString> trace)
{
    const NativePerformanceLog::Instant startedAt = NativePerformanceLog::Clock::now();
    // Reads the cache when called, not the token just obtained. Callers therefore update the cache
    // first, and a call overtaken by a sign-out returns none even though its renewal succeeded.
    const auto finish = [&](const QString &source, bool refreshExpected, bool tokenChanged) {
        if (trace)
            NativePerformanceLog::authSessionCheck(trace, source, refreshExpected, tokenChanged, startedAt);
        return m_sessionValue ? std::optional<QString>(m_sessionValue->accessToken) : std::nullopt;
    };
    // A copy, because the cache can change during the waits below and the record compares against
    // the token held at the start.
    const std::optional<QString> previous =
        m_sessionValue ? std::optional<QString>(m_sessionValue->accessToken) : std::nullopt;
    const auto changed = [&previous](const AuthSession &session) {
        return !previous || *previous != session.accessToken;
    };

    if (m_sessionValue && isFresh(*m_sessionValue))
        co_return finish(QStringLiteral("cached-session"), false, false);

    const Generation::Token generation = m_generation.current();
    std::optional<AuthSession> stored;
    try {
        stored = co_await m_supabase->storedSession();
    } catch (const std::exception &) {
        // An unreadable store: the client's own answer below decides.
    }
    // A fresh stored session saves the renewal; a stale or missing one falls through to session().
    if (stored && isFresh(*stored)) {
        // Worked out before the move below empties the stored session.
        const bool tokenChanged = changed(*stored);
        if (m_generation.isCurrent(generation))
            m_sessionValue = std::move(stored);
        co_return finish(QStringLiteral("current-session-storage"), false, tokenChanged);
    }

    std::optional<AuthSession> renewed;
    try {
        renewed = co_await m_supabase->session();
    } catch (...) {
        // The cached token, stale or none, is the best there is.
    }
    if (!renewed)
        co_return finish(QStringLiteral("sdk-session-error"), true, false);
    const bool tokenChanged = changed(*renewed);
    if (m_generation.isCurrent(generation))
        m_sessionValue = std::move(renewed);
    co_return finish(QStringLiteral("sdk-session"), true, tokenChanged);
}

QCoro::Task<std::optional<QString>> SessionProvider::renewRefusedToken(QString refusedToken)
{
    if (!m_sessionValue)
        co_return std::nullopt;
    // Suppose two requests were refused with token A and the first has already brought B: the
    // second finds B cached and gets it without another renewal.
    if (m_sessionValue->accessToken != refusedToken)
        co_return std::optional<QString>(m_sessionValue->accessToken);
    const Generation::Token generation = m_generation.current();
    std::optional<AuthSession> renewed;
    try {
        renewed = co_await m_supabase->renewRefusedSession(std::move(refusedToken));
    } catch (...) {
        // Refused (the client has ended the session) or not reached: the
        // request's refusal stands.
    }
    // After a sign-in or sign-out the renewed token belongs to a session no longer current, so the
    // request gets none.
    if (!renewed || !m_generation.isCurrent(generation))
        co_return std::nullopt;
    m_sessionValue = std::move(renewed);
    co_return std::optional<QString>(m_sessionValue->accessToken);
}

QCoro::Task<void> SessionProvider::endRefusedSession(QString refusedToken)
{
    // A late refusal of an old token must not end a session that has since been renewed or
    // replaced.
    if (!m_sessionValue || m_sessionValue->accessToken != refusedToken)
        co_return;
    co_await m_supabase->endRefusedSession(std::move(refusedToken));
}

QCoro::Task<std::optional<QString>> SessionProvider::workspaceId()
{
    // A copy: QCoro 0.8's co_return of a non-const lvalue moves from it.
    co_return std::optional<QString>(m_workspaceIdValue);
}

QCoro::Task<void> SessionProvider::setWorkspaceId(std::optional<QString> workspaceId)
{
    m_workspaceIdValue = std::move(workspaceId);
    co_return;
}

QCoro::Task<bool> SessionProvider::hasSession()
{
    // Tells only whether a session is cached; a stale one counts too.
    co_return m_sessionValue.has_value();
}

QCoro::Task<std::optional<QString>> SessionProvider::currentUserId()
{
    if (!m_sessionValue)
        co_return std::nullopt;
    // QUuid writes its hexadecimal digits in lower case, hence the conversion.
    co_return m_sessionValue->user.id.toString(QUuid::WithoutBraces).toUpper();
}

QCoro::Task<std::optional<QString>> SessionProvider::currentUserEmail()
{
    if (!m_sessionValue)
        co_return std::nullopt;
    co_return std::optional<QString>(m_sessionValue->user.email);
}

bool SessionProvider::endedSessionAwaitsRemoval() const
{
    return m_supabase->endedSessionAwaitsRemoval();
}

} // namespace corvane
