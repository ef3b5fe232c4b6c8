/*
 * Loads and caches a repository's branches, folder levels and files, and runs a debounced search,
 * publishing the results through setters that emit only on a real change. loadBranches settles
 * repository, workspace and branch first, because folder, file and search operations do nothing
 * useful without them. Each load copies what it was asked for, waits, then compares those copies
 * with the members before it writes. reset() ties the paths together: it cancels the file load and
 * the search, advances the generation and empties the caches, so replies still on their way find
 * nothing to land on.
 */
#include "features/codebase/CodebaseBrowserViewModel.h"

#include "core/NativeActionMessageMapper.h"
#include "features/codebase/CodebaseBrowserService.h"
#include "platform/ChangeNotification.h"
#include "platform/DetachedTask.h"
#include "platform/Error.h"
#include "platform/Fence.h"
#include "platform/Settle.h"
#include "platform/SystemLog.h"
#include "platform/Text.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {

namespace {

// A cancelled load shows nothing; any other failure shows its sentence.
template <typename T>
bool isCancellation(const Settled<T> &outcome)
{
    return outcome.template errorOf<CancellationError>().has_value();
}

// Built on first use and then shared; the detached loads pass it to startDetached.
const Logger &browserLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("codebase-browser"));
    return instance;
}

} // namespace

// What a file load needs after its wait, taken when it starts.
struct CodebaseBrowserViewModel::FileRequest {
    QString repositoryId;
    QString branch;
    QString path;
    std::optional<QString> workspaceId;
    // The directory key computed at the start, so the reply is cached under the branch it was
    // asked for.
    QString key;
    // Tied to the reset generation at the start; it is asked before a member is read after the
    // wait, since the model may be gone by then.
    Fence fence;
    CancellationToken cancellation;
};

// The values a search carries through its debounce and its request, so that neither wait depends
// on members that may change meanwhile.
struct CodebaseBrowserViewModel::SearchRequest {
    QString repositoryId;
    QString branch;
    QString query; // trimmed
    std::optional<QString> workspaceId;
    Fence fence;
    CancellationToken cancellation;
};

CodebaseBrowserViewModel::CodebaseBrowserViewModel(CodebaseBrowserService &service,
                                                   CodebaseBrowserViewModelEnvironment environment, QObject *parent)
    : QObject(parent), m_service(service), m_environment(std::move(environment))
{
}

// The file load and the search end quietly on their own; cancelling them
// saves their requests.
CodebaseBrowserViewModel::~CodebaseBrowserViewModel()
{
    cancelFileLoad();
    cancelSearch();
}

QString CodebaseBrowserViewModel::directoryKey(const QString &branch, const QString &path)
{
    // Without the separator, branch "a" with path "bc" and branch "ab" with path "c" would both
    // give "abc". Git allows U+0000 in neither a branch name nor a path, so the two parts cannot
    // run into each other.
    return branch + QChar(u'\0') + path;
}

// ---- reads

QList<CodebaseBrowserTreeEntry> CodebaseBrowserViewModel::entries(const QString &path) const
{
    // A level that is not loaded and a loaded empty folder both give an empty list here; only
    // entriesByKey() tells them apart.
    return m_entriesByKey.value(directoryKey(m_selectedBranch, path));
}

bool CodebaseBrowserViewModel::isExpanded(const QString &path) const
{
    return m_expandedKeys.contains(directoryKey(m_selectedBranch, path));
}

bool CodebaseBrowserViewModel::isLoadingDirectory(const QString &path) const
{
    return m_loadingDirectoryKeys.contains(directoryKey(m_selectedBranch, path));
}

// ---- setters: compare, assign, emit

void CodebaseBrowserViewModel::emitFile()
{
    Q_EMIT fileChanged();
    Q_EMIT changed();
}

void CodebaseBrowserViewModel::setBranches(QList<CodebaseBrowserBranch> branches)
{
    if (!assign(m_branches, std::move(branches)))
        return;
    Q_EMIT branchesChanged();
    Q_EMIT changed();
}

// The tree shows the selected branch's levels, so a branch change is a tree
// change too.
void CodebaseBrowserViewModel::setSelectedBranch(QString name)
{
    if (!assign(m_selectedBranch, std::move(name)))
        return;
    Q_EMIT branchesChanged();
    Q_EMIT changed();
}

void CodebaseBrowserViewModel::setIsLoadingBranches(bool loading)
{
    if (!assign(m_isLoadingBranches, loading))
        return;
    Q_EMIT branchesChanged();
    Q_EMIT changed();
}

