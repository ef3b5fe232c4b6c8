/*
 * Turns the installation's two settings into a checked backend configuration, or throws
 * APIError::configuration. fromBundle() checks that both are strings, trims them and hands them to
 * fromURL(), whose own checks also cover callers that already hold an address and a key.
 */
#include "SupabaseConfiguration.h"

#include "APIError.h"
#include "platform/BundleInfo.h"
#include "platform/Text.h"

namespace corvane {

namespace {
const QString urlKey = QStringLiteral("SupabaseURL");
const QString publishableKeyKey = QStringLiteral("SupabasePublishableKey");

const QString missingURL = QStringLiteral("SupabaseURL is missing from the application configuration.");
const QString missingKey = QStringLiteral("SupabasePublishableKey is missing from the application configuration.");
const QString notAbsolute = QStringLiteral("SUPABASE_URL must be an absolute URL.");
const QString emptyKey = QStringLiteral("SUPABASE_PUBLISHABLE_KEY is missing from the application configuration.");
} // namespace

SupabaseConfiguration SupabaseConfiguration::fromBundle(const BundleInfo &bundle)
{
    const std::optional<QJsonValue> urlValue = bundle.value(urlKey);
    if (!urlValue || !urlValue->isString())
        throw APIError::configuration(missingURL);
    const QString urlText = text::trimmed(urlValue->toString());
    // StrictMode rejects a malformed address instead of repairing it.
    const QUrl url(urlText, QUrl::StrictMode);
    // A relative address such as "backend/auth" is valid to QUrl and passes here; fromURL() then
    // refuses it for its empty scheme.
    if (urlText.isEmpty() || !url.isValid())
        throw APIError::configuration(missingURL);

    const std::optional<QJsonValue> keyValue = bundle.value(publishableKeyKey);
    if (!keyValue || !keyValue->isString())
        throw APIError::configuration(missingKey);
    return fromURL(url, text::trimmed(keyValue->toString()));
}

SupabaseConfiguration SupabaseConfiguration::fromURL(const QUrl &url, const QString &publishableKey)
{
    if (url.scheme().isEmpty() || url.host().isEmpty())
        throw APIError::configuration(notAbsolute);
    // Trimmed only for the test: a key of blanks is refused, but an accepted key is stored
    // unchanged.
    if (text::trimmed(publishableKey).isEmpty())
        throw APIError::configuration(emptyKey);
    return SupabaseConfiguration{.url = url, .publishableKey = publishableKey};
}

} // namespace corvane
