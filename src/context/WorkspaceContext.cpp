/*
 * Keeps the signed-in user's workspaces, the selected one and its set-up state, and mirrors the
 * list and selection in the user defaults. restoreSnapshot() fills them from disk, load() replaces
 * them from the service, and select() and applyRenamedWorkspace() edit them in place of a reload;
 * the last three write the outcome back. Replies are checked against two counters after the wait:
 * m_signIn guards them all, and m_selection also guards set-up replies. Code that advances
 * m_signIn lowers the loading flag as well, since a dropped load leaves it alone.
 */
#include "WorkspaceContext.h"

#include "core/APIClient.h"
#include "core/BootstrapRetry.h"
#include "core/NativeActionMessageMapper.h"
#include "platform/ChangeNotification.h"
#include "platform/Fence.h"
#include "platform/UserDefaults.h"
#include "records/RecordCodec.h"

namespace corvane {

namespace {

const QString anonymous = QStringLiteral("anonymous");
const QString loadFallback = QStringLiteral("Workspaces could not be loaded. Try again.");
const QString setupFallback = QStringLiteral("Workspace setup could not be loaded. Try again.");

struct WorkspaceListResponse {
    QList<WorkspaceDTO> workspaces;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("workspaces", &WorkspaceListResponse::workspaces)};
    }
};

// Stored per user. The selected ID is optional because a list can be saved while nothing is
// selected.
struct CachedWorkspaceSnapshot {
    QList<WorkspaceDTO> workspaces;
    std::optional<QString> selectedWorkspaceID;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("workspaces", &CachedWorkspaceSnapshot::workspaces),
                          json::optional("selectedWorkspaceID", &CachedWorkspaceSnapshot::selectedWorkspaceID)};
    }
};

bool isKnown(const std::optional<QString> &id)
{
    return id && !id->isEmpty();
}

// Joins a prefix and a user part: "corvane.selectedWorkspaceID" and "u1" give
// "corvane.selectedWorkspaceID.u1".
QString key(const QString &prefix, const QString &suffix)
{
    return prefix + u'.' + suffix;
}

} // namespace

WorkspaceContext::WorkspaceContext(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
}

std::optional<QString> WorkspaceContext::selectedWorkspaceID() const
{
    if (!m_selectedWorkspace)
        return std::nullopt;
    return m_selectedWorkspace->id;
}

// Gives nothing until a user is known, even if load() has stored a name under the anonymous part.
std::optional<QString> WorkspaceContext::cachedWorkspaceName() const
{
    if (!m_cachedUserID)
        return std::nullopt;
    return m_defaults.string(key(cachedWorkspaceNameKeyPrefix, *m_cachedUserID));
}

// False only for a workspace whose role is given as member. With no workspace, or one without a
// role, the answer is true.
bool WorkspaceContext::isOwnerOrUnknownRole(const std::optional<WorkspaceDTO> &workspace)
{
    return !workspace || !workspace->role || *workspace->role != WorkspaceRole::member;
}

std::optional<QString> WorkspaceContext::resolveSelection(const QList<WorkspaceDTO> &workspaces,
                                                          const std::optional<QString> &candidate)
{
    if (candidate) {
        for (const WorkspaceDTO &workspace : workspaces) {
            if (workspace.id == *candidate)
                return candidate;
        }
    }
    // Unlike the repository filter, a workspace is chosen whenever there is one: a stale "w9"
    // against "w1" and "w2" gives "w1". Only an empty list gives none.
    if (workspaces.isEmpty())
        return std::nullopt;
    return workspaces.first().id;
}

// Picks the given user, else the remembered one, else "anonymous", so the result is never empty
// and can always end a key.
QString WorkspaceContext::userPart(const std::optional<QString> &userID) const
{
    if (isKnown(userID))
        return *userID;
    if (m_cachedUserID)
        return *m_cachedUserID;
    return anonymous;
}

void WorkspaceContext::rememberUser(const std::optional<QString> &userID)
{
    if (isKnown(userID))
        m_cachedUserID = userID;
}

