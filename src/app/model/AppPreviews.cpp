/*
 * Decides whether a task's change can be previewed or validated on this machine, starts and stops
 * those runs, and reports outcomes to the task service. Native runs look for a branch-only
 * repository entry first and then for the canonical review; web previews look for the review first
 * and then for an unpushed primary entry. The controllers do the running and hold the state, which
 * the last methods pass on to the task pane. Coroutines that need members after an await keep a
 * QPointer to this object and test it first, so work that outlives the object does not read it.
 */
#include "app/model/AppPreviews.h"

#include "app/model/LocalWorkEnvironment.h"
#include "app/model/TaskSourceSentences.h"

#include "core/APIError.h"
#include "features/review/ReviewService.h"
#include "features/tasks/TaskService.h"
#include "local/previews/NativePreviewControllers.h"
#include "local/previews/NativePreviewService.h"
#include "local/webpreview/LocalWebPreviewController.h"
#include "local/webpreview/LocalWebPreviewService.h"
#include "local/webpreview/LocalWebPreviewTargets.h"
#include "platform/Error.h"
#include "platform/ForkBuildConfirmation.h"
#include "platform/Settle.h"
#include "platform/Text.h"
#include "records/ReviewDTO.h"

#include <QPointer>

#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

namespace {

const QString noPreviewableChange = u"This task does not have a previewable change yet."_s;
const QString webPreviewNeedsMapping =
    u"Map this repository to a verified local checkout before running Web Preview."_s;
const QString passed = u"passed"_s;
const QString failed = u"failed"_s;

QString retainedWorktreeGone(NativePreviewPlatform platform)
{
    return u"The completed local Task worktree is no longer available for "_s + displayName(platform)
        + u" Preview."_s;
}

// For a review head and a platform displayed as Mac this gives "The exact PR head built and
// launched successfully in Mac Preview."; with fromTaskBranch it opens with "The exact task
// branch" instead.
QString launchedSummary(NativePreviewPlatform platform, bool fromTaskBranch)
{
    const QString source = fromTaskBranch ? u"The exact task branch"_s : u"The exact PR head"_s;
    return source + u" built and launched successfully in "_s + displayName(platform) + u" Preview."_s;
}

QString checkoutPurpose(NativePreviewPlatform platform)
{
    // Read after " to ": "… to launch a Mac preview", "… to launch an iOS
    // Simulator preview".
    const QString name = displayName(platform);
    // The article follows the first letter, not the sound. The empty test comes first because
    // front() must not be called on an empty string.
    const bool vowel = !name.isEmpty() && QStringView(u"AEIOUaeiou").contains(name.front());
    return (vowel ? u"launch an "_s : u"launch a "_s) + name + u" preview"_s;
}

// The task's canonical review: a present, non-empty reviewId (not trimmed).
std::optional<QString> canonicalReviewID(const TaskDetailDTO &detail)
{
    // Each test guards the dereference in the next, so their order matters. Only an empty id
    // counts as absent: one made of spaces is returned and asked for as it stands.
    if (!detail.pullRequest || !detail.pullRequest->reviewId || detail.pullRequest->reviewId->isEmpty())
        return std::nullopt;
    return detail.pullRequest->reviewId;
}

bool isLocalRun(const TaskDetailDTO &detail)
{
    return detail.executionOwner == u"local"_s;
}

NativePreviewCapability unavailableOnMac(const QString &reason)
{
    return NativePreviewCapability{.availability = NativePreviewAvailability::unavailable(reason),
                                   .platform = NativePreviewPlatform::macOS};
}

// Whether a failed validation is told to the service as "failed": build,
// checkout, launch and timeout failures and anything unexpected are; a
// refusal before the build and a cancellation are not.
bool isReportableValidationFailure(const std::exception_ptr &failure)
{
    // Rethrowing is how the type behind an exception_ptr is found out. The pointer must not be
    // null, which validateAndRecord() sees to by asking only after a failure.
    try {
        std::rethrow_exception(failure);
    } catch (const NativePreviewError &error) {
        // The switch has no default, so a compiler that checks enum switches can point out a kind
        // added later. Until it is listed, such a kind falls to the return below and counts as
        // reportable.
        switch (error.kind()) {
        case NativePreviewError::Kind::checkoutFailed:
        case NativePreviewError::Kind::buildFailed:
        case NativePreviewError::Kind::launchFailed:
        case NativePreviewError::Kind::iOSPreviewCheckoutFailed:
        case NativePreviewError::Kind::iOSPreviewBuildFailed:
        case NativePreviewError::Kind::iOSPreviewLaunchFailed:
        case NativePreviewError::Kind::validationTimedOut:
            return true;
        case NativePreviewError::Kind::unavailable:
        case NativePreviewError::Kind::ambiguousBuildTargets:
        case NativePreviewError::Kind::previewAlreadyRunning:
        case NativePreviewError::Kind::previewNotRunning:
            return false;
        }
        return true;
    } catch (const CancellationError &) {
        return false;
    } catch (...) {
        return true;
    }
}

// The first primary entry whose pull request was never pushed: what a web
// preview of a task without canonical review serves.
std::optional<TaskDetailRepositoryDTO> unpushedPrimaryEntry(const TaskDetailDTO &detail)
{
    // A task without a repositories list is searched as an empty one. The first match in list
    // order wins, and a missing notPushedToGithub counts as pushed.
    const QList<TaskDetailRepositoryDTO> entries = detail.repositories.value_or(QList<TaskDetailRepositoryDTO>());
    for (const TaskDetailRepositoryDTO &entry : entries) {
        if (entry.primary && entry.pullRequest && entry.pullRequest->notPushedToGithub.value_or(false))
            return entry;
    }
    return std::nullopt;
}

// Used when the program gave no dialog: a fork's head is never built unasked.
class RefusingForkBuildConfirmation final : public ForkBuildConfirmation {
public:
    bool confirmForkBuild(const ForkBuildConfirmationRequest &) override { return false; }
};

} // namespace

