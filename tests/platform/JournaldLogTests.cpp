/*
 * Tests how log records are turned into journal fields and when they go to standard error instead.
 * Most tests hand the log two callbacks that store what they receive, so no journal is needed and
 * a refusal can be staged through the callback's return value. The last test writes to the real
 * journal and reads the record back with journalctl, and is skipped where no journal runs.
 */
#include "platform/linux/JournaldLog.h"

#include <QByteArrayList>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>

using namespace corvane;

namespace {

// What the journal would store of one record: its fields by name, as the
// native protocol's "KEY=value" parts say.
using Entry = QMap<QByteArray, QByteArray>;

// Splits at the first '=', so a value may contain more of them: "MESSAGE=api-start trace=T" gives
// the name MESSAGE and the value "api-start trace=T". A position of 0 or -1, for an empty name or
// no '=' at all, fails the test.
Entry parse(const JournaldLog::Fields &fields)
{
    Entry entry;
    for (const QByteArray &field : fields) {
        const qsizetype equals = field.indexOf('=');
        EXPECT_GT(equals, 0) << field.toStdString();
        // Checked before the insert, because the map would silently replace the earlier value.
        EXPECT_FALSE(entry.contains(field.left(equals))) << "repeated field " << field.toStdString();
        entry.insert(field.left(equals), field.mid(equals + 1));
    }
    return entry;
}

// A journal and a standard error that keep what they are given.
struct Sinks {
    QList<Entry> journal;
    QByteArrayList standardError;
    // Returned to the log for each record: 0 accepts it, a negative errno value refuses it.
    int journalAnswer = 0;

    JournaldLog log(bool journalRunning)
    {
        // Both callbacks capture this object by pointer, so it must stay in place and outlive the
        // log.
        return JournaldLog(
            journalRunning,
            [this](const JournaldLog::Fields &fields) {
                // Stored before answering, so refused records are counted as well.
                journal.append(parse(fields));
                return journalAnswer;
            },
            [this](const QByteArray &line) { standardError.append(line); });
    }
};

LogRecord record(LogLevel level, QString message = QStringLiteral("api-start trace=T method=GET"))
{
    return LogRecord{.subsystem = QStringLiteral("com.corvane.Corvane"),
                     .category = QStringLiteral("performance"),
                     .level = level,
                     .message = std::move(message)};
}

TEST(JournaldLogTest, SendsEveryLevelWithItsIdentifierSubsystemCategoryAndPriority)
{
    // Priorities are syslog's, where a lower number is more severe: 7 is debug, 5 notice and 2
    // critical.
    const struct {
        LogLevel level;
        QByteArray priority;
    } cases[] = {{LogLevel::Debug, "7"},
                 {LogLevel::Info, "6"},
                 {LogLevel::Default, "5"},
                 {LogLevel::Error, "3"},
                 {LogLevel::Fault, "2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.priority.toStdString());
        Sinks sinks;
        JournaldLog log = sinks.log(true);
        // The dash and the "ï" lie outside ASCII, so the comparison below also covers the
        // conversion to UTF-8.
        const LogRecord written = record(c.level, QStringLiteral("Action failed: <private> — naïve"));

        ASSERT_TRUE(log.isEnabled(written.subsystem, written.category, c.level));
        log.write(written);

        ASSERT_EQ(sinks.journal.size(), 1);
        EXPECT_EQ(sinks.journal.first(), (Entry{{"MESSAGE", written.message.toUtf8()},
                                               {"PRIORITY", c.priority},
                                               {"SYSLOG_IDENTIFIER", "corvane"},
                                               {"CORVANE_SUBSYSTEM", "com.corvane.Corvane"},
                                               {"CORVANE_CATEGORY", "performance"}}));
        EXPECT_TRUE(sinks.standardError.isEmpty());
    }
}

// Without a journal a person reads the records on standard error: one line
// each, from the info level up; the debug ones are not even built.
TEST(JournaldLogTest, WithoutAJournalRecordsFromInfoUpGoToStandardErrorOneLineEach)
{
    Sinks sinks;
    JournaldLog log = sinks.log(false);

    EXPECT_FALSE(log.isEnabled(QStringLiteral("com.corvane.Corvane"), QStringLiteral("performance"), LogLevel::Debug));
    // Written without asking isEnabled first; the record must be dropped all the same.
    log.write(record(LogLevel::Debug));
    log.write(record(LogLevel::Info, QStringLiteral("github-oauth event=url-received")));
    log.write(record(LogLevel::Error, QStringLiteral("Action failed: <private>")));

    EXPECT_TRUE(sinks.journal.isEmpty());
    EXPECT_EQ(sinks.standardError,
              (QByteArrayList{"corvane[com.corvane.Corvane/performance] info: github-oauth event=url-received\n",
                              "corvane[com.corvane.Corvane/performance] error: Action failed: <private>\n"}));
}

TEST(JournaldLogTest, ARecordTheJournalRefusesGoesToStandardErrorInstead)
{
    Sinks sinks;
    sinks.journalAnswer = -ECONNREFUSED;
    JournaldLog log = sinks.log(true);

    log.write(record(LogLevel::Error, QStringLiteral("detached-task-failed operation=x")));
    // With a journal running, debug records are sent too, so this one is offered and refused like
    // the error before it.
    log.write(record(LogLevel::Debug));

    // Both records were offered to the journal, but only the error reaches standard error: the
    // fallback leaves out debug records just as running without a journal does.
    EXPECT_EQ(sinks.journal.size(), 2);
    EXPECT_EQ(sinks.standardError,
              QByteArrayList{"corvane[com.corvane.Corvane/performance] error: detached-task-failed operation=x\n"});
}

// Where a journal runs, its own reader finds what was sent, a message of
// several lines whole.
TEST(JournaldLogTest, TheJournalsOwnReaderFindsTheRecordSent)
{
    if (!JournaldLog::isJournalRunning())
        GTEST_SKIP() << "no journal runs here";
    // A new marker for each run keeps records of earlier runs, which the journal still holds, from
    // matching.
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    JournaldLog log;
    log.write(record(LogLevel::Info, QStringLiteral("journald-test ") + marker + QStringLiteral("\nsecond line")));

    QJsonObject found;
    // Up to 50 tries with a pause of 100 ms give the journal about five seconds, besides the time
    // the reader itself takes.
    for (int attempt = 0; attempt < 50 && found.isEmpty(); ++attempt) {
        QProcess reader;
        reader.start(QStringLiteral("/usr/bin/journalctl"),
                     {QStringLiteral("-t"), QStringLiteral("corvane"), QStringLiteral("-o"), QStringLiteral("json"),
                      QStringLiteral("--no-pager"), QStringLiteral("CORVANE_CATEGORY=performance")});
        ASSERT_TRUE(reader.waitForFinished(10000));
        for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
            // The output ends in a newline, so the last piece is empty; it parses to an empty
            // object and does not match.
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (entry.value(u"MESSAGE").toString().contains(marker))
                found = entry;
        }
        if (found.isEmpty())
            QThread::msleep(100); // the journal stores what it is sent a moment later
    }

    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found.value(u"MESSAGE").toString(), QStringLiteral("journald-test ") + marker + QStringLiteral("\nsecond line"));
    EXPECT_EQ(found.value(u"PRIORITY").toString(), QStringLiteral("6"));
    EXPECT_EQ(found.value(u"CORVANE_SUBSYSTEM").toString(), QStringLiteral("com.corvane.Corvane"));
}

} // namespace
