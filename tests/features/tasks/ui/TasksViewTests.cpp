/*
 * Drives the task screen with fake service replies and real mouse and key events, then checks what
 * the list, the pane, the notices and the view model hold. A test sets its replies first, signs in
 * with start() and builds the screen with showLoaded(), or with showView() when the load is to
 * fail or be watched. Serving a path again replaces its reply for later requests. What depends on
 * a reply is awaited with eventually(); what a click or a setter does at once is checked directly.
 * The model outlives the view, so the selection and the loaded list remain when a view is dropped.
 */
#include "TasksViewTestSupport.h"

#include "app/model/ContentZoom.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "core/APIError.h"
#include "features/tasks/ui/TaskDetailActionArea.h"
#include "features/tasks/ui/TaskDetailActionsMenu.h"
#include "features/tasks/ui/TaskDetailHeader.h"
#include "features/tasks/ui/TaskStatusBadge.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "features/tasks/ui/TaskDetailView.h"
#include "features/tasks/ui/TaskListHeader.h"
#include "features/tasks/ui/TaskListStateViews.h"
#include "features/tasks/ui/TaskListView.h"
#include "features/tasks/ui/TaskTransientNotice.h"
#include "platform/UserDefaults.h"
#include "support/WidgetTesting.h"
#include "ui/kit/KitTesting.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using testing::await;
using testing::eventually;
using testing::ListedTask;
using testing::FakeReply;
using testing::RecordedRequest;

// Three tasks newest first: a working one, one ready for review and one
// that failed.
QList<ListedTask> threeTasks()
{
    // Tests rely on this order: [2] is the failed t-1, and mid(0, 2) is the list without it. The
    // times lie a day apart, so newest first gives t-3, t-2, t-1.
    return {
        ListedTask{.id = u"t-3"_s, .title = u"Add offline mode"_s, .status = u"working"_s,
                   .createdAt = u"2026-12-03T09:00:00Z"_s, .identifier = u"ACME-3"_s},
        ListedTask{.id = u"t-2"_s, .title = u"Fix login redirect"_s, .status = u"ready_for_review"_s,
                   .createdAt = u"2026-12-02T09:00:00Z"_s, .identifier = u"ACME-2"_s},
        ListedTask{.id = u"t-1"_s, .title = u"Speed up search"_s, .status = u"failed"_s,
                   .createdAt = u"2026-12-01T09:00:00Z"_s, .identifier = u"ACME-1"_s},
    };
}

// The helpers here read the fixture's `view`, so a screen has to be shown before they are called.
class TasksViewScreenTest : public testing::TasksViewTest {
protected:
    QModelIndex rowOf(const QString &taskID) const
    {
        // A task that is not listed has row -1, which gives an invalid index; clickRow() turns
        // that into a failure through its empty rectangle.
        return view->listModel()->index(view->listModel()->rowOfTask(taskID));
    }

    // Clicks the middle of the task's row. A failed ASSERT leaves only this helper, so the calling
    // test goes on without the click. The helper does not scroll, so the row must already be in
    // sight.
    void clickRow(const QString &taskID, Qt::KeyboardModifiers modifiers = {})
    {
        TaskListView *list = view->listView();
        const QRect rect = list->visualRect(rowOf(taskID));
        ASSERT_TRUE(rect.isValid()) << qPrintable(taskID);
        // An item view takes its mouse events on the viewport, and visualRect() is in the
        // viewport's coordinates too.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    // The ids of the highlighted rows, read from the view's selection model and not from the
    // screen's selectedTaskIDs(), so that a test can check the two against each other. Being a
    // set, it says nothing about order.
    QSet<QString> selectedRows() const
    {
        QSet<QString> ids;
        for (const QModelIndex &index : view->listView()->selectionModel()->selectedIndexes())
            ids.insert(index.data(TaskListModel::taskIdRole).toString());
        return ids;
    }

    // The failed task t-1 selected in the "Failed" list, its detail shown.
    TasksView &showTheFailedTaskInTheFailedList()
    {
        // The helper returns a reference, so it cannot use ASSERT, which needs a void function.
        // Its checks are EXPECTs, and callers test HasFailure() before they go on.
        serveTasks(threeTasks());
        start();
        TasksView &screen = showLoaded();
        screen.setListMode(TaskListFilter::failed);
        EXPECT_TRUE(eventually([&] { return screen.listModel()->rowOfTask(u"t-1"_s) >= 0; }));
        viewModel().selectTask(u"t-1"_s);
        EXPECT_TRUE(eventually([&] { return viewModel().selectedTaskDetail().has_value(); }));
        return screen;
    }
};

// ---- loading and polling

TEST_F(TasksViewScreenTest, ShowingTheScreenLoadsTheListOnceAndShowsItsRowsNewestFirst)
{
    serveTasks(threeTasks());
    start();
    TasksView &screen = showLoaded();
    // The key joins the repository choice, active or archived, and the ownership, so a change in
    // one of them gives another key.
    EXPECT_EQ(screen.reloadKey(), u"all-repositories-active-all"_s);
    ASSERT_TRUE(eventually([&] { return screen.contentState() == TaskListContentState::list; }));
    EXPECT_EQ(screen.listModel()->taskIDs(), (QStringList{u"t-3"_s, u"t-2"_s, u"t-1"_s}));
    // The list sits inside a container, and that container is the page of the stack, hence the
    // comparison with its parent.
    EXPECT_EQ(screen.contentStack()->currentWidget(), screen.listView()->parentWidget());
    const RecordedRequest list = requestsTo("GET", "/api/v1/tasks").constLast();
    EXPECT_FALSE(list.query.value_or(QByteArray()).contains("archived=true"));
    // A second showing of a fresh list asks for nothing more.
    const qsizetype sent = listRequests();
    screen.hide();
    screen.show();
    // That nothing is sent cannot be awaited, so the test allows 50 ms in which an unwanted
    // request would show up in the count.
    QTest::qWait(50);
    EXPECT_EQ(listRequests(), sent);
}

// "My tasks" keeps its working tasks current as "Tasks" does: each polls
// the list it shows, and only while the window is active.
TEST_F(TasksViewScreenTest, EachTaskScreenPollsTheListItShowsWhileTheWindowIsActive)
{
    serveTasks(threeTasks()); // one working task: a registered screen polls
    start();
    activation.setActive(true);
    // Each pass builds its own screen over the same model, so the second also shows that "Tasks"
    // polls its own list after "My tasks" has gone.
    for (const bool mine : {true, false}) {
        SCOPED_TRACE(mine ? "My tasks" : "Tasks");
        TasksView &screen = showLoaded(TasksViewOptions{
            .ownershipFilter = mine ? TaskOwnershipFilter::assignedToMe : TaskOwnershipFilter::all,
            .showsMyTasks = mine});
        activation.setActive(false);
        EXPECT_FALSE(viewModel().isListPolling());
        activation.setActive(true);
        EXPECT_TRUE(viewModel().isListPolling());
        // The polling context names the same three parts as the reload key, but joins them with
        // colons where the key uses hyphens.
        EXPECT_EQ(viewModel().listPollingContext(),
                  mine ? u"all-repositories:active:assigned_to_me"_s : u"all-repositories:active:all"_s);
        if (mine) {
            screen.ownershipButton(TaskOwnershipFilter::createdByMe)->click();
            ASSERT_TRUE(eventually([&] { return viewModel().loadState() == CollectionLoadState::loaded; }));
            // Polling has to come back for the new list after the switch, so it is awaited before
            // its context is read.
            ASSERT_TRUE(eventually([&] { return viewModel().isListPolling(); }));
            EXPECT_EQ(viewModel().listPollingContext(), u"all-repositories:active:created_by_me"_s);
        }
        view.reset(); // going away removes the registration
        EXPECT_FALSE(viewModel().isListPolling());
    }
}

TEST_F(TasksViewScreenTest, SwitchingTheMyTasksOwnershipClearsTheSelectionAndLoadsThatList)
{
    serveTasks(threeTasks());
    start();
    TasksView &screen =
        showLoaded(TasksViewOptions{.ownershipFilter = TaskOwnershipFilter::assignedToMe, .showsMyTasks = true});
    ASSERT_NE(screen.ownershipPicker(), nullptr);
    EXPECT_EQ(screen.ownershipPicker()->accessibleName(), u"Task filter"_s);
    // "My tasks" offers only the two ownerships of the user; asking for the button of `all` gives
    // null, so callers must not follow the pointer unchecked.
    EXPECT_EQ(screen.ownershipButton(TaskOwnershipFilter::all), nullptr);
    EXPECT_EQ(screen.reloadKey(), u"all-repositories-active-assigned_to_me"_s);
    ASSERT_TRUE(eventually([&] { return screen.listModel()->rowOfTask(u"t-2"_s) >= 0; }));
    clickRow(u"t-2"_s);
    ASSERT_EQ(screen.selection(), std::optional<QString>(u"t-2"_s));

    screen.ownershipButton(TaskOwnershipFilter::createdByMe)->click();
    // The selection goes at once, before the new list has arrived, and in three places: the shown
    // task, the set of selected rows and the model.
    EXPECT_EQ(screen.selection(), std::nullopt);
    EXPECT_TRUE(screen.selectedTaskIDs().isEmpty());
    EXPECT_EQ(viewModel().selectedTaskID(), std::nullopt);
    ASSERT_TRUE(eventually([&] {
        // The requests are read anew at each try, since the list returned is a snapshot.
        // constLast() needs at least one entry, which showLoaded() has seen to.
        const QList<RecordedRequest> sent = requestsTo("GET", "/api/v1/tasks");
        return sent.constLast().query.value_or(QByteArray()).contains("filter=created_by_me");
    }));
    EXPECT_EQ(screen.reloadKey(), u"all-repositories-active-created_by_me"_s);
}

// The chosen ownership segment stands apart from the other in both looks.
TEST_F(TasksViewScreenTest, TheChosenOwnershipSegmentIsPlainlyTheSelectedOne)
{
    serveTasks(threeTasks());
    start();
    TasksView &screen =
        showLoaded(TasksViewOptions{.ownershipFilter = TaskOwnershipFilter::assignedToMe, .showsMyTasks = true});
    QAbstractButton *chosen = screen.ownershipButton(TaskOwnershipFilter::assignedToMe);
    QAbstractButton *other = screen.ownershipButton(TaskOwnershipFilter::createdByMe);
    ASSERT_TRUE(chosen && other);
    ASSERT_TRUE(chosen->isChecked());
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(testing::schemeName(scheme).toStdString());
        testing::useLook(scheme);
        // The picker is grabbed after the look has changed, inside the loop, so that each scheme
        // is measured on its own picture.
        const QImage picture = screen.ownershipPicker()->grab().toImage();
        // A point of each segment's fill, clear of its title and border.
        const auto fillOf = [&](const QAbstractButton *segment) {
            // Four points in from the left edge at half height, mapped to the picker because the
            // picture is of the picker and not of the single segment.
            const QPoint at = segment->mapTo(screen.ownershipPicker(), QPoint(4, segment->height() / 2));
            return picture.pixelColor(at);
        };
        // The contrast ratio is 1 for equal colours and 21 for black on white. 1.15 asks only for
        // two fills that can be told apart, not for the contrast that text needs.
        EXPECT_GE(testing::wcagContrast(fillOf(chosen), fillOf(other)), 1.15)
            << fillOf(chosen).name().toStdString() << " against " << fillOf(other).name().toStdString();
    }
}

