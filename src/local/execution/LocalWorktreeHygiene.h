#pragma once

#include "local/execution/LocalAgentRunRecords.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <QCoro/QCoroTask>

#include <functional>

namespace corvane {

// Runs git with these arguments (no "git" in front) in that folder and
// returns how it ended, whatever its exit status; throws only when git
// cannot be run or the command is refused. The execution service hands in
// its command runner, bound to the run's environment and scope.
using WorktreeGitRunner = std::function<QCoro::Task<CommandResult>(QStringList arguments, QString folder)>;

// The small rules that keep the execution service's own folders (task and
// release worktrees, repository caches) safe and clean. Everything but
// removeStaleWorktreeRegistration is synchronous and may run on any thread.
// Nothing here removes through a symbolic link: a link in the way is
// removed itself and its target is left alone.
namespace LocalWorktreeHygiene {

// The build and run leftovers cleared from a worktree, in removal order:
// ".DerivedData", "DerivedData", ".build", "coverage", ".next",
// "node_modules" and the run's result file ".corvane-result.json".
const QStringList &runScratchEntryNames();

// Whether the service's branch name may be handed to git: not empty, no
// leading "-", no "..", "@{" or blank, and only letters and digits of any
// script, "/", "-", "_" and ".".
bool isValidBranchName(const QString &name);

// Any text as one folder name: letters and digits of any script, "-" and
// "_" stay, everything else becomes "-"; "-" and "_" are trimmed from both
// ends; an empty outcome is "task". No length limit.
QString sanitizedPathComponent(const QString &text);

// Removes each scratch entry by name from the folder; a missing entry or a
// failed removal is skipped. Does nothing when the folder itself is a
// symbolic link. Never fails.
void clearRunScratchFiles(const QString &folder);

// Clears the scratch entries, then removes the folder with everything in
// it (only the link, when the folder is a symbolic link). Errors are
// swallowed.
void removeManagedFolder(const QString &folder);

// A worktree path as git lists it and as the matching compares it: the
// parent folder with its symbolic links resolved (as far as it exists), the
// last component appended, "." and ".." taken out, no trailing "/".
QString normalizedWorktreePath(const QString &path);

// Whether one record of "git worktree list --porcelain" names a worktree at
// `targetPath` (already normalised by the caller): its first line is
// "worktree " and a path whose normalised form equals the target exactly.
bool worktreeRecordMatches(QStringView record, const QString &targetPath);

// Unregisters a worktree that git still lists in `repository` although its
// folder is gone, so that a new worktree can be added at the same path.
// Answers false, running nothing more, when anything (a dangling link
// included) is at `worktree`; otherwise lists the worktrees, and at the
// first record that matches runs "worktree remove --force" with the
// normalised path and answers true whatever git's status was. False when no
// record matches. The runner's errors are thrown on. Main thread.
QCoro::Task<bool> removeStaleWorktreeRegistration(QString repository, QString worktree, WorktreeGitRunner git);

} // namespace LocalWorktreeHygiene

} // namespace corvane
