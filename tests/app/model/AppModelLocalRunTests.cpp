// A task run on this computer from end to end, as a user starts it: the
// composer's request with "Codex on this computer" goes through the
// application model to the loopback fake service, whose answers start the
// run; the real pinned Codex (scripts/install-agents) works on a real
// repository, told what to do by a loopback fake of its model API, and the
// fake GitHub receives the push. The program runs inside loopback_only (see
// the CMake entry), so nothing reaches past 127.0.0.1.
#include "AppModelTestSupport.h"

#include "features/composer/TaskComposerModel.h"
#include "features/integrations/IntegrationService.h"
#include "features/tasks/TaskDetailPaneInputs.h"
#include "features/tasks/TasksViewModel.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "support/FakeGitHub.h"
#include "support/FakeModelAPI.h"
#include "support/Files.h"
#include "support/GitRepository.h"
#include "support/ScopedVariable.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

// The macro must expand to a string literal, since it is joined to the rest of the path at compile
// time. The path is therefore fixed by the build, and SetUp skips the test when no executable is
// found there.
const QString codexProgram = QStringLiteral(CORVANE_AGENTS_DIR "/node_modules/.bin/codex");
const QString repositoryName = u"acme/app"_s;
const QString gitToken = u"ghs_endToEndToken-52"_s;
// The model fakes are built with this key, and the fixture puts the same bytes into
// CORVANE_TEST_MODEL_KEY. config.toml names only the variable, so Codex has to take the key from
// its environment.
const QByteArray modelKey = "sk-loopback-end-to-end-3141";
const QString taskID = u"task-42"_s;
// This path repeats the value of taskID, as do the stop, retry, resume and detail paths served
// below. They have to change together, or the requests for the task would miss their replies.
const QByteArray taskPath = "/api/v1/tasks/task-42/local-execution";
const QString prompt = u"Add a line to README.md saying hello."_s;
// The agent's long command, told apart from every other process by its
// argument, which holds this test program's id: the tests run side by side,
// and one must never take another's command for its own.
const QByteArray sleepArgument = QByteArray::number(4217000000LL + ::getpid());

// Both the answer to the creation and the base that serveDetail builds on, so the task keeps the
// same id, title and times wherever a test reads it.
QJsonObject createdTask()
{
    return QJsonObject{{u"id"_s, taskID},
                       {u"title"_s, u"Say hello in the README"_s},
                       {u"status"_s, u"working"_s},
                       {u"executor"_s, QJsonObject{{u"type"_s, u"corvane"_s}}},
                       {u"attentionRequired"_s, false},
                       {u"validationStatus"_s, u"pending"_s},
                       {u"priority"_s, u"normal"_s},
                       {u"createdAt"_s, u"2025-05-01T09:00:00Z"_s},
                       {u"updatedAt"_s, u"2025-05-01T09:00:00Z"_s}};
}

// The processes whose command line is "sleep <sleepArgument>".
QList<pid_t> agentCommands()
{
    QList<pid_t> found;
    QDirIterator processes(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString folder = processes.next();
        QFile commandLine(folder + u"/cmdline"_s);
        // A process may end between the listing and this open, and folders of /proc that are no
        // process have no cmdline. Both are passed over.
        if (!commandLine.open(QIODevice::ReadOnly))
            continue;
        // The kernel ends each argument with a NUL, so with process id 1234 the command reads as
        // "sleep", "4217001234" and an empty last word: three words, hence the test for at least
        // two. A shell that was handed the whole command as one string does not match, because its
        // first word is the shell.
        const QList<QByteArray> words = commandLine.readAll().split('\0');
        // The folder name must be a number here: toInt gives 0 for anything else, and kill with 0
        // would signal this program's own process group. The links /proc/self and
        // /proc/thread-self do not get this far, since they show this test program and not a
        // sleep.
        if (words.size() >= 2 && words.at(0).endsWith("sleep") && words.at(1) == sleepArgument)
            found.append(pid_t(QFileInfo(folder).fileName().toInt()));
    }
    return found;
}

bool agentCommandRuns()
{
    return !agentCommands().isEmpty();
}

