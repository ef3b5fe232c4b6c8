/*
 * Collects from the model's environment what the personal runner needs; the defaults go in by
 * address, so the result must not be used once the model is gone.
 */
#include "AppModel.h"

#include "local/runner/PersonalRunnerService.h"
#include "records/PersonalRunnerFeatureFlags.h"

namespace corvane {

PersonalRunnerEnvironment AppModel::personalRunnerEnvironment() const
{
    PersonalRunnerEnvironment environment;
    environment.keychain = m_environment.keychain;
    environment.defaults = &m_environment.defaults;
    environment.launchAgent.runner = m_environment.localWork.runner;
    environment.isSettingsUIEnabled = PersonalRunnerFeatureFlags::isSettingsUIEnabled;
    return environment;
}

} // namespace corvane
