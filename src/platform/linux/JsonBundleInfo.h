#pragma once

#include "platform/BundleInfo.h"

#include <QJsonObject>

namespace corvane {

// Reads the information keys from Info.json. A missing or unreadable file
// gives no keys, so each reader reports its own key as missing.
class JsonBundleInfo final : public BundleInfo {
public:
    explicit JsonBundleInfo(const QString &path);

    // <program>/../share/corvane/Info.json of the installation (the build
    // tree is laid out the same way), or, when only that one exists, an
    // Info.json next to the program.
    static QString defaultPath();

    std::optional<QJsonValue> value(const QString &key) const override;

private:
    QJsonObject m_values;
};

} // namespace corvane
