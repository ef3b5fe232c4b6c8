/*
 * Takes a user from a stored session to a ready workspace: the session check, the profile, the
 * workspace list and the invitations come one after another, since each can end the load, and then
 * the selected workspace's repositories and set-up load side by side. Outcomes are published
 * through setters here, on AppSession and on AppOnboarding, not returned. loadWorkspaceContext
 * runs one load at a time and can queue one wanted workspace. Fences checked after the waits drop
 * replies that belong to an earlier sign-out generation. Failures that a later attempt may mend
 * schedule WorkspaceContextRetry, whose signal starts another load.
 */
#include "app/model/AppWorkspaceContextLoad.h"

#include "app/model/AppModelWireRecords.h"
#include "app/model/AppOnboarding.h"
#include "app/model/AppSession.h"
#include "app/model/AppWorkspaceInvitations.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "core/APIClient.h"
#include "core/BootstrapRetry.h"
#include "core/NativeActionMessageMapper.h"
#include "core/SessionProvider.h"
#include "platform/ChangeNotification.h"
#include "platform/DetachedTask.h"
#include "platform/Fence.h"
#include "platform/Settle.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QPointer>

#include <algorithm>

namespace corvane {

namespace {
// Adapts the retry's bool task to the void task that is started detached; whether a load ran is
// dropped. The task is taken by value, so it lives in this coroutine's frame until it ends.
QCoro::Task<void> withoutResult(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

const QString sessionNotVerified = QStringLiteral("Corvane could not verify your session. Retry to continue.");
const QString sessionExpired = QStringLiteral("Your session has expired. Sign in again.");
const QString profileMissing = QStringLiteral("Your profile is not available yet. Retry to continue.");
const QString profileUnavailable =
    QStringLiteral("The profile service is temporarily unavailable. Retry to continue.");
const QString profileNotLoaded = QStringLiteral("Your profile could not be loaded. Retry to continue.");
const QString workspacesNotLoaded = QStringLiteral("Workspaces could not be loaded. Retry to continue.");
const QString bootstrapUnavailable =
    QStringLiteral("Workspace setup is temporarily unavailable. Retry to continue.");
const QString setupNotConfirmed = QStringLiteral("Workspace setup could not be confirmed. Retry to continue.");
const QString gitHubStepNotConfirmed = QStringLiteral("Workspace setup could not be confirmed. Try again.");

const QString profilePath = QStringLiteral("/api/account/profile");
const QString bootstrapPath = QStringLiteral("/api/onboarding/bootstrap");

// What a failed profile load shows: the sign-in screen for an expired
// session (no sentence on the set-up screen), else the set-up screen.
struct ProfileFailure {
    bool signedOut = false;
    QString sentence;
};

const Logger &detachedTaskLogger()
{
    // Built on first use rather than at program start, so it does not depend on the initialization
    // order of other static objects.
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("app-model"));
    return instance;
}

// Rethrows the stored exception to sort it by type, from the most specific case to the general
// one. A 401 leads to the sign-in screen; a 404 counts as a missing profile only with the code
// profile_missing. A 404 with another code falls to the retryable check, and if that says no, to
// the general sentence. Exceptions of other types are swallowed and get the general sentence too.
ProfileFailure profileFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const APIError &error) {
        if (error.kind() == APIError::Kind::http && error.statusCode() == 401)
            return ProfileFailure{.signedOut = true, .sentence = sessionExpired};
        if (error.kind() == APIError::Kind::http && error.statusCode() == 404
            && error.code() == QStringLiteral("profile_missing"))
            return ProfileFailure{.sentence = profileMissing};
        if (BootstrapRetry::isRetryable(error))
            return ProfileFailure{.sentence = profileUnavailable};
    } catch (...) {
    }
    return ProfileFailure{.sentence = profileNotLoaded};
}
} // namespace