class AppModelLocalRunTest : public AppModelTest {
protected:
    // HOME and CODEX_HOME are given their values in the initializers, before SetUp links Codex
    // into the home and builds the model. The canonical paths have symbolic links resolved, so
    // later paths built on them have one spelling.
    AppModelLocalRunTest()
        : home(QFileInfo(homeFolder.path()).canonicalFilePath())
        , homeVariable("HOME", home.toUtf8())
        // Codex makes its helper programs in its home only outside TMPDIR.
        , codexHomeFolder(TestEnvironment::rootPath() + u"/codex-home-XXXXXX"_s)
        , codexHome(QFileInfo(codexHomeFolder.path()).canonicalFilePath())
        , codexHomeVariable("CODEX_HOME", codexHome.toUtf8())
        , modelKeyVariable("CORVANE_TEST_MODEL_KEY", modelKey)
    {
        // The token registered here is the one the start answers hand to the run, so clone and
        // push use credentials that the fake knows. The single commit published as main is the
        // base that those answers name.
        github.addRepository(repositoryName, gitToken);
        upstream.commitFile(u"README.md"_s, "# app\n", u"One"_s);
        github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/heads/main"_s);
    }

    // Replies, Codex and tool paths are prepared first, and the model is built and signed in last.
    // A skip returns from here before the model exists; the test body is then left out, but
    // TearDown still runs.
    void SetUp() override
    {
        if (!QFileInfo(codexProgram).isExecutable())
            GTEST_SKIP() << "the real Codex is not installed at " << codexProgram.toStdString()
                         << "; run scripts/install-agents <build folder>";
        serveReadyWorkspace();
        serveRepositories({repositoryName});
        serve("GET", "/api/ai-provider/openai", jsonReply(200, QJsonObject{{u"connected"_s, true}}));
        serve("POST", "/api/v1/tasks", jsonReply(201, QJsonObject{{u"ok"_s, true}, {u"task"_s, createdTask()}}));
        serve("POST", "/api/v1/tasks/task-42/stop", jsonReply(200, QJsonObject{{u"ok"_s, true}}));
        // Every step of a run posts to this one path and is told apart by the action in its body,
        // so one fixed reply would not do. For other paths the empty optional gives no answer from
        // here.
        answerFirst = [this](const RecordedRequest &request) -> std::optional<FakeReply> {
            if (request.path != taskPath)
                return std::nullopt;
            return localExecutionAnswer(request);
        };
        installCodex();
        AppModelEnvironment env = environment();
        env.localWork.tools.git = github.gitPath();
        // The agent starts under the build tree's reaper, as the installed
        // app starts it under its own.
        env.localWork.tools.agentReaper = QStringLiteral(CORVANE_AGENT_REAPER);
        model = std::make_unique<AppModel>(env);
        signIn();
        // The composer opens with a repository already chosen, so the tests begin only once the
        // repositories have loaded.
        ASSERT_TRUE(eventually([&] { return model->repositoryContext().hasLoaded(); }));
    }

    void TearDown() override
    {
        // The model is null when SetUp skipped. Otherwise a run still going is waited for here,
        // because it uses the fakes and temporary folders, which are destroyed with the fixture
        // after this method.
        if (LocalCodexExecutionService *execution = model ? model->localWork().localExecutionService() : nullptr)
            await(execution->waitForLocalRuns());
        // What a failed test left behind goes with it.
        for (const pid_t process : agentCommands())
            ::kill(process, SIGKILL);
    }

