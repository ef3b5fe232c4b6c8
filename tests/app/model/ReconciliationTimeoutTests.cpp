/*
 * Checks withReconciliationTimeout(), which races an operation against a sleep as long as the
 * limit. The test's sleeper and operation write to a shared event list as they end, so a test can
 * see the result as well as the order in which winner and loser finished. outcomeOf() awaits the
 * race and turns its result or error into one text. The cases cover success, timeout, early
 * failure, cancellation by the caller and an operation without a result.
 */
#include "app/model/ReconciliationTimeout.h"
#include "support/Await.h"
#include "support/Printers.h"

#include <QStringList>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

namespace {

// The sleep of the race, telling how it ended.
QCoro::Task<void> recordedSleep(QStringList *events, std::chrono::nanoseconds duration, CancellationToken token)
{
    // The cancellation is noted and thrown on, so the race still sees the sleep end as cancelled
    // and not as elapsed.
    try {
        co_await sleepFor(duration, token);
    } catch (const CancellationError &) {
        events->append(QStringLiteral("sleep cancelled"));
        throw;
    }
    events->append(QStringLiteral("sleep elapsed"));
}

// How the test operation ends. The two failing kinds differ in timing: failsSoon throws after a
// wait of 1 ms, failsAtOnce before the coroutine has waited at all.
enum class Behaviour { finishesSoon, outlivesTheLimit, failsSoon, failsAtOnce };

// Plays the operation side of the race, noting its end in the event list just before it returns or
// throws.
QCoro::Task<int> operation(QStringList *events, Behaviour behaviour, CancellationToken token)
{
    // Fails before the first co_await. The matching row still expects "sleep cancelled" after the
    // failure, so the sleep must be started and ended even then.
    if (behaviour == Behaviour::failsAtOnce) {
        events->append(QStringLiteral("operation failed"));
        throw NetworkError(QNetworkReply::ConnectionRefusedError, QStringLiteral("refused"));
    }
    try {
        // Against the 20 ms limit the 10 s wait loses; against the 10 s limit the 1 ms wait wins.
        // The wide gaps keep the winner the same on a slow machine.
        co_await sleepFor(behaviour == Behaviour::outlivesTheLimit ? 10s : 1ms, token);
    } catch (const CancellationError &) {
        events->append(QStringLiteral("operation cancelled"));
        throw;
    }
    if (behaviour == Behaviour::failsSoon) {
        events->append(QStringLiteral("operation failed"));
        throw NetworkError(QNetworkReply::ConnectionRefusedError, QStringLiteral("refused"));
    }
    events->append(QStringLiteral("operation finished"));
    co_return 42;
}

// Awaits the race and names how it ended, for example "value 42" or "failed: refused", so that
// results and errors fit one table column.
QString outcomeOf(QCoro::Task<int> race)
{
    // Handlers are tried from top to bottom. The two specific ones stand before Error, so an
    // exception that also matches Error keeps its own name.
    try {
        return QStringLiteral("value %1").arg(await(std::move(race)));
    } catch (const GitHubReconciliationTimeoutError &error) {
        return QStringLiteral("timed out: ") + error.errorDescription();
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (const Error &error) {
        return QStringLiteral("failed: ") + error.errorDescription();
    }
}

TEST(ReconciliationTimeoutTest, GivesTheFirstOutcomeAndCancelsTheLoserBeforeReturning)
{
    // The winner's event comes first in each row and the loser's cancellation second. At the limit
    // the order turns round: "sleep elapsed", then "operation cancelled".
    const struct {
        const char *what;
        Behaviour behaviour;
        std::chrono::milliseconds limit;
        const char16_t *outcome;
        QStringList events; // in the order they happen
    } cases[] = {
        {"finishes within the limit", Behaviour::finishesSoon, 10s, u"value 42",
         {u"operation finished"_s, u"sleep cancelled"_s}},
        {"still running at the limit", Behaviour::outlivesTheLimit, 20ms,
         u"timed out: GitHub connection could not be confirmed in time.",
         {u"sleep elapsed"_s, u"operation cancelled"_s}},
        {"fails early", Behaviour::failsSoon, 10s, u"failed: refused",
         {u"operation failed"_s, u"sleep cancelled"_s}},
        {"fails before its first wait", Behaviour::failsAtOnce, 10s, u"failed: refused",
         {u"operation failed"_s, u"sleep cancelled"_s}},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        QStringList events;
        std::chrono::nanoseconds slept{};
        // Notes the duration it is asked for, which lets the test check that the limit reaches the
        // sleeper unchanged.
        const Sleeper sleeper = [&events, &slept](std::chrono::nanoseconds duration, CancellationToken token) {
            slept = duration;
            return recordedSleep(&events, duration, std::move(token));
        };
        const Behaviour behaviour = entry.behaviour;
        auto race = withReconciliationTimeout(
            entry.limit,
            [&events, behaviour](CancellationToken token) { return operation(&events, behaviour, std::move(token)); },
            {}, sleeper);

        EXPECT_EQ(outcomeOf(std::move(race)), QString::fromUtf16(entry.outcome));
        // Both children have ended by the time the race returns.
        EXPECT_THAT(events, ElementsAreArray(entry.events));
        EXPECT_EQ(slept, entry.limit);
    }
}

TEST(ReconciliationTimeoutTest, CancellingTheCallerCancelsBothChildren)
{
    QStringList events;
    const CancellationToken caller = CancellationToken::create();
    const Sleeper sleeper = [&events](std::chrono::nanoseconds duration, CancellationToken token) {
        return recordedSleep(&events, duration, std::move(token));
    };
    // Cancels through a copy of the caller's token after 5 ms, while both children still have a
    // wait of 10 s ahead of them, so neither can end by itself first.
    QTimer::singleShot(5ms, [caller] { caller.cancel(); });
    auto race = withReconciliationTimeout(
        10s, [&events](CancellationToken token) { return operation(&events, Behaviour::outlivesTheLimit, std::move(token)); },
        caller, sleeper);

    EXPECT_EQ(outcomeOf(std::move(race)), u"cancelled"_s);
    // Both children must have ended, but which of them notes its cancellation first is left open.
    EXPECT_THAT(events, UnorderedElementsAreArray({u"operation cancelled"_s, u"sleep cancelled"_s}));
}

TEST(ReconciliationTimeoutTest, WaitsForAVoidOperationAndTakesWholeSecondsAsItsCallerPassesThem)
{
    bool ran = false;
    // The outer lambda only starts the inner coroutine and hands it what it needs as parameters.
    // Parameters are kept in the coroutine's own frame, whereas captures live in the lambda object
    // and would be gone if that object died during the wait.
    auto operationTask = [&ran](CancellationToken token) -> QCoro::Task<void> {
        return [](bool *ran, CancellationToken token) -> QCoro::Task<void> {
            co_await sleepFor(1ms, token);
            *ran = true;
        }(&ran, std::move(token));
    };
    // Passes neither a token nor a sleeper and so runs on the defaults. The flag shows that the
    // race waited for the operation to finish.
    await(withReconciliationTimeout(std::chrono::seconds(30), operationTask));
    EXPECT_TRUE(ran);
    EXPECT_EQ(GitHubReconciliationTimeoutError().errorDescription(),
              u"GitHub connection could not be confirmed in time."_s);
}

} // namespace
