/*
 * Tests the pull request picker at three levels: the search filter and caption as plain functions,
 * the dialog alone with inputs set by hand, and the dialog as TaskDetailDialogs shows it for a
 * TaskDetailPaneModel. The same four candidates feed all three. On its own the dialog's confirm
 * callback only appends to a list, so a test drives loading and errors through setInputs. With the
 * model, confirming reaches a link coroutine that records the summary and then waits at a gate,
 * which lets a test inspect the dialog mid-request before it lets the link succeed or fail.
 */
#include "TaskDetailTestGate.h"
#include "ui/kit/KitTesting.h"

#include "features/tasks/ui/TaskDetailDialogs.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "features/tasks/ui/TaskPullRequestPickerView.h"

#include <QCoro/QCoroSignal>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAreArray;

TaskPullRequestSummary candidate(const QString &connection, const QString &repository, qint64 number,
                                 const QString &title, const QString &author)
{
    return TaskPullRequestSummary{.repositoryConnectionId = connection,
                                  .repository = repository,
                                  .number = number,
                                  .title = title,
                                  .author = author,
                                  .state = u"open"_s,
                                  .updatedAt = u"2026-12-01T09:00:00Z"_s};
}

// Numbers and texts chosen so that "12" and "#12" part ways.
const QList<TaskPullRequestSummary> candidates{
    candidate(u"rc_web"_s, u"acme/web"_s, 12, u"Lazy-load product images"_s, u"priya-n"_s),
    candidate(u"rc_web"_s, u"acme/web"_s, 481, u"Follow-up to #12: keep the placeholders"_s, u"marcus-c"_s),
    candidate(u"rc_api"_s, u"acme/api-v12"_s, 7, u"Return 409 for duplicate orders"_s, u"sam-rivera"_s),
    candidate(u"rc_api"_s, u"acme/api-v12"_s, 215, u"Retry webhooks with back-off"_s, u"user12"_s),
};

// Keeps the order of the input, and the four candidate numbers differ, so a list of numbers is
// enough to identify both which candidates matched and in what order.
QList<qint64> numbersOf(const QList<TaskPullRequestSummary> &pullRequests)
{
    QList<qint64> numbers;
    for (const TaskPullRequestSummary &pullRequest : pullRequests)
        numbers.append(pullRequest.number);
    return numbers;
}

