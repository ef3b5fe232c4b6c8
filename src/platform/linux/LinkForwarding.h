#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace corvane {

// Hands the link of a second launch (a corvane:// link or one of the
// service's https invitation links) to the instance already running, over a
// local socket that only this user can reach.
//
// One message per connection: the link's encoded text and "\n", at most
// maximumMessageSize bytes in all; an empty line asks the running instance to
// come forward without a link. The server answers "ok\n" when it took the
// message or "refused\n" when it dropped it, and closes the connection.
namespace LinkForwarding {

inline constexpr qsizetype maximumMessageSize = 8 * 1024;
inline constexpr std::chrono::milliseconds defaultTimeout{5000};

// "corvane": with the user's id it names the socket.
QString defaultAppId();

// <runtime folder>/<appId>-<uid>.links. The runtime folder is
// $XDG_RUNTIME_DIR when that is an absolute path to a folder of this user's
// that nobody else may enter, else <temporary folder>/<appId>-runtime-<uid>,
// made (or narrowed) to mode 0700. None when neither can be had, for example
// when the fallback is someone else's or a symbolic link.
std::optional<QString> socketPath(const QString &appId = defaultAppId());

// A link the running instance accepts: valid in strict mode, of the scheme
// "corvane" (in any letter case) or "https" with a host, and short enough for
// one message.
bool isForwardable(const QUrl &link);

enum class Outcome {
    delivered,         // the running instance took the message
    refused,           // not a link to forward, or the running instance dropped it
    noRunningInstance, // nobody listens on the socket
    failed,            // no answer in time, a broken connection, or the socket could not be reached
};

// Sends one link (or, without one, the request to come forward) and waits
// for the answer. Blocking, and needs no application object, so that a
// second launch can hand its link on before it opens the display. A link
// that is not forwardable is refused without connecting.
Outcome forward(const QString &socketPath, const std::optional<QUrl> &link,
                std::chrono::milliseconds timeout = defaultTimeout);

} // namespace LinkForwarding

// The running instance's end: listens on the socket (mode 0700, and each
// peer's uid checked with SO_PEERCRED), and emits every link it is handed
// once. A lock file beside the socket decides which instance is the running
// one, so two launches at the same moment cannot both take the name; a lock
// and a socket left by an instance that crashed are taken over.
//
// A connection that does not finish its message within readTimeout, sends
// more than maximumMessageSize bytes before its newline, or comes beyond
// maximumConnections open at once is closed. Lives on the thread that made it.
class SingleInstanceLinkServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstanceLinkServer)

public:
    enum class ListenResult { listening, anotherInstanceRuns, failed };

    static constexpr int maximumConnections = 8;
    static constexpr std::chrono::milliseconds readTimeout{5000};

    explicit SingleInstanceLinkServer(QString socketPath, QObject *parent = nullptr);
    // Stops listening and removes the socket and the lock.
    ~SingleInstanceLinkServer() override;

    // failed sets errorString(); anotherInstanceRuns leaves the running
    // instance's socket and lock alone.
    ListenResult listen();
    bool isListening() const;
    const QString &socketPath() const { return m_socketPath; }
    const QString &errorString() const { return m_errorString; }

Q_SIGNALS:
    void linkReceived(const QUrl &link);
    void activationRequested();

private:
    struct Connection {
        QByteArray buffer;
        bool answered = false;
    };

    ListenResult fail(QString message);
    void acceptConnections();
    void readFrom(QLocalSocket *socket);
    void answer(QLocalSocket *socket, bool accepted);

    QString m_socketPath;
    QString m_errorString;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QHash<QLocalSocket *, Connection> m_connections;
};

} // namespace corvane
