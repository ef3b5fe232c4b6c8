#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/GitRepository.h"
#include "support/Printers.h"

#include "LocalExecutionServiceTesting.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>

#include <sys/types.h>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Service = LocalCodexExecutionService;

const QString token = u"ghs_runToken-55cd"_s;
const QString repositoryName = u"acme/app"_s;

QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

QString trimmedGit(const QString &folder, const QStringList &arguments)
{
    return QString::fromUtf8(GitRepository::gitIn(folder, arguments)).trimmed();
}

// Spins the event loop until the condition holds (or a generous bound, so a
// broken run fails the test instead of hanging it).
bool spinUntil(const std::function<bool()> &condition)
{
    for (int round = 0; round < 3000 && !condition(); ++round) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}

bool processIsGone(qint64 pid)
{
    const std::optional<QByteArray> stat = readFile(u"/proc/%1/stat"_s.arg(pid));
    if (!stat)
        return true;
    // A zombie has ended; only its parent's reaping is left.
    const qsizetype close = stat->lastIndexOf(')');
    return close > 0 && stat->mid(close + 2, 1) == "Z";
}

// A run end to end: the loopback service answers the run's reports, the
// fake GitHub serves the repository, the user's checkout of it is mapped,
// and a fake `codex` in the temporary HOME does what each test scripts.
class LocalTaskRunTest : public ::testing::Test {
protected:
    LocalTaskRunTest()
        : home(QFileInfo(homeFolder.path()).canonicalFilePath())
        , homeVariable("HOME", home)
        , codexHome("CODEX_HOME", home + u"/codex"_s)
    {
        writeFile(home + u"/codex/auth.json"_s,
                  R"({"auth_mode":"chatgpt","tokens":{"access_token":"a","refresh_token":"r"}})");
        github.addRepository(repositoryName, token);
        upstream.commitFile(u"app.txt"_s, "main\n", u"One"_s);
        github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/heads/main"_s);
        mine.commitFile(u"local.txt"_s, "mine\n", u"Local"_s);
        mine.setOrigin(FakeGitHub::url(repositoryName));
        harness.mappings.setMapping(QUrl::fromLocalFile(mine.path()), u"repo-7"_s, repositoryName);
        harness.fakeService.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }

    ~LocalTaskRunTest() override
    {
        if (service)
            await(service->waitForLocalRuns());
    }

    FakeReply answer(const RecordedRequest &request)
    {
        const QString action = bodyOf(request).value(u"action"_s).toString();
        if (onReport)
            onReport(action);
        if (refusedActions.contains(action))
            return FakeReply::json(500, R"({"error":"unavailable"})");
        const QByteArray taskID = request.path.split('/').value(4);
        if (action == u"start"_s || action == u"start_feedback"_s) {
            QJsonObject start{{u"ok"_s, true},
                              {u"taskId"_s, QString::fromUtf8(taskID)},
                              {u"runId"_s, u"run-1"_s},
                              {u"jobId"_s, u"job-1"_s},
                              {u"branch"_s, u"corvane/"_s + QString::fromUtf8(taskID)},
                              {u"baseBranch"_s, startBaseBranch},
                              {u"provider"_s, startProvider},
                              {u"repository"_s,
                               QJsonObject{{u"id"_s, u"repo-7"_s},
                                           {u"fullName"_s, repositoryName},
                                           {u"cloneUrl"_s, FakeGitHub::url(repositoryName)}}},
                              {u"gitToken"_s, startToken}};
            if (startHeadSha)
                start.insert(u"headSha"_s, *startHeadSha);
            return FakeReply::json(200, QJsonDocument(start).toJson(QJsonDocument::Compact));
        }
        if (action == u"prompt"_s)
            return FakeReply::json(200, R"({"ok":true,"prompt":"Fix the login button","resultPath":"/etc/passwd"})");
        if (action == u"complete"_s)
            return FakeReply::json(200, R"({"ok":true,"state":"in_review"})");
        return FakeReply::json(200, R"({"ok":true})");
    }

    Service &start()
    {
        service = &harness.start(ToolPaths{.git = github.gitPath()});
        // Only the run's own git commands are looked at.
        await(service->waitForStartupCleanUp());
        github.clearCalls();
        return *service;
    }

