#pragma once

#include <chrono>
#include <optional>

namespace corvane::NativeStoreRefreshPolicy {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::duration<double> staleAfter{30.0};

// Data loaded 30 seconds ago or earlier, or never loaded, is stale.
inline bool isStale(std::optional<Clock::time_point> lastLoadedAt, Clock::time_point now)
{
    if (!lastLoadedAt)
        return true;
    return std::chrono::duration<double>(now - *lastLoadedAt) >= staleAfter;
}

} // namespace corvane::NativeStoreRefreshPolicy
