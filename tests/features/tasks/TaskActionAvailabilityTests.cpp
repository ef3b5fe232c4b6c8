/*
 * Checks which actions a task offers, worked out from its detail record in two groups: follow-up
 * actions (feedback, retry, take over, merge, preview) and lifecycle actions (stop, archive,
 * restore, delete). Rows describe a task by a short shape, `detailOf` turns that into a full
 * record, and both `fromDetail` functions read it. The first test covers the kinds of task as a
 * whole; the later ones narrow in on the checks that hold back a merge, the exact spelling of
 * needs-user kinds, and the inputs that must leave the lifecycle flags alone.
 */
#include "features/tasks/TaskActionAvailability.h"
#include "records/TaskDetailDTO.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace corvane {

// Flags print by name in failure messages.
void PrintTo(const TaskActionAvailability &flags, std::ostream *out)
{
    *out << "{feedback=" << flags.canGiveFeedback << " retry=" << flags.canRetry << " takeOver=" << flags.canTakeOver
         << " merge=" << flags.canMerge << " preview=" << flags.canPreview << '}';
}

// GoogleTest finds these printers through the namespace of the flag types, so they have to stay in
// `corvane` and outside the unnamed namespace below.
void PrintTo(const TaskLifecycleAvailability &flags, std::ostream *out)
{
    *out << "{stop=" << flags.canStop << " archive=" << flags.canArchive << " restore=" << flags.canRestore
         << " delete=" << flags.canDelete << '}';
}

} // namespace corvane

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

using Status = TaskStatus;
using Check = TaskDetailCheckStatus;

// Rows name just the flags they expect to be set, and the rest keep their default, as all flags do
// in these two constants. A new flag is therefore compared in every row without the rows being
// edited.
constexpr TaskActionAvailability noActions{};
constexpr TaskLifecycleAvailability noLifecycle{};

// The second argument has three states: absent, false and true. The merge test below shows that
// absent and false come to the same thing.
TaskDetailCheckDTO check(Check status, std::optional<bool> requiresMacValidation = std::nullopt)
{
    return TaskDetailCheckDTO{.name = u"build"_s, .status = status, .requiresMacValidation = requiresMacValidation};
}

TaskPreviewDTO openablePreview()
{
    // Has both an address and the status "ready"; the rows for a task in review with a pull
    // request expect `canPreview` from it.
    return TaskPreviewDTO{.provider = u"corvane"_s, .url = u"https://preview.example.test/t1"_s, .status = u"ready"_s};
}

// A preview that is there but cannot be opened: its deployment failed.
TaskPreviewDTO failedPreview()
{
    // Has the same provider and address as the openable preview, so a row that swaps one for the
    // other shows that the status decides, not the presence of an address.
    return TaskPreviewDTO{.provider = u"corvane"_s, .url = u"https://preview.example.test/t1"_s, .status = u"Failed"_s};
}

struct DetailShape {
    Status status = Status::todo;
    ExecutorType executor = ExecutorType::corvane;
    bool pullRequest = false;
    std::optional<QString> needsUser;
    QList<TaskDetailCheckDTO> checks;
    std::optional<TaskPreviewDTO> preview;
};

// Builds the record from the shape; parts that a shape leaves out stay unset instead of being
// filled with empty records.
TaskDetailDTO detailOf(const DetailShape &shape)
{
    TaskDetailDTO detail{.id = u"t1"_s, .title = u"Task"_s, .status = shape.status};
    detail.executor.type = shape.executor;
    if (shape.pullRequest) {
        detail.pullRequest =
            TaskDetailPullRequestDTO{.number = 12, .url = u"https://github.example.test/acme/app/pull/12"_s, .state = u"open"_s};
    }
    // Tests whether a kind was given, not whether it has text, so an empty kind still produces a
    // needs-user record. A row further down depends on that.
    if (shape.needsUser)
        detail.needsUser = TaskNeedsUserDTO{.type = *shape.needsUser, .message = u"Look at this"_s};
    detail.checks = shape.checks;
    detail.preview = shape.preview;
    return detail;
}

// Each row states both groups of flags for one task, so a change in status shows its effect on the
// two together.
struct AvailabilityCase {
    std::string name;
    DetailShape shape;
    TaskActionAvailability actions;
    TaskLifecycleAvailability lifecycle;
};

