/*
 * Starts the child processes of local runs, follows each to its end and lets a run be stopped by
 * its key. launchCodex and launchProvider both hand over to launchProcess, which checks the
 * request, starts the child, gathers its output and either returns the result or throws.
 * launchProcess and stopProcess meet in three tables: running processes, launches still starting,
 * and stops noted for those launches. They rely on running on one thread, so the tables can change
 * only where a coroutine suspends. The rest creates the root folders and sets up the service.
 */
#include "local/execution/LocalCodexExecutionService.h"

#include "context/LocalRepositoryMappingStore.h"
#include "local/execution/ClaudeExecutionProvider.h"
#include "local/execution/CodexLaunchTelemetry.h"
#include "local/execution/CodexLocalAuthService.h"
#include "local/execution/LocalCodexExecutionError.h"
#include "platform/FileSystemError.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <filesystem>
#include <system_error>
#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

namespace {

const Logger &executionLogger()
{
    static const Logger instance(u"com.corvane.Corvane"_s, u"local-execution"_s);
    return instance;
}

// The two agents judge their own exit status; for every other program a
// status other than 0 is a failed step.
bool returnsItsStatus(const QString &programName)
{
    // launchProcess asks this twice, to choose the programs that go under the reaper and to decide
    // whether a non-zero status throws, so a name added here changes both.
    return programName == u"codex" || programName == u"claude";
}

QString decodedText(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error instead of a remainder
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object, and the conversion happens on assignment to a QString. The
    // error flag means something only after that, so the variable's type and the order of these
    // lines matter.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return text;
}

QString rootFolder(QStringView rootName)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        throw FileSystemError(FileSystemError::Operation::createFolder, rootName.toString(),
                              u"The data folder is unknown."_s);
    const QString path = QDir::cleanPath(data + u'/' + rootName.toString());
    std::error_code error;
    // The returned bool is false for a folder that already exists, so only the error code tells a
    // failure from a folder that was there.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        throw FileSystemError(FileSystemError::Operation::createFolder, path, QString::fromStdString(error.message()));
    return path;
}

// The clean-up is started by construction and awaited by nobody in the app:
// whatever escapes it goes to the log.
QCoro::Task<void> loggedCleanUp(QCoro::Task<void> cleanUp)
{
    try {
        co_await std::move(cleanUp);
    } catch (...) {
        executionLogger().write(LogLevel::Error, LogMessage(u"startup-cleanup-failed"_s)
                                                     << u" error=" << LogPrivate{describeError(std::current_exception())});
    }
}

} // namespace

LocalCodexExecutionService::LocalCodexExecutionService(APIClient &apiClient, LocalRepositoryMappingStore &mappings,
                                                       UserDefaults &defaults, KeychainStore &keychain,
                                                       ToolPaths tools, ProcessRunner runner,
                                                       std::unique_ptr<CodexLocalAuthService> auth,
                                                       std::unique_ptr<ClaudeExecutionProvider> claude,
                                                       QObject *parent)
    : QObject(parent)
    , m_exchange(apiClient)
    , m_tools(std::move(tools))
    , m_runner(runner)
    , m_auth(std::move(auth))
    , m_claude(std::move(claude))
    , m_providerPreferences(defaults)
    , m_codexWorkModePreferences(defaults)
    , m_mappings(mappings)
{
    // The fallbacks below read m_tools, not the parameter, which was moved from in the initialiser
    // list.
    if (!m_auth)
        m_auth = std::make_unique<CodexLocalAuthService>(CodexLocalAuthService::Surroundings{}, m_runner);
    if (!m_claude) {
        ClaudeExecutionProviderOptions options{
            .commandRunner = ClaudeExecutionProvider::processCommandRunner(m_runner),
            .terminal = ClaudeCodeTerminal(m_tools, m_runner),
        };
        m_claude = std::make_unique<ClaudeExecutionProvider>(ClaudeCodeKeychain(keychain), std::move(options));
    }
    // Comes last because a QCoro task runs at once up to its first suspension: the clean-up's
    // first part executes inside this constructor and needs the members set. Keeping the task lets
    // others wait for it later.
    m_startupCleanUp.emplace(loggedCleanUp(cleanUpStaleLocalState()));
}

