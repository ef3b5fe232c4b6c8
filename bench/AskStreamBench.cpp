// A long streamed answer through each layer of Ask: 1 MB (and 2 MB) of
// answer text in 80-character lines, sent by the loopback fake as one
// "delta" event per 20 bytes of text, read
//   - raw: APIClient::streamNDJSON and APIByteStream::nextChunk, counting
//     bytes, nothing decoded;
//   - service: CodebaseAskService::streamAnswer, every line decoded and
//     the answer accumulated, an update per delta;
//   - view model: AskCodebaseViewModel::ask, every update published;
//   - panel: the same with the Ask panel shown offscreen, drawing every
//     event-loop turn's updates into its answer text.
// Each layer beside the one under it shows what it adds; 2 MB beside 1 MB
// shows whether the cost stays linear in the answer's length.
//
// Measured here (RelWithDebInfo, g++ 12, a shared machine under load,
// medians of three; 1 MB, then 2 MB): raw 1.5 and 4.7 ms; service 177 and
// 391 ms; view model 336 and 693 ms; panel 1.09 and 1.64 s. Decoding each
// delta is what the service adds over the bytes, publishing every update
// about doubles it, and the panel's drawing triples that; every layer stays
// about linear in the answer's length.
#include "context/RepositoryContext.h"
#include "core/APIByteStream.h"
#include "core/APIClient.h"
#include "core/SessionProviding.h"
#include "features/codebase/AskCodebaseViewModel.h"
#include "features/codebase/CodebaseAskService.h"
#include "features/codebase/ui/AskCodebaseView.h"
#include "features/codebase/ui/private/AskAnswerText.h"
#include "platform/BlockingWait.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "records/RepositoryDTO.h"
#include "support/FakeService.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <benchmark/benchmark.h>

#include <memory>

using namespace corvane;
using namespace corvane::testing;

namespace {

constexpr qsizetype lineLength = 80; // with its line feed
constexpr qsizetype deltaLength = 20;

class FixedSession final : public SessionProviding {
public:
    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        co_return QStringLiteral("token");
    }
    QCoro::Task<std::optional<QString>> workspaceId() override { co_return QStringLiteral("ws"); }
    QCoro::Task<std::optional<QString>> currentUserId() override { co_return QStringLiteral("user"); }
};

// An answer of `bytes` ASCII characters in lines of 80, as NDJSON deltas of
// 20 characters between a start and a done event.
struct StreamedAnswer {
    QString answer;
    QByteArray body;
};

StreamedAnswer streamedAnswer(qsizetype bytes)
{
    StreamedAnswer made;
    made.answer.reserve(bytes);
    for (qsizetype line = 0; made.answer.size() < bytes; ++line) {
        QString text = QStringLiteral("line %1 of the answer: ").arg(line);
        while (text.size() < lineLength - 1)
            text += QLatin1Char(char('a' + text.size() % 26));
        made.answer += text.left(lineLength - 1) + QLatin1Char('\n');
    }
    made.answer.truncate(bytes);
    made.body = R"({"type":"start","conversationId":"conv-bench"})"
                "\n";
    for (qsizetype at = 0; at < made.answer.size(); at += deltaLength) {
        const QJsonObject delta{{QStringLiteral("type"), QStringLiteral("delta")},
                                {QStringLiteral("text"), made.answer.mid(at, deltaLength)}};
        made.body += QJsonDocument(delta).toJson(QJsonDocument::Compact) + '\n';
    }
    made.body += R"({"type":"done"})"
                 "\n";
    return made;
}

// The fake, the client and the services of one benchmark.
struct AskStack {
    explicit AskStack(qsizetype bytes) : streamed(streamedAnswer(bytes))
    {
        service.setHandler([this](const RecordedRequest &) {
            return FakeReply{.headers = {{"Content-Type", "application/x-ndjson"}}, .body = streamed.body};
        });
    }

    CodebaseAskRequest request() const
    {
        return CodebaseAskRequest::make(QStringLiteral("repo-1"), QStringLiteral("Explain everything."), std::nullopt,
                                        std::nullopt, QStringLiteral("00000000-0000-0000-0000-000000000001"));
    }

