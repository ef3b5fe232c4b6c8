// The Ask endpoint of the demo service: a question about one of the
// workspace's repositories, or about a pull request under review, answered
// as newline-delimited JSON in delayed pieces, so the panel shows the answer
// growing. The answer is made up from the question and the repository's
// name; a follow-up keeps its conversation id. A question that mentions an
// "outage" breaks off with an error event after a few pieces, so the panel's
// failed state can be tried too.

#include "DemoService.h"

#include "private/DemoReplies.h"

#include <QRegularExpression>

namespace corvane::demo {

using testing::FakeChunk;
using testing::FakeReply;

namespace {

// The pace of the pieces: a few words every 40 ms reads like typing.
constexpr std::chrono::milliseconds pieceDelay{40};
constexpr qsizetype wordsPerPiece = 3;

QByteArray eventLine(const QJsonObject &event)
{
    return QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
}

// The question the user typed: what follows the attached context, if any.
QString typedQuestion(const QString &sent)
{
    const QString marker = u"\n\nQuestion: "_s;
    const qsizetype at = sent.lastIndexOf(marker);
    return (at < 0 ? sent : sent.mid(at + marker.size())).trimmed();
}

QString codebaseAnswer(const QString &repository, const QString &question, bool followUp)
{
    const QString lower = question.toLower();
    if (lower.contains(u"test"))
        return u"The tests of %1 live beside the code they cover, one folder per module under `tests/`.\n\n"
               u"- Unit tests run with the default test command and need no network.\n"
               u"- The end-to-end suite starts a local server first; it reads its port from `TEST_PORT`.\n"
               u"- Fixtures are plain JSON files under `tests/fixtures/`, loaded by `loadFixture(name)`.\n\n"
               u"To add a test for a new endpoint, copy the nearest existing test file and replace its fixture."_s
            .arg(repository);
    if (lower.contains(u"slow") || lower.contains(u"performance") || lower.contains(u"fast"))
        return u"The slow path in %1 is the product list: `ProductGrid` asks for every product's stock "
               u"one request at a time.\n\n"
               u"1. `useProducts()` loads the page of products.\n"
               u"2. Each `<ProductCard>` then calls `fetchStock(id)` on mount, so a page of 48 products makes "
               u"48 more requests.\n"
               u"3. The stock endpoint already accepts a list of ids: `GET /stock?ids=a,b,c`.\n\n"
               u"Batching the stock lookup in `useProducts()` and passing each card its count removes the extra "
               u"round trips."_s
            .arg(repository);
    const QString opening = followUp ? u"Following on from the previous answer: "_s : QString();
    return opening
        + u"Here is how %1 handles this.\n\n"
          u"The entry point is `src/main.ts`, which builds the app from `createApp()` and mounts the router. "
          u"Requests go through `src/api/client.ts`; it adds the session header and retries a 503 once.\n\n"
          u"For \"%2\" the relevant pieces are:\n"
          u"- `src/api/client.ts` (the shared request helper)\n"
          u"- `src/state/session.ts` (who is signed in, and when the token is refreshed)\n"
          u"- `src/routes/` (one file per screen)\n\n"
          u"Tags such as <b>bold</b> or &amp; in an answer are shown exactly as written."_s.arg(repository, question);
}

QString reviewAnswer(const QJsonObject &review, const QString &question)
{
    const QJsonObject pullRequest = review.value(u"pullRequest"_s).toObject();
    QStringList paths;
    for (const QJsonValue &file : review.value(u"files"_s).toArray())
        paths.append(u"- `"_s + file.toObject().value(u"path"_s).toString() + u'`');
    const QString files = paths.isEmpty() ? u"- (no changed files were sent)"_s : paths.mid(0, 5).join(u'\n');
    return u"Pull request #%1, \"%2\", targets `%3`.\n\n"
           u"On \"%4\": the change is small and keeps the public interface as it was. "
           u"The files that matter are:\n%5\n\n"
           u"Nothing in the diff touches migrations or configuration, so it can be reviewed on its own."_s
        .arg(QString::number(pullRequest.value(u"number"_s).toInteger()),
             pullRequest.value(u"title"_s).toString(), pullRequest.value(u"targetBranch"_s).toString(), question,
             files);
}

// The text in pieces of a few words, each keeping the spaces and line
// breaks after it, so the pieces rejoin into the text.
QStringList pieces(const QString &text)
{
    static const QRegularExpression word(u"\\S+\\s*"_s);
    QStringList out;
    QString piece;
    qsizetype words = 0;
    qsizetype end = 0;
    for (QRegularExpressionMatchIterator it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (out.isEmpty() && piece.isEmpty())
            piece = text.left(match.capturedStart());
        piece += match.captured();
        end = match.capturedEnd();
        if (++words == wordsPerPiece) {
            out.append(piece);
            piece.clear();
            words = 0;
        }
    }
    piece += text.mid(end);
    if (!piece.isEmpty())
        out.append(piece);
    return out;
}

} // namespace

FakeReply DemoService::answerAsk(const Call &call)
{
    requireMethod(call.method, {"POST"});
    const Workspace &workspace = currentWorkspace(call);
    const QString repositoryId = call.body.value(u"repositoryId"_s).toString();
    const QString sent = call.body.value(u"question"_s).toString();
    if (repositoryId.isEmpty() || sent.trimmed().isEmpty())
        refuse(422, u"validation_failed"_s, u"Ask a question about a repository."_s);
    QString repositoryName;
    for (const QJsonValue &value : workspace.repositories) {
        const QJsonObject repository = value.toObject();
        if (repository.value(u"id"_s).toString() == repositoryId)
            repositoryName = repository.value(u"fullName"_s).toString();
    }
    if (repositoryName.isEmpty())
        refuse(404, u"repository_not_found"_s, u"That repository is not connected to this workspace."_s);

    const QJsonValue given = call.body.value(u"conversationId"_s);
    const bool followUp = given.isString() && !given.toString().isEmpty();
    const QString conversationId = followUp ? given.toString() : newId(u"conv"_s);
    const QJsonObject review = call.body.value(u"reviewContext"_s).toObject();
    const QString question = typedQuestion(sent);

    QJsonObject start{{u"type"_s, u"start"_s}, {u"conversationId"_s, conversationId}};
    // A review's first question finds the pull request moved on since the
    // review was written, as a busy branch would.
    if (!review.isEmpty() && !followUp)
        start.insert(u"contextRefreshed"_s, true);
    FakeReply reply{.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-ndjson")}}};
    reply.chunks.append(FakeChunk{.data = eventLine(start)});
    reply.chunks.append(FakeChunk{.data = eventLine(QJsonObject{{u"type"_s, u"heartbeat"_s}}), .delayBefore = pieceDelay});

    const bool breaksOff = question.contains(u"outage"_s, Qt::CaseInsensitive);
    const QString answer =
        review.isEmpty() ? codebaseAnswer(repositoryName, question, followUp) : reviewAnswer(review, question);
    const QStringList parts = pieces(answer);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (breaksOff && i == 4) {
            reply.chunks.append(FakeChunk{
                .data = eventLine(QJsonObject{{u"type"_s, u"error"_s},
                                              {u"error"_s, u"The repository session ended unexpectedly. Try again."_s}}),
                .delayBefore = pieceDelay});
            return reply;
        }
        reply.chunks.append(FakeChunk{.data = eventLine(QJsonObject{{u"type"_s, u"delta"_s}, {u"text"_s, parts.at(i)}}),
                                      .delayBefore = pieceDelay});
    }
    reply.chunks.append(FakeChunk{.data = eventLine(QJsonObject{{u"type"_s, u"done"_s}}), .delayBefore = pieceDelay});
    return reply;
}

} // namespace corvane::demo
