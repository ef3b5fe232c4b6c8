/*
 * Tests the task detail pane through its widgets: load states, scrolling, header edits, the
 * actions menu, the action row, callbacks for local work, and the look. There are two ways in. A
 * test of the whole path registers replies with serveTask() and then calls showTask(), which
 * starts the app, selects the task and waits for its detail; edits are then checked against the
 * recorded requests. A test of the pane alone calls showPane() with inputs it wrote itself, and
 * may steer the preview state through a fake controller. Whatever runs asynchronously is awaited
 * with eventually(), while results read right after a click have to be there synchronously.
 */
#include "FakeNativeControllers.h"
#include "TasksViewTestSupport.h"

#include "core/APIError.h"
#include "platform/Sleep.h"
#include "features/review/ReviewWindowCoordinator.h"
#include "features/tasks/ui/TaskDetailActionArea.h"
#include "features/tasks/ui/TaskDetailActionsMenu.h"
#include "features/tasks/ui/TaskDetailDialogs.h"
#include "features/tasks/ui/TaskDetailHeader.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "features/tasks/ui/TaskDetailView.h"
#include "features/tasks/ui/TaskListStateViews.h"
#include "features/tasks/ui/TaskStatusBadge.h"
#include "ui/widgets/MacInlineEditableText.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QAction>
#include <QCursor>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using taskDetailRules::ControlKind;
using testing::await;
using testing::eventually;
using testing::ListedTask;

// The titles as one line, so a failure reads like the row.
QString line(const QStringList &titles)
{
    // Comparing two joined rows, such as "Review changes | Create PR", checks titles, count and
    // order at once.
    return titles.join(u" | "_s);
}

// A body that is not a JSON object gives an empty object, so a comparison with the expected fields
// fails without a crash.
QJsonObject jsonOf(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

using testing::FakePreviewController;

// Replies have to be registered before showTask(), since showing the task is what asks for them.
// showPane() needs none for the task itself, because its detail is in the inputs.
class TaskDetailViewTest : public testing::TasksViewTest {
protected:
    // A task of a person ("human"), of nobody or of the agent ("corvane"),
    // whose detail carries `extra` on top of the list row's fields.
    void serveTask(const ListedTask &task, const QJsonObject &extra = {})
    {
        // insert() replaces a key that is already there, so `extra` can override a field of the
        // row as well as add one.
        QJsonObject detail = task.detailJSON();
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            detail.insert(it.key(), it.value());
        // The list reply is rebuilt from all tasks served so far. After serving t-1 and then t-2
        // the list holds both, and each has a detail reply under its own path.
        served.append(task);
        details.insert(task.id, detail);
        QJsonArray list;
        for (const ListedTask &listed : std::as_const(served))
            list.append(listed.json());
        serve("GET", "/api/v1/tasks", jsonReply(200, QJsonObject{{u"tasks"_s, list}}));
        serve("GET", "/api/v1/tasks/" + task.id.toUtf8(), jsonReply(200, detail));
    }

    // The screen with the task selected and its detail on show.
    TaskDetailView &showTask(const QString &id)
    {
        // Starting comes before loading the screen, and selecting after it, since the selection is
        // made in the loaded list. The wait compares the id as well, so the detail of a task shown
        // earlier does not end it too soon. It is an EXPECT because an ASSERT cannot be used in a
        // function that returns a value.
        start();
        TasksView &screen = showLoaded();
        viewModel().selectTask(id);
        EXPECT_TRUE(eventually([&] {
            return screen.detailPane()->state() == u"task"_s && screen.detailPane()->model().detail() &&
                   screen.detailPane()->model().detail()->id == id;
        }));
        return *screen.detailPane();
    }

    // A pane of its own with inputs the test writes, over the model's
    // actions with the preview state of `controller` when given.
    TaskDetailView &showPane(TaskDetailPaneInputs inputs, FakePreviewController *controller = nullptr)
    {
        // The pane gets its size and inputs before it is shown, so it first appears with its
        // content. The returned reference is good until the next showPane() or
        // makeControlledPane(), which end this pane.
        start();
        pane = makeControlledPane(controller);
        pane->resize(900, 700);
        pane->setInputs(std::move(inputs));
        pane->show();
        return *pane;
    }

    // The order matters: a pane holds a plain pointer to the actions, so the old pane has to end
    // before its actions are replaced. Without a controller the new actions are left as they wrap
    // the model's. The caller stores the result in `pane`; this method does not do so itself.
    std::unique_ptr<TaskDetailView> makeControlledPane(FakePreviewController *controller)
    {
        pane.reset();
        actions = std::make_unique<testing::ControllerActions>(&model->taskDetailActions());
        if (controller)
            actions->use(*controller);
        return makePane(actions.get());
    }

    // Sets the four fields the tests build on and leaves the rest at their defaults. Some tests
    // expect the title "Speed up search" and an empty description, so a change here reaches them.
    static TaskDetailDTO detailOf(const QString &id, TaskStatus status, ExecutorType executor)
    {
        TaskDetailDTO detail;
        detail.id = id;
        detail.title = u"Speed up search"_s;
        detail.status = status;
        detail.executor.type = executor;
        return detail;
    }

    // Grows with each serveTask() call of a test and is the source of the list reply.
    QList<ListedTask> served;
    QHash<QString, QJsonObject> details;
    // Declared before `pane`, so it is destroyed after it: members go in reverse order, and the
    // pane points to these actions.
    std::unique_ptr<testing::ControllerActions> actions;
    std::unique_ptr<TaskDetailView> pane;
};

const ListedTask personsTask{.id = u"t-1"_s, .title = u"Speed up search"_s, .status = u"todo"_s,
                             .identifier = u"COR-12"_s, .executor = u"human"_s};
// A second id and title, so a test can tell whether the pane has moved on to another task.
const ListedTask othersTask{.id = u"t-2"_s, .title = u"Add offline mode"_s, .status = u"todo"_s,
                            .createdAt = u"2026-11-30T09:00:00Z"_s, .executor = u"human"_s};

// ---- load states

TEST_F(TaskDetailViewTest, ShowsTheLoadStateItsInputsSayAndADetailAboveAll)
{
    // The rows spell out the order of precedence: a detail wins over everything, loading wins over
    // an error, an error wins over the empty state, and shouldShowEmptyState decides between
    // "empty" and "blank" once nothing else applies.
    struct Case {
        const char *name;
        bool hasDetail;
        bool isLoading;
        std::optional<QString> error;
        bool shouldShowEmptyState;
        QString state;
    };
    const QList<Case> cases = {
        {"loading", false, true, std::nullopt, true, u"loading"_s},
        {"failed", false, false, u"The detail is down."_s, true, u"error"_s},
        {"loading wins over a failure", false, true, u"The detail is down."_s, true, u"loading"_s},
        {"nothing selected", false, false, std::nullopt, true, u"empty"_s},
        {"an empty list", false, false, std::nullopt, false, u"blank"_s},
        {"a detail while loading", true, true, std::nullopt, true, u"task"_s},
        {"a detail after a failure", true, false, u"The detail is down."_s, true, u"task"_s},
    };
    int retries = 0;
    // One pane goes through all cases, so each row also tests the change from the state before it.
    // The error view, for example, has to give way to loading in the third case.
    TaskDetailView &view = showPane({});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskDetailPaneInputs inputs;
        if (c.hasDetail)
            inputs.detail = detailOf(u"t-1"_s, TaskStatus::todo, ExecutorType::human);
        inputs.isLoading = c.isLoading;
        inputs.errorMessage = c.error;
        inputs.shouldShowEmptyState = c.shouldShowEmptyState;
        inputs.retry = [&retries] { ++retries; };
        view.setInputs(std::move(inputs));
        EXPECT_EQ(view.state(), c.state);
        if (c.state == u"error"_s) {
            EXPECT_EQ(view.errorView()->message(), *c.error);
        }
        // With a detail on show, loading appears as a small indicator in the header and does not
        // replace the task.
        if (c.state == u"task"_s) {
            EXPECT_EQ(view.header()->loadingIndicator()->isVisibleTo(&view), c.isLoading);
        }
    }
    // The narrow layout's way back is there whatever the pane shows.
    int backs = 0;
    TaskDetailPaneInputs failed{.errorMessage = u"Down."_s, .retry = [&retries] { ++retries; }};
    failed.onBack = [&backs] { ++backs; };
    view.setInputs(std::move(failed));
    // The count is 1 because this is the first click on retry; the loop above sets the callback
    // without pressing it.
    view.errorView()->retryButton()->click();
    EXPECT_EQ(retries, 1);
    ASSERT_TRUE(view.backButton()->isVisibleTo(&view));
    EXPECT_EQ(view.backButton()->text(), u"Tasks"_s);
    view.backButton()->click();
    EXPECT_EQ(backs, 1);
    // The new inputs have no onBack. Inputs replace the old ones as a whole, so the earlier
    // callback is gone and the button has to hide.
    view.setInputs(TaskDetailPaneInputs{.detail = detailOf(u"t-1"_s, TaskStatus::todo, ExecutorType::human)});
    EXPECT_FALSE(view.backButton()->isVisibleTo(&view));
}

