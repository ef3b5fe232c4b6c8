// The action tests of the task view model.
#include "RecordingTaskDetailActions.h"
#include "TasksViewModelTestSupport.h"

#include "core/APIError.h"
#include "features/tasks/TaskDetailPaneInputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;

namespace {

using Action = std::function<QCoro::Task<void>(TasksViewModel &, QString taskId)>;

// Drops the result, so operations returning a row, a reply or nothing all fit the one Action
// signature. An exception still passes through the co_await to the caller. The task is taken by
// value and so lives in this coroutine's frame until it ends.
template <typename T>
QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// The operation may be a std::mem_fn or a lambda, as long as it can be called with a model and an
// id. It is captured by copy, so the Action stays usable after the case table's temporaries are
// gone.
template <typename Operation>
Action action(Operation operation)
{
    return [operation](TasksViewModel &model, QString taskId) { return discard(operation(model, std::move(taskId))); };
}

// The smallest success reply used here: it carries no task, no hand-off and no reverted task id.
const QByteArray okBody = R"({"ok":true})";

FakeReply accepted()
{
    return FakeReply::json(200, okBody);
}

// Wraps a record as {"ok":true,"task":{...}}, the shape in which creation, assignment, status and
// inline edit replies are served in these tests.
template <JSONRecord T>
FakeReply taskEnvelope(const T &task)
{
    return FakeReply::json(200, "{\"ok\":true,\"task\":" + json::encode(task) + "}");
}

// A failure whose text is no sentence for the user, so each action shows
// its own fallback.
FakeReply unreadableFailure()
{
    // In the raw literal the \n stays two characters, which JSON then reads as an escape. The
    // decoded error text therefore spans two lines.
    return FakeReply::json(500, R"({"error":"line one\nline two"})");
}

QStringList idsOf(const QList<TaskDTO> &rows)
{
    QStringList ids;
    for (const TaskDTO &row : rows)
        ids.append(row.id);
    return ids;
}

// Returns a copy, so the row a test took earlier does not change when the model updates its list.
// An id that is not listed gives an empty result, which tests must rule out before they
// dereference it.
std::optional<TaskDTO> rowOf(const TasksViewModel &model, const QString &id)
{
    for (const TaskDTO &row : model.tasks()) {
        if (row.id == id)
            return row;
    }
    return std::nullopt;
}

// The session of the model's client. It hands out its token at once unless
// a test holds the next request back: that request is sent only when the
// test lets it go, so the test decides when each reply comes.
class Latch final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Emitted by releaseNext() to wake the one coroutine waiting on this latch. Having Q_OBJECT in
    // a source file is why the file includes its own .moc at the end.
    void opened();
};

// The gate sits at the access token, which the client asks for before it sends. holdNext() arms
// it, the next accessToken() call parks on a latch of its own, and releaseNext() opens the latches
// in the order they were parked.
class GatedSession final : public SessionProviding {
public:
    void holdNext() { m_holdNext = true; }
    // Counts requests that are parked now. It falls again with each release, so tests compare it
    // with an earlier value or with a known number of held tasks.
    qsizetype heldCount() const { return m_held.size(); }
    // Sends the oldest request held back.
    void releaseNext()
    {
        if (m_held.isEmpty())
            return;
        // The latch leaves the list before it emits, so a request woken by the signal cannot find
        // it there again. The local pointer shares ownership with the waiting coroutine and keeps
        // the latch alive through the emission.
        const std::shared_ptr<Latch> latch = m_held.takeFirst();
        Q_EMIT latch->opened();
    }

    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        if (m_holdNext) {
            // Disarmed before the wait, so exactly one request is held and those that follow go
            // straight through. Several tests depend on this when they run a second operation to
            // its end while the first is parked.
            m_holdNext = false;
            const auto latch = std::make_shared<Latch>();
            // Recorded before suspending, so the held count has already risen when control returns
            // to the code that started the work.
            m_held.append(latch);
            co_await qCoro(latch.get(), &Latch::opened);
        }
        co_return std::optional<QString>(u"token-abc"_s);
    }
    QCoro::Task<std::optional<QString>> workspaceId() override { co_return std::optional<QString>(u"ws-a"_s); }
    QCoro::Task<std::optional<QString>> currentUserId() override { co_return std::optional<QString>(); }

private:
    bool m_holdNext = false;
    QList<std::shared_ptr<Latch>> m_held;
};

class TasksActionTest : public TasksViewModelTest {
protected:
    // The model and its fakes come from the base fixture, but the model here must use the gated
    // service, which exists only once this class's own members are built. That is the case in the
    // constructor body.
    TasksActionTest() { makeModel(); }
    // The model belongs to the base class and would outlive the gate, client and task service
    // declared here, which are destroyed first. Resetting it in this destructor ends it while they
    // still exist.
    ~TasksActionTest() override { model.reset(); }

    // A model whose requests go through the gated session.
    TasksViewModel &makeModel()
    {
        // The old model is destroyed before its successor is built, so two models never share the
        // clock, the sleeper and the log at the same time. Loops call this for each case to start
        // without rows, cached details or messages.
        model.reset();
        model = std::make_unique<TasksViewModel>(
            gatedTasks, TasksViewModelEnvironment{.monotonicClock = clock.clock(),
                                                  .sleep = sleeper.sleeper(),
                                                  .performanceLog = performance.log()});
        return *model;
    }

    // The list of all active tasks holds the rows, and the detail is loaded
    // and shown.
    void show(const QList<TaskDTO> &rows, const TaskDetailDTO &detail)
    {
        // The replies have to be in place before the calls that fetch them. The list is loaded
        // first and the detail second, so a baseline taken after show() counts neither load.
        serveList(rows);
        ASSERT_TRUE(run(model->refreshList(std::nullopt, false, TaskOwnershipFilter::all)));
        serveDetail(detail);
        selectAndSettle(detail.id);
        ASSERT_EQ(model->selectedTaskDetail(), detail);
    }
    // The second row, "other", gives tests a task to switch to and shows whether a change to the
    // first row leaves its neighbour alone.
    void showTask(const QString &id) { show({taskRow(id), taskRow(u"other"_s)}, taskDetail(id)); }

    // "METHOD target" of every request from the given one on.
    QStringList sentSince(qsizetype first) const
    {
        // The target includes the query, so a filtered list appears as "GET
        // /api/v1/tasks?repositoryId=r1" and does not match the plain list. Passing a count taken
        // earlier as the first index skips what was sent before it.
        QStringList sent;
        const QList<RecordedRequest> all = service.requests();
        for (qsizetype i = first; i < all.size(); ++i)
            sent.append(QString::fromUtf8(all[i].method + ' ' + all[i].target));
        return sent;
    }

    // The sentence of the configuration error the task fails with.
    template <typename T>
    std::optional<QString> refusal(QCoro::Task<T> task)
    {
        const std::optional<APIError> error = failureOf<APIError>(std::move(task));
        if (!error)
            return std::nullopt;
        // The kind separates a refusal by the model itself from an answer of the service, which
        // arrives as an http error. Without this check a served failure with a fitting sentence
        // would pass as a refusal.
        EXPECT_EQ(error->kind(), APIError::Kind::configuration);
        return error->message();
    }

    // Starts the work with its first request held back: it is running, and
    // its request waits for finish().
    template <typename Start>
    auto heldBack(Start start)
    {
        // The gate must be armed before the work starts, because a QCoro task runs at once up to
        // its first suspension. When start() returns, the request is therefore already parked, and
        // the count proves it; work that is refused early would leave the count unchanged.
        const qsizetype before = gate.heldCount();
        gate.holdNext();
        auto task = start();
        EXPECT_EQ(gate.heldCount(), before + 1) << "the work's first request is held back";
        return task;
    }
    // Lets the oldest held request go and waits for its work to end.
    template <typename T>
    T finish(QCoro::Task<T> task)
    {
        // Releases the oldest request, whichever task that belongs to. With two tasks held,
        // finish() has to be called in the order they were started, or the wait would be for work
        // that is still parked. Work expected to fail uses releaseNext() and failureOf() instead,
        // since run() would pass the error on.
        gate.releaseNext();
        return run(std::move(task));
    }

    // Declared in order of use: the client keeps a pointer to the gate, and the task service is
    // built on the client.
    GatedSession gate;
    APIClient gatedClient{APIConfiguration::fromBaseURL(service.baseURL()), &network, &gate};
    TaskService gatedTasks{gatedClient};
};

// ---- the common procedure

