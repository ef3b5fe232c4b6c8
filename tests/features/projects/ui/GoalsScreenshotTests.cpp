/*
 * Renders the projects screen and its creation sheets to images in both colour schemes, saves the
 * images and has the layout check go over them. Each test serves its projects first, then calls
 * start() for a fresh model, and then builds views with showLoaded(), which waits until the first
 * project's detail is there. Scheme, zoom and size are settled before a view is built, and
 * view.reset() ends each pass, so a tab or sheet opened in one picture can't show up in the next.
 * The model stays the same throughout a test.
 */
#include "GoalsScreenTestSupport.h"

#include "features/projects/ui/GoalCreateSheet.h"
#include "features/projects/ui/GoalAddIdeaSheet.h"
#include "features/projects/ui/GoalDetailHost.h"
#include "ui/kit/CorvaneType.h"
#include "ui/widgets/InWindowCreationModal.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <QCheckBox>
#include <QPushButton>

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

// Counts back from the present moment in UTC, so a row's age is the same on whatever day the tests
// run: hoursAgo(26) adds -93600 seconds to now. The timestamp itself therefore differs from run to
// run.
QString hoursAgo(int hours)
{
    return QDateTime::currentDateTimeUtc().addSecs(-3600 * hours).toString(Qt::ISODate);
}

// The full name is derived from the short one, so repository("repo-1", "app") reads "acme/app".
// The id is independent of the name, and callers have to keep the two paired.
RepositorySummaryDTO repository(const QString &id, const QString &name)
{
    return RepositorySummaryDTO{.id = id, .name = name, .fullName = u"acme/"_s + name};
}

