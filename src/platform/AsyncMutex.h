#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <deque>
#include <memory>
#include <utility>

namespace corvane {

namespace detail {
class AsyncMutexWaiter final : public QObject {
    Q_OBJECT
public:
    bool granted = false;
Q_SIGNALS:
    void grantedChanged();
};
} // namespace detail

// A lock for coroutines on one thread: lock() suspends, without blocking the
// thread, until every earlier holder has let go, in the order they asked.
// Keeps a sequence of steps (a keychain read, then a write) from interleaving
// with another's. Must outlive every lock it handed out.
class AsyncMutex final {
public:
    class Lock final {
    public:
        Lock() = default;
        Lock(Lock &&other) noexcept : m_mutex(std::exchange(other.m_mutex, nullptr)) {}
        Lock &operator=(Lock &&other) noexcept;
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
        ~Lock() { unlock(); }

        void unlock();

    private:
        friend class AsyncMutex;
        explicit Lock(AsyncMutex *mutex) : m_mutex(mutex) {}
        AsyncMutex *m_mutex = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    QCoro::Task<Lock> lock();
    bool isLocked() const { return m_locked; }

private:
    void release();

    bool m_locked = false;
    std::deque<std::shared_ptr<detail::AsyncMutexWaiter>> m_waiters;
};

} // namespace corvane
