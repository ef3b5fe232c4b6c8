#include "platform/ProcessRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>

#include <QFile>

#include <csignal>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

// How the group is signalled. Each child calls setsid(), so its process id
// is also the id of its group, and kill(-id) reaches everything it started
// that did not leave the group. An id may be signalled only while it cannot
// name another group: Linux keeps a group's id reserved as long as any member
// lives, and the leader keeps it while QProcess has not reaped it. So the
// group is signalled while the leader is unreaped (QProcess's state is not
// NotRunning), plus one final SIGKILL from inside QProcess's finished
// handler, in the same call that reaped the leader, to end stragglers of a
// group being stopped. Ids are handed out cyclically, so none is reused in
// that instant even when no straggler holds it.

namespace corvane {

namespace {

void signalGroup(qint64 groupId, int signalNumber)
{
    if (groupId > 0)
        ::kill(-static_cast<pid_t>(groupId), signalNumber);
}

// A temporary file without a name: removed the moment it is made, so it goes
// with the last descriptor, whoever holds it. Invalid when none could be made.
class UnnamedFile final {
public:
    UnnamedFile()
    {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/corvane-output-XXXXXX"));
        m_descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_descriptor >= 0)
            ::unlink(pattern.constData());
    }
    ~UnnamedFile()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    UnnamedFile(const UnnamedFile &) = delete;
    UnnamedFile &operator=(const UnnamedFile &) = delete;

    int descriptor() const { return m_descriptor; }

    QByteArray readAll() const
    {
        QByteArray bytes;
        if (m_descriptor < 0 || ::lseek(m_descriptor, 0, SEEK_SET) != 0)
            return bytes;
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(m_descriptor, buffer, sizeof buffer);
            if (count > 0)
                bytes.append(buffer, count);
            else if (count == 0 || errno != EINTR)
                return bytes;
        }
    }

private:
    int m_descriptor = -1;
};

ProcessResult endingOf(const QProcess &process)
{
    ProcessResult result;
    // For a crash QProcess reports the number of the signal as exit code.
    result.status = process.exitCode();
    result.termination =
        process.exitStatus() == QProcess::CrashExit ? ProcessTermination::signal : ProcessTermination::exit;
    return result;
}

// Resumes each coroutine from the event loop rather than from the caller,
// which is often a QProcess handler: a resumed coroutine may delete that
// process. A coroutine whose context is deleted first is never resumed.
void resumeLater(QObject *context, std::coroutine_handle<> waiting)
{
    QMetaObject::invokeMethod(context, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
}

// Coroutines waiting for the next of some events; the waiting side checks its
// condition again after each wake.
class Wakeup final {
public:
    class Awaiter final {
    public:
        explicit Awaiter(Wakeup &wakeup) : m_wakeup(&wakeup) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { m_wakeup->m_waiting.push_back(waiting); }
        void await_resume() const noexcept {}

    private:
        Wakeup *m_wakeup;
    };

    Awaiter next() { return Awaiter(*this); }

    void wake()
    {
        for (auto waiting : std::exchange(m_waiting, {}))
            resumeLater(&m_context, waiting);
    }

private:
    QObject m_context;
    std::vector<std::coroutine_handle<>> m_waiting;
};

// Takes over the child of a RunningProcess deleted while the child still ran:
// gives the group its grace period without anyone waiting, kills what is left,
// then deletes itself. A child of the application object, so that the end of
// the application kills the group rather than leaving it behind.
class OrphanedGroupStopper final : public QObject {
public:
    OrphanedGroupStopper(std::unique_ptr<QProcess> process, qint64 groupId, std::chrono::milliseconds gracePeriod,
                         QObject *parent)
        : QObject(parent)
        , m_process(process.release())
        , m_groupId(groupId)
    {
        m_process->setParent(this);
        connect(m_process, &QProcess::finished, this, [this] {
            signalGroup(m_groupId, SIGKILL);
            deleteLater();
        });
        QTimer::singleShot(gracePeriod, this, [this] {
            if (m_process->state() != QProcess::NotRunning)
                signalGroup(m_groupId, SIGKILL);
        });
    }

    ~OrphanedGroupStopper() override
    {
        // The application ends within the grace period: kill the group and
        // reap the leader, which SIGKILL ends at once.
        if (m_process->state() != QProcess::NotRunning) {
            signalGroup(m_groupId, SIGKILL);
            m_process->waitForFinished();
        }
    }

private:
    QProcess *m_process;
    qint64 m_groupId;
};

bool applicationCanStillRun(const QObject &object)
{
    const auto *application = QCoreApplication::instance();
    return application != nullptr && !QCoreApplication::closingDown() && application->thread() == object.thread();
}

} // namespace

