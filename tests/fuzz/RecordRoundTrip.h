#pragma once

// The oracle of the record targets. A reply either fails with
// JSONDecodingError, or decodes into a record whose own encoding decodes
// back into an equal record with an equal hash. Records are compared, not
// bytes: the service's text (key order, spacing, escapes, repeated or unknown
// keys) is never expected back.

#include "FuzzSupport.h"

#include "core/JSONCodec.h"
#include "records/RecordCodec.h"

#include <optional>

namespace corvane::fuzz {

template <typename T>
void checkRoundTrip(QByteArrayView data, const char *type)
{
    std::optional<T> first;
    try {
        first = json::decode<T>(data);
    } catch (const JSONDecodingError &) {
        return;
    } catch (...) {
        failUnexpected(type);
    }

    QByteArray encoded;
    try {
        encoded = json::encode(*first);
    } catch (...) {
        failUnexpected("a decoded record does not encode");
    }

    std::optional<T> second;
    try {
        second = json::decode<T>(encoded);
    } catch (const JSONDecodingError &error) {
        fail("a record's own encoding does not decode",
             QStringLiteral("%1: %2\nencoded: %3")
                 .arg(QString::fromUtf8(type), error.errorDescription(), QString::fromUtf8(encoded)));
    } catch (...) {
        failUnexpected("a record's own encoding does not decode");
    }

    if (!(*second == *first)) {
        fail("decode(encode(decode(x))) differs from decode(x)",
             QStringLiteral("%1\nfirst encoding:  %2\nsecond encoding: %3")
                 .arg(QString::fromUtf8(type), QString::fromUtf8(encoded), QString::fromUtf8(json::encode(*second))));
    }
    if constexpr (JSONRecord<T>) {
        check(qHash(*second, 0) == qHash(*first, 0), "equal records hash differently", QString::fromUtf8(type));
    } else {
        for (qsizetype i = 0; i < first->size(); ++i)
            check(qHash(second->at(i), 0) == qHash(first->at(i), 0), "equal records hash differently",
                  QString::fromUtf8(type));
    }
}

} // namespace corvane::fuzz
