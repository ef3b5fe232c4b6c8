/*
 * Runs xcodebuild to list schemes, read build settings and build, then finds the built bundle and
 * its identifier on disk. Target resolution inspects the projects one after another, narrows them
 * to one candidate and one scheme, and reads that scheme's settings; the target it returns is what
 * the build step takes. These tool runs share one command routine, which keeps the active process
 * and its stop token in members while a validation runs. That routine hands a non-zero exit back
 * as a plain status, but throws on a timeout, a cancellation or a log that cannot be opened.
 */
#include "NativePreviewService.h"

#include "platform/FileSystemError.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// Stopping a command: SIGTERM to its group, this long to end, then SIGKILL.
constexpr std::chrono::milliseconds commandStopGrace{1000};
// What a command run into a log file answers of that log.
constexpr qsizetype logTailCharacters = 4000;

const QString preferredApplicationName = u"Corvane.app"_s;
const QString noSchemesText = u"no buildable schemes"_s;
const QString nonApplicationSimulatorScheme =
    u"The selected iOS scheme does not build an application bundle for Simulator Preview."_s;

// Strict UTF-8: bytes that are not valid UTF-8 give the empty text.
QString strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return {};
    return text;
}

// Every ".app" below Build/Products in walk order: names sorted in each
// folder, hidden entries skipped, bundles descended into.
void collectApplications(const QString &folder, QStringList &found)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Added before the descent, so an outer bundle comes ahead of the bundles nested in it.
        // Callers that fall back to the first entry rely on this.
        if (entry.suffix() == u"app"_s)
            found.append(entry.absoluteFilePath());
        // Links are not followed, so a link that points back up the tree cannot make the recursion
        // endless. A link named ".app" is still listed above.
        if (entry.isDir() && !entry.isSymLink())
            collectApplications(entry.absoluteFilePath(), found);
    }
}

QStringList builtApplications(const QString &derivedData)
{
    QStringList found;
    const QString products = derivedData + u"/Build/Products"_s;
    if (QFileInfo(products).isDir())
        collectApplications(products, found);
    return found;
}

// The first bundle with the preferred file name wins wherever it stands in the list; without one,
// the caller's order decides. Empty only for an empty list.
std::optional<QString> preferredApplication(const QStringList &bundles)
{
    if (bundles.isEmpty())
        return std::nullopt;
    for (const QString &bundle : bundles) {
        if (QFileInfo(bundle).fileName() == preferredApplicationName)
            return bundle;
    }
    return bundles.first();
}

// The value of a top-level <key> in an XML property list's <dict>.
std::optional<QString> plistString(const QByteArray &bytes, const QString &wanted)
{
    QXmlStreamReader reader(bytes);
    // Depth 1 is the outermost dict, the one level where keys are compared. A key of the same name
    // in a nested dict is read at depth 2 or more and ignored.
    int dictDepth = 0;
    bool inPlist = false;
    bool nextIsWanted = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = reader.name();
            if (name == u"plist"_s && !inPlist) {
                inPlist = true;
                continue;
            }
            if (!inPlist)
                return std::nullopt;
            if (name == u"dict"_s) {
                ++dictDepth;
                // A dict that follows the wanted key is not a string value, so the match is
                // dropped before its contents are read.
                nextIsWanted = false;
                continue;
            }
            if (dictDepth == 1 && name == u"key"_s) {
                // Reading the text also consumes the closing tag, so the next start element the
                // loop sees is this key's value.
                nextIsWanted = reader.readElementText() == wanted;
                continue;
            }
            if (dictDepth == 1 && nextIsWanted) {
                // The wanted key with a value of another type ends the search; a later duplicate
                // of the key is not looked for.
                if (name != u"string"_s)
                    return std::nullopt;
                const QString value = reader.readElementText();
                if (reader.hasError())
                    return std::nullopt;
                return value;
            }
            // Consumes the unwanted value up to its closing tag, including dicts inside an array,
            // so these never reach the depth count.
            if (dictDepth == 1)
                reader.skipCurrentElement();
            nextIsWanted = false;
        } else if (token == QXmlStreamReader::EndElement && reader.name() == u"dict"_s) {
            --dictDepth;
        }
    }
    // Reached when the key is absent and also when the XML is malformed, because a reader error
    // ends the loop too.
    return std::nullopt;
}

} // namespace

