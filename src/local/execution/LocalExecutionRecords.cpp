/*
 * Builds the report bodies of a task run, plus the small texts and numbers that go into them. Each
 * factory sets the action and just the fields that belong to it; the rest stay without a value.
 * Failures take one of three routes: the agent process failed, its structured result was rejected,
 * or some other exception ended the run. The first two copy the process output and name the
 * provider, while the third has only the exception to go by.
 */
#include "local/execution/LocalExecutionRecords.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "local/execution/StructuredResultFile.h"
#include "platform/Text.h"

#include <QDebug>
#include <QTextBoundaryFinder>

namespace corvane {

namespace {

// The last `count` user-perceived characters; a shorter text is kept whole.
QString graphemeSuffix(const QString &text, qsizetype count)
{
    // The finder starts at the beginning of the text, so it is moved to the end and then steps
    // back one grapheme at a time, which never splits a surrogate pair or a combined character.
    // With "abc" and a count of 2, start goes 3, 2, 1 and the result is "bc". A count of 0 gives
    // an empty text.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    boundaries.toEnd();
    qsizetype start = text.size();
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype previous = boundaries.toPreviousBoundary();
        // The finder answers -1 once it is already at the beginning; start is then 0 and the whole
        // text is returned.
        if (previous < 0)
            break;
        start = previous;
    }
    return text.mid(start);
}

QString failureStageOf(LocalExecutionProviderKind provider)
{
    return QStringLiteral("local_") + wireValue(provider);
}

} // namespace

QString progressSummary(LocalExecutionProgressStage stage)
{
    // There is no default label, so a compiler can warn when a new stage lacks its line. A value
    // outside the enumerators gives a null string.
    switch (stage) {
    case LocalExecutionProgressStage::implementingFix:
        return QStringLiteral("Corvane is making the change");
    case LocalExecutionProgressStage::runningChecks:
        return QStringLiteral("Running checks");
    }
    return {};
}

LocalExecutionRequest LocalExecutionRequest::start(LocalExecutionProviderKind provider)
{
    return {.action = QStringLiteral("start"), .provider = provider};
}

LocalExecutionRequest LocalExecutionRequest::startFeedback(const QString &feedback)
{
    return {.action = QStringLiteral("start_feedback"), .feedback = text::trimmed(feedback)};
}

LocalExecutionRequest LocalExecutionRequest::connectionRequired(std::optional<LocalExecutionProviderKind> provider)
{
    if (!provider)
        return {.action = QStringLiteral("connection_required"), .reason = noProviderConnectedReason.toString()};
    // Designated initialisers must follow the order in which the record declares its fields, here
    // reason before provider; moving a field in the record can stop these factories from
    // compiling.
    return {.action = QStringLiteral("connection_required"),
            .reason = connectionRequiredFormat.toString().arg(displayName(*provider)),
            .provider = provider};
}

LocalExecutionRequest LocalExecutionRequest::progress(LocalExecutionProgressStage stage)
{
    return {.action = QStringLiteral("progress"), .stage = wireValue(stage), .summary = progressSummary(stage)};
}

LocalExecutionRequest LocalExecutionRequest::prompt(const QString &worktreePath)
{
    // The result path is derived from the same worktree path that is sent, so the two fields
    // cannot disagree.
    return {.action = QStringLiteral("prompt"),
            .worktreePath = worktreePath,
            .resultPath = structuredResultFilePath(worktreePath)};
}

LocalExecutionRequest LocalExecutionRequest::launch(CodexLaunchTelemetry telemetry)
{
    return {.action = QStringLiteral("launch"), .launchTelemetry = std::move(telemetry)};
}

LocalExecutionRequest LocalExecutionRequest::cancel()
{
    return {.action = QStringLiteral("cancel"), .reason = cancelledReason.toString()};
}

LocalExecutionRequest LocalExecutionRequest::reconcileRestart()
{
    return {.action = QStringLiteral("reconcile_restart")};
}

