#include "APIByteStream.h"

#include "platform/Error.h"
#include "platform/Sleep.h"
#include "private/ReplyFailure.h"

#include <QNetworkReply>
#include <QTimer>

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

    // Splits what is buffered when it holds a line break: the lines go to
    // `lines`, the bytes after the last break stay buffered.
    bool takeBufferedLines(Lines &lines)
    {
        lines.m_bytes = buffer;
        const qsizetype rest = splitLines(lines.m_bytes, offset, lines.m_lines);
        if (rest < 0) {
            lines.m_bytes.clear();
            return false;
        }
        keepAfter(lines.m_bytes, rest);
        return true;
    }

    // Splits bytes just read from the reply, with what is buffered (a line
    // without its break, if anything) in front of them. The lines go to
    // `lines` and share `bytes` instead of being copied out of them; a first
    // line that began before them is joined into a buffer of its own. False,
    // with the bytes buffered, when they hold no line break.
    bool takeArrivedLines(QByteArray bytes, Lines &lines)
    {
        qsizetype firstBreak = -1;
        const qsizetype rest = splitLines(bytes, 0, lines.m_lines, &firstBreak);
        if (rest < 0) {
            if (offset > 0) {
                buffer.remove(0, offset);
                offset = 0;
            }
            buffer.append(bytes);
            return false;
        }
        if (offset < buffer.size()) {
            lines.m_head = buffer.sliced(offset);
            lines.m_head.append(bytes.constData(), firstBreak + 1);
            lines.m_lines.first() = lineBefore(lines.m_head, lines.m_head.size() - 1, 0);
        }
        lines.m_bytes = std::move(bytes);
        keepAfter(lines.m_bytes, rest);
        return true;
    }

    // Buffers the bytes of `bytes` from `rest` on: the start of the next line.
    void keepAfter(const QByteArray &bytes, qsizetype rest)
    {
        if (rest < bytes.size())
            buffer = bytes.sliced(rest);
        else
            buffer.clear();
        offset = 0;
    }

    // The line that ends at the break at `end`, from `start`, without a "\r"
    // before the break.
    static QByteArrayView lineBefore(const QByteArray &bytes, qsizetype end, qsizetype start)
    {
        const qsizetype length = end - start;
        const bool carriageReturn = length > 0 && bytes.at(end - 1) == '\r';
        return QByteArrayView(bytes.constData() + start, carriageReturn ? length - 1 : length);
    }

    // Appends every line of `bytes` from `from` that ends in a line break;
    // returns where the bytes after the last break start, or -1 when there
    // is no break. `firstBreak` receives the position of the first.
    static qsizetype splitLines(const QByteArray &bytes, qsizetype from, QList<QByteArrayView> &lines,
                                qsizetype *firstBreak = nullptr)
    {
        qsizetype start = from;
        const auto atBreak = [&](qsizetype position) {
            if (start == from && firstBreak)
                *firstBreak = position;
            lines.append(lineBefore(bytes, position, start));
            start = position + 1;
        };
        const char *data = bytes.constData();
        const qsizetype size = bytes.size();
        // Room for lines of a few dozen bytes, the common case, so that the
        // list of a large read grows once or twice at most.
        lines.reserve(lines.size() + (size - from) / 48 + 1);
        qsizetype at = from;
#if defined(__SSE2__)
        // Sixteen bytes a step: short lines cost no call each.
        const __m128i lineFeed = _mm_set1_epi8('\n');
        for (; at + 16 <= size; at += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
            auto mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lineFeed)));
            while (mask) {
                atBreak(at + std::countr_zero(mask));
                mask &= mask - 1;
            }
        }
#endif
        for (; at < size; ++at) {
            if (data[at] == '\n')
                atBreak(at);
        }
        return start == from ? -1 : start;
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

QCoro::Task<std::optional<APIByteStream::Lines>> APIByteStream::nextLines()
{
    return readLines(m_state);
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

namespace corvane {

QCoro::Task<std::optional<APIByteStream::Lines>> APIByteStream::readLines(std::shared_ptr<State> state)
{
    if (state->dropped || state->cancelled || state->cancellation.isCancelled())
        throw CancellationError();
    Lines lines;
    // Lines buffered by an earlier nextLine or nextChunk come first. After
    // that the buffer holds at most the start of a line, and only bytes
    // that arrive later are searched, so a long line is searched once.
    if (state->takeBufferedLines(lines))
        co_return lines;
    while (true) {
        if (state->dropped || state->cancelled || state->cancellation.isCancelled())
            throw CancellationError();
        // Everything that has arrived, split in one pass.
        if (state->reply->bytesAvailable() > 0) {
            if (state->takeArrivedLines(state->reply->readAll(), lines))
                co_return lines;
            continue;
        }
        state->throwIfFailed();
        if (state->atEnd()) {
            const qsizetype unread = state->buffer.size() - state->offset;
            if (unread == 0)
                co_return std::nullopt;
            // The last line, without a line break.
            lines.m_bytes = state->takeBuffered(unread);
            lines.m_lines.append(QByteArrayView(lines.m_bytes.constData(), lines.m_bytes.size()));
            co_return lines;
        }
        co_await waitForActivity(state);
    }
}

} // namespace corvane
