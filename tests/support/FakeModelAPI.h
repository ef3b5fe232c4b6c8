#pragma once

#include "support/FakeService.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

namespace corvane::testing {

// One scripted answer of the fake model.
struct ModelTurn {
    enum class Kind {
        toolCall, // the model calls one of the tools the agent offered
        message,  // the model's final text; the agent's turn ends
        failure,  // the model fails to answer (see FakeModelAPI)
    };

    Kind kind = Kind::message;
    QString toolName{};      // toolCall: as the request's "tools" name it
    QJsonObject toolInput{}; // toolCall: the tool's arguments
    QString text{};          // message: the answer; failure: the error message

    static ModelTurn toolCall(QString name, QJsonObject input);
    static ModelTurn message(QString text);
    static ModelTurn failure(QString message);
};

// A loopback fake of the model APIs the coding agents talk to, just enough
// for one short scripted session: each request the agent sends takes the
// next turn of the script, in order, and gets it as the streamed answer its
// API would give:
// - "POST /v1/responses" (Codex): server-sent events ending with
//   "response.completed", or "response.failed" for a failure; the caller
//   must send "Authorization: Bearer <key>".
// - "POST /v1/messages" (Claude Code): the Messages API's "event:" stream;
//   the caller must send "x-api-key: <key>". A failure is an error reply.
// A failure that ends the script answers every later request too, as a
// failing API would the agent's retries. A request with another key gets
// 401; another path, or one beyond the script, gets 404 and takes no turn.
// Every request is recorded.
//
// Lives on the thread that made it; the agent is a child process, so the
// test's event loop must run (as awaiting the code under test does) while
// it talks to the fake.
class FakeModelAPI final {
public:
    FakeModelAPI(QByteArray apiKey, QList<ModelTurn> script);
    FakeModelAPI(const FakeModelAPI &) = delete;
    FakeModelAPI &operator=(const FakeModelAPI &) = delete;

    // http://127.0.0.1:<port>: Claude Code's base URL; Codex's is this + "/v1".
    QString baseURL() const;
    // Every request, in order of arrival, rejected ones included.
    QList<RecordedRequest> requests() const { return m_server.requests(); }
    // The JSON body of each request that was answered from the script, in order.
    QList<QJsonObject> answeredBodies() const { return m_answered; }
    // Turns of the script not asked for yet.
    qsizetype remainingTurns() const { return m_script.size() - m_next; }

    // From now on each request takes the turn its own conversation has
    // reached, counted by the tool results it hands back, so every new
    // session plays the script from its start: one fake serves many runs
    // (the demo service's). remainingTurns() then no longer counts down.
    void answerEverySessionFromTheStart() { m_perSession = true; }
    // With every session played from its start: a session whose request
    // holds `text` (its prompt, say) plays this script instead of the main
    // one. The first script added whose text matches wins.
    void answerSessionsMentioning(QByteArray text, QList<ModelTurn> script)
    {
        m_scriptsByMention.append({std::move(text), std::move(script)});
    }

private:
    FakeReply answer(const RecordedRequest &request);

    FakeService m_server;
    QByteArray m_apiKey;
    QList<ModelTurn> m_script;
    QList<QPair<QByteArray, QList<ModelTurn>>> m_scriptsByMention;
    qsizetype m_next = 0;
    bool m_perSession = false;
    QList<QJsonObject> m_answered;
};

} // namespace corvane::testing
