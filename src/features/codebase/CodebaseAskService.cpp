/*
 * Sends one question, cuts the reply's chunks into lines and folds the events on them into one
 * answer. streamAnswer runs the read loop and keeps the unfinished line; it hands complete lines
 * to handleLine, which decodes them, changes the call's StreamState, reports to the recorder and
 * calls notify when the caller should see progress. The recorder is shared by these steps and the
 * status callback, so its counters describe the whole request. Counts are set before the matching
 * event is recorded, because a record shows the counters as they stand at that moment. An answer
 * is returned only once the body has ended.
 */
#include "features/codebase/CodebaseAskService.h"

#include "core/APIClient.h"
#include "platform/Error.h"
#include "platform/Settle.h"
#include "platform/SystemLog.h"
#include "platform/Text.h"

#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace corvane {

namespace {

// One line of the stream. Keys outside these are ignored; a present key of
// another JSON type, or no "type", makes the line undecodable.
struct AskStreamEvent {
    // Decides which optional keys are read: conversationId and contextRefreshed for "start", text
    // for "delta", answer for "done", error for "error". On other types they are decoded and
    // dropped.
    QString type;
    std::optional<QString> conversationId;
    std::optional<QString> text;
    std::optional<QString> answer;
    std::optional<QString> error;
    std::optional<bool> contextRefreshed;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("type", &AskStreamEvent::type),
            json::optional("conversationId", &AskStreamEvent::conversationId),
            json::optional("text", &AskStreamEvent::text),
            json::optional("answer", &AskStreamEvent::answer),
            json::optional("error", &AskStreamEvent::error),
            json::optional("contextRefreshed", &AskStreamEvent::contextRefreshed),
        };
    }
};

// The counters of one request and where its diagnostics go. The counters
// change only under the lock; the log line and the handler run outside it.
class DiagnosticRecorder final {
public:
    DiagnosticRecorder(QString requestId, CodebaseAskService::DiagnosticHandler handler)
        : m_requestId(std::move(requestId)), m_handler(std::move(handler))
    {
    }

    // Takes running totals and overwrites the old ones, while the two counting methods below add
    // to theirs.
    void setReadCounts(qint64 byteCount, qint64 lineCount)
    {
        const QMutexLocker locker(&m_lock);
        m_snapshot.responseByteCount = byteCount;
        m_snapshot.ndjsonLineCount = lineCount;
    }

    // Takes the count of one piece, so a user-perceived character split between two deltas can be
    // counted twice.
    void countDelta(qint64 characters)
    {
        const QMutexLocker locker(&m_lock);
        ++m_snapshot.deltaCount;
        m_snapshot.characterCount += characters;
    }

    void countMalformedLine()
    {
        const QMutexLocker locker(&m_lock);
        ++m_snapshot.malformedOrIgnoredLineCount;
    }

    // Works on a copy of the counters. The lock is not recursive, so a handler that led back into
    // this recorder while it was held would deadlock.
    void record(CodebaseAskDiagnosticEvent event, std::optional<qint64> statusCode = std::nullopt)
    {
        CodebaseAskDiagnostic diagnostic;
        {
            const QMutexLocker locker(&m_lock);
            diagnostic = m_snapshot;
        }
        diagnostic.requestId = m_requestId;
        diagnostic.event = event;
        diagnostic.statusCode = statusCode;

        const QString status = statusCode ? QString::number(*statusCode) : QStringLiteral("none");
        // Each single-value arg() fills the lowest marker still left, so the order of these calls
        // must follow the numbering of the markers.
        CodebaseAskService::logger().write(
            LogLevel::Info,
            QStringLiteral("event=%1 requestId=%2 status=%3 deltaCount=%4 characterCount=%5 "
                           "malformedOrIgnoredLineCount=%6 responseByteCount=%7 ndjsonLineCount=%8")
                .arg(wireValue(event), diagnostic.requestId, status)
                .arg(diagnostic.deltaCount)
                .arg(diagnostic.characterCount)
                .arg(diagnostic.malformedOrIgnoredLineCount)
                .arg(diagnostic.responseByteCount)
                .arg(diagnostic.ndjsonLineCount));
        if (m_handler)
            m_handler(diagnostic);
    }

private:
    const QString m_requestId;
    const CodebaseAskService::DiagnosticHandler m_handler;
    QMutex m_lock;
    CodebaseAskDiagnostic m_snapshot; // only the counters are kept here
};

