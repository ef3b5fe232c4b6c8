/*
 * Loads a JSON object from a file once, at construction, and answers key lookups from memory, so
 * later changes to the file go unnoticed.
 */
#include "JsonBundleInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace corvane {

JsonBundleInfo::JsonBundleInfo(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Malformed JSON gives a null document, which is no object, so m_values stays empty just as it
    // does when the file cannot be opened.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (document.isObject())
        m_values = document.object();
}

QString JsonBundleInfo::defaultPath()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString installed = QDir::cleanPath(programDir.filePath(QStringLiteral("../share/corvane/Info.json")));
    const QString besideProgram = programDir.filePath(QStringLiteral("Info.json"));
    // Neither there: the installation's, the place to put one.
    if (!QFileInfo::exists(installed) && QFileInfo::exists(besideProgram))
        return besideProgram;
    return installed;
}

std::optional<QJsonValue> JsonBundleInfo::value(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    // A key present with a JSON null yields a null value, not nullopt.
    return it.value();
}

} // namespace corvane
