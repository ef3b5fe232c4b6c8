/*
 * Launches app previews end to end and checks that the returned session, the files on disk, the
 * build log and the reported phases agree. The fixture publishes a pull request on a fake GitHub
 * and builds a service over scripted Apple tools; a test then adjusts a request, starts the launch
 * and awaits either a session or a typed error. Preview folders lie under one application support
 * path shared by the tests, so the fixture empties it before each of its tests. Two further suites
 * build a plain service without the fake tools, to cover a machine without Xcode and the starting
 * of a Mac bundle on its own.
 */
#include "local/previews/NativePreviewService.h"

#include "FakeXcodeTools.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/Files.h"
#include "support/GitRepository.h"
#include "support/ScopedVariable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString repository = u"corvane/app"_s;
const QString branch = u"feature/login"_s;

// Runs lie two levels below this folder: first the repository, then the run, as in
// Previews/repo-1/pr-42.
QString previewsRoot() { return LocalPullRequestCheckoutService::applicationSupportPath() + u"/Previews"_s; }

// Signal 0 delivers nothing and only tests whether the process can be signalled. The check for a
// positive number matters because kill treats 0 and negative numbers as process groups, so an
// unset identifier of 0 would otherwise look alive.
bool isAlive(qint32 processIdentifier) { return processIdentifier > 0 && ::kill(processIdentifier, 0) == 0; }

// A pull request (42) whose head adds an app's source to a repository with a
// Mac Xcode project, served by the fake GitHub; the fake Apple tools build it
// into a script ".app".
class NativePreviewLaunchTest : public ::testing::Test {
protected:
    // The commits come before the publishing because the refs need their hashes, and request()
    // later uses headCommit as the expected head. The service is created last, over an already
    // emptied support folder, so no run folder of an earlier test is in its way.
    void SetUp() override
    {
        QDir(LocalPullRequestCheckoutService::applicationSupportPath()).removeRecursively();
        author.write(u"Corvane.xcodeproj/project.pbxproj"_s, "// !$*UTF8*$!\n{ objects = {}; }\n");
        mainCommit = author.commitFile(u"README.md"_s, "hello\n", u"first"_s);
        headCommit = author.commitFile(u"Sources/App.swift"_s, "print(\"hello\")\n", u"app"_s);
        github.addRepository(repository);
        github.publish(repository, author.path(), mainCommit, u"refs/heads/main"_s);
        // The same commit is offered under the branch and under the pull request ref, so both a
        // branch-only request and a pull request request have something to resolve.
        github.publish(repository, author.path(), headCommit, u"refs/heads/"_s + branch);
        github.publish(repository, author.path(), headCommit, u"refs/pull/42/head"_s);
        use(FakeXcodeScenario::macApplication());
    }

    // Swaps in a new set of fake tools and a new service over them. A test may call it again in a
    // loop: the new service has no active preview and the new tools have no recorded calls. The
    // phases list and the GitHub call list carry over, so a loop that checks them has to clear
    // them itself.
    void use(const FakeXcodeScenario &scenario)
    {
        // The old service was made from the tools that the next line destroys, so it has to go
        // first.
        service.reset();
        xcode = std::make_unique<FakeXcodeTools>(scenario);
        service = std::make_unique<NativePreviewService>(xcode->tools(), ToolPaths{.git = github.gitPath()});
    }

    // A valid request for pull request 42, which tests copy and then spoil or vary in single
    // fields. The head repository equals the target repository, so this is not a fork, and headSha
    // must name a commit that was published or the checkout has nothing to find.
    NativePreviewRequest request(NativePreviewPlatform platform = NativePreviewPlatform::macOS) const
    {
        return NativePreviewRequest{
            .sourceRepository = std::nullopt,
            .retainedTaskWorktree = std::nullopt,
            .repositoryID = u"repo/1"_s,
            .repositoryFullName = repository,
            .taskID = u"task-7"_s,
            .pullRequestNumber = 42,
            .sourceBranch = branch,
            .headSha = headCommit,
            .headRepository = repository,
            .branchOnly = false,
            .changedPaths = {u"Sources/App.swift"_s},
            .platform = platform,
        };
    }

