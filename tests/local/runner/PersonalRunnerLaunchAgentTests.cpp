#include "local/runner/PersonalRunnerLaunchAgent.h"

#include "FakeServiceManager.h"
#include "local/runner/PersonalRunnerServiceError.h"
#include "local/runner/private/PersonalRunnerServiceFiles.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "support/Await.h"
#include "support/Files.h"
#include "support/Printers.h"
#include "support/ScopedVariable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace files = corvane::personalRunnerServiceFiles;

namespace {

using Manager = PersonalRunnerServiceManager;
using Case = PersonalRunnerServiceError::Case;

// Written out here and not taken from the agent, so a changed service name makes these tests fail.
const QString unit = u"com.corvane.personal-runner.service"_s;
// The 501 is the user ID that Scene::options() sets, so the two must change together.
const QString service = u"gui/501/com.corvane.personal-runner"_s;

// Builds a line in the form FakeServiceManager::commandLines() gives. With --user put in here, a
// call that went to the system's manager would not match.
QString systemctl(const QString &command)
{
    return u"systemctl --user "_s + command;
}

QString launchctl(const QString &command)
{
    return u"launchctl "_s + command;
}

// The state probe's line of each table.
QString probeLine(Manager manager)
{
    return manager == Manager::systemd ? systemctl(u"is-active "_s + unit) : launchctl(u"print "_s + service);
}

const char *nameOf(Manager manager)
{
    return manager == Manager::systemd ? "systemd" : "launchd";
}

// The permission bits of a file, or -1 if it cannot be read, which equals no expected mode.
int modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Drops the bits for the file type: a regular file's 0100644 becomes 0644.
    return int(info.st_mode & 07777);
}

using Sleeps = std::vector<std::chrono::nanoseconds>;

// Takes the shared pointer by value, so the coroutine's own frame keeps the list alive. A
// capturing lambda written as a coroutine would instead reach its captures through the lambda
// object, which may be gone by then.
QCoro::Task<void> recordSleep(std::shared_ptr<Sleeps> sleeps, std::chrono::nanoseconds duration)
{
    sleeps->push_back(duration);
    co_return;
}

// One computer: a home folder, fake service-manager tools, an installation
// whose launcher is a recording script, the pause flag's defaults and a
// sleep that only records.
struct Scene {
    explicit Scene(Manager manager = Manager::systemd) : manager(manager) {}

    // Only the parent folder exists at first, so an install has to create the folders it writes
    // to.
    QString home() const { return root.path() + u"/home"_s; }
    QString helper() const { return launcher.launcherPath(); }

    PersonalRunnerLaunchAgentOptions options() const
    {
        PersonalRunnerLaunchAgentOptions options;
        options.manager = manager;
        options.tools = tools.tools();
        options.bundleRoot = launcher.bundleRoot();
        options.homeFolder = home();
        // Given outright for systemd, so XDG variables of the environment the tests run in cannot
        // lead the agent to other folders. The launchd places follow from the home folder alone.
        if (manager == Manager::systemd) {
            options.unitFolder = home() + u"/.config/systemd/user"_s;
            options.logsFolder = home() + u"/.local/state/Corvane/logs"_s;
        }
        // A fixed ID, so the launchd domain is gui/501 whoever runs the tests.
        options.userID = 501;
        // Copies the shared pointer, not the list, so what the agent records appears in
        // scene.sleeps. The cancellation token is ignored because nothing is waited for.
        options.sleep = [sleeps = sleeps](std::chrono::nanoseconds duration, CancellationToken) {
            return recordSleep(sleeps, duration);
        };
        return options;
    }

    // Builds a new agent on each call. State that has to last between two calls lies in the
    // scene's files, defaults and fakes, which the agents share.
    PersonalRunnerLaunchAgent agent() { return PersonalRunnerLaunchAgent(defaults, options()); }
    QString serviceFile() { return agent().serviceFilePath(); }

    Manager manager;
    QTemporaryDir root;
    FakeServiceManager tools;
    FakeRunnerLauncher launcher;
    InMemoryUserDefaults defaults;
    std::shared_ptr<Sleeps> sleeps = std::make_shared<Sleeps>();
};

// The unit as it must be written, byte for byte. The path goes in without escaping, so this fits
// only paths without quotes, backslashes or percent signs. The ":" before it makes systemd leave
// dollar signs alone. With RestartSec=10, a launcher that exits at once starts at about 0, 10, 20,
// 30 and 40 seconds. That uses up the five starts allowed in 300 seconds, and systemd then gives
// up.
QByteArray expectedUnit(const QString &helper, const QString &logs)
{
    return QStringLiteral("[Unit]\n"
                          "Description=Corvane Personal Runner\n"
                          "StartLimitIntervalSec=300\n"
                          "StartLimitBurst=5\n"
                          "\n"
                          "[Service]\n"
                          "ExecStart=\":%1\"\n"
                          "Restart=always\n"
                          "RestartSec=10\n"
                          "StandardOutput=append:%2/personal-runner.log\n"
                          "StandardError=append:%2/personal-runner-error.log\n"
                          "\n"
                          "[Install]\n"
                          "WantedBy=default.target\n")
        .arg(helper, logs)
        .toUtf8();
}

// The property list as it must be written, with its keys in alphabetical order and tabs for
// indentation. Both paths go in without XML escaping, so they must not contain "&" or "<".
QByteArray expectedPropertyList(const QString &helper, const QString &logs)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n"
               "<dict>\n"
               "\t<key>KeepAlive</key>\n"
               "\t<true/>\n"
               "\t<key>Label</key>\n"
               "\t<string>com.corvane.personal-runner</string>\n"
               "\t<key>ProgramArguments</key>\n"
               "\t<array>\n"
               "\t\t<string>%1</string>\n"
               "\t</array>\n"
               "\t<key>RunAtLoad</key>\n"
               "\t<true/>\n"
               "\t<key>StandardErrorPath</key>\n"
               "\t<string>%2/personal-runner-error.log</string>\n"
               "\t<key>StandardOutPath</key>\n"
               "\t<string>%2/personal-runner.log</string>\n"
               "</dict>\n"
               "</plist>\n")
        .arg(helper, logs)
        .toUtf8();
}

// --- The install sequence ---------------------------------------------------

