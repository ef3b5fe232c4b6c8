/*
 * Checks FakeService, an HTTP server for tests, from the client's side. Most tests script replies
 * by queue, route or handler, send requests through a real QNetworkAccessManager, and compare both
 * the answer received and the request recorded. One test writes bytes to a plain socket instead,
 * because the network manager would not send chunked, pipelined or malformed requests on demand.
 * The connection tests rely on the service's counts of opened and closed connections, and wait for
 * a close before they send the next request.
 */
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace corvane::testing {

namespace {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// What a finished reply held, copied out so that it outlives the QNetworkReply.
struct Answer {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Stays 0 when the connection ended before a status line arrived.
    int status = 0;
    QByteArray reason;
    QByteArray body;
    HeaderList headers;

    // Returns the first header of that name in whatever letter case. A missing header and an empty
    // one both give an empty array.
    QByteArray header(QByteArrayView name) const
    {
        for (const auto &[key, value] : headers) {
            if (name.compare(key, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

class FakeServiceTest : public ::testing::Test {
protected:
    FakeServiceTest()
    {
        network.setTransferTimeout(5000); // a broken fake fails the test instead of hanging it
        // With Qt's default policy a 302 would be followed to its target, and the test would see
        // the second answer in place of the redirect.
        network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    // A fatal assertion returns from the function it stands in, which a constructor does not
    // allow; failing here also makes GoogleTest skip the test body.
    void SetUp() override { ASSERT_TRUE(service.isListening()); }

    QNetworkRequest request(const QString &target, const HeaderList &headers = {}) const
    {
        QNetworkRequest request(service.url(target));
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        return request;
    }

    // The parameters are taken by value because the coroutine suspends at co_await, and a
    // reference to a caller's temporary could be gone when it resumes.
    QCoro::Task<Answer> fetch(QByteArray verb, QString target, QByteArray body = {}, HeaderList headers = {})
    {
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request(target, headers), verb, body));
        co_await reply.get();
        // Everything is read here, before the unique_ptr deletes the reply at the end of the
        // coroutine.
        co_return Answer{
            .error = reply->error(),
            .status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            .reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(),
            .body = reply->readAll(),
            .headers = reply->rawHeaderPairs(),
        };
    }

    Answer get(const QString &target, HeaderList headers = {})
    {
        return await(fetch(QByteArrayLiteral("GET"), target, {}, std::move(headers)));
    }

    // Declared before the network manager and so destroyed after it: the client goes first, while
    // its server still exists.
    FakeService service;
    QNetworkAccessManager network;
};

// The target mixes an encoded slash, an encoded space and an empty value, which a server that
// decoded or normalised it would change.
TEST_F(FakeServiceTest, RecordsMethodRawTargetHeadersAndBody)
{
    service.enqueue(FakeReply::json(201, QByteArrayLiteral(R"({"id":"t1"})")));
    const QByteArray body = QByteArrayLiteral(R"({"title":"caf\xc3\xa9"})");
    // Connected before the request is sent, since a spy misses signals emitted earlier.
    QSignalSpy received(&service, &FakeService::requestReceived);

    const Answer answer = await(fetch(QByteArrayLiteral("POST"), QStringLiteral("/v1/tasks/a%2Fb/notes?cursor=x%20y&empty="),
                                      body, {{"X-Caller", "TasksViewModel.detail"}, {"Content-Type", "application/json"}}));

    EXPECT_EQ(answer.status, 201);
    ASSERT_EQ(service.requestCount(), 1);
    const RecordedRequest request = service.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/tasks/a%2Fb/notes?cursor=x%20y&empty=");
    // Had %2F been decoded, the path would gain a segment: a/b in place of a%2Fb.
    EXPECT_EQ(request.path, "/v1/tasks/a%2Fb/notes");
    EXPECT_EQ(request.query, QByteArray("cursor=x%20y&empty="));
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.header("x-caller"), QByteArray("TasksViewModel.detail"));
    // The test did not set this header; the network manager adds it. Looking it up in capitals
    // also shows that the letter case of the name does not matter.
    EXPECT_EQ(request.header("CONTENT-LENGTH"), QByteArray::number(body.size()));
    EXPECT_FALSE(request.hasHeader("X-Missing"));
    EXPECT_FALSE(request.header("X-Missing").has_value());
    EXPECT_TRUE(request.headers.contains(QPair<QByteArray, QByteArray>("X-Caller", "TasksViewModel.detail")))
        << "header names are kept as sent";
    ASSERT_EQ(received.count(), 1);
    // The signal carries the same record that the service stores.
    EXPECT_EQ(received.at(0).at(0).value<RecordedRequest>(), request);
}

// An absent and an empty QByteArray compare equal, so the query has to be optional for "/p" and
// "/p?" to differ.
TEST_F(FakeServiceTest, TellsAnAbsentQueryFromAnEmptyOne)
{
    // The first question mark ends the path and later ones belong to the query: "/p?x?y" gives
    // "/p" and "x?y".
    const struct {
        const char *target;
        std::optional<QByteArray> query;
    } cases[] = {
        {"/p", std::nullopt},
        {"/p?", QByteArray("")},
        {"/p?a=1&b=%3F", QByteArray("a=1&b=%3F")},
        {"/p?x?y", QByteArray("x?y")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        get(QString::fromLatin1(c.target));
        // Nothing is scripted, so the client gets a 404, but the request is recorded all the same.
        const RecordedRequest request = service.lastRequest();
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.path, "/p");
        EXPECT_EQ(request.query, c.query);
    }
}

// Byte-level client: a chunked body and a pipelined second request, the
// first one split mid-body, then a malformed request on the same connection.
TEST_F(FakeServiceTest, DecodesPipelinedChunkedAndFixedLengthRequestsFromOneStream)
{
    service.enqueue(FakeReply::text(201, QByteArrayLiteral("first")));
    service.enqueue(FakeReply::text(202, QByteArrayLiteral("second")));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, service.port());
    ASSERT_TRUE(socket.waitForConnected(5000));

    // The first chunk is 5 bytes, "hello", with an extension after the semicolon that is not part
    // of the data. The second announces 7 bytes and only 4 of them, ", wo", are sent for now.
    socket.write("POST /upload HTTP/1.1\r\nHost: fake\r\nTransfer-Encoding: chunked\r\n\r\n"
                 "5;note=x\r\nhello\r\n7\r\n, wo");
    EXPECT_FALSE(service.waitForRequests(1, 100ms)) << "recorded before its body was complete";
    // "rld" brings the 3 missing bytes. The chunk of size 0 ends the data, a trailer follows, and
    // the same write carries the whole second request.
    socket.write("rld\r\n0\r\nX-Trailer: t\r\n\r\n"
                 "PUT /second?q HTTP/1.1\r\nHost: fake\r\nContent-Length: 3\r\n\r\nabc");
    ASSERT_TRUE(service.waitForRequests(2));

    const QList<RecordedRequest> requests = service.requests();
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "hello, world");
    // A field sent after the last chunk is not mixed in with the request's headers.
    EXPECT_FALSE(requests[0].hasHeader("X-Trailer"));
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].query, QByteArray("q"));
    EXPECT_EQ(requests[1].body, "abc");
    EXPECT_EQ(requests[0].connection, requests[1].connection);

    QByteArray received;
    // The replies may arrive in several pieces, so they are collected until the second body is
    // complete.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        received += socket.readAll();
        return received.endsWith("second");
    }));
    const qsizetype first = received.indexOf("HTTP/1.1 201 Created\r\n");
    const qsizetype second = received.indexOf("HTTP/1.1 202 Accepted\r\n");
    // Position 0 means that nothing was sent before the first reply; the second must follow it, in
    // the order of the requests.
    EXPECT_EQ(first, 0);
    EXPECT_GT(second, first);
    EXPECT_TRUE(received.contains("Content-Length: 5\r\n"));
    // The second status line starts right after the 5 bytes of "first". The two literals are one
    // string to the compiler.
    EXPECT_TRUE(received.contains("\r\n\r\nfirst" "HTTP/1.1 202"));

    // Emptied so that the check for the 400 reply can look at the very start of the text.
    received.clear();
    socket.write("NOT A REQUEST\r\n\r\n");
    ASSERT_TRUE(service.waitForConnectionsClosed(1));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }));
    // Bytes still buffered stay readable after the socket has disconnected.
    received += socket.readAll();
    EXPECT_TRUE(received.startsWith("HTTP/1.1 400 Bad Request\r\n")) << received.toStdString();
    EXPECT_EQ(service.requestCount(), 2) << "a malformed request is not recorded";
}

