/*
 * Converts between bytes and Qt's JSON tree types, refusing input that Qt alone would let pass.
 * Every decode goes through parseValue, which runs the strict check first and Qt's parser second;
 * the object and array codecs then check the shape of the result. Every encode walks the tree for
 * non-finite numbers before it writes compact text. Failures found here are thrown as
 * JSONDecodingError or JSONEncodingError, and no state is kept between calls.
 */
#include "JSONCodec.h"

#include "core/private/StrictJSON.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace corvane {

namespace {

// Parses any JSON text, scalars included, by wrapping it in an array. Qt's
// parser is lenient (unknown escapes, raw control characters, "0." and ".5"
// pass), so the text must first pass the record decoder's strict reading.
QJsonValue parseValue(QByteArrayView data, bool padded = false)
{
    strictjson::validate(data, padded);
    // An object or a list parses as it is; only a scalar needs the list
    // around it.
    qsizetype first = 0;
    // These four characters are all the whitespace JSON allows, so the loop stops at the first
    // character of the value itself.
    while (first < data.size() && (data[first] == ' ' || data[first] == '\t' || data[first] == '\n' || data[first] == '\r'))
        ++first;
    if (first < data.size() && (data[first] == '{' || data[first] == '[')) {
        QJsonParseError error;
        // The view's bytes are borrowed without a copy, so they must stay valid while fromJson
        // reads them.
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromRawData(data.data(), data.size()), &error);
        if (error.error != QJsonParseError::NoError)
            throw JSONDecodingError(strictjson::invalidJSONDescription.toString());
        if (document.isObject())
            return document.object();
        return document.array();
    }
    // The text 42 becomes [42], and its first element is the result. The size test below refuses a
    // list that does not hold exactly one value.
    QByteArray wrapped;
    wrapped.reserve(data.size() + 2);
    wrapped.append('[').append(data.data(), data.size()).append(']');
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        throw JSONDecodingError(strictjson::invalidJSONDescription.toString());
    }
    return document.array().first();
}

// Throws at the first NaN or infinity at any depth. Without this walk Qt would write such a number
// as null, and the loss would go unnoticed.
void checkFinite(const QJsonValue &value)
{
    if (value.isDouble() && !std::isfinite(value.toDouble()))
        throw JSONEncodingError(QStringLiteral("A number is not finite and cannot be written as JSON."));
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            checkFinite(element);
    } else if (value.isObject()) {
        for (const QJsonValue &element : value.toObject())
            checkFinite(element);
    }
}

QJsonObject objectOf(const QJsonValue &value)
{
    if (!value.isObject())
        throw JSONDecodingError(QStringLiteral("Expected a JSON object."));
    return value.toObject();
}

QJsonArray arrayOf(const QJsonValue &value)
{
    if (!value.isArray())
        throw JSONDecodingError(QStringLiteral("Expected a JSON array."));
    return value.toArray();
}

} // namespace

QJsonObject JSONCodec<QJsonObject>::decode(QByteArrayView data)
{
    return objectOf(parseValue(data));
}

QJsonObject JSONCodec<QJsonObject>::decodeReply(const QByteArray &zeroPadded)
{
    return objectOf(parseValue(zeroPadded, true));
}

QByteArray JSONCodec<QJsonObject>::encode(const QJsonObject &value)
{
    checkFinite(value);
    return QJsonDocument(value).toJson(QJsonDocument::Compact);
}

QJsonArray JSONCodec<QJsonArray>::decode(QByteArrayView data)
{
    return arrayOf(parseValue(data));
}

QJsonArray JSONCodec<QJsonArray>::decodeReply(const QByteArray &zeroPadded)
{
    return arrayOf(parseValue(zeroPadded, true));
}

QByteArray JSONCodec<QJsonArray>::encode(const QJsonArray &value)
{
    checkFinite(value);
    return QJsonDocument(value).toJson(QJsonDocument::Compact);
}

QJsonValue JSONCodec<QJsonValue>::decode(QByteArrayView data)
{
    return parseValue(data);
}

QJsonValue JSONCodec<QJsonValue>::decodeReply(const QByteArray &zeroPadded)
{
    return parseValue(zeroPadded, true);
}

QByteArray JSONCodec<QJsonValue>::encode(const QJsonValue &value)
{
    checkFinite(value);
    // QJsonDocument takes only an object or an array at the top, so the value travels in a list.
    // Compact output has no padding, so dropping the first and last byte leaves the value: [true]
    // gives true.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace corvane
