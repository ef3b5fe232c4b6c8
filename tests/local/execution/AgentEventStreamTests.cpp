#include "local/execution/AgentEventStream.h"

#include "support/Printers.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

QString streamFixture(const char *name)
{
    QFile file(QStringLiteral(CORVANE_EXECUTION_FIXTURES "/streams/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name;
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// A clock that moves one second further at every reading, from
// 2025-01-02T03:04:05Z, so a test sees which reading a time came from.
struct SteppingClock {
    std::chrono::system_clock::time_point next =
        std::chrono::sys_days{std::chrono::year{2025} / 1 / 2} + 3h + 4min + 5s;

    WallClock clock()
    {
        return [this] {
            const auto now = next;
            next += 1s;
            return now;
        };
    }
};

QString joined(std::initializer_list<const char *> lines)
{
    QString text;
    for (const char *line : lines)
        text += QString::fromUtf8(line) + u'\n';
    return text;
}

} // namespace

TEST(AgentEventStream, ReadsACodexRunWithItsCommandsTelemetryAndThread)
{
    const QString output = streamFixture("codex-run.jsonl");
    SteppingClock time;

    const QString npmTest = QStringLiteral("bash -lc 'npm test'");
    const QString sed = QStringLiteral("bash -lc \"sed -n '1,40p' src/app.ts\"");
    EXPECT_EQ(parseExecutedCommands(output), (QStringList{npmTest, sed}));
    EXPECT_EQ(parseCodexSessionID(output), QStringLiteral("0199a213-81c0-7800-8aa1-bbab2a035a53"));

    // Each start is recorded when it is read and its finish takes it over;
    // the stream names no times, so each finish is the next clock reading.
    const QList<LocalCommandTelemetry> expected{
        {.command = npmTest,
         .exitCode = 1,
         .standardOutput = QStringLiteral("1 failing\n"),
         .startedAt = QStringLiteral("2025-01-02T03:04:05Z"),
         .completedAt = QStringLiteral("2025-01-02T03:04:06Z")},
        {.command = sed,
         .exitCode = 0,
         .standardOutput = QStringLiteral("export const answer = 41;\n"),
         .startedAt = QStringLiteral("2025-01-02T03:04:07Z"),
         .completedAt = QStringLiteral("2025-01-02T03:04:08Z")},
        {.command = npmTest,
         .exitCode = 0,
         .standardOutput = QStringLiteral("all passing\n"),
         .startedAt = QStringLiteral("2025-01-02T03:04:09Z"),
         .completedAt = QStringLiteral("2025-01-02T03:04:10Z")},
    };
    EXPECT_EQ(parseCommandTelemetry(output, time.clock()), expected);
}

TEST(AgentEventStream, FindsNothingInOutputWithoutEvents)
{
    const QString output = QStringLiteral("Reading prompt from stdin...\n\n[1, 2]\n\"text\"\n{\"type\": \"command_exec\n42\n");
    EXPECT_TRUE(parseExecutedCommands(output).isEmpty());
    EXPECT_TRUE(parseCommandTelemetry(output).isEmpty());
    EXPECT_EQ(parseCodexSessionID(output), std::nullopt);
    EXPECT_EQ(parseClaudeSessionID(output), std::nullopt);
}

TEST(AgentEventStream, ReadsTheSessionOfEachAgentFromItsOwnEnd)
{
    struct Case {
        const char *name;
        QString output;
        std::optional<QString> codex;
        std::optional<QString> claude;
    };
    const Case cases[] = {
        {"a Claude Code run", streamFixture("claude-run.jsonl"), std::nullopt,
         QStringLiteral("5d7e9a3c-41f2-4b8e-9c61-0a2f3b4c5d6e")},
        // The last line's empty id is passed over for the one before it.
        {"a resumed Claude Code run", streamFixture("claude-resumed.jsonl"), std::nullopt,
         QStringLiteral("second-session")},
        // Codex takes the first thread id, even an empty one; a number is no id.
        {"thread ids", joined({R"({"type":"x","thread_id":7})", R"({"type":"thread.started","thread_id":""})",
                               R"({"type":"thread.started","thread_id":"later"})"}),
         QString(), std::nullopt},
        {"session ids that are no text", joined({R"({"session_id":"kept"})", R"({"session_id":null})",
                                                 R"({"session_id":{"id":"x"}})"}),
         std::nullopt, QStringLiteral("kept")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseCodexSessionID(c.output), c.codex);
        EXPECT_EQ(parseClaudeSessionID(c.output), c.claude);
    }
}

TEST(AgentEventStream, ReadsTheExitCodeOfAFinishInEachShape)
{
    struct Case {
        const char *exitField;
        std::optional<qint64> exitCode;
    };
    const Case cases[] = {
        {R"("exit_code":null)", std::nullopt}, // still a finish
        {R"("exit_code":2)", 2},
        {R"("exit_code":-9)", -9},
        {R"("exit_code":1.9)", 1},
        {R"("exit_code":"-3")", -3},
        {R"("exit_code":"+7")", 7},
        {R"("exit_code":"-2147483648")", qint64(-2147483648LL)},
        {R"("exit_code":"2147483648")", std::nullopt},
        {R"("exit_code":"1.0")", std::nullopt},
        {R"("exit_code":" 1")", std::nullopt},
        {R"("exit_code":"1 ")", std::nullopt},
        {R"("exit_code":"-")", std::nullopt},
        {R"("exit_code":"")", std::nullopt},
        {R"("exit_code":"١")", std::nullopt}, // a digit of another script
        {R"("exit_code":true)", std::nullopt},
        {R"("exitCode":5)", 5},
        {R"("exit_code":null,"exitCode":5)", std::nullopt}, // the first key present wins
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exitField);
        const QString line = QStringLiteral(R"({"type":"item.updated","item":{"type":"command_execution","command":"make",%1}})")
                                 .arg(QString::fromUtf8(c.exitField));
        const QList<LocalCommandTelemetry> records = parseCommandTelemetry(line);
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].exitCode, c.exitCode);
    }
}

