#pragma once

#include "platform/Clock.h"
#include "records/RecordCodec.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace corvane {

// One command an agent ran, as its event stream reported the command's
// finish. The wire keys "stdout" and "stderr" cannot be member names here
// (both are macros of <cstdio>), so the members say it in full.
struct LocalCommandTelemetry {
    // Never empty.
    QString command;
    // A 32-bit status.
    std::optional<qint64> exitCode;
    std::optional<QString> standardOutput;
    std::optional<QString> standardError;
    std::optional<QString> startedAt;
    // Always set by the readers below; optional on the wire.
    std::optional<QString> completedAt;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("command", &LocalCommandTelemetry::command),
            json::optional("exitCode", &LocalCommandTelemetry::exitCode),
            json::optional("stdout", &LocalCommandTelemetry::standardOutput),
            json::optional("stderr", &LocalCommandTelemetry::standardError),
            json::optional("startedAt", &LocalCommandTelemetry::startedAt),
            json::optional("completedAt", &LocalCommandTelemetry::completedAt),
        };
    }

    friend bool operator==(const LocalCommandTelemetry &, const LocalCommandTelemetry &) = default;
};

// The readers of the agents' standard-output event streams: one JSON object
// per line (Codex's "--json", Claude Code's "stream-json"); any other line is
// skipped. They run after the agent has ended, keep no state between calls
// and may run on any thread.

// At most this many command records are kept; the stream after the record
// that reaches it is not read.
inline constexpr qsizetype maximumCommandTelemetryCount = 80;

// The command lines of the command events, each once, at its first position.
QStringList parseExecutedCommands(QStringView output);

// One record per finished command (at most 80), repeats of the same command,
// end time and exit code dropped. Times the stream does not give are `now`.
QList<LocalCommandTelemetry> parseCommandTelemetry(QStringView output, const WallClock &now = systemWallClock());

// Codex: the "thread_id" text of the first line that has one, even empty.
std::optional<QString> parseCodexSessionID(QStringView output);

// Claude Code: the last non-empty "session_id" text of the stream.
std::optional<QString> parseClaudeSessionID(QStringView output);

// An instant in the form the service's timestamps take here: UTC, whole
// seconds, "Z" (2025-01-02T03:04:05Z).
QString iso8601Text(std::chrono::system_clock::time_point instant);

} // namespace corvane
