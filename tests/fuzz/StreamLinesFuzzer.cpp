// APIByteStream's line splitting, through a reply whose bytes arrive in the
// pieces the input chooses, read by a mix of nextLine, nextLines and
// nextChunk.
//
// Input: four control bytes, then the body. The control bytes seed the
// choice of piece sizes, of the reads, and whether the transfer ends with a
// failure or is cancelled along the way.
//
// Oracle, against a reading of the whole body: each line is the body up to
// the next "\n" without it (and without a "\r" before it), a last line
// without a line break comes whole, a batch of lines is one or more of those
// in turn, a chunk is the next bytes of the body;
// the end comes once every byte was read, and only on a clean finish; a
// failed transfer ends the reads with NetworkError, a cancelled stream with
// CancellationError.

#include "FuzzSupport.h"
#include "support/ScriptedReply.h"

#include "core/APIByteStream.h"
#include "platform/BlockingWait.h"
#include "platform/Cancellation.h"

#include <QTimer>

#include <cstdint>
#include <optional>

namespace {

using corvane::fuzz::ScriptedReply;

// xorshift32: the choices come from the control bytes alone.
class Choices {
public:
    explicit Choices(uint32_t seed) : m_state(seed ? seed : 0x9e3779b9u) {}
    uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    uint32_t below(uint32_t bound) { return next() % bound; }

private:
    uint32_t m_state;
};

// The body as the reads must see it.
class Model {
public:
    explicit Model(QByteArray body) : m_body(std::move(body)) {}

    bool atEnd() const { return m_position == m_body.size(); }

    QByteArray nextLine()
    {
        const qsizetype newline = m_body.indexOf('\n', m_position);
        if (newline < 0) {
            QByteArray rest = m_body.mid(m_position);
            m_position = m_body.size();
            return rest;
        }
        QByteArray line = m_body.mid(m_position, newline - m_position);
        if (line.endsWith('\r'))
            line.chop(1);
        m_position = newline + 1;
        return line;
    }

    // Whether `chunk` is the next bytes of the body (at most `maxBytes` when
    // positive); consumes them when it is.
    bool takeChunk(const QByteArray &chunk, qsizetype maxBytes)
    {
        if (chunk.isEmpty() || (maxBytes > 0 && chunk.size() > maxBytes))
            return false;
        if (m_body.mid(m_position, chunk.size()) != chunk)
            return false;
        m_position += chunk.size();
        return true;
    }

    qsizetype position() const { return m_position; }

private:
    QByteArray m_body;
    qsizetype m_position = 0;
};

QString show(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toPercentEncoding(" "));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    corvane::fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    if (size < 4)
        return 0;
    const uint32_t seed = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    const QByteArray body(reinterpret_cast<const char *>(data + 4), qsizetype(size - 4));
    Choices choices(seed);
    const bool failAtEnd = (data[2] & 1) != 0;
    const int cancelAtRead = (data[2] & 2) != 0 ? int(data[3] % 16) : -1;
    const uint32_t largestPiece = 1 + data[1] % 48;

    // The pieces the body arrives in.
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < body.size();) {
        const qsizetype length = qMin<qsizetype>(1 + choices.below(largestPiece), body.size() - at);
        pieces.append(body.mid(at, length));
        at += length;
    }

    auto *reply = new ScriptedReply;
    if (choices.below(2))
        reply->setStatus(200);
    // Some pieces are there before the first read.
    qsizetype delivered = 0;
    for (uint32_t early = choices.below(3); early > 0 && delivered < pieces.size(); --early)
        reply->deliver(pieces[delivered++]);

    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, reply, [&] {
        // One or two pieces per turn of the event loop, then the end.
        for (uint32_t count = 1 + choices.below(2); count > 0 && delivered < pieces.size(); --count)
            reply->deliver(pieces[delivered++]);
        if (delivered == pieces.size()) {
            feeder.stop();
            reply->finish(failAtEnd ? QNetworkReply::RemoteHostClosedError : QNetworkReply::NoError);
        }
    });
    feeder.start(0);

    const CancellationToken cancellation = CancellationToken::create();
    Model model(body);
    {
        APIByteStream stream(reply, cancellation);
        bool cancelled = false;
        for (int read = 0;; ++read) {
            if (read == cancelAtRead) {
                if (choices.below(2))
                    stream.cancel();
                else
                    cancellation.cancel();
                cancelled = true;
            }
            const uint32_t kind = choices.below(6);
            const bool asLine = kind >= 3;
            const bool asLines = kind == 2;
            const qsizetype maxBytes = choices.below(3) == 0 ? 0 : qsizetype(1 + choices.below(16));
            const QString where = QStringLiteral("read %1 (%2) at byte %3 of %4")
                                      .arg(read)
                                      .arg(asLine    ? QStringLiteral("line")
                                               : asLines ? QStringLiteral("lines")
                                                         : QStringLiteral("chunk of %1").arg(maxBytes))
                                      .arg(model.position())
                                      .arg(body.size());
            std::optional<QByteArray> got;
            std::optional<APIByteStream::Lines> lines;
            try {
                if (asLines) {
                    lines = blockingWait(stream.nextLines());
                    if (lines)
                        got = QByteArray();
                } else {
                    got = asLine ? blockingWait(stream.nextLine()) : blockingWait(stream.nextChunk(maxBytes));
                }
            } catch (const CancellationError &) {
                fuzz::check(cancelled, "a read was cancelled without a cancel", where);
                break;
            } catch (const NetworkError &) {
                fuzz::check(failAtEnd && !cancelled, "a read failed without a transfer failure", where);
                break;
            } catch (...) {
                fuzz::failUnexpected("APIByteStream");
            }
            fuzz::check(!cancelled, "a read of a cancelled stream did not throw CancellationError", where);
            if (!got) {
                fuzz::check(model.atEnd(), "the stream ended before the body did", where);
                fuzz::check(!failAtEnd, "a failed transfer ended like a finished one", where);
                break;
            }
            fuzz::check(!model.atEnd(), "the stream read past the body's end", where + QStringLiteral(": ") + show(*got));
            if (asLines) {
                fuzz::check(!lines->isEmpty(), "a batch of lines is empty", where);
                for (const QByteArrayView line : *lines) {
                    fuzz::check(!model.atEnd(), "a batch holds a line past the body's end", where);
                    const QByteArray expected = model.nextLine();
                    fuzz::check(line == expected, "a line of a batch differs from the body's line",
                                where + QStringLiteral(": got \"") + show(line.toByteArray())
                                    + QStringLiteral("\", expected \"") + show(expected) + u'"');
                }
            } else if (asLine) {
                const QByteArray expected = model.nextLine();
                fuzz::check(*got == expected, "a line differs from the body's line",
                            where + QStringLiteral(": got \"") + show(*got) + QStringLiteral("\", expected \"")
                                + show(expected) + u'"');
            } else {
                fuzz::check(model.takeChunk(*got, maxBytes), "a chunk is not the body's next bytes",
                            where + QStringLiteral(": ") + show(*got));
            }
            fuzz::check(read < int(body.size()) + 4, "the stream keeps reading past its body", where);
        }
    }
    feeder.stop();
    fuzz::flushDeferredDeletes();
    return 0;
}
