/*
 * Carries out the model's work on this machine: finding a checked local folder for a task's
 * repository, applying finished changes there, handing a task to the Codex desktop app, and
 * starting, querying and stopping local runs. The tools sit in one LocalWork object, which
 * setUpLocalWork() must create before the checkout, apply and hand-off methods run, since they
 * dereference it unchecked. Its execution service exists only with an API client, so callers ask
 * localExecutionService() and then either do nothing or throw. Coroutines that need the model
 * after a wait hold a QPointer to it, and they copy the checkout, apply and Codex services into
 * their own frame.
 */
#include "app/model/AppModel.h"

#include "context/LocalRepositoryMappingStore.h"
#include "core/APIClient.h"
#include "core/APIError.h"
#include "features/review/ReviewService.h"
#include "features/tasks/TaskService.h"
#include "features/tasks/TasksViewModel.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "local/git/CodexDeepLink.h"
#include "local/git/CodexWorktreeManager.h"
#include "local/git/LocalPullRequestCheckoutError.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "platform/BlockingWait.h"
#include "platform/FileChooser.h"
#include "platform/KeychainStore.h"
#include "platform/Settle.h"
#include "platform/SharedTask.h"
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
// Also thrown when the model was destroyed during a wait in applyTaskChangesWith(), not only when
// the service is absent.
const QString taskServiceMissing = u"Task service is not configured."_s;

const QString branchIncomplete = u"This task branch is missing its branch name or completed commit."_s;
const QString noPullRequestOrBranch = u"This task does not have an open pull request or task branch."_s;
const QString noCanonicalReview = u"This task does not have a canonical review yet."_s;
const QString reviewServiceMissing = u"Review service is not configured."_s;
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

// Thrown by resolveLocalCheckout() when no usable folder was chosen, and also when the model went
// away before the panel or before the choice could be stored.
QString choiceNeeded(const QString &fullName, const QString &purpose)
{
    return u"Choose a local checkout for "_s + fullName + u" to "_s + purpose + u'.';
}

// The branch, head commit and repositories the Codex hand-off works on.
struct CodexWorkTarget {
    RepositorySummaryDTO repository;
    // Stays 0 on the branch-only path, which never sets it.
    int pullRequestNumber = 0;
    QString branch;
    QString headSha;
    std::optional<QString> headRepository;
    // Comes from the task detail, not from the fetched review, and goes into the deep link only.
    // Empty on the branch-only path.
    std::optional<TaskDetailPullRequestDTO> promptPullRequest;
    // Set only on the pull request path. Without it prepareCodexWorktree() has nothing to request
    // a credential with and does not try again.
    std::optional<QString> reviewID;
    bool branchOnly = false;
};

// Both runs of the waits that must end before the service goes.
QCoro::Task<void> waitForLocalWorkToEnd(LocalCodexExecutionService &service)
{
    co_await service.waitForLocalRuns();
    co_await service.waitForStartupCleanUp();
}

} // namespace

// The model's tools for work on this machine. The execution service exists
// only with a complete configuration; whoever destroys it stops its runs and
// waits for them (and its start-up clean-up) first, since their coroutines
// resume into it.
struct AppModel::LocalWork {
    // Leaves execution null; setUpLocalWork() fills it in afterwards if there is an API client.
    LocalWork(UrlOpener &urlOpener, const LocalWorkEnvironment &environment)
        : fileChooser(environment.fileChooser)
        , checkouts(environment.tools, environment.runner)
        , apply(environment.tools, environment.runner)
        , codex(urlOpener, environment.tools, environment.runner)
    {
    }
    LocalWork(const LocalWork &) = delete;
    LocalWork &operator=(const LocalWork &) = delete;
    ~LocalWork()
    {
        // Out of reach first, so that nothing starts a run while it stops.
        const std::unique_ptr<LocalCodexExecutionService> service = std::move(execution);
        if (!service)
            return;
        // Once is enough: a second cancel would report every run again.
        if (!runsCancelled)
            service->cancelAllRuns();
        // Kept work is waited for while the service is still alive in the local pointer above. The
        // service is destroyed only on leaving this scope, after both waits have returned.
        for (const SharedTask<void> &work : keptWork)
            blockingWait(work.wait());
        blockingWait(waitForLocalWorkToEnd(*service));
    }

