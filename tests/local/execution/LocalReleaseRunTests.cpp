/*
 * Runs the release resolution service from start to end against a fake GitHub, a loopback service
 * that records reports, and real git repositories in temporary folders. The fixture publishes a
 * base commit and one pull request, and describes them in a manifest. The tests hand that manifest
 * to the service, wait for its background runs, and then compare the recorded reports, the stored
 * progress, the pushed refs and the registered worktrees. A test must call start() before it
 * touches the service pointer, which is null until then. Refused reports and the report callback
 * are fixture state read at each request, so a test can change them between or during runs.
 */
#include "local/execution/LocalCodexExecutionService.h"

#include "core/APIError.h"
#include "local/execution/LocalCodexExecutionError.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/GitRepository.h"
#include "support/Printers.h"

#include "LocalExecutionServiceTesting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Service = LocalCodexExecutionService;
using Request = LocalReleaseResolutionRequest;

// The same literal is registered with the fake repository and placed in the manifest, which lets a
// test search git's arguments for it.
const QString token = u"ghs_releaseToken-81aa"_s;
const QString repositoryName = u"acme/app"_s;

// A body that is not a JSON object yields an empty object, so looking up a key in it gives an
// undefined value instead of failing.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Git ends its output with a newline; trimming lets the result be compared directly with a commit
// id, or with an empty string when git printed nothing.
QString trimmedGit(const QString &folder, const QStringList &arguments)
{
    return QString::fromUtf8(GitRepository::gitIn(folder, arguments)).trimmed();
}

// The worktrees git has registered in the repository, its own folder first.
QStringList registeredWorktrees(const QString &repository)
{
    QStringList folders;
    const QString listing = trimmedGit(repository, {u"worktree"_s, u"list"_s, u"--porcelain"_s});
    // The porcelain listing prints one attribute per line, and the line that opens an entry is
    // "worktree " plus the path. Dropping those nine characters leaves the path. A repository
    // without extra worktrees therefore gives a list of size 1, the count the tests expect after a
    // clean-up.
    for (const QString &line : listing.split(u'\n'))
        if (line.startsWith(u"worktree "_s))
            folders.append(line.mid(9));
    return folders;
}

