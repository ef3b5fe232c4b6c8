/*
 * Runs the sheet's operations as coroutines. Prepare, Refresh, Ship and Resolve share one shape:
 * raise a busy flag, clear the error sentence, await the service through settle(), stop if the
 * model has closed or gone, then store the batch or a failure sentence and lower the flag.
 * setRelease is the one place where m_release changes, so it also passes a local-resolution
 * manifest to the resolver. The resolver answers through localProgressChanged, which redraws and,
 * once the attempt has ended, reads the batch again. The setters emit changed(), after which the
 * row functions give their new values.
 */
#include "features/releases/ShipTogetherModel.h"

#include "core/NativeActionMessageMapper.h"
#include "features/releases/LocalReleaseResolver.h"
#include "features/releases/ReleaseService.h"
#include "platform/DetachedTask.h"
#include "platform/Error.h"
#include "platform/Settle.h"
#include "platform/SystemLog.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace corvane {

namespace {

const Logger &shipTogetherLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("ship-together"));
    return instance;
}

// The resolution's state is compared as text. A value not listed here counts as neither under way,
// resolved nor failed, so it also ends the follow in resolveConflicts.
const QString idleStatus = QStringLiteral("idle");
const QString queuedStatus = QStringLiteral("queued");
const QString runningStatus = QStringLiteral("running");
const QString succeededStatus = QStringLiteral("succeeded");
const QString failedStatus = QStringLiteral("failed");

bool isResolutionUnderway(const QString &status)
{
    return status == queuedStatus || status == runningStatus;
}

// Keeps the order of first appearance: a, b, a becomes a, b.
void appendOnce(QStringList &list, const QString &value)
{
    if (!list.contains(value))
        list.append(value);
}

// Sent and forgotten: the sheet is gone by the time it answers, so it holds
// nothing of the model.
QCoro::Task<void> sendCancel(ReleaseService &service, QString releaseID)
{
    try {
        co_await service.cancelRelease(std::move(releaseID));
    } catch (...) {
        // The batch expires on the service; nobody is left to tell.
    }
}

} // namespace

ShipTogetherModel::ShipTogetherModel(QList<TaskDTO> taskSummaries, ReleaseService &service,
                                     std::function<void()> onFinished, ShipTogetherModelEnvironment environment,
                                     QObject *parent)
    : QObject(parent),
      m_taskSummaries(std::move(taskSummaries)),
      m_service(service),
      m_onFinished(std::move(onFinished)),
      m_environment(std::move(environment))
{
    // Read once, here: a resolver set on the service later does not reach a sheet that is already
    // open.
    m_resolver = m_service.localResolver();
    if (m_resolver)
        connect(m_resolver, &LocalReleaseResolver::progressChanged, this, &ShipTogetherModel::localProgressChanged);
}

ShipTogetherModel::~ShipTogetherModel()
{
    // Runs while the members and the QObject base still exist, when a QPointer to this is not yet
    // null. A coroutine that the abort resumes here therefore passes its self test, and m_isClosed
    // is what stops it.
    close();
}

// ---- setters: compare, assign, emit

void ShipTogetherModel::setRelease(std::optional<ReleaseBatchDTO> release)
{
    if (m_release != release) {
        m_release = std::move(release);
        emitChanged();
    }
    // Outside the comparison on purpose of order: a batch equal to the one shown emits nothing,
    // yet its manifest must still go over when the user has asked for the resolution since it was
    // last set.
    handOverManifest();
}

void ShipTogetherModel::handOverManifest()
{
    if (m_isClosed || !m_resolver || !m_release || !m_release->localResolution
        || !m_resolutionAsked.contains(m_release->id) || m_release->localResolution->releaseID != m_release->id)
        return;
    // Taken after the checks above, so a press made before the batch carries a manifest waits for
    // the first one that does. Later reads then pass false, and the same execution id gets no
    // second attempt from them.
    const bool again = std::exchange(m_resolveAgain, false);
    // A copy, which stays valid should m_release be replaced while resolve() runs.
    const LocalReleaseResolutionManifest manifest = *m_release->localResolution;
    m_resolver->resolve(manifest, again);
}

