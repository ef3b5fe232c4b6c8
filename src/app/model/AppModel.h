#pragma once

#include "app/model/AppGitHubConnection.h"
#include "app/model/AppLocalWork.h"
#include "app/model/AppModelTypes.h"
#include "app/model/AppOnboarding.h"
#include "app/model/AppPreviews.h"
#include "app/model/AppPushRegistration.h"
#include "app/model/AppSession.h"
#include "app/model/AppWorkspaceContextLoad.h"
#include "app/model/AppWorkspaceInvitations.h"
#include "app/model/LocalWorkEnvironment.h"
#include "core/NativeAuth.h"
#include "platform/Clock.h"
#include "platform/Generation.h"
#include "platform/MonotonicClock.h"
#include "platform/OpenedTaskNotification.h"
#include "platform/Sleep.h"
#include "records/IntegrationKind.h"
#include "records/NativeCodexConnectionState.h"
#include "records/UserProfileDTO.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

class APIClient;
class AppActivation;
class AppIntegrations;
class AppNotificationCenter;
class AskCodebaseViewModel;
class BundleInfo;
class CodebaseAskService;
class CodebaseBrowserService;
class CodebaseBrowserViewModel;
class KeychainStore;
class LocalCodexExecutionService;
class GoalService;
class GoalsViewModel;
class IdeaService;
class IdeasViewModel;
class MainWindowPresenter;
class PushRegistrar;
class ReleaseService;
class RepositoryContext;
struct ReviewDTO;
class ReviewService;
class ReviewWindowCoordinator;
class ReviewsViewModel;
class SessionProvider;
class TaskDetailActions;
class TaskService;
class TasksViewModel;
class UrlOpener;
class UserDefaults;
struct PersonalRunnerEnvironment;
class WorkspaceContext;
class WorkspaceMembersService;

// Everything the application model takes from the program: the program entry
// passes the real facilities, tests pass stand-ins. The referenced objects
// must outlive the model (the program entry owns them for the whole run).
struct AppModelEnvironment {
    const BundleInfo &bundle;
    UserDefaults &defaults;
    std::shared_ptr<KeychainStore> keychain;
    UrlOpener &urlOpener;
    PushRegistrar &pushRegistrar;
    AppActivation &activation;
    AppNotificationCenter &notificationCenter;
    MainWindowPresenter &mainWindowPresenter;
    MonotonicClock monotonicClock = systemMonotonicClock();
    WallClock wallClock = systemWallClock();
    // The main thread's manager for the service and the sign-in backend; the
    // clients make their own when none is given.
    QNetworkAccessManager *network = nullptr;
    // The service's web host, whose invitation links the router accepts.
    QUrl webHost;
    // The waits of the model's own retries (the second session restore, the
    // 503 retries of the start-up calls).
    Sleeper sleep = sleepFor;
    // Makes the integration service on the REST client once the
    // configuration is complete; none until that service exists.
    std::function<std::unique_ptr<AppIntegrations>(APIClient &)> makeIntegrations;
    // The folder panel and the tools of the work on this machine.
    LocalWorkEnvironment localWork;
};

// The composition root and the holder of all app-wide state. The program
// entry makes exactly one, keeps it for the whole run and hands it to the
// shell. It builds every service, store and context the screens use (none
// of the service-facing ones when the configuration is incomplete), and its
// parts, and publishes the state the root view and the shell observe besides
// the parts': the profile, the content zoom, the pending Codex connection
// request and the navigation requests. Lives on the main thread; every
// asynchronous operation resumes there before it touches the model.
//
// Sign-out is a fence: a load, restore, bootstrap or token reply that comes
// back after it writes nothing (m_session below). The operations that never
// throw publish their outcome; the others throw the sentence to show
// (APIError::configuration for an unmet precondition, NativeAuthError for an
// authentication failure).
//
// Its own operations live in several files: AppModel.cpp (construction,
// derived values), AppModelSession.cpp (start-up, what follows a sign-in,
// sign-out), AppModelProfile.cpp (profile, workspace name),
// AppModelRunner.cpp (the Personal Runner's environment), AppModelLinks.cpp
// (the link router, opened notifications, the Codex connection approval),
// AppModelCommands.cpp (Codex on this machine, zoom, small commands) and
// AppModelTaskActions.cpp (the task detail pane's actions).
//
// Its parts are objects of their own with their own state and signals,
// reached through accessors: the sign-in phase and flows (AppSession, whose
// state start-up, the context load and sign-out also write); the workspace
// context load, the workspace switch, the load's failure back-off and the
// reloads (AppWorkspaceContextLoad, which announces the workspace the
// screens' models may hold); the GitHub connection of onboarding and app
// activation (AppGitHubConnection); push registration (AppPushRegistration);
// the work on this machine (AppLocalWork: checkouts, applies, the Codex
// hand-off, local runs, release resolutions), which also finds the previews
// their checkouts; the previews (AppPreviews); the pending workspace
// invitations (AppWorkspaceInvitations); and the onboarding and its GitHub
// and ChatGPT steps (AppOnboarding), which the context load, the GitHub
// connection and the Codex commands write.
class AppModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppModel)

