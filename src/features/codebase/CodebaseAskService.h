#pragma once

#include "features/codebase/CodebaseAskRecords.h"
#include "platform/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace corvane {

class APIClient;
class Logger;

// What happened at one step of an Ask request; the wire value is what its
// log line shows.
enum class CodebaseAskDiagnosticEvent {
    requestStarted,
    streamHTTPResponseReceived,
    startEventReceived,
    deltaEventReceived,
    malformedOrIgnoredLine,
    doneEventReceived,
    errorEventReceived,
    clientCancelled,
    streamBodyEnded,
    streamEndedWithZeroAnswer,
    streamCompleted,
};

constexpr std::array<WireCase<CodebaseAskDiagnosticEvent>, 11> wireCases(CodebaseAskDiagnosticEvent)
{
    return {{
        {CodebaseAskDiagnosticEvent::requestStarted, "request_started"},
        {CodebaseAskDiagnosticEvent::streamHTTPResponseReceived, "stream_http_response_received"},
        {CodebaseAskDiagnosticEvent::startEventReceived, "start_event_received"},
        {CodebaseAskDiagnosticEvent::deltaEventReceived, "delta_event_received"},
        {CodebaseAskDiagnosticEvent::malformedOrIgnoredLine, "malformed_or_ignored_line"},
        {CodebaseAskDiagnosticEvent::doneEventReceived, "done_event_received"},
        {CodebaseAskDiagnosticEvent::errorEventReceived, "error_event_received"},
        {CodebaseAskDiagnosticEvent::clientCancelled, "client_cancelled"},
        {CodebaseAskDiagnosticEvent::streamBodyEnded, "stream_body_ended"},
        {CodebaseAskDiagnosticEvent::streamEndedWithZeroAnswer, "stream_ended_with_zero_answer"},
        {CodebaseAskDiagnosticEvent::streamCompleted, "stream_completed"},
    }};
}

// The counters of one request as they stood at one event.
struct CodebaseAskDiagnostic {
    QString requestId;
    CodebaseAskDiagnosticEvent event = CodebaseAskDiagnosticEvent::requestStarted;
    std::optional<qint64> statusCode; // only with streamHTTPResponseReceived
    qint64 deltaCount = 0;
    qint64 characterCount = 0; // user-perceived characters of every delta text
    qint64 malformedOrIgnoredLineCount = 0;
    qint64 responseByteCount = 0; // body bytes read, line ends included
    qint64 ndjsonLineCount = 0;   // lines read, empty ones included

    friend bool operator==(const CodebaseAskDiagnostic &, const CodebaseAskDiagnostic &) = default;
};

// One call of the update callback. `answer` is the whole answer so far; it
// is the service's own buffer and valid only during the call: copy the new
// tail (from keptLength on), not the whole, or the next append copies it.
struct CodebaseAskUpdate {
    const QString &answer;
    // Leading characters of `answer` that the previous update's answer
    // already had: its length after a delta, 0 at the first update and once
    // a "done" replaced the answer.
    qsizetype keptLength = 0;
    std::optional<QString> notice;
};

// Puts one question to the service's Ask stream and reads the answer back as
// newline-delimited JSON events, handing the answer so far to the caller
// while it grows. The stream's bytes are split into lines here, so the
// counters see every byte; a line longer than maximumLineLength fails the
// request (the limit keeps one endless line from exhausting memory).
//
// Every step is a diagnostic: one informational record of the shared log
// (category "ask-stream", every value public) and one call of the handler.
// A cancel (the token) ends the request with CancellationError and records
// clientCancelled; it is no failure to show. Unknown event types and lines
// that do not decode are counted and skipped.
//
// Holds the client by reference: AppModel owns the client and this service
// and outlives both. No state of its own beyond them: calls are independent.
// Runs on the thread of its client; the update callback is called there,
// and reading waits until it returns.
class CodebaseAskService final {
public:
    using DiagnosticHandler = std::function<void(const CodebaseAskDiagnostic &)>;
    using UpdateHandler = std::function<void(const CodebaseAskUpdate &)>;

    static inline const QString streamPath = QStringLiteral("/api/v1/ask/stream");
    static inline const QString contextRefreshedNotice =
        QStringLiteral("The PR changed; review context was refreshed.");
    static inline const QString streamFailedMessage = QStringLiteral("The answer stream failed.");
    static inline const QString lineTooLongMessage =
        QStringLiteral("The answer stream sent a line that is too long.");
    // 16 MiB, without its line end.
    static constexpr qsizetype maximumLineLength = 16 * 1024 * 1024;

    // Subsystem "com.corvane.Corvane", category "ask-stream".
    static const Logger &logger();

    // `diagnosticHandler` may be empty; it is called on the client's thread.
    explicit CodebaseAskService(APIClient &apiClient, DiagnosticHandler diagnosticHandler = {});
    CodebaseAskService(const CodebaseAskService &) = delete;
    CodebaseAskService &operator=(const CodebaseAskService &) = delete;

    // The answer record: the conversation id, status "completed", the
    // answer as accumulated (not trimmed), nothing else. Throws what
    // APIClient::streamNDJSON throws at start, NetworkError while reading,
    // APIError::configuration for an "error" event or a line past the limit,
    // APIError::streamEndedWithoutContent without a conversation id or with
    // a blank answer, CancellationError once the token is cancelled.
    QCoro::Task<CodebaseAnswerDTO> streamAnswer(CodebaseAskRequest request, UpdateHandler onUpdate,
                                                CancellationToken cancellation = {});

private:
    APIClient &m_apiClient;
    DiagnosticHandler m_diagnosticHandler;
};

} // namespace corvane
