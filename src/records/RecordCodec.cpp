#include "records/RecordCodec.h"

#include "core/private/StrictJSON.h"
#include "platform/SpareBuffers.h"

#include <simdjson.h>

#include <QList>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::json::detail {

namespace dom = simdjson::dom;

static_assert(sizeof(dom::element) == sizeof(Element::handle) && std::is_trivially_copyable_v<dom::element>);
static_assert(sizeof(dom::array) == sizeof(Element::handle) && std::is_trivially_copyable_v<dom::array>);
static_assert(sizeof(dom::object) == sizeof(Element::handle) && std::is_trivially_copyable_v<dom::object>);

namespace {

// Turns `element` into the number whose stand-in `value` is, if it is one.
void readStandIn(std::uint64_t value, Element &element);

template <typename T>
void storeHandle(Element &element, const T &value)
{
    std::memcpy(element.handle, &value, sizeof element.handle);
}

template <typename T>
T fromHandle(const Element &element)
{
    T value;
    std::memcpy(static_cast<void *>(&value), element.handle, sizeof element.handle);
    return value;
}

Element makeElement(dom::element value)
{
    Element element;
    switch (value.type()) {
    case dom::element_type::NULL_VALUE:
        element.kind = Kind::null;
        break;
    case dom::element_type::BOOL:
        element.kind = Kind::boolean;
        element.boolean = value.get_bool().value_unsafe();
        break;
    case dom::element_type::INT64:
        element.kind = Kind::integer;
        element.integer = value.get_int64().value_unsafe();
        break;
    case dom::element_type::UINT64: {
        const std::uint64_t number = value.get_uint64().value_unsafe();
        element.kind = Kind::largeInteger;
        element.number = double(number);
        readStandIn(number, element);
        break;
    }
    case dom::element_type::DOUBLE:
        element.kind = Kind::number;
        element.number = value.get_double().value_unsafe();
        break;
    case dom::element_type::STRING: {
        element.kind = Kind::text;
        const std::string_view text = value.get_string().value_unsafe();
        element.text = TextSpan{text.data(), text.size()};
        break;
    }
    case dom::element_type::ARRAY:
        element.kind = Kind::list;
        storeHandle(element, value.get_array().value_unsafe());
        break;
    case dom::element_type::OBJECT:
        element.kind = Kind::object;
        storeHandle(element, value.get_object().value_unsafe());
        break;
    }
    return element;
}

const char *describeKind(const Element &element)
{
    switch (element.kind) {
    case Kind::missing:
        return "nothing";
    case Kind::null:
        return "null";
    case Kind::boolean:
        return element.boolean ? "true" : "false";
    case Kind::integer:
    case Kind::largeInteger:
        return "an integer";
    case Kind::number:
        return "a number with a fraction";
    case Kind::hugeNumber:
        return "a number beyond the range of a double";
    case Kind::text:
        return "text";
    case Kind::list:
        return "a list";
    case Kind::object:
        return "an object";
    }
    return "a value";
}

} // namespace

namespace {

// A string value as a QString. Most texts of a reply are ASCII (ids,
// timestamps, enumerations, most titles): those are widened straight into
// the new string, the rest go through Qt's decoder. simdjson has checked
// that the bytes are UTF-8.
QString textOf(const char *data, std::size_t size)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    std::size_t offset = 0;
#if defined(__SSE2__)
    __m128i high = _mm_setzero_si128();
    for (; offset + 16 <= size; offset += 16)
        high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + offset)));
    bool ascii = _mm_movemask_epi8(high) == 0;
#else
    bool ascii = true;
#endif
    unsigned char tail = 0;
    for (; offset < size; ++offset)
        tail |= bytes[offset];
    ascii = ascii && tail < 0x80;
    if (!ascii || size == 0)
        return QString::fromUtf8(data, qsizetype(size));

    QString text(qsizetype(size), Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(text.data());
    offset = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; offset + 16 <= size; offset += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + offset));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + offset), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + offset + 8), _mm_unpackhi_epi8(chunk, zero));
    }
#endif
    for (; offset < size; ++offset)
        out[offset] = bytes[offset];
    return text;
}

