/*
 * Runs the TaskService calls that change a task against a fake HTTP service and checks both
 * directions: the request that was recorded, and the value or error that the reply turns into. A
 * test first sets up its replies, either with a handler that answers every request alike or with a
 * queue that is used up one reply per request, so queued replies must stand in the order of the
 * calls. Only then does it run the coroutine and read the recorded requests. Failures come in two
 * types: APIError for HTTP errors and replies that can't be decoded, TaskServiceError for a
 * decoded reply that says the work was refused.
 */
#include "TaskServiceTestSupport.h"

#include "core/APIError.h"
#include "features/tasks/TaskServiceError.h"

#include <QJsonArray>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Call = std::function<QCoro::Task<void>(TaskService &)>;

// Awaits a task and drops its value, so that operations with different result types fit the one
// Call signature. An exception from the awaited task passes through the co_await, so failure
// checks still see it. The task is taken by value because the coroutine frame must own it: a
// reference to the caller's temporary would dangle as soon as the coroutine suspended.
template <typename T>
QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// Adapts a lambda that returns any kind of task to a Call. The operation is copied into the
// closure, so a case table can keep it after the temporary lambda is gone. Nothing is sent while a
// table is built: each invocation starts a new request on the service passed in, which lets one
// Call run several times against different replies.
template <typename Operation>
Call call(Operation operation)
{
    return [operation](TaskService &service) { return discard(operation(service)); };
}

// A reply every edit and action accepts: the action fields and a task that
// fits each of the edit envelopes.
const QByteArray acceptedReply =
    R"({"ok":true,"taskId":"abc","task":{"id":"abc","title":"T","status":"done","updatedAt":"u",)"
    R"("executor":{"type":"human","userId":"u1"}}})";

TaskCreateRequest newTask(TaskExecutionMode mode)
{
    // Designated initialisers must follow the declaration order of the struct, and members left
    // out keep their defaults. The execution mode is the only part that differs between callers.
    return TaskCreateRequest{.title = u"Add dark mode"_s,
                             .repositoryConnectionId = u"a"_s,
                             .executorType = ExecutorType::corvane,
                             .executionMode = mode};
}

using TaskActionTest = TaskServiceTest;

// Covers the actions that need nothing but the task id. Deletion is the odd one out: it uses
// DELETE on the task's own path, while the others POST to a path ending in the action's name.
TEST_F(TaskActionTest, LifecycleActionsPostWithoutABodyToTheirActionPaths)
{
    struct Case {
        // Holds a plain pointer to a member function. std::function invokes it with the first
        // argument as the object, so c.operation(tasks, id) becomes a member call on tasks. All
        // operations listed must therefore share this exact shape: one QString in, a
        // TaskActionResponse out.
        std::function<QCoro::Task<TaskActionResponse>(TaskService &, QString)> operation;
        QByteArray method;
        QByteArray path;
        QByteArray caller;
    };
    const QList<Case> cases{
        {&TaskService::retryTask, "POST", "/api/v1/tasks/abc/retry", "TasksViewModel.action.retry"},
        {&TaskService::mergeTask, "POST", "/api/v1/tasks/abc/merge", "TasksViewModel.action.merge"},
        {&TaskService::stopTask, "POST", "/api/v1/tasks/abc/stop", "TasksViewModel.action.stop"},
        {&TaskService::resumeTask, "POST", "/api/v1/tasks/abc/resume", "TasksViewModel.action.resume"},
        {&TaskService::archiveTask, "POST", "/api/v1/tasks/abc/archive", "TasksViewModel.action.archive"},
        {&TaskService::restoreTask, "POST", "/api/v1/tasks/abc/restore", "TasksViewModel.action.restore"},
        {&TaskService::completeTask, "POST", "/api/v1/tasks/abc/complete", "TasksViewModel.action.complete"},
        {&TaskService::revertTask, "POST", "/api/v1/tasks/abc/revert", "TasksViewModel.action.revert"},
        {&TaskService::deleteTask, "DELETE", "/api/v1/tasks/abc", "TasksViewModel.action.delete"},
    };
    // One reply serves every action, so each must read the same fields whatever it does; even a
    // retry reports revertedTaskId. The unknown key "extra" must not make decoding fail.
    service.setHandler([](const RecordedRequest &) {
        return FakeReply::json(200, R"({"ok":true,"taskId":"abc","revertedTaskId":"t2","canArchive":false,"extra":{}})");
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + c.caller.toStdString());
        const TaskActionResponse reply = run(c.operation(tasks, u"abc"_s));
        // Compares the whole struct, so a member not named here must still have its default value.
        // The parentheses around the expected value are needed because the preprocessor doesn't
        // treat braces as grouping and would split the macro's arguments at the commas.
        EXPECT_EQ(reply, (TaskActionResponse{.ok = true, .taskId = u"abc"_s, .canArchive = false, .revertedTaskId = u"t2"_s}));
        const RecordedRequest request = service.lastRequest();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.path);
        EXPECT_EQ(request.header("x-corvane-caller"), c.caller);
        EXPECT_TRUE(request.body.isEmpty());
        // Checks that the header is absent, which is stricter than an empty value: a request
        // without a body must not announce a type for one.
        EXPECT_FALSE(request.hasHeader("content-type"));
        EXPECT_FALSE(request.hasHeader("x-corvane-poll-tick-id"));
        EXPECT_EQ(request.header("x-workspace-id"), "ws-a");
    }
    // The path builder is static and takes the task id first, then the action; swapping the two
    // would still compile, as both are strings.
    EXPECT_EQ(TaskService::taskActionPath(u"abc"_s, u"retry"_s), u"/api/v1/tasks/abc/retry"_s);
}

