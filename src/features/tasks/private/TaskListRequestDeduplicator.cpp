/*
 * Joins a caller to the running request for its key, or starts one and removes its entry
 * afterwards.
 */
#include "TaskListRequestDeduplicator.h"

#include "platform/Settle.h"

namespace corvane {

QCoro::Task<QList<TaskDTO>> TaskListRequestDeduplicator::run(std::shared_ptr<TaskListRequestDeduplicator> self,
                                                             Key key, Operation operation)
{
    if (const auto found = self->m_inFlight.find(key); found != self->m_inFlight.end()) {
        // A copy, since the starter erases the map entry.
        const SharedTask<QList<TaskDTO>> joined = found->second;
        co_return co_await joined.wait();
    }

    const SharedTask<QList<TaskDTO>> started(operation());
    self->m_inFlight.emplace(key, started);
    // Settled first, so that a failure too passes the erase.
    Settled<QList<TaskDTO>> tasks = co_await settle(started.wait());
    self->m_inFlight.erase(key);
    co_return tasks.take();
}

} // namespace corvane