TEST_F(TasksViewScreenTest, OnTheTasksScreenTheOwnershipOfMyTasksChangesNothing)
{
    serveTasks(threeTasks());
    start();
    TasksView &screen = showLoaded();
    EXPECT_EQ(screen.ownershipPicker(), nullptr);
    ASSERT_TRUE(eventually([&] { return screen.listModel()->rowOfTask(u"t-2"_s) >= 0; }));
    clickRow(u"t-2"_s);
    // Counted after the click, so that only a list request caused by the next call could change
    // the number.
    const qsizetype sent = listRequests();
    // On "My tasks" a change of ownership clears the selection and loads another list. Here the
    // setter is called directly, as there is no picker, and must do neither.
    screen.setMyTasksOwnership(TaskOwnershipFilter::createdByMe);
    QTest::qWait(50);
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"t-2"_s));
    EXPECT_EQ(listRequests(), sent);
    EXPECT_EQ(screen.reloadKey(), u"all-repositories-active-all"_s);
}

TEST_F(TasksViewScreenTest, TheArchivedModeLoadsTheArchivedListAndShowActiveTasksGoesBack)
{
    serveTasks(threeTasks());
    start();
    TasksView &screen = showLoaded();
    screen.setListMode(TaskListFilter::archived);
    EXPECT_EQ(screen.reloadKey(), u"all-repositories-archived-all"_s);
    ASSERT_TRUE(eventually([&] {
        return requestsTo("GET", "/api/v1/tasks").constLast().query.value_or(QByteArray()).contains("archived=true");
    }));
    screen.setListMode(TaskListFilter::all);
    // Only the last request counts: the archived one sent before stays in the record, and the wait
    // ends when a later one without the flag follows it.
    ASSERT_TRUE(eventually([&] {
        return !requestsTo("GET", "/api/v1/tasks").constLast().query.value_or(QByteArray()).contains("archived=true");
    }));
}

// ---- content states

