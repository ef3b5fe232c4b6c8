#pragma once

#include <memory>

class QWidget;

namespace corvane {

class AppModel;
class ScreenContext;
class SettingsPlaceholderView;
class SettingsScreenModel;
struct SettingsAppearanceActions;
struct SettingsEnvironment;

// The Settings screen as the shell shows it: its environment taken from the
// model, and the model's changes it follows handed to it. `carried` is the
// state of the screen it replaces (none: a new one). The model and the
// context must outlive the screen.
SettingsPlaceholderView *makeSettingsView(AppModel &model, ScreenContext &context,
                                          std::unique_ptr<SettingsScreenModel> carried = nullptr,
                                          QWidget *parent = nullptr);

SettingsEnvironment settingsEnvironmentOf(AppModel &model);
SettingsAppearanceActions settingsAppearanceActionsOf(AppModel &model);

} // namespace corvane