// Short texts of one document by their bytes, so that a value repeated
// across a list (a project's name, a repository, a member, a priority) is
// allocated once and shared. A slot holds the last text that hashed to it.
// Fields whose texts do not repeat (ids, titles, timestamps) are noticed
// after a few dozen of them and bypass the table, so that they cost no more
// than a plain conversion and crowd out nothing.
class TextTable {
public:
    static constexpr std::size_t longestShared = 64;

    QString text(const TextSpan &span, const void *field)
    {
        if (span.size > longestShared || span.size == 0)
            return textOf(span.data, span.size);
        FieldStats &stats = statsOf(field);
        if (stats.unique)
            return textOf(span.data, span.size);
        if (m_slots.empty())
            m_slots.resize(slotCount);
        ++stats.lookups;
        const std::uint64_t hash = hashOf(span);
        const std::size_t index = hash & (slotCount - 1);
        Slot &slot = m_slots[index];
        if (slot.data) {
            if (slot.hash == hash && slot.size == span.size && std::memcmp(slot.data, span.data, span.size) == 0) {
                ++stats.hits;
                return slot.text;
            }
        } else {
            m_used.push_back(index);
        }
        if (stats.lookups >= trialLength && stats.hits * 8 < stats.lookups)
            stats.unique = true;
        slot.hash = hash;
        slot.data = span.data;
        slot.size = span.size;
        slot.text = textOf(span.data, span.size);
        return slot.text;
    }

    void clear()
    {
        for (const std::size_t index : m_used)
            m_slots[index] = Slot{};
        m_used.clear();
        m_fields.fill(FieldStats{});
    }

private:
    static constexpr std::size_t slotCount = 1024; // a power of two
    static constexpr std::size_t fieldCount = 128; // a power of two
    // How many texts of a field are looked up before its hit rate counts.
    static constexpr unsigned trialLength = 64;

    struct Slot {
        std::uint64_t hash = 0;
        const char *data = nullptr;
        std::size_t size = 0;
        QString text;
    };

    struct FieldStats {
        const void *field = nullptr;
        unsigned lookups = 0;
        unsigned hits = 0;
        bool unique = false;
    };

    // The statistics of `field`; fields past the table's room share one
    // entry that never bypasses.
    FieldStats &statsOf(const void *field)
    {
        const auto key = reinterpret_cast<std::uintptr_t>(field);
        std::size_t index = std::size_t((key >> 3) * 0x9e3779b97f4a7c15ULL >> 57) & (fieldCount - 1);
        for (std::size_t probe = 0; probe < fieldCount / 4; ++probe, index = (index + 1) & (fieldCount - 1)) {
            FieldStats &stats = m_fields[index];
            if (stats.field == field)
                return stats;
            if (!stats.field && !stats.lookups) {
                stats.field = field;
                return stats;
            }
        }
        m_overflow = FieldStats{};
        return m_overflow;
    }

    static std::uint64_t hashOf(const TextSpan &span)
    {
        constexpr std::uint64_t multiplier = 0x9e3779b97f4a7c15ULL;
        std::uint64_t hash = span.size * multiplier;
        std::size_t offset = 0;
        for (; offset + 8 <= span.size; offset += 8) {
            std::uint64_t word;
            std::memcpy(&word, span.data + offset, 8);
            hash = (hash ^ word) * multiplier;
            hash ^= hash >> 29;
        }
        // The last one to seven bytes, in overlapping loads of fixed size.
        const std::size_t rest = span.size - offset;
        if (rest > 0) {
            const char *tail = span.data + offset;
            std::uint64_t word;
            if (rest >= 4) {
                std::uint32_t low;
                std::uint32_t high;
                std::memcpy(&low, tail, 4);
                std::memcpy(&high, tail + rest - 4, 4);
                word = low | std::uint64_t(high) << 32;
            } else {
                word = std::uint64_t(static_cast<unsigned char>(tail[0]))
                    | std::uint64_t(static_cast<unsigned char>(tail[rest / 2])) << 8
                    | std::uint64_t(static_cast<unsigned char>(tail[rest - 1])) << 16;
            }
            hash = (hash ^ word) * multiplier;
            hash ^= hash >> 29;
        }
        return hash ^ (hash >> 32);
    }

