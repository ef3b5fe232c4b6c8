/*
 * Plays canned NDJSON replies from a loopback server through the real REST client into
 * CodebaseAskService and checks the answer or error, the updates handed over on the way, the
 * diagnostics and the log. A test enqueues a reply, then awaits the fixture's stream(), whose
 * callback copies the updates into one list while the service's diagnostic sink fills another.
 * Cancels come from a callback, a signal or a timer, because await() is holding the test body at
 * that moment. Loops over cases share one fixture, so they clear the records they go on to check.
 */
#include "core/APIClient.h"
#include "core/APIError.h"
#include "features/codebase/CodebaseAskService.h"
#include "platform/Error.h"
#include "platform/testing/CapturingLog.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

#include <QNetworkAccessManager>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// A comparable copy of what the service hands to its callback, so the whole sequence can be
// checked after the stream has ended. keptLength tells how much of the start of the previous
// answer still stands: 2 when "Hé" grows to "Héllo", 0 when the text was replaced.
struct Update {
    QString answer;
    qsizetype keptLength;
    std::optional<QString> notice;
    friend bool operator==(const Update &, const Update &) = default;
};

// GoogleTest finds this by argument-dependent lookup when it reports a mismatch. An absent notice
// shows as "-".
void PrintTo(const Update &update, std::ostream *out)
{
    *out << "{" << update.answer.toStdString() << ", kept " << update.keptLength << ", "
         << update.notice.value_or(u"-"_s).toStdString() << "}";
}

// The Ask client on the loopback fake through the real REST client.
class CodebaseAskServiceTest : public ::testing::Test {
protected:
    // The default asks without a conversation id, so an id in the answer can then come from the
    // stream alone.
    CodebaseAskRequest request(std::optional<QString> conversationId = std::nullopt)
    {
        return CodebaseAskRequest::make(u"repo-1"_s, u"Where is export?"_s, std::move(conversationId), std::nullopt,
                                        u"REQ-1"_s);
    }

    // Hands back the running task, so the caller decides whether to await an answer or expect an
    // exception. The callback captures the fixture, which must outlive the task.
    QCoro::Task<CodebaseAnswerDTO> stream(CodebaseAskRequest request, CancellationToken token = {})
    {
        return ask.streamAnswer(
            std::move(request),
            [this](const CodebaseAskUpdate &update) {
                updates.append({update.answer, update.keptLength, update.notice});
                // Runs after the update is stored, so a test that cancels here still finds the
                // update that triggered it.
                if (onUpdate)
                    onUpdate();
            },
            std::move(token));
    }

    // Uses the wire names instead of the enumerators, so the expected lists pin those strings as
    // well.
    QStringList events() const
    {
        QStringList names;
        for (const CodebaseAskDiagnostic &diagnostic : diagnostics)
            names.append(wireValue(diagnostic.event));
        return names;
    }

    // The order matters: the client needs the server's base URL and the network manager, and ask
    // needs the client and a list for its sink. Destruction runs in reverse, so ask is gone before
    // the list it writes to.
    FakeService service;
    QNetworkAccessManager network;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network};
    QList<CodebaseAskDiagnostic> diagnostics;
    CodebaseAskService ask{client, [this](const CodebaseAskDiagnostic &d) { diagnostics.append(d); }};
    QList<Update> updates;
    std::function<void()> onUpdate;
    ScopedLogCapture capture;
};

