/*
 * Takes a GitHub connection from the first request to a confirmed result, and reloads workspace
 * data when the app is activated or asked to. startGitHubConnection opens the authorization page
 * and starts a timer; handleGitHubOAuthCallback receives the browser's return and launches
 * reconcileGitHubConnection, which asks the service whether the connection exists. An active flag,
 * a handled flag and a start time describe the attempt, while two generation counters let a
 * resumed coroutine see that a newer attempt or a sign-out overtook it. Reconciliation and
 * refreshGitHubAccess share m_isRefreshingGitHubAccess, so they do not overlap.
 */
#include "app/model/AppModel.h"

#include "app/model/AppIntegrations.h"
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
#include "platform/Error.h"
#include "platform/Settle.h"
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

} // namespace

QString AppModel::authStateTraceLabel(const AuthState &state)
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
    // The switch has no default, which lets a compiler that checks enum switches point out a newly
    // added case. A value outside the listed ones ends up here.
    return QStringLiteral("loading");
}

// Rethrows the stored exception to find its type by catch clause, and returns a short label for
// the trace events. The pointer must not be null, because std::rethrow_exception has undefined
// behaviour on null.
QString AppModel::gitHubOAuthErrorCategory(const std::exception_ptr &error)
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
            // A 404 without a service code becomes "http-404-unknown". The code goes in with the
            // last arg call, so a percent sequence inside it is not taken for a placeholder.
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

// ---- starting a connection

QCoro::Task<void> AppModel::startGitHubConnection()
{
    // The model can be destroyed while this coroutine is suspended. The QPointer then reads as
    // null, so it has to be tested after a co_await before a member is touched.
    const QPointer<AppModel> self(this);
    // Taken before the first suspension, so that a sign-out during the workspace lookup is noticed
    // by the readiness check below.
    const Generation::Token session = m_session.current();
    const std::optional<QString> selected = m_workspaceContext->selectedWorkspaceID();
    std::optional<QString> sessionWorkspace;
    if (SessionProvider *sessionProvider = m_sessionProvider.get()) {
        sessionWorkspace = co_await sessionProvider->workspaceId();
        if (!self)
            co_return;
    }
    // Both ids must be present as well as equal, because two empty optionals compare equal. For
    // the same reason the trace below can show workspaceMatch=true beside
    // sessionWorkspacePresent=false.
    const bool isReady = m_appSession->authState() == AuthState::signedIn() && m_contextLoad->isContextReady()
        && selected && sessionWorkspace && selected == sessionWorkspace;
    if (!isReady || !m_session.isCurrent(session)) {
        recordGitHubOAuthEvent(QStringLiteral("oauth-start"), QStringLiteral("workspace-not-ready"),
                               QStringLiteral("contextReady=%1 workspaceLoading=%2 sessionWorkspacePresent=%3 "
                                              "workspaceMatch=%4")
                                   .arg(flag(m_contextLoad->isContextReady()),
                                        flag(m_contextLoad->isLoadingWorkspaceContext()),
                                        flag(sessionWorkspace.has_value()), flag(selected == sessionWorkspace)));
        // Leaves before any onboarding or attempt state is changed, so an earlier attempt that is
        // still waiting keeps running. The caller receives the error when it awaits the task.
        throw APIError::configuration(workspaceNotInitialized);
    }

    m_onboarding->setHasAttemptedGitHubConnection(true);
    AppIntegrations *integrations = m_integrationService.get();
    if (!integrations)
        throw APIError::configuration(gitHubUnavailable);

    if (m_isGitHubOAuthFlowActive) {
        // The earlier attempt never came back; its time limit will find
        // that it was replaced.
        m_isGitHubOAuthFlowActive = false;
        // Makes the earlier attempt's token stale. Its timer then does nothing on waking, and an
        // earlier call still waiting for its page address returns without opening it.
        m_gitHubOAuthFlow.advance();
        recordGitHubOAuthEvent(QStringLiteral("oauth-retry"), QStringLiteral("superseded-pending-attempt"));
    }
    m_onboarding->setOnboardingGitHubConnectionState(GitHubConnectionState::connecting);
    m_onboarding->setOnboardingGitHubConnectionError(std::nullopt);
    m_contextLoad->setWorkspaceSetupError(std::nullopt);

    m_isGitHubOAuthFlowActive = true;
    // Advance first, then take the token: one taken before the advance would already be stale, and
    // the checks below would treat this attempt as replaced.
    m_gitHubOAuthFlow.advance();
    const Generation::Token attempt = m_gitHubOAuthFlow.current();
    // Lets the return handler measure the limit itself, without relying on the detached timer
    // having run. A monotonic clock is not moved by changes to the system time.
    m_gitHubOAuthFlowStartedAt = m_environment.monotonicClock();
    m_hasHandledGitHubOAuthReturn = false;
    // Started before the page address is requested, so the limit covers that wait too. Timers of
    // finished or replaced attempts are not cancelled; they sleep to the end and then find nothing
    // to do.
    startDetached(expireGitHubOAuthFlow(attempt), QStringLiteral("expireGitHubOAuthFlow"));
    recordGitHubOAuthEvent(QStringLiteral("oauth-start"), QStringLiteral("started"));

    try {
        const std::optional<QUrl> address = co_await integrations->authorizationURL(IntegrationKind::github);
        if (!self)
            co_return;
        // A newer attempt, or a sign-out, took over while the page was asked
        // for: opening this one too would leave two pages for one return.
        if (!m_gitHubOAuthFlow.isCurrent(attempt) || !m_session.isCurrent(session))
            co_return;
        // The page comes from the service's reply: only a secure web page is
        // handed to the browser, never another scheme the desktop might run;
        // the rule is the one Settings' connect follows.
        if (!address)
            throw APIError::configuration(authorizationURLUnavailable);
        if (!IntegrationService::isOpenableAuthorizationPage(*address))
            throw APIError::configuration(IntegrationService::refusedAuthorizationPageSentence.toString());
        if (!m_environment.urlOpener.open(*address))
            throw APIError::configuration(authorizationPageNotOpened);
        // Success ends here with the state still connecting and the active flag set. The return
        // link or the timer takes the attempt further.
        recordGitHubOAuthEvent(QStringLiteral("oauth-start"), QStringLiteral("authorization-page-opened"));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The failure is written to the shared state only while this attempt is still the current
        // one; otherwise it would overwrite the connecting state of a newer attempt. The caller
        // gets the exception in either case.
        if (self && m_gitHubOAuthFlow.isCurrent(attempt) && m_session.isCurrent(session)) {
            m_isGitHubOAuthFlowActive = false;
            m_onboarding->setOnboardingGitHubConnectionState(GitHubConnectionState::failed);
            m_onboarding->setOnboardingGitHubConnectionError(NativeActionMessageMapper::message(error, startFallback));
            recordGitHubOAuthEvent(QStringLiteral("oauth-start"), QStringLiteral("failed"),
                                   gitHubOAuthErrorCategory(error));
        }
        std::rethrow_exception(error);
    }
}

