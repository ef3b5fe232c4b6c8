// The release resolution run: its start, its reports, its end and its
// cancellation.

#include "local/execution/LocalCodexExecutionService.h"

#include "local/common/LocalSecretRedactor.h"
#include "local/execution/LocalCodexExecutionError.h"
#include "local/execution/LocalWorktreeHygiene.h"
#include "platform/Error.h"
#include "platform/Settle.h"

#include <exception>
#include <optional>
#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

// Runs a release resolution from its start report to its clean-up, and lets it be cancelled
// meanwhile. The start marks the release active and hands the manifest to a background run only
// once the start report has gone through. That run ends in one clean-up path, whether it
// succeeded, failed or was cancelled. Processes, worktrees and cancellation marks are kept under
// the prefixed run key, while progress and execution IDs are kept under the plain release ID.
// Since awaits let a newer start in between, records are changed or dropped only after their
// execution ID is compared.
QString LocalCodexExecutionService::releaseRunKey(const QString &releaseID)
{
    return releaseRunKeyPrefix.toString() + releaseID;
}

// The base commit is force-fetched into this ref and resolved from it again, so the worktree can
// start from a name that no branch fetch moves. Sanitizing keeps the ID to one ref component.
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

// The folder depends on the release ID alone, so successive runs of a release share it. That is
// why a leftover is deleted before a new worktree is added.
QString LocalCodexExecutionService::releaseWorktreeFolder(const QString &releaseID)
{
    return releaseWorktreeRootURL() + u'/' + LocalWorktreeHygiene::sanitizedPathComponent(releaseID);
}

bool LocalCodexExecutionService::isValidReleaseBaseSHA(QStringView sha)
{
    // Only a full 40-digit ID passes; an abbreviated one such as "abc1234" is rejected, because
    // the fetched base is later compared with the whole string.
    if (sha.size() != 40)
        return false;
    for (const QChar c : sha) {
        const char16_t lower = c.toLower().unicode();
        if (!((lower >= u'0' && lower <= u'9') || (lower >= u'a' && lower <= u'f')))
            return false;
    }
    return true;
}

// Must pass before any value reaches a refspec such as "+<sha>:<ref>", where a stray colon or plus
// sign would change what git fetches. Throws on the first bad value.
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
    // Copied because the manifest is moved into the background run below.
    const QString releaseID = manifest.releaseID;
    const QString executionID = manifest.executionID;
    const bool connected = co_await isProviderConnected(manifest.provider);
    if (!connected) {
        // Named before the co_await: g++ 12 can destroy an aggregate temporary
        // built inside a co_await expression twice.
        LocalReleaseResolutionRequest failed =
            LocalReleaseResolutionRequest::connectionRequired(executionID, manifest.provider);
        co_await postReleaseReportIgnoringFailure(releaseID, std::move(failed));
        throw LocalCodexExecutionError::connectionRequired();
    }
    const QString runKey = releaseRunKey(releaseID);
    // A refused mark ends the call without a report or an exception, and before the execution ID
    // and progress of the run in progress could be overwritten.
    if (!markReleaseResolutionActive(releaseID))
        co_return;
    m_activeReleaseExecutionIDs.insert(releaseID, executionID);
    setReleaseProgress(LocalReleaseResolutionProgress{
        .releaseID = releaseID, .executionID = executionID, .provider = manifest.provider});

    LocalReleaseResolutionRequest started = LocalReleaseResolutionRequest::start(executionID);
    // The failure is captured instead of caught, since C++ allows no co_await inside a catch
    // handler and the failure report has to be awaited.
    const std::exception_ptr failure =
        (co_await settle(postReleaseResolution(releaseID, std::move(started)))).failure();
    if (failure) {
        // The active state is cleared before the report is awaited, so a new start may come in
        // during that wait. The progress record is therefore removed afterwards only if it still
        // carries this execution ID.
        releaseResolutionEnded(releaseID);
        m_activeReleaseExecutionIDs.remove(releaseID);
        // A cancellation of this start must not end the next start silently.
        m_cancellationRequested.remove(runKey);
        LocalReleaseResolutionRequest failed = LocalReleaseResolutionRequest::couldNotStart(executionID);
        co_await postReleaseReportIgnoringFailure(releaseID, std::move(failed));
        // The caller shows the start's failure; no attempt stands here.
        if (m_releaseProgress.value(releaseID).executionID == executionID && m_releaseProgress.remove(releaseID))
            Q_EMIT releaseProgressChanged(releaseID);
        std::rethrow_exception(failure);
    }
    keepInBackground(runReleaseResolution(std::move(manifest), runKey));
}

