/*
 * Parses a report body, redacts it as a tree and writes the result once as compact JSON; a body
 * that does not parse throws before a payload exists.
 */
#include "local/common/RedactedLocalPayload.h"

#include "local/common/LocalSecretRedactor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace corvane {

QString LocalPayloadRedactionError::errorDescription() const
{
    return QStringLiteral("The report could not be prepared for sending: %1.").arg(m_reason);
}

RedactedLocalPayload RedactedLocalPayload::fromJSON(QByteArrayView json)
{
    QJsonParseError error{};
    // The bytes are borrowed, not copied, so `json` must stay valid until the parse returns.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), json.size()), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        throw LocalPayloadRedactionError(error.errorString());
    const QJsonValue tree = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    return RedactedLocalPayload(LocalSecretRedactor::redactJSON(tree));
}

RedactedLocalPayload::RedactedLocalPayload(QJsonValue value) : m_value(std::move(value))
{
    // redactJSON keeps an object an object and an array an array, so one of the two branches fits.
    const QJsonDocument document = m_value.isObject() ? QJsonDocument(m_value.toObject()) : QJsonDocument(m_value.toArray());
    m_json = document.toJson(QJsonDocument::Compact);
}

} // namespace corvane