TEST_F(TasksViewScreenTest, EachContentStateShowsItsView)
{
    serve("GET", "/api/v1/tasks", jsonReply(500, QJsonObject{{u"error"_s, u"boom"_s}}));
    start();
    // showView() and not showLoaded(), because this load fails and the wait for a loaded list
    // would run out.
    TasksView &screen = showView();
    ASSERT_TRUE(eventually([&] { return screen.contentState() == TaskListContentState::error; }));
    EXPECT_EQ(screen.contentStack()->currentWidget(), screen.errorView());
    // The pane tells two cases apart: "empty" while no list has loaded, and "blank" once a list
    // has loaded and holds no task.
    EXPECT_EQ(screen.detailPane()->state(), u"empty"_s);

    // Retry from the error view asks again; an empty list shows the empty
    // view and a detail column with nothing in it.
    serveTasks({});
    monotonic.advance(std::chrono::minutes(1)); // past the failure back-off
    const qsizetype sent = listRequests();
    // The signal is emitted directly and stands for a click on the error view's button.
    Q_EMIT screen.errorView()->retryRequested();
    ASSERT_TRUE(eventually([&] { return screen.contentState() == TaskListContentState::empty; }));
    EXPECT_GT(listRequests(), sent);
    EXPECT_EQ(screen.contentStack()->currentWidget(), screen.emptyView());
    EXPECT_EQ(screen.detailPane()->state(), u"blank"_s);

    serveTasks(threeTasks());
    screen.refreshTasks();
    ASSERT_TRUE(eventually([&] { return screen.contentState() == TaskListContentState::list; }));
    // isVisibleTo() asks whether the widget would show if the screen does, so the answer does not
    // depend on the state of the window itself.
    EXPECT_FALSE(screen.inlineErrorView()->isVisibleTo(&screen));
    screen.setSearchText(u"  nothing like it "_s);
    // The search works on the rows already loaded, so the state changes without a wait.
    EXPECT_EQ(screen.contentState(), TaskListContentState::noResults);
    EXPECT_EQ(screen.contentStack()->currentWidget(), screen.noResultsView());

    // A failed refresh keeps the loaded list, with the inline error above it.
    screen.setSearchText(QString());
    serve("GET", "/api/v1/tasks", jsonReply(500, QJsonObject{{u"error"_s, u"boom"_s}}));
    monotonic.advance(std::chrono::minutes(1));
    screen.refreshTasks();
    ASSERT_TRUE(eventually([&] { return viewModel().errorMessage().has_value(); }));
    EXPECT_EQ(screen.contentState(), TaskListContentState::list);
    EXPECT_TRUE(screen.inlineErrorView()->isVisibleTo(&screen));
    // The three rows from before the failed refresh are still there: an error replaces the list
    // only when there was none to keep.
    EXPECT_EQ(screen.listModel()->taskIDs().size(), 3);
}

TEST_F(TasksViewScreenTest, ClosingTheScreenWhileItsListIsOnItsWayLeavesTheModelToFinish)
{
    serveTasks(threeTasks());
    // The slow reply holds one task and the standing one three. The count of 1 at the end
    // therefore shows that the model took the reply of the request under way and did not ask
    // again.
    FakeReply slow = jsonReply(200, QJsonObject{{u"tasks"_s, QJsonArray{threeTasks().constFirst().json()}}});
    slow.delay = std::chrono::milliseconds(300);
    // serveOnce() answers the next request only; after it the reply set by serveTasks() applies
    // again.
    serveOnce("GET", "/api/v1/tasks", slow);
    start();
    showView();
    // The request has to be under way before the view goes, otherwise the test would only show a
    // screen closed before it asked.
    ASSERT_TRUE(eventually([&] { return viewModel().isLoading(); }));
    view.reset();
    ASSERT_TRUE(eventually([&] { return viewModel().loadState() == CollectionLoadState::loaded; }));
    EXPECT_EQ(viewModel().tasks().size(), 1);
    // The one task is working, which would keep a shown screen polling; with the screen gone
    // nothing is registered.
    EXPECT_FALSE(viewModel().isListPolling());
}

TEST_F(TasksViewScreenTest, TheRefreshButtonFollowsTheLoadAndRefreshes)
{
    serveTasks(threeTasks());
    start();
    TasksView &screen = showLoaded();
    // Declared in the test and parent of the button, so it outlives the screen. The button's end
    // further down is therefore the work of the screen and not of its parent.
    QWidget toolbar;
    QToolButton *refresh = screen.makeRefreshButton(&toolbar);
    EXPECT_EQ(refresh->text(), u"Refresh Tasks"_s);
    EXPECT_TRUE(refresh->isEnabled());
    const qsizetype sent = listRequests();
    refresh->click();
    // The text and the enabled state change within the click, before a reply can arrive, which
    // keeps a second click from sending a second request.
    EXPECT_EQ(refresh->text(), u"Refreshing Tasks…"_s);
    EXPECT_FALSE(refresh->isEnabled());
    ASSERT_TRUE(eventually([&] { return refresh->isEnabled(); }));
    EXPECT_EQ(refresh->text(), u"Refresh Tasks"_s);
    EXPECT_EQ(listRequests(), sent + 1);

    // The button goes with its screen.
    const QPointer<QToolButton> guard(refresh);
    view.reset();
    // `refresh` may dangle from here on; only the guard, which turns null when the button is
    // destroyed, may be asked. The wait also covers a deletion left to the event loop.
    ASSERT_TRUE(eventually([&] { return guard.isNull(); }));
}

// The controls at the top of the screen a notice may come near, as the
// screen shows them: the pane's status, its spinner and "⋯", the list's "⋯".
QList<const QWidget *> cornerControls(const TasksView &screen)
{
    // The list names every control, shown or not. A hidden one still has a geometry, so the caller
    // has to skip it.
    const TaskDetailHeader &header = *screen.detailPane()->header();
    return {header.statusMenuButton(), header.statusBadge(), header.loadingIndicator(), header.actionsMenu(),
            screen.detailPane()->backButton(), screen.header()->moreButton()};
}

// What of the notices covers a control, or a short notice the title's
// first line: empty when nothing.
QStringList noticeCovers(const TasksView &screen)
{
    // Compares rectangles in the screen's coordinates. The overlay's geometry is used as it is,
    // which holds while the overlay is a direct child of the screen; the controls are mapped to
    // it. With an overlay at y 12 and 40 high, rows 12 to 51 are covered: a control starting at 51
    // counts as covered, one at 52 does not.
    QStringList covered;
    const QRect notices = screen.noticeOverlay()->geometry();
    for (const QWidget *control : cornerControls(screen)) {
        if (control->isVisibleTo(&screen) && notices.intersects(QRect(control->mapTo(&screen, QPoint(0, 0)), control->size())))
            covered.append(control->objectName());
    }
    if (const QLabel *title = screen.detailPane()->titleLabel(); title && title->isVisibleTo(&screen)) {
        // As wide as the label but only one line of its font high, so a notice over the lower
        // lines of a wrapped title is not reported.
        const QRect firstLine(title->mapTo(&screen, QPoint(0, 0)), QSize(title->width(), title->fontMetrics().height()));
        if (notices.intersects(firstLine))
            covered.append(u"the title's first line"_s);
    }
    return covered;
}

TEST_F(TasksViewScreenTest, TheFeedbackConfirmationShowsAtTheTopRightAndClearsItself)
{
    serveTasks(threeTasks());
    serve("POST", "/api/v1/tasks/t-2/feedback", jsonReply(200, QJsonObject{{u"ok"_s, true}}));
    start();
    // With the test's sleeper in the options, the waits of the screen and its notice are recorded
    // in `sleeps` and end when the test says so.
    TasksView &screen = showLoaded(TasksViewOptions{.sleeper = sleeps.sleeper()});
    viewModel().selectTask(u"t-2"_s);
    ASSERT_TRUE(eventually([&] { return viewModel().selectedTaskDetail().has_value(); }));
    // Must come before the feedback, otherwise the waits could end at once and the notice be gone
    // before it is looked at.
    sleeps.hold();
    await(screen.detailInputs(false).onFeedback(u"Cover the expired-link case too."_s));
    ASSERT_TRUE(viewModel().feedbackConfirmationMessage().has_value());
    ASSERT_EQ(screen.notices().size(), 1);
    TaskTransientNotice *notice = screen.notices().constFirst();
    EXPECT_EQ(notice->message(), *viewModel().feedbackConfirmationMessage());
    // 12 points below the top, in the corner that the pane's "⋯" actions
    // button takes: beside it, clear of it and of the title.
    const QRect overlay = screen.noticeOverlay()->geometry();
    // The row of 12 is the only fixed position checked; the rest is measured against the pane's
    // controls, whose places depend on the font and the scale.
    EXPECT_EQ(overlay.top(), 12);
    const QWidget *actions = screen.detailPane()->actionsMenu();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->isVisible());
    // QRect::right() is left + width - 1: an overlay at 600 and 300 wide ends at 899, so a button
    // starting at 900 passes.
    EXPECT_LT(overlay.right(), actions->mapTo(&screen, QPoint(0, 0)).x());
    EXPECT_EQ(noticeCovers(screen), QStringList());
    // The notice's own 2.5 s and the screen's 4 s both wait; whichever ends
    // clears the message and the notice goes.
    ASSERT_TRUE(eventually([&] {
        return sleeps.durations.contains(std::chrono::milliseconds(2500))
            && sleeps.durations.contains(std::chrono::seconds(4));
    }));
    // Lets both waits end together. The second to finish finds the message already cleared and
    // must cope with that.
    sleeps.release();
    ASSERT_TRUE(eventually([&] { return screen.notices().isEmpty(); }));
    EXPECT_EQ(viewModel().feedbackConfirmationMessage(), std::nullopt);
}

