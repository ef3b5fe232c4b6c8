/*
 * Keeps one workspace's repository list and chosen repository in step with the service and the
 * user defaults. Data comes in from disk through restoreSnapshot(), or from the service through
 * fetchList(), in which both load() and a successful refresh() end. Either route replaces the list
 * first and then looks the selection up in it, so a selection is a record of the current list.
 * Choices and snapshots are written back under keys built from user and workspace. Requests are
 * tied to m_binding: once it has advanced, a late reply is dropped before it touches state or
 * keys.
 */
#include "RepositoryContext.h"

#include "core/APIClient.h"
#include "core/NativeActionMessageMapper.h"
#include "platform/ChangeNotification.h"
#include "platform/Fence.h"
#include "platform/UserDefaults.h"
#include "records/RecordCodec.h"

namespace corvane {

namespace {

const QString loadFallback = QStringLiteral("Repositories could not be loaded. Try again.");
const QString refreshFallback = QStringLiteral("Repositories could not be refreshed. Try again.");

struct RepositoryListResponse {
    QList<RepositoryDTO> repositories;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("repositories", &RepositoryListResponse::repositories)};
    }
};

// The list is optional because refresh() never reads it: a reply that leaves it out still counts
// as a success.
struct RepositoryRefreshResponse {
    std::optional<QList<RepositoryDTO>> repositories;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::optional("repositories", &RepositoryRefreshResponse::repositories)};
    }
};

// Stored per user and per workspace. A missing selectedRepositoryID stands for all repositories,
// as an empty m_selectedRepository does.
struct CachedRepositorySnapshot {
    QList<RepositoryDTO> repositories;
    std::optional<QString> selectedRepositoryID;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("repositories", &CachedRepositorySnapshot::repositories),
                          json::optional("selectedRepositoryID", &CachedRepositorySnapshot::selectedRepositoryID)};
    }
};

bool isKnown(const std::optional<QString> &id)
{
    return id && !id->isEmpty();
}

} // namespace

RepositoryContext::RepositoryContext(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
}

std::optional<QString> RepositoryContext::selectedRepositoryID() const
{
    if (!m_selectedRepository)
        return std::nullopt;
    return m_selectedRepository->id;
}

// For user "u1" and workspace "w1" this gives "corvane.cachedRepositoryName.u1.w1"; with a missing
// or empty user ID it gives "corvane.cachedRepositoryName.w1". Reads, writes and removals all
// build the key here, so they stay in agreement.
QString RepositoryContext::cachedRepositoryNameKey(const QString &workspaceID, const std::optional<QString> &userID)
{
    if (isKnown(userID))
        return cachedRepositoryNameKeyPrefix + u'.' + *userID + u'.' + workspaceID;
    return cachedRepositoryNameKeyPrefix + u'.' + workspaceID;
}

std::optional<QString> RepositoryContext::cachedRepositoryName() const
{
    if (m_workspaceId)
        return m_defaults.string(cachedRepositoryNameKey(*m_workspaceId, m_userID));
    // The bare key names no user, so it is read only while no user is known either.
    if (m_userID)
        return std::nullopt;
    return m_defaults.string(cachedRepositoryNameKeyPrefix);
}

std::optional<QString> RepositoryContext::resolveSelection(const QList<RepositoryDTO> &repositories,
                                                           const std::optional<QString> &candidate)
{
    if (candidate) {
        for (const RepositoryDTO &repository : repositories) {
            if (repository.id == *candidate)
                return candidate;
        }
    }
    // With the single repository "r1" listed, a stale candidate "r9" still gives "r1". With "r1"
    // and "r2" listed it gives none, which means all repositories.
    if (repositories.size() == 1)
        return repositories.first().id;
    return std::nullopt;
}

// A missing or empty ID keeps the user already known, so load() and refresh() can be called
// without one and still write that user's keys.
void RepositoryContext::rememberUser(const std::optional<QString> &userID)
{
    if (isKnown(userID))
        m_userID = userID;
}

void RepositoryContext::restoreSnapshot(const std::optional<QString> &userID, const std::optional<QString> &workspaceID)
{
    if (!isKnown(userID) || !isKnown(workspaceID))
        return;
    m_userID = userID;
    // A load begun for the former workspace must not fill this one. Restoring the workspace that
    // is already bound leaves a running load alone.
    if (m_workspaceId != workspaceID)
        dropRepliesInFlight();
    m_workspaceId = workspaceID;
    const std::optional<QByteArray> data =
        m_defaults.data(cachedRepositoriesKeyPrefix + u'.' + *userID + u'.' + *workspaceID);
    if (!data)
        return;
    CachedRepositorySnapshot snapshot;
    try {
        snapshot = json::decode<CachedRepositorySnapshot>(*data);
    } catch (const JSONDecodingError &) {
        return;
    }
    setRepositories(snapshot.repositories);
    // The separately stored choice outranks the one inside the snapshot, which serves only when
    // that key is absent. Either must still pass resolveSelection() against the restored list.
    std::optional<QString> candidate = m_defaults.string(selectedRepositoryKeyPrefix + u'.' + *workspaceID);
    if (!candidate)
        candidate = snapshot.selectedRepositoryID;
    selectByID(resolveSelection(m_repositories, candidate));
    setHasLoaded(true);
    setErrorMessage(std::nullopt);
}

