/*
 * Checks how an agent run is started and how its output is read back. The first tests call the
 * pure helpers for the command line, the thread id, the readable text and the masking of paths.
 * The others install a shell script as codex below a temporary HOME, start the service and compare
 * the returned result with what the script did and recorded. The script has to be installed before
 * the run begins, and its log, its saved prompt and the requests seen by the fake service are read
 * afterwards.
 */
#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/CodexLocalAuthService.h"
#include "support/Await.h"

#include "LocalExecutionServiceTesting.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Service = LocalCodexExecutionService;

TEST(CodexArgumentsTest, BuildsTheOneCanonicalCommandLine)
{
    struct Case {
        const char *name;
        bool json;
        std::optional<QString> model;
        std::optional<QString> effort;
        QStringList expected;
    };
    // The order is fixed: model, effort, --json, then the folder, and last a "-" for a prompt that
    // arrives on standard input. An option without a value is left out together with its name. The
    // folder "/w t" stays one argument and needs no quotes, since no shell splits the list, while
    // the quotes around the effort are part of the setting's value.
    const Case cases[] = {
        {"neither model nor effort", true, std::nullopt, std::nullopt,
         {u"exec"_s, u"--approve-for-me"_s, u"--json"_s, u"--cd"_s, u"/w t"_s, u"-"_s}},
        {"model and effort before --json", true, u"gpt-x"_s, u"high"_s,
         {u"exec"_s, u"--approve-for-me"_s, u"--model"_s, u"gpt-x"_s, u"--config"_s,
          u"model_reasoning_effort=\"high\""_s, u"--json"_s, u"--cd"_s, u"/w t"_s, u"-"_s}},
        {"no events asked for", false, std::nullopt, u"low"_s,
         {u"exec"_s, u"--approve-for-me"_s, u"--config"_s, u"model_reasoning_effort=\"low\""_s, u"--cd"_s,
          u"/w t"_s, u"-"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Service::codexArguments(u"/w t"_s, c.json, c.model, c.effort), c.expected);
    }
}

TEST(CodexOutputReadingTest, ReadsThreadIDsTextsAndMasksOnlyTheExactWorktree)
{
    struct ThreadCase {
        QString line;
        std::optional<QString> expected;
    };
    // Only a JSON object with a text under "thread_id" gives an id. A number, an array or a bare
    // string that holds the same word, and plain text give none.
    const ThreadCase threads[] = {
        {uR"({"type":"thread.started","thread_id":"th-1"})"_s, u"th-1"_s},
        {uR"({"thread_id":7})"_s, std::nullopt},
        {uR"(["thread_id","th-2"])"_s, std::nullopt},
        {uR"("thread_id")"_s, std::nullopt},
        {u"thread_id: th-3"_s, std::nullopt},
    };
    for (const ThreadCase &c : threads)
        EXPECT_EQ(Service::threadID(c.line), c.expected) << c.line.toStdString();

    // The original output stays in front, and the texts found inside objects and arrays follow,
    // one per line. Here "one", "two" and "three" are added, with a blank line before them because
    // the output already ends in a line break. Keys, numbers and null add nothing, and neither
    // does the top-level "bare".
    const QString output = u"plain words\n{\"a\":[\"one\",[\"two\",3,null]],\"b\":{\"c\":\"three\"}}\n\"bare\"\n42\n"_s;
    EXPECT_EQ(Service::readableOutputText(output), output + u"\none\ntwo\nthree"_s);

    // The argument has to equal the worktree as a whole. A trailing slash or a leading "--cd=" is
    // enough to leave it as it is.
    EXPECT_EQ(Service::sanitizedArgument(u"/tmp/wt"_s, u"/tmp/wt"_s), u"<task-worktree>"_s);
    EXPECT_EQ(Service::sanitizedArgument(u"/tmp/wt/"_s, u"/tmp/wt"_s), u"/tmp/wt/"_s);
    EXPECT_EQ(Service::sanitizedArgument(u"--cd=/tmp/wt"_s, u"/tmp/wt"_s), u"--cd=/tmp/wt"_s);
}

// A temporary HOME whose ~/.local/bin/codex is a fake agent: it records its
// arguments and its prompt, prints an event stream and writes the result
// file into its working folder.
class RunCodexTest : public ::testing::Test {
protected:
    // Paths are resolved first, because a temporary folder may be reached through a link and the
    // child's recorded folder is later compared as text.
    RunCodexTest()
        : home(QFileInfo(homeFolder.path()).canonicalFilePath())
        , homeVariable("HOME", home)
        , worktree(QFileInfo(worktreeFolder.path()).canonicalFilePath())
    {
        // The answer to the launch report of a run; the task id in the path has to match the one
        // the tests pass.
        harness.fakeService.route("POST", "/api/v1/tasks/task-1/local-execution",
                                  FakeReply::json(200, R"({"ok":true})"));
    }

    // The script answers --version before it records anything, so a version query leaves no line
    // among the calls. A real run then logs its arguments and saves standard input, and after that
    // the given shell lines decide its output and exit status.
    void installCodex(const QByteArray &run)
    {
        const QString program = home + u"/.local/bin/codex"_s;
        writeFile(program, "#!/bin/sh\n"
                           "if [ \"$1\" = --version ]; then echo 'codex-cli 0.0.1'; exit 0; fi\n"
                           + tools.recorder(u"calls"_s) + "cat > '" + QFile::encodeName(tools.filePath(u"prompt"_s))
                           + "'\n" + run);
        // The kernel starts a script only when its execute bit is set.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Members are built in this order, and the constructor depends on it: the folder exists before
    // its path is resolved, and HOME is changed before the harness is made. On the way out the
    // harness goes first, while HOME still points to the temporary folder.
    QTemporaryDir homeFolder;
    QString home;
    ScopedVariable homeVariable;
    QTemporaryDir worktreeFolder;
    QString worktree;
    FakeTools tools;
    ExecutionServiceHarness harness;
};

TEST_F(RunCodexTest, RunsCodexOnThePromptAndReadsAndRemovesOnlyTheWorktreesResultFile)
{
    // The stream mixes events with a line that is no JSON, which must not stop the reading. The
    // result file is written by a relative name, so it lands in the folder the service started the
    // agent in.
    installCodex("echo '{\"type\":\"turn.started\"}'\n"
                 "echo 'not json'\n"
                 "echo '{\"type\":\"thread.started\",\"thread_id\":\"th-first\"}'\n"
                 "echo '{\"type\":\"item.completed\",\"item\":{\"type\":\"command_execution\",\"command\":\"make "
                 "test\",\"exit_code\":0,\"status\":\"completed\"}}'\n"
                 "echo '{\"thread_id\":\"th-later\"}'\n"
                 "printf '{ \"outcome\" : \"resolved\" }' > .corvane-result.json\n"
                 "echo 'done' >&2\n");
    // The service names a file outside the worktree: it must stay unread
    // and in place.
    QTemporaryDir elsewhere;
    const QString decoy = elsewhere.filePath(u"secret.json"_s);
    writeFile(decoy, R"({"outcome":"resolved","stolen":true})");

    const CodexResult result = await(harness.start().runCodex(u"task-1"_s, worktree, u"Fix the bug ✓"_s, decoy,
                                                              std::nullopt, u"new_task"_s));

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.terminationReason, u"exit"_s);
    // The first id wins; "th-later" comes afterwards and is ignored.
    EXPECT_EQ(result.sessionID, u"th-first"_s);
    EXPECT_EQ(result.resultFileState, StructuredResultFileState::present);
    // The script wrote blanks inside the braces and around the colon, so the JSON has been parsed
    // and written again in compact form.
    EXPECT_EQ(result.resultJSON, uR"({"outcome":"resolved"})"_s);
    EXPECT_EQ(result.executedCommands, QStringList{u"make test"_s});
    EXPECT_EQ(result.commandTelemetry.size(), 1);
    EXPECT_EQ(result.standardError, u"done\n"_s);
    // Without a work mode, no model or effort is passed on, and the result says so with this word.
    EXPECT_EQ(result.model, u"user_default"_s);
    EXPECT_EQ(result.reasoningEffort, u"user_default"_s);
    EXPECT_FALSE(QFileInfo::exists(worktree + u"/.corvane-result.json"_s));
    EXPECT_EQ(readFile(decoy), QByteArray(R"({"outcome":"resolved","stolen":true})"));

    // Compared as bytes, so the check mark in the prompt shows that it went out in UTF-8.
    EXPECT_EQ(readFile(tools.filePath(u"prompt"_s)), QString(u"Fix the bug ✓"_s).toUtf8());
    EXPECT_EQ(tools.recorded(u"calls"_s),
              QStringList{worktree + u"|exec --approve-for-me --json --cd "_s + worktree + u" -"_s});
    // Only the launch report went out.
    ASSERT_EQ(harness.fakeService.requestCount(), 1);
    EXPECT_TRUE(harness.fakeService.lastRequest().body.contains(R"("action":"launch")"));
}

TEST_F(RunCodexTest, ReturnsAFailedRunWithTheWorkModesSettingsAndAMissingResult)
{
    installCodex("echo 'gave up' >&2\nexit 3\n");
    // Read from the built-in table, so the expectations below stay right when the mapping changes.
    const CodexWorkModeMapping deep = CodexWorkModePreferences::builtInMapping(u"deep"_s);

    const CodexResult result = await(harness.start().runCodex(u"task-1"_s, worktree, u"Go"_s,
                                                              worktree + u"/.corvane-result.json"_s, u"deep"_s,
                                                              u"new_task"_s));

    // A nonzero exit is handed back as a result and not thrown, so the caller can still read the
    // status and the state of the result file.
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.resultFileState, StructuredResultFileState::missing);
    EXPECT_TRUE(result.resultJSON.isEmpty());
    EXPECT_EQ(result.sessionID, std::nullopt);
    EXPECT_EQ(result.model, deep.model.value_or(u"user_default"_s));
    EXPECT_EQ(result.reasoningEffort, deep.reasoningEffort.value_or(u"user_default"_s));
    const QStringList calls = tools.recorded(u"calls"_s);
    ASSERT_EQ(calls.size(), 1);
    // The work mode has to reach the real command line too, and not just the fields of the result.
    EXPECT_EQ(calls.front(), worktree + u'|'
                                 + Service::codexArguments(worktree, true, deep.model, deep.reasoningEffort).join(u' '));
}

TEST_F(RunCodexTest, FailsWithoutReportingWhenNoCodexIsInstalled)
{
    const auto error = failureOf<CodexLocalAuthError>(harness.start().runCodex(
        u"task-1"_s, worktree, u"Go"_s, worktree + u"/.corvane-result.json"_s, std::nullopt, u"new_task"_s));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CodexLocalAuthError::Kind::codexCLIUnavailable);
    // The search for the program comes before the launch report, so a run that cannot start is not
    // announced.
    EXPECT_EQ(harness.fakeService.requestCount(), 0);
}

} // namespace
