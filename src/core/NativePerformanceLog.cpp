/*
 * Writes timing and outcome events to the log as single lines of the form "event key=value
 * key=value". Each event function hands write a lambda that builds a Record, and write runs it
 * only when the logger has that level enabled, so a disabled level costs no formatting. Durations
 * are measured from a start instant that the caller keeps and passes back to the finishing call.
 * An absent optional value is written as "none", so each function writes the same keys every time.
 */
#include "NativePerformanceLog.h"

#include "platform/SystemLog.h"
#include "platform/Text.h"

#include <QStringList>

namespace corvane::NativePerformanceLog {

namespace {

const QString none = QStringLiteral("none");

QString orNone(const std::optional<QString> &value)
{
    return value ? *value : none;
}

QString orNone(std::optional<qint64> value)
{
    return value ? QString::number(*value) : none;
}

// The count is in graphemes, so a cut does not split a character made of several code units. The
// cut leaves no mark in the text.
QString cutOrNone(const std::optional<QString> &value, qsizetype count)
{
    return value ? text::graphemePrefix(*value, count) : none;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Seconds since the Unix epoch with six decimals, such as 1700000000.250000. The system clock can
// be set back or forward, so this value serves to place a record in time; the durations are
// computed from Instants instead.
QString wallTimestamp()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const double seconds = std::chrono::duration<double>(sinceEpoch).count();
    return QString::number(seconds, 'f', 6);
}

// Builds "event key=value key=value" from pairs.
class Record final {
public:
    explicit Record(QStringView event) : m_text(event.toString()) {}
    // Keys appear in the order of the calls, and a value is appended as it is, without quotes or
    // escapes. Returning the record lets the calls be chained.
    Record &add(QStringView key, const QString &value)
    {
        m_text.append(u' ').append(key).append(u'=').append(value);
        return *this;
    }
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// The lambdas end in add, which returns a reference to a temporary Record. Their deduced return
// type is a plain Record, so a copy leaves the lambda before the temporary dies; a lambda declared
// to return a reference would dangle.
void write(LogLevel level, const auto &build)
{
    if (!logger().isEnabled(level))
        return;
    logger().write(level, build().text());
}

} // namespace

const Logger &logger()
{
    // Built on the first call and shared from then on; the language makes this initialisation safe
    // when several threads arrive at once.
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("performance"));
    return instance;
}

// Rounds toward zero: 1999 microseconds give 1. The result is negative when startedAt lies after
// now.
qint64 millisecondsSince(Instant startedAt, Instant now)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - startedAt).count();
}

Instant refreshStart(const QString &feature, const QString &context)
{
    // Read before the record is written and returned even when Debug is disabled, so refreshFinish
    // has a valid start at any log level.
    const Instant start = Clock::now();
    write(LogLevel::Debug, [&] { return Record(u"refresh-start").add(u"feature", feature).add(u"context", context); });
    return start;
}

// Repeats the feature and context given to refreshStart, since these are what ties the two lines
// together; no identifier is written.
void refreshFinish(const QString &feature, const QString &context, Instant startedAt, const QString &outcome)
{
    write(LogLevel::Debug, [&] {
        return Record(u"refresh-finish")
            .add(u"feature", feature)
            .add(u"context", context)
            .add(u"durationMs", QString::number(millisecondsSince(startedAt)))
            .add(u"outcome", outcome);
    });
}

// The trace ties this line to the api-finish line, so the caller must pass the same one to both.
void apiStart(const QString &trace, const QString &method, const QString &path, const QString &caller)
{
    write(LogLevel::Debug, [&] {
        return Record(u"api-start").add(u"trace", trace).add(u"method", method).add(u"path", path).add(u"caller", caller);
    });
}

// A request that ended without a status is written with status=none, and the outcome then has to
// tell what happened.
void apiFinish(const QString &trace, const QString &method, const QString &path, Instant startedAt,
               const QString &outcome, const QString &caller, std::optional<qint64> status)
{
    write(LogLevel::Debug, [&] {
        return Record(u"api-finish")
            .add(u"trace", trace)
            .add(u"method", method)
            .add(u"path", path)
            .add(u"caller", caller)
            .add(u"status", orNone(status))
            .add(u"durationMs", QString::number(millisecondsSince(startedAt)))
            .add(u"outcome", outcome);
    });
}

// Written at Error level whatever the outcome, so a successful registration appears at that level
// too. The detail is cut to 240 graphemes.
void nativeNotificationRegistration(const QString &environment, const QString &outcome,
                                    const std::optional<QString> &detail)
{
    write(LogLevel::Error, [&] {
        return Record(u"native-notification-registration")
            .add(u"environment", environment)
            .add(u"outcome", outcome)
            .add(u"detail", cutOrNone(detail, 240));
    });
}

