/*
 * Maps each settings section to its raw text, title and icon name, and works out which sections to
 * list. The three mappings are independent switches, so a new section needs a case in each of
 * them. Parsing and listing both walk allCases instead, so a section absent from that list can be
 * neither parsed nor shown.
 */
#include "features/settings/SettingsSection.h"

namespace corvane::SettingsSections {

using namespace Qt::Literals::StringLiterals;

QString rawValue(SettingsSection section)
{
    switch (section) {
    case SettingsSection::workspace:
        return u"workspace"_s;
    case SettingsSection::members:
        return u"members"_s;
    case SettingsSection::integrations:
        return u"integrations"_s;
    case SettingsSection::aiProvider:
        return u"aiProvider"_s;
    case SettingsSection::personalRunner:
        return u"personalRunner"_s;
    case SettingsSection::billing:
        return u"billing"_s;
    case SettingsSection::account:
        return u"account"_s;
    case SettingsSection::appearance:
        return u"appearance"_s;
    }
    // Reached only for a value outside the enumerators, which yields a null string. With no
    // default case, compilers can warn when a new enumerator is left unhandled.
    return {};
}

// Reverses rawValue() by comparing its result for each section, so the two can't drift apart. The
// match is exact and case-sensitive: "billing" gives the billing section, while "Billing" or the
// title "Billing & plan" gives nullopt.
std::optional<SettingsSection> fromRawValue(const QString &text)
{
    for (const SettingsSection section : allCases) {
        if (rawValue(section) == text)
            return section;
    }
    return std::nullopt;
}

QString title(SettingsSection section)
{
    switch (section) {
    case SettingsSection::workspace:
        return u"Workspace"_s;
    case SettingsSection::members:
        return u"Members"_s;
    case SettingsSection::integrations:
        return u"Integrations"_s;
    case SettingsSection::aiProvider:
        return u"AI Provider"_s;
    case SettingsSection::personalRunner:
        return u"Personal Runner"_s;
    case SettingsSection::billing:
        return u"Billing & plan"_s;
    case SettingsSection::account:
        return u"Account"_s;
    case SettingsSection::appearance:
        return u"Appearance"_s;
    }
    return {};
}

QString systemImage(SettingsSection section)
{
    switch (section) {
    case SettingsSection::workspace:
        return u"person.2"_s;
    case SettingsSection::members:
        return u"person.3"_s;
    case SettingsSection::integrations:
        return u"square.3.layers.3d"_s;
    case SettingsSection::aiProvider:
        return u"sparkles"_s;
    case SettingsSection::personalRunner:
        return u"desktopcomputer"_s;
    case SettingsSection::billing:
        return u"creditcard"_s;
    case SettingsSection::account:
        return u"person.crop.circle"_s;
    case SettingsSection::appearance:
        return u"paintbrush"_s;
    }
    return {};
}

// Keeps the order of allCases. The flag affects only the personal runner entry: when false, that
// one is skipped and the rest close up around it.
QList<SettingsSection> visible(bool personalRunnerEnabled)
{
    QList<SettingsSection> sections;
    for (const SettingsSection section : allCases) {
        if (section == SettingsSection::personalRunner && !personalRunnerEnabled)
            continue;
        sections.append(section);
    }
    return sections;
}

} // namespace corvane::SettingsSections
