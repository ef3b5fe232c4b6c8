/*
 * Runs an APIClient against a local fake HTTP service to check two kinds of transfer: NDJSON
 * streams and multipart uploads. A test queues or routes a scripted reply, makes a client, awaits
 * the call, and then compares what the caller received with the request the service recorded.
 * Replies must be set up before the call that consumes them, and chunk delays and stalls decide
 * when bytes arrive. The stream tests cover line splitting, cancellation, redirects, refusals and
 * timeouts; the upload tests compare bodies byte for byte, with the random boundary read back from
 * the request header.
 */
#include "FakeSessionProvider.h"

#include "core/APIClient.h"
#include "platform/testing/CapturingLog.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::testing::await;
using corvane::testing::FakeChunk;
using corvane::testing::FakeReply;
using corvane::testing::FakeService;
using corvane::testing::RecordedRequest;

namespace {

const QString streamPath = QStringLiteral("/api/v1/ask/stream");
const QJsonObject question{{QStringLiteral("question"), QStringLiteral("Where is main?")}};

class StreamTest : public ::testing::Test {
protected:
    // Builds a client on the fixture's service, network manager and session. It gets pointers to
    // the last two, so it must not outlive the test. The long default timeout keeps stalled
    // replies from ending by themselves in tests that are not about time.
    APIClient makeClient(std::chrono::milliseconds timeout = 60s)
    {
        return APIClient(APIConfiguration::fromBaseURL(service.baseURL()), &network, &session,
                         APIClient::Settings{.timeout = timeout});
    }

    FakeService service;
    QNetworkAccessManager network;
    corvane::testing::FakeSessionProvider session;
    corvane::testing::ScopedLogCapture capture;
};

// Reads lines until the stream ends, noting whether each arrived before the
// service had sent everything.
QCoro::Task<QList<QByteArray>> readAll(APIByteStream &stream)
{
    QList<QByteArray> lines;
    // Only an empty optional ends the loop. An empty line is a present value of zero bytes, so it
    // is collected like the others.
    while (std::optional<QByteArray> line = co_await stream.nextLine())
        lines.append(*line);
    co_return lines;
}

TEST_F(StreamTest, DeliversLinesAsTheyArriveBeforeTheReplyEnds)
{
    // The cuts are placed on purpose: the second chunk ends one line with CRLF and begins the
    // next, whose rest comes in the third chunk. The reader has to drop the CR and join {"type"
    // with :"end"} into one line.
    service.enqueue(FakeReply{.headers = {{"Content-Type", "application/x-ndjson"}},
                              .chunks = {FakeChunk{.data = "{\"type\":\"start\"}\n"},
                                         FakeChunk{.data = "{\"type\":\"delta\",\"text\":\"a\"}\r\n{\"type\"",
                                                   .delayBefore = 100ms},
                                         FakeChunk{.data = ":\"end\"}\n", .delayBefore = 100ms}},
                              .stallAfterChunks = true});
    auto client = makeClient();
    std::optional<qint64> status;

    std::unique_ptr<APIByteStream> stream = await(client.streamNDJSON(
        streamPath, question,
        StreamOptions{.requestId = QStringLiteral("REQ-1"), .onStatus = [&status](qint64 s) { status = s; }}));
    QList<QByteArray> lines;
    // Exactly three reads, because the service stalls after the last chunk and a fourth would wait
    // until the timeout.
    for (int i = 0; i < 3; ++i)
        lines.append(await(stream->nextLine()).value_or("<end>"));

    // The reply never finished: every line arrived while it was still open.
    EXPECT_THAT(lines, ::testing::ElementsAre("{\"type\":\"start\"}", "{\"type\":\"delta\",\"text\":\"a\"}",
                                              "{\"type\":\"end\"}"));
    EXPECT_EQ(status, 200);
    const RecordedRequest request = service.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, R"({"question":"Where is main?"})");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("accept"), "application/x-ndjson");
    EXPECT_EQ(request.header("x-corvane-request-id"), "REQ-1");
    EXPECT_EQ(request.header("authorization"), "Bearer token-abc");
    EXPECT_EQ(request.header("x-workspace-id"), "ws-session");
    EXPECT_FALSE(request.hasHeader("x-corvane-caller"));
    // A successful stream leaves no log records, unlike an upload, which writes an api-finish
    // record.
    EXPECT_TRUE(capture->records().isEmpty());
    // The session was asked once, and without a trace.
    EXPECT_EQ(session.traces, QList<std::optional<QString>>{std::nullopt});
}

