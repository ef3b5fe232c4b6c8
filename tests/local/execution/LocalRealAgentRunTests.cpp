// The local task run with the real coding agents, as scripts/install-agents
// installs them into the build tree, on a real repository: the loopback fake
// service starts the run, a loopback fake of the agent's model API tells the
// agent what to do, and the fake GitHub receives the push. Each agent is set
// up the way a user would point it at another endpoint: Codex through a
// provider in its CODEX_HOME configuration, Claude Code through the "env"
// of its user settings. The program runs inside loopback_only (see the
// CMake entry), so nothing reaches past 127.0.0.1.
#include "local/execution/LocalCodexExecutionService.h"

#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/FakeModelAPI.h"
#include "support/GitRepository.h"
#include "support/Printers.h"
#include "support/TestEnvironment.h"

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

#include <optional>
#include <ostream>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Service = LocalCodexExecutionService;

const QString agentsFolder = QStringLiteral(CORVANE_AGENTS_DIR "/node_modules/.bin/");
const QString gitToken = u"ghs_realAgentToken-81"_s;
const QString repositoryName = u"acme/app"_s;
const QByteArray modelKey = "sk-loopback-model-key-4711";
const QString taskID = u"task-real"_s;
const QString prompt = u"Add agent.txt saying hello."_s;
const QByteArray agentFileText = "hello from the agent\n";
const QByteArray successResult = R"({"outcome":"resolved"})";

struct RealAgent {
    const char *name;
    QString programName;
    QString provider; // as the start answer names it
    // The reason of a failed run when the agent's words do not pass as
    // they are.
    std::optional<QString> failureSentence;
};

void PrintTo(const RealAgent &agent, std::ostream *out)
{
    *out << agent.name;
}

const RealAgent agents[] = {
    {"Codex", u"codex"_s, u"codex"_s, std::nullopt},
    {"ClaudeCode", u"claude"_s, u"claude_code"_s, LocalCodexExecutionService::claudeIncompleteSentence.toString()},
};

QString trimmedGit(const QString &folder, const QStringList &arguments)
{
    return QString::fromUtf8(GitRepository::gitIn(folder, arguments)).trimmed();
}

bool containsText(const QJsonValue &value, const QString &text)
{
    if (value.isString())
        return value.toString().contains(text);
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            if (containsText(element, text))
                return true;
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (containsText(it.value(), text))
                return true;
        }
    }
    return false;
}

// Whether a request hands back the result of the fake's first tool call:
// a "function_call_output" input item (Responses) or a "tool_result" block
// of a user message (Messages).
bool carriesFirstToolResult(const QJsonObject &body)
{
    for (const QJsonValue &item : body.value(u"input"_s).toArray()) {
        const QJsonObject object = item.toObject();
        if (object.value(u"type"_s) == u"function_call_output"_s && object.value(u"call_id"_s) == u"call_1"_s)
            return true;
    }
    for (const QJsonValue &message : body.value(u"messages"_s).toArray()) {
        for (const QJsonValue &block : message.toObject().value(u"content"_s).toArray()) {
            const QJsonObject object = block.toObject();
            if (object.value(u"type"_s) == u"tool_result"_s && object.value(u"tool_use_id"_s) == u"toolu_1"_s)
                return true;
        }
    }
    return false;
}

class LocalRealAgentRunTest : public ::testing::TestWithParam<RealAgent> {
protected:
    LocalRealAgentRunTest()
        : home(QFileInfo(homeFolder.path()).canonicalFilePath())
        , homeVariable("HOME", home)
        // Codex makes its helper programs in its home only outside TMPDIR;
        // without them no command of its runs.
        , codexHomeFolder(TestEnvironment::rootPath() + u"/codex-home-XXXXXX"_s)
        , codexHome(QFileInfo(codexHomeFolder.path()).canonicalFilePath())
        , codexHomeVariable("CODEX_HOME", codexHome)
        , modelKeyVariable("CORVANE_TEST_MODEL_KEY", modelKey)
    {
        github.addRepository(repositoryName, gitToken);
        upstream.commitFile(u"app.txt"_s, "main\n", u"One"_s);
        github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/heads/main"_s);
        mine.commitFile(u"local.txt"_s, "mine\n", u"Local"_s);
        mine.setOrigin(FakeGitHub::url(repositoryName));
        harness.mappings.setMapping(QUrl::fromLocalFile(mine.path()), u"repo-7"_s, repositoryName);
        harness.fakeService.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }

    ~LocalRealAgentRunTest() override
    {
        if (service)
            await(service->waitForLocalRuns());
    }

    void SetUp() override
    {
        if (!QFileInfo(program()).isExecutable())
            GTEST_SKIP() << "the real " << GetParam().name << " program is not installed at "
                         << program().toStdString() << "; run scripts/install-agents <build folder>";
    }

