/*
 * Answers lookups from a JSON object given at construction; a key holding JSON null still yields a
 * value, and only an absent key gives nullopt.
 */
#pragma once

#include "platform/BundleInfo.h"

#include <QJsonObject>

namespace corvane::testing {

class InMemoryBundleInfo final : public BundleInfo {
public:
    explicit InMemoryBundleInfo(QJsonObject values = {}) : m_values(std::move(values)) {}

    std::optional<QJsonValue> value(const QString &key) const override
    {
        const auto it = m_values.constFind(key);
        if (it == m_values.constEnd())
            return std::nullopt;
        return it.value();
    }

private:
    QJsonObject m_values;
};

} // namespace corvane::testing
