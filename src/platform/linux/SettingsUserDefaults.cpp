/*
 * Keeps preferences in one QSettings file. Both constructors narrow its permissions before the
 * first write; each later change encodes its key, updates QSettings and ends in save(), which
 * syncs at once. The first failed sync becomes a readable reason that goes to the handler, or
 * waits in m_unreportedFailure until one is set; failures after that stay silent.
 */
#include "SettingsUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>

#include <utility>

namespace corvane {

// Reads can fall back to QSettings' organisation-wide and system-wide files here, while writes go
// to the user's own; the constructor taking a path sees that file alone.
SettingsUserDefaults::SettingsUserDefaults()
    : m_settings(QSettings::UserScope, QStringLiteral("Corvane"), QStringLiteral("Corvane"))
{
    keepPrivate();
}

SettingsUserDefaults::SettingsUserDefaults(const QString &iniPath)
    : m_settings(iniPath, QSettings::IniFormat)
{
    keepPrivate();
}

// The file exists with mode 0600 before anything is written to it: the
// settings' saves replace it keeping that mode.
void SettingsUserDefaults::keepPrivate()
{
    const QFileInfo file(m_settings.fileName());
    const QString folder = file.absolutePath();
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Mode 0600 would take away the right to enter a folder, so one found at this path keeps its
    // mode.
    if (file.isDir())
        return;
    if (!file.exists()) {
        QFile create(file.absoluteFilePath());
        // Append keeps WriteOnly from truncating a file that another process created since the
        // check.
        if (!create.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
    }
    QFile::setPermissions(file.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner);
}

void SettingsUserDefaults::setSaveFailureHandler(std::function<void(const QString &reason)> handler)
{
    m_onSaveFailure = std::move(handler);
    if (m_onSaveFailure && m_unreportedFailure) {
        m_failureReported = true;
        m_onSaveFailure(*std::exchange(m_unreportedFailure, std::nullopt));
    }
}

void SettingsUserDefaults::save()
{
    m_settings.sync();
    if (m_settings.status() == QSettings::NoError || m_failureReported || m_unreportedFailure)
        return;
    const QString reason = failureReason();
    if (!m_onSaveFailure) {
        m_unreportedFailure = reason;
        return;
    }
    // Set before the call, so a handler that itself changes a setting is not called again from the
    // nested save().
    m_failureReported = true;
    m_onSaveFailure(reason);
}

// QSettings says only that it failed: the file system says why.
QString SettingsUserDefaults::failureReason() const
{
    const QFileInfo file(m_settings.fileName());
    if (file.isDir())
        return QStringLiteral("%1 is a folder.").arg(file.absoluteFilePath());
    // Opening for append leaves the content alone and yields the system's own error text. A full
    // disk still lets an existing file open, hence the separate space check.
    QFile probe(file.absoluteFilePath());
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Append))
        return QStringLiteral("%1: %2.").arg(file.absoluteFilePath(), probe.errorString());
    probe.close();
    const QStorageInfo storage(file.absolutePath());
    if (storage.isReadOnly())
        return QStringLiteral("%1 is on a read-only file system.").arg(file.absoluteFilePath());
    if (storage.bytesAvailable() == 0)
        return QStringLiteral("there is no space left for %1.").arg(file.absoluteFilePath());
    return QStringLiteral("%1 could not be written.").arg(file.absoluteFilePath());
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
    // "%25" must come last: the key "%2F" is stored as "%252F", which the first two steps leave
    // alone and the last turns back into "%2F". Decoded first, it would end as "/".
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
    save();
}

void SettingsUserDefaults::remove(const QString &key)
{
    // QSettings also removes whatever is grouped below a key, but encoded keys form no groups:
    // removing "a" leaves "a/b", stored as "a%2Fb".
    m_settings.remove(encodeKey(key));
    save();
}

QStringList SettingsUserDefaults::keys() const
{
    QStringList keys;
    for (const QString &stored : m_settings.allKeys())
        keys.append(decodeKey(stored));
    return keys;
}

} // namespace corvane
