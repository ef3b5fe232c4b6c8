/*
 * Keeps the colour scheme choice in the defaults and passes each new one, by a signal of one
 * process-wide object, to the palette.
 */
#include "features/settings/ui/AppearancePreference.h"

#include "platform/UserDefaults.h"
#include "records/WireEnum.h"
#include "ui/kit/CorvanePalette.h"

namespace corvane {

AppearancePreference &AppearancePreference::notice()
{
    static AppearancePreference instance;
    return instance;
}

CorvaneAppearance AppearancePreference::current(const UserDefaults &defaults)
{
    return appearance::stored(defaults);
}

void AppearancePreference::choose(UserDefaults &defaults, CorvaneAppearance appearance)
{
    defaults.setValue(appearance::storageKey.toString(), wireValue(appearance));
    Q_EMIT notice().changed(appearance);
}

void AppearancePreference::followInEveryWindow()
{
    // The static initialiser runs once per process, so a second call adds no second connection and
    // no choice is applied twice.
    static const bool connected = [] {
        QObject::connect(&notice(), &AppearancePreference::changed, &notice(),
                         [](CorvaneAppearance appearance) { CorvanePalette::apply(appearance); });
        return true;
    }();
    Q_UNUSED(connected);
}

} // namespace corvane
