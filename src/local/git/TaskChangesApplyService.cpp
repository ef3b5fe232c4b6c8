/*
 * Cherry-picks the commits of a completed task onto the branch checked out in the user's checkout,
 * and at a later start puts back an apply that the app did not live to finish. An apply finds the
 * top level, takes a hold on it, fetches the commits under a ref of their own, keeps those the
 * branch lacks, notes its plan in the journal and only then changes the branch. Recovery compares
 * each noted checkout with its entry. The public methods hand a copied Git value to free
 * coroutines, so the journal and the hold are the only state that outlasts a call.
 */
#include "local/git/TaskChangesApplyService.h"

#include "local/common/LocalSecretRedactor.h"
#include "local/git/private/TaskChangesApplyJournal.h"
#include "platform/Settle.h"
#include "platform/Sleep.h"
#include "platform/SystemLog.h"
#include "platform/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <memory>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

using ApplyError = TaskChangesApplyError;
using Result = TaskChangesApplyService::Result;
using ImportedTaskSource = TaskChangesApplyService::ImportedTaskSource;

const QString unavailableMessage = u"This Task does not have a completed branch and commit to apply."_s;
const QString silentFailureMessage = u"Git could not apply the completed change."_s;
const QString differentGitHubCommitMessage =
    u"GitHub returned a different commit than the completed Task. Nothing was applied."_s;
const QString worktreeGoneMessage = u"The completed local Task worktree is no longer available to apply."_s;
const QString worktreeMovedMessage = u"The retained Corvane worktree no longer matches this Task's completed commit."_s;
const QString worktreeWithoutCommitMessage =
    u"The retained Corvane worktree did not provide the completed Task commit."_s;
const QString noBaseCommitMessage = u"The completed Task does not retain its base commit."_s;
const QString baseUnavailableMessage = u"The completed Task's base commit is unavailable locally."_s;
const QString abortFailedMessage =
    u"Apply changes could not abort its failed cherry-pick. Resolve it in Git before continuing."_s;
const QString changesRemainMessage = u"Tracked local changes remain after saving them. The Task was not applied."_s;
// What the user reads of a failing command; git's words go to the log. No
// sentence names a folder: no local path is shown to the user.
const QString failedStepMessage = u"Git could not apply the completed change. Run \u201cgit status\u201d in your "
                                  u"checkout to see what is wrong, then try again."_s;
const QString notFetchedMessage =
    u"Corvane could not fetch the Task's branch from %1 on GitHub. Check your connection and that Git on this "
    u"computer can sign in to GitHub, then try again."_s;
const QString unrecordedMessage =
    u"Apply changes could not note its progress, so nothing was applied: "_s;

// Argument lists are named before they are awaited: g++ 12 cannot build a
// braced list inside a co_await expression.
const QStringList showTopLevel{u"rev-parse"_s, u"--show-toplevel"_s};
// Untracked files are left out on purpose: they do not block an apply by themselves, and
// untrackedFilesAllowApplyWith compares them with the paths the commits touch.
const QStringList listTrackedChanges{u"status"_s, u"--porcelain"_s, u"--untracked-files=no"_s};
// On a detached HEAD this exits non-zero without a message, which answerOf turns into an empty
// branch name.
const QStringList showBranch{u"symbolic-ref"_s, u"--quiet"_s, u"--short"_s, u"HEAD"_s};
const QStringList showHead{u"rev-parse"_s, u"HEAD"_s};
// With -z the paths come unquoted and end in NUL, so a name with a line break or an accent matches
// the same name in diff-tree's -z output. Ignored files are not listed.
const QStringList listUntracked{u"ls-files"_s, u"--others"_s, u"--exclude-standard"_s, u"-z"_s};
const QStringList abortCherryPick{u"cherry-pick"_s, u"--abort"_s};
// Stages edits and deletions of files git already tracks; untracked files stay out of the saving
// commit.
const QStringList stageTracked{u"add"_s, u"-u"_s};
// Stores the current index as a tree object and prints its id, without touching the index or the
// files. It fails while the index has unmerged entries.
const QStringList writeIndexTree{u"write-tree"_s};

// The tool table and runner of one call, copied into its coroutine frame so
// that the service may go while git runs, and the hold that the call's gits
// in its checkout inherit, once it has one.
struct Git {
    ToolPaths tools;
    ProcessRunner runner;
    // Shared, because the Git value is copied into each nested coroutine: the hold lasts until the
    // last copy is gone. Null means that git inherits no descriptor.
    std::shared_ptr<const applyjournal::CheckoutHold> hold;
};

// How often a start looks again whether the gits of an earlier run still
// hold a checkout.
constexpr std::chrono::milliseconds heldCheckoutPollInterval{100};

const Logger &applyLogger()
{
    static const Logger instance(u"com.corvane.Corvane"_s, u"apply-changes"_s);
    return instance;
}