// "Revert task created" comes while the pane still loads the new task,
// before its "⋯" is shown: once the pane has loaded, the notice stands
// clear of every control and of the title, at 100 % and at 125 %.
TEST_F(TasksViewScreenTest, ANoticeMovesClearOfThePaneOnceItHasLoaded)
{
    const ListedTask merged{.id = u"t-1"_s, .title = u"Speed up search"_s, .status = u"done"_s,
                            .identifier = u"ACME-1"_s};
    serveTasks({merged});
    start();
    for (const double zoom : {1.0, 1.25}) {
        SCOPED_TRACE(zoom);
        // A revert task of its own each time, whose detail is not held yet.
        const QString revertID = u"t-revert-%1"_s.arg(int(zoom * 100));
        // The ids come out as t-revert-100 and t-revert-125. The cast to int cuts off fractions,
        // but 1.25 is exact in binary, so 1.25 * 100 is exactly 125.
        const ListedTask revert{.id = revertID, .title = u"Revert: Speed up search"_s, .status = u"todo"_s,
                                .createdAt = u"2026-12-02T09:00:00Z"_s, .identifier = u"ACME-9"_s};
        FakeReply slowDetail = jsonReply(200, revert.detailJSON());
        slowDetail.delay = std::chrono::milliseconds(300);
        // Served by itself, since the revert task is not in the served list. The 300 ms keep the
        // pane loading long enough for the notice to be placed first.
        serve("GET", "/api/v1/tasks/" + revertID.toUtf8(), slowDetail);
        serve("POST", "/api/v1/tasks/t-1/revert",
              jsonReply(200, QJsonObject{{u"ok"_s, true}, {u"revertedTaskId"_s, revertID}}));
        // Set before the screen is built, as the screen's context is made from the model at its
        // current zoom.
        model->setContentZoom(zoom);
        TasksView &screen = showLoaded(TasksViewOptions{.sleeper = sleeps.sleeper()}, QSize(1100, 720));
        viewModel().selectTask(u"t-1"_s);
        ASSERT_TRUE(eventually([&] { return screen.detailPane()->state() == u"task"_s; }));
        sleeps.hold();
        await(screen.detailInputs(false).onRevert());
        ASSERT_EQ(screen.notices().size(), 1);
        ASSERT_EQ(screen.notices().constFirst()->message(), u"Revert task created"_s);
        // Guards the sense of the test: if the pane had already loaded, the notice would be placed
        // right from the start and nothing would show that it moves.
        ASSERT_NE(screen.detailPane()->state(), u"task"_s) << "placed while the pane loads";

        ASSERT_TRUE(eventually([&] {
            return screen.detailPane()->state() == u"task"_s && screen.detailPane()->actionsMenu()->isVisible();
        }));
        // The notice can only move after the pane has been laid out with its new controls, so the
        // event loop gets a moment for both.
        QTest::qWait(20);
        EXPECT_EQ(noticeCovers(screen), QStringList());
        // Still at the top of the pane, within it.
        const QRect notices = screen.noticeOverlay()->geometry();
        EXPECT_GE(notices.left(), screen.detailPane()->mapTo(&screen, QPoint(0, 0)).x());
        EXPECT_LT(notices.top(), screen.detailPane()->titleLabel()->mapTo(&screen, QPoint(0, 0)).y());
        sleeps.release();
        ASSERT_TRUE(eventually([&] { return screen.notices().isEmpty(); }));
        // The model goes on to the next zoom; without this the next screen would open on the
        // revert task of this pass.
        viewModel().selectTask(std::nullopt);
        view.reset();
    }
}

// ---- selection

TEST_F(TasksViewScreenTest, KeyboardAndModifierClicksMoveAndExtendTheSelection)
{
    serveTasks(threeTasks());
    start();
    TasksView &screen = showLoaded();
    // The rows have to be in the list before they can be clicked; a loaded model alone does not
    // say so.
    ASSERT_TRUE(eventually([&] { return screen.listModel()->taskIDs().size() == 3; }));

    clickRow(u"t-3"_s);
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"t-3"_s));
    EXPECT_EQ(viewModel().selectedTaskID(), std::optional<QString>(u"t-3"_s));
    // Marks the row whose task the pane shows. It is separate from the highlight, which several
    // rows can have at once.
    EXPECT_EQ(screen.listModel()->data(rowOf(u"t-3"_s), TaskListModel::isShownRole).toBool(), true);

    QTest::keyClick(screen.listView(), Qt::Key_Down);
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"t-2"_s));
    EXPECT_EQ(selectedRows(), (QSet<QString>{u"t-2"_s}));

    // Growing the selection keeps the pane on the task it showed.
    QTest::keyClick(screen.listView(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(screen.selectedTaskIDs(), (QSet<QString>{u"t-2"_s, u"t-1"_s}));
    // selection() is the one task in the pane and selectedTaskIDs() the set of highlighted rows.
    // Here the set is t-2 and t-1 while the pane stays on t-2.
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"t-2"_s));
    clickRow(u"t-3"_s, Qt::ControlModifier);
    EXPECT_EQ(screen.selectedTaskIDs().size(), 3);
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"t-2"_s));

    // Back to one row: that row's task is shown.
    clickRow(u"t-1"_s);
    EXPECT_EQ(screen.selectedTaskIDs(), (QSet<QString>{u"t-1"_s}));
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"t-1"_s));
    // A single row again makes its task the shown one, and its detail has to be fetched before the
    // title can be read.
    ASSERT_TRUE(eventually([&] { return screen.detailPane()->state() == u"task"_s; }));
    EXPECT_EQ(screen.detailPane()->titleLabel()->text(), u"Speed up search"_s);
}

