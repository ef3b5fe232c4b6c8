#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>

namespace corvane {

// The signed-in user as the authentication backend describes them.
struct AuthUser {
    QUuid id;
    std::optional<QString> email;

    // From the backend's user object; throws AuthError::invalidResponse.
    static AuthUser fromJSON(const QJsonObject &object);
    QJsonObject toJSON() const;

    friend bool operator==(const AuthUser &, const AuthUser &) = default;
};

// A session of the authentication backend. Both tokens are secrets: they
// travel only in requests to the backend and in the keychain item.
struct AuthSession {
    using Clock = std::chrono::system_clock;

    // The latest instant taken from the backend or the keychain, the start of
    // the year 2200: the clock counts nanoseconds in 64 bits, which overflow
    // past the year 2262, and an instant far in the future must leave room
    // for arithmetic with the current one.
    static constexpr std::chrono::seconds latestInstant{7'258'118'400};
    // Seconds since 1970 as an instant of the clock; none when not finite or
    // outside 1970 to latestInstant.
    static std::optional<Clock::time_point> instantFromSeconds(double seconds);

    QString accessToken;
    QString refreshToken;
    QString tokenType;
    Clock::time_point expiresAt;
    AuthUser user;

    // Whether at least `margin` of validity remains at `now`.
    bool isValidFor(std::chrono::seconds margin, Clock::time_point now) const { return expiresAt - now >= margin; }

    // From the backend's token reply, or from the stored item (the same
    // shape). An expiry given only as expires_in counts from `now`. Throws
    // AuthError::invalidResponse, also for an expiry outside the range of
    // instantFromSeconds.
    static AuthSession fromJSON(const QJsonObject &object, Clock::time_point now);
    QJsonObject toJSON() const;

    friend bool operator==(const AuthSession &, const AuthSession &) = default;
};

// What sign-up yields: a session when the account is usable at once, else the
// user alone, waiting for the confirmation of their e-mail address.
struct AuthSignUpResponse {
    std::optional<AuthSession> session;
    AuthUser user;

    friend bool operator==(const AuthSignUpResponse &, const AuthSignUpResponse &) = default;
};

} // namespace corvane
