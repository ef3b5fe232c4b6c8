/*
 * Installs, starts, probes and removes the runner's background service, and runs its launcher once
 * on request. The options choose launchd or systemd; from them come the service file's path and a
 * table of commands, so one sequence serves both managers. Installing checks the launcher and
 * runtime first, then stops the old service, waits for it to go, writes and verifies the file, and
 * only then loads and starts it. Removal follows the same stop and wait before it deletes the
 * file. Tool output passes through a cleaning step that masks tokens before it reaches a result or
 * an error.
 */
#include "PersonalRunnerLaunchAgent.h"

#include "local/runner/PersonalRunnerServiceError.h"
#include "local/runner/private/PersonalRunnerServiceFiles.h"
#include "platform/FileSystemError.h"
#include "platform/InstallationLayout.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

using namespace Qt::StringLiterals;

namespace files = personalRunnerServiceFiles;

namespace {

// Stands in when codesign fails without leaving any usable text, so the error has a detail.
const QString codesignFailedDetail = u"codesign verification failed"_s;
const QString bundleComponent = u"Corvane.app"_s;
const QString helperComponent = u"Personal Runner helper"_s;

// The service manager's commands: the same sequence runs over either table.
struct ManagerCommands {
    QString tool; // as the error names it
    QString program;
    QStringList stop;
    // Run after `stop` when the service is removed; empty: nothing.
    QStringList disable;
    // Exits 0 while the manager runs (or knows) the service.
    QStringList probe;
    // Loads and enables the freshly written file; each is checked.
    QList<QStringList> load;
    // Clears what keeps the manager from starting the service on request (a
    // start limit reached); run before `start`, its outcome left to it.
    QStringList clearFailure;
    // Starts the service, stopping a running instance first; checked.
    QStringList start;
    // Run after the file is removed, failures ignored; empty: nothing.
    QStringList forget;
};

// Builds the table afresh from the options and runs nothing. An empty list means that the manager
// has no such step, and callers test for that before running disable, clearFailure or forget.
ManagerCommands commandsFor(const PersonalRunnerLaunchAgentOptions &options, const QString &serviceFile)
{
    if (options.manager == PersonalRunnerServiceManager::launchd) {
        const QString user = QString::number(options.userID.value_or(::getuid()));
        const QString domain = u"gui/"_s + user;
        // For user id 501 the domain is "gui/501" and the service
        // "gui/501/com.corvane.personal-runner". Bootstrap takes the domain and the file; the
        // other commands take the service.
        const QString service = domain + u'/' + PersonalRunnerLaunchAgent::label;
        return ManagerCommands{
            .tool = u"launchctl"_s,
            .program = options.tools.launchctl,
            .stop = {u"bootout"_s, service},
            .disable = {},
            .probe = {u"print"_s, service},
            .load = {{u"bootstrap"_s, domain, serviceFile}, {u"enable"_s, service}},
            .clearFailure = {},
            .start = {u"kickstart"_s, u"-k"_s, service},
            .forget = {},
        };
    }
    // systemctl addresses the service by unit name alone, so serviceFile is not used in this
    // branch; the unit is found through the folder it was written to.
    const QString unit = PersonalRunnerLaunchAgent::unitName;
    const QString user = u"--user"_s;
    return ManagerCommands{
        .tool = u"systemctl"_s,
        .program = options.tools.systemctl,
        .stop = {user, u"stop"_s, unit},
        .disable = {user, u"disable"_s, unit},
        .probe = {user, u"is-active"_s, unit},
        .load = {{user, u"daemon-reload"_s}, {user, u"enable"_s, unit}},
        // systemd holds the start limit against a start asked for by hand
        // too, until the unit's failed state is reset.
        .clearFailure = {user, u"reset-failed"_s, unit},
        .start = {user, u"restart"_s, unit},
        .forget = {user, u"daemon-reload"_s},
    };
}

// Returns an empty string for invalid input, so callers cannot tell broken bytes from no output.
QString decodedUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call; ConvertInitialBom keeps a leading byte order mark in the text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// An absolute folder from an XDG variable; relative ones are to be ignored.
QString xdgFolder(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // An unset variable reads as an empty string, which is not absolute, so it takes the fallback
    // too.
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : fallback;
}

QString systemReason()
{
    // errno holds only the latest failure, so call this straight after the failed system call.
    return QString::fromLocal8Bit(std::strerror(errno));
}

void makeFolder(const QString &path)
{
    std::error_code error;
    // The error_code overload reports a failure here instead of throwing filesystem_error, which
    // lets it become a FileSystemError. A folder that already exists is no error.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        throw FileSystemError(FileSystemError::Operation::createFolder, path, QString::fromLocal8Bit(error.message()));
}

void removeFileIfPresent(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so the link itself is tested as
    // well. remove() then deletes the link, not its target.
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(path);
    if (!file.remove())
        throw FileSystemError(FileSystemError::Operation::writeFile, path, file.errorString());
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a failure midway never
    // leaves a half-written service file at the path.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return;
    // Taken before cancelWriting, so that the reason given is the one of the step that failed.
    const QString reason = file.errorString();
    file.cancelWriting();
    throw FileSystemError(FileSystemError::Operation::writeFile, path, reason);
}

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(FileSystemError::Operation::readFile, path, file.errorString());
    return file.readAll();
}

} // namespace

