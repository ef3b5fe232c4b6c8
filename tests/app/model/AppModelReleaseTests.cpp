#include "app/model/AppModelTestSupport.h"

#include "features/releases/ReleaseService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace corvane;
using namespace corvane::testing;

namespace {

class AppModelReleaseTest : public AppModelTest {};

QByteArray readyBatch()
{
    return QJsonDocument(QJsonObject{
                             {QStringLiteral("id"), QStringLiteral("rel_1")},
                             {QStringLiteral("status"), QStringLiteral("ready")},
                             {QStringLiteral("repository"),
                              QJsonObject{{QStringLiteral("id"), QStringLiteral("r")},
                                          {QStringLiteral("name"), QStringLiteral("app")},
                                          {QStringLiteral("fullName"), QStringLiteral("acme/app")}}},
                             {QStringLiteral("baseBranch"), QStringLiteral("main")},
                             {QStringLiteral("tasks"), QJsonArray{}},
                             {QStringLiteral("issues"), QJsonArray{}},
                             {QStringLiteral("combinedChecks"),
                              QJsonObject{{QStringLiteral("hasChecks"), false},
                                          {QStringLiteral("pending"), false},
                                          {QStringLiteral("failed"), false},
                                          {QStringLiteral("checkCount"), 0}}},
                             {QStringLiteral("canShip"), true},
                             {QStringLiteral("createdAt"), QStringLiteral("2026-03-01T10:00:00Z")},
                             {QStringLiteral("updatedAt"), QStringLiteral("2026-03-01T10:00:00Z")},
                         })
        .toJson(QJsonDocument::Compact);
}

TEST_F(AppModelReleaseTest, TheReleaseServiceGoesThroughTheSignedInSessionsClient)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    ReleaseService *releases = model->releaseService();
    ASSERT_NE(releases, nullptr);

    serve("GET", "/api/v1/releases/rel_1", FakeReply::json(200, readyBatch()));
    EXPECT_TRUE(await(releases->fetchRelease(QStringLiteral("rel_1"))).canShip);
    const RecordedRequest request = service.lastRequest();
    EXPECT_EQ(request.target, "/api/v1/releases/rel_1");
    EXPECT_TRUE(request.header("Authorization").value_or(QByteArray()).startsWith("Bearer "));
    EXPECT_EQ(request.header("x-workspace-id"), "ws-1");
}

TEST_F(AppModelReleaseTest, WithoutAConfigurationThereIsNoReleaseService)
{
    QJsonObject keys = bundleKeys();
    keys.remove(QStringLiteral("APIBaseURL"));
    bundle = InMemoryBundleInfo(keys);
    AppModel &app = makeModel();
    EXPECT_EQ(app.releaseService(), nullptr);
}

} // namespace
