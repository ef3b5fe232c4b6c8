/*
 * Checks the main shell in two layers: first the plain functions that work out badge counts, error
 * texts, composer inputs and question texts, then a real MainShellView over a real model that is
 * fed prepared HTTP replies. A test that needs a signed-in workspace registers its replies, makes
 * the model, signs in and only then shows the shell, because signing in already sends requests.
 * Clicks, keys and direct calls go in; the selection, the detail screen and the model's state are
 * read back. Results that arrive through the event loop are awaited with eventually() before they
 * are checked.
 */
#include "ui/kit/KitTesting.h"

#include "app/model/AppModelTestSupport.h"
#include "app/ui/MainShellView.h"
#include "ui/widgets/PlaceholderView.h"
#include "app/ui/RootDestination.h"
#include "app/ui/ShellPresentation.h"
#include "app/ui/SidebarRow.h"
#include "app/ui/StartupContentView.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "features/codebase/AskCodebaseViewModel.h"
#include "features/codebase/ui/AskCodebaseView.h"
#include "features/codebase/ui/CodebaseView.h"
#include "features/composer/ui/NewTaskSheet.h"
#include "features/ideas/IdeasViewModel.h"
#include "features/ideas/ui/IdeasView.h"
#include "features/projects/ui/GoalDetailHost.h"
#include "features/projects/ui/GoalOverviewContent.h"
#include "features/review/ReviewWindowCoordinator.h"
#include "records/RecordCodec.h"
#include "features/projects/ui/GoalsView.h"
#include "features/review/ui/ReviewsView.h"
#include "features/settings/ui/SettingsPlaceholderView.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "features/tasks/TasksViewModel.h"
#include "features/tasks/ui/TaskDetailActionArea.h"
#include "features/tasks/ui/TaskDetailView.h"
#include "features/tasks/ui/TaskListStateViews.h"
#include "features/tasks/ui/TasksView.h"
#include "features/tasks/ui/TasksViewTestSupport.h"
#include "support/WidgetTesting.h"
#include "ui/kit/CorvanePalette.h"

#include <QAbstractButton>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using testing::await;
using testing::eventually;

// Collects the texts of all labels below the widget at any depth, hidden ones included. A null
// widget gives an empty list, so a missing screen fails the caller's expectation and does not
// crash the test run.
QStringList labelTexts(const QWidget *widget)
{
    QStringList texts;
    if (!widget)
        return texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

// ---- destinations

TEST(RootDestinationTest, HasSevenCasesWithTheirRawValuesAndTitlesInSidebarOrder)
{
    struct Case {
        RootDestination destination;
        const char16_t *rawValue;
        const char16_t *title;
    };
    // The order of this table is part of the test, since it is compared with allCases() index by
    // index. Raw value and title are not interchangeable: the destination titled Projects has the
    // raw value goals.
    const Case cases[] = {
        {RootDestination::tasks, u"tasks", u"Tasks"},       {RootDestination::myTasks, u"myTasks", u"My tasks"},
        {RootDestination::goals, u"goals", u"Projects"},    {RootDestination::ideas, u"ideas", u"Ideas"},
        {RootDestination::reviews, u"reviews", u"Reviews"}, {RootDestination::codebase, u"codebase", u"Codebase"},
        {RootDestination::settings, u"settings", u"Settings"},
    };
    // Must stop the test on a mismatch: the loop runs over this table's length, and a shorter
    // allCases() would be read out of range.
    ASSERT_EQ(rootDestination::allCases().size(), std::size(cases));
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case &expected = cases[index];
        EXPECT_EQ(rootDestination::allCases().at(static_cast<qsizetype>(index)), expected.destination);
        EXPECT_EQ(rootDestination::rawValue(expected.destination), QString::fromUtf16(expected.rawValue));
        EXPECT_EQ(rootDestination::title(expected.destination), QString::fromUtf16(expected.title));
        // Closes the round trip: a raw value read back must give the case it came from, so two
        // cases can't share one raw value.
        EXPECT_EQ(rootDestination::fromRawValue(QString::fromUtf16(expected.rawValue)), expected.destination);
    }
}

TEST(RootDestinationTest, OnlyAnExactRawValueNamesADestination)
{
    // Near misses of several kinds: a title in place of a raw value, wrong capitals, a leading
    // space and a null string. A lookup that trimmed its input or ignored case would accept some
    // of them.
    for (const QString &text : {u"Tasks"_s, u"Projects"_s, u"projects"_s, u"GOALS"_s, u"mytasks"_s, QString(),
                               u" goals"_s})
        EXPECT_FALSE(rootDestination::fromRawValue(text).has_value()) << text.toStdString();
}

// ---- what the shell works out

TaskDTO taskWithStatus(TaskStatus status)
{
    // The status is what the count depends on, so the tasks can share one id.
    TaskDTO task;
    task.id = QStringLiteral("t");
    task.status = status;
    return task;
}

