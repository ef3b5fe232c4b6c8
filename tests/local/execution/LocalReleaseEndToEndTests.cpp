/*
 * Runs complete releases through the service's public entry points and checks what the outside
 * sees: the reports sent, the branch on origin, the agent's recorded call and what is left on
 * disk. The fixture builds one history with a single conflict. A test then scripts an agent, calls
 * start() once and resolves one or more releases with it. A release goes on after its start has
 * been answered, so resolve() and waitForEnd() wait for its end before anything is compared.
 * Reports, folders and branches are told apart by release ID, which lets several releases share
 * one service.
 */
#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/GitRepository.h"
#include "support/Printers.h"

#include "LocalExecutionServiceTesting.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Service = LocalCodexExecutionService;

const QString token = u"ghs_releaseToken-91ab"_s;
const QString repositoryName = u"acme/app"_s;
const QString repositoryID = u"repo-7"_s;
// The one sentence that a failed run reports, whatever stopped it; runFailure() expects it for
// each failing row of the variations test.
const QString couldNotComplete = u"The local conflict resolver could not complete."_s;

// The agent's fix of the one conflict of the fixture (app.txt's first line).
const QByteArray resolvedApp = "alpha one and two\nbeta\ngamma\n";
// The doubled backslashes reach the shell as "\n", so printf writes exactly resolvedApp. The line
// sets no exit status of its own, which lets a test append "exit 1" to get a correct file from a
// failing agent.
const QByteArray resolveConflict = "printf 'alpha one and two\\nbeta\\ngamma\\n' > app.txt\n";

// A body that is not a JSON object gives an empty object, whose action then reads as an empty
// string.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Drops the newline that ends git's output, so a hash can be compared directly or used in a
// further revision.
QString trimmedGit(const QString &folder, const QStringList &arguments)
{
    return QString::fromUtf8(GitRepository::gitIn(folder, arguments)).trimmed();
}

QJsonArray textArray(const QStringList &texts)
{
    return QJsonArray::fromStringList(texts);
}

// Spins the event loop until the condition holds (or a generous bound, so a
// broken run fails the test instead of hanging it).
bool spinUntil(const std::function<bool()> &condition)
{
    // 3000 rounds of 10 ms make a bound of about 30 seconds. The condition is tested before each
    // round, so one that already holds costs no wait, and running the loop lets the service and
    // the fake server go on working meanwhile.
    for (int round = 0; round < 3000 && !condition(); ++round) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}

// Counts a zombie as gone: it no longer runs and only waits for its parent to collect it.
bool processIsGone(qint64 pid)
{
    const std::optional<QByteArray> stat = readFile(u"/proc/%1/stat"_s.arg(pid));
    if (!stat)
        return true;
    // The line looks like "42 (sleep) S 1 ...". The name in brackets may itself contain spaces or
    // brackets, so the search goes for the last ")"; the state letter stands two characters after
    // it.
    const qsizetype close = stat->lastIndexOf(')');
    return close > 0 && stat->mid(close + 2, 1) == "Z";
}

// One pull request of the trace as the service must receive it.
struct SourceEntry {
    // The place in the release, counted from 1.
    qint64 order;
    qint64 number;
    QString head;

    // The state before a merge is tried. The hash fields are left out rather than set to null, and
    // because whole objects are compared, an unexpected key fails the test.
    QJsonObject pending() const
    {
        return {{u"order"_s, order},
                {u"pullRequestNumber"_s, number},
                {u"headSha"_s, head},
                {u"changedPaths"_s, QJsonArray{}},
                {u"result"_s, u"pending"_s}};
    }
    // Starts from pending() and replaces its two placeholders, changedPaths and result. `pre` is
    // the release head before this merge and `post` the merge commit.
    QJsonObject clean(const QStringList &changed, const QString &pre, const QString &post) const
    {
        QJsonObject entry = pending();
        entry[u"changedPaths"_s] = textArray(changed);
        entry[u"result"_s] = u"clean"_s;
        entry[u"preMergeHeadSha"_s] = pre;
        entry[u"postMergeHeadSha"_s] = post;
        return entry;
    }
    // Has no hash for a result, since a merge stopped by a conflict has not produced a commit yet.
    QJsonObject conflict(const QStringList &changed, const QString &pre, const QStringList &conflicts) const
    {
        QJsonObject entry = pending();
        entry[u"changedPaths"_s] = textArray(changed);
        entry[u"result"_s] = u"conflict"_s;
        entry[u"preMergeHeadSha"_s] = pre;
        entry[u"conflictPaths"_s] = textArray(conflicts);
        return entry;
    }
    // Keeps the conflict's paths and the head before it, so the trace still shows what had to be
    // resolved. The commit goes under a key of its own, not under postMergeHeadSha.
    QJsonObject resolved(const QStringList &changed, const QString &pre, const QStringList &conflicts,
                         const QString &mergeCommit) const
    {
        QJsonObject entry = conflict(changed, pre, conflicts);
        entry[u"result"_s] = u"conflict_resolved"_s;
        entry[u"postResolutionMergeCommitSha"_s] = mergeCommit;
        return entry;
    }
};

