#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace corvane {

// The user's preferences store, with keys exactly as the features name them
// ("corvane.appearance", "corvane.cachedWorkspaces.<user id>"). Any text is a
// valid key, "/" included. Lives on the main thread.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<QVariant> value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    // Every stored key, for the passes that clear keys by prefix.
    virtual QStringList keys() const = 0;

    // Typed reads: none when the key is absent or holds another kind of value.
    std::optional<QString> string(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<double> number(const QString &key) const;
};

} // namespace corvane
