/*
 * Checks the row under a task's title that shows and changes its assignee and project and lists
 * its repositories. The first group runs the whole tasks screen against a fake server: replies are
 * registered first, then the screen starts, a task is selected and the row is read from the detail
 * pane. These tests follow a choice from the popover or menu to the request body, and from the
 * reply back to the row and the screen's view model. The second group builds the row alone with
 * its own callbacks, to test layout rules and overlapping changes. Most waits go through
 * eventually(), because loads and replies arrive through the event loop.
 */
#include "TasksViewTestSupport.h"

#include "context/WorkspaceContext.h"
#include "context/WorkspaceMembersService.h"
#include "features/tasks/ui/TaskDetailHeader.h"
#include "features/tasks/ui/TaskDetailMetadata.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "features/tasks/ui/TaskDetailView.h"
#include "ui/widgets/TaskAssigneeRow.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"
#include "platform/SharedTask.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <QCoro/QCoroSignal>
#include <QAbstractButton>
#include <QAction>
#include <QFrame>
#include <QJsonArray>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using testing::eventually;
using testing::ListedTask;

// A change that runs until the test lets it end, and fails when told. Its
// signal is no QObject's own, whose private tag QCoro would bind.
struct Gate {
    detail::SharedTaskSignal object;
    // Rises when a change starts, not when it ends, so it can be read while the change still
    // waits.
    int calls = 0;
    // Read only after the gate is released, so a test may still set it while a change is waiting.
    bool fails = false;
    // Releases just those waiting at this moment and leaves nothing open: a change that starts
    // afterwards waits for another call. That lets one gate serve several changes in turn, but a
    // call made too early is lost.
    void open() { Q_EMIT object.finished(); }
};

// Takes its own share of the gate, so the signal object stays alive for as long as the coroutine
// is suspended on it.
QCoro::Task<void> passThrough(std::shared_ptr<Gate> gate)
{
    ++gate->calls;
    co_await qCoro(&gate->object, &detail::SharedTaskSignal::finished);
    if (gate->fails)
        throw std::runtime_error("refused");
}

QJsonObject jsonOf(const QByteArray &body)
{
    // A body that is not valid JSON, or is not an object, gives an empty object, so the comparison
    // fails instead of the helper.
    return QJsonDocument::fromJson(body).object();
}

// Role and status are the same for each member, so the tests differ only in the fields that the
// picker's naming depends on.
QJsonObject memberJSON(const QString &userId, const QString &displayName, const QString &email)
{
    return QJsonObject{{u"userId"_s, userId},       {u"displayName"_s, displayName}, {u"email"_s, email},
                       {u"role"_s, u"member"_s}, {u"status"_s, u"active"_s}};
}

// The texts a widget shows, in the order they were made: its labels and
// its assignee rows (name, then e-mail).
QStringList textsOf(const QWidget *widget)
{
    QStringList texts;
    // The search is recursive and lists a parent before its children. Visibility is not looked at:
    // a hidden label that has text is included.
    for (const QWidget *child : widget->findChildren<QWidget *>()) {
        if (const auto *label = qobject_cast<const QLabel *>(child); label && !label->text().isEmpty())
            texts.append(label->text());
        // A repository's name (an assignee row's labels are read as the row).
        if (const auto *label = qobject_cast<const ElidedLabel *>(child);
            label && label->objectName() == u"metadataValue"_s)
            texts.append(label->text());
        // The e-mail follows the name only when the row decided to show it, so its presence in a
        // result means that two names were judged alike.
        if (const auto *row = qobject_cast<const TaskAssigneeRow *>(child)) {
            texts.append(row->label());
            if (row->disambiguationEmail())
                texts.append(*row->disambiguationEmail());
        }
    }
    return texts;
}

// The popover's entries, top to bottom: the label of each and whether it
// carries the checkmark.
QStringList entriesOf(const QFrame &popover)
{
    QStringList entries;
    for (QAbstractButton *entry : popover.findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
        // Asks whether the entry would show if the popover did, so the result does not depend on
        // the popover being open.
        if (!entry->isVisibleTo(&popover))
            continue;
        const QStringList texts = textsOf(entry);
        entries.append(texts.join(u" / "_s) + (entry->property("marked").toBool() ? u" ✓"_s : QString()));
    }
    return entries;
}

// Gives null when no visible entry has that user id, so callers check before clicking. An entry
// without the property reads as an empty id, so an empty userID would match the first such entry.
QAbstractButton *entryFor(const QFrame &popover, const QString &userID)
{
    for (QAbstractButton *entry : popover.findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
        if (entry->isVisibleTo(&popover) && entry->property("userId").toString() == userID)
            return entry;
    }
    return nullptr;
}

