#include "records/ListItemTexts.h"

#include "platform/SpareBuffers.h"

#include <simdjson.h>

#include <cstring>

namespace corvane::json {

PaddedReply::~PaddedReply()
{
    spareBuffers::giveBack(std::move(m_buffer));
}

static_assert(qsizetype(simdjson::SIMDJSON_PADDING) <= replyPadding);

PaddedReply PaddedReply::sharing(const QByteArray &zeroPadded)
{
    Q_ASSERT(zeroPadded.capacity() - zeroPadded.size() >= replyPadding);
    PaddedReply reply;
    reply.m_buffer = zeroPadded;
    reply.m_size = zeroPadded.size();
    return reply;
}

PaddedReply::PaddedReply(QByteArrayView body) : m_size(body.size())
{
    m_buffer = spareBuffers::take(body.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    if (!body.isEmpty())
        std::memcpy(m_buffer.data(), body.data(), size_t(body.size()));
    std::memset(m_buffer.data() + body.size(), 0, simdjson::SIMDJSON_PADDING);
}

namespace {

// A list reply is polled again and again at about the same size, so the
// indexer keeps its buffers between calls, unless the reply was far larger
// than any list a workspace holds.
constexpr std::size_t retainedCapacity = std::size_t(32) * 1024 * 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether a value the list's caller never reads is JSON all the same, as the
// whole-reply decoder requires.
bool isValidJSON(QByteArrayView text)
{
    try {
        const detail::ParsedDocument document(text);
        return true;
    } catch (const JSONDecodingError &) {
        return false;
    }
}

// Walks the structural characters that the indexer found (every brace,
// bracket, colon and comma, and the first character of every string and
// other scalar) through the top-level object. The grammar of the top level
// and of the list is checked here; what lies inside a value is skipped by
// depth, and checked by whoever decodes it.
class StructuralWalk final {
public:
    StructuralWalk(const char *text, std::size_t size, const uint32_t *indexes, uint32_t count)
        : m_text(text), m_size(size), m_indexes(indexes), m_count(count)
    {
    }

    std::optional<QList<QByteArrayView>> listItems(std::string_view key)
    {
        if (!take('{'))
            return std::nullopt;
        std::optional<QList<QByteArrayView>> items;
        if (peek() == '}') {
            ++m_next;
        } else {
            for (;;) {
                std::string_view name;
                if (!readKey(name) || !take(':'))
                    return std::nullopt;
                if (name == key) {
                    // The last of repeated keys wins, as in the whole-reply
                    // decoder; the list it replaces is never decoded, but is
                    // JSON all the same.
                    if (items) {
                        for (const QByteArrayView item : std::as_const(*items)) {
                            if (!isValidJSON(item))
                                return std::nullopt;
                        }
                    }
                    items = readList();
                    if (!items)
                        return std::nullopt;
                } else {
                    QByteArrayView value;
                    if (!skipValue(value) || !isValidJSON(value))
                        return std::nullopt;
                }
                if (take(','))
                    continue;
                if (take('}'))
                    break;
                return std::nullopt;
            }
        }
        if (m_next != m_count)
            return std::nullopt;
        return items;
    }

private:
    char peek() const { return m_next < m_count ? m_text[m_indexes[m_next]] : '\0'; }

    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_next;
        return true;
    }

    // Where the value that starts at structural `index` ends: before the
    // next structural, less the white space before it.
    std::size_t scalarEnd(uint32_t index) const
    {
        std::size_t end = index + 1 < m_count ? m_indexes[index + 1] : m_size;
        while (end > m_indexes[index] && isSpace(m_text[end - 1]))
            --end;
        return end;
    }

    // A key without escapes; one with escapes leaves the plain shape.
    bool readKey(std::string_view &name)
    {
        if (peek() != '"')
            return false;
        const std::size_t begin = m_indexes[m_next] + 1;
        const std::size_t end = scalarEnd(m_next);
        ++m_next;
        if (end < begin + 1 || m_text[end - 1] != '"')
            return false;
        name = std::string_view(m_text + begin, end - 1 - begin);
        return name.find('\\') == std::string_view::npos;
    }

    // The text of the value at the cursor, which moves past it.
    bool skipValue(QByteArrayView &value)
    {
        if (m_next >= m_count)
            return false;
        const uint32_t first = m_next;
        const char opening = peek();
        if (opening != '{' && opening != '[') {
            if (opening == '}' || opening == ']' || opening == ':' || opening == ',')
                return false;
            const std::size_t end = scalarEnd(first);
            value = QByteArrayView(m_text + m_indexes[first], qsizetype(end - m_indexes[first]));
            ++m_next;
            return true;
        }
        int depth = 0;
        do {
            const char c = m_text[m_indexes[m_next]];
            if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']')
                --depth;
            ++m_next;
        } while (depth > 0 && m_next < m_count);
        if (depth != 0)
            return false;
        const std::size_t begin = m_indexes[first];
        value = QByteArrayView(m_text + begin, qsizetype(m_indexes[m_next - 1] + 1 - begin));
        return true;
    }

    std::optional<QList<QByteArrayView>> readList()
    {
        if (!take('['))
            return std::nullopt;
        QList<QByteArrayView> items;
        if (take(']'))
            return items;
        for (;;) {
            QByteArrayView item;
            if (peek() != '{' || !skipValue(item))
                return std::nullopt;
            items.append(item);
            if (take(','))
                continue;
            if (take(']'))
                return items;
            return std::nullopt;
        }
    }

    const char *m_text;
    std::size_t m_size;
    const uint32_t *m_indexes;
    uint32_t m_count;
    uint32_t m_next = 0;
};

} // namespace

std::optional<QList<QByteArrayView>> listItemTexts(const PaddedReply &reply, std::string_view key)
{
    // Only the indexing stage of the parser runs here (it also checks the
    // UTF-8 and the strings); building the whole document is what the
    // caller means to spare. The indexer is the parser's own, chosen for
    // this processor at run time.
    thread_local simdjson::dom::parser parser;
    const std::size_t size = std::size_t(reply.bytes().size());
    if (size == 0 || parser.allocate(size) != simdjson::SUCCESS)
        return std::nullopt;
    const auto *text = reinterpret_cast<const uint8_t *>(reply.bytes().data());
    std::optional<QList<QByteArrayView>> items;
    if (parser.implementation->stage1(text, size, simdjson::stage1_mode::regular) == simdjson::SUCCESS) {
        StructuralWalk walk(reply.bytes().data(), size, parser.implementation->structural_indexes.get(),
                            parser.implementation->n_structural_indexes);
        items = walk.listItems(key);
    }
    if (parser.capacity() > retainedCapacity)
        parser = simdjson::dom::parser();
    return items;
}

} // namespace corvane::json
