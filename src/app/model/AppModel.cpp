/*
 * Builds the whole object graph of the application model in one constructor and keeps the small
 * setters that publish its state. Construction runs in layers: stored preferences and contexts,
 * then the service clients and view models if both configurations can be read, then the parts,
 * which are made in either case and receive null pointers for what could not be built. Since the
 * parts refer to each other, the order of the statements matters, and a link to a part made later
 * goes through a lambda that looks it up when called. After that, signals drive the rest: a
 * workspace change resets the view models, while notifications, activation and termination are
 * passed to the part concerned.
 */
#include "app/model/AppModel.h"

#include "app/model/AppIntegrations.h"
#include "app/model/AppLocalWork.h"
#include "app/model/AppPreviews.h"
#include "app/model/ContentZoom.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "context/WorkspaceMembersService.h"
#include "core/APIClient.h"
#include "core/APIConfiguration.h"
#include "core/SessionProvider.h"
#include "platform/AppActivation.h"
#include "platform/ChangeNotification.h"
#include "core/SupabaseConfiguration.h"
#include "features/codebase/AskCodebaseViewModel.h"
#include "features/codebase/CodebaseAskService.h"
#include "features/codebase/CodebaseBrowserService.h"
#include "features/releases/ReleaseService.h"
#include "features/codebase/CodebaseBrowserViewModel.h"
#include "features/projects/GoalService.h"
#include "features/projects/GoalsViewModel.h"
#include "features/ideas/IdeaService.h"
#include "features/ideas/IdeasViewModel.h"
#include "features/review/ReviewService.h"
#include "features/review/ReviewWindowCoordinator.h"
#include "features/review/ReviewsViewModel.h"
#include "features/tasks/TaskService.h"
#include "features/tasks/TasksViewModel.h"
#include "local/webpreview/LocalWebPreviewController.h"
#include "platform/AppNotificationCenter.h"
#include "platform/UserDefaults.h"

