#pragma once

#include "local/common/RedactedLocalPayload.h"
#include "local/execution/LocalExecutionRecords.h"
#include "local/execution/LocalReleaseResolutionRecords.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

class APIClient;

// Posts the reports of local runs to the service: task reports to
// "/api/v1/tasks/<task id>/local-execution", release reports to
// "/api/v1/releases/<release id>/local-resolution", the id always one path
// segment. Every body is first turned into a RedactedLocalPayload, so no
// secret in an agent's output or result leaves this machine; when that
// fails nothing is sent. Encoding and redaction run on a worker thread, so
// a report of many megabytes never holds the window still. The caller label is "LocalCodexExecutionService."
// followed by the action ("LocalCodexExecutionService.release." for release
// reports). No retries and no time limit beyond the client's own.
//
// Failures reach the caller unchanged: the redaction's error, APIError for
// an unusable id (APIError::invalidURL), the transport, a status outside
// 200-299 or an answer that does not decode (APIError::decoding); what a
// failed report means for the run is the caller's decision. Keeps no state:
// several posts may be in flight at once. Main thread.
class LocalExecutionExchange final {
public:
    // The execution service that owns the exchange is owned, like the
    // client, by AppModel, which keeps the client alive longer.
    // Turns a report's encoded JSON into the body that may leave this
    // machine; called on a worker thread.
    using Redaction = RedactedLocalPayload (*)(QByteArrayView json);

    explicit LocalExecutionExchange(APIClient &client, Redaction redaction = &RedactedLocalPayload::fromJSON)
        : m_client(client)
        , m_redaction(redaction)
    {
    }

    // "start" and "start_feedback".
    QCoro::Task<StartResponse> postStart(QString taskId, LocalExecutionRequest request);
    // Every report answered by EmptyResponse: its `ok`, which may be absent.
    QCoro::Task<std::optional<bool>> postTaskEvent(QString taskId, LocalExecutionRequest request);
    QCoro::Task<PromptResponse> postPrompt(QString taskId, LocalExecutionRequest request);
    QCoro::Task<CompleteResponse> postComplete(QString taskId, LocalExecutionRequest request);
    // The `ok` of the LocalReleaseResponse, which may be absent.
    QCoro::Task<std::optional<bool>> postReleaseResolution(QString releaseId, LocalReleaseResolutionRequest request);

    // The endpoint paths; throw APIError::invalidURL for an id that cannot be
    // one segment (empty, "." or "..").
    static QString taskPath(const QString &taskId);
    static QString releasePath(const QString &releaseId);

private:
    template <typename Response>
    QCoro::Task<Response> postTask(QString taskId, LocalExecutionRequest request);
    // Encodes and redacts the body on a worker thread; the caller resumes on
    // its own thread.
    template <typename Body>
    QCoro::Task<RedactedLocalPayload> redactedOffTheMainThread(Body body) const;

    APIClient &m_client;
    Redaction m_redaction;
};

} // namespace corvane
