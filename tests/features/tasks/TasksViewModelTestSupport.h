#pragma once

#include "TaskServiceTestSupport.h"

#include "features/tasks/TasksViewModel.h"
#include "platform/Error.h"
#include "records/RecordCodec.h"
#include "support/Await.h"
#include "support/ManualClocks.h"

#include <QCoro/QCoroSignal>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace corvane::testing {

using namespace std::chrono_literals;

// One wait of ScriptedSleeper.
class ScriptedSleeperWait final : public QObject {
    Q_OBJECT
public:
    ManualMonotonicClock::TimePoint deadline;
Q_SIGNALS:
    void woken();
};

// The model's sleeps on the manual clock: each wait is recorded and ends when
// the test moves the clock past its deadline (advance, wakeNext), or with
// CancellationError once its token is cancelled; like the real sleep, a
// cancelled wait wakes on the next turn of the event loop, never inside
// cancel().
class ScriptedSleeper final : public QObject {
    Q_OBJECT

public:
    explicit ScriptedSleeper(ManualMonotonicClock &clock) : m_clock(clock) {}

    Sleeper sleeper()
    {
        return [this](std::chrono::nanoseconds duration, CancellationToken token) { return wait(duration, token); };
    }

    // Every wait asked for, in order.
    QList<std::chrono::nanoseconds> durations;

    qsizetype waitingCount() const { return m_waits.size(); }
    // The shortest time until a wait ends; none when nothing waits.
    std::optional<std::chrono::nanoseconds> nextWait() const
    {
        if (m_waits.isEmpty())
            return std::nullopt;
        const auto earliest = std::min_element(m_waits.cbegin(), m_waits.cend(),
                                               [](const auto &a, const auto &b) { return a->deadline < b->deadline; });
        return (*earliest)->deadline - m_clock.now();
    }

    // Moves the clock on and ends, earliest first, every wait due by then.
    void advance(std::chrono::nanoseconds by)
    {
        m_clock.advance(by);
        wakeDue();
    }

    // Moves the clock to the earliest deadline and ends the waits due then.
    // False when nothing waits.
    bool wakeNext()
    {
        const std::optional<std::chrono::nanoseconds> next = nextWait();
        if (!next)
            return false;
        advance(std::max(*next, std::chrono::nanoseconds(0)));
        return true;
    }

private:
    using Waiter = ScriptedSleeperWait;

    void wakeDue()
    {
        QList<std::shared_ptr<Waiter>> due;
        for (const std::shared_ptr<Waiter> &waiter : std::as_const(m_waits)) {
            if (waiter->deadline <= m_clock.now())
                due.append(waiter);
        }
        std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a->deadline < b->deadline; });
        for (const std::shared_ptr<Waiter> &waiter : std::as_const(due)) {
            m_waits.removeOne(waiter);
            Q_EMIT waiter->woken();
        }
    }

    QCoro::Task<void> wait(std::chrono::nanoseconds duration, CancellationToken token)
    {
        token.throwIfCancelled();
        durations.append(duration);
        const QPointer<ScriptedSleeper> self(this);
        const auto waiter = std::make_shared<Waiter>();
        waiter->deadline = m_clock.now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
        m_waits.append(waiter);
        const QMetaObject::Connection cancelled = token.onCancel(waiter.get(), [this, raw = waiter.get()] {
            QMetaObject::invokeMethod(raw, [raw] { Q_EMIT raw->woken(); }, Qt::QueuedConnection);
            m_waits.removeIf([raw](const auto &entry) { return entry.get() == raw; });
        });
        co_await qCoro(waiter.get(), &Waiter::woken);
        QObject::disconnect(cancelled);
        if (self)
            m_waits.removeIf([&](const auto &entry) { return entry == waiter; });
        token.throwIfCancelled();
    }

    ManualMonotonicClock &m_clock;
    QList<std::shared_ptr<Waiter>> m_waits;
};