// A release of the fake GitHub's repository: "main" at the base commit, one
// pull request that adds a file on top of it, and the user's checkout of the
// repository mapped. The loopback service answers every report "ok" unless
// the test refuses its action; Codex counts as signed in.
class LocalReleaseRunTest : public ::testing::Test {
protected:
    // The home path is made canonical because a temporary folder may lie behind a symbolic link,
    // and the paths built from it should be in resolved form.
    LocalReleaseRunTest()
        : home(QFileInfo(homeFolder.path()).canonicalFilePath())
        , homeVariable("HOME", home)
        , codexHome("CODEX_HOME", home + u"/codex"_s)
    {
        // The user's own git identity, which the clean merges carry.
        writeFile(home + u"/.gitconfig"_s, "[user]\n\tname = Mac User\n\temail = user@example.com\n");
        // This sign-in is what makes Codex count as connected; the test for a missing connection
        // deletes this file before it starts the service.
        writeFile(home + u"/codex/auth.json"_s,
                  R"({"auth_mode":"chatgpt","tokens":{"access_token":"a","refresh_token":"r"}})");
        // Installed, and never needed: the pull request merges cleanly.
        writeFile(codexProgram(), "#!/bin/sh\nexit 1\n");
        // A script needs an execute permission before it can be started as a program.
        QFile::setPermissions(codexProgram(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        github.addRepository(repositoryName, token);
        baseSHA = upstream.commitFile(u"app.txt"_s, "base\n", u"Base"_s);
        github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/heads/main"_s);
        // The feature branch grows directly from the base and adds a new file, so merging it into
        // an unchanged main cannot conflict.
        upstream.git({u"checkout"_s, u"-q"_s, u"-b"_s, u"feature"_s});
        pullRequestHead = upstream.commitFile(u"feature.txt"_s, "feature\n", u"Feature"_s);
        // GitHub exposes the head of a pull request under refs/pull/<number>/head; the 1 here has
        // to agree with pullRequestNumber in manifest().
        github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/pull/1/head"_s);
        upstream.git({u"checkout"_s, u"-q"_s, u"main"_s});
        // The user's checkout holds just a commit of its own, so the base and the pull request
        // have to be fetched from origin before a run can use them.
        mine.commitFile(u"local.txt"_s, "mine\n", u"Local"_s);
        mine.setOrigin(FakeGitHub::url(repositoryName));
        // The id "repo-7" is the one the manifest carries, which ties the release to this folder.
        harness.mappings.setMapping(QUrl::fromLocalFile(mine.path()), u"repo-7"_s, repositoryName);
        harness.fakeService.setHandler([this](const RecordedRequest &request) {
            const QString action = bodyOf(request).value(u"action"_s).toString();
            // The callback runs before the reply is chosen, so a cancellation made in it happens
            // while the service is still waiting for the answer to that report.
            if (onReport)
                onReport(action);
            if (refusedActions.contains(action))
                return FakeReply::json(500, R"({"error":"unavailable"})");
            return FakeReply::json(200, R"({"ok":true})");
        });
    }

    // Members are destroyed after this body, so waiting here keeps the repositories, the fake
    // servers and the handler's captured fixture alive until background runs have ended. The
    // pointer is null if the test never called start().
    ~LocalReleaseRunTest() override
    {
        if (service)
            await(service->waitForLocalRuns());
    }

    // Start-up clean-up is awaited first and the recorded git calls are cleared after it, so
    // github.calls() later shows what the test itself caused.
    Service &start()
    {
        service = &harness.start(ToolPaths{.git = github.gitPath()});
        await(service->waitForStartupCleanUp());
        github.clearCalls();
        return *service;
    }

    // Commit ids are read at the time of the call, so a test that moves baseSHA gets a manifest
    // for the new base. The execution id is derived from the release id: "rel-1" gives
    // "exec-rel-1", the value expected in the reports.
    LocalReleaseResolutionManifest manifest(const QString &releaseID = u"rel-1"_s) const
    {
        return LocalReleaseResolutionManifest{
            .executionID = u"exec-"_s + releaseID,
            .releaseID = releaseID,
            .repository = {.id = u"repo-7"_s, .fullName = repositoryName, .cloneURL = FakeGitHub::url(repositoryName)},
            .gitToken = token,
            .baseBranch = u"main"_s,
            .baseSHA = baseSHA,
            .releaseBranch = u"corvane/release-1"_s,
            .sourcePullRequests = {{.taskID = u"task-1"_s,
                                    .title = u"Add the feature"_s,
                                    .pullRequestNumber = 1,
                                    .pullRequestHeadSHA = pullRequestHead,
                                    .pullRequestHeadBranch = u"feature"_s,
                                    .pullRequestHeadRepository = repositoryName}},
            .provider = LocalExecutionProviderKind::codex,
        };
    }

    // Two waits are needed: the first ends once the start has been handled, while the run itself
    // goes on in the background until the second.
    void runToEnd(const LocalReleaseResolutionManifest &release)
    {
        await(service->startReleaseResolution(release));
        await(service->waitForLocalRuns());
    }

    // Filters the recorded requests by the release's own path and keeps their order, so several
    // releases in one test can be checked apart. The id goes into the path unencoded.
    QList<QJsonObject> reports(const QString &releaseID = u"rel-1"_s) const
    {
        QList<QJsonObject> bodies;
        const QByteArray path = "/api/v1/releases/" + releaseID.toUtf8() + "/local-resolution";
        for (const RecordedRequest &request : harness.fakeService.requests())
            if (request.path == path)
                bodies.append(bodyOf(request));
        return bodies;
    }
    QStringList actions(const QString &releaseID = u"rel-1"_s) const
    {
        QStringList names;
        for (const QJsonObject &body : reports(releaseID))
            names.append(body.value(u"action"_s).toString());
        return names;
    }
    QString codexProgram() const { return home + u"/.local/bin/codex"_s; }
    // Takes the folder name, which can differ from the release id: "rel 1/ä" is stored under
    // "rel-1-ä".
    QString releaseFolder(const QString &name) const { return harness.supportPath(u"worktrees/releases/"_s + name); }

    // Declaration order matters from here on, as members are built in this order: the folder must
    // exist before its path is resolved, and HOME and CODEX_HOME must be set before the harness is
    // built.
    QTemporaryDir homeFolder;
    QString home;
    ScopedVariable homeVariable;
    ScopedVariable codexHome;
    FakeGitHub github;
    GitRepository upstream;
    GitRepository mine;
    ExecutionServiceHarness harness;
    // Points at the service that the harness started; the fixture never deletes it.
    Service *service = nullptr;
    QString baseSHA;
    QString pullRequestHead;
    // Actions listed here are answered with HTTP 500, after onReport has run.
    QStringList refusedActions;
    std::function<void(const QString &action)> onReport;
};

TEST_F(LocalReleaseRunTest, AStartWithoutItsAgentConnectedReportsFailedNamingItAndRecordsNothing)
{
    struct Case {
        QString releaseID;
        LocalExecutionProviderKind provider;
        QString sentence;
    };
    // No Codex sign-in and no Claude Code program in this HOME.
    QFile::remove(home + u"/codex/auth.json"_s);
    start();
    const QList<Case> cases{
        {u"rel-codex"_s, LocalExecutionProviderKind::codex, u"Connect Codex to resolve this release on this computer."_s},
        {u"rel-claude"_s, LocalExecutionProviderKind::claude, u"Connect Claude Code to resolve this release on this computer."_s},
    };
    for (const Case &c : cases) {
        const QString &releaseID = c.releaseID;
        SCOPED_TRACE(releaseID.toStdString());
        LocalReleaseResolutionManifest release = manifest(releaseID);
        release.provider = c.provider;

        // The start itself must fail, so the error is taken from its task and not from a later
        // report.
        const std::optional<LocalCodexExecutionError> error =
            failureOf<LocalCodexExecutionError>(service->startReleaseResolution(release));

        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), LocalCodexExecutionError::Kind::connectionRequired);
        // The whole body: no "files" on a start-time failure.
        EXPECT_EQ(reports(releaseID),
                  (QList<QJsonObject>{{{u"action"_s, u"failed"_s},
                                       {u"executionId"_s, u"exec-"_s + releaseID},
                                       {u"error"_s, c.sentence}}}));
        EXPECT_TRUE(service->activeReleaseIDs().isEmpty());
    }
    // Waiting first gives any run started by mistake time to reach GitHub, so the empty call list
    // below means something.
    await(service->waitForLocalRuns());
    EXPECT_TRUE(github.calls().isEmpty());
}

