/*
 * Follows the web preview row of a task from offer to start, ready, failure, retry and stop. The
 * first tests drive a real controller and pane over HeldRunner, a runner that stops halfway
 * through each start until the test lets it go, so that every phase can be seen and drawn. The
 * end-to-end tests put the real service in its place, with real processes, files and sockets, and
 * check that nothing is left after a stop. A click travels from the row through the pane model to
 * the input callbacks and the controller, and the new phase comes back asynchronously, so the
 * tests wait for states and do not assume them.
 */
#include "ui/kit/KitTesting.h"

#include "FakeNativeControllers.h"
#include "TasksViewTestSupport.h"
#include "features/tasks/ui/TaskDetailActionArea.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "features/tasks/ui/TaskDetailView.h"
#include "features/tasks/ui/TaskWebPreviewRow.h"
#include "local/webpreview/LocalWebPreviewController.h"
#include "local/webpreview/LocalWebPreviewError.h"
#include "local/webpreview/LocalWebPreviewRunner.h"
#include "local/webpreview/LocalWebPreviewService.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "platform/Sleep.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "records/RecordCodec.h"
#include "support/Files.h"
#include "support/GitRepository.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using Phase = LocalWebPreviewPhase;

// A task whose unpushed change is a small web page.
constexpr char webPageTask[] = R"({
  "id": "task_nw_121", "taskNumber": 121, "identifier": "NW-121",
  "title": "Add the store hours page",
  "description": "A static page that lists the store's opening hours.",
  "status": "ready_for_review",
  "executor": {"type": "corvane", "displayName": "Corvane"},
  "repository": {"id": "repo_nw_site", "name": "store-site", "fullName": "northwind-labs/store-site"},
  "executionOwner": "cloud", "phase": "Ready for review",
  "progress": {"summary": "The store hours page is in place."},
  "repositories": [{"repository": {"id": "repo_nw_site", "name": "store-site", "fullName": "northwind-labs/store-site"},
                    "primary": true, "changed": true,
                    "changedFiles": ["index.html", "hours.html"],
                    "pullRequest": {"number": 0, "state": "open", "branchOnly": true, "notPushedToGithub": true,
                                    "headBranch": "corvane/nw-121-store-hours",
                                    "headSha": "7a1e2f3a4b5c6d7e8f9001a2b3c4d5e6f7081931", "baseBranch": "main"}}],
  "checks": [],
  "activity": [],
  "createdAt": "2025-06-02T09:00:00Z", "updatedAt": "2025-06-02T10:15:00Z"
})";

// The source that goes with the task above: the same repository and head commit, and pull request
// number 0 as in its JSON. The end-to-end test replaces the head and adds a patch.
LocalWebPreviewSource siteSource()
{
    return LocalWebPreviewSource{.repository = RepositorySummaryDTO{.id = u"repo_nw_site"_s, .name = u"store-site"_s,
                                                                    .fullName = u"northwind-labs/store-site"_s},
                                 .pullRequestNumber = 0,
                                 .branch = QString(),
                                 .headSha = u"7a1e2f3a4b5c6d7e8f9001a2b3c4d5e6f7081931"_s,
                                 .headRepository = std::nullopt,
                                 .changedPaths = {u"index.html"_s},
                                 .patch = std::nullopt};
}

// A service whose start reports the phases the test asks for and ends when
// the test lets it: with a preview, or failing.
class HeldRunner final : public LocalWebPreviewRunner {
public:
    // Single shot, so one release() ends one start and the timer does not fire again into the
    // next.
    HeldRunner() { m_gate.setSingleShot(true); }

