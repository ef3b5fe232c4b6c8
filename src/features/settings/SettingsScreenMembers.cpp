// The Members page of the Settings screen: the workspace's members and open
// invitations, their load with the skip marker, the invite operation the
// sheet calls, removal after a confirmation, and resend and cancel.

#include "features/settings/SettingsScreenModel.h"

#include "context/WorkspaceContext.h"
#include "context/WorkspaceMembersService.h"
#include "core/APIError.h"
#include "core/NativeActionMessageMapper.h"
#include "platform/ChangeNotification.h"
#include "platform/Settle.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

} // namespace

// Keeps the member and invitation lists of the selected workspace and runs the changes made to
// them: invite, remove, resend and cancel. A change that succeeds is followed by loadMembers, so
// the rows come from the service and are not edited locally. Removal and invitation changes are
// bracketed by beginMemberMutation and endMemberMutation, which track the running ids and the one
// id whose label is shown. Whether inviting is offered also depends on the billing plan, which
// loadSelectedMembers loads after the members.
WorkspaceMembersService *SettingsScreenModel::workspaceMembersService() const
{
    return m_environment.workspaceMembersService ? m_environment.workspaceMembersService() : nullptr;
}

// Call it once the fields of a step have all been written, so listeners are told once and read a
// finished state.
void SettingsScreenModel::membersPageDidChange()
{
    Q_EMIT membersPageChanged();
    Q_EMIT changed();
}

void SettingsScreenModel::setShowingMemberRemovalConfirmation(bool showing)
{
    if (assign(m_showingMemberRemovalConfirmation, showing))
        membersPageDidChange();
}

void SettingsScreenModel::setShowingInviteTeammate(bool showing)
{
    if (assign(m_showingInviteTeammate, showing))
        membersPageDidChange();
}

// Expired invitations stay listed along with pending ones, in the order the service sent them;
// other statuses are left out.
QList<WorkspaceInvitationDTO> SettingsScreenModel::openInvitations() const
{
    QList<WorkspaceInvitationDTO> open;
    for (const WorkspaceInvitationDTO &invitation : m_invitations) {
        if (invitation.status == WorkspaceInvitationStatus::pending
            || invitation.status == WorkspaceInvitationStatus::expired)
            open.append(invitation);
    }
    return open;
}

// The role is read from the current selection on every call, so the answer follows a workspace
// switch. With no workspace selected it is false.
bool SettingsScreenModel::isWorkspaceOwner() const
{
    const std::optional<WorkspaceDTO> &workspace = m_environment.workspaceContext.selectedWorkspace();
    return workspace && workspace->role == WorkspaceRole::owner;
}

bool SettingsScreenModel::showsInviteMember() const
{
    // A plan still held from another workspace (the switch's reload has not
    // come back yet) does not count.
    return isWorkspaceOwner() && m_billingPlan && m_billingPlan->plan == u"team"_s
           && m_billingPlanWorkspaceID == selectedWorkspaceID();
}

// removeMember applies the same two conditions again before it starts, so a change to this rule
// has to be made in both places.
bool SettingsScreenModel::offersRemoval(const WorkspaceMemberDTO &member) const
{
    return isWorkspaceOwner() && member.role == WorkspaceMemberRole::member;
}

// Idle counts as progress so that an unloaded page does not look like an empty workspace.
bool SettingsScreenModel::showsMembersProgress() const
{
    return m_memberLoadState == CollectionLoadState::idle
           || (m_memberLoadState == CollectionLoadState::loading && m_members.isEmpty());
}

// The shown id covers only the latest start. If A is resent and then B, the shown id is B, and the
// set of running ids is what keeps row A busy.
bool SettingsScreenModel::isMemberRowBusy(const QString &id) const
{
    return m_memberMutationID == id || m_runningMemberMutations.contains(id);
}

QString SettingsScreenModel::memberFailureText() const
{
    return m_memberWarning.value_or(membersLoadFailed);
}

QString SettingsScreenModel::memberName(const WorkspaceMemberDTO &member)
{
    if (member.displayName)
        return *member.displayName;
    if (member.email)
        return *member.email;
    return fallbackMemberName;
}

QString SettingsScreenModel::memberRemovalMessage(const WorkspaceMemberDTO &member)
{
    // Follows the same order as memberName, but the last resort has to work as the beginning of a
    // sentence.
    const QString name = member.displayName ? *member.displayName
                         : member.email     ? *member.email
                                            : u"This member"_s;
    return name
           + u" will lose workspace access immediately. Their tasks, reviews, activity, and historical "
             u"attribution will remain."_s;
}

