#include "features/projects/GoalsViewModel.h"

#include "core/NativeActionMessageMapper.h"
#include "core/NativeStoreRefreshPolicy.h"
#include "features/projects/GoalService.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {

namespace {

const Logger &projectsLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("projects"));
    return instance;
}

const QString listFeature = QStringLiteral("goals-list");

const GoalDTO *firstRow(const QList<GoalDTO> &goals, const QString &goalId)
{
    const auto found =
        std::find_if(goals.cbegin(), goals.cend(), [&goalId](const GoalDTO &goal) { return goal.id == goalId; });
    return found == goals.cend() ? nullptr : &*found;
}

// The value a project shows for an edited field, in the form the edit
// operation takes it back.
template <typename Goal>
std::optional<QString> shownValue(const Goal &goal, GoalInlineEditField field)
{
    switch (field) {
    case GoalInlineEditField::name:
        return goal.name;
    case GoalInlineEditField::context:
        return goal.context;
    case GoalInlineEditField::status:
        return wireValue(goal.status);
    case GoalInlineEditField::repositoryConnectionId:
        return goal.repositoryConnectionId;
    }
    return std::nullopt;
}

// The reply with the local values of every pending field.
template <typename Goal, typename Shown>
Goal withPendingValues(Goal reply, const Shown &shown, const QList<GoalInlineEditField> &fields)
{
    for (const GoalInlineEditField field : fields) {
        std::optional<QList<RepositorySummaryDTO>> repositories;
        if (field == GoalInlineEditField::repositoryConnectionId)
            repositories = shown.repositories;
        reply = reply.applyingInlineEditValue(field, shownValue(shown, field), repositories);
    }
    return reply;
}

} // namespace

GoalsViewModel::GoalsViewModel(GoalService &service, GoalsViewModelEnvironment environment, QObject *parent)
    : QObject(parent), m_service(service), m_environment(std::move(environment))
{
}

GoalsViewModel::~GoalsViewModel()
{
    if (m_noticeDismissTask)
        m_noticeDismissTask->cancel();
}

void GoalsViewModel::startDetached(QCoro::Task<void> task, QString operation)
{
    corvane::startDetached(std::move(task), std::move(operation), projectsLogger());
}

void GoalsViewModel::setGoals(QList<GoalDTO> goals)
{
    if (m_goals == goals)
        return;
    m_goals = std::move(goals);
    Q_EMIT goalsChanged();
    Q_EMIT changed();
}

void GoalsViewModel::setSelectedGoalID(std::optional<QString> goalID)
{
    if (m_selectedGoalID == goalID)
        return;
    m_selectedGoalID = std::move(goalID);
    Q_EMIT selectedGoalIDChanged();
    Q_EMIT changed();
}

void GoalsViewModel::setSelectedGoalDetail(std::optional<GoalDetailDTO> detail)
{
    if (m_selectedGoalDetail == detail)
        return;
    m_selectedGoalDetail = std::move(detail);
    Q_EMIT selectedGoalDetailChanged();
    Q_EMIT changed();
}

std::optional<GoalDetailDTO> GoalsViewModel::cachedDetail(const QString &goalId) const
{
    const auto found = m_detailCache.constFind(goalId);
    if (found == m_detailCache.cend())
        return std::nullopt;
    return *found;
}

// ---- list

void GoalsViewModel::resetScope()
{
    m_inlineEdits.resetScope();
    setGoals({});
    setSelectedGoalID(std::nullopt);
    setSelectedGoalDetail(std::nullopt);
    m_detailCache.clear();
    m_detailLoadedAt.clear();
    m_listGate.resetScope();
}

void GoalsViewModel::reset()
{
    resetScope();
    m_listGate.invalidate();
    m_detailRequestID.reset();
    m_scopeDropped = true;
    clearMessages();
    assign(m_loadState, CollectionLoadState::idle);
    assign(m_isDetailLoading, false);
}