// Of the token only the fact that it changed is recorded, not its value. A check made outside a
// traced request can pass no trace.
void authSessionCheck(const std::optional<QString> &trace, const QString &source, bool refreshExpected,
                      bool tokenChanged, Instant startedAt)
{
    write(LogLevel::Debug, [&] {
        return Record(u"auth-session-check")
            .add(u"trace", orNone(trace))
            .add(u"source", source)
            .add(u"refreshExpected", boolText(refreshExpected))
            .add(u"tokenChanged", boolText(tokenChanged))
            .add(u"durationMs", QString::number(millisecondsSince(startedAt)));
    });
}

// The record name github-oauth is shared by the four functions from here on that deal with this
// flow, so one search finds them all; the event key then tells them apart.
void gitHubOAuthURLReceived(const GitHubOAuthURLReceived &values)
{
    write(LogLevel::Info, [&] {
        return Record(u"github-oauth")
            .add(u"event", QStringLiteral("url-received"))
            .add(u"timestamp", wallTimestamp())
            .add(u"host", values.host)
            .add(u"path", values.path)
            .add(u"route", values.route)
            .add(u"matched", boolText(values.matched))
            .add(u"user", orNone(values.user))
            .add(u"workspace", orNone(values.workspace))
            .add(u"authReady", boolText(values.authReady))
            .add(u"workspaceReady", boolText(values.workspaceReady))
            .add(u"appActive", boolText(values.appActive))
            .add(u"primaryWindowFound", boolText(values.primaryWindowFound));
    });
}

// The event name comes from the caller, so it should differ from url-received, api-start and
// api-finish, which the neighbouring functions write under the same record name.
void gitHubOAuthEvent(const QString &event, const QString &outcome, const std::optional<QString> &user,
                      const std::optional<QString> &workspace, const std::optional<QString> &detail)
{
    write(LogLevel::Info, [&] {
        return Record(u"github-oauth")
            .add(u"event", event)
            .add(u"timestamp", wallTimestamp())
            .add(u"outcome", outcome)
            .add(u"user", orNone(user))
            .add(u"workspace", orNone(workspace))
            .add(u"detail", cutOrNone(detail, 240));
    });
}

// Carries no trace, unlike apiStart: the line is matched with its finish by method, path, user and
// workspace.
void gitHubOAuthAPIStart(const QString &method, const QString &path, const std::optional<QString> &user,
                         const std::optional<QString> &workspace)
{
    write(LogLevel::Info, [&] {
        return Record(u"github-oauth")
            .add(u"event", QStringLiteral("api-start"))
            .add(u"timestamp", wallTimestamp())
            .add(u"method", method)
            .add(u"path", path)
            .add(u"user", orNone(user))
            .add(u"workspace", orNone(workspace));
    });
}

// Has no duration key; the time taken is the difference between the timestamps of the two lines.
// The response is cut to 1200 graphemes but otherwise written as given, so the caller must first
// remove whatever a log may not hold.
void gitHubOAuthAPIFinish(const QString &method, const QString &path, const std::optional<QString> &user,
                          const std::optional<QString> &workspace, std::optional<qint64> status,
                          const QString &outcome, const std::optional<QString> &response)
{
    write(LogLevel::Info, [&] {
        return Record(u"github-oauth")
            .add(u"event", QStringLiteral("api-finish"))
            .add(u"timestamp", wallTimestamp())
            .add(u"method", method)
            .add(u"path", path)
            .add(u"user", orNone(user))
            .add(u"workspace", orNone(workspace))
            .add(u"status", orNone(status))
            .add(u"outcome", outcome)
            .add(u"response", cutOrNone(response, 1200));
    });
}

// The loop value is repeated by pollLoopStop, which lets the start and stop of one loop be paired
// when several run for the same kind and task.
void pollLoopStart(const QString &kind, const std::optional<QString> &task, const QString &loop)
{
    write(LogLevel::Debug, [&] {
        return Record(u"poll-loop-start").add(u"kind", kind).add(u"task", orNone(task)).add(u"loop", loop);
    });
}

void pollLoopStop(const QString &kind, const std::optional<QString> &task, const QString &loop, bool cancelled)
{
    write(LogLevel::Debug, [&] {
        return Record(u"poll-loop-stop")
            .add(u"kind", kind)
            .add(u"task", orNone(task))
            .add(u"loop", loop)
            .add(u"cancelled", boolText(cancelled));
    });
}

// The delay is the number the caller passes in, in whole seconds; nothing is measured here.
void pollTick(const QString &kind, const std::optional<QString> &task, const QString &tick,
              quint64 scheduledDelaySeconds)
{
    write(LogLevel::Debug, [&] {
        return Record(u"poll-tick")
            .add(u"kind", kind)
            .add(u"task", orNone(task))
            .add(u"tick", tick)
            .add(u"scheduledDelaySeconds", QString::number(scheduledDelaySeconds));
    });
}

} // namespace corvane::NativePerformanceLog
