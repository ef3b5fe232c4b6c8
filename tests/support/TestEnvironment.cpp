/*
 * Gives a test process a throwaway folder tree, points its home, XDG and temporary variables
 * there, and takes, compares and restores snapshots of the time zone and locales. The constructor
 * fills one process-wide record of paths, which the path getters, the offscreen set-up and the
 * settings set-up read, so these need a live TestEnvironment. The destructor clears the record but
 * leaves the environment variables as they are. Failing to make a folder or set a variable aborts
 * the process, rather than let tests run on the user's own folders.
 */
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace corvane::testing {

namespace {

struct Folders {
    QString root;
    QString home;
    QString configHome;
    QString dataHome;
    QString cacheHome;
    QString stateHome;
    QString runtime;
    QString temporary;
    QString systemSettings;
};

// The record is shared by the whole process: a second TestEnvironment would overwrite the first
// one's paths, and whichever is destroyed first clears them for both.
Folders &folders()
{
    static Folders value;
    return value;
}

// Ends the whole test program, not just one test; abort runs no destructors, so folders already
// made stay on disk.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "Test environment: %s\n", qPrintable(message));
    std::abort();
}

// mkpath creates missing parents and accepts a folder that already exists, so "home/.local/share"
// works whether or not "home" was made before it.
QString makeFolder(const QString &root, const QString &name)
{
    const QString path = root + u'/' + name;
    if (!QDir().mkpath(path))
        fail(QStringLiteral("cannot create %1").arg(path));
    return path;
}

void setVariable(const char *name, const QString &value)
{
    if (!qputenv(name, QFile::encodeName(value)))
        fail(QStringLiteral("cannot set %1").arg(QString::fromLatin1(name)));
}

} // namespace

TestEnvironment::TestEnvironment()
{
    if (!m_root.isValid())
        fail(QStringLiteral("cannot create a temporary folder: %1").arg(m_root.errorString()));

    Folders &f = folders();
    // The canonical path, so that comparisons with what Qt reports hold even
    // when the temporary folder sits behind a symbolic link.
    f.root = QDir(m_root.path()).canonicalPath();
    f.home = makeFolder(f.root, QStringLiteral("home"));
    // These four match the XDG defaults below HOME, so code that ignores the XDG variables and
    // builds its paths from HOME reaches the same folders.
    f.configHome = makeFolder(f.root, QStringLiteral("home/.config"));
    f.dataHome = makeFolder(f.root, QStringLiteral("home/.local/share"));
    f.cacheHome = makeFolder(f.root, QStringLiteral("home/.cache"));
    f.stateHome = makeFolder(f.root, QStringLiteral("home/.local/state"));
    f.runtime = makeFolder(f.root, QStringLiteral("runtime"));
    f.temporary = makeFolder(f.root, QStringLiteral("tmp"));
    f.systemSettings = makeFolder(f.root, QStringLiteral("system-settings"));
    // QStandardPaths ignores a runtime folder that others may read.
    if (!QFile::setPermissions(f.runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        fail(QStringLiteral("cannot restrict %1").arg(f.runtime));

    setVariable("HOME", f.home);
    setVariable("XDG_CONFIG_HOME", f.configHome);
    setVariable("XDG_DATA_HOME", f.dataHome);
    setVariable("XDG_CACHE_HOME", f.cacheHome);
    setVariable("XDG_STATE_HOME", f.stateHome);
    setVariable("XDG_RUNTIME_DIR", f.runtime);
    // Temporary folders made by the code under test land here, where a test
    // can see what was left behind without other programs' leftovers.
    setVariable("TMPDIR", f.temporary);
    // A platform chosen by whoever started the tests is kept; a variable that is set but empty
    // counts as no choice.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        setVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
    // Requests to the loopback fake service must never go through a proxy.
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "ALL_PROXY", "NO_PROXY"})
        qunsetenv(name);
}

TestEnvironment::~TestEnvironment()
{
    folders() = {};
}

// Call this after the TestEnvironment is built, since the file goes below its root, and before the
// GUI application is constructed, because Qt picks its platform plugin then.
void TestEnvironment::useOffscreenScreen(int width, int height)
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Only an unset, empty or plain "offscreen" value goes on. After one call the value starts
    // with "offscreen:configfile=", so a later call returns here and keeps the first size.
    if (!platform.isEmpty() && platform != u"offscreen")
        return;
    const QString path = QDir(folders().root).filePath(QStringLiteral("offscreen-screen.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write %1").arg(path));
    // Each arg() replaces every occurrence of its marker: 1280 and 820 give the name "1280x820" as
    // well as the width and height.
    file.write(QStringLiteral("{\"windowFrameMargins\": true, \"screens\": [{\"name\": \"%1x%2\", \"x\": 0, "
                              "\"y\": 0, \"width\": %1, \"height\": %2, \"logicalDpi\": 96, \"logicalBpi\": 96, "
                              "\"dpr\": 1}]}\n")
                   .arg(width)
                   .arg(height)
                   .toUtf8());
    file.close();
    setVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen:configfile=") + path);
}

