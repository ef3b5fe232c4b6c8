#pragma once

#include "local/git/LocalPullRequestCheckoutService.h"
#include "local/webpreview/LocalPreviewSandbox.h"
#include "local/webpreview/LocalWebPreviewNode.h"
#include "local/webpreview/LocalWebPreviewRecords.h"
#include "local/webpreview/LocalWebPreviewRunner.h"
#include "platform/ProcessRunner.h"
#include "platform/ToolPaths.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

class LocalWebStaticServer;
class RedactedPreviewOutput;
class RunningProcess;

// The waits of a preview start; tests shorten them.
struct LocalWebPreviewServiceLimits {
    // The offline dependency install is stopped after this long.
    std::chrono::milliseconds installTimeout{300'000};
    // The readiness probe gives up this long after it began.
    std::chrono::milliseconds readinessDeadline{45'000};
    // The pause between two probe rounds.
    std::chrono::milliseconds probeInterval{250};
    // One probe request's time limit.
    std::chrono::milliseconds probeRequestTimeout{2'000};
    // A stopped process is polled this many times, this far apart, before
    // its group is killed.
    int stopPolls = 20;
    std::chrono::milliseconds stopPollInterval{50};
};

// A launched preview server and what lives exactly as long as it does: its
// output writer into the preview log and the app's end of the sandbox's
// relay. Shared between the run fields, the start in flight and the exit
// handling, so that whichever lets go last ends it.
struct LocalWebPreviewServerProcess {
    std::unique_ptr<RunningProcess> process;
    std::unique_ptr<RedactedPreviewOutput> output;
    // The host port the browser and the probe use; absent for a command
    // that serves nothing.
    std::unique_ptr<LocalPreviewRelayChannel> relay;

    LocalWebPreviewServerProcess();
    ~LocalWebPreviewServerProcess();
    LocalWebPreviewServerProcess(const LocalWebPreviewServerProcess &) = delete;
    LocalWebPreviewServerProcess &operator=(const LocalWebPreviewServerProcess &) = delete;
};

// Runs at most one local web preview at a time: a change's exact head checked
// out (a detached worktree of the user's repository, or a managed checkout
// of the pull request), its web project served by the built-in static
// server or by its own script in the sandbox, probed until it answers, and
// recorded on disk (an ownership lock beside the preview root, a session
// file inside it) so that a later start reuses it and a later launch cleans
// up after it.
//
// Threads: everything runs on the main thread. A start is one coroutine
// awaiting its git commands, the dependency install and the probe on the
// event loop, so it blocks no thread and the run fields need no lock; what
// the lock was for elsewhere is kept as the current-run checks after every
// wait, since a stop or the server's exit may run while the start is
// suspended. The exit notification goes out through
// LocalWebPreviewNotifications (queued to observers on the main thread).
//
// Owned by AppModel for the app's life; destroying it drops its references
// (a process still held is stopped by its RunningProcess; files stay).
class LocalWebPreviewService final : public QObject, public LocalWebPreviewRunner {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalWebPreviewService)

public:
    // tools: git, copy, bwrap and previewRelay are used. notifications:
    // where the exit notification is posted; none: the default center.
    explicit LocalWebPreviewService(ToolPaths tools = {}, LocalWebPreviewServiceLimits limits = {},
                                    LocalWebPreviewNotifications *notifications = nullptr,
                                    QObject *parent = nullptr);
    ~LocalWebPreviewService() override;

    const LocalWebPreviewServiceLimits &limits() const { return m_limits; }

    // ---- Start (X1)

    static constexpr QStringView invalidRequestSentence =
        u"The task does not contain a valid repository and preview change.";
    static constexpr QStringView logDirectoryUnavailableSentence =
        u"Corvane could not access the Web Preview log directory.";
    static constexpr QStringView noRunnableProjectSentence =
        u"No runnable web project or index.html was found in this pull request.";

    // Claims the service, opens the attempt in the preview log, reuses a live
    // session or checks the change out, serves it and waits until it
    // answers; returns the running preview. Phases go to onPhase on the
    // main thread, from inside the start, each at most once: preparing,
    // starting (only when a script is launched), ready. A reused preview is
    // returned after preparing alone. After a failure raised once the
    // service was claimed, the service is free again and whatever this
    // attempt made is removed (the log stays).
    QCoro::Task<LocalWebPreviewSession> start(LocalWebPreviewRequest request, std::optional<QString> gitToken,
                                              PhaseCallback onPhase) override;

    // The request's preview log; none when the log folder is unknown.
    std::optional<QString> logURL(const LocalWebPreviewRequest &request) const override;
    // Application Support / "Corvane/PreviewLogs/Web". Throws unavailable
    // (logDirectoryUnavailableSentence) when the data folder is unknown.
    static QString previewLogDirectory();
    // Application Support / "Corvane/Previews/Web" / safe full name / folder
    // key. Throws unavailable (invalidRequestSentence) for an empty
    // repositoryID, repositoryFullName or taskID or a negative number, and
    // the previews folder's error.
    static QString previewRoot(const LocalWebPreviewRequest &request);
    // "pr-<number>", or "task-<safe task id>" without a pull request.
    static QString previewFolderName(const LocalWebPreviewRequest &request);
    // The first lines of each attempt in the log.
    static QString attemptHeader(const LocalWebPreviewRequest &request);

    // Whether a run (starting or running) owns the service.
    bool hasActiveRun() const { return m_activeRunID.has_value(); }
    const std::optional<QString> &activeTaskID() const { return m_activeTaskID; }

    // ---- Sessions (X2)

    static constexpr QStringView previewsDirectoryUnavailableSentence =
        u"Corvane could not access its local preview directory.";
    static constexpr QStringView ownershipIdentityUnavailableSentence =
        u"Corvane could not establish a safe identity for Web Preview ownership.";
    static constexpr QStringView isolatedEnvironmentSentence =
        u"Stop the existing Web Preview and start it again to use the isolated execution environment.";
    static constexpr QStringView safeRuntimeSentence =
        u"Stop the existing Web Preview and start it again to use the current safe preview runtime.";
    static constexpr QStringView sessionFileName = u".web-preview-session.json";
    // The sandbox version every ownership record is written with.
    static constexpr int currentSandboxVersion = 2;

    // The ownership lock file beside a preview root; JSON keys are the field
    // names.
    struct PersistedOwnership {
        QString taskID;
        QString repositoryID;
        qint64 pullRequestNumber = 0;
        QString headSha;
        qint32 ownerProcessIdentifier = 0;
        qint32 childProcessIdentifier = 0;
        std::optional<LocalPreviewProcessIdentity> ownerProcessIdentity;
        std::optional<LocalPreviewProcessIdentity> childProcessIdentity;
        std::optional<qint64> sandboxVersion;

        QByteArray toJSON() const;
        // None for anything not decodable as the record.
        static std::optional<PersistedOwnership> fromJSON(QByteArrayView data);

        friend bool operator==(const PersistedOwnership &, const PersistedOwnership &) = default;
    };

    // The session file inside a preview root; all fields required.
    struct PersistedSession {
        QString taskID;
        QString repositoryID;
        qint64 pullRequestNumber = 0;
        QString headSha;
        qint64 port = 0;
        // 0 for the built-in static server.
        qint32 processIdentifier = 0;
        QString logPath;
        QString checkoutPath;

        QByteArray toJSON() const;
        static std::optional<PersistedSession> fromJSON(QByteArrayView data);
        // Same task, repository and number; the head ignoring letter case.
        bool matches(const LocalWebPreviewRequest &request) const;

        friend bool operator==(const PersistedSession &, const PersistedSession &) = default;
    };

    // Application Support / "Corvane/Previews/Web" (not created). Throws
    // unavailable (previewsDirectoryUnavailableSentence).
    static QString previewsDirectory();
    // The root's path with ".lock" appended.
    static QString lockFilePath(const QString &root);
    static QString sessionFilePath(const QString &root);
    // Where a start from the user's own repository adds its worktree.
    static QString worktreeCheckoutPath(const QString &root);
    // None when missing, unreadable or undecodable.
    static std::optional<PersistedOwnership> readOwnership(const QString &lockPath);
    static std::optional<PersistedSession> readSession(const QString &root);

    // Writes the lock file whole with this app process as owner. Throws.
    void writeOwnership(const LocalWebPreviewRequest &request, const QString &root, qint32 childProcessIdentifier,
                        const std::optional<LocalPreviewProcessIdentity> &childIdentity) const;
    // Writes the session file in place (truncated and rewritten, never
    // renamed: the sandbox binds it read-only). Throws.
    static void writeSession(const LocalWebPreviewSession &session, const QString &root);
    // A running preview this start may reuse (recorded as activeCheckout),
    // or none once any stale remains are removed; throws to refuse.
    QCoro::Task<std::optional<LocalWebPreviewSession>> reusableSession(QString root, LocalWebPreviewRequest request);

    QCoro::Task<void> stopPreview(QString taskID) override;
    void stopForAppTermination() override;
    // Only a server whose recorded identity is alive, in a root of the
    // previews folder; this app process becomes its owner.
    std::optional<LocalWebPreviewSession> adoptRunningPreview(const QString &taskID) override;
    QCoro::Task<void> recoverStaleSessions() override;
    // The same for a given previews folder; never throws.
    QCoro::Task<void> recoverStaleSessions(QString previewsFolder);

    // The identity is that of the live process with its id.
    static bool identityMatches(const LocalPreviewProcessIdentity &identity);
    // SIGTERM to the recorded group while the identity still matches.
    static void terminateGroupIfIdentityMatches(const LocalPreviewProcessIdentity &identity);
    // Signal 0 succeeds or fails with EPERM.
    static bool processAliveByProbe(qint32 processIdentifier);
    // The group, else the process, alive by probe.
    static bool groupAliveByProbe(qint32 processIdentifier);
    // The session a record describes; none without a loopback URL.
    static std::optional<LocalWebPreviewSession> session(const PersistedSession &record);

    // ---- Process, log and readiness (X3)

    static constexpr QStringView invalidLocalURLSentence = u"The Web Preview returned an invalid local URL.";
    // The log URL pattern.
    static constexpr QStringView logURLPattern =
        u"https?://(?:localhost|127\\.0\\.0\\.1|0\\.0\\.0\\.0):[0-9]+(?:/[^\\s]*)?";
    // Lines of the log quoted when the process exits before it is ready.
    static constexpr int failureSummaryLines = 12;

    // What finishRun ended: whether it did, and that run's task.
    struct FinishedRun {
        bool finished = false;
        std::optional<QString> taskID;
    };

    // The run owns the service and no stop came.
    bool isCurrentRun(const QUuid &runID) const;
    // The run owns the service.
    bool isActiveRun(const QUuid &runID) const;
    // Frees the service when the run still owns it (dropping, not stopping,
    // its process and static server).
    FinishedRun finishRun(const QUuid &runID);
    // The exit notification for a task, to this service's center.
    void postExitNotification(const QString &taskID);

    // What follows the server's own exit: when the run is still active, its
    // group is ended, the run finished and announced, and its checkout, root
    // and lock removed. Holds the service weakly.
    static QCoro::Task<void> handleProcessTermination(std::shared_ptr<LocalWebPreviewServerProcess> server,
                                                      QPointer<LocalWebPreviewService> service, QUuid runID);
    // Stops a process and its group (SIGTERM, the polls, then SIGKILL);
    // resumes once it has ended. The caller keeps the process alive.
    QCoro::Task<void> stopProcess(RunningProcess &process) const;
    // pid, start in clock ticks since boot (/proc/<pid>/stat) kept as
    // startTimeSeconds with startTimeMicroseconds 0, and the real uid
    // (/proc/<pid>/status); none for an id below 1 or a process that is gone.
    static std::optional<LocalPreviewProcessIdentity> processIdentity(qint64 processIdentifier);
    // Throws unavailable with the exit status and the log's last lines when
    // the process has exited; nothing while it runs or without one.
    static void failIfProcessExited(const RunningProcess *process, const QString &logPath);
    // Waits until the preview answers (200 to 499) and returns the address
    // that did: the known one (static server), else the current attempt's
    // last address in the log, its port told to the relay and the probe sent
    // to the relay's host port. Throws serverDidNotBecomeReady past the
    // deadline, or the exit failure.
    QCoro::Task<QUrl> waitUntilReady(std::optional<QUrl> knownURL,
                                     std::shared_ptr<LocalWebPreviewServerProcess> server, QString logPath);
    // The current attempt's last address in the log, 0.0.0.0 made 127.0.0.1.
    static std::optional<QUrl> urlFromLog(const QString &logPath);
    // "http://127.0.0.1:<port>/". Throws unavailable (invalidLocalURLSentence).
    static QUrl localURL(int port);
    // The whole log, redacted. Throws FileSystemError.
    static void writeLog(const QString &text, const QString &logPath);
    // Appended at the end (writeLog when there is no file), redacted.
    static void appendLog(const QString &text, const QString &logPath);

    // ---- Dependencies and launch (X5)

    static constexpr QStringView unsupportedScriptSentence =
        u"The web project does not contain a supported preview script.";
    static constexpr QStringView packageManagerNotStartedSentence =
        u"The Web Preview package manager could not be started.";
    static constexpr QStringView processNotStartedSentence =
        u"The Web Preview process could not be started. Ensure the repository's package manager is installed.";
    static constexpr QStringView processIdentityUnavailableSentence =
        u"Corvane could not establish a safe identity for the Web Preview process.";

    // Sets up the target's dependencies (current ones kept, the user's own
    // copied, else the offline install in the sandbox), reports starting,
    // launches the preview script in the sandbox behind its relay, records
    // it as activeProcess, checks the run is still current and rewrites the
    // ownership lock with its identity. Returns the running server.
    QCoro::Task<std::shared_ptr<LocalWebPreviewServerProcess>>
    setUpDependenciesAndLaunch(QUuid runID, LocalWebPreviewRequest request, QString root, QString checkout,
                               LocalWebPreviewTarget target, QString logPath, PhaseCallback onPhase);

private:
    friend struct LocalWebPreviewServiceTesting;

    // ---- Start (X1)
    struct StartRun;
    QCoro::Task<LocalWebPreviewSession> runStart(StartRun &run);
    // Class B: logs, finishes and announces the run; nothing is removed.
    void failBeforeCheckout(StartRun &run, const std::exception_ptr &error);
    // Class A: stops what the run started, logs, finishes and announces the
    // run, removes its worktree, root and lock.
    QCoro::Task<void> failAfterCheckout(StartRun &run, std::exception_ptr error);

    // ---- Sessions (X2)

    // What a stop took out of the run fields, to stop and remove.
    struct TakenRun {
        std::optional<QString> root;
        std::optional<QString> checkout;
        std::shared_ptr<LocalWebPreviewServerProcess> process;
        std::shared_ptr<LocalWebStaticServer> staticServer;
        std::shared_ptr<RunningProcess> install;
    };
    // Sets cancellationRequested and clears the run fields, returning what
    // they held.
    TakenRun takeActiveRun();
    // Stops the taken install and process (or signals a reused preview's
    // recorded server), the static server, and removes the checkout, root
    // and lock.
    QCoro::Task<void> stopTakenRun(TakenRun run);
    // The recovery's rule: whether a preview's recorded processes live.
    static bool isLive(const std::optional<PersistedOwnership> &ownership,
                       const std::optional<PersistedSession> &session);
    // Removes a session's checkout through the worktree removal, only when
    // it lies where a start puts one (the root, or within its repository
    // folder).
    QCoro::Task<void> removeRecordedCheckout(QString checkoutPath, QString root);
    // The checkout of a stale preview: its session's, or, without a session
    // (a start that died before its preview was ready), the worktree such a
    // start adds in the root, whose registration would refuse the next one.
    QCoro::Task<void> removeStaleCheckout(QString root, std::optional<PersistedSession> session);
    // A stale preview: its checkout and the root when the root exists, then
    // the lock file.
    QCoro::Task<void> removePreview(QString root, std::optional<PersistedSession> session);

    // ---- Process, log and readiness (X3)
    // The probe's own manager (no proxy, no credentials), made on first use
    // as this object's child.
    QNetworkAccessManager *m_probeNetwork = nullptr;

    // ---- Dependencies and launch (X5)
    // Copies the installed packages of the request's own repository into the
    // target when that repository is the right one and its manifests match;
    // false (and nothing thrown) whenever it did not.
    QCoro::Task<bool> reuseSourceDependencies(LocalWebPreviewRequest request, LocalWebPreviewTarget target,
                                              QString checkout);
    // The offline install in the sandbox, its output in the log, stopped at
    // the install limit. Recorded as activeInstall while it runs, so that a
    // stop ends it with its group. Throws.
    QCoro::Task<void> installDependencies(QUuid runID, LocalWebPreviewTarget target, QString checkout,
                                          QString logPath, ProcessEnvironment environment, QStringList nodeFolders);
    // Steps after the launch: the server recorded, the run checked, its
    // identity written into the ownership lock. Throws.
    QCoro::Task<void> recordLaunchedServer(QUuid runID, LocalWebPreviewRequest request, QString root,
                                           QString logPath, std::shared_ptr<LocalWebPreviewServerProcess> server);

    // ---- Run fields (every section)
    ToolPaths m_tools;
    LocalWebPreviewServiceLimits m_limits;
    QPointer<LocalWebPreviewNotifications> m_notifications;
    ProcessRunner m_runner;
    LocalPullRequestCheckoutService m_checkouts;
    LocalWebPreviewNode m_node;
    LocalPreviewSandbox m_sandbox;

    std::optional<QUuid> m_activeRunID;
    std::optional<QString> m_activeTaskID;
    std::optional<QString> m_activeRoot;
    std::optional<QString> m_activeCheckout;
    std::shared_ptr<LocalWebPreviewServerProcess> m_activeProcess;
    std::shared_ptr<LocalWebStaticServer> m_activeStaticServer;
    // The dependency install of the active run while it runs.
    std::shared_ptr<RunningProcess> m_activeInstall;
    bool m_cancellationRequested = false;
};

} // namespace corvane