    QCoro::Task<void> recoverStaleSessions() override { co_return; }
    // Reports the preparing phase at once, then suspends on the gate. Once released it either
    // throws the unavailable error or returns a session with a fixed address. The request is taken
    // by value, so it lives in the coroutine's frame and can still be read after the wait.
    QCoro::Task<LocalWebPreviewSession> start(LocalWebPreviewRequest request, std::optional<QString>,
                                              PhaseCallback onPhase) override
    {
        // Kept while the start is held, which lets report() pass further phases and also serves as
        // the sign that a start is waiting.
        m_onPhase = onPhase;
        onPhase(Phase::preparing);
        co_await nextTimeout(m_gate);
        // Cleared before the outcome is decided, so isHolding() turns false for a failed start as
        // well as for a good one.
        m_onPhase = {};
        // Read after the gate opens, so a test may set it at any moment before release().
        if (failing)
            throw LocalWebPreviewError::unavailable(u"No runnable web project or index.html was found in this pull "
                                                    u"request."_s);
        co_return LocalWebPreviewSession{.taskID = request.taskID,
                                         .repositoryID = request.repositoryID,
                                         .pullRequestNumber = request.pullRequestNumber,
                                         .headSha = request.headSha,
                                         .url = QUrl(u"http://127.0.0.1:4173/"_s),
                                         .port = 4173,
                                         .checkoutURL = u"/previews/site"_s,
                                         .logURL = u"/previews/site.log"_s,
                                         .processIdentifier = std::nullopt};
    }
    // Counts the call and leaves the gate shut: a start that was stopped stays suspended until
    // release(). This lets a test look at the time between the stop and the late end of the start.
    QCoro::Task<void> stopPreview(QString) override
    {
        ++stops;
        co_return;
    }
    void stopForAppTermination() override {}
    std::optional<QString> logURL(const LocalWebPreviewRequest &) const override
    {
        return u"/previews/site.log"_s;
    }

    void report(Phase phase)
    {
        // With no start held there is nobody to tell, and the phase is dropped without a word.
        // Tests therefore wait for isHolding() first.
        if (m_onPhase)
            m_onPhase(phase);
    }
    // A timeout of 0 fires on a later turn of the event loop, so the start does not resume inside
    // this call. The start has to be waiting already, or the timeout passes with no one to resume.
    void release() { m_gate.start(0); }
    // A start waits for the test.
    bool isHolding() const { return bool(m_onPhase); }

    bool failing = false;
    int stops = 0;

private:
    PhaseCallback m_onPhase;
    QTimer m_gate;
};

class TaskWebPreviewRowTest : public testing::AppModelTest {
protected:
    // The model has to exist before the screen context and the actions are made from it. The last
    // step puts the test's controller behind those actions.
    TaskWebPreviewRowTest() : controller(runner, opener)
    {
        makeModel();
        context = testing::screenContextOf(*model, 1.0);
        actions = std::make_unique<testing::ControllerActions>(&model->taskDetailActions());
        actions->use(controller);
    }

    // A pane as the task screen builds it, over the test's controller.
    std::unique_ptr<TaskDetailView> makePane()
    {
        return std::make_unique<TaskDetailView>(*context, testing::taskDetailServicesOf(*model, actions.get()));
    }

    // Gives the pane the callbacks a screen would, wired to the test's controller; opening a log
    // is just noted down. The two coroutine lambdas keep their captures in the callback object and
    // not in the coroutine's frame, so that object has to live until a started run has ended.
    TaskDetailPaneInputs inputs(const TaskDetailDTO &detail)
    {
        TaskDetailPaneInputs given;
        given.detail = detail;
        given.onStartWebPreview = [this, detail]() -> QCoro::Task<void> {
            co_await controller.startPreview(detail, siteSource(), std::nullopt, std::nullopt, std::nullopt);
        };
        given.onStopWebPreview = [this](QString taskID) -> QCoro::Task<void> {
            co_await controller.stopPreview(std::move(taskID));
        };
        given.onOpenWebPreview = [this](const QString &taskID) { controller.openInBrowser(taskID); };
        given.onOpenWebPreviewLog = [this](const QString &taskID) { logsOpened.append(taskID); };
        return given;
    }

