/*
 * Checks how an error becomes one sentence for the user. The mapper looks at the error's type
 * first and at the words of its description only for types it has no rule for; a text from the
 * error itself is shown just when the sanitizer accepts it, and otherwise the caller's fallback
 * is. Small helpers wrap errors in exception pointers so that tables can hold different types side
 * by side. The last tests cover the overload for exception pointers and the log, which records
 * each failure but keeps its text private.
 */
#include "core/NativeActionMessageMapper.h"

#include "core/APIError.h"
#include "core/NativeAuth.h"
#include "local/execution/ClaudeCodeCredentialError.h"
#include "local/git/CodexWorktreeError.h"
#include "records/NativePreviewError.h"
#include "local/webpreview/LocalWebPreviewError.h"
#include "platform/Error.h"
#include "platform/SystemLog.h"
#include "platform/testing/CapturingLog.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QUrl>

#include <stdexcept>
#include <string>
#include <vector>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

// The default fallback of these tests. A row that expects it says that the error's own text must
// not be shown.
const QString fallback = u"Workspaces could not be loaded. Try again."_s;
const QString serverUnreachable = u"Corvane could not reach the server. Check your connection and try again."_s;
const QString requestTooLong = u"The request took too long. Check your connection and try again."_s;
const QString sessionExpired = u"Your session may have expired. Sign in again and retry."_s;
const QString streamEnded = u"The answer stream ended without a response."_s;

// Maps through the std::exception overload, as a catch block would call it.
QString mapped(const std::exception_ptr &error, const QString &fallbackSentence = fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return NativeActionMessageMapper::message(e, fallbackSentence);
    }
}

// Stores the error under its static type E, so it has to be called with the concrete type and not
// with a reference to a base.
template <typename E>
std::exception_ptr err(E error)
{
    return std::make_exception_ptr(std::move(error));
}

// A std::runtime_error matches none of the rules by type, so the words of its description alone
// decide.
std::exception_ptr plain(const char *description)
{
    return std::make_exception_ptr(std::runtime_error(description));
}

// Status and code are fixed, which leaves the message as the one thing that varies. The sanitizer
// tests use it to reach the sanitizer through the whole mapper.
std::exception_ptr http(const QString &message)
{
    return err(APIError::http(400, message, u"bad_request"_s));
}

// The error is a pointer so that one table can hold rows of unrelated types.
struct MappingCase {
    const char *label;
    std::exception_ptr error;
    QString expected;
};

// Compares std::string so that a failure prints readable text, with the label naming the row.
void expectMappings(const std::vector<MappingCase> &cases)
{
    for (const auto &row : cases)
        EXPECT_EQ(mapped(row.error).toStdString(), row.expected.toStdString()) << row.label;
}

} // namespace

