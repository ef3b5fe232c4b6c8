/*
 * Installs the whole build tree into a temporary folder for each test and checks the result: the
 * files and icons, the AppStream metadata, the program's version report and the launcher. The
 * fixture owns the folder and the installation in it, so a test may overwrite or delete installed
 * files without touching another test. The installed programs run in a bare environment with a
 * fixed PATH, and their output is compared with paths built from the same installation.
 */
#include "InstallTesting.h"

#include "support/Files.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

const QString version = QStringLiteral(CORVANE_VERSION);
const QString nodeProgram = QStringLiteral(CORVANE_NODE_PROGRAM);
const QString runnerScript = QStringLiteral("lib/corvane/Resources/PersonalRunner/runtime/personal-runner.mjs");

// A file that cannot be opened and text that is not a JSON object both give an empty object, so a
// caller comparing keys fails rather than crashes.
QJsonObject readJsonObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

class InstallationTest : public ::testing::Test {
protected:
    // Declared before the installation, which takes it as its constructor argument: members are
    // built in this order and destroyed in reverse.
    QTemporaryDir folder;
    Installation installed{folder};

    QProcessEnvironment environment() const { return bareEnvironment(folder.filePath(QStringLiteral("home"))); }
};

TEST_F(InstallationTest, PutsEachFileWhereTheProgramAndTheDesktopLookForIt)
{
    ASSERT_TRUE(installed.isValid());
    struct Expected {
        const char *path;
        bool executable;
    };
    const Expected files[] = {
        {"bin/corvane", true},
        {"lib/corvane/Helpers/corvane-personal-runner", true},
        {"lib/corvane/Helpers/corvane-preview-relay", true},
        {"lib/corvane/Helpers/corvane-agent-reaper", true},
        {"lib/corvane/Resources/PersonalRunner/runtime/README", false},
        {"share/corvane/Info.json", false},
        {"share/corvane/CorvaneLogo.png", false},
        {"share/applications/dev.corvane.Corvane.desktop", false},
        {"share/metainfo/dev.corvane.Corvane.metainfo.xml", false},
        {"share/man/man1/corvane.1.gz", false},
        {"share/doc/corvane/copyright", false},
        {"share/doc/corvane/changelog.gz", false},
    };
    for (const Expected &file : files) {
        const QFileInfo info(installed.path(QString::fromLatin1(file.path)));
        EXPECT_TRUE(info.isFile()) << file.path;
        // Checked both ways: a data file with the execute bit fails just as a program without it
        // does.
        EXPECT_EQ(info.isExecutable(), file.executable) << file.path;
    }

    // The runtime the launcher hands over to is the system's, linked.
    const QFileInfo node(installed.path(QStringLiteral("lib/corvane/Helpers/node")));
    EXPECT_TRUE(node.isSymLink());
    // The target is compared unresolved, so a link to another name of the same node would fail.
    EXPECT_EQ(node.symLinkTarget(), nodeProgram);

    // An unconfigured build still installs every key, so each reader names
    // its own key as the one that is missing.
    EXPECT_THAT(readJsonObject(installed.path(QStringLiteral("share/corvane/Info.json"))).keys(),
                UnorderedElementsAre(u"APIBaseURL", u"SupabaseURL", u"SupabasePublishableKey", u"APNsEnvironment"));

    // An image that cannot be loaded is null and has size 0x0, so a missing or broken file fails
    // the size checks here and below.
    const QImage logo(installed.path(QStringLiteral("share/corvane/CorvaneLogo.png")));
    EXPECT_EQ(logo.size(), QSize(512, 512));
    // arg() fills in both places of %1: side 16 reads the icon under 16x16, then looks at pixel
    // (8, 14), in the middle of the second row from the bottom, and at the corner (0, 0).
    for (const int side : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const QImage icon(installed.path(QStringLiteral("share/icons/hicolor/%1x%1/apps/corvane.png").arg(side)));
        EXPECT_EQ(icon.size(), QSize(side, side)) << side;
        // The tile fills the middle and leaves the rounded corners clear.
        EXPECT_EQ(icon.pixelColor(side / 2, side - 2).alpha(), 255) << side;
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << side;
    }
    QSvgRenderer scalable(installed.path(QStringLiteral("share/icons/hicolor/scalable/apps/corvane.svg")));
    ASSERT_TRUE(scalable.isValid());
    EXPECT_EQ(scalable.viewBox().width(), scalable.viewBox().height());
}

TEST_F(InstallationTest, TheMetadataOfTheInstalledTreePassesTheAppStreamValidator)
{
    ASSERT_TRUE(installed.isValid());
    // The tree as a software centre reads it: the metadata and the desktop
    // entry it launches.
    const ProgramRun run =
        runTool(QStringLiteral("appstreamcli"), {QStringLiteral("validate-tree"), QStringLiteral("--no-net"),
                                                 QStringLiteral("--explain"), installed.path(QString())});
    // The exit code alone decides; the explanations asked for with --explain show up only in the
    // failure message.
    EXPECT_EQ(run.exitCode, 0) << run.standardOutput.toStdString() << run.standardError.toStdString();
}

