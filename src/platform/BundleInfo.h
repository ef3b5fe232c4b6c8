#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace corvane {

// The installation's information keys (APIBaseURL, SupabaseURL, ...).
class BundleInfo {
public:
    virtual ~BundleInfo() = default;

    // The value stored for the key, or none when the key is absent.
    virtual std::optional<QJsonValue> value(const QString &key) const = 0;
};

} // namespace corvane