    // The controller is built from the runner and the opener, so both stand before it: members are
    // made in this order and destroyed in reverse.
    HeldRunner runner;
    testing::RecordingUrlOpener opener;
    LocalWebPreviewController controller;
    std::unique_ptr<ScreenContext> context;
    std::unique_ptr<testing::ControllerActions> actions;
    QStringList logsOpened;
};

// The row of the pane by the controller's phase, in both schemes, through
// the pane's own operations; each phase is drawn for the screenshots.
TEST_F(TaskWebPreviewRowTest, OffersWhatEachPhaseAllowsAndActsThroughThePane)
{
    const TaskDetailDTO detail = json::decode<TaskDetailDTO>(QByteArrayView(webPageTask));
    // Both passes use the same controller, runner and opener. Each pass therefore has to end idle,
    // with the runner not failing and the opener succeeding, or the second would start from the
    // wrong state.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        const QString suffix = testing::schemeName(scheme);
        SCOPED_TRACE(suffix.toStdString());
        auto pane = makePane();
        pane->setInputs(inputs(detail));
        // The row belongs to the pane, so this reference holds until pane.reset() at the end of
        // the pass.
        TaskWebPreviewRow &row = *pane->actionArea()->webPreviewRow();
        // Whether a preview can be offered is found out asynchronously, so the row is not there
        // right after setInputs().
        ASSERT_TRUE(testing::eventually([&] { return row.isOffered(); }));

        // Draws the pane off screen, saves the picture and runs the layout check on it. An empty
        // path from saveScreenshot counts as a failure to save.
        const auto shoot = [&](const char *name) {
            const QImage shown = testing::renderWidget(*pane, QSize(980, 560));
            EXPECT_FALSE(testing::saveScreenshot(
                             shown, u"task-detail/web-preview-%1-%2.png"_s.arg(QLatin1String(name), suffix))
                             .isEmpty());
            EXPECT_EQ(testing::screenFaults(*pane, shown), QStringList());
        };
        // Waits for the phase and then compares buttons and sentence. A failed ASSERT inside a
        // lambda leaves the lambda alone, so the test itself goes on; the message shows the drawn
        // and the wanted phase.
        const auto expectRow = [&](Phase phase, const QStringList &buttons, const QString &sentence) {
            ASSERT_TRUE(testing::eventually([&] { return row.phase() == phase; }))
                << "drawn " << int(row.phase()) << ", wanted " << int(phase);
            EXPECT_EQ(row.buttonTitles(), buttons);
            EXPECT_EQ(row.sentence(), sentence);
            EXPECT_TRUE(pane->actionArea()->isVisibleTo(pane.get()));
        };

        expectRow(Phase::idle, {u"Start web preview"_s}, QString());
        shoot("idle");

        row.button(TaskWebPreviewRow::startTitle)->click();
        expectRow(Phase::preparing, {u"Stop"_s}, u"Preparing Web Preview…"_s);
        shoot("preparing");
        // The row can show the preparing phase before the runner's start has reached its gate. A
        // report or release sent too early would be lost, and the start would then hang.
        ASSERT_TRUE(testing::eventually([&] { return runner.isHolding(); }));
        runner.report(Phase::starting);
        expectRow(Phase::starting, {u"Stop"_s}, u"Starting Web Preview…"_s);
        shoot("starting");
        runner.release();
        expectRow(Phase::ready, {u"Open web preview"_s, u"View log"_s, u"Stop"_s}, QString());
        shoot("ready");

        // Emptied so that the comparison below sees just what the button opened.
        opener.urls.clear();
        row.button(TaskWebPreviewRow::openTitle)->click();
        EXPECT_EQ(opener.urls, QList<QUrl>{QUrl(u"http://127.0.0.1:4173/"_s)});
        // Looks the label up on each call and accepts that it may be missing. isVisibleTo() asks
        // whether it would show if the pane did, which works without a window on the screen.
        const auto addressShown = [&] {
            auto *label = row.findChild<QLabel *>(u"webPreviewAddress"_s);
            return label != nullptr && label->isVisibleTo(pane.get());
        };
        EXPECT_FALSE(addressShown());

        // No browser opened it: its address, to copy, beside the sentence.
        opener.result = false;
        // The opener now reports failure, so the same button has to lead to the address label and
        // to a sentence in the pane's error line.
        row.button(TaskWebPreviewRow::openTitle)->click();
        auto *address = row.findChild<QLabel *>(u"webPreviewAddress"_s);
        ASSERT_NE(address, nullptr);
        EXPECT_TRUE(testing::eventually([&] { return address->isVisibleTo(pane.get()); }));
        EXPECT_EQ(address->text(), u"http://127.0.0.1:4173/"_s);
        // The address is there to be copied, so the mouse has to be able to select it.
        EXPECT_TRUE(address->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        EXPECT_EQ(pane->model().actionErrorMessage(), u"The Web Preview could not be opened in your browser."_s);
        shoot("ready-unopened");
        // In a narrow pane the address takes a line of its own and leaves
        // the buttons whole.
        const QImage narrow = testing::renderWidget(*pane, QSize(460, 560));
        EXPECT_FALSE(testing::saveScreenshot(narrow, u"task-detail/web-preview-ready-unopened-narrow-%1.png"_s.arg(suffix))
                         .isEmpty());
        EXPECT_EQ(testing::screenFaults(*pane, narrow), QStringList());
        opener.result = true;
        // An open that succeeds has to take back both traces of the failed one, the address and
        // the pane's error.
        row.button(TaskWebPreviewRow::openTitle)->click();
        EXPECT_TRUE(testing::eventually([&] { return !addressShown(); }));
        EXPECT_EQ(pane->model().actionErrorMessage(), std::nullopt);
        row.button(TaskWebPreviewRow::viewLogTitle)->click();
        // takeLast() also removes the entry, so the second scheme's pass finds its own and not
        // this one.
        EXPECT_EQ(logsOpened.takeLast(), detail.id);
        row.button(TaskWebPreviewRow::stopTitle)->click();
        expectRow(Phase::idle, {u"Start web preview"_s}, QString());

        // A failed start keeps its sentence on the row alone: the pane's
        // error line does not say it twice.
        runner.failing = true;
        row.button(TaskWebPreviewRow::startTitle)->click();
        expectRow(Phase::preparing, {u"Stop"_s}, u"Preparing Web Preview…"_s);
        ASSERT_TRUE(testing::eventually([&] { return runner.isHolding(); }));
        runner.release();
        expectRow(Phase::failed, {u"View log"_s, u"Retry"_s},
                  u"No runnable web project or index.html was found in this pull request."_s);
        // The row can turn to failed before the pane's action has finished. Checking the error
        // line earlier could miss a message that arrives at the end.
        ASSERT_TRUE(testing::eventually([&] { return !pane->model().activeAction(); }));
        EXPECT_EQ(pane->model().actionErrorMessage(), std::nullopt);
        shoot("failed");

        // Retry starts it again.
        runner.failing = false;
        row.button(TaskWebPreviewRow::retryTitle)->click();
        expectRow(Phase::preparing, {u"Stop"_s}, u"Preparing Web Preview…"_s);
        // Stopped while it starts: it ends as stopped, with no sentence.
        ASSERT_TRUE(testing::eventually([&] { return runner.isHolding(); }));
        // The runner's stop does not open the gate, so the row has to return to idle while the old
        // start is still suspended.
        row.button(TaskWebPreviewRow::stopTitle)->click();
        expectRow(Phase::idle, {u"Start web preview"_s}, QString());
        // Lets the stopped start run to its end. It now returns a complete session, which arrives
        // too late.
        runner.release();
        ASSERT_TRUE(testing::eventually([&] { return !runner.isHolding() && !pane->model().activeAction(); }));
        // The late session must not bring the row back to ready, nor leave an error in the pane.
        EXPECT_EQ(row.phase(), Phase::idle);
        EXPECT_EQ(pane->model().actionErrorMessage(), std::nullopt);
        // Destroyed before the next pass changes the look, so that each scheme is drawn by a pane
        // built under it.
        pane.reset();
    }
}

