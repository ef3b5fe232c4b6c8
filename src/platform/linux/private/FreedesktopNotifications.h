#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QString>

// The desktop notification service (org.freedesktop.Notifications) as the
// notifier and the push registrar call it.
namespace corvane::freedesktopNotifications {

inline QString serviceName()
{
    return QStringLiteral("org.freedesktop.Notifications");
}

inline QString objectPath()
{
    return QStringLiteral("/org/freedesktop/Notifications");
}

inline QString interfaceName()
{
    return QStringLiteral("org.freedesktop.Notifications");
}

inline QDBusMessage methodCall(const QString &service, const QString &method)
{
    return QDBusMessage::createMethodCall(service, objectPath(), interfaceName(), method);
}

// Sends the call without blocking and resumes with its reply or error
// message once it arrives (the bus gives up on a silent service after its
// usual 25 seconds).
inline QCoro::Task<QDBusMessage> callAsync(QDBusConnection bus, QDBusMessage call)
{
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));
    // A call that has already finished still signals from the event loop.
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

} // namespace corvane::freedesktopNotifications