// The members come first and the plan after them, even when the member list is already loaded,
// because showsInviteMember needs the plan of this workspace.
QCoro::Task<void> SettingsScreenModel::loadSelectedMembers(CancellationToken token)
{
    QPointer<SettingsScreenModel> self(this);
    const std::optional<QString> workspaceID = selectedWorkspaceID();
    if (m_loadedMembersWorkspaceID != workspaceID || m_memberLoadState != CollectionLoadState::loaded) {
        co_await loadMembers(token);
        if (!self)
            co_return;
        // A cancelled task may find "loaded" written by another load of
        // another workspace; only its own applied reply marks the workspace.
        if (m_memberLoadState == CollectionLoadState::loaded && !token.isCancelled()
            && selectedWorkspaceID() == workspaceID)
            m_loadedMembersWorkspaceID = workspaceID;
    }
    // A task the key has moved past starts nothing new.
    if (token.isCancelled())
        co_return;
    // Not forced, so a plan already loaded for this workspace is not requested again.
    co_await loadBillingPlan(false, token);
}

// Rows already held stay in place while loading and after a failure; only an applied reply
// replaces them.
QCoro::Task<void> SettingsScreenModel::loadMembers(CancellationToken cancellation)
{
    QPointer<SettingsScreenModel> self(this);
    const QString key = loadKey();
    const std::optional<QString> workspaceID = selectedWorkspaceID();
    WorkspaceMembersService *service = workspaceMembersService();
    if (!workspaceID || !service) {
        bool changedState = assign(m_memberLoadState, CollectionLoadState::failed);
        // The |= matters: it runs every assign whatever the earlier result, where || would stop at
        // the first change and leave the warning unwritten.
        changedState |= assign(m_memberWarning, std::optional<QString>(membersUnavailable));
        if (changedState)
            membersPageDidChange();
        co_return;
    }

    bool started = assign(m_memberLoadState, CollectionLoadState::loading);
    started |= assign(m_memberWarning, std::optional<QString>());
    // Every load wipes the last mutation error, which is why the failure paths of removal and
    // invitation changes do not reload.
    started |= assign(m_memberMutationError, std::optional<QString>());
    if (started)
        membersPageDidChange();

    // The token is not handed to the service, so the request runs on after a cancellation and its
    // reply is dropped below.
    Settled<WorkspaceMembersResponse> reply = co_await settle(service->load(*workspaceID));
    if (!self)
        co_return;

    const bool unchanged = loadKey() == key && selectedWorkspaceID() == workspaceID;
    if (reply.ok()) {
        if (unchanged && !cancellation.isCancelled()) {
            WorkspaceMembersResponse loaded = reply.take();
            // Members and invitations come from one reply and are swapped in together before the
            // single notification.
            m_members = std::move(loaded.members);
            m_invitations = std::move(loaded.invitations);
            m_memberLoadState = CollectionLoadState::loaded;
            membersPageDidChange();
        }
    } else if (unchanged) {
        m_memberLoadState = CollectionLoadState::failed;
        m_memberWarning = cancellation.isCancelled()
            ? membersLoadFailed
            : NativeActionMessageMapper::message(reply.failure(), membersLoadFailed);
        membersPageDidChange();
    }

    // Dropped under the same key (a cancellation): never left loading. Under
    // another key it stays loading, so the next visit loads again.
    if (loadKey() == key && m_memberLoadState == CollectionLoadState::loading) {
        m_memberLoadState = CollectionLoadState::failed;
        m_memberWarning = membersLoadFailed;
        membersPageDidChange();
    }
}

void SettingsScreenModel::retryMembers()
{
    startScreenTask(loadMembers(m_screenToken), u"SettingsScreenModel.loadMembers"_s);
}

// Failures of the invite itself are thrown to the caller and not written to the page. The address
// is taken by value so that it lives in the coroutine's frame.
QCoro::Task<void> SettingsScreenModel::inviteTeammate(QString email)
{
    QPointer<SettingsScreenModel> self(this);
    const std::optional<QString> workspaceID = selectedWorkspaceID();
    WorkspaceMembersService *service = workspaceMembersService();
    if (!workspaceID || !service)
        throw APIError::configuration(membersInviteUnavailable);

    // The reply's invitation is not used: the new row comes from the reload.
    co_await service->inviteMember(*workspaceID, std::move(email));
    if (!self)
        co_return;
    // loadMembers settles the service's failure into the page's own state, so a failed reload is
    // not reported to the caller as a failed invite.
    co_await loadMembers(m_screenToken);
}

// The invite sheet is closed first, so the flags do not ask for both sheets at once.
void SettingsScreenModel::inviteUpgrade()
{
    setShowingInviteTeammate(false);
    setShowingUpgrade(true);
}

// The target is stored before the confirmation is shown, so the dialog has a member to name when
// it appears.
void SettingsScreenModel::askToRemoveMember(const WorkspaceMemberDTO &member)
{
    if (assign(m_memberRemovalTarget, std::optional<WorkspaceMemberDTO>(member)))
        membersPageDidChange();
    setShowingMemberRemovalConfirmation(true);
}

void SettingsScreenModel::confirmMemberRemoval()
{
    setShowingMemberRemovalConfirmation(false);
    if (!m_memberRemovalTarget)
        return;
    // The target is emptied as it is taken, so a second confirmation finds nothing and removes
    // nobody. The copy keeps the member's data for the call below.
    const WorkspaceMemberDTO member = *std::exchange(m_memberRemovalTarget, std::nullopt);
    membersPageDidChange();
    removeMember(member);
}

