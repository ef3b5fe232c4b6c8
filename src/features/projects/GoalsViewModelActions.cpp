#include "features/projects/GoalsViewModel.h"

#include "core/APIError.h"
#include "features/projects/GoalService.h"
#include "platform/Error.h"
#include "platform/Text.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {

namespace {

// The field of `source` copied onto `target`, the repositories with the
// repository connection: a rollback puts back only what its edit changed.
template <typename Goal, typename Source>
Goal withFieldOf(Goal target, GoalInlineEditField field, const Source &source)
{
    switch (field) {
    case GoalInlineEditField::name:
        target.name = source.name;
        break;
    case GoalInlineEditField::context:
        target.context = source.context;
        break;
    case GoalInlineEditField::status:
        target.status = source.status;
        break;
    case GoalInlineEditField::repositoryConnectionId:
        target.repositoryConnectionId = source.repositoryConnectionId;
        target.repositories = source.repositories;
        break;
    }
    return target;
}

} // namespace

QString GoalsViewModel::requireSelection() const
{
    if (!m_selectedGoalID)
        throw APIError::configuration(selectProjectBeforeEditing);
    return *m_selectedGoalID;
}

void GoalsViewModel::beginAction()
{
    if (m_isMutating)
        throw APIError::configuration(anotherActionInProgress);
    assign(m_isMutating, true);
}

// ---- creation

QCoro::Task<void> GoalsViewModel::createGoal(GoalCreateRequest request)
{
    beginAction();
    const QPointer<GoalsViewModel> self(this);
    GoalDTO created;
    try {
        created = co_await m_service.createGoal(std::move(request));
    } catch (...) {
        if (self)
            assign(m_isMutating, false);
        throw;
    }
    if (!self)
        co_return;
    upsertGoal(created);
    setSelectedGoalID(created.id);
    setSelectedGoalDetail(std::nullopt);
    showNotice(createdNotice, created.id);
    // Started on the next turn of the event loop, so that the caller first
    // sees the created project as the loaded list.
    QMetaObject::invokeMethod(
        this,
        [this, repositoryID = m_currentRepositoryID, goalID = created.id] {
            startDetached(reloadAfterCreation(repositoryID, goalID), QStringLiteral("goalsReloadAfterCreation"));
        },
        Qt::QueuedConnection);
    assign(m_isMutating, false);
}

QCoro::Task<void> GoalsViewModel::reloadAfterCreation(std::optional<QString> repositoryID, QString goalID)
{
    const QPointer<GoalsViewModel> self(this);
    co_await load(std::move(repositoryID));
    if (!self || m_selectedGoalID != goalID)
        co_return;
    co_await loadDetail(goalID);
}

void GoalsViewModel::upsertGoal(const GoalDTO &goal)
{
    QList<GoalDTO> goals = m_goals;
    const auto found = std::find_if(goals.begin(), goals.end(), [&](const GoalDTO &row) { return row.id == goal.id; });
    if (found != goals.end())
        *found = goal;
    else
        goals.prepend(goal);
    setGoals(std::move(goals));
    assign(m_loadState, CollectionLoadState::loaded);
    assign(m_errorMessage, std::optional<QString>{});
}

// ---- status and inline edits

QCoro::Task<void> GoalsViewModel::updateStatus(GoalStatus status)
{
    const QString goalID = requireSelection();
    beginAction();
    const QPointer<GoalsViewModel> self(this);
    try {
        co_await updateInline(GoalInlineEditField::status, wireValue(status));
    } catch (...) {
        if (self)
            assign(m_isMutating, false);
        throw;
    }
    if (!self)
        co_return;
    switch (status) {
    case GoalStatus::completed:
        showNotice(completedNotice, goalID);
        break;
    case GoalStatus::paused:
        showNotice(pausedNotice, goalID);
        break;
    case GoalStatus::active:
        showNotice(resumedNotice, goalID);
        break;
    }
    assign(m_isMutating, false);
}

