/*
 * Reads typed values out of JSON and yields nullopt, with no default or conversion, when one does
 * not fit. objectOf parses the bytes, and the other readers then take fields from the resulting
 * object by key. Both sized integer readers go through integerIn and differ only in the range they
 * pass.
 */
#include "LocalWebPreviewJSON.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <limits>

namespace corvane::webPreviewJSON {

std::optional<qint64> integerIn(const QJsonValue &value, qint64 low, qint64 high)
{
    if (!value.isDouble())
        return std::nullopt;
    // Integers without a fraction are kept exactly by the parser; a double
    // that happens to be integral is accepted as the platform decoder does.
    const QVariant variant = value.toVariant();
    qint64 integer = 0;
    if (variant.typeId() == QMetaType::LongLong) {
        // Not read through a double, which would round above 2^53: 9007199254740993 would come
        // back as 9007199254740992.
        integer = variant.toLongLong();
    } else {
        const double number = value.toDouble();
        // NaN is the one value unequal to itself. The cast truncates, so 3.5 becomes 3 and is
        // refused, while 3.0 passes.
        if (number != number || number < double(low) || number > double(high) || double(qint64(number)) != number)
            return std::nullopt;
        integer = qint64(number);
    }
    // The exact branch has had no range check yet: int32Of refuses 2147483648 here.
    if (integer < low || integer > high)
        return std::nullopt;
    return integer;
}

std::optional<qint64> int64Of(const QJsonObject &object, QStringView key)
{
    return integerIn(object.value(key), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

std::optional<qint32> int32Of(const QJsonObject &object, QStringView key)
{
    const auto integer =
        integerIn(object.value(key), std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    if (!integer)
        return std::nullopt;
    return qint32(*integer);
}

std::optional<QString> stringOf(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QJsonValue optionalOf(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    // A missing key becomes null, so callers need to test for null alone.
    if (value.isUndefined())
        return QJsonValue();
    return value;
}

std::optional<QJsonObject> objectOf(QByteArrayView data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace corvane::webPreviewJSON
