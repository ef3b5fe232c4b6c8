/*
 * Carries out the changes to projects. An action first checks its preconditions, marks the store
 * busy, awaits the service through actionCall and, if the model still exists, updates the store
 * and ends the action. Inline edits take another path: updateInline normalises the value and hands
 * the store a set of functions that show, send, confirm or roll back that one field. updateStatus
 * wraps such an edit in an action.
 */
#include "features/projects/GoalsViewModel.h"

#include "core/APIError.h"
#include "features/projects/GoalService.h"
#include "platform/Error.h"
#include "platform/Text.h"

#include <QMetaObject>
#include <QPointer>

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

// ---- creation

QCoro::Task<void> GoalsViewModel::createGoal(GoalCreateRequest request)
{
    // Comes before the service call, so an action refused here sends nothing.
    m_store.beginAction();
    // The model can be destroyed during the wait. This pointer lives in the coroutine frame and is
    // tested before any member is used again.
    const QPointer<GoalsViewModel> self(this);
    const GoalDTO created = co_await m_store.actionCall(m_service.createGoal(std::move(request)));
    if (!self)
        co_return;
    // The order matters: the notice is shown only for the selected project, so the selection moves
    // first. The old detail belongs to another project and is cleared until the reload brings the
    // new one.
    upsertGoal(created);
    m_store.setSelectedID(created.id);
    m_store.setSelectedDetail(std::nullopt);
    showNotice(createdNotice, created.id);
    // Started on the next turn of the event loop, so that the caller first
    // sees the created project as the loaded list.
    QMetaObject::invokeMethod(
        this,
        [this, repositoryID = m_store.currentRepositoryID(), goalID = created.id] {
            // The filter and the id are captured by value as they were at creation. With the model
            // as context object, the queued call is dropped if the model goes first.
            startDetached(reloadAfterCreation(repositoryID, goalID), QStringLiteral("goalsReloadAfterCreation"));
        },
        Qt::QueuedConnection);
    // Runs before the queued reload can start, so the busy state does not cover that reload.
    m_store.finishAction();
}

QCoro::Task<void> GoalsViewModel::reloadAfterCreation(std::optional<QString> repositoryID, QString goalID)
{
    const QPointer<GoalsViewModel> self(this);
    co_await load(std::move(repositoryID));
    // The selection may have changed during the load; the detail is then no longer wanted. Testing
    // self first keeps the selection from being read on a destroyed model.
    if (!self || selectedGoalID() != goalID)
        co_return;
    co_await loadDetail(goalID);
}

void GoalsViewModel::upsertGoal(const GoalDTO &goal)
{
    m_store.upsert(goal);
}

// ---- status and inline edits

QCoro::Task<void> GoalsViewModel::updateStatus(GoalStatus status)
{
    const QString goalID = m_store.requireSelection(selectProjectBeforeEditing);
    m_store.beginAction();
    const QPointer<GoalsViewModel> self(this);
    // updateInline does not begin an action itself, so it can run inside this one. It also
    // requires a loaded detail, so a selection without one fails here with the same sentence.
    co_await m_store.actionCall(updateInline(GoalInlineEditField::status, wireValue(status)));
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
    m_store.finishAction();
}

