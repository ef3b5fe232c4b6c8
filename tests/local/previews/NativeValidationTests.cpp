/*
 * Runs native validations through NativePreviewService against a fake GitHub and scripted Xcode
 * tools, then checks what comes back and what stays on disk. The fixture publishes one head commit
 * under a branch ref and a pull request ref, and validate() starts a run whose reported phases
 * collect in the fixture. Tests choose how the tools behave with use(), which replaces both the
 * tools and the service, so a service setting has to follow it. After a run they compare the
 * result or the error, the end of validation.log, the recorded tool calls and the entries left in
 * the run's folder.
 */
#include "local/previews/NativePreviewService.h"

#include "FakeXcodeTools.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/Files.h"
#include "support/GitRepository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString repository = u"corvane/app"_s;
const QString branch = u"feature/login"_s;
// The first and last visible characters take three bytes each in UTF-8, so the marker is 42 bytes
// long although it has 38 characters. The log limit counts bytes, which is why the size matters to
// the cutting test.
const QByteArray omissionMarker = "\xE2\x80\xA6 earlier validation output omitted \xE2\x80\xA6\n";

QString validationsRoot() { return LocalPullRequestCheckoutService::applicationSupportPath() + u"/Validations"_s; }

// Every entry of the folder, hidden ones included.
QStringList entries(const QString &folder)
{
    // A folder that does not exist gives an empty list, so comparing the result with a single
    // expected name also fails when the folder itself is gone.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A pull request (42) and its branch, whose head adds an app's source to a
// repository with a Mac Xcode project, served by the fake GitHub.
class NativeValidationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The support folder outlives a single test. Without this, a folder left by an earlier
        // test would break the checks that a refused request creates nothing.
        QDir(LocalPullRequestCheckoutService::applicationSupportPath()).removeRecursively();
        author.write(u"Corvane.xcodeproj/project.pbxproj"_s, "// !$*UTF8*$!\n{ objects = {}; }\n");
        mainCommit = author.commitFile(u"README.md"_s, "hello\n", u"first"_s);
        headCommit = author.commitFile(u"Sources/App.swift"_s, "print(\"hello\")\n", u"app"_s);
        github.addRepository(repository);
        github.publish(repository, author.path(), mainCommit, u"refs/heads/main"_s);
        // The branch and the pull request point at the same commit, so one headSha is right for
        // both kinds of request.
        github.publish(repository, author.path(), headCommit, u"refs/heads/"_s + branch);
        github.publish(repository, author.path(), headCommit, u"refs/pull/42/head"_s);
        use(FakeXcodeScenario::macApplication());
    }

    // Starts over with a fresh call record and a fresh service. A timeout set earlier or a preview
    // session held by the old service does not carry over.
    void use(const FakeXcodeScenario &scenario)
    {
        // The old service goes first because it was built with the tools of the FakeXcodeTools
        // object that the next line destroys.
        service.reset();
        xcode = std::make_unique<FakeXcodeTools>(scenario);
        service = std::make_unique<NativePreviewService>(xcode->tools(), ToolPaths{.git = github.gitPath()});
    }

    // Describes the published head. The repository ID and the task ID hold a slash and a space on
    // purpose of the folder checks: both must be turned into characters fit for one path
    // component. With branchOnly the pull request number is 0, which is refused when branchOnly is
    // false.
    NativePreviewRequest request(bool branchOnly = false) const
    {
        return NativePreviewRequest{
            .sourceRepository = std::nullopt,
            .retainedTaskWorktree = std::nullopt,
            .repositoryID = u"repo/1"_s,
            .repositoryFullName = repository,
            .taskID = u"7/a b"_s,
            .pullRequestNumber = branchOnly ? 0 : 42,
            .sourceBranch = branch,
            .headSha = headCommit,
            .headRepository = repository,
            .branchOnly = branchOnly,
            .changedPaths = {u"Sources/App.swift"_s},
            .platform = NativePreviewPlatform::macOS,
        };
    }

    // The run's folder as the service is expected to name it: "repo/1" becomes "repo-1", and task
    // "7/a b" with pull request 42 becomes "task-7-a-b-pr-42". A branch-only run ends in "-branch"
    // instead, so its test passes the name in.
    static QString folder(const QString &run = u"task-7-a-b-pr-42"_s)
    {
        return validationsRoot() + u"/repo-1/"_s + run;
    }
    static QString log() { return folder() + u"/validation.log"_s; }

    // Hands on the service's own task and is no coroutine itself. Phases are appended to the
    // fixture's list, which nothing here empties, so a test that validates more than once clears
    // it before comparing.
    QCoro::Task<NativeValidationResult> validate(const NativePreviewRequest &request)
    {
        return service->runValidation(request, [this](NativeValidationPhase phase) { phases.append(phase); });
    }

    // Looks only at the most recent recorded xcodebuild call, and tells a build from the earlier
    // calls by its last argument. It does not notice that a build has ended, so callers give the
    // fake build a long sleep.
    bool buildIsRunning() const
    {
        const QList<QStringList> calls = xcode->argumentLists(u"xcodebuild"_s);
        return !calls.isEmpty() && calls.last().last() == u"build"_s;
    }

    // Runs `body` once the (sleeping) fake build has started.
    void onceTheBuildRuns(QTimer &poll, std::function<void()> body)
    {
        // The timer fires only while an event loop runs, so the polling can be set up before the
        // validation starts and does its work inside await(). The caller's timer is captured by
        // reference and must outlive the wait.
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, &poll, [this, &poll, body] {
            if (!buildIsRunning())
                return;
            // Stopping comes before the body, because a body that runs an event loop of its own
            // would otherwise be entered again by the next tick.
            poll.stop();
            body();
        });
        poll.start();
    }

    // Holds after success, failure and cancellation alike: the checkout and DerivedData are gone,
    // the log is kept, and the service no longer counts a validation as running. It looks at the
    // default pull request folder, so a branch-only run needs its own check.
    void expectFinished() const
    {
        EXPECT_EQ(entries(folder()), QStringList{u"validation.log"_s});
        EXPECT_FALSE(service->validationInProgress());
    }

    FakeGitHub github;
    GitRepository author;
    QString mainCommit;
    QString headCommit;
    // Declared before the service so that it is destroyed after it, the same order that use()
    // follows.
    std::unique_ptr<FakeXcodeTools> xcode;
    std::unique_ptr<NativePreviewService> service;
    QList<NativeValidationPhase> phases;
};

} // namespace

