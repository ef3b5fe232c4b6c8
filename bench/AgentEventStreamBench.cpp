// The agents' event-stream readers over a 50 MB Codex stream, beside a plain
// parse of the same lines with simdjson (one DOM parse per line, the parser
// reused) and with QJsonDocument, which the readers use; the ratio shows what
// reading the events costs above parsing them.
#include "local/execution/AgentEventStream.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <simdjson.h>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace corvane;

namespace {

constexpr qsizetype streamSize = 50 * 1000 * 1000;
// Commands repeat, as an agent reruns its tests, each with its own exit code;
// with one clock reading for every time, repeats collapse and the telemetry
// reader never reaches its limit of 80 records, so it reads the whole stream.
constexpr int distinctCommands = 40;

// A Codex run as "exec --json" writes it: a thread, then turns of reasoning,
// command starts and finishes with their output, file changes and messages.
QString codexStream()
{
    const QString output = QStringLiteral("src/app.ts:12: expected 42, got 41\\n").repeated(8);
    QString stream;
    stream.reserve(streamSize + 4096);
    stream += QStringLiteral(R"({"type":"thread.started","thread_id":"0199a213-81c0-7800-8aa1-bbab2a035a53"})"
                             "\n{\"type\":\"turn.started\"}\n");
    for (int item = 0; stream.size() < streamSize; ++item) {
        const QString command = QStringLiteral("bash -lc 'npm test -- --grep case-%1'").arg(item % distinctCommands);
        stream += QStringLiteral(R"({"type":"item.completed","item":{"id":"item_%1","type":"reasoning","text":"**Checking the failing case** The test expects the answer to be 42."}})"
                                 "\n")
                      .arg(item);
        stream += QStringLiteral(R"({"type":"item.started","item":{"id":"item_%1","type":"command_execution","command":"%2","aggregated_output":"","status":"in_progress"}})"
                                 "\n")
                      .arg(item)
                      .arg(command);
        stream += QStringLiteral(R"({"type":"item.completed","item":{"id":"item_%1","type":"command_execution","command":"%2","aggregated_output":"%3","exit_code":%4,"status":"completed"}})"
                                 "\n")
                      .arg(item)
                      .arg(command, output)
                      .arg(item % distinctCommands % 3 == 0 ? 1 : 0);
        stream += QStringLiteral(R"({"type":"item.completed","item":{"id":"item_%1","type":"agent_message","text":"Updated src/app.ts so the answer is 42."}})"
                                 "\n")
                      .arg(item);
    }
    stream += QStringLiteral(R"({"type":"turn.completed","usage":{"input_tokens":18211,"cached_input_tokens":12032,"output_tokens":912}})"
                             "\n");
    return stream;
}

const QString &stream()
{
    static const QString text = codexStream();
    return text;
}

// The same stream in UTF-8, with simdjson's padding behind its end so that
// every line can be parsed where it lies.
const QByteArray &streamBytes()
{
    static const QByteArray bytes = [] {
        QByteArray utf8 = stream().toUtf8();
        const qsizetype size = utf8.size();
        utf8.append(QByteArray(simdjson::SIMDJSON_PADDING, ' '));
        utf8.truncate(size);
        return utf8;
    }();
    return bytes;
}

const WallClock fixedClock = [] { return std::chrono::system_clock::time_point{}; };

void setStreamBytes(benchmark::State &state)
{
    state.SetBytesProcessed(state.iterations() * streamBytes().size());
}

// What the engine reads of a finished Codex run.
void CodexStreamReaders(benchmark::State &state)
{
    const QString &text = stream();
    for (auto _ : state) {
        QStringList commands = parseExecutedCommands(text);
        QList<LocalCommandTelemetry> telemetry = parseCommandTelemetry(text, fixedClock);
        std::optional<QString> session = parseCodexSessionID(text);
        if (commands.size() != distinctCommands || telemetry.size() != distinctCommands || !session)
            state.SkipWithError("unexpected reading");
        benchmark::DoNotOptimize(commands);
        benchmark::DoNotOptimize(telemetry);
    }
    setStreamBytes(state);
}
BENCHMARK(CodexStreamReaders)->Unit(benchmark::kMillisecond);

void CodexExecutedCommands(benchmark::State &state)
{
    const QString &text = stream();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseExecutedCommands(text));
    setStreamBytes(state);
}
BENCHMARK(CodexExecutedCommands)->Unit(benchmark::kMillisecond);

void CodexCommandTelemetry(benchmark::State &state)
{
    const QString &text = stream();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseCommandTelemetry(text, fixedClock));
    setStreamBytes(state);
}
BENCHMARK(CodexCommandTelemetry)->Unit(benchmark::kMillisecond);

template <typename Visit>
void forEachLine(const QByteArray &bytes, Visit &&visit)
{
    const char *data = bytes.constData();
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        if (end > start)
            visit(data + start, std::size_t(end - start));
        start = end + 1;
    }
}

void SimdjsonParseLines(benchmark::State &state)
{
    const QByteArray &bytes = streamBytes();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        std::size_t objects = 0;
        forEachLine(bytes, [&](const char *line, std::size_t size) {
            simdjson::dom::element element;
            if (parser.parse(reinterpret_cast<const uint8_t *>(line), size, false).get(element) == simdjson::SUCCESS
                && element.is_object())
                ++objects;
        });
        benchmark::DoNotOptimize(objects);
    }
    setStreamBytes(state);
}
BENCHMARK(SimdjsonParseLines)->Unit(benchmark::kMillisecond);

void QJsonDocumentParseLines(benchmark::State &state)
{
    const QByteArray &bytes = streamBytes();
    for (auto _ : state) {
        std::size_t objects = 0;
        forEachLine(bytes, [&](const char *line, std::size_t size) {
            if (QJsonDocument::fromJson(QByteArray::fromRawData(line, qsizetype(size))).isObject())
                ++objects;
        });
        benchmark::DoNotOptimize(objects);
    }
    setStreamBytes(state);
}
BENCHMARK(QJsonDocumentParseLines)->Unit(benchmark::kMillisecond);

} // namespace
