#pragma once

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace corvane {

class AppNotificationCenter;

// What the system tells the program about push registration and the
// notifications the user opens, relayed as the program's in-process
// notifications and nothing else: it keeps no state, makes no request and
// does not know the model, which observes the center.
class CorvaneAppDelegate final {
public:
    enum class PresentationOption { badge = 0x1, sound = 0x2, banner = 0x4, list = 0x8 };
    Q_DECLARE_FLAGS(PresentationOptions, PresentationOption)

    explicit CorvaneAppDelegate(AppNotificationCenter &center);

    void didRegisterForRemoteNotifications(const QByteArray &deviceToken);
    void didFailToRegisterForRemoteNotifications(const QString &description);
    // A notification arriving while the app is in front still shows as a
    // banner, with its sound and badge.
    static PresentationOptions willPresentNotification();
    // The user opened a delivered notification: posts it when its payload
    // names a task, then calls `completion`, exactly once on every path.
    void didReceiveNotificationResponse(const QVariantMap &payload, const std::function<void()> &completion);

private:
    AppNotificationCenter &m_center;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CorvaneAppDelegate::PresentationOptions)

} // namespace corvane
