/*
 * Runs the preview service's command layer against fake Xcode tools and real processes, from a
 * single command up to the products a build leaves. One fixture covers a command's output, log,
 * deadline and launch errors; another validates a published pull request and cancels it; another
 * checks how a build target is chosen and which arguments xcodebuild gets; the last searches built
 * products on disk. The fakes get keyed answers before a call and are asked afterwards for their
 * recorded calls and process ids. Waiting keeps the event loop running, so timers can act while a
 * command is under way.
 */
#include "local/previews/NativePreviewService.h"

#include "FakeXcodeTools.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "platform/FileSystemError.h"
#include "support/Await.h"
#include "support/Files.h"
#include "support/Printers.h"
#include "support/FakeGitHub.h"
#include "support/GitRepository.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString shell = u"/bin/sh"_s;
// Typed empty values for the trailing optional parameters of runPreviewCommand, so that a call
// shows by name what it leaves out.
const std::optional<QString> noLog;
const std::optional<std::chrono::milliseconds> noDeadline;
const std::optional<QUrl> noTimeoutLog;

// The process has ended: no process has the id any more, or only its
// zombie is left (a child that outlived its group leader waits for init to
// reap it).
bool processIsGone(qint64 id)
{
    // Signal 0 delivers nothing and just checks the id. ESRCH alone means that no such process
    // exists; another error, such as EPERM, would mean that it does.
    if (::kill(static_cast<pid_t>(id), 0) == -1 && errno == ESRCH)
        return true;
    const QByteArray stat = readFile(u"/proc/"_s + QString::number(id) + u"/stat"_s);
    // The stat line reads like "4711 (sh) Z 1 ...". The command name may itself contain a
    // parenthesis, so the last one is searched: here it is at index 8, and the state letter
    // follows at index 10. Without a parenthesis the process counts as not gone.
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.mid(close + 2, 1) == "Z";
}

// The group's last members get their SIGKILL a moment after the leader.
bool processEnds(qint64 id)
{
    // Polls for up to five seconds and returns as soon as the process is gone, so the limit costs
    // time only in a failing test.
    return QTest::qWaitFor([id] { return processIsGone(id); }, 5000);
}

// Runs single commands in an empty temporary folder. The service is built from the paths of the
// fake tools, so xcode must stay declared before it: members are constructed in that order and
// destroyed in reverse, which keeps the scripts on disk for as long as the service exists.
class NativePreviewRunnerTest : public ::testing::Test {
protected:
    // Runs /bin/sh itself instead of a fake tool, for tests that need exact control over what is
    // written to which output. The defaults leave out the log, the deadline and the log named by a
    // timeout.
    QCoro::Task<NativeCommandResult> run(QStringList arguments, std::optional<QString> log = std::nullopt,
                                         std::optional<std::chrono::milliseconds> deadline = std::nullopt,
                                         std::optional<QUrl> timeoutLog = std::nullopt)
    {
        return service.runPreviewCommand(shell, std::move(arguments), folder.path(), std::move(log), deadline,
                                         std::move(timeoutLog));
    }

    // The argument -version makes this neither a listing, a settings query nor a build, so the
    // fake answers it under its general key "xcodebuild". Tests that use this helper must set
    // their answer under that key.
    QCoro::Task<NativeCommandResult> runFakeXcodebuild(std::optional<std::chrono::milliseconds> deadline,
                                                       std::optional<QUrl> timeoutLog)
    {
        return service.runPreviewCommand(xcode.xcodebuildPath(), {u"-version"_s}, folder.path(), noLog, deadline,
                                         std::move(timeoutLog));
    }

    QTemporaryDir folder;
    FakeXcodeTools xcode;
    NativePreviewService service{xcode.tools()};
};

} // namespace

TEST(NativePreviewServiceTest, XcodeIsAvailableOnlyWhereXcodebuildIsAnExecutableFile)
{
    FakeXcodeTools xcode;
    EXPECT_TRUE(NativePreviewService(xcode.tools()).isXcodeAvailable());
    EXPECT_FALSE(NativePreviewService().isXcodeAvailable()) << "this machine has no /usr/bin/xcodebuild";

    NativePreviewTools notExecutable = xcode.tools();
    notExecutable.xcodebuild = xcode.folder() + u"/calls.rec"_s;
    EXPECT_FALSE(NativePreviewService(notExecutable).isXcodeAvailable());
    // A folder normally carries the execute permission too, so a check of the permission alone
    // would accept it; the path must also be a file.
    NativePreviewTools aFolder = xcode.tools();
    aFolder.xcodebuild = xcode.folder();
    EXPECT_FALSE(NativePreviewService(aFolder).isXcodeAvailable());
}

TEST_F(NativePreviewRunnerTest, ACommandThatEndsAtOnceGivesItsOutputsStatusAndFolder)
{
    // The octal escapes are the two UTF-8 bytes of "é", and the doubled backslashes leave them for
    // the shell's printf to decode. Status 3 shows that a failing command still gives back a
    // result and does not throw.
    const NativeCommandResult result =
        await(run({u"-c"_s, u"printf 'out %s' \"$(pwd -P)\"; printf 'caf\\303\\251' >&2; exit 3"_s}));

    // The script prints its folder with pwd -P, which resolves symbolic links, so the expected
    // path has to be canonical as well.
    EXPECT_EQ(result.standardOutput, u"out "_s + QFileInfo(folder.path()).canonicalFilePath());
    EXPECT_EQ(result.standardError, u"café"_s);
    EXPECT_EQ(result.terminationStatus, 3);
}

TEST_F(NativePreviewRunnerTest, SeveralHundredKilobytesOnBothOutputsComeBackWhole)
{
    // Each burst is larger than a pipe usually holds, and the outputs take turns: 300000 bytes of
    // errors, 500000 of output, then 200000 more errors. If the service read one pipe to its end
    // before the other, the command would block on the full one and never finish. The two error
    // bursts add up to the 500000 expected below.
    const NativeCommandResult result = await(run(
        {u"-c"_s, u"head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 500000 /dev/zero | tr '\\0' o; "
                  u"head -c 200000 /dev/zero | tr '\\0' e >&2"_s}));

    EXPECT_EQ(result.terminationStatus, 0);
    EXPECT_EQ(result.standardOutput, QString(500000, u'o'));
    EXPECT_EQ(result.standardError, QString(500000, u'e'));
}

