/*
 * Builds the failures that the authentication client raises and turns each into an English
 * sentence. The constructor is private, so outside code goes through the named factories. Each
 * fills in just the fields that its kind uses and leaves the others at their defaults: an empty
 * message, status 0 and no code. The two predicates and errorDescription only read those fields,
 * and both predicates answer false for a kind other than api.
 */
#include "AuthError.h"

#include <QStringList>

namespace corvane {

AuthError::AuthError(Kind kind, QString message, qint64 status, std::optional<QString> code)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_status(status)
    , m_code(std::move(code))
{
}

AuthError AuthError::sessionMissing()
{
    return AuthError(Kind::sessionMissing);
}

AuthError AuthError::api(qint64 status, QString message, std::optional<QString> code)
{
    return AuthError(Kind::api, std::move(message), status, std::move(code));
}

AuthError AuthError::invalidResponse(QString detail)
{
    return AuthError(Kind::invalidResponse, std::move(detail));
}

AuthError AuthError::invalidCallback(QString reason)
{
    return AuthError(Kind::invalidCallback, std::move(reason));
}

AuthError AuthError::linkError(QString message, std::optional<QString> code)
{
    // The 0 is the default status, spelled out only to reach the code parameter behind it.
    return AuthError(Kind::linkError, std::move(message), 0, std::move(code));
}

AuthError AuthError::flowExpired()
{
    return AuthError(Kind::flowExpired);
}

AuthError AuthError::browserUnavailable()
{
    return AuthError(Kind::browserUnavailable);
}

AuthError AuthError::unsafeHeader(QString what)
{
    return AuthError(Kind::unsafeHeader, std::move(what));
}

bool AuthError::isServerFailure() const
{
    // The kind is tested first because the other kinds keep status 0, which would pass as below
    // 400. For api, 302, 429 and 503 give true, while 401 and 404 give false.
    return m_kind == Kind::api && (m_status < 400 || m_status >= 500 || m_status == 429);
}

bool AuthError::endsSession() const
{
    // The codes of the backend's refusals of a session, and the OAuth code
    // that its older versions answered with.
    static const QStringList sessionEndedCodes = {
        QStringLiteral("refresh_token_not_found"), QStringLiteral("refresh_token_already_used"),
        QStringLiteral("session_not_found"),       QStringLiteral("session_expired"),
        QStringLiteral("bad_jwt"),                 QStringLiteral("invalid_grant"),
    };
    // The code is lowered before the lookup, so "Session_Expired" matches too. An answer without a
    // code stops at the m_code test, before the dereference. Since 400 and 401 are never server
    // failures, this and isServerFailure cannot both be true.
    return m_kind == Kind::api && (m_status == 400 || m_status == 401) && m_code
        && sessionEndedCodes.contains(m_code->toLower());
}

namespace {

// The backend's own words, with its error code where they do not name it.
QString withCode(const QString &message, const std::optional<QString> &code)
{
    // The search is case-sensitive. With code "bad_jwt", the message "Refused" becomes "Refused
    // (bad_jwt)", while "bad_jwt: refused" stays as it is.
    if (!code || code->isEmpty() || message.contains(*code))
        return message;
    // Both values go into one arg call, which fills the places in a single pass, so a "%2" inside
    // the message is not taken for a place.
    return QStringLiteral("%1 (%2)").arg(message, *code);
}

} // namespace

QString AuthError::errorDescription() const
{
    switch (m_kind) {
    case Kind::sessionMissing:
        return QStringLiteral("Auth session missing.");
    case Kind::api:
        if (m_message.isEmpty())
            return withCode(QStringLiteral("The authentication service answered with HTTP %1.").arg(m_status), m_code);
        // The status says what the words of a gateway in trouble may not.
        if (isServerFailure())
            return QStringLiteral("%1 (HTTP %2)").arg(withCode(m_message, m_code)).arg(m_status);
        return withCode(m_message, m_code);
    case Kind::invalidResponse:
        return QStringLiteral("The authentication service sent a reply that could not be read: %1").arg(m_message);
    case Kind::invalidCallback:
        return QStringLiteral("The sign-in link is invalid: %1").arg(m_message);
    case Kind::linkError:
        return withCode(QStringLiteral("The sign-in link reports a failure: %1").arg(m_message), m_code);
    case Kind::flowExpired:
        return QStringLiteral("The sign-in session expired before it was completed.");
    case Kind::browserUnavailable:
        return QStringLiteral("The browser could not be opened to sign in.");
    case Kind::unsafeHeader:
        return QStringLiteral("The request to the authentication service was not sent: its %1 holds a line break or "
                              "a NUL character.")
            .arg(m_message);
    }
    // Each case above returns, so this is reached only by a value outside the enumerators. A new
    // Kind needs its own case, or its description is empty.
    return {};
}

} // namespace corvane