void ShipTogetherModel::localProgressChanged(const QString &releaseID)
{
    // The resolver's signal names a release, which need not be the one this sheet shows.
    if (m_isClosed || !m_release || m_release->id != releaseID)
        return;
    const std::optional<LocalReleaseResolutionProgress> progress = localProgress();
    // Also emitted for an attempt that has ended, since the resolution line, the failure sentence
    // and the button title all depend on it.
    emitChanged();
    if (!progress || progress->isUnderway())
        return;
    // The service knows the outcome by now: show its batch.
    if (!isBusy())
        startRefresh(*m_release);
}

void ShipTogetherModel::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emitChanged();
}

void ShipTogetherModel::setIsShipping(bool shipping)
{
    if (m_isShipping == shipping)
        return;
    m_isShipping = shipping;
    emitChanged();
}

void ShipTogetherModel::setIsResolving(bool resolving)
{
    if (m_isResolving == resolving)
        return;
    m_isResolving = resolving;
    emitChanged();
}

void ShipTogetherModel::setShowConflictDetails(bool shown)
{
    // Tests m_isClosed itself because the sheet can call it at any time; the private flag setters
    // above leave that test to the operations that call them.
    if (m_isClosed || m_showConflictDetails == shown)
        return;
    m_showConflictDetails = shown;
    emitChanged();
}

void ShipTogetherModel::setShowResolutionDetails(bool shown)
{
    if (m_isClosed || m_showResolutionDetails == shown)
        return;
    m_showResolutionDetails = shown;
    emitChanged();
}

void ShipTogetherModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    // Both signals go out, the narrow one first: a listener of changed() alone still learns of a
    // new or cleared sentence.
    Q_EMIT errorMessageChanged();
    emitChanged();
}

void ShipTogetherModel::setFailure(const std::exception_ptr &failure, const QString &fallback)
{
    setErrorMessage(NativeActionMessageMapper::message(failure, fallback));
}

// ---- derived values

QStringList ShipTogetherModel::includedTaskIDs() const
{
    QStringList ids;
    for (const TaskDTO &task : m_taskSummaries) {
        if (!m_excludedTaskIDs.contains(task.id))
            ids.append(task.id);
    }
    return ids;
}

QList<TaskDTO> ShipTogetherModel::includedTasks() const
{
    QList<TaskDTO> tasks;
    for (const TaskDTO &task : m_taskSummaries) {
        if (!m_excludedTaskIDs.contains(task.id))
            tasks.append(task);
    }
    return tasks;
}

QString ShipTogetherModel::resolutionStatus(const ReleaseBatchDTO &release)
{
    return release.resolution ? release.resolution->status : idleStatus;
}

QStringList ShipTogetherModel::involvedTaskIDs(const ReleaseBatchDTO &release)
{
    QStringList ids;
    for (const ReleaseBatchIssueDTO &issue : release.issues) {
        // The list wins over the single id: an issue with an empty list adds nothing, even when it
        // also has a taskID.
        if (issue.taskIDs) {
            for (const QString &id : *issue.taskIDs)
                appendOnce(ids, id);
        } else if (issue.taskID) {
            appendOnce(ids, *issue.taskID);
        }
    }
    if (ids.isEmpty()) {
        for (const ReleaseBatchTaskDTO &task : release.tasks)
            appendOnce(ids, task.id);
    }
    return ids;
}

std::optional<QStringList> ShipTogetherModel::conflictFiles(const ReleaseBatchDTO &release)
{
    QStringList files;
    for (const ReleaseBatchIssueDTO &issue : release.issues) {
        if (!issue.files)
            continue;
        for (const QString &file : *issue.files)
            appendOnce(files, file);
    }
    if (!files.isEmpty())
        return files;
    // A resolution without files gives an empty list, not none; none means that there is no
    // resolution either.
    if (release.resolution) {
        QStringList resolved;
        for (const QString &file : release.resolution->files)
            appendOnce(resolved, file);
        return resolved;
    }
    return std::nullopt;
}

QString ShipTogetherModel::taskTitle(const QString &taskID) const
{
    // The first match decides, even when its title is empty. The general word is for an id found
    // in neither list.
    if (m_release) {
        for (const ReleaseBatchTaskDTO &task : m_release->tasks) {
            if (task.id == taskID)
                return task.title;
        }
    }
    for (const TaskDTO &task : m_taskSummaries) {
        if (task.id == taskID)
            return task.title;
    }
    return fallbackTaskTitle;
}

