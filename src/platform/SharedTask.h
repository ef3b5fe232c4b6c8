#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane {

namespace detail {
class SharedTaskSignal final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished();
};
} // namespace detail

// One piece of work whose result several callers wait for: a QCoro::Task has
// one awaiter only. The work starts when the SharedTask is made; every wait()
// yields its value or rethrows its exception, also after it has ended. Copies
// share the one result. Lives on the thread that made it.
template <typename T>
class SharedTask final {
public:
    explicit SharedTask(QCoro::Task<T> task) : m_state(std::make_shared<State>())
    {
        // The runner keeps the state alive; its handle may go, the work goes on.
        run(std::move(task), m_state);
    }

    bool isFinished() const { return m_state->finished; }

    QCoro::Task<T> wait() const
    {
        const std::shared_ptr<State> state = m_state;
        if (!state->finished)
            co_await qCoro(&state->signal, &detail::SharedTaskSignal::finished);
        if (state->error)
            std::rethrow_exception(state->error);
        // A copy for each waiter: QCoro 0.8's co_return of a non-const lvalue
        // moves from it.
        if constexpr (!std::is_void_v<T>)
            co_return T(*state->value);
    }

private:
    struct Value {
        std::optional<T> value;
    };
    struct NoValue {};
    struct State : std::conditional_t<std::is_void_v<T>, NoValue, Value> {
        detail::SharedTaskSignal signal;
        std::exception_ptr error;
        bool finished = false;
    };

    static QCoro::Task<void> run(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                state->value.emplace(co_await std::move(task));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finished = true;
        Q_EMIT state->signal.finished();
    }

    std::shared_ptr<State> m_state;
};

} // namespace corvane