    // Answers by the action alone and keeps no state of the run. Reports such as fail and cancel
    // get the plain ok at the end, and so does a body that is not JSON, as its action reads as
    // empty.
    FakeReply localExecutionAnswer(const RecordedRequest &request)
    {
        const QString action = QJsonDocument::fromJson(request.body).object().value(u"action"_s).toString();
        if (action == u"start"_s) {
            const QJsonObject repository{{u"id"_s, u"repo-1"_s},
                                         {u"fullName"_s, repositoryName},
                                         {u"cloneUrl"_s, FakeGitHub::url(repositoryName)}};
            return jsonReply(200, QJsonObject{{u"ok"_s, true},
                                              {u"taskId"_s, taskID},
                                              {u"runId"_s, u"run-1"_s},
                                              {u"jobId"_s, u"job-1"_s},
                                              {u"branch"_s, branch()},
                                              {u"baseBranch"_s, u"main"_s},
                                              {u"provider"_s, u"codex"_s},
                                              {u"repository"_s, repository},
                                              {u"gitToken"_s, gitToken}});
        }
        // A feedback run gets its own run and job ids and also the head of the task's branch. That
        // head is read from the fake remote at the time of the request, so it is the commit the
        // run before it pushed.
        if (action == u"start_feedback"_s) {
            const QJsonObject repository{{u"id"_s, u"repo-1"_s},
                                         {u"fullName"_s, repositoryName},
                                         {u"cloneUrl"_s, FakeGitHub::url(repositoryName)}};
            return jsonReply(200, QJsonObject{{u"ok"_s, true},
                                              {u"taskId"_s, taskID},
                                              {u"runId"_s, u"run-2"_s},
                                              {u"jobId"_s, u"job-2"_s},
                                              {u"branch"_s, branch()},
                                              {u"baseBranch"_s, u"main"_s},
                                              {u"headSha"_s, github.refTarget(repositoryName, u"refs/heads/"_s + branch())},
                                              {u"provider"_s, u"codex"_s},
                                              {u"repository"_s, repository},
                                              {u"gitToken"_s, gitToken}});
        }
        if (action == u"prompt"_s) {
            // servedPrompt is read when the request arrives, so a test can change it between two
            // attempts. The scripts write .corvane-result.json by a relative name, which matches
            // resultPath only if the agent works in the task's worktree.
            return jsonReply(200, QJsonObject{{u"ok"_s, true},
                                              {u"prompt"_s, servedPrompt},
                                              {u"resultPath"_s, worktree() + u"/.corvane-result.json"_s}});
        }
        if (action == u"complete"_s)
            return jsonReply(200, QJsonObject{{u"ok"_s, true}, {u"state"_s, u"in_review"_s}});
        return jsonReply(200, QJsonObject{{u"ok"_s, true}});
    }

    static QString branch() { return u"corvane/"_s + taskID; }
    static QString worktree() { return LocalCodexExecutionService::taskWorktreeRootURL() + u'/' + taskID; }