// ---- the attempt's time limit

bool AppModel::isGitHubOAuthFlowWithinLimit() const
{
    // False when no attempt was ever started. The comparison is strict, so a return arriving
    // exactly at the limit is already too late.
    return m_gitHubOAuthFlowStartedAt
        && m_environment.monotonicClock() - *m_gitHubOAuthFlowStartedAt < gitHubAuthorizationReturnLimit;
}

// Shared by the timer and by a return link that comes too late. Whichever runs first clears the
// active flag, and the other then finds no active attempt, so the failure is recorded once.
void AppModel::expireGitHubOAuthFlowNow()
{
    m_isGitHubOAuthFlowActive = false;
    m_onboarding->setOnboardingGitHubConnectionState(GitHubConnectionState::failed);
    m_onboarding->setOnboardingGitHubConnectionError(attemptExpired);
    recordGitHubOAuthEvent(QStringLiteral("reconciliation-timeout"), QStringLiteral("failed"));
}

QCoro::Task<void> AppModel::expireGitHubOAuthFlow(Generation::Token attempt)
{
    const QPointer<AppModel> self(this);
    // Copied into the coroutine so that the callable stays alive even if the model is destroyed
    // during the sleep.
    const Sleeper sleep = m_environment.sleep;
    try {
        co_await sleep(gitHubAuthorizationReturnLimit, CancellationToken());
    } catch (const CancellationError &) {
        co_return;
    }
    if (!self)
        co_return;
    // Three ways the timer can be out of date: a newer attempt replaced this one, it already
    // ended, or its return arrived and is being reconciled. In the last case the status request
    // has its own, separate limit.
    if (m_gitHubOAuthFlow.isCurrent(attempt) && m_isGitHubOAuthFlowActive && !m_hasHandledGitHubOAuthReturn)
        expireGitHubOAuthFlowNow();
}

// ---- the return link