TEST_F(TasksViewScreenTest, GroupedModesSkipSectionHeadersWhenMovingByKeyboard)
{
    QList<ListedTask> tasks = threeTasks();
    // A task without an identifier and still to do. The working mode lists it after t-3 and leaves
    // out the failed task and the one ready for review.
    tasks.append(ListedTask{.id = u"t-0"_s, .title = u"Queued"_s, .status = u"todo"_s,
                            .createdAt = u"2026-11-30T09:00:00Z"_s});
    serveTasks(tasks);
    start();
    TasksView &screen = showLoaded();
    screen.setListMode(TaskListFilter::working);
    ASSERT_TRUE(eventually([&] { return screen.listModel()->taskIDs() == QStringList({u"t-3"_s, u"t-0"_s}); }));
    EXPECT_EQ(screen.listModel()->rowKind(0), TaskListModel::RowKind::section);
    clickRow(u"t-0"_s);
    // Up from t-0 has to land on t-3 even if a header lies between them. A second Up finds only
    // the header in row 0 above and must leave the selection where it is.
    QTest::keyClick(screen.listView(), Qt::Key_Up);
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"t-3"_s));
    QTest::keyClick(screen.listView(), Qt::Key_Up);
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"t-3"_s));
}

TEST_F(TasksViewScreenTest, ASearchThatHidesSelectedTasksDropsThemForGood)
{
    serveTasks(threeTasks());
    start();
    TasksView &screen = showLoaded();
    ASSERT_TRUE(eventually([&] { return screen.listModel()->taskIDs().size() == 3; }));
    clickRow(u"t-3"_s);
    // Adds t-2 to the set while the pane stays on t-3; the two searches below depend on which of
    // them is shown.
    clickRow(u"t-2"_s, Qt::ControlModifier);
    ASSERT_EQ(screen.selectedTaskIDs().size(), 2);

    // Hiding one that the pane does not show drops only that id.
    screen.setSearchText(u"offline"_s);
    // "offline" matches the title of t-3 only, so t-2 leaves the set and the shown task stays.
    EXPECT_EQ(screen.selectedTaskIDs(), (QSet<QString>{u"t-3"_s}));
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"t-3"_s));

    // Hiding the shown one clears everything, also the model's selection.
    screen.setSearchText(u"login"_s);
    // "login" matches t-2, which was selected earlier, but the first search dropped it for good.
    // The only task left was t-3, and that is now hidden.
    EXPECT_EQ(screen.selection(), std::nullopt);
    EXPECT_TRUE(screen.selectedTaskIDs().isEmpty());
    EXPECT_EQ(viewModel().selectedTaskID(), std::nullopt);
    screen.setSearchText(QString());
    // With every row back in the list, nothing is selected again: dropped ids are not remembered.
    EXPECT_EQ(screen.selection(), std::nullopt);
    EXPECT_TRUE(selectedRows().isEmpty());
}

// A long list scrolled down: a new search, or another chip, shows the top of
// its own list, the first section header included, the selected row too.
TEST_F(TasksViewScreenTest, ANewSearchOrFilterShowsTheTopOfItsList)
{
    QList<ListedTask> many;
    // Sixty tasks make a list far longer than the window. Every third is ready for review, so the
    // working filter keeps 40 rows of tasks and the review filter 20.
    for (int number = 1; number <= 60; ++number) {
        many.append(ListedTask{.id = u"t-%1"_s.arg(number),
                               .title = u"Task number %1"_s.arg(number),
                               .status = number % 3 == 0 ? u"ready_for_review"_s : u"working"_s,
                               .createdAt = u"2026-12-01T09:%1:00Z"_s.arg(number, 2, 10, QLatin1Char('0'))});
    }
    serveTasks(many);
    start();
    TasksView &screen = showLoaded();
    ASSERT_TRUE(eventually([&] { return screen.listModel()->taskIDs().size() == 60; }));
    QScrollBar *scroll = screen.listView()->verticalScrollBar();
    struct Change {
        const char *name;
        std::function<void()> apply;
    };
    // The word "number" stands in every title, so the search keeps all 60 rows. A scroll position
    // of 0 afterwards cannot come from a list that has become too short to scroll.
    const Change changes[] = {
        {"search", [&] { screen.setSearchText(u"number"_s); }},
        {"grouped chip", [&] { screen.setListMode(TaskListFilter::working); }},
        {"chip", [&] { screen.setListMode(TaskListFilter::review); }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        // Each change starts from the full list without a search, so its result does not depend on
        // the change before it.
        screen.setListMode(TaskListFilter::all);
        screen.setSearchText(QString());
        // The pane shows a task far down the list.
        viewModel().selectTask(u"t-3"_s);
        screen.listView()->scrollToBottom();
        // Pending layout is handled first, so that the range and the position of the scroll bar
        // are up to date when they are read.
        QCoreApplication::processEvents();
        // Without a list that is really scrolled, the check for 0 below would pass for a screen
        // that does nothing.
        ASSERT_GT(scroll->value(), 0);
        change.apply();
        QTest::qWait(20);
        EXPECT_EQ(scroll->value(), 0);
        // Asks for the row drawn at the top as well as for the scroll value; in the grouped mode
        // row 0 is a section header and not a task.
        EXPECT_EQ(screen.listView()->indexAt(QPoint(4, 4)).row(), 0);
    }
}

TEST_F(TasksViewScreenTest, TheModelsSelectionMovesTheScreensSelection)
{
    serveTasks(threeTasks());
    start();
    TasksView &screen = showLoaded();
    ASSERT_TRUE(eventually([&] { return screen.listModel()->taskIDs().size() == 3; }));
    viewModel().selectTask(u"t-1"_s);
    // The screen follows the model within the call, so no wait is needed. The highlighted rows
    // have to follow too, not just the shown id.
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"t-1"_s));
    EXPECT_EQ(selectedRows(), (QSet<QString>{u"t-1"_s}));
    viewModel().selectTask(std::nullopt);
    EXPECT_EQ(screen.selection(), std::nullopt);
    EXPECT_TRUE(selectedRows().isEmpty());
}

TEST_F(TasksViewScreenTest, ARefreshWithoutTheShownTaskClearsTheSelection)
{
    serveTasks(threeTasks());
    start();
    TasksView &screen = showLoaded();
    ASSERT_TRUE(eventually([&] { return screen.listModel()->taskIDs().size() == 3; }));
    clickRow(u"t-1"_s);
    // t-1 was clicked first and stays the shown task, with t-2 only highlighted. When t-1 goes,
    // t-2 is dropped as well although it is still listed.
    clickRow(u"t-2"_s, Qt::ControlModifier);
    serveTasks(threeTasks().mid(0, 2)); // t-1 is gone
    screen.refreshTasks();
    ASSERT_TRUE(eventually([&] { return screen.listModel()->taskIDs().size() == 2; }));
    EXPECT_EQ(screen.selection(), std::nullopt);
    EXPECT_TRUE(screen.selectedTaskIDs().isEmpty());
}

// ---- layout

