/*
 * Drives release features of the application model through real model objects while HTTP answers,
 * the home folder and, in the cancel tests, GitHub are replaced by the test's own. Replies are
 * registered and agent programs written first, then the model is built and signed in, and a sheet
 * or the resolver is told to act. What happened is judged mostly from outside: the "action" values
 * posted to the local-resolution path, the git calls recorded, and the worktree on disk. Fixtures
 * build up in layers, and those that run a resolver reset the model in their destructor, while the
 * folders, variables and members it may still use exist.
 */
#include "app/model/AppModelTestSupport.h"

#include "features/releases/LocalReleaseResolver.h"
#include "features/releases/ReleaseService.h"
#include "features/releases/ReleaseTestSupport.h"
#include "features/releases/ShipTogetherModel.h"
#include "local/execution/LocalCodexExecutionService.h"
#include "records/RecordCodec.h"
#include "support/FakeGitHub.h"
#include "support/GitRepository.h"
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
    // The support helper supplies the basic batch, and only canShip is set here, so the value the
    // first test reads back comes from this reply.
    QJsonObject batch = releaseBatchObject(QStringLiteral("rel_1"));
    batch.insert(QStringLiteral("canShip"), true);
    return QJsonDocument(batch).toJson(QJsonDocument::Compact);
}

// Shows that a release read carries the session's bearer token and the selected workspace, which
// the service would lack if it had been given a client of its own.
TEST_F(AppModelReleaseTest, TheReleaseServiceGoesThroughTheSignedInSessionsClient)
{
    // The workspace answers must be in place before signIn(), because signing in loads the
    // workspace whose ID is expected in the header below.
    serveReadyWorkspace();
    makeModel();
    signIn();
    ReleaseService *releases = model->releaseService();
    // This has to be an ASSERT: the pointer is dereferenced a few lines down, and an EXPECT would
    // let the test run on into a null pointer.
    ASSERT_NE(releases, nullptr);

    serve("GET", "/api/v1/releases/rel_1", FakeReply::json(200, readyBatch()));
    EXPECT_TRUE(await(releases->fetchRelease(QStringLiteral("rel_1"))).canShip);
    const RecordedRequest request = service.lastRequest();
    EXPECT_EQ(request.target, "/api/v1/releases/rel_1");
    // An absent header becomes an empty array, which does not start with "Bearer ", so a missing
    // token is reported as a failed expectation instead of reading an empty optional.
    EXPECT_TRUE(request.header("Authorization").value_or(QByteArray()).startsWith("Bearer "));
    EXPECT_EQ(request.header("x-workspace-id"), "ws-1");
}

