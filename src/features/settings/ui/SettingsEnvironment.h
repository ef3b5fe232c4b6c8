#pragma once

#include "features/settings/SettingsScreenModel.h"

#include <QUrl>

#include <functional>

namespace corvane {

class UserDefaults;
struct PersonalRunnerEnvironment;

// What the Appearance page asks of the application: the stored appearance
// choice, and the interface scale with its steps. Whoever changes the scale
// tells the page through showZoom.
struct SettingsAppearanceActions {
    UserDefaults &defaults;
    std::function<double()> contentZoom;
    std::function<void()> zoomIn;
    std::function<void()> zoomOut;
    std::function<void()> resetZoom;
};

// What the Settings screen takes of the application besides its context:
// the environment of a new screen model, and what its own pages ask for.
// The shell fills it in; everything it refers to must outlive the screen.
struct SettingsEnvironment {
    SettingsScreenEnvironment screen;
    SettingsAppearanceActions appearance;
    // Where the service's pages live while there is no client.
    QUrl webHost;
    // The Personal Runner page's tools and folders, asked when it is made.
    std::function<PersonalRunnerEnvironment()> personalRunnerEnvironment;
};

} // namespace corvane