TEST(TaskPullRequestPickerFilterTest, MatchesTitleNumberRepositoryAndAuthorWithoutCaseOrOuterSpaces)
{
    struct Case {
        QString search;
        QList<qint64> numbers;
    };
    // Expected numbers stand in candidate order, since ElementsAreArray compares position by
    // position. For "12", candidate 12 matches by number, 481 by the "#12" in its title, and 7 and
    // 215 by the repository acme/api-v12.
    const Case cases[] = {
        {u""_s, {12, 481, 7, 215}},
        {u"   "_s, {12, 481, 7, 215}},
        // The number, and every text holding 12.
        {u"12"_s, {12, 481, 7, 215}},
        // The number enters without its sign: only a text holding "#12".
        {u"#12"_s, {481}},
        {u"481"_s, {481}},
        {u"  ACME/WEB \n"_s, {12, 481}},
        {u"Priya"_s, {12}},
        {u"RETRY WEBHOOKS"_s, {215}},
        // One text, joined by single spaces, in the order title, number,
        // repository, author.
        {u"orders 7 acme"_s, {7}},
        {u"acme 7"_s, {}},
        {u"nothing like it"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        EXPECT_THAT(numbersOf(taskPullRequestPicker::filtered(candidates, c.search)), ElementsAreArray(c.numbers));
    }
    // The caption does put the # sign before the number, unlike the text that is searched.
    EXPECT_EQ(taskPullRequestPicker::caption(candidates.at(0)), u"#12 \u00b7 acme/web \u00b7 priya-n"_s);
}

// Holds the dialog with no model behind it: a confirmation is only recorded, so nothing turns on
// loading or closes the dialog in response. The list is declared before the picker and therefore
// outlives it, which the callback needs because it reaches the list through this fixture.
class TaskPullRequestPickerViewTest : public ::testing::Test {
protected:
    void SetUp() override { testing::useLook(ColorScheme::light); }

    // A second call destroys the dialog from the first, so a reference returned earlier must not
    // be used after it. Confirmations already recorded are kept.
    TaskPullRequestPickerView &present(TaskPullRequestPickerInputs inputs)
    {
        picker = std::make_unique<TaskPullRequestPickerView>(
            CorvaneLayoutMetrics{}, std::move(inputs),
            [this](const TaskPullRequestSummary &summary) { confirmed.append(summary); });
        picker->show();
        return *picker;
    }

    QList<TaskPullRequestSummary> confirmed;
    std::unique_ptr<TaskPullRequestPickerView> picker;
};

TEST_F(TaskPullRequestPickerViewTest, ShowsEachStateOfThePaneWithItsButtons)
{
    struct Case {
        const char *name;
        TaskPullRequestPickerInputs inputs;
        bool selectFirst;
        QString body;
        QString confirmTitle;
        bool confirmEnabled;
        bool cancelEnabled;
    };
    // The isLoading flag gives two bodies: "loading" while there are no candidates, but "list"
    // when there are some, as then it is the link that runs. An error takes over the body either
    // way, yet Link PR stays enabled in "link failed" because a selection is still there to retry.
    const Case cases[] = {
        {"loading the list", {.isLoading = true}, false, u"loading"_s, u"Linking…"_s, false, false},
        {"list failed",
         {.errorMessage = u"Pull requests could not be loaded. Try again."_s},
         false,
         u"error"_s,
         u"Link PR"_s,
         false,
         true},
        {"no candidates", {}, false, u"empty"_s, u"Link PR"_s, false, true},
        {"choosing", {.pullRequests = candidates}, false, u"list"_s, u"Link PR"_s, false, true},
        {"chosen", {.pullRequests = candidates}, true, u"list"_s, u"Link PR"_s, true, true},
        {"linking", {.pullRequests = candidates, .isLoading = true}, true, u"list"_s, u"Linking…"_s, false, false},
        {"link failed",
         {.pullRequests = candidates, .errorMessage = u"Pull request could not be linked. Try again."_s},
         true,
         u"error"_s,
         u"Link PR"_s,
         true,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a new dialog that already has rows, so the selection can be made
        // with a real click before the inputs under test arrive.
        TaskPullRequestPickerView &view = present(TaskPullRequestPickerInputs{.pullRequests = candidates});
        if (c.selectFirst)
            QTest::mouseClick(view.rows().at(0), Qt::LeftButton);
        // The selection has to survive this call: "chosen" expects an enabled button although the
        // click came before the inputs were replaced.
        view.setInputs(c.inputs);
        EXPECT_EQ(view.bodyState(), c.body);
        EXPECT_EQ(view.confirmButton()->text(), c.confirmTitle);
        EXPECT_EQ(view.confirmButton()->isEnabled(), c.confirmEnabled);
        EXPECT_EQ(view.cancelButton()->isEnabled(), c.cancelEnabled);
        EXPECT_EQ(view.windowTitle(), u"Link GitHub PR"_s);
    }
}

TEST_F(TaskPullRequestPickerViewTest, ASelectionHiddenBySearchSendsNothing)
{
    TaskPullRequestPickerView &view = present(TaskPullRequestPickerInputs{.mode = TaskPullRequestPickerMode::change,
                                                                          .pullRequests = candidates});
    EXPECT_EQ(view.windowTitle(), u"Change GitHub PR"_s);
    ASSERT_EQ(view.rows().size(), 4);
    QTest::mouseClick(view.rows().at(1), Qt::LeftButton);
    // The id joins the connection id and the number with a colon, here rc_web and 481.
    EXPECT_EQ(view.selectedPullRequestID(), u"rc_web:481"_s);
    // Clicking the chosen row again keeps it chosen.
    QTest::mouseClick(view.rows().at(1), Qt::LeftButton);
    EXPECT_EQ(view.selectedPullRequestID(), u"rc_web:481"_s);

    // Leaves 7 and 215, both from acme/api-v12. The selected 481 loses its row but remains the
    // selection.
    QTest::keyClicks(view.searchField(), u"api"_s);
    EXPECT_EQ(view.rows().size(), 2);
    // The button does not go grey for a hidden selection, so the refusal has to happen in the
    // confirm step itself, for the click and for Return alike.
    EXPECT_TRUE(view.confirmButton()->isEnabled());
    QTest::mouseClick(view.confirmButton(), Qt::LeftButton);
    QTest::keyClick(view.searchField(), Qt::Key_Return);
    EXPECT_TRUE(confirmed.isEmpty());

    // Shown again, the same choice goes through, by the button or Return.
    view.searchField()->clear();
    QTest::mouseClick(view.confirmButton(), Qt::LeftButton);
    QTest::keyClick(view.searchField(), Qt::Key_Return);
    // With no model behind it the dialog passes on both confirmations. In the pane tests further
    // down, repeats are dropped while a link runs.
    ASSERT_EQ(confirmed.size(), 2);
    EXPECT_EQ(confirmed.at(0), candidates.at(1));
    EXPECT_EQ(confirmed.at(1), candidates.at(1));
    EXPECT_TRUE(view.isVisible()) << "the pane closes the sheet, not the sheet itself";
}

TEST_F(TaskPullRequestPickerViewTest, NeitherCancelNorEscapeClosesItWhileARequestRuns)
{
    TaskPullRequestPickerView &view = present(TaskPullRequestPickerInputs{.isLoading = true});
    QSignalSpy rejected(&view, &QDialog::rejected);
    QTest::keyClick(&view, Qt::Key_Escape);
    // This arrives as a close event and not as a key press, so it is a second way out that must be
    // blocked as well.
    view.close();
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(rejected.count(), 0);

    // Inputs without isLoading end the request and release Cancel. The single rejection counted
    // below is from this click, since the two attempts above emitted none.
    view.setInputs(TaskPullRequestPickerInputs{.pullRequests = candidates});
    QTest::mouseClick(view.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_TRUE(confirmed.isEmpty());
}

// ---- the picker on the pane's model

using testing::Gate;
using testing::eventually;
using testing::passThrough;

// Never suspends, so the candidates are there as soon as the picker opens and the tests can use
// its rows without waiting. The list is taken by value so that the coroutine owns its copy.
QCoro::Task<QList<TaskPullRequestSummary>> listNow(QList<TaskPullRequestSummary> list)
{
    co_return list;
}

// Records before it waits, so the list counts links started, not links finished. The shared
// pointer keeps the gate alive while the coroutine is suspended, but the list is a plain pointer
// and must outlive it.
QCoro::Task<void> linkAfter(std::shared_ptr<Gate> gate, QList<TaskPullRequestSummary> *linked,
                            TaskPullRequestSummary summary)
{
    linked->append(summary);
    co_await passThrough(std::move(gate));
}

class TaskPullRequestPickerPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::useLook(ColorScheme::light);
        host.resize(900, 700);
        host.show();
        TaskDetailDTO detail{.id = u"109"_s, .title = u"Write load tests for the orders endpoint"_s};
        detail.executor.type = ExecutorType::human;
        TaskDetailPaneInputs inputs;
        inputs.detail = detail;
        inputs.onListPullRequests = [] { return listNow(candidates); };
        inputs.onLinkPullRequest = [gate = link, linked = &linked](TaskPullRequestSummary summary) {
            return linkAfter(gate, linked, std::move(summary));
        };
        model.setInputs(std::move(inputs));
        dialogs = std::make_unique<TaskDetailDialogs>(model, CorvaneLayoutMetrics{}, &host);
    }

    // A test that stops early at a failed ASSERT may leave a link waiting. Opening the gate here
    // lets it go on while the members it uses still exist.
    void TearDown() override { link->open(); }

    // Members are destroyed from the bottom up: the dialogs go before the model and the host they
    // were given, and the list outlives the model whose link callback points to it.
    std::shared_ptr<Gate> link = std::make_shared<Gate>();
    QList<TaskPullRequestSummary> linked;
    QWidget host;
    TaskDetailPaneModel model;
    std::unique_ptr<TaskDetailDialogs> dialogs;
};

TEST_F(TaskPullRequestPickerPaneTest, ADoubleConfirmLinksOnceAndASuccessClosesTheSheet)
{
    model.openPullRequestPicker(TaskPullRequestPickerMode::link);
    TaskPullRequestPickerView *picker = dialogs->picker();
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->rows().size(), 4);
    QTest::mouseClick(picker->rows().at(2), Qt::LeftButton);

    // Calls confirm() directly because the button is disabled once linking starts and would
    // swallow a second click, leaving the guard against a double link untested.
    picker->confirm();
    picker->confirm();
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    ASSERT_EQ(linked.size(), 1);
    EXPECT_EQ(linked.at(0), candidates.at(2));
    // Linking: the list stays, both buttons wait, Escape is ignored.
    EXPECT_EQ(picker->bodyState(), u"list"_s);
    EXPECT_EQ(picker->confirmButton()->text(), u"Linking…"_s);
    EXPECT_FALSE(picker->confirmButton()->isEnabled());
    EXPECT_FALSE(picker->cancelButton()->isEnabled());
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_EQ(dialogs->picker(), picker);

    // The dialog may be deleted when it closes. A QPointer turns null in that case, so the
    // visibility check below works whether the object is gone or only hidden.
    const QPointer<TaskPullRequestPickerView> shown = picker;
    link->open();
    ASSERT_TRUE(eventually([&] { return !model.pullRequestPickerMode(); }));
    EXPECT_EQ(dialogs->picker(), nullptr);
    EXPECT_FALSE(shown && shown->isVisible());
    // Still one after the link has finished: the extra confirmations were dropped, not queued.
    EXPECT_EQ(linked.size(), 1);
}

