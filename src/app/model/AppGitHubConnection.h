#pragma once

#include "app/model/AppModelTypes.h"
#include "platform/Fence.h"
#include "platform/Generation.h"
#include "platform/MonotonicClock.h"
#include "platform/Sleep.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace corvane {

class APIClient;
class AppActivation;
class AppIntegrations;
class AppOnboarding;
class AppSession;
class AppWorkspaceContextLoad;
class RepositoryContext;
class SessionProvider;
class UrlOpener;
class WorkspaceContext;

// What the GitHub connection takes from the application model, which owns
// all of it and outlives the connection: its sign-out generation and the
// attempts' generation (advanced here, read by the context load, which is
// made before this part), the session, the client and the integration service
// (none when the configuration is incomplete), the contexts and parts it
// reads and writes, the opener of the authorization page, the clock and the
// wait of the time limit, the user its traces name, and the model's request
// that the integration views read their statuses again.
struct AppGitHubConnectionEnvironment {
    const Generation &session;
    Generation &attempts;
    SessionProvider *sessionProvider = nullptr;
    APIClient *apiClient = nullptr;
    AppIntegrations *integrations = nullptr;
    WorkspaceContext &workspaces;
    RepositoryContext &repositories;
    const AppSession &appSession;
    AppOnboarding &onboarding;
    AppWorkspaceContextLoad &contextLoad;
    UrlOpener &urlOpener;
    const AppActivation &activation;
    MonotonicClock monotonicClock = systemMonotonicClock();
    Sleeper sleep = sleepFor;
    std::function<std::optional<QString>()> traceUserID;
    std::function<void()> refreshIntegrations;
};

// Connecting the selected workspace to GitHub from onboarding: the attempt
// started here (the authorization page, its time limit, its return link),
// the service's confirmation with the repositories' refresh, and what app
// activation does for it. It writes the onboarding's GitHub step and traces
// every turn of the flow. An attempt that a newer one or a sign-out replaced
// writes nothing. Lives on the main thread.
class AppGitHubConnection final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppGitHubConnection)

public:
    using MonotonicTime = std::chrono::steady_clock::time_point;

    // How long an authorization started here waits for its browser return,
    // how long the service has to confirm the connection; how often
    // activation refreshes GitHub access during onboarding.
    static constexpr std::chrono::seconds gitHubAuthorizationReturnLimit{120};
    static constexpr std::chrono::seconds gitHubStatusConfirmationLimit{30};
    static constexpr std::chrono::seconds onboardingGitHubRefreshInterval{120};

    explicit AppGitHubConnection(AppGitHubConnectionEnvironment environment, QObject *parent = nullptr);

    // Opens GitHub's authorization page for the selected workspace, then
    // waits gitHubAuthorizationReturnLimit for the return link. Throws
    // APIError::configuration when the workspace is not ready or there is no
    // integration service; a page that could not be had or opened is also
    // published as the onboarding GitHub error.
    QCoro::Task<void> startGitHubConnection();
    // A GitHub return link. It counts only for an attempt started here that
    // still waits and is within its time limit; anything else is traced.
    void handleGitHubOAuthCallback(GitHubOAuthCallback result);
    // The app became active: retries a failed load whose back-off has
    // passed, or refreshes GitHub access during onboarding, or reloads a
    // stale context. Never throws.
    QCoro::Task<void> handleScenePhaseChange();

    // No attempt waits any more: sign-out (a return may come for the next
    // user's attempt) or a set-up put off (a late return is not handled).
    void endAttempt(bool returnHandled);

    // One turn of the flow, for the trace.
    void recordGitHubOAuthEvent(const QString &event, const QString &outcome,
                                const std::optional<QString> &detail = std::nullopt) const;

private:
    // Opens the page the service named; the failure to tell, or none.
    std::exception_ptr openAuthorizationPage(const std::optional<QUrl> &address) const;
    bool isGitHubOAuthFlowWithinLimit() const;
    void expireGitHubOAuthFlowNow();
    QCoro::Task<void> expireGitHubOAuthFlow(Fence attempt);
    QCoro::Task<void> reconcileGitHubConnection();
    QCoro::Task<void> refreshGitHubAccess();

    AppGitHubConnectionEnvironment m_environment;
    bool m_isGitHubOAuthFlowActive = false;
    bool m_hasHandledGitHubOAuthReturn = false;
    std::optional<MonotonicTime> m_gitHubOAuthFlowStartedAt;
    // A reconciliation or a GitHub access refresh runs; at most one at a time.
    bool m_isRefreshingGitHubAccess = false;
    std::optional<MonotonicTime> m_lastGitHubAccessRefreshAt;
};

} // namespace corvane
