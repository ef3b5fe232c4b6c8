/*
 * Acts on what reaches the app from outside: opened links, opened notifications and Codex
 * connection requests. handleOpenURL sorts a link into a route, and the matching branch raises a
 * refresh counter, starts a detached coroutine or passes the result to the GitHub connection. A
 * Codex request is stored as pending until approveCodexMcpAuthorization sends it to the service or
 * cancelCodexMcpAuthorization drops it, and m_isAuthorizingCodexMcpConnection keeps it fixed while
 * an approval is under way. Coroutines that change state after a wait use a Fence to see whether
 * the model and its session are still there.
 */
#include "app/model/AppModel.h"

#include "app/model/AppLinks.h"
#include "app/model/AppModelWireRecords.h"
#include "context/WorkspaceContext.h"
#include "core/APIClient.h"
#include "core/NativeActionMessageMapper.h"
#include "core/NativePerformanceLog.h"
#include "core/SessionProvider.h"
#include "platform/AppActivation.h"
#include "platform/DetachedTask.h"
#include "platform/Error.h"
#include "platform/Fence.h"
#include "platform/MainWindowPresenter.h"
#include "platform/Settle.h"
#include "platform/SystemLog.h"
#include "platform/UrlOpener.h"

#include <QPointer>

#include <algorithm>

namespace corvane {

namespace {

const QString workspaceStillLoading =
    QStringLiteral("Your current Corvane workspace is still loading. Try again in a moment.");
const QString codexConnectionFallback = QStringLiteral("Codex could not be connected to Corvane. Try again.");
const QString approvalNotReturned = QStringLiteral("Corvane could not return the approval to Codex.");

const QString approvePath = QStringLiteral("/api/mcp/oauth/approve");
const QString approveCaller = QStringLiteral("AppModel.approveCodexMcpAuthorization");

const QString none = QStringLiteral("none");

// Counts a session whose setup is still being resolved as ready. The result goes into the link
// trace and decides nothing.
bool isAuthReady(const AuthState &state)
{
    return state == AuthState::signedIn() || state == AuthState::authenticatedResolvingSetup();
}

const Logger &detachedTaskLogger()
{
    // A function-local static is built on first use, so it does not depend on the order in which
    // globals are initialized in other source files.
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("app-model"));
    return instance;
}

} // namespace

void AppModel::startDetached(QCoro::Task<void> task, QString operation)
{
    // The namespace qualifier is required: inside the class, the plain name finds this
    // two-argument member and hides the free function.
    corvane::startDetached(std::move(task), std::move(operation), detachedTaskLogger());
}

bool AppModel::bringMainWindowForward()
{
    return m_environment.mainWindowPresenter.bringMainWindowForward();
}

std::optional<QString> AppModel::traceUserID() const
{
    if (!m_userProfile)
        return std::nullopt;
    return m_userProfile->userId;
}

// ---- the router

