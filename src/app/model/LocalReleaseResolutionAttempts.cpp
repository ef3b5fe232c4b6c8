#include "app/model/LocalReleaseResolutionAttempts.h"

#include "core/NativeActionMessageMapper.h"
#include "local/execution/LocalCodexExecutionError.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "local/execution/LocalReleaseResolutionRecords.h"
#include "platform/Settle.h"

#include <utility>

namespace corvane {

LocalReleaseResolutionAttempts::LocalReleaseResolutionAttempts(LocalCodexExecutionService &execution, Keeper keep,
                                                               QObject *parent)
    : LocalReleaseResolver(parent), m_execution(&execution), m_keep(std::move(keep))
{
    connect(&execution, &LocalCodexExecutionService::releaseProgressChanged, this,
            &LocalReleaseResolutionAttempts::engineProgressChanged);
}

void LocalReleaseResolutionAttempts::resolve(const LocalReleaseResolutionManifest &manifest, bool again)
{
    if (!m_execution)
        return;
    if (m_attempted.contains(manifest.executionID)) {
        // A read never starts an attempt again; the user's retry does, once
        // the last one has ended.
        const std::optional<LocalReleaseResolutionProgress> last = progress(manifest.releaseID);
        if (!again || (last && last->isUnderway()))
            return;
    }
    m_attempted.insert(manifest.executionID);
    m_starts.insert(manifest.releaseID, LocalReleaseResolutionProgress{.releaseID = manifest.releaseID,
                                                                       .executionID = manifest.executionID,
                                                                       .provider = manifest.provider});
    Q_EMIT progressChanged(manifest.releaseID);
    m_keep(start(manifest));
}

void LocalReleaseResolutionAttempts::cancel(const QString &releaseID)
{
    if (!m_execution)
        return;
    if (m_execution->activeReleaseIDs().contains(releaseID)) {
        m_execution->cancelReleaseResolution(releaseID);
        return;
    }
    const auto start = m_starts.find(releaseID);
    if (start == m_starts.end() || !start->isUnderway())
        return;
    m_cancelledStarts.insert(start->executionID);
    *start = start->at(LocalReleaseResolutionProgress::Stage::cancelled);
    Q_EMIT progressChanged(releaseID);
}

std::optional<LocalReleaseResolutionProgress> LocalReleaseResolutionAttempts::progress(const QString &releaseID) const
{
    if (const auto start = m_starts.constFind(releaseID); start != m_starts.constEnd())
        return *start;
    if (!m_execution)
        return std::nullopt;
    return m_execution->releaseProgress(releaseID);
}

void LocalReleaseResolutionAttempts::engineProgressChanged(const QString &releaseID)
{
    // The engine recorded the run of the attempt started here: its progress
    // is the one to show from now on.
    const auto start = m_starts.constFind(releaseID);
    if (start != m_starts.constEnd() && start->isUnderway() && m_execution) {
        const std::optional<LocalReleaseResolutionProgress> engine = m_execution->releaseProgress(releaseID);
        if (engine && engine->executionID == start->executionID)
            m_starts.remove(releaseID);
    }
    Q_EMIT progressChanged(releaseID);
}

QCoro::Task<void> LocalReleaseResolutionAttempts::start(LocalReleaseResolutionManifest manifest)
{
    const QPointer<LocalReleaseResolutionAttempts> self(this);
    const QPointer<LocalCodexExecutionService> execution = m_execution;
    const std::exception_ptr failure = (co_await settle(execution->startReleaseResolution(manifest))).failure();
    if (!self)
        co_return;
    const QString releaseID = manifest.releaseID;
    if (m_cancelledStarts.remove(manifest.executionID)) {
        // Cancelled before the engine had it: its run, just launched, ends
        // before it pushes anything.
        if (!failure && m_execution && m_execution->activeReleaseIDs().contains(releaseID))
            m_execution->cancelReleaseResolution(releaseID);
        if (const auto start = m_starts.constFind(releaseID);
            start != m_starts.constEnd() && start->executionID == manifest.executionID)
            m_starts.remove(releaseID);
        Q_EMIT progressChanged(releaseID);
        co_return;
    }
    const std::optional<LocalReleaseResolutionProgress> shown = progress(releaseID);
    // A later attempt of the release took its place meanwhile.
    if (shown && shown->executionID != manifest.executionID)
        co_return;
    if (failure) {
        // Whether or not the engine had recorded the run (a refused "start"
        // report takes its record back), the start's sentence shows.
        const LocalReleaseResolutionProgress started{
            .releaseID = releaseID, .executionID = manifest.executionID, .provider = manifest.provider};
        m_starts.insert(releaseID, started.failedWith(startFailureMessage(failure, manifest)));
    } else {
        // Recorded by the engine, or another run of the release was under
        // way there and this start did nothing: the engine's state shows.
        m_starts.remove(releaseID);
    }
    Q_EMIT progressChanged(releaseID);
}

QString LocalReleaseResolutionAttempts::startFailureMessage(const std::exception_ptr &failure,
                                                            const LocalReleaseResolutionManifest &manifest)
{
    try {
        std::rethrow_exception(failure);
    } catch (const LocalCodexExecutionError &error) {
        if (error.kind() == LocalCodexExecutionError::Kind::connectionRequired)
            return LocalReleaseResolutionRequest::connectionRequired(manifest.executionID, manifest.provider)
                .error.value_or(error.errorDescription());
    } catch (...) {
    }
    return NativeActionMessageMapper::message(failure, LocalReleaseResolutionRequest::couldNotStartError.toString());
}

} // namespace corvane