void AppModel::handleGitHubOAuthCallback(GitHubOAuthCallback result)
{
    // The return address is the service's and carries nothing of ours, so
    // anyone can send it: it reconciles only an attempt of this app that is
    // waiting and within its time limit.
    if (!m_isGitHubOAuthFlowActive) {
        if (result == GitHubOAuthCallback::connected && !m_onboarding->shouldShowOnboarding()) {
            // A connection made elsewhere (Settings opens the page itself):
            // reading the statuses and the context again is all it gets,
            // which a forged return cannot turn into anything.
            recordGitHubOAuthEvent(QStringLiteral("callback-handling"), QStringLiteral("connected-context-refresh"));
            setIntegrationRefreshID(m_integrationRefreshID + 1);
            startDetached(m_contextLoad->loadWorkspaceContext(true), QStringLiteral("loadWorkspaceContext"));
            return;
        }
        // Reached by a failed return without an attempt, and by a connected one while onboarding
        // is showing. Both leave a trace and change nothing else.
        recordGitHubOAuthEvent(QStringLiteral("callback-handling"), QStringLiteral("no-pending-attempt"));
        return;
    }
    if (!isGitHubOAuthFlowWithinLimit()) {
        // A handled return may still be reconciling when the limit passes. A repeated link must
        // not mark that running reconciliation as failed, so it is only traced.
        if (!m_hasHandledGitHubOAuthReturn)
            expireGitHubOAuthFlowNow();
        recordGitHubOAuthEvent(QStringLiteral("callback-handling"), QStringLiteral("attempt-expired"));
        return;
    }
    if (m_hasHandledGitHubOAuthReturn)
        return;
    // Set before either outcome is processed: it disarms the timer and makes a second link for the
    // same attempt drop out above, so reconciliation is launched at most once per attempt.
    m_hasHandledGitHubOAuthReturn = true;

    if (result == GitHubOAuthCallback::failed) {
        m_isGitHubOAuthFlowActive = false;
        // Outside onboarding the failure is shown only if the state still says an attempt is in
        // progress. A state settled some other way in the meantime, such as connected, is kept.
        if (m_onboarding->shouldShowOnboarding() || m_onboarding->onboardingGitHubConnectionState() == GitHubConnectionState::connecting
            || m_onboarding->onboardingGitHubConnectionState() == GitHubConnectionState::reconciling) {
            m_onboarding->setOnboardingGitHubConnectionState(GitHubConnectionState::failed);
            m_onboarding->setOnboardingGitHubConnectionError(authorizationFailed);
        }
        recordGitHubOAuthEvent(QStringLiteral("callback-handling"), QStringLiteral("authorization-failed"));
        return;
    }

    if (!m_onboarding->shouldShowOnboarding())
        setIntegrationRefreshID(m_integrationRefreshID + 1);
    // Must be set before the coroutine is started. A QCoro task runs at once up to its first
    // suspension, so the not-ready branch can already have written failed by the time
    // startDetached returns; setting reconciling afterwards would hide that.
    m_onboarding->setOnboardingGitHubConnectionState(GitHubConnectionState::reconciling);
    m_onboarding->setOnboardingGitHubConnectionError(std::nullopt);
    startDetached(reconcileGitHubConnection(), QStringLiteral("reconcileGitHubConnection"));
}

// ---- confirming the connection

