/*
 * Drives the preview and validation controllers through the real service, while a fake xcodebuild,
 * a fake GitHub and a scratch git repository play the outside world. The fixture puts a shell
 * script in front of the fake build tool, so a test can hold a build at a gate, look at the state
 * meanwhile and then let the build finish. Each state change is recorded, and the tests compare
 * that record, the last state and the result or error the caller's coroutine got. A peer struct
 * brings about what the public calls cannot, such as a state replaced in mid-run. The last two
 * tests make their own service, one for the clean-up at start-up and one for a computer without
 * Xcode. The fixture and those tests share one data folder, so each of them clears it first.
 */
#include "FakeXcodeTools.h"

#include "local/previews/NativePreviewControllers.h"
#include "local/previews/NativePreviewService.h"
#include "platform/Error.h"
#include "platform/testing/RecordingForkBuildConfirmation.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/Files.h"
#include "support/GitRepository.h"
#include "support/TaskFixtures.h"
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <ostream>
#include <memory>

namespace corvane {

// Reaches what only a run in progress can do: deliver a phase report for the
// run the controller has now, and replace the state as another path would.
struct NativeControllersTestPeer {
    // The tests use this to go back to idle while a build is still held at the gate. A second
    // launch then gets past the controller's own busy check and is refused by the service instead.
    static void publish(NativePreviewController &controller, NativePreviewState state)
    {
        controller.publish(std::move(state));
    }
    static void publish(NativeValidationController &controller, NativeValidationState state)
    {
        controller.publish(std::move(state));
    }
    // A report of the last launch, as its phase callback would make it.
    static void reportPhase(NativePreviewController &controller, const QString &taskID, NativePreviewPhase phase)
    {
        // Takes the generation the controller has now, so if the report is dropped, an outdated
        // generation cannot be the reason. The platform is fixed, as the tests that use this
        // launch for the Mac.
        controller.applyLaunchPhase(controller.m_launchGeneration.current(), taskID, NativePreviewPlatform::macOS,
                                    phase);
    }
    static void reportPhase(NativeValidationController &controller, const QString &taskID, const QString &headSha,
                            NativeValidationPhase phase)
    {
        // As for the preview, the report carries the current generation. The head commit goes
        // along too, so a test must pass the one the run was started for.
        controller.applyValidationPhase(controller.m_validationGeneration.current(), taskID, headSha, phase);
    }
};

// Readable failures. Internal linkage: other test files may print these too.
static void PrintTo(const NativePreviewState &state, std::ostream *out)
{
    *out << rawValue(state.phase).toStdString() << " task=" << state.taskID.value_or(QStringLiteral("-")).toStdString()
         << " message=" << state.message.value_or(QStringLiteral("-")).toStdString()
         << " session=" << (state.session ? "yes" : "no")
         << " log=" << (state.buildLogURL ? state.buildLogURL->toLocalFile().toStdString() : "-");
}
static void PrintTo(const NativeValidationState &state, std::ostream *out)
{
    *out << rawValue(state.phase).toStdString() << " task=" << state.taskID.value_or(QStringLiteral("-")).toStdString()
         << " message=" << state.message.value_or(QStringLiteral("-")).toStdString()
         << " head=" << state.headSha.value_or(QStringLiteral("-")).toStdString()
         << " log=" << (state.buildLogURL ? state.buildLogURL->toLocalFile().toStdString() : "-");
}

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using testing::await;
using Peer = NativeControllersTestPeer;

// Also a folder name: the runs below are expected under Previews/repo-1 and Validations/repo-1.
const QString repositoryID = u"repo-1"_s;
const QString repositoryFullName = u"acme/app"_s;
const QString forkFullName = u"someone/app"_s;

// A function rather than a constant, so the data home is asked for at each use and not while
// static objects are being set up.
QString corvaneFolder()
{
    return testing::TestEnvironment::dataHomePath() + u"/Corvane"_s;
}
QString previewsFolder()
{
    return corvaneFolder() + u"/Previews"_s;
}
QString validationsFolder()
{
    return corvaneFolder() + u"/Validations"_s;
}

using corvane::testing::readFile;
using corvane::testing::writeFile;

// Runs the event loop until the condition holds; false after the limit.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = 15s)
{
    // The condition is tested before the deadline, so one that already holds returns true without
    // running the loop. The deadline is looked at only between two calls: a condition that itself
    // waits can take longer than the limit.
    QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Ten milliseconds of real event processing per round. The controllers, the service and
        // their coroutines live on this thread, so a plain sleep would keep the awaited change
        // from ever arriving.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The task, the pull request and the branch entry all take their repository from here, so they
// agree on its id and full name.
RepositorySummaryDTO repositorySummary()
{
    return RepositorySummaryDTO{.id = repositoryID, .name = u"app"_s, .fullName = repositoryFullName};
}

// Without the repository the optional stays unset, which is how the checks for a task that names
// no repository are reached.
TaskDetailDTO taskNamed(const QString &id, bool withRepository = true)
{
    TaskDetailDTO task{.id = id, .title = u"Build the app"_s};
    if (withRepository)
        task.repository = repositorySummary();
    return task;
}

// The number 7 comes back in the published ref refs/pull/7/head and in the folder names pr-7 and
// task-task-1-pr-7, so these change together. A head repository other than acme/app makes the
// controller ask for consent; with none given, no question comes.
ReviewDTO reviewOf(const QString &headSha, const QString &state = u"open"_s,
                   const std::optional<QString> &headRepository = std::nullopt)
{
    return ReviewDTO{
        .id = u"review-7"_s,
        .repository = repositorySummary(),
        .pullRequest = ReviewPullRequestDTO{.number = 7,
                                            .title = u"Add the app"_s,
                                            .url = u"https://github.com/acme/app/pull/7"_s,
                                            .state = state,
                                            .author = u"dana"_s,
                                            .sourceBranch = u"feature"_s,
                                            .headRepository = headRepository,
                                            .targetBranch = u"main"_s,
                                            .headSha = headSha},
        .files = QList<ReviewFileDTO>{{.path = u"App/ContentView.swift"_s}},
    };
}

// The defaults describe an eligible branch, and each test spoils one value: a blank name, no
// commit, a fork as head repository or an empty file list.
TaskDetailRepositoryDTO branchEntry(const std::optional<QString> &branch, const std::optional<QString> &headSha,
                                    const std::optional<QString> &headRepository = std::nullopt,
                                    const QList<QString> &changedFiles = {u"App/ContentView.swift"_s})
{
    TaskDetailRepositoryDTO entry =
        testing::branchOnlyEntry({.repository = repositorySummary(), .headSha = headSha, .headBranch = branch});
    entry.changedFiles = changedFiles;
    // Relies on branchOnlyEntry having filled in the pull request part, as the arrow does not
    // check for it.
    entry.pullRequest->headRepository = headRepository;
    return entry;
}

// A template because launches, stops and validations are tasks with different result types. The
// task is moved in and cannot be awaited again. Tests that use the arrow on the result straight
// away count on the operation failing; the others assert first that there is an error.
template <typename Task>
std::optional<NativePreviewError> previewErrorOf(Task task)
{
    return testing::failureOf<NativePreviewError>(std::move(task));
}

// The real service on fake Apple tools whose build waits at a gate the test
// opens, a real repository holding a Mac app project (also served by the
// fake GitHub), and the two controllers. Public, so that the tables'
// lambdas reach the controllers.
class NativeControllersTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // Leftovers of an earlier test would be found by the start-up clean-up below, and would
        // spoil the checks that no Previews or Validations folder was made.
        QDir(corvaneFolder()).removeRecursively();
        ASSERT_TRUE(gate.isValid());
        // Open by default, so a build runs straight through unless the test closes the gate before
        // it launches.
        openGate();
        writeGatedXcodebuild();

        // The project names macosx as its SDK. The cases that ask for the iOS Simulator and expect
        // a refusal depend on this.
        repository.write(u"App/App.xcodeproj/project.pbxproj"_s, "// !$*UTF8*$!\n{ SDKROOT = macosx; }\n");
        repository.write(u"App/ContentView.swift"_s, "import SwiftUI\n");
        // Committed before the branch is made, so feature, refs/heads/feature and refs/pull/7/head
        // all stand for this one commit. A task branch and a pull request can then be checked
        // against the same head.
        head = repository.commit(u"Add the app"_s);
        repository.git({u"branch"_s, u"feature"_s});
        github.addRepository(repositoryFullName);
        github.publish(repositoryFullName, repository.path(), head, u"refs/heads/feature"_s);
        github.publish(repositoryFullName, repository.path(), head, u"refs/pull/7/head"_s);
        // The local repository gets the address of acme/app as its origin, the same repository
        // that the task and the review name.
        repository.setOrigin(testing::FakeGitHub::url(repositoryFullName));

        NativePreviewTools tools = xcode.tools();
        // Only xcodebuild is swapped for the gated script; the other tools stay the plain fakes.
        tools.xcodebuild = gatedXcodebuild();
        service = std::make_unique<NativePreviewService>(tools, ToolPaths{.git = github.gitPath()});
        preview = std::make_unique<NativePreviewController>(*service, confirmation, opener);
        validation = std::make_unique<NativeValidationController>(*service, confirmation);
        // The preview controller goes on cleaning up after its constructor has returned. Waiting
        // here keeps that work from overlapping with the folders a test is about to create.
        ASSERT_TRUE(waitUntil([this] { return preview->isStartUpCleanUpFinished(); }));
        // Connected after the clean-up, so the record starts empty for the test. The state is read
        // inside the signal and copied into the list, which keeps steps that are replaced a moment
        // later. The controller is its own context object, so the connection ends with it.
        QObject::connect(preview.get(), &NativePreviewController::stateChanged, preview.get(),
                         [this] { previewStates.append(preview->state()); });
        QObject::connect(validation.get(), &NativeValidationController::stateChanged, validation.get(),
                         [this] { validationStates.append(validation->state()); });
    }

