#include "Sleep.h"

#include "Error.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

namespace corvane {

QCoro::Task<void> sleepFor(std::chrono::nanoseconds duration, CancellationToken token)
{
    token.throwIfCancelled();

    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // Cancelling restarts the timer with no delay, so the awaiting coroutine
    // wakes through the one signal it waits on.
    const auto cancelConnection = token.onCancel(&timer, [&timer] { timer.start(0); });
    timer.start(std::chrono::ceil<std::chrono::milliseconds>(duration));
    co_await qCoro(&timer, &QTimer::timeout);
    QObject::disconnect(cancelConnection);

    token.throwIfCancelled();
}

} // namespace corvane