TEST_F(StreamTest, ReadsToTheEndIncludingALastLineWithoutBreak)
{
    service.enqueue(FakeReply{.chunks = {FakeChunk{.data = "one\ntwo\n"}, FakeChunk{.data = "three"}}});
    auto client = makeClient();

    // An empty request id must leave the header out altogether, not send it with an empty value.
    auto stream = await(client.streamNDJSON(streamPath, question, StreamOptions{.requestId = QStringLiteral("")}));

    EXPECT_THAT(await(readAll(*stream)), ::testing::ElementsAre("one", "two", "three"));
    EXPECT_FALSE(service.lastRequest().hasHeader("x-corvane-request-id"));
}

// Reads batches of lines until the stream ends, after `linesFirst` single
// lines.
QCoro::Task<QList<QByteArray>> readAllInBatches(APIByteStream &stream, int linesFirst = 0)
{
    // The single reads come first so that bytes they left in the buffer have to be handed over by
    // the batch reads that follow. For "one\ntwo\nthree\nfo" with one single read, the batches
    // must start at "two".
    QList<QByteArray> lines;
    for (int i = 0; i < linesFirst; ++i) {
        if (std::optional<QByteArray> line = co_await stream.nextLine())
            lines.append(*line);
    }
    while (std::optional<APIByteStream::Lines> batch = co_await stream.nextLines()) {
        // The end is told by an empty optional, never by an empty batch, so a caller may use the
        // first line of a batch without checking its size.
        EXPECT_FALSE(batch->isEmpty());
        // The lines are views, so each is copied into bytes of its own before the next pass
        // replaces the batch.
        for (const QByteArrayView line : *batch)
            lines.append(line.toByteArray());
    }
    co_return lines;
}

TEST_F(StreamTest, ReadsLinesInBatchesAsLineByLineReadingDoes)
{
    // This is 307200 bytes. The case below sends it in pieces of 1000, 204800 and 101400 bytes,
    // with a short line before it in the first chunk and "end" after it in the last.
    const QByteArray longLine(300 * 1024, 'x');
    // Each row gives the chunks as sent and the lines expected. A break is LF with an optional CR
    // before it, even when the two come in different chunks; a CR without LF is ordinary content.
    // A final LF does not open another line, so "\n\none\n" and "\n" give four lines, not five.
    const struct {
        const char *name;
        QList<QByteArray> chunks;
        QList<QByteArray> lines;
        int linesFirst = 0;
    } cases[] = {
        {"lines split across chunks", {"one\ntw", "o\nthr", "ee\n"}, {"one", "two", "three"}},
        {"a last line without a break", {"one\ntwo\nthr", "ee"}, {"one", "two", "three"}},
        {"CRLF, split between chunks", {"one\r\ntwo\r", "\nthree\r\n"}, {"one", "two", "three"}},
        {"a lone CR stays in its line", {"a\rb\n\r"}, {"a\rb", "\r"}},
        {"empty lines", {"\n\none\n", "\n"}, {"", "", "one", ""}},
        {"a line longer than many chunks",
         {"start\n" + longLine.left(1000), longLine.mid(1000, 200 * 1024), longLine.mid(1000 + 200 * 1024) + "\nend"},
         {"start", longLine, "end"}},
        {"lines left buffered by a single read come first", {"one\ntwo\nthree\nfo", "ur\n"},
         {"one", "two", "three", "four"}, 1},
    };
    auto client = makeClient();
    for (const auto &example : cases) {
        SCOPED_TRACE(example.name);
        QList<FakeChunk> chunks;
        // Only the first chunk goes out at once. The pause before each later one makes it likely
        // to arrive in a read of its own, which the split cases depend on.
        for (const QByteArray &chunk : example.chunks)
            chunks.append(FakeChunk{.data = chunk, .delayBefore = chunks.isEmpty() ? 0ms : 20ms});
        service.enqueue(FakeReply{.chunks = chunks});
        auto stream = await(client.streamNDJSON(streamPath, question));

        const QList<QByteArray> lines = await(readAllInBatches(*stream, example.linesFirst));

        // Compared whole, not printed: one of the lines is 300 KB.
        EXPECT_EQ(lines.size(), example.lines.size());
        EXPECT_TRUE(lines == example.lines);
    }
}

