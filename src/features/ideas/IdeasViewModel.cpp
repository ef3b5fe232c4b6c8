#include "features/ideas/IdeasViewModel.h"

#include "core/NativeActionMessageMapper.h"
#include "core/NativeStoreRefreshPolicy.h"
#include "features/ideas/IdeaService.h"
#include "features/ideas/private/IdeaFieldCopy.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {

namespace {

const Logger &ideasLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("ideas"));
    return instance;
}

const QString listFeature = QStringLiteral("ideas-list");

// The incoming idea with the listed row's value of every pending field.
IdeaDTO withPendingValues(IdeaDTO incoming, const IdeaDTO &row, const QList<IdeaInlineEditField> &pending)
{
    for (const IdeaInlineEditField field : pending)
        incoming = withFieldOf(std::move(incoming), field, row);
    return incoming;
}

} // namespace

IdeasViewModel::IdeasViewModel(IdeaService &service, IdeasViewModelEnvironment environment, QObject *parent)
    : QObject(parent), m_service(service), m_environment(std::move(environment))
{
}

IdeasViewModel::~IdeasViewModel()
{
    if (m_noticeDismissTask)
        m_noticeDismissTask->cancel();
}

void IdeasViewModel::startDetached(QCoro::Task<void> task, QString operation)
{
    corvane::startDetached(std::move(task), std::move(operation), ideasLogger());
}

void IdeasViewModel::setIdeas(QList<IdeaDTO> ideas)
{
    if (m_ideas == ideas)
        return;
    m_ideas = std::move(ideas);
    Q_EMIT ideasChanged();
    Q_EMIT changed();
}

void IdeasViewModel::setSelectedIdeaID(std::optional<QString> ideaID)
{
    if (m_selectedIdeaID == ideaID)
        return;
    m_selectedIdeaID = std::move(ideaID);
    Q_EMIT selectedIdeaIDChanged();
    Q_EMIT changed();
}

void IdeasViewModel::setSelectedIdeaDetail(std::optional<IdeaDTO> detail)
{
    if (m_selectedIdeaDetail == detail)
        return;
    m_selectedIdeaDetail = std::move(detail);
    Q_EMIT selectedIdeaDetailChanged();
    Q_EMIT changed();
}

std::optional<IdeaDTO> IdeasViewModel::cachedDetail(const QString &ideaId) const
{
    const auto found = m_detailCache.constFind(ideaId);
    if (found == m_detailCache.cend())
        return std::nullopt;
    return *found;
}

const IdeaDTO *IdeasViewModel::listed(const QString &ideaId) const
{
    const auto found =
        std::find_if(m_ideas.cbegin(), m_ideas.cend(), [&ideaId](const IdeaDTO &idea) { return idea.id == ideaId; });
    return found == m_ideas.cend() ? nullptr : &*found;
}

// ---- list

void IdeasViewModel::resetScope()
{
    m_inlineEdits.resetScope();
    setIdeas({});
    setSelectedIdeaID(std::nullopt);
    setSelectedIdeaDetail(std::nullopt);
    m_detailCache.clear();
    m_detailLoadedAt.clear();
    m_listGate.resetScope();
}

void IdeasViewModel::reset()
{
    resetScope();
    m_listGate.invalidate();
    m_detailRequestID.reset();
    m_scopeDropped = true;
    clearMessages();
    assign(m_loadState, CollectionLoadState::idle);
    // The dropped reply lowers nothing: its generation is gone.
    assign(m_isLoading, false);
    assign(m_isDetailLoading, false);
}