// ---- header

// The open menu takes the mouse away from the "⋯" button; once it closes
// with the pointer elsewhere, the button is drawn at rest again.
TEST_F(TaskDetailViewTest, TheActionsButtonIsAtRestOnceItsMenuCloses)
{
    TaskDetailView &view = showPane({.detail = detailOf(u"t-1"_s, TaskStatus::todo, ExecutorType::human)});
    TaskDetailActionsMenu *button = view.actionsMenu();
    ASSERT_NE(button, nullptr);
    ASSERT_FALSE(button->actionsMenu()->isEmpty());
    // Puts the pointer near the lower edge of the 900 × 700 pane, at (450, 695), well away from
    // the header. If it really rested on the button, the check at the end would have nothing to
    // show.
    QCursor::setPos(view.mapToGlobal(QPoint(view.width() / 2, view.height() - 5)));
    // The pointer was on it when it was pressed.
    button->setAttribute(Qt::WA_UnderMouse, true);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return button->actionsMenu()->isVisible(); }));
    button->actionsMenu()->close();
    ASSERT_TRUE(eventually([&] { return !button->actionsMenu()->isVisible(); }));
    // The under-mouse mark was set by hand above, so it can only be off now if closing the menu
    // led to its being cleared.
    EXPECT_FALSE(button->underMouse());
    EXPECT_FALSE(button->isDown());
}

// ---- where the pane is scrolled to

// A failed task with a long description, checks and a timeline: taller
// than the pane, with controls below its fold.
TaskDetailDTO longFailedTask(const QString &id)
{
    // Twelve paragraphs, eight failed checks and six timeline entries make the content much taller
    // than the 420 px the scroll tests give the pane. The id is a parameter so that two such tasks
    // differ in identity but hardly in height.
    TaskDetailDTO detail;
    detail.id = id;
    detail.identifier = id.toUpper();
    detail.title = u"Upgrade the build to Node 22"_s;
    detail.status = TaskStatus::failed;
    detail.executor.type = ExecutorType::human;
    QStringList paragraphs;
    for (int paragraph = 1; paragraph <= 12; ++paragraph)
        paragraphs.append(u"Paragraph %1 of what the task is about, long enough to take a line."_s.arg(paragraph));
    detail.description = paragraphs.join(u"\n\n"_s);
    for (const char *name : {"Install", "Lint", "Type check", "Unit tests", "Integration tests", "End-to-end tests",
                             "Bundle size", "Licences"}) {
        detail.checks.append(TaskDetailCheckDTO{.name = QString::fromLatin1(name),
                                                .status = TaskDetailCheckStatus::failed,
                                                .exitCode = 1,
                                                .output = u"FAIL"_s});
    }
    // The entry number is also the last digit of the minute, giving 09:01 to 09:06. That form
    // works up to 9; an entry 10 would make "09:010".
    for (int entry = 1; entry <= 6; ++entry) {
        detail.activity.append(TaskActivityDTO{.id = u"a-%1"_s.arg(entry),
                                               .type = u"investigating"_s,
                                               .message = u"Step %1."_s.arg(entry),
                                               .createdAt = u"2026-12-01T09:0%1:00Z"_s.arg(entry)});
    }
    return detail;
}

// Finds the scroll area by its object name and returns null if there is none, so callers assert on
// the result before using it.
QScrollBar *paneScroll(const TaskDetailView &view)
{
    auto *scroll = view.findChild<QScrollArea *>(u"detailScroll"_s);
    return scroll ? scroll->verticalScrollBar() : nullptr;
}

// Stands for an action that runs until the test says so. It looks at the flag every 5 ms, which
// needs the event loop to turn. The flag is taken by reference and the coroutine keeps only that
// reference, so the caller's variable has to live until the task ends.
QCoro::Task<void> runUntil(const bool &done)
{
    while (!done)
        co_await sleepFor(std::chrono::milliseconds(5));
}

// Another task opens at its top, whatever the last one was scrolled to; a
// new detail of the same task (a poll) stays where the user is.
TEST_F(TaskDetailViewTest, AnotherTaskOpensAtItsTop)
{
    TaskDetailView &view = showPane({.detail = longFailedTask(u"t-1"_s)});
    // At 420 px the content no longer fits. The scroll range follows from the layout, so the test
    // waits for more than 200 px of it before scrolling.
    view.resize(900, 420);
    QScrollBar *scroll = paneScroll(view);
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(eventually([&] { return scroll->maximum() > 200; }));

    scroll->setValue(scroll->maximum());
    const int scrolled = scroll->value();
    // Same id, other title: the content really changes, yet it counts as the same task and the
    // position has to stay.
    TaskDetailDTO polled = longFailedTask(u"t-1"_s);
    polled.title = u"Upgrade the build to Node 22 and fix what breaks"_s;
    view.setInputs({.detail = polled});
    // Gives a deferred scroll or layout the time to happen. Without the pause the check could pass
    // before a late jump.
    QTest::qWait(20);
    EXPECT_EQ(scroll->value(), scrolled);

    view.setInputs({.detail = longFailedTask(u"t-2"_s)});
    QTest::qWait(20);
    EXPECT_EQ(scroll->value(), 0);
    // A scroll value of 0 alone does not prove that the top is in view, so the actions button in
    // the header has to lie wholly inside the pane.
    const QWidget *actions = view.actionsMenu();
    EXPECT_TRUE(view.rect().contains(QRect(actions->mapTo(&view, QPoint(0, 0)), actions->size())));
}

