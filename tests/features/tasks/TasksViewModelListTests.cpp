/*
 * Drives TasksViewModel's list loading against a scripted HTTP service and a clock that the tests
 * move by hand. A test scripts replies for a target, runs a refresh, then compares the model's
 * rows, load state, error and selection with the requests the service counted and the outcomes the
 * performance recorder noted. A repository, the archive and an ownership filter each change the
 * target, so a reply for a new context has to be scripted before the refresh that asks for it.
 * Creation is covered too: when the answer to a POST is lost, the model searches the list for the
 * task instead of posting again.
 */
#include "TasksViewModelTestSupport.h"

#include "features/tasks/TaskListModel.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;

namespace {

// The name and full name are the same whatever the repository, so only the id tells which
// repository a row belongs to.
TaskDTO repositoryRow(const QString &id, const QString &repositoryId)
{
    TaskDTO row = taskRow(id);
    row.repository = RepositorySummaryDTO{.id = repositoryId, .name = u"app"_s, .fullName = u"acme/app"_s};
    return row;
}

// Keeps the order of the rows, so a comparison with the result checks the order of the list as
// well as its members.
QStringList idsOf(const QList<TaskDTO> &rows)
{
    QStringList ids;
    for (const TaskDTO &row : rows)
        ids.append(row.id);
    return ids;
}

class TasksListTest : public TasksViewModelTest {
protected:
    // Refreshes the default context: no repository, not archived, tasks of every owner. The result
    // is true only when this call applied a list; a failure, a back-off, a request already under
    // way and a superseded reply all give false. A tick id marks the request as one made by
    // polling.
    bool refreshDefault(std::optional<QString> tick = std::nullopt)
    {
        return run(model->refreshList(std::nullopt, false, TaskOwnershipFilter::all, std::move(tick)));
    }
};

// What a list view saw of a model's changes: "-first..last" removed rows,
// "+first..last" inserted rows, "~first..last" changed rows, or "reset".
void recordChanges(TaskListModel &model, QObject &context, QStringList &log)
{
    // Copied into the connected lambdas because they outlive this call. The log itself is held by
    // reference, so it must live for as long as the model can still signal; the connections end
    // with the context object.
    const auto add = [&log](const char *kind, int first, int last) {
        log.append(QString::fromLatin1(kind) + QString::number(first) + u".."_s + QString::number(last));
    };
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context,
                     [add](const QModelIndex &, int first, int last) { add("-", first, last); });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context,
                     [add](const QModelIndex &, int first, int last) { add("+", first, last); });
    // Qt lets a slot take fewer arguments than its signal, so the changed roles are left out and
    // only the rows are logged.
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &context,
                     [add](const QModelIndex &first, const QModelIndex &last) { add("~", first.row(), last.row()); });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &context, [&log] { log.append(u"reset"_s); });
}

// The creation time decides where a row is shown: the newest comes first, whatever the order in
// which the service lists the tasks.
TaskDTO createdRow(const QString &id, const QString &createdAt, TaskStatus status = TaskStatus::todo)
{
    TaskDTO row = taskRow(id, status);
    row.createdAt = createdAt;
    return row;
}

TEST_F(TasksListTest, APollThatBringsTheSameListPublishesNothingAndKeepsTheSelection)
{
    TaskDTO selected = taskRow(u"t1"_s, TaskStatus::working);
    selected.description = u"About t1"_s; // as its detail says, so that merging it changes nothing
    serveList({selected, taskRow(u"t2"_s, TaskStatus::working)});
    serveDetail(taskDetail(u"t1"_s, TaskStatus::working));
    ASSERT_TRUE(refreshDefault());
    selectAndSettle(u"t1"_s);
    const QList<TaskDTO> shown = model->tasks();
    // The generation is compared as well as the rows, since an index rebuilt from equal rows would
    // still be needless work for whoever watches it.
    const quint64 generation = model->taskListIndex().generation();
    // The spies are made after the selection has settled, so they count only what the three ticks
    // below cause.
    QSignalSpy published(model.get(), &TasksViewModel::tasksChanged);
    QSignalSpy selection(model.get(), &TasksViewModel::selectedTaskIDChanged);

    for (int tick = 0; tick < 3; ++tick)
        EXPECT_TRUE(refreshDefault(u"TICK-"_s + QString::number(tick)));

    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(model->selectedTaskID(), u"t1"_s);
    EXPECT_EQ(model->tasks(), shown);
    EXPECT_EQ(model->taskListIndex().generation(), generation);
    // One first load and three ticks make four requests, so the polls did go out and it was their
    // replies that changed nothing.
    EXPECT_EQ(listRequests(), 4);
}

