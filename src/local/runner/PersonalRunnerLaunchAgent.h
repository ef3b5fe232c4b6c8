#pragma once

#include "platform/ProcessRunner.h"
#include "platform/Sleep.h"
#include "records/PersonalRunnerDTO.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

class UserDefaults;

// The absolute paths of the tools that control the runner's background
// service. Nothing reads them from the environment; tests hand in fakes.
struct PersonalRunnerTools {
    QString systemctl = QStringLiteral("/usr/bin/systemctl");
    QString launchctl = QStringLiteral("/bin/launchctl");
    // Checked before the service is installed, only where it exists (a Mac).
    QString codesign = QStringLiteral("/usr/bin/codesign");
};

// Which service manager keeps the runner alive: a systemd user unit on
// Linux, a launchd agent in the user's GUI domain on a Mac. The sequence is
// one; the commands and the file come from the platform's table.
enum class PersonalRunnerServiceManager { systemd, launchd };

struct PersonalRunnerLaunchAgentOptions {
#ifdef Q_OS_MACOS
    PersonalRunnerServiceManager manager = PersonalRunnerServiceManager::launchd;
#else
    PersonalRunnerServiceManager manager = PersonalRunnerServiceManager::systemd;
#endif
    PersonalRunnerTools tools;
    // The installation's private folder, laid out as an app bundle's
    // Contents: Helpers/corvane-personal-runner, Resources/PersonalRunner.
    // Empty: installationFolder() (platform/InstallationLayout.h).
    QString bundleRoot;
    // The user's home folder. Empty: the process's.
    QString homeFolder;
    // Where the systemd unit goes. Empty: $XDG_CONFIG_HOME/systemd/user, or
    // ~/.config/systemd/user.
    QString unitFolder;
    // The runner's log files. Empty: ~/.local/state/Corvane/logs
    // ($XDG_STATE_HOME), or ~/Library/Logs/Corvane with launchd.
    QString logsFolder;
    // Empty: the real user id of the process.
    std::optional<uint> userID;
    // The environment of the one-shot launcher run, before the extras are
    // laid over it. Absent: the app's own, read at the moment of the run.
    std::optional<ProcessEnvironment> environment;
    ProcessRunner runner = ProcessRunner();
    Sleeper sleep = sleepFor;
};

// The outcome of one run of the service manager's tool, outputs cleaned.
struct LaunchctlResult {
    int status = 0;
    QString output;
    QString errorOutput;
};

// Owns the per-user background service that keeps the Personal Runner alive
// while the app is closed: finds and checks the launcher, writes the unit
// (or property list) and reads it back, and drives the service manager to
// stop, load, enable, start and inspect it. Keeps no state besides its
// options; any number may exist. Lives on the main thread: every tool run
// is awaited on the event loop.
class PersonalRunnerLaunchAgent final {
public:
    static inline const QString label = QStringLiteral("com.corvane.personal-runner");
    // The Boolean in the user defaults that is true while the user has
    // paused the runner.
    static inline const QString defaultsKey = QStringLiteral("PersonalRunnerPaused");
    static inline const QString unitName = QStringLiteral("com.corvane.personal-runner.service");
    static inline const QString helperRelativePath = QStringLiteral("Helpers/corvane-personal-runner");
    static constexpr int unloadChecks = 20;
    static constexpr std::chrono::milliseconds unloadCheckInterval{100};
    static constexpr qsizetype maximumToolOutput = 4000;

    explicit PersonalRunnerLaunchAgent(UserDefaults &defaults, PersonalRunnerLaunchAgentOptions options = PersonalRunnerLaunchAgentOptions());

    // Replaces whatever service of this label is loaded by a freshly written
    // one and starts it, past a start limit that earlier failures reached;
    // with the runtime missing, touches nothing. Throws
    // PersonalRunnerServiceError (helperMissing, runtimeMissing,
    // codeSignatureUntrusted, launchAgentUnloadTimedOut,
    // launchAgentPlistInvalid, launchAgentFailed), FileSystemError,
    // ProcessLaunchError.
    QCoro::Task<void> installAndStart() const;
    // Stops the service, waits until the manager no longer runs it and
    // deletes its file. Throws launchAgentUnloadTimedOut, ProcessLaunchError
    // of the wait, FileSystemError.
    QCoro::Task<void> stopAndRemove() const;
    // paused by the flag alone (no tool run); running, stopped; unknown when
    // the tool cannot be started. Never throws.
    QCoro::Task<PersonalRunnerLaunchState> currentLaunchState() const;
    // The launcher's path once it is there and executable; throws
    // helperMissing otherwise.
    QString helperExecutablePath() const;
    // The runner script and the Node runtime the launcher hands over to:
    // neither is part of this system, and without them the launcher exits
    // at once, so nothing that would start it is set up.
    static inline const QString runtimeScriptRelativePath =
        QStringLiteral("Resources/PersonalRunner/runtime/personal-runner.mjs");
    static inline const QString nodeRelativePath = QStringLiteral("Helpers/node");
    bool isRuntimeInstalled() const;
    // Throws runtimeMissing unless isRuntimeInstalled().
    void requireRuntime() const;
    // Runs the launcher once with the arguments, the environment with the
    // extras laid over it, outputs discarded, no time limit. Returns on exit
    // status 0; throws helperFailed on any other ending, ProcessLaunchError
    // when it cannot start, helperMissing or runtimeMissing before that.
    QCoro::Task<void> runHelper(QStringList arguments, ProcessEnvironment extraEnvironment = {}) const;

    // Derived places, for the tests and the settings' diagnostics.
    QString bundleRoot() const;
    QString serviceFilePath() const; // the unit file or the property list
    QString standardOutputLogPath() const;
    QString standardErrorLogPath() const;

    // The file the manager is given, for the launcher at `helperPath`.
    QByteArray serviceFileContents(const QString &helperPath) const;

    // Tool output as results and errors keep it: UTF-8 (invalid: empty),
    // bearer tokens and the values of token-like keys masked, trimmed, cut
    // to 4000 user-perceived characters.
    static QString cleanToolOutput(const QByteArray &bytes);
    static QString cleanToolText(QString text);

private:
    QString homeFolder() const;
    QString unitFolder() const;
    QString logsFolder() const;
    // Runs the service manager's tool; with `checkStatus`, a non-zero status
    // throws launchAgentFailed naming the tool and the arguments.
    QCoro::Task<LaunchctlResult> runServiceTool(QStringList arguments, bool checkStatus) const;
    // Polls the manager until it no longer runs the service: at most
    // unloadChecks checks, unloadCheckInterval apart, the first at once.
    QCoro::Task<void> waitUntilUnloaded() const;
    QCoro::Task<void> verifyCodeSignature(QString path, QString component) const;

    PersonalRunnerLaunchAgentOptions m_options;
    UserDefaults &m_defaults;
};

} // namespace corvane
