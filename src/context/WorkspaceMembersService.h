#pragma once

#include "platform/Generation.h"
#include "platform/SharedTask.h"
#include "records/PendingWorkspaceInvitationDTO.h"
#include "records/WorkspaceInvitationDTO.h"
#include "records/WorkspaceMembersResponse.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

class APIClient;

// The service's member and invitation endpoints. Members lists are cached
// per workspace for a while, concurrent loads of one workspace share one
// request, and a change made through this service discards what it knew of
// that workspace. Lives on the main thread, which serialises its state.
//
// Holds the client by reference, and so does the members loader it makes
// from it: the application model (AppModel) owns the client and this
// service and outlives it.
class WorkspaceMembersService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceMembersService)

public:
    using Loader = std::function<QCoro::Task<WorkspaceMembersResponse>(QString workspaceID)>;
    using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::duration<double> defaultCacheTTL{300.0};

    // `clock` ages the cache; the steady clock when none is given.
    explicit WorkspaceMembersService(APIClient &client, std::chrono::duration<double> cacheTTL = defaultCacheTTL,
                                     MonotonicClock clock = {}, QObject *parent = nullptr);
    // With a loader of the caller's own in place of the members request, and
    // the clock that ages the cache.
    WorkspaceMembersService(APIClient &client, Loader loader, std::chrono::duration<double> cacheTTL,
                            MonotonicClock clock, QObject *parent = nullptr);

    QCoro::Task<WorkspaceMembersResponse> load(QString workspaceID);
    void invalidate(const QString &workspaceID);
    // Forgets every workspace, also what requests still in flight will
    // bring: nothing of one signed-in user outlives the sign-out.
    void reset();

    QCoro::Task<QList<PendingWorkspaceInvitationDTO>> loadPendingInvitations();
    QCoro::Task<WorkspaceInvitationDTO> inviteMember(QString workspaceID, QString email);
    QCoro::Task<WorkspaceInvitationDTO> resendInvitation(QString workspaceID, QString invitationID);
    QCoro::Task<WorkspaceInvitationDTO> revokeInvitation(QString workspaceID, QString invitationID);
    // Fails when the service declines the removal.
    QCoro::Task<void> removeMember(QString workspaceID, QString userID);
    QCoro::Task<WorkspaceInvitationAcceptanceResponse> acceptInvitation(QString invitationID);

    static QString membersPath(const QString &workspaceID);
    static QString invitationPath(const QString &workspaceID, const QString &invitationID);

private:
    struct CacheEntry {
        WorkspaceMembersResponse response;
        std::chrono::steady_clock::time_point loadedAt;
        Generation::Token generation;
    };
    struct PendingRequest {
        SharedTask<WorkspaceMembersResponse> task;
        Generation::Token generation;
    };

    // A workspace never invalidated is at its first generation.
    Generation::Token generation(const QString &workspaceID) const { return m_generations.value(workspaceID).current(); }
    bool isCurrent(const QString &workspaceID, Generation::Token token) const
    {
        return m_generations.value(workspaceID).isCurrent(token);
    }
    void finishPendingRequest(const QString &workspaceID, Generation::Token generation);
    QCoro::Task<WorkspaceInvitationDTO> changeInvitation(QByteArray method, QString workspaceID, QString invitationID);

    APIClient &m_client;
    Loader m_loader;
    std::chrono::duration<double> m_cacheTTL;
    MonotonicClock m_clock;
    QHash<QString, CacheEntry> m_cache;
    QHash<QString, PendingRequest> m_pendingRequests;
    QHash<QString, Generation> m_generations;
    // Advanced by reset(); a load that began before it stores nothing.
    Generation m_resets;
};

} // namespace corvane
