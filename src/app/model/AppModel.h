#pragma once

#include "app/model/AppLocalWork.h"
#include "app/model/AppModelTypes.h"
#include "app/model/AppOnboarding.h"
#include "app/model/AppPreviews.h"
#include "app/model/AppSession.h"
#include "app/model/AppWorkspaceInvitations.h"
#include "app/model/LocalWorkEnvironment.h"
#include "app/model/AppWorkspaceContextLoad.h"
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
#include <exception>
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
// the parts': the profile, the content zoom and the navigation requests. Lives on the main thread; every
// asynchronous operation resumes there before it touches the model.
//
// Sign-out is a fence: a load, restore, bootstrap or token reply that comes
// back after it writes nothing (m_session below). The operations that never
// throw publish their outcome; the others throw the sentence to show
// (APIError::configuration for an unmet precondition, NativeAuthError for an
// authentication failure).
//
// Its operations live in several files: AppModel.cpp (construction, derived
// values), AppModelSession.cpp (start-up, what follows a sign-in, sign-out),
// AppModelNotifications.cpp (push registration), AppModelProfile.cpp
// (profile, workspace name), AppModelRunner.cpp (the Personal Runner's
// environment), and AppModelLinks.cpp, AppModelGitHub.cpp, AppModelCommands.cpp
// (links, opened notifications, GitHub, Codex, small commands).
//
// Its parts are objects of their own with their own state and signals,
// reached through accessors: the sign-in phase and flows (AppSession, whose
// state start-up, the context load and sign-out also write); the workspace
// context load, the workspace switch and the load's failure back-off
// (AppWorkspaceContextLoad, which announces the workspace the screens'
// models may hold); the work on this machine (AppLocalWork: checkouts,
// applies, the Codex hand-off, local runs, release resolutions), which also
// finds the previews their checkouts; the previews (AppPreviews); the
// pending workspace invitations (AppWorkspaceInvitations); and the
// onboarding and its GitHub and ChatGPT steps (AppOnboarding), which the
// context load, the GitHub flow and the Codex commands write.
class AppModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppModel)

public:
    using MonotonicTime = std::chrono::steady_clock::time_point;

    // User-defaults keys of the model itself.
    static inline const QString cachedSessionKey = QStringLiteral("corvane.hasAuthenticatedSession");
    static inline const QString deferredWorkspaceSetupKeyPrefix = QStringLiteral("corvane.deferredWorkspaceSetup");
    // Removed at every construction; nothing reads it any more.
    static inline const QString legacyLocalRepositoryPathKey = QStringLiteral("corvane.localRepositoryPath");
    // "corvane://auth/confirmed", the one value the session's requests
    // name as their return address.
    static const QUrl &authConfirmationRedirectURL();
    // The bundle's identifier, when its information keys name none.
    static inline const QString defaultBundleIdentifier = QStringLiteral("com.corvane.Corvane");

    // Never fails: an incomplete configuration is published as
    // AuthState::configurationError. Starts no work of its own.
    explicit AppModel(AppModelEnvironment environment, QObject *parent = nullptr);
    ~AppModel() override;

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
    // Native previews and validation, web previews; there are previews also
    // when the configuration is incomplete.
    AppPreviews &previews() const { return *m_previews; }
    // The sign-in phase and its sentence, and the sign-in, sign-up and
    // password flows.
    AppSession &session() const { return *m_appSession; }
    // Whether onboarding shows, and its GitHub and ChatGPT steps.
    AppOnboarding &onboarding() const { return *m_onboarding; }
    // The invitations waiting for the signed-in user, and accepting one.
    AppWorkspaceInvitations &workspaceInvitations() const { return *m_workspaceInvitations; }
    // Loading the workspace context and switching workspaces: readiness,
    // the set-up error, the announced workspace and the failure back-off.
    AppWorkspaceContextLoad &contextLoad() const { return *m_contextLoad; }
    // The task detail pane's actions on this model (AppModelTaskActions.cpp).
    TaskDetailActions &taskDetailActions();
    // What the Personal Runner's service takes from the app: its keychain,
    // the defaults holding the pause flag, the process runner and the
    // installation's launcher.
    PersonalRunnerEnvironment personalRunnerEnvironment() const;
    WorkspaceContext &workspaceContext() const { return *m_workspaceContext; }
    RepositoryContext &repositoryContext() const { return *m_repositoryContext; }
    // The work on this machine: checkouts, applies, the Codex hand-off, local
    // runs and release resolutions; there is local work also when the
    // configuration is incomplete.
    AppLocalWork &localWork() const { return *m_localWork; }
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

    // ---- derived values, computed on each read
    bool isPresentingCodexMcpAuthorization() const
    {
        return m_appSession->authState() == AuthState::signedIn() && m_pendingCodexMcpAuthorization.has_value();
    }
    // The flag under cachedSessionKey; false when never written.
    bool hasCachedAuthenticatedSession() const;

    // ---- start-up and sign-out; the sign-in flows are session()'s
    // Once per model; the second call returns at once. Never throws.
    QCoro::Task<void> start();
    // The local clean-up runs also when the service's sign-out fails, whose
    // error is then rethrown.
    QCoro::Task<void> signOut();
    void markAuthenticated();

    // ---- push registration
    // "production" or "development", from the bundle's APNsEnvironment.
    QString apnsEnvironment() const;
    QString bundleIdentifier() const;
    const std::optional<QString> &nativeDeviceToken() const { return m_nativeDeviceToken; }
    const std::optional<QString> &registeredNativeDeviceToken() const { return m_registeredNativeDeviceToken; }
    QCoro::Task<void> storeDeviceToken(QByteArray deviceToken);
    // Asks for permission once per run; the answer arrives later.
    void requestNativeNotificationRegistration();
    QCoro::Task<void> registerNativeDeviceToken();
    QCoro::Task<void> unregisterNativeDeviceToken();

    // ---- profile and workspace name
    QCoro::Task<void> saveProfile(QString displayName, bool continueOnboarding = true);
    QCoro::Task<void> saveProfileAvatar(QByteArray data, QString mimeType);
    QCoro::Task<void> removeProfileAvatar();
    QCoro::Task<void> refreshUserProfile();
    QCoro::Task<void> saveWorkspaceName(QString name);
    void deferWorkspaceSetup();

    // Asks the app to show the window with this identifier
    // ("review-changes"): the program entry answers windowRequested.
    void openWindow(const QString &identifier);

