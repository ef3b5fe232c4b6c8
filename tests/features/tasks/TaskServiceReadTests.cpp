/*
 * Checks the read calls of TaskService against a fake HTTP service: what a call puts on the wire,
 * and what a reply or a failure turns into. A test queues or routes replies, runs the coroutine
 * with run or apiFailure, and then inspects the recorded requests. Queued replies are handed out
 * in order, so they must be queued in the order of the calls. Reading a list also leaves state
 * behind in the thread's TaskListDecoder, which is why several tests send a series of replies that
 * build on one another. Tests of overlapping calls start all of them before waiting for the first.
 */
#include "TaskServiceTestSupport.h"

#include "core/APIError.h"
#include "features/tasks/private/TaskListDecoder.h"

#include <QUrlQuery>

#include <variant>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace {

QStringList idsOf(const QList<TaskDTO> &list)
{
    QStringList ids;
    for (const TaskDTO &task : list)
        ids.append(task.id);
    return ids;
}

using TaskListReadTest = TaskServiceTest;

TEST(TaskListPathTest, WritesOnlyTheItemsThatNarrowTheList)
{
    struct Case {
        std::optional<QString> repositoryId;
        bool archived;
        TaskOwnershipFilter filter;
        QString expected;
    };
    // Items appear in a fixed order: repositoryId, archived, filter. The defaults, not archived
    // and all owners, are left out, and an empty repository id counts as none. A plus is written
    // as %2B because many servers read a bare plus in a query as a space.
    const QList<Case> cases{
        {std::nullopt, false, TaskOwnershipFilter::all, u"/api/v1/tasks"_s},
        {u"r1"_s, true, TaskOwnershipFilter::createdByMe, u"/api/v1/tasks?repositoryId=r1&archived=true&filter=created_by_me"_s},
        {std::nullopt, false, TaskOwnershipFilter::assignedToMe, u"/api/v1/tasks?filter=assigned_to_me"_s},
        {u""_s, false, TaskOwnershipFilter::all, u"/api/v1/tasks"_s},
        {u""_s, true, TaskOwnershipFilter::all, u"/api/v1/tasks?archived=true"_s},
        // A value can never end its item or start another.
        {u"a&b=c+d#e f"_s, false, TaskOwnershipFilter::all, u"/api/v1/tasks?repositoryId=a%26b%3Dc%2Bd%23e%20f"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TaskService::listPath(c.repositoryId, c.archived, c.filter), c.expected)
            << c.expected.toStdString();
    }
}

TEST_F(TaskListReadTest, ListsTheChosenRepositorysTasksWithTheListLabelPollTickAndWorkspace)
{
    // The reply holds more than was asked for: t2 without r1, t3 in r2 and t5 in "R1". Just t1 and
    // t4 may come back, so the service filters the reply by repository itself, and the comparison
    // is case-sensitive.
    service.enqueue(FakeReply::json(
        200, listJSON({taskJSON(u"t1"_s, u"r1"_s), taskJSON(u"t2"_s), taskJSON(u"t3"_s, u"r2"_s),
                       taskJSON(u"t4"_s, u"r1"_s), taskJSON(u"t5"_s, u"R1"_s)})));

    // The last argument is the poll tick. Giving one adds the tick id header and the poll trace
    // header; a call without one sends neither.
    const QList<TaskDTO> list =
        run(tasks.listTasks(u"r1"_s, false, TaskOwnershipFilter::assignedToMe, u"tick-7"_s));

    EXPECT_EQ(idsOf(list), (QStringList{u"t1"_s, u"t4"_s}));
    const RecordedRequest request = service.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/v1/tasks?repositoryId=r1&filter=assigned_to_me");
    EXPECT_EQ(request.header("x-corvane-caller"), "TasksViewModel.list");
    EXPECT_EQ(request.header("x-corvane-poll-tick-id"), "tick-7");
    EXPECT_EQ(request.header("x-corvane-poll-trace"), "1");
    EXPECT_TRUE(request.hasHeader("x-corvane-request-id"));
    EXPECT_EQ(request.header("x-workspace-id"), "ws-a");
    EXPECT_EQ(request.header("authorization"), "Bearer token-abc");
    EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(TaskListReadTest, AHostileRepositoryIdStaysOneQueryValueOnTheWire)
{
    // Written unescaped, this id would add an archived and a filter item to the query, and
    // everything after the # would be cut off as a fragment.
    const QString hostile = u"r1&archived=true&filter=created_by_me#x+y z"_s;
    // The first task carries the same raw id, so it survives the filter on the reply only if that
    // filter compares the unencoded text.
    service.enqueue(FakeReply::json(200, listJSON({taskJSON(u"t1"_s, hostile), taskJSON(u"t2"_s, u"r1"_s)})));

    const QList<TaskDTO> list = run(tasks.listTasks(hostile, false, TaskOwnershipFilter::all));

    EXPECT_EQ(idsOf(list), QStringList{u"t1"_s});
    const RecordedRequest request = service.lastRequest();
    // The query is optional, and it is dereferenced on the next line.
    ASSERT_TRUE(request.query);
    const QUrlQuery query(QString::fromUtf8(*request.query));
    // Full decoding undoes the percent escapes, so one item with the original text proves that the
    // value came through whole and brought no second item with it.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 1);
    EXPECT_EQ(query.queryItemValue(u"repositoryId"_s, QUrl::FullyDecoded), hostile);
}

TEST_F(TaskListReadTest, AListWhoseFiltersCannotBeWrittenIsNeverSent)
{
    const QString broken = u"r"_s + QChar(0xD800); // a lone surrogate is no text a URL can carry

    // Archived is set to true, so leaving out just the bad repository item would still give a
    // valid but wider request. The call has to fail instead.
    const std::optional<APIError> error = apiFailure(tasks.listTasks(broken, true, TaskOwnershipFilter::all));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), APIError::Kind::invalidURL);
    // No reply was queued: the error arises while the path is built, before anything reaches the
    // network.
    EXPECT_EQ(service.requestCount(), 0);
}