LocalExecutionRequest LocalExecutionRequest::processFailure(const LocalAgentProcessExit &exit, const QString &reason,
                                                            LocalExecutionProviderKind provider)
{
    // One test of the reason decides both category and stage, which keeps them paired:
    // "environment_unavailable" goes with "local_environment", and "code_execution" with "local_"
    // plus the provider's wire value. The structured result failure is the same for either outcome
    // and for every provider.
    const bool environment = isEnvironmentFailure(reason);
    return {.action = QStringLiteral("fail"),
            .commandTelemetry = exit.commandTelemetry,
            .standardOutput = exit.standardOutput,
            .standardError = exit.standardError,
            .exitCode = exit.exitCode,
            .terminationReason = exit.terminationReason,
            .structuredResultFailure = StructuredResultFailure::codexProcessFailed.toString(),
            .reason = reason,
            .failureCategory = environment ? QStringLiteral("environment_unavailable") : QStringLiteral("code_execution"),
            .failureStage = environment ? QStringLiteral("local_environment") : failureStageOf(provider),
            .provider = provider};
}

LocalExecutionRequest LocalExecutionRequest::resultFailure(const LocalAgentProcessExit &exit, const QString &resultJSON,
                                                           const QList<QString> &changedFiles, const QString &baseSha,
                                                           const QString &category, LocalExecutionProviderKind provider)
{
    // The exit code is written as a fixed 0 and not taken from `exit`, so this may be used only
    // when the agent ended with status 0. The category is sent twice, as it is and turned into a
    // sentence for the reason.
    return {.action = QStringLiteral("fail"),
            .resultJSON = resultJSON,
            .changedFiles = changedFiles,
            .commandTelemetry = exit.commandTelemetry,
            .baseSha = baseSha,
            .standardOutput = exit.standardOutput,
            .standardError = exit.standardError,
            .exitCode = 0,
            .terminationReason = exit.terminationReason,
            .structuredResultFailure = category,
            .reason = structuredResultFailureMessage(category, provider),
            .failureCategory = QStringLiteral("structured_result"),
            .failureStage = failureStageOf(provider),
            .provider = provider};
}

LocalExecutionRequest LocalExecutionRequest::runFailure(const std::exception &error)
{
    // Category and stage stay absent unless the check below recognises the error. A description of
    // 1600 characters loses its first 100.
    LocalExecutionRequest request{.action = QStringLiteral("fail"),
                                  .reason = graphemeSuffix(describeError(error), runFailureReasonLength)};
    // The pointer form of the cast gives null for any other exception type instead of throwing, so
    // such errors keep the plain report.
    const auto *local = dynamic_cast<const LocalCodexExecutionError *>(&error);
    if (local && local->kind() == LocalCodexExecutionError::Kind::environmentUnavailable) {
        // Whatever the provider: the environment, not the agent, failed.
        request.failureCategory = QStringLiteral("environment_unavailable");
        request.failureStage = QStringLiteral("local_codex");
    }
    return request;
}

QString processFailureReason(const QString &standardError, const QString &standardOutput)
{
    QStringList parts;
    // Trimming comes before the emptiness test, so output of nothing but white space adds no stray
    // line feed: "boom\n" and " " give "boom". Two empty outputs give an empty text.
    for (const QString &part : {text::trimmed(standardError), text::trimmed(standardOutput)}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(u'\n');
}

qint64 durationMilliseconds(std::chrono::system_clock::time_point start, std::chrono::system_clock::time_point end)
{
    // duration_cast truncates toward zero.
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
}

QDebug operator<<(QDebug debug, const StartResponse &response)
{
    // The saver restores the caller's stream settings on return; without it, nospace would also
    // affect whatever is streamed afterwards. The fields are listed by hand, so a new one is
    // printed only once it is added here.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "StartResponse(taskId: " << response.taskId << ", runId: " << response.runId
                    << ", jobId: " << response.jobId << ", branch: " << response.branch
                    << ", baseBranch: " << response.baseBranch << ", provider: " << wireValue(response.provider)
                    << ", repository: " << response.repository.fullName << ')';
    return debug;
}

} // namespace corvane