    // Mirrors the folder naming of the service: the slash in the id "repo/1" becomes a dash, which
    // gives Previews/repo-1/pr-42 by default and Previews/repo-1/pr-43 for folder("pr-43").
    static QString folder(const QString &run = u"pr-42"_s) { return previewsRoot() + u"/repo-1/"_s + run; }

    // Forwards the task of the service and records each phase as it is reported. Phases are
    // appended, so a second launch in the same test adds to the first one's list. The callback
    // holds this, so the task has to finish before the fixture goes away.
    QCoro::Task<NativePreviewSession> launch(const NativePreviewRequest &request)
    {
        return service->launchPreview(request, [this](NativePreviewPhase phase) { phases.append(phase); });
    }

    FakeGitHub github;
    GitRepository author;
    QString mainCommit;
    QString headCommit;
    // Declared before the service because members are destroyed in reverse order: the service goes
    // first, the same order that use() keeps by hand.
    std::unique_ptr<FakeXcodeTools> xcode;
    std::unique_ptr<NativePreviewService> service;
    QList<NativePreviewPhase> phases;
};

} // namespace

// The full Mac path. The checkout, the derived data, the log and the process file share one run
// folder, and the session must point at exactly these places.
TEST_F(NativePreviewLaunchTest, BuildsThePullRequestHeadAndRunsTheMacApp)
{
    const NativePreviewSession session = await(launch(request()));

    const QString checkout = folder() + u"/checkout"_s;
    const QString derivedData = folder() + u"/DerivedData"_s;
    const QString app = derivedData + u"/Build/Products/Debug/Corvane.app"_s;
    const MacOSNativePreviewSession *mac = session.macOS();
    ASSERT_NE(mac, nullptr);
    EXPECT_EQ(mac->taskID, u"task-7"_s);
    EXPECT_EQ(mac->pullRequestNumber, 42);
    EXPECT_EQ(mac->headSha, headCommit);
    EXPECT_EQ(mac->appURL, QUrl::fromLocalFile(app));
    EXPECT_EQ(mac->checkoutURL, QUrl::fromLocalFile(checkout));
    EXPECT_EQ(mac->derivedDataURL, QUrl::fromLocalFile(derivedData));
    EXPECT_EQ(mac->buildLogURL, QUrl::fromLocalFile(folder() + u"/build.log"_s));
    EXPECT_TRUE(mac->ownsCheckout);
    EXPECT_TRUE(isAlive(mac->processIdentifier));

    EXPECT_EQ(phases, (QList{NativePreviewPhase::preparing, NativePreviewPhase::building, NativePreviewPhase::running}));
    EXPECT_EQ(service->activeSession(), session);
    EXPECT_TRUE(service->hasRunningProcess());
    EXPECT_FALSE(service->buildInProgress());
    // Git itself is asked for the commit, since the headSha in the session could match the request
    // even if something else had been checked out.
    EXPECT_EQ(GitRepository::gitIn(checkout, {u"rev-parse"_s, u"HEAD"_s}).trimmed(), headCommit.toUtf8());
    // The file holds the bare decimal number with no line break: for process 4711 it is exactly
    // "4711".
    EXPECT_EQ(readFile(folder() + u"/.preview-pid"_s), QByteArray::number(mac->processIdentifier));

    const QString log = QString::fromUtf8(readFile(folder() + u"/build.log"_s));
    // The log is checked by its start, its end and fixed parts in between, so the wording of other
    // tool output may change without breaking the test.
    EXPECT_TRUE(log.startsWith(u"Corvane Mac Preview\nRepository: corvane/app\nPull request: #42\nHead SHA: "_s
                               + headCommit + u"\n\n"_s))
        << log.toStdString();
    EXPECT_TRUE(log.contains(u"\nXcode project: "_s + checkout + u"/Corvane.xcodeproj\nScheme: Corvane\nDerivedData: "_s
                             + derivedData + u"\n\n"_s))
        << log.toStdString();
    EXPECT_TRUE(log.contains(u"** BUILD SUCCEEDED **"_s)) << log.toStdString();
    EXPECT_TRUE(log.endsWith(u"\nPreview launched with PID "_s + QString::number(mac->processIdentifier) + u".\n"_s))
        << log.toStdString();

    // The app itself runs in the checkout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !xcode->argumentLists(u"app"_s).isEmpty(); }, 5000));
    for (const FakeToolCall &call : xcode->calls()) {
        if (call.tool == u"app"_s) {
            // Compared in canonical form because a process may see its working directory with
            // symbolic links resolved, while the checkout path is built from unresolved parts.
            EXPECT_EQ(call.workingDirectory, QFileInfo(checkout).canonicalFilePath());
        }
    }
}

