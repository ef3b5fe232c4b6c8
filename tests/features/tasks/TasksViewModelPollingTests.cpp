/*
 * Checks when TasksViewModel polls its list and the selected task's live state, and how long each
 * loop sleeps in between. The loops wait on a sleeper that the tests control: tick() ends the
 * earliest wait and returns once a loop sleeps again, and the waits asked for are compared with
 * the expected delays. An active registration is needed for either loop. Given one, a selected
 * task that is working drives the detail loop, and a working task other than the selected one
 * drives the list loop.
 */
#include "TasksViewModelTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Converts to the unit in which the sleeper records its waits, so that whole lists can be
// compared.
QList<std::chrono::nanoseconds> seconds(std::initializer_list<int> values)
{
    QList<std::chrono::nanoseconds> list;
    for (int value : values)
        list.append(std::chrono::seconds(value));
    return list;
}

class TasksPollingTest : public TasksViewModelTest {
protected:
    // Sends one list request, which is why the request counts in the tests start at 1. A failed
    // ASSERT leaves only this helper and not the test that called it.
    void loadList(const QList<TaskDTO> &rows)
    {
        serveList(rows);
        ASSERT_TRUE(run(model->refreshList(std::nullopt, false, TaskOwnershipFilter::all)));
    }

    // Selects a working task and waits for the live poll that follows.
    void selectWorking(const QString &id, const QString &version = u"v1"_s)
    {
        // Both replies are scripted before the selection, because selecting the task starts the
        // requests for them.
        serveDetail(taskDetail(id, TaskStatus::working));
        serveLive(liveState(id, TaskStatus::working, version));
        // Read before the selection, so that polls recorded earlier cannot satisfy the wait.
        const qsizetype polls = performance.outcomes(u"task-live"_s).size();
        model->selectTask(id);
        ASSERT_TRUE(waitForOutcomes(u"task-live"_s, polls + 1));
    }

    // A null owner stands for the fixture's own screen. Calling again with the same owner replaces
    // its registration and adds no second one.
    void registerScreen(bool active = true, TaskOwnershipFilter ownership = TaskOwnershipFilter::all,
                        std::optional<QString> repositoryId = std::nullopt, QUuid owner = {})
    {
        model->setPollingRegistration(owner.isNull() ? screen : owner, std::move(repositoryId), false, ownership,
                                      active);
    }

    // Ends the earliest sleep and waits until the loop sleeps again.
    void tick()
    {
        // Read before the wake. With two loops asleep one is still waiting afterwards, so only a
        // new entry shows that the woken loop has asked for its next sleep.
        const qsizetype asked = sleeper.durations.size();
        ASSERT_TRUE(sleeper.wakeNext());
        ASSERT_TRUE(eventually([&] { return sleeper.durations.size() > asked && sleeper.waitingCount() > 0; }));
    }

    QUuid screen = QUuid::createUuid();
};

