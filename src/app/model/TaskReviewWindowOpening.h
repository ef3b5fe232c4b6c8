#pragma once

#include "features/review/ReviewWindowCoordinator.h"
#include "records/TaskDetailDTO.h"
#include "records/TaskRepositoryReviewOption.h"

#include <QList>

#include <optional>

namespace corvane {

class AppModel;
class TasksViewModel;

namespace taskReviewWindow {

inline const QString windowIdentifier = QStringLiteral("review-changes");

// The review window's feedback and merge, through the task view model, on
// the task whose id the window passes: the task the window shows, whatever
// the task list has selected since. Without the view model they fail with
// APIError::configuration, as an action the window cannot run.
ReviewWindowCoordinator::FeedbackAction feedbackAction(TasksViewModel *viewModel);
// The same, except that feedback on the shown task, when it runs or ran on
// this computer, starts its feedback run here through the application model.
ReviewWindowCoordinator::FeedbackAction feedbackAction(TasksViewModel *viewModel, AppModel *app, TaskDetailDTO detail);
ReviewWindowCoordinator::MergeAction mergeAction(TasksViewModel *viewModel);

// The task detail's "Review changes": without a pull request nothing
// happens; otherwise the model's review window gets the task, its first
// review option (or the given pull request when there are none), the
// model's review service and the two actions above, and the window opens.
void open(AppModel &model, const std::optional<TaskDetailPullRequestDTO> &pullRequest, const TaskDetailDTO &detail,
          const QList<TaskRepositoryReviewOption> &options);

} // namespace taskReviewWindow

} // namespace corvane
