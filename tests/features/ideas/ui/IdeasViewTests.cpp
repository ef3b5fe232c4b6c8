/*
 * Drives the Ideas screen through clicks, keys and menu actions against prepared HTTP replies,
 * then checks what the widgets show, what the model holds and which requests were sent. Tests
 * serve their replies, call start() to load the contexts and make the models, and build the view
 * on them; from there they wait with eventually for replies to arrive. A reply given with
 * serveOnce answers before the standing one from serve, which lets a test fail first and succeed
 * on the next try. Back-off and staleness follow the fixture's monotonic clock, which tests
 * advance by hand.
 */
#include "IdeasScreenTestSupport.h"

#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "features/ideas/ui/IdeaCreateSheet.h"
#include "features/ideas/ui/IdeaRow.h"
#include "features/ideas/ui/LinkCompletedWorkSheet.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"
#include "ui/widgets/InWindowCreationModal.h"
#include "ui/widgets/MacInlineEditableText.h"
#include "support/ListViewTesting.h"
#include "support/WidgetTesting.h"
#include "ui/kit/Spinner.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

#include <gtest/gtest.h>

#include <functional>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

// Reads the list's model in row order, so the result does not depend on what is scrolled into
// view.
QStringList rowIds(const IdeasView &screen)
{
    QStringList ids;
    for (const IdeaDTO &idea : screen.listModel()->records())
        ids.append(idea.id);
    return ids;
}

// The ids of the rows the list shows selected.
QStringList selectedIds(const IdeasView &screen)
{
    // This is the list widget's own selection; tests compare it with screen.selection() and the
    // model's selected id to see that they agree.
    return selectedRows(*screen.listView(), IdeasView::ListModel::idRole);
}

// Finds the row by id, so tests need not know its position. The result tells whether the click was
// made, and the caller asserts it.
bool clickRow(IdeasView &screen, const QString &ideaID)
{
    return clickListRow(*screen.listView(), screen.listModel()->rowOf(ideaID));
}

// Looks actions up by object name, so a changed label does not break the lookup. Only the menu's
// own actions are searched, and null comes back when none matches; callers use the result at once,
// so the menu has to be filled by then.
QAction *action(QMenu *menu, const QString &name)
{
    for (QAction *item : menu->actions()) {
        if (item->objectName() == name)
            return item;
    }
    return nullptr;
}

// Separators appear as a dash, so a comparison covers the grouping as well as the labels.
QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (const QAction *item : menu->actions())
        texts.append(item->isSeparator() ? u"—"_s : item->text());
    return texts;
}

// The darkest ink a widget draws, as a user sees it in the light scheme.
int darkestInk(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(CorvanePalette::color(ColorRole::window, ColorScheme::light));
    // DrawChildren alone leaves out the widget's window background, so the colour filled in above
    // stands behind the text as the window would.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // qGray runs from 0 for black to 255 for white, so the first darker pixel replaces this start
    // value; a widget of no size returns 255.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    }
    return darkest;
}

// Adds nothing to the shared fixture; the name gives these tests their own suite.
class IdeasViewTest : public IdeasScreenTest {};

// ---- the two columns

