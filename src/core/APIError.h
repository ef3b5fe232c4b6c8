#pragma once

#include "platform/Error.h"

#include <QString>

#include <optional>

namespace corvane {

// The error of the road to the service. Its configuration case also carries
// finished sentences for unmet preconditions of screens and services.
class APIError final : public Error {
public:
    enum class Kind {
        configuration,
        transport,
        http,
        decoding,
        streamEndedWithoutContent,
        invalidURL,
        invalidResponse,
    };

    static APIError configuration(QString message);
    static APIError transport(QString message);
    static APIError http(qint64 statusCode, QString message, std::optional<QString> code = std::nullopt);
    static APIError decoding(QString message);
    static APIError streamEndedWithoutContent();
    static APIError invalidURL();
    static APIError invalidResponse();

    Kind kind() const { return m_kind; }
    // The carried text: the message of configuration, transport, http and
    // decoding; empty for the other cases.
    const QString &message() const { return m_message; }
    qint64 statusCode() const { return m_statusCode; }
    const std::optional<QString> &code() const { return m_code; }

    QString errorDescription() const override;

    friend bool operator==(const APIError &a, const APIError &b)
    {
        return a.m_kind == b.m_kind && a.m_message == b.m_message && a.m_statusCode == b.m_statusCode
            && a.m_code == b.m_code;
    }

private:
    APIError(Kind kind, QString message = {}, qint64 statusCode = 0, std::optional<QString> code = std::nullopt);

    Kind m_kind;
    QString m_message;
    qint64 m_statusCode = 0;
    std::optional<QString> m_code;
};

} // namespace corvane
