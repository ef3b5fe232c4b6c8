// Loading the workspace context, switching workspaces, the workspace set-up
// and the retry of a failed load.

#include "app/model/AppModel.h"

#include "app/model/AppModelWireRecords.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "context/WorkspaceMembersService.h"
#include "core/APIClient.h"
#include "core/BootstrapRetry.h"
#include "core/NativeActionMessageMapper.h"
#include "core/SessionProvider.h"
#include "features/review/ReviewsViewModel.h"
#include "features/tasks/TasksViewModel.h"
#include "platform/Fence.h"
#include "platform/Settle.h"
#include "platform/UserDefaults.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QPointer>

#include <algorithm>

namespace corvane {

namespace {
// Awaits the task and drops its bool, so that the retry can be started as a task without a result.
// An exception still passes through.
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

// Sorts a failure by rethrowing it, so it must hold an exception: std::rethrow_exception does not
// accept a null pointer. The order runs from the special to the general. A 404 with the code
// profile_missing gets its own sentence, while a 404 with another code goes on to the retryable
// test and, failing that, to the general sentence. Whatever is not an APIError ends in the empty
// catch and gets the general sentence too.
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

// Lets one load run at a time within a session. A call made during a running load returns at once
// if it names no workspace; if it names one, it leaves the ID in a single slot and waits. The slot
// keeps the latest ID: if A and then B are asked for during the same load, B is loaded next.
QCoro::Task<void> AppModel::loadWorkspaceContext(bool preservingReadiness, std::optional<QString> preferredWorkspaceID)
{
    if (!m_apiClient || !m_sessionProvider)
        co_return;
    if (m_isLoadingWorkspaceContext) {
        // The running load decides the outcome; a workspace the caller wants
        // (one just joined) is loaded right after it, and the caller waits.
        if (preferredWorkspaceID) {
            m_queuedPreferredWorkspaceID = std::move(preferredWorkspaceID);
            co_await waitForWorkspaceContextLoadToEnd();
        }
        co_return;
    }

    // The model can be deleted, or the session replaced, at any suspension. The QPointer reveals
    // the first and the token the second, and both are tested after an await before members are
    // used again.
    const QPointer<AppModel> self(this);
    const Generation::Token session = m_session.current();
    setIsLoadingWorkspaceContext(true);
    co_await runWorkspaceContextLoad(preservingReadiness, std::move(preferredWorkspaceID), session);
    // self is tested first because the other two conditions read members of the model.
    while (self && m_session.isCurrent(session) && m_queuedPreferredWorkspaceID) {
        // The slot is emptied before the await, so a request that arrives during this load stays
        // in it and gets its own round.
        std::optional<QString> queued = std::exchange(m_queuedPreferredWorkspaceID, std::nullopt);
        // Passing false lowers readiness, so the context does not count as ready while the queued
        // workspace is being loaded.
        co_await runWorkspaceContextLoad(false, std::move(queued), session);
    }
    // After a sign-out the flag was lowered there, and may belong to a newer load.
    if (self && m_session.isCurrent(session))
        setIsLoadingWorkspaceContext(false);
}

QCoro::Task<void> AppModel::waitForWorkspaceContextLoadToEnd()
{
    const QPointer<AppModel> self(this);
    // A change signal does not say which value the flag has now, so the flag is read again after
    // each one. self comes first because the model may be gone by then.
    while (self && m_isLoadingWorkspaceContext)
        co_await qCoro(this, &AppModel::isLoadingWorkspaceContextChanged);
}

// Makes one pass through session, profile, workspace list, invitations, selection, repositories
// and set-up, while loadWorkspaceContext keeps the loading flag up. Each early end that is not a
// stale one sets both the auth state and whether onboarding shows, so the two always change
// together. Ends that a later attempt may mend also schedule the back-off.
QCoro::Task<void> AppModel::runWorkspaceContextLoad(bool preservingReadiness,
                                                    std::optional<QString> preferredWorkspaceID,
                                                    Generation::Token session)
{
    const QPointer<AppModel> self(this);
    const auto stale = [&] { return !self || !m_session.isCurrent(session); };
    // The back-off retry passes true, so a context that is already ready stays ready while it is
    // loaded again.
    if (!preservingReadiness)
        setIsContextReady(false);

    const SessionRestoreResult restore = co_await m_sessionProvider->restoreSessionIfStale();
    if (stale())
        co_return;
    if (restore == SessionRestoreResult::unauthenticated) {
        m_appSession->setAuthState(AuthState::signedOut());
        m_onboarding->setShouldShowOnboarding(false);
        co_return;
    }
    // The session was neither confirmed nor refused. The user is kept as signed in, with a
    // sentence on the set-up screen and a retry scheduled, instead of being sent to sign in again.
    if (restore == SessionRestoreResult::indeterminate) {
        setWorkspaceSetupError(sessionNotVerified);
        m_onboarding->setShouldShowOnboarding(true);
        m_appSession->setAuthState(AuthState::signedIn());
        m_workspaceContextRetry->schedule();
        co_return;
    }

    const std::optional<QString> userID = co_await m_sessionProvider->currentUserId();
    if (stale())
        co_return;

    APIClient *client = m_apiClient.get();
    // BootstrapRetry::run is given a function rather than a task, so that each attempt can start a
    // request of its own.
    auto fetch = [client]() -> QCoro::Task<UserProfileResponse> {
        GetOptions options{.caller = QStringLiteral("AppModel.loadWorkspaceContext.profile")};
        co_return co_await client->get<UserProfileResponse>(profilePath, std::move(options));
    };
    Settled<UserProfileResponse> reply =
        co_await settle(BootstrapRetry::run(std::move(fetch), CancellationToken(), m_environment.sleep));
    if (stale())
        co_return;
    if (!reply.ok()) {
        const ProfileFailure ending = profileFailure(reply.failure());
        if (ending.signedOut) {
            // The sentence goes to the auth message and the set-up error is cleared, so it is not
            // shown in both places. No retry is scheduled, since repeating the request would not
            // renew an expired session.
            m_appSession->setAuthMessage(ending.sentence);
            setWorkspaceSetupError(std::nullopt);
            m_onboarding->setShouldShowOnboarding(false);
            m_appSession->setAuthState(AuthState::signedOut());
            co_return;
        }
        setWorkspaceSetupError(ending.sentence);
        m_onboarding->setShouldShowOnboarding(true);
        m_appSession->setAuthState(AuthState::signedIn());
        m_workspaceContextRetry->schedule();
        co_return;
    }

    // The profile stays in a local until the workspace list has loaded as well; if the list fails,
    // the published profile remains as it was.
    std::optional<UserProfileDTO> profile = reply.take().profile;
    const bool listed = co_await m_workspaceContext->load(*m_apiClient, userID, preferredWorkspaceID);
    if (stale())
        co_return;
    if (!listed) {
        setWorkspaceSetupError(m_workspaceContext->errorMessage().value_or(workspacesNotLoaded));
        m_onboarding->setShouldShowOnboarding(true);
        m_appSession->setAuthState(AuthState::signedIn());
        m_workspaceContextRetry->schedule();
        co_return;
    }

    // Read before the move on the next line, which gives the profile's contents away.
    const bool needsDisplayName = profile->needsDisplayName;
    setUserProfile(std::move(profile));
    setNeedsProfile(needsDisplayName);

    co_await m_workspaceInvitations->loadPendingWorkspaceInvitations();
    if (stale())
        co_return;
    // A user without a display name stops here, before a first workspace is created or a selection
    // is used. This waits for the user, so no retry is scheduled.
    if (m_needsProfile) {
        m_onboarding->setShouldShowOnboarding(true);
        m_appSession->setAuthState(AuthState::signedIn());
        co_return;
    }
    // A preferred workspace skips this stop: someone invited to two workspaces who has just joined
    // one goes on into it, although the other invitation is still pending.
    if (!m_workspaceInvitations->pendingWorkspaceInvitations().isEmpty() && !preferredWorkspaceID
        && WorkspaceContext::hasNoWorkspaces(m_workspaceContext->workspaces())) {
        // The shell offers the invitations before any workspace is made. A
        // user who has workspaces already goes on into the selected one: the
        // invitations float over it and stay dismissable.
        m_appSession->setAuthState(AuthState::signedIn());
        m_onboarding->setShouldShowOnboarding(false);
        co_return;
    }

    // An empty list that came with an error message does not prove that the user has no
    // workspaces, so none is created on the strength of it.
    if (!preferredWorkspaceID && !m_workspaceContext->selectedWorkspaceID()
        && WorkspaceContext::hasNoWorkspaces(m_workspaceContext->workspaces())
        && !m_workspaceContext->errorMessage()) {
        const std::optional<QString> created = co_await ensureInitialWorkspace(session);
        if (stale())
            co_return;
        if (created) {
            // The new ID is passed as the preferred workspace. The result is not read, because the
            // selection tested next decides how the pass goes on.
            co_await m_workspaceContext->load(*m_apiClient, userID, created);
            if (stale())
                co_return;
        }
    }

    const std::optional<QString> selected = m_workspaceContext->selectedWorkspaceID();
    // Reached, for example, when creating the first workspace failed, or when it was already
    // recorded for this user and the list is still empty. The session's workspace is cleared
    // before the announcement, so that requests started by workspaceChanged are not made for the
    // old one.
    if (!selected) {
        co_await m_sessionProvider->setWorkspaceId(std::nullopt);
        if (stale())
            co_return;
        announceWorkspace(std::nullopt);
        m_repositoryContext->reset();
        setIsContextReady(false);
        m_onboarding->setShouldShowOnboarding(true);
        m_appSession->setAuthState(AuthState::signedIn());
        m_workspaceContextRetry->schedule();
        co_return;
    }

    // The session has to carry the new workspace before announceWorkspace emits, since listeners
    // may start requests straight away.
    co_await m_sessionProvider->setWorkspaceId(selected);
    if (stale())
        co_return;
    if (m_announcedWorkspaceID != selected) {
        // Another workspace than the screens show (an invitation just
        // joined, a selection gone from the list): they come back once the
        // context is ready, on the new workspace's records.
        setIsContextReady(false);
        announceWorkspace(selected);
    }
    m_appSession->setAuthState(AuthState::signedIn());
    // Both start at once; the repositories decide readiness, the set-up the
    // onboarding screen.
    QCoro::Task<void> repositories = m_repositoryContext->load(*m_apiClient, *selected, userID);
    // A QCoro task runs as soon as it is created, up to its first suspension, so both loads are
    // under way before the first co_await below.
    QCoro::Task<void> setup = refreshWorkspaceSetup();
    co_await std::move(repositories);
    // There is no return for a stale pass here: it skips the publishing but still waits for the
    // set-up task before it ends.
    if (!stale()) {
        setIsContextReady(true);
        // The selection is read again because it may have changed while the repositories loaded,
        // and the time belongs to the workspace selected now. With no selection, the monotonic
        // time alone is noted.
        if (const std::optional<QString> current = m_workspaceContext->selectedWorkspaceID())
            recordContextLoaded(userID, *current);
        else
            m_lastWorkspaceContextLoadedAt = m_environment.monotonicClock();
        // Getting this far ends the back-off that the early ends above schedule.
        m_workspaceContextRetry->clear();
    }
    co_await std::move(setup);
    if (stale())
        co_return;

    requestNativeNotificationRegistration();
    co_await registerNativeDeviceToken();
}

// Tells the screens about a workspace once: announcing A after A emits nothing unless
// evenIfUnchanged is set. The ID is stored before the signal, so a listener that announces the
// same workspace again stops at the test and does not loop.
void AppModel::announceWorkspace(const std::optional<QString> &workspaceID, bool evenIfUnchanged)
{
    if (m_announcedWorkspaceID == workspaceID && !evenIfUnchanged)
        return;
    m_announcedWorkspaceID = workspaceID;
    Q_EMIT workspaceChanged();
}

// Notes the time on two clocks. The monotonic one measures elapsed time within this run and is not
// moved by changes to the system clock. Its readings mean nothing after a restart, so the wall
// clock time is what goes into the defaults, in UTC and under a key for each user and workspace:
// user u1 and workspace w2 give the prefix followed by "u1.w2". Without a user there is no key,
// and nothing is stored.
void AppModel::recordContextLoaded(const std::optional<QString> &userID, const QString &workspaceID)
{
    m_lastWorkspaceContextLoadedAt = m_environment.monotonicClock();
    if (!userID)
        return;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_environment.wallClock().time_since_epoch()).count(),
        Qt::UTC);
    m_environment.defaults.setValue(contextLoadedAtKeyPrefix + *userID + u'.' + workspaceID, now);
}

