/*
 * Loads the sample workspace's JSON from the program's resources and rewrites the strings inside
 * it. Loading builds up in steps: readObject parses what read returns, and both raise
 * DemoDataError on failure. The two rewriting functions change the caller's value in place and
 * share one recursive walk, to which each hands its own rule for a single string.
 */
#include "DemoData.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>

#include <functional>

namespace corvane::demo {

namespace {

const QString resourceRoot = QStringLiteral(":/demo-service/data/");

using StringRewrite = std::function<QString(const QString &key, const QString &text)>;

// Qt's JSON containers give out values, not references, so each level changes a copy and assigns
// it back. Array elements keep the key of their array, so a list under "seenAt" is treated like a
// single "seenAt" string.
void rewriteStrings(QJsonValue &value, const QString &key, const StringRewrite &rewrite)
{
    if (value.isString()) {
        value = rewrite(key, value.toString());
    } else if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            QJsonValue element = array.at(i);
            rewriteStrings(element, key, rewrite);
            array[i] = element;
        }
        value = array;
    } else if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            QJsonValue member = it.value();
            rewriteStrings(member, it.key(), rewrite);
            it.value() = member;
        }
        value = object;
    }
}

} // namespace

QDateTime DemoData::anchor()
{
    return QDateTime(QDate(2025, 6, 2), QTime(12, 0), QTimeZone::utc());
}

QStringList DemoData::files()
{
    QStringList names;
    QDirIterator it(resourceRoot, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(it.next().mid(resourceRoot.size()));
    names.sort();
    return names;
}

QByteArray DemoData::read(const QString &relativePath)
{
    QFile file(resourceRoot + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        throw DemoDataError("the demo data file " + relativePath.toStdString() + " is missing");
    return file.readAll();
}

QJsonObject DemoData::readObject(const QString &relativePath)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(read(relativePath), &error);
    // A top-level array parses without an error, hence the second test.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DemoDataError("the demo data file " + relativePath.toStdString()
                            + " is not a JSON object: " + error.errorString().toStdString());
    return document.object();
}

void DemoData::shiftTimestamps(QJsonValue &value, std::chrono::seconds offset)
{
    rewriteStrings(value, QString(), [offset](const QString &key, const QString &text) {
        if (!key.endsWith(u"At"))
            return text;
        const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
        if (!moment.isValid())
            return text;
        // With an offset of 3600, "2025-06-02T12:00:00Z" becomes "2025-06-02T13:00:00Z". The
        // result is in UTC whatever zone the text had, and fractions of a second are dropped.
        return moment.addSecs(offset.count()).toUTC().toString(Qt::ISODate);
    });
}

void DemoData::fillInOwnAddress(QJsonValue &value, const QString &address)
{
    rewriteStrings(value, QString(), [&address](const QString &, const QString &text) {
        return QString(text).replace(ownAddressPlaceholder.toString(), address);
    });
}

} // namespace corvane::demo
