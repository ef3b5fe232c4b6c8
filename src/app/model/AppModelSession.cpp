// Start-up, the sign-in, sign-up and password flows, and sign-out with its
// local clean-up.

#include "app/model/AppModel.h"

#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "context/WorkspaceMembersService.h"
#include "core/APIError.h"
#include "core/SessionProvider.h"
#include "features/review/ReviewsViewModel.h"
#include "features/tasks/TasksViewModel.h"
#include "platform/Settle.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

#include <QPointer>

namespace corvane {

namespace {
const QString authenticationNotConfigured = QStringLiteral("Authentication is not configured.");
const QString signInNotVerified =
    QStringLiteral("Sign-in could not be verified yet. Check your connection and try again.");
const QString gitHubSignInIncomplete =
    QStringLiteral("GitHub sign-in could not be completed. Start again to continue.");
const QString sessionExpired = QStringLiteral("Your session has expired. Sign in again.");
} // namespace

void AppModel::markAuthenticated()
{
    m_environment.defaults.setValue(cachedSessionKey, true);
}

QCoro::Task<void> AppModel::start()
{
    if (m_hasStarted)
        co_return;
    m_hasStarted = true;
    m_localWork->keepWhileLocalWorkLives(m_localWork->putBackInterruptedApplies());
    if (!m_sessionProvider || !m_apiClient)
        co_return;

    const QPointer<AppModel> self(this);
    const Generation::Token session = m_session.current();
    setAuthState(AuthState::loading());
    const SessionRestoreResult result = co_await m_sessionProvider->restoreSession();
    if (!self || !m_session.isCurrent(session))
        co_return;

    switch (result) {
    case SessionRestoreResult::unauthenticated:
        m_environment.defaults.remove(cachedSessionKey);
        m_workspaceContext->clearSnapshot();
        m_repositoryContext->purgeCachedState();
        // A session that an earlier sign-out could not delete is still in
        // the keychain; the user is told so until it is gone.
        if (m_sessionProvider->endedSessionAwaitsRemoval())
            setAuthMessage(SessionProvider::sessionLeftInKeychainMessage);
        setAuthState(AuthState::signedOut());
        co_return;
    case SessionRestoreResult::indeterminate:
        // Started, never awaited: the retry reports its own outcome.
        retrySessionRestoreAfterDelay(session);
        co_return;
    case SessionRestoreResult::authenticated:
        break;
    }

    markAuthenticated();
    const std::optional<QString> userID = co_await m_sessionProvider->currentUserId();
    if (!self || !m_session.isCurrent(session))
        co_return;
    m_workspaceContext->restoreSnapshot(userID);
    const std::optional<QString> snapshotWorkspace = m_workspaceContext->selectedWorkspaceID();
    m_repositoryContext->restoreSnapshot(userID, snapshotWorkspace);
    setIsContextReady(false);
    setAuthState(AuthState::authenticatedResolvingSetup());
    co_await loadWorkspaceContext(snapshotWorkspace.has_value());
}

QCoro::Task<void> AppModel::retrySessionRestoreAfterDelay(Generation::Token session)
{
    const QPointer<AppModel> self(this);
    try {
        co_await m_environment.sleep(sessionRestoreRetryDelay, CancellationToken());
    } catch (...) {
        // A sleep cut short still leads to the retry.
    }
    if (!self)
        co_return;
    co_await restoreSessionAgain(session);
}

QCoro::Task<void> AppModel::retrySessionRestore()
{
    if (!m_canRetrySessionRestore)
        co_return;
    setCanRetrySessionRestore(false);
    setAuthMessage(std::nullopt);
    setAuthState(AuthState::loading());
    co_await restoreSessionAgain(m_session.current());
}

QCoro::Task<void> AppModel::restoreSessionAgain(Generation::Token session)
{
    if (!m_sessionProvider || !m_session.isCurrent(session))
        co_return;
    const QPointer<AppModel> self(this);
    const SessionRestoreResult result = co_await m_sessionProvider->restoreSession();
    if (!self || !m_session.isCurrent(session))
        co_return;

    switch (result) {
    case SessionRestoreResult::authenticated:
        markAuthenticated();
        setAuthState(AuthState::authenticatedResolvingSetup());
        co_await loadWorkspaceContext(false);
        co_return;
    case SessionRestoreResult::unauthenticated:
        m_environment.defaults.remove(cachedSessionKey);
        setAuthState(AuthState::signedOut());
        co_return;
    case SessionRestoreResult::indeterminate:
        // Still loading, but not a dead end: the root view offers a Retry.
        setAuthMessage(signInNotVerified);
        setCanRetrySessionRestore(true);
        co_return;
    }
}

QCoro::Task<void> AppModel::continueSignedIn(Generation::Token session)
{
    if (!m_session.isCurrent(session))
        co_return;
    markAuthenticated();
    setIsContextReady(false);
    setAuthState(AuthState::authenticatedResolvingSetup());
    co_await loadWorkspaceContext(false);
}

QString AppModel::failSignIn(const std::exception_ptr &error, NativeAuthOperation operation, Generation::Token session)
{
    const QString sentence = NativeAuthMessageMapper::message(error, operation);
    if (m_session.isCurrent(session)) {
        setAuthState(AuthState::signedOut());
        setAuthMessage(sentence);
    }
    return sentence;
}

QCoro::Task<void> AppModel::signIn(QString email, QString password)
{
    if (!m_sessionProvider)
        throw APIError::configuration(authenticationNotConfigured);
    const QPointer<AppModel> self(this);
    const Generation::Token session = m_session.current();
    setAuthState(AuthState::loading());
    setAuthMessage(std::nullopt);

    const std::exception_ptr failure =
        (co_await settle(m_sessionProvider->signIn(std::move(email), std::move(password)))).failure();
    if (!self)
        co_return;
    if (failure)
        throw NativeAuthError(failSignIn(failure, NativeAuthOperation::signIn, session));
    co_await continueSignedIn(session);
}

QCoro::Task<void> AppModel::signInWithGitHub()
{
    if (!m_sessionProvider)
        throw APIError::configuration(authenticationNotConfigured);
    const QPointer<AppModel> self(this);
    const Generation::Token session = m_session.current();
    setAuthState(AuthState::loading());
    setAuthMessage(std::nullopt);

    const std::exception_ptr failure = (co_await settle(m_sessionProvider->signInWithGitHub())).failure();
    if (!self)
        co_return;
    if (failure) {
        const QString sentence = failSignIn(failure, NativeAuthOperation::githubOAuth, session);
        throw NativeAuthError(sentence.isEmpty() ? gitHubSignInIncomplete : sentence);
    }
    co_await continueSignedIn(session);
}

QCoro::Task<void> AppModel::signUp(QString email, QString password)
{
    if (!m_sessionProvider)
        throw APIError::configuration(authenticationNotConfigured);
    if (const std::optional<QString> invalid = NativeAuthValidation::validateEmail(email))
        throw NativeAuthError(*invalid);
    if (const std::optional<QString> invalid = NativeAuthValidation::validatePassword(password))
        throw NativeAuthError(*invalid);
    const QString address = text::trimmed(email);

    const QPointer<AppModel> self(this);
    const Generation::Token session = m_session.current();
    setAuthState(AuthState::loading());
    setAuthMessage(std::nullopt);

    Settled<AuthSignUpResult> result = co_await settle(m_sessionProvider->signUp(address, std::move(password)));
    if (!self)
        co_return;
    if (!result.ok())
        throw NativeAuthError(failSignIn(result.failure(), NativeAuthOperation::signUp, session));
    if (!m_session.isCurrent(session))
        co_return;
    if (result.take() == AuthSignUpResult::confirmationRequired) {
        setAuthState(AuthState::confirmationRequired(address));
        co_return;
    }
    co_await continueSignedIn(session);
}

QCoro::Task<void> AppModel::resendConfirmationEmail(QString email)
{
    if (!m_sessionProvider)
        throw APIError::configuration(authenticationNotConfigured);
    try {
        co_await m_sessionProvider->resendConfirmation(std::move(email));
    } catch (...) {
        throw NativeAuthError(
            NativeAuthMessageMapper::message(std::current_exception(), NativeAuthOperation::resendConfirmation));
    }
}

QCoro::Task<void> AppModel::sendPasswordReset(QString email)
{
    if (!m_sessionProvider)
        throw APIError::configuration(authenticationNotConfigured);
    if (const std::optional<QString> invalid = NativeAuthValidation::validateEmail(email))
        throw NativeAuthError(*invalid);
    try {
        co_await m_sessionProvider->sendPasswordReset(text::trimmed(email));
    } catch (...) {
        throw NativeAuthError(
            NativeAuthMessageMapper::message(std::current_exception(), NativeAuthOperation::passwordReset));
    }
}

void AppModel::returnToSignIn()
{
    setAuthState(AuthState::signedOut());
    setAuthMessage(std::nullopt);
}

void AppModel::clearAuthMessage()
{
    setAuthMessage(std::nullopt);
}

QCoro::Task<void> AppModel::handleAuthCallback(QUrl url)
{
    if (!m_sessionProvider)
        co_return;
    const QPointer<AppModel> self(this);
    const Generation::Token session = m_session.current();
    setAuthState(AuthState::loading());
    setAuthMessage(std::nullopt);

    const std::exception_ptr failure =
        (co_await settle(m_sessionProvider->handleAuthCallback(std::move(url)))).failure();
    if (!self)
        co_return;
    if (failure) {
        failSignIn(failure, NativeAuthOperation::callback, session);
        co_return;
    }
    co_await continueSignedIn(session);
}

QCoro::Task<void> AppModel::signOut()
{
    if (!m_sessionProvider)
        co_return;
    // From here on nothing that is still on its way writes anything.
    m_session.advance();
    const QPointer<AppModel> self(this);

    // While the session still holds: the runs report their cancellation.
    co_await m_localWork->stopLocalRuns();
    if (!self)
        co_return;
    co_await unregisterNativeDeviceToken();
    const std::exception_ptr failure = (co_await settle(m_sessionProvider->signOut())).failure();
    if (!self)
        co_return;
    cleanUpAfterSignOut();
    if (!failure)
        co_return;
    // The sign-in screen replaces the screen that asked, so a sentence meant
    // for the user (the session left in the keychain) is shown there too.
    try {
        std::rethrow_exception(failure);
    } catch (const NativeAuthError &error) {
        setAuthMessage(error.message());
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> AppModel::endExpiredSession()
{
    // Only a session the app is using: a restore or sign-in under way
    // decides for itself what an ended session means.
    const AuthState::Case state = m_authState.kind();
    if (state != AuthState::Case::signedIn && state != AuthState::Case::authenticatedResolvingSetup)
        co_return;
    m_session.advance();
    const QPointer<AppModel> self(this);
    co_await m_localWork->stopLocalRuns();
    if (!self)
        co_return;
    cleanUpAfterSignOut();
    setAuthMessage(sessionExpired);
}

void AppModel::cleanUpAfterSignOut()
{
    // Also fences what began while the sign-out itself was waiting.
    m_session.advance();
    m_workspaceContext->reset();
    m_repositoryContext->reset();
    m_workspaceContext->clearSnapshot();
    m_repositoryContext->purgeCachedState();
    setWorkspaceSetupError(std::nullopt);
    setAuthMessage(std::nullopt);
    m_onboarding->reset();
    m_isGitHubOAuthFlowActive = false;
    m_hasHandledGitHubOAuthReturn = false;
    m_hasAttemptedGitHubConnection = false;
    setUserProfile(std::nullopt);
    setNeedsProfile(false);
    setIsContextReady(false);
    m_environment.defaults.remove(cachedSessionKey);

    // Nothing of the signed-in user stays behind in memory either.
    if (m_workspaceMembersService)
        m_workspaceMembersService->reset();
    // Every screen's model forgets the workspace, also when none was shown.
    m_announcedWorkspaceID.reset();
    Q_EMIT workspaceChanged();
    m_workspaceInvitations->reset();
    m_pendingTaskNotification.reset();
    m_queuedPreferredWorkspaceID.reset();
    m_lastWorkspaceContextLoadedAt.reset();
    m_workspaceContextRetry->clear();
    setIsLoadingWorkspaceContext(false);
    setCanRetrySessionRestore(false);

    setAuthState(AuthState::signedOut());
}

} // namespace corvane
