#pragma once

#include "local/execution/AgentEventStream.h"
#include "local/execution/CodexLaunchTelemetry.h"
#include "records/LocalExecutionProviderKind.h"
#include "records/RecordCodec.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <chrono>
#include <exception>
#include <optional>

class QDebug;

namespace corvane {

// The records of a task run's exchange with the service: every report a run
// posts to the task's local-execution endpoint is a LocalExecutionRequest,
// told apart by its action, and answered by one of the response records
// below. Optional fields without a value are left out of the JSON, never
// sent as null. Plain values; any thread.

// The stages a run announces in its "progress" reports.
enum class LocalExecutionProgressStage { implementingFix, runningChecks };

constexpr std::array<WireCase<LocalExecutionProgressStage>, 2> wireCases(LocalExecutionProgressStage)
{
    return {{
        {LocalExecutionProgressStage::implementingFix, "implementing_fix"},
        {LocalExecutionProgressStage::runningChecks, "running_checks"},
    }};
}

// The line shown for a stage.
QString progressSummary(LocalExecutionProgressStage stage);

// What a finished agent process left behind, as the failure reports carry it.
struct LocalAgentProcessExit {
    QList<LocalCommandTelemetry> commandTelemetry;
    QString standardOutput;
    QString standardError;
    qint64 exitCode = 0; // a 32-bit status
    std::optional<QString> terminationReason; // "exit" or "uncaught_signal"

    friend bool operator==(const LocalAgentProcessExit &, const LocalAgentProcessExit &) = default;
};

// The body of every task report.
struct LocalExecutionRequest {
    QString action;
    // The result file's text as the result reader gave it.
    std::optional<QString> resultJSON;
    std::optional<QList<QString>> changedFiles;
    std::optional<QList<QString>> executedCommands;
    std::optional<QList<LocalCommandTelemetry>> commandTelemetry;
    std::optional<bool> alreadySatisfiedEvidenceVerified;
    std::optional<QString> branch;
    std::optional<QString> headSha;
    std::optional<QString> baseSha;
    std::optional<QString> feedback;
    // "stdout" and "stderr" on the wire; both names are macros of <cstdio>.
    std::optional<QString> standardOutput;
    std::optional<QString> standardError;
    std::optional<qint64> exitCode; // a 32-bit status
    std::optional<QString> terminationReason;
    std::optional<QString> structuredResultFailure;
    std::optional<QString> model;
    std::optional<QString> reasoningEffort;
    std::optional<QString> sessionId;
    std::optional<QString> startedAt;   // UTC, whole seconds, "Z"
    std::optional<QString> completedAt; // the same form
    std::optional<qint64> durationMs;
    std::optional<QString> worktreePath;
    std::optional<QString> resultPath;
    std::optional<QString> stage;
    std::optional<QString> summary;
    // Part of the format; no report of this client fills it.
    std::optional<QString> command;
    std::optional<QString> reason;
    std::optional<QString> failureCategory;
    std::optional<QString> failureStage;
    std::optional<LocalExecutionProviderKind> provider;
    std::optional<CodexLaunchTelemetry> launchTelemetry;

    static constexpr QStringView connectionRequiredFormat = u"Connect %1 to run this task locally.";
    static constexpr QStringView noProviderConnectedReason = u"Connect a coding agent to run this task locally.";
    static constexpr QStringView cancelledReason = u"Local Codex execution was cancelled.";
    // A run failure's reason keeps the end of the error's description, where
    // the failing step usually says what went wrong.
    static constexpr qsizetype runFailureReasonLength = 1500;

    // "start": a run begins with the provider chosen for it.
    static LocalExecutionRequest start(LocalExecutionProviderKind provider);
    // "start_feedback": the review feedback, trimmed of white space and line breaks.
    static LocalExecutionRequest startFeedback(const QString &feedback);
    // "connection_required" for the provider the service named, or, with
    // none, for a run that found no connected provider at all.
    static LocalExecutionRequest connectionRequired(std::optional<LocalExecutionProviderKind> provider);
    static LocalExecutionRequest progress(LocalExecutionProgressStage stage);
    // "prompt": the worktree and the result file path inside it.
    static LocalExecutionRequest prompt(const QString &worktreePath);
    // "launch": the launch record alone.
    static LocalExecutionRequest launch(CodexLaunchTelemetry telemetry);
    static LocalExecutionRequest cancel();
    static LocalExecutionRequest reconcileRestart();

    // "fail" after the agent process ended with a non-zero status. `reason`
    // is the failure text (processFailureReason, or a fixed sentence for
    // Claude Code); a local-environment problem named in it makes the
    // failure an environment one.
    static LocalExecutionRequest processFailure(const LocalAgentProcessExit &exit, const QString &reason,
                                                LocalExecutionProviderKind provider);
    // "fail" after the agent ended with status 0 and its structured result
    // was rejected with `category`.
    static LocalExecutionRequest resultFailure(const LocalAgentProcessExit &exit, const QString &resultJSON,
                                               const QList<QString> &changedFiles, const QString &baseSha,
                                               const QString &category, LocalExecutionProviderKind provider);
    // "fail" for any other error of a run.
    static LocalExecutionRequest runFailure(const std::exception &error);