AppPreviews::AppPreviews(AppPreviewsEnvironment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
    // Made before the controllers: forkBuildConfirmation() dereferences it when no dialog was
    // given, and the controllers are handed that reference as they are made.
    m_refusingForkBuildConfirmation = std::make_unique<RefusingForkBuildConfirmation>();
    const LocalWorkEnvironment &local = m_environment.localWork;
    m_nativePreviewService = std::make_unique<NativePreviewService>(local.previewTools, local.tools);
    // The preview controller first: it prunes what earlier runs left.
    m_nativePreviewController = std::make_unique<NativePreviewController>(
        *m_nativePreviewService, forkBuildConfirmation(), m_environment.urlOpener);
    m_nativeValidationController =
        std::make_unique<NativeValidationController>(*m_nativePreviewService, forkBuildConfirmation());
    m_localWebPreviewService = std::make_unique<LocalWebPreviewService>(local.tools);
    m_localWebPreviewController =
        std::make_unique<LocalWebPreviewController>(*m_localWebPreviewService, m_environment.urlOpener);
}

AppPreviews::~AppPreviews() = default;

ForkBuildConfirmation &AppPreviews::forkBuildConfirmation() const
{
    if (ForkBuildConfirmation *given = m_environment.localWork.forkBuildConfirmation)
        return *given;
    return *m_refusingForkBuildConfirmation;
}

// Callers come here only with an id that canonicalReviewID() accepted. Without a review service it
// throws a configuration error, and an error of the fetch passes on to the caller. Nothing after
// the await reads a member, so no QPointer is kept.
QCoro::Task<ReviewDTO> AppPreviews::fetchCanonicalReview(QString reviewID)
{
    ReviewService *reviews = m_environment.reviews;
    if (!reviews)
        throw APIError::configuration(taskSource::reviewServiceMissing);
    co_return co_await reviews->fetchReview(std::move(reviewID));
}

// ---- native preview capability