// ---- what the rows show

ShipTogetherLine ShipTogetherModel::statusLine(ReleaseBatchStatus status)
{
    const QString clock = QStringLiteral("clock.fill");
    const QString warning = QStringLiteral("exclamationmark.triangle.fill");
    const QString check = QStringLiteral("checkmark.circle.fill");
    // Without a default case the compiler can warn when a status is added and not handled. The
    // return after the switch serves a value outside the enumerators.
    switch (status) {
    case ReleaseBatchStatus::preparing:
        return {clock, ShipTogetherTone::secondary, QStringLiteral("Preparing release")};
    case ReleaseBatchStatus::conflict:
        return {warning, ShipTogetherTone::orange, QStringLiteral("Needs conflict resolution")};
    case ReleaseBatchStatus::validating:
        return {clock, ShipTogetherTone::secondary, QStringLiteral("Validating combined change")};
    case ReleaseBatchStatus::ready:
        return {check, ShipTogetherTone::green, QStringLiteral("Ready to ship")};
    case ReleaseBatchStatus::shipping:
        return {clock, ShipTogetherTone::secondary, QStringLiteral("Shipping")};
    case ReleaseBatchStatus::succeeded:
        return {check, ShipTogetherTone::green, QStringLiteral("Release shipped")};
    case ReleaseBatchStatus::failed:
        return {warning, ShipTogetherTone::orange, QStringLiteral("Release checks need attention")};
    case ReleaseBatchStatus::cancelled:
        return {clock, ShipTogetherTone::secondary, QStringLiteral("Release cancelled")};
    }
    return {clock, ShipTogetherTone::secondary, QString()};
}

std::optional<ShipTogetherLine> ShipTogetherModel::checksLine(const ReleaseBatchChecksDTO &checks)
{
    // The first match decides: with both pending and failed set, the row says that the checks are
    // still running.
    if (checks.passed.value_or(false))
        return ShipTogetherLine{QStringLiteral("checkmark.circle.fill"), ShipTogetherTone::green,
                                QStringLiteral("Combined checks passed")};
    if (checks.pending)
        return ShipTogetherLine{QStringLiteral("clock"), ShipTogetherTone::secondary,
                                QStringLiteral("Combined checks are still running")};
    if (checks.failed)
        return ShipTogetherLine{QStringLiteral("xmark.circle.fill"), ShipTogetherTone::red,
                                QStringLiteral("Combined checks failed")};
    return std::nullopt;
}

std::optional<LocalReleaseResolutionProgress> ShipTogetherModel::localProgress() const
{
    if (!m_resolver || !m_release)
        return std::nullopt;
    return m_resolver->progress(m_release->id);
}

bool ShipTogetherModel::isResolvingHere() const
{
    const std::optional<LocalReleaseResolutionProgress> progress = localProgress();
    return progress && progress->isUnderway();
}

std::optional<QString> ShipTogetherModel::localFailureText() const
{
    const std::optional<LocalReleaseResolutionProgress> progress = localProgress();
    if (!progress || progress->stage != LocalReleaseResolutionProgress::Stage::failed)
        return std::nullopt;
    return progress->failure;
}

std::optional<QString> ShipTogetherModel::localProgressText(const LocalReleaseResolutionProgress &progress)
{
    using Stage = LocalReleaseResolutionProgress::Stage;
    // A missing number becomes 0. Just the merging and resolvingConflict sentences print it; the
    // other stages ignore it.
    const QString number = QString::number(progress.pullRequestNumber.value_or(0));
    switch (progress.stage) {
    case Stage::starting:
        return QStringLiteral("Starting the resolution on this computer…");
    case Stage::preparing:
        return QStringLiteral("Preparing the release on this computer…");
    case Stage::merging:
        return QStringLiteral("Combining pull request #") + number + QStringLiteral(" on this computer…");
    case Stage::resolvingConflict:
        return displayName(progress.provider) + QStringLiteral(" is resolving the conflict of pull request #") +
               number + QStringLiteral(" on this computer…");
    case Stage::verifying:
        return QStringLiteral("Checking the combined release…");
    case Stage::pushing:
        return QStringLiteral("Pushing the combined release…");
    case Stage::completed:
    case Stage::failed:
    case Stage::cancelled:
        return std::nullopt;
    }
    return std::nullopt;
}