// A task whose change has no web project is offered nothing.
TEST_F(TaskWebPreviewRowTest, ATaskWithoutAWebProjectIsOfferedNothing)
{
    // The same task with its changed files replaced by one Swift source, so nothing in the change
    // points to a web page.
    TaskDetailDTO detail = json::decode<TaskDetailDTO>(QByteArrayView(webPageTask));
    (*detail.repositories)[0].changedFiles = QStringList{u"Sources/App.swift"_s};
    auto pane = makePane();
    pane->setInputs(inputs(detail));
    TaskWebPreviewRow &row = *pane->actionArea()->webPreviewRow();
    // The availability needs no request for a task's own change.
    QCoreApplication::processEvents();
    // An offer that must not come cannot be waited for, so two turns of the event loop give a
    // wrong one the chance to appear.
    QCoreApplication::processEvents();
    EXPECT_FALSE(row.isOffered());
    EXPECT_TRUE(row.buttonTitles().isEmpty());
}

// ---- end to end: the real controller, bubblewrap and npm

bool processEventsUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    // Turns the event loop until the condition holds or the limit passes, and returns false on the
    // latter. The condition is asked before the clock, so one that already holds succeeds without
    // handling any event.
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Returns after about 20 milliseconds even when events keep coming, so the condition and
        // the deadline are looked at regularly.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

