/*
 * Checks the e-mail address and password a user typed, and turns a failed authentication flow into
 * one sentence to show. Both message overloads end in messageFor, which takes the firmest evidence
 * first: a finished NativeAuthError sentence, a network failure, a failing service, a rate limit,
 * and last the words of the description, which messageByFlow reads according to the flow. The
 * sentences are shared constants because blamesEntries recognises a message by comparing it with
 * the same texts.
 */
#include "NativeAuth.h"

#include "core/APIError.h"
#include "core/AuthError.h"
#include "platform/Text.h"

#include <QStringList>

#include <initializer_list>

namespace corvane {

namespace {

// shortPasswordSentence spells this number out, so the two must change together.
constexpr qsizetype minimumPasswordLength = 6;

constexpr QStringView enterEmailSentence = u"Enter your email address.";
constexpr QStringView invalidEmailSentence = u"Enter a valid email address.";
constexpr QStringView enterPasswordSentence = u"Enter your password.";
constexpr QStringView shortPasswordSentence = u"Use at least 6 characters for your password.";

constexpr QStringView serviceUnreachableSentence =
    u"Corvane could not reach the service. Check your connection and try again.";
constexpr QStringView tooManyEmailsSentence = u"Too many emails were requested. Wait a moment before trying again.";
constexpr QStringView tooManyAttemptsSentence = u"Too many attempts. Wait a moment and try again.";

constexpr QStringView confirmBeforeSignInSentence = u"Confirm your email before signing in.";
constexpr QStringView incorrectCredentialsSentence = u"The email or password is incorrect.";
constexpr QStringView signInFailedSentence = u"We could not sign you in. Check your details and try again.";
constexpr QStringView accountExistsSentence = u"An account with this email already exists. Try signing in instead.";
constexpr QStringView signUpFailedSentence = u"We could not create your account. Check your details and try again.";
constexpr QStringView githubCancelledSentence = u"GitHub sign-in was cancelled. Try again when you are ready.";
constexpr QStringView githubExpiredSentence =
    u"This GitHub sign-in session expired or is invalid. Start again to continue.";
constexpr QStringView githubFailedSentence = u"GitHub sign-in could not be completed. Start again to continue.";
constexpr QStringView resendFailedSentence = u"We could not resend the confirmation email. Try again in a moment.";
constexpr QStringView passwordResetFailedSentence =
    u"We could not send the password reset email. Try again in a moment.";
constexpr QStringView callbackFailedSentence =
    u"That confirmation link could not be completed. Request a new email and try again.";

// The comparison is case-sensitive: callers pass a lower-case text together with lower-case
// needles.
bool containsAny(const QString &text, std::initializer_list<QStringView> needles)
{
    for (const QStringView needle : needles) {
        if (text.contains(needle))
            return true;
    }
    return false;
}

bool speaksOfNetwork(const QString &lowercasedDescription)
{
    return containsAny(lowercasedDescription, {u"network", u"offline", u"timed out"});
}

// Expects a description already in lower case. Within a flow the first matching test wins, so the
// order decides when a text holds the words of several cases; a text that matches none gets the
// flow's general sentence.
QString messageByFlow(const QString &description, NativeAuthOperation operation)
{
    switch (operation) {
    case NativeAuthOperation::signIn:
        // Tested before the credential words: "invalid login: email not confirmed" must ask for
        // the confirmation, not call the password wrong.
        if (containsAny(description, {u"confirm", u"verified"}))
            return confirmBeforeSignInSentence.toString();
        if (containsAny(description, {u"invalid", u"credential", u"password"}))
            return incorrectCredentialsSentence.toString();
        return signInFailedSentence.toString();
    case NativeAuthOperation::signUp:
        if (containsAny(description, {u"already", u"registered", u"user_already_exists"}))
            return accountExistsSentence.toString();
        // Needs both the word email and a word for a bad form. "invalid password" lacks the first
        // and so falls through to the password test below.
        if (description.contains(u"email") && containsAny(description, {u"invalid", u"format"}))
            return invalidEmailSentence.toString();
        if (containsAny(description, {u"password", u"weak"}))
            return shortPasswordSentence.toString();
        return signUpFailedSentence.toString();
    case NativeAuthOperation::githubOAuth:
        if (containsAny(description, {u"cancel", u"denied"}))
            return githubCancelledSentence.toString();
        if (containsAny(description, {u"expired", u"invalid", u"flow_state"}))
            return githubExpiredSentence.toString();
        return githubFailedSentence.toString();
    case NativeAuthOperation::resendConfirmation:
        return resendFailedSentence.toString();
    case NativeAuthOperation::passwordReset:
        return passwordResetFailedSentence.toString();
    case NativeAuthOperation::callback:
        return callbackFailedSentence.toString();
    }
    // Reached only when the value is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new operation is left out.
    return signInFailedSentence.toString();
}

// error is null for a thrown value that is not a std::exception; only its
// description is known then.
QString messageFor(const std::exception *error, const QString &description, NativeAuthOperation operation)
{
    // A dynamic_cast of a null pointer gives null, so a call without an error object passes on to
    // the tests of the description.
    if (const auto *auth = dynamic_cast<const NativeAuthError *>(error))
        return auth->message();

    const QString lowered = description.toLower();
    // With an error object its type counts as well as its words; without one only the words are
    // left to go by.
    const bool transient = error ? isTransientNetworkErrorForMessage(*error, lowered) : speaksOfNetwork(lowered);
    if (transient)
        return serviceUnreachableSentence.toString();
    // A failing service refused nothing: the sign-in and sign-up sentences
    // would blame the user's details.
    const bool checksDetails = operation == NativeAuthOperation::signIn || operation == NativeAuthOperation::signUp;
    // A 503 during signIn ends here, while a 400 goes on to the word tests, as does a 503 during
    // passwordReset, whose own sentence does not blame the user.
    if (const auto *auth = dynamic_cast<const AuthError *>(error);
        checksDetails && auth && auth->kind() == AuthError::Kind::api && auth->status() >= 500)
        return serviceUnreachableSentence.toString();

    // Comes before the reading by flow, which has no case for limits. "email rate limit exceeded"
    // gives the sentence about emails for resendConfirmation and the one about attempts for any
    // other operation.
    if (containsAny(lowered, {u"too many", u"rate limit", u"429"})) {
        return operation == NativeAuthOperation::resendConfirmation ? tooManyEmailsSentence.toString()
                                                                    : tooManyAttemptsSentence.toString();
    }
    return messageByFlow(lowered, operation);
}

} // namespace

namespace NativeAuthValidation {

// A check of form only, on the trimmed text: "a@b" splits into two parts and passes, while "@b"
// gives one part, "a@b@c" gives three, and both are refused. The domain needs no dot.
std::optional<QString> validateEmail(const QString &email)
{
    const QString entry = text::trimmed(email);
    if (entry.isEmpty())
        return enterEmailSentence.toString();
    if (entry.contains(u'@') && entry.split(u'@', Qt::SkipEmptyParts).size() == 2)
        return std::nullopt;
    return invalidEmailSentence.toString();
}

std::optional<QString> validatePassword(const QString &password)
{
    // Tested apart from the length so that an empty entry asks for a password instead of naming
    // the minimum.
    if (password.isEmpty())
        return enterPasswordSentence.toString();
    if (text::graphemeCount(password) < minimumPasswordLength)
        return shortPasswordSentence.toString();
    return std::nullopt;
}

} // namespace NativeAuthValidation

// The description must already be in lower case, since the words are matched as given. The types
// are tested first, so a NetworkError counts whatever its text says.
bool isTransientNetworkErrorForMessage(const std::exception &error, const QString &lowercasedDescription)
{
    // NetworkError stands for the platform's URL-loading error and its domain.
    if (dynamic_cast<const NetworkError *>(&error))
        return true;
    if (const auto *api = dynamic_cast<const APIError *>(&error); api && api->kind() == APIError::Kind::transport)
        return true;
    return speaksOfNetwork(lowercasedDescription);
}

bool isTransientNetworkError(const std::exception &error)
{
    if (dynamic_cast<const NetworkError *>(&error))
        return true;
    return speaksOfNetwork(describeError(error).toLower());
}

namespace NativeAuthMessageMapper {

QString message(const std::exception &error, NativeAuthOperation operation)
{
    return messageFor(&error, describeError(error), operation);
}

// Compares whole sentences, so a new sentence that blames the user's entries must be added to this
// list, or it will count as a failure that leaves them alone. The four validation sentences are
// listed too.
bool blamesEntries(const QString &sentence)
{
    for (const QStringView blaming :
         {enterEmailSentence, invalidEmailSentence, enterPasswordSentence, shortPasswordSentence,
          incorrectCredentialsSentence, signInFailedSentence, accountExistsSentence, signUpFailedSentence}) {
        if (sentence == blaming)
            return true;
    }
    return false;
}

QString message(const std::exception_ptr &error, NativeAuthOperation operation)
{
    // Rethrowing a null exception_ptr is undefined, so it is handled first. Its empty description
    // matches no word, which leaves the flow's general sentence, such as signInFailedSentence for
    // signIn.
    if (!error)
        return messageFor(nullptr, {}, operation);
    try {
        // Rethrowing is the standard way to reach the object an exception_ptr holds. Whatever is
        // thrown is caught again right below, and a std::exception goes through the other overload
        // so that its type is considered.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return message(e, operation);
    } catch (...) {
        return messageFor(nullptr, describeError(error), operation);
    }
}

} // namespace NativeAuthMessageMapper

} // namespace corvane
