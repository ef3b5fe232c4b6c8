#pragma once

#include <QCoro/QCoroTask>
#include <QFlags>
#include <QString>

#include <optional>

namespace corvane {

enum class NotificationAuthorizationOption {
    alert = 0x1,
    sound = 0x2,
    badge = 0x4,
};
Q_DECLARE_FLAGS(NotificationAuthorizationOptions, NotificationAuthorizationOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(NotificationAuthorizationOptions)

// The answer to a request for permission to show notifications.
struct NotificationAuthorization {
    bool granted = false;
    // The failure's description when the request itself failed; the
    // permission is then not granted either.
    std::optional<QString> error;

    friend bool operator==(const NotificationAuthorization &, const NotificationAuthorization &) = default;
};

// Permission to notify the user, and registration of this installation with
// the system's push service. The device token, or the reason there is none,
// arrives later as "corvane.didRegisterForRemoteNotifications" on the
// program's AppNotificationCenter, never as a result here. Called on the main
// thread.
class PushRegistrar {
public:
    virtual ~PushRegistrar() = default;

    // Asks for permission; the answer may take as long as the user does.
    // Never throws: a failure is an answer with an error.
    virtual QCoro::Task<NotificationAuthorization> requestAuthorization(NotificationAuthorizationOptions options) = 0;

    // Asks the system for a device token. Returns at once.
    virtual void registerForRemoteNotifications() = 0;
};

} // namespace corvane
