#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

const QString desktopEntry = QStringLiteral(CORVANE_DESKTOP_ENTRY);

struct ToolRun {
    int exitCode = -1;
    QString output;
};

// One of desktop-file-utils' programs (scripts/install-deps installs them).
ToolRun runTool(const QString &name, const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
        ADD_FAILURE() << name.toStdString() << " is missing: scripts/install-deps installs desktop-file-utils";
        return {};
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << name.toStdString() << " did not finish";
        return {};
    }
    return ToolRun{.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
               .output = QString::fromUtf8(process.readAll())};
}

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
    const ToolRun run = runTool(QStringLiteral("desktop-file-validate"), {desktopEntry});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // Hints and warnings too: the validator would only be quieter about them.
    EXPECT_EQ(run.output.trimmed(), QString()) << run.output.toStdString();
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
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral(CORVANE_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(CORVANE_BUILD_TREE), QStringLiteral("--prefix"),
                 prefix.path(), QStringLiteral("--component"), QStringLiteral("desktop_entry")});
    ASSERT_TRUE(cmake.waitForFinished(60000));
    ASSERT_EQ(cmake.exitCode(), 0) << cmake.readAll().toStdString();

    const QString applications = prefix.filePath(QStringLiteral("share/applications"));
    ASSERT_TRUE(QFile::exists(applications + QStringLiteral("/corvane.desktop")));
    const ToolRun update = runTool(QStringLiteral("update-desktop-database"), {applications});
    ASSERT_EQ(update.exitCode, 0) << update.output.toStdString();

    QFile cache(applications + QStringLiteral("/mimeinfo.cache"));
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(cache.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_THAT(lines, Contains(QStringLiteral("x-scheme-handler/corvane=corvane.desktop;")));
}

} // namespace