namespace corvane {

namespace {
// Published in place of the caught error's own text, which the constructor drops.
const QString configurationIncomplete =
    QStringLiteral("Corvane could not start because its app configuration is incomplete.");
} // namespace

// The parameter is moved into m_environment before the body runs, so everything below must read
// m_environment; the parameter itself is moved-from by then.
AppModel::AppModel(AppModelEnvironment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
    UserDefaults &defaults = m_environment.defaults;
    // Assigned directly and not through publishContentZoom: nothing can be connected to this
    // object yet, so a signal would reach nobody.
    m_contentZoom = contentZoom::stored(defaults);

    m_workspaceContext = std::make_unique<WorkspaceContext>(defaults);
    m_repositoryContext = std::make_unique<RepositoryContext>(defaults);
    defaults.remove(legacyLocalRepositoryPathKey);

    std::optional<APIConfiguration> apiConfiguration;
    std::optional<SupabaseConfiguration> supabaseConfiguration;
    // Both configurations count or neither does. If the first is read and the second throws, the
    // first is cleared again, so the block below is skipped as a whole.
    try {
        apiConfiguration = APIConfiguration::fromBundle(m_environment.bundle);
        supabaseConfiguration = SupabaseConfiguration::fromBundle(m_environment.bundle);
    } catch (const APIError &) {
        // The configuration's own sentence names keys the user cannot change.
        apiConfiguration.reset();
        supabaseConfiguration.reset();
    }

    if (apiConfiguration && supabaseConfiguration) {
        // The order in this block follows the references: the API client is given the session
        // provider, and the services are given the API client. The members are declared in the
        // same order, so destruction runs the other way round.
        m_sessionProvider = std::make_unique<SessionProvider>(
            *supabaseConfiguration, m_environment.keychain, defaults, m_environment.urlOpener, m_environment.network,
            AuthClientSettings{.now = m_environment.wallClock});
        // A signal handler cannot await, so the clean-up runs as a detached task that logs
        // whatever it lets through.
        connect(&m_sessionProvider->authClient(), &AuthClient::sessionEnded, this,
                [this] { startDetached(endExpiredSession(), QStringLiteral("endExpiredSession")); });
        m_apiClient = std::make_unique<APIClient>(*apiConfiguration, m_environment.network, m_sessionProvider.get());
        m_taskService = std::make_unique<TaskService>(*m_apiClient);
        // The view model is built on a reference to its service, so the service has to be made
        // first. The same pairing repeats below for goals, ideas and reviews.
        m_tasksViewModel = std::make_unique<TasksViewModel>(
            *m_taskService, TasksViewModelEnvironment{.monotonicClock = m_environment.monotonicClock});
        // The factory may be empty even with a complete configuration. m_integrationService then
        // stays null, and the GitHub connection below is handed that null pointer.
        if (m_environment.makeIntegrations)
            m_integrationService = m_environment.makeIntegrations(*m_apiClient);
        // The default lifetime is spelled out only because the clock is the argument after it.
        m_workspaceMembersService = std::make_unique<WorkspaceMembersService>(
            *m_apiClient, WorkspaceMembersService::defaultCacheTTL, m_environment.monotonicClock);
        m_goalService = std::make_unique<GoalService>(*m_apiClient);
        m_goalsViewModel = std::make_unique<GoalsViewModel>(
            *m_goalService, GoalsViewModelEnvironment{.monotonicClock = m_environment.monotonicClock});
        m_ideaService = std::make_unique<IdeaService>(*m_apiClient);
        m_ideasViewModel = std::make_unique<IdeasViewModel>(
            *m_ideaService, IdeasViewModelEnvironment{.monotonicClock = m_environment.monotonicClock});
        m_reviewService = std::make_unique<ReviewService>(*m_apiClient);
        m_reviewsViewModel = std::make_unique<ReviewsViewModel>(
            *m_reviewService, ReviewsViewModelEnvironment{.monotonicClock = m_environment.monotonicClock});
        setUpCodebase();
        m_releaseService = std::make_unique<ReleaseService>(*m_apiClient);
    }

    // Made in either case, since the sign-in state has to be published even when there is nothing
    // to sign in to; sessionProvider is null then.
    m_appSession = std::make_unique<AppSession>(AppSessionEnvironment{
        .session = m_session,
        .sessionProvider = m_sessionProvider.get(),
        .sleep = m_environment.sleep,
        .continueWithSession = [this](bool restored) { return continueWithSession(restored); },
        .forgetSession = [this] { m_environment.defaults.remove(cachedSessionKey); },
    });
    // Both pointers are set in the same block above, so a null one means that the configuration
    // was incomplete. The state lives in the AppSession, which is why this has to wait until that
    // exists.
    if (!m_sessionProvider || !m_apiClient)
        m_appSession->setAuthState(AuthState::configurationError(configurationIncomplete));
    m_pushRegistration = std::make_unique<AppPushRegistration>(AppPushRegistrationEnvironment{
        .bundle = m_environment.bundle,
        .pushRegistrar = m_environment.pushRegistrar,
        .notificationCenter = m_environment.notificationCenter,
        .session = m_session,
        .apiClient = m_apiClient.get(),
        .sessionProvider = m_sessionProvider.get(),
    });
    // The invitations and the context load need each other. The invitations come first, and their
    // lambda reads m_contextLoad only when it is called; binding to *m_contextLoad here would
    // dereference a null pointer.
    m_workspaceInvitations = std::make_unique<AppWorkspaceInvitations>(AppWorkspaceInvitationsEnvironment{
        .session = m_session,
        .sessionProvider = m_sessionProvider.get(),
        .members = m_workspaceMembersService.get(),
        .loadJoinedWorkspace =
            [this](QString workspaceID) { return m_contextLoad->loadWorkspaceContext(false, std::move(workspaceID)); },
    });
    // Dereferences m_appSession and m_workspaceInvitations, so both must have been made above.
    // m_onboarding exists already, from its member initializer.
    m_contextLoad = std::make_unique<AppWorkspaceContextLoad>(AppWorkspaceContextLoadEnvironment{
        .session = m_session,
        .gitHubAttempts = m_gitHubAttempts,
        .sessionProvider = m_sessionProvider.get(),
        .apiClient = m_apiClient.get(),
        .workspaces = *m_workspaceContext,
        .repositories = *m_repositoryContext,
        .appSession = *m_appSession,
        .onboarding = *m_onboarding,
        .invitations = *m_workspaceInvitations,
        .defaults = defaults,
        .monotonicClock = m_environment.monotonicClock,
        .wallClock = m_environment.wallClock,
        .sleep = m_environment.sleep,
        .publishProfile =
            [this](UserProfileDTO profile) {
                // Read before the profile is moved away in the next statement.
                const bool needsDisplayName = profile.needsDisplayName;
                setUserProfile(std::move(profile));
                setNeedsProfile(needsDisplayName);
            },
        .needsProfile = [this] { return m_needsProfile; },
        .registerForNotifications = [this]() -> QCoro::Task<void> {
            // The lambda is not a coroutine: the permission request is made as soon as it is
            // called, and the caller gets only the token registration to await.
            m_pushRegistration->requestNativeNotificationRegistration();
            return m_pushRegistration->registerNativeDeviceToken();
        },
    });
    m_gitHubConnection = std::make_unique<AppGitHubConnection>(AppGitHubConnectionEnvironment{
        .session = m_session,
        .attempts = m_gitHubAttempts,
        .sessionProvider = m_sessionProvider.get(),
        .apiClient = m_apiClient.get(),
        .integrations = m_integrationService.get(),
        .workspaces = *m_workspaceContext,
        .repositories = *m_repositoryContext,
        .appSession = *m_appSession,
        .onboarding = *m_onboarding,
        .contextLoad = *m_contextLoad,
        .urlOpener = m_environment.urlOpener,
        .activation = m_environment.activation,
        .monotonicClock = m_environment.monotonicClock,
        .sleep = m_environment.sleep,
        .traceUserID = [this] { return traceUserID(); },
        .refreshIntegrations = [this] { setIntegrationRefreshID(m_integrationRefreshID + 1); },
    });
    // One view model stands for all of them, as they are made in the same block. This comes after
    // the context load, whose signal is connected here.
    if (m_tasksViewModel)
        resetScreenModelsOnWorkspaceChange();
    // The keychain is dereferenced whether or not the configuration is complete, so the
    // environment must always supply one.
    m_localWork = std::make_unique<AppLocalWork>(AppLocalWorkEnvironment{
        .localWork = m_environment.localWork,
        .urlOpener = m_environment.urlOpener,
        .defaults = defaults,
        .keychain = *m_environment.keychain,
        .apiClient = m_apiClient.get(),
        .tasks = m_taskService.get(),
        .tasksViewModel = m_tasksViewModel.get(),
        .reviews = m_reviewService.get(),
    });
    // The release service is made long before the local work that owns the resolver, so the
    // resolver is handed over afterwards.
    if (m_releaseService)
        m_releaseService->setLocalResolver(m_localWork->localReleaseResolver());
    m_reviewWindow = std::make_unique<ReviewWindowCoordinator>();
    // The bound functions hold a plain pointer to the local work, so it must be made before the
    // previews and outlive them.
    m_previews = std::make_unique<AppPreviews>(AppPreviewsEnvironment{
        .localWork = m_environment.localWork,
        .urlOpener = m_environment.urlOpener,
        .tasks = m_taskService.get(),
        .reviews = m_reviewService.get(),
        .sourceRepositoryURL = std::bind_front(&AppLocalWork::sourceRepositoryURL, m_localWork.get()),
        .verifiedMappedCheckout = std::bind_front(&AppLocalWork::verifiedMappedCheckout, m_localWork.get()),
        .resolveLocalCheckout = std::bind_front(&AppLocalWork::resolveLocalCheckout, m_localWork.get()),
        .retainedTaskWorktree = std::bind_front(&AppLocalWork::retainedTaskWorktree, m_localWork.get()),
    });

    // Connected with this model as the context: nothing is delivered once it
    // is gone, and posts from other threads arrive queued on the main thread.
    AppNotificationCenter &center = m_environment.notificationCenter;
    connect(&center, &AppNotificationCenter::remoteNotificationOpened, this, &AppModel::handleOpenedNotification);
    connect(&center, &AppNotificationCenter::applicationWillTerminate, this,
            &AppModel::handleApplicationWillTerminate);
    // Only becoming active starts work; losing activation is ignored.
    connect(&m_environment.activation, &AppActivation::activeChanged, this, [this](bool active) {
        if (active)
            startDetached(m_gitHubConnection->handleScenePhaseChange(), QStringLiteral("handleScenePhaseChange"));
    });
}

// Defined here and not in the header because the unique_ptr members need the complete types, which
// the header only forward-declares.
AppModel::~AppModel() = default;

// Requires the context load and all the view models to exist. Each view model is the receiver of
// its own connection, so Qt drops that connection when the view model is destroyed. A new view
// model that holds workspace records needs a line here too.
void AppModel::resetScreenModelsOnWorkspaceChange()
{
    // One signal for all of them: a screen's model never holds records of
    // a workspace the session no longer names.
    const AppWorkspaceContextLoad *load = m_contextLoad.get();
    constexpr auto changed = &AppWorkspaceContextLoad::workspaceChanged;
    connect(load, changed, m_tasksViewModel.get(), &TasksViewModel::reset);
    connect(load, changed, m_goalsViewModel.get(), &GoalsViewModel::reset);
    connect(load, changed, m_ideasViewModel.get(), &IdeasViewModel::reset);
    connect(load, changed, m_reviewsViewModel.get(), &ReviewsViewModel::reset);
    connect(load, changed, m_codebaseBrowserViewModel.get(), &CodebaseBrowserViewModel::reset);
    connect(load, changed, m_codebaseAskViewModel.get(), &AskCodebaseViewModel::reset);
}

// ---- the codebase browser and Ask

void AppModel::setUpCodebase()
{
    // The Ask diagnostics reach the log only.
    m_codebaseAskService = std::make_unique<CodebaseAskService>(*m_apiClient);
    m_codebaseBrowserService = std::make_unique<CodebaseBrowserService>(*m_apiClient);
    // The view models take references to the services, so both services are made first.
    m_codebaseAskViewModel = std::make_unique<AskCodebaseViewModel>(*m_codebaseAskService);
    m_codebaseBrowserViewModel = std::make_unique<CodebaseBrowserViewModel>(*m_codebaseBrowserService);
}

void AppModel::askCodebase(const ReviewDTO &review, const std::optional<TaskDetailDTO> &taskDetail)
{
    // Null when the configuration was incomplete; no panel is requested then.
    if (!m_codebaseAskViewModel)
        return;
    m_codebaseAskViewModel->prepareReviewQuestion(CodebaseAskReviewContext::make(review, taskDetail),
                                                  review.repository.id);
    // Comes after the preparation, so that the question is already in place when the panel is
    // asked for.
    requestCodebaseAsk();
}

void AppModel::openWindow(const QString &identifier)
{
    Q_EMIT windowRequested(identifier);
}

const QUrl &AppModel::authConfirmationRedirectURL()
{
    // The qualification is needed: inside the class the bare name finds this member, which would
    // then call itself without end.
    return corvane::authConfirmationRedirectURL();
}

bool AppModel::hasCachedAuthenticatedSession() const
{
    // Also false again after the session part's forgetSession has removed the key.
    return m_environment.defaults.boolean(cachedSessionKey).value_or(false);
}

void AppModel::handleApplicationWillTerminate()
{
    // This machine's task runs stop here; the model's destruction waits for
    // them. The web preview stops at once, its files with it.
    m_localWork->stopLocalRunsForTermination();
    m_previews->localWebPreviewController().stopForAppTermination();
}

// ---- setters

void AppModel::publishContentZoom(double zoom)
{
    // Publishes only; limiting the value to its range and storing it are left to setContentZoom.
    assign(this, m_contentZoom, zoom, &AppModel::contentZoomChanged);
}

void AppModel::setNavigationRequestID(int id)
{
    // The request numbers work as counters: a caller passes the present value plus one. Going from
    // 4 to 5 signals once, while setting 5 again signals nothing and so requests nothing.
    assign(this, m_navigationRequestID, id, &AppModel::navigationRequestIDChanged);
}

void AppModel::setCodebaseAskRequestID(int id)
{
    assign(this, m_codebaseAskRequestID, id, &AppModel::codebaseAskRequestIDChanged);
}

void AppModel::setIntegrationRefreshID(int id)
{
    assign(this, m_integrationRefreshID, id, &AppModel::integrationRefreshIDChanged);
}

void AppModel::setBillingRefreshID(int id)
{
    assign(this, m_billingRefreshID, id, &AppModel::billingRefreshIDChanged);
}

void AppModel::setUserProfile(std::optional<UserProfileDTO> profile)
{
    // This setter and those below share one signal, so a caller that changes two values causes two
    // signals. In publishProfile, a directly connected listener sees the new profile with the old
    // needsProfile value at the first of them.
    assign(this, m_userProfile, std::move(profile), &AppModel::changed);
}

void AppModel::setNeedsProfile(bool needs)
{
    assign(this, m_needsProfile, needs, &AppModel::changed);
}

void AppModel::setPendingCodexMcpAuthorization(std::optional<CodexMcpAuthorizationRequest> request)
{
    // isPresentingCodexMcpAuthorization is derived from this value and has no signal of its own,
    // so its readers depend on this one. An empty optional withdraws the request.
    assign(this, m_pendingCodexMcpAuthorization, std::move(request), &AppModel::changed);
}

void AppModel::setIsAuthorizingCodexMcpConnection(bool authorizing)
{
    assign(this, m_isAuthorizingCodexMcpConnection, authorizing, &AppModel::changed);
}

void AppModel::setCodexMcpConnectionError(std::optional<QString> error)
{
    // An empty optional clears the sentence.
    assign(this, m_codexMcpConnectionError, std::move(error), &AppModel::changed);
}

} // namespace corvane
