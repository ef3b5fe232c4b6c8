/*
 * Takes one preview request from a free service to a running application: get or verify a
 * checkout, resolve a target, build it, then start a Mac process or install and launch in a
 * simulator. Each step passes its result on through locals, while m_buildInProgress,
 * m_runningProcess and m_activeSession carry the state that makes a second launch fail. The build
 * flag covers the time up to success or failure, and the active session takes over from there.
 * Once the log is set up, failures are appended to build.log, adapted to the requested platform
 * and rethrown.
 */
#include "NativePreviewService.h"

#include "local/previews/private/NativePreviewSteps.h"

#include "local/git/LocalPullRequestCheckoutError.h"
#include "platform/Text.h"

#include <QDir>
#include <QFileInfo>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

using namespace nativePreviewSteps;

namespace {

const QString worktreeMissingMessage = u"The completed local Task worktree is no longer available."_s;
const QString worktreeMovedMessage =
    u"The retained local Task worktree no longer matches the completed Task commit."_s;
const QString checkoutPreparationOpening = u"The task checkout could not be prepared: "_s;
const QString onlyMacAndSimulatorMessage = u"Only Mac and iOS Simulator application previews can be launched."_s;
const QString noMacApplicationMessage = u"xcodebuild succeeded but no macOS application bundle was produced."_s;
const QString noSimulatorApplicationMessage =
    u"xcodebuild succeeded but no iOS Simulator application bundle was produced."_s;
const QString noBundleIdentifierMessage = u"The built iOS application does not contain a bundle identifier."_s;
const QString noDeploymentTargetMessage =
    u"Could not determine the app's minimum iOS deployment target from the selected scheme."_s;
const QString executableMissingMessage = u"The built application executable was not found."_s;

// The caller writes this with writePreviewText, which replaces the log of an earlier launch in the
// same folder; everything after it has to append. A branch-only request names its branch, since
// its pull request number is 0.
QString logHeader(const NativePreviewRequest &request)
{
    const QString target = request.branchOnly
        ? u"Task branch: "_s + request.sourceBranch
        : u"Pull request: #"_s + QString::number(request.pullRequestNumber);
    return u"Corvane "_s + displayName(request.platform) + u" Preview\nRepository: "_s + request.repositoryFullName
           + u"\n"_s + target + u"\nHead SHA: "_s + request.headSha + u"\n\n"_s;
}

// One simctl step of the simulator launch; a non-zero exit fails the launch
// with the tool's own words.
QCoro::Task<void> runSimulatorStep(NativePreviewService &service, QStringList arguments, QString checkout,
                                   QString buildLog, QUrl buildLogURL)
{
    const std::optional<QString> logFile = buildLog;
    const std::optional<std::chrono::milliseconds> noDeadline;
    const std::optional<QUrl> noTimeoutLog;
    const QString xcrun = service.tools().xcrun;
    const NativeCommandResult result =
        co_await service.runPreviewCommand(xcrun, std::move(arguments), checkout, logFile, noDeadline, noTimeoutLog);
    // Because a log file was passed, standardError is the tail of the whole build log, so the
    // message can also hold lines of earlier steps.
    if (result.terminationStatus != 0)
        throw NativePreviewError::launchFailed(text::trimmed(result.standardError), buildLogURL);
}

} // namespace