// Covers the calls that carry a JSON body, above all the difference between empty and absent. An
// empty string is sent as it is, so clearing a title gives "value":"", while std::nullopt leaves
// the key out, so leaving a project sends just {"field":"goalId"}. Unassigning likewise omits
// executorUserId. The details edit is the one call here whose path has no v1 part.
TEST_F(TaskActionTest, EditsAndHandOffsSendTheirBodiesAsJSON)
{
    struct Case {
        const char *name;
        Call operation;
        QByteArray method;
        QByteArray path;
        QByteArray caller;
        // The expected JSON as text; it is parsed before the comparison, so the order of its keys
        // doesn't matter.
        const char *body;
    };
    const QList<Case> cases{
        {"take over", call([](TaskService &s) { return s.handoffTask(u"abc"_s, TaskHandoffAction::takeOver); }), "POST",
         "/api/v1/tasks/abc/handoff", "TasksViewModel.action.handoff", R"({"action":"take_over"})"},
        {"hand back", call([](TaskService &s) { return s.handoffTask(u"abc"_s, TaskHandoffAction::handBack); }), "POST",
         "/api/v1/tasks/abc/handoff", "TasksViewModel.action.handoff", R"({"action":"hand_back"})"},
        {"empty feedback", call([](TaskService &s) { return s.sendFeedback(u"abc"_s, u""_s); }), "POST",
         "/api/v1/tasks/abc/feedback", "TasksViewModel.action.feedback", R"({"instructions":""})"},
        {"details", call([](TaskService &s) { return s.updateTaskDetails(u"abc"_s, u"New title"_s, u""_s); }), "PATCH",
         "/api/tasks/abc", "TasksViewModel.updateDetails", R"({"title":"New title","description":""})"},
        {"leave the project",
         call([](TaskService &s) { return s.updateInlineField(u"abc"_s, TaskInlineEditField::goalId, std::nullopt); }),
         "PATCH", "/api/v1/tasks/abc/inline-edit", "TasksViewModel.updateInline", R"({"field":"goalId"})"},
        {"empty title",
         call([](TaskService &s) { return s.updateInlineField(u"abc"_s, TaskInlineEditField::title, u""_s); }), "PATCH",
         "/api/v1/tasks/abc/inline-edit", "TasksViewModel.updateInline", R"({"field":"title","value":""})"},
        {"unassign", call([](TaskService &s) { return s.assignTask(u"abc"_s, ExecutorType::unassigned, std::nullopt); }),
         "POST", "/api/v1/tasks/abc/assignment", "TasksViewModel.assign", R"({"executorType":"unassigned"})"},
        {"assign a person", call([](TaskService &s) { return s.assignTask(u"abc"_s, ExecutorType::human, u"u1"_s); }),
         "POST", "/api/v1/tasks/abc/assignment", "TasksViewModel.assign",
         R"({"executorType":"human","executorUserId":"u1"})"},
        {"status", call([](TaskService &s) { return s.updateStatus(u"abc"_s, TaskStatus::readyForReview); }), "POST",
         "/api/v1/tasks/abc/status", "TasksViewModel.updateStatus", R"({"status":"ready_for_review"})"},
    };
    service.setHandler([](const RecordedRequest &) { return FakeReply::json(200, acceptedReply); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run(c.operation(tasks));
        const RecordedRequest request = service.lastRequest();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.path);
        EXPECT_EQ(request.header("x-corvane-caller"), c.caller);
        EXPECT_EQ(request.header("content-type"), "application/json");
        EXPECT_FALSE(request.hasHeader("x-corvane-poll-tick-id"));
        // Compares parsed objects, so only keys and values count. A key too many fails as well as
        // one too few, which is what catches a null sent where the key should be left out. The raw
        // body is printed on a mismatch.
        EXPECT_EQ(jsonBody(request), jsonObject(c.body)) << request.body.toStdString();
    }
}