TEST_F(NativePreviewRunnerTest, OutputThatIsNotUtf8ComesBackEmpty)
{
    // The octal 377 is the byte 0xFF, which never occurs in UTF-8. One such byte empties the whole
    // text, including the readable "ok" before it, while the other output is decoded on its own
    // and survives.
    const NativeCommandResult result = await(run({u"-c"_s, u"printf 'ok\\377'; printf fine >&2"_s}));

    EXPECT_EQ(result.standardOutput, QString());
    EXPECT_EQ(result.standardError, u"fine"_s);
}

TEST_F(NativePreviewRunnerTest, ALogGetsBothOutputsAfterWhatItHeldAndGivesBackItsLast4000Characters)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> header; // none: no file yet
    };
    const Case cases[] = {
        {"log with a header", QByteArray("Corvane Mac Preview\nHead SHA: abc\n\n")},
        {"no log yet", std::nullopt},
    };
    // 3000 "o" on standard output, then "é" and 1500 "e" on standard error.
    const QString script = u"head -c 3000 /dev/zero | tr '\\0' o; printf '\\303\\251' >&2; "
                           u"head -c 1500 /dev/zero | tr '\\0' e >&2"_s;
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case writes to a file of its own, so the second one really starts without a log.
        const QString log = folder.filePath(QString::fromLatin1(testCase.name) + u".log"_s);
        if (testCase.header)
            writeFile(log, *testCase.header);

        const NativeCommandResult result = await(run({u"-c"_s, script}, log));

        // The script writes its outputs one after the other, so the log must hold them in that
        // order behind the header. A lost header would mean that the file was truncated instead of
        // appended to.
        const QString expectedLog = QString::fromUtf8(testCase.header.value_or(QByteArray())) + QString(3000, u'o')
                                    + u"é"_s + QString(1500, u'e');
        EXPECT_EQ(QString::fromUtf8(readFile(log)), expectedLog);
        EXPECT_EQ(result.standardOutput, QString());
        // The tail is counted in characters, not bytes. The script writes 3000 + 1 + 1500 = 4501
        // characters, so the last 4000 are 2499 "o", the "é" and 1500 "e", and nothing of the
        // header is left. With a log, standard output stays empty and this tail takes the place of
        // standard error.
        EXPECT_EQ(result.standardError, expectedLog.right(4000));
        EXPECT_EQ(result.terminationStatus, 0);
    }
}

TEST_F(NativePreviewRunnerTest, ALogThatCannotBeOpenedStartsNothing)
{
    // The folder "missing" does not exist, so the log cannot be created there.
    const std::optional<QString> log = folder.filePath(u"missing/build.log"_s);

    EXPECT_TRUE(failureOf<FileSystemError>(
        service.runPreviewCommand(xcode.xcodebuildPath(), {u"build"_s}, folder.path(), log, noDeadline, noTimeoutLog)));
    // The fake records each call it gets, so an empty record shows that the log is opened before
    // the tool is started.
    EXPECT_TRUE(xcode.calls().isEmpty());
}

TEST_F(NativePreviewRunnerTest, AToolThatCannotStartThrowsTheLaunchError)
{
    const std::optional<ProcessLaunchError> missing = failureOf<ProcessLaunchError>(service.runPreviewCommand(
        folder.filePath(u"xcodebuild"_s), {}, folder.path(), noLog, noDeadline, noTimeoutLog));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->program(), folder.filePath(u"xcodebuild"_s));

    // Here the program exists but its working folder does not. Both causes surface as the same
    // error type, so a caller needs one handler for a command that never ran.
    EXPECT_TRUE(failureOf<ProcessLaunchError>(service.runPreviewCommand(
        xcode.xcodebuildPath(), {}, folder.filePath(u"no-such-folder"_s), noLog, noDeadline, noTimeoutLog)));
}

TEST_F(NativePreviewRunnerTest, APassedDeadlineStopsTheGroupAndThrowsTimedOutWithTheGivenLog)
{
    struct Case {
        const char *name;
        bool ignoresTermination;
    };
    const Case cases[] = {{"ends on SIGTERM", false}, {"ignores SIGTERM, killed after the grace", true}};
    // The test does not create this file. The error is expected to carry the URL as given,
    // whatever the command itself has printed.
    const QUrl timeoutLog = QUrl::fromLocalFile(folder.filePath(u"validation.log"_s));
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The sleep of 30 seconds is far longer than the deadline of 150 ms, so the command can
        // end in time only by being stopped.
        xcode.setAnswer(u"xcodebuild"_s, {.sleepSeconds = 30, .ignoreTermination = testCase.ignoresTermination});
        QElapsedTimer clock;
        clock.start();

        const std::optional<NativePreviewError> error =
            failureOf<NativePreviewError>(runFakeXcodebuild(150ms, timeoutLog));

        ASSERT_TRUE(error);
        EXPECT_EQ(*error, NativePreviewError::validationTimedOut(timeoutLog));
        const std::optional<qint64> tool = xcode.processId(u"xcodebuild"_s);
        const std::optional<qint64> sleeping = xcode.processId(u"xcodebuild.sleep"_s);
        // Both ids are needed below, and both come from the fake's own records: the tool that was
        // started and the sleep it started in turn.
        ASSERT_TRUE(tool && sleeping);
        // The tool must already be gone when the error arrives, so this is checked without
        // waiting. Its child may take a moment longer, which is why the next check polls.
        EXPECT_TRUE(processIsGone(*tool));
        EXPECT_TRUE(processEnds(*sleeping)) << "the whole group is stopped";
        if (testCase.ignoresTermination) {
            // The stop should take about 150 ms for the deadline plus a second between SIGTERM and
            // SIGKILL. Just the lower bound of 1000 ms is tested, so a slow machine cannot fail
            // it. A tool that obeys SIGTERM may end sooner and has no lower bound.
            EXPECT_GE(clock.elapsed(), 1000) << "SIGKILL comes only after the second's grace";
        }
    }
}