QCoro::Task<NativePreviewCapability> AppPreviews::nativePreviewCapability(TaskDetailDTO detail)
{
    // Taken before the first await: the object can be destroyed while the coroutine is suspended,
    // and the pointer then turns null. Here that ends in an ordinary refusal, whereas the launches
    // throw CancellationError.
    const QPointer<AppPreviews> self(this);
    if (const std::optional<TaskDetailRepositoryDTO> entry = detail.branchOnlyRepository()) {
        // Both the branch name and the commit are required: an entry with headBranch "main" and a
        // headSha of spaces is refused here, before any source folder is looked up.
        const std::optional<TaskDetailRepositoryPullRequestDTO> &branch = entry->pullRequest;
        // Trimmed, as the controllers read them.
        if (!branch || text::trimmed(branch->headBranch.value_or(QString())).isEmpty()
            || text::trimmed(branch->headSha.value_or(QString())).isEmpty())
            co_return unavailableOnMac(taskSource::branchIncomplete);
        std::optional<QString> folder = co_await m_environment.sourceRepositoryURL(entry->repository.id, entry->repository.fullName);
        if (!self)
            co_return unavailableOnMac(taskSource::branchIncomplete);
        // A source without any project says nothing about the branch.
        if (folder && !NativePreviewService::hasXcodeProject(*folder))
            folder.reset();
        co_return m_nativePreviewService->taskPreviewCapability(entry->changedFiles.value_or(QStringList()), folder,
                                                               entry->repository.fullName);
    }
    const std::optional<QString> reviewID = canonicalReviewID(detail);
    if (!reviewID)
        co_return unavailableOnMac(taskSource::noCanonicalReview);
    const ReviewDTO review = co_await fetchCanonicalReview(*reviewID);
    if (!self)
        co_return unavailableOnMac(taskSource::noCanonicalReview);
    // A task that ran elsewhere is judged from the review alone. A local run is judged with its
    // retained worktree, and when that is gone it is refused rather than judged without one.
    if (!isLocalRun(detail))
        co_return m_nativePreviewService->pullRequestPreviewCapability(review, std::nullopt);
    const std::optional<QString> worktree = m_environment.retainedTaskWorktree(detail.id);
    if (!worktree)
        co_return unavailableOnMac(retainedWorktreeGone(NativePreviewPlatform::macOS));
    co_return m_nativePreviewService->pullRequestPreviewCapability(review, worktree);
}

// ---- native preview launches

QCoro::Task<NativePreviewSession> AppPreviews::launchNativePreview(TaskDetailDTO detail, NativePreviewPlatform platform)
{
    const QPointer<AppPreviews> self(this);
    NativePreviewController &controller = *m_nativePreviewController;
    if (const std::optional<TaskDetailRepositoryDTO> entry = detail.branchOnlyRepository()) {
        // The controller checks the branch name and commit itself.
        std::optional<QString> source = co_await m_environment.sourceRepositoryURL(entry->repository.id, entry->repository.fullName);
        if (!self)
            throw CancellationError();
        // A QCoro task starts as soon as it is called, so the preview is already under way when
        // launchAndRecord() receives it; that method waits for the end and reports. The last
        // argument only picks the wording of the report.
        co_return co_await launchAndRecord(controller.launchTaskPreview(detail, *entry, std::move(source), platform),
                                           detail.id, platform, true);
    }
    // No test of self is needed after this await: requireCanonicalReview() itself throws
    // CancellationError when this object is gone, so the member reads below are reached only while
    // it lives.
    ReviewDTO review = co_await requireCanonicalReview(detail);
    std::optional<QString> worktree;
    if (isLocalRun(detail)) {
        worktree = m_environment.retainedTaskWorktree(detail.id);
        if (!worktree)
            throw NativePreviewError::unavailable(retainedWorktreeGone(platform));
    }
    // A retained worktree is previewed as it stands and is the source too.
    std::optional<QString> source = worktree;
    co_return co_await launchAndRecord(
        controller.launchPullRequestPreview(detail, std::move(review), std::move(source), worktree, platform), detail.id,
        platform, false);
}