void WorkspaceContext::restoreSnapshot(const std::optional<QString> &userID)
{
    if (!isKnown(userID))
        return;
    // Remembered before the snapshot is looked up, so cachedWorkspaceName() works even when no
    // snapshot is stored.
    m_cachedUserID = userID;
    const std::optional<QByteArray> data = m_defaults.data(key(cachedWorkspacesKeyPrefix, *userID));
    if (!data)
        return;
    CachedWorkspaceSnapshot snapshot;
    try {
        snapshot = json::decode<CachedWorkspaceSnapshot>(*data);
    } catch (const JSONDecodingError &) {
        return;
    }
    setWorkspaces(snapshot.workspaces);
    // The separately stored choice outranks the snapshot's own. If it names "w5" and the snapshot
    // lists only "w1" and "w2", nothing is selected, whereas load() would pick "w1".
    std::optional<QString> candidate = m_defaults.string(key(selectedWorkspaceKeyPrefix, *userID));
    if (!candidate)
        candidate = snapshot.selectedWorkspaceID;
    // Restoring never falls back to another workspace.
    selectByID(candidate);
    setErrorMessage(std::nullopt);
}

QCoro::Task<bool> WorkspaceContext::load(APIClient &client, std::optional<QString> userID,
                                         std::optional<QString> preferredWorkspaceID)
{
    // Taken before the first wait, so that a sign-out at any time during the request or its
    // retries breaks it.
    const Fence fence(this, m_signIn);
    rememberUser(userID);
    setIsLoading(true);
    setErrorMessage(std::nullopt);

    WorkspaceListResponse reply;
    try {
        // Named values, not temporaries, around co_await (see APIClient.h).
        auto fetch = [&client]() -> QCoro::Task<WorkspaceListResponse> {
            const QString path = QStringLiteral("/api/v1/workspaces");
            // Built inside the lambda because the options are moved into the request: each attempt
            // needs its own.
            GetOptions options{.caller = QStringLiteral("WorkspaceContext.load")};
            co_return co_await client.get<WorkspaceListResponse>(path, std::move(options));
        };
        auto attempts = BootstrapRetry::run(std::move(fetch));
        reply = co_await std::move(attempts);
    } catch (const std::exception &error) {
        if (!fence.holds())
            co_return false;
        setErrorMessage(NativeActionMessageMapper::message(error, loadFallback));
        setIsLoading(false);
        co_return false;
    }
    // The list of a user who has signed out since is not put back.
    if (!fence.holds())
        co_return false;

    setWorkspaces(reply.workspaces);
    // Stays empty when no user was given or remembered. Keys then use the anonymous part and
    // persistSnapshot() writes nothing.
    const std::optional<QString> user = isKnown(userID) ? userID : m_cachedUserID;
    const QString part = userPart(user);
    std::optional<QString> stored = m_defaults.string(key(selectedWorkspaceKeyPrefix, part));
    // A known user without a choice of their own takes over the one under the bare key. The
    // selection that results is stored under the user's key below, which is then found first on
    // the next load.
    if (!stored && user)
        stored = m_defaults.string(selectedWorkspaceKeyPrefix);
    // The caller's wish outranks the stored choice: with "w1", "w2" and "w3" listed, "w2" stored
    // and "w3" preferred, "w3" is selected.
    const std::optional<QString> candidate = preferredWorkspaceID ? preferredWorkspaceID : stored;
    selectByID(resolveSelection(m_workspaces, candidate));

    // The other branch is reached only with an empty list, as resolveSelection() otherwise finds a
    // workspace. It removes the snapshot so that the next restore does not bring back workspaces
    // the user no longer has.
    if (m_selectedWorkspace) {
        m_defaults.setValue(key(selectedWorkspaceKeyPrefix, part), m_selectedWorkspace->id);
        m_defaults.setValue(key(cachedWorkspaceNameKeyPrefix, part), m_selectedWorkspace->name);
        persistSnapshot(user);
    } else {
        m_defaults.remove(key(selectedWorkspaceKeyPrefix, part));
        m_defaults.remove(key(cachedWorkspacesKeyPrefix, part));
    }
    setIsLoading(false);
    co_return true;
}

