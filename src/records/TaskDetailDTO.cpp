/*
 * Answers questions about one fully loaded task and builds changed copies of it, sharing the edit
 * helpers with the list row. Its larger part derives review options: the repositories are filtered
 * and sorted, each remaining entry is turned into an option or dropped, and the result is kept in
 * a memo. A record and its copies share that memo under a mutex, and it is rebuilt when the fields
 * it was made from differ.
 */
#include "records/TaskDetailDTO.h"

#include "records/private/TaskCopies.h"

#include <algorithm>
#include <mutex>

namespace corvane {

bool TaskDetailDTO::isLocal() const
{
    return executionOwner == QStringLiteral("local");
}

std::optional<TaskDetailRepositoryDTO> TaskDetailDTO::branchOnlyRepository() const
{
    if (!repositories)
        return std::nullopt;
    // Remembers the fallback while the search for a primary entry goes on. With a non-primary
    // branch-only entry A followed by a primary branch-only entry B, B is returned; if B has a
    // pull request instead, A is.
    const TaskDetailRepositoryDTO *first = nullptr;
    for (const TaskDetailRepositoryDTO &entry : *repositories) {
        if (!entry.pullRequest || !entry.pullRequest->isBranchOnly())
            continue;
        if (entry.primary)
            return entry;
        if (!first)
            first = &entry;
    }
    if (first)
        return *first;
    return std::nullopt;
}

// The detail holds its project only as a summary: a `goalId` edit sets `goal`.
static_assert(!detail::HoldsGoalId<TaskDetailDTO>);

TaskDetailDTO TaskDetailDTO::applyingInlineEditValue(TaskInlineEditField field, const std::optional<QString> &value,
                                                     const std::optional<ProjectRelationshipSummaryDTO> &newGoal) const
{
    return detail::applyingInlineEditValue(*this, field, value, newGoal);
}

TaskDetailDTO TaskDetailDTO::applyingInlineEdit(const TaskInlineEditDTO &reply, TaskInlineEditField field) const
{
    return detail::applyingInlineEdit(*this, reply, field);
}

TaskDetailDTO TaskDetailDTO::applyingStatusUpdate(const TaskStatusUpdateDTO &update) const
{
    return detail::applyingStatusUpdate(*this, update);
}

TaskDetailDTO TaskDetailDTO::applyingAssignment(const TaskAssignmentDTO &assignment) const
{
    return detail::applyingAssignment(*this, assignment);
}

TaskDetailDTO TaskDetailDTO::replacingPreview(const std::optional<TaskPreviewDTO> &loadedPreview) const
{
    // The copy shares the review options memo with this record. The preview is not among the
    // memo's inputs, so options already worked out stay valid. An absent `loadedPreview` removes
    // the preview.
    TaskDetailDTO copy = *this;
    copy.preview = loadedPreview;
    return copy;
}

} // namespace corvane

namespace corvane {

QList<TaskDetailRepositoryDTO> TaskDetailDTO::reviewRepositories() const
{
    QList<TaskDetailRepositoryDTO> entries;
    // An absent list is treated as an empty one, so callers get no entries in both cases.
    for (const TaskDetailRepositoryDTO &entry : repositories.value_or(QList<TaskDetailRepositoryDTO>())) {
        if (entry.pullRequest || entry.finalization)
            entries.append(entry);
    }
    // Two primary or two non-primary entries compare as equal, and the stable sort leaves those in
    // service order: a, B, c, D with B and D primary becomes B, D, a, c.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TaskDetailRepositoryDTO &a, const TaskDetailRepositoryDTO &b) {
                         return a.primary && !b.primary;
                     });
    return entries;
}

namespace {

// What the review options are made of: the repositories and the fields of
// the detail that a branch review copies.
struct ReviewOptionInputs {
    QString id;
    std::optional<qint64> taskNumber;
    std::optional<QString> identifier;
    QString title;
    std::optional<QString> description;
    TaskStatus status = TaskStatus::todo;
    std::optional<QList<TaskDetailRepositoryDTO>> repositories;
    std::optional<QString> whatChanged;
    QString createdAt;
    QString updatedAt;

