#pragma once

#include "records/LocalWebPreviewStates.h"
#include "records/NativePreviewStates.h"
#include "records/TaskDetailDTO.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace corvane {

// A task's run on this computer, its coding agent, and applying its finished
// change to a local checkout. The application's local work implements it.
// Operations throw their own errors unchanged (the pane words them). Main
// thread only.
class TaskLocalWorkActions {
public:
    virtual ~TaskLocalWorkActions() = default;

    // The task runs or ran here: its feedback starts a local run.
    virtual bool hasLocalRun(const TaskDetailDTO &detail) const = 0;
    virtual QCoro::Task<void> sendLocalFeedback(TaskDetailDTO detail, QString instructions) = 0;
    virtual bool isLocalRunActive(const QString &taskID) const = 0;
    // Runs the task here again once the service has it working again (after
    // "Retry" or "Resume work"); nothing while a run of it is under way.
    virtual void startLocalRun(const TaskDetailDTO &detail) = 0;
    virtual void cancelLocalRun(const QString &taskID) = 0;
    virtual QCoro::Task<void> openCodingAgent(TaskDetailDTO detail) = 0;

    virtual bool canApplyChanges(const TaskDetailDTO &detail) const = 0;
    // Returns the branch the change landed on.
    virtual QCoro::Task<QString> applyChanges(TaskDetailDTO detail, bool commitLocalChangesFirst) = 0;
};

// The native and web previews of this machine and native validation. The
// application's previews implement them. Operations throw their own errors
// unchanged. Main thread only.
class TaskPreviewActions {
public:
    virtual ~TaskPreviewActions() = default;

    // ---- the native preview and validation
    virtual NativePreviewState nativePreviewState() const = 0;
    // Preparing, building or running, with any task.
    virtual bool isNativePreviewBusy() const = 0;
    virtual NativeValidationState nativeValidationState() const = 0;
    // Why validation cannot run here at all; none where it can.
    virtual std::optional<QString> nativeValidationUnavailable() const = 0;
    virtual QCoro::Task<NativePreviewCapability> nativePreviewCapability(TaskDetailDTO detail) = 0;
    // What the task's branch-only repository alone allows, decided at once;
    // none without such a repository.
    virtual std::optional<NativePreviewCapability> branchPreviewCapability(const TaskDetailDTO &detail) const = 0;
    // fromLocalCheckout: the user picks the checkout to build from.
    virtual QCoro::Task<void> launchNativePreview(TaskDetailDTO detail, NativePreviewPlatform platform,
                                                  bool fromLocalCheckout) = 0;
    virtual QCoro::Task<void> runNativeValidation(TaskDetailDTO detail) = 0;
    virtual QCoro::Task<void> bringNativePreviewToFront(QString taskID) = 0;
    virtual QCoro::Task<void> stopNativePreview(QString taskID) = 0;
    virtual void openNativePreviewBuildLog(const QString &taskID) = 0;

    // ---- the web preview
    virtual LocalWebPreviewState localWebPreviewState() const = 0;
    // A start under way or a preview running, with any task.
    virtual bool isLocalWebPreviewBusy() const = 0;
    virtual QCoro::Task<LocalWebPreviewAvailability> webPreviewAvailability(TaskDetailDTO detail) = 0;
    virtual QCoro::Task<void> startWebPreview(TaskDetailDTO detail) = 0;
    virtual QCoro::Task<void> stopWebPreview(QString taskID) = 0;
    // Throws when the task has no running preview or the browser refuses.
    virtual void openWebPreviewInBrowser(const QString &taskID) = 0;
    virtual void openWebPreviewLog(const QString &taskID) = 0;
    // The previews an earlier run of the app left behind have been looked
    // for; until then none is adopted.
    virtual bool isWebPreviewRecoveryFinished() const = 0;
    // Takes over the task's preview an earlier run left running, if any.
    virtual void adoptRunningWebPreview(const QString &taskID) = 0;

    // Calls `onChange` whenever one of the three states above changes or the
    // recovery finishes, for as long as `receiver` lives.
    virtual void observePreviews(QObject *receiver, std::function<void()> onChange) = 0;
};

// What the task detail pane asks of the application beyond the task view
// model: the work on this computer and the previews (each implemented by the
// part of the application that owns it), the projects list, and the review
// window. The application model implements it; tests record the calls.
// Operations throw their own errors unchanged. Main thread only.
class TaskDetailActions {
public:
    virtual ~TaskDetailActions() = default;

    virtual TaskLocalWorkActions &localWork() = 0;
    virtual TaskPreviewActions &previews() = 0;

    // The project of that id as the projects list holds it; none when the
    // list does not.
    virtual std::optional<ProjectRelationshipSummaryDTO> listedProject(const QString &projectID) const = 0;
    // The review window for the task and its pull request.
    virtual void openReviewWindow(const TaskDetailDTO &detail, const TaskDetailPullRequestDTO &pullRequest) = 0;
};

} // namespace corvane