TEST_F(TasksActionTest, EachActionPostsForItsTaskThenReloadsItsDetailAndTheList)
{
    struct Case {
        std::string name;
        Action act;
        QByteArray method;
        QByteArray target;
        std::optional<QString> notice;
    };
    // An empty notice means that none may appear: retry, hand-off and the details edit end
    // quietly. The details edit also differs in its request, a PATCH to a path without the version
    // part.
    const QList<Case> cases{
        {"retry", action(std::mem_fn(&TasksViewModel::retryTask)), "POST", "/api/v1/tasks/t1/retry", std::nullopt},
        {"merge", action(std::mem_fn(&TasksViewModel::mergeTask)), "POST", "/api/v1/tasks/t1/merge", u"Task merged"_s},
        {"stop", action(std::mem_fn(&TasksViewModel::stopTask)), "POST", "/api/v1/tasks/t1/stop",
         u"Task work stopped"_s},
        {"resume", action(std::mem_fn(&TasksViewModel::resumeTask)), "POST", "/api/v1/tasks/t1/resume",
         u"Task resumed"_s},
        {"restore", action(std::mem_fn(&TasksViewModel::restoreTask)), "POST", "/api/v1/tasks/t1/restore",
         u"Task restored"_s},
        {"complete", action(std::mem_fn(&TasksViewModel::completeTask)), "POST", "/api/v1/tasks/t1/complete",
         u"Task marked done"_s},
        {"hand off",
         action([](TasksViewModel &m, QString id) { return m.handoffTask(std::move(id), TaskHandoffAction::takeOver); }),
         "POST", "/api/v1/tasks/t1/handoff", std::nullopt},
        {"details",
         action([](TasksViewModel &m, QString id) { return m.updateTaskDetails(std::move(id), u"T"_s, u""_s); }),
         "PATCH", "/api/tasks/t1", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        showTask(u"t1"_s);
        serve(c.method, c.target, accepted());
        // The title differs from the one already shown, so the comparison at the end can succeed
        // only if the detail was fetched again after the action.
        TaskDetailDTO reloaded = taskDetail(u"t1"_s);
        reloaded.title = u"After the action"_s;
        serveDetail(reloaded);
        // Taken after showTask(), so its list and detail loads do not count. The fake service
        // outlives the models of this loop, so totals from zero would include earlier cases.
        const qsizetype first = service.requestCount();

        // Holding the request opens a moment in which the busy flag can be seen. Without it the
        // action might be over before the flag is checked.
        QCoro::Task<void> acting = heldBack([&] { return c.act(*model, u"t1"_s); });
        EXPECT_TRUE(model->isMutating());
        finish(std::move(acting));

        // The order is part of the rule: the action, then the detail, then the list. A reload sent
        // before the action was answered could bring back the state from before it.
        EXPECT_THAT(sentSince(first), ElementsAre(QString::fromUtf8(c.method + ' ' + c.target),
                                                  u"GET /api/v1/tasks/t1"_s, u"GET /api/v1/tasks"_s));
        EXPECT_EQ(model->selectedTaskDetail(), reloaded);
        EXPECT_FALSE(model->isMutating());
        EXPECT_EQ(model->transientNoticeMessage(), c.notice);
        EXPECT_FALSE(model->mutationError());
    }
}

TEST_F(TasksActionTest, HandOffSendsItsDirectionAndReturnsTheReply)
{
    showTask(u"t1"_s);
    serve("POST", "/api/v1/tasks/t1/handoff",
          FakeReply::json(200, R"({"ok":true,"handoff":{"state":"handed_off","pullRequestUrl":"https://x.test/pr/4",)"
                               R"("pullRequestNumber":4,"branch":"corvane/t1"}})"));
    // Both directions get the same canned reply, so what tells them apart is the text sent,
    // "take_over" or "hand_back". The reply check shows that the hand-off block is parsed and
    // returned to the caller.
    for (const auto &[direction, wire] : {std::pair{TaskHandoffAction::takeOver, "take_over"},
                                          std::pair{TaskHandoffAction::handBack, "hand_back"}}) {
        const TaskActionResponse response = run(model->handoffTask(u"t1"_s, direction));
        ASSERT_TRUE(response.handoff);
        EXPECT_EQ(response.handoff->pullRequestNumber, 4);
        // The recorded requests pile up over the two rounds, so the last one belongs to the
        // current direction.
        const QList<RecordedRequest> handoffs = requestsTo("POST", "/api/v1/tasks/t1/handoff");
        EXPECT_EQ(jsonBody(handoffs.last()), QJsonObject({{u"action"_s, QString::fromLatin1(wire)}}));
    }
}

// The review window acts on its own task while the main window shows
// another: the action goes to the task it names, and nothing of the shown
// task is touched or reloaded.
TEST_F(TasksActionTest, AnActionGoesToTheTaskItNamesNotToTheSelection)
{
    show({taskRow(u"t1"_s), taskRow(u"t2"_s)}, taskDetail(u"t1"_s));
    serve("POST", "/api/v1/tasks/t2/merge", accepted());
    const qsizetype first = service.requestCount();

    run(model->mergeTask(u"t2"_s));

    EXPECT_THAT(sentSince(first), ElementsAre(u"POST /api/v1/tasks/t2/merge"_s));
    EXPECT_EQ(model->selectedTaskID(), u"t1"_s);
    // The same merge on the selected task would show "Task merged". Here the task it names is not
    // the selected one, so the notice is withheld along with both reloads.
    EXPECT_FALSE(model->transientNoticeMessage());
    EXPECT_FALSE(model->isMutating());
}

TEST_F(TasksActionTest, AnActionWhoseTaskWasDeselectedMeanwhileReloadsNothingAndShowsNothing)
{
    showTask(u"t1"_s);
    serve("POST", "/api/v1/tasks/t1/stop", accepted());
    QCoro::Task<void> stopping = heldBack([&] { return model->stopTask(u"t1"_s); });
    model->selectTask(std::nullopt);
    // The held request has not reached the service yet, so this baseline lies before the stop
    // request, and that request still appears in the list checked below.
    const qsizetype first = service.requestCount();

    finish(std::move(stopping));

    EXPECT_THAT(sentSince(first), ElementsAre(u"POST /api/v1/tasks/t1/stop"_s));
    EXPECT_FALSE(model->transientNoticeMessage());
    EXPECT_FALSE(model->isMutating());
}

TEST_F(TasksActionTest, AFailedActionReportsItsSentenceWhileItsTaskStaysSelected)
{
    struct Case {
        std::string name;
        Action act;
        QByteArray method;
        QByteArray path;
        QString fallback;
    };
    // Each action is paired with the sentence it falls back to when the service's text is unfit to
    // show. Merge uses the general one, while feedback, revert, delete, assignment and status have
    // their own.
    const QList<Case> cases{
        {"merge", action(std::mem_fn(&TasksViewModel::mergeTask)), "POST", "/api/v1/tasks/t1/merge",
         TasksViewModel::actionFailed},
        {"feedback", action([](TasksViewModel &m, QString id) { return m.sendFeedback(std::move(id), u"More"_s); }),
         "POST", "/api/v1/tasks/t1/feedback", TasksViewModel::feedbackFailed},
        {"revert", action(std::mem_fn(&TasksViewModel::revertTask)), "POST", "/api/v1/tasks/t1/revert",
         TasksViewModel::revertFailed},
        {"delete", action(std::mem_fn(&TasksViewModel::deleteTask)), "DELETE", "/api/v1/tasks/t1",
         TasksViewModel::deleteFailed},
        {"assign",
         action([](TasksViewModel &m, QString id) { return m.assignTask(std::move(id), ExecutorType::human, u"u1"_s); }),
         "POST", "/api/v1/tasks/t1/assignment", TasksViewModel::assignmentFailed},
        {"status",
         action([](TasksViewModel &m, QString id) { return m.updateTaskStatus(std::move(id), TaskStatus::done); }),
         "POST", "/api/v1/tasks/t1/status", TasksViewModel::statusFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        showTask(u"t1"_s);
        // Kept to show that a failure leaves the rows as they were. That matters most for delete,
        // whose success takes the row out.
        const QList<TaskDTO> rows = model->tasks();
        serve(c.method, c.path, unreadableFailure());
        const qsizetype first = service.requestCount();

        const std::optional<APIError> error = failureOf<APIError>(c.act(*model, u"t1"_s));

        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::http);
        // The error names its task as well as the sentence, so a view can tell which task a
        // message belongs to.
        EXPECT_EQ(model->mutationError(), (TaskActionError{u"t1"_s, c.fallback}));
        EXPECT_EQ(sentSince(first).size(), 1) << "nothing is reloaded after a failure";
        EXPECT_EQ(model->tasks(), rows);
        EXPECT_EQ(model->selectedTaskDetail(), taskDetail(u"t1"_s));
        EXPECT_FALSE(model->isMutating());
        EXPECT_FALSE(model->isStatusMutating());
    }

    // The failure of a task left meanwhile reaches its caller only.
    makeModel();
    // This round serves a readable sentence, so the error the caller receives can be told from a
    // fallback. The selection moves while the merge is parked, and the model's own message must
    // then stay empty.
    showTask(u"t1"_s);
    serve("POST", "/api/v1/tasks/t1/merge", FakeReply::json(500, R"({"error":"Merge conflict."})"));
    QCoro::Task<void> merging = heldBack([&] { return model->mergeTask(u"t1"_s); });
    model->selectTask(u"other"_s);
    gate.releaseNext();
    const std::optional<APIError> error = failureOf<APIError>(std::move(merging));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), u"Merge conflict."_s);
    EXPECT_FALSE(model->mutationError());
    EXPECT_FALSE(model->isMutating());
    // Selecting the other task starts loading on its own account, so that work is allowed to end
    // before the fixture is taken down.
    settle();
}

// One action at a time: whatever is started while another holds the busy
// flag is refused with the sentence, sends nothing and leaves the messages
// alone; a status change and the pull-request operations go their own way.
TEST_F(TasksActionTest, AnActionWhileAnotherRunsIsRefusedWithTheBusySentence)
{
    showTask(u"t1"_s);
    serve("POST", "/api/v1/tasks/other/retry", accepted());
    // The running action belongs to "other" while the attempts below name t1. The busy flag is
    // thus one for the whole model, not one for each task.
    QCoro::Task<void> retrying = heldBack([&] { return model->retryTask(u"other"_s); });
    // A status change goes its own way, and its failure stays on show.
    serve("POST", "/api/v1/tasks/t1/status", FakeReply::json(409, R"({"error":"The task is locked."})"));
    // The failure is expected and its value is not needed. It leaves a message on show, which the
    // refusals that follow must neither replace nor clear.
    failureOf<APIError>(model->updateTaskStatus(u"t1"_s, TaskStatus::stopped));
    const std::optional<TaskActionError> shownError = model->mutationError();
    ASSERT_EQ(shownError, (TaskActionError{u"t1"_s, u"The task is locked."_s}));
    // The failed status change has already been sent by now, so from here on not a single request
    // may be recorded.
    const qsizetype first = service.requestCount();

    // Creation is refused like the rest, although it names no existing task and ignores the id
    // handed to it. An assignment is refused too, while a status change is absent because it does
    // not wait for the flag.
    const QList<std::pair<std::string, Action>> refused{
        {"retry", action(std::mem_fn(&TasksViewModel::retryTask))},
        {"merge", action(std::mem_fn(&TasksViewModel::mergeTask))},
        {"archive", action(std::mem_fn(&TasksViewModel::archiveTask))},
        {"revert", action(std::mem_fn(&TasksViewModel::revertTask))},
        {"delete", action(std::mem_fn(&TasksViewModel::deleteTask))},
        {"hand off",
         action([](TasksViewModel &m, QString id) { return m.handoffTask(std::move(id), TaskHandoffAction::handBack); })},
        {"details",
         action([](TasksViewModel &m, QString id) { return m.updateTaskDetails(std::move(id), u"T"_s, u"D"_s); })},
        {"feedback", action([](TasksViewModel &m, QString id) { return m.sendFeedback(std::move(id), u"More"_s); })},
        {"assign", action([](TasksViewModel &m, QString id) {
             return m.assignTask(std::move(id), ExecutorType::unassigned, std::nullopt);
         })},
        {"create", action([](TasksViewModel &m, QString) {
             return m.createTask(TaskCreateRequest{.title = u"New"_s, .repositoryConnectionId = u"r1"_s});
         })},
    };
    for (const auto &[name, act] : refused)
        EXPECT_EQ(refusal(act(*model, u"t1"_s)), TasksViewModel::anotherActionInProgress) << name;
    EXPECT_THAT(sentSince(first), ElementsAre());
    EXPECT_EQ(model->mutationError(), shownError);

    // Nor do these wait for the retry.
    serve("POST", "/api/v1/tasks/t1/status",
          taskEnvelope(TaskStatusUpdateDTO{.id = u"t1"_s, .status = TaskStatus::stopped, .updatedAt = u"u2"_s}));
    // An empty list is a valid answer, so the result below is an empty list and not an error.
    serve("GET", "/api/v1/tasks/t1/pull-request", FakeReply::json(200, R"({"pullRequests":[]})"));
    run(model->updateTaskStatus(u"t1"_s, TaskStatus::stopped));
    EXPECT_EQ(rowOf(*model, u"t1"_s)->status, TaskStatus::stopped);
    EXPECT_EQ(run(model->loadPullRequests(u"t1"_s)), QList<TaskPullRequestSummary>{});
    // The status change and the pull-request load have both ended by now, yet the retry is still
    // parked. Neither of them may clear a flag it did not set.
    EXPECT_TRUE(model->isMutating());

    finish(std::move(retrying));
    EXPECT_FALSE(model->isMutating());
}

