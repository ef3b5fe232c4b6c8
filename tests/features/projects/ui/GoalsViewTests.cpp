/*
 * Drives the projects screen as a user would, with clicks, keys and menu actions, against replies
 * set up in advance, and checks both what it shows and which requests it sends. A test sets up its
 * replies, calls start() for a fresh model and then shows a view. Replies arrive through the event
 * loop, so results are awaited with eventually() before they are checked. The model outlives a
 * single view, which lets a test build the view again at another zoom; widgets of the detail are
 * fetched anew after a change instead of being kept.
 */
#include "GoalsScreenTestSupport.h"

#include "context/RepositoryContext.h"
#include "features/projects/ui/GoalAddIdeaSheet.h"
#include "features/projects/ui/GoalDetailHost.h"
#include "features/projects/ui/GoalIdeasTab.h"
#include "features/projects/ui/GoalInlineEmptyState.h"
#include "features/projects/ui/GoalOverviewContent.h"
#include "features/projects/ui/GoalRow.h"
#include "features/projects/ui/GoalTasksTab.h"
#include "ui/widgets/SegmentedPicker.h"
#include "features/projects/ui/private/GoalViewParts.h"
#include "support/ListViewTesting.h"
#include "features/tasks/ui/TaskDetailMetadata.h"
#include "ui/widgets/InWindowCreationModal.h"
#include "ui/widgets/MacInlineEditableText.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

// The progress is set on the list row before the detail is made from it, so row and detail agree.
// Left out, it is empty, and the row then reads "No tasks yet".
GoalDetailDTO project(const QString &id, const QString &name, GoalStatus status, GoalProgressDTO progress = {})
{
    GoalDTO row = goalRow(id, name, status);
    row.progress = progress;
    return goalDetail(row);
}

// Reads the records of the list's model in the order shown and with the filter applied, so a
// project that is filtered out is missing here.
QStringList rowIds(const GoalsView &view)
{
    QStringList ids;
    for (const GoalDTO &goal : view.listModel()->records())
        ids.append(goal.id);
    return ids;
}

// The project a row of the list shows.
GoalDTO rowGoal(const GoalsView &view, const QString &goalID)
{
    // A project that isn't listed gives a negative row. That is recorded as a failure without
    // ending the test, and an empty project is returned so that at() isn't called out of range.
    const int row = view.listModel()->rowOf(goalID);
    EXPECT_GE(row, 0) << goalID.toStdString();
    return row >= 0 ? view.listModel()->records().at(row) : GoalDTO{};
}

// Takes the shared fixture as it is; the name sets these tests apart from the screenshot suite.
class GoalsViewTest : public GoalsScreenTest {};

// ---- the list column

