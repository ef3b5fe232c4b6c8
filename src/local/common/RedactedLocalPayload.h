#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

namespace corvane {

// How a type travels as JSON (core/JSONCodec.h); declared here too so that
// this target needs no more than the template's name.
template <typename T>
struct JSONCodec;

// A report body that could not be read back as JSON for redaction; nothing
// is sent.
class LocalPayloadRedactionError final : public Error {
public:
    explicit LocalPayloadRedactionError(QString reason) : m_reason(std::move(reason)) {}
    QString errorDescription() const override;

private:
    QString m_reason;
};

// A request body as it may leave this machine: the body's JSON with every
// secret redacted (LocalSecretRedactor::redactJSON). It encodes as exactly
// the JSON it holds, with object keys sorted, so posting a payload sends the
// redacted body itself. Every report of a local run or a release resolution
// is posted as one.
class RedactedLocalPayload final {
public:
    // Encodes the body with its codec and redacts the result. Throws the
    // encoder's error, or LocalPayloadRedactionError when the encoding is
    // not a JSON object or array.
    template <typename Body>
    static RedactedLocalPayload redacting(const Body &body)
    {
        return fromJSON(JSONCodec<Body>::encode(body));
    }

    // The same for a body that is already JSON text.
    static RedactedLocalPayload fromJSON(QByteArrayView json);

    // An object or an array.
    const QJsonValue &value() const { return m_value; }

    // Compact JSON, written once when the payload is made, so that whoever
    // makes it (on a worker thread, for a large report) also pays for that.
    const QByteArray &toJSON() const { return m_json; }

private:
    explicit RedactedLocalPayload(QJsonValue value);

    QJsonValue m_value;
    QByteArray m_json;
};

template <>
struct JSONCodec<RedactedLocalPayload> {
    static QByteArray encode(const RedactedLocalPayload &payload) { return payload.toJSON(); }
};

} // namespace corvane
