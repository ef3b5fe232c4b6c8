#pragma once

#include "features/tasks/TaskDetailActions.h"
#include "local/git/CodexWorktreeManager.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "local/git/TaskChangesApplyService.h"
#include "platform/Cancellation.h"
#include "platform/SharedTask.h"
#include "records/LocalAgentConnections.h"
#include "records/LocalExecutionProviderKind.h"
#include "records/TaskDTO.h"
#include "records/TaskDetailDTO.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

class APIClient;
class FileChooser;
class KeychainStore;
class LocalCodexExecutionService;
class LocalReleaseResolutionAttempts;
class LocalReleaseResolver;
class LocalRepositoryMappingStore;
class ReviewService;
class TaskService;
class TasksViewModel;
class UrlOpener;
class UserDefaults;
struct LocalWorkEnvironment;

// What the local work takes from the application model: the program's
// tools, opener, defaults and keychain, and the service clients (none when
// the configuration is incomplete, and then there is no execution service).
// The referenced objects must outlive the local work.
struct AppLocalWorkEnvironment {
    const LocalWorkEnvironment &localWork;
    UrlOpener &urlOpener;
    UserDefaults &defaults;
    KeychainStore &keychain;
    APIClient *apiClient = nullptr;
    TaskService *tasks = nullptr;
    TasksViewModel *tasksViewModel = nullptr;
    ReviewService *reviews = nullptr;
};

// Work on this machine: the user's mapped checkouts, applying a finished
// task's changes, the Codex desktop hand-off, local runs and the release
// resolutions started here. Each operation throws APIError::configuration
// with the sentence of an unmet precondition; git work runs through the
// process runner, awaited. Lives on the main thread.
//
// The execution service exists only with a complete configuration; the
// destructor stops its runs and waits for them (and for its start-up
// clean-up and the work kept here) first, since their coroutines resume
// into it.
class AppLocalWork final : public QObject, public TaskLocalWorkActions {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppLocalWork)