void CodebaseBrowserViewModel::setEntries(const QString &key, QList<CodebaseBrowserTreeEntry> entries)
{
    // A missing key differs from an empty list: the first empty reply must still be inserted, or
    // loadDirectory would take the folder as not loaded and ask again.
    const auto found = m_entriesByKey.constFind(key);
    if (found != m_entriesByKey.cend() && *found == entries)
        return;
    m_entriesByKey.insert(key, std::move(entries));
    Q_EMIT changed();
}

void CodebaseBrowserViewModel::setExpanded(const QString &key, bool expanded)
{
    if (m_expandedKeys.contains(key) == expanded)
        return;
    if (expanded)
        m_expandedKeys.insert(key);
    else
        m_expandedKeys.remove(key);
    Q_EMIT changed();
}

void CodebaseBrowserViewModel::setSelectedPath(std::optional<QString> path)
{
    if (assign(m_selectedPath, std::move(path)))
        emitFile();
}

void CodebaseBrowserViewModel::setSelectedFile(std::optional<CodebaseBrowserFile> file)
{
    if (assign(m_selectedFile, std::move(file)))
        emitFile();
}

void CodebaseBrowserViewModel::setIsLoadingFile(bool loading)
{
    if (assign(m_isLoadingFile, loading))
        emitFile();
}

void CodebaseBrowserViewModel::setSearchResults(QList<CodebaseBrowserSearchResult> results)
{
    if (assign(m_searchResults, std::move(results)))
        Q_EMIT changed();
}

void CodebaseBrowserViewModel::setIsSearching(bool searching)
{
    if (assign(m_isSearching, searching))
        Q_EMIT changed();
}

void CodebaseBrowserViewModel::setErrorMessage(std::optional<QString> message)
{
    assign(this, m_errorMessage, std::move(message), &CodebaseBrowserViewModel::changed);
}

// ---- branches

QCoro::Task<void> CodebaseBrowserViewModel::loadBranches(std::optional<RepositoryDTO> repository,
                                                         std::optional<QString> workspaceId, bool force,
                                                         CancellationToken cancellation)
{
    // With both ids cleared, a branch load still waiting no longer counts as current; it drops its
    // reply and only lowers the loading flag if it is the latest.
    if (!repository) {
        m_repositoryID.reset();
        m_workspaceID.reset();
        reset();
        setErrorMessage(std::nullopt);
        co_return;
    }

    // Both ids must match, since the same repository under another workspace counts as a different
    // selection.
    const bool unchanged = m_repositoryID == repository->id && m_workspaceID == workspaceId;
    if (unchanged && !force && !m_branches.isEmpty()) {
        // The branches are held; a root load cancelled or dropped before has
        // left nothing to show, so it goes again (nothing when it is loaded
        // or loading).
        co_await loadDirectory(QString(), std::move(cancellation));
        co_return;
    }
    // A forced load of the same selection skips the reset, so the held branches and tree stay
    // visible until the reply.
    if (!unchanged) {
        reset();
        m_repositoryID = repository->id;
        m_workspaceID = workspaceId;
    }

    // The token marks this load as the latest. When a second load starts during the wait, the
    // first finds its token outdated and leaves the flag raised for the second.
    m_branchLoad.advance();
    const Generation::Token load = m_branchLoad.current();
    setIsLoadingBranches(true);
    setErrorMessage(std::nullopt);
    const QString repositoryId = repository->id;
    // Read after the possible reset() above; a value taken before it would be outdated at once and
    // the load would drop its own reply.
    const Generation::Token generation = m_resetGeneration.current();

    const QPointer<CodebaseBrowserViewModel> self(this);
    // The token is copied here, not moved, because it is checked after the wait and passed on to
    // the root load.
    Settled<CodebaseBrowserBranchList> outcome =
        co_await settle(m_service.branches(repositoryId, workspaceId, cancellation));
    // The model may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    const bool cancelled = isCancellation(outcome);
    const std::exception_ptr failure = cancelled ? nullptr : outcome.failure();

    // Two separate questions: latest decides who may lower the loading flag, current decides
    // whether the reply or its error still belongs to the selection held.
    const bool latest = m_branchLoad.isCurrent(load);
    const bool current = m_resetGeneration.isCurrent(generation) && m_repositoryID == repositoryId &&
                         m_workspaceID == workspaceId;
    if (cancelled || cancellation.isCancelled() || !current || failure) {
        if (latest)
            setIsLoadingBranches(false);
        // An error about a selection already left, or from a caller that has cancelled, stays
        // unshown.
        if (failure && current && !cancellation.isCancelled())
            setErrorMessage(NativeActionMessageMapper::message(failure, branchesLoadFailed));
        co_return;
    }
    CodebaseBrowserBranchList reply = outcome.take();

    // The reply's default wins, then the repository record's, then "main".
    if (!reply.defaultBranch.isEmpty())
        m_defaultBranch = reply.defaultBranch;
    else
        m_defaultBranch = repository->defaultBranch.value_or(fallbackBranch);
    // A reply without branches still gets one entry named after the default, so the list is not
    // empty and a later unforced call counts the branches as held.
    if (reply.branches.isEmpty())
        reply.branches.append(CodebaseBrowserBranch{.name = m_defaultBranch});
    setBranches(std::move(reply.branches));

    // Copied before the selection can change, to tell afterwards whether it did. After a reset it
    // is empty, so the default branch is normally chosen and the typed text is searched again; a
    // branch still in the list stays selected and its search is left alone.
    const QString previousBranch = m_selectedBranch;
    const bool keepsSelection = std::any_of(m_branches.cbegin(), m_branches.cend(), [&](const auto &branch) {
        return branch.name == previousBranch;
    });
    if (!keepsSelection)
        setSelectedBranch(m_defaultBranch);
    if (latest)
        setIsLoadingBranches(false);
    if (m_selectedBranch != previousBranch)
        searchAgain();

    // Returns at once when the root level is already cached or loading.
    co_await loadDirectory(QString(), std::move(cancellation));
}

