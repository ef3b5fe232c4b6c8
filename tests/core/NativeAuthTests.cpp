/*
 * Checks what a user is told when signing in, signing up or recovering an account fails, and
 * whether a failure counts as a network fault. The larger tests are tables run through one loop,
 * each printing its row's label or input when it fails. The expected sentences are constants
 * shared by the test that maps errors to text and the test that tells which sentences blame the
 * typed entries. Errors travel as exception pointers, because one table column can then hold
 * errors of different types; a helper rethrows them to reach the mapper overload that takes a
 * caught exception.
 */
#include "core/NativeAuth.h"

#include "core/APIError.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <QSet>

#include <stdexcept>
#include <string>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

using Op = NativeAuthOperation;

// The wording is compared in full, so a sentence reworded in the mapper fails the rows below until
// it is changed here too.
const QString serviceUnreachable = u"Corvane could not reach the service. Check your connection and try again."_s;
const QString tooManyEmails = u"Too many emails were requested. Wait a moment before trying again."_s;
const QString tooManyAttempts = u"Too many attempts. Wait a moment and try again."_s;
const QString confirmFirst = u"Confirm your email before signing in."_s;
const QString incorrect = u"The email or password is incorrect."_s;
const QString signInFailed = u"We could not sign you in. Check your details and try again."_s;
const QString accountExists = u"An account with this email already exists. Try signing in instead."_s;
const QString invalidEmail = u"Enter a valid email address."_s;
const QString shortPassword = u"Use at least 6 characters for your password."_s;
const QString signUpFailed = u"We could not create your account. Check your details and try again."_s;
const QString githubCancelled = u"GitHub sign-in was cancelled. Try again when you are ready."_s;
const QString githubExpired = u"This GitHub sign-in session expired or is invalid. Start again to continue."_s;
const QString githubFailed = u"GitHub sign-in could not be completed. Start again to continue."_s;
const QString resendFailed = u"We could not resend the confirmation email. Try again in a moment."_s;
const QString resetFailed = u"We could not send the password reset email. Try again in a moment."_s;
const QString callbackFailed = u"That confirmation link could not be completed. Request a new email and try again."_s;

// Kept by hand: an operation left out here is skipped by the loop over network errors, and the
// size of 6 in the hash test has to follow the list.
constexpr Op allOperations[] = {Op::signIn,   Op::signUp,        Op::githubOAuth, Op::resendConfirmation,
                                Op::passwordReset, Op::callback};

// Takes the error with its concrete type, so the pointer keeps that type and a later rethrow can
// still be told apart as NativeAuthError, APIError or NetworkError. Passing a base class reference
// would cut it down to the base.
template <typename E>
std::exception_ptr err(E error)
{
    return std::make_exception_ptr(std::move(error));
}

// Builds an error with nothing but text to go by, so the rows using it test the matching of words
// and not of types.
std::exception_ptr plain(const char *description)
{
    return std::make_exception_ptr(std::runtime_error(description));
}

// Rethrowing gives the const std::exception & that selects the other overload of message than the
// one taking a pointer. The pointer must be set, and its error must derive from std::exception,
// since another type would leave this function uncaught.
QString mapped(const std::exception_ptr &error, Op operation)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return NativeAuthMessageMapper::message(e, operation);
    }
}

// Turns an absent text into a word, so a failed comparison prints two readable strings. No
// expected sentence reads "none", so the two cases cannot be confused.
std::string show(const std::optional<QString> &text)
{
    return text ? text->toStdString() : std::string("none");
}

} // namespace

TEST(NativeAuthValidationTest, ValidatesTheEmailEntry)
{
    const struct {
        QString entry;
        std::optional<QString> expected;
    } cases[] = {
        {u"ana@example.com"_s, std::nullopt},
        {u"  ana@example.com \n"_s, std::nullopt},
        {u"ana@@example.com"_s, std::nullopt},
        {u"a na@exa mple"_s, std::nullopt},
        {QString(), u"Enter your email address."_s},
        {u"   "_s, u"Enter your email address."_s},
        {u"\t\n"_s, u"Enter your email address."_s},
        {u"ana@"_s, invalidEmail},
        {u"@example.com"_s, invalidEmail},
        {u"@"_s, invalidEmail},
        {u"ana.example.com"_s, invalidEmail},
        {u"ana@work@example.com"_s, invalidEmail},
    };
    // These rows have no label, so the entry itself is printed to identify a failing one.
    for (const auto &row : cases) {
        EXPECT_EQ(show(NativeAuthValidation::validateEmail(row.entry)), show(row.expected))
            << row.entry.toStdString();
    }
}

