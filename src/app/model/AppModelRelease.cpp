#include "app/model/AppModel.h"

#include "app/model/LocalReleaseResolutionAttempts.h"
#include "features/releases/ReleaseService.h"
#include "local/execution/LocalCodexExecutionService.h"

#include <utility>

namespace corvane {

void AppModel::setUpReleaseResolution()
{
    LocalCodexExecutionService *execution = localExecutionService();
    if (!m_releaseService || !execution)
        return;
    // The sheets reach the work on this machine through the service they
    // are handed; the service itself never starts any.
    m_releaseResolver = std::make_unique<LocalReleaseResolutionAttempts>(
        *execution, [this](QCoro::Task<void> work) { keepWhileLocalWorkLives(std::move(work)); });
    m_releaseService->setLocalResolver(m_releaseResolver.get());
}

LocalReleaseResolver *AppModel::localReleaseResolver() const
{
    return m_releaseResolver.get();
}

} // namespace corvane