// None when the bytes are not valid UTF-8 (a cut-off sequence included).
std::optional<QString> decodedUTF8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of a remainder kept for the
    // next call. ConvertInitialBom keeps a leading byte order mark in the text.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoder returns a lazy object, and the conversion to QString does the decoding. With
    // auto here, hasError() would be asked before a single byte was read.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString standardized(const QString &path)
{
    // Purely textual apart from making the path absolute: "/a/b/../c/" becomes "/a/c", and
    // symbolic links are not resolved.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool sameCommit(const QString &a, const QString &b)
{
    // Git prints lower-case ids, while isHexString also accepts upper case in the ids that come
    // with a task.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The first code point of a grapheme decides whether it is a letter or a
// number, so a letter with combining marks stays whole.
bool isLetterOrNumber(QStringView grapheme)
{
    if (grapheme.isEmpty())
        return false;
    char32_t first = grapheme.at(0).unicode();
    // Characters beyond U+FFFF take two UTF-16 units: D835 DC00 is joined to U+1D400, a letter. A
    // high surrogate without its partner is judged as it stands and is no letter.
    if (grapheme.at(0).isHighSurrogate() && grapheme.size() > 1 && grapheme.at(1).isLowSurrogate())
        first = QChar::surrogateToUcs4(grapheme.at(0), grapheme.at(1));
    return QChar::isLetterOrNumber(first);
}

bool isRepositoryNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'-';
}

QStringList nonEmptyLines(const QString &output)
{
    static const QRegularExpression lineBreak(u"\\R"_s);
    return output.split(lineBreak, Qt::SkipEmptyParts);
}

QStringList nulSeparated(const QString &output)
{
    // Git ends every entry with NUL, the last one too, so the split leaves an empty last piece,
    // which is dropped.
    return output.split(QChar(u'\0'), Qt::SkipEmptyParts);
}

// Everything a path lies inside, by the text before each "/".
void addFolderPrefixes(const QString &path, QSet<QString> &into)
{
    // "a/b/c.txt" adds "a" and "a/b", but not the path itself; a path without "/" adds nothing.
    for (qsizetype index = path.indexOf(u'/'); index != -1; index = path.indexOf(u'/', index + 1))
        into.insert(path.left(index));
}

// How one git command ended.
struct GitOutcome {
    bool succeeded = false;
    // Standard output; not valid UTF-8: empty.
    QString output;
    // What git said when it failed: standard error trimmed (not UTF-8: the
    // output), for the log only.
    QString words;
};

// Throws git with the platform's words when git cannot be started.
QCoro::Task<GitOutcome> outcomeOf(Git git, QStringList arguments, QString directory,
                                  std::optional<QByteArray> input = std::nullopt)
{
    // The shared arguments come first because git reads "-c" settings only in front of the
    // subcommand. The inherited descriptor ties the checkout's hold to the child process, so that
    // the hold can outlive the app when git does; -1 passes none.
    ProcessRequest request{
        .program = git.tools.git,
        .arguments = TaskChangesApplyService::runnerArguments() + arguments,
        .workingDirectory = std::move(directory),
        .standardInput = std::move(input),
        .inheritedDescriptor = git.hold ? git.hold->descriptor() : -1,
    };
    ProcessResult result;
    try {
        result = co_await git.runner.run(std::move(request));
    } catch (const ProcessLaunchError &error) {
        // Turned into an ApplyError so that callers have one type to catch for a git that failed
        // and a git that never started. Other exceptions pass through unchanged.
        throw ApplyError::git(error.errorDescription());
    }
    // Output that is not UTF-8 becomes empty without turning a success into a failure.
    GitOutcome outcome{.succeeded = result.succeeded(),
                       .output = decodedUTF8(result.standardOutput).value_or(QString())};
    // The fallback to the output applies only when standard error cannot be decoded. A silent
    // failure has empty words, which applyInRoot replaces with a sentence of its own.
    if (!outcome.succeeded)
        outcome.words = text::trimmed(decodedUTF8(result.standardError).value_or(outcome.output));
    co_return outcome;
}

// The subcommand, after any "-c name=value" in front of it.
QString subcommandOf(const QStringList &arguments)
{
    qsizetype index = 0;
    // Settings come in pairs: for "-c protocol.file.allow=always fetch" the index goes from 0 to 2
    // and "fetch" is returned. The bound keeps a lone "-c" at the end from being read as a pair.
    while (index + 1 < arguments.size() && arguments[index] == u"-c")
        index += 2;
    return index < arguments.size() ? arguments[index] : QString();
}

// Git's own words go to the log, where a remote address's credentials do
// not; the user reads a sentence.
void logFailure(const QStringList &arguments, const QString &directory, const QString &words)
{
    applyLogger().write(LogLevel::Error, LogMessage(u"git-failed"_s)
                                             << u" command=" << subcommandOf(arguments) << u" folder="
                                             << LogPrivate{directory}
                                             << u" git=" << LocalSecretRedactor::redactText(words));
}

// Standard output untrimmed; a failing command is logged and throws git
// with the sentence of a failed step.
QCoro::Task<QString> runGitWith(Git git, QStringList arguments, QString directory,
                                std::optional<QByteArray> input = std::nullopt)
{
    // The arguments and the folder are copied here, not moved, since logFailure needs both after
    // the command has ended.
    const GitOutcome outcome = co_await outcomeOf(git, arguments, directory, std::move(input));
    if (outcome.succeeded)
        co_return outcome.output;
    logFailure(arguments, directory, outcome.words);
    throw ApplyError::git(failedStepMessage);
}

// Trimmed output; a failing command counts as empty, which callers expect
// (no branch checked out, no such state).
QCoro::Task<QString> answerOf(Git git, QStringList arguments, QString directory)
{
    // A git that cannot be started also answers with an empty string, so empty means "no answer".
    // Use runGitWith where the difference between no and unknown matters.
    try {
        const GitOutcome outcome = co_await outcomeOf(git, std::move(arguments), std::move(directory));
        co_return outcome.succeeded ? text::trimmed(outcome.output) : QString();
    } catch (const ApplyError &) {
        co_return QString();
    }
}

QCoro::Task<ImportedTaskSource> importWith(Git git, TaskDetailDTO detail, RepositorySummaryDTO repository,
                                           TaskDetailPullRequestDTO pullRequest, QString headSha,
                                           QString headBranch, QString root,
                                           std::optional<QString> localTaskWorktree)
{
    // Both ways below end with the task's head commit under this ref in the user's repository.
    // They return the checked commit id as the source and not the ref, so the later steps keep to
    // that commit even if another import moves the ref.
    const QString ref = TaskChangesApplyService::applyRef(detail.id);
    const QStringList showRef{u"rev-parse"_s, ref};
    // The fetch writes only the apply ref, and may start helpers that
    // outlive it (a credential cache): it does not hold the checkout.
    Git fetching = git;
    // Resets this copy's share only; git keeps the hold for the commands that follow the fetch.
    fetching.hold.reset();
    if (!detail.isLocal()) {
        const QString remote = TaskChangesApplyService::fetchRemote(repository, pullRequest);
        // "refs/heads/" is spelled out so that a tag of the same name cannot be meant. The "+"
        // lets the ref move to a rewritten branch when the same task was imported before.
        const QStringList fetch{u"fetch"_s, u"--no-tags"_s, u"--no-recurse-submodules"_s, remote,
                                u"+refs/heads/"_s + headBranch + u":"_s + ref};
        const GitOutcome fetched = co_await outcomeOf(fetching, fetch, root);
        if (!fetched.succeeded) {
            logFailure(fetch, root, fetched.words);
            // fetchRemote returns something other than "origin" only when headRepository is set,
            // so the optional holds a value in the second case.
            const QString from = remote == u"origin" ? repository.fullName : text::trimmed(*pullRequest.headRepository);
            throw ApplyError::git(notFetchedMessage.arg(from));
        }
        const QString head = text::trimmed(co_await runGitWith(git, showRef, root));
        // The fetch names a branch, and that branch may have moved since the task ended. A commit
        // other than the recorded one is refused before anything is picked from it.
        if (!sameCommit(head, headSha))
            throw ApplyError::sourceUnavailable(differentGitHubCommitMessage);
        co_return ImportedTaskSource{.directory = root, .ref = headSha};
    }

    if (!localTaskWorktree || localTaskWorktree->isEmpty())
        throw ApplyError::sourceUnavailable(worktreeGoneMessage);
    const QString worktree = standardized(*localTaskWorktree);
    // exists() follows links, so a link whose target is gone reads as missing. isSymLink() lets
    // such a path go on to the git call below instead of being reported as a removed worktree.
    const QFileInfo worktreeInfo(worktree);
    if (!worktreeInfo.exists() && !worktreeInfo.isSymLink())
        throw ApplyError::sourceUnavailable(worktreeGoneMessage);
    const QString worktreeHead = text::trimmed(co_await runGitWith(git, showHead, worktree));
    if (!sameCommit(worktreeHead, headSha))
        throw ApplyError::sourceUnavailable(worktreeMovedMessage);
    // The source is a local path, and git's configuration can forbid the file transport. The
    // override in front of the subcommand holds for this one fetch and changes no configuration.
    const QStringList fetch{u"-c"_s, u"protocol.file.allow=always"_s, u"fetch"_s, u"--no-tags"_s,
                            u"--no-recurse-submodules"_s, worktree, u"+HEAD:"_s + ref};
    co_await runGitWith(fetching, fetch, root);
    // The worktree's HEAD was compared before the fetch but can move in between, so the commit
    // that arrived is compared as well.
    const QString fetched = text::trimmed(co_await runGitWith(git, showRef, root));
    if (!sameCommit(fetched, headSha))
        throw ApplyError::sourceUnavailable(worktreeWithoutCommitMessage);
    co_return ImportedTaskSource{.directory = root, .ref = headSha};
}

QCoro::Task<QString> baseCommitWith(Git git, TaskDetailPullRequestDTO pullRequest, QString headSha, QString folder)
{
    // The recorded base wins. If its object is absent, the check below throws and the base branch
    // is not tried instead; only a missing or malformed id leads on to merge-base.
    if (pullRequest.baseSha && TaskChangesApplyService::isUsableCommitID(*pullRequest.baseSha)) {
        const QString base = text::trimmed(*pullRequest.baseSha);
        // "^{commit}" makes the check fail for an object that exists but does not lead to a
        // commit, such as a file's content.
        const QStringList check{u"cat-file"_s, u"-e"_s, base + u"^{commit}"_s};
        co_await runGitWith(git, check, folder);
        co_return base;
    }
    if (!TaskChangesApplyService::isValidBranchName(pullRequest.baseBranch))
        throw ApplyError::sourceUnavailable(noBaseCommitMessage);
    // Compares with the remote-tracking branch as it was last fetched; nothing here updates it.
    // The name was validated just above because it becomes part of a revision.
    const QStringList mergeBase{u"merge-base"_s, headSha, u"origin/"_s + text::trimmed(*pullRequest.baseBranch)};
    QString output;
    try {
        output = co_await runGitWith(git, mergeBase, folder);
    } catch (const ApplyError &) {
        throw ApplyError::sourceUnavailable(baseUnavailableMessage);
    }
    co_return text::trimmed(output);
}

QCoro::Task<QStringList> commitsToApplyWith(Git git, TaskDetailPullRequestDTO pullRequest, ImportedTaskSource source)
{
    const QString base = co_await baseCommitWith(git, pullRequest, source.ref, source.directory);
    // The range holds what the head reaches and the base does not. --reverse lists parents before
    // children, the order in which cherry-pick must take them: for a base B followed by C1 and C2
    // the result is C1, C2. A head already contained in the base gives an empty list.
    const QStringList list{u"rev-list"_s, u"--reverse"_s, base + u".."_s + source.ref};
    const QString output = co_await runGitWith(git, list, source.directory);
    QStringList commits;
    for (const QString &line : nonEmptyLines(output)) {
        const QString commit = text::trimmed(line);
        if (TaskChangesApplyService::isUsableCommitID(commit))
            commits.append(commit);
    }
    co_return commits;
}

QCoro::Task<QStringList> commitsNotYetAppliedWith(Git git, QStringList commits, QString destinationBranch,
                                                  ImportedTaskSource source, QString root)
{
    // git cherry compares patches, not ids: "+" marks a commit without an equivalent on the
    // branch, "-" one whose change is already there under any id. This is how a task applied
    // earlier is recognised although cherry-picking gave its commits new ids.
    const QStringList cherry{u"cherry"_s, destinationBranch, source.ref};
    const QString output = co_await runGitWith(git, cherry, root);
    QSet<QString> missing;
    for (const QString &line : nonEmptyLines(output)) {
        const QStringList pieces = line.split(u' ', Qt::SkipEmptyParts);
        if (pieces.size() >= 2 && pieces.at(0) == u"+")
            missing.insert(pieces.at(1));
    }
    QStringList notApplied;
    // Walks the given list because the set has no order. With commits A, B and the lines "+ A" and
    // "- B", only A remains. A commit that git does not list, for instance one the branch already
    // contains, is dropped too.
    for (const QString &commit : commits) {
        if (missing.contains(commit))
            notApplied.append(commit);
    }
    co_return notApplied;
}

QCoro::Task<bool> untrackedFilesAllowApplyWith(Git git, QStringList commits, QString commitsFolder, QString root)
{
    // Git would refuse to overwrite an untracked file in the middle of the pick. Asking beforehand
    // lets the apply be refused while nothing has been changed.
    const QString untrackedOutput = co_await runGitWith(git, listUntracked, root);
    const QStringList untrackedList = nulSeparated(untrackedOutput);
    if (untrackedList.isEmpty())
        co_return true;
    // One diff-tree reads every commit from its input: the paths are the
    // same as one run per commit gives, without a process per commit.
    const QStringList changedFiles{u"diff-tree"_s, u"--stdin"_s, u"--no-commit-id"_s, u"--name-only"_s,
                                   u"-r"_s,        u"--root"_s,  u"-z"_s};
    // One id per line, the last one ended as well. In the command above, -r lists files instead of
    // their top folders, and --root makes a commit without a parent list all its files.
    const QByteArray input = commits.join(u'\n').toUtf8() + '\n';
    const QString changedOutput = co_await runGitWith(git, changedFiles, commitsFolder, input);
    const QStringList changedList = nulSeparated(changedOutput);
    const QSet<QString> changed(changedList.cbegin(), changedList.cend());
    const QSet<QString> untracked(untrackedList.cbegin(), untrackedList.cend());
    co_return !TaskChangesApplyService::pathsOverlap(untracked, changed);
}

// What apply checks before it may change anything, and what it found.
struct Plan {
    QString branch;
    // The task's commits since its base, oldest first. They are reported in the result when there
    // is nothing left to pick.
    QStringList allCommits;
    // Those of allCommits the branch still lacks, in the same order. Empty means already applied,
    // also when allCommits itself is empty.
    QStringList toApply;
};

// Built only by usableChange: headSha and headBranch are trimmed and have passed their checks, so
// later steps put them into git arguments as they are.
struct Change {
    TaskChangesApplyService::CompletedChangeSource source;
    QString headSha;
    QString headBranch;
};

// Asks the same of the commit and the branch as canApply but does not look at the task's status.
// It needs no git, so a task without a usable commit is refused before the checkout is touched.
Change usableChange(const TaskDetailDTO &detail)
{
    const std::optional<TaskChangesApplyService::CompletedChangeSource> source =
        TaskChangesApplyService::completedChangeSource(detail);
    if (!source || !source->pullRequest.headSha ||
        !TaskChangesApplyService::isUsableCommitID(*source->pullRequest.headSha) ||
        !TaskChangesApplyService::isValidBranchName(source->pullRequest.headBranch))
        throw ApplyError::unavailable(unavailableMessage);
    return Change{.source = *source,
                  .headSha = text::trimmed(*source->pullRequest.headSha),
                  .headBranch = text::trimmed(*source->pullRequest.headBranch)};
}

QCoro::Task<QString> rootOf(Git git, QString destination, QString fullName)
{
    const QString notACheckout = TaskChangesApplyService::notACheckoutMessage(fullName);
    // Checked first because git is started with this folder as its working directory.
    if (!QFileInfo(destination).isDir())
        throw ApplyError::git(notACheckout);
    // The folder may lie inside the checkout: "/work/app/src" leads to "/work/app". outcomeOf is
    // used instead of runGitWith so that the user reads that the folder is no checkout, not the
    // general sentence of a failed step.
    const GitOutcome topLevel = co_await outcomeOf(git, showTopLevel, destination);
    if (!topLevel.succeeded) {
        logFailure(showTopLevel, destination, topLevel.words);
        throw ApplyError::git(notACheckout);
    }
    // The hold and the journal are both keyed by this path, so one fixed spelling is needed for
    // take, write and remove to mean the same checkout.
    co_return standardized(text::trimmed(topLevel.output));
}

// The branch, the import and the commit selection, up to the untracked-file
// rule; nothing here changes the user's branch or files.
QCoro::Task<Plan> planWith(Git git, TaskDetailDTO detail, Change change, QString root,
                           std::optional<QString> localTaskWorktree)
{
    // The name is needed twice: git cherry compares against it, and recovery later refuses to act
    // when another branch is checked out.
    const QString branch = co_await answerOf(git, showBranch, root);
    if (branch.isEmpty())
        throw ApplyError::detachedHead();
    const ImportedTaskSource source =
        co_await importWith(git, detail, change.source.repository, change.source.pullRequest, change.headSha,
                            change.headBranch, root, std::move(localTaskWorktree));
    Plan plan{.branch = branch};
    plan.allCommits = co_await commitsToApplyWith(git, change.source.pullRequest, source);
    // Returning with toApply empty is the signal for "already applied"; the untracked files then
    // do not matter.
    if (plan.allCommits.isEmpty())
        co_return plan;
    plan.toApply = co_await commitsNotYetAppliedWith(git, plan.allCommits, branch, source, root);
    if (plan.toApply.isEmpty())
        co_return plan;
    const bool allowed = co_await untrackedFilesAllowApplyWith(git, plan.toApply, source.directory, root);
    if (!allowed)
        throw ApplyError::conflictingUntrackedFiles();
    co_return plan;
}

QString taskLabel(const TaskDetailDTO &detail)
{
    // The first of these that exists: the trimmed identifier, "Task 7" for task number 7, or "this
    // Task". An identifier of blanks counts as none.
    QString label = detail.identifier ? text::trimmed(*detail.identifier) : QString();
    if (label.isEmpty())
        label = detail.taskNumber ? u"Task "_s + QString::number(*detail.taskNumber) : u"this Task"_s;
    return label;
}

// The record of the apply about to change `root`, written before it does;
// without it nothing is changed, since a kill could then not be undone.
QCoro::Task<void> noteApply(Git git, TaskDetailDTO detail, QString root, QString branch, QStringList commits,
                            std::optional<QString> savingCommitMessage)
{
    // The commit to which recovery takes the branch back. It has to be read before the saving
    // commit is made.
    const QString head = text::trimmed(co_await runGitWith(git, showHead, root));
    // What the user had staged, which saving their changes stages over.
    std::optional<QString> indexTree;
    // Needed only when changes are about to be saved. Otherwise the check for tracked changes was
    // clean, so the index equals HEAD and there is nothing to remember. If write-tree gives no
    // answer, the entry goes without a tree and recovery leaves the staging aside.
    if (savingCommitMessage) {
        const QString tree = co_await answerOf(git, writeIndexTree, root);
        if (!tree.isEmpty())
            indexTree = tree;
    }
    const applyjournal::Entry entry{.root = root,
                                    .branch = branch,
                                    .head = head,
                                    .label = taskLabel(detail),
                                    .commits = commits,
                                    .savingCommitMessage = savingCommitMessage,
                                    .indexTree = indexTree};
    // write returns the reason when it fails. Throwing here stops the apply before its first
    // change to the branch, the index or the files.
    if (const std::optional<QString> failure = applyjournal::write(entry))
        throw ApplyError::git(unrecordedMessage + *failure);
}

// `journaled`: the caller has noted the apply already (and removes the note
// when this fails).
QCoro::Task<Result> applyInRoot(Git git, TaskDetailDTO detail, Change change, QString root,
                                std::optional<QString> localTaskWorktree, bool journaled = false)
{
    // Refusing here means that the pick starts from a clean state, so aborting it has no
    // uncommitted work to work around. After commitAndApplyWith the check passes because the
    // changes were just committed.
    const QString tracked = text::trimmed(co_await runGitWith(git, listTrackedChanges, root));
    if (!tracked.isEmpty())
        throw ApplyError::trackedLocalChanges();
    const Plan plan = co_await planWith(git, detail, change, root, std::move(localTaskWorktree));
    if (plan.toApply.isEmpty()) {
        // The caller of a journaled run clears the note only on failure, so a successful end has
        // to clear it here.
        if (journaled)
            applyjournal::remove(root);
        co_return Result{.sourceSha = change.headSha,
                         .commits = plan.allCommits,
                         .destinationBranch = plan.branch,
                         .alreadyApplied = true};
    }
    // A second note would replace the first, and its head would then be the saving commit.
    // Recovery could no longer tell that this commit has to be undone too.
    if (!journaled)
        co_await noteApply(git, detail, root, plan.branch, plan.toApply, std::nullopt);
    // All commits go into one command, so a single --abort takes back every pick of the series.
    // --no-edit keeps the messages without opening an editor, and recovery relies on them being
    // unchanged.
    const QStringList cherryPick = QStringList{u"cherry-pick"_s, u"--no-edit"_s} + plan.toApply;
    // Not runGitWith, because the conflict error below carries git's own words.
    const GitOutcome picked = co_await outcomeOf(git, cherryPick, root);
    if (!picked.succeeded) {
        logFailure(cherryPick, root, picked.words);
        // Remembered instead of thrown at once, so that the note is removed first and the error
        // then tells whether the checkout is back as it was.
        bool aborted = true;
        try {
            co_await runGitWith(git, abortCherryPick, root);
        } catch (const ApplyError &) {
            aborted = false;
        }
        // Either way the apply has ended and the user has been told.
        applyjournal::remove(root);
        if (!aborted)
            throw ApplyError::git(abortFailedMessage);
        throw ApplyError::conflict(picked.words.isEmpty() ? silentFailureMessage : picked.words);
    }
    applyjournal::remove(root);
    co_return Result{.sourceSha = change.headSha,
                     .commits = plan.toApply,
                     .destinationBranch = plan.branch,
                     .alreadyApplied = false};
}

QCoro::Task<Result> applyWith(Git git, TaskDetailDTO detail, QString destination,
                              std::optional<QString> localTaskWorktree, bool journaled = false)
{
    const Change change = usableChange(detail);
    const QString root = co_await rootOf(git, std::move(destination), change.source.repository.fullName);
    // commitAndApplyWith arrives here with a hold on the same checkout already in git, and that
    // one is kept for the whole operation.
    if (!git.hold)
        git.hold = applyjournal::CheckoutHold::take(root);
    co_return co_await applyInRoot(git, std::move(detail), change, root, std::move(localTaskWorktree), journaled);
}

QCoro::Task<Result> commitAndApplyWith(Git git, TaskDetailDTO detail, QString destination,
                                       std::optional<QString> localTaskWorktree)
{
    const Change change = usableChange(detail);
    const QString root = co_await rootOf(git, std::move(destination), change.source.repository.fullName);
    git.hold = applyjournal::CheckoutHold::take(root);
    // Without tracked changes there is nothing to save, and this becomes an ordinary apply that
    // writes its own note.
    const QString tracked = text::trimmed(co_await runGitWith(git, listTrackedChanges, root));
    if (tracked.isEmpty())
        co_return co_await applyInRoot(git, std::move(detail), change, root, std::move(localTaskWorktree));

    // Everything that could refuse the apply is checked before the user's
    // changes are committed.
    const Plan plan = co_await planWith(git, detail, change, root, localTaskWorktree);
    const QString savingMessage = TaskChangesApplyService::savingCommitMessage(detail);
    // Must come before staging: the note records the index as the user left it, which "add -u" is
    // about to overwrite.
    co_await noteApply(git, detail, root, plan.branch, plan.toApply, savingMessage);
    // Failing here keeps the saving commit: only a kill is undone whole.
    std::exception_ptr failure;
    try {
        co_await runGitWith(git, stageTracked, root);
        const QStringList commit{u"commit"_s, u"-m"_s, savingMessage};
        co_await runGitWith(git, commit, root);
        // A clean result is not certain even after a successful commit: a submodule with edits
        // inside still shows as changed, since "add -u" records only its commit. The pick would
        // start by refusing those changes, so this stops with a clearer sentence.
        const QString remaining = text::trimmed(co_await runGitWith(git, listTrackedChanges, root));
        if (!remaining.isEmpty())
            throw ApplyError::git(changesRemainMessage);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        applyjournal::remove(root);
        std::rethrow_exception(failure);
    }
    // The whole road again, from the top level on, fetch included.
    Settled<Result> applied =
        co_await settle(applyWith(git, std::move(detail), root, std::move(localTaskWorktree), true));
    // settle holds a failure back as a value, so the note can be removed before take() hands on
    // the result or the failure. On success applyInRoot has removed it already.
    if (!applied.ok())
        applyjournal::remove(root);
    co_return applied.take();
}

// ---- putting back an apply the app was killed in

QString undoneSentence(const applyjournal::Entry &entry)
{
    // arg() with two values replaces both marks in one pass, so a "%2" inside a label stays plain
    // text. Each value fills every place where its mark occurs.
    if (entry.savingCommitMessage)
        return u"Corvane was closed while applying %1 to %2, so it put %2 back as it was before, with your own "
               u"changes uncommitted again."_s.arg(entry.label, entry.branch);
    return u"Corvane was closed while applying %1 to %2, so it put %2 back as it was before."_s.arg(entry.label,
                                                                                                     entry.branch);
}

QString leftAloneSentence(const applyjournal::Entry &entry)
{
    return u"Corvane was closed while applying %1 to %2 in %3, which has changed since, so it left it as it is. "
           u"Check it in Git."_s.arg(entry.label, entry.branch, entry.root);
}

QString notUndoneSentence(const applyjournal::Entry &entry)
{
    return u"Corvane was closed while applying %1 to %2 in %3 and could not undo it. Resolve it in Git before "
           u"continuing."_s.arg(entry.label, entry.branch, entry.root);
}

// A file or folder git keeps for the checkout, by its name under the git folder.
QCoro::Task<bool> gitStateExists(Git git, QString name, QString root)
{
    // Git is asked for the path because in a linked worktree ".git" is a file and this state lives
    // in a folder of that worktree's own.
    const QStringList gitPath{u"rev-parse"_s, u"--git-path"_s, name};
    const QString path = text::trimmed(co_await answerOf(git, gitPath, root));
    if (path.isEmpty())
        co_return false;
    // Git may answer relative to the folder it ran in, such as ".git/sequencer". QDir completes
    // that from root and leaves an absolute answer alone.
    co_return QFileInfo::exists(QDir(root).absoluteFilePath(path));
}

// What a commit is beyond its id, which a cherry-pick changes: its author
// and message, which it keeps.
QCoro::Task<QString> commitIdentity(Git git, QString commit, QString root)
{
    // Author name, e-mail, author date and full message, with NUL between them so that no field
    // can run into the next. The committer is left out because a cherry-pick sets it anew. The
    // final "--" keeps the id from being taken for a path.
    const QStringList show{u"log"_s, u"-1"_s, u"--format=%an%x00%ae%x00%ad%x00%B"_s, commit, u"--"_s};
    co_return co_await runGitWith(git, show, root);
}

QCoro::Task<QString> commitMessage(Git git, QString commit, QString root)
{
    // Trimmed because git ends the message with a line break, while the noted saving message has
    // none.
    const QStringList show{u"log"_s, u"-1"_s, u"--format=%B"_s, commit, u"--"_s};
    co_return text::trimmed(co_await runGitWith(git, show, root));
}

// Whether the commits after the noted head are what the apply adds, in its
// order: the saving commit, if any, then a prefix of the task's commits.
QCoro::Task<bool> holdsOnlyTheApply(Git git, applyjournal::Entry entry, QStringList added)
{
    // Index of the first task commit in `added`. With the saving commit S and the picks P1, P2 it
    // becomes 1, and P1 and P2 are compared with the first two noted commits. If the first message
    // differs, it stays 0 and that commit has to match a task commit itself.
    qsizetype next = 0;
    if (entry.savingCommitMessage && !added.isEmpty()) {
        const QString message = co_await commitMessage(git, added.first(), entry.root);
        if (message == *entry.savingCommitMessage)
            next = 1;
    }
    // More commits than the apply could have made means that somebody has added their own.
    if (added.size() - next > entry.commits.size())
        co_return false;
    for (qsizetype index = next; index < added.size(); ++index) {
        const QString applied = co_await commitIdentity(git, added[index], entry.root);
        const QString original = co_await commitIdentity(git, entry.commits[index - next], entry.root);
        if (applied != original)
            co_return false;
    }
    co_return true;
}

// The sentence for one checkout, or none when the apply had changed nothing.
QCoro::Task<std::optional<QString>> recoverApply(Git git, applyjournal::Entry entry)
{
    const QString root = entry.root;
    if (!QFileInfo(root).isDir())
        co_return std::nullopt;
    bool undid = false;
    // Both are needed: CHERRY_PICK_HEAD exists while git is stopped at one commit, and the
    // sequencer folder spans a series, also between two of its commits.
    const bool pickingOne = co_await gitStateExists(git, u"CHERRY_PICK_HEAD"_s, root);
    const bool pickingMany = co_await gitStateExists(git, u"sequencer"_s, root);
    if (pickingOne || pickingMany) {
        try {
            // Goes back to where the pick began. That is the saving commit if there was one, so
            // the steps below still have to undo it.
            co_await runGitWith(git, abortCherryPick, root);
        } catch (const ApplyError &) {
            co_return notUndoneSentence(entry);
        }
        undid = true;
    }

    // Read after the abort, which moves HEAD. An empty answer, as on a detached HEAD, does not
    // equal the noted branch, and the checkout is left alone.
    const QString branch = co_await answerOf(git, showBranch, root);
    const QString head = co_await answerOf(git, showHead, root);
    if (branch != entry.branch)
        co_return leftAloneSentence(entry);
    // No commit of the apply is on the branch. Only the index may still differ, when the app ended
    // after "add -u" but before the commit.
    if (sameCommit(head, entry.head)) {
        // Killed while saving the user's changes: what they had staged.
        if (entry.indexTree) {
            const QString index = co_await answerOf(git, writeIndexTree, root);
            if (index != *entry.indexTree) {
                // read-tree without options replaces the index only. The files keep the user's
                // edits, and what was staged before is staged again.
                const QStringList restoreIndex{u"read-tree"_s, *entry.indexTree};
                try {
                    co_await runGitWith(git, restoreIndex, root);
                } catch (const ApplyError &) {
                    co_return notUndoneSentence(entry);
                }
                undid = true;
            }
        }
        if (undid)
            co_return undoneSentence(entry);
        co_return std::nullopt;
    }

    // Exits non-zero when the noted head is no longer part of the branch's history, for instance
    // after a rewrite. runGitWith turns that into a throw, and the checkout is left alone.
    const QStringList isAncestor{u"merge-base"_s, u"--is-ancestor"_s, entry.head, head};
    const QStringList addedSince{u"rev-list"_s, u"--reverse"_s, entry.head + u".."_s + head};
    QStringList added;
    try {
        co_await runGitWith(git, isAncestor, root);
        added = nonEmptyLines(co_await runGitWith(git, addedSince, root));
    } catch (const ApplyError &) {
        co_return leftAloneSentence(entry);
    }
    bool onlyTheApply = false;
    try {
        // A commit that cannot be read cannot be shown to belong to the apply, so an error here
        // counts as no. The branch is moved back only after every added commit has been matched.
        onlyTheApply = co_await holdsOnlyTheApply(git, entry, added);
    } catch (const ApplyError &) {
    }
    if (!onlyTheApply)
        co_return leftAloneSentence(entry);

    bool saved = false;
    // Decides how many resets follow. For added = S, P1 the branch first goes back to S and then
    // to the noted head; for S alone the first reset is skipped; without a saving commit the first
    // reset is the only one.
    if (entry.savingCommitMessage && !added.isEmpty()) {
        const QString message = co_await commitMessage(git, added.first(), root);
        saved = message == *entry.savingCommitMessage;
    }
    try {
        // --keep refuses rather than overwrite a change made since.
        if (!saved || added.size() > 1) {
            const QStringList dropTaskCommits{u"reset"_s, u"--keep"_s, u"--quiet"_s,
                                              saved ? added.first() : entry.head};
            co_await runGitWith(git, dropTaskCommits, root);
        }
        if (saved) {
            // --mixed moves the branch and the index but not the files, so the content of the
            // saving commit turns back into uncommitted changes.
            const QStringList uncommit{u"reset"_s, u"--mixed"_s, u"--quiet"_s, entry.head};
            co_await runGitWith(git, uncommit, root);
            if (entry.indexTree) {
                // Has to follow the mixed reset, which fills the index from the noted head and
                // would wipe out the restored staging.
                const QStringList restoreIndex{u"read-tree"_s, *entry.indexTree};
                co_await runGitWith(git, restoreIndex, root);
            }
        }
    } catch (const ApplyError &) {
        co_return notUndoneSentence(entry);
    }
    co_return undoneSentence(entry);
}

// Until no git that an apply started in the checkout still runs: one that
// outlived the app that started it would otherwise land after the checkout
// was judged.
QCoro::Task<void> waitUntilReleased(QString root, CancellationToken cancellation)
{
    // Asked once before the loop, so that a checkout nobody holds costs neither a wait nor a log
    // line.
    if (!applyjournal::isHeld(root))
        co_return;
    applyLogger().write(LogLevel::Default, LogMessage(u"recovery-waits-for-git"_s) << u" root=" << LogPrivate{root});
    do {
        // Anything thrown from here leaves recoverWith before it reaches the entry's removal, so
        // the note stays for the next start.
        co_await sleepFor(heldCheckoutPollInterval, cancellation);
    } while (applyjournal::isHeld(root));
}

QCoro::Task<QStringList> recoverWith(Git git, CancellationToken cancellation)
{
    QStringList sentences;
    for (const applyjournal::Entry &entry : applyjournal::all()) {
        co_await waitUntilReleased(entry.root, cancellation);
        // Its own gits hold the checkout in turn, for a start after this one.
        Git holding = git;
        // Taken only after the wait, when no earlier git holds the checkout any more, and released
        // with `holding` at the end of this round.
        holding.hold = applyjournal::CheckoutHold::take(entry.root);
        std::optional<QString> sentence;
        try {
            sentence = co_await recoverApply(holding, entry);
        } catch (const ApplyError &) {
            // Catches what recoverApply does not handle itself, such as a message that cannot be
            // read after the commits were matched. One failing checkout does not stop the others.
            sentence = notUndoneSentence(entry);
        }
        // Removed whatever the outcome, so an interrupted apply is judged and reported once, not
        // again at every start.
        applyjournal::remove(entry.root);
        if (sentence)
            sentences.append(*sentence);
    }
    co_return sentences;
}

} // namespace