    // The fake agent: ignores `--version` checks, reads the prompt, then runs `run`.
    void installCodex(const QByteArray &run) const
    {
        const QString program = home + u"/.local/bin/codex"_s;
        writeFile(program, "#!/bin/sh\n"
                           "if [ \"$1\" = --version ]; then echo 'codex-cli 0.0.1'; exit 0; fi\n"
                           "cat > /dev/null\n"
                           + run);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The fake Claude Code: signed in, then `run` for an agent run.
    void installClaude(const QByteArray &run) const
    {
        const QString program = home + u"/.local/bin/claude"_s;
        writeFile(program, "#!/bin/sh\n"
                           "if [ \"$1\" = auth ]; then echo '{\"loggedIn\":true}'; exit 0; fi\n"
                           "cat > /dev/null\n"
                           + run);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    static TaskDTO task(const QString &id, const QString &title = u"Fix the login button"_s)
    {
        TaskDTO task;
        task.id = id;
        task.title = title;
        task.executor.type = ExecutorType::corvane;
        return task;
    }

    void runToEnd(const TaskDTO &task)
    {
        service->startLocalRunIfNeeded(task);
        await(service->waitForLocalRuns());
    }

    // The reports of one task, in order.
    QList<QJsonObject> reports(const QString &taskID) const
    {
        QList<QJsonObject> bodies;
        const QByteArray path = "/api/v1/tasks/" + taskID.toUtf8() + "/local-execution";
        for (const RecordedRequest &request : harness.fakeService.requests()) {
            if (request.path == path)
                bodies.append(bodyOf(request));
        }
        return bodies;
    }
    QStringList actions(const QString &taskID) const
    {
        QStringList names;
        for (const QJsonObject &body : reports(taskID))
            names.append(body.value(u"action"_s).toString());
        return names;
    }
    QString taskFolder(const QString &taskID) const { return harness.supportPath(u"worktrees/tasks/"_s + taskID); }

    QTemporaryDir homeFolder;
    QString home;
    ScopedVariable homeVariable;
    ScopedVariable codexHome;
    FakeGitHub github;
    GitRepository upstream;
    GitRepository mine;
    ExecutionServiceHarness harness;
    Service *service = nullptr;
    // What the start answers say, and what the service does on each report.
    QString startProvider = u"codex"_s;
    QString startBaseBranch = u"main"_s;
    std::optional<QString> startHeadSha;
    QString startToken = token;
    // Reports the service answers with 500.
    QStringList refusedActions;
    std::function<void(const QString &action)> onReport;
};

TEST_F(LocalTaskRunTest, ASuccessfulRunReportsInOrderAndPushesACommitByCorvaneWithTheTitleCut)
{
    installCodex("echo 'fixed' > app.txt\n"
                 "echo '{\"type\":\"thread.started\",\"thread_id\":\"th-1\"}'\n"
                 "printf '{\"outcome\":\"resolved\"}' > .corvane-result.json\n");
    const std::optional<QByteArray> configBefore = readFile(mine.filePath(u".git/config"_s));
    const QString longTitle = QString(70, u'a') + u"bcdef"_s;
    start();

    runToEnd(task(u"task-1"_s, longTitle));

    EXPECT_EQ(actions(u"task-1"_s),
              (QStringList{u"start"_s, u"progress"_s, u"prompt"_s, u"launch"_s, u"progress"_s, u"complete"_s}));
    const QList<QJsonObject> bodies = reports(u"task-1"_s);
    ASSERT_EQ(bodies.size(), 6);
    EXPECT_EQ(bodies[1].value(u"stage"_s), u"implementing_fix"_s);
    EXPECT_EQ(bodies[4].value(u"stage"_s), u"running_checks"_s);
    const QJsonObject complete = bodies[5];
    const QString pushed = github.refTarget(repositoryName, u"refs/heads/corvane/task-1"_s);
    EXPECT_FALSE(pushed.isEmpty());
    EXPECT_EQ(complete.value(u"headSha"_s).toString(), pushed);
    EXPECT_NE(complete.value(u"baseSha"_s), complete.value(u"headSha"_s));
    EXPECT_EQ(complete.value(u"branch"_s), u"corvane/task-1"_s);
    EXPECT_EQ(complete.value(u"changedFiles"_s).toVariant().toStringList(), QStringList{u"app.txt"_s});
    EXPECT_EQ(complete.value(u"sessionId"_s), u"th-1"_s);
    EXPECT_EQ(complete.value(u"provider"_s), u"codex"_s);
    EXPECT_TRUE(complete.value(u"startedAt"_s).toString().endsWith(u'Z'));

    const QString bare = github.repositoryPath(repositoryName);
    EXPECT_EQ(trimmedGit(bare, {u"log"_s, u"-1"_s, u"--format=%an|%cn|%s"_s, pushed}),
              u"Corvane|Corvane|Corvane: "_s + longTitle.left(72));
    // The identity went to the commit alone, not into the user's settings.
    EXPECT_EQ(readFile(mine.filePath(u".git/config"_s)), configBefore);
    // The worktree stays for later use; the service named a result file
    // outside it, which was neither read nor removed.
    EXPECT_EQ(readFile(taskFolder(u"task-1"_s) + u"/app.txt"_s), QByteArray("fixed\n"));
    EXPECT_TRUE(QFileInfo::exists(u"/etc/passwd"_s));
    EXPECT_FALSE(service->isTaskRunActive(u"task-1"_s));
}

TEST_F(LocalTaskRunTest, DecidesByTheAgentsExitTheResultAndTheChanges)
{
    // A branch of that name already ahead elsewhere: the run's push is refused.
    upstream.git({u"checkout"_s, u"-q"_s, u"-b"_s, u"other"_s});
    upstream.commitFile(u"other.txt"_s, "x\n", u"Elsewhere"_s);
    github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/heads/corvane/task-push"_s);

    struct Case {
        const char *name;
        QString taskID;
        QByteArray agent;
        QString lastAction;
        std::optional<QString> failure;
        bool worktreeKept;
    };
    const Case cases[] = {
        {"agent exits 1", u"task-exit"_s, "echo 'change' > app.txt\necho 'it broke' >&2\nexit 1\n", u"fail"_s,
         u"codex_process_failed"_s, false},
        {"no result file, no change", u"task-missing"_s, "true\n", u"fail"_s, u"result_file_missing"_s, false},
        {"no result file, a change", u"task-marked"_s, "echo 'change' > app.txt\n", u"fail"_s,
         u"result_file_missing"_s, true},
        {"non-success with a change", u"task-blocked"_s,
         "echo 'change' > app.txt\nprintf '{\"outcome\":\"blocked\"}' > .corvane-result.json\n", u"fail"_s,
         u"result_non_success"_s, true},
        {"non-success, nothing changed", u"task-nothing"_s,
         "printf '{\"outcome\":\"needs_input\"}' > .corvane-result.json\n", u"complete"_s, std::nullopt, true},
        {"refused push", u"task-push"_s,
         "echo 'change' > app.txt\nprintf '{\"outcome\":\"resolved\"}' > .corvane-result.json\n", u"fail"_s,
         std::nullopt, true},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        installCodex(c.agent);

        runToEnd(task(c.taskID));

        const QList<QJsonObject> bodies = reports(c.taskID);
        ASSERT_FALSE(bodies.isEmpty());
        const QJsonObject last = bodies.last();
        EXPECT_EQ(last.value(u"action"_s).toString(), c.lastAction);
        EXPECT_EQ(actions(c.taskID).count(u"fail"_s), c.lastAction == u"fail"_s ? 1 : 0);
        EXPECT_EQ(last.value(u"structuredResultFailure"_s).toString(), c.failure.value_or(QString()));
        EXPECT_EQ(QFileInfo(taskFolder(c.taskID)).isDir(), c.worktreeKept);
        const bool marked = c.worktreeKept && c.lastAction == u"fail"_s;
        EXPECT_EQ(Service::hasRetryMarker(c.taskID), marked);
    }
    const QJsonObject agentFailure = reports(u"task-exit"_s).last();
    EXPECT_EQ(agentFailure.value(u"reason"_s), u"it broke"_s);
    EXPECT_EQ(agentFailure.value(u"failureCategory"_s), u"code_execution"_s);
    EXPECT_EQ(agentFailure.value(u"failureStage"_s), u"local_codex"_s);
    EXPECT_EQ(agentFailure.value(u"exitCode"_s).toInteger(), 1);
    const QJsonObject nothing = reports(u"task-nothing"_s).last();
    EXPECT_EQ(nothing.value(u"headSha"_s), nothing.value(u"baseSha"_s));
    EXPECT_EQ(github.refTarget(repositoryName, u"refs/heads/corvane/task-nothing"_s), QString());
    // The refused push kept its commit in the worktree for the next attempt.
    EXPECT_EQ(trimmedGit(taskFolder(u"task-push"_s), {u"log"_s, u"-1"_s, u"--format=%an"_s}), u"Corvane"_s);
}

TEST_F(LocalTaskRunTest, ACancelDuringTheAgentStopsItsGroupAndPostsCancelWithoutFail)
{
    const QString pidFile = home + u"/agent.pid"_s;
    installCodex("sleep 300 &\necho $! > '" + QFile::encodeName(pidFile) + "'\nwait\n");
    start();

    service->startLocalRunIfNeeded(task(u"task-1"_s));
    ASSERT_TRUE(spinUntil([&] { return readFile(pidFile).value_or(QByteArray()).endsWith('\n'); }));
    const qint64 grandchild = readFile(pidFile)->trimmed().toLongLong();
    service->cancelTaskRun(u"task-1"_s);
    await(service->waitForLocalRuns());

    EXPECT_TRUE(spinUntil([&] { return processIsGone(grandchild); }));
    const QStringList sent = actions(u"task-1"_s);
    EXPECT_EQ(sent.count(u"cancel"_s), 1);
    EXPECT_EQ(sent.count(u"fail"_s), 0) << sent.join(u',').toStdString();
    EXPECT_EQ(reports(u"task-1"_s).last().value(u"reason"_s), u"Local Codex execution was cancelled."_s);
    EXPECT_FALSE(QFileInfo::exists(taskFolder(u"task-1"_s)));
    EXPECT_FALSE(service->isTaskRunActive(u"task-1"_s));
}

TEST_F(LocalTaskRunTest, ACancelWithoutARunOnlyPostsCancelAndKeepsTheRetainedWorktree)
{
    // A first run leaves its changed worktree behind for a retry.
    installCodex("echo 'half done' > app.txt\n");
    start();
    runToEnd(task(u"task-1"_s));
    ASSERT_TRUE(Service::hasRetryMarker(u"task-1"_s));
    const qsizetype before = reports(u"task-1"_s).size();

    service->cancelTaskRun(u"task-1"_s);
    await(service->waitForLocalRuns());

    EXPECT_EQ(actions(u"task-1"_s).mid(before), QStringList{u"cancel"_s});
    EXPECT_EQ(readFile(taskFolder(u"task-1"_s) + u"/app.txt"_s), QByteArray("half done\n"));
    EXPECT_TRUE(Service::hasRetryMarker(u"task-1"_s));

    // No mark was left behind: the next run goes on, in the kept worktree.
    installCodex("printf '{\"outcome\":\"resolved\"}' > .corvane-result.json\n");
    runToEnd(task(u"task-1"_s));
    const QStringList next = actions(u"task-1"_s).mid(before + 1);
    EXPECT_EQ(next.value(0), u"start"_s);
    EXPECT_EQ(next.value(next.size() - 1), u"complete"_s);
    EXPECT_EQ(reports(u"task-1"_s).last().value(u"changedFiles"_s).toVariant().toStringList(),
              QStringList{u"app.txt"_s});
}

TEST_F(LocalTaskRunTest, IgnoresOtherExecutorsAndStartsOneRunPerTask)
{
    installCodex("printf '{\"outcome\":\"resolved\"}' > .corvane-result.json\n");
    start();
    TaskDTO person = task(u"task-person"_s);
    person.executor.type = ExecutorType::human;
    TaskDTO nobody = task(u"task-nobody"_s);
    nobody.executor.type = ExecutorType::unassigned;

    service->startLocalRunIfNeeded(person);
    service->startLocalRunIfNeeded(nobody);
    service->startLocalRunIfNeeded(task(u"task-1"_s));
    service->startLocalRunIfNeeded(task(u"task-1"_s));
    await(service->waitForLocalRuns());

    EXPECT_EQ(harness.fakeService.requestCount(), 6);
    EXPECT_EQ(actions(u"task-1"_s).count(u"start"_s), 1);
    EXPECT_EQ(actions(u"task-1"_s).last(), u"complete"_s);
}

TEST_F(LocalTaskRunTest, RefusesEmptyOrConcurrentFeedbackAndRunsFeedbackOnTheTaskBranch)
{
    installCodex("echo 'review fix' > app.txt\nprintf '{\"outcome\":\"resolved\"}' > .corvane-result.json\n");
    // The task's branch exists already, as after its first run.
    upstream.git({u"checkout"_s, u"-q"_s, u"-b"_s, u"task-branch"_s});
    const QString branchHead = upstream.commitFile(u"app.txt"_s, "first run\n", u"First run"_s);
    github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/heads/corvane/task-1"_s);
    start();

    const std::optional<LocalCodexExecutionError> empty =
        failureOf<LocalCodexExecutionError>(service->startFeedbackRun(task(u"task-1"_s), u" \n\t "_s));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->errorDescription(), u"Review feedback is required."_s);
    TaskDTO person = task(u"task-1"_s);
    person.executor.type = ExecutorType::human;
    await(service->startFeedbackRun(person, u"Please fix"_s));
    EXPECT_EQ(harness.fakeService.requestCount(), 0);

    await(service->startFeedbackRun(task(u"task-1"_s), u"  Rename the button \n"_s));
    const std::optional<LocalCodexExecutionError> busy =
        failureOf<LocalCodexExecutionError>(service->startFeedbackRun(task(u"task-1"_s), u"Again"_s));
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->errorDescription(), u"This Task is already running locally."_s);
    await(service->waitForLocalRuns());

