/*
 * Checks when stored data counts as stale and the exact text of the performance log records. The
 * log tests call one logging function at a time and read back what the fixture's capture holds.
 * Fixed fields are compared literally, while durations and timestamps vary from run to run and are
 * matched by pattern. A test that logs several times clears the capture in between, because the
 * reading helper insists on exactly one record.
 */
#include "core/NativePerformanceLog.h"
#include "core/NativeStoreRefreshPolicy.h"
#include "platform/SystemLog.h"
#include "platform/testing/CapturingLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;
using ::testing::MatchesRegex;

namespace perf = corvane::NativePerformanceLog;

// The limit itself is already stale: an age of 30 s refreshes and 29.9 s does not. Data never
// loaded is stale, and an instant ahead of now is fresh. Passing now in keeps the ages exact
// without any waiting.
TEST(NativeStoreRefreshPolicyTest, DataIsStaleFromThirtySeconds)
{
    const auto now = NativeStoreRefreshPolicy::Clock::now();
    EXPECT_TRUE(NativeStoreRefreshPolicy::isStale(std::nullopt, now));
    EXPECT_TRUE(NativeStoreRefreshPolicy::isStale(now - 30s, now));
    EXPECT_FALSE(NativeStoreRefreshPolicy::isStale(now - 29900ms, now));
    EXPECT_FALSE(NativeStoreRefreshPolicy::isStale(now + 5s, now));
}

class NativePerformanceLogTest : public ::testing::Test {
protected:
    // Returns the message of the single captured record after checking where it was filed. It uses
    // EXPECT because the ASSERT macros only work in functions returning void, so the empty list
    // needs its own exit before the first element is read.
    QString only()
    {
        const QList<LogRecord> records = capture->records();
        EXPECT_EQ(records.size(), 1);
        if (records.isEmpty())
            return {};
        EXPECT_EQ(records[0].subsystem, QStringLiteral("com.corvane.Corvane"));
        EXPECT_EQ(records[0].category, QStringLiteral("performance"));
        return records[0].message;
    }
    // As a member it exists before the test body runs and is gone after it, so records of one test
    // do not reach the next.
    corvane::testing::ScopedLogCapture capture;
};

TEST_F(NativePerformanceLogTest, WritesAbsentValuesAsNone)
{
    // The absent status must still appear, as "none", so each record keeps the same fields in the
    // same order and can be searched by pattern.
    perf::apiFinish(QStringLiteral("T"), QStringLiteral("GET"), QStringLiteral("/p"), perf::Clock::now(),
                   QStringLiteral("transport-error"), QStringLiteral("C.x"), std::nullopt);
    EXPECT_THAT(only().toStdString(),
                MatchesRegex("api-finish trace=T method=GET path=/p caller=C.x status=none durationMs=[0-9]+ "
                             "outcome=transport-error"));
    capture->clear();

    perf::pollTick(QStringLiteral("tasks-list"), std::nullopt, QStringLiteral("TICK"), 4);
    EXPECT_EQ(only(), QStringLiteral("poll-tick kind=tasks-list task=none tick=TICK scheduledDelaySeconds=4"));
    capture->clear();

    perf::pollLoopStop(QStringLiteral("task-live"), QStringLiteral("t1"), QStringLiteral("L"), true);
    EXPECT_EQ(only(), QStringLiteral("poll-loop-stop kind=task-live task=t1 loop=L cancelled=true"));
}

TEST_F(NativePerformanceLogTest, CutsLongDetailsByUserPerceivedCharacters)
{
    // "é" written as e + combining acute: two code units, one character.
    const QString accented = QStringLiteral("e\u0301");
    // 300 repeats are 600 code units. The cut keeps 240 characters, which are 480 units; a cut at
    // 240 units would leave only 120 letters.
    perf::nativeNotificationRegistration(QStringLiteral("production"), QStringLiteral("failed"), accented.repeated(300));
    // Reads the records directly, because the helper returns only the message and the level
    // matters here: a failed outcome is written as an error.
    const QList<LogRecord> records = capture->records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].level, LogLevel::Error);
    EXPECT_EQ(records[0].message,
              QStringLiteral("native-notification-registration environment=production outcome=failed detail=")
                  + accented.repeated(240));
    capture->clear();

    perf::nativeNotificationRegistration(QStringLiteral("sandbox"), QStringLiteral("ok"), std::nullopt);
    EXPECT_THAT(only().toStdString(), ::testing::EndsWith("detail=none"));
    capture->clear();

    // The response has a longer limit than the detail above: 2000 letters are cut to 1200, with no
    // mark added at the end.
    perf::gitHubOAuthAPIFinish(QStringLiteral("GET"), QStringLiteral("/api/github/status"), std::nullopt, std::nullopt,
                              200, QStringLiteral("success"), QString(2000, u'x'));
    const QString finish = only();
    EXPECT_TRUE(finish.endsWith(QStringLiteral(" response=") + QString(1200, u'x')));
    EXPECT_THAT(finish.toStdString(),
                MatchesRegex("github-oauth event=api-finish timestamp=[0-9]+\\.[0-9]{6} method=GET "
                             "path=/api/github/status user=none workspace=none status=200 outcome=success .*"));
}

TEST_F(NativePerformanceLogTest, MeasuresDurationsFromTheStartInstant)
{
    // A start 1.5 s in the past makes the duration at least 1500. The pattern accepts up to 1999,
    // which leaves a slow machine almost half a second.
    const auto start = perf::Clock::now() - 1500ms;
    perf::authSessionCheck(std::nullopt, QStringLiteral("cached-session"), false, true, start);
    const QString message = only();
    EXPECT_THAT(message.toStdString(), MatchesRegex("auth-session-check trace=none source=cached-session "
                                                    "refreshExpected=false tokenChanged=true durationMs=1[5-9][0-9]{2}"));
    // Part milliseconds are dropped and not rounded: 1999 microseconds give 1.
    EXPECT_EQ(perf::millisecondsSince(start, start + 1999us), 1);
}

TEST_F(NativePerformanceLogTest, RefreshStartReturnsItsInstantEvenWhenTheLevelIsOff)
{
    // Reports every level as off and counts the writes that arrive all the same.
    class SilentLog final : public SystemLog {
    public:
        bool isEnabled(const QString &, const QString &, LogLevel) const override { return false; }
        void write(const LogRecord &) override { ++writes; }
        int writes = 0;
    };
    const auto silent = std::make_shared<SilentLog>();
    // Installed before the first logging call, so that both calls below meet a log that is
    // switched off.
    SystemLog::setShared(silent);

    const auto before = perf::Clock::now();
    const auto start = perf::refreshStart(QStringLiteral("goals-list"), QStringLiteral("open"));
    perf::refreshFinish(QStringLiteral("goals-list"), QStringLiteral("open"), start, QStringLiteral("success"));

    // The instant is needed by refreshFinish whatever the log level is. Equality is allowed, since
    // two readings of a steady clock may be the same.
    EXPECT_GE(start, before);
    // Zero writes show that the level is asked for before a record is handed over, at the start as
    // well as at the finish.
    EXPECT_EQ(silent->writes, 0);
}
