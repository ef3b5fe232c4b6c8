#pragma once

#include "APIError.h"
#include "platform/Sleep.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <concepts>
#include <exception>
#include <type_traits>

// Runs a start-up call again while the service answers 503 (temporarily
// unavailable): at most three attempts, 100 to 150 ms before the second and
// 200 to 250 ms before the third.
namespace corvane::BootstrapRetry {

// True exactly for APIError::http with status 503.
bool isRetryable(const std::exception &error);

// The wait before the attempt that follows failed attempt `attemptIndex`
// (0 or 1): a base of 100 or 200 ms plus a uniform jitter of 0 to 50 ms.
std::chrono::nanoseconds delayAfterAttempt(int attemptIndex);

inline constexpr int maximumAttempts = 3;

// The operation is called again, unchanged, for each attempt, so it must be
// safe to repeat. A cancelled wait ends the run with CancellationError.
template <typename Operation>
    requires std::invocable<Operation &>
auto run(Operation operation, CancellationToken cancellation = {}, Sleeper sleep = sleepFor)
    -> std::invoke_result_t<Operation &>
{
    using Result = typename std::invoke_result_t<Operation &>::value_type;
    for (int attempt = 0;; ++attempt) {
        try {
            if constexpr (std::is_void_v<Result>) {
                co_await operation();
                co_return;
            } else {
                co_return co_await operation();
            }
        } catch (const APIError &error) {
            if (!(isRetryable(error) && attempt + 1 < maximumAttempts))
                throw;
        }
        co_await sleep(delayAfterAttempt(attempt), cancellation);
    }
}

} // namespace corvane::BootstrapRetry
