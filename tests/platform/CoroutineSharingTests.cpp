/*
 * Checks that several waiters can share one running task and that a coroutine mutex serves its
 * holders in the order they asked. Short sleeps keep the work pending, so further waiters and
 * lockers join before the first is done. The tests then await each task in turn and look at the
 * results, a run counter and a list of events.
 */
#include "platform/AsyncMutex.h"
#include "platform/Error.h"
#include "platform/SharedTask.h"
#include "platform/Sleep.h"
#include "support/Await.h"

#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

QCoro::Task<QString> countedAfterSleep(int &runs, QString value)
{
    // Counted before the first suspension, so even an unfinished second run would show.
    ++runs;
    co_await sleepFor(20ms);
    co_return value;
}

QCoro::Task<int> failingAfterSleep()
{
    co_await sleepFor(5ms);
    throw NetworkError(QNetworkReply::ConnectionRefusedError, QStringLiteral("refused"));
}

TEST(SharedTaskTest, EveryWaiterGetsTheOneResult)
{
    int runs = 0;
    const SharedTask<QString> shared(countedAfterSleep(runs, QStringLiteral("the one result")));

    // No event loop runs between the two calls, so both waiters join while the task still sleeps.
    auto first = shared.wait();
    auto second = shared.wait();
    EXPECT_EQ(await(std::move(first)), u"the one result");
    EXPECT_EQ(await(std::move(second)), u"the one result");
    EXPECT_TRUE(shared.isFinished());
    EXPECT_EQ(await(shared.wait()), u"the one result"); // also after it ended
    EXPECT_EQ(runs, 1);
}

TEST(SharedTaskTest, EveryWaiterGetsTheFailure)
{
    const SharedTask<int> shared(failingAfterSleep());

    auto first = shared.wait();
    auto second = shared.wait();
    EXPECT_THROW(await(std::move(first)), NetworkError);
    EXPECT_THROW(await(std::move(second)), NetworkError);
}

QCoro::Task<void> holdInTurn(AsyncMutex &mutex, QStringList &events, QString name, std::chrono::milliseconds hold)
{
    // The lock lives in the coroutine's frame, so it is held across the sleep and released after
    // the "out" event.
    const AsyncMutex::Lock lock = co_await mutex.lock();
    events.append(name + QStringLiteral(" in"));
    co_await sleepFor(hold);
    events.append(name + QStringLiteral(" out"));
}

TEST(AsyncMutexTest, HoldersTakeTurnsInTheOrderTheyAsked)
{
    AsyncMutex mutex;
    QStringList events;

    // The first holds longest, so any overlap or reordering would show.
    auto a = holdInTurn(mutex, events, QStringLiteral("a"), 30ms);
    auto b = holdInTurn(mutex, events, QStringLiteral("b"), 1ms);
    auto c = holdInTurn(mutex, events, QStringLiteral("c"), 1ms);
    await(std::move(a));
    await(std::move(b));
    await(std::move(c));

    EXPECT_THAT(events, ElementsAre(u"a in", u"a out", u"b in", u"b out", u"c in", u"c out"));
    EXPECT_FALSE(mutex.isLocked());
}

} // namespace