    std::vector<Slot> m_slots;
    std::vector<std::size_t> m_used;
    std::array<FieldStats, fieldCount> m_fields{};
    FieldStats m_overflow;
};

} // namespace

// A number simdjson cannot hold, replaced in the text by an unsigned 64-bit
// integer that occurs nowhere else in it.
struct StandIn {
    std::uint64_t value;
    Kind kind; // largeInteger or hugeNumber
    double number;
};

// A parser with its padded input buffer, the shared texts of the document it
// holds and the stand-ins put into that document.
struct ParsedDocument::State {
    dom::parser parser;
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    bool busy = false;
    TextTable texts;
    std::vector<StandIn> standIns; // by descending value
    State *previous = nullptr;     // the document this one interrupted on this thread

    simdjson::error_code parse(QByteArrayView data, dom::element &root);
    void releaseLargeBuffers();
};

static_assert(replyPadding >= simdjson::SIMDJSON_PADDING, "a padded reply must be readable in place");

namespace {

thread_local ParsedDocument::State *currentDocument = nullptr;

void readStandIn(std::uint64_t value, Element &element)
{
    if (!currentDocument || currentDocument->standIns.empty())
        return;
    const std::vector<StandIn> &standIns = currentDocument->standIns;
    const auto found = std::lower_bound(standIns.begin(), standIns.end(), value,
                                        [](const StandIn &entry, std::uint64_t wanted) { return entry.value > wanted; });
    if (found != standIns.end() && found->value == value) {
        element.kind = found->kind;
        element.number = found->number;
    }
}

} // namespace

QString makeText(const TextSpan &text, const Path &path)
{
    if (!currentDocument)
        return textOf(text.data, text.size);
    // A field is told apart by its key's address, which the record's field
    // table fixes; the elements of a list of texts count as their list's.
    const Path *node = &path;
    while (node->parent && node->key.empty())
        node = node->parent;
    return currentDocument->texts.text(text, node->key.data());
}

QString renderPath(const Path &path)
{
    QList<const Path *> chain;
    for (const Path *node = &path; node; node = node->parent) {
        if (node->parent || !node->key.empty() || node->index >= 0)
            chain.prepend(node);
    }
    QString rendered;
    for (const Path *node : chain) {
        if (node->index >= 0) {
            rendered += u'[' + QString::number(node->index) + u']';
        } else {
            if (!rendered.isEmpty())
                rendered += u'.';
            rendered += QString::fromUtf8(node->key.data(), qsizetype(node->key.size()));
        }
    }
    return rendered;
}

void fail(const Path &path, const QString &reason)
{
    const QString where = renderPath(path);
    throw JSONDecodingError(where.isEmpty() ? reason : where + QStringLiteral(": ") + reason);
}

void failType(const Path &path, const char *expected, const Element &found)
{
    fail(path, QStringLiteral("expected %1, found %2").arg(QLatin1StringView(expected), QLatin1StringView(describeKind(found))));
}

void failMissing(const Path &path)
{
    fail(path, QStringLiteral("required key is missing"));
}

void failNull(const Path &path)
{
    fail(path, QStringLiteral("required value is null"));
}

void failUnknownValue(const Path &path, const TextSpan &value)
{
    // Long enough to recognise the value, short enough for a log line.
    constexpr qsizetype shown = 80;
    QString text = QString::fromUtf8(value.data, qsizetype(value.size));
    if (text.size() > shown)
        text = text.left(shown) + u'…';
    fail(path, QStringLiteral("unknown value \"%1\"").arg(text));
}

void failUnknownCase(long long value)
{
    throw JSONEncodingError(
        QStringLiteral("An enumeration value (%1) has no wire value and cannot be written as JSON.").arg(value));
}

namespace {

// Keys are short: compared inline, eight bytes at a time, rather than
// through a call to memcmp for each.
bool sameBytes(const char *left, const char *right, std::size_t size)
{
    std::size_t offset = 0;
    for (; offset + 8 <= size; offset += 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, left + offset, 8);
        std::memcpy(&b, right + offset, 8);
        if (a != b)
            return false;
    }
    for (; offset < size; ++offset) {
        if (left[offset] != right[offset])
            return false;
    }
    return true;
}

} // namespace