ShipTogetherResolutionLine ShipTogetherModel::resolutionLineShown(const ReleaseBatchDTO &release) const
{
    // localProgress() speaks of the held batch, so it may change the line of that batch alone;
    // another one passed in gets the line of its own resolution.
    if (m_release && m_release->id == release.id && isResolvingHere())
        return ShipTogetherResolutionLine::resolvingHere;
    return resolutionLine(release);
}

ShipTogetherResolutionLine ShipTogetherModel::resolutionLine(const ReleaseBatchDTO &release)
{
    const QString status = resolutionStatus(release);
    if (isResolutionUnderway(status))
        return ShipTogetherResolutionLine::resolving;
    if (status == succeededStatus)
        return ShipTogetherResolutionLine::resolved;
    return ShipTogetherResolutionLine::none;
}

ShipTogetherStatusSection ShipTogetherModel::statusSection(const ReleaseBatchDTO &release, bool isShipping)
{
    const QString resolution = resolutionStatus(release);
    // The order matters. A validating batch stays validating even while isShipping is true,
    // whereas a ready one with isShipping shows the shipping section. A conflict whose resolution
    // is queued, running or succeeded skips the conflict section and, with isShipping false, ends
    // at none, which leaves the resolution line to speak for it.
    if (release.status == ReleaseBatchStatus::validating)
        return ShipTogetherStatusSection::validating;
    if (release.status == ReleaseBatchStatus::conflict && !isResolutionUnderway(resolution) &&
        resolution != succeededStatus)
        return ShipTogetherStatusSection::conflict;
    if (release.status == ReleaseBatchStatus::failed)
        return ShipTogetherStatusSection::failed;
    if (release.status == ReleaseBatchStatus::shipping || isShipping)
        return ShipTogetherStatusSection::shipping;
    if (release.status == ReleaseBatchStatus::succeeded)
        return ShipTogetherStatusSection::shipped;
    return ShipTogetherStatusSection::none;
}

// Addresses come from the service: anything but a web page (a file: URL, a
// custom scheme) is not offered as a link.
std::optional<QUrl> ShipTogetherModel::linkURL(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != u"https" && scheme != u"http")
        return std::nullopt;
    return url;
}

QString ShipTogetherModel::filesInvolvedTitle(qsizetype count)
{
    return QStringLiteral("Files involved (") + QString::number(count) + u')';
}

std::optional<QString> ShipTogetherModel::failureText(const ReleaseBatchDTO &release)
{
    if (!release.failureReason || release.failureReason->isEmpty())
        return std::nullopt;
    return release.failureReason;
}

// ---- controls

QString ShipTogetherModel::shipTitle() const
{
    return m_isShipping ? QStringLiteral("Shipping…") : QStringLiteral("Ship");
}

QString ShipTogetherModel::checkAgainTitle() const
{
    return m_isLoading ? QStringLiteral("Checking…") : QStringLiteral("Check again");
}

QString ShipTogetherModel::resolveTitle(const ReleaseBatchDTO &release) const
{
    if (m_isResolving)
        return QStringLiteral("Resolving…");
    const std::optional<LocalReleaseResolutionProgress> local = localProgress();
    // The execution ids must match, so that a failure counts for the manifest it belongs to. If
    // the attempt "e1" failed and the batch now carries "e2", the title goes back to the first
    // offer, unless the service's own resolution has failed.
    const bool failedHere = local && local->stage == LocalReleaseResolutionProgress::Stage::failed
                            && release.localResolution && local->executionID == release.localResolution->executionID;
    if (resolutionStatus(release) == failedStatus || failedHere)
        return QStringLiteral("Retry resolution");
    return QStringLiteral("Resolve with Corvane");
}

QString ShipTogetherModel::resolutionDetailsTitle() const
{
    return m_showResolutionDetails ? QStringLiteral("Hide resolution") : QStringLiteral("View resolution");
}

bool ShipTogetherModel::isRemoveMenuEnabled(const ReleaseBatchDTO &release) const
{
    return !m_isResolving && !m_isLoading && !involvedTaskIDs(release).isEmpty();
}