// Everything of one call that changes as its lines are handled.
struct StreamState {
    // Starts as the request's id and is replaced by a "start" event that carries one.
    std::optional<QString> conversationId;
    QString answer;
    // The answer length the last update reported, and whether the answer was
    // replaced since, for the update's keptLength.
    qsizetype reportedLength = 0;
    bool replacedSinceUpdate = false;
};

// Tells the caller how much of the answer it already has. Deltas "Hel" and "lo" give keptLength 0,
// then min(3, 5) = 3. The state is brought up to date even when there is no callback.
void notify(const CodebaseAskService::UpdateHandler &onUpdate, StreamState &state, std::optional<QString> notice)
{
    const qsizetype kept = state.replacedSinceUpdate ? 0 : std::min(state.reportedLength, state.answer.size());
    state.reportedLength = state.answer.size();
    state.replacedSinceUpdate = false;
    if (onUpdate)
        onUpdate(CodebaseAskUpdate{.answer = state.answer, .keptLength = kept, .notice = std::move(notice)});
}

void handleLine(QByteArrayView line, StreamState &state, DiagnosticRecorder &recorder,
                const CodebaseAskService::UpdateHandler &onUpdate)
{
    // Lines are cut at the line feed, so a CRLF line end leaves its carriage return here. Only the
    // view gets shorter, not the bytes behind it.
    if (line.endsWith('\r'))
        line.chop(1);

    std::optional<AskStreamEvent> event;
    try {
        event = JSONCodec<AskStreamEvent>::decode(line);
    } catch (const JSONDecodingError &) {
    }
    // An undecodable line gets an empty type and falls through to the last branch. The branches
    // that dereference event match a non-empty type, which only a decoded event can have.
    const QString type = event ? event->type : QString();
    if (type == u"heartbeat")
        return;
    if (type == u"start") {
        recorder.record(CodebaseAskDiagnosticEvent::startEventReceived);
        if (event->conversationId)
            state.conversationId = event->conversationId;
        if (event->contextRefreshed.value_or(false))
            notify(onUpdate, state, CodebaseAskService::contextRefreshedNotice);
    } else if (type == u"delta") {
        // A delta without text still counts as a delta and still sends an update, with the answer
        // unchanged.
        const QString piece = event->text.value_or(QString());
        state.answer.append(piece);
        recorder.countDelta(text::graphemeCount(piece));
        recorder.record(CodebaseAskDiagnosticEvent::deltaEventReceived);
        notify(onUpdate, state, std::nullopt);
    } else if (type == u"done") {
        // A final answer replaces the collected deltas, even when it is empty; without one the
        // deltas stand. No update is sent here: the caller gets the replaced text from the
        // returned record. Reading goes on until the body ends.
        if (event->answer) {
            state.answer = *event->answer;
            state.replacedSinceUpdate = true;
        }
        recorder.record(CodebaseAskDiagnosticEvent::doneEventReceived);
    } else if (type == u"error") {
        // Recorded before the throw, which leaves the read loop through the catch block in
        // streamAnswer.
        recorder.record(CodebaseAskDiagnosticEvent::errorEventReceived);
        throw APIError::configuration(event->error.value_or(CodebaseAskService::streamFailedMessage));
    } else {
        recorder.countMalformedLine();
        recorder.record(CodebaseAskDiagnosticEvent::malformedOrIgnoredLine);
    }
}

} // namespace

const Logger &CodebaseAskService::logger()
{
    // Built on the first call; the language makes this initialization happen once even with
    // several threads.
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("ask-stream"));
    return instance;
}

CodebaseAskService::CodebaseAskService(APIClient &apiClient, DiagnosticHandler diagnosticHandler)
    : m_apiClient(apiClient), m_diagnosticHandler(std::move(diagnosticHandler))
{
}