using corvane::testing::readFile;

// Fetches the root page with blocking calls, which is possible because the server runs in another
// process and does not need this thread's event loop. A refused connection and an answer without a
// complete header both give an empty result.
QByteArray httpGet(const QUrl &url)
{
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, static_cast<quint16>(url.port()));
    if (!socket.waitForConnected(3000))
        return {};
    // HTTP/1.0 has the server close the connection after its answer. That ends the read loop below
    // at once, where an open connection would cost a wait of 3 seconds.
    socket.write("GET / HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(url.port()) + "\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(3000))
        answer += socket.readAll();
    // The header ends at the first blank line; the 4 skips its two line ends.
    const qsizetype body = answer.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : answer.mid(body + 4);
}

// The live processes of a process group, as /proc shows them.
int processesInGroup(qint64 group)
{
    int members = 0;
    QDirIterator entries(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString entry = entries.next();
        // In /proc the directories named by a number are the processes; the rest are skipped.
        bool numeric = false;
        QFileInfo(entry).fileName().toLongLong(&numeric);
        if (!numeric)
            continue;
        const QByteArray stat = readFile(entry + u"/stat"_s);
        // The program name stands in brackets and may itself hold spaces or a closing bracket, so
        // the fields are counted from the last bracket. A process can also end between the listing
        // and the read, and a text without a bracket is passed over.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // After the bracket and a space come the state, the parent and the process group. "42
        // (node) S 1 42 42" gives S, 1 and 42, so field 2 is the group.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // A process in state Z has ended and merely waits for its parent to collect it, so it does
        // not count as running.
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == group)
            ++members;
    }
    return members;
}

// Stands in for the availability check, so the end-to-end rows are offered for a detail that holds
// nothing but an id.
QCoro::Task<LocalWebPreviewAvailability> ready(TaskDetailDTO)
{
    co_return LocalWebPreviewAvailability::ready();
}

