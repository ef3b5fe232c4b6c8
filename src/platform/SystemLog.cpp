/*
 * Keeps one log sink for the process behind a mutex and renders the messages sent to it. A Logger
 * fetches the sink on each call, so a replaced sink takes effect from the next call. The lock
 * covers only access to the pointer; the sink's own methods run outside it.
 */
#include "SystemLog.h"

#include <QMutex>

namespace corvane {

namespace {

class NullLog final : public SystemLog {
public:
    bool isEnabled(const QString &, const QString &, LogLevel) const override { return false; }
    void write(const LogRecord &) override {}
};

QMutex &sinkMutex()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<SystemLog> &sinkSlot()
{
    static std::shared_ptr<SystemLog> sink = std::make_shared<NullLog>();
    return sink;
}

} // namespace

LogMessage &LogMessage::operator<<(QStringView publicText)
{
    m_text.append(publicText);
    return *this;
}

LogMessage &LogMessage::operator<<(const LogPrivate &)
{
    m_text.append(u"<private>");
    return *this;
}

std::shared_ptr<SystemLog> SystemLog::shared()
{
    QMutexLocker lock(&sinkMutex());
    return sinkSlot();
}

void SystemLog::setShared(std::shared_ptr<SystemLog> sink)
{
    QMutexLocker lock(&sinkMutex());
    // Null installs a NullLog, so the slot is never empty and Logger can call through it
    // unchecked.
    sinkSlot() = sink ? std::move(sink) : std::make_shared<NullLog>();
}

Logger::Logger(QString subsystem, QString category)
    : m_subsystem(std::move(subsystem))
    , m_category(std::move(category))
{
}

bool Logger::isEnabled(LogLevel level) const
{
    return SystemLog::shared()->isEnabled(m_subsystem, m_category, level);
}

void Logger::write(LogLevel level, const LogMessage &message) const
{
    // One copy serves both the check and the write, so the sink that accepted the level gets the
    // record and stays alive even if another is installed meanwhile.
    const auto sink = SystemLog::shared();
    if (!sink->isEnabled(m_subsystem, m_category, level))
        return;
    sink->write(LogRecord{.subsystem = m_subsystem, .category = m_category, .level = level, .message = message.text()});
}

} // namespace corvane