TEST_F(StreamTest, AbandoningTheStreamClosesTheConnection)
{
    service.enqueue(FakeReply{.chunks = {FakeChunk{.data = "first\n"}}, .stallAfterChunks = true});
    auto client = makeClient();

    auto stream = await(client.streamNDJSON(streamPath, question));
    EXPECT_EQ(await(stream->nextLine()), QByteArray("first"));
    // Destroying the stream is all the caller does here. The service stalls and keeps its side
    // open, so the close it waits for below has to come from the client.
    stream.reset();

    EXPECT_TRUE(service.waitForConnectionsClosed(1));
}

TEST_F(StreamTest, CancellingAWaitingReadEndsItWithCancellationError)
{
    service.enqueue(FakeReply{.chunks = {FakeChunk{.data = "first\n"}}, .stallAfterChunks = true});
    auto client = makeClient();
    const CancellationToken token = CancellationToken::create();

    auto stream = await(client.streamNDJSON(streamPath, question, StreamOptions{.cancellation = token}));
    EXPECT_EQ(await(stream->nextLine()), QByteArray("first"));
    // The timer fires from the event loop that runs while the read below is awaited, so the token
    // is cancelled in the middle of the wait and not before it.
    QTimer::singleShot(50ms, [&token] { token.cancel(); });

    EXPECT_THROW(await(stream->nextLine()), CancellationError);
    EXPECT_TRUE(service.waitForConnectionsClosed(1));
}

TEST_F(StreamTest, DroppingTheStreamEndsAWaitingReadWithCancellationError)
{
    using Read = std::function<QCoro::Task<std::optional<QByteArray>>(APIByteStream &)>;
    // The three ways of reading are brought to one signature so that one loop can test them. The
    // expected first values differ because nextChunk hands over raw bytes, line break included,
    // while the other two strip it.
    const struct {
        const char *name;
        Read read;
        QByteArray first;
    } reads[] = {
        {"nextLine", [](APIByteStream &stream) { return stream.nextLine(); }, "first"},
        {"nextChunk", [](APIByteStream &stream) { return stream.nextChunk(); }, "first\n"},
        {"nextLines",
         [](APIByteStream &stream) -> QCoro::Task<std::optional<QByteArray>> {
             const std::optional<APIByteStream::Lines> lines = co_await stream.nextLines();
             co_return lines ? std::optional((*lines)[0].toByteArray()) : std::nullopt;
         },
         "first"},
    };
    auto client = makeClient();
    int closed = 0;
    for (const auto &read : reads) {
        SCOPED_TRACE(read.name);
        service.enqueue(FakeReply{.chunks = {FakeChunk{.data = "first\n"}}, .stallAfterChunks = true});
        std::unique_ptr<APIByteStream> stream = await(client.streamNDJSON(streamPath, question));
        // Consumes the only data there is, so that the second read has nothing buffered and must
        // wait.
        EXPECT_EQ(await(read.read(*stream)), read.first);

        // The owner lets the stream go from a slot while a read waits on it.
        QTimer::singleShot(50ms, [&stream] { stream.reset(); });
        EXPECT_THROW(await(read.read(*stream)), CancellationError);

        // Shows that the timer did drop the stream, so the cancellation came from its destruction
        // and not from some other end of the read.
        EXPECT_EQ(stream, nullptr);
        // The service counts closed connections over its whole life, so the expected number grows
        // by one per pass: 1, 2, 3.
        EXPECT_TRUE(service.waitForConnectionsClosed(++closed));
    }
}

