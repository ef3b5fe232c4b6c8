#include "NativeActionMessageMapper.h"

#include "core/APIError.h"
#include "core/NativeAuth.h"
#include "platform/Error.h"
#include "platform/SystemLog.h"
#include "platform/Text.h"

#include <initializer_list>

namespace corvane::NativeActionMessageMapper {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QStringView serverUnreachableSentence =
    u"Corvane could not reach the server. Check your connection and try again.";
constexpr QStringView requestTooLongSentence = u"The request took too long. Check your connection and try again.";
constexpr QStringView sessionExpiredSentence = u"Your session may have expired. Sign in again and retry.";
constexpr QStringView streamEndedSentence = u"The answer stream ended without a response.";

constexpr qsizetype maximumSentenceLength = 280;

// Lower case, compared with the lower-case candidate, tried in this order.
// The first 29 are the markers every platform shares; the rest are the Linux
// counterparts of the macOS folders among them, so that no local path of this
// platform reaches the user either.
constexpr QStringView technicalMarkers[] = {
    u"supabase",
    u"postgrest",
    u"pgrst",
    u"postgres",
    u"sqlstate",
    u"database column",
    u"database table",
    u"relation ",
    u"schema ",
    u"environment variable",
    u"paddle_",
    u"apns_",
    u"worker_id",
    u"worker id",
    u"stack trace",
    u"traceback",
    u"urlsession",
    u"nserror",
    u"status code",
    u"http/",
    u"file://",
    u"/users/",
    u"/private/",
    u"/var/",
    u"/tmp/",
    u"_secret",
    u"_token",
    u"_key",
    u"_url",
    u"/home/",
    u"/run/",
    u"/opt/",
    u"/etc/",
    u"/usr/",
    u"/srv/",
    u"/root/",
    u"/proc/",
    u"/mnt/",
    u"/media/",
    u"/snap/",
};

bool containsAny(const QString &text, std::initializer_list<QStringView> needles)
{
    for (const QStringView needle : needles) {
        if (text.contains(needle))
            return true;
    }
    return false;
}

// Whatever a text view may break a line at: a sentence shown on one line
// holds none of them.
bool containsLineBreak(QStringView text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\n':
        case u'\v':
        case u'\f':
        case u'\r':
        case 0x0085: // next line
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
            return true;
        default:
            break;
        }
    }
    return false;
}

QString sanitizedOr(const QString &candidate, const QString &fallback)
{
    return sanitize(candidate).value_or(fallback);
}

QString messageForAPIError(const APIError &error, const QString &fallback)
{
    switch (error.kind()) {
    case APIError::Kind::configuration:
    case APIError::Kind::http: // the status and the code are never shown
        return sanitizedOr(error.message(), fallback);
    case APIError::Kind::transport:
        return serverUnreachableSentence.toString();
    case APIError::Kind::streamEndedWithoutContent:
        return streamEndedSentence.toString();
    case APIError::Kind::decoding:
    case APIError::Kind::invalidURL:
    case APIError::Kind::invalidResponse:
        return fallback;
    }
    return fallback;
}

// error is null for a thrown value that is not a std::exception; only its
// description is known then.
QString messageFor(const std::exception *error, const QString &description, const QString &fallback)
{
    logger().write(LogLevel::Error, LogMessage(u"Action failed: "_s) << LogPrivate{description});

    if (const auto *auth = dynamic_cast<const NativeAuthError *>(error))
        return sanitizedOr(auth->message(), fallback);
    // The local git, execution and preview errors: their sentences are meant
    // for the user, so they are shown once they pass the sanitizer.
    if (const auto *local = dynamic_cast<const UserFacingError *>(error))
        return sanitizedOr(local->errorDescription(), fallback);
    if (const auto *api = dynamic_cast<const APIError *>(error))
        return messageForAPIError(*api, fallback);
    if (dynamic_cast<const NetworkError *>(error))
        return serverUnreachableSentence.toString();

    const QString lowered = description.toLower();
    if (containsAny(lowered, {u"network", u"offline"}))
        return serverUnreachableSentence.toString();
    if (containsAny(lowered, {u"timed out", u"timeout"}))
        return requestTooLongSentence.toString();
    if (lowered.contains(u"unauthorized"))
        return sessionExpiredSentence.toString();
    if (lowered.contains(u"session") && lowered.contains(u"expired"))
        return sessionExpiredSentence.toString();
    return fallback;
}

} // namespace

const Logger &logger()
{
    static const Logger instance(u"com.corvane.mac"_s, u"user-facing-errors"_s);
    return instance;
}

std::optional<QString> sanitize(const QString &candidate)
{
    const QString trimmed = text::trimmed(candidate);
    if (trimmed.isEmpty())
        return std::nullopt;
    if (text::graphemeCount(trimmed) > maximumSentenceLength)
        return std::nullopt;
    if (containsLineBreak(trimmed))
        return std::nullopt;
    const QString lowered = trimmed.toLower();
    for (const QStringView marker : technicalMarkers) {
        if (lowered.contains(marker))
            return std::nullopt;
    }
    if (trimmed.startsWith(u'{') || trimmed.startsWith(u'['))
        return std::nullopt;
    return trimmed;
}

QString message(const std::exception &error, const QString &fallback)
{
    return messageFor(&error, describeError(error), fallback);
}

QString message(const std::exception_ptr &error, const QString &fallback)
{
    if (!error)
        return messageFor(nullptr, {}, fallback);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return message(e, fallback);
    } catch (...) {
        return messageFor(nullptr, describeError(error), fallback);
    }
}

} // namespace corvane::NativeActionMessageMapper
