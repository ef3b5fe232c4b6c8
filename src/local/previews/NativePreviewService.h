#pragma once

#include "local/git/LocalPullRequestCheckoutService.h"
#include "records/NativePreviewError.h"
#include "local/previews/NativePreviewModel.h"
#include "platform/ProcessRunner.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

struct ReviewDTO;

// The absolute paths of the Apple tools that previews and validation start.
// Mac paths by default; tests hand in fake tools. Nothing reads them from
// the environment.
struct NativePreviewTools {
    QString xcodebuild = QStringLiteral("/usr/bin/xcodebuild");
    QString xcrun = QStringLiteral("/usr/bin/xcrun");
    QString open = QStringLiteral("/usr/bin/open");
    QString git = QStringLiteral("/usr/bin/git");
};

namespace nativePreview {
// Why nothing can be previewed or validated here.
inline const QString xcodeMissing =
    QStringLiteral("Native previews and validation need Xcode, which this computer does not have.");
} // namespace nativePreview

// Builds a task's Xcode app from its exact head in an isolated checkout,
// runs it on the Mac or in an iPhone Simulator, stops it, and validates that
// a head builds. One object for the whole app: a launch, a running Mac
// preview and a validation exclude each other, and a second request is
// refused with previewAlreadyRunning, never queued.
//
// Every operation runs on the main thread. The launch, the validation and
// the clean-ups are coroutines that wait for their child processes on the
// event loop, so they block no thread and the fields need no lock. Every
// tool runs on the process runner, in a process group of its own.
class NativePreviewService final {
public:
    using PreviewPhaseCallback = std::function<void(NativePreviewPhase)>;
    using ValidationPhaseCallback = std::function<void(NativeValidationPhase)>;

    static constexpr std::chrono::seconds defaultValidationCommandTimeout{900};

    explicit NativePreviewService(NativePreviewTools tools = {}, ToolPaths gitTools = {});
    ~NativePreviewService();
    Q_DISABLE_COPY_MOVE(NativePreviewService)

    const NativePreviewTools &tools() const { return m_tools; }
    // xcodebuild is an executable file here. Without it every capability is
    // unavailable with nativePreview::xcodeMissing, and launches and
    // validation throw that first.
    bool isXcodeAvailable() const;

    // ---- Eligibility, project search and platform (pure; never fail) ----

    // A changed path belongs to an Apple-platform project.
    static bool isApplePlatformSourcePath(const QString &path);
    // Valid .xcodeproj and .xcworkspace bundles below the folder, as absolute
    // paths, sorted by lower-cased path (stable). Hidden entries and the
    // skipped folders are not walked.
    static QStringList findXcodeProjects(const QString &folder);
    static bool hasXcodeProject(const QString &folder);
    // Lower-cased folder names the search never descends into.
    static const QStringList &skippedProjectSearchDirectoryNames();
    // The project definition text behind a bundle (a workspace's sibling
    // projects joined by line breaks); empty when nothing can be read.
    static QString projectFileText(const QString &bundlePath);
    static NativePreviewPlatform projectPlatformHint(const QString &bundlePath);
    static NativePreviewPlatform inferredPreviewPlatform(const QStringList &changedPaths,
                                                        const std::optional<QString> &localFolder,
                                                        const std::optional<QString> &repositoryFullName);
    static NativePreviewCapability pullRequestPreviewEligibility(const ReviewDTO &review,
                                                                 const std::optional<QString> &localFolder);
    static NativePreviewCapability taskPreviewEligibility(const QStringList &changedPaths,
                                                          const std::optional<QString> &localFolder,
                                                          const std::optional<QString> &repositoryFullName);
    static NativePreviewAvailability pullRequestValidationAvailability(const ReviewDTO &review,
                                                                       const std::optional<QString> &localFolder);

    // The eligibility above, after the Xcode check of this machine.
    NativePreviewCapability pullRequestPreviewCapability(const ReviewDTO &review,
                                                         const std::optional<QString> &localFolder) const;
    NativePreviewCapability taskPreviewCapability(const QStringList &changedPaths,
                                                  const std::optional<QString> &localFolder,
                                                  const std::optional<QString> &repositoryFullName) const;
    NativePreviewAvailability pullRequestValidationCapability(const ReviewDTO &review,
                                                              const std::optional<QString> &localFolder) const;

    // ---- Build target rules (pure; never fail) ----