QCoro::Task<void> GoalsViewModel::updateInline(GoalInlineEditField field, std::optional<QString> value,
                                               std::optional<RepositorySummaryDTO> repository)
{
    if (!m_selectedGoalID || !m_selectedGoalDetail || m_selectedGoalDetail->id != *m_selectedGoalID)
        throw APIError::configuration(selectProjectBeforeEditing);
    // A second edit of the field would be lost behind the first: say so
    // rather than close the editor as if it had been saved.
    if (m_inlineEdits.isPending(field))
        throw APIError::configuration(anotherActionInProgress);
    const QString goalID = *m_selectedGoalID;
    const GoalDetailDTO before = *m_selectedGoalDetail;

    std::optional<QString> normalized;
    switch (field) {
    case GoalInlineEditField::name:
        normalized = text::trimmed(value.value_or(QString()));
        if (normalized->isEmpty())
            throw APIError::configuration(emptyTitle);
        break;
    case GoalInlineEditField::context:
        normalized = text::trimmed(value.value_or(QString()));
        break;
    case GoalInlineEditField::status:
        if (!value || !fromWireValue<GoalStatus>(QStringView(*value)))
            throw APIError::configuration(invalidStatus);
        normalized = value;
        break;
    case GoalInlineEditField::repositoryConnectionId:
        if (value && !text::trimmed(*value).isEmpty())
            normalized = value;
        break;
    }

    const QUuid token = m_inlineEdits.registerEdit(field);
    std::optional<GoalDTO> rowBefore;
    const auto listed =
        std::find_if(m_goals.cbegin(), m_goals.cend(), [&](const GoalDTO &goal) { return goal.id == goalID; });
    if (listed != m_goals.cend())
        rowBefore = *listed;

    std::optional<QList<RepositorySummaryDTO>> repositories;
    if (field == GoalInlineEditField::repositoryConnectionId && repository)
        repositories = QList<RepositorySummaryDTO>{*repository};

    // Each change lands on the detail, the cache entry and the row as they
    // are when it lands, touching only this edit's field.
    const auto changeProject = [this, &goalID](const auto &changeDetail, const auto &changeRow) {
        if (m_selectedGoalDetail && m_selectedGoalDetail->id == goalID)
            setSelectedGoalDetail(changeDetail(*m_selectedGoalDetail));
        const auto cached = m_detailCache.find(goalID);
        if (cached != m_detailCache.end())
            *cached = changeDetail(*cached);
        else if (m_selectedGoalDetail && m_selectedGoalDetail->id == goalID)
            m_detailCache.insert(goalID, *m_selectedGoalDetail);
        QList<GoalDTO> goals = m_goals;
        const auto row =
            std::find_if(goals.begin(), goals.end(), [&](const GoalDTO &goal) { return goal.id == goalID; });
        if (row != goals.end()) {
            *row = changeRow(*row);
            setGoals(std::move(goals));
        }
    };
    const auto applyEdit = [&](const std::optional<QList<RepositorySummaryDTO>> &list) {
        changeProject(
            [&](const GoalDetailDTO &detail) { return detail.applyingInlineEditValue(field, normalized, list); },
            [&](const GoalDTO &row) { return row.applyingInlineEditValue(field, normalized, list); });
    };

    applyEdit(repositories);

    const QPointer<GoalsViewModel> self(this);
    std::optional<GoalDTO> reply;
    std::exception_ptr failure;
    try {
        reply = co_await m_service.updateGoalInline(goalID, field, normalized);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }

    if (m_selectedGoalID == goalID && m_inlineEdits.holds(field, token)) {
        if (reply) {
            std::optional<QList<RepositorySummaryDTO>> confirmed;
            if (field == GoalInlineEditField::repositoryConnectionId)
                confirmed = reply->repositories;
            applyEdit(confirmed);
        } else {
            changeProject([&](const GoalDetailDTO &detail) { return withFieldOf(detail, field, before); },
                          [&](const GoalDTO &row) {
                              return rowBefore ? withFieldOf(row, field, *rowBefore) : row;
                          });
        }
    }
    m_inlineEdits.clear(field, token);
    if (failure)
        std::rethrow_exception(failure);
}

// ---- deletion and ideas

QCoro::Task<void> GoalsViewModel::deleteGoal()
{
    const QString goalID = requireSelection();
    beginAction();
    const QPointer<GoalsViewModel> self(this);
    try {
        co_await m_service.deleteGoal(goalID);
    } catch (...) {
        if (self)
            assign(m_isMutating, false);
        throw;
    }
    if (!self)
        co_return;
    QList<GoalDTO> goals = m_goals;
    goals.removeIf([&](const GoalDTO &goal) { return goal.id == goalID; });
    setGoals(std::move(goals));
    m_detailCache.remove(goalID);
    m_detailLoadedAt.remove(goalID);
    if (m_selectedGoalID == goalID) {
        setSelectedGoalID(std::nullopt);
        setSelectedGoalDetail(std::nullopt);
        assign(m_detailErrorMessage, std::optional<QString>{});
    }
    clearNotice();
    assign(m_isMutating, false);
}

QCoro::Task<void> GoalsViewModel::addIdea(GoalIdeaCreateRequest request)
{
    const QString goalID = requireSelection();
    beginAction();
    const QPointer<GoalsViewModel> self(this);
    try {
        co_await m_service.addIdea(std::move(request));
    } catch (...) {
        if (self)
            assign(m_isMutating, false);
        throw;
    }
    if (!self)
        co_return;
    if (m_selectedGoalID == goalID) {
        showNotice(ideaLinkedNotice, goalID);
        co_await load(std::optional<QString>(m_currentRepositoryID));
        if (!self)
            co_return;
        co_await loadDetail(goalID);
        if (!self)
            co_return;
    }
    assign(m_isMutating, false);
}

// ---- notices and messages

void GoalsViewModel::showNotice(const QString &message, const QString &goalID)
{
    if (m_selectedGoalID != goalID)
        return;
    if (m_noticeDismissTask)
        m_noticeDismissTask->cancel();
    assign(m_noticeMessage, std::optional(message));
    const CancellationToken cancellation = CancellationToken::create();
    m_noticeDismissTask = cancellation;
    startDetached(dismissNoticeLater(goalID, cancellation), QStringLiteral("goalsNoticeDismissal"));
}

QCoro::Task<void> GoalsViewModel::dismissNoticeLater(QString goalID, CancellationToken cancellation)
{
    const QPointer<GoalsViewModel> self(this);
    const Sleeper sleep = m_environment.sleep;
    try {
        co_await sleep(noticeLifetime, cancellation);
    } catch (const CancellationError &) {
        // Tested below, like a wait that ran out.
    }
    if (!self || cancellation.isCancelled())
        co_return;
    if (m_selectedGoalID == goalID) {
        assign(m_noticeMessage, std::optional<QString>{});
        m_noticeDismissTask.reset();
    }
}

void GoalsViewModel::clearNotice()
{
    if (m_noticeDismissTask)
        m_noticeDismissTask->cancel();
    m_noticeDismissTask.reset();
    assign(m_noticeMessage, std::optional<QString>{});
}

void GoalsViewModel::clearMessages()
{
    clearNotice();
    clearErrors();
}

void GoalsViewModel::clearErrors()
{
    assign(m_errorMessage, std::optional<QString>{});
    assign(m_detailErrorMessage, std::optional<QString>{});
}

} // namespace corvane