TEST_F(TasksListTest, APollPublishesItsChangesAsRowChangesOfTheList)
{
    // The list as the screen shows it: rebuilt from the model's index on
    // every publication.
    TaskListModel rows;
    QObject context;
    QStringList log;
    // Reads the index afresh on each publication, so no reference to an earlier index is kept
    // between refreshes.
    const auto show = [&] {
        const TaskListIndex &index = model->taskListIndex();
        rows.setContent(index.tasks(), index.visibleTasks(TaskListFilter::all, QString()), TaskListFilter::all, true,
                        std::nullopt);
    };
    // Connected before the first refresh, because the rows are filled by nothing but a
    // publication.
    QObject::connect(model.get(), &TasksViewModel::tasksChanged, &context, show);

    const TaskDTO t1 = createdRow(u"t1"_s, u"2025-05-01T09:01:00Z"_s);
    const TaskDTO t2 = createdRow(u"t2"_s, u"2025-05-01T09:02:00Z"_s);
    const TaskDTO t3 = createdRow(u"t3"_s, u"2025-05-01T09:03:00Z"_s);
    serveList({t1, t2, t3});
    ASSERT_TRUE(refreshDefault());
    ASSERT_EQ(rows.taskIDs(), (QStringList{u"t3"_s, u"t2"_s, u"t1"_s}));
    // Recording starts once the first list is in, so the log holds only what the steps do.
    recordChanges(rows, context, log);

    struct Step {
        const char *name;
        QList<TaskDTO> served;
        QStringList signalled;
        QStringList shown;
    };
    TaskDTO t2Working = t2;
    t2Working.status = TaskStatus::working;
    t2Working.updatedAt = u"2025-05-02T11:00:00Z"_s;
    const TaskDTO t0 = createdRow(u"t0"_s, u"2025-05-01T09:00:00Z"_s);
    const TaskDTO t4 = createdRow(u"t4"_s, u"2025-05-01T09:04:00Z"_s);
    // Each step starts from the rows the step before it left. With t3, t2, t1 shown, losing t2
    // removes row 1; then t4 goes in at row 0 and t0 at row 3, giving t4, t3, t1, t0. In the last
    // step t1 leaves row 2, t2 enters at row 2 between t3 and t0, and the renamed t3 changes at
    // row 1.
    const QList<Step> steps{
        {"one task changed", {t1, t2Working, t3}, {u"~1..1"_s}, {u"t3"_s, u"t2"_s, u"t1"_s}},
        {"nothing changed", {t1, t2Working, t3}, {}, {u"t3"_s, u"t2"_s, u"t1"_s}},
        {"one task gone", {t1, t3}, {u"-1..1"_s}, {u"t3"_s, u"t1"_s}},
        {"a newer and an older task come", {t0, t1, t3, t4}, {u"+0..0"_s, u"+3..3"_s},
         {u"t4"_s, u"t3"_s, u"t1"_s, u"t0"_s}},
        {"one gone, one come and one changed", {t0, t2, [&] { TaskDTO renamed = t3; renamed.title = u"Renamed"_s; return renamed; }(), t4}, {u"-2..2"_s, u"+2..2"_s, u"~1..1"_s},
         {u"t4"_s, u"t3"_s, u"t2"_s, u"t0"_s}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        log.clear();
        serveList(step.served);
        EXPECT_TRUE(refreshDefault(u"TICK"_s));
        // The whole log must match, in order. A model that reset itself would log "reset" here,
        // and a step that changes nothing must leave the log empty.
        EXPECT_EQ(log, step.signalled);
        EXPECT_EQ(rows.taskIDs(), step.shown);
    }
}

TEST_F(TasksListTest, TheFirstRefreshAppliesTheListWithoutCountingAContextChange)
{
    serveList({taskRow(u"t1"_s), taskRow(u"t2"_s)});
    QSignalSpy published(model.get(), &TasksViewModel::tasksChanged);
    // Taken before the refresh, so it would be stale afterwards if the first load counted as a
    // change of context. The test of a context change during a request shows the token going
    // stale.
    const Generation::Token edits = model->inlineEdits().current();

    EXPECT_TRUE(refreshDefault());

    EXPECT_EQ(idsOf(model->tasks()), (QStringList{u"t1"_s, u"t2"_s}));
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(model->loadState(), CollectionLoadState::loaded);
    EXPECT_FALSE(model->isLoading());
    EXPECT_TRUE(model->inlineEdits().isCurrent(edits));
    // The record's label is made of the repository and the archive state: "all" where no
    // repository is set, "active" for tasks that are not archived.
    EXPECT_THAT(performance.starts, ElementsAre(u"tasks-list all:active"_s));
    EXPECT_THAT(performance.outcomes(u"tasks-list"_s), ElementsAre(u"loaded"_s));
    const RecordedRequest request = service.lastRequest();
    EXPECT_EQ(request.target, "/api/v1/tasks");
    EXPECT_EQ(request.header("x-corvane-caller"), "TasksViewModel.list");
    // A refresh without a tick id sends no such header at all, which lets the service tell polling
    // from a refresh the screen asked for.
    EXPECT_FALSE(request.hasHeader("x-corvane-poll-tick-id"));
}

TEST_F(TasksListTest, SendsTheContextAndTheTickIdAndNamesTheContextInItsRecords)
{
    // The script is bound to the full target, so the parameters have to come in this order:
    // repository, archive, filter. A default context leaves all three out.
    serveList({taskRow(u"t1"_s)}, "/api/v1/tasks?repositoryId=r1&archived=true&filter=created_by_me");

    EXPECT_TRUE(run(model->refreshList(u"r1"_s, true, TaskOwnershipFilter::createdByMe, u"TICK-1"_s)));

    const RecordedRequest request = service.lastRequest();
    EXPECT_EQ(request.target, "/api/v1/tasks?repositoryId=r1&archived=true&filter=created_by_me");
    EXPECT_EQ(request.header("x-corvane-poll-tick-id"), "TICK-1");
    // The ownership filter is part of the request but not of this label, so lists that differ only
    // by owner share one name in the records.
    EXPECT_THAT(performance.starts, ElementsAre(u"tasks-list r1:archived"_s));
    EXPECT_EQ(model->currentRepositoryId(), u"r1"_s);
    EXPECT_TRUE(model->currentArchived());
    EXPECT_EQ(model->currentOwnershipFilter(), TaskOwnershipFilter::createdByMe);
}

TEST_F(TasksListTest, AContextChangeDuringARequestEmptiesTheListDropsTheOldReplyAndRerunsForTheNewContext)
{
    serveList({taskRow(u"t1"_s)});
    ASSERT_TRUE(refreshDefault());
    // The slow reply is used once and goes ahead of the standing script, so the request it answers
    // is still open when the context changes.
    serveOnce("GET", "/api/v1/tasks", slow(listReply({taskRow(u"t1"_s), taskRow(u"t2"_s)})));
    serveList({repositoryRow(u"r1-task"_s, u"r1"_s)}, "/api/v1/tasks?repositoryId=r1");

    // A QCoro task runs as soon as it is called, up to its first wait. The request is therefore
    // under way when this line returns, and the next refresh meets it there.
    QCoro::Task<bool> first = model->refreshList(std::nullopt, false, TaskOwnershipFilter::all);
    const Generation::Token edits = model->inlineEdits().current();
    // Returns false because the old request still holds the loading slot. The call only records
    // the new context and empties the list; the rows of r1 come from the rerun once the old reply
    // is in.
    EXPECT_FALSE(run(model->refreshList(u"r1"_s, false, TaskOwnershipFilter::all)));
    EXPECT_TRUE(model->tasks().isEmpty());
    EXPECT_EQ(model->loadState(), CollectionLoadState::idle);
    EXPECT_FALSE(model->inlineEdits().isCurrent(edits));

    EXPECT_FALSE(run(std::move(first)));
    // Neither call's result stands for the rerun, so its rows have to be waited for.
    ASSERT_TRUE(eventually([&] { return idsOf(model->tasks()) == QStringList{u"r1-task"_s}; }));
    EXPECT_EQ(countOf("GET", "/api/v1/tasks?repositoryId=r1"), 1);
    // The three outcomes are the first load, the old context's reply that came too late, and the
    // rerun for r1.
    EXPECT_THAT(performance.outcomes(u"tasks-list"_s), ElementsAre(u"loaded"_s, u"superseded"_s, u"loaded"_s));
    EXPECT_EQ(model->loadState(), CollectionLoadState::loaded);
}

TEST_F(TasksListTest, TwoCallsForTheSameContextSendOneRequest)
{
    serveList({taskRow(u"t1"_s)});

    QCoro::Task<bool> first = model->refreshList(std::nullopt, false, TaskOwnershipFilter::all);
    EXPECT_TRUE(model->isLoading());
    EXPECT_EQ(model->loadState(), CollectionLoadState::loading);
    // The second call finds the same context being loaded, so it gives false at once and leaves
    // the answer to the first call.
    EXPECT_FALSE(refreshDefault());
    EXPECT_TRUE(run(std::move(first)));

    // Runs the event loop once, so that a rerun queued by mistake would be sent before the
    // requests are counted.
    QTest::qWait(0);
    EXPECT_EQ(listRequests(), 1);
}

// After n consecutive failures no request is sent for min(5 s × 2^(n−1), 60 s):
// one second before that a call returns false at once, at that time it sends.
TEST_F(TasksListTest, BacksOffAfterEachFailureForLongerUpToOneMinute)
{
    serveList({taskRow(u"kept"_s)});
    ASSERT_TRUE(refreshDefault());
    serve("GET", "/api/v1/tasks", failureReply(500, "The list is down."));

    // From 5 × 2^0 = 5 the wait doubles to 10, 20 and 40 seconds. The fifth failure would give 80
    // and is held at 60, as are those after it.
    const QList<int> waits{5, 10, 20, 40, 60, 60, 60};
    ASSERT_FALSE(refreshDefault());
    for (qsizetype failure = 1; failure <= waits.size(); ++failure) {
        SCOPED_TRACE(failure);
        const auto wait = std::chrono::seconds(waits[failure - 1]);
        // The count itself stops at 6. The wait has reached its cap by the fifth failure, so
        // counting further would not lengthen it.
        EXPECT_EQ(model->listFailureCount(), std::min<int>(int(failure), 6));
        EXPECT_EQ(model->loadState(), CollectionLoadState::failed);
        EXPECT_EQ(model->errorMessage(), u"The list is down."_s);
        EXPECT_EQ(idsOf(model->tasks()), QStringList{u"kept"_s});

        const qsizetype sent = listRequests();
        // Stops one second short of the limit. For the third failure that is 19 of 20 seconds, and
        // the call must leave the request count alone.
        clock.advance(wait - 1s);
        EXPECT_FALSE(refreshDefault());
        EXPECT_EQ(listRequests(), sent);
        // Inside the back-off the error stays on screen.
        EXPECT_EQ(model->errorMessage(), u"The list is down."_s);

        clock.advance(1s);
        // This call does send, and it fails again: it is the failure that the next round of the
        // loop starts from.
        EXPECT_FALSE(refreshDefault());
        EXPECT_EQ(listRequests(), sent + 1);
    }
}

TEST_F(TasksListTest, ASuccessOrAContextChangeEndsTheBackOff)
{
    struct Case {
        const char *name;
        std::optional<QString> repositoryAfterFailures; // none: the same context, after a success
    };
    for (const Case &c : {Case{"success", std::nullopt}, Case{"context change", u"r1"_s}}) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so the failures counted in one do not carry over to the next.
        makeModel();
        serveList({repositoryRow(u"t1"_s, u"r1"_s)}, "/api/v1/tasks?repositoryId=r1");
        serveOnce("GET", "/api/v1/tasks", failureReply());
        serveOnce("GET", "/api/v1/tasks", failureReply());
        serveOnce("GET", "/api/v1/tasks", failureReply());
        // Sixty seconds is the longest back-off there is, so after each step the next call is sure
        // to send. The three failures here would hold it for 5, 10 and 20 seconds.
        for (int i = 0; i < 3; ++i) {
            ASSERT_FALSE(refreshDefault());
            clock.advance(60s);
        }
        ASSERT_EQ(model->listFailureCount(), 3);
        const qsizetype sent = service.requestCount();

        if (c.repositoryAfterFailures) {
            EXPECT_TRUE(run(model->refreshList(c.repositoryAfterFailures, false, TaskOwnershipFilter::all)));
        } else {
            serveOnce("GET", "/api/v1/tasks", listReply({taskRow(u"t1"_s)}));
            EXPECT_TRUE(refreshDefault());
        }
        EXPECT_EQ(service.requestCount(), sent + 1);
        EXPECT_EQ(model->listFailureCount(), 0);

        // The next failure starts the count again: five seconds.
        serveOnce("GET", service.lastRequest().target, failureReply());
        EXPECT_FALSE(run(model->refreshList(c.repositoryAfterFailures, false, TaskOwnershipFilter::all)));
        EXPECT_EQ(model->listFailureCount(), 1);
        // Five seconds are enough only if the count went back to zero. Had it gone on from three,
        // this would be the fourth failure with a wait of 5 × 2^3 = 40 seconds, and the last call
        // would send nothing.
        clock.advance(5s);
        // The last request's target is that of the case's own context: the plain list after a
        // success, the list of r1 after the context change.
        serveOnce("GET", service.lastRequest().target, listReply({taskRow(u"t1"_s)}));
        EXPECT_TRUE(run(model->refreshList(c.repositoryAfterFailures, false, TaskOwnershipFilter::all)));
    }
}

