#pragma once

#include "local/execution/AgentEventStream.h"
#include "local/execution/StructuredResultFile.h"
#include "platform/Clock.h"
#include "platform/ProcessRunner.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <mutex>
#include <optional>

namespace corvane {

// The execution paths that name a launch in its telemetry.
inline constexpr QStringView releaseConflictResolutionExecutionPath = u"release_conflict_resolution";
inline constexpr QStringView newTaskExecutionPath = u"new_task";
inline constexpr QStringView reviewFeedbackExecutionPath = u"review_feedback";

// What a run reports as its model or effort when the invocation named none,
// leaving the choice to the agent's own settings.
inline constexpr QStringView userDefaultModelSetting = u"user_default";

// One launch of the Codex agent: everything needed to start it, and what its
// launch telemetry describes. Paths are absolute.
struct LocalCodexInvocation {
    // Absent for a release conflict resolution.
    std::optional<QString> taskID;
    QString executionPath;
    QString executable;
    QStringList arguments;
    QString worktree;
    // The child's whole environment.
    ProcessEnvironment environment;
    // The prompt in UTF-8, written to the agent's standard input.
    QByteArray input;
    std::optional<QString> model;
    std::optional<QString> reasoningEffort;

    friend bool operator==(const LocalCodexInvocation &, const LocalCodexInvocation &) = default;
};

// How one child process ended. `standardOutput` and `standardError` stand
// for the wire's "stdout" and "stderr" (macros of <cstdio> as member names).
struct CommandResult {
    // The exit status, or the signal number when a signal ended it.
    qint32 status = 0;
    QString standardOutput;
    QString standardError;
    // "exit" or "uncaught_signal".
    std::optional<QString> terminationReason;

    friend bool operator==(const CommandResult &, const CommandResult &) = default;
};

inline constexpr QStringView exitTerminationReason = u"exit";
inline constexpr QStringView uncaughtSignalTerminationReason = u"uncaught_signal";

// The result a termination notice delivers: the status and how the process
// ended, the outputs still empty (the launcher reads them to their ends).
CommandResult terminationResult(int status, ProcessTermination termination);

// The launcher's combined result of a run to the end: both outputs decoded
// as UTF-8 (invalid bytes replaced).
CommandResult commandResultOf(const ProcessResult &result);

// Hands a child process's result from its termination notice to the run
// that waits for it. One per launched process, shared by both sides (held by
// std::shared_ptr). finish() may be called from any thread; only the first
// delivery counts. value() resumes through the event loop of the thread that
// awaits it (which must run one), at once when the result is already there,
// and returns the same result to every later call. One waiter at a time; the
// state outlives its wait, which the shared ownership guarantees.
class ProcessState final {
public:
    ProcessState() = default;
    ProcessState(const ProcessState &) = delete;
    ProcessState &operator=(const ProcessState &) = delete;

    void finish(CommandResult result);
    QCoro::Task<CommandResult> value();

private:
    class Awaiter;

    std::mutex m_lock;
    std::optional<CommandResult> m_result;
    // The suspended waiter, while there is one.
    Awaiter *m_continuation = nullptr;
};

// What the run flow keeps of one finished agent run, for either agent.
struct CodexResult {
    QString standardOutput;
    QString standardError;
    qint32 status = 0;
    std::optional<QString> terminationReason;
    std::optional<QString> sessionID;
    // As read from the result file: compact JSON when present, the raw text
    // when malformed, empty when missing.
    QString resultJSON;
    StructuredResultFileState resultFileState = StructuredResultFileState::missing;
    // Both empty for Claude Code runs.
    QStringList executedCommands;
    QList<LocalCommandTelemetry> commandTelemetry;
    QString model;
    QString reasoningEffort;

    friend bool operator==(const CodexResult &, const CodexResult &) = default;
};

// A finished Codex run: commands, telemetry and the first thread id read from
// its output; the invocation's model and effort, or "user_default".
CodexResult makeCodexRunResult(const LocalCodexInvocation &invocation, const CommandResult &process,
                               const StructuredResultFileContents &resultFile,
                               const WallClock &now = systemWallClock());

// A finished Claude Code run: no commands or telemetry; the session id is the
// stream's last one; model and effort as the provider's invocation gave them.
CodexResult makeClaudeRunResult(const CommandResult &process, const StructuredResultFileContents &resultFile,
                                QString model, QString reasoningEffort);

} // namespace corvane