    // The pinned Codex where the app finds it (the home's .local/bin),
    // signed in, and pointed at the fake model API by its configuration.
    void installCodex()
    {
        // homePath follows HOME, which is the temporary home by now, so the link is not made in
        // the real user's folder.
        const QString link = QDir::homePath() + u"/.local/bin/codex"_s;
        QDir().mkpath(QFileInfo(link).path());
        // QFile::link fails if the name is taken. Removing a link takes away the link itself and
        // leaves the program it points to.
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(codexProgram, link));
        // The two files do separate jobs: this one gives Codex a signed-in account, while model
        // requests use the key from the variable named by env_key below.
        writeFile(u"auth.json"_s, R"({"auth_mode":"chatgpt","tokens":{"access_token":"a","refresh_token":"r"}})");
        // The fake's address is known only once it is running, so the configuration is written
        // anew for each test, with the base URL put in.
        writeFile(u"config.toml"_s, "model = \"loopback-model\"\n"
                                    "model_provider = \"loopback\"\n"
                                    "[model_providers.loopback]\n"
                                    "name = \"loopback\"\n"
                                    "base_url = \""
                                        + modelAPI().baseURL().toUtf8()
                                        + "/v1\"\n"
                                          "env_key = \"CORVANE_TEST_MODEL_KEY\"\n"
                                          "wire_api = \"responses\"\n"
                                          "[analytics]\n"
                                          "enabled = false\n"
                                          "[features]\n"
                                          "plugins = false\n");
    }

    void writeFile(const QString &name, const QByteArray &bytes) const
    {
        // The qualification is needed: the member has the same name and would hide the free
        // function. From inside this namespace testing:: means corvane::testing, not the one of
        // GoogleTest.
        testing::writeFile(QDir(codexHome).filePath(name), bytes);
    }

    // Pure virtual, so it must not be called while this base is being constructed. That is why
    // installCodex, which needs the fake's URL, is called from SetUp. The derived fixtures own the
    // fake because each has its own script.
    virtual FakeModelAPI &modelAPI() = 0;

    // "New task" as the user fills it in: the description, the repository and
    // "Codex on this computer"; then "Create task".
    void createTaskToRunHere()
    {
        // Declared before the composer, which reads through it, so that it is destroyed after the
        // composer.
        IntegrationService integrations(*model->apiClient());
        int dismissals = 0;
        TaskComposerModel composer(
            TaskComposerEnvironment{
                .defaults = model->defaults(),
                .viewModel = *model->tasksViewModel(),
                .integrations = TaskComposerIntegrationReads::of(integrations),
                .isPersonalRunnerUIEnabled = [] { return false; },
                .localAgents =
                    TaskComposerLocalAgents{
                        .loadConnections = [this] { return model->localWork().localAgentConnections(); },
                        .setDefaultProvider =
                            [this](LocalExecutionProviderKind kind) { model->localWork().setDefaultLocalExecutionProvider(kind); },
                    },
            },
            TaskComposerInputs{.initialRepositoryID = u"repo-1"_s,
                               .initialDescription = prompt,
                               .onDismiss = [&dismissals] { ++dismissals; }});
        // The choices for where to run are checked and used only after the composer has finished
        // appearing, when it has had the chance to load the local agents.
        await(composer.appear());
        ASSERT_TRUE(composer.showsRunWith());
        composer.selectRunTarget(u"local:codex"_s);
        ASSERT_TRUE(composer.canSubmit()) << composer.firstValidationFailure().value_or(QString()).toStdString();
        composer.submit();
        // submit does not hand back a result, so the dismissal is the sign that the creation went
        // through. Waiting here also keeps the composer and the captured counter alive until then.
        // The run itself goes on after this helper returns.
        ASSERT_TRUE(eventually([&] { return dismissals == 1; }));
        const QJsonObject created = QJsonDocument::fromJson(requestsTo("POST", "/api/v1/tasks").last().body).object();
        EXPECT_EQ(created.value(u"executionOwner"_s).toString(), u"local"_s);
    }

    // One entry for each request to the task's path, in the order received, so an index here is
    // also an index into requestsTo for that path. An unreadable body still takes its place, as an
    // empty name.
    QStringList actions() const
    {
        QStringList names;
        for (const RecordedRequest &request : requestsTo("POST", taskPath))
            names.append(QJsonDocument::fromJson(request.body).object().value(u"action"_s).toString());
        return names;
    }
    // Needs at least one request to the task's path, because last() must not be called on an empty
    // list.
    QJsonObject lastReport() const
    {
        return QJsonDocument::fromJson(requestsTo("POST", taskPath).last().body).object();
    }

    // What the service hands the agent: a later attempt gets its own words,
    // so the model fake tells the runs apart.
    QString servedPrompt = prompt;
    // Members are built in this order and destroyed in reverse, so each folder has to stay above
    // the path taken from it, and each path above the variable that is set to it.
    QTemporaryDir homeFolder;
    QString home;
    ScopedVariable homeVariable;
    QTemporaryDir codexHomeFolder;
    QString codexHome;
    ScopedVariable codexHomeVariable;
    ScopedVariable modelKeyVariable;
    FakeGitHub github;
    GitRepository upstream;
};

// The agent appends a line to the README and writes its result.
class AppModelLocalRunCompletesTest : public AppModelLocalRunTest {
protected:
    FakeModelAPI &modelAPI() override { return modelFake; }
    // The && writes the result only if the README was changed. The doubled backslash in the source
    // leaves \n for the shell's printf, so "# app" gains one line "hello". The agent makes no
    // commit itself.
    FakeModelAPI modelFake{modelKey,
                        {ModelTurn::toolCall(u"exec_command"_s,
                                             QJsonObject{{u"cmd"_s, u"printf 'hello\\n' >> README.md && printf "
                                                                    u"'{\"outcome\":\"resolved\"}' > "
                                                                    u".corvane-result.json"_s}}),
                         ModelTurn::message(u"Done."_s)}};
};

