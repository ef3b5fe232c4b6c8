#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>

#include <optional>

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

    // Gives the offscreen platform one screen of `width` by `height` pixels,
    // its windows framed as a window system frames them, in place of its
    // default square one; call before the application object exists. A
    // platform other than the offscreen one is left as it is.
    void useOffscreenScreen(int width, int height);

    // The folders of the running test program (empty before it set them up).
    static QString rootPath();
    static QString homePath();       // HOME
    static QString configHomePath(); // XDG_CONFIG_HOME, also QSettings' user scope
    static QString dataHomePath();   // XDG_DATA_HOME
    static QString cacheHomePath();  // XDG_CACHE_HOME
    static QString stateHomePath();  // XDG_STATE_HOME
    static QString runtimePath();    // XDG_RUNTIME_DIR, mode 0700
    static QString temporaryPath();  // TMPDIR, also QDir::tempPath()
    static QString systemSettingsPath(); // QSettings' system scope

private:
    QTemporaryDir m_root;
};

// The process-wide settings a test may change for itself: the TZ variable
// (and with it the C library's zone), Qt's default locale and the C locale.
class TimeZoneAndLocale final {
public:
    static TimeZoneAndLocale current();

    // Puts back whichever of them differ from this snapshot.
    void restore() const;

    // What differs from `before`, in words ("TZ from unset to
    // \"Asia/Tokyo\""); empty when nothing does.
    QString changesSince(const TimeZoneAndLocale &before) const;

private:
    std::optional<QByteArray> m_timeZone; // none: TZ is not set
    QLocale m_defaultLocale;
    QByteArray m_cLocale;
};

// Keeps the time zone and the locales as they were when it was made, and
// puts them back when it goes out of scope. Every test that changes any of
// them does so through one; the test main fails a test that leaves them
// changed.
class ScopedTimeZoneAndLocale final {
public:
    ScopedTimeZoneAndLocale() : m_saved(TimeZoneAndLocale::current()) {}
    ~ScopedTimeZoneAndLocale() { m_saved.restore(); }
    ScopedTimeZoneAndLocale(const ScopedTimeZoneAndLocale &) = delete;
    ScopedTimeZoneAndLocale &operator=(const ScopedTimeZoneAndLocale &) = delete;

    // Sets TZ ("Pacific/Auckland") and tells the C library.
    void setTimeZone(const char *id);
    void setDefaultLocale(const QLocale &locale);
    // Every category of the C locale ("C.UTF-8"); false, changing nothing,
    // when no such locale is installed.
    [[nodiscard]] bool setCLocale(const char *name);

private:
    TimeZoneAndLocale m_saved;
};

} // namespace corvane::testing