// Checks what the three edits return when all goes well: the object under "task", without the
// envelope around it.
TEST_F(TaskActionTest, EditEnvelopesHandBackTheirTask)
{
    // The first reply puts "ok" after the task, so the flag can't depend on coming first, and has
    // a null description, which must read as unset: the expected value below doesn't name that
    // member.
    service.enqueue(FakeReply::json(
        200, R"({"task":{"id":"abc","title":"T","goalId":"g1","goal":{"id":"g1","name":"Launch"},"description":null,)"
             R"("updatedAt":"2025-05-03T08:00:00Z"},"ok":true})"));
    service.enqueue(FakeReply::json(200, acceptedReply));
    service.enqueue(FakeReply::json(200, acceptedReply));

    EXPECT_EQ(run(tasks.updateInlineField(u"abc"_s, TaskInlineEditField::goalId, u"g1"_s)),
              (TaskInlineEditDTO{.id = u"abc"_s,
                                 .title = u"T"_s,
                                 .goalId = u"g1"_s,
                                 .goal = ProjectRelationshipSummaryDTO{.id = u"g1"_s, .name = u"Launch"_s},
                                 .updatedAt = u"2025-05-03T08:00:00Z"_s}));
    // The same reply feeds this call and the next, yet each result takes only its own fields. The
    // title in the reply has no place in either, and the executor shows up here but not in the
    // status update.
    EXPECT_EQ(run(tasks.assignTask(u"abc"_s, ExecutorType::human, u"u1"_s)),
              (TaskAssignmentDTO{.id = u"abc"_s,
                                 .status = TaskStatus::done,
                                 .updatedAt = u"u"_s,
                                 .executor = TaskExecutorDTO{.type = ExecutorType::human, .userId = u"u1"_s}}));
    EXPECT_EQ(run(tasks.updateStatus(u"abc"_s, TaskStatus::done)),
              (TaskStatusUpdateDTO{.id = u"abc"_s, .status = TaskStatus::done, .updatedAt = u"u"_s}));
}

// Pairs each edit with each reply, so a change to one decoder can't go unnoticed behind the other
// two. None of these replies has an "ok" key; since a missing flag is accepted for envelopes, the
// decoding failures must come from the task itself.
TEST_F(TaskActionTest, EditEnvelopesFailWithoutTheirTask)
{
    const QList<Call> operations{
        call([](TaskService &s) { return s.updateInlineField(u"abc"_s, TaskInlineEditField::title, u"T"_s); }),
        call([](TaskService &s) { return s.assignTask(u"abc"_s, ExecutorType::corvane, std::nullopt); }),
        call([](TaskService &s) { return s.updateStatus(u"abc"_s, TaskStatus::done); }),
    };
    struct Case {
        const char *name;
        FakeReply reply;
        APIError::Kind kind;
    };
    // The bare task has every field the edits need, but at the top level instead of under "task",
    // and must still fail. The task without its change time shows that updatedAt is required by
    // all three edits, though each reads a different set of fields.
    const QList<Case> cases{
        {"an empty object", FakeReply::json(200, "{}"), APIError::Kind::decoding},
        {"a null task", FakeReply::json(200, R"({"task":null})"), APIError::Kind::decoding},
        {"a bare task",
         FakeReply::json(200, R"({"id":"abc","title":"T","status":"done","updatedAt":"u","executor":{"type":"human"}})"),
         APIError::Kind::decoding},
        {"a task without its change time",
         FakeReply::json(200, R"({"task":{"id":"abc","title":"T","status":"done","executor":{"type":"human"}}})"),
         APIError::Kind::decoding},
        {"an error body", FakeReply::json(404, R"({"error":"Task not found.","code":"not_found"})"), APIError::Kind::http},
    };
    for (qsizetype operation = 0; operation < operations.size(); ++operation) {
        for (const Case &c : cases) {
            // Calls carry no name, so the trace gives the operation's index in the list above: 0
            // for the inline edit, 1 for the assignment, 2 for the status.
            SCOPED_TRACE(std::string(c.name) + " for operation " + std::to_string(operation));
            service.enqueue(c.reply);
            const std::optional<APIError> error = apiFailure(operations[operation](tasks));
            // ASSERT leaves the test body at once, which keeps the lines below from dereferencing
            // an empty optional. The remaining combinations are then not run.
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), c.kind);
            if (c.kind == APIError::Kind::http) {
                EXPECT_EQ(error->message(), u"Task not found."_s);
            }
        }
    }
}

