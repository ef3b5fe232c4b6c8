// Push notification permission and the device token's registration with
// the service.

#include "app/model/AppPushRegistration.h"

#include "app/model/AppModelWireRecords.h"
#include "core/APIClient.h"
#include "core/APIError.h"
#include "core/NativePerformanceLog.h"
#include "core/SessionProvider.h"
#include "platform/AppNotificationCenter.h"
#include "platform/BundleInfo.h"
#include "platform/Fence.h"
#include "platform/PushRegistrar.h"
#include "platform/Settle.h"
#include "platform/Text.h"

#include <QPointer>

namespace corvane {

namespace {
// Carries the system's device token to the service for the signed-in user. The notification
// center's signals bring in a token or a failure; storeDeviceToken() keeps the token as hex and
// registerNativeDeviceToken() posts it if there is a session. Three fields steer this: the token
// held, the one the service accepted and the one being sent. A token that comes before sign-in is
// only held, so registerNativeDeviceToken() has to be called again afterwards. Registration
// outcomes are logged, not returned to the caller.
const QString deviceTokenPath = QStringLiteral("/api/notifications/device-token");
const QString registerCaller = QStringLiteral("AppModel.registerNativeDeviceToken");

// Rethrows the stored exception to get its type back, so the pointer must not be null. The label
// leaves out the error's message: an HTTP 503 without a code gives "http-status=503 code=none".
// Anything that is not an APIError ends at the last return.
QString failureCategory(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const APIError &error) {
        switch (error.kind()) {
        case APIError::Kind::transport:
            return QStringLiteral("transport-error");
        case APIError::Kind::http:
            return QStringLiteral("http-status=") + QString::number(error.statusCode()) + QStringLiteral(" code=")
                + error.code().value_or(QStringLiteral("none"));
        case APIError::Kind::decoding:
            return QStringLiteral("decoding-error");
        case APIError::Kind::streamEndedWithoutContent:
            return QStringLiteral("stream-ended-without-content");
        case APIError::Kind::invalidURL:
            return QStringLiteral("invalid-url");
        case APIError::Kind::invalidResponse:
            return QStringLiteral("invalid-response");
        case APIError::Kind::configuration:
            return QStringLiteral("configuration-error");
        }
    } catch (...) {
    }
    return QStringLiteral("unexpected-error");
}

// Two lowercase digits per byte, so the bytes 0A FF become "0aff". Empty input gives an empty
// string, which storeDeviceToken() relies on to reject it.
QString hexToken(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}
} // namespace

AppPushRegistration::AppPushRegistration(AppPushRegistrationEnvironment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
    // Connected with this part as the context: nothing is delivered once it
    // is gone, and posts from other threads arrive queued on the main thread.
    AppNotificationCenter &center = m_environment.notificationCenter;
    connect(&center, &AppNotificationCenter::didRegisterForRemoteNotifications, this,
            &AppPushRegistration::handleDeviceTokenNotification);
    connect(&center, &AppNotificationCenter::didFailToRegisterForRemoteNotifications, this,
            &AppPushRegistration::handleDeviceTokenFailure);
}

// Case and surrounding spaces don't matter: " Production " counts as production. A missing value,
// a non-string or any other text means development.
QString AppPushRegistration::apnsEnvironment() const
{
    const std::optional<QJsonValue> value = m_environment.bundle.value(QStringLiteral("APNsEnvironment"));
    if (value && value->isString() && text::trimmed(value->toString()).toLower() == u"production")
        return QStringLiteral("production");
    return QStringLiteral("development");
}

QString AppPushRegistration::bundleIdentifier() const
{
    const std::optional<QJsonValue> value = m_environment.bundle.value(QStringLiteral("CFBundleIdentifier"));
    if (value && value->isString() && !value->toString().isEmpty())
        return value->toString();
    return defaultBundleIdentifier;
}

void AppPushRegistration::recordRegistration(const QString &outcome, const std::optional<QString> &detail) const
{
    NativePerformanceLog::nativeNotificationRegistration(apnsEnvironment(), outcome, detail);
}

void AppPushRegistration::handleDeviceTokenNotification(const QByteArray &deviceToken)
{
    // Started, never awaited: storeDeviceToken() never throws.
    storeDeviceToken(deviceToken);
}

void AppPushRegistration::handleDeviceTokenFailure(const QString &error)
{
    recordRegistration(QStringLiteral("apns-registration-failed"), error);
}

QCoro::Task<void> AppPushRegistration::storeDeviceToken(QByteArray deviceToken)
{
    const QString token = hexToken(deviceToken);
    if (token.isEmpty()) {
        recordRegistration(QStringLiteral("empty-device-token"));
        co_return;
    }
    // Kept before the attempt to register, so a token that can't be sent yet is there for a later
    // call.
    m_nativeDeviceToken = token;
    co_await registerNativeDeviceToken();
}

