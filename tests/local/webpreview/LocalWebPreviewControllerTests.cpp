/*
 * Drives a LocalWebPreviewController through starts, phase reports, stops, exits and application
 * quit, and checks the state it publishes, the errors it throws and the URLs it opens. The service
 * behind it is scripted: a start is recorded, then waits at a gate until the test gives it a
 * session or an error. That lets a test place a stop, an exit or a late report at an exact point
 * of a start still in flight. Phase reports and exit notices arrive through the Qt event queue, so
 * a test delivers them with deliverQueued() before it checks their effect. The fixture owns the
 * scripted service, the URL recorder and the notifications, while each test builds its own
 * controllers on top of them.
 */
#include "local/webpreview/LocalWebPreviewController.h"

#include "local/webpreview/LocalWebPreviewError.h"
#include "local/webpreview/LocalWebPreviewRunner.h"
#include "platform/Error.h"
#include "platform/SharedTask.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/Await.h"
#include "support/Printers.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <ostream>
#include <stdexcept>

namespace corvane {

// Readable failures. Internal linkage: other test files may print these too.
static void PrintTo(LocalWebPreviewPhase phase, std::ostream *out)
{
    *out << rawValue(phase).toStdString();
}
// An absent value prints as a dash, which keeps it apart from an empty string. Of the session only
// the URL is printed, so two states that differ in another session field look the same in a
// failure message.
static void PrintTo(const LocalWebPreviewState &state, std::ostream *out)
{
    *out << rawValue(state.phase).toStdString() << " task=" << state.taskID.value_or(QStringLiteral("-")).toStdString()
         << " message=" << state.message.value_or(QStringLiteral("-")).toStdString()
         << " session=" << (state.session ? state.session->url.toString().toStdString() : "-")
         << " log=" << state.logURL.value_or(QStringLiteral("-")).toStdString();
}

namespace {

using namespace Qt::Literals::StringLiterals;
using testing::await;
using testing::failureOf;
using Kind = LocalWebPreviewError::Kind;
using Phase = LocalWebPreviewPhase;

// Two ids, so that a test can address a task other than the one the controller's state names.
const QString taskA = u"task-a"_s;
const QString taskB = u"task-b"_s;
const QString logFolder = u"/logs"_s;

// Both the scripted service and the expected states take their log path from here: "task-a" gives
// "/logs/task-a.log". It is only text; no file is created.
QString logOf(const QString &taskID)
{
    return logFolder + u'/' + taskID + u".log"_s;
}

// One start the scripted service holds until the test ends it.
struct ScriptedStart {
    LocalWebPreviewRequest request;
    std::optional<QString> gitToken;
    // Tests may copy this and call it after the start has returned, to produce a report that comes
    // too late.
    LocalWebPreviewRunner::PhaseCallback onPhase;
    // A signal is not remembered: it must be emitted while the start is already waiting on it.
    // start() adds the entry to the list and goes straight on to that wait.
    detail::SharedTaskSignal gate;
    std::optional<LocalWebPreviewSession> session;
    // When set, it wins over the session: start() looks at the failure first.
    std::exception_ptr failure;
    // As the service does for a start that failed after it claimed its run.
    LocalWebPreviewNotifications *postsExitOnFailure = nullptr;
    bool returned = false;

    void succeed(LocalWebPreviewSession value)
    {
        // The outcome is stored before the signal goes out, because the resumed start reads it.
        session = std::move(value);
        Q_EMIT gate.finished();
    }
    template <typename E>
    void fail(E error)
    {
        // The exception keeps the static type passed in, so pass the concrete error type that the
        // test later expects to catch.
        failure = std::make_exception_ptr(std::move(error));
        Q_EMIT gate.finished();
    }
};

// The service's side as the controller sees it: every start waits for the
// test; the recovery ends at once unless held.
class ScriptedRunner final : public LocalWebPreviewRunner {
public:
    QCoro::Task<void> recoverStaleSessions() override
    {
        // Counted before any wait, so a test can see that the recovery has begun while it is still
        // held.
        ++recoveries;
        if (holdRecovery)
            co_await qCoro(&recoveryGate, &detail::SharedTaskSignal::finished);
    }