// Matches the whole text and gives null when nothing fits. Callers trigger the result directly, so
// the text must be in the menu.
QAction *menuItem(const QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

class TaskDetailMetadataTest : public testing::TasksViewTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the replies registered below are added to what it
        // prepares.
        TasksViewTest::SetUp();
        serveWorkspaces({testing::FakeWorkspace{.id = u"ws-1"_s, .name = u"Acme"_s},
                         testing::FakeWorkspace{.id = u"ws-2"_s, .name = u"Beta"_s}});
        serveSetup(u"ws-2"_s);
    }

    // An empty list is a valid answer and differs from a failed load: the picker then has no
    // people in it, but no error is shown. The workspace is called "Acme" in each reply, whichever
    // id is asked for, so tests should not rely on that name.
    void serveMembers(const QString &workspaceID, const QList<QJsonObject> &members)
    {
        QJsonArray list;
        for (const QJsonObject &member : members)
            list.append(member);
        serve("GET", membersPath(workspaceID),
              jsonReply(200, QJsonObject{{u"workspace"_s, QJsonObject{{u"id"_s, workspaceID}, {u"name"_s, u"Acme"_s}}},
                                         {u"members"_s, list},
                                         {u"invitations"_s, QJsonArray{}}}));
    }

    // Used both to register replies and to count requests, so the two cannot drift apart.
    static QByteArray membersPath(const QString &workspaceID)
    {
        return "/api/v1/workspaces/" + workspaceID.toUtf8() + "/members";
    }

    // The screen with the task selected and its detail on show.
    TaskDetailMetadata &showTask(const QList<ListedTask> &tasks, const QString &id)
    {
        // The tasks are registered before the start, and callers register members and other
        // replies before calling this, because the screen may ask for them as soon as it runs.
        serveTasks(tasks);
        start();
        showLoaded();
        select(id);
        return metadata();
    }

    void select(const QString &id)
    {
        viewModel().selectTask(id);
        // The selection returns before the detail has loaded. The id is compared as well as the
        // state, because a pane still showing the previous task is also in the state "task".
        EXPECT_TRUE(eventually([&] {
            TaskDetailView &pane = *view->detailPane();
            return pane.state() == u"task"_s && pane.model().detail() && pane.model().detail()->id == id;
        }));
    }

    // Follows the chain from pane to header to row without checks, so a task has to be on show.
    TaskDetailMetadata &metadata() const { return *view->detailPane()->header()->metadata(); }

    QFrame &openPicker(TaskDetailMetadata &row)
    {
        // Uses EXPECT because the ASSERT macros return without a value and so cannot be used in a
        // function that returns a reference.
        EXPECT_NE(row.assigneeButton(), nullptr);
        row.assigneeButton()->click();
        EXPECT_TRUE(row.isAssigneePickerPresented());
        return *row.assigneePopover();
    }

    // The reply holds only the id, status, time and executor. The title and project are absent, as
    // a test of the merged result should keep in mind.
    static testing::FakeReply assignmentReply(const QString &taskID, const QJsonObject &executor)
    {
        return jsonReply(200, QJsonObject{{u"ok"_s, true},
                                          {u"task"_s, QJsonObject{{u"id"_s, taskID},
                                                                  {u"status"_s, u"todo"_s},
                                                                  {u"updatedAt"_s, u"2026-12-02T09:00:00Z"_s},
                                                                  {u"executor"_s, executor}}}});
    }
};

// The two tasks cover opposite starting points: this one has neither assignee nor project, while
// the next belongs to a person and is in the project "Search".
const ListedTask nobodysTask{.id = u"t-1"_s, .title = u"Speed up search"_s, .executor = u"unassigned"_s};
const ListedTask othersTask{.id = u"t-2"_s, .title = u"Add offline mode"_s, .createdAt = u"2026-11-30T09:00:00Z"_s,
                            .project = u"Search"_s, .executor = u"human"_s};

TEST_F(TaskDetailMetadataTest, ThePickerListsNobodyTheAgentAndEachMemberOnce)
{
    // Five records lead to three people. The id " u-2 " equals "u-2" once trimmed, so the later
    // record is dropped, and the blank id is dropped too. "Grace" and "grace" have different ids
    // and both stay.
    serveMembers(u"ws-1"_s, {memberJSON(userID(), u"Ada"_s, u"ada@acme.example"_s),
                             memberJSON(u"u-2"_s, u"Grace"_s, u"grace@acme.example"_s),
                             memberJSON(u" u-2 "_s, u"Grace again"_s, u"other@acme.example"_s),
                             memberJSON(u"  "_s, u"Nobody"_s, u"blank@acme.example"_s),
                             memberJSON(u"u-3"_s, u"grace"_s, u"grace.h@acme.example"_s)});
    TaskDetailMetadata &row = showTask({nobodysTask}, u"t-1"_s);
    // The row keeps all five records as they came; the dropping happens when the picker is filled.
    ASSERT_TRUE(eventually([&] { return row.members().size() == 5; }));

    EXPECT_EQ(textsOf(row.assigneeBlock()), (QStringList{u"Assigned to"_s, u"Unassigned"_s}));
    const QFrame &popover = openPicker(row);
    // Two members who read alike each show their e-mail; the current user
    // reads "You" where the service put them.
    EXPECT_EQ(entriesOf(popover), (QStringList{u"Unassigned ✓"_s, u"Corvane"_s, u"You"_s,
                                               u"Grace / grace@acme.example"_s, u"grace / grace.h@acme.example"_s}));
    ASSERT_NE(entryFor(popover, u"u-2"_s), nullptr);
    // The tooltip carries the user id, which tells apart people whose names read the same.
    EXPECT_EQ(entryFor(popover, u"u-2"_s)->toolTip(), plainTextToolTip(u"u-2"_s));
}

