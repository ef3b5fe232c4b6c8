/*
 * Fetches, caches and changes workspace membership through the API client. A load tries the cache,
 * then a request already running, and only then asks the loader. Each workspace has a generation,
 * and cached answers and running requests carry the token they began with. Changes that succeed
 * advance the generation, so older answers stop counting without being cancelled. Code that
 * resumes after a wait first checks that the service still exists before touching its state.
 */
#include "WorkspaceMembersService.h"

#include "core/APIClient.h"
#include "platform/Fence.h"
#include "platform/Settle.h"

#include <QPointer>

namespace corvane {

namespace {

const QString workspacesPath = QStringLiteral("/api/v1/workspaces/");

} // namespace

WorkspaceMembersService::WorkspaceMembersService(APIClient &client, std::chrono::duration<double> cacheTTL,
                                                 MonotonicClock clock, QObject *parent)
    : WorkspaceMembersService(
          client,
          [&client](QString workspaceID) -> QCoro::Task<WorkspaceMembersResponse> {
              const QString path = membersPath(workspaceID);
              GetOptions options{.workspaceId = workspaceID, .caller = QStringLiteral("WorkspaceMembersService.load")};
              // QCoro tasks start at once, so the captured client is read before the first
              // suspension. The capture lives in the lambda held by m_loader, not in the coroutine
              // frame, so nothing after this await may use it.
              co_return co_await client.get<WorkspaceMembersResponse>(path, std::move(options));
          },
          cacheTTL, clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }, parent)
{
}