LocalCodexExecutionService::~LocalCodexExecutionService() = default;

QString LocalCodexExecutionService::taskWorktreeRootURL()
{
    return rootFolder(taskWorktreeRootName);
}

QString LocalCodexExecutionService::releaseWorktreeRootURL()
{
    return rootFolder(releaseWorktreeRootName);
}

QString LocalCodexExecutionService::repositoryCacheRootURL()
{
    return rootFolder(repositoryCacheRootName);
}

// Counts a key's launch as starting for as long as it lives, and takes the
// stop that came in meanwhile.
class LocalCodexExecutionService::StartingProcess final {
public:
    StartingProcess(LocalCodexExecutionService &service, QString key) : m_service(service), m_key(std::move(key))
    {
        // A count rather than a flag, since two launches of one key may be starting together. With
        // the count at 2, the first to finish leaves 1, and both table entries stay for the
        // second.
        ++m_service.m_startingProcesses[m_key];
    }
    ~StartingProcess()
    {
        // The last launch of the key also drops the noted stop, so it cannot hit a later launch.
        // This runs too when the start throws.
        if (--m_service.m_startingProcesses[m_key] == 0) {
            m_service.m_startingProcesses.remove(m_key);
            m_service.m_stopsWhileStarting.remove(m_key);
        }
    }
    // A copy would lower the count twice for one increment.
    StartingProcess(const StartingProcess &) = delete;
    StartingProcess &operator=(const StartingProcess &) = delete;

    // Must be asked while this object lives, because its destruction may remove the note.
    bool stopRequested() const { return m_service.m_stopsWhileStarting.contains(m_key); }

private:
    LocalCodexExecutionService &m_service;
    QString m_key;
};

