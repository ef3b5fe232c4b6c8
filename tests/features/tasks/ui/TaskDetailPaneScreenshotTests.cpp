/*
 * Draws the task detail pane, its dialogs and the pull request picker off the demo data, in the
 * light and the dark scheme, and saves the pictures as PNG files. A test decodes a task from JSON,
 * puts it with stub callbacks into the pane's inputs, drives the pane through its model, and
 * renders what came up. Each saved picture is then searched for screen faults, and most are also
 * held to a least share of pixels that differ from the window colour, which a blank picture would
 * miss. The scheme is set before the widgets of a pass are built, and the stub coroutines end
 * without suspending, so the tests can read results straight after a call.
 */
#include "ui/kit/KitTesting.h"

#include "FakeNativeControllers.h"

#include "TasksViewTestSupport.h"
#include "features/tasks/TaskLifecycleAction.h"
#include "features/tasks/ui/ForkBuildConfirmationDialog.h"
#include "features/tasks/ui/TaskDetailActionArea.h"
#include "features/tasks/ui/TaskDetailDialogs.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "features/tasks/ui/TaskDetailView.h"
#include "features/tasks/ui/TaskPullRequestPickerView.h"
#include "records/RecordCodec.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <QApplication>
#include <QDialog>

#include <utility>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;

// The demo workspace's task that waits for review, as the service sends it.
constexpr char readyForReviewTask[] = R"({
  "id": "task_nw_104", "taskNumber": 104, "identifier": "NW-104",
  "title": "Fix timezone drift in delivery estimates",
  "description": "Orders placed after 6 pm in the warehouse's time zone show tomorrow's date as today. Compute the cut-off in the warehouse's zone.",
  "originalRequest": "Orders placed after 6 pm in the warehouse's time zone show tomorrow's date as today. Compute the cut-off in the warehouse's zone.",
  "status": "ready_for_review",
  "executor": {"type": "corvane", "displayName": "Corvane"},
  "repository": {"id": "repo_nw_storefront", "name": "storefront-web", "fullName": "northwind-labs/storefront-web"},
  "executionOwner": "cloud", "phase": "Ready for review",
  "progress": {"summary": "Delivery estimates now use the warehouse's time zone for the daily cut-off."},
  "whatChanged": "The cut-off hour is computed in the warehouse's time zone, and the next business day respects it too.",
  "pullRequest": {"reviewId": "rev_nw_482", "number": 482,
                  "url": "https://github.com/northwind-labs/storefront-web/pull/482", "state": "open",
                  "headSha": "8b7d9e04c1f2a3b5d6e7f8091a2b3c4d5e6f7081",
                  "headBranch": "corvane/nw-104-delivery-timezone", "baseBranch": "main"},
  "preview": {"provider": "corvane", "status": "ready", "url": "https://preview.corvane.example/nw-104"},
  "checks": [{"name": "Unit tests", "status": "passed", "exitCode": 0},
             {"name": "Type check", "status": "passed", "exitCode": 0}],
  "activity": [],
  "createdAt": "2025-05-31T13:00:00Z", "updatedAt": "2025-06-02T07:45:00Z"
})";

// The demo workspace's open pull requests.
QList<TaskPullRequestSummary> demoPullRequests()
{
    // State and update time are the same for all rows, so the rows differ in repository, number,
    // title and author alone.
    const auto summary = [](const QString &connection, const QString &repository, qint64 number, const QString &title,
                            const QString &author) {
        return TaskPullRequestSummary{.repositoryConnectionId = connection,
                                      .repository = repository,
                                      .number = number,
                                      .title = title,
                                      .author = author,
                                      .state = u"open"_s,
                                      .updatedAt = u"2025-06-01T16:20:00Z"_s};
    };
    // The tests lean on this order and content. Index 1 is the row with the overlong title, which
    // the picker test selects to see how it is laid out, and the third row is the one whose
    // repository name holds the text "orders", which the search looks for. The picker test also
    // expects exactly three rows.
    return {
        summary(u"repo_nw_storefront"_s, u"northwind-labs/storefront-web"_s, 478,
                u"Lazy-load product images below the fold"_s, u"priya-n"_s),
        summary(u"repo_nw_storefront"_s, u"northwind-labs/storefront-web"_s, 481,
                u"Show stock levels on the product page, with a badge for items that are about to run out and a "
                u"note on the expected restock date"_s,
                u"marcus-c"_s),
        summary(u"repo_nw_orders"_s, u"northwind-labs/orders-api"_s, 215,
                u"Return 409 for duplicate order submissions"_s, u"sam-rivera"_s),
    };
}