TEST_F(AppModelLocalRunCompletesTest, ATaskCreatedToRunHereIsCommittedByCorvanePushedAndReportedComplete)
{
    createTaskToRunHere();
    await(model->localWork().localExecutionService()->waitForLocalRuns());

    const QStringList sent = actions();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first(), u"start"_s);
    ASSERT_EQ(sent.last(), u"complete"_s) << sent.join(u',').toStdString() << "\n"
                                          << QJsonDocument(lastReport()).toJson().toStdString();
    const QJsonObject complete = lastReport();
    EXPECT_EQ(complete.value(u"provider"_s).toString(), u"codex"_s);
    // The agent wrote two files in the worktree, but its result file must not count as a change.
    EXPECT_EQ(complete.value(u"changedFiles"_s).toVariant().toStringList(), QStringList{u"README.md"_s});

    const QString pushed = github.refTarget(repositoryName, u"refs/heads/"_s + branch());
    ASSERT_FALSE(pushed.isEmpty());
    // The reported head has to be the commit the remote really holds, not just one made in the
    // worktree.
    EXPECT_EQ(complete.value(u"headSha"_s).toString(), pushed);
    const QString bare = github.repositoryPath(repositoryName);
    EXPECT_EQ(GitRepository::gitIn(bare, {u"show"_s, pushed + u":README.md"_s}), "# app\nhello\n");
    EXPECT_EQ(QString::fromUtf8(GitRepository::gitIn(bare, {u"log"_s, u"-1"_s, u"--format=%an"_s, pushed})).trimmed(),
              u"Corvane"_s);
    // Zero means that both scripted turns were used: the command was asked for and its outcome
    // went back to the model for the closing message.
    EXPECT_EQ(modelAPI().remainingTurns(), 0);

    // Feedback on it runs here too, on the task's branch.
    modelAPI().answerEverySessionFromTheStart();
    TaskDetailDTO detail;
    detail.id = taskID;
    detail.title = u"Say hello in the README"_s;
    detail.executor.type = ExecutorType::corvane;
    // The model fake now plays its script from the start again, so this run appends a second
    // "hello". The spaces around the text are there to show that the feedback is trimmed before it
    // is sent.
    await(model->localWork().sendLocalFeedback(detail, u"  Say hello once more.  "_s));
    await(model->localWork().localExecutionService()->waitForLocalRuns());
    const QStringList again = actions().mid(sent.size());
    ASSERT_FALSE(again.isEmpty());
    EXPECT_EQ(again.first(), u"start_feedback"_s);
    EXPECT_EQ(again.last(), u"complete"_s) << again.join(u',').toStdString() << "\n"
                                           << QJsonDocument(lastReport()).toJson().toStdString();
    // sent.size() is the number of requests of the first run, so this index is the first request
    // of the feedback run.
    EXPECT_EQ(QJsonDocument::fromJson(requestsTo("POST", taskPath).at(sent.size()).body).object().value(u"feedback"_s),
              u"Say hello once more."_s);
    const QString second = github.refTarget(repositoryName, u"refs/heads/"_s + branch());
    EXPECT_EQ(GitRepository::gitIn(bare, {u"show"_s, second + u":README.md"_s}), "# app\nhello\nhello\n");
    // The parent of the new head is the first pushed commit, so the feedback was added on top of
    // the branch and did not replace its history.
    EXPECT_EQ(QString::fromUtf8(GitRepository::gitIn(bare, {u"rev-parse"_s, second + u"~1"_s})).trimmed(), pushed);
}

// The agent runs one long command until it is stopped.
class AppModelLocalRunStoppedTest : public AppModelLocalRunTest {
protected:
    FakeModelAPI &modelAPI() override { return modelFake; }
    // The argument is above four billion seconds, so the command cannot end by itself during a
    // test. Only stopping the run ends it.
    FakeModelAPI modelFake{modelKey,
                        {ModelTurn::toolCall(u"exec_command"_s,
                                             QJsonObject{{u"cmd"_s, u"sleep "_s + QString::fromLatin1(sleepArgument)}}),
                         ModelTurn::message(u"Done."_s)}};
};