// A reply with status 200 and "ok":false must surface as a TaskServiceError of kind refused, not
// as a result and not as an APIError. The error also names its caller, using the same label that
// the request sends in its x-corvane-caller header.
TEST_F(TaskActionTest, AReplyThatSaysItWasNotDoneIsAFailure)
{
    struct Case {
        const char *name;
        Call operation;
        QByteArray caller;
        QString description;
    };
    const QString serviceMessage = u"Resolve the merge conflicts first."_s;
    // Shown where the reply's own message isn't used. Taking it from the constant keeps the test
    // valid if the wording changes.
    const QString fixed = TaskServiceError::refusedSentence.toString();
    // Task creation appears twice because the standard and the deep mode are separate cases of
    // sending the request; a refusal must read the same in both.
    const QList<Case> cases{
        {"merge", call([](TaskService &s) { return s.mergeTask(u"abc"_s); }), "TasksViewModel.action.merge", serviceMessage},
        {"hand-off", call([](TaskService &s) { return s.handoffTask(u"abc"_s, TaskHandoffAction::takeOver); }),
         "TasksViewModel.action.handoff", serviceMessage},
        {"delete", call([](TaskService &s) { return s.deleteTask(u"abc"_s); }), "TasksViewModel.action.delete",
         serviceMessage},
        {"feedback", call([](TaskService &s) { return s.sendFeedback(u"abc"_s, u"More tests"_s); }),
         "TasksViewModel.action.feedback", serviceMessage},
        {"details", call([](TaskService &s) { return s.updateTaskDetails(u"abc"_s, u"T"_s, u"D"_s); }),
         "TasksViewModel.updateDetails", serviceMessage},
        {"link", call([](TaskService &s) { return s.linkPullRequest(u"abc"_s, u"c1"_s, 42); }),
         "TasksViewModel.pullRequest.link", fixed},
        {"create pull request", call([](TaskService &s) { return s.createPullRequest(u"abc"_s); }),
         "TasksViewModel.pullRequest.create", fixed},
        {"unlink", call([](TaskService &s) { return s.unlinkPullRequest(u"abc"_s); }),
         "TasksViewModel.pullRequest.unlink", fixed},
        {"applied changes",
         call([](TaskService &s) { return s.recordAppliedChanges(u"abc"_s, u"s1"_s, {u"c1"_s}, u"main"_s); }),
         "TasksViewModel.recordAppliedChanges", fixed},
        {"validation",
         call([](TaskService &s) { return s.recordNativeValidation(u"abc"_s, u"h1"_s, u"passed"_s, std::nullopt); }),
         "TasksViewModel.nativeValidation", fixed},
        {"creation", call([](TaskService &s) { return s.createTask(newTask(TaskExecutionMode::standard)); }),
         "TasksViewModel.create", serviceMessage},
        {"creation as a form", call([](TaskService &s) { return s.createTask(newTask(TaskExecutionMode::deep)); }),
         "TasksViewModel.create", serviceMessage},
        {"inline edit",
         call([](TaskService &s) { return s.updateInlineField(u"abc"_s, TaskInlineEditField::title, u"T"_s); }),
         "TasksViewModel.updateInline", serviceMessage},
        {"assignment", call([](TaskService &s) { return s.assignTask(u"abc"_s, ExecutorType::corvane, std::nullopt); }),
         "TasksViewModel.assign", serviceMessage},
        {"status", call([](TaskService &s) { return s.updateStatus(u"abc"_s, TaskStatus::done); }),
         "TasksViewModel.updateStatus", serviceMessage},
    };
    // The action replies and the task envelopes carry a text; the other
    // records leave it unread.
    service.setHandler([](const RecordedRequest &) {
        // The reply has no task, so the envelope calls must look at the flag before they ask for
        // the task. In the other order, creation, inline edit, assignment and status would end in
        // a decoding error and the service's message would be lost.
        return FakeReply::json(200, R"({"ok":false,"message":"Resolve the merge conflicts first."})");
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TaskServiceError> error = failure<TaskServiceError>(c.operation(tasks));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), TaskServiceError::Kind::refused);
        EXPECT_EQ(error->caller(), QString::fromUtf8(c.caller));
        EXPECT_EQ(error->errorDescription(), c.description);
    }
}

