/*
 * Drives ShipTogetherModel against a loopback fake and checks the requests it sends, the batch and
 * sentence it holds, and its signals. In the fixture, on() scripts the replies, preparedModel()
 * brings a model to a known batch and resets the script, and calls() lists what was sent since
 * then. The model's waits go through a replaced sleep that ends at once, so ninety one-second
 * waits take no real time, and onSleep lets a test act in the middle of one. The static functions
 * for derived values and shown lines are checked by plain tables without any service.
 */
#include "ReleaseTestSupport.h"

#include "core/APIClient.h"
#include "features/releases/ReleaseService.h"
#include "features/releases/ShipTogetherModel.h"
#include "records/RecordCodec.h"
#include "support/Await.h"
#include "support/Printers.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace corvane {

// A batch prints as its JSON in failure messages.
[[maybe_unused]] static void PrintTo(const ReleaseBatchDTO &release, std::ostream *out)
{
    *out << json::encode(release).toStdString();
}

} // namespace corvane

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

const QByteArray releasesPath = "/api/v1/releases";

// The title differs from the one summary() gives the same id, "Batch title a" against "Task a", so
// a test can tell which source a shown title came from.
ReleaseBatchTaskDTO batchTask(const QString &id)
{
    return ReleaseBatchTaskDTO{.id = id,
                               .title = u"Batch title "_s + id,
                               .pullRequestNumber = 7,
                               .pullRequestURL = u"https://github.com/acme/app/pull/7"_s,
                               .frozenHeadSHA = u"abc123"_s};
}

// A batch of the given tasks; cases change what they need.
ReleaseBatchDTO batch(const QString &id, ReleaseBatchStatus status, const QStringList &taskIDs = {u"a"_s, u"b"_s})
{
    // Fields not named here keep their defaults, so there are no issues, no resolution and no
    // links. Tests compare whole batches after a trip through JSON, so what is built here has to
    // come back equal from encoding and decoding.
    ReleaseBatchDTO release{.id = id,
                            .status = status,
                            .repository = {.id = u"repo_1"_s, .name = u"app"_s, .fullName = u"acme/app"_s},
                            .baseBranch = u"main"_s,
                            .createdAt = u"2026-03-01T10:00:00Z"_s,
                            .updatedAt = u"2026-03-01T10:00:00Z"_s};
    for (const QString &taskID : taskIDs)
        release.tasks.append(batchTask(taskID));
    return release;
}

// Takes the batch by value, so the caller's batch stays as it was and can serve as the base of
// several replies. The status is plain text, which lets a case pass one that the model does not
// know.
ReleaseBatchDTO withResolution(ReleaseBatchDTO release, const QString &status, QStringList files = {})
{
    release.resolution = ReleaseBatchResolutionDTO{.status = status, .files = std::move(files)};
    return release;
}

FakeReply answer(const ReleaseBatchDTO &release)
{
    return FakeReply::json(200, json::encode(release));
}

// A 2xx body that is no batch: the sheet falls back to its own sentence.
const FakeReply undecodable = FakeReply::json(200, R"({"id":"rel_1"})");

TaskDTO summary(const QString &id)
{
    return TaskDTO{.id = id, .title = u"Task "_s + id, .status = TaskStatus::readyForReview};
}

// The model on the loopback fake through the real REST client and release
// service. Replies are scripted per method and path and taken in order; the
// last one repeats. Waits are recorded and end at once.
class ShipTogetherModelTest : public ::testing::Test {
protected:
    ShipTogetherModelTest()
    {
        // The key is the method, a space and the path, such as "POST /api/v1/releases". Looking up
        // an unknown key creates an empty list, and the request is then answered with a 404
        // instead of being left open.
        fake.setHandler([this](const RecordedRequest &request) {
            QList<FakeReply> &replies = script[request.method + ' ' + request.path];
            if (replies.isEmpty())
                return FakeReply::json(404, R"({"error":"No scripted reply"})");
            // With replies A and B scripted, the first request takes A, and the second and all
            // later ones get B. A single "running" reply is thus enough for ninety reads.
            return replies.size() == 1 ? replies.first() : replies.takeFirst();
        });
    }

    // Replaces what was scripted for that method and path; replies left over from an earlier row
    // are dropped, not queued behind the new ones.
    void on(const QByteArray &method, const QByteArray &path, QList<FakeReply> replies)
    {
        script[method + ' ' + path] = std::move(replies);
    }

    std::unique_ptr<ShipTogetherModel> makeModel(const QStringList &taskIDs = {u"a"_s, u"b"_s})
    {
        QList<TaskDTO> tasks;
        for (const QString &id : taskIDs)
            tasks.append(summary(id));
        // Both callbacks point back to the fixture, so a model must not outlive it. The tests hold
        // theirs in local variables, which go first.
        return std::make_unique<ShipTogetherModel>(
            std::move(tasks), releases, [this] { ++finished; },
            ShipTogetherModelEnvironment{.sleep = [this](std::chrono::nanoseconds duration, CancellationToken token) {
                // The lambda is no coroutine itself, it just passes on the task. recordSleep()
                // gets all it needs as parameters, which live in its own frame; a coroutine lambda
                // would reach its captures through the closure, which has to outlive every resume.
                return recordSleep(this, duration, std::move(token));
            }});
    }