// Takes the loader and clock as given. load() calls both, and calling an empty std::function
// throws std::bad_function_call.
WorkspaceMembersService::WorkspaceMembersService(APIClient &client, Loader loader,
                                                 std::chrono::duration<double> cacheTTL, MonotonicClock clock,
                                                 QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_loader(std::move(loader))
    , m_cacheTTL(cacheTTL)
    , m_clock(std::move(clock))
{
}

// The id is escaped as one segment: "a/b" gives "/api/v1/workspaces/a%2Fb/members". pathSegment
// throws for an empty id, "." and "..", which would address something else.
QString WorkspaceMembersService::membersPath(const QString &workspaceID)
{
    return workspacesPath + APIClient::pathSegment(workspaceID) + QStringLiteral("/members");
}

QString WorkspaceMembersService::invitationPath(const QString &workspaceID, const QString &invitationID)
{
    return workspacesPath + APIClient::pathSegment(workspaceID) + QStringLiteral("/invitations/")
        + APIClient::pathSegment(invitationID);
}

QCoro::Task<WorkspaceMembersResponse> WorkspaceMembersService::load(QString workspaceID)
{
    // Taken before the request starts, so an invalidate() during the wait makes this token stale.
    const Generation::Token current = generation(workspaceID);
    const auto cached = m_cache.constFind(workspaceID);
    // The comparison is strict: with the default of 300 seconds an entry aged 299 is served and
    // one aged exactly 300 is loaded again. A TTL of zero therefore serves nothing from the cache.
    if (cached != m_cache.constEnd() && isCurrent(workspaceID, cached->generation)
        && std::chrono::duration<double>(m_clock() - cached->loadedAt) < m_cacheTTL) {
        co_return WorkspaceMembersResponse(cached->response);
    }

    const auto pending = m_pendingRequests.constFind(workspaceID);
    if (pending != m_pendingRequests.constEnd() && isCurrent(workspaceID, pending->generation)) {
        // A copy, because the hash may change during the wait and the iterator would no longer be
        // valid.
        const SharedTask<WorkspaceMembersResponse> joined = pending->task;
        co_return co_await joined.wait();
    }

    // Made before the wait and asked after it, ahead of any access to a member.
    const Fence fence(this, m_resets);
    const SharedTask<WorkspaceMembersResponse> request(m_loader(workspaceID));
    // Entered before the wait so that loads called meanwhile can join. It replaces a request left
    // from an older generation.
    m_pendingRequests.insert(workspaceID, PendingRequest{.task = request, .generation = current});
    // A failure is held in the reply instead of thrown here, so the pending entry is still removed
    // and later loads don't join a failed request.
    Settled<WorkspaceMembersResponse> reply = co_await settle(request.wait());
    if (fence.holds()) {
        // An answer overtaken by an invalidate() still goes to its callers but is not cached. Its
        // age counts from arrival, not from sending.
        if (reply.ok() && isCurrent(workspaceID, current))
            m_cache.insert(workspaceID,
                           CacheEntry{.response = *reply.value(), .loadedAt = m_clock(), .generation = current});
        finishPendingRequest(workspaceID, current);
    }
    co_return reply.take();
}

// Removes the entry only if it belongs to the finishing request. Say load A starts, the workspace
// is invalidated and load B replaces the entry: when A ends first, its token differs and B can
// still be joined.
void WorkspaceMembersService::finishPendingRequest(const QString &workspaceID, Generation::Token generation)
{
    const auto pending = m_pendingRequests.find(workspaceID);
    if (pending != m_pendingRequests.end() && pending->generation == generation)
        m_pendingRequests.erase(pending);
}

void WorkspaceMembersService::invalidate(const QString &workspaceID)
{
    m_cache.remove(workspaceID);
    // Creates the generation on first use, then moves it on. A running request keeps its pending
    // entry, but load() no longer joins it.
    m_generations[workspaceID].advance();
}

void WorkspaceMembersService::reset()
{
    m_cache.clear();
    m_pendingRequests.clear();
    m_generations.clear();
    // Needed because clearing the generations puts each workspace back at its first one, where the
    // token of an older load could look current again.
    m_resets.advance();
}

QCoro::Task<QList<PendingWorkspaceInvitationDTO>> WorkspaceMembersService::loadPendingInvitations()
{
    const QString path = QStringLiteral("/api/v1/invitations/pending");
    GetOptions options{.caller = QStringLiteral("WorkspaceMembersService.loadPendingInvitations")};
    PendingWorkspaceInvitationsResponse reply =
        co_await m_client.get<PendingWorkspaceInvitationsResponse>(path, std::move(options));
    co_return std::move(reply.invitations);
}

QCoro::Task<WorkspaceInvitationDTO> WorkspaceMembersService::inviteMember(QString workspaceID, QString email)
{
    // The service may be destroyed during the wait, which turns this null. The caller still gets
    // the reply, and workspaceID is safe to use since the coroutine holds its own copy.
    const QPointer<WorkspaceMembersService> self(this);
    const QString path = workspacesPath + APIClient::pathSegment(workspaceID) + QStringLiteral("/invitations");
    WorkspaceInvitationRequest body{.email = email, .role = QStringLiteral("member")};
    RequestOptions options{.workspaceId = workspaceID};
    WorkspaceInvitationResponse reply =
        co_await m_client.postJSON<WorkspaceInvitationResponse>(path, std::move(body), std::move(options));
    // Reached only on success: a failed request throws from the await and leaves the cache as it
    // was.
    if (self)
        invalidate(workspaceID);
    co_return std::move(reply.invitation);
}

QCoro::Task<WorkspaceInvitationDTO> WorkspaceMembersService::resendInvitation(QString workspaceID, QString invitationID)
{
    return changeInvitation(QByteArrayLiteral("POST"), std::move(workspaceID), std::move(invitationID));
}

QCoro::Task<WorkspaceInvitationDTO> WorkspaceMembersService::revokeInvitation(QString workspaceID, QString invitationID)
{
    return changeInvitation(QByteArrayLiteral("DELETE"), std::move(workspaceID), std::move(invitationID));
}

QCoro::Task<WorkspaceInvitationDTO> WorkspaceMembersService::changeInvitation(QByteArray method, QString workspaceID,
                                                                             QString invitationID)
{
    // workspaceID is copied into the request below, not moved, because invalidate() needs it after
    // the reply.
    const QPointer<WorkspaceMembersService> self(this);
    // Resending and revoking differ only in the method; neither has a body.
    APIRequest request{.path = invitationPath(workspaceID, invitationID),
                       .method = std::move(method),
                       .workspaceId = workspaceID};
    WorkspaceInvitationResponse reply = co_await m_client.send<WorkspaceInvitationResponse>(std::move(request));
    if (self)
        invalidate(workspaceID);
    co_return std::move(reply.invitation);
}

QCoro::Task<void> WorkspaceMembersService::removeMember(QString workspaceID, QString userID)
{
    const QPointer<WorkspaceMembersService> self(this);
    const QString path = membersPath(workspaceID);
    WorkspaceMemberRemovalRequest body{.userId = userID};
    RequestOptions options{.workspaceId = workspaceID, .caller = QStringLiteral("WorkspaceMembersService.removeMember")};
    // The reply can arrive normally and still report a refusal, so its success flag is checked
    // before anything is invalidated.
    const WorkspaceMemberRemovalResponse reply =
        co_await m_client.deleteJSON<WorkspaceMemberRemovalResponse>(path, std::move(body), std::move(options));
    // A declined removal is a failure, not a removal.
    if (!reply.success)
        throw APIError::configuration(QStringLiteral("The member could not be removed."));
    if (self)
        invalidate(workspaceID);
}

QCoro::Task<WorkspaceInvitationAcceptanceResponse> WorkspaceMembersService::acceptInvitation(QString invitationID)
{
    const QPointer<WorkspaceMembersService> self(this);
    const QString path = QStringLiteral("/api/v1/invitations/accept");
    WorkspaceInvitationAcceptRequest body{.invitationId = invitationID};
    RequestOptions options{.caller = QStringLiteral("WorkspaceContext.acceptInvitation")};
    WorkspaceInvitationAcceptanceResponse reply =
        co_await m_client.postJSON<WorkspaceInvitationAcceptanceResponse>(path, std::move(body), std::move(options));
    // The caller passes only an invitation id, so the workspace to invalidate is known only from
    // the reply.
    if (self)
        invalidate(reply.workspace.id);
    co_return reply;
}

} // namespace corvane
