#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QCoreApplication;

namespace corvane {

// The program's in-process notifications: what the system reports about
// push registration and opened notifications, and the application's end,
// relayed to the application model without either side knowing the other.
// One instance lives as long as the program; the shell owns it and hands it
// to those that post or observe.
//
// Each signal stands for one named notification:
// - "corvane.didRegisterForRemoteNotifications": didRegisterForRemoteNotifications
//   with the device token bytes, or didFailToRegisterForRemoteNotifications
//   with the failure's description when there is no token;
// - "corvane.remoteNotificationOpened": remoteNotificationOpened with the user
//   info "taskId" and, when known, "workspaceId" (both text);
// - the application's termination: applicationWillTerminate.
//
// Posts may come from any thread: an observer on the main thread connected
// the default way receives them queued on the main thread.
class AppNotificationCenter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppNotificationCenter)

public:
    explicit AppNotificationCenter(QObject *parent = nullptr);

    void postDeviceToken(const QByteArray &deviceToken);
    void postRegistrationFailure(const QString &error);
    // Reads the payload of a notification the user opened and posts
    // "corvane.remoteNotificationOpened" when it names a task
    // (OpenedTaskNotification::fromPayload); otherwise posts nothing.
    // Returns whether it posted.
    bool postOpenedNotification(const QVariantMap &payload);
    void postApplicationWillTerminate();

    // Posts applicationWillTerminate when the application is about to quit.
    void relayTermination(const QCoreApplication &application);

Q_SIGNALS:
    void didRegisterForRemoteNotifications(const QByteArray &deviceToken);
    void didFailToRegisterForRemoteNotifications(const QString &error);
    void remoteNotificationOpened(const QVariantMap &userInfo);
    void applicationWillTerminate();
};

} // namespace corvane
