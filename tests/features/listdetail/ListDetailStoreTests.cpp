/*
 * Exercises the ListDetailStore template with a small record type: loading and filtering the list,
 * repairing the selection, caching details, inline edits, notices and the guard around actions.
 * Time comes from a manual clock and a scripted sleeper, and replies come from FakeFetcher, so the
 * tests decide when each held reply lands. The usual path is to start work with held(), check the
 * state in between, release the call and then run() the task to its end. makeStore() replaces the
 * store but leaves the clock and the fake as they are, so loops over cases reset the fake
 * themselves.
 */
#include "features/listdetail/ListDetailStore.h"
#include "features/listdetail/private/ListDetailStoreImpl.h"

#include "core/APIError.h"
#include "features/tasks/TasksViewModelTestSupport.h"
#include "platform/SystemLog.h"

#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// A record that serves as list row and detail alike; `full` marks a detail.
struct Record {
    QString id;
    QString title;
    // Takes part in the comparison, so a row shown where a detail is expected fails the test even
    // if id and title agree.
    bool full = false;
    friend bool operator==(const Record &, const Record &) = default;
};

// Two fields, so that the tests can show that an edit of one leaves the other free.
enum class Field { title, notes };

} // namespace
} // namespace corvane::testing

namespace corvane {
// Instantiates the members of the template for the test types, which needs the definitions from
// the private header. An explicit instantiation must stand in a namespace that encloses its
// template, which is why the test namespaces close before it and open again after it.
template class ListDetailStore<testing::Record, testing::Record, testing::Field>;
}

namespace corvane::testing {
namespace {

using Store = ListDetailStore<Record, Record, Field>;

// Without a title the row is called "Row a" and the detail made by full() "Detail a", so the two
// differ in title as well as in the flag.
Record row(const QString &id, const QString &title = {})
{
    return Record{.id = id, .title = title.isEmpty() ? u"Row "_s + id : title};
}

Record full(const QString &id, const QString &title = {})
{
    return Record{.id = id, .title = title.isEmpty() ? u"Detail "_s + id : title, .full = true};
}

QList<QString> idsOf(const QList<Record> &records)
{
    QList<QString> ids;
    for (const Record &record : records)
        ids.append(record.id);
    return ids;
}

// An empty optional means no filter. FakeFetcher files it under the key "all", and the refresh log
// names it the same way.
const std::optional<QString> allRepositories;
const std::optional<QString> repoA = u"repo-a"_s;

// The store's service in memory: each list (by filter) and detail (by id) is
// answered with what the test put there, failed when the test says so, and
// held back until the test releases it when holdNext() came first. Every
// call is recorded as "list all", "list repo-a" or "detail a".
class FakeFetcher final {
public:
    QHash<QString, QList<Record>> lists; // by filter, "all" for none
    QHash<QString, Record> details;
    QSet<QString> failing; // calls ("list all", "detail a") that fail
    QStringList calls;

    // Applies to one call only: wait() takes the flag down as it holds the call, so calls made
    // after it go straight through unless this is called again.
    void holdNext() { m_holdNext = true; }
    qsizetype heldCount() const { return m_held.size(); }
    // Opens the latch held longest and does nothing when none is held. The pointer taken from the
    // list keeps the latch alive until the signal has been delivered.
    void releaseNext()
    {
        if (!m_held.isEmpty())
            Q_EMIT m_held.takeFirst()->opened();
    }
    // The call held back last, before those held back earlier.
    void releaseLatest()
    {
        if (!m_held.isEmpty())
            Q_EMIT m_held.takeLast()->opened();
    }
    qsizetype count(const QString &call) const { return calls.count(call); }

    // Both functions capture this, so the fake has to outlive each store that was given them. The
    // fixture declares it before the store for that reason.
    Store::Fetcher fetcher()
    {
        return Store::Fetcher{
            .list = [this](std::optional<QString> scope) { return list(std::move(scope)); },
            .detail = [this](QString id) { return detail(std::move(id)); },
        };
    }

private:
    QCoro::Task<void> wait(const QString &call)
    {
        // Recorded before any waiting, so a test can count a call that is still held back.
        calls.append(call);
        if (std::exchange(m_holdNext, false)) {
            // Shared between the held list and this coroutine, so the latch outlives its removal
            // from the list and is still there when the coroutine resumes.
            const auto latch = std::make_shared<SessionLatch>();
            m_held.append(latch);
            co_await qCoro(latch.get(), &SessionLatch::opened);
        }
        // Looked up after the hold, so a held call fails if its name is in the set when it is
        // released, whatever the set contained when the call was sent.
        if (failing.contains(call))
            throw APIError::http(500, u"The fake service is down."_s);
    }
    // The scope is taken by value because the coroutine outlives the caller's argument. The text
    // passed to wait() by reference is a temporary that lasts until the co_await is over.
    QCoro::Task<QList<Record>> list(std::optional<QString> scope)
    {
        const QString key = scope.value_or(u"all"_s);
        co_await wait(u"list "_s + key);
        // Read after the wait: a held call answers with what the test put there last, not with
        // what was there when it was sent. A filter without an entry gets an empty list.
        co_return QList<Record>(lists.value(key));
    }
    QCoro::Task<Record> detail(QString id)
    {
        co_await wait(u"detail "_s + id);
        // An id without an entry is answered with full(id), so tests need not register details,
        // not even for records that are in no list.
        co_return details.value(id, full(id));
    }

    bool m_holdNext = false;
    QList<std::shared_ptr<SessionLatch>> m_held;
};

const Logger &testLogger()
{
    static const Logger instance(u"com.corvane.Corvane"_s, u"tests"_s);
    return instance;
}

class ListDetailStoreTest : public ::testing::Test {
protected:
    // Starts with the default policy. A test that needs another policy or a merge calls
    // makeStore() again, which discards this store.
    ListDetailStoreTest() { makeStore({}); }