// Takes the same two paths as launchNativePreview(), but the source is a folder from
// resolveLocalCheckout(). That gives a plain string and not an optional, so there is no missing
// folder to handle here; a failure arrives as an exception and ends the launch before the
// controller is called.
QCoro::Task<NativePreviewSession> AppPreviews::launchNativePreviewFromLocalCheckout(TaskDetailDTO detail,
                                                                                 NativePreviewPlatform platform)
{
    const QPointer<AppPreviews> self(this);
    NativePreviewController &controller = *m_nativePreviewController;
    const QString purpose = checkoutPurpose(platform);
    if (const std::optional<TaskDetailRepositoryDTO> entry = detail.branchOnlyRepository()) {
        QString folder = co_await m_environment.resolveLocalCheckout(entry->repository.id, entry->repository.fullName, purpose);
        if (!self)
            throw CancellationError();
        std::optional<QString> source(std::move(folder));
        co_return co_await launchAndRecord(controller.launchTaskPreview(detail, *entry, std::move(source), platform),
                                           detail.id, platform, true);
    }
    ReviewDTO review = co_await requireCanonicalReview(detail);
    QString folder = co_await m_environment.resolveLocalCheckout(review.repository.id, review.repository.fullName, purpose);
    if (!self)
        throw CancellationError();
    // The user's checkout, whoever ran the task: no retained worktree.
    std::optional<QString> source(std::move(folder));
    const std::optional<QString> noWorktree;
    co_return co_await launchAndRecord(
        controller.launchPullRequestPreview(detail, std::move(review), std::move(source), noWorktree, platform),
        detail.id, platform, false);
}

// Waits for a launch that its caller has already started. A failed launch throws from the first
// await, so nothing is recorded for it: previews report successes only. If this object has gone
// meanwhile, the session is still returned and just the report is dropped.
QCoro::Task<NativePreviewSession> AppPreviews::launchAndRecord(QCoro::Task<NativePreviewSession> launch, QString taskID,
                                                               NativePreviewPlatform platform, bool fromTaskBranch)
{
    const QPointer<AppPreviews> self(this);
    NativePreviewSession session = co_await std::move(launch);
    if (self)
        co_await recordLaunchedPreview(std::move(taskID), session, platform, fromTaskBranch);
    co_return session;
}

// The throwing counterpart of the check in nativePreviewCapability(): a task without a canonical
// review ends in a configuration error instead of a refusal value.
QCoro::Task<ReviewDTO> AppPreviews::requireCanonicalReview(TaskDetailDTO detail)
{
    const QPointer<AppPreviews> self(this);
    const std::optional<QString> reviewID = canonicalReviewID(detail);
    if (!reviewID)
        throw APIError::configuration(taskSource::noCanonicalReview);
    ReviewDTO review = co_await fetchCanonicalReview(*reviewID);
    if (!self)
        throw CancellationError();
    co_return review;
}

QCoro::Task<void> AppPreviews::recordLaunchedPreview(QString taskID, NativePreviewSession session,
                                                  NativePreviewPlatform platform, bool fromTaskBranch)
{
    // Without a task service the report is silently left out; validation, which treats its record
    // as part of the run, throws instead.
    TaskService *tasks = m_environment.tasks;
    if (!tasks)
        co_return;
    const std::optional<QString> summary = launchedSummary(platform, fromTaskBranch);
    // The preview runs all the same: a refused report only misses the service.
    co_await settle(
        tasks->recordPreviewVerification(std::move(taskID), session.headSha(), passed, summary, rawValue(platform)));
}

// ---- native validation

QCoro::Task<void> AppPreviews::runNativeValidation(TaskDetailDTO detail)
{
    co_await validateTask(std::move(detail));
}