// Pins how the flag and the task combine for the calls that return a task. The flag is optional
// here, unlike in the action replies: missing, null and true all let the task through, false
// refuses even beside a complete task, and any other type is a decoding failure.
TEST_F(TaskActionTest, AnEnvelopesOkFlagIsReadBesideItsTask)
{
    const QList<Call> operations{
        call([](TaskService &s) { return s.createTask(newTask(TaskExecutionMode::standard)); }),
        call([](TaskService &s) { return s.updateInlineField(u"abc"_s, TaskInlineEditField::title, u"T"_s); }),
        call([](TaskService &s) { return s.assignTask(u"abc"_s, ExecutorType::corvane, std::nullopt); }),
        call([](TaskService &s) { return s.updateStatus(u"abc"_s, TaskStatus::done); }),
    };
    // A task that fits every envelope.
    const QByteArray task = R"("task":{"id":"abc","title":"T","status":"done","updatedAt":"u",)"
                            R"("executor":{"type":"corvane"},"attentionRequired":false,"validationStatus":"none",)"
                            R"("priority":"normal","createdAt":"c"})";
    enum class Outcome { done, refused, undecodable };
    struct Case {
        const char *name;
        QByteArray body;
        Outcome outcome;
    };
    // Each row changes one thing. The text "false" must not be taken for a refusal, nor for
    // success: it fails to decode. An "ok":true without a task fails too, since the flag can't
    // stand in for the value the caller is owed.
    const QList<Case> cases{
        {"no flag", "{" + task + "}", Outcome::done},
        {"done", R"({"ok":true,)" + task + "}", Outcome::done},
        {"a null flag", R"({"ok":null,)" + task + "}", Outcome::done},
        {"refused beside its task", R"({"ok":false,)" + task + "}", Outcome::refused},
        {"refused with a blank message", R"({"ok":false,"message":"  "})", Outcome::refused},
        {"a text flag", R"({"ok":"false",)" + task + "}", Outcome::undecodable},
        {"done without the task", R"({"ok":true})", Outcome::undecodable},
    };
    for (qsizetype operation = 0; operation < operations.size(); ++operation) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " for operation " + std::to_string(operation));
            service.enqueue(FakeReply::json(200, c.body));
            switch (c.outcome) {
            case Outcome::done:
                EXPECT_NO_THROW(run(operations[operation](tasks)));
                break;
            case Outcome::refused: {
                const std::optional<TaskServiceError> error = failure<TaskServiceError>(operations[operation](tasks));
                ASSERT_TRUE(error);
                // Both refusals end in the fixed sentence: the first has no message at all, the
                // second only two spaces, which count as none. Otherwise the user would be shown
                // an empty error.
                EXPECT_EQ(error->errorDescription(), TaskServiceError::refusedSentence.toString());
                break;
            }
            case Outcome::undecodable: {
                const std::optional<APIError> error = apiFailure(operations[operation](tasks));
                ASSERT_TRUE(error);
                EXPECT_EQ(error->kind(), APIError::Kind::decoding);
                break;
            }
            }
        }
    }
}