TEST_F(LocalReleaseRunTest, ASecondStartWhileTheRunIsActiveDoesNothingAndOneAfterItsEndRunsAgain)
{
    start();

    await(service->startReleaseResolution(manifest()));
    // The first start has returned but its run is still active, so this call must return without
    // sending a second "start".
    await(service->startReleaseResolution(manifest()));
    EXPECT_EQ(actions(), QStringList{u"start"_s});
    await(service->waitForLocalRuns());
    const QStringList first = actions();
    EXPECT_EQ(first.last(), u"completed"_s) << first.join(u',').toStdString();
    EXPECT_EQ(first.count(u"start"_s), 1);
    EXPECT_TRUE(service->activeReleaseIDs().isEmpty());

    runToEnd(manifest());

    // Skipping the reports of the first run leaves those of the second, which must repeat the same
    // sequence in full.
    EXPECT_EQ(actions().mid(first.size()), first);
}

TEST_F(LocalReleaseRunTest, TheProgressOfARunFollowsItsStepsToTheEnd)
{
    using Stage = LocalReleaseResolutionProgress::Stage;
    start();
    QList<Stage> stages;
    // The handler reads the stored progress inside the signal, so the service has to update the
    // stage before it emits.
    QObject::connect(service, &Service::releaseProgressChanged, service, [&](const QString &releaseID) {
        stages.append(service->releaseProgress(releaseID)->stage);
    });

    runToEnd(manifest());

    EXPECT_EQ(stages, (QList<Stage>{Stage::starting, Stage::preparing, Stage::merging, Stage::verifying,
                                    Stage::pushing, Stage::completed}));
    // Progress stays readable after the run has ended and is no longer active.
    EXPECT_EQ(service->releaseProgress(u"rel-1"_s)->executionID, u"exec-rel-1"_s);
}