// Asks the server for a first workspace and returns its ID. It returns nullopt when the pass is
// stale, no user is known, the user is already marked as provisioned, or the request fails; in the
// last case the set-up error says so. The caller then goes on without a selection and schedules a
// retry.
QCoro::Task<std::optional<QString>> AppModel::ensureInitialWorkspace(Generation::Token session)
{
    const QPointer<AppModel> self(this);
    const auto stale = [&] { return !self || !m_session.isCurrent(session); };
    const std::optional<QString> userID = co_await m_sessionProvider->currentUserId();
    if (stale() || !userID)
        co_return std::nullopt;
    const QString key = initialWorkspaceProvisionedKeyPrefix + *userID;
    // A missing flag counts as not provisioned. Once it is set, a user whose list is empty again,
    // for instance after leaving the workspace, is not given another one from here.
    if (m_environment.defaults.boolean(key).value_or(false)) {
        setWorkspaceSetupError(std::nullopt);
        co_return std::nullopt;
    }

    std::optional<QString> workspaceID;
    // Success and failure are both reduced to an ID or none here and published further down, so
    // that the stale test comes before either of them touches the model.
    try {
        APIClient *client = m_apiClient.get();
        auto bootstrap = [client]() -> QCoro::Task<BootstrapWorkspaceResponse> {
            RequestOptions options{.caller = QStringLiteral("AppModel.ensureInitialWorkspace")};
            co_return co_await client->post<BootstrapWorkspaceResponse>(bootstrapPath, std::move(options));
        };
        auto attempts = BootstrapRetry::run(std::move(bootstrap), CancellationToken(), m_environment.sleep);
        BootstrapWorkspaceResponse reply = co_await std::move(attempts);
        workspaceID = std::move(reply.workspace.id);
    } catch (...) {
        workspaceID.reset();
    }
    // A reply after a sign-out marks nobody as provisioned.
    if (stale())
        co_return std::nullopt;
    if (!workspaceID) {
        setWorkspaceSetupError(bootstrapUnavailable);
        co_return std::nullopt;
    }
    // Set only after a reply has delivered an ID. A failed attempt leaves the flag unset, so the
    // next load asks again.
    m_environment.defaults.setValue(key, true);
    setWorkspaceSetupError(std::nullopt);
    co_return workspaceID;
}

