#pragma once

#include <chrono>
#include <functional>

namespace corvane {

// Wall time, for the service's timestamps (a session's expiry, say). Tests
// pass a clock they move by hand.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

inline WallClock systemWallClock()
{
    return [] { return std::chrono::system_clock::now(); };
}

} // namespace corvane
