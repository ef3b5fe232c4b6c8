// Start-up, what follows a sign-in, and sign-out with its local clean-up.

#include "app/model/AppModel.h"

#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "context/WorkspaceMembersService.h"
#include "core/APIError.h"
#include "core/SessionProvider.h"
#include "features/review/ReviewsViewModel.h"
#include "features/tasks/TasksViewModel.h"
#include "platform/Fence.h"
#include "platform/Settle.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

#include <QPointer>

namespace corvane {

namespace {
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
    m_localWork->startPuttingBackInterruptedApplies();
    if (!m_sessionProvider || !m_apiClient)
        co_return;

    const Fence fence(this, m_session);
    m_appSession->setAuthState(AuthState::loading());
    const SessionRestoreResult result = co_await m_sessionProvider->restoreSession();
    if (!fence.holds())
        co_return;

    switch (result) {
    case SessionRestoreResult::unauthenticated:
        m_environment.defaults.remove(cachedSessionKey);
        m_workspaceContext->clearSnapshot();
        m_repositoryContext->purgeCachedState();
        // A session that an earlier sign-out could not delete is still in
        // the keychain; the user is told so until it is gone.
        if (m_sessionProvider->endedSessionAwaitsRemoval())
            m_appSession->setAuthMessage(SessionProvider::sessionLeftInKeychainMessage);
        m_appSession->setAuthState(AuthState::signedOut());
        co_return;
    case SessionRestoreResult::indeterminate:
        // Started, never awaited: the retry reports its own outcome.
        m_appSession->restoreSessionAgainAfterDelay(fence);
        co_return;
    case SessionRestoreResult::authenticated:
        break;
    }

    markAuthenticated();
    const std::optional<QString> userID = co_await m_sessionProvider->currentUserId();
    if (!fence.holds())
        co_return;
    m_workspaceContext->restoreSnapshot(userID);
    const std::optional<QString> snapshotWorkspace = m_workspaceContext->selectedWorkspaceID();
    m_repositoryContext->restoreSnapshot(userID, snapshotWorkspace);
    m_contextLoad->setIsContextReady(false);
    m_appSession->setAuthState(AuthState::authenticatedResolvingSetup());
    co_await m_contextLoad->loadWorkspaceContext(snapshotWorkspace.has_value());
}

QCoro::Task<void> AppModel::continueWithSession(bool restored)
{
    markAuthenticated();
    // A second restore keeps the readiness as it was; the load decides.
    if (!restored)
        m_contextLoad->setIsContextReady(false);
    m_appSession->setAuthState(AuthState::authenticatedResolvingSetup());
    co_await m_contextLoad->loadWorkspaceContext(false);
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
    co_await m_pushRegistration->unregisterNativeDeviceToken();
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
        m_appSession->setAuthMessage(error.message());
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> AppModel::endExpiredSession()
{
    // Only a session the app is using: a restore or sign-in under way
    // decides for itself what an ended session means.
    const AuthState::Case state = m_appSession->authState().kind();
    if (state != AuthState::Case::signedIn && state != AuthState::Case::authenticatedResolvingSetup)
        co_return;
    m_session.advance();
    const QPointer<AppModel> self(this);
    co_await m_localWork->stopLocalRuns();
    if (!self)
        co_return;
    cleanUpAfterSignOut();
    m_appSession->setAuthMessage(sessionExpired);
}

void AppModel::cleanUpAfterSignOut()
{
    // Also fences what began while the sign-out itself was waiting.
    m_session.advance();
    m_workspaceContext->reset();
    m_repositoryContext->reset();
    m_workspaceContext->clearSnapshot();
    m_repositoryContext->purgeCachedState();
    m_appSession->setAuthMessage(std::nullopt);
    m_onboarding->reset();
    m_gitHubConnection->endAttempt(false);
    setUserProfile(std::nullopt);
    setNeedsProfile(false);
    m_environment.defaults.remove(cachedSessionKey);

    // Nothing of the signed-in user stays behind in memory either.
    if (m_workspaceMembersService)
        m_workspaceMembersService->reset();
    // Every screen's model forgets the workspace, also when none was shown.
    m_contextLoad->reset();
    m_workspaceInvitations->reset();
    m_pendingTaskNotification.reset();
    // Also takes the Retry of an unverified session away.
    m_appSession->setAuthState(AuthState::signedOut());
}

} // namespace corvane