    void TearDown() override
    {
        // A test that stopped at a failed assertion may have left the gate closed, and the script
        // would then wait for ever. Opening comes first for that reason.
        openGate();
        // Asks the service and not the controller, because the two can differ: after the test of
        // late reports the controller shows task-2 as failed while the app of task-1 is running.
        if (service && service->activeSession())
            await(service->stopPreview(*service->activeSession()));
        // Both controllers were made on this service, so they go before it, and all three are gone
        // before their folder is removed.
        validation.reset();
        preview.reset();
        service.reset();
        QDir(corvaneFolder()).removeRecursively();
    }

    QString gatedXcodebuild() const { return gate.filePath(u"xcodebuild"_s); }
    // The gate is open as long as a file named open exists. The script only tests for the file, so
    // its content does not matter.
    void closeGate() { QFile::remove(gate.filePath(u"open"_s)); }
    void openGate() { writeFile(gate.filePath(u"open"_s), {}); }
    // The script leaves this mark for every build, whether the gate is open or closed, and nothing
    // takes it away. It therefore tells only that some build of this test has got so far, which is
    // enough for the first one.
    bool buildReachedGate() const { return QFile::exists(gate.filePath(u"reached"_s)); }

    // In front of the fake xcodebuild: a build waits until the gate is open.
    void writeGatedXcodebuild()
    {
        // Only a call with the exact argument build leaves the mark and waits; other calls go
        // straight on to the fake. The closing exec puts the fake in the place of the shell, so
        // process id, output and exit status are those of one single process. The paths stand in
        // single quotes and must not hold one themselves.
        const QByteArray folder = gate.path().toUtf8();
        const QByteArray script = "#!/bin/sh\n"
                                  "for a in \"$@\"; do\n"
                                  "  if [ \"$a\" = build ]; then\n"
                                  "    : > '" + folder + "/reached'\n"
                                  "    while [ ! -e '" + folder + "/open' ]; do sleep 0.02; done\n"
                                  "  fi\n"
                                  "done\n"
                                  "exec '" + xcode.xcodebuildPath().toUtf8() + "' \"$@\"\n";
        writeFile(gatedXcodebuild(), script);
        // The service starts this file as a program, so it needs the execute bit as well.
        QFile::setPermissions(gatedXcodebuild(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A QCoro task starts running at the call and not at the await. A test can therefore keep the
    // task, wait for the gate and look at the state before it collects the session.
    QCoro::Task<NativePreviewSession> launchPullRequest(const QString &taskID = u"task-1"_s,
                                                        const std::optional<QString> &headRepository = std::nullopt)
    {
        return preview->launchPullRequestPreview(taskNamed(taskID), reviewOf(head, u"open"_s, headRepository),
                                                 std::nullopt, repository.path(), NativePreviewPlatform::macOS);
    }

    QUrl pullRequestBuildLog() const
    {
        // The folder is made of the repository id and the pull request number: repo-1 and 7 give
        // repo-1/pr-7.
        return QUrl::fromLocalFile(previewsFolder() + u"/repo-1/pr-7/build.log"_s);
    }

    testing::FakeXcodeTools xcode{testing::FakeXcodeScenario::macApplication(u"App"_s)};
    testing::FakeGitHub github;
    testing::GitRepository repository;
    QTemporaryDir gate;
    QString head;
    // Declared before the controllers that are given these two recorders, so they also outlive
    // them when members are destroyed in reverse order.
    testing::RecordingForkBuildConfirmation confirmation;
    testing::RecordingUrlOpener opener;
    std::unique_ptr<NativePreviewService> service;
    std::unique_ptr<NativePreviewController> preview;
    std::unique_ptr<NativeValidationController> validation;
    // One entry for each signal since SetUp. Some tests clear the list halfway, to see only what
    // arrives after that point.
    QList<NativePreviewState> previewStates;
    QList<NativeValidationState> validationStates;
};

// ---- Preview: checks ----

TEST_F(NativeControllersTest, PreviewChecksFailBeforeAnythingIsPublishedOrBuilt)
{
    // One case holds a reference to this folder, so it has to live until the loop below is done.
    const QTemporaryDir folderWithoutProject;
    struct Case {
        const char *name;
        // A function and not a ready task: a task would start while the table is being built, and
        // the launches would no longer run one by one.
        std::function<QCoro::Task<NativePreviewSession>(NativeControllersTest &)> launch;
        QString message;
    };
    const QList<Case> cases{
        {"closed pull request",
         [](NativeControllersTest &t) {
             // Everything but the word closed would do for a launch, so the message can come only
             // from the state of the pull request.
             return t.preview->launchPullRequestPreview(taskNamed(u"task-1"_s), reviewOf(t.head, u"closed"_s),
                                                        std::nullopt, std::nullopt, NativePreviewPlatform::macOS);
         },
         u"Only open pull requests can be previewed locally."_s},
        {"pull request eligible for the Mac, simulator asked",
         [](NativeControllersTest &t) {
             return t.preview->launchPullRequestPreview(taskNamed(u"task-1"_s), reviewOf(t.head), std::nullopt,
                                                        std::nullopt, NativePreviewPlatform::iOSSimulator);
         },
         u"This pull request is not eligible for a local iOS Simulator preview."_s},
        {"task without repository",
         [](NativeControllersTest &t) {
             return t.preview->launchPullRequestPreview(taskNamed(u"task-1"_s, false), reviewOf(t.head),
                                                        std::nullopt, std::nullopt, NativePreviewPlatform::macOS);
         },
         u"The task does not identify a repository for the local preview."_s},
        {"pull request with a source folder that holds no project",
         [&folderWithoutProject](NativeControllersTest &t) {
             // The folder goes in as the third argument, which the other launches leave unset. An
             // empty folder there is judged itself, although the repository on the fake GitHub
             // does hold a project.
             return t.preview->launchPullRequestPreview(taskNamed(u"task-1"_s), reviewOf(t.head),
                                                        folderWithoutProject.path(), std::nullopt,
                                                        NativePreviewPlatform::macOS);
         },
         u"The selected repository does not contain a supported Xcode project or workspace."_s},
        {"task branch named only by blanks",
         [](NativeControllersTest &t) {
             // Two blanks and a line break count as no name at all, so the message is the same as
             // for a missing commit.
             return t.preview->launchTaskPreview(taskNamed(u"task-1"_s), branchEntry(u"  \n"_s, t.head),
                                                 std::nullopt, NativePreviewPlatform::macOS);
         },
         nativePreview::branchReadyIncomplete},
        {"task branch without a commit",
         [](NativeControllersTest &t) {
             return t.preview->launchTaskPreview(taskNamed(u"task-1"_s), branchEntry(u"feature"_s, std::nullopt),
                                                 std::nullopt, NativePreviewPlatform::macOS);
         },
         nativePreview::branchReadyIncomplete},
        {"task branch eligible for the Mac, simulator asked",
         [](NativeControllersTest &t) {
             return t.preview->launchTaskPreview(taskNamed(u"task-1"_s), branchEntry(u"feature"_s, t.head),
                                                 std::nullopt, NativePreviewPlatform::iOSSimulator);
         },
         u"This task is not eligible for a local iOS Simulator preview."_s},
        {"task branch without changed files",
         [](NativeControllersTest &t) {
             return t.preview->launchTaskPreview(taskNamed(u"task-1"_s), branchEntry(u"feature"_s, t.head,
                                                                                     std::nullopt, {}),
                                                 std::nullopt, NativePreviewPlatform::macOS);
         },
         u"The task did not return changed-file metadata."_s},
    };
    // The cases share one controller. That works only because a refused launch leaves nothing
    // behind: a run still in progress would change the answer of the next case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<NativePreviewError> error = previewErrorOf(c.launch(*this));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), NativePreviewError::Kind::unavailable);
        EXPECT_EQ(error->message(), c.message);
    }
    // Looked at once, after all the cases. A refusal goes to the caller alone, while a build that
    // fails later also publishes the failed phase.
    EXPECT_TRUE(previewStates.isEmpty());
    EXPECT_EQ(preview->state(), NativePreviewState::idle());
    EXPECT_TRUE(xcode.calls().isEmpty());
    EXPECT_FALSE(QDir(previewsFolder()).exists());
}

// ---- Preview: a Mac launch from its start to its stop ----

TEST_F(NativeControllersTest, MacLaunchPublishesEachStepRunsAndStops)
{
    // The await returns once the app has been started, not when it ends, so the preview is still
    // running for everything that follows.
    const NativePreviewSession session = await(launchPullRequest());

    const QUrl log = pullRequestBuildLog();
    struct Step {
        NativePreviewPhase phase;
        QString message;
        bool hasSession;
    };
    // Running is expected twice: first from the service, with the old message and no session, then
    // from the controller with both in place. A screen must not take the running phase alone as
    // proof of a session.
    const QList<Step> steps{
        {NativePreviewPhase::preparing, u"Preparing the task checkout…"_s, false},
        {NativePreviewPhase::building, u"Building the task’s Mac app…"_s, false},
        // The service's own report, just before it returns.
        {NativePreviewPhase::running, u"Preparing the task checkout…"_s, false},
        {NativePreviewPhase::running, u"Preview running"_s, true},
    };
    // An assertion and not an expectation, since the loop indexes the recorded list by the
    // positions of the expected one.
    ASSERT_EQ(previewStates.size(), steps.size());
    for (qsizetype i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(previewStates[i].phase, steps[i].phase);
        EXPECT_EQ(previewStates[i].message, steps[i].message);
        EXPECT_EQ(previewStates[i].taskID, u"task-1"_s);
        EXPECT_EQ(previewStates[i].session.has_value(), steps[i].hasSession);
        // The same address from the first step on: the controller knows where the log will be
        // before the build has begun.
        EXPECT_EQ(previewStates[i].buildLogURL, log);
    }
    ASSERT_TRUE(session.macOS());
    EXPECT_EQ(preview->state().session, session);
    EXPECT_EQ(session.buildLogURL(), log);
    EXPECT_FALSE(session.ownsCheckout()); // the retained worktree was built in place
    // A running preview counts as busy, just like one that is being built. It has to be stopped
    // before the next launch.
    EXPECT_TRUE(preview->isBusy());

    // The first call names a task that has no preview here and is ignored without an error, so
    // just one address reaches the opener.
    preview->openBuildLog(u"task-2"_s);
    preview->openBuildLog(u"task-1"_s);
    EXPECT_EQ(opener.urls, QList<QUrl>{log});

    // In contrast to the log, bringing forward and stopping fail aloud for the wrong task. The
    // preview of task-1 is untouched by it, as the calls that follow show.
    EXPECT_EQ(previewErrorOf(preview->bringPreviewToFront(u"task-2"_s))->kind(),
              NativePreviewError::Kind::previewNotRunning);
    await(preview->bringPreviewToFront(u"task-1"_s));
    EXPECT_EQ(previewErrorOf(preview->stopPreview(u"task-2"_s))->kind(),
              NativePreviewError::Kind::previewNotRunning);

    // Stopping takes the state back to idle and ends the process, but leaves the user's own
    // repository where it is. With the session gone, a second stop has nothing to act on and
    // fails.
    await(preview->stopPreview(u"task-1"_s));
    EXPECT_EQ(preview->state(), NativePreviewState::idle());
    EXPECT_FALSE(service->hasRunningProcess());
    EXPECT_TRUE(QDir(repository.path()).exists());
    EXPECT_EQ(previewErrorOf(preview->stopPreview(u"task-1"_s))->kind(),
              NativePreviewError::Kind::previewNotRunning);
}

TEST_F(NativeControllersTest, LaunchWhileOneBuildsIsRefusedAfterItsEligibility)
{
    // Has to come before the launch: with the gate open, the build could be over before the test
    // looks.
    closeGate();
    QCoro::Task<NativePreviewSession> first = launchPullRequest(u"task-1"_s);
    // Waits for the mark of the script itself, so the build process really is running when the
    // state is taken.
    ASSERT_TRUE(waitUntil([this] { return buildReachedGate(); }));
    const NativePreviewState building = preview->state();
    EXPECT_EQ(building.phase, NativePreviewPhase::building);

    EXPECT_EQ(previewErrorOf(launchPullRequest(u"task-2"_s))->kind(),
              NativePreviewError::Kind::previewAlreadyRunning);
    // Merged is not open, and that reason wins over the build in progress: eligibility is judged
    // first. A caller hears why the pull request can never be previewed, instead of being told to
    // wait.
    const std::optional<NativePreviewError> ineligible = previewErrorOf(preview->launchPullRequestPreview(
        taskNamed(u"task-2"_s), reviewOf(head, u"merged"_s), std::nullopt, std::nullopt, NativePreviewPlatform::macOS));
    EXPECT_EQ(ineligible->message(), u"Only open pull requests can be previewed locally."_s);
    // Neither refusal may touch the state, which still belongs to the build of task-1.
    EXPECT_EQ(preview->state(), building);

    openGate();
    await(std::move(first));
    EXPECT_EQ(preview->state().phase, NativePreviewPhase::running);
    EXPECT_EQ(preview->state().taskID, u"task-1"_s);
}

TEST_F(NativeControllersTest, FailedBuildPublishesFailedWithTheErrorsLog)
{
    // Status 65 makes the build fail, and the three lines of output are there to see which text
    // ends up on the screen and which stays in the log.
    xcode.setAnswer(u"build"_s, {.standardOutput = "CompileSwift App/ContentView.swift\n",
                                 .standardError = "error: cannot find 'x' in scope\n** BUILD FAILED **\n",
                                 .status = 65});

    const std::optional<NativePreviewError> error = previewErrorOf(launchPullRequest());

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), NativePreviewError::Kind::buildFailed);
    const NativePreviewState failed = preview->state();
    EXPECT_EQ(failed.phase, NativePreviewPhase::failed);
    EXPECT_EQ(failed.taskID, u"task-1"_s);
    // The build's output is many lines: the screen gets the plain sentence.
    EXPECT_EQ(failed.message, u"The Mac preview could not be started. Open the build log for details."_s);
    // State and error point to the same log, so the screen and the caller open the same file.
    EXPECT_EQ(failed.buildLogURL, error->buildLogURL());
    EXPECT_FALSE(failed.session);
    EXPECT_FALSE(preview->isBusy());