TEST(PersonalRunnerLaunchAgent, FirstSetUpGoesOnPastAFailedStopAndWritesTheUnit)
{
    Scene scene;
    await(scene.agent().installAndStart());

    // The stop answers 5 because nothing is loaded, and the install goes on. The first is-active
    // confirms that nothing runs, and only then is the unit written. daemon-reload has to follow
    // the write, or systemd would keep working with what it read before. The last is-active
    // decides whether the install succeeded.
    EXPECT_EQ(scene.tools.commandLines(), (QStringList{
                                              systemctl(u"stop "_s + unit),
                                              systemctl(u"is-active "_s + unit),
                                              systemctl(u"daemon-reload"_s),
                                              systemctl(u"enable "_s + unit),
                                              systemctl(u"reset-failed "_s + unit),
                                              systemctl(u"restart "_s + unit),
                                              systemctl(u"is-active "_s + unit),
                                          }));
    // The first check already says "inactive", so there is nothing to wait for.
    EXPECT_TRUE(scene.sleeps->empty());
    const QString unitFile = scene.home() + u"/.config/systemd/user/"_s + unit;
    EXPECT_EQ(scene.serviceFile(), unitFile);
    EXPECT_EQ(readFile(unitFile), expectedUnit(scene.helper(), scene.home() + u"/.local/state/Corvane/logs"_s));
    EXPECT_EQ(modeOf(unitFile), 0644);
    // The unit sends its output to files in this folder, so the install has to create it before
    // the service starts.
    EXPECT_TRUE(QFileInfo(scene.home() + u"/.local/state/Corvane/logs"_s).isDir());
    EXPECT_TRUE(scene.tools.isRunning());
}

// systemd holds the start limit against a start asked for by hand too, until
// the unit's failed state is reset.
TEST(PersonalRunnerLaunchAgent, AStartAfterTheStartLimitWasHitClearsItAndStarts)
{
    Scene scene;
    // From here on the fake refuses each start, so the install can only succeed if it sends a
    // reset-failed first.
    scene.tools.setStartLimitHit();

    await(scene.agent().installAndStart());

    EXPECT_TRUE(scene.tools.isRunning());
    EXPECT_FALSE(scene.tools.isStartLimitHit());
    const QStringList lines = scene.tools.commandLines();
    const qsizetype restart = lines.indexOf(systemctl(u"restart "_s + unit));
    // indexOf() gives -1 for a line that is absent, and the next check reads the line before this
    // one, so anything below 1 has to stop the test here.
    ASSERT_GE(restart, 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.at(restart - 1), systemctl(u"reset-failed "_s + unit));
}

// A failed state that cannot be reset (a unit systemd has not loaded has
// none) is for the start to judge.
TEST(PersonalRunnerLaunchAgent, AResetThatFailsLeavesTheVerdictToTheStart)
{
    Scene scene;
    // The set answer replaces the fake's behaviour for this one subcommand. The restart still
    // works as usual, so the install must end well although the reset reported 5.
    scene.tools.setAnswer(u"systemctl:reset-failed"_s, {.status = 5, .standardError = "Unit not loaded."});

    await(scene.agent().installAndStart());

    EXPECT_TRUE(scene.tools.isRunning());
}

TEST(PersonalRunnerLaunchAgent, LaunchdFirstSetUpWritesThePropertyListAndLoadsIt)
{
    Scene scene(Manager::launchd);
    await(scene.agent().installAndStart());

    const QString plist = scene.home() + u"/Library/LaunchAgents/com.corvane.personal-runner.plist"_s;
    // bootout answers 3 and the first print 113, which together mean that nothing is loaded.
    // bootstrap is given the path of the file, so no separate reload is needed. As with systemd,
    // the install ends with the state probe.
    EXPECT_EQ(scene.tools.commandLines(), (QStringList{
                                              launchctl(u"bootout "_s + service),
                                              launchctl(u"print "_s + service),
                                              launchctl(u"bootstrap gui/501 "_s + plist),
                                              launchctl(u"enable "_s + service),
                                              launchctl(u"kickstart -k "_s + service),
                                              launchctl(u"print "_s + service),
                                          }));
    EXPECT_EQ(scene.serviceFile(), plist);
    EXPECT_EQ(readFile(plist), expectedPropertyList(scene.helper(), scene.home() + u"/Library/Logs/Corvane"_s));
    EXPECT_EQ(modeOf(plist), 0644);
    EXPECT_TRUE(QFileInfo(scene.home() + u"/Library/Logs/Corvane"_s).isDir());
}

TEST(PersonalRunnerLaunchAgent, ReplacesARunningServiceAndAStaleFile)
{
    for (const Manager manager : {Manager::systemd, Manager::launchd}) {
        SCOPED_TRACE(nameOf(manager));
        Scene scene(manager);
        // The service counts as running until the stop or the bootout. After that only the two
        // forced answers below make it look alive.
        scene.tools.setRunning(true);
        // Still reported as running for two checks after it was told to stop.
        scene.tools.setRunningChecks(2);
        // Written with mode 0600, so the 0644 expected below shows that the install sets the mode
        // and does not keep that of the old file.
        writeFile(scene.serviceFile(), "stale\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        await(scene.agent().installAndStart());

        const QStringList lines = scene.tools.commandLines();
        ASSERT_GE(lines.size(), 4);
        EXPECT_EQ(lines.mid(1, 3), QStringList(3, probeLine(manager)));
        EXPECT_EQ(*scene.sleeps, Sleeps(2, 100ms));
        // Compares with what the agent itself says it would write. The exact bytes are pinned by
        // the two tests of a first set-up.
        EXPECT_EQ(readFile(scene.serviceFile()), scene.agent().serviceFileContents(scene.helper()));
        EXPECT_EQ(modeOf(scene.serviceFile()), 0644);
    }
}

TEST(PersonalRunnerLaunchAgent, AServiceThatNeverStopsTimesOutAfterTwentyChecks)
{
    for (const Manager manager : {Manager::systemd, Manager::launchd}) {
        SCOPED_TRACE(nameOf(manager));
        Scene scene(manager);
        scene.tools.setRunning(true);
        // Far more than the agent's 20 probes, so none of them sees the service stopped.
        scene.tools.setRunningChecks(1000);
        writeFile(scene.serviceFile(), "old service\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        const auto error = failureOf<PersonalRunnerServiceError>(scene.agent().installAndStart());

        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), Case::launchAgentUnloadTimedOut);
        const QStringList lines = scene.tools.commandLines();
        // One stop and 20 probes. No further step follows, so nothing is loaded while the old
        // service may still be running.
        ASSERT_EQ(lines.size(), 21);
        EXPECT_EQ(lines.mid(1), QStringList(20, probeLine(manager)));
        // The 20th probe is followed by a pause as well, which makes 20 times 100 ms, a wait of 2
        // seconds in all.
        EXPECT_EQ(*scene.sleeps, Sleeps(20, 100ms));
        // The file is replaced only after the wait has succeeded, so a timeout leaves the old
        // contents and the old mode in place.
        EXPECT_EQ(readFile(scene.serviceFile()), "old service\n");
        EXPECT_EQ(modeOf(scene.serviceFile()), 0600);
    }
}

