#include "app/model/AppModelTaskActions.h"

#include "app/model/AppModel.h"
#include "app/model/AppPreviews.h"
#include "app/model/TaskReviewWindowOpening.h"
#include "features/projects/GoalsViewModel.h"
#include "local/execution/LocalAgentRunRecords.h"
#include "local/previews/NativePreviewControllers.h"
#include "local/previews/NativePreviewService.h"
#include "local/webpreview/LocalWebPreviewController.h"

namespace corvane {

TaskDetailActions &AppModel::taskDetailActions()
{
    if (auto *actions = findChild<AppModelTaskActions *>(QString(), Qt::FindDirectChildrenOnly))
        return *actions;
    return *new AppModelTaskActions(*this);
}

AppModelTaskActions::AppModelTaskActions(AppModel &model) : QObject(&model), m_model(model) {}

AppModelTaskActions::~AppModelTaskActions() = default;

std::optional<NativePreviewCapability> AppModelTaskActions::branchPreviewCapability(const TaskDetailDTO &detail,
                                                                                    const NativePreviewService *service)
{
    const std::optional<TaskDetailRepositoryDTO> branchOnly = detail.branchOnlyRepository();
    if (!branchOnly || !service)
        return std::nullopt;
    const QStringList changed = branchOnly->changedFiles.value_or(QList<QString>());
    return service->taskPreviewCapability(changed, std::nullopt, branchOnly->repository.fullName);
}

// ---- the task's run on this computer

bool AppModelTaskActions::hasLocalRun(const TaskDetailDTO &detail) const
{
    return m_model.localWork().hasLocalRun(detail);
}

QCoro::Task<void> AppModelTaskActions::sendLocalFeedback(TaskDetailDTO detail, QString instructions)
{
    return m_model.localWork().sendLocalFeedback(std::move(detail), std::move(instructions));
}

bool AppModelTaskActions::isLocalRunActive(const QString &taskID) const
{
    return m_model.localWork().isLocalRunActive(taskID);
}

void AppModelTaskActions::startLocalRun(const TaskDetailDTO &detail)
{
    // An ordinary run: it asks the service for its start, as a new task's does.
    m_model.localWork().startLocalRunIfNeeded(detail, newTaskExecutionPath.toString());
}

void AppModelTaskActions::cancelLocalRun(const QString &taskID) { m_model.localWork().cancelLocalRun(taskID); }

QCoro::Task<void> AppModelTaskActions::openCodingAgent(TaskDetailDTO detail)
{
    return m_model.localWork().openCodingAgent(std::move(detail));
}

// ---- the finished change on a local checkout

bool AppModelTaskActions::canApplyChanges(const TaskDetailDTO &detail) const
{
    return m_model.localWork().applyChangesAvailability(detail);
}

QCoro::Task<QString> AppModelTaskActions::applyChanges(TaskDetailDTO detail, bool commitLocalChangesFirst)
{
    TaskChangesApplyService::Result result;
    if (commitLocalChangesFirst)
        result = co_await m_model.localWork().commitLocalChangesAndApplyTask(std::move(detail));
    else
        result = co_await m_model.localWork().applyTaskChanges(std::move(detail));
    co_return result.destinationBranch;
}

// ---- projects

std::optional<ProjectRelationshipSummaryDTO> AppModelTaskActions::listedProject(const QString &projectID) const
{
    std::optional<ProjectRelationshipSummaryDTO> project;
    if (const GoalsViewModel *goals = m_model.goalsViewModel()) {
        for (const GoalDTO &goal : goals->goals()) {
            if (goal.id == projectID)
                project = ProjectRelationshipSummaryDTO{.id = goal.id, .name = goal.name};
        }
    }
    return project;
}

// ---- the native preview and validation

NativePreviewState AppModelTaskActions::nativePreviewState() const
{
    return m_model.previews().nativePreviewController().state();
}

bool AppModelTaskActions::isNativePreviewBusy() const { return m_model.previews().nativePreviewController().isBusy(); }

NativeValidationState AppModelTaskActions::nativeValidationState() const
{
    return m_model.previews().nativeValidationController().state();
}

std::optional<QString> AppModelTaskActions::nativeValidationUnavailable() const
{
    if (m_model.previews().nativePreviewService().isXcodeAvailable())
        return std::nullopt;
    return nativePreview::xcodeMissing;
}

QCoro::Task<NativePreviewCapability> AppModelTaskActions::nativePreviewCapability(TaskDetailDTO detail)
{
    return m_model.previews().nativePreviewCapability(std::move(detail));
}

std::optional<NativePreviewCapability> AppModelTaskActions::branchPreviewCapability(const TaskDetailDTO &detail) const
{
    return branchPreviewCapability(detail, &m_model.previews().nativePreviewService());
}

QCoro::Task<void> AppModelTaskActions::launchNativePreview(TaskDetailDTO detail, NativePreviewPlatform platform,
                                                           bool fromLocalCheckout)
{
    AppPreviews &previews = m_model.previews();
    if (fromLocalCheckout)
        co_await previews.launchNativePreviewFromLocalCheckout(std::move(detail), platform);
    else
        co_await previews.launchNativePreview(std::move(detail), platform);
}

QCoro::Task<void> AppModelTaskActions::runNativeValidation(TaskDetailDTO detail)
{
    co_await m_model.previews().runNativeValidation(std::move(detail));
}

QCoro::Task<void> AppModelTaskActions::bringNativePreviewToFront(QString taskID)
{
    return m_model.previews().bringNativePreviewToFront(std::move(taskID));
}

QCoro::Task<void> AppModelTaskActions::stopNativePreview(QString taskID)
{
    return m_model.previews().stopNativePreview(std::move(taskID));
}

void AppModelTaskActions::openNativePreviewBuildLog(const QString &taskID)
{
    m_model.previews().openNativePreviewBuildLog(taskID);
}

// ---- the web preview

LocalWebPreviewState AppModelTaskActions::localWebPreviewState() const
{
    return m_model.previews().localWebPreviewController().state();
}

bool AppModelTaskActions::isLocalWebPreviewBusy() const
{
    return m_model.previews().localWebPreviewController().isBusy();
}

QCoro::Task<LocalWebPreviewAvailability> AppModelTaskActions::webPreviewAvailability(TaskDetailDTO detail)
{
    return m_model.previews().webPreviewAvailability(std::move(detail));
}

QCoro::Task<void> AppModelTaskActions::startWebPreview(TaskDetailDTO detail)
{
    return m_model.previews().startWebPreview(std::move(detail));
}

QCoro::Task<void> AppModelTaskActions::stopWebPreview(QString taskID)
{
    return m_model.previews().stopWebPreview(std::move(taskID));
}

void AppModelTaskActions::openWebPreviewInBrowser(const QString &taskID)
{
    m_model.previews().openWebPreviewInBrowser(taskID);
}

void AppModelTaskActions::openWebPreviewLog(const QString &taskID) { m_model.previews().openWebPreviewLog(taskID); }

bool AppModelTaskActions::isWebPreviewRecoveryFinished() const
{
    return m_model.previews().localWebPreviewController().isRecoveryFinished();
}

void AppModelTaskActions::adoptRunningWebPreview(const QString &taskID)
{
    m_model.previews().localWebPreviewController().adoptRunningPreview(taskID);
}

void AppModelTaskActions::observePreviews(QObject *receiver, std::function<void()> onChange)
{
    AppPreviews &previews = m_model.previews();
    connect(&previews.nativePreviewController(), &NativePreviewController::stateChanged, receiver, onChange);
    connect(&previews.nativeValidationController(), &NativeValidationController::stateChanged, receiver, onChange);
    connect(&previews.localWebPreviewController(), &LocalWebPreviewController::stateChanged, receiver, onChange);
    connect(&previews.localWebPreviewController(), &LocalWebPreviewController::recoveryFinished, receiver, onChange);
}

// ---- review

void AppModelTaskActions::openReviewWindow(const TaskDetailDTO &detail, const TaskDetailPullRequestDTO &pullRequest)
{
    taskReviewWindow::open(m_model, pullRequest, detail, detail.repositoryReviewOptions());
}

} // namespace corvane
