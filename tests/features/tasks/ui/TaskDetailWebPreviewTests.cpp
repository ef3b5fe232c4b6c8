/*
 * Tests the web preview part of a task detail pane against a real preview controller. The runner
 * is replaced by one that answers at once, and the browser by an opener that records addresses.
 * The fixture wires the two together: the pane's open request goes through a callback into the
 * controller, which reports back through its state, while start, stop and log requests just land
 * in counters and lists. Tests first show a task, then drive the controller or the pane, and
 * compare what the pane displays with what the controller holds.
 */
#include "FakeNativeControllers.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "local/webpreview/LocalWebPreviewController.h"
#include "local/webpreview/LocalWebPreviewError.h"
#include "local/webpreview/LocalWebPreviewRunner.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/Await.h"
#include "support/Printers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using testing::await;

// A service whose every start answers at once with a preview of its task.
class AnsweringRunner final : public LocalWebPreviewRunner {
public:
    QCoro::Task<void> recoverStaleSessions() override { co_return; }
    QCoro::Task<LocalWebPreviewSession> start(LocalWebPreviewRequest request, std::optional<QString>,
                                              PhaseCallback) override
    {
        // The identity fields are copied from the request, so the session belongs to whichever
        // task was started; the address, port and paths are fixed so that tests can compare them
        // exactly.
        co_return LocalWebPreviewSession{.taskID = request.taskID,
                                         .repositoryID = request.repositoryID,
                                         .pullRequestNumber = request.pullRequestNumber,
                                         .headSha = request.headSha,
                                         .url = QUrl(u"http://127.0.0.1:4173/"_s),
                                         .port = 4173,
                                         .checkoutURL = u"/previews/one"_s,
                                         .logURL = u"/previews/one.log"_s,
                                         .processIdentifier = std::nullopt};
    }
    QCoro::Task<void> stopPreview(QString) override { co_return; }
    void stopForAppTermination() override {}
    std::optional<QString> logURL(const LocalWebPreviewRequest &) const override { return std::nullopt; }
};

TaskDetailDTO task(const QString &id)
{
    TaskDetailDTO detail;
    detail.id = id;
    return detail;
}

// Repository, pull request and commit are the same for each start, so the previews in these tests
// differ by task alone.
LocalWebPreviewSource source()
{
    return LocalWebPreviewSource{.repository = RepositorySummaryDTO{.id = u"r"_s, .name = u"site"_s,
                                                                    .fullName = u"acme/site"_s},
                                 .pullRequestNumber = 3,
                                 .branch = u"page"_s,
                                 .headSha = u"abc"_s,
                                 .headRepository = std::nullopt,
                                 .changedPaths = {u"index.html"_s},
                                 .patch = std::nullopt};
}

class TaskDetailWebPreviewTest : public ::testing::Test {
protected:
    // Start and stop only record the call, so pressing them on the pane does not change the
    // controller; open is the one callback that reaches it. Tests that need a running preview
    // therefore call the controller's startPreview themselves.
    TaskDetailWebPreviewTest()
    {
        actions.use(controller);
        inputs.onStartWebPreview = [this]() -> QCoro::Task<void> {
            ++starts;
            co_return;
        };
        inputs.onStopWebPreview = [this](QString taskID) -> QCoro::Task<void> {
            stopped.append(taskID);
            co_return;
        };
        inputs.onOpenWebPreview = [this](const QString &taskID) { controller.openInBrowser(taskID); };
        inputs.onOpenWebPreviewLog = [this](const QString &taskID) { logsOpened.append(taskID); };
    }

    // The callbacks stay in the stored inputs and just the detail is replaced, so switching tasks
    // keeps the wiring intact.
    void show(const QString &taskID)
    {
        inputs.detail = task(taskID);
        pane.setInputs(inputs);
    }