// Takes a picture of the log, the tool calls and the GitHub calls, makes two requests that must be
// refused, and compares. Launching and validating share the same rule: one running preview blocks
// both.
TEST_F(NativePreviewLaunchTest, RefusesASecondRequestWhileAPreviewRunsAndTouchesNothing)
{
    const NativePreviewSession running = await(launch(request()));
    // The app records its own start a moment after the launch returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !xcode->argumentLists(u"app"_s).isEmpty(); }, 5000));
    // These values are read only after the app has recorded its start. Taken earlier, the count
    // could grow by that late entry and the comparison below would fail although the refused
    // requests did nothing.
    const QByteArray log = readFile(folder() + u"/build.log"_s);
    const qsizetype toolCalls = xcode->calls().size();
    github.clearCalls();

    NativePreviewRequest other = request();
    // Another pull request number shows that the refusal covers the whole service and not just the
    // folder in use. It would also get its own folder, pr-43, so an early write would show.
    other.pullRequestNumber = 43;
    const auto launchError = failureOf<NativePreviewError>(launch(other));
    ASSERT_TRUE(launchError);
    EXPECT_EQ(launchError->kind(), NativePreviewError::Kind::previewAlreadyRunning);
    const auto validationError = failureOf<NativePreviewError>(service->runValidation(other, {}));
    ASSERT_TRUE(validationError);
    EXPECT_EQ(validationError->kind(), NativePreviewError::Kind::previewAlreadyRunning);

    EXPECT_FALSE(QFileInfo::exists(folder(u"pr-43"_s)));
    EXPECT_FALSE(QFileInfo::exists(LocalPullRequestCheckoutService::applicationSupportPath() + u"/Validations"_s));
    EXPECT_EQ(readFile(folder() + u"/build.log"_s), log);
    EXPECT_EQ(xcode->calls().size(), toolCalls);
    EXPECT_TRUE(github.calls().isEmpty());
    EXPECT_EQ(service->activeSession(), running);
    EXPECT_TRUE(isAlive(running.macOS()->processIdentifier));
}

// Each case breaks one field and keeps the other valid, so each check is proved on its own: an
// empty repository id with number 42, then a good id with number 0.
TEST_F(NativePreviewLaunchTest, RefusesARequestWithoutARepositoryChange)
{
    struct Case {
        const char *name;
        QString repositoryID;
        qint64 pullRequestNumber;
    };
    const Case cases[] = {
        {"no repository id", u""_s, 42},
        {"no pull request", u"repo/1"_s, 0},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        NativePreviewRequest bad = request();
        bad.repositoryID = testCase.repositoryID;
        bad.pullRequestNumber = testCase.pullRequestNumber;
        const auto error = failureOf<NativePreviewError>(launch(bad));
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, NativePreviewError::unavailable(u"The task does not contain a valid repository change."_s));
        EXPECT_FALSE(service->buildInProgress());
        // SetUp removed the support folder, so a previews root found here could only come from
        // this launch. Together with the empty phase list it shows that the request is checked
        // before any work begins.
        EXPECT_FALSE(QFileInfo::exists(previewsRoot()));
        EXPECT_TRUE(phases.isEmpty());
    }
}

