#pragma once

#include "platform/Cancellation.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QNetworkReply;

namespace corvane {

// The body of a streamed reply, read as it arrives. Destroying the stream
// aborts a transfer that has not finished, which closes the connection.
// Transfer failures while reading throw NetworkError; cancel() or the
// cancellation token makes a waiting read throw CancellationError.
class APIByteStream final {
public:
    APIByteStream(QNetworkReply *reply, CancellationToken cancellation);
    ~APIByteStream();
    APIByteStream(const APIByteStream &) = delete;
    APIByteStream &operator=(const APIByteStream &) = delete;

    // The bytes that arrived since the last read (at most maxBytes when it
    // is positive), or none at the end.
    QCoro::Task<std::optional<QByteArray>> nextChunk(qsizetype maxBytes = 0);

    // The next line without its "\n" (and a "\r" before it), or none at the
    // end. A last line without a line break is returned too.
    QCoro::Task<std::optional<QByteArray>> nextLine();

    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    friend class APIClient;
    QNetworkReply *reply() const { return m_reply.get(); }

    // Waits until the head, more bytes, the end or a cancel arrive.
    QCoro::Task<void> waitForActivity();
    void throwIfFailed() const;
    void readIntoBuffer();
    QByteArray takeBuffered(qsizetype count);
    bool atEnd() const;

    struct DeleteLater {
        void operator()(QNetworkReply *reply) const;
    };
    std::unique_ptr<QNetworkReply, DeleteLater> m_reply;
    CancellationToken m_cancellation;
    QMetaObject::Connection m_cancelConnection;
    QByteArray m_buffer; // unread bytes start at m_offset
    qsizetype m_offset = 0;
    bool m_cancelled = false;
};

} // namespace corvane
