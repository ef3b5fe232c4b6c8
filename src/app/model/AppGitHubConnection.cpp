/*
 * Carries a GitHub authorization attempt from the workspace check through the browser page to the
 * service's confirmation, and writes its outcome into onboarding. startGitHubConnection marks the
 * attempt active and starts its time limit; the return link then fails it or starts
 * reconcileGitHubConnection, which asks for the status and refreshes the repositories. The active
 * flag, the handled flag and the attempts' generation decide which of these paths may still write.
 * After a wait, a fence or a QPointer tells whether this object, the session or the attempt still
 * stands. App activation shares the refresh flag with the reconciliation, so the two exclude each
 * other.
 */
#include "app/model/AppGitHubConnection.h"

#include "app/model/AppIntegrations.h"
#include "app/model/AppOnboarding.h"
#include "app/model/AppSession.h"
#include "app/model/AppWorkspaceContextLoad.h"
#include "app/model/ReconciliationTimeout.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "core/APIClient.h"
#include "core/APIError.h"
#include "core/NativeActionMessageMapper.h"
#include "core/NativePerformanceLog.h"
#include "core/SessionProvider.h"
#include "features/integrations/IntegrationService.h"
#include "platform/AppActivation.h"
#include "platform/DetachedTask.h"
#include "platform/Error.h"
#include "platform/Settle.h"
#include "platform/SystemLog.h"
#include "platform/UrlOpener.h"

#include <QPointer>

namespace corvane {

namespace {

const QString workspaceNotInitialized =
    QStringLiteral("Your workspace is still being initialized. Please wait a moment and try again.");
const QString gitHubUnavailable = QStringLiteral("GitHub connection is unavailable until the workspace is ready.");
const QString authorizationURLUnavailable = QStringLiteral("The GitHub authorization URL was unavailable.");
const QString authorizationPageNotOpened = QStringLiteral("Corvane could not open the GitHub authorization page.");
const QString startFallback = QStringLiteral("GitHub authorization could not be started. Try again.");
const QString attemptExpired = QStringLiteral("GitHub connection could not be confirmed.");
const QString authorizationFailed = QStringLiteral("GitHub authorization was cancelled or could not be completed.");
const QString workspaceNotLoaded = QStringLiteral("The workspace could not be loaded.");
const QString confirmationFallback = QStringLiteral("GitHub connection could not be confirmed. Try again.");
const QString connectionNotConfirmed = QStringLiteral("GitHub did not confirm the Corvane connection.");

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString authStateTraceLabel(const AuthState &state)
{
    switch (state.kind()) {
    case AuthState::Case::confirmationRequired:
        return QStringLiteral("confirmation-required");
    case AuthState::Case::configurationError:
        return QStringLiteral("configuration-error");
    case AuthState::Case::loading:
        return QStringLiteral("loading");
    case AuthState::Case::authenticatedResolvingSetup:
        return QStringLiteral("authenticated-resolving-setup");
    case AuthState::Case::signedOut:
        return QStringLiteral("signed-out");
    case AuthState::Case::signedIn:
        return QStringLiteral("signed-in");
    }
    return QStringLiteral("loading");
}

// Rethrows the stored failure so that the catch clauses can sort it by type; the pointer must not
// be null. An HTTP failure keeps its status and code: a 404 without a code becomes
// http-404-unknown. Other types fall through the empty last clause to other-error.
QString gitHubOAuthErrorCategory(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const GitHubReconciliationTimeoutError &) {
        return QStringLiteral("timeout");
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (const APIError &apiError) {
        switch (apiError.kind()) {
        case APIError::Kind::configuration:
            return QStringLiteral("configuration-error");
        case APIError::Kind::transport:
            return QStringLiteral("transport-error");
        case APIError::Kind::http:
            return QStringLiteral("http-%1-%2")
                .arg(apiError.statusCode())
                .arg(apiError.code().value_or(QStringLiteral("unknown")));
        case APIError::Kind::decoding:
            return QStringLiteral("decode-error");
        case APIError::Kind::streamEndedWithoutContent:
            return QStringLiteral("stream-ended-without-content");
        case APIError::Kind::invalidURL:
            return QStringLiteral("invalid-url");
        case APIError::Kind::invalidResponse:
            return QStringLiteral("invalid-response");
        }
    } catch (...) {
    }
    return QStringLiteral("other-error");
}

const Logger &detachedTaskLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("app-model"));
    return instance;
}

