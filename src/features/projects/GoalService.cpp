/*
 * Turns each project operation into one awaited request: path, caller label and body go to the
 * client, and the wanted record is moved out of the decoded reply. Arguments arrive by value, so
 * the coroutine's own copies last through the wait, and nothing after a wait touches the service
 * object. Deletion alone goes through the shared deleteRecord helper, because its reply can also
 * refuse the change.
 */
#include "features/projects/GoalService.h"

#include "core/APIClient.h"
#include "core/RecordEndpoints.h"
#include "features/projects/private/GoalServiceReplies.h"

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// The paths of single projects and of the filtered list both derive from this entry; createGoal
// posts to the bare collection.
const RecordEndpoints goals{.collection = u"/api/v1/goals"_s, .repositoryParameter = u"repositoryId"_s};
const QString ideasPath = u"/api/v1/ideas"_s;

namespace Caller {
const QString list = u"GoalsViewModel.list"_s;
const QString detail = u"GoalsViewModel.detail"_s;
const QString create = u"GoalsViewModel.create"_s;
const QString update = u"GoalsViewModel.update"_s;
const QString updateInline = u"GoalsViewModel.updateInline"_s;
const QString remove = u"GoalsViewModel.delete"_s;
const QString addIdea = u"GoalsViewModel.addIdea"_s;
} // namespace Caller

} // namespace

GoalService::GoalService(APIClient &apiClient) : m_apiClient(apiClient) {}

QString GoalService::listPath(const std::optional<QString> &repositoryId)
{
    return goals.listPath(repositoryId);
}

QString GoalService::goalPath(const QString &goalId)
{
    return goals.recordPath(goalId);
}

QCoro::Task<QList<GoalDTO>> GoalService::listGoals(std::optional<QString> repositoryId)
{
    APIClient &client = m_apiClient;
    const QString path = listPath(repositoryId);
    GetOptions options{.caller = Caller::list};
    GoalListResponse reply = co_await client.get<GoalListResponse>(path, std::move(options));
    // The explicit move is needed: a member of a local is not moved implicitly by co_return, so
    // the list would be copied.
    co_return std::move(reply.goals);
}

QCoro::Task<GoalDetailDTO> GoalService::fetchGoal(QString goalId)
{
    APIClient &client = m_apiClient;
    const QString path = goalPath(goalId);
    GetOptions options{.caller = Caller::detail};
    GoalDetailResponse reply = co_await client.get<GoalDetailResponse>(path, std::move(options));
    co_return std::move(reply.goal);
}

QCoro::Task<GoalDTO> GoalService::createGoal(GoalCreateRequest request)
{
    APIClient &client = m_apiClient;
    RequestOptions options{.caller = Caller::create};
    GoalMutationResponse reply =
        co_await client.postJSON<GoalMutationResponse>(goals.collection, std::move(request), std::move(options));
    co_return std::move(reply.goal);
}

QCoro::Task<GoalDTO> GoalService::updateGoal(QString goalId, GoalUpdateRequest request)
{
    APIClient &client = m_apiClient;
    const QString path = goalPath(goalId);
    RequestOptions options{.caller = Caller::update};
    GoalMutationResponse reply =
        co_await client.patchJSON<GoalMutationResponse>(path, std::move(request), std::move(options));
    co_return std::move(reply.goal);
}

QCoro::Task<GoalDTO> GoalService::updateGoalInline(QString goalId, GoalInlineEditField field,
                                                   std::optional<QString> value)
{
    APIClient &client = m_apiClient;
    const QString path = goalPath(goalId);
    // One field and its value are the whole body. It is patched to the same path as updateGoal,
    // and an absent value stays absent here.
    GoalInlineEditRequest body{.field = field, .value = std::move(value)};
    RequestOptions options{.caller = Caller::updateInline};
    GoalMutationResponse reply =
        co_await client.patchJSON<GoalMutationResponse>(path, std::move(body), std::move(options));
    co_return std::move(reply.goal);
}

QCoro::Task<void> GoalService::deleteGoal(QString goalId)
{
    // The path is built before the helper starts, so its encoding does not depend on the helper.
    co_await deleteRecord<GoalServiceError, GoalDeleteResponse>(m_apiClient, goalPath(goalId), Caller::remove);
}

QCoro::Task<void> GoalService::addIdea(GoalIdeaCreateRequest request)
{
    APIClient &client = m_apiClient;
    RequestOptions options{.caller = Caller::addIdea};
    // The result is decoded and then dropped, so a reply that cannot be decoded still fails the
    // call, although the request has been sent.
    co_await client.postJSON<IdeaMutationResponse>(ideasPath, std::move(request), std::move(options));
}

} // namespace corvane