class SessionLatch final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// A signed-in session that can hold a request back before it is sent: the
// test decides when it goes, and so in which order replies come.
class GateableSession final : public SessionProviding {
public:
    std::optional<QString> token = QStringLiteral("token-abc");
    std::optional<QString> workspace = QStringLiteral("ws-a");

    // The next request waits until releaseNext().
    void holdNext() { m_holdNext = true; }
    qsizetype heldCount() const { return m_held.size(); }
    // Sends the oldest request held back.
    void releaseNext()
    {
        if (!m_held.isEmpty())
            Q_EMIT m_held.takeFirst()->opened();
    }

    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        if (std::exchange(m_holdNext, false)) {
            const auto latch = std::make_shared<SessionLatch>();
            m_held.append(latch);
            co_await qCoro(latch.get(), &SessionLatch::opened);
        }
        co_return std::optional<QString>(token); // a copy: QCoro moves from an lvalue
    }
    QCoro::Task<std::optional<QString>> workspaceId() override { co_return std::optional<QString>(workspace); }
    QCoro::Task<std::optional<QString>> currentUserId() override { co_return std::optional<QString>(); }

private:
    bool m_holdNext = false;
    QList<std::shared_ptr<SessionLatch>> m_held;
};

// The view model's refresh and polling records, kept in order.
struct RecordedPerformance {
    struct Finish {
        QString feature;
        QString context;
        QString outcome;
        friend bool operator==(const Finish &, const Finish &) = default;
    };
    struct Tick {
        QString kind;
        std::optional<QString> task;
        quint64 delaySeconds = 0;
        friend bool operator==(const Tick &, const Tick &) = default;
    };
    struct Loop {
        QString kind;
        std::optional<QString> task;
        QString loop;
        bool cancelled = false; // stop records only
        friend bool operator==(const Loop &, const Loop &) = default;
    };

    QStringList starts; // "feature context"
    QList<Finish> finishes;
    QList<Tick> ticks;
    QList<Loop> loopStarts;
    QList<Loop> loopStops;

    TasksPerformanceLog log()
    {
        return TasksPerformanceLog{
            .refreshStart =
                [this](const QString &feature, const QString &context) {
                    starts.append(feature + u' ' + context);
                    return NativePerformanceLog::Clock::now();
                },
            .refreshFinish =
                [this](const QString &feature, const QString &context, NativePerformanceLog::Instant,
                       const QString &outcome) { finishes.append({feature, context, outcome}); },
            .pollLoopStart = [this](const QString &kind, const std::optional<QString> &task,
                                    const QString &loop) { loopStarts.append({kind, task, loop, false}); },
            .pollLoopStop = [this](const QString &kind, const std::optional<QString> &task, const QString &loop,
                                   bool cancelled) { loopStops.append({kind, task, loop, cancelled}); },
            .pollTick = [this](const QString &kind, const std::optional<QString> &task, const QString &,
                               quint64 delay) { ticks.append({kind, task, delay}); },
        };
    }

    // The outcomes of one feature's finish records, in order.
    QStringList outcomes(const QString &feature) const
    {
        QStringList list;
        for (const Finish &finish : finishes) {
            if (finish.feature == feature)
                list.append(finish.outcome);
        }
        return list;
    }
    QList<quint64> tickDelays(const QString &kind) const
    {
        QList<quint64> delays;
        for (const Tick &tick : ticks) {
            if (tick.kind == kind)
                delays.append(tick.delaySeconds);
        }
        return delays;
    }
};

// ---- records as the service sends them

inline TaskDTO taskRow(const QString &id, TaskStatus status = TaskStatus::todo,
                       const QString &updatedAt = QStringLiteral("2025-05-02T10:00:00Z"))
{
    return TaskDTO{.id = id,
                   .title = QStringLiteral("Task ") + id,
                   .status = status,
                   .executor = TaskExecutorDTO{.type = ExecutorType::corvane},
                   .validationStatus = QStringLiteral("none"),
                   .priority = QStringLiteral("normal"),
                   .createdAt = QStringLiteral("2025-05-01T09:00:00Z"),
                   .updatedAt = updatedAt};
}