TEST_F(TaskListReadTest, AListReplyIsReadWholeOrFails)
{
    struct Case {
        const char *name;
        FakeReply reply;
        // No value means that the read must succeed.
        std::optional<APIError::Kind> failure;
        // Compared just for http failures; the decoding cases leave it at 0.
        qint64 status = 0;
    };
    // An empty list is a valid answer, but a missing or null list is not, and unknown keys are
    // ignored. One task with an unknown status fails the whole reply instead of dropping out of
    // the list unnoticed.
    const QList<Case> cases{
        {"an empty list", FakeReply::json(200, R"({"tasks":[]})"), std::nullopt},
        {"an extra key", FakeReply::json(200, listJSON({taskJSON(u"t1"_s)}).replace("{\"tasks\"", "{\"next\":1,\"tasks\"")),
         std::nullopt},
        {"no tasks key", FakeReply::json(200, "{}"), APIError::Kind::decoding},
        {"null tasks", FakeReply::json(200, R"({"tasks":null})"), APIError::Kind::decoding},
        {"a bare list", FakeReply::json(200, "[" + taskJSON(u"t1"_s) + "]"), APIError::Kind::decoding},
        {"one unknown status", FakeReply::json(200, listJSON({taskJSON(u"t1"_s), taskJSON(u"t2"_s, {}, u"blocked"_s)})),
         APIError::Kind::decoding},
        {"an error body", FakeReply::json(403, R"({"error":" Not a member of this workspace ","code":"forbidden"})"),
         APIError::Kind::http, 403},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.enqueue(c.reply);
        if (!c.failure) {
            // A failed call would surface here as an exception, so finishing without one is the
            // whole check.
            EXPECT_NO_THROW(run(tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::all)));
            continue;
        }
        const std::optional<APIError> error = apiFailure(tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::all));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), *c.failure);
        // The server's message has a space at both ends in the reply, and the error must give it
        // back trimmed. The code is passed on as it came.
        if (c.failure == APIError::Kind::http) {
            EXPECT_EQ(error->statusCode(), c.status);
            EXPECT_EQ(error->message(), u"Not a member of this workspace"_s);
            EXPECT_EQ(error->code(), u"forbidden"_s);
        }
    }
}

// The plain way to read a reply: one decode of the whole body with a required tasks key. Its
// result is the yardstick for the list reader, which reuses records from earlier replies.
struct WholeTaskList {
    QList<TaskDTO> tasks;

    static constexpr auto jsonFields() { return std::tuple{json::required("tasks", &WholeTaskList::tasks)}; }
};