void AppModel::handleOpenURL(const QUrl &url)
{
    const AppLinkRoute route = routeAppLink(url, m_environment.webHost.host());

    if (std::holds_alternative<IgnoredLink>(route))
        return;

    // Nothing from the link itself is passed on; it only prompts the app to load the pending
    // invitations.
    if (std::holds_alternative<InvitationLink>(route)) {
        bringMainWindowForward();
        startDetached(m_workspaceInvitations->loadPendingWorkspaceInvitations(), QStringLiteral("loadPendingWorkspaceInvitations"));
        return;
    }

    // Returns before the trace below, so the link that carried the request is not written to that
    // record.
    if (const auto *codex = std::get_if<CodexConnectionLink>(&route)) {
        bringMainWindowForward();
        receiveCodexMcpAuthorization(codex->request);
        return;
    }

    // Every other "corvane" link, recognised or not, brings the window
    // forward and leaves a trace, so that a return that went nowhere can be
    // followed afterwards.
    const QString traceRoute = appLinkTraceRoute(route);
    // Raised before the record is built, so appActive and primaryWindowFound describe the app
    // after the attempt to bring it forward.
    bringMainWindowForward();
    const std::optional<QString> workspace = m_workspaceContext->selectedWorkspaceID();
    // Host and path are recorded, but not the query or fragment, where return links commonly carry
    // codes and tokens. A link with neither host nor path shows as "none" and "/".
    NativePerformanceLog::gitHubOAuthURLReceived({
        .host = url.host().isEmpty() ? none : url.host().toLower(),
        .path = url.path().isEmpty() ? QStringLiteral("/") : url.path(),
        .route = traceRoute,
        .matched = traceRoute != u"other",
        .user = traceUserID(),
        .workspace = workspace,
        .authReady = isAuthReady(m_appSession->authState()),
        .workspaceReady = workspace.has_value(),
        .appActive = m_environment.activation.isActive(),
        .primaryWindowFound = m_environment.mainWindowPresenter.hasMainWindow(),
    });
    // Without a loaded profile the record above has no user, so a second event looks the id up
    // from the session. It runs detached and may land after the events of the route itself.
    if (!m_userProfile)
        startDetached(traceURLContext(), QStringLiteral("traceURLContext"));

    AppGitHubConnection &gitHub = *m_gitHubConnection;
    if (const auto *github = std::get_if<GitHubReturnLink>(&route)) {
        gitHub.recordGitHubOAuthEvent(QStringLiteral("callback-handling"),
                                      github->result == GitHubOAuthCallback::connected
                                          ? QStringLiteral("connected-callback")
                                          : QStringLiteral("error-callback"));
        gitHub.handleGitHubOAuthCallback(github->result);
    } else if (std::holds_alternative<BillingReturnLink>(route)) {
        // A counter, unlike a flag, takes a new value on each return, so two returns in a row can
        // be told apart.
        setBillingRefreshID(m_billingRefreshID + 1);
    } else if (std::holds_alternative<GitHubIntegrationReturnLink>(route)) {
        gitHub.recordGitHubOAuthEvent(QStringLiteral("callback-handling"), QStringLiteral("legacy-connected-callback"));
        // No result is read from this form of the link, so it is taken as connected. For a waiting
        // attempt that is only a claim: reconciliation still asks the service.
        gitHub.handleGitHubOAuthCallback(GitHubOAuthCallback::connected);
    } else if (std::holds_alternative<IntegrationReturnLink>(route)) {
        setIntegrationRefreshID(m_integrationRefreshID + 1);
        startDetached(m_contextLoad->loadWorkspaceContext(false), QStringLiteral("loadWorkspaceContext"));
    } else if (const auto *auth = std::get_if<AuthConfirmedLink>(&route)) {
        startDetached(m_appSession->handleAuthCallback(auth->url), QStringLiteral("handleAuthCallback"));
    }
}

// Keeps the first request and drops later ones without queueing them: if B arrives while A is on
// screen, B has to be sent again once A is approved or cancelled.
void AppModel::receiveCodexMcpAuthorization(const CodexMcpAuthorizationRequest &request)
{
    // A request on screen or being approved stays: a link arriving behind
    // the user's back must not change what the user agrees to.
    if (m_isAuthorizingCodexMcpConnection || isPresentingCodexMcpAuthorization())
        return;
    setPendingCodexMcpAuthorization(request);
    setCodexMcpConnectionError(std::nullopt);
}

QCoro::Task<void> AppModel::traceURLContext()
{
    const QString event = QStringLiteral("url-context");
    const QString noUser = QStringLiteral("no-authenticated-user");
    SessionProvider *sessionProvider = m_sessionProvider.get();
    if (!sessionProvider) {
        NativePerformanceLog::gitHubOAuthEvent(event, noUser, std::nullopt, m_workspaceContext->selectedWorkspaceID(),
                                               std::nullopt);
        co_return;
    }
    const QPointer<AppModel> self(this);
    const std::optional<QString> user = co_await sessionProvider->currentUserId();
    if (!self)
        co_return;
    NativePerformanceLog::gitHubOAuthEvent(event, user ? QStringLiteral("authenticated-user-resolved") : noUser, user,
                                           m_workspaceContext->selectedWorkspaceID(), std::nullopt);
}

// ---- opened notifications

void AppModel::handleOpenedNotification(const QVariantMap &userInfo)
{
    const auto taskId = userInfo.constFind(QStringLiteral("taskId"));
    // A task id of another type, such as a number, is rejected rather than converted. A workspace
    // id of the wrong type is merely left out, and the task is still opened.
    if (taskId == userInfo.constEnd() || taskId->typeId() != QMetaType::QString)
        return;
    std::optional<QString> workspaceId;
    const auto workspace = userInfo.constFind(QStringLiteral("workspaceId"));
    if (workspace != userInfo.constEnd() && workspace->typeId() == QMetaType::QString)
        workspaceId = workspace->toString();
    startDetached(openNotifiedTask(OpenedTaskNotification{.taskId = taskId->toString(), .workspaceId = workspaceId}),
                  QStringLiteral("openNotifiedTask"));
}