    const QList<QJsonObject> bodies = reports(u"task-1"_s);
    ASSERT_FALSE(bodies.isEmpty());
    EXPECT_EQ(bodies.first().value(u"action"_s), u"start_feedback"_s);
    EXPECT_EQ(bodies.first().value(u"feedback"_s), u"Rename the button"_s);
    EXPECT_EQ(bodies.last().value(u"action"_s), u"complete"_s);
    EXPECT_EQ(bodies.last().value(u"baseSha"_s).toString(), branchHead);
    EXPECT_EQ(actions(u"task-1"_s).count(u"start_feedback"_s), 1);
}

TEST_F(LocalTaskRunTest, PostsConnectionRequiredWhenNoAgentOrNotTheNamedOneIsConnected)
{
    installCodex("true\n");
    struct Case {
        const char *name;
        bool claudeConnected;
        QString startProvider;
        QStringList expectedActions;
        QString expectedReason;
        QJsonValue expectedProvider;
    };
    const Case cases[] = {
        {"both connected, no default", true, u"codex"_s, {u"connection_required"_s},
         u"Connect a coding agent to run this task locally."_s, QJsonValue::Undefined},
        {"only Codex connected, Claude Code named", false, u"claude_code"_s,
         {u"start"_s, u"connection_required"_s}, u"Connect Claude Code to run this task locally."_s,
         u"claude_code"_s},
    };
    start();
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(home + u"/.local/bin/claude"_s);
        if (c.claudeConnected)
            installClaude("exit 0\n");
        startProvider = c.startProvider;
        const QString taskID = u"task-%1"_s.arg(++row);

        runToEnd(task(taskID));

        EXPECT_EQ(actions(taskID), c.expectedActions);
        EXPECT_EQ(reports(taskID).last().value(u"reason"_s), c.expectedReason);
        EXPECT_EQ(reports(taskID).last().value(u"provider"_s), c.expectedProvider);
        EXPECT_FALSE(QFileInfo::exists(taskFolder(taskID)));
    }
    EXPECT_TRUE(github.calls().isEmpty());
}