NativePreviewService::NativePreviewService(NativePreviewTools tools, ToolPaths gitTools)
    : m_tools(std::move(tools))
    , m_runner(commandStopGrace)
    , m_checkouts(std::move(gitTools))
{
}

// Deleting a still running Mac preview stops its group.
NativePreviewService::~NativePreviewService() = default;

bool NativePreviewService::isXcodeAvailable() const
{
    // The file test is needed because a folder can carry the execute bit as well.
    const QFileInfo xcodebuild(m_tools.xcodebuild);
    return xcodebuild.isFile() && xcodebuild.isExecutable();
}

QCoro::Task<void> NativePreviewService::stopChildProcess(RunningProcess &process)
{
    // The service's runner gives every child one second between SIGTERM and
    // SIGKILL; this resumes at once when it has already ended.
    co_await process.stop();
}

QCoro::Task<NativeCommandResult> NativePreviewService::runPreviewCommand(
    QString executable, QStringList arguments, QString workingDirectory, std::optional<QString> logFile,
    std::optional<std::chrono::milliseconds> deadline, std::optional<QUrl> timeoutLog)
{
    // A launch never runs beside a validation, so while one runs these are
    // its commands. The preview's own stop and clean-up pass false.
    return runCommand(m_validationInProgress, std::move(executable), std::move(arguments),
                      std::move(workingDirectory), std::move(logFile), deadline, std::move(timeoutLog));
}

