#pragma once

// The one strict reading of JSON text, with simdjson, shared by the generic
// codecs (JSONCodec.cpp) and the record codec, so that both refuse the same
// texts.
//
// simdjson refuses a whole text for one number it cannot hold: an integer
// outside 64 bits or a magnitude beyond a double ("1e400"), though such a
// number is valid JSON. The scan below finds those numbers so that a reader
// can put stand-ins in their place, parse again, and refuse such a number
// only where a value is actually read.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::strictjson {

inline constexpr QStringView invalidJSONDescription = u"The data couldn't be read because it isn't valid JSON.";

struct OutOfRangeNumber {
    std::size_t offset;
    std::size_t length;
    bool integer; // written without a fraction or an exponent
};

struct NumberScan {
    // In the order of the text.
    std::vector<OutOfRangeNumber> outOfRange;
    // The integers of [2^63, 2^64) the text holds; simdjson reads them as
    // unsigned, so a stand-in of that form must be none of these. Sorted.
    std::vector<std::uint64_t> unsignedIntegers;
};

// Numbers are looked for outside strings. For a text that is not valid JSON
// the result may be anything, but replacing any of its out-of-range numbers
// with other valid numbers never makes the text valid.
NumberScan scanNumbers(QByteArrayView text);

// `text` with each byte sequence that is not UTF-8 replaced by U+FFFD, so
// that one bad byte in one string of a service record spoils that string
// only, not the reply (the record decoder's choice; validate refuses them).
QByteArray withReplacementCharacters(QByteArrayView text);

// Throws JSONDecodingError unless `text` is exactly one JSON value that
// simdjson reads, out-of-range numbers apart. `padded`: `replyPadding`
// readable bytes follow the text, so it is read where it lies.
void validate(QByteArrayView text, bool padded = false);

} // namespace corvane::strictjson
