/*
 * Turns a pending Codex launch into the record that describes it, keeping the task's worktree path
 * out wherever it stands as an argument of its own. The version query is awaited first; the record
 * is then filled in one step and stamped with the time after that wait. Argument list and
 * fingerprint both go through the same masking, so they describe the same text.
 */
#include "local/execution/CodexLaunchTelemetry.h"

#include "local/execution/AgentEventStream.h"
#include "local/execution/LocalAgentRunRecords.h"
#include "platform/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace corvane {

namespace {

constexpr quint64 fnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr quint64 fnvPrime = 0x100000001b3ULL;
constexpr qsizetype versionTextLimit = 160;

} // namespace

QStringList maskedArguments(const QStringList &arguments, const QString &worktreePath)
{
    QStringList masked;
    masked.reserve(arguments.size());
    for (const QString &argument : arguments)
        masked.append(argument == worktreePath ? maskedWorktreeArgument.toString() : argument);
    return masked;
}

QString configFingerprint(const QStringList &arguments, const QString &worktreePath)
{
    // The separator keeps argument boundaries in the hash: without it, {"ab", "c"} and {"a", "bc"}
    // would both hash as "abc".
    const QByteArray joined = maskedArguments(arguments, worktreePath).join(QChar(0x1f)).toUtf8();
    quint64 hash = fnvOffsetBasis;
    for (const char byte : joined) {
        // Where char is signed, byte 0xC3 would otherwise widen to 0xFFFFFFFFFFFFFFC3 and give
        // another hash.
        hash ^= quint64(static_cast<unsigned char>(byte));
        hash *= fnvPrime;
    }
    return QStringLiteral("fnv1a64-%1").arg(hash, 16, 16, QLatin1Char('0'));
}

// The runner is held by reference across the wait, so it must outlive the task; the other
// parameters live in the coroutine's frame.
QCoro::Task<QString> codexVersion(const ProcessRunner &runner, QString executable, ProcessEnvironment environment,
                                  std::chrono::milliseconds timeLimit)
{
    ProcessRequest request{
        .program = std::move(executable),
        .arguments = {QStringLiteral("--version")},
        .workingDirectory = QDir::rootPath(),
        .environment = std::move(environment),
        .mergeOutput = true,
        .timeout = timeLimit,
    };
    ProcessResult result;
    try {
        result = co_await runner.run(std::move(request));
    } catch (...) {
        // Not started, too slow or anything else: the launch goes ahead
        // without a version.
        co_return unavailableCodexVersion.toString();
    }
    if (!result.succeeded())
        co_return unavailableCodexVersion.toString();
    // Stateless makes a sequence cut off at the end an error. Undecodable output gives an empty
    // version, not "unavailable".
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(result.standardOutput);
    if (decoder.hasError())
        text.clear();
    // Trimmed before the cut, so leading blanks don't use up the limit.
    co_return text::graphemePrefix(text::trimmed(text), versionTextLimit);
}

QCoro::Task<std::optional<CodexLaunchTelemetry>> makeLaunchTelemetry(const ProcessRunner &runner,
                                                                     LocalCodexInvocation invocation, WallClock now)
{
    // Tested first, so no child process starts when there is nothing to record.
    if (!invocation.taskID)
        co_return std::nullopt;
    const QString version = co_await codexVersion(runner, invocation.executable, invocation.environment);
    CodexLaunchTelemetry telemetry{
        .taskId = *invocation.taskID,
        .executionPath = invocation.executionPath,
        .codexBinary = QFileInfo(invocation.executable).fileName(),
        .codexVersion = version,
        .sandboxMode = QStringLiteral("workspace-write"),
        .approvalPolicy = QStringLiteral("approve_for_me"),
        .approvalReviewer = QStringLiteral("automatic_review"),
        .sanitizedArgv = maskedArguments(invocation.arguments, invocation.worktree),
        .configFingerprint = configFingerprint(invocation.arguments, invocation.worktree),
        .recordedAt = iso8601Text(now()),
    };
    co_return telemetry;
}

} // namespace corvane
