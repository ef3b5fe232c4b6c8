/*
 * Launches, stops and cleans up native previews on fake Xcode tools and a fake GitHub, then checks
 * the tool calls made, the processes left and what remains on disk. The fixture publishes one pull
 * request, and use() pairs a set of fake tools with a new service. Tests get a session either from
 * a full launch() or from simulatorSession() over a PreviewFolder, which lets them set the boot
 * and ownership flags directly. The start-up tests instead seed folders below previewsRoot() and
 * let removeStalePreviews() sort the dead from the living. SetUp clears that area, so leftovers of
 * one test cannot reach the next.
 */
#include "local/previews/NativePreviewService.h"

#include "FakeXcodeTools.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "support/Await.h"
#include "support/Files.h"
#include "support/Printers.h"
#include "support/FakeGitHub.h"
#include "support/GitRepository.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString repository = u"corvane/app"_s;

QString previewsRoot() { return LocalPullRequestCheckoutService::applicationSupportPath() + u"/Previews"_s; }

// Gives an empty string for a path that does not exist, so call it before the service deletes the
// folder in question.
QString canonical(const QString &path) { return QFileInfo(path).canonicalFilePath(); }

// The process has ended: no such process, or only its zombie is left.
bool processIsGone(qint64 id)
{
    // Signal 0 delivers nothing and only tests whether the id exists. A zombie still has its id,
    // so success here does not settle the matter.
    if (::kill(static_cast<pid_t>(id), 0) == -1 && errno == ESRCH)
        return true;
    const QString stat = QString::fromUtf8(readFile(u"/proc/"_s + QString::number(id) + u"/stat"_s));
    // The command name stands in parentheses and may itself hold spaces or a closing one, so the
    // last is searched. In "41 (my app) Z 1" it is at index 10 and the state at 12. Text without a
    // parenthesis counts as not gone.
    const qsizetype close = stat.lastIndexOf(u')');
    return close >= 0 && stat.mid(close + 2, 1) == u"Z"_s;
}

// The simctl calls, each as one line.
QStringList simctlLines(const FakeXcodeTools &xcode)
{
    QStringList lines;
    for (const QStringList &arguments : xcode.simctlCalls())
        lines.append(arguments.join(u' '));
    return lines;
}

// A preview folder as a launch leaves it, without a running preview.
struct PreviewFolder {
    QString folder;
    QString checkout() const { return folder + u"/checkout"_s; }
    QString log() const { return folder + u"/build.log"_s; }

    // Puts real files on disk and has no destructor to remove them, so whether the folder exists
    // later depends on the service alone. The checkout has to exist because simctl and open are
    // run from it.
    explicit PreviewFolder(const QString &path) : folder(path)
    {
        writeFile(checkout() + u"/README.md"_s, "hello\n");
        writeFile(log(), "Corvane iOS Simulator Preview\n");
    }
};

// bootedHere decides whether a stop also shuts the device down, and ownsCheckout whether it
// deletes the preview folder. The app and derived data paths are only named here, not created.
NativePreviewSession simulatorSession(const PreviewFolder &preview, bool bootedHere, bool ownsCheckout)
{
    return NativePreviewSession{IOSSimulatorNativePreviewSession{
        .taskID = u"7"_s,
        .pullRequestNumber = 42,
        .headSha = QString(40, u'a'),
        .simulatorUDID = u"UDID-1"_s,
        .bundleIdentifier = u"com.example.corvane"_s,
        .appURL = QUrl::fromLocalFile(preview.folder + u"/DerivedData/Corvane.app"_s),
        .checkoutURL = QUrl::fromLocalFile(preview.checkout()),
        .derivedDataURL = QUrl::fromLocalFile(preview.folder + u"/DerivedData"_s),
        .buildLogURL = QUrl::fromLocalFile(preview.log()),
        .wasBootedByCorvane = bootedHere,
        .ownsCheckout = ownsCheckout,
    }};
}

