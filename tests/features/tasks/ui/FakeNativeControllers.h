/*
 * Lets a UI test put real preview and validation controllers into a chosen state and show a task
 * pane built on them. A test calls set() on a controller, its change signal reaches follow(), and
 * the observers registered through observePreviews() read the state again through the getters. A
 * state getter answers from the handed-in controller, else from the application's actions, else
 * with an idle value. Starting and stopping work still goes to the application, whichever
 * controllers are in use.
 */
#pragma once

#include "features/tasks/TaskDetailActions.h"
#include "local/previews/NativePreviewControllers.h"
#include "local/previews/NativePreviewService.h"
#include "local/webpreview/LocalWebPreviewController.h"
#include "platform/testing/RecordingForkBuildConfirmation.h"
#include "platform/testing/RecordingUrlOpener.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace corvane::testing {

// What the real controllers are built on here: this machine's tools (no
// Xcode), a fork question and an opener that only record.
struct NativeControllerParts {
    NativePreviewService service;
    RecordingForkBuildConfirmation forks;
    RecordingUrlOpener opener;
};

// The machine's one native preview, in the state the test sets.
class FakePreviewController final : private NativeControllerParts, public NativePreviewController {
public:
    // Base classes are built in the order the class lists them, so service, forks and opener exist
    // when the controller's constructor receives them. Held as members of this class they would be
    // built after the controller, too late to be passed.
    FakePreviewController() : NativeControllerParts(), NativePreviewController(service, forks, opener) {}

    void set(NativePreviewState state) { publish(std::move(state)); }
    void set(NativePreviewPhase phase, const QString &taskID)
    {
        publish(NativePreviewState{.phase = phase, .taskID = taskID});
    }
};

// The machine's validation, in the state the test sets.
class FakeValidationController final : private NativeControllerParts, public NativeValidationController {
public:
    FakeValidationController() : NativeControllerParts(), NativeValidationController(service, forks) {}

    void set(NativeValidationState state) { publish(std::move(state)); }
};

// A pane's actions whose preview states are those of the controllers the
// test hands it (each may be handed in before or after the pane is built);
// everything else goes to the application's actions when given, and is
// idle or does nothing without them.
class ControllerActions final : public TaskDetailActions, public TaskLocalWorkActions, public TaskPreviewActions {
public:
    TaskLocalWorkActions &localWork() override { return *this; }
    TaskPreviewActions &previews() override { return *this; }

    explicit ControllerActions(TaskDetailActions *app = nullptr) : m_app(app) {}

    // Call it once per controller: a second call with the same one adds a second connection, and
    // observers would then hear each change twice.
    void use(NativePreviewController &controller)
    {
        m_nativePreview = &controller;
        follow(&controller, &NativePreviewController::stateChanged);
    }
    void use(NativeValidationController &controller)
    {
        m_validation = &controller;
        follow(&controller, &NativeValidationController::stateChanged);
    }
    void use(LocalWebPreviewController &controller)
    {
        m_webPreview = &controller;
        follow(&controller, &LocalWebPreviewController::stateChanged);
        // Observers also hear when recovery ends, because isWebPreviewRecoveryFinished() is
        // answered by this controller too.
        follow(&controller, &LocalWebPreviewController::recoveryFinished);
    }

    NativePreviewState nativePreviewState() const override
    {
        // The QPointer turns null when the controller is destroyed, so the getter then falls back
        // to the application's actions.
        if (m_nativePreview)
            return m_nativePreview->state();
        return m_app ? m_app->previews().nativePreviewState() : NativePreviewState::idle();
    }
    bool isNativePreviewBusy() const override
    {
        if (m_nativePreview)
            return m_nativePreview->isBusy();
        return m_app && m_app->previews().isNativePreviewBusy();
    }
    NativeValidationState nativeValidationState() const override
    {
        if (m_validation)
            return m_validation->state();
        return m_app ? m_app->previews().nativeValidationState() : NativeValidationState::idle();
    }
    LocalWebPreviewState localWebPreviewState() const override
    {
        if (m_webPreview)
            return m_webPreview->state();
        return m_app ? m_app->previews().localWebPreviewState() : LocalWebPreviewState::idle();
    }
    bool isLocalWebPreviewBusy() const override
    {
        if (m_webPreview)
            return m_webPreview->isBusy();
        return m_app && m_app->previews().isLocalWebPreviewBusy();
    }
    void observePreviews(QObject *receiver, std::function<void()> onChange) override
    {
        // The callback is copied here and moved in the forward below, so both lists hold a working
        // one. The application is told as well because states without a handed-in controller come
        // from it. A controller handed in later still reaches this receiver, as follow() reads the
        // list when the signal comes.
        m_observers.append({QPointer<QObject>(receiver), onChange});
        if (m_app)
            m_app->previews().observePreviews(receiver, std::move(onChange));
    }

