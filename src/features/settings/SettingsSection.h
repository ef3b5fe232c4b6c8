#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace corvane {

// The sections of the Settings screen, in sidebar order. The raw value is
// the case name; it is also the last part of the screen's load key.
enum class SettingsSection { workspace, members, integrations, aiProvider, personalRunner, billing, account, appearance };

namespace SettingsSections {

inline constexpr std::array<SettingsSection, 8> allCases = {
    SettingsSection::workspace,      SettingsSection::members, SettingsSection::integrations,
    SettingsSection::aiProvider,     SettingsSection::personalRunner, SettingsSection::billing,
    SettingsSection::account,        SettingsSection::appearance,
};

// "workspace", "aiProvider", ...
QString rawValue(SettingsSection section);
// None for any text that is not a raw value.
std::optional<SettingsSection> fromRawValue(const QString &rawValue);
// "Workspace", "AI Provider", "Billing & plan", ...
QString title(SettingsSection section);
// The section's symbol name ("creditcard"), mapped to a theme icon by the
// ui kit's symbol table.
QString systemImage(SettingsSection section);

// Every case in order, without the personal runner unless its switch is on.
QList<SettingsSection> visible(bool personalRunnerEnabled);

} // namespace SettingsSections

} // namespace corvane