TEST(AgentEventStream, JudgesWhichEventsAreCommandStartsAndFinishes)
{
    struct Case {
        const char *name;
        QString output;
        QStringList commands;
        QList<LocalCommandTelemetry> records;
    };
    const QString make = QStringLiteral("make");
    const QString at5 = QStringLiteral("2025-01-02T03:04:05Z");
    const QString at6 = QStringLiteral("2025-01-02T03:04:06Z");
    const Case cases[] = {
        {"a finish by its phase, with the times the stream gives",
         joined({R"({"type":"item.started","timestamp":"T0","item":{"type":"command_execution","command":"make"}})",
                 R"({"type":"item.completed","timestamp":"T9","item":{"type":"command_execution","command":"make","completed_at":"T1","stdout":"out","output":"other","stderr_output":"err"}})"}),
         {make},
         {{.command = make,
           .standardOutput = QStringLiteral("out"),
           .standardError = QStringLiteral("err"),
           .startedAt = QStringLiteral("T0"),
           .completedAt = QStringLiteral("T1")}}},
        {"a finish by its status, its own start time before the stored one",
         joined({R"({"type":"x","item":{"type":"command_execution","command":"make","status":"running","startedAt":"S1"}})",
                 R"({"type":"x","startedAt":"R2","item":{"type":"command_execution","command":"make","status":"completed","error":"boom"}})"}),
         {make},
         {{.command = make, .standardError = QStringLiteral("boom"), .startedAt = QStringLiteral("R2"), .completedAt = at5}}},
        {"a finish that never started has no start time",
         joined({R"({"type":"item.completed","item":{"type":"command_execution","command":"make","exit_code":0}})"}),
         {make},
         {{.command = make, .exitCode = 0, .completedAt = at5}}},
        {"a start alone makes no record",
         joined({R"({"type":"item.started","item":{"type":"command_execution","command":"make"}})"}), {make}, {}},
        {"an item that is no object leaves the event to be judged on its own keys",
         joined({R"({"type":"command.finished","item":"make","command":"make","exit_code":3,"timestamp":"R"})"}),
         {make},
         {{.command = make, .exitCode = 3, .completedAt = QStringLiteral("R")}}},
        {"an empty item, another kind of item, an empty command: skipped",
         joined({R"({"type":"item.completed","item":{},"command":"make","exit_code":0})",
                 R"({"type":"item.completed","item":{"type":"agent_message","command":"make","exit_code":0}})",
                 R"({"type":"item.completed","item":{"type":"command_execution","command":"","exit_code":0}})",
                 R"({"type":"item.completed","item":{"type":"command_execution","command":["make"],"exit_code":0}})",
                 R"({"type":"item.completed","item":{"type":"Command_execution","command":"make","exit_code":0}})"}),
         {}, {}},
        {"the same finish twice is one record; at another time it is another",
         joined({R"({"type":"item.completed","item":{"type":"command_execution","command":"make","exit_code":0,"completed_at":"T1"}})",
                 R"({"type":"item.completed","item":{"type":"command_execution","command":"make","exit_code":0,"completed_at":"T1"}})",
                 R"({"type":"item.completed","item":{"type":"command_execution","command":"make","exit_code":0,"completed_at":"T2"}})",
                 R"({"type":"item.completed","item":{"type":"command_execution","command":"make","exit_code":null,"completed_at":"T2"}})",
                 R"({"type":"item.completed","item":{"type":"command_execution","command":"make","exit_code":"x","completed_at":"T2"}})"}),
         {make},
         {{.command = make, .exitCode = 0, .completedAt = QStringLiteral("T1")},
          {.command = make, .exitCode = 0, .completedAt = QStringLiteral("T2")},
          {.command = make, .completedAt = QStringLiteral("T2")}}},
        {"keys spelled with escapes are the same keys",
         joined({R"({"type":"item.completed","item":{"type":"\u0063ommand_execution","\u0063ommand":"make","exit_code":0}})"}),
         {make},
         {{.command = make, .exitCode = 0, .completedAt = at5}}},
        {"a stored start serves its command's next finish only",
         joined({R"({"type":"item.started","item":{"type":"command_execution","command":"make"}})",
                 R"({"type":"item.completed","item":{"type":"command_execution","command":"make","exit_code":0}})",
                 R"({"type":"item.completed","item":{"type":"command_execution","command":"make","exit_code":1}})"}),
         {make},
         {{.command = make, .exitCode = 0, .startedAt = at5, .completedAt = at6},
          {.command = make, .exitCode = 1, .completedAt = QStringLiteral("2025-01-02T03:04:07Z")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SteppingClock time;
        EXPECT_EQ(parseExecutedCommands(c.output), c.commands);
        EXPECT_EQ(parseCommandTelemetry(c.output, time.clock()), c.records);
    }
}

TEST(AgentEventStream, KeepsEightyCommandRecordsAndReadsNoFurther)
{
    QString output;
    for (int i = 1; i <= 81; ++i)
        output += QStringLiteral(R"({"type":"item.completed","item":{"type":"command_execution","command":"step %1","exit_code":0}})"
                                 "\n")
                      .arg(i);
    // Nothing after the 80th record counts, not even a command not seen before.
    output += QStringLiteral(R"({"type":"item.completed","item":{"type":"command_execution","command":"late","exit_code":0}})");

    const QList<LocalCommandTelemetry> records = parseCommandTelemetry(output);
    ASSERT_EQ(records.size(), 80);
    EXPECT_EQ(records.first().command, QStringLiteral("step 1"));
    EXPECT_EQ(records.last().command, QStringLiteral("step 80"));
    // The list of commands has no limit.
    EXPECT_EQ(parseExecutedCommands(output).size(), 82);
}

TEST(AgentEventStream, EncodesATelemetryRecordWithTheWireKeys)
{
    const LocalCommandTelemetry record{.command = QStringLiteral("ls"),
                                       .exitCode = -1,
                                       .standardOutput = QStringLiteral("a"),
                                       .standardError = QStringLiteral("b"),
                                       .completedAt = QStringLiteral("T")};
    EXPECT_EQ(json::encode(record), QByteArray(R"({"command":"ls","exitCode":-1,"stdout":"a","stderr":"b","completedAt":"T"})"));
}
