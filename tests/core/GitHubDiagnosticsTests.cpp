/*
 * Checks what may be logged about replies from two GitHub paths. The first tests call the static
 * functions directly: a path must qualify, a reply is reduced to chosen members, credentials are
 * replaced and the text is cut to a fixed length. The fixture tests then send real requests
 * through APIClient to a local fake service and read the finish records back from a captured log,
 * which shows that the summary reaches the record on success and on a decoding failure, and that a
 * request without a reply has none.
 */
#include "FakeSessionProvider.h"

#include "core/APIClient.h"
#include "core/GitHubDiagnostics.h"
#include "platform/testing/CapturingLog.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

#include <QNetworkAccessManager>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;
using corvane::testing::await;
using corvane::testing::FakeReply;
using corvane::testing::FakeService;

namespace {

const QString statusPath = QStringLiteral("/api/github/status");
const QString refreshPath = QStringLiteral("/api/v1/repositories/refresh");

// The near misses each differ in one way: a trailing slash, letter case, a prefix, an extra
// character and a shortened path. A match by prefix, suffix or ignoring case would let one of them
// through.
TEST(GitHubDiagnosticsTest, OnlyTheTwoExactPathsQualify)
{
    EXPECT_TRUE(GitHubDiagnostics::isDiagnosticPath(statusPath));
    EXPECT_TRUE(GitHubDiagnostics::isDiagnosticPath(refreshPath));
    for (const char *path : {"/api/github/status/", "/API/github/status", "/prefix/api/github/status",
                             "/api/v1/repositories/refresh2", "/api/github"}) {
        EXPECT_FALSE(GitHubDiagnostics::isDiagnosticPath(QString::fromLatin1(path))) << path;
    }
}

// Path and status together choose the members. Status replies keep a fixed list at any status,
// while refresh replies give their key names and a count, or just error and code when refused.
TEST(GitHubDiagnosticsTest, SummarisesTheChosenMembersOfEachReply)
{
    struct Case {
        const char *name;
        QString path;
        qint64 status;
        QByteArray body;
        QString summary;
    };
    // For a refresh, the length of the repositories list comes first, so three empty objects give
    // 3. Without the list an integer repositoryCount is taken, so 5 stays 5, while 5.5 or no count
    // at all gives null. A body that is not a JSON object, such as "[1,2]", an empty one or HTML,
    // becomes the fixed text "non-json-response" and none of it is quoted.
    const QList<Case> cases = {
        {"status keeps the listed members, sorted", statusPath, 200,
         R"({"reason":"ok","connected":true,"extra":1,"provider":"github","accountId":null,"repositoryLookup":{"a":[1,2]}})",
         QStringLiteral(R"({"accountId":null,"connected":true,"provider":"github","reason":"ok","repositoryLookup":{"a":[1,2]}})")},
        {"status with none of them", statusPath, 500, R"({"other":1})", QStringLiteral("{}")},
        {"status array", statusPath, 200, "[1,2]", QStringLiteral("non-json-response")},
        {"status empty body", statusPath, 200, "", QStringLiteral("non-json-response")},
        {"status HTML", statusPath, 502, "<html>Bad gateway</html>", QStringLiteral("non-json-response")},
        {"refresh counts the repositories", refreshPath, 200, R"({"repositories":[{},{},{}],"b":1,"a":2})",
         QStringLiteral(R"({"keys":["a","b","repositories"],"repositoryCount":3})")},
        {"refresh falls back to repositoryCount", refreshPath, 201, R"({"repositoryCount":5})",
         QStringLiteral(R"({"keys":["repositoryCount"],"repositoryCount":5})")},
        {"refresh with a non-integer count", refreshPath, 200, R"({"repositoryCount":5.5})",
         QStringLiteral(R"({"keys":["repositoryCount"],"repositoryCount":null})")},
        {"refresh with neither", refreshPath, 200, R"({"ok":true})",
         QStringLiteral(R"({"keys":["ok"],"repositoryCount":null})")},
        {"refresh empty object", refreshPath, 200, "{}", QStringLiteral(R"({"keys":[],"repositoryCount":null})")},
        {"refused refresh keeps error and code", refreshPath, 422,
         R"({"error":"Install the app","code":"not_installed","detail":"x"})",
         QStringLiteral(R"({"code":"not_installed","error":"Install the app"})")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GitHubDiagnostics::replySummary(c.path, c.status, c.body), c.summary);
    }
}

// A member is judged by how its name ends, in any letter case. Its value is dropped whole,
// whatever its type, and the name stays so that a reader can see that the member was there.
TEST(GitHubDiagnosticsTest, RedactsEveryCredentialNamedMemberWhateverItHolds)
{
    struct Case {
        const char *name;
        QByteArray members;
        QString summary;
    };
    // "access_token" ends in a credential word and becomes "access_token=[REDACTED]", while
    // "tokenCount" merely begins with one and keeps its 3. A redacted member turns into a single
    // string without a value, so the summary is text for a log and cannot be parsed back as JSON.
    // The expected order is by character code, which puts "Password" before "access_token" and
    // "apiKey" before "api_key".
    const QList<Case> cases = {
        {"names ending in a credential word, any case",
         R"({"access_token":"abc","clientSecret":"s","Password":"p","gitCredential":"c","api_key":"k","apiKey":"k2","x-API-KEY":"k3"})",
         QStringLiteral(R"({"Password=[REDACTED]","access_token=[REDACTED]","apiKey=[REDACTED]","api_key=[REDACTED]",)"
                        R"("clientSecret=[REDACTED]","gitCredential=[REDACTED]","x-API-KEY=[REDACTED]"})")},
        {"a word inside the name is not a credential", R"({"tokenCount":3,"passwordHint":"blue"})",
         QStringLiteral(R"({"passwordHint":"blue","tokenCount":3})")},
        {"nested members", R"({"outer":{"refresh_token":"r","n":1}})",
         QStringLiteral(R"({"outer":{"n":1,"refresh_token=[REDACTED]"}})")},
        {"bearer credentials inside texts", R"({"reason":"sent Bearer abc.def to GitHub"})",
         QStringLiteral(R"({"reason":"sent Bearer [REDACTED] to GitHub"})")},
        {"key and value inside a text", R"({"reason":"bad api_key=sk-1 given"})",
         QStringLiteral(R"({"reason":"bad api_key=[REDACTED]"})")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject members = JSONCodec<QJsonObject>::decode(c.members);
        EXPECT_EQ(GitHubDiagnostics::redactSecrets(members), c.summary);
    }
}

// The values hold the characters at which a search over the finished text might stop too soon.
TEST(GitHubDiagnosticsTest, NoPartOfASecretValueSurvives)
{
    // Commas, braces, escaped quotes and nested values end a pattern early;
    // none of these may leak.
    const QByteArray members =
        R"({"token":"q1,q2}q3\"q4","secret":{"inner":"q5"},"password":["q6","q7"],)"
        R"("reason":"Bearer q8\"q9 ef"})";
    const QString summary = GitHubDiagnostics::redactSecrets(JSONCodec<QJsonObject>::decode(members));

    // "inner" is on the list as well, because names nested under a secret member must vanish with
    // it. "ef" is not: a bearer credential ends at the white space, so the word after it stays.
    for (const char *fragment : {"q1", "q2", "q3", "q4", "q5", "inner", "q6", "q7", "q8", "q9"})
        EXPECT_FALSE(summary.contains(QString::fromLatin1(fragment))) << fragment << " in " << summary.toStdString();
    EXPECT_EQ(summary, QStringLiteral(R"({"password=[REDACTED]","reason":"Bearer [REDACTED] ef","secret=[REDACTED]",)"
                                      R"("token=[REDACTED]"})"));
}