QCoro::Task<CommandResult> LocalCodexExecutionService::launchProcess(std::optional<QString> taskID,
                                                                     QString executable, QStringList arguments,
                                                                     QString workingDirectory,
                                                                     ProcessEnvironment environment,
                                                                     std::optional<QByteArray> standardInput,
                                                                     std::optional<LocalCodexInvocation> invocation)
{
    // Only the name counts, wherever the program lies: "Codex" or
    // "codex.sh" are other programs.
    const QString programName = QFileInfo(executable).fileName();
    // These checks run before the reaper is put in front, because that step changes the arguments
    // being compared.
    if (programName == u"codex") {
        if (!invocation)
            throw LocalCodexExecutionError::commandFailed(uncanonicalCodexLaunchSentence.toString());
        // Arguments must match one for one and in order, while folders are compared after
        // cleaning: "/w/t/" and "/w/./t" count as the same.
        if (arguments != invocation->arguments
            || QDir::cleanPath(workingDirectory) != QDir::cleanPath(invocation->worktree))
            throw LocalCodexExecutionError::commandFailed(changedCodexLaunchSentence.toString());
    }

    // An agent starts under the reaper, which leaves nothing it started
    // running once it has ended: background jobs, and servers that left its
    // process group. The reaper ends as the agent did.
    if (returnsItsStatus(programName)) {
        // A missing agent fails here as it would without the reaper.
        const QFileInfo program(executable);
        if (!program.isAbsolute() || !program.isFile() || !program.isExecutable())
            throw ProcessLaunchError(executable, u"The program \"%1\" cannot be run."_s.arg(executable));
        // A missing reaper does not fail the launch: it is logged and the agent is started
        // directly.
        if (QFileInfo(m_tools.agentReaper).isExecutable()) {
            // The executable goes into the arguments before it is overwritten. "/usr/bin/codex"
            // with "exec" "-" becomes the reaper with "/usr/bin/codex" "exec" "-". programName was
            // taken earlier, so the status rule at the end still sees "codex".
            arguments.prepend(executable);
            executable = m_tools.agentReaper;
        } else {
            executionLogger().write(LogLevel::Error, LogMessage(u"agent-reaper-missing"_s)
                                                         << u" path=" << LogPrivate{m_tools.agentReaper});
        }
    }

    ProcessRequest request{
        .program = std::move(executable),
        .arguments = std::move(arguments),
        .workingDirectory = std::move(workingDirectory),
        .environment = std::move(environment),
        .standardInput = std::move(standardInput),
    };
    // Registered only once it runs: a cancellation signals the group of a
    // registered process, and one that failed to start has none. A stop that
    // comes while the child is starting is kept for it.
    std::optional<StartingProcess> starting;
    // Set before the await below, during which the event loop can run a stopProcess for this key.
    // A launch without a task id is never registered and cannot be reached by key.
    if (taskID)
        starting.emplace(*this, *taskID);
    std::unique_ptr<RunningProcess> started = co_await m_runner.start(std::move(request));
    const std::shared_ptr<RunningProcess> process(std::move(started));
    // Read before the reset, which may erase the note. Nothing suspends between the start and the
    // registration below, so a stop finds the key either starting or registered, unless this
    // launch is already stopping its child.
    const bool stopRequested = starting && starting->stopRequested();
    starting.reset();

    struct Output {
        QByteArray standardOutput;
        QByteArray standardError;
    };
    // Shared with the connected lambdas, so the buffers stay valid for as long as the process
    // object can emit, even if that is longer than this coroutine.
    const auto output = std::make_shared<Output>();
    const auto state = std::make_shared<ProcessState>();
    // Delivery begins on the next turn of the event loop, so nothing is
    // missed by connecting now.
    connect(process.get(), &RunningProcess::standardOutputReceived, process.get(),
            [output](const QByteArray &bytes) { output->standardOutput.append(bytes); });
    connect(process.get(), &RunningProcess::standardErrorReceived, process.get(),
            [output](const QByteArray &bytes) { output->standardError.append(bytes); });
    // The ending is put into a shared state because the process may exit during the stop below,
    // before this coroutine waits for the value.
    connect(process.get(), &RunningProcess::exited, process.get(), [state](const ProcessResult &ending) {
        state->finish(terminationResult(ending.status, ending.termination));
    });
    // A child stopped this early is not registered, yet the launch goes on and collects its ending
    // like any other. Otherwise the insert replaces an older process of the same key.
    if (stopRequested)
        co_await process->stop();
    else if (taskID)
        m_activeProcesses.insert(*taskID, process);

    CommandResult result = co_await state->value();
    result.standardOutput = decodedText(output->standardOutput);
    result.standardError = decodedText(output->standardError);
    // The connections can keep the buffers alive after this launch, so the raw bytes are released
    // once decoded.
    output->standardOutput.clear();
    output->standardError.clear();

    // A stop or a newer launch of the task may have taken the entry over.
    if (taskID) {
        const auto entry = m_activeProcesses.constFind(*taskID);
        // Compared by process, not by key: if a second launch registered P2 while P1 ran, the end
        // of P1 must leave P2's entry in place.
        if (entry != m_activeProcesses.constEnd() && entry.value() == process)
            m_activeProcesses.erase(entry);
    }

    // Comes after the entry is cleared, so a failed step leaves no stale process behind. A git
    // that ends with 128 throws with its standard error, while an agent that ends with 1 is
    // returned for its caller to judge. With both outputs empty the detail is empty and the error
    // shows its stock sentence.
    if (result.status != 0 && !returnsItsStatus(programName))
        throw LocalCodexExecutionError::commandFailed(result.standardError.isEmpty() ? result.standardOutput
                                                                                     : result.standardError);
    co_return result;
}

