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
        unsafeHeader,       // a header value with a line break or NUL: nothing was sent
    };

    static AuthError sessionMissing();
    static AuthError api(qint64 status, QString message, std::optional<QString> code = std::nullopt);
    static AuthError invalidResponse(QString detail);
    static AuthError invalidCallback(QString reason);
    static AuthError linkError(QString message, std::optional<QString> code);
    static AuthError flowExpired();
    static AuthError browserUnavailable();
    // `what` names the value, never holds it: "publishable key", "access token".
    static AuthError unsafeHeader(QString what);

    Kind kind() const { return m_kind; }
    qint64 status() const { return m_status; } // api only
    const std::optional<QString> &code() const { return m_code; }
    const QString &message() const { return m_message; }

    // An answer of a backend in trouble (5xx), one asking to slow down (429)
    // or a redirect that is not followed: nothing was decided about the
    // request.
    bool isServerFailure() const;
    // The backend refused the refresh token or the session itself: a 400 or
    // 401 whose error code says that the token or the session is invalid,
    // unknown or expired. No other answer says that a session has ended: a
    // gateway's 403, a 408 or a captive portal's page decide nothing.
    bool endsSession() const;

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
