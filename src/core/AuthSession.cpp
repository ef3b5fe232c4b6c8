#include "AuthSession.h"

#include "AuthError.h"

#include <QJsonValue>

#include <cmath>

namespace corvane {

namespace {

QString requiredText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().isEmpty())
        throw AuthError::invalidResponse(QStringLiteral("%1 is missing.").arg(key));
    return value.toString();
}

std::chrono::seconds wholeSeconds(double seconds, const QString &key)
{
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e12)
        throw AuthError::invalidResponse(QStringLiteral("%1 is out of range.").arg(key));
    return std::chrono::seconds(static_cast<qint64>(seconds));
}

} // namespace

AuthUser AuthUser::fromJSON(const QJsonObject &object)
{
    const QUuid id = QUuid::fromString(requiredText(object, QStringLiteral("id")));
    if (id.isNull())
        throw AuthError::invalidResponse(QStringLiteral("id is not a UUID."));
    AuthUser user{.id = id};
    const QJsonValue email = object.value(QStringLiteral("email"));
    if (email.isString() && !email.toString().isEmpty())
        user.email = email.toString();
    return user;
}

QJsonObject AuthUser::toJSON() const
{
    QJsonObject object{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces)}};
    if (email)
        object.insert(QStringLiteral("email"), *email);
    return object;
}

AuthSession AuthSession::fromJSON(const QJsonObject &object, Clock::time_point now)
{
    AuthSession session{.accessToken = requiredText(object, QStringLiteral("access_token")),
                        .refreshToken = requiredText(object, QStringLiteral("refresh_token"))};
    const QJsonValue tokenType = object.value(QStringLiteral("token_type"));
    session.tokenType = tokenType.isString() ? tokenType.toString() : QStringLiteral("bearer");

    const QJsonValue expiresAt = object.value(QStringLiteral("expires_at"));
    const QJsonValue expiresIn = object.value(QStringLiteral("expires_in"));
    if (expiresAt.isDouble()) {
        session.expiresAt = Clock::time_point(wholeSeconds(expiresAt.toDouble(), QStringLiteral("expires_at")));
    } else if (expiresIn.isDouble()) {
        session.expiresAt = std::chrono::time_point_cast<std::chrono::seconds>(now)
            + wholeSeconds(expiresIn.toDouble(), QStringLiteral("expires_in"));
    } else {
        throw AuthError::invalidResponse(QStringLiteral("expires_at is missing."));
    }

    const QJsonValue user = object.value(QStringLiteral("user"));
    if (!user.isObject())
        throw AuthError::invalidResponse(QStringLiteral("user is missing."));
    session.user = AuthUser::fromJSON(user.toObject());
    return session;
}

QJsonObject AuthSession::toJSON() const
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(expiresAt.time_since_epoch()).count();
    return QJsonObject{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("token_type"), tokenType},
        {QStringLiteral("expires_at"), static_cast<double>(seconds)},
        {QStringLiteral("user"), user.toJSON()},
    };
}

} // namespace corvane