TEST_F(GoalsViewTest, ShowsLoadingThenActivePausedAndCompletedInTurnWithCountsPerFilter)
{
    // The projects are served out of display order, and with two paused ones, to show two things:
    // groups come as active, paused, completed, and within a group the served order stays, p1
    // before p2.
    serveGoals({project(u"p1"_s, u"Paused first"_s, GoalStatus::paused),
                project(u"c1"_s, u"Shipped"_s, GoalStatus::completed, {.totalTasks = 5, .completedTasks = 5, .percent = 100}),
                project(u"a1"_s, u"Launch"_s, GoalStatus::active, {.totalTasks = 5, .completedTasks = 2, .percent = 40}),
                project(u"p2"_s, u"Paused second"_s, GoalStatus::paused)});
    start();
    // Uses makeView() and not showLoaded(), which would wait until the loading state is over. The
    // state is checked right after show(), before the event loop can deliver the list.
    GoalsView &screen = makeView();
    screen.show();
    EXPECT_EQ(screen.listContent(), GoalsView::ListContent::loading);
    ASSERT_TRUE(eventually([&] { return screen.listContent() == GoalsView::ListContent::list; }));

    EXPECT_EQ(rowIds(screen), (QStringList{u"a1"_s, u"p1"_s, u"p2"_s, u"c1"_s}));
    // Paused projects count as active in the filter: one active and two paused make "Active 3",
    // and with the completed one "All 4".
    EXPECT_EQ(screen.filterPicker()->titles(), (QStringList{u"All 4"_s, u"Active 3"_s, u"Completed 1"_s}));

    // What each row reads, and its colours.
    const GoalDTO launch = rowGoal(screen, u"a1"_s);
    EXPECT_EQ(goalRow::progressText(launch.progress), u"2 of 5 complete"_s);
    EXPECT_EQ(goalRow::percentText(launch.progress), u"40%"_s);
    EXPECT_EQ(goalRow::dotRole(launch), ColorRole::green);
    EXPECT_EQ(goalRow::barTint(launch), ColorRole::accent);
    // A project without tasks has no percentage, so its text is empty and not "0%". Being paused
    // changes the dot's colour and opacity, while the bar keeps the accent tint; only completion
    // turns the bar secondary.
    const GoalDTO paused = rowGoal(screen, u"p1"_s);
    EXPECT_EQ(goalRow::progressText(paused.progress), u"No tasks yet"_s);
    EXPECT_EQ(goalRow::percentText(paused.progress), QString());
    EXPECT_EQ(goalRow::dotRole(paused), ColorRole::secondaryText);
    EXPECT_DOUBLE_EQ(goalRow::dotOpacity(paused), goalRow::inactiveDotOpacity);
    EXPECT_EQ(goalRow::barTint(paused), ColorRole::accent);
    EXPECT_EQ(goalRow::barTint(rowGoal(screen, u"c1"_s)), ColorRole::secondaryText);
    // Each row reads out its name, its status, as its dot shows it, and its
    // progress.
    const QModelIndex first = screen.listModel()->index(0);
    // The parts are joined with commas, and an empty percentage is left out altogether, so the
    // paused row below ends after "No tasks yet" with no trailing comma.
    EXPECT_EQ(first.data(Qt::AccessibleTextRole).toString(), u"Launch, Active, 2 of 5 complete, 40%"_s);
    EXPECT_EQ(screen.listModel()->index(1).data(Qt::AccessibleTextRole).toString(),
              u"Paused first, Paused, No tasks yet"_s);
    // The row is looked up by id, and just the start of its text is compared; the progress part is
    // covered by the first row.
    EXPECT_TRUE(screen.listModel()->index(screen.listModel()->rowOf(u"c1"_s))
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .startsWith(u"Shipped, Completed, "_s));

    // The segments filter; the counts stay those of every project.
    QTest::mouseClick(screen.filterPicker()->segment(2), Qt::LeftButton);
    // Segments count from 0: All, Active, Completed. Segment 2 leaves c1 alone, which hides the
    // selected p1. That p1 is still selected at the end shows that the selection is the first
    // project served, not the first one displayed.
    EXPECT_EQ(rowIds(screen), (QStringList{u"c1"_s}));
    QTest::mouseClick(screen.filterPicker()->segment(1), Qt::LeftButton);
    EXPECT_EQ(rowIds(screen), (QStringList{u"a1"_s, u"p1"_s, u"p2"_s}));
    EXPECT_EQ(screen.filterPicker()->titles(), (QStringList{u"All 4"_s, u"Active 3"_s, u"Completed 1"_s}));
    // The filter never changes the selection.
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"p1"_s));
}

TEST_F(GoalsViewTest, AFilterWithoutProjectsAndAnEmptyListSayWhatIsMissing)
{
    serveGoals({project(u"a1"_s, u"Launch"_s, GoalStatus::active)});
    start();
    GoalsView &screen = showLoaded();
    screen.setFilter(GoalFilter::completed);
    // A filter without matches is still the list state, with its own text in place of the rows.
    // The empty state is kept for when there are no projects at all, as the second half shows.
    EXPECT_EQ(screen.listContent(), GoalsView::ListContent::list);
    EXPECT_TRUE(rowIds(screen).isEmpty());
    EXPECT_EQ(screen.emptyText(), u"No completed projects"_s);
    // isVisibleTo() asks whether the list would show if the screen did, so the answer doesn't
    // depend on the window really being on display.
    EXPECT_FALSE(screen.listView()->isVisibleTo(&screen));
    EXPECT_EQ(screen.filterPicker()->titles().value(2), u"Completed 0"_s);
    // The hidden project stays selected and shown.
    EXPECT_EQ(screen.detailHost()->content(), GoalDetailHost::Content::detail);

    // The model still holds Launch at this point. The view is dropped, the empty list is served,
    // and the model loads it before a second view is made on the same model.
    view.reset();
    serveGoals({});
    await(viewModel().load(std::nullopt));
    GoalsView &empty = makeView();
    empty.show();
    ASSERT_TRUE(eventually([&] { return empty.listContent() == GoalsView::ListContent::empty; }));
    EXPECT_EQ(empty.emptyText(), u"No projects yet"_s);
    // With no projects there is nothing to choose from, so the detail stays blank instead of
    // showing the "Select a project" placeholder.
    EXPECT_EQ(empty.detailHost()->content(), GoalDetailHost::Content::blank);
}

