/*
 * Decides whether two background loops should run, one that refreshes the task list and one that
 * follows the selected task, and holds the loops themselves. Scenes register what they show under
 * an owner id, and each change of the registrations leads to reconcilePolling, which compares what
 * is wanted with the loops recorded in the model and starts, replaces or stops them. A loop is a
 * detached coroutine that sleeps, polls and picks its next delay from the outcome. Its
 * cancellation token ends it from outside, and the detail loop also carries a generation that
 * tells it whether the model's fields still describe it.
 */
#include "features/tasks/TasksViewModel.h"

#include "platform/Error.h"
#include "records/WireEnum.h"

#include <algorithm>

namespace corvane {

namespace {

const QString listKind = QStringLiteral("list");
const QString detailKind = QStringLiteral("detail");

// Next delay after a poll that gave no reason to hurry: twice the last one, kept within the
// bounds. With bounds of 5 and 30 seconds, a delay of 10 becomes 20, then 30, and stays there.
// least must not exceed most, as std::clamp requires.
std::chrono::seconds doubled(std::chrono::seconds delay, std::chrono::seconds least, std::chrono::seconds most)
{
    return std::clamp(delay * 2, least, most);
}

} // namespace

QString TasksViewModel::listPollingContextKey(const PollingRegistration &registration)
{
    // Holds each value that runListPolling is started with, so a changed key means the running
    // loop asks for the wrong list. Without a repository and not archived, the key starts with
    // "all-repositories:active:".
    return (registration.repositoryId ? *registration.repositoryId : QStringLiteral("all-repositories")) + u':'
        + (registration.archived ? QStringLiteral("archived") : QStringLiteral("active")) + u':'
        + wireValue(registration.ownership);
}

void TasksViewModel::setPollingRegistration(QUuid ownerId, std::optional<QString> repositoryId, bool archived,
                                            TaskOwnershipFilter ownership, bool sceneIsActive)
{
    PollingRegistration registration{.repositoryId = std::move(repositoryId),
                                     .archived = archived,
                                     .ownership = ownership,
                                     .sceneIsActive = sceneIsActive};
    const auto existing = std::find_if(m_pollingRegistrations.begin(), m_pollingRegistrations.end(),
                                       [&](const auto &entry) { return entry.first == ownerId; });
    // An owner that registers again keeps its place in the list. The order matters, since
    // firstActiveRegistration takes the first active entry.
    if (existing != m_pollingRegistrations.end())
        existing->second = std::move(registration);
    else
        m_pollingRegistrations.append({ownerId, std::move(registration)});
    reconcilePolling();
}

void TasksViewModel::removePollingRegistration(QUuid ownerId)
{
    m_pollingRegistrations.removeIf([&](const auto &entry) { return entry.first == ownerId; });
    reconcilePolling();
}

std::optional<TasksViewModel::PollingRegistration> TasksViewModel::firstActiveRegistration() const
{
    for (const auto &[owner, registration] : m_pollingRegistrations) {
        if (registration.sceneIsActive)
            return registration;
    }
    return std::nullopt;
}

void TasksViewModel::reconcilePolling()
{
    const std::optional<PollingRegistration> registration = firstActiveRegistration();
    // With no registration, or none in an active scene, nothing is polled.
    if (!registration) {
        stopListPolling();
        stopDetailPolling();
        return;
    }

    const QString key = listPollingContextKey(*registration);
    // The selected task is left out because the detail loop follows it. With nothing selected, a
    // single working task is enough to keep the list loop going.
    const bool anotherTaskWorks = std::any_of(m_tasks.cbegin(), m_tasks.cend(), [&](const TaskDTO &task) {
        return task.status == TaskStatus::working && task.id != m_selectedTaskID;
    });
    if (anotherTaskWorks) {
        // A loop for the same key is left alone, so repeated calls neither restart its sleep nor
        // reset a delay it has backed off to.
        if (!m_listPollingTask || m_listPollingContext != key) {
            stopListPolling();
            const CancellationToken loop = CancellationToken::create();
            // Recorded before the start, because a QCoro task runs at once up to its first
            // suspension and must find the model's fields already describing it.
            m_listPollingContext = key;
            m_listPollingTask = loop;
            startDetached(runListPolling(registration->repositoryId, registration->archived,
                                         registration->ownership, loop),
                          QStringLiteral("runListPolling"));
        }
    } else {
        stopListPolling();
    }

    if (m_selectedTaskID && isSelectedTaskWorking()) {
        if (!m_detailPollingTask || m_detailPollingTaskID != m_selectedTaskID) {
            stopDetailPolling();
            const CancellationToken loop = CancellationToken::create();
            m_detailPollingTaskID = m_selectedTaskID;
            m_detailPollingTask = loop;
            // The generation is read after stopDetailPolling has advanced it, so this loop's token
            // differs from that of the loop it replaces.
            startDetached(runDetailPolling(*m_selectedTaskID, m_detailPollingGeneration.current(), loop),
                          QStringLiteral("runDetailPolling"));
        }
    } else {
        stopDetailPolling();
    }
}

// The fields are cleared before the loop is asked to end, so a loop that
// ends at once finds itself replaced and leaves the state alone.
void TasksViewModel::stopListPolling()
{
    const std::optional<CancellationToken> loop = std::exchange(m_listPollingTask, std::nullopt);
    m_listPollingContext.reset();
    if (loop)
        loop->cancel();
}

void TasksViewModel::stopDetailPolling()
{
    const std::optional<CancellationToken> loop = std::exchange(m_detailPollingTask, std::nullopt);
    m_detailPollingTaskID.reset();
    // Makes the token of a loop that is still winding down stale, so that endDetailPolling does
    // not clear the fields of its successor.
    m_detailPollingGeneration.advance();
    if (loop)
        loop->cancel();
}

// Runs until it is cancelled or the model is gone. It leaves the polling fields alone:
// stopListPolling has cleared them before it cancels the token.
QCoro::Task<void> TasksViewModel::runListPolling(std::optional<QString> repositoryId, bool archived,
                                                 TaskOwnershipFilter ownership, CancellationToken cancellation)
{
    const QPointer<TasksViewModel> self(this);
    // Copies: the stop record is written also after the model went away.
    const TasksPerformanceLog performance = m_environment.performanceLog;
    const Sleeper sleep = m_environment.sleep;
    const QString loopId = makeIdentifier();
    performance.pollLoopStart(listKind, std::nullopt, loopId);

    std::chrono::seconds delay = TaskPollingCadence::listInterval;
    while (!cancellation.isCancelled()) {
        try {
            co_await sleep(delay, cancellation);
        } catch (const CancellationError &) {
            break;
        }
        // The model may have been destroyed during the sleep, so self is tested before any member
        // is used. A sleep may also return normally just as the token is cancelled.
        if (!self || cancellation.isCancelled())
            break;
        const QString tickId = makeIdentifier();
        performance.pollTick(listKind, std::nullopt, tickId, quint64(delay.count()));
        // The token is not passed on: a refresh under way runs to its end, and the loop condition
        // notices the cancellation afterwards.
        const bool applied = co_await refreshList(repositoryId, archived, ownership, tickId);
        if (!self)
            break;
        // One applied refresh returns to the base interval. Otherwise the delay doubles up to the
        // maximum.
        delay = applied ? TaskPollingCadence::listInterval
                        : doubled(delay, TaskPollingCadence::listInterval, TaskPollingCadence::listMaximum);
    }
    performance.pollLoopStop(listKind, std::nullopt, loopId, cancellation.isCancelled());
}

QCoro::Task<void> TasksViewModel::runDetailPolling(QString taskId, Generation::Token generation,
                                                   CancellationToken cancellation)
{
    const QPointer<TasksViewModel> self(this);
    const TasksPerformanceLog performance = m_environment.performanceLog;
    const Sleeper sleep = m_environment.sleep;
    const QString loopId = makeIdentifier();
    performance.pollLoopStart(detailKind, taskId, loopId);

    // self comes first, so that a destroyed model ends the test before its members are read. The
    // loop also ends by itself when the selection moves on or the task stops working, without
    // anyone cancelling it.
    const auto wanted = [&] {
        return self && !cancellation.isCancelled() && m_selectedTaskID == taskId && isSelectedTaskWorking();
    };
    std::chrono::seconds delay = TaskPollingCadence::detailInterval;
    while (wanted()) {
        try {
            co_await sleep(delay, cancellation);
        } catch (const CancellationError &) {
            break;
        }
        if (!wanted())
            break;
        const QString tickId = makeIdentifier();
        performance.pollTick(detailKind, taskId, tickId, quint64(delay.count()));
        const bool applied = co_await pollLiveState(tickId);
        if (!self)
            break;
        // Three cases: a poll that brought a change keeps the short interval, one that was applied
        // without a change backs off to detailMaximum, and one that was not applied backs off to
        // detailFailureMaximum.
        if (applied && m_lastLivePollChanged)
            delay = TaskPollingCadence::detailInterval;
        else if (applied)
            delay = doubled(delay, TaskPollingCadence::detailInterval, TaskPollingCadence::detailMaximum);
        else
            delay = doubled(delay, TaskPollingCadence::detailInterval, TaskPollingCadence::detailFailureMaximum);
    }

    // endDetailPolling needs the model, so without it the stop record goes through the copied log.
    if (!self) {
        performance.pollLoopStop(detailKind, taskId, loopId, cancellation.isCancelled());
        co_return;
    }
    endDetailPolling(taskId, loopId, generation, cancellation.isCancelled());
}

void TasksViewModel::endDetailPolling(const QString &taskId, const QString &loopId, Generation::Token generation,
                                      bool cancelled)
{
    m_environment.performanceLog.pollLoopStop(detailKind, taskId, loopId, cancelled);
    // A stale token means stopDetailPolling has already run, and the fields are empty or belong to
    // a newer loop.
    if (!m_detailPollingGeneration.isCurrent(generation))
        return;
    // Released, not cancelled: the loop has ended by itself.
    m_detailPollingTask.reset();
    m_detailPollingTaskID.reset();
    m_detailPollingGeneration.advance();
    // The selection may have moved to another working task, which gets its own loop here. The
    // fields must be empty by now, or a loop for the same task would be taken as still running.
    reconcilePolling();
}

} // namespace corvane