// With a retained worktree the service builds in place instead of fetching. It must first confirm
// that the worktree still exists and still stands at the requested commit, or it would build code
// other than what the task completed.
TEST_F(NativePreviewLaunchTest, BuildsARetainedWorktreeOnlyWhileItIsAtTheHead)
{
    // An existing folder without a git repository: it is there to be found but has no head to
    // read, which must count as a mismatch and not as a missing worktree.
    QTemporaryDir notARepository;
    struct Case {
        const char *name;
        QString worktree;
        QString headSha;
        std::optional<QString> failure; // none: it launches
    };
    // The first case asks for the same hash in capitals, so "ab12" and "AB12" have to count as the
    // same commit. The other three must fail, each with the message of its own reason.
    const Case cases[] = {
        {"head in other letter case", author.path(), headCommit.toUpper(), std::nullopt},
        {"another head", author.path(), mainCommit,
         u"The retained local Task worktree no longer matches the completed Task commit."_s},
        {"head unreadable", notARepository.path(), headCommit,
         u"The retained local Task worktree no longer matches the completed Task commit."_s},
        {"worktree gone", author.path() + u"/gone"_s, headCommit,
         u"The completed local Task worktree is no longer available."_s},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new service is needed in each round: the first case leaves a preview running, and the
        // same service would refuse the later ones as already running. New tools also make the
        // check for no xcodebuild calls valid.
        use(FakeXcodeScenario::macApplication());
        github.clearCalls();
        NativePreviewRequest retained = request();
        retained.retainedTaskWorktree = testCase.worktree;
        retained.headSha = testCase.headSha;

        if (!testCase.failure) {
            const NativePreviewSession session = await(launch(retained));
            ASSERT_NE(session.macOS(), nullptr);
            EXPECT_EQ(session.checkoutURL(), QUrl::fromLocalFile(author.path()));
            // The worktree belongs to the task and not to the preview, so the session must not
            // claim it as its own.
            EXPECT_FALSE(session.ownsCheckout());
            EXPECT_TRUE(isAlive(session.macOS()->processIdentifier));
            const QList<QStringList> builds = xcode->argumentLists(u"xcodebuild"_s);
            ASSERT_FALSE(builds.isEmpty());
            EXPECT_TRUE(builds.last().contains(author.path() + u"/Corvane.xcodeproj"_s));
        } else {
            const auto error = failureOf<NativePreviewError>(launch(retained));
            ASSERT_TRUE(error);
            EXPECT_EQ(*error, NativePreviewError::checkoutFailed(*testCase.failure,
                                                                 QUrl::fromLocalFile(folder() + u"/build.log"_s)));
            EXPECT_TRUE(xcode->argumentLists(u"xcodebuild"_s).isEmpty());
            EXPECT_FALSE(service->activeSession());
        }
        // Holds for both outcomes: neither a launch nor a refusal may fall back to a fresh
        // checkout or contact GitHub.
        EXPECT_FALSE(QFileInfo::exists(folder() + u"/checkout"_s));
        EXPECT_TRUE(github.calls().isEmpty());
        EXPECT_FALSE(service->buildInProgress());
    }
}