void TestEnvironment::configureApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    const Folders &f = folders();
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        // setPath affects only QSettings objects created afterwards, and each format keeps its own
        // paths, so this must run for both before any settings are opened.
        QSettings::setPath(format, QSettings::UserScope, f.configHome);
        QSettings::setPath(format, QSettings::SystemScope, f.systemSettings);
    }
}

namespace {

// The quotes keep a TZ set to empty text, shown as "", distinct from one that is unset.
QString describeTimeZone(const std::optional<QByteArray> &value)
{
    return value ? u'"' + QString::fromLocal8Bit(*value) + u'"' : QStringLiteral("unset");
}

QByteArray currentCLocale()
{
    // A null locale name only queries. The result is copied because a later setlocale call may
    // overwrite the C library's buffer.
    const char *name = std::setlocale(LC_ALL, nullptr);
    return name ? QByteArray(name) : QByteArray();
}

} // namespace

TimeZoneAndLocale TimeZoneAndLocale::current()
{
    TimeZoneAndLocale now;
    if (qEnvironmentVariableIsSet("TZ"))
        now.m_timeZone = qgetenv("TZ");
    now.m_defaultLocale = QLocale();
    now.m_cLocale = currentCLocale();
    return now;
}

// Compares with a fresh snapshot and touches only what differs, so calling it with nothing changed
// has no effect.
void TimeZoneAndLocale::restore() const
{
    const TimeZoneAndLocale now = current();
    if (now.m_timeZone != m_timeZone) {
        if (m_timeZone)
            qputenv("TZ", *m_timeZone);
        else
            qunsetenv("TZ");
        // The C library caches the zone it derived from TZ, so changing the variable alone could
        // leave local time conversions on the old zone.
        tzset();
    }
    if (now.m_defaultLocale != m_defaultLocale)
        QLocale::setDefault(m_defaultLocale);
    // The name queried for LC_ALL describes all categories, even when they differ, so setting it
    // back restores a mixed locale too.
    if (now.m_cLocale != m_cLocale && !std::setlocale(LC_ALL, m_cLocale.constData()))
        fail(QStringLiteral("cannot restore the C locale %1").arg(QString::fromLatin1(m_cLocale)));
}

// This object is the later snapshot and the argument the earlier one. If TZ was unset and is now
// UTC, the result is: TZ from unset to "UTC". Equal snapshots give an empty string.
QString TimeZoneAndLocale::changesSince(const TimeZoneAndLocale &before) const
{
    QStringList changes;
    if (m_timeZone != before.m_timeZone) {
        changes.append(QStringLiteral("TZ from %1 to %2")
                           .arg(describeTimeZone(before.m_timeZone), describeTimeZone(m_timeZone)));
    }
    if (m_defaultLocale != before.m_defaultLocale) {
        changes.append(QStringLiteral("the default QLocale from %1 to %2")
                           .arg(before.m_defaultLocale.name(), m_defaultLocale.name()));
    }
    if (m_cLocale != before.m_cLocale) {
        changes.append(QStringLiteral("the C locale from \"%1\" to \"%2\"")
                           .arg(QString::fromLatin1(before.m_cLocale), QString::fromLatin1(m_cLocale)));
    }
    return changes.join(QStringLiteral(", "));
}

void ScopedTimeZoneAndLocale::setTimeZone(const char *id)
{
    setVariable("TZ", QString::fromLatin1(id));
    tzset();
}

void ScopedTimeZoneAndLocale::setDefaultLocale(const QLocale &locale)
{
    QLocale::setDefault(locale);
}

// False means the C library does not have that locale; the current one then stays in force, and
// the caller decides what to do.
bool ScopedTimeZoneAndLocale::setCLocale(const char *name)
{
    return std::setlocale(LC_ALL, name) != nullptr;
}

QString TestEnvironment::rootPath() { return folders().root; }
QString TestEnvironment::homePath() { return folders().home; }
QString TestEnvironment::configHomePath() { return folders().configHome; }
QString TestEnvironment::dataHomePath() { return folders().dataHome; }
QString TestEnvironment::cacheHomePath() { return folders().cacheHome; }
QString TestEnvironment::stateHomePath() { return folders().stateHome; }
QString TestEnvironment::runtimePath() { return folders().runtime; }
QString TestEnvironment::temporaryPath() { return folders().temporary; }
QString TestEnvironment::systemSettingsPath() { return folders().systemSettings; }

} // namespace corvane::testing
