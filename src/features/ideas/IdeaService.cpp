/*
 * Maps each operation on ideas to a single HTTP request and unwraps the record from the typed
 * reply. The static path helpers build the URLs from one shared endpoint description, and the
 * coroutines add a caller label and a body where needed, then suspend on the client. The service
 * changes no state of its own, so the operations need no particular order. Parameters are taken by
 * value because they must live in the coroutine frame across the suspension.
 */
#include "features/ideas/IdeaService.h"

#include "core/APIClient.h"
#include "core/RecordEndpoints.h"
#include "features/ideas/private/IdeaServiceReplies.h"

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

const RecordEndpoints ideas{.collection = u"/api/v1/ideas"_s, .repositoryParameter = u"repositoryConnectionId"_s};

namespace Caller {
const QString list = u"IdeasViewModel.list"_s;
const QString detail = u"IdeasViewModel.detail"_s;
const QString create = u"IdeasViewModel.create"_s;
const QString update = u"IdeasViewModel.update"_s;
const QString updateInline = u"IdeasViewModel.updateInline"_s;
// `delete` is a C++ keyword, so the constant has another name than its label.
const QString remove = u"IdeasViewModel.delete"_s;
const QString linkCompletedWork = u"IdeasViewModel.linkCompletedWork"_s;
} // namespace Caller

} // namespace

IdeaService::IdeaService(APIClient &apiClient) : m_apiClient(apiClient) {}

QString IdeaService::listPath(const std::optional<QString> &repositoryId)
{
    return ideas.listPath(repositoryId);
}

QString IdeaService::ideaPath(const QString &ideaId)
{
    return ideas.recordPath(ideaId);
}

QCoro::Task<QList<IdeaDTO>> IdeaService::listIdeas(std::optional<QString> repositoryId)
{
    APIClient &client = m_apiClient;
    const QString path = listPath(repositoryId);
    GetOptions options{.caller = Caller::list};
    IdeaListResponse reply = co_await client.get<IdeaListResponse>(path, std::move(options));
    // A member of a local is not moved implicitly by co_return; without std::move the list would
    // be copied.
    co_return std::move(reply.ideas);
}

QCoro::Task<IdeaDTO> IdeaService::fetchIdea(QString ideaId)
{
    APIClient &client = m_apiClient;
    const QString path = ideaPath(ideaId);
    GetOptions options{.caller = Caller::detail};
    IdeaResponse reply = co_await client.get<IdeaResponse>(path, std::move(options));
    co_return std::move(reply.idea);
}

QCoro::Task<IdeaDTO> IdeaService::createIdea(IdeaCreateRequest request)
{
    APIClient &client = m_apiClient;
    RequestOptions options{.caller = Caller::create};
    IdeaResponse reply = co_await client.postJSON<IdeaResponse>(ideas.collection, std::move(request), std::move(options));
    co_return std::move(reply.idea);
}

QCoro::Task<IdeaDTO> IdeaService::updateIdea(QString ideaId, IdeaUpdateRequest request)
{
    APIClient &client = m_apiClient;
    const QString path = ideaPath(ideaId);
    RequestOptions options{.caller = Caller::update};
    // An absent goalId removes the project link, so a caller changing only the title must still
    // pass the current goalId.
    IdeaResponse reply = co_await client.patchJSON<IdeaResponse>(path, std::move(request), std::move(options));
    co_return std::move(reply.idea);
}

QCoro::Task<IdeaDTO> IdeaService::updateIdeaInline(QString ideaId, IdeaInlineEditField field,
                                                   std::optional<QString> value)
{
    APIClient &client = m_apiClient;
    const QString path = ideaPath(ideaId);
    // The optional is passed on as it is: replacing nullopt with empty text would turn a removed
    // value into a cleared one.
    IdeaInlineEditRequest body{.field = field, .value = std::move(value)};
    RequestOptions options{.caller = Caller::updateInline};
    IdeaResponse reply = co_await client.patchJSON<IdeaResponse>(path, std::move(body), std::move(options));
    co_return std::move(reply.idea);
}

QCoro::Task<void> IdeaService::deleteIdea(QString ideaId)
{
    // The path temporary lives until the whole co_await expression ends, so it outlasts the
    // suspension.
    co_await deleteRecord<IdeaServiceError, IdeaDeleteResponse>(m_apiClient, ideaPath(ideaId), Caller::remove);
}

QCoro::Task<IdeaTaskSummaryDTO> IdeaService::linkCompletedWork(QString ideaId, QString executorUserId)
{
    APIClient &client = m_apiClient;
    // The suffix is added after the id is encoded, so its slash stays a separator: id "42" gives
    // "/api/v1/ideas/42/completed-work".
    const QString path = ideaPath(ideaId) + u"/completed-work"_s;
    CompletedIdeaWorkRequest body{.executorUserId = std::move(executorUserId)};
    RequestOptions options{.caller = Caller::linkCompletedWork};
    CompletedIdeaWorkResponse reply =
        co_await client.postJSON<CompletedIdeaWorkResponse>(path, std::move(body), std::move(options));
    co_return std::move(reply.task);
}

} // namespace corvane