    EXPECT_EQ(previewErrorOf(preview->stopPreview(u"task-1"_s))->kind(),
              NativePreviewError::Kind::previewNotRunning);
    EXPECT_EQ(previewErrorOf(preview->bringPreviewToFront(u"task-1"_s))->kind(),
              NativePreviewError::Kind::previewNotRunning);
    // The log can still be opened after a failure, though stop and bring forward are refused by
    // then.
    preview->openBuildLog(u"task-1"_s);
    ASSERT_TRUE(error->buildLogURL());
    EXPECT_EQ(opener.urls, QList<QUrl>{*error->buildLogURL()});
    EXPECT_EQ(preview->state(), failed);

    // A failed preview does not hold the next launch back.
    xcode.setAnswer(u"build"_s, {.standardOutput = "** BUILD SUCCEEDED **\n"});
    await(launchPullRequest());
    EXPECT_EQ(preview->state().phase, NativePreviewPhase::running);
}

TEST_F(NativeControllersTest, BringingForwardAQuitAppFailsAndStoppingItStillWorks)
{
    const NativePreviewSession session = await(launchPullRequest());
    ASSERT_TRUE(session.macOS());
    // Kills the process behind the controller's back, so nothing has told it that the app is gone.
    ASSERT_EQ(::kill(session.macOS()->processIdentifier, SIGKILL), 0); // the user quit the app

    // Tried again and again, because the death of the process may be noticed only a little later.
    // Until then a call can still succeed and counts as false. Another kind of exception would
    // leave the lambda and fail the test.
    const auto bringFails = [this] {
        try {
            await(preview->bringPreviewToFront(u"task-1"_s));
            return false;
        } catch (const NativePreviewError &error) {
            return error.kind() == NativePreviewError::Kind::previewNotRunning;
        }
    };
    EXPECT_TRUE(waitUntil(bringFails));
    // The failed call does not end the preview: the phase stays running and the user still has to
    // stop it.
    EXPECT_EQ(preview->state().phase, NativePreviewPhase::running);

    await(preview->stopPreview(u"task-1"_s));
    EXPECT_EQ(preview->state(), NativePreviewState::idle());
}

