/*
 * Checks how the end of a child process reaches the code waiting for it, and how its output
 * becomes the record of an agent run. A ProcessState is finished on one side and awaited on the
 * other, perhaps from different threads; the first result is kept and the waiter goes on in its
 * own thread. A runner's result is turned into a CommandResult, which the two make functions
 * combine with the contents of a result file into a CodexResult.
 */
#include "local/execution/LocalAgentRunRecords.h"

#include "support/Await.h"
#include "support/Printers.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <thread>

using namespace corvane;
using namespace corvane::testing;

namespace {

// This result and the next differ in their status, so a test can tell which call to finish won.
const CommandResult exited{.status = 0, .terminationReason = QStringLiteral("exit")};
const CommandResult failed{.status = 2, .terminationReason = QStringLiteral("exit")};

// The macro is a string literal joined to the folder name at compile time. A missing fixture is
// recorded as a failure and gives an empty text, so the caller goes on.
QString streamFixture(const char *name)
{
    QFile file(QStringLiteral(CORVANE_EXECUTION_FIXTURES "/streams/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name;
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Awaits the state's value and notes the thread it resumed on.
QCoro::Task<CommandResult> valueNotingThread(ProcessState &state, QThread *&resumedOn)
{
    // Both parameters are references held by the coroutine, so the state and the pointer must
    // outlive the task. The thread is noted straight after the wait, before anything else can run
    // in between.
    CommandResult result = co_await state.value();
    resumedOn = QThread::currentThread();
    co_return result;
}

} // namespace

TEST(ProcessState, KeepsTheFirstResultAndHandsItOverAtOnce)
{
    ProcessState state;
    state.finish(exited);
    state.finish(failed);

    QCoro::Task<CommandResult> first = state.value();
    // Already delivered: the wait ends without suspending, and again later.
    EXPECT_TRUE(first.isReady());
    EXPECT_EQ(await(std::move(first)), exited);
    EXPECT_EQ(await(state.value()), exited);
}

TEST(ProcessState, ResumesAWaiterOnItsOwnThreadWhenAnotherThreadFinishes)
{
    auto state = std::make_shared<ProcessState>();
    QThread *resumedOn = nullptr;
    QCoro::Task<CommandResult> waiting = valueNotingThread(*state, resumedOn);
    // Nothing has been delivered yet, so the coroutine is really suspended and the other thread's
    // call has to wake it.
    EXPECT_FALSE(waiting.isReady());

    std::thread notice([state] {
        state->finish(failed);
        state->finish(exited);
    });
    // Awaited before the join, so this thread is free to take the resumption while the other one
    // delivers. The join then makes sure that the second finish is over before the kept result is
    // read again below.
    const CommandResult result = await(std::move(waiting));
    notice.join();

    EXPECT_EQ(result, failed);
    EXPECT_EQ(resumedOn, QThread::currentThread());
    EXPECT_EQ(await(state->value()), failed);
}

TEST(ProcessState, RacingFinishesAndWaitsDeliverExactlyOnce)
{
    // Many rounds of a wait begun while another thread delivers: whichever
    // comes first, the waiter resumes once with the first result.
    for (int round = 0; round < 200; ++round) {
        // A new state for each round, since a state keeps its first result for good. The thread
        // holds a share of it and can finish it whatever this thread is doing.
        auto state = std::make_shared<ProcessState>();
        const CommandResult first{.status = round, .terminationReason = QStringLiteral("exit")};
        std::thread notice([state, first] {
            state->finish(first);
            state->finish(failed);
        });
        QThread *resumedOn = nullptr;
        const CommandResult result = await(valueNotingThread(*state, resumedOn));
        // Joined before the assertions, because a failing ASSERT leaves the test at once and
        // destroying a thread that is still joinable ends the whole program.
        notice.join();
        ASSERT_EQ(result, first);
        ASSERT_EQ(resumedOn, QThread::currentThread());
    }
}

TEST(CommandResult, TellsHowARealChildEnded)
{
    struct Case {
        const char *script;
        CommandResult expected;
    };
    // For a normal exit the status is the exit code. For a signal it is the signal's own number,
    // 15 for SIGTERM, and not the 143 a shell would report. The octal bytes 303 and 251 are the
    // UTF-8 form of é, so five bytes of output become four characters.
    const Case cases[] = {
        {"printf out; printf err >&2; exit 3",
         {.status = 3, .standardOutput = QStringLiteral("out"), .standardError = QStringLiteral("err"),
          .terminationReason = QStringLiteral("exit")}},
        {"printf 'caf\\303\\251'; kill -TERM $$",
         {.status = SIGTERM, .standardOutput = QStringLiteral("café"), .terminationReason = QStringLiteral("uncaught_signal")}},
    };
    const ProcessRunner runner;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        const ProcessResult result = await(runner.run(ProcessRequest{
            .program = QStringLiteral("/bin/sh"),
            .arguments = {QStringLiteral("-c"), QString::fromUtf8(c.script)},
        }));
        EXPECT_EQ(commandResultOf(result), c.expected);

        // The termination notice carries the same status and reason, and no output yet.
        CommandResult notice = c.expected;
        notice.standardOutput.clear();
        notice.standardError.clear();
        EXPECT_EQ(terminationResult(result.status, result.termination), notice);
    }
}

TEST(CodexResult, KeepsWhatACodexRunReported)
{
    const CommandResult process{.status = 0,
                                .standardOutput = streamFixture("codex-run.jsonl"),
                                .standardError = QStringLiteral("warning"),
                                .terminationReason = QStringLiteral("exit")};
    const StructuredResultFileContents resultFile{.resultText = QStringLiteral(R"({"outcome":"resolved"})"),
                                                  .state = StructuredResultFileState::present};
    LocalCodexInvocation invocation{.taskID = QStringLiteral("task-1"), .executionPath = QStringLiteral("new_task")};
    // Returns the same instant at each call, so telemetry parsed here a second time equals the
    // telemetry in the result.
    const WallClock clock = [] { return std::chrono::system_clock::time_point{}; };

    // The invocation names no model and no effort yet, and both are recorded as user_default. The
    // second call further down sets them and gets its own values back.
    const CodexResult defaults = makeCodexRunResult(invocation, process, resultFile, clock);
    EXPECT_EQ(defaults.model, QStringLiteral("user_default"));
    EXPECT_EQ(defaults.reasoningEffort, QStringLiteral("user_default"));
    EXPECT_EQ(defaults.sessionID, QStringLiteral("0199a213-81c0-7800-8aa1-bbab2a035a53"));
    // The expected lists come from the same parsers, so these lines show that the whole output was
    // passed on. The fixed count of 3 rules out that both sides are merely empty.
    EXPECT_EQ(defaults.executedCommands, parseExecutedCommands(process.standardOutput));
    EXPECT_EQ(defaults.commandTelemetry, parseCommandTelemetry(process.standardOutput, clock));
    EXPECT_EQ(defaults.commandTelemetry.size(), 3);
    EXPECT_EQ(defaults.standardError, QStringLiteral("warning"));
    EXPECT_EQ(defaults.terminationReason, QStringLiteral("exit"));
    EXPECT_EQ(defaults.resultJSON, resultFile.resultText);
    EXPECT_EQ(defaults.resultFileState, StructuredResultFileState::present);

    invocation.model = QStringLiteral("gpt-5");
    invocation.reasoningEffort = QStringLiteral("high");
    const CodexResult chosen = makeCodexRunResult(invocation, process, resultFile, clock);
    EXPECT_EQ(chosen.model, QStringLiteral("gpt-5"));
    EXPECT_EQ(chosen.reasoningEffort, QStringLiteral("high"));
}

TEST(CodexResult, KeepsNoCommandsOfAClaudeCodeRun)
{
    const CommandResult process{.status = 1,
                                .standardOutput = streamFixture("claude-resumed.jsonl"),
                                .terminationReason = QStringLiteral("exit")};
    // The empty braces stand for a result file without contents, whose state reads as missing. The
    // model and effort are passed in directly, as there is no Codex invocation to take them from.
    const CodexResult result =
        makeClaudeRunResult(process, {}, QStringLiteral("claude-sonnet"), QStringLiteral("medium"));
    EXPECT_EQ(result.sessionID, QStringLiteral("second-session"));
    EXPECT_TRUE(result.executedCommands.isEmpty());
    EXPECT_TRUE(result.commandTelemetry.isEmpty());
    // A run that exits with a non-zero status still gives a full record, session included, and
    // does not throw.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.resultFileState, StructuredResultFileState::missing);
    EXPECT_EQ(result.model, QStringLiteral("claude-sonnet"));
    EXPECT_EQ(result.reasoningEffort, QStringLiteral("medium"));
}
