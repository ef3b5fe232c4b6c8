#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>

class QThread;

namespace corvane {

// Serves a static web project's folder on 127.0.0.1 when it has no script to
// run: HTTP/1.1, GET only, one connection at a time and one request each, no
// caching headers, no listings. Only requests addressed to this server (a
// Host of 127.0.0.1 or localhost with its port) are answered, so a page of
// another site cannot read the folder through the browser; nothing under a
// name starting with "." is served (.git, the preview's own records), and
// nothing outside the folder, symbolic links included.
//
// A connection must deliver its request head (at most 8,192 bytes) within
// the request deadline, and must keep taking the answer, or it is closed
// unanswered; a client cannot hold the server longer.
//
// Serves on a thread of its own, started by start(); stop() ends it and may
// be called from any thread, more than once; the destructor stops it too.
// Send failures (a client gone mid-answer) stay within their connection.
class LocalWebStaticServer final {
public:
    static constexpr std::chrono::milliseconds defaultRequestDeadline{5000};
    static constexpr qsizetype maximumRequestLength = 8192;

    // Binds 127.0.0.1 on a port the system picks and listens. The folder is
    // resolved (symbolic links and dot segments) once, here. Throws
    // LocalWebPreviewError::unavailable when the socket cannot be set up.
    explicit LocalWebStaticServer(const QString &root,
                                  std::chrono::milliseconds requestDeadline = defaultRequestDeadline);
    ~LocalWebStaticServer();
    LocalWebStaticServer(const LocalWebStaticServer &) = delete;
    LocalWebStaticServer &operator=(const LocalWebStaticServer &) = delete;

    // The folder served, resolved.
    const QString &root() const { return m_root; }
    int port() const { return m_port; }

    // Starts serving and returns at once; only the first call counts.
    void start();
    // Stops listening and ends the serving thread; returns once it ended.
    void stop();

    // The answer's type by the file's extension, in any letter case;
    // "application/octet-stream" for others and for none.
    static QByteArray contentType(const QString &filePath);

private:
    void acceptLoop();
    void handleConnection(int connection);
    // False when the client stopped taking the answer or went away.
    bool sendAll(int connection, const QByteArray &bytes) const;

    QString m_root;
    int m_port = 0;
    std::chrono::milliseconds m_requestDeadline;

    // Guards the fields below; never held while accepting, reading or
    // writing.
    std::mutex m_lock;
    // The listening socket; -1 once stopped. Closed by stop() only, after the
    // serving thread ended, so that thread never uses a number already
    // reused.
    int m_socketFD = -1;
    // The connection being served, so that a stop can cut it short; -1
    // between connections. Closed by the serving thread only.
    int m_connectionFD = -1;
    bool m_stopped = false;
    std::unique_ptr<QThread> m_thread;
};

} // namespace corvane
