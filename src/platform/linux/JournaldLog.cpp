#include "JournaldLog.h"

#include <systemd/sd-journal.h>

namespace corvane {

JournaldLog::JournaldLog(LogLevel minimumLevel)
    : m_minimumLevel(minimumLevel)
{
}

bool JournaldLog::isEnabled(const QString &, const QString &, LogLevel level) const
{
    return static_cast<int>(level) >= static_cast<int>(m_minimumLevel);
}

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

void JournaldLog::write(const LogRecord &record)
{
    const QByteArray message = record.message.toUtf8();
    const QByteArray subsystem = record.subsystem.toUtf8();
    const QByteArray category = record.category.toUtf8();
    sd_journal_send("MESSAGE=%s", message.constData(), "PRIORITY=%i", priority(record.level),
                    "SYSLOG_IDENTIFIER=corvane", "CORVANE_SUBSYSTEM=%s", subsystem.constData(),
                    "CORVANE_CATEGORY=%s", category.constData(), nullptr);
}

} // namespace corvane
