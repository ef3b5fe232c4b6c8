#pragma once

#include <QString>

namespace corvane {

// Brings the program's main window to the user: activates the application,
// then takes the first of its windows, in their order, whose title is
// exactly mainWindowTitle() or whose identifier (object name) is exactly
// mainWindowIdentifier(), makes it the active window and raises it. Called
// on the main thread.
class MainWindowPresenter {
public:
    static QString mainWindowTitle() { return QStringLiteral("Corvane"); }
    static QString mainWindowIdentifier() { return QStringLiteral("main"); }

    virtual ~MainWindowPresenter() = default;

    // Whether it found such a window; without one the application is still
    // activated and nothing more happens.
    virtual bool bringMainWindowForward() = 0;

    // Whether such a window exists, changing nothing.
    virtual bool hasMainWindow() const = 0;
};

} // namespace corvane
