/*
 * Turns direct calls into signals, so that those who post need not know who observes. Only opened
 * notifications are filtered on the way; the other posts pass their arguments on unchanged.
 */
#include "platform/AppNotificationCenter.h"

#include "platform/OpenedTaskNotification.h"

#include <QCoreApplication>

namespace corvane {

AppNotificationCenter::AppNotificationCenter(QObject *parent) : QObject(parent) {}

void AppNotificationCenter::postDeviceToken(const QByteArray &deviceToken)
{
    Q_EMIT didRegisterForRemoteNotifications(deviceToken);
}

void AppNotificationCenter::postRegistrationFailure(const QString &error)
{
    Q_EMIT didFailToRegisterForRemoteNotifications(error);
}

bool AppNotificationCenter::postOpenedNotification(const QVariantMap &payload)
{
    const std::optional<OpenedTaskNotification> opened = OpenedTaskNotification::fromPayload(payload);
    if (!opened)
        return false;
    // Observers get the user info rebuilt from the parsed notification, not the raw payload.
    Q_EMIT remoteNotificationOpened(opened->userInfo());
    return true;
}

void AppNotificationCenter::postApplicationWillTerminate()
{
    Q_EMIT applicationWillTerminate();
}

void AppNotificationCenter::relayTermination(const QCoreApplication &application)
{
    // Each call adds another connection, so relaying the same application twice would emit twice
    // at quit.
    connect(&application, &QCoreApplication::aboutToQuit, this, &AppNotificationCenter::postApplicationWillTerminate);
}

} // namespace corvane