TEST_F(TasksViewScreenTest, TheSplitStartsAtSevenHundredSixtyPointsTimesTheScale)
{
    serveTasks(threeTasks());
    struct Case {
        double zoom;
        int width;
        bool wide;
    };
    // The limit is 760 points times the zoom, so 760 at 1.0 and 950 at 1.25. Each is tested at the
    // limit, which is wide, and one point below, which is narrow.
    const Case cases[] = {{1.0, 760, true}, {1.0, 759, false}, {1.25, 950, true}, {1.25, 949, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        // Stored before start(), because the model made there takes its zoom from the stored
        // value; the assertion below makes sure that it did.
        defaults->setValue(contentZoom::storageKey.toString(), c.zoom);
        start();
        ASSERT_DOUBLE_EQ(model->contentZoom(), c.zoom);
        TasksView &screen = showLoaded({}, QSize(c.width, 600));
        EXPECT_EQ(screen.isWideLayout(), c.wide);
        EXPECT_EQ(screen.listColumn()->isVisibleTo(&screen), true);
        EXPECT_EQ(screen.detailPane()->isVisibleTo(&screen), c.wide);
        // The view was built over this pass's model, and the next start() makes another one, so
        // the view has to go first.
        view.reset();
    }
}

TEST_F(TasksViewScreenTest, TheNarrowLayoutShowsOneColumnAndBackReturnsToTheList)
{
    serveTasks(threeTasks());
    start();
    TasksView &screen = showLoaded({}, QSize(1000, 700));
    ASSERT_TRUE(eventually([&] { return screen.listModel()->taskIDs().size() == 3; }));
    // Without a callback there is no way back to offer, and the button stays hidden; the wide
    // layout shows both columns anyway.
    EXPECT_FALSE(screen.detailInputs(false).onBack);
    EXPECT_FALSE(screen.detailPane()->backButton()->isVisibleTo(screen.detailPane()));

    // 700 lies below the 760 points of the split, so the screen changes layout while it is open
    // and still unselected.
    screen.resize(700, 700);
    EXPECT_FALSE(screen.isWideLayout());
    clickRow(u"t-2"_s);
    // In one column the selection decides which side shows: a selected task brings the pane, and
    // clearing it brings the list.
    EXPECT_FALSE(screen.listColumn()->isVisibleTo(&screen));
    EXPECT_TRUE(screen.detailPane()->isVisibleTo(&screen));
    ASSERT_TRUE(screen.detailPane()->backButton()->isVisibleTo(screen.detailPane()));

    screen.detailPane()->backButton()->click();
    // Going back clears the shown task, the highlighted rows and the model's selection alike. Were
    // one of them left, the list could open with a task that is selected but not shown.
    EXPECT_EQ(screen.selection(), std::nullopt);
    EXPECT_TRUE(screen.selectedTaskIDs().isEmpty());
    EXPECT_EQ(viewModel().selectedTaskID(), std::nullopt);
    EXPECT_TRUE(screen.listColumn()->isVisibleTo(&screen));
    EXPECT_FALSE(screen.detailPane()->isVisibleTo(&screen));
}

TEST_F(TasksViewScreenTest, TheListWidthIsClampedStoredAndReadBack)
{
    serveTasks(threeTasks());
    start();
    TasksView &screen = showLoaded();
    EXPECT_EQ(screen.persistedTaskListWidth(), 470);
    EXPECT_EQ(screen.splitter()->sizes().constFirst(), 470);

    struct Case {
        double reported;
        double stored;
    };
    // The cases run in order, each starting from the width stored before it. Zero and negative
    // widths are ignored and 470 stays. 700 and 200 are held to the bounds, 600 and 380. A change
    // of one point or less is ignored: 381 leaves 380, 381.5 is 1.5 away and is stored, and 382.5
    // is only 1 away from that and is not.
    const Case cases[] = {
        {0, 470}, {-20, 470}, {700, 600}, {200, 380}, {381, 380}, {381.5, 381.5}, {382.5, 381.5}, {500, 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reported);
        screen.reportListWidth(c.reported);
        EXPECT_DOUBLE_EQ(screen.persistedTaskListWidth(), c.stored);
    }
    EXPECT_EQ(defaults->number(TasksView::listWidthKey), std::optional<double>(500));

    // Dragging the divider stores where it ends, within the column's bounds.
    screen.splitter()->setSizes({900, 200});
    // setSizes() does not emit splitterMoved(), so the signal that a drag would send is emitted by
    // hand. Its arguments are the position and the index of the handle.
    Q_EMIT screen.splitter()->splitterMoved(600, 1);
    EXPECT_DOUBLE_EQ(screen.persistedTaskListWidth(), 600);

    // A new screen opens at the stored width.
    view.reset();
    TasksView &again = showLoaded();
    EXPECT_EQ(again.splitter()->sizes().constFirst(), 600);
}

TEST_F(TasksViewScreenTest, AStoredWidthIsClampedAgainAtAnotherScale)
{
    serveTasks(threeTasks());
    defaults->setValue(TasksView::listWidthKey, 380.0);
    start();
    TasksView &screen = showLoaded();
    const CorvaneLayoutMetrics metrics = CorvaneLayoutMetrics{.scale = model->contentZoom()};
    EXPECT_DOUBLE_EQ(screen.idealListWidth(), std::max(380.0, metrics.contentColumnMinWidth()));
    // Changed while the screen is open: idealListWidth() reads the stored value at each call and
    // applies the bounds then, so a width far out of range does no harm.
    defaults->setValue(TasksView::listWidthKey, 9000.0);
    EXPECT_DOUBLE_EQ(screen.idealListWidth(), metrics.contentColumnMaxWidth());
}

// ---- the detail pane's inputs

// A task opened from a card of the pane (the reverted task of a revert) is
// not in the list; the next refresh leaves it selected.
TEST_F(TasksViewScreenTest, ATaskOpenedFromThePaneStaysSelectedThroughARefresh)
{
    serveTasks(threeTasks());
    // Only the detail is served. The task is missing from the list, which is what the refresh
    // below has to put up with.
    serve("GET", "/api/v1/tasks/t-elsewhere",
          jsonReply(200, ListedTask{.id = u"t-elsewhere"_s, .title = u"Old work"_s, .status = u"done"_s}.detailJSON()));
    start();
    TasksView &screen = showLoaded();
    viewModel().selectTask(u"t-2"_s);
    await(screen.detailInputs(false).onOpenTask(u"t-elsewhere"_s));
    ASSERT_TRUE(eventually([&] { return viewModel().selectedTaskDetail().has_value(); }));
    // The same list as the screen shows: no repository chosen, not archived, every owner. Its
    // reply lacks t-elsewhere, and yet the selection must stay, unlike that of a task clicked in
    // the list which a refresh then leaves out.
    await(viewModel().refreshList(std::nullopt, false, TaskOwnershipFilter::all));
    EXPECT_EQ(viewModel().selectedTaskID(), std::optional<QString>(u"t-elsewhere"_s));
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"t-elsewhere"_s));
}