TEST(NativeActionMessageMapperTest, AppliesTheFirstMatchingRule)
{
    // A path under a home folder, which must keep the build failure's description from being
    // shown.
    const QUrl homeLog = QUrl::fromLocalFile(u"/home/ana/.local/share/Corvane/previews/build.log"_s);
    // Order decides when several rules fit. "The network is down." from NativeAuthError is shown
    // as it stands, because the type is looked at before the words. Among plain errors, "network
    // timeout" gives the unreachable sentence and not the time-out one, and "timeout:
    // unauthorized" gives the time-out sentence and not the expired session. An expired session
    // needs both words, in either order: "session missing" and "The link expired" each have one
    // and get the fallback.
    expectMappings({
        // NativeAuthError: its message, sanitized; before the network words.
        {"auth, plain", err(NativeAuthError(u"Check your inbox to confirm your email."_s)),
         u"Check your inbox to confirm your email."_s},
        {"auth, names the backend", err(NativeAuthError(u"SupaBase rejected the request."_s)), fallback},
        {"auth, speaks of the network", err(NativeAuthError(u"The network is down."_s)), u"The network is down."_s},
        // The local errors: their description, sanitized; before the words.
        {"preview, plain", err(NativePreviewError::unavailable(u"Xcode is not installed on this Mac."_s)),
         u"Xcode is not installed on this Mac."_s},
        {"preview, build log path", err(NativePreviewError::buildFailed(u"Exit status 65."_s, homeLog)), fallback},
        {"preview, timed out", err(NativePreviewError::validationTimedOut()),
         u"Mac validation timed out. The temporary validation checkout was cleaned up."_s},
        {"credential", err(ClaudeCodeCredentialError::keychain(-25300)),
         u"Claude Code credentials could not be accessed in Keychain."_s},
        {"web preview, timed out", err(LocalWebPreviewError::commandTimedOut(u"npm ci"_s)),
         u"The Web Preview setup command npm ci timed out."_s},
        {"web preview, multi-line", err(LocalWebPreviewError::checkoutFailed(u"fatal: one\nfatal: two"_s)), fallback},
        {"worktree, plain", err(CodexWorktreeError::codexLaunchFailed(u"The network is offline."_s)),
         u"Codex could not be opened: The network is offline."_s},
        {"worktree, occupied folder", err(CodexWorktreeError::worktreeOccupied(u"/home/ana/Corvane/worktrees/t1"_s)),
         fallback},
        {"worktree, dirty", err(CodexWorktreeError::dirtyWorktree()),
         u"The Codex workspace has uncommitted or untracked changes. Commit, stash, or discard them before opening "
         u"the latest task version."_s},
        // APIError, case by case.
        {"configuration, plain", err(APIError::configuration(u"Choose a workspace first."_s)),
         u"Choose a workspace first."_s},
        {"configuration, names a key", err(APIError::configuration(u"Set SUPABASE_URL in Info.json."_s)), fallback},
        {"transport, whatever its message", err(APIError::transport(u"Choose a workspace first."_s)),
         serverUnreachable},
        {"http, plain, trimmed", err(APIError::http(500, u"  Task not found. \t"_s, u"not_found"_s)),
         u"Task not found."_s},
        {"http, speaks of authorisation", err(APIError::http(401, u"Unauthorized"_s)), u"Unauthorized"_s},
        {"http, empty", err(APIError::http(503, QString())), fallback},
        {"decoding, whatever its message", err(APIError::decoding(u"The task list is empty."_s)), fallback},
        {"stream ended", err(APIError::streamEndedWithoutContent()), streamEnded},
        {"invalid URL", err(APIError::invalidURL()), fallback},
        {"invalid response", err(APIError::invalidResponse()), fallback},
        // The URL-loading error, whatever it says.
        {"network error, timed out",
         err(NetworkError(QNetworkReply::TimeoutError, u"The request timed out."_s)), serverUnreachable},
        {"network error, host", err(NetworkError(QNetworkReply::HostNotFoundError, u"Host not found"_s)),
         serverUnreachable},
        // Any other error, by the words of its description.
        {"network", plain("Network connection lost"), serverUnreachable},
        {"offline", plain("The Internet connection appears to be OFFLINE."), serverUnreachable},
        {"network before timeout", plain("network timeout"), serverUnreachable},
        {"timed out", plain("The operation timed out"), requestTooLong},
        {"timeout", plain("Gateway Timeout"), requestTooLong},
        {"timeout before unauthorized", plain("timeout: unauthorized"), requestTooLong},
        {"unauthorized", plain("401 UNAUTHORIZED"), sessionExpired},
        {"session expired", plain("The session has expired"), sessionExpired},
        {"expired then session", plain("Expired refresh token for this Session"), sessionExpired},
        {"session alone", plain("session missing"), fallback},
        {"expired alone", plain("The link expired"), fallback},
        {"anything else, plain sentence", plain("Something went wrong."), fallback},
        {"cancellation", err(CancellationError()), fallback},
    });
}

// Goes through the mapper with http errors, so each row shows either the trimmed message or the
// fallback.
TEST(NativeActionMessageMapperTest, ShowsOnlyShortOneLinePlainSentences)
{
    // Each "e" with its combining accent is one character to a reader. Counting code units would
    // refuse this text at half the allowed length.
    const QString accented280 = u"e\u0301"_s.repeated(280); // 280 characters in 560 code units
    // White space is trimmed before anything is measured, so two spaces, 280 letters and a line
    // feed still pass, while 281 letters do not. A brace or bracket counts as JSON just at the
    // start of the trimmed text, which is why "Use {name} in the title." is shown. The marker
    // "relation " includes its space, so a sentence that ends in "relation" passes. Matching
    // ignores case, yet the text shown keeps its own letters.
    expectMappings({
        {"280 characters", http(QString(280, u'a')), QString(280, u'a')},
        {"281 characters", http(QString(281, u'a')), fallback},
        {"280 characters around white space", http(u"  "_s + QString(280, u'a') + u"\n"_s), QString(280, u'a')},
        {"280 user-perceived characters", http(accented280), accented280},
        {"281 user-perceived characters", http(accented280 + u"e\u0301"_s), fallback},
        {"line feed inside", http(u"Task not found.\nTry again."_s), fallback},
        {"carriage return inside", http(u"Task not found.\rTry again."_s), fallback},
        {"line feed at the end", http(u"Task not found.\n"_s), u"Task not found."_s},
        {"white space only", http(u" \n\t "_s), fallback},
        {"JSON object", http(u"  {\"error\":\"not found\"}"_s), fallback},
        {"JSON array", http(u"[1, 2]"_s), fallback},
        {"brace later", http(u"Use {name} in the title."_s), u"Use {name} in the title."_s},
        {"relation and a space", http(u"The relation tasks does not exist."_s), fallback},
        {"relation at the end", http(u"Could not update the relation"_s), u"Could not update the relation"_s},
        {"upper-case key name", http(u"Missing STRIPE_API_KEY."_s), fallback},
        {"home folder in any case", http(u"Could not read /USERS/Ana/notes.txt."_s), fallback},
        {"letters kept as they were", http(u"Task NOT Found."_s), u"Task NOT Found."_s},
    });
}

