/*
 * Does the work on this machine that the application model asks for: it applies a finished task's
 * changes to a checkout, hands a task to the Codex desktop app, and starts, feeds and stops local
 * runs. Work that needs a folder first tries the repository's stored mapping, then falls back to
 * the folder panel for an apply or to the repository cache for the hand-off. The coroutines may
 * outlive this object, so they hold a QPointer to it and test it after a suspension before
 * touching members again. Destruction cancels the runs, then blocks until the kept work and the
 * execution service have ended.
 */
#include "app/model/AppLocalWork.h"

#include "app/model/LocalReleaseResolutionAttempts.h"
#include "app/model/LocalWorkEnvironment.h"
#include "app/model/TaskSourceSentences.h"
#include "context/LocalRepositoryMappingStore.h"
#include "core/APIClient.h"
#include "core/APIError.h"
#include "features/review/ReviewService.h"
#include "features/tasks/TaskService.h"
#include "features/tasks/TasksViewModel.h"
#include "local/common/LocalSecretRedactor.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "local/git/CodexDeepLink.h"
#include "local/git/LocalPullRequestCheckoutError.h"
#include "platform/BlockingWait.h"
#include "platform/ChangeNotification.h"
#include "platform/FileChooser.h"
#include "platform/KeychainStore.h"
#include "platform/Settle.h"
#include "platform/SystemLog.h"
#include "platform/Text.h"
#include "platform/UrlOpener.h"

#include <QDir>
#include <QPointer>

#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

namespace {

// Purposes read after " to ": "… for acme/app to apply these changes."
const QString applyPurpose = u"apply these changes"_s;
const QString commitAndApplyPurpose = u"save local changes and apply this Task"_s;
const QString chooserTitle = u"Choose local repository"_s;
const QString noTargetRepository = u"Apply changes requires the matching local repository checkout."_s;

const QString noPullRequestOrBranch = u"This task does not have an open pull request or task branch."_s;
const QString pullRequestNotOpen = u"Opening a coding agent requires an open pull request."_s;
const QString noHeadBranch = u"The pull request does not have a usable head branch."_s;
const QString noHeadCommit = u"The pull request does not have a usable head commit."_s;
const QString noGitHubRepository = u"The task does not identify a GitHub repository."_s;
const QString contextNotPrepared = u"Codex context could not be prepared."_s;
const QString notLinkedToCodex = u"This task is not linked to a Codex task."_s;
const QString codexNotOpened = u"Codex could not be opened."_s;
const QString localExecutionUnavailable = u"Local execution is unavailable."_s;
const QString localFeedbackNotForTheAgent =
    u"The feedback was not sent: this task is no longer assigned to the Corvane agent."_s;

// One sentence for several endings: no folder chosen, a choice that is not a local path, and an
// object gone before the choice could be stored. With "acme/app" and applyPurpose it reads "Choose
// a local checkout for acme/app to apply these changes."
QString choiceNeeded(const QString &fullName, const QString &purpose)
{
    return u"Choose a local checkout for "_s + fullName + u" to "_s + purpose + u'.';
}

// The branch, head commit and repositories the Codex hand-off works on.
struct CodexWorkTarget {
    RepositorySummaryDTO repository;
    // Stays 0 for a branch-only target; only the pull request path fills it.
    int pullRequestNumber = 0;
    QString branch;
    QString headSha;
    std::optional<QString> headRepository;
    // Set on the pull request path only. It goes into the Codex link, while the worktree is made
    // from the fields above.
    std::optional<TaskDetailPullRequestDTO> promptPullRequest;
    // Without it prepareCodexWorktree cannot ask for a credential, so a failed fetch is final.
    std::optional<QString> reviewID;
    bool branchOnly = false;
};

// Built on first use, so the logger does not depend on the order in which globals of different
// source files are initialized.
const Logger &localWorkLogger()
{
    static const Logger instance(u"com.corvane.Corvane"_s, u"local-work"_s);
    return instance;
}

// Both runs of the waits that must end before the service goes.
QCoro::Task<void> waitForLocalWorkToEnd(LocalCodexExecutionService &service)
{
    co_await service.waitForLocalRuns();
    co_await service.waitForStartupCleanUp();
}

} // namespace

