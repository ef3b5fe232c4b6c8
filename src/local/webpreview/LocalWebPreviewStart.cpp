/*
 * Starts one web preview: claims the service, prepares a checkout, serves the target found in it
 * and returns a session with its URL. start works out the paths and takes the claim, then runStart
 * goes through the stages and notes in StartRun what must be undone. The active-run fields belong
 * to the service and may pass to another run while this one is suspended, so they are written
 * after an ownership test. Failures are kept as exception pointers and handled after the try
 * blocks, because C++ forbids co_await inside a catch handler.
 */
#include "local/webpreview/LocalWebPreviewService.h"

#include "local/common/PreviewPathComponent.h"
#include "local/webpreview/LocalWebPreviewError.h"
#include "local/webpreview/LocalWebPreviewTargets.h"
#include "local/webpreview/LocalWebStaticServer.h"
#include "local/webpreview/RedactedPreviewOutput.h"
#include "platform/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace corvane {

LocalWebPreviewServerProcess::LocalWebPreviewServerProcess() = default;
LocalWebPreviewServerProcess::~LocalWebPreviewServerProcess() = default;

// One start's own state, kept in its coroutine frame: what it made, so that
// its failure handling undoes exactly that.
struct LocalWebPreviewService::StartRun {
    // Tells this start apart from a later one that may own the service's active fields after a
    // suspension.
    QUuid runID;
    LocalWebPreviewRequest request;
    std::optional<QString> gitToken;
    PhaseCallback onPhase;
    QString root;
    QString logPath;
    // The worktree of the user's repository this start added.
    std::optional<QString> createdWorktree;
    // A launch fills one of these two: server for a package script, staticServer for a folder that
    // is served as it is. Failure handling stops whichever is set.
    std::shared_ptr<LocalWebPreviewServerProcess> server;
    std::shared_ptr<LocalWebStaticServer> staticServer;

    // Chooses between a worktree of the user's repository and a managed checkout; the head check
    // and the wording of a checkout error follow from the same choice.
    bool usesLocalRepository() const { return request.dependencySourceRepository.has_value(); }
    void report(LocalWebPreviewPhase phase) const
    {
        if (onPhase)
            onPhase(phase);
    }
};

namespace {

// An error's description as the log may quote it: secrets, addresses and
// local paths masked.
QString redactedDescription(const std::exception_ptr &error)
{
    return LocalWebPreviewDiagnostics::safeDiagnostic(describeError(error));
}

// Log lines of a failing start are best effort: the failure itself matters.
void appendLogQuietly(const QString &text, const QString &logPath)
{
    // This runs inside failure handling, where an escaping exception would replace the one about
    // to be rethrown and skip the cleanup that follows.
    try {
        LocalWebPreviewService::appendLog(text, logPath);
    } catch (...) {
    }
}

// The root must not be empty, because QDir reads an empty path as the current directory. start
// sets it from previewRoot, whose result holds at least its separators. The results of both
// removals are ignored.
void removeQuietly(const QString &root)
{
    QDir(root).removeRecursively();
    QFile::remove(LocalWebPreviewService::lockFilePath(root));
}

} // namespace

// A null notifications pointer selects the default center. The checkout, node and sandbox helpers
// are handed the same runner.
LocalWebPreviewService::LocalWebPreviewService(ToolPaths tools, LocalWebPreviewServiceLimits limits,
                                               LocalWebPreviewNotifications *notifications, QObject *parent)
    : QObject(parent)
    , m_tools(tools)
    , m_limits(limits)
    , m_notifications(notifications ? notifications : &LocalWebPreviewNotifications::defaultCenter())
    , m_checkouts(tools, m_runner)
    , m_node(tools, m_runner)
    , m_sandbox(tools, m_runner)
{
}

LocalWebPreviewService::~LocalWebPreviewService() = default;

// Throws when there is no support folder. logURL turns that into an empty result, and start turns
// the empty result back into an unavailable error.
QString LocalWebPreviewService::previewLogDirectory()
{
    const QString support = LocalPullRequestCheckoutService::applicationSupportPath();
    if (support.isEmpty())
        throw LocalWebPreviewError::unavailable(logDirectoryUnavailableSentence.toString());
    return support + u"/PreviewLogs/Web"_s;
}

// Number 42 gives "pr-42"; number 0 stands for a task without a pull request and gives "task-"
// plus the sanitized task ID. Two tasks on the same pull request of one repository therefore share
// a folder and a log.
QString LocalWebPreviewService::previewFolderName(const LocalWebPreviewRequest &request)
{
    if (request.pullRequestNumber < 1)
        return u"task-"_s + sanitizedPreviewPathComponent(request.taskID);
    return u"pr-"_s + QString::number(request.pullRequestNumber);
}

