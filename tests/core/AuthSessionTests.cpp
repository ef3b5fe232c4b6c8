/*
 * Checks how AuthSession::fromJSON turns the expiry in a token reply into a point in time. Both
 * tests take the same base reply, add one expiry member to it and pass a fixed current time, so
 * results are exact and do not depend on the real clock. The first table holds values that must
 * convert, the second values that must be refused with an AuthError naming the member.
 */
#include "core/AuthError.h"
#include "core/AuthSession.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

using Clock = AuthSession::Clock;

const Clock::time_point now{std::chrono::seconds(1'700'000'000)};

// Complete except for an expiry, which each case adds as either expires_at or expires_in.
QJsonObject tokenReply()
{
    return QJsonObject{{QStringLiteral("access_token"), QStringLiteral("access")},
                       {QStringLiteral("refresh_token"), QStringLiteral("refresh")},
                       {QStringLiteral("token_type"), QStringLiteral("bearer")},
                       {QStringLiteral("user"),
                        QJsonObject{{QStringLiteral("id"), QStringLiteral("8f0c5e1a-3c1b-4d55-9a4e-0f1d2c3b4a59")}}}};
}

TEST(AuthSessionTest, TakesTheExpiryAsAnInstantOrACountFromNow)
{
    // An expires_at counts seconds from 1970, and 0 is a real instant, not a missing value. An
    // expires_in is added to the given time with its fraction dropped, so 59.9 gives now + 59 s.
    const struct {
        const char *name;
        QString member;
        double value;
        Clock::time_point expiresAt;
    } cases[] = {
        {"expires_at", QStringLiteral("expires_at"), 1'700'003'600, now + 3600s},
        {"expires_at at the epoch", QStringLiteral("expires_at"), 0, Clock::time_point{}},
        {"expires_in", QStringLiteral("expires_in"), 3600, now + 3600s},
        {"expires_in of a fraction", QStringLiteral("expires_in"), 59.9, now + 59s},
        {"expires_at in the year 2199", QStringLiteral("expires_at"), 7'258'000'000, Clock::time_point{std::chrono::seconds(7'258'000'000)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject reply = tokenReply();
        reply.insert(c.member, c.value);

        EXPECT_EQ(AuthSession::fromJSON(reply, now).expiresAt, c.expiresAt);
    }
}

// Past about the year 2262 a count of nanoseconds since 1970 overflows.
TEST(AuthSessionTest, RefusesAnExpiryTheClockCannotHold)
{
    // Signed 64-bit nanoseconds reach about 9.22e9 seconds either side of 1970, so 1e10 is already
    // too large. The count itself must fit as well: now - 1e10 s would be about -8.3e9 and in
    // range, yet an expires_in of -1e10 is refused.
    const struct {
        const char *name;
        QString member;
        double value;
    } cases[] = {
        {"expires_at in the year 2286", QStringLiteral("expires_at"), 1e10},
        {"expires_at of 1e12", QStringLiteral("expires_at"), 1e12},
        {"expires_at past any 64-bit count", QStringLiteral("expires_at"), 1e19},
        {"expires_at before 1970", QStringLiteral("expires_at"), -1e10},
        {"expires_in of 1e10", QStringLiteral("expires_in"), 1e10},
        {"expires_in of -1e10", QStringLiteral("expires_in"), -1e10},
        {"expires_in past any 64-bit count", QStringLiteral("expires_in"), 1e300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject reply = tokenReply();
        reply.insert(c.member, c.value);

        try {
            AuthSession::fromJSON(reply, now);
            ADD_FAILURE() << "accepted";
        } catch (const AuthError &error) {
            EXPECT_EQ(error.kind(), AuthError::Kind::invalidResponse);
            // The sentence names the member at fault, so each case also proves that the right one
            // was blamed.
            EXPECT_EQ(error.errorDescription(),
                      QStringLiteral("The authentication service sent a reply that could not be read: %1 is out of range.")
                          .arg(c.member));
        }
    }
}

} // namespace