TEST_F(NativePreviewRunnerTest, WithoutADeadlineASlowCommandRunsToItsEnd)
{
    // The sleep is long enough for the command to be still running when the service begins to
    // wait, yet short enough for a test.
    xcode.setAnswer(u"xcodebuild"_s, {.standardOutput = "done\n", .sleepSeconds = 0.3});

    const NativeCommandResult result = await(runFakeXcodebuild(std::nullopt, std::nullopt));

    EXPECT_EQ(result.standardOutput, u"done\n"_s);
}

TEST_F(NativePreviewRunnerTest, ACancelledValidationLeavesPreviewCommandsAlone)
{
    // Before the command, and while it runs.
    service.cancelValidation();
    xcode.setAnswer(u"xcodebuild"_s, {.standardOutput = "built\n", .sleepSeconds = 0.3});
    // Fires about 100 ms into a command that sleeps for 300 ms. The command was not started by a
    // validation, so neither this cancel nor the earlier one may touch it, and its output and
    // status must arrive as usual.
    QTimer::singleShot(100ms, [this] { service.cancelValidation(); });

    const NativeCommandResult result = await(runFakeXcodebuild(std::nullopt, std::nullopt));

    EXPECT_EQ(result.standardOutput, u"built\n"_s);
    EXPECT_EQ(result.terminationStatus, 0);
}

// ---- A validation's commands and its cancellation ----

namespace {

// A pull request whose head holds a Mac project, served by the fake GitHub,
// validated on the fake tools.
class NativeValidationCommandTest : public ::testing::Test {
protected:
    // Starts from an empty application support folder, so checkouts and logs of an earlier test
    // cannot influence this one. The commits come before the publishing, because both published
    // refs point at headCommit.
    void SetUp() override
    {
        QDir(LocalPullRequestCheckoutService::applicationSupportPath()).removeRecursively();
        author.write(u"Corvane.xcodeproj/project.pbxproj"_s, "// !$*UTF8*$!\n{ objects = {}; }\n");
        headCommit = author.commitFile(u"Sources/App.swift"_s, "print(\"hello\")\n", u"app"_s);
        github.addRepository(u"corvane/app"_s);
        // The same commit is published under the branch and under the pull request's own ref.
        // These match sourceBranch and pullRequestNumber in request(), and headSha names the same
        // commit.
        github.publish(u"corvane/app"_s, author.path(), headCommit, u"refs/heads/feature"_s);
        github.publish(u"corvane/app"_s, author.path(), headCommit, u"refs/pull/42/head"_s);
    }

    // Describes the published pull request for a Mac run. Neither a local repository nor a kept
    // worktree is offered, so the sources have to come from the fake GitHub. It reads headCommit
    // and is therefore valid only after SetUp.
    NativePreviewRequest request() const
    {
        return NativePreviewRequest{
            .sourceRepository = std::nullopt,
            .retainedTaskWorktree = std::nullopt,
            .repositoryID = u"repo-1"_s,
            .repositoryFullName = u"corvane/app"_s,
            .taskID = u"7"_s,
            .pullRequestNumber = 42,
            .sourceBranch = u"feature"_s,
            .headSha = headCommit,
            .headRepository = u"corvane/app"_s,
            .branchOnly = false,
            .changedPaths = {u"Sources/App.swift"_s},
            .platform = NativePreviewPlatform::macOS,
        };
    }

    // A validation calls xcodebuild several times, and the build is recognized by its last
    // argument. The check for an empty record must come first, because last() may not be called on
    // an empty list.
    bool buildStarted() const
    {
        const QList<QStringList> calls = xcode.argumentLists(u"xcodebuild"_s);
        return !calls.isEmpty() && calls.last().last() == u"build"_s;
    }

    FakeGitHub github;
    GitRepository author;
    QString headCommit;
    FakeXcodeTools xcode{FakeXcodeScenario::macApplication()};
    // Takes its Xcode tools from one fake and git from the other, so both must be declared before
    // it.
    NativePreviewService service{xcode.tools(), ToolPaths{.git = github.gitPath()}};
};

} // namespace

TEST_F(NativeValidationCommandTest, ACancelBeforeTheBuildThrowsAndStartsNothing)
{
    // Cancels from inside the phase callback, when the build has been announced but its command
    // has not been started. This hits the gap between two commands, where there is no process that
    // a cancel could stop.
    const auto onPhase = [this](NativeValidationPhase phase) {
        if (phase == NativeValidationPhase::building)
            service.cancelValidation();
    };

    EXPECT_TRUE(failureOf<CancellationError>(service.runValidation(request(), onPhase)));
    EXPECT_FALSE(buildStarted());
    // A second witness besides the recorded arguments: the fake has noted no process that answered
    // as a build.
    EXPECT_FALSE(xcode.processId(u"build"_s));
}

TEST_F(NativeValidationCommandTest, ACancelDuringTheBuildStopsItsGroupAndThrows)
{
    // Thirty seconds keep the build running until the cancel, so the test does not depend on
    // catching a short build.
    xcode.setAnswer(u"build"_s, {.sleepSeconds = 30});
    QTimer poll;
    poll.setInterval(20);
    // Cancelled once the build waits on its child, not merely once it is
    // recorded: on a loaded machine the child may not exist yet then.
    QObject::connect(&poll, &QTimer::timeout, &poll, [this, &poll] {
        if (!buildStarted() || !xcode.processId(u"build.sleep"_s))
            return;
        // Stopping the timer first makes sure that the cancel is sent once.
        poll.stop();
        service.cancelValidation();
    });
    poll.start();

    EXPECT_TRUE(failureOf<CancellationError>(service.runValidation(request(), {})));
    EXPECT_TRUE(buildStarted());
    const std::optional<qint64> build = xcode.processId(u"build"_s);
    const std::optional<qint64> sleeping = xcode.processId(u"build.sleep"_s);
    ASSERT_TRUE(build && sleeping);
    // The error may reach the caller only after the build process has ended, hence no waiting
    // here. The sleep it started gets a few seconds, because it can outlive the leader of its
    // group for a moment.
    EXPECT_TRUE(processIsGone(*build));
    EXPECT_TRUE(processEnds(*sleeping));
    // A cancelled run must also clear the service's busy state, or the validation that follows
    // could not start.
    EXPECT_FALSE(service.validationInProgress());

    // The next validation runs again.
    xcode.setAnswer(u"build"_s, {.standardOutput = "** BUILD SUCCEEDED **\n"});
    EXPECT_EQ(await(service.runValidation(request(), {})).status, u"passed"_s);
}

