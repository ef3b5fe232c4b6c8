/*
 * Tests desktop notifications and the permission request over a real D-Bus session, with a fake
 * service in the same process. The fake service has its own bus connection, while the notifier
 * under test uses the default one, so calls and signals really cross the bus. Calls to the service
 * are awaited by watching its recorded notifications or the notifier's open count. Signals to the
 * notifier are followed by a ping on the same connection, and once the ping has arrived a test may
 * also check that nothing happened.
 */
#include "platform/AppNotificationCenter.h"
#include "platform/linux/FreedesktopNotifier.h"
#include "platform/linux/FreedesktopPushRegistrar.h"
#include "platform/testing/CapturingLog.h"
#include "support/Await.h"
#include "support/Printers.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace corvane;
using namespace Qt::StringLiterals;

namespace {

const QString notificationsPath = u"/org/freedesktop/Notifications"_s;
const QString notificationsInterface = u"org.freedesktop.Notifications"_s;
const QString syncPath = u"/com/corvane/tests/Sync"_s;

// These tests take bus names on the session bus, so they run only on the
// private one that scripts/test starts.
std::optional<QString> privateSessionBusSkipReason()
{
    // The variable is read before sessionBus() is touched, so a run outside the private bus does
    // not even connect to the user's own.
    if (qEnvironmentVariable("CORVANE_TEST_SECRET_SERVICE") != u"private")
        return u"No private D-Bus session: run these tests through scripts/test, which starts one."_s;
    if (!QDBusConnection::sessionBus().isConnected())
        return u"No D-Bus session bus is reachable."_s;
    return std::nullopt;
}

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in a
// test body or SetUp; inside a helper it would leave only the helper.
#define SKIP_WITHOUT_PRIVATE_BUS()                                       \
    if (const std::optional<QString> reason = privateSessionBusSkipReason()) \
    GTEST_SKIP() << reason->toStdString()

int nextBusNumber()
{
    // Shared by service names and peer connection names, so a number is not used twice within the
    // process.
    static int number = 0;
    return ++number;
}

// A bus name no one owns, unique to this process.
QString freshServiceName()
{
    return u"com.corvane.tests.Notifications.p%1.n%2"_s.arg(QCoreApplication::applicationPid()).arg(nextBusNumber());
}

// Counts pings on the notifier's own bus connection. Messages from one
// sender arrive in the order sent, so a ping sent after a signal tells that
// the notifier has seen the signal.
class SyncPoint final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.corvane.tests.Sync")

public:
    // Registered on the default connection, the one the pings are addressed to; exporting the
    // slots makes Ping callable from the bus.
    SyncPoint() { QDBusConnection::sessionBus().registerObject(syncPath, this, QDBusConnection::ExportAllSlots); }
    ~SyncPoint() override { QDBusConnection::sessionBus().unregisterObject(syncPath); }

    int pings = 0;

public Q_SLOTS:
    void Ping() { ++pings; }
};

// A second connection to the session bus of this process, with its own
// unique name.
class BusPeer {
public:
    // The numbered name gives each peer a separate connection. Reusing a name would return the
    // existing connection, and with it the same sender.
    BusPeer()
        : m_connectionName(u"corvane-test-peer-%1"_s.arg(nextBusNumber())),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
    {
    }
    ~BusPeer() { QDBusConnection::disconnectFromBus(m_connectionName); }
    // A copy would disconnect the named connection while the other object still uses it.
    BusPeer(const BusPeer &) = delete;
    BusPeer &operator=(const BusPeer &) = delete;

    QDBusConnection &bus() { return m_bus; }

