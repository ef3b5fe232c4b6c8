// One request round trip through APIClient beside the same request made with
// a bare QNetworkAccessManager, against the loopback fake service. The ratio
// of the two is the client's own overhead: URL building, headers, the token
// and workspace calls, the log records and the decoding. Then 50 MB of short
// NDJSON lines through streamNDJSON beside reading the bare reply. Each
// figure also runs as one benchmark that times both halves in the same
// iterations and prints their ratio of CPU time beside the goal.
#include "BenchRatio.h"

#include "core/APIClient.h"
#include "core/SessionProviding.h"
#include "platform/BlockingWait.h"
#include "support/FakeService.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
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
}
BENCHMARK(BareNetworkAccessManagerRoundTrip)->Unit(benchmark::kMicrosecond);

void APIClientRoundTrip(benchmark::State &state)
{
    FakeService service;
    service.route("GET", "/api/v1/tasks", FakeReply::json(200, replyBody));
    QNetworkAccessManager network;
    network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    StaticSession session;
    APIClient client(APIConfiguration::fromBaseURL(service.baseURL()), &network, &session);
    for (auto _ : state) {
        QJsonObject reply = blockingWait(
            client.get<QJsonObject>(QStringLiteral("/api/v1/tasks"), {.caller = QStringLiteral("Bench.list")}));
        benchmark::DoNotOptimize(reply);
    }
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

template <QCoro::Task<qsizetype> (*count)(APIByteStream &)>
void streamLines(benchmark::State &state)
{
    qsizetype expected = 0;
    const QList<FakeChunk> chunks = fiftyMegabytesOfLines(expected);
    FakeService service;
    service.route("POST", "/api/v1/ask/stream", FakeReply{.chunks = chunks});
    QNetworkAccessManager network;
    APIClient client(APIConfiguration::fromBaseURL(service.baseURL()), &network);
    const QJsonObject question{{QStringLiteral("question"), QStringLiteral("q")}};
    for (auto _ : state) {
        auto stream = blockingWait(client.streamNDJSON(QStringLiteral("/api/v1/ask/stream"), question));
        const qsizetype lines = blockingWait(count(*stream));
        if (lines != expected)
            state.SkipWithError("wrong line count");
    }
    state.SetBytesProcessed(state.iterations() * expected * 37);
}

// The lines of whole buffers at once: the way to read many short lines.
void StreamNDJSONLines(benchmark::State &state)
{
    streamLines<countLinesInBatches>(state);
}
BENCHMARK(StreamNDJSONLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// One line per read, for comparison.
void StreamNDJSONLineByLine(benchmark::State &state)
{
    streamLines<countLines>(state);
}
BENCHMARK(StreamNDJSONLineByLine)->Unit(benchmark::kMillisecond)->UseRealTime();

// The figures: each iteration makes the request through the client and
// bare, in turn first, and reads the stream both ways.
QByteArray bareGet(QNetworkAccessManager &network, const QUrl &url)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// The client beside a bare request whose body is read as the client's is:
// `reference` gets the body, `goal` is printed beside the ratio.
template <typename Reference>
void clientBesideBare(benchmark::State &state, Reference readBare, const std::string &name)
{
    FakeService service;
    service.route("GET", "/api/v1/tasks", FakeReply::json(200, replyBody));
    // One manager for both, so that both halves share its connection and
    // its thread, wherever the system runs that thread. Its redirect policy
    // is the one the client gives the manager it makes for itself in the app.
    QNetworkAccessManager network;
    network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkAccessManager &clientNetwork = network;
    QNetworkAccessManager &bareNetwork = network;
    StaticSession session;
    APIClient client(APIConfiguration::fromBaseURL(service.baseURL()), &clientNetwork, &session);
    const QUrl url = service.url(QStringLiteral("/api/v1/tasks"));
    bench::PairedCPU times;
    bool clientFirst = true;
    for (auto _ : state) {
        const auto throughClient = [&] {
            QJsonObject reply = blockingWait(
                client.get<QJsonObject>(QStringLiteral("/api/v1/tasks"), {.caller = QStringLiteral("Bench.list")}));
            benchmark::DoNotOptimize(reply);
        };
        const auto bare = [&] { readBare(bareGet(bareNetwork, url)); };
        if (clientFirst) {
            times.measured(throughClient);
            times.reference(bare);
        } else {
            times.reference(bare);
            times.measured(throughClient);
        }
        clientFirst = !clientFirst;
    }
    times.report(state, name, 1.1);
}

// Against the bare request alone, which decodes nothing.
void APIClientBesideBareRoundTrip(benchmark::State &state)
{
    clientBesideBare(state, [](QByteArray body) { benchmark::DoNotOptimize(body); }, "bare");
}
BENCHMARK(APIClientBesideBareRoundTrip)->Unit(benchmark::kMicrosecond);

// Against the bare request whose body Qt's reader makes the same object of:
// the client's own cost over doing the same job by hand (the client also
// checks the text strictly first).
void APIClientBesideBareRoundTripThatDecodes(benchmark::State &state)
{
    clientBesideBare(
        state,
        [](const QByteArray &body) {
            QJsonObject reply = QJsonDocument::fromJson(body).object();
            benchmark::DoNotOptimize(reply);
        },
        "bare_decoding");
}
BENCHMARK(APIClientBesideBareRoundTripThatDecodes)->Unit(benchmark::kMicrosecond);

void StreamNDJSONBesideBareReply(benchmark::State &state)
{
    qsizetype expected = 0;
    const QList<FakeChunk> chunks = fiftyMegabytesOfLines(expected);
    FakeService service;
    service.route("POST", "/api/v1/ask/stream", FakeReply{.chunks = chunks});
    QNetworkAccessManager clientNetwork;
    QNetworkAccessManager bareNetwork;
    APIClient client(APIConfiguration::fromBaseURL(service.baseURL()), &clientNetwork);
    const QJsonObject question{{QStringLiteral("question"), QStringLiteral("q")}};
    const QUrl url = service.url(QStringLiteral("/api/v1/ask/stream"));
    bench::PairedCPU times;
    for (auto _ : state) {
        times.measured([&] {
            auto stream = blockingWait(client.streamNDJSON(QStringLiteral("/api/v1/ask/stream"), question));
            if (blockingWait(countLinesInBatches(*stream)) != expected)
                state.SkipWithError("wrong line count");
        });
        times.reference([&] {
            QNetworkRequest request(url);
            request.setRawHeader("Content-Type", "application/json");
            QNetworkReply *reply = bareNetwork.post(request, QByteArray(R"({"question":"q"})"));
            qsizetype bytes = 0;
            QObject::connect(reply, &QNetworkReply::readyRead, reply,
                             [reply, &bytes] { bytes += reply->readAll().size(); });
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            bytes += reply->readAll().size();
            benchmark::DoNotOptimize(bytes);
            reply->deleteLater();
        });
    }
    times.report(state, "bare_reply", 1.5);
}
BENCHMARK(StreamNDJSONBesideBareReply)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
