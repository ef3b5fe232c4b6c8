#pragma once

#include <QString>
#include <QUrl>

namespace corvane {

class BundleInfo;

// The hosted authentication backend: its address and publishable key, read
// from the installation's SupabaseURL and SupabasePublishableKey keys.
struct SupabaseConfiguration {
    QUrl url;
    QString publishableKey;

    // Throw APIError::configuration with the sentence of the first failed
    // check: the address first, then the key.
    static SupabaseConfiguration fromBundle(const BundleInfo &bundle);
    // Keeps the key as given; fromBundle has trimmed it already.
    static SupabaseConfiguration fromURL(const QUrl &url, const QString &publishableKey);

    friend bool operator==(const SupabaseConfiguration &, const SupabaseConfiguration &) = default;
};

} // namespace corvane
