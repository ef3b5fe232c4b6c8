#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvane {
namespace {

// The real program, started with an environment of its own: a home and
// runtime folder in a temporary folder, and no display at all.
QProcessEnvironment headlessEnvironment(const QTemporaryDir &folder)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), folder.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    return environment;
}

TEST(ProgramTest, WithoutADisplayItSaysSoAndExitsWithAFailure)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess program;
    program.setProcessEnvironment(headlessEnvironment(folder));
    program.start(QStringLiteral(CORVANE_PROGRAM), {});
    ASSERT_TRUE(program.waitForFinished(30000));

    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit); // no crash
    EXPECT_NE(program.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()),
              QStringLiteral("Corvane needs a graphical desktop: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"));
}

TEST(ProgramTest, ASecondLaunchHandsOverToTheRunningInstanceBeforeLookingForADisplay)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcessEnvironment environment = headlessEnvironment(folder);
    // No bundle information: the first instance shows the configuration
    // error and reaches no service.
    environment.insert(QStringLiteral("CORVANE_BUNDLE_INFO"), folder.filePath(QStringLiteral("missing.json")));

    QProcessEnvironment withDisplay = environment;
    withDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess first;
    first.setProcessEnvironment(withDisplay);
    first.start(QStringLiteral(CORVANE_PROGRAM), {});
    ASSERT_TRUE(first.waitForStarted());
    const QString socket = QDir(folder.path()).filePath(QStringLiteral("corvane-%1.links").arg(::geteuid()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 20000));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(CORVANE_PROGRAM), {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
    EXPECT_EQ(first.state(), QProcess::Running);

    // An address that is no corvane: link (a local file) is not handed over.
    QProcess foreign;
    foreign.setProcessEnvironment(environment);
    foreign.start(QStringLiteral(CORVANE_PROGRAM), {QStringLiteral("file:///etc/passwd")});
    ASSERT_TRUE(foreign.waitForFinished(30000));
    EXPECT_EQ(foreign.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(foreign.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(foreign.readAllStandardError()),
              QStringLiteral("This argument is not a Corvane link. Corvane opens only corvane:// links.\n"));
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(10000));
}

TEST(ProgramTest, ALaunchThatFindsTheInstanceClaimedSaysSoAndStartsNothing)
{
    // Another launch of the same moment holds the claim and does not answer
    // yet: this one must not go on to the keychain and the settings.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcessEnvironment environment = headlessEnvironment(folder);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("CORVANE_BUNDLE_INFO"), folder.filePath(QStringLiteral("missing.json")));
    const QString socket = QDir(folder.path()).filePath(QStringLiteral("corvane-%1.links").arg(::geteuid()));
    QLockFile claim(socket + QStringLiteral(".lock"));
    ASSERT_TRUE(claim.tryLock(0));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(CORVANE_PROGRAM), {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(second.readAllStandardError()), QStringLiteral("Corvane is already running.\n"));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("home/.config/Corvane"))));
}

} // namespace
} // namespace corvane
