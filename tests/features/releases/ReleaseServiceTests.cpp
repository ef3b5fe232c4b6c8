/*
 * Checks the release service by what reaches a loopback HTTP fake. A test queues a reply with
 * enqueue(), awaits one call through the real client, then compares the recorded request, or the
 * error that failureOf() hands back as a value. Method, target, body and headers are therefore
 * checked as received, not as the service passed them on. The fixture is new for each test, but
 * the rows of a table share one, so request counts add up over the loop.
 */
#include "ReleaseTestSupport.h"

#include "core/APIClient.h"
#include "core/APIError.h"
#include "features/releases/ReleaseService.h"
#include "support/Await.h"
#include "support/Printers.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <functional>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

using ReleaseCall = std::function<QCoro::Task<ReleaseBatchDTO>(ReleaseService &)>;

// The release service on the loopback fake through the real REST client.
class ReleaseServiceTest : public ::testing::Test {
protected:
    // The order of these members matters: the client needs the fake's address and pointers to the
    // network and the session, and the service needs the client. Destruction runs in reverse, so
    // the users go before what they use.
    FakeService service;
    QNetworkAccessManager network;
    FakeReleaseSession session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    ReleaseService releases{client};
};

TEST_F(ReleaseServiceTest, SendsEachOperationWithItsMethodPathAndBody)
{
    // The calls are stored as functions, so nothing is sent until the loop runs them. The ids "b",
    // "a", "b" would show both sorting and dropping of repeats.
    const struct {
        const char *name;
        ReleaseCall call;
        QByteArray method;
        QByteArray target;
        QByteArray body;
    } cases[] = {
        {"create, ids in the order given", [](auto &s) { return s.createRelease({u"b"_s, u"a"_s, u"b"_s}); }, "POST",
         "/api/v1/releases", R"({"taskIds":["b","a","b"]})"},
        {"create with no ids", [](auto &s) { return s.createRelease({}); }, "POST", "/api/v1/releases",
         R"({"taskIds":[]})"},
        {"fetch", [](auto &s) { return s.fetchRelease(u"rel_1"_s); }, "GET", "/api/v1/releases/rel_1", ""},
        {"ship", [](auto &s) { return s.shipRelease(u"rel_1"_s); }, "POST", "/api/v1/releases/rel_1/ship", "{}"},
        {"resolve", [](auto &s) { return s.resolveRelease(u"rel_1"_s); }, "POST", "/api/v1/releases/rel_1/resolve",
         "{}"},
        {"cancel", [](auto &s) { return s.cancelRelease(u"rel_1"_s); }, "POST", "/api/v1/releases/rel_1/cancel",
         "{}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The reply's id differs from the "rel_1" in the requests, so the checks below prove that
        // the batch was read from the answer.
        service.enqueue(releaseBatchReply(u"rel_answer"_s, u"validating"_s));
        const ReleaseBatchDTO batch = await(c.call(releases));
        EXPECT_EQ(batch.id, u"rel_answer"_s);
        EXPECT_EQ(batch.status, ReleaseBatchStatus::validating);

        const RecordedRequest request = service.lastRequest();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.header("Content-Type"),
                  c.method == "POST" ? std::optional<QByteArray>("application/json") : std::nullopt);
        EXPECT_EQ(request.header("x-corvane-caller"), "APIClient");
        EXPECT_EQ(request.header("x-workspace-id"), "ws-a") << "the session's workspace";
    }
    EXPECT_EQ(service.requestCount(), 6) << "one request each, no retry";
}

// A release id from the service is one path segment: neither "/" nor "?",
// "#" or "%" can make it address another endpoint.
TEST_F(ReleaseServiceTest, SendsAReleaseIdAsOnePathSegment)
{
    // Encoding starts from the raw id: the "%41" in the fourth one becomes "%2541", because a kept
    // "%41" would decode to "A". The "é" is escaped as its two UTF-8 bytes, C3 and A9.
    const struct {
        QString id;
        QByteArray segment;
    } ids[] = {
        {u"rel 1"_s, "rel%201"},
        {u"a/b"_s, "a%2Fb"},
        {u"x/../../tasks/y"_s, "x%2F..%2F..%2Ftasks%2Fy"},
        {u"r?x=1#f%41"_s, "r%3Fx%3D1%23f%2541"},
        {u"caf\u00e9"_s, "caf%C3%A9"},
    };
    for (const auto &entry : ids) {
        SCOPED_TRACE(entry.id.toStdString());
        service.enqueue(releaseBatchReply(u"r"_s));
        await(releases.fetchRelease(entry.id));
        EXPECT_EQ(service.lastRequest().target, "/api/v1/releases/" + entry.segment);
        service.enqueue(releaseBatchReply(u"r"_s));
        await(releases.cancelRelease(entry.id));
        EXPECT_EQ(service.lastRequest().target, "/api/v1/releases/" + entry.segment + "/cancel");
    }
}

TEST_F(ReleaseServiceTest, RefusesAnIdThatIsNoSegmentBeforeSendingAnything)
{
    // Escaping cannot help here. Dots are legal in a path, and "/api/v1/releases/../ship"
    // normalises to "/api/v1/ship", while an empty id leaves no segment at all.
    const struct {
        const char *name;
        ReleaseCall call;
    } cases[] = {
        {"empty", [](auto &s) { return s.fetchRelease(u""_s); }},
        {"dot dot", [](auto &s) { return s.shipRelease(u".."_s); }},
        {"dot", [](auto &s) { return s.resolveRelease(u"."_s); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<APIError> error = failureOf<APIError>(c.call(releases));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::invalidURL);
    }
    EXPECT_EQ(service.requestCount(), 0);
}

TEST_F(ReleaseServiceTest, HandsTheClientsErrorsToTheCallerUnchanged)
{
    service.enqueue(FakeReply::json(404, R"({"error":"Release not found","code":"release_not_found"})"));
    const std::optional<APIError> missing = failureOf<APIError>(releases.fetchRelease(u"rel_9"_s));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), APIError::Kind::http);
    EXPECT_EQ(missing->statusCode(), 404);
    EXPECT_EQ(missing->message(), u"Release not found"_s);
    EXPECT_EQ(missing->code(), u"release_not_found"_s);

    // The batch is valid but for its status, so a 200 answer still ends as a decoding error
    // instead of a batch with a made-up status.
    service.enqueue(releaseBatchReply(u"rel_1"_s, u"archived"_s));
    const std::optional<APIError> unknown = failureOf<APIError>(releases.shipRelease(u"rel_1"_s));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->kind(), APIError::Kind::decoding);
    EXPECT_EQ(service.requestCount(), 2);
}

} // namespace
} // namespace corvane::testing