// A team's projects: one in full swing, one paused, one without work yet,
// one done.
QList<GoalDetailDTO> sampleProjects(const QString &me)
{
    // This project carries the context, target date, repositories, tasks and ideas that the
    // pictures need. It has to stay first in the returned list, because the screen opens on the
    // first project served.
    GoalDetailDTO sync;
    sync.id = u"g-sync"_s;
    sync.name = u"Offline-first mobile sync"_s;
    sync.context = u"Field teams lose edits on flaky connections. Queue changes on the device, replay them in order "
                   u"and surface conflicts instead of overwriting."_s;
    sync.status = GoalStatus::active;
    sync.targetDate = u"2027-03-31"_s;
    // These numbers are typed in, not computed from the tasks below, so they must be kept in step
    // by hand: seven tasks of which t4 and t7 are done, and 2 / 7 = 28.6 %, rounded to 29.
    sync.progress = {.totalTasks = 7, .completedTasks = 2, .percent = 29};
    sync.taskCount = 7;
    sync.repositories = {repository(u"repo-1"_s, u"app"_s), repository(u"repo-2"_s, u"web"_s)};
    // Only a task with a human executor gets an executor id, and that is the signed-in user's. A
    // repo name other than "app" is paired with repo-2, so callers should pass "app" or "web" to
    // keep id and name matching.
    const auto task = [&](const QString &id, const QString &identifier, const QString &title, TaskStatus status,
                          ExecutorType executor, int hours, const QString &repo) {
        return GoalTaskSummaryDTO{.id = id,
                                  .identifier = identifier,
                                  .title = title,
                                  .status = status,
                                  .updatedAt = hoursAgo(hours),
                                  .executorType = executor,
                                  .executorUserId = executor == ExecutorType::human ? std::optional(me) : std::nullopt,
                                  .repository = repository(repo == u"app" ? u"repo-1"_s : u"repo-2"_s, repo)};
    };
    // The seven tasks cover six statuses, with done used twice, and the three kinds of executor
    // used here, so the Tasks section has several groups to draw.
    sync.tasks = {
        task(u"t1"_s, u"ACME-141"_s, u"Persist the outgoing change queue in SQLite"_s, TaskStatus::working,
             ExecutorType::corvane, 1, u"app"_s),
        task(u"t2"_s, u"ACME-142"_s, u"Decide how conflicting edits are shown"_s, TaskStatus::needsYou,
             ExecutorType::human, 3, u"app"_s),
        task(u"t3"_s, u"ACME-143"_s, u"Replay queued changes after reconnecting"_s, TaskStatus::readyForReview,
             ExecutorType::corvane, 5, u"app"_s),
        task(u"t4"_s, u"ACME-144"_s, u"Show a sync status badge in the header"_s, TaskStatus::done,
             ExecutorType::human, 26, u"web"_s),
        task(u"t5"_s, u"ACME-145"_s, u"Retry uploads with exponential back-off"_s, TaskStatus::failed,
             ExecutorType::corvane, 8, u"app"_s),
        task(u"t6"_s, u"ACME-146"_s, u"Document the offline data model"_s, TaskStatus::todo, ExecutorType::unassigned,
             50, u"web"_s),
        task(u"t7"_s, u"ACME-147"_s, u"Remove the legacy polling sync"_s, TaskStatus::done, ExecutorType::corvane, 70,
             u"app"_s),
    };
    // The ideas differ in which optional parts they have: the first has notes and a repository,
    // the next two just a time, and the last no time at all. Their ages, 30, 2 and 100 hours, are
    // out of order on purpose of variety, so nothing here may assume a sorted list.
    sync.ideas = {
        GoalIdeaSummaryDTO{.id = u"i1"_s, .title = u"Let users pick which notebooks stay offline"_s,
                           .notes = u"Storage on older phones is tight."_s, .createdAt = hoursAgo(30),
                           .repository = repository(u"repo-1"_s, u"app"_s)},
        GoalIdeaSummaryDTO{.id = u"i2"_s, .title = u"Background sync on Wi-Fi only"_s, .createdAt = hoursAgo(2)},
        GoalIdeaSummaryDTO{.id = u"i3"_s, .title = u"A conflict inbox for team leads"_s, .createdAt = hoursAgo(100)},
        GoalIdeaSummaryDTO{.id = u"i4"_s, .title = u"Compress the queue before upload"_s},
    };

    // The remaining projects fill the list column and have no tasks or ideas of their own. Their
    // progress is again typed in: 1 of 4 is 25 %, 9 of 9 is 100 %, and the search project leaves
    // it at its default.
    GoalDetailDTO checkout;
    checkout.id = u"g-checkout"_s;
    checkout.name = u"Checkout redesign"_s;
    checkout.status = GoalStatus::paused;
    checkout.progress = {.totalTasks = 4, .completedTasks = 1, .percent = 25};
    GoalDetailDTO search;
    search.id = u"g-search"_s;
    search.name = u"Search relevance"_s;
    search.status = GoalStatus::active;
    GoalDetailDTO billing;
    billing.id = u"g-billing"_s;
    billing.name = u"Billing v2 migration"_s;
    billing.status = GoalStatus::completed;
    billing.progress = {.totalTasks = 9, .completedTasks = 9, .percent = 100};
    return {sync, checkout, search, billing};
}

// Adds nothing to the shared fixture; the separate name makes these tests a suite of their own,
// which can be run by a filter.
class GoalsScreenshots : public GoalsScreenTest {};