    static QStringList schemesFromListJSON(const QString &listOutput);
    static QString relativeProjectPath(const QString &bundlePath, const QString &checkoutRoot);
    // How strongly the changed paths point at a candidate: 0 (none belongs
    // to it), 100, or 1000 (one names the bundle itself); a workspace gets
    // 110 or 1010, so it outranks a project with the same paths.
    static int candidateMatchScore(const XcodeTargetCandidate &candidate, const QStringList &changedPaths);
    static QList<XcodeTargetCandidate> narrowTargetCandidates(const QList<XcodeTargetCandidate> &candidates,
                                                              const QStringList &changedPaths);
    static std::optional<QString> preferredScheme(const XcodeTargetCandidate &candidate);
    static QString ambiguousTargetLabel(const XcodeTargetCandidate &candidate, const QString &scheme);
    static std::optional<NativePreviewPlatform> platformFromBuildSettings(const QString &buildSettings);
    static bool isApplicationBuildSettings(const QString &buildSettings);
    static std::optional<QString> minimumIOSDeploymentTarget(const QString &buildSettings);

    // ---- Simulator rules (pure; never fail) ----

    static std::optional<QString> runtimeVersion(const QString &runtimeIdentifier);
    // None when the text is not a readable device listing.
    static std::optional<QList<SimulatorDevice>> availableSimulators(const QString &listOutput);
    static SimulatorSelectionResult selectSimulator(const QList<SimulatorDevice> &devices,
                                                    const QString &minimumDeploymentTarget);
    // Strict weak order: higher padded runtime version first, then name,
    // then UDID.
    static bool simulatorOrdering(const SimulatorDevice &a, const SimulatorDevice &b);
    // The diagnostic block that a simulator choice writes to the build log.
    static QString simulatorSelectionDiagnostics(const SimulatorSelectionResult &result);

    // ---- Folders, logs and markers ----

    // Application Support / "Corvane/Previews" / repository / "task-..." or
    // "pr-N". Computes, never creates; throws unavailable.
    static QString previewDirectory(const NativePreviewRequest &request);
    // Application Support / "Corvane/Validations" / repository / run.
    static QString validationDirectory(const NativePreviewRequest &request);
    // Creates missing parents and replaces the file with the text (UTF-8,
    // atomically). Throws FileSystemError.
    static void writePreviewText(const QString &text, const QString &file);
    // Appends, creating the file when absent. Throws FileSystemError.
    static void appendPreviewLog(const QString &text, const QString &file);
    // The last `count` characters, never splitting a surrogate pair.
    static QString outputTail(const QString &text, qsizetype count);
    // ".preview-pid": the decimal id, no line end; failures ignored.
    static void writePreviewPIDFile(const QString &previewFolder, qint32 processIdentifier);
    // The text of a ".preview-pid" (white space trimmed) names a live
    // process. Only a positive 32-bit id counts: 0 and -1 would probe a
    // whole process group. A permission error counts as alive.
    static bool isLivePreviewProcess(const QString &pidFileText);
    static void writeSimulatorPreviewMarker(const QString &previewFolder,
                                            const IOSSimulatorNativePreviewSession &session);
    // Removes every item directly inside the folder except `keep`; failures
    // ignored.
    static void removeFolderItems(const QString &folder, const QString &keep);
    // The session's preview folder, when it owns its checkout.
    static void removeOwnedCheckout(const NativePreviewSession &session);
    // Prunes "Corvane/Validations": a run folder keeps only its
    // "validation.log"; other run folders and emptied repository folders go.
    static void cleanUpStaleValidations();
    // Cuts a log over 65,536 bytes to its end (at a character boundary)
    // behind the omission line, then removes every other item of the run
    // folder. Never throws.
    static void finishValidation(const QString &logFile, const QString &directory);

    // ---- The command runner and the Xcode steps ----

    // Runs a tool to its end, waiting for it on the event loop: output
    // captured, or appended to `logFile` (created when absent) as it comes.
    // A deadline stops its group and throws validationTimedOut(timeoutLog);
    // a validation's command is registered while it runs, and a cancelled
    // validation stops it and throws CancellationError (before the start:
    // nothing starts). Throws ProcessLaunchError and FileSystemError.
    QCoro::Task<NativeCommandResult> runPreviewCommand(QString executable, QStringList arguments,
                                                       QString workingDirectory, std::optional<QString> logFile,
                                                       std::optional<std::chrono::milliseconds> deadline,
                                                       std::optional<QUrl> timeoutLog);
    QCoro::Task<XcodeTargetCandidate> inspectProject(QString bundlePath, QString checkoutRoot,
                                                     std::optional<std::chrono::milliseconds> deadline,
                                                     QUrl errorLog);
    // None when the checkout holds no Xcode project or workspace.
    QCoro::Task<std::optional<BuildTarget>> resolveBuildTarget(QString checkoutRoot, QStringList changedPaths,
                                                               std::optional<NativePreviewPlatform> requested,
                                                               QUrl errorLog,
                                                               std::optional<std::chrono::milliseconds> deadline);
    // Never judges the exit status.
    QCoro::Task<NativeCommandResult> runBuild(BuildTarget target, QString checkoutRoot, QString derivedData,
                                              QString buildLog, std::optional<std::chrono::milliseconds> deadline);
    static std::optional<QString> findMacApplication(const QString &derivedData);
    static std::optional<QString> findSimulatorApplication(const QString &derivedData);
    // CFBundleIdentifier of the bundle's Info.plist (Contents/Info.plist of
    // a Mac app, Info.plist of a simulator app); none when unreadable.
    static std::optional<QString> bundleIdentifier(const QString &applicationBundle);

