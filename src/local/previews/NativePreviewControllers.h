#pragma once

#include "records/NativePreviewError.h"
#include "local/previews/NativePreviewModel.h"
#include "platform/Generation.h"
#include "records/ReviewDTO.h"
#include "records/TaskDetailDTO.h"
#include "records/TaskDetailRepositoryRecords.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

namespace corvane {

class ForkBuildConfirmation;
class NativePreviewService;
class UrlOpener;

namespace nativePreview {
// The sentences the two controllers publish and throw.
inline const QString preparingMessage = QStringLiteral("Preparing the task checkout…");
inline const QString runningMessage = QStringLiteral("Preview running");
inline const QString missingRepositoryForPreview =
    QStringLiteral("The task does not identify a repository for the local preview.");
inline const QString missingRepositoryForValidation =
    QStringLiteral("The task does not identify a repository for local validation.");
inline const QString missingHeadCommit = QStringLiteral("The pull request does not have a usable head commit.");
inline const QString branchReadyIncomplete =
    QStringLiteral("This task is marked branch ready, but its branch name or completed commit is missing from the "
                   "task response. Refresh the task after the backend is updated.");
inline const QString validationBuildingMessage = QStringLiteral("Running native validation in Xcode…");
inline const QString validationSavingMessage = QStringLiteral("Saving the validation result…");
inline const QString validationFallback =
    QStringLiteral("Validation could not be completed. Open the build log for details.");

// "Building the task’s Mac app…"
QString buildingMessage(NativePreviewPlatform platform);
// "The Mac preview could not be started. Open the build log for details."
QString launchFallback(NativePreviewPlatform platform);
// "This pull request is not eligible for a local Mac preview."
QString pullRequestNotEligible(NativePreviewPlatform platform);
// "This task is not eligible for a local Mac preview."
QString taskNotEligible(NativePreviewPlatform platform);
// The refusal of a fork's head: "The preview of owner/fork at 1a2b3c4 was
// not started." ("validation" for a validation).
QString forkBuildDeclined(const QString &purpose, const QString &headRepository, const QString &headSha);
} // namespace nativePreview

// The one owner of this machine's native preview, for the whole run of the
// app. Checks a request, starts it on the service and publishes one state
// that the screens observe; stateChanged() follows every change of state().
// At most one preview builds or runs at a time; a late result or phase of an
// earlier launch is dropped (launch generation and task id).
//
// Main thread only. The service, the confirmation and the opener are owned
// by AppModel, which guarantees that they outlive the controller.
//
// Creating the controller prunes the validation folders earlier runs left
// (synchronously) and starts removing stale previews; a launch waits for
// that removal before it starts anything.
//
// A head from another repository than the task's (a fork) is built only
// after the user allowed it, once per fork and commit per run of the app.
class NativePreviewController : public QObject {
    Q_OBJECT
public:
    NativePreviewController(NativePreviewService &service, ForkBuildConfirmation &forkConfirmation,
                            UrlOpener &urlOpener, QObject *parent = nullptr);
    ~NativePreviewController() override;
    Q_DISABLE_COPY_MOVE(NativePreviewController)

    const NativePreviewState &state() const { return m_state; }

    // Preparing, building or running: a second preview cannot start.
    bool isBusy() const;
    // The start-up removal of stale previews has ended.
    bool isStartUpCleanUpFinished() const { return m_startUpCleanUpFinished; }

    // The head of the task's canonical pull request. Folders are absolute
    // paths: the user's checkout of the repository and the worktree a local
    // run of the task kept. Throws NativePreviewError (unavailable,
    // previewAlreadyRunning, or the launch's own error, rethrown unchanged).
    QCoro::Task<NativePreviewSession> launchPullRequestPreview(TaskDetailDTO task, ReviewDTO review,
                                                               std::optional<QString> sourceRepository,
                                                               std::optional<QString> retainedTaskWorktree,
                                                               NativePreviewPlatform platform);
    // The task branch of a repository entry whose pull request is branch-only.
    QCoro::Task<NativePreviewSession> launchTaskPreview(TaskDetailDTO task, TaskDetailRepositoryDTO entry,
                                                        std::optional<QString> sourceRepository,
                                                        NativePreviewPlatform platform);
    // Throws previewNotRunning unless `taskID` names the running preview,
    // or the service's error; the state stays as it is.
    QCoro::Task<void> bringPreviewToFront(QString taskID);
    // Stops the task's running preview and publishes idle. Throws
    // previewNotRunning unless `taskID` names the running preview.
    QCoro::Task<void> stopPreview(QString taskID);
    // Opens the build log of the task's preview (running or failed) with the
    // desktop's default application; nothing when there is none. Never fails.
    void openBuildLog(const QString &taskID);

Q_SIGNALS:
    void stateChanged();
    void startUpCleanUpFinished();

protected:
    // Replaces the state and tells the observers. Test doubles of the screens
    // set a state through it.
    void publish(NativePreviewState state);

private:
    // Tests deliver a phase of a run that has ended.
    friend struct NativeControllersTestPeer;