// ---- operations

void ShipTogetherModel::start()
{
    // A sheet that appears again must not create a second batch. m_isLoading is true from
    // construction, so Ship, Resolve and Cancel are off even before this runs.
    if (m_started || m_isClosed)
        return;
    m_started = true;
    startDetached(prepareRelease(), QStringLiteral("shipTogetherPrepare"), shipTogetherLogger());
}

void ShipTogetherModel::startRefresh(const ReleaseBatchDTO &release)
{
    // The coroutine takes the batch by value and so owns a copy. This matters when the argument is
    // *m_release, which setRelease replaces while the operation is still using its batch.
    startDetached(refreshRelease(release), QStringLiteral("shipTogetherRefresh"), shipTogetherLogger());
}

void ShipTogetherModel::startShip(const ReleaseBatchDTO &release)
{
    startDetached(ship(release), QStringLiteral("shipTogetherShip"), shipTogetherLogger());
}

void ShipTogetherModel::startResolve(const ReleaseBatchDTO &release)
{
    startDetached(resolveConflicts(release), QStringLiteral("shipTogetherResolve"), shipTogetherLogger());
}

QCoro::Task<void> ShipTogetherModel::prepareRelease(std::optional<QStringList> taskIDs)
{
    co_await runPrepare(std::move(taskIDs));
}

QCoro::Task<bool> ShipTogetherModel::runPrepare(std::optional<QStringList> taskIDs)
{
    if (m_isClosed)
        co_return false;
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    const QStringList ids = taskIDs ? *taskIDs : includedTaskIDs();

    // After a co_await the sheet may have destroyed the model, so self is tested before any member
    // is read, m_isClosed included. What is needed across the wait is held in locals for the same
    // reason.
    const QPointer<ShipTogetherModel> self(this);
    ReleaseService &service = m_service;
    const CancellationToken closing = m_closing;
    // settle() turns a thrown error into a value, so success and failure continue on the same path
    // below. The closing token lets close() abort the create.
    Settled<ReleaseBatchDTO> created = co_await settle(service.createRelease(ids, closing));
    if (!self || m_isClosed)
        co_return false;
    const bool succeeded = created.ok();
    if (succeeded)
        setRelease(created.take());
    else
        setFailure(created.failure(), prepareFailed);
    // Lowered after the batch or the sentence is set, so that no changed() shows the sheet as idle
    // with the old state.
    setIsLoading(false);
    co_return succeeded;
}

QCoro::Task<void> ShipTogetherModel::refreshRelease(ReleaseBatchDTO release)
{
    // The one operation that tests isBusy() itself: localProgressChanged starts it without a
    // press, and its reply must not overwrite the batch of another operation under way.
    if (m_isClosed || isBusy())
        co_return;
    setIsLoading(true);
    setErrorMessage(std::nullopt);

    const QPointer<ShipTogetherModel> self(this);
    ReleaseService &service = m_service;
    // Sent without the closing token: close() does not abort this read, and its reply is dropped
    // by the test that follows.
    Settled<ReleaseBatchDTO> read = co_await settle(service.fetchRelease(release.id));
    if (!self || m_isClosed)
        co_return;
    if (read.ok())
        setRelease(read.take());
    else
        setFailure(read.failure(), refreshFailed);
    setIsLoading(false);
}

QCoro::Task<bool> ShipTogetherModel::readAfterFailure(QString releaseID, CancellationToken cancellation)
{
    const QPointer<ShipTogetherModel> self(this);
    ReleaseService &service = m_service;
    std::optional<ReleaseBatchDTO> read;
    try {
        // The closing token aborts this read on close(). The error is swallowed like any other,
        // and the test below then returns false.
        read = co_await service.fetchRelease(std::move(releaseID), cancellation);
    } catch (...) {
        // The batch is no longer known: the sheet shows only its tasks and
        // the sentence.
    }
    if (!self || m_isClosed)
        co_return false;
    // An empty read clears the batch. The sentence that the caller set before this read stays.
    setRelease(std::move(read));
    co_return true;
}

