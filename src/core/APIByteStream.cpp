#include "APIByteStream.h"

#include "platform/Error.h"
#include "private/ReplyFailure.h"

#include <QCoro/QCoroSignal>
#include <QNetworkReply>
#include <QTimer>

namespace corvane {

void APIByteStream::DeleteLater::operator()(QNetworkReply *reply) const
{
    if (!reply)
        return;
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

APIByteStream::APIByteStream(QNetworkReply *reply, CancellationToken cancellation)
    : m_reply(reply)
    , m_cancellation(std::move(cancellation))
{
    m_cancelConnection = m_cancellation.onCancel(m_reply.get(), [this] { cancel(); });
}

APIByteStream::~APIByteStream()
{
    QObject::disconnect(m_cancelConnection);
}

void APIByteStream::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    if (!m_reply->isFinished())
        m_reply->abort();
}

bool APIByteStream::atEnd() const
{
    return m_reply->isFinished() && m_reply->bytesAvailable() == 0;
}


void APIByteStream::throwIfFailed() const
{
    if (m_cancelled || m_cancellation.isCancelled())
        throw CancellationError();
    if (m_reply->isFinished() && detail::isTransferFailure(m_reply->error()))
        throw NetworkError(m_reply->error(), detail::transferFailureDescription(*m_reply));
}

QCoro::Task<void> APIByteStream::waitForActivity()
{
    QTimer wake;
    wake.setSingleShot(true);
    const auto poke = [&wake] { wake.start(0); };
    const auto readyRead = QObject::connect(m_reply.get(), &QNetworkReply::readyRead, &wake, poke);
    const auto finished = QObject::connect(m_reply.get(), &QNetworkReply::finished, &wake, poke);
    const auto head = QObject::connect(m_reply.get(), &QNetworkReply::metaDataChanged, &wake, poke);
    const auto cancelled = m_cancellation.onCancel(&wake, poke);
    co_await qCoro(&wake, &QTimer::timeout);
    QObject::disconnect(readyRead);
    QObject::disconnect(finished);
    QObject::disconnect(head);
    QObject::disconnect(cancelled);
}

QByteArray APIByteStream::takeBuffered(qsizetype count)
{
    QByteArray bytes = m_buffer.mid(m_offset, count);
    m_offset += bytes.size();
    if (m_offset >= m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    return bytes;
}

void APIByteStream::readIntoBuffer()
{
    if (m_reply->bytesAvailable() <= 0)
        return;
    // Drop what was consumed before appending, so the buffer stays as small
    // as the unread part and each byte is moved at most once.
    if (m_offset > 0) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(m_reply->readAll());
}

QCoro::Task<std::optional<QByteArray>> APIByteStream::nextChunk(qsizetype maxBytes)
{
    while (true) {
        throwIfFailed();
        readIntoBuffer();
        if (m_offset < m_buffer.size())
            co_return takeBuffered(maxBytes > 0 ? maxBytes : m_buffer.size() - m_offset);
        if (atEnd())
            co_return std::nullopt;
        co_await waitForActivity();
    }
}

QCoro::Task<std::optional<QByteArray>> APIByteStream::nextLine()
{
    qsizetype searchFrom = m_offset;
    while (true) {
        if (m_cancelled || m_cancellation.isCancelled())
            throw CancellationError();
        const qsizetype newline = m_buffer.indexOf('\n', searchFrom);
        if (newline >= 0) {
            QByteArray line = takeBuffered(newline + 1 - m_offset);
            line.chop(line.endsWith("\r\n") ? 2 : 1);
            co_return line;
        }
        const qsizetype unread = m_buffer.size() - m_offset;
        readIntoBuffer();
        if (m_buffer.size() - m_offset > unread) {
            searchFrom = m_offset + unread;
            continue;
        }
        throwIfFailed();
        if (atEnd()) {
            if (unread == 0)
                co_return std::nullopt;
            co_return takeBuffered(unread);
        }
        searchFrom = m_buffer.size();
        co_await waitForActivity();
    }
}

} // namespace corvane