    QString program() const { return agentsFolder + GetParam().programName; }
    bool isCodex() const { return GetParam().programName == u"codex"_s; }

    FakeReply answer(const RecordedRequest &request)
    {
        const QString action = QJsonDocument::fromJson(request.body).object().value(u"action"_s).toString();
        if (action == u"start"_s) {
            const QJsonObject repository{{u"id"_s, u"repo-7"_s},
                                         {u"fullName"_s, repositoryName},
                                         {u"cloneUrl"_s, FakeGitHub::url(repositoryName)}};
            const QJsonObject start{{u"ok"_s, true},          {u"taskId"_s, taskID},
                                    {u"runId"_s, u"run-1"_s}, {u"jobId"_s, u"job-1"_s},
                                    {u"branch"_s, branch()},  {u"baseBranch"_s, u"main"_s},
                                    {u"provider"_s, GetParam().provider},
                                    {u"repository"_s, repository}, {u"gitToken"_s, gitToken}};
            return FakeReply::json(200, QJsonDocument(start).toJson(QJsonDocument::Compact));
        }
        if (action == u"prompt"_s) {
            const QJsonObject reply{{u"ok"_s, true}, {u"prompt"_s, prompt}, {u"resultPath"_s, resultPath()}};
            return FakeReply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
        }
        if (action == u"complete"_s)
            return FakeReply::json(200, R"({"ok":true,"state":"in_review"})");
        return FakeReply::json(200, R"({"ok":true})");
    }

    static QString branch() { return u"corvane/"_s + taskID; }
    QString worktree() const { return harness.supportPath(u"worktrees/tasks/"_s + taskID); }
    QString resultPath() const { return worktree() + u"/.corvane-result.json"_s; }

    // The turns that make the agent write its file and the result file with
    // the tool it offers for that, then finish.
    QList<ModelTurn> writingScript() const
    {
        if (isCodex()) {
            const QString command = u"printf '%1' > agent.txt && printf '%2' > .corvane-result.json"_s.arg(
                QString::fromUtf8(agentFileText), QString::fromUtf8(successResult));
            return {ModelTurn::toolCall(u"exec_command"_s, QJsonObject{{u"cmd"_s, command}}),
                    ModelTurn::message(u"Done."_s)};
        }
        const auto write = [](const QString &path, const QByteArray &content) {
            return ModelTurn::toolCall(u"Write"_s, QJsonObject{{u"file_path"_s, path},
                                                               {u"content"_s, QString::fromUtf8(content)}});
        };
        return {write(worktree() + u"/agent.txt"_s, agentFileText), write(resultPath(), successResult),
                ModelTurn::message(u"Done."_s)};
    }

    // Puts the real program where the service finds it (the home's
    // .local/bin) and points it at the fake model API.
    void installAgent(const FakeModelAPI &model) const
    {
        const QString link = home + u"/.local/bin/"_s + GetParam().programName;
        QDir().mkpath(QFileInfo(link).path());
        ASSERT_TRUE(QFile::link(program(), link));
        if (isCodex()) {
            // The product's sign-in check reads this; the provider's own key
            // is what the requests carry.
            writeFile(codexHome + u"/auth.json"_s,
                      R"({"auth_mode":"chatgpt","tokens":{"access_token":"a","refresh_token":"r"}})");
            writeFile(codexHome + u"/config.toml"_s,
                      "model = \"loopback-model\"\n"
                      "model_provider = \"loopback\"\n"
                      "[model_providers.loopback]\n"
                      "name = \"loopback\"\n"
                      "base_url = \""
                          + model.baseURL().toUtf8()
                          + "/v1\"\n"
                            "env_key = \"CORVANE_TEST_MODEL_KEY\"\n"
                            "wire_api = \"responses\"\n"
                            "[analytics]\n"
                            "enabled = false\n"
                            "[features]\n"
                            "plugins = false\n");
        } else {
            const QJsonObject environment{{u"ANTHROPIC_BASE_URL"_s, model.baseURL()},
                                          {u"ANTHROPIC_API_KEY"_s, QString::fromUtf8(modelKey)},
                                          {u"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"_s, u"1"_s}};
            writeFile(home + u"/.claude/settings.json"_s,
                      QJsonDocument(QJsonObject{{u"env"_s, environment}}).toJson());
        }
    }

    void runToEnd()
    {
        service = &harness.start(ToolPaths{.git = github.gitPath()});
        await(service->waitForStartupCleanUp());
        TaskDTO task;
        task.id = taskID;
        task.title = u"Say hello"_s;
        task.executor.type = ExecutorType::corvane;
        service->startLocalRunIfNeeded(task);
        await(service->waitForLocalRuns());
    }

