// The overview summaries and the tasks tab's groups of a project of 5,000
// tasks and 500 ideas, beside decoding that project's detail reply, so that
// the cost of drawing the tabs shows as a share of receiving the project.
//
// Measured here (RelWithDebInfo, g++ 12, medians of three): decoding the
// 1.6 MB detail 12.4 ms; all overview summaries 2.5 ms (the activity feed
// 1.0 ms of it); the tasks tab's groups 0.7 ms. The summaries cost about a
// fifth of the decode, the groups about a twentieth.
#include "features/projects/GoalOverviewSummaries.h"
#include "features/projects/private/GoalServiceReplies.h"
#include "records/RecordCodec.h"

#include <QByteArray>
#include <QTimeZone>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

constexpr int taskCount = 5000;
constexpr int ideaCount = 500;

// Statuses in turn, and timestamps in the forms the service writes: with
// "Z", with an offset, with fractions, and now and then none.
GoalDetailDTO largeProject()
{
    const QList<TaskStatus> statuses = allCases<TaskStatus>();
    GoalDetailDTO goal{.id = QStringLiteral("goal-large"),
                       .name = QStringLiteral("A large project"),
                       .context = QStringLiteral("Many tasks"),
                       .targetDate = QStringLiteral("2027-03-01"),
                       .repositories = {RepositorySummaryDTO{.id = QStringLiteral("repo-app"),
                                                             .name = QStringLiteral("app"),
                                                             .fullName = QStringLiteral("acme/app")}}};
    for (int i = 0; i < taskCount; ++i) {
        const int minute = i % 60;
        const int hour = (i / 60) % 24;
        const int day = 1 + (i / 1440) % 28;
        std::optional<QString> updatedAt;
        if (i % 17 != 0) {
            const QString stamp = QStringLiteral("2026-11-%1T%2:%3:00")
                                      .arg(day, 2, 10, QLatin1Char('0'))
                                      .arg(hour, 2, 10, QLatin1Char('0'))
                                      .arg(minute, 2, 10, QLatin1Char('0'));
            updatedAt = stamp + (i % 3 == 0 ? QStringLiteral("Z") : i % 3 == 1 ? QStringLiteral(".250Z")
                                                                               : QStringLiteral("+02:00"));
        }
        goal.tasks.append(GoalTaskSummaryDTO{.id = QStringLiteral("task-%1").arg(i),
                                             .taskNumber = i,
                                             .identifier = QStringLiteral("APP-%1").arg(i),
                                             .title = QStringLiteral("Task number %1").arg(i),
                                             .status = statuses[i % statuses.size()],
                                             .updatedAt = updatedAt,
                                             .executorType = i % 2 ? ExecutorType::corvane : ExecutorType::human,
                                             .executorUserId = QStringLiteral("user-%1").arg(i % 7),
                                             .executorDisplayName = QStringLiteral("Member %1").arg(i % 7),
                                             .repository = goal.repositories.first()});
    }
    for (int i = 0; i < ideaCount; ++i) {
        goal.ideas.append(GoalIdeaSummaryDTO{.id = QStringLiteral("idea-%1").arg(i),
                                             .title = QStringLiteral("Idea number %1").arg(i),
                                             .notes = QStringLiteral("Some notes"),
                                             .createdAt = QStringLiteral("2026-10-%1T08:00:00Z")
                                                              .arg(1 + i % 28, 2, 10, QLatin1Char('0'))});
    }
    goal.taskCount = taskCount;
    goal.ideaCount = ideaCount;
    return goal;
}

const GoalDetailDTO &project()
{
    static const GoalDetailDTO goal = largeProject();
    return goal;
}

const QByteArray &detailReply()
{
    static const QByteArray body = "{\"goal\":" + json::encode(project()) + "}";
    return body;
}

void GoalDetailDecode(benchmark::State &state)
{
    const QByteArray &body = detailReply();
    for (auto _ : state) {
        GoalDetailResponse reply = JSONCodec<GoalDetailResponse>::decode(body);
        if (reply.goal.tasks.size() != taskCount)
            state.SkipWithError("wrong task count");
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(GoalDetailDecode)->Unit(benchmark::kMillisecond);

// Everything the overview tab derives when it is drawn.
void GoalOverviewSummariesOfLargeProject(benchmark::State &state)
{
    const GoalDetailDTO &goal = project();
    const std::optional<QString> user = QStringLiteral("user-3");
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QTimeZone zone("America/New_York");
    for (auto _ : state) {
        benchmark::DoNotOptimize(GoalOverviewSummaries::repositoryNamesText(goal));
        benchmark::DoNotOptimize(GoalOverviewSummaries::currentWorkTasks(goal));
        benchmark::DoNotOptimize(GoalOverviewSummaries::statusCounts(goal));
        benchmark::DoNotOptimize(GoalOverviewSummaries::recentActivity(goal, user));
        benchmark::DoNotOptimize(GoalOverviewSummaries::targetDateText(*goal.targetDate, locale, zone));
    }
}
BENCHMARK(GoalOverviewSummariesOfLargeProject)->Unit(benchmark::kMillisecond);

void GoalRecentActivityOfLargeProject(benchmark::State &state)
{
    const GoalDetailDTO &goal = project();
    const std::optional<QString> user = QStringLiteral("user-3");
    for (auto _ : state)
        benchmark::DoNotOptimize(GoalOverviewSummaries::recentActivity(goal, user));
}
BENCHMARK(GoalRecentActivityOfLargeProject)->Unit(benchmark::kMillisecond);

// What the tasks tab derives when it is drawn.
void GoalTaskStatusGroupsOfLargeProject(benchmark::State &state)
{
    const GoalDetailDTO &goal = project();
    for (auto _ : state)
        benchmark::DoNotOptimize(GoalOverviewSummaries::taskStatusGroups(goal));
}
BENCHMARK(GoalTaskStatusGroupsOfLargeProject)->Unit(benchmark::kMillisecond);

} // namespace
