/*
 * Carries out the changes to ideas: creation, the whole update, one-field edits, deletion and
 * linked work. The guarded actions share one order: check the selection where one is needed, begin
 * the action, await the service through the store, apply the reply, refresh where needed and
 * finish the action. One-field edits skip that guard and instead hand the store a set of callbacks
 * that show, send, confirm or roll back the value. After a wait the model may be gone, so those
 * actions test a QPointer before they touch a member again.
 */
#include "features/ideas/IdeasViewModel.h"

#include "core/APIError.h"
#include "features/ideas/IdeaService.h"
#include "features/ideas/private/IdeaFieldCopy.h"
#include "platform/Error.h"
#include "platform/Text.h"

#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace corvane {

// The same function is passed twice, once for the detail record and once for the row, because both
// are IdeaDTO here.
void IdeasViewModel::changeIdea(const QString &ideaId, const std::function<IdeaDTO(const IdeaDTO &)> &change)
{
    m_store.change(ideaId, change, change);
}

// ---- creation

QCoro::Task<void> IdeasViewModel::createIdea(IdeaCreateRequest request)
{
    m_store.beginAction();
    // The store is a member and dies with the model, so when this is null after a wait even
    // finishAction() must not be called.
    const QPointer<IdeasViewModel> self(this);
    const IdeaDTO created = co_await m_store.actionCall(m_service.createIdea(std::move(request)));
    if (!self)
        co_return;
    upsertIdea(created);
    // Set directly: the reply is the detail, so nothing is fetched and the
    // detail's error sentence stays.
    m_store.setSelectedID(created.id);
    m_store.setSelectedDetail(created);
    m_store.cacheDetail(created.id, created);
    showNotice(savedNotice, created.id);
    // Started on the next turn of the event loop, so that the caller first
    // sees the created idea as the loaded list.
    QMetaObject::invokeMethod(
        this,
        [this, repositoryID = currentRepositoryID()] {
            // The model is the context object of the queued call, so Qt drops the call if the
            // model is destroyed first.
            startDetached(load(repositoryID), QStringLiteral("ideasReloadAfterCreation"));
        },
        Qt::QueuedConnection);
    // Runs before the queued reload, so the reload is not part of the guarded action.
    m_store.finishAction();
}

void IdeasViewModel::upsertIdea(const IdeaDTO &idea)
{
    m_store.upsert(idea);
}

// ---- the whole update

QCoro::Task<void> IdeasViewModel::updateIdea(QString title, QString description, std::optional<QString> goalId)
{
    // Copied before the wait, because the selection can change while the service works; the reply
    // must be matched to the idea it was sent for.
    const QString ideaID = m_store.requireSelection(selectIdeaBeforeEditing);
    m_store.beginAction();
    const QPointer<IdeasViewModel> self(this);
    const bool linksProject = goalId.has_value();
    IdeaUpdateRequest request{.title = std::move(title), .description = std::move(description), .goalId = std::move(goalId)};
    const IdeaDTO updated = co_await m_store.actionCall(m_service.updateIdea(ideaID, std::move(request)));
    if (!self)
        co_return;
    // Another idea was selected meanwhile: the reply is neither cached nor announced, but the
    // action still has to be finished, or the model would stay busy.
    if (selectedIdeaID() != ideaID) {
        m_store.finishAction();
        co_return;
    }
    m_store.cacheDetail(ideaID, updated);
    // Only the presence of goalId decides: "g1" gives projectLinkedNotice, nullopt gives
    // projectRemovedNotice.
    showNotice(linksProject ? projectLinkedNotice : projectRemovedNotice, ideaID);
    const std::optional<QString> repositoryID = currentRepositoryID();
    co_await load(repositoryID);
    if (!self)
        co_return;
    const std::optional<QString> shown = updated.id;
    // Selected again after the reload, which may have cleared or moved the selection; the reply
    // cached above can then be shown.
    co_await select(shown);
    if (!self)
        co_return;
    m_store.finishAction();
}

// ---- inline edits