QCoro::Task<void> AppModel::openNotifiedTask(OpenedTaskNotification notification)
{
    // Copied first, because the next line moves the notification away and leaves its members
    // unspecified.
    const std::optional<QString> workspaceId = notification.workspaceId;
    m_pendingTaskNotification = std::move(notification);
    bringMainWindowForward();

    // Only a workspace the user has is switched to; any other id keeps the
    // current one, and the shell still opens the task.
    if (workspaceId && workspaceId != m_workspaceContext->selectedWorkspaceID()) {
        // The reference is used only before the co_await below, since a workspace load may replace
        // the list it points into.
        const QList<WorkspaceDTO> &workspaces = m_workspaceContext->workspaces();
        const bool isKnown = std::any_of(workspaces.cbegin(), workspaces.cend(),
                                         [&](const WorkspaceDTO &candidate) { return candidate.id == *workspaceId; });
        if (isKnown) {
            const Fence fence(this, m_session);
            co_await m_contextLoad->selectWorkspace(*workspaceId);
            // If the session ended during the switch, no navigation is requested for whoever signs
            // in next.
            if (!fence.holds())
                co_return;
        }
    }
    // Raised last, so that by then the notification is stored and any workspace switch has been
    // awaited.
    setNavigationRequestID(m_navigationRequestID + 1);
}

// ---- Codex connection approval

QCoro::Task<void> AppModel::approveCodexMcpAuthorization()
{
    const std::optional<QString> workspaceId = m_workspaceContext->selectedWorkspaceID();
    APIClient *client = m_apiClient.get();
    if (m_isAuthorizingCodexMcpConnection || !m_pendingCodexMcpAuthorization || !client || !workspaceId) {
        setCodexMcpConnectionError(workspaceStillLoading);
        co_return;
    }
    // A copy of what the user agreed to, used for the request and compared with the pending one
    // afterwards, so that only this very request is cleared.
    const CodexMcpAuthorizationRequest approved = *m_pendingCodexMcpAuthorization;
    // From here until it is cleared, new links, cancelling and a second approval leave the pending
    // request alone.
    setIsAuthorizingCodexMcpConnection(true);
    setCodexMcpConnectionError(std::nullopt);

    const Fence fence(this, m_session);
    CodexMcpApprovalRequest body = CodexMcpApprovalRequest::approving(approved, *workspaceId);
    RequestOptions options{.caller = approveCaller};
    const Settled<CodexMcpApprovalResponse> reply =
        co_await settle(client->postJSON<CodexMcpApprovalResponse>(approvePath, std::move(body), std::move(options)));
    // Asks only whether the model still exists. After a sign-out it does, and the authorizing flag
    // must still be cleared, or later approvals would be refused.
    if (!fence.ownerExists())
        co_return;
    std::optional<QString> failure;
    if (!reply.ok()) {
        failure = NativeActionMessageMapper::message(reply.failure(), codexConnectionFallback);
    } else if (!fence.holds()) {
        // Signed out meanwhile: the approval is not handed to anyone.
        setIsAuthorizingCodexMcpConnection(false);
        co_return;
    } else {
        // The service's answer is held to the same rule as the link.
        const QUrl redirect(reply.value()->redirectTo, QUrl::StrictMode);
        // The address is checked before it is opened, and a refused one never reaches the opener.
        // Refusal and a failed open lead to the same message.
        if (isAllowedCodexRedirectURI(redirect) && m_environment.urlOpener.open(redirect)) {
            if (m_pendingCodexMcpAuthorization == approved)
                setPendingCodexMcpAuthorization(std::nullopt);
        } else {
            failure = NativeActionMessageMapper::message(APIError::configuration(approvalNotReturned),
                                                         codexConnectionFallback);
        }
    }
    // The pending request is kept after a failure, so the user can approve it again. After a
    // sign-out the error is not shown, but the flag below is still cleared.
    if (failure && fence.holds())
        setCodexMcpConnectionError(failure);
    setIsAuthorizingCodexMcpConnection(false);
}

// Purely local: neither Codex nor the service is told. It does nothing while an approval is in
// flight, because that request has already been sent.
void AppModel::cancelCodexMcpAuthorization()
{
    if (m_isAuthorizingCodexMcpConnection)
        return;
    setPendingCodexMcpAuthorization(std::nullopt);
    setCodexMcpConnectionError(std::nullopt);
}

} // namespace corvane