    // Sends a signal of the notification interface, then waits until the
    // notifier's connection has dispatched it.
    void emitAndSync(const QString &name, const QVariantList &arguments, SyncPoint &sync)
    {
        QDBusMessage signal = QDBusMessage::createSignal(notificationsPath, notificationsInterface, name);
        signal.setArguments(arguments);
        // A failed assertion leaves only this function, so the calling test continues with its own
        // checks.
        ASSERT_TRUE(m_bus.send(signal));
        // Compared with the count before the call, so pings from earlier signals do not end the
        // wait.
        const int before = sync.pings;
        // Sent asynchronously because Ping runs on this same thread: a blocking call would wait
        // for an answer that the thread is not free to give. The signal went out first on this
        // connection, so it is also delivered first.
        m_bus.asyncCall(QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), syncPath,
                                                       u"com.corvane.tests.Sync"_s, u"Ping"_s));
        // The wait runs the event loop, which is what lets both the signal and the ping be
        // dispatched.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sync.pings > before; }));
    }

private:
    // Declared before m_bus, whose initializer reads it.
    QString m_connectionName;
    QDBusConnection m_bus;
};

struct ReceivedNotification {
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QStringList actions;
    int expireTimeout = 0;
};

// The desktop's notification service, reduced to what the notifier uses,
// under a bus name of its own.
class FakeNotificationServer final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit FakeNotificationServer(std::optional<QStringList> capabilities = QStringList{u"body"_s, u"body-markup"_s,
                                                                                          u"actions"_s})
        : capabilities(std::move(capabilities)), m_serviceName(freshServiceName())
    {
        // The object is exported before the name is taken, so whoever finds the service by name
        // also finds its object.
        m_peer.bus().registerObject(notificationsPath, this, QDBusConnection::ExportAllSlots);
        registered = m_peer.bus().registerService(m_serviceName);
    }
    ~FakeNotificationServer() override
    {
        m_peer.bus().unregisterService(m_serviceName);
        m_peer.bus().unregisterObject(notificationsPath);
    }

    const QString &serviceName() const { return m_serviceName; }

    void invokeAction(uint id, const QString &key, SyncPoint &sync)
    {
        // Sent from the connection that owns the service name, so the signal's sender is the
        // service itself.
        m_peer.emitAndSync(u"ActionInvoked"_s, {id, key}, sync);
    }
    void close(uint id, SyncPoint &sync) { m_peer.emitAndSync(u"NotificationClosed"_s, {id, 2u}, sync); }

    // Public and changeable, so one server can give different answers from one notification to the
    // next.
    std::optional<QStringList> capabilities; // none: the call fails
    bool registered = false;
    QList<ReceivedNotification> notifications;

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        // sendErrorReply also suppresses the normal reply, so the empty list returned below never
        // reaches the caller.
        if (!capabilities)
            sendErrorReply(QDBusError::NotSupported, u"no capabilities today"_s);
        return capabilities.value_or(QStringList{});
    }

    uint Notify(const QString &appName, uint replacesId, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int expireTimeout)
    {
        notifications.append({appName, replacesId, summary, body, actions, expireTimeout});
        // The size is taken after the append, so the first notification gets id 41, the second 42
        // and the third 43. Clearing the list starts again at 41. The tests rely on these numbers.
        return uint(notifications.size()) + 40;
    }

    // Accepts the call but emits no NotificationClosed; tests send that signal themselves through
    // close().
    void CloseNotification(uint) {}

    // QtDBus sends the return value first and then the reference parameters, so the reply holds
    // name, vendor, version and specification version in that order.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = u"Corvane tests"_s;
        version = u"1"_s;
        specVersion = u"1.2"_s;
        return u"fake-notifications"_s;
    }

private:
    // As a member it outlives the destructor's body, which still needs the connection to give up
    // the name and the object.
    BusPeer m_peer;
    QString m_serviceName;
};

// The server and the sync point are pointers so that SetUp can create them after the bus check; on
// a skip they stay null and the test body does not run. The center is a member, so it outlives the
// notifiers that tests create on their stack with a reference to it.
class FreedesktopNotifierTest : public ::testing::Test {
protected:
    // Nothing takes a bus name before the check.
    void SetUp() override
    {
        SKIP_WITHOUT_PRIVATE_BUS();
        server = std::make_unique<FakeNotificationServer>();
        sync = std::make_unique<SyncPoint>();
        ASSERT_TRUE(server->registered);
    }

