#include "APIByteStream.h"

#include "platform/Error.h"
#include "platform/Sleep.h"
#include "private/ReplyFailure.h"

#include <QNetworkReply>
#include <QTimer>

namespace corvane {

namespace {

struct DeleteLater {
    void operator()(QNetworkReply *reply) const
    {
        if (!reply)
            return;
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};

} // namespace

struct APIByteStream::State {
    State(QNetworkReply *networkReply, CancellationToken token)
        : reply(networkReply)
        , cancellation(std::move(token))
    {
    }
    ~State() { QObject::disconnect(cancelConnection); }
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    void cancel()
    {
        if (cancelled)
            return;
        cancelled = true;
        if (!reply->isFinished())
            reply->abort();
    }

    bool atEnd() const { return reply->isFinished() && reply->bytesAvailable() == 0; }

    void throwIfFailed() const
    {
        if (dropped || cancelled || cancellation.isCancelled())
            throw CancellationError();
        if (reply->isFinished() && detail::isTransferFailure(reply->error()))
            throw NetworkError(reply->error(), detail::transferFailureDescription(*reply));
    }

    void readIntoBuffer()
    {
        if (reply->bytesAvailable() <= 0)
            return;
        // Drop what was consumed before appending, so the buffer stays as
        // small as the unread part and each byte is moved at most once.
        if (offset > 0) {
            buffer.remove(0, offset);
            offset = 0;
        }
        buffer.append(reply->readAll());
    }

    QByteArray takeBuffered(qsizetype count)
    {
        QByteArray bytes = buffer.mid(offset, count);
        offset += bytes.size();
        if (offset >= buffer.size()) {
            buffer.clear();
            offset = 0;
        }
        return bytes;
    }

    std::unique_ptr<QNetworkReply, DeleteLater> reply;
    CancellationToken cancellation;
    QMetaObject::Connection cancelConnection;
    QByteArray buffer; // unread bytes start at offset
    qsizetype offset = 0;
    bool cancelled = false;
    bool dropped = false;   // the stream was destroyed
    QTimer *wake = nullptr; // the wake-up timer of the waiting read, if one waits
};

APIByteStream::APIByteStream(QNetworkReply *reply, CancellationToken cancellation)
    : m_state(std::make_shared<State>(reply, std::move(cancellation)))
{
    State *state = m_state.get();
    // The state disconnects this before it goes, so the pointer stays valid.
    state->cancelConnection = state->cancellation.onCancel(reply, [state] { state->cancel(); });
}

APIByteStream::~APIByteStream()
{
    m_state->dropped = true;
    QObject::disconnect(m_state->cancelConnection);
    if (!m_state->reply->isFinished())
        m_state->reply->abort();
    if (m_state->wake)
        m_state->wake->start(0);
}

void APIByteStream::cancel()
{
    m_state->cancel();
}

bool APIByteStream::isCancelled() const
{
    return m_state->cancelled;
}

QNetworkReply *APIByteStream::reply() const
{
    return m_state->reply.get();
}

QCoro::Task<void> APIByteStream::waitForActivity()
{
    return waitForActivity(m_state);
}

QCoro::Task<void> APIByteStream::waitForActivity(std::shared_ptr<State> state)
{
    QTimer wake;
    wake.setSingleShot(true);
    const auto poke = [&wake] { wake.start(0); };
    QNetworkReply *reply = state->reply.get();
    const auto readyRead = QObject::connect(reply, &QNetworkReply::readyRead, &wake, poke);
    const auto finished = QObject::connect(reply, &QNetworkReply::finished, &wake, poke);
    const auto head = QObject::connect(reply, &QNetworkReply::metaDataChanged, &wake, poke);
    const auto cancelled = state->cancellation.onCancel(&wake, poke);
    state->wake = &wake;
    co_await nextTimeout(wake);
    state->wake = nullptr;
    QObject::disconnect(readyRead);
    QObject::disconnect(finished);
    QObject::disconnect(head);
    QObject::disconnect(cancelled);
}

QCoro::Task<std::optional<QByteArray>> APIByteStream::nextChunk(qsizetype maxBytes)
{
    return readChunk(m_state, maxBytes);
}

QCoro::Task<std::optional<QByteArray>> APIByteStream::nextLine()
{
    return readLine(m_state);
}

QCoro::Task<std::optional<QByteArray>> APIByteStream::readChunk(std::shared_ptr<State> state, qsizetype maxBytes)
{
    while (true) {
        state->throwIfFailed();
        state->readIntoBuffer();
        if (state->offset < state->buffer.size())
            co_return state->takeBuffered(maxBytes > 0 ? maxBytes : state->buffer.size() - state->offset);
        if (state->atEnd())
            co_return std::nullopt;
        co_await waitForActivity(state);
    }
}

QCoro::Task<std::optional<QByteArray>> APIByteStream::readLine(std::shared_ptr<State> state)
{
    qsizetype searchFrom = state->offset;
    while (true) {
        if (state->dropped || state->cancelled || state->cancellation.isCancelled())
            throw CancellationError();
        const qsizetype newline = state->buffer.indexOf('\n', searchFrom);
        if (newline >= 0) {
            QByteArray line = state->takeBuffered(newline + 1 - state->offset);
            line.chop(line.endsWith("\r\n") ? 2 : 1);
            co_return line;
        }
        const qsizetype unread = state->buffer.size() - state->offset;
        state->readIntoBuffer();
        if (state->buffer.size() - state->offset > unread) {
            searchFrom = state->offset + unread;
            continue;
        }
        state->throwIfFailed();
        if (state->atEnd()) {
            if (unread == 0)
                co_return std::nullopt;
            co_return state->takeBuffered(unread);
        }
        searchFrom = state->buffer.size();
        co_await waitForActivity(state);
    }
}

} // namespace corvane