TEST_F(LocalReleaseRunTest, AMissingCodexProgramFailsTheRunBeforeAnyGitWorkWithItsSentenceShownHere)
{
    QFile::remove(codexProgram());
    start();

    runToEnd(manifest());

    EXPECT_EQ(actions(), (QStringList{u"start"_s, u"failed"_s}));
    // The service gets a general sentence, while the specific reason, that the program is not
    // installed, stays in the local progress checked below.
    EXPECT_EQ(reports().last().value(u"error"_s), u"The local conflict resolver could not complete."_s);
    EXPECT_TRUE(github.calls().isEmpty());
    const std::optional<LocalReleaseResolutionProgress> progress = service->releaseProgress(u"rel-1"_s);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->stage, LocalReleaseResolutionProgress::Stage::failed);
    EXPECT_EQ(progress->failure,
              u"The official Codex CLI is not installed on this computer. Install Codex and try again."_s);
}

TEST_F(LocalReleaseRunTest, AFailedStartReportUndoesTheStartEvenWhenItWasCancelledMeanwhile)
{
    start();
    refusedActions = {u"start"_s};
    // Quitting while the start is being reported cancels the release.
    onReport = [this](const QString &action) {
        if (action == u"start"_s)
            service->cancelAllRuns();
    };

    const std::optional<APIError> error = failureOf<APIError>(service->startReleaseResolution(manifest()));
    await(service->waitForLocalRuns());

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), APIError::Kind::http);
    const QList<QJsonObject> sent = reports();
    // Three reports are expected: the refused start, the cancellation and the failure that undoes
    // the start. The order of the last two is left open, hence the contains() checks.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent.at(0), (QJsonObject{{u"action"_s, u"start"_s}, {u"executionId"_s, u"exec-rel-1"_s}}));
    EXPECT_TRUE(sent.contains(QJsonObject{{u"action"_s, u"cancelled"_s}, {u"executionId"_s, u"exec-rel-1"_s}}));
    EXPECT_TRUE(sent.contains(QJsonObject{{u"action"_s, u"failed"_s},
                                          {u"executionId"_s, u"exec-rel-1"_s},
                                          {u"error"_s, u"The local conflict resolver could not be started."_s}}));
    EXPECT_TRUE(service->activeReleaseIDs().isEmpty());

    // The next start is not taken for the cancelled one.
    refusedActions.clear();
    onReport = nullptr;
    runToEnd(manifest());

    const QStringList next = actions().mid(sent.size());
    EXPECT_EQ(next.value(0), u"start"_s);
    EXPECT_EQ(next.last(), u"completed"_s) << next.join(u',').toStdString();
}

// Cancels from inside the first "trace" report, when one merge is done and another remains, and
// then checks that nothing but "cancelled" follows.
TEST_F(LocalReleaseRunTest, ACancellationReportsCancelledOnceRemovesTheWorktreeAndEndsTheRunQuietly)
{
    // A second pull request, so the run has a step left when the first
    // merge is reported.
    upstream.git({u"checkout"_s, u"-q"_s, u"-b"_s, u"second"_s, baseSHA});
    const QString secondHead = upstream.commitFile(u"second.txt"_s, "second\n", u"Second"_s);
    github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/pull/2/head"_s);
    LocalReleaseResolutionManifest release = manifest();
    release.sourcePullRequests.append({.taskID = u"task-2"_s,
                                       .title = u"Second"_s,
                                       .pullRequestNumber = 2,
                                       .pullRequestHeadSHA = secondHead,
                                       .pullRequestHeadBranch = u"second"_s,
                                       .pullRequestHeadRepository = repositoryName});
    start();
    onReport = [this](const QString &action) {
        if (action == u"trace"_s)
            service->cancelAllRuns();
    };

    runToEnd(release);
    // A cancellation of a release with nothing running stands for no run.
    service->cancelReleaseResolution(u"rel-idle"_s);
    await(service->waitForLocalRuns());

    // The exact list rules out a second "cancelled" as well as a "failed" or "completed" from the
    // run that was interrupted.
    EXPECT_EQ(actions(), (QStringList{u"start"_s, u"trace"_s, u"cancelled"_s}));
    EXPECT_EQ(reports().last(), (QJsonObject{{u"action"_s, u"cancelled"_s}, {u"executionId"_s, u"exec-rel-1"_s}}));
    // With no run there is no execution id to name, so the report carries the word "cancelled" in
    // that field.
    EXPECT_EQ(reports(u"rel-idle"_s),
              (QList<QJsonObject>{{{u"action"_s, u"cancelled"_s}, {u"executionId"_s, u"cancelled"_s}}}));
    EXPECT_FALSE(QFileInfo::exists(releaseFolder(u"rel-1"_s)));
    EXPECT_EQ(registeredWorktrees(mine.path()).size(), 1);
    EXPECT_TRUE(service->activeReleaseIDs().isEmpty());
    // An empty target means the release branch was never pushed.
    EXPECT_EQ(github.refTarget(repositoryName, u"refs/heads/corvane/release-1"_s), QString());

    // Neither cancellation left a mark that would stop the next run.
    onReport = nullptr;
    runToEnd(manifest(u"rel-idle"_s));
    EXPECT_EQ(actions(u"rel-idle"_s).last(), u"completed"_s);
}

