/*
 * Drives the model behind the task detail pane through its inputs and callbacks. The fixture holds
 * its callbacks on gates, so a started action stays open until the test ends it with success or an
 * error; show hands the model a new detail, and that is how tasks are switched in mid-action. The
 * central rule under test is that an outcome belongs to the run and the task it was started for:
 * after a switch it puts no message or dialog on the pane. The last test deals with parsing the
 * names of task actions.
 */
#include "RecordingTaskDetailActions.h"
#include "core/APIError.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "features/tasks/TaskLifecycleAction.h"
#include "records/NativePreviewError.h"
#include "records/TaskChangesApplyError.h"
#include "platform/SharedTask.h"
#include "platform/testing/CapturingLog.h"
#include "support/Await.h"
#include "support/Printers.h"
#include "support/TaskFixtures.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;

// A callback the test resolves by hand: every call waits until the test
// opens the gate or fails it. The shared task's signal carries the
// opening (a signal of QObject's own would hand QCoro a null private tag).
class Gate final {
public:
    QCoro::Task<void> wait()
    {
        // Counted before the wait, so calls shows a started callback even while it is held.
        ++m_calls;
        // Wakes on the next signal and knows of no earlier one: a gate opened before anything
        // waits lets nothing through. The action must be started first and the gate opened after.
        co_await qCoro(&m_signal, &detail::SharedTaskSignal::finished);
        // Takes the error out as it throws it. If two calls wait on the same gate, the first to
        // wake fails and the other does not, and a later wait does not meet an old error.
        if (std::exception_ptr error = std::exchange(m_error, nullptr))
            std::rethrow_exception(error);
    }
    // The result is fixed when the callback is called, not when the gate opens.
    template <typename T>
    QCoro::Task<T> value(T result)
    {
        co_await wait();
        co_return result;
    }

    void open()
    {
        // Events are processed before open returns, so what the waiting actions had left in the
        // event queue has run when the test reads the model. Without this the checks after an
        // opening could see the old state.
        Q_EMIT m_signal.finished();
        QCoreApplication::processEvents();
    }
    template <typename E>
    void fail(E error)
    {
        // Stored before the opening, because the waiter looks for it as soon as it wakes.
        m_error = std::make_exception_ptr(std::move(error));
        open();
    }
    int calls() const { return m_calls; }

private:
    detail::SharedTaskSignal m_signal;
    std::exception_ptr m_error;
    int m_calls = 0;
};

// The executor is human by default because the model lets the status of such a task be changed;
// for a corvane task changeStatus calls nothing.
TaskDetailDTO task(const QString &id, TaskStatus status = TaskStatus::working,
                   ExecutorType executor = ExecutorType::human)
{
    TaskDetailDTO detail;
    detail.id = id;
    detail.title = u"Tidy the importer"_s;
    detail.status = status;
    detail.executor.type = executor;
    detail.createdAt = u"2026-03-01T10:00:00Z"_s;
    detail.updatedAt = detail.createdAt;
    return detail;
}

TaskDetailDTO withReviewedPullRequest(TaskDetailDTO detail, const QString &reviewId = u"rev-1"_s)
{
    // The review id goes into the availability key and lets the web preview be looked for; number
    // 12 comes back in the review window call.
    detail.pullRequest = TaskDetailPullRequestDTO{
        .reviewId = reviewId,
        .number = 12,
        .url = u"https://github.com/acme/app/pull/12"_s,
        .state = u"open"_s,
        .headSha = u"abc123"_s,
    };
    return detail;
}

TaskDetailDTO withBranchOnlyRepository(TaskDetailDTO detail, const QString &headSha)
{
    // The head branch and head commit fill the last two places of the availability key, so another
    // headSha makes another key.
    TaskDetailRepositoryDTO entry = testing::branchOnlyEntry(
        {.repository = RepositorySummaryDTO{.id = u"repo-1"_s, .name = u"app"_s, .fullName = u"acme/app"_s},
         .headSha = headSha,
         .headBranch = u"corvane/tidy"_s});
    entry.taskRepositoryId = u"tr-1"_s;
    detail.repositories = QList<TaskDetailRepositoryDTO>{entry};
    return detail;
}

TaskPullRequestSummary candidate(qint64 number)
{
    return TaskPullRequestSummary{.repositoryConnectionId = u"conn-1"_s,
                                  .repository = u"acme/app"_s,
                                  .number = number,
                                  .title = u"Fix the importer"_s,
                                  .author = u"dana"_s,
                                  .state = u"open"_s,
                                  .updatedAt = u"2026-03-01T10:00:00Z"_s};
}

// The model over inputs whose callbacks wait on gates. Public, so that the
// tables' lambdas can reach the gates.
class TaskDetailPaneModelTest : public ::testing::Test {
public:
    TaskDetailPaneModelTest()
    {
        // Applying and committing end with a message from the callback, while creating a pull
        // request returns nothing and leaves the wording to the model.
        inputs.onApplyChanges = [this] { return applyGate.value(u"Applied to main"_s); };
        inputs.onCommitAndApplyChanges = [this] { return commitGate.value(u"Applied to main"_s); };
        inputs.onCreatePullRequest = [this] { return createGate.wait(); };
        inputs.onRetry = [this] { return retryGate.wait(); };
        inputs.onRunMacValidation = [this] { return validationGate.wait(); };
        // The platform is noted when the callback is called, so the list counts started launches,
        // finished or not.
        inputs.onLaunchNativePreview = [this](NativePreviewPlatform platform) {
            launchedPlatforms.append(platform);
            return launchGate.wait();
        };
        inputs.onChooseLocalRepositoryForNativePreview = [this](NativePreviewPlatform) { return chooseGate.wait(); };
        inputs.onStopMacPreview = [this](QString taskID) {
            stoppedTasks.append(taskID);
            return stopPreviewGate.wait();
        };
        // Stop and delete share one gate, so a test ends either in the same way; activeAction
        // tells which of them ran.
        inputs.onStop = [this] { return lifecycleGate.wait(); };
        inputs.onDelete = [this] { return lifecycleGate.wait(); };
        inputs.onStatusChange = [this](TaskStatus) { return statusGate.wait(); };
        inputs.onListPullRequests = [this] { return listGate.value(candidates); };
        inputs.onLinkPullRequest = [this](TaskPullRequestSummary summary) {
            linked.append(summary.number);
            return linkGate.wait();
        };
        inputs.onUnlinkPullRequest = [this] { return unlinkGate.wait(); };
        inputs.onHydrateWebPreview = [this](QString taskID) {
            hydrated.append(taskID);
            return hydrateGate.wait();
        };
        // The id is noted at the call, but the answers for all tasks wait on one gate, so two
        // loads can be pending together and end with a single opening.
        inputs.loadMacPreviewAvailability = [this](TaskDetailDTO detail) {
            availabilityRequests.append(detail.id);
            return availabilityGate.value(NativePreviewCapability{.availability = NativePreviewAvailability::ready(),
                                                                  .platform = NativePreviewPlatform::macOS});
        };
    }

    void show(std::optional<TaskDetailDTO> detail)
    {
        // Changes made to inputs reach the model here, so a test that replaces a callback or a
        // flag calls show afterwards.
        inputs.detail = std::move(detail);
        model->setInputs(inputs);
    }

    testing::RecordingTaskDetailActions actions;
    TaskDetailPaneInputs inputs;
    Gate applyGate, commitGate, createGate, retryGate, validationGate, launchGate, chooseGate, stopPreviewGate,
        lifecycleGate, statusGate, listGate, linkGate, unlinkGate, hydrateGate, availabilityGate;
    QList<TaskPullRequestSummary> candidates{candidate(12), candidate(14)};
    QList<NativePreviewPlatform> launchedPlatforms;
    QStringList stoppedTasks;
    QList<qint64> linked;
    QStringList hydrated;
    QStringList availabilityRequests;
    // Declared last and so destroyed first, while the actions it was given a pointer to and the
    // gates its callbacks use still exist.
    std::unique_ptr<TaskDetailPaneModel> model = std::make_unique<TaskDetailPaneModel>(&actions);
};

// A detail in hand wins over loading and error. Without one the order is loading, error, then the
// placeholder or a blank pane: the first row sets loading and error together and expects loading.
TEST_F(TaskDetailPaneModelTest, ShowsAPresentDetailWhateverTheLoadStateSays)
{
    struct Case {
        const char *name;
        bool detail;
        bool isLoading;
        bool error;
        bool shouldShowEmptyState;
        TaskDetailPaneContent expected;
    };
    const Case cases[] = {
        {"loading without detail", false, true, true, true, TaskDetailPaneContent::loading},
        {"loading with detail", true, true, false, true, TaskDetailPaneContent::task},
        {"error without detail", false, false, true, true, TaskDetailPaneContent::error},
        {"error with detail", true, false, true, true, TaskDetailPaneContent::task},
        {"nothing, placeholder wanted", false, false, false, true, TaskDetailPaneContent::empty},
        {"nothing, no placeholder", false, false, false, false, TaskDetailPaneContent::blank},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        inputs.isLoading = c.isLoading;
        inputs.errorMessage = c.error ? std::optional<QString>(u"The task could not be loaded."_s) : std::nullopt;
        inputs.shouldShowEmptyState = c.shouldShowEmptyState;
        show(c.detail ? std::optional<TaskDetailDTO>(task(u"t-1"_s)) : std::nullopt);
        EXPECT_EQ(model->content(), c.expected);
    }
}

// Puts the pane in many states at once, then switches the task. The order of the calls matters:
// starting an action clears the error message, so the bring-to-front that fails must come after
// retryTask. The success message of the first apply has to survive the failed launch and the
// failed apply that follow it.
TEST_F(TaskDetailPaneModelTest, TaskSwitchClearsTheActionStateAndKeepsPickerAndStatusChange)
{
    // The co_return that is never reached makes the lambda a coroutine, so the error arrives
    // through the task and not at the call.
    inputs.onBringMacPreviewToFront = [](QString) -> QCoro::Task<void> {
        throw NativePreviewError::previewNotRunning();
        co_return;
    };
    show(task(u"a"_s));

    model->applyChanges();
    applyGate.open();
    model->launchPreview(NativePreviewPlatform::macOS);
    launchGate.fail(NativePreviewError::checkoutFailed(u"no checkout"_s, QUrl::fromLocalFile(u"/tmp/log"_s)));
    model->applyChanges();
    applyGate.fail(TaskChangesApplyError::trackedLocalChanges());
    model->openPullRequestPicker(TaskPullRequestPickerMode::change);
    listGate.open();
    model->changeStatus(TaskStatus::done);
    model->retryTask();
    model->bringPreviewToFront();

    // Asserted first, since the clearing below would prove nothing if the values had never been
    // set.
    ASSERT_EQ(model->actionSuccessMessage(), u"Applied to main"_s);
    ASSERT_EQ(model->actionErrorMessage(), u"The Mac preview is not running."_s);
    ASSERT_EQ(model->activeAction(), u"retry-task"_s);
    ASSERT_TRUE(model->showPreviewRepositoryRecovery());
    ASSERT_TRUE(model->showCommitAndApplyConfirmation());

    show(task(u"b"_s));

    EXPECT_EQ(model->currentDetailID(), u"b"_s);
    EXPECT_EQ(model->actionErrorMessage(), std::nullopt);
    EXPECT_EQ(model->actionSuccessMessage(), std::nullopt);
    EXPECT_EQ(model->activeAction(), std::nullopt);
    EXPECT_EQ(model->actionTaskID(), std::nullopt);
    EXPECT_FALSE(model->showPreviewRepositoryRecovery());
    EXPECT_FALSE(model->showCommitAndApplyConfirmation());
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(model->localHandoffTaskID(), u"b"_s);
    EXPECT_EQ(model->localHandoffState(), std::nullopt);
    // Not the id reset's to clear.
    EXPECT_EQ(model->pullRequestPickerMode(), TaskPullRequestPickerMode::change);
    EXPECT_EQ(model->linkablePullRequests(), candidates);
    // The status change goes on across the switch, because its gate is still closed; a second
    // change is refused until it ends.
    EXPECT_TRUE(model->statusInProgress());
}