// Runs the same head once as a pull request and once as a bare task branch. The two differ in the
// folder name, the label in the log's header and the wording of the summary, while the build
// itself must be the same.
TEST_F(NativeValidationTest, PassesTheExactHeadAndKeepsOnlyItsLog)
{
    struct Case {
        const char *name;
        bool branchOnly;
        QString run;
        QString label;
        QString summary;
    };
    const Case cases[] = {
        {"pull request", false, u"task-7-a-b-pr-42"_s, u"Pull request: #42"_s,
         u"The exact PR head passed native validation on this Mac."_s},
        {"task branch", true, u"task-7-a-b-branch"_s, u"Task branch: feature/login"_s,
         u"The exact task branch passed native validation on this Mac."_s},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Gives each case an empty call record, so that the last xcodebuild call and the simctl
        // check concern this case alone.
        use(FakeXcodeScenario::macApplication());
        phases.clear();
        const QString run = folder(testCase.run);
        const QString runLog = run + u"/validation.log"_s;

        const NativeValidationResult result = await(validate(request(testCase.branchOnly)));

        EXPECT_EQ(result, (NativeValidationResult{.headSha = headCommit,
                                                  .status = u"passed"_s,
                                                  .summary = testCase.summary,
                                                  .logURL = QUrl::fromLocalFile(runLog)}));
        EXPECT_EQ(phases,
                  (QList{NativeValidationPhase::preparing, NativeValidationPhase::building, NativeValidationPhase::saving}));
        const QString text = QString::fromUtf8(readFile(runLog));
        EXPECT_TRUE(text.startsWith(u"Corvane Mac validation\nRepository: corvane/app\n"_s + testCase.label
                                    + u"\nHead SHA: "_s + headCommit + u"\n\n"_s))
            << text.toStdString();
        EXPECT_TRUE(text.contains(u"\nXcode project: "_s + run + u"/checkout/Corvane.xcodeproj\nScheme: Corvane\nSDK: "
                                  u"macosx\nDerivedData: "_s
                                  + run + u"/DerivedData\n\n"_s))
            << text.toStdString();
        EXPECT_TRUE(text.contains(u"** BUILD SUCCEEDED **"_s));
        const QList<QStringList> calls = xcode->argumentLists(u"xcodebuild"_s);
        ASSERT_FALSE(calls.isEmpty());
        const QStringList build = calls.last();
        // Takes the flag together with the argument after it. If the flag is missing, indexOf
        // gives -1 and the slice cannot equal the expected pair, so the check fails rather than
        // reading out of range.
        EXPECT_EQ(build.mid(build.indexOf(u"-derivedDataPath"_s), 2),
                  (QStringList{u"-derivedDataPath"_s, run + u"/DerivedData"_s}));
        // A Mac build names no destination, unlike the simulator build further down, which must
        // pass a generic one.
        EXPECT_FALSE(build.contains(u"-destination"_s));
        EXPECT_EQ(entries(run), QStringList{u"validation.log"_s});
        EXPECT_FALSE(service->validationInProgress());
        EXPECT_TRUE(xcode->simctlCalls().isEmpty());
    }
}

