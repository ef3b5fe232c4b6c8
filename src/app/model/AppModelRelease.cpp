#include "app/model/AppModel.h"

#include "core/NativeActionMessageMapper.h"
#include "features/releases/ReleaseService.h"
#include "features/tasks/TasksViewModel.h"
#include "local/execution/LocalCodexExecutionError.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "local/execution/LocalReleaseResolutionRecords.h"
#include "records/LocalReleaseResolutionManifest.h"

#include <QPointer>

#include <utility>

namespace corvane {

void AppModel::setUpReleaseResolution()
{
    if (!m_releaseService)
        return;
    // The service stays unaware of the work on this machine: it only shows
    // the model each batch it answers with.
    m_releaseService->setBatchObserver([this](const ReleaseBatchDTO &batch) {
        if (batch.localResolution)
            startReleaseResolutionIfNeeded(*batch.localResolution);
    });
}

void AppModel::startReleaseResolutionIfNeeded(const LocalReleaseResolutionManifest &manifest)
{
    LocalCodexExecutionService *execution = localExecutionService();
    if (!execution)
        return;
    // The sheet reads its batch once a second while the service resolves:
    // every answer carries the manifest again, and a start (its connection
    // check and "failed" report included) is made once.
    if (m_startingReleaseIDs.contains(manifest.releaseID) || execution->activeReleaseIDs().contains(manifest.releaseID))
        return;
    m_startingReleaseIDs.insert(manifest.releaseID);
    keepWhileLocalWorkLives(startReleaseResolution(manifest));
}

QCoro::Task<void> AppModel::startReleaseResolution(LocalReleaseResolutionManifest manifest)
{
    const QPointer<AppModel> self(this);
    std::optional<QString> failure;
    try {
        co_await localExecutionService()->startReleaseResolution(manifest);
    } catch (...) {
        failure = releaseStartFailureMessage(std::current_exception(), manifest);
    }
    // While the model goes, the execution service is out of reach first:
    // nothing is left to show the failure on.
    if (!self || !localExecutionService())
        co_return;
    m_startingReleaseIDs.remove(manifest.releaseID);
    if (failure)
        showReleaseResolutionFailure(manifest.releaseID, *failure);
}

QString AppModel::releaseStartFailureMessage(const std::exception_ptr &failure,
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

void AppModel::showReleaseResolutionFailure(const QString &releaseID, const QString &sentence)
{
    if (m_releaseService && m_releaseService->showLocalResolutionFailure(releaseID, sentence))
        return;
    if (m_tasksViewModel)
        m_tasksViewModel->showListNotice(sentence);
}

} // namespace corvane
