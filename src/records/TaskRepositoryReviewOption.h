#pragma once

#include "records/ReviewDTO.h"
#include "records/TaskDetailRepositoryRecords.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

struct TaskDetailDTO;

// One repository of a task that the review window can show: its pull
// request, or a pushed task branch with a review built here from the
// branch's patch. Identified by `taskRepositoryID`.
struct TaskRepositoryReviewOption {
    QString taskRepositoryID;
    QString repositoryName;
    bool primary = false;
    TaskDetailPullRequestDTO pullRequest;
    bool branchOnly = false;
    std::optional<ReviewDTO> initialReview; // present for branch-only options

    static constexpr auto branchReviewStatusReason = "The task branch is ready for review.";
    // The single file of a branch review whose changed files are not known.
    static constexpr auto taskChangesPath = "Task changes";

    QString id() const { return taskRepositoryID; }
    // "Branch ready", or "PR #" and the number.
    QString displayLabel() const;

    // The review of a branch-only entry, its patch cut into one patch per
    // changed file, its totals those of the patches its files show; none when
    // the record is not branch-only or there is nothing to show. Reads only
    // its arguments.
    static std::optional<ReviewDTO> makeBranchReview(const TaskDetailRepositoryDTO &entry,
                                                     const TaskDetailRepositoryPullRequestDTO &pullRequest,
                                                     const TaskDetailDTO &detail);

    // Each changed path of a combined git patch mapped to its file section;
    // the first section that names a path wins. Paths come from the lines
    // before a section's first hunk (unifiedDiff::FileSection), so a binary
    // change, a pure rename and a mode change get their sections too.
    static QHash<QString, QString> filePatches(const QString &patch);

    friend bool operator==(const TaskRepositoryReviewOption &, const TaskRepositoryReviewOption &) = default;
};

size_t qHash(const TaskRepositoryReviewOption &option, size_t seed = 0);

} // namespace corvane