    StreamedAnswer streamed;
    FakeService service;
    QNetworkAccessManager network;
    FixedSession session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    CodebaseAskService ask{client};
};

void setCounters(benchmark::State &state, const AskStack &stack)
{
    state.SetBytesProcessed(state.iterations() * stack.streamed.body.size());
    state.counters["answerBytes"] = double(stack.streamed.answer.size());
    state.counters["deltas"] = double((stack.streamed.answer.size() + deltaLength - 1) / deltaLength);
}

QCoro::Task<qsizetype> readRaw(APIClient &client, CodebaseAskRequest request)
{
    std::unique_ptr<APIByteStream> stream =
        co_await client.streamNDJSON(CodebaseAskService::streamPath, std::move(request));
    qsizetype bytes = 0;
    while (true) {
        const std::optional<QByteArray> chunk = co_await stream->nextChunk();
        if (!chunk)
            break;
        bytes += chunk->size();
    }
    co_return bytes;
}

void AskRawByteStream(benchmark::State &state)
{
    AskStack stack(state.range(0));
    for (auto _ : state) {
        const qsizetype bytes = blockingWait(readRaw(stack.client, stack.request()));
        if (bytes != stack.streamed.body.size()) {
            state.SkipWithError("the body did not arrive whole");
            break;
        }
    }
    setCounters(state, stack);
}

void AskService(benchmark::State &state)
{
    AskStack stack(state.range(0));
    for (auto _ : state) {
        qsizetype updates = 0;
        const CodebaseAnswerDTO answer =
            blockingWait(stack.ask.streamAnswer(stack.request(), [&updates](const CodebaseAskUpdate &) { ++updates; }));
        if (answer.answer != stack.streamed.answer) {
            state.SkipWithError("the answer did not arrive whole");
            break;
        }
        benchmark::DoNotOptimize(updates);
    }
    setCounters(state, stack);
}

void AskViewModel(benchmark::State &state)
{
    AskStack stack(state.range(0));
    AskCodebaseViewModel model(stack.ask);
    const RepositoryDTO repository{.id = QStringLiteral("repo-1"), .fullName = QStringLiteral("acme/app")};
    for (auto _ : state) {
        model.reset();
        blockingWait(model.ask(QStringLiteral("Explain everything."), repository));
        if (!model.result() || model.result()->answer != stack.streamed.answer) {
            state.SkipWithError("the answer was not published whole");
            break;
        }
    }
    setCounters(state, stack);
}

void AskPanel(benchmark::State &state)
{
    AskStack stack(state.range(0));
    AskCodebaseViewModel model(stack.ask);
    InMemoryUserDefaults defaults;
    RepositoryContext repositories(defaults);
    AskCodebaseView panel(repositories, CorvaneLayoutMetrics{}, model);
    panel.resize(640, 560);
    panel.show();
    QCoreApplication::processEvents();
    const RepositoryDTO repository{.id = QStringLiteral("repo-1"), .fullName = QStringLiteral("acme/app")};
    for (auto _ : state) {
        model.reset();
        blockingWait(model.ask(QStringLiteral("Explain everything."), repository));
        // The last turn's updates and the paint they ask for.
        QCoreApplication::processEvents();
        if (panel.answerView()->shownLength() != stack.streamed.answer.size()) {
            state.SkipWithError("the panel did not show the whole answer");
            break;
        }
    }
    setCounters(state, stack);
    state.counters["replacements"] = double(panel.answerView()->replacementCount());
}

constexpr qsizetype oneMB = 1024 * 1024;

BENCHMARK(AskRawByteStream)->ArgName("bytes")->Arg(oneMB)->Arg(2 * oneMB)->Unit(benchmark::kMillisecond);
BENCHMARK(AskService)->ArgName("bytes")->Arg(oneMB)->Arg(2 * oneMB)->Unit(benchmark::kMillisecond);
BENCHMARK(AskViewModel)->ArgName("bytes")->Arg(oneMB)->Arg(2 * oneMB)->Unit(benchmark::kMillisecond);
BENCHMARK(AskPanel)->ArgName("bytes")->Arg(oneMB)->Arg(2 * oneMB)->Unit(benchmark::kMillisecond);

} // namespace

// The panel needs a widget application, offscreen unless told otherwise.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
