/*
 * Fetches the invitations waiting for the signed-in user and accepts one of them, publishing the
 * list, an error sentence and the id being accepted. Both coroutines take a fence on the sign-out
 * generation before their first await and test it after each one, so a continuation overtaken by a
 * sign-out leaves what reset() cleared alone. Failed requests arrive as settled values and become
 * sentences here. A successful acceptance removes its entry first, then awaits the load of the
 * joined workspace.
 */
#include "app/model/AppWorkspaceInvitations.h"

#include "context/WorkspaceMembersService.h"
#include "core/APIError.h"
#include "core/NativeActionMessageMapper.h"
#include "core/SessionProvider.h"
#include "platform/ChangeNotification.h"
#include "platform/Fence.h"
#include "platform/Settle.h"

#include <utility>

namespace corvane {

namespace {

const QString invitationsNotLoaded = QStringLiteral("Workspace invitations could not be loaded. Try again.");
const QString invitationNotAccepted = QStringLiteral("The workspace invitation could not be accepted. Try again.");
const QString unverifiedEmailCode = QStringLiteral("invitation_email_unverified");

// An exception_ptr can only be inspected by rethrowing it, so failure must not be null. An
// APIError of another kind or code, or any other exception type, gives false.
bool isUnverifiedEmail(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const APIError &error) {
        return error.kind() == APIError::Kind::http && error.code() == unverifiedEmailCode;
    } catch (...) {
    }
    return false;
}

} // namespace

AppWorkspaceInvitations::AppWorkspaceInvitations(AppWorkspaceInvitationsEnvironment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
}

QCoro::Task<void> AppWorkspaceInvitations::loadPendingWorkspaceInvitations()
{
    if (!m_environment.sessionProvider || !m_environment.members)
        co_return;
    const Fence fence(this, m_environment.session);
    const bool hasSession = co_await m_environment.sessionProvider->hasSession();
    if (!fence.holds() || !hasSession)
        co_return;
    // Tested only after the session check: nothing suspends between this test and raising the
    // flag, so two calls that both waited for hasSession() cannot both send a request.
    if (m_isLoading)
        co_return;
    m_isLoading = true;

    Settled<QList<PendingWorkspaceInvitationDTO>> invitations =
        co_await settle(m_environment.members->loadPendingInvitations());
    // Sign-out lowered the flag and emptied the list already.
    if (!fence.holds())
        co_return;
    if (invitations.ok()) {
        setPendingWorkspaceInvitations(invitations.take());
        setWorkspaceInvitationError(std::nullopt);
    } else {
        const std::exception_ptr failure = invitations.failure();
        // A failed load also drops the entries of an earlier one. For an unverified email the
        // error is cleared instead of set, which leaves just an empty list.
        setPendingWorkspaceInvitations({});
        setWorkspaceInvitationError(isUnverifiedEmail(failure)
                                        ? std::nullopt
                                        : std::optional(NativeActionMessageMapper::message(failure, invitationsNotLoaded)));
    }
    m_isLoading = false;
}

QCoro::Task<void> AppWorkspaceInvitations::acceptWorkspaceInvitation(PendingWorkspaceInvitationDTO invitation)
{
    // The id doubles as the busy mark: it is set before the first await and stays set until the
    // joined workspace's load has ended.
    if (m_acceptingWorkspaceInvitationID || !m_environment.members)
        co_return;
    const Fence fence(this, m_environment.session);
    setAcceptingWorkspaceInvitationID(invitation.id);
    setWorkspaceInvitationError(std::nullopt);

    Settled<WorkspaceInvitationAcceptanceResponse> reply =
        co_await settle(m_environment.members->acceptInvitation(invitation.id));
    if (!fence.holds())
        co_return;
    if (!reply.ok()) {
        // The entry stays in the list and the id is cleared, so the same invitation can be
        // accepted again.
        setWorkspaceInvitationError(NativeActionMessageMapper::message(reply.failure(), invitationNotAccepted));
        setAcceptingWorkspaceInvitationID(std::nullopt);
        co_return;
    }

    // Starts from the list as it is now, since a load may have replaced it during the await; an id
    // no longer in it removes nothing.
    QList<PendingWorkspaceInvitationDTO> remaining = m_pendingWorkspaceInvitations;
    remaining.removeIf([&invitation](const PendingWorkspaceInvitationDTO &entry) { return entry.id == invitation.id; });
    setPendingWorkspaceInvitations(std::move(remaining));
    co_await m_environment.loadJoinedWorkspace(reply.value()->workspace.id);
    if (!fence.holds())
        co_return;
    if (m_pendingWorkspaceInvitations.isEmpty())
        setWorkspaceInvitationError(std::nullopt);
    setAcceptingWorkspaceInvitationID(std::nullopt);
}

void AppWorkspaceInvitations::reset()
{
    setPendingWorkspaceInvitations({});
    setWorkspaceInvitationError(std::nullopt);
    setAcceptingWorkspaceInvitationID(std::nullopt);
    // A load overtaken by the sign-out returns at its fence without lowering the flag; left
    // raised, it would block every later load.
    m_isLoading = false;
}

void AppWorkspaceInvitations::setPendingWorkspaceInvitations(QList<PendingWorkspaceInvitationDTO> invitations)
{
    assign(this, m_pendingWorkspaceInvitations, std::move(invitations),
           &AppWorkspaceInvitations::pendingWorkspaceInvitationsChanged);
}

void AppWorkspaceInvitations::setWorkspaceInvitationError(std::optional<QString> error)
{
    assign(this, m_workspaceInvitationError, std::move(error), &AppWorkspaceInvitations::workspaceInvitationErrorChanged);
}

void AppWorkspaceInvitations::setAcceptingWorkspaceInvitationID(std::optional<QString> id)
{
    assign(this, m_acceptingWorkspaceInvitationID, std::move(id),
           &AppWorkspaceInvitations::acceptingWorkspaceInvitationIDChanged);
}

} // namespace corvane
