#include "platform/DetachedTask.h"

#include "platform/Error.h"
#include "platform/SystemLog.h"

namespace corvane {

namespace {

QCoro::Task<void> runDetached(QCoro::Task<void> task, QString operation, const Logger &log)
{
    try {
        co_await std::move(task);
    } catch (...) {
        log.write(LogLevel::Error, LogMessage(QStringLiteral("detached-task-failed operation=") + operation)
                                       << u" error=" << LogPrivate{describeError(std::current_exception())});
    }
}

} // namespace

void startDetached(QCoro::Task<void> task, QString operation, const Logger &log)
{
    // The wrapper's own handle is dropped: it runs on to its end by itself.
    runDetached(std::move(task), std::move(operation), log);
}

} // namespace corvane
