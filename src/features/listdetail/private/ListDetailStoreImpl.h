/*
 * Keeps one filter's list, the selected detail and a cache of details in step with replies that
 * arrive later. load requests the list, applyListReply puts it in place and repairSelection
 * settles the selection, which can lead through select to loadDetail. After their own waits, load
 * and loadDetail test that the store still exists and that the counters fenced before the request
 * have not moved, so a superseded reply does not overwrite newer state. editInline shares that
 * state: it registers its field and shows the new value before sending, and a list or detail reply
 * overtaken by an edit is dropped.
 */
#pragma once

// The definitions of ListDetailStore: included only by the one source file
// of each model that instantiates it, so the coroutines compile once.

#include "features/listdetail/ListDetailStore.h"

#include "core/APIError.h"
#include "core/NativeActionMessageMapper.h"
#include "core/NativeStoreRefreshPolicy.h"
#include "platform/ChangeNotification.h"
#include "platform/Fence.h"

#include <algorithm>
#include <type_traits>

namespace corvane {

template <typename Summary, typename Detail, typename Field>
ListDetailStore<Summary, Detail, Field>::ListDetailStore(Fetcher fetcher, PendingMerge merge, ListDetailTexts texts,
                                                         ListDetailPolicy policy, ListDetailEnvironment environment,
                                                         const Logger &log, QObject *parent)
    : ListDetailStoreCore(std::move(texts), std::move(policy), std::move(environment), log, parent),
      m_fetcher(std::move(fetcher)), m_merge(std::move(merge))
{
}

template <typename Summary, typename Detail, typename Field>
std::optional<Detail> ListDetailStore<Summary, Detail, Field>::cachedDetail(const QString &id) const
{
    const auto found = m_detailCache.constFind(id);
    if (found == m_detailCache.cend())
        return std::nullopt;
    return *found;
}

// The pointer leads into m_list and holds only until the list is replaced or changed, so
// editInline copies the row it needs after its wait.
template <typename Summary, typename Detail, typename Field>
const Summary *ListDetailStore<Summary, Detail, Field>::row(const QString &id) const
{
    const auto found =
        std::find_if(m_list.cbegin(), m_list.cend(), [&id](const Summary &summary) { return summary.id == id; });
    return found == m_list.cend() ? nullptr : &*found;
}

// ---- published records

template <typename Summary, typename Detail, typename Field>
void ListDetailStore<Summary, Detail, Field>::setList(QList<Summary> list)
{
    if (assign(m_list, std::move(list))) {
        Q_EMIT listChanged();
        Q_EMIT changed();
    }
}

template <typename Summary, typename Detail, typename Field>
void ListDetailStore<Summary, Detail, Field>::setSelectedDetail(std::optional<Detail> detail)
{
    if (assign(m_selectedDetail, std::move(detail))) {
        Q_EMIT selectedDetailChanged();
        Q_EMIT changed();
    }
}

// ---- list

template <typename Summary, typename Detail, typename Field>
void ListDetailStore<Summary, Detail, Field>::resetScope()
{
    // m_currentRepositoryID is left alone: load stores the new filter before calling this. Details
    // and load times are emptied together, so no time outlives its detail.
    m_inlineEdits.resetScope();
    setList({});
    setSelectedID(std::nullopt);
    setSelectedDetail(std::nullopt);
    m_detailCache.clear();
    m_detailLoadedAt.clear();
    m_listGate.resetScope();
}

template <typename Summary, typename Detail, typename Field>
void ListDetailStore<Summary, Detail, Field>::reset()
{
    resetScope();
    resetCore();
}

template <typename Summary, typename Detail, typename Field>
QCoro::Task<void> ListDetailStore<Summary, Detail, Field>::load(std::optional<QString> repositoryID)
{
    // Compared before it is overwritten, and stored before any wait, so that refreshIfStale and
    // ensureLoaded already compare with the new filter while the request runs.
    const bool scopeChanged = !ListLoadGate::sameScope(repositoryID, m_currentRepositoryID);
    m_currentRepositoryID = repositoryID;
    if (scopeChanged) {
        resetScope();
        // The old filter's reply must not refill the emptied list, and the
        // new filter's request does not wait for it.
        m_listGate.invalidate();
    }
    // A request of this filter is under way: its reply serves this load too.
    if (m_listGate.isRequestInFlight())
        co_return;
    if (!m_listGate.begin(now()))
        co_return;

    setLoadState(CollectionLoadState::loading);
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    const QString context = repositoryID.value_or(QStringLiteral("all"));
    const ListRefreshLog &log = m_environment.performanceLog;
    const NativePerformanceLog::Instant startedAt = log.refreshStart(m_policy.listFeature, context);

    // Taken before the request goes out, since fences taken after the wait would miss what
    // happened during it. The QPointer turns null when the store is destroyed; it is tested first
    // because everything after it reads members.
    const QPointer<ListDetailStoreCore> self(this);
    const Fence generation(this, m_listGate.generation());
    const Fence revision(this, m_inlineEdits.revision());
    Settled<QList<Summary>> reply = co_await settle(m_fetcher.list(repositoryID));
    // A new filter or a reset dropped this request: the loading flags are
    // the newer request's.
    if (!self || !generation.holds())
        co_return;

    // Otherwise the reply is dropped: an edit started while it ran.
    if (!reply.ok()) {
        setLoadState(CollectionLoadState::failed);
        setErrorMessage(NativeActionMessageMapper::message(reply.failure(), m_texts.listLoadFailed));
        m_listGate.failed(now());
        log.refreshFinish(m_policy.listFeature, context, startedAt, QStringLiteral("failed"));
    } else if (revision.holds()) {
        const bool selectionGone = applyListReply(reply.take());
        // The request counts as in flight until the selection it causes has
        // been handled.
        co_await repairSelection(selectionGone);
        if (!self)
            co_return;
        log.refreshFinish(m_policy.listFeature, context, startedAt, QStringLiteral("loaded"));
        // Logged as loaded before this test, since the rows were applied. If the filter changed
        // while the selection was handled, the gate and the loading flag belong to the later
        // request.
        if (!generation.holds())
            co_return;
    }
    m_listGate.finish();
    setIsLoading(false);
}

// Tells whether the selection has to be cleared. With "a" selected and listed, a reply without "a"
// returns true. With "c" selected but in neither list, the result is false, and "c" stays
// selected, if openedRecordStaysWhenUnlisted is set.
template <typename Summary, typename Detail, typename Field>
bool ListDetailStore<Summary, Detail, Field>::applyListReply(QList<Summary> reply)
{
    const bool selectionWasListed = selectedID() && row(*selectedID());
    if (!m_inlineEdits.isEmpty() && m_merge.row) {
        // One look-up table for the whole reply, not a search per row.
        QHash<QString, qsizetype> rows;
        rows.reserve(m_list.size());
        for (qsizetype i = 0; i < m_list.size(); ++i)
            rows.insert(m_list[i].id, i);
        // Edits pending here began before the request, as a later one makes load drop the reply.
        // Rows in both lists are merged; a new row is taken as it came, and a row missing from the
        // reply goes even with an edit pending.
        const QList<Field> pending = m_inlineEdits.pendingFields();
        for (Summary &incoming : reply) {
            const auto listed = rows.constFind(incoming.id);
            if (listed != rows.cend())
                incoming = m_merge.row(std::move(incoming), m_list[*listed], pending);
        }
    }
    setList(std::move(reply));
    setLoadState(CollectionLoadState::loaded);
    m_listGate.succeeded(now());
    if (!selectedID() || row(*selectedID()))
        return false;
    return selectionWasListed || !m_policy.openedRecordStaysWhenUnlisted;
}

// A selection that is gone is cleared; with none and a non-empty list the first row is picked;
// otherwise nothing changes. Under refreshKeepsMessagesAndLoadsNoDetail the selection is set
// directly, because select clears messages and may request a detail.
template <typename Summary, typename Detail, typename Field>
QCoro::Task<void> ListDetailStore<Summary, Detail, Field>::repairSelection(bool selectionGone)
{
    // Named before the wait: g++ 12 may destroy temporaries of a co_await
    // expression twice.
    std::optional<QString> next;
    if (selectionGone) {
        if (m_policy.refreshKeepsMessagesAndLoadsNoDetail) {
            setSelectedID(std::nullopt);
            setSelectedDetail(std::nullopt);
            co_return;
        }
    } else if (!selectedID() && !m_list.isEmpty()) {
        next = m_list.constFirst().id;
        if (m_policy.refreshKeepsMessagesAndLoadsNoDetail) {
            setSelectedID(next);
            setSelectedDetail(cachedDetail(*next));
            co_return;
        }
    } else {
        co_return;
    }
    co_await select(next);
}

template <typename Summary, typename Detail, typename Field>
QCoro::Task<void> ListDetailStore<Summary, Detail, Field>::refreshIfStale(std::optional<QString> repositoryID)
{
    if (!ListLoadGate::sameScope(repositoryID, m_currentRepositoryID) || m_listGate.isStale(now()))
        co_await load(std::move(repositoryID));
}

// If the request waited for ended without loading the list, this goes on to a load of its own.
// After the wait self is tested before loadedForFilter, which reads members.
template <typename Summary, typename Detail, typename Field>
QCoro::Task<void> ListDetailStore<Summary, Detail, Field>::ensureLoaded(std::optional<QString> repositoryID,
                                                                        CancellationToken cancellation)
{
    const auto loadedForFilter = [&] {
        return ListLoadGate::sameScope(repositoryID, m_currentRepositoryID)
            && loadState() == CollectionLoadState::loaded;
    };
    if (loadedForFilter())
        co_return;
    if (cancellation.isCancelled())
        co_return;
    // Only a running request of this filter is worth waiting for: another
    // filter's reply is dropped once this filter's load goes out.
    if (ListLoadGate::sameScope(repositoryID, m_currentRepositoryID)) {
        const QPointer<ListDetailStoreCore> self(this);
        const bool stillWanted = co_await waitForListRequest(std::move(cancellation));
        if (!stillWanted || !self || loadedForFilter())
            co_return;
    }
    co_await load(std::move(repositoryID));
}

// ---- selection and detail

template <typename Summary, typename Detail, typename Field>
QCoro::Task<void> ListDetailStore<Summary, Detail, Field>::select(std::optional<QString> id)
{
    if (id != selectedID())
        clearNotice();
    setSelectedID(id);
    setDetailErrorMessage(std::nullopt);

    std::optional<Detail> shown;
    if (id)
        shown = cachedDetail(*id);
    // Taken before a list row may be shown in the detail's place, so that such a row does not
    // count as cached and the detail is still requested.
    const bool hasCached = shown.has_value();
    if constexpr (std::is_same_v<Summary, Detail>) {
        if (id && !shown && m_policy.rowShowsWhileDetailLoads) {
            if (const Summary *listed = row(*id))
                shown = *listed;
        }
    }
    setSelectedDetail(std::move(shown));

    if (!id)
        co_return;
    // change can cache a detail without a load time, so this look-up may miss although hasCached
    // is true.
    const auto loadedAt = m_detailLoadedAt.constFind(*id);
    const std::optional<MonotonicTime> lastLoad =
        loadedAt == m_detailLoadedAt.cend() ? std::nullopt : std::optional<MonotonicTime>(*loadedAt);
    if (hasCached && !NativeStoreRefreshPolicy::isStale(lastLoad, now()))
        co_return;
    const QString target = *id;
    co_await loadDetail(target);
}

// A later call supersedes an earlier one. If A is loading and B is requested, A's reply fails the
// request fence and leaves the loading flag to B. If B came fresh from the cache there is no newer
// request: A's reply passes the fence, is neither cached nor shown as A is not selected, and just
// ends the loading flag.
template <typename Summary, typename Detail, typename Field>
QCoro::Task<void> ListDetailStore<Summary, Detail, Field>::loadDetail(QString id)
{
    if (selectedID() != id)
        co_return;
    m_detailRequests.advance();
    const QPointer<ListDetailStoreCore> self(this);
    const Fence request(this, m_detailRequests);
    const Fence revision(this, m_inlineEdits.revision());
    setIsDetailLoading(true);
    setDetailErrorMessage(std::nullopt);

    Settled<Detail> reply = co_await settle(m_fetcher.detail(id));
    if (!self)
        co_return;
    if (!request.holds())
        co_return; // a newer request, or a reset, owns the detail's loading
    // A successful reply overtaken by an edit matches neither branch: it is dropped without an
    // error message.
    if (selectedID() == id && reply.ok() && revision.holds()) {
        Detail shown = m_merge.detail ? m_merge.detail(reply.take()) : reply.take();
        cacheDetail(id, shown);
        setSelectedDetail(std::move(shown));
    } else if (selectedID() == id && !reply.ok()) {
        setDetailErrorMessage(NativeActionMessageMapper::message(reply.failure(), m_texts.detailLoadFailed));
    }
    setIsDetailLoading(false);
}

// ---- changes made by the model's actions

template <typename Summary, typename Detail, typename Field>
void ListDetailStore<Summary, Detail, Field>::upsert(const Summary &row)
{
    // Works on a copy so that setList can compare it with the current list. A known id keeps its
    // place, a new one goes to the front: "c" into [a, b] gives [c, a, b].
    QList<Summary> list = m_list;
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const Summary &listed) { return listed.id == row.id; });
    if (found != list.end())
        *found = row;
    else
        list.prepend(row);
    setList(std::move(list));
    setLoadState(CollectionLoadState::loaded);
    setErrorMessage(std::nullopt);
}

