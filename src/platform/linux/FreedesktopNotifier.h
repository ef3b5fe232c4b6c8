#pragma once

#include "platform/DesktopNotifier.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

class QDBusMessage;

namespace corvane {

class AppNotificationCenter;

// Desktop notifications through the session bus's notification service
// (org.freedesktop.Notifications): Notify with a "default" action, and the
// service's ActionInvoked and NotificationClosed signals. Every call is
// asynchronous. The body is escaped when the service reads markup, so text
// from the service or a user shows as it is. A signal counts only from the
// bus connection that took the notification, so no other program can open
// a task through it. A failure to show is logged (category "notifications")
// and the notification dropped.
//
// Holds the center by reference: the shell owns both and keeps the center
// alive longer. Lives on the main thread.
class FreedesktopNotifier final : public QObject, public DesktopNotifier {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FreedesktopNotifier)

public:
    explicit FreedesktopNotifier(AppNotificationCenter &center, QObject *parent = nullptr);
    // Talks to the notification service under another bus name (tests run
    // their own on the session bus).
    FreedesktopNotifier(AppNotificationCenter &center, QString serviceName, QObject *parent = nullptr);

    void show(const DesktopNotification &notification) override;

    // Notifications shown and neither activated nor closed yet: their
    // payloads are kept until then.
    qsizetype openNotificationCount() const { return m_shown.size(); }

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage &message);

private:
    struct Shown {
        QVariantMap payload;
        QString sender; // the unique bus name of the service that showed it
    };

    QCoro::Task<void> deliver(DesktopNotification notification);

    AppNotificationCenter &m_center;
    QString m_serviceName;
    QHash<uint, Shown> m_shown;
};

} // namespace corvane
