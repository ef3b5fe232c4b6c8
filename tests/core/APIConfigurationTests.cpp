#include "core/APIConfiguration.h"
#include "core/APIError.h"
#include "platform/testing/InMemoryBundleInfo.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(APIConfigurationTest, ReadsAndChecksTheBaseURLFromTheBundle)
{
    const QString missing = QStringLiteral("APIBaseURL is missing from the application configuration.");
    const QString notAbsolute = QStringLiteral("API_BASE_URL must be an absolute URL.");
    struct Case {
        const char *name;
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
        {"any scheme with a host", QJsonValue(QStringLiteral("corvane-test://host")),
         QStringLiteral("corvane-test://host"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject keys;
        if (c.value)
            keys.insert(QStringLiteral("APIBaseURL"), *c.value);
        const corvane::testing::InMemoryBundleInfo bundle(keys);
        if (c.expectedURL.isEmpty()) {
            try {
                APIConfiguration::fromBundle(bundle);
                ADD_FAILURE() << "expected a configuration error";
            } catch (const APIError &error) {
                EXPECT_EQ(error, APIError::configuration(c.expectedError));
            }
        } else {
            EXPECT_EQ(APIConfiguration::fromBundle(bundle).baseURL, QUrl(c.expectedURL));
        }
    }
}