TaskChangesApplyService::TaskChangesApplyService(ToolPaths tools, ProcessRunner runner)
    : m_tools(std::move(tools))
    , m_runner(runner)
{
}

std::optional<TaskChangesApplyService::CompletedChangeSource>
TaskChangesApplyService::completedChangeSource(const TaskDetailDTO &detail)
{
    // A real pull request comes first. Otherwise a repository entry with only a pushed branch is
    // accepted and reshaped into a pull request with number 0 and an empty address, so the rest of
    // the code handles one form.
    if (detail.repository && detail.pullRequest)
        return CompletedChangeSource{.repository = *detail.repository, .pullRequest = *detail.pullRequest};
    const std::optional<TaskDetailRepositoryDTO> entry = detail.branchOnlyRepository();
    if (!entry || !entry->pullRequest || !entry->pullRequest->isBranchOnly())
        return std::nullopt;
    const TaskDetailRepositoryPullRequestDTO &branch = *entry->pullRequest;
    return CompletedChangeSource{
        .repository = entry->repository,
        .pullRequest = TaskDetailPullRequestDTO{.reviewId = branch.reviewId,
                                                .number = 0,
                                                .url = QString(),
                                                .state = branch.state,
                                                .headSha = branch.headSha,
                                                .headBranch = branch.headBranch,
                                                .headRepository = branch.headRepository,
                                                .baseSha = branch.baseSha,
                                                .baseBranch = branch.baseBranch},
    };
}