// The parameters are values because the coroutine frame has to keep them across its suspensions;
// references could dangle once the caller has moved on.
QCoro::Task<CodebaseAnswerDTO> CodebaseAskService::streamAnswer(CodebaseAskRequest request, UpdateHandler onUpdate,
                                                                CancellationToken cancellation)
{
    // Shared with the status observer, which the client may keep past its
    // call; nothing of the service is touched once the stream is open.
    const auto recorder = std::make_shared<DiagnosticRecorder>(request.requestId, m_diagnosticHandler);
    recorder->record(CodebaseAskDiagnosticEvent::requestStarted);

    StreamOptions options{
        .requestId = request.requestId,
        .onStatus = [recorder](qint64 status) {
            recorder->record(CodebaseAskDiagnosticEvent::streamHTTPResponseReceived, status);
        },
        .cancellation = cancellation,
    };
    // The outcome is held as a value first, so that a cancel during opening is recorded before
    // take() ends the call with the error.
    Settled<std::unique_ptr<APIByteStream>> opened =
        co_await settle(m_apiClient.streamNDJSON(streamPath, request, std::move(options)));
    if (!opened.ok() && cancellation.isCancelled())
        recorder->record(CodebaseAskDiagnosticEvent::clientCancelled);
    const std::unique_ptr<APIByteStream> stream = opened.take();

    StreamState state{.conversationId = request.conversationId};
    // The start of a line whose end has not arrived yet; empty between lines. The totals below
    // stand outside the try block so that the catch block can still publish them.
    QByteArray buffer;
    qint64 byteCount = 0;
    qint64 lineCount = 0;
    try {
        while (true) {
            cancellation.throwIfCancelled();
            const std::optional<QByteArray> chunk = co_await stream->nextChunk();
            // No value means the end of the body; an empty chunk just leads to the next read.
            if (!chunk)
                break;
            qsizetype start = 0;
            while (start < chunk->size()) {
                // Checked again for each line, so a cancel made inside the update callback stops
                // the remaining lines of the same chunk.
                cancellation.throwIfCancelled();
                const qsizetype lineEnd = chunk->indexOf('\n', start);
                const qsizetype end = lineEnd < 0 ? chunk->size() : lineEnd;
                // Tested before anything is appended, so the buffer cannot grow past the limit.
                // With 10 MiB buffered, a further piece of 7 MiB fails whether or not its line end
                // is in this chunk.
                if (buffer.size() + (end - start) > maximumLineLength)
                    throw APIError::configuration(lineTooLongMessage);
                if (lineEnd < 0) {
                    buffer.append(QByteArrayView(*chunk).sliced(start));
                    byteCount += chunk->size() - start;
                    break;
                }
                // The 1 is the line feed. For the chunk "ab\ncd" this adds 3 and handles "ab"; the
                // next round buffers "cd" and adds 2, which makes the 5 bytes of the chunk.
                byteCount += lineEnd + 1 - start;
                ++lineCount;
                // Published before the line is handled, so the events it causes already include
                // it.
                recorder->setReadCounts(byteCount, lineCount);
                // A line that lies within one chunk is read in place; only a line spread over
                // chunks is put together in the buffer.
                if (buffer.isEmpty()) {
                    handleLine(QByteArrayView(*chunk).sliced(start, lineEnd - start), state, *recorder, onUpdate);
                } else {
                    buffer.append(QByteArrayView(*chunk).sliced(start, lineEnd - start));
                    handleLine(buffer, state, *recorder, onUpdate);
                    buffer.clear();
                }
                start = lineEnd + 1;
            }
        }
        // The last line may lack its line feed. Its bytes were counted when they were buffered, so
        // only the line count goes up.
        if (!buffer.isEmpty()) {
            ++lineCount;
            handleLine(buffer, state, *recorder, onUpdate);
        }
        recorder->setReadCounts(byteCount, lineCount);
    } catch (...) {
        recorder->setReadCounts(byteCount, lineCount);
        // Whatever was thrown, a cancelled token makes it count as a cancel here; the exception
        // itself goes on unchanged.
        if (cancellation.isCancelled())
            recorder->record(CodebaseAskDiagnosticEvent::clientCancelled);
        throw;
    }

    recorder->record(CodebaseAskDiagnosticEvent::streamBodyEnded);
    // The id is absent when neither the request nor a "start" event gave one. Trimming serves this
    // test alone: an answer of blanks and line breaks fails it.
    if (!state.conversationId || state.conversationId->isEmpty() || text::trimmed(state.answer).isEmpty()) {
        recorder->record(CodebaseAskDiagnosticEvent::streamEndedWithZeroAnswer);
        throw APIError::streamEndedWithoutContent();
    }
    recorder->record(CodebaseAskDiagnosticEvent::streamCompleted);
    co_return CodebaseAnswerDTO{
        .conversationId = *state.conversationId,
        .status = CodebaseAnswerDTO::completedStatus,
        .answer = std::move(state.answer),
    };
}

} // namespace corvane