TEST(ShellPresentationTest, CountsOnlyTasksWaitingOnTheUserAndCapsTheBadgeAt99)
{
    QList<TaskDTO> tasks;
    // These five statuses must add nothing. The three added further down go into the same list, so
    // the second count is 3 out of 8 tasks.
    for (const TaskStatus status : {TaskStatus::working, TaskStatus::todo, TaskStatus::done, TaskStatus::stopped,
                                    TaskStatus::archived})
        tasks.append(taskWithStatus(status));
    EXPECT_EQ(shell::attentionCount(tasks), 0);
    for (const TaskStatus status : {TaskStatus::needsYou, TaskStatus::readyForReview, TaskStatus::failed})
        tasks.append(taskWithStatus(status));
    EXPECT_EQ(shell::attentionCount(tasks), 3);

    // The pairs sit on both sides of each limit: 0 gives no text at all, 99 is still written out,
    // and 100 is the first count shown as 99+.
    const std::pair<int, const char *> badges[] = {{0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {2500, "99+"}};
    for (const auto &[count, text] : badges)
        EXPECT_EQ(shell::attentionBadgeText(count), QString::fromLatin1(text)) << count;
}

TEST(ShellPresentationTest, TheRetryControlShowsTheFirstErrorPresentWithTheModelsFirst)
{
    const std::optional<QString> none;
    const QString setup = QStringLiteral("Workspace setup could not be confirmed.");
    const QString workspace = QStringLiteral("Workspaces could not be loaded.");
    const QString repository = QStringLiteral("Repositories could not be loaded.");
    // Each of these calls drops the error that won in the one before, so the next in rank must
    // take its place. With no error left the result is nullopt, not an empty string.
    EXPECT_EQ(shell::contextErrorText(setup, workspace, repository), setup);
    EXPECT_EQ(shell::contextErrorText(none, workspace, repository), workspace);
    EXPECT_EQ(shell::contextErrorText(none, none, repository), repository);
    EXPECT_EQ(shell::contextErrorText(none, none, none), std::nullopt);
}

// Builds an idea with a fixed id, title and project. The description stays optional, because
// nullopt and an empty string lead to different composer texts.
IdeaDTO idea(std::optional<QString> description, std::optional<QString> repositoryID = std::nullopt)
{
    IdeaDTO value;
    value.id = QStringLiteral("idea-1");
    value.title = QStringLiteral("Offline mode");
    value.description = std::move(description);
    value.goalId = QStringLiteral("goal-1");
    if (repositoryID)
        value.repository = RepositorySummaryDTO{.id = *repositoryID, .name = u"app"_s, .fullName = u"acme/app"_s};
    return value;
}

TEST(ShellPresentationTest, ATaskFromAnIdeaKeepsAnEmptyDescriptionAndExploresOnlyAMissingOne)
{
    // The second argument is the repository filter, and nullopt means that all repositories are
    // shown. With no description on the idea, the text is made from the title.
    const shell::ComposerInputs absent = shell::composerForIdea(idea(std::nullopt), std::nullopt);
    EXPECT_EQ(absent.description, QStringLiteral("Explore this idea: Offline mode"));
    EXPECT_EQ(absent.title, QStringLiteral("Offline mode"));
    EXPECT_EQ(absent.ideaID, QStringLiteral("idea-1"));
    EXPECT_EQ(absent.goalID, QStringLiteral("goal-1"));
    EXPECT_EQ(absent.repositoryID, std::nullopt); // all repositories shown, none on the idea

    // An empty description counts as present. Testing it with isEmpty() in place of has_value()
    // would bring the "Explore this idea" sentence back here.
    EXPECT_EQ(shell::composerForIdea(idea(QString()), std::nullopt).description, QString());
    // The idea's own repository wins over the filter; without one the filter is used.
    EXPECT_EQ(shell::composerForIdea(idea(u"x"_s, u"repo-idea"_s), u"repo-filter"_s).repositoryID, u"repo-idea"_s);
    EXPECT_EQ(shell::composerForIdea(idea(u"x"_s), u"repo-filter"_s).repositoryID, u"repo-filter"_s);
}

TEST(ShellPresentationTest, ATaskForAProjectPresetsTheRepositoryByTheProjectsRepositories)
{
    const auto repository = [](const char16_t *id) {
        return RepositorySummaryDTO{.id = QString::fromUtf16(id), .name = u"r"_s, .fullName = u"acme/r"_s};
    };
    GoalDTO two;
    two.id = QStringLiteral("goal-2");
    two.repositories = {repository(u"repo-a"), repository(u"repo-b")};
    GoalDTO one;
    one.id = QStringLiteral("goal-1");
    one.repositories = {repository(u"repo-only")};
    // Has the same id as the project above but another repository, so the result shows which of
    // the two was read: repo-detail from the selected detail, repo-only from the list.
    GoalDetailDTO selectedOne;
    selectedOne.id = QStringLiteral("goal-1");
    selectedOne.repositories = {repository(u"repo-detail")};

    // One call of composerForProject: detail is the project selected at the moment, if there is
    // one, and current is the repository filter.
    struct Case {
        const char *name;
        QString goalID;
        std::optional<GoalDetailDTO> detail;
        std::optional<QString> current;
        std::optional<QString> expected;
    };
    // A detail whose id matches wins over the list entry. A project with exactly one repository
    // presets that one, even against the filter; with two, or when the project is unknown, the
    // filter stays, even if it is empty or names a repository outside the project. In the last row
    // the detail belongs to goal-1, not goal-9, so its repository must not be used.
    const Case cases[] = {
        {"two repositories, all shown", u"goal-2"_s, std::nullopt, std::nullopt, std::nullopt},
        {"two repositories, filter is one", u"goal-2"_s, std::nullopt, u"repo-b"_s, u"repo-b"_s},
        {"two repositories, filter outside", u"goal-2"_s, std::nullopt, u"repo-x"_s, u"repo-x"_s},
        {"one repository", u"goal-1"_s, std::nullopt, u"repo-x"_s, u"repo-only"_s},
        {"selected detail is the project", u"goal-1"_s, selectedOne, std::nullopt, u"repo-detail"_s},
        {"unknown project keeps the filter", u"goal-9"_s, selectedOne, u"repo-x"_s, u"repo-x"_s},
    };
    for (const Case &c : cases) {
        // The list holds goal-2 before goal-1, so a lookup that took the first entry instead of
        // matching the id would fail the goal-1 rows.
        const shell::ComposerInputs inputs = shell::composerForProject(c.goalID, c.detail, {two, one}, c.current);
        EXPECT_EQ(inputs.repositoryID, c.expected) << c.name;
        EXPECT_EQ(inputs.goalID, c.goalID) << c.name;
        // A project presets the repository and the project alone. Anything else filled in here
        // would carry text into a task that did not start from an idea or an answer.
        EXPECT_TRUE(inputs.title.isEmpty() && !inputs.ideaID && !inputs.sourceContext) << c.name;
    }
}

TEST(ShellPresentationTest, TheQuestionAboutAnIdeaIsTrimmed)
{
    IdeaDTO blank;
    // With neither title nor description nothing follows "Idea:", and the expected text has no
    // space after the colon either. In the second case the line break that ends the description
    // must go, while those inside the text stay.
    EXPECT_EQ(shell::questionAboutIdea(blank), QStringLiteral("Help me understand this idea in the repository.\n\nIdea:"));
    EXPECT_EQ(shell::questionAboutIdea(idea(u"Works without a network.\n"_s)),
              QStringLiteral("Help me understand this idea in the repository.\n\nIdea: Offline mode\n"
                             "Works without a network."));
}

// ---- the shell on the real model

class MainShellTest : public testing::AppModelTest {
protected:
    // Sets the colours only. The model is not made here, so that a test can register its replies
    // before it calls makeModel().
    void SetUp() override { testing::useLook(ColorScheme::dark); }

    // Needs makeModel() first, since the model is dereferenced. A second call replaces the shell
    // and destroys the earlier one, so a reference from an earlier call must not be used after it.
    MainShellView &showShell(RootDestination selection = RootDestination::tasks, double scale = 1.0)
    {
        shellView = std::make_unique<MainShellView>(*model, selection, scale);
        // Larger than the minimum of 900 by 560 that the shell has at scale 1.0, so the size is
        // not raised to the minimum.
        shellView->resize(1100, 720);
        shellView->show();
        return *shellView;
    }

    // As a member of the derived class it is destroyed before the members of the base class, so
    // the shell goes before the model it was built on.
    std::unique_ptr<MainShellView> shellView;
};

TEST_F(MainShellTest, WhileTheContextIsNotReadyOnlySettingsShowsItsScreen)
{
    // No signIn() follows, which leaves the context not ready for the whole test. The assertion
    // below makes sure of it, as the rest would mean nothing otherwise.
    makeModel();
    ASSERT_FALSE(model->contextLoad().isContextReady());
    MainShellView &view = showShell();
    ASSERT_NE(qobject_cast<StartupContentView *>(view.detailScreen()), nullptr);
    EXPECT_TRUE(labelTexts(view.detailScreen()).contains(QStringLiteral("Loading Tasks…")));

    // Created before the click so that it catches the signal. The count of 1 also shows that a
    // single click does not announce the selection twice.
    QSignalSpy selections(&view, &MainShellView::selectionChanged);
    QTest::mouseClick(view.row(RootDestination::settings), Qt::LeftButton);
    EXPECT_EQ(selections.count(), 1);
    EXPECT_EQ(view.selection(), RootDestination::settings);
    // detailScreen() is asked again after the click, because the startup view read before it has
    // been replaced by another widget.
    EXPECT_EQ(view.detailScreen()->objectName(), QStringLiteral("screen-settings"));
    ASSERT_NE(qobject_cast<SettingsPlaceholderView *>(view.detailScreen()), nullptr);
    const auto *header = view.detailScreen()->findChild<QLabel *>(QStringLiteral("settingsSidebarHeader"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), QStringLiteral("Settings"));
}

TEST_F(MainShellTest, SettingsDimsTheOtherRowsAndOnlyTheSelectedRowReadsSelected)
{
    makeModel();
    MainShellView &view = showShell();
    // Settings comes first on purpose: moving on to Ideas then has to bring the dimmed rows back
    // to full opacity, which a fresh shell on Ideas would not show.
    for (const RootDestination selected : {RootDestination::settings, RootDestination::ideas}) {
        view.setSelection(selected);
        for (const RootDestination destination : rootDestination::allCases()) {
            const SidebarRow *row = view.row(destination);
            ASSERT_NE(row, nullptr);
            // With Settings selected, the six other rows are expected dimmed and Settings itself
            // at 1.0. With Ideas selected, all seven are expected at 1.0.
            const double expectedOpacity = selected == RootDestination::settings && destination != selected
                ? MainShellView::dimmedRowOpacity
                : 1.0;
            EXPECT_DOUBLE_EQ(row->rowOpacity(), expectedOpacity);
            EXPECT_TRUE(row->isEnabled()); // dimmed rows stay clickable
            EXPECT_EQ(row->accessibleDescription(),
                      destination == selected ? QStringLiteral("Selected") : QString());
            EXPECT_EQ(row->text(), rootDestination::title(destination));
        }
    }
    // No task loaded: the Tasks row carries no count.
    EXPECT_TRUE(view.row(RootDestination::tasks)->badgeText().isEmpty());
}

TEST_F(MainShellTest, EachDestinationShowsItsScreenOnceTheContextIsReady)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    ASSERT_TRUE(model->contextLoad().isContextReady());
    MainShellView &view = showShell();
    for (const RootDestination destination : rootDestination::allCases()) {
        // Goes through the real sidebar row, not setSelection(), so the row's connection to the
        // shell is tested along with the screen it leads to.
        QTest::mouseClick(view.row(destination), Qt::LeftButton);
        ASSERT_EQ(view.selection(), destination);
        // The two task screens, each with its refresh item in the toolbar.
        const auto *refresh = view.findChild<QToolButton *>(QStringLiteral("refreshTasks"));
        if (destination == RootDestination::tasks || destination == RootDestination::myTasks) {
            const auto *screen = qobject_cast<TasksView *>(view.detailScreen());
            ASSERT_NE(screen, nullptr);
            // Tasks and My tasks use the same screen class. The ownership picker tells them apart:
            // it exists on My tasks and is null on Tasks.
            EXPECT_EQ(screen->ownershipPicker() != nullptr, destination == RootDestination::myTasks);
            ASSERT_NE(refresh, nullptr);
            // Going from Tasks to My tasks builds a second screen, so the first one's refresh item
            // must be gone by now or two would be found.
            EXPECT_EQ(view.findChildren<QToolButton *>(QStringLiteral("refreshTasks")).size(), 1);
            continue;
        }
        // The toolbar item has to leave together with the task screen. It is looked up by name in
        // the whole shell, so even a hidden leftover would be found here.
        EXPECT_EQ(refresh, nullptr);
        if (destination == RootDestination::reviews) {
            EXPECT_NE(qobject_cast<ReviewsView *>(view.detailScreen()), nullptr);
            continue;
        }
        if (destination == RootDestination::goals) {
            EXPECT_NE(qobject_cast<GoalsView *>(view.detailScreen()), nullptr);
            continue;
        }
        if (destination == RootDestination::ideas) {
            EXPECT_NE(qobject_cast<IdeasView *>(view.detailScreen()), nullptr);
            continue;
        }
        if (destination == RootDestination::codebase) {
            EXPECT_NE(qobject_cast<CodebaseView *>(view.detailScreen()), nullptr);
            continue;
        }
        if (destination == RootDestination::settings) {
            EXPECT_NE(qobject_cast<SettingsPlaceholderView *>(view.detailScreen()), nullptr);
            EXPECT_FALSE(view.newTaskButton()->isVisible());
            // Nothing in the toolbar, and no empty band of it above the page.
            const QWidget *detail = view.findChild<QWidget *>(QStringLiteral("detail"));
            ASSERT_NE(detail, nullptr);
            // Maps the page's top left corner into the detail column. Any toolbar height left
            // above the page would make y greater than 0.
            EXPECT_EQ(view.detailScreen()->mapTo(detail, QPoint(0, 0)).y(), 0);
            continue;
        }
        const shell::Placeholder expected = shell::placeholderFor(destination);
        const QStringList texts = labelTexts(view.detailScreen());
        EXPECT_TRUE(texts.contains(expected.title) && texts.contains(expected.message))
            << rootDestination::rawValue(destination).toStdString() << ": " << texts.join(u'|').toStdString();
        // The toolbar's New Task is absent on Settings and usable elsewhere,
        // since the model has its task list's model.
        EXPECT_EQ(view.newTaskButton()->isVisible(), destination != RootDestination::settings);
        EXPECT_TRUE(view.newTaskButton()->isEnabled());
    }
    // The loop ends on Settings, where the button is hidden. Its tooltip can be read all the same,
    // as a tooltip does not depend on visibility.
    EXPECT_EQ(view.newTaskButton()->toolTip(), QStringLiteral("Create a new task (Ctrl+N)"));
}