QCoro::Task<CommandResult> LocalCodexExecutionService::launchCodex(LocalCodexInvocation invocation,
                                                                   std::optional<QString> taskID)
{
    const std::optional<CodexLaunchTelemetry> telemetry = co_await makeLaunchTelemetry(m_runner, invocation);
    if (telemetry) {
        const QString reportTaskID = telemetry->taskId;
        LocalExecutionRequest report = LocalExecutionRequest::launch(*telemetry);
        // Awaited before anything is launched, so an exception here leaves without a child. The
        // report goes to the task id in the telemetry, while the taskID parameter only keys the
        // process bookkeeping.
        co_await m_exchange.postTaskEvent(reportTaskID, std::move(report));
    }
    // These are copies because the invocation itself travels along as the record that
    // launchProcess compares them with. Moving the arguments or the worktree out would empty the
    // record and get the launch refused.
    QString executable = invocation.executable;
    QStringList arguments = invocation.arguments;
    QString worktree = invocation.worktree;
    ProcessEnvironment environment = invocation.environment;
    std::optional<QByteArray> input = invocation.input;
    std::optional<LocalCodexInvocation> record = std::move(invocation);
    co_return co_await launchProcess(std::move(taskID), std::move(executable), std::move(arguments),
                                     std::move(worktree), std::move(environment), std::move(input),
                                     std::move(record));
}

QCoro::Task<CommandResult> LocalCodexExecutionService::launchProvider(std::optional<QString> taskID,
                                                                      LocalProviderInvocation invocation,
                                                                      QString worktree)
{
    std::optional<QByteArray> input = std::move(invocation.input);
    // No invocation record is passed, so a program named "codex" is refused on this road.
    co_return co_await launchProcess(std::move(taskID), std::move(invocation.executable),
                                     std::move(invocation.arguments), std::move(worktree),
                                     std::move(invocation.environment), std::move(input), std::nullopt);
}

QCoro::Task<void> LocalCodexExecutionService::stopProcess(QString key)
{
    const auto entry = m_activeProcesses.find(key);
    if (entry == m_activeProcesses.end()) {
        // value() yields 0 for an unknown key without adding an entry. For a starting launch the
        // stop is only noted and this call returns at once; the launch does the stopping when its
        // child is up.
        if (m_startingProcesses.value(key) > 0)
            m_stopsWhileStarting.insert(key);
        co_return;
    }
    // This copy keeps the process object alive until the group has ended,
    // even when its launch has finished meanwhile.
    const std::shared_ptr<RunningProcess> process = entry.value();
    // Erased before the await, since the table may change during it and the iterator would no
    // longer hold. A second stop then finds nothing, and a newer launch may register under the key
    // meanwhile.
    m_activeProcesses.erase(entry);
    co_await process->stop();
}

QCoro::Task<bool> LocalCodexExecutionService::isProviderConnected(LocalExecutionProviderKind kind)
{
    if (kind == LocalExecutionProviderKind::claude)
        co_return co_await m_claude->isConnected();
    // Any kind other than claude is answered by the Codex sign-in status, which is read without
    // suspending.
    co_return m_auth->localConnectionStatus().isConnected();
}

void LocalCodexExecutionService::setExpectedGitRepository(const QString &key, std::optional<QString> repository)
{
    if (repository)
        m_expectedGitRepositories.insert(key, *repository);
    else
        m_expectedGitRepositories.remove(key);
}

void LocalCodexExecutionService::registerTaskWorktree(const QString &taskID, QString worktree,
                                                      std::optional<QString> source)
{
    m_activeWorktrees.insert(taskID, std::move(worktree));
    // Without a source the old entry is removed, so the new worktree is not paired with the
    // repository of an earlier run.
    if (source)
        m_activeWorktreeSources.insert(taskID, *source);
    else
        m_activeWorktreeSources.remove(taskID);
}

} // namespace corvane
