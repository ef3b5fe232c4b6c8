/*
 * Keeps one failure count, one retry time and one timer for a load that failed. schedule() raises
 * the count and arms the timer, timerFired() announces the retry or waits on, and clear() returns
 * all three to rest.
 */
#include "app/model/WorkspaceContextRetry.h"

#include <algorithm>
#include <utility>

namespace corvane {

WorkspaceContextRetry::WorkspaceContextRetry(MonotonicClock clock, QObject *parent)
    : QObject(parent), m_clock(std::move(clock))
{
    m_timer.setParent(this);
    m_timer.setObjectName(QStringLiteral("workspaceContextRetryTimer"));
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WorkspaceContextRetry::timerFired);
}

bool WorkspaceContextRetry::isDue() const
{
    return m_retryAt && m_clock() >= *m_retryAt;
}

void WorkspaceContextRetry::schedule()
{
    // Counts 1 to 6 give 5, 10, 20, 40, 80 and 120 s, the last cut down from 160. The capped count
    // also bounds the shift.
    m_failureCount = std::min(m_failureCount + 1, maximumFailureCount);
    const std::chrono::seconds delay =
        std::min<std::chrono::seconds>(firstRetryDelay * (1 << (m_failureCount - 1)), longestRetryDelay);
    m_retryAt = m_clock() + delay;
    startTimer();
}

void WorkspaceContextRetry::clear()
{
    m_failureCount = 0;
    m_retryAt.reset();
    m_timer.stop();
}

void WorkspaceContextRetry::startTimer()
{
    if (!m_retryAt)
        return;
    // Rounded up so that 0.4 ms left waits 1 ms rather than firing early; a time already past
    // becomes 0.
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*m_retryAt - m_clock());
    m_timer.start(std::max(remaining, std::chrono::milliseconds(0)));
}

void WorkspaceContextRetry::timerFired()
{
    if (!m_retryAt)
        return;
    // The timer runs on the system's clock, the retry time on the model's:
    // when they disagree, wait for the rest.
    if (!isDue()) {
        startTimer();
        return;
    }
    Q_EMIT retryDue();
}

} // namespace corvane