// Takes the list by value so that the coroutine's frame owns it; a reference could outlive the
// temporary passed in. A QCoro task starts at once and this one has nothing to wait for, so it is
// finished when the caller gets it.
QCoro::Task<QList<TaskPullRequestSummary>> listNow(QList<TaskPullRequestSummary> list)
{
    co_return list;
}

// The co_return is what makes this a coroutine that yields a finished task. It gives the pane a
// delete callback; the test dismisses the delete question without confirming it.
QCoro::Task<void> nothing()
{
    co_return;
}

// Adds nothing to its base, which brings makeModel() and the model; it gives these tests a suite
// name of their own.
class TaskDetailPaneScreenshots : public testing::AppModelTest {};

// One pass per zoom and scheme, four in all, each with a new pane. Within a pass the order is
// pane, delete question, picker with a chosen row, picker with a search, picker with no match;
// each step starts from the state the one before it left.
TEST_F(TaskDetailPaneScreenshots, RendersTheReadyTaskItsActionDialogAndThePickerInBothSchemes)
{
    // Has to come first: the screen context and the pane's services below are taken from *model.
    makeModel();
    // A wide pane at 100 %, and the pane of a 1280 × 800 window at 125 %.
    for (const auto &[zoom, paneSize] :
         {std::pair{1.0, QSize(980, 720)}, std::pair{1.25, testing::smallWindowPane(1.25)}}) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        // Keeps the passes from overwriting each other's files: at 100 % the suffix is the
        // scheme's name alone, at 125 % it ends in "-125". The exact comparison with 1.0 holds
        // because the zoom comes unchanged from the literal in the loop's list.
        const QString suffix = testing::schemeName(scheme) + (zoom == 1.0 ? QString() : u"-125"_s);
        SCOPED_TRACE(suffix.toStdString());
        const QColor window = CorvanePalette::color(ColorRole::window, scheme);

        // Declared before the pane, which is built over it, so that the context is destroyed after
        // the pane even when an ASSERT leaves the test early.
        const auto context = testing::screenContextOf(*model, zoom);
        auto pane = std::make_unique<TaskDetailView>(*context, testing::taskDetailServicesOf(*model));
        TaskDetailPaneInputs inputs;
        inputs.detail = json::decode<TaskDetailDTO>(QByteArrayView(readyForReviewTask));
        // Builds a new list at each call, so opening the picker does not depend on a list the test
        // would have to keep alive.
        inputs.onListPullRequests = [] { return listNow(demoPullRequests()); };
        inputs.onDelete = [] { return nothing(); };
        pane->setInputs(std::move(inputs));
        const QImage shown = testing::renderWidget(*pane, paneSize);
        EXPECT_FALSE(testing::saveScreenshot(shown, u"task-detail/pane-ready-for-review-%1.png"_s.arg(suffix)).isEmpty());
        EXPECT_EQ(testing::screenFaults(*pane, shown), QStringList());
        // A floor against an empty picture. With one pixel per point, 980 × 720 gives 705,600
        // pixels, so more than 7,056 of them have to differ from the window colour.
        EXPECT_GT(testing::shareOfPixelsUnlike(shown, window), 0.01);

        // Both references point into the pane and are good until pane.reset() at the end of the
        // pass.
        TaskDetailPaneModel &paneModel = pane->model();
        TaskDetailDialogs &dialogs = *pane->dialogs();
        paneModel.requestLifecycleAction(TaskLifecycleAction::delete_);
        // Read without waiting: the request has to have built the dialog by the time it returns.
        // The ASSERT guards the dereferences that follow.
        QDialog *question = dialogs.lifecycleDialog();
        ASSERT_NE(question, nullptr);
        const QImage asked = testing::renderWidget(*question, question->sizeHint());
        EXPECT_FALSE(testing::saveScreenshot(asked, u"task-detail/task-action-delete-%1.png"_s.arg(suffix)).isEmpty());
        EXPECT_EQ(testing::screenFaults(*question, asked), QStringList());
        EXPECT_GT(testing::shareOfPixelsUnlike(asked, window), 0.01);
        // The question is put away before the picker opens, so the two are not up together. The
        // question pointer is not used after this.
        paneModel.dismissLifecycleAction();

        paneModel.openPullRequestPicker(TaskPullRequestPickerMode::change);
        TaskPullRequestPickerView *picker = dialogs.picker();
        ASSERT_NE(picker, nullptr);
        // No wait is needed before counting, since the stub's list is complete as soon as it is
        // asked for. If that callback ever suspended, this would need an eventually().
        ASSERT_EQ(picker->rows().size(), 3);
        // The id comes from a second, equal list; it matches the picker's row because both are
        // made from the same data. This is pull request 481, the one with the long title.
        picker->select(demoPullRequests().at(1).id());
        const QImage chosen = testing::renderWidget(*picker, picker->size());
        EXPECT_FALSE(testing::saveScreenshot(chosen, u"task-detail/picker-change-%1.png"_s.arg(suffix)).isEmpty());
        EXPECT_EQ(testing::screenFaults(*picker, chosen), QStringList());
        EXPECT_GT(testing::shareOfPixelsUnlike(chosen, window), 0.01);

        // The search is typed over a picker that already has a chosen row, so the filtered list is
        // drawn after a selection and not from a fresh start.
        picker->setSearch(u"orders"_s);
        const QImage searched = testing::renderWidget(*picker, picker->size());
        EXPECT_FALSE(testing::saveScreenshot(searched, u"task-detail/picker-search-%1.png"_s.arg(suffix)).isEmpty());
        EXPECT_EQ(testing::screenFaults(*picker, searched), QStringList());
        picker->setSearch(u"nothing like this"_s);
        const QImage none = testing::renderWidget(*picker, picker->size());
        EXPECT_FALSE(testing::saveScreenshot(none, u"task-detail/picker-no-match-%1.png"_s.arg(suffix)).isEmpty());
        EXPECT_EQ(testing::screenFaults(*picker, none), QStringList());
        // The picker closes while its pane still exists, and the pane ends before the next pass
        // changes the look.
        paneModel.dismissPullRequestPicker();
        pane.reset();
    }
    }
}

