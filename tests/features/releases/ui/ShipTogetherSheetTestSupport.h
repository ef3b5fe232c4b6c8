#pragma once

#include "../ReleaseTestSupport.h"
#include "ui/kit/KitTesting.h"

#include "core/APIClient.h"
#include "features/releases/ReleaseService.h"
#include "features/releases/ui/ShipTogetherSheet.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/FakeService.h"

#include <QAbstractButton>
#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace corvane::testing {

using namespace Qt::StringLiterals;

// A batch task as the service lists it.
inline QJsonObject batchTask(const QString &id, const QString &title, qint64 number)
{
    return QJsonObject{{u"id"_s, id},
                       {u"title"_s, title},
                       {u"status"_s, u"ready_for_review"_s},
                       {u"pullRequestNumber"_s, number},
                       {u"pullRequestUrl"_s, u"https://github.com/acme/app/pull/"_s + QString::number(number)},
                       {u"frozenHeadSha"_s, u"abc1234"_s}};
}

// A batch of the three sample tasks in a status; callers insert what a case
// needs.
inline QJsonObject sampleBatch(const QString &status, const QString &id = u"rel_1"_s)
{
    QJsonObject batch = releaseBatchObject(id, status);
    batch.insert(u"tasks"_s, QJsonArray{batchTask(u"t1"_s, u"Fix timezone drift"_s, 482),
                                         batchTask(u"t2"_s, u"Show the delivery window"_s, 488),
                                         batchTask(u"t3"_s, u"Copy the order number"_s, 491)});
    return batch;
}

// A conflict between t1 and t2 over two files, the resolution in `resolution`.
inline QJsonObject conflictBatch(const QString &resolution = u"idle"_s)
{
    QJsonObject batch = sampleBatch(u"conflict"_s);
    batch.insert(u"issues"_s,
                 QJsonArray{QJsonObject{{u"taskIds"_s, QJsonArray{u"t1"_s, u"t2"_s}},
                                        {u"files"_s, QJsonArray{u"src/delivery/estimate.ts"_s,
                                                                u"src/checkout/ConfirmationPage.tsx"_s}},
                                        {u"code"_s, u"merge_conflict"_s},
                                        {u"message"_s, u"#482 and #488 change the same lines."_s}}});
    batch.insert(u"resolution"_s, QJsonObject{{u"status"_s, resolution}, {u"files"_s, QJsonArray{}}});
    return batch;
}

inline QJsonObject withChecks(QJsonObject batch, bool passed)
{
    batch.insert(u"combinedChecks"_s, QJsonObject{{u"passed"_s, passed},
                                                   {u"hasChecks"_s, true},
                                                   {u"pending"_s, false},
                                                   {u"failed"_s, !passed},
                                                   {u"checkCount"_s, 3}});
    return batch;
}

inline QJsonObject readyBatch()
{
    QJsonObject batch = withChecks(sampleBatch(u"ready"_s), true);
    batch.insert(u"canShip"_s, true);
    batch.insert(u"previewUrl"_s, u"https://preview.acme.example/rel_1"_s);
    return batch;
}

inline TaskDTO readyTask(const QString &id, const QString &title)
{
    return TaskDTO{.id = id, .title = title, .status = TaskStatus::readyForReview};
}

inline QList<TaskDTO> sampleTasks(int count = 3)
{
    const QList<TaskDTO> all = {readyTask(u"t1"_s, u"Fix timezone drift"_s),
                                readyTask(u"t2"_s, u"Show the delivery window"_s),
                                readyTask(u"t3"_s, u"Copy the order number"_s)};
    return all.mid(0, count);
}

// The sheet over the real model and release service, on the loopback fake.
// Replies are scripted by method and path and used up in order; the last one
// of a path keeps answering until the next script for it. The model's waits end at once.
class ShipTogetherSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useLook(ColorScheme::light);
        service.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }

    // A request nobody waits for (Cancel's) still runs: the client must not
    // go away under it.
    void TearDown() override
    {
        sheet.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return network.findChildren<QNetworkReply *>().isEmpty(); }, 5000));
    }

    void script(const QByteArray &method, const QByteArray &path, FakeReply reply)
    {
        const QByteArray key = method + ' ' + path;
        // A last reply that kept answering gives way to the new script.
        if (m_answering.remove(key))
            m_scripts[key].clear();
        m_scripts[key].append(std::move(reply));
    }
    void script(const QByteArray &method, const QByteArray &path, const QJsonObject &batch)
    {
        script(method, path, releaseBatchReply(batch));
    }
    // A reply held back a moment, so that the sheet can be looked at while
    // its request is under way; nothing measures the wait.
    static FakeReply held(const QJsonObject &batch)
    {
        FakeReply reply = releaseBatchReply(batch);
        reply.delay = std::chrono::milliseconds(400);
        return reply;
    }

    qsizetype countOf(const QByteArray &method, const QByteArray &path) const
    {
        qsizetype count = 0;
        for (const RecordedRequest &request : service.requests()) {
            if (request.method == method && request.path == path)
                ++count;
        }
        return count;
    }

    ShipTogetherSheet &open(QList<TaskDTO> tasks = sampleTasks(), double scale = 1.0)
    {
        sheet = std::make_unique<ShipTogetherSheet>(
            std::move(tasks), releases, [this] { ++finishedCount; }, CorvaneLayoutMetrics{.scale = scale}, urlOpener,
            ShipTogetherModelEnvironment{.sleep = [](std::chrono::nanoseconds, CancellationToken) -> QCoro::Task<void> {
                co_return;
            }},
            owner);
        sheet->show();
        return *sheet;
    }

    // Opens the sheet and waits for the batch the create answers.
    ShipTogetherSheet &openWith(const QJsonObject &created, QList<TaskDTO> tasks = sampleTasks())
    {
        script("POST", "/api/v1/releases", created);
        ShipTogetherSheet &shown = open(std::move(tasks));
        EXPECT_TRUE(settled());
        return shown;
    }

    bool settled() const
    {
        return QTest::qWaitFor(
            [&] {
                const ShipTogetherModel &model = sheet->model();
                return !model.isLoading() && !model.isShipping() && !model.isResolving();
            },
            5000);
    }

    template <typename T = QAbstractButton>
    T *find(const QString &name) const
    {
        return sheet->body()->findChild<T *>(name);
    }
    QList<QWidget *> rows(const QString &name) const { return sheet->body()->findChildren<QWidget *>(name); }

    FakeService service;
    QNetworkAccessManager network;
    FakeReleaseSession session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    ReleaseService releases{client};
    RecordingUrlOpener urlOpener;
    int finishedCount = 0;
    // The window a sheet opens over; none unless a test sets one.
    QWidget *owner = nullptr;
    std::unique_ptr<ShipTogetherSheet> sheet;

private:
    FakeReply answer(const RecordedRequest &request)
    {
        auto script = m_scripts.find(request.method + ' ' + request.path);
        if (script == m_scripts.end() || script->isEmpty())
            return FakeReply::json(404, R"({"error":"No scripted reply"})");
        if (script->size() > 1)
            return script->takeFirst();
        m_answering.insert(script.key());
        return script->first();
    }

    QHash<QByteArray, QList<FakeReply>> m_scripts;
    QSet<QByteArray> m_answering;
};

} // namespace corvane::testing