// Nothing is lost silently: an action asked for no task says so, and so
// does an assignment or status change while one of its kind is on its way.
TEST_F(TasksActionTest, AnActionForNoTaskOrBehindOneOfItsKindIsRefusedWithASentence)
{
    // Each entry names the sentence for an empty task id. Most actions share one sentence, while
    // editing, linking, creating and unlinking a pull request have their own; listing pull
    // requests uses the one for linking.
    const QList<std::tuple<std::string, Action, QString>> withoutTask{
        {"retry", action(std::mem_fn(&TasksViewModel::retryTask)), TasksViewModel::selectTaskFirst},
        {"merge", action(std::mem_fn(&TasksViewModel::mergeTask)), TasksViewModel::selectTaskFirst},
        {"stop", action(std::mem_fn(&TasksViewModel::stopTask)), TasksViewModel::selectTaskFirst},
        {"resume", action(std::mem_fn(&TasksViewModel::resumeTask)), TasksViewModel::selectTaskFirst},
        {"archive", action(std::mem_fn(&TasksViewModel::archiveTask)), TasksViewModel::selectTaskFirst},
        {"restore", action(std::mem_fn(&TasksViewModel::restoreTask)), TasksViewModel::selectTaskFirst},
        {"complete", action(std::mem_fn(&TasksViewModel::completeTask)), TasksViewModel::selectTaskFirst},
        {"revert", action(std::mem_fn(&TasksViewModel::revertTask)), TasksViewModel::selectTaskFirst},
        {"delete", action(std::mem_fn(&TasksViewModel::deleteTask)), TasksViewModel::selectTaskFirst},
        {"hand off",
         action([](TasksViewModel &m, QString id) { return m.handoffTask(std::move(id), TaskHandoffAction::takeOver); }),
         TasksViewModel::selectTaskFirst},
        {"details",
         action([](TasksViewModel &m, QString id) { return m.updateTaskDetails(std::move(id), u"T"_s, u"D"_s); }),
         TasksViewModel::selectTaskFirst},
        {"feedback", action([](TasksViewModel &m, QString id) { return m.sendFeedback(std::move(id), u"More"_s); }),
         TasksViewModel::selectTaskFirst},
        {"assign",
         action([](TasksViewModel &m, QString id) { return m.assignTask(std::move(id), ExecutorType::human, u"u1"_s); }),
         TasksViewModel::selectTaskFirst},
        {"status",
         action([](TasksViewModel &m, QString id) { return m.updateTaskStatus(std::move(id), TaskStatus::done); }),
         TasksViewModel::selectTaskFirst},
        {"inline edit", action([](TasksViewModel &m, QString id) {
             return m.updateInlineField(std::move(id), TaskInlineEditField::title, u"T"_s);
         }),
         TasksViewModel::selectTaskBeforeEditing},
        {"pull requests", action(std::mem_fn(&TasksViewModel::loadPullRequests)),
         TasksViewModel::selectTaskBeforeLinkingPullRequest},
        {"create pull request", action(std::mem_fn(&TasksViewModel::createPullRequest)),
         TasksViewModel::selectTaskBeforeCreatingPullRequest},
        {"link pull request", action([](TasksViewModel &m, QString id) {
             return m.linkPullRequest(std::move(id), TaskPullRequestSummary{.repositoryConnectionId = u"rc"_s, .number = 3});
         }),
         TasksViewModel::selectTaskBeforeLinkingPullRequest},
        {"unlink pull request", action(std::mem_fn(&TasksViewModel::unlinkPullRequest)),
         TasksViewModel::selectTaskBeforeUnlinkingPullRequest},
    };
    for (const auto &[name, act, sentence] : withoutTask)
        EXPECT_EQ(refusal(act(*model, QString())), sentence) << name;
    // Nothing was sent before this point, since building a model makes no request. The total can
    // therefore be compared with zero instead of a baseline.
    EXPECT_EQ(service.requestCount(), 0);
    EXPECT_FALSE(model->isMutating());

    showTask(u"t1"_s);
    serve("POST", "/api/v1/tasks/t1/assignment",
          taskEnvelope(TaskAssignmentDTO{.id = u"t1"_s,
                                         .status = TaskStatus::todo,
                                         .updatedAt = u"u2"_s,
                                         .executor = {.type = ExecutorType::human, .userId = u"u1"_s}}));
    serve("POST", "/api/v1/tasks/t1/status",
          taskEnvelope(TaskStatusUpdateDTO{.id = u"t1"_s, .status = TaskStatus::done, .updatedAt = u"u3"_s}));
    // An assignment and a status change for the same task may be under way together. Each blocks a
    // second one of its own kind, and the two attempts below test one of each.
    QCoro::Task<void> assigning = heldBack([&] { return model->assignTask(u"t1"_s, ExecutorType::human, u"u1"_s); });
    QCoro::Task<void> finishing = heldBack([&] { return model->updateTaskStatus(u"t1"_s, TaskStatus::done); });
    const qsizetype first = service.requestCount();

    EXPECT_EQ(refusal(model->assignTask(u"t1"_s, ExecutorType::unassigned, std::nullopt)),
              TasksViewModel::anotherActionInProgress);
    EXPECT_EQ(refusal(model->updateTaskStatus(u"t1"_s, TaskStatus::stopped)), TasksViewModel::anotherActionInProgress);
    // Still the two requests parked above: a refused call gives up before it asks for a token.
    // Without this check a third request could be waiting unseen at the gate.
    EXPECT_EQ(gate.heldCount(), 2);

    // The assignment was parked first, so it has to be finished first.
    finish(std::move(assigning));
    finish(std::move(finishing));
    EXPECT_THAT(sentSince(first), ElementsAre(u"POST /api/v1/tasks/t1/assignment"_s, u"POST /api/v1/tasks/t1/status"_s));
    EXPECT_EQ(rowOf(*model, u"t1"_s)->status, TaskStatus::done);
    EXPECT_EQ(rowOf(*model, u"t1"_s)->executor.userId, u"u1"_s);
}

// ---- notices

TEST_F(TasksActionTest, ANoticeClearsItselfFourSecondsAfterItWasShown)
{
    showTask(u"t1"_s);
    serve("POST", "/api/v1/tasks/t1/merge", accepted());
    serve("POST", "/api/v1/tasks/t1/complete", accepted());

    run(model->mergeTask(u"t1"_s));
    EXPECT_EQ(model->transientNoticeMessage(), u"Task merged"_s);
    // Exactly one sleep is pending, the notice's own timer. The test moves this time forward by
    // hand, so no real seconds pass.
    ASSERT_EQ(sleeper.waitingCount(), 1);
    EXPECT_EQ(sleeper.durations.last(), std::chrono::nanoseconds(4s));
    // Stops one second short of the first notice's end, so the second notice arrives while the
    // first timer is still running.
    sleeper.advance(3s);

    // A second notice replaces the first and starts its own four seconds.
    run(model->completeTask(u"t1"_s));
    EXPECT_EQ(model->transientNoticeMessage(), u"Task marked done"_s);
    // A turn of the event loop lets the replaced timer wind up. A count of two here would mean
    // that the first one is still waiting and could clear the second notice early.
    QTest::qWait(0);
    EXPECT_EQ(sleeper.waitingCount(), 1);
    // Four seconds have now passed since the first notice and one since the second. If the old
    // timer were still in force, the text would vanish here.
    sleeper.advance(1s);
    QTest::qWait(0);
    EXPECT_EQ(model->transientNoticeMessage(), u"Task marked done"_s);
    // Seven seconds after the start and four after the second notice, its own time is up and no
    // timer is left.
    sleeper.advance(3s);
    QTest::qWait(0);
    EXPECT_FALSE(model->transientNoticeMessage());
    EXPECT_EQ(sleeper.waitingCount(), 0);
}

TEST_F(TasksActionTest, ANoticeForATaskNoLongerSelectedIsNotShown)
{
    showTask(u"t1"_s);
    serve("POST", "/api/v1/tasks/t1/resume", accepted());
    QCoro::Task<void> resuming = heldBack([&] { return model->resumeTask(u"t1"_s); });
    model->selectTask(u"other"_s);

    finish(std::move(resuming));

    EXPECT_FALSE(model->transientNoticeMessage());
    // A notice that is not shown must not start a timer either, since that timer could later clear
    // a notice belonging to another task.
    EXPECT_EQ(sleeper.waitingCount(), 0);
    settle();
}

