/*
 * Builds the callbacks through which the review window sends feedback and merges, and opens that
 * window for a task with a pull request. The callbacks hold the view model and application model
 * weakly and start a coroutine per call, so a callback kept longer than its models fails or falls
 * back instead of using a dead object. Feedback on a task with a local run goes to the local work;
 * other feedback goes to the view model.
 */
#include "app/model/TaskReviewWindowOpening.h"

#include "app/model/AppModel.h"
#include "core/APIError.h"
#include "features/tasks/TasksViewModel.h"

#include <QPointer>

namespace corvane::taskReviewWindow {

namespace {

QCoro::Task<void> sendFeedback(QPointer<TasksViewModel> viewModel, QString taskId, QString instructions)
{
    // Tested when the action runs, not when it is made; the throw reaches whoever awaits the task.
    if (!viewModel)
        throw APIError::configuration(ReviewWindowCoordinator::feedbackUnavailableMessage);
    co_await viewModel->sendFeedback(std::move(taskId), std::move(instructions));
}

QCoro::Task<void> sendFeedbackHere(QPointer<TasksViewModel> viewModel, QPointer<AppModel> app, TaskDetailDTO detail,
                                   QString taskId, QString instructions)
{
    // A task that runs or ran here takes its feedback in a local run, which
    // hands the feedback to the service itself.
    if (app && detail.id == taskId && app->localWork().hasLocalRun(detail)) {
        co_await app->localWork().sendLocalFeedback(std::move(detail), std::move(instructions));
        // Tested again because the view model may have gone during the wait above; the feedback is
        // already sent by then, so only the refresh is skipped.
        if (viewModel)
            co_await viewModel->refreshSelectedTask();
        co_return;
    }
    co_await sendFeedback(std::move(viewModel), std::move(taskId), std::move(instructions));
}

QCoro::Task<void> merge(QPointer<TasksViewModel> viewModel, QString taskId)
{
    if (!viewModel)
        throw APIError::configuration(ReviewWindowCoordinator::mergeUnavailableMessage);
    co_await viewModel->mergeTask(std::move(taskId));
}

} // namespace

ReviewWindowCoordinator::FeedbackAction feedbackAction(TasksViewModel *viewModel)
{
    return [model = QPointer<TasksViewModel>(viewModel)](QString taskId, QString instructions) {
        return sendFeedback(model, std::move(taskId), std::move(instructions));
    };
}

ReviewWindowCoordinator::FeedbackAction feedbackAction(TasksViewModel *viewModel, AppModel *app, TaskDetailDTO detail)
{
    return [model = QPointer<TasksViewModel>(viewModel), app = QPointer<AppModel>(app),
            detail = std::move(detail)](QString taskId, QString instructions) {
        // The detail is copied, not moved, so the same action can be called again.
        return sendFeedbackHere(model, app, detail, std::move(taskId), std::move(instructions));
    };
}

ReviewWindowCoordinator::MergeAction mergeAction(TasksViewModel *viewModel)
{
    return [model = QPointer<TasksViewModel>(viewModel)](QString taskId) { return merge(model, std::move(taskId)); };
}

void open(AppModel &model, const std::optional<TaskDetailPullRequestDTO> &pullRequest, const TaskDetailDTO &detail,
          const QList<TaskRepositoryReviewOption> &options)
{
    if (!pullRequest)
        return;
    model.reviewWindow().present(detail, pullRequest, options, model.reviewService(),
                                 feedbackAction(model.tasksViewModel(), &model, detail),
                                 mergeAction(model.tasksViewModel()));
    model.openWindow(windowIdentifier);
}

} // namespace corvane::taskReviewWindow
