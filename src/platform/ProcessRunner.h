#pragma once

#include "platform/Cancellation.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

class QProcess;
class QTimer;

namespace corvane {

// A child's whole environment, name to value. Ordered, so that what a
// child saw can be recorded and compared.
using ProcessEnvironment = QMap<QString, QString>;

// The app's own environment as a map, read at the moment of the call.
ProcessEnvironment currentProcessEnvironment();

// One child process to start. The program is started by its absolute path
// with exactly these arguments, never through a shell.
struct ProcessRequest {
    // Absolute path of the executable; a relative one is refused.
    QString program;
    QStringList arguments;
    // The child's current folder; must exist. Empty: the app's own.
    QString workingDirectory;
    // The child's whole environment. Absent: the app's own environment,
    // unchanged (only where a caller is meant to hand it on).
    std::optional<ProcessEnvironment> environment;
    // Written to the child's standard input, which is then closed (empty
    // bytes: closed at once). Absent: standard input reads from /dev/null.
    std::optional<QByteArray> standardInput;
    // Standard error goes into the standard-output pipe (one stream).
    bool mergeOutput = false;
    // A descriptor of the app's, opened close-on-exec, that this child keeps
    // open across its exec and hands on to what it starts; -1: none. A lock
    // taken on it then stays held until the last of them has ended, also
    // when they outlive the app.
    int inheritedDescriptor = -1;
    // Run-to-end form only: the child's group is stopped and the run fails
    // with ProcessTimeoutError once this much time has passed.
    std::optional<std::chrono::milliseconds> timeout;
    // Cancelling stops the child's group; the run fails with
    // CancellationError.
    CancellationToken cancellation;
};

// How a child ended.
enum class ProcessTermination {
    exit,   // it ended by itself; `status` is its exit status
    signal, // a signal ended it; `status` is the signal number
};

// The outcome of a run to the end. Both outputs are complete.
struct ProcessResult {
    int status = 0;
    ProcessTermination termination = ProcessTermination::exit;
    QByteArray standardOutput;
    // Empty when the request merged the outputs.
    QByteArray standardError;

    bool succeeded() const { return termination == ProcessTermination::exit && status == 0; }
};

// The child could not be started: a missing or non-executable program, a
// missing working folder, a relative program path. Its description is the
// platform's wording.
class ProcessLaunchError final : public Error {
public:
    ProcessLaunchError(QString program, QString description);

    const QString &program() const { return m_program; }
    QString errorDescription() const override { return m_description; }

private:
    QString m_program;
    QString m_description;
};

// The run-to-end form passed its time limit; the child's group was stopped.
class ProcessTimeoutError final : public Error {
public:
    ProcessTimeoutError(QString program, std::chrono::milliseconds limit);

    const QString &program() const { return m_program; }
    std::chrono::milliseconds limit() const { return m_limit; }
    QString errorDescription() const override;

private:
    QString m_program;
    std::chrono::milliseconds m_limit;
};

class RunningProcess;

// Starts every child process of the app. Each child leads a process group
// of its own, so that stopping it also stops what it started: the group is
// sent SIGTERM, given `stopGracePeriod` to end, then sent SIGKILL. Nothing
// the child writes can fill up: a run to the end writes its outputs into
// temporary files without names, read when it has ended (so a child that
// outlives a killed app finishes instead of dying on a broken pipe); a
// long-lived child's pipes are read while it runs.
//
// Lives on the thread that uses it (the main thread); the children are
// waited for on its event loop without blocking it.
class ProcessRunner final {
public:
    static constexpr std::chrono::milliseconds defaultStopGracePeriod{2000};

    explicit ProcessRunner(std::chrono::milliseconds stopGracePeriod = defaultStopGracePeriod);

    // Runs the child to its end and returns its status and complete output.
    // A non-zero exit is a result, not an error. Throws ProcessLaunchError,
    // ProcessTimeoutError or CancellationError; in the last two cases the
    // group has been stopped before the error is thrown.
    QCoro::Task<ProcessResult> run(ProcessRequest request) const;

    // The long-lived form, for servers and apps: no time limit (a timeout in
    // the request is ignored), output delivered as it arrives, an exit
    // notification, stop on demand. Throws ProcessLaunchError. Cancelling the
    // request's token stops the child as stop() does.
    QCoro::Task<std::unique_ptr<RunningProcess>> start(ProcessRequest request) const;

private:
    // Where the child writes instead of its output pipes; -1: the pipes.
    struct OutputDescriptors {
        int standardOutput = -1;
        int standardError = -1;
    };

    // Starts the child and resumes once it runs; its output is held back
    // until the RunningProcess begins delivery.
    QCoro::Task<std::unique_ptr<RunningProcess>> launch(ProcessRequest request, OutputDescriptors outputs) const;

    std::chrono::milliseconds m_stopGracePeriod;
};

// A started long-lived child. Deleting it stops the child's group (without
// waiting) if it still runs.
class RunningProcess final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunningProcess)
public:
    ~RunningProcess() override;

    // The child's process id, which is also its process group id.
    qint64 processId() const { return m_processId; }
    bool isRunning() const { return !m_exit.has_value(); }
    // How it ended; absent while it runs. Outputs are not kept here.
    const std::optional<ProcessResult> &exitResult() const { return m_exit; }

    // Stops the child's group: SIGTERM, the grace period, then SIGKILL.
    // Resumes once the child has ended; at once when it had already ended.
    QCoro::Task<void> stop();

    // Resumes when the child has ended (at once when it already had), with
    // its status; the outputs in the result are empty. The object must
    // outlive the wait.
    QCoro::Task<ProcessResult> waitForExit();

Q_SIGNALS:
    // Bytes as they arrive, in order. With merged output, everything comes
    // as standard output.
    void standardOutputReceived(const QByteArray &bytes);
    void standardErrorReceived(const QByteArray &bytes);
    // Emitted once, after the last output signal.
    void exited(const corvane::ProcessResult &result);

private:
    friend class ProcessRunner;
    class ExitAwaiter;

    RunningProcess(std::unique_ptr<QProcess> process, qint64 processId, std::chrono::milliseconds stopGracePeriod,
                   const CancellationToken &cancellation);

    // Output and the exit are announced from the event loop, never from
    // inside the QProcess's own handlers, so a receiver may delete this
    // object (or stop it) in any slot. Nothing is announced before
    // beginDelivery(), so a caller that connects right after start() misses
    // nothing.
    void beginDelivery();
    void deliver();
    void requestStop();
    void leaderEnded();

    std::unique_ptr<QProcess> m_process;
    std::chrono::milliseconds m_stopGracePeriod;
    qint64 m_processId = 0;
    std::optional<ProcessResult> m_exit;
    // The leader's status, recorded when QProcess reaped it.
    std::optional<ProcessResult> m_ending;
    bool m_delivering = false;
    bool m_stopRequested = false;
    QTimer *m_graceTimer = nullptr;
    std::vector<std::coroutine_handle<>> m_exitWaiters;
};

} // namespace corvane