TEST_F(StreamTest, FollowsASameOriginRedirectAndJudgesTheFinalReply)
{
    struct Case {
        int status;
        QByteArray followedMethod; // 302 turns the POST into a GET, as for every request
        QByteArray followedBody;
    };
    const QByteArray body = R"({"question":"Where is main?"})";
    for (const Case &c : {Case{302, "GET", ""}, Case{307, "POST", body}, Case{308, "POST", body}}) {
        SCOPED_TRACE(c.status);
        // Fresh connections, and the redirect closes its own: on a kept-alive
        // connection Qt 6.4 now and then sends the first request again after
        // a 307 or 308 and fails the reply ("Unknown error"), REST requests too.
        QNetworkAccessManager caseNetwork;
        APIClient client(APIConfiguration::fromBaseURL(service.baseURL()), &caseNetwork, &session);
        FakeReply redirect = FakeReply::redirect(c.status, "/api/v1/ask/stream/v2");
        redirect.headers.append({QByteArrayLiteral("Connection"), QByteArrayLiteral("close")});
        // The first path answers with the redirect under test, and the second exists only for the
        // method expected after it. A client that kept POST after a 302 would not find its route.
        service.route("POST", "/api/v1/ask/stream", redirect);
        service.route(c.followedMethod, "/api/v1/ask/stream/v2",
                      FakeReply{.chunks = {FakeChunk{.data = "one\n"}, FakeChunk{.data = "two\n"}}});
        QList<qint64> statuses;

        auto stream = await(client.streamNDJSON(
            streamPath, question, StreamOptions{.onStatus = [&statuses](qint64 s) { statuses.append(s); }}));

        EXPECT_THAT(await(readAll(*stream)), ::testing::ElementsAre("one", "two"));
        // Only the final 200 is reported; the status of a redirect that is followed must not reach
        // the callback.
        EXPECT_EQ(statuses, QList<qint64>{200});
        const RecordedRequest followed = service.lastRequest();
        EXPECT_EQ(followed.method, c.followedMethod);
        EXPECT_EQ(followed.path, "/api/v1/ask/stream/v2");
        EXPECT_EQ(followed.body, c.followedBody);
        // The redirected request must carry the credentials too, which is acceptable because it
        // stays on the same origin.
        EXPECT_EQ(followed.header("authorization"), "Bearer token-abc");
    }
    // Three cases with two requests each, the redirected one and its follow-up. A larger number
    // would mean that something was sent twice.
    EXPECT_EQ(service.requestCount(), 6);
}

TEST_F(StreamTest, ARedirectToAnotherOriginIsNotFollowed)
{
    // A second service has an address of its own and so counts as another origin. Its queued reply
    // would be served if the client did follow, which makes a mistake visible.
    FakeService elsewhere;
    elsewhere.enqueue(FakeReply{.chunks = {FakeChunk{.data = "stolen\n"}}});
    // A 307 keeps method and body, so following it would hand the question to the other origin.
    service.route("POST", "/api/v1/ask/stream",
                  FakeReply::redirect(307, elsewhere.url(QStringLiteral("/steal")).toEncoded()));
    auto client = makeClient();
    QList<qint64> statuses;

    try {
        await(client.streamNDJSON(streamPath, question,
                                  StreamOptions{.onStatus = [&statuses](qint64 s) { statuses.append(s); }}));
        ADD_FAILURE() << "a redirect to another origin must not be followed";
    } catch (const NetworkError &error) {
        EXPECT_EQ(error.code(), QNetworkReply::InsecureRedirectError);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("The service redirected the request to another address."));
    }

    // The redirect is the final reply here.
    EXPECT_EQ(statuses, QList<qint64>{307});
    // Gives a stray request 200 ms to arrive; checking the count at once could pass before it got
    // there.
    EXPECT_FALSE(elsewhere.waitForRequests(1, 200ms));
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST_F(StreamTest, ARefusedStreamFailsWithTheServicesSentence)
{
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        QString message;
    };
    // Only a JSON object whose "error" is a string supplies the message, and that string is kept
    // as sent, outer spaces and emptiness included. Everything else, be it HTML, an array or a
    // nested object, gives the fixed sentence. The HTTP status does not influence the choice.
    const QList<Case> cases = {
        {"JSON error, kept exactly", 403, R"({"error":"  Ask is not enabled for this workspace. ","code":"x"})",
         QStringLiteral("  Ask is not enabled for this workspace. ")},
        {"empty error stays empty", 400, R"({"error":""})", QString()},
        {"HTML body", 500, "<html><body>Server error</body></html>", QStringLiteral("The Ask stream could not start.")},
        {"error of another type", 422, R"({"error":{"text":"no"}})", QStringLiteral("The Ask stream could not start.")},
        {"JSON array", 409, R"(["error"])", QStringLiteral("The Ask stream could not start.")},
    };
    auto client = makeClient();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.enqueue(FakeReply::json(c.status, c.body));
        std::optional<qint64> status;
        try {
            await(client.streamNDJSON(streamPath, question,
                                      StreamOptions{.onStatus = [&status](qint64 s) { status = s; }}));
            ADD_FAILURE() << "a refused stream must fail";
        } catch (const APIError &error) {
            EXPECT_EQ(error, APIError::configuration(c.message));
        }
        // The status is reported even though the call then throws, so a caller can rely on the
        // callback for refusals as well.
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(StreamTest, ReadsNoMoreThan8000BytesOfARefusal)
{
    // Valid JSON only when read whole; and the body never ends, so reading
    // past the limit would hang.
    const QByteArray body = R"({"error":")" + QByteArray(9000, 'x') + R"("})";
    service.enqueue(FakeReply{.status = 403,
                              .headers = {{"Content-Type", "application/json"}},
                              .chunks = {FakeChunk{.data = body}},
                              .stallAfterChunks = true});
    auto client = makeClient();

    try {
        await(client.streamNDJSON(streamPath, question));
        ADD_FAILURE() << "a refused stream must fail";
    } catch (const APIError &error) {
        EXPECT_EQ(error, APIError::configuration(QStringLiteral("The Ask stream could not start.")));
    }
}