QCoro::Task<void> AppModel::reconcileGitHubConnection()
{
    const std::optional<QString> workspaceId = m_workspaceContext->selectedWorkspaceID();
    APIClient *client = m_apiClient.get();
    AppIntegrations *integrations = m_integrationService.get();
    // A refreshGitHubAccess still in progress counts as not ready as well, since it holds the same
    // flag. The active flag is cleared in this branch, so a new attempt starts without being
    // traced as a retry.
    if (m_isRefreshingGitHubAccess || !client || !integrations || !workspaceId) {
        m_onboarding->setOnboardingGitHubConnectionState(GitHubConnectionState::failed);
        m_onboarding->setOnboardingGitHubConnectionError(workspaceNotLoaded);
        m_isGitHubOAuthFlowActive = false;
        recordGitHubOAuthEvent(QStringLiteral("reconciliation"), QStringLiteral("not-ready"),
                               QStringLiteral("authState=%1 workspaceReady=%2")
                                   .arg(authStateTraceLabel(m_appSession->authState()), flag(workspaceId.has_value())));
        co_return;
    }

    const QPointer<AppModel> self(this);
    const Generation::Token session = m_session.current();
    m_isRefreshingGitHubAccess = true;
    recordGitHubOAuthEvent(QStringLiteral("status-confirmation"), QStringLiteral("started"));

    // Ends the attempt unless a sign-out came in between: the state then
    // belongs to nobody and stays as the sign-out left it.
    const auto finish = [this, session](const std::exception_ptr &failure) {
        // Lowered before the session check: after a sign-out the flag would otherwise stay up and
        // block later refreshes and reconciliations.
        m_isRefreshingGitHubAccess = false;
        if (!m_session.isCurrent(session))
            return;
        m_isGitHubOAuthFlowActive = false;
        if (!failure)
            return;
        m_onboarding->setOnboardingGitHubConnectionState(GitHubConnectionState::failed);
        m_onboarding->setOnboardingGitHubConnectionError(NativeActionMessageMapper::message(failure, confirmationFallback));
        recordGitHubOAuthEvent(QStringLiteral("reconciliation"), QStringLiteral("failed"),
                               gitHubOAuthErrorCategory(failure));
    };

    // settle hands a thrown error back as a value, so a timeout or a failed request goes through
    // finish like the other outcomes. The request lambda captures the service pointer rather than
    // the model.
    Settled<NativeGitHubConnectionStatus> reply = co_await settle(withReconciliationTimeout(
        gitHubStatusConfirmationLimit,
        [integrations](CancellationToken token) { return integrations->loadGitHubConnectionStatus(token); },
        CancellationToken(), m_environment.sleep));
    if (!reply.ok()) {
        if (self)
            finish(reply.failure());
        co_return;
    }
    const NativeGitHubConnectionStatus status = reply.take();
    if (!self)
        co_return;
    if (!m_session.isCurrent(session)) {
        finish(nullptr);
        co_return;
    }
    // A reply without a connection is a valid answer, not an exception, so an error is built here
    // to take the common failure path. With no reason given, the trace detail reads
    // "connected=false" and the message is made from connectionNotConfirmed.
    if (!status.connected) {
        recordGitHubOAuthEvent(QStringLiteral("status-confirmation"), QStringLiteral("not-connected"),
                               status.reason.value_or(QStringLiteral("connected=false")));
        finish(std::make_exception_ptr(APIError::configuration(status.reason.value_or(connectionNotConfirmed))));
        co_return;
    }
    // One arg call with three values substitutes them in a single pass, so a percent sequence in
    // the account id cannot swallow a later value. A missing repository count reads "none", which
    // keeps it apart from a real count of 0.
    recordGitHubOAuthEvent(QStringLiteral("status-confirmation"), QStringLiteral("connected"),
                           QStringLiteral("accountId=%1 repositoryCount=%2 scope=%3")
                               .arg(status.accountId.value_or(QStringLiteral("none")),
                                    status.repositoryCount ? QString::number(*status.repositoryCount)
                                                           : QStringLiteral("none"),
                                    status.scope));
    // Published before the repositories are refreshed, because the service has already confirmed
    // the connection. A refresh error found afterwards is only traced and does not turn the state
    // back to failed.
    m_onboarding->setOnboardingGitHubConnectionState(GitHubConnectionState::connected);
    m_onboarding->setOnboardingGitHubConnectionError(std::nullopt);

    co_await m_repositoryContext->refresh(*client, *workspaceId, std::nullopt);
    if (!self)
        co_return;
    if (m_session.isCurrent(session)) {
        if (const std::optional<QString> &error = m_repositoryContext->errorMessage())
            recordGitHubOAuthEvent(QStringLiteral("repository-refresh"), QStringLiteral("failed"), *error);
        else
            recordGitHubOAuthEvent(QStringLiteral("repository-refresh"), QStringLiteral("completed"));
        recordGitHubOAuthEvent(QStringLiteral("reconciliation"), QStringLiteral("completed"),
                               QStringLiteral("connected=true"));
    }
    // The attempt stays active until the refresh is over, so a return link repeated during it
    // meets the handled flag instead of being read as a connection made elsewhere.
    finish(nullptr);
}

// ---- app activation