// Pressing an action disables its button while it runs; the keyboard
// focus it held goes nowhere that would scroll the pane, and comes back to
// the button when it is enabled again.
TEST_F(TaskDetailViewTest, PressingAnActionNeverScrollsThePane)
{
    // Declared before the callback that captures it. The test sets it later to let the running
    // retry end.
    bool done = false;
    int retries = 0;
    TaskDetailPaneInputs inputs{.detail = longFailedTask(u"t-1"_s)};
    inputs.onRetry = [&] {
        ++retries;
        return runUntil(done);
    };
    TaskDetailView &view = showPane(std::move(inputs));
    view.resize(900, 420);
    // Keyboard focus belongs to the active window, so hasFocus() at the end would mean nothing in
    // a window that was never activated.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QScrollBar *scroll = paneScroll(view);
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(eventually([&] { return scroll->maximum() > 200; }));
    TaskDetailActionArea &area = *view.actionArea();
    QAbstractButton *retry = area.button(ControlKind::retryTask);
    ASSERT_NE(retry, nullptr);
    // The button at the top of the view, the header above the fold.
    scroll->setValue(retry->mapTo(view.findChild<QWidget *>(u"detailContent"_s), QPoint(0, 0)).y() - 2);
    // The retry button now lies 2 px below the top edge of the visible part. That makes the test
    // sharp: a focus that moved to a control in the header or far below would pull the content
    // along.
    QTest::qWait(20);
    const int before = scroll->value();
    // Makes sure the click will land on a part of the button that can be seen.
    ASSERT_TRUE(retry->visibleRegion().boundingRect().contains(retry->rect().center()));

    // Focus is set directly, so the button holds it whatever its own policy says about clicks.
    // Disabling it then forces the focus to go somewhere, which is the moment being tested.
    retry->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_EQ(retries, 1);
    QTest::qWait(20);
    EXPECT_EQ(scroll->value(), before);
    // Looked up by its kind again, so the test does not depend on the row keeping the same widget
    // while the action runs.
    QAbstractButton *running = area.button(ControlKind::retryTask);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->text(), u"Retrying…"_s);
    EXPECT_FALSE(running->isEnabled());

    // The coroutine sees this at its next 5 ms check and ends; only then does the model stop being
    // busy.
    done = true;
    ASSERT_TRUE(eventually([&] { return !view.model().isBusy(); }));
    QTest::qWait(20);
    EXPECT_EQ(scroll->value(), before);
    QAbstractButton *again = area.button(ControlKind::retryTask);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isEnabled());
    // Enabled again is not enough: the focus has to be back too, or a keyboard user would lose the
    // place after each action.
    EXPECT_TRUE(again->hasFocus());
}

// A long sentence under the actions wraps within a narrow pane, at 100 %
// and at 125 %, and the pane never scrolls sideways.
TEST_F(TaskDetailViewTest, ALongActionErrorWrapsWithinANarrowPane)
{
    const QString sentence = u"Choose a local checkout for northwind-labs/storefront-web-with-a-long-name to save local "
                             u"changes and apply this Task."_s;
    for (const double zoom : {1.0, 1.25}) {
        SCOPED_TRACE(zoom);
        // The zoom is set on a started model and the pane is built after that, so each pass has a
        // pane made for its zoom.
        start();
        model->setContentZoom(zoom);
        pane = makeControlledPane(nullptr);
        TaskDetailView &view = *pane;
        view.setInputs({.detail = detailOf(u"t-1"_s, TaskStatus::todo, ExecutorType::human), .actionError = sentence});
        testing::renderWidget(view, QSize(480, 700));
        TaskDetailActionArea *area = view.actionArea();
        ASSERT_NE(area, nullptr);
        ASSERT_TRUE(area->errorLabel()->isVisibleTo(&view));
        // More than two line heights means the text really wraps. If a line is 17 px high, the
        // label has to be taller than 34 px, which one or two lines would not reach.
        EXPECT_GT(area->errorLabel()->height(), 2 * area->errorLabel()->fontMetrics().height());
        const QStringList faults = testing::layoutFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        // The pane ends before the next pass calls start() again, so no pane is left over from the
        // pass before.
        pane.reset();
    }
}

// The row with every next step of a finished task at once wraps onto
// further lines wherever the pane is too narrow for it: at every width the
// pane can take and at 100 % and 125 %, each button shows its whole title,
// the note wraps uncut, nothing overlaps and nothing reaches past the pane.
TEST_F(TaskDetailViewTest, TheActionRowWrapsItsControlsInsteadOfCuttingThem)
{
    // Declared before the loop so that it outlives the panes that follow it. It is left as
    // constructed, since the row under test is the one of a preview that is not running.
    FakePreviewController controller;
    TaskDetailDTO detail = detailOf(u"t-1"_s, TaskStatus::readyForReview, ExecutorType::corvane);
    detail.pullRequest = TaskDetailPullRequestDTO{.reviewId = u"rev-12"_s, .number = 12,
                                                  .url = u"https://github.com/acme/app/pull/12"_s,
                                                  .state = u"open"_s};
    // Left to right: three buttons and then a note, which is plain text. That is why the width
    // check further down applies to buttons only.
    const QStringList expected{u"Apply changes"_s, u"Review changes"_s, u"Launch Mac Preview"_s,
                               u"No preview detected for this change."_s};
    for (const double zoom : {1.0, 1.25}) {
        start();
        model->setContentZoom(zoom);
        pane = makeControlledPane(&controller);
        TaskDetailView &view = *pane;
        TaskDetailPaneInputs inputs{.detail = detail};
        // The three callbacks together fill the row. This one brings "Apply changes"; the
        // hydration that finds nothing leads to the note about no preview; the ready capability
        // brings "Launch Mac Preview".
        inputs.applyChangesAvailability = [](const TaskDetailDTO &) { return true; };
        inputs.onHydrateWebPreview = [](QString) -> QCoro::Task<void> { co_return; };
        inputs.loadMacPreviewAvailability = [](TaskDetailDTO) -> QCoro::Task<NativePreviewCapability> {
            co_return NativePreviewCapability{.availability = NativePreviewAvailability::ready(),
                                              .platform = NativePreviewPlatform::macOS};
        };
        view.setInputs(std::move(inputs));
        TaskDetailActionArea &area = *view.actionArea();
        // The preview answers arrive through coroutines, so the row fills up in steps. Waiting for
        // the count first lets the next line compare a complete row.
        ASSERT_TRUE(eventually([&] { return area.controlTitles().size() == expected.size(); }));
        ASSERT_EQ(line(area.controlTitles()), line(expected));
        auto *flow = qobject_cast<FlowLayout *>(area.controlRow()->layout());
        ASSERT_NE(flow, nullptr);

        // From the least width of the wide layout's pane (and below it, as the
        // narrow layout allows) to the pane of a wide window.
        for (const int width : {360, 420, 520, 700, 1100}) {
            SCOPED_TRACE(std::to_string(zoom) + " at " + std::to_string(width) + " px");
            const QImage shown = testing::renderWidget(view, QSize(width, 700));
            // One width per zoom is enough for the saved pictures: action-row-100-420.png and
            // action-row-125-420.png. All five widths are still rendered and checked.
            if (width == 420) {
                EXPECT_FALSE(testing::saveScreenshot(
                                 shown, u"task-detail/action-row-%1-%2.png"_s.arg(int(zoom * 100)).arg(width))
                                 .isEmpty());
            }
            EXPECT_EQ(testing::screenFaults(view, shown), QStringList());

            // The button can draw other text than its title, so the test compares what it shows
            // with the whole title.
            auto *apply = qobject_cast<ProminentButton *>(area.button(ControlKind::applyChanges));
            ASSERT_NE(apply, nullptr);
            EXPECT_EQ(apply->shownText(), u"Apply changes"_s);
            // Hides the fixture's `pane` within this width's pass. The pane.reset() after the loop
            // is outside its scope and means the fixture's again.
            const QRect pane = view.rect();
            // Direct children only: these are the items the flow layout places. Parts inside a
            // control have their own geometry and would confuse the comparison with the row.
            for (QWidget *control : area.controlRow()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (!control->isVisibleTo(&view))
                    continue;
                SCOPED_TRACE(control->property("controlTitle").toString().toStdString());
                if (qobject_cast<QAbstractButton *>(control)) {
                    // A button narrower than its size hint has no room for its whole title. The
                    // note is left out because it may wrap and so be narrower than its hint.
                    EXPECT_GE(control->width(), control->sizeHint().width());
                }
                // Mapped to the pane's coordinates, since the control's own geometry is relative
                // to the row and would say nothing about the pane's edge.
                const QRect onPane(control->mapTo(&view, QPoint(0, 0)), control->size());
                EXPECT_TRUE(pane.contains(onPane)) << onPane.right() << " past " << pane.right();
                // Every line of the row is given its height: none is cut off
                // under what follows the row.
                EXPECT_TRUE(area.controlRow()->rect().contains(control->geometry()))
                    << control->geometry().bottom() << " below " << area.controlRow()->height();
            }
            // Narrow, the row takes further lines; wide, one.
            if (width <= 420) {
                // Holds for 360 and 420 px, and the single line below for 1100 px. At 520 and 700
                // px the number of lines is left open, as it depends on the zoom and the font.
                EXPECT_GT(flow->lineCount(), 1);
            }
            if (width >= 1100) {
                EXPECT_EQ(flow->lineCount(), 1);
            }
        }
        pane.reset();
    }
}