AppWorkspaceContextLoad::AppWorkspaceContextLoad(AppWorkspaceContextLoadEnvironment environment, QObject *parent)
    : QObject(parent),
      m_environment(std::move(environment)),
      m_retry(std::make_unique<WorkspaceContextRetry>(m_environment.monotonicClock))
{
    connect(m_retry.get(), &WorkspaceContextRetry::retryDue, this,
            &AppWorkspaceContextLoad::startDueWorkspaceContextRetry);
}

// Forgets everything that belongs to the signed-out user. The signal goes out even if no workspace
// had been announced. The queue is emptied before the loading flag falls, because lowering the
// flag wakes the callers in waitForWorkspaceContextLoadToEnd, and a load cut off by the sign-out
// no longer lowers it itself.
void AppWorkspaceContextLoad::reset()
{
    setWorkspaceSetupError(std::nullopt);
    setIsContextReady(false);
    m_announcedWorkspaceID.reset();
    Q_EMIT workspaceChanged();
    m_queuedPreferredWorkspaceID.reset();
    m_lastWorkspaceContextLoadedAt.reset();
    m_retry->clear();
    setIsLoadingWorkspaceContext(false);
}

void AppWorkspaceContextLoad::setWorkspaceSetupError(std::optional<QString> error)
{
    assign(this, m_workspaceSetupError, std::move(error), &AppWorkspaceContextLoad::workspaceSetupErrorChanged);
}

void AppWorkspaceContextLoad::setIsContextReady(bool ready)
{
    assign(this, m_isContextReady, ready, &AppWorkspaceContextLoad::isContextReadyChanged);
}

void AppWorkspaceContextLoad::setIsLoadingWorkspaceContext(bool loading)
{
    assign(this, m_isLoadingWorkspaceContext, loading, &AppWorkspaceContextLoad::isLoadingWorkspaceContextChanged);
}

QCoro::Task<void> AppWorkspaceContextLoad::loadWorkspaceContext(bool preservingReadiness,
                                                                 std::optional<QString> preferredWorkspaceID)
{
    if (!m_environment.apiClient || !m_environment.sessionProvider)
        co_return;
    // A caller without a preferred workspace returns at once, without waiting for the running
    // load. The queue has one place: if A and then B are asked for during a load, only B is loaded
    // afterwards, and both callers wait until the flag falls.
    if (m_isLoadingWorkspaceContext) {
        // The running load decides the outcome; a workspace the caller wants
        // (one just joined) is loaded right after it, and the caller waits.
        if (preferredWorkspaceID) {
            m_queuedPreferredWorkspaceID = std::move(preferredWorkspaceID);
            co_await waitForWorkspaceContextLoadToEnd();
        }
        co_return;
    }

    const Fence fence(this, m_environment.session);
    // Raised before the first wait, so a call arriving while this one is suspended takes the
    // branch above.
    setIsLoadingWorkspaceContext(true);
    co_await runWorkspaceContextLoad(preservingReadiness, std::move(preferredWorkspaceID), fence);
    while (fence.holds() && m_queuedPreferredWorkspaceID) {
        // Emptied before the run starts, so a workspace asked for during this run is queued afresh
        // and gets its own turn in the loop. A queued run passes false: the screens are not kept
        // ready while it changes the workspace.
        std::optional<QString> queued = std::exchange(m_queuedPreferredWorkspaceID, std::nullopt);
        co_await runWorkspaceContextLoad(false, std::move(queued), fence);
    }
    // After a sign-out the flag was lowered there, and may belong to a newer load.
    if (fence.holds())
        setIsLoadingWorkspaceContext(false);
}

QCoro::Task<void> AppWorkspaceContextLoad::waitForWorkspaceContextLoadToEnd()
{
    // The signal fires when the flag rises as well as when it falls, and a newer load may have
    // raised it again before this coroutine resumes, so the flag is read again each time. The
    // guarded pointer comes first in the condition because the object may be gone after a wait.
    const QPointer<AppWorkspaceContextLoad> self(this);
    while (self && m_isLoadingWorkspaceContext)
        co_await qCoro(this, &AppWorkspaceContextLoad::isLoadingWorkspaceContextChanged);
}

