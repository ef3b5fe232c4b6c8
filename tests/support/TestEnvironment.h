#pragma once

#include <QString>
#include <QTemporaryDir>

namespace corvane::testing {

// The hermetic surroundings of one test program: HOME, the XDG folders and
// QSettings all point into one temporary folder that lives for the run, and
// no proxy settings reach the tests. TestMain.cpp makes exactly one.
class TestEnvironment final {
public:
    // Creates the folder and sets the environment; call before the
    // application object exists, since Qt reads some of it at start-up.
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment &) = delete;
    TestEnvironment &operator=(const TestEnvironment &) = delete;

    // Names the application "Corvane" and points every QSettings format and
    // scope into the folder; call once the application object exists.
    void configureApplication();

    // The folders of the running test program (empty before it set them up).
    static QString rootPath();
    static QString homePath();       // HOME
    static QString configHomePath(); // XDG_CONFIG_HOME, also QSettings' user scope
    static QString dataHomePath();   // XDG_DATA_HOME
    static QString cacheHomePath();  // XDG_CACHE_HOME
    static QString stateHomePath();  // XDG_STATE_HOME
    static QString runtimePath();    // XDG_RUNTIME_DIR, mode 0700
    static QString systemSettingsPath(); // QSettings' system scope

private:
    QTemporaryDir m_root;
};

} // namespace corvane::testing