// A pull request (42) whose head holds an Xcode project, on the fake GitHub;
// launched on the fake tools.
class NativePreviewStopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Deletes everything below the application support path, not just the previews, so that
        // path must belong to the tests.
        QDir(LocalPullRequestCheckoutService::applicationSupportPath()).removeRecursively();
        author.write(u"Corvane.xcodeproj/project.pbxproj"_s, "// !$*UTF8*$!\n{ objects = {}; }\n");
        headCommit = author.commitFile(u"Sources/App.swift"_s, "print(\"hello\")\n", u"app"_s);
        github.addRepository(repository);
        // One commit is published under both the branch and the pull request ref, to agree with
        // sourceBranch, pullRequestNumber and headSha in request().
        github.publish(repository, author.path(), headCommit, u"refs/heads/feature"_s);
        github.publish(repository, author.path(), headCommit, u"refs/pull/42/head"_s);
        use(FakeXcodeScenario::macApplication());
    }

    void use(const FakeXcodeScenario &scenario)
    {
        // The service goes while the tools it was built from still exist. Loops call use() once
        // per case, which also starts an empty call record.
        service.reset();
        xcode = std::make_unique<FakeXcodeTools>(scenario);
        service = std::make_unique<NativePreviewService>(xcode->tools(), ToolPaths{.git = github.gitPath()});
    }

    // Names no retained worktree, so the launch works in a checkout of its own, which a stop may
    // then delete. Valid only after SetUp has filled headCommit.
    NativePreviewRequest request(NativePreviewPlatform platform = NativePreviewPlatform::macOS) const
    {
        return NativePreviewRequest{
            .sourceRepository = std::nullopt,
            .retainedTaskWorktree = std::nullopt,
            .repositoryID = u"repo-1"_s,
            .repositoryFullName = repository,
            .taskID = u"7"_s,
            .pullRequestNumber = 42,
            .sourceBranch = u"feature"_s,
            .headSha = headCommit,
            .headRepository = repository,
            .branchOnly = false,
            .changedPaths = {u"Sources/App.swift"_s},
            .platform = platform,
        };
    }

    NativePreviewSession launch(NativePreviewPlatform platform = NativePreviewPlatform::macOS)
    {
        return await(service->launchPreview(request(platform), {}));
    }

    // Bringing the session forward fails with previewNotRunning.
    bool frontFails(const NativePreviewSession &session)
    {
        try {
            await(service->bringPreviewToFront(session));
        } catch (const NativePreviewError &error) {
            // A wrong kind fails the test but still returns true, as the call did fail. Exceptions
            // of other types are not caught here.
            EXPECT_EQ(error.kind(), NativePreviewError::Kind::previewNotRunning);
            return true;
        }
        return false;
    }

    // Where a launch of request() puts its files: the repository id repo-1, then pr- and the
    // number 42.
    static QString folder() { return previewsRoot() + u"/repo-1/pr-42"_s; }

    FakeGitHub github;
    GitRepository author;
    QString headCommit;
    std::unique_ptr<FakeXcodeTools> xcode;
    std::unique_ptr<NativePreviewService> service;
};

} // namespace

TEST_F(NativePreviewStopTest, StoppingAMacPreviewEndsItsAppAndRemovesItsFolder)
{
    struct Case {
        const char *name;
        QByteArray appScript;
    };
    // An empty script leaves the fake app's default behaviour. The second one traps SIGTERM and
    // loops forever, so a stop that sent nothing stronger would leave it running.
    const Case cases[] = {
        {"an app that ends on SIGTERM", {}},
        {"an app that ignores SIGTERM", "trap '' TERM\nwhile :; do sleep 0.1; done\n"},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FakeXcodeScenario scenario = FakeXcodeScenario::macApplication();
        scenario.macAppScript = testCase.appScript;
        use(scenario);
        const NativePreviewSession session = launch();
        // The fake app may record its id only after launch() has returned. The assertion also
        // guards the dereference of the optional below.
        ASSERT_TRUE(QTest::qWaitFor([this] { return xcode->processId(u"app"_s).has_value(); }));
        const qint64 app = *xcode->processId(u"app"_s);
        EXPECT_EQ(session.macOS()->processIdentifier, app);
        EXPECT_FALSE(frontFails(session)) << "the app runs";

        await(service->stopPreview(session));

        EXPECT_TRUE(processIsGone(app));
        EXPECT_FALSE(QFileInfo::exists(folder()));
        EXPECT_FALSE(service->activeSession());
        EXPECT_FALSE(service->hasRunningProcess());
        // The caller's copy of the session outlives the stop, and using it must report that the
        // preview is not running.
        EXPECT_TRUE(frontFails(session));
        // Covers launch and stop together: a macOS preview needs no simulator.
        EXPECT_TRUE(xcode->simctlCalls().isEmpty());
    }
}

