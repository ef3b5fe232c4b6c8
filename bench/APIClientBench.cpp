// One request round trip through APIClient beside the same request made with
// a bare QNetworkAccessManager, against the loopback fake service. The ratio
// of the two is the client's own overhead: URL building, headers, the token
// and workspace calls, the log records and the decoding. Then 50 MB of short
// NDJSON lines through streamNDJSON beside reading the bare reply. Each
// figure's ratio of CPU time is printed beside its goal; run the whole file
// at once so that both halves of a figure see the same load.
#include "BenchRatio.h"

#include "core/APIClient.h"
#include "core/SessionProviding.h"
#include "platform/BlockingWait.h"
#include "support/FakeService.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <benchmark/benchmark.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

const QByteArray replyBody = R"({"tasks":[{"id":"1","title":"First"},{"id":"2","title":"Second"}]})";

class StaticSession final : public SessionProviding {
public:
    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        co_return QStringLiteral("token");
    }
    QCoro::Task<std::optional<QString>> workspaceId() override { co_return QStringLiteral("ws"); }
    QCoro::Task<std::optional<QString>> currentUserId() override { co_return QStringLiteral("user"); }
};

void BareNetworkAccessManagerRoundTrip(benchmark::State &state)
{
    FakeService service;
    service.route("GET", "/api/v1/tasks", FakeReply::json(200, replyBody));
    QNetworkAccessManager network;
    const QUrl url = service.url(QStringLiteral("/api/v1/tasks"));
    bench::CPUClock clock;
    for (auto _ : state) {
        QNetworkRequest request(url);
        request.setRawHeader("Accept", "application/json");
        QNetworkReply *reply = network.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        QByteArray body = reply->readAll();
        benchmark::DoNotOptimize(body);
        reply->deleteLater();
    }
    bench::recordReference(state, "bare", clock.stop());
}
BENCHMARK(BareNetworkAccessManagerRoundTrip)->Unit(benchmark::kMicrosecond);

void APIClientRoundTrip(benchmark::State &state)
{
    FakeService service;
    service.route("GET", "/api/v1/tasks", FakeReply::json(200, replyBody));
    QNetworkAccessManager network;
    StaticSession session;
    APIClient client(APIConfiguration::fromBaseURL(service.baseURL()), &network, &session);
    bench::CPUClock clock;
    for (auto _ : state) {
        QJsonObject reply = blockingWait(
            client.get<QJsonObject>(QStringLiteral("/api/v1/tasks"), {.caller = QStringLiteral("Bench.list")}));
        benchmark::DoNotOptimize(reply);
    }
    bench::reportRatio(state, "bare", clock.stop(), 1.1);
}
BENCHMARK(APIClientRoundTrip)->Unit(benchmark::kMicrosecond);

// 50 MB of short NDJSON lines, served in 1 MB chunks.
QList<FakeChunk> fiftyMegabytesOfLines(qsizetype &lineCount)
{
    const QByteArray line = R"({"type":"delta","text":"some words"})" "\n";
    const qsizetype linesPerChunk = (1 << 20) / line.size();
    const QByteArray chunk = line.repeated(linesPerChunk);
    QList<FakeChunk> chunks;
    for (int i = 0; i < 50; ++i)
        chunks.append(FakeChunk{.data = chunk});
    lineCount = linesPerChunk * 50;
    return chunks;
}

QCoro::Task<qsizetype> countLines(APIByteStream &stream)
{
    qsizetype lines = 0;
    while (co_await stream.nextLine())
        ++lines;
    co_return lines;
}

void BareReplySameBytes(benchmark::State &state)
{
    qsizetype expected = 0;
    const QList<FakeChunk> chunks = fiftyMegabytesOfLines(expected);
    FakeService service;
    service.route("POST", "/api/v1/ask/stream", FakeReply{.chunks = chunks});
    QNetworkAccessManager network;
    const QUrl url = service.url(QStringLiteral("/api/v1/ask/stream"));
    bench::CPUClock clock;
    for (auto _ : state) {
        QNetworkRequest request(url);
        request.setRawHeader("Content-Type", "application/json");
        QNetworkReply *reply = network.post(request, QByteArray(R"({"question":"q"})"));
        qsizetype bytes = 0;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &bytes] { bytes += reply->readAll().size(); });
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        bytes += reply->readAll().size();
        benchmark::DoNotOptimize(bytes);
        reply->deleteLater();
    }
    bench::recordReference(state, "bare_reply", clock.stop());
    state.SetBytesProcessed(state.iterations() * expected * 37);
}
BENCHMARK(BareReplySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

QCoro::Task<qsizetype> countLinesInBatches(APIByteStream &stream)
{
    qsizetype lines = 0;
    while (const std::optional<APIByteStream::Lines> batch = co_await stream.nextLines())
        lines += batch->size();
    co_return lines;
}

// Reads the stream with `count`; the ratio to the bare reply is of CPU time.
template <QCoro::Task<qsizetype> (*count)(APIByteStream &)>
void streamLines(benchmark::State &state, double goal)
{
    qsizetype expected = 0;
    const QList<FakeChunk> chunks = fiftyMegabytesOfLines(expected);
    FakeService service;
    service.route("POST", "/api/v1/ask/stream", FakeReply{.chunks = chunks});
    QNetworkAccessManager network;
    APIClient client(APIConfiguration::fromBaseURL(service.baseURL()), &network);
    const QJsonObject question{{QStringLiteral("question"), QStringLiteral("q")}};
    bench::CPUClock clock;
    for (auto _ : state) {
        auto stream = blockingWait(client.streamNDJSON(QStringLiteral("/api/v1/ask/stream"), question));
        const qsizetype lines = blockingWait(count(*stream));
        if (lines != expected)
            state.SkipWithError("wrong line count");
    }
    bench::reportRatio(state, "bare_reply", clock.stop(), goal);
    state.SetBytesProcessed(state.iterations() * expected * 37);
}

// The lines of whole buffers at once: the way to read many short lines.
void StreamNDJSONLines(benchmark::State &state)
{
    streamLines<countLinesInBatches>(state, 1.5);
}
BENCHMARK(StreamNDJSONLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// One line per read, for comparison; no goal of its own.
void StreamNDJSONLineByLine(benchmark::State &state)
{
    streamLines<countLines>(state, 0);
}
BENCHMARK(StreamNDJSONLineByLine)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