QCoro::Task<void> AppWorkspaceContextLoad::runWorkspaceContextLoad(bool preservingReadiness,
                                                    std::optional<QString> preferredWorkspaceID,
                                                    Fence fence)
{
    // With preservingReadiness the screens stay usable during a background reload, and a failed
    // reload leaves them so unless the load ends without a selected workspace. Without it they are
    // hidden until the repositories have loaded.
    if (!preservingReadiness)
        setIsContextReady(false);

    const SessionRestoreResult restore = co_await m_environment.sessionProvider->restoreSessionIfStale();
    if (!fence.holds())
        co_return;
    if (restore == SessionRestoreResult::unauthenticated) {
        appSession().setAuthState(AuthState::signedOut());
        onboarding().setShouldShowOnboarding(false);
        co_return;
    }
    if (restore == SessionRestoreResult::indeterminate) {
        setWorkspaceSetupError(sessionNotVerified);
        onboarding().setShouldShowOnboarding(true);
        // Published as signed in although nothing was verified: retryDueWorkspaceContextLoad runs
        // only in that state, so with another one the retry scheduled below would come due and do
        // nothing. The other failures that schedule a retry rely on the same.
        appSession().setAuthState(AuthState::signedIn());
        m_retry->schedule();
        co_return;
    }

    const std::optional<QString> userID = co_await m_environment.sessionProvider->currentUserId();
    if (!fence.holds())
        co_return;

    // Captured as a plain pointer, so the repeated attempts do not reach through this object.
    APIClient *client = m_environment.apiClient;
    auto fetch = [client]() -> QCoro::Task<UserProfileResponse> {
        GetOptions options{.caller = QStringLiteral("AppModel.loadWorkspaceContext.profile")};
        co_return co_await client->get<UserProfileResponse>(profilePath, std::move(options));
    };
    Settled<UserProfileResponse> reply =
        co_await settle(BootstrapRetry::run(std::move(fetch), CancellationToken(), m_environment.sleep));
    if (!fence.holds())
        co_return;
    if (!reply.ok()) {
        // An expired session is the one profile failure without a scheduled retry, since only a
        // new sign-in helps. Its sentence goes to the sign-in form and the set-up error is
        // cleared; the other failures put theirs on the set-up screen.
        const ProfileFailure ending = profileFailure(reply.failure());
        if (ending.signedOut) {
            appSession().setAuthMessage(ending.sentence);
            setWorkspaceSetupError(std::nullopt);
            onboarding().setShouldShowOnboarding(false);
            appSession().setAuthState(AuthState::signedOut());
            co_return;
        }
        setWorkspaceSetupError(ending.sentence);
        onboarding().setShouldShowOnboarding(true);
        appSession().setAuthState(AuthState::signedIn());
        m_retry->schedule();
        co_return;
    }

    std::optional<UserProfileDTO> profile = reply.take().profile;
    // The profile is held back until the list has loaded, so a failed listing leaves the
    // previously published profile in place.
    const bool listed = co_await workspaces().load(*m_environment.apiClient, userID, preferredWorkspaceID);
    if (!fence.holds())
        co_return;
    if (!listed) {
        setWorkspaceSetupError(workspaces().errorMessage().value_or(workspacesNotLoaded));
        onboarding().setShouldShowOnboarding(true);
        appSession().setAuthState(AuthState::signedIn());
        m_retry->schedule();
        co_return;
    }

    m_environment.publishProfile(std::move(*profile));

    // Awaited before the decisions below, because pending invitations can stop the creation of a
    // first workspace.
    co_await m_environment.invitations.loadPendingWorkspaceInvitations();
    if (!fence.holds())
        co_return;
    // The load rests here until the user acts: no retry is scheduled, and no workspace is selected
    // or created.
    if (m_environment.needsProfile()) {
        onboarding().setShouldShowOnboarding(true);
        appSession().setAuthState(AuthState::signedIn());
        co_return;
    }
    // Two pending invitations and an empty list end the load here; the same two with one listed
    // workspace do not. A caller that names a workspace, as after joining one, also goes on.
    if (!m_environment.invitations.pendingWorkspaceInvitations().isEmpty() && !preferredWorkspaceID
        && WorkspaceContext::hasNoWorkspaces(workspaces().workspaces())) {
        // The shell offers the invitations before any workspace is made. A
        // user who has workspaces already goes on into the selected one: the
        // invitations float over it and stay dismissable.
        appSession().setAuthState(AuthState::signedIn());
        onboarding().setShouldShowOnboarding(false);
        co_return;
    }

    // A first workspace is created only when the list is truly empty: an error from the list, a
    // selection or a workspace the caller named each rule it out.
    if (!preferredWorkspaceID && !workspaces().selectedWorkspaceID()
        && WorkspaceContext::hasNoWorkspaces(workspaces().workspaces())
        && !workspaces().errorMessage()) {
        const std::optional<QString> created = co_await ensureInitialWorkspace(fence);
        if (!fence.holds())
            co_return;
        if (created) {
            // The list is loaded again with the new id as the preferred one. Its result is not
            // examined here, since the selection read next decides: without one, the load ends on
            // the set-up screen.
            co_await workspaces().load(*m_environment.apiClient, userID, created);
            if (!fence.holds())
                co_return;
        }
    }

    const std::optional<QString> selected = workspaces().selectedWorkspaceID();
    if (!selected) {
        // The session's workspace is cleared before the change is announced, so requests that the
        // signal sets off are not asked of the old workspace.
        co_await m_environment.sessionProvider->setWorkspaceId(std::nullopt);
        if (!fence.holds())
            co_return;
        announceWorkspace(std::nullopt);
        repositories().reset();
        setIsContextReady(false);
        onboarding().setShouldShowOnboarding(true);
        appSession().setAuthState(AuthState::signedIn());
        m_retry->schedule();
        co_return;
    }

    // Set before the announcement and before the repository and set-up requests start, so that
    // those are asked of the selected workspace.
    co_await m_environment.sessionProvider->setWorkspaceId(selected);
    if (!fence.holds())
        co_return;
    // If the screens show A and the list now selects B, they are hidden and told of B. If A is
    // still selected, nothing is signalled and a background reload goes unnoticed.
    if (m_announcedWorkspaceID != selected) {
        // Another workspace than the screens show (an invitation just
        // joined, a selection gone from the list): they come back once the
        // context is ready, on the new workspace's records.
        setIsContextReady(false);
        announceWorkspace(selected);
    }
    appSession().setAuthState(AuthState::signedIn());
    // Both start at once; the repositories decide readiness, the set-up the
    // onboarding screen.
    QCoro::Task<void> repositoryLoad = repositories().load(*m_environment.apiClient, *selected, userID);
    QCoro::Task<void> setup = refreshWorkspaceSetup();
    co_await std::move(repositoryLoad);
    // Readiness waits for the repositories alone; a slow set-up does not hold the screens back.
    // Clearing the retry here ends the series that an earlier failed load began.
    if (fence.holds()) {
        setIsContextReady(true);
        // The stored time needs a workspace for its key. If the selection vanished during the
        // load, only the time in memory is noted, which is enough for the staleness check.
        if (const std::optional<QString> current = workspaces().selectedWorkspaceID())
            recordContextLoaded(userID, *current);
        else
            m_lastWorkspaceContextLoadedAt = m_environment.monotonicClock();
        m_retry->clear();
    }
    // Awaited even if the fence fell, so the task is finished before this load ends;
    // refreshWorkspaceSetup checks a fence of its own before it publishes.
    co_await std::move(setup);
    if (!fence.holds())
        co_return;

    co_await m_environment.registerForNotifications();
}

