#pragma once

#include "platform/BlockingWait.h"

#include <QCoro/QCoroTask>

#include <utility>

namespace corvane::testing {

// Runs the task to its end on a nested event loop and returns its value or
// rethrows its exception, so a test reads `auto tasks = await(service.list());`.
template <class T>
T await(QCoro::Task<T> task)
{
    return corvane::blockingWait(std::move(task));
}

} // namespace corvane::testing