    ~ListDetailStoreTest() override
    {
        // The store goes first, while the clock, the sleeper and the fake it was given still
        // exist. The event loop then runs so that work already queued can end before those members
        // are destroyed too.
        store.reset();
        QTest::qWait(0);
        QTest::qWait(0);
    }

    void makeStore(ListDetailPolicy policy, Store::PendingMerge merge = {})
    {
        // The old store is gone and the event loop has run before the log is cleared, so nothing
        // the old store still had queued for that pass shows up among the new store's entries.
        store.reset();
        QTest::qWait(0);
        refreshes.clear();
        policy.listFeature = u"records-list"_s;
        policy.operationPrefix = u"records"_s;
        store = std::make_unique<Store>(
            fake.fetcher(), std::move(merge),
            ListDetailTexts{.listLoadFailed = u"Records could not be loaded."_s,
                            .detailLoadFailed = u"The record could not be loaded."_s,
                            .anotherActionInProgress = u"Another action is already in progress."_s},
            policy,
            ListDetailEnvironment{
                .monotonicClock = clock.clock(),
                .sleep = sleeper.sleeper(),
                .performanceLog = ListRefreshLog{
                    .refreshStart =
                        [this](const QString &feature, const QString &context) {
                            // The start entry carries the feature and the finish entry leaves it
                            // out: one load gives "start records-list all" and then "loaded all".
                            // The start time returned here is ignored by the finish function.
                            refreshes.append(u"start "_s + feature + u' ' + context);
                            return NativePerformanceLog::Clock::now();
                        },
                    .refreshFinish =
                        [this](const QString &, const QString &context, NativePerformanceLog::Instant,
                               const QString &outcome) { refreshes.append(outcome + u' ' + context); },
                }},
            testLogger());
    }

    template <typename T>
    T run(QCoro::Task<T> task)
    {
        return await(std::move(task));
    }
    // Starts the work with its first call held back.
    template <typename Start>
    auto held(Start start)
    {
        // Works because a QCoro task runs up to its first suspension as soon as it is created, so
        // the call has been recorded and held by the time start() returns. Comparing with the
        // earlier count allows several held tasks at once. The caller has to release the call
        // before it runs the returned task, or the task cannot end.
        const qsizetype before = fake.heldCount();
        fake.holdNext();
        auto task = start();
        EXPECT_EQ(fake.heldCount(), before + 1) << "the work's first call is held back";
        return task;
    }

    // The list of every repository loaded with `rows`, the record selected
    // with its detail.
    void loadAndSelect(const QList<Record> &rows, const QString &selected)
    {
        // With the default policy and nothing selected, the load selects the first row and fetches
        // its detail. Selecting that same row afterwards is served from the cache, so the first
        // row costs one detail call, not two.
        fake.lists.insert(u"all"_s, rows);
        run(store->load(allRepositories));
        ASSERT_EQ(store->loadState(), CollectionLoadState::loaded);
        run(store->select(selected));
        ASSERT_EQ(store->selectedDetail(), full(selected));
    }