// "Linked Task" from another screen, a second time: the task's detail is
// held, so its repository becomes the filter while the list of the other
// repository is shown; the task stays selected through the reload.
TEST_F(TasksViewScreenTest, AnOpenedTaskStaysSelectedWhenItsRepositoryBecomesTheFilter)
{
    // The ids must match those that ListedTask::json() derives from the full name: "acme/web"
    // gives "web" and then "repo-web". Otherwise the repository in a task's detail could not be
    // selected as the filter.
    const auto repository = [](const QString &name) {
        return QJsonObject{{u"id"_s, u"repo-"_s + name}, {u"provider"_s, u"github"_s}, {u"owner"_s, u"acme"_s},
                           {u"name"_s, name},          {u"fullName"_s, u"acme/"_s + name}, {u"connected"_s, true}};
    };
    serve("GET", "/api/v1/repositories",
          jsonReply(200, QJsonObject{{u"repositories"_s, QJsonArray{repository(u"app"_s), repository(u"web"_s)}}}));
    serveTasks({ListedTask{.id = u"t-1"_s, .title = u"Tidy the checkout"_s, .repository = u"acme/app"_s},
                ListedTask{.id = u"t-2"_s, .title = u"Speed up search"_s, .repository = u"acme/web"_s}});
    start();
    model->selectRepository(u"repo-app"_s);
    TasksView &screen = showLoaded();
    // The reply holds both tasks whatever the request asks for, so it is the client that leaves
    // out the task of the other repository.
    ASSERT_TRUE(eventually([&] { return screen.listModel()->taskIDs() == QStringList{u"t-1"_s}; }));
    const auto openTask = [&](const QString &taskID) {
        // What the shell does for a task opened from elsewhere.
        viewModel().selectTask(taskID, TaskSelectionSource::opened);
        // Read straight after the selection, without waiting. At the first opening no detail is
        // held yet and the filter stays; at the second it is there and the filter follows.
        const std::optional<TaskDetailDTO> &detail = viewModel().selectedTaskDetail();
        if (viewModel().selectedTaskID() == taskID && detail && detail->repository)
            model->selectRepository(detail->repository->id);
    };

    openTask(u"t-2"_s);
    ASSERT_TRUE(eventually([&] { return viewModel().selectedTaskDetail().has_value(); }));
    // The first opening has left the filter alone, so the second is what changes it.
    ASSERT_EQ(model->repositoryContext().selectedRepositoryID(), std::optional<QString>(u"repo-app"_s));
    // Moves away from t-2, so that opening it again is a real change of selection, now with its
    // detail held.
    viewModel().selectTask(u"t-1"_s);

    openTask(u"t-2"_s);
    ASSERT_EQ(model->repositoryContext().selectedRepositoryID(), std::optional<QString>(u"repo-web"_s));
    ASSERT_TRUE(eventually([&] { return screen.listModel()->taskIDs() == QStringList{u"t-2"_s}; }));
    // Both loads have to end before the checks, since either of them could still drop the
    // selection when it arrives.
    ASSERT_TRUE(eventually([&] { return !viewModel().isLoading() && !viewModel().isDetailLoading(); }));
    EXPECT_EQ(viewModel().selectedTaskID(), std::optional<QString>(u"t-2"_s));
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"t-2"_s));
    EXPECT_EQ(selectedRows(), (QSet<QString>{u"t-2"_s}));
    EXPECT_EQ(screen.detailPane()->state(), u"task"_s);
}

TEST_F(TasksViewScreenTest, GuardedCallbacksNeedASelectedTaskAndSendNothingWithout)
{
    serveTasks(threeTasks());
    start();
    TasksView &screen = showLoaded();
    const TaskDetailPaneInputs inputs = screen.detailInputs(false);
    // Counts the requests of every kind, so that a guard which throws only after sending something
    // would be noticed.
    const qsizetype before = service.requests().size();
    // Written as try and catch and not as EXPECT_THROW, because the kind and the sentence of the
    // error are checked too.
    try {
        await(inputs.onFeedback(u"Please also cover the edge case"_s));
        ADD_FAILURE() << "feedback without a task went through";
    } catch (const APIError &error) {
        EXPECT_EQ(error.kind(), APIError::Kind::configuration);
        EXPECT_EQ(error.message(), u"Select a task before giving feedback."_s);
    }
    EXPECT_EQ(service.requests().size(), before);

    // The guard reads the model when it runs, not when the inputs were made.
    for (const QString &sentence :
         {taskDetailPane::selectBeforeFeedback, taskDetailPane::selectBeforeOpeningCodingAgent,
          taskDetailPane::selectBeforeApplying, taskDetailPane::selectBeforeNativePreview,
          taskDetailPane::selectBeforeChoosingRepository, taskDetailPane::selectBeforeValidation}) {
        try {
            // The guard throws the sentence it is given, so each caller decides what the user
            // reads while the condition stays the same for all.
            taskDetailPane::requireSelectedDetail(viewModel(), sentence);
            ADD_FAILURE() << qPrintable(sentence);
        } catch (const APIError &error) {
            EXPECT_EQ(error.message(), sentence);
        }
    }
    viewModel().selectTask(u"t-2"_s);
    // The guard asks for the loaded detail and not just for a selected id, so the reply has to be
    // in before the call can succeed.
    ASSERT_TRUE(eventually([&] { return viewModel().selectedTaskDetail().has_value(); }));
    EXPECT_EQ(taskDetailPane::requireSelectedDetail(viewModel(), taskDetailPane::selectBeforeApplying).id, u"t-2"_s);
}

TEST_F(TasksViewScreenTest, CallbacksActOnTheTaskSelectedWhenTheyRun)
{
    serveTasks(threeTasks());
    serve("POST", "/api/v1/tasks/t-1/retry", jsonReply(200, QJsonObject{{u"ok"_s, true}}));
    start();
    TasksView &screen = showLoaded();
    // Taken while nothing is selected. The retry further down still reaches t-1, because the
    // callback looks up the selection when it runs.
    const TaskDetailPaneInputs inputs = screen.detailInputs(false);
    viewModel().selectTask(u"t-1"_s);
    ASSERT_TRUE(eventually([&] { return viewModel().selectedTaskDetail().has_value(); }));
    await(inputs.onRetry());
    EXPECT_EQ(countOf("POST", "/api/v1/tasks/t-1/retry"), 1);
}

TEST_F(TasksViewScreenTest, ARestoreThatSucceedsShowsTheActiveListAndAFailedOneDoesNot)
{
    QList<ListedTask> archived = {ListedTask{.id = u"t-9"_s, .title = u"Old work"_s, .status = u"archived"_s}};
    serveTasks(archived);
    start();
    TasksView &screen = showLoaded();
    screen.setListMode(TaskListFilter::archived);
    viewModel().selectTask(u"t-9"_s);
    ASSERT_TRUE(eventually([&] { return viewModel().selectedTaskDetail().has_value(); }));

    // Fails once only; the reply set further down then answers the second try on the same path.
    serveOnce("POST", "/api/v1/tasks/t-9/restore", jsonReply(500, QJsonObject{{u"error"_s, u"no"_s}}));
    // The callback passes the failure on to its caller, and the mode must not have changed by
    // then: the task is still archived.
    EXPECT_ANY_THROW(await(screen.detailInputs(false).onRestore()));
    EXPECT_EQ(screen.listMode(), TaskListFilter::archived);

    serve("POST", "/api/v1/tasks/t-9/restore", jsonReply(200, QJsonObject{{u"ok"_s, true}}));
    // An exception here is reported with its text and the checks below still run, which show how
    // far the restore got.
    try {
        await(screen.detailInputs(false).onRestore());
    } catch (const std::exception &error) {
        ADD_FAILURE() << error.what();
    }
    // The restored task belongs to the active list, so the screen leaves the archived mode by
    // itself.
    EXPECT_EQ(screen.listMode(), TaskListFilter::all);
    // The restored task stays in the pane with its notice.
    ASSERT_TRUE(eventually([&] { return !viewModel().isLoading(); }));
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"t-9"_s));
    EXPECT_EQ(viewModel().selectedTaskID(), std::optional<QString>(u"t-9"_s));
    EXPECT_EQ(viewModel().transientNoticeMessage(), std::optional<QString>(u"Task restored"_s));
    ASSERT_EQ(screen.notices().size(), 1);
    EXPECT_EQ(screen.notices().constFirst()->message(), u"Task restored"_s);
}