QCoro::Task<void> IdeasViewModel::updateInline(IdeaInlineEditField field, std::optional<QString> value,
                                               std::optional<IdeaRelationshipSummaryDTO> goal,
                                               std::optional<RepositorySummaryDTO> repository)
{
    const std::optional<QString> &selected = selectedIdeaID();
    const std::optional<IdeaDTO> &detail = selectedIdeaDetail();
    // A selected id is not enough: the detail must be loaded and belong to it, because a rollback
    // takes the old value from the detail.
    if (!selected || !detail || detail->id != *selected)
        throw APIError::configuration(selectIdeaBeforeEditing);
    m_store.requireNoPendingEdit(field);
    const QString ideaID = *selected;

    std::optional<QString> normalized;
    switch (field) {
    case IdeaInlineEditField::title:
        // "  Plan " becomes "Plan"; a missing value counts as empty and is refused below, before
        // anything is shown or sent.
        normalized = text::trimmed(value.value_or(QString()));
        if (normalized->isEmpty())
            throw APIError::configuration(emptyTitle);
        break;
    case IdeaInlineEditField::description:
        // Unlike a title, a description may be empty, and a missing value becomes an empty text
        // rather than nullopt.
        normalized = text::trimmed(value.value_or(QString()));
        break;
    case IdeaInlineEditField::goalId:
    case IdeaInlineEditField::repositoryConnectionId:
        // A missing or blank id leaves nullopt, which stands for no link; other values pass on
        // unchanged.
        if (value && !text::trimmed(*value).isEmpty())
            normalized = value;
        break;
    }

    const std::optional<IdeaRelationshipSummaryDTO> goalShown =
        field == IdeaInlineEditField::goalId ? std::move(goal) : std::nullopt;
    const std::optional<RepositorySummaryDTO> repositoryShown =
        field == IdeaInlineEditField::repositoryConnectionId ? std::move(repository) : std::nullopt;
    // This and the callbacks below capture locals by reference. They live in the coroutine's
    // frame, which stays while editInline() is awaited, so the edit must not be used after that.
    const auto withEdit = [&](const IdeaDTO &idea) {
        return idea.applyingInlineEditValue(field, normalized, goalShown, repositoryShown);
    };
    Store::InlineEdit edit{
        .field = field,
        .showDetail = withEdit,
        .showRow = withEdit,
        .send = [&] { return m_service.updateIdeaInline(ideaID, field, normalized); },
        .confirm =
            [&](const IdeaDTO &reply) {
                changeIdea(ideaID, [&](const IdeaDTO &idea) { return idea.applyingInlineEdit(reply, field); });
            },
        // The row too takes the detail's value from before the edit.
        .rollBack =
            [&](const IdeaDTO &before, const std::optional<IdeaDTO> &) {
                // If a title edit from "A" to "B" fails after a description edit was confirmed,
                // only the title returns to "A".
                changeIdea(ideaID, [&](const IdeaDTO &idea) { return withFieldOf(idea, field, before); });
            },
    };
    co_await m_store.editInline(std::move(edit));
}

// ---- deletion and linked work

QCoro::Task<void> IdeasViewModel::deleteIdea()
{
    const QString ideaID = m_store.requireSelection(selectIdeaBeforeEditing);
    m_store.beginAction();
    const QPointer<IdeasViewModel> self(this);
    co_await m_store.actionCall(m_service.deleteIdea(ideaID));
    if (!self)
        co_return;
    // Gone at once: the reload may be held back by the failure back-off or
    // served by a request already running.
    m_store.forget(ideaID);
    // A notice about the deleted idea would otherwise outlive it.
    clearNotice();
    const std::optional<QString> repositoryID = currentRepositoryID();
    co_await load(repositoryID);
    if (!self)
        co_return;
    m_store.finishAction();
}

QCoro::Task<void> IdeasViewModel::linkCompletedWork(QString executorUserId)
{
    const QString ideaID = m_store.requireSelection(selectIdeaBeforeEditing);
    m_store.beginAction();
    const QPointer<IdeasViewModel> self(this);
    // The task made for the work is not kept: the detail is fetched again.
    co_await m_store.actionCall(m_service.linkCompletedWork(ideaID, std::move(executorUserId)));
    if (!self)
        co_return;
    co_await loadDetail(ideaID);
    if (!self)
        co_return;
    const std::optional<QString> repositoryID = currentRepositoryID();
    co_await load(repositoryID);
    if (!self)
        co_return;
    // Shown even when a refresh failed, since load failures do not throw.
    showNotice(completedWorkLinkedNotice, ideaID);
    m_store.finishAction();
}

} // namespace corvane
