#pragma once

#include "records/PendingWorkspaceInvitationDTO.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class Generation;
class SessionProvider;
class WorkspaceMembersService;

// What the invitations take from the application model: its sign-out
// generation, the session and the members client (none when the
// configuration is incomplete), and the load of the workspace context an
// accepted invitation goes on with. The model owns all of them and the
// invitations, and outlives them.
struct AppWorkspaceInvitationsEnvironment {
    const Generation &session;
    SessionProvider *sessionProvider = nullptr;
    WorkspaceMembersService *members = nullptr;
    std::function<QCoro::Task<void>(QString workspaceID)> loadJoinedWorkspace;
};

// The workspace invitations waiting for the signed-in user, and accepting
// one. A reply that comes back after a sign-out writes nothing. Lives on the
// main thread; nothing here throws.
class AppWorkspaceInvitations final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppWorkspaceInvitations)

public:
    explicit AppWorkspaceInvitations(AppWorkspaceInvitationsEnvironment environment, QObject *parent = nullptr);

    const QList<PendingWorkspaceInvitationDTO> &pendingWorkspaceInvitations() const
    {
        return m_pendingWorkspaceInvitations;
    }
    const std::optional<QString> &workspaceInvitationError() const { return m_workspaceInvitationError; }
    const std::optional<QString> &acceptingWorkspaceInvitationID() const { return m_acceptingWorkspaceInvitationID; }

    // Only with a session; a load asked for while one runs is dropped.
    QCoro::Task<void> loadPendingWorkspaceInvitations();
    // A second acceptance while one runs is dropped. The accepted workspace
    // is loaded next; the acceptance ends with that load.
    QCoro::Task<void> acceptWorkspaceInvitation(PendingWorkspaceInvitationDTO invitation);
    // Sign-out: nothing waits, nothing is being accepted, no load counts.
    void reset();

Q_SIGNALS:
    void pendingWorkspaceInvitationsChanged();
    void workspaceInvitationErrorChanged();
    void acceptingWorkspaceInvitationIDChanged();

private:
    void setPendingWorkspaceInvitations(QList<PendingWorkspaceInvitationDTO> invitations);
    void setWorkspaceInvitationError(std::optional<QString> error);
    void setAcceptingWorkspaceInvitationID(std::optional<QString> id);

    AppWorkspaceInvitationsEnvironment m_environment;
    QList<PendingWorkspaceInvitationDTO> m_pendingWorkspaceInvitations;
    std::optional<QString> m_workspaceInvitationError;
    std::optional<QString> m_acceptingWorkspaceInvitationID;
    bool m_isLoading = false;
};

} // namespace corvane