TEST_F(TaskDetailViewTest, WhoRunsTheTaskDecidesWhatTheHeaderLetsTheUserEdit)
{
    // The last four fields say what has to be seen: the status as a menu, the title as editable,
    // the details block, and the request block.
    struct Case {
        const char *name;
        ExecutorType executor;
        TaskStatus status;
        std::optional<QString> identifier;
        std::optional<QString> originalRequest;
        bool statusMenu;
        bool editable;
        bool details;
        bool request;
    };
    // Read as rules: the status menu needs a task that is not the agent's and is still to do;
    // title and details are open for people's and nobody's tasks; the request shows only for the
    // agent's task and only when it is not empty. A missing identifier and an empty one both hide
    // the label.
    const QList<Case> cases = {
        {"a person's task to do", ExecutorType::human, TaskStatus::todo, u"COR-12"_s, u"Make it fast"_s, true, true,
         true, false},
        {"a person's task ready for review", ExecutorType::human, TaskStatus::readyForReview, std::nullopt,
         std::nullopt, false, true, true, false},
        {"nobody's task to do", ExecutorType::unassigned, TaskStatus::todo, QString(), std::nullopt, true, true, true,
         false},
        {"the agent's task", ExecutorType::corvane, TaskStatus::working, u"COR-12"_s, u"Make it fast"_s, false,
         false, false, true},
        {"the agent's task without a request", ExecutorType::corvane, TaskStatus::working, u"COR-12"_s, QString(),
         false, false, false, false},
    };
    TaskDetailView &view = showPane({});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskDetailDTO detail = detailOf(u"t-1"_s, c.status, c.executor);
        detail.identifier = c.identifier;
        detail.originalRequest = c.originalRequest;
        view.setInputs(TaskDetailPaneInputs{.detail = detail});
        const TaskDetailHeader &header = *view.header();
        EXPECT_EQ(header.statusMenuButton()->isVisibleTo(&view), c.statusMenu);
        // Menu and badge take turns: the status is on show in exactly one of the two forms.
        EXPECT_EQ(header.statusBadge()->isVisibleTo(&view), !c.statusMenu);
        EXPECT_EQ(header.titleEditor()->isEditable(), c.editable);
        EXPECT_EQ(header.detailsBlock()->isVisibleTo(&view), c.details);
        EXPECT_EQ(header.originalRequestBlock()->isVisibleTo(&view), c.request);
        if (c.details) {
            // The details are empty in all cases, so an editable block has to show its prompt in
            // their place.
            const auto *shown = qobject_cast<QLabel *>(header.detailsEditor()->displayView());
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->text(), u"Add task details…"_s);
        }
        const bool hasIdentifier = c.identifier && !c.identifier->isEmpty();
        EXPECT_EQ(header.identifierLabel()->isVisibleTo(&view), hasIdentifier);
        EXPECT_EQ(view.titleLabel()->text(), u"Speed up search"_s);
        // Every task shows its metadata row.
        EXPECT_TRUE(view.metadataSlot()->isVisibleTo(&view));
        // Only the unfinished tasks here have a card: their progress.
        EXPECT_EQ(view.cardsSlot()->isVisibleTo(&view), c.status != TaskStatus::readyForReview);
    }
    // The last case has no request, but the one before it had "Make it fast". The label has to be
    // emptied and not just hidden with the old text in it.
    EXPECT_EQ(view.header()->originalRequestLabel()->text(), QString());
}