TEST_F(GoalsViewTest, AFailedFirstLoadShowsTheErrorAndRetryLoadsAgain)
{
    // This reply is used up by the first request; the list served after it answers the next one,
    // which is the one Retry sends.
    serveOnce("GET", "/api/v1/goals", goalFailureReply(500, "The project service is down."));
    serveGoals({project(u"a1"_s, u"Launch"_s, GoalStatus::active)});
    start();
    GoalsView &screen = makeView();
    screen.show();
    ASSERT_TRUE(eventually([&] { return screen.listContent() == GoalsView::ListContent::error; }));
    // The text is the server's own message from the failed reply, not a general one.
    EXPECT_EQ(screen.listErrorText(), u"The project service is down."_s);
    EXPECT_EQ(screen.listRetryButton()->text(), u"Retry"_s);
    EXPECT_EQ(screen.detailHost()->placeholderText(), u"Select a project"_s);

    // The back-off holds the model back a while; Retry goes through once it
    // has passed.
    monotonic.advance(std::chrono::seconds(6));
    // start() gave the model the test's own monotonic clock, so moving it on by six seconds lets
    // the back-off pass without any real waiting. A click before that would be held back.
    QTest::mouseClick(screen.listRetryButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return screen.listContent() == GoalsView::ListContent::list; }));
    EXPECT_EQ(rowIds(screen), (QStringList{u"a1"_s}));
}

// ---- selection and sections

TEST_F(GoalsViewTest, TheFirstProjectIsSelectedAndItsSectionsCountTheDetailsOwnLists)
{
    GoalDetailDTO first = project(u"a1"_s, u"Launch"_s, GoalStatus::active);
    // The counts disagree with the lists on purpose: 9 ideas against three listed, 4 tasks against
    // none. The tabs must read "Ideas 3" and "Tasks 0", which proves that they count the lists.
    first.ideaCount = 9;
    first.taskCount = 4;
    first.ideas = {goalIdea(u"i1"_s), goalIdea(u"i2"_s), goalIdea(u"i3"_s)};
    GoalDetailDTO second = project(u"a2"_s, u"Search"_s, GoalStatus::active);
    second.tasks = {goalTask(u"t1"_s, TaskStatus::working)};
    serveGoals({first, second});
    start();
    GoalsView &screen = showLoaded();

    EXPECT_EQ(screen.selection(), std::optional<QString>(u"a1"_s));
    ASSERT_EQ(screen.detailHost()->content(), GoalDetailHost::Content::detail);
    GoalDetailTabPicker *picker = screen.detailHost()->tabPicker();
    EXPECT_EQ(picker->labels(), (QStringList{u"Overview"_s, u"Ideas 3"_s, u"Tasks 0"_s}));
    EXPECT_TRUE(screen.detailHost()->overview()->isVisibleTo(&screen));

    // Segment 2 is Tasks, after Overview at 0 and Ideas at 1.
    QTest::mouseClick(picker->picker()->segment(2), Qt::LeftButton);
    EXPECT_EQ(screen.detailTab(), GoalDetailTab::tasks);
    GoalTasksTab *tasks = screen.detailHost()->tasksTab();
    ASSERT_TRUE(tasks->isVisibleTo(&screen));
    ASSERT_NE(tasks->emptyState(), nullptr);
    EXPECT_EQ(tasks->emptyState()->title(), u"No tasks yet"_s);
    // The button has no sheet of its own here: the click leaves the screen through the onAddTask
    // callback, which the fixture records with the project's id.
    QTest::mouseClick(tasks->emptyState()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(addedTasks, (QStringList{u"a1"_s}));

    // Another project opens on its Overview.
    ASSERT_TRUE(clickListRow(*screen.listView(), screen.listModel()->rowOf(u"a2"_s)));
    // Compares the id and doesn't just ask for a detail, since the first project's detail was
    // already loaded and would end the wait at once.
    ASSERT_TRUE(eventually([&] {
        return viewModel().selectedGoalDetail() && viewModel().selectedGoalDetail()->id == u"a2";
    }));
    EXPECT_EQ(screen.detailTab(), GoalDetailTab::overview);
    EXPECT_EQ(screen.detailHost()->tabPicker()->labels(), (QStringList{u"Overview"_s, u"Ideas 0"_s, u"Tasks 1"_s}));
    EXPECT_TRUE(screen.detailHost()->overview()->isVisibleTo(&screen));
    // Selecting a project must ask for its detail once. A second request would mean that two parts
    // of the screen each load it.
    EXPECT_EQ(requests("GET", goalTarget(u"a2"_s)).size(), 1);
}

TEST_F(GoalsViewTest, ArrowKeysMoveTheSelectionAndTheDetailAndTheModelsSelectionFollow)
{
    serveGoals({project(u"a1"_s, u"Launch"_s, GoalStatus::active), project(u"a2"_s, u"Search"_s, GoalStatus::active),
                project(u"c1"_s, u"Shipped"_s, GoalStatus::completed)});
    start();
    GoalsView &screen = showLoaded();
    // Reads the ids from the rows highlighted in the list view itself. The screen's selection()
    // and the model's selectedGoalID() are checked separately, because the three have to agree.
    const auto selected = [&] { return selectedRows(*screen.listView(), GoalsView::ListModel::idRole); };
    EXPECT_EQ(selected(), (QStringList{u"a1"_s}));

    screen.listView()->setFocus();
    QTest::keyClick(screen.listView(), Qt::Key_Down);
    // The screen's selection moves at once with the key, but the detail has to be fetched, so that
    // is awaited.
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"a2"_s));
    ASSERT_TRUE(eventually([&] {
        return viewModel().selectedGoalDetail() && viewModel().selectedGoalDetail()->id == u"a2";
    }));
    EXPECT_EQ(screen.detailHost()->content(), GoalDetailHost::Content::detail);
    QTest::keyClick(screen.listView(), Qt::Key_Down);
    // Waits on the model, which may take up the new selection later than the list does.
    ASSERT_TRUE(eventually([&] { return viewModel().selectedGoalID() == std::optional<QString>(u"c1"_s); }));
    EXPECT_EQ(selected(), (QStringList{u"c1"_s}));

    // The model's own selection shows in the list, and survives the filter.
    await(viewModel().select(u"a1"_s));
    EXPECT_EQ(selected(), (QStringList{u"a1"_s}));
    screen.setFilter(GoalFilter::completed);
    // The filter takes a1 out of the list, so no row can be highlighted, yet the model keeps its
    // selection. That is why the highlight returns with the All filter without another select().
    EXPECT_TRUE(selected().isEmpty());
    screen.setFilter(GoalFilter::all);
    EXPECT_EQ(selected(), (QStringList{u"a1"_s}));
}