TEST(PersonalRunnerLaunchAgent, AFailedLoadStepNamesTheToolItsCommandAndTheCleanedDetail)
{
    struct Row {
        const char *name;
        Manager manager;
        // The key for setAnswer(), "<tool>:<subcommand>". Only that step fails; the others keep
        // the fake's usual behaviour.
        QString failing;
        FakeServiceAnswer answer;
        // Empty for bootstrap, whose command contains the path of the property list, known only
        // once the scene exists.
        QString command;
        QString detail;
        // The lines run after the failing one: none.
        int linesRun;
    };
    const QString enable = u"--user enable "_s + unit;
    const QString stdoutOnly = u"The Personal Runner background service could not run systemctl "_s + enable
        + u". Bearer <redacted> was refused"_s;
    // The detail comes from standard error, or from standard output if standard error holds only
    // white space. In the second row " \n" therefore gives way to the text with the bearer token,
    // which is masked.
    const QList<Row> rows = {
        {"enable, standard error preferred", Manager::systemd, u"systemctl:enable"_s,
         {.status = 1, .standardOutput = "some output", .standardError = "\nFailed to enable unit: access denied\n"},
         enable, u"Failed to enable unit: access denied"_s, 4},
        {"enable, standard output only", Manager::systemd, u"systemctl:enable"_s,
         {.status = 1, .standardOutput = "Bearer abc.def was refused\n", .standardError = " \n"}, enable,
         u"Bearer <redacted> was refused"_s, 4},
        {"enable, no output", Manager::systemd, u"systemctl:enable"_s, {.status = 4}, enable, QString(), 4},
        {"daemon-reload", Manager::systemd, u"systemctl:daemon-reload"_s, {.status = 1, .standardError = "no bus"},
         u"--user daemon-reload"_s, u"no bus"_s, 3},
        {"restart", Manager::systemd, u"systemctl:restart"_s, {.status = 1, .standardError = "Job failed."},
         u"--user restart "_s + unit, u"Job failed."_s, 6},
        {"bootstrap, standard output only", Manager::launchd, u"launchctl:bootstrap"_s,
         {.status = 5, .standardOutput = "Bootstrap failed: 5: Input/output error"}, QString(),
         u"Bootstrap failed: 5: Input/output error"_s, 3},
        {"kickstart", Manager::launchd, u"launchctl:kickstart"_s, {.status = 113, .standardError = "No such service"},
         u"kickstart -k "_s + service, u"No such service"_s, 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Scene scene(row.manager);
        scene.tools.setAnswer(row.failing, row.answer);
        const QString command =
            row.command.isEmpty() ? u"bootstrap gui/501 "_s + scene.serviceFile() : row.command;

        const auto error = failureOf<PersonalRunnerServiceError>(scene.agent().installAndStart());

        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), Case::launchAgentFailed);
        EXPECT_EQ(error->tool(), row.manager == Manager::systemd ? u"systemctl"_s : u"launchctl"_s);
        EXPECT_EQ(error->command(), command);
        EXPECT_EQ(error->detail(), row.detail);
        // Nothing is called after the failing step, not even a stop that would undo the earlier
        // ones.
        EXPECT_EQ(scene.tools.calls().size(), row.linesRun);
        // The service file was written before the loading began and stays there after the failure.
        EXPECT_EQ(readFile(scene.serviceFile()), scene.agent().serviceFileContents(scene.helper()));
        // Only the row without output has an empty detail, and its command is `enable`. The
        // message then ends right after the command, with no second sentence.
        if (row.detail.isEmpty()) {
            EXPECT_EQ(error->errorDescription(),
                      u"The Personal Runner background service could not run systemctl "_s + enable + u'.');
        }
        if (QByteArray(row.name) == "enable, standard output only") {
            EXPECT_EQ(error->errorDescription(), stdoutOnly);
        }
    }
}

// The final check treats output differently from the loading steps: standard output is left out of
// the detail. is-active prints the bare state there, such as "inactive", which would say nothing
// new.
TEST(PersonalRunnerLaunchAgent, TheFinalCheckFailsWithItsStandardErrorOnly)
{
    struct Row {
        const char *name;
        Manager manager;
        FakeServiceAnswer answer;
        QString detail;
    };
    const QList<Row> rows = {
        {"systemd, standard error", Manager::systemd,
         {.status = 3, .standardOutput = "failed", .standardError = "Unit crashed: access_token=abc\n"},
         u"Unit crashed: access_token=<redacted>"_s},
        {"systemd, standard output only", Manager::systemd, {.status = 3, .standardOutput = "inactive"}, QString()},
        {"launchd", Manager::launchd, {.status = 113, .standardOutput = "nothing", .standardError = "Could not find"},
         u"Could not find"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Scene scene(row.manager);
        // The probe says "not running" throughout: the wait ends at once and
        // the check after the start fails.
        scene.tools.setAnswer(row.manager == Manager::systemd ? u"systemctl:is-active"_s : u"launchctl:print"_s,
                              row.answer);

        const auto error = failureOf<PersonalRunnerServiceError>(scene.agent().installAndStart());

        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), Case::launchAgentFailed);
        // The error names the probe as the failing command, since the start before it reported
        // success.
        EXPECT_EQ(error->command(),
                  row.manager == Manager::systemd ? u"--user is-active "_s + unit : u"print "_s + service);
        EXPECT_EQ(error->detail(), row.detail);
        EXPECT_EQ(scene.tools.commandLines().last(), probeLine(row.manager));
        // As with a failed loading step, the service file stays in place.
        EXPECT_TRUE(QFileInfo::exists(scene.serviceFile()));
    }
}

