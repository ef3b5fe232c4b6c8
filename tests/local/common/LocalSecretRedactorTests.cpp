#include "local/common/LocalSecretRedactor.h"
#include "local/common/RedactedLocalPayload.h"
#include "support/Printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ostream>

// JSON values print as their compact text in failure messages.
inline void PrintTo(const QJsonObject &value, std::ostream *out)
{
    *out << QJsonDocument(value).toJson(QJsonDocument::Compact).toStdString();
}
inline void PrintTo(const QJsonValue &value, std::ostream *out)
{
    *out << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

QJsonObject parsedObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(LocalSecretRedactorTest, TellsSecretKeysByTheirEnding)
{
    struct Case {
        QString key;
        bool secret;
    };
    const QList<Case> cases{
        {u"accessToken"_s, true},      {u"GITHUB_TOKEN"_s, true},  {u"x-api-key"_s, true},
        {u"apikey"_s, true},           {u"API_KEY"_s, true},       {u"privateKey"_s, true},
        {u"private-key"_s, true},      {u"set-cookie"_s, true},    {u"Authorization"_s, true},
        {u"clientSecret"_s, true},     {u"db_password"_s, true},   {u"awsCredential"_s, true},
        {u"tokens"_s, false},          {u"tokenCount"_s, false},   {u"secretName"_s, false},
        {u"apiKeyId"_s, false},        {u"credentials"_s, false},  {u"input_tokens"_s, false},
        {u"api key"_s, false},         {u"stdout"_s, false},       {u""_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(LocalSecretRedactor::isSecretKey(c.key), c.secret);
    }
}

TEST(LocalSecretRedactorTest, EachTextPassReplacesWhatItCovers)
{
    struct Case {
        const char *name;
        QString text;
        QString redacted;
    };
    const QString jwt = u"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl"_s;
    const QList<Case> cases{
        // 1. private-key blocks
        {"a private-key block, with what stands around it",
         u"key:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nAKCA\n-----END RSA PRIVATE KEY-----\nnext"_s,
         u"key:\n[REDACTED]\nnext"_s},
        {"a block without its END boundary runs to the end",
         u"a\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\nmore"_s, u"a\n[REDACTED]"_s},
        {"two blocks are two matches",
         u"-----BEGIN PRIVATE KEY-----\nA\n-----END PRIVATE KEY----- and -----BEGIN EC PRIVATE KEY-----\nB\n"
         u"-----END EC PRIVATE KEY-----"_s,
         u"[REDACTED] and [REDACTED]"_s},
        {"a public key and a certificate stay",
         u"-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----\n-----BEGIN CERTIFICATE-----\nMIIB\n"
         u"-----END CERTIFICATE-----"_s,
         u"-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----\n-----BEGIN CERTIFICATE-----\nMIIB\n"
         u"-----END CERTIFICATE-----"_s},
        // 2. HTTP authorization credentials; pass 7 then takes the header name
        {"a bearer credential with its scheme", u"sent bearer abc.DEF_1~+/= to it"_s, u"sent [REDACTED] to it"_s},
        {"a basic credential", u"curl -H 'X: Basic dXNlcjpwYXNz'"_s, u"curl -H 'X: [REDACTED]'"_s},
        {"an authorization header line becomes one placeholder", u"Authorization: Bearer abc123\nnext"_s,
         u"[REDACTED]\nnext"_s},
        {"a scheme word inside another word stays", u"NotBearer abc"_s, u"NotBearer abc"_s},
        // 3. provider tokens, as whole words
        {"GitHub classic tokens", u"ghp_abc1 gho_x ghu_y ghs_z9 ghr_r"_s,
         u"[REDACTED] [REDACTED] [REDACTED] [REDACTED] [REDACTED]"_s},
        {"a GitHub fine-grained token", u"(github_pat_11ABC_def)"_s, u"([REDACTED])"_s},
        {"an OpenAI secret key", u"key sk-proj-Ab_9-x."_s, u"key [REDACTED]."_s},
        {"a Google API key of 20 characters after its prefix", u"AIzaSyA-123456789012345678 end"_s,
         u"[REDACTED] end"_s},
        {"19 characters after the Google prefix are no key", u"AIza1234567890123456789"_s,
         u"AIza1234567890123456789"_s},
        {"a prefix inside a word is no token", u"task-1 xghp_abc my_ghs_x"_s, u"task-1 xghp_abc my_ghs_x"_s},
        // 4. JSON Web Tokens
        {"a compact JSON Web Token", u"header "_s + jwt + u" end"_s, u"header [REDACTED] end"_s},
        {"two segments are no token", u"eyJhbGci.eyJzdWIi"_s, u"eyJhbGci.eyJzdWIi"_s},
        // 5. user information in URLs
        {"a remote with user and password loses them, not its host",
         u"fatal: https://x-access-token:ghX1@github.com/acme/app.git"_s,
         u"fatal: [REDACTED]github.com/acme/app.git"_s},
        {"a remote with a user only", u"HTTP://bob@host/path"_s, u"[REDACTED]host/path"_s},
        {"a URL without user information stays", u"see https://example.com/a@b and http://h:8080/x"_s,
         u"see https://example.com/a@b and http://h:8080/x"_s},
        // 6. cookie headers
        {"a cookie header to its line's end", u"Cookie: a=1; b=2\nnext"_s, u"[REDACTED]\nnext"_s},
        {"a set-cookie header", u"< SET-COOKIE : sid=abc; HttpOnly\r\n<"_s, u"< [REDACTED]\r\n<"_s},
        // 7. secret assignments
        {"a bare value", u"export GITHUB_TOKEN=abc123 && run"_s, u"export [REDACTED] && run"_s},
        {"a JSON key keeps its opening quote", u"{\"password\": \"hunter2\", \"user\": \"bob\"}"_s,
         u"{\"[REDACTED], \"user\": \"bob\"}"_s},
        {"a double-quoted value with an escaped quote, to its closing quote",
         u"secret: \"a\\\"b c\" tail"_s, u"[REDACTED] tail"_s},
        {"a single-quoted value", u"db_credential='x y' ok"_s, u"[REDACTED] ok"_s},
        {"a value ends at , ; & or }", u"a?api_key=k1&b=2;private-key=k2,c}"_s, u"a?[REDACTED]&b=2;[REDACTED],c}"_s},
        {"a word joined in front of an api key name stays", u"openai_api_key=k1"_s, u"openai_[REDACTED]"_s},
        {"a name that does not end in a secret word stays", u"tokens=5 secretName=x token_count: 3"_s,
         u"tokens=5 secretName=x token_count: 3"_s},
        {"an assignment without a value stays", u"token= "_s, u"token= "_s},
        // nothing to redact
        {"an empty text", u""_s, u""_s},
        {"plain output", u"PASS src/cart.test.ts (3 ms)\n"_s, u"PASS src/cart.test.ts (3 ms)\n"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalSecretRedactor::redactText(c.text), c.redacted);
    }
}

// A matcher that fails (its backtracking stack runs out, or the text is not
// valid UTF-16) finds nothing, which would let the secret through.
TEST(LocalSecretRedactorTest, RedactsWhereAMatcherCouldGiveUp)
{
    struct Case {
        const char *name;
        QString text;
        QString redacted;
    };
    const QList<Case> cases{
        {"a quoted secret of 64 KiB", u"password: \""_s + QString(64 * 1024, u'x') + u"\" next"_s,
         u"[REDACTED] next"_s},
        {"a quoted secret of 64 KiB with escapes", u"token='"_s + QString(128 * 1024, u'\\') + u"' next"_s,
         u"[REDACTED] next"_s},
        {"a name after a megabyte-long word", QString(1024 * 1024, u'a') + u" my_token=abc"_s,
         QString(1024 * 1024, u'a') + u" [REDACTED]"_s},
        {"a text holding an unpaired surrogate", QString(QChar(0xD800)) + u" Authorization: Bearer abc"_s,
         QString(QChar(0xFFFD)) + u" [REDACTED]"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalSecretRedactor::redactText(c.text), c.redacted);
    }
}

TEST(LocalSecretRedactorTest, ReplacesTheValueOfEverySecretKeyWhateverItHolds)
{
    const QJsonObject body = parsedObject(R"({
        "accessToken": {"nested": "x", "more": [1, 2]},
        "API_KEY": 42, "sessionCookie": null, "secretShown": true, "privateKey": ["a"],
        "count": 3, "flag": false, "nothing": null, "name": "Cart fix",
        "items": [{"refreshToken": "r1", "label": "ok"}, 1.5]
    })");
    const QJsonObject redacted = LocalSecretRedactor::redactJSON(body).toObject();
    const QJsonObject expected = parsedObject(R"({
        "accessToken": "[REDACTED]",
        "API_KEY": "[REDACTED]", "sessionCookie": "[REDACTED]", "secretShown": true, "privateKey": "[REDACTED]",
        "count": 3, "flag": false, "nothing": null, "name": "Cart fix",
        "items": [{"refreshToken": "[REDACTED]", "label": "ok"}, 1.5]
    })");
    EXPECT_EQ(redacted, expected);
}