// A release of three pull requests of acme/app, end to end: the fake GitHub
// serves the repository (private, with the run's token) and each pull
// request's head under refs/pull/N/head, the user's checkout of it is
// mapped, the loopback service answers every report, and a fake `codex` in
// the temporary HOME records its arguments, folder and prompt, then does
// what the test scripts.
//
// root, then base: app.txt "alpha/beta/gamma"; #11 changes alpha and adds one.txt; #12
// changes alpha otherwise (a conflict once #11 is in) and adds two.txt; #13
// only adds three.txt.
class LocalReleaseEndToEndTest : public ::testing::Test {
protected:
    // The variables are set while members are being built, before the repositories and the
    // harness, so these start with the temporary HOME and CODEX_HOME.
    LocalReleaseEndToEndTest()
        : home(QFileInfo(homeFolder.path()).canonicalFilePath())
        , homeVariable("HOME", home)
        , codexHome("CODEX_HOME", home + u"/codex"_s)
    {
        // This file makes Codex count as connected; tests that need it disconnected delete it.
        writeFile(home + u"/codex/auth.json"_s,
                  R"({"auth_mode":"chatgpt","tokens":{"access_token":"a","refresh_token":"r"}})");
        // The user's own identity, which a clean merge takes.
        writeFile(home + u"/.gitconfig"_s, "[user]\n\tname = Ada\n\temail = ada@example.com\n");
        github.addRepository(repositoryName, token);
        // Two commits, so that the base has a parent. The variations test builds a release branch
        // on that parent to get one that does not contain the base.
        root = upstream.commitFile(u"readme.txt"_s, "readme\n", u"Root"_s);
        base = upstream.commitFile(u"app.txt"_s, "alpha\nbeta\ngamma\n", u"Base"_s);
        github.publish(repositoryName, upstream.path(), base, u"refs/heads/main"_s);
        head1 = pullRequest(11, u"one"_s, {{u"app.txt"_s, "alpha one\nbeta\ngamma\n"}, {u"one.txt"_s, "one\n"}});
        head2 = pullRequest(12, u"two"_s, {{u"app.txt"_s, "alpha two\nbeta\ngamma\n"}, {u"two.txt"_s, "two\n"}});
        head3 = pullRequest(13, u"three"_s, {{u"three.txt"_s, "three\n"}});
        // The checkout gets a commit of its own and none of upstream's, so the base and the heads
        // can reach it only by a fetch.
        mine.commitFile(u"local.txt"_s, "mine\n", u"Local"_s);
        // The mapping below is not enough by itself: a mapped folder whose origin is another
        // repository is not used, as the cache test shows.
        mine.setOrigin(FakeGitHub::url(repositoryName));
        harness.mappings.setMapping(QUrl::fromLocalFile(mine.path()), repositoryID, repositoryName);
        harness.fakeService.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }

    ~LocalReleaseEndToEndTest() override
    {
        // A test that never called start() has no service to wait for.
        if (service)
            await(service->waitForLocalRuns());
    }

    // A branch off the base with the files, published as the pull
    // request's head; its commit.
    QString pullRequest(int number, const QString &branch, const QList<QPair<QString, QByteArray>> &files)
    {
        // Each branch starts at the base, not at the previous pull request. If #12 were built on
        // #11 it would already contain that change to app.txt, and the conflict would not arise.
        upstream.git({u"checkout"_s, u"-q"_s, u"-b"_s, branch, base});
        for (const auto &[path, bytes] : files)
            upstream.write(path, bytes);
        const QString head = upstream.commit(u"Pull request %1"_s.arg(number));
        github.publish(repositoryName, upstream.path(), head, u"refs/heads/"_s + branch);
        github.publish(repositoryName, upstream.path(), head, u"refs/pull/%1/head"_s.arg(number));
        // Puts upstream back on main, which still stands at the base.
        upstream.git({u"checkout"_s, u"-q"_s, u"main"_s});
        return head;
    }

    FakeReply answer(const RecordedRequest &request)
    {
        const QString action = bodyOf(request).value(u"action"_s).toString();
        if (onReport)
            onReport(action);
        // A refused report is still recorded by the fake service, so "completed" appears in the
        // list of actions even when it was answered with 500.
        if (refusedActions.contains(action))
            return FakeReply::json(500, R"({"error":"unavailable"})");
        return FakeReply::json(200, R"({"ok":true})");
    }

    // Call it before resolve(), cancelReleaseResolution() or waitForEnd(), which all go through
    // the pointer set here.
    Service &start()
    {
        service = &harness.start(ToolPaths{.git = github.gitPath()});
        await(service->waitForStartupCleanUp());
        // Forgets the git calls made up to this point, so that tests which count calls, or expect
        // none, see only those of their releases.
        github.clearCalls();
        return *service;
    }

    LocalReleaseResolutionPullRequest source(qint64 number, const QString &head, const QString &branch) const
    {
        return LocalReleaseResolutionPullRequest{.taskID = u"task-%1"_s.arg(number),
                                                 .title = u"Title %1"_s.arg(number),
                                                 .pullRequestNumber = number,
                                                 .pullRequestHeadSHA = head,
                                                 .pullRequestHeadBranch = branch,
                                                 .pullRequestHeadRepository = repositoryName};
    }

    // The release ID shapes the other names: "rel-1" gives the execution "exec-rel-1" and the
    // branch "corvane/release-rel-1". Releases with different IDs therefore do not meet on origin
    // or in the reports.
    LocalReleaseResolutionManifest manifest(const QString &releaseID = u"rel-1"_s) const
    {
        return LocalReleaseResolutionManifest{
            .executionID = u"exec-"_s + releaseID,
            .releaseID = releaseID,
            .repository = {.id = repositoryID, .fullName = repositoryName, .cloneURL = FakeGitHub::url(repositoryName)},
            .gitToken = token,
            .baseBranch = u"main"_s,
            .baseSHA = base,
            .releaseBranch = u"corvane/release-"_s + releaseID,
            .sourcePullRequests = {source(11, head1, u"one"_s), source(12, head2, u"two"_s),
                                   source(13, head3, u"three"_s)},
            .provider = LocalExecutionProviderKind::codex,
        };
    }