QCoro::Task<void> AppModel::handleScenePhaseChange()
{
    const QPointer<AppModel> self(this);
    if (m_isGitHubOAuthFlowActive || m_onboarding->onboardingGitHubConnectionState() == GitHubConnectionState::connecting
        || m_onboarding->onboardingGitHubConnectionState() == GitHubConnectionState::reconciling) {
        recordGitHubOAuthEvent(QStringLiteral("app-activation"), QStringLiteral("received"),
                               QStringLiteral("authState=%1 appActive=%2")
                                   .arg(authStateTraceLabel(m_appSession->authState()), flag(m_environment.activation.isActive())));
    }

    // A failed load waits for its back-off; once that has passed, coming
    // back to the app is what retries it.
    if (!m_contextLoad->isContextReady() && co_await m_contextLoad->retryDueWorkspaceContextLoad())
        co_return;
    if (!self)
        co_return;

    // Read after the possible wait above, so the ages below are measured from the present moment
    // and not from when the app was activated.
    const MonotonicTime now = m_environment.monotonicClock();
    if (m_onboarding->shouldShowOnboarding() && m_onboarding->onboardingGitHubConnectionState() == GitHubConnectionState::connected) {
        // Limits how often switching back and forth triggers a refresh. If the interval were 30
        // seconds and the last refresh ended at 100, an activation at 125 would skip it and one at
        // 130 would run it. Without an earlier refresh it runs at once.
        if (!m_lastGitHubAccessRefreshAt || now - *m_lastGitHubAccessRefreshAt >= onboardingGitHubRefreshInterval)
            co_await refreshGitHubAccess();
        co_return;
    }
    if (m_appSession->authState() != AuthState::signedIn() || !m_contextLoad->isContextReady())
        co_return;
    const std::optional<MonotonicTime> &retryAt = m_contextLoad->workspaceContextRetry().retryAt();
    const std::optional<MonotonicTime> &loadedAt = m_contextLoad->lastWorkspaceContextLoadedAt();
    // A scheduled retry takes precedence over age: with retryAt at 50 and now at 40 nothing is
    // loaded, however old the context is. Without a retry, a context that was never loaded or has
    // reached the stale age is due.
    const bool isDue = retryAt ? now >= *retryAt : !loadedAt || now - *loadedAt >= staleWorkspaceContextAge;
    if (isDue)
        co_await m_contextLoad->loadWorkspaceContext(true);
}

// Refreshes the repositories and then the workspace setup. A call made while another refresh or a
// reconciliation is running returns at once; it is not queued.
QCoro::Task<void> AppModel::refreshGitHubAccess()
{
    const std::optional<QString> workspaceId = m_workspaceContext->selectedWorkspaceID();
    APIClient *client = m_apiClient.get();
    if (m_isRefreshingGitHubAccess || !client || !workspaceId)
        co_return;
    const QPointer<AppModel> self(this);
    m_isRefreshingGitHubAccess = true;
    co_await m_repositoryContext->refresh(*client, *workspaceId, std::nullopt);
    if (!self)
        co_return;
    co_await m_contextLoad->refreshWorkspaceSetup();
    if (!self)
        co_return;
    m_isRefreshingGitHubAccess = false;
    // Set without looking at errorMessage(), so the interval in handleScenePhaseChange also spaces
    // out refreshes that ended with an error.
    m_lastGitHubAccessRefreshAt = m_environment.monotonicClock();
}

// ---- reload commands

QCoro::Task<void> AppModel::reloadRepositories()
{
    // Read before the user lookup, so the load is for the workspace that was selected when the
    // command was given.
    const std::optional<QString> workspaceId = m_workspaceContext->selectedWorkspaceID();
    APIClient *client = m_apiClient.get();
    if (!client || !workspaceId)
        co_return;
    const QPointer<AppModel> self(this);
    // Stays empty when there is no session provider or no current user; the repositories are
    // loaded all the same.
    std::optional<QString> userID;
    if (SessionProvider *sessionProvider = m_sessionProvider.get()) {
        userID = co_await sessionProvider->currentUserId();
        if (!self)
            co_return;
    }
    co_await m_repositoryContext->load(*client, *workspaceId, userID);
}

QCoro::Task<void> AppModel::retryWorkspaceContext()
{
    SessionProvider *sessionProvider = m_sessionProvider.get();
    if (!sessionProvider || !m_apiClient)
        co_return;
    const QPointer<AppModel> self(this);
    // Withdrawn before the load starts, so a GitHub connection requested meanwhile is refused as
    // not ready.
    m_contextLoad->setIsContextReady(false);
    m_contextLoad->setWorkspaceSetupError(std::nullopt);
    m_appSession->setAuthState(AuthState::authenticatedResolvingSetup());
    co_await m_contextLoad->loadWorkspaceContext(false);
    if (!self)
        co_return;
    // Taken after the load, so it guards only the session check that follows. If the session
    // changes during that check, its answer is outdated and ignored.
    const Generation::Token session = m_session.current();
    // Starts as true so that a check that throws does not sign the user out; only a definite
    // answer of no session does.
    bool hasSession = true;
    try {
        hasSession = co_await sessionProvider->hasSession();
    } catch (...) {
        // Unknown: the load has already published what it found.
    }
    if (self && m_session.isCurrent(session) && !hasSession)
        m_appSession->setAuthState(AuthState::signedOut());
}

} // namespace corvane
