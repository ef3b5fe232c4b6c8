#pragma once

#include "features/tasks/TaskDetailActions.h"

#include <QObject>

namespace corvane {

class AppModel;

// The task detail pane's actions on the application model: the local work
// and the previews answer theirs themselves; the projects list and the
// review window are the model's. Made by AppModel::taskDetailActions() as a
// child of the model, so it lives exactly as long as the model does.
class AppModelTaskActions final : public QObject, public TaskDetailActions {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppModelTaskActions)

public:
    explicit AppModelTaskActions(AppModel &model);
    ~AppModelTaskActions() override;

    TaskLocalWorkActions &localWork() override;
    TaskPreviewActions &previews() override;
    std::optional<ProjectRelationshipSummaryDTO> listedProject(const QString &projectID) const override;
    void openReviewWindow(const TaskDetailDTO &detail, const TaskDetailPullRequestDTO &pullRequest) override;

private:
    AppModel &m_model;
};

} // namespace corvane
