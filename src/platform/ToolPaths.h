#pragma once

#include <QString>

namespace corvane {

// The absolute paths of the system tools that the app starts. Each runner
// takes this table in its constructor, so tests can hand in fake tools;
// nothing reads a tool's path from the environment.
struct ToolPaths {
    QString git = QStringLiteral("/usr/bin/git");
    QString shell = QStringLiteral("/bin/sh");
    // Copies packages between checkouts ("-R --reflink=auto").
    QString copy = QStringLiteral("/bin/cp");
    // Opens an interactive agent session for the user ("-e" and a command).
    QString terminal = QStringLiteral("/usr/bin/x-terminal-emulator");
    // Starts a command in a folder with variables taken out ("-C", "-u").
    QString env = QStringLiteral("/usr/bin/env");
    // Names the desktop's handler of a URL scheme ("query", "default",
    // "x-scheme-handler/<scheme>").
    QString xdgMime = QStringLiteral("/usr/bin/xdg-mime");
    // Confines a web preview's commands (bubblewrap).
    QString bwrap = QStringLiteral("/usr/bin/bwrap");
    // The command of a web preview's sandbox: starts the preview and relays
    // its server to the host's loopback (launcher/preview-relay). It lies
    // among the installation's helpers: the app hands in the one beside
    // itself (helperProgram, platform/InstallationLayout.h); this is where
    // the package puts it.
    QString previewRelay = QStringLiteral("/usr/lib/corvane/Helpers/corvane-preview-relay");
    // The command a local run's coding agent starts under, so that nothing
    // the agent starts outlives it (launcher/agent-reaper); another of the
    // installation's helpers, handed in as the relay is.
    QString agentReaper = QStringLiteral("/usr/lib/corvane/Helpers/corvane-agent-reaper");
};

} // namespace corvane