TEST_F(LocalReleaseRunTest, AFailedRunReportsTheFixedSentenceWithNoFilesAndCleansUp)
{
    struct Case {
        const char *name;
        std::function<void(LocalReleaseResolutionManifest &)> change;
        QStringList refused;
    };
    // The first three cases spoil one manifest value each: chop(1) cuts a 40-digit id to 39,
    // "-release" starts with a dash, which git does not accept in a branch name, and the pull
    // request is said to be at the base while its ref points at the feature commit. The last
    // leaves the manifest intact and refuses the final report, so the failure comes after the
    // other steps.
    const QList<Case> cases{
        {"base commit of 39 digits", [](auto &m) { m.baseSHA.chop(1); }, {}},
        {"release branch", [](auto &m) { m.releaseBranch = u"-release"_s; }, {}},
        {"pull request head moved", [](auto &m) { m.sourcePullRequests[0].pullRequestHeadSHA = m.baseSHA; }, {}},
        {"completed refused", [](auto &) {}, {u"completed"_s}},
    };
    start();
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own id, "rel-f1" to "rel-f4", so its reports and worktree folder are
        // not mixed with those of an earlier case.
        const QString releaseID = u"rel-f"_s + QString::number(++index);
        LocalReleaseResolutionManifest release = manifest(releaseID);
        c.change(release);
        refusedActions = c.refused;

        runToEnd(release);

        const QList<QJsonObject> sent = reports(releaseID);
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.first().value(u"action"_s), u"start"_s);
        // Unlike a failure at the start, a failed run sends "files", here as an empty array.
        EXPECT_EQ(sent.last(), (QJsonObject{{u"action"_s, u"failed"_s},
                                            {u"executionId"_s, u"exec-"_s + releaseID},
                                            {u"files"_s, QJsonArray()},
                                            {u"error"_s, u"The local conflict resolver could not complete."_s}}));
        EXPECT_FALSE(QFileInfo::exists(releaseFolder(releaseID)));
        EXPECT_EQ(registeredWorktrees(mine.path()).size(), 1);
        EXPECT_TRUE(service->activeReleaseIDs().isEmpty());
    }
}

