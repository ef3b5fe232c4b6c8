/*
 * Gives the task detail pane one object to act through, made on the first request and found again
 * later among the model's direct children. Its answers come straight from the model, apart from a
 * project, which is looked up by id in the goals list.
 */
#include "app/model/AppModelTaskActions.h"

#include "app/model/AppModel.h"
#include "app/model/TaskReviewWindowOpening.h"
#include "features/projects/GoalsViewModel.h"

namespace corvane {

TaskDetailActions &AppModel::taskDetailActions()
{
    if (auto *actions = findChild<AppModelTaskActions *>(QString(), Qt::FindDirectChildrenOnly))
        return *actions;
    return *new AppModelTaskActions(*this);
}

AppModelTaskActions::AppModelTaskActions(AppModel &model) : QObject(&model), m_model(model) {}

AppModelTaskActions::~AppModelTaskActions() = default;

TaskLocalWorkActions &AppModelTaskActions::localWork()
{
    return m_model.localWork();
}

TaskPreviewActions &AppModelTaskActions::previews()
{
    return m_model.previews();
}

std::optional<ProjectRelationshipSummaryDTO> AppModelTaskActions::listedProject(const QString &projectID) const
{
    // Stays empty without a goals model or a match. The loop runs to the end, so of two goals with
    // one id the later would win.
    std::optional<ProjectRelationshipSummaryDTO> project;
    if (const GoalsViewModel *goals = m_model.goalsViewModel()) {
        for (const GoalDTO &goal : goals->goals()) {
            if (goal.id == projectID)
                project = ProjectRelationshipSummaryDTO{.id = goal.id, .name = goal.name};
        }
    }
    return project;
}

void AppModelTaskActions::openReviewWindow(const TaskDetailDTO &detail, const TaskDetailPullRequestDTO &pullRequest)
{
    taskReviewWindow::open(m_model, pullRequest, detail, detail.repositoryReviewOptions());
}

} // namespace corvane
