/*
 * Finds an iPhone Simulator that meets a minimum iOS version and makes sure it is booted, by
 * running simctl through xcrun. The device list is read and a device chosen from it; the reasons
 * for the choice go to the build log before any failure is thrown. A device that is already booted
 * is returned at once, otherwise boot and bootstatus run in that order. A step that fails ends the
 * coroutine with launchFailed, which carries the URL of the build log.
 */
#include "NativePreviewService.h"

namespace corvane {

using namespace Qt::Literals::StringLiterals;

QCoro::Task<NativePreviewService::BootedSimulator> NativePreviewService::selectAndBootSimulator(
    QString minimumDeploymentTarget, QString workingDirectory, QString buildLog)
{
    const QUrl buildLogURL = QUrl::fromLocalFile(buildLog);
    const std::optional<QString> noLog;
    const std::optional<QString> logFile = buildLog;
    const std::optional<std::chrono::milliseconds> noDeadline;
    const std::optional<QUrl> noTimeoutLog;

    // No log file is passed for this command, so its JSON is captured in standardOutput for
    // availableSimulators to parse.
    const QStringList listArguments{u"simctl"_s, u"list"_s, u"devices"_s, u"available"_s, u"--json"_s};
    const NativeCommandResult listed =
        co_await runPreviewCommand(m_tools.xcrun, listArguments, workingDirectory, noLog, noDeadline, noTimeoutLog);
    std::optional<QList<SimulatorDevice>> devices;
    if (listed.terminationStatus == 0)
        devices = availableSimulators(listed.standardOutput);
    // A failed command and unreadable output both end here. A readable list without devices goes
    // on to the selection instead.
    if (!devices)
        throw NativePreviewError::launchFailed(u"Could not list available iPhone Simulators."_s, buildLogURL);

    // The log says why each device was or was not chosen, also when none is.
    const SimulatorSelectionResult selection = selectSimulator(*devices, minimumDeploymentTarget);
    appendPreviewLog(simulatorSelectionDiagnostics(selection), buildLog);
    if (!selection.selected) {
        throw NativePreviewError::launchFailed(u"iOS Preview requires an installed iPhone Simulator running iOS "_s
                                                   + minimumDeploymentTarget
                                                   + u" or later. Install that iOS Simulator runtime from Xcode "
                                                     u"and try again."_s,
                                               buildLogURL);
    }
    const SimulatorDevice device = *selection.selected;
    BootedSimulator chosen;
    // bootedHere stays false on the early return, because this call did not start the device.
    chosen.device = device;
    if (device.isBooted())
        co_return chosen;

    const QStringList bootArguments{u"simctl"_s, u"boot"_s, device.udid};
    const NativeCommandResult booted =
        co_await runPreviewCommand(m_tools.xcrun, bootArguments, workingDirectory, logFile, noDeadline, noTimeoutLog);
    if (booted.terminationStatus != 0)
        throw NativePreviewError::launchFailed(u"Could not boot "_s + device.name + u"."_s, buildLogURL);

    // Waits until the device has finished booting. A device whose wait
    // fails stays booted.
    const QStringList waitArguments{u"simctl"_s, u"bootstatus"_s, device.udid, u"-b"_s};
    const NativeCommandResult ready =
        co_await runPreviewCommand(m_tools.xcrun, waitArguments, workingDirectory, logFile, noDeadline, noTimeoutLog);
    if (ready.terminationStatus != 0)
        throw NativePreviewError::launchFailed(device.name + u" did not finish booting."_s, buildLogURL);
    // Set only after bootstatus succeeded, so a true value means this call booted the device and
    // saw it ready.
    chosen.bootedHere = true;
    co_return chosen;
}

} // namespace corvane
