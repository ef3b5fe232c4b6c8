#include "AsyncMutex.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

namespace corvane {

AsyncMutex::Lock &AsyncMutex::Lock::operator=(Lock &&other) noexcept
{
    if (this != &other) {
        unlock();
        m_mutex = std::exchange(other.m_mutex, nullptr);
    }
    return *this;
}

void AsyncMutex::Lock::unlock()
{
    if (AsyncMutex *mutex = std::exchange(m_mutex, nullptr))
        mutex->release();
}

QCoro::Task<AsyncMutex::Lock> AsyncMutex::lock()
{
    if (!m_locked) {
        m_locked = true;
        co_return Lock(this);
    }
    const auto waiter = std::make_shared<detail::AsyncMutexWaiter>();
    m_waiters.push_back(waiter);
    if (!waiter->granted)
        co_await qCoro(waiter.get(), &detail::AsyncMutexWaiter::grantedChanged);
    co_return Lock(this);
}

void AsyncMutex::release()
{
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    // The mutex stays locked and passes straight to the next waiter. It
    // resumes from the event loop, not inside the releasing holder's frame.
    std::shared_ptr<detail::AsyncMutexWaiter> next = std::move(m_waiters.front());
    m_waiters.pop_front();
    next->granted = true;
    QTimer::singleShot(0, next.get(), [next] { Q_EMIT next->grantedChanged(); });
}

} // namespace corvane