TEST_F(LocalTaskRunTest, RunsClaudeCodeAndReportsItsFailureInItsOwnSentence)
{
    QFile::remove(home + u"/codex/auth.json"_s);
    startProvider = u"claude_code"_s;
    struct Case {
        const char *name;
        QByteArray agent;
        QString lastAction;
        QString reasonOrSession;
        QString failureCategory;
    };
    const Case cases[] = {
        {"silent exit 1", "exit 1\n", u"fail"_s, u"Claude Code couldn’t complete the task."_s, u"code_execution"_s},
        {"no result file", "echo 'done' > app.txt\n", u"fail"_s,
         u"Claude Code finished without writing the required structured Task result file."_s,
         u"structured_result"_s},
        {"success", "echo '{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s-9\"}'\n"
                    "echo 'done' > app.txt\nprintf '{\"outcome\":\"resolved\"}' > .corvane-result.json\n",
         u"complete"_s, u"s-9"_s, QString()},
    };
    start();
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        installClaude(c.agent);
        const QString taskID = u"task-%1"_s.arg(++row);

        runToEnd(task(taskID));

        const QJsonObject last = reports(taskID).last();
        EXPECT_EQ(last.value(u"action"_s).toString(), c.lastAction);
        EXPECT_EQ(last.value(u"provider"_s), u"claude_code"_s);
        EXPECT_FALSE(actions(taskID).contains(u"launch"_s));
        if (c.lastAction == u"fail"_s) {
            EXPECT_EQ(last.value(u"reason"_s).toString(), c.reasonOrSession);
            EXPECT_EQ(last.value(u"failureCategory"_s).toString(), c.failureCategory);
            EXPECT_EQ(last.value(u"failureStage"_s), u"local_claude_code"_s);
        } else {
            EXPECT_EQ(last.value(u"sessionId"_s).toString(), c.reasonOrSession);
            EXPECT_FALSE(github.refTarget(repositoryName, u"refs/heads/corvane/"_s + taskID).isEmpty());
        }
    }
}