// ---- Preview: late news of an earlier launch ----

TEST_F(NativeControllersTest, LatePhasesAndResultOfAnEarlierLaunchAreDropped)
{
    closeGate();
    QCoro::Task<NativePreviewSession> first = launchPullRequest(u"task-1"_s);
    ASSERT_TRUE(waitUntil([this] { return buildReachedGate(); }));
    // The state moves on while the first build still runs, and a newer
    // launch starts; the service, still building, refuses it.
    Peer::publish(*preview, NativePreviewState::idle());
    // Being refused by the service is enough to make this the latest launch: it has published its
    // own failure for task-2. Whatever the first launch reports from now on belongs to an older
    // generation.
    const std::optional<NativePreviewError> refused = previewErrorOf(launchPullRequest(u"task-2"_s));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), NativePreviewError::Kind::previewAlreadyRunning);
    const NativePreviewState newer = preview->state();
    EXPECT_EQ(newer.phase, NativePreviewPhase::failed);
    EXPECT_EQ(newer.taskID, u"task-2"_s);
    EXPECT_EQ(newer.message, u"A Mac preview build is already in progress."_s);
    // From here on the list shows only what the first launch adds after the gate has opened, which
    // should be nothing.
    previewStates.clear();

    openGate();
    const NativePreviewSession session = await(std::move(first));

    // The first launch's running report and its session reach its caller only.
    EXPECT_EQ(session.taskID(), u"task-1"_s);
    EXPECT_TRUE(previewStates.isEmpty());
    EXPECT_EQ(preview->state(), newer);
}