TEST(PersonalRunnerLaunchAgent, EscapesALauncherPathThatSystemdWouldOtherwiseExpand)
{
    Scene scene;
    // Has a percent sign, double quotes, a dollar sign and blanks, each with a meaning of its own
    // in a unit's command line.
    const QString bundle = scene.root.path() + u"/100% \"$HOME\" build/lib/corvane"_s;
    const QString helper = bundle + u'/' + PersonalRunnerLaunchAgent::helperRelativePath;
    QDir().mkpath(QFileInfo(helper).absolutePath());
    // QFile::copy() carries the permissions over, so the copy can still be executed and passes the
    // launcher check.
    ASSERT_TRUE(QFile::copy(scene.helper(), helper));
    // Without the runtime in the new folder the install would end with runtimeMissing before any
    // unit is written.
    FakeRunnerLauncher::installRuntime(bundle);
    PersonalRunnerLaunchAgentOptions options = scene.options();
    options.bundleRoot = bundle;
    const PersonalRunnerLaunchAgent agent(scene.defaults, options);

    await(agent.installAndStart());

    const QByteArray written = readFile(agent.serviceFilePath());
    // The percent sign is doubled and the quotes get a backslash. The dollar sign stays as it is,
    // since the ":" before the path already keeps systemd from replacing variables.
    EXPECT_TRUE(written.contains("ExecStart=\":" + scene.root.path().toUtf8() + "/100%% \\\"$HOME\\\" build/"))
        << written.toStdString();
    // Reading the unit back must give one word, the original path. A missing escape would split it
    // or change it.
    EXPECT_EQ(files::systemdExecStart(written), QStringList{helper});
}

// --- The launcher check and the signatures ----------------------------------

TEST(PersonalRunnerLaunchAgent, AMissingOrNotExecutableLauncherChangesNothing)
{
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "not executable" : "missing");
        Scene scene;
        // With codesign there, the empty call list below also shows that the launcher is looked
        // for before any signature is checked.
        scene.tools.installCodesign();
        if (present)
            scene.launcher.makeNotExecutable();
        else
            scene.launcher.remove();
        const PersonalRunnerLaunchAgent agent = scene.agent();

        // Installing and running the launcher once must fail alike, so both errors go through the
        // same checks.
        for (const auto &error : {failureOf<PersonalRunnerServiceError>(agent.installAndStart()),
                                  failureOf<PersonalRunnerServiceError>(agent.runHelper({u"--connect-chatgpt"_s}))}) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorCase(), Case::helperMissing);
            EXPECT_EQ(error->path(), scene.helper());
            // Tells the two situations apart: false when there is no file, true when there is one
            // that cannot be executed.
            EXPECT_EQ(error->exists(), present);
        }
        EXPECT_TRUE(scene.tools.calls().isEmpty());
        EXPECT_TRUE(scene.launcher.runs().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(agent.serviceFilePath()));
    }
}

// Without the script and Node the launcher exits at once: a unit would
// restart it until its start limit at every login.
TEST(PersonalRunnerLaunchAgent, AMissingRuntimeWritesNoUnitRunsNoToolAndSaysSo)
{
    Scene scene;
    // The launcher itself stays in place, so the error must be about the runtime and not about a
    // missing helper.
    scene.launcher.removeRuntime();
    const PersonalRunnerLaunchAgent agent = scene.agent();
    EXPECT_FALSE(agent.isRuntimeInstalled());

    for (const auto &error : {failureOf<PersonalRunnerServiceError>(agent.installAndStart()),
                              failureOf<PersonalRunnerServiceError>(agent.runHelper({u"--connect-chatgpt"_s}))}) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), Case::runtimeMissing);
        EXPECT_EQ(error->errorDescription(), u"The Personal Runner's runtime is not installed on this computer."_s);
    }
    EXPECT_TRUE(scene.tools.calls().isEmpty());
    EXPECT_TRUE(scene.launcher.runs().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(agent.serviceFilePath()));
    // Even the logs folder is absent, so the check comes before anything is created.
    EXPECT_FALSE(QFileInfo::exists(scene.home() + u"/.local/state/Corvane/logs"_s));
}

TEST(PersonalRunnerLaunchAgent, ChecksTheBundleThenTheLauncherWhereCodesignExists)
{
    // The manager is systemd here. Whether signatures are checked depends on the codesign tool
    // being there, not on the service manager.
    Scene scene;
    scene.tools.installCodesign();
    await(scene.agent().installAndStart());

    const QList<FakeServiceCall> calls = scene.tools.calls();
    ASSERT_GE(calls.size(), 3);
    const QStringList check = {u"--verify"_s, u"--strict"_s, u"--verbose=2"_s};
    // The whole bundle first, then the launcher inside it, with the same options. Both come before
    // the first systemctl call, so a rejected signature leaves a running service alone.
    EXPECT_EQ(calls[0], (FakeServiceCall{u"codesign"_s, check + QStringList{scene.launcher.bundleRoot()}}));
    EXPECT_EQ(calls[1], (FakeServiceCall{u"codesign"_s, check + QStringList{scene.helper()}}));
    EXPECT_EQ(calls[2].tool, u"systemctl"_s);
}