// `corvane --version` of the installed program, with its files changed step
// by step: each report line follows what lies in the installation, by its
// own path, whatever the build tree holds.
TEST_F(InstallationTest, TheInstalledProgramReportsItsVersionAndTheFilesItFindsFromItsOwnPath)
{
    ASSERT_TRUE(installed.isValid());
    const QString bundle = installed.path(QStringLiteral("share/corvane/Info.json"));
    const QString logo = installed.path(QStringLiteral("share/corvane/CorvaneLogo.png"));
    const QString launcher = installed.helpers() + QStringLiteral("/corvane-personal-runner");
    const QString node = installed.helpers() + QStringLiteral("/node");
    const QString relay = installed.helpers() + QStringLiteral("/corvane-preview-relay");
    const QString configured = QStringLiteral(
        R"({"APIBaseURL": "http://127.0.0.1:9/", "SupabaseURL": "http://127.0.0.1:9/auth",
            "SupabasePublishableKey": "sb_publishable_test", "APNsEnvironment": "development"})");

    struct Step {
        const char *name;
        std::function<bool()> change;
        QStringList report;
    };
    // The steps build on one another, so their order matters: the second overwrites the bundle
    // information and the logo, and the third removes both together with the relay. The lambdas
    // hold references to the local paths and are called only while these live. With three keys
    // missing in the second step, the report names just SupabaseURL.
    const Step steps[] = {
        {"configured",
         [&] {
             writeFile(bundle, configured.toUtf8());
             return true;
         },
         {u"Bundle information: %1 (configured)"_s.arg(bundle), u"Logo: %1 (found)"_s.arg(logo),
          u"Personal Runner launcher: %1 (found)"_s.arg(launcher), u"Node runtime: %1 (found)"_s.arg(node),
          u"Web preview relay: %1 (found)"_s.arg(relay)}},
        {"a key missing, the logo no image",
         [&] {
             writeFile(bundle, R"({"APIBaseURL": "http://127.0.0.1:9/"})");
             writeFile(logo, "not a png");
             return true;
         },
         {u"Bundle information: %1 (not configured: SupabaseURL is missing from the application configuration.)"_s
              .arg(bundle),
          u"Logo: %1 (not an image)"_s.arg(logo), u"Personal Runner launcher: %1 (found)"_s.arg(launcher),
          u"Node runtime: %1 (found)"_s.arg(node), u"Web preview relay: %1 (found)"_s.arg(relay)}},
        {"files gone",
         [&] { return QFile::remove(bundle) && QFile::remove(logo) && QFile::remove(relay); },
         {u"Bundle information: %1 (missing)"_s.arg(bundle), u"Logo: %1 (missing)"_s.arg(logo),
          u"Personal Runner launcher: %1 (found)"_s.arg(launcher), u"Node runtime: %1 (found)"_s.arg(node),
          u"Web preview relay: %1 (missing)"_s.arg(relay)}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Fatal, because the later steps start from this one's files. QFile::remove() is false for
        // a file that is already gone, so the last step also shows that the three files were
        // there.
        ASSERT_TRUE(step.change());
        // No display: the report needs none.
        const ProgramRun run =
            runProgram(installed.path(QStringLiteral("bin/corvane")), {QStringLiteral("--version")}, environment());
        // Missing or broken files are reported, not treated as errors: exit code 0 and an empty
        // error output hold in every step.
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        EXPECT_EQ(run.standardError, QString());
        EXPECT_EQ(run.standardOutput, u"Corvane "_s + version + u'\n' + step.report.join(u'\n') + u'\n');
    }
}

TEST_F(InstallationTest, TheInstalledLauncherHandsOverToTheSystemNodeRunningTheRunnerScript)
{
    ASSERT_TRUE(installed.isValid());
    const QString launcher = installed.helpers() + QStringLiteral("/corvane-personal-runner");

    // As installed there is no script: the system's node starts and says so.
    const ProgramRun bare = runProgram(launcher, {}, environment());
    // Node exits with 1 when it cannot find the script, and its message names the path it was
    // given, which shows that the launcher passes the script of its own installation.
    EXPECT_EQ(bare.exitCode, 1) << bare.standardError.toStdString();
    EXPECT_THAT(bare.standardError.toStdString(), ::testing::HasSubstr(installed.path(runnerScript).toStdString()));

    // A script put where the runner's goes runs with the launcher's
    // arguments, its module path and its search path.
    writeFile(installed.path(runnerScript), R"(
        process.stdout.write(JSON.stringify({
            execPath: process.execPath,
            argv: process.argv.slice(1),
            nodePath: process.env.NODE_PATH,
            path: process.env.PATH,
        }));
    )");
    const ProgramRun run = runProgram(launcher, {QStringLiteral("--connect-chatgpt")}, environment());
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(run.standardOutput.toUtf8()).object();
    // Node's execPath has symbolic links resolved, so the expected program is resolved too.
    EXPECT_EQ(seen.value(u"execPath").toString(), QFileInfo(nodeProgram).canonicalFilePath());
    QStringList arguments;
    for (const QJsonValue &argument : seen.value(u"argv").toArray())
        arguments << argument.toString();
    // The script drops the first argv entry, node itself; what is left is the script's path
    // followed by the launcher's own argument.
    EXPECT_THAT(arguments, ElementsAre(installed.path(runnerScript), u"--connect-chatgpt"));
    // cleanPath() removes .. and doubled slashes by text alone, so a path written relative to the
    // launcher's folder still compares equal.
    EXPECT_EQ(QDir::cleanPath(seen.value(u"nodePath").toString()),
              installed.path(QStringLiteral("lib/corvane/Resources/PersonalRunner/runtime/node_modules")));
    // The two helper folders come before the PATH of the bare environment, /usr/bin:/bin; the
    // exact match works because that PATH is fixed.
    EXPECT_EQ(seen.value(u"path").toString(), installed.helpers() + QStringLiteral("/codex-vendor/bin:")
                                                  + installed.helpers() + QStringLiteral(":/usr/bin:/bin"));
}

} // namespace
} // namespace corvane::testing