    // ---- Simulator ----

    struct BootedSimulator {
        SimulatorDevice device;
        bool bootedHere = false;
    };
    // Lists, chooses (the diagnostics go to the build log) and boots when
    // needed. Throws launchFailed(buildLog) or the runner's errors.
    QCoro::Task<BootedSimulator> selectAndBootSimulator(QString minimumDeploymentTarget, QString workingDirectory,
                                                        QString buildLog);

    // ---- Launch ----

    // Checks out, builds and starts the preview; phases reported as they
    // happen. Throws NativePreviewError (and CancellationError never: a
    // launch runs to its end).
    QCoro::Task<NativePreviewSession> launchPreview(NativePreviewRequest request, PreviewPhaseCallback onPhase);
    // Starts the built Mac app as a child in its own group. Throws
    // launchFailed.
    QCoro::Task<std::unique_ptr<RunningProcess>> launchMacApplication(QString applicationBundle,
                                                                      QString workingDirectory, QUrl buildLog);

    // ---- Stop, front and clean-up ----

    // Never fails.
    QCoro::Task<void> stopPreview(NativePreviewSession session);
    // Throws previewNotRunning or the runner's errors. A Mac app is checked
    // by its process alone.
    QCoro::Task<void> bringPreviewToFront(NativePreviewSession session);
    // The folders an earlier run of the app left under "Corvane/Previews".
    // Never fails.
    QCoro::Task<void> removeStalePreviews();

    // ---- Validation ----

    QCoro::Task<NativeValidationResult> runValidation(NativePreviewRequest request, ValidationPhaseCallback onPhase);
    // Stops a running validation's command; it then throws
    // CancellationError.
    void cancelValidation();

    // ---- State (read by tests and the controllers) ----

    bool buildInProgress() const { return m_buildInProgress; }
    bool validationInProgress() const { return m_validationInProgress; }
    const std::optional<NativePreviewSession> &activeSession() const { return m_activeSession; }
    bool hasRunningProcess() const { return m_runningProcess != nullptr; }
    std::chrono::milliseconds validationCommandTimeout() const { return m_validationCommandTimeout; }
    // Tests shorten the validation deadline.
    void setValidationCommandTimeout(std::chrono::milliseconds timeout) { m_validationCommandTimeout = timeout; }

private:
    // Stops a command: SIGTERM to its group, one second's grace, then
    // SIGKILL; returns once it has ended.
    static QCoro::Task<void> stopChildProcess(RunningProcess &process);
    // runPreviewCommand's body. Only a command `forValidation` is registered
    // as the validation's active command and answers its cancellation; the
    // simulator preview's stop, bring-to-front and stale clean-up commands
    // may run while a validation builds and pass false.
    QCoro::Task<NativeCommandResult> runCommand(bool forValidation, QString executable, QStringList arguments,
                                                QString workingDirectory, std::optional<QString> logFile,
                                                std::optional<std::chrono::milliseconds> deadline,
                                                std::optional<QUrl> timeoutLog);

    NativePreviewTools m_tools;
    ProcessRunner m_runner;
    LocalPullRequestCheckoutService m_checkouts;

    bool m_buildInProgress = false;
    bool m_validationInProgress = false;
    // The Mac application the current preview started.
    std::unique_ptr<RunningProcess> m_runningProcess;
    std::optional<NativePreviewSession> m_activeSession;
    // The tool running now for a validation; cancelValidation() stops it
    // through its token.
    RunningProcess *m_activeCommand = nullptr;
    CancellationToken m_activeCommandStop;
    bool m_validationCancellationRequested = false;
    std::chrono::milliseconds m_validationCommandTimeout = defaultValidationCommandTimeout;
};

} // namespace corvane