TEST(PersonalRunnerLaunchAgent, ARejectedSignatureNamesTheComponentAndTheDetail)
{
    struct Row {
        const char *name;
        QString key; // which check fails
        FakeServiceAnswer answer;
        QString component;
        QString detail;
        // 1 if the bundle is rejected, since the launcher is then not checked any more; 2 if the
        // bundle passes and the launcher is rejected.
        int codesignRuns;
    };
    // Unlike in the loading steps, standard error wins as soon as it holds any byte. In the fourth
    // row " \n" is chosen, is empty after cleaning, and so gives way to the general text, not to
    // "something". Bytes that are not UTF-8 clean to nothing and end the same way.
    const QList<Row> rows = {
        {"bundle, standard error preferred", u"codesign:corvane"_s,
         {.status = 1, .standardOutput = "ignored", .standardError = "corvane: code object is not signed at all\n"},
         u"Corvane.app"_s, u"corvane: code object is not signed at all"_s, 1},
        {"launcher, standard output", u"codesign:corvane-personal-runner"_s,
         {.status = 3, .standardOutput = "invalid signature code_verifier=s3cr3t"}, u"Personal Runner helper"_s,
         u"invalid signature code_verifier=<redacted>"_s, 2},
        {"no output", u"codesign:corvane"_s, {.status = 1}, u"Corvane.app"_s, u"codesign verification failed"_s, 1},
        {"blank standard error wins over standard output", u"codesign:corvane"_s,
         {.status = 1, .standardOutput = "something", .standardError = " \n"}, u"Corvane.app"_s,
         u"codesign verification failed"_s, 1},
        {"invalid UTF-8", u"codesign:corvane-personal-runner"_s, {.status = 1, .standardError = "\xff\xfe"},
         u"Personal Runner helper"_s, u"codesign verification failed"_s, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Scene scene;
        scene.tools.installCodesign();
        scene.tools.setAnswer(row.key, row.answer);

        const auto error = failureOf<PersonalRunnerServiceError>(scene.agent().installAndStart());

        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), Case::codeSignatureUntrusted);
        EXPECT_EQ(error->component(), row.component);
        EXPECT_EQ(error->detail(), row.detail);
        // Counts the calls of all the tools, so it also shows that no systemctl call was made.
        EXPECT_EQ(scene.tools.calls().size(), row.codesignRuns);
        EXPECT_FALSE(QFileInfo::exists(scene.serviceFile()));
    }
}

// --- Stop and state ---------------------------------------------------------

TEST(PersonalRunnerLaunchAgent, StopAndRemoveWithNothingLoadedAndNoFileSucceeds)
{
    Scene scene;
    await(scene.agent().stopAndRemove());

    // The stop answers 5, which is ignored as in an install. The probe finds nothing running, and
    // the reload runs although there was no file to delete.
    EXPECT_EQ(scene.tools.commandLines(), (QStringList{
                                              systemctl(u"stop "_s + unit),
                                              systemctl(u"disable "_s + unit),
                                              systemctl(u"is-active "_s + unit),
                                              systemctl(u"daemon-reload"_s),
                                          }));
    EXPECT_TRUE(scene.sleeps->empty());
}

TEST(PersonalRunnerLaunchAgent, StopAndRemoveStopsTheServiceAndDeletesOnlyItsFile)
{
    for (const Manager manager : {Manager::systemd, Manager::launchd}) {
        SCOPED_TRACE(nameOf(manager));
        Scene scene(manager);
        const PersonalRunnerLaunchAgent agent = scene.agent();
        await(agent.installAndStart());
        // Stands for what the runner has logged so far; the removal must leave it untouched.
        writeFile(agent.standardOutputLogPath(), "runner output\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Forgets the calls of the install, so the list compared below holds only those of the
        // removal.
        scene.tools.clearCalls();
        // Failures of the stop itself are the wait's to judge.
        scene.tools.setAnswer(manager == Manager::systemd ? u"systemctl:disable"_s : u"launchctl:bootout"_s,
                              {.status = 1, .standardError = "ignored"});
        // A set answer leaves the fake's state as it is, so the overridden bootout would not stop
        // the service. Under systemd only disable is overridden, and the stop before it still
        // works.
        if (manager == Manager::launchd)
            scene.tools.setRunning(false);

        await(agent.stopAndRemove());

        EXPECT_FALSE(scene.tools.isRunning());
        EXPECT_FALSE(QFileInfo::exists(agent.serviceFilePath()));
        EXPECT_EQ(readFile(agent.standardOutputLogPath()), "runner output\n");
        // The reload lets systemd forget the unit once its file is gone. launchd needs no
        // counterpart: the bootout has already unloaded the service.
        const QStringList expected = manager == Manager::systemd
            ? QStringList{systemctl(u"stop "_s + unit), systemctl(u"disable "_s + unit), probeLine(manager),
                          systemctl(u"daemon-reload"_s)}
            : QStringList{launchctl(u"bootout "_s + service), probeLine(manager)};
        EXPECT_EQ(scene.tools.commandLines(), expected);
    }
}

TEST(PersonalRunnerLaunchAgent, StopAndRemoveFailsOnlyWhenTheWaitDoes)
{
    {
        SCOPED_TRACE("never stops");
        Scene scene;
        scene.tools.setRunning(true);
        scene.tools.setRunningChecks(1000);
        writeFile(scene.serviceFile(), "kept\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const auto error = failureOf<PersonalRunnerServiceError>(scene.agent().stopAndRemove());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), Case::launchAgentUnloadTimedOut);
        EXPECT_EQ(scene.sleeps->size(), 20u);
        // The file is deleted only after the wait has succeeded, so a service that is still
        // running keeps its file.
        EXPECT_EQ(readFile(scene.serviceFile()), "kept\n");
    }
    {
        SCOPED_TRACE("the tool cannot start");
        Scene scene;
        PersonalRunnerLaunchAgentOptions options = scene.options();
        // A tool that cannot be started is not the same as one that reports a failure. The stop's
        // exit status is ignored, but the launch error reaches the caller as it is, naming the
        // program.
        options.tools.systemctl = scene.root.path() + u"/no-systemctl"_s;
        const auto error = failureOf<ProcessLaunchError>(PersonalRunnerLaunchAgent(scene.defaults, options).stopAndRemove());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->program(), options.tools.systemctl);
    }
}

TEST(PersonalRunnerLaunchAgent, CurrentLaunchStateReadsThePauseFlagFirst)
{
    using State = PersonalRunnerLaunchState;
    struct Row {
        const char *name;
        Manager manager;
        // No value means that the flag was not set at all, which must count as not paused.
        std::optional<QVariant> paused;
        bool running;
        bool toolMissing;
        State expected;
    };
    // The flag decides before any tool is run: the first row is paused although the service runs,
    // the second although there is no tool to ask. In the last row the service runs, but without a
    // tool the agent cannot know that, so the answer is "unknown" and not "stopped".
    const QList<Row> rows = {
        {"paused while running", Manager::systemd, QVariant(true), true, false, State::paused},
        {"paused without a tool", Manager::launchd, QVariant(true), false, true, State::paused},
        {"running", Manager::systemd, QVariant(false), true, false, State::running},
        {"no flag, stopped", Manager::systemd, std::nullopt, false, false, State::stopped},
        {"launchd running", Manager::launchd, std::nullopt, true, false, State::running},
        {"launchd stopped", Manager::launchd, QVariant(false), false, false, State::stopped},
        {"tool missing", Manager::systemd, std::nullopt, true, true, State::unknown},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Scene scene(row.manager);
        if (row.paused)
            scene.defaults.setValue(u"PersonalRunnerPaused"_s, *row.paused);
        scene.tools.setRunning(row.running);
        PersonalRunnerLaunchAgentOptions options = scene.options();
        if (row.toolMissing)
            options.tools = PersonalRunnerTools{.systemctl = scene.root.path() + u"/none"_s,
                                                .launchctl = scene.root.path() + u"/none"_s,
                                                .codesign = scene.root.path() + u"/none"_s};

        EXPECT_EQ(await(PersonalRunnerLaunchAgent(scene.defaults, options).currentLaunchState()), row.expected);
        // No line for a paused runner, and none where the tools are missing, since the fakes are
        // then not reached. Otherwise there is a single probe: the state is read once, without
        // waiting.
        EXPECT_EQ(scene.tools.commandLines(),
                  row.expected == State::paused || row.toolMissing ? QStringList() : QStringList{probeLine(row.manager)});
    }
}

TEST(PersonalRunnerLaunchAgent, DerivesItsPlacesFromHomeAndTheXdgFolders)
{
    struct Row {
        const char *name;
        Manager manager;
        // No value means that the variable is not set for this row.
        std::optional<QString> configHome;
        std::optional<QString> stateHome;
        QString serviceFile;
        QString outputLog;
    };
    // An absolute XDG folder replaces the default, while a relative one is ignored. The slash at
    // the end of "/x/state/", like the one of the home folder below, must not be doubled in the
    // result. launchd does not look at these variables.
    const QList<Row> rows = {
        {"XDG folders", Manager::systemd, u"/x/config"_s, u"/x/state/"_s, u"/x/config/systemd/user/"_s + unit,
         u"/x/state/Corvane/logs/personal-runner.log"_s},
        {"no XDG folders", Manager::systemd, std::nullopt, std::nullopt, u"/home/u/.config/systemd/user/"_s + unit,
         u"/home/u/.local/state/Corvane/logs/personal-runner.log"_s},
        {"relative XDG folders are ignored", Manager::systemd, u"config"_s, u"state"_s,
         u"/home/u/.config/systemd/user/"_s + unit, u"/home/u/.local/state/Corvane/logs/personal-runner.log"_s},
        {"launchd", Manager::launchd, u"/x/config"_s, u"/x/state"_s,
         u"/home/u/Library/LaunchAgents/com.corvane.personal-runner.plist"_s,
         u"/home/u/Library/Logs/Corvane/personal-runner.log"_s},
    };
    InMemoryUserDefaults defaults;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Both variables hold until the end of the row, so they cover the agent's construction as
        // well as the questions put to it.
        const ScopedVariable configHome("XDG_CONFIG_HOME", row.configHome);
        const ScopedVariable stateHome("XDG_STATE_HOME", row.stateHome);
        // The unit and logs folders are left unset, unlike in a Scene, so the agent has to work
        // them out. Only paths are asked for here, and nothing is written to them.
        PersonalRunnerLaunchAgentOptions options;
        options.manager = row.manager;
        options.homeFolder = u"/home/u/"_s;
        const PersonalRunnerLaunchAgent agent(defaults, options);
        EXPECT_EQ(agent.serviceFilePath(), row.serviceFile);
        EXPECT_EQ(agent.standardOutputLogPath(), row.outputLog);
        // ".log" occurs once in each expected path, since the folder's "logs" follows a slash.
        // Only the ending changes: personal-runner.log becomes personal-runner-error.log.
        EXPECT_EQ(agent.standardErrorLogPath(), QString(row.outputLog).replace(u".log"_s, u"-error.log"_s));
    }
}

