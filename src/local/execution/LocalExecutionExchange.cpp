/*
 * Carries a report from record to decoded answer. The endpoint path is built first, then the body
 * is encoded and redacted on a worker thread, and only the resulting payload is handed to the API
 * client. Task reports share postTask and differ in the response type they ask for; release
 * resolutions take the same steps with their own path and label. An exception at any step ends the
 * post and reaches whoever awaits it.
 */
#include "local/execution/LocalExecutionExchange.h"

#include "core/APIClient.h"
#include "local/common/RedactedLocalPayload.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <exception>
#include <optional>
#include <utility>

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

namespace {

// What the worker hands back: the body, or what stopped it.
struct Prepared {
    // Exactly one of the two is set once the worker returns; the payload starts empty so that a
    // failed job can still return a Prepared.
    std::optional<RedactedLocalPayload> payload;
    std::exception_ptr failure;
};

} // namespace

// The job holds its own copy of the redaction pointer and owns the body, so it reads nothing from
// the exchange while it runs.
template <typename Body>
QCoro::Task<RedactedLocalPayload> LocalExecutionExchange::redactedOffTheMainThread(Body body) const
{
    // An agent's output can be many megabytes: encoding and redacting it
    // would hold the window still for seconds.
    QFuture<Prepared> future = QtConcurrent::run([redaction = m_redaction, body = std::move(body)] {
        Prepared prepared;
        try {
            prepared.payload = redaction(JSONCodec<Body>::encode(body));
        } catch (...) {
            // Carried as a value because QtConcurrent wraps an exception not derived from
            // QException in QUnhandledException, which would hide its type from the caller.
            prepared.failure = std::current_exception();
        }
        return prepared;
    });
    Prepared prepared = co_await future;
    if (prepared.failure)
        std::rethrow_exception(prepared.failure);
    // No failure means the payload was assigned, so the dereference needs no check of its own.
    co_return std::move(*prepared.payload);
}

template <typename Response>
QCoro::Task<Response> LocalExecutionExchange::postTask(QString taskId, LocalExecutionRequest request)
{
    // Comes before the worker starts, so an unusable id throws without any encoding being done.
    QString path = taskPath(taskId);
    // Copied before the request is moved away, since the label below still needs it: "start" gives
    // "LocalCodexExecutionService.start".
    const QString action = request.action;
    RedactedLocalPayload payload = co_await redactedOffTheMainThread(std::move(request));
    // Built as a named value: g++ 12 mishandles aggregate temporaries inside
    // a co_await expression.
    RequestOptions options{.caller = QStringLiteral("LocalCodexExecutionService.") + action};
    co_return co_await m_client.postJSON<Response>(std::move(path), std::move(payload), std::move(options));
}

QCoro::Task<StartResponse> LocalExecutionExchange::postStart(QString taskId, LocalExecutionRequest request)
{
    // Hands on postTask's own task without awaiting it; both arguments are moved into that
    // coroutine, so nothing refers back to this call.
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
    // As in postTask, the action must be copied before the move on the next line.
    const QString action = request.action;
    RedactedLocalPayload payload = co_await redactedOffTheMainThread(std::move(request));
    RequestOptions options{.caller = QStringLiteral("LocalCodexExecutionService.release.") + action};
    const LocalReleaseResponse response =
        co_await m_client.postJSON<LocalReleaseResponse>(std::move(path), std::move(payload), std::move(options));
    co_return response.ok;
}

} // namespace corvane
