#include "app/model/WorkspaceContextRetry.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// The back-off on a clock the test moves by hand.
class WorkspaceContextRetryTest : public ::testing::Test {
protected:
    WorkspaceContextRetryTest()
        : retry([this] { return now; })
        , timer(retry.findChild<QTimer *>(QStringLiteral("workspaceContextRetryTimer")))
    {
    }

    // Lets the armed timer go off now rather than after its real wait.
    void fireTimer()
    {
        timer->start(0);
        QTest::qWait(20);
    }

    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    WorkspaceContextRetry retry;
    QTimer *timer;
};

TEST_F(WorkspaceContextRetryTest, WaitsLongerAfterEachFailureUpToTwoMinutes)
{
    ASSERT_NE(timer, nullptr);
    const int expectedSeconds[] = {5, 10, 20, 40, 80, 120, 120, 120};
    int failures = 0;
    for (const int seconds : expectedSeconds) {
        SCOPED_TRACE(seconds);
        retry.schedule();
        ++failures;
        EXPECT_EQ(retry.failureCount(), std::min(failures, WorkspaceContextRetry::maximumFailureCount));
        ASSERT_TRUE(retry.retryAt());
        EXPECT_EQ(*retry.retryAt() - now, std::chrono::seconds(seconds));
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->intervalAsDuration(), std::chrono::seconds(seconds));
        now += 1s;
    }

    retry.clear();
    EXPECT_EQ(retry.failureCount(), 0);
    EXPECT_FALSE(retry.retryAt());
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(retry.isDue());
}

TEST_F(WorkspaceContextRetryTest, AnnouncesTheRetryOnlyOnceTheModelsClockHasReachedIt)
{
    ASSERT_NE(timer, nullptr);
    QSignalSpy due(&retry, &WorkspaceContextRetry::retryDue);
    retry.schedule();

    // The system's timer went off before the model's clock says so: it
    // waits for the rest and announces nothing.
    now += 3s;
    fireTimer();
    EXPECT_EQ(due.count(), 0);
    EXPECT_FALSE(retry.isDue());
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->intervalAsDuration(), 2s);

    now += 2s;
    fireTimer();
    EXPECT_EQ(due.count(), 1);
    EXPECT_TRUE(retry.isDue());
    // The moment stays until a load clears it; nothing re-arms the timer.
    EXPECT_FALSE(timer->isActive());

    // A timer that goes off after the retry was cleared announces nothing.
    retry.clear();
    fireTimer();
    EXPECT_EQ(due.count(), 1);
}

} // namespace