// Keeps the screens from starting over when a reload lands on the workspace they already show.
// selectWorkspace passes true, because a choice made by the user restarts them even on the same
// workspace.
void AppWorkspaceContextLoad::announceWorkspace(const std::optional<QString> &workspaceID, bool evenIfUnchanged)
{
    if (m_announcedWorkspaceID == workspaceID && !evenIfUnchanged)
        return;
    m_announcedWorkspaceID = workspaceID;
    Q_EMIT workspaceChanged();
}

void AppWorkspaceContextLoad::recordContextLoaded(const std::optional<QString> &userID, const QString &workspaceID)
{
    // Two clocks for two uses: the monotonic time measures age within this run and is unaffected
    // by changes to the system clock, while the wall-clock time is stored as a UTC date. For user
    // u1 and workspace w2 the key is the prefix followed by u1.w2. Without a user id only the
    // first is kept.
    m_lastWorkspaceContextLoadedAt = m_environment.monotonicClock();
    if (!userID)
        return;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_environment.wallClock().time_since_epoch()).count(),
        Qt::UTC);
    m_environment.defaults.setValue(contextLoadedAtKeyPrefix + *userID + u'.' + workspaceID, now);
}

// Creates the first workspace at most once per user as far as these defaults remember. Returns the
// new id, or nothing if the user is unknown, was provisioned before, signed out meanwhile or the
// request failed. A user already marked gets no second workspace, even with an empty list.
QCoro::Task<std::optional<QString>> AppWorkspaceContextLoad::ensureInitialWorkspace(Fence fence)
{
    const std::optional<QString> userID = co_await m_environment.sessionProvider->currentUserId();
    if (!fence.holds() || !userID)
        co_return std::nullopt;
    const QString key = initialWorkspaceProvisionedKeyPrefix + *userID;
    if (m_environment.defaults.boolean(key).value_or(false)) {
        setWorkspaceSetupError(std::nullopt);
        co_return std::nullopt;
    }

    APIClient *client = m_environment.apiClient;
    auto bootstrap = [client]() -> QCoro::Task<BootstrapWorkspaceResponse> {
        RequestOptions options{.caller = QStringLiteral("AppModel.ensureInitialWorkspace")};
        co_return co_await client->post<BootstrapWorkspaceResponse>(bootstrapPath, std::move(options));
    };
    auto attempts = BootstrapRetry::run(std::move(bootstrap), CancellationToken(), m_environment.sleep);
    const Settled<BootstrapWorkspaceResponse> reply = co_await settle(std::move(attempts));
    // A reply after a sign-out marks nobody as provisioned.
    if (!fence.holds())
        co_return std::nullopt;
    std::optional<QString> workspaceID;
    if (reply.ok())
        workspaceID = reply.value()->workspace.id;
    if (!workspaceID) {
        setWorkspaceSetupError(bootstrapUnavailable);
        co_return std::nullopt;
    }
    // Marked only once the reply has arrived, so a failed attempt leaves the key unset and the
    // next load may try again.
    m_environment.defaults.setValue(key, true);
    setWorkspaceSetupError(std::nullopt);
    co_return workspaceID;
}