bool TaskChangesApplyService::canApply(const TaskDetailDTO &detail)
{
    // Only a task in one of these two states can be offered for applying. The whole answer comes
    // from the task's own data, without running git.
    if (detail.status != TaskStatus::readyForReview && detail.status != TaskStatus::done)
        return false;
    const std::optional<CompletedChangeSource> source = completedChangeSource(detail);
    return source && source->pullRequest.headSha && isUsableCommitID(*source->pullRequest.headSha) &&
           isValidBranchName(source->pullRequest.headBranch);
}

bool TaskChangesApplyService::canApplyToDestination(const TaskDetailDTO &detail,
                                                    const std::optional<QString> &destination)
{
    // Asks only that a folder was chosen; whether it is a checkout is found out by rootOf when the
    // apply runs.
    return canApply(detail) && destination.has_value();
}

QCoro::Task<TaskChangesApplyService::Result>
TaskChangesApplyService::apply(TaskDetailDTO detail, QString destination,
                               std::optional<QString> localTaskWorktree) const
{
    // Not a coroutine itself: it returns the task of a free coroutine that owns copies of the
    // tools, the runner and the arguments. Turning this into a coroutine would tie its frame to
    // `this`.
    return applyWith(Git{m_tools, m_runner}, std::move(detail), std::move(destination), std::move(localTaskWorktree));
}