// The request and the callback are taken by value so that the coroutine frame owns them across
// each co_await.
QCoro::Task<NativePreviewSession> NativePreviewService::launchPreview(NativePreviewRequest request,
                                                                      PreviewPhaseCallback onPhase)
{
    if (!isXcodeAvailable())
        throw NativePreviewError::unavailable(nativePreview::xcodeMissing);
    // A launch is refused while a build, a validation, a started process or an active session
    // exists. The flag is set before the first co_await, so a call that arrives while this one is
    // suspended already sees it.
    if (m_buildInProgress || m_validationInProgress || m_runningProcess || m_activeSession)
        throw NativePreviewError::previewAlreadyRunning();
    m_buildInProgress = true;

    QString folder;
    // previewDirectory throws for an unusable request or support folder. There is no log to write
    // to yet, so this handler only gives the build flag back and lets the error through as it is.
    try {
        folder = previewDirectory(request);
    } catch (...) {
        m_buildInProgress = false;
        throw;
    }
    const QString buildLog = folder + u"/build.log"_s;
    const QUrl buildLogURL = QUrl::fromLocalFile(buildLog);
    const QString derivedData = folder + u"/DerivedData"_s;
    // Capturing by reference holds up here because onPhase lives in the coroutine frame. An empty
    // callback is skipped.
    const auto report = [&onPhase](NativePreviewPhase phase) {
        if (onPhase)
            onPhase(phase);
    };
    const std::optional<QString> noLog;
    const std::optional<std::chrono::milliseconds> noDeadline;
    const std::optional<QUrl> noTimeoutLog;

    // From here on both handlers at the end release the build flag, so a step inside only has to
    // throw.
    try {
        makeFolder(folder);
        writePreviewText(logHeader(request), buildLog);
        report(NativePreviewPhase::preparing);

        QString checkout;
        // Decides what a later clean-up may delete: removeOwnedCheckout removes the parent folder
        // of an owned checkout. For a retained worktree that would be a folder this launch did not
        // make, so the value stays false there and turns true only after prepare has succeeded.
        bool ownsCheckout = false;
        if (!request.retainedTaskWorktree) {
            IsolatedPullRequestCheckoutRequest checkoutRequest{
                .sourceRepository = request.sourceRepository,
                .repositoryFullName = request.repositoryFullName,
                .taskID = request.taskID,
                .pullRequestNumber = static_cast<int>(request.pullRequestNumber),
                .branch = request.sourceBranch,
                .headSha = request.headSha,
                .headRepository = request.headRepository,
                .branchOnly = request.branchOnly,
                .storagePathComponents = storageComponents(folder),
                .targetName = u"checkout"_s,
                .refreshIfHeadChanged = true,
                .gitToken = std::nullopt,
                .remoteURLOverride = std::nullopt,
            };
            // A checkout error already describes itself and is passed on as it is; other
            // exceptions get the opening sentence in front of their description.
            try {
                checkout = co_await m_checkouts.prepare(std::move(checkoutRequest));
            } catch (const LocalPullRequestCheckoutError &error) {
                throw NativePreviewError::checkoutFailed(error.errorDescription(), buildLogURL);
            } catch (const std::exception &error) {
                throw NativePreviewError::checkoutFailed(checkoutPreparationOpening + describeError(error),
                                                         buildLogURL);
            }
            ownsCheckout = true;
        } else {
            checkout = QDir::cleanPath(*request.retainedTaskWorktree);
            if (!QFileInfo::exists(checkout))
                throw NativePreviewError::checkoutFailed(worktreeMissingMessage, buildLogURL);
            // The worktree holds a run's work: its hooks and monitor stay off.
            const QStringList arguments =
                LocalPullRequestCheckoutService::plainCommandArguments() + QStringList{u"rev-parse"_s, u"HEAD"_s};
            const QString git = m_tools.git;
            // Run without a log file on purpose: with one, standardOutput is always empty and the
            // comparison below could not succeed.
            const NativeCommandResult head =
                co_await runPreviewCommand(git, arguments, checkout, noLog, noDeadline, noTimeoutLog);
            // The output is trimmed because git ends it with a newline, and letter case is
            // ignored. Git prints the full hash here, so a shortened headSha does not match.
            if (head.terminationStatus != 0
                || text::trimmed(head.standardOutput).compare(request.headSha, Qt::CaseInsensitive) != 0)
                throw NativePreviewError::checkoutFailed(worktreeMovedMessage, buildLogURL);
        }

        const std::optional<NativePreviewPlatform> requested = request.platform;
        const std::optional<BuildTarget> target =
            co_await resolveBuildTarget(checkout, request.changedPaths, requested, buildLogURL, noDeadline);
        if (!target)
            throw NativePreviewError::buildFailed(u"No "_s + displayName(request.platform)
                                                      + u" Xcode project, workspace, or buildable scheme was found "
                                                        u"in the task checkout."_s,
                                                  buildLogURL);
        report(NativePreviewPhase::building);
        makeFolder(derivedData);
        // Appended, not written anew, to keep the header and whatever the checkout steps logged.
        appendPreviewLog(u"\nXcode project: "_s + target->projectURL.toLocalFile() + u"\nScheme: "_s + target->scheme
                             + u"\nDerivedData: "_s + derivedData + u"\n\n"_s,
                         buildLog);

        const BuildTarget built = *target;
        const NativeCommandResult build = co_await runBuild(built, checkout, derivedData, buildLog, noDeadline);
        if (build.terminationStatus != 0)
            throw NativePreviewError::buildFailed(buildFailureMessage(build), buildLogURL);
        // Tested on the resolved target and only after the build, so a tvOS or watchOS target is
        // still compiled and its build errors are reported before this refusal.
        if (built.platform == NativePreviewPlatform::tvOSSimulator
            || built.platform == NativePreviewPlatform::watchOSSimulator)
            throw NativePreviewError::unavailable(onlyMacAndSimulatorMessage);

        if (built.platform == NativePreviewPlatform::macOS) {
            const std::optional<QString> application = findMacApplication(derivedData);
            if (!application)
                throw NativePreviewError::buildFailed(noMacApplicationMessage, buildLogURL);
            const QString bundle = *application;
            std::unique_ptr<RunningProcess> process = co_await launchMacApplication(bundle, checkout, buildLogURL);
            // Read before the move below, which leaves the local pointer null.
            const auto processIdentifier = static_cast<qint32>(process->processId());
            const NativePreviewSession session{MacOSNativePreviewSession{
                .taskID = request.taskID,
                .pullRequestNumber = request.pullRequestNumber,
                .headSha = request.headSha,
                .appURL = QUrl::fromLocalFile(bundle),
                .checkoutURL = QUrl::fromLocalFile(checkout),
                .derivedDataURL = QUrl::fromLocalFile(derivedData),
                .buildLogURL = buildLogURL,
                .processIdentifier = processIdentifier,
                .ownsCheckout = ownsCheckout,
            }};
            // The service now owns the process. The session is set before the build flag is
            // cleared, so the check at the top keeps refusing a second launch without a gap.
            m_runningProcess = std::move(process);
            m_activeSession = session;
            m_buildInProgress = false;
            appendQuietly(u"\nPreview launched with PID "_s + QString::number(processIdentifier) + u".\n"_s, buildLog);
            writePreviewPIDFile(folder, processIdentifier);
            report(NativePreviewPhase::running);
            co_return session;
        }

        const std::optional<QString> application = findSimulatorApplication(derivedData);
        if (!application)
            throw NativePreviewError::buildFailed(noSimulatorApplicationMessage, buildLogURL);
        // The bundle identifier and deployment target are checked before a simulator is chosen, so
        // that an application that cannot be launched does not boot one.
        const std::optional<QString> bundleID = bundleIdentifier(*application);
        if (!bundleID || bundleID->isEmpty())
            throw NativePreviewError::launchFailed(noBundleIdentifierMessage, buildLogURL);
        if (!built.minimumIOSDeploymentTarget)
            throw NativePreviewError::launchFailed(noDeploymentTargetMessage, buildLogURL);

        const QString minimum = *built.minimumIOSDeploymentTarget;
        const BootedSimulator simulator = co_await selectAndBootSimulator(minimum, checkout, buildLog);
        const QString udid = simulator.device.udid;
        const QStringList install{u"simctl"_s, u"install"_s, udid, *application};
        // The install has to finish first, as simctl launch starts an application by its
        // identifier and needs it on the device. A failed install throws and skips the launch.
        co_await runSimulatorStep(*this, install, checkout, buildLog, buildLogURL);
        const QStringList launch{u"simctl"_s, u"launch"_s, udid, *bundleID};
        co_await runSimulatorStep(*this, launch, checkout, buildLog, buildLogURL);

        const IOSSimulatorNativePreviewSession simulatorSession{
            .taskID = request.taskID,
            .pullRequestNumber = request.pullRequestNumber,
            .headSha = request.headSha,
            .simulatorUDID = udid,
            .bundleIdentifier = *bundleID,
            .appURL = QUrl::fromLocalFile(*application),
            .checkoutURL = QUrl::fromLocalFile(checkout),
            .derivedDataURL = QUrl::fromLocalFile(derivedData),
            .buildLogURL = buildLogURL,
            .wasBootedByCorvane = simulator.bootedHere,
            .ownsCheckout = ownsCheckout,
        };
        const NativePreviewSession session{simulatorSession};
        // Set ahead of the log line, the marker and the callback, so a callback that looks at the
        // service finds the preview active. No process is held in this branch.
        m_activeSession = session;
        m_buildInProgress = false;
        appendQuietly(u"\nPreview launched on "_s + simulator.device.name + u" ("_s + udid + u").\n"_s, buildLog);
        writeSimulatorPreviewMarker(folder, simulatorSession);
        report(NativePreviewPhase::running);
        co_return session;
    } catch (const NativePreviewError &error) {
        m_buildInProgress = false;
        // Adapted once, so the log and the caller get the same text.
        const NativePreviewError adapted = error.forPlatform(request.platform);
        appendQuietly(u"\nERROR: "_s + adapted.errorDescription() + u"\n"_s, buildLog);
        throw adapted;
    } catch (const std::exception &error) {
        m_buildInProgress = false;
        const QString description = describeError(error);
        appendQuietly(u"\nERROR: "_s + description + u"\n"_s, buildLog);
        // Exceptions of other kinds surface as a build failure, whichever step they came from,
        // with the log's address attached.
        throw NativePreviewError::buildFailed(description, buildLogURL).forPlatform(request.platform);
    }
}