// ---- back-off

void AppModel::startDueWorkspaceContextRetry()
{
    // Started, never awaited: the load publishes its own outcome.
    startDetached(withoutResult(retryDueWorkspaceContextLoad()), QStringLiteral("retryDueWorkspaceContextLoad"));
}

// The result tells whether a load was started, not whether it succeeded. The ends that schedule a
// retry all leave the user signed in, so the auth test lets them through and stops a retry that
// falls due after a sign-out.
QCoro::Task<bool> AppModel::retryDueWorkspaceContextLoad()
{
    if (!m_workspaceContextRetry->isDue() || m_isLoadingWorkspaceContext || !m_apiClient
        || m_appSession->authState() != AuthState::signedIn())
        co_return false;
    co_await loadWorkspaceContext(true);
    co_return true;
}

// ---- switching and set-up

QCoro::Task<void> AppModel::selectWorkspace(QString workspaceID)
{
    // Switches to a workspace already in the loaded list, without reading the profile or the list
    // again. The ID is taken by value because the coroutine needs it after its suspensions, when a
    // caller's string might be gone.
    if (!m_apiClient || !m_sessionProvider)
        co_return;
    // An ID that is not in the list ends the call before any state is reset, so the current
    // workspace stays as it is.
    const QList<WorkspaceDTO> &workspaces = m_workspaceContext->workspaces();
    if (std::none_of(workspaces.cbegin(), workspaces.cend(),
                     [&workspaceID](const WorkspaceDTO &workspace) { return workspace.id == workspaceID; }))
        co_return;

    const QPointer<AppModel> self(this);
    const Generation::Token session = m_session.current();
    const auto stale = [&] { return !self || !m_session.isCurrent(session); };
    // These resets come before the first await, so the old workspace's GitHub state and errors are
    // not shown while the new one loads. Lowering the attempt flag also keeps an earlier GitHub
    // attempt from turning a failed set-up read of the new workspace into an error.
    setIsContextReady(false);
    m_hasAttemptedGitHubConnection = false;
    m_onboarding->setOnboardingGitHubConnectionState(GitHubConnectionState::disconnected);
    m_onboarding->setOnboardingGitHubConnectionError(std::nullopt);
    setWorkspaceSetupError(std::nullopt);

    const std::optional<QString> userID = co_await m_sessionProvider->currentUserId();
    if (stale())
        co_return;
    // The session first: whatever the resets and the contexts' signals
    // start from here on is asked of the new workspace.
    co_await m_sessionProvider->setWorkspaceId(workspaceID);
    if (stale())
        co_return;
    // A switch starts the screens afresh, also one to the workspace shown.
    announceWorkspace(workspaceID, true);
    m_workspaceContext->select(workspaceID, userID);
    m_repositoryContext->reset();
    co_await m_repositoryContext->load(*m_apiClient, workspaceID, userID);
    if (stale())
        co_return;
    // The load is recorded and readiness raised before the set-up is read, so a slow or failing
    // set-up does not hold up the screens.
    recordContextLoaded(userID, workspaceID);
    setIsContextReady(true);
    // Started, never awaited: it publishes its own outcome.
    startDetached(refreshWorkspaceSetup(), QStringLiteral("refreshWorkspaceSetup"));
}

