/*
 * Compares the variable's bytes with "1", untrimmed, at each call.
 */
#include "PersonalRunnerFeatureFlags.h"

#include <QtGlobal>

namespace corvane {

bool PersonalRunnerFeatureFlags::isSettingsUIEnabled()
{
    return qgetenv(settingsUIVariable) == QByteArrayLiteral("1");
}

} // namespace corvane
