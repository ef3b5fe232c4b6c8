#pragma once

#include "app/model/WorkspaceContextRetry.h"
#include "platform/Clock.h"
#include "platform/Fence.h"
#include "platform/Generation.h"
#include "platform/MonotonicClock.h"
#include "platform/Sleep.h"
#include "records/UserProfileDTO.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class APIClient;
class AppOnboarding;
class AppSession;
class AppWorkspaceInvitations;
class RepositoryContext;
class SessionProvider;
class UserDefaults;
class WorkspaceContext;

// What the context load takes from the application model, which owns all of
// it and outlives the load: its sign-out generation and the GitHub flow's
// attempt generation, the session and the client (none when the
// configuration is incomplete), the two contexts, the parts the load writes,
// the defaults and clocks, and the profile and push registration, which stay
// the model's.
struct AppWorkspaceContextLoadEnvironment {
    const Generation &session;
    const Generation &gitHubAttempts;
    SessionProvider *sessionProvider = nullptr;
    APIClient *apiClient = nullptr;
    WorkspaceContext &workspaces;
    RepositoryContext &repositories;
    AppSession &appSession;
    AppOnboarding &onboarding;
    AppWorkspaceInvitations &invitations;
    UserDefaults &defaults;
    MonotonicClock monotonicClock = systemMonotonicClock();
    WallClock wallClock = systemWallClock();
    Sleeper sleep = sleepFor;
    // Publishes the loaded profile.
    std::function<void(UserProfileDTO profile)> publishProfile;
    // Whether the published profile still needs a display name.
    std::function<bool()> needsProfile;
    // The context became ready: the device's push registration goes on.
    std::function<QCoro::Task<void>()> registerForNotifications;
};

// Loading the signed-in user's workspace context (the session's check, the
// profile, the workspace list, the first workspace's set-up, the selected
// workspace's repositories and set-up), switching workspaces, and the
// back-off of a failed load. It decides the sign-in phase and whether
// onboarding shows once the session is known, and announces the workspace the
// screens' models may hold. A load that comes back after a sign-out writes
// nothing. Lives on the main thread; nothing here throws.
class AppWorkspaceContextLoad final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppWorkspaceContextLoad)

public:
    // User-defaults keys: the first workspace made for a user (the user's
    // id follows), and the last load of a workspace's context (the user's
    // and the workspace's ids follow, joined by a dot).
    static inline const QString initialWorkspaceProvisionedKeyPrefix =
        QStringLiteral("corvane.initialWorkspaceProvisioned.");
    static inline const QString contextLoadedAtKeyPrefix = QStringLiteral("corvane.contextLoadedAt.");

    using MonotonicTime = std::chrono::steady_clock::time_point;

    // The age at which app activation reloads a ready context.
    static constexpr std::chrono::seconds staleWorkspaceContextAge{300};

    explicit AppWorkspaceContextLoad(AppWorkspaceContextLoadEnvironment environment, QObject *parent = nullptr);

    bool isLoadingWorkspaceContext() const { return m_isLoadingWorkspaceContext; }
    bool isContextReady() const { return m_isContextReady; }
    const std::optional<QString> &workspaceSetupError() const { return m_workspaceSetupError; }
    // The workspace whose records the screens' models may hold: the one
    // workspaceChanged() announced last (none before the first and after a
    // sign-out).
    const std::optional<QString> &announcedWorkspaceID() const { return m_announcedWorkspaceID; }
    // The end of the last load or switch that made the context ready.
    const std::optional<MonotonicTime> &lastWorkspaceContextLoadedAt() const { return m_lastWorkspaceContextLoadedAt; }
    WorkspaceContextRetry &workspaceContextRetry() const { return *m_retry; }

    // One load at a time: a load asked for while one runs is dropped, except
    // that its preferred workspace is queued for a load right after the
    // running one (the caller then waits for that load too).
    QCoro::Task<void> loadWorkspaceContext(bool preservingReadiness,
                                           std::optional<QString> preferredWorkspaceID = std::nullopt);
    // An id not in the workspace list changes nothing. The session names the
    // new workspace first; then workspaceChanged() resets every screen's
    // model; only then are the workspace and repository contexts told, so
    // that whatever their change starts is asked of the new workspace.
    QCoro::Task<void> selectWorkspace(QString workspaceID);
    // The selected workspace's GitHub set-up, for an owner (or an unknown
    // role); a reply for a workspace no longer selected writes nothing.
    QCoro::Task<void> refreshWorkspaceSetup();
    // Runs the scheduled retry when it is due, the user is signed in and no
    // load runs; true when it ran one (awaited to its end). The retry timer
    // and app activation call it.
    QCoro::Task<bool> retryDueWorkspaceContextLoad();

    // Signed in with a ready context: loads it again once a back-off's moment
    // has come or, without one, once it is staleWorkspaceContextAge old.
    QCoro::Task<void> reloadStaleWorkspaceContext();
    // The set-up screen's and the shell's Retry: a load from the start, then
    // signed out when the session has gone meanwhile. Never throws.
    QCoro::Task<void> retryWorkspaceContext();
    // The selected workspace's repositories again; failures show in the
    // repository context's error. Never throws.
    QCoro::Task<void> reloadRepositories();

    // Sign-out: not ready, no error, no load counts, nothing to retry; every
    // screen's model forgets the workspace, also when none was shown.
    void reset();

    // Each compares, assigns and signals a real change only. The session,
    // GitHub and profile flows write these too.
    void setWorkspaceSetupError(std::optional<QString> error);
    void setIsContextReady(bool ready);

Q_SIGNALS:
    // The session now sends requests for another workspace (or none): every
    // screen's model forgets what it holds and drops the replies begun
    // before. Emitted before the contexts announce the new selection.
    void workspaceChanged();
    void isLoadingWorkspaceContextChanged();
    void isContextReadyChanged();
    void workspaceSetupErrorChanged();

private:
    QCoro::Task<void> runWorkspaceContextLoad(bool preservingReadiness, std::optional<QString> preferredWorkspaceID,
                                              Fence fence);
    // The new workspace's id, or none.
    QCoro::Task<std::optional<QString>> ensureInitialWorkspace(Fence fence);
    QCoro::Task<void> waitForWorkspaceContextLoadToEnd();
    // The back-off's moment came: the retry runs unawaited.
    void startDueWorkspaceContextRetry();
    // Emits workspaceChanged() when the session's workspace is not the one
    // announced last (or always); the screens' models reset on it.
    void announceWorkspace(const std::optional<QString> &workspaceID, bool evenIfUnchanged = false);
    // Publishes the end of a load or switch that made the context ready.
    void recordContextLoaded(const std::optional<QString> &userID, const QString &workspaceID);
    void setIsLoadingWorkspaceContext(bool loading);
    AppSession &appSession() const { return m_environment.appSession; }
    AppOnboarding &onboarding() const { return m_environment.onboarding; }
    WorkspaceContext &workspaces() const { return m_environment.workspaces; }
    RepositoryContext &repositories() const { return m_environment.repositories; }

    AppWorkspaceContextLoadEnvironment m_environment;
    bool m_isLoadingWorkspaceContext = false;
    bool m_isContextReady = false;
    std::optional<QString> m_workspaceSetupError;
    std::optional<QString> m_announcedWorkspaceID;
    std::optional<MonotonicTime> m_lastWorkspaceContextLoadedAt;
    // The preferred workspace of a load asked for while another ran.
    std::optional<QString> m_queuedPreferredWorkspaceID;
    std::unique_ptr<WorkspaceContextRetry> m_retry;
};

} // namespace corvane
