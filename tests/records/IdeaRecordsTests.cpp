/*
 * Exercises idea records in three ways: decoding and encoding as JSON, the completed check, and
 * the two steps of an inline edit. Decoding tests feed fixture or literal JSON in and compare the
 * record, the re-encoded bytes or the failure message. Edit tests take the fixture idea, build the
 * expected result by hand on a copy, and compare whole records, so a change to an unrelated field
 * also fails. One edit method makes the copy shown while a request is in flight, the other merges
 * the confirmed reply into the local idea.
 */
#include "RecordTestSupport.h"

#include "records/IdeaDTO.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace Qt::StringLiterals;
using corvane::testing::BadFixtureValue;
using corvane::testing::fixture;
using corvane::testing::fixtureWith;
using corvane::testing::RecordReplies;

namespace {

// Wraps ideas in a list so that failure messages carry an index, as in ideas[1].createdAt. A
// single idea could not show that one bad entry fails its neighbours too.
struct IdeaList {
    QList<IdeaDTO> ideas;

    static constexpr auto jsonFields() { return std::tuple{json::required("ideas", &IdeaList::ideas)}; }
};

// Decodes the fixture afresh on each call, so a test may change its copy and still compare against
// an unchanged idea later.
IdeaDTO idea()
{
    return json::decode<IdeaDTO>(fixture("idea.json"));
}

// Sets id and status and gives a constant title; the remaining fields keep their defaults. Tasks
// built here therefore differ only in what the tests vary.
IdeaTaskSummaryDTO task(const char16_t *id, TaskStatus status)
{
    return IdeaTaskSummaryDTO{.id = QString::fromUtf16(id), .title = u"Task"_s, .status = status};
}

const IdeaRelationshipSummaryDTO billing{.id = u"p1"_s, .name = u"Billing"_s};
const RepositorySummaryDTO api{.id = u"repo-2"_s, .name = u"api"_s, .fullName = u"acme/api"_s};

TEST(IdeaRecordsTest, DecodesIdeasAndLeavesAbsentKeysOutAgain)
{
    RecordReplies replies;
    const IdeaDTO full = replies.get<IdeaDTO>(fixture("idea.json"));
    EXPECT_EQ(full.goal, (IdeaRelationshipSummaryDTO{.id = u"goal-1"_s, .name = u"Reporting"_s}));
    ASSERT_TRUE(full.tasks);
    EXPECT_EQ(full.tasks->at(0), (IdeaTaskSummaryDTO{.id = u"task-3"_s,
                                                     .taskNumber = 14,
                                                     .identifier = u"ACME-14"_s,
                                                     .title = u"Render the PDF"_s,
                                                     .status = TaskStatus::done}));
    // A round trip would lose data if a field were decoded but not written, or written under
    // another key.
    EXPECT_EQ(json::decode<IdeaDTO>(json::encode(full)), full);

    // Description and goal are null here, while the tasks and repository keys are missing. Both
    // forms decode to an absent value, and encoding then omits the key instead of writing null.
    const QByteArray minimal =
        R"({"id":"idea-2","title":"Dark mode","description":null,"goal":null,"createdAt":"c","updatedAt":"u"})";
    const IdeaDTO bare = replies.get<IdeaDTO>(minimal);
    EXPECT_EQ(json::encode(bare), R"({"id":"idea-2","title":"Dark mode","createdAt":"c","updatedAt":"u"})");

    // An absent task list and an empty one are different values. The set receives three ideas and
    // keeps two, because the copy of bare equals bare; that needs equal ideas to hash alike.
    IdeaDTO noTasks = bare;
    noTasks.tasks = QList<IdeaTaskSummaryDTO>{};
    EXPECT_NE(noTasks, bare);
    EXPECT_EQ(QSet<IdeaDTO>({bare, noTasks, IdeaDTO(bare)}).size(), 2);
    EXPECT_EQ(json::encode(noTasks), R"({"id":"idea-2","title":"Dark mode","createdAt":"c","updatedAt":"u","tasks":[]})");
}

TEST(IdeaRecordsTest, FailsTheWholeListOnOneBadIdea)
{
    // Each row gives a slash-separated path into the fixture, the value to put there and the full
    // message expected. Undefined stands for a missing key and Null for a key holding null, and
    // the two produce different messages. The tasks/1 row needs at least two tasks in idea.json.
    const BadFixtureValue cases[] = {
        {u"createdAt", QJsonValue::Null, u"ideas[1].createdAt: required value is null"},
        {u"updatedAt", QJsonValue::Undefined, u"ideas[1].updatedAt: required key is missing"},
        {u"tasks/1/status", u"blocked"_s, u"ideas[1].tasks[1].status: unknown value \"blocked\""},
        {u"tasks/0/title", QJsonValue::Undefined, u"ideas[1].tasks[0].title: required key is missing"},
        {u"goal/name", QJsonValue::Undefined, u"ideas[1].goal.name: required key is missing"},
        {u"repository/fullName", QJsonValue::Null, u"ideas[1].repository.fullName: required value is null"},
        {u"tasks", QJsonObject{}, u"ideas[1].tasks: expected a list, found an object"},
    };
    RecordReplies replies;
    for (const auto &entry : cases) {
        SCOPED_TRACE(QString::fromUtf16(entry.path).toStdString());
        // The intact fixture comes first and the altered one second, so the index in the message
        // must be 1. The good idea before it does not rescue the list.
        const QByteArray list = R"({"ideas":[)" + fixture("idea.json") + ","
            + fixtureWith("idea.json", QString::fromUtf16(entry.path), entry.value) + "]}";
        EXPECT_EQ(replies.decodingFailure<IdeaList>(list), QString::fromUtf16(entry.message));
    }
}

TEST(IdeaRecordsTest, CountsAsCompletedOnlyWhenItsFirstTaskIsDone)
{
    // List order decides the outcome: done then working counts as completed, working then done
    // does not. A missing or empty list has no first task and gives false.
    const struct {
        const char *name;
        std::optional<QList<IdeaTaskSummaryDTO>> tasks;
        bool completed;
    } cases[] = {
        {"no task list", std::nullopt, false},
        {"an empty task list", QList<IdeaTaskSummaryDTO>{}, false},
        {"first done, second working", QList{task(u"a", TaskStatus::done), task(u"b", TaskStatus::working)}, true},
        {"first working, second done", QList{task(u"a", TaskStatus::working), task(u"b", TaskStatus::done)}, false},
        {"first archived", QList{task(u"a", TaskStatus::archived)}, false},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        IdeaDTO subject = idea();
        subject.tasks = entry.tasks;
        EXPECT_EQ(subject.isCompleted(), entry.completed);
    }
}

TEST(IdeaRecordsTest, MakesTheOptimisticCopyOfAnEditInFlight)
{
    const IdeaDTO start = idea();
    // Rows pass arguments that do not belong to the edited field, to prove they are ignored: the
    // title edit also receives a goal and a repository, yet only the title changes. A missing
    // value differs by field, as it leaves the title alone but clears the description.
    const struct {
        const char *name;
        IdeaInlineEditField field;
        std::optional<QString> value;
        std::optional<IdeaRelationshipSummaryDTO> goal;
        std::optional<RepositorySummaryDTO> repository;
        std::function<void(IdeaDTO &)> change;
    } cases[] = {
        {"a title", IdeaInlineEditField::title, u"PDF and CSV"_s, billing, api,
         [](IdeaDTO &i) { i.title = u"PDF and CSV"_s; }},
        {"no title", IdeaInlineEditField::title, std::nullopt, std::nullopt, std::nullopt, [](IdeaDTO &) {}},
        {"a description", IdeaInlineEditField::description, u""_s, std::nullopt, std::nullopt,
         [](IdeaDTO &i) { i.description = u""_s; }},
        {"no description", IdeaInlineEditField::description, std::nullopt, billing, std::nullopt,
         [](IdeaDTO &i) { i.description.reset(); }},
        {"a project", IdeaInlineEditField::goalId, u"not-p1"_s, billing, std::nullopt,
         [](IdeaDTO &i) {
             // The id comes from the goal passed in, p1, and not from the value not-p1, so goalId
             // and goal cannot disagree.
             i.goalId = u"p1"_s;
             i.goal = billing;
         }},
        {"no project", IdeaInlineEditField::goalId, u"goal-1"_s, std::nullopt, api,
         [](IdeaDTO &i) {
             // With no goal passed, both fields are cleared even though the value names goal-1.
             i.goalId.reset();
             i.goal.reset();
         }},
        {"a repository", IdeaInlineEditField::repositoryConnectionId, u"ignored"_s, billing, api,
         [](IdeaDTO &i) { i.repository = api; }},
        {"no repository", IdeaInlineEditField::repositoryConnectionId, u"repo-1"_s, std::nullopt, std::nullopt,
         [](IdeaDTO &i) { i.repository.reset(); }},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        IdeaDTO expected = start;
        entry.change(expected);
        EXPECT_EQ(start.applyingInlineEditValue(entry.field, entry.value, entry.goal, entry.repository), expected);
    }
    // The edit must return a changed copy. The original has to survive, since it is the state
    // before the edit.
    EXPECT_EQ(start, idea());
}

TEST(IdeaRecordsTest, MergesOnlyTheEditedFieldOfTheConfirmedIdea)
{
    const IdeaDTO local = idea();
    // The reply differs from the local idea both in the editable fields and outside them, so a
    // field copied by mistake shows up in the comparison.
    IdeaDTO returned = local;
    returned.id = u"idea-from-reply"_s;
    returned.title = u"Reply title"_s;
    returned.description = std::nullopt;
    returned.goalId = u"p1"_s;
    returned.goal = billing;
    returned.repository = api;
    returned.createdAt = u"2025-05-03T09:00:01Z"_s;
    returned.updatedAt = u"2025-05-05T10:00:00Z"_s;
    returned.tasks = QList{task(u"t9", TaskStatus::working)};

    // Creation time, update time and tasks are taken from the reply whichever field was edited.
    // The id and the other editable fields stay local, so idea-from-reply must not appear in a
    // result.
    const auto fromReply = [&](IdeaDTO expected) {
        expected.createdAt = returned.createdAt;
        expected.updatedAt = returned.updatedAt;
        expected.tasks = returned.tasks;
        return expected;
    };
    const struct {
        const char *name;
        IdeaInlineEditField field;
        std::function<void(IdeaDTO &)> change;
    } cases[] = {
        {"title", IdeaInlineEditField::title, [&](IdeaDTO &i) { i.title = returned.title; }},
        {"description", IdeaInlineEditField::description, [&](IdeaDTO &i) { i.description.reset(); }},
        {"project", IdeaInlineEditField::goalId,
         [&](IdeaDTO &i) {
             // The goal's id and its summary are merged as a pair under the one goalId edit.
             i.goalId = returned.goalId;
             i.goal = returned.goal;
         }},
        {"repository", IdeaInlineEditField::repositoryConnectionId, [&](IdeaDTO &i) { i.repository = api; }},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        IdeaDTO expected = fromReply(local);
        entry.change(expected);
        EXPECT_EQ(local.applyingInlineEdit(returned, entry.field), expected);
    }

    // A reply may lack some of the data that is normally taken over. An empty createdAt and an
    // absent task list fall back to the local values, while updatedAt still comes from the reply.
    IdeaDTO sparse = returned;
    sparse.createdAt = QString();
    sparse.tasks = std::nullopt;
    const IdeaDTO keptLocal = local.applyingInlineEdit(sparse, IdeaInlineEditField::title);
    EXPECT_EQ(keptLocal.createdAt, local.createdAt);
    EXPECT_EQ(keptLocal.tasks, local.tasks);
    EXPECT_EQ(keptLocal.updatedAt, returned.updatedAt);
    EXPECT_EQ(keptLocal.id, local.id);

    // An empty list is a real answer and replaces the local tasks; only an absent list keeps them.
    sparse.tasks = QList<IdeaTaskSummaryDTO>{};
    EXPECT_EQ(local.applyingInlineEdit(sparse, IdeaInlineEditField::title).tasks, QList<IdeaTaskSummaryDTO>{});
}

} // namespace