TEST_F(TasksListTest, AFailureForAContextLeftMeanwhileShowsNothingAndCountsNoBackOff)
{
    serveOnce("GET", "/api/v1/tasks", slow(failureReply(500, "Old context failed.")));
    serveList({repositoryRow(u"r1-task"_s, u"r1"_s)}, "/api/v1/tasks?repositoryId=r1");

    // Started but not awaited, so the failure arrives only after the context has moved on to r1.
    QCoro::Task<bool> first = model->refreshList(std::nullopt, false, TaskOwnershipFilter::all);
    EXPECT_FALSE(run(model->refreshList(u"r1"_s, false, TaskOwnershipFilter::all)));
    EXPECT_FALSE(run(std::move(first)));

    ASSERT_TRUE(eventually([&] { return idsOf(model->tasks()) == QStringList{u"r1-task"_s}; }));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->listFailureCount(), 0);
    // A failure that comes too late has an outcome of its own, "superseded-error", and so can be
    // told from a good reply that came too late.
    EXPECT_THAT(performance.outcomes(u"tasks-list"_s), ElementsAre(u"superseded-error"_s, u"loaded"_s));
}

TEST_F(TasksListTest, LoadIfNeededSendsAListRequestOnlyWhenTheListIsStaleOrTheContextChanged)
{
    struct Case {
        const char *name;
        std::chrono::seconds after;
        std::optional<QString> repositoryId;
        bool sends;
    };
    // A list counts as fresh for less than 30 seconds: nothing is sent at 29, a request goes out
    // at exactly 30. Another context sends at once, however young the list is.
    const QList<Case> cases{
        {"fresh", 29s, std::nullopt, false},
        {"exactly the limit", 30s, std::nullopt, true},
        {"another context", 0s, u"r1"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        serveList({taskRow(u"t1"_s)});
        serveList({repositoryRow(u"t1"_s, u"r1"_s)}, "/api/v1/tasks?repositoryId=r1");
        ASSERT_TRUE(refreshDefault());
        const qsizetype sent = service.requestCount();

        clock.advance(c.after);
        run(model->loadIfNeeded(c.repositoryId, false, TaskOwnershipFilter::all));

        // Counts the requests of every kind, so a fresh list must cause no other traffic either.
        EXPECT_EQ(service.requestCount(), sent + (c.sends ? 1 : 0));
    }
}

TEST_F(TasksListTest, AFailedRefreshKeepsTheListStaleSoLoadIfNeededTriesAgainAfterTheBackOff)
{
    serveList({taskRow(u"t1"_s)});
    ASSERT_TRUE(refreshDefault());
    clock.advance(30s);
    serveOnce("GET", "/api/v1/tasks", failureReply());
    ASSERT_FALSE(refreshDefault());
    const qsizetype sent = listRequests();

    // Ends the back-off of the first failure. The last list applied is now 35 seconds old; had the
    // failure renewed its age, it would be 5 seconds old and loadIfNeeded would send nothing.
    clock.advance(5s);
    run(model->loadIfNeeded(std::nullopt, false, TaskOwnershipFilter::all));

    EXPECT_EQ(listRequests(), sent + 1);
    EXPECT_EQ(model->loadState(), CollectionLoadState::loaded);
}

TEST_F(TasksListTest, AListWithoutTheSelectedTaskClearsASelectionMadeInTheList)
{
    serveList({taskRow(u"t1"_s), taskRow(u"t2"_s)});
    serveDetail(taskDetail(u"t2"_s));
    ASSERT_TRUE(refreshDefault());
    selectAndSettle(u"t2"_s);
    // The detail has to be there first, otherwise finding none at the end would prove nothing.
    ASSERT_TRUE(model->selectedTaskDetail());

    serveList({taskRow(u"t1"_s)});
    clock.advance(30s);
    ASSERT_TRUE(refreshDefault());

    EXPECT_EQ(model->selectedTaskID(), std::nullopt);
    EXPECT_EQ(model->selectedTaskDetail(), std::nullopt);
}

// A task opened from elsewhere (a notification, a link, a task just made)
// is often not in the list yet, or not in this list at all.
TEST_F(TasksListTest, KeepsATaskOpenedFromElsewhereSelectedUntilAListHoldsIt)
{
    serveList({taskRow(u"t1"_s)});
    serveDetail(taskDetail(u"new"_s));
    ASSERT_TRUE(refreshDefault());
    // The source makes the difference: a selection made in the list would be cleared by the next
    // refresh, because "new" is not among the rows.
    selectAndSettle(u"new"_s, TaskSelectionSource::opened);
    ASSERT_TRUE(model->selectedTaskDetail());

    clock.advance(30s);
    ASSERT_TRUE(refreshDefault());
    EXPECT_EQ(model->selectedTaskID(), u"new"_s);
    ASSERT_TRUE(model->selectedTaskDetail());
    EXPECT_EQ(model->selectedTaskDetail()->id, u"new"_s);

    // Once listed it follows the list like any selection.
    serveList({taskRow(u"t1"_s), taskRow(u"new"_s)});
    ASSERT_TRUE(refreshDefault());
    EXPECT_EQ(model->selectedTaskID(), u"new"_s);
    // The same list left the selection alone before. Now that one list has held the task, a list
    // without it clears the selection.
    serveList({taskRow(u"t1"_s)});
    ASSERT_TRUE(refreshDefault());
    EXPECT_EQ(model->selectedTaskID(), std::nullopt);
}

// The sidebar's count is the workspace's, not the list's: the archive and
// My tasks leave it alone, their rows keep it current, and it is read from
// the workspace's whole list again once it is old.
TEST_F(TasksListTest, TheAttentionCountIsTheWorkspacesWhicheverListIsLoaded)
{
    // Three of the four count: the one that needs you, the one ready for review and the failed
    // one. A working task does not.
    serveList({taskRow(u"a"_s, TaskStatus::needsYou), taskRow(u"b"_s, TaskStatus::readyForReview),
               taskRow(u"c"_s, TaskStatus::failed), taskRow(u"d"_s, TaskStatus::working)});
    ASSERT_TRUE(refreshDefault());
    EXPECT_EQ(model->attentionCount(), 3);

    serveList({taskRow(u"z"_s, TaskStatus::archived)}, "/api/v1/tasks?archived=true");
    ASSERT_TRUE(run(model->refreshList(std::nullopt, true, TaskOwnershipFilter::all)));
    model->refreshAttentionIfStale(); // fresh: nothing is read
    EXPECT_EQ(model->attentionCount(), 3);

    // Task a goes from needing you to working, so the count falls from 3 to 2. Tasks b and c are
    // not in this list and still count.
    serveList({taskRow(u"a"_s, TaskStatus::working)}, "/api/v1/tasks?filter=assigned_to_me");
    ASSERT_TRUE(run(model->refreshList(std::nullopt, false, TaskOwnershipFilter::assignedToMe)));
    EXPECT_EQ(model->attentionCount(), 2) << "a listed row's new status counts";
    // The whole list, the archive and the filtered list make three, so the call on a fresh count
    // sent nothing.
    EXPECT_EQ(listRequests(), 3);

    // All four of these count. Tasks a, c and d are no longer in the workspace's list, so the
    // count is taken anew rather than added to the old one.
    serveList({taskRow(u"b"_s, TaskStatus::readyForReview), taskRow(u"e"_s, TaskStatus::needsYou),
               taskRow(u"f"_s, TaskStatus::failed), taskRow(u"g"_s, TaskStatus::failed)});
    clock.advance(31s);
    // Returns before the answer is in, so the new count has to be waited for.
    model->refreshAttentionIfStale();
    EXPECT_TRUE(eventually([&] { return model->attentionCount() == 4; }));
    EXPECT_EQ(idsOf(model->tasks()), QStringList{u"a"_s}) << "the list shown stays";
    // The list shown is the one assigned to me, yet the count is read from the target without a
    // filter.
    EXPECT_EQ(requestsTo("GET", "/api/v1/tasks").constLast().target, "/api/v1/tasks");
}

TEST_F(TasksListTest, AResetDropsTheReplyOfTheWorkspaceLeftAndLetsTheNextRefreshRun)
{
    // The request stays held until releaseNext(), so its reply can be made to arrive after the
    // reset and the next workspace's list.
    QCoro::Task<bool> before =
        heldBackRequest([&] { return model->refreshList(std::nullopt, false, TaskOwnershipFilter::all); });

    // Gives up the loading state at once, though the held request has not ended. Otherwise the
    // refresh below would find a request under way and return false.
    model->reset();
    EXPECT_FALSE(model->isLoading());
    session.workspace = u"ws-b"_s;
    serveList({taskRow(u"new-workspace"_s)}, "/api/v1/tasks");
    EXPECT_TRUE(refreshDefault());
    EXPECT_EQ(idsOf(model->tasks()), QStringList{u"new-workspace"_s});

    // The first workspace's answer comes last.
    session.workspace = u"ws-a"_s;
    // Both workspaces use the same target, so the script is changed just before the held request
    // goes on.
    serveList({taskRow(u"old-workspace"_s)});
    session.releaseNext();
    EXPECT_FALSE(run(std::move(before)));
    EXPECT_EQ(idsOf(model->tasks()), QStringList{u"new-workspace"_s});
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(model->loadState(), CollectionLoadState::loaded);
    // The new workspace's list ended first, so "loaded" comes before the old request's
    // "superseded".
    EXPECT_THAT(performance.outcomes(u"tasks-list"_s), ElementsAre(u"loaded"_s, u"superseded"_s));
}

TEST_F(TasksListTest, ARefreshAllReloadsTheSelectedDetailEvenWhenFresh)
{
    serveList({taskRow(u"t1"_s)});
    serveDetail(taskDetail(u"t1"_s));
    ASSERT_TRUE(refreshDefault());
    selectAndSettle(u"t1"_s);
    ASSERT_EQ(detailRequests(u"t1"_s), 1);

    // List and detail were both loaded at the present time of the clock, so neither is asked for
    // again.
    run(model->loadIfNeeded(std::nullopt, false, TaskOwnershipFilter::all));
    EXPECT_EQ(detailRequests(u"t1"_s), 1);
    EXPECT_EQ(listRequests(), 1);

    // Sends one request for the list and one for the detail, whatever their age, which takes both
    // counts from 1 to 2.
    run(model->refreshAll(std::nullopt, false, TaskOwnershipFilter::all));
    EXPECT_EQ(detailRequests(u"t1"_s), 2);
    EXPECT_EQ(listRequests(), 2);
}

} // namespace