void RepositoryContext::bindWorkspace(const QString &workspaceID)
{
    // Going from "w1" to "w2" empties the list at once, so the repositories of "w1" are not shown
    // while "w2" loads. Binding "w1" again keeps a restored list in view during the load.
    if (m_workspaceId && *m_workspaceId != workspaceID) {
        setRepositories({});
        setSelectedRepository(std::nullopt);
        setHasLoaded(false);
    }
    if (m_workspaceId != workspaceID)
        dropRepliesInFlight();
    m_workspaceId = workspaceID;
}

void RepositoryContext::dropRepliesInFlight()
{
    // Fences taken on m_binding before this point stop holding, so fetchList() and refresh() end
    // after their await without changing anything.
    m_binding.advance();
    // What is still on its way no longer counts as loading: were it left
    // raised, nothing would lower it and every later refresh would be ignored.
    setIsLoading(false);
}

QCoro::Task<void> RepositoryContext::load(APIClient &client, QString workspaceID, std::optional<QString> userID)
{
    rememberUser(userID);
    // Binding comes before the loading flag is raised, because a change of workspace lowers that
    // flag, and before fetchList() takes its fence, because the same change would break it.
    bindWorkspace(workspaceID);
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    co_await fetchList(client, std::move(workspaceID));
}

QCoro::Task<void> RepositoryContext::fetchList(APIClient &client, QString workspaceID)
{
    const Fence fence(this, m_binding);
    RepositoryListResponse reply;
    try {
        const QString path = QStringLiteral("/api/v1/repositories");
        // The list is stored under this workspace, so it is asked for this
        // workspace explicitly rather than the session's current one.
        GetOptions options{.workspaceId = workspaceID, .caller = QStringLiteral("RepositoryContext.load")};
        reply = co_await client.get<RepositoryListResponse>(path, std::move(options));
    } catch (const std::exception &error) {
        if (!fence.holds())
            co_return;
        // Set after a failure too: the flag says that an attempt has ended, not that the list is
        // good.
        setHasLoaded(true);
        setErrorMessage(NativeActionMessageMapper::message(error, loadFallback));
        setIsLoading(false);
        co_return;
    }
    if (!fence.holds())
        co_return;

    setRepositories(reply.repositories);
    setHasLoaded(true);
    // Without a stored choice the current selection is tried again, which also replaces its record
    // with the one just received.
    std::optional<QString> candidate = m_defaults.string(selectedRepositoryKeyPrefix + u'.' + workspaceID);
    if (!candidate)
        candidate = selectedRepositoryID();
    selectByID(resolveSelection(m_repositories, candidate));
    if (m_selectedRepository)
        rememberSelection(workspaceID);
    persistSnapshot(workspaceID);
    // If "r3" was chosen and the reply lists only "r1" and "r2", nothing is selected and the
    // stored choice goes, so that "r3" is not tried again on the next load.
    if (candidate && !m_selectedRepository)
        forgetSelection(workspaceID);
    setIsLoading(false);
}

QCoro::Task<void> RepositoryContext::refresh(APIClient &client, QString workspaceID, std::optional<QString> userID)
{
    rememberUser(userID);
    if (m_isLoading)
        co_return;
    bindWorkspace(workspaceID);
    // Taken after bindWorkspace(), which may advance m_binding; an earlier fence would already be
    // broken when the reply arrives.
    const Fence fence(this, m_binding);
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    try {
        const QString path = QStringLiteral("/api/v1/repositories/refresh");
        RequestOptions options{.workspaceId = workspaceID, .caller = QStringLiteral("RepositoryContext.refresh")};
        co_await client.post<RepositoryRefreshResponse>(path, std::move(options));
    } catch (const std::exception &error) {
        if (!fence.holds())
            co_return;
        setHasLoaded(true);
        setErrorMessage(NativeActionMessageMapper::message(error, refreshFallback));
        setIsLoading(false);
        co_return;
    }
    // fetchList() takes a fence of its own, which would hold even after a switch, so a refresh
    // overtaken by one has to stop here.
    if (!fence.holds())
        co_return;
    // The refresh reply's own list is not used: the list is loaded afresh.
    co_await fetchList(client, std::move(workspaceID));
}