TEST(TaskWebPreviewRowEndToEnd, StartsServesOpensAndStopsAPackageWithNoDependenciesLeavingNothingRunning)
{
    // The test runs real tools, so a machine without one of them skips it and does not fail.
    for (const char *tool : {"/usr/bin/node", "/usr/bin/npm", "/usr/bin/bwrap"})
        if (!QFileInfo(QString::fromLatin1(tool)).isExecutable())
            GTEST_SKIP() << tool << " is not installed";
    // Removes what earlier runs stored, so that the service finds no old session or checkout to
    // recover.
    QDir(LocalPullRequestCheckoutService::applicationSupportPath()).removeRecursively();

    // The user's checkout: a package with no dependencies whose "dev"
    // script serves a page; the task's change is a patch of it.
    testing::GitRepository user;
    // The origin names the same repository as siteSource(), which ties this checkout to the
    // preview's source.
    user.setOrigin(u"https://github.com/northwind-labs/store-site.git"_s);
    user.write(u"package.json"_s, "{\"name\":\"store-site\",\"version\":\"1.0.0\",\"private\":true,"
                                  "\"scripts\":{\"dev\":\"node server.js\"}}\n");
    // Listens on port 0, so the system picks a free one, and the printed line is the one place
    // where the script tells which. The page is read from disk on each request, so the answer
    // shows the file as it is in the preview's checkout.
    user.write(u"server.js"_s, "const http = require('http');\n"
                               "const fs = require('fs');\n"
                               "const server = http.createServer((request, response) => {\n"
                               "  response.writeHead(200, {'Content-Type': 'text/html'});\n"
                               "  response.end(fs.readFileSync('index.html'));\n"
                               "});\n"
                               "server.listen(0, '127.0.0.1',\n"
                               "  () => console.log('http://localhost:' + server.address().port + '/'));\n");
    user.write(u"index.html"_s, "<h1>Store</h1>\n");
    const QString head = user.commit(u"main"_s);
    // The patch is not applied to the user's checkout. A page that says "Store hours" therefore
    // proves that the preview applied it, while "Store" would be the committed page.
    const QString patch = u"diff --git a/index.html b/index.html\n--- a/index.html\n+++ b/index.html\n"
                          u"@@ -1 +1 @@\n-<h1>Store</h1>\n+<h1>Store hours</h1>\n"_s;

    // Declared before the service and the controller, which are both given it and are destroyed
    // first.
    LocalWebPreviewNotifications notifications;
    ToolPaths tools;
    tools.previewRelay = QStringLiteral(CORVANE_PREVIEW_RELAY);
    LocalWebPreviewServiceLimits limits;
    // Short intervals keep the test quick. The 20 seconds for readiness are less than the 30 that
    // processEventsUntil() waits, so a server that does not come up can still end as a failed
    // phase with its sentence.
    limits.readinessDeadline = std::chrono::seconds(20);
    limits.probeInterval = std::chrono::milliseconds(50);
    limits.stopPollInterval = std::chrono::milliseconds(20);
    LocalWebPreviewService service(tools, limits, &notifications);
    testing::RecordingUrlOpener opener;
    LocalWebPreviewController controller(service, opener, notifications);
    // The clean-up at the start has to be over before the preview is started, so that the two do
    // not meet over the same directory.
    ASSERT_TRUE(processEventsUntil([&] { return controller.isRecoveryFinished(); }));

    TaskDetailDTO detail;
    detail.id = u"task_nw_121"_s;
    LocalWebPreviewSource source = siteSource();
    source.headSha = head;
    source.patch = patch;
    testing::ControllerActions actions;
    actions.use(controller);
    TaskDetailPaneModel model(&actions);
    TaskDetailPaneInputs inputs;
    inputs.detail = detail;
    const QString checkout = user.path();
    // The captures are copies, except for the controller, which outlives the model that holds this
    // callback. The checkout path tells the start where the user's own repository lies.
    inputs.onStartWebPreview = [&controller, detail, source, checkout]() -> QCoro::Task<void> {
        co_await controller.startPreview(detail, source, std::nullopt, checkout, std::nullopt);
    };
    inputs.onStopWebPreview = [&controller](QString taskID) -> QCoro::Task<void> {
        co_await controller.stopPreview(std::move(taskID));
    };
    inputs.onOpenWebPreview = [&controller](const QString &taskID) { controller.openInBrowser(taskID); };
    model.setInputs(std::move(inputs));
    // The row is built straight on a pane model here, without the pane and its action area.
    TaskWebPreviewRow row(model, CorvaneLayoutMetrics{}, ready);
    ASSERT_TRUE(processEventsUntil([&] { return row.isOffered(); }));

    row.button(TaskWebPreviewRow::startTitle)->click();
    // Waits for either outcome, so a failure ends the wait at once and the next line can print its
    // sentence.
    ASSERT_TRUE(processEventsUntil([&] { return row.phase() == Phase::ready || row.phase() == Phase::failed; }));
    ASSERT_EQ(row.phase(), Phase::ready) << row.sentence().toStdString() << " / "
                                         << model.actionErrorMessage().value_or(QString()).toStdString();
    // Copied, because the address, the process and the checkout path are all needed again after
    // the stop.
    const LocalWebPreviewSession session = *controller.state().session;
    EXPECT_EQ(httpGet(session.url), "<h1>Store hours</h1>\n");
    ASSERT_TRUE(session.processIdentifier);
    // The recorded process is taken as the leader of its own group, so its id also names the group
    // with all it started.
    const qint32 group = *session.processIdentifier;
    EXPECT_GE(processesInGroup(group), 1);

    // The start opened it once; "Open web preview" opens it again.
    opener.urls.clear();
    row.button(TaskWebPreviewRow::openTitle)->click();
    EXPECT_EQ(opener.urls, QList<QUrl>{session.url});

    row.button(TaskWebPreviewRow::stopTitle)->click();
    // Idle alone is not enough: the stop may still be running as the pane's action, and the checks
    // below look at what it leaves behind.
    ASSERT_TRUE(processEventsUntil([&] { return row.phase() == Phase::idle && !model.activeAction(); }));
    EXPECT_EQ(row.buttonTitles(), QStringList{u"Start web preview"_s});
    // The processes may need a moment to disappear after the signal, so the empty group is waited
    // for.
    EXPECT_TRUE(processEventsUntil([&] { return processesInGroup(group) == 0; }));
    // Nobody answers on the port any more, which httpGet() reports as an empty result.
    EXPECT_TRUE(httpGet(session.url).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(session.checkoutURL));
    EXPECT_FALSE(service.hasActiveRun());
    EXPECT_EQ(model.actionErrorMessage(), std::nullopt);
}