inline TaskDetailDTO taskDetail(const QString &id, TaskStatus status = TaskStatus::todo,
                                const QString &updatedAt = QStringLiteral("2025-05-02T10:00:00Z"))
{
    return TaskDetailDTO{.id = id,
                         .title = QStringLiteral("Task ") + id,
                         .description = QStringLiteral("About ") + id,
                         .status = status,
                         .executor = TaskExecutorDTO{.type = ExecutorType::corvane},
                         .createdAt = QStringLiteral("2025-05-01T09:00:00Z"),
                         .updatedAt = updatedAt};
}

inline TaskLiveStateDTO liveState(const QString &id, TaskStatus status, const QString &version,
                                  const QString &updatedAt = QStringLiteral("2025-05-02T10:00:00Z"))
{
    return TaskLiveStateDTO{.id = id, .status = status, .updatedAt = updatedAt, .version = version};
}

inline FakeReply listReply(const QList<TaskDTO> &rows)
{
    QList<QByteArray> encoded;
    for (const TaskDTO &row : rows)
        encoded.append(json::encode(row));
    return FakeReply::json(200, listJSON(encoded));
}

template <JSONRecord T>
FakeReply recordReply(const T &record)
{
    return FakeReply::json(200, json::encode(record));
}

inline FakeReply previewReply(const std::optional<TaskPreviewDTO> &preview)
{
    return FakeReply::json(200, preview ? "{\"preview\":" + json::encode(*preview) + "}" : QByteArray("{\"preview\":null}"));
}

inline FakeReply failureReply(int status = 500, const QByteArray &message = "Something broke on the service.")
{
    return FakeReply::json(status, "{\"error\":\"" + message + "\"}");
}

// A reply that arrives only after the given time, so that what the test
// does right after sending happens before it.
inline FakeReply slow(FakeReply reply, std::chrono::milliseconds delay = 300ms)
{
    reply.delay = delay;
    return reply;
}

// A request the service reads and never answers.
inline FakeReply never()
{
    return FakeReply{.stall = true};
}

inline QByteArray taskPath(const QString &id)
{
    return "/api/v1/tasks/" + id.toUtf8();
}

// A task view model on the loopback fake service, through the real REST
// client and task service, with a manual clock, a scripted sleep and the
// performance records kept. The service answers through serve() (every such
// request) and serveOnce() (used up in order before it); a key is a method
// and a path, or a path with its query for a request that has one. Anything
// else gets a 404.
class TasksViewModelTest : public ::testing::Test {
protected:
    TasksViewModelTest()
    {
        service.setHandler([this](const RecordedRequest &request) { return answer(request); });
        QObject::connect(&network, &QNetworkAccessManager::finished, [this] { ++m_answered; });
        makeModel();
    }

    // The loops of a model that went away wake on the next turn of the event
    // loop: let them end here, not in another test.
    ~TasksViewModelTest() override
    {
        model.reset();
        QTest::qWait(0);
        QTest::qWait(0);
    }

    // A new model; the records and the recorded sleeps start again.
    TasksViewModel &makeModel()
    {
        model.reset();
        QTest::qWait(0);
        performance = RecordedPerformance{};
        sleeper.durations.clear();
        model = std::make_unique<TasksViewModel>(
            tasks, TasksViewModelEnvironment{.monotonicClock = clock.clock(),
                                             .sleep = sleeper.sleeper(),
                                             .performanceLog = performance.log()});
        return *model;
    }

    // ---- the service