// The steps share one service, so their order matters: "/a" takes q1, the routed request leaves q2
// in place for the POST, and "/b" then finds the queue empty.
TEST_F(FakeServiceTest, AnswersTheQueueInArrivalOrderAndRoutesBeforeIt)
{
    service.enqueue(FakeReply::text(200, QByteArrayLiteral("q1")));
    service.enqueue(FakeReply::text(200, QByteArrayLiteral("q2")));
    service.route("GET", "/fixed", FakeReply::text(200, QByteArrayLiteral("routed")));

    const struct {
        const char *verb;
        const char *target;
        int status;
        QByteArray body;
    } steps[] = {
        {"GET", "/a", 200, "q1"},
        {"GET", "/fixed?page=2", 200, "routed"}, // routes match the path without its query
        {"POST", "/fixed", 200, "q2"},           // and only their method
        {"GET", "/fixed", 200, "routed"},        // and answer every time
        {"GET", "/b", 404, R"({"error":"No scripted reply"})"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.target);
        const Answer answer = await(fetch(step.verb, QString::fromLatin1(step.target)));
        EXPECT_EQ(answer.status, step.status);
        EXPECT_EQ(answer.body, step.body);
    }
    // The built-in 404 has a JSON body, and its header must say so.
    EXPECT_EQ(get(QStringLiteral("/c")).header("Content-Type"), "application/json");
}