TEST_F(StreamTest, AFailureBeforeTheHeadIsTheNetworkErrorItself)
{
    // Nothing accepts connections at this address, so no HTTP status ever exists. The caller must
    // get the NetworkError with its code, not an APIError made from it.
    APIClient client(APIConfiguration::fromBaseURL(FakeService::refusingURL()), &network);

    try {
        await(client.streamNDJSON(streamPath, question));
        ADD_FAILURE() << "expected a network error";
    } catch (const NetworkError &error) {
        EXPECT_EQ(error.code(), QNetworkReply::ConnectionRefusedError);
    }
}

TEST_F(StreamTest, TheTimeoutCutsOnlyASilentStream)
{
    QList<FakeChunk> steady;
    for (int i = 0; i < 8; ++i)
        steady.append(FakeChunk{.data = QByteArray::number(i) + "\n", .delayBefore = 100ms});
    // The two replies are served in the order queued: the steady one to the first stream, the
    // stalling one to the second.
    service.enqueue(FakeReply{.chunks = steady});
    service.enqueue(FakeReply{.chunks = {FakeChunk{.data = "first\n"}}, .stallAfterChunks = true});
    auto client = makeClient(300ms);

    // 800 ms in all, never more than 100 ms of silence.
    auto steadyStream = await(client.streamNDJSON(streamPath, question));
    EXPECT_EQ(await(readAll(*steadyStream)).size(), 8);

    auto silentStream = await(client.streamNDJSON(streamPath, question));
    EXPECT_EQ(await(silentStream->nextLine()), QByteArray("first"));
    // After "first" nothing more comes, so about 300 ms of silence must end this read with a
    // network error rather than with a normal end of stream.
    EXPECT_THROW(await(silentStream->nextLine()), NetworkError);
}

// The answer stream is one long transfer by design: the total limit of
// requests does not cut it, only its silence does.
TEST_F(StreamTest, AStreamOutlastsTheTotalLimitOfRequests)
{
    // Eight chunks at 100 ms take about 800 ms, twice the total limit of 400 ms set below, while
    // each gap stays well under the 300 ms silence limit. Only the total limit could cut this
    // stream.
    QList<FakeChunk> steady;
    for (int i = 0; i < 8; ++i)
        steady.append(FakeChunk{.data = QByteArray::number(i) + "\n", .delayBefore = 100ms});
    service.enqueue(FakeReply{.chunks = steady});
    APIClient client(APIConfiguration::fromBaseURL(service.baseURL()), &network, &session,
                     APIClient::Settings{.timeout = 300ms, .totalTimeout = 400ms});

    auto stream = await(client.streamNDJSON(streamPath, question));

    EXPECT_EQ(await(readAll(*stream)).size(), 8);
}

// Reuses the service, client and log capture of the stream tests and adds a way to recover the
// boundary, which differs for each upload and so cannot be written into expected bodies.
class UploadTest : public StreamTest {
protected:
    // The boundary the client announced in Content-Type.
    static QByteArray boundaryOf(const RecordedRequest &request)
    {
        // A missing header becomes empty text, which fails the prefix check below with a readable
        // message. The check is an EXPECT because a fatal gtest assertion cannot be used in a
        // function that returns a value.
        const QByteArray type = request.header("content-type").value_or(QByteArray());
        const QByteArray prefix = "multipart/form-data; boundary=";
        EXPECT_TRUE(type.startsWith(prefix)) << type.toStdString();
        return type.mid(prefix.size());
    }
};