// --- Running the launcher once ----------------------------------------------

TEST(PersonalRunnerLaunchAgent, RunHelperLaysTheExtrasOverTheGivenEnvironment)
{
    Scene scene;
    // Set in the test's own process but not in the given environment, so it must not reach the
    // launcher.
    const ScopedVariable notGiven("CORVANE_TEST_NOT_GIVEN", "app");
    PersonalRunnerLaunchAgentOptions options = scene.options();
    options.environment = ProcessEnvironment{{u"HOME"_s, scene.home()},
                                             {u"CORVANE_TEST_SAMPLE"_s, u"inherited"_s},
                                             {u"CORVANE_TEST_KEPT"_s, u"kept"_s}};
    const PersonalRunnerLaunchAgent agent(scene.defaults, options);

    // An empty argument and one with a blank have to arrive as they are, which they would not if
    // the command were put together as one line of text.
    await(agent.runHelper({u"--connect-chatgpt"_s, u""_s, u"two words"_s},
                          {{u"CORVANE_TEST_SAMPLE"_s, u"extra"_s}, {u"CORVANE_TEST_NEW"_s, u"new"_s}}));

    EXPECT_EQ(scene.launcher.runs(), (QList<QStringList>{{u"--connect-chatgpt"_s, u""_s, u"two words"_s}}));
    const ProcessEnvironment seen = scene.launcher.lastEnvironment().value_or(ProcessEnvironment());
    EXPECT_EQ(seen.value(u"CORVANE_TEST_SAMPLE"_s), u"extra"_s);
    EXPECT_EQ(seen.value(u"CORVANE_TEST_NEW"_s), u"new"_s);
    EXPECT_EQ(seen.value(u"CORVANE_TEST_KEPT"_s), u"kept"_s);
    EXPECT_FALSE(seen.contains(u"CORVANE_TEST_NOT_GIVEN"_s));
    // The launcher gets no input from the app: reading from /dev/null ends at once, so it cannot
    // hang waiting for an answer.
    EXPECT_EQ(scene.launcher.lastStandardInput(), u"/dev/null"_s);
    EXPECT_TRUE(scene.tools.calls().isEmpty());
}