TEST_F(CodebaseAskServiceTest, ReadsAnAnswerSplitAcrossDelayedChunksLineByLine)
{
    // é is split between its two UTF-8 bytes; lines end in CRLF and LF; an
    // empty line and a type in the wrong case are skipped; a "done" without
    // an answer keeps the text, one with an answer replaces it, and a later
    // delta still appends; the last line has no line feed.
    const QList<QByteArray> chunks = {
        "{\"type\":\"start\",\"conversationId\":\"conv-1\",\"contextRefreshed\":true}\r\n{\"type\":\"delta\",\"text\":\"H\xC3",
        "\xA9\"}\n\n{\"type\":\"heartbeat\"}\n{\"type\":\"Delta\",\"text\":\"x\"}\n{\"type\":\"delta\",\"text\":\"llo\",\"extra\":[1]}\n",
        "{\"type\":\"done\"}\n{\"type\":\"delta\",\"text\":\" world\"}\n{\"type\":\"done\",\"answer\":\"Replaced\"}\n"
        "{\"type\":\"delta\",\"text\":\"!\"}",
    };
    // Summed from the chunks, since the byte counts expected below include line ends and skipped
    // lines.
    qsizetype byteCount = 0;
    for (const QByteArray &chunk : chunks)
        byteCount += chunk.size();
    // The delays let the chunks arrive as separate reads, so the first half of "é" has to wait for
    // its second byte. Sent at once, they could arrive as one block and hide the split.
    service.enqueue(FakeReply{.chunks = {FakeChunk{.data = chunks[0]}, FakeChunk{.data = chunks[1], .delayBefore = 30ms},
                                         FakeChunk{.data = chunks[2], .delayBefore = 30ms}}});

    const CodebaseAnswerDTO answer = await(stream(request()));

    EXPECT_EQ(answer, (CodebaseAnswerDTO{.conversationId = u"conv-1"_s, .status = u"completed"_s,
                                         .answer = u"Replaced!"_s}));
    // The first update has no text yet and carries the notice for contextRefreshed. A "done" hands
    // over nothing itself, so the replacement shows with the next delta: "Replaced!" keeps 0
    // characters of "Héllo world", while the deltas before it kept 2 and then 5.
    EXPECT_THAT(updates, ::testing::ElementsAre(Update{u""_s, 0, CodebaseAskService::contextRefreshedNotice},
                                                Update{u"Hé"_s, 0, std::nullopt}, Update{u"Héllo"_s, 2, std::nullopt},
                                                Update{u"Héllo world"_s, 5, std::nullopt},
                                                Update{u"Replaced!"_s, 0, std::nullopt}));

    const RecordedRequest sent = service.lastRequest();
    EXPECT_EQ(sent.target, "/api/v1/ask/stream");
    // Absent optional values leave no key in the body, not even a null.
    EXPECT_EQ(sent.body, R"({"repositoryId":"repo-1","question":"Where is export?","scope":"codebase"})");
    EXPECT_EQ(sent.header("x-corvane-request-id"), "REQ-1");
    EXPECT_EQ(sent.header("accept"), "application/x-ndjson");

    // The two ignored lines are the empty one and the one typed "Delta". The heartbeat between
    // them leaves no event, so three skipped lines give two entries.
    EXPECT_EQ(events(), (QStringList{u"request_started"_s, u"stream_http_response_received"_s,
                                     u"start_event_received"_s, u"delta_event_received"_s,
                                     u"malformed_or_ignored_line"_s, u"malformed_or_ignored_line"_s,
                                     u"delta_event_received"_s, u"done_event_received"_s, u"delta_event_received"_s,
                                     u"done_event_received"_s, u"delta_event_received"_s, u"stream_body_ended"_s,
                                     u"stream_completed"_s}));
    // The last line is counted only once handled: its delta still shows the
    // counts of the line feed before it.
    const CodebaseAskDiagnostic lastDelta = diagnostics[diagnostics.size() - 3];
    EXPECT_EQ(lastDelta.ndjsonLineCount, 9);
    EXPECT_EQ(lastDelta.responseByteCount, byteCount - qsizetype(strlen("{\"type\":\"delta\",\"text\":\"!\"}")));
    // The deltas carry 2 + 3 + 6 + 1 = 12 characters. Text set by a "done" is not counted, which
    // is why this differs from the 9 characters of the final answer. The 10 lines include the
    // empty one, the heartbeat and the last one without a line feed.
    EXPECT_EQ(diagnostics.last(), (CodebaseAskDiagnostic{.requestId = u"REQ-1"_s,
                                                         .event = CodebaseAskDiagnosticEvent::streamCompleted,
                                                         .deltaCount = 4,
                                                         .characterCount = 12,
                                                         .malformedOrIgnoredLineCount = 2,
                                                         .responseByteCount = byteCount,
                                                         .ndjsonLineCount = 10}));

    const QStringList lines = capture->messages(u"ask-stream"_s);
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(lines.size(), diagnostics.size());
    EXPECT_EQ(lines[1], u"event=stream_http_response_received requestId=REQ-1 status=200 deltaCount=0 "
                        "characterCount=0 malformedOrIgnoredLineCount=0 responseByteCount=0 ndjsonLineCount=0"_s);
    EXPECT_EQ(lines.last(), u"event=stream_completed requestId=REQ-1 status=none deltaCount=4 characterCount=12 "
                            "malformedOrIgnoredLineCount=2 responseByteCount="_s
                  + QString::number(byteCount) + u" ndjsonLineCount=10"_s);
    EXPECT_EQ(capture->records(u"ask-stream"_s).first().subsystem, u"com.corvane.Corvane"_s);
    EXPECT_EQ(capture->records(u"ask-stream"_s).first().level, LogLevel::Info);
}