TEST_F(MainShellTest, TheEmptyTaskListsNewTaskOpensTheComposer)
{
    serveReadyWorkspace();
    // Registered before the model exists, so that the first load of the list gets the empty reply
    // that the empty view needs.
    serve("GET", "/api/v1/tasks", jsonReply(200, QJsonObject{{u"tasks"_s, QJsonArray{}}}));
    makeModel();
    signIn();
    MainShellView &view = showShell();
    const auto *screen = qobject_cast<TasksView *>(view.detailScreen());
    ASSERT_NE(screen, nullptr);
    // The list arrives through the event loop. Until it has, the empty view is not shown and there
    // is no button to click.
    ASSERT_TRUE(eventually([&] { return screen->emptyView()->isVisible(); }));
    ASSERT_TRUE(screen->emptyView()->canCreate());
    QTest::mouseClick(screen->emptyView()->createButton(), Qt::LeftButton);
    // Checks the state and the widget separately: the flag could be set without a sheet being
    // created or shown.
    EXPECT_TRUE(view.isNewTaskPresented());
    ASSERT_NE(view.newTaskSheet(), nullptr);
    EXPECT_TRUE(view.newTaskSheet()->isVisible());
}

TEST_F(MainShellTest, TheTasksRowCountsTheTasksWaitingOnTheUserAsTheListChanges)
{
    serveReadyWorkspace();
    // needs_you, ready_for_review and failed wait on the user.
    const auto serveWaiting = [this](int waiting) {
        QJsonArray tasks;
        const QString statuses[] = {u"needs_you"_s, u"ready_for_review"_s, u"failed"_s};
        // The three statuses take turns, so waiting = 2 gives one needs_you and one
        // ready_for_review, and 99 gives 33 of each. Four tasks that must not count are added to
        // any number.
        for (int index = 0; index < waiting; ++index) {
            tasks.append(QJsonObject{{u"id"_s, u"t-%1"_s.arg(index)},
                                     {u"title"_s, u"Task %1"_s.arg(index)},
                                     {u"status"_s, statuses[index % 3]},
                                     {u"executor"_s, QJsonObject{{u"type"_s, u"corvane"_s}}},
                                     {u"attentionRequired"_s, true},
                                     {u"validationStatus"_s, u"none"_s},
                                     {u"priority"_s, u"normal"_s},
                                     {u"createdAt"_s, u"2026-12-01T09:00:00Z"_s},
                                     {u"updatedAt"_s, u"2026-12-01T09:00:00Z"_s}});
        }
        // Work in progress and finished work never count.
        for (const QString &status : {u"working"_s, u"done"_s, u"todo"_s, u"stopped"_s}) {
            // The prefix keeps these ids apart from t-0, t-1 and so on, so that no task in the
            // reply shares an id with another.
            tasks.append(QJsonObject{{u"id"_s, u"other-"_s + status},
                                     {u"title"_s, status},
                                     {u"status"_s, status},
                                     {u"executor"_s, QJsonObject{{u"type"_s, u"corvane"_s}}},
                                     {u"attentionRequired"_s, false},
                                     {u"validationStatus"_s, u"none"_s},
                                     {u"priority"_s, u"normal"_s},
                                     {u"createdAt"_s, u"2026-11-01T09:00:00Z"_s},
                                     {u"updatedAt"_s, u"2026-11-01T09:00:00Z"_s}});
        }
        serve("GET", "/api/v1/tasks", jsonReply(200, QJsonObject{{u"tasks"_s, tasks}}));
    };
    // The first list is not empty: it holds the four tasks that do not wait on the user, and the
    // badge must still have no text.
    serveWaiting(0);
    makeModel();
    signIn();
    ASSERT_TRUE(model->contextLoad().isContextReady());
    MainShellView &view = showShell();
    TasksViewModel &tasks = *model->tasksViewModel();
    ASSERT_TRUE(eventually([&] { return tasks.loadState() == CollectionLoadState::loaded; }));
    EXPECT_EQ(view.row(RootDestination::tasks)->badgeText(), QString());

    const struct {
        int waiting;
        // The order matters as well as the values. After 250 comes 0, so the badge has to clear
        // again, and then 2, so it has to come back; a badge that could only grow would fail.
        const char16_t *badge;
    } cases[] = {{1, u"1"}, {99, u"99"}, {100, u"99+"}, {250, u"99+"}, {0, u""}, {2, u"2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.waiting);
        serveWaiting(c.waiting);
        // The badge is read right after the refresh has ended, without polling, so the shell must
        // have followed the list's change by then.
        await(tasks.refreshAll(std::nullopt, false, TaskOwnershipFilter::all));
        EXPECT_EQ(view.row(RootDestination::tasks)->badgeText(), QString::fromUtf16(c.badge));
    }
}

TEST_F(MainShellTest, AFailedLoadShowsTheRetryControlWithTheModelsSentenceAndRetries)
{
    serveReadyWorkspace();
    // A later serve() for the same route takes the place of the earlier reply, so this line must
    // come after serveReadyWorkspace(). Calling that again further down brings the good reply
    // back.
    serve("GET", "/api/v1/workspaces", errorReply(500));
    makeModel();
    signIn();
    // The tooltip check below dereferences this error, so the test must stop here if the failed
    // load has left none.
    ASSERT_TRUE(model->contextLoad().workspaceSetupError().has_value());
    MainShellView &view = showShell();
    auto *retry = view.findChild<QToolButton *>(QStringLiteral("retryContextLoading"));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisible());
    EXPECT_EQ(retry->text(), QStringLiteral("Retry context loading"));
    // The tooltip is expected to hold the sentence in its HTML-escaped form. Comparing the plain
    // text would fail as soon as a sentence contained a character such as & or <.
    EXPECT_TRUE(retry->toolTip().contains(model->contextLoad().workspaceSetupError()->toHtmlEscaped()))
        << retry->toolTip().toStdString();

    const qsizetype before = countOf("GET", "/api/v1/workspaces");
    // The good replies must be in place before the click, because the click starts the new
    // request.
    serveReadyWorkspace();
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return model->contextLoad().isContextReady(); }));
    // A higher count shows that the button really asked the server again, not just that the
    // control went away.
    EXPECT_GT(countOf("GET", "/api/v1/workspaces"), before);
    EXPECT_FALSE(retry->isVisible());
}