// Reads the list and selection as they stand, so callers update both first. An unknown user is
// skipped, which means there is no anonymous snapshot.
void WorkspaceContext::persistSnapshot(const std::optional<QString> &userID)
{
    if (!isKnown(userID))
        return;
    const CachedWorkspaceSnapshot snapshot{.workspaces = m_workspaces, .selectedWorkspaceID = selectedWorkspaceID()};
    m_defaults.setValue(key(cachedWorkspacesKeyPrefix, *userID), json::encode(snapshot));
}

void WorkspaceContext::select(const QString &workspaceID, const std::optional<QString> &userID)
{
    const auto found = std::find_if(m_workspaces.cbegin(), m_workspaces.cend(),
                                    [&workspaceID](const WorkspaceDTO &workspace) { return workspace.id == workspaceID; });
    // An unlisted ID changes nothing, and the user passed with it is not remembered either.
    if (found == m_workspaces.cend())
        return;
    rememberUser(userID);
    setSelectedWorkspace(*found);
    // The set-up fields describe the workspace selected before, so they are emptied until
    // loadSetup() fills them again.
    setSetupState(std::nullopt);
    setSetupStateError(std::nullopt);
    const QString part = userPart(userID);
    m_defaults.setValue(key(selectedWorkspaceKeyPrefix, part), found->id);
    m_defaults.setValue(key(cachedWorkspaceNameKeyPrefix, part), found->name);
    persistSnapshot(isKnown(userID) ? userID : m_cachedUserID);
    setErrorMessage(std::nullopt);
}

void WorkspaceContext::applyRenamedWorkspace(const QString &workspaceID, const QString &name)
{
    const auto found = std::find_if(m_workspaces.cbegin(), m_workspaces.cend(),
                                    [&workspaceID](const WorkspaceDTO &workspace) { return workspace.id == workspaceID; });
    if (found == m_workspaces.cend())
        return;
    WorkspaceDTO renamed = *found;
    renamed.name = name;
    // The change is made on a copy and handed to the setter. Editing m_workspaces directly would
    // bypass workspacesChanged.
    QList<WorkspaceDTO> next = m_workspaces;
    for (WorkspaceDTO &workspace : next) {
        if (workspace.id == renamed.id)
            workspace = renamed;
    }
    setWorkspaces(std::move(next));
    // The selection holds its own copy of the record, so the new name has to be put there too. The
    // ID stays the same, so set-up replies on their way remain valid.
    if (m_selectedWorkspace && m_selectedWorkspace->id == renamed.id) {
        setSelectedWorkspace(renamed);
        m_defaults.setValue(key(cachedWorkspaceNameKeyPrefix, userPart(std::nullopt)), renamed.name);
    }
    persistSnapshot(m_cachedUserID);
}

QCoro::Task<WorkspaceSetupDTO> WorkspaceContext::loadSetup(APIClient &client, QString workspaceID)
{
    // The set-up fields belong to the selected workspace: a reply that comes
    // back after a switch or a sign-out is not theirs any more.
    const Fence fence(this, m_signIn, m_selection);
    setSetupStateError(std::nullopt);
    try {
        const QString path = QStringLiteral("/api/v1/workspaces/") + APIClient::pathSegment(workspaceID)
            + QStringLiteral("/setup");
        GetOptions options{.workspaceId = workspaceID, .caller = QStringLiteral("WorkspaceContext.loadSetup")};
        WorkspaceSetupDTO setup = co_await client.get<WorkspaceSetupDTO>(path, std::move(options));
        if (fence.holds())
            setSetupState(setup.setupState);
        // Returned whether or not the fence holds, so the caller must check for itself that the
        // answer still matters.
        co_return setup;
    } catch (const std::exception &error) {
        if (fence.holds()) {
            // The former state is dropped on failure, so that it is not taken for the result of
            // this request.
            setSetupState(std::nullopt);
            setSetupStateError(NativeActionMessageMapper::message(error, setupFallback));
        }
        throw;
    }
}