    // Shows one notification and waits until the service's answer is in.
    void showAndWait(FreedesktopNotifier &notifier, const QVariantMap &payload)
    {
        // Waiting for one more than before, not for a fixed count, lets a test call this several
        // times in a row.
        const qsizetype before = notifier.openNotificationCount();
        notifier.show({.title = u"Task finished"_s, .body = u"Ready for review"_s, .payload = payload});
        ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.openNotificationCount() == before + 1; }));
    }

    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<SyncPoint> sync;
    AppNotificationCenter center;
};

TEST_F(FreedesktopNotifierTest, ShowsPlainTextWithADefaultActionEscapingTheBodyWhereMarkupIsRead)
{
    const QString title = u"Fix <b>login</b> & \"more\""_s;
    const QString body = u"a <i>b</i> & \"c\""_s;
    const QString escaped = u"a &lt;i&gt;b&lt;/i&gt; &amp; &quot;c&quot;"_s;
    // The summary is expected unchanged in each case; only the body depends on the capabilities.
    // When the service cannot name them, the body is expected escaped, as if markup were read.
    const struct {
        const char *name;
        std::optional<QStringList> capabilities;
        QString body;
    } cases[] = {
        {"reads markup", QStringList{u"body"_s, u"body-markup"_s, u"actions"_s}, escaped},
        {"plain text only", QStringList{u"body"_s, u"actions"_s}, body},
        {"cannot say", std::nullopt, escaped},
    };
    // One notifier serves all three cases, so keeping the first answer about capabilities would
    // fail the second case, which expects the body unescaped.
    FreedesktopNotifier notifier(center, server->serviceName());
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        server->capabilities = entry.capabilities;
        // Emptied so that a size of 1 below means this case's notification has arrived, not the
        // previous one.
        server->notifications.clear();
        notifier.show({.title = title, .body = body, .payload = {{u"taskId"_s, u"t1"_s}}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return server->notifications.size() == 1; }));
        const ReceivedNotification &received = server->notifications.first();
        EXPECT_EQ(received.appName, u"Corvane"_s);
        EXPECT_EQ(received.replacesId, 0u);
        EXPECT_EQ(received.summary, title);
        EXPECT_EQ(received.body, entry.body);
        ASSERT_GE(received.actions.size(), 2);
        EXPECT_EQ(received.actions.first(), u"default"_s);
        EXPECT_EQ(received.actions.size() % 2, 0); // pairs of key and label
        EXPECT_EQ(received.expireTimeout, -1);
    }
}

TEST_F(FreedesktopNotifierTest, OpensTheTaskOfAnActivatedNotificationOnce)
{
    QSignalSpy opened(&center, &AppNotificationCenter::remoteNotificationOpened);
    FreedesktopNotifier notifier(center, server->serviceName());
    // The three payloads get ids 41, 42 and 43: a task nested under "corvane", a task at the top
    // level, and none at all.
    showAndWait(notifier, {{u"corvane"_s, QVariantMap{{u"taskId"_s, u"t2"_s}, {u"workspaceId"_s, u"w2"_s}}}});
    showAndWait(notifier, {{u"taskId"_s, u"t3"_s}});
    showAndWait(notifier, {{u"note"_s, u"no task here"_s}});
    ASSERT_EQ(server->notifications.size(), 3);

    server->invokeAction(41, u"default"_s, *sync);
    // Any action opens the task, as a click on the notification does.
    server->invokeAction(42, u"snooze"_s, *sync);
    // These three must open nothing: 43 carries no task, 41 was already activated above, and 7 was
    // never given out.
    server->invokeAction(43, u"default"_s, *sync);
    server->invokeAction(41, u"default"_s, *sync);
    server->invokeAction(7, u"default"_s, *sync);

    // Five actions lead to two openings, from 41 and 42, in the order they were invoked.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(0).at(0).toMap(), (QVariantMap{{u"taskId"_s, u"t2"_s}, {u"workspaceId"_s, u"w2"_s}}));
    EXPECT_EQ(opened.at(1).at(0).toMap(), (QVariantMap{{u"taskId"_s, u"t3"_s}}));
    // The notification without a task is forgotten on activation too, so none of the three stays
    // open.
    EXPECT_EQ(notifier.openNotificationCount(), 0);
}