// A route and a queued reply both stand ready, so the answer shows which source was asked first.
TEST_F(FakeServiceTest, HandlerTakesPrecedenceOverRoutesAndTheQueue)
{
    service.route("GET", "/fixed", FakeReply::text(200, QByteArrayLiteral("routed")));
    service.enqueue(FakeReply::text(200, QByteArrayLiteral("queued")));
    service.setHandler([](const RecordedRequest &request) {
        // The status 299 differs from the 200 of the other two sources, and the body repeats the
        // request to show what the handler was given.
        return FakeReply::text(299, "handled " + request.method + ' ' + request.target);
    });

    const Answer handled = get(QStringLiteral("/fixed?x=1"));
    EXPECT_EQ(handled.status, 299);
    EXPECT_EQ(handled.body, "handled GET /fixed?x=1");

    // An empty function removes the handler, and the routes and the queue answer again.
    service.setHandler({});
    EXPECT_EQ(get(QStringLiteral("/fixed")).body, "routed");
    EXPECT_EQ(get(QStringLiteral("/other")).body, "queued") << "the handler must not consume the queue";
}

TEST_F(FakeServiceTest, BuildsEachKindOfReplyAsScripted)
{
    FakeReply renamed = FakeReply::text(503, QByteArrayLiteral("busy"));
    renamed.reason = QByteArrayLiteral("Try Later");
    FakeReply late = FakeReply::text(200, QByteArrayLiteral("late"));
    late.delay = 50ms;
    FakeReply closed;
    closed.closeWithoutReply = true;
    FakeReply truncated;
    // Ten bytes are announced and five sent, so the client reports an error but keeps the status
    // and the five bytes.
    truncated.raw = QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort");
    FakeReply verbatim;
    verbatim.raw = QByteArrayLiteral("HTTP/1.1 418 Teapot\r\nX-Raw: 1\r\nContent-Length: 4\r\n\r\ntea!");

    const struct {
        const char *name;
        FakeReply reply;
        // Whether Qt reports an error. It does so for 4xx and 5xx statuses too, so "own reason"
        // and "raw" count as failing although their replies arrive whole.
        bool fails;
        int status;
        QByteArray reason;
        QByteArray body;
        // Left empty where a case has no header to check.
        QByteArray headerName;
        QByteArray headerValue;
    } cases[] = {
        {"json", FakeReply::json(201, "{}"), false, 201, "Created", "{}", "Content-Type", "application/json"},
        {"text", FakeReply::text(200, "a,b", "text/csv"), false, 200, "OK", "a,b", "Content-Type", "text/csv"},
        {"own reason", renamed, true, 503, "Try Later", "busy", "Content-Length", "4"},
        {"redirect", FakeReply::redirect(302, "/elsewhere"), false, 302, "Found", "", "Location", "/elsewhere"},
        {"no content", FakeReply{.status = 204}, false, 204, "No Content", "", "", ""},
        {"delayed", late, false, 200, "OK", "late", "", ""},
        {"raw", verbatim, true, 418, "Teapot", "tea!", "X-Raw", "1"},
        {"truncated raw", truncated, true, 200, "OK", "short", "", ""},
        {"closed without reply", closed, true, 0, "", "", "", ""},
    };
    for (const auto &c : cases) {
        // Each pass sets the same method and path again, and the new reply takes the place of the
        // one before.
        SCOPED_TRACE(c.name);
        // A route, not the queue: QNetworkAccessManager resends a request
        // whose connection closed without an answer, and the resend must
        // meet the same reply.
        service.route("GET", "/x", c.reply);
        const Answer answer = get(QStringLiteral("/x"));
        // Only the presence of an error is compared; the exact code is printed on failure.
        EXPECT_EQ(answer.error != QNetworkReply::NoError, c.fails) << answer.error;
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.reason, c.reason);
        EXPECT_EQ(answer.body, c.body);
        if (!c.headerName.isEmpty()) {
            EXPECT_EQ(answer.header(c.headerName), c.headerValue);
        }
    }
}