// Supplies the logger. The qualified call is needed because this wrapper hides the outer
// namespace's function of the same name.
void startDetached(QCoro::Task<void> task, QString operation)
{
    corvane::startDetached(std::move(task), std::move(operation), detachedTaskLogger());
}

} // namespace

AppGitHubConnection::AppGitHubConnection(AppGitHubConnectionEnvironment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
}

// The user and the workspace are read when the event is recorded, not when the attempt began, so
// they can differ between two events of one flow.
void AppGitHubConnection::recordGitHubOAuthEvent(const QString &event, const QString &outcome,
                                                 const std::optional<QString> &detail) const
{
    NativePerformanceLog::gitHubOAuthEvent(event, outcome, m_environment.traceUserID(),
                                           m_environment.workspaces.selectedWorkspaceID(), detail);
}

// Touches only the two flags; the onboarding step and the attempts' generation stay as they are. A
// time limit that wakes later finds no active attempt and writes nothing.
void AppGitHubConnection::endAttempt(bool returnHandled)
{
    m_isGitHubOAuthFlowActive = false;
    m_hasHandledGitHubOAuthReturn = returnHandled;
}

// ---- starting a connection

QCoro::Task<void> AppGitHubConnection::startGitHubConnection()
{
    // The method checks that the selected workspace, the session's workspace and the loaded
    // context agree, replaces an attempt still pending, then asks for the page and opens it. This
    // fence is taken before the first suspension so that a sign-out during the session lookup is
    // noticed.
    const Fence signedIn(this, m_environment.session);
    const std::optional<QString> selected = m_environment.workspaces.selectedWorkspaceID();
    std::optional<QString> sessionWorkspace;
    if (SessionProvider *sessionProvider = m_environment.sessionProvider) {
        sessionWorkspace = co_await sessionProvider->workspaceId();
        if (!signedIn.ownerExists())
            co_return;
    }
    AppWorkspaceContextLoad &contextLoad = m_environment.contextLoad;
    const bool isReady = m_environment.appSession.authState() == AuthState::signedIn() && contextLoad.isContextReady()
        && selected && sessionWorkspace && selected == sessionWorkspace;
    if (!isReady || !signedIn.holds()) {
        // Two missing workspaces compare equal, so the trace can say workspaceMatch=true next to
        // sessionWorkspacePresent=false. A sign-out during the lookup ends here too, even when the
        // traced values look ready.
        recordGitHubOAuthEvent(QStringLiteral("oauth-start"), QStringLiteral("workspace-not-ready"),
                               QStringLiteral("contextReady=%1 workspaceLoading=%2 sessionWorkspacePresent=%3 "
                                              "workspaceMatch=%4")
                                   .arg(flag(contextLoad.isContextReady()),
                                        flag(contextLoad.isLoadingWorkspaceContext()),
                                        flag(sessionWorkspace.has_value()), flag(selected == sessionWorkspace)));
        throw APIError::configuration(workspaceNotInitialized);
    }

    AppOnboarding &onboarding = m_environment.onboarding;
    onboarding.setHasAttemptedGitHubConnection(true);
    AppIntegrations *integrations = m_environment.integrations;
    if (!integrations)
        throw APIError::configuration(gitHubUnavailable);

    if (m_isGitHubOAuthFlowActive) {
        // The earlier attempt never came back; its time limit will find
        // that it was replaced.
        m_isGitHubOAuthFlowActive = false;
        m_environment.attempts.advance();
        recordGitHubOAuthEvent(QStringLiteral("oauth-retry"), QStringLiteral("superseded-pending-attempt"));
    }
    onboarding.setOnboardingGitHubConnectionState(GitHubConnectionState::connecting);
    onboarding.setOnboardingGitHubConnectionError(std::nullopt);
    contextLoad.setWorkspaceSetupError(std::nullopt);

    m_isGitHubOAuthFlowActive = true;
    // Has to come before the fences below, which stand for the generation current when they are
    // made. Fences of earlier attempts stop holding here, so a page reply or a time limit still on
    // its way for one of them writes nothing.
    m_environment.attempts.advance();
    // This attempt, while no newer one and no sign-out took over.
    const Fence attempt(this, m_environment.attempts, m_environment.session);
    // The clock reading and the time limit both start before the page is requested, so a reply
    // that takes 20 seconds leaves 100 of the 120 for the browser return.
    m_gitHubOAuthFlowStartedAt = m_environment.monotonicClock();
    m_hasHandledGitHubOAuthReturn = false;
    startDetached(expireGitHubOAuthFlow(Fence(this, m_environment.attempts)), QStringLiteral("expireGitHubOAuthFlow"));
    recordGitHubOAuthEvent(QStringLiteral("oauth-start"), QStringLiteral("started"));

    const Settled<std::optional<QUrl>> page =
        co_await settle(integrations->authorizationURL(IntegrationKind::github));
    // A newer attempt, or a sign-out, took over while the page was asked
    // for: opening this one too would leave two pages for one return.
    if (page.ok() && !attempt.holds())
        co_return;
    const std::exception_ptr error = page.ok() ? openAuthorizationPage(*page.value()) : page.failure();
    if (!error) {
        recordGitHubOAuthEvent(QStringLiteral("oauth-start"), QStringLiteral("authorization-page-opened"));
        co_return;
    }
    // A replaced attempt still throws but leaves the newer one's flag and onboarding step alone.
    // Clearing the flag also disarms the time limit: after a failure at 5 seconds, the wake-up at
    // 120 finds nothing active.
    if (attempt.holds()) {
        m_isGitHubOAuthFlowActive = false;
        onboarding.setOnboardingGitHubConnectionState(GitHubConnectionState::failed);
        onboarding.setOnboardingGitHubConnectionError(NativeActionMessageMapper::message(error, startFallback));
        recordGitHubOAuthEvent(QStringLiteral("oauth-start"), QStringLiteral("failed"), gitHubOAuthErrorCategory(error));
    }
    std::rethrow_exception(error);
}