TEST_F(CodebaseAskServiceTest, HandsOverTheFirstDeltaWhileTheRestIsWithheldAndACancelEndsTheRead)
{
    // The server sends both lines and then holds the connection open. A client that kept the text
    // back until the end of the body would never reach the callback.
    service.enqueue(FakeReply{
        .chunks = {FakeChunk{.data = "{\"type\":\"start\",\"conversationId\":\"c\"}\n{\"type\":\"delta\",\"text\":\"First\"}\n"}},
        .stallAfterChunks = true});
    const CancellationToken token = CancellationToken::create();
    // The start event has no contextRefreshed and so hands over no update. The first callback is
    // therefore the delta, and the cancel follows it directly. The stream holds its own copy of
    // the token, which has to see the cancel made through this one.
    onUpdate = [&token] { token.cancel(); };

    EXPECT_THROW(await(stream(request(), token)), CancellationError);

    EXPECT_EQ(updates, (QList<Update>{{u"First"_s, 0, std::nullopt}}));
    EXPECT_EQ(events().last(), u"client_cancelled"_s);
    // This event marks a body read to its end, so it must be missing after a cancel.
    EXPECT_FALSE(events().contains(u"stream_body_ended"_s));
    // Ending the task is not enough: the transfer has to be dropped as well, which the server sees
    // as a closed connection.
    EXPECT_TRUE(service.waitForConnectionsClosed(1));
}

TEST_F(CodebaseAskServiceTest, RecordsACancelWhileWaitingForTheResponse)
{
    service.enqueue(FakeReply{.stall = true});
    const CancellationToken token = CancellationToken::create();
    // The signal tells that the request has reached the server, so the cancel falls between
    // sending and the response. The lambda copies the token because the connection lasts as long
    // as the service, which outlives this test body.
    QObject::connect(&service, &FakeService::requestReceived, [token] { token.cancel(); });

    EXPECT_THROW(await(stream(request(), token)), CancellationError);
    EXPECT_EQ(events(), (QStringList{u"request_started"_s, u"client_cancelled"_s}));
}

