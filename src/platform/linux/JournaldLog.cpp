/*
 * Sends each log record to the systemd journal as a list of fields, or as one line of text to a
 * fallback writer when the journal is absent or refuses it. Whether a journal runs is decided
 * once, at construction, and both the enabled check and the write path rely on that answer. The
 * sender and the fallback writer are passed in as functions, with the static ones here as
 * defaults.
 */
#include "JournaldLog.h"

#include <QFileInfo>

#include <systemd/sd-journal.h>
#include <sys/uio.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace corvane {

namespace {

// Where sd-journal sends its records.
const QString journalSocket = QStringLiteral("/run/systemd/journal/socket");

// A person reads standard error: the debug records stay in the journal only.
constexpr LogLevel fallbackMinimumLevel = LogLevel::Info;

bool reachesFallback(LogLevel level)
{
    // Compares the enumerators' numbers, so LogLevel has to keep its values in rising order of
    // severity.
    return static_cast<int>(level) >= static_cast<int>(fallbackMinimumLevel);
}

const char *levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Default:
        return "notice";
    case LogLevel::Error:
        return "error";
    case LogLevel::Fault:
        return "fault";
    }
    return "notice";
}

} // namespace

JournaldLog::JournaldLog(bool journalRunning, Send send, WriteLine writeFallback)
    : m_journalRunning(journalRunning)
    , m_send(std::move(send))
    , m_writeFallback(std::move(writeFallback))
{
}

bool JournaldLog::isEnabled(const QString &, const QString &, LogLevel level) const
{
    return m_journalRunning || reachesFallback(level);
}

void JournaldLog::write(const LogRecord &record)
{
    // Without a journal the sender is not called at all. A negative result falls through to the
    // fallback, where a debug record is dropped.
    if (m_journalRunning && m_send(fields(record)) >= 0)
        return;
    if (reachesFallback(record.level))
        m_writeFallback(fallbackLine(record));
}

JournaldLog::Fields JournaldLog::fields(const LogRecord &record)
{
    return Fields{"MESSAGE=" + record.message.toUtf8(),
                  "PRIORITY=" + QByteArray::number(priority(record.level)),
                  QByteArrayLiteral("SYSLOG_IDENTIFIER=corvane"),
                  "CORVANE_SUBSYSTEM=" + record.subsystem.toUtf8(),
                  "CORVANE_CATEGORY=" + record.category.toUtf8()};
}

QByteArray JournaldLog::fallbackLine(const LogRecord &record)
{
    return "corvane[" + record.subsystem.toUtf8() + '/' + record.category.toUtf8() + "] " + levelName(record.level)
        + ": " + record.message.toUtf8() + '\n';
}

// Syslog numbers run the other way from LogLevel: a smaller one is more severe, so Fault gives 2
// and Debug 7. A value outside the enumerators is treated as Default, as in levelName.
int JournaldLog::priority(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return 7;
    case LogLevel::Info:
        return 6;
    case LogLevel::Default:
        return 5;
    case LogLevel::Error:
        return 3;
    case LogLevel::Fault:
        return 2;
    }
    return 5;
}

bool JournaldLog::isJournalRunning()
{
    return QFileInfo::exists(journalSocket);
}

int JournaldLog::sendToJournal(const Fields &fields)
{
    // Each field whole, line feeds and all: sd_journal_sendv frames them.
    std::vector<iovec> parts;
    parts.reserve(size_t(fields.size()));
    // The iovecs point into the byte arrays without copying, so the fields must outlive the send.
    // The const_cast is needed because iov_base is not const; sending only reads the bytes.
    for (const QByteArray &field : fields)
        parts.push_back(iovec{.iov_base = const_cast<char *>(field.constData()), .iov_len = size_t(field.size())});
    return sd_journal_sendv(parts.data(), int(parts.size()));
}

void JournaldLog::writeToStandardError(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

void JournaldLog::install()
{
    SystemLog::setShared(std::make_shared<JournaldLog>());
}

} // namespace corvane