// Returns its failures instead of throwing them, so that startGitHubConnection can treat them like
// a failed request and update onboarding before it throws.
std::exception_ptr AppGitHubConnection::openAuthorizationPage(const std::optional<QUrl> &address) const
{
    // The page comes from the service's reply: only a secure web page is
    // handed to the browser, never another scheme the desktop might run; the
    // rule is the one Settings' connect follows.
    if (!address)
        return std::make_exception_ptr(APIError::configuration(authorizationURLUnavailable));
    if (!IntegrationService::isOpenableAuthorizationPage(*address))
        return std::make_exception_ptr(
            APIError::configuration(IntegrationService::refusedAuthorizationPageSentence.toString()));
    if (!m_environment.urlOpener.open(*address))
        return std::make_exception_ptr(APIError::configuration(authorizationPageNotOpened));
    return nullptr;
}

// ---- the attempt's time limit

bool AppGitHubConnection::isGitHubOAuthFlowWithinLimit() const
{
    // False before the first attempt. The comparison is strict: a return after 119 seconds is
    // within the limit, one after exactly 120 is not.
    return m_gitHubOAuthFlowStartedAt
        && m_environment.monotonicClock() - *m_gitHubOAuthFlowStartedAt < gitHubAuthorizationReturnLimit;
}

// Shared by the time limit and by a return link that comes too late. Callers check beforehand that
// the attempt is active and its return not yet handled; nothing is checked again here.
void AppGitHubConnection::expireGitHubOAuthFlowNow()
{
    m_isGitHubOAuthFlowActive = false;
    m_environment.onboarding.setOnboardingGitHubConnectionState(GitHubConnectionState::failed);
    m_environment.onboarding.setOnboardingGitHubConnectionError(attemptExpired);
    recordGitHubOAuthEvent(QStringLiteral("reconciliation-timeout"), QStringLiteral("failed"));
}