    void serve(const QByteArray &method, const QByteArray &target, FakeReply reply)
    {
        m_routes.insert(method + ' ' + target, std::move(reply));
    }
    void serveOnce(const QByteArray &method, const QByteArray &target, FakeReply reply)
    {
        m_scripts[method + ' ' + target].append(std::move(reply));
    }
    void serveList(const QList<TaskDTO> &rows, const QByteArray &target = "/api/v1/tasks")
    {
        serve("GET", target, listReply(rows));
    }
    void serveDetail(const TaskDetailDTO &detail) { serve("GET", taskPath(detail.id), recordReply(detail)); }
    void serveLive(const TaskLiveStateDTO &live) { serve("GET", taskPath(live.id) + "/live", recordReply(live)); }

    QList<RecordedRequest> requestsTo(const QByteArray &method, const QByteArray &target) const
    {
        QList<RecordedRequest> matching;
        for (const RecordedRequest &request : service.requests()) {
            if (request.method == method && (request.target == target || request.path == target))
                matching.append(request);
        }
        return matching;
    }
    qsizetype countOf(const QByteArray &method, const QByteArray &target) const
    {
        return requestsTo(method, target).size();
    }
    qsizetype listRequests() const { return countOf("GET", "/api/v1/tasks"); }
    qsizetype detailRequests(const QString &id) const { return countOf("GET", taskPath(id)); }
    qsizetype liveRequests(const QString &id) const { return countOf("GET", taskPath(id) + "/live"); }

    // ---- driving the model

    template <typename T>
    T run(QCoro::Task<T> task)
    {
        return await(std::move(task));
    }

    // Selects the task and waits until its detail request, if it sent one,
    // has been answered.
    void selectAndSettle(const QString &id, TaskSelectionSource source = TaskSelectionSource::list)
    {
        model->selectTask(id, source);
        settle();
    }

    // Spins the event loop until no list or detail request of the model is
    // on its way and queued work has run.
    void settle()
    {
        QTest::qWait(0);
        EXPECT_TRUE(eventually([&] { return !model->isLoading() && !model->isDetailLoading(); }));
        QTest::qWait(0);
    }

    // Starts the work with its first request held back by the session; the
    // request is sent by session.releaseNext().
    template <typename Start>
    auto heldBackRequest(Start start)
    {
        const qsizetype before = session.heldCount();
        session.holdNext();
        auto task = start();
        EXPECT_EQ(session.heldCount(), before + 1) << "the work's first request is held back";
        return task;
    }

    // Waits until that many replies have come back to the client, each
    // handed on to the code that awaited it.
    bool waitForAnswers(int count)
    {
        const bool answered = eventually([&] { return m_answered >= count; });
        QTest::qWait(0);
        return answered;
    }
    int answeredCount() const { return m_answered; }

    // Waits until the feature has written that many finish records.
    bool waitForOutcomes(const QString &feature, qsizetype count)
    {
        return eventually([&] { return performance.outcomes(feature).size() >= count; });
    }

    // The records, the clock and the sleep outlive everything that may still
    // write to them while the fixture goes away.
    RecordedPerformance performance;
    ManualMonotonicClock clock;
    ScriptedSleeper sleeper{clock};
    FakeService service;
    QNetworkAccessManager network;
    GateableSession session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    TaskService tasks{client};
    std::unique_ptr<TasksViewModel> model;

private:
    FakeReply answer(const RecordedRequest &request)
    {
        for (const QByteArray &key : {request.method + ' ' + request.target, request.method + ' ' + request.path}) {
            auto script = m_scripts.find(key);
            if (script != m_scripts.end() && !script->isEmpty())
                return script->takeFirst();
            auto route = m_routes.constFind(key);
            if (route != m_routes.cend())
                return *route;
        }
        return FakeReply::json(404, R"({"error":"No scripted reply"})");
    }

    QHash<QByteArray, FakeReply> m_routes;
    QHash<QByteArray, QList<FakeReply>> m_scripts;
    int m_answered = 0;
};

} // namespace corvane::testing