ProcessEnvironment currentProcessEnvironment()
{
    const auto system = QProcessEnvironment::systemEnvironment();
    ProcessEnvironment environment;
    for (const QString &name : system.keys())
        environment.insert(name, system.value(name));
    return environment;
}

ProcessLaunchError::ProcessLaunchError(QString program, QString description)
    : m_program(std::move(program))
    , m_description(std::move(description))
{
}

ProcessTimeoutError::ProcessTimeoutError(QString program, std::chrono::milliseconds limit)
    : m_program(std::move(program))
    , m_limit(limit)
{
}

QString ProcessTimeoutError::errorDescription() const
{
    const auto count = m_limit.count();
    if (count % 1000 == 0)
        return QStringLiteral("%1 did not finish within %2 seconds.").arg(m_program).arg(count / 1000);
    return QStringLiteral("%1 did not finish within %2 milliseconds.").arg(m_program).arg(count);
}

ProcessRunner::ProcessRunner(std::chrono::milliseconds stopGracePeriod)
    : m_stopGracePeriod(stopGracePeriod)
{
}

QCoro::Task<std::unique_ptr<RunningProcess>> ProcessRunner::launch(ProcessRequest request,
                                                                  OutputDescriptors outputs) const
{
    request.cancellation.throwIfCancelled();
    // A relative program would be looked up in PATH.
    if (!QDir::isAbsolutePath(request.program))
        throw ProcessLaunchError(request.program,
                                 QStringLiteral("The program path \"%1\" is not absolute.").arg(request.program));

    auto process = std::make_unique<QProcess>();
    process->setProgram(request.program);
    process->setArguments(request.arguments);
    process->setWorkingDirectory(request.workingDirectory);
    if (request.environment) {
        // Default-constructed: empty, the parent's environment left out.
        QProcessEnvironment environment;
        for (auto it = request.environment->cbegin(); it != request.environment->cend(); ++it)
            environment.insert(it.key(), it.value());
        process->setProcessEnvironment(environment);
    }
    process->setProcessChannelMode(request.mergeOutput ? QProcess::MergedChannels : QProcess::SeparateChannels);
    if (!request.standardInput)
        process->setStandardInputFile(QProcess::nullDevice());
    // Runs in the child between fork and exec, after QProcess has set up its
    // channels: async-signal-safe calls only. A child outlives an app that is
    // killed and must finish what it started (git writes its index and its
    // cherry-pick state after printing what conflicted): SIGPIPE is ignored,
    // and a run to the end writes into files rather than into the app's
    // pipes, since git ends itself on a broken pipe whatever the signal does.
    process->setChildProcessModifier([outputs, inherited = request.inheritedDescriptor] {
        ::setsid();
        ::signal(SIGPIPE, SIG_IGN);
        if (outputs.standardOutput >= 0) {
            ::dup2(outputs.standardOutput, STDOUT_FILENO);
            ::dup2(outputs.standardError, STDERR_FILENO);
        }
        // Only this child's copy loses close-on-exec; the app's stays.
        if (inherited >= 0)
            ::fcntl(inherited, F_SETFD, 0);
    });

    Wakeup wakeup;
    bool started = false;
    bool failedToStart = false;
    qint64 processId = 0;
    QObject::connect(process.get(), &QProcess::started, process.get(), [&] {
        started = true;
        processId = process->processId();
        wakeup.wake();
    });
    QObject::connect(process.get(), &QProcess::errorOccurred, process.get(), [&](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        failedToStart = true;
        wakeup.wake();
    });
    process->start();
    while (!started && !failedToStart)
        co_await wakeup.next();
    // The watchers refer to this frame; the RunningProcess makes its own.
    process->disconnect();
    if (failedToStart)
        throw ProcessLaunchError(request.program, process->errorString());

    if (request.standardInput) {
        // QProcess writes it as the pipe takes it, then closes the pipe.
        if (!request.standardInput->isEmpty())
            process->write(*request.standardInput);
        process->closeWriteChannel();
    }
    co_return std::unique_ptr<RunningProcess>(
        new RunningProcess(std::move(process), processId, m_stopGracePeriod, request.cancellation));
}

