#pragma once

// The untyped half of the record codec: a parsed document seen through small
// value handles, the key path of a failure, and a JSON text writer. The typed
// half (RecordCodec.h) is templates over these; the parser itself stays in
// RecordCodec.cpp so that no record header pulls it in.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <string_view>

namespace corvane::json::detail {

enum class Kind : unsigned char {
    missing, // the key is not in the object
    null,
    boolean,
    integer,      // fits a signed 64-bit integer
    largeInteger, // an integer outside the signed 64-bit range; `number` holds
                  // its nearest double, infinite beyond a double's range
    number,       // written with a fraction or an exponent
    hugeNumber,   // written with a fraction or an exponent, beyond a double's range
    text,
    list,
    object,
};

struct TextSpan {
    const char *data;
    std::size_t size;
};

// One value of a parsed document. Scalars are read out when the value is
// reached, so that the typed reads are inline; a list or an object keeps a
// handle into the document, valid while the document lives.
struct Element {
    Kind kind = Kind::missing;
    union {
        bool boolean;
        qint64 integer;
        double number;
        TextSpan text;
        alignas(8) unsigned char handle[16];
    };

    Element() : handle{} {}
};

// Where a value sits in the reply: a chain of keys and list positions that
// lives on the decoder's stack and is rendered only when something fails.
struct Path {
    const Path *parent = nullptr;
    std::string_view key;
    qsizetype index = -1;

    Path child(std::string_view childKey) const { return Path{this, childKey, -1}; }
    Path at(qsizetype position) const { return Path{this, {}, position}; }
};

// "tasks[3].status"; empty for the top of the reply.
QString renderPath(const Path &path);

[[noreturn]] void fail(const Path &path, const QString &reason);
[[noreturn]] void failType(const Path &path, const char *expected, const Element &found);
[[noreturn]] void failMissing(const Path &path);
[[noreturn]] void failNull(const Path &path);
[[noreturn]] void failUnknownValue(const Path &path, const TextSpan &value);

// Throws JSONEncodingError for an enumeration value outside its table.
[[noreturn]] void failUnknownCase(long long value);

// Reads an object once and hands each of the record's keys its value;
// keys the record does not name are skipped. Fails unless `object` is one.
void collectFields(const Element &object, const std::string_view *keys, std::size_t count, Element *values,
                   const Path &path);

// The value under `key` of an object, or a missing element.
Element findField(const Element &object, std::string_view key);

qsizetype listSize(const Element &list);

// The text of a string value, read for the field at `path`. Short texts
// that repeat within one document (a project's name, a repository, a
// member) share one QString.
QString makeText(const TextSpan &text, const Path &path);

using ElementVisitor = void (*)(void *context, const Element &element, qsizetype index);
void forEachElement(const Element &list, ElementVisitor visitor, void *context);

// The largest reply whose buffers a thread's parser keeps for the next one;
// a larger reply's buffers are released once it has been decoded.
inline constexpr std::size_t retainedParserCapacity = std::size_t(4) * 1024 * 1024;

// The size of reply the calling thread's parser can take without allocating.
std::size_t threadParserCapacity();

// The parsed form of one reply body. Parsing reuses a parser per thread, so
// a reply of a few megabytes costs no new allocation once one was seen.
class ParsedDocument final {
public:
    // Throws JSONDecodingError when the bytes are not one JSON value.
    // `zeroPadded`: `replyPadding` readable bytes follow the data (a body
    // APIClient read), so it is parsed where it lies instead of a copy.
    explicit ParsedDocument(QByteArrayView data, bool zeroPadded = false);
    ~ParsedDocument();
    ParsedDocument(const ParsedDocument &) = delete;
    ParsedDocument &operator=(const ParsedDocument &) = delete;

    const Element &root() const { return m_root; }

    struct State;

private:
    State *m_state;
    std::unique_ptr<State> m_ownState; // only while the thread's parser is busy
    Element m_root;
};

// Writes compact JSON text. Keys and values are written in the order they
// are given; commas and colons are placed by the writer.
class Writer final {
public:
    Writer() { m_out.reserve(256); }

    void beginObject();
    void endObject();
    void beginList();
    void endList();
    void key(std::string_view key);
    void text(const QString &value);
    // Text already in UTF-8, such as an enumeration's wire value.
    void text(std::string_view utf8);
    void integer(qint64 value);
    // Throws JSONEncodingError for a value that is not finite.
    void number(double value);
    void boolean(bool value);

    QByteArray take() { return std::move(m_out); }

private:
    void beforeValue();

    QByteArray m_out;
    bool m_needsComma = false;
};

} // namespace corvane::json::detail