TEST_F(IdeasViewTest, EachColumnShowsWhatTheModelHolds)
{
    using List = IdeasView::ListContent;
    using Detail = IdeasView::DetailContent;
    // The replies are set by a function because they have to be put in place just before each
    // case's own start(). detailText is compared with whichever column shows an error; the two
    // cases without one leave it empty.
    struct Case {
        const char *name;
        std::function<void()> serve;
        List list;
        Detail detail;
        QString detailText;
    };
    const QList<Case> cases = {
        {"a first load that fails",
         [this] { serve("GET", "/api/v1/ideas", ideaFailureReply()); }, List::error,
         Detail::unavailable, u"The idea service is down."_s},
        {"a loaded empty list", [this] { serveIdeas({}); }, List::empty, Detail::noIdeas,
         QString()},
        {"ideas", [this] { serveIdeas({idea(u"i1"_s, u"Offline mode"_s)}); }, List::list,
         Detail::detail, QString()},
        {"a detail that fails",
         [this] {
             // Served by hand, because serveIdeas would also give each listed idea a working
             // detail.
             serve("GET", "/api/v1/ideas", ideaListReply({idea(u"i1"_s, u"Offline mode"_s)}));
             serve("GET", ideaTarget(u"i1"_s), ideaFailureReply(500, "The idea is locked."));
         },
         List::list, Detail::detailError, u"The idea is locked."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        // Makes new models for each case; kept ones would still hold the last case's ideas, and
        // the loading state would not be seen.
        start();
        // makeView instead of showLoaded, which would wait until the loading state checked below
        // had passed.
        IdeasView &screen = makeView();
        screen.show();
        // Before any reply: the loading state on both sides.
        EXPECT_EQ(screen.listContent(), List::loading);
        EXPECT_EQ(screen.detailContent(), Detail::loadingIdeas);
        // Both columns are tested in one condition, so the wait ends when they have settled
        // together.
        ASSERT_TRUE(eventually([&] { return screen.listContent() == c.list && screen.detailContent() == c.detail; }));
        if (c.list == List::error) {
            EXPECT_EQ(screen.listErrorText(), c.detailText);
        }
        if (c.detail == Detail::detailError) {
            EXPECT_EQ(screen.detailErrorText(), c.detailText);
        }
        view.reset();
    }
}

TEST_F(IdeasViewTest, RetryAfterAFailedFirstLoadWaitsForTheBackOffThenLoads)
{
    // Fails the first load only; the replies served next answer the retry.
    serveOnce("GET", "/api/v1/ideas", ideaFailureReply());
    serveIdeas({idea(u"i1"_s, u"Offline mode"_s)});
    start();
    IdeasView &screen = makeView();
    screen.show();
    ASSERT_TRUE(eventually([&] { return screen.listContent() == IdeasView::ListContent::error; }));
    // Counted after the failure, so the early press can be shown to send nothing.
    const qsizetype sent = requests("GET", "/api/v1/ideas").size();

    // Inside the back-off a press changes nothing on screen.
    QTest::mouseClick(screen.listRetryButton(), Qt::LeftButton);
    QTest::qWait(0);
    EXPECT_EQ(screen.listContent(), IdeasView::ListContent::error);
    EXPECT_EQ(requests("GET", "/api/v1/ideas").size(), sent);

    // Moves the clock past the back-off without waiting in real time. The back-off after one
    // failure therefore has to be no longer than six seconds.
    monotonic.advance(std::chrono::seconds(6));
    QTest::mouseClick(screen.listRetryButton(), Qt::LeftButton);
    // The request is on its way: both columns wait for it.
    EXPECT_EQ(screen.listContent(), IdeasView::ListContent::loading);
    EXPECT_EQ(screen.detailContent(), IdeasView::DetailContent::loadingIdeas);
    ASSERT_TRUE(eventually([&] { return screen.detailContent() == IdeasView::DetailContent::detail; }));
    EXPECT_EQ(rowIds(screen), (QStringList{u"i1"_s}));
}

TEST_F(IdeasViewTest, AnEmptyListShowsNoIdeasEvenWithAnIdeaOpenedFromElsewhere)
{
    serveIdeas({});
    IdeaDTO elsewhere = idea(u"i9"_s, u"From a project"_s);
    // The idea is not in the served list, so its detail needs a reply of its own.
    serve("GET", ideaTarget(u"i9"_s), ideaReply(elsewhere));
    start();
    // showLoaded also counts an empty list as loaded, so it does not wait for a detail that will
    // not come.
    IdeasView &screen = showLoaded();
    // Gives the model a detail while its list stays empty. The empty list decides what the right
    // column shows, even though a detail is there.
    await(viewModel().select(u"i9"_s));
    ASSERT_TRUE(viewModel().selectedIdeaDetail().has_value());
    EXPECT_EQ(screen.listContent(), IdeasView::ListContent::empty);
    EXPECT_EQ(screen.detailContent(), IdeasView::DetailContent::noIdeas);
}

// ---- rows

TEST_F(IdeasViewTest, RowsShowCompletionTheProjectAndWhenTheIdeaWasWritten)
{
    IdeaDTO done = idea(u"done"_s, u"Cache the feed"_s,
                        QList<IdeaTaskSummaryDTO>{ideaTask(u"t1"_s, TaskStatus::done), ideaTask(u"t2"_s, TaskStatus::todo)});
    done.goal = IdeaRelationshipSummaryDTO{.id = u"g1"_s, .name = u"Speed"_s};
    done.goalId = u"g1"_s;
    IdeaDTO laterDone = idea(u"later"_s, u"Dark mode"_s,
                             QList<IdeaTaskSummaryDTO>{ideaTask(u"t3"_s, TaskStatus::working),
                                                       ideaTask(u"t4"_s, TaskStatus::done)});
    IdeaDTO undated = idea(u"undated"_s, u"Sync"_s, QList<IdeaTaskSummaryDTO>{});
    // Not a date that can be parsed, which gives the "Unknown time" checked below.
    undated.createdAt = u"sometime"_s;
    serveIdeas({done, laterDone, undated});
    start();
    IdeasView &screen = showLoaded();
    ASSERT_EQ(rowIds(screen), (QStringList{u"done"_s, u"later"_s, u"undated"_s}));

    // projectFirst tells whether the metadata starts with the project's name; only the first idea
    // has a project.
    struct Expected {
        QString id;
        QString symbol;
        ColorRole title;
        double opacity;
        bool projectFirst;
    };
    for (const Expected &e : {Expected{u"done"_s, u"checkmark.circle.fill"_s, ColorRole::secondaryText, 0.78, true},
                              Expected{u"later"_s, u"lightbulb"_s, ColorRole::primaryText, 1.0, false},
                              Expected{u"undated"_s, u"lightbulb"_s, ColorRole::primaryText, 1.0, false}}) {
        SCOPED_TRACE(e.id.toStdString());
        // Taken from the list's model, so the checks run on the record that came back through the
        // reply, not on the one built above.
        const IdeaDTO &shown = screen.listModel()->records().at(screen.listModel()->rowOf(e.id));
        EXPECT_EQ(ideaRow::symbol(shown), e.symbol);
        EXPECT_EQ(ideaRow::titleRole(shown), e.title);
        EXPECT_DOUBLE_EQ(ideaRow::contentOpacity(shown), e.opacity);
        EXPECT_EQ(ideaRow::metadataText(shown, std::chrono::system_clock::now()).startsWith(u"Speed · "_s),
                  e.projectFirst);
    }
    // One reading of the clock serves both sides of the comparison, so the age cannot change
    // between them.
    const auto now = std::chrono::system_clock::now();
    EXPECT_EQ(ideaRow::metadataText(done, now), u"Speed · "_s + CorvaneDateFormatting::relativeText(done.createdAt, now));
    EXPECT_EQ(ideaRow::metadataText(undated, now), u"Unknown time"_s);
    // Each row reads out its title, its completion, as its check mark shows
    // it, and its metadata.
    EXPECT_EQ(screen.listModel()->index(2).data(Qt::AccessibleTextRole).toString(), u"Sync, Unknown time"_s);
    EXPECT_EQ(screen.listModel()->index(0).data(Qt::AccessibleTextRole).toString(),
              u"Cache the feed, Completed, "_s + ideaRow::metadataText(done, now));
    // The first idea is selected, and shown so.
    EXPECT_EQ(selectedIds(screen), (QStringList{u"done"_s}));
}

TEST_F(IdeasViewTest, AClickOnARowSelectsTheIdeaAndTheModelsSelectionFollowsBack)
{
    serveIdeas({idea(u"i1"_s, u"One"_s), idea(u"i2"_s, u"Two"_s)});
    start();
    IdeasView &screen = showLoaded();
    ASSERT_TRUE(clickRow(screen, u"i2"_s));
    // The click changes the selection, but the detail comes with a reply, so the checks wait for
    // it.
    ASSERT_TRUE(showsDetailOf(u"i2"_s));
    EXPECT_EQ(viewModel().selectedIdeaID(), std::optional<QString>(u"i2"_s));
    EXPECT_EQ(selectedIds(screen), (QStringList{u"i2"_s}));

    // A selection made by the model shows in the list.
    await(viewModel().select(u"i1"_s));
    // No further wait here: the screen has to have followed by the time the model's select is
    // done.
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"i1"_s));
    EXPECT_EQ(selectedIds(screen), (QStringList{u"i1"_s}));
}