    QCoro::Task<void> runStartUpCleanUp();
    QCoro::Task<NativePreviewSession> performLaunch(NativePreviewRequest request, QString taskID,
                                                    NativePreviewPlatform platform);
    void applyLaunchPhase(Generation::Token launch, const QString &taskID, NativePreviewPlatform platform,
                          NativePreviewPhase phase);
    // The launch of `launch` is still the current one and has not ended.
    bool isLive(Generation::Token launch, const QString &taskID) const;
    // Asks before a fork's head is built; throws unavailable when refused.
    void confirmForkBuildIfNeeded(const NativePreviewRequest &request);

    NativePreviewService &m_service;
    ForkBuildConfirmation &m_forkConfirmation;
    UrlOpener &m_urlOpener;
    NativePreviewState m_state = NativePreviewState::idle();
    Generation m_launchGeneration;
    // The generation of the launch that is running now, while it runs.
    std::optional<Generation::Token> m_liveLaunch;
    bool m_startUpCleanUpFinished = false;
    // (lower-cased fork, head commit) pairs the user allowed.
    QSet<std::pair<QString, QString>> m_confirmedForkHeads;
};

// The one owner of validation runs on this machine: checks a request, runs
// it on the service and publishes one state. At most one validation runs at
// a time; a late result or phase of an earlier run is dropped.
//
// Main thread only. The service and the confirmation are owned by AppModel,
// which guarantees that they outlive the controller.
class NativeValidationController : public QObject {
    Q_OBJECT
public:
    NativeValidationController(NativePreviewService &service, ForkBuildConfirmation &forkConfirmation,
                               QObject *parent = nullptr);
    ~NativeValidationController() override;
    Q_DISABLE_COPY_MOVE(NativeValidationController)

    const NativeValidationState &state() const { return m_state; }

    // Preparing, building or saving.
    bool isBusy() const;

    // The exact head of the task's canonical pull request. Returns the
    // result to record; throws NativePreviewError, or CancellationError when
    // cancelValidation() ended the run (the state is then idle).
    QCoro::Task<NativeValidationResult> validatePullRequest(TaskDetailDTO task, ReviewDTO review,
                                                            std::optional<QString> sourceRepository);
    // The task branch of a repository entry whose pull request is branch-only.
    QCoro::Task<NativeValidationResult> validateTaskBranch(TaskDetailDTO task, TaskDetailRepositoryDTO entry,
                                                           std::optional<QString> sourceRepository);
    // Stops the validation in progress; its caller then gets
    // CancellationError. Nothing happens when none runs.
    void cancelValidation();

Q_SIGNALS:
    void stateChanged();

protected:
    // Replaces the state and tells the observers. Test doubles of the screens
    // set a state through it.
    void publish(NativeValidationState state);

private:
    friend struct NativeControllersTestPeer;

    QCoro::Task<NativeValidationResult> performValidation(NativePreviewRequest request, QString taskID);
    void applyValidationPhase(Generation::Token run, const QString &taskID, const QString &headSha,
                              NativeValidationPhase phase);
    bool isLive(Generation::Token run, const QString &taskID) const;
    void confirmForkBuildIfNeeded(const NativePreviewRequest &request);

    NativePreviewService &m_service;
    ForkBuildConfirmation &m_forkConfirmation;
    NativeValidationState m_state = NativeValidationState::idle();
    Generation m_validationGeneration;
    std::optional<Generation::Token> m_liveRun;
    QSet<std::pair<QString, QString>> m_confirmedForkHeads;
};

} // namespace corvane
