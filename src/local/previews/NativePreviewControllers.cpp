/*
 * Starts native previews and validations on a service and publishes the progress of a run as one
 * state per controller. A start takes the same path in both controllers: eligibility checks, a
 * question when the head lies in a fork, then a coroutine that takes a new generation token,
 * publishes preparing, awaits the service and publishes the outcome. Phase reports arrive through
 * callbacks meanwhile and count only while isLive accepts their token and task. Refusals are
 * thrown before the state changes, so a rejected start leaves the last published state alone. The
 * free functions build the requests, detect forks and read log locations out of errors.
 */
#include "NativePreviewControllers.h"

#include "core/NativeActionMessageMapper.h"
#include "local/previews/NativePreviewService.h"
#include "platform/ChangeNotification.h"
#include "platform/Error.h"
#include "platform/ForkBuildConfirmation.h"
#include "platform/Settle.h"
#include "platform/UrlOpener.h"

#include <QPointer>

#include <QCoro/QCoroSignal>

#include <exception>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace nativePreview {

QString buildingMessage(NativePreviewPlatform platform)
{
    return u"Building the task’s "_s + displayName(platform) + u" app…"_s;
}

QString launchFallback(NativePreviewPlatform platform)
{
    return u"The "_s + displayName(platform) + u" preview could not be started. Open the build log for details."_s;
}

QString pullRequestNotEligible(NativePreviewPlatform platform)
{
    return u"This pull request is not eligible for a local "_s + displayName(platform) + u" preview."_s;
}

QString taskNotEligible(NativePreviewPlatform platform)
{
    return u"This task is not eligible for a local "_s + displayName(platform) + u" preview."_s;
}

QString forkBuildDeclined(const QString &purpose, const QString &headRepository, const QString &headSha)
{
    // Only the first seven characters of the commit are shown: "1a2b3c4d5e6f" becomes "1a2b3c4". A
    // shorter text is shown whole.
    return u"The "_s + purpose + u" of "_s + headRepository + u" at "_s + headSha.left(7) + u" was not started."_s;
}

} // namespace nativePreview