TEST_F(TaskDetailViewTest, TitleDetailsAndStatusEditsReachTheService)
{
    serveTask(personsTask);
    // Both edits of this test get this same answer. It carries the title and the update time but
    // no description, so the checks below are on what was sent.
    serve("PATCH", "/api/v1/tasks/t-1/inline-edit",
          jsonReply(200, QJsonObject{{u"task"_s, QJsonObject{{u"id"_s, u"t-1"_s},
                                                             {u"title"_s, u"Search in under 50 ms"_s},
                                                             {u"updatedAt"_s, u"2026-12-02T09:00:00Z"_s}}}}));
    serve("POST", "/api/v1/tasks/t-1/status",
          jsonReply(200, QJsonObject{{u"task"_s, QJsonObject{{u"id"_s, u"t-1"_s},
                                                             {u"status"_s, u"working"_s},
                                                             {u"updatedAt"_s, u"2026-12-02T09:00:00Z"_s}}}}));
    TaskDetailView &view = showTask(u"t-1"_s);
    TaskDetailHeader &header = *view.header();

    // The title is edited in a single-line field and the details in a multi-line one, hence the
    // two different casts.
    MacInlineEditableText &title = *header.titleEditor();
    title.beginEditing();
    auto *titleField = qobject_cast<QLineEdit *>(title.editor());
    ASSERT_NE(titleField, nullptr);
    // With everything selected, the typed text replaces the old title and is not added to it.
    titleField->selectAll();
    QTest::keyClicks(titleField, u"Search in under 50 ms"_s);
    title.commit();
    ASSERT_TRUE(eventually([&] { return countOf("PATCH", "/api/v1/tasks/t-1/inline-edit") == 1; }));
    EXPECT_EQ(jsonOf(requestsTo("PATCH", "/api/v1/tasks/t-1/inline-edit").constLast().body),
              (QJsonObject{{u"field"_s, u"title"_s}, {u"value"_s, u"Search in under 50 ms"_s}}));

    // An emptied description is sent as the empty text, not as nothing.
    MacInlineEditableText &details = *header.detailsEditor();
    // The second edit waits for the first save to end, so the two requests cannot overlap and the
    // count goes from 1 to 2 in order.
    ASSERT_TRUE(eventually([&] { return !title.isSaving(); }));
    details.beginEditing();
    auto *detailsField = qobject_cast<QTextEdit *>(details.editor());
    ASSERT_NE(detailsField, nullptr);
    detailsField->setPlainText(QString());
    details.commit();
    ASSERT_TRUE(eventually([&] { return countOf("PATCH", "/api/v1/tasks/t-1/inline-edit") == 2; }));
    EXPECT_EQ(jsonOf(requestsTo("PATCH", "/api/v1/tasks/t-1/inline-edit").constLast().body),
              (QJsonObject{{u"field"_s, u"description"_s}, {u"value"_s, QString()}}));

    QStringList choices;
    for (const QAction *action : header.statusMenu()->actions())
        choices.append(action->text());
    // The present status is not offered: a task to do can go to "Working" or to "Done".
    EXPECT_EQ(choices, (QStringList{u"Working"_s, u"Done"_s}));
    // The first entry is "Working", which is sent as "working".
    header.statusMenu()->actions().constFirst()->trigger();
    // Saving: the spinner shows and the menu waits.
    EXPECT_TRUE(header.statusSavingIndicator()->isVisibleTo(&view));
    EXPECT_FALSE(header.statusMenuButton()->isEnabled());
    ASSERT_TRUE(eventually([&] { return countOf("POST", "/api/v1/tasks/t-1/status") == 1; }));
    EXPECT_EQ(jsonOf(requestsTo("POST", "/api/v1/tasks/t-1/status").constLast().body),
              (QJsonObject{{u"status"_s, u"working"_s}}));
    ASSERT_TRUE(eventually([&] { return !header.statusSavingIndicator()->isVisibleTo(&view); }));
    // The pane's model has to hold the new status once saving is over, not only the service.
    EXPECT_EQ(view.model().detail()->status, TaskStatus::working);
    EXPECT_TRUE(header.statusMenuButton()->isEnabled());
}

TEST_F(TaskDetailViewTest, AFailedStatusChangeShowsItsSentenceInTheActionArea)
{
    serveTask(personsTask);
    serve("POST", "/api/v1/tasks/t-1/status", opaqueErrorReply(500));
    TaskDetailView &view = showTask(u"t-1"_s);
    // Takes the last entry, "Done". Which one is chosen does not matter, as the service answers
    // 500 to the request.
    view.header()->statusMenu()->actions().constLast()->trigger();
    ASSERT_TRUE(eventually([&] { return view.model().actionErrorMessage().has_value(); }));
    EXPECT_TRUE(view.actionArea()->isVisibleTo(&view));
    EXPECT_TRUE(view.actionArea()->errorLabel()->isVisibleTo(&view));
    // Two empty texts would be equal as well, so the next check makes sure there is a sentence at
    // all.
    EXPECT_EQ(view.actionArea()->errorLabel()->text(), *view.model().actionErrorMessage());
    EXPECT_FALSE(view.actionArea()->errorLabel()->text().isEmpty());
}

TEST_F(TaskDetailViewTest, ADraftEndsUnsavedWhenAnotherTaskIsShown)
{
    // Both tasks are served before the screen starts, so the second can be selected while the
    // first is being edited.
    serveTask(personsTask);
    serveTask(othersTask);
    TaskDetailView &view = showTask(u"t-1"_s);
    MacInlineEditableText &title = *view.header()->titleEditor();
    title.beginEditing();
    auto *field = qobject_cast<QLineEdit *>(title.editor());
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, u"A title for the first task"_s);
    // Makes sure there is a draft to lose; without it the checks below would pass for the wrong
    // reason.
    ASSERT_EQ(title.draft(), u"A title for the first task"_s);

    viewModel().selectTask(u"t-2"_s);
    ASSERT_TRUE(eventually([&] { return view.model().detail() && view.model().detail()->id == u"t-2"_s; }));
    EXPECT_FALSE(title.isEditing());
    // A commit that comes late, after the editor was closed by the switch, has to do nothing. The
    // danger is a draft for t-1 that is saved onto t-2, so both paths are counted.
    title.commit();
    EXPECT_EQ(view.titleLabel()->text(), u"Add offline mode"_s);
    EXPECT_EQ(countOf("PATCH", "/api/v1/tasks/t-2/inline-edit"), 0);
    EXPECT_EQ(countOf("PATCH", "/api/v1/tasks/t-1/inline-edit"), 0);
}

// ---- actions menu

TEST_F(TaskDetailViewTest, TheActionsMenuEntriesReachTheModelAndTheService)
{
    serveTask(personsTask);
    // The link entry asks this path for pull requests to choose from. An empty list is enough,
    // since the test looks at the request and the mode.
    serve("GET", "/api/v1/tasks/t-1/pull-request", jsonReply(200, QJsonObject{{u"pullRequests"_s, QJsonArray{}}}));
    TaskDetailView &view = showTask(u"t-1"_s);
    TaskDetailActionsMenu &menu = *view.actionsMenu();
    EXPECT_EQ(menu.accessibleName(), u"Task actions"_s);
    QStringList titles;
    // Separators have no text, so they are written as a dash to make the grouping part of the
    // comparison.
    for (const QAction *action : menu.actionsMenu()->actions())
        titles.append(action->isSeparator() ? u"—"_s : action->text());
    EXPECT_EQ(titles, (QStringList{u"—"_s, u"Link GitHub PR"_s, u"—"_s, u"Delete task"_s}));
    EXPECT_TRUE(menu.action(u"Delete task"_s)->property("destructive").toBool());

    // Delete only asks; nothing is sent.
    menu.action(u"Delete task"_s)->trigger();
    // The pending action lives in the model and the dialog follows it: cancelling the dialog has
    // to clear the model as well.
    EXPECT_EQ(view.model().pendingLifecycleAction(), std::optional(TaskLifecycleAction::delete_));
    ASSERT_NE(view.dialogs()->lifecycleDialog(), nullptr);
    view.dialogs()->lifecycleCancelButton()->click();
    EXPECT_EQ(view.model().pendingLifecycleAction(), std::nullopt);
    EXPECT_EQ(countOf("DELETE", "/api/v1/tasks/t-1"), 0);

    menu.action(u"Link GitHub PR"_s)->trigger();
    // The mode is set as soon as the entry is triggered, while the list request is waited for
    // below.
    EXPECT_EQ(view.model().pullRequestPickerMode(), std::optional(TaskPullRequestPickerMode::link));
    ASSERT_TRUE(eventually([&] { return countOf("GET", "/api/v1/tasks/t-1/pull-request") == 1; }));
    view.model().dismissPullRequestPicker();
}