TEST_F(NativeControllersTest, PhaseReportAfterTheLaunchEndedChangesNothing)
{
    // A failed build is the shortest way to a launch that is over while its generation is still
    // the current one.
    xcode.setAnswer(u"build"_s, {.standardError = "** BUILD FAILED **\n", .status = 65});
    ASSERT_TRUE(previewErrorOf(launchPullRequest()));
    const NativePreviewState failed = preview->state();
    ASSERT_EQ(failed.phase, NativePreviewPhase::failed);

    // Same generation, same task: only the run's end tells it apart.
    for (const NativePreviewPhase phase : {NativePreviewPhase::building, NativePreviewPhase::running}) {
        // If such a report were taken, the controller would count as busy with no run left to end
        // it, and further launches would be held back.
        Peer::reportPhase(*preview, u"task-1"_s, phase);
        EXPECT_EQ(preview->state(), failed);
        EXPECT_FALSE(preview->isBusy());
    }
}

// ---- Preview: a fork's head ----

TEST_F(NativeControllersTest, ForkHeadIsBuiltOnlyWithConsentAskedOncePerHead)
{
    // The refusal is tested first, while no head has been allowed yet.
    confirmation.answer = false;
    const std::optional<NativePreviewError> refused = previewErrorOf(launchPullRequest(u"task-1"_s, forkFullName));

    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), NativePreviewError::Kind::unavailable);
    // The message shortens the commit to its first seven characters, while the question below
    // carries it in full.
    EXPECT_EQ(refused->message(), u"The preview of someone/app at "_s + head.left(7) + u" was not started."_s);
    const ForkBuildConfirmationRequest question{.headRepository = forkFullName,
                                                .headSha = head,
                                                .repositoryFullName = repositoryFullName,
                                                .purpose = u"preview"_s};
    EXPECT_EQ(confirmation.requests, QList<ForkBuildConfirmationRequest>{question});
    // Consent is asked for before the first state, the first tool call and the first folder, so a
    // refusal leaves no trace of a run.
    EXPECT_TRUE(previewStates.isEmpty());
    EXPECT_TRUE(xcode.calls().isEmpty());
    EXPECT_FALSE(QDir(previewsFolder()).exists());

    // A refusal is not remembered: the same head is asked about again, and the count goes from one
    // to two.
    confirmation.answer = true;
    await(launchPullRequest(u"task-1"_s, forkFullName));
    await(preview->stopPreview(u"task-1"_s));
    EXPECT_EQ(confirmation.requests.size(), 2);

    // Allowed before, and the task's own repository in another case: no question.
    await(launchPullRequest(u"task-1"_s, u"SomeOne/App"_s));
    await(preview->stopPreview(u"task-1"_s));
    await(launchPullRequest(u"task-1"_s, u"ACME/App"_s));
    await(preview->stopPreview(u"task-1"_s));
    EXPECT_EQ(confirmation.requests.size(), 2);
}