TEST(NativeAuthValidationTest, ValidatesThePasswordAsTypedInUserPerceivedCharacters)
{
    // Three emoji of two code units each and two joiners make 3 * 2 + 2 = 8 units, which Unicode
    // treats as a single character on screen.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s; // one character, eight code units
    // Unlike the email, the password is not trimmed: six spaces pass. The rows on both sides of
    // the limit count characters and not code units. Five accented letters are 5 * 2 = 10 units
    // and five families 5 * 8 = 40, so a check of QString::size() against 6 would accept both.
    const struct {
        const char *label;
        QString entry;
        std::optional<QString> expected;
    } cases[] = {
        {"empty", QString(), u"Enter your password."_s},
        {"five spaces", u"     "_s, shortPassword},
        {"six spaces", u"      "_s, std::nullopt},
        {"five letters", u"abcde"_s, shortPassword},
        {"six letters", u"secret"_s, std::nullopt},
        {"five accented letters in ten code units", u"e\u0301"_s.repeated(5), shortPassword},
        {"five emoji in forty code units", family.repeated(5), shortPassword},
        {"six emoji", family.repeated(6), std::nullopt},
    };
    for (const auto &row : cases)
        EXPECT_EQ(show(NativeAuthValidation::validatePassword(row.entry)), show(row.expected)) << row.label;
}

TEST(NativeAuthMessageMapperTest, MapsFailuresOfEachFlow)
{
    // The rows fix the order of the checks as well as their results. Network words win over a rate
    // limit, and a rate limit wins over the words of the flow: "rate limit: invalid credentials"
    // at sign-in asks the user to wait and does not call the password wrong. Within sign-in, a
    // hint at confirmation is looked for before the word password. Matching ignores case. For
    // sign-up, "Email" alone is not enough: "Email rejected, password too short" has neither
    // "invalid" nor "format", so it goes on to the password check.
    const struct {
        const char *label;
        std::exception_ptr error;
        Op operation;
        QString expected;
    } cases[] = {
        {"auth error passes through", err(NativeAuthError(u"No network, try later."_s)), Op::signIn,
         u"No network, try later."_s},
        {"transport", err(APIError::transport(u"Could not connect."_s)), Op::signUp, serviceUnreachable},
        {"network words", plain("The network connection was lost."), Op::githubOAuth, serviceUnreachable},
        {"offline", plain("You are OFFLINE"), Op::callback, serviceUnreachable},
        {"timed out", plain("The request timed out."), Op::passwordReset, serviceUnreachable},
        {"network before rate limit", plain("network: too many requests"), Op::signIn, serviceUnreachable},
        {"429, resend", plain("HTTP 429"), Op::resendConfirmation, tooManyEmails},
        {"429, reset", plain("HTTP 429"), Op::passwordReset, tooManyAttempts},
        {"rate limit, resend", plain("Email rate limit exceeded"), Op::resendConfirmation, tooManyEmails},
        {"too many, sign-in", plain("Too Many Requests"), Op::signIn, tooManyAttempts},
        {"rate limit before the flow", plain("rate limit: invalid credentials"), Op::signIn, tooManyAttempts},
        {"sign-in, confirm", plain("Email not confirmed"), Op::signIn, confirmFirst},
        {"sign-in, confirm before password", plain("Confirm the email, then the password"), Op::signIn,
         confirmFirst},
        {"sign-in, verified", plain("User is not verified"), Op::signIn, confirmFirst},
        {"sign-in, invalid", plain("Invalid login"), Op::signIn, incorrect},
        {"sign-in, credential", plain("Bad credential"), Op::signIn, incorrect},
        {"sign-in, password", plain("Wrong password"), Op::signIn, incorrect},
        {"sign-in, otherwise", plain("Server error"), Op::signIn, signInFailed},
        {"sign-up, already", plain("User already exists"), Op::signUp, accountExists},
        {"sign-up, registered", plain("Email registered"), Op::signUp, accountExists},
        {"sign-up, code", plain("user_already_exists"), Op::signUp, accountExists},
        {"sign-up, invalid email", plain("Email address is invalid"), Op::signUp, invalidEmail},
        {"sign-up, email format", plain("Bad EMAIL format"), Op::signUp, invalidEmail},
        {"sign-up, email alone goes on to the password row", plain("Email rejected, password too short"),
         Op::signUp, shortPassword},
        {"sign-up, email alone", plain("Email rejected"), Op::signUp, signUpFailed},
        {"sign-up, invalid without email", plain("Invalid request"), Op::signUp, signUpFailed},
        {"sign-up, weak", plain("Weak secret"), Op::signUp, shortPassword},
        {"sign-up, credential", plain("Bad credential"), Op::signUp, signUpFailed},
        {"github, cancel", plain("User cancelled the flow"), Op::githubOAuth, githubCancelled},
        {"github, denied", plain("access_denied"), Op::githubOAuth, githubCancelled},
        {"github, expired", plain("Code expired"), Op::githubOAuth, githubExpired},
        {"github, invalid", plain("invalid grant"), Op::githubOAuth, githubExpired},
        {"github, flow state", plain("flow_state_not_found"), Op::githubOAuth, githubExpired},
        {"github, otherwise", plain("Server error"), Op::githubOAuth, githubFailed},
        {"resend, always", plain("Invalid credential"), Op::resendConfirmation, resendFailed},
        {"reset, always", plain("Email not confirmed"), Op::passwordReset, resetFailed},
        {"callback, always", plain("Code expired"), Op::callback, callbackFailed},
    };
    // Compared as std::string, because GoogleTest then prints both sentences as text.
    for (const auto &row : cases)
        EXPECT_EQ(mapped(row.error, row.operation).toStdString(), row.expected.toStdString()) << row.label;
}