QCoro::Task<void> AppModel::refreshWorkspaceSetup()
{
    const std::optional<WorkspaceDTO> &selected = m_workspaceContext->selectedWorkspace();
    // Without an owner's or an unknown role there is no set-up to ask for: the GitHub state and
    // the errors are cleared and onboarding is hidden, all without a request.
    if (!WorkspaceContext::isOwnerOrUnknownRole(selected)) {
        m_onboarding->setOnboardingGitHubConnectionState(GitHubConnectionState::disconnected);
        m_onboarding->setOnboardingGitHubConnectionError(std::nullopt);
        m_onboarding->setShouldShowOnboarding(false);
        setWorkspaceSetupError(std::nullopt);
        co_return;
    }
    // Kept as a copy, so that it can be compared after the await with whatever is selected by
    // then.
    const std::optional<QString> workspaceID = m_workspaceContext->selectedWorkspaceID();
    if (!m_apiClient || !workspaceID) {
        m_onboarding->setShouldShowOnboarding(false);
        co_return;
    }

    const Fence fence(this, m_session);
    // A GitHub attempt started while the set-up is read owns the GitHub
    // state from then on: an older set-up must not undo its confirmation.
    const Generation::Token gitHubAttempt = m_gitHubOAuthFlow.current();
    const Settled<WorkspaceSetupDTO> reply = co_await settle(m_workspaceContext->loadSetup(*m_apiClient, *workspaceID));
    // The value is empty when the read failed, so the branches below test it to tell success from
    // failure.
    const std::optional<WorkspaceSetupDTO> &setup = reply.value();
    // The set-up of a workspace no longer selected, or of a signed-out
    // user, is nobody's any more.
    if (!fence.holds() || m_workspaceContext->selectedWorkspaceID() != workspaceID)
        co_return;

    if (!m_gitHubOAuthFlow.isCurrent(gitHubAttempt)) {
        // The GitHub state is left to the newer attempt. What is published here is whether the
        // set-up could be read at all.
        setWorkspaceSetupError(setup ? std::nullopt : std::optional<QString>(setupNotConfirmed));
    } else if (setup) {
        m_onboarding->setOnboardingGitHubConnectionState(setup->githubConnected ? GitHubConnectionState::connected
                                                                  : GitHubConnectionState::disconnected);
        m_onboarding->setOnboardingGitHubConnectionError(std::nullopt);
        setWorkspaceSetupError(std::nullopt);
    } else if (m_hasAttemptedGitHubConnection) {
        // The user has tried to connect GitHub and the result cannot be confirmed, so the failed
        // read is shown both on the GitHub step and as a set-up error.
        m_onboarding->setOnboardingGitHubConnectionState(GitHubConnectionState::failed);
        m_onboarding->setOnboardingGitHubConnectionError(NativeActionMessageMapper::message(reply.failure(), gitHubStepNotConfirmed));
        setWorkspaceSetupError(setupNotConfirmed);
    } else {
        // Without an attempt to confirm, the failed read passes quietly: GitHub counts as
        // disconnected and no error is shown.
        m_onboarding->setOnboardingGitHubConnectionState(GitHubConnectionState::disconnected);
        m_onboarding->setOnboardingGitHubConnectionError(std::nullopt);
        setWorkspaceSetupError(std::nullopt);
    }
    // All four outcomes hide onboarding, including a failed read. This also takes down a set-up
    // screen that an earlier failed load had put up.
    m_onboarding->setShouldShowOnboarding(false);
}

} // namespace corvane