// The detail and its time are written together, so that select can judge the age; uncacheDetail
// removes both.
template <typename Summary, typename Detail, typename Field>
void ListDetailStore<Summary, Detail, Field>::cacheDetail(const QString &id, Detail detail)
{
    m_detailCache.insert(id, std::move(detail));
    m_detailLoadedAt.insert(id, now());
}

template <typename Summary, typename Detail, typename Field>
void ListDetailStore<Summary, Detail, Field>::uncacheDetail(const QString &id)
{
    m_detailCache.remove(id);
    m_detailLoadedAt.remove(id);
}

// No neighbour is selected in place of the forgotten record. A detail request still running for it
// no longer matches the selection, so its reply is dropped.
template <typename Summary, typename Detail, typename Field>
void ListDetailStore<Summary, Detail, Field>::forget(const QString &id)
{
    QList<Summary> list = m_list;
    list.removeIf([&](const Summary &listed) { return listed.id == id; });
    setList(std::move(list));
    uncacheDetail(id);
    if (selectedID() == id) {
        setSelectedID(std::nullopt);
        setSelectedDetail(std::nullopt);
        setDetailErrorMessage(std::nullopt);
    }
}

// changeDetail can run twice, on the shown and on the cached detail, so its result should depend
// on its argument alone. A shown detail that was not cached is cached after the change, without a
// load time. An id held nowhere changes nothing.
template <typename Summary, typename Detail, typename Field>
void ListDetailStore<Summary, Detail, Field>::change(const QString &id,
                                                     const std::function<Detail(const Detail &)> &changeDetail,
                                                     const std::function<Summary(const Summary &)> &changeRow)
{
    const bool shown = m_selectedDetail && m_selectedDetail->id == id;
    if (shown)
        setSelectedDetail(changeDetail(*m_selectedDetail));
    const auto cached = m_detailCache.find(id);
    if (cached != m_detailCache.end())
        *cached = changeDetail(*cached);
    else if (shown)
        m_detailCache.insert(id, *m_selectedDetail);
    QList<Summary> list = m_list;
    const auto listed = std::find_if(list.begin(), list.end(), [&](const Summary &summary) { return summary.id == id; });
    if (listed != list.end()) {
        *listed = changeRow(*listed);
        setList(std::move(list));
    }
}

