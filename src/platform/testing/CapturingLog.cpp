/*
 * Collects log records in memory under a mutex, and swaps such a collector in as the shared log
 * for the length of a scope. Nested scopes must end in reverse order, since each puts back the log
 * it found.
 */
#include "CapturingLog.h"

#include <QStringList>

namespace corvane::testing {

void CapturingLog::write(const LogRecord &record)
{
    QMutexLocker lock(&m_mutex);
    m_records.append(record);
}

QList<LogRecord> CapturingLog::records() const
{
    QMutexLocker lock(&m_mutex);
    return m_records;
}

QList<LogRecord> CapturingLog::records(const QString &category, const QString &messagePrefix) const
{
    QList<LogRecord> matching;
    // Works on the copy records() returns. Holding m_mutex here would deadlock, as records() locks
    // it too and it is not recursive.
    for (const LogRecord &record : records()) {
        if (record.category == category && record.message.startsWith(messagePrefix))
            matching.append(record);
    }
    return matching;
}

QStringList CapturingLog::messages(const QString &category, const QString &messagePrefix) const
{
    QStringList texts;
    for (const LogRecord &record : records(category, messagePrefix))
        texts.append(record.message);
    return texts;
}

void CapturingLog::clear()
{
    QMutexLocker lock(&m_mutex);
    m_records.clear();
}

ScopedLogCapture::ScopedLogCapture()
    : m_log(std::make_shared<CapturingLog>())
    , m_previous(SystemLog::shared())
{
    SystemLog::setShared(m_log);
}

ScopedLogCapture::~ScopedLogCapture()
{
    SystemLog::setShared(m_previous);
}

} // namespace corvane::testing
