/*
 * Decides from the times its caller passes in whether a list is stale and whether a request may go
 * out. Failures in a row lengthen the wait; a success or a new scope clears it.
 */
#include "features/listdetail/ListLoadGate.h"

#include "core/NativeStoreRefreshPolicy.h"

#include <algorithm>

namespace corvane {

std::chrono::seconds ListLoadGate::backOff(int failureCount)
{
    // Three failures give two doublings, 5 x 4 = 20 seconds; six give 5 x 32 = 160, cut to 60.
    const int doublings = std::clamp(failureCount, 1, maximumFailureCount) - 1;
    return std::min(std::chrono::seconds(5) * (1 << doublings), std::chrono::seconds(60));
}

bool ListLoadGate::isStale(Time now) const
{
    return NativeStoreRefreshPolicy::isStale(m_lastLoadedAt, now);
}

bool ListLoadGate::begin(Time now)
{
    m_generation.advance();
    if (m_retryAt && now < *m_retryAt)
        return false;
    m_inFlight = true;
    return true;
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

} // namespace corvane
