// Decoding a task list of 2,000 tasks into records, beside simdjson's raw
// parse of the same bytes and QJsonDocument::fromJson of them, so that the
// codec's own cost shows as a ratio; RecordCodecBesideTheFloor times the
// decode and the floor in the same iterations and prints the ratio beside
// its goal. json-parse-node.mjs times node's JSON.parse on the same bytes
// (see the note at its top).
#include "BenchRatio.h"
#include "TaskListFixture.h"

#include "platform/SpareBuffers.h"
#include "records/TaskDTO.h"

#include <QJsonDocument>

#include <simdjson.h>

#include <cstring>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

constexpr int taskCount = 2000;

struct TaskListReply {
    QList<TaskDTO> tasks;

    static constexpr auto jsonFields() { return std::tuple{json::required("tasks", &TaskListReply::tasks)}; }
};

const QByteArray &replyBody()
{
    static const QByteArray body = bench::taskListReply(taskCount);
    return body;
}

// The body as APIClient hands it to a decoder: zero bytes after its end.
const QByteArray &paddedReplyBody()
{
    static const QByteArray body = [] {
        QByteArray padded = replyBody();
        padded.reserve(padded.size() + replyPadding);
        std::memset(padded.data() + padded.size(), 0, std::size_t(replyPadding));
        return padded;
    }();
    return body;
}

// The reply's bytes to the list of records, read where APIClient read them.
// The list a screen replaces is freed elsewhere, so freeing it is left out
// of the time here and measured with it in the next benchmark.
void RecordCodecDecodeTaskList(benchmark::State &state)
{
    const QByteArray &body = paddedReplyBody();
    for (auto _ : state) {
        TaskListReply reply = JSONCodec<TaskListReply>::decodeReply(body);
        if (reply.tasks.size() != taskCount)
            state.SkipWithError("wrong task count");
        benchmark::DoNotOptimize(reply);
        state.PauseTiming();
        reply = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(RecordCodecDecodeTaskList)->Unit(benchmark::kMillisecond);

void RecordCodecDecodeAndFreeTaskList(benchmark::State &state)
{
    const QByteArray &body = paddedReplyBody();
    for (auto _ : state) {
        TaskListReply reply = JSONCodec<TaskListReply>::decodeReply(body);
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(RecordCodecDecodeAndFreeTaskList)->Unit(benchmark::kMillisecond);

void SimdjsonRawParse(benchmark::State &state)
{
    const simdjson::padded_string padded(replyBody().constData(), std::size_t(replyBody().size()));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(state.iterations() * replyBody().size());
}
BENCHMARK(SimdjsonRawParse)->Unit(benchmark::kMillisecond);

void QJsonDocumentFromJson(benchmark::State &state)
{
    const QByteArray &body = replyBody();
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(body);
        if (!document.isObject())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(QJsonDocumentFromJson)->Unit(benchmark::kMillisecond);

void RecordCodecEncodeTaskList(benchmark::State &state)
{
    const TaskListReply reply = JSONCodec<TaskListReply>::decode(replyBody());
    for (auto _ : state) {
        QByteArray encoded = json::encode(reply);
        benchmark::DoNotOptimize(encoded);
    }
}
BENCHMARK(RecordCodecEncodeTaskList)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

void collectTexts(simdjson::dom::element element, QList<QString> &texts)
{
    switch (element.type()) {
    case simdjson::dom::element_type::ARRAY: {
        simdjson::dom::array array;
        if (element.get(array) == simdjson::SUCCESS) {
            for (simdjson::dom::element item : array)
                collectTexts(item, texts);
        }
        break;
    }
    case simdjson::dom::element_type::OBJECT: {
        simdjson::dom::object object;
        if (element.get(object) == simdjson::SUCCESS) {
            for (simdjson::dom::key_value_pair member : object)
                collectTexts(member.value, texts);
        }
        break;
    }
    case simdjson::dom::element_type::STRING: {
        std::string_view text;
        if (element.get(text) == simdjson::SUCCESS)
            texts.append(QString::fromUtf8(text.data(), qsizetype(text.size())));
        break;
    }
    default:
        break;
    }
}

// The floor under any decoder into Qt records: simdjson's parse plus one
// QString for every string value of the reply, and nothing else.
void SimdjsonParseAndEveryQString(benchmark::State &state)
{
    const simdjson::padded_string padded(replyBody().constData(), std::size_t(replyBody().size()));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        QList<QString> texts;
        texts.reserve(64 * taskCount);
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS)
            state.SkipWithError("parse failed");
        collectTexts(root, texts);
        benchmark::DoNotOptimize(texts);
        state.PauseTiming();
        texts = {};
        state.ResumeTiming();
    }
}
BENCHMARK(SimdjsonParseAndEveryQString)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The decode and the floor one after the other in each iteration, freeing
// outside the times.
void RecordCodecBesideTheFloor(benchmark::State &state)
{
    const QByteArray &body = paddedReplyBody();
    const simdjson::padded_string padded(body.constData(), std::size_t(body.size()));
    simdjson::dom::parser parser;
    bench::PairedCPU times;
    for (auto _ : state) {
        TaskListReply reply;
        times.measured([&] { reply = JSONCodec<TaskListReply>::decodeReply(body); });
        if (reply.tasks.size() != taskCount)
            state.SkipWithError("wrong task count");
        benchmark::DoNotOptimize(reply);
        reply = {};

        QList<QString> texts;
        times.reference([&] {
            texts.reserve(64 * taskCount);
            simdjson::dom::element root;
            if (parser.parse(padded).get(root) != simdjson::SUCCESS)
                state.SkipWithError("parse failed");
            collectTexts(root, texts);
        });
        benchmark::DoNotOptimize(texts);
    }
    times.report(state, "floor", 1.5);
}
BENCHMARK(RecordCodecBesideTheFloor)->Unit(benchmark::kMillisecond);

} // namespace
