/*
 * Binds the shared list-and-detail store to the project service. The constructor gives the store
 * its fetchers, merge functions, sentences and policy, and passes its signals on; loading,
 * selection and notices are plain forwards to it. When a fetched reply arrives during an
 * unfinished edit, the merge helpers lay the shown values over it, so that a reload does not undo
 * what the user sees.
 */
#include "features/projects/GoalsViewModel.h"

#include "features/listdetail/private/ListDetailStoreImpl.h"
#include "features/projects/GoalService.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"

#include <utility>

namespace corvane {

// The one instantiation behind the header's extern template declaration. It needs the definitions
// from ListDetailStoreImpl.h; without it, users of the store would fail to link.
template class ListDetailStore<GoalDTO, GoalDetailDTO, GoalInlineEditField>;

namespace {

const Logger &projectsLogger()
{
    // Built on first use, so it does not depend on the order in which static objects of other
    // files are initialised.
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("projects"));
    return instance;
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
        // Edits carry every field as optional text, so the status goes back to its wire form here.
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
    // Each pass builds on the result of the last. With name and status pending, the reply keeps
    // its own context and takes the shown name and status.
    for (const GoalInlineEditField field : fields) {
        std::optional<QList<RepositorySummaryDTO>> repositories;
        // The shown repositories travel with the connection id, so the two keep describing the
        // same choice; for other fields the list stays absent.
        if (field == GoalInlineEditField::repositoryConnectionId)
            repositories = shown.repositories;
        reply = reply.applyingInlineEditValue(field, shownValue(shown, field), repositories);
    }
    return reply;
}

} // namespace

// The base class is initialised before m_store exists, so it may bind the reference but must not
// read through it yet. The fetchers capture the service by reference, so it has to outlive every
// request the store starts.
GoalsViewModel::GoalsViewModel(GoalService &service, GoalsViewModelEnvironment environment, QObject *parent)
    : QObject(parent), ListDetailPublishedState(m_store), m_service(service),
      m_store(
          Store::Fetcher{
              .list = [&service](std::optional<QString> repositoryID) { return service.listGoals(repositoryID); },
              .detail = [&service](QString goalID) { return service.fetchGoal(goalID); },
          },
          Store::PendingMerge{
              .row = [](GoalDTO incoming, const GoalDTO &listed,
                        const QList<GoalInlineEditField> &pending) {
                  return withPendingValues(std::move(incoming), listed, pending);
              },
              .detail = [this](GoalDetailDTO reply) { return mergePendingInlineEdits(std::move(reply)); },
          },
          ListDetailTexts{listLoadFailed, detailLoadFailed, anotherActionInProgress},
          ListDetailPolicy{.listFeature = QStringLiteral("goals-list"),
                           .operationPrefix = QStringLiteral("goals"),
                           .refreshKeepsMessagesAndLoadsNoDetail = true},
          std::move(environment), projectsLogger())
{
    connect(&m_store, &ListDetailStoreCore::listChanged, this, &GoalsViewModel::goalsChanged);
    connect(&m_store, &ListDetailStoreCore::selectedIDChanged, this, &GoalsViewModel::selectedGoalIDChanged);
    connect(&m_store, &ListDetailStoreCore::selectedDetailChanged, this, &GoalsViewModel::selectedGoalDetailChanged);
    connect(&m_store, &ListDetailStoreCore::changed, this, &GoalsViewModel::changed);
}

GoalsViewModel::~GoalsViewModel() = default;

void GoalsViewModel::startDetached(QCoro::Task<void> task, QString operation)
{
    // The qualification is needed: the unqualified name would find this member, which takes two
    // arguments and hides the free function.
    corvane::startDetached(std::move(task), std::move(operation), projectsLogger());
}

// ---- list, selection and detail: the store's

QCoro::Task<void> GoalsViewModel::load(std::optional<QString> repositoryID)
{
    // Returns the store's task instead of awaiting it, so no second coroutine frame refers to this
    // model. The other task forwards below do the same.
    return m_store.load(std::move(repositoryID));
}

QCoro::Task<void> GoalsViewModel::refreshIfStale(std::optional<QString> repositoryID)
{
    return m_store.refreshIfStale(std::move(repositoryID));
}

QCoro::Task<void> GoalsViewModel::ensureLoaded(std::optional<QString> repositoryID, CancellationToken cancellation)
{
    return m_store.ensureLoaded(std::move(repositoryID), std::move(cancellation));
}

void GoalsViewModel::reset()
{
    m_store.reset();
}

QCoro::Task<void> GoalsViewModel::select(std::optional<QString> goalID)
{
    return m_store.select(std::move(goalID));
}

QCoro::Task<void> GoalsViewModel::loadDetail(QString goalID)
{
    return m_store.loadDetail(std::move(goalID));
}

GoalDetailDTO GoalsViewModel::mergePendingInlineEdits(GoalDetailDTO reply) const
{
    const std::optional<GoalDetailDTO> &shown = m_store.selectedDetail();
    // The ids must match, or the pending values of one project would be laid over the reply of
    // another.
    if (!shown || shown->id != reply.id || m_store.inlineEdits().isEmpty())
        return reply;
    return withPendingValues(std::move(reply), *shown, m_store.inlineEdits().pendingFields());
}

// ---- notices and messages

void GoalsViewModel::showNotice(const QString &message, const QString &goalID)
{
    m_store.showNotice(message, goalID);
}

void GoalsViewModel::clearNotice()
{
    m_store.clearNotice();
}

void GoalsViewModel::clearMessages()
{
    m_store.clearMessages();
}

void GoalsViewModel::clearErrors()
{
    m_store.clearErrors();
}

} // namespace corvane