// A lone half of a surrogate pair has no valid UTF-8 form. It must come out as U+FFFD without
// keeping the patterns from matching the text beside it.
TEST(GitHubDiagnosticsTest, RedactsSecretsBesideAnUnpairedSurrogate)
{
    // The objects are built in code because JSON text with a lone surrogate escape is refused by
    // the decoder.
    const QString high(QChar(0xD800));
    const QString low(QChar(0xDC00));
    const QString fffd(QChar(0xFFFD));
    struct Case {
        const char *name;
        QJsonObject members;
        QString summary;
    };
    // The broken half stands once in a name, once after a credential and once before one. The last
    // row holds a complete pair, which must not be taken for two broken halves.
    const QList<Case> cases = {
        {"in a member name", QJsonObject{{QStringLiteral("error"), QJsonObject{{u"x"_s + high + u"_token"_s, u"S3cr3tValue123"_s}}}},
         u"{\"error\":{\"x"_s + fffd + u"_token=[REDACTED]\"}}"_s},
        {"after a bearer credential", QJsonObject{{QStringLiteral("error"), u"Bearer S3cr3tValue123 "_s + high}},
         u"{\"error\":\"Bearer [REDACTED] "_s + fffd + u"\"}"_s},
        {"before a key and value in a text", QJsonObject{{QStringLiteral("reason"), low + u" api_key=S3cr3tValue123"_s}},
         u"{\"reason\":\""_s + fffd + u" api_key=[REDACTED]\"}"_s},
        {"a pair stays whole", QJsonObject{{QStringLiteral("reason"), u"Bearer S3cr3tValue123 \U0001F600"_s}},
         u"{\"reason\":\"Bearer [REDACTED] \U0001F600\"}"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString summary = GitHubDiagnostics::redactSecrets(c.members);
        // Checked apart from the exact text, so a leak is reported as such even if the expected
        // layout changes.
        EXPECT_FALSE(summary.contains(u"S3cr3tValue123"_s)) << summary.toStdString();
        EXPECT_EQ(summary, c.summary);
    }
}

TEST(GitHubDiagnosticsTest, RedactsACredentialInsideAMemberName)
{
    // Member names of a nested reply are the service's to choose, so they
    // pass the same text rules as values.
    const QJsonObject members{{QStringLiteral("repositoryLookup"),
                               QJsonObject{{u"conneBearer S3cr3tValue123cted"_s, true},
                                           {u"note api_key=S3cr3tValue123"_s, 1},
                                           {u"Bearer S3cr3tValue123 access_token"_s, u"x"_s}}}};
    // The three names cover a credential inside a word, a key with its value, and a name that
    // holds a bearer credential and also ends in a credential word.
    const QString summary = GitHubDiagnostics::redactSecrets(members);
    EXPECT_FALSE(summary.contains(u"S3cr3tValue123"_s)) << summary.toStdString();
    // The bearer rule needs no word boundary in front and takes everything up to the closing
    // quote, so "cted" goes too. The value true stays, since the name does not end in a credential
    // word.
    EXPECT_TRUE(summary.contains(u"\"conneBearer [REDACTED]\":true"_s)) << summary.toStdString();
}

// The limit counts the whole summary, including the brace, the member name and the quotes, and not
// just the 3000-character value.
TEST(GitHubDiagnosticsTest, CutsTheSummaryTo1200Characters)
{
    const QJsonObject members{{QStringLiteral("reason"), QString(3000, u'r')}};
    EXPECT_EQ(GitHubDiagnostics::redactSecrets(members).size(), 1200);
}

// Each test makes its own client over these members, so the client is gone before the service,
// network and session it points to. The capture belongs to one test, so the record counts start at
// zero.
class GitHubRecordsTest : public ::testing::Test {
protected:
    // Reads the log afresh on each call; a test that looks at several records takes one list and
    // keeps it.
    QStringList finishes()
    {
        return capture->messages(QStringLiteral("performance"), QStringLiteral("github-oauth event=api-finish"));
    }
    FakeService service;
    QNetworkAccessManager network;
    corvane::testing::FakeSessionProvider session;
    corvane::testing::ScopedLogCapture capture;
};

TEST_F(GitHubRecordsTest, TheFinishRecordCarriesTheRedactedSummary)
{
    // ghToken is not among the listed members, so it is left out altogether and does not even
    // appear as redacted.
    service.enqueue(FakeReply::json(200, R"({"connected":true,"accountId":"42","ghToken":"x"})"));
    APIClient client(APIConfiguration::fromBaseURL(service.baseURL()), &network, &session);

    await(client.get<QJsonObject>(statusPath));

    ASSERT_EQ(finishes().size(), 1);
    EXPECT_THAT(finishes()[0].toStdString(),
                ::testing::EndsWith(R"(status=200 outcome=success response={"accountId":"42","connected":true})"));
    // The user's id is looked up once for the whole request, however many records name it.
    EXPECT_EQ(session.calls.count(QStringLiteral("currentUserId")), 1);
}

// One failed request writes two records, first for the decoding and then for the error that
// reaches the caller. Both need the summary, since the status of 200 alone explains nothing.
TEST_F(GitHubRecordsTest, ADecodingFailureGivesTwoFinishRecordsWithTheSummary)
{
    // Valid JSON, but an object where the call asks for an array. The single member is itself
    // called "keys", which is why the summary reads {"keys":["keys"].
    service.enqueue(FakeReply::json(200, R"({"keys":1})"));
    APIClient client(APIConfiguration::fromBaseURL(service.baseURL()), &network, &session);

    EXPECT_THROW(await(client.post<QJsonArray>(refreshPath)), APIError);

    const QStringList records = finishes();
    // An assertion, because the lines below index into the list.
    ASSERT_EQ(records.size(), 2);
    EXPECT_THAT(records[0].toStdString(), ::testing::HasSubstr("outcome=decode-failed response={\"keys\":[\"keys\"]"));
    EXPECT_THAT(records[1].toStdString(), ::testing::HasSubstr("outcome=api-error response={\"keys\":[\"keys\"]"));
}

TEST_F(GitHubRecordsTest, ATransportFailureHasNoStatusAndNoSummary)
{
    // No session is passed, hence user=none and workspace=none. The refused connection brings no
    // reply, hence no status and no response.
    APIClient client(APIConfiguration::fromBaseURL(FakeService::refusingURL()), &network);

    for (const QString &path : {statusPath, refreshPath})
        EXPECT_THROW(await(client.get<QJsonObject>(path)), APIError);

    const QStringList records = finishes();
    ASSERT_EQ(records.size(), 2);
    for (const QString &record : records) {
        EXPECT_THAT(record.toStdString(),
                    ::testing::EndsWith("user=none workspace=none status=none outcome=transport-error response=none"));
    }
}

} // namespace