TEST_F(IdeasViewTest, ArrowKeysMoveTheSelectionAndTheDetailFollows)
{
    serveIdeas({idea(u"i1"_s, u"One"_s), idea(u"i2"_s, u"Two"_s), idea(u"i3"_s, u"Three"_s)});
    start();
    IdeasView &screen = showLoaded();
    ASSERT_TRUE(showsDetailOf(u"i1"_s));
    // The keys act on the list only while it has the focus.
    screen.listView()->setFocus();
    QTest::keyClick(screen.listView(), Qt::Key_Down);
    // The selection moves within the key press; only the detail has to be waited for.
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"i2"_s));
    ASSERT_TRUE(showsDetailOf(u"i2"_s));
    EXPECT_EQ(viewModel().selectedIdeaID(), std::optional<QString>(u"i2"_s));
    // From i2 the three keys go to i3, back to i2 and on to i1 with no wait between them. The
    // detail has to end on i1, whatever replies for the ideas passed on the way are still to come.
    QTest::keyClick(screen.listView(), Qt::Key_Down);
    QTest::keyClick(screen.listView(), Qt::Key_Up);
    QTest::keyClick(screen.listView(), Qt::Key_Up);
    ASSERT_TRUE(showsDetailOf(u"i1"_s));
    EXPECT_EQ(selectedIds(screen), (QStringList{u"i1"_s}));
}

// ---- refresh

TEST_F(IdeasViewTest, ShowingTheScreenAgainKeepsTheSelectionAndFetchesItsDetailOnlyWhenStale)
{
    serveIdeas({idea(u"i1"_s, u"One"_s), idea(u"i2"_s, u"Two"_s)});
    start();
    showLoaded();
    await(viewModel().select(u"i2"_s));
    // The advances add up: at 5 seconds the detail is still fresh, and 31 more make it 36 seconds
    // old, so one new request is due.
    for (const int seconds : {5, 31}) {
        SCOPED_TRACE(seconds);
        // Only the view goes; the models stay and carry the selection over to the next view.
        view.reset();
        monotonic.advance(std::chrono::seconds(seconds));
        // Counted while no view exists, so what comes on top was caused by showing the screen
        // again.
        const qsizetype fetched = countOf("GET", ideaTarget(u"i2"_s));
        IdeasView &again = showLoaded();
        EXPECT_EQ(again.selection(), std::optional<QString>(u"i2"_s));
        EXPECT_EQ(selectedIds(again), (QStringList{u"i2"_s}));
        ASSERT_TRUE(showsDetailOf(u"i2"_s));
        // showsDetailOf has waited for the loading to end, so a fetch that was due is already in
        // the count. The limit is 30 seconds.
        EXPECT_EQ(countOf("GET", ideaTarget(u"i2"_s)), fetched + (seconds >= 30 ? 1 : 0));
    }
}

TEST_F(IdeasViewTest, ChangingTheRepositoryRefreshesIdeasAndProjectsForIt)
{
    serveIdeas({idea(u"i1"_s, u"One"_s)});
    serveProjects({project(u"g1"_s, u"Speed"_s)});
    start();
    IdeasView &screen = showLoaded();
    // The key joins the workspace's id and the repository's, with "all" in place of the latter
    // when none is selected.
    EXPECT_EQ(screen.refreshKey(), u"ws-1:all"_s);
    ASSERT_TRUE(eventually([&] { return screen.goals().size() == 1; }));
    EXPECT_EQ(screen.goals().value(0).name, u"Speed"_s);

    repositories.select(u"repo-2"_s);
    EXPECT_EQ(screen.refreshKey(), u"ws-1:repo-2"_s);
    ASSERT_TRUE(eventually([&] {
        // Searches all recorded requests, since the first load, made without a repository, is
        // among them.
        for (const RecordedRequest &request : requests("GET", "/api/v1/ideas")) {
            // The ideas query must be exactly this one parameter; the goals query below need only
            // mention the repository, so others may stand beside it.
            if (request.query == QByteArray("repositoryConnectionId=repo-2"))
                return true;
        }
        return false;
    }));
    ASSERT_TRUE(eventually([&] {
        for (const RecordedRequest &request : requests("GET", "/api/v1/goals")) {
            if (request.query && request.query->contains("repo-2"))
                return true;
        }
        return false;
    }));
}

// ---- the detail

