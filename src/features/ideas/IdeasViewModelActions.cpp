#include "features/ideas/IdeasViewModel.h"

#include "core/APIError.h"
#include "features/ideas/IdeaService.h"
#include "features/ideas/private/IdeaFieldCopy.h"
#include "platform/Error.h"
#include "platform/Text.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {

QString IdeasViewModel::requireSelection() const
{
    if (!m_selectedIdeaID)
        throw APIError::configuration(selectIdeaBeforeEditing);
    return *m_selectedIdeaID;
}

void IdeasViewModel::beginAction()
{
    if (m_isMutating)
        throw APIError::configuration(anotherActionInProgress);
    assign(m_isMutating, true);
}

void IdeasViewModel::changeIdea(const QString &ideaId, const std::function<IdeaDTO(const IdeaDTO &)> &change)
{
    if (m_selectedIdeaDetail && m_selectedIdeaDetail->id == ideaId)
        setSelectedIdeaDetail(change(*m_selectedIdeaDetail));
    const auto cached = m_detailCache.find(ideaId);
    if (cached != m_detailCache.end())
        *cached = change(*cached);
    else if (m_selectedIdeaDetail && m_selectedIdeaDetail->id == ideaId)
        m_detailCache.insert(ideaId, *m_selectedIdeaDetail);
    QList<IdeaDTO> ideas = m_ideas;
    const auto row = std::find_if(ideas.begin(), ideas.end(), [&](const IdeaDTO &idea) { return idea.id == ideaId; });
    if (row != ideas.end()) {
        *row = change(*row);
        setIdeas(std::move(ideas));
    }
}

// ---- creation

QCoro::Task<void> IdeasViewModel::createIdea(IdeaCreateRequest request)
{
    beginAction();
    const QPointer<IdeasViewModel> self(this);
    IdeaDTO created;
    try {
        created = co_await m_service.createIdea(std::move(request));
    } catch (...) {
        if (self)
            assign(m_isMutating, false);
        throw;
    }
    if (!self)
        co_return;
    upsertIdea(created);
    // Set directly: the reply is the detail, so nothing is fetched and the
    // detail's error sentence stays.
    setSelectedIdeaID(created.id);
    setSelectedIdeaDetail(created);
    m_detailCache.insert(created.id, created);
    m_detailLoadedAt.insert(created.id, now());
    showNotice(savedNotice, created.id);
    // Started on the next turn of the event loop, so that the caller first
    // sees the created idea as the loaded list.
    QMetaObject::invokeMethod(
        this,
        [this, repositoryID = m_currentRepositoryID] {
            startDetached(load(repositoryID), QStringLiteral("ideasReloadAfterCreation"));
        },
        Qt::QueuedConnection);
    assign(m_isMutating, false);
}

void IdeasViewModel::upsertIdea(const IdeaDTO &idea)
{
    QList<IdeaDTO> ideas = m_ideas;
    const auto found = std::find_if(ideas.begin(), ideas.end(), [&](const IdeaDTO &row) { return row.id == idea.id; });
    if (found != ideas.end())
        *found = idea;
    else
        ideas.prepend(idea);
    setIdeas(std::move(ideas));
    assign(m_loadState, CollectionLoadState::loaded);
    assign(m_errorMessage, std::optional<QString>{});
}

// ---- the whole update

QCoro::Task<void> IdeasViewModel::updateIdea(QString title, QString description, std::optional<QString> goalId)
{
    const QString ideaID = requireSelection();
    beginAction();
    const QPointer<IdeasViewModel> self(this);
    const bool linksProject = goalId.has_value();
    IdeaUpdateRequest request{.title = std::move(title), .description = std::move(description), .goalId = std::move(goalId)};
    IdeaDTO updated;
    try {
        updated = co_await m_service.updateIdea(ideaID, std::move(request));
    } catch (...) {
        if (self)
            assign(m_isMutating, false);
        throw;
    }
    if (!self)
        co_return;
    if (m_selectedIdeaID != ideaID) {
        assign(m_isMutating, false);
        co_return;
    }
    m_detailCache.insert(ideaID, updated);
    m_detailLoadedAt.insert(ideaID, now());
    showNotice(linksProject ? projectLinkedNotice : projectRemovedNotice, ideaID);
    const std::optional<QString> repositoryID = m_currentRepositoryID;
    co_await load(repositoryID);
    if (!self)
        co_return;
    const std::optional<QString> shown = updated.id;
    co_await select(shown);
    if (!self)
        co_return;
    assign(m_isMutating, false);
}

// ---- inline edits

