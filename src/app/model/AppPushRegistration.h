#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

class APIClient;
class AppNotificationCenter;
class BundleInfo;
class Generation;
class PushRegistrar;
class SessionProvider;

// What push registration takes from the application model, which owns or
// holds all of it and outlives the registration: the bundle's keys, the
// system's push permission and token delivery, its sign-out generation, and
// the client and the session (none when the configuration is incomplete).
struct AppPushRegistrationEnvironment {
    const BundleInfo &bundle;
    PushRegistrar &pushRegistrar;
    AppNotificationCenter &notificationCenter;
    const Generation &session;
    APIClient *apiClient = nullptr;
    SessionProvider *sessionProvider = nullptr;
};

// The push permission, asked once per run, and the device token's
// registration with the service for the signed-in user. The system's token
// is kept across sign-outs; what the service accepted belongs to one user. A
// reply that comes back after a sign-out writes nothing. Lives on the main
// thread; nothing here throws.
class AppPushRegistration final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppPushRegistration)

public:
    // The bundle's identifier, when its information keys name none.
    static inline const QString defaultBundleIdentifier = QStringLiteral("com.corvane.Corvane");

    explicit AppPushRegistration(AppPushRegistrationEnvironment environment, QObject *parent = nullptr);

    // "production" or "development", from the bundle's APNsEnvironment.
    QString apnsEnvironment() const;
    QString bundleIdentifier() const;
    // The system's push token (lower-case hex), and the one the service
    // accepted for the signed-in user.
    const std::optional<QString> &nativeDeviceToken() const { return m_nativeDeviceToken; }
    const std::optional<QString> &registeredNativeDeviceToken() const { return m_registeredNativeDeviceToken; }

    QCoro::Task<void> storeDeviceToken(QByteArray deviceToken);
    // Asks for permission once per run; the answer arrives later.
    void requestNativeNotificationRegistration();
    QCoro::Task<void> registerNativeDeviceToken();
    // Sign-out, while the session still holds: the service forgets this
    // user's token (a failure only leaves it stale there).
    QCoro::Task<void> unregisterNativeDeviceToken();

private:
    void handleDeviceTokenNotification(const QByteArray &deviceToken);
    void handleDeviceTokenFailure(const QString &error);
    QCoro::Task<void> answerNotificationAuthorization();
    void recordRegistration(const QString &outcome, const std::optional<QString> &detail = std::nullopt) const;

    AppPushRegistrationEnvironment m_environment;
    std::optional<QString> m_nativeDeviceToken;
    std::optional<QString> m_registeredNativeDeviceToken;
    std::optional<QString> m_nativeDeviceTokenRegistrationInFlight;
    bool m_nativeNotificationRegistrationRequested = false;
};

} // namespace corvane