// What decoding the whole reply gives, or its failure's text.
std::variant<QList<TaskDTO>, QString> decodedWhole(const QByteArray &body)
{
    // Only decoding errors become text. Any other exception leaves the function and fails the
    // test.
    try {
        return json::decode<WholeTaskList>(body).tasks;
    } catch (const JSONDecodingError &error) {
        return error.errorDescription();
    }
}

TEST_F(TaskListReadTest, APolledListReadsLikeTheWholeReplyWhateverChangedSinceTheLastOne)
{
    // The same bytes are used again in later steps, so an unchanged task is identical byte for
    // byte and can be recognised from the reply before.
    const QByteArray t1 = taskJSON(u"t1"_s, u"r1"_s);
    const QByteArray t2 = taskJSON(u"t2"_s);
    const QByteArray t3 = taskJSON(u"t3"_s, u"r2"_s);
    QByteArray t2Renamed = t2;
    // This relies on taskJSON giving the task the title "Task t2". If that text were absent,
    // nothing would be replaced and the step would test an unchanged task.
    t2Renamed.replace("Task t2", "Task two");
    QByteArray t2NotUTF8 = t2;
    // The byte 0xFF never occurs in valid UTF-8, so the task is broken at the level of its text
    // although its JSON structure is intact.
    t2NotUTF8.replace("Task t2", "Task \xff");
    struct Step {
        const char *name;
        QByteArray body;
    };
    // Each step's reply follows the one before it.
    const QList<Step> steps{
        {"the first list", listJSON({t1, t2, t3})},
        {"the same list", listJSON({t1, t2, t3})},
        {"one task changed", listJSON({t1, t2Renamed, t3})},
        {"one task more at the top", listJSON({t3, t1, t2Renamed, t3})},
        {"one task fewer", listJSON({t1, t2Renamed})},
        {"two tasks trading places", listJSON({t2Renamed, t1})},
        {"spaces between the tasks", "{ \"tasks\" : [ " + t2Renamed + " ,\n" + t1 + " ] }"},
        {"another key before the list", "{\"next\":{\"cursor\":[1,2]},\"tasks\":[" + t1 + "]}"},
        {"the list key written with an escape", "{\"ta\\u0073ks\":[" + t1 + "," + t2 + "]}"},
        {"the list key twice, the last wins", "{\"tasks\":[" + t3 + "],\"tasks\":[" + t1 + "," + t2 + "]}"},
        {"the list key twice, the first list not JSON", "{\"tasks\":[{\"id\" 1}],\"tasks\":[" + t1 + "]}"},
        {"a changed task that is not UTF-8", listJSON({t1, t2NotUTF8})},
        {"an empty list", R"({"tasks":[]})"},
        {"the first list again", listJSON({t1, t2, t3})},
        {"a changed task with an unknown status", listJSON({t1, taskJSON(u"t2"_s, {}, u"blocked"_s), t3})},
        {"broken text outside the list", "{\"tasks\":[" + t1 + "],\"x\":tru}"},
        {"a task that is no object", "{\"tasks\":[" + t1 + ",7]}"},
        {"a list that does not end", "{\"tasks\":[" + t1 + ","},
        {"more after the reply", listJSON({t1}) + "{}"},
        {"the first list once more", listJSON({t1, t2, t3})},
        // Read alone, the second task's wrong type would be met before the
        // third's broken syntax, which the whole reply reports.
        {"a wrong type before broken syntax",
         listJSON({t1, taskJSON(u"t2"_s).replace("\"status\":\"todo\"", "\"status\":7"), "{\"id\":\"t3\",\"title\",1}"})},
        {"after failures, the first list", listJSON({t1, t2, t3})},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        service.enqueue(FakeReply::json(200, step.body));
        // The expectation is computed from the same body instead of being written out, so the two
        // ways of reading are held to the same records and the same errors.
        const std::variant<QList<TaskDTO>, QString> wanted = decodedWhole(step.body);
        // A null pointer here means that the variant holds the failure's text, and the step goes
        // on to the error checks below.
        if (const QList<TaskDTO> *rows = std::get_if<QList<TaskDTO>>(&wanted)) {
            EXPECT_EQ(run(tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::all)), *rows);
            continue;
        }
        const std::optional<APIError> error = apiFailure(tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::all));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::decoding);
        // The error's message may put words of its own around the decoder's text, so that text has
        // to be contained in it, not equal to it.
        EXPECT_TRUE(error->message().contains(std::get<QString>(wanted))) << error->message().toStdString();
    }
}