// Only a sentence about what was typed costs the user the typed password.
TEST(NativeAuthMessageMapperTest, TellsTheSentencesThatBlameTheEntries)
{
    // A refused sign-in that only lacks the confirmation is false here: the entries may be right,
    // and the user will need them again. The validation sentences are true, so the answer covers
    // text that never came from a service.
    const struct {
        QString sentence;
        bool blames;
    } cases[] = {
        {incorrect, true},
        {signInFailed, true},
        {accountExists, true},
        {invalidEmail, true},
        {shortPassword, true},
        {signUpFailed, true},
        {u"Enter your email address."_s, true},
        {u"Enter your password."_s, true},
        {serviceUnreachable, false},
        {tooManyAttempts, false},
        {tooManyEmails, false},
        {confirmFirst, false},
        {githubFailed, false},
        {u"Authentication is not configured."_s, false},
    };
    for (const auto &row : cases)
        EXPECT_EQ(NativeAuthMessageMapper::blamesEntries(row.sentence), row.blames) << row.sentence.toStdString();
}

TEST(NativeAuthMessageMapperTest, AnyURLLoadingErrorMeansTheServiceIsUnreachable)
{
    // The type decides before the text. As a plain error, "Unauthorized, invalid credential" would
    // be read at sign-in as a wrong password, yet as a NetworkError it means an unreachable
    // service in every flow.
    for (const Op operation : allOperations) {
        for (const auto code : {QNetworkReply::TimeoutError, QNetworkReply::HostNotFoundError,
                                QNetworkReply::SslHandshakeFailedError}) {
            // The operation is printed as its number, since the loops have no labels to tell the
            // rounds apart.
            EXPECT_EQ(mapped(err(NetworkError(code, u"Unauthorized, invalid credential"_s)), operation),
                      serviceUnreachable)
                << static_cast<int>(operation);
        }
    }
}

