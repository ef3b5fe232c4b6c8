#pragma once

#include "records/TaskChangesApplyError.h"
#include "platform/Cancellation.h"
#include "platform/ProcessRunner.h"
#include "platform/ToolPaths.h"
#include "records/RepositorySummaryDTO.h"
#include "records/TaskDetailDTO.h"
#include "records/TaskDetailRepositoryRecords.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

// Brings a finished task's commits onto the branch checked out in the user's
// own clone (the destination) by cherry-picking those not yet on it, without
// merging the pull request; on request it first saves the user's tracked
// changes in a commit. The commits come from GitHub (the task's pushed
// branch, fetched into "refs/corvane/apply/<task>", which stays afterwards)
// or, for a task that ran here, from its retained local worktree.
//
// Fences: git is the table's absolute path, never a shell. Every command
// starts with runnerArguments() (no hooks, no file-system monitor, no
// automatic housekeeping) and runs in the app's environment unchanged, so the
// user's own git configuration and credentials apply; no token is involved.
// Every value taken from the service is checked before it reaches an
// argument list. Every failure is a TaskChangesApplyError, worded for the
// user (git's own words go to the log); nothing is retried, nothing is
// cleaned up, and a failed cherry-pick is aborted. An
// apply notes itself on disk before it changes the branch and removes the
// note when it ends, so that one the app was killed in is undone at the next
// start (recoverInterruptedApplies). Its gits in the checkout, but for the
// fetch, inherit a lock on the checkout that stays held while any of them
// runs, however the app ended: the next start judges the checkout only once
// a git that outlived a killed app has ended.
//
// Keeps no state. Every operation is a coroutine on the caller's (main)
// thread that waits for git on its event loop; the operations copy the tool
// table and the runner when called, so the service may go before they end.
// Nothing guards two applies into one checkout at once.
class TaskChangesApplyService final {
public:
    using Error = TaskChangesApplyError;

    struct Result {
        // The task's completed head commit, trimmed.
        QString sourceSha;
        // Oldest first: the commits cherry-picked now; when alreadyApplied,
        // every commit of the task's change (none when it has none).
        QStringList commits;
        // The short name of the branch checked out in the destination.
        QString destinationBranch;
        // Nothing had to be cherry-picked.
        bool alreadyApplied = false;

        friend bool operator==(const Result &, const Result &) = default;
    };

    // Where the task's completed work is described.
    struct CompletedChangeSource {
        RepositorySummaryDTO repository;
        TaskDetailPullRequestDTO pullRequest;

        friend bool operator==(const CompletedChangeSource &, const CompletedChangeSource &) = default;
    };

    // The repository in which the completed commit is now reachable, and
    // that commit.
    struct ImportedTaskSource {
        QString directory;
        QString ref;

        friend bool operator==(const ImportedTaskSource &, const ImportedTaskSource &) = default;
    };

    explicit TaskChangesApplyService(ToolPaths tools = {}, ProcessRunner runner = ProcessRunner());

    // The detail's repository with its pull request; else its branch-only
    // entry (number 0, no address); else none.
    static std::optional<CompletedChangeSource> completedChangeSource(const TaskDetailDTO &detail);
    // Ready for review or done, with a completed change whose head commit
    // is usable and whose head branch is valid. Starts no process.
    static bool canApply(const TaskDetailDTO &detail);
    // canApply, and a destination (the user's verified checkout) is given.
    static bool canApplyToDestination(const TaskDetailDTO &detail, const std::optional<QString> &destination);

    // Applies the completed commits onto the destination's checked-out
    // branch. destination: any folder inside the user's clone;
    // localTaskWorktree: the task's retained worktree, read for a task that
    // ran here.
    QCoro::Task<Result> apply(TaskDetailDTO detail, QString destination,
                              std::optional<QString> localTaskWorktree) const;
    // As apply, after committing the destination's tracked changes (only
    // once the apply is known to be able to go ahead); a clean checkout
    // commits nothing.
    QCoro::Task<Result> commitAndApply(TaskDetailDTO detail, QString destination,
                                       std::optional<QString> localTaskWorktree) const;

    // Puts back what an apply killed halfway (the app ended while git ran, or
    // between two of its steps) left in a checkout, from the note each apply
    // writes before it changes the branch: an unfinished cherry-pick is
    // aborted, the task's commits it added are taken off again and the
    // user's saved changes are uncommitted again, but only while the branch
    // holds nothing else since. One sentence per checkout, saying what was
    // undone or why nothing was; none for an apply that had changed nothing.
    // A checkout is judged only once no git that an apply started in it (in
    // an earlier run of the app too) still runs; cancelling ends the wait
    // with CancellationError and keeps the notes of the checkouts not yet
    // judged for the next start.
    QCoro::Task<QStringList> recoverInterruptedApplies(CancellationToken cancellation = {}) const;

    // The steps, each usable alone.

    // "-c core.hooksPath=/dev/null -c core.fsmonitor=false -c gc.auto=0",
    // in front of every command.
    static const QStringList &runnerArguments();
    // Exactly 40 hexadecimal digits once trimmed.
    static bool isUsableCommitID(const QString &text);
    static bool isValidBranchName(const std::optional<QString> &name);
    // True for an empty text.
    static bool isHexString(QStringView text);
    // Letters and numbers of any script kept, anything else "-", at most 80
    // characters.
    static QString safeRefComponent(const QString &text);
    // "refs/corvane/apply/" + safeRefComponent(taskID).
    static QString applyRef(const QString &taskID);
    // "origin", or the GitHub URL of the head repository when it is a
    // well-formed "owner/name" other than the task's repository.
    static QString fetchRemote(const RepositorySummaryDTO &repository, const TaskDetailPullRequestDTO &pullRequest);
    // A path of one set equals a path of the other or lies inside it.
    static bool pathsOverlap(const QSet<QString> &first, const QSet<QString> &second);
    // The label of the commit that saves the user's changes.
    static QString savingCommitMessage(const TaskDetailDTO &detail);
    // What the user reads when the folder given (or chosen) for a checkout
    // of `fullName` is none.
    static QString notACheckoutMessage(const QString &fullName);

    // Runs git with runnerArguments() in `directory` and returns standard
    // output untrimmed (not valid UTF-8: empty). A non-zero exit throws git
    // with a sentence that says what to do; git's trimmed standard error
    // (not UTF-8: standard output) goes to the log.
    QCoro::Task<QString> runGit(QStringList arguments, QString directory) const;
    QCoro::Task<ImportedTaskSource> importCompletedCommit(TaskDetailDTO detail, RepositorySummaryDTO repository,
                                                          TaskDetailPullRequestDTO pullRequest, QString headSha,
                                                          QString headBranch, QString root,
                                                          std::optional<QString> localTaskWorktree) const;
    QCoro::Task<QString> baseCommit(TaskDetailPullRequestDTO pullRequest, QString headSha, QString folder) const;
    // Oldest first.
    QCoro::Task<QStringList> commitsToApply(TaskDetailPullRequestDTO pullRequest, ImportedTaskSource source) const;
    // The commits whose change is not yet on the branch, in their order.
    QCoro::Task<QStringList> commitsNotYetApplied(QStringList commits, QString destinationBranch,
                                                  ImportedTaskSource source, QString root) const;
    // False when an untracked file of the destination is, or lies inside, or
    // holds a path the commits change.
    QCoro::Task<bool> untrackedFilesAllowApply(QStringList commits, QString commitsFolder, QString root) const;

private:
    ToolPaths m_tools;
    ProcessRunner m_runner;
};

} // namespace corvane
