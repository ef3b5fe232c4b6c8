#pragma once

#include "platform/Cancellation.h"
#include "platform/Error.h"
#include "platform/Sleep.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane {

// Confirming a GitHub connection took longer than allowed.
class GitHubReconciliationTimeoutError final : public UserFacingError {
public:
    static constexpr QStringView sentence = u"GitHub connection could not be confirmed in time.";

    QString errorDescription() const override;
};

namespace detail {
template <typename T>
struct ReconciliationRace {
    struct Value {
        std::optional<T> value;
    };
    struct NoValue {};
    struct State : std::conditional_t<std::is_void_v<T>, NoValue, Value> {
        CancellationToken operationToken = CancellationToken::create();
        CancellationToken sleepToken = CancellationToken::create();
        QObject context;
        std::exception_ptr error;
        bool settled = false;

        // The first outcome wins; the loser is cancelled at once.
        bool settle()
        {
            if (settled)
                return false;
            settled = true;
            operationToken.cancel();
            sleepToken.cancel();
            return true;
        }
        void fail(std::exception_ptr failure)
        {
            if (settle())
                error = std::move(failure);
        }
    };

    template <typename Operation>
    static QCoro::Task<void> runOperation(std::shared_ptr<State> state, Operation operation)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation(state->operationToken);
                state->settle();
            } else {
                T value = co_await operation(state->operationToken);
                if (state->settle())
                    state->value.emplace(std::move(value));
            }
        } catch (...) {
            state->fail(std::current_exception());
        }
    }

    static QCoro::Task<void> runSleep(std::shared_ptr<State> state, Sleeper sleeper, std::chrono::nanoseconds limit)
    {
        try {
            co_await sleeper(limit, state->sleepToken);
            state->fail(std::make_exception_ptr(GitHubReconciliationTimeoutError()));
        } catch (...) {
            // A cancelled sleep is ignored once the operation has settled the race.
            state->fail(std::current_exception());
        }
    }
};
} // namespace detail

// Runs the operation against a time limit: its value or its own error, or
// GitHubReconciliationTimeoutError when the limit passes first. The loser is
// cancelled through its token (the operation's, or the sleep's), and the race
// returns only after both have ended, so nothing of the operation runs on
// behind the caller's back: the operation must honour its token. Cancelling
// `token` cancels both and fails with CancellationError. The operation is
// called once, with its token, and kept alive until it ends.
template <typename Operation>
auto withReconciliationTimeout(std::chrono::nanoseconds limit, Operation operation, CancellationToken token = {},
                               Sleeper sleeper = sleepFor)
    -> QCoro::Task<typename std::invoke_result_t<Operation &, CancellationToken>::value_type>
{
    using T = typename std::invoke_result_t<Operation &, CancellationToken>::value_type;
    using Race = detail::ReconciliationRace<T>;
    const auto state = std::make_shared<typename Race::State>();

    // Weak: the connection lives in the state's own context object.
    const auto cancelRace = [weak = std::weak_ptr(state)] {
        if (const auto race = weak.lock())
            race->fail(std::make_exception_ptr(CancellationError()));
    };
    const QMetaObject::Connection callerCancel = token.onCancel(&state->context, cancelRace);
    if (token.isCancelled())
        cancelRace();

    // Both children start at once: QCoro tasks run eagerly up to their first
    // wait, so awaiting them one after the other waits for the later of the two.
    QCoro::Task<void> operationChild = Race::runOperation(state, std::move(operation));
    QCoro::Task<void> sleepChild = Race::runSleep(state, std::move(sleeper), limit);
    co_await std::move(operationChild);
    co_await std::move(sleepChild);
    QObject::disconnect(callerCancel);

    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) {
        if (!state->value)
            throw GitHubReconciliationTimeoutError();
        co_return T(std::move(*state->value));
    }
}

} // namespace corvane