TEST_F(LocalTaskRunTest, RefusesABranchNameLikeAnOptionBeforeAnyGitCommand)
{
    installCodex("true\n");
    startBaseBranch = u"-upload-pack=evil"_s;
    start();

    runToEnd(task(u"task-1"_s));

    EXPECT_EQ(actions(u"task-1"_s), (QStringList{u"start"_s, u"fail"_s}));
    EXPECT_EQ(reports(u"task-1"_s).last().value(u"reason"_s), u"The pull request branch is invalid."_s);
    EXPECT_FALSE(reports(u"task-1"_s).last().contains(u"failureCategory"_s));
    EXPECT_TRUE(github.calls().isEmpty());
}

TEST_F(LocalTaskRunTest, ACancelDuringThePromptRequestStopsAfterTheAnswerWithoutFail)
{
    installCodex("echo 'never' > app.txt\n");
    start();
    onReport = [this](const QString &action) {
        if (action == u"prompt"_s)
            service->cancelTaskRun(u"task-1"_s);
    };

    runToEnd(task(u"task-1"_s));

    EXPECT_EQ(actions(u"task-1"_s), (QStringList{u"start"_s, u"progress"_s, u"prompt"_s, u"cancel"_s}));
    EXPECT_FALSE(QFileInfo::exists(taskFolder(u"task-1"_s)));
    EXPECT_FALSE(service->isTaskRunActive(u"task-1"_s));
}

TEST_F(LocalTaskRunTest, AFeedbackRunGoesOnOnlyWhileTheBranchHeadIsTheOneAnnounced)
{
    installCodex("echo 'review fix' > app.txt\nprintf '{\"outcome\":\"resolved\"}' > .corvane-result.json\n");
    upstream.git({u"checkout"_s, u"-q"_s, u"-b"_s, u"task-branch"_s});
    const QString head = upstream.commitFile(u"app.txt"_s, "first run\n", u"First run"_s);
    struct Case {
        const char *name;
        QString headSha;
        QString lastAction;
    };
    const Case cases[] = {
        {"the head in capitals", head.toUpper(), u"complete"_s},
        {"the head moved", QString(40, u'0'), u"fail"_s},
    };
    start();
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString taskID = u"task-%1"_s.arg(++row);
        github.publish(repositoryName, upstream.path(), head, u"refs/heads/corvane/"_s + taskID);
        startHeadSha = c.headSha;

        await(service->startFeedbackRun(task(taskID), u"Rename it"_s));
        await(service->waitForLocalRuns());

        EXPECT_EQ(reports(taskID).last().value(u"action"_s).toString(), c.lastAction);
        if (c.lastAction == u"fail"_s) {
            EXPECT_EQ(reports(taskID).last().value(u"reason"_s),
                      u"The pull request changed while feedback was starting. Try again."_s);
            EXPECT_FALSE(actions(taskID).contains(u"prompt"_s));
            EXPECT_FALSE(QFileInfo::exists(taskFolder(taskID)));
        }
    }
}

TEST_F(LocalTaskRunTest, ReportsARunErrorByItsLastCharactersAndAnEnvironmentErrorWithItsCategory)
{
    // The agent leaves whitespace errors on many lines, so "diff --check"
    // fails with a long output; it keeps that output to compare with.
    const QString checkOutput = home + u"/check.out"_s;
    installCodex("i=1; while [ $i -le 120 ]; do printf 'line %s   \\n' $i; i=$((i+1)); done > app.txt\n"
                 "/usr/bin/git diff --check > '" + QFile::encodeName(checkOutput) + "'\n"
                 "printf '{\"outcome\":\"resolved\"}' > .corvane-result.json\n");
    struct Case {
        const char *name;
        QString taskID;
        QString token;
        bool environmental;
    };
    const Case cases[] = {
        {"a long failure of a git command", u"task-long"_s, token, false},
        {"a fetch refused for its token", u"task-token"_s, u"ghs_wrongToken-0000"_s, true},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startToken = c.token;

        runToEnd(task(c.taskID));

        EXPECT_EQ(actions(c.taskID).count(u"fail"_s), 1);
        const QJsonObject last = reports(c.taskID).last();
        EXPECT_EQ(last.value(u"action"_s), u"fail"_s);
        const QString reason = last.value(u"reason"_s).toString();
        if (c.environmental) {
            EXPECT_TRUE(reason.contains(u"Authentication failed"_s)) << reason.toStdString();
            EXPECT_EQ(last.value(u"failureCategory"_s), u"environment_unavailable"_s);
            EXPECT_EQ(last.value(u"failureStage"_s), u"local_codex"_s);
            EXPECT_FALSE(actions(c.taskID).contains(u"prompt"_s));
        } else {
            const QString output = QString::fromUtf8(readFile(checkOutput).value_or(QByteArray()));
            ASSERT_GT(output.size(), 3000);
            EXPECT_EQ(reason, output.right(1500));
            EXPECT_FALSE(last.contains(u"failureCategory"_s));
            EXPECT_FALSE(last.contains(u"failureStage"_s));
        }
        EXPECT_FALSE(reason.contains(c.token));
        // Nothing was committed to keep.
        EXPECT_FALSE(QFileInfo::exists(taskFolder(c.taskID)));
        EXPECT_FALSE(Service::hasRetryMarker(c.taskID));
        EXPECT_EQ(github.refTarget(repositoryName, u"refs/heads/corvane/"_s + c.taskID), QString());
    }
}