public:
    // ---- the model itself

    using MonotonicTime = std::chrono::steady_clock::time_point;

    // User-defaults keys of the model itself.
    static inline const QString cachedSessionKey = QStringLiteral("corvane.hasAuthenticatedSession");
    static inline const QString deferredWorkspaceSetupKeyPrefix = QStringLiteral("corvane.deferredWorkspaceSetup");
    // Removed at every construction; nothing reads it any more.
    static inline const QString legacyLocalRepositoryPathKey = QStringLiteral("corvane.localRepositoryPath");
    // "corvane://auth/confirmed", the one value the session's requests
    // name as their return address.
    static const QUrl &authConfirmationRedirectURL();

    // Never fails: an incomplete configuration is published as
    // AuthState::configurationError. Starts no work of its own.
    explicit AppModel(AppModelEnvironment environment, QObject *parent = nullptr);
    ~AppModel() override;

    // Runs a task of the model that nobody awaits (the screens' actions
    // too); whatever it lets through is logged, never lost.
    static void startDetached(QCoro::Task<void> task, QString operation);

    // ---- owned objects; the service-facing ones are null when the
    // configuration is incomplete
    SessionProvider *sessionProvider() const { return m_sessionProvider.get(); }
    APIClient *apiClient() const { return m_apiClient.get(); }
    TaskService *taskService() const { return m_taskService.get(); }
    // The state behind the two task screens, on the task service.
    TasksViewModel *tasksViewModel() const { return m_tasksViewModel.get(); }
    AppIntegrations *integrationService() const { return m_integrationService.get(); }
    WorkspaceMembersService *workspaceMembersService() const { return m_workspaceMembersService.get(); }
    // The projects client and the state behind the Projects screen and the
    // project pickers.
    GoalService *goalService() const { return m_goalService.get(); }
    GoalsViewModel *goalsViewModel() const { return m_goalsViewModel.get(); }
    // The ideas client and the state behind the Ideas screen.
    IdeaService *ideaService() const { return m_ideaService.get(); }
    IdeasViewModel *ideasViewModel() const { return m_ideasViewModel.get(); }
    // The one reviews client, shared by the Reviews screen, the review window
    // and the model's own local work, and the Reviews screen's state.
    ReviewService *reviewService() const { return m_reviewService.get(); }
    ReviewsViewModel *reviewsViewModel() const { return m_reviewsViewModel.get(); }
    // The review window's state; there is one, also when the configuration
    // is incomplete.
    ReviewWindowCoordinator &reviewWindow() const { return *m_reviewWindow; }
    // The codebase browser and Ask clients; the one Ask conversation, shown
    // by the shell's Ask sheet; the state behind the Codebase screen.
    CodebaseAskService *codebaseAskService() const { return m_codebaseAskService.get(); }
    CodebaseBrowserService *codebaseBrowserService() const { return m_codebaseBrowserService.get(); }
    AskCodebaseViewModel *codebaseAskViewModel() const { return m_codebaseAskViewModel.get(); }
    CodebaseBrowserViewModel *codebaseBrowserViewModel() const { return m_codebaseBrowserViewModel.get(); }
    // The one client of the release endpoints; none when the configuration
    // is incomplete, and the task list then offers no "Ship together" sheet.
    // Its local resolver is the local work's.
    ReleaseService *releaseService() const { return m_releaseService.get(); }
    WorkspaceContext &workspaceContext() const { return *m_workspaceContext; }
    RepositoryContext &repositoryContext() const { return *m_repositoryContext; }

    // ---- the parts
    // The sign-in phase and its sentence, and the sign-in, sign-up and
    // password flows.
    AppSession &session() const { return *m_appSession; }
    // Whether onboarding shows, and its GitHub and ChatGPT steps.
    AppOnboarding &onboarding() const { return *m_onboarding; }
    // Loading the workspace context and switching workspaces: readiness,
    // the set-up error, the announced workspace, the failure back-off, the
    // Retry and the reloads.
    AppWorkspaceContextLoad &contextLoad() const { return *m_contextLoad; }
    // Connecting GitHub from onboarding, and what app activation does.
    AppGitHubConnection &gitHubConnection() const { return *m_gitHubConnection; }
    // The push permission and the device token's registration.
    AppPushRegistration &pushRegistration() const { return *m_pushRegistration; }
    // The invitations waiting for the signed-in user, and accepting one.
    AppWorkspaceInvitations &workspaceInvitations() const { return *m_workspaceInvitations; }
    // The work on this machine: checkouts, applies, the Codex hand-off, local
    // runs and release resolutions; there is local work also when the
    // configuration is incomplete.
    AppLocalWork &localWork() const { return *m_localWork; }
    // Native previews and validation, web previews; there are previews also
    // when the configuration is incomplete.
    AppPreviews &previews() const { return *m_previews; }
    // The task detail pane's actions on this model (AppModelTaskActions.cpp).
    TaskDetailActions &taskDetailActions();

    // ---- what the program gave, for the screens
    // The service's public web site (its invitation links, its terms and
    // privacy pages), and the opener of outside addresses the screens use.
    const QUrl &webHost() const { return m_environment.webHost; }
    UrlOpener &urlOpener() const { return m_environment.urlOpener; }
    // The user's preferences, for the screens' own (a column's width), and
    // whether the app is the active one, which decides whether lists poll.
    UserDefaults &defaults() const { return m_environment.defaults; }
    AppActivation &activation() const { return m_environment.activation; }
    // The desktop's file panel; null when the program gave none.
    FileChooser *fileChooser() const { return m_environment.localWork.fileChooser; }
    // What the Personal Runner's service takes from the app: its keychain,
    // the defaults holding the pause flag, the process runner and the
    // installation's launcher.
    PersonalRunnerEnvironment personalRunnerEnvironment() const;

    // ---- published state
    double contentZoom() const { return m_contentZoom; }
    int navigationRequestID() const { return m_navigationRequestID; }
    int codebaseAskRequestID() const { return m_codebaseAskRequestID; }
    int integrationRefreshID() const { return m_integrationRefreshID; }
    int billingRefreshID() const { return m_billingRefreshID; }
    const std::optional<UserProfileDTO> &userProfile() const { return m_userProfile; }
    bool needsProfile() const { return m_needsProfile; }
    const std::optional<CodexMcpAuthorizationRequest> &pendingCodexMcpAuthorization() const
    {
        return m_pendingCodexMcpAuthorization;
    }
    bool isAuthorizingCodexMcpConnection() const { return m_isAuthorizingCodexMcpConnection; }
    const std::optional<QString> &codexMcpConnectionError() const { return m_codexMcpConnectionError; }
    // Derived, computed on each read.
    bool isPresentingCodexMcpAuthorization() const
    {
        return m_appSession->authState() == AuthState::signedIn() && m_pendingCodexMcpAuthorization.has_value();
    }
    // The flag under cachedSessionKey; false when never written.
    bool hasCachedAuthenticatedSession() const;

    // ---- start-up and sign-out (AppModelSession.cpp); the sign-in flows
    // are session()'s
    // Once per model; the second call returns at once. Never throws.
    QCoro::Task<void> start();
    // The local clean-up runs also when the service's sign-out fails, whose
    // error is then rethrown.
    QCoro::Task<void> signOut();
    void markAuthenticated();

    // ---- profile and workspace name (AppModelProfile.cpp)
    QCoro::Task<void> saveProfile(QString displayName, bool continueOnboarding = true);
    QCoro::Task<void> saveProfileAvatar(QByteArray data, QString mimeType);
    QCoro::Task<void> removeProfileAvatar();
    QCoro::Task<void> refreshUserProfile();
    QCoro::Task<void> saveWorkspaceName(QString name);
    void deferWorkspaceSetup();

    // ---- links, opened notifications, the Codex connection request
    // (AppModelLinks.cpp)
    // Routes one link the main window was asked to open. Never waits: work
    // that needs the service runs as a task of its own.
    void handleOpenURL(const QUrl &url);
    // Activates the app and raises the main window; whether it found one.
    bool bringMainWindowForward();
    // Sends the approval of the pending Codex connection request and hands
    // it back to the Codex client. Never throws: a failure is published in
    // codexMcpConnectionError and the request stays pending.
    QCoro::Task<void> approveCodexMcpAuthorization();
    // Unless an approval is in flight: forgets the pending request and its error.
    void cancelCodexMcpAuthorization();
    // The task of the last opened notification, once.
    std::optional<OpenedTaskNotification> consumePendingTaskNotification();

    // ---- Codex sign-in on this machine and small commands (AppModelCommands.cpp)
    // Never throws; with publishFailures false a failure leaves no sentence.
    QCoro::Task<void> checkCodexConnection(bool publishFailures = true);
    // Publishes its outcome and also throws its failure.
    QCoro::Task<void> connectCodex();
    void cancelCodexConnection();
    // Clamps (not finite: the standard zoom), publishes and stores.
    void setContentZoom(double zoom);
    void zoomIn();
    void zoomOut();
    void resetZoom();
    void requestCodebaseAsk();
    // Prepares a question about the review's pull request, in the review's
    // repository (a task detail wins over the review's task summary), then
    // asks the shell for the Ask panel. Nothing without the Ask view model.
    void askCodebase(const ReviewDTO &review, const std::optional<TaskDetailDTO> &taskDetail = std::nullopt);
    // None selects all repositories.
    void selectRepository(const std::optional<QString> &repositoryID);
    // Asks the app to show the window with this identifier
    // ("review-changes"): the program entry answers windowRequested.
    void openWindow(const QString &identifier);