void collectFields(const Element &object, const std::string_view *keys, std::size_t count, Element *values,
                   const Path &path)
{
    if (object.kind != Kind::object)
        failType(path, "an object", object);
    const dom::object members = fromHandle<dom::object>(object);
    // The service writes keys in about the order the record declares them,
    // so the search starts after the key that matched last.
    std::size_t next = 0;
    for (auto member = members.begin(); member != members.end(); ++member) {
        const std::string_view key = member.key();
        for (std::size_t step = 0; step < count; ++step) {
            std::size_t candidate = next + step;
            if (candidate >= count)
                candidate -= count;
            const std::string_view expected = keys[candidate];
            if (expected.size() == key.size() && sameBytes(expected.data(), key.data(), key.size())) {
                values[candidate] = makeElement(member.value());
                next = candidate + 1 == count ? 0 : candidate + 1;
                break;
            }
        }
    }
}

Element findField(const Element &object, std::string_view key)
{
    const dom::object members = fromHandle<dom::object>(object);
    Element found;
    // The last of repeated keys wins, as in the generic decoder.
    for (auto member = members.begin(); member != members.end(); ++member) {
        if (member.key() == key)
            found = makeElement(member.value());
    }
    return found;
}

qsizetype listSize(const Element &list)
{
    return qsizetype(fromHandle<dom::array>(list).size());
}

void forEachElement(const Element &list, ElementVisitor visitor, void *context)
{
    qsizetype index = 0;
    for (dom::element item : fromHandle<dom::array>(list))
        visitor(context, makeElement(item), index++);
}

namespace {

ParsedDocument::State &threadState()
{
    thread_local ParsedDocument::State state;
    return state;
}

// `data` with each out-of-range number replaced by a stand-in, which
// `standIns` then describes.
QByteArray withStandIns(QByteArrayView data, const strictjson::NumberScan &scan, std::vector<StandIn> &standIns)
{
    QByteArray replaced;
    replaced.reserve(data.size() + qsizetype(scan.outOfRange.size()) * 20);
    std::uint64_t candidate = std::numeric_limits<std::uint64_t>::max();
    std::size_t copied = 0;
    for (const strictjson::OutOfRangeNumber &number : scan.outOfRange) {
        while (std::binary_search(scan.unsignedIntegers.begin(), scan.unsignedIntegers.end(), candidate))
            --candidate;
        StandIn standIn{candidate--, Kind::hugeNumber, 0};
        if (number.integer) {
            // The nearest double, or an infinity beyond a double's range.
            const char *begin = data.data() + number.offset;
            const char *end = begin + number.length;
            const auto [last, error] = std::from_chars(begin, end, standIn.number);
            if (error == std::errc::result_out_of_range || last != end)
                standIn.number = (*begin == '-' ? -1 : 1) * std::numeric_limits<double>::infinity();
            standIn.kind = Kind::largeInteger;
        }
        standIns.push_back(standIn);

        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, standIn.value);
        replaced.append(data.data() + copied, qsizetype(number.offset - copied)).append(digits, written.ptr - digits);
        copied = number.offset + number.length;
    }
    replaced.append(data.data() + copied, data.size() - qsizetype(copied));
    return replaced;
}

} // namespace

simdjson::error_code ParsedDocument::State::parse(QByteArrayView data, dom::element &root)
{
    const std::size_t size = std::size_t(data.size());
    if (capacity < size + simdjson::SIMDJSON_PADDING) {
        capacity = size + simdjson::SIMDJSON_PADDING;
        buffer.reset(new char[capacity]);
    }
    if (size > 0)
        std::memcpy(buffer.get(), data.data(), size);
    std::memset(buffer.get() + size, 0, simdjson::SIMDJSON_PADDING);
    return parser.parse(buffer.get(), size, false).get(root);
}