// Covers the line ends beyond line feed and carriage return, such as U+0085, U+2028 and the
// vertical tab, because a message with one of them would also spread over several lines.
TEST(NativeActionMessageMapperTest, SanitizerRefusesEveryLineBreakInsideASentence)
{
    for (const QString &lineBreak : {u"\n"_s, u"\r"_s, u"\r\n"_s, u"\u0085"_s, u"\u2028"_s, u"\u2029"_s, u"\v"_s, u"\f"_s}) {
        const QString inside = u"Task not found."_s + lineBreak + u"Try again."_s;
        // Asked directly and then through the mapper: the sanitizer answers with an empty
        // optional, and the mapper turns that into the fallback.
        EXPECT_EQ(NativeActionMessageMapper::sanitize(inside), std::nullopt) << inside.toStdString();
        EXPECT_EQ(mapped(http(inside)), fallback) << inside.toStdString();
        // At either end it is trimmed away and the sentence is shown.
        EXPECT_EQ(NativeActionMessageMapper::sanitize(lineBreak + u"Task not found."_s + lineBreak), u"Task not found."_s);
    }
}

// Puts each marker into the same harmless sentence, in lower and upper case.
TEST(NativeActionMessageMapperTest, SanitizerRefusesEveryTechnicalMarkerInAnyCase)
{
    const QStringList markers = {
        u"supabase"_s, u"postgrest"_s, u"pgrst"_s, u"postgres"_s, u"sqlstate"_s, u"database column"_s,
        u"database table"_s, u"relation "_s, u"schema "_s, u"environment variable"_s, u"paddle_"_s, u"apns_"_s,
        u"worker_id"_s, u"worker id"_s, u"stack trace"_s, u"traceback"_s, u"urlsession"_s, u"nserror"_s,
        u"status code"_s, u"http/"_s, u"file://"_s, u"/users/"_s, u"/private/"_s, u"/var/"_s, u"/tmp/"_s,
        u"_secret"_s, u"_token"_s, u"_key"_s, u"_url"_s,
        // Linux folders.
        u"/home/"_s, u"/run/"_s, u"/opt/"_s, u"/etc/"_s, u"/usr/"_s, u"/srv/"_s, u"/root/"_s, u"/proc/"_s,
        u"/mnt/"_s, u"/media/"_s, u"/snap/"_s,
    };
    // The sentence without a marker has to pass first. Otherwise the refusals below could come
    // from the frame and prove nothing about the markers.
    ASSERT_EQ(NativeActionMessageMapper::sanitize(u"It failed near x here."_s), u"It failed near x here."_s);
    for (const QString &marker : markers) {
        for (const QString &form : {marker, marker.toUpper()}) {
            // The "x" follows the marker directly, so markers that end in a space, such as "schema
            // ", stay whole inside the sentence and are not lost to trimming.
            const QString candidate = u"It failed near "_s + form + u"x here."_s;
            EXPECT_EQ(NativeActionMessageMapper::sanitize(candidate), std::nullopt) << candidate.toStdString();
        }
    }
}

// The markers for folders include their slashes. The bare words "home", "media", "snap" or "root"
// are ordinary English and must not cost the user a helpful message, and neither must a slash as
// in "Either/or".
TEST(NativeActionMessageMapperTest, SanitizerKeepsPlainSentencesThatNameTheFolderWords)
{
    for (const QString &sentence : {
             u"Try again in a moment."_s,
             u"Run it from home, etc."_s,
             u"Open the media folder and the snap settings."_s,
             u"Use the root account or opt out."_s,
             u"Either/or is fine."_s,
         }) {
        EXPECT_EQ(NativeActionMessageMapper::sanitize(sentence), sentence) << sentence.toStdString();
    }
}