void AppWorkspaceContextLoad::startDueWorkspaceContextRetry()
{
    // Started, never awaited: the load publishes its own outcome.
    startDetached(withoutResult(retryDueWorkspaceContextLoad()), QStringLiteral("retryDueWorkspaceContextLoad"),
                  detachedTaskLogger());
}

QCoro::Task<bool> AppWorkspaceContextLoad::retryDueWorkspaceContextLoad()
{
    // The signal may arrive late, so everything is checked anew: a retry cleared meanwhile, a load
    // already running or a user no longer signed in makes this a no-op. The result tells whether a
    // load was asked for.
    if (!m_retry->isDue() || m_isLoadingWorkspaceContext || !m_environment.apiClient
        || appSession().authState() != AuthState::signedIn())
        co_return false;
    co_await loadWorkspaceContext(true);
    co_return true;
}

QCoro::Task<void> AppWorkspaceContextLoad::reloadStaleWorkspaceContext()
{
    if (appSession().authState() != AuthState::signedIn() || !m_isContextReady)
        co_return;
    const MonotonicTime now = m_environment.monotonicClock();
    const std::optional<MonotonicTime> &retryAt = m_retry->retryAt();
    const std::optional<MonotonicTime> &loadedAt = m_lastWorkspaceContextLoadedAt;
    // A scheduled retry takes precedence over age: with a retry at 50 s and the clock at 40 s
    // nothing is loaded, however old the context is. Without one, the load is due once the age
    // reaches staleWorkspaceContextAge, the limit included, or when no load was ever recorded.
    const bool isDue = retryAt ? now >= *retryAt : !loadedAt || now - *loadedAt >= staleWorkspaceContextAge;
    if (isDue)
        co_await loadWorkspaceContext(true);
}