// The parameter is moved into m_environment first, and the later initializers read the member, not
// the emptied parameter. Members are initialized in their order of declaration, so m_environment
// must stay declared ahead of all that are built from it.
AppLocalWork::AppLocalWork(AppLocalWorkEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_fileChooser(m_environment.localWork.fileChooser)
    , m_localRepositoryMappings(std::make_unique<LocalRepositoryMappingStore>(m_environment.defaults))
    , m_checkouts(m_environment.localWork.tools, m_environment.localWork.runner)
    , m_apply(m_environment.localWork.tools, m_environment.localWork.runner)
    , m_codex(m_environment.urlOpener, m_environment.localWork.tools, m_environment.localWork.runner)
{
    // Without a client m_execution and m_releaseResolver stay null, no creation handler is set and
    // no task list is watched. The mappings, the checkout service, the apply service and the Codex
    // manager are already built by then.
    if (!m_environment.apiClient)
        return;
    // The service is handed the same mapping store that resolveLocalCheckout writes to, not a
    // second one over the same defaults.
    m_execution = std::make_unique<LocalCodexExecutionService>(
        *m_environment.apiClient, *m_localRepositoryMappings, m_environment.defaults, m_environment.keychain,
        m_environment.localWork.tools, m_environment.localWork.runner);
    // A task created here to run on this machine starts its run as soon as
    // the creation reply arrives.
    if (TasksViewModel *tasks = m_environment.tasksViewModel) {
        tasks->setLocalTaskCreationHandler(
            [this](const TaskDTO &task) { startLocalRunIfNeeded(task, newTaskExecutionPath.toString()); });
        // Runs an app that was killed left open on the service are told
        // once a launch, from the first list loaded after sign-in.
        m_firstTaskList = connect(tasks, &TasksViewModel::loadStateChanged, this, [this, tasks] {
            // Other states leave the connection in place, so a first load that fails does not use
            // up the one reconciliation.
            if (tasks->loadState() != CollectionLoadState::loaded)
                return;
            // Dropped before the reconciliation starts, so a later reload of the list cannot start
            // a second one.
            disconnect(m_firstTaskList);
            // Kept, not just started: it is a coroutine of the service, and the destructor has to
            // wait for it before the service may go.
            keepWhileLocalWorkLives(m_execution->reconcileRestart(tasks->tasks()));
        });
    }
    // The sheets reach the work on this machine through the release service
    // they are handed; the service itself never starts any.
    m_releaseResolver = std::make_unique<LocalReleaseResolutionAttempts>(
        *m_execution, [this](QCoro::Task<void> work) { keepWhileLocalWorkLives(std::move(work)); });
}

AppLocalWork::~AppLocalWork()
{
    // A put-back may wait for gits of an earlier run for long; the next
    // start takes up what it had not judged yet.
    m_putBackCancellation.cancel();
    // The attempts go first: a start they kept then ends without writing.
    m_releaseResolver.reset();
    // Out of reach first, so that nothing starts a run while it stops.
    const std::unique_ptr<LocalCodexExecutionService> service = std::move(m_execution);
    if (!service)
        return;
    // Once is enough: a second cancel would report every run again.
    if (!m_runsCancelled)
        service->cancelAllRuns();
    // Kept work can be running inside the service, as reconcileRestart does, so it is waited for
    // while the local `service` still owns it. Releasing the service before this loop would leave
    // those coroutines on a destroyed object.
    for (const SharedTask<void> &work : m_keptWork)
        blockingWait(work.wait());
    // The last wait; `service` is destroyed on leaving the destructor, once its runs and its
    // start-up clean-up have ended.
    blockingWait(waitForLocalWorkToEnd(*service));
}

// Null when no execution service was built. The resolver stays owned here and is the first thing
// the destructor releases, so the pointer must not be kept beyond this object.
LocalReleaseResolver *AppLocalWork::localReleaseResolver() const
{
    return m_releaseResolver.get();
}

// Holds the coroutine until it has finished or the destructor has waited for it. Finished entries
// are dropped at each call, which keeps the list from growing over a long session: with three kept
// and two of them finished, a call leaves two, the running one and the new one.
void AppLocalWork::keepWhileLocalWorkLives(QCoro::Task<void> work)
{
    m_keptWork.removeIf([](const SharedTask<void> &kept) { return kept.isFinished(); });
    m_keptWork.append(SharedTask<void>(std::move(work)));
}

// Cancels without waiting; the waiting is left to the destructor, which sees m_runsCancelled and
// does not cancel again.
void AppLocalWork::stopLocalRunsForTermination()
{
    if (LocalCodexExecutionService *service = localExecutionService()) {
        service->cancelAllRuns();
        m_runsCancelled = true;
    }
}

// Cancels and waits for the runs, but not for the start-up clean-up. m_runsCancelled stays unset
// because the service lives on: a run started afterwards must still be cancelled by the
// destructor.
QCoro::Task<void> AppLocalWork::stopLocalRuns()
{
    LocalCodexExecutionService *service = localExecutionService();
    if (!service)
        co_return;
    service->cancelAllRuns();
    co_await service->waitForLocalRuns();
}

// ---- the task's repository and the user's checkout

std::optional<RepositorySummaryDTO> AppLocalWork::targetRepository(const TaskDetailDTO &detail)
{
    // The branch-only entry wins over the detail's own repository. The result is empty only when
    // the task has neither, which applyTaskChangesWith turns into an error.
    if (const std::optional<TaskDetailRepositoryDTO> entry = detail.branchOnlyRepository())
        return entry->repository;
    return detail.repository;
}

// Gives the stored folder only if it verifies as a checkout of `fullName` at this moment. Nothing
// after the suspension touches a member, so no guard is needed here; a caller that goes on to use
// members needs its own.
QCoro::Task<std::optional<QString>> AppLocalWork::verifiedMappedCheckout(QString repositoryID, QString fullName)
{
    const std::optional<LocalRepositoryMapping> mapping = m_localRepositoryMappings->mapping(repositoryID, fullName);
    if (!mapping)
        co_return std::nullopt;
    const QString folder = mapping->path;
    // A copy in the coroutine's frame, because the verification may still be running when this
    // object and its m_checkouts are gone. The other coroutines here copy m_apply and m_codex for
    // the same reason.
    const LocalPullRequestCheckoutService checkouts = m_checkouts;
    // A folder that no longer verifies only leads to the panel; the mapping
    // stays.
    if (!(co_await settle(checkouts.verifyRepository(folder, fullName))).ok())
        co_return std::nullopt;
    co_return std::optional<QString>(folder);
}

bool AppLocalWork::canApplyChanges(const TaskDetailDTO &detail) const
{
    return TaskChangesApplyService::canApply(detail);
}

// Passes on only the branch the changes landed on. The source commit and the list of commits have
// already gone to the task service through recordAppliedChanges.
QCoro::Task<QString> AppLocalWork::applyChanges(TaskDetailDTO detail, bool commitLocalChangesFirst)
{
    TaskChangesApplyService::Result result;
    if (commitLocalChangesFirst)
        result = co_await commitLocalChangesAndApplyTask(std::move(detail));
    else
        result = co_await applyTaskChanges(std::move(detail));
    co_return result.destinationBranch;
}

// Answers without opening the panel. A task without a repository, an unmapped repository and a
// folder that no longer verifies all reach canApplyToDestination as an empty folder.
QCoro::Task<bool> AppLocalWork::canApplyToMappedCheckout(TaskDetailDTO detail)
{
    std::optional<QString> folder;
    if (detail.repository)
        folder = co_await verifiedMappedCheckout(detail.repository->id, detail.repository->fullName);
    co_return TaskChangesApplyService::canApplyToDestination(detail, folder);
}

// Finds a source for the Codex worktree without asking the user: the mapped checkout if it
// verifies, else the repository cache. An empty answer can also mean that this object went away
// meanwhile, so callers test their own guard before they read it.
QCoro::Task<std::optional<QString>> AppLocalWork::sourceRepositoryURL(QString repositoryID, QString fullName)
{
    const QPointer<AppLocalWork> self(this);
    // Both strings are copied into this call, as the cache lookup below still needs them; only
    // that last use moves them.
    std::optional<QString> mapped = co_await verifiedMappedCheckout(repositoryID, fullName);
    if (mapped || !self)
        co_return mapped;
    const LocalPullRequestCheckoutService checkouts = m_checkouts;
    co_return co_await checkouts.repositoryCacheURL(std::move(repositoryID), std::move(fullName));
}

// Gives a folder verified as a checkout of `fullName`, or throws a configuration error with a
// sentence for the user. A mapping that verifies skips the panel. Otherwise the chosen folder is
// verified, stored and returned, in that order, so the next apply for this repository finds it
// without asking.
QCoro::Task<QString> AppLocalWork::resolveLocalCheckout(QString repositoryID, QString fullName, QString purpose)
{
    const QPointer<AppLocalWork> self(this);
    const std::optional<QString> mapped = co_await verifiedMappedCheckout(repositoryID, fullName);
    if (mapped)
        co_return *mapped;
    if (!self)
        throw APIError::configuration(choiceNeeded(fullName, purpose));

    std::optional<QUrl> chosen;
    if (FileChooser *chooser = m_fileChooser) {
        const FileChooserRequest request{
            .title = chooserTitle,
            .message = u"Choose the local checkout for "_s + fullName + u" to "_s + purpose + u'.',
            .nameFilters = {},
            .startFolder = std::nullopt,
        };
        chosen = chooser->chooseFolder(request);
    }
    // A missing chooser leaves `chosen` empty and so ends in the same sentence as a panel closed
    // without a choice.
    if (!chosen || !chosen->isLocalFile() || chosen->toLocalFile().isEmpty())
        throw APIError::configuration(choiceNeeded(fullName, purpose));
    // Cleaned once, so that the same spelling is verified, stored and returned:
    // "/src/acme/../app/" becomes "/src/app".
    const QString folder = QDir::cleanPath(chosen->toLocalFile());

    // Verified before anything is stored: a folder that fails is not kept.
    const LocalPullRequestCheckoutService checkouts = m_checkouts;
    // settle holds a failure as a value instead of letting it escape, so each kind can be given
    // its own sentence below.
    const std::exception_ptr failure = (co_await settle(checkouts.verifyRepository(folder, fullName))).failure();
    if (failure) {
        try {
            // Rethrown only to sort it by type: a git failure is logged and replaced, another
            // checkout error shows its own description, and anything else gets the general
            // sentence.
            std::rethrow_exception(failure);
        } catch (const LocalPullRequestCheckoutError &error) {
            // git could not read the folder as a checkout: the user reads a
            // sentence, the log git's words.
            if (error.kind() == LocalPullRequestCheckoutError::Kind::gitFailure) {
                // Git's output can quote a remote address with credentials in it, so it is
                // redacted before it reaches the log; the folder is marked private because a path
                // can name the user.
                localWorkLogger().write(LogLevel::Error, LogMessage(u"checkout-not-verified"_s)
                                                             << u" folder=" << LogPrivate{folder} << u" git="
                                                             << LocalSecretRedactor::redactText(error.message()));
                throw APIError::configuration(TaskChangesApplyService::notACheckoutMessage(fullName));
            }
            throw APIError::configuration(error.errorDescription());
        } catch (...) {
            throw APIError::configuration(u"The selected folder could not be verified for "_s + fullName + u'.');
        }
    }
    // The folder has verified, but the mapping store went with this object, so the choice cannot
    // be kept.
    if (!self)
        throw APIError::configuration(choiceNeeded(fullName, purpose));
    // The chosen folder itself, a subfolder of the checkout included.
    m_localRepositoryMappings->setMapping(QUrl::fromLocalFile(folder), repositoryID, fullName);
    co_return folder;
}

// ---- applying a finished task's changes

QCoro::Task<TaskChangesApplyService::Result> AppLocalWork::applyTaskChanges(TaskDetailDTO detail)
{
    co_return co_await applyTaskChangesWith(std::move(detail), false);
}

QCoro::Task<TaskChangesApplyService::Result> AppLocalWork::commitLocalChangesAndApplyTask(TaskDetailDTO detail)
{
    co_return co_await applyTaskChangesWith(std::move(detail), true);
}

// The shared path of both kinds of apply: find the repository, settle the folder, wait for a
// running put-back, change the checkout, then report to the task service. Each step may suspend or
// throw, and nothing in the checkout is changed before the first three have succeeded.
QCoro::Task<TaskChangesApplyService::Result> AppLocalWork::applyTaskChangesWith(TaskDetailDTO detail,
                                                                            bool commitLocalChanges)
{
    const std::optional<RepositorySummaryDTO> target = targetRepository(detail);
    if (!target)
        throw APIError::configuration(noTargetRepository);
    const QPointer<AppLocalWork> self(this);
    const QString purpose = commitLocalChanges ? commitAndApplyPurpose : applyPurpose;
    const QString destination = co_await resolveLocalCheckout(target->id, target->fullName, purpose);
    // Only after the folder step, so the panel may come before this failure.
    if (!self || !m_environment.tasks)
        throw APIError::configuration(taskSource::taskServiceMissing);

    const std::optional<QString> localTaskWorktree = retainedTaskWorktree(detail.id);

    // The checkout may be one the start is still putting back.
    if (m_putBack && !m_putBack->isFinished()) {
        // Applying while the put-back works in the same checkout would let two writers at it. A
        // put-back that was never started or has finished costs no wait.
        co_await m_putBack->wait();
        if (!self)
            throw APIError::configuration(taskSource::taskServiceMissing);
    }
    const TaskChangesApplyService apply = m_apply;
    TaskChangesApplyService::Result result;
    if (commitLocalChanges)
        result = co_await apply.commitAndApply(detail, destination, localTaskWorktree);
    else
        result = co_await apply.apply(detail, destination, localTaskWorktree);
    // The checkout has been changed by now, but the report needs m_environment. The caller gets an
    // error, not a result the task service was never told about.
    if (!self)
        throw APIError::configuration(taskSource::taskServiceMissing);
    // `result` is copied because it is returned below, while `detail` is used for the last time.
    // An error from the report reaches the caller in place of the result.
    co_await recordAppliedChanges(result, std::move(detail));
    co_return result;
}

void AppLocalWork::startPuttingBackInterruptedApplies()
{
    // m_putBack stays set after its run has ended, so a second call does nothing even then.
    if (m_putBack)
        return;
    m_putBack.emplace(putBackInterruptedApplies());
    // The same run is held twice: m_putBack lets an apply wait for it, and this entry lets the
    // destructor do so. The entry may be pruned once finished; m_putBack remains.
    m_keptWork.append(*m_putBack);
}

QCoro::Task<void> AppLocalWork::putBackInterruptedApplies()
{
    const QPointer<AppLocalWork> self(this);
    const TaskChangesApplyService apply = m_apply;
    // Cancelled as the local work goes; nothing else escapes the put-back.
    const Settled<QStringList> recovered = co_await settle(apply.recoverInterruptedApplies(m_putBackCancellation));
    // A cancelled or failed recovery shows the user nothing; the sentences stay as they were.
    if (!recovered.ok() || !self)
        co_return;
    const QStringList &sentences = *recovered.value();
    if (sentences.isEmpty())
        co_return;
    assign(this, m_putBackSentences, m_putBackSentences + sentences, &AppLocalWork::putBackSentencesChanged);
}

void AppLocalWork::dismissPutBackSentences()
{
    assign(this, m_putBackSentences, QStringList(), &AppLocalWork::putBackSentencesChanged);
}

// Reports first and discards second. If the report throws, the worktree of a local task is still
// there for another apply; for a task that is not local there is nothing to discard.
QCoro::Task<void> AppLocalWork::recordAppliedChanges(TaskChangesApplyService::Result result, TaskDetailDTO detail)
{
    TaskService *tasks = m_environment.tasks;
    if (!tasks)
        throw APIError::configuration(taskSource::taskServiceMissing);
    const QPointer<AppLocalWork> self(this);
    co_await tasks->recordAppliedChanges(detail.id, result.sourceSha, result.commits, result.destinationBranch);
    if (!self || !detail.isLocal())
        co_return;
    if (LocalCodexExecutionService *execution = localExecutionService())
        co_await execution->discardTaskWorktree(detail.id);
}

// ---- continuing a task in the Codex desktop app

std::optional<QString> AppLocalWork::latestFeedback(const TaskDetailDTO &detail)
{
    // Searches from the end, so the newest entry wins as long as the activity is in time order.
    // The word may stand in the type or the message, in any letter case, and the message is what
    // is returned: after "Feedback: rename it" and then "Run started", the answer is "Feedback:
    // rename it".
    for (auto entry = detail.activity.crbegin(); entry != detail.activity.crend(); ++entry) {
        if (entry->type.toLower().contains(u"feedback") || entry->message.toLower().contains(u"feedback"))
            return entry->message;
    }
    return std::nullopt;
}

// Works in three stages: settle which branch and head commit are meant, get a worktree at that
// commit, then launch Codex with a link that describes the task. Missing data throws a sentence
// for the user, whereas an object that has gone away ends the hand-off silently.
QCoro::Task<void> AppLocalWork::openCodingAgent(TaskDetailDTO detail)
{
    const QPointer<AppLocalWork> self(this);
    const CodexWorktreeManager codex = m_codex;
    // First, so that nothing else happens without the app.
    co_await codex.codexApplicationURL();
    if (!self)
        co_return;

    CodexWorkTarget target;
    if (const std::optional<TaskDetailRepositoryDTO> entry = detail.branchOnlyRepository()) {
        // Trimmed, so a name of white space alone counts as missing: " feature/x " gives
        // "feature/x", and "  " is refused below.
        const QString branch = entry->pullRequest ? text::trimmed(entry->pullRequest->headBranch.value_or(QString()))
                                                  : QString();
        const QString head = entry->pullRequest ? text::trimmed(entry->pullRequest->headSha.value_or(QString()))
                                                : QString();
        // An entry without a pull request record leaves both strings empty and ends here. That is
        // what allows entry->pullRequest to be read without a test further down.
        if (branch.isEmpty() || head.isEmpty())
            throw APIError::configuration(taskSource::branchIncomplete);
        target.repository = entry->repository;
        target.branch = branch;
        target.headSha = head;
        // With no head repository named, the branch is taken to live in the entry's own
        // repository.
        target.headRepository = entry->pullRequest->headRepository.value_or(entry->repository.fullName);
        target.branchOnly = true;
    } else {
        if (!detail.pullRequest)
            throw APIError::configuration(noPullRequestOrBranch);
        const std::optional<QString> reviewID = detail.pullRequest->reviewId;
        if (!reviewID || reviewID->isEmpty())
            throw APIError::configuration(taskSource::noCanonicalReview);
        ReviewService *reviews = m_environment.reviews;
        if (!reviews)
            throw APIError::configuration(taskSource::reviewServiceMissing);
        // State, branch and head commit are taken from this review, not from the detail's copy of
        // the pull request, so the checks and the worktree go by one source.
        const ReviewDTO review = co_await reviews->fetchReview(*reviewID);
        if (!self)
            co_return;
        // Letter case aside, only "open" passes: "OPEN" does, "merged" and an empty state do not.
        if (review.pullRequest.state.toLower() != u"open")
            throw APIError::configuration(pullRequestNotOpen);
        if (review.pullRequest.sourceBranch.isEmpty())
            throw APIError::configuration(noHeadBranch);
        if (review.pullRequest.headSha.isEmpty())
            throw APIError::configuration(noHeadCommit);
        target.repository = review.repository;
        target.pullRequestNumber = static_cast<int>(review.pullRequest.number);
        target.branch = review.pullRequest.sourceBranch;
        target.headSha = review.pullRequest.headSha;
        target.headRepository = review.pullRequest.headRepository;
        target.promptPullRequest = detail.pullRequest;
        target.reviewID = reviewID;
    }
    const QString fullName = target.repository.fullName;
    if (fullName.isEmpty())
        throw APIError::configuration(noGitHubRepository);

    const std::optional<QString> source = co_await sourceRepositoryURL(target.repository.id, fullName);
    if (!self)
        co_return;

    std::optional<QString> worktree;
    if (const std::optional<QString> retained = retainedTaskWorktree(detail.id)) {
        // Thrown errors (changes in it, another repository) end the hand-off.
        const bool atHead = co_await codex.worktreeMatchesHead(*retained, fullName, target.headSha);
        if (!self)
            co_return;
        // A worktree kept from a local run is reused only when it stands at the target commit.
        // Otherwise `worktree` stays empty and a separate one is prepared below.
        if (atHead)
            worktree = retained;
    }
    if (!worktree) {
        CodexWorktreeRequest request;
        request.sourceRepository = source;
        request.repositoryFullName = fullName;
        request.taskId = detail.id;
        request.pullRequestNumber = target.pullRequestNumber;
        request.branch = target.branch;
        request.headSha = target.headSha;
        request.headRepository = target.headRepository;
        request.branchOnly = target.branchOnly;
        // Folder path and name depend on the task's id alone, so handing the same task over twice
        // asks for the same folder. The head may have moved in between, which is why
        // refreshIfHeadChanged is set.
        request.storagePathComponents = QStringList{u"worktrees"_s, u"codex"_s};
        request.targetName = detail.id;
        request.refreshIfHeadChanged = true;
        worktree = co_await prepareCodexWorktree(std::move(request), target.branchOnly, target.reviewID);
        if (!self)
            co_return;
    }

    // Only a missing original request falls back to the description; one that is present but empty
    // is kept.
    std::optional<QString> requestText = detail.originalRequest;
    if (!requestText)
        requestText = detail.description;
    const std::optional<QUrl> link = CodexDeepLink::newThreadURL(
        detail.title, requestText, latestFeedback(detail), target.repository, target.promptPullRequest, worktree,
        target.branch, target.branchOnly);
    if (!link)
        throw APIError::configuration(contextNotPrepared);
    // `worktree` has a value on every path to here: the kept folder, or the one
    // prepareCodexWorktree returned, since that either gives a path or throws.
    co_await codex.launchCodex(*worktree, *link);
}

// Tries without a credential first, so a token is issued only for a fetch that has already failed.
// The second try is the last: its error, or one from issuing the credential, goes to the caller.
QCoro::Task<QString> AppLocalWork::prepareCodexWorktree(CodexWorktreeRequest request, bool branchOnly,
                                                    std::optional<QString> reviewID)
{
    const QPointer<AppLocalWork> self(this);
    const CodexWorktreeManager codex = m_codex;
    // Carries the decision out of the handler, because C++ does not allow co_await inside a catch
    // block.
    bool retryWithCredential = false;
    try {
        // Passed without a move, as the second try needs the request whole.
        co_return co_await codex.prepareWorktreeAsync(request);
    } catch (const CodexWorktreeError &error) {
        // A failed fetch of a pull request is tried once more with a
        // short-lived credential; anything else ends the hand-off.
        retryWithCredential = error.kind() == CodexWorktreeError::Kind::gitFailure && !branchOnly && reviewID
            && self && m_environment.reviews;
        if (!retryWithCredential)
            throw;
    }
    // Reached only with the flag set, so the handler has already found this object,
    // m_environment.reviews and reviewID present, and nothing has suspended since.
    const WebPreviewGitCredential credential = co_await m_environment.reviews->issueWebPreviewCredential(*reviewID);
    request.branchOnly = false;
    request.gitToken = credential.gitToken;
    co_return co_await codex.prepareWorktreeAsync(std::move(request));
}

QCoro::Task<void> AppLocalWork::openCodexThread(TaskDetailDTO detail)
{
    // Tested ahead of the app, so a task without a usable thread says so whether or not Codex is
    // installed.
    const std::optional<QUrl> link = CodexDeepLink::threadURL(detail.codexThreadId);
    if (!link)
        throw APIError::configuration(notLinkedToCodex);
    const QPointer<AppLocalWork> self(this);
    const CodexWorktreeManager codex = m_codex;
    // Awaited for its failure alone; the address it gives is not used.
    co_await codex.codexApplicationURL();
    if (!self)
        co_return;
    if (!m_environment.urlOpener.open(*link))
        throw APIError::configuration(codexNotOpened);
}

// ---- local runs

TaskDTO AppLocalWork::taskRecord(const TaskDetailDTO &detail)
{
    // A row of the detail alone: nothing of another row's executor to keep.
    const TaskDTO row{.validationStatus = u"not_applicable"_s, .priority = u"normal"_s};
    // The execution service takes a TaskDTO, both to start a run and to send feedback, so a detail
    // is merged into a fresh row first.
    return row.merging(detail);
}

void AppLocalWork::startLocalRunIfNeeded(const TaskDTO &task, QString trigger)
{
    if (LocalCodexExecutionService *execution = localExecutionService())
        execution->startLocalRunIfNeeded(task, std::move(trigger));
}

void AppLocalWork::startLocalRunIfNeeded(const TaskDetailDTO &detail, QString trigger)
{
    startLocalRunIfNeeded(taskRecord(detail), std::move(trigger));
}

void AppLocalWork::startLocalRun(const TaskDetailDTO &detail)
{
    // The same trigger as for a task just created here, so a start by hand is handled like a first
    // run.
    startLocalRunIfNeeded(detail, newTaskExecutionPath.toString());
}

QCoro::Task<bool> AppLocalWork::hasConnectedLocalExecutionProvider()
{
    const LocalAgentConnections connections = co_await localAgentConnections();
    co_return connections.anyConnected();
}

// Without an execution service the default value comes back. Codex's status is read at once, while
// Claude's has to be awaited.
QCoro::Task<LocalAgentConnections> AppLocalWork::localAgentConnections()
{
    LocalCodexExecutionService *execution = localExecutionService();
    if (!execution)
        co_return LocalAgentConnections{};
    const QPointer<AppLocalWork> self(this);
    LocalAgentConnections connections;
    connections.codexConnected = execution->auth().localConnectionStatus().isConnected();
    const ClaudeExecutionProvider &claude = execution->claude();
    const ClaudeCodeConnectionState state = co_await claude.connectionState();
    // If this object went away during the wait, the answer that came is dropped and Claude is
    // reported as not installed.
    connections.claude = self ? state : ClaudeCodeConnectionState::notInstalled;
    co_return connections;
}

void AppLocalWork::setDefaultLocalExecutionProvider(LocalExecutionProviderKind kind)
{
    if (LocalCodexExecutionService *execution = localExecutionService())
        execution->providerPreferences().setDefaultProvider(kind);
}

// Starts the login in a terminal, then polls until the provider is connected or the wait ends. The
// caller's token goes to the wait only, so cancelling does not take back a login already started.
QCoro::Task<bool> AppLocalWork::connectClaudeCode(CancellationToken cancellation)
{
    LocalCodexExecutionService *execution = localExecutionService();
    if (!execution)
        throw APIError::configuration(localExecutionUnavailable);
    // The provider lives as long as the execution service, which outlives
    // every task of the model's screens.
    const ClaudeExecutionProvider &claude = execution->claude();
    co_await claude.startTerminalLogin();
    co_return co_await claude.waitForConnection(ClaudeExecutionProvider::defaultConnectionTimeout,
                                                ClaudeExecutionProvider::defaultPollInterval,
                                                std::move(cancellation));
}

QCoro::Task<void> AppLocalWork::sendLocalFeedback(TaskDetailDTO detail, QString feedback)
{
    LocalCodexExecutionService *execution = localExecutionService();
    if (!execution)
        throw APIError::configuration(localExecutionUnavailable);
    // The engine passes over such a task without a word; the user is told.
    if (detail.executor.type != ExecutorType::corvane)
        throw APIError::configuration(localFeedbackNotForTheAgent);
    co_await execution->startFeedbackRun(taskRecord(detail), std::move(feedback));
}

void AppLocalWork::cancelLocalRun(const QString &taskID)
{
    if (LocalCodexExecutionService *execution = localExecutionService())
        execution->cancelTaskRun(taskID);
}

// Wider than isLocalRunActive: a local task assigned to the Corvane agent counts even while
// nothing is running. Once such a task is given to another executor, it counts only as long as a
// run is still active.
bool AppLocalWork::hasLocalRun(const TaskDetailDTO &detail) const
{
    // A folder left below the task root says nothing about where the task
    // runs now; the service's record does.
    const LocalCodexExecutionService *execution = localExecutionService();
    return execution
           && (execution->isTaskRunActive(detail.id)
               || (detail.isLocal() && detail.executor.type == ExecutorType::corvane));
}

bool AppLocalWork::isLocalRunActive(const QString &taskID) const
{
    const LocalCodexExecutionService *execution = localExecutionService();
    return execution && execution->isTaskRunActive(taskID);
}

// Empty without an execution service as well, so the apply and the Codex hand-off then proceed as
// for a task that has no kept folder.
std::optional<QString> AppLocalWork::retainedTaskWorktree(const QString &taskID) const
{
    const LocalCodexExecutionService *execution = localExecutionService();
    return execution ? execution->retainedTaskWorktree(taskID) : std::nullopt;
}

} // namespace corvane