TEST_F(IdeasViewTest, TheRepositoryMenuShowsWhereTheIdeaIsNotTheSidebarsRepository)
{
    IdeaDTO app = idea(u"app"_s, u"App idea"_s);
    IdeaDTO web = idea(u"web"_s, u"Web idea"_s);
    web.repository = webRepository();
    IdeaDTO nowhere = idea(u"none"_s, u"Loose idea"_s);
    nowhere.repository.reset();
    serveIdeas({app, web, nowhere});
    start();
    IdeasView &screen = showLoaded();
    struct Case {
        std::optional<QString> sidebar;
        IdeaDTO idea;
        bool shown;
    };
    // The menu is left out in one case only, when the idea belongs to the repository the sidebar
    // has selected: repo-1 hides it for the acme/app idea, but not for the acme/web one or the one
    // without a repository.
    for (const Case &c : {Case{std::nullopt, app, true}, Case{u"repo-1"_s, app, false}, Case{u"repo-1"_s, web, true},
                          Case{u"repo-1"_s, nowhere, true}}) {
        SCOPED_TRACE((c.sidebar.value_or(u"all"_s) + u' ' + c.idea.id).toStdString());
        repositories.select(c.sidebar);
        EXPECT_EQ(screen.showsRepositoryMetadata(c.idea), c.shown);
    }

    // On screen: all repositories, so the pane shows the menu.
    repositories.select(std::nullopt);
    // The selections above set off refreshes, so the pane is read only after the detail has
    // settled.
    ASSERT_TRUE(showsDetailOf(u"app"_s));
    EXPECT_TRUE(screen.detail()->showsRepositoryMenu());
    EXPECT_EQ(screen.detail()->repositoryButton()->text(), u"acme/app"_s);
    EXPECT_EQ(screen.detail()->savedText(), u"Saved "_s + CorvaneDateFormatting::relativeText(app.createdAt));
}

TEST_F(IdeasViewTest, ACompletedIdeaShowsItsBadgeItsTasksAndOnlyTheDeleteAction)
{
    // The second task's identifier is present but empty, so that its row below can be seen to
    // leave it out.
    IdeaDTO done = idea(u"done"_s, u"Cache the feed"_s,
                        QList<IdeaTaskSummaryDTO>{ideaTask(u"t1"_s, TaskStatus::done, u"COR-12"_s),
                                                  ideaTask(u"t2"_s, TaskStatus::needsYou, u""_s)});
    IdeaDTO open = idea(u"open"_s, u"Dark mode"_s, QList<IdeaTaskSummaryDTO>{});
    // Three spaces, to show further down that notes are neither trimmed nor taken for missing.
    open.description = u"   "_s;
    serveIdeas({done, open});
    start();
    IdeasView &screen = showLoaded();
    ASSERT_TRUE(showsDetailOf(u"done"_s));
    IdeaDetailContent *pane = screen.detail();
    // The title of a done idea is drawn dimmed, its placeholder-free notes
    // in the body colour.
    const int primaryInk = qGray(CorvanePalette::color(ColorRole::primaryText, ColorScheme::light).rgb());
    EXPECT_GT(darkestInk(pane->titleEditor()->displayView()), primaryInk + 40);
    EXPECT_TRUE(pane->showsCompletedBadge());
    EXPECT_FALSE(pane->showsActionButtons());
    EXPECT_EQ(actionTexts(pane->actionsMenu()), (QStringList{u"Delete idea"_s}));
    EXPECT_EQ(pane->linkedTasksTitle(), u"LINKED TASKS"_s);
    EXPECT_EQ(pane->linkedTasksCount(), u"2"_s);
    // The first row has three cells, the second only two, because an empty identifier gets no
    // cell.
    EXPECT_EQ(pane->linkedTaskRows(), (QList<QStringList>{{u"COR-12"_s, u"Task t1"_s, u"Done"_s},
                                                          {u"Task t2"_s, u"Needs input"_s}}));
    QTest::mouseClick(pane->taskRow(u"t2"_s), Qt::LeftButton);
    EXPECT_EQ(openedTasks, (QStringList{u"t2"_s}));

    // An open idea: no badge, no tasks section, both actions, and notes of
    // spaces shown as they are.
    screen.setSelection(u"open"_s);
    ASSERT_TRUE(showsDetailOf(u"open"_s));
    // Asked for again, since the pane showing another idea need not be the same widget.
    pane = screen.detail();
    EXPECT_FALSE(pane->showsCompletedBadge());
    EXPECT_TRUE(pane->showsActionButtons());
    // The idea has a task list, but an empty one; an empty heading stands for a section that is
    // not shown.
    EXPECT_EQ(pane->linkedTasksTitle(), QString());
    EXPECT_EQ(actionTexts(pane->actionsMenu()), (QStringList{u"Link completed work"_s, u"—"_s, u"Delete idea"_s}));
    EXPECT_EQ(pane->notesEditor()->value(), u"   "_s);
    EXPECT_LT(darkestInk(pane->titleEditor()->displayView()), primaryInk + 20);
    EXPECT_EQ(pane->actionsButton()->toolTip(), u"More Idea actions"_s);

    // The composer and the question get the record the pane shows.
    QTest::mouseClick(pane->createTaskButton(), Qt::LeftButton);
    QTest::mouseClick(pane->askButton(), Qt::LeftButton);
    ASSERT_EQ(createdFrom.size(), 1);
    EXPECT_EQ(createdFrom.first().id, u"open"_s);
    ASSERT_EQ(askedAbout.size(), 1);
    // The spaces arrive unchanged, so the callback gets the record itself and not a tidied copy of
    // its notes.
    EXPECT_EQ(askedAbout.first().description, std::optional<QString>(u"   "_s));
}

