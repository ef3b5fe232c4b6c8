/*
 * Checks the functions that take a task row or a task detail and return a changed copy: inline
 * edits, status and assignment replies, a new preview, and refreshing a row from a detail. An edit
 * is applied in two steps, first with the value the user typed and then with the service's reply,
 * which may correct that value and brings the new update time. Each test builds the expected
 * record from an untouched copy and compares whole records, so a field changed by mistake fails as
 * surely as one left unchanged.
 */
#include "RecordTestSupport.h"

#include "records/TaskDTO.h"
#include "records/TaskDetailDTO.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace Qt::StringLiterals;
using corvane::testing::fixture;

namespace {

// Two projects with different ids and names, so that a summary left over from the wrong one shows
// up in a comparison.
const ProjectRelationshipSummaryDTO reporting{.id = u"goal-1"_s, .name = u"Reporting"_s};
const ProjectRelationshipSummaryDTO billing{.id = u"goal-2"_s, .name = u"Billing"_s};

// The id and the summary of the project agree here, as the functions under test must keep them.
// Validation status, priority and archive time are filled in because the refresh test needs to see
// them survive.
TaskDTO row()
{
    return TaskDTO{
        .id = u"task-42"_s,
        .taskNumber = 42,
        .title = u"Add CSV export"_s,
        .description = u"One row per task."_s,
        .status = TaskStatus::working,
        .goalId = reporting.id,
        .goal = reporting,
        .executor = TaskExecutorDTO{.type = ExecutorType::human,
                                    .userId = u"u-1"_s,
                                    .displayName = u"Ada"_s,
                                    .email = u"ada@example.com"_s,
                                    .avatarUrl = u"https://example.com/ada.png"_s},
        .attentionRequired = false,
        .validationStatus = u"pending"_s,
        .priority = u"high"_s,
        .archivedAt = u"2025-05-03T00:00:00Z"_s,
        .createdAt = u"2025-05-01T10:00:00Z"_s,
        .updatedAt = u"2025-05-02T11:30:00Z"_s,
    };
}

// Decoded from the full fixture so that its many fields hold values, which makes an unwanted
// change to one of them visible.
TaskDetailDTO detail()
{
    return json::decode<TaskDetailDTO>(fixture("task-detail-full.json"));
}

TEST(TaskCopyTest, EditsARowTitleOptimisticallyThenFromTheReply)
{
    const TaskDTO start = row();
    // A title cannot be cleared: without a new text the row comes back as it was. The description
    // behaves differently and is emptied in the same situation.
    EXPECT_EQ(start.applyingInlineEditValue(TaskInlineEditField::title, std::nullopt, std::nullopt), start);

    const TaskDTO optimistic = start.applyingInlineEditValue(TaskInlineEditField::title, u"CSV export"_s, std::nullopt);
    TaskDTO expected = start;
    expected.title = u"CSV export"_s;
    EXPECT_EQ(optimistic, expected);

    // The reply carries a foreign id and a description the user did not edit. Neither may reach
    // the row, because only the edited field and the update time are taken from it.
    const TaskInlineEditDTO reply{.id = u"other-task"_s,
                                  .title = u"CSV export (v2)"_s,
                                  .description = u"The service's description"_s,
                                  .updatedAt = u"2025-05-02T12:00:00Z"_s};
    // The service's title replaces the one shown optimistically, so "CSV export" becomes "CSV
    // export (v2)".
    const TaskDTO confirmed = optimistic.applyingInlineEdit(reply, TaskInlineEditField::title);
    expected.title = u"CSV export (v2)"_s;
    expected.updatedAt = u"2025-05-02T12:00:00Z"_s;
    EXPECT_EQ(confirmed, expected);
    // Applying the same reply twice must change nothing further, so a repeated delivery does no
    // harm to the row.
    EXPECT_EQ(confirmed.applyingInlineEdit(reply, TaskInlineEditField::title), confirmed);
}

TEST(TaskCopyTest, ClearsADescriptionAndMovesARowBetweenProjects)
{
    const TaskDTO start = row();

    TaskDTO expected = start;
    expected.description.reset();
    // No text means the description is removed, not set to an empty text. The update time stays,
    // since no reply has arrived yet.
    EXPECT_EQ(start.applyingInlineEditValue(TaskInlineEditField::description, std::nullopt, std::nullopt), expected);

    // The project comes from the summary, never from the text.
    expected = start;
    // Id and summary have to change together, or the row would name one project and point at
    // another.
    expected.goalId = billing.id;
    expected.goal = billing;
    const TaskDTO moved = start.applyingInlineEditValue(TaskInlineEditField::goalId, u"ignored"_s, billing);
    EXPECT_EQ(moved, expected);

    // A text that looks like a project id does not count either: with no summary given, the row
    // loses its project entirely, both id and summary.
    expected.goalId.reset();
    expected.goal.reset();
    EXPECT_EQ(start.applyingInlineEditValue(TaskInlineEditField::goalId, u"goal-2"_s, std::nullopt), expected);

    // A reply with the id alone leaves the row without its summary.
    const TaskInlineEditDTO reply{.id = start.id, .title = start.title, .goalId = billing.id,
                                  .updatedAt = u"2025-05-02T12:00:00Z"_s};
    // The row being edited already holds the billing summary under the same id, yet that summary
    // goes too, because the reply is taken as it stands. Starting again from the first row works
    // since the two differ only in their project.
    expected = start;
    expected.goalId = billing.id;
    expected.goal.reset();
    expected.updatedAt = reply.updatedAt;
    EXPECT_EQ(moved.applyingInlineEdit(reply, TaskInlineEditField::goalId), expected);
}

TEST(TaskCopyTest, AppliesStatusAndAssignmentRepliesToRowAndDetailAlike)
{
    // Both replies name another task on purpose. The functions do not compare ids, and the row
    // keeps its own, so matching a reply to its task is left to the caller.
    const TaskStatusUpdateDTO statusReply{.id = u"another-task"_s, .status = TaskStatus::done,
                                          .updatedAt = u"2025-05-02T13:00:00Z"_s};
    const TaskAssignmentDTO assignmentReply{
        .id = u"another-task"_s,
        .status = TaskStatus::todo,
        .updatedAt = u"2025-05-02T14:00:00Z"_s,
        .executor = TaskExecutorDTO{.type = ExecutorType::human, .userId = u"u-2"_s},
    };

    const TaskDTO rowDone = row().applyingStatusUpdate(statusReply);
    TaskDTO expectedRow = row();
    expectedRow.status = TaskStatus::done;
    expectedRow.updatedAt = statusReply.updatedAt;
    EXPECT_EQ(rowDone, expectedRow);

    const TaskDTO rowAssigned = rowDone.applyingAssignment(assignmentReply);
    expectedRow.status = TaskStatus::todo;
    expectedRow.executor = assignmentReply.executor; // the old name, e-mail and avatar go too
    expectedRow.updatedAt = assignmentReply.updatedAt;
    EXPECT_EQ(rowAssigned, expectedRow);

    const TaskDetailDTO start = detail();
    const TaskDetailDTO detailAssigned = start.applyingStatusUpdate(statusReply).applyingAssignment(assignmentReply);
    TaskDetailDTO expectedDetail = start;
    expectedDetail.status = TaskStatus::todo;
    expectedDetail.executor = assignmentReply.executor;
    expectedDetail.updatedAt = assignmentReply.updatedAt;
    EXPECT_EQ(detailAssigned, expectedDetail);
    EXPECT_EQ(detailAssigned.applyingAssignment(assignmentReply), detailAssigned);
}

TEST(TaskCopyTest, EditsTheShownDetailAndKeepsTheOtherEditableFields)
{
    const TaskDetailDTO start = detail();
    EXPECT_EQ(start.applyingInlineEditValue(TaskInlineEditField::title, std::nullopt, std::nullopt), start);

    // Optimistic description edit, then the reply with a different title.
    const TaskDetailDTO optimistic =
        start.applyingInlineEditValue(TaskInlineEditField::description, u"Export as CSV."_s, std::nullopt);
    TaskDetailDTO expected = start;
    expected.description = u"Export as CSV."_s;
    EXPECT_EQ(optimistic, expected);

    // The reply differs from the detail in title and project as well, but the edit was to the
    // description. Those two must stay as they were, or confirming one field would overwrite
    // others on screen.
    const TaskInlineEditDTO reply{.id = start.id,
                                  .title = u"A title the service changed"_s,
                                  .description = u"Export as CSV."_s,
                                  .goalId = billing.id,
                                  .updatedAt = u"2025-05-02T12:00:00Z"_s};
    const TaskDetailDTO confirmed = optimistic.applyingInlineEdit(reply, TaskInlineEditField::description);
    expected.updatedAt = reply.updatedAt; // taken even though the value did not change
    EXPECT_EQ(confirmed, expected);

    // A goal reply without the summary leaves the detail without a project.
    expected.goal.reset();
    // The same reply read as a project edit now touches the project alone. Its update time was
    // already taken in the step before, so nothing else differs.
    EXPECT_EQ(confirmed.applyingInlineEdit(reply, TaskInlineEditField::goalId), expected);

    expected = start;
    expected.goal.reset();
    // The goal text is ignored here as it is for a row, and the update time stays because this is
    // still the optimistic step.
    EXPECT_EQ(start.applyingInlineEditValue(TaskInlineEditField::goalId, u"goal-2"_s, std::nullopt), expected);

    expected = start;
    expected.preview = TaskPreviewDTO{.provider = u"corvane"_s, .status = u"unknown"_s};
    // Only the preview is swapped; the update time does not move with it.
    EXPECT_EQ(start.replacingPreview(expected.preview), expected);
}

// Refreshing starts from the row and lays the detail over it, so what the detail does not supply
// has to come through from the row.
TEST(TaskCopyTest, RefreshesARowFromAFreshDetail)
{
    const TaskDetailDTO fresh = detail();
    const TaskDTO refreshed = row().merging(fresh);

    // Three sources meet in this record. Most values are the detail's, the project and idea ids
    // are drawn from its summaries, and the attention flag and reason come from its request to the
    // user. Validation status, priority and archive time remain the row's own.
    EXPECT_EQ(refreshed, (TaskDTO{
                             .id = fresh.id,
                             .taskNumber = fresh.taskNumber,
                             .identifier = fresh.identifier,
                             .title = fresh.title,
                             .description = fresh.description,
                             .originalRequest = fresh.originalRequest,
                             .status = fresh.status,
                             .goalId = u"goal-1"_s,
                             .goal = fresh.goal,
                             .ideaId = u"idea-3"_s,
                             .idea = fresh.idea,
                             .executor = fresh.executor,
                             .repository = fresh.repository,
                             .attentionRequired = true,
                             .attentionReason = u"Review the pull request."_s,
                             .validationStatus = u"pending"_s,
                             .priority = u"high"_s,
                             .archivedAt = u"2025-05-03T00:00:00Z"_s,
                             .createdAt = fresh.createdAt,
                             .updatedAt = fresh.updatedAt,
                         }));

    // The opposite case shows that the derived values follow the detail down as well as up.
    // Without a request to the user the flag is false and the reason absent, billing gives goal-2,
    // and a missing idea leaves no idea id behind.
    TaskDetailDTO quiet = fresh;
    quiet.needsUser.reset();
    quiet.goal = billing;
    quiet.idea.reset();
    const TaskDTO calm = row().merging(quiet);
    EXPECT_FALSE(calm.attentionRequired);
    EXPECT_EQ(calm.attentionReason, std::nullopt);
    EXPECT_EQ(calm.goalId, billing.id);
    EXPECT_EQ(calm.ideaId, std::nullopt);
}

TEST(TaskCopyTest, KeepsTheRowsAssigneeDetailsOnlyForTheSameUser)
{
    // Where the detail names the same user, ignoring letter case, its own values win and the gaps
    // are filled from the row: "Ada L." replaces "Ada", while e-mail and picture are kept. With
    // another user, no user id or the agent, nothing is carried over, since one person's address
    // would otherwise appear beside someone else.
    const struct {
        const char *name;
        TaskExecutorDTO fromDetail;
        TaskExecutorDTO merged;
    } cases[] = {
        {"same user, no e-mail in the detail",
         {.type = ExecutorType::human, .userId = u"u-1"_s, .displayName = u"Ada L."_s},
         {.type = ExecutorType::human,
          .userId = u"u-1"_s,
          .displayName = u"Ada L."_s,
          .email = u"ada@example.com"_s,
          .avatarUrl = u"https://example.com/ada.png"_s}},
        {"same user in another letter case",
         {.type = ExecutorType::human, .userId = u"U-1"_s},
         {.type = ExecutorType::human,
          .userId = u"U-1"_s,
          .displayName = u"Ada"_s,
          .email = u"ada@example.com"_s,
          .avatarUrl = u"https://example.com/ada.png"_s}},
        {"reassigned to someone else",
         {.type = ExecutorType::human, .userId = u"u-2"_s, .displayName = u"Grace"_s},
         {.type = ExecutorType::human, .userId = u"u-2"_s, .displayName = u"Grace"_s}},
        {"no user in the detail", {.type = ExecutorType::human}, {.type = ExecutorType::human}},
        {"handed to the agent", {.type = ExecutorType::corvane}, {.type = ExecutorType::corvane}},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        TaskDetailDTO fresh = detail();
        fresh.executor = entry.fromDetail;
        EXPECT_EQ(row().merging(fresh).executor, entry.merged);
    }
}

} // namespace