// The explicit Retry of the set-up screen: unlike the timed one it hides the screens, drops the
// old error and shows the resolving state while the load runs.
QCoro::Task<void> AppWorkspaceContextLoad::retryWorkspaceContext()
{
    SessionProvider *sessionProvider = m_environment.sessionProvider;
    if (!sessionProvider || !m_environment.apiClient)
        co_return;
    const QPointer<AppWorkspaceContextLoad> self(this);
    setIsContextReady(false);
    setWorkspaceSetupError(std::nullopt);
    appSession().setAuthState(AuthState::authenticatedResolvingSetup());
    co_await loadWorkspaceContext(false);
    if (!self)
        co_return;
    // Taken after the load, because it guards only the wait for hasSession. A definite answer that
    // there is no session moves the user to the sign-in screen.
    const Fence fence(this, m_environment.session);
    // A session that could not be checked is left as the load found it.
    const Settled<bool> hasSession = co_await settle(sessionProvider->hasSession());
    if (fence.holds() && hasSession.ok() && !*hasSession.value())
        appSession().setAuthState(AuthState::signedOut());
}

// Refreshes the list only: readiness, the recorded load time and the scheduled retry stay as they
// are. The ids are copied before the wait, so the request is for the workspace that was selected
// when the call began.
QCoro::Task<void> AppWorkspaceContextLoad::reloadRepositories()
{
    const std::optional<QString> workspaceId = workspaces().selectedWorkspaceID();
    APIClient *client = m_environment.apiClient;
    if (!client || !workspaceId)
        co_return;
    const QPointer<AppWorkspaceContextLoad> self(this);
    std::optional<QString> userID;
    if (SessionProvider *sessionProvider = m_environment.sessionProvider) {
        userID = co_await sessionProvider->currentUserId();
        if (!self)
            co_return;
    }
    co_await repositories().load(*client, *workspaceId, userID);
}

QCoro::Task<void> AppWorkspaceContextLoad::selectWorkspace(QString workspaceID)
{
    if (!m_environment.apiClient || !m_environment.sessionProvider)
        co_return;
    const QList<WorkspaceDTO> &listed = workspaces().workspaces();
    // An id that is not in the list is ignored before anything is written, so the current
    // workspace stays shown and ready.
    if (std::none_of(listed.cbegin(), listed.cend(),
                     [&workspaceID](const WorkspaceDTO &workspace) { return workspace.id == workspaceID; }))
        co_return;

    const Fence fence(this, m_environment.session);
    setIsContextReady(false);
    // The GitHub step's state describes the workspace being left, so it is cleared before the
    // first wait instead of showing beside the new one.
    onboarding().setHasAttemptedGitHubConnection(false);
    onboarding().setOnboardingGitHubConnectionState(GitHubConnectionState::disconnected);
    onboarding().setOnboardingGitHubConnectionError(std::nullopt);
    setWorkspaceSetupError(std::nullopt);

    const std::optional<QString> userID = co_await m_environment.sessionProvider->currentUserId();
    if (!fence.holds())
        co_return;
    // The session first: whatever the resets and the contexts' signals
    // start from here on is asked of the new workspace.
    co_await m_environment.sessionProvider->setWorkspaceId(workspaceID);
    if (!fence.holds())
        co_return;
    // A switch starts the screens afresh, also one to the workspace shown.
    announceWorkspace(workspaceID, true);
    workspaces().select(workspaceID, userID);
    // The old workspace's repositories are dropped before the new ones are requested, so they are
    // not shown under the new workspace while the request runs.
    repositories().reset();
    co_await repositories().load(*m_environment.apiClient, workspaceID, userID);
    if (!fence.holds())
        co_return;
    recordContextLoaded(userID, workspaceID);
    setIsContextReady(true);
    // Started, never awaited: it publishes its own outcome.
    startDetached(refreshWorkspaceSetup(), QStringLiteral("refreshWorkspaceSetup"), detachedTaskLogger());
}