    // Not owned, and may be null: resolveLocalCheckout() then behaves as if no folder had been
    // chosen.
    FileChooser *fileChooser;
    LocalPullRequestCheckoutService checkouts;
    TaskChangesApplyService apply;
    CodexWorktreeManager codex;
    // Null until setUpLocalWork() creates it, and null again once the destructor has moved it out.
    std::unique_ptr<LocalCodexExecutionService> execution;
    // The app is quitting: every run was cancelled.
    bool runsCancelled = false;
    // keepWhileLocalWorkLives; finished entries go as new ones come.
    QList<SharedTask<void>> keptWork;
};

void AppModel::LocalWorkDeleter::operator()(LocalWork *work) const
{
    // LocalWork is defined only in this source file, so the delete has to stand here, where the
    // type is complete and its destructor can run.
    delete work;
}

void AppModel::setUpLocalWork()
{
    // If tools were already set up, the new object is built first and the old one is then
    // destroyed, which blocks until its runs have ended.
    m_localWork.reset(new LocalWork(m_environment.urlOpener, m_environment.localWork));
    if (!m_apiClient)
        return;
    // The mappings store and the keychain are dereferenced unchecked, so both must be set by the
    // time an API client exists.
    m_localWork->execution = std::make_unique<LocalCodexExecutionService>(
        *m_apiClient, *m_localRepositoryMappings, m_environment.defaults, *m_environment.keychain,
        m_environment.localWork.tools, m_environment.localWork.runner);
    // A task created here to run on this machine starts its run as soon as
    // the creation reply arrives.
    if (m_tasksViewModel) {
        // The handler holds a plain this, so it must not be called once the model is gone. It
        // looks the service up at each call and does nothing when there is none.
        m_tasksViewModel->setLocalTaskCreationHandler(
            [this](const TaskDTO &task) { startLocalRunIfNeeded(task, newTaskExecutionPath.toString()); });
    }
}

void AppModel::keepWhileLocalWorkLives(QCoro::Task<void> work)
{
    // With no LocalWork there is no destructor to wait for the work, so it runs detached.
    if (!m_localWork) {
        startDetached(std::move(work), QStringLiteral("localWork"));
        return;
    }
    // Only finished entries may be dropped here: the destructor waits for what is in this list and
    // knows of no other work.
    m_localWork->keptWork.removeIf([](const SharedTask<void> &kept) { return kept.isFinished(); });
    m_localWork->keptWork.append(SharedTask<void>(std::move(work)));
}

LocalCodexExecutionService *AppModel::localExecutionService() const
{
    // Null both before setUpLocalWork() and when that ran without an API client. Callers ask again
    // at each use instead of storing the pointer in the model.
    return m_localWork ? m_localWork->execution.get() : nullptr;
}

// Only cancels and returns at once. The waiting is left to the LocalWork destructor, which sees
// runsCancelled and skips its own cancel.
void AppModel::stopLocalRunsForTermination()
{
    if (LocalCodexExecutionService *service = localExecutionService()) {
        service->cancelAllRuns();
        m_localWork->runsCancelled = true;
    }
}

QCoro::Task<void> AppModel::stopLocalRuns()
{
    LocalCodexExecutionService *service = localExecutionService();
    if (!service)
        co_return;
    // Unlike the termination path this leaves runsCancelled unset, so a run started later is still
    // cancelled when LocalWork is destroyed.
    service->cancelAllRuns();
    co_await service->waitForLocalRuns();
}

// ---- the task's repository and the user's checkout

std::optional<RepositorySummaryDTO> AppModel::targetRepository(const TaskDetailDTO &detail)
{
    // The branch-only repository wins over the task's own repository when both are present. This
    // is the same order of choice as in openCodingAgent().
    if (const std::optional<TaskDetailRepositoryDTO> entry = detail.branchOnlyRepository())
        return entry->repository;
    return detail.repository;
}

