/*
 * Answers HTTP requests in the shape of two model APIs from a list of scripted turns. The server
 * member passes each parsed request to answer(), which checks path, method and key, picks a turn,
 * records the JSON body and lets responsesAnswer() or messagesAnswer() turn it into a reply. The
 * turn comes either from the shared position m_next or, in per-session mode, from the number of
 * tool results in the request, which leaves m_next alone. The count of answered bodies numbers the
 * ids, so a body must be recorded before its reply is built.
 */
#include "support/FakeModelAPI.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <utility>

namespace corvane::testing {

using namespace Qt::StringLiterals;

namespace {

// Compact JSON holds no raw line break, because breaks inside strings are escaped. eventStream()
// needs that: each event has a single "data:" line, and a blank line ends the event.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Server-sent events, each named by its own "type".
FakeReply eventStream(const QList<QJsonObject> &events)
{
    QByteArray body;
    for (const QJsonObject &event : events)
        body += "event: " + event.value(u"type"_s).toString().toUtf8() + "\ndata: " + compact(event)
                + "\n\n";
    return FakeReply::text(200, body, QByteArrayLiteral("text/event-stream"));
}

QJsonObject responseEvent(const char *type, const QString &responseID, QJsonObject response = {})
{
    // An "id" already in the response is replaced, so the events of one answer share the same id.
    response.insert(u"id"_s, responseID);
    return QJsonObject{{u"type"_s, QLatin1StringView(type)}, {u"response"_s, response}};
}

// The Responses API: one output item, then the end of the response.
FakeReply responsesAnswer(const ModelTurn &turn, qsizetype number)
{
    const QString id = u"resp_%1"_s.arg(number);
    // A failure here is still HTTP 200: the error travels inside the stream as "response.failed".
    // messagesAnswer() instead replies with status 400 and no stream.
    if (turn.kind == ModelTurn::Kind::failure) {
        const QJsonObject error{{u"code"_s, u"invalid_prompt"_s}, {u"message"_s, turn.text}};
        const QJsonObject failed{{u"status"_s, u"failed"_s}, {u"error"_s, error}};
        return eventStream({responseEvent("response.created", id), responseEvent("response.failed", id, failed)});
    }
    QJsonObject item;
    if (turn.kind == ModelTurn::Kind::toolCall) {
        // The arguments are a string holding JSON, not a nested object. With number 3 the item is
        // "fc_3" and its call "call_3".
        item = QJsonObject{{u"type"_s, u"function_call"_s},
                           {u"id"_s, u"fc_%1"_s.arg(number)},
                           {u"call_id"_s, u"call_%1"_s.arg(number)},
                           {u"name"_s, turn.toolName},
                           {u"arguments"_s, QString::fromUtf8(compact(turn.toolInput))}};
    } else {
        const QJsonObject text{{u"type"_s, u"output_text"_s}, {u"text"_s, turn.text}};
        item = QJsonObject{{u"type"_s, u"message"_s},
                           {u"id"_s, u"msg_%1"_s.arg(number)},
                           {u"role"_s, u"assistant"_s},
                           {u"content"_s, QJsonArray{text}}};
    }
    const QJsonObject done{{u"type"_s, u"response.output_item.done"_s}, {u"item"_s, item}};
    const QJsonObject usage{{u"input_tokens"_s, 1}, {u"output_tokens"_s, 1}, {u"total_tokens"_s, 2}};
    return eventStream({responseEvent("response.created", id), done,
                        responseEvent("response.completed", id, QJsonObject{{u"usage"_s, usage}})});
}

// The Messages API: one content block, streamed as the API streams it.
FakeReply messagesAnswer(const ModelTurn &turn, qsizetype number, const QString &model)
{
    if (turn.kind == ModelTurn::Kind::failure) {
        const QJsonObject error{{u"type"_s, u"invalid_request_error"_s}, {u"message"_s, turn.text}};
        return FakeReply::json(400, compact(QJsonObject{{u"type"_s, u"error"_s}, {u"error"_s, error}}));
    }
    const bool tool = turn.kind == ModelTurn::Kind::toolCall;
    const QJsonObject usage{{u"input_tokens"_s, 1}, {u"output_tokens"_s, 1}};
    // The opening message has empty content and a null stop reason; the block events and the later
    // "message_delta" fill these in.
    const QJsonObject message{{u"id"_s, u"msg_%1"_s.arg(number)},
                              {u"type"_s, u"message"_s},
                              {u"role"_s, u"assistant"_s},
                              {u"model"_s, model},
                              {u"content"_s, QJsonArray()},
                              {u"stop_reason"_s, QJsonValue::Null},
                              {u"usage"_s, usage}};
    // The block starts empty and a single delta then brings all of its content: the text, or the
    // whole tool input as one piece of JSON text.
    const QJsonObject block = tool ? QJsonObject{{u"type"_s, u"tool_use"_s},
                                                 {u"id"_s, u"toolu_%1"_s.arg(number)},
                                                 {u"name"_s, turn.toolName},
                                                 {u"input"_s, QJsonObject()}}
                                   : QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, QString()}};
    const QJsonObject delta =
        tool ? QJsonObject{{u"type"_s, u"input_json_delta"_s},
                           {u"partial_json"_s, QString::fromUtf8(compact(turn.toolInput))}}
             : QJsonObject{{u"type"_s, u"text_delta"_s}, {u"text"_s, turn.text}};
    const QString stopReason = tool ? u"tool_use"_s : u"end_turn"_s;
    const QJsonObject stop{{u"stop_reason"_s, stopReason}, {u"stop_sequence"_s, QJsonValue::Null}};
    const QJsonObject outputUsage{{u"output_tokens"_s, 1}};
    return eventStream({
        QJsonObject{{u"type"_s, u"message_start"_s}, {u"message"_s, message}},
        QJsonObject{{u"type"_s, u"content_block_start"_s}, {u"index"_s, 0}, {u"content_block"_s, block}},
        QJsonObject{{u"type"_s, u"content_block_delta"_s}, {u"index"_s, 0}, {u"delta"_s, delta}},
        QJsonObject{{u"type"_s, u"content_block_stop"_s}, {u"index"_s, 0}},
        QJsonObject{{u"type"_s, u"message_delta"_s}, {u"delta"_s, stop}, {u"usage"_s, outputUsage}},
        QJsonObject{{u"type"_s, u"message_stop"_s}},
    });
}

