#pragma once

#include "platform/Error.h"

#include <QHashFunctions>
#include <QString>

#include <exception>
#include <optional>

namespace corvane {

// Outcome of restoring the stored session. indeterminate: the service could
// not be reached, so nothing is known and a cached session was kept.
enum class SessionRestoreResult {
    authenticated,
    unauthenticated,
    indeterminate,
};

// Outcome of sign-up: signed in at once, or waiting for the e-mail confirmation.
enum class AuthSignUpResult {
    authenticated,
    confirmationRequired,
};

// The authentication flow that failed.
enum class NativeAuthOperation {
    signIn,
    signUp,
    githubOAuth,
    resendConfirmation,
    passwordReset,
    callback,
};

inline size_t qHash(SessionRestoreResult value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}
inline size_t qHash(AuthSignUpResult value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}
inline size_t qHash(NativeAuthOperation value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

// A failed authentication flow, carrying the finished sentence to show.
class NativeAuthError final : public Error {
public:
    explicit NativeAuthError(QString message) : m_message(std::move(message)) {}

    const QString &message() const { return m_message; }
    QString errorDescription() const override { return m_message; }

    friend bool operator==(const NativeAuthError &a, const NativeAuthError &b) { return a.m_message == b.m_message; }

private:
    QString m_message;
};

// Checks of the sign-in entries: none when acceptable, else the sentence to show.
namespace NativeAuthValidation {

std::optional<QString> validateEmail(const QString &email);
// The password is checked as typed, without trimming.
std::optional<QString> validatePassword(const QString &password);

} // namespace NativeAuthValidation

// Whether a failure came from the network rather than from a refusal, for the
// sign-in messages: URL-loading errors, APIError transport, or a description
// that speaks of the network, being offline or a time-out.
bool isTransientNetworkErrorForMessage(const std::exception &error, const QString &lowercasedDescription);

// The same test for the session restore, where an APIError transport counts
// only through the words of its description.
bool isTransientNetworkError(const std::exception &error);

// Turns any failure of an authentication flow into one sentence for the
// sign-in screens.
namespace NativeAuthMessageMapper {

QString message(const std::exception &error, NativeAuthOperation operation);
QString message(const std::exception_ptr &error, NativeAuthOperation operation);
// Whether the sentence says that what the user typed is wrong or unknown
// (a wrong password, a taken or malformed address, details to check). Any
// other failure (the service, too many attempts, an address to confirm)
// leaves the entries as they were.
bool blamesEntries(const QString &sentence);

} // namespace NativeAuthMessageMapper

} // namespace corvane
