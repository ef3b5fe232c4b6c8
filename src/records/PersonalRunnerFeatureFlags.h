#pragma once

#include <QByteArray>

namespace corvane {

// The process's switches for the personal runner's screens. Each is read
// from the environment anew on every call, so a test or a launch script can
// turn it on or off without restarting anything.
struct PersonalRunnerFeatureFlags {
    static constexpr const char *settingsUIVariable = "CORVANE_ENABLE_PERSONAL_RUNNER_UI";

    // On only when the variable holds exactly "1": "true", "1 " and an
    // empty or missing variable all leave the runner's screens off.
    static bool isSettingsUIEnabled();
};

} // namespace corvane
