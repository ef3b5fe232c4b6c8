/*
 * Turns the outcomes of sign-in, sign-up, callback links and session restores into three published
 * values: the auth state, the sentence under the form and the Retry flag. signIn,
 * signInWithGitHub, signUp and handleAuthCallback share one path: beginFlow takes a fence and
 * publishes loading, settle awaits the provider and keeps its failure as a value, then failSignIn
 * publishes signed out or continueSignedIn hands over to the application model. Resending a
 * confirmation and resetting a password publish nothing; they only throw.
 */
#include "app/model/AppSession.h"

#include "core/APIError.h"
#include "core/SessionProvider.h"
#include "platform/ChangeNotification.h"
#include "platform/Fence.h"
#include "platform/Settle.h"
#include "platform/Text.h"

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

QCoro::Task<void> AppSession::restoreSessionAgainAfterDelay(Fence fence)
{
    // A sleep cut short still leads to the retry.
    co_await settle(m_environment.sleep(sessionRestoreRetryDelay, CancellationToken()));
    co_await restoreSessionAgain(fence);
}

QCoro::Task<void> AppSession::retrySessionRestore()
{
    if (!m_canRetrySessionRestore)
        co_return;
    // Lowered before the first wait, so a second press while this restore runs ends at the check
    // above.
    setCanRetrySessionRestore(false);
    setAuthMessage(std::nullopt);
    setAuthState(AuthState::loading());
    co_await restoreSessionAgain(Fence(this, m_environment.session));
}

QCoro::Task<void> AppSession::restoreSessionAgain(Fence fence)
{
    // Checked before the provider is asked, because the delay in front of the second restore may
    // have spanned a sign-out.
    if (!fence.holds() || !m_environment.sessionProvider)
        co_return;
    const SessionRestoreResult result = co_await m_environment.sessionProvider->restoreSession();
    if (!fence.holds())
        co_return;

    switch (result) {
    case SessionRestoreResult::authenticated:
        // No state is set here: the model's continuation publishes what follows, and until then
        // the state stays loading.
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
        // The state is left at loading on purpose: any other state would go through setAuthState
        // and lower this flag again.
        setCanRetrySessionRestore(true);
        co_return;
    }
}

QCoro::Task<void> AppSession::continueSignedIn(Fence fence)
{
    if (!fence.holds())
        co_return;
    co_await m_environment.continueWithSession(false);
}

// The flows call this before beginFlow, so an incomplete configuration throws without disturbing
// the published state. Inside a coroutine the exception reaches the caller when it awaits the
// task.
SessionProvider &AppSession::requireProvider() const
{
    if (!m_environment.sessionProvider)
        throw APIError::configuration(authenticationNotConfigured);
    return *m_environment.sessionProvider;
}

Fence AppSession::beginFlow()
{
    // Taken before the setters signal, so a sign-out that a slot sets off already counts against
    // this flow.
    const Fence fence(this, m_environment.session);
    setAuthState(AuthState::loading());
    setAuthMessage(std::nullopt);
    return fence;
}

QString AppSession::failSignIn(const std::exception_ptr &error, NativeAuthOperation operation, const Fence &fence)
{
    const QString sentence = NativeAuthMessageMapper::message(error, operation);
    // Only the publishing depends on the fence. The sentence is returned either way, so after a
    // sign-out the caller can still throw it while the newer state stays untouched.
    if (fence.holds()) {
        setAuthState(AuthState::signedOut());
        setAuthMessage(sentence);
    }
    return sentence;
}

QCoro::Task<void> AppSession::signIn(QString email, QString password)
{
    SessionProvider &provider = requireProvider();
    const Fence fence = beginFlow();

    const std::exception_ptr failure =
        (co_await settle(provider.signIn(std::move(email), std::move(password)))).failure();
    if (failure)
        throw NativeAuthError(failSignIn(failure, NativeAuthOperation::signIn, fence));
    co_await continueSignedIn(fence);
}

