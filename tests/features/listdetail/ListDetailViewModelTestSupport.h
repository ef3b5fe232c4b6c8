#pragma once

#include "core/APIError.h"
#include "features/listdetail/ListDetailStore.h"
#include "features/tasks/TasksViewModelTestSupport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

// The fixture the Projects, Ideas and Reviews view model tests share.
namespace corvane::testing {

// The list refresh records a list-and-detail model writes, in order.
struct RecordedRefreshes {
    QStringList starts;   // "feature context"
    QStringList finishes; // "feature context outcome"

    ListRefreshLog log()
    {
        return ListRefreshLog{
            .refreshStart =
                [this](const QString &feature, const QString &context) {
                    starts.append(feature + u' ' + context);
                    return NativePerformanceLog::Clock::now();
                },
            .refreshFinish =
                [this](const QString &feature, const QString &context, NativePerformanceLog::Instant,
                       const QString &outcome) { finishes.append(feature + u' ' + context + u' ' + outcome); },
        };
    }
};

// A list-and-detail view model on the loopback fake service through the
// real REST client and its service (`api`), with a manual clock, a scripted
// sleep and the refresh records kept. The fake answers serveOnce() replies
// first, then answerBeforeRoutes(), then serve() routes (keys are a method
// and a raw target); anything else gets a 404.
template <typename Service, typename Model>
class ListDetailViewModelTest : public ::testing::Test {
protected:
    ListDetailViewModelTest()
    {
        service.setHandler([this](const RecordedRequest &request) { return answer(request); });
        makeModel();
    }

    // The model's waits wake on the next turn of the event loop once it is
    // gone: let them end here, not in another test.
    ~ListDetailViewModelTest() override
    {
        model.reset();
        QTest::qWait(0);
        QTest::qWait(0);
    }

    // A new model; the refresh records start again.
    void makeModel()
    {
        model.reset();
        QTest::qWait(0);
        refreshes = RecordedRefreshes{};
        model = std::make_unique<Model>(api, ListDetailEnvironment{.monotonicClock = clock.clock(),
                                                                   .sleep = sleeper.sleeper(),
                                                                   .performanceLog = refreshes.log()});
    }

    void serve(const QByteArray &method, const QByteArray &target, FakeReply reply)
    {
        m_routes.insert(method + ' ' + target, std::move(reply));
    }
    void serveOnce(const QByteArray &method, const QByteArray &target, FakeReply reply)
    {
        m_scripts[method + ' ' + target].append(std::move(reply));
    }
    // What the fixture's own copy of a record answers (a one-field edit, say).
    virtual std::optional<FakeReply> answerBeforeRoutes(const RecordedRequest &) { return std::nullopt; }

    QList<RecordedRequest> requestsTo(const QByteArray &method, const QByteArray &target) const
    {
        QList<RecordedRequest> matching;
        for (const RecordedRequest &request : service.requests()) {
            if (request.method == method && request.target == target)
                matching.append(request);
        }
        return matching;
    }
    QList<QByteArray> bodiesOf(const QByteArray &method, const QByteArray &target) const
    {
        QList<QByteArray> bodies;
        for (const RecordedRequest &request : requestsTo(method, target))
            bodies.append(request.body);
        return bodies;
    }

    template <typename T>
    T run(QCoro::Task<T> task)
    {
        return await(std::move(task));
    }

    // Starts the work with its first request held back by the session.
    template <typename Start>
    auto held(Start start)
    {
        const qsizetype before = session.heldCount();
        session.holdNext();
        auto task = start();
        EXPECT_EQ(session.heldCount(), before + 1) << "the work's first request is held back";
        return task;
    }

    // The sentence of the configuration error the task fails with.
    QString configurationMessage(QCoro::Task<void> task)
    {
        const std::optional<APIError> error = failureOf<APIError>(std::move(task));
        if (!error)
            return QString();
        EXPECT_EQ(error->kind(), APIError::Kind::configuration);
        return error->message();
    }

    RecordedRefreshes refreshes;
    ManualMonotonicClock clock;
    ScriptedSleeper sleeper{clock};
    FakeService service;
    QNetworkAccessManager network;
    GateableSession session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    Service api{client};
    std::unique_ptr<Model> model;

private:
    FakeReply answer(const RecordedRequest &request)
    {
        const QByteArray key = request.method + ' ' + request.target;
        auto script = m_scripts.find(key);
        if (script != m_scripts.end() && !script->isEmpty())
            return script->takeFirst();
        if (std::optional<FakeReply> reply = answerBeforeRoutes(request))
            return *std::move(reply);
        auto route = m_routes.constFind(key);
        if (route != m_routes.cend())
            return *route;
        return FakeReply::json(404, R"({"error":"No scripted reply"})");
    }

    QHash<QByteArray, FakeReply> m_routes;
    QHash<QByteArray, QList<FakeReply>> m_scripts;
};

} // namespace corvane::testing