// The rows follow a pattern. Without a pull request a task can be deleted unless it is being
// worked on; with one it can be archived unless it already is. A done task without a pull request
// allows both. Stop needs a working task with the corvane executor, so a person's task never has
// it, and restore belongs to archived tasks.
TEST(TaskActionAvailabilityTest, OffersTheActionsEachKindOfTaskAllows)
{
    const QList<TaskDetailCheckDTO> passing{check(Check::passed), check(Check::passed)};
    // Among the follow-up actions, feedback, merge and preview need a task in review with a pull
    // request: the row without one has an openable preview and still offers nothing. Take over
    // needs a working task with a pull request. Retry comes from the failed status or from one of
    // two needs-user kinds, and it adds to the rest: a working task that needs finalization offers
    // both retry and take over.
    const QList<AvailabilityCase> cases{
        {"todo without a pull request", {.status = Status::todo}, noActions, {.canDelete = true}},
        {"agent working with a pull request",
         {.status = Status::working, .executor = ExecutorType::corvane, .pullRequest = true},
         {.canTakeOver = true},
         {.canStop = true, .canArchive = true}},
        {"agent working without a pull request",
         {.status = Status::working, .executor = ExecutorType::corvane},
         noActions,
         {.canStop = true}},
        {"person working without a pull request",
         {.status = Status::working, .executor = ExecutorType::human},
         noActions,
         noLifecycle},
        {"person working with a pull request",
         {.status = Status::working, .executor = ExecutorType::human, .pullRequest = true},
         {.canTakeOver = true},
         {.canArchive = true}},
        {"ready with passing checks and an openable preview",
         {.status = Status::readyForReview, .pullRequest = true, .checks = passing, .preview = openablePreview()},
         {.canGiveFeedback = true, .canMerge = true, .canPreview = true},
         {.canArchive = true}},
        {"ready with one pending check",
         {.status = Status::readyForReview,
          .pullRequest = true,
          .checks = {check(Check::passed), check(Check::pending)},
          .preview = openablePreview()},
         {.canGiveFeedback = true, .canPreview = true},
         {.canArchive = true}},
        {"ready with a passed check that asks for a Mac validation",
         {.status = Status::readyForReview,
          .pullRequest = true,
          .checks = {check(Check::passed), check(Check::passed, true)},
          .preview = openablePreview()},
         {.canGiveFeedback = true, .canPreview = true},
         {.canArchive = true}},
        {"ready but merge blocked",
         {.status = Status::readyForReview,
          .pullRequest = true,
          .needsUser = u"merge_blocked"_s,
          .checks = passing,
          .preview = openablePreview()},
         {.canGiveFeedback = true, .canPreview = true},
         {.canArchive = true}},
        {"ready without a pull request",
         {.status = Status::readyForReview, .preview = openablePreview()},
         noActions,
         {.canDelete = true}},
        {"ready with a preview that cannot be opened",
         {.status = Status::readyForReview, .pullRequest = true, .checks = passing, .preview = failedPreview()},
         {.canGiveFeedback = true, .canMerge = true},
         {.canArchive = true}},
        {"ready with no checks and no preview",
         {.status = Status::readyForReview, .pullRequest = true},
         {.canGiveFeedback = true, .canMerge = true},
         {.canArchive = true}},
        {"failed with a pull request", {.status = Status::failed, .pullRequest = true}, {.canRetry = true}, {.canArchive = true}},
        {"failed without a pull request", {.status = Status::failed}, {.canRetry = true}, {.canDelete = true}},
        {"needs a codex connection",
         {.status = Status::needsYou, .needsUser = u"codex_connection_required"_s},
         {.canRetry = true},
         {.canDelete = true}},
        {"needs finalization",
         {.status = Status::needsYou, .pullRequest = true, .needsUser = u"finalization"_s},
         {.canRetry = true},
         {.canArchive = true}},
        {"needs something else", {.status = Status::needsYou, .needsUser = u"question"_s}, noActions, {.canDelete = true}},
        {"finalization needed while working",
         {.status = Status::working, .executor = ExecutorType::corvane, .pullRequest = true, .needsUser = u"finalization"_s},
         {.canRetry = true, .canTakeOver = true},
         {.canStop = true, .canArchive = true}},
        {"done without a pull request", {.status = Status::done}, noActions, {.canArchive = true, .canDelete = true}},
        {"done with a pull request", {.status = Status::done, .pullRequest = true}, noActions, {.canArchive = true}},
        {"archived with a pull request", {.status = Status::archived, .pullRequest = true}, noActions, {.canRestore = true}},
        {"archived without a pull request",
         {.status = Status::archived},
         noActions,
         {.canRestore = true, .canDelete = true}},
        {"stopped without a pull request", {.status = Status::stopped}, noActions, {.canDelete = true}},
        {"unassigned todo without a pull request",
         {.status = Status::todo, .executor = ExecutorType::unassigned},
         noActions,
         {.canDelete = true}},
    };
    for (const AvailabilityCase &c : cases) {
        // Both functions read the same record, so the two expectations of a row cannot drift apart
        // through different input.
        const TaskDetailDTO detail = detailOf(c.shape);
        EXPECT_EQ(TaskActionAvailability::fromDetail(detail), c.actions) << c.name;
        EXPECT_EQ(TaskLifecycleAvailability::fromDetail(detail), c.lifecycle) << c.name;
    }
}