    bool hasLocalRun(const TaskDetailDTO &detail) const override { return m_app && m_app->localWork().hasLocalRun(detail); }
    QCoro::Task<void> sendLocalFeedback(TaskDetailDTO detail, QString instructions) override
    {
        // A plain function that returns the application's task, not a coroutine itself, so without
        // an application app() throws at the call and not when the task is awaited. The other
        // functions here that return a task work the same way.
        return app().localWork().sendLocalFeedback(std::move(detail), std::move(instructions));
    }
    bool isLocalRunActive(const QString &taskID) const override { return m_app && m_app->localWork().isLocalRunActive(taskID); }
    void startLocalRun(const TaskDetailDTO &detail) override
    {
        if (m_app)
            m_app->localWork().startLocalRun(detail);
    }
    void cancelLocalRun(const QString &taskID) override
    {
        if (m_app)
            m_app->localWork().cancelLocalRun(taskID);
    }
    QCoro::Task<void> openCodingAgent(TaskDetailDTO detail) override { return app().localWork().openCodingAgent(std::move(detail)); }
    bool canApplyChanges(const TaskDetailDTO &detail) const override { return m_app && m_app->localWork().canApplyChanges(detail); }
    QCoro::Task<QString> applyChanges(TaskDetailDTO detail, bool commitLocalChangesFirst) override
    {
        return app().localWork().applyChanges(std::move(detail), commitLocalChangesFirst);
    }
    std::optional<ProjectRelationshipSummaryDTO> listedProject(const QString &projectID) const override
    {
        return m_app ? m_app->listedProject(projectID) : std::nullopt;
    }
    std::optional<QString> nativeValidationUnavailable() const override
    {
        return m_app ? m_app->previews().nativeValidationUnavailable() : std::nullopt;
    }
    QCoro::Task<NativePreviewCapability> nativePreviewCapability(TaskDetailDTO detail) override
    {
        return app().previews().nativePreviewCapability(std::move(detail));
    }
    std::optional<NativePreviewCapability> branchPreviewCapability(const TaskDetailDTO &detail) const override
    {
        return m_app ? m_app->previews().branchPreviewCapability(detail) : std::nullopt;
    }
    QCoro::Task<void> launchNativePreview(TaskDetailDTO detail, NativePreviewPlatform platform,
                                          bool fromLocalCheckout) override
    {
        // A handed-in NativePreviewController is not asked to launch: it supplies the state and
        // the busy flag, while the launch goes to the application.
        return app().previews().launchNativePreview(std::move(detail), platform, fromLocalCheckout);
    }
    QCoro::Task<void> runNativeValidation(TaskDetailDTO detail) override
    {
        return app().previews().runNativeValidation(std::move(detail));
    }
    QCoro::Task<void> bringNativePreviewToFront(QString taskID) override
    {
        return app().previews().bringNativePreviewToFront(std::move(taskID));
    }
    QCoro::Task<void> stopNativePreview(QString taskID) override { return app().previews().stopNativePreview(std::move(taskID)); }
    void openNativePreviewBuildLog(const QString &taskID) override
    {
        if (m_app)
            m_app->previews().openNativePreviewBuildLog(taskID);
    }
    QCoro::Task<LocalWebPreviewAvailability> webPreviewAvailability(TaskDetailDTO detail) override
    {
        return app().previews().webPreviewAvailability(std::move(detail));
    }
    QCoro::Task<void> startWebPreview(TaskDetailDTO detail) override { return app().previews().startWebPreview(std::move(detail)); }
    QCoro::Task<void> stopWebPreview(QString taskID) override { return app().previews().stopWebPreview(std::move(taskID)); }
    void openWebPreviewInBrowser(const QString &taskID) override { app().previews().openWebPreviewInBrowser(taskID); }
    void openWebPreviewLog(const QString &taskID) override
    {
        if (m_app)
            m_app->previews().openWebPreviewLog(taskID);
    }
    bool isWebPreviewRecoveryFinished() const override
    {
        if (m_webPreview)
            return m_webPreview->isRecoveryFinished();
        return m_app && m_app->previews().isWebPreviewRecoveryFinished();
    }
    void adoptRunningWebPreview(const QString &taskID) override
    {
        // One side adopts the preview, never both. Unlike start and stop, this goes to the
        // handed-in controller first, so the controller whose state the pane reads is the one that
        // adopts.
        if (m_webPreview)
            m_webPreview->adoptRunningPreview(taskID);
        else if (m_app)
            m_app->previews().adoptRunningWebPreview(taskID);
    }
    void openReviewWindow(const TaskDetailDTO &detail, const TaskDetailPullRequestDTO &pullRequest) override
    {
        if (m_app)
            m_app->openReviewWindow(detail, pullRequest);
    }

private:
    template <typename Controller>
    void follow(Controller *controller, void (Controller::*changed)())
    {
        // With m_context as the receiver the connection ends with this object, so the captured
        // this is not used afterwards. The signals carry no value, which is why observers read the
        // getters again.
        QObject::connect(controller, changed, &m_context, [this] {
            // The const view keeps the QList from detaching for a read-only walk. A callback must
            // not register another observer from here, since the append could move the elements
            // being walked.
            for (const auto &[receiver, onChange] : std::as_const(m_observers)) {
                // A deleted receiver leaves its entry behind with a null QPointer; its callback is
                // skipped, as what it captured may be gone too.
                if (receiver)
                    onChange();
            }
        });
    }
    // The operations a test without the application's actions never asks for.
    TaskDetailActions &app() const
    {
        // A test that needs the application's actions but gave none ends with an exception instead
        // of a null dereference.
        if (!m_app)
            throw std::bad_function_call();
        return *m_app;
    }

    // Not owned and, unlike the controllers, not tracked: the application's actions must outlive
    // this object.
    TaskDetailActions *m_app;
    QPointer<NativePreviewController> m_nativePreview;
    QPointer<NativeValidationController> m_validation;
    QPointer<LocalWebPreviewController> m_webPreview;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_observers;
    // Declared last so that it is destroyed first: the connections are cut before the observer
    // list goes away.
    QObject m_context;
};

} // namespace corvane::testing