TEST_F(TaskPullRequestPickerPaneTest, AFailedLinkShowsItsErrorAndReturnRetriesTheKeptSelection)
{
    model.openPullRequestPicker(TaskPullRequestPickerMode::link);
    TaskPullRequestPickerView *picker = dialogs->picker();
    ASSERT_NE(picker, nullptr);
    QTest::mouseClick(picker->rows().at(0), Qt::LeftButton);
    link->fails = true;
    QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
    link->open();
    // Waits for loading to end and not for the mode to clear, because a failed link leaves the
    // picker open.
    ASSERT_TRUE(eventually([&] { return !model.pullRequestPickerLoading(); }));

    // The same object as before, so the dialog was not rebuilt and its selection could be kept for
    // the retry.
    ASSERT_EQ(dialogs->picker(), picker);
    EXPECT_EQ(picker->bodyState(), u"error"_s);
    EXPECT_EQ(model.pullRequestPickerError(), u"Pull request could not be linked. Try again."_s);
    EXPECT_EQ(picker->selectedPullRequestID(), candidates.at(0).id());

    link->fails = false;
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    // The list grows when the attempt starts, so the cleared error can be checked before the gate
    // is opened.
    ASSERT_EQ(linked.size(), 2);
    EXPECT_EQ(linked.at(1), candidates.at(0));
    EXPECT_FALSE(model.pullRequestPickerError()) << "a new attempt clears the error while it runs";
    link->open();
    EXPECT_TRUE(eventually([&] { return dialogs->picker() == nullptr; }));
}

} // namespace
} // namespace corvane