    // A model holding the batch its Prepare was answered with; calls() and
    // the script start afresh after it.
    std::unique_ptr<ShipTogetherModel> preparedModel(const ReleaseBatchDTO &release,
                                                     const QStringList &taskIDs = {u"a"_s, u"b"_s})
    {
        on("POST", releasesPath, {answer(release)});
        auto model = makeModel(taskIDs);
        await(model->prepareRelease());
        // An EXPECT, because a fatal ASSERT can be used only in functions that return void.
        EXPECT_EQ(model->release(), release);
        // Cleared so that the creating reply cannot answer a later POST by accident. It follows
        // that a test has to script its own replies after calling preparedModel(), not before.
        script.clear();
        // Taken once the create has been answered, so calls() starts with the next request. The
        // fake's list keeps growing over the rows of a table, and each row moves this mark
        // forward.
        startedAt = fake.requestCount();
        return model;
    }

    // One request of the test's own, sent after the model's: a request the
    // model started before it is on the wire first, so checking the calls
    // after the probe catches one that should not have gone.
    void probe()
    {
        on("GET", releasesPath + "/probe", {undecodable});
        try {
            // The scripted body does not decode, so the fetch throws. That error is swallowed
            // because only the arrival of the request counts. The probe itself shows up in
            // calls(), and the tests expect it there.
            await(releases.fetchRelease(u"probe"_s));
        } catch (const std::exception &) {
        }
    }

    static QCoro::Task<void> recordSleep(ShipTogetherModelTest *test, std::chrono::nanoseconds duration,
                                         CancellationToken token)
    {
        // Recorded before the hook runs, so a wait that the hook cuts short is counted too.
        test->sleeps.append(duration);
        if (test->onSleep)
            test->onSleep();
        // Checked after the hook, so closing the model from onSleep ends this very wait with an
        // error instead of letting the follow go on. The token is a parameter held by value, which
        // keeps it usable even if the hook has just destroyed the model.
        token.throwIfCancelled();
        co_return;
    }

    // "METHOD path" of every request since the model was prepared.
    QStringList calls() const
    {
        QStringList out;
        const QList<RecordedRequest> requests = fake.requests();
        for (qsizetype i = startedAt; i < requests.size(); ++i)
            out.append(QString::fromUtf8(requests[i].method + ' ' + requests[i].path));
        return out;
    }

    FakeService fake;
    QNetworkAccessManager network;
    FakeReleaseSession session;
    APIClient client{APIConfiguration::fromBaseURL(fake.baseURL()), &network, &session};
    ReleaseService releases{client};
    QHash<QByteArray, QList<FakeReply>> script;
    // How often the model's finish callback ran. preparedModel() resets neither this nor sleeps,
    // so a table whose rows change them has to clear them itself.
    int finished = 0;
    QList<std::chrono::nanoseconds> sleeps;
    // Run inside each recorded wait. Tests let it capture their own local variables by reference,
    // so they empty it as soon as the awaited call is over.
    std::function<void()> onSleep;
    qsizetype startedAt = 0;
};

// ---- Prepare and Refresh