// Takes three shots in each of two schemes, six images in all, each from a newly built view.
TEST_F(GoalsScreenshots, RendersTheOverviewTheTasksSectionAndTheCreationSheetInBothSchemes)
{
    // The user's id goes into the human tasks, and the view's currentUserID callback returns the
    // same id, so the screen can recognise those tasks as the user's own.
    serveGoals(sampleProjects(userID()));
    start();
    const QSize size(1280, 860);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        // Set before showLoaded(), so that the view is built in this scheme and not switched to it
        // afterwards.
        useLook(scheme);
        struct Shot {
            const char *name;
            GoalDetailTab tab;
            bool sheet;
        };
        // A shot's name goes into both the failure trace and the image's file name, so the names
        // must differ from each other. The sheet is shown over the Overview tab.
        for (const Shot shot : {Shot{"overview", GoalDetailTab::overview, false},
                                Shot{"tasks", GoalDetailTab::tasks, false},
                                Shot{"new-project", GoalDetailTab::overview, true}}) {
            SCOPED_TRACE(shot.name);
            GoalsView &screen = showLoaded(size);
            ASSERT_EQ(screen.detailHost()->content(), GoalDetailHost::Content::detail);
            screen.setDetailTab(shot.tab);
            if (shot.sheet) {
                screen.startNewProject();
                ASSERT_NE(screen.createModal(), nullptr);
                // The name goes in as key presses, as a user would type it, while the longer
                // context is set in one step.
                QTest::keyClicks(screen.createSheet()->nameField(), u"Self-serve onboarding"_s);
                screen.createSheet()->contextEditor()->setPlainText(
                    u"New workspaces should reach their first merged task within a day."_s);
                // The sheet opens gradually, and presentation() reaches 1.0 at the end; a picture
                // taken sooner would catch it half open.
                ASSERT_TRUE(eventually([&] { return screen.createModal()->presentation() >= 1.0; }));
            }
            // Handles the events already queued, layout requests among them, so that the picture
            // shows the final geometry.
            QTest::qWait(0);
            const QImage image = renderWidget(screen, size);
            const QString path = saveScreenshot(
                image, u"projects/projects-%1-%2.png"_s.arg(QLatin1String(shot.name), schemeName(scheme)));
            // The projects screen is being rewritten; reported: the segmented controls' text on their
            // track (4.2:1), a group's count in the tertiary colour (2.3 and 3.3:1), the selected
            // row's metadata (4.4:1), the repository menu (4.1:1) and the target date (4.4:1).
            EXPECT_EQ(screenFaults(screen, image), QStringList());
            EXPECT_FALSE(path.isEmpty());
            // Guards against a blank picture: the pixel two in from the bottom right corner stands
            // for the background, and more than 3 % of the image must differ from it. At one pixel
            // per point that is over 33,024 of 1280 × 860 = 1,100,800 pixels.
            EXPECT_GT(shareOfPixelsUnlike(image, image.pixelColor(image.width() - 2, image.height() - 2)), 0.03);
            view.reset();
        }
    }
}

// The New project sheet, with its target date, and the Add idea sheet over
// the screen in the detail area of the app's first window (1280 × 800), at
// 100 % and 125 %, in both looks: nothing of either sheet is cut or
// overlaps, and both keep their buttons in view.
TEST_F(GoalsScreenshots, TheCreationSheetsFitTheFirstWindowAtBothZooms)
{
    serveGoals(sampleProjects(userID()));
    start();
    // Adding an idea needs a repository selected in the sidebar; without one startAddIdea() raises
    // an alert and addIdeaSheet() would be null. The selection comes after start(), which loads
    // the contexts.
    repositories.select(u"repo-1"_s);
    // The helper calls the first function to put a zoom in force and the second to check the
    // screen at it. The parameter hides the fixture's member of the same name, hence this->zoom.
    inTheFirstWindowAtBothZoomsAndLooks([&](double zoom) { this->zoom = zoom; },
                                        [&](QSize size, double zoom, ColorScheme scheme) {
        // Two sheets at two zooms in two looks make eight pictures.
        for (const bool addIdea : {false, true}) {
            SCOPED_TRACE(addIdea ? "add idea" : "new project");
            GoalsView &screen = showLoaded(size);
            // Both pointers refer to widgets of this pass's screen and are dead after
            // view.reset(), so they are declared inside the loop. They let the checks below serve
            // either sheet.
            InWindowCreationModal *modal = nullptr;
            QWidget *action = nullptr;
            if (addIdea) {
                screen.startAddIdea();
                ASSERT_NE(screen.addIdeaSheet(), nullptr);
                modal = screen.addIdeaModal();
                action = screen.addIdeaSheet()->saveButton();
            } else {
                screen.startNewProject();
                ASSERT_NE(screen.createSheet(), nullptr);
                QTest::keyClicks(screen.createSheet()->nameField(), u"Self-serve onboarding"_s);
                // Switched on so that the form is measured with its target date and not in its
                // shorter state.
                screen.createSheet()->targetDateToggle()->setChecked(true);
                modal = screen.createModal();
                action = screen.createSheet()->createButton();
            }
            ASSERT_TRUE(eventually([&] { return modal->presentation() >= 1.0; }));
            QTest::qWait(0);
            const QImage image = renderWidget(screen, size);
            // The zoom enters the file name only when it isn't 1.0: the idea sheet gives
            // "add-idea-1280-" and the look at 100 %, and "add-idea-1280-125-" and the look at 125
            // %.
            EXPECT_FALSE(saveScreenshot(image, u"projects/%1-1280%2-%3.png"_s.arg(
                                                   addIdea ? u"add-idea"_s : u"new-project"_s,
                                                   zoom == 1.0 ? QString() : u"-125"_s, schemeName(scheme)))
                             .isEmpty());
            EXPECT_EQ(screenFaults(screen, image), QStringList());
            // The whole form is in view: the sheet has nothing to scroll.
            const auto *scroll = modal->card()->findChild<QScrollArea *>(u"adaptiveCreationScroll"_s);
            // The scroll area is found by its object name, so renaming it in the modal fails here.
            // A scroll bar whose maximum is 0 has no range, which means the content fits its
            // viewport.
            ASSERT_NE(scroll, nullptr);
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the form scrolls";
            EXPECT_TRUE(action->isVisibleTo(modal->card()));
            view.reset();
        }
    });
}