// Retried, a failed task turns to working and leaves the "Failed" filter;
// it stays selected and shown.
TEST_F(TasksViewScreenTest, ATaskActedOnStaysInThePaneWhenItLeavesTheFilter)
{
    TasksView &screen = showTheFailedTaskInTheFailedList();
    // The helper reports with EXPECT and comes back even when its setup failed; the checks below
    // would then say nothing.
    if (HasFailure())
        return;

    QList<ListedTask> retried = threeTasks();
    retried[2].status = u"working"_s;
    // The new list is served before the retry, so that a reload set off by the action already
    // finds t-1 working.
    serveTasks(retried);
    serve("POST", "/api/v1/tasks/t-1/retry", jsonReply(200, QJsonObject{{u"ok"_s, true}}));
    await(screen.detailInputs(false).onRetry());
    ASSERT_TRUE(eventually([&] { return !viewModel().isLoading() && !viewModel().isMutating(); }));
    // Row -1 proves that the task has really left the filter; without it the checks on the
    // selection would be about an ordinary listed task.
    EXPECT_EQ(screen.listModel()->rowOfTask(u"t-1"_s), -1) << "no longer a failed task";
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"t-1"_s));
    // The pane's own model is asked, since the selected id alone does not show what the pane
    // holds.
    ASSERT_TRUE(screen.detailPane()->model().detail().has_value());
    EXPECT_EQ(screen.detailPane()->model().detail()->id, u"t-1"_s);
}

// A list read while the action is on its way can already show the task's new
// status: the task still stays in the pane.
TEST_F(TasksViewScreenTest, ATaskBeingActedOnStaysInThePaneWhenAListReadMeanwhileDropsIt)
{
    TasksView &screen = showTheFailedTaskInTheFailedList();
    if (HasFailure())
        return;
    // A load still running could bring the old list later; with none under way the next reply is
    // the one with the new status.
    ASSERT_TRUE(eventually([&] { return !viewModel().isLoading(); }));

    QList<ListedTask> retried = threeTasks();
    retried[2].status = u"working"_s;
    serveTasks(retried);
    FakeReply slowRetry = jsonReply(200, QJsonObject{{u"ok"_s, true}});
    // Long enough for the list reply to overtake the retry, which is the order that the test is
    // about.
    slowRetry.delay = std::chrono::milliseconds(400);
    serve("POST", "/api/v1/tasks/t-1/retry", slowRetry);
    // Started but not awaited. The action is under way as soon as the call returns, which the
    // check of isMutating() confirms.
    auto retry = screen.detailInputs(false).onRetry();
    ASSERT_TRUE(viewModel().isMutating());
    screen.refreshTasks();
    // The list has dropped the task while the retry is still out. The selection is kept because
    // the action is running, although no reply has yet confirmed it.
    ASSERT_TRUE(eventually([&] { return screen.listModel()->rowOfTask(u"t-1"_s) == -1; }));
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"t-1"_s)) << "dropped before the retry came back";

    // Finishes the action before the test ends, and lets the reload after it run against the same
    // selection.
    await(std::move(retry));
    ASSERT_TRUE(eventually([&] { return !viewModel().isLoading() && !viewModel().isMutating(); }));
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"t-1"_s));
    ASSERT_TRUE(screen.detailPane()->model().detail().has_value());
    EXPECT_EQ(screen.detailPane()->model().detail()->id, u"t-1"_s);
}

// A failed action's sentence outlives the polls, and goes when the user
// closes it.
TEST_F(TasksViewScreenTest, AnActionErrorStaysThroughPollsUntilDismissed)
{
    serveTasks(threeTasks());
    start();
    TasksView &screen = showLoaded();
    viewModel().selectTask(u"t-3"_s);
    ASSERT_TRUE(eventually([&] { return viewModel().selectedTaskDetail().has_value(); }));
    serve("POST", "/api/v1/tasks/t-3/stop", jsonReply(500, QJsonObject{{u"error"_s, u"The runner is busy."_s}}));
    EXPECT_ANY_THROW(await(screen.detailInputs(false).onStop()));
    // The sentence in the service's reply reaches the pane unchanged.
    ASSERT_EQ(screen.detailInputs(false).actionError, std::optional<QString>(u"The runner is busy."_s));

    await(viewModel().refreshList(std::nullopt, false, TaskOwnershipFilter::all, u"TICK-1"_s));
    // A list read that succeeds clears no error of an action: the two failures are held apart, and
    // only the one of the list belongs to the list.
    EXPECT_EQ(screen.detailInputs(false).actionError, std::optional<QString>(u"The runner is busy."_s));
    TaskDetailActionArea *area = screen.detailPane()->actionArea();
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(eventually([&] { return area->errorLabel()->isVisibleTo(area); }));
    EXPECT_EQ(area->errorLabel()->text(), u"The runner is busy."_s);

    QTest::mouseClick(area->dismissErrorButton(), Qt::LeftButton);
    // The click clears the error in the model and not just the label, so the next refresh of the
    // pane does not bring it back.
    EXPECT_EQ(viewModel().mutationError(), std::nullopt);
    EXPECT_FALSE(area->errorLabel()->isVisibleTo(area));
}

TEST_F(TasksViewScreenTest, TheEmptyStateFlagAndTheActionErrorFollowTheModel)
{
    serveTasks({});
    start();
    // showView() returns without waiting, which is what allows a look at the flag before the reply
    // is in.
    TasksView &screen = showView();
    EXPECT_TRUE(screen.detailInputs(false).shouldShowEmptyState); // still loading
    ASSERT_TRUE(eventually([&] { return viewModel().loadState() == CollectionLoadState::loaded; }));
    // A loaded list without tasks leaves nothing to choose, so the pane stays blank; once there
    // are tasks and none is selected, the flag is true again.
    EXPECT_FALSE(screen.detailInputs(false).shouldShowEmptyState);

    serveTasks(threeTasks());
    screen.refreshTasks();
    ASSERT_TRUE(eventually([&] { return viewModel().tasks().size() == 3; }));
    EXPECT_TRUE(screen.detailInputs(false).shouldShowEmptyState);

    // A failed action on another task than the selected one is not the pane's.
    viewModel().selectTask(u"t-1"_s);
    serve("POST", "/api/v1/tasks/t-1/stop", jsonReply(500, QJsonObject{{u"error"_s, u"no"_s}}));
    EXPECT_ANY_THROW(await(screen.detailInputs(false).onStop()));
    // Any exception satisfies the check above, so this one makes sure that the model really
    // recorded a failed action.
    ASSERT_TRUE(viewModel().mutationError().has_value());
    EXPECT_EQ(screen.detailInputs(false).actionError, viewModel().mutationError()->message);
    // An action that failed on a task the pane does not show stays out of it.
    viewModel().selectTask(u"t-2"_s);
    // (an assignment records its failure whichever task is selected)
    EXPECT_ANY_THROW(await(viewModel().assignTask(u"t-1"_s, ExecutorType::human, u"u-9"_s)));
    ASSERT_TRUE(viewModel().mutationError().has_value());
    EXPECT_EQ(viewModel().mutationError()->taskID, u"t-1"_s);
    // The error belongs to t-1 and the pane shows t-2. The inputs compare the two ids, so the
    // model keeps the error while the pane does not show it.
    EXPECT_EQ(screen.detailInputs(false).actionError, std::nullopt);
}

} // namespace
} // namespace corvane
