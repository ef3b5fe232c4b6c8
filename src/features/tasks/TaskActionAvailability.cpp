/*
 * Decides which buttons a task offers by testing its detail record, with no state kept between
 * calls. One function covers the follow-up actions, the other the lifecycle ones, and both lean on
 * whether a pull request is attached. The helpers answer the two finer questions: what the task
 * needs from its user, and whether a check holds up a merge.
 */
#include "features/tasks/TaskActionAvailability.h"

#include "records/TaskDetailDTO.h"

#include <algorithm>

namespace corvane {

namespace {

// The needs-user kinds that change what a task offers; compared exactly.
constexpr QStringView finalizationNeed = u"finalization";
constexpr QStringView codexConnectionNeed = u"codex_connection_required";
constexpr QStringView mergeBlockedNeed = u"merge_blocked";

bool needsUserIs(const TaskDetailDTO &detail, QStringView type)
{
    // A task that needs nothing from its user matches no kind.
    return detail.needsUser && detail.needsUser->type == type;
}

// A check that must settle before the task may be merged. A check that asks
// for a validation on a Mac blocks whatever its status says.
bool isBlocking(const TaskDetailCheckDTO &check)
{
    if (check.requiresMacValidation.value_or(false))
        return true;
    switch (check.status) {
    case TaskDetailCheckStatus::pending:
    case TaskDetailCheckStatus::failed:
    case TaskDetailCheckStatus::requiresMacValidation:
        return true;
    case TaskDetailCheckStatus::passed:
    case TaskDetailCheckStatus::notVerified:
    case TaskDetailCheckStatus::couldNotRun:
        return false;
    }
    // Reached only by a value outside the listed statuses, which then blocks the merge.
    return true;
}

} // namespace

TaskActionAvailability TaskActionAvailability::fromDetail(const TaskDetailDTO &detail)
{
    const bool hasPullRequest = detail.pullRequest.has_value();
    const bool reviewable = detail.status == TaskStatus::readyForReview && hasPullRequest;
    // With no checks at all, none_of is true, so an empty list does not hold up a merge.
    return TaskActionAvailability{
        .canGiveFeedback = reviewable,
        .canRetry = detail.status == TaskStatus::failed || needsUserIs(detail, finalizationNeed)
                    || needsUserIs(detail, codexConnectionNeed),
        .canTakeOver = detail.status == TaskStatus::working && hasPullRequest,
        .canMerge = reviewable && !needsUserIs(detail, mergeBlockedNeed)
                    && std::none_of(detail.checks.cbegin(), detail.checks.cend(), isBlocking),
        .canPreview = reviewable && detail.preview && detail.preview->openableURL().has_value(),
    };
}

TaskLifecycleAvailability TaskLifecycleAvailability::fromDetail(const TaskDetailDTO &detail)
{
    const bool hasPullRequest = detail.pullRequest.has_value();
    // A failed task without a pull request can be deleted but not archived; with one it is the
    // other way round. A done task without one offers both.
    return TaskLifecycleAvailability{
        .canStop = detail.executor.type == ExecutorType::corvane && detail.status == TaskStatus::working,
        .canArchive = detail.status != TaskStatus::archived && (hasPullRequest || detail.status == TaskStatus::done),
        .canRestore = detail.status == TaskStatus::archived,
        .canDelete = !hasPullRequest && detail.status != TaskStatus::working,
    };
}

} // namespace corvane
