#include "local/webpreview/LocalWebPreviewService.h"

#include "local/execution/LocalDependencyReuse.h"
#include "local/webpreview/LocalWebPreviewError.h"
#include "local/webpreview/LocalWebPreviewTargets.h"
#include "local/webpreview/RedactedPreviewOutput.h"
#include "platform/Error.h"
#include "platform/Settle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <exception>
#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

namespace {

// The folders of the node and npm that the environment's PATH finds: the
// sandbox makes a Node.js installation in the home folder visible to them.
QStringList nodeFoldersOf(const ProcessEnvironment &environment)
{
    const QString path = environment.value(u"PATH"_s);
    QStringList folders;
    for (const QString &program : {u"node"_s, u"npm"_s}) {
        if (const std::optional<QString> found = LocalWebPreviewNode::findExecutable(program, path)) {
            const QString folder = QFileInfo(*found).path();
            if (!folders.contains(folder))
                folders.append(folder);
        }
    }
    return folders;
}

// Removes a stale "node_modules" of any kind; a link goes, never what it
// points to. Failures are left for the install to meet.
void removeInstalledPackages(const QString &packageFolder)
{
    const QString modules = packageFolder + u"/node_modules"_s;
    const QFileInfo info(modules);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        QFile::remove(modules);
    else if (info.isDir())
        QDir(modules).removeRecursively();
}

QString installFailureSentence(const QString &commandText, int status)
{
    return u"Web Preview needs matching local dependencies or packages available in the offline cache. "
           u"Dependency setup "_s
        + commandText + u" exited with status "_s + QString::number(status)
        + u". See the preview log for details."_s;
}

} // namespace

QCoro::Task<std::shared_ptr<LocalWebPreviewServerProcess>>
LocalWebPreviewService::setUpDependenciesAndLaunch(QUuid runID, LocalWebPreviewRequest request, QString root,
                                                   QString checkout, LocalWebPreviewTarget target, QString logPath,
                                                   PhaseCallback onPhase)
{
    if (!target.packageManager || !target.scriptName)
        throw LocalWebPreviewError::noRunnableProject(unsupportedScriptSentence.toString());

    const ProcessEnvironment appEnvironment = currentProcessEnvironment();
    const std::optional<QString> appPath =
        appEnvironment.contains(u"PATH"_s) ? std::optional<QString>(appEnvironment.value(u"PATH"_s)) : std::nullopt;
    const ProcessEnvironment environment =
        LocalWebPreviewNode::resolveNodeEnvironment(LocalPreviewSandbox::preparePrivateHome(checkout), appPath);
    const QStringList nodeFolders = nodeFoldersOf(environment);

    if (!LocalWebPreviewNode::dependenciesAreCurrent(target.root, checkout)) {
        // A stale tree of packages can hold a great many files: removed on a
        // worker thread, so the window stays responsive meanwhile.
        const QString packageFolder = target.root;
        QFuture<void> removing = QtConcurrent::run([packageFolder] { removeInstalledPackages(packageFolder); });
        co_await removing;
        if (!isCurrentRun(runID))
            throw CancellationError();
        std::exception_ptr failure;
        try {
            bool reused = false;
            if (request.dependencySourceRepository)
                reused = co_await reuseSourceDependencies(request, target, checkout);
            if (!reused)
                co_await installDependencies(runID, target, checkout, logPath, environment, nodeFolders);
        } catch (...) {
            failure = std::current_exception();
        }
        // A stop ends the install (and removes the checkout under it), which
        // then fails: the start ended because it was stopped, not because of
        // its dependencies.
        if (!isCurrentRun(runID))
            throw CancellationError();
        if (failure)
            std::rethrow_exception(failure);
    }

    const QStringList serverCommand{*target.packageManager, u"run"_s, *target.scriptName};
    appendLog(LocalWebPreviewNode::launchDiagnostics(serverCommand, target.root, environment), logPath);
    if (onPhase)
        onPhase(LocalWebPreviewPhase::starting);

    auto server = std::make_shared<LocalWebPreviewServerProcess>();
    server->relay = std::make_unique<LocalPreviewRelayChannel>();
    LocalPreviewSandboxAccess access;
    access.nodeFolders = nodeFolders;
    access.relay = server->relay->ends();
    ProcessRequest processRequest = co_await m_sandbox.configure(serverCommand, target.root, checkout, access);
    processRequest.environment = environment;
    processRequest.mergeOutput = true;
    // A stop during the install or the sandbox set-up must not launch the script.
    if (!isCurrentRun(runID))
        throw CancellationError();
    server->output = std::make_unique<RedactedPreviewOutput>(logPath);

    // The runner makes the child the leader of its own group before exec,
    // so a stop of the group reaches everything the script starts.
    bool launched = false;
    try {
        QCoro::Task<std::unique_ptr<RunningProcess>> starting = server->relay->start(m_runner, std::move(processRequest));
        server->process = co_await std::move(starting);
        launched = true;
    } catch (const ProcessLaunchError &) {
    }
    if (!launched) {
        server->output->finish();
        throw LocalWebPreviewError::unavailable(processNotStartedSentence.toString());
    }
    // Output and the exit are delivered from the next turn of the event
    // loop, so nothing is missed by connecting here. The output is finished
    // first, then the exit handling runs for whoever still holds the server.
    server->output->attach(*server->process);
    const std::weak_ptr<LocalWebPreviewServerProcess> exitedServer = server;
    const QPointer<LocalWebPreviewService> self(this);
    connect(server->process.get(), &RunningProcess::exited, server->process.get(), [exitedServer, self, runID] {
        if (std::shared_ptr<LocalWebPreviewServerProcess> held = exitedServer.lock())
            handleProcessTermination(std::move(held), self, runID);
    });

    const std::exception_ptr failure =
        (co_await settle(recordLaunchedServer(runID, request, root, logPath, server))).failure();
    if (failure) {
        // Whatever made the start give up, the server it launched ends with
        // it; the start's own clean-up finds it stopped.
        co_await stopProcess(*server->process);
        std::rethrow_exception(failure);
    }
    co_return server;
}

