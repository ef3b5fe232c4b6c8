/*
 * Runs the apply service on real git repositories in temporary folders and checks both what it
 * returns and what it leaves in the user's checkout. The usual path is to make a bare origin, an
 * author's repository with a task branch and the user's clone, describe the branch's last commit
 * in a task record, and hand record and clone to the service. Programs that take git's place
 * record its commands, fail at a chosen step or kill the app at a chosen start. A killed app has
 * to be a process of its own, so those tests run a helper program and read its printed lines. The
 * fixture sets git's environment before a test makes its repositories, and the helper inherits it.
 */
#include "core/NativeActionMessageMapper.h"
#include "records/TaskChangesApplyError.h"
#include "local/git/TaskChangesApplyService.h"
#include "platform/testing/CapturingLog.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/Files.h"
#include "support/GitRepository.h"
#include "support/KillingGit.h"
#include "support/Printers.h"
#include "support/ScopedVariable.h"
#include "support/TaskFixtures.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace corvane {
// Readable results in failure messages.
inline void PrintTo(const TaskChangesApplyService::Result &result, std::ostream *out)
{
    *out << "{" << result.sourceSha.toStdString() << ", [" << result.commits.join(u", "_s).toStdString() << "], "
         << result.destinationBranch.toStdString() << ", " << (result.alreadyApplied ? "already" : "new") << "}";
}
// The kind goes out as its number in the enumeration. GoogleTest finds this printer and the one
// above by the namespace of the printed type, so both have to stand in corvane.
inline void PrintTo(const TaskChangesApplyError &error, std::ostream *out)
{
    *out << "error " << static_cast<int>(error.kind()) << " \"" << error.message().toStdString() << '"';
}
} // namespace corvane

namespace {

using Service = TaskChangesApplyService;
using ApplyError = TaskChangesApplyError;
using Result = TaskChangesApplyService::Result;

const QString repositoryName = u"corvane/app"_s;
const QString taskBranch = u"task/login"_s;
// Holds a space, a slash and a letter outside ASCII. A ref name may not contain a space, so a test
// that uses this id also depends on its being turned into something git accepts.
const QString taskID = u"task 27/ü"_s;
// What the id above becomes: the space and the slash each turn into a dash, and the ü stays
// because it is a letter.
const QString applyRef = u"refs/corvane/apply/task-27-ü"_s;
const QString silentFailure = u"Git could not apply the completed change."_s;

// Trims both ends, not just the final newline. A status that begins with " M README.md" therefore
// compares as "M README.md".
QString gitIn(const QString &folder, const QStringList &arguments)
{
    return QString::fromUtf8(GitRepository::gitIn(folder, arguments)).trimmed();
}

// Goes by the exit code: with --verify and --quiet, git prints no error for a missing ref and
// exits with something other than 0.
bool hasRef(const QString &folder, const QString &ref)
{
    return GitRepository::tryGitIn(folder, {u"rev-parse"_s, u"--verify"_s, u"--quiet"_s, ref}) == 0;
}

// Newest first, as git log lists them, so an expected list begins with the task's last commit and
// ends with the user's own.
QStringList subjects(const QString &folder, int count)
{
    return gitIn(folder, {u"log"_s, u"--format=%s"_s, u"-n"_s, QString::number(count)}).split(u'\n');
}

// The user's own git configuration, as the apply runner must see it: an
// identity for the commits it makes, and whatever a test adds.
class UserGitConfiguration final {
public:
    // The body runs after the members are set up, so GIT_CONFIG_GLOBAL names the file shortly
    // before it is written. No git starts in between.
    UserGitConfiguration() { add("[user]\n\tname = Corvane User\n\temail = user@corvane.invalid\n"); }

    // Writes the whole text again, so a new section joins the identity instead of replacing it.
    // Git reads the file at each start, so a test may still add to it after its clones are made.
    void add(const QByteArray &text)
    {
        m_text += text;
        writeFile(path(), m_text);
    }
    QString path() const { return m_folder.filePath(u"gitconfig"_s); }

private:
    // Has to stay ahead of `global`: members are initialised in the order of their declaration,
    // and path() needs the folder.
    QTemporaryDir m_folder;
    QByteArray m_text;

public:
    ScopedVariable global{"GIT_CONFIG_GLOBAL", path()};
    // Keeps the machine's system-wide configuration out, so a result does not depend on the
    // computer the tests run on.
    ScopedVariable noSystem{"GIT_CONFIG_NOSYSTEM", "1"};
    // Git translates its messages. The C locale keeps them in English, which the tests need where
    // they look for words such as "fatal: not a git repository" in the log.
    ScopedVariable messages{"LC_ALL", "C"};
};

// A bare origin, an author who pushes to it, and the user's clone of it
// (the destination), which has gone one commit past the base.
struct Clones {
    // Declared first because the paths below are made from it. Its removal at the end takes
    // origin, the clone and whatever else a test put inside along.
    QTemporaryDir folder;
    QString origin = folder.filePath(u"origin.git"_s);
    QString destination = folder.filePath(u"destination"_s);
    GitRepository author;
    // The commit at which the task branch leaves main. The user's clone contains it too, one
    // commit below its own head.
    QString base;

    // The push has to come before the clone, or the clone would lack the base. The extra commit in
    // the clone gives cherry-picked commits another parent than they had on the task branch, so
    // they get new ids, and the service cannot find them again by comparing ids alone.
    Clones()
    {
        GitRepository::gitIn(folder.path(), {u"init"_s, u"--bare"_s, u"--quiet"_s, origin});
        author.write(u"README.md"_s, "base\n");
        author.write(u"src/app.c"_s, "int main(void) { return 0; }\n");
        base = author.commit(u"Base"_s);
        author.setOrigin(origin);
        author.git({u"push"_s, u"--quiet"_s, u"origin"_s, u"main"_s});
        GitRepository::gitIn(folder.path(), {u"clone"_s, u"--quiet"_s, origin, destination});
        commitInDestination(u"NOTES.md"_s, "the user's own work\n", u"User notes"_s);
    }

    // Stages everything in the clone, so an edit or untracked file already lying there would end
    // up in this commit. Call it before writing files that are meant to stay uncommitted.
    QString commitInDestination(const QString &path, const QByteArray &bytes, const QString &message) const
    {
        writeFile(QDir(destination).filePath(path), bytes);
        gitIn(destination, {u"add"_s, u"--all"_s});
        gitIn(destination, {u"commit"_s, u"--quiet"_s, u"-m"_s, message});
        return gitIn(destination, {u"rev-parse"_s, u"HEAD"_s});
    }

    // One commit per file on the task branch from the base; returns them,
    // oldest first. `push`: the branch goes to origin.
    QStringList makeTaskBranch(const QList<std::pair<QString, QByteArray>> &files, bool push = true)
    {
        // -B moves the branch back to the base if it exists already, so a second call starts
        // afresh and does not build on the first one's commits.
        author.git({u"checkout"_s, u"--quiet"_s, u"-B"_s, taskBranch, base});
        QStringList commits;
        // The order of `files` is the order of the commits, so the last id is the task's completed
        // head. The subject carries the path, which is how the tests recognise a commit after it
        // has been cherry-picked under a new id.
        for (const auto &[path, bytes] : files)
            commits.append(author.commitFile(path, bytes, u"Change "_s + path));
        // Forced, since a branch begun again at the base need not descend from what origin already
        // has. Without a push the commits exist only in the author's repository.
        if (push)
            author.git({u"push"_s, u"--quiet"_s, u"--force"_s, u"origin"_s, taskBranch});
        return commits;
    }