QCoro::Task<NativeValidationResult> AppPreviews::validateTask(TaskDetailDTO detail)
{
    const QPointer<AppPreviews> self(this);
    NativeValidationController &controller = *m_nativeValidationController;
    const std::optional<TaskDetailRepositoryDTO> entry = detail.branchOnlyRepository();
    // A missing entry, pull request or commit gives an empty head. For example " ab12 " becomes
    // "ab12", while a headSha of spaces becomes empty and sends the task on to the review path
    // below; nativePreviewCapability() refuses such a branch instead.
    const QString branchHead =
        entry && entry->pullRequest ? text::trimmed(entry->pullRequest->headSha.value_or(QString())) : QString();
    if (entry && !branchHead.isEmpty()) {
        // Tested before the run is started: validateAndRecord() would notice a missing task
        // service too, but only after the run has ended.
        if (!m_environment.tasks)
            throw APIError::configuration(taskSource::taskServiceMissing);
        std::optional<QString> source = co_await m_environment.sourceRepositoryURL(entry->repository.id, entry->repository.fullName);
        if (!self)
            throw CancellationError();
        QCoro::Task<NativeValidationResult> run = controller.validateTaskBranch(detail, *entry, std::move(source));
        // The branch head goes along so that a failure, which brings no result of its own, can
        // still be recorded against a commit.
        co_return co_await validateAndRecord(std::move(run), detail.id, branchHead);
    }
    const std::optional<QString> reviewID = canonicalReviewID(detail);
    if (!reviewID)
        throw APIError::configuration(taskSource::noCanonicalReview);
    if (!m_environment.reviews)
        throw APIError::configuration(taskSource::reviewServiceMissing);
    if (!m_environment.tasks)
        throw APIError::configuration(taskSource::taskServiceMissing);
    ReviewDTO review = co_await fetchCanonicalReview(*reviewID);
    if (!self)
        throw CancellationError();
    std::optional<QString> source = co_await m_environment.sourceRepositoryURL(review.repository.id, review.repository.fullName);
    if (!self)
        throw CancellationError();
    // Untrimmed, as the review names it; an empty one records no failure.
    const QString reviewHead = review.pullRequest.headSha;
    // The head was copied above because the review is given up to this call and must not be read
    // afterwards.
    QCoro::Task<NativeValidationResult> run = controller.validatePullRequest(detail, std::move(review), std::move(source));
    co_return co_await validateAndRecord(std::move(run), detail.id, reviewHead);
}

QCoro::Task<NativeValidationResult> AppPreviews::validateAndRecord(QCoro::Task<NativeValidationResult> run,
                                                                QString taskID, QString startedHeadSha)
{
    const QPointer<AppPreviews> self(this);
    // settle() turns an exception into a value. That is needed because C++ allows no co_await
    // inside a catch block, and the failure has to be reported with one before it is thrown on.
    Settled<NativeValidationResult> outcome = co_await settle(std::move(run));
    const std::exception_ptr failure = outcome.failure();
    // Also null when this object went away during the run, so that m_environment is not read then.
    TaskService *tasks = self ? m_environment.tasks : nullptr;
    if (failure) {
        // A "failed" record needs a service to tell, a commit to record it against, and a failure
        // that isReportableValidationFailure() counts. A run refused because a preview was already
        // running, for example, is thrown on unrecorded.
        if (tasks && !startedHeadSha.isEmpty() && isReportableValidationFailure(failure)) {
            const std::optional<QString> summary = describeError(failure);
            // The run's own error is what the user needs to see, not the report's.
            co_await settle(tasks->recordNativeValidation(taskID, startedHeadSha, failed, summary));
        }
        std::rethrow_exception(failure);
    }
    if (!tasks)
        throw APIError::configuration(taskSource::taskServiceMissing);
    // Taken only now: past the rethrow above, the outcome is known to hold a result.
    const NativeValidationResult result = outcome.take();
    // The head built: a refused "passed" record is thrown as it stands and
    // is never followed by a "failed" one.
    const std::optional<QString> summary = result.summary;
    // The record names the commit that the run itself reports; startedHeadSha serves the failure
    // record only. This await is not settled, so the caller gets a result only once the service
    // has accepted the record.
    co_await tasks->recordNativeValidation(std::move(taskID), result.headSha, passed, summary);
    co_return NativeValidationResult(result);
}

// ---- the running preview

QCoro::Task<void> AppPreviews::bringNativePreviewToFront(QString taskID)
{
    co_await m_nativePreviewController->bringPreviewToFront(std::move(taskID));
}

QCoro::Task<void> AppPreviews::stopNativePreview(QString taskID)
{
    co_await m_nativePreviewController->stopPreview(std::move(taskID));
}

void AppPreviews::openNativePreviewBuildLog(const QString &taskID)
{
    m_nativePreviewController->openBuildLog(taskID);
}