TEST_F(GoalsViewTest, TheHeaderIsAsTallAsItsTextAndOpeningTheNameEditorLeavesThePageStill)
{
    // The context is long enough to need wrapping in a narrow column, so the height check below is
    // not limited to single-line text.
    GoalDetailDTO launch = project(u"a1"_s, u"Offline sync"_s, GoalStatus::active);
    launch.context = u"Field teams lose their changes when the train goes into a tunnel. Keep every edit on the "
                     u"device and send it once the network is back, without asking anyone to press a button."_s;
    serveGoals({launch});
    start();
    GoalsView &screen = showLoaded();
    GoalOverviewContent *overview = screen.detailHost()->overview();
    ASSERT_NE(overview, nullptr);

    // Each display is as tall as the lines it shows at its width, with no
    // blank band under it.
    for (MacInlineEditableText *editor : {overview->nameEditor(), overview->contextEditor()}) {
        SCOPED_TRACE(editor->objectName().toStdString());
        const auto *label = editor->displayButton()->findChild<QLabel *>();
        ASSERT_NE(label, nullptr);
        // Measures the height that the text needs when wrapped at the label's present width. The
        // 10000 is just ample room, so that the height is never the limit. Four pixels of slack
        // are allowed; an extra blank line would exceed them.
        const QRect text = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                             int(Qt::TextWordWrap), label->text());
        EXPECT_LE(label->height(), text.height() + 4);
    }

    // The field edits in the title's own type, in the room the title kept
    // for it: nothing below it moves, at either zoom.
    for (const double zoom : {1.0, 1.25}) {
        SCOPED_TRACE(zoom);
        // The loop variable hides the fixture's member, hence this->zoom. It is set before
        // showLoaded(), which builds a new view at that zoom; the overview pointer from above
        // belongs to the earlier view and isn't used again.
        this->zoom = zoom;
        GoalsView &zoomed = showLoaded();
        GoalOverviewContent *shown = zoomed.detailHost()->overview();
        ASSERT_NE(shown, nullptr);
        // Measured relative to the overview and before the click, so the comparison catches any
        // shift that opening the editor causes in the widgets below the name.
        const int contextTop = shown->contextEditor()->mapTo(shown, QPoint(0, 0)).y();
        QTest::mouseClick(shown->nameEditor()->displayButton(), Qt::LeftButton);
        ASSERT_TRUE(shown->nameEditor()->isEditing());
        // Lets a pending layout take place first. Without it the position could be read before the
        // editor has had a chance to push anything down.
        QTest::qWait(0);
        EXPECT_EQ(shown->contextEditor()->mapTo(shown, QPoint(0, 0)).y(), contextTop);
    }
}

