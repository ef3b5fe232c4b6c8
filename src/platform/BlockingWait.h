#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace corvane {

namespace detail {
template <typename T>
QCoro::Task<void> awaitInto(QCoro::Task<T> task, std::optional<T> &value, std::exception_ptr &error,
                            QEventLoop &loop, bool &finished)
{
    try {
        value.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    finished = true;
    loop.quit();
}

inline QCoro::Task<void> awaitInto(QCoro::Task<void> task, std::exception_ptr &error, QEventLoop &loop,
                                   bool &finished)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    finished = true;
    loop.quit();
}
} // namespace detail

// Runs a nested event loop until the task ends and returns its value or
// rethrows its exception. QCoro::waitFor never returns when the task throws,
// so blocking callers and tests use this instead.
template <typename T>
T blockingWait(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool finished = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto runner = detail::awaitInto(std::move(task), error, loop, finished);
        if (!finished)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        auto runner = detail::awaitInto<T>(std::move(task), value, error, loop, finished);
        if (!finished)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
}

} // namespace corvane