QCoro::Task<void> IdeasViewModel::load(std::optional<QString> repositoryID)
{
    const bool scopeChanged = !ListLoadGate::sameScope(repositoryID, m_currentRepositoryID);
    m_currentRepositoryID = repositoryID;
    if (scopeChanged) {
        resetScope();
        if (m_listGate.isRequestInFlight()) {
            startDetached(loadAfterRunningRequest(repositoryID), QStringLiteral("ideasLoadAfterFilterChange"));
            co_return;
        }
    } else if (m_listGate.isRequestInFlight()) {
        // A reset dropped the running request's reply: the list is loaded
        // again once that request has ended.
        if (m_scopeDropped)
            startDetached(loadAfterRunningRequest(repositoryID), QStringLiteral("ideasLoadAfterReset"));
        co_return;
    }

    const std::optional<qint64> generation = m_listGate.begin(now());
    if (!generation)
        co_return;
    m_scopeDropped = false;

    assign(m_loadState, CollectionLoadState::loading);
    assign(m_isLoading, true);
    assign(m_errorMessage, std::optional<QString>{});
    const QString context = repositoryID.value_or(QStringLiteral("all"));
    const NativePerformanceLog::Instant startedAt = m_environment.performanceLog.refreshStart(listFeature, context);
    const qint64 revision = m_inlineEdits.revision();

    const QPointer<IdeasViewModel> self(this);
    QList<IdeaDTO> reply;
    std::exception_ptr failure;
    try {
        reply = co_await m_service.listIdeas(repositoryID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    const bool current = m_listGate.isCurrent(*generation);
    if (current && failure) {
        assign(m_loadState, CollectionLoadState::failed);
        assign(m_errorMessage, std::optional(NativeActionMessageMapper::message(failure, listLoadFailed)));
        m_listGate.failed(now());
        m_environment.performanceLog.refreshFinish(listFeature, context, startedAt, QStringLiteral("failed"));
    } else if (current && revision == m_inlineEdits.revision()) {
        const bool selectionGone = applyListReply(std::move(reply));
        // The request counts as in flight until the selection it causes,
        // with the first idea's detail, has been handled.
        // Named before the wait: g++ 12 may destroy temporaries of a
        // co_await expression twice.
        if (selectionGone) {
            const std::optional<QString> none;
            co_await select(none);
        } else if (!m_selectedIdeaID && !m_ideas.isEmpty()) {
            const std::optional<QString> first = m_ideas.constFirst().id;
            co_await select(first);
        }
        if (!self)
            co_return;
        m_environment.performanceLog.refreshFinish(listFeature, context, startedAt, QStringLiteral("loaded"));
    }
    // Otherwise the reply is dropped: an older generation, or an edit or a
    // filter change that started while it ran.
    m_listGate.finish();
    if (m_listGate.isCurrent(*generation))
        assign(m_isLoading, false);
}

bool IdeasViewModel::applyListReply(QList<IdeaDTO> reply)
{
    const bool selectionWasListed = m_selectedIdeaID && listed(*m_selectedIdeaID);
    if (!m_inlineEdits.isEmpty()) {
        // One look-up table for the whole reply, not a search per idea.
        QHash<QString, qsizetype> rows;
        rows.reserve(m_ideas.size());
        for (qsizetype i = 0; i < m_ideas.size(); ++i)
            rows.insert(m_ideas[i].id, i);
        const QList<IdeaInlineEditField> pending = m_inlineEdits.pendingFields();
        for (IdeaDTO &idea : reply) {
            const auto row = rows.constFind(idea.id);
            if (row != rows.cend())
                idea = withPendingValues(std::move(idea), m_ideas[*row], pending);
        }
    }
    setIdeas(std::move(reply));
    assign(m_loadState, CollectionLoadState::loaded);
    m_listGate.succeeded(now());
    // An idea opened from another screen may lie outside the filter: only a
    // selection the list held before can have gone from it.
    return selectionWasListed && !listed(*m_selectedIdeaID);
}

QCoro::Task<void> IdeasViewModel::loadAfterRunningRequest(std::optional<QString> repositoryID)
{
    const QPointer<IdeasViewModel> self(this);
    // Named before the wait: g++ 12 may destroy temporaries of a co_await
    // expression twice.
    QPointer<QObject> owner(this);
    std::function<bool()> requestRuns = [self] { return self->m_listGate.isRequestInFlight(); };
    Sleeper sleep = m_environment.sleep;
    CancellationToken never;
    const bool stillWanted =
        co_await waitWhileListRequestRuns(std::move(owner), std::move(requestRuns), std::move(sleep), never);
    if (!stillWanted || !self)
        co_return;
    co_await load(std::move(repositoryID));
}

QCoro::Task<void> IdeasViewModel::refreshIfStale(std::optional<QString> repositoryID)
{
    if (!ListLoadGate::sameScope(repositoryID, m_currentRepositoryID) || m_listGate.isStale(now()))
        co_await load(std::move(repositoryID));
}

// ---- selection and detail

QCoro::Task<void> IdeasViewModel::select(std::optional<QString> ideaID)
{
    if (ideaID != m_selectedIdeaID)
        clearNotice();
    setSelectedIdeaID(ideaID);
    assign(m_detailErrorMessage, std::optional<QString>{});

    std::optional<IdeaDTO> cached;
    if (ideaID)
        cached = cachedDetail(*ideaID);
    const bool hasCached = cached.has_value();
    setSelectedIdeaDetail(std::move(cached));

    if (!ideaID)
        co_return;
    const auto loadedAt = m_detailLoadedAt.constFind(*ideaID);
    const std::optional<MonotonicTime> lastLoad =
        loadedAt == m_detailLoadedAt.cend() ? std::nullopt : std::optional<MonotonicTime>(*loadedAt);
    if (hasCached && !NativeStoreRefreshPolicy::isStale(lastLoad, now()))
        co_return;
    const QString id = *ideaID;
    co_await loadDetail(id);
}

QCoro::Task<void> IdeasViewModel::loadDetail(QString ideaID)
{
    if (m_selectedIdeaID != ideaID)
        co_return;
    const QUuid requestId = QUuid::createUuid();
    m_detailRequestID = requestId;
    const qint64 revision = m_inlineEdits.revision();
    assign(m_isDetailLoading, true);
    assign(m_detailErrorMessage, std::optional<QString>{});

    const QPointer<IdeasViewModel> self(this);
    std::optional<IdeaDTO> reply;
    std::exception_ptr failure;
    try {
        reply = co_await m_service.fetchIdea(ideaID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    const bool current = m_selectedIdeaID == ideaID && m_detailRequestID == requestId;
    if (current && reply && revision == m_inlineEdits.revision()) {
        IdeaDTO merged = mergePendingInlineEdits(std::move(*reply));
        m_detailCache.insert(ideaID, merged);
        m_detailLoadedAt.insert(ideaID, now());
        setSelectedIdeaDetail(std::move(merged));
    } else if (current && failure) {
        assign(m_detailErrorMessage, std::optional(NativeActionMessageMapper::message(failure, detailLoadFailed)));
    }
    finishDetailRequest(requestId);
}

IdeaDTO IdeasViewModel::mergePendingInlineEdits(IdeaDTO incoming) const
{
    if (m_inlineEdits.isEmpty())
        return incoming;
    const IdeaDTO *row = listed(incoming.id);
    if (!row)
        return incoming;
    return withPendingValues(std::move(incoming), *row, m_inlineEdits.pendingFields());
}

void IdeasViewModel::finishDetailRequest(const QUuid &requestId)
{
    if (m_detailRequestID != requestId)
        return;
    m_detailRequestID.reset();
    assign(m_isDetailLoading, false);
}

} // namespace corvane