    QList<QJsonObject> reports() const
    {
        QList<QJsonObject> bodies;
        const QByteArray path = "/api/v1/tasks/" + taskID.toUtf8() + "/local-execution";
        for (const RecordedRequest &request : harness.fakeService.requests()) {
            if (request.path == path)
                bodies.append(QJsonDocument::fromJson(request.body).object());
        }
        return bodies;
    }
    QStringList actions() const
    {
        QStringList names;
        for (const QJsonObject &body : reports())
            names.append(body.value(u"action"_s).toString());
        return names;
    }

    QTemporaryDir homeFolder;
    QString home;
    ScopedVariable homeVariable;
    QTemporaryDir codexHomeFolder;
    QString codexHome;
    ScopedVariable codexHomeVariable;
    ScopedVariable modelKeyVariable;
    FakeGitHub github;
    GitRepository upstream;
    GitRepository mine;
    ExecutionServiceHarness harness;
    Service *service = nullptr;
};

TEST_P(LocalRealAgentRunTest, TheAgentsFileIsCommittedPushedAndReportedComplete)
{
    FakeModelAPI model(modelKey, writingScript());
    installAgent(model);

    runToEnd();

    const QStringList sent = actions();
    ASSERT_FALSE(sent.isEmpty());
    ASSERT_EQ(sent.last(), u"complete"_s) << sent.join(u',').toStdString() << "\n"
                                          << QJsonDocument(reports().last()).toJson().toStdString();
    const QJsonObject complete = reports().last();
    EXPECT_EQ(complete.value(u"provider"_s), GetParam().provider);
    EXPECT_EQ(complete.value(u"changedFiles"_s).toVariant().toStringList(), QStringList{u"agent.txt"_s});
    EXPECT_FALSE(complete.value(u"sessionId"_s).toString().isEmpty());

    // The pushed commit holds the agent's file, and only it.
    const QString pushed = github.refTarget(repositoryName, u"refs/heads/"_s + branch());
    ASSERT_FALSE(pushed.isEmpty());
    EXPECT_EQ(complete.value(u"headSha"_s).toString(), pushed);
    const QString bare = github.repositoryPath(repositoryName);
    EXPECT_EQ(GitRepository::gitIn(bare, {u"show"_s, pushed + u":agent.txt"_s}), agentFileText);
    EXPECT_EQ(trimmedGit(bare, {u"diff-tree"_s, u"--no-commit-id"_s, u"--name-only"_s, u"-r"_s, pushed}),
              u"agent.txt"_s);
    EXPECT_EQ(trimmedGit(bare, {u"log"_s, u"-1"_s, u"--format=%an|%s"_s, pushed}), u"Corvane|Corvane: Say hello"_s);

    // The agent asked the fake with its key, got the prompt there, ran the
    // tool and handed its result back, and used the whole script.
    const QList<QJsonObject> bodies = model.answeredBodies();
    ASSERT_GE(bodies.size(), 2);
    EXPECT_EQ(model.remainingTurns(), 0);
    EXPECT_EQ(bodies.size(), model.requests().size()) << "a request was refused";
    EXPECT_TRUE(containsText(bodies.first(), prompt));
    EXPECT_TRUE(bodies.first().value(u"stream"_s).toBool());
    EXPECT_TRUE(carriesFirstToolResult(bodies.at(1)));
}

TEST_P(LocalRealAgentRunTest, AFailingModelFailsTheRunWithAReadableReasonAndKeepsNoCommit)
{
    const QString refusal = u"The model refused the request."_s;
    FakeModelAPI model(modelKey, {ModelTurn::failure(refusal)});
    installAgent(model);

    runToEnd();

    const QStringList sent = actions();
    EXPECT_EQ(sent.count(u"fail"_s), 1) << sent.join(u',').toStdString();
    EXPECT_EQ(sent.count(u"complete"_s), 0);
    const QJsonObject failure = reports().last();
    EXPECT_EQ(failure.value(u"action"_s), u"fail"_s);
    EXPECT_EQ(failure.value(u"exitCode"_s).toInteger(), 1);
    EXPECT_EQ(failure.value(u"structuredResultFailure"_s), u"codex_process_failed"_s);
    EXPECT_EQ(failure.value(u"failureStage"_s), u"local_"_s + GetParam().provider);
    const QString reason = failure.value(u"reason"_s).toString();
    if (GetParam().failureSentence)
        EXPECT_EQ(reason, *GetParam().failureSentence);
    else
        EXPECT_TRUE(reason.contains(refusal)) << reason.toStdString();

    // Nothing was committed or kept for a retry.
    EXPECT_EQ(github.refTarget(repositoryName, u"refs/heads/"_s + branch()), QString());
    EXPECT_FALSE(QFileInfo::exists(worktree()));
    EXPECT_FALSE(Service::hasRetryMarker(taskID));
}

INSTANTIATE_TEST_SUITE_P(RealAgents, LocalRealAgentRunTest, ::testing::ValuesIn(agents),
                         [](const ::testing::TestParamInfo<RealAgent> &info) { return std::string(info.param.name); });

} // namespace
