#include "platform/AppNotificationCenter.h"
#include "platform/MonotonicClock.h"
#include "platform/OpenedTaskNotification.h"
#include "platform/testing/FakePushRegistrar.h"
#include "platform/testing/RecordingDesktopNotifier.h"
#include "support/Printers.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

namespace corvane {

// In the type's own namespace, where GoogleTest finds it by argument-dependent lookup. The
// workspace is quoted so that an empty one, "", reads differently from none.
inline void PrintTo(const OpenedTaskNotification &opened, std::ostream *out)
{
    *out << "{taskId " << opened.taskId.toStdString() << ", workspaceId "
         << (opened.workspaceId ? '"' + opened.workspaceId->toStdString() + '"' : std::string("none")) << '}';
}

inline void PrintTo(const NotificationAuthorization &answer, std::ostream *out)
{
    *out << "{granted " << answer.granted << ", error "
         << (answer.error ? answer.error->toStdString() : std::string("none")) << '}';
}

} // namespace corvane

using namespace corvane;
using namespace Qt::StringLiterals;

namespace {

// Goes through JSON so that values have the types Qt gives parsed JSON: text is QString, an object
// is QVariantMap. Text that does not parse gives an empty map.
QVariantMap payload(const char *json)
{
    return QJsonDocument::fromJson(json).object().toVariantMap();
}

TEST(OpenedTaskNotificationTest, ReadsTheTaskFromTheTopLevelElseFromTheCorvaneDictionary)
{
    // Each key falls back on its own, and only past a value that is not text. With t7 the
    // top-level workspaceId is null, so w7 comes from the nested dictionary while t7 stays; with
    // the number 12 as taskId, t3 is taken. An empty taskId means no task, but an empty
    // workspaceId is kept.
    const struct {
        const char *payload;
        std::optional<OpenedTaskNotification> opened;
    } cases[] = {
        {R"({"taskId":"t1","aps":{"alert":"Done"}})", OpenedTaskNotification{.taskId = u"t1"_s}},
        {R"({"corvane":{"taskId":"t2","workspaceId":"w2"}})",
         OpenedTaskNotification{.taskId = u"t2"_s, .workspaceId = u"w2"_s}},
        {R"({"taskId":12,"corvane":{"taskId":"t3"}})", OpenedTaskNotification{.taskId = u"t3"_s}},
        // Text at the top level wins, even empty text.
        {R"({"taskId":"","corvane":{"taskId":"t4"}})", std::nullopt},
        {R"({"taskId":"t5","workspaceId":""})", OpenedTaskNotification{.taskId = u"t5"_s, .workspaceId = u""_s}},
        {R"({"taskId":"t6","workspaceId":"w-top","corvane":{"taskId":"t-nested","workspaceId":"w-nested"}})",
         OpenedTaskNotification{.taskId = u"t6"_s, .workspaceId = u"w-top"_s}},
        {R"({"taskId":"t7","workspaceId":null,"corvane":{"workspaceId":"w7"}})",
         OpenedTaskNotification{.taskId = u"t7"_s, .workspaceId = u"w7"_s}},
        {R"({"taskId":"t8","corvane":{"workspaceId":["w8"]}})", OpenedTaskNotification{.taskId = u"t8"_s}},
        {R"({"corvane":[{"taskId":"t9"}]})", std::nullopt},
        {R"({"corvane":"t10"})", std::nullopt},
        {R"({"task_id":"t11","corvane":{"taskID":"t11"}})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.payload);
        EXPECT_EQ(OpenedTaskNotification::fromPayload(payload(entry.payload)), entry.opened);
    }
}

TEST(OpenedTaskNotificationTest, TakesOnlyTextNotOtherValuesThatConvertToIt)
{
    // QVariant would turn these bytes into the text "t1" if asked, so the reader has to look at
    // the stored type.
    const QVariantMap bytes{{u"taskId"_s, QByteArray("t1")}};
    EXPECT_EQ(OpenedTaskNotification::fromPayload(bytes), std::nullopt);
    const QVariantMap hash{{u"corvane"_s, QVariantHash{{u"taskId"_s, u"t2"_s}}}};
    EXPECT_EQ(OpenedTaskNotification::fromPayload(hash), std::nullopt);
}

TEST(AppNotificationCenterTest, PostsAnOpenedNotificationOnlyWhenThePayloadNamesATask)
{
    AppNotificationCenter center;
    QSignalSpy opened(&center, &AppNotificationCenter::remoteNotificationOpened);

    EXPECT_TRUE(center.postOpenedNotification(payload(R"({"taskId":"t1","aps":{}})")));
    EXPECT_TRUE(center.postOpenedNotification(payload(R"({"corvane":{"taskId":"t2","workspaceId":""}})")));
    EXPECT_FALSE(center.postOpenedNotification(payload(R"({"workspaceId":"w3"})")));

    // Two signals for three posts: the payload with only a workspace returned false and emitted
    // nothing.
    ASSERT_EQ(opened.size(), 2);
    // Only the two keys travel, and "workspaceId" only when there is one.
    EXPECT_EQ(opened.at(0).at(0).toMap(), (QVariantMap{{u"taskId"_s, u"t1"_s}}));
    EXPECT_EQ(opened.at(1).at(0).toMap(), (QVariantMap{{u"taskId"_s, u"t2"_s}, {u"workspaceId"_s, u""_s}}));
}

TEST(AppNotificationCenterTest, DeliversAPostFromAnotherThreadOnTheObserversThread)
{
    AppNotificationCenter center;
    QObject observer;
    QList<QByteArray> tokens;
    QList<QString> failures;
    bool onObserversThread = true;
    // The observer is the context object: with an automatic connection its thread decides where
    // the lambda runs, so a post from elsewhere is queued for it.
    QObject::connect(&center, &AppNotificationCenter::didRegisterForRemoteNotifications, &observer,
                     [&](const QByteArray &token) {
                         onObserversThread = onObserversThread && QThread::currentThread() == observer.thread();
                         tokens.append(token);
                     });
    QObject::connect(&center, &AppNotificationCenter::didFailToRegisterForRemoteNotifications, &observer,
                     [&](const QString &error) {
                         onObserversThread = onObserversThread && QThread::currentThread() == observer.thread();
                         failures.append(error);
                     });

    std::unique_ptr<QThread> poster(QThread::create([&center] {
        center.postDeviceToken(QByteArray::fromHex("0aff"));
        center.postRegistrationFailure(u"no push service"_s);
    }));
    poster->start();
    // wait() blocks this thread without running its event loop, so nothing queued can arrive
    // before the next check. It also ends the poster before the center it refers to goes away.
    ASSERT_TRUE(poster->wait());
    EXPECT_TRUE(tokens.isEmpty()); // queued, not run on the poster's thread

    // Waiting for the failure is enough: it was posted after the token, and queued calls to one
    // receiver arrive in order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }));
    EXPECT_TRUE(onObserversThread);
    EXPECT_EQ(tokens, (QList<QByteArray>{QByteArray::fromHex("0aff")}));
    EXPECT_EQ(failures, (QList<QString>{u"no push service"_s}));
}

TEST(AppNotificationCenterTest, RelaysTheApplicationsEnd)
{
    AppNotificationCenter center;
    center.relayTermination(*QCoreApplication::instance());
    QSignalSpy terminating(&center, &AppNotificationCenter::applicationWillTerminate);

    // quit() does nothing before the event loop runs, so it is called from a timer that fires
    // inside exec().
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();

    EXPECT_EQ(terminating.size(), 1);
}

TEST(PlatformStandInTest, AnswersAPermissionRequestWhenTheTestDoesAndDeliversTheTokenThroughTheCenter)
{
    AppNotificationCenter center;
    corvane::testing::FakePushRegistrar registrar(center);
    std::optional<NotificationAuthorization> answer;
    // The lambda is named because the coroutine uses its captures after suspending; a temporary
    // closure would be gone by then.
    auto request = [&]() -> QCoro::Task<void> {
        answer = co_await registrar.requestAuthorization(NotificationAuthorizationOption::alert
                                                         | NotificationAuthorizationOption::badge);
    };
    // Runs up to the co_await at once; the task is not awaited, and the answer shows up in the
    // captured variable.
    request();
    QCoreApplication::processEvents();
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_EQ(registrar.waitingAuthorizationCount(), 1);
    ASSERT_EQ(registrar.authorizationRequests.size(), 1);
    EXPECT_EQ(registrar.authorizationRequests.first(),
              NotificationAuthorizationOption::alert | NotificationAuthorizationOption::badge);

    EXPECT_EQ(registrar.answerAuthorization({.granted = false, .error = u"denied by policy"_s}), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, (NotificationAuthorization{.granted = false, .error = u"denied by policy"_s}));
    EXPECT_EQ(registrar.waitingAuthorizationCount(), 0);

    QSignalSpy tokens(&center, &AppNotificationCenter::didRegisterForRemoteNotifications);
    QSignalSpy failures(&center, &AppNotificationCenter::didFailToRegisterForRemoteNotifications);
    registrar.registerForRemoteNotifications();
    registrar.deliverDeviceToken(QByteArray::fromHex("0aff"));
    registrar.failRegistration(u"no push service"_s);
    EXPECT_EQ(registrar.registrationRequests, 1);
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(tokens.at(0).at(0).toByteArray(), QByteArray::fromHex("0aff"));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.at(0).at(0).toString(), u"no push service"_s);
}

TEST(PlatformStandInTest, TurnsAnActivatedNotificationIntoAnOpenedOne)
{
    AppNotificationCenter center;
    QSignalSpy opened(&center, &AppNotificationCenter::remoteNotificationOpened);
    corvane::testing::RecordingDesktopNotifier notifier(center);
    // Notifications are activated by their place in the order shown: 0 has a task in its payload,
    // 1 has no payload and so opens nothing.
    notifier.show({.title = u"Done"_s, .body = u"Ready"_s, .payload = payload(R"({"corvane":{"taskId":"t1"}})")});
    notifier.show({.title = u"Note"_s, .body = u"No task"_s});

    EXPECT_TRUE(notifier.activate(0));
    EXPECT_FALSE(notifier.activate(1));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).at(0).toMap(), (QVariantMap{{u"taskId"_s, u"t1"_s}}));
}

TEST(MonotonicClockTest, ReadsTheSteadyClock)
{
    const MonotonicClock clock = systemMonotonicClock();
    const auto before = std::chrono::steady_clock::now();
    const auto reading = clock();
    // The steady clock never goes back but may read the same twice, so the bounds allow equality.
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, std::chrono::steady_clock::now());
}

} // namespace
