/*
 * Checks the dialogs that a task's detail pane opens, and the separate question asked before a
 * fork's code is built. For the pane, the tests drive a TaskDetailPaneModel and look at what
 * TaskDetailDialogs puts on screen, then press buttons or keys and look at the model again. The
 * lifecycle and retry callbacks wait on gates, so a test can inspect the moment while an action is
 * still running and then let it end. Each callback is bound when inputs are handed to the model,
 * so a changed flag takes effect only after the inputs are set again. The fork dialog is answered
 * from a timer, because asking it does not return until it has an answer.
 */
#include "TaskDetailTestGate.h"
#include "ui/kit/KitTesting.h"

#include "features/tasks/TaskLifecycleAction.h"
#include "features/tasks/ui/ForkBuildConfirmationDialog.h"
#include "features/tasks/ui/TaskDetailDialogs.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "features/tasks/ui/TaskPullRequestPickerView.h"
#include "records/TaskChangesApplyError.h"
#include "ui/kit/CorvanePalette.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QTimer>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;

using testing::Gate;
using testing::eventually;
using testing::passThrough;

// Both arguments are taken by value because the coroutine outlives the call: references could
// dangle while it waits at the gate.
QCoro::Task<QList<TaskPullRequestSummary>> listAfter(std::shared_ptr<Gate> gate, QList<TaskPullRequestSummary> list)
{
    co_await passThrough(std::move(gate));
    co_return list;
}

// The lambda holds its own share of the gate, so the model's action and the test see the same call
// count. Putting a different gate into the map later would not reach inputs that were already
// built.
TaskDetailPaneInputs::Action gated(const std::shared_ptr<Gate> &gate)
{
    return [gate] { return passThrough(gate); };
}

QCoro::Task<QString> refuseOverLocalChanges()
{
    // The co_return below is never reached, but it makes this function a coroutine. The exception
    // is therefore stored in the returned task and thrown where that task is awaited, as a real
    // failed request would be, instead of escaping from the call itself.
    throw TaskChangesApplyError::trackedLocalChanges();
    co_return QString();
}

QCoro::Task<QString> commitAndApply(std::shared_ptr<int> calls)
{
    // QCoro tasks start at once, so the count rises as soon as the action is called, before anyone
    // awaits the result.
    ++*calls;
    co_return u"Committed and applied to main"_s;
}

// The default task is ready for review and run by the agent; tests that need another state change
// the copy. An id of "104" gives the identifier "NW-104".
TaskDetailDTO taskDetail(const QString &id, const QString &title)
{
    TaskDetailDTO detail{.id = id, .identifier = u"NW-"_s + id, .title = title, .status = TaskStatus::readyForReview};
    detail.executor.type = ExecutorType::corvane;
    return detail;
}