// Covers both sources of the failure message: the end of the build's output when it can be read as
// text, and the exit status when it cannot.
TEST_F(NativeValidationTest, ABuildFailureCarriesTheLogsTailAndKeepsTheLog)
{
    struct Case {
        const char *name;
        FakeToolAnswer build;
        std::function<void(const QString &)> checkMessage;
    };
    const Case cases[] = {
        {"tail of the log", {.standardError = "error: cannot find 'hello' in scope\n", .status = 65},
         [](const QString &message) {
             // The output ends in a newline but the expected message does not, so the tail has to
             // be trimmed before it is used.
             EXPECT_TRUE(message.endsWith(u"error: cannot find 'hello' in scope"_s)) << message.toStdString();
         }},
        {"log not UTF-8", {.standardOutput = "\xFF\xFE broken\n", .status = 65},
         [](const QString &message) { EXPECT_EQ(message, u"xcodebuild exited with status 65."_s); }},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FakeXcodeScenario scenario = FakeXcodeScenario::macApplication();
        // Replaces only the answer to the build step. The steps before it still succeed, so the
        // run gets as far as the building phase.
        scenario.answers[u"build"_s] = testCase.build;
        use(scenario);
        phases.clear();

        const auto error = failureOf<NativePreviewError>(validate(request()));

        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), NativePreviewError::Kind::buildFailed);
        EXPECT_EQ(error->buildLogURL(), QUrl::fromLocalFile(log()));
        testCase.checkMessage(error->message());
        // The error is also written as the log's last line, so the file explains the failure
        // without the exception.
        EXPECT_TRUE(readFile(log()).endsWith("\nERROR: " + error->errorDescription().toUtf8() + "\n"));
        // The saving phase is reported for a passed run only, even though a failed run keeps its
        // log too.
        EXPECT_EQ(phases, (QList{NativeValidationPhase::preparing, NativeValidationPhase::building}));
        expectFinished();
    }
}

// A fetch that fails is reported with the same error kind as a failed build, and still leaves a
// log. The message is what tells the two apart, and no xcodebuild call may have been made.
TEST_F(NativeValidationTest, ACheckoutFailureIsABuildFailure)
{
    NativePreviewRequest missing = request();
    missing.repositoryFullName = u"corvane/missing"_s;
    // Both names have to change, since a request that still named the published repository as its
    // head would offer a place where the commit exists.
    missing.headRepository = missing.repositoryFullName;

    const auto error = failureOf<NativePreviewError>(validate(missing));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), NativePreviewError::Kind::buildFailed);
    EXPECT_TRUE(error->message().startsWith(u"The current head for pull request #42 could not be fetched from GitHub: "_s))
        << error->message().toStdString();
    EXPECT_TRUE(xcode->argumentLists(u"xcodebuild"_s).isEmpty());
    EXPECT_TRUE(readFile(log()).endsWith("\nERROR: " + error->message().toUtf8() + "\n"));
    expectFinished();
}

TEST_F(NativeValidationTest, StopsACommandPastItsDeadline)
{
    FakeXcodeScenario scenario = FakeXcodeScenario::macApplication();
    scenario.answers[u"build"_s] = {.sleepSeconds = 30};
    use(scenario);
    // Set after use(), which builds a new service. One second against a build that sleeps for 30
    // makes the deadline the only way for this run to end early.
    service->setValidationCommandTimeout(1000ms);

    const auto error = failureOf<NativePreviewError>(validate(request()));

    ASSERT_TRUE(error);
    // Compares the whole error, so the link to the kept log is checked along with the kind.
    EXPECT_EQ(*error, NativePreviewError::validationTimedOut(QUrl::fromLocalFile(log())));
    EXPECT_TRUE(readFile(log()).endsWith(
        "\nERROR: Mac validation timed out. The temporary validation checkout was cleaned up.\n"));
    expectFinished();
}