// Gives a folder only if a mapping exists and the folder passes verification now. A missing
// mapping and a failed check look alike to the caller, as nullopt.
QCoro::Task<std::optional<QString>> AppModel::verifiedMappedCheckout(QString repositoryID, QString fullName)
{
    const std::optional<LocalRepositoryMapping> mapping = m_localRepositoryMappings->mapping(repositoryID, fullName);
    if (!mapping)
        co_return std::nullopt;
    const QString folder = mapping->path;
    // The copy lives in the coroutine frame, so the check can finish even if the model and its
    // LocalWork are destroyed during the wait.
    const LocalPullRequestCheckoutService checkouts = m_localWork->checkouts;
    try {
        co_await checkouts.verifyRepository(folder, fullName);
    } catch (...) {
        // A folder that no longer verifies only leads to the panel; the
        // mapping stays.
        co_return std::nullopt;
    }
    co_return std::optional<QString>(folder);
}

bool AppModel::applyChangesAvailability(const TaskDetailDTO &detail) const
{
    return TaskChangesApplyService::canApply(detail);
}

QCoro::Task<bool> AppModel::canApplyToMappedCheckout(TaskDetailDTO detail)
{
    // Stays empty without a repository or a verified mapping, and canApplyToDestination() decides
    // on that too. It looks at detail.repository, not at targetRepository(), and never opens the
    // folder panel.
    std::optional<QString> folder;
    if (detail.repository)
        folder = co_await verifiedMappedCheckout(detail.repository->id, detail.repository->fullName);
    co_return TaskChangesApplyService::canApplyToDestination(detail, folder);
}

QCoro::Task<std::optional<QString>> AppModel::sourceRepositoryURL(QString repositoryID, QString fullName)
{
    const QPointer<AppModel> self(this);
    std::optional<QString> mapped = co_await verifiedMappedCheckout(repositoryID, fullName);
    // A verified checkout is returned even if the model is gone, as nothing more is needed from
    // it. Without one, a gone model ends the search with nullopt, since the cache lookup below
    // reads m_localWork.
    if (mapped || !self)
        co_return mapped;
    const LocalPullRequestCheckoutService checkouts = m_localWork->checkouts;
    co_return co_await checkouts.repositoryCacheURL(std::move(repositoryID), std::move(fullName));
}

// Tries the stored mapping first and opens the folder panel only when that yields nothing. It
// either returns a verified folder or throws, so callers need no check for an empty path.
QCoro::Task<QString> AppModel::resolveLocalCheckout(QString repositoryID, QString fullName, QString purpose)
{
    const QPointer<AppModel> self(this);
    const std::optional<QString> mapped = co_await verifiedMappedCheckout(repositoryID, fullName);
    if (mapped)
        co_return *mapped;
    if (!self)
        throw APIError::configuration(choiceNeeded(fullName, purpose));

    std::optional<QUrl> chosen;
    if (FileChooser *chooser = m_localWork->fileChooser) {
        const FileChooserRequest request{
            .title = chooserTitle,
            .message = u"Choose the local checkout for "_s + fullName + u" to "_s + purpose + u'.',
            .nameFilters = {},
            .startFolder = std::nullopt,
        };
        chosen = chooser->chooseFolder(request);
    }
    // Three cases count as no choice: a dismissed or absent panel, a URL that is not a local file,
    // and an empty path.
    if (!chosen || !chosen->isLocalFile() || chosen->toLocalFile().isEmpty())
        throw APIError::configuration(choiceNeeded(fullName, purpose));
    // Normalises the path before it is checked and stored: "/home/me/app/../app/" becomes
    // "/home/me/app".
    const QString folder = QDir::cleanPath(chosen->toLocalFile());

    // Verified before anything is stored: a folder that fails is not kept.
    const LocalPullRequestCheckoutService checkouts = m_localWork->checkouts;
    // settle() turns a thrown error into a value, so the failure can be examined after the wait is
    // over.
    const std::exception_ptr failure = (co_await settle(checkouts.verifyRepository(folder, fullName))).failure();
    if (failure) {
        // Rethrown only to sort it by type: a checkout error keeps its own description, while
        // anything else gets a general sentence naming the repository.
        try {
            std::rethrow_exception(failure);
        } catch (const LocalPullRequestCheckoutError &error) {
            throw APIError::configuration(error.errorDescription());
        } catch (...) {
            throw APIError::configuration(u"The selected folder could not be verified for "_s + fullName + u'.');
        }
    }
    // The check passed, but the mapping store belongs to the model, so without the model the
    // choice cannot be remembered and the call fails.
    if (!self)
        throw APIError::configuration(choiceNeeded(fullName, purpose));
    // The chosen folder itself, a subfolder of the checkout included.
    m_localRepositoryMappings->setMapping(QUrl::fromLocalFile(folder), repositoryID, fullName);
    co_return folder;
}

