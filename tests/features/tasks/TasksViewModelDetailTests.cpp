/*
 * Checks how the view model loads, caches, shows and reloads the detail of the selected task,
 * against a fake service and a clock that moves only when a test advances it. A typical test sets
 * the replies first, selects a task, waits for the answers, then compares the shown detail with
 * the number of requests and the recorded outcomes. Loading a working task is followed by a live
 * poll, which can itself ask for the detail again, so request counts include both. Tests that loop
 * over cases make a new model for each one and count requests from a starting value taken inside
 * the loop.
 */
#include "TasksViewModelTestSupport.h"

#include "features/tasks/TaskDetailPaneInputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;

namespace {

class TasksDetailTest : public TasksViewModelTest {
protected:
    void loadList(const QList<TaskDTO> &rows)
    {
        // An ASSERT that fails in this helper ends the helper and not the test that called it; the
        // test then goes on without the rows.
        serveList(rows);
        ASSERT_TRUE(run(model->refreshList(std::nullopt, false, TaskOwnershipFilter::all)));
    }

    // Loads the task's detail into the cache, then selects another task
    // (which has no detail to load), so the first one is cached, not shown.
    // The records start again afterwards.
    void cacheThenLeave(const TaskDetailDTO &detail)
    {
        // The reply has to be in place before the selection, because selecting is what sends the
        // request.
        serveDetail(detail);
        selectAndSettle(detail.id);
        ASSERT_TRUE(model->cachedDetail(detail.id));
        // A working task's live poll follows the load; it fails here (no live state served).
        if (detail.status == TaskStatus::working) {
            // Waiting here keeps the failed poll's outcome out of the caller's records; if it
            // arrived after the reset below, it would count as the caller's first poll.
            ASSERT_TRUE(waitForOutcomes(u"task-live"_s, 1));
        }
        // Clearing the selection takes the detail off display but leaves it in the cache, which is
        // the state the callers need.
        model->selectTask(std::nullopt);
        // Callers wait for one "task-live" outcome of their own. With the old records kept, the
        // failed poll above would end that wait too early.
        performance = RecordedPerformance{};
    }
};

TEST_F(TasksDetailTest, SelectingATaskLoadsItsDetailAndRefreshesItsRow)
{
    // The second row is there to show that a loaded detail changes the row with its own id and
    // leaves the other as it was.
    loadList({taskRow(u"t1"_s), taskRow(u"t2"_s)});
    TaskDetailDTO detail = taskDetail(u"t1"_s);
    detail.title = u"Renamed on the service"_s;
    serveDetail(detail);

    model->selectTask(u"t1"_s);
    EXPECT_EQ(model->selectedTaskID(), u"t1"_s);
    // The flag is set before selectTask() returns, so a view drawn straight after the selection
    // already shows the load.
    EXPECT_TRUE(model->isDetailLoading());
    settle();

    EXPECT_EQ(model->selectedTaskDetail(), detail);
    EXPECT_EQ(model->cachedDetail(u"t1"_s), detail);
    EXPECT_EQ(model->tasks()[0].title, u"Renamed on the service"_s);
    EXPECT_EQ(model->tasks()[1], taskRow(u"t2"_s));
    EXPECT_EQ(service.lastRequest().header("x-corvane-caller"), "TasksViewModel.detail");
    EXPECT_THAT(performance.outcomes(u"task-detail"_s), ElementsAre(u"loaded"_s));
}

// A cached detail shows at once; it is reloaded only when it has become
// stale, so a task left open in another window never shows old data.
TEST_F(TasksDetailTest, ACachedDetailShowsAtOnceAndIsReloadedOnceItIsStale)
{
    struct Case {
        std::chrono::seconds age;
        bool reloads;
    };
    // The age limit is 30 seconds and the limit itself counts as stale: at 29 s the cached detail
    // stays, at 30 s and at 10 min one request is sent.
    for (const Case &c : {Case{29s, false}, Case{30s, true}, Case{10min, true}}) {
        SCOPED_TRACE(c.age.count());
        makeModel();
        TaskDetailDTO old = taskDetail(u"t1"_s);
        cacheThenLeave(old);
        TaskDetailDTO newer = old;
        newer.title = u"Newer"_s;
        serveDetail(newer);
        // Counted after cacheThenLeave(), which has sent a request of its own to fill the cache.
        const qsizetype sent = detailRequests(u"t1"_s);

        clock.advance(c.age);
        model->selectTask(u"t1"_s);
        // Checked before any reply is handled: even a stale detail is shown while its reload is on
        // the way.
        EXPECT_EQ(model->selectedTaskDetail(), old);
        settle();

        EXPECT_EQ(detailRequests(u"t1"_s), sent + (c.reloads ? 1 : 0));
        EXPECT_EQ(model->selectedTaskDetail(), c.reloads ? newer : old);
    }
}

// The first live state of a working task whose cached detail is shown tells
// whether the cache is behind: it is reloaded when the times disagree.
TEST_F(TasksDetailTest, ACachedDetailIsReloadedWhenTheFirstLiveStateDisagreesWithIt)
{
    struct Case {
        const char *name;
        QString liveUpdatedAt;
        bool reloads;
    };
    // The cached detail carries 10:00:00Z. Times are compared as instants and not as text, so
    // 10:00:00.000Z agrees with it, while 10:05:00Z causes a reload.
    const QList<Case> cases{
        {"agrees", u"2025-05-02T10:00:00Z"_s, false},
        {"same instant, other form", u"2025-05-02T10:00:00.000Z"_s, false},
        {"moved on", u"2025-05-02T10:05:00Z"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        cacheThenLeave(taskDetail(u"t1"_s, TaskStatus::working));
        serveLive(liveState(u"t1"_s, TaskStatus::working, u"v1"_s, c.liveUpdatedAt));
        // The served detail carries the live time, so a reload can be told from the cached detail
        // by its updatedAt.
        serveDetail(taskDetail(u"t1"_s, TaskStatus::working, c.liveUpdatedAt));
        const qsizetype sent = detailRequests(u"t1"_s);

        // Five seconds is well below the 30-second age limit, so a reload seen here comes from the
        // live state and not from the age of the cache.
        clock.advance(5s);
        model->selectTask(u"t1"_s);
        ASSERT_TRUE(waitForOutcomes(u"task-live"_s, 1));
        settle();

        EXPECT_EQ(detailRequests(u"t1"_s), sent + (c.reloads ? 1 : 0));
        EXPECT_THAT(performance.outcomes(u"task-live"_s),
                    ElementsAre(c.reloads ? u"changed-reloaded"_s : u"unchanged"_s));
        ASSERT_TRUE(model->selectedTaskLiveState());
        // The live state is taken over in every case, with its time in the form the service sent,
        // even when the detail is left alone.
        EXPECT_EQ(model->selectedTaskLiveState()->updatedAt, c.liveUpdatedAt);
        EXPECT_EQ(model->selectedTaskDetail()->updatedAt, c.reloads ? c.liveUpdatedAt : u"2025-05-02T10:00:00Z"_s);
    }
}

TEST_F(TasksDetailTest, TheFirstLivePollAfterALoadIsNoChangeAndALaterMovedVersionReloads)
{
    serveDetail(taskDetail(u"t1"_s, TaskStatus::working));
    // The live time equals the detail's, so this first poll has no earlier version to compare with
    // and still finds nothing new.
    serveLive(liveState(u"t1"_s, TaskStatus::working, u"v1"_s, u"2025-05-02T10:00:00Z"_s));
    model->selectTask(u"t1"_s);
    ASSERT_TRUE(waitForOutcomes(u"task-live"_s, 1));
    EXPECT_EQ(detailRequests(u"t1"_s), 1);

    // The result says that the poll worked, not that something changed: it is true here, with v1
    // seen twice and no new detail request.
    EXPECT_TRUE(run(model->pollLiveState()));
    EXPECT_EQ(detailRequests(u"t1"_s), 1);

    // Only the version moves, from v1 to v2, and the time stays at 10:00:00Z. A changed version is
    // enough to reload once there is an earlier live state.
    serveLive(liveState(u"t1"_s, TaskStatus::working, u"v2"_s, u"2025-05-02T10:00:00Z"_s));
    EXPECT_TRUE(run(model->pollLiveState(u"TICK"_s)));
    EXPECT_EQ(detailRequests(u"t1"_s), 2);
    // The tick id given to the poll is passed on to the detail request it causes, so the two can
    // be matched.
    EXPECT_EQ(requestsTo("GET", taskPath(u"t1"_s)).last().header("x-corvane-poll-tick-id"), "TICK");
    EXPECT_EQ(model->selectedTaskLiveState()->version, u"v2"_s);
    EXPECT_THAT(performance.outcomes(u"task-live"_s), ElementsAre(u"unchanged"_s, u"unchanged"_s, u"changed-reloaded"_s));
}

// A run that moved on between the detail's load and the first live poll
// (a run on this computer reports its progress at once) shows its progress:
// a first live state newer than the shown detail reloads it.
TEST_F(TasksDetailTest, AFirstLiveStateNewerThanTheShownWorkingDetailReloadsItAndThePaneShowsTheProgress)
{
    struct Case {
        const char *name;
        QString liveUpdatedAt;
        bool reloads;
    };
    // The first detail is from 10:00:00Z. A live state a quarter of a second later already reloads
    // it, while the same instant in another form, or 09:59:00Z, does not: an older live state is
    // no news about a detail just loaded.
    const QList<Case> cases{
        {"newer", u"2025-05-02T10:01:06Z"_s, true},
        {"newer, other form", u"2025-05-02T10:00:00.250Z"_s, true},
        {"same instant, other form", u"2025-05-02T10:00:00.000Z"_s, false},
        {"older", u"2025-05-02T09:59:00Z"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        TaskDetailDTO preparing = taskDetail(u"t1"_s, TaskStatus::working);
        preparing.progress.summary = u"Corvane is getting the run ready on this computer."_s;
        preparing.activity = {{.id = u"a1"_s, .type = u"created"_s, .message = u"Task created."_s,
                               .createdAt = preparing.updatedAt}};
        TaskDetailDTO making = taskDetail(u"t1"_s, TaskStatus::working, c.liveUpdatedAt);
        making.progress.summary = u"Corvane is making the change"_s;
        making.activity = preparing.activity;
        making.activity.append({.id = u"a2"_s, .type = u"implementing_fix"_s,
                                .message = u"Corvane is making the change."_s, .createdAt = c.liveUpdatedAt});
        // The first request gets `preparing` and later ones get `making`, so the summary on
        // display tells whether a second request was made.
        serveOnce("GET", taskPath(u"t1"_s), recordReply(preparing));
        serveDetail(making);
        serveLive(liveState(u"t1"_s, TaskStatus::working, u"v1"_s, c.liveUpdatedAt));
        const qsizetype sent = detailRequests(u"t1"_s);

        model->selectTask(u"t1"_s);
        ASSERT_TRUE(waitForOutcomes(u"task-live"_s, 1));
        settle();

        // The selection's own load is one request and the reload after the live poll is the
        // second.
        EXPECT_EQ(detailRequests(u"t1"_s), sent + (c.reloads ? 2 : 1));
        EXPECT_THAT(performance.outcomes(u"task-live"_s),
                    ElementsAre(c.reloads ? u"changed-reloaded"_s : u"unchanged"_s));
        // The pane's inputs are built from the model as it stands, so the checks below cover what
        // the pane is given: two activity entries after a reload, one without.
        const TaskDetailPaneInputs pane = taskDetailPane::make(nullptr, *model, {}, {});
        ASSERT_TRUE(pane.detail);
        const TaskDetailDTO &shown = c.reloads ? making : preparing;
        EXPECT_EQ(pane.detail->progress.summary, shown.progress.summary);
        EXPECT_EQ(pane.detail->activity.size(), shown.activity.size());
        // The baseline is the live state, so the next unchanged poll reloads nothing.
        EXPECT_TRUE(run(model->pollLiveState()));
        EXPECT_EQ(detailRequests(u"t1"_s), sent + (c.reloads ? 2 : 1));
    }
}

TEST_F(TasksDetailTest, AFirstLivePollWithAnotherStatusReloadsTheDetail)
{
    serveDetail(taskDetail(u"t1"_s, TaskStatus::working));
    serveLive(liveState(u"t1"_s, TaskStatus::working, u"v1"_s, u"2025-05-02T11:00:00Z"_s));
    model->selectTask(u"t1"_s);
    ASSERT_TRUE(waitForOutcomes(u"task-live"_s, 1));
    // A reload (as after a creation) leaves no live state; the task then
    // finishes before the next poll.
    EXPECT_TRUE(run(model->loadDetail(u"t1"_s, true)));
    // With the live state gone, the next poll has no earlier version to compare with and must
    // judge by the detail, which still says working.
    ASSERT_FALSE(model->selectedTaskLiveState());
    serveDetail(taskDetail(u"t1"_s, TaskStatus::readyForReview, u"2025-05-02T11:05:00Z"_s));
    serveLive(liveState(u"t1"_s, TaskStatus::readyForReview, u"v2"_s, u"2025-05-02T11:05:00Z"_s));

    EXPECT_TRUE(run(model->pollLiveState()));
    EXPECT_EQ(model->selectedTaskDetail()->status, TaskStatus::readyForReview);
    EXPECT_EQ(performance.outcomes(u"task-live"_s).last(), u"changed-reloaded"_s);
}

TEST_F(TasksDetailTest, ARefusedReloadAfterAChangeReportsItAndTheNextPollTriesAgain)
{
    serveDetail(taskDetail(u"t1"_s, TaskStatus::working));
    serveLive(liveState(u"t1"_s, TaskStatus::working, u"v1"_s));
    model->selectTask(u"t1"_s);
    ASSERT_TRUE(waitForOutcomes(u"task-live"_s, 1));

    serveLive(liveState(u"t1"_s, TaskStatus::working, u"v2"_s));
    serveOnce("GET", taskPath(u"t1"_s), failureReply());
    EXPECT_FALSE(run(model->pollLiveState()));
    // The live state stays at v1 because the detail for v2 never arrived. Had v2 been stored, the
    // next poll would see no difference and the old detail would stay on display.
    EXPECT_EQ(model->selectedTaskLiveState()->version, u"v1"_s);

    // Inside the detail's back-off the reload is refused without a request.
    EXPECT_FALSE(run(model->pollLiveState()));
    // Two requests are the first load and the failed reload. The refused one sends nothing but is
    // still recorded as "detail-refresh-failed".
    EXPECT_EQ(detailRequests(u"t1"_s), 2);

    // After a single failure, five seconds are enough to end the back-off. The poll then compares
    // v2 with the kept v1 again and reloads.
    clock.advance(5s);
    EXPECT_TRUE(run(model->pollLiveState()));
    EXPECT_EQ(detailRequests(u"t1"_s), 3);
    EXPECT_EQ(model->selectedTaskLiveState()->version, u"v2"_s);
    EXPECT_THAT(performance.outcomes(u"task-live"_s),
                ElementsAre(u"unchanged"_s, u"detail-refresh-failed"_s, u"detail-refresh-failed"_s,
                            u"changed-reloaded"_s));
}

TEST_F(TasksDetailTest, AFailedLiveRequestShowsNothing)
{
    serveDetail(taskDetail(u"t1"_s));
    selectAndSettle(u"t1"_s);
    serveLive(liveState(u"t1"_s, TaskStatus::todo, u"v1"_s));
    // This one failing answer comes before the good live state served above, so the poll below
    // meets the failure.
    serveOnce("GET", taskPath(u"t1"_s) + "/live", failureReply());

    EXPECT_FALSE(run(model->pollLiveState()));

    // A failed poll leaves no message for the user; the recorded outcome is its trace, as the
    // detail on display is still usable.
    EXPECT_EQ(model->detailErrorMessage(), std::nullopt);
    EXPECT_EQ(model->selectedTaskLiveState(), std::nullopt);
    EXPECT_THAT(performance.outcomes(u"task-live"_s), ElementsAre(u"failed"_s));
}

// The loading flag says whether the selected task's detail is on its way;
// a request still running for another task does not count.
// The loading flag says whether the selected task's detail is on its way;
// a request still running for another task does not count.
TEST_F(TasksDetailTest, TheLoadingFlagClearsWhenNoRequestIsOnItsWayForTheSelectedTask)
{
    struct Case {
        const char *name;
        // Run while the request for "unanswered" is still open; each action leaves a selection, or
        // none, that has no request on its way.
        std::function<void()> then;
    };
    // The actions are written before the loop makes its models. They capture `this` and read
    // `model` when called, so each acts on the model of its own case.
    const QList<Case> cases{
        {"a cached task is selected", [this] { model->selectTask(u"cached"_s); }},
        {"the selection is cleared", [this] { model->selectTask(std::nullopt); }},
        {"the task selected is inside its back-off", [this] { model->selectTask(u"failing"_s); }},
        {"the selected task is deleted",
         [this] {
             serve("DELETE", taskPath(u"unanswered"_s), FakeReply::json(200, R"({"ok":true})"));
             run(model->deleteTask(u"unanswered"_s));
             // Deleting the selected task also clears the selection. An ASSERT that fails here
             // leaves only the lambda, and the checks after it still run.
             ASSERT_EQ(model->selectedTaskID(), std::nullopt);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        serveDetail(taskDetail(u"cached"_s));
        selectAndSettle(u"cached"_s);
        // One failure puts this task into its back-off, so selecting it again later sends no
        // request that could set the flag.
        serveOnce("GET", taskPath(u"failing"_s), failureReply());
        selectAndSettle(u"failing"_s);
        ASSERT_EQ(model->detailFailureCount(u"failing"_s), 1);
        // As no answer comes, the flag can clear only through what the case does.
        serveOnce("GET", taskPath(u"unanswered"_s), never());
        model->selectTask(u"unanswered"_s);
        ASSERT_TRUE(model->isDetailLoading());

        c.then();

        EXPECT_FALSE(model->isDetailLoading());
        // Lets queued work run, to show that nothing started by the change sets the flag again
        // afterwards.
        QTest::qWait(0);
        EXPECT_FALSE(model->isDetailLoading());
    }
}

TEST_F(TasksDetailTest, AReplyForATaskNoLongerSelectedIsDroppedAndLeavesTheNewRequestLoading)
{
    serveDetail(taskDetail(u"t1"_s));
    serveOnce("GET", taskPath(u"t2"_s), never());

    model->selectTask(u"t1"_s);
    model->selectTask(u"t2"_s);
    // The one answer is the reply for t1, since t2's request is never answered.
    ASSERT_TRUE(waitForAnswers(1));

    EXPECT_TRUE(model->isDetailLoading());
    EXPECT_EQ(model->selectedTaskDetail(), std::nullopt);
    // The late reply is dropped whole: it is neither shown nor cached, and no outcome is recorded
    // for it.
    EXPECT_EQ(model->cachedDetail(u"t1"_s), std::nullopt);
    EXPECT_TRUE(performance.outcomes(u"task-detail"_s).isEmpty());
    // t2's request must still count as in flight after t1's reply was dropped; a second load is
    // therefore turned away and the count stays at one.
    EXPECT_FALSE(run(model->loadDetail(u"t2"_s, true)));
    EXPECT_EQ(detailRequests(u"t2"_s), 1);
}

TEST_F(TasksDetailTest, ASecondLoadOfATaskInFlightReturnsAtOnceAndAnotherTaskSendsItsOwn)
{
    // The slow reply keeps the request open long enough for a second load to meet it.
    serveOnce("GET", taskPath(u"t1"_s), slow(recordReply(taskDetail(u"t1"_s))));
    model->selectTask(u"t1"_s);
    ASSERT_TRUE(eventually([&] { return detailRequests(u"t1"_s) == 1; }));

    // False means that this call loaded nothing, not that the load failed; the request already on
    // its way goes on.
    EXPECT_FALSE(run(model->loadDetail(u"t1"_s, true)));
    EXPECT_EQ(detailRequests(u"t1"_s), 1);
    // Not selected: nothing is sent.
    EXPECT_FALSE(run(model->loadDetail(u"t2"_s, true)));
    EXPECT_EQ(detailRequests(u"t2"_s), 0);

    serveDetail(taskDetail(u"t2"_s));
    selectAndSettle(u"t2"_s);
    EXPECT_EQ(detailRequests(u"t2"_s), 1);
}

TEST_F(TasksDetailTest, DetailFailuresOfATaskBlockItsLoadsAndASuccessClearsTheCount)
{
    serve("GET", taskPath(u"t1"_s), failureReply(500, "The detail is down."));
    model->selectTask(u"t1"_s);
    settle();
    // The selection made the first failure and this loop adds two. Sixty seconds is longer than
    // the back-off at either step, so both loads really send a request.
    for (int i = 0; i < 2; ++i) {
        clock.advance(60s);
        EXPECT_FALSE(run(model->loadDetail(u"t1"_s, true)));
    }
    ASSERT_EQ(model->detailFailureCount(u"t1"_s), 3);
    EXPECT_EQ(model->detailErrorMessage(), u"The detail is down."_s);

    // After three failures the wait is 20 seconds: at 19 s the load is refused and the count of
    // requests stays at three. The last second is added further down.
    clock.advance(19s);
    EXPECT_FALSE(run(model->loadDetail(u"t1"_s, true)));
    EXPECT_EQ(detailRequests(u"t1"_s), 3);

    // Another task is not blocked.
    serveDetail(taskDetail(u"t2"_s));
    selectAndSettle(u"t2"_s);
    EXPECT_EQ(detailRequests(u"t2"_s), 1);
    model->selectTask(u"t1"_s);
    // The message goes with the change of selection, but the failures of t1 still count: selecting
    // it again does not lift its back-off.
    EXPECT_EQ(model->detailErrorMessage(), std::nullopt);
    settle();

    // Together with the 19 seconds above this makes 20 since the third failure, and the load is
    // let through.
    clock.advance(1s);
    serveDetail(taskDetail(u"t1"_s));
    EXPECT_TRUE(run(model->loadDetail(u"t1"_s, true)));
    EXPECT_EQ(model->detailFailureCount(u"t1"_s), 0);
    EXPECT_EQ(model->detailErrorMessage(), std::nullopt);
}

TEST_F(TasksDetailTest, AFailedReloadKeepsTheDetailShown)
{
    serveDetail(taskDetail(u"t1"_s));
    selectAndSettle(u"t1"_s);
    // A reply that cannot be read: the fallback sentence.
    serveOnce("GET", taskPath(u"t1"_s), FakeReply::json(200, "{\"id\":"));

    EXPECT_FALSE(run(model->refreshSelectedTask()));

    // The error is shown next to the old detail and does not replace it, so the user keeps
    // something to read.
    EXPECT_EQ(model->selectedTaskDetail(), taskDetail(u"t1"_s));
    EXPECT_EQ(model->detailErrorMessage(), TasksViewModel::detailLoadFailed);
}

TEST_F(TasksDetailTest, SelectingTheSameTaskAgainKeepsItsLiveStateAndSelectingNoneClearsIt)
{
    serveDetail(taskDetail(u"t1"_s, TaskStatus::working));
    serveLive(liveState(u"t1"_s, TaskStatus::working, u"v1"_s));
    model->selectTask(u"t1"_s);
    ASSERT_TRUE(waitForOutcomes(u"task-live"_s, 1));
    ASSERT_TRUE(model->selectedTaskLiveState());

    model->selectTask(u"t1"_s);
    EXPECT_TRUE(model->selectedTaskLiveState());
    EXPECT_EQ(model->selectedTaskDetail(), taskDetail(u"t1"_s, TaskStatus::working));
    // Selecting the same task again starts another poll, although the live state is kept
    // meanwhile.
    ASSERT_TRUE(waitForOutcomes(u"task-live"_s, 2));

    const qsizetype sent = service.requestCount();
    model->selectTask(std::nullopt);
    EXPECT_EQ(model->selectedTaskDetail(), std::nullopt);
    EXPECT_EQ(model->selectedTaskLiveState(), std::nullopt);
    // Gives queued work a chance to run, so that a poll started by clearing the selection would
    // show up in the count.
    QTest::qWait(0);
    EXPECT_EQ(service.requestCount(), sent);
}

TEST_F(TasksDetailTest, WhetherTheSelectedTaskIsWorkingTakesTheLiveStateThenTheDetailThenTheRow)
{
    loadList({taskRow(u"t1"_s, TaskStatus::working)});
    // No task is selected yet, so the answer is false although the only row is working.
    EXPECT_FALSE(model->isSelectedTaskWorking());

    // The three sources disagree on purpose: the row says working, the detail done and the live
    // state working, so each step shows which one is used. The slow reply leaves time to check the
    // row first.
    serveOnce("GET", taskPath(u"t1"_s), slow(recordReply(taskDetail(u"t1"_s, TaskStatus::done))));
    serveLive(liveState(u"t1"_s, TaskStatus::working, u"v1"_s, u"2025-05-02T10:00:00Z"_s));
    model->selectTask(u"t1"_s);
    EXPECT_TRUE(model->isSelectedTaskWorking()); // the row
    settle();
    EXPECT_FALSE(model->isSelectedTaskWorking()); // the detail

    // The loaded detail says done, so no live poll has followed by itself and the test has to ask
    // for one.
    EXPECT_TRUE(run(model->pollLiveState()));
    EXPECT_TRUE(model->isSelectedTaskWorking()); // the live state
}

TEST_F(TasksDetailTest, AReplyFromBeforeAResetIsDropped)
{
    serveDetail(taskDetail(u"t1"_s, TaskStatus::working));
    // The request is held until releaseNext(), so it is still open when reset() runs.
    heldBackRequest([&] {
        model->selectTask(u"t1"_s);
        return 0;
    });

    model->reset();
    EXPECT_FALSE(model->isDetailLoading());
    EXPECT_EQ(model->selectedTaskID(), std::nullopt);
    serveDetail(taskDetail(u"t1"_s, TaskStatus::done));
    selectAndSettle(u"t1"_s);
    ASSERT_EQ(model->selectedTaskDetail(), taskDetail(u"t1"_s, TaskStatus::done));

    // The answer asked for before the reset comes last.
    serveDetail(taskDetail(u"t1"_s, TaskStatus::working));
    session.releaseNext();
    // Two answers are the one asked for after the reset and the held one; stopping at the first
    // would check too early.
    ASSERT_TRUE(waitForAnswers(2));

    EXPECT_EQ(model->selectedTaskDetail(), taskDetail(u"t1"_s, TaskStatus::done));
    EXPECT_EQ(model->cachedDetail(u"t1"_s), taskDetail(u"t1"_s, TaskStatus::done));
    EXPECT_FALSE(model->isDetailLoading());
}

// Local edits win over replies already on their way: a detail asked for
// before an edit began is dropped, and one asked for while an edit is
// pending keeps what the user typed in that field.
TEST_F(TasksDetailTest, ADetailReloadNeverUndoesAnInlineEditOnItsWay)
{
    serveDetail(taskDetail(u"t1"_s));
    selectAndSettle(u"t1"_s);
    // The title is the field being edited and the description is not, so the checks can tell a
    // dropped reply from a merged one.
    TaskDetailDTO served = taskDetail(u"t1"_s);
    served.title = u"Served title"_s;
    served.description = u"Served description"_s;
    serveDetail(served);

    // This load begins before the edit and is held, so its reply arrives when the user's text is
    // already on display.
    QCoro::Task<bool> before = heldBackRequest([&] { return model->loadDetail(u"t1"_s, true); });
    const TaskInlineEditDTO confirmed{.id = u"t1"_s, .title = u"Typed title"_s, .updatedAt = u"2025-05-03T08:00:00Z"_s};
    serve("PATCH", taskPath(u"t1"_s) + "/inline-edit",
          FakeReply::json(200, "{\"ok\":true,\"task\":" + json::encode(confirmed) + "}"));
    QCoro::Task<void> editing = heldBackRequest(
        [&] { return model->updateInlineField(u"t1"_s, TaskInlineEditField::title, u"Typed title"_s); });
    // The typed title shows at once, while the request that saves it is still held.
    ASSERT_EQ(model->selectedTaskDetail()->title, u"Typed title"_s);

    // Releases the load, which was held first; the edit stays pending until the second release.
    session.releaseNext();
    EXPECT_FALSE(run(std::move(before)));
    EXPECT_EQ(model->selectedTaskDetail()->title, u"Typed title"_s);
    // The description is still the old one: a reply asked for before the edit is dropped as a
    // whole, not merged field by field.
    EXPECT_EQ(model->selectedTaskDetail()->description, u"About t1"_s);

    // Asked for while the edit is pending: the other fields come from the service.
    EXPECT_TRUE(run(model->loadDetail(u"t1"_s, true)));
    EXPECT_EQ(model->selectedTaskDetail()->title, u"Typed title"_s);
    EXPECT_EQ(model->selectedTaskDetail()->description, u"Served description"_s);
    // The cache gets the same merged detail, so leaving the task and coming back would not bring
    // the served title back.
    EXPECT_EQ(model->cachedDetail(u"t1"_s), model->selectedTaskDetail());

    // Now the edit itself is answered. The confirmed title matches the typed one, so it stays once
    // the edit is no longer pending.
    session.releaseNext();
    run(std::move(editing));
    EXPECT_EQ(model->selectedTaskDetail()->title, u"Typed title"_s);
}

} // namespace