// Derives the executable from the bundle's name, starts it, and hands ownership of the process to
// the caller. Its errors are not logged here; launchPreview's handlers do that.
QCoro::Task<std::unique_ptr<RunningProcess>> NativePreviewService::launchMacApplication(QString applicationBundle,
                                                                                        QString workingDirectory,
                                                                                        QUrl buildLog)
{
    // cleanPath drops a trailing slash, which would leave the file name empty. completeBaseName
    // cuts only the last suffix: "/out/My.Tool.app" leads to
    // "/out/My.Tool.app/Contents/MacOS/My.Tool".
    const QFileInfo bundle(QDir::cleanPath(applicationBundle));
    const QString executable = bundle.filePath() + u"/Contents/MacOS/"_s + bundle.completeBaseName();
    const QFileInfo executableInfo(executable);
    if (!executableInfo.isFile() || !executableInfo.isExecutable())
        throw NativePreviewError::launchFailed(executableMissingMessage, buildLog);

    // The app's own environment, handed on unchanged; nobody listens to its
    // output, so it is read and dropped.
    ProcessRequest launch{
        .program = executable,
        .arguments = {},
        .workingDirectory = workingDirectory,
        .environment = std::nullopt,
    };
    std::unique_ptr<RunningProcess> process;
    try {
        process = co_await m_runner.start(std::move(launch));
    } catch (const std::exception &error) {
        throw NativePreviewError::launchFailed(describeError(error), buildLog);
    }
    co_return process;
}

} // namespace corvane