TEST(NativeActionMessageMapperTest, LinuxPathsInServiceMessagesYieldTheFallback)
{
    // One path for each Linux folder on the marker list. The sentence around it is short and
    // plain, so the path is the sole reason for the fallback.
    for (const char *path : {"/home/ana/.config/Corvane/Corvane.conf", "/run/user/1000/corvane.sock",
                             "/opt/corvane/bin/corvane", "/etc/corvane/Info.json", "/usr/share/corvane/Info.json",
                             "/srv/git/app.git", "/root/.ssh/id_ed25519", "/proc/1234/status", "/mnt/data/app",
                             "/media/usb/app", "/snap/corvane/12/bin"}) {
        const QString message = u"Could not open "_s + QString::fromUtf8(path);
        EXPECT_EQ(mapped(http(message)), fallback) << path;
    }
}

// The fallback is neither trimmed nor sanitized, unlike a message taken from an error. A caller
// gets back exactly what it passed in.
TEST(NativeActionMessageMapperTest, ReturnsTheFallbackExactlyAsGiven)
{
    // The leading spaces and the final line feed would be lost if the fallback went through the
    // sanitizer.
    const QString spaced = u"  Checkout could not be opened. Try again.\n"_s;
    EXPECT_EQ(mapped(err(APIError::decoding(u"Tasks could not be read."_s)), spaced), spaced);
    // An empty fallback is returned as an empty string and not replaced by a default sentence, so
    // a caller can use it to tell that there was nothing to show.
    EXPECT_EQ(mapped(http(u"{\"code\":\"PGRST116\"}"_s), QString()), QString());
    EXPECT_EQ(mapped(plain("Something broke"), QString()), QString());
}

// This overload takes what a catch-all handler holds, so it has to cope with more than
// std::exception.
TEST(NativeActionMessageMapperTest, TakesAnExceptionPointerOfAnyThrownValue)
{
    // The first three rows must agree with the rules of the other overload. The number 42 has no
    // description to read, and a null pointer holds no exception and must not be rethrown, so both
    // end in the fallback.
    const struct {
        const char *label;
        std::exception_ptr error;
        QString expected;
    } cases[] = {
        {"APIError transport", err(APIError::transport(u"x"_s)), serverUnreachable},
        {"plain time-out", plain("Request timeout"), requestTooLong},
        {"auth", err(NativeAuthError(u"Check your inbox."_s)), u"Check your inbox."_s},
        {"not a std::exception", std::make_exception_ptr(42), fallback},
        {"no error", nullptr, fallback},
    };
    for (const auto &row : cases)
        EXPECT_EQ(NativeActionMessageMapper::message(row.error, fallback).toStdString(), row.expected.toStdString())
            << row.label;
}

// Logging does not depend on what the user sees: errors that are shown, replaced or reduced to a
// fixed sentence all leave the same record.
TEST(NativeActionMessageMapperTest, LogsEveryFailureWithItsTextPrivate)
{
    // Contains several technical markers, and its word "tasks" serves below to look for a leak
    // into the log.
    const QString secret = u"relation \"tasks\" at /home/ana/secret_token"_s;
    // The last error differs from the rest: its text is shown to the user and must be kept private
    // in the log all the same.
    const std::exception_ptr errors[] = {
        err(NativeAuthError(secret)),
        err(LocalWebPreviewError::unavailable(secret)),
        err(APIError::http(404, secret)),
        err(APIError::transport(secret)),
        err(NetworkError(QNetworkReply::TimeoutError, secret)),
        std::make_exception_ptr(std::runtime_error(secret.toStdString())),
        err(NativeAuthError(u"A plain sentence that is shown."_s)),
    };
    for (const auto &error : errors) {
        // Made anew for each error, so the count below belongs to this error alone.
        corvane::testing::ScopedLogCapture capture;
        // One call through each overload. Together they must leave two records, so neither may
        // stay silent or log twice, for instance by passing the error on to the other after
        // logging it.
        mapped(error);
        NativeActionMessageMapper::message(error, fallback);

        const QList<LogRecord> records = capture->records();
        ASSERT_EQ(records.size(), 2);
        for (const LogRecord &record : records) {
            EXPECT_EQ(record.message, u"Action failed: <private>"_s);
            EXPECT_EQ(record.level, LogLevel::Error);
            EXPECT_EQ(record.subsystem, u"com.corvane.mac"_s);
            EXPECT_EQ(record.category, u"user-facing-errors"_s);
            // "tasks" comes from the secret text and "shown" from the plain sentence, so between
            // them the two checks cover each error in the list.
            EXPECT_FALSE(record.message.contains(u"tasks"_s));
            EXPECT_FALSE(record.message.contains(u"shown"_s));
        }
    }
    // Asks the logger itself too, so its names are checked apart from the records it wrote.
    EXPECT_EQ(NativeActionMessageMapper::logger().subsystem(), u"com.corvane.mac"_s);
    EXPECT_EQ(NativeActionMessageMapper::logger().category(), u"user-facing-errors"_s);
}
