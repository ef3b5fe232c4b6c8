// One list polling tick of the task view model with 1,000 and with 5,000
// tasks: the request through the REST client to the loopback fake service,
// the decoding of the reply, the comparison with the list shown and the
// publication of the new one.
//
// - TasksViewModelListPollingTick: every other tick's reply differs from the
//   one before in one task, as while an agent works, so each tick publishes.
// - TasksViewModelListPollingTickUnchanged: every reply is the one before.
// - TaskListTickWholeDecodeReference: the same replies decoded whole and
//   compared with the list before, as every tick did before a tick decoded
//   only the tasks whose text changed.
// - TaskListTickTransferOnly: the same requests with the bodies only
//   received, never read: what the transfer itself costs.
// The service answers on a thread of its own, so the CPU time is the
// client's thread alone, as when the service is on another machine.
// The goal of a tick is at most 2 ms for 1,000 tasks and 8 ms for 5,000
// (about a quarter and a fifth of the whole-decode reference); `goal_ms`
// carries it beside each figure.
#include "ServiceThread.h"
#include "TaskListFixture.h"

#include "core/APIClient.h"
#include "core/SessionProviding.h"
#include "features/tasks/TaskService.h"
#include "features/tasks/TasksViewModel.h"
#include "features/tasks/private/TaskServiceReplies.h"
#include "platform/BlockingWait.h"

#include <QNetworkAccessManager>

#include <benchmark/benchmark.h>

#include <memory>

namespace bench_replies {
// A reply taken as it comes, never read.
struct UnreadReply {};
} // namespace bench_replies

template <>
struct corvane::JSONCodec<bench_replies::UnreadReply> {
    static bench_replies::UnreadReply decode(QByteArrayView) { return {}; }
};

using namespace corvane;
using namespace corvane::testing;
using bench_replies::UnreadReply;

namespace {

class StaticSession final : public SessionProviding {
public:
    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        co_return QStringLiteral("token");
    }
    QCoro::Task<std::optional<QString>> workspaceId() override { co_return QStringLiteral("ws"); }
    QCoro::Task<std::optional<QString>> currentUserId() override { co_return QStringLiteral("user"); }
};

// The same list with the first task's change time moved on.
QByteArray withFirstTaskChanged(QByteArray body)
{
    const qsizetype at = body.indexOf("\"updatedAt\":\"");
    if (at >= 0)
        body[at + 13] = body[at + 13] == '2' ? '1' : '2';
    return body;
}

double goalMilliseconds(int count)
{
    return count <= 1000 ? 2.0 : 8.0;
}

// The fake service answering the list request, in turn with the list and
// (when `changing`) the list with one task changed.
struct Fixture {
    Fixture(int count, bool changing)
        : first(bench::taskListReply(count)), second(changing ? withFirstTaskChanged(first) : first),
          service([this](const RecordedRequest &) {
              alternate = !alternate;
              return FakeReply::json(200, alternate ? second : first);
          }),
          client(APIConfiguration::fromBaseURL(service.baseURL()), &network, &session)
    {
    }

    const QByteArray first;
    const QByteArray second;
    bool alternate = false; // the service's thread's alone
    bench::ServiceThread service;
    QNetworkAccessManager network;
    StaticSession session;
    APIClient client;
};

void runTicks(benchmark::State &state, bool changing)
{
    const int count = int(state.range(0));
    Fixture fixture(count, changing);
    TaskService tasks(fixture.client);
    TasksViewModel model(tasks);
    int published = 0;
    QObject::connect(&model, &TasksViewModel::tasksChanged, [&] { ++published; });
    // The list shown before the ticks, as after the screen's first load.
    blockingWait(model.refreshList(std::nullopt, false, TaskOwnershipFilter::all));
    published = 0;

    for (auto _ : state) {
        const bool applied = blockingWait(model.refreshList(std::nullopt, false, TaskOwnershipFilter::all,
                                                            QStringLiteral("BENCH-TICK")));
        if (!applied || model.tasks().size() != count) {
            state.SkipWithError("the list was not applied");
            break;
        }
    }
    if (changing && published < state.iterations())
        state.SkipWithError("a tick did not publish");
    if (!changing && published > 0)
        state.SkipWithError("an unchanged tick published");
    state.counters["goal_ms"] = goalMilliseconds(count);
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * fixture.first.size());
}

void TasksViewModelListPollingTick(benchmark::State &state)
{
    runTicks(state, true);
}
BENCHMARK(TasksViewModelListPollingTick)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void TasksViewModelListPollingTickUnchanged(benchmark::State &state)
{
    runTicks(state, false);
}
BENCHMARK(TasksViewModelListPollingTickUnchanged)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void TaskListTickWholeDecodeReference(benchmark::State &state)
{
    const int count = int(state.range(0));
    Fixture fixture(count, true);
    QList<TaskDTO> shown;
    int published = 0;
    for (auto _ : state) {
        QList<TaskDTO> rows =
            blockingWait(fixture.client.get<TaskListResponse>(QStringLiteral("/api/v1/tasks"))).tasks;
        if (rows != shown) {
            shown = std::move(rows);
            ++published;
        }
    }
    if (published < state.iterations())
        state.SkipWithError("a tick did not publish");
    state.counters["goal_ms"] = goalMilliseconds(count);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(TaskListTickWholeDecodeReference)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void TaskListTickTransferOnly(benchmark::State &state)
{
    const int count = int(state.range(0));
    Fixture fixture(count, true);
    for (auto _ : state) {
        blockingWait(fixture.client.get<UnreadReply>(QStringLiteral("/api/v1/tasks")));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(TaskListTickTransferOnly)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace
