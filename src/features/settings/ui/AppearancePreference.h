#pragma once

#include "records/CorvaneAppearance.h"

#include <QObject>

namespace corvane {

class UserDefaults;

// The colour scheme preference under "corvane.appearance", as the settings
// page writes it, and the notice that it changed. The app shell applies the
// stored choice at start and, through followInEveryWindow(), every change
// at once to all of its windows. Main thread only.
class AppearancePreference final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppearancePreference)

public:
    // The one notice of the process.
    static AppearancePreference &notice();

    // The stored choice; "dark" when nothing is stored, System for a value
    // that names no case (which stays stored as it is).
    static CorvaneAppearance current(const UserDefaults &defaults);
    // Stores the case's raw value and announces it.
    static void choose(UserDefaults &defaults, CorvaneAppearance appearance);

    // Gives every window the palette of each announced choice from now on;
    // the shell calls it once.
    static void followInEveryWindow();

Q_SIGNALS:
    void changed(corvane::CorvaneAppearance appearance);

private:
    AppearancePreference() = default;
};

} // namespace corvane
