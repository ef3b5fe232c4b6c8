/*
 * Checks that BootstrapRetry repeats an operation only after an HTTP 503, at most three calls in
 * all, with a growing wait between them. A scripted operation throws its listed errors in turn and
 * then succeeds, while a recording sleeper notes each requested wait and returns at once. Both
 * keep their records behind shared pointers, so the test can read them after the run. Two tests go
 * without the sleeper: one cancels a real wait, the other samples the delays directly.
 */
#include "core/BootstrapRetry.h"
#include "support/Await.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::testing::await;

namespace {

// Records every wait instead of sleeping.
struct RecordingSleeper {
    // Shared with the function that sleeper() hands out, so waits noted by any copy of that
    // function show up here.
    std::shared_ptr<QList<std::chrono::nanoseconds>> waits = std::make_shared<QList<std::chrono::nanoseconds>>();
    Sleeper sleeper()
    {
        // Never suspends, so the run continues at once and the tests using it take no real time.
        return [waits = waits](std::chrono::nanoseconds duration, CancellationToken) -> QCoro::Task<void> {
            waits->append(duration);
            co_return;
        };
    }
};

// Fails with the given errors in turn, then returns the call count.
struct ScriptedOperation {
    // Shared because the operation may be copied on its way into the run, and because the call
    // operator is const yet has to count.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    QList<std::function<void()>> failures;

    auto operator()() const -> QCoro::Task<int>
    {
        // Counted before the scripted failure is thrown, so failed calls are included.
        const int index = (*calls)++;
        if (index < failures.size())
            failures[index]();
        co_return index + 1;
    }
};

std::function<void()> failWith(const APIError &error)
{
    return [error] { throw error; };
}

const APIError unavailable = APIError::http(503, QStringLiteral("Service Unavailable"));

} // namespace

TEST(BootstrapRetryTest, ThreeUnavailableRepliesMakeThreeCallsWithinTheStatedWaits)
{
    ScriptedOperation operation{.failures = {failWith(unavailable), failWith(unavailable), failWith(unavailable)}};
    RecordingSleeper sleeper;

    try {
        await(BootstrapRetry::run(operation, {}, sleeper.sleeper()));
        ADD_FAILURE() << "the third 503 must reach the caller";
    } catch (const APIError &error) {
        EXPECT_EQ(error, unavailable);
    }

    EXPECT_EQ(*operation.calls, 3);
    // Three calls have only two waits between them; none follows the last failure. Fatal because
    // the lines below index the list.
    ASSERT_EQ(sleeper.waits->size(), 2);
    EXPECT_GE(sleeper.waits->at(0), 100ms);
    EXPECT_LE(sleeper.waits->at(0), 150ms);
    EXPECT_GE(sleeper.waits->at(1), 200ms);
    EXPECT_LE(sleeper.waits->at(1), 250ms);
}

TEST(BootstrapRetryTest, ReturnsTheValueOfTheFirstSuccessfulAttempt)
{
    ScriptedOperation operation{.failures = {failWith(unavailable)}};
    RecordingSleeper sleeper;

    // The value is the number of the call that succeeded: one failure, then the second call
    // returns 2.
    EXPECT_EQ(await(BootstrapRetry::run(operation, {}, sleeper.sleeper())), 2);
    EXPECT_EQ(sleeper.waits->size(), 1);
}

TEST(BootstrapRetryTest, OtherFailuresEndTheRunAtOnce)
{
    const QList<std::function<void()>> failures = {
        failWith(APIError::http(502, QStringLiteral("Bad Gateway"))),
        failWith(APIError::http(500, QStringLiteral("Internal Server Error"))),
        failWith(APIError::http(429, QStringLiteral("Too Many Requests"))),
        failWith(APIError::transport(QStringLiteral("offline"))),
        [] { throw NetworkError(QNetworkReply::HostNotFoundError, QStringLiteral("Host not found")); },
    };
    for (const auto &failure : failures) {
        ScriptedOperation operation{.failures = {failure}};
        RecordingSleeper sleeper;
        // The list mixes APIError and NetworkError, so only their common base is expected; what
        // matters is the single call and the absence of waits.
        EXPECT_THROW(await(BootstrapRetry::run(operation, {}, sleeper.sleeper())), std::exception);
        EXPECT_EQ(*operation.calls, 1);
        EXPECT_TRUE(sleeper.waits->isEmpty());
    }
}

TEST(BootstrapRetryTest, IsRetryableOnlyForStatus503)
{
    EXPECT_TRUE(BootstrapRetry::isRetryable(APIError::http(503, QStringLiteral("anything"), QStringLiteral("code"))));
    EXPECT_FALSE(BootstrapRetry::isRetryable(APIError::http(502, QStringLiteral("Bad Gateway"))));
    // The status decides, not the text: a message that reads "503" does not make an error
    // retryable.
    EXPECT_FALSE(BootstrapRetry::isRetryable(APIError::transport(QStringLiteral("503"))));
    EXPECT_FALSE(BootstrapRetry::isRetryable(std::runtime_error("503")));
}

TEST(BootstrapRetryTest, CancellingDuringTheWaitEndsWithCancellationNotThe503)
{
    ScriptedOperation operation{.failures = {failWith(unavailable), failWith(unavailable)}};
    const CancellationToken token = CancellationToken::create();
    QTimer::singleShot(20ms, [&token] { token.cancel(); });

    // No sleeper is passed, so the wait is real. It lasts at least 100 ms and the token is
    // cancelled after 20 ms, which puts the cancellation inside the first wait, before a second
    // call.
    EXPECT_THROW(await(BootstrapRetry::run(operation, token)), CancellationError);
    EXPECT_EQ(*operation.calls, 1);
}

TEST(BootstrapRetryTest, RealWaitsFallInTheirWindows)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Attempts count from 0, so 0 means the wait after the first call. Many draws are taken
        // because the delay may fall anywhere in its window, and a single one could miss a value
        // outside it.
        for (int draw = 0; draw < 200; ++draw) {
            const auto delay = BootstrapRetry::delayAfterAttempt(attempt);
            EXPECT_GE(delay, attempt == 0 ? 100ms : 200ms);
            EXPECT_LE(delay, attempt == 0 ? 150ms : 250ms);
        }
    }
}