TEST_F(UploadTest, WritesTheExactMultipartLayout)
{
    service.enqueue(FakeReply::json(201, R"({"id":"t1"})"));
    auto client = makeClient();
    // The length is given because the data starts with a zero byte, where a scan for the end would
    // stop. It counts the 35 characters written plus the terminating zero of the literal. The
    // content also holds CRLF and text that resembles a boundary, all of which must pass through
    // unchanged.
    const QByteArray binary("\x00\xff\xfe\r\n--CorvaneBoundary-not-really\r\n", 36);

    const QJsonObject reply = await(client.uploadMultipart<QJsonObject>(
        QStringLiteral("/api/v1/tasks"),
        {{QStringLiteral("title"), QStringLiteral("Fix login")}, {QStringLiteral("description"), QStringLiteral("Two\nlines")}},
        {APIClient::MultipartFile{.fieldName = QStringLiteral("attachments"), .filename = QStringLiteral("empty.png"),
                                  .mimeType = QStringLiteral("image/png"), .data = {}},
         APIClient::MultipartFile{.fieldName = QStringLiteral("attachments"), .filename = QStringLiteral("shot.webp"),
                                  .mimeType = QStringLiteral("image/webp"), .data = binary}},
        {.caller = QStringLiteral("TaskService.create")}));

    EXPECT_EQ(reply.value(u"id").toString(), QStringLiteral("t1"));
    const RecordedRequest request = service.lastRequest();
    const QByteArray boundary = boundaryOf(request);
    // A fixed prefix followed by a UUID in upper case.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^CorvaneBoundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(QString::fromLatin1(boundary))
                    .hasMatch());
    // Here --B stands for the boundary line and @ for the binary data. Fields come first, sorted
    // by name, so description precedes title although the call lists them the other way round;
    // files follow in the order given. Each content ends with CRLF, which is why the empty file
    // still has a line of its own.
    QByteArray golden = "--B\r\n"
                        "Content-Disposition: form-data; name=\"description\"\r\n\r\n"
                        "Two\nlines\r\n"
                        "--B\r\n"
                        "Content-Disposition: form-data; name=\"title\"\r\n\r\n"
                        "Fix login\r\n"
                        "--B\r\n"
                        "Content-Disposition: form-data; name=\"attachments\"; filename=\"empty.png\"\r\n"
                        "Content-Type: image/png\r\n\r\n"
                        "\r\n"
                        "--B\r\n"
                        "Content-Disposition: form-data; name=\"attachments\"; filename=\"shot.webp\"\r\n"
                        "Content-Type: image/webp\r\n\r\n"
                        "@\r\n"
                        "--B--\r\n";
    // Also fills in the closing line, since --B-- begins with the same mark. The binary data goes
    // in afterwards, so its own bytes are never searched for the mark.
    golden.replace("--B", "--" + boundary);
    golden.replace("@", binary);
    EXPECT_EQ(request.body, golden);
    // It is an ordinary request: headers, records and all.
    EXPECT_EQ(request.header("x-corvane-caller"), "TaskService.create");
    EXPECT_EQ(request.header("authorization"), "Bearer token-abc");
    EXPECT_EQ(capture->messages(QStringLiteral("performance"), QStringLiteral("api-finish")).size(), 1);
}

TEST_F(UploadTest, AnEmptyUploadSendsOnlyTheClosingLineAndBoundariesAreNeverShared)
{
    service.enqueue(FakeReply::json(200, "{}"));
    service.enqueue(FakeReply::json(200, "{}"));
    auto client = makeClient();

    await(client.uploadMultipart<QJsonObject>(QStringLiteral("/u"), {}, {}));
    await(client.uploadMultipart<QJsonObject>(QStringLiteral("/u"), {}, {}));

    const QList<RecordedRequest> requests = service.requests();
    // Fatal on purpose: the lines below index both requests.
    ASSERT_EQ(requests.size(), 2);
    const QByteArray first = boundaryOf(requests[0]);
    // With no fields and no files, the body is the closing line alone, with no opening boundary
    // before it.
    EXPECT_EQ(requests[0].body, "--" + first + "--\r\n");
    EXPECT_NE(first, boundaryOf(requests[1]));
}

