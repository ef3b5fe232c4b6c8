#pragma once

#include "platform/Error.h"

#include <QString>

#include <optional>

namespace corvane {

// A failure of the authentication client that is not a transfer failure
// (those are NetworkError). Descriptions never carry a token or a code.
class AuthError final : public Error {
public:
    enum class Kind {
        sessionMissing,     // no session is stored
        api,                // the backend answered outside 200 to 299
        invalidResponse,    // a 2xx reply that could not be read
        invalidCallback,    // a callback link this app does not accept
        linkError,          // a callback link that reports a failure of its flow
        flowExpired,        // a browser sign-in that was not completed in time
        browserUnavailable, // the authorize address could not be opened
    };

    static AuthError sessionMissing();
    static AuthError api(qint64 status, QString message, std::optional<QString> code = std::nullopt);
    static AuthError invalidResponse(QString detail);
    static AuthError invalidCallback(QString reason);
    static AuthError linkError(QString message, std::optional<QString> code);
    static AuthError flowExpired();
    static AuthError browserUnavailable();

    Kind kind() const { return m_kind; }
    qint64 status() const { return m_status; } // api only
    const std::optional<QString> &code() const { return m_code; }
    const QString &message() const { return m_message; }

    // An answer of a backend in trouble (5xx), one asking to slow down (429)
    // or a redirect that is not followed: nothing was decided about the
    // request.
    bool isServerFailure() const;
    // The backend refused the request itself (a 4xx other than 429).
    bool isRefusal() const;

    QString errorDescription() const override;

    friend bool operator==(const AuthError &a, const AuthError &b)
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status && a.m_message == b.m_message && a.m_code == b.m_code;
    }

private:
    AuthError(Kind kind, QString message = {}, qint64 status = 0, std::optional<QString> code = std::nullopt);

    Kind m_kind;
    QString m_message;
    qint64 m_status = 0;
    std::optional<QString> m_code;
};

} // namespace corvane