TEST_F(MainShellTest, OneProgressBarShowsWhileEitherContextLoads)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    MainShellView &view = showShell();
    auto *loading = view.findChild<QProgressBar *>(QStringLiteral("contextLoading"));
    ASSERT_NE(loading, nullptr);
    EXPECT_FALSE(loading->isVisible());
    // Both contexts share this one bar. A second bar for the repositories would pass the
    // visibility checks but fail here.
    EXPECT_EQ(view.findChildren<QProgressBar *>().size(), 1);

    // The stalled reply keeps the repository request open, so the loading state lasts while the
    // checks run and does not depend on timing.
    serve("GET", "/api/v1/repositories", testing::FakeReply{.body = "{}", .stall = true});
    // Started detached on purpose: awaiting it would wait for a request that does not finish, and
    // the test would never reach its checks.
    AppModel::startDetached(model->contextLoad().selectWorkspace(QStringLiteral("ws-1")), QStringLiteral("switch"));
    ASSERT_TRUE(eventually([&] { return model->repositoryContext().isLoading(); }));
    EXPECT_TRUE(loading->isVisible());
    // The detail column waits as well, except on Settings.
    EXPECT_NE(qobject_cast<StartupContentView *>(view.detailScreen()), nullptr);
}

TEST_F(MainShellTest, OpeningAnIdeaShowsTheIdeasScreenWithThatIdeaSelected)
{
    serveReadyWorkspace();
    const QJsonObject opened{{u"id"_s, u"i-7"_s},
                             {u"title"_s, u"Offline mode"_s},
                             {u"createdAt"_s, u"2026-12-01T09:00:00Z"_s},
                             {u"updatedAt"_s, u"2026-12-01T09:00:00Z"_s}};
    // The list is empty, so i-7 can't be picked from it. Its detail has to come from the idea's
    // own route, and the selection must hold although no row matches.
    serve("GET", "/api/v1/ideas", jsonReply(200, QJsonObject{{u"ideas"_s, QJsonArray{}}}));
    serve("GET", "/api/v1/ideas/i-7", jsonReply(200, QJsonObject{{u"idea"_s, opened}}));
    makeModel();
    signIn();
    // Starts on another screen, so that Ideas being selected afterwards can only come from
    // openIdea().
    MainShellView &view = showShell(RootDestination::goals);
    view.openIdea(u"i-7"_s);
    EXPECT_EQ(view.selection(), RootDestination::ideas);
    EXPECT_NE(qobject_cast<IdeasView *>(view.detailScreen()), nullptr);
    // The selection changes at once, but the detail needs a request, so it is awaited before the
    // selected id is read.
    ASSERT_TRUE(eventually([&] { return model->ideasViewModel()->selectedIdeaDetail().has_value(); }));
    EXPECT_EQ(model->ideasViewModel()->selectedIdeaID(), std::optional<QString>(u"i-7"_s));
}