TEST(NativeAuthMessageMapperTest, TakesAnExceptionPointerOfAnyThrownValue)
{
    // Calls the pointer overload directly, without the rethrow in mapped, and expects the same
    // answers for ordinary errors.
    EXPECT_EQ(NativeAuthMessageMapper::message(err(NativeAuthError(u"Check your inbox."_s)), Op::signIn),
              u"Check your inbox."_s);
    EXPECT_EQ(NativeAuthMessageMapper::message(plain("HTTP 429"), Op::resendConfirmation), tooManyEmails);
    // An int is no std::exception and has no description to search, so the general sentence of the
    // flow is what remains.
    EXPECT_EQ(NativeAuthMessageMapper::message(std::make_exception_ptr(42), Op::signIn), signInFailed);
    // An empty pointer must be noticed before any rethrow, because std::rethrow_exception requires
    // one that is set. It too ends in the general sentence of its flow.
    EXPECT_EQ(NativeAuthMessageMapper::message(std::exception_ptr(), Op::callback), callbackFailed);
}

TEST(NativeAuthTransientNetworkTest, TellsNetworkFailuresFromRefusals)
{
    // The two questions differ in one row. A transport error without network words is enough to
    // tell the user that the service is unreachable, but not enough for the restore, which wants
    // the words or a NetworkError. Words are matched literally: "timed out" counts in any case,
    // while "Gateway timeout" does not. A cancellation and an HTTP 503 are no network failures for
    // either.
    const struct {
        const char *label;
        std::exception_ptr error;
        bool forMessage;
        bool forRestore;
    } cases[] = {
        {"URL-loading error", err(NetworkError(QNetworkReply::ConnectionRefusedError, u"Refused"_s)), true, true},
        {"transport without the words", err(APIError::transport(u"Could not connect."_s)), true, false},
        {"transport with the words", err(APIError::transport(u"The network connection was lost."_s)), true, true},
        {"timed out in any case", plain("Request TIMED OUT"), true, true},
        {"offline", plain("offline"), true, true},
        {"timeout is not timed out", plain("Gateway timeout"), false, false},
        {"http 503", err(APIError::http(503, u"Service unavailable"_s)), false, false},
        {"refusal", plain("Invalid login credentials"), false, false},
        {"auth error by its words", err(NativeAuthError(u"No network."_s)), true, true},
        {"cancellation", err(CancellationError()), false, false},
    };
    for (const auto &row : cases) {
        try {
            std::rethrow_exception(row.error);
        } catch (const std::exception &e) {
            // The caller lower-cases the description for this variant. The other function gets the
            // error alone and has to deal with capitals itself, as the row with "TIMED OUT" shows.
            EXPECT_EQ(isTransientNetworkErrorForMessage(e, describeError(e).toLower()), row.forMessage) << row.label;
            EXPECT_EQ(isTransientNetworkError(e), row.forRestore) << row.label;
        }
    }
}

TEST(NativeAuthTransientNetworkTest, MessageVariantReadsTheGivenDescription)
{
    // The same error gives both answers, so only the passed description can have made the
    // difference; the error's own text is not consulted for it.
    const std::runtime_error error("Invalid login credentials");
    EXPECT_TRUE(isTransientNetworkErrorForMessage(error, u"network down"_s));
    EXPECT_FALSE(isTransientNetworkErrorForMessage(error, u"invalid login credentials"_s));
}

TEST(NativeAuthErrorTest, IsItsMessageAndEqualByIt)
{
    const NativeAuthError error(u"Enter your password."_s);
    EXPECT_EQ(error.errorDescription(), u"Enter your password."_s);
    // The inherited what() must carry the same text, because code that catches a plain
    // std::exception reads the sentence from there.
    EXPECT_STREQ(error.what(), "Enter your password.");
    EXPECT_TRUE(error == NativeAuthError(u"Enter your password."_s));
    // Only the full stop differs, which shows that equality compares the whole message.
    EXPECT_FALSE(error == NativeAuthError(u"Enter your password"_s));
}

TEST(NativeAuthOperationTest, HashesByCase)
{
    // A set drops equal keys, so a size equal to the length of the list shows that the values are
    // distinct to both the hash and the comparison.
    const QSet<NativeAuthOperation> operations(std::begin(allOperations), std::end(allOperations));
    EXPECT_EQ(operations.size(), 6);
    EXPECT_TRUE(operations.contains(NativeAuthOperation::callback));
}