// Members are destroyed in reverse order, so the dialogs go before the model and the host widget
// they were given. Keep the dialogs declared after both.
class TaskDetailDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The look is fixed to light because the first test compares a button's text colour with
        // the light scheme's red.
        testing::useLook(ColorScheme::light);
        host.resize(900, 700);
        host.show();
        for (const TaskLifecycleAction action : allTaskLifecycleActions)
            gates[action] = std::make_shared<Gate>();
        // The gates must exist by now: building the inputs copies them out of the map, and a
        // missing entry would be copied as a null pointer.
        show(taskDetail(u"104"_s, u"Fix timezone drift in delivery estimates"_s));
        dialogs = std::make_unique<TaskDetailDialogs>(model, CorvaneLayoutMetrics{}, &host);
    }

    // Reads isMutating at the time of the call, so a test that flips the flag has to call show()
    // again before the model learns of it.
    TaskDetailPaneInputs inputsFor(std::optional<TaskDetailDTO> detail)
    {
        TaskDetailPaneInputs inputs;
        inputs.detail = std::move(detail);
        inputs.isMutating = isMutating;
        inputs.onStop = gated(gates[TaskLifecycleAction::stop]);
        inputs.onResume = gated(gates[TaskLifecycleAction::resume]);
        inputs.onArchive = gated(gates[TaskLifecycleAction::archive]);
        inputs.onRestore = gated(gates[TaskLifecycleAction::restore]);
        inputs.onComplete = gated(gates[TaskLifecycleAction::complete]);
        inputs.onRevert = gated(gates[TaskLifecycleAction::revert]);
        inputs.onDelete = gated(gates[TaskLifecycleAction::delete_]);
        // Retry has a gate outside the map, so a retry that keeps the pane busy is not counted by
        // allCalls() as a lifecycle action.
        inputs.onRetry = gated(retryGate);
        return inputs;
    }

    void show(std::optional<TaskDetailDTO> detail) { model.setInputs(inputsFor(std::move(detail))); }

    // Relies on SetUp having filled the map for each action; the index operator would otherwise
    // insert a null gate and the read would crash.
    int callsOf(TaskLifecycleAction action) { return gates[action]->calls; }
    int allCalls()
    {
        int calls = 0;
        for (const auto &[action, gate] : gates)
            calls += gate->calls;
        return calls;
    }

    // The lifecycle dialog must be open, since its pointer is used unchecked. A dialog without a
    // label named "message" gives an empty string, which then fails the comparison in the test.
    QString messageShown() const
    {
        const auto *label = dialogs->lifecycleDialog()->findChild<QLabel *>(u"message"_s);
        return label ? label->text() : QString();
    }

    void TearDown() override
    {
        // Whatever is still running ends, so no coroutine outlives the test.
        for (const auto &[action, gate] : gates)
            gate->open();
        // This gate is not in the map, so the loop above does not reach it.
        retryGate->open();
    }

    bool isMutating = false;
    // One gate per lifecycle action, each counting how often its action was started.
    std::map<TaskLifecycleAction, std::shared_ptr<Gate>> gates;
    std::shared_ptr<Gate> retryGate = std::make_shared<Gate>();
    QWidget host;
    TaskDetailPaneModel model;
    std::unique_ptr<TaskDetailDialogs> dialogs;
};