// Keeps a reference to the defaults, not a copy: they must outlive this object.
PersonalRunnerLaunchAgent::PersonalRunnerLaunchAgent(UserDefaults &defaults, PersonalRunnerLaunchAgentOptions options)
    : m_options(std::move(options))
    , m_defaults(defaults)
{
}

QString PersonalRunnerLaunchAgent::bundleRoot() const
{
    return m_options.bundleRoot.isEmpty() ? installationFolder() : QDir::cleanPath(m_options.bundleRoot);
}

QString PersonalRunnerLaunchAgent::homeFolder() const
{
    return m_options.homeFolder.isEmpty() ? QDir::homePath() : QDir::cleanPath(m_options.homeFolder);
}

QString PersonalRunnerLaunchAgent::unitFolder() const
{
    if (!m_options.unitFolder.isEmpty())
        return QDir::cleanPath(m_options.unitFolder);
    // With XDG_CONFIG_HOME=/home/u/cfg the unit goes to /home/u/cfg/systemd/user; a relative value
    // such as "cfg" gives the .config folder under the home folder instead.
    return xdgFolder("XDG_CONFIG_HOME", homeFolder() + u"/.config"_s) + u"/systemd/user"_s;
}

QString PersonalRunnerLaunchAgent::logsFolder() const
{
    if (!m_options.logsFolder.isEmpty())
        return QDir::cleanPath(m_options.logsFolder);
    // An explicit folder wins over both managers' defaults, and XDG_STATE_HOME is looked at only
    // for systemd.
    if (m_options.manager == PersonalRunnerServiceManager::launchd)
        return homeFolder() + u"/Library/Logs/Corvane"_s;
    return xdgFolder("XDG_STATE_HOME", homeFolder() + u"/.local/state"_s) + u"/Corvane/logs"_s;
}

QString PersonalRunnerLaunchAgent::serviceFilePath() const
{
    // The unitFolder option has no effect with launchd: the property list's place follows from the
    // home folder.
    if (m_options.manager == PersonalRunnerServiceManager::launchd)
        return homeFolder() + u"/Library/LaunchAgents/"_s + label + u".plist"_s;
    return unitFolder() + u'/' + unitName;
}

QString PersonalRunnerLaunchAgent::standardOutputLogPath() const
{
    return logsFolder() + u"/personal-runner.log"_s;
}

QString PersonalRunnerLaunchAgent::standardErrorLogPath() const
{
    return logsFolder() + u"/personal-runner-error.log"_s;
}

