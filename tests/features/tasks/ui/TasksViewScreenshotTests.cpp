/*
 * Renders the task screen to images over a fixed list of seven tasks and checks each picture for
 * layout faults. Both tests walk a table of shots inside a loop over the colour schemes: build the
 * screen, set its mode, wait until the list stands and nothing loads, bring up the state the shot
 * asks for, then render, save and check. The model lives through the whole test while the view is
 * built anew for each shot, so every pass ends by dropping the selection and the view. The second
 * test adds the zoom, a failed refresh and a notice kept up by a held sleeper.
 */
#include "TasksViewTestSupport.h"

#include "features/tasks/ui/TaskListStateViews.h"
#include "features/tasks/ui/TaskListView.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <QItemSelectionModel>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using testing::await;
using testing::eventually;
using testing::FakeReply;
using testing::ListedTask;

// A workspace's week: every status, long and short titles, projects, people.
QList<ListedTask> sampleTasks()
{
    // Entries that name no repository take the default of ListedTask, acme/app. The times of t-6
    // and t-5 differ only by half a second (15:45:00.500 against 15:45:00), so the order between
    // the two rests on the fraction being read.
    return {
        {.id = u"t-8"_s, .title = u"Add offline mode to the mobile sync client"_s, .status = u"working"_s,
         .createdAt = u"2026-12-18T16:20:00Z"_s, .identifier = u"ACME-128"_s, .project = u"Offline first"_s},
        {.id = u"t-7"_s, .title = u"Fix the login redirect loop after a password reset"_s,
         .status = u"ready_for_review"_s, .createdAt = u"2026-12-18T11:05:00Z"_s, .identifier = u"ACME-127"_s,
         .repository = u"acme/web"_s},
        {.id = u"t-6"_s, .title = u"Decide the retention period for audit logs"_s, .status = u"needs_you"_s,
         .createdAt = u"2026-12-17T15:45:00.500Z"_s, .identifier = u"ACME-126"_s, .executor = u"human"_s,
         .attentionRequired = true},
        {.id = u"t-5"_s, .title = u"Speed up repository search"_s, .status = u"failed"_s,
         .createdAt = u"2026-12-17T15:45:00Z"_s, .identifier = u"ACME-125"_s, .project = u"Search"_s},
        {.id = u"t-4"_s, .title = u"Write the release notes for 2.4"_s, .status = u"todo"_s,
         .createdAt = u"2026-12-16T09:00:00Z"_s, .executor = u"unassigned"_s},
        {.id = u"t-3"_s, .title = u"Upgrade the payment SDK"_s, .status = u"done"_s,
         .createdAt = u"2026-12-15T10:30:00Z"_s, .identifier = u"ACME-123"_s, .repository = u"acme/billing"_s},
        {.id = u"t-2"_s, .title = u"Remove the legacy importer"_s, .status = u"stopped"_s,
         .createdAt = u"2026-12-14T08:10:00Z"_s, .identifier = u"ACME-122"_s},
    };
}

class TasksViewScreenshots : public testing::TasksViewTest {};

TEST_F(TasksViewScreenshots, RendersTheScreenWideAndNarrowInBothSchemes)
{
    serveTasks(sampleTasks());
    start();
    struct Shot {
        const char *name;
        QSize size;
        TaskListFilter mode;
        bool selectTask;
    };
    // At 100 % the screen splits at 760 points: 1180 gives two columns and 560 gives one. That one
    // column is the list while nothing is selected ("narrow-list") and the pane once a task is
    // ("narrow-detail").
    const Shot shots[] = {
        {"wide", QSize(1180, 720), TaskListFilter::all, true},
        {"wide-grouped", QSize(1180, 720), TaskListFilter::todo, false},
        {"narrow-list", QSize(560, 720), TaskListFilter::working, false},
        {"narrow-detail", QSize(560, 720), TaskListFilter::all, true},
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        for (const Shot &shot : shots) {
            SCOPED_TRACE(shot.name);
            TasksView &screen = showLoaded({}, shot.size);
            screen.setListMode(shot.mode);
            // showLoaded() waits for the model's load state only, so the screen's own content and
            // any load still running are awaited here before the picture is taken.
            ASSERT_TRUE(eventually([&] { return screen.contentState() == TaskListContentState::list; }));
            ASSERT_TRUE(eventually([&] { return !viewModel().isLoading(); }));
            if (shot.selectTask) {
                viewModel().selectTask(u"t-7"_s);
                // The detail arrives in a reply of its own; without this wait the picture could
                // show a pane that is still loading.
                ASSERT_TRUE(eventually([&] { return viewModel().selectedTaskDetail().has_value(); }));
            }
            const QImage image = testing::renderWidget(screen, shot.size);
            const QString path = testing::saveScreenshot(
                image, u"tasks/tasks-view-%1-%2.png"_s.arg(QLatin1String(shot.name), testing::schemeName(scheme)));
            EXPECT_EQ(testing::screenFaults(screen, image), QStringList());
            EXPECT_FALSE(path.isEmpty());
            // The pixel two in from the left and two up from the bottom stands for the background.
            // A blank picture has a share of 0 and fails; at 560 × 720, which is 403,200 pixels,
            // more than 8,064 have to differ.
            EXPECT_GT(testing::shareOfPixelsUnlike(image, image.pixelColor(2, image.height() - 2)), 0.02);
            // The selection lives in the model and would outlast the view: t-7 left over from
            // "wide" would fill the pane of "wide-grouped".
            viewModel().selectTask(std::nullopt);
            view.reset();
        }
    }
}

