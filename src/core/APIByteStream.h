#pragma once

#include "platform/Cancellation.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QNetworkReply;

namespace corvane {

// The body of a streamed reply, read as it arrives. Destroying the stream
// aborts a transfer that has not finished, which closes the connection, and
// ends a read still waiting on it with CancellationError. Transfer failures
// while reading throw NetworkError; cancel() or the cancellation token makes
// a waiting read throw CancellationError. One read at a time.
class APIByteStream final {
public:
    // Lines taken from the stream at once: each a view, without its "\n"
    // (and a "\r" before it), into bytes the batch shares. Copies share
    // them too; a view stays valid while any copy of its batch lives.
    class Lines final {
    public:
        qsizetype size() const { return m_lines.size(); }
        bool isEmpty() const { return m_lines.isEmpty(); }
        QByteArrayView operator[](qsizetype index) const { return m_lines[index]; }
        QList<QByteArrayView>::const_iterator begin() const { return m_lines.cbegin(); }
        QList<QByteArrayView>::const_iterator end() const { return m_lines.cend(); }

    private:
        friend class APIByteStream;
        QByteArray m_head;  // a first line that began in an earlier read
        QByteArray m_bytes; // the bytes the other lines are views into
        QList<QByteArrayView> m_lines;
    };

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

    // Every complete line that has arrived, at least one, as nextLine would
    // return them one by one; a last line without a line break comes once
    // the body has ended. None at the end. Splits a whole buffer of the
    // reply in one step, for readers of many short lines.
    QCoro::Task<std::optional<Lines>> nextLines();

    void cancel();
    bool isCancelled() const;

private:
    friend class APIClient;

    // Everything a read works on. A read holds its own reference, so the
    // stream can be destroyed while the read waits.
    struct State;

    QNetworkReply *reply() const;

    // Waits until the head, more bytes, the end or a cancel arrive.
    QCoro::Task<void> waitForActivity();

    static QCoro::Task<void> waitForActivity(std::shared_ptr<State> state);
    static QCoro::Task<std::optional<QByteArray>> readChunk(std::shared_ptr<State> state, qsizetype maxBytes);
    static QCoro::Task<std::optional<QByteArray>> readLine(std::shared_ptr<State> state);
    static QCoro::Task<std::optional<Lines>> readLines(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace corvane