TEST_F(TasksActionTest, ClearingTheMessagesEmptiesEveryOneAndEndsTheNoticeTimer)
{
    showTask(u"t1"_s);
    serve("POST", "/api/v1/tasks/t1/restore", accepted());
    run(model->restoreTask(u"t1"_s));
    // An assignment's failure leaves the notice standing, and so does a
    // failed reload.
    serve("POST", "/api/v1/tasks/t1/assignment", FakeReply::json(403, R"({"error":"Only admins can assign."})"));
    // This sets the model's error message without touching the notice from the restore. The failed
    // reload that follows adds a detail error, so three messages stand side by side before they
    // are cleared.
    failureOf<APIError>(model->assignTask(u"t1"_s, ExecutorType::human, u"u2"_s));
    serve("GET", "/api/v1/tasks/t1", failureReply());
    run(model->reloadSelectedTask());
    ASSERT_TRUE(model->transientNoticeMessage());
    ASSERT_EQ(model->mutationError(), (TaskActionError{u"t1"_s, u"Only admins can assign."_s}));
    ASSERT_TRUE(model->detailErrorMessage());

    model->clearMessages();

    EXPECT_FALSE(model->mutationError());
    EXPECT_FALSE(model->feedbackConfirmationMessage());
    EXPECT_FALSE(model->transientNoticeMessage());
    EXPECT_FALSE(model->detailErrorMessage());
    // The cancelled sleep leaves the waiting list only when its coroutine gets to run, so one turn
    // of the event loop comes before the count.
    QTest::qWait(0);
    EXPECT_EQ(sleeper.waitingCount(), 0);
}

// ---- creation and feedback

TEST_F(TasksActionTest, ACreatedTaskJoinsTheListsThatShowItAndBecomesTheSelection)
{
    // For each list on show, "merged" tells whether the new task is put into the rows at once, and
    // "refreshes" how many extra requests for that list the creation causes.
    struct Case {
        std::string name;
        std::optional<QString> repository;
        bool archived;
        TaskOwnershipFilter ownership;
        QByteArray listTarget;
        bool merged;
        qsizetype refreshes;
    };
    // The task is created in repository r1. It joins the unfiltered list and the one for r1, and
    // stays out of the list for r2 and the archive, all without a request. The list of assigned
    // tasks does not take it in directly and is fetched once more instead.
    const QList<Case> cases{
        {"all tasks", std::nullopt, false, TaskOwnershipFilter::all, "/api/v1/tasks", true, 0},
        {"its repository", u"r1"_s, false, TaskOwnershipFilter::all, "/api/v1/tasks?repositoryId=r1", true, 0},
        {"another repository", u"r2"_s, false, TaskOwnershipFilter::all, "/api/v1/tasks?repositoryId=r2", false, 0},
        {"archived", std::nullopt, true, TaskOwnershipFilter::all, "/api/v1/tasks?archived=true", false, 0},
        {"assigned to me", std::nullopt, false, TaskOwnershipFilter::assignedToMe,
         "/api/v1/tasks?filter=assigned_to_me", false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        TaskDTO listed = taskRow(u"t1"_s);
        // The served row gets the repository that the list is filtered by, so the reply agrees
        // with the question asked.
        if (c.repository)
            listed.repository = RepositorySummaryDTO{.id = *c.repository, .name = u"app"_s, .fullName = u"acme/app"_s};
        serve("GET", c.listTarget, listReply({listed}));
        ASSERT_TRUE(run(model->refreshList(c.repository, c.archived, c.ownership)));
        ASSERT_EQ(idsOf(model->tasks()), QStringList{u"t1"_s});
        const TaskDTO created = taskRow(u"new"_s);
        serve("POST", "/api/v1/tasks", taskEnvelope(created));
        serveDetail(taskDetail(u"new"_s));
        // Both counts are baselines: the list was already fetched once in this case, and the "new"
        // detail was fetched in earlier cases.
        const qsizetype listsBefore = countOf("GET", c.listTarget);
        const qsizetype detailsBefore = detailRequests(u"new"_s);

        const TaskDTO returned =
            run(model->createTask(TaskCreateRequest{.title = u"New"_s, .repositoryConnectionId = u"r1"_s}));

        EXPECT_EQ(returned, created);
        // The new row goes behind the existing one. Where it is not merged, the rows stay as they
        // were, even in the case that asks for the list again, because the served list holds t1
        // alone.
        EXPECT_EQ(idsOf(model->tasks()), c.merged ? (QStringList{u"t1"_s, u"new"_s}) : QStringList{u"t1"_s});
        EXPECT_EQ(model->selectedTaskID(), u"new"_s);
        // Creation returns before the new task's detail has arrived. The composer can close at
        // once, and the load goes on by itself until settle() has seen it through.
        EXPECT_TRUE(model->isDetailLoading());
        EXPECT_FALSE(model->isMutating());
        QTest::qWait(0);
        settle();
        // One request and no more, so selecting the task and creating it do not both load the
        // detail.
        EXPECT_EQ(detailRequests(u"new"_s), detailsBefore + 1);
        EXPECT_EQ(model->selectedTaskDetail(), taskDetail(u"new"_s));
        EXPECT_FALSE(model->isDetailLoading());
        EXPECT_EQ(countOf("GET", c.listTarget), listsBefore + c.refreshes);
        // Opened from here: the next list without it keeps it selected.
        ASSERT_TRUE(run(model->refreshList(c.repository, c.archived, c.ownership)));
        EXPECT_EQ(model->selectedTaskID(), u"new"_s);
        EXPECT_EQ(model->selectedTaskDetail(), taskDetail(u"new"_s));
    }
}

TEST_F(TasksActionTest, ACreatedTaskReplacesItsListedRowAndHealsAFailedList)
{
    serveList({taskRow(u"t1"_s), taskRow(u"t2"_s)});
    ASSERT_TRUE(run(model->refreshList(std::nullopt, false, TaskOwnershipFilter::all)));
    // The second refresh fails after a first that worked, so the model holds rows and a failed
    // state at the same time. The creation has to deal with both.
    serve("GET", "/api/v1/tasks", failureReply());
    ASSERT_FALSE(run(model->refreshList(std::nullopt, false, TaskOwnershipFilter::all)));
    ASSERT_EQ(model->loadState(), CollectionLoadState::failed);
    // Uses the id of a listed row with a new title, so adding it blindly would show t1 twice.
    TaskDTO created = taskRow(u"t1"_s);
    created.title = u"Fresh"_s;
    serve("POST", "/api/v1/tasks", taskEnvelope(created));
    serveDetail(taskDetail(u"t1"_s));

    run(model->createTask(TaskCreateRequest{.title = u"Fresh"_s, .repositoryConnectionId = u"r1"_s}));

    // The row is replaced in its place and t2 keeps its position. The failed state and its message
    // go as well, although the list has not been loaded again.
    EXPECT_EQ(model->tasks(), (QList<TaskDTO>{created, taskRow(u"t2"_s)}));
    EXPECT_EQ(model->loadState(), CollectionLoadState::loaded);
    EXPECT_FALSE(model->errorMessage());
    QTest::qWait(0);
    settle();
}

TEST_F(TasksActionTest, AFailedCreationReachesTheComposerAndChangesNothing)
{
    showTask(u"t1"_s);
    serve("POST", "/api/v1/tasks", FakeReply::json(422, R"({"error":"Choose a repository."})"));

    const std::optional<APIError> error =
        failureOf<APIError>(model->createTask(TaskCreateRequest{.title = u"New"_s, .repositoryConnectionId = u""_s}));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), u"Choose a repository."_s);
    // The error goes to the caller, here the one filling in the form, and not into the message
    // shown with the selected task. Showing it in both places would report one failure twice.
    EXPECT_FALSE(model->mutationError());
    EXPECT_EQ(model->selectedTaskID(), u"t1"_s);
    EXPECT_EQ(idsOf(model->tasks()), (QStringList{u"t1"_s, u"other"_s}));
    EXPECT_FALSE(model->isMutating());
}

TEST_F(TasksActionTest, FeedbackConfirmsThenReloadsTheTaskAndTheListOnce)
{
    showTask(u"t1"_s);
    serve("POST", "/api/v1/tasks/t1/feedback", accepted());
    const qsizetype first = service.requestCount();

    run(model->sendFeedback(u"t1"_s, u"  Use the blue button \n"_s));

    EXPECT_EQ(model->feedbackConfirmationMessage(), u"Corvane is working on it."_s);
    // The instructions go out exactly as typed, with spaces and line break, unlike the title of an
    // inline edit. That the feedback is still the last request also shows that the reloads start
    // after the call has returned.
    EXPECT_EQ(jsonBody(service.lastRequest()), QJsonObject({{u"instructions"_s, u"  Use the blue button \n"_s}}));
    QTest::qWait(0);
    settle();
    // The reloads run on their own, so the test waits until three requests are recorded: the
    // feedback, one detail and one list.
    EXPECT_TRUE(eventually([&] { return sentSince(first).size() == 3; }));
    const QStringList sent = sentSince(first);
    EXPECT_EQ(sent.first(), u"POST /api/v1/tasks/t1/feedback"_s);
    // Their order is left open because neither reload waits for the other. A count of exactly
    // three still rules out a second reload.
    EXPECT_THAT(sent.mid(1), ::testing::UnorderedElementsAre(u"GET /api/v1/tasks/t1"_s, u"GET /api/v1/tasks"_s));

    model->dismissFeedbackConfirmation();
    EXPECT_FALSE(model->feedbackConfirmationMessage());
}

TEST_F(TasksActionTest, FeedbackForATaskLeftMeanwhileConfirmsAndReloadsNothing)
{
    showTask(u"t1"_s);
    serve("POST", "/api/v1/tasks/t1/feedback", accepted());
    QCoro::Task<void> sending = heldBack([&] { return model->sendFeedback(u"t1"_s, u"More"_s); });
    model->selectTask(std::nullopt);

    finish(std::move(sending));
    // Gives a reload put off to the event loop the chance to start, so that the check for none is
    // not made too early.
    QTest::qWait(0);

    EXPECT_FALSE(model->feedbackConfirmationMessage());
    EXPECT_FALSE(model->isLoading()) << "no reconciliation";
}