// A task whose change is a Mac app, pushed as a task branch.
constexpr char macAppTask[] = R"({
  "id": "task_nw_117", "taskNumber": 117, "identifier": "NW-117",
  "title": "Show the delivery window in the Mac companion app",
  "description": "The Mac app's order detail shows the delivery window the storefront promises.",
  "status": "ready_for_review",
  "executor": {"type": "corvane", "displayName": "Corvane"},
  "repository": {"id": "repo_nw_mac", "name": "courier-mac", "fullName": "northwind-labs/courier-mac"},
  "executionOwner": "cloud", "phase": "Ready for review",
  "progress": {"summary": "The order detail shows the promised delivery window."},
  "repositories": [{"repository": {"id": "repo_nw_mac", "name": "courier-mac", "fullName": "northwind-labs/courier-mac"},
                    "primary": true, "changed": true,
                    "changedFiles": ["Courier/OrderDetailView.swift", "Courier.xcodeproj/project.pbxproj"],
                    "pullRequest": {"number": 0, "state": "open", "branchOnly": true,
                                    "headBranch": "corvane/nw-117-delivery-window",
                                    "headSha": "5c0e1f2a3b4c5d6e7f8091a2b3c4d5e6f7081920", "baseBranch": "main"}}],
  "checks": [{"name": "Unit tests", "status": "passed", "exitCode": 0}],
  "activity": [],
  "createdAt": "2025-06-02T09:00:00Z", "updatedAt": "2025-06-02T10:15:00Z"
})";