// A project without context offers "Add Project context…" in the secondary
// colour, as a placeholder reads, not in the primary colour of a context.
TEST_F(GoalsViewTest, AnEmptyContextShowsItsPlaceholderInTheSecondaryColour)
{
    GoalDetailDTO bare = project(u"a1"_s, u"Offline sync"_s, GoalStatus::active);
    // The context is made absent, not set to an empty text.
    bare.context.reset();
    serveGoals({bare});
    start();
    GoalsView &screen = showLoaded();
    GoalOverviewContent *overview = screen.detailHost()->overview();
    ASSERT_NE(overview, nullptr);
    const auto *placeholder = overview->contextEditor()->displayButton()->findChild<QLabel *>();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->text(), u"Add Project context…"_s);
    // The colour is read through the label's own foreground role, so the check holds whichever
    // palette role the label draws with. The test sets no look and compares with the light scheme.
    EXPECT_EQ(placeholder->palette().color(placeholder->foregroundRole()),
              CorvanePalette::textColor(ColorRole::secondaryText, ColorScheme::light));
}

// The ideas tab gives each idea's title and notes the lines their text
// needs, up to two each: a short idea one line each, a long one two.
TEST_F(GoalsViewTest, TheIdeasTabGivesTitlesAndNotesTheLinesTheyNeedUpToTwo)
{
    GoalDetailDTO launch = project(u"a1"_s, u"Offline sync"_s, GoalStatus::active);
    // The first idea fits one line each for title and notes. The second repeats its sentences
    // three and four times, which gives well over 250 characters each, so that the limit of two
    // lines has something to cut.
    launch.ideas = {
        GoalIdeaSummaryDTO{.id = u"i1"_s, .title = u"Let users pick which notebooks stay offline"_s,
                           .notes = u"Storage on older phones is tight, so only the chosen notebooks stay."_s},
        GoalIdeaSummaryDTO{
            .id = u"i2"_s,
            .title = u"Let field teams keep working without a connection and send each change once back online. "_s
                         .repeated(3),
            .notes = u"Inspectors lose their notes in basements and on rooftops; queue the edits on the device. "_s
                         .repeated(4)},
    };
    serveGoals({launch});
    start();
    for (const double zoom : {1.0, 1.25}) {
        SCOPED_TRACE(zoom);
        this->zoom = zoom;
        GoalsView &screen = showLoaded();
        // A new view opens on Overview, so the Ideas tab, segment 1, has to be chosen again at
        // each zoom.
        QTest::mouseClick(screen.detailHost()->tabPicker()->picker()->segment(1), Qt::LeftButton);
        GoalIdeasTab *ideas = screen.detailHost()->ideasTab();
        ASSERT_NE(ideas, nullptr);
        QTest::qWait(0);
        const QList<GoalIdeaRow *> rows = ideas->rows();
        ASSERT_EQ(rows.size(), 2);
        for (int index = 0; index < rows.size(); ++index) {
            const QList<TextLabel *> labels = rows.at(index)->findChildren<TextLabel *>();
            // A row has three labels, and the check takes the first two found as title and notes.
            // Adding a label or changing the order in which the row makes them breaks this.
            ASSERT_EQ(labels.size(), 3);
            const int lines = index == 0 ? 1 : 2;
            for (const TextLabel *line : labels.first(2)) {
                SCOPED_TRACE(line->text().left(20).toStdString());
                // Allows a small tolerance around the expected number of lines. With a line
                // spacing of 16, one line must be taller than 14 and shorter than 24, and two
                // lines taller than 30 and shorter than 40, so a line too many or too few fails.
                const int lineHeight = line->fontMetrics().lineSpacing();
                EXPECT_GT(line->height(), lineHeight * lines - 2);
                EXPECT_LT(line->height(), lineHeight * lines + lineHeight / 2);
            }
        }
    }
}

