/*
 * Decides whether tests may use a real Secret Service and counts the items stored in it. The first
 * function checks an environment variable, then polls the session bus for the service's name; the
 * second sends one search call over that same bus. Counting does not repeat the environment check,
 * so ask for the skip reason first.
 */
#include "support/KeychainTesting.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QMap>
#include <QThread>

namespace corvane::testing {

namespace {
const QString secretsName = QStringLiteral("org.freedesktop.secrets");
} // namespace

std::optional<QString> secretServiceSkipReason()
{
    if (qEnvironmentVariable("CORVANE_TEST_SECRET_SERVICE") != u"private")
        return QStringLiteral(
            "No private Secret Service: run these tests through scripts/test, which starts a D-Bus session with a "
            "gnome-keyring daemon in a temporary folder (or run the program yourself under dbus-run-session with an "
            "unlocked gnome-keyring-daemon and CORVANE_TEST_SECRET_SERVICE=private). They never touch your own keyring.");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("No D-Bus session bus is reachable, so no Secret Service either.");
    // A daemon just started takes its name a moment later.
    const QDeadlineTimer deadline(std::chrono::seconds(5));
    // The name is asked for at least once, because the deadline is tested after the body. An
    // invalid reply counts as not registered yet and is retried.
    do {
        const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(secretsName);
        if (registered.isValid() && registered.value())
            return std::nullopt;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return QStringLiteral("No Secret Service (org.freedesktop.secrets) is running on the session bus.");
}

int secretServiceItemCount(const QString &service, const QString &account)
{
    // Qt D-Bus can send this map as an argument only once its type is registered; registering it
    // again is harmless.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // QtKeychain names an item's service "server" and its account "user".
    const QMap<QString, QString> attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), account}};
    QDBusMessage call = QDBusMessage::createMethodCall(secretsName, QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("SearchItems"));
    call << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    // The reply holds two lists, unlocked and locked items. An error or another shape gives -1, so
    // a failed call cannot pass for zero items.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    int count = 0;
    for (const QVariant &argument : reply.arguments())
        count += static_cast<int>(qdbus_cast<QList<QDBusObjectPath>>(argument).size());
    return count;
}

} // namespace corvane::testing