    static constexpr auto jsonFields()
    {
        using R = LocalExecutionRequest;
        return std::tuple{
            json::required("action", &R::action),
            json::optional("resultJSON", &R::resultJSON),
            json::optional("changedFiles", &R::changedFiles),
            json::optional("executedCommands", &R::executedCommands),
            json::optional("commandTelemetry", &R::commandTelemetry),
            json::optional("alreadySatisfiedEvidenceVerified", &R::alreadySatisfiedEvidenceVerified),
            json::optional("branch", &R::branch),
            json::optional("headSha", &R::headSha),
            json::optional("baseSha", &R::baseSha),
            json::optional("feedback", &R::feedback),
            json::optional("stdout", &R::standardOutput),
            json::optional("stderr", &R::standardError),
            json::optional("exitCode", &R::exitCode),
            json::optional("terminationReason", &R::terminationReason),
            json::optional("structuredResultFailure", &R::structuredResultFailure),
            json::optional("model", &R::model),
            json::optional("reasoningEffort", &R::reasoningEffort),
            json::optional("sessionId", &R::sessionId),
            json::optional("startedAt", &R::startedAt),
            json::optional("completedAt", &R::completedAt),
            json::optional("durationMs", &R::durationMs),
            json::optional("worktreePath", &R::worktreePath),
            json::optional("resultPath", &R::resultPath),
            json::optional("stage", &R::stage),
            json::optional("summary", &R::summary),
            json::optional("command", &R::command),
            json::optional("reason", &R::reason),
            json::optional("failureCategory", &R::failureCategory),
            json::optional("failureStage", &R::failureStage),
            json::optional("provider", &R::provider),
            json::optional("launchTelemetry", &R::launchTelemetry),
        };
    }

    friend bool operator==(const LocalExecutionRequest &, const LocalExecutionRequest &) = default;
};

// The agent's standard error and then its standard output, each trimmed,
// empty ones left out, joined by a line feed.
QString processFailureReason(const QString &standardError, const QString &standardOutput);

// Whole milliseconds from `start` to `end`, the fraction cut off.
qint64 durationMilliseconds(std::chrono::system_clock::time_point start, std::chrono::system_clock::time_point end);

// The service's answer to "start" and "start_feedback": the run's parameters.
// `gitToken` is a secret: it never goes into a log, an error sentence or a
// debug print (streaming the record to QDebug leaves it out).
struct StartResponse {
    struct Repository {
        QString id;
        QString fullName;
        QString cloneUrl;

        static constexpr auto jsonFields()
        {
            return std::tuple{
                json::required("id", &Repository::id),
                json::required("fullName", &Repository::fullName),
                json::required("cloneUrl", &Repository::cloneUrl),
            };
        }

        friend bool operator==(const Repository &, const Repository &) = default;
    };

    bool ok = false; // required; its value is not acted upon
    QString taskId;
    QString runId;
    QString jobId;
    // Worked on and pushed to.
    QString branch;
    // Where an ordinary run starts.
    QString baseBranch;
    // The head a feedback run expects to find.
    std::optional<QString> headSha;
    // The work mode: "standard", "deep" or "design".
    std::optional<QString> mode;
    LocalExecutionProviderKind provider = LocalExecutionProviderKind::codex;
    // An agent session to resume.
    std::optional<QString> providerSessionId;
    Repository repository;
    // For the run's clone, fetch and push only.
    QString gitToken;

    static constexpr auto jsonFields()
    {
        using R = StartResponse;
        return std::tuple{
            json::required("ok", &R::ok),
            json::required("taskId", &R::taskId),
            json::required("runId", &R::runId),
            json::required("jobId", &R::jobId),
            json::required("branch", &R::branch),
            json::required("baseBranch", &R::baseBranch),
            json::optional("headSha", &R::headSha),
            json::optional("mode", &R::mode),
            json::required("provider", &R::provider),
            json::optional("providerSessionId", &R::providerSessionId),
            json::required("repository", &R::repository),
            json::required("gitToken", &R::gitToken),
        };
    }

    friend bool operator==(const StartResponse &, const StartResponse &) = default;
};

QDebug operator<<(QDebug debug, const StartResponse &response);

// The answer to "prompt".
struct PromptResponse {
    bool ok = false; // required; not acted upon
    // The whole text the agent receives on standard input.
    QString prompt;
    // The result file path as the service records it.
    QString resultPath;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("ok", &PromptResponse::ok),
            json::required("prompt", &PromptResponse::prompt),
            json::required("resultPath", &PromptResponse::resultPath),
        };
    }

    friend bool operator==(const PromptResponse &, const PromptResponse &) = default;
};

// The answer to "complete"; required, then not used.
struct CompleteResponse {
    bool ok = false;
    QString state;
    std::optional<QString> pullRequestUrl;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("ok", &CompleteResponse::ok),
            json::required("state", &CompleteResponse::state),
            json::optional("pullRequestUrl", &CompleteResponse::pullRequestUrl),
        };
    }

    friend bool operator==(const CompleteResponse &, const CompleteResponse &) = default;
};

// The answer to every other task report: any JSON object.
struct EmptyResponse {
    std::optional<bool> ok;

    static constexpr auto jsonFields() { return std::tuple{json::optional("ok", &EmptyResponse::ok)}; }

    friend bool operator==(const EmptyResponse &, const EmptyResponse &) = default;
};

} // namespace corvane
