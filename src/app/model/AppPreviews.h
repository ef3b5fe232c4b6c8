#pragma once

#include "features/tasks/TaskDetailActions.h"
#include "local/previews/NativePreviewModel.h"
#include "local/webpreview/LocalWebPreviewRecords.h"
#include "records/TaskDetailDTO.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ForkBuildConfirmation;
class LocalWebPreviewController;
class LocalWebPreviewService;
class NativePreviewController;
class NativePreviewService;
class NativeValidationController;
class ReviewService;
class TaskService;
class UrlOpener;
struct LocalWorkEnvironment;
struct ReviewDTO;

// What the previews take from the application model: the program's tools
// and opener, the two service clients (none when the configuration is
// incomplete) and the checkouts on this machine, which the local work
// (AppLocalWork) answers. The referenced objects must outlive the previews.
struct AppPreviewsEnvironment {
    const LocalWorkEnvironment &localWork;
    UrlOpener &urlOpener;
    TaskService *tasks = nullptr;
    ReviewService *reviews = nullptr;
    // The verified mapped checkout, else the shared repository cache; never throws.
    std::function<QCoro::Task<std::optional<QString>>(QString repositoryID, QString fullName)> sourceRepositoryURL;
    // The verified mapped checkout only; never throws.
    std::function<QCoro::Task<std::optional<QString>>(QString repositoryID, QString fullName)> verifiedMappedCheckout;
    // The verified mapped checkout, else the folder the user picks; throws
    // the prompt's sentences.
    std::function<QCoro::Task<QString>(QString repositoryID, QString fullName, QString purpose)> resolveLocalCheckout;
    // A local run's retained worktree of the task, if one is kept.
    std::function<std::optional<QString>(const QString &taskID)> retainedTaskWorktree;
};

// Native previews and validation, and web previews, of a task's change.
// Each operation decides the source (the task branch, the canonical review's
// pull request head, a local run's retained worktree or the user's checkout),
// hands the work to a controller and records native results on the task.
// It keeps no state of its own: progress lives in the controllers' states
// and their signals. Lives on the main thread; an operation whose previews
// went while it waited ends with CancellationError. Every error, an unmet
// precondition (APIError::configuration) included, is thrown unchanged.
class AppPreviews final : public QObject, public TaskPreviewActions {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppPreviews)

public:
    using WebPreviewAvailability = LocalWebPreviewAvailability;

    // Makes the one preview service and its two controllers, and the one web
    // preview service and its controller; the web preview's service is made
    // also when the configuration is incomplete, since its creation cleans
    // up after earlier runs of the app.
    explicit AppPreviews(AppPreviewsEnvironment environment, QObject *parent = nullptr);
    ~AppPreviews() override;

    // The machine's one preview service, shared by the two controllers; on a
    // machine without Xcode they refuse every start.
    NativePreviewService &nativePreviewService() const { return *m_nativePreviewService; }
    NativePreviewController &nativePreviewController() const { return *m_nativePreviewController; }
    NativeValidationController &nativeValidationController() const { return *m_nativeValidationController; }
    // Asked before a fork's head is built here: the program's dialog, else
    // one that refuses.
    ForkBuildConfirmation &forkBuildConfirmation() const;

    // What the task's branch-only repository alone allows on this machine:
    // the service's answer for its changed files; none without such a
    // repository or without a service.
    static std::optional<NativePreviewCapability> branchPreviewCapability(const TaskDetailDTO &detail,
                                                                          const NativePreviewService *service);

    // ---- the native preview and validation
    NativePreviewState nativePreviewState() const override;
    bool isNativePreviewBusy() const override;
    NativeValidationState nativeValidationState() const override;
    std::optional<QString> nativeValidationUnavailable() const override;
    QCoro::Task<NativePreviewCapability> nativePreviewCapability(TaskDetailDTO detail) override;
    std::optional<NativePreviewCapability> branchPreviewCapability(const TaskDetailDTO &detail) const override;
    QCoro::Task<void> launchNativePreview(TaskDetailDTO detail, NativePreviewPlatform platform,
                                          bool fromLocalCheckout) override;
    QCoro::Task<NativePreviewSession> launchNativePreview(TaskDetailDTO detail, NativePreviewPlatform platform);
    QCoro::Task<NativePreviewSession> launchNativePreviewFromLocalCheckout(TaskDetailDTO detail,
                                                                           NativePreviewPlatform platform);
    QCoro::Task<void> runNativeValidation(TaskDetailDTO detail) override;
    // The validation and its result.
    QCoro::Task<NativeValidationResult> validateTask(TaskDetailDTO detail);
    QCoro::Task<void> bringNativePreviewToFront(QString taskID) override;
    QCoro::Task<void> stopNativePreview(QString taskID) override;
    void openNativePreviewBuildLog(const QString &taskID) override;

    // ---- the web preview
    // The one web preview controller; its preview stops when the app quits.
    LocalWebPreviewController &localWebPreviewController() const { return *m_localWebPreviewController; }
    LocalWebPreviewState localWebPreviewState() const override;
    bool isLocalWebPreviewBusy() const override;
    QCoro::Task<WebPreviewAvailability> webPreviewAvailability(TaskDetailDTO detail) override;
    // Needs a verified mapped checkout before any credential is asked for.
    QCoro::Task<void> startWebPreview(TaskDetailDTO detail) override;
    void openWebPreviewInBrowser(const QString &taskID) override;
    QCoro::Task<void> stopWebPreview(QString taskID) override;
    // Nothing without a web preview log of that task.
    void openWebPreviewLog(const QString &taskID) override;
    bool isWebPreviewRecoveryFinished() const override;
    void adoptRunningWebPreview(const QString &taskID) override;

    void observePreviews(QObject *receiver, std::function<void()> onChange) override;

private:
    // Records a launched preview as passed; a failed record is dropped.
    QCoro::Task<void> recordLaunchedPreview(QString taskID, NativePreviewSession session,
                                            NativePreviewPlatform platform, bool fromTaskBranch);
    // Records the validation's outcome: "passed" with the result, else
    // "failed" for a reportable failure of the run itself.
    QCoro::Task<NativeValidationResult> validateAndRecord(QCoro::Task<NativeValidationResult> run, QString taskID,
                                                          QString startedHeadSha);
    QCoro::Task<ReviewDTO> fetchCanonicalReview(QString reviewID);
    // Awaits a launch, then records it on the task while the previews last.
    QCoro::Task<NativePreviewSession> launchAndRecord(QCoro::Task<NativePreviewSession> launch, QString taskID,
                                                      NativePreviewPlatform platform, bool fromTaskBranch);
    // The task's canonical review, fetched; throws the sentence when the task
    // has none, CancellationError when the previews went meanwhile.
    QCoro::Task<ReviewDTO> requireCanonicalReview(TaskDetailDTO detail);

    AppPreviewsEnvironment m_environment;
    // Answers the fork question when the program gave no dialog (refuses).
    std::unique_ptr<ForkBuildConfirmation> m_refusingForkBuildConfirmation;
    std::unique_ptr<NativePreviewService> m_nativePreviewService;
    std::unique_ptr<NativePreviewController> m_nativePreviewController;
    std::unique_ptr<NativeValidationController> m_nativeValidationController;
    // The controller holds the service: it goes first.
    std::unique_ptr<LocalWebPreviewService> m_localWebPreviewService;
    std::unique_ptr<LocalWebPreviewController> m_localWebPreviewController;
};

} // namespace corvane