TEST_F(NativePreviewLaunchTest, BuildsATvOSProjectButRefusesToStartIt)
{
    // Changes the project to the tvOS SDK in a new commit. The pull request ref is moved to that
    // commit and the request gets its hash, as the head from SetUp still holds the Mac project.
    author.write(u"Corvane.xcodeproj/project.pbxproj"_s, "{ buildSettings = { SDKROOT = appletvos; }; }\n");
    const QString tvHead = author.commit(u"tv app"_s);
    github.publish(repository, author.path(), tvHead, u"refs/pull/42/head"_s);
    FakeXcodeScenario scenario = FakeXcodeScenario::macApplication();
    // The settings describe an ordinary application product, so the refusal has to come from the
    // platform and not from the kind of product.
    scenario.answers[u"settings"_s] = {.standardOutput = "    PRODUCT_NAME = Corvane\n"
                                                         "    WRAPPER_EXTENSION = app\n"
                                                         "    PRODUCT_TYPE = com.apple.product-type.application\n"};
    use(scenario);
    NativePreviewRequest tv = request(NativePreviewPlatform::tvOSSimulator);
    tv.headSha = tvHead;

    const auto error = failureOf<NativePreviewError>(launch(tv));

    ASSERT_TRUE(error);
    EXPECT_EQ(*error, NativePreviewError::unavailable(
                          u"Only Mac and iOS Simulator application previews can be launched."_s));
    const QList<QStringList> xcodebuildCalls = xcode->argumentLists(u"xcodebuild"_s);
    ASSERT_FALSE(xcodebuildCalls.isEmpty());
    // The last argument of the last call is the build action. It shows that the project was really
    // built and that the refusal came only afterwards, at the point of starting the app.
    EXPECT_EQ(xcodebuildCalls.last().last(), u"build"_s);
    EXPECT_TRUE(xcode->simctlCalls().isEmpty());
    const QString log = QString::fromUtf8(readFile(folder() + u"/build.log"_s));
    EXPECT_TRUE(log.startsWith(u"Corvane tvOS Simulator Preview\n"_s)) << log.toStdString();
    EXPECT_TRUE(log.endsWith(u"\nERROR: Only Mac and iOS Simulator application previews can be launched.\n"_s))
        << log.toStdString();
    // The running phase is missing because it belongs to a started app; the failure ends the
    // sequence after building.
    EXPECT_EQ(phases, (QList{NativePreviewPhase::preparing, NativePreviewPhase::building}));
    EXPECT_FALSE(service->activeSession());
    EXPECT_FALSE(service->buildInProgress());
}

// Crosses two platforms with two points of failure. The same fault has a different error kind on
// each platform, but the log location, the closing log line and the state left behind must be the
// same.
TEST_F(NativePreviewLaunchTest, ReportsFailuresInThePlatformsOwnFormAndLogsThem)
{
    const QByteArray devices = fakeXcode::simulatorListJSON(
        {{.runtimeIdentifier = u"com.apple.CoreSimulator.SimRuntime.iOS-17-0"_s, .udid = u"UDID-1"_s,
          .name = u"iPhone 15"_s}});
    // The compiler message goes to standard error and the progress line to standard output, so the
    // message check below shows that text from the error stream reaches the user.
    const FakeToolAnswer failingBuild{.standardOutput = "Compiling App.swift\n",
                                      .standardError = "error: cannot find 'hello' in scope\n",
                                      .status = 65};
    using Kind = NativePreviewError::Kind;
    struct Case {
        const char *name;
        NativePreviewPlatform platform;
        bool checkoutFails;
        Kind kind;
    };
    const Case cases[] = {
        {"Mac checkout", NativePreviewPlatform::macOS, true, Kind::checkoutFailed},
        {"iOS checkout", NativePreviewPlatform::iOSSimulator, true, Kind::iOSPreviewCheckoutFailed},
        {"Mac build", NativePreviewPlatform::macOS, false, Kind::buildFailed},
        {"iOS build", NativePreviewPlatform::iOSSimulator, false, Kind::iOSPreviewBuildFailed},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FakeXcodeScenario scenario = testCase.platform == NativePreviewPlatform::macOS
            ? FakeXcodeScenario::macApplication()
            : FakeXcodeScenario::iOSApplication(u"Corvane"_s, u"16.0"_s, devices);
        scenario.answers[u"build"_s] = failingBuild;
        use(scenario);
        // The list outlives a round of the loop. Without this, the second round would count the
        // phases of the first one too.
        phases.clear();
        NativePreviewRequest failing = request(testCase.platform);
        if (testCase.checkoutFails) {
            // No repository of this name was added to the fake GitHub, so the checkout fails. Both
            // names are changed together so that the request still does not look like a fork.
            failing.repositoryFullName = u"corvane/missing"_s;
            failing.headRepository = failing.repositoryFullName;
        }

        const auto error = failureOf<NativePreviewError>(launch(failing));

        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), testCase.kind);
        EXPECT_EQ(error->buildLogURL(), QUrl::fromLocalFile(folder() + u"/build.log"_s));
        if (!testCase.checkoutFails) {
            EXPECT_TRUE(error->message().contains(u"error: cannot find 'hello' in scope"_s))
                << error->message().toStdString();
        }
        const QString log = QString::fromUtf8(readFile(folder() + u"/build.log"_s));
        // The last log line repeats the error that the caller receives, so the log alone is enough
        // to see why a launch ended.
        EXPECT_TRUE(log.endsWith(u"\nERROR: "_s + error->errorDescription() + u"\n"_s)) << log.toStdString();
        // A failed checkout stops after preparing, which gives 1 phase; a failed build has also
        // reported building, which gives 2. The scripted build failure is set in all cases but is
        // not reached when the checkout fails.
        EXPECT_EQ(phases.size(), testCase.checkoutFails ? 1 : 2);
        EXPECT_FALSE(service->buildInProgress());
        EXPECT_FALSE(service->activeSession());
        EXPECT_TRUE(xcode->simctlCalls().isEmpty());
    }
}

