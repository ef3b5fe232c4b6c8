#pragma once

#include <chrono>
#include <functional>

namespace corvane {

// Monotonic time, for ages, back-offs and time limits: it never jumps when
// the wall clock is set. Tests pass a clock they move by hand.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

inline MonotonicClock systemMonotonicClock()
{
    return [] { return std::chrono::steady_clock::now(); };
}

} // namespace corvane