    // The fake agent: answers `--version`, records its arguments (one a
    // line), its folder and its standard input, then runs `run`.
    void installCodex(const QByteArray &run) const { installAgent(u"codex"_s, run); }
    // The fake Claude Code: signed in, recording as the fake Codex does.
    void installClaude(const QByteArray &run) const { installAgent(u"claude"_s, run); }
    // Calls with "--version" or "auth" answer and exit before anything is recorded, so they cannot
    // overwrite the record of a real run. Each real run replaces the files of the one before, and
    // `run` comes last and decides the exit status.
    void installAgent(const QString &name, const QByteArray &run) const
    {
        const QString program = home + u"/.local/bin/"_s + name;
        // Prefix of the record files, for example "codex-args" in HOME. The hyphen keeps them
        // apart from the folder "codex", which is CODEX_HOME.
        const QByteArray record = QFile::encodeName(home + u"/"_s + name);
        writeFile(program, "#!/bin/sh\n"
                           "if [ \"$1\" = --version ]; then echo '" + name.toUtf8() + " 0.0.1'; exit 0; fi\n"
                           "if [ \"$1\" = auth ]; then echo '{\"loggedIn\":true}'; exit 0; fi\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + "-args'\n"
                           "pwd -P > '" + record + "-folder'\n"
                           "cat > '" + record + "-prompt'\n"
                           + run);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Answers an empty list when the agent never ran. Empty lines are skipped, so an argument that
    // is an empty string would not show.
    QStringList agentArguments(const QString &name = u"codex"_s) const
    {
        return QString::fromUtf8(readFile(home + u"/"_s + name + u"-args"_s).value_or(QByteArray()))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    std::optional<QByteArray> agentFile(const QString &name, const QString &suffix) const
    {
        return readFile(home + u"/"_s + name + u"-"_s + suffix);
    }

    // Starts the release and waits for its run to end.
    void resolve(const LocalReleaseResolutionManifest &release)
    {
        // Returns once the release has started; merging, the agent and the push follow while
        // waitForEnd() runs the event loop.
        await(service->startReleaseResolution(release));
        waitForEnd(release.releaseID);
    }
    void waitForEnd(const QString &releaseID)
    {
        // Waits first for the release to leave the active set and then for the local runs to
        // finish. A timeout is noted as a failure without leaving the function, so the second wait
        // still takes place.
        EXPECT_TRUE(spinUntil([&] { return !service->activeReleaseIDs().contains(releaseID); }));
        await(service->waitForLocalRuns());
    }

    QList<QJsonObject> reports(const QString &releaseID) const
    {
        QList<QJsonObject> bodies;
        // The path holds the release ID, so reports of other releases handled by the same service
        // are left out. The order of arrival is kept.
        const QByteArray path = "/api/v1/releases/" + releaseID.toUtf8() + "/local-resolution";
        for (const RecordedRequest &request : harness.fakeService.requests()) {
            if (request.path == path)
                bodies.append(bodyOf(request));
        }
        return bodies;
    }
    QStringList actions(const QString &releaseID) const
    {
        QStringList names;
        for (const QJsonObject &body : reports(releaseID))
            names.append(body.value(u"action"_s).toString());
        return names;
    }

    QString releaseFolder(const QString &releaseID) const
    {
        return harness.supportPath(u"worktrees/releases/"_s + releaseID);
    }
    // The folders git has registered as worktrees of the repository (the
    // repository itself first).
    static QStringList registeredWorktrees(const QString &repository)
    {
        // In this format each entry begins with a line such as "worktree /a/b". The prefix is 9
        // characters long, so mid(9) leaves "/a/b"; the entry's other lines are passed over.
        QStringList folders;
        const QString listing = trimmedGit(repository, {u"worktree"_s, u"list"_s, u"--porcelain"_s});
        for (const QString &line : listing.split(u'\n')) {
            if (line.startsWith(u"worktree "_s))
                folders.append(line.mid(9));
        }
        return folders;
    }
    QString releaseHead(const QString &releaseID) const
    {
        return github.refTarget(repositoryName, u"refs/heads/corvane/release-"_s + releaseID);
    }
    // Resolves an expression such as "<hash>^1" to a full hash in origin's repository, which shows
    // that the commit arrived there.
    QString originRevision(const QString &revision) const
    {
        return trimmedGit(github.repositoryPath(repositoryName), {u"rev-parse"_s, revision});
    }

    // `mergeOrder` holds the pull requests whose merge has been tried so far, the conflicting one
    // included, while `sources` lists all of the release from the first trace on.
    QJsonObject trace(const QList<qint64> &mergeOrder, const QJsonArray &sources) const
    {
        QJsonArray order;
        for (qint64 number : mergeOrder)
            order.append(number);
        return {{u"version"_s, 1},           {u"baseBranch"_s, u"main"_s}, {u"baseSha"_s, base},
                {u"combinedBaseSha"_s, base}, {u"mergeOrder"_s, order},    {u"sources"_s, sources}};
    }
    // Takes the trace by value, so the caller's object stays as it was. The empty list of missing
    // paths must be present, as the sign that the loss check ran and found nothing.
    static QJsonObject finalTrace(QJsonObject trace, const QString &head, const QStringList &changed)
    {
        trace[u"finalHeadSha"_s] = head;
        trace[u"finalChangedPaths"_s] = textArray(changed);
        trace[u"missingNonOverlappingPaths"_s] = QJsonArray{};
        return trace;
    }
    static QJsonObject traceReport(const QString &executionID, const QJsonObject &trace)
    {
        return {{u"action"_s, u"trace"_s}, {u"executionId"_s, executionID}, {u"trace"_s, trace}};
    }
    // A run that fails sends an empty list of files and the general sentence. A start that is
    // refused differs: it sends no files key and a sentence naming the agent.
    static QJsonObject runFailure(const QString &executionID)
    {
        return {{u"action"_s, u"failed"_s},
                {u"executionId"_s, executionID},
                {u"files"_s, QJsonArray{}},
                {u"error"_s, couldNotComplete}};
    }

    QTemporaryDir homeFolder;
    QString home;
    ScopedVariable homeVariable;
    ScopedVariable codexHome;
    FakeGitHub github;
    GitRepository upstream;
    GitRepository mine;
    ExecutionServiceHarness harness;
    // Null until start(); the object comes from the harness and is not deleted here.
    Service *service = nullptr;
    QString root;
    QString base;
    QString head1;
    QString head2;
    QString head3;
    // Actions that answer() refuses with status 500. The test may change the list between
    // releases.
    QStringList refusedActions;
    std::function<void(const QString &action)> onReport;
};

TEST_F(LocalReleaseEndToEndTest, CombinesThreePullRequestsTheAgentResolvingTheConflictAndReportsEveryStageWhole)
{
    installCodex(resolveConflict);
    // Read before the service starts, to be compared byte for byte at the end.
    const std::optional<QByteArray> configBefore = readFile(mine.filePath(u".git/config"_s));
    start();

    resolve(manifest());

    // Origin's release branch holds the three merges, in order, on the base.
    const QString released = releaseHead(u"rel-1"_s);
    ASSERT_FALSE(released.isEmpty()) << actions(u"rel-1"_s).join(u',').toStdString();
    // A merge commit's first parent is the release so far and its second the merged head. Walking
    // back by first parents leads from the last merge to the resolution of #12, to the merge of
    // #11 and to the base.
    const QString resolution = originRevision(released + u"^1"_s);
    const QString firstMerge = originRevision(released + u"^1^1"_s);
    EXPECT_EQ(originRevision(released + u"^2"_s), head3);
    EXPECT_EQ(originRevision(resolution + u"^2"_s), head2);
    EXPECT_EQ(originRevision(firstMerge + u"^2"_s), head1);
    EXPECT_EQ(originRevision(firstMerge + u"^1"_s), base);
    const QString bare = github.repositoryPath(repositoryName);
    EXPECT_EQ(GitRepository::gitIn(bare, {u"show"_s, released + u":app.txt"_s}), resolvedApp);
    // The resolution's commit alone is Corvane's.
    EXPECT_EQ(trimmedGit(bare, {u"log"_s, u"-1"_s, u"--format=%an|%cn"_s, resolution}), u"Corvane|Corvane"_s);
    EXPECT_EQ(trimmedGit(bare, {u"log"_s, u"-1"_s, u"--format=%an|%cn"_s, firstMerge}), u"Ada|Ada"_s);

    // Each entry's head before the merge is the result of the one before it: base, then
    // firstMerge, then resolution, with `released` at the end. A skipped or repeated merge would
    // break this chain.
    const SourceEntry one{1, 11, head1};
    const SourceEntry two{2, 12, head2};
    const SourceEntry three{3, 13, head3};
    const QStringList oneChanged{u"app.txt"_s, u"one.txt"_s};
    const QStringList twoChanged{u"app.txt"_s, u"two.txt"_s};
    const QJsonObject oneClean = one.clean(oneChanged, base, firstMerge);
    const QJsonObject twoResolved = two.resolved(twoChanged, firstMerge, {u"app.txt"_s}, resolution);
    // All files in which the release differs from the base, in name order, so "three.txt" stands
    // before "two.txt". app.txt appears once although two pull requests changed it.
    const QStringList finalChanged{u"app.txt"_s, u"one.txt"_s, u"three.txt"_s, u"two.txt"_s};
    // Adds the final fields to the trace of the last merge. The result is sent twice, in a trace
    // report of its own and inside "completed".
    const QJsonObject last = finalTrace(
        trace({11, 12, 13}, {oneClean, twoResolved, three.clean({u"three.txt"_s}, resolution, released)}), released,
        finalChanged);
    const QString execution = u"exec-rel-1"_s;
    // In order: the start, #11 merged, #12 in conflict, #12 resolved, #13 merged, the checked
    // result, and the completion. The conflict is reported before the agent's work is, so the
    // service can show it while the agent is busy.
    const QList<QJsonObject> expected{
        {{u"action"_s, u"start"_s}, {u"executionId"_s, execution}},
        traceReport(execution, trace({11}, {oneClean, two.pending(), three.pending()})),
        traceReport(execution,
                    trace({11, 12}, {oneClean, two.conflict(twoChanged, firstMerge, {u"app.txt"_s}), three.pending()})),
        traceReport(execution, trace({11, 12}, {oneClean, twoResolved, three.pending()})),
        traceReport(execution, trace({11, 12, 13}, {oneClean, twoResolved,
                                                    three.clean({u"three.txt"_s}, resolution, released)})),
        traceReport(execution, last),
        {{u"action"_s, u"completed"_s},
         {u"executionId"_s, execution},
         {u"branch"_s, u"corvane/release-rel-1"_s},
         {u"headSha"_s, released},
         {u"summary"_s, u"Conflict resolved by Corvane on this computer."_s},
         {u"files"_s, textArray(finalChanged)},
         {u"trace"_s, last}},
    };
    const QList<QJsonObject> bodies = reports(u"rel-1"_s);
    // Must stop the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(bodies.size(), expected.size()) << actions(u"rel-1"_s).join(u',').toStdString();
    for (qsizetype index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(bodies[index], expected[index]);
    }

    // The agent ran once, in the release worktree, as the canonical command.
    const QString folder = releaseFolder(u"rel-1"_s);
    EXPECT_EQ(agentArguments(), (QStringList{u"exec"_s, u"--approve-for-me"_s, u"--cd"_s, folder, u"-"_s}));
    // The script writes `pwd -P`, the folder without symbolic links, and the newline that follows
    // it.
    EXPECT_EQ(agentFile(u"codex"_s, u"folder"_s), folder.toUtf8() + '\n');
    // The whole prompt is fixed, down to the missing newline at its end. It names #12 as the merge
    // at hand and lists all three pull requests as context.
    EXPECT_EQ(agentFile(u"codex"_s, u"prompt"_s),
              QByteArray("Resolve only the current Git merge conflict for the combined release.\n"
                         "\n"
                         "Work in the provided isolated repository worktree. The current merge is combining pull "
                         "request #12 (Title 12) after earlier selected changes were already integrated.\n"
                         "\n"
                         "Conflicted files:\n"
                         "- app.txt\n"
                         "\n"
                         "Resolve only the conflicted areas in those files. Preserve every non-conflicting change "
                         "already present in the worktree and preserve the intent of this pull request. Do not "
                         "refactor, investigate unrelated code, install dependencies, run validation, commit, or "
                         "push. Corvane owns staging, the merge commit, and pushing the release branch.\n"
                         "\n"
                         "Selected Task context:\n"
                         "Title 11 (PR #11), Title 12 (PR #12), Title 13 (PR #13)"));

    // Nothing of the run is left: no folder, no registration, no identity
    // in the user's configuration, no scope; the token went nowhere but the
    // credential path.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(registeredWorktrees(mine.path()), QStringList{mine.path()});
    EXPECT_EQ(readFile(mine.filePath(u".git/config"_s)), configBefore);
    EXPECT_TRUE(service->activeReleaseIDs().isEmpty());
    for (const RecordedRequest &request : harness.fakeService.requests())
        EXPECT_FALSE(request.body.contains(token.toUtf8()));
    for (const RecordedGitCall &call : github.calls())
        EXPECT_FALSE(call.arguments.join(u' ').contains(token)) << call.arguments.join(u' ').toStdString();
    // Shows that credentials were really asked for; without this, the loops above would also pass
    // if the token had never been used.
    EXPECT_GT(credentialSteps(github), 0);
}

TEST_F(LocalReleaseEndToEndTest, EndsEachVariationWithTheReportsItsOutcomeCalls)
{
    // Releases whose branch exists already on origin.
    GitRepository other;
    // Comes from a separate repository, so it has no commit in common with the base.
    const QString unrelated = other.commitFile(u"other.txt"_s, "other\n", u"Unrelated"_s);
    github.publish(repositoryName, other.path(), unrelated, u"refs/heads/corvane/release-unrelated"_s);
    // Built directly on the base, so a release that includes this commit can be pushed without
    // force.
    upstream.git({u"checkout"_s, u"-q"_s, u"--detach"_s, base});
    const QString earlier = upstream.commitFile(u"release.txt"_s, "earlier\n", u"Earlier release"_s);
    github.publish(repositoryName, upstream.path(), earlier, u"refs/heads/corvane/release-building"_s);
    // Built on the base's parent: it does not hold the base.
    upstream.git({u"checkout"_s, u"-q"_s, u"--detach"_s, root});
    const QString diverged = upstream.commitFile(u"diverged.txt"_s, "diverged\n", u"Diverged"_s);
    github.publish(repositoryName, upstream.path(), diverged, u"refs/heads/corvane/release-diverged"_s);
    // Main moved on past the manifest's base.
    upstream.git({u"checkout"_s, u"-q"_s, u"--detach"_s, base});
    // Only created here. Origin's main stays at the base until a row publishes this commit.
    const QString movedMain = upstream.commitFile(u"later.txt"_s, "later\n", u"Later on main"_s);
    upstream.git({u"checkout"_s, u"-q"_s, u"main"_s});

    using Change = std::function<void(LocalReleaseResolutionManifest &)>;
    const Change none = [](LocalReleaseResolutionManifest &) {};
    // The two traces are the clean merge of #11 and the conflict of #12; the run ends before a
    // resolution can be traced.
    const QStringList conflictThenFailed{u"start"_s, u"trace"_s, u"trace"_s, u"failed"_s};
    // The five traces of a full run: #11, the conflict, its resolution, #13 and the final result.
    const QStringList allReports{u"start"_s, u"trace"_s, u"trace"_s, u"trace"_s,
                                 u"trace"_s, u"trace"_s, u"completed"_s};
    // No trace at all: the run stops before the first merge has a result to report.
    const QStringList failedAtOnce{u"start"_s, u"failed"_s};
    struct Row {
        const char *name;
        QString releaseID;
        QByteArray agent;
        Change change;
        QStringList expectedActions;
        // Run before the release: what the fakes hold for it.
        std::function<void()> before = [] {};
    };
    // The order of the rows matters near the end. Once main has been moved it stays moved, and
    // once fetches by commit ID are refused they stay refused, so rows that depend on either come
    // last. The final row publishes the base as main again. Both rows with a release branch that
    // lacks the base finish all merges and fail only afterwards, hence their five traces.
    const QList<Row> rows{
        {"the agent exits 1", u"agent-exit"_s, resolveConflict + "exit 1\n", none, conflictThenFailed},
        {"an indented marker left", u"indented"_s, "printf 'alpha\\n  <<<<<<< HEAD\\nbeta\\n' > app.txt\n", none,
         conflictThenFailed},
        {"a separator line left", u"separator"_s, "printf 'alpha\\n=======\\nbeta\\n' > app.txt\n", none,
         conflictThenFailed},
        {"a longer line of equal signs is text", u"equals-text"_s,
         "printf 'alpha one and two\\n=======x\\nbeta\\n' > app.txt\n", none, allReports},
        {"a moved head", u"moved-head"_s, resolveConflict,
         [&](LocalReleaseResolutionManifest &m) { m.sourcePullRequests[0].pullRequestHeadSHA = head3; },
         failedAtOnce},
        {"a head in capitals", u"head-capitals"_s, resolveConflict,
         [&](LocalReleaseResolutionManifest &m) {
             // Hashes are hexadecimal, so capitals name the same commit; the release must go
             // through like any other.
             m.sourcePullRequests[0].pullRequestHeadSHA = head1.toUpper();
         },
         allReports},
        {"no pull requests", u"empty"_s, resolveConflict,
         [](LocalReleaseResolutionManifest &m) { m.sourcePullRequests.clear(); },
         {u"start"_s, u"trace"_s, u"completed"_s}},
        {"a release branch unrelated to the base", u"unrelated"_s, resolveConflict, none,
         {u"start"_s, u"trace"_s, u"trace"_s, u"trace"_s, u"trace"_s, u"trace"_s, u"failed"_s}},
        {"a diverged release branch refuses the push", u"diverged"_s, resolveConflict, none,
         {u"start"_s, u"trace"_s, u"trace"_s, u"trace"_s, u"trace"_s, u"trace"_s, u"failed"_s}},
        {"a release branch building on the base", u"building"_s, resolveConflict, none, allReports},
        {"\"completed\" answered 500", u"refused-completed"_s, resolveConflict, none,
         {u"start"_s, u"trace"_s, u"trace"_s, u"trace"_s, u"trace"_s, u"trace"_s, u"completed"_s, u"failed"_s},
         [&] { refusedActions = {u"completed"_s}; }},
        {"a base of 39 digits", u"sha-39"_s, resolveConflict,
         [](LocalReleaseResolutionManifest &m) { m.baseSHA.chop(1); }, failedAtOnce},
        {"a base of 41 digits", u"sha-41"_s, resolveConflict,
         [](LocalReleaseResolutionManifest &m) { m.baseSHA += u'a'; }, failedAtOnce},
        {"a base with a g", u"sha-g"_s, resolveConflict,
         [](LocalReleaseResolutionManifest &m) { m.baseSHA[0] = u'g'; }, failedAtOnce},
        {"a base in capitals", u"sha-capitals"_s, resolveConflict,
         [](LocalReleaseResolutionManifest &m) { m.baseSHA = m.baseSHA.toUpper(); }, allReports},
        {"a release branch like an option", u"option-branch"_s, resolveConflict,
         [](LocalReleaseResolutionManifest &m) { m.releaseBranch = u"--force"_s; }, failedAtOnce},
        {"a base branch with two dots", u"dots-branch"_s, resolveConflict,
         [](LocalReleaseResolutionManifest &m) { m.baseBranch = u"main..x"_s; }, failedAtOnce},
        {"a release branch with a space", u"space-branch"_s, resolveConflict,
         [](LocalReleaseResolutionManifest &m) { m.releaseBranch = u"release one"_s; }, failedAtOnce},
        {"a base branch with @{", u"reflog-branch"_s, resolveConflict,
         [](LocalReleaseResolutionManifest &m) { m.baseBranch = u"main@{1}"_s; }, failedAtOnce},
        // The base is fetched by its id: a branch that moved on does not move it.
        {"a base past the manifest's, served by id", u"moved-main"_s, resolveConflict, none, allReports,
         [&] { github.publish(repositoryName, upstream.path(), movedMain, u"refs/heads/main"_s); }},
        // From here on origin serves branches only: the base comes by the branch.
        {"a base past the manifest's, branches only", u"moved-main-branches"_s, resolveConflict, none,
         failedAtOnce,
         [&] {
             // With fetches by ID refused, the base has to come through main. Main's tip is now a
             // later commit than the manifest's base, and the run must fail rather than build on
             // it.
             github.refuseFetchesByCommitID(repositoryName);
             github.publish(repositoryName, upstream.path(), movedMain, u"refs/heads/main"_s);
         }},
        {"a base fetched by the branch alone", u"branch-fallback"_s, resolveConflict, none, allReports,
         [&] { github.publish(repositoryName, upstream.path(), base, u"refs/heads/main"_s); }},
    };
    installCodex(resolveConflict);
    // One service handles the whole table, so a row also shows that the release before it left
    // nothing in the way.
    start();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        installCodex(row.agent);
        // Undoes the row that refuses "completed"; otherwise every later release would be refused
        // as well.
        refusedActions.clear();
        row.before();
        LocalReleaseResolutionManifest release = manifest(row.releaseID);
        row.change(release);
        // Read after row.before() and before the run, so a failed release can be shown to have
        // left its branch as it was, whether absent or already there.
        const QString before = releaseHead(row.releaseID);

        resolve(release);

        const QStringList sent = actions(row.releaseID);
        EXPECT_EQ(sent, row.expectedActions) << sent.join(u',').toStdString();
        const QList<QJsonObject> bodies = reports(row.releaseID);
        // last() below needs at least one report.
        ASSERT_FALSE(bodies.isEmpty());
        const QString pushed = releaseHead(row.releaseID);
        if (sent.endsWith(u"failed"_s)) {
            EXPECT_EQ(bodies.last(), runFailure(release.executionID));
            // Only a refused "completed" comes after its push.
            if (!sent.contains(u"completed"_s))
                EXPECT_EQ(pushed, before);
            else
                EXPECT_EQ(pushed, bodies[bodies.size() - 2].value(u"headSha"_s).toString());
        } else {
            EXPECT_EQ(bodies.last().value(u"headSha"_s).toString(), pushed);
            EXPECT_FALSE(pushed.isEmpty());
            // Built on the manifest's base (and on an earlier release that
            // builds on it), never on what main became.
            EXPECT_EQ(GitRepository::tryGitIn(github.repositoryPath(repositoryName),
                                              {u"merge-base"_s, u"--is-ancestor"_s, base, pushed}),
                      0);
            // The command exits with 0 only when the first commit is an ancestor of the second. A
            // commit that origin does not have yet also gives another status, so the check holds
            // for rows that run before main is moved.
            EXPECT_NE(GitRepository::tryGitIn(github.repositoryPath(repositoryName),
                                              {u"merge-base"_s, u"--is-ancestor"_s, movedMain, pushed}),
                      0);
        }
        // Checked after each row, so the folder must go after failures as well as after successes.
        EXPECT_FALSE(QFileInfo::exists(releaseFolder(row.releaseID)));
    }
    // The earlier release's commit must still be in the history: the new release was added to the
    // branch and did not replace it.
    EXPECT_EQ(GitRepository::tryGitIn(github.repositoryPath(repositoryName),
                                      {u"merge-base"_s, u"--is-ancestor"_s, earlier, releaseHead(u"building"_s)}),
              0);
    // With nothing to merge there is no merge commit, and the branch is pushed at the base itself.
    EXPECT_EQ(releaseHead(u"empty"_s), base);
    EXPECT_EQ(registeredWorktrees(mine.path()), QStringList{mine.path()});
}

TEST_F(LocalReleaseEndToEndTest, AnAgentNotConnectedFailsTheStartWithItsNameAndRunsNothing)
{
    // Codex loses its sign-in file, and Claude Code has no program in the temporary HOME because
    // the test installs none.
    QFile::remove(home + u"/codex/auth.json"_s);
    struct Row {
        const char *name;
        QString releaseID;
        LocalExecutionProviderKind provider;
        QString sentence;
    };
    const Row rows[] = {
        {"Codex", u"rel-codex"_s, LocalExecutionProviderKind::codex,
         u"Connect Codex to resolve this release on this computer."_s},
        {"Claude Code", u"rel-claude"_s, LocalExecutionProviderKind::claude,
         u"Connect Claude Code to resolve this release on this computer."_s},
    };
    start();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LocalReleaseResolutionManifest release = manifest(row.releaseID);
        release.provider = row.provider;

        // The error must come from starting the release itself, not later from the run.
        const std::optional<LocalCodexExecutionError> error =
            failureOf<LocalCodexExecutionError>(service->startReleaseResolution(release));

        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), LocalCodexExecutionError::Kind::connectionRequired);
        // This is the only report: no "start" goes before it, and it has no files key. The
        // sentence names the agent, so the user knows what to connect.
        EXPECT_EQ(reports(release.releaseID),
                  (QList<QJsonObject>{{{u"action"_s, u"failed"_s},
                                       {u"executionId"_s, release.executionID},
                                       {u"error"_s, row.sentence}}}));
        EXPECT_FALSE(service->activeReleaseIDs().contains(release.releaseID));
    }
    // start() emptied the record, so this covers both refused releases: neither got as far as
    // running git.
    EXPECT_TRUE(github.calls().isEmpty());
}