public:
    explicit AppLocalWork(AppLocalWorkEnvironment environment, QObject *parent = nullptr);
    ~AppLocalWork() override;

    LocalRepositoryMappingStore &localRepositoryMappings() const { return *m_localRepositoryMappings; }
    // The engine of local task runs; none when the configuration is incomplete.
    LocalCodexExecutionService *localExecutionService() const { return m_execution.get(); }
    // What resolves a batch on this machine: the batches of the sheets whose
    // resolution the user asked for there, one attempt per manifest; none
    // without the execution service.
    LocalReleaseResolver *localReleaseResolver() const;

    // The target of a task's changes: its branch-only entry's repository,
    // else its own.
    static std::optional<RepositorySummaryDTO> targetRepository(const TaskDetailDTO &detail);
    // Whether applying may be offered; asks no folder.
    bool canApplyChanges(const TaskDetailDTO &detail) const override;
    // Applies (committing the checkout's own changes first when asked) and
    // records; the branch the change landed on.
    QCoro::Task<QString> applyChanges(TaskDetailDTO detail, bool commitLocalChangesFirst) override;
    // Whether applying can go ahead without asking for a folder.
    QCoro::Task<bool> canApplyToMappedCheckout(TaskDetailDTO detail);
    // Into the user's checkout (asked for when no verified one is mapped),
    // then recorded with the service.
    QCoro::Task<TaskChangesApplyService::Result> applyTaskChanges(TaskDetailDTO detail);
    QCoro::Task<TaskChangesApplyService::Result> commitLocalChangesAndApplyTask(TaskDetailDTO detail);
    // The verified mapped checkout, else the shared repository cache; never throws.
    QCoro::Task<std::optional<QString>> sourceRepositoryURL(QString repositoryID, QString fullName);
    // The verified mapped checkout only; never throws.
    QCoro::Task<std::optional<QString>> verifiedMappedCheckout(QString repositoryID, QString fullName);
    // The verified mapped checkout, else the folder the user picks (verified,
    // then stored as the mapping); throws the prompt's sentences.
    QCoro::Task<QString> resolveLocalCheckout(QString repositoryID, QString fullName, QString purpose);
    // Tells the service what was applied; a local task's retained worktree
    // goes only once it accepted.
    QCoro::Task<void> recordAppliedChanges(TaskChangesApplyService::Result result, TaskDetailDTO detail);
    // At start, once: the checkouts an apply was killed in are put back,
    // each once no git of the earlier run still works in it, and what was
    // undone is published. An apply started meanwhile waits for it.
    void startPuttingBackInterruptedApplies();
    // One sentence per checkout the start put back (or could not), in the
    // order they came; they stay until the user dismisses them, whatever
    // the sign-in does meanwhile, since the user's branch was moved.
    const QStringList &putBackSentences() const { return m_putBackSentences; }
    void dismissPutBackSentences();

    // Opens the task's branch in the Codex desktop app, in a checkout at its
    // head commit (the retained one, else an isolated one prepared here).
    QCoro::Task<void> openCodingAgent(TaskDetailDTO detail) override;
    QCoro::Task<void> openCodexThread(TaskDetailDTO detail);
    // The message of the last activity entry about feedback.
    static std::optional<QString> latestFeedback(const TaskDetailDTO &detail);
    // The list record of a detail, for the execution service.
    static TaskDTO taskRecord(const TaskDetailDTO &detail);

    void startLocalRunIfNeeded(const TaskDTO &task, QString trigger = QStringLiteral("new_task"));
    void startLocalRunIfNeeded(const TaskDetailDTO &detail, QString trigger);
    // An ordinary run again: it asks the service for its start, as a new
    // task's does.
    void startLocalRun(const TaskDetailDTO &detail) override;
    // Codex or Claude Code is signed in here.
    QCoro::Task<bool> hasConnectedLocalExecutionProvider();
    // Which coding agents are signed in here; none without the execution
    // service.
    QCoro::Task<LocalAgentConnections> localAgentConnections();
    // The agent a local run uses when both are signed in
    // ("corvane.localExecution.defaultProvider").
    void setDefaultLocalExecutionProvider(LocalExecutionProviderKind kind);
    // Opens Claude Code's sign-in in a terminal and waits until it is signed
    // in (true) or the wait ends (false). Throws when the terminal or the
    // program cannot be started.
    QCoro::Task<bool> connectClaudeCode(CancellationToken cancellation = {});
    QCoro::Task<void> sendLocalFeedback(TaskDetailDTO detail, QString feedback) override;
    void cancelLocalRun(const QString &taskID) override;
    // A run of the task is in progress here, or the service has the agent
    // run it on this machine: its feedback then goes to a local run.
    bool hasLocalRun(const TaskDetailDTO &detail) const override;
    bool isLocalRunActive(const QString &taskID) const override;
    // A local run's retained worktree of the task, if one is kept.
    std::optional<QString> retainedTaskWorktree(const QString &taskID) const;

    // Sign-out: every run cancelled, and waited for.
    QCoro::Task<void> stopLocalRuns();
    // The app quits: every run cancelled; the destructor waits for them.
    void stopLocalRunsForTermination();
    // Work that uses the execution service and that nobody awaits: the
    // execution service goes only once it has ended.
    void keepWhileLocalWorkLives(QCoro::Task<void> work);

Q_SIGNALS:
    void putBackSentencesChanged();

private:
    QCoro::Task<void> putBackInterruptedApplies();
    QCoro::Task<TaskChangesApplyService::Result> applyTaskChangesWith(TaskDetailDTO detail, bool commitLocalChanges);
    QCoro::Task<QString> prepareCodexWorktree(CodexWorktreeRequest request, bool branchOnly,
                                              std::optional<QString> reviewID);

    AppLocalWorkEnvironment m_environment;
    FileChooser *m_fileChooser;
    // The execution service holds the store: it comes first.
    std::unique_ptr<LocalRepositoryMappingStore> m_localRepositoryMappings;
    LocalPullRequestCheckoutService m_checkouts;
    TaskChangesApplyService m_apply;
    CodexWorktreeManager m_codex;
    std::unique_ptr<LocalCodexExecutionService> m_execution;
    // Holds the engine weakly; it goes before the engine.
    std::unique_ptr<LocalReleaseResolutionAttempts> m_releaseResolver;
    // The app is quitting: every run was cancelled.
    bool m_runsCancelled = false;
    // Until the first task list has loaded.
    QMetaObject::Connection m_firstTaskList;
    // keepWhileLocalWorkLives; finished entries go as new ones come.
    QList<SharedTask<void>> m_keptWork;
    // The start's put-back, and what ends its wait for an earlier run's gits
    // when the local work goes.
    std::optional<SharedTask<void>> m_putBack;
    CancellationToken m_putBackCancellation = CancellationToken::create();
    QStringList m_putBackSentences;
};

} // namespace corvane