QCoro::Task<void> IdeasViewModel::updateInline(IdeaInlineEditField field, std::optional<QString> value,
                                               std::optional<IdeaRelationshipSummaryDTO> goal,
                                               std::optional<RepositorySummaryDTO> repository)
{
    if (!m_selectedIdeaID || !m_selectedIdeaDetail || m_selectedIdeaDetail->id != *m_selectedIdeaID)
        throw APIError::configuration(selectIdeaBeforeEditing);
    // A second edit of the field would be lost behind the first: say so
    // rather than close the editor as if it had been saved.
    if (m_inlineEdits.isPending(field))
        throw APIError::configuration(anotherActionInProgress);
    const QString ideaID = *m_selectedIdeaID;
    const IdeaDTO before = *m_selectedIdeaDetail;

    std::optional<QString> normalized;
    switch (field) {
    case IdeaInlineEditField::title:
        normalized = text::trimmed(value.value_or(QString()));
        if (normalized->isEmpty())
            throw APIError::configuration(emptyTitle);
        break;
    case IdeaInlineEditField::description:
        normalized = text::trimmed(value.value_or(QString()));
        break;
    case IdeaInlineEditField::goalId:
    case IdeaInlineEditField::repositoryConnectionId:
        if (value && !text::trimmed(*value).isEmpty())
            normalized = value;
        break;
    }

    const QUuid token = m_inlineEdits.registerEdit(field);
    const std::optional<IdeaRelationshipSummaryDTO> goalShown =
        field == IdeaInlineEditField::goalId ? std::move(goal) : std::nullopt;
    const std::optional<RepositorySummaryDTO> repositoryShown =
        field == IdeaInlineEditField::repositoryConnectionId ? std::move(repository) : std::nullopt;
    changeIdea(ideaID, [&](const IdeaDTO &idea) {
        return idea.applyingInlineEditValue(field, normalized, goalShown, repositoryShown);
    });

    const QPointer<IdeasViewModel> self(this);
    std::optional<IdeaDTO> reply;
    std::exception_ptr failure;
    try {
        reply = co_await m_service.updateIdeaInline(ideaID, field, normalized);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }

    // Confirmed or rolled back, only this edit's field changes, on the
    // detail, the cache and the row as they are now: an edit of another
    // field that is still pending keeps its shown value.
    if (m_selectedIdeaID == ideaID && m_inlineEdits.holds(field, token)) {
        if (reply)
            changeIdea(ideaID, [&](const IdeaDTO &idea) { return idea.applyingInlineEdit(*reply, field); });
        else
            changeIdea(ideaID, [&](const IdeaDTO &idea) { return withFieldOf(idea, field, before); });
    }
    m_inlineEdits.clear(field, token);
    if (failure)
        std::rethrow_exception(failure);
}

// ---- deletion and linked work

QCoro::Task<void> IdeasViewModel::deleteIdea()
{
    const QString ideaID = requireSelection();
    beginAction();
    const QPointer<IdeasViewModel> self(this);
    try {
        co_await m_service.deleteIdea(ideaID);
    } catch (...) {
        if (self)
            assign(m_isMutating, false);
        throw;
    }
    if (!self)
        co_return;
    // Gone at once: the reload may be held back by the failure back-off or
    // served by a request already running.
    QList<IdeaDTO> ideas = m_ideas;
    ideas.removeIf([&](const IdeaDTO &idea) { return idea.id == ideaID; });
    setIdeas(std::move(ideas));
    m_detailCache.remove(ideaID);
    m_detailLoadedAt.remove(ideaID);
    if (m_selectedIdeaID == ideaID) {
        setSelectedIdeaID(std::nullopt);
        setSelectedIdeaDetail(std::nullopt);
        assign(m_detailErrorMessage, std::optional<QString>{});
    }
    clearNotice();
    const std::optional<QString> repositoryID = m_currentRepositoryID;
    co_await load(repositoryID);
    if (!self)
        co_return;
    assign(m_isMutating, false);
}

QCoro::Task<void> IdeasViewModel::linkCompletedWork(QString executorUserId)
{
    const QString ideaID = requireSelection();
    beginAction();
    const QPointer<IdeasViewModel> self(this);
    try {
        // The task made for the work is not kept: the detail is fetched again.
        co_await m_service.linkCompletedWork(ideaID, std::move(executorUserId));
    } catch (...) {
        if (self)
            assign(m_isMutating, false);
        throw;
    }
    if (!self)
        co_return;
    co_await loadDetail(ideaID);
    if (!self)
        co_return;
    const std::optional<QString> repositoryID = m_currentRepositoryID;
    co_await load(repositoryID);
    if (!self)
        co_return;
    showNotice(completedWorkLinkedNotice, ideaID);
    assign(m_isMutating, false);
}

// ---- notices and messages

void IdeasViewModel::showNotice(const QString &message, const QString &ideaID)
{
    if (m_selectedIdeaID != ideaID)
        return;
    if (m_noticeDismissTask)
        m_noticeDismissTask->cancel();
    assign(m_noticeMessage, std::optional(message));
    const CancellationToken cancellation = CancellationToken::create();
    m_noticeDismissTask = cancellation;
    startDetached(dismissNoticeLater(ideaID, cancellation), QStringLiteral("ideasNoticeDismissal"));
}

QCoro::Task<void> IdeasViewModel::dismissNoticeLater(QString ideaID, CancellationToken cancellation)
{
    const QPointer<IdeasViewModel> self(this);
    const Sleeper sleep = m_environment.sleep;
    try {
        co_await sleep(noticeLifetime, cancellation);
    } catch (const CancellationError &) {
        // Tested below, like a wait that ran out.
    }
    if (!self || cancellation.isCancelled())
        co_return;
    if (m_selectedIdeaID == ideaID) {
        assign(m_noticeMessage, std::optional<QString>{});
        m_noticeDismissTask.reset();
    }
}

void IdeasViewModel::clearNotice()
{
    if (m_noticeDismissTask)
        m_noticeDismissTask->cancel();
    m_noticeDismissTask.reset();
    assign(m_noticeMessage, std::optional<QString>{});
}

void IdeasViewModel::clearMessages()
{
    clearNotice();
    assign(m_errorMessage, std::optional<QString>{});
    assign(m_detailErrorMessage, std::optional<QString>{});
}

} // namespace corvane