namespace {

TEST_F(TasksListTest, TheUsersRefreshAsksAtOnceWhateverTheBackOffAndASuccessClearsTheError)
{
    serveList({taskRow(u"kept"_s)});
    ASSERT_TRUE(refreshDefault());
    serve("GET", "/api/v1/tasks", failureReply(503, "The list is down."));
    // The wait comes before each call, so the clock stands still after the fourth failure and its
    // whole back-off of 5 × 2^3 = 40 seconds lies ahead.
    for (int failure = 0; failure < 4; ++failure) {
        clock.advance(60s);
        ASSERT_FALSE(refreshDefault());
    }
    ASSERT_EQ(model->listFailureCount(), 4);
    // The service heals; the polling would wait out the back-off.
    serveList({taskRow(u"kept"_s), taskRow(u"new"_s)});
    const qsizetype sent = listRequests();

    // Polling would send nothing at this moment. refreshAll passes over the back-off, and its
    // success clears the error and the failed state.
    run(model->refreshAll(std::nullopt, false, TaskOwnershipFilter::all));

    EXPECT_EQ(listRequests(), sent + 1);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->loadState(), CollectionLoadState::loaded);
    EXPECT_EQ(idsOf(model->tasks()), (QStringList{u"kept"_s, u"new"_s}));
}