TEST(PersonalRunnerLaunchAgent, RunHelperInheritsTheAppsEnvironmentAtTheMomentOfTheRun)
{
    Scene scene;
    // Built before the variables are set. The launcher can see them only if the environment is
    // read at the run and not when the agent is made.
    const PersonalRunnerLaunchAgent agent = scene.agent();
    const ScopedVariable inherited("CORVANE_TEST_INHERITED", "from the app");
    const ScopedVariable replaced("CORVANE_TEST_REPLACED", "old");

    await(agent.runHelper({}, {{u"CORVANE_TEST_REPLACED"_s, u"new"_s}}));

    // Without arguments there is still one run, whose argument list is empty.
    EXPECT_EQ(scene.launcher.runs(), QList<QStringList>{QStringList()});
    const ProcessEnvironment seen = scene.launcher.lastEnvironment().value_or(ProcessEnvironment());
    EXPECT_EQ(seen.value(u"CORVANE_TEST_INHERITED"_s), u"from the app"_s);
    EXPECT_EQ(seen.value(u"CORVANE_TEST_REPLACED"_s), u"new"_s);
    // The home folder in the options serves only to derive paths. The launcher sees the app's own
    // HOME, not that of the scene.
    EXPECT_EQ(seen.value(u"HOME"_s), qEnvironmentVariable("HOME"));
}

TEST(PersonalRunnerLaunchAgent, RunHelperSucceedsOnlyOnExitStatusZero)
{
    struct Row {
        const char *name;
        QByteArray body;
        bool succeeds;
    };
    // The statuses are not told apart: anything but a normal exit with 0 becomes helperFailed. In
    // the last row the shell sends the signal to itself, and the sleep keeps it from reaching a
    // normal end before the signal arrives.
    const QList<Row> rows = {
        {"exit 0", "exit 0\n", true},
        {"exit 1", "echo 'Bearer secret' >&2\nexit 1\n", false},
        {"exit 70", "exit 70\n", false},
        {"exit 72", "exit 72\n", false},
        {"a signal", "kill -TERM $$\nsleep 5\n", false},
    };
    Scene scene;
    const PersonalRunnerLaunchAgent agent = scene.agent();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Only the script changes between the rows, so one agent serves them all.
        scene.launcher.setBody(row.body);
        if (row.succeeds) {
            EXPECT_NO_THROW(await(agent.runHelper({u"--connect-chatgpt"_s})));
            continue;
        }
        const auto error = failureOf<PersonalRunnerServiceError>(agent.runHelper({u"--connect-chatgpt"_s}));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), Case::helperFailed);
    }
    // One run for each row, so a failed launcher is not tried a second time.
    EXPECT_EQ(scene.launcher.runs().size(), rows.size());
}