TEST_F(ShipTogetherModelTest, OpensPreparingAndCreatesTheBatchOfTheHandedTasksInTheirOrder)
{
    // The ids b, a, c are out of alphabetical order, so a model that sorted them would fail the
    // body check below.
    on("POST", releasesPath, {answer(batch(u"rel_1"_s, ReleaseBatchStatus::ready, {u"b"_s, u"a"_s, u"c"_s}))});
    auto model = makeModel({u"b"_s, u"a"_s, u"c"_s});
    // Loading is already reported before start() has been called, while no request is out and no
    // batch is held.
    EXPECT_TRUE(model->isLoading());
    EXPECT_FALSE(model->release());

    model->start();
    model->start(); // once per presentation
    // start() gives nothing to await, so the event loop is run until loading ends. The count after
    // it shows that the second start() sent no request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isLoading(); }));

    ASSERT_EQ(fake.requestCount(), 1);
    EXPECT_EQ(fake.lastRequest().body, R"({"taskIds":["b","a","c"]})");
    ASSERT_TRUE(model->release());
    EXPECT_EQ(model->release()->id, u"rel_1"_s);
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(ShipTogetherModelTest, PrepareAndRefreshKeepWhatTheyHeldWhenTheyFail)
{
    // Both have the same id and differ in status, so comparing the whole batch tells whether a
    // refresh kept the old one or took the new one.
    const ReleaseBatchDTO shown = batch(u"rel_1"_s, ReleaseBatchStatus::validating);
    const ReleaseBatchDTO newer = batch(u"rel_1"_s, ReleaseBatchStatus::ready);
    // An error text sent by the service is shown as it stands, while a body that does not decode
    // yields the model's own sentence. A failed refresh still shows the earlier batch; a failed
    // prepare has none to keep.
    const struct {
        const char *name;
        bool refresh;
        FakeReply reply;
        std::optional<ReleaseBatchDTO> expected;
        std::optional<QString> error;
    } cases[] = {
        {"prepare fails", false, undecodable, std::nullopt, ShipTogetherModel::prepareFailed},
        {"prepare shows the service's sentence", false,
         FakeReply::json(409, R"({"error":"These Tasks belong to different repositories."})"), std::nullopt,
         u"These Tasks belong to different repositories."_s},
        {"refresh succeeds", true, answer(newer), newer, std::nullopt},
        {"refresh fails", true, undecodable, shown, ShipTogetherModel::refreshFailed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ShipTogetherModel> model;
        if (c.refresh) {
            model = preparedModel(shown);
            on("GET", releasesPath + "/rel_1", {c.reply});
            await(model->refreshRelease(shown));
            EXPECT_EQ(calls(), QStringList{u"GET /api/v1/releases/rel_1"_s});
        } else {
            on("POST", releasesPath, {c.reply});
            model = makeModel();
            await(model->prepareRelease());
        }
        EXPECT_EQ(model->release(), c.expected);
        EXPECT_EQ(model->errorMessage(), c.error);
        EXPECT_FALSE(model->isLoading());
    }
}

// ---- Ship

TEST_F(ShipTogetherModelTest, ShipStoresTheAnswerAndFinishesOnlyWhenShipped)
{
    const ReleaseBatchDTO ready = batch(u"rel_1"_s, ReleaseBatchStatus::ready);
    const ReleaseBatchDTO succeeded = batch(u"rel_1"_s, ReleaseBatchStatus::succeeded);
    const ReleaseBatchDTO shipping = batch(u"rel_1"_s, ReleaseBatchStatus::shipping);
    const QString shipCall = u"POST /api/v1/releases/rel_1/ship"_s;
    const QString readCall = u"GET /api/v1/releases/rel_1"_s;
    // In the first two rows no read is expected, and the list of calls would show one. When ship
    // fails, its outcome is unknown, so one read fetches the real state. If that fails as well,
    // the old batch is dropped, since it can no longer be relied on. The sentence stays the one
    // about shipping in both failing rows.
    const struct {
        const char *name;
        FakeReply shipReply;
        FakeReply readReply;
        std::optional<ReleaseBatchDTO> expected;
        std::optional<QString> error;
        int finishedCalls;
        QStringList calls;
    } cases[] = {
        {"succeeded", answer(succeeded), undecodable, succeeded, std::nullopt, 1, {shipCall}},
        // Nothing polls: the sheet keeps showing "Shipping".
        {"still shipping", answer(shipping), undecodable, shipping, std::nullopt, 0, {shipCall}},
        {"fails, one read replaces the batch", undecodable, answer(ready), ready, ShipTogetherModel::shipFailed, 0,
         {shipCall, readCall}},
        {"fails and the read fails", undecodable, undecodable, std::nullopt, ShipTogetherModel::shipFailed, 0,
         {shipCall, readCall}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        finished = 0;
        auto model = preparedModel(ready);
        on("POST", releasesPath + "/rel_1/ship", {c.shipReply});
        on("GET", releasesPath + "/rel_1", {c.readReply});

        await(model->ship(ready));

        EXPECT_EQ(calls(), c.calls);
        // startedAt is the index of the first request after the prepare, which is the ship.
        EXPECT_EQ(fake.requests()[startedAt].body, "{}");
        EXPECT_EQ(model->release(), c.expected);
        EXPECT_EQ(model->errorMessage(), c.error);
        EXPECT_EQ(finished, c.finishedCalls);
        EXPECT_FALSE(model->isShipping());
        // No row waits at all, so even an answer of "shipping" starts no follow.
        EXPECT_TRUE(sleeps.isEmpty());
    }
}

TEST_F(ShipTogetherModelTest, DoneFinishesAgainAndDismisses)
{
    const ReleaseBatchDTO ready = batch(u"rel_1"_s, ReleaseBatchStatus::ready);
    auto model = preparedModel(ready);
    on("POST", releasesPath + "/rel_1/ship", {answer(batch(u"rel_1"_s, ReleaseBatchStatus::succeeded))});
    await(model->ship(ready));
    ASSERT_EQ(finished, 1);
    // Attached after the ship, so it counts just the signal sent by Done.
    QSignalSpy dismissed(model.get(), &ShipTogetherModel::dismissRequested);

    model->finishAndClose();

    // The callback ran once when the ship succeeded and once more on Done, so whoever passes it
    // has to cope with two calls for one shipped batch.
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(dismissed.size(), 1);
    EXPECT_TRUE(model->isClosed());
}

// ---- Resolve and follow

TEST_F(ShipTogetherModelTest, ResolveFollowsTheResolutionOnceASecondUpToNinetyReads)
{
    const ReleaseBatchDTO conflict = batch(u"rel_1"_s, ReleaseBatchStatus::conflict);
    const auto resolution = [&](const QString &status) { return withResolution(conflict, status); };
    const ReleaseBatchDTO resolved = withResolution(batch(u"rel_1"_s, ReleaseBatchStatus::validating), u"succeeded"_s);
    // The follow goes on for "queued" and "running" and ends on the other statuses used here.
    // "stays running" scripts one repeating reply: after ninety reads the follow gives up without
    // an error and keeps the last batch. In the last row the first read fails, and one more read
    // tries to recover the batch; that makes two reads, and with both failed no batch is held.
    const struct {
        const char *name;
        FakeReply resolveReply;
        QList<FakeReply> reads;
        int readCount;
        std::optional<ReleaseBatchDTO> expected;
        std::optional<QString> error;
    } cases[] = {
        {"already succeeded", answer(resolved), {}, 0, resolved, std::nullopt},
        {"queued, running, then succeeded",
         answer(resolution(u"queued"_s)),
         {answer(resolution(u"running"_s)), answer(resolved)},
         2,
         resolved,
         std::nullopt},
        {"stays running", answer(resolution(u"running"_s)), {answer(resolution(u"running"_s))}, 90,
         resolution(u"running"_s), std::nullopt},
        {"an unknown status is not followed", answer(resolution(u"paused"_s)), {}, 0, resolution(u"paused"_s),
         std::nullopt},
        {"resolve fails, one read replaces the batch", undecodable, {answer(resolution(u"failed"_s))}, 1,
         resolution(u"failed"_s), ShipTogetherModel::resolveFailed},
        {"a read fails while following, and the read after it", answer(resolution(u"running"_s)),
         {undecodable}, 2, std::nullopt, ShipTogetherModel::resolveFailed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = preparedModel(conflict);
        on("POST", releasesPath + "/rel_1/resolve", {c.resolveReply});
        on("GET", releasesPath + "/rel_1", c.reads);
        // The fixture is shared by the rows, so the waits of the row before have to go first.
        sleeps.clear();

        await(model->resolveConflicts(conflict));

        const QStringList made = calls();
        EXPECT_EQ(made.value(0), u"POST /api/v1/releases/rel_1/resolve"_s);
        EXPECT_EQ(made.count(u"GET /api/v1/releases/rel_1"_s), c.readCount);
        // The resolve plus the reads must be the whole list, which rules out a request to some
        // other path.
        EXPECT_EQ(made.size(), 1 + c.readCount);
        // A wait before every read of the follow; none before the read
        // after a failure.
        const qsizetype follows = c.error && c.readCount > 0 ? c.readCount - 1 : c.readCount;
        // The list constructor takes a count and a value, here so many waits of one second. "stays
        // running" has 90 reads and 90 waits. The failed follow has 2 reads but 1 wait, and the
        // failed resolve has 1 read and no wait, because the read after a failure goes out at
        // once.
        EXPECT_EQ(sleeps, QList<std::chrono::nanoseconds>(follows, 1'000'000'000ns));
        EXPECT_EQ(model->release(), c.expected);
        EXPECT_EQ(model->errorMessage(), c.error);
        EXPECT_FALSE(model->isResolving());
    }
}

// ---- Remove a task

TEST_F(ShipTogetherModelTest, RemovingATaskCancelsTheShownBatchAndCreatesOneOfTheRest)
{
    const ReleaseBatchDTO old = batch(u"rel_1"_s, ReleaseBatchStatus::conflict, {u"a"_s, u"b"_s, u"c"_s});
    const ReleaseBatchDTO rebuilt = batch(u"rel_2"_s, ReleaseBatchStatus::validating, {u"a"_s, u"c"_s});
    // Both rows expect the same outcome: the new batch is created whether or not the old one could
    // be cancelled.
    const struct {
        const char *name;
        FakeReply cancelReply;
    } cases[] = {
        {"the cancel succeeds", answer(batch(u"rel_1"_s, ReleaseBatchStatus::cancelled))},
        {"a failed cancel is ignored", FakeReply::json(500, R"({"error":"Busy"})")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = preparedModel(old, {u"a"_s, u"b"_s, u"c"_s});
        ASSERT_TRUE(model->canRemoveTasks());
        on("POST", releasesPath + "/rel_1/cancel", {c.cancelReply});
        on("POST", releasesPath, {answer(rebuilt)});

        // Returns before any answer is in. No reply can reach the model until the event loop runs,
        // so the checks up to the wait below see the state in between.
        model->removeTask(u"b"_s);

        // At once, while the old batch is still shown: two tasks left, so
        // no more removing.
        EXPECT_EQ(model->includedTaskIDs(), (QStringList{u"a"_s, u"c"_s}));
        EXPECT_EQ(model->release(), old);
        EXPECT_TRUE(model->isLoading());
        EXPECT_FALSE(model->canRemoveTasks());
        EXPECT_FALSE(model->isRemoveMenuEnabled(old));

        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isLoading(); }));
        EXPECT_EQ(calls(), (QStringList{u"POST /api/v1/releases/rel_1/cancel"_s, u"POST /api/v1/releases"_s}));
        // The first request is the cancel with its empty object; the last one is the create, which
        // lists the two remaining ids in their former order.
        EXPECT_EQ(fake.requests()[startedAt].body, "{}");
        EXPECT_EQ(fake.lastRequest().body, R"({"taskIds":["a","c"]})");
        EXPECT_EQ(model->release(), rebuilt);
        EXPECT_FALSE(model->errorMessage());
        EXPECT_EQ(model->excludedTaskIDs(), QSet<QString>{u"b"_s});
    }
}

// A second removal during the first one's re-create would replace the batch
// already cancelled and leave the first new batch behind on the service.
TEST_F(ShipTogetherModelTest, NoSecondRemovalWhileTheFirstRecreates)
{
    // Four tasks are needed here. With three, the first removal would leave two, and the second
    // would be refused for the number of tasks alone. With four, three remain, so the running
    // re-create is the only thing left to refuse it.
    const QStringList four{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    auto model = preparedModel(batch(u"rel_1"_s, ReleaseBatchStatus::conflict, four), four);
    on("POST", releasesPath + "/rel_1/cancel", {answer(batch(u"rel_1"_s, ReleaseBatchStatus::cancelled))});
    on("POST", releasesPath, {answer(batch(u"rel_2"_s, ReleaseBatchStatus::conflict, {u"a"_s, u"c"_s, u"d"_s}))});

    model->removeTask(u"b"_s);
    EXPECT_FALSE(model->canRemoveTasks());
    model->removeTask(u"c"_s);
    // The second removal is dropped, not kept for later: "c" is still among the ids of the new
    // batch.
    EXPECT_EQ(model->excludedTaskIDs(), QSet<QString>{u"b"_s});

    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isLoading(); }));
    EXPECT_EQ(calls(), (QStringList{u"POST /api/v1/releases/rel_1/cancel"_s, u"POST /api/v1/releases"_s}));
    EXPECT_EQ(fake.lastRequest().body, R"({"taskIds":["a","c","d"]})");
    EXPECT_EQ(model->release()->id, u"rel_2"_s);
    // Three tasks are left and nothing is loading, so removing is possible again.
    EXPECT_TRUE(model->canRemoveTasks());
}

TEST_F(ShipTogetherModelTest, RemovingWithTwoTasksOnlySetsTheSentence)
{
    const ReleaseBatchDTO shown = batch(u"rel_1"_s, ReleaseBatchStatus::conflict);
    auto model = preparedModel(shown);
    EXPECT_FALSE(model->canRemoveTasks());

    model->removeTask(u"a"_s);
    // Lets work that was queued by removeTask() run, so that the empty list of calls below is not
    // just a check made too early.
    QCoreApplication::processEvents();

    EXPECT_EQ(model->errorMessage(), ShipTogetherModel::keepTwoTasks);
    EXPECT_TRUE(model->excludedTaskIDs().isEmpty());
    EXPECT_EQ(model->release(), shown);
    EXPECT_FALSE(model->isLoading());
    EXPECT_TRUE(calls().isEmpty());
}

// The old batch is cancelled before the new one is asked for: when that
// fails, offering "Ship" or a cancel for it would act on a dead batch.
TEST_F(ShipTogetherModelTest, AFailedRecreateDropsTheCancelledBatch)
{
    // Three tasks, so that removing one is allowed. canShip is set so that the old batch would
    // count as shippable if the model still held it after the failure.
    ReleaseBatchDTO old = batch(u"rel_1"_s, ReleaseBatchStatus::ready, {u"a"_s, u"b"_s, u"c"_s});
    old.canShip = true;
    auto model = preparedModel(old, {u"a"_s, u"b"_s, u"c"_s});
    on("POST", releasesPath + "/rel_1/cancel", {answer(batch(u"rel_1"_s, ReleaseBatchStatus::cancelled))});
    on("POST", releasesPath, {undecodable});

    model->removeTask(u"b"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isLoading(); }));

    EXPECT_FALSE(model->release());
    EXPECT_EQ(model->errorMessage(), ShipTogetherModel::prepareFailed);
    // The removal stands although the create failed: "b" is not put back among the included tasks.
    EXPECT_EQ(model->includedTaskIDs(), (QStringList{u"a"_s, u"c"_s}));
    // Exactly the cancel and the failed create. The check after the probe skips these two with
    // mid(2), so a wrong count here would make it compare the wrong requests.
    ASSERT_EQ(calls().size(), 2);

    // "Cancel" now closes without a request.
    model->cancelBatchAndClose();
    probe();
    EXPECT_EQ(calls().mid(2), QStringList{u"GET /api/v1/releases/probe"_s});
}

