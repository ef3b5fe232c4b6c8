#include "LocalWebStaticServer.h"

#include "LocalWebPreviewError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int listenBacklog = 16;

struct Answer {
    QByteArrayView status;
    QByteArrayView body;
};

constexpr Answer badPath{"400 Bad Request", "Invalid path"};
constexpr Answer badHost{"400 Bad Request", "Invalid host"};
constexpr Answer notFound{"404 Not Found", "Not found"};
constexpr Answer notAllowed{"405 Method Not Allowed", "Method not allowed"};

QByteArray response(QByteArrayView status, QByteArrayView type, QByteArrayView body)
{
    QByteArray bytes;
    bytes.reserve(160 + body.size());
    bytes.append("HTTP/1.1 ").append(status);
    bytes.append("\r\nContent-Length: ").append(QByteArray::number(body.size()));
    bytes.append("\r\nContent-Type: ").append(type);
    bytes.append("\r\nConnection: close\r\n\r\n").append(body);
    return bytes;
}

QByteArray response(const Answer &answer) { return response(answer.status, "text/plain", answer.body); }

// The UTF-8 text of the bytes; none when they are not UTF-8.
std::optional<QString> utf8Text(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// None when a "%" is not followed by two hexadecimal digits or the decoded
// bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString &path)
{
    const QByteArray encoded = path.toUtf8();
    QByteArray decoded;
    decoded.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded.append(encoded[i]);
            continue;
        }
        if (i + 2 >= encoded.size())
            return std::nullopt;
        const int high = hexDigit(encoded[i + 1]);
        const int low = hexDigit(encoded[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        decoded.append(char(high * 16 + low));
        i += 2;
    }
    return utf8Text(decoded);
}

bool hasHiddenSegment(const QStringList &segments)
{
    for (const QString &segment : segments) {
        if (segment.startsWith(u'.'))
            return true;
    }
    return false;
}

// Whether the request head names this server: exactly one Host header, of
// 127.0.0.1 or localhost with the server's port. Anything else may be a page
// of another site reaching loopback through a name it controls.
bool namesThisServer(QStringView head, int port)
{
    const QString expectedPort = u":"_s + QString::number(port);
    int hosts = 0;
    bool matches = false;
    const QList<QStringView> lines = head.split(u"\r\n"_s);
    // The first line is the request line; the head ends at an empty line.
    for (qsizetype i = 1; i < lines.size() && !lines[i].isEmpty(); ++i) {
        const QStringView line = lines[i];
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0 || line.first(colon).trimmed().compare(u"host"_s, Qt::CaseInsensitive) != 0)
            continue;
        ++hosts;
        const QStringView value = line.sliced(colon + 1).trimmed();
        matches = value == u"127.0.0.1"_s + expectedPort
            || value.compare(u"localhost"_s + expectedPort, Qt::CaseInsensitive) == 0;
    }
    return hosts == 1 && matches;
}

using Clock = std::chrono::steady_clock;

// What is left until the deadline, in whole milliseconds for poll(); 0 once
// it has passed.
int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(qMin<qint64>(left, std::numeric_limits<int>::max()));
}

// Waits until the socket is ready for `events` or the deadline passes.
bool waitFor(int socket, short events, Clock::time_point deadline)
{
    for (;;) {
        const int timeout = millisecondsUntil(deadline);
        if (timeout == 0)
            return false;
        pollfd entry{.fd = socket, .events = events, .revents = 0};
        const int ready = ::poll(&entry, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

const char *const startFailure = "Corvane could not start the local Web Preview server.";
const char *const portFailure = "Corvane could not determine the local Web Preview port.";

} // namespace

LocalWebStaticServer::LocalWebStaticServer(const QString &root, std::chrono::milliseconds requestDeadline)
    : m_requestDeadline(requestDeadline)
{
    // Resolved once, so that a folder reached through a symbolic link (the
    // temporary folder of macOS, a linked checkout) compares with the files
    // resolved below it.
    const QString standardized = QDir::cleanPath(QDir(root).absolutePath());
    const QString resolved = QFileInfo(standardized).canonicalFilePath();
    m_root = resolved.isEmpty() ? standardized : resolved;

    // Close-on-exec: no preview command may inherit the server's socket.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        throw LocalWebPreviewError::unavailable(QString::fromLatin1(startFailure));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(socket, listenBacklog) != 0) {
        ::close(socket);
        throw LocalWebPreviewError::unavailable(QString::fromLatin1(startFailure));
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&bound), &length) != 0) {
        ::close(socket);
        throw LocalWebPreviewError::unavailable(QString::fromLatin1(portFailure));
    }
    m_port = ntohs(bound.sin_port);
    m_socketFD = socket;
}

LocalWebStaticServer::~LocalWebStaticServer() { stop(); }

void LocalWebStaticServer::start()
{
    const std::lock_guard guard(m_lock);
    if (m_stopped || m_thread)
        return;
    m_thread.reset(QThread::create([this] { acceptLoop(); }));
    m_thread->setObjectName(u"LocalWebStaticServer"_s);
    m_thread->start();
}

void LocalWebStaticServer::stop()
{
    int socket = -1;
    QThread *thread = nullptr;
    {
        const std::lock_guard guard(m_lock);
        if (m_stopped)
            return;
        m_stopped = true;
        socket = std::exchange(m_socketFD, -1);
        // Wakes a read or write of the connection being served; the serving
        // thread still closes it itself.
        if (m_connectionFD >= 0)
            ::shutdown(m_connectionFD, SHUT_RDWR);
        thread = m_thread.get();
    }
    // Shutting the listening socket down makes a blocked accept fail.
    ::shutdown(socket, SHUT_RDWR);
    if (thread && thread != QThread::currentThread())
        thread->wait();
    ::close(socket);
}

