// One request round trip through APIClient beside the same request made with
// a bare QNetworkAccessManager, against the loopback fake service. The ratio
// of the two is the client's own overhead: URL building, headers, the token
// and workspace calls, the log records and the decoding.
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

void APIClientRoundTrip(benchmark::State &state)
{
    FakeService service;
    service.route("GET", "/api/v1/tasks", FakeReply::json(200, replyBody));
    QNetworkAccessManager network;
    StaticSession session;
    APIClient client(APIConfiguration::fromBaseURL(service.baseURL()), &network, &session);
    for (auto _ : state) {
        QJsonObject reply = blockingWait(
            client.get<QJsonObject>(QStringLiteral("/api/v1/tasks"), {.caller = QStringLiteral("Bench.list")}));
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(APIClientRoundTrip)->Unit(benchmark::kMicrosecond);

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

} // namespace