TEST_F(TasksPollingTest, NothingPollsWithoutAnActiveRegistration)
{
    struct Case {
        const char *name;
        std::function<void()> registrations;
    };
    // The lambdas capture the fixture and not the model, so each acts on the model that
    // makeModel() has just built.
    const QList<Case> cases{
        {"none", [this] { model->reconcilePolling(); }},
        {"inactive", [this] { registerScreen(false); }},
        {"active, then removed",
         [this] {
             registerScreen(true);
             model->removePollingRegistration(screen);
         }},
        {"active, then inactive",
         [this] {
             registerScreen(true);
             registerScreen(false);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        // Gives both loops a reason to run: t1 is selected and working, and t2 is working beside
        // it. Only the registration decides here.
        loadList({taskRow(u"t1"_s, TaskStatus::working), taskRow(u"t2"_s, TaskStatus::working)});
        selectWorking(u"t1"_s);

        c.registrations();
        // Lets a loop that was started and then cancelled come to its end, so that its sleep is
        // gone before the waits are counted.
        QTest::qWait(0);

        EXPECT_FALSE(model->isListPolling());
        EXPECT_FALSE(model->isDetailPolling());
        EXPECT_EQ(sleeper.waitingCount(), 0);
    }
}

TEST_F(TasksPollingTest, OnlyTheSelectedTaskWorkingPollsItsLiveStateAndNotTheList)
{
    loadList({taskRow(u"t1"_s, TaskStatus::working), taskRow(u"t2"_s)});
    selectWorking(u"t1"_s);
    registerScreen();

    EXPECT_FALSE(model->isListPolling());
    ASSERT_TRUE(model->isDetailPolling());
    EXPECT_EQ(model->detailPollingTaskID(), u"t1"_s);
    // A single wait of 10 seconds is the detail loop's. A list loop would have added one of 45.
    EXPECT_THAT(sleeper.durations, ElementsAreArray(seconds({10})));

    tick();
    const RecordedRequest poll = requestsTo("GET", taskPath(u"t1"_s) + "/live").last();
    EXPECT_TRUE(poll.hasHeader("x-corvane-poll-tick-id"));
    EXPECT_EQ(performance.ticks, (QList<RecordedPerformance::Tick>{{u"detail"_s, u"t1"_s, 10}}));
    EXPECT_EQ(listRequests(), 1);
}

// The screen renews its registration as the selection changes, when only
// the task left behind is known: a working task chosen or created after a
// finished one polls once its own detail is in.
TEST_F(TasksPollingTest, AWorkingTaskChosenOrCreatedAfterAFinishedOnePollsOnceItsDetailIsIn)
{
    struct Case {
        const char *name;
        bool created;
    };
    for (const Case &c : {Case{"chosen in the list", false}, Case{"just created", true}}) {
        SCOPED_TRACE(c.name);
        makeModel();
        registerScreen();
        QObject context;
        // Stands in for the screen. At this signal the new task's detail is not loaded yet, so the
        // registration alone cannot start the loop; the arrival of the detail has to.
        QObject::connect(model.get(), &TasksViewModel::selectedTaskIDChanged, &context,
                         [this] { registerScreen(); });
        loadList({taskRow(u"done"_s, TaskStatus::done)});
        serveDetail(taskDetail(u"done"_s, TaskStatus::done));
        selectAndSettle(u"done"_s);
        ASSERT_FALSE(model->isDetailPolling());

        if (c.created) {
            serve("POST", "/api/v1/tasks",
                  FakeReply::json(201, "{\"ok\":true,\"task\":" + json::encode(taskRow(u"new"_s, TaskStatus::working))
                                           + "}"));
            serveDetail(taskDetail(u"new"_s, TaskStatus::working));
            run(model->createTask(TaskCreateRequest{.title = u"New"_s, .repositoryConnectionId = u"r1"_s}));
            // The detail may come in after createTask has returned, so it is waited for before
            // polling is checked.
            ASSERT_TRUE(eventually([&] { return model->selectedTaskDetail() && model->selectedTaskDetail()->id == u"new"_s; }));
        } else {
            selectWorking(u"new"_s);
        }

        EXPECT_TRUE(model->isDetailPolling());
        EXPECT_EQ(model->detailPollingTaskID(), u"new"_s);
        // value() gives a zero duration for an empty list, so a loop that never slept fails the
        // comparison and does not read out of range.
        EXPECT_EQ(sleeper.durations.value(sleeper.durations.size() - 1), std::chrono::nanoseconds(10s));
    }
}

TEST_F(TasksPollingTest, TheListLoopWaitsItsIntervalAfterAnAppliedListAndStretchesItOtherwise)
{
    loadList({taskRow(u"t1"_s), taskRow(u"t2"_s, TaskStatus::working)});
    registerScreen();
    ASSERT_TRUE(model->isListPolling());
    EXPECT_EQ(model->listPollingContext(), u"all-repositories:active:all"_s);
    EXPECT_FALSE(model->isDetailPolling());

    tick(); // applied
    EXPECT_TRUE(service.lastRequest().hasHeader("x-corvane-poll-tick-id"));
    serve("GET", "/api/v1/tasks", failureReply());
    tick(); // failed
    tick(); // failed again, after the back-off had ended
    tick();

    // The applied tick keeps the 45 seconds. The first failure doubles them to 90, and the second
    // would give 180 but is held at 120.
    EXPECT_THAT(sleeper.durations, ElementsAreArray(seconds({45, 45, 90, 120, 120})));
    // Each tick records the wait that led to it. Four ticks make four delays, while the sleeper
    // has a fifth for the wait now under way.
    EXPECT_THAT(performance.tickDelays(u"list"_s), ElementsAre(45, 45, 90, 120));
    EXPECT_EQ(listRequests(), 5);
    EXPECT_EQ(model->errorMessage(), u"Something broke on the service."_s);
    // Polling never stops because of a failure.
    EXPECT_TRUE(model->isListPolling());
}

TEST_F(TasksPollingTest, ATickInsideTheBackOffIsSkippedAndStretchesTheDelay)
{
    loadList({taskRow(u"t1"_s), taskRow(u"t2"_s, TaskStatus::working)});
    registerScreen();
    serveOnce("GET", "/api/v1/tasks", failureReply());
    // Leaves one second of the 45. The failure below starts a back-off of 5 seconds, so the tick
    // falls inside it.
    clock.advance(44s);
    // A failure of the screen's own refresh starts the back-off just before the tick.
    ASSERT_FALSE(run(model->refreshList(std::nullopt, false, TaskOwnershipFilter::all)));
    const qsizetype sent = listRequests();

    tick();
    EXPECT_EQ(listRequests(), sent);
    // A skipped tick doubles the delay just as a failed one does: 45 becomes 90.
    EXPECT_THAT(sleeper.durations, ElementsAreArray(seconds({45, 90})));
}

TEST_F(TasksPollingTest, TheSameRegistrationKeepsTheListLoopAndAnotherFilterReplacesIt)
{
    loadList({taskRow(u"t2"_s, TaskStatus::working)});
    serveList({taskRow(u"t2"_s, TaskStatus::working)}, "/api/v1/tasks?filter=assigned_to_me");
    registerScreen();
    clock.advance(20s);

    registerScreen();
    EXPECT_EQ(performance.loopStarts.size(), 1);
    EXPECT_EQ(sleeper.waitingCount(), 1);
    // The loop still sleeps the rest of its first wait, 45 − 20 = 25 seconds. A loop started anew
    // would show 45.
    EXPECT_EQ(sleeper.nextWait(), std::chrono::nanoseconds(25s));

    registerScreen(true, TaskOwnershipFilter::assignedToMe);
    EXPECT_EQ(model->listPollingContext(), u"all-repositories:active:assigned_to_me"_s);
    // The replaced loop ends only when the event loop gets to it, so its stop is waited for. The
    // new loop has been started by then.
    ASSERT_TRUE(eventually([&] { return performance.loopStops.size() == 1; }));
    EXPECT_TRUE(performance.loopStops[0].cancelled);
    EXPECT_EQ(performance.loopStops[0].loop, performance.loopStarts[0].loop);
    EXPECT_EQ(performance.loopStarts.size(), 2);
    EXPECT_EQ(sleeper.nextWait(), std::chrono::nanoseconds(45s));

    tick();
    EXPECT_EQ(service.lastRequest().target, "/api/v1/tasks?filter=assigned_to_me");
}

TEST_F(TasksPollingTest, TheFirstActiveRegistrationInTheOrderMadeDecidesTheList)
{
    loadList({taskRow(u"t2"_s, TaskStatus::working)});
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    const QUuid third = QUuid::createUuid();
    // Registered first but inactive, so it is passed over and the second one decides.
    registerScreen(false, TaskOwnershipFilter::all, u"rA"_s, first);
    registerScreen(true, TaskOwnershipFilter::all, u"rB"_s, second);
    registerScreen(true, TaskOwnershipFilter::all, u"rC"_s, third);
    EXPECT_EQ(model->listPollingContext(), u"rB:active:all"_s);

    // Replacing a registration keeps its place.
    registerScreen(true, TaskOwnershipFilter::all, u"rA"_s, first);
    EXPECT_EQ(model->listPollingContext(), u"rA:active:all"_s);
    model->removePollingRegistration(first);
    EXPECT_EQ(model->listPollingContext(), u"rB:active:all"_s);
}

TEST_F(TasksPollingTest, TheDetailLoopEndsByItselfWhenTheTaskStopsWorkingAndReconciles)
{
    loadList({taskRow(u"t1"_s, TaskStatus::working)});
    selectWorking(u"t1"_s);
    registerScreen();
    ASSERT_TRUE(model->isDetailPolling());

    serveLive(liveState(u"t1"_s, TaskStatus::done, u"v2"_s));
    serveDetail(taskDetail(u"t1"_s, TaskStatus::done));
    // Wakes the loop directly: tick() would wait for another sleep, and this loop ends without
    // one.
    ASSERT_TRUE(sleeper.wakeNext());
    ASSERT_TRUE(eventually([&] { return !performance.loopStops.isEmpty(); }));

    EXPECT_FALSE(model->isDetailPolling());
    EXPECT_EQ(model->detailPollingTaskID(), std::nullopt);
    // The last field is false because the loop ended by itself and was not cancelled. The loop's
    // number ties this stop to the first start.
    EXPECT_EQ(performance.loopStops[0], (RecordedPerformance::Loop{u"detail"_s, u"t1"_s, performance.loopStarts[0].loop, false}));
    // The status from the poll reaches the row in the list too, without the list being loaded
    // again.
    EXPECT_EQ(model->tasks()[0].status, TaskStatus::done);
    EXPECT_EQ(sleeper.waitingCount(), 0);
}

TEST_F(TasksPollingTest, SelectingAnotherTaskCancelsTheDetailLoopAndItsLateEndLeavesTheNextLoopAlone)
{
    loadList({taskRow(u"t1"_s, TaskStatus::working), taskRow(u"t2"_s, TaskStatus::working)});
    selectWorking(u"t1"_s);
    registerScreen();
    ASSERT_EQ(model->detailPollingTaskID(), u"t1"_s);

    serveDetail(taskDetail(u"t2"_s, TaskStatus::working));
    serveLive(liveState(u"t2"_s, TaskStatus::working, u"v1"_s));
    model->selectTask(u"t2"_s);
    // Polling counts as ended as soon as the selection changes, although the cancelled loop has
    // yet to run to its end.
    EXPECT_FALSE(model->isDetailPolling());
    // The screen registers again; the old loop has not ended yet.
    registerScreen();
    ASSERT_EQ(model->detailPollingTaskID(), u"t2"_s);

    ASSERT_TRUE(eventually([&] { return !performance.loopStops.isEmpty(); }));
    EXPECT_EQ(performance.loopStops[0].task, u"t1"_s);
    EXPECT_TRUE(performance.loopStops[0].cancelled);
    // The end of t1's loop comes after t2's loop has started. It must not clear the state that now
    // belongs to t2.
    EXPECT_TRUE(model->isDetailPolling());
    EXPECT_EQ(model->detailPollingTaskID(), u"t2"_s);
}

TEST_F(TasksPollingTest, TheDetailLoopStretchesItsDelayWhileNothingChangesOrPollsFailAndResetsOnAChange)
{
    struct Case {
        const char *name;
        std::function<void(int poll)> beforePoll;
        QList<std::chrono::nanoseconds> delays;
    };
    // The delay doubles from 10 seconds. With nothing new it is held at 120, where 160 would
    // follow 80; with failures it goes on to 300, where 320 would follow 160. A change on the
    // third poll takes 40 back to 10, and the doubling starts again.
    const QList<Case> cases{
        {"unchanged", [](int) {}, seconds({10, 20, 40, 80, 120, 120, 120})},
        {"failing", [this](int) { serveOnce("GET", taskPath(u"t1"_s) + "/live", failureReply()); },
         seconds({10, 20, 40, 80, 160, 300, 300})},
        {"changed on the third poll",
         [this](int poll) {
             if (poll == 3)
                 serveLive(liveState(u"t1"_s, TaskStatus::working, u"v2"_s));
         },
         seconds({10, 20, 40, 10, 20, 40, 80})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        // The sleeper is shared by the cases, so the waits of the case before have to go.
        sleeper.durations.clear();
        loadList({taskRow(u"t1"_s, TaskStatus::working)});
        selectWorking(u"t1"_s);
        registerScreen();

        // The first delay comes before the first poll, so seven delays need six polls.
        for (int poll = 1; poll < c.delays.size(); ++poll) {
            c.beforePoll(poll);
            tick();
        }

        EXPECT_THAT(sleeper.durations, ElementsAreArray(c.delays));
        EXPECT_TRUE(model->isDetailPolling());
    }
}

TEST_F(TasksPollingTest, ALoopsWaitEndsQuietlyWhenTheModelGoesAway)
{
    loadList({taskRow(u"t1"_s, TaskStatus::working), taskRow(u"t2"_s, TaskStatus::working)});
    selectWorking(u"t1"_s);
    registerScreen();
    // One wait belongs to the detail loop for t1, the other to the list loop that t2 keeps
    // running.
    ASSERT_EQ(sleeper.waitingCount(), 2);

    // Destroys the model while both loops sleep. Each must end as cancelled, leave no wait behind
    // and send no further list request.
    model.reset();
    ASSERT_TRUE(eventually([&] { return performance.loopStops.size() == 2; }));

    EXPECT_TRUE(performance.loopStops[0].cancelled);
    EXPECT_TRUE(performance.loopStops[1].cancelled);
    EXPECT_EQ(sleeper.waitingCount(), 0);
    EXPECT_EQ(listRequests(), 1);
}

} // namespace