TEST_F(NativeValidationCommandTest, StoppingASimulatorPreviewDuringTheBuildLeavesTheBuildCancellable)
{
    // The preview's simctl commands run while the validation builds; they
    // must neither take the build's place as the command a cancel stops nor
    // answer the cancel themselves.
    const QByteArray devices = fakeXcode::simulatorListJSON(
        {{.runtimeIdentifier = u"com.apple.CoreSimulator.SimRuntime.iOS-17-0"_s, .udid = u"UDID-1"_s,
          .name = u"iPhone 15"_s, .state = u"Booted"_s}});
    // The one device is already booted, and its iOS 17.0 is not below the deployment target 16.0,
    // so the preview has a simulator it can use.
    FakeXcodeTools ios{FakeXcodeScenario::iOSApplication(u"Corvane"_s, u"16.0"_s, devices)};
    NativePreviewService simulatorService{ios.tools(), ToolPaths{.git = github.gitPath()}};
    NativePreviewRequest preview = request();
    preview.platform = NativePreviewPlatform::iOSSimulator;
    // The preview needs a build of its own, which still gets the scenario's quick answer. The slow
    // answer must therefore be set after the launch, or this line would wait for it.
    const NativePreviewSession session = await(simulatorService.launchPreview(preview, {}));
    // Forgets the calls of the launch. Otherwise its build could be taken for the validation's,
    // and the first simctl call checked below would belong to the launch instead of the stop.
    ios.clearCalls();
    ios.setAnswer(u"build"_s, {.sleepSeconds = 30});

    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        const QList<QStringList> calls = ios.argumentLists(u"xcodebuild"_s);
        if (calls.isEmpty() || calls.last().last() != u"build"_s || !ios.processId(u"build.sleep"_s))
            return;
        // Must come before the await, which keeps the event loop running: a live timer would fire
        // again and enter this handler a second time while the preview is still being stopped.
        poll.stop();
        await(simulatorService.stopPreview(session));
        // The order matters for the test: the stop has run its simctl commands and returned by
        // now, and the cancel must still find the hanging build.
        simulatorService.cancelValidation();
    });
    poll.start();

    EXPECT_TRUE(failureOf<CancellationError>(simulatorService.runValidation(request(), {})));
    const std::optional<qint64> build = ios.processId(u"build"_s);
    const std::optional<qint64> sleeping = ios.processId(u"build.sleep"_s);
    ASSERT_TRUE(build && sleeping);
    EXPECT_TRUE(processEnds(*build));
    EXPECT_TRUE(processEnds(*sleeping));
    EXPECT_FALSE(simulatorService.validationInProgress());
    const QList<QStringList> simctl = ios.simctlCalls();
    ASSERT_FALSE(simctl.isEmpty());
    // Stopping the preview begins with terminate on the session's device. Only the first two
    // arguments are compared; what follows them is left open.
    EXPECT_EQ(simctl.first().mid(0, 2), (QStringList{u"terminate"_s, u"UDID-1"_s}));
    // The session was ended by the stop, and the cancelled validation has not brought it back.
    EXPECT_FALSE(simulatorService.activeSession());
}

// ---- The Xcode steps ----

namespace {

// A checkout with Xcode bundles in a temporary folder.
class XcodeStepsTest : public ::testing::Test {
protected:
    // An Xcode project is a folder, and a single project.pbxproj inside is enough for these tests.
    // The text matters where the platform is read from the project file. Returns the full path of
    // the bundle.
    QString addProject(const QString &relative, const QByteArray &projectText = "// !$*UTF8*$!\n")
    {
        writeFile(root() + u'/' + relative + u"/project.pbxproj"_s, projectText);
        return root() + u'/' + relative;
    }
    QString addWorkspace(const QString &relative)
    {
        writeFile(root() + u'/' + relative + u"/contents.xcworkspacedata"_s, "<Workspace/>\n");
        return root() + u'/' + relative;
    }
    QString root() const { return checkout.path(); }

    // Resolves a target for the temporary checkout. The error log is passed so that tests can find
    // its URL again in the expected errors.
    QCoro::Task<std::optional<BuildTarget>> resolve(QStringList changedPaths = {},
                                                    std::optional<NativePreviewPlatform> requested = std::nullopt)
    {
        return service->resolveBuildTarget(root(), std::move(changedPaths), requested, errorLog, std::nullopt);
    }

    // Swaps in a new fake with its own answers and an empty record. The old service goes first,
    // because it holds paths into the old fake's temporary folder, which is deleted together with
    // that fake. Pointers and recorded calls taken earlier do not carry over.
    void use(const FakeXcodeScenario &scenario)
    {
        service.reset();
        xcode = std::make_unique<FakeXcodeTools>(scenario);
        service = std::make_unique<NativePreviewService>(xcode->tools());
    }

    QTemporaryDir checkout;
    // Serves as a value to compare in errors; the tests do not open it.
    const QUrl errorLog = QUrl::fromLocalFile(u"/tmp/previews/build.log"_s);
    std::unique_ptr<FakeXcodeTools> xcode = std::make_unique<FakeXcodeTools>();
    std::unique_ptr<NativePreviewService> service = std::make_unique<NativePreviewService>(xcode->tools());
};

// An answer that succeeds at once and prints the text on standard output.
FakeToolAnswer output(const QByteArray &text)
{
    return {.standardOutput = text};
}

} // namespace

TEST_F(XcodeStepsTest, ACheckoutWithoutProjectsHasNoTargetAndRunsNothing)
{
    writeFile(root() + u"/README.md"_s, "hello\n");

    EXPECT_EQ(await(resolve()), std::nullopt);
    // Without a bundle to inspect, the service must return no target and must not start xcodebuild
    // at all.
    EXPECT_TRUE(xcode->calls().isEmpty());
}