    // Declaration order is again a rule: the sleeper is built on the clock, and the store, which
    // uses the clock, the sleeper and the fake, comes last and is destroyed first.
    ManualMonotonicClock clock;
    ScriptedSleeper sleeper{clock};
    FakeFetcher fake;
    QStringList refreshes; // "start records-list all", "loaded all", "failed all"
    std::unique_ptr<Store> store;
};

// ---- the list

TEST_F(ListDetailStoreTest, TwoLoadsOfOneFilterShareTheRequestUnderWay)
{
    fake.lists.insert(u"all"_s, {row(u"a"_s), row(u"b"_s)});
    auto first = held([&] { return store->load(allRepositories); });
    // Runs to its end although the first request is still held: the second load neither sends nor
    // waits, it leaves the reply to the first.
    run(store->load(allRepositories));
    EXPECT_TRUE(store->isLoading());
    EXPECT_EQ(store->loadState(), CollectionLoadState::loading);
    EXPECT_EQ(sleeper.waitingCount(), 0) << "nothing waits for a request of the same filter";

    fake.releaseNext();
    run(std::move(first));
    EXPECT_EQ(fake.count(u"list all"_s), 1);
    EXPECT_EQ(idsOf(store->list()), (QList<QString>{u"a"_s, u"b"_s}));
    EXPECT_FALSE(store->isLoading());
    EXPECT_FALSE(store->listGate().isRequestInFlight());
    EXPECT_EQ(refreshes, (QStringList{u"start records-list all"_s, u"loaded all"_s}));
}

// The old filter's request may hang for its whole time limit: the new
// filter never waits for it, and whenever its reply comes it lands nowhere.
TEST_F(ListDetailStoreTest, AFilterChangeEmptiesAtOnceSendsTheNewFiltersRequestAtOnceAndDropsTheOldReply)
{
    struct Case {
        const char *name;
        bool oldReplyFails;
        bool oldReplyComesFirst;
    };
    const Case cases[] = {
        {"the old reply answers first", false, true},
        {"the old reply fails first", true, true},
        {"the old reply answers last", false, false},
        {"the old reply fails last", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store for each case also empties the refresh log, while the calls and failures
        // of the fake have to be cleared by hand.
        makeStore({});
        fake.failing.clear();
        fake.calls.clear();
        loadAndSelect({row(u"a"_s), row(u"b"_s)}, u"a"_s);
        fake.lists.insert(u"repo-a"_s, {row(u"c"_s)});
        if (c.oldReplyFails)
            fake.failing.insert(u"list all"_s);

        // The list was loaded a moment ago. Thirty seconds on, a load of the same filter sends a
        // request again, which held() relies on.
        clock.advance(30s);
        auto running = held([&] { return store->load(allRepositories); });
        auto next = held([&] { return store->load(repoA); });
        EXPECT_EQ(fake.count(u"list repo-a"_s), 1) << "sent without waiting for the old request";
        EXPECT_EQ(sleeper.waitingCount(), 0);
        EXPECT_TRUE(store->list().isEmpty());
        EXPECT_FALSE(store->selectedID());
        EXPECT_FALSE(store->selectedDetail());
        EXPECT_FALSE(store->cachedDetail(u"a"_s));
        EXPECT_EQ(store->currentRepositoryID(), repoA);
        EXPECT_TRUE(store->isLoading());
        EXPECT_EQ(store->loadState(), CollectionLoadState::loading);

        // Two calls are held, the old filter's first and the new one's second. releaseNext()
        // therefore answers the old one and releaseLatest() the new one, which gives both orders
        // of arrival.
        if (c.oldReplyComesFirst) {
            fake.releaseNext();
            run(std::move(running));
            EXPECT_TRUE(store->list().isEmpty()) << "the old filter's reply is dropped";
            EXPECT_FALSE(store->errorMessage());
            EXPECT_TRUE(store->isLoading()) << "the new filter's request is still under way";
            EXPECT_TRUE(store->listGate().isRequestInFlight());
            fake.releaseNext();
            run(std::move(next));
        } else {
            fake.releaseLatest();
            run(std::move(next));
            EXPECT_EQ(idsOf(store->list()), QList<QString>{u"c"_s});
            fake.releaseNext();
            run(std::move(running));
        }
        EXPECT_EQ(idsOf(store->list()), QList<QString>{u"c"_s});
        EXPECT_EQ(store->loadState(), CollectionLoadState::loaded);
        EXPECT_FALSE(store->errorMessage());
        // The old request's failure must not count against the new filter, or a later refresh
        // would be held back by a gate it did not cause.
        EXPECT_EQ(store->listGate().failureCount(), 0);
        EXPECT_FALSE(store->isLoading());
        EXPECT_FALSE(store->listGate().isRequestInFlight());
        EXPECT_EQ(fake.count(u"list repo-a"_s), 1);
        // "loaded all" comes from loadAndSelect(). The old request sent later leaves only its
        // start entry, whether it was answered or failed.
        EXPECT_EQ(refreshes.filter(u"loaded"_s), (QStringList{u"loaded all"_s, u"loaded repo-a"_s}));
        EXPECT_TRUE(refreshes.filter(u"failed"_s).isEmpty()) << "a dropped reply writes no finish record";

        // The list shown is the new filter's: its refresh is not held back.
        clock.advance(30s);
        run(store->load(repoA));
        EXPECT_EQ(fake.count(u"list repo-a"_s), 2);
    }
}

TEST_F(ListDetailStoreTest, FailuresCloseTheGateForFiveTenTwentyFortyThenSixtySeconds)
{
    fake.failing.insert(u"list all"_s);
    // The wait doubles from five seconds, 5, 10, 20, 40, and is then capped: the fifth would be 80
    // and becomes 60. Seven rounds also show that the failure count stops at 6, since the sixth
    // and the seventh both report it.
    const QList<std::chrono::seconds> gates = {5s, 10s, 20s, 40s, 60s, 60s, 60s};
    for (qsizetype failure = 0; failure < gates.size(); ++failure) {
        SCOPED_TRACE(failure + 1);
        run(store->load(allRepositories));
        ASSERT_EQ(fake.count(u"list all"_s), failure + 1);
        EXPECT_EQ(store->loadState(), CollectionLoadState::failed);
        EXPECT_EQ(store->errorMessage(), u"The fake service is down."_s);
        EXPECT_EQ(store->listGate().failureCount(), std::min<int>(int(failure) + 1, 6));
        ASSERT_TRUE(store->listGate().retryAt());
        EXPECT_EQ(*store->listGate().retryAt() - clock.now(), gates[failure]);

        // Just inside the gate nothing is sent and nothing is published.
        clock.advance(gates[failure] - 1s);
        QSignalSpy published(store.get(), &ListDetailStoreCore::changed);
        run(store->load(allRepositories));
        run(store->refreshIfStale(allRepositories));
        EXPECT_EQ(fake.count(u"list all"_s), failure + 1);
        EXPECT_EQ(published.count(), 0);
        // Brings the clock exactly to retryAt. The next round's load has to be sent at that very
        // instant, so the gate is closed before it and open from it on.
        clock.advance(1s);
    }
    // Each round makes three calls, two loads and a refresh, but only one gets past the gate.
    // Seven finish entries for 21 calls show that a blocked call writes nothing to the log.
    EXPECT_EQ(refreshes.filter(u"failed all"_s).size(), gates.size());

    // A success lifts the gate.
    fake.failing.clear();
    fake.lists.insert(u"all"_s, {row(u"a"_s)});
    run(store->load(allRepositories));
    EXPECT_EQ(store->listGate().failureCount(), 0);
    EXPECT_FALSE(store->listGate().retryAt());
    EXPECT_FALSE(store->errorMessage());

    // Another filter is loaded at once, whatever the gate of the last.
    fake.failing.insert(u"list all"_s);
    clock.advance(30s);
    run(store->load(allRepositories));
    ASSERT_TRUE(store->listGate().retryAt());
    // The clock has not moved since the failure, so the gate of the unfiltered list is still
    // closed for five seconds while this load goes out.
    run(store->load(repoA));
    EXPECT_EQ(fake.count(u"list repo-a"_s), 1);
    EXPECT_EQ(store->loadState(), CollectionLoadState::loaded);
    EXPECT_EQ(store->listGate().failureCount(), 0);
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(ListDetailStoreTest, RefreshIfStaleLoadsAThirtySecondOldListOrAnotherFilter)
{
    fake.lists.insert(u"all"_s, {row(u"a"_s)});
    run(store->refreshIfStale(allRepositories));
    ASSERT_EQ(fake.count(u"list all"_s), 1) << "never loaded is stale";
    // At 29.9 seconds the list still counts as fresh and the count stays 1. Another 0.1 makes
    // exactly 30 and the second request is sent, so the limit itself is already stale.
    const QList<std::pair<std::chrono::milliseconds, qsizetype>> timeline = {{29900ms, 1}, {100ms, 2}};
    for (const auto &[advance, expected] : timeline) {
        clock.advance(advance);
        run(store->refreshIfStale(allRepositories));
        EXPECT_EQ(fake.count(u"list all"_s), expected);
    }
    // The unfiltered list was fetched at this same clock time, so only the change of filter can
    // cause this request.
    run(store->refreshIfStale(repoA));
    EXPECT_EQ(fake.count(u"list repo-a"_s), 1);
}

TEST_F(ListDetailStoreTest, EveryPolicyRepairsTheSelectionARefreshedListLeaves)
{
    struct Case {
        const char *name;
        ListDetailPolicy policy;
        QString selected; // "x" is not listed: opened from elsewhere
        QList<QString> refreshed;
        std::optional<QString> selection;
        qsizetype firstDetailCalls; // of the first row, "a", during the load
    };
    // The quiet policy changes the selection without fetching a detail and leaves the notice
    // alone. The default one repairs as a selection would: it fetches the first row's detail and
    // removes the notice. The third keeps a selection that was not in the list before, while one
    // that was listed and then disappears is still dropped.
    const ListDetailPolicy quiet{.refreshKeepsMessagesAndLoadsNoDetail = true};
    const ListDetailPolicy throughSelect{};
    const ListDetailPolicy keepsUnlisted{.openedRecordStaysWhenUnlisted = true};
    const QList<Case> cases = {
        {"quiet, the selection left the list", quiet, u"b"_s, {u"a"_s}, std::nullopt, 0},
        {"quiet, nothing selected", quiet, {}, {u"a"_s}, u"a"_s, 0},
        {"through select, the selection left the list", throughSelect, u"b"_s, {u"a"_s}, std::nullopt, 0},
        {"through select, nothing selected", throughSelect, {}, {u"a"_s}, u"a"_s, 1},
        {"through select, still listed", throughSelect, u"b"_s, {u"a"_s, u"b"_s}, u"b"_s, 0},
        {"through select, an unlisted selection goes", throughSelect, u"x"_s, {u"a"_s}, std::nullopt, 0},
        {"keeps unlisted, an unlisted selection stays", keepsUnlisted, u"x"_s, {u"a"_s}, u"x"_s, 0},
        {"keeps unlisted, a listed selection goes", keepsUnlisted, u"b"_s, {u"a"_s}, std::nullopt, 0},
        {"an empty list", throughSelect, {}, {}, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeStore(c.policy);
        // Row "a" is kept out of the list until the refresh under test. Its detail cannot be
        // cached in this new store, so any call for it afterwards is the repair's own.
        fake.lists.insert(u"all"_s, {});
        run(store->load(allRepositories));
        fake.lists.insert(u"all"_s, {row(u"b"_s)});
        clock.advance(30s);
        run(store->load(allRepositories));
        if (!c.selected.isEmpty()) {
            run(store->select(c.selected));
            store->showNotice(u"Saved."_s, c.selected);
        } else {
            // The load of "b" may have selected it, since nothing was selected before, so the
            // cases that start without a selection clear it explicitly.
            run(store->select(std::nullopt));
        }
        QList<Record> refreshed;
        for (const QString &id : c.refreshed)
            refreshed.append(row(id));
        fake.lists.insert(u"all"_s, refreshed);
        const qsizetype detailsBefore = fake.count(u"detail a"_s);

        clock.advance(30s);
        run(store->load(allRepositories));
        EXPECT_EQ(store->selectedID(), c.selection);
        EXPECT_EQ(fake.count(u"detail a"_s) - detailsBefore, c.firstDetailCalls);
        // A detail is shown if the repair fetched one or the selection stayed as it was. An empty
        // optional does not equal a QString, not even an empty one, so the case with an empty list
        // expects no detail.
        EXPECT_EQ(store->selectedDetail().has_value(), c.firstDetailCalls > 0 || c.selection == c.selected);
        if (!c.selected.isEmpty() && !c.selection) {
            EXPECT_EQ(store->noticeMessage().has_value(), c.policy.refreshKeepsMessagesAndLoadsNoDetail)
                << "only a quiet repair keeps the notice";
        }
        EXPECT_FALSE(store->isDetailLoading());
    }
}

TEST_F(ListDetailStoreTest, AListThatDropsTheSelectionWhileItsDetailLoadsEndsTheDetailsLoading)
{
    for (const bool quietly : {true, false}) {
        SCOPED_TRACE(quietly ? "quiet" : "through select");
        makeStore(ListDetailPolicy{.refreshKeepsMessagesAndLoadsNoDetail = quietly});
        loadAndSelect({row(u"a"_s), row(u"b"_s)}, u"b"_s);
        clock.advance(30s);
        auto detail = held([&] { return store->loadDetail(u"b"_s); });
        fake.lists.insert(u"all"_s, {row(u"a"_s)});
        // Only the detail call is held, so this load completes and removes "b" from the selection
        // while its detail is still on the way.
        run(store->load(allRepositories));
        ASSERT_FALSE(store->selectedID());
        fake.releaseNext();
        run(std::move(detail));
        EXPECT_FALSE(store->isDetailLoading());
        EXPECT_FALSE(store->selectedDetail());
    }
}

// ---- the selection and the detail cache

TEST_F(ListDetailStoreTest, ACachedDetailServesTheSelectionUntilItIsThirtySecondsOld)
{
    loadAndSelect({row(u"a"_s), row(u"b"_s)}, u"a"_s);
    ASSERT_EQ(fake.count(u"detail a"_s), 1);
    // Selecting "a" at 29.9 seconds is served from the cache and must not renew its age. If it
    // did, the step to 30 seconds would find a detail 0.1 seconds old and send nothing.
    const QList<std::pair<std::chrono::milliseconds, qsizetype>> timeline = {{29900ms, 1}, {100ms, 2}};
    for (const auto &[advance, expected] : timeline) {
        run(store->select(u"b"_s));
        clock.advance(advance);
        run(store->select(u"a"_s));
        EXPECT_EQ(store->selectedDetail(), full(u"a"_s));
        EXPECT_EQ(fake.count(u"detail a"_s), expected);
    }

    // Forgotten, it is fetched again; a failed fetch keeps what is shown.
    store->uncacheDetail(u"a"_s);
    fake.failing.insert(u"detail a"_s);
    run(store->select(u"a"_s));
    EXPECT_EQ(fake.count(u"detail a"_s), 3);
    EXPECT_EQ(store->detailErrorMessage(), u"The fake service is down."_s);
    EXPECT_FALSE(store->selectedDetail()) << "no cache and no row shown until a detail came";
}

TEST_F(ListDetailStoreTest, WhileItsDetailLoadsTheSelectionShowsItsRow)
{
    makeStore(ListDetailPolicy{.rowShowsWhileDetailLoads = true});
    fake.lists.insert(u"all"_s, {row(u"a"_s), row(u"b"_s)});
    run(store->load(allRepositories));
    // The load selected "a", the first row, so "b" has no cached detail and its row is all there
    // is to show until the reply comes.
    auto selection = held([&] { return store->select(u"b"_s); });
    EXPECT_EQ(store->selectedDetail(), row(u"b"_s));
    EXPECT_TRUE(store->isDetailLoading());
    fake.releaseNext();
    run(std::move(selection));
    EXPECT_EQ(store->selectedDetail(), full(u"b"_s));
    EXPECT_FALSE(store->isDetailLoading());
}

TEST_F(ListDetailStoreTest, OnlyTheLatestDetailRequestLandsAndEndsTheLoading)
{
    fake.lists.insert(u"all"_s, {row(u"a"_s), row(u"b"_s)});
    makeStore(ListDetailPolicy{.refreshKeepsMessagesAndLoadsNoDetail = true});
    run(store->load(allRepositories));
    // The quiet load may have selected "a" already. Clearing the selection makes the next select a
    // real change, and with no detail cached it has to send a request.
    run(store->select(std::nullopt));

    auto first = held([&] { return store->select(u"a"_s); });
    auto second = held([&] { return store->select(u"b"_s); });
    fake.releaseNext();
    run(std::move(first));
    EXPECT_FALSE(store->selectedDetail()) << "the first reply is dropped";
    // The late reply is not even kept for later: it reaches neither the selection nor the cache.
    EXPECT_FALSE(store->cachedDetail(u"a"_s));
    EXPECT_TRUE(store->isDetailLoading()) << "the older request does not end the newer one's loading";

    fake.releaseNext();
    run(std::move(second));
    EXPECT_EQ(store->selectedDetail(), full(u"b"_s));
    EXPECT_FALSE(store->isDetailLoading());
}

// ---- a reset

TEST_F(ListDetailStoreTest, AResetDropsTheRepliesOnTheirWayAndTheNextLoadGoesOutAtOnce)
{
    loadAndSelect({row(u"a"_s), row(u"b"_s)}, u"a"_s);
    clock.advance(30s);
    // The list and the detail request are both held when the reset comes, and the notice is set so
    // that the reset has one to remove.
    auto list = held([&] { return store->load(allRepositories); });
    auto detail = held([&] { return store->loadDetail(u"a"_s); });
    store->showNotice(u"Saved."_s, u"a"_s);

    store->reset();
    EXPECT_TRUE(store->list().isEmpty());
    EXPECT_FALSE(store->selectedID());
    EXPECT_FALSE(store->cachedDetail(u"a"_s));
    EXPECT_FALSE(store->noticeMessage());
    EXPECT_EQ(store->loadState(), CollectionLoadState::idle);
    EXPECT_FALSE(store->isLoading());
    EXPECT_FALSE(store->isDetailLoading());
    EXPECT_FALSE(store->currentRepositoryID());
    EXPECT_FALSE(store->listGate().isRequestInFlight()) << "the dropped request no longer counts";

    // The same filter again, as the new workspace's screen asks: sent at
    // once, not after the old workspace's request.
    fake.lists.insert(u"all"_s, {row(u"c"_s)});
    auto next = held([&] { return store->load(allRepositories); });
    // One from loadAndSelect(), one dropped by the reset and this new one.
    EXPECT_EQ(fake.count(u"list all"_s), 3);
    EXPECT_EQ(sleeper.waitingCount(), 0);
    EXPECT_TRUE(store->isLoading());
    // These two releases answer the old list and the old detail, and the new request stays held.
    // The old list reply already carries "c", because the fake reads its lists on release, so an
    // empty list here proves that the reply was dropped and not merely that it was empty.
    fake.releaseNext();
    fake.releaseNext();
    run(std::move(list));
    run(std::move(detail));
    EXPECT_TRUE(store->list().isEmpty()) << "the old workspace's reply must not come back";
    EXPECT_FALSE(store->selectedDetail());
    EXPECT_TRUE(store->isLoading()) << "the old request ends nothing of the new one";

    fake.releaseNext();
    run(std::move(next));
    EXPECT_EQ(store->loadState(), CollectionLoadState::loaded);
    EXPECT_EQ(idsOf(store->list()), QList<QString>{u"c"_s});
    EXPECT_FALSE(store->isLoading());
    EXPECT_FALSE(store->listGate().isRequestInFlight());
}

TEST_F(ListDetailStoreTest, EnsureLoadedWaitsForTheRunningRequestOfItsFilterAndEndsAtOnceWhenCancelled)
{
    fake.lists.insert(u"all"_s, {row(u"a"_s)});
    run(store->load(allRepositories));
    run(store->ensureLoaded(allRepositories, {}));
    EXPECT_EQ(fake.count(u"list all"_s), 1) << "loaded already";

    fake.lists.insert(u"repo-a"_s, {row(u"b"_s)});
    auto running = held([&] { return store->load(repoA); });
    const CancellationToken cancellation = CancellationToken::create();
    // Both calls find the request for this filter under way and sleep instead of sending, which
    // gives two sleepers. Only the first can be cancelled.
    auto cancelled = store->ensureLoaded(repoA, cancellation);
    auto waiting = store->ensureLoaded(repoA, {});
    EXPECT_EQ(sleeper.waitingCount(), 2);
    cancellation.cancel();
    // Ends without the clock moving or the reply arriving: the cancellation alone wakes it, and it
    // sends no request of its own.
    run(std::move(cancelled));
    EXPECT_EQ(fake.count(u"list repo-a"_s), 1);

    fake.releaseNext();
    run(std::move(running));
    // The waiter looks again only when its sleep ends, so the reply alone does not finish it. Once
    // awake it finds the list loaded and sends nothing.
    sleeper.advance(25ms);
    run(std::move(waiting));
    EXPECT_EQ(fake.count(u"list repo-a"_s), 1) << "the running request's reply served the wait";
    EXPECT_EQ(idsOf(store->list()), QList<QString>{u"b"_s});

    // Another filter's request is not waited for: it would be dropped.
    clock.advance(30s);
    auto other = held([&] { return store->load(repoA); });
    auto wanted = held([&] { return store->ensureLoaded(allRepositories, {}); });
    EXPECT_EQ(sleeper.waitingCount(), 0);
    EXPECT_EQ(fake.count(u"list all"_s), 2);
    // Answers the unfiltered request before the older one of the other filter. The older reply
    // then comes last and must change neither the list nor the current filter.
    fake.releaseLatest();
    run(std::move(wanted));
    EXPECT_EQ(idsOf(store->list()), QList<QString>{u"a"_s});
    fake.releaseNext();
    run(std::move(other));
    EXPECT_EQ(idsOf(store->list()), QList<QString>{u"a"_s});
    EXPECT_EQ(store->currentRepositoryID(), allRepositories);
}

// ---- pending inline edits

TEST_F(ListDetailStoreTest, RepliesRequestedBeforeAnEditAreDroppedAndLaterOnesKeepItsValue)
{
    QList<std::pair<QString, QList<Field>>> merged; // the listed row's id, the pending fields
    makeStore({}, Store::PendingMerge{
                      .row =
                          [&](Record incoming, const Record &listed, const QList<Field> &pending) {
                              // Notes which row was merged and with which pending fields, and
                              // keeps the listed title in place of the one from the service.
                              merged.append({listed.id, pending});
                              incoming.title = listed.title;
                              return incoming;
                          },
                      .detail =
                          [this](Record reply) {
                              // The added text marks a detail that went through the merge while an
                              // edit was pending.
                              if (!store->inlineEdits().isEmpty())
                                  reply.title += u" (merged)"_s;
                              return reply;
                          },
                  });
    loadAndSelect({row(u"a"_s)}, u"a"_s);
    fake.lists.insert(u"all"_s, {row(u"a"_s, u"From the service"_s), row(u"n"_s)});

    clock.advance(30s);
    auto list = held([&] { return store->load(allRepositories); });
    auto detail = held([&] { return store->loadDetail(u"a"_s); });
    // Registered after both requests were sent. That order is the point: their replies cannot know
    // of the edit and have to be dropped, while requests sent from here on are merged.
    const auto token = store->inlineEdits().registerEdit(Field::notes);
    store->change(
        u"a"_s, [](const Record &shown) { return Record{shown.id, u"Edited"_s, shown.full}; },
        [](const Record &listed) { return Record{listed.id, u"Edited"_s, listed.full}; });
    fake.releaseNext();
    fake.releaseNext();
    run(std::move(list));
    run(std::move(detail));
    EXPECT_EQ(store->list(), QList<Record>{row(u"a"_s, u"Edited"_s)}) << "the older list reply is dropped";
    EXPECT_EQ(store->selectedDetail()->title, u"Edited"_s) << "the older detail reply is dropped";
    // The dropped reply ends the request without landing, so isLoading() is false while the load
    // state keeps the value it got when the request was sent.
    EXPECT_EQ(store->loadState(), CollectionLoadState::loading);
    EXPECT_FALSE(store->isLoading());
    EXPECT_FALSE(store->isDetailLoading());
    EXPECT_TRUE(merged.isEmpty());

    // Requested while the edit is pending: merged, the listed rows only.
    run(store->load(allRepositories));
    run(store->loadDetail(u"a"_s));
    // Two rows came back but only "a" was merged. "n" was not listed before, so there is no local
    // value to keep and it is taken as it came.
    EXPECT_EQ(merged, (QList<std::pair<QString, QList<Field>>>{{u"a"_s, {Field::notes}}}));
    EXPECT_EQ(idsOf(store->list()), (QList<QString>{u"a"_s, u"n"_s}));
    EXPECT_EQ(store->row(u"a"_s)->title, u"Edited"_s);
    EXPECT_EQ(store->selectedDetail()->title, u"Detail a (merged)"_s);
    EXPECT_EQ(store->cachedDetail(u"a"_s), store->selectedDetail());

    // A reset forgets the edit: its token no longer holds.
    store->reset();
    EXPECT_FALSE(store->inlineEdits().holds(Field::notes, token));
    EXPECT_TRUE(store->inlineEdits().isEmpty());
}

TEST_F(ListDetailStoreTest, AChangeReachesTheShownDetailTheCacheAndTheRowAsEachIsNow)
{
    loadAndSelect({row(u"a"_s), row(u"b"_s)}, u"a"_s);
    const auto retitle = [](const QString &title) {
        return [title](const Record &record) { return Record{record.id, title, record.full}; };
    };

    // The detail and the row are changed by separate functions, each applied to its own current
    // value. The shown detail and its cached copy both take the first one.
    store->change(u"a"_s, retitle(u"Shown"_s), retitle(u"Listed"_s));
    EXPECT_EQ(store->selectedDetail()->title, u"Shown"_s);
    EXPECT_EQ(store->cachedDetail(u"a"_s)->title, u"Shown"_s);
    EXPECT_EQ(store->row(u"a"_s)->title, u"Listed"_s);
    EXPECT_EQ(*store->row(u"b"_s), row(u"b"_s));

    // Shown but not cached: cached as shown, without an age, so the next
    // selection fetches it.
    store->uncacheDetail(u"a"_s);
    store->change(u"a"_s, retitle(u"Again"_s), retitle(u"Again"_s));
    EXPECT_EQ(store->cachedDetail(u"a"_s)->title, u"Again"_s);
    run(store->select(u"b"_s));
    const qsizetype before = fake.count(u"detail a"_s);
    run(store->select(u"a"_s));
    EXPECT_EQ(fake.count(u"detail a"_s), before + 1);

    // Gone: from the list, the caches and the selection.
    store->upsert(row(u"c"_s));
    // A record not yet in the list goes to the front.
    EXPECT_EQ(idsOf(store->list()), (QList<QString>{u"c"_s, u"a"_s, u"b"_s}));
    store->setDetailErrorMessage(u"Broken."_s);
    store->forget(u"a"_s);
    EXPECT_EQ(idsOf(store->list()), (QList<QString>{u"c"_s, u"b"_s}));
    EXPECT_FALSE(store->cachedDetail(u"a"_s));
    EXPECT_FALSE(store->selectedID());
    EXPECT_FALSE(store->selectedDetail());
    EXPECT_FALSE(store->detailErrorMessage());
}

// ---- the notice and the action guard

TEST_F(ListDetailStoreTest, AnInlineEditShowsAtOnceAndIsConfirmedOrRolledBackOnlyWhileItIsCurrent)
{
    enum class Meanwhile { nothing, anotherRecordSelected, newerEditOfTheField, editOfAnotherField };
    struct Case {
        const char *name;
        bool fails;
        Meanwhile meanwhile;
        bool listed;
        QString answered; // "confirmed", "rolled back" or empty
    };
    const QList<Case> cases{
        {"confirmed", false, Meanwhile::nothing, true, u"confirmed"_s},
        {"failed", true, Meanwhile::nothing, true, u"rolled back"_s},
        {"failed, not listed", true, Meanwhile::nothing, false, u"rolled back"_s},
        {"confirmed, another field edited meanwhile", false, Meanwhile::editOfAnotherField, true, u"confirmed"_s},
        {"confirmed after another selection", false, Meanwhile::anotherRecordSelected, true, QString()},
        {"failed after another selection", true, Meanwhile::anotherRecordSelected, true, QString()},
        {"failed behind a newer edit", true, Meanwhile::newerEditOfTheField, true, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeStore({});
        fake.failing.clear();
        loadAndSelect({row(u"a"_s), row(u"b"_s)}, u"a"_s);
        // Takes the edited record out of the list but leaves it selected, so the edit has a detail
        // to change and no row. The rollback then receives an empty optional for the row.
        if (!c.listed)
            store->setList({row(u"b"_s)});
        if (c.fails)
            fake.failing.insert(u"detail edit"_s);

        QStringList answers;
        std::optional<Record> detailBefore;
        std::optional<Record> rowBefore;
        const auto retitle = [](const Record &record) { return Record{record.id, u"Edited"_s, record.full}; };
        // The edit is sent through the fake's detail call under the id "edit", so held() can hold
        // it and the "detail edit" entry can make it fail. The reply, full("edit"), differs from
        // the record being edited, which lets confirm check that it received the answer and not
        // the shown record.
        Store::InlineEdit edit{
            .field = Field::title,
            .showDetail = retitle,
            .showRow = retitle,
            .send = [&] { return fake.fetcher().detail(u"edit"_s); },
            .confirm =
                [&](const Record &reply) {
                    EXPECT_EQ(reply, full(u"edit"_s)) << "the service's answer";
                    answers.append(u"confirmed"_s);
                },
            .rollBack =
                [&](const Record &detail, const std::optional<Record> &listed) {
                    answers.append(u"rolled back"_s);
                    detailBefore = detail;
                    rowBefore = listed;
                },
        };
        auto editing = held([&] { return store->editInline(std::move(edit)); });
        EXPECT_EQ(store->selectedDetail()->title, u"Edited"_s) << "shown before the answer";
        EXPECT_EQ(store->cachedDetail(u"a"_s)->title, u"Edited"_s);
        if (c.listed) {
            EXPECT_EQ(store->row(u"a"_s)->title, u"Edited"_s);
        }
        EXPECT_TRUE(store->inlineEdits().isPending(Field::title));

        std::optional<InlineEditTokens<Field>::Token> newer;
        switch (c.meanwhile) {
        case Meanwhile::nothing:
            break;
        case Meanwhile::anotherRecordSelected:
            // Its detail request is not held, because the hold was used up by the edit. The edit
            // is thus still the only held call when releaseNext() follows.
            run(store->select(u"b"_s));
            break;
        case Meanwhile::newerEditOfTheField:
            // The newer edit takes over the field, so the first one no longer holds it: its
            // failure must not roll back the newer value or end its pending state.
            newer = store->inlineEdits().registerEdit(Field::title);
            break;
        case Meanwhile::editOfAnotherField:
            store->inlineEdits().registerEdit(Field::notes);
            break;
        }
        fake.releaseNext();
        bool failed = false;
        // The exception is stored in the task and thrown again when it is awaited. It reaches the
        // caller in the two cases as well where the rollback is skipped.
        try {
            run(std::move(editing));
        } catch (const APIError &error) {
            failed = true;
            EXPECT_EQ(error.statusCode(), 500);
        }
        EXPECT_EQ(failed, c.fails) << "a failure goes on to the caller";
        EXPECT_EQ(answers, c.answered.isEmpty() ? QStringList() : QStringList{c.answered});
        if (c.answered == u"rolled back"_s) {
            EXPECT_EQ(detailBefore, full(u"a"_s)) << "the detail as it was before the edit";
            // The row is handed over as it was before the edit, separately from the detail,
            // because the two can hold different values.
            EXPECT_EQ(rowBefore, c.listed ? std::optional<Record>(row(u"a"_s)) : std::nullopt);
        }
        // The field stays pending only for the newer edit.
        EXPECT_EQ(store->inlineEdits().isPending(Field::title), newer.has_value());
        if (newer) {
            EXPECT_TRUE(store->inlineEdits().holds(Field::title, *newer));
        }
    }
}

TEST_F(ListDetailStoreTest, ASecondEditOfAFieldIsRefusedWhileTheFirstAwaitsTheService)
{
    loadAndSelect({row(u"a"_s)}, u"a"_s);
    const auto token = store->inlineEdits().registerEdit(Field::title);
    try {
        store->requireNoPendingEdit(Field::title);
        // Reached only if nothing was thrown. Without it the test would pass when the second edit
        // is accepted.
        ADD_FAILURE() << "a second edit of the field was let through";
    } catch (const APIError &error) {
        EXPECT_EQ(error.kind(), APIError::Kind::configuration);
        EXPECT_EQ(error.message(), u"Another action is already in progress."_s);
    }
    EXPECT_NO_THROW(store->requireNoPendingEdit(Field::notes)) << "another field is free";
    // Clearing takes the token given out at registration, and with it the field is free for the
    // next edit.
    store->inlineEdits().clear(Field::title, token);
    EXPECT_NO_THROW(store->requireNoPendingEdit(Field::title));
}

TEST_F(ListDetailStoreTest, ANoticeBelongsToTheSelectedRecordAndClearsItselfFourSecondsAfterTheLastOne)
{
    loadAndSelect({row(u"a"_s), row(u"b"_s)}, u"a"_s);
    store->showNotice(u"First"_s, u"b"_s);
    EXPECT_FALSE(store->noticeMessage()) << "not the selected record";

    store->showNotice(u"First"_s, u"a"_s);
    EXPECT_EQ(sleeper.durations.last(), 4s);
    sleeper.advance(3s);
    store->showNotice(u"Second"_s, u"a"_s);
    // 6.9 seconds after the first notice and 3.9 after the second. A timer left over from the
    // first would have fired at 4 and removed the second, and running the event loop gives it the
    // chance to show.
    sleeper.advance(3900ms);
    QTest::qWait(0);
    EXPECT_EQ(store->noticeMessage(), u"Second"_s) << "the second notice restarted the four seconds";
    sleeper.advance(100ms);
    // The sleep has ended, but the notice is removed by a coroutine that may still need the event
    // loop, so the test polls instead of checking once.
    ASSERT_TRUE(eventually([&] { return !store->noticeMessage(); }));

    store->showNotice(u"Third"_s, u"a"_s);
    run(store->select(u"b"_s));
    EXPECT_FALSE(store->noticeMessage()) << "another selection removes it at once";

    store->showNotice(u"Fourth"_s, u"b"_s);
    store->setErrorMessage(u"List broken."_s);
    store->setDetailErrorMessage(u"Detail broken."_s);
    store->clearMessages();
    EXPECT_FALSE(store->noticeMessage());
    EXPECT_FALSE(store->errorMessage());
    EXPECT_FALSE(store->detailErrorMessage());
    EXPECT_EQ(sleeper.waitingCount(), 0) << "the notice's timer went with it";
}

TEST_F(ListDetailStoreTest, OneActionRunsAtATimeAndAFailedCallEndsIt)
{
    // Returns the message of the error the action throws, after checking its kind, or an empty
    // string when it throws nothing. An action let through therefore fails the comparison with the
    // expected text.
    const auto configurationMessage = [](const std::function<void()> &action) {
        try {
            action();
        } catch (const APIError &error) {
            EXPECT_EQ(error.kind(), APIError::Kind::configuration);
            return error.message();
        }
        return QString();
    };
    EXPECT_EQ(configurationMessage([&] { store->requireSelection(u"Select one first."_s); }),
              u"Select one first."_s);

    store->beginAction();
    EXPECT_TRUE(store->isMutating());
    // The refused call must leave the guard up, because it still belongs to the first action.
    EXPECT_EQ(configurationMessage([&] { store->beginAction(); }), u"Another action is already in progress."_s);

    // A failure lowers the guard and reaches the caller; a success leaves the
    // guard to the action, which may go on after the call.
    const auto fails = []() -> QCoro::Task<int> {
        throw APIError::http(409, u"Refused."_s);
        // Not reached, but it makes the lambda a coroutine. The exception is then stored in the
        // task and appears when actionCall awaits it, not already while the argument is being
        // built.
        co_return 0;
    };
    const std::optional<APIError> error = failureOf<APIError>(store->actionCall(fails()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode(), 409);
    EXPECT_FALSE(store->isMutating());

    store->beginAction();
    const auto answers = []() -> QCoro::Task<int> { co_return 7; };
    EXPECT_EQ(run(store->actionCall(answers())), 7);
    EXPECT_TRUE(store->isMutating());
    store->finishAction();
    EXPECT_FALSE(store->isMutating());
}

} // namespace
} // namespace corvane::testing