void LocalWebStaticServer::acceptLoop()
{
    for (;;) {
        int socket = -1;
        {
            const std::lock_guard guard(m_lock);
            if (m_stopped)
                return;
            socket = m_socketFD;
        }
        if (socket < 0)
            return;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        const int connection = ::accept4(socket, reinterpret_cast<sockaddr *>(&peer), &peerLength, SOCK_CLOEXEC);
        if (connection < 0) {
            const int error = errno;
            {
                const std::lock_guard guard(m_lock);
                if (m_stopped)
                    return;
            }
            // Out of descriptors or memory: give the system a moment rather
            // than spinning.
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
                QThread::msleep(10);
            continue;
        }
        {
            const std::lock_guard guard(m_lock);
            if (m_stopped) {
                ::close(connection);
                return;
            }
            m_connectionFD = connection;
        }
        handleConnection(connection);
        {
            const std::lock_guard guard(m_lock);
            m_connectionFD = -1;
        }
        ::close(connection);
    }
}

void LocalWebStaticServer::handleConnection(int connection)
{
    // The request head, in as many pieces as it comes, within the deadline.
    const Clock::time_point deadline = Clock::now() + m_requestDeadline;
    QByteArray request;
    while (request.size() < maximumRequestLength && !request.contains("\r\n\r\n")) {
        if (!waitFor(connection, POLLIN, deadline))
            return;
        char buffer[maximumRequestLength];
        const ssize_t received = ::recv(connection, buffer, size_t(maximumRequestLength - request.size()), 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0)
            return;
        if (received == 0)
            break;
        request.append(buffer, qsizetype(received));
    }
    if (request.isEmpty())
        return;
    const std::optional<QString> text = utf8Text(request);
    if (!text)
        return;

    const QByteArray answer = [&] {
        const qsizetype lineEnd = text->indexOf(u"\r\n"_s);
        const QStringView requestLine = lineEnd < 0 ? QStringView(*text) : QStringView(*text).first(lineEnd);
        const QList<QStringView> pieces = requestLine.split(u' ', Qt::SkipEmptyParts);
        if (pieces.size() < 2 || pieces[0] != u"GET"_s)
            return response(notAllowed);
        if (!namesThisServer(*text, m_port))
            return response(badHost);

        const QStringView target = pieces[1];
        const qsizetype query = target.indexOf(u'?');
        const QString path = (query < 0 ? target : target.first(query)).toString();
        const QString decoded = percentDecoded(path).value_or(path);
        const QStringList segments = decoded.split(u'/', Qt::SkipEmptyParts);
        if (segments.contains(u".."_s) || decoded.contains(QChar(u'\0')))
            return response(badPath);
        // .git, the preview's records and any other hidden name.
        if (hasHiddenSegment(segments))
            return response(notFound);

        QString candidate = m_root;
        for (const QString &segment : segments)
            candidate += u'/' + segment;
        const QFileInfo candidateInfo(candidate);
        if (!candidateInfo.exists() || candidateInfo.isDir())
            candidate += u"/index.html"_s;
        const QFileInfo file(candidate);
        const QString resolved = file.canonicalFilePath();
        const QString prefix = m_root.endsWith(u'/') ? m_root : m_root + u'/';
        if (resolved.isEmpty() || !resolved.startsWith(prefix) || !file.isFile())
            return response(notFound);
        // A link inside the folder may still lead to a hidden name in it.
        if (hasHiddenSegment(resolved.sliced(prefix.size()).split(u'/', Qt::SkipEmptyParts)))
            return response(notFound);
        QFile contents(resolved);
        if (!contents.open(QIODevice::ReadOnly))
            return response(notFound);
        const QByteArray body = contents.readAll();
        if (contents.error() != QFileDevice::NoError)
            return response(notFound);
        return response("200 OK", contentType(resolved), body);
    }();
    if (!sendAll(connection, answer))
        return;
    // Ends the answer with a FIN, and takes what the client sent beyond the
    // head, so that closing does not reset the connection under the answer.
    ::shutdown(connection, SHUT_WR);
    char drain[4096];
    while (::recv(connection, drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
}

bool LocalWebStaticServer::sendAll(int connection, const QByteArray &bytes) const
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // MSG_NOSIGNAL: a client gone mid-answer fails this write, it does
        // not raise SIGPIPE in the app.
        const ssize_t sent = ::send(connection, data, size_t(left), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data += sent;
            left -= sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A client that stops taking the answer is given up on.
            if (!waitFor(connection, POLLOUT, Clock::now() + m_requestDeadline))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

QByteArray LocalWebStaticServer::contentType(const QString &filePath)
{
    struct Type {
        QStringView extension;
        QByteArrayView type;
    };
    static constexpr Type types[] = {
        {u"html", "text/html; charset=utf-8"},
        {u"htm", "text/html; charset=utf-8"},
        {u"css", "text/css; charset=utf-8"},
        {u"js", "text/javascript; charset=utf-8"},
        {u"mjs", "text/javascript; charset=utf-8"},
        {u"cjs", "text/javascript; charset=utf-8"},
        {u"json", "application/json"},
        {u"svg", "image/svg+xml"},
        {u"png", "image/png"},
        {u"jpg", "image/jpeg"},
        {u"jpeg", "image/jpeg"},
        {u"gif", "image/gif"},
        {u"webp", "image/webp"},
        {u"wasm", "application/wasm"},
    };
    // The extension follows the last "." of the name, not a leading one.
    const QString name = QFileInfo(filePath).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot > 0 ? name.sliced(dot + 1).toLower() : QString();
    for (const Type &entry : types) {
        if (entry.extension == extension)
            return entry.type.toByteArray();
    }
    return QByteArrayLiteral("application/octet-stream");
}

} // namespace corvane
