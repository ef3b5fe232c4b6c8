#pragma once

#include "platform/Generation.h"

#include <QString>

#include <chrono>
#include <optional>

namespace corvane {

// The list side of a list-and-detail store: at most one request at a time
// whose reply can still land, the generation that reply must still match, a
// failure back-off, and the age of the last applied reply. Plain bookkeeping
// on the main thread.
class ListLoadGate final {
public:
    using Time = std::chrono::steady_clock::time_point;

    // Consecutive failures counted at most.
    static constexpr int maximumFailureCount = 6;
    // How often a waiter looks whether the running request has ended.
    static constexpr std::chrono::milliseconds waitStep{25};

    // The wait after `failureCount` consecutive failures (one or more):
    // 5, 10, 20, 40, then 60 seconds.
    static std::chrono::seconds backOff(int failureCount);

    // Two repository filters are the same when both are absent or both are
    // the same text ("" is a filter of its own).
    static bool sameScope(const std::optional<QString> &a, const std::optional<QString> &b)
    {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }

    bool isRequestInFlight() const { return m_inFlight; }
    // What a list reply's fence is taken on.
    const Generation &generation() const { return m_generation; }
    int failureCount() const { return m_failureCount; }
    const std::optional<Time> &retryAt() const { return m_retryAt; }
    const std::optional<Time> &lastLoadedAt() const { return m_lastLoadedAt; }
    // Never loaded, or loaded 30 seconds ago or longer.
    bool isStale(Time now) const;

    // A load past the in-flight test: the generation moves on (also when the
    // back-off then holds the load back). True with the request marked in
    // flight, false inside the back-off.
    bool begin(Time now);
    // An applied reply: fresh now, the back-off lifted.
    void succeeded(Time now);
    // A failed request of the current generation: one more failure (capped)
    // and the gate closed for its back-off.
    void failed(Time now);
    // Whatever became of the reply; called only while the request's
    // generation is current, so a dropped request never ends a newer one.
    void finish() { m_inFlight = false; }
    // A new filter or a reset: no age, no back-off.
    void resetScope();
    // The reply on its way lands nowhere, and its request no longer counts as
    // running: the next load goes out at once instead of waiting for a reply
    // that would be dropped.
    void invalidate()
    {
        m_generation.advance();
        m_inFlight = false;
    }

private:
    bool m_inFlight = false;
    Generation m_generation;
    int m_failureCount = 0;
    std::optional<Time> m_retryAt;
    std::optional<Time> m_lastLoadedAt;
};

} // namespace corvane