// ---- inline edits

TEST_F(TasksActionTest, AnInlineEditShowsAtOnceSendsTheTidiedValueAndTakesTheReply)
{
    struct Case {
        std::string name;
        TaskInlineEditField field;
        std::optional<QString> typed;
        QJsonObject body;
        QString shownTitle;
        std::optional<QString> shownDescription;
    };
    // A title is trimmed. A blank description is sent as empty text, while an absent one leaves
    // the "value" key out. A blank project also leaves the key out, but " p1 " keeps its spaces,
    // since an id is passed on as it is.
    const QList<Case> cases{
        {"title", TaskInlineEditField::title, u"  New title\n"_s,
         {{u"field"_s, u"title"_s}, {u"value"_s, u"New title"_s}}, u"New title"_s, u"About t1"_s},
        {"blank description", TaskInlineEditField::description, u" \t "_s,
         {{u"field"_s, u"description"_s}, {u"value"_s, u""_s}}, u"Task t1"_s, u""_s},
        {"no description", TaskInlineEditField::description, std::nullopt, {{u"field"_s, u"description"_s}},
         u"Task t1"_s, std::nullopt},
        {"blank project", TaskInlineEditField::goalId, u"   "_s, {{u"field"_s, u"goalId"_s}}, u"Task t1"_s,
         u"About t1"_s},
        {"project", TaskInlineEditField::goalId, u" p1 "_s, {{u"field"_s, u"goalId"_s}, {u"value"_s, u" p1 "_s}},
         u"Task t1"_s, u"About t1"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        showTask(u"t1"_s);
        // Remembers the edit generation before the edit. As soon as the edit starts this token
        // must be out of date, because that is how a list asked for earlier is recognised as older
        // than the change.
        const Generation::Token edits = model->inlineEdits().current();
        // The service has the last word on the text and names the project.
        const TaskInlineEditDTO reply{.id = u"t1"_s,
                                      .title = u"Served title"_s,
                                      .description = u"Served description"_s,
                                      .goalId = u"p1"_s,
                                      .goal = ProjectRelationshipSummaryDTO{.id = u"p1"_s, .name = u"Launch"_s},
                                      .updatedAt = u"2025-05-03T08:00:00Z"_s};
        serve("PATCH", "/api/v1/tasks/t1/inline-edit", taskEnvelope(reply));

        QCoro::Task<void> editing = heldBack([&] { return model->updateInlineField(u"t1"_s, c.field, c.typed); });
        EXPECT_FALSE(model->inlineEdits().isCurrent(edits));
        // These checks run while the request is parked, so what they see is the local change and
        // not the reply.
        EXPECT_EQ(model->selectedTaskDetail()->title, c.shownTitle);
        EXPECT_EQ(model->selectedTaskDetail()->description, c.shownDescription);
        // The cache has to follow at once. Otherwise leaving the task and coming back would show
        // the text from before the edit.
        EXPECT_EQ(model->cachedDetail(u"t1"_s), model->selectedTaskDetail());
        EXPECT_EQ(rowOf(*model, u"t1"_s)->title, c.shownTitle);
        EXPECT_FALSE(model->selectedTaskDetail()->goal) << "the project shows once the service names it";
        finish(std::move(editing));

        EXPECT_EQ(jsonBody(service.lastRequest()), c.body);
        const TaskDetailDTO shown = *model->selectedTaskDetail();
        // The time stamp is taken over from the reply whichever field was edited, in the detail
        // and in the row alike.
        EXPECT_EQ(shown.updatedAt, reply.updatedAt);
        EXPECT_EQ(model->cachedDetail(u"t1"_s), shown);
        const TaskDTO row = *rowOf(*model, u"t1"_s);
        EXPECT_EQ(row.updatedAt, reply.updatedAt);
        // The reply carries served values for all fields, but only the edited one may be taken
        // over. In the title case the description must stay "About t1" and not become "Served
        // description". In the blank project case the reply still names p1, so p1 is shown
        // although the edit asked for none.
        switch (c.field) {
        case TaskInlineEditField::title:
            EXPECT_EQ(shown.title, reply.title);
            EXPECT_EQ(row.title, reply.title);
            EXPECT_EQ(shown.description, u"About t1"_s);
            break;
        case TaskInlineEditField::description:
            EXPECT_EQ(shown.description, reply.description);
            EXPECT_EQ(row.description, reply.description);
            EXPECT_EQ(shown.title, u"Task t1"_s);
            break;
        case TaskInlineEditField::goalId:
            EXPECT_EQ(shown.goal, reply.goal);
            EXPECT_EQ(row.goalId, u"p1"_s);
            EXPECT_EQ(row.goal, reply.goal);
            EXPECT_EQ(shown.title, u"Task t1"_s);
            break;
        }
    }
}

TEST_F(TasksActionTest, AChosenProjectShowsAtOnceAndStaysWhenTheReplyNamesItByIdAlone)
{
    showTask(u"t1"_s);
    // The caller already knows the project's name and passes it along with the id, so there is no
    // need to wait for the service to show it.
    const ProjectRelationshipSummaryDTO launch{.id = u"p1"_s, .name = u"Launch"_s};
    // The reply confirms p1 by id but has no project summary. Taking that gap literally would wipe
    // the name from the screen.
    serve("PATCH", "/api/v1/tasks/t1/inline-edit",
          taskEnvelope(TaskInlineEditDTO{.id = u"t1"_s,
                                         .title = u"Task t1"_s,
                                         .goalId = u"p1"_s,
                                         .updatedAt = u"2025-05-03T08:00:00Z"_s}));

    QCoro::Task<void> editing =
        heldBack([&] { return model->updateInlineField(u"t1"_s, TaskInlineEditField::goalId, u"p1"_s, launch); });
    EXPECT_EQ(model->selectedTaskDetail()->goal, launch);
    EXPECT_EQ(rowOf(*model, u"t1"_s)->goal, launch);
    EXPECT_EQ(rowOf(*model, u"t1"_s)->goalId, u"p1"_s);
    finish(std::move(editing));

    // The summary given by the caller survives in detail, row and cache, because the id in the
    // reply is the one it was chosen for.
    EXPECT_EQ(model->selectedTaskDetail()->goal, launch);
    EXPECT_EQ(rowOf(*model, u"t1"_s)->goal, launch);
    EXPECT_EQ(model->cachedDetail(u"t1"_s), model->selectedTaskDetail());
}

TEST_F(TasksActionTest, AnInlineEditIsRefusedWithoutATitleOrWithoutADetailToEdit)
{
    showTask(u"t1"_s);
    const Generation::Token edits = model->inlineEdits().current();
    // A title of nothing but white space and an absent title are refused alike. A description may
    // be blank or absent, so this rule belongs to the title alone.
    for (const std::optional<QString> &title : {std::optional<QString>(u" \n\t "_s), std::optional<QString>()})
        EXPECT_EQ(refusal(model->updateInlineField(u"t1"_s, TaskInlineEditField::title, title)),
                  TasksViewModel::emptyTitle);
    EXPECT_EQ(model->selectedTaskDetail(), taskDetail(u"t1"_s));

    // The other task's detail is still loading: there is nothing to edit.
    serveDetail(taskDetail(u"other"_s));
    // Holds the detail request of the other task, so the edit is tried at a moment when a task is
    // selected but has no detail yet.
    gate.holdNext();
    model->selectTask(u"other"_s);
    EXPECT_EQ(refusal(model->updateInlineField(u"other"_s, TaskInlineEditField::title, u"T"_s)),
              TasksViewModel::selectTaskBeforeEditing);
    EXPECT_FALSE(model->selectedTaskDetail());
    gate.releaseNext();
    settle();
    // Both paths are counted, so neither a refused title nor an edit tried too early can slip
    // through to the service.
    EXPECT_EQ(countOf("PATCH", "/api/v1/tasks/t1/inline-edit") + countOf("PATCH", "/api/v1/tasks/other/inline-edit"),
              0);
    // A refused edit changes nothing, so it must not age the generation either. If it did, a list
    // under way would be dropped for no reason.
    EXPECT_TRUE(model->inlineEdits().isCurrent(edits));
}

TEST_F(TasksActionTest, ASecondEditOfAFieldOnItsWayIsRefusedSoItNeverLooksSaved)
{
    showTask(u"t1"_s);
    serve("PATCH", "/api/v1/tasks/t1/inline-edit",
          taskEnvelope(TaskInlineEditDTO{.id = u"t1"_s, .title = u"First"_s, .updatedAt = u"u2"_s}));
    QCoro::Task<void> first =
        heldBack([&] { return model->updateInlineField(u"t1"_s, TaskInlineEditField::title, u"First"_s); });

    EXPECT_EQ(refusal(model->updateInlineField(u"t1"_s, TaskInlineEditField::title, u"Second"_s)),
              TasksViewModel::anotherActionInProgress);
    // The refused text must not appear, since the reply on its way answers the first edit, and
    // "Second" would seem to be saved when it was never sent.
    EXPECT_EQ(model->selectedTaskDetail()->title, u"First"_s);

    finish(std::move(first));
    EXPECT_EQ(countOf("PATCH", "/api/v1/tasks/t1/inline-edit"), 1);
    EXPECT_EQ(model->selectedTaskDetail()->title, u"First"_s);
}

// Two fields edited at once: each reply, or each rollback, changes its own
// field of the row and the detail as they are by then, never the other's.
TEST_F(TasksActionTest, EditsOfTwoFieldsInFlightKeepEachOther)
{
    for (const bool titleFails : {false, true}) {
        SCOPED_TRACE(titleFails ? "the title fails" : "both succeed");
        makeModel();
        showTask(u"t1"_s);
        // Each reply repeats the old value of the field it is not about: the title's reply still
        // says "About t1". Writing a whole reply into the detail would therefore undo the other
        // edit.
        const TaskInlineEditDTO titleReply{
            .id = u"t1"_s, .title = u"New title"_s, .description = u"About t1"_s, .updatedAt = u"u-title"_s};
        const TaskInlineEditDTO descriptionReply{
            .id = u"t1"_s, .title = u"Task t1"_s, .description = u"New description"_s, .updatedAt = u"u-description"_s};
        // The title is sent last: its request is held back until the
        // description's edit has ended.
        serveOnce("PATCH", "/api/v1/tasks/t1/inline-edit", taskEnvelope(descriptionReply));
        // The replies are handed out in the order the requests arrive, and the parked title
        // arrives second. It gets either its success or the failure, depending on the round.
        serveOnce("PATCH", "/api/v1/tasks/t1/inline-edit", titleFails ? unreadableFailure() : taskEnvelope(titleReply));
        QCoro::Task<void> title =
            heldBack([&] { return model->updateInlineField(u"t1"_s, TaskInlineEditField::title, u"New title"_s); });
        // This edit passes the gate freely, because only the title's request was held. It also
        // shows that the lock against a second edit is kept for each field, not for the whole
        // task.
        run(model->updateInlineField(u"t1"_s, TaskInlineEditField::description, u"New description"_s));
        EXPECT_EQ(model->selectedTaskDetail()->title, u"New title"_s) << "the title's edit is still on its way";
        if (titleFails) {
            gate.releaseNext();
            EXPECT_TRUE(failureOf<APIError>(std::move(title)));
        } else {
            finish(std::move(title));
        }

        // When the title fails, it alone goes back to "Task t1". Restoring a copy of the whole
        // detail taken before the edit would also remove the new description, which was saved in
        // the meantime.
        const QString expectedTitle = titleFails ? u"Task t1"_s : u"New title"_s;
        const TaskDetailDTO shown = *model->selectedTaskDetail();
        EXPECT_EQ(shown.title, expectedTitle);
        EXPECT_EQ(shown.description, u"New description"_s);
        // The stamp comes from the last reply that succeeded: the description's when the title
        // fails, otherwise the title's, which arrived later.
        EXPECT_EQ(shown.updatedAt, titleFails ? u"u-description"_s : u"u-title"_s);
        EXPECT_EQ(model->cachedDetail(u"t1"_s), shown);
        const TaskDTO row = *rowOf(*model, u"t1"_s);
        EXPECT_EQ(row.title, expectedTitle);
        EXPECT_EQ(row.description, u"New description"_s);
        EXPECT_FALSE(model->mutationError()) << "an inline edit shows its own failure";
    }
}

TEST_F(TasksActionTest, AFailedEditRestoresItsFieldInTheRowTheDetailAndTheCache)
{
    showTask(u"t1"_s);
    // The whole row is kept, so the comparison after the rollback covers the fields that were not
    // edited as well.
    const TaskDTO rowBefore = *rowOf(*model, u"t1"_s);
    serve("PATCH", "/api/v1/tasks/t1/inline-edit", FakeReply::json(500, R"({"error":"Too long."})"));

    QCoro::Task<void> editing =
        heldBack([&] { return model->updateInlineField(u"t1"_s, TaskInlineEditField::description, u"Something else"_s); });
    // Makes sure the change was really on show before the failure. Without this the later checks
    // would also pass if nothing had ever been changed.
    EXPECT_EQ(rowOf(*model, u"t1"_s)->description, u"Something else"_s);
    gate.releaseNext();
    const std::optional<APIError> error = failureOf<APIError>(std::move(editing));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), u"Too long."_s);
    EXPECT_EQ(model->selectedTaskDetail(), taskDetail(u"t1"_s));
    EXPECT_EQ(model->cachedDetail(u"t1"_s), taskDetail(u"t1"_s));
    EXPECT_EQ(rowOf(*model, u"t1"_s), rowBefore);

    // The field is free again.
    serve("PATCH", "/api/v1/tasks/t1/inline-edit",
          taskEnvelope(TaskInlineEditDTO{
              .id = u"t1"_s, .title = u"Task t1"_s, .description = u"Short"_s, .updatedAt = u"u2"_s}));
    // The lock on the field has to be released after a failure too. If it stayed, this edit would
    // be refused as still running and the task would need a new model.
    run(model->updateInlineField(u"t1"_s, TaskInlineEditField::description, u"Short"_s));
    EXPECT_EQ(model->selectedTaskDetail()->description, u"Short"_s);
}