TEST_F(NativePreviewStopTest, AMacAppTheUserQuitIsNotInFrontAndStopsQuietly)
{
    FakeXcodeScenario scenario = FakeXcodeScenario::macApplication();
    // The app ends by itself at once, which stands in for the user quitting it.
    scenario.macAppScript = "exit 0\n";
    use(scenario);
    const NativePreviewSession session = launch();

    // Polled, because the app may still be running for a moment after the launch returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frontFails(session); }));
    // An app that has already ended must not make the stop throw, and the session and folder are
    // cleared all the same.
    await(service->stopPreview(session));

    EXPECT_FALSE(service->activeSession());
    EXPECT_FALSE(service->hasRunningProcess());
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(NativePreviewStopTest, StoppingASimulatorPreviewShutsDownOnlyADeviceItBooted)
{
    struct Case {
        const char *name;
        QString state;
        QStringList stopCalls;
    };
    // The listed state drives the outcome: a Shutdown device is booted by the launch and so shut
    // down again, while a Booted one belongs to the user and only loses the app.
    const Case cases[] = {
        {"booted by the launch", u"Shutdown"_s,
         {u"terminate SIM-1 com.example.corvane"_s, u"shutdown SIM-1"_s}},
        {"already running", u"Booted"_s, {u"terminate SIM-1 com.example.corvane"_s}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FakeXcodeScenario scenario = FakeXcodeScenario::iOSApplication(
            u"Corvane"_s, u"17.0"_s,
            fakeXcode::simulatorListJSON({{.runtimeIdentifier = u"com.apple.CoreSimulator.SimRuntime.iOS-17-2"_s,
                                           .udid = u"SIM-1"_s,
                                           .name = u"iPhone 15"_s,
                                           .state = testCase.state}}));
        scenario.answers.insert(u"simctl:terminate"_s, {.standardOutput = "terminated\n"});
        scenario.answers.insert(u"simctl:shutdown"_s, {.standardOutput = "shut down\n"});
        use(scenario);
        const NativePreviewSession session = launch(NativePreviewPlatform::iOSSimulator);
        ASSERT_TRUE(session.iOSSimulator());
        // The launch leaves this marker so that a later start-up clean-up can find the device and
        // app if no stop takes place.
        EXPECT_TRUE(QFileInfo::exists(folder() + u"/.preview-ios-simulator.json"_s));
        const QString log = session.buildLogURL().toLocalFile();
        // Resolved before the stop, which deletes the checkout and would leave nothing to resolve.
        const QString checkout = canonical(session.checkoutURL().toLocalFile());
        // The launch makes simctl calls of its own; their count lets the check below skip them.
        const qsizetype launchCalls = xcode->simctlCalls().size();
        EXPECT_TRUE(QString::fromUtf8(readFile(log)).contains(u"Preview launched on iPhone 15 (SIM-1)."_s));

        await(service->stopPreview(session));

        EXPECT_EQ(simctlLines(*xcode).mid(launchCalls), testCase.stopCalls);
        // calls() covers all tools, so the stop's share is taken from the end: the last two
        // entries for a device booted by the launch, the last one otherwise.
        for (const FakeToolCall &call : xcode->calls().mid(xcode->calls().size() - testCase.stopCalls.size()))
            EXPECT_EQ(call.workingDirectory, checkout);
        EXPECT_FALSE(QFileInfo::exists(folder())) << "the owned checkout goes with its log";
        EXPECT_FALSE(service->activeSession());
    }
}

TEST_F(NativePreviewStopTest, SimulatorCommandsAppendToTheLogAndAForeignCheckoutStays)
{
    struct Case {
        const char *name;
        bool bootedHere;
        bool ownsCheckout;
        QStringList calls;
        // Read only where the folder outlives the stop, since an owned one takes its log along.
        QString logTail;
    };
    // The first four letters of the name become part of the folder, giving task-boot and
    // task-alre, so a new case needs a different beginning.
    const Case cases[] = {
        {"booted here, own checkout", true, true, {u"terminate UDID-1 com.example.corvane"_s, u"shutdown UDID-1"_s},
         u"terminated\nshut down\n"_s},
        {"already booted, retained worktree", false, false, {u"terminate UDID-1 com.example.corvane"_s},
         u"terminated\n"_s},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FakeXcodeScenario scenario;
        scenario.answers.insert(u"simctl:terminate"_s, {.standardOutput = "terminated\n"});
        scenario.answers.insert(u"simctl:shutdown"_s, {.standardOutput = "shut down\n"});
        use(scenario);
        // Not owned: the stop must leave it, so its log can be read.
        const PreviewFolder preview(previewsRoot() + u"/repo-1/task-"_s + QString::fromLatin1(testCase.name).left(4));
        const NativePreviewSession session = simulatorSession(preview, testCase.bootedHere, testCase.ownsCheckout);
        const QString checkout = canonical(preview.checkout());

        await(service->stopPreview(session));

        // The session was built by hand, so there are no launch calls to skip.
        EXPECT_EQ(simctlLines(*xcode), testCase.calls);
        for (const FakeToolCall &call : xcode->calls())
            EXPECT_EQ(call.workingDirectory, checkout);
        EXPECT_EQ(QFileInfo::exists(preview.folder), !testCase.ownsCheckout);
        if (!testCase.ownsCheckout) {
            // Exact equality shows that the tool output is added behind the existing line and that
            // nothing else is written.
            EXPECT_EQ(QString::fromUtf8(readFile(preview.log())), u"Corvane iOS Simulator Preview\n"_s + testCase.logTail);
            EXPECT_TRUE(QFileInfo::exists(preview.checkout() + u"/README.md"_s));
        }
    }
}

TEST_F(NativePreviewStopTest, StoppingIgnoresFailingCommands)
{
    FakeXcodeScenario scenario;
    // A failed terminate must not end the stop early: the device still has to be shut down and the
    // folder removed.
    scenario.answers.insert(u"simctl:terminate"_s, {.standardError = "No such process\n", .status = 3});
    use(scenario);
    const PreviewFolder preview(previewsRoot() + u"/repo-1/pr-9"_s);

    // The tool fails; then the checkout is already gone and nothing can run.
    await(service->stopPreview(simulatorSession(preview, true, true)));
    EXPECT_EQ(simctlLines(*xcode), (QStringList{u"terminate UDID-1 com.example.corvane"_s, u"shutdown UDID-1"_s}));
    EXPECT_FALSE(QFileInfo::exists(preview.folder));

    // Clears the record of the first stop, so an empty list below speaks for the second one alone.
    // That one must also finish without throwing.
    xcode->clearCalls();
    await(service->stopPreview(simulatorSession(preview, true, true)));
    EXPECT_TRUE(xcode->calls().isEmpty());
}

TEST_F(NativePreviewStopTest, ASimulatorPreviewIsBroughtForwardWithOpen)
{
    const PreviewFolder preview(previewsRoot() + u"/repo-1/pr-9"_s);
    // The service never launched this session, so bringing it forward has to work from the
    // session's own data.
    const NativePreviewSession session = simulatorSession(preview, false, true);

    await(service->bringPreviewToFront(session));
    // The fields are the tool, its working directory and its arguments. The Simulator app as a
    // whole is brought forward, with no device named.
    EXPECT_EQ(xcode->calls(), (QList<FakeToolCall>{{u"open"_s, canonical(preview.checkout()),
                                                    {u"-a"_s, u"Simulator"_s}}}));

    // A failing open has to surface as previewNotRunning, the kind that frontFails() checks.
    xcode->setAnswer(u"open"_s, {.standardError = "Unable to find application named 'Simulator'\n", .status = 1});
    EXPECT_TRUE(frontFails(session));
}

// ---- Start-up clean-up ----

namespace {

// Encoded by the marker type itself, so the seeds follow its format if that changes.
QByteArray marker(const QString &udid, const QString &bundle, bool bootedHere)
{
    return IOSSimulatorPreviewMarker{.simulatorUDID = udid, .bundleIdentifier = bundle, .wasBootedByCorvane = bootedHere}
        .encoded();
}

// The id of a process that has ended and been reaped.
qint64 endedProcessId()
{
    QProcess process;
    process.start(u"/bin/true"_s, {});
    process.waitForFinished();
    return process.processId() > 0 ? process.processId() : 999999;
}

} // namespace

TEST_F(NativePreviewStopTest, StartUpCleanUpEndsLeftSimulatorAppsAndDropsDeadFolders)
{
    FakeXcodeScenario scenario;
    scenario.answers.insert(u"simctl:terminate"_s, {.standardOutput = "terminated\n"});
    use(scenario);
    // The test program's own id, which is sure to be running throughout the clean-up.
    const QString live = QString::number(QCoreApplication::applicationPid());
    const QString dead = QString::number(endedProcessId());

    struct Seed {
        QString folder; // below "Previews"
        QString file;
        QByteArray content;
        // Whether the whole folder is still there afterwards, not just the seeded file.
        bool kept;
    };
    // U1 was booted by a preview, so it is terminated and shut down; U2 is only terminated. "-U3"
    // would read as an option on the command line, so it gets no call, yet its folder goes. The
    // ids 0 and -1 matter because kill() takes them as groups of processes and would report them
    // alive. Web/pr-7 stays although, like task-nothing, it holds just a log: the clean-up leaves
    // the Web folder alone.
    const Seed seeds[] = {
        {u"repo-a/pr-1"_s, u".preview-ios-simulator.json"_s, marker(u"U1"_s, u"com.example.one"_s, true), false},
        {u"repo-a/pr-2"_s, u".preview-ios-simulator.json"_s, marker(u"U2"_s, u"com.example.two"_s, false), false},
        {u"repo-a/pr-3"_s, u".preview-ios-simulator.json"_s, marker(u"-U3"_s, u"com.example.three"_s, true), false},
        {u"repo-a/task-live"_s, u".preview-pid"_s, live.toUtf8() + "\n", true},
        {u"repo-a/task-dead"_s, u".preview-pid"_s, dead.toUtf8(), false},
        {u"repo-a/task-zero"_s, u".preview-pid"_s, "0", false},
        {u"repo-a/task-minus-one"_s, u".preview-pid"_s, "-1", false},
        {u"repo-a/task-text"_s, u".preview-pid"_s, "pid 12", false},
        {u"repo-a/task-empty"_s, u".preview-pid"_s, "", false},
        {u"repo-a/task-nothing"_s, u"build.log"_s, "log\n", false},
        {u"repo-a/task-bad-marker"_s, u".preview-ios-simulator.json"_s, "{not json", true},
        {u"repo-b/pr-5"_s, u".preview-pid"_s, dead.toUtf8(), false},
        {u"repo-c/pr-6"_s, u".preview-pid"_s, "0", false},
        {u"Web/pr-7"_s, u"build.log"_s, "web preview\n", true},
    };
    for (const Seed &seed : seeds)
        writeFile(previewsRoot() + u'/' + seed.folder + u'/' + seed.file, seed.content);
    // The unreadable marker falls back to the process file.
    writeFile(previewsRoot() + u"/repo-a/task-bad-marker/.preview-pid"_s, live.toUtf8());
    // Keeps repo-c from being empty once its only preview, pr-6, is gone.
    writeFile(previewsRoot() + u"/repo-c/.DS_Store"_s, "");

    // Has to be resolved now, as the clean-up removes this folder.
    const QString secondFolder = canonical(previewsRoot() + u"/repo-a/pr-2"_s);

    await(service->removeStalePreviews());

    for (const Seed &seed : seeds)
        EXPECT_EQ(QFileInfo::exists(previewsRoot() + u'/' + seed.folder), seed.kept) << seed.folder.toStdString();
    EXPECT_FALSE(QFileInfo::exists(previewsRoot() + u"/repo-b"_s)) << "an emptied repository folder goes";
    EXPECT_TRUE(QFileInfo::exists(previewsRoot() + u"/repo-c/.DS_Store"_s)) << "one with a hidden file stays";
    // The order counts too: pr-1 is finished, shutdown included, before pr-2 begins.
    EXPECT_EQ(simctlLines(*xcode), (QStringList{u"terminate U1 com.example.one"_s, u"shutdown U1"_s,
                                                u"terminate U2 com.example.two"_s}));
    const QList<FakeToolCall> calls = xcode->calls();
    // Counts the calls of all tools, so nothing but simctl ran, and guards the index used next.
    ASSERT_EQ(calls.size(), 3);
    // The third call is the terminate for U2. It runs from the preview folder itself, unlike a
    // stop, which uses the checkout; this seed has none.
    EXPECT_EQ(calls[2].workingDirectory, secondFolder);
}

TEST_F(NativePreviewStopTest, StartUpCleanUpWithoutPreviewsDoesNothing)
{
    await(service->removeStalePreviews());

    EXPECT_TRUE(xcode->calls().isEmpty());
    // SetUp removed the root, and looking for stale previews must not create it again.
    EXPECT_FALSE(QFileInfo::exists(previewsRoot()));
}
