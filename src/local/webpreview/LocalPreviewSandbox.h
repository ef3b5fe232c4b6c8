#pragma once

#include "platform/ProcessRunner.h"
#include "platform/SharedTask.h"
#include "platform/ToolPaths.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace corvane {

// The two descriptors a sandbox's relay inherits: the listening socket on the
// host's 127.0.0.1 and the reading end of the port pipe.
struct LocalPreviewRelayEnds {
    int listeningDescriptor = -1;
    int portDescriptor = -1;
};

// What a sandboxed command may see beyond the system folders and the
// checkout.
struct LocalPreviewSandboxAccess {
    // The folders of the Node.js installation found for the preview (those of
    // node and npm). One inside the user's home is bound read-only, as the
    // installation it belongs to (the parent of a "bin" folder) where that is
    // neither the home folder nor above the checkout; folders under /usr or
    // /opt are visible anyway.
    QStringList nodeFolders;
    // The relay's ends for the preview server's command; absent for commands
    // that serve nothing (the dependency install).
    std::optional<LocalPreviewRelayEnds> relay;
};

// The app's end of one preview's relay. The preview's own network namespace
// puts its loopback out of the app's and the browser's reach, so the app
// listens on the host's 127.0.0.1 instead and the relay inside the sandbox
// forwards each connection to the server's port inside, which the app tells
// it (one decimal line) once it has read it from the preview's output.
//
// The port pipe is a Unix socket pair used one way, so that telling a relay
// that has ended fails with EPIPE instead of raising SIGPIPE in the app.
// Lives on the main thread with the preview it belongs to.
class LocalPreviewRelayChannel final {
public:
    // Listens on 127.0.0.1 at a port of the system's choice. Throws
    // LocalWebPreviewError (unavailable) when the socket cannot be made.
    LocalPreviewRelayChannel();
    ~LocalPreviewRelayChannel();
    LocalPreviewRelayChannel(const LocalPreviewRelayChannel &) = delete;
    LocalPreviewRelayChannel &operator=(const LocalPreviewRelayChannel &) = delete;

    // The port browsers and the readiness probe connect to.
    quint16 hostPort() const { return m_hostPort; }
    // The ends to hand to LocalPreviewSandboxAccess; -1 once released.
    LocalPreviewRelayEnds ends() const { return {m_listening, m_portReading}; }

    // Starts a request that configure() prepared with these ends: they are
    // inheritable only while the runner forks the sandbox (on this thread),
    // and the app's copies are closed once it runs, so that the listening
    // socket lives exactly as long as the sandbox. Throws ProcessLaunchError.
    QCoro::Task<std::unique_ptr<RunningProcess>> start(const ProcessRunner &runner, ProcessRequest request);

    // Tells the relay the server's port inside the sandbox; later
    // connections go there. False when the relay is gone.
    bool tellServerPort(quint16 port);

private:
    void setInheritable(bool inheritable);
    void releaseSandboxEnds();

    int m_listening = -1;
    int m_portReading = -1;
    int m_portWriting = -1;
    quint16 m_hostPort = 0;
};

// Confines every command a web preview runs for a project (the offline
// dependency install, the preview script) with bubblewrap: /usr and its
// links, /opt and the /etc files that localhost and the time zone need are
// read-only; the checkout is writable except its ".git" and the session
// file's place; /tmp, /proc and /dev are private, and so are the process-id,
// network and IPC namespaces; no home folder is visible except, read-only, a
// Node.js installation found there. The command runs as the relay's child,
// and the relay is bound in alone, read-only.
//
// The sandbox is not tied to the app's life (no --die-with-parent): a
// preview outlives the app, and a later launch finds and stops it through
// its recorded identity. Nor does it start a new session: the process runner
// already detached it from any terminal, and the whole sandbox stays in the
// group the runner signals to stop it.
//
// Whether bubblewrap works here (it needs unprivileged user namespaces
// unless run as root) is told once, by a trivial sandboxed run; a refusal
// makes every configure() fail and nothing runs.
//
// The macOS form (sandbox-exec with a profile) is kept as text, for the
// macOS build.
//
// Lives on the main thread; the tool paths come from its owner.
class LocalPreviewSandbox final {
public:
    static constexpr auto executablePath = "/usr/bin/sandbox-exec";
    static constexpr auto defaultSearchPath = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    // Where the relay appears inside the sandbox.
    static constexpr auto relayPathInside = "/run/corvane/corvane-preview-relay";
    static constexpr auto sessionFileName = ".web-preview-session.json";

    static const QString checkoutUnavailableMessage;
    static const QString environmentUnavailableMessage;

    // tools: bwrap and previewRelay are used.
    explicit LocalPreviewSandbox(ToolPaths tools = {}, ProcessRunner runner = ProcessRunner());

    // Prepares a request that runs the command (program name first, found
    // through the PATH of the environment the caller sets) in the working
    // folder, confined to the checkout. Sets the program, the arguments,
    // standard input (the null device) and the working folder; the
    // environment is left empty, never the app's: the caller sets the built
    // one, which bubblewrap itself then starts with, so nothing of the app's
    // shows even in the sandbox's /proc. Where the checkout has no ".git" or
    // no session file yet, an empty one is made to be bound read-only over.
    // Throws LocalWebPreviewError (unavailable) with checkoutUnavailableMessage
    // or environmentUnavailableMessage; then nothing runs.
    QCoro::Task<ProcessRequest> configure(QStringList command, QString workingFolder, QString checkoutFolder,
                                          LocalPreviewSandboxAccess access = {});

    // Resolves every link, "." and ".."; the folder must exist. Throws
    // LocalWebPreviewError (unavailable) with checkoutUnavailableMessage.
    static QString canonicalPath(const QString &folder);

    // The macOS sandbox profile for a canonical checkout folder, and the
    // folders above it, nearest first, without "/".
    static QString profile(const QString &canonicalRoot);
    static QStringList ancestorFolders(const QString &canonicalRoot);
    // The sandbox-exec arguments for a canonical checkout folder and a command.
    static QStringList sandboxExecArguments(const QString &canonicalRoot, const QStringList &command);

    // Makes a fresh private home (mode 0700) with its tmp folder inside the
    // checkout and returns the commands' environment. Throws FileSystemError.
    static ProcessEnvironment preparePrivateHome(const QString &checkoutFolder);
    // The 20 variables of a sandboxed command, from nothing.
    static ProcessEnvironment makeSandboxEnvironment(const QString &home, const QString &tmp);

    static QString redact(const QString &text);

private:
    QCoro::Task<bool> probe() const;
    QStringList bubblewrapArguments(const QString &root, const QString &working, const QStringList &command,
                                    const LocalPreviewSandboxAccess &access) const;

    ToolPaths m_tools;
    ProcessRunner m_runner;
    std::optional<SharedTask<bool>> m_availability;
};

} // namespace corvane