TEST_F(MainShellTest, TheProjectsDetailReadsTheSignedInUserThroughTheShell)
{
    serveReadyWorkspace();
    const GoalDTO row{.id = u"g-1"_s,
                      .name = u"Offline sync"_s,
                      .status = GoalStatus::active,
                      .createdAt = u"2026-12-01T09:00:00Z"_s,
                      .updatedAt = u"2026-12-01T09:00:00Z"_s};
    // Copies the fields of the row, so that the list and the detail describe one project and the
    // ids match.
    const GoalDetailDTO detail{.id = row.id,
                               .name = row.name,
                               .status = row.status,
                               .createdAt = row.createdAt,
                               .updatedAt = row.updatedAt};
    // json::encode() gives the bare object. The list reply wraps it in an array under "goals", the
    // detail reply puts it directly under "goal".
    serve("GET", "/api/v1/goals", testing::FakeReply::json(200, "{\"goals\":[" + json::encode(row) + "]}"));
    serve("GET", "/api/v1/goals/g-1", testing::FakeReply::json(200, "{\"goal\":" + json::encode(detail) + "}"));
    makeModel();
    signIn();
    MainShellView &view = showShell(RootDestination::goals);
    auto *screen = qobject_cast<GoalsView *>(view.detailScreen());
    ASSERT_NE(screen, nullptr);
    // The test selects no project itself; the screen has to settle on g-1 and load it. Until the
    // detail is there overview() is null, and the last check dereferences it.
    ASSERT_TRUE(eventually([&] { return screen->detailHost()->overview() != nullptr; }));
    ASSERT_TRUE(model->userProfile().has_value());
    EXPECT_EQ(screen->detailHost()->overview()->inputs().currentUserID, std::optional(model->userProfile()->userId));
}