// What an earlier launch of the app left behind: a server in its own
// process group, recorded in a preview root with its session and lock.
TEST(TaskWebPreviewRowEndToEnd, APreviewAnEarlierLaunchLeftRunningIsShownAndCanBeStopped)
{
    QDir(LocalPullRequestCheckoutService::applicationSupportPath()).removeRecursively();
    qint64 server = 0;
    // The server is a mere sleep, as the test needs a live process and not a page. Its 600 seconds
    // also bound how long it can stay behind if the test stops early.
    ASSERT_TRUE(QProcess::startDetached(u"/usr/bin/setsid"_s, {u"/bin/sleep"_s, u"600"_s}, QString(), &server));
    ASSERT_GT(server, 0);
    // setsid makes its group only once it runs, which on a busy machine can
    // be after the stop below: a signal to the group then reaches nobody.
    ASSERT_TRUE(processEventsUntil([&] { return processesInGroup(server) == 1; }));
    // Read from the running process, so the lock written below describes this very process.
    const std::optional<LocalPreviewProcessIdentity> identity = LocalWebPreviewService::processIdentity(server);
    ASSERT_TRUE(identity);
    // The directory is named after the repository, with a dash for the slash, and after the task.
    // The service has to find the session under this path.
    const QString root = LocalWebPreviewService::previewsDirectory() + u"/northwind-labs-store-site/task-task_nw_121"_s;
    const QString checkout = root + u"/checkout"_s;
    QDir().mkpath(checkout);
    // Session and lock have to agree on task, repository, pull request number, head and process,
    // since together they describe one preview.
    const LocalWebPreviewService::PersistedSession record{.taskID = u"task_nw_121"_s,
                                                          .repositoryID = u"repo_nw_site"_s,
                                                          .pullRequestNumber = 0,
                                                          .headSha = u"7a1e2f3a"_s,
                                                          .port = 4173,
                                                          .processIdentifier = qint32(server),
                                                          .logPath = root + u".log"_s,
                                                          .checkoutPath = checkout};
    QFile sessionFile(LocalWebPreviewService::sessionFilePath(root));
    ASSERT_TRUE(sessionFile.open(QIODevice::WriteOnly));
    sessionFile.write(record.toJSON());
    // Closing writes out the buffered data, so the files are complete before the service is made
    // and reads them.
    sessionFile.close();
    const LocalWebPreviewService::PersistedOwnership ownership{.taskID = u"task_nw_121"_s,
                                                               .repositoryID = u"repo_nw_site"_s,
                                                               .pullRequestNumber = 0,
                                                               .headSha = u"7a1e2f3a"_s,
                                                               .ownerProcessIdentifier = 999999,
                                                               .childProcessIdentifier = qint32(server),
                                                               .childProcessIdentity = identity,
                                                               .sandboxVersion = LocalWebPreviewService::currentSandboxVersion};
    QFile lock(LocalWebPreviewService::lockFilePath(root));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(ownership.toJSON());
    lock.close();

    LocalWebPreviewNotifications notifications;
    // Empty tool paths and default limits are enough, because this test does not start a preview;
    // the server is running already.
    LocalWebPreviewService service(ToolPaths{}, LocalWebPreviewServiceLimits{}, &notifications);
    testing::RecordingUrlOpener opener;
    LocalWebPreviewController controller(service, opener, notifications);
    TaskDetailDTO detail;
    detail.id = u"task_nw_121"_s;
    testing::ControllerActions actions;
    actions.use(controller);
    TaskDetailPaneModel model(&actions);
    TaskDetailPaneInputs inputs;
    inputs.detail = detail;
    // There is no start callback: what the row shows has to come from the recovered session and
    // not from a new start.
    inputs.onStopWebPreview = [&controller](QString taskID) -> QCoro::Task<void> {
        co_await controller.stopPreview(std::move(taskID));
    };
    inputs.onOpenWebPreview = [&controller](const QString &taskID) { controller.openInBrowser(taskID); };
    model.setInputs(std::move(inputs));
    TaskWebPreviewRow row(model, CorvaneLayoutMetrics{}, ready);

    // Shown as ready once the start-up clean-up (which keeps a live server)
    // has ended, without opening a browser.
    ASSERT_TRUE(processEventsUntil([&] { return row.phase() == Phase::ready; }));
    EXPECT_EQ(row.buttonTitles(), (QStringList{u"Open web preview"_s, u"View log"_s, u"Stop"_s}));
    // A recovered preview is shown quietly; a browser opens when the user asks for it.
    EXPECT_TRUE(opener.urls.isEmpty());
    row.button(TaskWebPreviewRow::openTitle)->click();
    // The address is made from the port in the session file, 4173. Nothing listens there, which
    // does not matter as the opener just records it.
    EXPECT_EQ(opener.urls, QList<QUrl>{QUrl(u"http://127.0.0.1:4173/"_s)});

    row.button(TaskWebPreviewRow::stopTitle)->click();
    ASSERT_TRUE(processEventsUntil([&] { return row.phase() == Phase::idle && !model.activeAction(); }));
    // The stop has to reach a process that this service did not start itself, through the group id
    // from the record.
    EXPECT_TRUE(processEventsUntil([&] { return processesInGroup(server) == 0; }));
    // The preview's directory and its lock both have to go, or the next launch would find a
    // session whose server is dead.
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_FALSE(QFileInfo::exists(LocalWebPreviewService::lockFilePath(root)));
    EXPECT_EQ(model.actionErrorMessage(), std::nullopt);
}

} // namespace
} // namespace corvane
