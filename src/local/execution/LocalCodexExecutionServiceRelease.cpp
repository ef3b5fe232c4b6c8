// The release resolution run: its start, its reports, its end and its
// cancellation.

#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "local/execution/LocalWorktreeHygiene.h"

#include <exception>
#include <optional>
#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

QString LocalCodexExecutionService::releaseRunKey(const QString &releaseID)
{
    return releaseRunKeyPrefix.toString() + releaseID;
}

QString LocalCodexExecutionService::releaseBaseRef(const QString &releaseID)
{
    return u"refs/corvane/release-base-"_s + LocalWorktreeHygiene::sanitizedPathComponent(releaseID);
}

QString LocalCodexExecutionService::releaseTrackingRef(const QString &releaseID)
{
    return u"refs/remotes/origin/corvane/release/"_s + LocalWorktreeHygiene::sanitizedPathComponent(releaseID);
}

QString LocalCodexExecutionService::releasePullRequestRef(qint64 pullRequestNumber)
{
    return u"refs/remotes/origin/corvane/pr/"_s + QString::number(pullRequestNumber);
}

QString LocalCodexExecutionService::releaseWorktreeFolder(const QString &releaseID)
{
    return releaseWorktreeRootURL() + u'/' + LocalWorktreeHygiene::sanitizedPathComponent(releaseID);
}

bool LocalCodexExecutionService::isValidReleaseBaseSHA(QStringView sha)
{
    if (sha.size() != 40)
        return false;
    for (const QChar c : sha) {
        const char16_t lower = c.toLower().unicode();
        if (!((lower >= u'0' && lower <= u'9') || (lower >= u'a' && lower <= u'f')))
            return false;
    }
    return true;
}

void LocalCodexExecutionService::validateReleaseManifest(const LocalReleaseResolutionManifest &manifest)
{
    if (!LocalWorktreeHygiene::isValidBranchName(manifest.releaseBranch)
        || !LocalWorktreeHygiene::isValidBranchName(manifest.baseBranch))
        throw LocalCodexExecutionError::commandFailed(invalidReleaseBranchSentence.toString());
    if (!isValidReleaseBaseSHA(manifest.baseSHA))
        throw LocalCodexExecutionError::commandFailed(invalidReleaseBaseSentence.toString());
}

QCoro::Task<void> LocalCodexExecutionService::startReleaseResolution(LocalReleaseResolutionManifest manifest)
{
    const QString releaseID = manifest.releaseID;
    const QString executionID = manifest.executionID;
    const bool connected = co_await isProviderConnected(manifest.provider);
    if (!connected) {
        // Requests are named before their co_await (see the g++ 12 note in DESIGN.md).
        LocalReleaseResolutionRequest failed =
            LocalReleaseResolutionRequest::connectionRequired(executionID, manifest.provider);
        co_await postReleaseReportIgnoringFailure(releaseID, std::move(failed));
        throw LocalCodexExecutionError::connectionRequired();
    }
    const QString runKey = releaseRunKey(releaseID);
    if (!markReleaseResolutionActive(releaseID))
        co_return;
    m_activeReleaseExecutionIDs.insert(releaseID, executionID);

    std::exception_ptr failure;
    try {
        LocalReleaseResolutionRequest started = LocalReleaseResolutionRequest::start(executionID);
        co_await postReleaseResolution(releaseID, std::move(started));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        releaseResolutionEnded(releaseID);
        m_activeReleaseExecutionIDs.remove(releaseID);
        // A cancellation of this start must not end the next start silently.
        m_cancellationRequested.remove(runKey);
        LocalReleaseResolutionRequest failed = LocalReleaseResolutionRequest::couldNotStart(executionID);
        co_await postReleaseReportIgnoringFailure(releaseID, std::move(failed));
        std::rethrow_exception(failure);
    }
    keepInBackground(runReleaseResolution(std::move(manifest), runKey));
}

void LocalCodexExecutionService::cancelReleaseResolution(const QString &releaseID)
{
    const QString runKey = releaseRunKey(releaseID);
    const std::optional<QString> executionID =
        m_activeReleaseExecutionIDs.contains(releaseID)
            ? std::optional<QString>(m_activeReleaseExecutionIDs.value(releaseID))
            : std::nullopt;
    // Only a run in progress takes the mark: its end removes it, and a stray
    // mark would stop the release's next run before it began.
    if (m_activeReleaseIDs.contains(releaseID)) {
        m_cancellationRequested.insert(runKey);
        // The whole process group gets the signal at once; the wait for its
        // end goes on in the background.
        keepInBackground(stopProcess(runKey));
        if (const auto worktree = m_activeWorktrees.find(runKey); worktree != m_activeWorktrees.end()) {
            const QString folder = worktree.value();
            m_activeWorktrees.erase(worktree);
            LocalWorktreeHygiene::removeManagedFolder(folder);
        }
        if (const auto source = m_activeWorktreeSources.find(runKey); source != m_activeWorktreeSources.end()) {
            const QString repository = source.value();
            m_activeWorktreeSources.erase(source);
            keepInBackground(pruneWorktreeRegistrations(repository));
        }
    }
    keepInBackground([](LocalCodexExecutionService *service, QString id,
                        std::optional<QString> execution) -> QCoro::Task<void> {
        LocalReleaseResolutionRequest cancelled = LocalReleaseResolutionRequest::cancelled(execution);
        co_await service->postReleaseReportIgnoringFailure(id, std::move(cancelled));
        // A start of the release made meanwhile keeps its own record.
        if (execution && service->m_activeReleaseExecutionIDs.value(id) == *execution)
            service->m_activeReleaseExecutionIDs.remove(id);
    }(this, releaseID, executionID));
}

QCoro::Task<std::optional<bool>> LocalCodexExecutionService::postReleaseResolution(QString releaseID,
                                                                                   LocalReleaseResolutionRequest request)
{
    co_return co_await m_exchange.postReleaseResolution(std::move(releaseID), std::move(request));
}

QCoro::Task<void> LocalCodexExecutionService::runReleaseResolution(LocalReleaseResolutionManifest manifest,
                                                                  QString runKey)
{
    const QString releaseID = manifest.releaseID;
    const QString executionID = manifest.executionID;
    bool failed = false;
    try {
        co_await combineRelease(std::move(manifest), runKey);
    } catch (...) {
        // The details stay here: the report carries the fixed sentence only.
        failed = true;
    }
    if (failed) {
        const bool cancelled = m_cancellationRequested.remove(runKey);
        if (!cancelled) {
            LocalReleaseResolutionRequest report = LocalReleaseResolutionRequest::couldNotComplete(executionID);
            co_await postReleaseReportIgnoringFailure(releaseID, std::move(report));
        }
    }
    co_await removeTaskWorktree(runKey);
    releaseResolutionEnded(releaseID);
    if (m_activeReleaseExecutionIDs.value(releaseID) == executionID)
        m_activeReleaseExecutionIDs.remove(releaseID);
    m_cancellationRequested.remove(runKey);
}

QCoro::Task<void> LocalCodexExecutionService::postReleaseReportIgnoringFailure(QString releaseID,
                                                                              LocalReleaseResolutionRequest request)
{
    try {
        co_await postReleaseResolution(std::move(releaseID), std::move(request));
    } catch (...) {
        // Only "start" and "completed" decide a run's outcome.
    }
}

} // namespace corvane