// May be called repeatedly: without a token it does nothing, and a token already accepted or on
// its way is not sent twice.
QCoro::Task<void> AppPushRegistration::registerNativeDeviceToken()
{
    if (!m_nativeDeviceToken)
        co_return;
    APIClient *client = m_environment.apiClient;
    if (!client || !m_environment.sessionProvider) {
        recordRegistration(QStringLiteral("api-unavailable"));
        co_return;
    }
    // Made before the first wait, so it stands for the session in which the call began.
    const Fence fence(this, m_environment.session);
    const bool hasSession = co_await m_environment.sessionProvider->hasSession();
    // The fence is asked first, so no member is read when it no longer holds. The token is tested
    // again because it may have changed during the wait.
    if (!fence.holds() || !m_nativeDeviceToken)
        co_return;
    if (!hasSession) {
        recordRegistration(QStringLiteral("waiting-for-authentication"));
        co_return;
    }
    const QString token = *m_nativeDeviceToken;
    // Nothing waits between this test and the mark below, so of two calls that both waited for the
    // session with "0aff", the first sets the mark and the second returns here.
    if (m_registeredNativeDeviceToken == token || m_nativeDeviceTokenRegistrationInFlight == token)
        co_return;

    m_nativeDeviceTokenRegistrationInFlight = token;
    const NativeDeviceTokenRequest body{.deviceToken = token, .environment = apnsEnvironment(),
                                        .bundleId = bundleIdentifier()};
    RequestOptions options{.caller = registerCaller};
    const std::exception_ptr failure =
        (co_await settle(client->postJSON<NativeDeviceTokenResponse>(deviceTokenPath, body, std::move(options))))
            .failure();
    // A reply that comes back after a sign-out belongs to nobody.
    if (!fence.holds())
        co_return;
    if (failure) {
        recordRegistration(QStringLiteral("device-registration-failed"), failureCategory(failure));
    } else {
        // Set on success only; after a failure the next call sends the token again.
        m_registeredNativeDeviceToken = token;
        recordRegistration(QStringLiteral("device-registered"));
    }
    // A newer token may have taken the mark during the wait: if "bb" started while "aa" was being
    // sent, the reply for "aa" must leave the mark of "bb" alone.
    if (m_nativeDeviceTokenRegistrationInFlight == token)
        m_nativeDeviceTokenRegistrationInFlight.reset();
}

// Asks once: the flag is set before the request starts, so calls made while the prompt is open are
// dropped, and a refusal does not clear it.
void AppPushRegistration::requestNativeNotificationRegistration()
{
    if (m_nativeNotificationRegistrationRequested)
        return;
    m_nativeNotificationRegistrationRequested = true;
    // Started, never awaited: the answer may take as long as the user does.
    answerNotificationAuthorization();
}

QCoro::Task<void> AppPushRegistration::answerNotificationAuthorization()
{
    const QPointer<AppPushRegistration> self(this);
    PushRegistrar &registrar = m_environment.pushRegistrar;
    const NotificationAuthorization answer = co_await registrar.requestAuthorization(
        NotificationAuthorizationOption::alert | NotificationAuthorizationOption::sound
        | NotificationAuthorizationOption::badge);
    if (!self)
        co_return;
    // The error and the grant are read separately, so a failed request without a grant logs
    // "permission-request-failed" and then "permission-denied".
    if (answer.error)
        recordRegistration(QStringLiteral("permission-request-failed"), answer.error);
    if (answer.granted) {
        recordRegistration(QStringLiteral("permission-granted"));
        registrar.registerForRemoteNotifications();
    } else {
        recordRegistration(QStringLiteral("permission-denied"));
    }
}

QCoro::Task<void> AppPushRegistration::unregisterNativeDeviceToken()
{
    if (!m_nativeDeviceToken || !m_environment.apiClient)
        co_return;
    // A plain pointer guard instead of a Fence: the local reset below has to happen even if the
    // session ends during the wait.
    const QPointer<AppPushRegistration> self(this);
    const NativeDeviceTokenRequest body{.deviceToken = *m_nativeDeviceToken, .environment = apnsEnvironment(),
                                        .bundleId = bundleIdentifier()};
    // A refusal changes nothing here: the service forgets stale tokens by
    // itself, and locally the registration is gone.
    co_await settle(m_environment.apiClient->deleteJSON<QJsonValue>(deviceTokenPath, body));
    if (!self)
        co_return;
    // The system's token stays: the next sign-in in this run registers it
    // again. Only what the service accepted for this user is forgotten.
    m_registeredNativeDeviceToken.reset();
    // A request stopped by its fence leaves its mark set. If it stayed, registering the same token
    // after the next sign-in would look already under way and be skipped.
    m_nativeDeviceTokenRegistrationInFlight.reset();
}

} // namespace corvane