TEST_F(IdeasViewTest, TheProjectMenuSendsOnlyARealChangeAndShowsItsSavingAndFailure)
{
    IdeaDTO linked = idea(u"i1"_s, u"Offline mode"_s);
    linked.goalId = u"g1"_s;
    linked.goal = IdeaRelationshipSummaryDTO{.id = u"g1"_s, .name = u"Speed"_s};
    serveIdeas({linked});
    serveProjects({project(u"g1"_s, u"Speed"_s), project(u"g2"_s, u"Search"_s)});
    // Refuses the first change only; the reply that accepts one is served later, before the
    // project is removed.
    serveOnce("PATCH", ideaTarget(u"i1"_s), ideaFailureReply(409, "That project is archived."));
    start();
    IdeasView &screen = showLoaded();
    ASSERT_TRUE(eventually([&] { return screen.goals().size() == 2 && screen.detail(); }));
    IdeaDetailContent *pane = screen.detail();
    // "No project" and the two projects make three actions. The lookups by name below need the
    // menu to be filled.
    ASSERT_TRUE(eventually([&] { return pane->projectMenu()->actions().size() == 3; }));
    EXPECT_EQ(pane->projectButton()->text(), u"Speed"_s);
    // The icon marks the current choice, so only the linked project's action has one.
    EXPECT_TRUE(action(pane->projectMenu(), u"noProject"_s)->icon().isNull());
    EXPECT_FALSE(action(pane->projectMenu(), u"project-g1"_s)->icon().isNull());

    // The linked project again sends nothing.
    action(pane->projectMenu(), u"project-g1"_s)->trigger();
    EXPECT_FALSE(pane->isProjectSaving());

    // Another one: saving until the answer, which fails.
    action(pane->projectMenu(), u"project-g2"_s)->trigger();
    // Read straight after the trigger, before the event loop can deliver the reply; a wait here
    // could miss the saving state.
    EXPECT_TRUE(pane->isProjectSaving());
    EXPECT_FALSE(pane->projectButton()->isEnabled());
    EXPECT_FALSE(pane->projectSpinner()->isHidden());
    EXPECT_EQ(pane->projectButton()->text(), u"Search"_s); // shown at once
    ASSERT_TRUE(eventually([&] { return !screen.detail()->isProjectSaving(); }));
    // The pane is asked for again after the reply, as it may have been replaced meanwhile.
    pane = screen.detail();
    EXPECT_EQ(pane->errorText(), u"That project is archived."_s);
    EXPECT_EQ(pane->projectButton()->text(), u"Speed"_s); // rolled back
    EXPECT_TRUE(pane->projectButton()->isEnabled());
    // The refusal is told in the pane only; the alert is kept out of it.
    EXPECT_TRUE(screen.alert() == nullptr);

    // Choosing the current one again leaves the sentence; "No project" sends
    // only the field.
    action(pane->projectMenu(), u"project-g1"_s)->trigger();
    EXPECT_EQ(pane->errorText(), u"That project is archived."_s);
    IdeaDTO unlinked = linked;
    unlinked.goalId.reset();
    unlinked.goal.reset();
    serve("PATCH", ideaTarget(u"i1"_s), ideaReply(unlinked));
    action(pane->projectMenu(), u"noProject"_s)->trigger();
    // The old sentence goes as soon as a real change is sent, not when its reply arrives.
    EXPECT_EQ(pane->errorText(), QString());
    ASSERT_TRUE(eventually([&] { return !screen.detail()->isProjectSaving(); }));
    const QList<RecordedRequest> patches = requests("PATCH", "/api/v1/ideas");
    // Four choices were made, and two of them were the project already linked. Only the change to
    // g2 and the removal may have reached the server.
    ASSERT_EQ(patches.size(), 2);
    EXPECT_EQ(bodyOf(patches.at(0)), (QJsonObject{{u"field"_s, u"goalId"_s}, {u"value"_s, u"g2"_s}}));
    // Removing the project is sent as a body without a value, not with a null or empty one.
    EXPECT_EQ(bodyOf(patches.at(1)), (QJsonObject{{u"field"_s, u"goalId"_s}}));
    EXPECT_EQ(screen.detail()->projectButton()->text(), u"No project"_s);
}

TEST_F(IdeasViewTest, AFailedRepositoryChangeFallsBackToItsOwnSentence)
{
    serveIdeas({idea(u"i1"_s, u"Offline mode"_s)});
    // This error carries no sentence the screen could show, unlike the refused project change
    // above, so the pane falls back to its own wording.
    serve("PATCH", ideaTarget(u"i1"_s), opaqueErrorReply(500));
    start();
    IdeasView &screen = showLoaded();
    IdeaDetailContent *pane = screen.detail();
    ASSERT_NE(pane, nullptr);
    // The menu has to be filled before its actions can be looked up by name.
    ASSERT_TRUE(eventually([&] { return pane->repositoryMenu()->actions().size() == 3; }));
    action(pane->repositoryMenu(), u"repository-repo-1"_s)->trigger(); // the current one
    EXPECT_FALSE(pane->isRepositorySaving());
    action(pane->repositoryMenu(), u"repository-repo-2"_s)->trigger();
    EXPECT_TRUE(pane->isRepositorySaving());
    EXPECT_FALSE(pane->repositorySpinner()->isHidden());
    EXPECT_EQ(pane->repositoryButton()->text(), u"acme/web"_s);
    ASSERT_TRUE(eventually([&] { return !screen.detail()->isRepositorySaving(); }));
    EXPECT_EQ(screen.detail()->errorText(), u"The Idea repository could not be updated."_s);
    EXPECT_EQ(screen.detail()->repositoryButton()->text(), u"acme/app"_s);
    // A single request shows that choosing the current repository sent nothing.
    ASSERT_EQ(requests("PATCH", "/api/v1/ideas").size(), 1);
    EXPECT_EQ(bodyOf(requests("PATCH", "/api/v1/ideas").first()),
              (QJsonObject{{u"field"_s, u"repositoryConnectionId"_s}, {u"value"_s, u"repo-2"_s}}));
}