// An edit made in another window lands on its own task, even when the main
// window has moved on: its reply updates that task's row and cached detail.
TEST_F(TasksActionTest, AnEditLandsOnItsOwnTaskWhateverIsSelectedByThen)
{
    show({taskRow(u"t1"_s), taskRow(u"t2"_s)}, taskDetail(u"t1"_s));
    serveDetail(taskDetail(u"t2"_s));
    serve("PATCH", "/api/v1/tasks/t1/inline-edit",
          taskEnvelope(TaskInlineEditDTO{.id = u"t1"_s, .title = u"Renamed"_s, .updatedAt = u"u2"_s}));
    QCoro::Task<void> editing =
        heldBack([&] { return model->updateInlineField(u"t1"_s, TaskInlineEditField::title, u"Renamed"_s); });
    // The detail of t2 loads fully while the edit is parked, so the reply finds another task on
    // show.
    selectAndSettle(u"t2"_s);

    finish(std::move(editing));

    EXPECT_EQ(model->selectedTaskDetail(), taskDetail(u"t2"_s));
    // Only the cache and the row can show the result here, as t1 is no longer the selected detail.
    // Going back to t1 then brings up the new title.
    EXPECT_EQ(model->cachedDetail(u"t1"_s)->title, u"Renamed"_s);
    EXPECT_EQ(model->cachedDetail(u"t1"_s)->updatedAt, u"u2"_s);
    EXPECT_EQ(rowOf(*model, u"t1"_s)->title, u"Renamed"_s);
    EXPECT_EQ(rowOf(*model, u"t2"_s)->title, u"Task t2"_s);
}

// ---- assignment and status

TEST_F(TasksActionTest, AssignmentAndStatusWriteTheReplyIntoTheRowAndTheDetail)
{
    showTask(u"t1"_s);
    // Makes the detail loaded by showTask() a minute old before the replies are written into it.
    // The loadDetail() call near the end must still find it fresh.
    clock.advance(1min);
    const TaskAssignmentDTO assignment{.id = u"t1"_s,
                                       .status = TaskStatus::needsYou,
                                       .updatedAt = u"u2"_s,
                                       .executor = {.type = ExecutorType::human, .userId = u"u7"_s}};
    serve("POST", "/api/v1/tasks/t1/assignment", taskEnvelope(assignment));
    const Generation::Token beforeAssignment = model->inlineEdits().current();
    const qsizetype first = service.requestCount();

    run(model->assignTask(u"t1"_s, ExecutorType::human, u"u7"_s));

    EXPECT_EQ(jsonBody(service.lastRequest()),
              QJsonObject({{u"executorType"_s, u"human"_s}, {u"executorUserId"_s, u"u7"_s}}));
    EXPECT_EQ(model->selectedTaskDetail()->executor, assignment.executor);
    // The assignment's reply also carries a status, and that is written in with the executor. The
    // served value differs from a plain assignment to show it.
    EXPECT_EQ(model->selectedTaskDetail()->status, TaskStatus::needsYou);
    EXPECT_EQ(rowOf(*model, u"t1"_s)->executor, assignment.executor);
    EXPECT_EQ(rowOf(*model, u"t1"_s)->updatedAt, u"u2"_s);
    // Assignment and status changes advance the same generation as inline edits, so a list asked
    // for before them is dropped in the same way.
    EXPECT_FALSE(model->inlineEdits().isCurrent(beforeAssignment));
    EXPECT_FALSE(model->isMutating());
    const Generation::Token beforeStatus = model->inlineEdits().current();

    serve("POST", "/api/v1/tasks/t1/status",
          taskEnvelope(TaskStatusUpdateDTO{.id = u"t1"_s, .status = TaskStatus::readyForReview, .updatedAt = u"u3"_s}));
    run(model->updateTaskStatus(u"t1"_s, TaskStatus::readyForReview));

    EXPECT_EQ(jsonBody(service.lastRequest()), QJsonObject({{u"status"_s, u"ready_for_review"_s}}));
    EXPECT_EQ(model->selectedTaskDetail()->status, TaskStatus::readyForReview);
    EXPECT_EQ(model->cachedDetail(u"t1"_s), model->selectedTaskDetail());
    EXPECT_EQ(rowOf(*model, u"t1"_s)->status, TaskStatus::readyForReview);
    EXPECT_FALSE(model->inlineEdits().isCurrent(beforeStatus));
    EXPECT_FALSE(model->isStatusMutating());
    // The replies are written in, and the detail counts as fresh: nothing
    // is reloaded for them.
    run(model->loadDetail(u"t1"_s, false));
    EXPECT_THAT(sentSince(first), ElementsAre(u"POST /api/v1/tasks/t1/assignment"_s, u"POST /api/v1/tasks/t1/status"_s));
}

TEST_F(TasksActionTest, AnAssignmentReplyAfterASelectionChangeUpdatesOnlyItsOwnTask)
{
    show({taskRow(u"t1"_s), taskRow(u"t2"_s)}, taskDetail(u"t1"_s));
    serveDetail(taskDetail(u"t2"_s));
    serve("POST", "/api/v1/tasks/t1/assignment",
          taskEnvelope(TaskAssignmentDTO{.id = u"t1"_s,
                                         .status = TaskStatus::todo,
                                         .updatedAt = u"u2"_s,
                                         .executor = {.type = ExecutorType::unassigned}}));
    QCoro::Task<void> assigning =
        heldBack([&] { return model->assignTask(u"t1"_s, ExecutorType::unassigned, std::nullopt); });
    selectAndSettle(u"t2"_s);

    finish(std::move(assigning));

    // Row and cached detail of t1 take the reply although t2 is on show. The t2 row keeps its
    // executor, so the reply was matched by its id and not by the selection.
    EXPECT_EQ(rowOf(*model, u"t1"_s)->executor.type, ExecutorType::unassigned);
    EXPECT_EQ(model->cachedDetail(u"t1"_s)->executor.type, ExecutorType::unassigned);
    EXPECT_EQ(model->selectedTaskDetail(), taskDetail(u"t2"_s));
    EXPECT_EQ(rowOf(*model, u"t2"_s)->executor.type, ExecutorType::corvane);
}