TEST_F(FakeServiceTest, DelayedChunksArriveOneByOneBeforeTheReplyFinishes)
{
    // In chunked encoding a chunk of size 0 ends the body, so the empty piece in the middle must
    // not be sent as one, or "three" would be lost.
    service.enqueue(FakeReply{.chunks = {{"one", 0ms}, {"two", 150ms}, {"", 50ms}, {"three", 150ms}}});
    std::unique_ptr<QNetworkReply> reply(network.get(request(QStringLiteral("/stream"))));
    QList<QByteArray> reads;
    bool readBeforeFinished = false;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] {
        // Stays true once a read has happened while the reply was still open, which shows that the
        // data was not held back until the end.
        readBeforeFinished = readBeforeFinished || !reply->isFinished();
        reads.append(reply->readAll());
    });
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // The delays add up to 350 ms, well inside this limit.
    ASSERT_TRUE(finished.wait(5000));
    reads.append(reply->readAll());

    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(reply->rawHeader("Transfer-Encoding"), "chunked");
    EXPECT_TRUE(readBeforeFinished);
    EXPECT_GE(reads.size(), 2);
    EXPECT_EQ(reads.first(), "one") << "the first chunk must arrive on its own";
    // How the bytes are split over later reads is up to the network; only their order and sum are
    // fixed.
    EXPECT_EQ(reads.join(), "onetwothree");
}

// The stalled reply is kept in a variable, because deleting it would close its connection and free
// the client to use just one.
TEST_F(FakeServiceTest, AStallLeavesItsReplyOpenWhileASecondConnectionIsAnswered)
{
    service.route("GET", "/stall", FakeReply{.stall = true});
    service.route("GET", "/ok", FakeReply::text(200, QByteArrayLiteral("fine")));
    std::unique_ptr<QNetworkReply> stalled(network.get(request(QStringLiteral("/stall"))));
    // Makes sure that the stalled request is the first one recorded and already holds its
    // connection when the second is sent.
    ASSERT_TRUE(service.waitForRequests(1));

    const Answer answer = get(QStringLiteral("/ok"));

    EXPECT_EQ(answer.body, "fine");
    EXPECT_FALSE(stalled->isFinished());
    EXPECT_EQ(service.connectionsOpened(), 2);
    EXPECT_NE(service.requests()[0].connection, service.requests()[1].connection);
    // The stalled connection is still open, not dropped in favour of the second.
    EXPECT_EQ(service.connectionsClosed(), 0);
}