// installAndStart parses this text back and compares the launcher's path, so a change of format
// must keep the matching parser in personalRunnerServiceFiles in step.
QByteArray PersonalRunnerLaunchAgent::serviceFileContents(const QString &helperPath) const
{
    if (m_options.manager == PersonalRunnerServiceManager::launchd)
        return files::propertyList(label, helperPath, standardOutputLogPath(), standardErrorLogPath());
    return files::systemdUnit(helperPath, standardOutputLogPath(), standardErrorLogPath());
}

QString PersonalRunnerLaunchAgent::cleanToolOutput(const QByteArray &bytes)
{
    return cleanToolText(decodedUtf8(bytes));
}

QString PersonalRunnerLaunchAgent::cleanToolText(QString text)
{
    static const QRegularExpression bearer(u"Bearer\\s+[^\\s]+"_s, QRegularExpression::UseUnicodePropertiesOption);
    // The value runs to the next white space: "access_token=abc&x=1 done" becomes
    // "access_token=<redacted> done". The key is captured so that the message still shows which
    // one it was.
    static const QRegularExpression tokenKeys(
        u"(access[_-]?token|refresh[_-]?token|authorization[_-]?code|code[_-]?verifier)=\\S+"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Done before the replacements, since QRegularExpression finds no match in a string that is
    // not valid UTF-16 and would leave it unmasked.
    text = text::wellFormed(text);
    text.replace(bearer, u"Bearer <redacted>"_s);
    text.replace(tokenKeys, u"\\1=<redacted>"_s);
    // The limit applies to the masked and trimmed text, so neither hidden tokens nor outer white
    // space use it up.
    return text::graphemePrefix(text::trimmed(text), maximumToolOutput);
}

QString PersonalRunnerLaunchAgent::helperExecutablePath() const
{
    const QString path = bundleRoot() + u'/' + helperRelativePath;
    const QFileInfo info(path);
    // Folders usually carry the execute bit as well, hence the extra isDir test. The error is told
    // whether something exists at the path, which separates an absent launcher from one that
    // cannot be run.
    if (!info.isExecutable() || info.isDir())
        throw PersonalRunnerServiceError::helperMissing(path, info.exists());
    return path;
}

bool PersonalRunnerLaunchAgent::isRuntimeInstalled() const
{
    const QFileInfo script(bundleRoot() + u'/' + runtimeScriptRelativePath);
    const QFileInfo node(bundleRoot() + u'/' + nodeRelativePath);
    // Node reads the script, so that file needs to be readable but not executable; Node itself
    // must be executable.
    return script.isFile() && script.isReadable() && node.isFile() && node.isExecutable();
}

void PersonalRunnerLaunchAgent::requireRuntime() const
{
    if (!isRuntimeInstalled())
        throw PersonalRunnerServiceError(PersonalRunnerServiceError::Case::runtimeMissing);
}

// checkStatus governs the exit status alone: an exception from the process runner, as when the
// tool cannot start, reaches the caller either way.
QCoro::Task<LaunchctlResult> PersonalRunnerLaunchAgent::runServiceTool(QStringList arguments, bool checkStatus) const
{
    const ManagerCommands commands = commandsFor(m_options, serviceFilePath());
    ProcessRequest request;
    request.program = commands.program;
    request.arguments = arguments;
    const ProcessResult ran = co_await m_options.runner.run(std::move(request));

    LaunchctlResult result;
    // A signal is never a success; its number stands in for the status.
    result.status = ran.status;
    result.output = cleanToolOutput(ran.standardOutput);
    result.errorOutput = cleanToolOutput(ran.standardError);
    if (checkStatus && result.status != 0) {
        // Standard error is preferred for the message, with standard output as the fallback for a
        // tool that reports its failure there.
        throw PersonalRunnerServiceError::launchAgentFailed(
            commands.tool, arguments.join(u' '), result.errorOutput.isEmpty() ? result.output : result.errorOutput);
    }
    co_return result;
}

QCoro::Task<void> PersonalRunnerLaunchAgent::waitUntilUnloaded() const
{
    const ManagerCommands commands = commandsFor(m_options, serviceFilePath());
    const std::chrono::nanoseconds pause = unloadCheckInterval;
    const CancellationToken uncancellable;
    // The loop ends on the first non-zero probe. With 20 checks and a pause of 100 ms after each,
    // including the last, it gives up after about 2 seconds plus the time the probes take.
    for (int check = 1;; ++check) {
        const LaunchctlResult probed = co_await runServiceTool(commands.probe, false);
        if (probed.status != 0)
            co_return;
        co_await m_options.sleep(pause, uncancellable);
        if (check == unloadChecks)
            throw PersonalRunnerServiceError(PersonalRunnerServiceError::Case::launchAgentUnloadTimedOut);
    }
}

QCoro::Task<void> PersonalRunnerLaunchAgent::verifyCodeSignature(QString path, QString component) const
{
    ProcessRequest request;
    request.program = m_options.tools.codesign;
    request.arguments = QStringList{u"--verify"_s, u"--strict"_s, u"--verbose=2"_s, path};
    const ProcessResult result = co_await m_options.runner.run(std::move(request));
    if (result.succeeded())
        co_return;
    // The stream is chosen before cleaning: standard error whenever it said
    // anything at all.
    const QString errors = decodedUtf8(result.standardError);
    // Cleaned text may be empty although the tool wrote something, for instance only white space,
    // so the fallback is tested after cleaning.
    QString detail = cleanToolText(errors.isEmpty() ? decodedUtf8(result.standardOutput) : errors);
    if (detail.isEmpty())
        detail = codesignFailedDetail;
    throw PersonalRunnerServiceError::codeSignatureUntrusted(component, detail);
}

// The order matters: everything that can refuse the installation without touching the old service
// comes before the stop. A failure after that point leaves the old service stopped.
QCoro::Task<void> PersonalRunnerLaunchAgent::installAndStart() const
{
    const QString helper = helperExecutablePath();
    // Before anything is written: a unit whose runner exits at once would
    // only restart until its start limit, at every login.
    requireRuntime();
    // Only a Mac has the signature tool; elsewhere there is nothing to check.
    if (QFileInfo(m_options.tools.codesign).isExecutable()) {
        // The whole bundle is verified before the launcher inside it, and the first failure ends
        // the installation with the component's name in the error.
        const QString bundle = bundleRoot();
        co_await verifyCodeSignature(bundle, bundleComponent);
        co_await verifyCodeSignature(helper, helperComponent);
    }
    const QString serviceFile = serviceFilePath();
    const ManagerCommands commands = commandsFor(m_options, serviceFile);
    // QSaveFile does not create missing folders, and the service file names logs inside the second
    // folder, so both must exist before the file is written and the service started.
    makeFolder(QFileInfo(serviceFile).absolutePath());
    makeFolder(logsFolder());

    // Not loaded yet is no failure: only the wait decides.
    co_await runServiceTool(commands.stop, false);
    // Loading the new file while the old instance is still known would clash with it, so a timeout
    // here throws before the old file is touched.
    co_await waitUntilUnloaded();

    // If the path is a symbolic link, QSaveFile would write to the link's target; with the link
    // gone, a regular file is created in its place.
    removeFileIfPresent(serviceFile);
    writeAtomically(serviceFile, serviceFileContents(helper));
    // Sets the mode regardless of the process's umask: launchd refuses a property list that group
    // or others may write to.
    if (::chmod(QFile::encodeName(serviceFile).constData(), 0644) != 0)
        throw FileSystemError(FileSystemError::Operation::setPermissions, serviceFile, systemReason());
    const QByteArray written = readWhole(serviceFile);
    // Checks what is on disk, not the bytes in memory. For systemd the parsed command must be
    // exactly one word: a launcher under "/opt/My App" that came back split at the space would
    // differ from the one-element list.
    const bool pointsToHelper = m_options.manager == PersonalRunnerServiceManager::launchd
        ? files::propertyListPointsTo(written, label, helper)
        : files::systemdExecStart(written) == QStringList{helper};
    if (!pointsToHelper)
        throw PersonalRunnerServiceError(PersonalRunnerServiceError::Case::launchAgentPlistInvalid);

    // The order of the table counts: systemd must reload before it can enable the new unit, and
    // launchd gets the file through bootstrap. The first failing command stops the installation.
    for (const QStringList &command : commands.load)
        co_await runServiceTool(command, true);
    // Every caller is a Start the user asked for: it starts whatever the
    // runner's earlier failures were.
    if (!commands.clearFailure.isEmpty())
        co_await runServiceTool(commands.clearFailure, false);
    co_await runServiceTool(commands.start, true);

    // The manager must still have the service once it was (re)started.
    const LaunchctlResult probed = co_await runServiceTool(commands.probe, false);
    // A single probe without a wait: it catches a service that is already gone at this moment, not
    // one that fails later.
    if (probed.status != 0)
        throw PersonalRunnerServiceError::launchAgentFailed(commands.tool, commands.probe.join(u' '), probed.errorOutput);
}

QCoro::Task<void> PersonalRunnerLaunchAgent::stopAndRemove() const
{
    const QString serviceFile = serviceFilePath();
    const ManagerCommands commands = commandsFor(m_options, serviceFile);
    // A service that is not there, or a tool that will not start, is for the
    // wait to judge.
    try {
        // Inside the try, a failed status and a tool that cannot start are both dropped. The wait
        // below runs the same tool without a try, so a tool that cannot start still surfaces
        // there.
        co_await runServiceTool(commands.stop, true);
    } catch (const std::exception &) {
    }
    if (!commands.disable.isEmpty()) {
        // Leaves no wants-link behind that names a removed unit.
        try {
            co_await runServiceTool(commands.disable, true);
        } catch (const std::exception &) {
        }
    }
    // The file goes only after the manager has let go of the service; on a timeout this throws and
    // the file stays, so the removal can be tried again.
    co_await waitUntilUnloaded();
    removeFileIfPresent(serviceFile);
    if (!commands.forget.isEmpty()) {
        try {
            // Makes systemd drop the deleted unit from memory. By now the service is stopped and
            // its file gone, so a failure here does not undo the removal.
            co_await runServiceTool(commands.forget, true);
        } catch (const std::exception &) {
        }
    }
}

QCoro::Task<PersonalRunnerLaunchState> PersonalRunnerLaunchAgent::currentLaunchState() const
{
    // A flag that was never set counts as not paused. When it is set, the answer is paused even if
    // the manager still runs the service.
    if (m_defaults.boolean(defaultsKey).value_or(false))
        co_return PersonalRunnerLaunchState::paused;
    try {
        const ManagerCommands commands = commandsFor(m_options, serviceFilePath());
        const LaunchctlResult probed = co_await runServiceTool(commands.probe, false);
        // Any non-zero status means stopped; only an exception leads to unknown below.
        co_return probed.status == 0 ? PersonalRunnerLaunchState::running : PersonalRunnerLaunchState::stopped;
    } catch (const std::exception &) {
    }
    co_return PersonalRunnerLaunchState::unknown;
}

QCoro::Task<void> PersonalRunnerLaunchAgent::runHelper(QStringList arguments, ProcessEnvironment extraEnvironment) const
{
    const QString helper = helperExecutablePath();
    requireRuntime();
    // Works on a copy, so the extras reach this one run and change neither the options nor the
    // app's own environment.
    ProcessEnvironment environment = m_options.environment ? *m_options.environment : currentProcessEnvironment();
    for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it)
        environment.insert(it.key(), it.value());

    ProcessRequest request;
    request.program = helper;
    request.arguments = std::move(arguments);
    request.environment = std::move(environment);
    // The long-lived form keeps no output: what the runner prints may hold
    // its credentials. Standard input reads from /dev/null.
    const std::unique_ptr<RunningProcess> process = co_await m_options.runner.start(std::move(request));
    // The process object stays in the coroutine frame until the exit has been awaited, so it is
    // not destroyed while the launcher runs.
    const ProcessResult ended = co_await process->waitForExit();
    if (!ended.succeeded())
        throw PersonalRunnerServiceError(PersonalRunnerServiceError::Case::helperFailed);
}

} // namespace corvane