    QCoro::Task<LocalWebPreviewSession> start(LocalWebPreviewRequest request, std::optional<QString> gitToken,
                                              PhaseCallback onPhase) override
    {
        // The coroutine shares ownership of the entry, so it can still read its outcome after a
        // test has cleared the list of starts.
        const auto step = std::make_shared<ScriptedStart>();
        step->request = std::move(request);
        step->gitToken = std::move(gitToken);
        step->onPhase = std::move(onPhase);
        // Copied per start, so a test can switch the exit notice off for one start without
        // touching the runner's setting.
        step->postsExitOnFailure = postsExitOnFailure;
        // Added before the wait, so last() can reach the entry while the start is still in flight.
        starts.append(step);
        co_await qCoro(&step->gate, &detail::SharedTaskSignal::finished);
        step->returned = true;
        if (step->failure) {
            // The exit notice is posted before the exception leaves, so the controller has to cope
            // with both for one failed start: the exit must not wipe out the failed state.
            if (step->postsExitOnFailure)
                step->postsExitOnFailure->postDidExit(step->request.taskID);
            std::rethrow_exception(step->failure);
        }
        // The session is read without a check, so a start must be ended through succeed() or
        // fail(), not by emitting the gate alone.
        co_return LocalWebPreviewSession(*step->session);
    }

    QCoro::Task<void> stopPreview(QString taskID) override
    {
        // Recorded before the failure is thrown, so a stop that fails still counts as one that
        // reached the service.
        stops.append(taskID);
        if (stopFailure)
            std::rethrow_exception(stopFailure);
        // Makes this function a coroutine. Without it the exception above would leave the call
        // itself instead of being stored in the returned task.
        co_return;
    }

    void stopForAppTermination() override { ++terminationStops; }

    std::optional<QString> logURL(const LocalWebPreviewRequest &request) const override
    {
        // Stands for a service that can name no log before the session exists.
        if (!logFolderAvailable)
            return std::nullopt;
        return logOf(request.taskID);
    }

    // Needs at least one recorded start. The reference stays valid when the list grows, because
    // the list holds pointers to the entries.
    ScriptedStart &last() { return *starts.last(); }