QCoro::Task<void> GoalsViewModel::updateInline(GoalInlineEditField field, std::optional<QString> value,
                                               std::optional<RepositorySummaryDTO> repository)
{
    const std::optional<QString> &selected = selectedGoalID();
    const std::optional<GoalDetailDTO> &detail = selectedGoalDetail();
    // A selection can exist before its detail has arrived, or beside another project's detail. An
    // edit then has no matching record to show or to restore.
    if (!selected || !detail || detail->id != *selected)
        throw APIError::configuration(selectProjectBeforeEditing);
    m_store.requireNoPendingEdit(field);
    // Copied because the reference follows the store's selection, which may change while the edit
    // waits.
    const QString goalID = *selected;

    std::optional<QString> normalized;
    switch (field) {
    case GoalInlineEditField::name:
        // "  Roadmap  " becomes "Roadmap"; an absent or blank name is refused before anything is
        // shown or sent.
        normalized = text::trimmed(value.value_or(QString()));
        if (normalized->isEmpty())
            throw APIError::configuration(emptyTitle);
        break;
    case GoalInlineEditField::context:
        // An absent or blank context becomes present but empty text, unlike the repository below,
        // where blank means absent.
        normalized = text::trimmed(value.value_or(QString()));
        break;
    case GoalInlineEditField::status:
        if (!value || !fromWireValue<GoalStatus>(QStringView(*value)))
            throw APIError::configuration(invalidStatus);
        normalized = value;
        break;
    case GoalInlineEditField::repositoryConnectionId:
        // Trimming only serves the blank test; a value that passes it is sent untrimmed.
        if (value && !text::trimmed(*value).isEmpty())
            normalized = value;
        break;
    }

    std::optional<QList<RepositorySummaryDTO>> repositories;
    if (field == GoalInlineEditField::repositoryConnectionId && repository)
        repositories = QList<RepositorySummaryDTO>{*repository};

    // The edit's value on a detail or a row, with the repositories shown
    // for it.
    const auto withEdit = [&](const auto &record, const std::optional<QList<RepositorySummaryDTO>> &list) {
        return record.applyingInlineEditValue(field, normalized, list);
    };
    // These functions capture locals of this coroutine by reference. That holds only because the
    // frame stays suspended in the co_await below until the edit has ended; they must not be kept
    // longer.
    Store::InlineEdit edit{
        .field = field,
        .showDetail = [&](const GoalDetailDTO &shown) { return withEdit(shown, repositories); },
        .showRow = [&](const GoalDTO &row) { return withEdit(row, repositories); },
        .send = [&] { return m_service.updateGoalInline(goalID, field, normalized); },
        .confirm =
            [&](const GoalDTO &reply) {
                // Confirming applies the normalised value again and takes only the repositories
                // from the reply. Its other fields are ignored, since they may predate another
                // pending edit.
                std::optional<QList<RepositorySummaryDTO>> confirmed;
                if (field == GoalInlineEditField::repositoryConnectionId)
                    confirmed = reply.repositories;
                m_store.change(
                    goalID, [&](const GoalDetailDTO &shown) { return withEdit(shown, confirmed); },
                    [&](const GoalDTO &row) { return withEdit(row, confirmed); });
            },
        .rollBack =
            [&](const GoalDetailDTO &before, const std::optional<GoalDTO> &rowBefore) {
                // Only this field returns to its earlier value. If a name edit from A to B fails
                // while a context edit is pending, the name is A again and the new context stays.
                // Without an earlier row, the row is left as it is.
                m_store.change(
                    goalID, [&](const GoalDetailDTO &shown) { return withFieldOf(shown, field, before); },
                    [&](const GoalDTO &row) { return rowBefore ? withFieldOf(row, field, *rowBefore) : row; });
            },
    };
    co_await m_store.editInline(std::move(edit));
}

// ---- deletion and ideas

QCoro::Task<void> GoalsViewModel::deleteGoal()
{
    const QString goalID = m_store.requireSelection(selectProjectBeforeEditing);
    m_store.beginAction();
    const QPointer<GoalsViewModel> self(this);
    co_await m_store.actionCall(m_service.deleteGoal(goalID));
    if (!self)
        co_return;
    // Nothing is removed until the service has confirmed, so a failed deletion needs no rollback.
    // The id was copied before the wait, so a later selection is not the one forgotten.
    m_store.forget(goalID);
    clearNotice();
    m_store.finishAction();
}

QCoro::Task<void> GoalsViewModel::addIdea(GoalIdeaCreateRequest request)
{
    const QString goalID = m_store.requireSelection(selectProjectBeforeEditing);
    m_store.beginAction();
    const QPointer<GoalsViewModel> self(this);
    co_await m_store.actionCall(m_service.addIdea(std::move(request)));
    if (!self)
        co_return;
    // If the user has selected another project meanwhile, the notice and both reloads are skipped.
    if (selectedGoalID() == goalID) {
        showNotice(ideaLinkedNotice, goalID);
        co_await load(std::optional<QString>(currentRepositoryID()));
        if (!self)
            co_return;
        co_await loadDetail(goalID);
        if (!self)
            co_return;
    }
    m_store.finishAction();
}

} // namespace corvane