// How many tool results the request hands back: "function_call_output"
// input items (Responses) or "tool_result" blocks of its messages.
qsizetype toolResultCount(const QJsonObject &body)
{
    // toArray() gives an empty array for a missing key or a plain string, so a prompt sent as a
    // string counts as zero and a request of either API needs only its own loop.
    qsizetype count = 0;
    for (const QJsonValue &item : body.value(u"input"_s).toArray())
        count += item.toObject().value(u"type"_s) == u"function_call_output"_s ? 1 : 0;
    for (const QJsonValue &message : body.value(u"messages"_s).toArray()) {
        for (const QJsonValue &block : message.toObject().value(u"content"_s).toArray())
            count += block.toObject().value(u"type"_s) == u"tool_result"_s ? 1 : 0;
    }
    return count;
}

FakeReply errorReply(int status, const char *message)
{
    const QJsonObject error{{u"message"_s, QLatin1StringView(message)}};
    return FakeReply::json(status, compact(QJsonObject{{u"error"_s, error}}));
}

} // namespace

ModelTurn ModelTurn::toolCall(QString name, QJsonObject input)
{
    return ModelTurn{.kind = Kind::toolCall, .toolName = std::move(name), .toolInput = std::move(input)};
}

ModelTurn ModelTurn::message(QString text)
{
    return ModelTurn{.kind = Kind::message, .text = std::move(text)};
}

ModelTurn ModelTurn::failure(QString message)
{
    return ModelTurn{.kind = Kind::failure, .text = std::move(message)};
}

FakeModelAPI::FakeModelAPI(QByteArray apiKey, QList<ModelTurn> script)
    : m_apiKey(std::move(apiKey))
    , m_script(std::move(script))
{
    // The handler keeps a bare this, which stays valid because the class can be neither copied nor
    // moved.
    m_server.setHandler([this](const RecordedRequest &request) { return answer(request); });
}

QString FakeModelAPI::baseURL() const
{
    return m_server.baseURL().toString();
}

FakeReply FakeModelAPI::answer(const RecordedRequest &request)
{
    const bool responses = request.path == "/v1/responses";
    const bool messages = request.path == "/v1/messages";
    if (request.method != "POST" || (!responses && !messages))
        return errorReply(404, "Not found");
    const std::optional<QByteArray> sentKey = request.header(responses ? "Authorization" : "x-api-key");
    // A missing header is an empty optional, which equals no key, so it gets 401 as well.
    if (sentKey != (responses ? "Bearer " + m_apiKey : m_apiKey))
        return errorReply(401, "Invalid API key");
    if (m_perSession) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QList<ModelTurn> *script = &m_script;
        for (const auto &[text, mentioned] : std::as_const(m_scriptsByMention)) {
            // The search runs over the raw body, before JSON is decoded, so the text must be given
            // as it is escaped there: a quote appears as \" and a line break as \n.
            if (request.body.contains(text)) {
                script = &mentioned;
                break;
            }
        }
        // With a script of one tool call and one message, a request without tool results gets turn
        // 0 and one handing back a single result gets turn 1. A retry hands back the same count
        // and so gets the same turn again.
        const qsizetype turn = toolResultCount(body);
        if (turn >= script->size())
            return errorReply(404, "No scripted turn left");
        // Appending first makes the numbers start at 1.
        m_answered.append(body);
        const qsizetype number = m_answered.size();
        if (responses)
            return responsesAnswer(script->at(turn), number);
        return messagesAnswer(script->at(turn), number, body.value(u"model"_s).toString());
    }
    // A failure at the end of the script stays: the model keeps failing
    // whatever the agent retries.
    const bool failing = m_next == m_script.size() && !m_script.isEmpty()
                         && m_script.last().kind == ModelTurn::Kind::failure;
    if (m_next >= m_script.size() && !failing)
        return errorReply(404, "No scripted turn left");

    // A body that is not a JSON object becomes an empty object; it still takes a turn and is
    // recorded.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // For a script of a tool call and a failure, the second request moves m_next to 2. The third
    // finds it at the end and gets the last turn again without moving it, so remainingTurns()
    // stays at 0 and never goes negative.
    const ModelTurn &turn = failing ? m_script.last() : m_script.at(m_next++);
    m_answered.append(body);
    const qsizetype number = m_answered.size();
    if (responses)
        return responsesAnswer(turn, number);
    return messagesAnswer(turn, number, body.value(u"model"_s).toString());
}

} // namespace corvane::testing