// ---- Cancel and closing

TEST_F(ShipTogetherModelTest, CancelSendsACancelUnlessShippedAndDismissesAtOnce)
{
    const struct {
        const char *name;
        ReleaseBatchStatus status;
        bool sends;
    } cases[] = {
        {"ready", ReleaseBatchStatus::ready, true},
        {"conflict", ReleaseBatchStatus::conflict, true},
        {"succeeded", ReleaseBatchStatus::succeeded, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = preparedModel(batch(u"rel_1"_s, c.status));
        on("POST", releasesPath + "/rel_1/cancel", {answer(batch(u"rel_1"_s, ReleaseBatchStatus::cancelled))});
        QSignalSpy dismissed(model.get(), &ShipTogetherModel::dismissRequested);

        model->cancelBatchAndClose();

        // Dismissed before any answer could come.
        EXPECT_EQ(dismissed.size(), 1);
        EXPECT_TRUE(model->isClosed());
        // Destroyed before the event loop has run again, so the cancel must not depend on the
        // model's life. A request tied to the model would be aborted here, and the batch would
        // stay open on the service.
        model.reset();
        if (c.sends) {
            // The fake counts requests from the start of the test, so the cancel is the one after
            // startedAt.
            ASSERT_TRUE(fake.waitForRequests(int(startedAt) + 1));
            EXPECT_EQ(calls(), QStringList{u"POST /api/v1/releases/rel_1/cancel"_s});
            EXPECT_EQ(fake.lastRequest().body, "{}");
        } else {
            // To show that nothing was sent, there is no reply to wait for. The probe gives an
            // earlier request time to arrive, and it must be the only call.
            probe();
            EXPECT_EQ(calls(), QStringList{u"GET /api/v1/releases/probe"_s});
        }
        EXPECT_EQ(finished, 0);
    }
}

ReleaseBatchDTO resolvedHere(ReleaseBatchDTO release, const QString &status)
{
    release = withResolution(std::move(release), status);
    // The manifest names the batch's own id, under which the resolver keeps its progress. The
    // execution id is fixed, so reading the batch again hands over the same execution and starts
    // no second attempt. The base is 40 hex digits long, like a full SHA-1 commit id.
    release.localResolution = LocalReleaseResolutionManifest{.executionID = u"exec_1"_s,
                                                             .releaseID = release.id,
                                                             .baseSHA = QString(40, u'a'),
                                                             .releaseBranch = u"corvane/release-1"_s};
    return release;
}

// Whatever step the resolution is at, and however the batch goes (Cancel, or
// a removal that replaces it), the attempt here stops with it: a batch
// cancelled on the service is never pushed from this machine.
TEST_F(ShipTogetherModelTest, ABatchCancelledWhileItResolvesHereStopsThatResolution)
{
    // The ways differ in when the batch ends: inside a wait of the follow, after the follow,
    // through a removal, or with no resolution started at all. The last one shows that the
    // resolver is left alone when it has nothing to stop.
    enum class Way { cancelDuringTheFollow, cancelAfterTheFollow, removeATask, cancelWithoutAResolution };
    const struct {
        const char *name;
        Way way;
        QStringList cancelledHere;
        QStringList requests; // sent for the batch's end
    } cases[] = {
        {"Cancel while the service reports the resolution running", Way::cancelDuringTheFollow, {u"rel_1"_s},
         {u"POST /api/v1/releases/rel_1/cancel"_s}},
        {"Cancel once the follow ended and the resolution still runs here", Way::cancelAfterTheFollow, {u"rel_1"_s},
         {u"POST /api/v1/releases/rel_1/cancel"_s}},
        {"a removal, which cancels the batch and makes another", Way::removeATask, {u"rel_1"_s},
         {u"POST /api/v1/releases/rel_1/cancel"_s, u"POST /api/v1/releases"_s}},
        {"Cancel of a batch not resolved here", Way::cancelWithoutAResolution, {},
         {u"POST /api/v1/releases/rel_1/cancel"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedResolver resolver;
        // The resolver lives for one row, but the service belongs to the fixture. That is why the
        // row ends by destroying the model and then taking the resolver out of the service, before
        // the pointer goes stale.
        releases.setLocalResolver(&resolver);
        const ReleaseBatchDTO conflict = batch(u"rel_1"_s, ReleaseBatchStatus::conflict, {u"a"_s, u"b"_s, u"c"_s});
        auto model = preparedModel(conflict, {u"a"_s, u"b"_s, u"c"_s});
        on("POST", releasesPath + "/rel_1/cancel", {answer(batch(u"rel_1"_s, ReleaseBatchStatus::cancelled))});
        on("POST", releasesPath, {answer(batch(u"rel_2"_s, ReleaseBatchStatus::validating, {u"b"_s, u"c"_s}))});
        // With "failed" the follow ends after its first read, while the scripted attempt stays at
        // resolving the conflict. With "running" the follow would go on, so the hook has a wait in
        // which to cancel.
        const bool followEnds = c.way != Way::cancelDuringTheFollow;
        on("POST", releasesPath + "/rel_1/resolve", {answer(resolvedHere(conflict, u"queued"_s))});
        on("GET", releasesPath + "/rel_1",
           {answer(resolvedHere(conflict, followEnds ? u"failed"_s : u"running"_s))});
        bool cancelEnabled = false;
        if (c.way == Way::cancelDuringTheFollow) {
            // Runs in the first wait, after the answer to the resolve has handed the manifest
            // over. Whether Cancel is enabled has to be read here, because the follow is over once
            // the await returns.
            onSleep = [&] {
                cancelEnabled = model->isCancelEnabled();
                model->cancelBatchAndClose();
            };
        }

        if (c.way != Way::cancelWithoutAResolution)
            await(model->resolveConflicts(conflict));
        onSleep = {};
        if (c.way != Way::cancelWithoutAResolution) {
            // Without progress there would be no attempt to stop, and the check on cancelled ids
            // below would prove little.
            EXPECT_TRUE(resolver.progress(u"rel_1"_s)) << "the manifest was handed over";
        }
        if (followEnds) {
            EXPECT_FALSE(model->isResolving());
            if (c.way != Way::cancelWithoutAResolution) {
                // Two separate states: the service's follow has ended, yet the attempt on this
                // machine still runs, and it is this one that Cancel has to stop.
                EXPECT_TRUE(model->isResolvingHere());
            }
            cancelEnabled = model->isCancelEnabled();
            if (c.way == Way::removeATask)
                model->removeTask(u"a"_s);
            else
                model->cancelBatchAndClose();
        }

        EXPECT_TRUE(cancelEnabled);
        // Checked without first waiting for the service, so the attempt here has to stop as part
        // of the cancel or removal itself, not when the answer arrives.
        EXPECT_EQ(resolver.cancelled, c.cancelledHere);
        // Cuts off the resolve and the reads that came before. With resolve, read, cancel and
        // create sent, it returns cancel and create. While the cancel has not arrived, indexOf()
        // gives -1 and the result is empty, so the wait below goes on.
        const auto sent = [&] {
            const QStringList made = calls();
            const qsizetype from = made.indexOf(c.requests.first());
            return from < 0 ? QStringList() : made.mid(from);
        };
        // Waits for at least the expected number of requests; a surplus one also ends the wait and
        // then fails the exact comparison after it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent().size() >= c.requests.size(); }, 5000)) << calls().join(u", "_s).toStdString();
        EXPECT_EQ(sent(), c.requests);
        model.reset();
        releases.setLocalResolver(nullptr);
    }
}

TEST_F(ShipTogetherModelTest, ClosingAbortsPrepareAndNothingLandsInTheModel)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "closed");
        // The fake counts closed connections over both rows, so the row has to start from the
        // number reached so far.
        const int closedBefore = fake.connectionsClosed();
        // A stalled reply is never sent, so the prepare stays open until the model gives it up. If
        // closing did not abort it, the connection would remain.
        on("POST", releasesPath, {FakeReply{.stall = true}});
        auto model = makeModel();
        // Attached before start(), so the expected zero covers starting as well as closing: a
        // closed model tells no view to update.
        QSignalSpy changes(model.get(), &ShipTogetherModel::changed);
        model->start();
        ASSERT_TRUE(fake.waitForRequests(fake.requestCount() + 1));

        if (destroy)
            model.reset();
        else
            model->close();

        // The stalled request is aborted: its connection goes.
        EXPECT_TRUE(fake.waitForConnectionsClosed(closedBefore + 1));
        if (!destroy) {
            EXPECT_FALSE(model->release());
            EXPECT_FALSE(model->errorMessage());
            EXPECT_EQ(changes.size(), 0);
        }
    }
}

