/*
 * Holds the JSON codecs for Qt's generic types to two sides of one contract: text outside the JSON
 * grammar is refused with one fixed message, and valid text gives the value Qt's own parser gives.
 * A helper turns each decoding into a value or a failure message, so the tests compare results and
 * do not catch exceptions themselves.
 */
#include "core/JSONCodec.h"

#include "support/Printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

// Beside QJsonValue, where argument-dependent lookup finds it.
inline void PrintTo(const QJsonValue &value, std::ostream *out)
{
    *out << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

// What each generic codec makes of one text: the value, or the decoding
// failure's message.
struct Decoded {
    // Set exactly when decoding succeeded; failure is then empty.
    std::optional<QJsonValue> value;
    QString failure;
};

// Wraps each result in a QJsonValue, so the value, array and object codecs can be compared with
// the same expected value. Exceptions other than JSONDecodingError pass through and fail the test.
template <typename T>
Decoded decodeWith(const QByteArray &text)
{
    try {
        return {QJsonValue(JSONCodec<T>::decode(text)), {}};
    } catch (const JSONDecodingError &error) {
        return {std::nullopt, error.errorDescription()};
    }
}

const QString invalidJSON = u"The data couldn't be read because it isn't valid JSON."_s;

TEST(JSONCodecTest, RefusesWhatTheRecordDecoderRefuses)
{
    const std::string cases[] = {
        R"(["\q"])",
        "[\"a\tb\"]",
        "[\"a\x01\"]",
        "[0.]",
        "[.5]",
        "[01]",
        "[-]",
        "[1e]",
        "[+1]",
        R"(["\ud800"])",
        R"({"a":1,})",
        "[1,]",
        "[1] x",
        "[NaN]",
        "{'a':1}",
        "",
        " ",
    };
    for (const std::string &text : cases) {
        SCOPED_TRACE(text);
        const QByteArray bytes = QByteArray::fromStdString(text);
        // The object codec needs an object around the bad text: "[01]" is tried as {"k":[01]}, so
        // the refusal concerns the grammar and not the kind of value.
        const QByteArray object = "{\"k\":" + bytes + '}';
        EXPECT_EQ(decodeWith<QJsonValue>(bytes).failure, invalidJSON);
        EXPECT_EQ(decodeWith<QJsonArray>(bytes).failure, invalidJSON);
        if (!text.empty() && text.front() == '[') {
            EXPECT_EQ(decodeWith<QJsonObject>(object).failure, invalidJSON);
        }
    }
}

TEST(JSONCodecTest, DecodesValidJSONAsQtReadsIt)
{
    const char *cases[] = {
        R"({"a":[1,2.5,-0,1e3,"x\u00e9\ud83e\udd80\n",true,false,null],"b":{}})",
        R"({"b":1,"a":2,"b":3})",
        R"([-9223372036854775809,18446744073709551616,123456789012345678901234567890,1.5e-300])",
        " \t\r\n[ 1 , { \"k\" : [ ] } ]\n",
        R"("\"\\\/\b\f\n\r\t")",
        "true",
        "-12.5e+2",
        "null",
    };
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        // QJsonDocument has not always accepted a bare value such as "true" at the top level, so
        // the text is read as the single element of a list.
        const QJsonValue expected =
            QJsonDocument::fromJson(QByteArray("[") + text + ']').array().first();
        const Decoded decoded = decodeWith<QJsonValue>(text);
        EXPECT_EQ(decoded.failure, QString());
        EXPECT_EQ(decoded.value, expected);
        if (expected.isArray()) {
            EXPECT_EQ(decodeWith<QJsonArray>(text).value, expected);
        }
        if (expected.isObject()) {
            EXPECT_EQ(decodeWith<QJsonObject>(text).value, expected);
        }
    }
}

// The limit lies between the two depths, and the closed brackets make depth the sole reason for
// refusal.
TEST(JSONCodecTest, TakesListsNestedUpTo1023Deep)
{
    const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    EXPECT_EQ(decodeWith<QJsonArray>(nested(1023)).failure, QString());
    EXPECT_EQ(decodeWith<QJsonArray>(nested(1024)).failure, invalidJSON);
    EXPECT_EQ(decodeWith<QJsonValue>(nested(1024)).failure, invalidJSON);
}

// These texts are valid JSON of the wrong kind, so the message names the kind wanted and does not
// call the JSON invalid.
TEST(JSONCodecTest, NamesTheKindOfValueItExpected)
{
    EXPECT_EQ(decodeWith<QJsonObject>("[1]").failure, u"Expected a JSON object."_s);
    EXPECT_EQ(decodeWith<QJsonArray>(R"({"a":1})").failure, u"Expected a JSON array."_s);
    // Numbers Qt cannot hold stay refused.
    EXPECT_EQ(decodeWith<QJsonValue>("[1e400]").failure, invalidJSON);
}

} // namespace
