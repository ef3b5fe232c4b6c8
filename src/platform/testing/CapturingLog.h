#pragma once

#include "platform/SystemLog.h"

#include <QList>
#include <QMutex>

namespace corvane::testing {

// Keeps every record in memory, all levels enabled. Thread-safe.
class CapturingLog final : public SystemLog {
public:
    bool isEnabled(const QString &, const QString &, LogLevel) const override { return true; }
    void write(const LogRecord &record) override;

    QList<LogRecord> records() const;
    // Records of one category, optionally only those whose message starts
    // with the prefix.
    QList<LogRecord> records(const QString &category, const QString &messagePrefix = {}) const;
    QStringList messages(const QString &category, const QString &messagePrefix = {}) const;
    void clear();

private:
    mutable QMutex m_mutex;
    QList<LogRecord> m_records;
};

// Installs a capturing sink for its lifetime and restores the previous one.
class ScopedLogCapture final {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture &) = delete;
    ScopedLogCapture &operator=(const ScopedLogCapture &) = delete;

    CapturingLog &log() { return *m_log; }
    CapturingLog *operator->() { return m_log.get(); }

private:
    std::shared_ptr<CapturingLog> m_log;
    std::shared_ptr<SystemLog> m_previous;
};

} // namespace corvane::testing