// Here "ok" is required, so a missing or null flag is an error, while envelopes and pull request
// changes accept both. The retry call stands for the actions that return a TaskActionResponse.
TEST_F(TaskActionTest, AnActionReplyMustBeAnObjectWithAnOkFlag)
{
    struct Case {
        const char *name;
        FakeReply reply;
        APIError::Kind kind;
    };
    // Types are strict: 1 is not accepted as a boolean, nor 12.5 or "12" as a pull request number.
    // An optional record must be complete once it is present, so a hand-off without its branch
    // fails the whole reply even though "ok" is true.
    const QList<Case> cases{
        {"an empty body", FakeReply::json(200, ""), APIError::Kind::decoding},
        {"a list", FakeReply::json(200, "[]"), APIError::Kind::decoding},
        {"no ok", FakeReply::json(200, R"({"taskId":"abc"})"), APIError::Kind::decoding},
        {"a null ok", FakeReply::json(200, R"({"ok":null})"), APIError::Kind::decoding},
        {"a text ok", FakeReply::json(200, R"({"ok":"true"})"), APIError::Kind::decoding},
        {"a number for a flag", FakeReply::json(200, R"({"ok":true,"deleted":1})"), APIError::Kind::decoding},
        {"a hand-off without its branch",
         FakeReply::json(200, R"({"ok":true,"handoff":{"state":"open","pullRequestUrl":"u","pullRequestNumber":12}})"),
         APIError::Kind::decoding},
        {"a fractional number",
         FakeReply::json(200, R"({"ok":true,"handoff":{"state":"s","pullRequestUrl":"u","pullRequestNumber":12.5,"branch":"b"}})"),
         APIError::Kind::decoding},
        {"a number as text",
         FakeReply::json(200, R"({"ok":true,"handoff":{"state":"s","pullRequestUrl":"u","pullRequestNumber":"12","branch":"b"}})"),
         APIError::Kind::decoding},
        {"an error body", FakeReply::json(409, R"({"error":"The task is already running.","code":"task_running"})"),
         APIError::Kind::http},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.enqueue(c.reply);
        const std::optional<APIError> error = apiFailure(tasks.retryTask(u"abc"_s));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        // Only the HTTP failure has a status, a text and a code to compare; the text comes from
        // the body's "error" key and the code from "code".
        if (c.kind == APIError::Kind::http) {
            EXPECT_EQ(error->statusCode(), 409);
            EXPECT_EQ(error->message(), u"The task is already running."_s);
            EXPECT_EQ(error->code(), u"task_running"_s);
        }
    }
}

// Separates a record that is present but empty from one that is absent: "preview":{} gives a
// default TaskActionPreviewDTO, "preview":null gives none.
TEST_F(TaskActionTest, AnActionReplyReadsItsOptionalRecords)
{
    service.enqueue(FakeReply::json(
        200, R"({"ok":true,"deleted":null,"preview":{},"handoff":{"state":"open","pullRequestUrl":"https://gh/pr/12",)"
             R"("pullRequestNumber":12,"branch":"corvane/abc","commitCount":null,"headSha":"f00","unknown":[1]}})"));
    service.enqueue(FakeReply::json(200, R"({"ok":true,"preview":null})"));

    // The members not named here must be unset: "deleted" and "commitCount" arrive as null, taskId
    // doesn't arrive, and the unknown list inside the hand-off is skipped.
    EXPECT_EQ(run(tasks.handoffTask(u"abc"_s, TaskHandoffAction::takeOver)),
              (TaskActionResponse{.ok = true,
                                  .preview = TaskActionPreviewDTO{},
                                  .handoff = TaskHandoffDTO{.state = u"open"_s,
                                                            .pullRequestUrl = u"https://gh/pr/12"_s,
                                                            .pullRequestNumber = 12,
                                                            .branch = u"corvane/abc"_s,
                                                            .headSha = u"f00"_s}}));
    EXPECT_EQ(run(tasks.stopTask(u"abc"_s)), TaskActionResponse{.ok = true});
}