TEST_F(ShipTogetherModelTest, ClosingEndsTheResolveFollow)
{
    const ReleaseBatchDTO conflict = batch(u"rel_1"_s, ReleaseBatchStatus::conflict);
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "closed");
        auto model = preparedModel(conflict);
        on("POST", releasesPath + "/rel_1/resolve", {answer(withResolution(conflict, u"running"_s))});
        on("GET", releasesPath + "/rel_1", {answer(withResolution(conflict, u"running"_s))});
        int waits = 0;
        // The first two waits return and a read follows each. The third one closes or destroys the
        // model, so no third read is sent. With the resolve that makes three requests in all.
        onSleep = [&] {
            if (++waits < 3)
                return;
            if (destroy)
                model.reset();
            else
                model->close();
        };
        ShipTogetherModel *raw = model.get();

        // In the destroyed row the hook deletes the model while its own task is still running. The
        // task has to end without using the object again, and it has to end normally, because an
        // error would be rethrown here.
        await(raw->resolveConflicts(conflict));
        // The hook refers to variables of this loop pass, so it is emptied before they go out of
        // scope.
        onSleep = {};

        // Two reads, then the third wait ends the follow.
        EXPECT_EQ(calls().count(u"GET /api/v1/releases/rel_1"_s), 2);
        EXPECT_EQ(calls().size(), 3);
        if (!destroy) {
            EXPECT_TRUE(model->isClosed());
            EXPECT_FALSE(model->errorMessage());
        }
    }
}