Q_SIGNALS:
    void windowRequested(const QString &identifier);
    void contentZoomChanged();
    void navigationRequestIDChanged();
    void codebaseAskRequestIDChanged();
    void integrationRefreshIDChanged();
    void billingRefreshIDChanged();
    void userProfileChanged();
    void needsProfileChanged();
    void pendingCodexMcpAuthorizationChanged();
    void isAuthorizingCodexMcpConnectionChanged();
    void codexMcpConnectionErrorChanged();

private:
    // ---- setters: each compares, assigns and signals a real change only.
    // The links, GitHub and commands parts write their published fields
    // through these too.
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

    // Connects the context load's workspaceChanged() to the reset of every
    // view model made here.
    void resetScreenModelsOnWorkspaceChange();

    // ---- push registration (AppModelNotifications.cpp)
    void handleDeviceTokenNotification(const QByteArray &deviceToken);
    void handleDeviceTokenFailure(const QString &error);
    QCoro::Task<void> answerNotificationAuthorization();
    void recordRegistration(const QString &outcome, const std::optional<QString> &detail = std::nullopt) const;

    // ---- profile (AppModelProfile.cpp)
    void applyProfileReply(const UserProfileResponse &reply);

    // ---- application termination: stops this machine's runs and previews.
    void handleApplicationWillTerminate();

    // An opened push notification ("corvane.remoteNotificationOpened"):
    // brings the window forward, switches to the notified task's workspace
    // when the user has it, and asks the shell to open the task
    // (consumePendingTaskNotification, navigationRequestID).
    void handleOpenedNotification(const QVariantMap &userInfo);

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
    // Advanced at every sign-out (start and end): a flow that took a token
    // before it waited writes nothing once its token is stale. The links,
    // GitHub and Codex flows fence their writes with it too.
    Generation m_session;
    // After the session generation, which their fences read: they go first.
    std::unique_ptr<AppSession> m_appSession;
    std::unique_ptr<AppWorkspaceInvitations> m_workspaceInvitations;
    // GitHub onboarding flags, driven by the GitHub part and reset here.
    bool m_isGitHubOAuthFlowActive = false;
    bool m_hasHandledGitHubOAuthReturn = false;
    // Set by an opened push notification, taken by the shell; forgotten at
    // sign-out.
    std::optional<OpenedTaskNotification> m_pendingTaskNotification;
    // The system's push token (lower-case hex), kept across sign-outs; the
    // registration state belongs to one signed-in user.
    std::optional<QString> m_nativeDeviceToken;
    std::optional<QString> m_registeredNativeDeviceToken;
    std::optional<QString> m_nativeDeviceTokenRegistrationInFlight;
    bool m_nativeNotificationRegistrationRequested = false;