// Rejects requests that could not name a folder properly. Zero passes as a pull request number,
// since previewFolderName then uses the task ID; a negative number does not.
QString LocalWebPreviewService::previewRoot(const LocalWebPreviewRequest &request)
{
    if (request.repositoryID.isEmpty() || request.repositoryFullName.isEmpty() || request.taskID.isEmpty()
        || request.pullRequestNumber < 0)
        throw LocalWebPreviewError::unavailable(invalidRequestSentence.toString());
    return previewsDirectory() + u'/' + sanitizedPreviewPathComponent(request.repositoryFullName) + u'/'
        + previewFolderName(request);
}

// Mirrors the last two parts of previewRoot below the log directory, with ".log" added, so a log
// lies outside the folder that a failed start deletes. Exceptions become an empty result, so
// callers need no try block.
std::optional<QString> LocalWebPreviewService::logURL(const LocalWebPreviewRequest &request) const
{
    try {
        return previewLogDirectory() + u'/' + sanitizedPreviewPathComponent(request.repositoryFullName) + u'/'
            + previewFolderName(request) + u".log"_s;
    } catch (...) {
        return std::nullopt;
    }
}

// Ends with a newline so that the next log entry starts on its own line. The same text opens a new
// log and, behind a separator, a repeated attempt.
QString LocalWebPreviewService::attemptHeader(const LocalWebPreviewRequest &request)
{
    return u"Corvane Web Preview\nrepository: "_s + request.repositoryFullName + u"\npr: "_s
        + QString::number(request.pullRequestNumber) + u"\nhead: "_s + request.headSha + u"\n"_s;
}

// The arguments are taken by value because the coroutine can outlive the caller's expression. The
// run lives in this frame, and awaiting runStart here keeps the reference passed to it valid until
// it ends.
QCoro::Task<LocalWebPreviewSession> LocalWebPreviewService::start(LocalWebPreviewRequest request,
                                                                  std::optional<QString> gitToken,
                                                                  PhaseCallback onPhase)
{
    StartRun run{
        .runID = QUuid::createUuid(),
        .request = std::move(request),
        .gitToken = std::move(gitToken),
        .onPhase = std::move(onPhase),
        .root = {},
        .logPath = {},
        .createdWorktree = std::nullopt,
        .server = nullptr,
        .staticServer = nullptr,
    };
    // Nothing before the claim changes anything.
    run.root = previewRoot(run.request);
    const std::optional<QString> log = logURL(run.request);
    if (!log)
        throw LocalWebPreviewError::unavailable(logDirectoryUnavailableSentence.toString());
    run.logPath = *log;

    // Nothing suspends between this test and the assignments below, so two starts on the same
    // thread cannot both get past it.
    if (m_activeRunID)
        throw LocalWebPreviewError::previewAlreadyRunning();
    m_activeRunID = run.runID;
    m_activeTaskID = run.request.taskID;
    m_activeRoot = run.root;
    // Leftovers of an earlier run must go: failAfterCheckout takes m_activeProcess for this run's
    // server when the launch handed none back.
    m_activeCheckout.reset();
    m_activeProcess.reset();
    m_activeStaticServer.reset();
    m_activeInstall.reset();
    m_cancellationRequested = false;

    co_return co_await runStart(run);
}