TEST_F(TaskDetailViewTest, UnlinkFromTheMenuSendsOneRequestAndTheMenuWaitsWhileThePaneIsBusy)
{
    // The linked pull request changes the menu: "Change PR" and "Unlink PR" are there, where a
    // task without one has "Link GitHub PR".
    serveTask(personsTask,
              QJsonObject{{u"pullRequest"_s, QJsonObject{{u"reviewId"_s, u"rev-12"_s},
                                                         {u"number"_s, 12},
                                                         {u"url"_s, u"https://github.com/acme/app/pull/12"_s},
                                                         {u"state"_s, u"open"_s}}}});
    serve("DELETE", "/api/v1/tasks/t-1/pull-request", jsonReply(200, QJsonObject{{u"ok"_s, true}}));
    TaskDetailView &view = showTask(u"t-1"_s);
    TaskDetailActionsMenu &menu = *view.actionsMenu();
    ASSERT_NE(menu.action(u"Change PR"_s), nullptr);
    QAction *unlink = menu.action(u"Unlink PR"_s);
    ASSERT_NE(unlink, nullptr);
    unlink->trigger();
    // The entry is off at once; a second press finds it so.
    EXPECT_FALSE(menu.action(u"Unlink PR"_s)->isEnabled());
    // Looked up again in case the menu was rebuilt. Triggering a disabled QAction does nothing, so
    // this press must not add a request.
    menu.action(u"Unlink PR"_s)->trigger();
    // Unlinking shares the picker's loading flag, so its end marks the end of the request. The
    // count after it is exact and covers the second press too.
    ASSERT_TRUE(eventually([&] { return !view.model().pullRequestPickerLoading(); }));
    EXPECT_EQ(countOf("DELETE", "/api/v1/tasks/t-1/pull-request"), 1);

    // Starts from the pane's present inputs and changes one field, so the task stays the same and
    // the disabled menu follows from isMutating alone.
    TaskDetailPaneInputs busy = view.inputs();
    busy.isMutating = true;
    view.setInputs(std::move(busy));
    EXPECT_FALSE(menu.isEnabled());
}

// ---- action area

TEST_F(TaskDetailViewTest, TheActionAreaButtonsRunTheirActionsAndShowTheirMessages)
{
    const ListedTask branchTask{.id = u"t-1"_s, .title = u"Speed up search"_s, .status = u"ready_for_review"_s};
    // A change that exists as a pushed branch: branchOnly is set, the number is 0, and the review
    // id is "task_branch_tr-1". That is what makes the row offer "Create PR" next to "Review
    // changes".
    QJsonObject entry{{u"taskRepositoryId"_s, u"tr-1"_s},
                      {u"repository"_s, QJsonObject{{u"id"_s, u"repo-app"_s}, {u"name"_s, u"app"_s},
                                                    {u"fullName"_s, u"acme/app"_s}}},
                      {u"primary"_s, true},
                      {u"changedFiles"_s, QJsonArray{u"src/search.cpp"_s}},
                      {u"pullRequest"_s, QJsonObject{{u"reviewId"_s, u"task_branch_tr-1"_s},
                                                     {u"number"_s, 0},
                                                     {u"state"_s, u"open"_s},
                                                     {u"branchOnly"_s, true},
                                                     {u"headBranch"_s, u"corvane/t-1"_s},
                                                     {u"headSha"_s, u"abc123"_s}}}};
    serveTask(branchTask, QJsonObject{{u"repositories"_s, QJsonArray{entry}}});
    // The first request gets the failure and later ones the success, so the same button can be
    // pressed twice with different ends.
    serveOnce("POST", "/api/v1/tasks/t-1/pull-request", opaqueErrorReply(500));
    serve("POST", "/api/v1/tasks/t-1/pull-request", jsonReply(200, QJsonObject{{u"ok"_s, true}}));
    TaskDetailView &view = showTask(u"t-1"_s);
    TaskDetailActionArea &area = *view.actionArea();
    EXPECT_EQ(line(area.controlTitles()), line(QStringList{u"Review changes"_s, u"Create PR"_s}));

    // A failure shows the fallback made from the progress title.
    area.button(ControlKind::createPullRequest)->click();
    // Read right after the click, with no wait: the title has to change and the other button has
    // to be disabled before the answer comes.
    EXPECT_EQ(line(area.controlTitles()), line(QStringList{u"Review changes"_s, u"Creating PR…"_s}));
    EXPECT_FALSE(area.button(ControlKind::reviewChanges)->isEnabled());
    ASSERT_TRUE(eventually([&] { return !view.model().activeAction(); }));
    // The reply has no message of its own to show, so the sentence is built from the running title
    // "Creating PR…" without its ellipsis.
    EXPECT_EQ(area.errorLabel()->text(), u"Creating PR could not be completed. Try again."_s);
    EXPECT_TRUE(area.errorLabel()->isVisibleTo(&view));

    // Trying again clears the error and says what happened.
    area.button(ControlKind::createPullRequest)->click();
    // The old error has to go when the new attempt starts, not when it succeeds.
    EXPECT_FALSE(area.errorLabel()->isVisibleTo(&view));
    ASSERT_TRUE(eventually([&] { return !view.model().activeAction(); }));
    EXPECT_EQ(jsonOf(requestsTo("POST", "/api/v1/tasks/t-1/pull-request").constLast().body),
              (QJsonObject{{u"action"_s, u"create"_s}}));
    EXPECT_EQ(area.successLabel()->text(), u"Pull request created"_s);
    EXPECT_TRUE(area.successLabel()->isVisibleTo(&view));

    // Review changes fills the review window with this task's branch.
    area.button(ControlKind::reviewChanges)->click();
    ASSERT_TRUE(model->reviewWindow().detail());
    EXPECT_EQ(model->reviewWindow().detail()->id, u"t-1"_s);
    // The key is the task's id and the review id joined by a colon: "t-1" and "task_branch_tr-1".
    EXPECT_EQ(model->reviewWindow().requestKey(), u"t-1:task_branch_tr-1"_s);
}