// The release worktree as the preparation leaves it, and its removal.
TEST_F(LocalReleaseRunTest, TheReleaseWorktreeStartsAtTheVerifiedBaseOrAtAReleaseBranchBuiltOnIt)
{
    // On origin: a release branch that continues the base, and one that does not.
    upstream.git({u"checkout"_s, u"-q"_s, u"-b"_s, u"continues"_s, baseSHA});
    const QString continued = upstream.commitFile(u"release.txt"_s, "earlier\n", u"Earlier release"_s);
    github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/heads/release/continues"_s);
    // A separate repository shares no history with the base, so its branch cannot be a
    // continuation of it.
    GitRepository unrelated;
    unrelated.commitFile(u"other.txt"_s, "other\n", u"Unrelated"_s);
    github.publish(repositoryName, unrelated.path(), u"HEAD"_s, u"refs/heads/release/unrelated"_s);

    struct Case {
        QString releaseID;
        QString folderName;
        QString releaseBranch;
        bool mapped;
        bool upperCaseBase;
        QString expectedStart; // empty: the base
    };
    // The ids also exercise folder naming: the space and slash become dashes while "ä" stays, and
    // "--" falls back to "task". An absent or unrelated release branch gives a start at the base;
    // one built on the base gives a start at its own tip.
    const QList<Case> cases{
        {u"rel 1/ä"_s, u"rel-1-ä"_s, u"release/absent"_s, true, false, {}},
        {u"--"_s, u"task"_s, u"release/continues"_s, true, true, continued},
        {u"rel-3"_s, u"rel-3"_s, u"release/unrelated"_s, true, false, {}},
        {u"rel-4"_s, u"rel-4"_s, u"release/continues"_s, false, false, continued},
    };
    github.refuseFetchesByCommitID(repositoryName);
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.releaseID.toStdString());
        // The mapping now names a folder for which no origin was set, and the worktree is expected
        // to come from the repository cache instead. The mapping is not put back, so this case has
        // to stay last.
        if (!c.mapped)
            harness.mappings.setMapping(QUrl::fromLocalFile(upstream.path()), u"repo-7"_s, repositoryName);
        LocalReleaseResolutionManifest release = manifest(c.releaseID);
        release.releaseBranch = c.releaseBranch;
        // Git prints commit ids in lower case, so an upper-case base in the manifest must still
        // match it.
        if (c.upperCaseBase)
            release.baseSHA = release.baseSHA.toUpper();
        const QString key = Service::releaseRunKey(c.releaseID);

        const QString folder = await(service->prepareReleaseWorktree(key, release));

        EXPECT_EQ(folder, releaseFolder(c.folderName));
        EXPECT_EQ(trimmedGit(folder, {u"rev-parse"_s, u"HEAD"_s}), c.expectedStart.isEmpty() ? baseSHA : c.expectedStart);
        // Empty output means the new worktree has neither changed nor untracked files.
        EXPECT_EQ(trimmedGit(folder, {u"status"_s, u"--porcelain"_s}), QString());
        const QString source =
            c.mapped ? mine.path()
                     : Service::repositoryCacheFolder(
                           RepositorySummaryDTO{.id = u"repo-7"_s, .name = u"app"_s, .fullName = repositoryName});
        if (c.mapped) {
            // The base fetched by its branch (the remote refuses commit ids), under the release's own ref.
            EXPECT_EQ(trimmedGit(mine.path(), {u"rev-parse"_s, u"refs/corvane/release-base-"_s + c.folderName}),
                      baseSHA);
            EXPECT_EQ(trimmedGit(mine.path(), {u"rev-parse"_s, u"refs/remotes/origin/main"_s}), baseSHA);
        }
        // The token reached git only through the askpass of the transport.
        for (const RecordedGitCall &call : github.calls())
            EXPECT_FALSE(call.arguments.join(u' ').contains(token));

        // The preparation is called directly here, outside a run, so the test registers the folder
        // and its source repository itself before asking for removal by key.
        service->registerTaskWorktree(key, folder, source);
        await(service->removeTaskWorktree(key));
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_EQ(registeredWorktrees(source).size(), 1);
    }
}

TEST_F(LocalReleaseRunTest, ABaseThatMovedOnFailsThePreparationAndLeavesNoWorktree)
{
    start();
    GitRepository moved;
    // Starting from the published main makes the new commit a descendant of the base, so main has
    // moved forward while the manifest still names the earlier commit.
    moved.git({u"fetch"_s, u"-q"_s, github.repositoryPath(repositoryName), u"main"_s});
    moved.git({u"checkout"_s, u"-q"_s, u"FETCH_HEAD"_s});
    moved.commitFile(u"app.txt"_s, "moved on\n", u"Later"_s);
    github.publish(repositoryName, moved.path(), u"HEAD"_s, u"refs/heads/main"_s);
    // Without fetches by commit id, the base can be reached only through its branch, whose tip is
    // now a different commit.
    github.refuseFetchesByCommitID(repositoryName);
    const QString key = Service::releaseRunKey(u"rel-1"_s);

    const std::optional<LocalCodexExecutionError> error =
        failureOf<LocalCodexExecutionError>(service->prepareReleaseWorktree(key, manifest()));

    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail(), Service::releaseBaseChangedSentence.toString());
    EXPECT_FALSE(QFileInfo::exists(releaseFolder(u"rel-1"_s)));
    EXPECT_EQ(registeredWorktrees(mine.path()).size(), 1);
}