QCoro::Task<TaskChangesApplyService::Result> TaskChangesApplyService::commitAndApply(
    TaskDetailDTO detail, QString destination, std::optional<QString> localTaskWorktree) const
{
    return commitAndApplyWith(Git{m_tools, m_runner}, std::move(detail), std::move(destination),
                              std::move(localTaskWorktree));
}

QCoro::Task<QStringList> TaskChangesApplyService::recoverInterruptedApplies(CancellationToken cancellation) const
{
    return recoverWith(Git{m_tools, m_runner}, std::move(cancellation));
}

const QStringList &TaskChangesApplyService::runnerArguments()
{
    // Hooks are looked up in a place that holds none, and no file-system monitor is started, so
    // neither runs along with an apply. Without automatic garbage collection no background process
    // is left behind that could keep the inherited hold after its git has ended.
    static const QStringList arguments{
        u"-c"_s, u"core.hooksPath=/dev/null"_s, u"-c"_s, u"core.fsmonitor=false"_s, u"-c"_s, u"gc.auto=0"_s,
    };
    return arguments;
}

bool TaskChangesApplyService::isUsableCommitID(const QString &text)
{
    // The check ignores surrounding blanks, so whoever uses the text afterwards has to trim it as
    // well. Only full ids of 40 digits pass; shortened ones do not.
    const QString id = text::trimmed(text);
    return id.size() == 40 && isHexString(id);
}