TEST_F(XcodeStepsTest, TheTargetComesFromTheListingAndTheSchemesSettings)
{
    // The project file names an iOS SDK in every case. A macOS result can thus come only from the
    // build settings, and the last case can get its simulator platform only from this file.
    const QString iOSProject = u"// !$*UTF8*$!\nSDKROOT = iphoneos;\n"_s;
    struct Case {
        const char *name;
        QStringList schemes;
        FakeToolAnswer settings;
        std::optional<NativePreviewPlatform> requested;
        QString scheme;
        NativePreviewPlatform platform;
        bool isApplication;
        std::optional<QString> deploymentTarget;
    };
    // In the second case the settings name 16.4 and 17.0, and the higher one becomes the target's
    // minimum. In the last case the settings print a Mac application with a deployment target but
    // exit with status 70, so none of that output may be used: the target is no application and
    // has no minimum.
    const Case cases[] = {
        {"Mac app, the tests scheme left out", {u"ToolTests"_s, u"Tool"_s},
         output(fakeXcode::applicationBuildSettings(u"Tool"_s, u"macosx"_s)), NativePreviewPlatform::macOS,
         u"Tool"_s, NativePreviewPlatform::macOS, true, std::nullopt},
        {"iOS app, highest deployment target", {u"Tool"_s},
         output(fakeXcode::applicationBuildSettings(u"Tool"_s, u"iphonesimulator"_s, u"16.4"_s)
                + "    IPHONEOS_DEPLOYMENT_TARGET = 17.0\n"),
         NativePreviewPlatform::iOSSimulator, u"Tool"_s, NativePreviewPlatform::iOSSimulator, true, u"17.0"_s},
        {"Mac framework, nothing requested", {u"Tool"_s}, output(fakeXcode::frameworkBuildSettings(u"Tool"_s, u"macosx"_s)),
         std::nullopt, u"Tool"_s, NativePreviewPlatform::macOS, false, std::nullopt},
        {"settings fail: platform from the project file, no app, no target", {u"Tool"_s},
         {.standardOutput = fakeXcode::applicationBuildSettings(u"Tool"_s, u"macosx"_s, u"17.0"_s), .status = 70},
         std::nullopt, u"Tool"_s, NativePreviewPlatform::iOSSimulator, false, std::nullopt},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QDir(root()).removeRecursively();
        const QString project = addProject(u"App/Tool.xcodeproj"_s, iOSProject.toUtf8());
        FakeXcodeScenario scenario;
        scenario.answers.insert(u"list"_s, output(fakeXcode::listJSON(u"Tool"_s, testCase.schemes)));
        // The answer is stored for the expected scheme alone. A query for another scheme, such as
        // ToolTests, would get an empty answer and so could not yield the expected application.
        scenario.answers.insert(u"settings:"_s + testCase.scheme, testCase.settings);
        use(scenario);

        // The changed file lies below App, the folder that also holds the project.
        const std::optional<BuildTarget> target = await(resolve({u"App/Sources/App.swift"_s}, testCase.requested));

        EXPECT_EQ(target, (BuildTarget{.projectFlag = u"-project"_s,
                                       .projectURL = QUrl::fromLocalFile(project),
                                       .scheme = testCase.scheme,
                                       .platform = testCase.platform,
                                       .isApplication = testCase.isApplication,
                                       .minimumIOSDeploymentTarget = testCase.deploymentTarget}));
        // The fake records its folder through pwd -P, so it is compared in canonical form, while
        // the project path must appear among the arguments exactly as the checkout spelled it.
        const QString canonicalRoot = QFileInfo(root()).canonicalFilePath();
        const QList<FakeToolCall> expectedCalls{
            {u"xcodebuild"_s, canonicalRoot, {u"-list"_s, u"-json"_s, u"-project"_s, project}},
            {u"xcodebuild"_s, canonicalRoot,
             {u"-project"_s, project, u"-scheme"_s, testCase.scheme, u"-showBuildSettings"_s}},
        };
        // Comparing the whole record also rules out additional calls: one listing and one settings
        // query are enough for a single project.
        EXPECT_EQ(xcode->calls(), expectedCalls);
    }
}

TEST_F(XcodeStepsTest, AWorkspaceIsListedAndBuiltAsAWorkspace)
{
    // A project with the same base name lies beside the workspace, so the service has a real
    // choice to make and must prefer the workspace.
    addProject(u"Tool.xcodeproj"_s);
    const QString workspace = addWorkspace(u"Tool.xcworkspace"_s);
    FakeXcodeScenario scenario = FakeXcodeScenario::macApplication(u"Tool"_s);
    // This key names the bundle file and is looked up before the plain "list" that the scenario
    // already answers, so the workspace gets a listing in the workspace form.
    scenario.answers.insert(u"list:Tool.xcworkspace"_s, output(fakeXcode::listJSON(u"Tool"_s, {u"Tool"_s}, true)));
    use(scenario);

    const std::optional<BuildTarget> target = await(resolve({u"Sources/App.swift"_s}));

    ASSERT_TRUE(target);
    EXPECT_EQ(target->projectFlag, u"-workspace"_s);
    EXPECT_EQ(target->projectURL, QUrl::fromLocalFile(workspace));
    const QList<QStringList> calls = xcode->argumentLists(u"xcodebuild"_s);
    // Looks for the workspace's listing anywhere in the record, because the number and order of
    // listings are not the point here. The settings query must come last, as it needs a scheme
    // from a listing.
    EXPECT_TRUE(calls.contains(QStringList{u"-list"_s, u"-json"_s, u"-workspace"_s, workspace}));
    EXPECT_EQ(calls.last(),
              (QStringList{u"-workspace"_s, workspace, u"-scheme"_s, u"Tool"_s, u"-showBuildSettings"_s}));
}