TEST_F(AppModelLocalRunStoppedTest, StopWorkDuringTheAgentCancelsTheRunAndLeavesNothingRunning)
{
    createTaskToRunHere();
    // Waits up to two minutes for the real Codex to start and reach its command. Cancelling before
    // the process exists would not show that a working agent is stopped.
    ASSERT_TRUE(QTest::qWaitFor(agentCommandRuns, 120000)) << actions().join(u',').toStdString();
    ASSERT_TRUE(model->localWork().isLocalRunActive(taskID));

    // "Stop work", as the detail pane does it.
    model->localWork().cancelLocalRun(taskID);
    // The run here is cancelled first and the service is told second. The wait that follows is
    // needed before the checks, which look at the state after the run has ended.
    await(model->tasksViewModel()->stopTask(taskID));
    await(model->localWork().localExecutionService()->waitForLocalRuns());

    const QStringList sent = actions();
    EXPECT_TRUE(sent.contains(u"cancel"_s)) << sent.join(u',').toStdString();
    EXPECT_FALSE(sent.contains(u"complete"_s)) << sent.join(u',').toStdString();
    EXPECT_EQ(countOf("POST", "/api/v1/tasks/task-42/stop"), 1);
    EXPECT_FALSE(model->localWork().isLocalRunActive(taskID));
    EXPECT_FALSE(agentCommandRuns());
    // refTarget gives an empty string for a branch the remote does not have, so this shows that
    // nothing was pushed.
    EXPECT_EQ(github.refTarget(repositoryName, u"refs/heads/"_s + branch()), QString());
    EXPECT_FALSE(QFileInfo::exists(worktree()));
}


// A task of this computer run again from the detail pane: its first run
// ends (a refused push, no result, "Stop work"), then "Retry" or "Resume
// work" on the service starts its run here again. The model fake plays
// each attempt's script by its prompt.
class AppModelLocalRunAgainTest : public AppModelLocalRunTest {
protected:
    // The fake picks a script by the prompt found in the session, so the two prompts must not
    // contain each other. In the next attempt's command, grep adds "hello" only if it is absent,
    // and the semicolon lets the result be written either way: a README that already has the line
    // stays unchanged, a fresh one gets it.
    AppModelLocalRunAgainTest()
    {
        modelFake.answerEverySessionFromTheStart();
        // The next attempt writes its result and leaves the rest as it is.
        modelFake.answerSessionsMentioning(
            nextAttemptPrompt.toUtf8(),
            {ModelTurn::toolCall(u"exec_command"_s,
                                 QJsonObject{{u"cmd"_s, u"grep -q hello README.md || printf 'hello\\n' >> README.md; "
                                                       u"printf '{\"outcome\":\"resolved\"}' > .corvane-result.json"_s}}),
             ModelTurn::message(u"Done."_s)});
    }

    void SetUp() override
    {
        // If the base skips, control still comes back here. The lines below only set replies and
        // do not touch the model, which is null in that case.
        AppModelLocalRunTest::SetUp();
        serve("POST", "/api/v1/tasks/task-42/retry", jsonReply(200, QJsonObject{{u"ok"_s, true}}));
        serve("POST", "/api/v1/tasks/task-42/resume", jsonReply(200, QJsonObject{{u"ok"_s, true}}));
        serveDetail(u"working"_s);
    }

    // The task's detail as the service has it, with that status.
    void serveDetail(const QString &status)
    {
        // insert replaces the "working" status that createdTask sets and adds the fields of the
        // full detail, among them the local owner.
        QJsonObject detail = createdTask();
        detail.insert(u"status"_s, status);
        detail.insert(u"executionOwner"_s, u"local"_s);
        detail.insert(u"repository"_s,
                      QJsonObject{{u"id"_s, u"repo-1"_s}, {u"name"_s, u"app"_s}, {u"fullName"_s, repositoryName}});
        detail.insert(u"progress"_s, QJsonObject{});
        detail.insert(u"checks"_s, QJsonArray{});
        detail.insert(u"activity"_s, QJsonArray{});
        serve("GET", "/api/v1/tasks/task-42", jsonReply(200, detail));
    }

