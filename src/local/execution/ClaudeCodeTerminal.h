#pragma once

#include "platform/ProcessRunner.h"
#include "platform/ToolPaths.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Opens a window of the desktop's terminal emulator that runs the Claude
// Code program, for its sign-in or an interactive session:
//   x-terminal-emulator -e env [-C <folder>] -u <variable>... <claude> <arguments>...
// An argument list throughout, never shell text, so no path or argument can
// change what runs. `env -u` clears the credential variables again inside
// the window, since some emulators start their windows from a server that
// has its own environment rather than the one handed to them here.
//
// Lives on the main thread; the terminal is awaited without blocking it.
class ClaudeCodeTerminal final {
public:
    explicit ClaudeCodeTerminal(ToolPaths tools = {}, ProcessRunner runner = ProcessRunner());

    // The terminal's arguments for running `program` with `arguments`,
    // in `folder` when one is given.
    QStringList launchArguments(const QString &program, const QStringList &arguments,
                                const std::optional<QString> &folder) const;

    // Starts the terminal in `environment` and waits for it to exit. An
    // emulator that hands the window to a running server returns at once;
    // one that keeps the window in its own process (xterm) returns when the
    // window closes. A start failure propagates (ProcessLaunchError); an exit
    // status other than 0 fails with executableUnavailable. A program path
    // that env would read as an assignment (one with "=") is refused with
    // executableUnavailable before anything starts.
    QCoro::Task<void> run(QString program, QStringList arguments, std::optional<QString> folder,
                          ProcessEnvironment environment) const;

private:
    ToolPaths m_tools;
    ProcessRunner m_runner;
};

} // namespace corvane