TEST_F(TaskDetailMetadataTest, ChoosingAMemberPostsTheAssignmentAndUpdatesRowAndDetail)
{
    serveMembers(u"ws-1"_s, {memberJSON(u"u-2"_s, u"Grace"_s, u"grace@acme.example"_s)});
    // Registered before the screen starts, so the click below finds its answer ready.
    serve("POST", "/api/v1/tasks/t-1/assignment",
          assignmentReply(u"t-1"_s, QJsonObject{{u"type"_s, u"human"_s},
                                                {u"userId"_s, u"u-2"_s},
                                                {u"displayName"_s, u"Grace"_s}}));
    TaskDetailMetadata &row = showTask({nobodysTask}, u"t-1"_s);
    ASSERT_TRUE(eventually([&] { return row.members().size() == 1; }));

    QFrame &popover = openPicker(row);
    ASSERT_NE(entryFor(popover, u"u-2"_s), nullptr);
    entryFor(popover, u"u-2"_s)->click();
    EXPECT_FALSE(row.isAssigneePickerPresented());
    // The popover is closed but not destroyed, so the reference from openPicker() can still be
    // asked.
    EXPECT_FALSE(popover.isVisible());

    ASSERT_TRUE(eventually([&] { return countOf("POST", "/api/v1/tasks/t-1/assignment") == 1; }));
    // Compares the complete object, so an extra field in the request would fail the test as well.
    EXPECT_EQ(jsonOf(requestsTo("POST", "/api/v1/tasks/t-1/assignment").constLast().body),
              (QJsonObject{{u"executorType"_s, u"human"_s}, {u"executorUserId"_s, u"u-2"_s}}));
    // Waits for both signs, since the end of the request and the new detail need not reach the row
    // at the same moment.
    ASSERT_TRUE(eventually([&] { return !row.assignmentInProgress() && row.detail()->executor.userId; }));
    // The reply has to arrive in the selected detail and in the task list as well, otherwise the
    // list would go on showing the task as unassigned.
    EXPECT_EQ(viewModel().selectedTaskDetail()->executor.userId, u"u-2"_s);
    EXPECT_EQ(viewModel().tasks().constFirst().executor.userId, u"u-2"_s);
    ASSERT_TRUE(eventually([&] { return row.assigneeBlock() != nullptr; }));
    EXPECT_EQ(textsOf(row.assigneeBlock()), (QStringList{u"Assigned to"_s, u"Grace"_s}));
    EXPECT_FALSE(row.errorLabel()->isVisible());

    // The marked entry sends the assignment again.
    entryFor(openPicker(row), u"u-2"_s)->click();
    ASSERT_TRUE(eventually([&] { return countOf("POST", "/api/v1/tasks/t-1/assignment") == 2; }));
}

TEST_F(TaskDetailMetadataTest, AFailedAssignmentShowsItsSentenceUnderTheRow)
{
    serveMembers(u"ws-1"_s, {});
    serve("POST", "/api/v1/tasks/t-1/assignment", opaqueErrorReply(500));
    TaskDetailMetadata &row = showTask({nobodysTask}, u"t-1"_s);

    // Needs no wait for the members, because the agent's entry does not come from them.
    openPicker(row).findChild<QAbstractButton *>(u"assignAgent"_s)->click();
    ASSERT_TRUE(eventually([&] { return countOf("POST", "/api/v1/tasks/t-1/assignment") == 1; }));
    ASSERT_TRUE(eventually([&] { return !row.assignmentInProgress(); }));
    EXPECT_EQ(row.assignmentError(), TaskDetailMetadata::assignmentFallback.toString());
    EXPECT_TRUE(row.errorLabel()->isVisible());
    EXPECT_EQ(row.errorLabel()->text(), TaskDetailMetadata::assignmentFallback.toString());
    // The refused choice leaves no trace in the detail, and the button works again so that the
    // user can retry.
    EXPECT_EQ(row.detail()->executor.type, ExecutorType::unassigned);
    ASSERT_NE(row.assigneeButton(), nullptr);
    EXPECT_TRUE(row.assigneeButton()->isEnabled());
}

