#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>

// Strict readers of the web preview's disk records: a value of the wrong
// type or out of range reads as none, so the whole record is absent.
namespace corvane::webPreviewJSON {

// The JSON value as an integer within [low, high]; none for a fraction,
// text, a Boolean, null, a missing key or a value out of range.
std::optional<qint64> integerIn(const QJsonValue &value, qint64 low, qint64 high);
std::optional<qint64> int64Of(const QJsonObject &object, QStringView key);
std::optional<qint32> int32Of(const QJsonObject &object, QStringView key);
std::optional<QString> stringOf(const QJsonObject &object, QStringView key);
// An optional field: missing or null reads as absent (a null value);
// anything else must decode, or the whole record is unreadable.
QJsonValue optionalOf(const QJsonObject &object, QStringView key);
// The document's top-level object; none when it is not JSON or no object.
std::optional<QJsonObject> objectOf(QByteArrayView data);

} // namespace corvane::webPreviewJSON