// A list asked for before a local change would put the old values back: it
// is dropped, and the change stays on screen.
TEST_F(TasksActionTest, AListOnItsWayWhenALocalChangeStartsIsDropped)
{
    showTask(u"t1"_s);
    // The list request is parked before the change starts, and the reply served for it still holds
    // the old status of t1.
    QCoro::Task<bool> refreshing =
        heldBack([&] { return model->refreshList(std::nullopt, false, TaskOwnershipFilter::all); });
    serve("POST", "/api/v1/tasks/t1/status",
          taskEnvelope(TaskStatusUpdateDTO{.id = u"t1"_s, .status = TaskStatus::stopped, .updatedAt = u"u2"_s}));
    run(model->updateTaskStatus(u"t1"_s, TaskStatus::stopped));

    // False tells the caller that this list was not applied. Applying it would put t1 back to its
    // former status although the service has accepted the new one.
    EXPECT_FALSE(finish(std::move(refreshing)));

    EXPECT_EQ(rowOf(*model, u"t1"_s)->status, TaskStatus::stopped);
    // The log uses the name for inline edits although a status change was the cause, since both
    // count in one generation.
    EXPECT_EQ(performance.outcomes(u"tasks-list"_s).last(), u"superseded-by-inline-edit"_s);
}

// ---- removal, revert

TEST_F(TasksActionTest, ArchivingRefreshesTheListThenRemovesTheTask)
{
    showTask(u"t1"_s);
    serve("POST", "/api/v1/tasks/t1/archive", accepted());
    const qsizetype first = service.requestCount();

    run(model->archiveTask(u"t1"_s));

    // The archived task's detail is still reloaded before the list, as for the other actions. The
    // removal comes last and clears the row, the selection and the cached detail that was just
    // fetched.
    EXPECT_THAT(sentSince(first), ElementsAre(u"POST /api/v1/tasks/t1/archive"_s, u"GET /api/v1/tasks/t1"_s,
                                              u"GET /api/v1/tasks"_s));
    // The service still listed it; the removal came after that list.
    EXPECT_EQ(idsOf(model->tasks()), (QStringList{u"other"_s}));
    EXPECT_FALSE(model->selectedTaskID());
    EXPECT_FALSE(model->selectedTaskDetail());
    EXPECT_FALSE(model->cachedDetail(u"t1"_s));
    EXPECT_FALSE(model->transientNoticeMessage());
    EXPECT_FALSE(model->isDetailLoading());
    EXPECT_FALSE(model->isMutating());
}

TEST_F(TasksActionTest, DeletingRemovesTheTaskBeforeTheRefresh)
{
    // Runs once with a service that has dropped the task and once with one that still returns it,
    // because here the list is fetched after the removal and not before it.
    for (const bool stillListed : {false, true}) {
        SCOPED_TRACE(stillListed ? "the service still lists it" : "gone");
        makeModel();
        showTask(u"t1"_s);
        serve("DELETE", "/api/v1/tasks/t1", accepted());
        serveList(stillListed ? QList<TaskDTO>{taskRow(u"t1"_s), taskRow(u"other"_s)}
                              : QList<TaskDTO>{taskRow(u"other"_s)});
        const qsizetype first = service.requestCount();

        run(model->deleteTask(u"t1"_s));

        // No detail is fetched, unlike with archiving: the selection is already gone when the
        // refresh begins.
        EXPECT_THAT(sentSince(first), ElementsAre(u"DELETE /api/v1/tasks/t1"_s, u"GET /api/v1/tasks"_s));
        // A service that still lists t1 brings the row back, since the later list is taken as it
        // comes. The selection and the cached detail stay empty all the same.
        EXPECT_EQ(idsOf(model->tasks()), stillListed ? (QStringList{u"t1"_s, u"other"_s}) : QStringList{u"other"_s});
        EXPECT_FALSE(model->selectedTaskID());
        EXPECT_FALSE(model->cachedDetail(u"t1"_s));
        EXPECT_FALSE(model->isMutating());
    }
}

TEST_F(TasksActionTest, ARevertSelectsTheTaskItCreatedAndShowsItsNotice)
{
    struct Case {
        std::string name;
        QByteArray reply;
        bool listed;
        QString selected;
        std::optional<QString> notice;
    };
    // The second case has the new task's id but a list without its row. The task is selected and
    // announced all the same, and only the returned row is missing. Without an id in the reply,
    // the selection stays on t1 and no notice appears.
    const QList<Case> cases{
        {"listed", R"({"ok":true,"revertedTaskId":"undo"})", true, u"undo"_s, u"Revert task created"_s},
        {"not listed yet", R"({"ok":true,"revertedTaskId":"undo"})", false, u"undo"_s, u"Revert task created"_s},
        {"no new task", R"({"ok":true})", true, u"t1"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        showTask(u"t1"_s);
        serve("POST", "/api/v1/tasks/t1/revert", FakeReply::json(200, c.reply));
        serveList(c.listed ? QList<TaskDTO>{taskRow(u"t1"_s), taskRow(u"undo"_s)} : QList<TaskDTO>{taskRow(u"t1"_s)});
        serveDetail(taskDetail(u"undo"_s));
        const qsizetype first = service.requestCount();

        const std::optional<TaskDTO> row = run(model->revertTask(u"t1"_s));

        // Only the first two requests are fixed. The detail of the newly selected task may follow
        // them, and in the last case the requests may go on differently, so the rest is left out
        // of the comparison.
        EXPECT_EQ(sentSince(first).mid(0, 2), (QStringList{u"POST /api/v1/tasks/t1/revert"_s, u"GET /api/v1/tasks"_s}));
        // A row is returned only if the reply named a new task and the list contains it. The third
        // case has the row listed too, but no id points to it.
        EXPECT_EQ(row, c.listed && c.selected == u"undo"_s ? std::optional(taskRow(u"undo"_s)) : std::nullopt);
        EXPECT_EQ(model->selectedTaskID(), c.selected);
        EXPECT_EQ(model->transientNoticeMessage(), c.notice);
        EXPECT_FALSE(model->isMutating());
        settle();
        // The new task stays open even while the list lacks it.
        ASSERT_TRUE(run(model->refreshList(std::nullopt, false, TaskOwnershipFilter::all)));
        EXPECT_EQ(model->selectedTaskID(), c.selected);
    }
}

// ---- pull requests

TEST_F(TasksActionTest, PullRequestOperationsReloadTheirTaskAndIgnoreTheBusyFlag)
{
    struct Case {
        std::string name;
        Action act;
        QByteArray request;
        QJsonObject body;
        QStringList reloads;
    };
    // Filled in completely to show how little of it is sent: linking passes on the connection id
    // and the number, and the title, author and state stay behind.
    const TaskPullRequestSummary chosen{.repositoryConnectionId = u"rc1"_s,
                                        .repository = u"acme/app"_s,
                                        .number = 42,
                                        .title = u"Fix login"_s,
                                        .author = u"sam"_s,
                                        .state = u"open"_s,
                                        .updatedAt = u"2025-05-02T10:00:00Z"_s};
    // Creating reloads the detail and then the list, while linking and unlinking reload the detail
    // alone. Unlinking sends no body, which is written here as an empty object.
    const QList<Case> cases{
        {"create", action(std::mem_fn(&TasksViewModel::createPullRequest)), "POST /api/v1/tasks/t1/pull-request",
         {{u"action"_s, u"create"_s}}, {u"GET /api/v1/tasks/t1"_s, u"GET /api/v1/tasks"_s}},
        {"link", action([chosen](TasksViewModel &m, QString id) { return m.linkPullRequest(std::move(id), chosen); }),
         "POST /api/v1/tasks/t1/pull-request", {{u"repositoryConnectionId"_s, u"rc1"_s}, {u"number"_s, 42}},
         {u"GET /api/v1/tasks/t1"_s}},
        {"unlink", action(std::mem_fn(&TasksViewModel::unlinkPullRequest)), "DELETE /api/v1/tasks/t1/pull-request",
         {}, {u"GET /api/v1/tasks/t1"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        showTask(u"t1"_s);
        serve("POST", "/api/v1/tasks/t1/pull-request", accepted());
        serve("DELETE", "/api/v1/tasks/t1/pull-request", accepted());
        // A lifecycle action is on its way; these do not wait for it.
        serve("POST", "/api/v1/tasks/other/stop", accepted());
        // Keeps the busy flag set for the whole operation, so a pull-request call that respected
        // the flag would be refused here.
        QCoro::Task<void> stopping = heldBack([&] { return model->stopTask(u"other"_s); });
        const qsizetype first = service.requestCount();

        run(c.act(*model, u"t1"_s));

        const QList<RecordedRequest> sent = service.requests().mid(first);
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.first().method + ' ' + sent.first().target, c.request);
        // jsonBody() reports a failed test for an empty body, because no bytes at all are not
        // valid JSON. The empty case is therefore handled before it is called.
        EXPECT_EQ(sent.first().body.isEmpty() ? QJsonObject() : jsonBody(sent.first()), c.body);
        EXPECT_EQ(sentSince(first).mid(1), c.reloads);
        // The stop is still parked, so the finished pull-request operation must have left the flag
        // as it found it.
        EXPECT_TRUE(model->isMutating());
        finish(std::move(stopping));
    }
}

TEST_F(TasksActionTest, PullRequestsComeAsTheServiceListsThemAndAFailureChangesNothing)
{
    showTask(u"t1"_s);
    serve("GET", "/api/v1/tasks/t1/pull-request",
          FakeReply::json(200, R"({"pullRequests":[)"
                               R"({"repositoryConnectionId":"rc2","repository":"acme/web","number":7,"title":"B",)"
                               R"("author":"a","state":"open","updatedAt":"x"},)"
                               R"({"repositoryConnectionId":"rc1","repository":"acme/app","number":9,"title":"A",)"
                               R"("author":"b","state":"draft","updatedAt":"y"}]})"));
    const QList<TaskPullRequestSummary> offered = run(model->loadPullRequests(u"t1"_s));
    ASSERT_EQ(offered.size(), 2);
    // The order is the service's own: sorting by connection id or by title would put the second
    // entry first. The id joins connection and number with a colon, so equal numbers in two
    // repositories stay apart.
    EXPECT_EQ(offered[0].id(), u"rc2:7"_s);
    EXPECT_EQ(offered[1].id(), u"rc1:9"_s);

    serve("DELETE", "/api/v1/tasks/t1/pull-request", FakeReply::json(409, R"({"error":"Nothing is linked."})"));
    const QList<TaskDTO> rows = model->tasks();
    const qsizetype first = service.requestCount();
    const std::optional<APIError> error = failureOf<APIError>(model->unlinkPullRequest(u"t1"_s));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), u"Nothing is linked."_s);
    EXPECT_EQ(sentSince(first).size(), 1);
    EXPECT_EQ(model->tasks(), rows);
    EXPECT_EQ(model->selectedTaskDetail(), taskDetail(u"t1"_s));
    // Like an inline edit, a pull-request operation hands its failure to the caller and leaves the
    // model's message empty.
    EXPECT_FALSE(model->mutationError());
}