QCoro::Task<ProcessResult> ProcessRunner::run(ProcessRequest request) const
{
    const QString program = request.program;
    const auto timeout = request.timeout;
    const CancellationToken cancellation = request.cancellation;
    const bool merged = request.mergeOutput;
    // Read once the child has ended; the pipes then carry nothing. Without
    // a temporary folder to write in, the pipes carry the output as before.
    const UnnamedFile outputFile;
    const UnnamedFile errorFile;
    OutputDescriptors outputs;
    if (outputFile.descriptor() >= 0 && (merged || errorFile.descriptor() >= 0))
        outputs = {outputFile.descriptor(), merged ? outputFile.descriptor() : errorFile.descriptor()};
    std::unique_ptr<RunningProcess> running = co_await launch(std::move(request), outputs);

    QByteArray standardOutput;
    QByteArray standardError;
    QObject::connect(running.get(), &RunningProcess::standardOutputReceived, running.get(),
                     [&standardOutput](const QByteArray &bytes) { standardOutput.append(bytes); });
    QObject::connect(running.get(), &RunningProcess::standardErrorReceived, running.get(),
                     [&standardError](const QByteArray &bytes) { standardError.append(bytes); });

    bool timedOut = false;
    QTimer timer;
    if (timeout) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, running.get(), [&timedOut, process = running.get()] {
            if (!process->m_ending) {
                timedOut = true;
                process->requestStop();
            }
        });
        timer.start(*timeout);
    }
    running->beginDelivery();

    ProcessResult result = co_await running->waitForExit();
    timer.stop();
    if (timedOut)
        throw ProcessTimeoutError(program, *timeout);
    cancellation.throwIfCancelled();
    if (outputs.standardOutput >= 0) {
        standardOutput += outputFile.readAll();
        if (!merged)
            standardError += errorFile.readAll();
    }
    result.standardOutput = std::move(standardOutput);
    result.standardError = std::move(standardError);
    co_return result;
}

QCoro::Task<std::unique_ptr<RunningProcess>> ProcessRunner::start(ProcessRequest request) const
{
    std::unique_ptr<RunningProcess> running = co_await launch(std::move(request), OutputDescriptors{});
    // The caller connects once this resumes it; delivery starts on the next
    // turn of the event loop.
    QMetaObject::invokeMethod(
        running.get(), [process = running.get()] { process->beginDelivery(); }, Qt::QueuedConnection);
    co_return running;
}

class RunningProcess::ExitAwaiter final {
public:
    explicit ExitAwaiter(RunningProcess &process) : m_process(&process) {}
    bool await_ready() const noexcept { return m_process->m_exit.has_value(); }
    void await_suspend(std::coroutine_handle<> waiting) { m_process->m_exitWaiters.push_back(waiting); }
    void await_resume() const noexcept {}

private:
    RunningProcess *m_process;
};