TEST_F(TaskDetailMetadataTest, AnAssignmentFailureStaysWithItsTask)
{
    serveMembers(u"ws-1"_s, {});
    serve("POST", "/api/v1/tasks/t-1/assignment", opaqueErrorReply(500));
    testing::FakeReply late = opaqueErrorReply(500);
    // Long enough for the switch back to the first task to happen while this request is still
    // open. With an immediate reply the failure would arrive under its own task, and the second
    // half would test nothing.
    late.delay = std::chrono::milliseconds(1500);
    serve("POST", "/api/v1/tasks/t-2/assignment", late);
    ListedTask second = nobodysTask;
    second.id = u"t-2"_s;
    second.title = u"Add offline mode"_s;
    TaskDetailMetadata &row = showTask({nobodysTask, second}, u"t-1"_s);

    // A failure shown under one task goes when another task is shown.
    openPicker(row).findChild<QAbstractButton *>(u"assignAgent"_s)->click();
    // Waits for the error as well as the end, so the next step starts with a sentence that is
    // really on show.
    ASSERT_TRUE(eventually([&] { return !row.assignmentInProgress() && row.assignmentError().has_value(); }));
    select(u"t-2"_s);
    EXPECT_FALSE(row.assignmentError());
    EXPECT_FALSE(row.errorLabel()->isVisible());

    // A failure that comes back after the user moved on is not shown under
    // the task now on screen.
    openPicker(row).findChild<QAbstractButton *>(u"assignAgent"_s)->click();
    // Confirms that the request is still open before the selection moves.
    ASSERT_TRUE(row.assignmentInProgress());
    select(u"t-1"_s);
    ASSERT_TRUE(eventually([&] { return !row.assignmentInProgress(); }));
    // Shows that the request did reach the server, so the empty error below is not merely the
    // result of nothing having been sent.
    EXPECT_EQ(countOf("POST", "/api/v1/tasks/t-2/assignment"), 1);
    EXPECT_FALSE(row.assignmentError());
    EXPECT_FALSE(row.errorLabel()->isVisible());
}

TEST_F(TaskDetailMetadataTest, TheProjectMenuSendsTheGoalIdEditAndTheCurrentProjectSendsNothing)
{
    serveMembers(u"ws-1"_s, {});
    // Describes the task after its project was removed: there is no goal in it. The copy below
    // adds the goal for the reply to the first change.
    const QJsonObject edited{{u"id"_s, u"t-2"_s},
                             {u"title"_s, othersTask.title},
                             {u"updatedAt"_s, u"2026-12-02T09:00:00Z"_s}};
    QJsonObject moved = edited;
    moved.insert(u"goalId"_s, u"goal-Speed"_s);
    moved.insert(u"goal"_s, QJsonObject{{u"id"_s, u"goal-Speed"_s}, {u"name"_s, u"Speed"_s}});
    // The replies are used up in the order they are registered: the first change gets the task
    // with "Speed", the second the task without a project. Swapping these lines would break both
    // checks.
    serveOnce("PATCH", "/api/v1/tasks/t-2/inline-edit", jsonReply(200, QJsonObject{{u"task"_s, moved}}));
    serveOnce("PATCH", "/api/v1/tasks/t-2/inline-edit", jsonReply(200, QJsonObject{{u"task"_s, edited}}));
    TaskDetailMetadata &row = showTask({othersTask}, u"t-2"_s);
    // Two levels tell two cases apart: an empty outer value means the source was never asked,
    // while an empty inner one means it was asked without a repository.
    std::optional<std::optional<QString>> askedFilter;
    row.setProjectsSource([&askedFilter](std::optional<QString> repositoryID) -> QCoro::Task<QList<GoalDTO>> {
        askedFilter = repositoryID;
        co_return QList<GoalDTO>{GoalDTO{.id = u"goal-Search"_s, .name = u"Search"_s},
                                 GoalDTO{.id = u"goal-Speed"_s, .name = u"Speed"_s}};
    });
    // The source was replaced after the screen had started, so the load is requested by hand.
    row.loadPickerData();
    ASSERT_TRUE(eventually([&] { return row.projects().size() == 2; }));
    EXPECT_EQ(askedFilter, std::optional<std::optional<QString>>(std::optional<QString>()));

    ASSERT_NE(row.projectButton(), nullptr);
    EXPECT_EQ(textsOf(row.projectButton()), (QStringList{u"Project"_s, u"Search"_s}));
    QMenu &menu = *row.projectMenu();
    QStringList items;
    // The menu marks the current project with an icon and the others have none, so an icon is
    // written as a tick in the list.
    for (const QAction *action : menu.actions())
        items.append(action->text() + (action->icon().isNull() ? QString() : u" ✓"_s));
    EXPECT_EQ(items, (QStringList{u"No project"_s, u"Search ✓"_s, u"Speed"_s}));

    // Besides the two checks here, the count of 1 after the next choice proves that this one sent
    // no request; otherwise it would be 2.
    menuItem(menu, u"Search"_s)->trigger();
    EXPECT_FALSE(row.projectInProgress());
    EXPECT_EQ(row.projectButton()->findChild<Spinner *>(), nullptr);

    menuItem(menu, u"Speed"_s)->trigger();
    EXPECT_TRUE(row.projectInProgress());
    ASSERT_TRUE(eventually([&] { return countOf("PATCH", "/api/v1/tasks/t-2/inline-edit") == 1; }));
    EXPECT_EQ(jsonOf(requestsTo("PATCH", "/api/v1/tasks/t-2/inline-edit").constLast().body),
              (QJsonObject{{u"field"_s, u"goalId"_s}, {u"value"_s, u"goal-Speed"_s}}));
    ASSERT_TRUE(eventually([&] { return !row.projectInProgress(); }));
    EXPECT_EQ(viewModel().selectedTaskDetail()->goal->id, u"goal-Speed"_s);
    ASSERT_TRUE(eventually([&] { return row.detail()->goal && row.detail()->goal->id == u"goal-Speed"_s; }));

    // No project: the request leaves the value out.
    menuItem(*row.projectMenu(), u"No project"_s)->trigger();
    ASSERT_TRUE(eventually([&] { return countOf("PATCH", "/api/v1/tasks/t-2/inline-edit") == 2; }));
    EXPECT_EQ(jsonOf(requestsTo("PATCH", "/api/v1/tasks/t-2/inline-edit").constLast().body),
              (QJsonObject{{u"field"_s, u"goalId"_s}}));
    // Waits until the goal is gone from the detail too, because the button's text is compared
    // right after.
    ASSERT_TRUE(eventually([&] { return !row.projectInProgress() && !row.detail()->goal; }));
    EXPECT_FALSE(row.projectError());
    EXPECT_EQ(textsOf(row.projectButton()), (QStringList{u"Project"_s, u"No project"_s}));
}

