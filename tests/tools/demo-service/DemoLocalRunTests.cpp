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

#include <optional>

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

// Runs one task of the demo on this computer with a stand-in Codex that
// makes `edit`, and returns the files of the review the task ends with.
std::optional<QList<ReviewFileDTO>> reviewOfALocalRun(const QByteArray &edit)
{
    DemoService demo;
    demo.serveLocalRuns("demo-model-key");
    QTemporaryDir folder;
    const QString bundlePath = folder.filePath(u"Info.json"_s);
    demo.writeBundleInfo(bundlePath);
    const JsonBundleInfo bundle(bundlePath);
    EXPECT_EQ(bundle.value(u"DemoGitTool"_s), QJsonValue(demo.gitToolPath()));

    // The app's Codex: signed in through the demo's Codex home, found in
    // the home's .local/bin.
    const QString codexHome = folder.filePath(u"codex-home"_s);
    demo.writeCodexHome(codexHome);
    const ScopedVariable codexHomeVariable("CODEX_HOME", codexHome.toUtf8());
    const QString program = QDir::homePath() + u"/.local/bin/codex"_s;
    QDir().mkpath(QDir::homePath() + u"/.local/bin"_s);
    {
        QFile file(program);
        if (!file.open(QIODevice::WriteOnly))
            return std::nullopt;
        file.write(standInCodex(edit));
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    DemoSignedInClient signedIn(bundle);
    APIClient &client = signedIn.client;
    InMemoryUserDefaults &defaults = signedIn.defaults;
    TaskService tasks(client);

    TaskCreateRequest request;
    request.title = u"Say hello in the docs"_s;
    request.description = u"Add a line to the README."_s;
    request.repositoryConnectionId = u"repo_nw_docs"_s;
    request.executorType = ExecutorType::corvane;
    request.executionOwner = TaskExecutionOwner::local;
    const TaskDTO created = await(tasks.createTask(request, {}));

    LocalRepositoryMappingStore mappings(defaults);
    LocalCodexExecutionService service(client, mappings, defaults, *signedIn.keychain, ToolPaths{.git = demo.gitToolPath()});
    service.startLocalRunIfNeeded(created);
    await(service.waitForLocalRuns());

    const TaskDetailDTO detail = await(tasks.loadTask(created.id));
    await(service.waitForStartupCleanUp());
    QFile::remove(program);
    EXPECT_EQ(detail.status, TaskStatus::readyForReview) << detail.progress.summary.value_or(QString()).toStdString();
    if (!detail.pullRequest || !detail.pullRequest->reviewId)
        return std::nullopt;
    ReviewService reviews(client);
    const ReviewDTO review = await(reviews.fetchReview(*detail.pullRequest->reviewId));
    return review.files.value_or(QList<ReviewFileDTO>());
}

TEST(DemoLocalRunTests, ATaskRunHereEndsReadyForReviewWithThePushedChange)
{
    const std::optional<QList<ReviewFileDTO>> files =
        reviewOfALocalRun("printf '\\nTried out with Codex on this computer.\\n' >> README.md");
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 1);
    EXPECT_EQ(files->at(0).path, u"README.md"_s);
    EXPECT_TRUE(files->at(0).patch.value_or(QString()).contains(u"+Tried out with Codex on this computer."_s))
        << files->at(0).patch.value_or(QString()).toStdString();
}

TEST(DemoLocalRunTests, TheReviewNamesAFileAsItIsAndShowsItsDiff)
{
    // git quotes this name in a plain listing; a "[" would make it a pattern.
    const QString name = u"notes/[draft] f\u00efl\u00e9 'q' \"dq\".md"_s;
    const std::optional<QList<ReviewFileDTO>> files =
        reviewOfALocalRun("mkdir notes && printf 'Made here.\\n' > 'notes/[draft] f\xc3\xafl\xc3\xa9 '\\''q'\\'' \"dq\".md'");
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 1);
    EXPECT_EQ(files->at(0).path, name);
    EXPECT_TRUE(files->at(0).patch.value_or(QString()).contains(u"+Made here."_s))
        << files->at(0).patch.value_or(QString()).toStdString();
}

} // namespace
