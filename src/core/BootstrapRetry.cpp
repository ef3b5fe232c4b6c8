/*
 * Decides which start-up failures deserve another attempt and how long the loop in run waits
 * before making it.
 */
#include "BootstrapRetry.h"

#include <QRandomGenerator>

#include <random>

namespace corvane::BootstrapRetry {

bool isRetryable(const std::exception &error)
{
    // The pointer form of the cast gives null for other exception types instead of throwing, so
    // they count as not retryable.
    const auto *apiError = dynamic_cast<const APIError *>(&error);
    return apiError && apiError->kind() == APIError::Kind::http && apiError->statusCode() == 503;
}

std::chrono::nanoseconds delayAfterAttempt(int attemptIndex)
{
    // uniform_int_distribution rejects out-of-range draws, so the jitter has
    // no modulo bias.
    std::uniform_int_distribution<qint64> jitter(0, 50'000'000);
    const qint64 base = attemptIndex == 0 ? 100'000'000 : 200'000'000;
    return std::chrono::nanoseconds(base + jitter(*QRandomGenerator::system()));
}

} // namespace corvane::BootstrapRetry