TEST_F(XcodeStepsTest, FailuresNameTheirCause)
{
    struct Case {
        const char *name;
        QStringList projects;
        QMap<QString, FakeToolAnswer> answers;
        std::optional<NativePreviewPlatform> requested;
        NativePreviewError expected;
    };
    const QUrl log = errorLog;
    // A listing that fails with words passes them on trimmed; a silent one gets a sentence that
    // names the bundle. An ambiguous choice lists "path / scheme" for each candidate. A project
    // without schemes appears by its path when it is the sole one, and with "no buildable schemes"
    // when it stands among others. The platform cases need a valid listing first, because the
    // mismatch shows only in the settings.
    const Case cases[] = {
        {"listing fails with words",
         {u"Tool.xcodeproj"_s},
         {{u"list"_s, {.standardError = "\n  xcodebuild: error: project damaged  \n", .status = 74}}},
         std::nullopt,
         NativePreviewError::buildFailed(u"xcodebuild: error: project damaged"_s, log)},
        {"listing fails silently",
         {u"Tool.xcodeproj"_s},
         {{u"list"_s, {.status = 74}}},
         std::nullopt,
         NativePreviewError::buildFailed(u"xcodebuild could not inspect Tool.xcodeproj."_s, log)},
        {"no scheme stands out",
         {u"Tool.xcodeproj"_s},
         {{u"list"_s, output(fakeXcode::listJSON(u"Tool"_s, {u"App"_s, u"Other"_s}))}},
         std::nullopt,
         NativePreviewError::ambiguousBuildTargets({u"Tool.xcodeproj / App"_s, u"Tool.xcodeproj / Other"_s})},
        {"no schemes at all",
         {u"Tool.xcodeproj"_s},
         {{u"list"_s, output(fakeXcode::listJSON(u"Tool"_s, {}))}},
         std::nullopt,
         NativePreviewError::ambiguousBuildTargets({u"Tool.xcodeproj"_s})},
        {"two projects, nothing changed in either",
         {u"A/A.xcodeproj"_s, u"B/B.xcodeproj"_s},
         {{u"list:A.xcodeproj"_s, output(fakeXcode::listJSON(u"A"_s, {u"A"_s, u"ATests"_s}))},
          {u"list:B.xcodeproj"_s, output(fakeXcode::listJSON(u"B"_s, {}))}},
         std::nullopt,
         NativePreviewError::ambiguousBuildTargets(
             {u"A/A.xcodeproj / A"_s, u"A/A.xcodeproj / ATests"_s, u"B/B.xcodeproj / no buildable schemes"_s})},
        {"a Mac scheme asked for as iOS",
         {u"Tool.xcodeproj"_s},
         {{u"list"_s, output(fakeXcode::listJSON(u"Tool"_s, {u"Tool"_s}))},
          {u"settings"_s, output(fakeXcode::applicationBuildSettings(u"Tool"_s, u"macosx"_s))}},
         NativePreviewPlatform::iOSSimulator,
         NativePreviewError::unavailable(u"The selected scheme is a Mac target, not a iOS Simulator application."_s)},
        {"an iOS scheme asked for as Mac",
         {u"Tool.xcodeproj"_s},
         {{u"list"_s, output(fakeXcode::listJSON(u"Tool"_s, {u"Tool"_s}))},
          {u"settings"_s, output(fakeXcode::applicationBuildSettings(u"Tool"_s, u"iphonesimulator"_s, u"17.0"_s))}},
         NativePreviewPlatform::macOS,
         NativePreviewError::unavailable(u"The selected scheme is a iOS Simulator target, not a Mac application."_s)},
        {"an iOS scheme that builds no app",
         {u"Tool.xcodeproj"_s},
         {{u"list"_s, output(fakeXcode::listJSON(u"Tool"_s, {u"Tool"_s}))},
          {u"settings"_s, output(fakeXcode::frameworkBuildSettings(u"Tool"_s, u"iphonesimulator"_s))}},
         NativePreviewPlatform::iOSSimulator,
         NativePreviewError::unavailable(
             u"The selected iOS scheme does not build an application bundle for Simulator Preview."_s)},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QDir(root()).removeRecursively();
        for (const QString &project : testCase.projects)
            addProject(project);
        FakeXcodeScenario scenario;
        scenario.answers = testCase.answers;
        use(scenario);

        // README.md lies in the checkout's root, outside the folders A and B, so in the case of
        // two projects it gives no hint which one is meant.
        const std::optional<NativePreviewError> error =
            failureOf<NativePreviewError>(resolve({u"README.md"_s}, testCase.requested));

        ASSERT_TRUE(error);
        EXPECT_EQ(*error, testCase.expected) << error->errorDescription().toStdString();
    }
}

TEST_F(XcodeStepsTest, TheFirstFailingListingStopsTheInspection)
{
    addProject(u"A/A.xcodeproj"_s);
    addProject(u"B/B.xcodeproj"_s);
    FakeXcodeScenario scenario;
    // Only A has a failing answer; B would be answered silently with status 0. The error text
    // alone could not show whether B was asked as well, so the number of calls is checked too.
    scenario.answers.insert(u"list:A.xcodeproj"_s, {.standardError = "broken A", .status = 1});
    use(scenario);

    const std::optional<NativePreviewError> error = failureOf<NativePreviewError>(resolve());

    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), u"broken A"_s);
    EXPECT_EQ(xcode->calls().size(), 1);
}