// Writes nothing without a known user, since the key needs one. The selection is read from the
// current state, so callers set it first.
void RepositoryContext::persistSnapshot(const QString &workspaceID)
{
    if (!isKnown(m_userID))
        return;
    const CachedRepositorySnapshot snapshot{.repositories = m_repositories,
                                            .selectedRepositoryID = selectedRepositoryID()};
    m_defaults.setValue(cachedRepositoriesKeyPrefix + u'.' + *m_userID + u'.' + workspaceID, json::encode(snapshot));
}

// Needs a selected repository, which it dereferences unchecked: fetchList() tests for one and
// select() has just set it.
void RepositoryContext::rememberSelection(const QString &workspaceID)
{
    m_defaults.setValue(selectedRepositoryKeyPrefix + u'.' + workspaceID, m_selectedRepository->id);
    m_defaults.setValue(cachedRepositoryNameKey(workspaceID, m_userID), m_selectedRepository->fullName);
}

void RepositoryContext::forgetSelection(const QString &workspaceID)
{
    m_defaults.remove(selectedRepositoryKeyPrefix + u'.' + workspaceID);
    m_defaults.remove(cachedRepositoryNameKey(workspaceID, m_userID));
}

void RepositoryContext::select(const std::optional<QString> &repositoryID)
{
    if (!m_workspaceId)
        return;
    const QString workspaceID = *m_workspaceId;
    if (repositoryID) {
        const auto found = std::find_if(m_repositories.cbegin(), m_repositories.cend(),
                                        [&](const RepositoryDTO &repository) { return repository.id == *repositoryID; });
        // An ID that is not in the list changes neither the selection nor the stored keys.
        if (found == m_repositories.cend())
            return;
        setSelectedRepository(*found);
        rememberSelection(workspaceID);
        persistSnapshot(workspaceID);
        setErrorMessage(std::nullopt);
        return;
    }
    setSelectedRepository(std::nullopt);
    forgetSelection(workspaceID);
    persistSnapshot(workspaceID);
}

// Clears what is held in memory and unbinds the workspace, but keeps m_userID and the stored keys;
// removing those is the work of purgeCachedState().
void RepositoryContext::reset()
{
    dropRepliesInFlight();
    m_workspaceId.reset();
    setRepositories({});
    setSelectedRepository(std::nullopt);
    setErrorMessage(std::nullopt);
    setIsLoading(false);
    setHasLoaded(false);
}

void RepositoryContext::removeKeysWithPrefix(const QString &prefix)
{
    for (const QString &stored : m_defaults.keys()) {
        if (stored.startsWith(prefix))
            m_defaults.remove(stored);
    }
}

void RepositoryContext::purgeCachedState()
{
    if (!m_userID)
        return;
    // The closing dot keeps the match to this user: the prefix for "u1" does not match keys of
    // "u10".
    removeKeysWithPrefix(cachedRepositoriesKeyPrefix + u'.' + *m_userID + u'.');
    if (m_workspaceId)
        m_defaults.remove(selectedRepositoryKeyPrefix + u'.' + *m_workspaceId);
    removeKeysWithPrefix(cachedRepositoryNameKeyPrefix + u'.' + *m_userID + u'.');
    // Selection keys carry no user ID, so the choices for all workspaces go, whoever made them.
    removeKeysWithPrefix(selectedRepositoryKeyPrefix + u'.');
    m_defaults.remove(cachedRepositoryNameKeyPrefix);
    // Forgotten only now, as the removals above build their prefixes from it.
    m_userID.reset();
    // A reply on its way would store the signed-out user's choice again.
    dropRepliesInFlight();
}

// Looks in m_repositories, so a new list must be set before this is called. A missing or unlisted
// ID clears the selection.
void RepositoryContext::selectByID(const std::optional<QString> &repositoryID)
{
    std::optional<RepositoryDTO> selected;
    if (repositoryID) {
        for (const RepositoryDTO &repository : std::as_const(m_repositories)) {
            if (repository.id == *repositoryID) {
                selected = repository;
                break;
            }
        }
    }
    setSelectedRepository(std::move(selected));
}

// This setter and those below are the only places that write their fields. Going round them would
// leave listeners without the change signal.
void RepositoryContext::setRepositories(QList<RepositoryDTO> repositories)
{
    assign(this, m_repositories, std::move(repositories), &RepositoryContext::repositoriesChanged);
}

void RepositoryContext::setSelectedRepository(std::optional<RepositoryDTO> repository)
{
    assign(this, m_selectedRepository, std::move(repository), &RepositoryContext::selectedRepositoryChanged);
}

void RepositoryContext::setIsLoading(bool loading)
{
    assign(this, m_isLoading, loading, &RepositoryContext::isLoadingChanged);
}

void RepositoryContext::setHasLoaded(bool loaded)
{
    assign(this, m_hasLoaded, loaded, &RepositoryContext::hasLoadedChanged);
}

void RepositoryContext::setErrorMessage(std::optional<QString> message)
{
    assign(this, m_errorMessage, std::move(message), &RepositoryContext::errorMessageChanged);
}

} // namespace corvane