TEST_F(NativePreviewLaunchTest, AFailedLaunchKeepsItsCheckoutAndTheNextOneStartsANewLog)
{
    FakeXcodeScenario scenario = FakeXcodeScenario::macApplication();
    scenario.answers[u"build"_s] = {.standardError = "error: broken\n", .status = 65};
    use(scenario);
    // The first launch only sets the scene: it must fail after the checkout and leave its folders
    // behind, which the next two lines confirm before the second attempt.
    ASSERT_TRUE(failureOf<NativePreviewError>(launch(request())));
    ASSERT_TRUE(QFileInfo(folder() + u"/checkout/Sources/App.swift"_s).isFile());
    ASSERT_TRUE(QFileInfo(folder() + u"/DerivedData"_s).isDir());

    // Changes the answer in place instead of calling use(), so the second launch runs on the same
    // service and shows that a failed one does not block it.
    xcode->setAnswer(u"build"_s, {.standardOutput = "** BUILD SUCCEEDED **\n"});
    const NativePreviewSession session = await(launch(request()));

    EXPECT_EQ(session.checkoutURL(), QUrl::fromLocalFile(folder() + u"/checkout"_s));
    const QString log = QString::fromUtf8(readFile(folder() + u"/build.log"_s));
    EXPECT_TRUE(log.startsWith(u"Corvane Mac Preview\n"_s));
    // The first log ended with an ERROR line. Its absence shows that the log was started again and
    // not appended to.
    EXPECT_FALSE(log.contains(u"ERROR:"_s)) << log.toStdString();
}

