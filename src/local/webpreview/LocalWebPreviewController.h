#pragma once

#include "local/webpreview/LocalWebPreviewRecords.h"
#include "platform/Generation.h"
#include "records/TaskDetailDTO.h"

#include <QObject>
#include <QString>
#include <QStringView>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

class LocalWebPreviewRunner;
class UrlOpener;

// The screen-facing side of this machine's one web preview, for the whole
// run of the app. Checks that a change can be previewed, refuses a second
// preview while one is busy, runs the service's start and publishes each of
// its phases as one state the screens observe; stateChanged() follows every
// change of state(). Opens a finished preview in the browser and its log
// with the desktop's default application.
//
// Stale results: a start's outcome and its phase reports move the state
// only while that start is still the current one (the launch generation,
// advanced by every accepted start, every stop and the stop at quit) and
// the state still names its task; a dropped failure is still thrown, a
// dropped success opens nothing. Phase reports and the service's exit
// notification arrive queued and never replace an outcome: an exit resets
// only a ready preview of its task, and only once no start is in flight,
// so a failed start keeps its sentence and log until the next start or
// stop.
//
// Creating the controller starts removing what earlier runs of the app left
// behind; a start waits for that before it reaches the service.
//
// Main thread only. The service, the opener and the notification centre are
// owned by AppModel (or the program), which guarantees that they outlive
// the controller.
class LocalWebPreviewController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalWebPreviewController)

public:
    // The sentences the controller publishes and throws.
    static constexpr QStringView preparingMessage = u"Preparing Web Preview\u2026";
    static constexpr QStringView startingMessage = u"Starting Web Preview\u2026";
    static constexpr QStringView readyMessage = u"Web Preview ready";
    static constexpr QStringView startFallback = u"The Web Preview could not be started.";
    static constexpr QStringView notEligibleSentence = u"This pull request is not eligible for a local Web Preview.";
    static constexpr QStringView browserRefusedSentence = u"The Web Preview could not be opened in your browser.";

    LocalWebPreviewController(LocalWebPreviewRunner &service, UrlOpener &urlOpener,
                              LocalWebPreviewNotifications &notifications = LocalWebPreviewNotifications::defaultCenter(),
                              QObject *parent = nullptr);
    ~LocalWebPreviewController() override;

    const LocalWebPreviewState &state() const { return m_state; }
    // Preparing, starting or ready: no other start is accepted.
    bool isBusy() const { return corvane::isBusy(m_state.phase); }
    // The start-up removal of earlier runs' previews has ended.
    bool isRecoveryFinished() const { return m_recoveryFinished; }

    // Previews `source` for `task` (only its id is used) and returns once the
    // preview answered and the browser was asked to open it. Folders are
    // absolute paths: the user's verified checkout of the repository, as the
    // managed checkout's source and as the checkout the preview is added
    // from. Throws LocalWebPreviewError unavailable (not eligible) or
    // previewAlreadyRunning, leaving the state as it is; otherwise the
    // service's error, after publishing it as failed when still current.
    QCoro::Task<void> startPreview(TaskDetailDTO task, LocalWebPreviewSource source,
                                   std::optional<QString> sourceRepository,
                                   std::optional<QString> dependencySourceRepository,
                                   std::optional<QString> gitToken);
    // Opens the task's running preview in the default browser. Throws
    // previewNotRunning unless the state is the task's and has a session,
    // unavailable when the browser refuses.
    void openInBrowser(const QString &taskID);
    // Stops the task's preview and publishes idle. Throws previewNotRunning
    // unless the state is the task's; a failure of the service's stop is
    // rethrown and leaves the state as it is.
    QCoro::Task<void> stopPreview(QString taskID);
    // Stops whatever runs, before returning, and publishes idle. Never fails.
    void stopForAppTermination();
    // Shows, as ready, the task's preview that an earlier launch of the app
    // left running, so that it can be opened and stopped; nothing while a
    // preview is busy, before the start-up clean-up ended, or when there is
    // none. Opens no browser. Never fails.
    void adoptRunningPreview(const QString &taskID);
    // Opens the task's preview log with the desktop's default application;
    // nothing when the state belongs to another task or has no log.
    void openLog(const QString &taskID);

Q_SIGNALS:
    void stateChanged();
    void recoveryFinished();

private:
    QCoro::Task<void> runRecovery();
    void publish(LocalWebPreviewState state);
    // The start of `launch` is still awaited and current, and the state is
    // still its task's.
    bool isLive(Generation::Token launch, const QString &taskID) const;
    bool isCurrent(Generation::Token launch, const QString &taskID) const;
    void reportPhase(Generation::Token launch, const QString &taskID, LocalWebPreviewPhase phase);
    void handlePreviewExit(const QVariantMap &userInfo);

    LocalWebPreviewRunner &m_service;
    UrlOpener &m_urlOpener;
    LocalWebPreviewState m_state = LocalWebPreviewState::idle();
    Generation m_launchGeneration;
    // The generation of the start that is awaited now, while it is.
    std::optional<Generation::Token> m_liveLaunch;
    bool m_recoveryFinished = false;
};

} // namespace corvane