// After the call a pull-request operation reloads the task it acted on,
// never whatever became selected meanwhile.
TEST_F(TasksActionTest, APullRequestCreatedWhileTheUserMovedOnReloadsNoOtherTask)
{
    show({taskRow(u"t1"_s), taskRow(u"t2"_s)}, taskDetail(u"t1"_s));
    serveDetail(taskDetail(u"t2"_s));
    selectAndSettle(u"t2"_s); // both details now cached and fresh
    // Going back to t1 makes it the selected task when the creation starts, so the move to t2
    // happens during the call.
    selectAndSettle(u"t1"_s);
    serve("POST", "/api/v1/tasks/t1/pull-request", accepted());
    QCoro::Task<void> creating = heldBack([&] { return model->createPullRequest(u"t1"_s); });
    selectAndSettle(u"t2"_s);
    const qsizetype first = service.requestCount();

    finish(std::move(creating));

    // The list is fetched since the new pull request may change a row. No detail is: t1 is no
    // longer on show, and t2 was not acted on.
    EXPECT_THAT(sentSince(first), ElementsAre(u"POST /api/v1/tasks/t1/pull-request"_s, u"GET /api/v1/tasks"_s));
    EXPECT_EQ(model->selectedTaskID(), u"t2"_s);
}

// "Retry" and "Resume work" on a task that runs on this computer start its
// run here once the service has taken the action; a task of the cloud, or
// an action the service refused, starts nothing here.
TEST_F(TasksActionTest, RetryAndResumeStartTheRunHereOfATaskThatRunsHereOnceTheServiceTookThem)
{
    using PaneAction = TaskDetailPaneInputs::Action TaskDetailPaneInputs::*;
    struct Case {
        const char *name;
        // A pointer to a data member picks which of the pane's two callbacks the case runs, so
        // both share one test body.
        PaneAction action;
        QByteArray path;
        bool runsHere;
        bool accepted;
        QStringList calls;
    };
    // A local run may start only when both conditions hold: the task runs here and the service has
    // accepted the action. Each of the other cases breaks one of them and expects no call.
    const Case cases[] = {
        {"retry here", &TaskDetailPaneInputs::onRetry, "/api/v1/tasks/t1/retry", true, true, {u"startLocalRun t1"_s}},
        {"resume here", &TaskDetailPaneInputs::onResume, "/api/v1/tasks/t1/resume", true, true,
         {u"startLocalRun t1"_s}},
        {"retry in the cloud", &TaskDetailPaneInputs::onRetry, "/api/v1/tasks/t1/retry", false, true, {}},
        {"resume in the cloud", &TaskDetailPaneInputs::onResume, "/api/v1/tasks/t1/resume", false, true, {}},
        {"retry refused", &TaskDetailPaneInputs::onRetry, "/api/v1/tasks/t1/retry", true, false, {}},
        {"resume refused", &TaskDetailPaneInputs::onResume, "/api/v1/tasks/t1/resume", true, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        showTask(u"t1"_s);
        serve("POST", c.path, c.accepted ? accepted() : unreadableFailure());
        corvane::testing::RecordingTaskDetailActions app;
        // Marks t1 as a task that runs on this computer. The set is what the pane's maker can
        // consult through the recording object, so leaving it empty stands for the cloud.
        if (c.runsHere)
            app.localRuns.insert(u"t1"_s);
        const TaskDetailPaneInputs pane = taskDetailPane::make(&app, *model, {}, {});
        const qsizetype sent = countOf("POST", c.path);

        // The expression first picks the callback out of the pane and then calls it, hence the
        // parentheses. A refused action must also pass its error on to the caller and not swallow
        // it.
        if (c.accepted)
            await((pane.*c.action)());
        else
            EXPECT_TRUE(failureOf<APIError>((pane.*c.action)()));

        // The request is sent once even when it is refused, so an empty call list means that the
        // answer was heeded, not that nothing was tried.
        EXPECT_EQ(countOf("POST", c.path), sent + 1);
        EXPECT_EQ(app.calls, c.calls);
    }
}

// What a view repaints from the model.
struct Shown {
    QList<TaskDTO> tasks;
    bool isLoading = false;
    CollectionLoadState loadState = CollectionLoadState::idle;
    std::optional<QString> errorMessage;
    std::optional<QString> selectedTaskID;
    std::optional<TaskDetailDTO> detail;
    bool isDetailLoading = false;
    std::optional<QString> detailErrorMessage;
    bool isMutating = false;
    bool isStatusMutating = false;
    std::optional<TaskActionError> mutationError;
    std::optional<QString> feedbackConfirmation;
    std::optional<QString> notice;
    int attentionCount = 0;

    // The defaulted comparison takes in all the fields above, so one added here is compared
    // without further work. It also has to be filled in by shownBy(), or both sides would hold its
    // default and never differ.
    friend bool operator==(const Shown &, const Shown &) = default;
};

// Copies the values out of the model, so a snapshot taken at one signal keeps showing that moment
// while the model moves on.
Shown shownBy(const TasksViewModel &model)
{
    return Shown{.tasks = model.tasks(),
                 .isLoading = model.isLoading(),
                 .loadState = model.loadState(),
                 .errorMessage = model.errorMessage(),
                 .selectedTaskID = model.selectedTaskID(),
                 .detail = model.selectedTaskDetail(),
                 .isDetailLoading = model.isDetailLoading(),
                 .detailErrorMessage = model.detailErrorMessage(),
                 .isMutating = model.isMutating(),
                 .isStatusMutating = model.isStatusMutating(),
                 .mutationError = model.mutationError(),
                 .feedbackConfirmation = model.feedbackConfirmationMessage(),
                 .notice = model.transientNoticeMessage(),
                 .attentionCount = model.attentionCount()};
}

// A view that repaints on changed() alone, whatever else it listens to,
// ends up showing the model as each kind of operation leaves it.
TEST_F(TasksActionTest, AViewRepaintingOnChangedAloneShowsWhatEachOperationLeaves)
{
    struct Case {
        const char *name;
        std::function<void()> act;
    };
    // The lambdas capture by reference and look up the model when they run. They therefore act on
    // the one made for their round, not on the one that existed when this table was built.
    const QList<Case> cases{
        {"a list load counting tasks that wait",
         [&] {
             // One of the two rows waits for the user, so the attention count becomes 1. It is
             // derived from the rows and must be announced together with them.
             serveList({taskRow(u"t1"_s, TaskStatus::needsYou), taskRow(u"t2"_s)});
             ASSERT_TRUE(run(model->refreshList(std::nullopt, false, TaskOwnershipFilter::all)));
             ASSERT_EQ(model->attentionCount(), 1);
         }},
        {"a failed list load",
         [&] {
             serve("GET", "/api/v1/tasks", failureReply());
             run(model->refreshList(std::nullopt, false, TaskOwnershipFilter::all));
             ASSERT_TRUE(model->errorMessage());
         }},
        {"a selection and its detail", [&] { showTask(u"t1"_s); }},
        {"a detail that fails to load",
         [&] {
             serveList({taskRow(u"t1"_s)});
             ASSERT_TRUE(run(model->refreshList(std::nullopt, false, TaskOwnershipFilter::all)));
             // Served after the list has loaded, so the rows are fine and only the detail fails.
             // This separates the detail's error message from the list's.
             serve("GET", taskPath(u"t1"_s), failureReply());
             selectAndSettle(u"t1"_s);
             ASSERT_TRUE(model->detailErrorMessage());
         }},
        {"a failed action",
         [&] {
             showTask(u"t1"_s);
             serve("POST", "/api/v1/tasks/t1/merge", unreadableFailure());
             ASSERT_TRUE(failureOf<APIError>(model->mergeTask(u"t1"_s)));
             ASSERT_TRUE(model->mutationError());
         }},
        {"a failed status change",
         [&] {
             showTask(u"t1"_s);
             serve("POST", "/api/v1/tasks/t1/status", unreadableFailure());
             ASSERT_TRUE(failureOf<APIError>(model->updateTaskStatus(u"t1"_s, TaskStatus::done)));
         }},
        {"feedback confirmed",
         [&] {
             showTask(u"t1"_s);
             serve("POST", "/api/v1/tasks/t1/feedback", accepted());
             run(model->sendFeedback(u"t1"_s, u"More"_s));
             ASSERT_TRUE(model->feedbackConfirmationMessage());
         }},
        {"a list notice", [&] { model->showListNotice(u"The release could not be resolved."_s); }},
        {"a reset",
         [&] {
             // Starts from a shown task, so that the reset has something to clear and the last
             // repaint has to show the emptied state.
             showTask(u"t1"_s);
             model->reset();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        // Limits the connection to one round: when this object goes, the lambda that refers to the
        // round's local snapshot is disconnected. The next makeModel() then destroys the old model
        // with nothing listening.
        QObject context;
        std::optional<Shown> repainted;
        // Connected after the model is built and before the operation. Each signal overwrites the
        // snapshot, so what remains is the state at the last one.
        QObject::connect(model.get(), &TasksViewModel::changed, &context, [&] { repainted = shownBy(*model); });

        c.act();

        ASSERT_TRUE(repainted);
        // The last snapshot is compared with the model as it is now. A value set after the final
        // signal, such as a busy flag cleared too late, makes the two differ, and a real view
        // would go on showing the old one.
        EXPECT_TRUE(*repainted == shownBy(*model)) << "a change went unannounced";
        settle();
    }
}

} // namespace

#include "TasksViewModelActionTests.moc"
