#include "RedactedPreviewOutput.h"

#include "local/common/LocalSecretRedactor.h"
#include "platform/FileSystemError.h"
#include "platform/ProcessRunner.h"
#include "platform/Text.h"

#include <QDir>
#include <QScopeGuard>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QByteArrayView beginBoundary = "-----BEGIN ";
constexpr QByteArrayView endBoundary = "-----END ";
constexpr QByteArrayView privateKeyLabel = "PRIVATE KEY-----";
// Enough of a dropped line's end to find a boundary split across two reads.
constexpr qsizetype boundaryTailLength = privateKeyLabel.size() - 1;

const QByteArray &redactedLine()
{
    static const QByteArray line = LocalSecretRedactor::replacement.toUtf8() + '\n';
    return line;
}

} // namespace

RedactedPreviewOutput::RedactedPreviewOutput(const QString &logPath, QObject *parent) : QObject(parent)
{
    // No O_CREAT: the log must already exist. O_APPEND keeps every line at
    // the end, whoever else appends.
    const QByteArray path = QFile::encodeName(logPath);
    do {
        m_fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        throw FileSystemError(FileSystemError::Operation::writeFile, logPath,
                              QString::fromLocal8Bit(std::strerror(errno)));
}

RedactedPreviewOutput::~RedactedPreviewOutput()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void RedactedPreviewOutput::attach(RunningProcess &process)
{
    connect(&process, &RunningProcess::standardOutputReceived, this,
            [this](const QByteArray &bytes) { consume(bytes); });
    connect(&process, &RunningProcess::exited, this, [this] { finish(); });
}

void RedactedPreviewOutput::consume(QByteArrayView bytes)
{
    if (isFinished())
        return;
    while (!bytes.isEmpty()) {
        const qsizetype newline = bytes.indexOf('\n');
        if (newline < 0) {
            appendToLine(bytes);
            break;
        }
        appendToLine(bytes.first(newline));
        flushLine();
        m_dropping = false;
        bytes = bytes.sliced(newline + 1);
    }
    writeOut();
}

void RedactedPreviewOutput::appendToLine(QByteArrayView bytes)
{
    if (m_dropping) {
        scanDropped(bytes);
        return;
    }
    if (m_pending.size() + bytes.size() <= maximumLineLength) {
        m_pending.append(bytes);
        return;
    }
    // One byte past the limit: the whole line is dropped, and what it held
    // decides, at its end, whether a key block begins.
    m_dropping = true;
    m_droppedBegin = m_droppedEnd = m_droppedLabel = false;
    m_droppedTail.clear();
    scanDropped(m_pending);
    scanDropped(bytes);
    m_pending.clear();
    m_pending.squeeze();
}

void RedactedPreviewOutput::scanDropped(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    // The tail joins the new bytes so that a boundary split between reads is
    // still found; only the short tail is ever copied.
    QByteArray head = m_droppedTail;
    head.append(bytes.first(qMin(bytes.size(), boundaryTailLength)));
    const auto holds = [&](QByteArrayView marker) { return head.contains(marker) || bytes.contains(marker); };
    m_droppedBegin = m_droppedBegin || holds(beginBoundary);
    m_droppedEnd = m_droppedEnd || holds(endBoundary);
    m_droppedLabel = m_droppedLabel || holds(privateKeyLabel);
    if (bytes.size() >= boundaryTailLength)
        m_droppedTail = bytes.last(boundaryTailLength).toByteArray();
    else
        m_droppedTail = head.right(boundaryTailLength);
}

void RedactedPreviewOutput::flushLine()
{
    if (m_dropping) {
        // Ordered as for a line that was kept: a BEGIN boundary opens the
        // block, an END boundary closes it, so a line holding a whole block
        // leaves none open.
        if (m_droppedBegin && m_droppedLabel)
            m_privateKey = true;
        if (m_droppedEnd && m_droppedLabel)
            m_privateKey = false;
        m_droppedTail.clear();
        m_written.append(redactedLine());
        return;
    }
    const QByteArray line = std::exchange(m_pending, QByteArray());
    const bool holdsLabel = line.contains(privateKeyLabel);
    if (holdsLabel && line.contains(beginBoundary))
        m_privateKey = true;
    if (m_privateKey) {
        m_written.append(redactedLine());
    } else {
        // Invalid sequences become U+FFFD.
        QByteArray text = LocalSecretRedactor::redactText(QString::fromUtf8(line)).toUtf8();
        text.append('\n');
        m_written.append(text);
    }
    if (holdsLabel && line.contains(endBoundary))
        m_privateKey = false;
}

void RedactedPreviewOutput::writeOut()
{
    const char *data = m_written.constData();
    qsizetype left = m_written.size();
    const auto done = qScopeGuard([this] { m_written.clear(); });
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}

void RedactedPreviewOutput::finish()
{
    if (isFinished())
        return;
    flushLine();
    writeOut();
    m_dropping = false;
    ::close(m_fd);
    m_fd = -1;
    Q_EMIT finished();
}

QString LocalWebPreviewDiagnostics::safeDiagnostic(const QString &text)
{
    static const QRegularExpression remote(QStringLiteral(R"(https?://[^\s"']+)"));
    static const QString remoteReplacement = u"[remote redacted]"_s;
    static const QString localReplacement = u"[local path redacted]"_s;

    QString result = LocalSecretRedactor::redactText(text).trimmed();
    result.replace(remote, remoteReplacement);

    // The Mac's home and temporary folders, this system's, and the user's
    // own home and temporary folder wherever they are. Those two match as
    // whole paths (not "/rootfs" for a home of "/root").
    QStringList alternatives{u"(?:/Users/|/private/var/|/var/folders/|/home/|/tmp/|/var/tmp/)[^\\s\"']+"_s};
    for (const QString &folder : {QDir::homePath(), qEnvironmentVariable("TMPDIR")}) {
        QString clean = QDir::cleanPath(folder);
        if (clean.isEmpty() || clean == u"/"_s || !clean.startsWith(u'/'))
            continue;
        alternatives.append(QRegularExpression::escape(clean) + u"(?![^/\\s\"'])[^\\s\"']*"_s);
    }
    const QRegularExpression local(alternatives.join(u'|'));
    result.replace(local, localReplacement);

    if (result.isEmpty())
        return u"no diagnostic output"_s;
    return text::graphemePrefix(result, maximumDiagnosticLength);
}

} // namespace corvane
