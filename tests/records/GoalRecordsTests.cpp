/*
 * These tests decode a goal with its ideas and tasks, and check inline edits, task labels,
 * equality and hashing. Nearly everything starts from one fixture, read as the full detail and
 * also as an element of a list. A helper cuts the list row out of a detail, so both record types
 * can be held against the same expected values. Bad values are put in one at a time, and the
 * failure message must name their place.
 */
#include "RecordTestSupport.h"

#include "records/GoalDetailDTO.h"

#include <QSet>

#include <functional>

#include <gtest/gtest.h>

using namespace corvane;
using namespace Qt::StringLiterals;
using corvane::testing::BadFixtureValue;
using corvane::testing::fixture;
using corvane::testing::fixtureWith;
using corvane::testing::RecordReplies;

namespace {

// Wraps rows under a goals key so that the tests can decode a list; jsonFields ties that key to
// the member and makes it required.
struct GoalList {
    QList<GoalDTO> goals;

    static constexpr auto jsonFields() { return std::tuple{json::required("goals", &GoalList::goals)}; }
};

// Decodes the fixture anew on each call, so a test may change its copy and still compare it with
// an untouched one.
GoalDetailDTO detail()
{
    return json::decode<GoalDetailDTO>(fixture("goal-detail.json"));
}

// The list row of a detail: its first sixteen fields.
GoalDTO rowOf(const GoalDetailDTO &goal)
{
    // The fields are copied by hand. One left out would keep its default, and the comparisons with
    // decoded rows would fail wherever the fixture holds another value.
    return GoalDTO{
        .id = goal.id,
        .name = goal.name,
        .context = goal.context,
        .status = goal.status,
        .targetDate = goal.targetDate,
        .createdAt = goal.createdAt,
        .updatedAt = goal.updatedAt,
        .taskCount = goal.taskCount,
        .workingCount = goal.workingCount,
        .needsYouCount = goal.needsYouCount,
        .reviewCount = goal.reviewCount,
        .doneCount = goal.doneCount,
        .progress = goal.progress,
        .ideaCount = goal.ideaCount,
        .repositoryConnectionId = goal.repositoryConnectionId,
        .repositories = goal.repositories,
    };
}

// This is the repository the fixture holds, both in the goal's list and on its idea; the one below
// serves as the replacement in the inline edits.
const RepositorySummaryDTO web{.id = u"repo-1"_s, .name = u"web"_s, .fullName = u"acme/web"_s};
const RepositorySummaryDTO api{.id = u"repo-2"_s, .name = u"api"_s, .fullName = u"acme/api"_s};

TEST(GoalRecordsTest, DecodesAProjectDetailWithItsIdeasAndTasks)
{
    RecordReplies replies;
    const GoalDetailDTO goal = replies.get<GoalDetailDTO>(fixture("goal-detail.json"));
    EXPECT_EQ(goal.status, GoalStatus::active);
    // Three of five tasks make 60 percent, but the percentage is a required key of its own in the
    // JSON, as the failure cases show.
    EXPECT_EQ(goal.progress, (GoalProgressDTO{.totalTasks = 5, .completedTasks = 3, .percent = 60}));
    EXPECT_EQ(goal.repositories, QList<RepositorySummaryDTO>{web});
    ASSERT_EQ(goal.ideas.size(), 1);
    EXPECT_EQ(goal.ideas[0], (GoalIdeaSummaryDTO{.id = u"idea-1"_s,
                                                 .title = u"PDF export"_s,
                                                 .createdAt = u"2025-05-03T09:00:00Z"_s,
                                                 .repository = web}));
    ASSERT_EQ(goal.tasks.size(), 2);
    EXPECT_EQ(goal.tasks[1], (GoalTaskSummaryDTO{.id = u"task-2"_s,
                                                 .title = u"Schedule"_s,
                                                 .status = TaskStatus::todo,
                                                 .attentionRequired = true,
                                                 .executorType = ExecutorType::corvane}));
    EXPECT_EQ(goal.tasks[0].executorEmail, u"ada@example.com"_s);
    // Encoding and decoding again must give an equal record, so no field that equality looks at
    // may be lost on the way.
    EXPECT_EQ(json::decode<GoalDetailDTO>(json::encode(goal)), goal);

    // An empty list is a valid value, unlike a missing key, which fails the whole detail.
    GoalDetailDTO empty = replies.get<GoalDetailDTO>(fixtureWith("goal-detail.json", u"ideas"_s, QJsonArray{}));
    EXPECT_TRUE(empty.ideas.isEmpty());
    empty = replies.get<GoalDetailDTO>(fixtureWith("goal-detail.json", u"repositories"_s, QJsonArray{}));
    EXPECT_TRUE(empty.repositories.isEmpty());

    // The complete detail object stands in as the only list element, so the row has to pick out
    // its own fields from it.
    const GoalList list = replies.get<GoalList>(R"({"goals":[)" + fixture("goal-detail.json") + "]}");
    EXPECT_EQ(list.goals, QList<GoalDTO>{rowOf(goal)});
}

TEST(GoalRecordsTest, FailsTheWholeListOrDetailOnOneBadValue)
{
    // Status and executor words must match exactly, so "Active" and "Done" with capitals are as
    // unknown as "archived". Paths with slashes come back with dots and brackets, so
    // tasks/1/attentionRequired is reported as tasks[1].attentionRequired.
    const BadFixtureValue cases[] = {
        {u"status", u"archived"_s, u"status: unknown value \"archived\""},
        {u"status", u"Active"_s, u"status: unknown value \"Active\""},
        {u"repositories", QJsonValue::Undefined, u"repositories: required key is missing"},
        {u"progress/percent", QJsonValue::Undefined, u"progress.percent: required key is missing"},
        {u"doneCount", QJsonValue::Null, u"doneCount: required value is null"},
        {u"tasks", QJsonValue::Undefined, u"tasks: required key is missing"},
        {u"tasks/1/attentionRequired", QJsonValue::Undefined, u"tasks[1].attentionRequired: required key is missing"},
        {u"tasks/0/executorType", u"bot"_s, u"tasks[0].executorType: unknown value \"bot\""},
        {u"tasks/0/status", u"Done"_s, u"tasks[0].status: unknown value \"Done\""},
        {u"ideas/0/repository/fullName", QJsonValue::Undefined, u"ideas[0].repository.fullName: required key is missing"},
        {u"repositories/0/id", QJsonValue::Null, u"repositories[0].id: required value is null"},
    };
    RecordReplies replies;
    for (const auto &entry : cases) {
        SCOPED_TRACE(QString::fromUtf16(entry.path).toStdString());
        const QByteArray goal = fixtureWith("goal-detail.json", QString::fromUtf16(entry.path), entry.value);
        EXPECT_EQ(replies.decodingFailure<GoalDetailDTO>(goal), QString::fromUtf16(entry.message));
        // Only the detail reads ideas and tasks; a list row ignores them.
        if (QStringView(entry.path).startsWith(u"tasks") || QStringView(entry.path).startsWith(u"ideas"))
            continue;
        // The bad goal comes second, after a good one. The list must still fail as a whole, and
        // the message gains the element's index: doneCount becomes goals[1].doneCount.
        const QByteArray list = R"({"goals":[)" + fixture("goal-detail.json") + "," + goal + "]}";
        EXPECT_EQ(replies.decodingFailure<GoalList>(list), u"goals[1]."_s + QString::fromUtf16(entry.message));
    }
}

TEST(GoalRecordsTest, AppliesAnInlineEditToTheRowAndTheDetailAlike)
{
    const GoalDetailDTO start = detail();
    // What an absent value does depends on the field: a name or status stays as it was, a context
    // becomes empty, and a repository connection is removed. A status that is not a known word
    // changes nothing, even when only its capital is wrong. A name is stored as given, with its
    // outer spaces.
    const struct {
        const char *name;
        GoalInlineEditField field;
        std::optional<QString> value;
        // This is independent of the field being edited. Absent keeps the goal's list, while a
        // given list replaces it, even when it is empty.
        std::optional<QList<RepositorySummaryDTO>> repositories;
        std::function<void(GoalDTO &)> change; // what the edit does to the row
    } cases[] = {
        {"a new name", GoalInlineEditField::name, u" Exports "_s, std::nullopt,
         [](GoalDTO &goal) { goal.name = u" Exports "_s; }},
        {"no name", GoalInlineEditField::name, std::nullopt, std::nullopt, [](GoalDTO &) {}},
        {"a name and a list", GoalInlineEditField::name, u"Exports"_s, QList<RepositorySummaryDTO>{api},
         [](GoalDTO &goal) {
             goal.name = u"Exports"_s;
             goal.repositories = {api};
         }},
        {"no context", GoalInlineEditField::context, std::nullopt, std::nullopt,
         [](GoalDTO &goal) { goal.context = QString(); }},
        {"a context", GoalInlineEditField::context, u"Quarterly too."_s, std::nullopt,
         [](GoalDTO &goal) { goal.context = u"Quarterly too."_s; }},
        {"a known status", GoalInlineEditField::status, u"paused"_s, std::nullopt,
         [](GoalDTO &goal) { goal.status = GoalStatus::paused; }},
        {"a status in capitals", GoalInlineEditField::status, u"Paused"_s, std::nullopt, [](GoalDTO &) {}},
        {"an unknown status", GoalInlineEditField::status, u"archived"_s, std::nullopt, [](GoalDTO &) {}},
        {"no status", GoalInlineEditField::status, std::nullopt, std::nullopt, [](GoalDTO &) {}},
        {"a repository removed", GoalInlineEditField::repositoryConnectionId, std::nullopt, std::nullopt,
         [](GoalDTO &goal) { goal.repositoryConnectionId.reset(); }},
        {"a repository picked", GoalInlineEditField::repositoryConnectionId, api.id, QList<RepositorySummaryDTO>{api},
         [](GoalDTO &goal) {
             goal.repositoryConnectionId = api.id;
             goal.repositories = {api};
         }},
        {"an empty list given", GoalInlineEditField::context, u"x"_s, QList<RepositorySummaryDTO>{},
         [](GoalDTO &goal) {
             goal.context = u"x"_s;
             goal.repositories.clear();
         }},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        // The expected row is built by changing a fresh copy directly, so it does not rest on the
        // method being tested.
        GoalDTO expected = rowOf(start);
        entry.change(expected);
        EXPECT_EQ(rowOf(start).applyingInlineEditValue(entry.field, entry.value, entry.repositories), expected);
        const GoalDetailDTO edited = start.applyingInlineEditValue(entry.field, entry.value, entry.repositories);
        // The edited detail must reduce to the same row as the edited row itself, and its ideas
        // and tasks must come through unchanged.
        EXPECT_EQ(rowOf(edited), expected);
        EXPECT_EQ(edited.ideas, start.ideas);
        EXPECT_EQ(edited.tasks, start.tasks);
    }
    // An edit returns a new record; this catches one that reached back into data shared with the
    // original.
    EXPECT_EQ(start, detail());

    // A cleared context is present and empty on the wire.
    const GoalDTO cleared = rowOf(start).applyingInlineEditValue(GoalInlineEditField::context, std::nullopt, std::nullopt);
    // The absent value must be written as an empty string, not as null or a missing key.
    EXPECT_TRUE(json::encode(cleared).contains(R"("context":"")"));
}

TEST(GoalRecordsTest, LabelsAProjectTaskAsTheTaskListWould)
{
    const GoalTaskSummaryDTO ada = detail().tasks[0];
    GoalTaskSummaryDTO nameless = ada;
    // A name made only of spaces counts as no name and falls back to the general member label.
    nameless.executorDisplayName = u"  "_s;
    GoalTaskSummaryDTO unassigned = ada;
    // Only the type changes, so the task keeps the executor details of the user who is signed in
    // as u-1 in its row. It must still read "Unassigned" rather than "You", so the type has to win
    // over the identity.
    unassigned.executorType = ExecutorType::unassigned;
    const struct {
        const char *name;
        GoalTaskSummaryDTO task;
        std::optional<QString> signedIn;
        const char16_t *label;
    } cases[] = {
        {"the user's own task", ada, u"u-1"_s, u"You"},
        {"nobody signed in", ada, std::nullopt, u"Ada"},
        {"another member's task", ada, u"u-9"_s, u"Ada"},
        {"a member without a name", nameless, u"u-9"_s, u"Workspace member"},
        {"nobody assigned", unassigned, u"u-1"_s, u"Unassigned"},
        {"the agent", detail().tasks[1], u"u-1"_s, u"Corvane"},
    };
    // "You" needs a signed-in user who matches the executor; with nobody signed in, the same task
    // shows the member's name.
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.task.assigneeLabel(entry.signedIn), QString::fromUtf16(entry.label));
    }
}

TEST(GoalRecordsTest, ComparesEveryFieldOfAProject)
{
    const GoalDTO row = rowOf(detail());
    GoalDTO newer = row;
    newer.updatedAt = u"2025-05-03T00:00:00Z"_s;
    GoalDTO counted = row;
    counted.doneCount += 1;
    GoalDTO noRepositories = row;
    noRepositories.repositories.clear();
    // Five records go in and four remain: the plain copy merges with its original, while the three
    // that differ in one field each stay apart.
    EXPECT_EQ(QSet<GoalDTO>({row, newer, counted, noRepositories, GoalDTO(row)}).size(), 4);

    GoalDetailDTO reordered = detail();
    // The same tasks in another order make a different detail.
    std::swap(reordered.tasks[0], reordered.tasks[1]);
    EXPECT_NE(reordered, detail());
    // Two separately decoded but equal details must hash alike under the same seed, as Qt's hashed
    // containers require.
    EXPECT_EQ(qHash(detail(), 3), qHash(detail(), 3));
}

} // namespace
