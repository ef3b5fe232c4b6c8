/*
 * Checks that a text is one valid JSON value, using a simdjson parser kept per thread. When the
 * parser reports a number error, validate() has scanNumbers() list the valid numbers simdjson
 * cannot hold, puts a 0 in place of each, and parses once more; what still fails is refused with
 * JSONDecodingError. The scan itself walks the text without building values: it skips strings,
 * checks the grammar of each number, and asks a probe with its own small parser whether simdjson
 * takes it. Replacing bytes that are not UTF-8 is a separate step, which validate() does not take.
 */
#include "core/private/StrictJSON.h"

#include "core/JSONCodec.h"
#include "platform/SpareBuffers.h"

#include <simdjson.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace corvane::strictjson {

namespace {

// The largest capacity a thread's validating parser keeps between texts.
constexpr std::size_t retainedCapacity = std::size_t(4) * 1024 * 1024;

// The deepest nesting validate() accepts: one level under the 1,024 of Qt's
// reader, which builds the value afterwards and once read every text inside
// a list of its own.
constexpr std::size_t deepestNesting = 1023;

// A parser that keeps that depth as it grows for longer texts.
simdjson::dom::parser validatingParser()
{
    simdjson::dom::parser parser;
    if (parser.allocate(4096, deepestNesting) != simdjson::SUCCESS)
        return simdjson::dom::parser();
    return parser;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isNumberCharacter(char c)
{
    return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, all of `token`.
bool isJSONNumber(std::string_view token)
{
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < token.size() && isDigit(token[i]))
            ++i;
        return i > start;
    };
    if (i < token.size() && token[i] == '-')
        ++i;
    // A leading zero must stand alone: in "01" the index stops at 1, "1" matches nothing below,
    // and the final comparison with the length refuses the token.
    if (i < token.size() && token[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == token.size();
}

class NumberProbe {
public:
    // Whether simdjson holds the number `token` (valid JSON) as a value.
    bool holds(std::string_view token)
    {
        const bool integer = token.find_first_of(".eE") == std::string_view::npos;
        const std::size_t digitCount = token.size() - (token.front() == '-' ? 1 : 0);
        // Eighteen digits reach at most 999,999,999,999,999,999, which is below 2^63, so such an
        // integer needs no trial parse.
        if (integer && digitCount <= 18)
            return true;
        // simdjson reads past the end of a number, so the token is copied in front of zeroed
        // padding; the parse is told not to make a padded copy of its own. The buffer is a member,
        // so its memory serves the next token too.
        m_buffer.assign(token.begin(), token.end());
        m_buffer.resize(token.size() + simdjson::SIMDJSON_PADDING, '\0');
        simdjson::dom::element value;
        return m_parser.parse(m_buffer.data(), token.size(), false).get(value) == simdjson::SUCCESS;
    }

private:
    simdjson::dom::parser m_parser;
    std::vector<char> m_buffer;
};

} // namespace

NumberScan scanNumbers(QByteArrayView text)
{
    NumberScan scan;
    NumberProbe probe;
    const std::string_view all(text.data(), std::size_t(text.size()));
    std::size_t i = 0;
    while (i < all.size()) {
        const char c = all[i];
        if (c == '"') {
            // A backslash skips the character after it, so an escaped quote does not end the
            // string and digits inside strings are not taken for numbers.
            for (++i; i < all.size() && all[i] != '"'; ++i) {
                if (all[i] == '\\')
                    ++i;
            }
            ++i;
            continue;
        }
        if (c != '-' && !isDigit(c)) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < all.size() && isNumberCharacter(all[i]))
            ++i;
        const std::string_view token = all.substr(start, i - start);
        // The index already stands behind the token, so a malformed one is passed over without
        // being listed, and the parser's refusal of it stands.
        if (!isJSONNumber(token))
            continue;
        if (!probe.holds(token)) {
            const bool integer = token.find_first_of(".eE") == std::string_view::npos;
            scan.outOfRange.push_back({start, token.size(), integer});
        } else if (token.size() >= 19 && token.front() != '-') {
            // 2^63 is 9223372036854775808, which has 19 digits, so shorter tokens cannot lie above
            // INT64_MAX. For a token such as 12345678901234567.5 the conversion stops at the
            // point, and the check of the end leaves it out.
            std::uint64_t value = 0;
            const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
            if (error == std::errc() && end == token.data() + token.size() && value > std::uint64_t(INT64_MAX))
                scan.unsignedIntegers.push_back(value);
        }
    }
    std::sort(scan.unsignedIntegers.begin(), scan.unsignedIntegers.end());
    return scan;
}

QByteArray withReplacementCharacters(QByteArrayView text)
{
    // Qt's decoder puts U+FFFD for every sequence it cannot read.
    return QString::fromUtf8(text).toUtf8();
}

static_assert(replyPadding >= simdjson::SIMDJSON_PADDING, "a padded reply must be readable in place");

void validate(QByteArrayView text, bool padded)
{
    // The thread's parser is kept for the next text, unless this one made
    // it large.
    thread_local simdjson::dom::parser threadParser = validatingParser();
    simdjson::dom::parser &parser = threadParser;
    // A destructor does this so that the oversized parser is also let go when validate() throws.
    struct Release {
        simdjson::dom::parser &parser;
        ~Release()
        {
            if (parser.capacity() > retainedCapacity)
                parser = validatingParser();
        }
    } release{parser};
    simdjson::dom::element root;
    simdjson::error_code error = padded
        ? parser.parse(text.data(), std::size_t(text.size()), false).get(root)
        : parser.parse(simdjson::padded_string(text.data(), std::size_t(text.size()))).get(root);
    if (error == simdjson::NUMBER_ERROR) {
        const NumberScan scan = scanNumbers(text);
        if (!scan.outOfRange.empty()) {
            QByteArray replaced;
            replaced.reserve(text.size());
            std::size_t copied = 0;
            // Copies the text between the numbers and writes 0 for each: in "[1e400,2]" the number
            // has offset 1 and length 5, so "[" and "0" are appended, copying resumes at 6, and
            // the result is "[0,2]". This relies on the scan listing numbers in text order.
            for (const OutOfRangeNumber &number : scan.outOfRange) {
                replaced.append(text.data() + copied, qsizetype(number.offset - copied)).append('0');
                copied = number.offset + number.length;
            }
            replaced.append(text.data() + copied, text.size() - qsizetype(copied));
            error = parser.parse(simdjson::padded_string(replaced.constData(), std::size_t(replaced.size())))
                        .get(root);
        }
    }
    if (error != simdjson::SUCCESS)
        throw JSONDecodingError(invalidJSONDescription.toString());
}

} // namespace corvane::strictjson