// A list that trickles in a byte at a time is never silent: past the
// client's total limit it fails as a stall does, so the rows and the
// user's Refresh come back instead of a spinner for good.
TEST_F(TasksListTest, AListThatNeverStopsTricklingEndsAndTheRefreshComesBack)
{
    // The body takes 60 × 100 ms = 6 s. Each gap of 100 ms is well under the 400 ms limit for
    // silence, so only the total limit of 1 s can end the request.
    QList<FakeChunk> trickle{FakeChunk{.data = R"({"tasks":[)"}};
    for (int i = 0; i < 60; ++i)
        trickle.append(FakeChunk{.data = " ", .delayBefore = 100ms});
    trickle.append(FakeChunk{.data = "]}"});
    serveOnce("GET", "/api/v1/tasks", FakeReply{.chunks = trickle});
    serveList({taskRow(u"t1"_s)});
    // A client, service and model of the test's own, so that the short limits apply here alone.
    APIClient limited(APIConfiguration::fromBaseURL(service.baseURL()), &network, &session,
                      APIClient::Settings{.timeout = 400ms, .totalTimeout = 1s});
    TaskService limitedTasks(limited);
    TasksViewModel trickled(limitedTasks,
                            TasksViewModelEnvironment{.monotonicClock = clock.clock(), .sleep = sleeper.sleeper()});

    EXPECT_FALSE(run(trickled.refreshList(std::nullopt, false, TaskOwnershipFilter::all, u"TICK-1"_s)));

    EXPECT_FALSE(trickled.isLoading());
    EXPECT_EQ(trickled.loadState(), CollectionLoadState::failed);
    EXPECT_EQ(trickled.errorMessage(), u"Corvane could not reach the server. Check your connection and try again."_s);
    // The test clock has not moved since the failure, so this works only because the user's
    // refresh does not wait for the back-off.
    run(trickled.refreshAll(std::nullopt, false, TaskOwnershipFilter::all));
    EXPECT_EQ(idsOf(trickled.tasks()), QStringList{u"t1"_s});
    EXPECT_EQ(trickled.loadState(), CollectionLoadState::loaded);
}