TEST_F(TaskDetailDialogTest, ShowsTheActionTitledByWhetherThePaneIsBusyAndDeleteAsDestructive)
{
    // The pane can be busy for two reasons: its owner reports a change through the inputs, or the
    // pane runs an action of its own. Either one must disable the button and switch its title to
    // the running form.
    enum class Busy { no, ownerMutating, paneAction };
    struct Case {
        const char *name;
        TaskLifecycleAction action;
        Busy busy;
        QString title;
        bool enabled;
        bool destructive;
    };
    const Case cases[] = {
        {"delete idle", TaskLifecycleAction::delete_, Busy::no, u"Delete task"_s, true, true},
        {"delete while the owner mutates", TaskLifecycleAction::delete_, Busy::ownerMutating, u"Deleting…"_s, false,
         true},
        {"delete while the pane retries", TaskLifecycleAction::delete_, Busy::paneAction, u"Deleting…"_s, false, true},
        {"stop idle", TaskLifecycleAction::stop, Busy::no, u"Stop work"_s, true, false},
        {"stop while the pane retries", TaskLifecycleAction::stop, Busy::paneAction, u"Stopping…"_s, false, false},
        {"complete idle", TaskLifecycleAction::complete, Busy::no, u"Mark done"_s, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before show(), which copies the flag into the inputs.
        isMutating = c.busy == Busy::ownerMutating;
        show(taskDetail(u"104"_s, u"Fix timezone drift in delivery estimates"_s));
        // The retry stops at its gate, so the pane stays busy while the dialog is examined. It has
        // to follow show(), which supplies the callback it runs.
        if (c.busy == Busy::paneAction)
            model.retryTask();
        model.requestLifecycleAction(c.action);

        ASSERT_NE(dialogs->lifecycleDialog(), nullptr);
        EXPECT_TRUE(dialogs->lifecycleDialog()->isVisible());
        EXPECT_EQ(dialogs->lifecycleDialog()->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialogs->lifecycleDialog()->windowTitle(), u"Task action"_s);
        EXPECT_EQ(messageShown(), taskLifecycleAction::confirmationMessage(c.action));
        QPushButton *button = dialogs->lifecycleActionButton();
        EXPECT_EQ(button->text(), c.title);
        EXPECT_EQ(button->isEnabled(), c.enabled);
        // A property that was never set reads as false, so an ordinary button passes whether it
        // sets the property to false or leaves it out.
        EXPECT_EQ(button->property("destructive").toBool(), c.destructive);
        const QColor red = CorvanePalette::textColor(ColorRole::red, ColorScheme::light);
        // Compared in both directions: a destructive button must be red and an ordinary one must
        // not be.
        EXPECT_EQ(button->palette().color(QPalette::Active, QPalette::ButtonText) == red, c.destructive);
        // Return never confirms a delete.
        EXPECT_EQ(button->isDefault(), !c.destructive);
        EXPECT_EQ(dialogs->lifecycleCancelButton()->text(), u"Cancel"_s);

        // A disabled button cannot run the action.
        QTest::mouseClick(button, Qt::LeftButton);
        // For "delete idle" the click reaches the delete gate and the sum is 1. For "delete while
        // the pane retries" only the retry gate was entered, which is not summed, so the result is
        // 0.
        EXPECT_EQ(allCalls(), c.enabled ? 1 : 0);

        // Back to an idle pane for the next case.
        model.dismissLifecycleAction();
        for (const auto &[action, gate] : gates) {
            gate->open();
            // The next case expects a sum of exactly 0 or 1, so the counts cannot carry over.
            gate->calls = 0;
        }
        retryGate->open();
        isMutating = false;
        show(taskDetail(u"104"_s, u"Fix timezone drift in delivery estimates"_s));
        // Released actions may finish only when the event loop runs. Without this wait an idle
        // case could start on a pane that is still busy and see the wrong title.
        ASSERT_TRUE(eventually([&] { return !model.isBusy(); }));
    }
}

TEST_F(TaskDetailDialogTest, CancelEscapeAndClosingTheWindowRunNothingAndClearThePendingAction)
{
    struct Case {
        const char *name;
        // The cancel button is passed along with the dialog so that each way out has the same
        // signature and uses just what it needs.
        std::function<void(QDialog &, QPushButton &cancel)> dismiss;
    };
    const Case cases[] = {
        {"Cancel", [](QDialog &, QPushButton &cancel) { QTest::mouseClick(&cancel, Qt::LeftButton); }},
        {"Escape", [](QDialog &dialog, QPushButton &) { QTest::keyClick(&dialog, Qt::Key_Escape); }},
        {"closing the window", [](QDialog &dialog, QPushButton &) { dialog.close(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model.requestLifecycleAction(TaskLifecycleAction::delete_);
        // A QPointer turns null when the dialog is deleted, so the check below accepts a dialog
        // that is hidden as well as one already destroyed.
        const QPointer<QDialog> dialog = dialogs->lifecycleDialog();
        ASSERT_TRUE(dialog);
        c.dismiss(*dialog, *dialogs->lifecycleCancelButton());

        EXPECT_FALSE(model.pendingLifecycleAction());
        EXPECT_EQ(dialogs->lifecycleDialog(), nullptr);
        EXPECT_FALSE(dialog && dialog->isVisible());
        EXPECT_EQ(allCalls(), 0);
        EXPECT_FALSE(model.activeAction());
    }
}

TEST_F(TaskDetailDialogTest, ConfirmingRunsThePendingActionOnceForTheShownTask)
{
    model.requestLifecycleAction(TaskLifecycleAction::archive);
    // The click closes the dialog that owns this button, so a plain pointer could dangle by the
    // time of the second press.
    const QPointer<QPushButton> button = dialogs->lifecycleActionButton();
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);

    EXPECT_EQ(callsOf(TaskLifecycleAction::archive), 1);
    EXPECT_EQ(dialogs->lifecycleDialog(), nullptr);
    // The archive gate is still closed, so the action remains active and is tied to the task that
    // was shown when it was confirmed.
    EXPECT_EQ(model.activeAction(), u"archive"_s);
    EXPECT_EQ(model.actionTaskID(), u"104"_s);
    // A second press, on the dialog on its way out, finds nothing pending.
    if (button)
        button->click();
    EXPECT_EQ(allCalls(), 1);

    gates[TaskLifecycleAction::archive]->open();
    ASSERT_TRUE(eventually([&] { return !model.activeAction(); }));
    EXPECT_FALSE(model.actionErrorMessage());
}

TEST_F(TaskDetailDialogTest, AChangeOfTheShownTaskClosesTheDialogSoTheOtherTaskCannotBeDeleted)
{
    model.requestLifecycleAction(TaskLifecycleAction::delete_);
    const QPointer<QDialog> dialog = dialogs->lifecycleDialog();
    const QPointer<QPushButton> button = dialogs->lifecycleActionButton();
    ASSERT_TRUE(dialog && button);

    // The selection moves while the question is on screen.
    show(taskDetail(u"105"_s, u"Document the webhook retry policy"_s));

    EXPECT_EQ(dialogs->lifecycleDialog(), nullptr);
    EXPECT_FALSE(dialog && dialog->isVisible());
    EXPECT_FALSE(model.pendingLifecycleAction());
    if (button)
        button->click();
    // Goes straight to the model, past the dialog, to show that the model itself runs nothing once
    // the pending action is cleared.
    model.confirmLifecycleAction();
    EXPECT_EQ(callsOf(TaskLifecycleAction::delete_), 0);
    EXPECT_FALSE(model.activeAction());
}

// The question was asked of a task that could be stopped (resumed,
// deleted); a poll brings the task in a state where the menu no longer
// offers it: the question goes, and nothing runs. A poll that leaves the
// action on offer leaves the question open.
TEST_F(TaskDetailDialogTest, TheQuestionGoesWhenTheTaskNoLongerOffersItsAction)
{
    // Builds the same task in a chosen status, with an open pull request if asked for. Keeping the
    // id the same matters: a different one would close the dialog for the reason the previous test
    // covers.
    const auto withStatus = [](TaskStatus status, bool pullRequest = false) {
        TaskDetailDTO detail = taskDetail(u"104"_s, u"Fix timezone drift in delivery estimates"_s);
        detail.status = status;
        if (pullRequest)
            detail.pullRequest = TaskDetailPullRequestDTO{.number = 9, .url = u"https://github.com/a/b/pull/9"_s,
                                                          .state = u"open"_s};
        return detail;
    };
    struct Case {
        const char *name;
        TaskLifecycleAction action;
        TaskDetailDTO asked;
        TaskDetailDTO polled;
        // Whether the question should still be open after the poll.
        bool stays;
    };
    const Case cases[] = {
        {"the run ended in failure", TaskLifecycleAction::stop, withStatus(TaskStatus::working),
         withStatus(TaskStatus::failed), false},
        {"the run finished", TaskLifecycleAction::stop, withStatus(TaskStatus::working),
         withStatus(TaskStatus::readyForReview, true), false},
        {"someone else resumed it", TaskLifecycleAction::resume, withStatus(TaskStatus::stopped),
         withStatus(TaskStatus::working), false},
        {"a pull request came", TaskLifecycleAction::delete_, withStatus(TaskStatus::todo),
         withStatus(TaskStatus::todo, true), false},
        {"still running", TaskLifecycleAction::stop, withStatus(TaskStatus::working), withStatus(TaskStatus::working),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show(c.asked);
        model.requestLifecycleAction(c.action);
        const QPointer<QDialog> dialog = dialogs->lifecycleDialog();
        const QPointer<QPushButton> button = dialogs->lifecycleActionButton();
        ASSERT_TRUE(dialog && dialog->isVisible());

        TaskDetailDTO polled = c.polled;
        // In the "still running" case both details are working, so without a new time the poll
        // would deliver an identical detail and prove little.
        polled.updatedAt = u"2026-12-01T10:00:00Z"_s;
        show(polled);

        EXPECT_EQ(dialogs->lifecycleDialog() != nullptr, c.stays);
        EXPECT_EQ(dialog && dialog->isVisible(), c.stays);
        EXPECT_EQ(model.pendingLifecycleAction().has_value(), c.stays);
        // Where the question stays, the button is live and a click would run the action, so only a
        // dialog that should be gone is pressed.
        if (!c.stays && button)
            button->click();
        EXPECT_EQ(allCalls(), 0);
        // Clears the question that the "still running" case leaves open.
        model.dismissLifecycleAction();
    }
}

TEST_F(TaskDetailDialogTest, TheLocalChangesDialogCommitsOnlyWhenConfirmed)
{
    struct Case {
        const char *name;
        bool confirm;
        // Empty for the confirming case; calling an empty std::function throws, so the branch on
        // confirm below must come first.
        std::function<void(QDialog &)> dismiss;
    };
    const Case cases[] = {
        {"Commit & Apply", true, {}},
        {"Escape", false, [](QDialog &dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }},
        {"Cancel", false,
         [](QDialog &dialog) { QTest::mouseClick(dialog.findChild<QPushButton *>(u"cancelButton"_s), Qt::LeftButton); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto commits = std::make_shared<int>(0);
        // A task of its own per case, so no sentence carries over.
        TaskDetailPaneInputs inputs = inputsFor(taskDetail(QString::fromLatin1(c.name), u"Apply the fix"_s));
        // The refusal over local changes is what makes the model ask whether to commit. The commit
        // callback counts its runs, so a dismissal that still committed would show up as 1.
        inputs.onApplyChanges = [] { return refuseOverLocalChanges(); };
        inputs.onCommitAndApplyChanges = [commits] { return commitAndApply(commits); };
        model.setInputs(std::move(inputs));

        model.applyChanges();
        // The refusal travels back through a coroutine, so the dialog is waited for, not expected
        // at once.
        ASSERT_TRUE(eventually([&] { return dialogs->commitAndApplyDialog() != nullptr; }));
        QDialog &dialog = *dialogs->commitAndApplyDialog();
        EXPECT_EQ(dialog.windowTitle(), u"Local changes need attention"_s);
        QStringList texts;
        // Texts are collected from all the labels, so the check does not depend on which label
        // carries the message.
        for (const QLabel *label : dialog.findChildren<QLabel *>())
            texts.append(label->text());
        EXPECT_TRUE(texts.contains(TaskDetailDialogs::commitAndApplyMessage.toString()));
        EXPECT_EQ(dialogs->commitAndApplyButton()->text(), u"Commit & Apply"_s);
        if (c.confirm)
            QTest::mouseClick(dialogs->commitAndApplyButton(), Qt::LeftButton);
        else
            c.dismiss(dialog);

        EXPECT_EQ(dialogs->commitAndApplyDialog(), nullptr);
        EXPECT_FALSE(model.showCommitAndApplyConfirmation());
        // Waiting until nothing is active gives a wrongly started commit time to count itself
        // before the count is compared.
        ASSERT_TRUE(eventually([&] { return !model.activeAction(); }));
        EXPECT_EQ(*commits, c.confirm ? 1 : 0);
        EXPECT_EQ(model.actionSuccessMessage().has_value(), c.confirm);
    }
}

TEST_F(TaskDetailDialogTest, PresentsThePickerWhileItsModeIsSetAndEscapeAfterTheLoadClosesIt)
{
    // Holds the list back so the loading state can be examined. It is not among the fixture's
    // gates, so TearDown does not open it and the test has to.
    auto list = std::make_shared<Gate>();
    TaskDetailPaneInputs inputs = inputsFor(taskDetail(u"109"_s, u"Write load tests for the orders endpoint"_s));
    const QList<TaskPullRequestSummary> candidates{TaskPullRequestSummary{
        .repositoryConnectionId = u"repo_nw_orders"_s,
        .repository = u"northwind-labs/orders-api"_s,
        .number = 215,
        .title = u"Return 409 for duplicate order submissions"_s,
        .author = u"sam-rivera"_s,
        .state = u"open"_s,
    }};
    inputs.onListPullRequests = [list, candidates] { return listAfter(list, candidates); };
    model.setInputs(std::move(inputs));

    model.openPullRequestPicker(TaskPullRequestPickerMode::change);
    TaskPullRequestPickerView *picker = dialogs->picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->windowModality(), Qt::WindowModal);
    EXPECT_EQ(picker->windowTitle(), u"Change GitHub PR"_s);
    EXPECT_EQ(picker->bodyState(), u"loading"_s);
    // While the list loads the sheet stays.
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_EQ(dialogs->picker(), picker);
    EXPECT_TRUE(model.pullRequestPickerMode());

    list->open();
    ASSERT_TRUE(eventually([&] { return picker->bodyState() == u"list"_s; }));
    EXPECT_EQ(picker->rows().size(), 1);
    // Tracks the first sheet past its closing, both to check that it is gone and to compare it
    // with the one opened later.
    const QPointer<TaskPullRequestPickerView> shown = picker;
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_FALSE(model.pullRequestPickerMode());
    EXPECT_EQ(dialogs->picker(), nullptr);
    EXPECT_FALSE(shown && shown->isVisible());

    // Opened again, it starts with an empty search and no selection.
    model.openPullRequestPicker(TaskPullRequestPickerMode::link);
    ASSERT_NE(dialogs->picker(), nullptr);
    EXPECT_NE(dialogs->picker(), shown.data());
    EXPECT_EQ(dialogs->picker()->windowTitle(), u"Link GitHub PR"_s);
    EXPECT_TRUE(dialogs->picker()->search().isEmpty());
    EXPECT_FALSE(dialogs->picker()->selectedPullRequestID());
    // The second opening waits for the same list, so it is released here to let that coroutine
    // end.
    list->open();
}

// ---- the question before a fork's head is built

TEST(ForkBuildConfirmationDialogTest, OnlyBuildAndRunAllowsTheBuildAndTheDialogNamesForkAndCommit)
{
    // The names and the commit are made up, but each one reappears in the expected texts at the
    // end of the loop.
    const ForkBuildConfirmationRequest request{.headRepository = u"marcus-c/courier-mac"_s,
                                               .headSha = u"5c0e1f2a3b4c5d6e7f8091a2b3c4d5e6f7081920"_s,
                                               .repositoryFullName = u"northwind-labs/courier-mac"_s,
                                               .purpose = u"validation"_s};
    struct Case {
        const char *name;
        // Answers the open dialog.
        std::function<void(QDialog &)> answer;
        bool allowed;
    };
    // Makes an answer that presses the button with the given object name. The name is captured by
    // value because the returned function is used long after this call has ended.
    const auto click = [](const QString &button) {
        return [button](QDialog &dialog) { dialog.findChild<QPushButton *>(button)->click(); };
    };
    const Case cases[] = {
        {"build and run", click(u"buildAndRunButton"_s), true},
        {"cancel", click(u"cancelButton"_s), false},
        {"escape", [](QDialog &dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }, false},
        // Return presses the default button, which is Cancel.
        {"return", [](QDialog &dialog) { QTest::keyClick(&dialog, Qt::Key_Return); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ForkBuildConfirmationDialog confirmation;
        QStringList shown;
        // Must be queued before the question is asked: confirmForkBuild() holds the test until the
        // dialog is answered, and the timer fires inside that wait.
        QTimer::singleShot(0, [&] {
            // The confirmation object hands out no dialog pointer here, so the dialog is looked up
            // among the top-level windows by name. Invisible ones are skipped, so one left over
            // from an earlier case is not answered by mistake.
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QDialog *>(widget);
                if (!dialog || dialog->objectName() != u"forkBuildDialog"_s || !dialog->isVisible())
                    continue;
                // The texts are read before the answer closes the dialog, and in the order the
                // expected list below uses.
                for (const char *name : {"title", "message", "fork", "commit"})
                    shown.append(dialog->findChild<QLabel *>(QString::fromLatin1(name))->text());
                c.answer(*dialog);
                return;
            }
            ADD_FAILURE() << "no question on screen";
        });
        // Returns only after the timer's answer, which is why the lambda may safely use this
        // loop's locals by reference.
        EXPECT_EQ(confirmation.confirmForkBuild(request), c.allowed);
        EXPECT_EQ(shown, (QStringList{u"Build and run code from a fork?"_s,
                                      u"This pull request's head comes from a fork, not from northwind-labs/courier-mac. "
                                      u"Validating it builds and runs the fork's code on this computer. Continue only "
                                      u"if you trust this commit."_s,
                                      request.headRepository, request.headSha}));
    }
}

} // namespace
} // namespace corvane