// Runs one tool to its end and gives its status with the decoded output. Parameters are taken by
// value because the coroutine frame must own them across the suspensions. With a log file both
// streams go there and the result holds just its tail in standardError; without one the two
// streams come back separately.
QCoro::Task<NativeCommandResult> NativePreviewService::runCommand(
    bool forValidation, QString executable, QStringList arguments, QString workingDirectory,
    std::optional<QString> logFile, std::optional<std::chrono::milliseconds> deadline,
    std::optional<QUrl> timeoutLog)
{
    // Only a validation's commands can be cancelled; a preview's run on.
    if (forValidation && m_validationCancellationRequested)
        throw CancellationError();

    // The log is opened before the tool starts, so a log that cannot be
    // written starts nothing. Both outputs go into it as they come.
    std::unique_ptr<QFile> log;
    if (logFile) {
        log = std::make_unique<QFile>(*logFile);
        if (!log->open(QIODevice::WriteOnly | QIODevice::Append))
            throw FileSystemError(FileSystemError::Operation::writeFile, *logFile, log->errorString());
    }

    // A new token for this run, used by both the deadline and a validation's cancellation, so that
    // stopping it leaves other commands alone.
    const CancellationToken stop = CancellationToken::create();
    ProcessRequest request;
    request.program = executable;
    request.arguments = arguments;
    request.workingDirectory = workingDirectory;
    // Merged output arrives on the standard output signal, which is why the log branch below
    // connects that signal alone.
    request.mergeOutput = logFile.has_value();
    request.cancellation = stop;
    std::unique_ptr<RunningProcess> process = co_await m_runner.start(std::move(request));

    if (forValidation) {
        // There is no process to publish until start has returned. A request made during that wait
        // finds nothing of this command to stop, hence the second look at the flag below.
        m_activeCommand = process.get();
        m_activeCommandStop = stop;
        // Cancelled while the tool started: it ends at once.
        if (m_validationCancellationRequested)
            stop.cancel();
    }

    QByteArray standardOutput;
    QByteArray standardError;
    if (log) {
        QFile *file = log.get();
        QObject::connect(process.get(), &RunningProcess::standardOutputReceived, process.get(),
                         [file](const QByteArray &bytes) {
                             file->write(bytes);
                             // Flushed after each chunk so that the log on disk keeps up with a
                             // tool that is still running.
                             file->flush();
                         });
    } else {
        QObject::connect(process.get(), &RunningProcess::standardOutputReceived, process.get(),
                         [&standardOutput](const QByteArray &bytes) { standardOutput.append(bytes); });
        QObject::connect(process.get(), &RunningProcess::standardErrorReceived, process.get(),
                         [&standardError](const QByteArray &bytes) { standardError.append(bytes); });
    }

    bool timedOut = false;
    QTimer deadlineTimer;
    if (deadline) {
        deadlineTimer.setSingleShot(true);
        RunningProcess *running = process.get();
        QObject::connect(&deadlineTimer, &QTimer::timeout, process.get(), [&timedOut, running, stop] {
            // A timer that fires after the tool has ended must not turn a finished run into a
            // timeout.
            if (!running->isRunning())
                return;
            // Cancelling looks the same to the token whether it comes from here or from the user;
            // this flag tells the two apart once the process has ended.
            timedOut = true;
            stop.cancel();
        });
        deadlineTimer.start(*deadline);
    }

    const ProcessResult ended = co_await process->waitForExit();
    deadlineTimer.stop();
    // Needs both the request and a cancelled token: a request that never reached this command's
    // token leaves its result standing. A timeout takes precedence over a cancellation.
    const bool cancelled = forValidation && !timedOut && stop.isCancelled() && m_validationCancellationRequested;
    // Cleared only while it still names this process, so another command's registration is not
    // wiped. It is done before the throws below, so the pointer does not outlive the process on
    // those paths.
    if (m_activeCommand == process.get()) {
        m_activeCommand = nullptr;
        m_activeCommandStop = CancellationToken();
    }
    // Closed before the file is opened again for reading, so the tail includes the last bytes
    // written.
    if (log)
        log->close();
    if (timedOut)
        throw NativePreviewError::validationTimedOut(timeoutLog);
    if (cancelled)
        throw CancellationError();

    // A non-zero status is not an error at this level; each caller decides what it means.
    NativeCommandResult result;
    result.terminationStatus = ended.status;
    if (log) {
        QFile written(*logFile);
        // A log that cannot be read back leaves the text empty, and the status is still returned.
        if (written.open(QIODevice::ReadOnly))
            result.standardError = outputTail(strictUtf8(written.readAll()), logTailCharacters);
    } else {
        // Decoded only now, in one go: a character of several bytes may be split between two
        // chunks, and decoding them singly would reject it.
        result.standardOutput = strictUtf8(standardOutput);
        result.standardError = strictUtf8(standardError);
    }
    co_return result;
}

// Lists the schemes of one project or workspace. The same errorLog is attached to a timeout and to
// a failed listing. The failure message is the trimmed error output, then the standard output,
// then a sentence naming the bundle, whichever is first not empty.
QCoro::Task<XcodeTargetCandidate> NativePreviewService::inspectProject(QString bundlePath, QString checkoutRoot,
                                                                      std::optional<std::chrono::milliseconds> deadline,
                                                                      QUrl errorLog)
{
    const bool isWorkspace = QFileInfo(bundlePath).suffix().toLower() == u"xcworkspace"_s;
    const QString flag = isWorkspace ? u"-workspace"_s : u"-project"_s;
    const QStringList arguments{u"-list"_s, u"-json"_s, flag, bundlePath};
    // No log file keeps the two streams apart, so the JSON parsed below is not mixed with messages
    // from the error output.
    const std::optional<QString> noLog;
    const std::optional<QUrl> timeoutLog = errorLog;
    const NativeCommandResult listed =
        co_await runPreviewCommand(m_tools.xcodebuild, arguments, checkoutRoot, noLog, deadline, timeoutLog);
    if (listed.terminationStatus != 0) {
        QString message = text::trimmed(listed.standardError);
        if (message.isEmpty())
            message = text::trimmed(listed.standardOutput);
        if (message.isEmpty())
            message = u"xcodebuild could not inspect "_s + QFileInfo(bundlePath).fileName() + u"."_s;
        throw NativePreviewError::buildFailed(message, errorLog);
    }
    XcodeTargetCandidate candidate;
    candidate.projectURL = QUrl::fromLocalFile(bundlePath);
    candidate.projectFlag = flag;
    candidate.schemes = schemesFromListJSON(listed.standardOutput);
    candidate.isWorkspace = isWorkspace;
    candidate.relativePath = relativeProjectPath(bundlePath, checkoutRoot);
    co_return candidate;
}