TEST_F(TaskDetailMetadataTest, MembersAreRequestedOncePerWorkspaceAndAgainAfterASwitch)
{
    serveMembers(u"ws-1"_s, {memberJSON(u"u-2"_s, u"Grace"_s, u"grace@acme.example"_s)});
    serveMembers(u"ws-2"_s, {memberJSON(u"u-7"_s, u"Linus"_s, u"linus@beta.example"_s)});
    TaskDetailMetadata &row = showTask({nobodysTask, othersTask}, u"t-1"_s);
    ASSERT_TRUE(eventually([&] { return row.members().size() == 1; }));
    // Going to another task and back stays within the workspace, so the members already loaded are
    // used and the request count stays at 1.
    select(u"t-2"_s);
    select(u"t-1"_s);
    EXPECT_EQ(countOf("GET", membersPath(u"ws-1"_s)), 1);
    EXPECT_EQ(row.members().constFirst().userId, u"u-2"_s);

    // A load begun for the first workspace writes nothing once the second
    // is selected, even when it ends last. Each load waits on its own gate.
    QList<std::shared_ptr<Gate>> gates;
    // The gate is stored before the coroutine waits, so the test can find it at once. The name is
    // fixed before the wait as well: the first load gives "Project 1" however late it ends, which
    // is how its result is recognised. After the wait only the coroutine's own locals are used.
    row.setProjectsSource([&gates](std::optional<QString>) -> QCoro::Task<QList<GoalDTO>> {
        auto gate = std::make_shared<Gate>();
        gates.append(gate);
        const QString name = u"Project %1"_s.arg(gates.size());
        co_await passThrough(gate);
        co_return QList<GoalDTO>{GoalDTO{.id = name, .name = name}};
    });
    row.loadPickerData();
    // The load runs up to its gate inside the call above, so no waiting is needed here.
    ASSERT_EQ(gates.size(), 1);
    model->workspaceContext().select(u"ws-2"_s);
    // Starts at index 1 to keep the first workspace's load waiting. The gates are opened on each
    // poll because the number of later loads is not fixed, and a gate opened before its load waits
    // has no effect.
    ASSERT_TRUE(eventually([&] {
        for (qsizetype index = 1; index < gates.size(); ++index)
            gates.at(index)->open();
        return !row.members().isEmpty() && row.members().constFirst().userId == u"u-7"_s;
    }));
    // A copy of the second workspace's result, to compare with the row after the late load has
    // ended.
    const QList<GoalDTO> projects = row.projects();
    ASSERT_EQ(projects.size(), 1);
    EXPECT_NE(projects.constFirst().name, u"Project 1"_s);
    // The outdated load now finishes last. If its result were still accepted, the list would
    // become "Project 1".
    gates.constFirst()->open();
    // Gives the released coroutine a chance to write its result; without it the comparison could
    // pass before anything had happened.
    QCoreApplication::processEvents();
    EXPECT_EQ(row.projects(), projects);
    EXPECT_EQ(row.members().constFirst().userId, u"u-7"_s);
    // The load requested by hand earlier did not ask for the first workspace's members again
    // either.
    EXPECT_EQ(countOf("GET", membersPath(u"ws-1"_s)), 1);
    EXPECT_EQ(countOf("GET", membersPath(u"ws-2"_s)), 1);
}

