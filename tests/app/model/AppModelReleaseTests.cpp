#include "app/model/AppModelTestSupport.h"

#include "features/releases/ReleaseService.h"
#include "features/releases/ReleaseTestSupport.h"
#include "features/releases/ShipTogetherModel.h"
#include "features/tasks/TasksViewModel.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "records/RecordCodec.h"
#include "support/ScopedVariable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::testing;

namespace {

class AppModelReleaseTest : public AppModelTest {};

// A ready batch that may be shipped, in the smallest valid form.
QByteArray readyBatch()
{
    QJsonObject batch = releaseBatchObject(QStringLiteral("rel_1"));
    batch.insert(QStringLiteral("canShip"), true);
    return QJsonDocument(batch).toJson(QJsonDocument::Compact);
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

// ---- what starts a release resolution on this machine

// A batch that asks for its release to be resolved here: the manifest under
// "localResolution", for acme/app (not served: no run gets past its start
// in these tests).
QJsonObject batchWithManifest(const QString &executionID = QStringLiteral("exec-1"))
{
    QJsonObject batch = QJsonDocument::fromJson(readyBatch()).object();
    batch.insert(QStringLiteral("localResolution"),
                 QJsonObject{{QStringLiteral("executionId"), executionID},
                             {QStringLiteral("releaseId"), QStringLiteral("rel_1")},
                             {QStringLiteral("repository"),
                              QJsonObject{{QStringLiteral("id"), QStringLiteral("r")},
                                          {QStringLiteral("fullName"), QStringLiteral("acme/app")},
                                          {QStringLiteral("cloneUrl"), QStringLiteral("https://github.com/acme/app.git")}}},
                             {QStringLiteral("gitToken"), QStringLiteral("ghs_release-77aa")},
                             {QStringLiteral("baseBranch"), QStringLiteral("main")},
                             {QStringLiteral("baseSha"), QString(40, u'a')},
                             {QStringLiteral("releaseBranch"), QStringLiteral("corvane/release-rel_1")},
                             {QStringLiteral("sourcePullRequests"), QJsonArray{}},
                             {QStringLiteral("provider"), QStringLiteral("codex")}});
    return batch;
}

// The model with a home and data folder of the test's own, where Codex is
// signed in or not as the test says.
class AppModelReleaseResolutionTest : public AppModelTest {
protected:
    static inline const QByteArray resolutionPath = "/api/v1/releases/rel_1/local-resolution";
    static inline const QString notConnected = QStringLiteral("Connect Codex to resolve this release on this computer.");

    AppModelReleaseResolutionTest()
        : homePath(QFileInfo(homeFolder.path()).canonicalFilePath())
        , homeVariable("HOME", homePath)
        , dataVariable("XDG_DATA_HOME", QFileInfo(dataFolder.path()).canonicalFilePath())
        , codexHomeVariable("CODEX_HOME", std::nullopt)
    {
        serve("GET", "/api/v1/releases/rel_1", jsonReply(200, batchWithManifest()));
        serve("POST", "/api/v1/releases", jsonReply(200, batchWithManifest()));
        serve("POST", resolutionPath, jsonReply(200, QJsonObject{{QStringLiteral("ok"), true}}));
        serveReadyWorkspace();
        makeModel();
        signIn();
    }
    ~AppModelReleaseResolutionTest() override { model.reset(); }

    void connectCodex() const
    {
        write(homePath + QStringLiteral("/.codex/auth.json"),
              R"({"auth_mode":"chatgpt","tokens":{"access_token":"a","refresh_token":"r"}})");
        write(homePath + QStringLiteral("/.local/bin/codex"),
              "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'codex-cli 0.0.1'; exit 0; fi\nexit 1\n");
        QFile::setPermissions(homePath + QStringLiteral("/.local/bin/codex"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QList<QJsonObject> reports() const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : requestsTo("POST", resolutionPath))
            bodies.append(QJsonDocument::fromJson(request.body).object());
        return bodies;
    }
    QTemporaryDir homeFolder;
    QTemporaryDir dataFolder;
    QString homePath;
    ScopedVariable homeVariable;
    ScopedVariable dataVariable;
    ScopedVariable codexHomeVariable;
};

TEST_F(AppModelReleaseResolutionTest, AFailedStartShowsOnTheSheetOfItsBatchElseOnTheTaskList)
{
    ReleaseService &releases = *model->releaseService();

    // No sheet open: a batch read elsewhere starts the resolution; Codex is
    // not connected here, so the list says so.
    await(releases.fetchRelease(QStringLiteral("rel_1")));
    ASSERT_TRUE(eventually([&] { return model->tasksViewModel()->transientNoticeMessage().has_value(); }));
    EXPECT_EQ(model->tasksViewModel()->transientNoticeMessage(), notConnected);
    EXPECT_EQ(reports(), (QList<QJsonObject>{{{QStringLiteral("action"), QStringLiteral("failed")},
                                              {QStringLiteral("executionId"), QStringLiteral("exec-1")},
                                              {QStringLiteral("error"), notConnected}}}));
    model->tasksViewModel()->dismissTransientNotice();

    // The open sheet of the batch shows it on its error line instead.
    ShipTogetherModel sheet({}, releases, {});
    await(sheet.prepareRelease(QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
    ASSERT_TRUE(sheet.release());
    ASSERT_TRUE(eventually([&] { return sheet.errorMessage().has_value(); }));
    EXPECT_EQ(sheet.errorMessage(), notConnected);
    EXPECT_EQ(model->tasksViewModel()->transientNoticeMessage(), std::nullopt);

    // Once closed, the sheet shows nothing more: the list does.
    sheet.close();
    await(releases.fetchRelease(QStringLiteral("rel_1")));
    EXPECT_TRUE(eventually([&] { return model->tasksViewModel()->transientNoticeMessage() == notConnected; }));
    EXPECT_EQ(reports().size(), 3);
}

TEST_F(AppModelReleaseResolutionTest, StartsOncePerReleaseWhileItsStartIsUnderWayAndAgainAfterItFailed)
{
    connectCodex();
    const LocalReleaseResolutionManifest manifest =
        *json::decode<ReleaseBatchDTO>(QJsonDocument(batchWithManifest()).toJson()).localResolution;
    int starts = 0;
    answerFirst = [&](const RecordedRequest &request) -> std::optional<FakeReply> {
        if (request.path != resolutionPath
            || QJsonDocument::fromJson(request.body).object().value(QStringLiteral("action")) != QStringLiteral("start"))
            return std::nullopt;
        // More batches of the release arrive while its start is awaited.
        if (++starts == 1) {
            model->startReleaseResolutionIfNeeded(manifest);
            model->startReleaseResolutionIfNeeded(manifest);
        }
        return opaqueErrorReply(500);
    };
    await(model->releaseService()->fetchRelease(QStringLiteral("rel_1")));
    ASSERT_TRUE(eventually([&] { return model->tasksViewModel()->transientNoticeMessage().has_value(); }));

    QStringList actions;
    for (const QJsonObject &report : reports())
        actions.append(report.value(QStringLiteral("action")).toString());
    EXPECT_EQ(actions, (QStringList{QStringLiteral("start"), QStringLiteral("failed")}));
    EXPECT_EQ(reports().last().value(QStringLiteral("error")),
              QStringLiteral("The local conflict resolver could not be started."));
    EXPECT_EQ(model->tasksViewModel()->transientNoticeMessage(),
              QStringLiteral("The local conflict resolver could not be started."));
    EXPECT_TRUE(model->localExecutionService()->activeReleaseIDs().isEmpty());

    // Nothing runs for the release any more: the next batch starts it again.
    await(model->releaseService()->fetchRelease(QStringLiteral("rel_1")));
    EXPECT_TRUE(eventually([&] { return reports().size() == 4; }));
    EXPECT_EQ(starts, 2);
}

} // namespace
