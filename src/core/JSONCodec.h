#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <concepts>

namespace corvane {

// How a type travels as JSON. Record types specialise it (the record codec
// does so for every record that declares its fields); the REST client decodes
// every reply and encodes every body through it.
template <typename T>
struct JSONCodec;

template <typename T>
concept JSONDecodable = requires(QByteArrayView data) {
    { JSONCodec<T>::decode(data) } -> std::same_as<T>;
};

template <typename T>
concept JSONEncodable = requires(const T &value) {
    { JSONCodec<T>::encode(value) } -> std::same_as<QByteArray>;
};

// A reply body that does not decode into the expected type. The message names
// what was wrong and, where known, the key path.
class JSONDecodingError final : public Error {
public:
    explicit JSONDecodingError(QString message) : m_message(std::move(message)) {}
    QString errorDescription() const override { return m_message; }

private:
    QString m_message;
};

// A value that cannot be written as JSON (a non-finite number, say).
class JSONEncodingError final : public Error {
public:
    explicit JSONEncodingError(QString message) : m_message(std::move(message)) {}
    QString errorDescription() const override { return m_message; }

private:
    QString m_message;
};

// Generic trees, for replies of unknown shape.
template <>
struct JSONCodec<QJsonObject> {
    static QJsonObject decode(QByteArrayView data);
    static QJsonObject decodeReply(const QByteArray &zeroPadded); // a body APIClient read
    static QByteArray encode(const QJsonObject &value);
};

template <>
struct JSONCodec<QJsonArray> {
    static QJsonArray decode(QByteArrayView data);
    static QJsonArray decodeReply(const QByteArray &zeroPadded); // a body APIClient read
    static QByteArray encode(const QJsonArray &value);
};

template <>
struct JSONCodec<QJsonValue> {
    static QJsonValue decode(QByteArrayView data);
    static QJsonValue decodeReply(const QByteArray &zeroPadded); // a body APIClient read
    static QByteArray encode(const QJsonValue &value);
};

} // namespace corvane