TEST_F(NativePreviewLaunchTest, StartsASimulatorPreviewWithAMarkerAndNoProcess)
{
    // The only device is listed as shut down, so the preview has to boot it. That is why
    // wasBootedByCorvane is expected to be true in both the session and the marker.
    const QByteArray devices = fakeXcode::simulatorListJSON(
        {{.runtimeIdentifier = u"com.apple.CoreSimulator.SimRuntime.iOS-17-0"_s, .udid = u"UDID-1"_s,
          .name = u"iPhone 15"_s, .state = u"Shutdown"_s}});
    use(FakeXcodeScenario::iOSApplication(u"Corvane"_s, u"16.0"_s, devices));

    const NativePreviewSession session = await(launch(request(NativePreviewPlatform::iOSSimulator)));

    const QString app = folder() + u"/DerivedData/Build/Products/Debug-iphonesimulator/Corvane.app"_s;
    const IOSSimulatorNativePreviewSession *simulator = session.iOSSimulator();
    ASSERT_NE(simulator, nullptr);
    EXPECT_EQ(simulator->simulatorUDID, u"UDID-1"_s);
    EXPECT_EQ(simulator->bundleIdentifier, u"com.example.corvane"_s);
    EXPECT_EQ(simulator->appURL, QUrl::fromLocalFile(app));
    EXPECT_EQ(simulator->checkoutURL, QUrl::fromLocalFile(folder() + u"/checkout"_s));
    EXPECT_TRUE(simulator->wasBootedByCorvane);
    EXPECT_TRUE(simulator->ownsCheckout);
    EXPECT_EQ(phases, (QList{NativePreviewPhase::preparing, NativePreviewPhase::building, NativePreviewPhase::running}));
    EXPECT_EQ(service->activeSession(), session);
    // The app runs inside the simulator, so the service has an active session but no process of
    // its own. Code that asks whether a preview is active must not rely on hasRunningProcess
    // alone.
    EXPECT_FALSE(service->hasRunningProcess());
    EXPECT_FALSE(service->buildInProgress());

    const QList<QStringList> simctl = xcode->simctlCalls();
    // The index is -1 when a command is missing. Requiring install to be at least 0 and launch to
    // be greater than install therefore proves that both ran, in this order: with install at 2, a
    // missing launch gives -1 and fails.
    const qsizetype install = simctl.indexOf(QStringList{u"install"_s, u"UDID-1"_s, app});
    const qsizetype started = simctl.indexOf(QStringList{u"launch"_s, u"UDID-1"_s, u"com.example.corvane"_s});
    EXPECT_GE(install, 0);
    EXPECT_GT(started, install);

    EXPECT_FALSE(QFileInfo::exists(folder() + u"/.preview-pid"_s));
    // The marker takes the place of the process file. It is decoded and compared as a value, so
    // the layout of the JSON text does not matter.
    EXPECT_EQ(IOSSimulatorPreviewMarker::decode(readFile(folder() + u"/.preview-ios-simulator.json"_s)),
              (IOSSimulatorPreviewMarker{.simulatorUDID = u"UDID-1"_s,
                                         .bundleIdentifier = u"com.example.corvane"_s,
                                         .wasBootedByCorvane = true}));
    const QString log = QString::fromUtf8(readFile(folder() + u"/build.log"_s));
    EXPECT_TRUE(log.startsWith(u"Corvane iOS Simulator Preview\n"_s)) << log.toStdString();
    EXPECT_TRUE(log.endsWith(u"\nPreview launched on iPhone 15 (UDID-1).\n"_s)) << log.toStdString();
}

TEST(NativePreviewLaunchWithoutXcodeTest, IsUnavailableAndMakesNoFolder)
{
    NativePreviewService service;
    // A service made without tools depends on what the machine offers, so the case can only be
    // tested where Xcode is absent.
    if (service.isXcodeAvailable())
        GTEST_SKIP() << "this machine has Xcode";
    NativePreviewRequest request{
        .repositoryID = u"no-xcode"_s,
        .repositoryFullName = repository,
        .taskID = u"task-1"_s,
        .pullRequestNumber = 5,
        .sourceBranch = branch,
        .headSha = u"0123456789abcdef0123456789abcdef01234567"_s,
    };
    // Stays false only if the refusal comes before the first phase is reported.
    bool reported = false;

    const auto error = failureOf<NativePreviewError>(
        service.launchPreview(request, [&reported](NativePreviewPhase) { reported = true; }));

    ASSERT_TRUE(error);
    EXPECT_EQ(*error, NativePreviewError::unavailable(nativePreview::xcodeMissing));
    EXPECT_FALSE(QFileInfo::exists(previewsRoot() + u"/no-xcode"_s));
    EXPECT_FALSE(reported);
    EXPECT_FALSE(service.buildInProgress());
}