// ---- inline edits

template <typename Summary, typename Detail, typename Field>
void ListDetailStore<Summary, Detail, Field>::requireNoPendingEdit(Field field) const
{
    // Edits of different fields may overlap, two of the same field may not. editInline does not
    // make this test, so it has to come before.
    if (m_inlineEdits.isPending(field))
        throw APIError::configuration(m_texts.anotherActionInProgress);
}

// Shows the edit at once, sends it, then confirms or undoes it. A detail must be selected, as it
// is read without a test. The edit is taken by value so that its functions live across the wait.
template <typename Summary, typename Detail, typename Field>
QCoro::Task<void> ListDetailStore<Summary, Detail, Field>::editInline(InlineEdit edit)
{
    const QString id = selectedID().value_or(QString());
    // This and rowBefore are copied before change overwrites the values. They also hold the other
    // fields as they were then, so rollBack must restore its own field alone.
    const Detail detailBefore = *m_selectedDetail;
    const typename InlineEditTokens<Field>::Token token = m_inlineEdits.registerEdit(edit.field);
    std::optional<Summary> rowBefore;
    if (const Summary *listed = row(id))
        rowBefore = *listed;
    change(id, edit.showDetail, edit.showRow);

    const QPointer<ListDetailStoreCore> self(this);
    const Settled<Summary> reply = co_await settle(edit.send());
    // There is nothing left to update, but the caller still learns that the request failed.
    if (!self) {
        reply.rethrowIfFailed();
        co_return;
    }
    // Only this edit's field changes, on the detail, the cache and the row
    // as they are now: an edit of another field that is still pending keeps
    // its shown value.
    if (selectedID() == id && m_inlineEdits.holds(edit.field, token)) {
        if (reply.ok())
            edit.confirm(*reply.value());
        else
            edit.rollBack(detailBefore, rowBefore);
    }
    // Cleared before the rethrow, which would otherwise skip this and leave the field pending.
    m_inlineEdits.clear(edit.field, token);
    reply.rethrowIfFailed();
}

} // namespace corvane