TEST_F(TaskListReadTest, ATaskThatCameBackUnchangedIsTheRecordReadBefore)
{
    const QByteArray t1 = taskJSON(u"t1"_s);
    const QByteArray t2 = taskJSON(u"t2"_s);
    service.enqueue(FakeReply::json(200, listJSON({t1, t2})));
    // This list lives to the end of the test. Its strings keep their memory, so no other text can
    // turn up at the same address and make the pointer comparisons below meaningless.
    const QList<TaskDTO> first = run(tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::all));

    // t1 moves down behind a new task and t2 changes.
    service.enqueue(FakeReply::json(200, listJSON({taskJSON(u"t0"_s), t1, taskJSON(u"t2"_s, {}, u"working"_s)})));
    const QList<TaskDTO> second = run(tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::all));

    // The order is asserted first because the checks below go by position. Equal constData()
    // pointers mean that two QStrings share one buffer, which happens when one is a copy of the
    // other.
    ASSERT_EQ(idsOf(second), (QStringList{u"t0"_s, u"t1"_s, u"t2"_s}));
    // Shared texts: comparing it with the row shown costs next to nothing.
    EXPECT_EQ(second[1].title.constData(), first[0].title.constData());
    // The title of t2 reads the same in both replies, but its status changed. The task is decoded
    // again as a whole and its title gets a buffer of its own.
    EXPECT_NE(second[2].title.constData(), first[1].title.constData());
    EXPECT_EQ(second[2].status, TaskStatus::working);

    // Another list's reply that holds the same task reuses it too, and the
    // first list's reply is still kept afterwards.
    service.enqueue(FakeReply::json(200, listJSON({t1})));
    // The archived flag makes this a different list with a different path, yet t1 arrives with the
    // same bytes and is matched by them.
    const QList<TaskDTO> archived = run(tasks.listTasks(std::nullopt, true, TaskOwnershipFilter::all));
    EXPECT_EQ(archived[0].title.constData(), first[0].title.constData());
    service.enqueue(FakeReply::json(200, listJSON({taskJSON(u"t0"_s), t1, taskJSON(u"t9"_s)})));
    const QList<TaskDTO> third = run(tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::all));
    EXPECT_EQ(third[1].title.constData(), first[0].title.constData());
}

TEST_F(TaskListReadTest, ARecordIsKnownAsACopyOnlyWhileTheListItCameFromIsKept)
{
    const QByteArray t1 = taskJSON(u"t1"_s);
    const QByteArray t2 = taskJSON(u"t2"_s);
    service.enqueue(FakeReply::json(200, listJSON({t1, t2})));
    const QList<TaskDTO> first = run(tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::all));
    service.enqueue(FakeReply::json(200, listJSON({t1, taskJSON(u"t2"_s, {}, u"working"_s)})));
    const QList<TaskDTO> second = run(tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::all));

    // The decoder belongs to the current thread, so this is the instance that read the replies
    // above just because they were decoded on this thread too.
    const TaskListDecoder &decoder = TaskListDecoder::forThisThread();
    // For a list it handed out, the decoder gives one number per record: the address of the
    // earlier record it was copied from, or 0 if it was decoded anew. Here t1 points to the first
    // list's t1, and t2 has 0 because its status changed.
    const QList<quintptr> *sources = decoder.copiedFrom(second);
    ASSERT_NE(sources, nullptr);
    EXPECT_EQ((*sources)[0], reinterpret_cast<quintptr>(&first[0]));
    EXPECT_EQ((*sources)[1], quintptr(0));
    // A list the decoder did not hand out is not known.
    const QList<TaskDTO> copy(second.cbegin(), second.cend());
    EXPECT_EQ(decoder.copiedFrom(copy), nullptr);

    // Two more replies and the first one is no longer kept: its records may
    // go, and their addresses come back for other records.
    for (const char *id : {"t3", "t4"}) {
        service.enqueue(FakeReply::json(200, listJSON({taskJSON(QString::fromLatin1(id))})));
        run(tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::all));
    }
    // The second list is still known, but the address has been withdrawn. The test itself still
    // holds the first list, so the 0 comes from what the decoder keeps and not from the memory
    // being freed.
    sources = decoder.copiedFrom(second);
    ASSERT_NE(sources, nullptr);
    EXPECT_EQ((*sources)[0], quintptr(0));
}