TEST_F(FreedesktopNotifierTest, ForgetsAClosedNotification)
{
    QSignalSpy opened(&center, &AppNotificationCenter::remoteNotificationOpened);
    FreedesktopNotifier notifier(center, server->serviceName());
    showAndWait(notifier, {{u"taskId"_s, u"t1"_s}});

    server->close(41, *sync);
    EXPECT_EQ(notifier.openNotificationCount(), 0);
    // The sync inside has already delivered this action, so the zero below is not merely a check
    // made too early.
    server->invokeAction(41, u"default"_s, *sync);
    EXPECT_EQ(opened.size(), 0);
}

TEST_F(FreedesktopNotifierTest, HeedsOnlyTheServiceThatShowedTheNotification)
{
    QSignalSpy opened(&center, &AppNotificationCenter::remoteNotificationOpened);
    FreedesktopNotifier notifier(center, server->serviceName());
    showAndWait(notifier, {{u"taskId"_s, u"t1"_s}});

    // Uses the same path, interface and id as the real service; only the sender differs.
    BusPeer impostor;
    impostor.emitAndSync(u"ActionInvoked"_s, {41u, u"default"_s}, *sync);
    impostor.emitAndSync(u"NotificationClosed"_s, {41u, 2u}, *sync);
    EXPECT_EQ(opened.size(), 0);
    EXPECT_EQ(notifier.openNotificationCount(), 1);

    // The same id still works from the real service, which shows that the impostor's signals
    // neither used up nor closed the notification.
    server->invokeAction(41, u"default"_s, *sync);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).at(0).toMap(), (QVariantMap{{u"taskId"_s, u"t1"_s}}));
}

TEST_F(FreedesktopNotifierTest, DropsANotificationNoServiceTakesAndLogsWhy)
{
    corvane::testing::ScopedLogCapture capture;
    // Nobody owns a fresh name, so the bus itself answers the Notify call with the ServiceUnknown
    // error expected below.
    FreedesktopNotifier notifier(center, freshServiceName());
    notifier.show({.title = u"Task finished"_s, .body = u"Ready"_s, .payload = {{u"taskId"_s, u"t1"_s}}});

    ASSERT_TRUE(QTest::qWaitFor([&] { return !capture->records(u"notifications"_s).isEmpty(); }));
    const LogRecord record = capture->records(u"notifications"_s).first();
    EXPECT_EQ(record.subsystem, u"com.corvane.Corvane"_s);
    EXPECT_EQ(record.level, LogLevel::Error);
    EXPECT_EQ(record.message,
              u"desktop notification not shown: step=Notify error=org.freedesktop.DBus.Error.ServiceUnknown"_s);
    EXPECT_EQ(notifier.openNotificationCount(), 0);
}

TEST(FreedesktopPushRegistrarTest, GrantsPermissionOnlyWhileANotificationServiceAnswers)
{
    SKIP_WITHOUT_PRIVATE_BUS();
    const NotificationAuthorizationOptions options = NotificationAuthorizationOption::alert
        | NotificationAuthorizationOption::sound | NotificationAuthorizationOption::badge;

    FakeNotificationServer server;
    ASSERT_TRUE(server.registered);
    FreedesktopPushRegistrar present(server.serviceName());
    EXPECT_EQ(corvane::testing::await(present.requestAuthorization(options)), (NotificationAuthorization{.granted = true}));

    // With no service behind the name, the request must still finish, reporting a refusal with a
    // reason instead of throwing.
    FreedesktopPushRegistrar absent(freshServiceName());
    const NotificationAuthorization refused = corvane::testing::await(absent.requestAuthorization(options));
    EXPECT_FALSE(refused.granted);
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_FALSE(refused.error->isEmpty());
}

} // namespace

#include "DesktopNotificationTests.moc"