// Reports the Mac preview as ready without suspending, so the pane can offer its preview controls
// for this task.
QCoro::Task<NativePreviewCapability> macReady(TaskDetailDTO)
{
    co_return NativePreviewCapability{.availability = NativePreviewAvailability::ready(),
                                      .platform = NativePreviewPlatform::macOS};
}

// Stands for a launch whose build fails. The exception is kept in the task and comes out where the
// pane awaits it, not at the call itself.
QCoro::Task<void> buildFails(NativePreviewPlatform)
{
    throw NativePreviewError::buildFailed(u"The Mac preview build failed."_s,
                                          QUrl::fromLocalFile(u"/tmp/Corvane/Previews/courier-mac/build.log"_s));
    // Not reached, but needed: without a co_return the function would be no coroutine, and the
    // throw would go straight into the caller.
    co_return;
}

// Three preview phases per zoom and scheme, each in a new pane, then the fork question once per
// zoom and scheme. The phase comes from the fake controller, so no preview is built or run.
TEST_F(TaskDetailPaneScreenshots, RendersThePreviewControlsAndTheForkQuestionInBothSchemes)
{
    makeModel();
    // Controller and actions are declared outside the loops and so outlive each pane that is built
    // over them.
    testing::FakePreviewController controller;
    testing::ControllerActions actions(&model->taskDetailActions());
    actions.use(controller);
    const TaskDetailDTO detail = json::decode<TaskDetailDTO>(QByteArrayView(macAppTask));
    // For each shot: the part of the file name, the phase and message the controller reports, and
    // a control title that has to be in the row. "View Build Log", for instance, is expected once
    // the phase is failed.
    const struct {
        const char *name;
        NativePreviewPhase phase;
        std::optional<QString> message;
        QString control;
    } shots[] = {
        {"building", NativePreviewPhase::building, nativePreview::buildingMessage(NativePreviewPlatform::macOS),
         u"Building Mac Preview…"_s},
        {"running", NativePreviewPhase::running, nativePreview::runningMessage, u"Stop Preview"_s},
        {"failed", NativePreviewPhase::failed, nativePreview::launchFallback(NativePreviewPlatform::macOS),
         u"View Build Log"_s},
    };
    // A wide pane at 100 %, and the pane of a 1280 × 800 window at 125 %.
    for (const auto &[zoom, paneSize] :
         {std::pair{1.0, QSize(980, 560)}, std::pair{1.25, testing::smallWindowPane(1.25)}}) {
    const auto context = testing::screenContextOf(*model, zoom);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        const QString suffix = testing::schemeName(scheme) + (zoom == 1.0 ? QString() : u"-125"_s);
        SCOPED_TRACE(suffix.toStdString());
        const QColor window = CorvanePalette::color(ColorRole::window, scheme);
        for (const auto &shot : shots) {
            SCOPED_TRACE(shot.name);
            // Passing &actions makes this pane follow the fake controller and not the model's own
            // preview state.
            auto pane = std::make_unique<TaskDetailView>(*context, testing::taskDetailServicesOf(*model, &actions));
            TaskDetailPaneInputs inputs;
            inputs.detail = detail;
            inputs.loadMacPreviewAvailability = macReady;
            inputs.onLaunchNativePreview = buildFails;
            pane->setInputs(std::move(inputs));
            // A failed launch shows its sentence as the pane's error line.
            if (shot.phase == NativePreviewPhase::failed) {
                // The launch goes through buildFails, so the error line comes from the pane's own
                // handling of a failure. The controller's state alone is not relied on for it.
                pane->model().launchPreview(NativePreviewPlatform::macOS);
                ASSERT_TRUE(testing::eventually([&] { return !pane->model().activeAction(); }));
            }
            // Set after the launch has ended, with the id of the shown task: the pane treats a
            // preview of another task as none of its own.
            controller.set(NativePreviewState{.phase = shot.phase, .taskID = detail.id, .message = shot.message});
            const QImage shown = testing::renderWidget(*pane, paneSize);
            EXPECT_TRUE(pane->actionArea()->controlTitles().contains(shot.control));
            EXPECT_FALSE(testing::saveScreenshot(
                             shown, u"task-detail/native-preview-%1-%2.png"_s.arg(QLatin1String(shot.name), suffix))
                             .isEmpty());
            EXPECT_EQ(testing::screenFaults(*pane, shown), QStringList());
            EXPECT_GT(testing::shareOfPixelsUnlike(shown, window), 0.01);
            pane.reset();
        }

        // The dialog's parent. It is declared before the dialog's unique_ptr so that the dialog
        // goes first; the other way round, the host would delete its child and the pointer would
        // delete it again.
        QWidget host;
        host.resize(600, 400);
        // The head repository belongs to another owner than the target repository, which is what
        // makes this a fork.
        const ForkBuildConfirmationRequest request{.headRepository = u"marcus-c/courier-mac"_s,
                                                   .headSha = u"5c0e1f2a3b4c5d6e7f8091a2b3c4d5e6f7081920"_s,
                                                   .repositoryFullName = u"northwind-labs/courier-mac"_s,
                                                   .purpose = u"preview"_s};
        const std::unique_ptr<QDialog> question(
            ForkBuildConfirmationDialog::makeDialog(request, CorvaneLayoutMetrics{.scale = zoom}, &host));
        const QImage asked = testing::renderWidget(*question, question->sizeHint());
        EXPECT_FALSE(testing::saveScreenshot(asked, u"task-detail/fork-build-confirmation-%1.png"_s.arg(suffix)).isEmpty());
        EXPECT_EQ(testing::screenFaults(*question, asked), QStringList());
        EXPECT_GT(testing::shareOfPixelsUnlike(asked, window), 0.01);
    }
    }
}