// Starts bundles directly, without a build. The executable is found by the bundle name without its
// last suffix, so "My.App.app" must lead to "My.App"; cutting at the first dot would look for
// "My". A file with another name, or one that may not be executed, gives the same "not found"
// error.
TEST(NativePreviewMacApplicationTest, StartsTheBundlesOwnExecutableInTheGivenFolder)
{
    struct Case {
        const char *name;
        QString bundle;
        QString executable;
        bool executableBit;
        bool starts;
    };
    const Case cases[] = {
        {"named after the bundle", u"My App.app"_s, u"My App"_s, true, true},
        {"dotted bundle name", u"My.App.app"_s, u"My.App"_s, true, true},
        {"executable named otherwise", u"My App.app"_s, u"Other"_s, true, false},
        {"not executable", u"My App.app"_s, u"My App"_s, false, false},
    };
    // Set in the environment of the test itself. The script writes the value to a file, which
    // shows that the launched app inherits the environment.
    const ScopedVariable mark("CORVANE_LAUNCH_TEST_MARK", "inherited");
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QTemporaryDir root;
        QTemporaryDir workingFolder;
        const QString bundle = root.filePath(testCase.bundle);
        const QString executable = bundle + u"/Contents/MacOS/"_s + testCase.executable;
        QDir().mkpath(QFileInfo(executable).absolutePath());
        QFile script(executable);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script records its real folder first and the variable second, so once the second
        // file has content the first is complete. The final exec replaces the shell with sleep,
        // which keeps the process number and leaves no child behind when the process is stopped.
        script.write("#!/bin/sh\necho noise\npwd -P > '" + QFile::encodeName(root.filePath(u"where"_s))
                     + "'\nprintf %s \"$CORVANE_LAUNCH_TEST_MARK\" > '" + QFile::encodeName(root.filePath(u"mark"_s))
                     + "'\nexec sleep 30\n");
        script.close();
        // A file newly created by QFile has no execute permission, so skipping this call is enough
        // to make the "not executable" case.
        if (testCase.executableBit)
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QUrl log = QUrl::fromLocalFile(root.filePath(u"build.log"_s));
        NativePreviewService service;

        if (!testCase.starts) {
            const auto error = failureOf<NativePreviewError>(
                service.launchMacApplication(bundle, workingFolder.path(), log));
            ASSERT_TRUE(error);
            EXPECT_EQ(*error, NativePreviewError::launchFailed(u"The built application executable was not found."_s, log));
            continue;
        }
        const std::unique_ptr<RunningProcess> process =
            await(service.launchMacApplication(bundle, workingFolder.path(), log));
        ASSERT_TRUE(process);
        // Waits for content and not just for the file, because the shell creates the file empty
        // before printf fills it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !readFile(root.filePath(u"mark"_s)).isEmpty(); }, 5000));
        EXPECT_EQ(readFile(root.filePath(u"where"_s)).trimmed(),
                  QFile::encodeName(QFileInfo(workingFolder.path()).canonicalFilePath()));
        EXPECT_EQ(readFile(root.filePath(u"mark"_s)), "inherited");
        EXPECT_TRUE(process->isRunning());
        // The process is stopped before the round ends, since its working folder is one of the
        // temporary folders removed there.
        await(process->stop());
    }
}

// For a branch-only run the folder name comes from the task id, here 100 characters long. The
// expected path is taken from previewDirectory, so the test holds for any shortening as long as
// the checkout uses the same name.
TEST_F(NativePreviewLaunchTest, ALongTaskIdsCheckoutLandsInItsPreviewFolderAndGoesWithIt)
{
    NativePreviewRequest branchRequest = request();
    branchRequest.branchOnly = true;
    branchRequest.taskID = QString(100, u'a');

    const NativePreviewSession session = await(launch(branchRequest));

    const QString previewFolder = NativePreviewService::previewDirectory(branchRequest);
    EXPECT_EQ(session.checkoutURL(), QUrl::fromLocalFile(previewFolder + u"/checkout"_s));
    EXPECT_TRUE(QFileInfo::exists(previewFolder + u"/checkout/.git"_s));
    // Exactly one entry means that the checkout did not end up in a second folder under a
    // differently shortened name. Such a folder would be left over when the preview is stopped.
    EXPECT_EQ(QDir(previewsRoot() + u"/repo-1"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);

    // Stopping a preview that owns its checkout removes the whole run folder, unlike a failed
    // launch, which keeps its checkout and derived data for the next attempt.
    await(service->stopPreview(session));
    EXPECT_FALSE(QFileInfo::exists(previewFolder));
    EXPECT_TRUE(QDir(previewsRoot() + u"/repo-1"_s).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}