QCoro::Task<void> CodebaseBrowserViewModel::refresh(std::optional<RepositoryDTO> repository,
                                                    std::optional<QString> workspaceId, CancellationToken cancellation)
{
    // This also clears the selected branch, so loadBranches has no earlier selection to keep. The
    // two ids stay, so it does not reset a second time for the same selection.
    reset();
    co_await loadBranches(std::move(repository), std::move(workspaceId), true, std::move(cancellation));
}

void CodebaseBrowserViewModel::reset()
{
    cancelSearch();
    cancelFileLoad();
    m_resetGeneration.advance();

    setBranches({});
    setSelectedBranch(QString());
    m_defaultBranch.clear();
    // Taken before the clears: these three members are emptied directly, not through setters, and
    // one changed() below stands for all of them.
    const bool treeHeld = !m_entriesByKey.isEmpty() || !m_expandedKeys.isEmpty() || !m_loadingDirectoryKeys.isEmpty();
    m_entriesByKey.clear();
    m_expandedKeys.clear();
    setSelectedPath(std::nullopt);
    setSelectedFile(std::nullopt);
    setSearchResults({});
    m_fileCache.clear();
    m_loadingDirectoryKeys.clear();
    // Takes the keys away from running folder loads; when they end they find no holder and change
    // nothing.
    m_directoryLoads.clear();
    if (treeHeld)
        Q_EMIT changed();
    // Cancelled file loads and searches return without touching their flags, so the flags are
    // lowered here.
    setIsLoadingFile(false);
    setIsSearching(false);
}

// ---- folders

void CodebaseBrowserViewModel::releaseDirectoryLoad(const QString &key, Generation::Token load)
{
    // Suppose load A holds the root key, reset() drops it and load B takes the same key. When A
    // ends it sees B's token and leaves the key, so the folder still shows as loading for B.
    const auto holder = m_directoryLoads.constFind(key);
    if (holder == m_directoryLoads.cend() || *holder != load)
        return;
    m_directoryLoads.erase(holder);
    m_loadingDirectoryKeys.remove(key);
    Q_EMIT changed();
}