TEST_F(TaskDetailMetadataTest, AFailedMembersLoadShowsItsSentenceAndThePickerStillOffersNobodyAndTheAgent)
{
    serve("GET", membersPath(u"ws-1"_s), opaqueErrorReply(500));
    TaskDetailMetadata &row = showTask({nobodysTask}, u"t-1"_s);
    // A failed members load uses the same error slot as a failed assignment, so its sentence
    // appears in the same label.
    ASSERT_TRUE(eventually([&] { return row.assignmentError().has_value(); }));
    EXPECT_EQ(row.errorLabel()->text(), TaskDetailMetadata::membersLoadFallback.toString());
    EXPECT_TRUE(row.errorLabel()->isVisible());
    EXPECT_EQ(entriesOf(openPicker(row)), (QStringList{u"Unassigned ✓"_s, u"Corvane"_s}));
}

TEST_F(TaskDetailMetadataTest, WhoRunsTheTaskDecidesWhichColumnsTheRowHas)
{
    struct Case {
        const char *name;
        QString executor;
        QString project;
        bool assigneeButton;
        // The column and the menu are separate expectations: the agent's task with a project shows
        // the project as plain text, with no button to change it.
        bool projectColumn;
        bool projectMenu;
    };
    const QList<Case> cases = {
        {"the agent's task without a project", u"corvane"_s, QString(), false, false, false},
        {"the agent's task with a project", u"corvane"_s, u"Search"_s, false, true, false},
        {"a person's task without a project", u"human"_s, QString(), true, true, true},
        {"nobody's task with a project", u"unassigned"_s, u"Search"_s, true, true, true},
    };
    serveMembers(u"ws-1"_s, {});
    QList<ListedTask> tasks;
    for (const Case &c : cases) {
        // The ids follow the position in the table, from t-1 to t-4, so the loop below can pair
        // each task with its case.
        tasks.append(ListedTask{.id = u"t-%1"_s.arg(tasks.size() + 1), .title = QString::fromUtf8(c.name),
                                .project = c.project, .executor = c.executor});
    }
    serveTasks(tasks);
    start();
    showLoaded();
    for (qsizetype index = 0; index < cases.size(); ++index) {
        const Case &c = cases.at(index);
        SCOPED_TRACE(c.name);
        select(tasks.at(index).id);
        // Read anew for each task instead of kept from the first selection.
        const TaskDetailMetadata &row = metadata();
        EXPECT_EQ(row.assigneeButton() != nullptr, c.assigneeButton);
        ASSERT_NE(row.assigneeBlock(), nullptr);
        EXPECT_TRUE(textsOf(row.assigneeBlock()).startsWith(u"Assigned to"_s));
        EXPECT_EQ(row.projectColumn() != nullptr, c.projectColumn);
        EXPECT_EQ(row.projectButton() != nullptr, c.projectMenu);
        if (c.projectColumn) {
            // A column without a project still shows words, so that there is something to press to
            // choose one.
            EXPECT_EQ(textsOf(row.projectColumn()),
                      (QStringList{u"Project"_s, c.project.isEmpty() ? u"No project"_s : c.project}));
        }
        // None of these tasks has an idea, and the column is left out entirely, not shown empty.
        EXPECT_EQ(row.ideaColumn(), nullptr);
    }
}

TEST_F(TaskDetailMetadataTest, RendersTheRowAndItsPickerInBothSchemes)
{
    serveMembers(u"ws-1"_s, {memberJSON(userID(), u"Ada"_s, u"ada@acme.example"_s),
                             memberJSON(u"u-2"_s, u"Grace"_s, u"grace@acme.example"_s),
                             memberJSON(u"u-3"_s, u"grace"_s, u"grace.h@acme.example"_s)});
    // No task is listed: the screen is started only for its context and services, and the row
    // below gets a detail built by hand.
    serveTasks({});
    start();
    TaskDetailDTO detail;
    detail.id = u"t-1"_s;
    detail.title = u"Speed up search"_s;
    detail.executor = TaskExecutorDTO{.type = ExecutorType::human, .userId = u"u-2"_s, .displayName = u"Grace"_s};
    // The primary repository is put second on purpose, so that the picture shows it being moved to
    // the front.
    detail.repositories = QList<TaskDetailRepositoryDTO>{
        TaskDetailRepositoryDTO{.repository = {.id = u"r-2"_s, .name = u"web"_s, .fullName = u"acme/web"_s}},
        TaskDetailRepositoryDTO{.repository = {.id = u"r-1"_s, .name = u"app"_s, .fullName = u"acme/app"_s},
                                .primary = true}};
    detail.goal = ProjectRelationshipSummaryDTO{.id = u"goal-1"_s, .name = u"Search"_s};
    detail.idea = TaskRelationshipSummaryDTO{.id = u"idea-1"_s, .title = u"Faster lookups"_s};

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(testing::schemeName(scheme).toStdString());
        // Set before the widgets are made, so they are built with the colours of the scheme under
        // test.
        testing::useLook(scheme);
        QWidget host;
        // Makes the host paint its own background; the share of differing pixels below is measured
        // against that colour.
        host.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&host);
        auto *row = new TaskDetailMetadata(&screenContext(), taskScreens::detailServicesOf(*model),
                                           CorvaneLayoutMetrics{.scale = model->contentZoom()}, {}, {}, {}, &host);
        layout->addWidget(row);
        row->setDetail(detail);
        host.resize(900, 120);
        host.show();
        // The row loads the members by itself through the services it was given, so the picker has
        // to wait for them.
        ASSERT_TRUE(eventually([&] { return row->members().size() == 3; }));
        ASSERT_NE(row->assigneeButton(), nullptr);
        row->assigneeButton()->click();
        QFrame &popover = *row->assigneePopover();
        ASSERT_TRUE(popover.isVisible());

        const QImage rowImage = testing::renderWidget(host, QSize(900, 120));
        const QImage popoverImage = testing::renderWidget(popover, popover.sizeHint());
        // The picture has the row in its upper 120 pixels, the popover below it and 16 pixels to
        // spare: a popover 200 high gives 336.
        QImage image(900, 120 + popoverImage.height() + 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(CorvanePalette::color(ColorRole::window, scheme));
        QPainter painter(&image);
        painter.drawImage(0, 0, rowImage);
        // The button's position within the host gives the left edge, so the popover appears under
        // the button it belongs to.
        painter.drawImage(row->assigneeButton()->mapTo(&host, QPoint(0, 0)).x(), 120, popoverImage);
        // Drawing has to be finished before the image is read and saved.
        painter.end();
        // Guards against a blank picture: more than one pixel in a hundred must differ from the
        // background.
        EXPECT_GT(testing::shareOfPixelsUnlike(rowImage, CorvanePalette::color(ColorRole::window, scheme)), 0.01);
        EXPECT_FALSE(
            testing::saveScreenshot(image, u"task-detail/metadata-"_s + testing::schemeName(scheme) + u".png"_s)
                .isEmpty());
        popover.hide();
    }
}