public:
    // The GitHub connection's time limits: how long an authorization started
    // here waits for its browser return, how long the service has to confirm
    // the connection; how often activation refreshes GitHub access during
    // onboarding, and the age at which it reloads a ready workspace context.
    static constexpr std::chrono::seconds gitHubAuthorizationReturnLimit{120};
    static constexpr std::chrono::seconds gitHubStatusConfirmationLimit{30};
    static constexpr std::chrono::seconds onboardingGitHubRefreshInterval{120};
    static constexpr std::chrono::seconds staleWorkspaceContextAge{300};

    // Runs a task of the model that nobody awaits (the screens' actions
    // too); whatever it lets through is logged, never lost.
    static void startDetached(QCoro::Task<void> task, QString operation);

    // ---- links and opened notifications (AppModelLinks.cpp)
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

    // ---- GitHub connection and app activation (AppModelGitHub.cpp)
    // Opens GitHub's authorization page for the selected workspace, then
    // waits gitHubAuthorizationReturnLimit for the return link. Throws
    // APIError::configuration when the workspace is not ready or there is no
    // integration service; a page that could not be had or opened is also
    // published as the onboarding GitHub error.
    QCoro::Task<void> startGitHubConnection();
    // A GitHub return link. It counts only for an attempt started here that
    // still waits and is within its time limit; anything else is traced.
    void handleGitHubOAuthCallback(GitHubOAuthCallback result);
    // The app became active: refreshes GitHub access during onboarding, or
    // reloads a stale context, or retries a failed load whose back-off has
    // passed. Never throws.
    QCoro::Task<void> handleScenePhaseChange();
    // Never throw; failures show in the contexts' own error fields.
    QCoro::Task<void> reloadRepositories();
    QCoro::Task<void> retryWorkspaceContext();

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
    // None selects all repositories.
    void selectRepository(const std::optional<QString> &repositoryID);
    // The task of the last opened notification, once.
    std::optional<OpenedTaskNotification> consumePendingTaskNotification();

private:
    static QString authStateTraceLabel(const AuthState &state);
    static QString gitHubOAuthErrorCategory(const std::exception_ptr &error);

    // Links.
    void receiveCodexMcpAuthorization(const CodexMcpAuthorizationRequest &request);
    QCoro::Task<void> traceURLContext();
    QCoro::Task<void> openNotifiedTask(OpenedTaskNotification notification);
    std::optional<QString> traceUserID() const;
    void recordGitHubOAuthEvent(const QString &event, const QString &outcome,
                                const std::optional<QString> &detail = std::nullopt) const;

    // GitHub.
    bool isGitHubOAuthFlowWithinLimit() const;
    void expireGitHubOAuthFlowNow();
    QCoro::Task<void> expireGitHubOAuthFlow(Generation::Token attempt);
    QCoro::Task<void> reconcileGitHubConnection();
    QCoro::Task<void> refreshGitHubAccess();

    // Advanced by every GitHub authorization attempt and by a superseded
    // one: a time limit whose token is stale belongs to an attempt that is over.
    Generation m_gitHubOAuthFlow;
    std::optional<MonotonicTime> m_gitHubOAuthFlowStartedAt;
    // A reconciliation or a GitHub access refresh runs; at most one at a time.
    bool m_isRefreshingGitHubAccess = false;
    std::optional<MonotonicTime> m_lastGitHubAccessRefreshAt;

    // ---- the codebase browser and Ask (AppModel.cpp); none of these
    // exists when the configuration is incomplete
public:
    CodebaseAskService *codebaseAskService() const { return m_codebaseAskService.get(); }
    CodebaseBrowserService *codebaseBrowserService() const { return m_codebaseBrowserService.get(); }
    // The one Ask conversation, shown by the shell's Ask sheet.
    AskCodebaseViewModel *codebaseAskViewModel() const { return m_codebaseAskViewModel.get(); }
    // The state behind the Codebase screen.
    CodebaseBrowserViewModel *codebaseBrowserViewModel() const { return m_codebaseBrowserViewModel.get(); }
    // Prepares a question about the review's pull request, in the review's
    // repository (a task detail wins over the review's task summary), then
    // asks the shell for the Ask panel. Nothing without the Ask view model.
    void askCodebase(const ReviewDTO &review, const std::optional<TaskDetailDTO> &taskDetail = std::nullopt);

private:
    void setUpCodebase();
    // Each view model is declared after its service, so it goes first.
    std::unique_ptr<CodebaseAskService> m_codebaseAskService;
    std::unique_ptr<CodebaseBrowserService> m_codebaseBrowserService;
    std::unique_ptr<AskCodebaseViewModel> m_codebaseAskViewModel;
    std::unique_ptr<CodebaseBrowserViewModel> m_codebaseBrowserViewModel;

    // ---- release batches
public:
    // The one client of the release endpoints; none when the configuration
    // is incomplete, and the task list then offers no "Ship together" sheet.
    // Its local resolver is the local work's.
    ReleaseService *releaseService() const { return m_releaseService.get(); }

private:
    std::unique_ptr<ReleaseService> m_releaseService;

    // After the contexts, parts and generations it reads, so it goes
    // before them.
    std::unique_ptr<AppWorkspaceContextLoad> m_contextLoad;

    // After the services, so it goes before them: its destruction waits for
    // the local runs, which use everything above.
    std::unique_ptr<AppLocalWork> m_localWork;

    // Last, so it goes first: a preview's work ends before the services
    // and the local work it reads.
    std::unique_ptr<AppPreviews> m_previews;
};

} // namespace corvane
