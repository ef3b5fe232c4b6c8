#pragma once

#include <QUrl>

namespace corvane {

class BundleInfo;

// The service's REST root, read from the installation's APIBaseURL key.
struct APIConfiguration {
    QUrl baseURL;

    // Throw APIError::configuration with the sentence of the failed check.
    static APIConfiguration fromBundle(const BundleInfo &bundle);
    static APIConfiguration fromBaseURL(const QUrl &baseURL);

    // https, or plain http to a loopback address (by address, never by name):
    // the only transports the app sends a user's requests over.
    static bool isPrivateTransport(const QUrl &url);

    friend bool operator==(const APIConfiguration &, const APIConfiguration &) = default;
};

} // namespace corvane