// Removes one required key and expects a null service. Callers of releaseService() therefore have
// to allow for null.
TEST_F(AppModelReleaseTest, WithoutAConfigurationThereIsNoReleaseService)
{
    QJsonObject keys = bundleKeys();
    keys.remove(QStringLiteral("APIBaseURL"));
    // The bundle is replaced before makeModel(), since the configuration has to be in place when
    // the model is constructed.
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
    // Starts from the same batch as readyBatch(), so the two differ in the manifest alone. The
    // execution ID is the one part of the manifest a caller can vary, and it is what tells one
    // attempt's manifest from another's.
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

// The model's home and data folder are the test's own: the agents it finds
// there are the test's, and its worktrees go there.
class AppModelReleaseHomeTest : public AppModelTest {
protected:
    // The initialisers run in the order the members are declared, not in the order written here,
    // and after the AppModelTest base has been built. The canonical path resolves symbolic links,
    // so paths built from homePath match what a program reports after resolving them itself.
    AppModelReleaseHomeTest()
        : homePath(QFileInfo(homeFolder.path()).canonicalFilePath())
        , homeVariable("HOME", homePath)
        , dataVariable("XDG_DATA_HOME", QFileInfo(dataFolder.path()).canonicalFilePath())
        , codexHomeVariable("CODEX_HOME", std::nullopt)
    {
    }

    // Creates missing parent folders and replaces what the file held. The file is closed when the
    // function returns, so a program started afterwards sees the full contents. A failed ASSERT
    // leaves this function only, not the test that called it.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The declaration order matters. The folders must exist before homePath and the variables are
    // made from them, and on destruction the variables go first, so they do not outlive the
    // folders they name.
    QTemporaryDir homeFolder;
    QTemporaryDir dataFolder;
    QString homePath;
    ScopedVariable homeVariable;
    ScopedVariable dataVariable;
    ScopedVariable codexHomeVariable;
};

// Codex is signed in here or not, as the test says.
class AppModelReleaseResolutionTest : public AppModelReleaseHomeTest {
protected:
    static inline const QByteArray resolutionPath = "/api/v1/releases/rel_1/local-resolution";
    static inline const QString notConnected = QStringLiteral("Connect Codex to resolve this release on this computer.");
    static inline const QByteArray batchPath = "/api/v1/releases/rel_1";

    // Sets up the answers before the model exists, then builds it and signs in. Codex is not
    // connected at this point; a test that wants it connected calls connectCodex() before it asks
    // for a resolution.
    AppModelReleaseResolutionTest()
    {
        serve("POST", "/api/v1/releases", jsonReply(200, batchWithManifest()));
        // Every later answer about the batch carries the manifest of the moment.
        answerFirst = [this](const RecordedRequest &request) -> std::optional<FakeReply> {
            // The prefix test also takes in paths below the batch, such as its resolve path, but
            // not the creation path, which is shorter. The resolution path is left out so that
            // reports get the plain "ok" answer registered below.
            if (request.path.startsWith(batchPath) && request.path != resolutionPath)
                return jsonReply(200, batchWithManifest(servedExecutionID));
            return std::nullopt;
        };
        serve("POST", resolutionPath, jsonReply(200, QJsonObject{{QStringLiteral("ok"), true}}));
        serveReadyWorkspace();
        makeModel();
        signIn();
    }
    // The model belongs to the base class and would otherwise outlive this class's members.
    // Resetting it here ends it while the home folder, the variables and servedExecutionID, which
    // answerFirst reads, are still there.
    ~AppModelReleaseResolutionTest() override { model.reset(); }

    void connectCodex() const
    {
        write(homePath + QStringLiteral("/.codex/auth.json"),
              R"({"auth_mode":"chatgpt","tokens":{"access_token":"a","refresh_token":"r"}})");
        write(homePath + QStringLiteral("/.local/bin/codex"),
              "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'codex-cli 0.0.1'; exit 0; fi\nexit 1\n");
        // A newly written file is not executable, so without this step the program could not be
        // run even though it is in place.
        QFile::setPermissions(homePath + QStringLiteral("/.local/bin/codex"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Parses the recorded report bodies in the order of requestsTo(). A body that is not a JSON
    // object becomes an empty object and still counts, so it appears in actions() as an empty
    // string instead of vanishing.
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

    // Read when a request is answered, not when the handler is installed. Changing it mid-test
    // therefore alters the next batch answer without touching the model.
    QString servedExecutionID = QStringLiteral("exec-1");
};

// What a sheet and the rest of the app do with the batch, one step at a time.
enum class BatchStep {
    read,         // a read of the batch outside the sheet
    checkAgain,   // the sheet's "Check again"
    resolve,      // the sheet's "Resolve with Corvane", later "Retry resolution"
    newExecution, // the service's manifest names another execution from now on
};

// The attempt count is the total after all steps, not per step. The name becomes part of the
// GoogleTest name, so it must be unique in the table and hold only letters, digits and
// underscores.
struct AttemptCase {
    const char *name;
    QList<BatchStep> steps;
    int attempts;
};

// The fixture already derives from the GoogleTest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second copy of that base.
class ReleaseAttemptTest : public AppModelReleaseResolutionTest, public ::testing::WithParamInterface<AttemptCase> {};

// Codex is not connected here, so each attempt ends at its start with one
// "failed" report, and the sheet says why.
TEST_P(ReleaseAttemptTest, MakesOneAttemptPerManifestOnlyForTheBatchWhoseSheetAskedForIt)
{
    const AttemptCase &row = GetParam();
    ReleaseService &releases = *model->releaseService();
    ShipTogetherModel sheet({}, releases, {}, ShipTogetherModelEnvironment{.sleep = sleeps.sleeper()});
    // The creation answer already carries a manifest. Cases that expect zero attempts thus also
    // show that preparing a release does not start a resolution by itself.
    await(sheet.prepareRelease(QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
    ASSERT_TRUE(sheet.release());

    for (const BatchStep step : row.steps) {
        switch (step) {
        case BatchStep::read:
            await(releases.fetchRelease(QStringLiteral("rel_1")));
            break;
        case BatchStep::checkAgain:
            // The batch is taken from the sheet again at each step, so the call passes the
            // manifest of the last answer and not the one from the creation.
            await(sheet.refreshRelease(*sheet.release()));
            break;
        case BatchStep::resolve:
            await(sheet.resolveConflicts(*sheet.release()));
            break;
        case BatchStep::newExecution:
            // Sends nothing. The new manifest reaches the app with the next step that reads the
            // batch, so any attempt it causes belongs to that later step.
            servedExecutionID = QStringLiteral("exec-2");
            break;
        }
        // Any attempt the step made has ended, and the read its end makes,
        // before the next step.
        ASSERT_TRUE(eventually([&] { return !sheet.isResolvingHere() && !sheet.isLoading(); }));
        // Gives queued events a turn, so that an unwanted attempt waiting in the event queue shows
        // itself before the next step hides where it came from.
        QCoreApplication::processEvents();
    }
    // Waits for at least the expected number, so a surplus report does not turn into a timeout;
    // the exact comparison below catches it. With zero expected, the count holds at once and only
    // the idle state is waited for.
    ASSERT_TRUE(eventually(
        [&] { return reports().size() >= row.attempts && !sheet.isResolvingHere() && !sheet.isLoading(); }))
        << actions().join(u',').toStdString();
    QCoreApplication::processEvents();

    // Builds a list of that many "failed" entries: two attempts give "failed", "failed", and none
    // gives an empty list. A "start" report would break the match too, since an unconnected agent
    // must be noticed before the start is announced.
    EXPECT_EQ(actions(), QStringList(row.attempts, QStringLiteral("failed")));
    if (row.attempts > 0) {
        EXPECT_EQ(sheet.localFailureText(), notConnected);
        EXPECT_EQ(sheet.resolveTitle(*sheet.release()), QStringLiteral("Retry resolution"));
    } else {
        EXPECT_EQ(sheet.localFailureText(), std::nullopt);
    }
}

// In the case with another execution, resolve makes attempt one for exec-1, the first check brings
// exec-2 and makes attempt two, and the second check finds exec-2 again and adds none. In the
// retry case the two resolve steps account for both attempts and the checks between and after them
// add nothing.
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

// Calls the resolver again from inside the answer to its own start report, the moment when the
// attempt exists but the engine has not been given it. Both nested calls must be ignored, whether
// they carry the user's flag or not.
TEST_F(AppModelReleaseResolutionTest, AChoiceMadeWhileTheStartIsUnderWayStartsNoSecondAttempt)
{
    connectCodex();
    // The manifest goes through the same record decoding as a served batch, so the test does not
    // fill in the structure by hand.
    const LocalReleaseResolutionManifest manifest =
        *json::decode<ReleaseBatchDTO>(QJsonDocument(batchWithManifest()).toJson()).localResolution;
    LocalReleaseResolver &resolver = *model->localWork().localReleaseResolver();
    int starts = 0;
    answerFirst = [&](const RecordedRequest &request) -> std::optional<FakeReply> {
        // Takes the place of the fixture's handler and deals with start reports alone. The
        // "failed" report falls through to the registered "ok" answer, so reporting the failure
        // succeeds.
        if (request.path != resolutionPath
            || QJsonDocument::fromJson(request.body).object().value(QStringLiteral("action")) != QStringLiteral("start"))
            return std::nullopt;
        // The user presses again, and more batches arrive, while the start is awaited.
        if (++starts == 1) {
            // The second argument separates the user's own request, true, from a batch that merely
            // arrived, false. The counter limits these nested calls to the first start, so the
            // later retry runs without them.
            resolver.resolve(manifest, true);
            resolver.resolve(manifest, false);
        }
        // The refused start ends the attempt before any agent runs, which leaves an ended attempt
        // for the retry part of the test.
        return opaqueErrorReply(500);
    };
    resolver.resolve(manifest, false);
    // Progress may not exist yet on the first polls, so its presence is checked before
    // isUnderway() is read.
    ASSERT_TRUE(eventually([&] { return resolver.progress(QStringLiteral("rel_1"))
                                     && !resolver.progress(QStringLiteral("rel_1"))->isUnderway(); }));

    EXPECT_EQ(actions(), (QStringList{QStringLiteral("start"), QStringLiteral("failed")}));
    EXPECT_EQ(reports().last().value(QStringLiteral("error")),
              QStringLiteral("The local conflict resolver could not be started."));
    EXPECT_EQ(resolver.progress(QStringLiteral("rel_1"))->failure,
              QStringLiteral("The local conflict resolver could not be started."));
    // The execution service must hold nothing for this release, as the start was refused before
    // work was handed to it.
    EXPECT_TRUE(model->localWork().localExecutionService()->activeReleaseIDs().isEmpty());

    // A read after it starts nothing; the user's retry starts it again.
    resolver.resolve(manifest, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(starts, 1);
    // The first attempt left two reports and the retry adds another "start" and "failed", which
    // makes four. Waiting for the fourth ensures the retry has run to its end before the starts
    // are counted.
    resolver.resolve(manifest, true);
    EXPECT_TRUE(eventually([&] { return reports().size() == 4; }));
    EXPECT_EQ(starts, 2);
}


// ---- a resolution here cancelled from its sheet

// A release of two pull requests of acme/app that change the same line,
// served by the fake GitHub, resolved here by an agent that works until it
// is let go: Cancel comes while it works, and it is let go right after, so
// a run that was not stopped would finish and push.
class AppModelReleaseCancelTest : public AppModelReleaseHomeTest {
protected:
    static inline const QString repositoryName = QStringLiteral("acme/app");
    static inline const QString gitToken = QStringLiteral("ghs_releaseCancel-4417");
    static inline const QByteArray resolutionPath = "/api/v1/releases/rel_1/local-resolution";
    static inline const QString releaseBranch = QStringLiteral("corvane/release-rel_1");

    // The order is deliberate: the repository, base commit and both heads come first because the
    // served manifest quotes their hashes, and the agent and answers are ready before sign-in. The
    // model is built by hand, not with makeModel(), to put the fake's git program into its
    // environment.
    AppModelReleaseCancelTest()
    {
        // The user's own identity, which a clean merge takes.
        write(homePath + QStringLiteral("/.gitconfig"), "[user]\n\tname = Ada\n\temail = ada@example.com\n");
        github.addRepository(repositoryName, gitToken);
        // Both pull requests start from these three lines and change the first, one to "alpha one"
        // and the other to "alpha two". Merging both therefore cannot succeed without the agent.
        base = upstream.commitFile(QStringLiteral("app.txt"), "alpha\nbeta\ngamma\n", QStringLiteral("Base"));
        github.publish(repositoryName, upstream.path(), base, QStringLiteral("refs/heads/main"));
        head1 = pullRequest(11, "alpha one\nbeta\ngamma\n");
        head2 = pullRequest(12, "alpha two\nbeta\ngamma\n");
        installAgent();

        const QJsonObject conflict = conflictBatch();
        // Creation answers with a conflict that has no manifest, so nothing can be resolved yet.
        // The manifest arrives with the answer to the resolve request, and later reads repeat it.
        serve("POST", "/api/v1/releases", jsonReply(200, conflict));
        serve("POST", "/api/v1/releases/rel_1/resolve", jsonReply(200, queuedHere(conflict)));
        serve("GET", "/api/v1/releases/rel_1", jsonReply(200, queuedHere(conflict)));
        serve("POST", "/api/v1/releases/rel_1/cancel", jsonReply(200, releaseBatchObject(QStringLiteral("rel_1"), QStringLiteral("cancelled"))));
        serve("POST", resolutionPath, jsonReply(200, QJsonObject{{QStringLiteral("ok"), true}}));
        serveReadyWorkspace();
        AppModelEnvironment env = environment();
        // Git has to run through the fake's program for the push checks to mean anything, because
        // they read the calls it recorded.
        env.localWork.tools.git = github.gitPath();
        model = std::make_unique<AppModel>(env);
        signIn();
    }
    ~AppModelReleaseCancelTest() override
    {
        // Lets a run that was not stopped end before the model goes.
        write(goFile(), {});
        // The wait is bounded and its result is not used, since a destructor has no test left to
        // stop. The pointer is checked because it may be null.
        if (LocalCodexExecutionService *execution = model->localWork().localExecutionService())
            eventually([&] { return execution->activeReleaseIDs().isEmpty(); });
        model.reset();
    }

    // Makes one commit on a branch of its own and publishes it under the ref GitHub uses for pull
    // requests: 11 gives branch pr-11 and refs/pull/11/head. Returns the commit hash, which the
    // manifest quotes as the head.
    QString pullRequest(int number, const QByteArray &app)
    {
        const QString branch = QStringLiteral("pr-%1").arg(number);
        // Branching from the base commit explicitly keeps the two pull requests side by side. If
        // the second were built on the first, they would not conflict.
        upstream.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), branch, base});
        upstream.write(QStringLiteral("app.txt"), app);
        const QString head = upstream.commit(QStringLiteral("Pull request %1").arg(number));
        github.publish(repositoryName, upstream.path(), head, QStringLiteral("refs/pull/%1/head").arg(number));
        upstream.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        return head;
    }

    // Signed in; at the conflict it records its process and waits for the
    // go file, then writes the resolution.
    void installAgent() const
    {
        write(homePath + QStringLiteral("/.codex/auth.json"),
              R"({"auth_mode":"chatgpt","tokens":{"access_token":"a","refresh_token":"r"}})");
        const QString program = homePath + QStringLiteral("/.local/bin/codex");
        // The process file doubles as the signal that the agent has reached its work. The wait is
        // limited to 600 rounds of 0.1 seconds, about a minute, so an agent nobody releases still
        // ends. The paths stand in single quotes and so must not contain one.
        write(program, "#!/bin/sh\n"
                       "if [ \"$1\" = --version ]; then echo 'codex-cli 0.0.1'; exit 0; fi\n"
                       "echo $$ > '" + QFile::encodeName(pidFile()) + "'\n"
                       "i=0\n"
                       "while [ ! -e '" + QFile::encodeName(goFile()) + "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                       "printf 'alpha one and two\\nbeta\\ngamma\\n' > app.txt\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString pidFile() const { return homePath + QStringLiteral("/agent.pid"); }
    QString goFile() const { return homePath + QStringLiteral("/go"); }

    // The state before anyone asks for a resolution: a merge conflict between t1 and t2, an idle
    // resolution and no local manifest.
    QJsonObject conflictBatch() const
    {
        QJsonObject batch = releaseBatchObject(QStringLiteral("rel_1"), QStringLiteral("conflict"));
        batch.insert(QStringLiteral("issues"),
                     QJsonArray{QJsonObject{{QStringLiteral("taskIds"), QJsonArray{QStringLiteral("t1"), QStringLiteral("t2")}},
                                            {QStringLiteral("files"), QJsonArray{QStringLiteral("app.txt")}},
                                            {QStringLiteral("code"), QStringLiteral("merge_conflict")},
                                            {QStringLiteral("message"), QStringLiteral("#11 and #12 change the same line.")}}});
        batch.insert(QStringLiteral("resolution"),
                     QJsonObject{{QStringLiteral("status"), QStringLiteral("idle")}, {QStringLiteral("files"), QJsonArray{}}});
        return batch;
    }
    // Works on its own copy of the batch and overwrites the idle resolution with a queued one. It
    // reads base, head1 and head2, so it must not be called before the constructor has set them.
    QJsonObject queuedHere(QJsonObject batch) const
    {
        // Task IDs follow from the pull request numbers: 11 gives t1 and 12 gives t2, the same IDs
        // the test passes to prepareRelease().
        const auto source = [&](int number, const QString &head) {
            return QJsonObject{{QStringLiteral("taskId"), QStringLiteral("t%1").arg(number - 10)},
                               {QStringLiteral("title"), QStringLiteral("Change %1").arg(number)},
                               {QStringLiteral("pullRequestNumber"), number},
                               {QStringLiteral("pullRequestHeadSha"), head},
                               {QStringLiteral("pullRequestHeadBranch"), QStringLiteral("pr-%1").arg(number)},
                               {QStringLiteral("pullRequestHeadRepository"), repositoryName}};
        };
        batch.insert(QStringLiteral("resolution"),
                     QJsonObject{{QStringLiteral("status"), QStringLiteral("queued")}, {QStringLiteral("files"), QJsonArray{}}});
        batch.insert(QStringLiteral("localResolution"),
                     QJsonObject{{QStringLiteral("executionId"), QStringLiteral("exec-1")},
                                 {QStringLiteral("releaseId"), QStringLiteral("rel_1")},
                                 {QStringLiteral("repository"),
                                  QJsonObject{{QStringLiteral("id"), QStringLiteral("r")},
                                              {QStringLiteral("fullName"), repositoryName},
                                              {QStringLiteral("cloneUrl"), FakeGitHub::url(repositoryName)}}},
                                 {QStringLiteral("gitToken"), gitToken},
                                 {QStringLiteral("baseBranch"), QStringLiteral("main")},
                                 {QStringLiteral("baseSha"), base},
                                 {QStringLiteral("releaseBranch"), releaseBranch},
                                 {QStringLiteral("sourcePullRequests"), QJsonArray{source(11, head1), source(12, head2)}},
                                 {QStringLiteral("provider"), QStringLiteral("codex")}});
        return batch;
    }

    QStringList actions() const
    {
        QStringList found;
        for (const RecordedRequest &request : requestsTo("POST", resolutionPath))
            found.append(QJsonDocument::fromJson(request.body).object().value(QStringLiteral("action")).toString());
        return found;
    }

    // These are destroyed before the base class's model would be, which is another reason the
    // destructor resets the model itself.
    FakeGitHub github;
    GitRepository upstream;
    QString base;
    QString head1;
    QString head2;
};

TEST_F(AppModelReleaseCancelTest, CancelWhileTheAgentResolvesPushesNothingAndTakesTheWorktreeAway)
{
    LocalCodexExecutionService &execution = *model->localWork().localExecutionService();
    ShipTogetherModel sheet({}, *model->releaseService(), {}, ShipTogetherModelEnvironment{.sleep = sleeps.sleeper()});
    await(sheet.prepareRelease(QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
    ASSERT_TRUE(sheet.release());
    // Started without waiting for a result, because the agent will not finish until the go file
    // exists and the test has to act in the meantime.
    sheet.startResolve(*sheet.release());
    // A failure shown on the sheet ends the wait too, so a broken setup is reported at once with
    // its sentence instead of after a full minute.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(pidFile()) || sheet.localFailureText(); }, 60000));
    ASSERT_TRUE(QFileInfo::exists(pidFile())) << sheet.localFailureText().value_or(QString()).toStdString();
    const QString worktree = LocalCodexExecutionService::releaseWorktreeFolder(QStringLiteral("rel_1"));
    // Seen here first, so that its absence at the end proves removal and not that it was never
    // created.
    ASSERT_TRUE(QFileInfo::exists(worktree));
    EXPECT_TRUE(sheet.isResolvingHere());
    EXPECT_TRUE(sheet.isCancelEnabled());

    // The cancel must come before the go file. The other way round, the agent could finish and the
    // run push before the cancel arrived.
    sheet.cancelBatchAndClose();
    write(goFile(), {});

    ASSERT_TRUE(QTest::qWaitFor([&] { return execution.activeReleaseIDs().isEmpty(); }, 60000));
    EXPECT_TRUE(eventually([&] { return countOf("POST", "/api/v1/releases/rel_1/cancel") == 1; }));
    // Looks at the result on the remote, while the loop below looks at the attempts, so a push
    // that was tried and refused is caught as well.
    EXPECT_EQ(github.refTarget(repositoryName, QStringLiteral("refs/heads/") + releaseBranch), QString());
    for (const RecordedGitCall &call : github.calls())
        EXPECT_FALSE(call.arguments.contains(QStringLiteral("push"))) << call.arguments.join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(worktree));
    // The cache folder is worked out from a repository with the same ID and full name as in the
    // manifest, so it is the clone this run used.
    const QString cache = LocalCodexExecutionService::repositoryCacheFolder(
        RepositorySummaryDTO{.id = QStringLiteral("r"), .name = QStringLiteral("app"), .fullName = repositoryName});
    EXPECT_TRUE(eventually([&] {
        // Deleting the folder is not enough: git keeps a list of worktrees in the repository, and
        // a leftover entry would still name this path.
        return !QString::fromUtf8(GitRepository::gitIn(cache, {QStringLiteral("worktree"), QStringLiteral("list")}))
                    .contains(worktree);
    }));
    EXPECT_TRUE(eventually([&] { return actions().contains(QStringLiteral("cancelled")); }))
        << actions().join(u',').toStdString();
    // One copy of the list serves both checks. A cancelled run must not also be reported as
    // completed or failed, since the service would then get two outcomes for one execution.
    const QStringList sent = actions();
    EXPECT_FALSE(sent.contains(QStringLiteral("completed"))) << sent.join(u',').toStdString();
    EXPECT_FALSE(sent.contains(QStringLiteral("failed"))) << sent.join(u',').toStdString();
}


// Claude Code's connection check runs a command: a cancel that comes while
// it runs, before the engine has taken the start, ends the run the start
// then launches before any step of it.
TEST_F(AppModelReleaseCancelTest, ACancelDuringTheAgentsConnectionCheckStopsTheRunItStarts)
{
    const QString claude = homePath + QStringLiteral("/.local/bin/claude");
    // The auth query takes a second, which opens the gap the cancel has to fall into. Anything
    // other than the two known queries exits with 1, so an agent run would not succeed.
    write(claude, "#!/bin/sh\n"
                  "if [ \"$1\" = --version ]; then echo '2.1.353 (Claude Code)'; exit 0; fi\n"
                  "if [ \"$1\" = auth ]; then sleep 1; echo '{\"loggedIn\":true}'; exit 0; fi\n"
                  "exit 1\n");
    QFile::setPermissions(claude, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QJsonObject batch = queuedHere(conflictBatch());
    // A nested JSON object is read out as a copy, so the changed manifest has to be inserted back
    // for the new provider to take effect.
    QJsonObject handedOver = batch.value(QStringLiteral("localResolution")).toObject();
    handedOver.insert(QStringLiteral("provider"), QStringLiteral("claude_code"));
    batch.insert(QStringLiteral("localResolution"), handedOver);
    const LocalReleaseResolutionManifest manifest =
        *json::decode<ReleaseBatchDTO>(QJsonDocument(batch).toJson()).localResolution;
    LocalReleaseResolver &resolver = *model->localWork().localReleaseResolver();
    LocalCodexExecutionService &execution = *model->localWork().localExecutionService();

    resolver.resolve(manifest, false);
    QCoreApplication::processEvents();
    // Confirms the timing the test depends on: with an active release here, the cancel below would
    // exercise the ordinary path of stopping a running agent.
    ASSERT_TRUE(execution.activeReleaseIDs().isEmpty()) << "the check is still running";
    resolver.cancel(QStringLiteral("rel_1"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return actions().contains(QStringLiteral("cancelled")); }, 30000))
        << actions().join(u',').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return execution.activeReleaseIDs().isEmpty(); }, 30000));
    // The start is still announced and then followed by the cancellation, with nothing between or
    // after. Comparing the full list also rules out a "failed" report.
    EXPECT_EQ(actions(), (QStringList{QStringLiteral("start"), QStringLiteral("cancelled")}));
    EXPECT_FALSE(QFileInfo::exists(LocalCodexExecutionService::releaseWorktreeFolder(QStringLiteral("rel_1"))));
    for (const RecordedGitCall &call : github.calls())
        EXPECT_FALSE(call.arguments.contains(QStringLiteral("push"))) << call.arguments.join(u' ').toStdString();
    // The record of the attempt stays after the cancel and is no longer under way. It is asserted
    // first because the next line dereferences it.
    ASSERT_TRUE(resolver.progress(QStringLiteral("rel_1")));
    EXPECT_FALSE(resolver.progress(QStringLiteral("rel_1"))->isUnderway());
}

} // namespace