bool TaskChangesApplyService::isValidBranchName(const std::optional<QString> &name)
{
    if (!name)
        return false;
    // Blanks around the name are ignored here, so callers trim again before use. A leading "-" is
    // refused because git could read the name as an option.
    const QString branch = text::trimmed(*name);
    if (branch.isEmpty() || branch.size() > 240 || branch.startsWith(u'-'))
        return false;
    // In a revision ".." forms a range and "@{" asks for an older state of a ref, so a name with
    // either would not mean one branch.
    if (branch.contains(u".."_s) || branch.contains(u"@{"_s) || branch.contains(u'\\'))
        return false;
    // Works on the parts between slashes: "feature/x" passes and "feature/./x" does not. Empty
    // parts are skipped by the split and not judged.
    const QStringList pieces = branch.split(u'/', Qt::SkipEmptyParts);
    return std::none_of(pieces.cbegin(), pieces.cend(),
                        [](const QString &piece) { return piece == u"." || piece == u".."; });
}

bool TaskChangesApplyService::isHexString(QStringView text)
{
    // True for empty text, since all_of finds nothing to object to; isUsableCommitID checks the
    // length beside it.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

QString TaskChangesApplyService::safeRefComponent(const QString &component)
{
    QString replaced;
    // Goes by graphemes, so an emoji made of several code points gives one "-" and a letter keeps
    // its combining marks. "AB 12/x" becomes "AB-12-x".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, component);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView grapheme = QStringView(component).mid(start, end - start);
        start = end;
        if (grapheme.isEmpty())
            continue;
        if (isLetterOrNumber(grapheme))
            replaced += grapheme;
        else
            replaced += u'-';
    }
    return text::graphemePrefix(replaced, 80);
}