// An outcome must match the very run that started it. Comparing task ids would not do: in the rows
// with switchBack the pane goes from a to b and back to a, and the old retry or apply still must
// not write on it.
TEST_F(TaskDetailPaneModelTest, AnActionEndingAfterASwitchSetsNothingOnEitherTask)
{
    struct Case {
        const char *name;
        std::function<void(TaskDetailPaneModel &)> start;
        std::function<void(TaskDetailPaneModelTest &)> finish;
        bool switchBack;
        // A failure that is dropped leaves one log record; a success that is dropped leaves none.
        bool failed;
    };
    const auto failWithSentence = [](Gate &gate) { gate.fail(APIError::configuration(u"Task is locked."_s)); };
    const Case cases[] = {
        {"retry succeeds", [](auto &m) { m.retryTask(); }, [](auto &t) { t.retryGate.open(); }, false, false},
        {"retry fails", [](auto &m) { m.retryTask(); }, [=](auto &t) { failWithSentence(t.retryGate); }, false, true},
        {"retry fails, back on its task", [](auto &m) { m.retryTask(); },
         [=](auto &t) { failWithSentence(t.retryGate); }, true, true},
        {"apply succeeds", [](auto &m) { m.applyChanges(); }, [](auto &t) { t.applyGate.open(); }, false, false},
        {"apply succeeds, back on its task", [](auto &m) { m.applyChanges(); }, [](auto &t) { t.applyGate.open(); },
         true, false},
        {"create PR succeeds", [](auto &m) { m.createPullRequest(); }, [](auto &t) { t.createGate.open(); }, false,
         false},
        {"apply meets tracked changes", [](auto &m) { m.applyChanges(); },
         [](auto &t) { t.applyGate.fail(TaskChangesApplyError::trackedLocalChanges()); }, false, true},
        {"launch fails without checkout", [](auto &m) { m.launchPreview(NativePreviewPlatform::macOS); },
         [](auto &t) { t.launchGate.fail(NativePreviewError::checkoutFailed(u"gone"_s, QUrl())); }, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture in each round keeps the count to the records of this row.
        testing::ScopedLogCapture capture;
        model = std::make_unique<TaskDetailPaneModel>(&actions);
        show(task(u"a"_s));
        c.start(*model);
        // Without this a row could pass because nothing had started.
        ASSERT_TRUE(model->isBusy());

        show(task(u"b"_s));
        EXPECT_FALSE(model->isBusy()) << "the buttons are free at once";
        if (c.switchBack)
            show(task(u"a"_s));
        c.finish(*this);

        EXPECT_EQ(model->actionErrorMessage(), std::nullopt);
        EXPECT_EQ(model->actionSuccessMessage(), std::nullopt);
        EXPECT_FALSE(model->showCommitAndApplyConfirmation());
        EXPECT_FALSE(model->showPreviewRepositoryRecovery());
        EXPECT_EQ(model->activeAction(), std::nullopt);
        const QList<LogRecord> dropped = capture->records(u"task-detail"_s, u"task-detail-outcome-dropped"_s);
        EXPECT_EQ(dropped.size(), c.failed ? 1 : 0);
        for (const LogRecord &record : dropped)
            EXPECT_FALSE(record.message.contains(u"locked"_s)) << "the service's words stay private";
    }
}

// An old outcome arrives late in two ways. First the action id is the same, "retry-task", but the
// task has changed from a to b; then the task is the same, c, but a launch has replaced the retry.
// Neither the id nor the task alone is enough to tell the runs apart.
TEST_F(TaskDetailPaneModelTest, ALateCompletionNeverClearsANewerAction)
{
    Gate older;
    inputs.onRetry = [&older] { return older.wait(); };
    show(task(u"a"_s));
    model->retryTask();
    // After the next show a retry waits on its own gate, so the older one can be ended by itself.
    inputs.onRetry = [this] { return retryGate.wait(); };
    show(task(u"b"_s));
    model->retryTask(); // the same action id, for another task
    older.fail(APIError::decoding(u"bad"_s));
    EXPECT_EQ(model->activeAction(), u"retry-task"_s);
    EXPECT_EQ(model->actionTaskID(), u"b"_s);
    EXPECT_EQ(model->actionErrorMessage(), std::nullopt);
    retryGate.open();
    EXPECT_EQ(model->activeAction(), std::nullopt);

    // A newer action of the same task outlives the older one's completion.
    inputs.onRetry = [&older] { return older.wait(); };
    show(task(u"c"_s));
    model->retryTask();
    // Starting a launch while the retry runs is accepted, and the newer action becomes the active
    // one.
    model->launchPreview(NativePreviewPlatform::macOS);
    older.open();
    EXPECT_EQ(model->activeAction(), u"launch-preview"_s);
    EXPECT_EQ(model->actionTaskID(), u"c"_s);
    EXPECT_TRUE(model->isBusy());
    launchGate.open();
    EXPECT_EQ(model->activeAction(), std::nullopt);
}

// Tracked local changes are not shown as an error: they open the question whether to commit first.
// The other apply errors give their own sentence, and an error of another type falls back to one
// built on the progress title, "Applying".
TEST_F(TaskDetailPaneModelTest, TrackedLocalChangesAskToCommitOtherApplyErrorsShowTheirOwnSentence)
{
    struct Case {
        const char *name;
        std::function<void(Gate &)> fail;
        bool asksToCommit;
        std::optional<QString> sentence;
    };
    // The conflict row takes its expected sentence from an error with no output, so the text of
    // the conflict must not show up in the message.
    const Case cases[] = {
        {"tracked local changes", [](Gate &g) { g.fail(TaskChangesApplyError::trackedLocalChanges()); }, true,
         std::nullopt},
        {"conflict", [](Gate &g) { g.fail(TaskChangesApplyError::conflict(u"CONFLICT (content)"_s)); }, false,
         TaskChangesApplyError::conflict({}).errorDescription()},
        {"detached head", [](Gate &g) { g.fail(TaskChangesApplyError::detachedHead()); }, false,
         u"Apply changes needs a checked-out local branch."_s},
        // The apply error's own words are shown even where the mapper would
        // refuse them as technical.
        {"git with its output", [](Gate &g) { g.fail(TaskChangesApplyError::git(u"fatal: bad object {abc}"_s)); },
         false, u"fatal: bad object {abc}"_s},
        {"another error", [](Gate &g) { g.fail(APIError::decoding(u"bad"_s)); }, false,
         u"Applying could not be completed. Try again."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new model per row, so no dialog or message is left over from the row before.
        model = std::make_unique<TaskDetailPaneModel>(&actions);
        show(task(u"a"_s));
        model->applyChanges();
        c.fail(applyGate);
        EXPECT_EQ(model->showCommitAndApplyConfirmation(), c.asksToCommit);
        EXPECT_EQ(model->actionErrorMessage(), c.sentence);
        EXPECT_FALSE(model->isBusy());
    }

    // The last row ended without a dialog, so there is nothing to confirm. After a new apply that
    // meets tracked changes, confirming closes the dialog at once, before the commit has ended,
    // and calls the commit callback one time.
    model->confirmCommitAndApply();
    EXPECT_EQ(commitGate.calls(), 0) << "no dialog is open";
    model->applyChanges();
    applyGate.fail(TaskChangesApplyError::trackedLocalChanges());
    model->confirmCommitAndApply();
    EXPECT_FALSE(model->showCommitAndApplyConfirmation());
    EXPECT_EQ(model->activeAction(), u"commit-and-apply"_s);
    commitGate.open();
    EXPECT_EQ(model->actionSuccessMessage(), u"Applied to main"_s);
    EXPECT_EQ(commitGate.calls(), 1);
}

// Checkout failures are offered a local repository, build and launch failures are not. The two
// unavailable errors are of the same kind and differ in their sentence alone, so the text decides:
// rewording the one about the missing head commit could change what the pane offers.
TEST_F(TaskDetailPaneModelTest, OffersALocalRepositoryOnlyWhenTheCheckoutWasTheProblem)
{
    const QUrl log = QUrl::fromLocalFile(u"/tmp/build.log"_s);
    struct Case {
        const char *name;
        // An exception_ptr holds errors of different types in one table and leaves it to the rule
        // to find out the type.
        std::exception_ptr error;
        bool offered;
    };
    const Case cases[] = {
        {"unavailable", std::make_exception_ptr(NativePreviewError::unavailable(u"No Xcode project was found."_s)),
         true},
        {"unavailable for missing data",
         std::make_exception_ptr(NativePreviewError::unavailable(u"The head commit is missing from the task response."_s)),
         false},
        {"checkoutFailed", std::make_exception_ptr(NativePreviewError::checkoutFailed(u"x"_s, log)), true},
        {"iOSPreviewCheckoutFailed", std::make_exception_ptr(NativePreviewError::iOSPreviewCheckoutFailed(u"x"_s, log)),
         true},
        {"buildFailed", std::make_exception_ptr(NativePreviewError::buildFailed(u"x"_s, log)), false},
        {"launchFailed", std::make_exception_ptr(NativePreviewError::launchFailed(u"x"_s, log)), false},
        {"iOSPreviewBuildFailed", std::make_exception_ptr(NativePreviewError::iOSPreviewBuildFailed(u"x"_s, log)),
         false},
        {"iOSPreviewLaunchFailed", std::make_exception_ptr(NativePreviewError::iOSPreviewLaunchFailed(u"x"_s, log)),
         false},
        {"ambiguousBuildTargets", std::make_exception_ptr(NativePreviewError::ambiguousBuildTargets({u"App"_s})),
         false},
        {"validationTimedOut", std::make_exception_ptr(NativePreviewError::validationTimedOut()), false},
        {"previewAlreadyRunning", std::make_exception_ptr(NativePreviewError::previewAlreadyRunning()), false},
        {"previewNotRunning", std::make_exception_ptr(NativePreviewError::previewNotRunning()), false},
        {"not a preview error",
         std::make_exception_ptr(APIError::configuration(u"The checkout could not be prepared."_s)), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TaskDetailPaneModel::shouldOfferPreviewRepositoryRecovery(c.error), c.offered);
    }

    // Through the actions: a launch that failed on the checkout offers it,
    // a failed choice keeps it, a later launch that works hides it.
    show(task(u"a"_s));
    model->launchPreview(NativePreviewPlatform::iOSSimulator);
    launchGate.fail(NativePreviewError::iOSPreviewCheckoutFailed(u"x"_s, log));
    EXPECT_TRUE(model->showPreviewRepositoryRecovery());
    model->choosePreviewRepository(NativePreviewPlatform::iOSSimulator);
    chooseGate.fail(NativePreviewError::buildFailed(u"x"_s, log));
    EXPECT_TRUE(model->showPreviewRepositoryRecovery());
    // Retrying goes through the same launch callback and gate. This time the error is about the
    // build and not the checkout, so the offer disappears although the retry failed.
    model->retryPreview(NativePreviewPlatform::iOSSimulator);
    launchGate.fail(NativePreviewError::buildFailed(u"x"_s, log));
    EXPECT_FALSE(model->showPreviewRepositoryRecovery());
    model->launchPreview(NativePreviewPlatform::iOSSimulator);
    launchGate.fail(NativePreviewError::checkoutFailed(u"x"_s, log));
    model->launchPreview(NativePreviewPlatform::iOSSimulator);
    launchGate.open();
    EXPECT_FALSE(model->showPreviewRepositoryRecovery());
    // launchPreview ran three times and retryPreview once; choosing a repository does not go
    // through this callback.
    EXPECT_EQ(launchedPlatforms.size(), 4);
    EXPECT_TRUE(launchedPlatforms.count(NativePreviewPlatform::iOSSimulator) == 4);
}

// A decoding error brings no sentence of its own to show, so the model builds one from the title
// seen while the action runs: "Applying" plus "could not be completed. Try again." The rows also
// tie a start to its action id and to the callback it waits on.
TEST_F(TaskDetailPaneModelTest, AFailureWithoutASentenceReadsTheProgressTitleWithoutItsEllipsis)
{
    struct Case {
        const char *name;
        QString activeAction;
        std::function<void(TaskDetailPaneModel &)> start;
        // A pointer to member names the gate without an instance; it is applied to this fixture
        // when the row runs.
        Gate TaskDetailPaneModelTest::*gate;
        QString sentence;
    };
    const Case cases[] = {
        {"apply", u"apply-changes"_s, [](auto &m) { m.applyChanges(); }, &TaskDetailPaneModelTest::applyGate,
         u"Applying could not be completed. Try again."_s},
        {"create PR", u"create-pull-request"_s, [](auto &m) { m.createPullRequest(); },
         &TaskDetailPaneModelTest::createGate, u"Creating PR could not be completed. Try again."_s},
        {"launch", u"launch-preview"_s, [](auto &m) { m.launchPreview(NativePreviewPlatform::macOS); },
         &TaskDetailPaneModelTest::launchGate, u"Launching could not be completed. Try again."_s},
        {"retry preview", u"retry-preview"_s, [](auto &m) { m.retryPreview(NativePreviewPlatform::macOS); },
         &TaskDetailPaneModelTest::launchGate, u"Retrying could not be completed. Try again."_s},
        {"choose repository", u"choose-preview-repository"_s,
         [](auto &m) { m.choosePreviewRepository(NativePreviewPlatform::macOS); },
         &TaskDetailPaneModelTest::chooseGate, u"Launching could not be completed. Try again."_s},
        {"stop preview", u"stop-preview"_s, [](auto &m) { m.stopPreview(); },
         &TaskDetailPaneModelTest::stopPreviewGate, u"Stopping could not be completed. Try again."_s},
        {"retry task", u"retry-task"_s, [](auto &m) { m.retryTask(); }, &TaskDetailPaneModelTest::retryGate,
         u"Retrying could not be completed. Try again."_s},
        {"validation", u"run-mac-validation"_s, [](auto &m) { m.runMacValidation(); },
         &TaskDetailPaneModelTest::validationGate, u"Running could not be completed. Try again."_s},
        {"delete", u"delete"_s,
         [](auto &m) {
             // Deleting takes two steps, the request that opens the dialog and the confirmation
             // that runs the callback.
             m.requestLifecycleAction(TaskLifecycleAction::delete_);
             m.confirmLifecycleAction();
         },
         &TaskDetailPaneModelTest::lifecycleGate, u"Deleting could not be completed. Try again."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model = std::make_unique<TaskDetailPaneModel>(&actions);
        show(task(u"a"_s));
        c.start(*model);
        EXPECT_EQ(model->activeAction(), c.activeAction);
        EXPECT_EQ(model->actionTaskID(), u"a"_s);
        (this->*c.gate).fail(APIError::decoding(u"unexpected key"_s));
        EXPECT_EQ(model->actionErrorMessage(), c.sentence);
        EXPECT_EQ(model->activeAction(), std::nullopt);
    }
    // One entry over the whole table: the stop row passed the shown task's id, and no other row
    // called this callback.
    EXPECT_EQ(stoppedTasks, QStringList{u"a"_s});

    // A sentence of its own wins over the fallback; the next start clears it.
    model->retryTask();
    retryGate.fail(APIError::configuration(u"Task is locked."_s));
    EXPECT_EQ(model->actionErrorMessage(), u"Task is locked."_s);
    model->retryTask();
    EXPECT_EQ(model->actionErrorMessage(), std::nullopt);
    retryGate.open();
}

// The callback returns nothing, so the sentence comes from the model and cannot vary with the
// answer.
TEST_F(TaskDetailPaneModelTest, CreatingAPullRequestAlwaysReportsTheSameSentence)
{
    show(task(u"a"_s));
    model->createPullRequest();
    createGate.open();
    EXPECT_EQ(model->actionSuccessMessage(), u"Pull request created"_s);
}

// The key joins task id, review id, head branch and head commit with colons, and missing parts
// stay empty: "a:rev-1::" has a review, "c::corvane/tidy:sha-1" has a branch. An answer is kept if
// its key is still the current one when it arrives.
TEST_F(TaskDetailPaneModelTest, KeepsAnAvailabilityOnlyForTheKeyItWasLoadedFor)
{
    show(withReviewedPullRequest(task(u"a"_s, TaskStatus::readyForReview)));
    ASSERT_EQ(availabilityRequests, QStringList{u"a"_s});
    EXPECT_EQ(model->macPreviewAvailabilityKey(), u"a:rev-1::"_s);
    show(withReviewedPullRequest(task(u"b"_s, TaskStatus::readyForReview)));
    availabilityGate.open(); // both loads end; only b's key is current
    EXPECT_EQ(model->macPreviewAvailabilityKey(), u"b:rev-1::"_s);
    ASSERT_TRUE(model->macPreviewAvailability().has_value());
    EXPECT_TRUE(model->macPreviewAvailability()->availability.isReady());
    EXPECT_EQ(availabilityRequests, (QStringList{u"a"_s, u"b"_s}));

    // A new head of the branch-only repository is a new key: cleared at once.
    show(withBranchOnlyRepository(task(u"c"_s), u"sha-1"_s));
    EXPECT_EQ(model->macPreviewAvailabilityKey(), u"c::corvane/tidy:sha-1"_s);
    // From here the loads for both commits are pending, and one opening ends them both; the answer
    // for sha-1 no longer fits the key.
    show(withBranchOnlyRepository(task(u"c"_s), u"sha-2"_s));
    EXPECT_EQ(model->macPreviewAvailability(), std::nullopt);
    availabilityGate.open();
    EXPECT_EQ(model->macPreviewAvailabilityKey(), u"c::corvane/tidy:sha-2"_s);
    EXPECT_TRUE(model->macPreviewAvailability().has_value());

    // A failed load leaves nothing; a task with nothing to preview asks nothing.
    show(withReviewedPullRequest(task(u"d"_s)));
    availabilityGate.fail(NativePreviewError::previewNotRunning());
    EXPECT_EQ(model->macPreviewAvailability(), std::nullopt);
    // Counted here so that the check below can see whether showing task e adds a request.
    const qsizetype asked = availabilityRequests.size();
    TaskDetailDTO noReview = task(u"e"_s);
    noReview.pullRequest = TaskDetailPullRequestDTO{.number = 3, .url = u"https://github.com/acme/app/pull/3"_s};
    show(noReview);
    EXPECT_EQ(availabilityRequests.size(), asked) << "no reviewId and no branch-only repository";
    EXPECT_EQ(model->macPreviewAvailabilityKey(), u"e:::"_s);
}

// Here a look-up starts when a task ready for review is shown with a reviewed pull request and no
// preview, and pending gives way to complete when it ends. A preview that is already there counts
// as complete without a call.
TEST_F(TaskDetailPaneModelTest, DiscoversTheWebPreviewOncePerKey)
{
    const TaskDetailDTO ready = withReviewedPullRequest(task(u"a"_s, TaskStatus::readyForReview));
    show(ready);
    EXPECT_EQ(hydrated, QStringList{u"a"_s});
    EXPECT_TRUE(model->webPreviewDiscoveryPending());
    EXPECT_FALSE(model->webPreviewDiscoveryComplete());

    TaskDetailDTO retitled = ready;
    retitled.title = u"Another title"_s;
    show(retitled); // same key: no second hydration
    EXPECT_EQ(hydrated.size(), 1);
    hydrateGate.open();
    EXPECT_FALSE(model->webPreviewDiscoveryPending());
    EXPECT_TRUE(model->webPreviewDiscoveryComplete());

    TaskDetailDTO withPreview = ready;
    withPreview.preview = TaskPreviewDTO{.provider = u"corvane"_s, .url = u"https://p.example"_s, .status = u"ready"_s};
    show(withPreview);
    EXPECT_EQ(hydrated.size(), 1) << "a preview present needs no hydration";
    EXPECT_TRUE(model->webPreviewDiscoveryComplete());

    show(task(u"b"_s, TaskStatus::working));
    EXPECT_FALSE(model->webPreviewDiscoveryPending());
    EXPECT_FALSE(model->webPreviewDiscoveryComplete());

    // A hydration that ends after its key moved on leaves the flags to the
    // newer key.
    show(withReviewedPullRequest(task(u"c"_s, TaskStatus::readyForReview)));
    show(withReviewedPullRequest(task(u"d"_s, TaskStatus::readyForReview)));
    // The list holds no b: that task, still working and without a pull request, never asked.
    EXPECT_EQ(hydrated, (QStringList{u"a"_s, u"c"_s, u"d"_s}));
    hydrateGate.open();
    EXPECT_TRUE(model->webPreviewDiscoveryComplete());
}

// Repeats are ignored at two points: a second opening while the list loads, and a second
// confirmation while a link runs. A failed link keeps the picker open with its error so that the
// same choice can be made again; a successful one closes it.
TEST_F(TaskDetailPaneModelTest, PickerLoadsLinksOnceAndReportsItsErrors)
{
    show(task(u"a"_s));
    model->openPullRequestPicker(TaskPullRequestPickerMode::link);
    EXPECT_EQ(model->pullRequestPickerMode(), TaskPullRequestPickerMode::link);
    EXPECT_TRUE(model->pullRequestPickerLoading());
    model->openPullRequestPicker(TaskPullRequestPickerMode::change); // ignored while loading
    EXPECT_EQ(model->pullRequestPickerMode(), TaskPullRequestPickerMode::link);
    listGate.open();
    EXPECT_FALSE(model->pullRequestPickerLoading());
    EXPECT_EQ(model->linkablePullRequests(), candidates);
    EXPECT_EQ(listGate.calls(), 1);

    model->confirmPullRequestSelection(candidate(12));
    model->confirmPullRequestSelection(candidate(12));
    EXPECT_EQ(linked, QList<qint64>{12}) << "a double confirm links once";
    linkGate.fail(APIError::decoding(u"bad"_s));
    EXPECT_EQ(model->pullRequestPickerError(), u"Pull request could not be linked. Try again."_s);
    EXPECT_EQ(model->pullRequestPickerMode(), TaskPullRequestPickerMode::link) << "stays open with the error";
    model->confirmPullRequestSelection(candidate(12));
    EXPECT_EQ(model->pullRequestPickerError(), std::nullopt);
    linkGate.open();
    EXPECT_EQ(model->pullRequestPickerMode(), std::nullopt);
    EXPECT_FALSE(model->pullRequestPickerLoading());

    // Opening again empties the list at once, so candidates from the last time cannot be picked
    // while the new ones load.
    model->openPullRequestPicker(TaskPullRequestPickerMode::change);
    EXPECT_TRUE(model->linkablePullRequests().isEmpty());
    listGate.fail(APIError::decoding(u"bad"_s));
    EXPECT_EQ(model->pullRequestPickerError(), u"Pull requests could not be loaded. Try again."_s);
    EXPECT_TRUE(model->linkablePullRequests().isEmpty());
    model->dismissPullRequestPicker();
    EXPECT_EQ(model->pullRequestPickerMode(), std::nullopt);

    // Unlinking, too, runs once at a time. Its failure goes to the pane's own error message, not
    // to the picker's, since the picker is closed.
    model->unlinkPullRequest();
    model->unlinkPullRequest();
    EXPECT_EQ(unlinkGate.calls(), 1);
    unlinkGate.fail(APIError::decoding(u"bad"_s));
    EXPECT_EQ(model->actionErrorMessage(), u"Pull request could not be unlinked. Try again."_s);
    EXPECT_FALSE(model->pullRequestPickerLoading());
}

// The dialog's text names no task, so if it outlived the switch, a confirmation meant for a would
// delete b.
TEST_F(TaskDetailPaneModelTest, ATaskSwitchClosesTheTaskActionDialogSoItCannotActOnTheNextTask)
{
    show(task(u"a"_s));
    model->requestLifecycleAction(TaskLifecycleAction::delete_);
    EXPECT_EQ(model->lifecycleDialogMessage(),
              u"This permanently deletes the task and its internal execution history. Any remote GitHub branch is "
              u"left untouched."_s);

    show(task(u"b"_s));
    EXPECT_EQ(model->pendingLifecycleAction(), std::nullopt);
    EXPECT_EQ(model->lifecycleDialogMessage(), QString());
    model->confirmLifecycleAction();
    EXPECT_EQ(lifecycleGate.calls(), 0) << "nothing runs on task b";
    EXPECT_EQ(model->activeAction(), std::nullopt);

    // The same task shown again (a refreshed detail) keeps the dialog.
    model->requestLifecycleAction(TaskLifecycleAction::stop);
    show(task(u"b"_s));
    EXPECT_EQ(model->pendingLifecycleAction(), TaskLifecycleAction::stop);
    model->confirmLifecycleAction();
    EXPECT_EQ(lifecycleGate.calls(), 1);
    EXPECT_EQ(model->activeAction(), u"stop"_s);
    EXPECT_EQ(model->actionTaskID(), u"b"_s);
    lifecycleGate.open();
}

// Neither a dismissed dialog nor a busy pane lets the callback run. The two differ in what
// remains: dismissing clears the pending action, while a confirmation refused for being busy
// leaves it pending.
TEST_F(TaskDetailPaneModelTest, TheTaskActionDialogRunsNothingWhileBusyOrWhenDismissed)
{
    show(task(u"a"_s));
    model->requestLifecycleAction(TaskLifecycleAction::stop);
    model->dismissLifecycleAction();
    EXPECT_EQ(model->pendingLifecycleAction(), std::nullopt);
    model->confirmLifecycleAction();
    EXPECT_EQ(lifecycleGate.calls(), 0);

    // This flag comes in from outside; no action of the model itself is running here.
    inputs.isMutating = true;
    show(task(u"a"_s));
    model->requestLifecycleAction(TaskLifecycleAction::stop);
    model->confirmLifecycleAction();
    EXPECT_EQ(lifecycleGate.calls(), 0) << "the owner's mutation keeps the pane busy";
    EXPECT_EQ(model->pendingLifecycleAction(), TaskLifecycleAction::stop);
}

// A status change has its own flag, statusInProgress, apart from activeAction. The flag outlives a
// task switch, and a failure that arrives after the switch frees the menu but goes to the log
// instead of the pane.
TEST_F(TaskDetailPaneModelTest, AFailedStatusChangeSpeaksOnlyAboutItsTask)
{
    testing::ScopedLogCapture capture;
    show(task(u"a"_s, TaskStatus::todo));
    model->changeStatus(TaskStatus::working);
    model->changeStatus(TaskStatus::done); // ignored while one runs
    EXPECT_EQ(statusGate.calls(), 1);
    show(task(u"b"_s, TaskStatus::todo));
    EXPECT_TRUE(model->statusInProgress()) << "the next task's menu waits for it";
    statusGate.fail(APIError::decoding(u"bad"_s));
    EXPECT_EQ(model->actionErrorMessage(), std::nullopt);
    EXPECT_FALSE(model->statusInProgress());
    EXPECT_EQ(capture->records(u"task-detail"_s, u"task-detail-outcome-dropped"_s).size(), 1);

    // This time the task is still b when the change fails, so the sentence is shown.
    model->changeStatus(TaskStatus::done);
    statusGate.fail(APIError::decoding(u"bad"_s));
    EXPECT_EQ(model->actionErrorMessage(), u"The Task status could not be updated. Try again."_s);

    // An agent's task has no status to change.
    show(task(u"c"_s, TaskStatus::todo, ExecutorType::corvane));
    model->changeStatus(TaskStatus::done);
    // Two calls in all: the first change and the one on b. The ignored one and the one on the
    // agent's task never reached the callback.
    EXPECT_EQ(statusGate.calls(), 2);
}

TEST_F(TaskDetailPaneModelTest, EditsPassTheirTextOnUnchangedAndAnEmptiedDescriptionStaysText)
{
    QList<std::pair<TaskInlineEditField, std::optional<QString>>> sent;
    // This lambda is no coroutine, so the value is recorded at the call itself; the captureless
    // one inside it supplies a task that is already done.
    inputs.onInlineUpdate = [&sent](TaskInlineEditField field, std::optional<QString> value) {
        sent.append({field, value});
        return []() -> QCoro::Task<void> { co_return; }();
    };
    show(task(u"a"_s));
    testing::await(model->saveTitle(u"  Spaced title "_s));
    // A null QString still fills the optional. No value at all is kept for clearing, as
    // saveProject does with the goal id.
    testing::await(model->saveDescription(QString()));
    testing::await(model->saveProject(std::nullopt));
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0], std::pair(TaskInlineEditField::title, std::optional<QString>(u"  Spaced title "_s)));
    EXPECT_EQ(sent[1].first, TaskInlineEditField::description);
    EXPECT_TRUE(sent[1].second.has_value()) << "the empty text, not absent";
    EXPECT_EQ(sent[2], std::pair(TaskInlineEditField::goalId, std::optional<QString>()));

    // With no co_return this lambda is not a coroutine: it throws at the call itself, before there
    // is a task to wait for.
    inputs.onInlineUpdate = [](TaskInlineEditField, std::optional<QString>) -> QCoro::Task<void> {
        throw APIError::configuration(u"Title is too long."_s);
    };
    show(task(u"a"_s));
    EXPECT_TRUE(testing::failureOf<APIError>(model->saveTitle(u"x"_s)).has_value()) << "rethrown to the editor";
    EXPECT_EQ(model->actionErrorMessage(), std::nullopt) << "the pane adds no message";
}

// bringPreviewToFront does not become the active action, so it neither waits for the running retry
// nor ends it.
TEST_F(TaskDetailPaneModelTest, BringToFrontReportsItsFailureWithoutTouchingTheRunningAction)
{
    inputs.onBringMacPreviewToFront = [](QString) -> QCoro::Task<void> {
        throw APIError::decoding(u"bad"_s);
        co_return;
    };
    show(task(u"a"_s));
    model->retryTask();
    model->bringPreviewToFront();
    EXPECT_EQ(model->actionErrorMessage(), u"The Mac preview could not be brought to the front."_s);
    EXPECT_EQ(model->activeAction(), u"retry-task"_s);
    retryGate.open();
}

TEST_F(TaskDetailPaneModelTest, FollowsThePreviewControllerOnlyForTheShownTask)
{
    show(task(u"a"_s));
    int changes = 0;
    // Counts the model's signals. A publish is expected to give exactly one, also for another
    // task, so the five below add up to 5.
    QObject::connect(model.get(), &TaskDetailPaneModel::changed, [&changes] { ++changes; });

    actions.publish(NativePreviewState{.phase = NativePreviewPhase::running, .taskID = u"other"_s}, true);
    EXPECT_EQ(changes, 1);
    // previewState is filtered by the shown task and stays idle here, while the busy flag is not
    // filtered and turns true.
    EXPECT_EQ(model->previewState(), NativePreviewState::idle());
    EXPECT_EQ(model->controllerPreviewState().taskID, u"other"_s) << "the action area reads it for any task";
    EXPECT_TRUE(model->isPreviewControllerBusy());
    actions.publish(NativePreviewState{.phase = NativePreviewPhase::failed, .taskID = u"a"_s});
    EXPECT_EQ(model->previewState().phase, NativePreviewPhase::failed);
    EXPECT_FALSE(model->isPreviewControllerBusy());

    // The validation and the web preview, likewise.
    actions.publish(NativeValidationState{.phase = NativeValidationPhase::building, .taskID = u"other"_s});
    EXPECT_EQ(model->validationState(), NativeValidationState::idle());
    actions.publish(NativeValidationState{.phase = NativeValidationPhase::passed, .taskID = u"a"_s});
    EXPECT_EQ(model->validationState().phase, NativeValidationPhase::passed);
    actions.publish(LocalWebPreviewState{.phase = LocalWebPreviewPhase::starting, .taskID = u"other"_s});
    EXPECT_EQ(model->webPreviewState(), LocalWebPreviewState::idle());
    EXPECT_TRUE(model->isWebPreviewControllerBusy()) << "one preview at a time, whichever task";
    EXPECT_EQ(changes, 5);

    // Without the application's actions there is nothing to follow.
    TaskDetailPaneModel alone;
    alone.setInputs(TaskDetailPaneInputs{.detail = task(u"a"_s)});
    EXPECT_EQ(alone.previewState(), NativePreviewState::idle());
    EXPECT_FALSE(alone.isWebPreviewControllerBusy());
    EXPECT_EQ(alone.branchPreviewCapability(), std::nullopt);
}

TEST_F(TaskDetailPaneModelTest, ReviewChangesOpensTheWindowOnTheReviewsPullRequest)
{
    struct Case {
        const char *name;
        TaskDetailDTO detail;
        QStringList calls;
    };
    const Case cases[] = {
        {"the detail's own pull request", withReviewedPullRequest(task(u"a"_s, TaskStatus::readyForReview)),
         {u"openReviewWindow a #12"_s}},
        {"no pull request", task(u"b"_s), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before show, and the list is filtered below, so other calls that showing a task
        // may record do not disturb the comparison.
        actions.calls.clear();
        show(c.detail);
        model->openReviewWindow();
        EXPECT_EQ(actions.calls.filter(u"openReviewWindow"_s), c.calls);
    }
}

// Four callbacks are waiting when the model goes: the retry, the pull request list, and the two
// loads that show started. Ending them wakes code whose model is gone, and it must notice that
// before it touches a member. Reaching the end without a crash is the whole result.
TEST_F(TaskDetailPaneModelTest, ADestroyedPaneIsNeverWrittenTo)
{
    show(withReviewedPullRequest(task(u"a"_s, TaskStatus::readyForReview)));
    model->retryTask();
    model->openPullRequestPicker(TaskPullRequestPickerMode::link);
    model.reset();
    retryGate.fail(APIError::decoding(u"bad"_s));
    listGate.open();
    hydrateGate.open();
    availabilityGate.open();
    SUCCEED();
}

// Every action must survive the way to text and back. The four bad texts differ by case, by the
// underscore that the enumerator has because delete is a C++ keyword, by being empty, and by a
// leading space: nothing is trimmed or folded.
TEST(TaskLifecycleActionTest, ParsesOnlyTheExactRawValues)
{
    for (const TaskLifecycleAction action : allTaskLifecycleActions)
        EXPECT_EQ(taskLifecycleAction::fromRawValue(taskLifecycleAction::rawValue(action)), action);
    EXPECT_EQ(taskLifecycleAction::rawValue(TaskLifecycleAction::delete_), u"delete"_s);
    for (const QString &raw : {u"Stop"_s, u"delete_"_s, u""_s, u" stop"_s})
        EXPECT_EQ(taskLifecycleAction::fromRawValue(raw), std::nullopt) << raw.toStdString();
    EXPECT_TRUE(taskLifecycleAction::isDestructive(TaskLifecycleAction::delete_));
    EXPECT_FALSE(taskLifecycleAction::isDestructive(TaskLifecycleAction::revert));
    EXPECT_EQ(taskLifecycleAction::confirmLabel(TaskLifecycleAction::complete), u"Mark done"_s);
    EXPECT_EQ(taskLifecycleAction::confirmationMessage(TaskLifecycleAction::complete), u"Mark this task as complete."_s);
}

} // namespace
} // namespace corvane