TEST_F(MainShellTest, NewTaskIsDisabledWhileATaskActionRuns)
{
    serveReadyWorkspace();
    testing::FakeReply slowArchive = jsonReply(200, QJsonObject{{u"ok"_s, true}});
    // Leaves time to look at the shell while the action runs. With an immediate reply the disabled
    // state could be over before it was checked.
    slowArchive.delay = std::chrono::milliseconds(300);
    serve("POST", "/api/v1/tasks/t-1/archive", slowArchive);
    makeModel();
    signIn();
    MainShellView &view = showShell();
    ASSERT_TRUE(view.newTaskButton()->isEnabled());

    AppModel::startDetached(model->tasksViewModel()->archiveTask(u"t-1"_s), u"test.archive"_s);
    // No turn of the event loop lies between the start and this line, so the action has to mark
    // itself as running before its first wait. The button must have followed in the same step.
    ASSERT_TRUE(model->tasksViewModel()->isMutating());
    EXPECT_FALSE(view.newTaskButton()->isEnabled());
    // The shortcut is a second way to the composer and has to be held back just like the button.
    QTest::keyClick(&view, Qt::Key_N, Qt::ControlModifier);
    EXPECT_FALSE(view.isNewTaskPresented());

    ASSERT_TRUE(eventually([&] { return !model->tasksViewModel()->isMutating(); }));
    EXPECT_TRUE(view.newTaskButton()->isEnabled());
    // The same key press now works, which shows that its silence above came from the running
    // action and not from a key that never reached the shell.
    QTest::keyClick(&view, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(view.isNewTaskPresented());
}

TEST_F(MainShellTest, ATaskOpenedFromAnotherScreenStaysSelectedAndItsHeldRepositoryBecomesTheFilter)
{
    serveReadyWorkspace();
    serve("GET", "/api/v1/repositories",
          jsonReply(200, QJsonObject{{u"repositories"_s,
                                      QJsonArray{QJsonObject{{u"id"_s, u"repo-app"_s}, {u"provider"_s, u"github"_s},
                                                             {u"owner"_s, u"acme"_s}, {u"name"_s, u"app"_s},
                                                             {u"fullName"_s, u"acme/app"_s}, {u"connected"_s, true}},
                                                 QJsonObject{{u"id"_s, u"repo-web"_s}, {u"provider"_s, u"github"_s},
                                                             {u"owner"_s, u"acme"_s}, {u"name"_s, u"web"_s},
                                                             {u"fullName"_s, u"acme/web"_s}, {u"connected"_s, true}}}}}));
    // The task names its repository by full name, while the filter holds an id. Opening it must
    // therefore turn acme/web into repo-web through the loaded repositories, which is why two of
    // them are served above.
    const testing::ListedTask onWeb{.id = u"t-2"_s, .title = u"Speed up search"_s, .repository = u"acme/web"_s};
    const testing::ListedTask elsewhere{.id = u"t-3"_s, .title = u"Not listed"_s, .repository = u"acme/web"_s};
    // Neither is in the list the task screen loads.
    serve("GET", "/api/v1/tasks", jsonReply(200, QJsonObject{{u"tasks"_s, QJsonArray{}}}));
    serve("GET", "/api/v1/tasks/t-2", jsonReply(200, onWeb.detailJSON()));
    serve("GET", "/api/v1/tasks/t-3", jsonReply(200, elsewhere.detailJSON()));
    makeModel();
    signIn();
    TasksViewModel &tasks = *model->tasksViewModel();
    // The detail of t-2 is held already (it was looked at before).
    tasks.selectTask(u"t-2"_s);
    ASSERT_TRUE(eventually([&] { return tasks.selectedTaskDetail().has_value(); }));
    // Clearing the selection leaves the loaded detail held. openTask() then has to make the
    // selection itself and can read the repository without a request.
    tasks.selectTask(std::nullopt);
    MainShellView &view = showShell(RootDestination::reviews);

    view.openTask(u"t-2"_s);
    EXPECT_EQ(view.selection(), RootDestination::tasks);
    EXPECT_EQ(model->repositoryContext().selectedRepositoryID(), std::optional<QString>(u"repo-web"_s));
    // Opened, not picked in the list: the filtered list that leaves it out
    // keeps it selected.
    ASSERT_TRUE(eventually([&] { return tasks.loadState() == CollectionLoadState::loaded; }));
    // Waiting for the loaded list is what gives this check its worth: the empty list has arrived
    // by now and could have dropped a task it does not contain.
    EXPECT_EQ(tasks.selectedTaskID(), std::optional<QString>(u"t-2"_s));

    // A task whose detail is not held yet leaves the filter as it is.
    model->selectRepository(u"repo-app"_s);
    view.openTask(u"t-3"_s);
    EXPECT_EQ(tasks.selectedTaskID(), std::optional<QString>(u"t-3"_s));
    // The detail names acme/web. Its arrival is awaited before the filter is read, since a filter
    // that followed the detail late would slip past an earlier check.
    ASSERT_TRUE(eventually([&] { return tasks.selectedTaskDetail().has_value(); }));
    EXPECT_EQ(model->repositoryContext().selectedRepositoryID(), std::optional<QString>(u"repo-app"_s));
}

// The task screen the shell builds acts on the model: "Review changes" in
// its detail pane fills the model's review window and asks for the window.
TEST_F(MainShellTest, TheTaskScreensDetailPaneReachesTheModelThroughTheShell)
{
    serveReadyWorkspace();
    const testing::ListedTask task{.id = u"t-1"_s, .title = u"Tidy the checkout"_s, .status = u"ready_for_review"_s};
    QJsonObject detail = task.detailJSON();
    // Adds an open pull request with a review id to a task that is ready for review, the state in
    // which the review control is looked up below.
    detail.insert(u"pullRequest"_s, QJsonObject{{u"reviewId"_s, u"rev-1"_s},
                                               {u"number"_s, 12},
                                               {u"url"_s, u"https://github.com/acme/app/pull/12"_s},
                                               {u"state"_s, u"open"_s}});
    serve("GET", "/api/v1/tasks", jsonReply(200, QJsonObject{{u"tasks"_s, QJsonArray{task.json()}}}));
    serve("GET", "/api/v1/tasks/t-1", jsonReply(200, detail));
    makeModel();
    signIn();
    MainShellView &view = showShell(RootDestination::tasks);
    TasksViewModel &tasks = *model->tasksViewModel();
    ASSERT_TRUE(eventually([&] { return tasks.loadState() == CollectionLoadState::loaded; }));
    tasks.selectTask(u"t-1"_s);
    // The screen the shell shows now: it builds it anew as the context settles.
    const auto shownPane = [&]() -> TaskDetailView * {
        // Asks the shell again on each call. A pane pointer kept from before the wait could belong
        // to a screen that has been replaced and deleted since.
        const auto *screen = qobject_cast<TasksView *>(view.detailScreen());
        return screen ? screen->detailPane() : nullptr;
    };
    ASSERT_TRUE(eventually([&] { return shownPane() && shownPane()->model().detail().has_value(); }));
    // Taken only after the pane has its detail. The reference is good as long as the shell keeps
    // this screen, so nothing below may change the destination.
    TaskDetailView &pane = *shownPane();

    // Must exist before the click, because click() runs the connected slots directly and the
    // request for the window is sent during it.
    QSignalSpy requested(model.get(), &AppModel::windowRequested);
    QAbstractButton *review = pane.actionArea()->button(taskDetailRules::ControlKind::reviewChanges);
    ASSERT_NE(review, nullptr);
    review->click();
    ASSERT_TRUE(model->reviewWindow().detail());
    EXPECT_EQ(model->reviewWindow().detail()->id, u"t-1"_s);
    // Filling the review window is not enough to show it: the model has to ask for the window as
    // well, and just once for one click.
    EXPECT_EQ(requested.size(), 1);
}

TEST_F(MainShellTest, AnOpenedNotificationSelectsTasksAndCodebaseRequestsOpenTheSheet)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    MainShellView &view = showShell(RootDestination::ideas);

    center.postOpenedNotification(QVariantMap{{QStringLiteral("taskId"), QStringLiteral("task-7")}});
    // The notification is posted to the centre and reaches the shell by way of the model, so the
    // change of screen is awaited.
    ASSERT_TRUE(eventually([&] { return view.selection() == RootDestination::tasks; }));
    // The shell took the pending task and the task list selects it.
    EXPECT_EQ(model->consumePendingTaskNotification(), std::nullopt);
    EXPECT_EQ(model->tasksViewModel()->selectedTaskID(), QStringLiteral("task-7"));

    // Counts both directions: one signal when the request opens the sheet and one when its close
    // button shuts it, which makes the 2 expected at the end.
    QSignalSpy sheets(&view, &MainShellView::askCodebasePresentedChanged);
    model->requestCodebaseAsk();
    EXPECT_TRUE(view.isAskCodebasePresented());
    auto *sheet = view.findChild<QDialog *>(QStringLiteral("askCodebaseSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("closeAskCodebase")), Qt::LeftButton);
    EXPECT_FALSE(view.isAskCodebasePresented());
    EXPECT_EQ(sheets.count(), 2);
}

TEST_F(MainShellTest, TheCodebaseScreenChoosesTheModelsRepositoryAndItsAskOpensTheShellsSheet)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    ASSERT_TRUE(eventually([&] { return model->contextLoad().isContextReady(); }));
    // Takes away the chosen repository, so that the Ask button starts disabled and the choice made
    // in the menu below is what enables it.
    model->selectRepository(std::nullopt);
    MainShellView &view = showShell(RootDestination::codebase);
    auto *screen = qobject_cast<CodebaseView *>(view.detailScreen());
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->askButton()->isEnabled());

    const QList<QAction *> repositories = screen->repositoryMenu()->actions();
    // Stops the test before the first action is read, as an empty menu would have nothing at index
    // 0.
    ASSERT_EQ(repositories.size(), 1);
    repositories[0]->trigger();
    const std::optional<RepositoryDTO> &selected = model->repositoryContext().selectedRepository();
    // The choice made in the screen has to arrive in the model, since the other screens read the
    // filter from there.
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->fullName, QStringLiteral("acme/app"));

    ASSERT_TRUE(screen->askButton()->isEnabled());
    QTest::mouseClick(screen->askButton(), Qt::LeftButton);
    EXPECT_TRUE(view.isAskCodebasePresented());
    auto *sheet = view.findChild<QDialog *>(QStringLiteral("askCodebaseSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(sheet->findChild<AskCodebaseView *>(), nullptr);
}

TEST_F(MainShellTest, TheComposerInputsRestAfterClosingAndAnAnswerOpensItAfterTheSheet)
{
    // There is no sign-in here. What is tested is the state the shell keeps itself: whether a
    // sheet is presented, and with which inputs.
    makeModel();
    MainShellView &view = showShell();
    view.openComposerForIdea(idea(u"Works without a network."_s, u"repo-idea"_s));
    ASSERT_TRUE(view.isNewTaskPresented());
    EXPECT_EQ(view.composerInputs().title, QStringLiteral("Offline mode"));
    view.setNewTaskPresented(false);
    // Closing puts the inputs back to their defaults. Without that, the next task opened from the
    // toolbar would start with the idea's title, project and repository.
    EXPECT_EQ(view.composerInputs(), shell::ComposerInputs{});

    // Opening from the toolbar afterwards shows nothing of the idea.
    view.openComposer();
    EXPECT_EQ(view.composerInputs(), shell::ComposerInputs{});
    view.setNewTaskPresented(false);

    view.askAboutIdea(idea(std::nullopt));
    ASSERT_TRUE(view.isAskCodebasePresented());
    const TaskSourceContext source{.type = u"codebase_question"_s, .question = u"q"_s, .answer = u"a"_s,
                                   .references = {}};
    // Called while the ask sheet is still open. The sheet has to close at once and the composer
    // has to wait, so that the two are not presented together.
    view.openComposerFromAnswer(QStringLiteral("repo-1"), QStringLiteral("Do the thing"), source);
    EXPECT_FALSE(view.isAskCodebasePresented());
    EXPECT_FALSE(view.isNewTaskPresented()); // one turn of the event loop later
    ASSERT_TRUE(eventually([&] { return view.isNewTaskPresented(); }));
    EXPECT_EQ(view.composerInputs().repositoryID, QStringLiteral("repo-1"));
    EXPECT_EQ(view.composerInputs().description, QStringLiteral("Do the thing"));
    // Compares the whole source context, question and answer included, so losing any part on the
    // way through the delayed opening would fail.
    EXPECT_EQ(view.composerInputs().sourceContext, source);
}

TEST_F(MainShellTest, TheAskSheetAsksAboutAnIdeaAndHandsItsAnswerToTheComposer)
{
    serveReadyWorkspace();
    // The reply is a stream with one JSON object per line. The line breaks stand in ordinary
    // literals between the raw ones, because \n inside a raw literal would be a backslash and an
    // n.
    const QByteArray stream = R"({"type":"start","conversationId":"conv-1"})"
                              "\n"
                              R"({"type":"delta","text":"The sync queue lives in src/sync."})"
                              "\n";
    serve("POST", "/api/v1/ask/stream",
          testing::FakeReply{.headers = {{"Content-Type", "application/x-ndjson"}}, .body = stream});
    makeModel();
    signIn();
    ASSERT_TRUE(eventually([&] { return model->contextLoad().isContextReady(); }));
    AskCodebaseViewModel *ask = model->codebaseAskViewModel();
    ASSERT_NE(ask, nullptr);
    // The question is asked about the model's chosen repository. The request body and the
    // composer's inputs are both checked for this id further down.
    model->selectRepository(u"repo-1"_s);
    MainShellView &view = showShell();

    view.askAboutIdea(idea(u"Works without a network."_s));
    ASSERT_TRUE(view.isAskCodebasePresented());
    auto *sheet = view.findChild<QDialog *>(QStringLiteral("askCodebaseSheet"));
    ASSERT_NE(sheet, nullptr);
    auto *panel = sheet->findChild<AskCodebaseView *>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(eventually([&] { return panel->isVisible(); }));
    // The editor must start with the same text that the plain function gives for an equal idea, so
    // the wording itself is tested in one place only.
    EXPECT_EQ(panel->questionEditor()->toPlainText(), shell::questionAboutIdea(idea(u"Works without a network."_s)));

    QTest::mouseClick(panel->askButton(), Qt::LeftButton);
    // All three conditions are needed: a result can exist while the stream is still running, and
    // clicking on before the end would hand over part of the answer.
    ASSERT_TRUE(eventually([&] { return !panel->isSubmitting() && ask->result() && !ask->isLoading(); }));
    // value(0) gives an empty request when none was sent, so the id check below fails instead of
    // the test reading past the end of the list.
    const QJsonObject body = QJsonDocument::fromJson(requestsTo("POST", "/api/v1/ask/stream").value(0).body).object();
    EXPECT_EQ(body.value(u"repositoryId"_s).toString(), u"repo-1"_s);
    // Gives the event loop one turn, so that queued updates can reach the button before its state
    // is read.
    QTest::qWait(0);
    ASSERT_TRUE(panel->createTaskButton()->isEnabled());
    QTest::mouseClick(panel->createTaskButton(), Qt::LeftButton);

    // The sheet closes and its conversation ends; the composer opens a turn
    // later with the answer as the description.
    EXPECT_FALSE(view.isAskCodebasePresented());
    EXPECT_FALSE(ask->result().has_value());
    ASSERT_TRUE(eventually([&] { return view.isNewTaskPresented(); }));
    EXPECT_EQ(view.composerInputs().repositoryID, u"repo-1"_s);
    EXPECT_TRUE(view.composerInputs().title.isEmpty());
    // Only the end of the description is fixed here: the heading and the streamed answer. The
    // source context below must hold the answer alone, without the heading.
    EXPECT_TRUE(view.composerInputs().description.endsWith(u"Diagnosis:\nThe sync queue lives in src/sync."_s));
    ASSERT_TRUE(view.composerInputs().sourceContext.has_value());
    EXPECT_EQ(view.composerInputs().sourceContext->type, u"codebase_question"_s);
    EXPECT_EQ(view.composerInputs().sourceContext->answer, u"The sync queue lives in src/sync."_s);
}

TEST_F(MainShellTest, TheSidebarColumnShowsTheSidebarColourUnderItsRows)
{
    makeModel();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::light ? "light" : "dark");
        // Set before the shell is built, so that the shell starts with the colours of this round.
        // showShell() then replaces the shell of the round before.
        testing::useLook(scheme);
        MainShellView &view = showShell();
        // The picture is taken after the window is exposed, when the layout has its final size and
        // the point below the rows really is empty.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QWidget *sidebar = view.sidebar();
        const QImage picture = sidebar->grab().toImage();
        // Below the last row, where the scrolling list has nothing of its own.
        const QColor shown = picture.pixelColor(picture.width() / 2, picture.height() - 10);
        // name() gives the colour as #rrggbb. Comparing that leaves out alpha and the way a QColor
        // stores its parts, which can differ between a palette colour and one read from an image.
        EXPECT_EQ(shown.name(), CorvanePalette::color(ColorRole::sidebar, *sidebar).name());
        // Guards the check above: if both roles had one colour, a list that painted the window's
        // background over the sidebar would go unnoticed.
        EXPECT_NE(shown.name(), CorvanePalette::color(ColorRole::window, *sidebar).name());
    }
}

TEST_F(MainShellTest, SizesFollowTheInterfaceScale)
{
    makeModel();
    // At 1.25 the widths are 900 * 1.25 = 1125, 210 * 1.25 = 262.5 rounded up to 263, and 340 *
    // 1.25 = 425. At 0.9 the sidebar shrinks to 189 and 306, but the window stays at 900 where 810
    // would follow from the scale. The minimum height is 560 at all three scales.
    for (const auto &[scale, minimumWindow, sidebarMinimum, sidebarMaximum] :
         {std::tuple{1.25, 1125, 263, 425}, std::tuple{0.9, 900, 189, 306}, std::tuple{1.0, 900, 210, 340}}) {
        // Built directly and never shown, since the size limits are set by the constructor and can
        // be read without a visible window.
        MainShellView view(*model, RootDestination::tasks, scale);
        EXPECT_EQ(view.minimumWidth(), minimumWindow) << scale;
        EXPECT_EQ(view.minimumHeight(), 560) << scale;
        EXPECT_EQ(view.sidebar()->minimumWidth(), sidebarMinimum) << scale;
        EXPECT_EQ(view.sidebar()->maximumWidth(), sidebarMaximum) << scale;
    }
}

} // namespace
} // namespace corvane