RunningProcess::RunningProcess(std::unique_ptr<QProcess> process, qint64 processId,
                               std::chrono::milliseconds stopGracePeriod, const CancellationToken &cancellation)
    : m_process(std::move(process))
    , m_stopGracePeriod(stopGracePeriod)
    , m_processId(processId)
    , m_graceTimer(new QTimer(this))
{
    m_graceTimer->setSingleShot(true);
    connect(m_graceTimer, &QTimer::timeout, this, [this] {
        if (m_process->state() != QProcess::NotRunning)
            signalGroup(m_processId, SIGKILL);
    });

    // Direct: the final signal to a stopped group belongs in the call that
    // reaped its leader. Everything else waits for the event loop.
    connect(m_process.get(), &QProcess::finished, this, [this] { leaderEnded(); });
    connect(
        m_process.get(), &QProcess::readyReadStandardOutput, this, [this] { deliver(); }, Qt::QueuedConnection);
    connect(
        m_process.get(), &QProcess::readyReadStandardError, this, [this] { deliver(); }, Qt::QueuedConnection);

    // It may have ended while the launch resumed its caller.
    if (m_process->state() == QProcess::NotRunning)
        m_ending = endingOf(*m_process);

    cancellation.onCancel(this, [this] { requestStop(); });
    if (cancellation.isCancelled())
        requestStop();
}

RunningProcess::~RunningProcess()
{
    QObject::disconnect(m_process.get(), nullptr, this, nullptr);
    if (m_process->state() == QProcess::NotRunning)
        return;
    signalGroup(m_processId, SIGTERM);
    if (applicationCanStillRun(*this)) {
        new OrphanedGroupStopper(std::move(m_process), m_processId, m_stopGracePeriod,
                                 QCoreApplication::instance());
        return;
    }
    // No event loop will give it a grace period. SIGKILL ends the leader at
    // once, so reaping it here hardly waits.
    signalGroup(m_processId, SIGKILL);
    m_process->waitForFinished();
}

void RunningProcess::leaderEnded()
{
    m_ending = endingOf(*m_process);
    m_graceTimer->stop();
    if (m_stopRequested)
        signalGroup(m_processId, SIGKILL);
    QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
}

void RunningProcess::beginDelivery()
{
    if (m_delivering)
        return;
    m_delivering = true;
    deliver();
}

void RunningProcess::deliver()
{
    if (!m_delivering || m_exit)
        return;
    const QPointer<RunningProcess> self(this);
    if (const QByteArray bytes = m_process->readAllStandardOutput(); !bytes.isEmpty()) {
        Q_EMIT standardOutputReceived(bytes);
        if (!self)
            return;
    }
    // Merged, everything comes through standard output.
    if (m_process->processChannelMode() != QProcess::MergedChannels) {
        if (const QByteArray bytes = m_process->readAllStandardError(); !bytes.isEmpty()) {
            Q_EMIT standardErrorReceived(bytes);
            if (!self)
                return;
        }
    }
    // QProcess read what was left in the pipes before it reported the end,
    // so once it has, the output above was the last.
    if (!m_ending || m_exit)
        return;
    m_exit = m_ending;
    for (auto waiting : std::exchange(m_exitWaiters, {}))
        resumeLater(this, waiting);
    const ProcessResult result = *m_exit;
    Q_EMIT exited(result);
}

void RunningProcess::requestStop()
{
    if (m_stopRequested || m_process->state() == QProcess::NotRunning)
        return;
    m_stopRequested = true;
    signalGroup(m_processId, SIGTERM);
    m_graceTimer->start(m_stopGracePeriod);
}

QCoro::Task<void> RunningProcess::stop()
{
    requestStop();
    co_await waitForExit();
}

QCoro::Task<ProcessResult> RunningProcess::waitForExit()
{
    if (!m_exit)
        co_await ExitAwaiter(*this);
    ProcessResult result;
    result.status = m_exit->status;
    result.termination = m_exit->termination;
    co_return result;
}

} // namespace corvane