TEST_F(GoalsScreenshots, ALongRepositoryRowFitsTheDetailOfTheSmallestWindowAtALargerZoom)
{
    // A project of two repositories with long names, a target date and its
    // owner: the metadata row is wider than the detail column at 125 %.
    GoalDetailDTO checkout;
    // The project is written out here instead of taken from sampleProjects(), whose short
    // repository names would not fill the row.
    checkout.id = u"g-checkout"_s;
    checkout.name = u"Faster, safer checkout"_s;
    checkout.context = u"Checkout drops 8% of carts on slow networks. Move to the new payments SDK, cut the page "
                       u"weight in half and keep delivery estimates honest across time zones."_s;
    checkout.status = GoalStatus::active;
    checkout.targetDate = u"2027-07-15"_s;
    checkout.progress = {.totalTasks = 5, .completedTasks = 2, .percent = 40};
    checkout.repositories = {
        RepositorySummaryDTO{.id = u"repo-1"_s, .name = u"storefront-web"_s, .fullName = u"northwind-labs/storefront-web"_s},
        RepositorySummaryDTO{.id = u"repo-2"_s, .name = u"orders-api"_s, .fullName = u"northwind-labs/orders-api"_s},
    };
    serveGoals({checkout});
    start();
    zoom = 1.25;
    // The detail column of a 1280 × 800 window: the sidebar beside it takes
    // 250 points and the splitter's line.
    const QSize size(1280 - CorvaneSpacing::pixels(250, 1.25) - 1, 800);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        useLook(scheme);
        GoalsView &screen = showLoaded(size);
        // Without a loaded detail the metadata row would not be in the picture, and the checks
        // below would pass on a placeholder.
        ASSERT_EQ(screen.detailHost()->content(), GoalDetailHost::Content::detail);
        QTest::qWait(0);
        const QImage image = renderWidget(screen, size);
        EXPECT_FALSE(saveScreenshot(image, u"projects/projects-long-repositories-125-%1.png"_s.arg(schemeName(scheme)))
                         .isEmpty());
        // The check returns its findings as a list of texts, so a failure prints what it found and
        // not just that something was wrong.
        EXPECT_EQ(screenFaults(screen, image), QStringList());
        view.reset();
    }
}

} // namespace
} // namespace corvane::testing