TEST_F(LocalTaskRunTest, AFailedProgressReportDoesNotStopTheRun)
{
    installCodex("echo 'fixed' > app.txt\nprintf '{\"outcome\":\"resolved\"}' > .corvane-result.json\n");
    refusedActions = {u"progress"_s};
    start();

    runToEnd(task(u"task-1"_s));

    EXPECT_EQ(actions(u"task-1"_s),
              (QStringList{u"start"_s, u"progress"_s, u"prompt"_s, u"launch"_s, u"progress"_s, u"complete"_s}));
    const QString pushed = github.refTarget(repositoryName, u"refs/heads/corvane/task-1"_s);
    EXPECT_FALSE(pushed.isEmpty());
    EXPECT_EQ(reports(u"task-1"_s).last().value(u"headSha"_s).toString(), pushed);
}

TEST_F(LocalTaskRunTest, ARunWhoseRepositoryScopeIsGoneAtThePushFailsAndPushesNothing)
{
    installCodex("echo 'fixed' > app.txt\nprintf '{\"outcome\":\"resolved\"}' > .corvane-result.json\n");
    start();
    // The scope goes after the worktree was made, before the push.
    int progressReports = 0;
    onReport = [&](const QString &action) {
        if (action == u"progress"_s && ++progressReports == 2)
            service->setExpectedGitRepository(u"task-1"_s, std::nullopt);
    };

    runToEnd(task(u"task-1"_s));

    EXPECT_EQ(actions(u"task-1"_s),
              (QStringList{u"start"_s, u"progress"_s, u"prompt"_s, u"launch"_s, u"progress"_s, u"fail"_s}));
    const QJsonObject failure = reports(u"task-1"_s).last();
    EXPECT_EQ(failure.value(u"reason"_s), u"Authenticated Git repository scope is unavailable."_s);
    EXPECT_FALSE(failure.contains(u"failureCategory"_s));
    for (const RecordedGitCall &call : github.calls())
        EXPECT_FALSE(call.arguments.contains(u"push"_s)) << call.arguments.join(u' ').toStdString();
    EXPECT_EQ(github.refTarget(repositoryName, u"refs/heads/corvane/task-1"_s), QString());
    EXPECT_FALSE(QFileInfo::exists(taskFolder(u"task-1"_s)));
    EXPECT_FALSE(Service::hasRetryMarker(u"task-1"_s));
}

} // namespace

namespace {

TEST_F(LocalTaskRunTest, ARetryAfterARefusedPushPushesTheKeptCommitBeforeItReportsComplete)
{
    // The remote's branch is ahead elsewhere, so the first push is refused.
    const QString mainTip = upstream.revision();
    upstream.git({u"checkout"_s, u"-q"_s, u"-b"_s, u"other"_s});
    upstream.commitFile(u"other.txt"_s, "x\n", u"Elsewhere"_s);
    github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/heads/corvane/task-1"_s);
    installCodex("echo 'change' > app.txt\nprintf '{\"outcome\":\"resolved\"}' > .corvane-result.json\n");
    start();
    runToEnd(task(u"task-1"_s));
    ASSERT_EQ(actions(u"task-1"_s).last(), u"fail"_s);
    ASSERT_TRUE(Service::hasRetryMarker(u"task-1"_s));
    const QString kept = trimmedGit(taskFolder(u"task-1"_s), {u"rev-parse"_s, u"HEAD"_s});

    // The branch is gone from the remote; the next attempt's agent changes
    // nothing more.
    GitRepository::gitIn(github.repositoryPath(repositoryName),
                         {u"update-ref"_s, u"-d"_s, u"refs/heads/corvane/task-1"_s});
    installCodex("printf '{\"outcome\":\"resolved\"}' > .corvane-result.json\n");
    runToEnd(task(u"task-1"_s));

    const QJsonObject complete = reports(u"task-1"_s).last();
    ASSERT_EQ(complete.value(u"action"_s), u"complete"_s);
    EXPECT_EQ(github.refTarget(repositoryName, u"refs/heads/corvane/task-1"_s), kept);
    EXPECT_EQ(complete.value(u"headSha"_s).toString(), kept);
    EXPECT_EQ(complete.value(u"baseSha"_s).toString(), mainTip);
    EXPECT_EQ(complete.value(u"changedFiles"_s).toVariant().toStringList(), QStringList{u"app.txt"_s});
}

TEST_F(LocalTaskRunTest, AnAgentsOwnCommitsAreJudgedFromTheBaseAndPushedWithWhatItLeft)
{
    const QByteArray agentCommit =
        "/usr/bin/git -c user.name=Agent -c user.email=agent@example.com commit -qm 'Agent work'\n";
    // For the shell, inside double quotes.
    const QByteArray oddName = "f\xc3\xafl\xc3\xa9 with spaces 'q' \\\"dq\\\".txt";
    struct Case {
        const char *name;
        QByteArray agent;
        QString lastAction;
        QStringList changedFiles;
        QString authors;
    };
    const Case cases[] = {
        {"committed and uncommitted work",
         "echo one > committed.txt\n/usr/bin/git add committed.txt\n" + agentCommit + "echo two > left.txt\n",
         u"complete"_s, {u"committed.txt"_s, u"left.txt"_s}, u"Corvane\nAgent"_s},
        {"all of it committed", "echo one > committed.txt\n/usr/bin/git add committed.txt\n" + agentCommit,
         u"complete"_s, {u"committed.txt"_s}, u"Agent"_s},
        {"a committed credential", "echo 'KEY=1' > .env\n/usr/bin/git add -f .env\n" + agentCommit, u"fail"_s,
         {}, QString()},
        // Named as they are, whatever git would quote, each once; a new
        // folder by its files.
        {"odd names committed, then changed again",
         "printf one > \"" + oddName + "\"\n/usr/bin/git add .\n" + agentCommit + "printf two >> \"" + oddName
             + "\"\nmkdir -p docs/new && echo x > docs/new/a.txt\n",
         u"complete"_s, {u"docs/new/a.txt"_s, u"f\u00efl\u00e9 with spaces 'q' \"dq\".txt"_s}, u"Corvane\nAgent"_s},
    };
    start();
    const QString base = upstream.revision();
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        installCodex(c.agent + "printf '{\"outcome\":\"resolved\"}' > .corvane-result.json\n");
        const QString taskID = u"task-%1"_s.arg(++row);

        runToEnd(task(taskID));

        const QJsonObject last = reports(taskID).last();
        EXPECT_EQ(last.value(u"action"_s).toString(), c.lastAction);
        const QString pushed = github.refTarget(repositoryName, u"refs/heads/corvane/"_s + taskID);
        if (c.lastAction == u"fail"_s) {
            EXPECT_EQ(last.value(u"reason"_s).toString(), Service::sensitivePathSentence.toString());
            EXPECT_EQ(pushed, QString());
            continue;
        }
        QStringList changed = last.value(u"changedFiles"_s).toVariant().toStringList();
        changed.sort();
        EXPECT_EQ(changed, c.changedFiles);
        EXPECT_EQ(last.value(u"headSha"_s).toString(), pushed);
        EXPECT_EQ(last.value(u"baseSha"_s).toString(), base);
        const QString bare = github.repositoryPath(repositoryName);
        EXPECT_EQ(trimmedGit(bare, {u"log"_s, u"--format=%an"_s, base + u".."_s + pushed}), c.authors);
    }
}