QCoro::Task<void> GoalsViewModel::load(std::optional<QString> repositoryID)
{
    const bool scopeChanged = !ListLoadGate::sameScope(repositoryID, m_currentRepositoryID);
    if (scopeChanged) {
        resetScope();
        if (m_listGate.isRequestInFlight()) {
            startDetached(loadAfterRunningRequest(repositoryID), QStringLiteral("goalsLoadAfterFilterChange"));
            co_return;
        }
    } else if (m_listGate.isRequestInFlight()) {
        // A reset dropped the running request's reply: the list is loaded
        // again once that request has ended.
        if (m_scopeDropped)
            startDetached(loadAfterRunningRequest(repositoryID), QStringLiteral("goalsLoadAfterReset"));
        co_return;
    }

    const std::optional<qint64> generation = m_listGate.begin(now());
    if (!generation)
        co_return;

    assign(m_loadState, CollectionLoadState::loading);
    m_currentRepositoryID = repositoryID;
    m_scopeDropped = false;
    assign(m_isLoading, true);
    assign(m_errorMessage, std::optional<QString>{});
    const QString context = repositoryID.value_or(QStringLiteral("all"));
    const NativePerformanceLog::Instant startedAt = m_environment.performanceLog.refreshStart(listFeature, context);
    const qint64 revision = m_inlineEdits.revision();

    const QPointer<GoalsViewModel> self(this);
    QList<GoalDTO> reply;
    std::exception_ptr failure;
    try {
        reply = co_await m_service.listGoals(repositoryID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    const bool current =
        m_listGate.isCurrent(*generation) && ListLoadGate::sameScope(m_currentRepositoryID, repositoryID);
    if (current && failure) {
        assign(m_loadState, CollectionLoadState::failed);
        assign(m_errorMessage, std::optional(NativeActionMessageMapper::message(failure, listLoadFailed)));
        m_listGate.failed(now());
        m_environment.performanceLog.refreshFinish(listFeature, context, startedAt, QStringLiteral("failed"));
    } else if (current && revision == m_inlineEdits.revision()) {
        applyListReply(std::move(reply));
        m_environment.performanceLog.refreshFinish(listFeature, context, startedAt, QStringLiteral("loaded"));
    }
    // Otherwise the reply is dropped: an older generation or filter, or an
    // edit that started while it ran.
    m_listGate.finish();
    assign(m_isLoading, false);
}

void GoalsViewModel::applyListReply(QList<GoalDTO> reply)
{
    if (!m_inlineEdits.isEmpty()) {
        const QList<GoalInlineEditField> pending = m_inlineEdits.pendingFields();
        for (GoalDTO &goal : reply) {
            if (const GoalDTO *listed = firstRow(m_goals, goal.id))
                goal = withPendingValues(std::move(goal), *listed, pending);
        }
    }
    setGoals(std::move(reply));
    assign(m_loadState, CollectionLoadState::loaded);
    m_listGate.succeeded(now());

    if (m_selectedGoalID) {
        if (!firstRow(m_goals, *m_selectedGoalID)) {
            setSelectedGoalID(std::nullopt);
            setSelectedGoalDetail(std::nullopt);
            m_detailRequestID.reset();
        }
    } else if (!m_goals.isEmpty()) {
        const QString first = m_goals.first().id;
        setSelectedGoalID(first);
        setSelectedGoalDetail(cachedDetail(first));
    }
}

QCoro::Task<void> GoalsViewModel::loadAfterRunningRequest(std::optional<QString> repositoryID)
{
    const QPointer<GoalsViewModel> self(this);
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

QCoro::Task<void> GoalsViewModel::refreshIfStale(std::optional<QString> repositoryID)
{
    if (!ListLoadGate::sameScope(repositoryID, m_currentRepositoryID) || m_listGate.isStale(now()))
        co_await load(std::move(repositoryID));
}

QCoro::Task<void> GoalsViewModel::ensureLoaded(std::optional<QString> repositoryID, CancellationToken cancellation)
{
    const auto loadedForFilter = [&] {
        return ListLoadGate::sameScope(repositoryID, m_currentRepositoryID)
            && m_loadState == CollectionLoadState::loaded;
    };
    if (loadedForFilter())
        co_return;

    const QPointer<GoalsViewModel> self(this);
    QPointer<QObject> owner(this);
    std::function<bool()> requestRuns = [self] { return self->m_listGate.isRequestInFlight(); };
    Sleeper sleep = m_environment.sleep;
    const bool stillWanted =
        co_await waitWhileListRequestRuns(std::move(owner), std::move(requestRuns), std::move(sleep), cancellation);
    if (!stillWanted || !self)
        co_return;
    if (loadedForFilter())
        co_return;
    co_await load(std::move(repositoryID));
}

// ---- selection and detail

QCoro::Task<void> GoalsViewModel::select(std::optional<QString> goalID)
{
    if (goalID != m_selectedGoalID)
        clearNotice();
    setSelectedGoalID(goalID);
    assign(m_detailErrorMessage, std::optional<QString>{});

    std::optional<GoalDetailDTO> cached;
    if (goalID)
        cached = cachedDetail(*goalID);
    const bool hasCached = cached.has_value();
    setSelectedGoalDetail(std::move(cached));

    if (!goalID)
        co_return;
    const auto loadedAt = m_detailLoadedAt.constFind(*goalID);
    const std::optional<MonotonicTime> lastLoad =
        loadedAt == m_detailLoadedAt.cend() ? std::nullopt : std::optional<MonotonicTime>(*loadedAt);
    if (hasCached && !NativeStoreRefreshPolicy::isStale(lastLoad, now()))
        co_return;
    const QString id = *goalID;
    co_await loadDetail(id);
}

QCoro::Task<void> GoalsViewModel::loadDetail(QString goalID)
{
    if (m_selectedGoalID != goalID)
        co_return;
    const QUuid requestId = QUuid::createUuid();
    m_detailRequestID = requestId;
    const qint64 revision = m_inlineEdits.revision();
    assign(m_isDetailLoading, true);
    assign(m_detailErrorMessage, std::optional<QString>{});

    const QPointer<GoalsViewModel> self(this);
    std::optional<GoalDetailDTO> reply;
    std::exception_ptr failure;
    try {
        reply = co_await m_service.fetchGoal(goalID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    const bool current = m_selectedGoalID == goalID && m_detailRequestID == requestId;
    if (current && reply && revision == m_inlineEdits.revision()) {
        GoalDetailDTO merged = mergePendingInlineEdits(std::move(*reply));
        m_detailCache.insert(goalID, merged);
        m_detailLoadedAt.insert(goalID, now());
        setSelectedGoalDetail(std::move(merged));
    } else if (current && failure) {
        assign(m_detailErrorMessage, std::optional(NativeActionMessageMapper::message(failure, detailLoadFailed)));
    }
    finishDetailRequest(requestId);
}

GoalDetailDTO GoalsViewModel::mergePendingInlineEdits(GoalDetailDTO reply) const
{
    if (!m_selectedGoalDetail || m_selectedGoalDetail->id != reply.id || m_inlineEdits.isEmpty())
        return reply;
    return withPendingValues(std::move(reply), *m_selectedGoalDetail, m_inlineEdits.pendingFields());
}

void GoalsViewModel::finishDetailRequest(const QUuid &requestId)
{
    if (m_detailRequestID != requestId)
        return;
    m_detailRequestID.reset();
    assign(m_isDetailLoading, false);
}

} // namespace corvane