// ---- Validation ----

TEST_F(NativeControllersTest, TaskBranchValidationPassesThroughItsPhasesWithTheTrimmedHead)
{
    // Name and commit come with blanks and line breaks around them. The result, the states and the
    // log must all show the trimmed values.
    const NativeValidationResult result = await(validation->validateTaskBranch(
        taskNamed(u"task-1"_s), branchEntry(u"  feature\n"_s, u" "_s + head + u"\n"_s), repository.path()));

    // The folder is the word task, the task's id and the kind of run. The id is task-1 itself,
    // hence the doubled task-task-1-branch.
    const QString runFolder = validationsFolder() + u"/repo-1/task-task-1-branch"_s;
    const QUrl log = QUrl::fromLocalFile(runFolder + u"/validation.log"_s);
    EXPECT_EQ(result.headSha, head);
    EXPECT_EQ(result.logURL, log);
    // Here each phase comes once and with its own message, unlike the preview, where running is
    // reported twice.
    const QList<std::pair<NativeValidationPhase, QString>> steps{
        {NativeValidationPhase::preparing, u"Preparing the task checkout…"_s},
        {NativeValidationPhase::building, u"Running native validation in Xcode…"_s},
        {NativeValidationPhase::saving, u"Saving the validation result…"_s},
        {NativeValidationPhase::passed, u"The exact task branch passed native validation on this Mac."_s},
    };
    ASSERT_EQ(validationStates.size(), steps.size());
    for (qsizetype i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(validationStates[i].phase, steps[i].first);
        EXPECT_EQ(validationStates[i].message, steps[i].second);
        EXPECT_EQ(validationStates[i].headSha, head);
        EXPECT_EQ(validationStates[i].taskID, u"task-1"_s);
    }
    EXPECT_EQ(validation->state().buildLogURL, log);
    // The log names the branch and the commit that were really checked, so it can be read on its
    // own later.
    EXPECT_TRUE(readFile(runFolder + u"/validation.log"_s)
                    .contains("Task branch: feature\nHead SHA: " + head.toUtf8() + "\n"));
    // Passed is an end and not a running state, so nothing has to be stopped before the next
    // validation.
    EXPECT_FALSE(validation->isBusy());
}

TEST_F(NativeControllersTest, FailedValidationBuildEndsFailedWithItsLog)
{
    xcode.setAnswer(u"build"_s, {.standardOutput = "CompileSwift App/ContentView.swift\n",
                                 .standardError = "error: cannot find 'x' in scope\n** BUILD FAILED **\n",
                                 .status = 65});

    const std::optional<NativePreviewError> error =
        previewErrorOf(validation->validatePullRequest(taskNamed(u"task-1"_s), reviewOf(head), repository.path()));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), NativePreviewError::Kind::buildFailed);
    const NativeValidationState failed = validation->state();
    EXPECT_EQ(failed.phase, NativeValidationPhase::failed);
    EXPECT_EQ(failed.message, u"Validation could not be completed. Open the build log for details."_s);
    EXPECT_EQ(failed.headSha, head);
    // For a pull request the folder carries both the task and the number, so two tasks that
    // validate the same pull request do not share a log.
    EXPECT_EQ(failed.buildLogURL,
              QUrl::fromLocalFile(validationsFolder() + u"/repo-1/task-task-1-pr-7/validation.log"_s));
    EXPECT_EQ(failed.buildLogURL, error->buildLogURL());
}

TEST_F(NativeControllersTest, CancellingDuringTheBuildEndsIdleAndTheCallerSeesCancellation)
{
    // Also shows that a call without a run does no harm to the validation started after it.
    validation->cancelValidation(); // nothing runs: nothing happens
    closeGate();
    QCoro::Task<NativeValidationResult> run =
        validation->validatePullRequest(taskNamed(u"task-1"_s), reviewOf(head), repository.path());
    ASSERT_TRUE(waitUntil([this] { return buildReachedGate(); }));
    EXPECT_EQ(validation->state().phase, NativeValidationPhase::building);

    // The gate stays closed, so the build cannot finish by itself. The run can end only because
    // the cancellation reaches it.
    validation->cancelValidation();

    // The caller gets its own kind of error, and the state goes to idle rather than failed: a
    // cancellation is not shown as a failed validation.
    EXPECT_TRUE(testing::failureOf<CancellationError>(std::move(run)));
    EXPECT_EQ(validation->state(), NativeValidationState::idle());
    EXPECT_FALSE(service->validationInProgress());
}