TEST_F(TasksListTest, ACreationWhoseReplyWasLostFindsTheTaskTheServiceMadeRatherThanMakingItTwice)
{
    // Taken from the real time and not from the test clock, since a lost creation is matched by
    // when the task was made. A fixed date would rule the task out as too old.
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    TaskDTO made = repositoryRow(u"t-made"_s, u"a"_s);
    made.title = u"Add dark mode"_s;
    made.description = u"Both themes"_s;
    made.createdAt = now;
    TaskDTO older = made;
    older.id = u"t-older"_s;
    // An hour old and otherwise equal to the task made, so only its creation time can rule it out.
    older.createdAt = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate);
    // Made at the same moment in the same repository, but with another text, so that time and
    // repository alone are not enough for a match.
    TaskDTO other = repositoryRow(u"t-other"_s, u"a"_s);
    other.createdAt = now;
    // The composer sends no title: the service names the task itself.
    TaskDTO named = made;
    named.id = u"t-named"_s;
    named.title = u"Support both themes"_s;

    struct Case {
        const char *name;
        FakeReply creationReply;
        QList<TaskDTO> listed;
        std::optional<QString> found;      // the task taken as created
        std::optional<QString> failure;    // else the sentence it fails with
        // Only the refused case sets this to false. The case without a title has to write out true
        // to reach the member after it.
        bool looksInTheList = true;
        QString title = u"Add dark mode"_s; // what the request asked for
    };
    // A cut-off body is not taken as an answer, even where it already holds the id t-made, as in
    // the second case. The title counts only if the request had one: t-named is found for an empty
    // title but not for "Add dark mode". A refusal keeps its own sentence, although the list holds
    // a fitting task.
    const QList<Case> cases = {
        {"lost, and the service had made it", FakeReply{.body = "{\"task\":", .resetMidBody = true}, {other, made},
         u"t-made"_s, std::nullopt},
        {"lost, and no task like it was made in that minute",
         FakeReply{.body = "{\"task\":{\"id\":\"t-made\"", .resetMidBody = true}, {older, other},
         std::nullopt, TasksViewModel::creationMayHaveSucceeded},
        // A 2xx says the service acted, whatever its body.
        {"answered with a success that does not decode", FakeReply::json(201, "{\"task\":{\"id\":7}}"),
         {other, made}, u"t-made"_s, std::nullopt},
        {"answered with a success that does not decode, and nothing like it is listed",
         FakeReply::json(200, "<html>"), {older, other}, std::nullopt, TasksViewModel::creationMayHaveSucceeded},
        {"lost, without a title, and the service had named it", FakeReply{.body = "{", .resetMidBody = true},
         {other, named}, u"t-named"_s, std::nullopt, true, QString()},
        {"lost, with a title, and only a task of another title was made", FakeReply{.body = "{", .resetMidBody = true},
         {other, named}, std::nullopt, TasksViewModel::creationMayHaveSucceeded},
        {"refused", failureReply(422, "The title is too long."), {made}, std::nullopt, u"The title is too long."_s,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        serveOnce("POST", "/api/v1/tasks", c.creationReply);
        // The search for a lost task asks for the list of the request's repository. The plain
        // target is scripted as well, for refreshes of the model's own context.
        serveList(c.listed, "/api/v1/tasks?repositoryId=a");
        serveList(c.listed);
        // The service goes on counting from case to case, so each case compares with the counts it
        // started from.
        const qsizetype creations = countOf("POST", "/api/v1/tasks");
        const qsizetype searches = countOf("GET", "/api/v1/tasks?repositoryId=a");
        const TaskCreateRequest request{.title = c.title,
                                        .description = u"Both themes"_s,
                                        .repositoryConnectionId = u"a"_s,
                                        .executorType = ExecutorType::corvane};

        std::optional<TaskDTO> created;
        std::optional<QString> sentence;
        // createTask reports a failure by throwing. The sentence is caught here so that it can be
        // compared with the one the case expects.
        try {
            created = run(model->createTask(request));
        } catch (const APIError &error) {
            sentence = error.errorDescription();
        }
        settle();

        EXPECT_EQ(countOf("POST", "/api/v1/tasks"), creations + 1);
        EXPECT_FALSE(model->isMutating());
        if (c.found) {
            // Records the failure and goes on to the next case. Without this check the lines below
            // would read an empty optional.
            if (!created) {
                ADD_FAILURE() << "nothing found: " << sentence.value_or(QString()).toStdString();
                continue;
            }
            EXPECT_EQ(created->id, *c.found);
            EXPECT_EQ(model->selectedTaskID(), c.found);
            EXPECT_EQ(model->transientNoticeMessage(), TasksViewModel::lostCreationFound);
        } else {
            EXPECT_FALSE(created);
            EXPECT_EQ(sentence, c.failure);
        }
        // Only a lost reply looks in the list.
        EXPECT_EQ(countOf("GET", "/api/v1/tasks?repositoryId=a") - searches, c.looksInTheList ? 1 : 0);
    }
}