// ---- applying a finished task's changes

QCoro::Task<TaskChangesApplyService::Result> AppModel::applyTaskChanges(TaskDetailDTO detail)
{
    co_return co_await applyTaskChangesWith(std::move(detail), false);
}

QCoro::Task<TaskChangesApplyService::Result> AppModel::commitLocalChangesAndApplyTask(TaskDetailDTO detail)
{
    co_return co_await applyTaskChangesWith(std::move(detail), true);
}

// Both public variants end here. The steps are: find the repository, resolve the folder, apply,
// then record. If recording throws, the caller gets that error instead of the result, although the
// apply step has already returned.
QCoro::Task<TaskChangesApplyService::Result> AppModel::applyTaskChangesWith(TaskDetailDTO detail,
                                                                            bool commitLocalChanges)
{
    const std::optional<RepositorySummaryDTO> target = targetRepository(detail);
    if (!target)
        throw APIError::configuration(noTargetRepository);
    const QPointer<AppModel> self(this);
    const QString purpose = commitLocalChanges ? commitAndApplyPurpose : applyPurpose;
    const QString destination = co_await resolveLocalCheckout(target->id, target->fullName, purpose);
    // Only after the folder step, so the panel may come before this failure.
    if (!self || !m_taskService)
        throw APIError::configuration(taskServiceMissing);

    // The folder the execution service retained for this task, if any. It stays empty without a
    // service, and the apply calls are made either way.
    std::optional<QString> localTaskWorktree;
    if (LocalCodexExecutionService *execution = localExecutionService())
        localTaskWorktree = execution->retainedTaskWorktree(detail.id);

    const TaskChangesApplyService apply = m_localWork->apply;
    TaskChangesApplyService::Result result;
    if (commitLocalChanges)
        result = co_await apply.commitAndApply(detail, destination, localTaskWorktree);
    else
        result = co_await apply.apply(detail, destination, localTaskWorktree);
    if (!self)
        throw APIError::configuration(taskServiceMissing);
    // The detail is moved only here, after its last use by the apply calls. The result is passed
    // by copy because it is still returned below.
    co_await recordAppliedChanges(result, std::move(detail));
    co_return result;
}

QCoro::Task<void> AppModel::putBackInterruptedApplies()
{
    const QPointer<AppModel> self(this);
    const TaskChangesApplyService apply = m_localWork->apply;
    // Recovery runs on a copy of the service, so it can finish without the model. Only the notice,
    // with all sentences joined by spaces into one text, needs the model and its tasks view.
    const QStringList sentences = co_await apply.recoverInterruptedApplies();
    if (!self || sentences.isEmpty() || !m_tasksViewModel)
        co_return;
    m_tasksViewModel->showListNotice(sentences.join(u' '));
}

