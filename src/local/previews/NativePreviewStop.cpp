#include "NativePreviewService.h"

#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString simulatorMarkerName = u".preview-ios-simulator.json"_s;
const QString processMarkerName = u".preview-pid"_s;
// The web preview keeps its own folders here and recovers them itself.
const QString webPreviewsFolderName = u"Web"_s;

std::optional<QByteArray> fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A value read from a marker that could pass for an option of the tool is
// never handed to it.
bool isPlainArgument(const QString &value)
{
    return !value.isEmpty() && !value.startsWith(u'-');
}

} // namespace

QCoro::Task<void> NativePreviewService::stopPreview(NativePreviewSession session)
{
    std::unique_ptr<RunningProcess> process = std::move(m_runningProcess);
    m_activeSession.reset();

    const std::optional<std::chrono::milliseconds> noDeadline;
    const std::optional<QUrl> noTimeoutLog;
    if (const IOSSimulatorNativePreviewSession *simulator = session.iOSSimulator()) {
        const QString checkout = simulator->checkoutURL.toLocalFile();
        const std::optional<QString> log = simulator->buildLogURL.toLocalFile();
        const QStringList terminate{u"simctl"_s, u"terminate"_s, simulator->simulatorUDID,
                                    simulator->bundleIdentifier};
        try {
            co_await runCommand(false, m_tools.xcrun, terminate, checkout, log, noDeadline, noTimeoutLog);
        } catch (const std::exception &) {
        }
        // A simulator that ran before the preview keeps running.
        if (simulator->wasBootedByCorvane) {
            const QStringList shutdown{u"simctl"_s, u"shutdown"_s, simulator->simulatorUDID};
            try {
                co_await runCommand(false, m_tools.xcrun, shutdown, checkout, log, noDeadline, noTimeoutLog);
            } catch (const std::exception &) {
            }
        }
    } else if (process) {
        // The app's whole group: SIGTERM, a second's grace, then SIGKILL.
        co_await stopChildProcess(*process);
    }
    removeOwnedCheckout(session);
}

QCoro::Task<void> NativePreviewService::bringPreviewToFront(NativePreviewSession session)
{
    if (const IOSSimulatorNativePreviewSession *simulator = session.iOSSimulator()) {
        const QStringList arguments{u"-a"_s, u"Simulator"_s};
        const std::optional<QString> noLog;
        const std::optional<std::chrono::milliseconds> noDeadline;
        const std::optional<QUrl> noTimeoutLog;
        const QString checkout = simulator->checkoutURL.toLocalFile();
        const NativeCommandResult opened =
            co_await runCommand(false, m_tools.open, arguments, checkout, noLog, noDeadline, noTimeoutLog);
        if (opened.terminationStatus != 0)
            throw NativePreviewError::previewNotRunning();
        co_return;
    }
    // No window activation here: the preview is in front as far as this app
    // can tell when the process it started still runs.
    const MacOSNativePreviewSession *mac = session.macOS();
    if (!mac || !m_runningProcess || !m_runningProcess->isRunning()
        || m_runningProcess->processId() != mac->processIdentifier)
        throw NativePreviewError::previewNotRunning();
}

QCoro::Task<void> NativePreviewService::removeStalePreviews()
{
    const QString previews = LocalPullRequestCheckoutService::applicationSupportPath() + u"/Previews"_s;
    const QStringList repositories =
        QDir(previews).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    const std::optional<std::chrono::milliseconds> noDeadline;
    const std::optional<QUrl> noTimeoutLog;

    for (const QString &repositoryName : repositories) {
        if (repositoryName == webPreviewsFolderName)
            continue;
        const QString repository = previews + u'/' + repositoryName;
        const QStringList folders =
            QDir(repository).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        for (const QString &folderName : folders) {
            const QString folder = repository + u'/' + folderName;

            // A preview left in a simulator: end it there, then drop its
            // folder.
            std::optional<IOSSimulatorPreviewMarker> marker;
            if (const std::optional<QByteArray> bytes = fileBytes(folder + u'/' + simulatorMarkerName))
                marker = IOSSimulatorPreviewMarker::decode(*bytes);
            if (marker) {
                if (isPlainArgument(marker->simulatorUDID) && isPlainArgument(marker->bundleIdentifier)) {
                    const std::optional<QString> log = folder + u"/build.log"_s;
                    const QStringList terminate{u"simctl"_s, u"terminate"_s, marker->simulatorUDID,
                                                marker->bundleIdentifier};
                    try {
                        co_await runCommand(false, m_tools.xcrun, terminate, folder, log, noDeadline, noTimeoutLog);
                    } catch (const std::exception &) {
                    }
                    if (marker->wasBootedByCorvane) {
                        const QStringList shutdown{u"simctl"_s, u"shutdown"_s, marker->simulatorUDID};
                        try {
                            co_await runCommand(false, m_tools.xcrun, shutdown, folder, log, noDeadline,
                                                noTimeoutLog);
                        } catch (const std::exception &) {
                        }
                    }
                }
                QDir(folder).removeRecursively();
                continue;
            }

            // A Mac preview app that still runs keeps its folder; it is never
            // signalled from here.
            if (const std::optional<QByteArray> bytes = fileBytes(folder + u'/' + processMarkerName)) {
                if (isLivePreviewProcess(text::trimmed(QString::fromUtf8(*bytes))))
                    continue;
            }
            QDir(folder).removeRecursively();
        }
        if (QDir(repository).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            QDir(repository).rmdir(repository);
    }
}

void NativePreviewService::cancelValidation()
{
    m_validationCancellationRequested = true;
    // The running command's own token stops its group (SIGTERM, grace,
    // SIGKILL); the runner then throws CancellationError.
    if (m_activeCommand && m_activeCommand->isRunning())
        m_activeCommandStop.cancel();
}

} // namespace corvane