// Varies one check while everything else would allow a merge, so `canMerge` depends on that check
// alone.
TEST(TaskActionAvailabilityTest, MergeWaitsForEveryBlockingCheck)
{
    struct Case {
        Check status;
        std::optional<bool> requiresMacValidation;
        bool blocks;
    };
    // Two separate things block. One is the status: pending, failed and requiresMacValidation
    // block even when the flag is absent or false. The other is the flag: when true it blocks even
    // a check that passed. Not verified and could not run do not block by themselves.
    const QList<Case> cases{
        {Check::passed, std::nullopt, false},
        {Check::notVerified, std::nullopt, false},
        {Check::couldNotRun, std::nullopt, false},
        {Check::passed, false, false},
        {Check::couldNotRun, false, false},
        {Check::pending, std::nullopt, true},
        {Check::failed, std::nullopt, true},
        {Check::requiresMacValidation, std::nullopt, true},
        {Check::requiresMacValidation, false, true},
        {Check::pending, false, true},
        {Check::passed, true, true},
        {Check::notVerified, true, true},
        {Check::couldNotRun, true, true},
    };
    for (const Case &c : cases) {
        // Gives each row a name for failure messages, made of the status and the flag as 1, 0 or
        // "absent".
        const std::string name = wireValue(c.status).toStdString() + " requiresMac="
                                 + (c.requiresMacValidation ? std::to_string(*c.requiresMacValidation) : "absent");
        // The blocking check sits last, behind checks that pass.
        const TaskDetailDTO detail = detailOf({.status = Status::readyForReview,
                                               .pullRequest = true,
                                               .checks = {check(Check::passed), check(Check::notVerified),
                                                          check(c.status, c.requiresMacValidation)}});
        const TaskActionAvailability availability = TaskActionAvailability::fromDetail(detail);
        EXPECT_EQ(availability.canMerge, !c.blocks) << name;
        // Feedback stays on offer in each row: a blocking check holds back the merge and not the
        // review.
        EXPECT_TRUE(availability.canGiveFeedback) << name;
    }
}

// The kinds are compared as they are, with no trimming and no change of case. A kind that differs
// in one letter's case or by a space counts as unknown, and an unknown kind neither blocks a merge
// nor offers a retry.
TEST(TaskActionAvailabilityTest, ReadsTheNeedsUserKindsOnlyWhenTheyMatchExactly)
{
    struct Case {
        QString type;
        bool canMerge;
        bool canRetry;
    };
    // For example, "merge_blocked" turns merging off, but the same text with a space in front
    // leaves it on. "finalization" offers a retry even though the task is in review and not
    // failed, and merging stays possible beside it.
    const QList<Case> cases{
        {u"merge_blocked"_s, false, false},
        {u"Merge_Blocked"_s, true, false},
        {u"MERGE_BLOCKED"_s, true, false},
        {u" merge_blocked"_s, true, false},
        {u"finalization"_s, true, true},
        {u"Finalization"_s, true, false},
        {u"codex_connection_required"_s, true, true},
        {u"codex_connection_required "_s, true, false},
        {u""_s, true, false},
    };
    for (const Case &c : cases) {
        // No checks are given, so nothing but the kind can turn merging off here.
        const TaskDetailDTO detail =
            detailOf({.status = Status::readyForReview, .pullRequest = true, .needsUser = c.type});
        const TaskActionAvailability availability = TaskActionAvailability::fromDetail(detail);
        // The quotes in the message make a leading or trailing space visible, which is all that
        // sets some rows apart.
        EXPECT_EQ(availability.canMerge, c.canMerge) << '"' << c.type.toStdString() << '"';
        EXPECT_EQ(availability.canRetry, c.canRetry) << '"' << c.type.toStdString() << '"';
    }
}

// Compares two tasks that differ in everything except the three inputs the lifecycle flags may
// depend on.
TEST(TaskActionAvailabilityTest, LeavesTheLifecycleFlagsToStatusExecutorAndPullRequest)
{
    // Checks, needs-user records and previews change the follow-up actions,
    // never the lifecycle ones.
    const DetailShape plain{.status = Status::readyForReview, .executor = ExecutorType::human, .pullRequest = true};
    // Starts as a copy, so status, executor and pull request stay equal and any difference must
    // come from the fields set below.
    DetailShape busy = plain;
    busy.needsUser = u"merge_blocked"_s;
    // Blocks a merge on two counts, by its failed status and by its flag.
    busy.checks = {check(Check::failed, true)};
    busy.preview = failedPreview();
    EXPECT_EQ(TaskLifecycleAvailability::fromDetail(detailOf(busy)),
              TaskLifecycleAvailability::fromDetail(detailOf(plain)));
    // Keeps the comparison above from passing for nothing: the added records must really change
    // some action. By the tables before, that is `canMerge`, on for the plain task and off for the
    // busy one, while neither has a preview to open.
    EXPECT_NE(TaskActionAvailability::fromDetail(detailOf(busy)), TaskActionAvailability::fromDetail(detailOf(plain)));
}

} // namespace
