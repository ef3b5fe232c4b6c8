#pragma once

#include "Cancellation.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

class QTimer;

namespace corvane {

// Suspends for the duration without blocking the thread. Throws
// CancellationError as soon as the token is cancelled, also when it already
// was before the call.
QCoro::Task<void> sleepFor(std::chrono::nanoseconds duration, CancellationToken token = {});

// The sleep a caller uses; tests pass one that records the durations.
using Sleeper = std::function<QCoro::Task<void>(std::chrono::nanoseconds, CancellationToken)>;

// Suspends until the timer's next timeout, whether or not it is running yet;
// the caller keeps the timer alive for the wait. Use it instead of
// qCoro(timer, &QTimer::timeout): that binds a reference to the signal's
// private tag, which Qt passes as a null pointer.
QCoro::Task<void> nextTimeout(QTimer &timer);

} // namespace corvane