// Buffers sized for a reply of many megabytes are not kept for the next,
// which is most likely small: an 83 MB reply would otherwise leave a few
// hundred megabytes resident for the thread's life.
void ParsedDocument::State::releaseLargeBuffers()
{
    if (capacity > retainedParserCapacity + simdjson::SIMDJSON_PADDING) {
        buffer.reset();
        capacity = 0;
    }
    if (parser.capacity() > retainedParserCapacity)
        parser = dom::parser();
    if (standIns.capacity() > 1024)
        std::vector<StandIn>().swap(standIns);
    standIns.clear();
}

std::size_t threadParserCapacity()
{
    const ParsedDocument::State &state = threadState();
    return std::max(state.capacity, state.parser.capacity());
}

ParsedDocument::ParsedDocument(QByteArrayView data, bool zeroPadded)
{
    m_state = &threadState();
    if (m_state->busy) {
        // A decode started while another one on this thread still reads its
        // document: it gets a parser of its own.
        m_ownState = std::make_unique<State>();
        m_state = m_ownState.get();
    }

    dom::element root;
    simdjson::error_code error = zeroPadded
        ? m_state->parser.parse(data.data(), std::size_t(data.size()), false).get(root)
        : m_state->parse(data, root);
    QByteArray repaired;
    if (error == simdjson::UTF8_ERROR) {
        // A byte that is not UTF-8 spoils only the text it stands in.
        repaired = strictjson::withReplacementCharacters(data);
        data = repaired;
        error = m_state->parse(data, root);
    }
    if (error == simdjson::NUMBER_ERROR) {
        // Perhaps only numbers simdjson cannot hold; they fail where a
        // record reads them and are skipped with the keys it does not name.
        const strictjson::NumberScan scan = strictjson::scanNumbers(data);
        if (!scan.outOfRange.empty())
            error = m_state->parse(withStandIns(data, scan, m_state->standIns), root);
    }
    if (error != simdjson::SUCCESS) {
        m_state->releaseLargeBuffers();
        throw JSONDecodingError(strictjson::invalidJSONDescription.toString());
    }
    m_state->busy = true;
    m_state->previous = std::exchange(currentDocument, m_state);
    m_root = makeElement(root);
}

ParsedDocument::~ParsedDocument()
{
    currentDocument = m_state->previous;
    m_state->texts.clear();
    m_state->releaseLargeBuffers();
    m_state->busy = false;
}

namespace {

void appendEscaped(QByteArray &out, const char *data, qsizetype size)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    qsizetype run = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(data + run, i - run);
        run = i + 1;
        switch (byte) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
            out.append(escape, sizeof escape);
        }
        }
    }
    out.append(data + run, size - run);
    out.append('"');
}

} // namespace

void Writer::beforeValue()
{
    if (m_needsComma)
        m_out.append(',');
}

void Writer::beginObject()
{
    beforeValue();
    m_out.append('{');
    m_needsComma = false;
}

void Writer::endObject()
{
    m_out.append('}');
    m_needsComma = true;
}

void Writer::beginList()
{
    beforeValue();
    m_out.append('[');
    m_needsComma = false;
}

void Writer::endList()
{
    m_out.append(']');
    m_needsComma = true;
}

void Writer::key(std::string_view key)
{
    beforeValue();
    appendEscaped(m_out, key.data(), qsizetype(key.size()));
    m_out.append(':');
    m_needsComma = false;
}

void Writer::text(const QString &value)
{
    beforeValue();
    const QByteArray utf8 = value.toUtf8();
    appendEscaped(m_out, utf8.constData(), utf8.size());
    m_needsComma = true;
}

void Writer::text(std::string_view utf8)
{
    beforeValue();
    appendEscaped(m_out, utf8.data(), qsizetype(utf8.size()));
    m_needsComma = true;
}

void Writer::integer(qint64 value)
{
    beforeValue();
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    m_out.append(digits, result.ptr - digits);
    m_needsComma = true;
}

void Writer::number(double value)
{
    if (!std::isfinite(value))
        throw JSONEncodingError(QStringLiteral("A number is not finite and cannot be written as JSON."));
    beforeValue();
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    m_out.append(digits, result.ptr - digits);
    m_needsComma = true;
}

void Writer::boolean(bool value)
{
    beforeValue();
    if (value)
        m_out.append("true", 4);
    else
        m_out.append("false", 5);
    m_needsComma = true;
}

} // namespace corvane::json::detail
