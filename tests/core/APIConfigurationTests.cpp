/*
 * Checks how the base URL is taken from a bundle and which URLs are accepted. One table drives a
 * single test: a case puts its value, or none, under one key of an in-memory bundle and calls
 * fromBundle, which either yields the URL or throws an APIError with an exact sentence. Text has
 * to be present and not blank, then absolute with a host, then either https or plain http to a
 * numeric loopback address.
 */
#include "core/APIConfiguration.h"
#include "core/APIError.h"
#include "platform/testing/InMemoryBundleInfo.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(APIConfigurationTest, ReadsAndChecksTheBaseURLFromTheBundle)
{
    const QString missing = QStringLiteral("APIBaseURL is missing from the application configuration.");
    const QString notAbsolute = QStringLiteral("API_BASE_URL must be an absolute URL.");
    const QString notPrivate = QStringLiteral("API_BASE_URL must use https unless its host is a loopback address.");
    struct Case {
        const char *name;
        // Separates a key that is absent (no value) from one that holds JSON of the wrong type,
        // such as the number 42. Both must fail with the same sentence as blank text.
        std::optional<QJsonValue> value;
        QString expectedURL; // empty: fails
        QString expectedError;
    };
    const QList<Case> cases = {
        {"trimmed", QJsonValue(QStringLiteral("  https://api.example.test/base \n")),
         QStringLiteral("https://api.example.test/base"), {}},
        {"absent", std::nullopt, {}, missing},
        {"not text", QJsonValue(42), {}, missing},
        {"empty", QJsonValue(QStringLiteral("")), {}, missing},
        {"blank", QJsonValue(QStringLiteral(" \n\t")), {}, missing},
        {"no scheme", QJsonValue(QStringLiteral("api.example.test/base")), {}, notAbsolute},
        {"no host", QJsonValue(QStringLiteral("https:///path")), {}, notAbsolute},
        // Tokens never cross a network in the clear.
        {"plain http to another host", QJsonValue(QStringLiteral("http://api.example.test")), {}, notPrivate},
        {"another scheme", QJsonValue(QStringLiteral("corvane-test://host")), {}, notPrivate},
        {"a name that only starts like a loopback address", QJsonValue(QStringLiteral("http://127.0.0.1.example.test")),
         {}, notPrivate},
        {"a name for this computer rather than its address", QJsonValue(QStringLiteral("http://localhost:3000")), {},
         notPrivate},
        {"another scheme on a loopback address", QJsonValue(QStringLiteral("ftp://127.0.0.1")), {}, notPrivate},
        {"https in capitals", QJsonValue(QStringLiteral("HTTPS://api.example.test")),
         QStringLiteral("https://api.example.test"), {}},
        {"plain http to the IPv4 loopback", QJsonValue(QStringLiteral("http://127.0.0.1:8080/base")),
         QStringLiteral("http://127.0.0.1:8080/base"), {}},
        {"plain http anywhere in 127/8", QJsonValue(QStringLiteral("http://127.8.9.10")),
         QStringLiteral("http://127.8.9.10"), {}},
        {"plain http to the IPv6 loopback", QJsonValue(QStringLiteral("http://[::1]:8080")),
         QStringLiteral("http://[::1]:8080"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject keys;
        if (c.value)
            keys.insert(QStringLiteral("APIBaseURL"), *c.value);
        const corvane::testing::InMemoryBundleInfo bundle(keys);
        // An empty expected URL marks a failing case, so a new row that should succeed must state
        // its URL or it is judged as a failure.
        if (c.expectedURL.isEmpty()) {
            try {
                APIConfiguration::fromBundle(bundle);
                // Reached only if nothing was thrown; without it, a bad value that was accepted
                // would pass the test silently.
                ADD_FAILURE() << "expected a configuration error";
            } catch (const APIError &error) {
                EXPECT_EQ(error, APIError::configuration(c.expectedError));
            }
        } else {
            EXPECT_EQ(APIConfiguration::fromBundle(bundle).baseURL, QUrl(c.expectedURL));
        }
    }
}