QCoro::Task<void> ShipTogetherModel::ship(ReleaseBatchDTO release)
{
    if (m_isClosed)
        co_return;
    // Does not test isBusy(); isShipEnabled() is what tells the sheet to hold the button back
    // while something else runs.
    setIsShipping(true);
    setErrorMessage(std::nullopt);

    const QPointer<ShipTogetherModel> self(this);
    ReleaseService &service = m_service;
    const CancellationToken closing = m_closing;
    Settled<ReleaseBatchDTO> reply = co_await settle(service.shipRelease(release.id));
    if (!self || m_isClosed)
        co_return;

    if (!reply.ok()) {
        // A failure does not tell whether the service acted on the request, so the batch is read
        // again. m_isShipping stays true until that read has ended, which keeps Ship disabled
        // while the batch shown may be out of date.
        setFailure(reply.failure(), shipFailed);
        const bool open = co_await readAfterFailure(release.id, closing);
        if (!open)
            co_return;
        setIsShipping(false);
        co_return;
    }

    ReleaseBatchDTO shipped = reply.take();
    // Taken before the batch is moved away on the next line.
    const bool succeeded = shipped.status == ReleaseBatchStatus::succeeded;
    setRelease(std::move(shipped));
    setIsShipping(false);
    // The presenter closes the sheet in it, which may destroy this model.
    if (succeeded && m_onFinished) {
        // Called through a copy in the coroutine's frame, because m_onFinished would be destroyed
        // together with the model in the middle of its own call. Nothing after the call may touch
        // a member.
        const std::function<void()> onFinished = m_onFinished;
        onFinished();
    }
}

QCoro::Task<void> ShipTogetherModel::resolveConflicts(ReleaseBatchDTO release)
{
    if (m_isClosed)
        co_return;
    setIsResolving(true);
    setErrorMessage(std::nullopt);
    // The user's choice: a manifest that this batch's answers carry from now
    // on is resolved on this machine.
    m_resolutionAsked.insert(release.id);
    // Both marks are set before the request, because its reply passes through setRelease, which
    // hands the manifest over and uses them up.
    m_resolveAgain = true;

    const QPointer<ShipTogetherModel> self(this);
    ReleaseService &service = m_service;
    const Sleeper sleep = m_environment.sleep;
    const CancellationToken closing = m_closing;
    const QString releaseID = release.id;
    const Settled<ReleaseBatchDTO> resolved = co_await settle(service.resolveRelease(releaseID));
    if (!self || m_isClosed)
        co_return;

    // A failed request leaves current empty, skips the loop and goes to the same failure branch as
    // a failed read.
    std::exception_ptr failure = resolved.failure();
    std::optional<ReleaseBatchDTO> current = resolved.value();
    if (current) {
        setRelease(current);
        int reads = 0;
        // The reply itself is the first look: one that says "succeeded" leads to no read at all.
        // Otherwise each round waits one second and reads once, so 90 rounds take at least 90
        // seconds with the default sleep. Reaching the limit is no failure: the flag drops, no
        // sentence appears, and the last batch stays for "Check again".
        while (reads < resolvePollLimit && isResolutionUnderway(resolutionStatus(*current))) {
            try {
                co_await sleep(resolvePollInterval, closing);
            } catch (...) {
                // A wait cut short is no reason to stop following; closing is.
            }
            if (!self || m_isClosed)
                co_return;
            ++reads;
            Settled<ReleaseBatchDTO> read = co_await settle(service.fetchRelease(releaseID, closing));
            if (!self || m_isClosed)
                co_return;
            if (!read.ok()) {
                // One failed read ends the follow; the branch below sets the sentence and tries a
                // last read.
                failure = read.failure();
                break;
            }
            current = read.take();
            setRelease(current);
        }
    }

    if (failure) {
        setFailure(failure, resolveFailed);
        // False means that the model has closed or is gone, so even the flag below must be left
        // alone.
        const bool open = co_await readAfterFailure(releaseID, closing);
        if (!open)
            co_return;
    }
    setIsResolving(false);
}

