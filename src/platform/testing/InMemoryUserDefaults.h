/*
 * Keeps the defaults in a sorted map that lives and dies with the object, so a key never stored
 * gives none while a stored invalid QVariant still counts as present.
 */
#pragma once

#include "platform/UserDefaults.h"

#include <QMap>

namespace corvane::testing {

class InMemoryUserDefaults final : public UserDefaults {
public:
    std::optional<QVariant> value(const QString &key) const override
    {
        const auto it = m_values.constFind(key);
        if (it == m_values.constEnd())
            return std::nullopt;
        return it.value();
    }
    void setValue(const QString &key, const QVariant &value) override { m_values.insert(key, value); }
    void remove(const QString &key) override { m_values.remove(key); }
    // Ascending key order, as QMap sorts.
    QStringList keys() const override { return m_values.keys(); }

private:
    QMap<QString, QVariant> m_values;
};

} // namespace corvane::testing