QCoro::Task<void> AppSession::signInWithGitHub()
{
    SessionProvider &provider = requireProvider();
    const Fence fence = beginFlow();

    const std::exception_ptr failure = (co_await settle(provider.signInWithGitHub())).failure();
    if (!fence.ownerExists())
        co_return;
    if (failure) {
        // The mapped sentence can be empty. authMessage then receives it as it is, and only the
        // thrown error falls back to the general GitHub sentence.
        const QString sentence = failSignIn(failure, NativeAuthOperation::githubOAuth, fence);
        throw NativeAuthError(sentence.isEmpty() ? gitHubSignInIncomplete : sentence);
    }
    co_await continueSignedIn(fence);
}

// Both validations run before beginFlow, so a rejected email or password throws with the form's
// state and sentence unchanged. The trimmed address is what the provider gets and what the
// confirmation state carries; the password is passed on untrimmed.
QCoro::Task<void> AppSession::signUp(QString email, QString password)
{
    SessionProvider &provider = requireProvider();
    if (const std::optional<QString> invalid = NativeAuthValidation::validateEmail(email))
        throw NativeAuthError(*invalid);
    if (const std::optional<QString> invalid = NativeAuthValidation::validatePassword(password))
        throw NativeAuthError(*invalid);
    const QString address = text::trimmed(email);

    const Fence fence = beginFlow();

    Settled<AuthSignUpResult> result = co_await settle(provider.signUp(address, std::move(password)));
    if (!fence.ownerExists())
        co_return;
    if (!result.ok())
        throw NativeAuthError(failSignIn(result.failure(), NativeAuthOperation::signUp, fence));
    // A sign-out during the request ends a successful sign-up silently, whereas a failed one has
    // already thrown above.
    if (!fence.holds())
        co_return;
    if (result.take() == AuthSignUpResult::confirmationRequired) {
        setAuthState(AuthState::confirmationRequired(address));
        co_return;
    }
    co_await continueSignedIn(fence);
}

QCoro::Task<void> AppSession::resendConfirmationEmail(QString email)
{
    SessionProvider &provider = requireProvider();
    const Settled<void> sent = co_await settle(provider.resendConfirmation(std::move(email)));
    if (!sent.ok())
        throw NativeAuthError(NativeAuthMessageMapper::message(sent.failure(), NativeAuthOperation::resendConfirmation));
}

QCoro::Task<void> AppSession::sendPasswordReset(QString email)
{
    SessionProvider &provider = requireProvider();
    if (const std::optional<QString> invalid = NativeAuthValidation::validateEmail(email))
        throw NativeAuthError(*invalid);
    const Settled<void> sent = co_await settle(provider.sendPasswordReset(text::trimmed(email)));
    if (!sent.ok())
        throw NativeAuthError(NativeAuthMessageMapper::message(sent.failure(), NativeAuthOperation::passwordReset));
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

// Nobody awaits a link for an error, so a missing provider ends quietly and a failure is only
// published: failSignIn's returned sentence is dropped.
QCoro::Task<void> AppSession::handleAuthCallback(QUrl url)
{
    SessionProvider *provider = m_environment.sessionProvider;
    if (!provider)
        co_return;
    const Fence fence = beginFlow();

    const std::exception_ptr failure = (co_await settle(provider->handleAuthCallback(std::move(url)))).failure();
    if (!fence.ownerExists())
        co_return;
    if (failure) {
        failSignIn(failure, NativeAuthOperation::callback, fence);
        co_return;
    }
    co_await continueSignedIn(fence);
}

void AppSession::setAuthState(AuthState state)
{
    // The Retry of an unverified session belongs to the loading state only.
    if (state != AuthState::loading())
        setCanRetrySessionRestore(false);
    // Assigned after the Retry is lowered, so a slot of authStateChanged does not find the new
    // state together with a leftover Retry.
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
