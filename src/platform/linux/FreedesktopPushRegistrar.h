#pragma once

#include "platform/PushRegistrar.h"

#include <QString>

namespace corvane {

// Linux has no remote push service. Permission counts as granted when the
// desktop's notification service (org.freedesktop.Notifications on the
// session bus) answers, since local notifications are then shown; the bus's
// error is the answer's error when it does not. Registering for remote
// notifications does nothing: no device token ever arrives.
class FreedesktopPushRegistrar final : public PushRegistrar {
public:
    FreedesktopPushRegistrar();
    // Asks the notification service under another bus name (tests run their
    // own on the session bus).
    explicit FreedesktopPushRegistrar(QString serviceName);

    QCoro::Task<NotificationAuthorization> requestAuthorization(NotificationAuthorizationOptions options) override;
    void registerForRemoteNotifications() override {}

private:
    QString m_serviceName;
};

} // namespace corvane
