#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane {

template <typename T>
class Settled;

template <typename T>
QCoro::Task<Settled<T>> settle(QCoro::Task<T> task);

namespace detail {
// The failure half of a Settled, the same with a value or without.
class SettledFailure {
public:
    bool ok() const { return !m_failure; }
    std::exception_ptr failure() const { return m_failure; }
    void rethrowIfFailed() const
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

    // The failure as an E, or none when it succeeded or failed otherwise.
    template <typename E>
    std::optional<E> errorOf() const
    {
        if (!m_failure)
            return std::nullopt;
        try {
            std::rethrow_exception(m_failure);
        } catch (const E &error) {
            return error;
        } catch (...) {
            return std::nullopt;
        }
    }

protected:
    std::exception_ptr m_failure;
};
} // namespace detail

// What an awaited call ended with: its value or its failure. Code that has to
// do something before a failure goes on (clear a busy flag, keep a stale reply
// from landing) holds the outcome instead of wrapping the co_await in a
// try/catch, then takes the value, which rethrows the failure.
template <typename T>
class Settled final : public detail::SettledFailure {
public:
    // The value, moved out; the failure rethrown.
    T take()
    {
        rethrowIfFailed();
        return std::move(*m_value);
    }
    // The value, or none after a failure.
    const std::optional<T> &value() const { return m_value; }

private:
    friend QCoro::Task<Settled<T>> settle<T>(QCoro::Task<T> task);
    Settled() = default;

    std::optional<T> m_value;
};

template <>
class Settled<void> final : public detail::SettledFailure {
public:
    void take() const { rethrowIfFailed(); }

private:
    friend QCoro::Task<Settled<void>> settle<void>(QCoro::Task<void> task);
    Settled() = default;
};

// Awaits the task and turns how it ended into a Settled: never throws.
template <typename T>
QCoro::Task<Settled<T>> settle(QCoro::Task<T> task)
{
    Settled<T> outcome;
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome.m_value.emplace(co_await std::move(task));
    } catch (...) {
        outcome.m_failure = std::current_exception();
    }
    co_return outcome;
}

} // namespace corvane
