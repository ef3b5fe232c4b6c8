#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "support/Await.h"

#include "LocalExecutionServiceTesting.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

TaskDTO task(const QString &id, ExecutorType executor, TaskStatus status)
{
    return TaskDTO{.id = id, .title = u"Task "_s + id, .status = status, .executor = TaskExecutorDTO{.type = executor}};
}

// The task ids of the recorded reports, in order of arrival.
QStringList reportedTasks(const FakeService &service)
{
    QStringList ids;
    for (const RecordedRequest &request : service.requests()) {
        EXPECT_EQ(request.body, QByteArray(R"({"action":"reconcile_restart"})"));
        ids.append(QString::fromUtf8(request.path).section(u'/', 4, 4));
    }
    return ids;
}

class LocalReconcileRestartTest : public ::testing::Test {
protected:
    void answer(const QString &taskID)
    {
        harness.fakeService.route("POST", "/api/v1/tasks/" + taskID.toUtf8() + "/local-execution",
                                  FakeReply::json(200, "{}"));
    }

    ExecutionServiceHarness harness;
    FakeTools tools;
};

TEST_F(LocalReconcileRestartTest, ReportsOnlyWorkingAgentTasksThatRanHereAndHaveNoRunNowInListOrder)
{
    LocalCodexExecutionService &service = harness.start();
    // A task whose process runs here, though no run holds it.
    const QString sleeper = tools.add(u"sleeper"_s, "exec sleep 1000\n");
    auto running = service.launchProcess(u"with-process"_s, sleeper, {}, tools.path(), currentProcessEnvironment());
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.hasActiveProcess(u"with-process"_s); }));
    ASSERT_TRUE(service.claimTaskRun(u"with-run"_s));

    for (const QString &id : {u"first"_s, u"third"_s})
        answer(id);
    // "second" has no scripted answer: its report fails and the loop goes on.
    const QList<TaskDTO> tasks{
        task(u"first"_s, ExecutorType::corvane, TaskStatus::working),
        task(u"human"_s, ExecutorType::human, TaskStatus::working),
        task(u"unassigned"_s, ExecutorType::unassigned, TaskStatus::working),
        task(u"todo"_s, ExecutorType::corvane, TaskStatus::todo),
        task(u"ready"_s, ExecutorType::corvane, TaskStatus::readyForReview),
        task(u"with-run"_s, ExecutorType::corvane, TaskStatus::working),
        task(u"with-process"_s, ExecutorType::corvane, TaskStatus::working),
        task(u"second"_s, ExecutorType::corvane, TaskStatus::working),
        // Worked on in the cloud or on a runner: no run of it began here.
        task(u"elsewhere"_s, ExecutorType::corvane, TaskStatus::working),
        task(u"third"_s, ExecutorType::corvane, TaskStatus::working),
    };
    // What an app that was killed during these runs left behind.
    for (const TaskDTO &listed : tasks) {
        if (listed.id != u"elsewhere"_s) {
            ASSERT_TRUE(LocalCodexExecutionService::writeRunRecord(listed.id));
        }
    }
    await(service.reconcileRestart(tasks));

    EXPECT_EQ(reportedTasks(harness.fakeService), (QStringList{u"first"_s, u"second"_s, u"third"_s}));
    // Reported or no longer worked on: nothing is left to report of them.
    for (const QString &id : {u"first"_s, u"second"_s, u"third"_s, u"todo"_s, u"ready"_s})
        EXPECT_FALSE(LocalCodexExecutionService::hasRunRecord(id)) << id.toStdString();
    for (const QString &id : {u"with-run"_s, u"with-process"_s})
        EXPECT_TRUE(LocalCodexExecutionService::hasRunRecord(id)) << id.toStdString();

    await(service.stopProcess(u"with-process"_s));
    // Ended by a signal, which fails every program but the agents.
    EXPECT_TRUE(failureOf<LocalCodexExecutionError>(std::move(running)));
}

TEST_F(LocalReconcileRestartTest, CleansUpOnceAndReportsNothingOnALaterCall)
{
    LocalCodexExecutionService &service = harness.start();
    await(service.waitForStartupCleanUp());
    const QString leftover = harness.supportPath(u"worktrees/releases/release-1"_s);
    const QString kept = harness.supportPath(u"worktrees/tasks/task-1"_s);
    QDir().mkpath(leftover);
    QDir().mkpath(kept);

    await(service.reconcileRestart({}));
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_TRUE(QFileInfo::exists(kept));

    QDir().mkpath(leftover);
    answer(u"late"_s);
    ASSERT_TRUE(LocalCodexExecutionService::writeRunRecord(u"late"_s));
    await(service.reconcileRestart({task(u"late"_s, ExecutorType::corvane, TaskStatus::working)}));
    EXPECT_TRUE(QFileInfo::exists(leftover)) << "the clean-up ran again";
    EXPECT_EQ(harness.fakeService.requestCount(), 0);
}

} // namespace