TEST_F(TaskListReadTest, OverlappingIdenticalCallsShareOneRequestAndALaterCallSendsAgain)
{
    FakeReply slow = FakeReply::json(200, listJSON({taskJSON(u"t1"_s, u"r1"_s), taskJSON(u"t2"_s, u"r2"_s)}));
    // The delay keeps the first request open while the second call starts. Without it the calls
    // might not overlap and there would be nothing to share.
    slow.delay = 150ms;
    service.enqueue(slow);
    // The second reply is empty, so a call that wrongly sent its own request would return no tasks
    // and be noticed.
    service.enqueue(FakeReply::json(200, listJSON({})));

    QCoro::Task<QList<TaskDTO>> first = tasks.listTasks(u"r1"_s, false, TaskOwnershipFilter::all, u"tick-1"_s);
    // Just the poll tick differs. It is not part of what makes two calls identical, so this one
    // joins the request already on its way.
    QCoro::Task<QList<TaskDTO>> second = tasks.listTasks(u"r1"_s, false, TaskOwnershipFilter::all, u"tick-2"_s);
    const QList<TaskDTO> firstList = run(std::move(first));
    const QList<TaskDTO> secondList = run(std::move(second));

    EXPECT_EQ(idsOf(firstList), QStringList{u"t1"_s});
    EXPECT_EQ(secondList, firstList);
    ASSERT_EQ(service.requestCount(), 1);
    // The starter's poll tick goes on the wire.
    EXPECT_EQ(service.lastRequest().header("x-corvane-poll-tick-id"), "tick-1");

    // Sharing ends with the reply. The same call now sends a new request and gets the empty list,
    // not the result from before.
    const QList<TaskDTO> later = run(tasks.listTasks(u"r1"_s, false, TaskOwnershipFilter::all, u"tick-3"_s));
    EXPECT_TRUE(later.isEmpty());
    EXPECT_EQ(service.requestCount(), 2);
}

TEST_F(TaskListReadTest, CallsForAnotherWorkspaceOrAnotherSliceMakeTheirOwnRequests)
{
    // Each reply names the workspace and the query it answered.
    service.setHandler([](const RecordedRequest &request) {
        // The id shows what the server saw, for example "ws-b|archived=true". A result given to
        // the wrong caller is then visible in the id alone.
        const QString id = QString::fromUtf8(request.header("x-workspace-id").value_or("none") + "|"
                                             + request.query.value_or(""));
        FakeReply reply = FakeReply::json(200, listJSON({taskJSON(id)}));
        // All five calls have to be under way together, otherwise separate requests would prove
        // nothing about sharing.
        reply.delay = 150ms;
        return reply;
    });

    // The workspace is taken when the call starts, so this list is still answered for ws-a
    // although the session changes before its reply arrives.
    QCoro::Task<QList<TaskDTO>> before = tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::all);
    session.workspace = u"ws-b"_s; // a workspace switch while the first list is on its way
    QCoro::Task<QList<TaskDTO>> after = tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::all);
    QCoro::Task<QList<TaskDTO>> archived = tasks.listTasks(std::nullopt, true, TaskOwnershipFilter::all);
    QCoro::Task<QList<TaskDTO>> mine = tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::createdByMe);
    // Same workspace and same slice as the call made right after the switch, so it shares that
    // request.
    QCoro::Task<QList<TaskDTO>> joined = tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::all);

    EXPECT_EQ(idsOf(run(std::move(before))), QStringList{u"ws-a|"_s});
    EXPECT_EQ(idsOf(run(std::move(after))), QStringList{u"ws-b|"_s});
    EXPECT_EQ(idsOf(run(std::move(archived))), QStringList{u"ws-b|archived=true"_s});
    EXPECT_EQ(idsOf(run(std::move(mine))), QStringList{u"ws-b|filter=created_by_me"_s});
    EXPECT_EQ(idsOf(run(std::move(joined))), QStringList{u"ws-b|"_s});
    // Five calls make four requests: one for ws-a and three for ws-b, where the plain list serves
    // two callers.
    EXPECT_EQ(service.requestCount(), 4);
}