TEST(PersonalRunnerLaunchAgent, RunHelperPassesOnTheStartFailureOfALauncherThatCannotRun)
{
    Scene scene;
    // The file is executable, so it passes the launcher check. The system then finds no
    // interpreter for it, so the start itself fails. The caller gets that launch error and not
    // helperFailed, which is for a launcher that ran.
    writeFile(scene.helper(), "#!/nonexistent/interpreter\n",
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto error = failureOf<ProcessLaunchError>(scene.agent().runHelper({u"--connect-chatgpt"_s}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->program(), scene.helper());
}

// --- The files, as read back ------------------------------------------------

TEST(PersonalRunnerServiceFiles, SystemdQuotedWordsReadBackAsWritten)
{
    EXPECT_EQ(files::systemdQuoted(u"/a b/100%"_s), u"\"/a b/100%%\""_s);
    // The quote and the backslash each get a backslash, and the line break becomes \x0a. A raw
    // line break would end the setting in the middle of the word.
    EXPECT_EQ(files::systemdQuoted(u"/q\"b\\n\n"_s), u"\"/q\\\"b\\\\n\\x0a\""_s);
    const QStringList words = {
        u"/plain/path"_s,   u"/with space/x"_s,  u"/100%/x"_s,        u"/$HOME/${USER}/x"_s, u"/q\"uote"_s,
        u"/back\\slash"_s,  u"/new\nline\ttab\x01\x7f"_s, u"/'single'"_s,  u"/ünïcødé/😀"_s,
    };
    for (const QString &word : words) {
        SCOPED_TRACE(word.toStdString());
        // Whatever the word contains, quoting it and reading it back must give exactly one word,
        // equal to the first.
        EXPECT_EQ(files::systemdWords(files::systemdQuoted(word).toUtf8()), QStringList{word});
    }
}

TEST(PersonalRunnerServiceFiles, ReadsTheUnitsCommandAsSystemdDoes)
{
    using Words = std::optional<QStringList>;
    struct Row {
        const char *name;
        QByteArray unit;
        // No value means that no single command could be read from the unit, which is different
        // from an empty list.
        Words expected;
    };
    // Exactly one command must remain: two give nothing, but an empty "ExecStart=" drops those
    // before it, so the reset row yields only /b. A prefix such as "-" is not part of the path.
    // "%%" becomes "%", while the row with another specifier gives nothing and not a path with
    // "%h" left in it. In the last row the escape \xff stands for a single byte, which is not
    // valid UTF-8.
    const QList<Row> rows = {
        {"the written unit", files::systemdUnit(u"/opt/c/h"_s, u"/l/o.log"_s, u"/l/e.log"_s), QStringList{u"/opt/c/h"_s}},
        {"unquoted", "[Service]\nExecStart=/opt/c/h\n", QStringList{u"/opt/c/h"_s}},
        {"prefix and an argument", "[Service]\nExecStart=-/opt/c/h --flag\n",
         QStringList{u"/opt/c/h"_s, u"--flag"_s}},
        {"only in another section", "[Unit]\nExecStart=/x\n[Service]\nRestart=always\n", std::nullopt},
        {"no unit at all", "", std::nullopt},
        {"two commands", "[Service]\nExecStart=/a\nExecStart=/b\n", std::nullopt},
        {"reset before the last", "[Service]\nExecStart=/a\nExecStart=\nExecStart=/b\n", QStringList{u"/b"_s}},
        {"comments and blanks", "[Service]\n# ExecStart=/a\n; ExecStart=/c\n  ExecStart = \"/b c\"  \r\n",
         QStringList{u"/b c"_s}},
        {"unbalanced quote", "[Service]\nExecStart=\"/open\n", std::nullopt},
        {"another specifier", "[Service]\nExecStart=/x/%h/y\n", std::nullopt},
        {"a doubled percent", "[Service]\nExecStart=/x/100%%\n", QStringList{u"/x/100%"_s}},
        {"C escapes", "[Service]\nExecStart=\"/x\\x41\\ty\\u00e9\"\n", QStringList{u"/xA\ty\u00e9"_s}},
        {"an unknown escape", "[Service]\nExecStart=\"/bad\\q\"\n", std::nullopt},
        {"a continued line", "[Service]\nExecStart=/x \\\n  --more\n", QStringList{u"/x"_s, u"--more"_s}},
        {"not UTF-8", "[Service]\nExecStart=/x\\xff\n", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(files::systemdExecStart(row.unit), row.expected);
    }
}

TEST(PersonalRunnerServiceFiles, ThePropertyListMustNameTheLabelAndTheLauncherAlone)
{
    const QString label = u"com.corvane.personal-runner"_s;
    // Holds "&", "<" and ">", so writer and reader must escape and unescape alike for the path to
    // match.
    const QString helper = u"/opt/R&D <x>/Helpers/corvane-personal-runner"_s;
    const auto plist = [](const QByteArray &body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
    };
    const QByteArray labelEntry = "<key>Label</key><string>com.corvane.personal-runner</string>";
    const QByteArray arguments =
        "<key>ProgramArguments</key><array><string>/opt/R&amp;D &lt;x&gt;/Helpers/corvane-personal-runner</string></array>";
    struct Row {
        const char *name;
        QByteArray contents;
        bool valid;
    };
    // Comes from the agent's own writer, so the first row checks that writer and reader agree on
    // the path.
    const QByteArray written = files::propertyList(label, helper, u"/l/o.log"_s, u"/l/e.log"_s);
    // The reader goes by meaning, not by bytes: other keys, another order and comments do no harm.
    // The label must be a text equal to ours, and the arguments an array holding the launcher and
    // nothing else, since a second argument would make the launcher do something different.
    // Cutting 20 bytes removes the 17 of the closing dict and plist lines and reaches into the tag
    // before them, so the XML is broken.
    const QList<Row> rows = {
        {"as written", written, true},
        {"other keys, another order, a comment",
         plist("<dict><!-- kept --><key>KeepAlive</key><false/><key>Nice</key><integer>5</integer>" + arguments
               + labelEntry + "</dict>"),
         true},
        {"another label", plist("<dict><key>Label</key><string>com.example</string>" + arguments + "</dict>"), false},
        {"a label that is no text", plist("<dict><key>Label</key><integer>1</integer>" + arguments + "</dict>"), false},
        {"no label", plist("<dict>" + arguments + "</dict>"), false},
        {"another launcher",
         plist("<dict>" + labelEntry + "<key>ProgramArguments</key><array><string>/other</string></array></dict>"),
         false},
        {"a second argument",
         plist("<dict>" + labelEntry
               + "<key>ProgramArguments</key><array><string>/opt/R&amp;D &lt;x&gt;/Helpers/corvane-personal-runner"
                 "</string><string>--connect-chatgpt</string></array></dict>"),
         false},
        {"arguments as one text",
         plist("<dict>" + labelEntry
               + "<key>ProgramArguments</key><string>/opt/R&amp;D &lt;x&gt;/Helpers/corvane-personal-runner</string>"
                 "</dict>"),
         false},
        {"an argument that is no text",
         plist("<dict>" + labelEntry + "<key>ProgramArguments</key><array><integer>1</integer></array></dict>"), false},
        {"the root is an array", plist("<array>" + labelEntry + "</array>"), false},
        {"a binary property list", QByteArray("bplist00\xd1\x01\x02", 11), false},
        {"cut short", written.left(written.size() - 20), false},
        {"not a property list", "<html><body/></html>", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(files::propertyListPointsTo(row.contents, label, helper), row.valid);
    }
}

// --- Output cleaning --------------------------------------------------------

TEST(PersonalRunnerLaunchAgent, CleansToolOutputBeforeItIsKept)
{
    struct Row {
        const char *name;
        QByteArray output;
        QString expected;
    };
    // A letter and a combining accent: two UTF-16 units that a reader sees as one character.
    const QString combined = u"e\u0301"_s;
    // Two regional indicators, each a surrogate pair: four UTF-16 units for one visible flag.
    const QString flag = u"\U0001F1E9\U0001F1EA"_s;
    // A masked value runs up to the next white space, so "a1&b=2" disappears as a whole, while
    // "access_token= spaced" has no value to mask. "Bearer" counts only in this spelling; the
    // token keys count in any case and keep their own letters. The limit is 4000 characters as a
    // reader sees them, so 4001 flags leave 4000 whole ones, or 16000 UTF-16 units. The blank
    // before the 4100 letters is trimmed first; cutting first would leave 3999.
    const QList<Row> rows = {
        {"a bearer token", "Authorization: Bearer abc.DEF-123_x\n", u"Authorization: Bearer <redacted>"_s},
        {"a bearer token after line breaks", "Bearer\n\t tok en", u"Bearer <redacted> en"_s},
        {"bearer in another case stays", "bearer abc BEARER def", u"bearer abc BEARER def"_s},
        {"token keys in any case keep their letters",
         "access_token=a1&b=2 refresh-token=r2 Refresh-Token=r3 authorizationcode=c4 Authorization_Code=c5 "
         "CODE_VERIFIER=v6 codeverifier=v7",
         u"access_token=<redacted> refresh-token=<redacted> Refresh-Token=<redacted> authorizationcode=<redacted> "
         "Authorization_Code=<redacted> CODE_VERIFIER=<redacted> codeverifier=<redacted>"_s},
        {"a key without a value", "access_token= spaced", u"access_token= spaced"_s},
        {"other keys stay", "token=abc password=x", u"token=abc password=x"_s},
        {"invalid UTF-8 gives nothing", "\xff\xfe ok", QString()},
        {"trimmed", "  \n  done \t\r\n", u"done"_s},
        {"cut after trimming", " " + QByteArray(4100, 'a'), QString(4000, u'a')},
        {"cut after masking", "\nBearer " + QByteArray(5000, 'x'), u"Bearer <redacted>"_s},
        {"combining marks count with their letter", combined.repeated(4001).toUtf8(), combined.repeated(4000)},
        {"a flag is one character", flag.repeated(4001).toUtf8(), flag.repeated(4000)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PersonalRunnerLaunchAgent::cleanToolOutput(row.output), row.expected);
    }
}

} // namespace
