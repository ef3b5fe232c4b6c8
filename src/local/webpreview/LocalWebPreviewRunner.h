#pragma once

#include "local/webpreview/LocalWebPreviewRecords.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace corvane {

// The operations of the web preview service that its controller calls,
// apart so that the controller can be driven by a scripted runner in tests.
// `LocalWebPreviewService` is the one real implementation. Everything runs
// on the main thread; the runner must outlive the controller that holds it
// (both belong to `AppModel`).
class LocalWebPreviewRunner {
public:
    // Called with preparing, then starting (only when a server process is
    // launched), then ready, each at most once during one start.
    using PhaseCallback = std::function<void(LocalWebPreviewPhase)>;

    virtual ~LocalWebPreviewRunner() = default;

    // Removes the remains of previews of earlier app runs whose processes are
    // gone; does nothing when the previews folder cannot be determined.
    // Never fails. The controller starts it at creation and waits for it
    // before its first start.
    virtual QCoro::Task<void> recoverStaleSessions() = 0;

    // Runs the preview of one change and returns once it answered. Throws a
    // `LocalWebPreviewError` (`previewAlreadyRunning` while another preview
    // is active), a cancellation when the run was stopped while starting, or
    // the error of a lower layer. After a failure raised once the run was
    // claimed, the runner is free again and posts the exit notification for
    // the request's task.
    virtual QCoro::Task<LocalWebPreviewSession> start(LocalWebPreviewRequest request,
                                                      std::optional<QString> gitToken,
                                                      PhaseCallback onPhase) = 0;

    // Stops that task's active preview and removes its files; throws
    // `previewNotRunning` when that task has no active run.
    virtual QCoro::Task<void> stopPreview(QString taskID) = 0;

    // Stops whatever preview is active and removes its files, before
    // returning; never throws. Called when the app quits.
    virtual void stopForAppTermination() = 0;

    // Takes up a preview of the task that an earlier launch of the app left
    // running, so that it is shown and can be stopped: its session, now the
    // active run; none when there is none or a run is active. Never throws.
    virtual std::optional<LocalWebPreviewSession> adoptRunningPreview(const QString &taskID)
    {
        Q_UNUSED(taskID);
        return std::nullopt;
    }

    // The preview log file of a request; none when the log folder cannot be
    // determined.
    virtual std::optional<QString> logURL(const LocalWebPreviewRequest &request) const = 0;

protected:
    LocalWebPreviewRunner() = default;
    LocalWebPreviewRunner(const LocalWebPreviewRunner &) = default;
    LocalWebPreviewRunner &operator=(const LocalWebPreviewRunner &) = default;
};

} // namespace corvane