// Runs the four pull request calls in turn and only afterwards inspects the requests, so the
// queue, the calls and the indexes below must keep the same order.
TEST_F(TaskActionTest, PullRequestsAreListedLinkedCreatedAndUnlinked)
{
    service.enqueue(FakeReply::json(
        200, R"({"pullRequests":[)"
             R"({"repositoryConnectionId":"rc_1","repository":"acme/app","number":42,"title":"Fix","author":"kim","state":"open","updatedAt":"u"},)"
             R"({"repositoryConnectionId":"rc_1","repository":"acme/app","number":7,"title":"Old","author":"lee","state":"closed","updatedAt":"v"}]})"));
    // The three changes accept an empty object, a null flag and a true one alike: for them just an
    // explicit false is a refusal.
    service.enqueue(FakeReply::json(200, "{}"));
    service.enqueue(FakeReply::json(200, R"({"ok":null})"));
    service.enqueue(FakeReply::json(200, R"({"ok":true})"));

    const QList<TaskPullRequestSummary> candidates = run(tasks.listPullRequests(u"abc"_s));
    run(tasks.linkPullRequest(u"abc"_s, u"c1"_s, 42));
    run(tasks.createPullRequest(u"abc"_s));
    run(tasks.unlinkPullRequest(u"abc"_s));

    ASSERT_EQ(candidates.size(), 2);
    // The id is put together from the connection and the number, so "rc_1" and 42 give "rc_1:42".
    // Two entries of one repository stay distinct through the number alone.
    EXPECT_EQ(candidates[0].id(), u"rc_1:42"_s);
    EXPECT_EQ(candidates[1].id(), u"rc_1:7"_s);
    EXPECT_EQ(candidates[1].author, u"lee"_s);

    const QList<RecordedRequest> requests = service.requests();
    // Stops the test before the indexing below could run past the end if a request were missing or
    // sent twice.
    ASSERT_EQ(requests.size(), 4);
    const QByteArray path = "/api/v1/tasks/abc/pull-request";
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("x-corvane-caller"), "TasksViewModel.pullRequest.list");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].header("x-corvane-caller"), "TasksViewModel.pullRequest.link");
    // Compares raw bytes, unlike the parsed comparisons elsewhere, so key order and spacing count,
    // and the number must be sent as 42, not as "42".
    EXPECT_EQ(requests[1].body, R"({"repositoryConnectionId":"c1","number":42})");
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].header("x-corvane-caller"), "TasksViewModel.pullRequest.create");
    EXPECT_EQ(requests[2].body, R"({"action":"create"})");
    EXPECT_EQ(requests[3].method, "DELETE");
    EXPECT_EQ(requests[3].header("x-corvane-caller"), "TasksViewModel.pullRequest.unlink");
    EXPECT_TRUE(requests[3].body.isEmpty());
    EXPECT_FALSE(requests[3].hasHeader("content-type"));
    // All four share one path; the method, and for the two POSTs the body, is what tells them
    // apart.
    for (const RecordedRequest &request : requests) {
        EXPECT_EQ(request.target, path);
        EXPECT_FALSE(request.hasHeader("x-corvane-poll-tick-id"));
    }
}

// Listing needs the "pullRequests" array and every field of each element, so one bad element fails
// the whole list instead of being dropped. A change needs at least a JSON object.
TEST_F(TaskActionTest, PullRequestRepliesOfTheWrongShapeFail)
{
    struct Case {
        const char *name;
        Call operation;
        const char *body;
    };
    const Call list = call([](TaskService &s) { return s.listPullRequests(u"abc"_s); });
    const Call unlink = call([](TaskService &s) { return s.unlinkPullRequest(u"abc"_s); });
    const QList<Case> cases{
        {"no list", list, "{}"},
        {"a null list", list, R"({"pullRequests":null})"},
        {"an element without author", list,
         R"({"pullRequests":[{"repositoryConnectionId":"rc","repository":"r","number":1,"title":"t","state":"s","updatedAt":"u"}]})"},
        {"a number as text", list,
         R"({"pullRequests":[{"repositoryConnectionId":"rc","repository":"r","number":"42","title":"t","author":"a","state":"s","updatedAt":"u"}]})"},
        {"an empty mutation reply", unlink, ""},
        {"a list as mutation reply", unlink, "[]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.enqueue(FakeReply::json(200, c.body));
        const std::optional<APIError> error = apiFailure(c.operation(tasks));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::decoding);
    }
    // An empty list is a valid answer, in contrast to the missing and null lists above.
    service.enqueue(FakeReply::json(200, R"({"pullRequests":[]})"));
    EXPECT_TRUE(run(tasks.listPullRequests(u"abc"_s)).isEmpty());
}