// Empties the state in memory but keeps m_cachedUserID and the stored keys, which clearSnapshot()
// removes. Neither does the whole job of the other.
void WorkspaceContext::reset()
{
    m_signIn.advance();
    setWorkspaces({});
    setSelectedWorkspace(std::nullopt);
    setSetupState(std::nullopt);
    setSetupStateError(std::nullopt);
    setErrorMessage(std::nullopt);
    // load() returns without lowering the flag once its fence is broken, so it has to be lowered
    // here.
    setIsLoading(false);
}

void WorkspaceContext::clearSnapshot()
{
    if (m_cachedUserID) {
        m_defaults.remove(key(cachedWorkspacesKeyPrefix, *m_cachedUserID));
        m_defaults.remove(key(selectedWorkspaceKeyPrefix, *m_cachedUserID));
    }
    // If the bare key stayed, load() would offer this choice to the next user who has none stored.
    m_defaults.remove(selectedWorkspaceKeyPrefix);
    // Must run before m_cachedUserID is reset: afterwards userPart() would give "anonymous" and
    // the user's own name key would remain.
    m_defaults.remove(key(cachedWorkspaceNameKeyPrefix, userPart(std::nullopt)));
    m_defaults.remove(cachedWorkspaceNameKeyPrefix);
    m_cachedUserID.reset();
    // A load still on its way belongs to the user whose keys are gone.
    m_signIn.advance();
    setIsLoading(false);
}

// Searches m_workspaces, so the list is set first. A missing or unlisted ID clears the selection.
void WorkspaceContext::selectByID(const std::optional<QString> &workspaceID)
{
    std::optional<WorkspaceDTO> selected;
    if (workspaceID) {
        for (const WorkspaceDTO &workspace : std::as_const(m_workspaces)) {
            if (workspace.id == *workspaceID) {
                selected = workspace;
                break;
            }
        }
    }
    setSelectedWorkspace(std::move(selected));
}

void WorkspaceContext::setWorkspaces(QList<WorkspaceDTO> workspaces)
{
    assign(this, m_workspaces, std::move(workspaces), &WorkspaceContext::workspacesChanged);
}

void WorkspaceContext::setSelectedWorkspace(std::optional<WorkspaceDTO> workspace)
{
    const auto idOf = [](const std::optional<WorkspaceDTO> &w) { return w ? std::optional(w->id) : std::nullopt; };
    // A renamed record of the same workspace is no switch.
    const bool isSwitch = idOf(workspace) != idOf(m_selectedWorkspace);
    if (!assign(m_selectedWorkspace, std::move(workspace)))
        return;
    // Advanced before the signal, so that a slot which calls loadSetup() at once takes its fence
    // on the new count; the other order would break that fence straight away.
    if (isSwitch)
        m_selection.advance();
    Q_EMIT selectedWorkspaceChanged();
}

// No view follows the set-up fields: the context load reads them once its
// set-up read has ended.
void WorkspaceContext::setSetupState(std::optional<WorkspaceSetupState> state)
{
    m_setupState = state;
}

void WorkspaceContext::setSetupStateError(std::optional<QString> error)
{
    m_setupStateError = std::move(error);
}

// This setter and the next are the only writers of their fields, which keeps isLoadingChanged and
// errorMessageChanged tied to them.
void WorkspaceContext::setIsLoading(bool loading)
{
    assign(this, m_isLoading, loading, &WorkspaceContext::isLoadingChanged);
}

void WorkspaceContext::setErrorMessage(std::optional<QString> message)
{
    assign(this, m_errorMessage, std::move(message), &WorkspaceContext::errorMessageChanged);
}

} // namespace corvane