    // Decides whether kept options may be reused. A field of the detail that influences an option
    // has to be in this struct and in reviewOptionInputsOf; otherwise a copy differing only in
    // that field would be given the options of the earlier value.
    friend bool operator==(const ReviewOptionInputs &, const ReviewOptionInputs &) = default;
};

ReviewOptionInputs reviewOptionInputsOf(const TaskDetailDTO &detail)
{
    return ReviewOptionInputs{.id = detail.id,
                              .taskNumber = detail.taskNumber,
                              .identifier = detail.identifier,
                              .title = detail.title,
                              .description = detail.description,
                              .status = detail.status,
                              .repositories = detail.repositories,
                              .whatChanged = detail.whatChanged,
                              .createdAt = detail.createdAt,
                              .updatedAt = detail.updatedAt};
}

QList<TaskRepositoryReviewOption> makeRepositoryReviewOptions(const TaskDetailDTO &detail)
{
    QList<TaskRepositoryReviewOption> options;
    for (const TaskDetailRepositoryDTO &entry : detail.reviewRepositories()) {
        // reviewRepositories() also returns entries that have only a finalization; they yield no
        // option.
        if (!entry.pullRequest)
            continue;
        const TaskDetailRepositoryPullRequestDTO &record = *entry.pullRequest;
        TaskRepositoryReviewOption option{.taskRepositoryID = entry.id(),
                                          .repositoryName = entry.repository.fullName,
                                          .primary = entry.primary};
        if (record.isBranchOnly()) {
            std::optional<ReviewDTO> review = TaskRepositoryReviewOption::makeBranchReview(entry, record, detail);
            if (!review)
                continue;
            // No pull request exists for a pushed branch, so number 0 and an empty address stand
            // in for one, and the state is "open" whatever the record says. Readers tell this case
            // by `branchOnly`.
            option.pullRequest = TaskDetailPullRequestDTO{.reviewId = record.reviewId,
                                                          .number = 0,
                                                          .url = QString(),
                                                          .state = QStringLiteral("open"),
                                                          .headSha = record.headSha,
                                                          .headBranch = record.headBranch,
                                                          .headRepository = record.headRepository,
                                                          .baseSha = record.baseSha,
                                                          .baseBranch = record.baseBranch};
            option.branchOnly = true;
            option.initialReview = std::move(review);
        } else {
            // An entry with a pull request is offered only with a non-empty review id, a positive
            // number and an address. Number 0 with an address, for instance, is not branch-only
            // and is dropped here as well.
            const bool complete = record.reviewId && !record.reviewId->isEmpty() && record.number > 0 && record.url &&
                                  !record.url->isEmpty();
            if (!complete)
                continue;
            option.pullRequest = TaskDetailPullRequestDTO{.reviewId = record.reviewId,
                                                          .number = record.number,
                                                          .url = *record.url,
                                                          .state = record.state,
                                                          .headSha = record.headSha,
                                                          .headBranch = record.headBranch,
                                                          .headRepository = record.headRepository,
                                                          .baseSha = record.baseSha,
                                                          .baseBranch = record.baseBranch};
        }
        options.append(std::move(option));
    }
    return options;
}

} // namespace

// The mutex guards both other members, which belong together: `options` was made from exactly
// `inputs`. Absent inputs mean nothing has been worked out yet.
struct TaskRepositoryReviewOptionsMemo::State {
    std::mutex mutex;
    std::optional<ReviewOptionInputs> inputs;
    QList<TaskRepositoryReviewOption> options;
};

// The state is created with the memo rather than on first use, so that copies taken before the
// first request already share it.
TaskRepositoryReviewOptionsMemo::TaskRepositoryReviewOptionsMemo() : m_state(std::make_shared<State>()) {}

QList<TaskRepositoryReviewOption> TaskDetailDTO::repositoryReviewOptions() const
{
    ReviewOptionInputs inputs = reviewOptionInputsOf(*this);
    TaskRepositoryReviewOptionsMemo::State &memo = *reviewOptionsMemo.m_state;
    // Held while the options are made, so a second thread asking with the same inputs waits and
    // then reuses the result. The mutex is not recursive: nothing called below may ask this record
    // or a copy for its options.
    const std::lock_guard lock(memo.mutex);
    // Only the latest set is kept, so two copies with different titles asked in turn rebuild the
    // options each time. The inputs are stored last: should making the options throw, the old pair
    // still matches.
    if (memo.inputs != inputs) {
        memo.options = makeRepositoryReviewOptions(*this);
        memo.inputs = std::move(inputs);
    }
    // The list is copied out before the lock is released, so another thread's rebuild cannot
    // change what the caller holds.
    return memo.options;
}

} // namespace corvane