// The screen in a 1280 × 800 window at 100 % and 125 %, light and dark:
// the list with the pane, the grouped list, a failed refresh over the list
// (its sentence wraps) and a notice over the pane; nothing is cut, nothing
// overlaps, no text is faint.
TEST_F(TasksViewScreenshots, RendersTheScreenInASmallWindowAtEveryZoom)
{
    serveTasks(sampleTasks());
    serve("POST", "/api/v1/tasks/t-7/feedback", jsonReply(200, QJsonObject{{u"ok"_s, true}}));
    start();
    struct Shot {
        const char *name;
        TaskListFilter mode;
        bool selectTask;
        bool failedRefresh;
        bool notice;
    };
    const Shot shots[] = {
        {"list-and-pane", TaskListFilter::all, true, false, false},
        {"grouped", TaskListFilter::todo, false, false, false},
        {"failed-refresh", TaskListFilter::all, false, true, false},
        {"notice", TaskListFilter::all, true, false, true},
    };
    // The notice lies over the pane on purpose, so its overlay is named to the check as floating.
    const testing::LayoutCheckOptions floating{.floating = {u"taskNotices"_s}};
    for (const double zoom : {1.0, 1.25}) {
        // The zoom is set before a screen is built, because showView() makes its context from the
        // model as it is at that moment.
        model->setContentZoom(zoom);
        const QSize size = testing::smallWindowScreen(zoom);
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            testing::useLook(scheme);
            for (const Shot &shot : shots) {
                SCOPED_TRACE(std::string(shot.name) + " at " + std::to_string(zoom));
                // Served again for each shot, because "failed-refresh" leaves the list's path
                // closing without a reply and the "notice" shot after it would never load.
                serveTasks(sampleTasks());
                TasksView &screen = showLoaded(TasksViewOptions{.sleeper = sleeps.sleeper()}, size);
                ASSERT_TRUE(screen.isWideLayout());
                screen.setListMode(shot.mode);
                ASSERT_TRUE(eventually([&] { return screen.contentState() == TaskListContentState::list; }));
                ASSERT_TRUE(eventually([&] { return !viewModel().isLoading(); }));
                if (shot.selectTask) {
                    viewModel().selectTask(u"t-7"_s);
                    ASSERT_TRUE(eventually([&] { return screen.detailPane()->state() == u"task"_s; }));
                }
                if (shot.failedRefresh) {
                    // The most common failure: the server could not be reached.
                    serve("GET", "/api/v1/tasks", FakeReply{.closeWithoutReply = true});
                    // The list is loaded by now, so the failure shows as the inline error above it
                    // and not as the error view in its place.
                    screen.refreshTasks();
                    ASSERT_TRUE(eventually([&] { return screen.inlineErrorView()->isVisible(); }));
                    EXPECT_EQ(screen.inlineErrorView()->message(),
                              u"Corvane could not reach the server. Check your connection and try again."_s);
                }
                if (shot.notice) {
                    // Held before the feedback is sent, so that the waits that take the notice
                    // away cannot end before the picture is taken.
                    sleeps.hold();
                    await(screen.detailInputs(false).onFeedback(u"Cover the expired-link case too."_s));
                    ASSERT_EQ(screen.notices().size(), 1);
                }
                // Gives the event loop a moment to finish pending layout before rendering.
                QTest::qWait(20);
                const QImage image = testing::renderWidget(screen, size);
                EXPECT_FALSE(testing::saveScreenshot(image, u"tasks/tasks-view-1280-%1-%2-%3.png"_s.arg(
                                                                QLatin1String(shot.name),
                                                                zoom == 1.0 ? u"100"_s : u"125"_s,
                                                                testing::schemeName(scheme)))
                                 .isEmpty());
                EXPECT_EQ(testing::screenFaults(screen, image, floating), QStringList());
                // Ends the held waits while the screen still exists; the next shot with a notice
                // holds them afresh.
                sleeps.release();
                viewModel().selectTask(std::nullopt);
                view.reset();
                // The next shot starts from a list that loads, without the
                // failed refresh's back-off.
                viewModel().reset();
            }
        }
    }
}

} // namespace
} // namespace corvane
