#pragma once

#include "platform/SystemLog.h"

#include <QByteArray>
#include <QList>

#include <functional>

namespace corvane {

// Writes records to the systemd journal with SYSLOG_IDENTIFIER "corvane",
// CORVANE_SUBSYSTEM and CORVANE_CATEGORY fields and the record's priority, at
// every level: `journalctl -t corvane` reads them, `-p info` leaves out the
// debug ones (the performance records). Where no journal runs, records of
// the info level and above go to standard error instead, one line each, and
// so does a record the journal would not take.
class JournaldLog final : public SystemLog {
public:
    // One record as the journal's native protocol carries it, "KEY=value".
    using Fields = QList<QByteArray>;
    // Hands the fields to the journal: 0, or a negative errno.
    using Send = std::function<int(const Fields &)>;
    using WriteLine = std::function<void(const QByteArray &)>;

    explicit JournaldLog(bool journalRunning = isJournalRunning(), Send send = sendToJournal,
                         WriteLine writeFallback = writeToStandardError);

    bool isEnabled(const QString &subsystem, const QString &category, LogLevel level) const override;
    void write(const LogRecord &record) override;

    static Fields fields(const LogRecord &record);
    // "corvane[subsystem/category] level: message" and a line feed.
    static QByteArray fallbackLine(const LogRecord &record);
    static int priority(LogLevel level);

    // Whether the journal's socket is there to send to.
    static bool isJournalRunning();
    static int sendToJournal(const Fields &fields);
    static void writeToStandardError(const QByteArray &line);

    // Makes this the program's log (SystemLog::shared) from now on.
    static void install();

private:
    bool m_journalRunning;
    Send m_send;
    WriteLine m_writeFallback;
};

} // namespace corvane