namespace {

// These words serve twice: they go into the question put to the user and into the refusal
// sentence, as in "The validation of owner/fork at 1a2b3c4 was not started."
const QString previewPurpose = u"preview"_s;
const QString validationPurpose = u"validation"_s;

using ForkHead = std::pair<QString, QString>;

// The fork that holds the request's head, when it is not the task's own
// repository ("Owner/App" and "owner/app" are the same repository).
std::optional<QString> forkOf(const NativePreviewRequest &request)
{
    // A missing, blank or matching head repository gives nullopt, and then no question is asked. A
    // name that differs comes back trimmed but in its own spelling, because it is shown to the
    // user; lower-casing is left to the key in confirmFork.
    if (!request.headRepository)
        return std::nullopt;
    const QString head = request.headRepository->trimmed();
    if (head.isEmpty() || head.compare(request.repositoryFullName.trimmed(), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return head;
}

// Asks once per fork and commit; a refusal throws before anything starts.
void confirmFork(ForkBuildConfirmation &confirmation, QSet<ForkHead> &confirmed, const NativePreviewRequest &request,
                 const QString &purpose)
{
    const std::optional<QString> fork = forkOf(request);
    if (!fork)
        return;
    const QString headSha = request.headSha.trimmed();
    // Both parts are lower-cased so that spelling cannot cause a second question: "Owner/Fork" at
    // "1A2B" and "owner/fork" at "1a2b" give the same key. A new commit in the same fork gives a
    // new key and is asked about again.
    const ForkHead key{fork->toLower(), headSha.toLower()};
    if (confirmed.contains(key))
        return;
    const ForkBuildConfirmationRequest question{
        .headRepository = *fork,
        .headSha = headSha,
        .repositoryFullName = request.repositoryFullName,
        .purpose = purpose,
    };
    if (!confirmation.confirmForkBuild(question))
        throw NativePreviewError::unavailable(nativePreview::forkBuildDeclined(purpose, *fork, headSha));
    // Reached only after the user agreed. A refusal is not remembered, so the next attempt for the
    // same fork and commit asks again.
    confirmed.insert(key);
}

void requireXcode(const NativePreviewService &service)
{
    if (!service.isXcodeAvailable())
        throw NativePreviewError::unavailable(nativePreview::xcodeMissing);
}

// The branch and commit of a branch-only entry, trimmed; throws the
// branch-ready sentence when either is missing.
std::pair<QString, QString> branchOnlyHead(const TaskDetailRepositoryDTO &entry)
{
    const std::optional<TaskDetailRepositoryPullRequestDTO> &pullRequest = entry.pullRequest;
    // A missing pull request or a missing field turns into an empty string here, so the single
    // test below covers absent, blank and whitespace-only values alike.
    const QString branch = pullRequest ? pullRequest->headBranch.value_or(QString()).trimmed() : QString();
    const QString headSha = pullRequest ? pullRequest->headSha.value_or(QString()).trimmed() : QString();
    // Passing this test also guarantees that entry.pullRequest holds a value, which
    // taskBranchRequest relies on when it dereferences it.
    if (!pullRequest || !pullRequest->isBranchOnly() || branch.isEmpty() || headSha.isEmpty())
        throw NativePreviewError::unavailable(nativePreview::branchReadyIncomplete);
    return {branch, headSha};
}

// A folder that shows nothing to build is judged as if none was given.
std::optional<QString> folderForEligibility(const std::optional<QString> &sourceRepository)
{
    // Affects the judgement only. The launch and validation methods still put the caller's
    // original folder into the request.
    if (sourceRepository && NativePreviewService::hasXcodeProject(*sourceRepository))
        return sourceRepository;
    return std::nullopt;
}

QStringList changedPaths(const ReviewDTO &review)
{
    // A review without a file list gives an empty list, the same as a review whose list is empty.
    QStringList paths;
    if (review.files) {
        for (const ReviewFileDTO &file : *review.files)
            paths.append(file.path);
    }
    return paths;
}

// Fills a request from the review's own head. The folders are moved in, so the callers must finish
// their capability check, which reads sourceRepository, before they call this.
NativePreviewRequest pullRequestRequest(const TaskDetailDTO &task, const RepositorySummaryDTO &repository,
                                        const ReviewDTO &review, std::optional<QString> sourceRepository,
                                        std::optional<QString> retainedTaskWorktree, NativePreviewPlatform platform)
{
    return NativePreviewRequest{
        .sourceRepository = std::move(sourceRepository),
        .retainedTaskWorktree = std::move(retainedTaskWorktree),
        .repositoryID = repository.id,
        .repositoryFullName = repository.fullName,
        .taskID = task.id,
        .pullRequestNumber = review.pullRequest.number,
        .sourceBranch = review.pullRequest.sourceBranch,
        .headSha = review.pullRequest.headSha,
        .headRepository = review.pullRequest.headRepository,
        .branchOnly = false,
        .changedPaths = changedPaths(review),
        .platform = platform,
    };
}

// Precondition: entry.pullRequest holds a value. Both callers get `head` from branchOnlyHead
// first, which throws otherwise. A branch-only request carries pull request number 0 together with
// branchOnly = true, and no retained worktree.
NativePreviewRequest taskBranchRequest(const TaskDetailDTO &task, const TaskDetailRepositoryDTO &entry,
                                       std::pair<QString, QString> head, std::optional<QString> sourceRepository,
                                       NativePreviewPlatform platform)
{
    return NativePreviewRequest{
        .sourceRepository = std::move(sourceRepository),
        .retainedTaskWorktree = std::nullopt,
        .repositoryID = entry.repository.id,
        .repositoryFullName = entry.repository.fullName,
        .taskID = task.id,
        .pullRequestNumber = 0,
        .sourceBranch = std::move(head.first),
        .headSha = std::move(head.second),
        .headRepository = entry.pullRequest->headRepository,
        .branchOnly = true,
        .changedPaths = entry.changedFiles.value_or(QList<QString>()),
        .platform = platform,
    };
}

std::optional<QUrl> previewBuildLog(const NativePreviewRequest &request)
{
    // The location is a convenience, so a failure to work out the preview folder means "no log
    // known" and must not stop the launch. The URL only names the place; whether the file exists
    // is not checked.
    try {
        return QUrl::fromLocalFile(NativePreviewService::previewDirectory(request) + u"/build.log"_s);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Rethrowing is the standard way to look inside an exception_ptr. The pointer must not be null,
// since rethrow_exception requires a real exception; the callers get here only when the run gave
// no value. Errors of other types carry no log and give nullopt.
std::optional<QUrl> buildLogOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NativePreviewError &previewError) {
        return previewError.buildLogURL();
    } catch (...) {
        return std::nullopt;
    }
}

// Has the same precondition as buildLogOf: `error` must not be null. It lets a cancelled
// validation end as idle where other errors end as failed.
bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// ---- NativePreviewController ----

NativePreviewController::NativePreviewController(NativePreviewService &service,
                                                 ForkBuildConfirmation &forkConfirmation, UrlOpener &urlOpener,
                                                 QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_forkConfirmation(forkConfirmation)
    , m_urlOpener(urlOpener)
{
    // The validation folders go first and at once: the removal of stale
    // previews waits on tools, and a validation started meanwhile must not
    // lose its folder to this clean-up.
    NativePreviewService::cleanUpStaleValidations();
    // Runs on by itself; a launch waits for it.
    runStartUpCleanUp();
}

NativePreviewController::~NativePreviewController() = default;

bool NativePreviewController::isBusy() const
{
    // There is no default case, so a compiler can warn when a phase is added and not sorted into
    // busy or free. The return after the switch serves values outside the enumerators.
    switch (m_state.phase) {
    case NativePreviewPhase::preparing:
    case NativePreviewPhase::building:
    case NativePreviewPhase::running:
        return true;
    case NativePreviewPhase::idle:
    case NativePreviewPhase::failed:
        return false;
    }
    return false;
}

void NativePreviewController::publish(NativePreviewState state)
{
    // Every later change of m_state in this class comes through here, so observers have one signal
    // to follow.
    assign(this, m_state, std::move(state), &NativePreviewController::stateChanged);
}

QCoro::Task<void> NativePreviewController::runStartUpCleanUp()
{
    // The coroutine can outlast the controller. After each suspension the guarded pointer has to
    // be tested before a member is touched.
    const QPointer<NativePreviewController> self(this);
    // It reports no failure; whatever escapes must not keep launches waiting.
    co_await settle(m_service.removeStalePreviews());
    if (!self)
        co_return;
    // The flag is set before the signal. A slot that starts a launch directly from the signal then
    // sees the clean-up as finished; in the other order that launch would wait for a signal that
    // is not sent again.
    m_startUpCleanUpFinished = true;
    Q_EMIT startUpCleanUpFinished();
}

QCoro::Task<NativePreviewSession> NativePreviewController::launchPullRequestPreview(
    TaskDetailDTO task, ReviewDTO review, std::optional<QString> sourceRepository,
    std::optional<QString> retainedTaskWorktree, NativePreviewPlatform platform)
{
    // The checks run from the machine, through the pull request and the platform, to the task and
    // the busy state, and the first one that fails decides the message. Task, review and folders
    // are taken by value, so they live in the coroutine frame while the launch is suspended.
    requireXcode(m_service);
    const NativePreviewCapability capability = m_service.pullRequestPreviewCapability(review, sourceRepository);
    if (!capability.availability.isReady())
        throw NativePreviewError::unavailable(capability.availability.reason);
    if (capability.platform != platform)
        throw NativePreviewError::unavailable(nativePreview::pullRequestNotEligible(platform));
    if (!task.repository)
        throw NativePreviewError::unavailable(nativePreview::missingRepositoryForPreview);
    // Tested before the fork question so that the user is not asked about a launch that cannot
    // start. confirmForkBuildIfNeeded tests it again afterwards.
    if (isBusy())
        throw NativePreviewError::previewAlreadyRunning();

    NativePreviewRequest request = pullRequestRequest(task, *task.repository, review, std::move(sourceRepository),
                                                      std::move(retainedTaskWorktree), platform);
    confirmForkBuildIfNeeded(request);
    // A QCoro task starts at once: performLaunch runs to its first suspension before this call
    // returns. The preparing state is therefore published without a return to the event loop after
    // the last busy check, and a second launch cannot slip in between.
    QCoro::Task<NativePreviewSession> launch = performLaunch(std::move(request), task.id, platform);
    co_return co_await std::move(launch);
}

QCoro::Task<NativePreviewSession> NativePreviewController::launchTaskPreview(TaskDetailDTO task,
                                                                             TaskDetailRepositoryDTO entry,
                                                                             std::optional<QString> sourceRepository,
                                                                             NativePreviewPlatform platform)
{
    requireXcode(m_service);
    // Runs before the capability check, so an incomplete branch entry gets the branch-ready
    // sentence even when its files would not be eligible either.
    std::pair<QString, QString> head = branchOnlyHead(entry);
    const QStringList paths = entry.changedFiles.value_or(QList<QString>());
    const NativePreviewCapability capability = m_service.taskPreviewCapability(
        paths, folderForEligibility(sourceRepository), entry.repository.fullName);
    if (!capability.availability.isReady())
        throw NativePreviewError::unavailable(capability.availability.reason);
    if (capability.platform != platform)
        throw NativePreviewError::unavailable(nativePreview::taskNotEligible(platform));
    if (isBusy())
        throw NativePreviewError::previewAlreadyRunning();

    // The request gets the folder as the caller gave it, even when folderForEligibility left it
    // out of the check above.
    NativePreviewRequest request =
        taskBranchRequest(task, entry, std::move(head), std::move(sourceRepository), platform);
    confirmForkBuildIfNeeded(request);
    QCoro::Task<NativePreviewSession> launch = performLaunch(std::move(request), task.id, platform);
    co_return co_await std::move(launch);
}

void NativePreviewController::confirmForkBuildIfNeeded(const NativePreviewRequest &request)
{
    confirmFork(m_forkConfirmation, m_confirmedForkHeads, request, previewPurpose);
    // The question is modal: another launch may have started while it was open.
    if (isBusy())
        throw NativePreviewError::previewAlreadyRunning();
}

bool NativePreviewController::isLive(Generation::Token launch, const QString &taskID) const
{
    // Each test drops a different late report. The stored token is cleared when its launch ends,
    // so a phase that arrives after the outcome fails the first test even if no newer launch has
    // begun. The generation rejects a launch that a newer one has replaced, and the task id
    // rejects one whose state now belongs to another task.
    return m_liveLaunch && *m_liveLaunch == launch && m_launchGeneration.isCurrent(launch)
        && m_state.taskID == taskID;
}

QCoro::Task<NativePreviewSession> NativePreviewController::performLaunch(NativePreviewRequest request, QString taskID,
                                                                         NativePreviewPlatform platform)
{
    // Advancing first makes the tokens of earlier launches stale. The new token is stored before
    // the state is published, so the launch already counts as live when observers react to
    // preparing.
    m_launchGeneration.advance();
    const Generation::Token launch = m_launchGeneration.current();
    m_liveLaunch = launch;
    // Taken now because the request is moved into the service further down. It is also the
    // fallback when a failure names no log of its own.
    const std::optional<QUrl> folderLog = previewBuildLog(request);
    publish(NativePreviewState{
        .phase = NativePreviewPhase::preparing,
        .taskID = taskID,
        .message = nativePreview::preparingMessage,
        .session = std::nullopt,
        .buildLogURL = folderLog,
    });

    const QPointer<NativePreviewController> self(this);
    // The wait depends on the flag because the signal is sent once per controller; waiting for it
    // after the clean-up has ended would never finish. The state already says preparing during the
    // wait, so isBusy refuses further launches.
    if (!m_startUpCleanUpFinished)
        co_await qCoro(this, &NativePreviewController::startUpCleanUpFinished);

    // The callback holds a guarded pointer and copies instead of `this` and references, so a
    // report that comes after the controller or this coroutine has gone does no harm.
    NativePreviewService::PreviewPhaseCallback onPhase = [self, launch, taskID, platform](NativePreviewPhase phase) {
        if (self)
            self->applyLaunchPhase(launch, taskID, platform, phase);
    };
    QCoro::Task<NativePreviewSession> launching = m_service.launchPreview(std::move(request), std::move(onPhase));
    // settle turns the result or the exception into a value. That lets the state be published
    // first and the original outcome be handed to the caller at the end.
    Settled<NativePreviewSession> launched = co_await settle(std::move(launching));
    const std::exception_ptr failure = launched.failure();
    const std::optional<NativePreviewSession> &session = launched.value();

    if (self) {
        // Must be read before the reset below, because isLive needs the stored token.
        const bool current = isLive(launch, taskID);
        // Clears the token only if it is still this launch's own. If launch 2 has begun while
        // launch 1 was ending, launch 1 must leave the token of launch 2 in place. Clearing it
        // before publishing also means that a phase reported from now on cannot overwrite the
        // outcome.
        if (m_liveLaunch && *m_liveLaunch == launch)
            m_liveLaunch.reset();
        if (current && session) {
            publish(NativePreviewState{
                .phase = NativePreviewPhase::running,
                .taskID = taskID,
                .message = nativePreview::runningMessage,
                .session = session,
                .buildLogURL = session->buildLogURL(),
            });
        } else if (current) {
            // The log named by the error comes first, since it belongs to this very failure. The
            // expected place in the preview folder is used only when the error names none.
            std::optional<QUrl> log = buildLogOf(failure);
            if (!log)
                log = folderLog;
            publish(NativePreviewState{
                .phase = NativePreviewPhase::failed,
                .taskID = taskID,
                .message = NativeActionMessageMapper::message(failure, nativePreview::launchFallback(platform)),
                .session = std::nullopt,
                .buildLogURL = log,
            });
        }
    }
    // Runs even when the launch was replaced or the controller is gone: the caller still gets the
    // session or the original exception. It comes last because `session` refers into `launched`.
    co_return launched.take();
}

void NativePreviewController::applyLaunchPhase(Generation::Token launch, const QString &taskID,
                                               NativePreviewPlatform platform, NativePreviewPhase phase)
{
    // Only a run that still lasts moves the state, and only through the
    // phases of a run: a report can never replace an outcome.
    if (!isLive(launch, taskID))
        return;
    if (phase != NativePreviewPhase::preparing && phase != NativePreviewPhase::building
        && phase != NativePreviewPhase::running)
        return;
    // The session and log location are kept from the present state, so the log published with
    // preparing stays reachable through openBuildLog while the phases change.
    publish(NativePreviewState{
        .phase = phase,
        .taskID = taskID,
        .message = phase == NativePreviewPhase::building ? nativePreview::buildingMessage(platform)
                                                         : nativePreview::preparingMessage,
        .session = m_state.session,
        .buildLogURL = m_state.buildLogURL,
    });
}

QCoro::Task<void> NativePreviewController::bringPreviewToFront(QString taskID)
{
    // A matching task is not enough: while a preview is being prepared or built, and after it
    // failed, the state holds no session and the call throws.
    if (m_state.taskID != taskID || !m_state.session)
        throw NativePreviewError::previewNotRunning();
    // A copy, because the state may be replaced while the service is still working with the
    // session.
    NativePreviewSession session = *m_state.session;
    QCoro::Task<void> bringing = m_service.bringPreviewToFront(std::move(session));
    co_await std::move(bringing);
}

QCoro::Task<void> NativePreviewController::stopPreview(QString taskID)
{
    if (m_state.taskID != taskID || !m_state.session)
        throw NativePreviewError::previewNotRunning();
    NativePreviewSession session = *m_state.session;
    const QPointer<NativePreviewController> self(this);
    QCoro::Task<void> stopping = m_service.stopPreview(std::move(session));
    // If stopping fails, the exception leaves from here and the state keeps its session, so the
    // user can try again. Until the stop succeeds the running phase also keeps isBusy true and
    // blocks a new launch.
    co_await std::move(stopping);
    if (self)
        publish(NativePreviewState::idle());
}

void NativePreviewController::openBuildLog(const QString &taskID)
{
    if (m_state.taskID != taskID || !m_state.buildLogURL)
        return;
    // The desktop's answer changes nothing here.
    m_urlOpener.open(*m_state.buildLogURL);
}

// ---- NativeValidationController ----

NativeValidationController::NativeValidationController(NativePreviewService &service,
                                                       ForkBuildConfirmation &forkConfirmation, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_forkConfirmation(forkConfirmation)
{
}

NativeValidationController::~NativeValidationController() = default;

bool NativeValidationController::isBusy() const
{
    // Passed and failed are free, so a new validation can follow either at once. A preview
    // differs: its successful outcome is running, which stays busy until it is stopped.
    switch (m_state.phase) {
    case NativeValidationPhase::preparing:
    case NativeValidationPhase::building:
    case NativeValidationPhase::saving:
        return true;
    case NativeValidationPhase::idle:
    case NativeValidationPhase::passed:
    case NativeValidationPhase::failed:
        return false;
    }
    return false;
}

void NativeValidationController::publish(NativeValidationState state)
{
    assign(this, m_state, std::move(state), &NativeValidationController::stateChanged);
}

QCoro::Task<NativeValidationResult> NativeValidationController::validatePullRequest(
    TaskDetailDTO task, ReviewDTO review, std::optional<QString> sourceRepository)
{
    requireXcode(m_service);
    const NativePreviewAvailability availability =
        m_service.pullRequestValidationCapability(review, sourceRepository);
    if (!availability.isReady())
        throw NativePreviewError::unavailable(availability.reason);
    if (!task.repository)
        throw NativePreviewError::unavailable(nativePreview::missingRepositoryForValidation);
    // The commit is required here by an explicit test, since a validation result is tied to one
    // commit. A commit of only spaces counts as missing.
    if (review.pullRequest.headSha.trimmed().isEmpty())
        throw NativePreviewError::unavailable(nativePreview::missingHeadCommit);
    // Looks at this controller's own state only; a running preview does not make a validation busy
    // here.
    if (isBusy())
        throw NativePreviewError::previewAlreadyRunning();

    // Validation passes no retained worktree and fixes the platform to macOS, so unlike a preview
    // launch there is no requested platform to compare.
    NativePreviewRequest request = pullRequestRequest(task, *task.repository, review, std::move(sourceRepository),
                                                      std::nullopt, NativePreviewPlatform::macOS);
    confirmForkBuildIfNeeded(request);
    QCoro::Task<NativeValidationResult> run = performValidation(std::move(request), task.id);
    co_return co_await std::move(run);
}

QCoro::Task<NativeValidationResult> NativeValidationController::validateTaskBranch(
    TaskDetailDTO task, TaskDetailRepositoryDTO entry, std::optional<QString> sourceRepository)
{
    requireXcode(m_service);
    // As in launchTaskPreview, this must come before the request is built, because it proves that
    // the entry has a pull request.
    std::pair<QString, QString> head = branchOnlyHead(entry);
    const QStringList paths = entry.changedFiles.value_or(QList<QString>());
    // Only the message counts here; validation always builds for the Mac.
    const NativePreviewCapability capability = m_service.taskPreviewCapability(
        paths, folderForEligibility(sourceRepository), entry.repository.fullName);
    if (!capability.availability.isReady())
        throw NativePreviewError::unavailable(capability.availability.reason);
    if (isBusy())
        throw NativePreviewError::previewAlreadyRunning();

    NativePreviewRequest request = taskBranchRequest(task, entry, std::move(head), std::move(sourceRepository),
                                                     NativePreviewPlatform::macOS);
    confirmForkBuildIfNeeded(request);
    QCoro::Task<NativeValidationResult> run = performValidation(std::move(request), task.id);
    co_return co_await std::move(run);
}

// Only passes the wish on to the service and leaves the state alone. The state becomes idle when
// the run ends with CancellationError in performValidation, so isBusy stays true until the service
// has really let go.
void NativeValidationController::cancelValidation()
{
    if (isBusy())
        m_service.cancelValidation();
}

void NativeValidationController::confirmForkBuildIfNeeded(const NativePreviewRequest &request)
{
    // The allowed heads are kept per controller, so leave given for a preview does not cover a
    // validation of the same commit.
    confirmFork(m_forkConfirmation, m_confirmedForkHeads, request, validationPurpose);
    // Repeats the callers' test because another validation may have started while the user was
    // being asked.
    if (isBusy())
        throw NativePreviewError::previewAlreadyRunning();
}

bool NativeValidationController::isLive(Generation::Token run, const QString &taskID) const
{
    // Works as in the preview controller: the stored token ends with its run, the generation
    // rejects replaced runs, and the task id rejects a state that belongs to another task.
    return m_liveRun && *m_liveRun == run && m_validationGeneration.isCurrent(run) && m_state.taskID == taskID;
}

QCoro::Task<NativeValidationResult> NativeValidationController::performValidation(NativePreviewRequest request,
                                                                                  QString taskID)
{
    m_validationGeneration.advance();
    const Generation::Token run = m_validationGeneration.current();
    m_liveRun = run;
    // Copied before the request is moved into the service; the phase reports and a failed outcome
    // still need the commit.
    const QString headSha = request.headSha;
    publish(NativeValidationState{
        .phase = NativeValidationPhase::preparing,
        .taskID = taskID,
        .message = nativePreview::preparingMessage,
        .headSha = headSha,
        .buildLogURL = std::nullopt,
    });

    const QPointer<NativeValidationController> self(this);
    // Captures copies and a guarded pointer, so a report may arrive after this coroutine has ended
    // or the controller has been destroyed.
    NativePreviewService::ValidationPhaseCallback onPhase = [self, run, taskID,
                                                             headSha](NativeValidationPhase phase) {
        if (self)
            self->applyValidationPhase(run, taskID, headSha, phase);
    };
    QCoro::Task<NativeValidationResult> running = m_service.runValidation(std::move(request), std::move(onPhase));
    Settled<NativeValidationResult> validated = co_await settle(std::move(running));
    const std::exception_ptr failure = validated.failure();
    const std::optional<NativeValidationResult> &result = validated.value();

    if (self) {
        // The order matters as in performLaunch: judge first, then clear the token, then publish.
        // The token is cleared only when it is this run's own.
        const bool current = isLive(run, taskID);
        if (m_liveRun && *m_liveRun == run)
            m_liveRun.reset();
        if (current && result) {
            // Message, commit and log come from the result itself and not from the request, so the
            // state shows what the service reports as validated.
            publish(NativeValidationState{
                .phase = NativeValidationPhase::passed,
                .taskID = taskID,
                .message = result->summary,
                .headSha = result->headSha,
                .buildLogURL = result->logURL,
            });
        } else if (current && isCancellation(failure)) {
            // Has to be tested before the general failure branch, or a cancelled run would appear
            // as failed. The caller still receives the CancellationError from the take below.
            publish(NativeValidationState::idle());
        } else if (current) {
            // The log is the one the error names, if any. There is no fallback location as for a
            // preview, so the state of a failed validation may have no log.
            publish(NativeValidationState{
                .phase = NativeValidationPhase::failed,
                .taskID = taskID,
                .message = NativeActionMessageMapper::message(failure, nativePreview::validationFallback),
                .headSha = headSha,
                .buildLogURL = buildLogOf(failure),
            });
        }
    }
    // Returns the result or rethrows the original exception, also for a run whose outcome was no
    // longer published.
    co_return validated.take();
}

void NativeValidationController::applyValidationPhase(Generation::Token run, const QString &taskID,
                                                      const QString &headSha, NativeValidationPhase phase)
{
    // Drops reports from a run that has ended or been replaced; without it a late "saving" could
    // overwrite passed and leave the controller busy with no run left to end it.
    if (!isLive(run, taskID))
        return;
    QString message;
    switch (phase) {
    case NativeValidationPhase::preparing:
        message = nativePreview::preparingMessage;
        break;
    case NativeValidationPhase::building:
        message = nativePreview::validationBuildingMessage;
        break;
    case NativeValidationPhase::saving:
        message = nativePreview::validationSavingMessage;
        break;
    case NativeValidationPhase::idle:
    case NativeValidationPhase::passed:
    case NativeValidationPhase::failed:
        // Outcomes come from the run's own end, never from a report.
        return;
    }
    // The commit comes from the callback's copy, so it stays the one this run was started with.
    publish(NativeValidationState{
        .phase = phase,
        .taskID = taskID,
        .message = message,
        .headSha = headSha,
        .buildLogURL = m_state.buildLogURL,
    });
}

} // namespace corvane