// ---- web previews

QCoro::Task<AppPreviews::WebPreviewAvailability> AppPreviews::webPreviewAvailability(TaskDetailDTO detail)
{
    // A canonical review wins over an unpushed entry, as in startWebPreview(), so that the answer
    // and the start look at the same change. A failed fetch is thrown, not turned into an
    // unavailable answer.
    if (const std::optional<QString> reviewID = canonicalReviewID(detail)) {
        const ReviewDTO review = co_await fetchCanonicalReview(*reviewID);
        co_return LocalWebPreviewTargets::pullRequestPreviewAvailability(review);
    }
    const std::optional<TaskDetailRepositoryDTO> entry = unpushedPrimaryEntry(detail);
    if (!entry)
        co_return WebPreviewAvailability::unavailable(noPreviewableChange);
    // The dereference holds because unpushedPrimaryEntry() returns only an entry that has a pull
    // request.
    const TaskDetailRepositoryPullRequestDTO &pullRequest = *entry->pullRequest;
    const bool hasPatch = !text::trimmed(pullRequest.patch.value_or(QString())).isEmpty();
    co_return LocalWebPreviewTargets::taskPreviewAvailability(entry->changedFiles.value_or(QStringList()),
                                                              pullRequest.state, hasPatch);
}

QCoro::Task<void> AppPreviews::startWebPreview(TaskDetailDTO detail)
{
    const QPointer<AppPreviews> self(this);
    const std::optional<QString> reviewID = canonicalReviewID(detail);
    LocalWebPreviewSource source;
    if (reviewID) {
        const ReviewDTO review = co_await fetchCanonicalReview(*reviewID);
        if (!self)
            throw CancellationError();
        source = LocalWebPreviewSource{.repository = review.repository,
                                       .pullRequestNumber = static_cast<int>(review.pullRequest.number),
                                       .branch = review.pullRequest.sourceBranch,
                                       .headSha = review.pullRequest.headSha,
                                       .headRepository = review.pullRequest.headRepository,
                                       .changedPaths = {},
                                       .patch = std::nullopt};
        for (const ReviewFileDTO &file : review.files.value_or(QList<ReviewFileDTO>()))
            source.changedPaths.append(file.path);
    } else {
        const std::optional<TaskDetailRepositoryDTO> entry = unpushedPrimaryEntry(detail);
        if (!entry)
            throw APIError::configuration(noPreviewableChange);
        // Nothing was pushed, so there is no pull request number or branch to give: 0 and an empty
        // string stand in, and the change travels as the patch. A missing commit becomes an empty
        // string.
        source = LocalWebPreviewSource{.repository = entry->repository,
                                       .pullRequestNumber = 0,
                                       .branch = QString(),
                                       .headSha = entry->pullRequest->headSha.value_or(QString()),
                                       .headRepository = std::nullopt,
                                       .changedPaths = entry->changedFiles.value_or(QStringList()),
                                       .patch = entry->pullRequest->patch};
    }
    // Only the mapped checkout counts (never the shared cache), and it must
    // verify before anything, a credential above all, is handed out.
    const std::optional<QString> checkout =
        co_await m_environment.verifiedMappedCheckout(source.repository.id, source.repository.fullName);
    if (!self)
        throw CancellationError();
    if (!checkout)
        throw APIError::configuration(webPreviewNeedsMapping);
    // A pull request is fetched with a short-lived credential of its own; a
    // task's unpushed change needs none.
    std::optional<QString> gitToken;
    if (reviewID) {
        ReviewService *reviews = m_environment.reviews;
        if (!reviews)
            throw APIError::configuration(taskSource::reviewServiceMissing);
        const WebPreviewGitCredential credential = co_await reviews->issueWebPreviewCredential(*reviewID);
        if (!self)
            throw CancellationError();
        gitToken = credential.gitToken;
    }
    LocalWebPreviewController &controller = *m_localWebPreviewController;
    // One folder fills two parameters: the verified mapped checkout is passed both as the source
    // repository and as the checkout.
    const std::optional<QString> sourceRepository = checkout;
    QCoro::Task<void> starting =
        controller.startPreview(std::move(detail), std::move(source), sourceRepository, checkout, std::move(gitToken));
    co_await std::move(starting);
}

