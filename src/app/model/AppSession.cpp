#include "app/model/AppSession.h"

#include "core/APIError.h"
#include "core/SessionProvider.h"
#include "platform/ChangeNotification.h"
#include "platform/Settle.h"
#include "platform/Text.h"

#include <QPointer>

#include <utility>

namespace corvane {

namespace {
const QString authenticationNotConfigured = QStringLiteral("Authentication is not configured.");
const QString signInNotVerified =
    QStringLiteral("Sign-in could not be verified yet. Check your connection and try again.");
const QString gitHubSignInIncomplete =
    QStringLiteral("GitHub sign-in could not be completed. Start again to continue.");
} // namespace

AppSession::AppSession(AppSessionEnvironment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
}

QCoro::Task<void> AppSession::restoreSessionAgainAfterDelay(Generation::Token session)
{
    const QPointer<AppSession> self(this);
    try {
        co_await m_environment.sleep(sessionRestoreRetryDelay, CancellationToken());
    } catch (...) {
        // A sleep cut short still leads to the retry.
    }
    if (!self)
        co_return;
    co_await restoreSessionAgain(session);
}

QCoro::Task<void> AppSession::retrySessionRestore()
{
    if (!m_canRetrySessionRestore)
        co_return;
    setCanRetrySessionRestore(false);
    setAuthMessage(std::nullopt);
    setAuthState(AuthState::loading());
    co_await restoreSessionAgain(m_environment.session.current());
}

QCoro::Task<void> AppSession::restoreSessionAgain(Generation::Token session)
{
    const Generation &generation = m_environment.session;
    if (!m_environment.sessionProvider || !generation.isCurrent(session))
        co_return;
    const QPointer<AppSession> self(this);
    const SessionRestoreResult result = co_await m_environment.sessionProvider->restoreSession();
    if (!self || !generation.isCurrent(session))
        co_return;

    switch (result) {
    case SessionRestoreResult::authenticated:
        co_await m_environment.continueWithSession(true);
        co_return;
    case SessionRestoreResult::unauthenticated:
        m_environment.forgetSession();
        setAuthState(AuthState::signedOut());
        co_return;
    case SessionRestoreResult::indeterminate:
        // Still loading, but not a dead end: the root view offers a Retry.
        // A missing keychain service is named: no connection mends that.
        setAuthMessage(m_environment.sessionProvider->keychainProblem().value_or(signInNotVerified));
        setCanRetrySessionRestore(true);
        co_return;
    }
}

QCoro::Task<void> AppSession::continueSignedIn(Generation::Token session)
{
    if (!m_environment.session.isCurrent(session))
        co_return;
    co_await m_environment.continueWithSession(false);
}

SessionProvider &AppSession::requireProvider() const
{
    if (!m_environment.sessionProvider)
        throw APIError::configuration(authenticationNotConfigured);
    return *m_environment.sessionProvider;
}

Generation::Token AppSession::beginFlow()
{
    const Generation::Token session = m_environment.session.current();
    setAuthState(AuthState::loading());
    setAuthMessage(std::nullopt);
    return session;
}

QString AppSession::failSignIn(const std::exception_ptr &error, NativeAuthOperation operation,
                               Generation::Token session)
{
    const QString sentence = NativeAuthMessageMapper::message(error, operation);
    if (m_environment.session.isCurrent(session)) {
        setAuthState(AuthState::signedOut());
        setAuthMessage(sentence);
    }
    return sentence;
}

QCoro::Task<void> AppSession::signIn(QString email, QString password)
{
    SessionProvider &provider = requireProvider();
    const QPointer<AppSession> self(this);
    const Generation::Token session = beginFlow();

    const std::exception_ptr failure =
        (co_await settle(provider.signIn(std::move(email), std::move(password)))).failure();
    if (!self)
        co_return;
    if (failure)
        throw NativeAuthError(failSignIn(failure, NativeAuthOperation::signIn, session));
    co_await continueSignedIn(session);
}

QCoro::Task<void> AppSession::signInWithGitHub()
{
    SessionProvider &provider = requireProvider();
    const QPointer<AppSession> self(this);
    const Generation::Token session = beginFlow();

    const std::exception_ptr failure = (co_await settle(provider.signInWithGitHub())).failure();
    if (!self)
        co_return;
    if (failure) {
        const QString sentence = failSignIn(failure, NativeAuthOperation::githubOAuth, session);
        throw NativeAuthError(sentence.isEmpty() ? gitHubSignInIncomplete : sentence);
    }
    co_await continueSignedIn(session);
}

QCoro::Task<void> AppSession::signUp(QString email, QString password)
{
    SessionProvider &provider = requireProvider();
    if (const std::optional<QString> invalid = NativeAuthValidation::validateEmail(email))
        throw NativeAuthError(*invalid);
    if (const std::optional<QString> invalid = NativeAuthValidation::validatePassword(password))
        throw NativeAuthError(*invalid);
    const QString address = text::trimmed(email);

    const QPointer<AppSession> self(this);
    const Generation::Token session = beginFlow();

    Settled<AuthSignUpResult> result = co_await settle(provider.signUp(address, std::move(password)));
    if (!self)
        co_return;
    if (!result.ok())
        throw NativeAuthError(failSignIn(result.failure(), NativeAuthOperation::signUp, session));
    if (!m_environment.session.isCurrent(session))
        co_return;
    if (result.take() == AuthSignUpResult::confirmationRequired) {
        setAuthState(AuthState::confirmationRequired(address));
        co_return;
    }
    co_await continueSignedIn(session);
}

QCoro::Task<void> AppSession::resendConfirmationEmail(QString email)
{
    SessionProvider &provider = requireProvider();
    try {
        co_await provider.resendConfirmation(std::move(email));
    } catch (...) {
        throw NativeAuthError(
            NativeAuthMessageMapper::message(std::current_exception(), NativeAuthOperation::resendConfirmation));
    }
}

QCoro::Task<void> AppSession::sendPasswordReset(QString email)
{
    SessionProvider &provider = requireProvider();
    if (const std::optional<QString> invalid = NativeAuthValidation::validateEmail(email))
        throw NativeAuthError(*invalid);
    try {
        co_await provider.sendPasswordReset(text::trimmed(email));
    } catch (...) {
        throw NativeAuthError(
            NativeAuthMessageMapper::message(std::current_exception(), NativeAuthOperation::passwordReset));
    }
}

void AppSession::returnToSignIn()
{
    setAuthState(AuthState::signedOut());
    setAuthMessage(std::nullopt);
}

void AppSession::clearAuthMessage()
{
    setAuthMessage(std::nullopt);
}

QCoro::Task<void> AppSession::handleAuthCallback(QUrl url)
{
    SessionProvider *provider = m_environment.sessionProvider;
    if (!provider)
        co_return;
    const QPointer<AppSession> self(this);
    const Generation::Token session = beginFlow();

    const std::exception_ptr failure = (co_await settle(provider->handleAuthCallback(std::move(url)))).failure();
    if (!self)
        co_return;
    if (failure) {
        failSignIn(failure, NativeAuthOperation::callback, session);
        co_return;
    }
    co_await continueSignedIn(session);
}

void AppSession::setAuthState(AuthState state)
{
    // The Retry of an unverified session belongs to the loading state only.
    if (state != AuthState::loading())
        setCanRetrySessionRestore(false);
    assign(this, m_authState, std::move(state), &AppSession::authStateChanged);
}

void AppSession::setAuthMessage(std::optional<QString> message)
{
    assign(this, m_authMessage, std::move(message), &AppSession::authMessageChanged);
}

void AppSession::setCanRetrySessionRestore(bool retryable)
{
    assign(this, m_canRetrySessionRestore, retryable, &AppSession::canRetrySessionRestoreChanged);
}

} // namespace corvane