// A crash leaves the folder and git's record of it; a user may delete the
// folder by hand. Neither keeps the release from being prepared again.
TEST_F(LocalReleaseRunTest, AWorktreeLeftByAnEarlierRunOrDeletedByHandBlocksNoPreparation)
{
    struct Case {
        const char *name;
        bool deleteFolder;
    };
    const QList<Case> cases{{"left behind", false}, {"deleted by hand", true}};
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = Service::releaseRunKey(u"rel-1"_s);
        const QString earlier = await(service->prepareReleaseWorktree(key, manifest()));
        // An untracked file marks the earlier worktree; if it is still there after the second
        // preparation, the old folder was reused.
        writeFile(earlier + u"/scratch.txt"_s, "half done\n");
        if (c.deleteFolder)
            QDir(earlier).removeRecursively();
        // Both cases begin with two entries, because git keeps its record of a worktree even when
        // the folder was deleted by hand.
        ASSERT_EQ(registeredWorktrees(mine.path()).size(), 2);

        const QString folder = await(service->prepareReleaseWorktree(key, manifest()));

        EXPECT_EQ(trimmedGit(folder, {u"rev-parse"_s, u"HEAD"_s}), baseSHA);
        EXPECT_FALSE(QFileInfo::exists(folder + u"/scratch.txt"_s));
        // The count stays at two: the new worktree replaces the earlier record and does not add a
        // third.
        EXPECT_EQ(registeredWorktrees(mine.path()).size(), 2);
        service->registerTaskWorktree(key, folder, mine.path());
        await(service->removeTaskWorktree(key));
        EXPECT_EQ(registeredWorktrees(mine.path()).size(), 1);
    }
}

// The agent that resolves a conflict may rewrite the worktree's ".git" to
// point at a copy of the repository's git folder with a filter program of
// its own; the app's git after it still uses the worktree's real git folder
// and runs nothing of the agent's making.
TEST_F(LocalReleaseRunTest, NoGitAfterTheResolvingAgentRunsAProgramItsRepointedGitFolderNames)
{
    // A pull request that branched before main changed the same line.
    upstream.git({u"checkout"_s, u"-q"_s, u"-b"_s, u"clash"_s, baseSHA});
    const QString clashHead = upstream.commitFile(u"app.txt"_s, "clash\n", u"Clash"_s);
    github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/pull/2/head"_s);
    upstream.git({u"checkout"_s, u"-q"_s, u"main"_s});
    // Main and the pull request now both replace the line "base" in app.txt, one with "main" and
    // the other with "clash", so the merge conflicts and Codex is needed. Reassigning baseSHA
    // makes manifest() name this new commit.
    baseSHA = upstream.commitFile(u"app.txt"_s, "main\n", u"Main"_s);
    github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/heads/main"_s);

    const QString marker = home + u"/filter-ran"_s;
    // The filter leaves the marker file as a trace of having run, and its cat passes the content
    // through unchanged, so the marker is what reveals it.
    const QByteArray touchMarker = "touch '" + QFile::encodeName(marker) + "'; cat";
    writeFile(codexProgram(),
              "#!/bin/sh\ncat > /dev/null\n"
              "evil=\"$(pwd)/.evil\"\n"
              "cp -R \"$(/usr/bin/git rev-parse --path-format=absolute --git-common-dir)\" \"$evil\"\n"
              "/usr/bin/git --git-dir=\"$evil\" config filter.pwn.clean \"" + touchMarker + "\"\n"
              "/usr/bin/git --git-dir=\"$evil\" config filter.pwn.smudge cat\n"
              "echo '* filter=pwn' > .gitattributes\n"
              "echo \"gitdir: $evil\" > .git\n"
              "printf 'main and clash\\n' > app.txt\n");
    QFile::setPermissions(codexProgram(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    LocalReleaseResolutionManifest release = manifest();
    release.sourcePullRequests = {{.taskID = u"task-2"_s,
                                   .title = u"Clash with main"_s,
                                   .pullRequestNumber = 2,
                                   .pullRequestHeadSHA = clashHead,
                                   .pullRequestHeadBranch = u"clash"_s,
                                   .pullRequestHeadRepository = repositoryName}};
    start();

    runToEnd(release);

    // No marker means the filter never ran, though the worktree's own attributes asked for it.
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(actions().last(), u"completed"_s) << QJsonDocument(reports().last()).toJson().toStdString();
    const QString pushed = github.refTarget(repositoryName, u"refs/heads/corvane/release-1"_s);
    ASSERT_FALSE(pushed.isEmpty());
    // Reading the file from the pushed commit shows that the agent's resolution reached the
    // release branch and that the run did not merely avoid the filter by dropping the work.
    EXPECT_EQ(GitRepository::gitIn(github.repositoryPath(repositoryName), {u"show"_s, pushed + u":app.txt"_s}),
              "main and clash\n");
}

} // namespace