// Gives no target when there is no project or narrowing leaves none, and throws when more than one
// choice remains or the platform does not fit the request. The deadline applies to each command,
// not to the whole: with three bundles and 60 seconds, three listings and one settings run may
// take up to 240 seconds.
QCoro::Task<std::optional<BuildTarget>> NativePreviewService::resolveBuildTarget(
    QString checkoutRoot, QStringList changedPaths, std::optional<NativePreviewPlatform> requested, QUrl errorLog,
    std::optional<std::chrono::milliseconds> deadline)
{
    const QStringList bundles = findXcodeProjects(checkoutRoot);
    if (bundles.isEmpty())
        co_return std::nullopt;

    QList<XcodeTargetCandidate> candidates;
    for (const QString &bundle : bundles) {
        // One bundle that cannot be listed ends the whole resolution, as the error is not caught
        // here.
        XcodeTargetCandidate candidate = co_await inspectProject(bundle, checkoutRoot, deadline, errorLog);
        candidates.append(std::move(candidate));
    }

    const QList<XcodeTargetCandidate> narrowed = narrowTargetCandidates(candidates, changedPaths);
    if (narrowed.size() > 1) {
        QStringList labels;
        for (const XcodeTargetCandidate &candidate : narrowed) {
            // A candidate without schemes still gets a label, so it is not missing from the
            // choice. Candidates with the schemes A and B and with none give three labels.
            if (candidate.schemes.isEmpty())
                labels.append(ambiguousTargetLabel(candidate, noSchemesText));
            for (const QString &scheme : candidate.schemes)
                labels.append(ambiguousTargetLabel(candidate, scheme));
        }
        throw NativePreviewError::ambiguousBuildTargets(labels);
    }
    if (narrowed.isEmpty())
        co_return std::nullopt;

    const XcodeTargetCandidate candidate = narrowed.first();
    const std::optional<QString> scheme = preferredScheme(candidate);
    if (!scheme) {
        QStringList labels;
        for (const QString &name : candidate.schemes)
            labels.append(ambiguousTargetLabel(candidate, name));
        // Without schemes the error would carry an empty list, so the project's relative path
        // stands in.
        if (labels.isEmpty())
            labels.append(candidate.relativePath);
        throw NativePreviewError::ambiguousBuildTargets(labels);
    }

    const QString bundlePath = candidate.projectURL.toLocalFile();
    const QStringList arguments{candidate.projectFlag, bundlePath, u"-scheme"_s, *scheme, u"-showBuildSettings"_s};
    const std::optional<QString> noLog;
    const std::optional<QUrl> timeoutLog = errorLog;
    const NativeCommandResult settings =
        co_await runPreviewCommand(m_tools.xcodebuild, arguments, checkoutRoot, noLog, deadline, timeoutLog);
    // A failed settings run does not throw. The platform then comes from the project hint, the
    // target counts as no application and the deployment target stays unset.
    const bool settingsRead = settings.terminationStatus == 0;

    std::optional<NativePreviewPlatform> detected;
    if (settingsRead)
        detected = platformFromBuildSettings(settings.standardOutput);
    const NativePreviewPlatform platform = detected ? *detected : projectPlatformHint(bundlePath);
    // Without a requested platform the detected or hinted one is taken as it is.
    if (requested && *requested != platform) {
        throw NativePreviewError::unavailable(u"The selected scheme is a "_s + displayName(platform)
                                              + u" target, not a "_s + displayName(*requested)
                                              + u" application."_s);
    }

    const bool application = settingsRead && isApplicationBuildSettings(settings.standardOutput);
    // This also refuses a simulator request whose settings could not be read, since application is
    // false then. Other requests go on, with the answer recorded in the target.
    if (requested == NativePreviewPlatform::iOSSimulator && !application)
        throw NativePreviewError::unavailable(nonApplicationSimulatorScheme);

    BuildTarget target;
    target.projectFlag = candidate.projectFlag;
    target.projectURL = candidate.projectURL;
    target.scheme = *scheme;
    target.platform = platform;
    target.isApplication = application;
    if (platform == NativePreviewPlatform::iOSSimulator && settingsRead)
        target.minimumIOSDeploymentTarget = minimumIOSDeploymentTarget(settings.standardOutput);
    co_return target;
}

