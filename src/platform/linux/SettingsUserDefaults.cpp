#include "SettingsUserDefaults.h"

#include <QUrl>

namespace corvane {

SettingsUserDefaults::SettingsUserDefaults()
    : m_settings(QSettings::UserScope, QStringLiteral("Corvane"), QStringLiteral("Corvane"))
{
}

SettingsUserDefaults::SettingsUserDefaults(const QString &iniPath)
    : m_settings(iniPath, QSettings::IniFormat)
{
}

QString SettingsUserDefaults::encodeKey(const QString &key)
{
    QString encoded;
    encoded.reserve(key.size());
    for (const QChar c : key) {
        if (c == u'%')
            encoded.append(u"%25");
        else if (c == u'/')
            encoded.append(u"%2F");
        else if (c == u'\\')
            encoded.append(u"%5C");
        else
            encoded.append(c);
    }
    return encoded;
}

QString SettingsUserDefaults::decodeKey(const QString &stored)
{
    QString decoded = stored;
    decoded.replace(QStringLiteral("%2F"), QStringLiteral("/"))
        .replace(QStringLiteral("%5C"), QStringLiteral("\\"))
        .replace(QStringLiteral("%25"), QStringLiteral("%"));
    return decoded;
}

std::optional<QVariant> SettingsUserDefaults::value(const QString &key) const
{
    const QString stored = encodeKey(key);
    if (!m_settings.contains(stored))
        return std::nullopt;
    return m_settings.value(stored);
}

void SettingsUserDefaults::setValue(const QString &key, const QVariant &value)
{
    m_settings.setValue(encodeKey(key), value);
}

void SettingsUserDefaults::remove(const QString &key)
{
    m_settings.remove(encodeKey(key));
}

QStringList SettingsUserDefaults::keys() const
{
    QStringList keys;
    for (const QString &stored : m_settings.allKeys())
        keys.append(decodeKey(stored));
    return keys;
}

} // namespace corvane
