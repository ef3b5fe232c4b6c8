// What the task list redoes on every keystroke in its search field, and on
// every poll, over 5,000 realistic tasks.
//
// - TaskListSearchKeystroke: what the screen does per keystroke: the visible
//   tasks in order from the precomputed search texts, the list model taking
//   the new rows, the per-mode counts and the selection kept to what is
//   visible. Typing the "s" of "cache s" and taking it back, in turn, so the
//   rows differ from one keystroke to the next (about 3,200 and 2,700 tasks).
//   The goal is at most 4 ms (`goal_ms`).
// - TaskListSearchKeystrokeReference: the same keystroke as the screen did it
//   before: the search texts built per task, filtering and sorting twice,
//   counting twice, and the list model taking copies of the tasks.
// - TaskListGroupedWorkingMode: an empty search in the grouped mode, the same
//   rows each time, updated in place.
// - TaskListPollWithOneTaskChanged: a poll's list with one task changed: the
//   index taking the list, the screen's filtering, and the list model
//   signalling the one changed row.
#include "TaskListFixture.h"

#include "features/tasks/TaskListContent.h"
#include "features/tasks/TaskListIndex.h"
#include "features/tasks/TaskListModel.h"
#include "records/TaskDTO.h"

#include <QSignalSpy>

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

// One keystroke as the screen handles it now; the number of visible tasks.
qsizetype keystroke(TaskListModel &model, const TaskListIndex &index, TaskListFilter mode, const QString &search,
                    const std::optional<QString> &selection,
                    TaskListModel::Transition transition = TaskListModel::Transition::reset)
{
    const QList<qsizetype> visible = index.visibleTasks(mode, search);
    model.setContent(index.tasks(), visible, mode, true, u"user-3"_s, transition, index.revisions());
    benchmark::DoNotOptimize(index.counts());
    const QSet<QString> selected = selection ? QSet<QString>{*selection} : QSet<QString>();
    benchmark::DoNotOptimize(taskListSelection::prune(selection, selected, index.tasks(), visible));
    return visible.size();
}

// The same keystroke as the screen handled it before.
qsizetype keystrokeBefore(TaskListModel &model, const QList<TaskDTO> &tasks, TaskListFilter mode,
                          const QString &search, const std::optional<QString> &selection)
{
    const QList<TaskDTO> visible = taskListContent::filteredTasks(tasks, mode, search);
    model.setContent(visible, mode, true, u"user-3"_s);
    benchmark::DoNotOptimize(taskListContent::filterCounts(tasks));
    const QSet<QString> selected = selection ? QSet<QString>{*selection} : QSet<QString>();
    const QList<TaskDTO> again = taskListContent::filteredTasks(tasks, mode, search);
    benchmark::DoNotOptimize(taskListSelection::prune(selection, selected, again));
    benchmark::DoNotOptimize(taskListContent::filterCounts(tasks));
    return visible.size();
}

const QString queries[] = {u"cache "_s, u"cache s"_s};

void TaskListSearchKeystroke(benchmark::State &state)
{
    const QList<TaskDTO> &tasks = loadedTasks();
    TaskListIndex index;
    index.update(tasks);
    TaskListModel model;
    const std::optional<QString> selection = tasks[42].id;
    const qsizetype shown[2] = {keystroke(model, index, TaskListFilter::all, queries[0], selection),
                                keystroke(model, index, TaskListFilter::all, queries[1], selection)};
    if (shown[0] == shown[1] || shown[1] == 0)
        state.SkipWithError("the two queries should show different, non-empty lists");
    int next = 0;
    for (auto _ : state) {
        keystroke(model, index, TaskListFilter::all, queries[next], selection);
        next ^= 1;
    }
    state.counters["shown"] = double(shown[1]);
    state.counters["goal_ms"] = 4;
    state.SetItemsProcessed(state.iterations() * tasks.size());
}
BENCHMARK(TaskListSearchKeystroke)->Unit(benchmark::kMillisecond);

void TaskListSearchKeystrokeReference(benchmark::State &state)
{
    const QList<TaskDTO> &tasks = loadedTasks();
    TaskListModel model;
    const std::optional<QString> selection = tasks[42].id;
    keystrokeBefore(model, tasks, TaskListFilter::all, queries[0], selection);
    int next = 1;
    for (auto _ : state) {
        keystrokeBefore(model, tasks, TaskListFilter::all, queries[next], selection);
        next ^= 1;
    }
    state.counters["goal_ms"] = 4;
    state.SetItemsProcessed(state.iterations() * tasks.size());
}
BENCHMARK(TaskListSearchKeystrokeReference)->Unit(benchmark::kMillisecond);

void TaskListGroupedWorkingMode(benchmark::State &state)
{
    const QList<TaskDTO> &tasks = loadedTasks();
    TaskListIndex index;
    index.update(tasks);
    TaskListModel model;
    const qsizetype shown = keystroke(model, index, TaskListFilter::working, QString(), std::nullopt);
    for (auto _ : state)
        keystroke(model, index, TaskListFilter::working, QString(), std::nullopt);
    state.counters["shown"] = double(shown);
    state.SetItemsProcessed(state.iterations() * tasks.size());
}
BENCHMARK(TaskListGroupedWorkingMode)->Unit(benchmark::kMillisecond);

void TaskListPollWithOneTaskChanged(benchmark::State &state)
{
    const QList<TaskDTO> &tasks = loadedTasks();
    // Two polls' lists sharing every task but the first, as the decoder
    // hands them out.
    QList<TaskDTO> changed = tasks;
    changed[0].updatedAt = u"2025-05-01T00:00:00.000Z"_s;
    const QList<TaskDTO> lists[] = {tasks, changed};
    TaskListIndex index;
    index.update(tasks);
    TaskListModel model;
    keystroke(model, index, TaskListFilter::all, QString(), std::nullopt, TaskListModel::Transition::rowChanges);
    QSignalSpy changedRows(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    int next = 1;
    for (auto _ : state) {
        index.update(lists[next]);
        keystroke(model, index, TaskListFilter::all, QString(), std::nullopt, TaskListModel::Transition::rowChanges);
        next ^= 1;
    }
    if (reset.count() > 0 || changedRows.count() != state.iterations())
        state.SkipWithError("a poll should signal its one changed row and nothing else");
    state.counters["goal_ms"] = 1;
    state.SetItemsProcessed(state.iterations() * tasks.size());
}
BENCHMARK(TaskListPollWithOneTaskChanged)->Unit(benchmark::kMillisecond);

} // namespace