    FakeModelAPI &modelAPI() override { return modelFake; }

    // Ties the script to the prompt served at first, so it has to be called before the task is
    // created and its run asks the model.
    void firstAttempt(QList<ModelTurn> script) { modelFake.answerSessionsMentioning(prompt.toUtf8(), std::move(script)); }

    // The task shown in the detail pane with that status, as the service
    // has it after its run here ended.
    TaskDetailPaneInputs showInThePane(const QString &status)
    {
        // The new status is served before the selection and the reload, so that the reload can
        // fetch it. The tests go on only when the model shows that status.
        serveDetail(status);
        TasksViewModel &tasks = *model->tasksViewModel();
        tasks.selectTask(taskID, TaskSelectionSource::opened);
        // Read anew, as the pane's poll would: the creation left a fresh copy.
        await(tasks.reloadSelectedTask());
        EXPECT_TRUE(eventually([&] {
            return tasks.selectedTaskDetail()
                && std::optional(tasks.selectedTaskDetail()->status) == fromWireValue<TaskStatus>(status);
        }));
        // The actions are made from what the model holds now, so a test asks for a new pane after
        // each change of status instead of keeping an old one.
        return taskDetailPane::make(&model->taskDetailActions(), tasks, {}, {});
    }

    // The reports after the first `before` ones are those of a new run that
    // started and completed.
    void expectARunToComplete(qsizetype before) const
    {
        // With five earlier reports, mid(5) begins at the first one of the new run. A failed
        // ASSERT leaves only this helper, so the callers wrap it in ASSERT_NO_FATAL_FAILURE to
        // stop the test as well.
        const QStringList again = actions().mid(before);
        ASSERT_FALSE(again.isEmpty());
        EXPECT_EQ(again.first(), u"start"_s);
        ASSERT_EQ(again.last(), u"complete"_s) << again.join(u',').toStdString() << "\n"
                                               << QJsonDocument(lastReport()).toJson().toStdString();
    }

    void waitForTheRun() { await(model->localWork().localExecutionService()->waitForLocalRuns()); }

    const QString nextAttemptPrompt = u"Try the README change once more."_s;
    FakeModelAPI modelFake{modelKey, {}};
};

TEST_F(AppModelLocalRunAgainTest, RetryAfterARefusedPushPushesTheKeptCommitBeforeItReportsComplete)
{
    // The task branch is ahead elsewhere, so the first push is refused.
    upstream.git({u"checkout"_s, u"-q"_s, u"-b"_s, u"other"_s});
    upstream.commitFile(u"other.txt"_s, "x\n", u"Elsewhere"_s);
    // The branch on the remote now has a commit that main lacks. The run commits on top of main,
    // so its push would not be a fast-forward.
    github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/heads/"_s + branch());
    firstAttempt({ModelTurn::toolCall(u"exec_command"_s,
                                      QJsonObject{{u"cmd"_s, u"printf 'hello\\n' >> README.md && printf "
                                                             u"'{\"outcome\":\"resolved\"}' > .corvane-result.json"_s}}),
                  ModelTurn::message(u"Done."_s)});
    createTaskToRunHere();
    waitForTheRun();
    // The refused push has to end in a fail report, with the retry marker set and the worktree
    // still there. The commit is read from that worktree now, before the retry can touch it.
    ASSERT_EQ(actions().last(), u"fail"_s) << actions().join(u',').toStdString();
    ASSERT_TRUE(LocalCodexExecutionService::hasRetryMarker(taskID));
    const QString kept = QString::fromUtf8(GitRepository::gitIn(worktree(), {u"rev-parse"_s, u"HEAD"_s})).trimmed();

    // The branch is cleared on the remote; the user presses "Retry".
    GitRepository::gitIn(github.repositoryPath(repositoryName), {u"update-ref"_s, u"-d"_s, u"refs/heads/"_s + branch()});
    const TaskDetailPaneInputs pane = showInThePane(u"failed"_s);
    // Set before the retry is pressed, since the new run asks for its prompt soon after it starts.
    servedPrompt = nextAttemptPrompt;
    const qsizetype before = actions().size();
    await(pane.onRetry());
    waitForTheRun();

    EXPECT_EQ(countOf("POST", "/api/v1/tasks/task-42/retry"), 1);
    ASSERT_NO_FATAL_FAILURE(expectARunToComplete(before));
    // The same commit id shows that the retry pushed the existing work. The second script found
    // "hello" in the README and changed nothing, so there was nothing new to commit.
    EXPECT_EQ(github.refTarget(repositoryName, u"refs/heads/"_s + branch()), kept);
    EXPECT_EQ(lastReport().value(u"headSha"_s).toString(), kept);
    // The README is still reported although the second attempt left it alone: the list covers the
    // commit that was kept.
    EXPECT_EQ(lastReport().value(u"changedFiles"_s).toVariant().toStringList(), QStringList{u"README.md"_s});
}

