// The demo's conflicting release batch resolved on this computer: the app's
// own release resolution takes the demo's manifest, merges the sample pull
// requests from the loopback git host in the user's mapped checkout the demo
// made, and the real pinned Codex (installed by scripts/install-agents),
// talking to the demo's model API, resolves the conflict. Skipped when Codex
// is not installed.
#include "DemoService.h"
#include "DemoSignedInClient.h"

#include "context/LocalRepositoryMappingStore.h"
#include "core/APIClient.h"
#include "features/releases/ReleaseService.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "platform/linux/JsonBundleInfo.h"
#include "support/Await.h"
#include "support/GitRepository.h"
#include "support/Printers.h"
#include "support/ScopedVariable.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::demo;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString codexProgram = QStringLiteral(CORVANE_AGENTS_DIR "/node_modules/.bin/codex");
const QByteArray modelKey = "demo-model-key";

// Whether `ancestor` is part of the history of `commit` in a repository.
bool contains(const QString &repository, const QString &commit, const QString &ancestor)
{
    return GitRepository::tryGitIn(repository, {u"merge-base"_s, u"--is-ancestor"_s, ancestor, commit}) == 0;
}

TEST(DemoLocalReleaseTests, TheSampleConflictIsResolvedHereByCodexAndPushedToTheReleaseBranch)
{
    if (!QFileInfo(codexProgram).isExecutable())
        GTEST_SKIP() << "the real Codex is not installed at " << codexProgram.toStdString()
                     << "; run scripts/install-agents <build folder>";
    DemoService demo;
    demo.serveLocalRuns(modelKey);
    QTemporaryDir folder;
    demo.writeLocalCheckouts(folder.filePath(u"checkouts"_s));
    const QString bundlePath = folder.filePath(u"Info.json"_s);
    demo.writeBundleInfo(bundlePath);
    const JsonBundleInfo bundle(bundlePath);

    // The demo's Codex home, outside TMPDIR (Codex makes its helpers there
    // only then), and the real Codex where the app looks for it.
    QTemporaryDir codexHomeFolder(TestEnvironment::rootPath() + u"/demo-codex-home-XXXXXX"_s);
    const QString codexHome = QFileInfo(codexHomeFolder.path()).canonicalFilePath();
    demo.writeCodexHome(codexHome);
    const ScopedVariable codexHomeVariable("CODEX_HOME", codexHome);
    const ScopedVariable modelKeyVariable(DemoService::modelKeyVariable, modelKey);
    const QString link = QDir::homePath() + u"/.local/bin/codex"_s;
    QDir().mkpath(QFileInfo(link).path());
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(codexProgram, link));

    DemoSignedInClient signedIn(bundle);
    APIClient &client = signedIn.client;
    InMemoryUserDefaults &defaults = signedIn.defaults;

    // The checkout the demo made, mapped as the demo's app maps it.
    const QJsonArray checkouts = bundle.value(u"DemoCheckouts"_s).value_or(QJsonValue()).toArray();
    ASSERT_EQ(checkouts.size(), 1);
    const QJsonObject checkout = checkouts.first().toObject();
    const QString fullName = QString::fromLatin1(DemoService::sampleWebRepository);
    EXPECT_EQ(checkout.value(u"repositoryFullName"_s).toString(), fullName);
    LocalRepositoryMappingStore mappings(defaults);
    mappings.setMapping(QUrl::fromLocalFile(checkout.value(u"path"_s).toString()),
                        checkout.value(u"repositoryID"_s).toString(), fullName);

    ReleaseService releases(client);
    ReleaseBatchDTO batch = await(releases.createRelease({u"task_nw_104"_s, u"task_nw_99"_s}));
    ASSERT_EQ(batch.status, ReleaseBatchStatus::conflict);
    batch = await(releases.resolveRelease(batch.id));
    ASSERT_TRUE(batch.localResolution);
    const LocalReleaseResolutionManifest manifest = *batch.localResolution;
    ASSERT_EQ(manifest.sourcePullRequests.size(), 2);

    LocalCodexExecutionService service(client, mappings, defaults, *signedIn.keychain, ToolPaths{.git = demo.gitToolPath()});
    await(service.waitForStartupCleanUp());
    await(service.startReleaseResolution(manifest));
    await(service.waitForLocalRuns());
    const std::optional<LocalReleaseResolutionProgress> progress = service.releaseProgress(batch.id);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->stage, LocalReleaseResolutionProgress::Stage::completed)
        << progress->failure.value_or(QString()).toStdString();

    batch = await(releases.fetchRelease(batch.id));
    ASSERT_TRUE(batch.resolution);
    EXPECT_EQ(batch.resolution->status, u"succeeded"_s);
    for (int read = 0; read < 5 && batch.status != ReleaseBatchStatus::ready; ++read)
        batch = await(releases.fetchRelease(batch.id));
    EXPECT_EQ(batch.status, ReleaseBatchStatus::ready);
    EXPECT_TRUE(batch.canShip);

    // The release branch holds both pull requests and the file as Codex
    // wrote it, free of conflict markers.
    const QString bare = demo.servedRepositoryPath(fullName);
    const QString head =
        QString::fromUtf8(GitRepository::gitIn(bare, {u"rev-parse"_s, u"refs/heads/"_s + manifest.releaseBranch}))
            .trimmed();
    for (const LocalReleaseResolutionPullRequest &pullRequest : manifest.sourcePullRequests)
        EXPECT_TRUE(contains(bare, head, pullRequest.pullRequestHeadSHA)) << pullRequest.pullRequestNumber;
    EXPECT_EQ(GitRepository::gitIn(bare, {u"show"_s, head + u":src/delivery/estimate.ts"_s}),
              DemoService::resolvedEstimate);
    QFile::remove(link);
}

} // namespace
