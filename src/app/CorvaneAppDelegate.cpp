/*
 * Passes push registration results and opened notifications straight to the notification center.
 * It holds the center by reference, so the center must outlive it.
 */
#include "app/CorvaneAppDelegate.h"

#include "platform/AppNotificationCenter.h"

namespace corvane {

CorvaneAppDelegate::CorvaneAppDelegate(AppNotificationCenter &center) : m_center(center) {}

void CorvaneAppDelegate::didRegisterForRemoteNotifications(const QByteArray &deviceToken)
{
    m_center.postDeviceToken(deviceToken);
}

void CorvaneAppDelegate::didFailToRegisterForRemoteNotifications(const QString &description)
{
    m_center.postRegistrationFailure(description);
}

CorvaneAppDelegate::PresentationOptions CorvaneAppDelegate::willPresentNotification()
{
    // The list option is left out.
    return PresentationOption::badge | PresentationOption::sound | PresentationOption::banner;
}

void CorvaneAppDelegate::didReceiveNotificationResponse(const QVariantMap &payload,
                                                        const std::function<void()> &completion)
{
    m_center.postOpenedNotification(payload);
    // Calling an empty std::function throws, so the completion is optional for callers. It runs
    // after the post.
    if (completion)
        completion();
}

} // namespace corvane
