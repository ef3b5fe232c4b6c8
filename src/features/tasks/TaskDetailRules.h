#pragma once

#include "records/TaskDetailDTO.h"
#include "records/TaskEnumerations.h"
#include "records/TaskRepositoryReviewOption.h"

#include <QList>

#include <optional>

namespace corvane::taskDetailRules {

// Who may edit a task and which pull request its review is about, as the
// detail pane and its model decide them.

// A task of a person or of nobody; an agent's task is read-only here.
bool canEditTask(const std::optional<TaskDetailDTO> &detail);
// The statuses the user may move the task to, in menu order.
QList<TaskStatus> statusOptions(const std::optional<TaskDetailDTO> &detail);
bool canChangeStatus(const std::optional<TaskDetailDTO> &detail);

// The review's pull request: the first option's, else the detail's own when
// no repository takes part in a review.
std::optional<TaskDetailPullRequestDTO> reviewPullRequest(const TaskDetailDTO &detail);
// The same over options already built (building them parses the branches'
// patches).
std::optional<TaskDetailPullRequestDTO> reviewPullRequest(const TaskDetailDTO &detail,
                                                          const QList<TaskRepositoryReviewOption> &options);

} // namespace corvane::taskDetailRules
