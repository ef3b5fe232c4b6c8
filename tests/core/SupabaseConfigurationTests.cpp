/*
 * Checks how a Supabase address and publishable key are read from bundle values and which pairs
 * are refused. Each table row becomes a JSON object, is wrapped in an in-memory bundle and goes to
 * fromBundle, which must either return the trimmed pair or throw an APIError of kind configuration
 * with one exact sentence. A second test goes through fromURL, which leaves the key untouched but
 * still refuses an address that has no scheme.
 */
#include "core/APIError.h"
#include "core/SupabaseConfiguration.h"
#include "platform/testing/InMemoryBundleInfo.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>

using namespace corvane;
using namespace corvane::testing;

namespace {

const QString missingURL = QStringLiteral("SupabaseURL is missing from the application configuration.");
const QString missingKey = QStringLiteral("SupabasePublishableKey is missing from the application configuration.");
const QString notAbsolute = QStringLiteral("SUPABASE_URL must be an absolute URL.");
// For a key that is a string but trims to nothing. An absent key, or one that is no string, gets
// missingKey instead, and exact text comparison keeps the two apart.
const QString emptyKey = QStringLiteral("SUPABASE_PUBLISHABLE_KEY is missing from the application configuration.");

struct BundleCase {
    const char *name;
    std::optional<QJsonValue> url; // none: the key is missing
    std::optional<QJsonValue> key;
    std::optional<QString> failure; // none: accepted
};

// Leaves an absent value out of the object rather than writing null, so the reader meets a name
// that really is missing.
QJsonObject bundleKeys(const BundleCase &c)
{
    QJsonObject keys;
    if (c.url)
        keys.insert(QStringLiteral("SupabaseURL"), *c.url);
    if (c.key)
        keys.insert(QStringLiteral("SupabasePublishableKey"), *c.key);
    return keys;
}

TEST(SupabaseConfigurationTest, ReadsTheBundleKeysAndRefusesAnIncompletePair)
{
    const QJsonValue url = QStringLiteral("https://project.example.co");
    const QJsonValue key = QStringLiteral("sb_publishable_abc");
    const BundleCase cases[] = {
        {"both present", url, key, std::nullopt},
        {"address and key with white space and line breaks", QStringLiteral("  https://project.example.co \n"),
         QStringLiteral("\t sb_publishable_abc\r\n"), std::nullopt},
        {"address without scheme or host", QStringLiteral("supabase"), key, notAbsolute},
        {"empty address", QStringLiteral(""), key, missingURL},
        {"address of spaces", QStringLiteral("   "), key, missingURL},
        {"address that is no text", QJsonValue(42), key, missingURL},
        {"address that does not parse", QStringLiteral("http://exa mple.com"), key, missingURL},
        {"key of white space only", url, QStringLiteral(" \n\t "), emptyKey},
        {"key missing", url, std::nullopt, missingKey},
        {"key that is no text", url, QJsonValue(true), missingKey},
        {"both missing", std::nullopt, std::nullopt, missingURL},
    };

    for (const BundleCase &c : cases) {
        SCOPED_TRACE(c.name);
        const InMemoryBundleInfo bundle(bundleKeys(c));
        if (!c.failure) {
            const SupabaseConfiguration configuration = SupabaseConfiguration::fromBundle(bundle);
            EXPECT_EQ(configuration.url, QUrl(QStringLiteral("https://project.example.co")));
            EXPECT_EQ(configuration.publishableKey, QStringLiteral("sb_publishable_abc"));
            continue;
        }
        try {
            SupabaseConfiguration::fromBundle(bundle);
            // Records the failure without throwing, so the handler below sees nothing but an
            // APIError from fromBundle.
            ADD_FAILURE() << "accepted";
        } catch (const APIError &error) {
            EXPECT_EQ(error.kind(), APIError::Kind::configuration);
            EXPECT_EQ(error.message(), *c.failure);
        }
    }
}

TEST(SupabaseConfigurationTest, KeepsAGivenKeyAsItIs)
{
    const SupabaseConfiguration configuration =
        SupabaseConfiguration::fromURL(QUrl(QStringLiteral("http://127.0.0.1:9/")), QStringLiteral(" key "));

    EXPECT_EQ(configuration.publishableKey, QStringLiteral(" key "));
    // This address has a host but no scheme, so a host alone is not enough to pass.
    EXPECT_THROW(SupabaseConfiguration::fromURL(QUrl(QStringLiteral("//host.only")), QStringLiteral("key")), APIError);
}

} // namespace