Q_SIGNALS:
    // The profile, whether it needs a name, or the Codex connection request
    // changed: the views that show them repaint.
    void changed();
    // The zoom changed: every screen lays itself out again.
    void contentZoomChanged();
    // Requests, each answered once per increment: open the notified task,
    // present the Ask panel, read the integrations' or the plan's state again.
    void navigationRequestIDChanged();
    void codebaseAskRequestIDChanged();
    void integrationRefreshIDChanged();
    void billingRefreshIDChanged();
    void windowRequested(const QString &identifier);

private:
    // ---- construction (AppModel.cpp)
    void setUpCodebase();
    // Connects the context load's workspaceChanged() to the reset of every
    // view model made here.
    void resetScreenModelsOnWorkspaceChange();
    // Application termination: stops this machine's runs and previews.
    void handleApplicationWillTerminate();

    // ---- setters: each compares, assigns and signals a real change only
    void publishContentZoom(double zoom);
    void setNavigationRequestID(int id);
    void setCodebaseAskRequestID(int id);
    void setIntegrationRefreshID(int id);
    void setBillingRefreshID(int id);
    void setUserProfile(std::optional<UserProfileDTO> profile);
    void setNeedsProfile(bool needs);
    void setPendingCodexMcpAuthorization(std::optional<CodexMcpAuthorizationRequest> request);
    void setIsAuthorizingCodexMcpConnection(bool authorizing);
    void setCodexMcpConnectionError(std::optional<QString> error);

    // ---- start-up and sign-out (AppModelSession.cpp)
    // A sign-in flow (restored false) or the second restore made a session:
    // remembered, then on to the workspace context.
    QCoro::Task<void> continueWithSession(bool restored);
    // Everything of the signed-in user that sign-out forgets locally.
    void cleanUpAfterSignOut();
    // The backend ended the session (it refused a renewal): every screen
    // goes back to sign-in at once, saying so.
    QCoro::Task<void> endExpiredSession();

    // ---- profile (AppModelProfile.cpp)
    void applyProfileReply(const UserProfileResponse &reply);

    // ---- links and opened notifications (AppModelLinks.cpp)
    void receiveCodexMcpAuthorization(const CodexMcpAuthorizationRequest &request);
    QCoro::Task<void> traceURLContext();
    // An opened push notification ("corvane.remoteNotificationOpened"):
    // brings the window forward, switches to the notified task's workspace
    // when the user has it, and asks the shell to open the task
    // (consumePendingTaskNotification, navigationRequestID).
    void handleOpenedNotification(const QVariantMap &userInfo);
    QCoro::Task<void> openNotifiedTask(OpenedTaskNotification notification);
    // The signed-in user's id, as the traces name it.
    std::optional<QString> traceUserID() const;

    // ---- state
    AppModelEnvironment m_environment;

    // Owned objects, declared so that each goes before what it uses.
    std::unique_ptr<WorkspaceContext> m_workspaceContext;
    std::unique_ptr<RepositoryContext> m_repositoryContext;
    std::unique_ptr<SessionProvider> m_sessionProvider;
    std::unique_ptr<APIClient> m_apiClient;
    std::unique_ptr<TaskService> m_taskService;
    std::unique_ptr<TasksViewModel> m_tasksViewModel;
    std::unique_ptr<AppIntegrations> m_integrationService;
    std::unique_ptr<WorkspaceMembersService> m_workspaceMembersService;
    std::unique_ptr<GoalService> m_goalService;
    std::unique_ptr<GoalsViewModel> m_goalsViewModel;
    std::unique_ptr<IdeaService> m_ideaService;
    std::unique_ptr<IdeasViewModel> m_ideasViewModel;
    std::unique_ptr<ReviewService> m_reviewService;
    std::unique_ptr<ReviewsViewModel> m_reviewsViewModel;
    std::unique_ptr<ReviewWindowCoordinator> m_reviewWindow;
    // Each view model is declared after its service, so it goes first.
    std::unique_ptr<CodebaseAskService> m_codebaseAskService;
    std::unique_ptr<CodebaseBrowserService> m_codebaseBrowserService;
    std::unique_ptr<AskCodebaseViewModel> m_codebaseAskViewModel;
    std::unique_ptr<CodebaseBrowserViewModel> m_codebaseBrowserViewModel;
    std::unique_ptr<ReleaseService> m_releaseService;
    std::unique_ptr<AppOnboarding> m_onboarding = std::make_unique<AppOnboarding>();

    // Published.
    double m_contentZoom = 1.0;
    int m_navigationRequestID = 0;
    int m_codebaseAskRequestID = 0;
    int m_integrationRefreshID = 0;
    int m_billingRefreshID = 0;
    std::optional<UserProfileDTO> m_userProfile;
    bool m_needsProfile = false;
    std::optional<CodexMcpAuthorizationRequest> m_pendingCodexMcpAuthorization;
    bool m_isAuthorizingCodexMcpConnection = false;
    std::optional<QString> m_codexMcpConnectionError;

    // Bookkeeping.
    bool m_hasStarted = false;
    // Set by an opened push notification, taken by the shell; forgotten at
    // sign-out.
    std::optional<OpenedTaskNotification> m_pendingTaskNotification;
    // Advanced at every sign-out (start and end): a flow that took a token
    // before it waited writes nothing once its token is stale. The parts and
    // the links and Codex flows fence their writes with it too.
    Generation m_session;
    // Advanced by every GitHub authorization attempt and by a superseded one
    // (the GitHub connection's), read by the context load: a set-up read
    // begun before an attempt does not undo what the attempt confirmed.
    Generation m_gitHubAttempts;

    // The parts, after the generations their fences read and the objects
    // they use, so that they go first.
    std::unique_ptr<AppSession> m_appSession;
    std::unique_ptr<AppWorkspaceInvitations> m_workspaceInvitations;
    std::unique_ptr<AppPushRegistration> m_pushRegistration;
    std::unique_ptr<AppWorkspaceContextLoad> m_contextLoad;
    // After the context load it drives.
    std::unique_ptr<AppGitHubConnection> m_gitHubConnection;
    // After the services, so it goes before them: its destruction waits for
    // the local runs, which use everything above.
    std::unique_ptr<AppLocalWork> m_localWork;
    // Last, so it goes first: a preview's work ends before the services
    // and the local work it reads.
    std::unique_ptr<AppPreviews> m_previews;
};

} // namespace corvane