TEST_F(TaskListReadTest, ASharedFailureReachesEveryWaiterAndIsNotKept)
{
    FakeReply failing = FakeReply::json(500, R"({"error":"The task store is unavailable."})");
    failing.delay = 150ms;
    service.enqueue(failing);
    // This reply is for the call after the failure. If the second caller sent a request of its
    // own, it would take this reply and succeed.
    service.enqueue(FakeReply::json(200, listJSON({taskJSON(u"t1"_s)})));

    QCoro::Task<QList<TaskDTO>> first = tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::all);
    QCoro::Task<QList<TaskDTO>> second = tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::all);
    const std::optional<APIError> firstError = apiFailure(std::move(first));
    const std::optional<APIError> secondError = apiFailure(std::move(second));

    ASSERT_TRUE(firstError && secondError);
    EXPECT_EQ(firstError->kind(), APIError::Kind::http);
    EXPECT_EQ(firstError->statusCode(), 500);
    // Both waiters get equal errors, so neither can tell that it merely joined the other's
    // request.
    EXPECT_EQ(*secondError, *firstError);
    EXPECT_EQ(service.requestCount(), 1);

    // The failure must not be remembered: the next call goes out again and gets the list queued
    // above.
    EXPECT_EQ(idsOf(run(tasks.listTasks(std::nullopt, false, TaskOwnershipFilter::all))), QStringList{u"t1"_s});
    EXPECT_EQ(service.requestCount(), 2);
}

TEST_F(TaskListReadTest, AListOnItsWayEndsNormallyAfterItsServiceIsGone)
{
    FakeReply slow = FakeReply::json(200, listJSON({taskJSON(u"t1"_s)}));
    slow.delay = 100ms;
    service.enqueue(slow);
    // A service of its own, so that it can be destroyed without touching the fixture's. The client
    // is shared and stays alive, which the pending request still needs.
    auto shortLived = std::make_unique<TaskService>(client);

    QCoro::Task<QList<TaskDTO>> pending = shortLived->listTasks(std::nullopt, false, TaskOwnershipFilter::all);
    // The reply is still up to 100 ms away. What the coroutine uses after this point must not
    // belong to the service object, and the call has to end with the list, not with an error.
    shortLived.reset();

    EXPECT_EQ(idsOf(run(std::move(pending))), QStringList{u"t1"_s});
}

TEST_F(TaskListReadTest, TaskIdsEnterThePathAsOneEncodedSegment)
{
    struct Case {
        QString id;
        QByteArray path;
    };
    // An id stays one path segment: the slash in "../admin" becomes %2F, so the path cannot climb
    // out of the tasks. An encoded ? and # keep the rest of the id from turning into a query or a
    // fragment.
    const QList<Case> cases{
        {u"abc-123"_s, "/api/v1/tasks/abc-123"},
        {u"a b"_s, "/api/v1/tasks/a%20b"},
        {u"a/b"_s, "/api/v1/tasks/a%2Fb"},
        {u"../admin"_s, "/api/v1/tasks/..%2Fadmin"},
        {u"x?y=1#z"_s, "/api/v1/tasks/x%3Fy%3D1%23z"},
    };
    // One minimal task answers all the paths. Its id differs from the ones asked for, which does
    // not matter because only the request target is checked.
    service.setHandler([](const RecordedRequest &) {
        return FakeReply::json(200, R"({"id":"t","title":"T","status":"todo","executor":{"type":"human"},)"
                                    R"("progress":{},"checks":[],"activity":[],"createdAt":"c","updatedAt":"u"})");
    });
    for (const Case &c : cases) {
        run(tasks.loadTask(c.id));
        EXPECT_EQ(service.lastRequest().target, c.path);
        EXPECT_FALSE(service.lastRequest().query);
    }

    // Escaping cannot help these ids. An empty one would leave a path without a task, and "." and
    // ".." are path navigation that URL handling may resolve away. They are refused before
    // sending.
    for (const QString &id : {u""_s, u"."_s, u".."_s}) {
        const std::optional<APIError> error = apiFailure(tasks.loadTask(id));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::invalidURL);
    }
    // The count equals the number of good ids, so the three refused ones sent nothing.
    EXPECT_EQ(service.requestCount(), cases.size());
}