TEST(LocalSecretRedactorTest, RedactsStringsThatHoldJSONAsTreesAndOthersAsText)
{
    struct Case {
        const char *name;
        QString value;
        QString redacted;
    };
    const QList<Case> cases{
        {"an object comes back compact with sorted keys and its secrets redacted",
         u" {\"outcome\": \"resolved\", \"apiToken\": \"t1\", \"notes\": \"Bearer abc\"}\n"_s,
         uR"({"apiToken":"[REDACTED]","notes":"[REDACTED]","outcome":"resolved"})"_s},
        {"an array", uR"([{"b": 1, "a": "ghp_x"}, "plain"])"_s, uR"([{"a":"[REDACTED]","b":1},"plain"])"_s},
        {"JSON inside JSON inside a string", uR"({"inner": "{\"password\": \"p\"}"})"_s,
         uR"({"inner":"{\"password\":\"[REDACTED]\"}"})"_s},
        {"a bare number is text", u"42"_s, u"42"_s},
        {"a quoted string is text", u"\"token=abc\""_s, u"\"[REDACTED]"_s},
        {"malformed JSON is text", u"{\"token\": \"abc\""_s, u"{\"[REDACTED]"_s},
        {"JSON lines are text", u"{\"a\":1}\n{\"b\":\"Bearer x\"}"_s, u"{\"a\":1}\n{\"b\":\"[REDACTED]\"}"_s},
        {"an empty string stays empty", u""_s, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalSecretRedactor::redactJSON(c.value), QJsonValue(c.redacted));
    }
}

