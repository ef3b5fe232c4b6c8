#include "InstallTesting.h"

#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

const QString desktopEntry = QStringLiteral(CORVANE_DESKTOP_ENTRY);

// The value of a key of the [Desktop Entry] group, as written.
QString entryValue(const QString &key)
{
    QFile file(desktopEntry);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'['))
            inEntry = line == u"[Desktop Entry]";
        else if (inEntry && line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return {};
}

TEST(DesktopEntry, PassesTheDesktopEntryValidator)
{
    const ProgramRun run = runTool(QStringLiteral("desktop-file-validate"), {desktopEntry});
    EXPECT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
    // Hints and warnings too: the validator would only be quieter about them.
    EXPECT_EQ((run.standardOutput + run.standardError).trimmed(), QString()) << run.standardOutput.toStdString();
}

TEST(DesktopEntry, StartsTheProgramWithTheOneLinkItWasAskedToOpen)
{
    // %u: at most one URL, passed as one argument; the program hands it on
    // to a running instance when there is one.
    EXPECT_THAT(entryValue(QStringLiteral("Exec")).split(u' '), ElementsAre(u"corvane", u"%u"));
    EXPECT_THAT(entryValue(QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts),
                ElementsAre(u"x-scheme-handler/corvane"));
}

TEST(DesktopEntry, InstallsWhereTheDesktopDatabaseMakesItTheCorvaneLinkHandler)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    ASSERT_TRUE(installBuildTree(prefix.path(), QStringLiteral("desktop_entry")));

    const QString applications = prefix.filePath(QStringLiteral("share/applications"));
    ASSERT_TRUE(QFile::exists(applications + QStringLiteral("/dev.corvane.Corvane.desktop")));
    const ProgramRun update = runTool(QStringLiteral("update-desktop-database"), {applications});
    ASSERT_EQ(update.exitCode, 0) << update.standardError.toStdString();

    QFile cache(applications + QStringLiteral("/mimeinfo.cache"));
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(cache.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_THAT(lines, Contains(QStringLiteral("x-scheme-handler/corvane=dev.corvane.Corvane.desktop;")));
}

} // namespace
} // namespace corvane::testing
