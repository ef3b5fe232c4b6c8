// NW-104's change applied to the checkout the demo made for the app, as the
// app's "Apply changes" does: through the loopback git host, with nothing
// but what the checkout's own git configuration gives, as a user's clone
// has its credential helper.
#include "DemoService.h"
#include "DemoSignedInClient.h"

#include "features/tasks/TaskService.h"
#include "local/git/TaskChangesApplyService.h"
#include "platform/testing/InMemoryBundleInfo.h"
#include "support/Await.h"
#include "support/GitRepository.h"
#include "support/Printers.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::demo;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

TEST(DemoApplyTests, NW104IsAppliedToTheDemosCheckoutWithTheCheckoutsOwnCredentials)
{
    DemoService demo;
    demo.serveLocalRuns("demo-model-key");
    QTemporaryDir folder;
    demo.writeLocalCheckouts(folder.filePath(u"checkouts"_s));
    const QJsonObject information = demo.bundleInfo();
    const QString checkout = information.value(u"DemoCheckouts"_s).toArray().first().toObject().value(u"path"_s).toString();
    ASSERT_FALSE(checkout.isEmpty());
    DemoSignedInClient signedIn(InMemoryBundleInfo{information});
    TaskService tasks(signedIn.client);
    const TaskDetailDTO detail = await(tasks.loadTask(u"task_nw_104"_s));
    ASSERT_TRUE(TaskChangesApplyService::canApply(detail));

    const TaskChangesApplyService apply(ToolPaths{.git = demo.gitToolPath()});
    const TaskChangesApplyService::Result result = await(apply.apply(detail, checkout, std::nullopt));

    EXPECT_FALSE(result.alreadyApplied);
    EXPECT_EQ(result.destinationBranch, u"main"_s);
    ASSERT_EQ(result.commits.size(), 1);
    const QString bare = demo.servedRepositoryPath(QString::fromLatin1(DemoService::sampleWebRepository));
    const QStringList changed{u"diff"_s, u"--name-only"_s, detail.pullRequest->baseSha.value_or(QString()),
                              *detail.pullRequest->headSha};
    const QByteArray taskChange = GitRepository::gitIn(bare, changed);
    ASSERT_FALSE(taskChange.isEmpty());
    EXPECT_EQ(GitRepository::gitIn(checkout, {u"diff"_s, u"--name-only"_s, u"HEAD~1"_s, u"HEAD"_s}), taskChange);
}

} // namespace