QCoro::Task<void> CodebaseBrowserViewModel::loadDirectory(QString path, CancellationToken cancellation)
{
    if (!m_repositoryID || m_selectedBranch.isEmpty())
        co_return;
    const QString key = directoryKey(m_selectedBranch, path);
    // A second call for the same level returns at once and does not wait for the first. A level
    // loaded as empty counts as loaded, too.
    if (m_entriesByKey.contains(key) || m_loadingDirectoryKeys.contains(key))
        co_return;

    m_lastDirectoryLoad.advance();
    const Generation::Token load = m_lastDirectoryLoad.current();
    m_directoryLoads.insert(key, load);
    m_loadingDirectoryKeys.insert(key);
    Q_EMIT changed();
    const QString repositoryId = *m_repositoryID;
    const QString branch = m_selectedBranch;

    const QPointer<CodebaseBrowserViewModel> self(this);
    Settled<QList<CodebaseBrowserTreeEntry>> outcome =
        co_await settle(m_service.tree(repositoryId, branch, path, m_workspaceID, cancellation));
    if (!self)
        co_return;
    const bool cancelled = isCancellation(outcome);
    const std::exception_ptr failure = cancelled ? nullptr : outcome.failure();

    // Only the load that still holds the key may fill it: a reset since it
    // started took the key away, and a newer load may hold it now.
    const auto holder = m_directoryLoads.constFind(key);
    const bool holdsKey = holder != m_directoryLoads.cend() && *holder == load;
    // The workspace is not compared, because changing it goes through reset(), which already takes
    // the key. Leaving the branch drops the reply uncached, but going from "main" to another
    // branch and back before it arrives lets it land, as the key was held all along.
    const bool current =
        holdsKey && m_repositoryID == repositoryId && m_selectedBranch == branch && !cancelled && !cancellation.isCancelled();
    // The level is stored before the key is released, so listeners never see it as neither loaded
    // nor loading.
    if (current && !failure) {
        setEntries(key, outcome.take());
        setErrorMessage(std::nullopt);
    }
    releaseDirectoryLoad(key, load);
    if (current && failure)
        setErrorMessage(NativeActionMessageMapper::message(failure, filesLoadFailed));
}

void CodebaseBrowserViewModel::selectBranch(const QString &name)
{
    if (name.isEmpty() || name == m_selectedBranch)
        return;
    // Comes first, because loadDirectory and searchAgain below read the selected branch.
    setSelectedBranch(name);
    // The set holds keys of all branches, so returning to a branch later also finds it collapsed.
    if (!m_expandedKeys.isEmpty()) {
        m_expandedKeys.clear();
        Q_EMIT changed();
    }
    // The open file belongs to the branch left; its load would land nowhere.
    cancelFileLoad();
    setSelectedPath(std::nullopt);
    setSelectedFile(std::nullopt);
    // The cancelled load will not lower this flag itself.
    setIsLoadingFile(false);
    setSearchResults({});
    startDetached(loadDirectory(QString()), QStringLiteral("codebaseBrowserBranchRoot"), browserLogger());
    searchAgain();
}

void CodebaseBrowserViewModel::toggleDirectory(const QString &path)
{
    const QString key = directoryKey(m_selectedBranch, path);
    // Collapsing neither cancels a running load nor drops the cached level. After a failed load
    // the folder stays expanded without entries; collapsing and expanding it asks again.
    if (m_expandedKeys.contains(key)) {
        setExpanded(key, false);
        return;
    }
    setExpanded(key, true);
    if (!m_entriesByKey.contains(key))
        startDetached(loadDirectory(path), QStringLiteral("codebaseBrowserFolder"), browserLogger());
}

// ---- files

void CodebaseBrowserViewModel::cancelFileLoad()
{
    // The token stays set after its load has ended, so it does not tell whether a load is running.
    if (m_fileTask)
        m_fileTask->cancel();
}

void CodebaseBrowserViewModel::openFile(const QString &path)
{
    if (!m_repositoryID || m_selectedBranch.isEmpty())
        return;
    setSelectedPath(path);
    const QString key = directoryKey(m_selectedBranch, path);
    const auto cached = m_fileCache.constFind(key);
    if (cached != m_fileCache.cend()) {
        // A load of another file may still be running. Its reply finds a different selected path
        // and is dropped without lowering the flag, so the flag is lowered here.
        setSelectedFile(*cached);
        setIsLoadingFile(false);
        return;
    }

    setSelectedFile(std::nullopt);
    setIsLoadingFile(true);
    cancelFileLoad();
    const CancellationToken cancellation = CancellationToken::create();
    // The model keeps one copy to cancel with, and the request carries the other through its wait.
    m_fileTask = cancellation;
    FileRequest request{.repositoryId = *m_repositoryID,
                        .branch = m_selectedBranch,
                        .path = path,
                        .workspaceId = m_workspaceID,
                        .key = key,
                        .fence = Fence(this, m_resetGeneration),
                        .cancellation = cancellation};
    startDetached(runFileLoad(std::move(request)), QStringLiteral("codebaseBrowserFile"), browserLogger());
}