TEST_F(TaskDetailViewTest, ThePreviewControlsFollowTheControllerAndRunTheirCallbacks)
{
    FakePreviewController controller;
    QList<NativePreviewPlatform> launches;
    QList<NativePreviewPlatform> choices;
    QStringList stops;
    QStringList logs;
    // Makes the first launch fail and is switched off later, so the retry at the end succeeds
    // through the same callback.
    bool failLaunch = true;
    // Done, so no hosted preview is looked for.
    TaskDetailDTO detail = detailOf(u"t-1"_s, TaskStatus::done, ExecutorType::corvane);
    detail.pullRequest = TaskDetailPullRequestDTO{.reviewId = u"rev-12"_s, .number = 12,
                                                  .url = u"https://github.com/acme/app/pull/12"_s,
                                                  .state = u"open"_s};
    TaskDetailPaneInputs inputs{.detail = detail};
    inputs.loadMacPreviewAvailability = [](TaskDetailDTO) -> QCoro::Task<NativePreviewCapability> {
        co_return NativePreviewCapability{.availability = NativePreviewAvailability::ready(),
                                          .platform = NativePreviewPlatform::macOS};
    };
    inputs.onLaunchNativePreview = [&](NativePreviewPlatform platform) -> QCoro::Task<void> {
        launches.append(platform);
        // Throws the kind of failure that can be cured by another checkout; the empty URL means
        // that there is no build log to point to.
        if (failLaunch)
            throw NativePreviewError::checkoutFailed(u"The checkout failed."_s, QUrl());
        co_return;
    };
    inputs.onChooseLocalRepositoryForNativePreview = [&](NativePreviewPlatform platform) -> QCoro::Task<void> {
        choices.append(platform);
        co_return;
    };
    // Fails with a plain standard exception whose text is not meant for the user. The pane has to
    // show its own sentence and not "window gone". The co_return after the throw makes the lambda
    // a coroutine.
    inputs.onBringMacPreviewToFront = [](QString) -> QCoro::Task<void> {
        throw std::runtime_error("window gone");
        co_return;
    };
    inputs.onStopMacPreview = [&](QString taskID) -> QCoro::Task<void> {
        stops.append(taskID);
        co_return;
    };
    // An ordinary function and not a coroutine, so the log callback has run when the click
    // returns.
    inputs.onOpenMacPreviewBuildLog = [&](const QString &taskID) { logs.append(taskID); };
    TaskDetailView &view = showPane(inputs, &controller);
    TaskDetailActionArea &area = *view.actionArea();

    // A checkout failure offers choosing a local repository.
    ASSERT_TRUE(eventually([&] { return area.button(ControlKind::launchPreview) != nullptr; }));
    EXPECT_EQ(line(area.controlTitles()), line(QStringList{u"Review changes"_s, u"Launch Mac Preview"_s}));
    area.button(ControlKind::launchPreview)->click();
    ASSERT_TRUE(eventually([&] { return !view.model().activeAction(); }));
    EXPECT_EQ(launches, QList<NativePreviewPlatform>{NativePreviewPlatform::macOS});
    // This button belongs to the failed checkout. Once the choice has gone through, the failure is
    // settled and the button has to be gone.
    EXPECT_TRUE(area.recoveryButton()->isVisibleTo(&view));
    area.recoveryButton()->click();
    ASSERT_TRUE(eventually([&] { return !view.model().activeAction(); }));
    EXPECT_EQ(choices, QList<NativePreviewPlatform>{NativePreviewPlatform::macOS});
    EXPECT_FALSE(area.recoveryButton()->isVisibleTo(&view));

    // The controller announces the change and the row follows at once, so the titles are read
    // without a wait.
    controller.set(NativePreviewPhase::running, u"t-1"_s);
    EXPECT_EQ(line(area.controlTitles()),
              line(QStringList{u"Review changes"_s, u"Bring to Front"_s, u"Stop Preview"_s}));
    area.button(ControlKind::bringPreviewToFront)->click();
    // No wait here either: the callback throws without suspending, so the message is in place when
    // the click returns.
    EXPECT_EQ(area.errorLabel()->text(), u"The Mac preview could not be brought to the front."_s);
    area.button(ControlKind::stopPreview)->click();
    ASSERT_TRUE(eventually([&] { return !view.model().activeAction(); }));
    EXPECT_EQ(stops, QStringList{u"t-1"_s});

    // After a failure the row keeps the plain launch and adds a retry and the build log.
    controller.set(NativePreviewPhase::failed, u"t-1"_s);
    EXPECT_EQ(line(area.controlTitles()), line(QStringList{u"Review changes"_s, u"Launch Mac Preview"_s,
                                                           u"Retry Mac Preview"_s, u"View Build Log"_s}));
    area.button(ControlKind::viewBuildLog)->click();
    EXPECT_EQ(logs, QStringList{u"t-1"_s});
    failLaunch = false;
    area.button(ControlKind::retryPreview)->click();
    ASSERT_TRUE(eventually([&] { return !view.model().activeAction(); }));
    // Two launches in all: the failed one at the start and this retry. Choosing a repository in
    // between did not start one by itself.
    EXPECT_EQ(launches.size(), 2);

    // Another task's preview leaves this one idle.
    controller.set(NativePreviewPhase::building, u"t-9"_s);
    // The phase is building but the id is t-9, so no progress appears here. The launch button is
    // gone as well while the other preview is under way.
    EXPECT_EQ(line(area.controlTitles()), line(QStringList{u"Review changes"_s}));
}

TEST_F(TaskDetailViewTest, OpenPreviewOpensTheHostedPreviewOutsideTheApp)
{
    TaskDetailDTO detail = detailOf(u"t-1"_s, TaskStatus::readyForReview, ExecutorType::corvane);
    detail.pullRequest = TaskDetailPullRequestDTO{.reviewId = u"rev-12"_s, .number = 12,
                                                  .url = u"https://github.com/acme/app/pull/12"_s,
                                                  .state = u"open"_s};
    // The status is written "Ready" with a capital here, while the demo data elsewhere has
    // "ready"; the button has to appear for this spelling too.
    detail.preview = TaskPreviewDTO{.provider = u"corvane"_s, .url = u"https://preview.example.com/t-1"_s,
                                    .status = u"Ready"_s};
    // isMutating would disable controls that change the task. Opening a page changes nothing, so
    // this button has to stay enabled.
    TaskDetailView &view = showPane(TaskDetailPaneInputs{.detail = detail, .isMutating = true});
    QAbstractButton *open = view.actionArea()->button(ControlKind::openPreview);
    ASSERT_NE(open, nullptr);
    // Never held back by a running mutation.
    EXPECT_TRUE(open->isEnabled());
    open->click();
    // The fixture records the URL in place of a browser, so the test sees that exactly one address
    // was handed over.
    EXPECT_EQ(urlOpener.urls, QList<QUrl>{QUrl(u"https://preview.example.com/t-1"_s)});
}

// ---- the screen's callbacks for work on this machine

