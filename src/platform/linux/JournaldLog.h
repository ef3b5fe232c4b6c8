#pragma once

#include "platform/SystemLog.h"

namespace corvane {

// Writes records to the systemd journal with SYSLOG_IDENTIFIER "corvane",
// CORVANE_SUBSYSTEM and CORVANE_CATEGORY fields and the record's priority.
class JournaldLog final : public SystemLog {
public:
    explicit JournaldLog(LogLevel minimumLevel = LogLevel::Info);

    bool isEnabled(const QString &subsystem, const QString &category, LogLevel level) const override;
    void write(const LogRecord &record) override;

    static int priority(LogLevel level);

private:
    LogLevel m_minimumLevel;
};

} // namespace corvane