TEST_F(XcodeStepsTest, TheBuildRunsWithExactlyTheseArgumentsIntoTheLog)
{
    struct Case {
        NativePreviewPlatform platform;
        QString flag;
        QString sdk;
        std::optional<QString> destination;
    };
    // The Mac build names its SDK but no destination, while each simulator build gets a generic
    // destination that ties it to no particular device. One row uses -workspace to show that the
    // flag is taken from the target.
    const Case cases[] = {
        {NativePreviewPlatform::macOS, u"-project"_s, u"macosx"_s, std::nullopt},
        {NativePreviewPlatform::iOSSimulator, u"-workspace"_s, u"iphonesimulator"_s,
         u"generic/platform=iOS Simulator"_s},
        {NativePreviewPlatform::tvOSSimulator, u"-project"_s, u"appletvsimulator"_s,
         u"generic/platform=tvOS Simulator"_s},
        {NativePreviewPlatform::watchOSSimulator, u"-project"_s, u"watchsimulator"_s,
         u"generic/platform=watchOS Simulator"_s},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.sdk.toStdString());
        // A new fake for each platform keeps the record down to the one build that is compared
        // below.
        use(FakeXcodeScenario::macApplication(u"Tool"_s));
        // The bundle, the scheme and the derived data folder all contain spaces. Each must reach
        // xcodebuild as one argument, which would break if the command line were joined and split
        // again.
        const QString bundle = root() + u"/My App.xcodeproj"_s;
        const QString derivedData = root() + u"/Derived Data"_s;
        const QString log = root() + u"/build.log"_s;
        writeFile(log, "header\n");
        const BuildTarget target{.projectFlag = testCase.flag,
                                 .projectURL = QUrl::fromLocalFile(bundle),
                                 .scheme = u"My App"_s,
                                 .platform = testCase.platform,
                                 .isApplication = true,
                                 .minimumIOSDeploymentTarget = std::nullopt};

        const NativeCommandResult result = await(service->runBuild(target, root(), derivedData, log, std::nullopt));

        QStringList expected{testCase.flag,       bundle,    u"-scheme"_s,  u"My App"_s,
                             u"-configuration"_s, u"Debug"_s, u"-sdk"_s,     testCase.sdk,
                             u"-derivedDataPath"_s, derivedData};
        // The destination goes between the derived data path and the action, so that "build" stays
        // the last argument.
        if (testCase.destination) {
            expected.append(u"-destination"_s);
            expected.append(*testCase.destination);
        }
        expected.append(u"build"_s);
        EXPECT_EQ(xcode->argumentLists(u"xcodebuild"_s), QList<QStringList>{expected});
        EXPECT_EQ(xcode->calls().value(0).workingDirectory, QFileInfo(root()).canonicalFilePath());
        EXPECT_EQ(readFile(log), "header\n** BUILD SUCCEEDED **\n");
        // The log is far shorter than 4000 characters, so the tail given back is the whole file,
        // including the header that was there before the build.
        EXPECT_EQ(result.standardError, u"header\n** BUILD SUCCEEDED **\n"_s);
        EXPECT_EQ(result.terminationStatus, 0);
    }
}

TEST_F(XcodeStepsTest, AFailedBuildIsAResultNotAnError)
{
    FakeXcodeScenario scenario = FakeXcodeScenario::macApplication(u"Tool"_s);
    // Replaces the scenario's successful build. Status 65 must come back in the result, so that
    // the caller can decide what a failed build means and show the end of its log.
    scenario.answers.insert(u"build"_s, {.standardError = "error: no such module\n", .status = 65});
    use(scenario);
    const QString log = root() + u"/build.log"_s;
    const BuildTarget target{.projectFlag = u"-project"_s,
                             .projectURL = QUrl::fromLocalFile(root() + u"/Tool.xcodeproj"_s),
                             .scheme = u"Tool"_s,
                             .platform = NativePreviewPlatform::macOS,
                             .isApplication = true,
                             .minimumIOSDeploymentTarget = std::nullopt};

    const NativeCommandResult result =
        await(service->runBuild(target, root(), root() + u"/DerivedData"_s, log, std::nullopt));

    EXPECT_EQ(result.terminationStatus, 65);
    EXPECT_EQ(result.standardError, u"error: no such module\n"_s);
    // The fake makes a product only for status 0, so there is nothing a later search could take
    // for a fresh build.
    EXPECT_FALSE(QFileInfo::exists(root() + u"/DerivedData/Build/Products"_s));
}

// ---- The built products ----

namespace {

// Uses a temporary folder as the derived data folder. Bundles are given relative to
// Build/Products, and an empty path names that folder itself, which the tests use to clear it
// between cases.
class BuiltProductsTest : public ::testing::Test {
protected:
    QString derivedData() const { return folder.path(); }
    QString product(const QString &relative) const { return folder.path() + u"/Build/Products/"_s + relative; }
    // Makes the bundles as empty folders, which is enough because the searches go by names and
    // places and not by contents.
    void make(const QStringList &bundles) const
    {
        for (const QString &bundle : bundles)
            QDir().mkpath(product(bundle));
    }

    QTemporaryDir folder;
};

} // namespace

TEST_F(BuiltProductsTest, TheMacApplicationIsCorvaneAppElseTheFirstBundle)
{
    struct Case {
        const char *name;
        QStringList bundles;
        std::optional<QString> expected;
    };
    // The preferred name counts wherever it is found, even inside another bundle. A leading dot
    // hides both a bundle and a folder on the way to one, so .cache/Corvane.app is passed over and
    // Tool.app is taken.
    const Case cases[] = {
        {"Corvane.app wins", {u"Debug/Tool.app"_s, u"Debug/Corvane.app"_s}, u"Debug/Corvane.app"_s},
        {"the first bundle otherwise", {u"Debug/Tool.app"_s}, u"Debug/Tool.app"_s},
        {"bundles inside bundles are walked", {u"Debug/Tool.app/Contents/PlugIns/Corvane.app"_s},
         u"Debug/Tool.app/Contents/PlugIns/Corvane.app"_s},
        {"hidden entries are not", {u"Debug/.Corvane.app"_s, u".cache/Corvane.app"_s, u"Debug/Tool.app"_s},
         u"Debug/Tool.app"_s},
        {"no bundle", {u"Debug/Tool.framework"_s}, std::nullopt},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Bundles of the case before would otherwise take part in this search; a leftover
        // Corvane.app would win each time.
        QDir(product(QString())).removeRecursively();
        make(testCase.bundles);

        const std::optional<QString> found = NativePreviewService::findMacApplication(derivedData());

        EXPECT_EQ(found, testCase.expected ? std::optional<QString>(product(*testCase.expected)) : std::nullopt);
    }
    QDir(product(QString())).removeRecursively();
    // An absent folder is an ordinary outcome and gives no application, whether just
    // Build/Products or the whole derived data folder is absent.
    EXPECT_EQ(NativePreviewService::findMacApplication(derivedData()), std::nullopt) << "no Build/Products";
    EXPECT_EQ(NativePreviewService::findMacApplication(folder.filePath(u"missing"_s)), std::nullopt);
}