TEST_F(IdeasViewTest, TheTitleIsEditedInPlaceAndABlankTitleKeepsTheEditorOpen)
{
    IdeaDTO first = idea(u"i1"_s, u"Offline mode"_s);
    serveIdeas({first});
    IdeaDTO renamed = first;
    renamed.title = u"Offline first"_s;
    serve("PATCH", ideaTarget(u"i1"_s), ideaReply(renamed));
    start();
    IdeasView &screen = showLoaded();
    MacInlineEditableText *title = screen.detail()->titleEditor();

    title->beginEditing();
    // The line edit is asked for once editing has begun, and the same field serves the second try
    // because the blank title leaves it open.
    auto *field = qobject_cast<QLineEdit *>(title->editor());
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, u"   "_s);
    title->commit();
    // The error is set on the title's own editor, which stays open, and nothing is sent.
    ASSERT_TRUE(eventually([&] { return title->saveError().has_value(); }));
    EXPECT_EQ(title->saveError(), std::optional<QString>(u"Idea title cannot be empty."_s));
    EXPECT_TRUE(title->isEditing());
    EXPECT_TRUE(requests("PATCH", "/api/v1/ideas").isEmpty());

    field->selectAll();
    // The spaces around the title are dropped before it is sent: the value, the list's row and the
    // request's body all hold "Offline first".
    QTest::keyClicks(field, u"  Offline first "_s);
    title->commit();
    ASSERT_TRUE(eventually([&] { return !title->isEditing(); }));
    EXPECT_EQ(title->value(), u"Offline first"_s);
    EXPECT_EQ(screen.listModel()->index(0).data().toString(), u"Offline first"_s);
    EXPECT_EQ(bodyOf(requests("PATCH", "/api/v1/ideas").first()),
              (QJsonObject{{u"field"_s, u"title"_s}, {u"value"_s, u"Offline first"_s}}));
}

TEST_F(IdeasViewTest, WhileAnActionRunsTheEditorsAndMenusRest)
{
    IdeaDTO first = idea(u"i1"_s, u"Offline mode"_s);
    serveIdeas({first});
    serve("POST", ideaTarget(u"i1"_s) + "/completed-work", ideaFailureReply(500, "The link failed."));
    start();
    IdeasView &screen = showLoaded();
    // The action is under way until its reply comes, which takes a turn of
    // the event loop: everything below happens before it.
    static const Logger log(u"com.corvane.Corvane"_s, u"tests"_s);
    // Started without waiting for its end, unlike await, so the test can look at the screen
    // meanwhile. The logger is static and so outlives the detached task.
    startDetached(viewModel().linkCompletedWork(userID()), u"test"_s, log);
    // Already true here, so the action marks itself as running before it first waits for a reply.
    ASSERT_TRUE(viewModel().isMutating());
    IdeaDetailContent *pane = screen.detail();
    // Editing is asked for directly, not by a click, to show that the editors themselves refuse
    // it.
    pane->titleEditor()->beginEditing();
    pane->notesEditor()->beginEditing();
    EXPECT_FALSE(pane->titleEditor()->isEditing());
    EXPECT_FALSE(pane->notesEditor()->isEditing());
    EXPECT_FALSE(pane->projectButton()->isEnabled());
    EXPECT_FALSE(pane->repositoryButton()->isEnabled());
    EXPECT_FALSE(pane->actionsButton()->isEnabled());
    EXPECT_FALSE(screen.newIdeaButton()->isEnabled());
    // The task actions stay.
    EXPECT_TRUE(pane->createTaskButton()->isEnabled());
    EXPECT_TRUE(pane->askButton()->isEnabled());
    EXPECT_TRUE(eventually([&] { return !viewModel().isMutating(); }));
    // The action failed, and the title can be edited again all the same.
    EXPECT_TRUE(screen.detail()->titleEditor()->isEditable());
}

// ---- creating, deleting, linking

TEST_F(IdeasViewTest, NewIdeaNeedsASidebarRepositoryAndSelectsTheCreatedIdea)
{
    serveIdeas({idea(u"i1"_s, u"One"_s)});
    serveProjects({project(u"g1"_s, u"Speed"_s)});
    IdeaDTO created = idea(u"i7"_s, u"Offline maps"_s);
    // The first attempt is refused, the second accepted.
    serveOnce("POST", "/api/v1/ideas", ideaFailureReply(422, "An idea needs a title."));
    serve("POST", "/api/v1/ideas", ideaReply(created));
    start();
    IdeasView &screen = showLoaded();

    // All repositories: the alert, no sheet.
    QTest::mouseClick(screen.newIdeaButton(), Qt::LeftButton);
    EXPECT_FALSE(screen.isCreatePresented());
    ASSERT_NE(screen.alert(), nullptr);
    EXPECT_EQ(screen.alert()->windowTitle(), u"Idea action failed"_s);
    EXPECT_EQ(screen.alert()->text(), u"Select a repository in the sidebar before creating an Idea."_s);
    // Closing the alert also clears the screen's error, as the next line checks.
    screen.alert()->buttons().first()->click();
    EXPECT_EQ(screen.actionError(), std::nullopt);

    repositories.select(u"repo-1"_s);
    // Selecting a repository reloads ideas and projects; the sheet is opened once both have
    // settled.
    ASSERT_TRUE(eventually([&] { return !viewModel().isLoading() && screen.goals().size() == 1; }));
    QTest::mouseClick(screen.newIdeaButton(), Qt::LeftButton);
    ASSERT_NE(screen.createSheet(), nullptr);
    IdeaCreateSheet *sheet = screen.createSheet();
    EXPECT_EQ(sheet->repositoryName(), u"acme/app"_s);
    QTest::keyClicks(sheet->titleField(), u"Offline maps"_s);

    // A refusal keeps the sheet with its input under the alert.
    sheet->submit();
    // The refusal arrives with the reply, so the alert is waited for; the sheet must still be open
    // beneath it.
    ASSERT_TRUE(eventually([&] { return screen.alert() != nullptr; }));
    EXPECT_EQ(screen.alert()->text(), u"An idea needs a title."_s);
    EXPECT_TRUE(screen.isCreatePresented());
    EXPECT_EQ(sheet->titleField()->text(), u"Offline maps"_s);
    screen.alert()->buttons().first()->click();

    // The reload after the creation lists it too; the notice stays.
    serveIdeas({created, idea(u"i1"_s, u"One"_s)});
    sheet->submit();
    // The sheet closes on success only, so this wait also tells that the second attempt was
    // accepted.
    ASSERT_TRUE(eventually([&] { return !screen.isCreatePresented(); }));
    EXPECT_EQ(viewModel().selectedIdeaID(), std::optional<QString>(u"i7"_s));
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"i7"_s));
    // value(0) gives an empty string for an empty list, so the check fails instead of reading past
    // the end.
    EXPECT_EQ(rowIds(screen).value(0), u"i7"_s);
    EXPECT_EQ(screen.noticeText(), u"Idea saved."_s);
    ASSERT_TRUE(eventually([&] { return !viewModel().isLoading(); }));
    // Checked a second time after the reload, which must not move the selection away from the new
    // idea.
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"i7"_s));
}