TEST_F(NativeControllersTest, ValidationChecksFailBeforeAnythingIsPublished)
{
    struct Case {
        const char *name;
        std::function<QCoro::Task<NativeValidationResult>(NativeControllersTest &)> validate;
        QString message;
    };
    const QList<Case> cases{
        {"closed pull request",
         [](NativeControllersTest &t) {
             return t.validation->validatePullRequest(taskNamed(u"task-1"_s), reviewOf(t.head, u"closed"_s),
                                                      std::nullopt);
         },
         u"Only open pull requests can be validated locally."_s},
        {"task without repository",
         [](NativeControllersTest &t) {
             return t.validation->validatePullRequest(taskNamed(u"task-1"_s, false), reviewOf(t.head),
                                                      std::nullopt);
         },
         u"The task does not identify a repository for local validation."_s},
        {"empty head commit",
         [](NativeControllersTest &t) {
             // A null string stands for the missing commit, as the field of the pull request is a
             // plain string and not an optional.
             return t.validation->validatePullRequest(taskNamed(u"task-1"_s), reviewOf(QString()), std::nullopt);
         },
         u"The pull request does not have a usable head commit."_s},
        {"no repository before an empty head commit",
         [](NativeControllersTest &t) {
             // Two things are wrong at once, which fixes the order of the checks: the repository
             // is looked at before the head commit.
             return t.validation->validatePullRequest(taskNamed(u"task-1"_s, false), reviewOf(QString()),
                                                      std::nullopt);
         },
         u"The task does not identify a repository for local validation."_s},
        {"task branch whose commit is blanks",
         [](NativeControllersTest &t) {
             // The commit is there but blank. It is trimmed before the test for emptiness, so it
             // counts as missing.
             return t.validation->validateTaskBranch(taskNamed(u"task-1"_s), branchEntry(u"feature"_s, u"  "_s),
                                                     std::nullopt);
         },
         nativePreview::branchReadyIncomplete},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<NativePreviewError> error = previewErrorOf(c.validate(*this));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), NativePreviewError::Kind::unavailable);
        EXPECT_EQ(error->message(), c.message);
    }
    // As with the preview, a check that fails leaves no state, no tool call and no folder.
    EXPECT_TRUE(validationStates.isEmpty());
    EXPECT_TRUE(xcode.calls().isEmpty());
    EXPECT_FALSE(QDir(validationsFolder()).exists());
}

TEST_F(NativeControllersTest, TaskBranchValidationJudgesAFolderWithoutProjectAsNone)
{
    // Not ineligible: the run starts, whatever it then makes of the folder.
    const QTemporaryDir folderWithoutProject;
    // Both outcomes are accepted, a result as well as an error. The error may only not be the one
    // for a missing Xcode.
    try {
        await(validation->validateTaskBranch(taskNamed(u"task-1"_s), branchEntry(u"feature"_s, head),
                                             folderWithoutProject.path()));
    } catch (const std::exception &error) {
        EXPECT_NE(describeError(error), nativePreview::xcodeMissing);
    }
    ASSERT_FALSE(validationStates.isEmpty());
    // The preparing state is the proof that the run got past the checks, since a refused
    // validation publishes nothing.
    EXPECT_EQ(validationStates.first().phase, NativeValidationPhase::preparing);
}

TEST_F(NativeControllersTest, ValidationWhileOneRunsIsRefusedAfterItsEligibility)
{
    closeGate();
    QCoro::Task<NativeValidationResult> first =
        validation->validatePullRequest(taskNamed(u"task-1"_s), reviewOf(head), repository.path());
    ASSERT_TRUE(waitUntil([this] { return buildReachedGate(); }));
    const NativeValidationState building = validation->state();

    EXPECT_EQ(previewErrorOf(validation->validateTaskBranch(taskNamed(u"task-2"_s), branchEntry(u"feature"_s, head),
                                                            repository.path()))
                  ->kind(),
              NativePreviewError::Kind::previewAlreadyRunning);
    // Eligibility again comes before the busy check, so the closed pull request gets its own
    // message and not the one about a run in progress.
    EXPECT_EQ(previewErrorOf(validation->validatePullRequest(taskNamed(u"task-2"_s), reviewOf(head, u"closed"_s),
                                                             std::nullopt))
                  ->message(),
              u"Only open pull requests can be validated locally."_s);
    EXPECT_EQ(validation->state(), building);

    openGate();
    EXPECT_EQ(await(std::move(first)).status, u"passed"_s);
    EXPECT_EQ(validation->state().phase, NativeValidationPhase::passed);
}

TEST_F(NativeControllersTest, LatePhasesAndResultOfAnEarlierValidationAreDropped)
{
    closeGate();
    QCoro::Task<NativeValidationResult> first =
        validation->validatePullRequest(taskNamed(u"task-1"_s), reviewOf(head), repository.path());
    ASSERT_TRUE(waitUntil([this] { return buildReachedGate(); }));
    // Clears the controller's state but not the service, which still has the first validation at
    // the gate. The next one is therefore refused by the service and published as failed.
    Peer::publish(*validation, NativeValidationState::idle());
    const std::optional<NativePreviewError> refused = previewErrorOf(
        validation->validateTaskBranch(taskNamed(u"task-2"_s), branchEntry(u"feature"_s, head), repository.path()));
    ASSERT_TRUE(refused);
    const NativeValidationState newer = validation->state();
    EXPECT_EQ(newer.phase, NativeValidationPhase::failed);
    EXPECT_EQ(newer.taskID, u"task-2"_s);
    validationStates.clear();

    openGate();
    // The first run goes on to its end and its caller receives the full result, although the state
    // now belongs to task-2.
    const NativeValidationResult result = await(std::move(first));

    EXPECT_EQ(result.status, u"passed"_s);
    EXPECT_TRUE(validationStates.isEmpty()); // neither "saving" nor "passed"
    EXPECT_EQ(validation->state(), newer);
}

