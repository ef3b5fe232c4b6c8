#pragma once

#include "platform/MonotonicClock.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

namespace corvane {

// The failure back-off of the workspace context load: 5 s, doubling per
// consecutive failure, at most 120 s; the count stops at 6. A single-shot
// timer is armed for the retry moment and announces it once the model's
// monotonic clock has reached it. Lives on the main thread.
class WorkspaceContextRetry final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceContextRetry)

public:
    using MonotonicTime = std::chrono::steady_clock::time_point;

    static constexpr std::chrono::seconds firstRetryDelay{5};
    static constexpr std::chrono::seconds longestRetryDelay{120};
    static constexpr int maximumFailureCount = 6;

    explicit WorkspaceContextRetry(MonotonicClock clock, QObject *parent = nullptr);

    int failureCount() const { return m_failureCount; }
    // The earliest automatic retry of a failed load, on the monotonic clock.
    const std::optional<MonotonicTime> &retryAt() const { return m_retryAt; }
    // A retry is scheduled and its moment has passed.
    bool isDue() const;

    // One more failure: the next retry waits longer, and the timer is armed.
    void schedule();
    // A load that made the context ready, or a sign-out: no failures, no retry.
    void clear();

Q_SIGNALS:
    // The timer went off at the retry moment; nothing ran yet.
    void retryDue();

private:
    void startTimer();
    void timerFired();

    MonotonicClock m_clock;
    int m_failureCount = 0;
    std::optional<MonotonicTime> m_retryAt;
    // Single shot, armed for retryAt.
    QTimer m_timer;
};

} // namespace corvane
