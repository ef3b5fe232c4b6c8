#pragma once

#include "features/tasks/TaskDetailActions.h"

#include <QObject>

namespace corvane {

class AppModel;
class NativePreviewService;

// The task detail pane's actions on the application model: each forwards
// to what AppModel and its previews do. Made by AppModel::taskDetailActions()
// as a child of the model, so it lives exactly as long as the model does.
class AppModelTaskActions final : public QObject, public TaskDetailActions {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppModelTaskActions)

public:
    explicit AppModelTaskActions(AppModel &model);
    ~AppModelTaskActions() override;

    // What the task's branch-only repository alone allows on this machine:
    // the service's answer for its changed files; none without such a
    // repository or without a service.
    static std::optional<NativePreviewCapability> branchPreviewCapability(const TaskDetailDTO &detail,
                                                                          const NativePreviewService *service);

    bool hasLocalRun(const TaskDetailDTO &detail) const override;
    QCoro::Task<void> sendLocalFeedback(TaskDetailDTO detail, QString instructions) override;
    bool isLocalRunActive(const QString &taskID) const override;
    void startLocalRun(const TaskDetailDTO &detail) override;
    void cancelLocalRun(const QString &taskID) override;
    QCoro::Task<void> openCodingAgent(TaskDetailDTO detail) override;

    bool canApplyChanges(const TaskDetailDTO &detail) const override;
    QCoro::Task<QString> applyChanges(TaskDetailDTO detail, bool commitLocalChangesFirst) override;

    std::optional<ProjectRelationshipSummaryDTO> listedProject(const QString &projectID) const override;

    NativePreviewState nativePreviewState() const override;
    bool isNativePreviewBusy() const override;
    NativeValidationState nativeValidationState() const override;
    std::optional<QString> nativeValidationUnavailable() const override;
    QCoro::Task<NativePreviewCapability> nativePreviewCapability(TaskDetailDTO detail) override;
    std::optional<NativePreviewCapability> branchPreviewCapability(const TaskDetailDTO &detail) const override;
    QCoro::Task<void> launchNativePreview(TaskDetailDTO detail, NativePreviewPlatform platform,
                                          bool fromLocalCheckout) override;
    QCoro::Task<void> runNativeValidation(TaskDetailDTO detail) override;
    QCoro::Task<void> bringNativePreviewToFront(QString taskID) override;
    QCoro::Task<void> stopNativePreview(QString taskID) override;
    void openNativePreviewBuildLog(const QString &taskID) override;

    LocalWebPreviewState localWebPreviewState() const override;
    bool isLocalWebPreviewBusy() const override;
    QCoro::Task<LocalWebPreviewAvailability> webPreviewAvailability(TaskDetailDTO detail) override;
    QCoro::Task<void> startWebPreview(TaskDetailDTO detail) override;
    QCoro::Task<void> stopWebPreview(QString taskID) override;
    void openWebPreviewInBrowser(const QString &taskID) override;
    void openWebPreviewLog(const QString &taskID) override;
    bool isWebPreviewRecoveryFinished() const override;
    void adoptRunningWebPreview(const QString &taskID) override;

    void observePreviews(QObject *receiver, std::function<void()> onChange) override;

    void openReviewWindow(const TaskDetailDTO &detail, const TaskDetailPullRequestDTO &pullRequest) override;

private:
    AppModel &m_model;
};

} // namespace corvane
