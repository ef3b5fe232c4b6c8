// A run on this computer against the demo service: the app's own execution
// engine reports to the demo's local-execution endpoint, clones and pushes
// through the demo's loopback git host, and the task ends ready for review
// with the pushed change as its review's diff. A stand-in Codex makes the
// demo's edit, so this needs no model and no network.
#include "DemoService.h"
#include "DemoSignedInClient.h"

#include "context/LocalRepositoryMappingStore.h"
#include "core/APIClient.h"
#include "features/review/ReviewService.h"
#include "features/tasks/TaskService.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "platform/linux/JsonBundleInfo.h"
#include "support/Await.h"
#include "support/Printers.h"
#include "support/ScopedVariable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::demo;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Does what the demo's model tells the real Codex to do, in the folder
// its "--cd" names; `edit` is the change it makes.
QByteArray standInCodex(const QByteArray &edit)
{
    return R"(#!/bin/sh
if [ "$1" = --version ]; then echo "codex-cli 0.0.0"; exit 0; fi
while [ $# -gt 0 ]; do
  if [ "$1" = --cd ]; then cd "$2" || exit 3; fi
  shift
done
cat >/dev/null
)" + edit + R"(
printf '%s' '{"outcome":"resolved","summary":"Added a line to README.md."}' > .corvane-result.json
echo '{"type":"thread.started","thread_id":"thread-1"}'
)";
}

const QByteArray readmeEdit = "printf '\\nTried out with Codex on this computer.\\n' >> README.md";

// The demo service serving runs here, the app's engine signed in to it
// with the stand-in Codex, and the task service of its client.
class DemoLocalRunTest : public ::testing::Test {
protected:
    DemoLocalRunTest() { installStandInCodex(readmeEdit); }
    ~DemoLocalRunTest() override
    {
        await(service.waitForStartupCleanUp());
        QFile::remove(program);
    }

    void installStandInCodex(const QByteArray &edit)
    {
        QDir().mkpath(QDir::homePath() + u"/.local/bin"_s);
        QFile file(program);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(standInCodex(edit));
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The review of a task that ran here to its end.
    QList<ReviewFileDTO> reviewedFiles(const QString &taskId)
    {
        const TaskDetailDTO detail = await(tasks.loadTask(taskId));
        EXPECT_EQ(detail.status, TaskStatus::readyForReview) << detail.progress.summary.value_or(QString()).toStdString();
        if (!detail.pullRequest || !detail.pullRequest->reviewId)
            return {};
        ReviewService reviews(client);
        const ReviewDTO review = await(reviews.fetchReview(*detail.pullRequest->reviewId));
        return review.files.value_or(QList<ReviewFileDTO>());
    }

    // The demo serving runs here, its bundle information and Codex home
    // written; returns the bundle's path.
    QString servedBundle()
    {
        demo.serveLocalRuns("demo-model-key");
        demo.writeBundleInfo(bundlePath);
        demo.writeCodexHome(codexHome);
        return bundlePath;
    }

    TaskDTO createTaskToRunHere(const QString &description)
    {
        TaskCreateRequest request;
        request.title = u"Say hello in the docs"_s;
        request.description = description;
        request.repositoryConnectionId = u"repo_nw_docs"_s;
        request.executorType = ExecutorType::corvane;
        request.executionOwner = TaskExecutionOwner::local;
        return await(tasks.createTask(request, {}));
    }

    // The task ran here to its end and shows its pushed change for review.
    void expectReadyForReviewWithTheChange(const QString &taskId)
    {
        const QList<ReviewFileDTO> files = reviewedFiles(taskId);
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(files.at(0).path, u"README.md"_s);
        EXPECT_TRUE(files.at(0).patch.value_or(QString()).contains(u"+Tried out with Codex on this computer."_s))
            << files.at(0).patch.value_or(QString()).toStdString();
    }

    DemoService demo;
    QTemporaryDir folder;
    const QString bundlePath = folder.filePath(u"Info.json"_s);
    // The app's Codex: signed in through the demo's Codex home, found in
    // the home's .local/bin.
    const QString codexHome = folder.filePath(u"codex-home"_s);
    const ScopedVariable codexHomeVariable{"CODEX_HOME", codexHome.toUtf8()};
    const QString program = QDir::homePath() + u"/.local/bin/codex"_s;
    const JsonBundleInfo bundle{servedBundle()};
    DemoSignedInClient signedIn{bundle};
    APIClient &client = signedIn.client;
    TaskService tasks{client};
    LocalRepositoryMappingStore mappings{signedIn.defaults};
    LocalCodexExecutionService service{client, mappings, signedIn.defaults, *signedIn.keychain,
                                       ToolPaths{.git = demo.gitToolPath()}};
};

TEST_F(DemoLocalRunTest, ATaskRunHereEndsReadyForReviewWithThePushedChange)
{
    EXPECT_EQ(bundle.value(u"DemoGitTool"_s), QJsonValue(demo.gitToolPath()));
    const TaskDTO created = createTaskToRunHere(u"Add a line to the README."_s);
    service.startLocalRunIfNeeded(created);
    await(service.waitForLocalRuns());
    expectReadyForReviewWithTheChange(created.id);
}

// The sample of a refused push: the first run fails at its push, and
// "Retry" runs it again, which pushes the change it kept.
TEST_F(DemoLocalRunTest, AStaleBranchRefusesTheFirstPushAndRetryPushesTheKeptChange)
{
    const TaskDTO created = createTaskToRunHere(u"Add a line to the README past the stale branch."_s);
    service.startLocalRunIfNeeded(created);
    await(service.waitForLocalRuns());
    const TaskDetailDTO failed = await(tasks.loadTask(created.id));
    ASSERT_EQ(failed.status, TaskStatus::failed);
    EXPECT_TRUE(LocalCodexExecutionService::hasRetryMarker(created.id));

    await(tasks.retryTask(created.id));
    service.startLocalRunIfNeeded(created);
    await(service.waitForLocalRuns());
    expectReadyForReviewWithTheChange(created.id);
}

TEST_F(DemoLocalRunTest, TheReviewNamesAFileAsItIsAndShowsItsDiff)
{
    // git quotes this name in a plain listing; a "[" would make it a pattern.
    const QString name = u"notes/[draft] f\u00efl\u00e9 'q' \"dq\".md"_s;
    installStandInCodex("mkdir notes && printf 'Made here.\\n' > 'notes/[draft] f\xc3\xafl\xc3\xa9 '\\''q'\\'' \"dq\".md'");
    const TaskDTO created = createTaskToRunHere(u"Add a line to the README."_s);
    service.startLocalRunIfNeeded(created);
    await(service.waitForLocalRuns());
    const QList<ReviewFileDTO> files = reviewedFiles(created.id);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.at(0).path, name);
    EXPECT_TRUE(files.at(0).patch.value_or(QString()).contains(u"+Made here."_s))
        << files.at(0).patch.value_or(QString()).toStdString();
}

} // namespace