// ---- the overview's menus

TEST_F(GoalsViewTest, TheStatusMenuSendsOnlyAChangeAndKeepsItsFailureInTheHeader)
{
    serveGoals({project(u"a1"_s, u"Launch"_s, GoalStatus::active)});
    // Only the first edit gets this failure, and the test must therefore send no edit before the
    // one it means to see fail.
    serveOnce("PATCH", goalTarget(u"a1"_s), goalFailureReply(500, "Status changes are paused."));
    start();
    GoalsView &screen = showLoaded();
    GoalOverviewContent *overview = screen.detailHost()->overview();
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->statusButton()->text(), u"Active"_s);

    // The current status: nothing at all.
    const QList<QAction *> items = overview->statusMenu()->actions();
    // The menu has one item per status; the first is the current one, marked by its icon, and the
    // second is paused.
    ASSERT_EQ(items.size(), 3);
    EXPECT_FALSE(items.at(0)->icon().isNull());
    items.at(0)->trigger();
    EXPECT_FALSE(overview->isStatusSaving());
    // An edit of a single project is found under this path too, as the one request counted further
    // down shows, so the empty list means that nothing was sent.
    EXPECT_TRUE(requests("PATCH", "/api/v1/goals").isEmpty());

    // Another status: one edit; its failure stays in the header.
    items.at(1)->trigger();
    // Saving starts within trigger() itself, before any reply, and the button is disabled
    // meanwhile, so a second change can't be started on top of the first.
    EXPECT_TRUE(overview->isStatusSaving());
    EXPECT_FALSE(overview->statusButton()->isEnabled());
    // The overview is asked for again on each check and once more afterwards, so the test doesn't
    // depend on the same widget surviving the edit.
    ASSERT_TRUE(eventually([&] { return !screen.detailHost()->overview()->isStatusSaving(); }));
    overview = screen.detailHost()->overview();
    const QList<RecordedRequest> sent = requests("PATCH", "/api/v1/goals");
    ASSERT_EQ(sent.size(), 1);
    // An edit names one field and its new value. The failed edit leaves the button on "Active",
    // and its message appears in the header, not in an alert.
    EXPECT_EQ(bodyOf(sent.first()), (QJsonObject{{u"field"_s, u"status"_s}, {u"value"_s, u"paused"_s}}));
    EXPECT_EQ(overview->errorText(), u"Status changes are paused."_s);
    EXPECT_EQ(overview->statusButton()->text(), u"Active"_s);
    EXPECT_TRUE(screen.alert() == nullptr);
}

TEST_F(GoalsViewTest, TheRepositoryMenuSendsOnlyARealChange)
{
    GoalDetailDTO none = project(u"a1"_s, u"Launch"_s, GoalStatus::active);
    none.repositories = {};
    GoalDetailDTO two = project(u"a2"_s, u"Search"_s, GoalStatus::active);
    two.repositories = {RepositorySummaryDTO{.id = u"repo-1"_s, .name = u"app"_s, .fullName = u"acme/app"_s},
                        RepositorySummaryDTO{.id = u"repo-2"_s, .name = u"web"_s, .fullName = u"acme/web"_s}};
    serveGoals({none, two});
    // The reply to the edit is the project's row as it stands after the change, with no
    // repositories left.
    GoalDTO cleared = rowOf(two);
    cleared.repositories = {};
    serve("PATCH", goalTarget(u"a2"_s), goalMutationReply(cleared));
    start();
    GoalsView &screen = showLoaded();

    GoalOverviewContent *overview = screen.detailHost()->overview();
    EXPECT_EQ(overview->chipTexts().value(0), u"No repository"_s);
    overview->repositoryMenu()->actions().at(0)->trigger(); // "No repository" again
    // The project has no repository already, so choosing "No repository" must not start a save.
    EXPECT_FALSE(overview->isRepositorySaving());

    screen.setSelection(u"a2"_s);
    // The chips come from the loaded detail, so the test waits for the second project's own before
    // it reads them.
    ASSERT_TRUE(eventually([&] { return viewModel().selectedGoalDetail() && viewModel().selectedGoalDetail()->id == u"a2"; }));
    overview = screen.detailHost()->overview();
    EXPECT_EQ(overview->chipTexts().value(0), u"acme/app, acme/web"_s);
    overview->selectRepository(repositories.repositories().at(0)); // the first one: no change
    EXPECT_FALSE(overview->isRepositorySaving());
    // This covers both choices above: "No repository" on a project without one, and the first
    // repository on a project that already has it. It relies on the first entry of the sidebar's
    // repositories being repo-1.
    EXPECT_TRUE(requests("PATCH", "/api/v1/goals").isEmpty());
    overview->repositoryMenu()->actions().at(0)->trigger(); // remove it
    ASSERT_TRUE(eventually([&] { return requests("PATCH", "/api/v1/goals").size() == 1; }));
    // Removing the repository sends the field's name with no value key at all; a null or empty
    // value in the body would fail this comparison.
    EXPECT_EQ(bodyOf(requests("PATCH", "/api/v1/goals").first()),
              (QJsonObject{{u"field"_s, u"repositoryConnectionId"_s}}));
}