// ---- the row alone

class TaskDetailMetadataRowTest : public ::testing::Test {
protected:
    void SetUp() override { testing::useLook(ColorScheme::light); }

    // Has no project, repository or assignee name, so each test adds only what it is about.
    static TaskDetailDTO taskOf(ExecutorType executor)
    {
        TaskDetailDTO detail;
        detail.id = u"t-1"_s;
        detail.title = u"Speed up search"_s;
        detail.executor.type = executor;
        return detail;
    }

    // The name "app" gives the id "repo-app" and the full name "acme/app".
    static RepositorySummaryDTO repository(const QString &name)
    {
        return RepositorySummaryDTO{.id = u"repo-"_s + name, .name = name, .fullName = u"acme/"_s + name};
    }
};

TEST_F(TaskDetailMetadataRowTest, PrimaryRepositoriesComeFirstAndASummaryStandsInForAMissingList)
{
    struct Case {
        const char *name;
        // The single repository a detail may carry beside the list. It counts only when the list
        // does not supply one, and is then treated as primary.
        std::optional<RepositorySummaryDTO> summary;
        // A missing list and an empty one are separate inputs, yet without a summary both end in
        // "No repository".
        std::optional<QList<TaskDetailRepositoryDTO>> list;
        QStringList shown;     // full names, a primary one marked "*"
        QStringList rowTexts;  // what the repository column reads
    };
    // With a, b and c where only b is primary, the order becomes b, a, c: the primary moves up and
    // the others keep their places. The word "Primary" appears in the row there, but not where a
    // single repository is shown.
    const auto entry = [](const QString &name, bool primary) {
        return TaskDetailRepositoryDTO{.taskRepositoryId = u"tr-"_s + name, .repository = repository(name),
                                       .primary = primary};
    };
    const QList<Case> cases = {
        {"nothing", std::nullopt, std::nullopt, {}, {u"Repository"_s, u"No repository"_s}},
        {"an empty list and no summary", std::nullopt, QList<TaskDetailRepositoryDTO>{}, {},
         {u"Repository"_s, u"No repository"_s}},
        {"the summary only", repository(u"app"_s), std::nullopt, {u"acme/app*"_s},
         {u"Repository"_s, u"acme/app"_s}},
        {"a list of one wins over the summary", repository(u"app"_s),
         QList<TaskDetailRepositoryDTO>{entry(u"web"_s, false)}, {u"acme/web"_s}, {u"Repository"_s, u"acme/web"_s}},
        {"the primary of three first, the others in order", std::nullopt,
         QList<TaskDetailRepositoryDTO>{entry(u"a"_s, false), entry(u"b"_s, true), entry(u"c"_s, false)},
         {u"acme/b*"_s, u"acme/a"_s, u"acme/c"_s},
         {u"Repositories"_s, u"acme/b"_s, u"Primary"_s, u"acme/a"_s, u"acme/c"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskDetailDTO detail = taskOf(ExecutorType::human);
        detail.repository = c.summary;
        detail.repositories = c.list;
        QStringList shown;
        // Checks the ordering by itself first, so a failure tells whether the rule or its display
        // is wrong.
        for (const TaskDetailRepositoryDTO &item : TaskDetailMetadata::displayRepositories(detail))
            shown.append(item.repository.fullName + (item.primary ? u"*"_s : QString()));
        EXPECT_EQ(shown, c.shown);

        // The row is given no context, no services and no callbacks; what it displays comes from
        // the detail alone.
        TaskDetailMetadata row(nullptr, {}, CorvaneLayoutMetrics{}, {}, {});
        row.setDetail(detail);
        EXPECT_EQ(textsOf(row.repositoryColumn()), c.rowTexts);
    }
}

// The assignee's name is a value like the repository's: the same font at
// 100 % and at 125 %, whoever runs the task, and never cut at the pane's widths.
TEST_F(TaskDetailMetadataRowTest, TheAssigneesNameHasTheValuesFontAtEveryZoom)
{
    for (const double scale : {1.0, 1.25}) {
        for (const ExecutorType executor : {ExecutorType::corvane, ExecutorType::human}) {
            SCOPED_TRACE(std::to_string(scale) + (executor == ExecutorType::human ? " a person" : " the agent"));
            TaskDetailDTO detail = taskOf(executor);
            detail.executor.displayName = executor == ExecutorType::human ? u"Priya Natarajan"_s : u"Corvane"_s;
            TaskDetailMetadata row(nullptr, {}, CorvaneLayoutMetrics{.scale = scale}, {}, {});
            row.setDetail(detail);
            // The task has no repository, so the value to compare with is the label that reads "No
            // repository". It is found by its text, because the column's heading is a label as
            // well.
            QLabel *repository = nullptr;
            for (QLabel *label : row.repositoryColumn()->findChildren<QLabel *>()) {
                if (label->text() == u"No repository"_s)
                    repository = label;
            }
            ASSERT_NE(repository, nullptr);
            auto *name = row.assigneeBlock()->findChild<QWidget *>(u"assigneeName"_s);
            ASSERT_NE(name, nullptr);
            // Compares the font in use, not the one requested, so a size or weight that was lost
            // on the way to the widget is noticed.
            EXPECT_EQ(name->fontInfo().pixelSize(), repository->fontInfo().pixelSize());
            EXPECT_EQ(name->fontInfo().weight(), repository->fontInfo().weight());

            // heightForWidth() is -1 for a widget whose height does not depend on its width, so
            // the larger of the two values is used. At 380 pixels a long name has little room.
            const QImage shown = testing::renderWidget(row, QSize(380, std::max(row.sizeHint().height(), row.heightForWidth(380))));
            EXPECT_FALSE(shown.isNull());
            const QStringList faults = testing::layoutFaults(row);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        }
    }
}

TEST_F(TaskDetailMetadataRowTest, OneAssignmentAtATimeWithASpinnerAndTheAssignmentErrorShownFirst)
{
    auto assignGate = std::make_shared<Gate>();
    auto projectGate = std::make_shared<Gate>();
    // Both changes are set to fail, so that there are two errors competing for the one label.
    assignGate->fails = true;
    projectGate->fails = true;
    TaskDetailMetadata row(
        nullptr, {}, CorvaneLayoutMetrics{},
        [assignGate](ExecutorType, std::optional<QString>) { return passThrough(assignGate); },
        [projectGate](std::optional<QString>) { return passThrough(projectGate); });
    row.setDetail(taskOf(ExecutorType::unassigned));
    row.show();

    row.assign(ExecutorType::corvane, std::nullopt);
    // The first assignment is still waiting, so this one is dropped, not queued: the count stays
    // at 1, and the total at the end of the test is 2, not 3.
    row.assign(ExecutorType::unassigned, std::nullopt);
    EXPECT_EQ(assignGate->calls, 1);
    ASSERT_NE(row.assigneeButton(), nullptr);
    EXPECT_FALSE(row.assigneeButton()->isEnabled());
    const auto *spinner = row.assigneeButton()->findChild<Spinner *>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->accessibleName(), u"Saving assignee"_s);

    // A project change may run beside it; its own failure waits behind the
    // assignment's.
    row.changeProject(u"goal-1"_s);
    EXPECT_EQ(projectGate->calls, 1);
    // The project change ends first, while no assignment error exists yet, so its sentence is
    // shown. Once the assignment fails too, that sentence takes the label although it came later.
    projectGate->open();
    ASSERT_TRUE(eventually([&] { return !row.projectInProgress(); }));
    EXPECT_EQ(row.errorLabel()->text(), TaskDetailMetadata::projectFallback.toString());
    assignGate->open();
    ASSERT_TRUE(eventually([&] { return !row.assignmentInProgress(); }));
    EXPECT_EQ(row.errorLabel()->text(), TaskDetailMetadata::assignmentFallback.toString());

    // Starting an assignment clears only its own error.
    assignGate->fails = false;
    row.assign(ExecutorType::corvane, std::nullopt);
    // The project error was kept behind the assignment's all along, and it comes back into view as
    // soon as the other is cleared.
    EXPECT_EQ(row.errorLabel()->text(), TaskDetailMetadata::projectFallback.toString());
    assignGate->open();
    ASSERT_TRUE(eventually([&] { return !row.assignmentInProgress(); }));
    EXPECT_EQ(assignGate->calls, 2);
}

} // namespace
} // namespace corvane
