#pragma once

#include "Cancellation.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace corvane {

// Suspends for the duration without blocking the thread. Throws
// CancellationError as soon as the token is cancelled, also when it already
// was before the call.
QCoro::Task<void> sleepFor(std::chrono::nanoseconds duration, CancellationToken token = {});

// The sleep a caller uses; tests pass one that records the durations.
using Sleeper = std::function<QCoro::Task<void>(std::chrono::nanoseconds, CancellationToken)>;

} // namespace corvane
