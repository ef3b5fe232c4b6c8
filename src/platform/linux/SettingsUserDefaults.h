#pragma once

#include "platform/UserDefaults.h"

#include <QSettings>

#include <functional>
#include <optional>

namespace corvane {

// The preferences file of QSettings (organisation and application
// "Corvane"). QSettings reads "/" and "\" in a key as group separators, so
// keys are stored with "%", "/" and "\" percent-encoded and decoded again
// when listed: an id inside a key survives whatever it holds.
//
// The file is the user's alone (0600, in a folder of mode 0700 when the
// store made it). Each change is written at once; when the file cannot be
// written (a read-only or full home folder) the failure handler hears why,
// once, rather than the change being dropped without a word.
class SettingsUserDefaults final : public UserDefaults {
public:
    SettingsUserDefaults();
    // A given file, for tests and tools.
    explicit SettingsUserDefaults(const QString &iniPath);

    // Called once, with the reason in words, on the first change that could
    // not be saved (at once when one failed before the handler was set).
    void setSaveFailureHandler(std::function<void(const QString &reason)> handler);

    std::optional<QVariant> value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    QStringList keys() const override;

    static QString encodeKey(const QString &key);
    static QString decodeKey(const QString &stored);

private:
    void keepPrivate();
    void save();
    QString failureReason() const;

    mutable QSettings m_settings;
    std::function<void(const QString &)> m_onSaveFailure;
    std::optional<QString> m_unreportedFailure;
    bool m_failureReported = false;
};

} // namespace corvane
