#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;

namespace corvane::testing {

// One request as the fake service read it off the wire.
struct RecordedRequest {
    QByteArray method{};             // "GET"
    QByteArray target{};             // raw request-target as on the wire: "/a%2Fb/c?x=1"
    QByteArray path{};               // target before the first '?', still percent-encoded
    std::optional<QByteArray> query{}; // after the first '?', raw; present-but-empty for a target ending in '?'
    QList<QPair<QByteArray, QByteArray>> headers{}; // in order received, names as sent
    QByteArray body{};               // decoded (Content-Length or chunked request bodies)
    int connection = 0;              // 1-based number of the connection it came on, in order of opening

    std::optional<QByteArray> header(QByteArrayView name) const; // case-insensitive, first match
    bool hasHeader(QByteArrayView name) const;

    friend bool operator==(const RecordedRequest &, const RecordedRequest &) = default;
};

struct FakeChunk {
    QByteArray data{}; // an empty chunk writes nothing: it only adds its delay
    std::chrono::milliseconds delayBefore{0};

    friend bool operator==(const FakeChunk &, const FakeChunk &) = default;
};

// How the fake service answers one request. A reply is chosen when its
// request arrives, so script it before the client sends.
struct FakeReply {
    int status = 200;
    QByteArray reason{}; // empty: the standard phrase
    QList<QPair<QByteArray, QByteArray>> headers{};
    QByteArray body{}; // sent with Content-Length unless chunks are given (or a Content-Length header is)
    // When non-empty: Transfer-Encoding: chunked, each chunk after its delay,
    // then the terminating 0-chunk (unless stallAfterChunks).
    QList<FakeChunk> chunks{};
    bool stallAfterChunks = false;      // keep the connection open after the chunks, never finish
    std::chrono::milliseconds delay{0}; // before the status line (or before closing, or before raw)
    bool stall = false;                 // read the request, never answer (connection stays open)
    bool closeWithoutReply = false;     // close the connection without writing anything
    // Announce the whole body, send the first half of it, then reset the
    // connection (a TCP RST), as a peer that fails mid-transfer does.
    bool resetMidBody = false;
    // When non-empty: written verbatim instead of building a response, then
    // the connection is closed, so the bytes alone decide what the client reads.
    QByteArray raw{};

    static FakeReply json(int status, QByteArray body); // Content-Type: application/json
    static FakeReply text(int status, QByteArray body, QByteArray contentType = QByteArrayLiteral("text/plain"));
    static FakeReply redirect(int status, QByteArray location);

    friend bool operator==(const FakeReply &, const FakeReply &) = default;
};

// A loopback HTTP/1.1 server (127.0.0.1, a free port) for tests, answering
// with scripted replies and recording every request. Keep-alive, pipelined
// requests and chunked request bodies are understood. Everything runs on the
// thread that created it; waits spin that thread's event loop.
class FakeService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FakeService)

public:
    explicit FakeService(QObject *parent = nullptr); // starts listening; check isListening()
    ~FakeService() override;

    bool isListening() const;
    quint16 port() const;
    QUrl baseURL() const;                       // http://127.0.0.1:<port>
    QUrl url(const QString &pathAndQuery) const; // baseURL() followed by the text, escapes kept as written

    // A loopback address on which nothing listens, so connecting is refused.
    static QUrl refusingURL();

    // Which reply a request gets: the handler if set, else a route for its
    // method and path, else the next queued reply, else a 404 with the JSON
    // body {"error":"No scripted reply"}.
    void enqueue(FakeReply reply);                                  // replies answered in order of arrival
    void route(QByteArray method, QByteArray path, FakeReply reply); // path without query, percent-encoded as sent; replaces an earlier route
    void setHandler(std::function<FakeReply(const RecordedRequest &)> handler); // an empty function removes it

    QList<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const; // a default value before any request
    int requestCount() const;
    bool waitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    int connectionsOpened() const;
    int connectionsClosed() const; // closed by the peer (client) or by us
    bool waitForConnectionsClosed(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

Q_SIGNALS:
    // After the request was recorded and its reply chosen.
    void requestReceived(const corvane::testing::RecordedRequest &request);
    void connectionClosed();

private:
    struct Connection;
    struct Pending;

    void acceptConnections();
    void readFrom(const std::shared_ptr<Connection> &connection);
    void answerNext(const std::shared_ptr<Connection> &connection);
    void writeReply(const std::shared_ptr<Connection> &connection, const Pending &pending);
    void writeChunk(const std::shared_ptr<Connection> &connection, const Pending &pending, qsizetype index);
    void finishReply(const std::shared_ptr<Connection> &connection, bool close);
    void markClosed(const std::shared_ptr<Connection> &connection);
    FakeReply replyFor(const RecordedRequest &request);
    bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout);

    QTcpServer *m_server = nullptr;
    QList<FakeReply> m_queue;
    QList<QPair<QPair<QByteArray, QByteArray>, FakeReply>> m_routes;
    std::function<FakeReply(const RecordedRequest &)> m_handler;
    QList<RecordedRequest> m_requests;
    int m_connectionsOpened = 0;
    int m_connectionsClosed = 0;
};

} // namespace corvane::testing