TEST_F(TaskDetailViewTest, LocalFeaturesNeedASelectedTaskAndThenAnswerWithTheirOwnSentence)
{
    serveTask(personsTask);
    start();
    TasksView &screen = showLoaded();
    // Taken once, while nothing is selected, and used again after the selection. This shows that
    // the callbacks look up the selected task when they run and do not hold on to the one from
    // when they were made.
    const TaskDetailPaneInputs inputs = screen.detailInputs(false);
    // Each callback runs twice, and the two sentences say how it has to fail without and with a
    // selected task.
    struct Case {
        const char *name;
        std::function<QCoro::Task<void>()> run;
        QString withoutTask;
        QString withTask;
    };
    // Lets the callbacks that return a text stand in the same table, by dropping the text. The
    // copy of `apply` lives in the inner lambda and not in the coroutine, so the lambda has to
    // outlive the run; the table of cases keeps it.
    const auto discard = [](std::function<QCoro::Task<QString>()> apply) {
        return [apply]() -> QCoro::Task<void> { co_await apply(); };
    };
    // With a task every callback reaches the app model, which finds no
    // Codex app and no folder panel in the test's surroundings.
    const QString noCanonicalReview = u"This task does not have a canonical review yet."_s;
    const QList<Case> cases = {
        {"coding agent", inputs.onOpenInCodingAgent, taskDetailPane::selectBeforeOpeningCodingAgent,
         u"Codex could not be opened: Install or open the Codex desktop app, then try again."_s},
        {"apply", discard(inputs.onApplyChanges), taskDetailPane::selectBeforeApplying,
         u"Choose a local checkout for acme/app to apply these changes."_s},
        {"commit and apply", discard(inputs.onCommitAndApplyChanges), taskDetailPane::selectBeforeApplying,
         u"Choose a local checkout for acme/app to save local changes and apply this Task."_s},
        // The person's task has neither a task branch nor a review to build.
        {"launch", [&] { return inputs.onLaunchNativePreview(NativePreviewPlatform::iOSSimulator); },
         taskDetailPane::selectBeforeNativePreview, noCanonicalReview},
        {"choose repository",
         [&] { return inputs.onChooseLocalRepositoryForNativePreview(NativePreviewPlatform::macOS); },
         taskDetailPane::selectBeforeChoosingRepository, noCanonicalReview},
        {"validation", inputs.onRunMacValidation, taskDetailPane::selectBeforeValidation, noCanonicalReview},
    };
    // Runs the callback to its end and returns the sentence it failed with. An APIError must also
    // be of the configuration kind, meaning the fault lies in the setup and not in the service. A
    // run that does not fail is reported as a failure, and the empty text then fails the
    // comparison too.
    const auto sentenceOf = [](const std::function<QCoro::Task<void>()> &run) {
        try {
            testing::await(run());
        } catch (const APIError &error) {
            EXPECT_EQ(error.kind(), APIError::Kind::configuration);
            return error.message();
        } catch (const Error &error) {
            return error.errorDescription();
        }
        ADD_FAILURE() << "did not fail";
        return QString();
    };
    // Without a task the callbacks have to refuse before they reach the service, so the number of
    // requests must stay as it is.
    const qsizetype before = service.requests().size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sentenceOf(c.run), c.withoutTask);
    }
    EXPECT_EQ(service.requests().size(), before);
    viewModel().selectTask(u"t-1"_s);
    ASSERT_TRUE(eventually([&] { return viewModel().selectedTaskDetail().has_value(); }));
    // The shown task's metadata rows load the projects and the members on
    // their own, whenever their replies come.
    const auto taskRequests = [&] {
        // The list is copied into a local so that both iterators come from the same one; two calls
        // would give two separate lists.
        const QList<testing::RecordedRequest> all = service.requests();
        return std::count_if(all.cbegin(), all.cend(), [](const testing::RecordedRequest &r) {
            return !r.path.startsWith("/api/v1/goals") && !r.path.endsWith("/members");
        });
    };
    // Taken after the detail has loaded, so the requests of the selection itself are already
    // counted. From here on the number has to stand still: all these refusals are decided on this
    // machine.
    const auto selected = taskRequests();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sentenceOf(c.run), c.withTask);
    }
    // No preview of the task runs, so there is nothing to stop or raise.
    const QString notRunning = NativePreviewError::previewNotRunning().errorDescription();
    EXPECT_EQ(sentenceOf([&] { return inputs.onStopMacPreview(u"t-1"_s); }), notRunning);
    EXPECT_EQ(sentenceOf([&] { return inputs.onBringMacPreviewToFront(u"t-1"_s); }), notRunning);
    EXPECT_EQ(taskRequests(), selected);

    // The capability is the app model's, which says why; the controllers are the app's.
    const NativePreviewCapability capability =
        await(inputs.loadMacPreviewAvailability(*viewModel().selectedTaskDetail()));
    EXPECT_EQ(capability.availability, NativePreviewAvailability::unavailable(noCanonicalReview));
    // Compares addresses: the screen's pane has to use the model's own actions object, or its
    // preview controls would follow another state.
    EXPECT_EQ(screen.detailPane()->model().actions(), &model->taskDetailActions());
    EXPECT_FALSE(inputs.applyChangesAvailability(*viewModel().selectedTaskDetail()));
    // This machine has no Xcode: validation is said to be unavailable up front.
    EXPECT_EQ(inputs.nativeValidationUnavailable, std::optional(nativePreview::xcodeMissing));
}

// ---- the look

TEST_F(TaskDetailViewTest, RendersTheHeaderAndActionAreaLegiblyInBothSchemes)
{
    // Outside the loops, because one pane stays attached to it for all shots.
    FakePreviewController controller;
    TaskDetailDTO persons = detailOf(u"t-1"_s, TaskStatus::todo, ExecutorType::human);
    persons.identifier = u"COR-12"_s;
    persons.description = u"Searching the task list takes two seconds on large workspaces. Cache the index and "
                          u"update it as tasks change."_s;
    // The overlong title is there to see it wrap next to the status badge, and the failed status
    // brings the error colours into the picture.
    TaskDetailDTO agents = detailOf(u"t-2"_s, TaskStatus::failed, ExecutorType::corvane);
    agents.identifier = u"COR-13"_s;
    agents.title = u"Add offline mode to the task list so that people can keep working on a plane"_s;
    agents.originalRequest = u"Let me use the task list without a connection."_s;
    // The two flags at the end default to false, so a row names them only where it needs them.
    struct Shot {
        const char *name;
        TaskDetailDTO detail;
        std::optional<QString> error;
        NativePreviewPhase phase;
        bool canApply = false;
        bool statusSaving = false;
    };
    const QList<Shot> shots = {
        {"persons-task", persons, std::nullopt, NativePreviewPhase::idle},
        {"persons-task-saving-status", persons, std::nullopt, NativePreviewPhase::idle, true, true},
        {"agents-task-failed", agents, u"Retrying could not be completed. Try again."_s, NativePreviewPhase::running},
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        for (const Shot &shot : shots) {
            SCOPED_TRACE(shot.name);
            // The id is that of the shot's own task, so the running phase of the last shot shows
            // up in its row. The idle shots put the controller back for the next scheme.
            controller.set(shot.phase, shot.detail.id);
            TaskDetailPaneInputs inputs{
                .detail = shot.detail, .isStatusMutating = shot.statusSaving, .actionError = shot.error};
            // Copied out so that the callback holds a plain value; the pane keeps it beyond this
            // pass of the loop.
            const bool canApply = shot.canApply;
            inputs.applyChangesAvailability = [canApply](const TaskDetailDTO &) { return canApply; };
            // The pane is built in the first pass and then reused, unlike in the tests that build
            // one per picture. The dark pictures thus come from a pane that was made in the light
            // scheme, which also tests that a change of look reaches widgets that already exist.
            TaskDetailView &view = pane ? *pane : showPane({}, &controller);
            view.setInputs(std::move(inputs));
            const QImage image = testing::renderWidget(view, QSize(900, 520));
            // Shot and scheme are both part of the name, so the six pictures do not overwrite each
            // other.
            const QString name = u"task-detail/header-"_s + QString::fromLatin1(shot.name) + u"-"_s +
                                 testing::schemeName(scheme) + u".png"_s;
            EXPECT_FALSE(testing::saveScreenshot(image, name).isEmpty());
            EXPECT_EQ(testing::screenFaults(view, image), QStringList());
            // The colour is taken for the scheme of this pass. A pane that drew nothing but the
            // window's background would stay under the 1 % and fail.
            EXPECT_GT(testing::shareOfPixelsUnlike(image, CorvanePalette::color(ColorRole::window, scheme)), 0.01);
        }
    }
}

} // namespace
} // namespace corvane
