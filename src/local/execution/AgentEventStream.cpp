/*
 * Reads an agent's line-by-line JSON output and pulls out its commands, their results and its
 * session id. The parse functions share EventLines, which picks the lines worth parsing and hands
 * each one's object to a visitor, whose return value says whether to go on. That object and the
 * string views taken from it live in the parser and last only until the next line is parsed, so
 * visitors copy what they keep into a QString. Each call builds its own EventLines and
 * collections, so nothing carries over between calls.
 */
#include "local/execution/AgentEventStream.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringEncoder>

#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace corvane {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

const QChar recordKeySeparator(0x1f);

// The lines of an agent's output, each parsed on its own. A line is
// encoded to UTF-8 into one reused buffer with the parser's padding behind
// it, and only when its text holds the caller's needle or a \u escape
// (which could spell it): the other lines cannot matter to the caller and
// cost no more than a search.
class EventLines final {
public:
    // Only a view is kept, so the output must outlive this object.
    explicit EventLines(QStringView output) : m_output(output) {}

    // Calls `visit` with the object of each line that holds one, first to
    // last, until it returns false.
    template <typename Visit>
    void forEach(QLatin1StringView needle, Visit &&visit)
    {
        qsizetype start = 0;
        while (start < m_output.size()) {
            qsizetype end = m_output.indexOf(u'\n', start);
            // A last line without a newline is still read.
            if (end < 0)
                end = m_output.size();
            const QStringView line = m_output.sliced(start, end - start);
            start = end + 1;
            if (!visitLine(line, needle, visit))
                return;
        }
    }

    // The same, last line first.
    template <typename Visit>
    void forEachBackwards(QLatin1StringView needle, Visit &&visit)
    {
        qsizetype end = m_output.size();
        while (end > 0) {
            // The search starts before `end`, so the newline found last time is not found again.
            // For "a\nb", end 3 finds the newline at 1 and gives "b"; end 1 then finds none and
            // gives "a".
            const qsizetype newline = m_output.lastIndexOf(u'\n', end - 1);
            const QStringView line = m_output.sliced(newline + 1, end - newline - 1);
            end = newline < 0 ? 0 : newline;
            if (!visitLine(line, needle, visit))
                return;
        }
    }

private:
    // Returns false only when the visitor does. A line that is skipped, does not parse or holds no
    // object returns true, so one bad line does not end the walk.
    template <typename Visit>
    bool visitLine(QStringView line, QLatin1StringView needle, Visit &visit)
    {
        if (line.isEmpty() || (!line.contains(needle) && !line.contains(QLatin1StringView("\\u"))))
            return true;
        // requiredSpace is an upper bound for the encoded line. The padding comes on top because
        // simdjson may read that far past the end of its input.
        const std::size_t capacity = std::size_t(m_encoder.requiredSpace(line.size())) + simdjson::SIMDJSON_PADDING;
        if (m_buffer.size() < capacity)
            m_buffer.resize(capacity);
        char *const data = m_buffer.data();
        const char *const end = m_encoder.appendToBuffer(data, line);
        object root;
        // The false tells the parser not to copy the input into a padded buffer of its own, which
        // is allowed only because `capacity` includes the padding.
        if (m_parser.parse(reinterpret_cast<const std::uint8_t *>(data), std::size_t(end - data), false).get(root)
            != simdjson::SUCCESS)
            return true;
        return visit(root);
    }

    QStringView m_output;
    // Stateless, so half a surrogate pair at the end of one line is not carried into the next.
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    std::vector<char> m_buffer;
    simdjson::dom::parser m_parser;
};

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The event's item: its "item" when that is an object, else the event itself.
object itemOf(const object &root)
{
    object item;
    if (root.at_key("item").get(item) == simdjson::SUCCESS)
        return item;
    return root;
}

std::optional<std::string_view> textOf(const object &object, std::string_view key)
{
    std::string_view text;
    if (object.at_key(key).get(text) != simdjson::SUCCESS)
        return std::nullopt;
    return text;
}

// A missing key, a value that is not a text and an empty text all look the same to the caller.
std::string_view textOrEmpty(const object &object, std::string_view key)
{
    return textOf(object, key).value_or(std::string_view());
}