QCoro::Task<void> LocalWebPreviewService::recordLaunchedServer(QUuid runID, LocalWebPreviewRequest request,
                                                               QString root, QString logPath,
                                                               std::shared_ptr<LocalWebPreviewServerProcess> server)
{
    // A run that a stop freed (or another start took over) must not hand
    // its server to the service's current state.
    if (isActiveRun(runID))
        m_activeProcess = server;
    if (!isCurrentRun(runID))
        throw CancellationError();

    RunningProcess &process = *server->process;
    if (!process.isRunning()) {
        QCoro::Task<ProcessResult> exiting = process.waitForExit();
        co_await std::move(exiting);
        failIfProcessExited(&process, logPath);
    }

    const std::optional<LocalPreviewProcessIdentity> identity = processIdentity(process.processId());
    if (!identity)
        throw LocalWebPreviewError::unavailable(processIdentityUnavailableSentence.toString());
    writeOwnership(request, root, static_cast<qint32>(process.processId()), identity);
}

QCoro::Task<bool> LocalWebPreviewService::reuseSourceDependencies(LocalWebPreviewRequest request,
                                                                  LocalWebPreviewTarget target, QString checkout)
{
    const QString sourceRepository = *request.dependencySourceRepository;
    try {
        QCoro::Task<void> verifying = m_checkouts.verifyRepository(sourceRepository, request.repositoryFullName);
        co_await std::move(verifying);
    } catch (const std::exception &) {
        co_return false;
    }

    QString topLevel;
    try {
        const QStringList arguments{u"rev-parse"_s, u"--show-toplevel"_s};
        QCoro::Task<QString> asking = m_node.runGit(arguments, sourceRepository);
        topLevel = (co_await std::move(asking)).trimmed();
    } catch (const std::exception &) {
        co_return false;
    }
    if (topLevel.isEmpty() || !QDir::isAbsolutePath(topLevel))
        co_return false;
    const QString sourceRoot = QDir::cleanPath(topLevel);

    const QString relative = LocalWebPreviewTargets::relativePath(target.root, checkout);
    const QString sourcePackage = QDir::cleanPath(relative.isEmpty() ? sourceRoot : sourceRoot + u'/' + relative);
    if (!QFileInfo::exists(sourcePackage + u"/package.json"_s))
        co_return false;

    QCoro::Task<bool> copying = LocalDependencyReuse::reuseNodeModules(sourcePackage, sourceRoot, target.root, checkout,
                                                                       m_node.hostDependencyCopier());
    const bool copied = co_await std::move(copying);
    if (!copied)
        co_return false;
    try {
        LocalWebPreviewNode::recordDependencyState(target.root, checkout);
    } catch (const std::exception &) {
        // Only the next start's check suffers: it copies or installs again.
    }
    co_return true;
}

QCoro::Task<void> LocalWebPreviewService::installDependencies(QUuid runID, LocalWebPreviewTarget target,
                                                              QString checkout, QString logPath,
                                                              ProcessEnvironment environment, QStringList nodeFolders)
{
    const QStringList command = LocalWebPreviewNode::installCommand(*target.packageManager, target.root);
    const QString commandText = command.join(u' ');

    LocalPreviewSandboxAccess access;
    access.nodeFolders = nodeFolders;
    ProcessRequest request = co_await m_sandbox.configure(command, target.root, checkout, access);
    request.environment = environment;
    request.mergeOutput = true;
    RedactedPreviewOutput output(logPath);

    // Shared with the run fields while it runs: a stop may end it while this
    // frame waits for its exit.
    std::shared_ptr<RunningProcess> process;
    try {
        QCoro::Task<std::unique_ptr<RunningProcess>> starting = m_runner.start(std::move(request));
        process = co_await std::move(starting);
    } catch (const ProcessLaunchError &) {
    }
    if (!process) {
        output.finish();
        throw LocalWebPreviewError::unavailable(packageManagerNotStartedSentence.toString());
    }
    output.attach(*process);
    // A stop that came while it was being started ends it here.
    if (!isCurrentRun(runID)) {
        co_await stopProcess(*process);
        output.finish();
        throw CancellationError();
    }
    m_activeInstall = process;
    const auto release = [this, &process] {
        if (m_activeInstall == process)
            m_activeInstall.reset();
    };

    // Delivery of the exit begins on the next turn of the event loop, after
    // this wait is set up.
    std::optional<ProcessResult> result = process->exitResult();
    if (!result) {
        auto exitedSignal = &RunningProcess::exited;
        QCoro::Task<std::optional<ProcessResult>> exiting = qCoro(process.get(), exitedSignal, m_limits.installTimeout);
        result = co_await std::move(exiting);
    }
    if (!result) {
        co_await stopProcess(*process);
        release();
        output.finish();
        throw LocalWebPreviewError::commandTimedOut(commandText);
    }
    release();
    output.finish();
    if (!result->succeeded())
        throw LocalWebPreviewError::unavailable(installFailureSentence(commandText, result->status));

    try {
        LocalWebPreviewNode::recordDependencyState(target.root, checkout);
    } catch (const std::exception &) {
        // The next start installs again; this one goes on.
    }
}

} // namespace corvane
