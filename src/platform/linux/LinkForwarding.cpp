#include "LinkForwarding.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane {

namespace {

const QByteArray acceptedReply = QByteArrayLiteral("ok\n");
const QByteArray refusedReply = QByteArrayLiteral("refused\n");
constexpr qsizetype longestReply = 16;

// A folder nobody but this user can enter or change: a real folder (not a
// symbolic link) that this user owns, with no rights for group or others.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// The fallback runtime folder, made with mode 0700 when missing. One that
// exists must be this user's own folder; its mode is narrowed if need be.
std::optional<QString> fallbackFolder(const QString &appId)
{
    const QString name = appId + QStringLiteral("-runtime-") + QString::number(::geteuid());
    const QString path = QDir(QDir::tempPath()).filePath(name);
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::nullopt;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(encoded.constData(), S_IRWXU) != 0)
        return std::nullopt;
    return path;
}

std::optional<QString> runtimeFolder(const QString &appId)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(QFile::encodeName(runtime)))
        return runtime;
    return fallbackFolder(appId);
}

// The bytes an encoded URL may hold: printable ASCII without the space.
bool isEncodedText(QByteArrayView text)
{
    for (const char c : text) {
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return true;
}

bool peerIsThisUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof credentials)
        return false;
    return credentials.uid == ::geteuid();
}

int remainingMilliseconds(const QDeadlineTimer &deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

QString LinkForwarding::defaultAppId()
{
    return QStringLiteral("corvane");
}

std::optional<QString> LinkForwarding::socketPath(const QString &appId)
{
    const std::optional<QString> folder = runtimeFolder(appId);
    if (!folder)
        return std::nullopt;
    return QDir(*folder).filePath(appId + u'-' + QString::number(::geteuid()) + QStringLiteral(".links"));
}

bool LinkForwarding::isForwardable(const QUrl &link)
{
    if (!link.isValid() || link.toEncoded().size() + 1 > maximumMessageSize)
        return false;
    const QString scheme = link.scheme();
    if (scheme.compare(u"corvane", Qt::CaseInsensitive) == 0)
        return true;
    return scheme.compare(u"https", Qt::CaseInsensitive) == 0 && !link.host().isEmpty();
}

LinkForwarding::Outcome LinkForwarding::forward(const QString &socketPath, const std::optional<QUrl> &link,
                                                std::chrono::milliseconds timeout)
{
    if (link && !isForwardable(*link))
        return Outcome::refused;
    const QByteArray message = (link ? link->toEncoded() : QByteArray()) + '\n';

    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(remainingMilliseconds(deadline))) {
        const QLocalSocket::LocalSocketError error = socket.error();
        if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
            return Outcome::noRunningInstance;
        return Outcome::failed;
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remainingMilliseconds(deadline)))
            return Outcome::failed;
    }
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() <= longestReply) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(remainingMilliseconds(deadline)))
            break;
        reply += socket.read(longestReply + 1 - reply.size());
    }
    if (reply == acceptedReply)
        return Outcome::delivered;
    if (reply == refusedReply)
        return Outcome::refused;
    return Outcome::failed;
}

SingleInstanceLinkServer::SingleInstanceLinkServer(QString socketPath, QObject *parent)
    : QObject(parent), m_socketPath(std::move(socketPath))
{
}

SingleInstanceLinkServer::~SingleInstanceLinkServer()
{
    // The socket goes before the lock, so the next instance never finds a
    // socket of ours it could take for a live one.
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

bool SingleInstanceLinkServer::isListening() const
{
    return m_server && m_server->isListening();
}

SingleInstanceLinkServer::ListenResult SingleInstanceLinkServer::fail(QString message)
{
    m_errorString = std::move(message);
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
    return ListenResult::failed;
}

SingleInstanceLinkServer::ListenResult SingleInstanceLinkServer::listen()
{
    if (isListening())
        return ListenResult::listening;
    m_errorString.clear();
    const QByteArray encodedPath = QFile::encodeName(m_socketPath);
    if (!QDir::isAbsolutePath(m_socketPath) || encodedPath.size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return fail(QStringLiteral("The link socket path %1 is not absolute or too long.").arg(m_socketPath));

    // The lock holds the name: a running instance keeps it; the lock of one
    // that crashed is stale (its process is gone) and QLockFile takes it
    // over. No age makes a live instance's lock stale.
    m_lock = std::make_unique<QLockFile>(m_socketPath + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        const QLockFile::LockError error = m_lock->error();
        m_lock.reset();
        if (error == QLockFile::LockFailedError)
            return ListenResult::anotherInstanceRuns;
        return fail(QStringLiteral("The lock beside the link socket %1 could not be made.").arg(m_socketPath));
    }

    // With the lock held, a socket still at the path is one a crashed
    // instance left: nobody listens on it any more. Anything else there is
    // not ours to remove.
    struct stat info {};
    if (::lstat(encodedPath.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            return fail(QStringLiteral("%1 exists and is not a socket.").arg(m_socketPath));
        if (::unlink(encodedPath.constData()) != 0)
            return fail(QStringLiteral("The stale link socket %1 could not be removed: %2")
                            .arg(m_socketPath, QString::fromLocal8Bit(std::strerror(errno))));
    }

    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(maximumConnections);
    if (!server->listen(m_socketPath))
        return fail(server->errorString());
    m_server = server.release();
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceLinkServer::acceptConnections);
    return ListenResult::listening;
}

void SingleInstanceLinkServer::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // The socket's mode already keeps others out; the peer's own uid is
        // checked as well, for a process that can pass the file's mode.
        if (m_connections.size() >= maximumConnections || !peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_connections.insert(socket, Connection{});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
        QTimer::singleShot(readTimeout, socket, [this, socket] {
            if (m_connections.contains(socket) && !m_connections.value(socket).answered)
                socket->abort();
        });
        // Bytes may have come with the connection itself.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void SingleInstanceLinkServer::readFrom(QLocalSocket *socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    if (found->answered) {
        // One message per connection: whatever follows it is never read.
        socket->readAll();
        return;
    }
    found->buffer += socket->read(LinkForwarding::maximumMessageSize - found->buffer.size());
    const qsizetype newline = found->buffer.indexOf('\n');
    if (newline < 0) {
        if (found->buffer.size() >= LinkForwarding::maximumMessageSize)
            answer(socket, false);
        return;
    }
    const QByteArray line = found->buffer.left(newline);
    found->buffer.clear();
    if (line.isEmpty()) {
        answer(socket, true);
        Q_EMIT activationRequested();
        return;
    }
    const QUrl link = isEncodedText(line) ? QUrl::fromEncoded(line, QUrl::StrictMode) : QUrl();
    if (!LinkForwarding::isForwardable(link)) {
        answer(socket, false);
        return;
    }
    // Answered before the link is handed on, so that whatever the receiver
    // does (even deleting this server) the sender is not left waiting.
    answer(socket, true);
    Q_EMIT linkReceived(link);
}

void SingleInstanceLinkServer::answer(QLocalSocket *socket, bool accepted)
{
    m_connections[socket].answered = true;
    socket->write(accepted ? acceptedReply : refusedReply);
    socket->disconnectFromServer();
}

} // namespace corvane