TEST_F(TaskServiceTest, ReadsATaskItsLiveStateAndItsPreview)
{
    // Replies are bound to method and path here, so a call to the wrong address cannot pick up
    // another call's reply.
    service.route("GET", "/api/v1/tasks/abc",
                  FakeReply::json(200, R"({"id":"abc","title":"Fix login","status":"working","executor":{"type":"corvane"},)"
                                       R"("progress":{"summary":"Halfway"},"checks":[],"activity":[],)"
                                       R"("createdAt":"2025-05-01T09:00:00Z","updatedAt":"2025-05-02T10:00:00Z"})"));
    service.route("GET", "/api/v1/tasks/abc/live",
                  FakeReply::json(200, R"({"id":"abc","status":"needs_you","updatedAt":"u","version":"v9",)"
                                       R"("checks":{"state":"pending","count":2},"actionNeeded":{"required":true}})"));
    service.route("GET", "/api/v1/tasks/abc/preview",
                  FakeReply::json(200, R"({"preview":{"url":"https://preview.example.com"}})"));

    const TaskDetailDTO detail = run(tasks.loadTask(u"abc"_s, u"tick-d"_s));
    const TaskLiveStateDTO live = run(tasks.loadLiveState(u"abc"_s, u"tick-l"_s));
    // This call passes no tick, unlike the two before it, and its headers are checked for that
    // below.
    const std::optional<TaskPreviewDTO> preview = run(tasks.loadTaskPreview(u"abc"_s));

    EXPECT_EQ(detail.title, u"Fix login"_s);
    EXPECT_EQ(detail.progress.summary, u"Halfway"_s);
    EXPECT_EQ(live.status, TaskStatus::needsYou);
    EXPECT_EQ(live.checks.count, 2);
    ASSERT_TRUE(preview);
    // The reply gives just a url. The status is derived from it: a preview with a url and no
    // status counts as ready.
    EXPECT_EQ(preview->status, u"ready"_s);

    const QList<RecordedRequest> requests = service.requests();
    ASSERT_EQ(requests.size(), 3);
    struct Expected {
        const char *caller;
        // No value means that the header must be absent, not empty. The poll trace header has to
        // come and go together with it.
        std::optional<QByteArray> tick;
    };
    const Expected expected[] = {
        {"TasksViewModel.detail", "tick-d"},
        {"TasksViewModel.live", "tick-l"},
        {"TasksViewModel.detailPreview", std::nullopt},
    };
    // Requests are recorded in the order of the calls, so position i in both lists means the same
    // call.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].caller);
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].header("x-corvane-caller"), expected[i].caller);
        EXPECT_EQ(requests[i].header("x-corvane-poll-tick-id"), expected[i].tick);
        EXPECT_EQ(requests[i].hasHeader("x-corvane-poll-trace"), expected[i].tick.has_value());
        EXPECT_EQ(requests[i].header("x-workspace-id"), "ws-a");
    }
}

TEST_F(TaskServiceTest, APreviewReplyWithoutAPreviewIsNoPreview)
{
    struct Case {
        const char *body;
        std::optional<TaskPreviewDTO> expected;
    };
    // A missing or null preview is no preview, while an empty object is one with defaults: the
    // provider is corvane and the status is unknown. The url decides the status by its presence,
    // not its content: an empty string still gives ready, and null counts as absent and gives
    // unknown.
    const QList<Case> cases{
        {"{}", std::nullopt},
        {R"({"preview":null})", std::nullopt},
        {R"({"preview":{}})", TaskPreviewDTO{.provider = u"corvane"_s, .status = u"unknown"_s}},
        {R"({"preview":{"url":""}})", TaskPreviewDTO{.provider = u"corvane"_s, .url = u""_s, .status = u"ready"_s}},
        {R"({"preview":{"url":null,"provider":"vercel"}})", TaskPreviewDTO{.provider = u"vercel"_s, .status = u"unknown"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        service.enqueue(FakeReply::json(200, c.body));
        EXPECT_EQ(run(tasks.loadTaskPreview(u"abc"_s)), c.expected);
    }

    // A url of the wrong type is an error. Treating it like a missing preview would hide a reply
    // that could not be read.
    service.enqueue(FakeReply::json(200, R"({"preview":{"url":42}})"));
    const std::optional<APIError> error = apiFailure(tasks.loadTaskPreview(u"abc"_s));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), APIError::Kind::decoding);
}

} // namespace