TEST_F(BuiltProductsTest, TheSimulatorApplicationIsASimulatorBuild)
{
    struct Case {
        const char *name;
        QStringList bundles;
        std::optional<QString> expected;
    };
    // Zed.app is made before Abc.app, so the first case tells sorting from the order of creation.
    // The folder name is matched without regard to case, as Debug-IPHONESIMULATOR shows. A
    // preferred name does not help a bundle outside a simulator folder: both Corvane.app bundles
    // lose to Tool.app.
    const Case cases[] = {
        {"the path that sorts first", {u"Debug-iphonesimulator/Zed.app"_s, u"Debug-iphonesimulator/Abc.app"_s},
         u"Debug-iphonesimulator/Abc.app"_s},
        {"Corvane.app wins", {u"Debug-iphonesimulator/Abc.app"_s, u"Debug-iphonesimulator/Corvane.app"_s},
         u"Debug-iphonesimulator/Corvane.app"_s},
        {"device and Mac builds are ignored", {u"Debug-iphoneos/Corvane.app"_s, u"Debug/Corvane.app"_s,
                                               u"Debug-IPHONESIMULATOR/Tool.app"_s},
         u"Debug-IPHONESIMULATOR/Tool.app"_s},
        {"only a device build", {u"Debug-iphoneos/Tool.app"_s}, std::nullopt},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QDir(product(QString())).removeRecursively();
        make(testCase.bundles);

        const std::optional<QString> found = NativePreviewService::findSimulatorApplication(derivedData());

        EXPECT_EQ(found, testCase.expected ? std::optional<QString>(product(*testCase.expected)) : std::nullopt);
    }
}

TEST_F(BuiltProductsTest, TheBundleIdentifierComesFromAnXmlInfoPlist)
{
    // Wraps the entries of one top-level dictionary in a complete XML property list, so each case
    // spells out just its keys and values.
    const auto plist = [](const QByteArray &dict) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
               + dict + "</dict>\n</plist>\n";
    };
    struct Case {
        const char *name;
        QString file; // inside the bundle; empty: none
        QByteArray content;
        std::optional<QString> expected;
    };
    // The identifier counts only as a string directly in the top-level dictionary. In the second
    // case a nested dictionary offers "wrong" first, and a plain search for the key would return
    // it. A blank string is treated like an absent one, and a file that is no XML property list
    // gives no identifier instead of an error.
    const Case cases[] = {
        {"Mac bundle", u"Contents/Info.plist"_s,
         plist("<key>CFBundleName</key><string>Tool</string>\n<key>CFBundleIdentifier</key>\n"
               "<string>com.example.tool</string>\n"),
         u"com.example.tool"_s},
        {"iOS bundle, after an array and a nested dict", u"Info.plist"_s,
         plist("<key>UIDeviceFamily</key><array><integer>1</integer></array>\n<key>Nested</key><dict>"
               "<key>CFBundleIdentifier</key><string>wrong</string></dict>\n<key>CFBundleIdentifier</key>"
               "<string>com.example.ios</string>\n"),
         u"com.example.ios"_s},
        {"only a nested identifier", u"Info.plist"_s,
         plist("<key>Nested</key><dict><key>CFBundleIdentifier</key><string>wrong</string></dict>\n"), std::nullopt},
        {"no identifier", u"Info.plist"_s, plist("<key>CFBundleName</key><string>Tool</string>\n"), std::nullopt},
        {"identifier not a string", u"Info.plist"_s, plist("<key>CFBundleIdentifier</key><true/>\n"), std::nullopt},
        {"empty identifier", u"Info.plist"_s, plist("<key>CFBundleIdentifier</key><string> </string>\n"),
         std::nullopt},
        {"binary property list", u"Info.plist"_s, QByteArray("bplist00\xd1\x01\x02_\x10\x12", 14), std::nullopt},
        {"not a property list", u"Info.plist"_s, "CFBundleIdentifier = com.example.tool\n", std::nullopt},
        {"no Info.plist", QString(), {}, std::nullopt},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString bundle = folder.filePath(QString::fromLatin1(testCase.name) + u".app"_s);
        // Makes the bundle even when no file goes into it, so that the last case tests a bundle
        // without Info.plist. The check after the loop covers a bundle that does not exist at all.
        QDir().mkpath(bundle);
        if (!testCase.file.isEmpty())
            writeFile(bundle + u'/' + testCase.file, testCase.content);

        EXPECT_EQ(NativePreviewService::bundleIdentifier(bundle), testCase.expected);
    }
    EXPECT_EQ(NativePreviewService::bundleIdentifier(folder.filePath(u"missing.app"_s)), std::nullopt);
}

TEST_F(BuiltProductsTest, TheFakeBuildsProductsAreFound)
{
    // Ties the fake to the real searches: if the fake put its products elsewhere, the tests that
    // launch a built application would fail for a reason of their own.
    FakeXcodeTools xcode(FakeXcodeScenario::macApplication(u"Tool"_s));
    NativePreviewService service(xcode.tools());
    const QString log = folder.filePath(u"build.log"_s);
    // Both platforms build into the same derived data folder. Their products lie side by side, so
    // each search below has the other platform's bundle in reach and must leave it alone.
    for (const NativePreviewPlatform platform : {NativePreviewPlatform::macOS, NativePreviewPlatform::iOSSimulator}) {
        const BuildTarget target{.projectFlag = u"-project"_s,
                                 .projectURL = QUrl::fromLocalFile(folder.filePath(u"Tool.xcodeproj"_s)),
                                 .scheme = u"Tool"_s,
                                 .platform = platform,
                                 .isApplication = true,
                                 .minimumIOSDeploymentTarget = std::nullopt};
        await(service.runBuild(target, folder.path(), derivedData(), log, std::nullopt));
    }

    const std::optional<QString> mac = NativePreviewService::findMacApplication(derivedData());
    const std::optional<QString> simulator = NativePreviewService::findSimulatorApplication(derivedData());
    EXPECT_EQ(mac, product(u"Debug/Tool.app"_s));
    EXPECT_EQ(simulator, product(u"Debug-iphonesimulator/Tool.app"_s));
    // Both paths are dereferenced next, so the test has to stop here if one of them was not found.
    ASSERT_TRUE(mac && simulator);
    // The Mac bundle keeps its Info.plist under Contents and the simulator bundle has it at the
    // top, so these two checks cover both places with files that the fake wrote.
    EXPECT_EQ(NativePreviewService::bundleIdentifier(*mac), u"com.example.tool"_s);
    EXPECT_EQ(NativePreviewService::bundleIdentifier(*simulator), u"com.example.tool"_s);
}
