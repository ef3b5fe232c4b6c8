#pragma once

#include "platform/Clock.h"
#include "platform/ProcessRunner.h"
#include "records/RecordCodec.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace corvane {

struct LocalCodexInvocation;

// What the service is told about a Codex launch for a task, right before the
// agent starts. Every field is always sent.
struct CodexLaunchTelemetry {
    QString taskId;
    QString executionPath;
    // The executable's file name only, never its folder.
    QString codexBinary;
    // The "--version" text, or "unavailable".
    QString codexVersion;
    QString sandboxMode;
    QString approvalPolicy;
    QString approvalReviewer;
    // The arguments with the worktree path masked.
    QList<QString> sanitizedArgv;
    QString configFingerprint;
    QString recordedAt;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("taskId", &CodexLaunchTelemetry::taskId),
            json::required("executionPath", &CodexLaunchTelemetry::executionPath),
            json::required("codexBinary", &CodexLaunchTelemetry::codexBinary),
            json::required("codexVersion", &CodexLaunchTelemetry::codexVersion),
            json::required("sandboxMode", &CodexLaunchTelemetry::sandboxMode),
            json::required("approvalPolicy", &CodexLaunchTelemetry::approvalPolicy),
            json::required("approvalReviewer", &CodexLaunchTelemetry::approvalReviewer),
            json::required("sanitizedArgv", &CodexLaunchTelemetry::sanitizedArgv),
            json::required("configFingerprint", &CodexLaunchTelemetry::configFingerprint),
            json::required("recordedAt", &CodexLaunchTelemetry::recordedAt),
        };
    }

    friend bool operator==(const CodexLaunchTelemetry &, const CodexLaunchTelemetry &) = default;
};

inline constexpr QStringView unavailableCodexVersion = u"unavailable";
inline constexpr QStringView maskedWorktreeArgument = u"<task-worktree>";
// The version query is a short child process; one that takes longer counts
// as unavailable rather than holding up the launch.
inline constexpr std::chrono::milliseconds codexVersionTimeLimit{5000};

// The arguments with each one that equals the worktree path exactly replaced
// by "<task-worktree>"; an argument merely holding the path stays.
QStringList maskedArguments(const QStringList &arguments, const QString &worktreePath);

// "fnv1a64-" and the 64-bit FNV-1a hash, in 16 lower-case hexadecimal digits,
// of the masked arguments joined by U+001F: the same flags in another
// worktree give the same fingerprint.
QString configFingerprint(const QStringList &arguments, const QString &worktreePath);

// The trimmed first 160 characters of what `executable --version` prints
// (both outputs as one stream), run with exactly `environment`; "unavailable"
// when it cannot start, exits with another status than 0, or passes
// `timeLimit`. Never throws.
QCoro::Task<QString> codexVersion(const ProcessRunner &runner, QString executable, ProcessEnvironment environment,
                                  std::chrono::milliseconds timeLimit = codexVersionTimeLimit);

// The launch record of a task's Codex invocation; none without a task id (a
// release resolution). Runs the version query on the caller's event loop.
QCoro::Task<std::optional<CodexLaunchTelemetry>> makeLaunchTelemetry(const ProcessRunner &runner,
                                                                     LocalCodexInvocation invocation,
                                                                     WallClock now = systemWallClock());

} // namespace corvane