// The client gives up after the first chunk while a second is still due 200 ms later.
TEST_F(FakeServiceTest, AClientThatAbortsMidReplyCountsAClosedConnection)
{
    service.enqueue(FakeReply{.chunks = {{"first", 0ms}, {"second", 200ms}}});
    std::unique_ptr<QNetworkReply> reply(network.get(request(QStringLiteral("/stream"))));
    QSignalSpy closedSignal(&service, &FakeService::connectionClosed);
    // The first data to arrive triggers the abort, so the reply is cut off in the middle and not
    // before it began.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), &QNetworkReply::abort);

    ASSERT_TRUE(service.waitForConnectionsClosed(1));
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    QTest::qWait(300); // past the second chunk's timer, which must find the connection gone
    // Still one after the wait: the late chunk must not count the same connection as closed again.
    EXPECT_EQ(service.connectionsClosed(), 1);
    EXPECT_EQ(closedSignal.count(), 1);

    // The service must go on answering new connections after the abort.
    service.enqueue(FakeReply::text(200, QByteArrayLiteral("still here")));
    EXPECT_EQ(get(QStringLiteral("/next")).body, "still here");
}

// Each get() waits for its answer, so the connection is idle again when the second request is made
// and the client can reuse it.
TEST_F(FakeServiceTest, KeepAliveServesSequentialRequestsOnOneConnection)
{
    service.enqueue(FakeReply::text(200, QByteArrayLiteral("one")));
    service.enqueue(FakeReply::text(200, QByteArrayLiteral("two")));

    EXPECT_EQ(get(QStringLiteral("/1")).body, "one");
    EXPECT_EQ(get(QStringLiteral("/2")).body, "two");

    EXPECT_EQ(service.requestCount(), 2);
    EXPECT_EQ(service.connectionsOpened(), 1);
    EXPECT_EQ(service.connectionsClosed(), 0);
    // Connections are numbered from 1, so the second request carries the number of the first
    // connection.
    EXPECT_EQ(service.requests()[1].connection, 1);
}

// Either side can ask for the close, by a request header or by a header in the scripted reply;
// both must deliver the body before the connection ends.
TEST_F(FakeServiceTest, ConnectionCloseEndsTheConnectionAfterItsReply)
{
    service.enqueue(FakeReply::text(200, QByteArrayLiteral("asked by the client")));
    FakeReply closing = FakeReply::text(200, QByteArrayLiteral("asked by the reply"));
    closing.headers.append({QByteArrayLiteral("Connection"), QByteArrayLiteral("close")});
    service.enqueue(closing);
    service.enqueue(FakeReply::text(200, QByteArrayLiteral("fresh")));

    const Answer byClient = get(QStringLiteral("/1"), {{"Connection", "close"}});
    EXPECT_EQ(byClient.body, "asked by the client");
    // The service repeats the client's wish in its reply.
    EXPECT_EQ(byClient.header("Connection"), "close");
    // Waiting here keeps the next request from going out on a connection that is about to close.
    ASSERT_TRUE(service.waitForConnectionsClosed(1));

    EXPECT_EQ(get(QStringLiteral("/2")).body, "asked by the reply");
    ASSERT_TRUE(service.waitForConnectionsClosed(2));

    EXPECT_EQ(get(QStringLiteral("/3")).body, "fresh");
    // Two connections were closed after one reply each, so the third request needed a new one.
    EXPECT_EQ(service.connectionsOpened(), 3);
}

} // namespace
} // namespace corvane::testing
