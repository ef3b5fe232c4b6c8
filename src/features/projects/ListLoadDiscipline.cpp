/*
 * Decides when a list may be requested and whether its reply still counts, using times passed in
 * by the caller, and lets a waiter poll until a running request ends. After begin(), the owner
 * reports the outcome and calls finish() separately.
 */
#include "features/projects/ListLoadDiscipline.h"

#include "core/NativeStoreRefreshPolicy.h"
#include "platform/Error.h"

#include <utility>

namespace corvane {

std::chrono::seconds ListLoadGate::backOff(int failureCount)
{
    // A count of 0 is treated as 1 and gives 5 seconds; 5 gives four doublings, 80 seconds, cut to
    // 60.
    const int doublings = std::clamp(failureCount, 1, maximumFailureCount) - 1;
    return std::min(std::chrono::seconds(5) * (1 << doublings), std::chrono::seconds(60));
}

bool ListLoadGate::isStale(Time now) const
{
    return NativeStoreRefreshPolicy::isStale(m_lastLoadedAt, now);
}

std::optional<qint64> ListLoadGate::begin(Time now)
{
    // Moves on before the back-off test, so earlier replies stop being current even when no
    // request follows.
    const qint64 generation = ++m_generation;
    if (m_retryAt && now < *m_retryAt)
        return std::nullopt;
    m_inFlight = true;
    return generation;
}

void ListLoadGate::succeeded(Time now)
{
    m_lastLoadedAt = now;
    m_failureCount = 0;
    m_retryAt.reset();
}

void ListLoadGate::failed(Time now)
{
    m_failureCount = std::min(m_failureCount + 1, maximumFailureCount);
    m_retryAt = now + backOff(m_failureCount);
}

void ListLoadGate::resetScope()
{
    m_lastLoadedAt.reset();
    m_failureCount = 0;
    m_retryAt.reset();
}

QCoro::Task<bool> waitWhileListRequestRuns(QPointer<QObject> owner, std::function<bool()> requestRuns,
                                           Sleeper sleep, CancellationToken cancellation)
{
    // The owner is tested first, as requestRuns may depend on it.
    while (owner && requestRuns() && !cancellation.isCancelled()) {
        try {
            co_await sleep(ListLoadGate::waitStep, cancellation);
        } catch (const CancellationError &) {
            // The loop's own test ends the wait.
        }
    }
    co_return owner && !cancellation.isCancelled();
}

} // namespace corvane