// Takes the fence by value because the coroutine outlives the call that starts it. A cancelled
// wait ends quietly; another failure is thrown on to the detached task.
QCoro::Task<void> AppGitHubConnection::expireGitHubOAuthFlow(Fence attempt)
{
    const Sleeper sleep = m_environment.sleep;
    const Settled<void> waited = co_await settle(sleep(gitHubAuthorizationReturnLimit, CancellationToken()));
    if (waited.errorOf<CancellationError>())
        co_return;
    waited.rethrowIfFailed();
    // The fence is asked first, before a member is read. The handled flag spares an attempt whose
    // return came in time: with a return at 110 seconds and a confirmation that takes 25, the
    // wake-up at 120 must not fail it.
    if (attempt.holds() && m_isGitHubOAuthFlowActive && !m_hasHandledGitHubOAuthReturn)
        expireGitHubOAuthFlowNow();
}

// ---- the return link

void AppGitHubConnection::handleGitHubOAuthCallback(GitHubOAuthCallback result)
{
    // A return is sorted in this order: no active attempt, attempt too old, return already
    // handled, failed, connected. The active flag has to be asked first, since the handled flag
    // and the start time keep an earlier attempt's values after it is cleared.
    AppOnboarding &onboarding = m_environment.onboarding;
    // The return address is the service's and carries nothing of ours, so
    // anyone can send it: it reconciles only an attempt of this app that is
    // waiting and within its time limit.
    if (!m_isGitHubOAuthFlowActive) {
        if (result == GitHubOAuthCallback::connected && !onboarding.shouldShowOnboarding()) {
            // A connection made elsewhere (Settings opens the page itself):
            // reading the statuses and the context again is all it gets,
            // which a forged return cannot turn into anything.
            recordGitHubOAuthEvent(QStringLiteral("callback-handling"), QStringLiteral("connected-context-refresh"));
            m_environment.refreshIntegrations();
            startDetached(m_environment.contextLoad.loadWorkspaceContext(true), QStringLiteral("loadWorkspaceContext"));
            return;
        }
        recordGitHubOAuthEvent(QStringLiteral("callback-handling"), QStringLiteral("no-pending-attempt"));
        return;
    }
    if (!isGitHubOAuthFlowWithinLimit()) {
        // The age is checked here as well because the link can be handled before the time limit
        // wakes up. A reconciliation already running is left alone: a second link at 125 seconds
        // is traced but does not fail it.
        if (!m_hasHandledGitHubOAuthReturn)
            expireGitHubOAuthFlowNow();
        recordGitHubOAuthEvent(QStringLiteral("callback-handling"), QStringLiteral("attempt-expired"));
        return;
    }
    if (m_hasHandledGitHubOAuthReturn)
        return;
    m_hasHandledGitHubOAuthReturn = true;

    if (result == GitHubOAuthCallback::failed) {
        m_isGitHubOAuthFlowActive = false;
        const GitHubConnectionState state = onboarding.onboardingGitHubConnectionState();
        // Outside onboarding the step is changed only while it shows an attempt under way, so a
        // failed return does not overwrite a state that is already settled.
        if (onboarding.shouldShowOnboarding() || state == GitHubConnectionState::connecting
            || state == GitHubConnectionState::reconciling) {
            onboarding.setOnboardingGitHubConnectionState(GitHubConnectionState::failed);
            onboarding.setOnboardingGitHubConnectionError(authorizationFailed);
        }
        recordGitHubOAuthEvent(QStringLiteral("callback-handling"), QStringLiteral("authorization-failed"));
        return;
    }

    if (!onboarding.shouldShowOnboarding())
        m_environment.refreshIntegrations();
    // These writes come before the call because a QCoro task runs at once up to its first
    // suspension: the not-ready branch of reconcileGitHubConnection can write failed before it
    // returns, and that must not be overwritten.
    onboarding.setOnboardingGitHubConnectionState(GitHubConnectionState::reconciling);
    onboarding.setOnboardingGitHubConnectionError(std::nullopt);
    startDetached(reconcileGitHubConnection(), QStringLiteral("reconcileGitHubConnection"));
}