// Runs beside the repository load and also detached after a switch, so it decides for itself
// whether its reply still counts. A workspace whose role fails the first check gets no request:
// its GitHub state is put back to disconnected and the onboarding screen is closed.
QCoro::Task<void> AppWorkspaceContextLoad::refreshWorkspaceSetup()
{
    const std::optional<WorkspaceDTO> &selected = workspaces().selectedWorkspace();
    if (!WorkspaceContext::isOwnerOrUnknownRole(selected)) {
        onboarding().setOnboardingGitHubConnectionState(GitHubConnectionState::disconnected);
        onboarding().setOnboardingGitHubConnectionError(std::nullopt);
        onboarding().setShouldShowOnboarding(false);
        setWorkspaceSetupError(std::nullopt);
        co_return;
    }
    const std::optional<QString> workspaceID = workspaces().selectedWorkspaceID();
    if (!m_environment.apiClient || !workspaceID) {
        onboarding().setShouldShowOnboarding(false);
        co_return;
    }

    const Fence fence(this, m_environment.session);
    // A GitHub attempt started while the set-up is read owns the GitHub
    // state from then on: an older set-up must not undo its confirmation.
    const Fence gitHubAttempt(this, m_environment.gitHubAttempts);
    const Settled<WorkspaceSetupDTO> reply =
        co_await settle(workspaces().loadSetup(*m_environment.apiClient, *workspaceID));
    const std::optional<WorkspaceSetupDTO> &setup = reply.value();
    // The set-up of a workspace no longer selected, or of a signed-out
    // user, is nobody's any more.
    if (!fence.holds() || workspaces().selectedWorkspaceID() != workspaceID)
        co_return;

    // A newer GitHub attempt leaves only the set-up error to this reply. Otherwise a set-up that
    // arrived decides between connected and disconnected. A failed read is reported only if the
    // user had tried to connect; without an attempt it shows as plainly disconnected, with no
    // error.
    if (!gitHubAttempt.holds()) {
        setWorkspaceSetupError(setup ? std::nullopt : std::optional<QString>(setupNotConfirmed));
    } else if (setup) {
        onboarding().setOnboardingGitHubConnectionState(setup->githubConnected ? GitHubConnectionState::connected
                                                                               : GitHubConnectionState::disconnected);
        onboarding().setOnboardingGitHubConnectionError(std::nullopt);
        setWorkspaceSetupError(std::nullopt);
    } else if (onboarding().hasAttemptedGitHubConnection()) {
        onboarding().setOnboardingGitHubConnectionState(GitHubConnectionState::failed);
        onboarding().setOnboardingGitHubConnectionError(
            NativeActionMessageMapper::message(reply.failure(), gitHubStepNotConfirmed));
        setWorkspaceSetupError(setupNotConfirmed);
    } else {
        onboarding().setOnboardingGitHubConnectionState(GitHubConnectionState::disconnected);
        onboarding().setOnboardingGitHubConnectionError(std::nullopt);
        setWorkspaceSetupError(std::nullopt);
    }
    // Reached by success and failure alike: once a workspace is selected, a failed set-up read
    // does not keep the user on the onboarding screen.
    onboarding().setShouldShowOnboarding(false);
}

} // namespace corvane