TEST_F(NativeValidationTest, CancellingStopsTheRunningBuild)
{
    FakeXcodeScenario scenario = FakeXcodeScenario::macApplication();
    scenario.answers[u"build"_s] = {.sleepSeconds = 30};
    use(scenario);
    QTimer poll;
    // The cancel comes from a timer tick inside await(), while the build sleeps, so it interrupts
    // a running command rather than a run that has yet to reach one.
    onceTheBuildRuns(poll, [this] { service->cancelValidation(); });

    bool cancelled = false;
    // A cancelled run must surface as CancellationError. Other exceptions are caught separately so
    // that the test reports their text and still checks the log and the folder.
    try {
        await(validate(request()));
    } catch (const CancellationError &) {
        cancelled = true;
    } catch (const std::exception &error) {
        ADD_FAILURE() << "failed otherwise: " << error.what();
    }

    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(readFile(log()).endsWith("\nERROR: Validation was cancelled.\n"));
    EXPECT_EQ(phases, (QList{NativeValidationPhase::preparing, NativeValidationPhase::building}));
    expectFinished();
}

// A QCoro task starts running when it is called, not when it is awaited. The run has therefore
// reported its first phase by the time validate() returns, and the cancel arrives before the event
// loop can deliver anything from git.
TEST_F(NativeValidationTest, ACancelDuringTheCheckoutStartsNoXcodebuild)
{
    // The run is waiting for git when the cancel comes.
    QCoro::Task<NativeValidationResult> run = validate(request());
    service->cancelValidation();

    // The task can be moved but not copied, so the named variable has to be given up to await().
    EXPECT_THROW(await(std::move(run)), CancellationError);

    EXPECT_TRUE(xcode->argumentLists(u"xcodebuild"_s).isEmpty());
    EXPECT_TRUE(readFile(log()).endsWith("\nERROR: Validation was cancelled.\n"));
    EXPECT_EQ(phases, QList{NativeValidationPhase::preparing});
    expectFinished();
}

TEST_F(NativeValidationTest, RefusesALaunchOrASecondRunWhileOneRuns)
{
    FakeXcodeScenario scenario = FakeXcodeScenario::macApplication();
    scenario.answers[u"build"_s] = {.sleepSeconds = 30};
    use(scenario);
    NativePreviewRequest other = request();
    // A different pull request would use a different folder. A refusal therefore shows that the
    // service allows one validation at a time, not that two runs clash over a path.
    other.pullRequestNumber = 43;
    std::optional<NativePreviewError> launchRefusal;
    std::optional<NativePreviewError> validationRefusal;
    QTimer poll;
    onceTheBuildRuns(poll, [&] {
        launchRefusal = failureOf<NativePreviewError>(service->launchPreview(other, {}));
        validationRefusal = failureOf<NativePreviewError>(service->runValidation(other, {}));
        // Ends the first run at once instead of waiting out its 30 seconds, and makes the await
        // below throw CancellationError.
        service->cancelValidation();
    });

    EXPECT_THROW(await(validate(request())), CancellationError);

    ASSERT_TRUE(launchRefusal);
    EXPECT_EQ(launchRefusal->kind(), NativePreviewError::Kind::previewAlreadyRunning);
    ASSERT_TRUE(validationRefusal);
    EXPECT_EQ(validationRefusal->kind(), NativePreviewError::Kind::previewAlreadyRunning);
    // A refused request must leave no trace, so neither the second validation's folder nor the
    // previews folder may appear.
    EXPECT_FALSE(QFileInfo::exists(folder(u"task-7-a-b-pr-43"_s)));
    EXPECT_FALSE(QFileInfo::exists(LocalPullRequestCheckoutService::applicationSupportPath() + u"/Previews"_s));
    expectFinished();
}