// The first key of `keys` whose value in `object` is a text.
std::optional<QString> firstText(const object &object, std::initializer_list<std::string_view> keys)
{
    // An empty text counts as found, so an empty "aggregated_output" wins over a filled "stdout".
    for (const std::string_view key : keys) {
        if (const std::optional<std::string_view> text = textOf(object, key))
            return toQString(*text);
    }
    return std::nullopt;
}

bool isCommandItem(const object &item)
{
    // A part of the type is enough, so "command_execution" counts as well.
    return textOrEmpty(item, "type").find("command") != std::string_view::npos;
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// A decimal 32-bit integer with an optional sign and nothing else: no blank,
// no fraction, no digits but ASCII ones.
std::optional<qint32> exitCodeFromText(std::string_view text)
{
    std::size_t position = 0;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        ++position;
    }
    // Neither an empty text nor a sign alone is a number.
    if (position == text.size())
        return std::nullopt;
    qint64 magnitude = 0;
    for (; position < text.size(); ++position) {
        const char c = text[position];
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Checked after each digit, so a long run of digits cannot overflow the 64-bit magnitude.
        // The limit is one above the largest value because -2147483648 is valid; +2147483648 gets
        // past here and is refused below.
        if (magnitude > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

// A JSON number as a 32-bit status: the fraction cut off, and a whole number
// beyond 32 bits kept to its low 32 bits, as the agents' own platform reads
// a number as an integer.
std::optional<qint32> exitCodeOf(const element &value)
{
    switch (value.type()) {
    case element_type::INT64:
        // Going through unsigned types keeps the low 32 bits: 4294967295 becomes -1.
        return qint32(quint32(quint64(value.get_int64().value_unsafe())));
    case element_type::UINT64:
        return qint32(quint32(value.get_uint64().value_unsafe()));
    case element_type::DOUBLE: {
        const double truncated = std::trunc(value.get_double().value_unsafe());
        // Converting a double outside the 64-bit range is undefined, so it is refused first. The
        // largest qint64 rounds up to 2^63 as a double, hence the strict comparison.
        if (!(truncated > double(std::numeric_limits<qint64>::min())
              && truncated < double(std::numeric_limits<qint64>::max())))
            return std::nullopt;
        return qint32(quint32(quint64(qint64(truncated))));
    }
    case element_type::STRING:
        return exitCodeFromText(value.get_string().value_unsafe());
    default:
        return std::nullopt;
    }
}

// The separators keep the three parts from running into each other, and "unknown" keeps a missing
// exit code distinct from 0.
QString recordKey(const QString &command, const QString &completedAt, std::optional<qint64> exitCode)
{
    QString key = command;
    key += recordKeySeparator;
    key += completedAt;
    key += recordKeySeparator;
    key += exitCode ? QString::number(*exitCode) : QStringLiteral("unknown");
    return key;
}

} // namespace

QString iso8601Text(std::chrono::system_clock::time_point instant)
{
    // floor rounds to the earlier second before 1970 too, where a plain cast would round towards
    // zero.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

QStringList parseExecutedCommands(QStringView output)
{
    QStringList commands;
    // The set answers whether a command was seen; the list keeps the order of first appearance. A
    // command's start and finish events thus give one entry.
    QSet<QString> seen;
    EventLines(output).forEach(QLatin1StringView("command"), [&](const object &root) {
        const object item = itemOf(root);
        if (item.size() == 0 || !isCommandItem(item))
            return true;
        const std::string_view command = textOrEmpty(item, "command");
        if (command.empty())
            return true;
        QString line = toQString(command);
        if (!seen.contains(line)) {
            seen.insert(line);
            commands.append(std::move(line));
        }
        return true;
    });
    return commands;
}

QList<LocalCommandTelemetry> parseCommandTelemetry(QStringView output, const WallClock &now)
{
    // Formatting a time costs more than reading an event; a stream without
    // times asks for the same second again and again.
    std::optional<qint64> formattedSecond;
    QString formattedTime;
    const auto currentTime = [&] {
        const auto instant = now();
        const qint64 second = std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
        // An empty optional differs from any second, so the first call always formats.
        if (formattedSecond != second) {
            formattedSecond = second;
            formattedTime = iso8601Text(instant);
        }
        return formattedTime;
    };

    // Start times by command text, for finish events that carry none of their own. A later start
    // of the same command replaces the stored time.
    QHash<QString, QString> startTimes;
    QSet<QString> recordKeys;
    QList<LocalCommandTelemetry> records;
    EventLines(output).forEach(QLatin1StringView("command"), [&](const object &root) {
        const object item = itemOf(root);
        if (item.size() == 0 || !isCommandItem(item))
            return true;
        const std::string_view phase = textOrEmpty(root, "type");
        const std::string_view status = textOrEmpty(item, "status");
        // A present exit value marks a finish even when it is null.
        std::optional<element> exitValue;
        // "exit_code" is looked up first and hides "exitCode" when both are present.
        for (const std::string_view key : {std::string_view("exit_code"), std::string_view("exitCode")}) {
            element value;
            if (item.at_key(key).get(value) == simdjson::SUCCESS) {
                exitValue = value;
                break;
            }
        }
        // Any one of the three signs is enough, so an event with an exit value is a finish
        // whatever its type or status says.
        const bool finished = contains(phase, "completed") || status == "completed" || exitValue.has_value();
        const std::string_view commandText = textOrEmpty(item, "command");
        if (commandText.empty())
            return true;
        const QString command = toQString(commandText);

        if (!finished) {
            if (contains(phase, "started") || status == "in_progress" || status == "running") {
                // "timestamp" is taken as the start here because this event reports the start; on
                // a finish event it can only stand for the end.
                std::optional<QString> startedAt = firstText(item, {"timestamp"});
                if (!startedAt)
                    startedAt = firstText(root, {"timestamp"});
                if (!startedAt)
                    startedAt = firstText(item, {"started_at", "startedAt"});
                if (!startedAt)
                    startedAt = firstText(root, {"started_at", "startedAt"});
                startTimes.insert(command, startedAt ? *startedAt : currentTime());
            }
            return true;
        }

        LocalCommandTelemetry record{.command = command};
        // A null or unreadable value leaves the exit code empty, but the record is still made.
        if (exitValue) {
            if (const std::optional<qint32> code = exitCodeOf(*exitValue))
                record.exitCode = *code;
        }
        record.standardOutput = firstText(item, {"aggregated_output", "aggregatedOutput", "stdout", "output"});
        record.standardError = firstText(item, {"stderr", "stderr_output", "error"});
        record.startedAt = firstText(item, {"started_at", "startedAt"});
        if (!record.startedAt)
            record.startedAt = firstText(root, {"started_at", "startedAt"});
        if (!record.startedAt) {
            // The stored time is used up by this finish, so a later run of the same command does
            // not inherit it.
            const auto stored = startTimes.constFind(command);
            if (stored != startTimes.cend()) {
                record.startedAt = *stored;
                startTimes.erase(stored);
            }
        }
        std::optional<QString> completedAt = firstText(item, {"completed_at", "completedAt"});
        // The event's "timestamp" comes last, after the keys that name the end outright.
        if (!completedAt)
            completedAt = firstText(root, {"completed_at", "completedAt", "timestamp"});
        record.completedAt = completedAt ? *completedAt : currentTime();

        // The time is part of the key, so the same command run again with the same exit code stays
        // a record of its own if it ended at another time.
        const QString key = recordKey(command, *record.completedAt, record.exitCode);
        if (recordKeys.contains(key))
            return true;
        recordKeys.insert(key);
        records.append(std::move(record));
        // Returns false once the record just added is the 80th, which ends the walk.
        return records.size() < maximumCommandTelemetryCount;
    });
    return records;
}

std::optional<QString> parseCodexSessionID(QStringView output)
{
    std::optional<QString> session;
    EventLines(output).forEach(QLatin1StringView("thread_id"), [&](const object &root) {
        // A "thread_id" that is not a text is passed over and the search goes on.
        if (const std::optional<std::string_view> thread = textOf(root, "thread_id"))
            session = toQString(*thread);
        return !session.has_value();
    });
    return session;
}

std::optional<QString> parseClaudeSessionID(QStringView output)
{
    std::optional<QString> session;
    // Starting at the end means the last id is met first, and the earlier lines need no parsing
    // once it is found.
    EventLines(output).forEachBackwards(QLatin1StringView("session_id"), [&](const object &root) {
        const std::optional<std::string_view> candidate = textOf(root, "session_id");
        if (candidate && !candidate->empty())
            session = toQString(*candidate);
        return !session.has_value();
    });
    return session;
}

} // namespace corvane