TEST_F(NativeControllersTest, PhaseReportAfterTheValidationEndedChangesNothing)
{
    await(validation->validatePullRequest(taskNamed(u"task-1"_s), reviewOf(head), repository.path()));
    const NativeValidationState passed = validation->state();
    ASSERT_EQ(passed.phase, NativeValidationPhase::passed);

    // Saving is a step on the way. If it were taken after the end, the passed result would vanish
    // from the screen with nothing left to bring it back.
    Peer::reportPhase(*validation, u"task-1"_s, head, NativeValidationPhase::saving);

    EXPECT_EQ(validation->state(), passed);
    EXPECT_FALSE(validation->isBusy());
}

TEST_F(NativeControllersTest, ForkHeadIsValidatedOnlyWithConsent)
{
    // The fork is named in the branch entry this time, so the question is shown to cover task
    // branches as well as pull requests.
    confirmation.answer = false;
    const std::optional<NativePreviewError> refused = previewErrorOf(validation->validateTaskBranch(
        taskNamed(u"task-1"_s), branchEntry(u"feature"_s, head, forkFullName), repository.path()));

    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), u"The validation of someone/app at "_s + head.left(7) + u" was not started."_s);
    ASSERT_EQ(confirmation.requests.size(), 1);
    // Only this word tells a validation's question from a preview's.
    EXPECT_EQ(confirmation.requests.first().purpose, u"validation"_s);
    EXPECT_TRUE(validationStates.isEmpty());
    EXPECT_FALSE(QDir(validationsFolder()).exists());
}

// ---- Start-up and a machine without Xcode ----

TEST(NativeControllersStartUpTest, CreatingTheControllerPrunesWhatEarlierRunsLeft)
{
    // There is no fixture here, so the folder is cleared by hand before and after.
    QDir(corvaneFolder()).removeRecursively();
    // Two kinds of leftovers: task-a-branch has a log and a checkout, task-b-pr-3 only a checkout.
    // The preview folder pr-9 holds a process id file and a log.
    const QString kept = validationsFolder() + u"/repo-1/task-a-branch"_s;
    writeFile(kept + u"/validation.log"_s, "Corvane Mac validation\n");
    writeFile(kept + u"/checkout/App.swift"_s, "x");
    writeFile(validationsFolder() + u"/repo-1/task-b-pr-3/checkout/App.swift"_s, "x");
    // Zero is not the id of a process that a test could have started, so no real preview stands
    // behind this folder.
    writeFile(previewsFolder() + u"/repo-1/pr-9/.preview-pid"_s, "0");
    writeFile(previewsFolder() + u"/repo-1/pr-9/build.log"_s, "old");

    const testing::FakeXcodeTools xcode(testing::FakeXcodeScenario::macApplication(u"App"_s));
    NativePreviewService service(xcode.tools());
    testing::RecordingForkBuildConfirmation confirmation;
    testing::RecordingUrlOpener opener;
    const NativePreviewController controller(service, confirmation, opener);

    // Checked without waiting: the validation folders are pruned before the constructor returns.
    // Hidden entries are listed too, so the log has to be the only thing left.
    EXPECT_EQ(QDir(kept).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"validation.log"_s});
    // With no log to keep, the whole folder of the run goes.
    EXPECT_FALSE(QDir(validationsFolder() + u"/repo-1/task-b-pr-3"_s).exists());
    // The previews are cleaned up later than the validations, so this part needs the event loop.
    // There the old log is not kept: the folder disappears as a whole.
    ASSERT_TRUE(waitUntil([&controller] { return controller.isStartUpCleanUpFinished(); }));
    EXPECT_FALSE(QDir(previewsFolder() + u"/repo-1/pr-9"_s).exists());
    QDir(corvaneFolder()).removeRecursively();
}

TEST(NativeControllersWithoutXcodeTest, EveryOperationIsUnavailableAndMakesNoFolder)
{
    QDir(corvaneFolder()).removeRecursively();
    NativePreviewService service; // the Mac paths: no xcodebuild here
    // On a computer that does have Xcode the test stops here, as the rest would say nothing.
    ASSERT_FALSE(service.isXcodeAvailable());
    testing::RecordingForkBuildConfirmation confirmation;
    testing::RecordingUrlOpener opener;
    NativePreviewController preview(service, confirmation, opener);
    NativeValidationController validation(service, confirmation);
    const QString head = u"0123456789abcdef0123456789abcdef01234567"_s;
    // The head belongs to a fork, which would normally call for consent. That no question is
    // recorded shows that the check for Xcode comes before it.
    const TaskDetailRepositoryDTO entry = branchEntry(u"feature"_s, head, forkFullName);

    // Each task is run to its end inside its own list element, and a braced list is worked through
    // from left to right. No two operations overlap, so none can be refused because of another.
    const QList<std::optional<NativePreviewError>> errors{
        previewErrorOf(preview.launchPullRequestPreview(taskNamed(u"task-1"_s), reviewOf(head), std::nullopt,
                                                        std::nullopt, NativePreviewPlatform::macOS)),
        previewErrorOf(preview.launchTaskPreview(taskNamed(u"task-1"_s), entry, std::nullopt,
                                                 NativePreviewPlatform::macOS)),
        previewErrorOf(validation.validatePullRequest(taskNamed(u"task-1"_s), reviewOf(head), std::nullopt)),
        previewErrorOf(validation.validateTaskBranch(taskNamed(u"task-1"_s), entry, std::nullopt)),
    };
    for (const std::optional<NativePreviewError> &error : errors) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), u"Native previews and validation need Xcode, which this computer does not have."_s);
    }
    // The missing Xcode is told to the caller only. Both states stay idle, and neither controller
    // has made a folder.
    EXPECT_EQ(preview.state(), NativePreviewState::idle());
    EXPECT_EQ(validation.state(), NativeValidationState::idle());
    EXPECT_TRUE(confirmation.requests.isEmpty());
    EXPECT_FALSE(QDir(previewsFolder()).exists());
    EXPECT_FALSE(QDir(validationsFolder()).exists());
}

} // namespace
} // namespace corvane
