#include "TaskListRequestDeduplicator.h"

#include <exception>
#include <optional>

namespace corvane {

QCoro::Task<QList<TaskDTO>> TaskListRequestDeduplicator::run(std::shared_ptr<TaskListRequestDeduplicator> self,
                                                             Key key, Operation operation)
{
    if (const auto found = self->m_inFlight.find(key); found != self->m_inFlight.end()) {
        const SharedTask<QList<TaskDTO>> joined = found->second;
        co_return co_await joined.wait();
    }

    const SharedTask<QList<TaskDTO>> started(operation());
    self->m_inFlight.emplace(key, started);
    std::optional<QList<TaskDTO>> tasks;
    std::exception_ptr failure;
    try {
        tasks.emplace(co_await started.wait());
    } catch (...) {
        failure = std::current_exception();
    }
    self->m_inFlight.erase(key);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*tasks);
}

} // namespace corvane
