#pragma once

#include "platform/AppNotificationCenter.h"
#include "platform/PushRegistrar.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace corvane::testing {

// Plays the system's push registration: a permission request waits until
// the test answers it (or is answered at once with `immediateAnswer`), and
// the test delivers the device token or the registration failure through
// the center, as the system would after registerForRemoteNotifications().
// Holds the center by reference: the test keeps it alive longer.
class FakePushRegistrar final : public QObject, public PushRegistrar {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FakePushRegistrar)

public:
    explicit FakePushRegistrar(AppNotificationCenter &center, QObject *parent = nullptr);

    QCoro::Task<NotificationAuthorization> requestAuthorization(NotificationAuthorizationOptions options) override;
    void registerForRemoteNotifications() override { ++registrationRequests; }

    // Answers every request that is waiting; returns how many there were.
    int answerAuthorization(const NotificationAuthorization &answer);
    int waitingAuthorizationCount() const { return m_waiting; }

    void deliverDeviceToken(const QByteArray &deviceToken) { m_center.postDeviceToken(deviceToken); }
    void failRegistration(const QString &error) { m_center.postRegistrationFailure(error); }

    QList<NotificationAuthorizationOptions> authorizationRequests;
    int registrationRequests = 0;
    std::optional<NotificationAuthorization> immediateAnswer;

Q_SIGNALS:
    void authorizationAnswered(const corvane::NotificationAuthorization &answer);

private:
    AppNotificationCenter &m_center;
    int m_waiting = 0;
};

} // namespace corvane::testing