TEST_F(LocalTaskRunTest, TakesTheCommitsIdentityFromTheAppAloneWhateverItsEnvironmentSays)
{
    const ScopedVariable authorName("GIT_AUTHOR_NAME", "Mallory");
    const ScopedVariable authorEmail("GIT_AUTHOR_EMAIL", "mallory@example.com");
    const ScopedVariable committerName("GIT_COMMITTER_NAME", "Mallory");
    const ScopedVariable committerEmail("GIT_COMMITTER_EMAIL", "mallory@example.com");
    installCodex("echo 'fixed' > app.txt\nprintf '{\"outcome\":\"resolved\"}' > .corvane-result.json\n");
    start();

    runToEnd(task(u"task-1"_s));

    const QString pushed = github.refTarget(repositoryName, u"refs/heads/corvane/task-1"_s);
    ASSERT_FALSE(pushed.isEmpty());
    const QStringList identity{u"log"_s, u"-1"_s, u"--format=%an|%ae|%cn|%ce"_s, pushed};
    EXPECT_EQ(trimmedGit(github.repositoryPath(repositoryName), identity),
              u"Corvane|local-run@corvane.local|Corvane|local-run@corvane.local"_s);
}

TEST_F(LocalTaskRunTest, RunsNoGitOfTheAgentsMakingAndPushesNoRepositoryItMade)
{
    // The base holds a submodule that a task worktree never checks out: its
    // folder is there, empty.
    upstream.git({u"update-index"_s, u"--add"_s, u"--cacheinfo"_s, u"160000,"_s + upstream.revision() + u",lib"_s});
    upstream.git({u"commit"_s, u"-qm"_s, u"Submodule"_s});
    github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/heads/main"_s);
    const QString baseLib = trimmedGit(upstream.path(), {u"ls-tree"_s, u"HEAD"_s, u"lib"_s});

    // Each filter program would leave the marker if any git of the app ran it.
    const QString marker = home + u"/filter-ran"_s;
    const QByteArray touchMarker = "touch '" + QFile::encodeName(marker) + "'; cat";
    const QByteArray agentGit = "/usr/bin/git -c user.name=Agent -c user.email=agent@example.com";
    // A repository of the agent's in the current folder: one committed file
    // that a filter of its own selects, left stat-dirty so that a status
    // there runs the filter.
    const QByteArray dirtyRepository = "/usr/bin/git init -q\n"
                                       "echo hello > f.txt\n"
                                       "echo 'f.txt filter=x' > .gitattributes\n"
                                       + agentGit + " add .\n" + agentGit + " commit -qm inner\n"
                                       "/usr/bin/git config filter.x.clean \"" + touchMarker + "\"\n"
                                       "touch -d '2000-01-01' f.txt\n";
    const QByteArray cleanRepository = "mkdir vendored && cd vendored && /usr/bin/git init -q\n"
                                       "echo code > lib.c\n"
                                       + agentGit + " add .\n" + agentGit + " commit -qm vendored\ncd ..\n";
    const QByteArray resolved = "echo 'fixed' > app.txt\nprintf '{\"outcome\":\"resolved\"}' > .corvane-result.json\n";
    struct Case {
        const char *name;
        QByteArray agent;
        // The refusal; none for a run that completes.
        std::optional<QString> reason;
    };
    const Case cases[] = {
        // The agent copies the repository's git folder, gives the copy a
        // filter program that the worktree's attributes pick, and points the
        // worktree's ".git" at the copy.
        {"a repointed .git",
         "evil=\"$(pwd)/.evil\"\n"
         "cp -R \"$(/usr/bin/git rev-parse --path-format=absolute --git-common-dir)\" \"$evil\"\n"
         "/usr/bin/git --git-dir=\"$evil\" config filter.pwn.clean \"" + touchMarker + "\"\n"
         "/usr/bin/git --git-dir=\"$evil\" config filter.pwn.smudge cat\n"
         "echo '* filter=pwn' > .gitattributes\n"
         "echo \"gitdir: $evil\" > .git\n" + resolved,
         Service::gitLinkChangedSentence.toString()},
        {"a dirty nested repository", "mkdir sub && cd sub\n" + dirtyRepository + "cd ..\n" + resolved,
         Service::nestedRepositorySentence(u"sub"_s)},
        {"a dirty nested repository the agent staged",
         "mkdir sub && cd sub\n" + dirtyRepository + "cd ..\n/usr/bin/git add sub 2>/dev/null\n" + resolved,
         Service::nestedRepositorySentence(u"sub"_s)},
        {"a clean nested repository", cleanRepository + resolved, Service::nestedRepositorySentence(u"vendored"_s)},
        {"a nested repository the agent committed",
         cleanRepository + "/usr/bin/git add vendored 2>/dev/null\n" + agentGit + " commit -qm 'Agent work'\n" + resolved,
         Service::nestedRepositorySentence(u"vendored"_s)},
        // Not part of the change: the run goes on, and no git of the app
        // looks inside.
        {"a repository in the base's submodule folder", "cd lib\n" + dirtyRepository + "cd ..\n" + resolved,
         std::nullopt},
    };
    start();
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        installCodex(c.agent);
        const QString taskID = u"task-%1"_s.arg(++row);

        runToEnd(task(taskID));

        EXPECT_FALSE(QFileInfo::exists(marker));
        QFile::remove(marker);
        const QJsonObject last = reports(taskID).last();
        const QString pushed = github.refTarget(repositoryName, u"refs/heads/corvane/"_s + taskID);
        if (c.reason) {
            EXPECT_EQ(last.value(u"action"_s), u"fail"_s);
            EXPECT_EQ(last.value(u"reason"_s).toString(), *c.reason);
            EXPECT_EQ(pushed, QString());
            EXPECT_FALSE(QFileInfo::exists(taskFolder(taskID)));
            continue;
        }
        EXPECT_EQ(last.value(u"action"_s), u"complete"_s);
        EXPECT_EQ(last.value(u"changedFiles"_s).toVariant().toStringList(), QStringList{u"app.txt"_s});
        ASSERT_FALSE(pushed.isEmpty());
        EXPECT_EQ(trimmedGit(github.repositoryPath(repositoryName), {u"ls-tree"_s, pushed, u"lib"_s}), baseLib);

        // The worktree stays with that repository in it; the next run's
        // look at it does not look inside either.
        installCodex("printf '{\"outcome\":\"resolved\"}' > .corvane-result.json\n");
        runToEnd(task(taskID));
        EXPECT_FALSE(QFileInfo::exists(marker));
        EXPECT_EQ(reports(taskID).last().value(u"action"_s), u"complete"_s);
    }
}