// The service makes the task and the connection closes before a byte of its
// answer, as the composer's creation meets it: one press, one task, and
// the one the service made is the one shown.
TEST_F(TasksListTest, OnePressMakesOneTaskWhenTheConnectionDropsAfterTheServiceActed)
{
    QList<TaskDTO> made;
    // One handler answers everything, because the list has to hold whatever an earlier POST made.
    // The made tasks are captured by reference, so the test can read them afterwards.
    service.setHandler([&made](const RecordedRequest &request) {
        if (request.method == "POST" && request.path == "/api/v1/tasks") {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            // Numbered by how many exist, so a second POST would leave a t-2 beside t-1 and be
            // seen in the size of the list.
            TaskDTO task = repositoryRow(u"t-"_s + QString::number(made.size() + 1),
                                         body.value(u"repositoryConnectionId").toString());
            task.description = body.value(u"description").toString();
            task.title = body.value(u"title").toString();
            // An empty title is filled from the first 40 characters of the description. The one
            // sent below has 37, so all of it becomes the title.
            if (task.title.isEmpty())
                task.title = task.description->left(40);
            task.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
            made.append(task);
            // The task is stored before the connection closes, so the service has acted although
            // the client never gets a byte of an answer.
            return FakeReply{.closeWithoutReply = true};
        }
        // Compares the path without its query, so the search by repository and a plain refresh
        // both get the tasks made so far.
        if (request.method == "GET" && request.path == "/api/v1/tasks")
            return listReply(made);
        return FakeReply::json(404, R"({"error":"No scripted reply"})");
    });
    const TaskCreateRequest request{.title = QString(),
                                    .description = u"Add a dark theme to the settings page"_s,
                                    .repositoryConnectionId = u"a"_s,
                                    .executorType = ExecutorType::corvane};

    const TaskDTO created = run(model->createTask(request));
    settle();

    EXPECT_EQ(countOf("POST", "/api/v1/tasks"), 1);
    // Stops the test unless there is exactly one task, since first() must not be called on an
    // empty list.
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(created.id, made.first().id);
    EXPECT_EQ(model->selectedTaskID(), made.first().id);
    EXPECT_EQ(model->transientNoticeMessage(), TasksViewModel::lostCreationFound);
}

} // namespace