void SettingsScreenModel::cancelMemberRemoval()
{
    setShowingMemberRemovalConfirmation(false);
    if (assign(m_memberRemovalTarget, std::optional<WorkspaceMemberDTO>()))
        membersPageDidChange();
}

// Role, ownership and workspace are tested again here, since any of them may have changed while
// the confirmation was open.
void SettingsScreenModel::removeMember(const WorkspaceMemberDTO &member)
{
    if (!isWorkspaceOwner() || member.role != WorkspaceMemberRole::member)
        return;
    const std::optional<QString> workspaceID = selectedWorkspaceID();
    if (!workspaceID || !workspaceMembersService())
        return;
    // Not beside any other mutation, even one whose id no longer shows.
    if (m_memberMutationID || !m_runningMemberMutations.isEmpty())
        return;
    // Must come before the task is created: the coroutine starts at once, and an end reached
    // without suspending would otherwise precede its own begin.
    beginMemberMutation(member.userId, removingLabel);
    startScreenTask(performMemberRemoval(*workspaceID, member.userId), u"SettingsScreenModel.removeMember"_s);
}

// A null failure means success. A service that has gone missing is turned into an exception too,
// so both kinds of failure share one path.
QCoro::Task<void> SettingsScreenModel::performMemberRemoval(QString workspaceID, QString userID)
{
    QPointer<SettingsScreenModel> self(this);
    std::exception_ptr failure;
    if (WorkspaceMembersService *service = workspaceMembersService())
        failure = (co_await settle(service->removeMember(workspaceID, userID))).failure();
    else
        failure = std::make_exception_ptr(APIError::configuration(membersInviteUnavailable));
    if (!self)
        co_return;
    if (failure) {
        m_memberMutationError = NativeActionMessageMapper::message(failure, removeFailed);
        membersPageDidChange();
    } else {
        co_await loadMembers(m_screenToken);
        if (!self)
            co_return;
    }
    // Reached after the reload on success, so the row stays busy until the list has been read
    // again, and directly after the error on failure.
    endMemberMutation(userID);
}

// Unlike a removal, which waits for all other mutations, changes to different invitations may run
// side by side; only a second change to the same one is refused.
void SettingsScreenModel::startInvitationMutation(const WorkspaceInvitationDTO &invitation,
                                                  InvitationMutation mutation)
{
    const std::optional<QString> workspaceID = selectedWorkspaceID();
    if (!workspaceID || !workspaceMembersService())
        return;
    // One change of an invitation at a time, even once a later start of
    // another row has taken over the shown id.
    if (m_runningMemberMutations.contains(invitation.id))
        return;
    beginMemberMutation(invitation.id, updatingLabel);
    startScreenTask(performInvitationMutation(*workspaceID, invitation.id, mutation),
                    u"SettingsScreenModel.startInvitationMutation"_s);
}

QCoro::Task<void> SettingsScreenModel::performInvitationMutation(QString workspaceID, QString invitationID,
                                                                 InvitationMutation mutation)
{
    QPointer<SettingsScreenModel> self(this);
    std::exception_ptr failure;
    if (WorkspaceMembersService *service = workspaceMembersService()) {
        // The conditional evaluates one branch, so a single request is made. QCoro starts it right
        // here, and settle below only waits for its outcome.
        QCoro::Task<WorkspaceInvitationDTO> change = mutation == InvitationMutation::resend
            ? service->resendInvitation(workspaceID, invitationID)
            : service->revokeInvitation(workspaceID, invitationID);
        failure = (co_await settle(std::move(change))).failure();
    } else {
        failure = std::make_exception_ptr(APIError::configuration(membersInviteUnavailable));
    }
    if (!self)
        co_return;
    // The error is kept by not reloading, because loadMembers would clear it.
    if (failure) {
        const QString &fallback = mutation == InvitationMutation::resend ? resendFailed : revokeFailed;
        m_memberMutationError = NativeActionMessageMapper::message(failure, fallback);
        membersPageDidChange();
    } else {
        co_await loadMembers(m_screenToken);
        if (!self)
            co_return;
    }
    endMemberMutation(invitationID);
}

// The latest start takes over the shown id and label and clears the previous error, while earlier
// ids stay in the running set.
void SettingsScreenModel::beginMemberMutation(const QString &id, QString label)
{
    m_runningMemberMutations.insert(id);
    m_memberMutationID = id;
    m_memberMutationLabel = std::move(label);
    m_memberMutationError.reset();
    membersPageDidChange();
}

// If A starts, then B, and B ends first, the shown id is cleared although A still runs. A stays in
// the set, so its row remains busy and removeMember still refuses to start.
void SettingsScreenModel::endMemberMutation(const QString &id)
{
    m_runningMemberMutations.remove(id);
    // A later start owns the shown id; ending this one must not bring back
    // the buttons of a mutation still running.
    if (m_memberMutationID == id)
        m_memberMutationID.reset();
    membersPageDidChange();
}

} // namespace corvane