QCoro::Task<void> AppModel::recordAppliedChanges(TaskChangesApplyService::Result result, TaskDetailDTO detail)
{
    TaskService *tasks = m_taskService.get();
    if (!tasks)
        throw APIError::configuration(taskServiceMissing);
    const QPointer<AppModel> self(this);
    // The order matters: the worktree is discarded only after the service has recorded the result.
    // If this call throws, the worktree is kept.
    co_await tasks->recordAppliedChanges(detail.id, result.sourceSha, result.commits, result.destinationBranch);
    if (!self || !detail.isLocal())
        co_return;
    if (LocalCodexExecutionService *execution = localExecutionService())
        co_await execution->discardTaskWorktree(detail.id);
}

// ---- continuing a task in the Codex desktop app

std::optional<QString> AppModel::latestFeedback(const TaskDetailDTO &detail)
{
    // Walks from the end, so the last matching entry in the list wins. With the messages
    // "Feedback: a", "Pushed", "feedback: b" the answer is "feedback: b". An entry whose type
    // alone matches gives its message as it stands.
    for (auto entry = detail.activity.crbegin(); entry != detail.activity.crend(); ++entry) {
        if (entry->type.toLower().contains(u"feedback") || entry->message.toLower().contains(u"feedback"))
            return entry->message;
    }
    return std::nullopt;
}

