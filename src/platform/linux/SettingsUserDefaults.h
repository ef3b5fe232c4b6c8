#pragma once

#include "platform/UserDefaults.h"

#include <QSettings>

namespace corvane {

// The preferences file of QSettings (organisation and application
// "Corvane"). QSettings reads "/" and "\" in a key as group separators, so
// keys are stored with "%", "/" and "\" percent-encoded and decoded again
// when listed: an id inside a key survives whatever it holds.
class SettingsUserDefaults final : public UserDefaults {
public:
    SettingsUserDefaults();
    // A given file, for tests and tools.
    explicit SettingsUserDefaults(const QString &iniPath);

    std::optional<QVariant> value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    QStringList keys() const override;

    static QString encodeKey(const QString &key);
    static QString decodeKey(const QString &stored);

private:
    mutable QSettings m_settings;
};

} // namespace corvane
