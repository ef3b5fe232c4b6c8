#pragma once

#include "local/runner/PersonalRunnerLaunchAgent.h"
#include "platform/ProcessRunner.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace corvane::testing {

// What one subcommand of a fake tool prints and how it exits.
struct FakeServiceAnswer {
    int status = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};

// One recorded call of a fake tool, in the order the calls were made.
struct FakeServiceCall {
    QString tool; // "systemctl", "launchctl" or "codesign"
    QStringList arguments;

    friend bool operator==(const FakeServiceCall &, const FakeServiceCall &) = default;
};

// Fake service-manager tools: executable /bin/sh scripts "systemctl" and
// "launchctl" (and "codesign" once installed) in a temporary folder. Each
// call appends its arguments to a record (NUL-separated, so any argument
// survives) and answers as the real tool would from a small shared state,
// "the service runs":
//
//   systemctl [--user] stop U        runs: stops it, 0; else 5, "Unit U not loaded."
//   systemctl [--user] is-active U   runs: "active", 0; else "inactive", 3
//   systemctl [--user] start|restart U   starts it, 0; past its start
//                                    limit 1, "Job for U failed ..."
//   systemctl [--user] reset-failed U   clears the start limit, 0
//   systemctl, any other subcommand  0, silent
//   launchctl bootout S              runs: stops it, 0; else 3, "No such process"
//   launchctl print S                runs: a description, 0; else 113
//   launchctl bootstrap D P          starts it, 0
//   launchctl kickstart -k S         runs: 0; else 113
//   launchctl, any other subcommand  0, silent
//   codesign ... PATH                0, silent
//
// An answer set for "<tool>:<subcommand>" ("systemctl:enable",
// "launchctl:bootstrap") replaces that behaviour and leaves the state as it
// is; codesign looks up "codesign:<file name of PATH>", then "codesign".
//
//     FakeServiceManager manager;
//     options.tools = manager.tools();
//     manager.setAnswer(u"systemctl:enable"_s, {.status = 1, .standardError = "denied"});
//     ... run the agent ...
//     EXPECT_EQ(manager.commandLines(), QStringList{...});
class FakeServiceManager final {
public:
    FakeServiceManager();
    FakeServiceManager(const FakeServiceManager &) = delete;
    FakeServiceManager &operator=(const FakeServiceManager &) = delete;

    // The fake tools. The codesign path exists only after installCodesign(),
    // so by default the signature checks are skipped as on Linux.
    PersonalRunnerTools tools() const;
    QString folder() const { return m_folder.path(); }

    void setAnswer(const QString &key, const FakeServiceAnswer &answer);
    void removeAnswer(const QString &key);
    // The state probes (is-active, print) report a running service for the
    // next `count` calls, whatever the state: a service slow to stop, or
    // (with a large count) one that never stops.
    void setRunningChecks(int count);
    // As systemd after the unit restarted too often: every start fails
    // until a reset-failed.
    void setStartLimitHit();
    bool isStartLimitHit() const;
    // Sets the state, as if the service had been started (or stopped) before.
    void setRunning(bool running);
    bool isRunning() const;
    // Writes the codesign tool; every call answers `answer` unless a
    // "codesign:<file name>" answer is set.
    void installCodesign(const FakeServiceAnswer &answer = {});

    // Every call so far, in order.
    QList<FakeServiceCall> calls() const;
    // The calls as lines: the tool's name and its arguments joined by spaces
    // ("systemctl --user stop com.corvane.personal-runner.service").
    QStringList commandLines() const;
    void clearCalls();

private:
    void writeScript(const QString &name, const QByteArray &body) const;

    QTemporaryDir m_folder;
};

// An installation folder ("bundle root") whose launcher,
// Helpers/corvane-personal-runner, is a /bin/sh script that records each
// run's arguments, environment and standard input, then runs `body`, whose
// exit status is the run's (default: "exit 0"). The runner's runtime (its
// script and Node) is there as stand-ins unless removed.
class FakeRunnerLauncher final {
public:
    explicit FakeRunnerLauncher(const QByteArray &body = "exit 0\n");
    FakeRunnerLauncher(const FakeRunnerLauncher &) = delete;
    FakeRunnerLauncher &operator=(const FakeRunnerLauncher &) = delete;

    QString bundleRoot() const;
    QString launcherPath() const;
    // Replaces what the launcher does after recording its run.
    void setBody(const QByteArray &body);
    // Takes the launcher away, or leaves it there without execute permission.
    void remove();
    void makeNotExecutable();
    // Stand-ins for the runner script and Node in any installation folder.
    static void installRuntime(const QString &bundleRoot);
    void removeRuntime();

    // The arguments of each run, in order.
    QList<QStringList> runs() const;
    // The whole environment the latest run saw; none before a run.
    std::optional<ProcessEnvironment> lastEnvironment() const;
    // What the latest run's standard input was ("/dev/null").
    QString lastStandardInput() const;

private:
    QTemporaryDir m_folder;
};

} // namespace corvane::testing