QCoro::Task<LocalWebPreviewSession> LocalWebPreviewService::runStart(StartRun &run)
{
    const LocalWebPreviewRequest &request = run.request;

    // Opening the attempt, reuse and ownership: a failure leaves the disk as
    // it was.
    std::exception_ptr failure;
    std::optional<LocalWebPreviewSession> reused;
    try {
        // An existing log is continued rather than replaced, so the output of earlier attempts
        // stays readable.
        if (QFileInfo::exists(run.logPath))
            appendLog(u"\n--- Preview attempt ---\n"_s + attemptHeader(request), run.logPath);
        else
            writeLog(attemptHeader(request), run.logPath);
        run.report(LocalWebPreviewPhase::preparing);
        reused = co_await reusableSession(run.root, request);
        // Ownership is written before the checkout begins, and is skipped when a running session
        // is reused.
        if (!reused)
            writeOwnership(request, run.root, 0, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failBeforeCheckout(run, failure);
        std::rethrow_exception(failure);
    }
    // A reused session needs no checkout or launch, and finishRun is not called on this path.
    if (reused)
        co_return *reused;

    // The checkout.
    QString checkout;
    try {
        if (run.usesLocalRepository()) {
            checkout = worktreeCheckoutPath(run.root);
            std::optional<IsolatedPullRequestCheckoutRequest> fetch;
            // Without a pull request there is nothing to fetch, so fetch stays empty and the
            // worktree is prepared from the source repository and the patch alone.
            if (request.pullRequestNumber >= 1) {
                fetch = IsolatedPullRequestCheckoutRequest{
                    .sourceRepository = std::nullopt,
                    .repositoryFullName = request.repositoryFullName,
                    .taskID = request.taskID,
                    .pullRequestNumber = request.pullRequestNumber,
                    .branch = request.branch,
                    .headSha = request.headSha.isEmpty() ? std::nullopt : std::optional<QString>(request.headSha),
                    .headRepository = request.headRepository,
                    .branchOnly = false,
                    .storagePathComponents = LocalPullRequestCheckoutService::worktreesPathComponents(),
                    .targetName = std::nullopt,
                    .refreshIfHeadChanged = false,
                    .gitToken = run.gitToken,
                    .remoteURLOverride = std::nullopt,
                };
            }
            // Named locals live in the coroutine frame, so they remain valid however long the
            // awaited call is suspended.
            const QString source = *request.dependencySourceRepository;
            const QString fullName = request.repositoryFullName;
            const std::optional<QString> patch = request.patch;
            co_await m_checkouts.preparePreviewWorktree(source, fullName, checkout, fetch, patch);
            // Noted before the log line below, which can throw: from here on failure handling
            // knows that there is a worktree to remove.
            run.createdWorktree = checkout;
            appendLog(u"working directory: "_s + checkout + u"\n"_s, run.logPath);
            // A stop or another start may own the service by now: only this
            // run's fields are ever set.
            if (isActiveRun(run.runID))
                m_activeCheckout = checkout;
        } else {
            const IsolatedPullRequestCheckoutRequest managed{
                .sourceRepository = request.sourceRepository,
                .repositoryFullName = request.repositoryFullName,
                .taskID = request.taskID,
                .pullRequestNumber = request.pullRequestNumber,
                .branch = request.branch,
                .headSha = request.headSha,
                .headRepository = request.headRepository,
                .branchOnly = false,
                .storagePathComponents = {u"Previews"_s, u"Web"_s, request.repositoryFullName},
                .targetName = u"pr-"_s + QString::number(request.pullRequestNumber),
                .refreshIfHeadChanged = true,
                .gitToken = run.gitToken,
                .remoteURLOverride = std::nullopt,
            };
            checkout = co_await m_checkouts.prepare(managed);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString line = run.usesLocalRepository() ? u"\nLOCAL REPOSITORY ERROR: "_s : u"\nCHECKOUT ERROR: "_s;
        appendLogQuietly(line + redactedDescription(failure) + u"\n"_s, run.logPath);
        // The cause is logged first and then wrapped, so the caller receives a checkoutFailed
        // error whatever went wrong. failAfterCheckout logs the wrapped error as well.
        failure = std::make_exception_ptr(
            LocalWebPreviewError::checkoutFailed(LocalWebPreviewNode::checkoutFailureMessage(failure)));
        co_await failAfterCheckout(run, failure);
        std::rethrow_exception(failure);
    }

    // From the checkout on, every failure undoes the whole attempt.
    std::optional<LocalWebPreviewSession> session;
    try {
        // The run may have been stopped while the checkout was suspended. Throwing inside the try
        // block sends a cancelled run through the same cleanup as a failed one.
        if (!isCurrentRun(run.runID))
            throw CancellationError();

        // A local worktree is checked when the request names both a pull request and a commit; a
        // managed checkout is checked regardless.
        bool verifyHead = !request.headSha.isEmpty() && request.pullRequestNumber >= 1;
        if (!run.usesLocalRepository()) {
            // Leaves read, write and enter rights to the owner alone; group and others get none.
            if (!QFile::setPermissions(checkout, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner | QFileDevice::ReadUser
                                                     | QFileDevice::WriteUser | QFileDevice::ExeUser))
                throw FileSystemError(FileSystemError::Operation::setPermissions, checkout,
                                      u"The permissions could not be set."_s);
            verifyHead = true;
        }
        if (verifyHead) {
            const QStringList arguments{u"rev-parse"_s, u"HEAD"_s};
            const QString head = (co_await m_node.runGit(arguments, checkout)).trimmed();
            // Letter case is ignored but the whole hash must match, so a shortened hash in the
            // request counts as a wrong head.
            if (head.toLower() != request.headSha.toLower())
                throw LocalWebPreviewError::wrongHead(request.headSha, head);
        }

        const std::optional<LocalWebPreviewTarget> target =
            LocalWebPreviewTargets::detectTarget(checkout, request.changedPaths);
        if (!target)
            throw LocalWebPreviewError::noRunnableProject(noRunnableProjectSentence.toString());
        appendLog(u"target: "_s + LocalWebPreviewTargets::relativePath(target->root, checkout) + u"\n"_s,
                  run.logPath);

        std::optional<QUrl> knownURL;
        if (target->isStatic) {
            // Stored in the run before start() is called, so that a throwing start still leaves
            // failAfterCheckout a server to stop.
            run.staticServer = std::make_shared<LocalWebStaticServer>(target->root);
            run.staticServer->start();
            if (isActiveRun(run.runID))
                m_activeStaticServer = run.staticServer;
            // The port is read after start(). For a package script knownURL stays empty, and
            // waitUntilReady has the process and the log to work from.
            knownURL = localURL(run.staticServer->port());
        } else {
            run.server = co_await setUpDependenciesAndLaunch(run.runID, request, run.root, checkout, *target,
                                                             run.logPath, run.onPhase);
        }

        // Launching and waiting both suspend, so the run is tested again after each before going
        // on.
        if (!isCurrentRun(run.runID))
            throw CancellationError();
        const QUrl url = co_await waitUntilReady(knownURL, run.server, run.logPath);
        if (!isCurrentRun(run.runID))
            throw CancellationError();
        run.report(LocalWebPreviewPhase::ready);

        // Stays empty for a static preview, which has no process of its own. The session's port
        // becomes 0 if the URL names none.
        std::optional<qint32> processIdentifier;
        if (run.server && run.server->process)
            processIdentifier = static_cast<qint32>(run.server->process->processId());
        session = LocalWebPreviewSession{
            .taskID = request.taskID,
            .repositoryID = request.repositoryID,
            .pullRequestNumber = request.pullRequestNumber,
            .headSha = request.headSha,
            .url = url,
            .port = url.port(0),
            .checkoutURL = checkout,
            .logURL = run.logPath,
            .processIdentifier = processIdentifier,
        };
        // Still inside the try block, so a session that cannot be written brings the server down
        // and removes the files too.
        writeSession(*session, run.root);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await failAfterCheckout(run, failure);
        std::rethrow_exception(failure);
    }
    co_return *session;
}

// Leaves the root in place, since no checkout has begun. The exit notification goes out when
// finishRun reports that it ended this run and names a task.
void LocalWebPreviewService::failBeforeCheckout(StartRun &run, const std::exception_ptr &error)
{
    appendLogQuietly(u"\nERROR: "_s + redactedDescription(error) + u"\n"_s, run.logPath);
    const FinishedRun finished = finishRun(run.runID);
    if (finished.finished && finished.taskID)
        postExitNotification(*finished.taskID);
}

// The error is taken by value so that the frame holds it across the suspensions below. The server
// is stopped before its files are deleted.
QCoro::Task<void> LocalWebPreviewService::failAfterCheckout(StartRun &run, std::exception_ptr error)
{
    // The server this run launched: the one the launch handed back, or, when
    // the launch gave up after recording it, the one this run still holds.
    std::shared_ptr<LocalWebPreviewServerProcess> server = run.server;
    if (!server && isActiveRun(run.runID))
        server = m_activeProcess;
    if (server && server->process)
        co_await stopProcess(*server->process);
    if (run.staticServer)
        run.staticServer->stop();

    appendLogQuietly(u"\nERROR: "_s + redactedDescription(error) + u"\n"_s, run.logPath);
    // A stop followed by a new start of the same preview hands this run's
    // root (and its checkout and lock) to that start: they are its now.
    const bool takenOver = !isActiveRun(run.runID) && m_activeRoot == run.root;
    const FinishedRun finished = finishRun(run.runID);
    if (finished.finished && finished.taskID)
        postExitNotification(*finished.taskID);
    if (takenOver)
        co_return;

    // The worktree is removed through the checkout service before the folder goes, because Git
    // keeps a record of it in the user's repository that deleting the folder would leave behind.
    if (run.createdWorktree) {
        const QString worktree = *run.createdWorktree;
        co_await m_checkouts.removeWorktree(worktree);
    }
    removeQuietly(run.root);
}

} // namespace corvane