QString TaskChangesApplyService::applyRef(const QString &taskID)
{
    // Lies outside refs/heads and refs/remotes, so it does not show up among the user's branches,
    // while it still keeps the fetched commits from being collected. Importing the same task again
    // moves it.
    return u"refs/corvane/apply/"_s + safeRefComponent(taskID);
}

QString TaskChangesApplyService::fetchRemote(const RepositorySummaryDTO &repository,
                                             const TaskDetailPullRequestDTO &pullRequest)
{
    const QString origin = u"origin"_s;
    // "origin" is the answer for every doubtful case: no head repository, not exactly two parts,
    // or a character outside the allowed ones. Only a well-formed name may become part of an
    // address.
    if (!pullRequest.headRepository)
        return origin;
    const QString head = text::trimmed(*pullRequest.headRepository);
    const QStringList parts = head.split(u'/');
    if (parts.size() != 2)
        return origin;
    for (const QString &part : parts) {
        if (part.isEmpty() || !std::all_of(part.cbegin(), part.cend(), isRepositoryNameCharacter))
            return origin;
    }
    // "Acme/App" and "acme/app" are the same repository on GitHub. Using origin keeps the user's
    // own address and way of signing in; a fork gets an HTTPS address built from its name.
    if (head.compare(repository.fullName, Qt::CaseInsensitive) == 0)
        return origin;
    return u"https://github.com/"_s + head + u".git"_s;
}