TEST_F(LocalTaskRunTest, NothingTheAgentStartedOutlivesItsRunHoweverTheRunEnds)
{
    const QString inGroup = home + u"/in-group.pid"_s;
    const QString leftGroup = home + u"/left-group.pid"_s;
    // One job stays in the agent's process group; one leaves it for a
    // session of its own, its parent gone (a double fork).
    const QByteArray background = "sleep 300 &\necho $! > '" + QFile::encodeName(inGroup) + "'\n"
                                  "setsid sh -c \"sleep 300 & echo \\$! > '" + QFile::encodeName(leftGroup) + "'\" &\n"
                                  "while [ ! -s '" + QFile::encodeName(leftGroup) + "' ]; do sleep 0.05; done\n";
    struct Case {
        const char *name;
        QByteArray agentEnd;
        bool cancel;
    };
    const Case cases[] = {
        {"the agent ends by itself", "printf '{\"outcome\":\"resolved\"}' > .corvane-result.json\nexit 0\n", false},
        {"the run is cancelled", "wait\n", true},
    };
    start();
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(inGroup);
        QFile::remove(leftGroup);
        installCodex(background + c.agentEnd);
        const QString taskID = u"task-%1"_s.arg(++row);

        service->startLocalRunIfNeeded(task(taskID));
        ASSERT_TRUE(spinUntil([&] { return readFile(leftGroup).value_or(QByteArray()).endsWith('\n'); }));
        const QList<qint64> started{readFile(inGroup).value_or(QByteArray()).trimmed().toLongLong(),
                                    readFile(leftGroup).value_or(QByteArray()).trimmed().toLongLong()};
        if (c.cancel)
            service->cancelTaskRun(taskID);
        await(service->waitForLocalRuns());

        for (const qint64 pid : started) {
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(processIsGone(pid)) << pid;
            if (!processIsGone(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
}

} // namespace
