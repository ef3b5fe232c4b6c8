// The readers of both agents' event streams (Codex's "--json" lines and
// Claude Code's "stream-json" lines), on any text, as an agent that went
// wrong may write it.
//
// Oracle: the executed commands are non-empty and each listed once; the
// telemetry holds at most its limit of records, each with a non-empty
// command, a completion time, a 32-bit exit code where there is one, and
// encodes and decodes back into itself; the session ids, read twice, agree.

#include "FuzzSupport.h"

#include "local/execution/AgentEventStream.h"

#include <QSet>

#include <chrono>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    corvane::fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    const QString output = fuzz::text(data, size);

    const QStringList commands = parseExecutedCommands(output);
    const QSet<QString> distinct(commands.cbegin(), commands.cend());
    fuzz::check(distinct.size() == commands.size(), "a command is listed twice");
    for (const QString &command : commands)
        fuzz::check(!command.isEmpty(), "an empty command is listed");

    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    const QList<LocalCommandTelemetry> telemetry = parseCommandTelemetry(output, [now] { return now; });
    fuzz::check(telemetry.size() <= maximumCommandTelemetryCount, "more command records than the limit");
    for (const LocalCommandTelemetry &record : telemetry) {
        const QString where = fuzz::printable(record.command);
        fuzz::check(!record.command.isEmpty(), "a command record without a command");
        fuzz::check(record.completedAt.has_value(), "a command record without its completion time", where);
        if (record.exitCode)
            fuzz::check(*record.exitCode >= std::numeric_limits<qint32>::min()
                            && *record.exitCode <= std::numeric_limits<qint32>::max(),
                        "an exit code outside 32 bits", where);
        try {
            fuzz::check(json::decode<LocalCommandTelemetry>(json::encode(record)) == record,
                        "a command record does not survive its own encoding", where);
        } catch (...) {
            fuzz::failUnexpected("a command record's encoding");
        }
    }

    fuzz::check(parseCodexSessionID(output) == parseCodexSessionID(output), "the Codex session id differs");
    const std::optional<QString> claude = parseClaudeSessionID(output);
    fuzz::check(!claude || !claude->isEmpty(), "an empty Claude Code session id");
    return 0;
}