    QList<std::shared_ptr<ScriptedStart>> starts;
    QStringList stops;
    // Thrown by each stop until a test clears it.
    std::exception_ptr stopFailure;
    int terminationStops = 0;
    int recoveries = 0;
    // Set this before makeController(): the recovery is called while the controller is being built
    // and reads the flag at once.
    bool holdRecovery = false;
    detail::SharedTaskSignal recoveryGate;
    bool logFolderAvailable = true;
    LocalWebPreviewNotifications *postsExitOnFailure = nullptr;
};

RepositorySummaryDTO repository()
{
    return RepositorySummaryDTO{.id = u"repo-1"_s, .name = u"site"_s, .fullName = u"acme/site"_s};
}

// One web file and no patch are enough for a start to be accepted. The head repository differs
// from the repository itself, as for a fork, so a request that mixed up the two names would not
// compare equal.
LocalWebPreviewSource webSource()
{
    return LocalWebPreviewSource{
        .repository = repository(),
        .pullRequestNumber = 7,
        .branch = u"feature/page"_s,
        .headSha = u"abc123"_s,
        .headRepository = u"someone/site"_s,
        .changedPaths = {u"src/App.tsx"_s},
        .patch = std::nullopt,
    };
}

// Only the id is filled in; the other fields keep their defaults.
TaskDetailDTO task(const QString &id)
{
    TaskDetailDTO detail;
    detail.id = id;
    return detail;
}

LocalWebPreviewSession sessionOf(const QString &taskID, int port = 5173)
{
    return LocalWebPreviewSession{
        .taskID = taskID,
        .repositoryID = u"repo-1"_s,
        .pullRequestNumber = 7,
        .headSha = u"abc123"_s,
        .url = QUrl(u"http://127.0.0.1:%1/"_s.arg(port)),
        .port = port,
        .checkoutURL = u"/previews/"_s + taskID,
        .logURL = u"/previews/"_s + taskID + u"/session.log"_s,
        .processIdentifier = 4242,
    };
}

LocalWebPreviewState stateOf(Phase phase, const QString &taskID, std::optional<QString> message,
                             std::optional<LocalWebPreviewSession> session = std::nullopt,
                             std::optional<QString> log = std::nullopt)
{
    // Leaving out the log means the path from logOf(), not a state without a log. A test for a
    // missing log has to look at the field itself.
    return LocalWebPreviewState{.phase = phase,
                                .taskID = taskID,
                                .message = std::move(message),
                                .session = std::move(session),
                                .logURL = log ? log : std::optional<QString>(logOf(taskID))};
}

// The state right after a start is accepted, before the service has reported anything.
LocalWebPreviewState preparing(const QString &taskID)
{
    return stateOf(Phase::preparing, taskID, u"Preparing Web Preview\u2026"_s);
}

// Queued phase reports and exit notifications arrive.
void deliverQueued()
{
    // A few rounds: a delivered event may post the next one.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Controllers are locals of the test bodies, so they are destroyed before the runner, opener and
// notifications they were built with.
class LocalWebPreviewControllerTest : public ::testing::Test {
protected:
    // By default a failing start also posts its exit. The address is taken in the constructor's
    // body, when the notifications member already exists.
    LocalWebPreviewControllerTest() { runner.postsExitOnFailure = &notifications; }

    // Tests that loop over cases call this once per case to begin from a fresh state. The runner
    // and the opener are shared between the cases, so what they recorded has to be cleared by hand
    // where a case counts it.
    std::unique_ptr<LocalWebPreviewController> makeController()
    {
        return std::make_unique<LocalWebPreviewController>(runner, opener, notifications);
    }

    // A start of `taskID` the service now holds.
    QCoro::Task<void> begin(LocalWebPreviewController &controller, const QString &taskID,
                            LocalWebPreviewSource source = webSource())
    {
        // QCoro tasks run at once up to their first wait, so the state has already changed, and
        // the service has normally been asked, when this returns. The caller keeps the task and
        // awaits it after ending the scripted start.
        return controller.startPreview(task(taskID), std::move(source), u"/home/me/site"_s, u"/home/me/site"_s,
                                       u"ghs_preview"_s);
    }

    // Takes `controller` to a ready preview of `taskID`.
    void makeReady(LocalWebPreviewController &controller, const QString &taskID)
    {
        // Becoming ready also opens the preview, so one URL is left in the opener; tests that
        // count later openings clear it first.
        QCoro::Task<void> start = begin(controller, taskID);
        runner.last().succeed(sessionOf(taskID));
        await(std::move(start));
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(controller.state().phase, Phase::ready);
    }

    // Takes `controller` to a failed start of `taskID`.
    void makeFailed(LocalWebPreviewController &controller, const QString &taskID)
    {
        QCoro::Task<void> start = begin(controller, taskID);
        runner.last().fail(LocalWebPreviewError::commandFailed(u"npm install"_s, 1));
        EXPECT_TRUE(failureOf<LocalWebPreviewError>(std::move(start)));
        // Lets the exit posted by the failing start arrive first, so the check below also shows
        // that the failed state outlives it.
        deliverQueued();
        ASSERT_EQ(controller.state().phase, Phase::failed);
    }

    ScriptedRunner runner;
    testing::RecordingUrlOpener opener;
    LocalWebPreviewNotifications notifications;
};

TEST_F(LocalWebPreviewControllerTest, PublishesEachPhaseAndOpensTheReadyPreviewOnce)
{
    const auto controller = makeController();
    QList<LocalWebPreviewState> published;
    // The signal is used without a value, so the state is read at the moment it is emitted. With
    // the controller as context, the connection ends together with it.
    QObject::connect(controller.get(), &LocalWebPreviewController::stateChanged, controller.get(),
                     [&] { published.append(controller->state()); });

    QCoro::Task<void> start = begin(*controller, taskA);
    ASSERT_EQ(runner.starts.size(), 1);
    const ScriptedStart &step = runner.last();
    EXPECT_EQ(step.request, (LocalWebPreviewRequest{
                                .sourceRepository = u"/home/me/site"_s,
                                .dependencySourceRepository = u"/home/me/site"_s,
                                .repositoryID = u"repo-1"_s,
                                .repositoryFullName = u"acme/site"_s,
                                .taskID = taskA,
                                .pullRequestNumber = 7,
                                .branch = u"feature/page"_s,
                                .headSha = u"abc123"_s,
                                .headRepository = u"someone/site"_s,
                                .changedPaths = {u"src/App.tsx"_s},
                                .patch = std::nullopt,
                            }));
    EXPECT_EQ(step.gitToken, u"ghs_preview"_s);
    EXPECT_EQ(controller->state(), preparing(taskA));

    // Repeats the phase the controller is already in, which must not publish a second time; the
    // count at the end depends on it.
    step.onPhase(Phase::preparing);
    step.onPhase(Phase::starting);
    // Reports arrive queued, never inside the service's own call.
    EXPECT_EQ(controller->state(), preparing(taskA));
    deliverQueued();
    EXPECT_EQ(controller->state(), stateOf(Phase::starting, taskA, u"Starting Web Preview\u2026"_s));

    // Ready reported before the start returned: no session yet.
    step.onPhase(Phase::ready);
    deliverQueued();
    EXPECT_EQ(controller->state(), stateOf(Phase::ready, taskA, u"Web Preview ready"_s));
    // A ready report alone opens nothing, since the URL comes with the session that the start
    // returns.
    EXPECT_TRUE(opener.urls.isEmpty());

    runner.last().succeed(sessionOf(taskA));
    await(std::move(start));
    const LocalWebPreviewSession session = sessionOf(taskA);
    // The log changes here from the folder's path for the task to the one named by the session.
    EXPECT_EQ(controller->state(), stateOf(Phase::ready, taskA, u"Web Preview ready"_s, session, session.logURL));
    EXPECT_EQ(opener.urls, QList<QUrl>{session.url});
    // Preparing, starting, ready without a session, ready with its session: four. The repeated
    // preparing report added none.
    EXPECT_EQ(published.size(), 4);
}

// An accepted case must reach the service, a refused one must end before it with the state still
// idle. README.md and server/main.go, for example, leave no recorded start.
TEST_F(LocalWebPreviewControllerTest, JudgesEligibilityByTheChangedPathsAndThePatch)
{
    struct Case {
        const char *name;
        QStringList changedPaths;
        std::optional<QString> patch;
        bool accepted;
    };
    const Case cases[] = {
        {"a web file", {u"web/index.html"_s}, std::nullopt, true},
        {"no paths but a patch", {}, u"diff --git a/x b/x\n"_s, true},
        // Present counts, however blank: the model decided whether to send one.
        {"no paths but an empty patch", {}, u""_s, true},
        {"only non-web files", {u"README.md"_s, u"server/main.go"_s}, std::nullopt, false},
        {"nothing at all", {}, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The runner outlives the case, and the checks below count this case's starts alone.
        runner.starts.clear();
        const auto controller = makeController();
        LocalWebPreviewSource source = webSource();
        source.changedPaths = c.changedPaths;
        source.patch = c.patch;
        QCoro::Task<void> start = begin(*controller, taskA, source);
        if (c.accepted) {
            ASSERT_EQ(runner.starts.size(), 1);
            // Compared as optionals, so an empty patch that turned into no patch on the way would
            // fail here.
            EXPECT_EQ(runner.last().request.patch, c.patch);
            runner.last().succeed(sessionOf(taskA));
            await(std::move(start));
            continue;
        }
        const std::optional<LocalWebPreviewError> error = failureOf<LocalWebPreviewError>(std::move(start));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::unavailable);
        // The availability's own reason is not shown.
        EXPECT_EQ(error->errorDescription(), u"This pull request is not eligible for a local Web Preview."_s);
        EXPECT_TRUE(runner.starts.isEmpty());
        EXPECT_EQ(controller->state(), LocalWebPreviewState::idle());
    }
}

// Each case brings a first start of task-a to one phase and then starts task-b. A refusal must
// leave both the service and the first preview's state as they were.
TEST_F(LocalWebPreviewControllerTest, RefusesAnyStartWhileAPreviewIsBusyButNotAfterAFailure)
{
    struct Case {
        const char *name;
        Phase phase;
        // The first start has returned (ready with its session, or failed).
        bool firstReturned;
        bool refused;
    };
    const Case cases[] = {
        {"preparing", Phase::preparing, false, true},
        {"starting", Phase::starting, false, true},
        {"ready reported, start still running", Phase::ready, false, true},
        {"ready", Phase::ready, true, true},
        {"failed", Phase::failed, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runner.starts.clear();
        const auto controller = makeController();
        std::optional<QCoro::Task<void>> first;
        // Failed and returned cases go through the helpers, which finish the first start. The
        // others keep it at its gate and move the phase by reports alone.
        if (c.phase == Phase::failed) {
            makeFailed(*controller, taskA);
        } else if (c.firstReturned) {
            makeReady(*controller, taskA);
        } else {
            // Held in an optional because only these cases still have a first start to finish at
            // the end.
            first.emplace(begin(*controller, taskA));
            if (c.phase != Phase::preparing)
                runner.last().onPhase(Phase::starting);
            if (c.phase == Phase::ready)
                runner.last().onPhase(Phase::ready);
            deliverQueued();
        }
        ASSERT_EQ(controller->state().phase, c.phase);
        const LocalWebPreviewState before = controller->state();
        const qsizetype startsBefore = runner.starts.size();

        // Another task, so that only the busy rule can refuse it.
        QCoro::Task<void> second = begin(*controller, taskB);
        if (c.refused) {
            const std::optional<LocalWebPreviewError> error = failureOf<LocalWebPreviewError>(std::move(second));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), Kind::previewAlreadyRunning);
            EXPECT_EQ(error->errorDescription(), u"A Web Preview is already running."_s);
            EXPECT_EQ(runner.starts.size(), startsBefore);
            // Compares the whole state, so a refusal that changed just the message or the log
            // would show too.
            EXPECT_EQ(controller->state(), before);
        } else {
            EXPECT_EQ(controller->state(), preparing(taskB));
            runner.last().succeed(sessionOf(taskB));
            await(std::move(second));
        }
        // Ends the start still waiting at its gate before this case's controller is destroyed, so
        // no suspended start is left behind it.
        if (first) {
            runner.starts.first()->succeed(sessionOf(taskA));
            await(std::move(*first));
        }
    }
}

// The stop comes while the start is in flight. Reports from before and after it, and the start's
// own outcome, must then leave the state idle and the browser closed.
TEST_F(LocalWebPreviewControllerTest, AStopWhilePreparingDropsTheStartsLateOutcomes)
{
    struct Case {
        const char *name;
        bool succeeds;
    };
    for (const Case &c : {Case{"late success", true}, Case{"late failure", false}}) {
        SCOPED_TRACE(c.name);
        runner.starts.clear();
        opener.urls.clear();
        const auto controller = makeController();
        QCoro::Task<void> start = begin(*controller, taskA);
        ScriptedStart &step = runner.last();
        // Only queued at this point; it is still undelivered when the stop is requested.
        step.onPhase(Phase::starting);

        await(controller->stopPreview(taskA));
        EXPECT_EQ(runner.stops, QStringList{taskA});
        EXPECT_EQ(controller->state(), LocalWebPreviewState::idle());
        // The report made before the stop arrives after it.
        deliverQueued();
        EXPECT_EQ(controller->state(), LocalWebPreviewState::idle());

        // The service may go on reporting after the stop, because its start has not returned yet.
        step.onPhase(Phase::ready);
        if (c.succeeds) {
            step.succeed(sessionOf(taskA));
            await(std::move(start));
        } else {
            // Still thrown to the caller, never published.
            step.fail(CancellationError());
            EXPECT_TRUE(failureOf<CancellationError>(std::move(start)));
        }
        deliverQueued();
        EXPECT_EQ(controller->state(), LocalWebPreviewState::idle());
        EXPECT_TRUE(opener.urls.isEmpty());
        // Each case expects exactly one stop in the list.
        runner.stops.clear();
    }
}

// Covers two kinds of stale report: one from a start that was replaced, and one from the current
// start after it has returned.
TEST_F(LocalWebPreviewControllerTest, PhasesOfAnEarlierStartNeverMoveANewerOne)
{
    const auto controller = makeController();
    makeFailed(*controller, taskA);
    const LocalWebPreviewRunner::PhaseCallback earlier = runner.last().onPhase;

    // The task id is the same as before, so it cannot tell the old report from a new one; the
    // controller has to tell the starts themselves apart.
    QCoro::Task<void> start = begin(*controller, taskA);
    earlier(Phase::ready);
    deliverQueued();
    EXPECT_EQ(controller->state(), preparing(taskA));

    // And a report made after its own start returned replaces no outcome.
    const LocalWebPreviewRunner::PhaseCallback current = runner.last().onPhase;
    runner.last().succeed(sessionOf(taskA));
    await(std::move(start));
    // If this were applied, a ready preview would fall back to starting.
    current(Phase::starting);
    deliverQueued();
    EXPECT_EQ(controller->state().phase, Phase::ready);
    EXPECT_EQ(controller->state().session, sessionOf(taskA));
}

// The failure has to win in both orders: the state ends as failed, with the error's sentence and
// the log path known before any session.
TEST_F(LocalWebPreviewControllerTest, AFailedStartKeepsItsSentenceAndLogWhateverOrderItsExitArrivesIn)
{
    struct Case {
        const char *name;
        // The service's exit notification is delivered while the start is
        // still in flight (after a ready report), or after its failure.
        bool exitWhileInFlight;
    };
    for (const Case &c : {Case{"exit after the failure", false}, Case{"exit while in flight", true}}) {
        SCOPED_TRACE(c.name);
        const auto controller = makeController();
        QCoro::Task<void> start = begin(*controller, taskA);
        ScriptedStart &step = runner.last();
        step.onPhase(Phase::starting);
        step.onPhase(Phase::ready);
        deliverQueued();
        if (c.exitWhileInFlight) {
            // Switches off the exit that the failing start would post itself, so the one posted
            // here, ahead of the failure, is the only one.
            step.postsExitOnFailure = nullptr;
            notifications.postDidExit(taskA);
            deliverQueued();
            // The phase says ready, but the start has not returned a session, so the exit must not
            // reset the state.
            EXPECT_EQ(controller->state().phase, Phase::ready);
        }
        step.fail(LocalWebPreviewError::commandFailed(u"npm run dev"_s, 1));
        const std::optional<LocalWebPreviewError> error = failureOf<LocalWebPreviewError>(std::move(start));
        ASSERT_TRUE(error);
        deliverQueued();

        const LocalWebPreviewState failed =
            stateOf(Phase::failed, taskA, error->errorDescription(), std::nullopt, logOf(taskA));
        EXPECT_EQ(controller->state(), failed);
        controller->openLog(taskA);
        // Taking the URL out also empties the list again for the next case.
        EXPECT_EQ(opener.urls.takeLast(), QUrl::fromLocalFile(logOf(taskA)));

        // Until the next stop: the service has nothing left to stop.
        runner.stopFailure = std::make_exception_ptr(LocalWebPreviewError::previewNotRunning());
        // A service that reports nothing running counts as a finished stop here, so the failed
        // state is cleared instead of the error reaching the caller.
        await(controller->stopPreview(taskA));
        EXPECT_EQ(controller->state(), LocalWebPreviewState::idle());
        runner.stopFailure = nullptr;
    }
}

// The caller still receives the original exception, but its technical text stays out of the
// published message.
TEST_F(LocalWebPreviewControllerTest, AnErrorWithoutASentenceFailsWithTheFallback)
{
    const auto controller = makeController();
    QCoro::Task<void> start = begin(*controller, taskA);
    runner.last().fail(std::runtime_error("posix_spawn: ENOENT at /tmp/x"));
    EXPECT_TRUE(failureOf<std::runtime_error>(std::move(start)));
    EXPECT_EQ(controller->state().message, u"The Web Preview could not be started."_s);
    EXPECT_EQ(controller->state().phase, Phase::failed);
}

// A reset needs a notice whose task id matches the state's. A missing id, another task's id or a
// number leaves the preview ready.
TEST_F(LocalWebPreviewControllerTest, AnExitResetsOnlyTheReadyPreviewOfItsTask)
{
    struct Case {
        const char *name;
        QVariantMap userInfo;
        bool resets;
    };
    const Case cases[] = {
        {"its task", {{u"taskID"_s, taskA}}, true},
        {"another task", {{u"taskID"_s, taskB}}, false},
        {"no task id", {}, false},
        {"a task id that is not text", {{u"taskID"_s, 42}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto controller = makeController();
        makeReady(*controller, taskA);
        // Emitted directly because postDidExit() takes a task id, while some cases need a map
        // without one or with a value that is not text.
        Q_EMIT notifications.localWebPreviewDidExit(c.userInfo);
        deliverQueued();
        EXPECT_EQ(controller->state().phase, c.resets ? Phase::idle : Phase::ready);
        // Checks more than the phase: after a reset no session, message or log may remain.
        EXPECT_EQ(controller->state() == LocalWebPreviewState::idle(), c.resets);
    }
}

TEST_F(LocalWebPreviewControllerTest, OpensTheBrowserOnlyForTheTaskWithASession)
{
    const auto controller = makeController();
    QCoro::Task<void> start = begin(*controller, taskA);

    struct Case {
        const char *name;
        QString taskID;
    };
    for (const Case &c : {Case{"preparing, no session yet", taskA}, Case{"another task", taskB}}) {
        SCOPED_TRACE(c.name);
        // Caught by hand because the kind of error matters, not just that one is thrown.
        try {
            controller->openInBrowser(c.taskID);
            ADD_FAILURE() << "opened";
        } catch (const LocalWebPreviewError &error) {
            EXPECT_EQ(error.kind(), Kind::previewNotRunning);
        }
    }
    runner.last().succeed(sessionOf(taskA));
    await(std::move(start));
    // Drops the URL opened when the preview became ready, so the next check sees only the explicit
    // request.
    opener.urls.clear();

    controller->openInBrowser(taskA);
    EXPECT_EQ(opener.urls, QList<QUrl>{sessionOf(taskA).url});
    EXPECT_THROW(controller->openInBrowser(taskB), LocalWebPreviewError);

    // From here on the opener reports failure, which must surface as an error of its own kind and
    // leave the preview ready.
    opener.result = false;
    try {
        controller->openInBrowser(taskA);
        ADD_FAILURE() << "no refusal";
    } catch (const LocalWebPreviewError &error) {
        EXPECT_EQ(error.kind(), Kind::unavailable);
        EXPECT_EQ(error.errorDescription(), u"The Web Preview could not be opened in your browser."_s);
    }
    EXPECT_EQ(controller->state().phase, Phase::ready);
}

TEST_F(LocalWebPreviewControllerTest, OpensTheLogOfTheStatesTaskOnly)
{
    const auto controller = makeController();
    // With no matching task, opening the log does nothing and throws nothing, unlike
    // openInBrowser().
    controller->openLog(taskA);
    EXPECT_TRUE(opener.urls.isEmpty());

    makeReady(*controller, taskA);
    opener.urls.clear();
    controller->openLog(taskB);
    EXPECT_TRUE(opener.urls.isEmpty());
    controller->openLog(taskA);
    EXPECT_EQ(opener.urls, QList<QUrl>{QUrl::fromLocalFile(sessionOf(taskA).logURL)});
    // A ready preview would refuse the next start, so it is stopped first.
    await(controller->stopPreview(taskA));

    // Without a log folder a start offers no log until its session names one.
    runner.logFolderAvailable = false;
    QCoro::Task<void> start = begin(*controller, taskB);
    EXPECT_EQ(controller->state().logURL, std::nullopt);
    opener.urls.clear();
    controller->openLog(taskB);
    EXPECT_TRUE(opener.urls.isEmpty());
    // Ends the held start so that the test leaves nothing waiting.
    runner.last().fail(LocalWebPreviewError::serverDidNotBecomeReady());
    EXPECT_TRUE(failureOf<LocalWebPreviewError>(std::move(start)));
}

// A wrong task is refused by the controller itself, while a failure inside the service is passed
// on and leaves the preview ready for another attempt.
TEST_F(LocalWebPreviewControllerTest, StopsOnlyTheStatesTaskAndKeepsTheStateWhenTheServiceFails)
{
    const auto controller = makeController();
    EXPECT_EQ(failureOf<LocalWebPreviewError>(controller->stopPreview(taskA))->kind(), Kind::previewNotRunning);
    makeReady(*controller, taskA);

    EXPECT_EQ(failureOf<LocalWebPreviewError>(controller->stopPreview(taskB))->kind(), Kind::previewNotRunning);
    // Neither refusal above reached the service.
    EXPECT_TRUE(runner.stops.isEmpty());

    runner.stopFailure = std::make_exception_ptr(std::runtime_error("could not remove the preview folder"));
    EXPECT_TRUE(failureOf<std::runtime_error>(controller->stopPreview(taskA)));
    EXPECT_EQ(controller->state().phase, Phase::ready);

    runner.stopFailure = nullptr;
    await(controller->stopPreview(taskA));
    // Two entries for task-a: the stop that failed and the one that succeeded.
    EXPECT_EQ(runner.stops, (QStringList{taskA, taskA}));
    EXPECT_EQ(controller->state(), LocalWebPreviewState::idle());
}

// The stop at quit is a plain call with nothing to await, so the state must be idle as soon as it
// returns.
TEST_F(LocalWebPreviewControllerTest, TheStopAtQuitEndsWhateverRunsAndDropsTheStart)
{
    const auto controller = makeController();
    QCoro::Task<void> start = begin(*controller, taskA);
    controller->stopForAppTermination();
    EXPECT_EQ(runner.terminationStops, 1);
    EXPECT_EQ(controller->state(), LocalWebPreviewState::idle());

    // The start may still succeed after that; its session must be neither published nor opened.
    runner.last().succeed(sessionOf(taskA));
    await(std::move(start));
    EXPECT_EQ(controller->state(), LocalWebPreviewState::idle());
    EXPECT_TRUE(opener.urls.isEmpty());
}

// The recovery begins with the controller, and a start made meanwhile shows as preparing although
// the service has not been asked yet.
TEST_F(LocalWebPreviewControllerTest, AStartWaitsForTheStartUpRecovery)
{
    runner.holdRecovery = true;
    const auto controller = makeController();
    EXPECT_EQ(runner.recoveries, 1);
    EXPECT_FALSE(controller->isRecoveryFinished());

    QCoro::Task<void> start = begin(*controller, taskA);
    EXPECT_EQ(controller->state(), preparing(taskA));
    EXPECT_TRUE(runner.starts.isEmpty());
    Q_EMIT runner.recoveryGate.finished();
    // Lets the waiting start resume; only then is it handed to the service.
    deliverQueued();
    ASSERT_EQ(runner.starts.size(), 1);
    runner.last().succeed(sessionOf(taskA));
    await(std::move(start));
    EXPECT_TRUE(controller->isRecoveryFinished());
}

// Here the stop has to cancel a start that only the controller knows about.
TEST_F(LocalWebPreviewControllerTest, AStartStoppedDuringTheRecoveryNeverReachesTheService)
{
    runner.holdRecovery = true;
    const auto controller = makeController();
    QCoro::Task<void> start = begin(*controller, taskA);

    // The service has no run of it yet.
    runner.stopFailure = std::make_exception_ptr(LocalWebPreviewError::previewNotRunning());
    // Succeeds although the service reports nothing running, because the controller itself still
    // holds the start.
    await(controller->stopPreview(taskA));
    EXPECT_EQ(controller->state(), LocalWebPreviewState::idle());

    Q_EMIT runner.recoveryGate.finished();
    // After the recovery the start finds that it was stopped and ends with a cancellation instead
    // of calling the service.
    EXPECT_TRUE(failureOf<CancellationError>(std::move(start)));
    EXPECT_TRUE(runner.starts.isEmpty());
    EXPECT_EQ(controller->state(), LocalWebPreviewState::idle());
}

} // namespace
} // namespace corvane