TEST_F(UploadTest, HostileNamesCannotForgeAHeaderOrAPart)
{
    service.enqueue(FakeReply::json(200, "{}"));
    auto client = makeClient();
    // Tries to leave the quoted name with a quote, then to add a header and a blank line with
    // CRLF. It is used as field name and as file name, since both end up in a quoted header value.
    const QString hostile = QStringLiteral("a\"; x=\"1\r\nContent-Type: text/html\r\n\r\n--evil");

    await(client.uploadMultipart<QJsonObject>(
        QStringLiteral("/u"), {{hostile, QStringLiteral("v")}},
        {APIClient::MultipartFile{.fieldName = hostile, .filename = hostile, .mimeType = QStringLiteral("text/plain"),
                                  .data = "d"}}));

    const RecordedRequest request = service.lastRequest();
    const QByteArray boundary = boundaryOf(request);
    // Splitting at LF leaves the CR on each header line, hence the trailing \r in the strings
    // looked for below.
    const QList<QByteArray> parts = request.body.split('\n');
    // Only the quote, CR and LF are replaced, by %22, %0D and %0A. Other characters stay, so the
    // text "Content-Type: " survives inside the name but no longer starts a line.
    const QByteArray encoded = "a%22; x=%221%0D%0AContent-Type: text/html%0D%0A%0D%0A--evil";
    EXPECT_TRUE(parts.contains("Content-Disposition: form-data; name=\"" + encoded + "\"\r"));
    EXPECT_TRUE(parts.contains("Content-Disposition: form-data; name=\"" + encoded + "\"; filename=\"" + encoded + "\"\r"));
    // The one line that starts this way is the file's own text/plain header; a raw CRLF in a name
    // would add more.
    EXPECT_EQ(std::count_if(parts.cbegin(), parts.cend(), [](const QByteArray &line) { return line.startsWith("Content-Type: "); }), 1);
    // One boundary for the field, one for the file and one in the closing line.
    EXPECT_EQ(request.body.count("--" + boundary), 3);
}

TEST_F(UploadTest, WritesAFilesContentTypeOnlyWhenItIsAPlainMediaType)
{
    struct Case {
        QString mimeType;
        bool written;
    };
    // Accepted is a type and a subtype, both non-empty, with one slash between them. Control
    // characters, parameters, a second slash and non-ASCII letters each rule a value out, even a
    // harmless parameter such as a charset.
    const QList<Case> cases = {
        {QStringLiteral("image/png"), true},
        {QStringLiteral("application/vnd.corvane+json"), true},
        {QStringLiteral("text/html\r\nX-Forged: 1"), false},
        {QStringLiteral("text/html\nX-Forged: 1"), false},
        {QStringLiteral("image/png\r"), false},
        {QStringLiteral("image/png") + QChar(u'\0'), false},
        {QStringLiteral("text/plain; charset=utf-8"), false},
        {QStringLiteral("image"), false},
        {QStringLiteral("image/"), false},
        {QStringLiteral("/png"), false},
        {QStringLiteral("a/b/c"), false},
        {QStringLiteral("image/p\u00F1g"), false},
        {QString(), false},
    };
    auto client = makeClient();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mimeType.toStdString());
        service.enqueue(FakeReply::json(200, "{}"));

        await(client.uploadMultipart<QJsonObject>(
            QStringLiteral("/u"), {},
            {APIClient::MultipartFile{.fieldName = QStringLiteral("file"), .filename = QStringLiteral("f.bin"),
                                      .mimeType = c.mimeType, .data = "DATA"}}));

        const RecordedRequest request = service.lastRequest();
        const QByteArray boundary = boundaryOf(request);
        QByteArray golden = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f.bin\"\r\n";
        // A rejected type drops only its header line. The part itself, with its name and data, is
        // still sent and the upload succeeds.
        if (c.written)
            golden += "Content-Type: " + c.mimeType.toUtf8() + "\r\n";
        golden += "\r\nDATA\r\n--B--\r\n";
        golden.replace("--B", "--" + boundary);
        EXPECT_EQ(request.body, golden);
    }
}

} // namespace