bool TaskChangesApplyService::pathsOverlap(const QSet<QString> &first, const QSet<QString> &second)
{
    // Each path is looked up with the folders it lies in, rather than every
    // pair compared: ten thousand untracked files meet hundreds of changes.
    const auto overlapsOneWay = [](const QSet<QString> &paths, const QSet<QString> &others) {
        QSet<QString> folders;
        for (const QString &path : paths) {
            // Equal paths are the plain case; the folders below catch a file on one side standing
            // where the other side has a folder.
            if (others.contains(path))
                return true;
            folders.clear();
            addFolderPrefixes(path, folders);
            for (const QString &folder : std::as_const(folders)) {
                if (others.contains(folder))
                    return true;
            }
        }
        return false;
    };
    // Both directions are needed because each one only looks upward from its own paths. An
    // untracked file "build" and a changed "build/out.txt" meet only in the second, where "build"
    // is a folder of the changed path.
    return overlapsOneWay(first, second) || overlapsOneWay(second, first);
}

QString TaskChangesApplyService::notACheckoutMessage(const QString &fullName)
{
    return u"The selected folder is not a checkout of %1. Choose the folder of your own clone of %1, then try "
           u"again."_s.arg(fullName);
}

QString TaskChangesApplyService::savingCommitMessage(const TaskDetailDTO &detail)
{
    // The journal stores this text with the entry, and recovery recognises the saving commit by
    // comparing against the stored copy, so a new wording does not affect entries already written.
    return u"Save local changes before "_s + taskLabel(detail);
}

QCoro::Task<QString> TaskChangesApplyService::runGit(QStringList arguments, QString directory) const
{
    return runGitWith(Git{m_tools, m_runner}, std::move(arguments), std::move(directory));
}

QCoro::Task<TaskChangesApplyService::ImportedTaskSource> TaskChangesApplyService::importCompletedCommit(
    TaskDetailDTO detail, RepositorySummaryDTO repository, TaskDetailPullRequestDTO pullRequest, QString headSha,
    QString headBranch, QString root, std::optional<QString> localTaskWorktree) const
{
    // This and the other single-step methods build a Git without a hold, so a step called alone
    // does not mark the checkout as in use.
    return importWith(Git{m_tools, m_runner}, std::move(detail), std::move(repository), std::move(pullRequest),
                      std::move(headSha), std::move(headBranch), std::move(root), std::move(localTaskWorktree));
}

QCoro::Task<QString> TaskChangesApplyService::baseCommit(TaskDetailPullRequestDTO pullRequest, QString headSha,
                                                        QString folder) const
{
    return baseCommitWith(Git{m_tools, m_runner}, std::move(pullRequest), std::move(headSha), std::move(folder));
}

QCoro::Task<QStringList> TaskChangesApplyService::commitsToApply(TaskDetailPullRequestDTO pullRequest,
                                                                 ImportedTaskSource source) const
{
    return commitsToApplyWith(Git{m_tools, m_runner}, std::move(pullRequest), std::move(source));
}

QCoro::Task<QStringList> TaskChangesApplyService::commitsNotYetApplied(QStringList commits, QString destinationBranch,
                                                                       ImportedTaskSource source, QString root) const
{
    return commitsNotYetAppliedWith(Git{m_tools, m_runner}, std::move(commits), std::move(destinationBranch),
                                    std::move(source), std::move(root));
}

QCoro::Task<bool> TaskChangesApplyService::untrackedFilesAllowApply(QStringList commits, QString commitsFolder,
                                                                    QString root) const
{
    return untrackedFilesAllowApplyWith(Git{m_tools, m_runner}, std::move(commits), std::move(commitsFolder),
                                        std::move(root));
}

} // namespace corvane