void AppPreviews::openWebPreviewInBrowser(const QString &taskID)
{
    m_localWebPreviewController->openInBrowser(taskID);
}

QCoro::Task<void> AppPreviews::stopWebPreview(QString taskID)
{
    QCoro::Task<void> stopping = m_localWebPreviewController->stopPreview(std::move(taskID));
    co_await std::move(stopping);
}

void AppPreviews::openWebPreviewLog(const QString &taskID)
{
    m_localWebPreviewController->openLog(taskID);
}

// ---- what the task detail pane reads

std::optional<NativePreviewCapability> AppPreviews::branchPreviewCapability(const TaskDetailDTO &detail,
                                                                           const NativePreviewService *service)
{
    // Unlike nativePreviewCapability() this answers without waiting: it looks up no folder and
    // does not test the branch name or the commit. The two can therefore differ for the same task,
    // for instance when the entry has no headSha.
    const std::optional<TaskDetailRepositoryDTO> branchOnly = detail.branchOnlyRepository();
    if (!branchOnly || !service)
        return std::nullopt;
    const QStringList changed = branchOnly->changedFiles.value_or(QList<QString>());
    return service->taskPreviewCapability(changed, std::nullopt, branchOnly->repository.fullName);
}

std::optional<NativePreviewCapability> AppPreviews::branchPreviewCapability(const TaskDetailDTO &detail) const
{
    // The service is made in the constructor, so an empty answer from here means that the task has
    // no branch-only repository.
    return branchPreviewCapability(detail, m_nativePreviewService.get());
}

NativePreviewState AppPreviews::nativePreviewState() const
{
    return m_nativePreviewController->state();
}

bool AppPreviews::isNativePreviewBusy() const
{
    return m_nativePreviewController->isBusy();
}

NativeValidationState AppPreviews::nativeValidationState() const
{
    return m_nativeValidationController->state();
}

std::optional<QString> AppPreviews::nativeValidationUnavailable() const
{
    // An empty optional is the good answer: Xcode was found. A value is the sentence that says why
    // validation cannot run.
    if (m_nativePreviewService->isXcodeAvailable())
        return std::nullopt;
    return nativePreview::xcodeMissing;
}

// This form drops the session, so progress has to be followed through nativePreviewState(); errors
// still reach the caller. The two-argument call below picks the overload that returns the session,
// not this one.
QCoro::Task<void> AppPreviews::launchNativePreview(TaskDetailDTO detail, NativePreviewPlatform platform,
                                                   bool fromLocalCheckout)
{
    if (fromLocalCheckout)
        co_await launchNativePreviewFromLocalCheckout(std::move(detail), platform);
    else
        co_await launchNativePreview(std::move(detail), platform);
}

LocalWebPreviewState AppPreviews::localWebPreviewState() const
{
    return m_localWebPreviewController->state();
}

bool AppPreviews::isLocalWebPreviewBusy() const
{
    return m_localWebPreviewController->isBusy();
}

bool AppPreviews::isWebPreviewRecoveryFinished() const
{
    return m_localWebPreviewController->isRecoveryFinished();
}

void AppPreviews::adoptRunningWebPreview(const QString &taskID)
{
    m_localWebPreviewController->adoptRunningPreview(taskID);
}

// Each connection keeps its own copy of onChange and ends when the receiver is destroyed. The
// callback is not told which controller changed, so it has to read the states anew. A second call
// with the same receiver adds another set of connections, and onChange then runs twice for one
// change.
void AppPreviews::observePreviews(QObject *receiver, std::function<void()> onChange)
{
    connect(m_nativePreviewController.get(), &NativePreviewController::stateChanged, receiver, onChange);
    connect(m_nativeValidationController.get(), &NativeValidationController::stateChanged, receiver, onChange);
    connect(m_localWebPreviewController.get(), &LocalWebPreviewController::stateChanged, receiver, onChange);
    connect(m_localWebPreviewController.get(), &LocalWebPreviewController::recoveryFinished, receiver, onChange);
}

} // namespace corvane
