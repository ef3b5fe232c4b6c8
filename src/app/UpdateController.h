#pragma once

#include <QStringView>

class QWidget;

namespace corvane {

// "Check for Updates…": asks whatever keeps this installation current to
// look for a newer version.
class UpdateController {
public:
    virtual ~UpdateController() = default;
    virtual void checkForUpdates(QWidget *window) = 0;
};

// On Linux the system's package manager installs Corvane's updates, as it
// does every other program's: the check says so, and checks nothing itself.
class PackageManagerUpdateController final : public UpdateController {
public:
    static constexpr QStringView title = u"Check for Updates";
    static constexpr QStringView message = u"Corvane is updated by your system's package manager.";
    // Names the Debian package, as the package manager knows it.
    static constexpr QStringView detail =
        u"New versions come with the \"corvane\" package: install them with your desktop's software updater, or "
        u"run \"sudo apt update && sudo apt install --only-upgrade corvane\".";

    // Shows the explanation without blocking, over the window.
    void checkForUpdates(QWidget *window) override;
};

} // namespace corvane