TEST_F(GoalsViewTest, TheOwnerChipShowsOnlyInThePersonalWorkspace)
{
    for (const QString &workspace : {u"ws-1"_s, u"personal"_s}) {
        SCOPED_TRACE(workspace.toStdString());
        // Served before start(), which loads the contexts, so that the workspace is known by the
        // time the view is built.
        serveWorkspace(workspace);
        GoalDetailDTO dated = project(u"a1"_s, u"Launch"_s, GoalStatus::active);
        dated.targetDate = u"2027-03-09"_s;
        serveGoals({dated});
        start();
        GoalsView &screen = showLoaded();
        const QStringList chips = screen.detailHost()->overview()->chipTexts();
        // One line covers both passes: the chip must be missing in ws-1 and present in the
        // personal workspace. The target date, checked next through the same formatting function
        // that the chips' text is expected to match, must show in both.
        EXPECT_EQ(chips.contains(u"Owner: You"_s), workspace == u"personal");
        EXPECT_TRUE(chips.contains(u"Target: "_s + GoalOverviewSummaries::targetDateText(u"2027-03-09"_s)));
        view.reset();
    }
}

// ---- adding ideas, deleting

TEST_F(GoalsViewTest, AddingAnIdeaNeedsASidebarRepositoryAndSendsTheSheetsRequest)
{
    GoalDetailDTO first = project(u"a1"_s, u"Launch"_s, GoalStatus::active);
    serveGoals({first});
    // The reply names the new idea i9 and ties it to project a1, the one selected.
    serve("POST", "/api/v1/ideas", ideaCreatedReply(u"i9"_s, u"a1"_s));
    start();
    GoalsView &screen = showLoaded();

    // No repository in the sidebar: the alert, and no sheet.
    QTest::mouseClick(screen.detailHost()->overview()->button(u"+ Add idea"), Qt::LeftButton);
    // The alert is there as soon as the click returns, since no request is needed to find that no
    // repository is selected.
    ASSERT_NE(screen.alert(), nullptr);
    EXPECT_EQ(screen.alert()->windowTitle(), u"Project action failed"_s);
    EXPECT_EQ(screen.alert()->text(), u"Select a repository in the sidebar before adding an Idea."_s);
    EXPECT_FALSE(screen.isAddIdeaPresented());
    EXPECT_EQ(screen.addIdeaModal(), nullptr);
    // Pressing OK clears the action's error, and the test waits for that so the alert is gone
    // before the sheet is opened.
    screen.alert()->findChild<QPushButton *>(u"alertOK"_s)->click();
    ASSERT_TRUE(eventually([&] { return !screen.actionError().has_value(); }));

    // With one: the sheet gets its id and name and closes once saved.
    repositories.select(u"repo-2"_s);
    // Selecting a repository can set the model loading. The sheet is tied to the selected project,
    // so the test waits until loading is over and a detail is present.
    ASSERT_TRUE(eventually([&] { return !viewModel().isLoading() && viewModel().selectedGoalDetail(); }));
    screen.startAddIdea();
    GoalAddIdeaSheet *sheet = screen.addIdeaSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->subtitle(), u"Link an idea to Launch."_s);
    EXPECT_EQ(sheet->repositoryName(), u"acme/web"_s);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // The spaces around the title are there to be removed: the request below must carry "Offline
    // drafts". Save is disabled until a title has been typed.
    QTest::keyClicks(sheet->titleField(), u"  Offline drafts "_s);
    ASSERT_TRUE(sheet->saveButton()->isEnabled());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !screen.isAddIdeaPresented(); }));
    const QList<RecordedRequest> sent = requests("POST", "/api/v1/ideas");
    ASSERT_EQ(sent.size(), 1);
    // The notes were left empty and are sent as an empty description, not left out. The repository
    // is the sidebar's, repo-2, and goalId links the idea to the open project.
    EXPECT_EQ(bodyOf(sent.first()), (QJsonObject{{u"repositoryConnectionId"_s, u"repo-2"_s},
                                                 {u"title"_s, u"Offline drafts"_s},
                                                 {u"description"_s, u""_s},
                                                 {u"goalId"_s, u"a1"_s}}));
}

