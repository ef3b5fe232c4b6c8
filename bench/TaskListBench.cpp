// What the task list redoes on every keystroke in its search field, over
// 5,000 realistic tasks: the visible tasks in order, their sections, the
// per-mode counts, and the list model taking the new rows. Once with a
// search in the flat "all" mode, where the rows change from one keystroke to
// the next, and once with an empty search in the grouped "working" mode.
#include "TaskListFixture.h"

#include "features/tasks/TaskListContent.h"
#include "features/tasks/TaskListModel.h"
#include "records/TaskDTO.h"

#include <benchmark/benchmark.h>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int taskCount = 5000;

struct TaskListReply {
    QList<TaskDTO> tasks;

    static constexpr auto jsonFields() { return std::tuple{json::required("tasks", &TaskListReply::tasks)}; }
};

const QList<TaskDTO> &loadedTasks()
{
    static const QList<TaskDTO> tasks = JSONCodec<TaskListReply>::decode(bench::taskListReply(taskCount)).tasks;
    return tasks;
}

// One render of the list column; returns the number of visible tasks.
qsizetype render(TaskListModel &model, const QList<TaskDTO> &tasks, TaskListFilter mode, const QString &search)
{
    const QList<TaskDTO> visible = taskListContent::filteredTasks(tasks, mode, search);
    const QList<taskListContent::TaskListSection> sections = taskListContent::sections(visible, mode);
    const QHash<TaskListFilter, int> counts = taskListContent::filterCounts(tasks);
    model.setContent(visible, mode, true, u"user-3"_s);
    benchmark::DoNotOptimize(sections);
    benchmark::DoNotOptimize(counts);
    return visible.size();
}

// Typing the "s" of "cache s" and taking it back, in turn: every iteration
// is one keystroke whose rows differ from the one before (about 3,200 and
// 2,700 of the 5,000 tasks).
void TaskListSearchKeystroke(benchmark::State &state)
{
    const QList<TaskDTO> &tasks = loadedTasks();
    TaskListModel model;
    const QString queries[] = {u"cache "_s, u"cache s"_s};
    qsizetype shown[2] = {render(model, tasks, TaskListFilter::all, queries[0]),
                          render(model, tasks, TaskListFilter::all, queries[1])};
    if (shown[0] == shown[1] || shown[1] == 0)
        state.SkipWithError("the two queries should show different, non-empty lists");
    int keystroke = 0;
    for (auto _ : state) {
        render(model, tasks, TaskListFilter::all, queries[keystroke]);
        keystroke ^= 1;
    }
    state.counters["shown"] = double(shown[1]);
    state.SetItemsProcessed(state.iterations() * tasks.size());
}
BENCHMARK(TaskListSearchKeystroke)->Unit(benchmark::kMillisecond);

// An empty search in the grouped mode: the same rows each time, updated in
// place.
void TaskListGroupedWorkingMode(benchmark::State &state)
{
    const QList<TaskDTO> &tasks = loadedTasks();
    TaskListModel model;
    const qsizetype shown = render(model, tasks, TaskListFilter::working, QString());
    for (auto _ : state)
        render(model, tasks, TaskListFilter::working, QString());
    state.counters["shown"] = double(shown);
    state.SetItemsProcessed(state.iterations() * tasks.size());
}
BENCHMARK(TaskListGroupedWorkingMode)->Unit(benchmark::kMillisecond);

} // namespace