// "New idea" opens with the focus in the title: a title typed at once lands
// there, Space types a space rather than pressing the header's Cancel, and
// the header's Cancel shows its focus ring once Shift+Tab reaches it.
TEST_F(IdeasViewTest, NewIdeaOpensWithTheFocusInTheTitleAndTheHeadersCancelShowsItsRing)
{
    serveIdeas({idea(u"i1"_s, u"One"_s)});
    serveProjects({project(u"g1"_s, u"Speed"_s)});
    start();
    IdeasView &screen = showLoaded();
    repositories.select(u"repo-1"_s);
    ASSERT_TRUE(eventually([&] { return !viewModel().isLoading() && screen.goals().size() == 1; }));
    // QApplication::focusWidget() reports a widget only while a window of the application is
    // active, so the window is activated first.
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    QTest::mouseClick(screen.newIdeaButton(), Qt::LeftButton);
    // A guarded pointer turns null if the sheet is destroyed, so a Space that pressed Cancel would
    // show up as a failed check below and not as a read of a deleted widget.
    const QPointer<IdeaCreateSheet> sheet = screen.createSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::qWait(0);

    EXPECT_EQ(QApplication::focusWidget(), sheet->titleField());
    // The keys go to the window, not to the field, so the focus decides where they land. The space
    // at the end is the key that would press a focused Cancel.
    typeInto(*screen.windowHandle(), u"Offline maps "_s);
    QTest::qWait(0);
    ASSERT_TRUE(screen.isCreatePresented());
    ASSERT_FALSE(sheet.isNull());
    EXPECT_EQ(sheet->titleField()->text(), u"Offline maps "_s);

    QPushButton *headerCancel = sheet->headerCancelButton();
    // Drawn before the button has the focus, to compare with the picture taken after Shift+Tab.
    const QImage resting = headerCancel->grab().toImage();
    QTest::keyClick(screen.windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), headerCancel);
    EXPECT_NE(headerCancel->grab().toImage(), resting) << "no focus ring";
}

// "Ask Corvane" keeps its magnifier off its text, at either zoom: at least
// four points of face between the two, as beside a prominent button's
// symbol.
TEST_F(IdeasViewTest, AskCorvaneKeepsItsMagnifierOffItsText)
{
    serveIdeas({idea(u"i1"_s, u"Offline maps"_s)});
    start();
    for (const double zoom : {1.0, 1.25}) {
        SCOPED_TRACE(zoom);
        // Set before the view is built, so the screen is made at this zoom.
        this->zoom = zoom;
        IdeasView &screen = showLoaded();
        ASSERT_TRUE(showsDetailOf(u"i1"_s));
        QPushButton *ask = screen.detail()->askButton();
        ASSERT_TRUE(ask->isVisibleTo(&screen));
        const QImage picture = ask->grab().toImage();
        // Columns with ink in the text's band, against the face at the
        // button's leading padding.
        const int top = picture.height() / 3;
        // Only the middle third of the height is searched, which keeps the top and bottom edges
        // out: in a picture 30 pixels high, rows 10 to 20.
        const int bottom = picture.height() * 2 / 3;
        QList<bool> ink;
        for (int x = 0; x < picture.width(); ++x) {
            bool found = false;
            for (int y = top; y <= bottom && !found; ++y) {
                // The face is sampled in the same row, so a shade that changes from top to bottom
                // does not count as ink.
                const QColor face = picture.pixelColor(4, y);
                const QColor seen = picture.pixelColor(x, y);
                // The three colour differences are added up, 765 at most; a sum above 90 counts as
                // ink, so faint smoothing at the edges is passed over.
                found = std::abs(seen.red() - face.red()) + std::abs(seen.green() - face.green())
                            + std::abs(seen.blue() - face.blue())
                        > 90;
            }
            // Columns 0 to 4 and the last four never count, which leaves out the button's border.
            // It also means that a clear column follows any ink, so the search for the icon's end
            // finds one.
            ink.append(found && x > 4 && x < picture.width() - 4);
        }
        const qsizetype iconStart = ink.indexOf(true);
        ASSERT_GE(iconStart, 0);
        // Ink in columns 10 to 21 and again from 28 gives a start of 10, an end of 22 and text at
        // 28: a gap of 6 pixels, compared with four points at this zoom.
        const qsizetype iconEnd = ink.indexOf(false, iconStart);
        const qsizetype textStart = ink.indexOf(true, iconEnd);
        ASSERT_GT(textStart, iconEnd);
        EXPECT_GE(textStart - iconEnd, CorvaneSpacing::pixels(4, zoom)) << "icon ends at " << iconEnd;
        view.reset();
    }
}

TEST_F(IdeasViewTest, DeletingAsksFirstThenDropsTheIdeaAndReportsARefusal)
{
    serveIdeas({idea(u"i1"_s, u"One"_s), idea(u"i2"_s, u"Two"_s)});
    // The first deletion is refused, the next accepted. Cancelling comes before both and must not
    // use up the refusal.
    serveOnce("DELETE", ideaTarget(u"i1"_s), ideaFailureReply(403, "Only the owner may delete it."));
    serve("DELETE", ideaTarget(u"i1"_s), FakeReply::json(200, R"({"ok":true})"));
    start();
    IdeasView &screen = showLoaded();
    ASSERT_TRUE(showsDetailOf(u"i1"_s));

    // Opens the confirmation from the idea's menu and returns it for the caller to answer. It uses
    // EXPECT because a failed ASSERT returns without a value, which a function returning the
    // dialog cannot do.
    const auto askToDelete = [&] {
        action(screen.detail()->actionsMenu(), u"deleteIdea"_s)->trigger();
        EXPECT_TRUE(screen.isDeleteConfirmationPresented());
        ConfirmationDialog *box = screen.deleteConfirmation();
        EXPECT_NE(box, nullptr);
        return box;
    };
    // Cancel only closes.
    ConfirmationDialog *box = askToDelete();
    EXPECT_EQ(box->text(), u"Delete this Idea?"_s);
    EXPECT_EQ(box->informativeText(),
              u"This removes the Idea from the selected workspace. Linked Tasks are not deleted."_s);
    // The dialog's buttons are found by object name, not by label or position.
    box->findChild<QPushButton *>(u"cancelDeleteIdea"_s)->click();
    EXPECT_FALSE(screen.isDeleteConfirmationPresented());
    EXPECT_TRUE(requests("DELETE", "/api/v1/ideas").isEmpty());

    // Refused: the alert, the idea stays selected.
    askToDelete()->findChild<QPushButton *>(u"confirmDeleteIdea"_s)->click();
    // The confirmation closes on the click, before the reply is there; only the alert has to be
    // waited for.
    EXPECT_FALSE(screen.isDeleteConfirmationPresented());
    ASSERT_TRUE(eventually([&] { return screen.alert() != nullptr; }));
    EXPECT_EQ(screen.alert()->text(), u"Only the owner may delete it."_s);
    EXPECT_EQ(screen.selection(), std::optional<QString>(u"i1"_s));
    screen.alert()->buttons().first()->click();

    // Deleted: gone from the list, nothing selected until the reload picks.
    serveIdeas({idea(u"i2"_s, u"Two"_s)});
    askToDelete()->findChild<QPushButton *>(u"confirmDeleteIdea"_s)->click();
    // rowOf is negative for an idea that is not listed. Waiting for the action's end as well keeps
    // the checks below off a half-finished state.
    ASSERT_TRUE(eventually([&] { return !viewModel().isMutating() && screen.listModel()->rowOf(u"i1"_s) < 0; }));
    EXPECT_EQ(rowIds(screen), (QStringList{u"i2"_s}));
    // Either nothing or i2 may be selected, depending on whether the reload has come in, so the
    // test asks only that it is not i1 and that screen and model agree.
    EXPECT_NE(screen.selection(), std::optional<QString>(u"i1"_s));
    EXPECT_EQ(screen.selection(), viewModel().selectedIdeaID());
}

TEST_F(IdeasViewTest, LinkingCompletedWorkSendsTheChosenMemberAndClosesTheSheet)
{
    // Replaces the workspace and repositories before start() loads them.
    serveWorkspace(u"personal"_s);
    serveRepositories({u"acme/app"_s, u"acme/web"_s});
    serveIdeas({idea(u"i1"_s, u"Offline mode"_s)});
    serve("POST", ideaTarget(u"i1"_s) + "/completed-work",
          FakeReply::json(200, R"({"task":{"id":"t9","title":"Offline mode","status":"done"}})"));
    start();
    IdeasView &screen = showLoaded();
    action(screen.detail()->actionsMenu(), u"linkCompletedWork"_s)->trigger();
    ASSERT_NE(screen.linkSheet(), nullptr);
    LinkCompletedWorkSheet *sheet = screen.linkSheet();
    EXPECT_EQ(sheet->subtitle(), u"Who completed Offline mode?"_s);
    // The button is not enabled at once, so the test waits until the sheet can be submitted before
    // reading its choice.
    ASSERT_TRUE(eventually([&] { return sheet->submitButton()->isEnabled(); }));
    const QString chosen = sheet->selectedMemberID();
    // The member chosen from the start is the signed-in user. The ids may differ in letter case,
    // so they are compared in upper case, while the request must carry the sheet's own spelling.
    EXPECT_EQ(chosen.toUpper(), userID());
    QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !screen.isLinkCompletedWorkPresented(); }));
    const QList<RecordedRequest> posts = requests("POST", "/api/v1/ideas/i1/completed-work");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(bodyOf(posts.first()), (QJsonObject{{u"executorUserId"_s, chosen}}));
    // The notice may come after the sheet has closed, so it is waited for separately.
    EXPECT_TRUE(eventually([&] { return screen.noticeText() == u"Completed work linked."_s; }));
}

TEST_F(IdeasViewTest, LeavingTheScreenDropsTheAlertAndTheModelsMessages)
{
    serveIdeas({idea(u"i1"_s, u"One"_s)});
    start();
    IdeasView &screen = showLoaded();
    // With no repository selected this raises the alert instead of opening the sheet, which is a
    // short way to get one.
    screen.startNewIdea();
    ASSERT_NE(screen.alert(), nullptr);
    viewModel().showNotice(u"Idea saved."_s, u"i1"_s);
    EXPECT_EQ(screen.noticeText(), u"Idea saved."_s);
    // Hidden but not destroyed, so the screen can still be asked for its error afterwards.
    screen.hide();
    EXPECT_EQ(screen.actionError(), std::nullopt);
    EXPECT_EQ(viewModel().noticeMessage(), std::nullopt);
}

} // namespace
} // namespace corvane::testing
