#pragma once

#include "platform/Clock.h"
#include "platform/MonotonicClock.h"

#include <chrono>

namespace corvane::testing {

// Monotonic time that a test moves by hand.
class ManualMonotonicClock final {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    TimePoint now() const { return m_now; }
    void advance(std::chrono::nanoseconds by) { m_now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by); }
    MonotonicClock clock() const
    {
        return [this] { return m_now; };
    }

private:
    TimePoint m_now = TimePoint(std::chrono::hours(1000));
};

// Wall time that a test sets and moves by hand.
class ManualWallClock final {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // 14 November 2023, 22:13:20 UTC: whole seconds, far from any edge.
    explicit ManualWallClock(TimePoint start = TimePoint(std::chrono::seconds(1'700'000'000))) : m_now(start) {}

    TimePoint now() const { return m_now; }
    void advance(std::chrono::seconds by) { m_now += by; }
    WallClock wallClock() const
    {
        return [this] { return m_now; };
    }

private:
    TimePoint m_now;
};

} // namespace corvane::testing