TEST_F(LocalReleaseEndToEndTest, ACancelWhileTheAgentWorksStopsItsGroupAndReportsCancelledOnly)
{
    const QString pidFile = home + u"/agent.pid"_s;
    // The shell starts sleep in the background, writes its process ID and waits. Ending the shell
    // alone would leave sleep running, so the test follows sleep, the service's grandchild, to see
    // that the whole group is stopped.
    installCodex("sleep 300 &\necho $! > '" + QFile::encodeName(pidFile) + "'\nwait\n");
    start();

    await(service->startReleaseResolution(manifest()));
    // The shell creates the file before it writes the number, so the test waits for the closing
    // newline. Reading earlier could give an empty or partial ID.
    ASSERT_TRUE(spinUntil([&] { return readFile(pidFile).value_or(QByteArray()).endsWith('\n'); }));
    const qint64 grandchild = readFile(pidFile)->trimmed().toLongLong();
    // Only asks for the cancellation; the wait below sees the run through to its end.
    service->cancelReleaseResolution(u"rel-1"_s);
    waitForEnd(u"rel-1"_s);

    // Polls, because the process may disappear slightly later than the run ends.
    EXPECT_TRUE(spinUntil([&] { return processIsGone(grandchild); }));
    const QStringList sent = actions(u"rel-1"_s);
    EXPECT_EQ(sent.count(u"cancelled"_s), 1) << sent.join(u',').toStdString();
    EXPECT_FALSE(sent.contains(u"failed"_s)) << sent.join(u',').toStdString();
    // The last report of all, with neither an error nor a list of files.
    EXPECT_EQ(reports(u"rel-1"_s).last(),
              (QJsonObject{{u"action"_s, u"cancelled"_s}, {u"executionId"_s, u"exec-rel-1"_s}}));
    EXPECT_FALSE(QFileInfo::exists(releaseFolder(u"rel-1"_s)));
    EXPECT_EQ(registeredWorktrees(mine.path()), QStringList{mine.path()});
    EXPECT_EQ(releaseHead(u"rel-1"_s), QString());

    // Nothing of it is left in the way: the release resolves afresh.
    installCodex(resolveConflict);
    // Keeps the release ID, so the folder and the branch have the same names as in the cancelled
    // run and anything left behind would collide. Only the execution is new.
    LocalReleaseResolutionManifest again = manifest();
    again.executionID = u"exec-again"_s;
    resolve(again);
    // Reports of both runs share one path, so the last entry belongs to the second run.
    EXPECT_EQ(actions(u"rel-1"_s).last(), u"completed"_s);
}

