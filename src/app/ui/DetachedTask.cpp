/*
 * Wraps a task in a coroutine that awaits it and turns a thrown exception into a logged warning,
 * so callers can start work without awaiting its result.
 */
#include "app/ui/DetachedTask.h"

#include <QtGlobal>

#include <exception>

namespace corvane {

namespace {

QCoro::Task<void> runLogged(QCoro::Task<void> task, const char *what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        qWarning("Corvane: %s failed: %s", what, error.what());
    } catch (...) {
        qWarning("Corvane: %s failed", what);
    }
}

} // namespace

void startDetached(QCoro::Task<void> task, const char *what)
{
    runLogged(std::move(task), what);
}

} // namespace corvane
