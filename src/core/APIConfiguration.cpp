/*
 * Turns the configured REST root into a checked APIConfiguration, or throws. fromBundle() rejects
 * a value that is missing, blank or malformed, then hands the parsed URL to fromBaseURL(), which
 * checks scheme and host before the transport.
 */
#include "APIConfiguration.h"

#include "APIError.h"
#include "platform/BundleInfo.h"

#include <QHostAddress>

namespace corvane {

namespace {
const QString missingBaseURL = QStringLiteral("APIBaseURL is missing from the application configuration.");
const QString notAbsolute = QStringLiteral("API_BASE_URL must be an absolute URL.");
const QString notPrivate = QStringLiteral("API_BASE_URL must use https unless its host is a loopback address.");
} // namespace

// Plain http only to this computer, by address: a host name could resolve
// anywhere, and the requests carry the session's token.
bool APIConfiguration::isPrivateTransport(const QUrl &url)
{
    if (url.scheme() == u"https")
        return true;
    return url.scheme() == u"http" && QHostAddress(url.host()).isLoopback();
}

APIConfiguration APIConfiguration::fromBundle(const BundleInfo &bundle)
{
    const std::optional<QJsonValue> value = bundle.value(QStringLiteral("APIBaseURL"));
    if (!value || !value->isString())
        throw APIError::configuration(missingBaseURL);
    const QString text = value->toString().trimmed();
    if (text.isEmpty())
        throw APIError::configuration(missingBaseURL);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        throw APIError::configuration(missingBaseURL);
    return fromBaseURL(url);
}

APIConfiguration APIConfiguration::fromBaseURL(const QUrl &baseURL)
{
    // A text like "example/api" is a valid relative URL and passes isValid(), so it is stopped
    // only here.
    if (baseURL.scheme().isEmpty() || baseURL.host().isEmpty())
        throw APIError::configuration(notAbsolute);
    if (!isPrivateTransport(baseURL))
        throw APIError::configuration(notPrivate);
    return APIConfiguration{.baseURL = baseURL};
}

} // namespace corvane