TEST_F(LocalReleaseEndToEndTest, AMappingOfAnotherRepositoryFallsBackToTheCacheAndTwoRunsCloneOnce)
{
    // The user's folder is a checkout of another repository: never used.
    GitRepository elsewhere;
    elsewhere.commitFile(u"x.txt"_s, "x\n", u"Elsewhere"_s);
    elsewhere.setOrigin(FakeGitHub::url(u"acme/other"_s));
    // Uses the same repository ID as the fixture's mapping of `mine`, but points it to a folder
    // whose origin is a different repository.
    harness.mappings.setMapping(QUrl::fromLocalFile(elsewhere.path()), repositoryID, repositoryName);
    const std::optional<QByteArray> configBefore = readFile(elsewhere.filePath(u".git/config"_s));
    installCodex(resolveConflict);
    start();
    // Two releases of the repository side by side, without a conflict.
    LocalReleaseResolutionManifest first = manifest(u"rel-a"_s);
    // Leaves out #12, the only pull request that conflicts, so neither release needs the agent.
    first.sourcePullRequests = {source(11, head1, u"one"_s), source(13, head3, u"three"_s)};
    LocalReleaseResolutionManifest second = manifest(u"rel-b"_s);
    second.sourcePullRequests = {source(13, head3, u"three"_s)};

    await(service->startReleaseResolution(first));
    // Starts without waiting for the first release to end, so both may need the cached clone at
    // the same time.
    await(service->startReleaseResolution(second));
    waitForEnd(u"rel-a"_s);
    waitForEnd(u"rel-b"_s);

    EXPECT_EQ(actions(u"rel-a"_s).last(), u"completed"_s) << actions(u"rel-a"_s).join(u',').toStdString();
    EXPECT_EQ(actions(u"rel-b"_s).last(), u"completed"_s) << actions(u"rel-b"_s).join(u',').toStdString();
    int clones = 0;
    // Counts each recorded git call that has "clone" among its arguments. Two would mean that the
    // releases did not share the cache.
    for (const RecordedGitCall &call : github.calls())
        clones += call.arguments.contains(u"clone"_s) ? 1 : 0;
    EXPECT_EQ(clones, 1);
    const QString cache = Service::repositoryCacheFolder(
        RepositorySummaryDTO{.id = repositoryID, .name = u"app"_s, .fullName = repositoryName});
    // The one entry is the cache itself, so the worktrees of both releases have been unregistered.
    EXPECT_EQ(registeredWorktrees(cache).size(), 1) << registeredWorktrees(cache).join(u',').toStdString();
    // Refs under refs/corvane show that the fetches went into the cache; the same listing must be
    // empty for the other checkout below.
    EXPECT_FALSE(trimmedGit(cache, {u"for-each-ref"_s, u"refs/corvane"_s}).isEmpty());
    // Nothing was fetched into, written to or registered in the other checkout.
    EXPECT_EQ(trimmedGit(elsewhere.path(), {u"for-each-ref"_s, u"refs/corvane"_s, u"refs/remotes"_s}), QString());
    EXPECT_EQ(readFile(elsewhere.filePath(u".git/config"_s)), configBefore);
    EXPECT_EQ(registeredWorktrees(elsewhere.path()), QStringList{elsewhere.path()});
    // Even a single pull request that sits directly on the base gets a merge commit: a
    // fast-forward would leave the release head without a second parent.
    EXPECT_EQ(originRevision(releaseHead(u"rel-b"_s) + u"^2"_s), head3);
}