// Works in stages: settle branch and head commit, find a source repository, reuse or prepare a
// worktree, build the link, launch. Unusable data throws, while a model destroyed during a wait
// ends the hand-off silently.
QCoro::Task<void> AppModel::openCodingAgent(TaskDetailDTO detail)
{
    const QPointer<AppModel> self(this);
    const CodexWorktreeManager codex = m_localWork->codex;
    // First, so that nothing else happens without the app.
    co_await codex.codexApplicationURL();
    if (!self)
        co_return;

    CodexWorkTarget target;
    if (const std::optional<TaskDetailRepositoryDTO> entry = detail.branchOnlyRepository()) {
        // Trimmed, so a branch or commit of spaces only counts as missing. A missing pull request
        // entry leaves both empty and ends in the same error, which is why the pointer can be used
        // freely after that check.
        const QString branch = entry->pullRequest ? text::trimmed(entry->pullRequest->headBranch.value_or(QString()))
                                                  : QString();
        const QString head = entry->pullRequest ? text::trimmed(entry->pullRequest->headSha.value_or(QString()))
                                                : QString();
        if (branch.isEmpty() || head.isEmpty())
            throw APIError::configuration(branchIncomplete);
        target.repository = entry->repository;
        target.branch = branch;
        target.headSha = head;
        target.headRepository = entry->pullRequest->headRepository.value_or(entry->repository.fullName);
        target.branchOnly = true;
    } else {
        if (!detail.pullRequest)
            throw APIError::configuration(noPullRequestOrBranch);
        const std::optional<QString> reviewID = detail.pullRequest->reviewId;
        if (!reviewID || reviewID->isEmpty())
            throw APIError::configuration(noCanonicalReview);
        ReviewService *reviews = m_reviewService.get();
        if (!reviews)
            throw APIError::configuration(reviewServiceMissing);
        // State, branch and head commit are taken from the freshly fetched review, not from the
        // task detail, which may be older.
        const ReviewDTO review = co_await reviews->fetchReview(*reviewID);
        if (!self)
            co_return;
        // Compared without regard to case: "OPEN" passes, "merged" is refused.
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
    if (LocalCodexExecutionService *execution = localExecutionService()) {
        // A retained worktree is reused only if it stands at the target commit. At another commit
        // it is left alone and a worktree is prepared below instead.
        if (const std::optional<QString> retained = execution->retainedTaskWorktree(detail.id)) {
            // Thrown errors (changes in it, another repository) end the hand-off.
            const bool atHead = co_await codex.worktreeMatchesHead(*retained, fullName, target.headSha);
            if (!self)
                co_return;
            if (atHead)
                worktree = retained;
        }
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
        request.storagePathComponents = QStringList{u"worktrees"_s, u"codex"_s};
        // The task's id names the target, so repeated hand-offs of one task ask for the same place
        // under worktrees/codex.
        request.targetName = detail.id;
        request.refreshIfHeadChanged = true;
        worktree = co_await prepareCodexWorktree(std::move(request), target.branchOnly, target.reviewID);
        if (!self)
            co_return;
    }

    // The description steps in only when there is no original request at all; an empty one still
    // counts as present.
    std::optional<QString> requestText = detail.originalRequest;
    if (!requestText)
        requestText = detail.description;
    const std::optional<QUrl> link = CodexDeepLink::newThreadURL(
        detail.title, requestText, latestFeedback(detail), target.repository, target.promptPullRequest, worktree,
        target.branch, target.branchOnly);
    if (!link)
        throw APIError::configuration(contextNotPrepared);
    // The worktree is set by now on both paths, reused or prepared, so it can be dereferenced.
    co_await codex.launchCodex(*worktree, *link);
}

QCoro::Task<QString> AppModel::prepareCodexWorktree(CodexWorktreeRequest request, bool branchOnly,
                                                    std::optional<QString> reviewID)
{
    const QPointer<AppModel> self(this);
    const CodexWorktreeManager codex = m_localWork->codex;
    // A coroutine cannot co_await inside a catch handler, so the handler only decides and the
    // second attempt follows after it.
    bool retryWithCredential = false;
    try {
        // Passed by name and not moved, because the second attempt needs the request intact.
        co_return co_await codex.prepareWorktreeAsync(request);
    } catch (const CodexWorktreeError &error) {
        // A failed fetch of a pull request is tried once more with a
        // short-lived credential; anything else ends the hand-off.
        retryWithCredential = error.kind() == CodexWorktreeError::Kind::gitFailure && !branchOnly && reviewID
            && self && m_reviewService;
        if (!retryWithCredential)
            throw;
    }
    // Reached only with the flag set, which already proved that the model, the review service and
    // the review id are there.
    const WebPreviewGitCredential credential = co_await m_reviewService->issueWebPreviewCredential(*reviewID);
    request.branchOnly = false;
    request.gitToken = credential.gitToken;
    // There is no handler around this attempt, so a second failure goes straight to the caller.
    co_return co_await codex.prepareWorktreeAsync(std::move(request));
}

QCoro::Task<void> AppModel::openCodexThread(TaskDetailDTO detail)
{
    // Checked before the app is looked up, so a task without a usable thread id fails with its own
    // message.
    const std::optional<QUrl> link = CodexDeepLink::threadURL(detail.codexThreadId);
    if (!link)
        throw APIError::configuration(notLinkedToCodex);
    const QPointer<AppModel> self(this);
    const CodexWorktreeManager codex = m_localWork->codex;
    // The result is not used; the call is awaited for its failure alone.
    co_await codex.codexApplicationURL();
    if (!self)
        co_return;
    if (!m_environment.urlOpener.open(*link))
        throw APIError::configuration(codexNotOpened);
}

// ---- local runs

TaskDTO AppModel::taskRecord(const TaskDetailDTO &detail)
{
    // Builds the record the execution service takes from the fuller detail. Attention follows
    // needsUser: a message "Which branch?" gives attentionRequired true and that text as the
    // reason, no needsUser gives false and no reason. Validation status, priority and archive date
    // are fixed values, not read from the task.
    return TaskDTO{
        .id = detail.id,
        .taskNumber = detail.taskNumber,
        .identifier = detail.identifier,
        .title = detail.title,
        .description = detail.description,
        .originalRequest = detail.originalRequest,
        .status = detail.status,
        .goalId = detail.goal ? std::optional(detail.goal->id) : std::nullopt,
        .goal = detail.goal,
        .ideaId = detail.idea ? std::optional(detail.idea->id) : std::nullopt,
        .idea = detail.idea,
        .executor = detail.executor,
        .repository = detail.repository,
        .attentionRequired = detail.needsUser.has_value(),
        .attentionReason = detail.needsUser ? std::optional(detail.needsUser->message) : std::nullopt,
        .validationStatus = u"not_applicable"_s,
        .priority = u"normal"_s,
        .archivedAt = std::nullopt,
        .createdAt = detail.createdAt,
        .updatedAt = detail.updatedAt,
    };
}

// Does nothing, without an error, when there is no execution service. The overload for a task
// detail converts it and ends here too.
void AppModel::startLocalRunIfNeeded(const TaskDTO &task, QString trigger)
{
    if (LocalCodexExecutionService *execution = localExecutionService())
        execution->startLocalRunIfNeeded(task, std::move(trigger));
}

void AppModel::startLocalRunIfNeeded(const TaskDetailDTO &detail, QString trigger)
{
    startLocalRunIfNeeded(taskRecord(detail), std::move(trigger));
}

QCoro::Task<bool> AppModel::hasConnectedLocalExecutionProvider()
{
    const LocalAgentConnections connections = co_await localAgentConnections();
    co_return connections.anyConnected();
}

QCoro::Task<LocalAgentConnections> AppModel::localAgentConnections()
{
    LocalCodexExecutionService *execution = localExecutionService();
    if (!execution)
        co_return LocalAgentConnections{};
    const QPointer<AppModel> self(this);
    LocalAgentConnections connections;
    // The Codex status is read at once, but Claude's needs a wait. If the model is gone after that
    // wait, Claude is reported as not installed.
    connections.codexConnected = execution->auth().localConnectionStatus().isConnected();
    const ClaudeExecutionProvider &claude = execution->claude();
    const ClaudeCodeConnectionState state = co_await claude.connectionState();
    connections.claude = self ? state : ClaudeCodeConnectionState::notInstalled;
    co_return connections;
}

void AppModel::setDefaultLocalExecutionProvider(LocalExecutionProviderKind kind)
{
    if (LocalCodexExecutionService *execution = localExecutionService())
        execution->providerPreferences().setDefaultProvider(kind);
}

QCoro::Task<bool> AppModel::connectClaudeCode(CancellationToken cancellation)
{
    LocalCodexExecutionService *execution = localExecutionService();
    if (!execution)
        throw APIError::configuration(localExecutionUnavailable);
    // The provider lives as long as the execution service, which outlives
    // every task of the model's screens.
    const ClaudeExecutionProvider &claude = execution->claude();
    co_await claude.startTerminalLogin();
    // The cancellation token reaches only this wait, not the start of the login above. The result
    // is false or true as the wait reports it.
    co_return co_await claude.waitForConnection(ClaudeExecutionProvider::defaultConnectionTimeout,
                                                ClaudeExecutionProvider::defaultPollInterval,
                                                std::move(cancellation));
}

QCoro::Task<void> AppModel::sendLocalFeedback(TaskDetailDTO detail, QString feedback)
{
    LocalCodexExecutionService *execution = localExecutionService();
    // Throws where the start and cancel methods stay silent, so feedback the user has typed is not
    // lost without a message.
    if (!execution)
        throw APIError::configuration(localExecutionUnavailable);
    // The engine passes over such a task without a word; the user is told.
    if (detail.executor.type != ExecutorType::corvane)
        throw APIError::configuration(localFeedbackNotForTheAgent);
    co_await execution->startFeedbackRun(taskRecord(detail), std::move(feedback));
}

void AppModel::cancelLocalRun(const QString &taskID)
{
    if (LocalCodexExecutionService *execution = localExecutionService())
        execution->cancelTaskRun(taskID);
}

bool AppModel::hasLocalRun(const TaskDetailDTO &detail) const
{
    // A folder left below the task root says nothing about where the task
    // runs now; the service's record does.
    const LocalCodexExecutionService *execution = localExecutionService();
    // True for an active run whatever the detail says, and also for a local task of this agent
    // with nothing running at the moment. Without a service it is false in both cases.
    return execution
           && (execution->isTaskRunActive(detail.id)
               || (detail.isLocal() && detail.executor.type == ExecutorType::corvane));
}

bool AppModel::isLocalRunActive(const QString &taskID) const
{
    // Narrower than hasLocalRun(): a local task that is waiting between runs gives false here.
    const LocalCodexExecutionService *execution = localExecutionService();
    return execution && execution->isTaskRunActive(taskID);
}

} // namespace corvane