// A preview that has finished launching does not block a validation, whereas a validation in
// progress blocks a launch. The validation must also leave the preview's session as it was.
TEST_F(NativeValidationTest, RunsBesideASimulatorPreviewAndLaunchesNothing)
{
    const QByteArray devices = fakeXcode::simulatorListJSON(
        {{.runtimeIdentifier = u"com.apple.CoreSimulator.SimRuntime.iOS-17-0"_s, .udid = u"UDID-1"_s,
          .name = u"iPhone 15"_s, .state = u"Booted"_s}});
    use(FakeXcodeScenario::iOSApplication(u"Corvane"_s, u"16.0"_s, devices));
    NativePreviewRequest preview = request();
    preview.platform = NativePreviewPlatform::iOSSimulator;
    const NativePreviewSession session = await(service->launchPreview(preview, {}));
    // Drops the simctl and xcodebuild calls made by the launch, so the checks below see the
    // validation's calls only.
    xcode->clearCalls();

    const NativeValidationResult result = await(validate(request()));

    EXPECT_EQ(result.status, u"passed"_s);
    // The validation request still names macOS as its platform. The simulator SDK in the log shows
    // that the choice follows what the Xcode tools report for the project.
    EXPECT_TRUE(QString::fromUtf8(readFile(log())).contains(u"\nSDK: iphonesimulator\n"_s));
    const QList<QStringList> calls = xcode->argumentLists(u"xcodebuild"_s);
    ASSERT_FALSE(calls.isEmpty());
    const QStringList build = calls.last();
    // The generic destination builds for the simulator without picking a device, which fits a run
    // that must not touch simctl.
    EXPECT_EQ(build.mid(build.indexOf(u"-destination"_s), 2),
              (QStringList{u"-destination"_s, u"generic/platform=iOS Simulator"_s}));
    EXPECT_TRUE(xcode->simctlCalls().isEmpty());
    EXPECT_EQ(service->activeSession(), session);
    expectFinished();
}

TEST_F(NativeValidationTest, CutsALogOver64KiBToItsEnd)
{
    // A first run measures the log around a short build output, so that the
    // second one can make it exactly one byte too long.
    FakeXcodeScenario scenario = FakeXcodeScenario::macApplication();
    scenario.answers[u"build"_s] = {.standardOutput = "MARK\n"};
    use(scenario);
    await(validate(request()));
    const QByteArray shortLog = readFile(log());
    const qsizetype mark = shortLog.lastIndexOf("MARK\n");
    // The five bytes of "MARK\n" are swapped for enough filler to reach 65,537 bytes. If the short
    // log had 500 bytes, the filler would need 65,537 - 495 = 65,042, and 495 + 65,042 is one byte
    // over the limit.
    const QByteArray output(65'537 - (shortLog.size() - 5), 'y');
    const QByteArray fullLog = shortLog.left(mark) + output + shortLog.mid(mark + 5);
    ASSERT_EQ(fullLog.size(), 65'537);
    scenario.answers[u"build"_s] = {.standardOutput = output};
    use(scenario);

    // Uses the same request and folder, so the surrounding log text keeps its length and the new
    // log replaces the first one.
    await(validate(request()));

    const QByteArray cut = readFile(log());
    EXPECT_EQ(cut.size(), 65'536);
    EXPECT_EQ(omissionMarker.size(), 42);
    // The marker counts towards the limit: 42 + 65,494 = 65,536. A log that is one byte too long
    // therefore loses its first 43 bytes, not one.
    EXPECT_EQ(cut, omissionMarker + fullLog.right(65'494));
    expectFinished();
}

// Each case spoils one field of a request that is otherwise valid. The refusal has to come before
// anything visible happens: no phase is reported and not even the root folder is created.
TEST_F(NativeValidationTest, RefusesARequestWithoutARepositoryChange)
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
        // Zero is refused here because branchOnly is false; the branch-only request in the first
        // test carries the same number and passes.
        bad.pullRequestNumber = testCase.pullRequestNumber;
        const auto error = failureOf<NativePreviewError>(validate(bad));
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, NativePreviewError::unavailable(u"The task does not contain a valid repository change."_s));
        EXPECT_FALSE(service->validationInProgress());
        EXPECT_FALSE(QFileInfo::exists(validationsRoot()));
        EXPECT_TRUE(phases.isEmpty());
    }
}

// Uses a service with its default tools, so it can only run where Xcode is absent and skips itself
// elsewhere. It does not use the fixture, so the support folder is not emptied first and the check
// looks for a repository folder of its own instead of the root.
TEST(NativeValidationWithoutXcodeTest, IsUnavailableAndMakesNoFolder)
{
    NativePreviewService service;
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
    bool reported = false;

    const auto error = failureOf<NativePreviewError>(
        service.runValidation(request, [&reported](NativeValidationPhase) { reported = true; }));

    ASSERT_TRUE(error);
    EXPECT_EQ(*error, NativePreviewError::unavailable(nativePreview::xcodeMissing));
    EXPECT_FALSE(QFileInfo::exists(validationsRoot() + u"/no-xcode"_s));
    EXPECT_FALSE(reported);
    EXPECT_FALSE(service.validationInProgress());
}
