/*
 * Words the colour scheme choice and reads it back from the user defaults, falling back in two
 * different ways.
 */
#include "CorvaneAppearance.h"

#include "platform/UserDefaults.h"

namespace corvane::appearance {

QString title(CorvaneAppearance appearance)
{
    switch (appearance) {
    case CorvaneAppearance::system:
        return QStringLiteral("System");
    case CorvaneAppearance::light:
        return QStringLiteral("Light");
    case CorvaneAppearance::dark:
        return QStringLiteral("Dark");
    }
    return {};
}

std::optional<CorvaneAppearance> fromRawValue(QStringView rawValue)
{
    return fromWireValue<CorvaneAppearance>(rawValue);
}

CorvaneAppearance stored(const UserDefaults &defaults)
{
    const QString key = storageKey.toString();
    // Presence is checked apart from the text: an absent key gives dark, while a present value
    // that is no string, or a misspelt one, gives system.
    if (!defaults.value(key))
        return defaultAppearance;
    const std::optional<QString> rawValue = defaults.string(key);
    if (!rawValue)
        return CorvaneAppearance::system;
    return fromRawValue(*rawValue).value_or(CorvaneAppearance::system);
}

} // namespace corvane::appearance