TEST(RedactedLocalPayloadTest, HoldsTheRedactedBodyAndWritesItAsJSON)
{
    const RedactedLocalPayload payload = RedactedLocalPayload::fromJSON(
        R"({"action":"complete","exitCode":0,"durationMs":1999,"ok":false,"stdout":"Authorization: Bearer abc",)"
        R"("resultJSON":"{\"z\":1,\"token\":\"t\"}","changedFiles":[],"command":null})");
    EXPECT_EQ(payload.toJSON(),
              R"({"action":"complete","changedFiles":[],"command":null,"durationMs":1999,"exitCode":0,"ok":false,)"
              R"("resultJSON":"{\"token\":\"[REDACTED]\",\"z\":1}","stdout":"[REDACTED]"})");
    EXPECT_EQ(JSONCodec<RedactedLocalPayload>::encode(payload), payload.toJSON());
}

TEST(RedactedLocalPayloadTest, KeepsABodyWithoutSecretsWhole)
{
    const QByteArray body =
        R"({"action":"progress","stage":"running_checks","summary":"Running checks","n":9007199254740993,)"
        R"("list":[1,2.5,"t\u00e9xt",true,null,{"k":"v"}]})";
    const RedactedLocalPayload payload = RedactedLocalPayload::fromJSON(body);
    EXPECT_EQ(payload.value().toObject(), QJsonDocument::fromJson(body).object());
    EXPECT_EQ(RedactedLocalPayload::fromJSON("[1,\"a\"]").toJSON(), "[1,\"a\"]");
}

TEST(RedactedLocalPayloadTest, RefusesABodyThatIsNoJSONObjectOrArray)
{
    for (const QByteArray &body : {QByteArray("not json"), QByteArray("42"), QByteArray(""), QByteArray("{\"a\":")}) {
        SCOPED_TRACE(body.toStdString());
        EXPECT_THROW(RedactedLocalPayload::fromJSON(body), LocalPayloadRedactionError);
    }
}

} // namespace