// ---- derived values

TEST(ShipTogetherDerivedValuesTest, InvolvedTasksAndConflictFilesFollowTheIssuesThenTheirFallbacks)
{
    const auto issue = [](std::optional<QString> taskID, std::optional<QList<QString>> taskIDs,
                          std::optional<QList<QString>> files) {
        return ReleaseBatchIssueDTO{.taskID = std::move(taskID),
                                    .taskIDs = std::move(taskIDs),
                                    .files = std::move(files),
                                    .code = u"merge_conflict"_s,
                                    .message = u"Overlap"_s};
    };
    // In the first row the first issue gives b, a from its list and then c from its single id; the
    // second repeats c and the third adds only d, hence b, a, c, d. "r.swift" does not appear
    // there, because the resolution's files count only when no issue names any. The last two rows
    // keep two cases apart: a resolution without files gives an empty list, no resolution gives no
    // list.
    const struct {
        const char *name;
        QList<ReleaseBatchIssueDTO> issues;
        std::optional<QList<QString>> resolutionFiles; // none: no resolution
        QStringList involved;
        std::optional<QStringList> files;
    } cases[] = {
        {"lists before single ids, repeats dropped",
         {issue(u"c"_s, QList<QString>{u"b"_s, u"a"_s}, QList<QString>{u"x.swift"_s, u"y.swift"_s}),
          issue(u"c"_s, std::nullopt, QList<QString>{u"y.swift"_s, u"z.swift"_s}),
          issue(std::nullopt, QList<QString>{u"a"_s, u"d"_s}, std::nullopt)},
         QList<QString>{u"r.swift"_s},
         {u"b"_s, u"a"_s, u"c"_s, u"d"_s},
         QStringList{u"x.swift"_s, u"y.swift"_s, u"z.swift"_s}},
        {"no task ids: the batch's tasks; no files: the resolution's",
         {issue(std::nullopt, std::nullopt, std::nullopt)},
         QList<QString>{u"r.swift"_s, u"r.swift"_s},
         {u"a"_s, u"b"_s},
         QStringList{u"r.swift"_s}},
        {"no issues and a resolution without files", {}, QList<QString>{}, {u"a"_s, u"b"_s}, QStringList{}},
        {"no issues and no resolution", {}, std::nullopt, {u"a"_s, u"b"_s}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseBatchDTO release = batch(u"rel_1"_s, ReleaseBatchStatus::conflict);
        release.issues = c.issues;
        // A row without files gets no resolution at all, which is not the same as one with an
        // empty list.
        if (c.resolutionFiles)
            release = withResolution(release, u"failed"_s, *c.resolutionFiles);
        EXPECT_EQ(ShipTogetherModel::involvedTaskIDs(release), c.involved);
        EXPECT_EQ(ShipTogetherModel::conflictFiles(release), c.files);
    }
}

TEST_F(ShipTogetherModelTest, TaskTitlesComeFromTheBatchThenTheHandedTasks)
{
    // The batch holds only "a", while the model was handed "a" and "b". So "a" is known to both
    // and the batch wins, "b" is found only among the handed tasks, and "z" is in neither and gets
    // the plain word.
    auto model = preparedModel(batch(u"rel_1"_s, ReleaseBatchStatus::conflict, {u"a"_s}), {u"a"_s, u"b"_s});
    EXPECT_EQ(model->taskTitle(u"a"_s), u"Batch title a"_s);
    EXPECT_EQ(model->taskTitle(u"b"_s), u"Task b"_s);
    EXPECT_EQ(model->taskTitle(u"z"_s), u"Task"_s);
}

// ---- shown lines

TEST(ShipTogetherShownLinesTest, StatusLinesByStatus)
{
    using Tone = ShipTogetherTone;
    // Icon, tone and title are compared together. A cancelled batch shares the clock and the quiet
    // tone with the steps in progress, and a conflict looks like a failure except for its title.
    const struct {
        ReleaseBatchStatus status;
        ShipTogetherLine line;
    } cases[] = {
        {ReleaseBatchStatus::preparing, {u"clock.fill"_s, Tone::secondary, u"Preparing release"_s}},
        {ReleaseBatchStatus::conflict,
         {u"exclamationmark.triangle.fill"_s, Tone::orange, u"Needs conflict resolution"_s}},
        {ReleaseBatchStatus::validating, {u"clock.fill"_s, Tone::secondary, u"Validating combined change"_s}},
        {ReleaseBatchStatus::ready, {u"checkmark.circle.fill"_s, Tone::green, u"Ready to ship"_s}},
        {ReleaseBatchStatus::shipping, {u"clock.fill"_s, Tone::secondary, u"Shipping"_s}},
        {ReleaseBatchStatus::succeeded, {u"checkmark.circle.fill"_s, Tone::green, u"Release shipped"_s}},
        {ReleaseBatchStatus::failed,
         {u"exclamationmark.triangle.fill"_s, Tone::orange, u"Release checks need attention"_s}},
        {ReleaseBatchStatus::cancelled, {u"clock.fill"_s, Tone::secondary, u"Release cancelled"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.title.toStdString());
        EXPECT_EQ(ShipTogetherModel::statusLine(c.status), c.line);
    }
}

TEST(ShipTogetherShownLinesTest, ChecksLineTakesTheFirstMatch)
{
    const ShipTogetherLine passed{u"checkmark.circle.fill"_s, ShipTogetherTone::green, u"Combined checks passed"_s};
    const ShipTogetherLine running{u"clock"_s, ShipTogetherTone::secondary, u"Combined checks are still running"_s};
    const ShipTogetherLine failed{u"xmark.circle.fill"_s, ShipTogetherTone::red, u"Combined checks failed"_s};
    // The rows follow the order of precedence: passed beats failed, pending beats failed, and
    // failed comes last. With passed false but neither pending nor failed there is no line, even
    // though three checks are counted.
    const struct {
        const char *name;
        ReleaseBatchChecksDTO checks;
        std::optional<ShipTogetherLine> line;
    } cases[] = {
        {"passed wins over failed", {.passed = true, .failed = true}, passed},
        {"unknown, pending and failed", {.pending = true, .failed = true}, running},
        {"not passed, failed", {.passed = false, .failed = true}, failed},
        {"not passed and nothing else", {.passed = false, .hasChecks = true, .checkCount = 3}, std::nullopt},
        {"nothing known", {}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShipTogetherModel::checksLine(c.checks), c.line);
    }
}

TEST(ShipTogetherShownLinesTest, ResolutionLineAndStatusSectionByStatusAndResolution)
{
    using Section = ShipTogetherStatusSection;
    using Line = ShipTogetherResolutionLine;
    // The line follows the resolution's text: "queued" and "running" resolve, "succeeded" is
    // resolved, other text gives none. The match is exact, so "Running" counts as unknown. In a
    // conflict a shown line replaces the conflict section, while in validating both appear. A ship
    // under way shows the shipping section although the batch still says "ready".
    const struct {
        const char *name;
        ReleaseBatchStatus status;
        std::optional<QString> resolution;
        bool isShipping;
        Line line;
        Section section;
    } cases[] = {
        {"validating", ReleaseBatchStatus::validating, std::nullopt, false, Line::none, Section::validating},
        {"conflict, no resolution", ReleaseBatchStatus::conflict, std::nullopt, false, Line::none, Section::conflict},
        {"conflict, idle", ReleaseBatchStatus::conflict, u"idle"_s, false, Line::none, Section::conflict},
        {"conflict, queued", ReleaseBatchStatus::conflict, u"queued"_s, false, Line::resolving, Section::none},
        {"conflict, running", ReleaseBatchStatus::conflict, u"running"_s, false, Line::resolving, Section::none},
        {"conflict, succeeded", ReleaseBatchStatus::conflict, u"succeeded"_s, false, Line::resolved, Section::none},
        {"conflict, failed", ReleaseBatchStatus::conflict, u"failed"_s, false, Line::none, Section::conflict},
        {"conflict, unknown text like idle", ReleaseBatchStatus::conflict, u"Running"_s, false, Line::none,
         Section::conflict},
        {"validating after a resolution", ReleaseBatchStatus::validating, u"succeeded"_s, false, Line::resolved,
         Section::validating},
        {"failed", ReleaseBatchStatus::failed, std::nullopt, false, Line::none, Section::failed},
        {"shipping", ReleaseBatchStatus::shipping, std::nullopt, false, Line::none, Section::shipping},
        {"ready while a ship runs", ReleaseBatchStatus::ready, std::nullopt, true, Line::none, Section::shipping},
        {"succeeded", ReleaseBatchStatus::succeeded, std::nullopt, false, Line::none, Section::shipped},
        {"ready", ReleaseBatchStatus::ready, std::nullopt, false, Line::none, Section::none},
        {"cancelled", ReleaseBatchStatus::cancelled, std::nullopt, false, Line::none, Section::none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseBatchDTO release = batch(u"rel_1"_s, c.status);
        if (c.resolution)
            release = withResolution(release, *c.resolution);
        EXPECT_EQ(ShipTogetherModel::resolutionLine(release), c.line);
        EXPECT_EQ(ShipTogetherModel::statusSection(release, c.isShipping), c.section);
    }
}

TEST(ShipTogetherShownLinesTest, LinksOnlyForWebAddressesWithAHost)
{
    const struct {
        const char *text; // null: absent
        bool shown;
    } cases[] = {
        {"https://preview.example.com/rel_1", true},
        {"http://localhost:3000/", true},
        {"HTTPS://GitHub.com/acme/app/pull/9", true},
        {nullptr, false},
        {"", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"codex://open", false},
        {"ftp://files.example.com/a", false},
        {"https:///no-host", false},
        {"https://exa mple.com", false},
        {"/relative/path", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "absent");
        // Keeps an absent address apart from an empty one; the table has a row for each, and
        // neither gives a link.
        const std::optional<QString> text = c.text ? std::optional<QString>(QString::fromUtf8(c.text)) : std::nullopt;
        ReleaseBatchDTO release = batch(u"rel_1"_s, ReleaseBatchStatus::succeeded);
        // The same text goes into both fields, so the preview link and the release link are held
        // to one rule.
        release.previewURL = text;
        release.productionPullRequestURL = text;
        EXPECT_EQ(ShipTogetherModel::previewLink(release).has_value(), c.shown);
        EXPECT_EQ(ShipTogetherModel::releaseLink(release).has_value(), c.shown);
        if (c.shown) {
            EXPECT_EQ(ShipTogetherModel::previewLink(release)->toString(QUrl::FullyEncoded).toLower(),
                      QString::fromUtf8(c.text).toLower());
        }
    }
}

} // namespace
} // namespace corvane::testing
