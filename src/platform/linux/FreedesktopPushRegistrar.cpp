/*
 * Answers a permission request by asking the session bus's notification service for its server
 * information: a reply means granted, anything else is refused with an error text. The requested
 * options play no part in the answer.
 */
#include "FreedesktopPushRegistrar.h"

#include "private/FreedesktopNotifications.h"

namespace corvane {

FreedesktopPushRegistrar::FreedesktopPushRegistrar() : FreedesktopPushRegistrar(freedesktopNotifications::serviceName())
{
}

FreedesktopPushRegistrar::FreedesktopPushRegistrar(QString serviceName) : m_serviceName(std::move(serviceName)) {}

QCoro::Task<NotificationAuthorization> FreedesktopPushRegistrar::requestAuthorization(NotificationAuthorizationOptions)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return NotificationAuthorization{.granted = false, .error = QStringLiteral("No D-Bus session bus is reachable.")};
    // Nothing of the registrar is read after the call: it may be gone by then.
    QDBusMessage call = freedesktopNotifications::methodCall(m_serviceName, QStringLiteral("GetServerInformation"));
    const QDBusMessage reply = co_await freedesktopNotifications::callAsync(bus, std::move(call));
    // The type of the reply alone decides; its arguments are not read. An error message takes the
    // path below, where its text becomes the answer's error.
    if (reply.type() == QDBusMessage::ReplyMessage)
        co_return NotificationAuthorization{.granted = true};
    co_return NotificationAuthorization{.granted = false, .error = reply.errorMessage()};
}

} // namespace corvane