// ---- confirming the connection

QCoro::Task<void> AppGitHubConnection::reconcileGitHubConnection()
{
    AppOnboarding &onboarding = m_environment.onboarding;
    const std::optional<QString> workspaceId = m_environment.workspaces.selectedWorkspaceID();
    APIClient *client = m_environment.apiClient;
    AppIntegrations *integrations = m_environment.integrations;
    // The refresh flag is shared with refreshGitHubAccess, so the two do not refresh the
    // repositories at the same time. This branch leaves the flag set, as it may belong to that
    // other run.
    if (m_isRefreshingGitHubAccess || !client || !integrations || !workspaceId) {
        onboarding.setOnboardingGitHubConnectionState(GitHubConnectionState::failed);
        onboarding.setOnboardingGitHubConnectionError(workspaceNotLoaded);
        m_isGitHubOAuthFlowActive = false;
        recordGitHubOAuthEvent(QStringLiteral("reconciliation"), QStringLiteral("not-ready"),
                               QStringLiteral("authState=%1 workspaceReady=%2")
                                   .arg(authStateTraceLabel(m_environment.appSession.authState()),
                                        flag(workspaceId.has_value())));
        co_return;
    }

    const Fence fence(this, m_environment.session);
    m_isRefreshingGitHubAccess = true;
    recordGitHubOAuthEvent(QStringLiteral("status-confirmation"), QStringLiteral("started"));

    // Ends the attempt unless a sign-out came in between: the state then
    // belongs to nobody and stays as the sign-out left it. Called only while
    // this part exists.
    const auto finish = [this, &onboarding, fence](const std::exception_ptr &failure) {
        // Freed even after a sign-out; otherwise the next user's reconciliation would take the
        // not-ready branch and access refreshes would return at once.
        m_isRefreshingGitHubAccess = false;
        if (!fence.holds())
            return;
        m_isGitHubOAuthFlowActive = false;
        if (!failure)
            return;
        onboarding.setOnboardingGitHubConnectionState(GitHubConnectionState::failed);
        onboarding.setOnboardingGitHubConnectionError(NativeActionMessageMapper::message(failure, confirmationFallback));
        recordGitHubOAuthEvent(QStringLiteral("reconciliation"), QStringLiteral("failed"),
                               gitHubOAuthErrorCategory(failure));
    };

    // The lambda copies the integrations pointer and does not capture this object. Running out of
    // time arrives as an unsuccessful reply, handled like other failures.
    Settled<NativeGitHubConnectionStatus> reply = co_await settle(withReconciliationTimeout(
        gitHubStatusConfirmationLimit,
        [integrations](CancellationToken token) { return integrations->loadGitHubConnectionStatus(token); },
        CancellationToken(), m_environment.sleep));
    if (!fence.ownerExists())
        co_return;
    if (!reply.ok()) {
        finish(reply.failure());
        co_return;
    }
    const NativeGitHubConnectionStatus status = reply.take();
    // A good reply after a sign-out is dropped: finish then frees the refresh flag and does
    // nothing else.
    if (!fence.holds()) {
        finish(nullptr);
        co_return;
    }
    if (!status.connected) {
        recordGitHubOAuthEvent(QStringLiteral("status-confirmation"), QStringLiteral("not-connected"),
                               status.reason.value_or(QStringLiteral("connected=false")));
        finish(std::make_exception_ptr(APIError::configuration(status.reason.value_or(connectionNotConfirmed))));
        co_return;
    }
    recordGitHubOAuthEvent(QStringLiteral("status-confirmation"), QStringLiteral("connected"),
                           QStringLiteral("accountId=%1 repositoryCount=%2 scope=%3")
                               .arg(status.accountId.value_or(QStringLiteral("none")),
                                    status.repositoryCount ? QString::number(*status.repositoryCount)
                                                           : QStringLiteral("none"),
                                    status.scope));
    // Published before the repositories are read: the connection rests on the status alone, and a
    // repository failure below is traced without taking it back.
    onboarding.setOnboardingGitHubConnectionState(GitHubConnectionState::connected);
    onboarding.setOnboardingGitHubConnectionError(std::nullopt);

    RepositoryContext &repositories = m_environment.repositories;
    co_await repositories.refresh(*client, *workspaceId, std::nullopt);
    if (!fence.ownerExists())
        co_return;
    if (fence.holds()) {
        if (const std::optional<QString> &error = repositories.errorMessage())
            recordGitHubOAuthEvent(QStringLiteral("repository-refresh"), QStringLiteral("failed"), *error);
        else
            recordGitHubOAuthEvent(QStringLiteral("repository-refresh"), QStringLiteral("completed"));
        recordGitHubOAuthEvent(QStringLiteral("reconciliation"), QStringLiteral("completed"),
                               QStringLiteral("connected=true"));
    }
    finish(nullptr);
}