// Covers the reports about work done on the user's machine. The two verification calls share a
// path and are told apart by "kind" in the body and by their caller label.
TEST_F(TaskActionTest, AppliedChangesAndVerificationsAreReported)
{
    service.enqueue(FakeReply::json(200, "{}"));
    // Recording applied changes accepts even an array as its reply, which the pull request changes
    // reject. An empty body is still an error, as the end of this test shows.
    service.enqueue(FakeReply::json(200, "[]"));
    service.enqueue(FakeReply::json(200, R"({"ok":true})"));
    service.enqueue(FakeReply::json(200, R"({"ok":true,"reconciled":false})"));

    // No commits must be sent as an empty array, not left out. The next call lists c2 before c1 to
    // show that the given order is kept and not sorted.
    run(tasks.recordAppliedChanges(u"abc"_s, u"s1"_s, {}, u"main"_s));
    run(tasks.recordAppliedChanges(u"abc"_s, u"s2"_s, {u"c2"_s, u"c1"_s}, u"feature/x"_s));
    // The summary is std::nullopt and so its key is absent from the expected body, while the
    // validation further down sends one. The reply leaves out "reconciled", which must then stay
    // unset rather than become false.
    const NativeVerificationResponse preview =
        run(tasks.recordPreviewVerification(u"abc"_s, u"h1"_s, u"passed"_s, std::nullopt, u"ios_simulator"_s));
    const NativeVerificationResponse validation =
        run(tasks.recordNativeValidation(u"abc"_s, u"h2"_s, u"failed"_s, u"The build failed."_s));

    EXPECT_EQ(preview, NativeVerificationResponse{.ok = true});
    EXPECT_EQ(validation, (NativeVerificationResponse{.ok = true, .reconciled = false}));
    struct Expected {
        QByteArray path;
        QByteArray caller;
        const char *body;
    };
    const Expected expected[] = {
        {"/api/v1/tasks/abc/apply-changes", "TasksViewModel.recordAppliedChanges",
         R"({"sourceSha":"s1","commits":[],"destinationBranch":"main"})"},
        {"/api/v1/tasks/abc/apply-changes", "TasksViewModel.recordAppliedChanges",
         R"({"sourceSha":"s2","commits":["c2","c1"],"destinationBranch":"feature/x"})"},
        {"/api/v1/tasks/abc/native-verification", "TasksViewModel.nativeVerification",
         R"({"headSha":"h1","status":"passed","kind":"preview","platform":"ios_simulator"})"},
        {"/api/v1/tasks/abc/native-verification", "TasksViewModel.nativeValidation",
         R"({"headSha":"h2","status":"failed","summary":"The build failed.","kind":"validation"})"},
    };
    const QList<RecordedRequest> requests = service.requests();
    ASSERT_EQ(requests.size(), 4);
    // Pairs requests with expectations by index; the size check above keeps the fixed bound of
    // four valid for both.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].body);
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, expected[i].path);
        EXPECT_EQ(requests[i].header("x-corvane-caller"), expected[i].caller);
        EXPECT_EQ(requests[i].header("content-type"), "application/json");
        EXPECT_EQ(jsonBody(requests[i]), jsonObject(expected[i].body));
        EXPECT_FALSE(requests[i].hasHeader("x-corvane-poll-tick-id"));
    }

    // Verification replies are read strictly: no body, text that isn't JSON, a missing flag and a
    // number for a flag each fail to decode. "reconciled":true doesn't make up for the missing
    // "ok".
    for (const char *body : {"", "not json", R"({"reconciled":true})", R"({"ok":1})"}) {
        SCOPED_TRACE(body);
        service.enqueue(FakeReply::json(200, body));
        const std::optional<APIError> error =
            apiFailure(tasks.recordPreviewVerification(u"abc"_s, u"h"_s, u"passed"_s, std::nullopt, u"macos"_s));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::decoding);
    }
    service.enqueue(FakeReply::json(200, ""));
    const std::optional<APIError> empty = apiFailure(tasks.recordAppliedChanges(u"abc"_s, u"s"_s, {}, u"main"_s));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->kind(), APIError::Kind::decoding);
}

} // namespace
