#include "app/model/AppModelTestSupport.h"

#include "features/releases/LocalReleaseResolver.h"
#include "features/releases/ReleaseService.h"
#include "features/releases/ReleaseTestSupport.h"
#include "features/releases/ShipTogetherModel.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "records/RecordCodec.h"
#include "support/ScopedVariable.h"

#include <QCoreApplication>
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
    static inline const QByteArray batchPath = "/api/v1/releases/rel_1";

    AppModelReleaseResolutionTest()
        : homePath(QFileInfo(homeFolder.path()).canonicalFilePath())
        , homeVariable("HOME", homePath)
        , dataVariable("XDG_DATA_HOME", QFileInfo(dataFolder.path()).canonicalFilePath())
        , codexHomeVariable("CODEX_HOME", std::nullopt)
    {
        serve("POST", "/api/v1/releases", jsonReply(200, batchWithManifest()));
        // Every later answer about the batch carries the manifest of the moment.
        answerFirst = [this](const RecordedRequest &request) -> std::optional<FakeReply> {
            if (request.path.startsWith(batchPath) && request.path != resolutionPath)
                return jsonReply(200, batchWithManifest(servedExecutionID));
            return std::nullopt;
        };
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
    QStringList actions() const
    {
        QStringList found;
        for (const QJsonObject &report : reports())
            found.append(report.value(QStringLiteral("action")).toString());
        return found;
    }

    QString servedExecutionID = QStringLiteral("exec-1");
    QTemporaryDir homeFolder;
    QTemporaryDir dataFolder;
    QString homePath;
    ScopedVariable homeVariable;
    ScopedVariable dataVariable;
    ScopedVariable codexHomeVariable;
};

// What a sheet and the rest of the app do with the batch, one step at a time.
enum class BatchStep {
    read,         // a read of the batch outside the sheet
    checkAgain,   // the sheet's "Check again"
    resolve,      // the sheet's "Resolve with Corvane", later "Retry resolution"
    newExecution, // the service's manifest names another execution from now on
};

struct AttemptCase {
    const char *name;
    QList<BatchStep> steps;
    int attempts;
};

class ReleaseAttemptTest : public AppModelReleaseResolutionTest, public ::testing::WithParamInterface<AttemptCase> {};

// Codex is not connected here, so each attempt ends at its start with one
// "failed" report, and the sheet says why.
TEST_P(ReleaseAttemptTest, MakesOneAttemptPerManifestOnlyForTheBatchWhoseSheetAskedForIt)
{
    const AttemptCase &row = GetParam();
    ReleaseService &releases = *model->releaseService();
    ShipTogetherModel sheet({}, releases, {}, ShipTogetherModelEnvironment{.sleep = sleeps.sleeper()});
    await(sheet.prepareRelease(QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
    ASSERT_TRUE(sheet.release());

    for (const BatchStep step : row.steps) {
        switch (step) {
        case BatchStep::read:
            await(releases.fetchRelease(QStringLiteral("rel_1")));
            break;
        case BatchStep::checkAgain:
            await(sheet.refreshRelease(*sheet.release()));
            break;
        case BatchStep::resolve:
            await(sheet.resolveConflicts(*sheet.release()));
            break;
        case BatchStep::newExecution:
            servedExecutionID = QStringLiteral("exec-2");
            break;
        }
        // Any attempt the step made has ended, and the read its end makes,
        // before the next step.
        ASSERT_TRUE(eventually([&] { return !sheet.isResolvingHere() && !sheet.isLoading(); }));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(eventually(
        [&] { return reports().size() >= row.attempts && !sheet.isResolvingHere() && !sheet.isLoading(); }))
        << actions().join(u',').toStdString();
    QCoreApplication::processEvents();

    EXPECT_EQ(actions(), QStringList(row.attempts, QStringLiteral("failed")));
    if (row.attempts > 0) {
        EXPECT_EQ(sheet.localFailureText(), notConnected);
        EXPECT_EQ(sheet.resolveTitle(*sheet.release()), QStringLiteral("Retry resolution"));
    } else {
        EXPECT_EQ(sheet.localFailureText(), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ReleaseAttemptTest,
    ::testing::Values(
        AttemptCase{"ReadsWithoutTheChoiceStartNothing",
                    {BatchStep::read, BatchStep::checkAgain, BatchStep::read}, 0},
        AttemptCase{"TheChoiceStartsOneAttemptThatNoReadStartsAgain",
                    {BatchStep::resolve, BatchStep::checkAgain, BatchStep::read, BatchStep::checkAgain}, 1},
        AttemptCase{"ARetryStartsTheEndedAttemptAgain",
                    {BatchStep::resolve, BatchStep::checkAgain, BatchStep::resolve, BatchStep::checkAgain}, 2},
        AttemptCase{"AManifestOfAnotherExecutionAfterTheChoiceIsANewAttempt",
                    {BatchStep::resolve, BatchStep::newExecution, BatchStep::checkAgain, BatchStep::checkAgain}, 2},
        AttemptCase{"ANewManifestWithoutTheChoiceStartsNothing",
                    {BatchStep::newExecution, BatchStep::read, BatchStep::checkAgain}, 0}),
    [](const ::testing::TestParamInfo<AttemptCase> &info) { return std::string(info.param.name); });

TEST_F(AppModelReleaseResolutionTest, AChoiceMadeWhileTheStartIsUnderWayStartsNoSecondAttempt)
{
    connectCodex();
    const LocalReleaseResolutionManifest manifest =
        *json::decode<ReleaseBatchDTO>(QJsonDocument(batchWithManifest()).toJson()).localResolution;
    LocalReleaseResolver &resolver = *model->localWork().localReleaseResolver();
    int starts = 0;
    answerFirst = [&](const RecordedRequest &request) -> std::optional<FakeReply> {
        if (request.path != resolutionPath
            || QJsonDocument::fromJson(request.body).object().value(QStringLiteral("action")) != QStringLiteral("start"))
            return std::nullopt;
        // The user presses again, and more batches arrive, while the start is awaited.
        if (++starts == 1) {
            resolver.resolve(manifest, true);
            resolver.resolve(manifest, false);
        }
        return opaqueErrorReply(500);
    };
    resolver.resolve(manifest, false);
    ASSERT_TRUE(eventually([&] { return resolver.progress(QStringLiteral("rel_1"))
                                     && !resolver.progress(QStringLiteral("rel_1"))->isUnderway(); }));

    EXPECT_EQ(actions(), (QStringList{QStringLiteral("start"), QStringLiteral("failed")}));
    EXPECT_EQ(reports().last().value(QStringLiteral("error")),
              QStringLiteral("The local conflict resolver could not be started."));
    EXPECT_EQ(resolver.progress(QStringLiteral("rel_1"))->failure,
              QStringLiteral("The local conflict resolver could not be started."));
    EXPECT_TRUE(model->localWork().localExecutionService()->activeReleaseIDs().isEmpty());

    // A read after it starts nothing; the user's retry starts it again.
    resolver.resolve(manifest, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(starts, 1);
    resolver.resolve(manifest, true);
    EXPECT_TRUE(eventually([&] { return reports().size() == 4; }));
    EXPECT_EQ(starts, 2);
}

} // namespace
