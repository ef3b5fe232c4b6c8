/*
 * Builds API errors through one factory for each kind and turns them into a sentence. Kinds with
 * variable text carry it in m_message, the others get a fixed sentence in errorDescription().
 * Except for http errors, the status code stays 0 and the code unset.
 */
#include "APIError.h"

namespace corvane {

APIError::APIError(Kind kind, QString message, qint64 statusCode, std::optional<QString> code)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_statusCode(statusCode)
    , m_code(std::move(code))
{
}

APIError APIError::configuration(QString message) { return APIError(Kind::configuration, std::move(message)); }
APIError APIError::transport(QString message) { return APIError(Kind::transport, std::move(message)); }
APIError APIError::http(qint64 statusCode, QString message, std::optional<QString> code)
{
    return APIError(Kind::http, std::move(message), statusCode, std::move(code));
}
APIError APIError::decoding(QString message) { return APIError(Kind::decoding, std::move(message)); }
APIError APIError::streamEndedWithoutContent() { return APIError(Kind::streamEndedWithoutContent); }
APIError APIError::invalidURL() { return APIError(Kind::invalidURL); }
APIError APIError::invalidResponse() { return APIError(Kind::invalidResponse); }

QString APIError::errorDescription() const
{
    switch (m_kind) {
    case Kind::configuration:
    case Kind::transport:
    case Kind::http:
    case Kind::decoding:
        return m_message;
    case Kind::streamEndedWithoutContent:
        return QStringLiteral("The answer stream ended without a response.");
    case Kind::invalidURL:
        return QStringLiteral("The API URL is invalid.");
    case Kind::invalidResponse:
        return QStringLiteral("The API returned an invalid response.");
    }
    // Reached only if m_kind holds no listed enumerator. The switch has no default, so a compiler
    // can warn when a new Kind lacks a case.
    return m_message;
}

} // namespace corvane