    // Declaration order matters: the controller is built from the three members above it and the
    // pane holds a pointer to the actions, so each must be constructed earlier and destroyed later
    // than its user.
    AnsweringRunner runner;
    testing::RecordingUrlOpener opener;
    LocalWebPreviewNotifications notifications;
    LocalWebPreviewController controller{runner, opener, notifications};
    testing::ControllerActions actions;
    TaskDetailPaneInputs inputs;
    TaskDetailPaneModel pane{&actions};
    int starts = 0;
    QStringList stopped;
    QStringList logsOpened;
};

TEST_F(TaskDetailWebPreviewTest, ShowsTheControllersPreviewOnlyForItsTask)
{
    show(u"t-1"_s);
    // The spy is attached after the task is shown, so the changes it counts come from the
    // controller and not from setInputs.
    QSignalSpy changes(&pane, &TaskDetailPaneModel::changed);
    await(controller.startPreview(task(u"t-1"_s), source(), u"/src"_s, u"/src"_s, std::nullopt));
    EXPECT_GT(changes.count(), 0);
    EXPECT_EQ(pane.webPreviewState(), controller.state());
    EXPECT_EQ(pane.webPreviewState().phase, LocalWebPreviewPhase::ready);
    EXPECT_TRUE(pane.isWebPreviewControllerBusy());

    // The preview still belongs to t-1, so the state falls back to idle for t-2, yet busy stays
    // true because it describes the controller and not the shown task.
    show(u"t-2"_s);
    EXPECT_EQ(pane.webPreviewState(), LocalWebPreviewState::idle());
    EXPECT_TRUE(pane.isWebPreviewControllerBusy());
}

TEST_F(TaskDetailWebPreviewTest, ActsOnTheShownTaskAndShowsARefusedOpen)
{
    show(u"t-2"_s);
    pane.startWebPreview();
    EXPECT_EQ(starts, 1);
    pane.stopWebPreview();
    EXPECT_EQ(stopped, QStringList{u"t-2"_s});
    pane.openWebPreviewLog();
    EXPECT_EQ(logsOpened, QStringList{u"t-2"_s});

    // No preview of the shown task: the controller's sentence, on the pane.
    pane.openWebPreview();
    EXPECT_EQ(pane.actionErrorMessage(), u"The Web Preview is not running."_s);
    EXPECT_TRUE(opener.urls.isEmpty());

    await(controller.startPreview(task(u"t-2"_s), source(), u"/src"_s, u"/src"_s, std::nullopt));
    // Forgets whatever was recorded during the start, so the comparison below sees just the open
    // asked for through the pane.
    opener.urls.clear();
    pane.openWebPreview();
    EXPECT_EQ(opener.urls, QList<QUrl>{QUrl(u"http://127.0.0.1:4173/"_s)});
}


// A browser that does not open the preview leaves its address to copy and
// the sentence; an open that works takes both away.
TEST_F(TaskDetailWebPreviewTest, ARefusedOpenShowsTheAddressUntilAnOpenWorks)
{
    show(u"t-2"_s);
    await(controller.startPreview(task(u"t-2"_s), source(), u"/src"_s, u"/src"_s, std::nullopt));
    EXPECT_EQ(pane.webPreviewAddressToCopy(), std::nullopt);

    opener.result = false;
    pane.openWebPreview();
    EXPECT_EQ(pane.actionErrorMessage(), u"The Web Preview could not be opened in your browser."_s);
    EXPECT_EQ(pane.webPreviewAddressToCopy(), QUrl(u"http://127.0.0.1:4173/"_s));

    opener.result = true;
    pane.openWebPreview();
    EXPECT_EQ(pane.actionErrorMessage(), std::nullopt);
    EXPECT_EQ(pane.webPreviewAddressToCopy(), std::nullopt);

    // Refused again, then stopped: an address of a preview that is gone is
    // not shown.
    opener.result = false;
    pane.openWebPreview();
    // Stopping goes to the controller directly, because the pane's stop callback here would just
    // note the task ID.
    await(controller.stopPreview(u"t-2"_s));
    EXPECT_EQ(pane.webPreviewAddressToCopy(), std::nullopt);
}

} // namespace
} // namespace corvane