void ShipTogetherModel::removeTask(const QString &taskID)
{
    if (m_isClosed || m_isRecreating)
        return;
    // Counts the task about to go: with three included, the removal leaves two and goes ahead;
    // with two it would leave one and is refused.
    if (includedTaskIDs().size() < 3) {
        setErrorMessage(keepTwoTasks);
        return;
    }
    if (m_excludedTaskIDs.contains(taskID))
        return;
    // No path takes an id out of this set again, so the task stays removed even when creating the
    // new batch fails, and a later Prepare leaves it out as well.
    m_excludedTaskIDs.insert(taskID);
    emitChanged();
    // Without a batch there is nothing to cancel, and a plain Prepare with the shorter list is
    // enough.
    if (m_release)
        startDetached(recreateRelease(*m_release), QStringLiteral("shipTogetherRecreate"), shipTogetherLogger());
    else
        startDetached(prepareRelease(), QStringLiteral("shipTogetherPrepare"), shipTogetherLogger());
}

QCoro::Task<void> ShipTogetherModel::recreateRelease(ReleaseBatchDTO replacing)
{
    if (m_isClosed)
        co_return;
    // Raised before the first wait, so removeTask refuses a second removal until the new batch is
    // there or has failed.
    m_isRecreating = true;
    setIsLoading(true);
    setErrorMessage(std::nullopt);

    const QPointer<ShipTogetherModel> self(this);
    ReleaseService &service = m_service;
    const QString oldID = replacing.id;
    stopLocalResolution(oldID);
    try {
        co_await service.cancelRelease(oldID);
    } catch (...) {
        // The new batch is made whatever became of the old one.
    }
    // A sheet closed during the cancel makes no new batch, which nobody would be left to ship or
    // cancel.
    if (!self || m_isClosed)
        co_return;

    // Left empty so that the ids are worked out after the cancel, from the exclusions as they
    // stand then.
    const std::optional<QStringList> included; // Prepare takes includedTaskIDs()
    const bool created = co_await runPrepare(included);
    if (!self || m_isClosed)
        co_return;
    m_isRecreating = false;
    // The old batch was cancelled: keeping it would offer "Ship" and a
    // cancel for a batch that no longer exists.
    if (!created && m_release && m_release->id == oldID)
        setRelease(std::nullopt);
    // m_isRecreating has no setter that emits, so this signal is what tells the sheet that tasks
    // can be removed again.
    emitChanged();
}

void ShipTogetherModel::cancelBatchAndClose()
{
    if (m_isClosed)
        return;
    // A batch that has shipped is not cancelled, and without a batch the sheet just closes.
    if (m_release && m_release->status != ReleaseBatchStatus::succeeded) {
        // Before the service hears of it: a resolution left running here
        // would push the cancelled release.
        stopLocalResolution(m_release->id);
        startDetached(sendCancel(m_service, m_release->id), QStringLiteral("shipTogetherCancel"),
                      shipTogetherLogger());
    }
    // Closed before the signal, so whoever handles it finds the model ended. The cancel sent above
    // goes on, since it holds the service and the id but not the model.
    close();
    Q_EMIT dismissRequested();
}

void ShipTogetherModel::stopLocalResolution(const QString &releaseID)
{
    // The set limits this to resolutions asked for in this sheet; an attempt for a batch it never
    // asked about is left running.
    if (m_resolver && m_resolutionAsked.contains(releaseID))
        m_resolver->cancel(releaseID);
}

void ShipTogetherModel::finishAndClose()
{
    if (m_isClosed)
        return;
    // onFinished may destroy this model, so the pointer on the stack decides whether there is
    // anything left to close. The callback runs from a copy for the same reason.
    const QPointer<ShipTogetherModel> self(this);
    if (m_onFinished) {
        const std::function<void()> onFinished = m_onFinished;
        onFinished();
    }
    if (!self)
        return;
    close();
    Q_EMIT dismissRequested();
}

void ShipTogetherModel::close()
{
    if (m_isClosed)
        return;
    // Set first: a reply the abort ends resumes at once and must find the
    // model closed.
    m_isClosed = true;
    // Ends a running create, the follow's wait and its reads. Calls sent without this token, such
    // as ship, go on, and their replies find m_isClosed set.
    m_closing.cancel();
    // Takes away the connection and nothing more: a resolution running on this machine carries on,
    // because stopping it is left to stopLocalResolution, which Cancel and the removal of a task
    // call.
    if (m_resolver)
        disconnect(m_resolver, nullptr, this, nullptr);
}

} // namespace corvane