// The picker's waiting and failed states, on its own.
TEST(TaskPullRequestPickerScreenshots, RendersLoadingAndErrorInBothSchemes)
{
    // Needs no model: the picker is built directly from its inputs, with default layout metrics
    // and no callbacks.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        const QString suffix = testing::schemeName(scheme);
        // "loading" has no rows yet, "error" has a message and no rows, and "linking" sets the
        // loading flag over three rows already listed, so the busy look is drawn with and without
        // content.
        const struct {
            const char *name;
            TaskPullRequestPickerInputs inputs;
        } shots[] = {
            {"loading", {.isLoading = true}},
            {"error", {.errorMessage = u"Pull requests could not be loaded. Try again."_s}},
            {"linking", {.pullRequests = demoPullRequests(), .isLoading = true}},
        };
        for (const auto &shot : shots) {
            // The inputs are given at construction and each shot gets its own picker, so no state
            // carries over from the shot before.
            TaskPullRequestPickerView picker(CorvaneLayoutMetrics{}, shot.inputs, {});
            const QImage image = testing::renderWidget(picker, picker.size());
            EXPECT_FALSE(testing::saveScreenshot(
                             image, u"task-detail/picker-%1-%2.png"_s.arg(QLatin1String(shot.name), suffix))
                             .isEmpty());
            EXPECT_EQ(testing::screenFaults(picker, image), QStringList());
        }
    }
}

} // namespace
} // namespace corvane
