/*
 * Runs a small scripted HTTP/1.x server on the loopback address, driven by the event loop of its
 * thread. Bytes from a socket gather in its Connection, parseRequest() cuts whole requests off the
 * front, and replyFor() chooses each reply as the request arrives. The replies wait in the
 * connection's pending list, and answerNext(), writeReply(), writeChunk() and finishReply() send
 * them one at a time. The flags replying, closing and closed steer this path: they hold back the
 * next reply, stop reading, and keep late timers off a dead socket. Tests wait through
 * waitUntil(), which spins a nested event loop.
 */
#include "support/FakeService.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <exception>
#include <sys/socket.h>
#include <utility>

namespace corvane::testing {

namespace {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// decodeChunked() steps over it with a fixed 2, so the length must not change.
const QByteArray crlf = QByteArrayLiteral("\r\n");

// The first header of that name wins. A header with an empty value gives an empty array, which
// differs from the std::nullopt of a missing one.
std::optional<QByteArray> findHeader(const HeaderList &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// True when any header of that name lists the token (comma-separated,
// case-insensitive), as Connection and Transfer-Encoding values do.
bool hasToken(const HeaderList &headers, QByteArrayView name, QByteArrayView token)
{
    for (const auto &[key, value] : headers) {
        if (name.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        // "keep-alive, Upgrade" splits into "keep-alive" and " Upgrade", hence the trimming.
        for (const QByteArray &item : value.split(',')) {
            if (token.compare(item.trimmed(), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

// An unlisted status still gets a word, so the status line keeps its three parts.
QByteArray standardReason(int status)
{
    switch (status) {
    case 100: return QByteArrayLiteral("Continue");
    case 101: return QByteArrayLiteral("Switching Protocols");
    case 200: return QByteArrayLiteral("OK");
    case 201: return QByteArrayLiteral("Created");
    case 202: return QByteArrayLiteral("Accepted");
    case 204: return QByteArrayLiteral("No Content");
    case 206: return QByteArrayLiteral("Partial Content");
    case 301: return QByteArrayLiteral("Moved Permanently");
    case 302: return QByteArrayLiteral("Found");
    case 303: return QByteArrayLiteral("See Other");
    case 304: return QByteArrayLiteral("Not Modified");
    case 307: return QByteArrayLiteral("Temporary Redirect");
    case 308: return QByteArrayLiteral("Permanent Redirect");
    case 400: return QByteArrayLiteral("Bad Request");
    case 401: return QByteArrayLiteral("Unauthorized");
    case 403: return QByteArrayLiteral("Forbidden");
    case 404: return QByteArrayLiteral("Not Found");
    case 405: return QByteArrayLiteral("Method Not Allowed");
    case 408: return QByteArrayLiteral("Request Timeout");
    case 409: return QByteArrayLiteral("Conflict");
    case 410: return QByteArrayLiteral("Gone");
    case 412: return QByteArrayLiteral("Precondition Failed");
    case 413: return QByteArrayLiteral("Content Too Large");
    case 415: return QByteArrayLiteral("Unsupported Media Type");
    case 422: return QByteArrayLiteral("Unprocessable Content");
    case 429: return QByteArrayLiteral("Too Many Requests");
    case 500: return QByteArrayLiteral("Internal Server Error");
    case 501: return QByteArrayLiteral("Not Implemented");
    case 502: return QByteArrayLiteral("Bad Gateway");
    case 503: return QByteArrayLiteral("Service Unavailable");
    case 504: return QByteArrayLiteral("Gateway Timeout");
    default: return QByteArrayLiteral("Status");
    }
}

// Statuses whose replies never carry a body.
bool isBodyless(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// Incomplete asks for more bytes and keeps the buffer; Malformed makes readFrom() answer 400 and
// end the connection.
enum class ParseStatus { Incomplete, Complete, Malformed };

struct ParseResult {
    // The default lets parseRequest() say "not yet" with an empty result.
    ParseStatus status = ParseStatus::Incomplete;
    RecordedRequest request{};
    bool http10 = false;
    // Bytes the request took from the front of the buffer, set only for a Complete result. What
    // follows them belongs to the next request.
    qsizetype consumed = 0;
};

ParseResult malformed()
{
    return ParseResult{.status = ParseStatus::Malformed};
}

// Decodes a chunked body starting at `from`; returns the offset just after
// the trailer section, or std::nullopt with `status` set when it cannot.
std::optional<qsizetype> decodeChunked(const QByteArray &buffer, qsizetype from, QByteArray &body,
                                       ParseStatus &status)
{
    // For "5\r\nhello\r\n0\r\n\r\n" read from 0, the first size line moves pos to 3, the data and
    // its line end to 10, the zero size to 13, and the empty trailer line to 15, which is
    // returned.
    qsizetype pos = from;
    for (;;) {
        const qsizetype eol = buffer.indexOf(crlf, pos);
        // No progress is kept: the caller drops the partly decoded body, and decoding starts again
        // from the first chunk when more bytes arrive.
        if (eol < 0) {
            status = ParseStatus::Incomplete;
            return std::nullopt;
        }
        QByteArray sizeText = buffer.mid(pos, eol - pos);
        if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
            sizeText.truncate(semicolon); // chunk extensions carry nothing we need
        bool ok = false;
        // Sizes are hexadecimal, so "1a" means 26 bytes. The sign check is needed because the
        // conversion accepts "-5".
        const qlonglong size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            status = ParseStatus::Malformed;
            return std::nullopt;
        }
        pos = eol + 2;
        if (size == 0)
            break;
        // Both the data and its closing line end must be there before the slices below, which
        // require a range inside the buffer.
        if (buffer.size() - pos < size + 2) {
            status = ParseStatus::Incomplete;
            return std::nullopt;
        }
        if (QByteArrayView(buffer).sliced(pos + size, 2) != QByteArrayView(crlf)) {
            status = ParseStatus::Malformed;
            return std::nullopt;
        }
        body += QByteArrayView(buffer).sliced(pos, size);
        pos += size + 2;
    }
    // Trailer fields up to an empty line; they are read and dropped.
    for (;;) {
        const qsizetype eol = buffer.indexOf(crlf, pos);
        if (eol < 0) {
            status = ParseStatus::Incomplete;
            return std::nullopt;
        }
        // Must be worked out before pos moves on: a line end found right at pos means the line is
        // empty and the section is over.
        const bool last = eol == pos;
        pos = eol + 2;
        if (last)
            return pos;
    }
}

// Reads one whole request from the front of the buffer, if it holds one.
ParseResult parseRequest(const QByteArray &buffer)
{
    // Nothing is judged until the blank line after the headers has come, so even a bad request
    // line counts as incomplete until then.
    const qsizetype headEnd = buffer.indexOf(QByteArrayLiteral("\r\n\r\n"));
    if (headEnd < 0)
        return {};

    // Splitting at the line feed leaves a carriage return on each line but the last, whose own was
    // cut off with the blank line. That is why it is removed only where present.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().chopped(lines.first().endsWith('\r') ? 1 : 0).split(' ');
    // Exactly three parts are required, so two spaces in a row, which give an empty fourth part,
    // make the line malformed.
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || requestLine[1].isEmpty()
        || !requestLine[2].startsWith("HTTP/1."))
        return malformed();

    ParseResult result;
    RecordedRequest &request = result.request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    result.http10 = requestLine[2] == "HTTP/1.0";
    // "/a?b=1" gives path "/a" and query "b=1", while target keeps the whole. Routes are matched
    // on path alone.
    if (const qsizetype question = request.target.indexOf('?'); question >= 0) {
        request.path = request.target.left(question);
        request.query = request.target.mid(question + 1);
    } else {
        request.path = request.target;
    }

    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Folded continuation lines are obsolete; a client that sends one is broken.
        if (colon <= 0 || line.front() == ' ' || line.front() == '\t')
            return malformed();
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    const qsizetype bodyStart = headEnd + 4;
    // Looked at before Content-Length, so a request carrying both is read as chunked.
    if (hasToken(request.headers, "Transfer-Encoding", "chunked")) {
        ParseStatus status = ParseStatus::Complete;
        const auto end = decodeChunked(buffer, bodyStart, request.body, status);
        // The status is Incomplete or Malformed here, and the caller treats the two very
        // differently.
        if (!end)
            return ParseResult{.status = status};
        result.consumed = *end;
    } else if (const auto length = findHeader(request.headers, "Content-Length")) {
        bool ok = false;
        const qlonglong size = length->toLongLong(&ok);
        if (!ok || size < 0)
            return malformed();
        // With a length of 10 and 4 bytes received the request stays incomplete, and the buffer is
        // parsed again from its start on the next read.
        if (buffer.size() - bodyStart < size)
            return {};
        request.body = buffer.mid(bodyStart, size);
        result.consumed = bodyStart + size;
    } else {
        // Without either header there is no body, and the bytes after the blank line start the
        // next request.
        result.consumed = bodyStart;
    }
    result.status = ParseStatus::Complete;
    return result;
}

} // namespace

std::optional<QByteArray> RecordedRequest::header(QByteArrayView name) const
{
    return findHeader(headers, name);
}

bool RecordedRequest::hasHeader(QByteArrayView name) const
{
    // A header that is present with an empty value counts too.
    return findHeader(headers, name).has_value();
}

FakeReply FakeReply::json(int status, QByteArray body)
{
    // The body goes out as given; nothing checks that it is JSON.
    return text(status, std::move(body), QByteArrayLiteral("application/json"));
}

FakeReply FakeReply::text(int status, QByteArray body, QByteArray contentType)
{
    FakeReply reply;
    reply.status = status;
    reply.headers.append({QByteArrayLiteral("Content-Type"), std::move(contentType)});
    reply.body = std::move(body);
    return reply;
}

FakeReply FakeReply::redirect(int status, QByteArray location)
{
    FakeReply reply;
    reply.status = status;
    reply.headers.append({QByteArrayLiteral("Location"), std::move(location)});
    return reply;
}

// One chosen reply together with what its request decided about sending it.
struct FakeService::Pending {
    FakeReply reply{};
    bool head = false;       // a HEAD request: headers only
    bool closeAfter = false; // the connection ends once this reply is written
};

// The state of one client connection, shared by the socket's signal handlers and by reply timers,
// so it lives until the last of them is gone. The socket itself belongs to the service.
struct FakeService::Connection {
    QTcpSocket *socket = nullptr;
    // Counts from 1 in order of acceptance; requests carry it, so a test can tell whether a
    // connection was reused.
    int number = 0;
    // Bytes received that do not yet form a whole request.
    QByteArray buffer;
    QList<Pending> pending; // chosen replies not yet started, in order of arrival
    bool replying = false;  // a reply is being written (or stalls)
    bool closing = false;   // nothing more is read: the last reply closes the connection
    // Set once by markClosed(). From then on the socket is due for deletion and must not be used.
    bool closed = false;
};

FakeService::FakeService(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeService::acceptConnections);
    // Port 0 lets the system pick a free port, so several fakes can run side by side.
    // isListening() tells whether this worked.
    m_server->listen(QHostAddress::LocalHost, 0);
}

FakeService::~FakeService()
{
    m_server->close();
    // Sockets still waiting for deferred deletion are children too; none may
    // call back into a half-destroyed service.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
        // Comes before abort(), which would otherwise emit disconnected and run markClosed() in
        // the middle of destruction. Deleting the socket also cancels the reply timers that use it
        // as their context.
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        delete socket;
    }
}

bool FakeService::isListening() const
{
    return m_server->isListening();
}

quint16 FakeService::port() const
{
    return m_server->serverPort();
}

QUrl FakeService::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

// Binds a port the system says is free and releases it again, so a connection there is refused as
// long as no other process takes the port.
QUrl FakeService::refusingURL()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return QUrl(QStringLiteral("http://127.0.0.1:9"));
    // Read before close(), after which the server reports no port.
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

QUrl FakeService::url(const QString &pathAndQuery) const
{
    QString tail = pathAndQuery;
    if (!tail.startsWith(u'/'))
        tail.prepend(u'/');
    // Parsing the joined text as a whole turns "/a?b=1" into a path and a query; setting it as a
    // path would escape the question mark.
    return QUrl(baseURL().toString() + tail);
}

// Each queued reply is used once, and only for a request that neither the handler nor a route
// answers.
void FakeService::enqueue(FakeReply reply)
{
    m_queue.append(std::move(reply));
}

void FakeService::route(QByteArray method, QByteArray path, FakeReply reply)
{
    QPair<QByteArray, QByteArray> key{std::move(method), std::move(path)};
    // A second reply for the same method and path replaces the first, so the list holds one entry
    // per pair and its order does not matter.
    for (auto &entry : m_routes) {
        if (entry.first == key) {
            entry.second = std::move(reply);
            return;
        }
    }
    m_routes.append({std::move(key), std::move(reply)});
}

// While a handler is set, routes and queue are not consulted. Setting an empty function brings
// them back.
void FakeService::setHandler(std::function<FakeReply(const RecordedRequest &)> handler)
{
    m_handler = std::move(handler);
}

QList<RecordedRequest> FakeService::requests() const
{
    return m_requests;
}

RecordedRequest FakeService::lastRequest() const
{
    return m_requests.isEmpty() ? RecordedRequest{} : m_requests.last();
}

int FakeService::requestCount() const
{
    return int(m_requests.size());
}

// The count is the total since the service was made, not the number of new requests, so one
// already reached returns at once.
bool FakeService::waitForRequests(int count, std::chrono::milliseconds timeout)
{
    return waitUntil([this, count] { return requestCount() >= count; }, timeout);
}

int FakeService::connectionsOpened() const
{
    return m_connectionsOpened;
}

int FakeService::connectionsClosed() const
{
    return m_connectionsClosed;
}

bool FakeService::waitForConnectionsClosed(int count, std::chrono::milliseconds timeout)
{
    return waitUntil([this, count] { return m_connectionsClosed >= count; }, timeout);
}

bool FakeService::waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    // Checked first because the awaited signal may already have been emitted and would not come
    // again.
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    // The local loop is the context of these connections, so they end with this call and leave no
    // reference to its variables behind.
    connect(this, &FakeService::requestReceived, &loop, check);
    connect(this, &FakeService::connectionClosed, &loop, check);
    deadline.start(timeout);
    loop.exec();
    // Asked once more instead of noting who ended the loop, so a condition met right at the
    // deadline still counts.
    return done();
}

void FakeService::acceptConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Sockets start as children of the QTcpServer; the destructor looks for them among the
        // direct children of the service.
        socket->setParent(this);
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connection->number = ++m_connectionsOpened;
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readFrom(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] { markClosed(connection); });
        // The client may have closed or sent data before the signals above were connected, and
        // those events would otherwise go unnoticed.
        if (socket->state() != QAbstractSocket::ConnectedState)
            markClosed(connection);
        else if (socket->bytesAvailable() > 0)
            readFrom(connection);
    }
}

void FakeService::readFrom(const std::shared_ptr<Connection> &connection)
{
    if (connection->closed)
        return;
    // Read even when closing, so that late bytes are drained and dropped instead of piling up in
    // the socket.
    const QByteArray incoming = connection->socket->readAll();
    if (connection->closing)
        return;
    connection->buffer += incoming;

    // Every whole request takes its reply now, so replies follow arrival
    // order even while an earlier reply on this connection is still delayed.
    QList<RecordedRequest> arrived;
    // One read may bring several requests, or only the end of one, so parsing goes on until the
    // buffer holds no whole request.
    while (!connection->closing) {
        ParseResult parsed = parseRequest(connection->buffer);
        if (parsed.status == ParseStatus::Incomplete)
            break;
        if (parsed.status == ParseStatus::Malformed) {
            // Queued like any other reply, so requests that came before the bad one are answered
            // first. The malformed request itself is not recorded.
            connection->pending.append(Pending{
                .reply = FakeReply::text(400, QByteArrayLiteral("Malformed request")),
                .closeAfter = true,
            });
            connection->closing = true;
            connection->buffer.clear();
            break;
        }
        connection->buffer.remove(0, parsed.consumed);
        RecordedRequest &request = parsed.request;
        request.connection = connection->number;
        // HTTP/1.1 connections stay open unless the client says "close"; HTTP/1.0 ones end unless
        // it says "keep-alive".
        const bool keepAlive = parsed.http10 ? hasToken(request.headers, "Connection", "keep-alive")
                                             : !hasToken(request.headers, "Connection", "close");
        // The handler runs inside replyFor(), before the request is recorded, so requests() does
        // not yet include it at that point.
        connection->pending.append(Pending{
            .reply = replyFor(request),
            .head = request.method == "HEAD",
            .closeAfter = !keepAlive,
        });
        if (!keepAlive) {
            // Anything the client sent after a request that ends the connection is discarded
            // unread.
            connection->closing = true;
            connection->buffer.clear();
        }
        // Copied here and moved below: the record stays, while the local list feeds the signals.
        m_requests.append(request);
        arrived.append(std::move(request));
    }

    answerNext(connection);
    // Signalled last: a receiver may spin the event loop and re-enter.
    for (const RecordedRequest &request : std::as_const(arrived))
        Q_EMIT requestReceived(request);
}

FakeReply FakeService::replyFor(const RecordedRequest &request)
{
    // The handler comes first, then routes, then the queue. Its exceptions become a 500 reply
    // because Qt does not support throwing through its event loop.
    if (m_handler) {
        try {
            return m_handler(request);
        } catch (const std::exception &error) {
            return FakeReply::text(500, QByteArray("The test's handler threw: ") + error.what());
        } catch (...) {
            return FakeReply::text(500, QByteArrayLiteral("The test's handler threw"));
        }
    }
    for (const auto &[key, reply] : std::as_const(m_routes)) {
        // Returns a copy and keeps the route, so it answers any number of requests, unlike a
        // queued reply.
        if (key.first == request.method && key.second == request.path)
            return reply;
    }
    if (!m_queue.isEmpty())
        return m_queue.takeFirst();
    return FakeReply::json(404, QByteArrayLiteral(R"({"error":"No scripted reply"})"));
}

void FakeService::answerNext(const std::shared_ptr<Connection> &connection)
{
    // At most one reply is under way per connection. The others wait until finishReply() clears
    // replying and calls this again.
    if (connection->closed || connection->replying || connection->pending.isEmpty())
        return;
    Pending pending = connection->pending.takeFirst();
    connection->replying = true;
    if (pending.reply.stall)
        return; // stays "replying" for good: later requests on this connection wait forever
    if (pending.reply.delay > std::chrono::milliseconds::zero()) {
        // Copied out first, because the lambda below moves pending and the order in which
        // arguments are evaluated is not fixed.
        const auto delay = pending.reply.delay;
        // With the socket as context the timer dies with it. The closed check covers the time
        // between disconnection and the deferred deletion.
        QTimer::singleShot(delay, connection->socket, [this, connection, pending = std::move(pending)] {
            if (!connection->closed)
                writeReply(connection, pending);
        });
    } else {
        writeReply(connection, pending);
    }
}

void FakeService::writeReply(const std::shared_ptr<Connection> &connection, const Pending &pending)
{
    const FakeReply &reply = pending.reply;
    QTcpSocket *socket = connection->socket;
    // These cases are tried in order: closing without a word beats raw bytes, and raw bytes beat
    // the status, headers and body.
    if (reply.closeWithoutReply) {
        finishReply(connection, true);
        return;
    }
    if (!reply.raw.isEmpty()) {
        socket->write(reply.raw);
        // The connection ends after raw bytes whatever the request asked for.
        finishReply(connection, true);
        return;
    }

    // A copy, so that a "Connection: close" among the reply's own headers also reaches
    // writeChunk() and ends the connection after the last chunk.
    Pending next = pending;
    next.closeAfter = pending.closeAfter || hasToken(reply.headers, "Connection", "close");
    const bool chunked = !reply.chunks.isEmpty();
    const bool bodyless = isBodyless(reply.status);

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + (reply.reason.isEmpty() ? standardReason(reply.status) : reply.reason) + crlf;
    // Headers set by the test win: the framing headers below are added only where missing, so a
    // test can send a Content-Length that does not fit the body.
    HeaderList headers = reply.headers;
    if (chunked) {
        if (!findHeader(headers, "Transfer-Encoding"))
            headers.append({QByteArrayLiteral("Transfer-Encoding"), QByteArrayLiteral("chunked")});
    } else if (!bodyless && !findHeader(headers, "Content-Length")) {
        headers.append({QByteArrayLiteral("Content-Length"), QByteArray::number(reply.body.size())});
    }
    if (next.closeAfter && !findHeader(headers, "Connection"))
        headers.append({QByteArrayLiteral("Connection"), QByteArrayLiteral("close")});
    for (const auto &[name, value] : std::as_const(headers))
        head += name + ": " + value + crlf;
    head += crlf;

    // A HEAD reply still announces the length of the body it leaves out, whereas a 204 or 304 gets
    // no added length at all.
    const bool sendsBody = !pending.head && !bodyless;
    if (reply.resetMidBody) {
        // For a plain 10-byte body the added header promises 10 bytes and only 5 are sent, so the
        // client sees the transfer break off.
        socket->write(head + reply.body.left(reply.body.size() / 2));
        // Hands the bytes to the system now, since abort() throws away whatever Qt still holds in
        // its write buffer.
        socket->flush();
        // A zero linger makes the close a reset rather than an orderly end.
        const struct linger immediately{.l_onoff = 1, .l_linger = 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
        connection->closing = true;
        connection->pending.clear();
        socket->abort();
        // abort() may already have led here through the disconnected signal; markClosed() counts a
        // connection only once.
        markClosed(connection);
        return;
    }
    if (!chunked && sendsBody)
        head += reply.body;
    socket->write(head);

    if (chunked && sendsBody)
        writeChunk(connection, next, 0);
    else
        finishReply(connection, next.closeAfter);
}

void FakeService::writeChunk(const std::shared_ptr<Connection> &connection, const Pending &pending,
                             qsizetype index)
{
    const QList<FakeChunk> &chunks = pending.reply.chunks;
    if (index == chunks.size()) {
        // The end marker is left out and replying stays set, so the client keeps waiting for more
        // and later requests on this connection get no answer.
        if (pending.reply.stallAfterChunks)
            return;
        // A zero size and an empty trailer section end the body.
        connection->socket->write(QByteArrayLiteral("0\r\n\r\n"));
        finishReply(connection, pending.closeAfter);
        return;
    }
    const FakeChunk &chunk = chunks[index];
    // Captures pending by value because a delayed step runs after this call has returned. The
    // chunk is looked up again in that copy, as the reference above would be dangling by then.
    auto step = [this, connection, pending, index] {
        if (connection->closed)
            return;
        // An empty chunk only waits out its delay: written as size 0 it would end the body early.
        // A chunk of 26 bytes gets the size line "1a".
        const QByteArray &data = pending.reply.chunks[index].data;
        if (!data.isEmpty())
            connection->socket->write(QByteArray::number(data.size(), 16) + crlf + data + crlf);
        writeChunk(connection, pending, index + 1);
    };
    if (chunk.delayBefore > std::chrono::milliseconds::zero())
        QTimer::singleShot(chunk.delayBefore, connection->socket, std::move(step));
    else
        step();
}

void FakeService::finishReply(const std::shared_ptr<Connection> &connection, bool close)
{
    if (connection->closed)
        return;
    if (close) {
        connection->closing = true;
        // Replies to later requests are dropped, and replying stays set so that none can start
        // while the socket is closing.
        connection->pending.clear();
        connection->socket->disconnectFromHost(); // written bytes are flushed first
        return;
    }
    connection->replying = false;
    // Starts the next waiting reply, if one was queued while this one was being sent.
    answerNext(connection);
}

void FakeService::markClosed(const std::shared_ptr<Connection> &connection)
{
    // Reached from the disconnected signal, from a reset and from acceptConnections(); the check
    // keeps the closed count to one per connection.
    if (connection->closed)
        return;
    connection->closed = true;
    connection->pending.clear();
    ++m_connectionsClosed;
    // Deferred, because this often runs inside a signal of that very socket.
    connection->socket->deleteLater();
    // Emitted after the count has gone up, since waitForConnectionsClosed() reads the count when
    // the signal arrives.
    Q_EMIT connectionClosed();
}

} // namespace corvane::testing
