// The web preview of a demo task: the sample web site's pull request, read
// as the app reads it (its review and the preview's git credential), started
// through the real web preview controller from the checkout the demo made
// for the app to map, and served on a loopback port until it is stopped.
#include "DemoService.h"
#include "DemoSignedInClient.h"

#include "core/APIClient.h"
#include "features/review/ReviewService.h"
#include "local/webpreview/LocalWebPreviewController.h"
#include "local/webpreview/LocalWebPreviewService.h"
#include "local/webpreview/LocalWebPreviewTargets.h"
#include "platform/linux/JsonBundleInfo.h"
#include "records/ReviewDTO.h"
#include "support/Await.h"
#include "support/GitRepository.h"
#include "support/Printers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::demo;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

bool processEventsUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(std::chrono::seconds(15));
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The page at the address, read while the event loop runs (the static
// server answers on this thread).
QByteArray pageAt(const QUrl &url)
{
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
    if (!processEventsUntil([&] { return reply->isFinished(); }))
        return "<no answer>";
    return reply->readAll();
}

TEST(DemoWebPreviewTests, TheSampleSitesPullRequestIsServedFromTheMappedCheckoutUntilStopped)
{
    DemoService demo;
    demo.serveLocalRuns("demo-model-key");
    QTemporaryDir folder;
    demo.writeLocalCheckouts(folder.filePath(u"checkouts"_s));
    const QString bundlePath = folder.filePath(u"Info.json"_s);
    demo.writeBundleInfo(bundlePath);
    const JsonBundleInfo bundle(bundlePath);
    const QJsonObject checkout =
        bundle.value(u"DemoCheckouts"_s).value_or(QJsonValue()).toArray().first().toObject();
    const QString checkoutPath = checkout.value(u"path"_s).toString();
    ASSERT_FALSE(checkoutPath.isEmpty());
    const QByteArray checkoutHead = GitRepository::gitIn(checkoutPath, {u"rev-parse"_s, u"HEAD"_s}).trimmed();

    DemoSignedInClient signedIn(bundle);
    APIClient &client = signedIn.client;

    // NW-104's canonical review: an open pull request of web files whose
    // head is a real commit of the loopback git host.
    ReviewService reviews(client);
    const ReviewDTO review = await(reviews.fetchReview(u"rev_nw_482"_s));
    EXPECT_TRUE(LocalWebPreviewTargets::pullRequestPreviewAvailability(review).isReady());
    EXPECT_EQ(review.repository.id, checkout.value(u"repositoryID"_s).toString());
    const QString bare = demo.servedRepositoryPath(review.repository.fullName);
    EXPECT_EQ(GitRepository::gitIn(bare, {u"rev-parse"_s, u"refs/pull/482/head"_s}).trimmed(),
              review.pullRequest.headSha.toUtf8())
        << "the review names the served head";
    const WebPreviewGitCredential credential = await(reviews.issueWebPreviewCredential(review.id));

    LocalWebPreviewSource source{.repository = review.repository,
                                 .pullRequestNumber = static_cast<int>(review.pullRequest.number),
                                 .branch = review.pullRequest.sourceBranch,
                                 .headSha = review.pullRequest.headSha,
                                 .headRepository = review.pullRequest.headRepository,
                                 .changedPaths = {},
                                 .patch = std::nullopt};
    for (const ReviewFileDTO &file : review.files.value_or(QList<ReviewFileDTO>()))
        source.changedPaths.append(file.path);
    ToolPaths tools;
    tools.git = demo.gitToolPath();
    LocalWebPreviewNotifications notifications;
    LocalWebPreviewService service(tools, {}, &notifications);
    RecordingUrlOpener opener;
    LocalWebPreviewController controller(service, opener, notifications);
    ASSERT_TRUE(processEventsUntil([&] { return controller.isRecoveryFinished(); }));

    await(controller.startPreview(TaskDetailDTO{.id = u"task_nw_104"_s}, source, checkoutPath, checkoutPath,
                                  credential.gitToken));
    ASSERT_EQ(controller.state().phase, LocalWebPreviewPhase::ready) << controller.state().message.value_or(QString()).toStdString();
    ASSERT_TRUE(controller.state().session);
    const QUrl url = controller.state().session->url;
    EXPECT_EQ(url.host(), u"127.0.0.1"_s);
    EXPECT_TRUE(pageAt(url).contains("<title>Northwind storefront</title>"));

    await(controller.stopPreview(u"task_nw_104"_s));
    EXPECT_EQ(controller.state().phase, LocalWebPreviewPhase::idle);
    EXPECT_EQ(pageAt(url), QByteArray());
    // The user's checkout stays as the demo made it.
    EXPECT_EQ(GitRepository::gitIn(checkoutPath, {u"rev-parse"_s, u"HEAD"_s}).trimmed(), checkoutHead);
}

} // namespace
