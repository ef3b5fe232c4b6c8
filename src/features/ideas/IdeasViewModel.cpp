/*
 * Wires the Ideas state to the shared list-and-detail store and hands loading, selection and
 * notices straight to it. The store gets its data through two fetchers that call the idea service,
 * and two merge hooks keep unconfirmed one-field edits visible when a reply arrives with older
 * values. The store's signals are re-emitted as the model's own, so the lists and details live in
 * the store alone. The service must outlive the model, because both the fetchers and the model
 * hold it by reference.
 */
#include "features/ideas/IdeasViewModel.h"

#include "features/ideas/IdeaService.h"
#include "features/ideas/private/IdeaFieldCopy.h"
#include "features/listdetail/private/ListDetailStoreImpl.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"

#include <utility>

namespace corvane {

// Pairs with the extern template declaration in the header: other users of the header rely on this
// one instantiation, and without it they would fail to link.
template class ListDetailStore<IdeaDTO, IdeaDTO, IdeaInlineEditField>;

namespace {

const Logger &ideasLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("ideas"));
    return instance;
}

// The incoming idea with the listed row's value of every pending field.
IdeaDTO withPendingValues(IdeaDTO incoming, const IdeaDTO &row, const QList<IdeaInlineEditField> &pending)
{
    for (const IdeaInlineEditField field : pending)
        incoming = withFieldOf(std::move(incoming), field, row);
    return incoming;
}

} // namespace

// The ListDetailPublishedState base is built before m_store, so its constructor may only bind the
// reference it is given, not read the store through it.
IdeasViewModel::IdeasViewModel(IdeaService &service, IdeasViewModelEnvironment environment, QObject *parent)
    : QObject(parent), ListDetailPublishedState(m_store), m_service(service),
      m_store(
          Store::Fetcher{
              .list = [&service](std::optional<QString> repositoryID) { return service.listIdeas(repositoryID); },
              .detail = [&service](QString ideaID) { return service.fetchIdea(ideaID); },
          },
          Store::PendingMerge{
              .row = withPendingValues,
              .detail = [this](IdeaDTO incoming) { return mergePendingInlineEdits(std::move(incoming)); },
          },
          ListDetailTexts{listLoadFailed, detailLoadFailed, anotherActionInProgress},
          ListDetailPolicy{.listFeature = QStringLiteral("ideas-list"),
                           .operationPrefix = QStringLiteral("ideas"),
                           .openedRecordStaysWhenUnlisted = true},
          std::move(environment), ideasLogger())
{
    connect(&m_store, &ListDetailStoreCore::listChanged, this, &IdeasViewModel::ideasChanged);
    connect(&m_store, &ListDetailStoreCore::selectedIDChanged, this, &IdeasViewModel::selectedIdeaIDChanged);
    connect(&m_store, &ListDetailStoreCore::selectedDetailChanged, this, &IdeasViewModel::selectedIdeaDetailChanged);
    connect(&m_store, &ListDetailStoreCore::changed, this, &IdeasViewModel::changed);
}

IdeasViewModel::~IdeasViewModel() = default;

void IdeasViewModel::startDetached(QCoro::Task<void> task, QString operation)
{
    // Qualified because the member of the same name hides the free function, which also takes the
    // logger.
    corvane::startDetached(std::move(task), std::move(operation), ideasLogger());
}

// ---- list, selection and detail: the store's

QCoro::Task<void> IdeasViewModel::load(std::optional<QString> repositoryID)
{
    return m_store.load(std::move(repositoryID));
}

QCoro::Task<void> IdeasViewModel::refreshIfStale(std::optional<QString> repositoryID)
{
    return m_store.refreshIfStale(std::move(repositoryID));
}

void IdeasViewModel::reset()
{
    m_store.reset();
}

QCoro::Task<void> IdeasViewModel::select(std::optional<QString> ideaID)
{
    return m_store.select(std::move(ideaID));
}

QCoro::Task<void> IdeasViewModel::loadDetail(QString ideaID)
{
    return m_store.loadDetail(std::move(ideaID));
}

IdeaDTO IdeasViewModel::mergePendingInlineEdits(IdeaDTO incoming) const
{
    if (m_store.inlineEdits().isEmpty())
        return incoming;
    const IdeaDTO *row = m_store.row(incoming.id);
    if (!row)
        return incoming;
    // With a title edit to "B" pending, a reply with title "A" and a new description comes out
    // with title "B" and the new description.
    return withPendingValues(std::move(incoming), *row, m_store.inlineEdits().pendingFields());
}

// ---- notices and messages

void IdeasViewModel::showNotice(const QString &message, const QString &ideaID)
{
    m_store.showNotice(message, ideaID);
}

void IdeasViewModel::clearNotice()
{
    m_store.clearNotice();
}

void IdeasViewModel::clearMessages()
{
    m_store.clearMessages();
}

} // namespace corvane