// The cases cover three ways to fail: an HTTP status that refuses the start, an error event inside
// a 200 stream, and a body that ends without a usable answer. A usable answer needs both a
// conversation id and text other than white space.
TEST_F(CodebaseAskServiceTest, FailsWithTheErrorOfTheStreamAndRecordsHowFarItGot)
{
    const QByteArray start = "{\"type\":\"start\",\"conversationId\":\"c\"}\n";
    // Building blocks for the expected lists. An error event stops the stream at once, so its
    // cases have none of the events in "ended".
    const QStringList read = {u"request_started"_s, u"stream_http_response_received"_s, u"start_event_received"_s};
    const QStringList ended = {u"stream_body_ended"_s, u"stream_ended_with_zero_answer"_s};
    // An empty error text is passed on as it is, while a null one gives way to
    // streamFailedMessage. Checking for emptiness instead of absence would merge the two cases.
    const struct {
        const char *name;
        FakeReply reply;
        APIError error;
        QStringList events;
        QString httpLine; // the status field of the second log line
    } cases[] = {
        {"error event", FakeReply::text(200, start + "{\"type\":\"error\",\"error\":\"Model overloaded\"}\n"),
         APIError::configuration(u"Model overloaded"_s), read + QStringList{u"error_event_received"_s}, u"200"_s},
        {"error event with an empty text", FakeReply::text(200, start + "{\"type\":\"error\",\"error\":\"\"}\n"),
         APIError::configuration(u""_s), read + QStringList{u"error_event_received"_s}, u"200"_s},
        {"error event without a text", FakeReply::text(200, start + "{\"type\":\"error\",\"error\":null}\n"),
         APIError::configuration(CodebaseAskService::streamFailedMessage),
         read + QStringList{u"error_event_received"_s}, u"200"_s},
        {"refused start with the service's text", FakeReply::json(500, R"({"error":"Repository not indexed"})"),
         APIError::configuration(u"Repository not indexed"_s),
         {u"request_started"_s, u"stream_http_response_received"_s}, u"500"_s},
        {"refused start without a text", FakeReply::text(503, "busy"),
         APIError::configuration(u"The Ask stream could not start."_s),
         {u"request_started"_s, u"stream_http_response_received"_s}, u"503"_s},
        {"text but no conversation id", FakeReply::text(200, "{\"type\":\"delta\",\"text\":\"Hi\"}\n"),
         APIError::streamEndedWithoutContent(),
         QStringList{u"request_started"_s, u"stream_http_response_received"_s, u"delta_event_received"_s} + ended,
         u"200"_s},
        {"an answer of white space only", FakeReply::text(200, start + "{\"type\":\"delta\",\"text\":\" \\n\\t \"}\n"),
         APIError::streamEndedWithoutContent(), read + QStringList{u"delta_event_received"_s} + ended, u"200"_s},
        {"heartbeats only", FakeReply::text(200, "{\"type\":\"heartbeat\"}\n{\"type\":\"heartbeat\"}\n"),
         APIError::streamEndedWithoutContent(),
         QStringList{u"request_started"_s, u"stream_http_response_received"_s} + ended, u"200"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a case would find the events and log lines of the cases before it in front
        // of its own. The updates may pile up, as they are not checked here.
        diagnostics.clear();
        capture->clear();
        service.enqueue(c.reply);

        const std::optional<APIError> error = failureOf<APIError>(stream(request()));

        // An empty optional is unequal to a real APIError, so this check also catches a missing
        // failure.
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(events(), c.events);
        const QStringList lines = capture->messages(u"ask-stream"_s);
        ASSERT_GE(lines.size(), 2);
        // The spaces around the field keep "200" from matching inside a longer value.
        EXPECT_TRUE(lines[1].contains(u" status="_s + c.httpLine + u" "_s)) << lines[1].toStdString();
        EXPECT_TRUE(lines[0].contains(u" status=none "_s));
    }
}

TEST_F(CodebaseAskServiceTest, KeepsTheConversationAndTheAnswerAsTheyCame)
{
    // A family emoji: seven code points, one character, 25 UTF-8 bytes.
    const QByteArray family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
    // "characters" counts what a reader sees as one character: the family emoji gives 1, although
    // its QString holds 11 UTF-16 units, four surrogate pairs and three joiners. White space
    // counts too, so "  a \n" gives 5.
    const struct {
        const char *name;
        std::optional<QString> requestConversation;
        QByteArray body;
        QString conversation;
        QString answer;
        qint64 characters;
    } cases[] = {
        {"a start without an id keeps the request's", u"conv-0"_s,
         "{\"type\":\"start\"}\n{\"type\":\"delta\",\"text\":\"More\"}\n", u"conv-0"_s, u"More"_s, 4},
        {"a start with an id replaces it", u"conv-0"_s,
         "{\"type\":\"start\",\"conversationId\":\"conv-1\"}\n{\"type\":\"delta\",\"text\":\"x\"}\n", u"conv-1"_s,
         u"x"_s, 1},
        {"surrounding white space is kept", std::nullopt,
         "{\"type\":\"start\",\"conversationId\":\"c\"}\n{\"type\":\"delta\",\"text\":\"  a \\n\"}\n", u"c"_s,
         u"  a \n"_s, 5},
        {"an emoji counts as one character", std::nullopt,
         "{\"type\":\"start\",\"conversationId\":\"c\"}\n{\"type\":\"delta\",\"text\":\"" + family + "\"}\n", u"c"_s,
         QString::fromUtf8(family), 1},
        {"a delta without text counts and changes nothing", std::nullopt,
         "{\"type\":\"start\",\"conversationId\":\"c\"}\n{\"type\":\"delta\",\"text\":\"a\"}\n{\"type\":\"delta\"}\n",
         u"c"_s, u"a"_s, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        diagnostics.clear();
        service.enqueue(FakeReply::text(200, c.body, "application/x-ndjson"));

        const CodebaseAnswerDTO answer = await(stream(request(c.requestConversation)));

        EXPECT_EQ(answer.conversationId, c.conversation);
        EXPECT_EQ(answer.answer, c.answer);
        EXPECT_EQ(diagnostics.last().characterCount, c.characters);
        // Counted in bytes as sent, so the emoji adds 25 here and 1 to the character count.
        EXPECT_EQ(diagnostics.last().responseByteCount, c.body.size());
    }
}

TEST_F(CodebaseAskServiceTest, FailsALineLongerThanSixteenMebibytesWithoutWaitingForItsEnd)
{
    const QByteArray start = "{\"type\":\"start\",\"conversationId\":\"c\"}\n";
    const QByteArray head = "{\"type\":\"delta\",\"text\":\"";
    const QByteArray tail = "\"}";
    // The limit covers the line without its line feed. head and tail take 24 + 2 = 26 bytes, so
    // the longest text that fits is the limit minus 26.
    const qsizetype limit = CodebaseAskService::maximumLineLength;

    // A line of exactly the limit is read.
    const QByteArray longest = head + QByteArray(limit - head.size() - tail.size(), 'x') + tail;
    service.enqueue(FakeReply{.chunks = {FakeChunk{.data = start + longest + "\n"}}});
    EXPECT_EQ(await(stream(request())).answer->size(), limit - head.size() - tail.size());

    // One byte more fails while the line is still open. Should the limit be
    // missed, the cancel ends the wait instead, and the check below fails.
    service.enqueue(FakeReply{.chunks = {FakeChunk{.data = start + QByteArray(limit + 1, 'x')}},
                              .stallAfterChunks = true});
    const CancellationToken guard = CancellationToken::create();
    // The lambda copies the token, so the timer holds no reference to a local of this test.
    QTimer::singleShot(30s, [guard] { guard.cancel(); });
    // Written out instead of EXPECT_THROW to tell the outcomes apart: an APIError must be the one
    // about the length, and a cancellation means the read was still waiting.
    try {
        await(stream(request(), guard));
        ADD_FAILURE() << "did not fail";
    } catch (const APIError &error) {
        EXPECT_EQ(error, APIError::configuration(CodebaseAskService::lineTooLongMessage));
    } catch (const CancellationError &) {
        ADD_FAILURE() << "waited for the end of the line";
    }
    // The server still holds the body open, so the client has to be the one that hangs up.
    EXPECT_TRUE(service.waitForConnectionsClosed(1));
}

} // namespace
} // namespace corvane::testing
