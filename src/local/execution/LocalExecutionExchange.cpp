#include "local/execution/LocalExecutionExchange.h"

#include "core/APIClient.h"
#include "local/common/RedactedLocalPayload.h"

namespace corvane {

QString LocalExecutionExchange::taskPath(const QString &taskId)
{
    return QStringLiteral("/api/v1/tasks/") + APIClient::pathSegment(taskId) + QStringLiteral("/local-execution");
}

QString LocalExecutionExchange::releasePath(const QString &releaseId)
{
    return QStringLiteral("/api/v1/releases/") + APIClient::pathSegment(releaseId)
        + QStringLiteral("/local-resolution");
}

template <typename Response>
QCoro::Task<Response> LocalExecutionExchange::postTask(QString taskId, LocalExecutionRequest request)
{
    QString path = taskPath(taskId);
    RedactedLocalPayload payload = RedactedLocalPayload::redacting(request);
    // Built as a named value: g++ 12 mishandles aggregate temporaries inside
    // a co_await expression.
    RequestOptions options{.caller = QStringLiteral("LocalCodexExecutionService.") + request.action};
    co_return co_await m_client.postJSON<Response>(std::move(path), std::move(payload), std::move(options));
}

QCoro::Task<StartResponse> LocalExecutionExchange::postStart(QString taskId, LocalExecutionRequest request)
{
    return postTask<StartResponse>(std::move(taskId), std::move(request));
}

QCoro::Task<std::optional<bool>> LocalExecutionExchange::postTaskEvent(QString taskId, LocalExecutionRequest request)
{
    const EmptyResponse response = co_await postTask<EmptyResponse>(std::move(taskId), std::move(request));
    co_return response.ok;
}

QCoro::Task<PromptResponse> LocalExecutionExchange::postPrompt(QString taskId, LocalExecutionRequest request)
{
    return postTask<PromptResponse>(std::move(taskId), std::move(request));
}

QCoro::Task<CompleteResponse> LocalExecutionExchange::postComplete(QString taskId, LocalExecutionRequest request)
{
    return postTask<CompleteResponse>(std::move(taskId), std::move(request));
}

QCoro::Task<std::optional<bool>> LocalExecutionExchange::postReleaseResolution(QString releaseId,
                                                                              LocalReleaseResolutionRequest request)
{
    QString path = releasePath(releaseId);
    RedactedLocalPayload payload = RedactedLocalPayload::redacting(request);
    RequestOptions options{.caller = QStringLiteral("LocalCodexExecutionService.release.") + request.action};
    const LocalReleaseResponse response =
        co_await m_client.postJSON<LocalReleaseResponse>(std::move(path), std::move(payload), std::move(options));
    co_return response.ok;
}

} // namespace corvane