TEST_F(GoalsViewTest, DeletingAsksFirstCancelKeepsTheProjectAndDeleteRemovesIt)
{
    serveGoals({project(u"a1"_s, u"Launch"_s, GoalStatus::active), project(u"a2"_s, u"Search"_s, GoalStatus::active)});
    serve("DELETE", goalTarget(u"a1"_s), FakeReply::json(200, R"({"ok":true})"));
    start();
    GoalsView &screen = showLoaded();

    QMenu *more = screen.detailHost()->overview()->moreMenu();
    // Separators are written as "-", so one comparison covers the items, their order and the
    // grouping. The first item is the one for an active project.
    QStringList items;
    for (const QAction *action : more->actions())
        items.append(action->isSeparator() ? u"-"_s : action->text());
    EXPECT_EQ(items, (QStringList{u"Pause project"_s, u"-"_s, u"Delete project"_s}));

    // Delete is reached as the last action, which the list checked above guarantees. It opens the
    // confirmation and sends nothing yet.
    more->actions().last()->trigger();
    ASSERT_NE(screen.deleteConfirmation(), nullptr);
    EXPECT_EQ(screen.deleteConfirmation()->informativeText(),
              u"Linked Tasks and Ideas will remain, but will no longer be attached to this Project."_s);
    // The buttons are found by object name, so the test doesn't depend on their captions or order.
    screen.deleteConfirmation()->findChild<QPushButton *>(u"cancelDeleteProject"_s)->click();
    ASSERT_TRUE(eventually([&] { return !screen.isDeleteConfirmationPresented(); }));
    EXPECT_TRUE(requests("DELETE", "/api/v1/goals").isEmpty());
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"a1"_s));

    // The menu is fetched again from the current overview instead of using the earlier pointer,
    // which might not outlast the dialog.
    screen.detailHost()->overview()->moreMenu()->actions().last()->trigger();
    screen.deleteConfirmation()->findChild<QPushButton *>(u"confirmDeleteProject"_s)->click();
    // Waits for the model to drop the project after the reply. Afterwards nothing is selected: the
    // screen doesn't move on to a2, and the detail shows its placeholder until the user chooses.
    ASSERT_TRUE(eventually([&] { return viewModel().goals().size() == 1; }));
    EXPECT_EQ(rowIds(screen), (QStringList{u"a2"_s}));
    EXPECT_EQ(screen.selection(), std::nullopt);
    EXPECT_EQ(screen.detailHost()->content(), GoalDetailHost::Content::placeholder);
}

// ---- the task detail pane's project menu

TEST_F(GoalsViewTest, TheTaskDetailsProjectMenuListsTheProjectsScreensListOnceItIsLoaded)
{
    serveGoals({project(u"a1"_s, u"Launch"_s, GoalStatus::active), project(u"a2"_s, u"Search"_s, GoalStatus::paused)});
    start();
    // Declared before the row, which holds a plain pointer to it: locals are destroyed in reverse
    // order, so the row goes first.
    const auto context = makeContext();
    // The row gets the fixture's own projects model, the one the projects screen would read. No
    // screen is shown in this test, so the list is loaded by the row alone.
    TaskDetailMetadata row(context.get(),
                           TaskDetailServices{.goals = goals.get(), .currentUserID = [] { return userID(); }},
                           CorvaneLayoutMetrics{}, {}, {});
    row.loadPickerData();
    ASSERT_TRUE(eventually([&] { return row.projects().size() == 2; }));
    // The picker keeps the served order and includes the paused project.
    EXPECT_EQ(idsOf(row.projects()), (QList<QString>{u"a1"_s, u"a2"_s}));
    // Loaded and fresh: the next load asks nothing more.
    row.loadPickerData();
    // Gives a second request the chance to go out before the requests are counted; without this
    // turn of the event loop the count could be taken too early.
    QTest::qWait(0);
    EXPECT_EQ(requests("GET", "/api/v1/goals").size(), 1);
}

} // namespace
} // namespace corvane::testing