void LocalCodexExecutionService::cancelReleaseResolution(const QString &releaseID)
{
    const QString runKey = releaseRunKey(releaseID);
    // Copied now, because the background report below may run after the entry has changed. Without
    // a recorded execution the cancellation is still reported, with no ID.
    const std::optional<QString> executionID =
        m_activeReleaseExecutionIDs.contains(releaseID)
            ? std::optional<QString>(m_activeReleaseExecutionIDs.value(releaseID))
            : std::nullopt;
    // Only a run in progress takes the mark: its end removes it, and a stray
    // mark would stop the release's next run before it began.
    if (m_activeReleaseIDs.contains(releaseID)) {
        if (executionID)
            setReleaseStage(releaseID, *executionID, LocalReleaseResolutionProgress::Stage::cancelled);
        // Set before the process is stopped, so that the failure this causes in the run is taken
        // for a cancellation and not reported as an error.
        m_cancellationRequested.insert(runKey);
        // The whole process group gets the signal at once; the wait for its
        // end goes on in the background.
        keepInBackground(stopProcess(runKey));
        // Taking the entry out leaves the run's own clean-up no folder to remove. The value is
        // copied first because erasing invalidates the iterator.
        if (const auto worktree = m_activeWorktrees.find(runKey); worktree != m_activeWorktrees.end()) {
            const QString folder = worktree.value();
            m_activeWorktrees.erase(worktree);
            LocalWorktreeHygiene::removeManagedFolder(folder);
        }
        if (const auto source = m_activeWorktreeSources.find(runKey); source != m_activeWorktreeSources.end()) {
            const QString repository = source.value();
            m_activeWorktreeSources.erase(source);
            // Started after the folder is removed: git prunes only registrations whose folder is
            // missing.
            keepInBackground(pruneWorktreeRegistrations(repository));
        }
    }
    // The values are passed as parameters, which the coroutine frame copies. Captures would live
    // in the temporary lambda, which is gone once this statement ends, while the coroutine may
    // still be suspended.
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
    const std::exception_ptr failure = (co_await settle(combineRelease(std::move(manifest), runKey))).failure();
    if (failure) {
        // The removal both tests and consumes the mark; a cancelled run sends no failure report,
        // as the cancellation posts its own.
        const bool cancelled = m_cancellationRequested.remove(runKey);
        if (!cancelled) {
            // The details stay on this machine: the report carries the fixed
            // sentence only.
            const auto progress = m_releaseProgress.constFind(releaseID);
            // A record that belongs to another execution, or is no longer underway, keeps its
            // state. The report below is sent either way.
            if (progress != m_releaseProgress.constEnd() && progress->executionID == executionID
                && progress->isUnderway())
                setReleaseProgress(progress->failedWith(releaseFailureSentence(failure)));
            LocalReleaseResolutionRequest report = LocalReleaseResolutionRequest::couldNotComplete(executionID);
            co_await postReleaseReportIgnoringFailure(releaseID, std::move(report));
        }
    } else if (!m_cancellationRequested.contains(runKey)) {
        setReleaseStage(releaseID, executionID, LocalReleaseResolutionProgress::Stage::completed);
    }
    // Awaited while the release is still marked active. Ending it first would let a new start
    // reuse the same run key and folder, and this clean-up would then delete the new run's
    // worktree.
    co_await removeTaskWorktree(runKey);
    releaseResolutionEnded(releaseID);
    if (m_activeReleaseExecutionIDs.value(releaseID) == executionID)
        m_activeReleaseExecutionIDs.remove(releaseID);
    // Covers a run that succeeded despite a cancellation, and a cancellation that arrived during
    // the clean-up; a mark left here would hit the next run.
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

std::optional<LocalReleaseResolutionProgress> LocalCodexExecutionService::releaseProgress(const QString &releaseID) const
{
    const auto found = m_releaseProgress.constFind(releaseID);
    if (found == m_releaseProgress.constEnd())
        return std::nullopt;
    return *found;
}

QString LocalCodexExecutionService::releaseFailureSentence(const std::exception_ptr &failure)
{
    try {
        // Rethrowing is the only standard way to reach the type behind an exception_ptr. Other
        // exception types, and descriptions blank after redaction, fall through to the fixed
        // sentence.
        std::rethrow_exception(failure);
    } catch (const Error &error) {
        // git's report may quote a remote address with its credentials.
        const QString description = LocalSecretRedactor::redactText(error.errorDescription()).trimmed();
        if (!description.isEmpty())
            return description;
    } catch (...) {
    }
    return LocalReleaseResolutionRequest::couldNotCompleteError.toString();
}

void LocalCodexExecutionService::requireReleaseAgentProgram(LocalExecutionProviderKind provider) const
{
    // Called only for its exception when no Codex is installed; the path is discarded. Other
    // providers pass without a check here.
    if (provider == LocalExecutionProviderKind::codex)
        (void)m_auth->codexExecutablePath();
}

void LocalCodexExecutionService::setReleaseStage(const QString &releaseID, const QString &executionID,
                                                 LocalReleaseResolutionProgress::Stage stage,
                                                 std::optional<qint64> pullRequestNumber)
{
    // Late stages are dropped: those of an older execution, and those that arrive once the record
    // is no longer underway, so a finished state is not overwritten.
    const auto current = m_releaseProgress.constFind(releaseID);
    if (current == m_releaseProgress.constEnd() || current->executionID != executionID || !current->isUnderway())
        return;
    setReleaseProgress(current->at(stage, pullRequestNumber));
}

void LocalCodexExecutionService::setReleaseProgress(LocalReleaseResolutionProgress progress)
{
    const QString releaseID = progress.releaseID;
    const auto current = m_releaseProgress.constFind(releaseID);
    // An unchanged record emits no signal.
    if (current != m_releaseProgress.constEnd() && *current == progress)
        return;
    // Stored before the signal, so a directly connected slot that calls releaseProgress reads the
    // new record. The ID was copied above because the record is moved here.
    m_releaseProgress.insert(releaseID, std::move(progress));
    Q_EMIT releaseProgressChanged(releaseID);
}

} // namespace corvane
