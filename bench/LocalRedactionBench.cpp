// Redacting a completion report whose agent output is 20 MB, as every report
// passes through RedactedLocalPayload before it is posted; beside the text
// passes alone over the same output and the plain encoding of the report, so
// that the share of each step shows.
#include "local/common/LocalSecretRedactor.h"
#include "local/common/RedactedLocalPayload.h"
#include "local/execution/LocalExecutionRecords.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// Times three stages over one shared completion report: redaction through to the posted JSON, the
// text passes alone, and the plain encoding. The report is built once, on first use, and each
// benchmark takes its reference before its timed loop, so generating the large output is not
// measured. The report stays const, so every iteration starts from the same unredacted text. Byte
// totals are set after the loops, which keeps the sizing work out of the timings too.
constexpr qsizetype outputSize = 20 * 1000 * 1000;

// A Codex run's standard output: command events with their output, now and
// then a secret of the kinds the passes look for.
QString agentOutput()
{
    // The size counts UTF-16 units, and since the text is plain ASCII it equals the UTF-8 byte
    // count. The loop checks the size only between rounds, so the last round can overshoot by a
    // few hundred characters; the extra 4096 in the reserve absorbs that without a reallocation.
    QString output;
    output.reserve(outputSize + 4096);
    output += QStringLiteral(R"({"type":"thread.started","thread_id":"0199a213-81c0-7800-8aa1-bbab2a035a53"})" "\n");
    for (int item = 0; output.size() < outputSize; ++item) {
        // Inside the raw strings \n stays a backslash and an n, a JSON escape; only the separate
        // "\n" ends the line. Each event therefore remains one line of JSON.
        output += QStringLiteral(
                      R"({"type":"item.completed","item":{"id":"item_%1","type":"command_execution","command":"bash -lc 'npm test'",)"
                      R"("aggregated_output":"PASS src/cart.test.ts\n  cart total adds up (3 ms)\nTests: 12 passed, 12 total\n",)"
                      R"("exit_code":0,"status":"completed"}})"
                      "\n")
                      .arg(item);
        // Items 0, 50, 100 and so on add a message holding a bearer header, a URL with a password
        // and a token assignment. Item 0 counts, so even a very short output would contain
        // secrets.
        if (item % 50 == 0) {
            output += QStringLiteral(
                R"({"type":"item.completed","item":{"id":"item_%1","type":"agent_message","text":"curl -H 'Authorization: Bearer abc.def' )"
                R"(https://deploy:pw@example.com/hook and GITHUB_TOKEN=ghp_0123456789abcdef"}})"
                "\n")
                          .arg(item);
        }
        output += QStringLiteral(
            R"({"type":"item.completed","item":{"id":"item_%1","type":"reasoning","text":"**Checking the total** The cart adds tax after the discount."}})"
            "\n")
                      .arg(item);
    }
    return output;
}

const LocalExecutionRequest &completionReport()
{
    // A function-local static, because the library may call a benchmark function several times
    // while it settles on an iteration count.
    static const LocalExecutionRequest report = [] {
        QList<LocalCommandTelemetry> telemetry;
        // Each entry carries 12 characters repeated 20 times, so all 80 add 19,200 characters of
        // output, little beside the 20 million of the agent output.
        for (int index = 0; index < 80; ++index) {
            telemetry.append(LocalCommandTelemetry{.command = QStringLiteral("npm test -- case-%1").arg(index),
                                                   .exitCode = 0,
                                                   .standardOutput = QStringLiteral("PASS (3 ms)\n").repeated(20),
                                                   .startedAt = QStringLiteral("2025-06-01T10:00:00Z"),
                                                   .completedAt = QStringLiteral("2025-06-01T10:00:01Z")});
        }
        // The times agree with each other: 10:00 to 10:04 is 240,000 ms.
        return LocalExecutionRequest{
            .action = QStringLiteral("complete"),
            .resultJSON = QStringLiteral(R"({"outcome":"resolved","summary":"Fixed the total","validations":[]})"),
            .changedFiles = QStringList{QStringLiteral("src/cart.ts"), QStringLiteral("src/cart.test.ts")},
            .executedCommands = QStringList{QStringLiteral("npm test")},
            .commandTelemetry = telemetry,
            .alreadySatisfiedEvidenceVerified = false,
            .branch = QStringLiteral("corvane/task-1"),
            .headSha = QStringLiteral("0123456789abcdef0123456789abcdef01234567"),
            .baseSha = QStringLiteral("89abcdef0123456789abcdef0123456789abcdef"),
            .standardOutput = agentOutput(),
            .standardError = QStringLiteral("npm warn deprecated inflight@1.0.6\n"),
            .exitCode = 0,
            .model = QStringLiteral("user_default"),
            .reasoningEffort = QStringLiteral("user_default"),
            .sessionId = QStringLiteral("0199a213-81c0-7800-8aa1-bbab2a035a53"),
            .startedAt = QStringLiteral("2025-06-01T10:00:00Z"),
            .completedAt = QStringLiteral("2025-06-01T10:04:00Z"),
            .durationMs = 240000,
            .provider = LocalExecutionProviderKind::codex,
        };
    }();
    return report;
}

qint64 reportSize()
{
    // Encodes the whole report once and keeps only the length, which also counts the escaping of
    // the quotes and backslashes in the output.
    static const qint64 size = json::encode(completionReport()).size();
    return size;
}

// The report to the body that is posted.
void RedactedLocalPayloadOfACompletionReport(benchmark::State &state)
{
    const LocalExecutionRequest &report = completionReport();
    for (auto _ : state) {
        const QByteArray body = RedactedLocalPayload::redacting(report).toJSON();
        benchmark::DoNotOptimize(body.constData());
    }
    // Counts the unredacted encoding, not the body produced, so this rate and that of the plain
    // encoding share one base and compare directly.
    state.SetBytesProcessed(state.iterations() * reportSize());
}
BENCHMARK(RedactedLocalPayloadOfACompletionReport)->Unit(benchmark::kMillisecond);

// The seven text passes over the agent output alone.
void LocalSecretRedactorRedactTextOfTheOutput(benchmark::State &state)
{
    // Dereferencing needs no check because completionReport() always sets the output, and the
    // reference stays valid because the report is static.
    const QString &output = *completionReport().standardOutput;
    for (auto _ : state) {
        const QString redacted = LocalSecretRedactor::redactText(output);
        benchmark::DoNotOptimize(redacted.constData());
    }
    // The base here is the output alone, smaller than the encoded report, so compare times rather
    // than byte rates with the other two.
    state.SetBytesProcessed(state.iterations() * output.toUtf8().size());
}
BENCHMARK(LocalSecretRedactorRedactTextOfTheOutput)->Unit(benchmark::kMillisecond);

// The report's plain encoding, which the payload starts from.
void RecordCodecEncodeOfACompletionReport(benchmark::State &state)
{
    const LocalExecutionRequest &report = completionReport();
    for (auto _ : state) {
        const QByteArray body = json::encode(report);
        benchmark::DoNotOptimize(body.constData());
    }
    state.SetBytesProcessed(state.iterations() * reportSize());
}
BENCHMARK(RecordCodecEncodeOfACompletionReport)->Unit(benchmark::kMillisecond);

} // namespace
