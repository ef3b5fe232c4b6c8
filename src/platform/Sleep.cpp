#include "Sleep.h"

#include "Error.h"

#include <QTimer>

#include <coroutine>

namespace corvane {

namespace {

// Resumes the awaiting coroutine from the timer's timeout through a slot
// that takes no arguments. QCoro copies the awaiter before it suspends.
class TimeoutAwaiter final {
public:
    explicit TimeoutAwaiter(QTimer &timer)
        : m_timer(&timer)
    {
    }
    ~TimeoutAwaiter() { QObject::disconnect(m_connection); }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_connection = QObject::connect(m_timer, &QTimer::timeout, m_timer, [this, waiting] {
            QObject::disconnect(m_connection);
            waiting.resume();
        });
    }
    void await_resume() const noexcept {}

private:
    QTimer *m_timer;
    QMetaObject::Connection m_connection;
};

} // namespace

QCoro::Task<void> nextTimeout(QTimer &timer)
{
    co_await TimeoutAwaiter(timer);
}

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
    co_await nextTimeout(timer);
    QObject::disconnect(cancelConnection);

    token.throwIfCancelled();
}

} // namespace corvane