QCoro::Task<void> CodebaseBrowserViewModel::runFileLoad(FileRequest request)
{
    CodebaseBrowserService &service = m_service;
    Settled<CodebaseBrowserFile> outcome = co_await settle(
        service.file(request.repositoryId, request.branch, request.path, request.workspaceId, request.cancellation));
    // The flag is left alone: openFile has raised it for the next file, while selectBranch and
    // reset() lower it themselves.
    if (isCancellation(outcome))
        co_return;
    // A failure is dropped by the same rule as a reply: it is about a file no
    // longer asked for.
    if (!request.fence.holds() || request.cancellation.isCancelled() || m_repositoryID != request.repositoryId ||
        m_selectedBranch != request.branch || m_selectedPath != request.path)
        co_return;
    if (!outcome.ok()) {
        setIsLoadingFile(false);
        setErrorMessage(NativeActionMessageMapper::message(outcome.failure(), fileLoadFailed));
        co_return;
    }
    CodebaseBrowserFile file = outcome.take();
    // Cached before the move below, which leaves the local value unusable.
    m_fileCache.insert(request.key, file);
    setSelectedFile(std::move(file));
    setErrorMessage(std::nullopt);
    setIsLoadingFile(false);
}

// ---- search

void CodebaseBrowserViewModel::cancelSearch()
{
    if (m_searchTask)
        m_searchTask->cancel();
}

void CodebaseBrowserViewModel::search(const QString &query)
{
    // Kept even when too short to search, since searchAgain repeats it and runSearch compares its
    // reply with it.
    m_searchQuery = query;
    cancelSearch();
    const QString trimmed = text::trimmed(query);
    // The trimmed text is measured: " a " counts as 1, below the minimum of 2, and clears the
    // results without a request.
    if (text::graphemeCount(trimmed) < minimumQueryLength || !m_repositoryID || m_selectedBranch.isEmpty()) {
        setSearchResults({});
        setIsSearching(false);
        return;
    }

    // Raised before the debounce, so the wait already shows as searching. Earlier results stay
    // until the new ones replace them.
    setIsSearching(true);
    const CancellationToken cancellation = CancellationToken::create();
    m_searchTask = cancellation;
    SearchRequest request{.repositoryId = *m_repositoryID,
                          .branch = m_selectedBranch,
                          .query = trimmed,
                          .workspaceId = m_workspaceID,
                          .fence = Fence(this, m_resetGeneration),
                          .cancellation = cancellation};
    startDetached(runSearch(std::move(request)), QStringLiteral("codebaseBrowserSearch"), browserLogger());
}

void CodebaseBrowserViewModel::searchAgain()
{
    // With empty text there is nothing to repeat or stop: search() has already cancelled any
    // earlier search when the text became empty.
    if (!m_searchQuery.isEmpty())
        search(m_searchQuery);
}

QCoro::Task<void> CodebaseBrowserViewModel::runSearch(SearchRequest request)
{
    // Copied into the coroutine, so the callable outlives the model if that is destroyed during
    // the sleep.
    const Sleeper sleep = m_environment.sleep;
    CodebaseBrowserService &service = m_service;
    // Typing "ab" and 100 ms later "abc" cancels the first sleep; only "abc" is sent, 220 ms after
    // it was typed.
    const Settled<void> slept = co_await settle(sleep(searchDebounce, request.cancellation));
    // A reset cancels the search before it advances the generation.
    if (isCancellation(slept) || !request.fence.holds())
        co_return;
    QList<CodebaseBrowserSearchResult> results;
    // A sleep that fails other than by cancellation skips the request and is reported as a failed
    // search.
    std::exception_ptr failure = slept.failure();
    if (!failure) {
        Settled<QList<CodebaseBrowserSearchResult>> searched = co_await settle(service.search(
            request.repositoryId, request.branch, request.query, request.workspaceId, request.cancellation));
        if (isCancellation(searched))
            co_return;
        failure = searched.failure();
        if (!failure)
            results = searched.take();
    }
    if (!request.fence.holds() || request.cancellation.isCancelled() || m_repositoryID != request.repositoryId ||
        m_selectedBranch != request.branch || text::trimmed(m_searchQuery) != request.query)
        co_return;
    // A failure leaves the results shown before as they are.
    if (failure) {
        setIsSearching(false);
        setErrorMessage(NativeActionMessageMapper::message(failure, searchFailed));
        co_return;
    }
    setSearchResults(std::move(results));
    setIsSearching(false);
}

} // namespace corvane
