/*
 * Converts sessions and their users between JSON objects and typed values. AuthSession::fromJSON
 * checks the fields one after another and throws at the first unusable one, so a caller gets a
 * complete session or none. Both forms of expiry pass through instantFromSeconds, which keeps the
 * result within the clock's range. toJSON writes the expiry as an absolute time, so reading its
 * output back does not depend on the `now` that is passed in.
 */
#include "AuthSession.h"

#include "AuthError.h"

#include <QJsonValue>

#include <cmath>

namespace corvane {

namespace {

// An absent key yields an undefined value, which is not a string, so absent, null, numeric and
// empty members all end in the same error. That error names the key but not the value, which may
// be a token.
QString requiredText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().isEmpty())
        throw AuthError::invalidResponse(QStringLiteral("%1 is missing.").arg(key));
    return value.toString();
}

// Turns an empty result into an error that names the member the number came from.
AuthSession::Clock::time_point expiry(double seconds, const QString &key)
{
    const std::optional<AuthSession::Clock::time_point> instant = AuthSession::instantFromSeconds(seconds);
    if (!instant)
        throw AuthError::invalidResponse(QStringLiteral("%1 is out of range.").arg(key));
    return *instant;
}

} // namespace

std::optional<AuthSession::Clock::time_point> AuthSession::instantFromSeconds(double seconds)
{
    // Compared as doubles first: converting one outside qint64 is undefined.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > static_cast<double>(latestInstant.count()))
        return std::nullopt;
    // The cast drops a fraction: 1.9 becomes 1 second.
    return Clock::time_point(std::chrono::seconds(static_cast<qint64>(seconds)));
}

AuthUser AuthUser::fromJSON(const QJsonObject &object)
{
    const QUuid id = QUuid::fromString(requiredText(object, QStringLiteral("id")));
    // fromString returns the null UUID for text it cannot parse, so this one test rejects
    // malformed text and the all-zero UUID alike.
    if (id.isNull())
        throw AuthError::invalidResponse(QStringLiteral("id is not a UUID."));
    AuthUser user{.id = id};
    const QJsonValue email = object.value(QStringLiteral("email"));
    // The address is optional: an absent, null or empty one leaves the field without a value
    // instead of failing the whole session.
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
    // expires_at wins when both are present. One sent as text is not a double, so it is passed
    // over in favour of expires_in.
    if (expiresAt.isDouble()) {
        session.expiresAt = expiry(expiresAt.toDouble(), QStringLiteral("expires_at"));
    } else if (expiresIn.isDouble()) {
        // Whole seconds from now, summed as doubles so that no count overflows.
        const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        // With the clock at 1000.7 s and expires_in 3600.9, this is 1000 + 3600 = 4600. A negative
        // expires_in passes while the sum is not below 0, and gives a session that has already
        // expired.
        session.expiresAt = expiry(static_cast<double>(nowSeconds) + std::trunc(expiresIn.toDouble()),
                                   QStringLiteral("expires_in"));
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
    // Fractions of a second are lost here. Sessions from fromJSON hold whole seconds already, so
    // their expiry survives the round trip unchanged.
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