    // A linked worktree of the author's repository at its HEAD, as a local
    // run leaves behind.
    QString retainedWorktree() const
    {
        // Call it after makeTaskBranch, because it takes the author's HEAD of that moment, and
        // once for each Clones, because the path is fixed. Detached, it leaves the author's own
        // branch checked out where it is.
        const QString path = folder.filePath(u"retained-worktree"_s);
        author.git({u"worktree"_s, u"add"_s, u"--quiet"_s, u"--detach"_s, path, u"HEAD"_s});
        return path;
    }

    QString destinationHead() const { return gitIn(destination, {u"rev-parse"_s, u"HEAD"_s}); }
    // Empty for a clean checkout. Untracked files are listed as well, so a file that an undone
    // apply left behind would show here.
    QString destinationStatus() const { return gitIn(destination, {u"status"_s, u"--porcelain"_s}); }
};

RepositorySummaryDTO taskRepository()
{
    return RepositorySummaryDTO{.id = u"repo-1"_s, .name = u"app"_s, .fullName = repositoryName};
}

// Leaves the base branch unset. pullRequestFor fills it in for the pull request, so the two
// descriptions of one change differ in that field.
TaskChange changeAt(const QString &head, const std::optional<QString> &baseSha)
{
    return TaskChange{.repository = taskRepository(), .headSha = head, .headBranch = taskBranch, .baseSha = baseSha};
}

TaskDetailPullRequestDTO pullRequestFor(const QString &head, const std::optional<QString> &baseSha)
{
    TaskChange change = changeAt(head, baseSha);
    change.baseBranch = u"main"_s;
    return pullRequestOf(change, 7, u"https://github.com/corvane/app/pull/7"_s);
}

// The task and its pull request name the same head. Tests that never get as far as git leave the
// base out.
TaskDetailDTO finishedTask(const QString &head, const std::optional<QString> &baseSha)
{
    return corvane::testing::finishedTask(TaskDetailDTO{.id = taskID, .taskNumber = 27, .title = u"Add login"_s},
                                          changeAt(head, baseSha), pullRequestFor(head, baseSha));
}

// The same change described only by a branch-only repository entry.
TaskDetailDTO branchOnlyTask(const QString &head, const std::optional<QString> &baseSha)
{
    TaskDetailDTO detail = finishedTask(head, baseSha);
    // Without this the task would still name its repository directly, beside the entry, and the
    // test would not show that the entry is enough.
    detail.repository.reset();
    return corvane::testing::branchOnlyTask(detail, branchOnlyEntry(changeAt(head, baseSha), u"branch"_s));
}

// The pull request stays in place. The owner "local" alone makes the service take the commits from
// the worktree passed to it, and refuse when there is none.
TaskDetailDTO localTask(const QString &head, const std::optional<QString> &baseSha)
{
    TaskDetailDTO detail = finishedTask(head, baseSha);
    detail.executionOwner = u"local"_s;
    return detail;
}

// A QCoro task cannot be copied, so it is moved along. The optional may be empty, so callers
// assert that there is an error before they look into it.
std::optional<ApplyError> applyFailure(QCoro::Task<Result> task)
{
    return failureOf<ApplyError>(std::move(task));
}

// The configuration comes first, so the variables are in place before the service exists and last
// until after it is gone. `service` runs with the default tools; tests that replace git make a
// service of their own.
class TaskChangesApplyServiceTest : public ::testing::Test {
protected:
    UserGitConfiguration userConfiguration;
    Service service;
};

// A stand-in for git that writes each argument list to a log, one line per
// command, then runs the real git, or does only what `body` says.
class RecordingGit final {
public:
    // The command is logged before `body` runs, so one that fails is on record too. "$*" joins the
    // arguments with spaces: a commit message of several words appears without quotes, and the log
    // cannot tell one argument with a space from two. With the default body, exec puts the real
    // git in the script's place, so its output and exit code reach the caller unchanged.
    explicit RecordingGit(const QByteArray &body = "exec /usr/bin/git \"$@\"\n")
    {
        writeFile(path(), "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(logPath()) + "'\n" + body);
        // The script is started as a program, which needs the execute bit.
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path() const { return m_folder.filePath(u"git"_s); }
    QString logPath() const { return m_folder.filePath(u"log"_s); }
    QStringList commands() const
    {
        return QString::fromUtf8(readFile(logPath())).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_folder;
};

// Takes the three ways to reach a finished change, each in fresh clones, and applies it twice. The
// second time has to give the same commits with alreadyApplied set, and leave HEAD where the first
// put it.
TEST_F(TaskChangesApplyServiceTest, AppliesTheCompletedCommitsAndFindsThemThereTheSecondTime)
{
    enum class Road { pullRequest, branchOnly, localWorktree };
    const struct {
        const char *name;
        Road road;
    } cases[] = {
        {"pushed pull request", Road::pullRequest},
        {"pushed branch without a pull request", Road::branchOnly},
        {"retained local worktree", Road::localWorktree},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Clones clones;
        const bool local = c.road == Road::localWorktree;
        // In the local case the branch is not pushed, so the commits can come from the worktree
        // but not from origin.
        const QStringList commits =
            clones.makeTaskBranch({{u"src/login.c"_s, "int login;\n"}, {u"docs/login.md"_s, "# Login\n"}}, !local);
        const QString head = commits.last();
        TaskDetailDTO detail = c.road == Road::branchOnly ? branchOnlyTask(head, clones.base)
                               : local                    ? localTask(head, clones.base)
                                                          : finishedTask(head, clones.base);
        const std::optional<QString> worktree =
            local ? std::optional(clones.retainedWorktree()) : std::optional<QString>();

        // Any folder inside the clone will do.
        const Result first = await(service.apply(detail, QDir(clones.destination).filePath(u"src"_s), worktree));
        // `commits` holds the ids from the task branch, not the new ones the cherry-picks get in
        // the clone, which is why it can be compared with the author's list.
        EXPECT_EQ(first, (Result{.sourceSha = head, .commits = commits, .destinationBranch = u"main"_s}));
        EXPECT_EQ(subjects(clones.destination, 3),
                  (QStringList{u"Change docs/login.md"_s, u"Change src/login.c"_s, u"User notes"_s}));
        EXPECT_EQ(readFile(QDir(clones.destination).filePath(u"src/login.c"_s)), "int login;\n");
        // The ref points at the task's original head, not at the clone's new HEAD.
        EXPECT_EQ(gitIn(clones.destination, {u"rev-parse"_s, applyRef}), head);
        EXPECT_EQ(clones.destinationStatus(), QString());

        const QString applied = clones.destinationHead();
        const Result second = await(service.apply(detail, clones.destination, worktree));
        EXPECT_EQ(second, (Result{.sourceSha = head,
                                  .commits = commits,
                                  .destinationBranch = u"main"_s,
                                  .alreadyApplied = true}));
        EXPECT_EQ(clones.destinationHead(), applied);
    }
}

TEST_F(TaskChangesApplyServiceTest, AbortsAConflictingCherryPickAndRestoresTheCheckout)
{
    Clones clones;
    clones.commitInDestination(u"README.md"_s, "the user's readme\n", u"User readme"_s);
    // The commit for src/login.c applies cleanly; the one for README.md then meets the user's own
    // text. Putting things back therefore means undoing a commit that had gone through as well as
    // ending the conflict.
    const QStringList commits =
        clones.makeTaskBranch({{u"src/login.c"_s, "int login;\n"}, {u"README.md"_s, "the task's readme\n"}});
    const QString before = clones.destinationHead();

    const std::optional<ApplyError> error =
        applyFailure(service.apply(finishedTask(commits.last(), clones.base), clones.destination, std::nullopt));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ApplyError::Kind::conflict);
    // Compares the sentence and not the whole error, which leaves open what else the service puts
    // into it.
    EXPECT_EQ(error->errorDescription(), ApplyError::conflict({}).errorDescription());
    EXPECT_EQ(clones.destinationHead(), before);
    EXPECT_EQ(clones.destinationStatus(), QString());
    // Git keeps this file while a cherry-pick is stopped. If it stayed, the user's next commit
    // would be taken as the end of that cherry-pick.
    EXPECT_FALSE(QFileInfo::exists(QDir(clones.destination).filePath(u".git/CHERRY_PICK_HEAD"_s)));
    EXPECT_FALSE(QFileInfo::exists(QDir(clones.destination).filePath(u"src/login.c"_s)));
    EXPECT_EQ(readFile(QDir(clones.destination).filePath(u"README.md"_s)), "the user's readme\n");
}

TEST_F(TaskChangesApplyServiceTest, RefusesOnlyUntrackedFilesThatMeetAChangedPath)
{
    // Paths meet piece by piece, not letter by letter. An untracked file `build` blocks
    // `build/out.txt`, since one name cannot be both a file and a folder, while `build2` does not,
    // although it begins with the same letters.
    const struct {
        const char *name;
        QString changed;
        QString untracked;
        bool blocked;
    } cases[] = {
        {"the very path", u"src/login.c"_s, u"src/login.c"_s, true},
        {"a file where the task adds a folder", u"build/out.txt"_s, u"build"_s, true},
        {"a file inside what the task adds as a file", u"build"_s, u"build/x"_s, true},
        {"a name that only begins alike", u"build/out.txt"_s, u"build2"_s, false},
        {"a file that only shares the folder", u"src/login.c"_s, u"src/notes.txt"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Clones clones;
        const QStringList commits = clones.makeTaskBranch({{c.changed, "from the task\n"}});
        const QString untrackedPath = QDir(clones.destination).filePath(c.untracked);
        writeFile(untrackedPath, "the user's\n");
        const QString before = clones.destinationHead();

        const TaskDetailDTO detail = finishedTask(commits.last(), clones.base);
        if (c.blocked) {
            const std::optional<ApplyError> error =
                applyFailure(service.apply(detail, clones.destination, std::nullopt));
            ASSERT_TRUE(error);
            EXPECT_EQ(*error, ApplyError::conflictingUntrackedFiles());
            EXPECT_EQ(clones.destinationHead(), before);
        } else {
            const Result result = await(service.apply(detail, clones.destination, std::nullopt));
            EXPECT_EQ(result.commits, commits);
            EXPECT_FALSE(result.alreadyApplied);
        }
        // Holds for both outcomes: the user's file is neither overwritten nor removed, whether the
        // apply was refused or went ahead.
        EXPECT_EQ(readFile(untrackedPath), "the user's\n");
    }
}

TEST(TaskChangesApplyPathsTest, OverlapWhenOnePathIsOrHoldsTheOther)
{
    using Paths = QSet<QString>;
    // Two sets overlap if a path of one equals a path of the other or is a folder above it, as
    // `build` is above `build/deep/x`. The comparison starts at the root, so `a/b` and `b` are
    // apart, and an empty set overlaps with nothing.
    const struct {
        Paths first;
        Paths second;
        bool overlap;
    } cases[] = {
        {{u"a"_s}, {u"a"_s}, true},
        {{u"x"_s, u"build"_s}, {u"build/deep/x"_s}, true},
        {{u"build/deep/x"_s}, {u"y"_s, u"build/deep"_s}, true},
        {{u"build2"_s}, {u"build/x"_s}, false},
        {{u"build"_s}, {u"build2/x"_s}, false},
        {{u"a/b"_s}, {u"a/c"_s}, false},
        {{u"a/b"_s}, {u"b"_s}, false},
        {{}, {u"a"_s}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringList(c.first.values()).join(u',').toStdString() + " | " +
                     QStringList(c.second.values()).join(u',').toStdString());
        EXPECT_EQ(Service::pathsOverlap(c.first, c.second), c.overlap);
        // The answer must be the same with the sides swapped, so a caller need not care which set
        // is the task's and which the user's.
        EXPECT_EQ(Service::pathsOverlap(c.second, c.first), c.overlap);
    }
}

TEST_F(TaskChangesApplyServiceTest, RefusesBeforeFetchingWhenTheCheckoutOrTheWorktreeIsNotAsExpected)
{
    // What a case may change before the apply. It starts as a pushed task without a worktree, so a
    // case for a local task has to set the owner itself.
    struct Setup {
        TaskDetailDTO detail;
        std::optional<QString> worktree;
    };
    const struct {
        const char *name;
        std::function<void(Clones &, Setup &)> prepare;
        ApplyError expected;
    } cases[] = {
        {"detached HEAD",
         [](Clones &clones, Setup &) { gitIn(clones.destination, {u"checkout"_s, u"--quiet"_s, u"--detach"_s}); },
         ApplyError::detachedHead()},
        {"tracked local change",
         [](Clones &clones, Setup &) { writeFile(QDir(clones.destination).filePath(u"README.md"_s), "edited\n"); },
         ApplyError::trackedLocalChanges()},
        {"local worktree moved past the completed commit",
         [](Clones &clones, Setup &setup) {
             setup.detail.executionOwner = u"local"_s;
             // The author's own folder plays the retained worktree. The commit that follows moves
             // its HEAD one past the commit the task recorded.
             setup.worktree = clones.author.path();
             clones.author.commitFile(u"later.txt"_s, "later\n", u"Later"_s);
         },
         ApplyError::sourceUnavailable(
             u"The retained Corvane worktree no longer matches this Task's completed commit."_s)},
        {"local worktree gone",
         [](Clones &clones, Setup &setup) {
             setup.detail.executionOwner = u"local"_s;
             // A path that is never created, which is different from the next case, where no path
             // is given. Both have to end in the same sentence.
             setup.worktree = clones.folder.filePath(u"gone"_s);
         },
         ApplyError::sourceUnavailable(u"The completed local Task worktree is no longer available to apply."_s)},
        {"local task without a worktree",
         [](Clones &, Setup &setup) { setup.detail.executionOwner = u"local"_s; },
         ApplyError::sourceUnavailable(u"The completed local Task worktree is no longer available to apply."_s)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Clones clones;
        const QStringList commits = clones.makeTaskBranch({{u"src/login.c"_s, "int login;\n"}});
        Setup setup{.detail = finishedTask(commits.last(), clones.base)};
        c.prepare(clones, setup);
        // Read after the case has been prepared, so that only what the apply does can make a
        // difference.
        const QString before = clones.destinationHead();

        const std::optional<ApplyError> error =
            applyFailure(service.apply(setup.detail, clones.destination, setup.worktree));

        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.expected);
        // The fetch is what writes this ref, so its absence shows that the refusal came first.
        EXPECT_FALSE(hasRef(clones.destination, applyRef));
        EXPECT_EQ(clones.destinationHead(), before);
    }
}

TEST_F(TaskChangesApplyServiceTest, RefusesABranchThatGitHubMovedPastTheCompletedCommit)
{
    Clones clones;
    const QStringList commits = clones.makeTaskBranch({{u"src/login.c"_s, "int login;\n"}, {u"b.txt"_s, "b\n"}});
    const QString before = clones.destinationHead();

    // The task recorded the first commit, but origin's branch is already at the second. Applying
    // the branch as it stands would bring in b.txt, which the completed task does not contain.
    const std::optional<ApplyError> error =
        applyFailure(service.apply(finishedTask(commits.first(), clones.base), clones.destination, std::nullopt));

    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ApplyError::sourceUnavailable(
                          u"GitHub returned a different commit than the completed Task. Nothing was applied."_s));
    EXPECT_EQ(clones.destinationHead(), before);
}

TEST_F(TaskChangesApplyServiceTest, FetchesAForkThroughTheUsersOwnGitConfiguration)
{
    Clones clones;
    const QStringList commits = clones.makeTaskBranch({{u"src/login.c"_s, "int login;\n"}}, false);
    // The user's git knows where the fork's GitHub address leads; the task's
    // branch is nowhere else.
    const QString fork = clones.folder.filePath(u"fork.git"_s);
    GitRepository::gitIn(clones.folder.path(), {u"init"_s, u"--bare"_s, u"--quiet"_s, fork});
    clones.author.git({u"push"_s, u"--quiet"_s, fork, taskBranch});
    // insteadOf makes git replace the GitHub address with the fork's path. No network is needed,
    // and the fetch can succeed only if git runs with the user's configuration.
    userConfiguration.add("[url \"" + QFile::encodeName(fork) + "\"]\n"
                          "\tinsteadOf = https://github.com/someone/app.git\n");
    TaskDetailDTO detail = finishedTask(commits.last(), clones.base);
    // The owner differs from the task's repository, which makes this a fork. The spaces around the
    // name must not get into the address.
    detail.pullRequest->headRepository = u" someone/app "_s;

    const Result result = await(service.apply(detail, clones.destination, std::nullopt));

    EXPECT_EQ(result.commits, commits);
    EXPECT_EQ(readFile(QDir(clones.destination).filePath(u"src/login.c"_s)), "int login;\n");
}

TEST(TaskChangesApplyRulesTest, FetchesFromOriginUnlessTheHeadIsAnotherWellFormedRepository)
{
    // The task's own repository means origin, whatever the case of its letters. Another name has
    // to be exactly an owner and a name of plain characters, once trimmed: "  some_one/app.js-2\n"
    // gives an address, while "someone/app?x=1" falls back to origin and does not become part of
    // one.
    const struct {
        std::optional<QString> headRepository;
        QString remote;
    } cases[] = {
        {std::nullopt, u"origin"_s},
        {u"Corvane/APP"_s, u"origin"_s},
        {u"someone/app"_s, u"https://github.com/someone/app.git"_s},
        {u"  some_one/app.js-2\n"_s, u"https://github.com/some_one/app.js-2.git"_s},
        {u"a/b/c"_s, u"origin"_s},
        {u"someone/"_s, u"origin"_s},
        {u"/app"_s, u"origin"_s},
        {u"some one/app"_s, u"origin"_s},
        {u"someone/app?x=1"_s, u"origin"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.headRepository.value_or(u"(none)"_s).toStdString());
        TaskDetailPullRequestDTO pullRequest;
        pullRequest.headRepository = c.headRepository;
        EXPECT_EQ(Service::fetchRemote(taskRepository(), pullRequest), c.remote);
    }
}

TEST_F(TaskChangesApplyServiceTest, CommitAndApplySavesTrackedChangesUnderTheTasksLabelFirst)
{
    // The label is the trimmed identifier, or else the task number, or else "this Task". " COR-27
    // \n" gives "COR-27" although a number is there too, and " " counts as no identifier, so the
    // number 27 is used.
    const struct {
        std::optional<QString> identifier;
        std::optional<qint64> taskNumber;
        QString message;
    } cases[] = {
        {u" COR-27 \n"_s, 27, u"Save local changes before COR-27"_s},
        {u" "_s, 27, u"Save local changes before Task 27"_s},
        {std::nullopt, 27, u"Save local changes before Task 27"_s},
        {std::nullopt, std::nullopt, u"Save local changes before this Task"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        Clones clones;
        const QStringList commits = clones.makeTaskBranch({{u"src/login.c"_s, "int login;\n"}});
        writeFile(QDir(clones.destination).filePath(u"README.md"_s), "edited by the user\n");
        // Only tracked changes are saved. This file meets no path of the task, so it must neither
        // block the apply nor slip into the commit.
        writeFile(QDir(clones.destination).filePath(u"scratch.txt"_s), "untracked, stays so\n");
        TaskDetailDTO detail = finishedTask(commits.last(), clones.base);
        detail.identifier = c.identifier;
        detail.taskNumber = c.taskNumber;

        const Result result = await(service.commitAndApply(detail, clones.destination, std::nullopt));

        EXPECT_EQ(result, (Result{.sourceSha = commits.last(), .commits = commits, .destinationBranch = u"main"_s}));
        // The saving commit lies between the user's notes and the task's commit, which shows that
        // it was made before the cherry-pick.
        EXPECT_EQ(subjects(clones.destination, 3), (QStringList{u"Change src/login.c"_s, c.message, u"User notes"_s}));
        EXPECT_EQ(clones.destinationStatus(), u"?? scratch.txt"_s);
        // The edit is still in the file afterwards, now as part of a commit: saving does not set
        // it aside or undo it.
        EXPECT_EQ(readFile(QDir(clones.destination).filePath(u"README.md"_s)), "edited by the user\n");
    }
}

TEST_F(TaskChangesApplyServiceTest, CommitAndApplyCommitsNothingOnACleanCheckoutOrWhenTheApplyCannotGoAhead)
{
    {
        SCOPED_TRACE("clean checkout");
        Clones clones;
        const QStringList commits = clones.makeTaskBranch({{u"src/login.c"_s, "int login;\n"}});
        const Result result =
            await(service.commitAndApply(finishedTask(commits.last(), clones.base), clones.destination, std::nullopt));
        EXPECT_EQ(result.commits, commits);
        // The task's commit sits directly on the user's notes, so no empty saving commit was made
        // in between.
        EXPECT_EQ(subjects(clones.destination, 2), (QStringList{u"Change src/login.c"_s, u"User notes"_s}));
    }
    {
        SCOPED_TRACE("untracked file in the way");
        Clones clones;
        const QStringList commits = clones.makeTaskBranch({{u"src/login.c"_s, "int login;\n"}});
        writeFile(QDir(clones.destination).filePath(u"README.md"_s), "edited by the user\n");
        // There is an edit to save as well as a file in the way. The refusal has to come before
        // the saving commit, or the user would be left with a commit for an apply that never
        // happened.
        writeFile(QDir(clones.destination).filePath(u"src/login.c"_s), "the user's own login\n");
        const QString before = clones.destinationHead();
        const std::optional<ApplyError> error = applyFailure(
            service.commitAndApply(finishedTask(commits.last(), clones.base), clones.destination, std::nullopt));
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, ApplyError::conflictingUntrackedFiles());
        EXPECT_EQ(clones.destinationHead(), before);
        // Git prints " M README.md" for an edit that is not staged, and gitIn trims the first
        // space. A staged edit would read "M  README.md" with two spaces, so this also shows that
        // nothing was left staged.
        EXPECT_EQ(clones.destinationStatus(), u"M README.md\n?? src/login.c"_s);
    }
}

TEST_F(TaskChangesApplyServiceTest, PutsTheRunnerPrefixInFrontOfEveryCommandAndRunsNoHook)
{
    Clones clones;
    const QStringList commits = clones.makeTaskBranch({{u"src/login.c"_s, "int login;\n"}}, false);
    // Hooks of the user's repository and of their configuration that would
    // fail every commit and leave a mark.
    const QString marker = clones.folder.filePath(u"hook-ran"_s);
    // Each hook leaves a mark and then fails. The mark gives away even a hook whose exit code git
    // ignores, as it does for post-commit.
    const QByteArray hook = "#!/bin/sh\necho ran >> '" + QFile::encodeName(marker) + "'\nexit 1\n";
    const QString configuredHooks = clones.folder.filePath(u"configured-hooks"_s);
    for (const QString &folder : {QDir(clones.destination).filePath(u".git/hooks"_s), configuredHooks}) {
        for (const QString &name : {u"pre-commit"_s, u"prepare-commit-msg"_s, u"commit-msg"_s, u"post-commit"_s,
                                    u"post-rewrite"_s, u"reference-transaction"_s}) {
            writeFile(QDir(folder).filePath(name), hook);
            QFile::setPermissions(QDir(folder).filePath(name),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    // A hooksPath in the configuration takes the place of .git/hooks, and a -c on the command line
    // outranks them both. The runner's own setting therefore has to hold against either folder.
    userConfiguration.add("[core]\n\thooksPath = " + QFile::encodeName(configuredHooks) + "\n");
    writeFile(QDir(clones.destination).filePath(u"README.md"_s), "edited by the user\n");
    const RecordingGit git;
    const Service recorded(ToolPaths{.git = git.path()});

    const QString worktree = clones.retainedWorktree();
    const Result result =
        await(recorded.commitAndApply(localTask(commits.last(), clones.base), clones.destination, worktree));

    EXPECT_EQ(result.commits, commits);
    EXPECT_FALSE(QFileInfo::exists(marker));
    // /dev/null holds no hooks, so none can be found. With core.fsmonitor off, git does not start
    // a file watcher the user may have configured, and gc.auto=0 keeps a command from starting a
    // clean-up of the repository on the side.
    const QString prefix = u"-c core.hooksPath=/dev/null -c core.fsmonitor=false -c gc.auto=0 "_s;
    const QStringList commands = git.commands();
    // Without this the loop below would also pass on an empty list, for instance if the service
    // had not used the recording git.
    ASSERT_GT(commands.size(), 10);
    for (const QString &command : commands)
        EXPECT_TRUE(command.startsWith(prefix)) << command.toStdString();
    // The source is the worktree's path, not a remote. "+HEAD:" takes the commit checked out there
    // into the apply ref, and the plus lets it replace a ref left by an earlier apply.
    EXPECT_TRUE(commands.contains(prefix + u"-c protocol.file.allow=always fetch --no-tags --no-recurse-submodules "_s +
                                  worktree + u" +HEAD:"_s + applyRef));
    EXPECT_TRUE(commands.contains(prefix + u"commit -m Save local changes before Task 27"_s));
}

// The user reads what failed and what to do; git's own words go to the log.
TEST_F(TaskChangesApplyServiceTest, SaysInASentenceWhichStepFailedAndLogsWhatGitSaid)
{
    Clones clones;
    const QStringList commits = clones.makeTaskBranch({{u"src/login.c"_s, "int login;\n"}});
    const QString failed = u"Git could not apply the completed change. Run \u201cgit status\u201d in your checkout to see "
                           u"what is wrong, then try again."_s;
    // An empty `logged` means that the words in the record are not checked. In the last case the
    // bytes on standard error are not valid UTF-8, so what git said on standard output has to be
    // logged in their place.
    const struct {
        const char *name;
        QByteArray body;
        QString logged;
    } cases[] = {
        {"silent failure", "exit 1\n", {}},
        {"only white space", "printf ' \\n\\t' >&2\nexit 1\n", {}},
        {"its own words, trimmed", "printf '  fatal: index file corrupt\\n' >&2\nexit 128\n",
         u"fatal: index file corrupt"_s},
        {"standard output when the error is not UTF-8", "printf 'said on stdout' \nprintf '\\377\\376' >&2\nexit 1\n",
         u"said on stdout"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // git fails where it reads the checkout's state, and only there.
        const RecordingGit git("case \"$*\" in *' status --porcelain '*)\n" + c.body
                               + ";;\n*) exec /usr/bin/git \"$@\";;\nesac\n");
        const Service failing(ToolPaths{.git = git.path()});
        // Made anew for each case, so that the count of records below covers one apply.
        ScopedLogCapture logs;

        const std::optional<ApplyError> error =
            applyFailure(failing.apply(finishedTask(commits.last(), clones.base), clones.destination, std::nullopt));

        ASSERT_TRUE(error);
        // The same sentence in all four cases: git's exit code and its words make no difference to
        // what the user reads.
        EXPECT_EQ(*error, ApplyError::git(failed));
        // The task pane shows it as it stands.
        EXPECT_EQ(NativeActionMessageMapper::sanitize(error->errorDescription()), failed);
        const QStringList records = logs->messages(u"apply-changes"_s, u"git-failed"_s);
        ASSERT_EQ(records.size(), 1);
        // The name of the command has to be found behind the runner's own -c options, which come
        // first in the arguments.
        EXPECT_TRUE(records.first().contains(u" command=status"_s)) << records.first().toStdString();
        if (!c.logged.isEmpty()) {
            // Nothing may follow git's words, so this also shows that the white space around them
            // was trimmed.
            EXPECT_TRUE(records.first().endsWith(u" git="_s + c.logged)) << records.first().toStdString();
        }
    }
}

TEST(TaskChangesApplyRulesTest, OffersAndStartsTheApplyOnlyForAFinishedUsableChange)
{
    // Forty hexadecimal digits with small and capital letters, so both have to be accepted. The
    // cases with a bad head are cut from it: left(39) is one digit short, and with "g" added the
    // length is right but a digit is not.
    const QString head = u"0123456789abcdef0123456789ABCDEF01234567"_s;
    // This and the two helpers below each change one field of a good task, so a different answer
    // can be put down to that field.
    const auto withStatus = [&](TaskStatus status) {
        TaskDetailDTO detail = finishedTask(head, std::nullopt);
        detail.status = status;
        return detail;
    };
    const auto withHead = [&](const QString &sha) { return finishedTask(sha, std::nullopt); };
    const auto withBranch = [&](const std::optional<QString> &branch) {
        TaskDetailDTO detail = finishedTask(head, std::nullopt);
        detail.pullRequest->headBranch = branch;
        return detail;
    };
    TaskDetailDTO withoutPullRequest = finishedTask(head, std::nullopt);
    withoutPullRequest.pullRequest.reset();
    // An entry counts as branch-only while its pull request has no number. The 3 set below turns
    // it into an entry with a pull request of its own, which is not taken as a usable change.
    TaskDetailDTO openPullRequestEntry = branchOnlyTask(head, std::nullopt);
    (*openPullRequestEntry.repositories)[0].pullRequest->number = 3;

    // `canApply` depends on the task's status too, `usableChange` on its branch and commit alone.
    // A working task is false and true: the apply is not offered, although its change is well
    // formed.
    const struct {
        const char *name;
        TaskDetailDTO detail;
        bool canApply;
        bool usableChange;
    } cases[] = {
        {"ready for review", withStatus(TaskStatus::readyForReview), true, true},
        {"done", withStatus(TaskStatus::done), true, true},
        {"working", withStatus(TaskStatus::working), false, true},
        {"needs you", withStatus(TaskStatus::needsYou), false, true},
        {"failed", withStatus(TaskStatus::failed), false, true},
        {"head with white space around it", withHead(u"\n "_s + head + u" \n"_s), true, true},
        {"head of 39 digits", withHead(head.left(39)), false, false},
        {"head with a non-hexadecimal digit", withHead(head.left(39) + u"g"_s), false, false},
        {"branch-only entry", branchOnlyTask(head, std::nullopt), true, true},
        {"entry with a pull request number", openPullRequestEntry, false, false},
        {"repository without a pull request", withoutPullRequest, false, false},
        {"branch of 240 characters", withBranch(QString(240, u'b')), true, true},
        {"branch of 241 characters", withBranch(QString(241, u'b')), false, false},
        {"doubled and trailing slashes", withBranch(u"task//login/"_s), true, true},
        {"a piece that is one dot", withBranch(u"task/./login"_s), false, false},
        {"a piece that is two dots", withBranch(u"../login"_s), false, false},
        {"leading dash", withBranch(u"-login"_s), false, false},
        {"two dots", withBranch(u"task..login"_s), false, false},
        {"at and brace", withBranch(u"task@{1}"_s), false, false},
        {"backslash", withBranch(u"task\\login"_s), false, false},
        {"blank", withBranch(u" \n"_s), false, false},
        {"absent", withBranch(std::nullopt), false, false},
    };
    // A git that would fail loudly shows that no refusal starts a process.
    const Service service(ToolPaths{.git = u"/nonexistent/git"_s});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Service::canApply(c.detail), c.canApply);
        EXPECT_EQ(Service::canApplyToDestination(c.detail, QDir::tempPath()), c.canApply);
        // Without a destination the answer is no, even for a task that is ready.
        EXPECT_FALSE(Service::canApplyToDestination(c.detail, std::nullopt));
        // With a usable change the service would go on to start git, and this test is about
        // refusals that come before that.
        if (c.usableChange)
            continue;
        // Both ways in have to make the same check, and commitAndApply has to make it before it
        // saves anything.
        for (bool commitFirst : {false, true}) {
            const std::optional<ApplyError> error = applyFailure(
                commitFirst ? service.commitAndApply(c.detail, QDir::tempPath(), std::nullopt)
                            : service.apply(c.detail, QDir::tempPath(), std::nullopt));
            ASSERT_TRUE(error);
            EXPECT_EQ(*error,
                      ApplyError::unavailable(u"This Task does not have a completed branch and commit to apply."_s));
        }
    }
}

TEST(TaskChangesApplyRulesTest, MakesARefComponentOfLettersNumbersAndDashes)
{
    // Letters and digits of any script stay, and each other character becomes one dash: in "ü:
    // x.y" the colon and the space give two. An accent written as a character of its own stays
    // with its letter, and an emoji gives a single dash although a QString holds it as two units.
    // 100 letters are cut to 80.
    const struct {
        QString id;
        QString component;
    } cases[] = {
        {u"task-27"_s, u"task-27"_s},
        {u"task 27/ü: x.y"_s, u"task-27-ü--x-y"_s},
        {u"Tâche été 日本"_s, u"Tâche-été-日本"_s},
        {u"e\u0301t\u00e9"_s, u"e\u0301t\u00e9"_s},
        {u"a😀b"_s, u"a-b"_s},
        {QString(100, u'x'), QString(80, u'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(Service::safeRefComponent(c.id), c.component);
        EXPECT_EQ(Service::applyRef(c.id), u"refs/corvane/apply/"_s + c.component);
    }
}

TEST_F(TaskChangesApplyServiceTest, FindsTheBaseFromItsCommitOrElseFromTheBaseBranch)
{
    Clones clones;
    const QStringList commits = clones.makeTaskBranch({{u"src/login.c"_s, "int login;\n"}});
    // baseCommit is called by itself here, without the fetch of a whole apply, so the task's
    // commits have to be brought into the clone first.
    gitIn(clones.destination, {u"fetch"_s, u"--quiet"_s, u"origin"_s, taskBranch});
    // Well formed, but no commit has this id. It passes the check of its form and fails in git,
    // unlike "abc", which is passed over as if no base commit were given.
    const QString missing(40, u'e');
    // A well-formed base commit decides the matter: if it is missing, that is an error, even with
    // a good base branch beside it. The branch is asked only when the commit is absent or
    // malformed. `base` is set in the cases that succeed, `failure` in the others.
    const struct {
        const char *name;
        std::optional<QString> baseSha;
        std::optional<QString> baseBranch;
        std::optional<QString> base;
        std::optional<ApplyError::Kind> failure;
        QString message;
    } cases[] = {
        {"base commit", u" "_s + clones.base + u"\n"_s, u"nope"_s, clones.base, {}, {}},
        {"base branch", std::nullopt, u" main "_s, clones.base, {}, {}},
        {"malformed base commit, base branch", u"abc"_s, u"main"_s, clones.base, {}, {}},
        {"missing base commit: git's error, no fallback", missing, u"main"_s, {}, ApplyError::Kind::git, {}},
        {"neither", std::nullopt, std::nullopt, {}, ApplyError::Kind::sourceUnavailable,
         u"The completed Task does not retain its base commit."_s},
        {"invalid base branch", std::nullopt, u"-main"_s, {}, ApplyError::Kind::sourceUnavailable,
         u"The completed Task does not retain its base commit."_s},
        {"unknown base branch", std::nullopt, u"gone"_s, {}, ApplyError::Kind::sourceUnavailable,
         u"The completed Task's base commit is unavailable locally."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TaskDetailPullRequestDTO pullRequest = pullRequestFor(commits.last(), c.baseSha);
        pullRequest.baseBranch = c.baseBranch;
        if (c.base) {
            // For the base branch, too, the answer is where the task branch began, although the
            // clone's own main is one commit further on.
            EXPECT_EQ(await(service.baseCommit(pullRequest, commits.last(), clones.destination)), *c.base);
            continue;
        }
        const std::optional<ApplyError> error =
            failureOf<ApplyError>(service.baseCommit(pullRequest, commits.last(), clones.destination));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), *c.failure);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(error->message(), c.message);
        }
    }
}

} // namespace

namespace {

// `crashed` has to be looked at first: QProcess gives no valid exit code for a process that was
// killed.
struct HelperRun {
    int exitCode = 0;
    bool crashed = false;
    // What it said, without its log records.
    QStringList lines;
    // Without the leading "log ", and in the order in which they were printed.
    QStringList logs;
};

// Has to match what the helper prints in front of a record; otherwise the records would be counted
// among its sentences.
const QString logPrefix = u"log "_s;

// `earlier`: what was read of its output before it ended.
HelperRun resultOf(QProcess &helper, const QByteArray &earlier = {})
{
    HelperRun run{.exitCode = helper.exitCode(), .crashed = helper.exitStatus() == QProcess::CrashExit};
    // Joined as bytes before they are decoded, since a read may have ended in the middle of a
    // character such as ü.
    const QByteArray output = earlier + helper.readAllStandardOutput();
    for (const QString &line : QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(logPrefix))
            run.logs.append(line.mid(logPrefix.size()));
        else
            run.lines.append(line);
    }
    return run;
}

// One run of the app from start to end. The helper inherits this process's environment, so its git
// sees the same user configuration. The wait ends after 60 seconds at the latest.
HelperRun runHelper(const QStringList &arguments)
{
    QProcess helper;
    helper.start(QStringLiteral(CORVANE_APPLY_HELPER), arguments);
    helper.waitForFinished(60000);
    return resultOf(helper);
}

// The next start while the git that the killed app left behind waits for
// `gate`: the gate opens once the start has ended or once it logs that it
// waits for that git, whichever comes first.
HelperRun recoverWhileAGitIsHeldBack(const QString &gate)
{
    QProcess helper;
    helper.start(QStringLiteral(CORVANE_APPLY_HELPER), {u"recover"_s, u"/usr/bin/git"_s});
    QByteArray output;
    // The line break put in front lets the first line match like any other, so the words count
    // only at the start of a line. The text is decoded anew each time, because a read may stop in
    // the middle of a record.
    const auto saysItWaits = [&output] {
        return (u'\n' + QString::fromUtf8(output)).contains(u"\n"_s + logPrefix + u"recovery-waits-for-git"_s);
    };
    // Three things end the loop: the deadline, the end of the helper, or the record that it waits.
    // A single read waits one second at most, so each of them is noticed soon even if the helper
    // prints nothing.
    for (QDeadlineTimer deadline(std::chrono::seconds(60));
         !deadline.hasExpired() && helper.state() != QProcess::NotRunning && !saysItWaits();) {
        helper.waitForReadyRead(1000);
        output += helper.readAllStandardOutput();
    }
    // Opened in every case, even after the deadline, so that the git held back can finish and does
    // not outlive the test.
    writeFile(gate, "open\n");
    helper.waitForFinished(60000);
    // What the loop has read is gone from the process's buffer, so it is handed on to be counted
    // with the rest.
    return resultOf(helper, output);
}

// What the user sees of their checkout.
struct Checkout {
    QString head;
    QString branch;
    QString status;
    QByteArray readme;
    // True while a cherry-pick is unfinished: git keeps CHERRY_PICK_HEAD for the commit it stopped
    // at, and a sequencer folder while it works through several commits. Either one left behind
    // would get in the way of the user's next step.
    bool picking = false;

    // symbolic-ref answers only while HEAD is on a branch, so this is for checkouts that are not
    // detached.
    static Checkout of(const Clones &clones)
    {
        const QDir folder(clones.destination);
        return Checkout{.head = clones.destinationHead(),
                        .branch = gitIn(clones.destination, {u"symbolic-ref"_s, u"--short"_s, u"HEAD"_s}),
                        .status = clones.destinationStatus(),
                        .readme = readFile(folder.filePath(u"README.md"_s)),
                        .picking = QFileInfo::exists(folder.filePath(u".git/CHERRY_PICK_HEAD"_s))
                            || QFileInfo::exists(folder.filePath(u".git/sequencer"_s))};
    }
    // Compares all five fields, so an equal checkout has the same commit, branch, status and
    // README, and no cherry-pick left over.
    friend bool operator==(const Checkout &, const Checkout &) = default;
    friend void PrintTo(const Checkout &checkout, std::ostream *out)
    {
        *out << checkout.branch.toStdString() << " at " << checkout.head.toStdString() << ", status \""
             << checkout.status.toStdString() << "\", README \"" << checkout.readme.toStdString() << '"'
             << (checkout.picking ? ", cherry-picking" : "");
    }
};

} // namespace

// Counts how often an undisturbed apply starts git, then repeats it in fresh clones with one kill
// each time: before every start, and once after the last. With 12 starts that makes 13 kills for a
// scenario. After each, the next start has to bring back exactly the checkout from before, and a
// new apply has to end as it would have without the kill.
TEST_F(TaskChangesApplyServiceTest, AnApplyKilledAtAnyStepLeavesTheCheckoutAsItWasOrPutsItBackAtTheNextStart)
{
    enum class Scenario { conflictingApply, commitAndApply };
    const auto prepare = [](Clones &clones, Scenario scenario) {
        if (scenario == Scenario::conflictingApply) {
            // The user's README.md makes the second of the task's commits conflict, so the kills
            // also fall into the time when the service is cleaning up after a failed cherry-pick.
            clones.commitInDestination(u"README.md"_s, "the user's readme\n", u"User readme"_s);
            return clones.makeTaskBranch({{u"src/login.c"_s, "int login;\n"}, {u"README.md"_s, "the task's readme\n"}});
        }
        const QStringList commits =
            clones.makeTaskBranch({{u"src/login.c"_s, "int login;\n"}, {u"src/logout.c"_s, "int logout;\n"}});
        // Left uncommitted, so that the kills fall before and after the commit that saves it. In
        // either case the edit has to come back as an edit and not as a commit.
        writeFile(QDir(clones.destination).filePath(u"README.md"_s), "edited by the user\n");
        return commits;
    };
    const auto helperArguments = [](Scenario scenario, const QString &git, const Clones &clones,
                                    const QStringList &commits) {
        return QStringList{scenario == Scenario::conflictingApply ? u"apply"_s : u"commit-and-apply"_s, git,
                           clones.destination, commits.last(), clones.base};
    };
    // The start of the sentence, without a full stop, since it may go on differently depending on
    // what was put back.
    const QString undone = u"Corvane was closed while applying Task 27 to main, so it put main back as it was before"_s;

    for (const Scenario scenario : {Scenario::conflictingApply, Scenario::commitAndApply}) {
        // How many times the whole apply starts git.
        int starts = 0;
        {
            Clones clones;
            const QStringList commits = prepare(clones, scenario);
            // Steps are counted from 1, so with 0 no start is hit and this git only counts.
            const KillingGit counting(0, KillingGit::When::before);
            runHelper(helperArguments(scenario, counting.path(), clones, commits));
            starts = counting.starts();
        }
        // If the count failed or the apply ended early, the loop below would try next to nothing
        // and still pass.
        ASSERT_GT(starts, 8);

        QList<std::pair<int, KillingGit::When>> kills;
        for (int step = 1; step <= starts; ++step)
            kills.append({step, KillingGit::When::before});
        // A kill after one start falls in the same gap as a kill before the next, so only the last
        // start needs one of its own.
        kills.append({starts, KillingGit::When::after});
        for (const auto &[step, when] : kills) {
            SCOPED_TRACE(::testing::Message() << (scenario == Scenario::conflictingApply ? "apply" : "commit and apply")
                                              << ", killed " << (when == KillingGit::When::before ? "before" : "after")
                                              << " git start " << step);
            Clones clones;
            const QStringList commits = prepare(clones, scenario);
            // Taken once the scenario is set up, so it includes the user's uncommitted edit.
            const Checkout before = Checkout::of(clones);
            const KillingGit git(step, when);

            const HelperRun killed = runHelper(helperArguments(scenario, git.path(), clones, commits));
            ASSERT_TRUE(killed.crashed);
            // Git can outlive the app that started it. The checkout may be compared only after it
            // has ended, or it could still change underneath the test.
            ASSERT_TRUE(git.waitUntilDone());
            const bool changed = !(Checkout::of(clones) == before);

            const HelperRun nextStart = runHelper({u"recover"_s, u"/usr/bin/git"_s});

            EXPECT_EQ(Checkout::of(clones), before);
            // A kill can also hit while the checkout still looks untouched. A sentence is then
            // allowed but not required; once something had changed, the user has to be told.
            ASSERT_LE(nextStart.lines.size(), 1);
            if (changed) {
                ASSERT_EQ(nextStart.lines.size(), 1);
            }
            if (!nextStart.lines.isEmpty()) {
                EXPECT_TRUE(nextStart.lines.first().startsWith(undone)) << nextStart.lines.first().toStdString();
            }
            // Nothing is left for the start after.
            EXPECT_TRUE(runHelper({u"recover"_s, u"/usr/bin/git"_s}).lines.isEmpty());

            // And the apply runs as it would have.
            if (scenario == Scenario::commitAndApply) {
                // Run in this process with the ordinary git. It shows that neither the kill nor
                // the recovery left anything behind, such as a lock or a saved state, that stops a
                // new apply.
                const Result result = await(service.commitAndApply(finishedTask(commits.last(), clones.base),
                                                                   clones.destination, std::nullopt));
                EXPECT_EQ(result.commits, commits);
            } else {
                const std::optional<ApplyError> error = applyFailure(
                    service.apply(finishedTask(commits.last(), clones.base), clones.destination, std::nullopt));
                ASSERT_TRUE(error);
                EXPECT_EQ(error->kind(), ApplyError::Kind::conflict);
                EXPECT_EQ(Checkout::of(clones), before);
            }
        }
    }
}

TEST_F(TaskChangesApplyServiceTest, TheNextStartWaitsForTheGitTheKilledAppLeftRunningBeforeItJudgesTheCheckout)
{
    const struct {
        const char *name;
        // The task's change meets the user's own on README.md.
        bool conflicting;
    } cases[] = {{"a cherry-pick that conflicts", true}, {"a cherry-pick that goes through", false}};
    // The whole sentence with its full stop, as it is compared for equality here: this scenario
    // has no uncommitted edits to say more about.
    const QString undone = u"Corvane was closed while applying Task 27 to main, so it put main back as it was before."_s;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto prepare = [&c](Clones &clones) {
            // Without this commit README.md is still as it was at the base, so both of the task's
            // commits go through.
            if (c.conflicting)
                clones.commitInDestination(u"README.md"_s, "the user's readme\n", u"User readme"_s);
            return clones.makeTaskBranch({{u"src/login.c"_s, "int login;\n"}, {u"README.md"_s, "the task's readme\n"}});
        };
        const auto apply = [](const QString &git, const Clones &clones, const QStringList &commits) {
            return QStringList{u"apply"_s, git, clones.destination, commits.last(), clones.base};
        };

        // Which start of git is the cherry-pick.
        int cherryPick = 0;
        {
            // The rehearsal has clones of its own, so the ones used for the kill are still
            // untouched. It is prepared in the same way, because the number found here has to fit
            // the second run.
            Clones rehearsal;
            const KillingGit counting(0);
            runHelper(apply(counting.path(), rehearsal, prepare(rehearsal)));
            const QStringList started = counting.startedCommands();
            // --no-edit belongs to the command that applies the commits, so another cherry-pick
            // command, such as one that aborts, does not match.
            const QString command = Service::runnerArguments().join(u' ') + u" cherry-pick --no-edit"_s;
            for (qsizetype index = 0; index < started.size() && cherryPick == 0; ++index) {
                // Skips what stands in front of the first bar and keeps the rest, further bars
                // included. The index counts from 0 and the starts from 1, hence the 1 added
                // below; 0 still means not found.
                if (started[index].section(u'|', 1).startsWith(command))
                    cherryPick = int(index) + 1;
            }
        }
        ASSERT_GT(cherryPick, 0);

        // Killed as its cherry-pick starts; the cherry-pick goes on alone,
        // held back until the next start has had its chance to judge.
        Clones clones;
        const QStringList commits = prepare(clones);
        const Checkout before = Checkout::of(clones);
        const QString gate = clones.folder.filePath(u"gate"_s);
        // The app is killed at this start, and the real git goes on only once the file `gate`
        // exists.
        const KillingGit git(cherryPick, KillingGit::When::before, u"/usr/bin/git"_s, gate);
        ASSERT_TRUE(runHelper(apply(git.path(), clones, commits)).crashed);

        const HelperRun nextStart = recoverWhileAGitIsHeldBack(gate);
        // Waited for after the recovery and not right after the kill as in the test above, because
        // git cannot finish until the gate has been opened.
        ASSERT_TRUE(git.waitUntilDone());

        EXPECT_FALSE(nextStart.crashed);
        // Where the cherry-pick went through, git added the task's commits after the app was gone.
        // Those have to be undone as well, which works only if the recovery looks after git has
        // ended.
        EXPECT_EQ(Checkout::of(clones), before);
        EXPECT_EQ(nextStart.lines, QStringList{undone});
        EXPECT_TRUE(runHelper({u"recover"_s, u"/usr/bin/git"_s}).lines.isEmpty());
    }
}

TEST_F(TaskChangesApplyServiceTest, SaysWhenTheFolderIsNoCheckoutOrTheRepositoryCannotBeReached)
{
    FakeGitHub github;
    github.addRepository(repositoryName, u"the repository's token"_s);
    QTemporaryDir plain;
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Listening for a moment yields a free port. Once it is closed again, a connection to it is
    // refused at once, so the test gets its network error without waiting for a timeout.
    const QString nobodyListens = u"http://127.0.0.1:%1/corvane/app.git"_s.arg(closed.serverPort());
    closed.close();
    // One sentence for two causes, missing credentials and no connection, so it has to name both.
    // What tells them apart is found in the log.
    const QString notFetched = u"Corvane could not fetch the Task's branch from corvane/app on GitHub. Check your "
                               u"connection and that Git on this computer can sign in to GitHub, then try again."_s;
    const struct {
        const char *name;
        // The destination's origin; none: a plain folder is chosen.
        std::optional<QString> origin;
        QString message;
        QString logged;
    } cases[] = {
        {"a plain folder", std::nullopt,
         u"The selected folder is not a checkout of corvane/app. Choose the folder of your own clone of corvane/app, "
         u"then try again."_s,
         u"fatal: not a git repository"_s},
        {"a private repository and no credentials", FakeGitHub::url(repositoryName), notFetched,
         u"fatal: could not read Username for 'https://github.com'"_s},
        {"nobody listening", nobodyListens, notFetched, u"fatal: unable to access"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Clones clones;
        const QStringList commits = clones.makeTaskBranch({{u"src/login.c"_s, "int login;\n"}});
        const Checkout before = Checkout::of(clones);
        if (c.origin)
            gitIn(clones.destination, {u"remote"_s, u"set-url"_s, u"origin"_s, *c.origin});
        // Hides the fixture's service of the same name, since these cases need the git that
        // belongs to the fake GitHub.
        const Service service(ToolPaths{.git = github.gitPath()});
        ScopedLogCapture logs;

        const std::optional<ApplyError> error = applyFailure(service.apply(
            finishedTask(commits.last(), clones.base), c.origin ? clones.destination : plain.path(), std::nullopt));

        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorDescription(), c.message);
        // The message has to pass through the mapper unchanged, or the user would read something
        // other than the sentence checked above.
        EXPECT_EQ(NativeActionMessageMapper::sanitize(c.message), c.message);
        const QStringList records = logs->messages(u"apply-changes"_s, u"git-failed"_s);
        ASSERT_EQ(records.size(), 1);
        EXPECT_TRUE(records.first().contains(c.logged)) << records.first().toStdString();
        // Checked for the plain folder too, where the clone was not chosen and so must not have
        // been touched.
        EXPECT_EQ(Checkout::of(clones), before);
    }
}
