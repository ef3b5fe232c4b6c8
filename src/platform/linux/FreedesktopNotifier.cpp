#include "FreedesktopNotifier.h"

#include "platform/AppNotificationCenter.h"
#include "platform/SystemLog.h"
#include "private/FreedesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QPointer>
#include <QStringList>

namespace corvane {

namespace {

const Logger &logger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("notifications"));
    return instance;
}

void logFailure(const QString &step, const QDBusMessage &reply)
{
    logger().write(LogLevel::Error, LogMessage(QStringLiteral("desktop notification not shown: step=")) << step
                                        << u" error=" << reply.errorName());
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(AppNotificationCenter &center, QObject *parent)
    : FreedesktopNotifier(center, freedesktopNotifications::serviceName(), parent)
{
}

FreedesktopNotifier::FreedesktopNotifier(AppNotificationCenter &center, QString serviceName, QObject *parent)
    : QObject(parent), m_center(center), m_serviceName(std::move(serviceName))
{
    // Signals from any sender: naming the service here would make the bus
    // connection look its owner up, blocking. The slots check the sender
    // against the service that took the notification instead.
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(QString(), freedesktopNotifications::objectPath(), freedesktopNotifications::interfaceName(),
                QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    bus.connect(QString(), freedesktopNotifications::objectPath(), freedesktopNotifications::interfaceName(),
                QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
}

void FreedesktopNotifier::show(const DesktopNotification &notification)
{
    // Runs to its end on its own and reports its failures itself.
    deliver(notification);
}

QCoro::Task<void> FreedesktopNotifier::deliver(DesktopNotification notification)
{
    const QPointer<FreedesktopNotifier> self(this);
    const QString serviceName = m_serviceName;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        logger().write(LogLevel::Error, QStringLiteral("desktop notification not shown: no session bus"));
        co_return;
    }

    // Asked each time, since the service may have been replaced by one that
    // reads markup. When it cannot say, the body is escaped all the same:
    // shown markup could load images or links from anywhere.
    QDBusMessage capabilitiesCall =
        freedesktopNotifications::methodCall(serviceName, QStringLiteral("GetCapabilities"));
    const QDBusMessage capabilities = co_await freedesktopNotifications::callAsync(bus, std::move(capabilitiesCall));
    if (!self)
        co_return;
    const bool readsMarkup = capabilities.type() != QDBusMessage::ReplyMessage || capabilities.arguments().isEmpty()
        || capabilities.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));

    QDBusMessage notify = freedesktopNotifications::methodCall(serviceName, QStringLiteral("Notify"));
    notify << QStringLiteral("Corvane") // app_name
           << uint(0)                  // replaces_id: a new notification
           << QString()                // app_icon
           << notification.title       // summary: never markup
           << (readsMarkup ? notification.body.toHtmlEscaped() : notification.body)
           << QStringList{QStringLiteral("default"), QStringLiteral("Open")}
           << QVariantMap()            // hints
           << qint32(-1);              // expire_timeout: the service's own
    const QDBusMessage reply = co_await freedesktopNotifications::callAsync(bus, std::move(notify));
    if (!self)
        co_return;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1
        || reply.arguments().constFirst().typeId() != QMetaType::UInt) {
        logFailure(QStringLiteral("Notify"), reply);
        co_return;
    }
    m_shown.insert(reply.arguments().constFirst().toUInt(),
                   Shown{.payload = std::move(notification.payload), .sender = reply.service()});
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString &, const QDBusMessage &message)
{
    // Every action opens the task, as a click on the notification does.
    const auto it = m_shown.constFind(id);
    if (it == m_shown.constEnd() || it->sender != message.service())
        return;
    const QVariantMap payload = it->payload;
    m_shown.erase(it);
    m_center.postOpenedNotification(payload);
}

void FreedesktopNotifier::onNotificationClosed(uint id, uint, const QDBusMessage &message)
{
    const auto it = m_shown.constFind(id);
    if (it != m_shown.constEnd() && it->sender == message.service())
        m_shown.erase(it);
}

} // namespace corvane
