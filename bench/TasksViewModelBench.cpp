// One list polling tick of the task view model with 1,000 and with 5,000
// tasks: the request through the REST client to the loopback fake service,
// the decoding of the reply, the comparison with the list shown and the
// publication of the new one. Every other tick's reply differs from the one
// before in one task, as while an agent works, so each tick publishes.
#include "TaskListFixture.h"

#include "core/APIClient.h"
#include "core/SessionProviding.h"
#include "features/tasks/TaskService.h"
#include "features/tasks/TasksViewModel.h"
#include "platform/BlockingWait.h"
#include "support/FakeService.h"

#include <QNetworkAccessManager>

#include <benchmark/benchmark.h>

using namespace corvane;
using namespace corvane::testing;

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

void TasksViewModelListPollingTick(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QByteArray first = bench::taskListReply(count);
    const QByteArray second = withFirstTaskChanged(first);
    bool alternate = false;

    FakeService service;
    service.setHandler([&](const RecordedRequest &) {
        alternate = !alternate;
        return FakeReply::json(200, alternate ? second : first);
    });
    QNetworkAccessManager network;
    StaticSession session;
    APIClient client(APIConfiguration::fromBaseURL(service.baseURL()), &network, &session);
    TaskService tasks(client);
    TasksViewModel model(tasks);
    int published = 0;
    QObject::connect(&model, &TasksViewModel::tasksChanged, [&] { ++published; });

    for (auto _ : state) {
        const bool applied = blockingWait(model.refreshList(std::nullopt, false, TaskOwnershipFilter::all,
                                                            QStringLiteral("BENCH-TICK")));
        if (!applied || model.tasks().size() != count) {
            state.SkipWithError("the list was not applied");
            break;
        }
    }
    if (published < state.iterations())
        state.SkipWithError("a tick did not publish");
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * first.size());
}
BENCHMARK(TasksViewModelListPollingTick)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace
