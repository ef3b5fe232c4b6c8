#pragma once

#include "platform/BlockingWait.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace corvane::testing {

// Runs the task to its end on a nested event loop and returns its value or
// rethrows its exception, so a test reads `auto tasks = await(service.list());`.
template <class T>
T await(QCoro::Task<T> task)
{
    return corvane::blockingWait(std::move(task));
}

// The error of type E a task fails with, or a test failure when it ends
// otherwise.
template <typename E, typename T>
std::optional<E> failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const E &error) {
        return error;
    } catch (const std::exception &error) {
        ADD_FAILURE() << "failed otherwise: " << error.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "did not fail";
    return std::nullopt;
}

// Spins the event loop until the condition holds (at most five seconds), for
// what comes back through the loop: replies, signals, awaited callbacks.
inline bool eventually(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 5000);
}

} // namespace corvane::testing