// Builds the Debug configuration into the given derived data folder, where the find functions
// below look for the bundle. Output goes to buildLog, so the result holds the status and the log's
// tail. The caller must check the status, as a failed build does not throw here.
QCoro::Task<NativeCommandResult> NativePreviewService::runBuild(BuildTarget target, QString checkoutRoot,
                                                                QString derivedData, QString buildLog,
                                                                std::optional<std::chrono::milliseconds> deadline)
{
    QStringList arguments{
        target.projectFlag,  target.projectURL.toLocalFile(), u"-scheme"_s,  target.scheme,
        u"-configuration"_s, u"Debug"_s,                      u"-sdk"_s,     sdkName(target.platform),
        u"-derivedDataPath"_s, derivedData,
    };
    // The option and its value are added together, so a platform without a destination leaves no
    // dangling flag.
    if (const std::optional<QString> destination = buildDestination(target.platform)) {
        arguments.append(u"-destination"_s);
        arguments.append(*destination);
    }
    arguments.append(u"build"_s);
    const std::optional<QString> logFile = buildLog;
    const std::optional<QUrl> timeoutLog = QUrl::fromLocalFile(buildLog);
    co_return co_await runPreviewCommand(m_tools.xcodebuild, arguments, checkoutRoot, logFile, deadline, timeoutLog);
}

std::optional<QString> NativePreviewService::findMacApplication(const QString &derivedData)
{
    return preferredApplication(builtApplications(derivedData));
}

std::optional<QString> NativePreviewService::findSimulatorApplication(const QString &derivedData)
{
    QStringList bundles;
    for (const QString &bundle : builtApplications(derivedData)) {
        // Tested on the whole path because the marker is in the name of a folder above the bundle,
        // not in the bundle's own name.
        if (bundle.toLower().contains(u"debug-iphonesimulator"_s))
            bundles.append(bundle);
    }
    // Orders by full path. A path sorts before longer ones that begin with it, so "A.app" still
    // precedes "A.app/PlugIns/B.app" and the fallback does not pick a nested bundle ahead of its
    // container.
    std::stable_sort(bundles.begin(), bundles.end());
    return preferredApplication(bundles);
}

// Reads CFBundleIdentifier from the bundle's property list. A missing folder, an unreadable list
// and an absent key all give no value, so the caller cannot tell these cases apart.
std::optional<QString> NativePreviewService::bundleIdentifier(const QString &applicationBundle)
{
    if (!QFileInfo(applicationBundle).isDir())
        return std::nullopt;
    // A Mac bundle keeps it in Contents; an iOS bundle at its top.
    QString plist = applicationBundle + u"/Contents/Info.plist"_s;
    if (!QFileInfo(plist).isFile())
        plist = applicationBundle + u"/Info.plist"_s;
    QFile file(plist);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A binary property list ("bplist00...") is not read here.
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith("bplist"))
        return std::nullopt;
    std::optional<QString> identifier = plistString(bytes, u"CFBundleIdentifier"_s);
    if (identifier) {
        *identifier = text::trimmed(*identifier);
        // An identifier made up of blanks counts as absent, so a returned value is never empty.
        if (identifier->isEmpty())
            return std::nullopt;
    }
    return identifier;
}

} // namespace corvane