// ---- app activation

QCoro::Task<void> AppGitHubConnection::handleScenePhaseChange()
{
    // An activation retries a context load that is due, refreshes GitHub access or reloads a stale
    // context. A QPointer is used here instead of a fence, so a sign-out during the wait does not
    // end the turn.
    const QPointer<AppGitHubConnection> self(this);
    AppOnboarding &onboarding = m_environment.onboarding;
    AppWorkspaceContextLoad &contextLoad = m_environment.contextLoad;
    if (m_isGitHubOAuthFlowActive || onboarding.onboardingGitHubConnectionState() == GitHubConnectionState::connecting
        || onboarding.onboardingGitHubConnectionState() == GitHubConnectionState::reconciling) {
        recordGitHubOAuthEvent(QStringLiteral("app-activation"), QStringLiteral("received"),
                               QStringLiteral("authState=%1 appActive=%2")
                                   .arg(authStateTraceLabel(m_environment.appSession.authState()),
                                        flag(m_environment.activation.isActive())));
    }

    // A failed load waits for its back-off; once that has passed, coming
    // back to the app is what retries it.
    if (!contextLoad.isContextReady() && co_await contextLoad.retryDueWorkspaceContextLoad())
        co_return;
    if (!self)
        co_return;

    if (onboarding.shouldShowOnboarding()
        && onboarding.onboardingGitHubConnectionState() == GitHubConnectionState::connected) {
        const MonotonicTime now = m_environment.monotonicClock();
        // Without an earlier refresh it runs at once. After one that finished at second 300, an
        // activation at 419 is skipped and one at 420 refreshes.
        if (!m_lastGitHubAccessRefreshAt || now - *m_lastGitHubAccessRefreshAt >= onboardingGitHubRefreshInterval)
            co_await refreshGitHubAccess();
        co_return;
    }
    co_await contextLoad.reloadStaleWorkspaceContext();
}

// Reads the repositories again and then the workspace set-up, holding the flag that keeps a
// reconciliation out. Either wait can outlast this object, hence the check after each.
QCoro::Task<void> AppGitHubConnection::refreshGitHubAccess()
{
    const std::optional<QString> workspaceId = m_environment.workspaces.selectedWorkspaceID();
    APIClient *client = m_environment.apiClient;
    if (m_isRefreshingGitHubAccess || !client || !workspaceId)
        co_return;
    const QPointer<AppGitHubConnection> self(this);
    m_isRefreshingGitHubAccess = true;
    co_await m_environment.repositories.refresh(*client, *workspaceId, std::nullopt);
    if (!self)
        co_return;
    co_await m_environment.contextLoad.refreshWorkspaceSetup();
    if (!self)
        co_return;
    m_isRefreshingGitHubAccess = false;
    // Taken at the end, so the interval counts from the finish of a refresh. The outcome is not
    // looked at: a repository error that is only reported also starts a new interval.
    m_lastGitHubAccessRefreshAt = m_environment.monotonicClock();
}

} // namespace corvane
