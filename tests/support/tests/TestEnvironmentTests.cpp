/*
 * Checks that the test process works with its home, XDG folders and settings files under one
 * temporary root. The first test compares the environment variables with the paths TestEnvironment
 * reports, then asks Qt for the same places. The second writes a real setting and looks where its
 * file lands. Both rely on the redirection and the application's names being in place before a
 * test body runs, as neither sets them up.
 */
#include "support/Printers.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

// The slash is added before the prefix is compared, so a sibling does not pass: with the root
// /tmp/a, /tmp/a/b is inside and /tmp/ab is not. An empty root is refused, as its prefix would be
// "/" alone, which starts every absolute path.
bool isInside(const QString &path, const QString &root)
{
    return !root.isEmpty() && (path == root || path.startsWith(root + u'/'));
}

TEST(TestEnvironment, PointsHomeAndTheXdgFoldersIntoTheTemporaryFolder)
{
    const QString root = TestEnvironment::rootPath();
    ASSERT_FALSE(root.isEmpty());
    ASSERT_TRUE(QFileInfo(root).isDir());

    const struct {
        const char *variable;
        QString expected;
    } cases[] = {
        {"HOME", TestEnvironment::homePath()},
        {"XDG_CONFIG_HOME", TestEnvironment::configHomePath()},
        {"XDG_DATA_HOME", TestEnvironment::dataHomePath()},
        {"XDG_CACHE_HOME", TestEnvironment::cacheHomePath()},
        {"XDG_STATE_HOME", TestEnvironment::stateHomePath()},
        {"XDG_RUNTIME_DIR", TestEnvironment::runtimePath()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.variable);
        const QString value = qEnvironmentVariable(c.variable);
        EXPECT_EQ(value, c.expected);
        EXPECT_TRUE(isInside(value, root)) << qPrintable(value);
        EXPECT_TRUE(QFileInfo(value).isDir());
    }

    // What the code under test actually asks Qt for.
    EXPECT_EQ(QDir::homePath(), TestEnvironment::homePath());
    for (const auto location : {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation,
                                QStandardPaths::GenericCacheLocation, QStandardPaths::RuntimeLocation}) {
        const QString path = QStandardPaths::writableLocation(location);
        EXPECT_TRUE(isInside(path, root)) << qPrintable(path);
    }
    const QFile::Permissions runtime = QFileInfo(TestEnvironment::runtimePath()).permissions();
    EXPECT_TRUE(runtime.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // One group or other bit is enough to make the masked value non-zero, while testFlags above
    // needs all three owner bits at once.
    EXPECT_FALSE(runtime & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                            | QFile::WriteOther | QFile::ExeOther))
        << "the runtime folder must be private to its owner";
}

TEST(TestEnvironment, SettingsOfTheApplicationAreWrittenIntoTheTemporaryFolder)
{
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Corvane"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Corvane"));

    QString userFile;
    {
        QSettings settings;
        settings.setValue(QStringLiteral("corvane.appearance"), QStringLiteral("dark"));
        // Writes to disk now, so that status() can report a failed write and the file exists for
        // the checks below.
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
        userFile = settings.fileName();
    }
    EXPECT_TRUE(isInside(userFile, TestEnvironment::configHomePath())) << qPrintable(userFile);
    EXPECT_TRUE(QFileInfo::exists(userFile));
    EXPECT_EQ(QSettings().value(QStringLiteral("corvane.appearance")).toString(), QStringLiteral("dark"));

    // The system scope counts as well: QSettings falls back to it for keys the user's file lacks,
    // so a path outside the root could let the machine's own settings into a test.
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        for (const auto scope : {QSettings::UserScope, QSettings::SystemScope}) {
            const QSettings settings(format, scope, QStringLiteral("Corvane"), QStringLiteral("Corvane"));
            EXPECT_TRUE(isInside(settings.fileName(), TestEnvironment::rootPath())) << qPrintable(settings.fileName());
        }
    }
    // Later tests in the same process would otherwise read the dark appearance.
    QSettings().remove(QStringLiteral("corvane.appearance"));
}

} // namespace
} // namespace corvane::testing