TEST_F(AppModelLocalRunAgainTest, RetryAfterAnAgentThatWroteNoResultRunsItHereAgainToComplete)
{
    // The agent only sends a message and runs no command, so no result file is written and the run
    // must fail for that reason.
    firstAttempt({ModelTurn::message(u"I looked, and I am done."_s)});
    createTaskToRunHere();
    waitForTheRun();
    ASSERT_EQ(actions().last(), u"fail"_s) << actions().join(u',').toStdString();
    ASSERT_EQ(lastReport().value(u"structuredResultFailure"_s).toString(), u"result_file_missing"_s);

    const TaskDetailPaneInputs pane = showInThePane(u"failed"_s);
    servedPrompt = nextAttemptPrompt;
    const qsizetype before = actions().size();
    await(pane.onRetry());
    waitForTheRun();

    ASSERT_NO_FATAL_FAILURE(expectARunToComplete(before));
    const QString pushed = github.refTarget(repositoryName, u"refs/heads/"_s + branch());
    ASSERT_FALSE(pushed.isEmpty());
    // Exactly one "hello": the first attempt changed nothing, so it is the second script that adds
    // the line.
    EXPECT_EQ(GitRepository::gitIn(github.repositoryPath(repositoryName), {u"show"_s, pushed + u":README.md"_s}),
              "# app\nhello\n");
}

TEST_F(AppModelLocalRunAgainTest, ResumeWorkAfterStopWorkRunsTheTaskHereAgain)
{
    firstAttempt({ModelTurn::toolCall(u"exec_command"_s,
                                      QJsonObject{{u"cmd"_s, u"sleep "_s + QString::fromLatin1(sleepArgument)}}),
                  ModelTurn::message(u"Done."_s)});
    createTaskToRunHere();
    ASSERT_TRUE(QTest::qWaitFor(agentCommandRuns, 120000)) << actions().join(u',').toStdString();

    // "Stop work", then "Resume work", both from the pane.
    const TaskDetailPaneInputs working = showInThePane(u"working"_s);
    // The pane's own action has to do both parts of stopping, so the test does not cancel the
    // local run itself.
    await(working.onStop());
    waitForTheRun();
    ASSERT_TRUE(actions().contains(u"cancel"_s));
    // Checked before the task is resumed, so a command left over from the first run cannot pass
    // unseen into the second.
    ASSERT_FALSE(agentCommandRuns());
    const TaskDetailPaneInputs stopped = showInThePane(u"stopped"_s);
    servedPrompt = nextAttemptPrompt;
    const qsizetype before = actions().size();
    await(stopped.onResume());
    waitForTheRun();

    EXPECT_EQ(countOf("POST", "/api/v1/tasks/task-42/resume"), 1);
    ASSERT_NO_FATAL_FAILURE(expectARunToComplete(before));
    const QString pushed = github.refTarget(repositoryName, u"refs/heads/"_s + branch());
    ASSERT_FALSE(pushed.isEmpty());
    EXPECT_EQ(lastReport().value(u"headSha"_s).toString(), pushed);
}

} // namespace
} // namespace corvane::testing