TEST_F(LocalReleaseEndToEndTest, ClaudeCodeResolvesTheConflictWhenTheManifestNamesIt)
{
    // With Codex signed out, a completed release can only be the work of the agent that the
    // manifest names.
    QFile::remove(home + u"/codex/auth.json"_s);
    // The script answers "auth" as signed in, which is what makes Claude Code count as connected
    // here.
    installClaude(resolveConflict);
    start();
    LocalReleaseResolutionManifest release = manifest();
    release.provider = LocalExecutionProviderKind::claude;

    resolve(release);

    EXPECT_EQ(actions(u"rel-1"_s).last(), u"completed"_s) << actions(u"rel-1"_s).join(u',').toStdString();
    // The agent must have worked in the release worktree, not in the user's checkout.
    EXPECT_EQ(agentFile(u"claude"_s, u"folder"_s), releaseFolder(u"rel-1"_s).toUtf8() + '\n');
    EXPECT_TRUE(agentFile(u"claude"_s, u"prompt"_s)
                    .value_or(QByteArray())
                    .startsWith("Resolve only the current Git merge conflict for the combined release.\n"));
    // Read from origin, so it shows that this agent's resolution was committed and pushed, not
    // merely written.
    EXPECT_EQ(GitRepository::gitIn(github.repositoryPath(repositoryName),
                                   {u"show"_s, releaseHead(u"rel-1"_s) + u":app.txt"_s}),
              resolvedApp);
}

} // namespace
