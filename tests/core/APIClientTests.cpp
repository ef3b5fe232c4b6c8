/*
 * Checks what the API client puts on the wire, how it judges replies and what it logs, by running
 * it against a fake HTTP service. A request test scripts replies by queue, route or handler, waits
 * for the client's task, then compares the recorded requests, the error and the captured log
 * records. The fixture's session is read while a request is made, so its fields must be set before
 * the call that should carry them. Two codecs defined here let tests make encoding fail and
 * inspect the memory a decoder is handed.
 */
#include "FakeSessionProvider.h"

#include "core/APIClient.h"
#include "core/NativeActionMessageMapper.h"
#include "platform/SpareBuffers.h"
#include "platform/linux/JournaldLog.h"
#include "platform/testing/CapturingLog.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Failures name the case and the message instead of dumping bytes.
namespace corvane {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// APIError itself. The kind is printed as its number in the enum.
inline void PrintTo(const APIError &error, std::ostream *out)
{
    *out << "APIError(" << static_cast<int>(error.kind()) << ", \"" << error.message().toStdString() << "\")";
}
} // namespace corvane

namespace {

// The log category by which the tests filter the captured request records.
const QString performance = QStringLiteral("performance");

// A body type whose codec always throws, for a request that fails before there is anything to
// send.
struct Unencodable {};

} // namespace

// A specialization has to be declared before anything uses the codec for its type, so it stands
// above the tests. The unnamed namespace is closed around it because a template of corvane cannot
// be specialized from inside another namespace.
template <>
struct corvane::JSONCodec<Unencodable> {
    static Unencodable decode(QByteArrayView) { return {}; }
    static QByteArray encode(const Unencodable &) { throw JSONEncodingError(QStringLiteral("cannot encode")); }
};

namespace {

// What a decoder that reads the reply where it lies was handed.
struct PaddedBody {
    QByteArray bytes;
    qsizetype room = 0;       // allocated bytes after the end
    bool zeroed = false;      // the first `replyPadding` of them all zero
};

} // namespace

template <>
struct corvane::JSONCodec<PaddedBody> {
    // Reports no room and no zeroed padding, so a client that chose this over decodeReply would
    // fail the padding checks.
    static PaddedBody decode(QByteArrayView) { return {}; }
    static PaddedBody decodeReply(const QByteArray &body)
    {
        // capacity() counts the bytes allocated and size() those in use, so the difference is the
        // room behind the body. `bytes` shares the buffer instead of copying it.
        PaddedBody seen{.bytes = body, .room = body.capacity() - body.size()};
        // The size check comes first so that the scan runs only when replyPadding bytes really
        // exist there; otherwise it would read past the allocation.
        seen.zeroed = seen.room >= replyPadding
            && std::all_of(body.constData() + body.size(), body.constData() + body.size() + replyPadding,
                           [](char c) { return c == 0; });
        return seen;
    }
};

namespace {

class APIClientTest : public ::testing::Test {
protected:
    // An empty base path leaves the fake's URL as it is. Without a session the client gets a null
    // pointer, so token and workspace can come only from the request's options. The default limit
    // of 60 s is long enough that tests about timeouts pass a short one of their own.
    APIClient makeClient(const QString &basePath = {}, bool withSession = true,
                         std::chrono::milliseconds timeout = 60s)
    {
        QUrl base = service.baseURL();
        if (!basePath.isEmpty())
            base.setPath(basePath);
        return APIClient(APIConfiguration::fromBaseURL(base), &network, withSession ? &session : nullptr,
                         APIClient::Settings{.timeout = timeout});
    }

    // A QCoro task can be moved but not copied, so it is taken by value and moved on into await.
    template <typename T>
    T run(QCoro::Task<T> task)
    {
        return await(std::move(task));
    }

    // Turns the expected exception into a value that can be compared. If the task succeeds, the
    // test is marked as failed but goes on with an invalidResponse error, so callers need no
    // special case. An exception of another type passes through to GoogleTest, which reports it as
    // a failure.
    APIError expectAPIError(QCoro::Task<QJsonObject> task)
    {
        try {
            await(std::move(task));
        } catch (const APIError &error) {
            return error;
        }
        ADD_FAILURE() << "expected an APIError";
        return APIError::invalidResponse();
    }

    // Clients are handed the addresses of the network manager and the session below. A client
    // local to a test body is destroyed before the fixture, so those pointers stay valid for its
    // whole life.
    FakeService service;
    QNetworkAccessManager network;
    FakeSessionProvider session;
    ScopedLogCapture capture;
};

TEST_F(APIClientTest, SendsTheFixedHeadersAndTheSessionsTokenAndWorkspace)
{
    service.enqueue(FakeReply::json(200, "{}"));
    auto client = makeClient();

    run(client.get<QJsonObject>(QStringLiteral("/api/v1/tasks"), {.caller = QStringLiteral("TasksViewModel.list")}));

    const RecordedRequest request = service.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("x-corvane-caller"), "TasksViewModel.list");
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.header("authorization"), "Bearer token-abc");
    EXPECT_EQ(request.header("x-workspace-id"), "ws-session");
    EXPECT_FALSE(request.hasHeader("content-type"));
    // The request id and the two poll headers belong to poll ticks; a request without a tick sends
    // none of the three.
    EXPECT_FALSE(request.hasHeader("x-corvane-request-id"));
    EXPECT_FALSE(request.hasHeader("x-corvane-poll-tick-id"));
    EXPECT_FALSE(request.hasHeader("x-corvane-poll-trace"));
    EXPECT_TRUE(request.body.isEmpty());
    // The list is compared whole: the token is asked for once, then the workspace once, and the
    // session is asked for nothing else.
    EXPECT_THAT(session.calls, ElementsAre(QStringLiteral("accessToken"), QStringLiteral("workspaceId")));
}

TEST_F(APIClientTest, ADecoderThatReadsInPlaceGetsTheBodyWithZeroedRoomAfterIt)
{
    const QByteArray large = QByteArray(300 * 1024, 'x');
    struct Case {
        const char *name;
        FakeReply reply;
        QByteArray body;
    };
    // The chunked reply gives the client no length to size its buffer by. left(1000) and mid(1000)
    // cut at the same byte, so the two chunks add up to the whole body. The empty body needs the
    // padding as well, though there is nothing before it.
    const QList<Case> cases{
        {"a length announced", FakeReply::json(200, large), large},
        {"sent in chunks without a length",
         FakeReply{.status = 200, .chunks = {FakeChunk{.data = large.left(1000)}, FakeChunk{.data = large.mid(1000)}}},
         large},
        {"an empty body", FakeReply::json(200, QByteArray()), QByteArray()},
    };
    APIClient client = makeClient();
    // Twice: the second time the buffers are ones given back before, which
    // hold other bytes where the padding goes.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            // The three buffers are held together before any is given back. Taken and returned one
            // at a time, they could all be the same buffer.
            QList<QByteArray> kept;
            for (int i = 0; i < 3; ++i) {
                kept.append(spareBuffers::take(large.size() + replyPadding));
                kept.last().fill('\xff');
            }
            for (QByteArray &buffer : kept)
                spareBuffers::giveBack(std::move(buffer));
        }
        for (const Case &c : cases) {
            service.enqueue(c.reply);
            const PaddedBody seen = run(client.get<PaddedBody>(QStringLiteral("/api/v1/tasks")));
            EXPECT_EQ(seen.bytes, c.body) << c.name;
            EXPECT_GE(seen.room, replyPadding) << c.name;
            EXPECT_TRUE(seen.zeroed) << c.name;
        }
    }
}

TEST_F(APIClientTest, ARequestWithoutCallerIsLabelledAPIClient)
{
    service.enqueue(FakeReply::json(200, "{}"));
    auto client = makeClient();

    run(client.post<QJsonObject>(QStringLiteral("/api/v1/things")));

    EXPECT_EQ(service.lastRequest().header("x-corvane-caller"), "APIClient");
    EXPECT_THAT(capture->messages(performance, QStringLiteral("api-start")).first().toStdString(),
                HasSubstr("caller=APIClient"));
}

TEST_F(APIClientTest, APollTickSendsThreeTraceHeadersWithAFreshRequestIdEachTime)
{
    service.enqueue(FakeReply::json(200, "{}"));
    service.enqueue(FakeReply::json(200, "{}"));
    auto client = makeClient();
    const QString tick = QStringLiteral("TICK-1");

    run(client.get<QJsonObject>(QStringLiteral("/api/v1/tasks"), {.pollTickId = tick}));
    run(client.get<QJsonObject>(QStringLiteral("/api/v1/tasks"), {.pollTickId = tick}));

    const QList<RecordedRequest> requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    for (const RecordedRequest &request : requests) {
        EXPECT_EQ(request.header("x-corvane-poll-tick-id"), "TICK-1");
        EXPECT_EQ(request.header("x-corvane-poll-trace"), "1");
        // An ASSERT, because the lines below dereference the optional and must not run when the
        // header is missing.
        ASSERT_TRUE(request.header("x-corvane-request-id"));
        EXPECT_NE(*request.header("x-corvane-request-id"), "TICK-1");
        // A UUID written with hyphens and without braces has 36 characters: 32 hex digits and 4
        // hyphens.
        EXPECT_EQ(request.header("x-corvane-request-id")->size(), 36);
    }
    // Both requests belong to one tick, so the tick id groups them and only the request id tells
    // them apart.
    EXPECT_NE(requests[0].header("x-corvane-request-id"), requests[1].header("x-corvane-request-id"));
    // The poll tick id is the trace of both the token check and the records.
    EXPECT_EQ(session.traces.first(), tick);
    EXPECT_THAT(capture->messages(performance, QStringLiteral("api-start")).first().toStdString(),
                StartsWith("api-start trace=TICK-1 method=GET path=/api/v1/tasks"));
}

TEST_F(APIClientTest, ChoosesTheWorkspaceAndTokenHeaders)
{
    struct Case {
        const char *name;
        bool withSession;
        std::optional<QString> sessionToken;
        std::optional<QString> sessionWorkspace;
        // Has three states: none falls back to the session's workspace, a value replaces it, and
        // an empty string sends no header at all even though the session has a workspace.
        std::optional<QString> explicitWorkspace;
        std::optional<QByteArray> expectedAuthorization;
        std::optional<QByteArray> expectedWorkspace;
    };
    const QList<Case> cases = {
        {"session workspace when none is given", true, QStringLiteral("t"), QStringLiteral("ws-s"), std::nullopt,
         QByteArray("Bearer t"), QByteArray("ws-s")},
        {"explicit workspace wins", true, QStringLiteral("t"), QStringLiteral("ws-s"), QStringLiteral("ws-x"),
         QByteArray("Bearer t"), QByteArray("ws-x")},
        {"explicit empty workspace sends none", true, QStringLiteral("t"), QStringLiteral("ws-s"), QStringLiteral(""),
         QByteArray("Bearer t"), std::nullopt},
        {"empty token sends no authorization", true, QStringLiteral(""), std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"absent token sends no authorization", true, std::nullopt, QStringLiteral("ws-s"), std::nullopt, std::nullopt,
         QByteArray("ws-s")},
        {"no session: only the explicit workspace", false, std::nullopt, std::nullopt, QStringLiteral("ws-x"),
         std::nullopt, QByteArray("ws-x")},
        {"no session and no workspace", false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One session object serves all cases, so both fields are set every time, also to none; a
        // value left from the case before would otherwise leak into this one.
        session.token = c.sessionToken;
        session.workspace = c.sessionWorkspace;
        service.enqueue(FakeReply::json(200, "{}"));
        auto client = makeClient({}, c.withSession);

        run(client.get<QJsonObject>(QStringLiteral("/x"), {.workspaceId = c.explicitWorkspace}));

        const RecordedRequest request = service.lastRequest();
        // Both sides are optionals, so an expected none means the header must be absent, not
        // merely empty.
        EXPECT_EQ(request.header("authorization"), c.expectedAuthorization);
        EXPECT_EQ(request.header("x-workspace-id"), c.expectedWorkspace);
    }
}

TEST_F(APIClientTest, SendsBodiesWithTheirContentTypes)
{
    auto client = makeClient();
    for (int i = 0; i < 4; ++i)
        service.enqueue(FakeReply::json(200, "{}"));

    run(client.postJSON<QJsonObject>(QStringLiteral("/a"), QJsonObject{{QStringLiteral("title"), QStringLiteral("T")}}));
    run(client.patchJSON<QJsonObject>(QStringLiteral("/a"), QJsonObject{}));
    run(client.send<QJsonObject>(APIRequest{.path = QStringLiteral("/a"), .method = "PUT", .body = QByteArray("raw")}));
    run(client.delete_<QJsonObject>(QStringLiteral("/a")));

    const QList<RecordedRequest> requests = service.requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].body, R"({"title":"T"})");
    EXPECT_EQ(requests[1].method, "PATCH");
    // An empty object is still a body of two bytes, so it is sent, while the DELETE below has no
    // body and therefore no content type.
    EXPECT_EQ(requests[1].body, "{}");
    // The raw bytes were sent without naming a content type, so the generic binary one is filled
    // in.
    EXPECT_EQ(requests[2].header("content-type"), "application/octet-stream");
    EXPECT_EQ(requests[2].body, "raw");
    EXPECT_EQ(requests[3].method, "DELETE");
    EXPECT_FALSE(requests[3].hasHeader("content-type"));
    EXPECT_TRUE(requests[3].body.isEmpty());
}

// A service that acted and then lost the connection before a byte of its
// answer: the change is made, and sending it again would make it twice. The
// caller hears of the failure instead, whether the connection was new or
// one kept from an earlier answer.
TEST_F(APIClientTest, AChangeWhoseConnectionClosesBeforeTheReplyIsNeverSentAgain)
{
    using Send = std::function<QCoro::Task<QJsonObject>(APIClient &)>;
    const QJsonObject body{{QStringLiteral("title"), QStringLiteral("T")}};
    struct Case {
        const char *name;
        QByteArray method;
        // Takes the client as an argument because the table is built before the client exists.
        Send send;
    };
    const QList<Case> cases = {
        {"a JSON POST", "POST", [&](APIClient &c) { return c.postJSON<QJsonObject>(QStringLiteral("/c"), body); }},
        {"a POST without a body", "POST", [](APIClient &c) { return c.post<QJsonObject>(QStringLiteral("/c")); }},
        {"a PATCH", "PATCH", [&](APIClient &c) { return c.patchJSON<QJsonObject>(QStringLiteral("/c"), body); }},
        {"a PUT", "PUT", [&](APIClient &c) { return c.putJSON<QJsonObject>(QStringLiteral("/c"), body); }},
        {"a DELETE", "DELETE", [](APIClient &c) { return c.delete_<QJsonObject>(QStringLiteral("/c")); }},
        {"a DELETE with a body", "DELETE",
         [&](APIClient &c) { return c.deleteJSON<QJsonObject>(QStringLiteral("/c"), body); }},
        {"a multipart upload", "POST",
         [](APIClient &c) {
             return c.uploadMultipart<QJsonObject>(
                 QStringLiteral("/c"), {{QStringLiteral("title"), QStringLiteral("T")}},
                 {APIClient::MultipartFile{.fieldName = QStringLiteral("attachments"),
                                           .filename = QStringLiteral("a.png"),
                                           .mimeType = QStringLiteral("image/png"),
                                           .data = QByteArray("\x89PNG")}});
         }},
    };
    int acted = 0;
    // GETs are answered normally, which leaves a connection that can be kept for the next request.
    // Any other method counts as carried out and then has its connection closed without a byte of
    // reply.
    service.setHandler([&acted](const RecordedRequest &request) {
        if (request.method == "GET")
            return FakeReply::json(200, "{}");
        ++acted;
        return FakeReply{.closeWithoutReply = true};
    });
    auto client = makeClient();
    for (const Case &c : cases) {
        // The kept connection is the harder case: an HTTP stack may take its closing for an idle
        // connection that ran out and send the request again on a new one.
        for (const bool keptConnection : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (keptConnection ? " on a kept connection" : " on a new connection"));
            if (keptConnection)
                run(client.get<QJsonObject>(QStringLiteral("/before")));
            // The counter is shared by all cases and starts anew for each, so the expected value
            // is 1 and not a running total.
            acted = 0;

            const APIError error = expectAPIError(c.send(client));

            EXPECT_EQ(error.kind(), APIError::Kind::transport);
            // The transport sends again, if at all, before it gives up.
            EXPECT_EQ(acted, 1);
            EXPECT_EQ(service.lastRequest().method, c.method);
        }
    }
}

// A 401 is the service refusing the session's token, and nothing else was
// done with the request: the session renews the token once, and the
// request goes once more with it. A token refused even after its renewal
// ends the session.
TEST_F(APIClientTest, ARefusedTokenIsRenewedOnceAndARefusedRenewalEndsTheSession)
{
    struct Case {
        const char *name;
        bool change = false;                  // a POST, else a GET
        std::optional<QString> token = u"token-abc"_s;
        // Holds whole Authorization values, not bare tokens. An empty string matches a request
        // that came without the header, which the handler below reads as empty.
        QStringList refused{u"Bearer token-abc"_s}; // what the service answers 401 to
        int status = 401;
        // None means the session has no new token to offer, so the first refusal goes to the
        // caller.
        std::optional<QString> renewed;
        bool succeeds = false;
        QStringList authorizations;           // sent, in order
        // Each entry is the name of the call, a space and the token it was made for, so an end of
        // the session shows which token was refused last.
        QStringList sessionCalls;             // renewals and ends asked for
    };
    // Fields left out keep the defaults above, so a case names only what differs. With nothing
    // set, token-abc is refused with 401, no renewal is to be had and the request fails.
    const QList<Case> cases = {
        {.name = "renewed, and the service takes the new token",
         .renewed = u"token-new"_s,
         .succeeds = true,
         .authorizations = {u"Bearer token-abc"_s, u"Bearer token-new"_s},
         .sessionCalls = {u"renewRefusedToken token-abc"_s}},
        {.name = "a change, renewed: the service did nothing with the first",
         .change = true,
         .renewed = u"token-new"_s,
         .succeeds = true,
         .authorizations = {u"Bearer token-abc"_s, u"Bearer token-new"_s},
         .sessionCalls = {u"renewRefusedToken token-abc"_s}},
        {.name = "no renewal to be had",
         .authorizations = {u"Bearer token-abc"_s},
         .sessionCalls = {u"renewRefusedToken token-abc"_s}},
        {.name = "renewed, and refused again",
         .refused = {u"Bearer token-abc"_s, u"Bearer token-new"_s},
         .renewed = u"token-new"_s,
         .authorizations = {u"Bearer token-abc"_s, u"Bearer token-new"_s},
         .sessionCalls = {u"renewRefusedToken token-abc"_s, u"endRefusedSession token-new"_s}},
        {.name = "refused without a token", .token = std::nullopt, .refused = {QString()}, .authorizations = {QString()}},
        {.name = "forbidden, which says nothing of the token", .status = 403, .renewed = u"token-new"_s,
         .authorizations = {u"Bearer token-abc"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty list of calls. The object is assigned in place, so its
        // address, which clients are given, stays the same.
        session = FakeSessionProvider{};
        session.token = c.token;
        session.renewedToken = c.renewed;
        // The fake goes on recording across cases; only the requests from this index on belong to
        // the current one.
        const qsizetype before = service.requestCount();
        // Judges by the authorization alone, so a second attempt gets through only if it carries a
        // token that is not on the refused list.
        service.setHandler([&c](const RecordedRequest &request) {
            const QString authorization = QString::fromUtf8(request.header("authorization").value_or(QByteArray()));
            if (c.refused.contains(authorization))
                return FakeReply::json(c.status, R"({"error":"JWT expired"})");
            return FakeReply::json(200, R"({"ok":true})");
        });
        auto client = makeClient();

        std::optional<APIError> failure;
        try {
            if (c.change)
                run(client.postJSON<QJsonObject>(QStringLiteral("/c"), QJsonObject{{u"a"_s, 1}}));
            else
                run(client.get<QJsonObject>(QStringLiteral("/r")));
        } catch (const APIError &error) {
            failure = error;
        }

        EXPECT_EQ(!failure, c.succeeds);
        if (failure) {
            EXPECT_EQ(failure->kind(), APIError::Kind::http);
            EXPECT_EQ(failure->statusCode(), c.status);
        }
        QStringList authorizations;
        const QList<RecordedRequest> requests = service.requests().mid(before);
        for (const RecordedRequest &request : requests)
            authorizations.append(QString::fromUtf8(request.header("authorization").value_or(QByteArray())));
        EXPECT_EQ(authorizations, c.authorizations);
        // The repeated change must carry the body of the first attempt unchanged, not an empty or
        // partly consumed one.
        if (c.change) {
            ASSERT_EQ(requests.size(), 2);
            EXPECT_EQ(requests[1].body, requests[0].body);
        }
        QStringList sessionCalls = session.calls;
        // Plain reads are recorded as a bare name, such as accessToken, while renewals and ends
        // have the token after a space. Dropping the entries without a space leaves just the calls
        // the case lists.
        sessionCalls.removeIf([](const QString &call) { return !call.contains(u' '); });
        EXPECT_EQ(sessionCalls, c.sessionCalls);
    }
}

// A redirect is an answer: the change goes on, body and all, to where it
// leads on the same origin, once.
TEST_F(APIClientTest, AChangeRedirectedOnTheSameOriginGoesOnWithItsBody)
{
    // Under the HTTP standard both statuses keep the method and the body; a 303, by contrast,
    // turns the follow-up into a GET.
    for (const int status : {307, 308}) {
        SCOPED_TRACE(status);
        const qsizetype before = service.requestCount();
        service.route("POST", "/old", FakeReply::redirect(status, "/new"));
        service.route("POST", "/new", FakeReply::json(200, R"({"ok":true})"));
        auto client = makeClient();

        const QJsonObject reply = run(client.postJSON<QJsonObject>(QStringLiteral("/old"), QJsonObject{{u"a"_s, 1}}));

        EXPECT_TRUE(reply.value(u"ok").toBool());
        const QList<RecordedRequest> requests = service.requests().mid(before);
        // One request to /old and one to /new; a third would mean that the change had been sent
        // more often than the redirect asks for.
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests[1].path, "/new");
        EXPECT_EQ(requests[1].body, R"({"a":1})");
    }
}

TEST_F(APIClientTest, BuildsTheRequestTargetFromBaseAndPath)
{
    struct Case {
        QString basePath;
        QString path;
        QByteArray target;
    };
    // The slash where base and path meet appears once, and a slash at the end of the path is cut
    // even before a query: "/prefix/" and "/api/v1/tasks/?archived=true" give
    // "/prefix/api/v1/tasks?archived=true". A double slash inside stays. Only the first question
    // mark starts the query, a bare one at the end is kept, and escapes already present are
    // neither decoded nor encoded again.
    const QList<Case> cases = {
        {{}, QStringLiteral("api/v1/tasks"), "/api/v1/tasks"},
        {{}, QStringLiteral("/api/v1/tasks/"), "/api/v1/tasks"},
        {QStringLiteral("/prefix/"), QStringLiteral("/api/v1/tasks/?archived=true"), "/prefix/api/v1/tasks?archived=true"},
        {{}, QStringLiteral("/api//v1/tasks"), "/api//v1/tasks"},
        {{}, QStringLiteral("/search?q=a?b"), "/search?q=a?b"},
        {{}, QStringLiteral("/search?q=a%20b%2Fc"), "/search?q=a%20b%2Fc"},
        {{}, QStringLiteral("/tasks?"), "/tasks?"},
        {{}, QString(), "/"},
        {QStringLiteral("/prefix"), QString(), "/prefix"},
        {{}, QStringLiteral("/api/v1/tasks/") + APIClient::pathSegment(QStringLiteral("a%b/c d")),
         "/api/v1/tasks/a%25b%2Fc%20d"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        service.enqueue(FakeReply::json(200, "{}"));
        auto client = makeClient(c.basePath);
        run(client.get<QJsonObject>(c.path));
        EXPECT_EQ(service.lastRequest().target, c.target);
    }
}

TEST(APIClientPathSegmentTest, EncodesAnIdAsExactlyOneSegment)
{
    struct Case {
        QString id;
        QString segment;
    };
    // Letters, digits and the marks - _ . ~ stay as they are. Other characters are written as
    // their UTF-8 bytes, one escape for each: "ü" is two bytes and becomes %C3%BC. Three dots have
    // no special meaning in a path and pass as an ordinary id.
    const QList<Case> cases = {
        {QStringLiteral("task-1_a.b~c"), QStringLiteral("task-1_a.b~c")},
        {QStringLiteral("a/b"), QStringLiteral("a%2Fb")},
        {QStringLiteral("100%"), QStringLiteral("100%25")},
        {QStringLiteral("a b?c#d"), QStringLiteral("a%20b%3Fc%23d")},
        {QStringLiteral("../admin"), QStringLiteral("..%2Fadmin")},
        {QStringLiteral("ünï"), QStringLiteral("%C3%BCn%C3%AF")},
        {QStringLiteral("..."), QStringLiteral("...")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(APIClient::pathSegment(c.id), c.segment) << c.id.toStdString();
    // An empty id would leave no segment at all, and one or two dots alone are steps within a
    // path. Since dots are not escaped, none of these can be written as a plain segment.
    for (const QString &id : {QString(), QStringLiteral("."), QStringLiteral("..")})
        EXPECT_THROW(APIClient::pathSegment(id), APIError) << id.toStdString();
}

TEST(APIClientPathSegmentTest, RefusesAnIdHoldingALoneSurrogate)
{
    // Without the check these went out as "a%3F" and "%3Fb", the ids "a?" and "?b".
    for (const QString &id : {QStringLiteral("a") + QChar(0xD800), QString(QChar(0xDC00)) + QStringLiteral("b")})
        EXPECT_THROW(APIClient::pathSegment(id), APIError);
    // A real question mark is a valid id with a path of its own, which no other id may share.
    EXPECT_EQ(APIClient::pathSegment(QStringLiteral("a?")), QStringLiteral("a%3F"));
    // A complete surrogate pair is one character: U+1F600 takes four bytes in UTF-8 and so four
    // escapes.
    EXPECT_EQ(APIClient::pathSegment(QStringLiteral("a\U0001F600")), QStringLiteral("a%F0%9F%98%80"));
}

TEST_F(APIClientTest, APathQtWouldRewriteOnTheRequestLineFailsAsInvalidURL)
{
    struct Case {
        QString path;
        std::optional<QByteArray> target; // none: refused, nothing sent
    };
    // The default tail matters: the rewriting needs a slash on both sides of the segment, so ".b"
    // is refused before "/detail" and accepted when the path ends with it.
    const auto task = [](const char *id, const char *rest = "/detail") {
        return QStringLiteral("/api/v1/tasks/") + APIClient::pathSegment(QString::fromUtf8(id)) + QString::fromUtf8(rest);
    };
    // ".!" passes because pathSegment writes the exclamation mark as %21, so more than one
    // character follows the dot on the wire. In "a/../b" the slashes become %2F, which keeps the
    // dots inside one segment.
    const QList<Case> cases = {
        // Qt drops a "." and one character between two slashes from the
        // request line; %2E does not help, Qt decodes it first.
        {task(".b"), std::nullopt},
        {task(".~"), std::nullopt},
        {QStringLiteral("/api/v1/tasks/%2Eb/detail"), std::nullopt},
        {QStringLiteral("/api/v1/tasks/./detail"), std::nullopt},
        {QStringLiteral("/api/v1/tasks/x/../detail"), std::nullopt},
        {task(".b", ""), "/api/v1/tasks/.b"},
        {task(".!"), "/api/v1/tasks/.%21/detail"},
        {task("..."), "/api/v1/tasks/.../detail"},
        {task(".bc"), "/api/v1/tasks/.bc/detail"},
        {task("a.b"), "/api/v1/tasks/a.b/detail"},
        {task("a/../b"), "/api/v1/tasks/a%2F..%2Fb/detail"},
    };
    auto client = makeClient();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const int before = service.requestCount();
        if (!c.target) {
            EXPECT_EQ(expectAPIError(client.get<QJsonObject>(c.path)), APIError::invalidURL());
            EXPECT_EQ(service.requestCount(), before);
            continue;
        }
        service.enqueue(FakeReply::json(200, "{}"));
        run(client.get<QJsonObject>(c.path));
        EXPECT_EQ(service.lastRequest().target, *c.target);
    }
}

TEST_F(APIClientTest, AStrayPercentInThePathFailsAsInvalidURLBeforeAnythingIsSentOrLogged)
{
    // The second base path has a valid escape of its own, which must neither be taken for the
    // fault nor hide the one in the path.
    for (const QString &basePath : {QString(), QStringLiteral("/pre%20fix")}) {
        auto client = makeClient(basePath);
        // The faults are a percent sign at the very end, one before characters that are not hex
        // digits, one with a single digit after it, and one right before the query.
        for (const QString &path : {QStringLiteral("/api/v1/tasks/100%"), QStringLiteral("/a%2Fb/%zz/c"),
                                    QStringLiteral("/a%4"), QStringLiteral("/a%2Fb%?x=1")}) {
            SCOPED_TRACE((basePath + u' ' + path).toStdString());
            EXPECT_EQ(expectAPIError(client.get<QJsonObject>(path)), APIError::invalidURL());
        }
    }
    // Covers all eight attempts, two base paths with four paths each. The URL is judged before the
    // session is asked, the start is logged or a connection is made.
    EXPECT_EQ(service.requestCount(), 0);
    EXPECT_TRUE(capture->records().isEmpty());
    EXPECT_TRUE(session.calls.isEmpty());
}

TEST_F(APIClientTest, RefusesAHeaderValueWithALineBreakOrNulBeforeSending)
{
    // The places from which text reaches a header: two belong to the session and three to the
    // options of the single request.
    enum class Source { sessionToken, sessionWorkspace, explicitWorkspace, pollTickId, caller };
    const struct {
        const char *name;
        Source source;
    } sources[] = {
        {"bearer token", Source::sessionToken},
        {"session workspace id", Source::sessionWorkspace},
        {"explicit workspace id", Source::explicitWorkspace},
        {"poll tick id", Source::pollTickId},
        {"caller label", Source::caller},
    };
    // A carriage return and line feed end a header line, so sent as it is, the rest of this value
    // would be read as a header of its own.
    const QString forged = QStringLiteral("\r\nx-forged: 1");
    // A lone line feed and a lone carriage return must be refused just like the pair, and a NUL
    // also when it stands in the middle of otherwise plain text.
    const QList<QString> values = {
        QStringLiteral("ws-1") + forged,
        QStringLiteral("ws-1\nx-forged: 1"),
        QStringLiteral("ws-1\r"),
        QStringLiteral("ws-1") + QChar(u'\0') + QStringLiteral("x"),
    };
    for (const auto &source : sources) {
        for (const QString &value : values) {
            SCOPED_TRACE(std::string(source.name) + ": " + value.toStdString());
            // Both session values are put back to good ones first, so that what the last round
            // planted is gone and the source under test is the only bad one.
            session.token = QStringLiteral("token-abc");
            session.workspace = QStringLiteral("ws-session");
            GetOptions options;
            switch (source.source) {
            case Source::sessionToken: session.token = value; break;
            case Source::sessionWorkspace: session.workspace = value; break;
            case Source::explicitWorkspace: options.workspaceId = value; break;
            case Source::pollTickId: options.pollTickId = value; break;
            case Source::caller: options.caller = value; break;
            }
            auto client = makeClient();

            const APIError error = expectAPIError(client.get<QJsonObject>(QStringLiteral("/x"), std::move(options)));

            EXPECT_EQ(error, APIError::configuration(APIClient::unsafeHeaderValueMessage));
        }
    }
    // A body-carrying request and the stream refuse in the same way.
    session.workspace = QStringLiteral("ws") + forged;
    auto client = makeClient();
    EXPECT_EQ(expectAPIError(client.postJSON<QJsonObject>(QStringLiteral("/x"), QJsonObject{})),
              APIError::configuration(APIClient::unsafeHeaderValueMessage));
    try {
        await(client.streamNDJSON(QStringLiteral("/api/v1/ask/stream"), QJsonObject{}));
        ADD_FAILURE() << "the stream must refuse the workspace id";
    } catch (const APIError &error) {
        EXPECT_EQ(error, APIError::configuration(APIClient::unsafeHeaderValueMessage));
    }
    // The workspace is made good again, so that only the request id can cause the next refusal.
    session.workspace = QStringLiteral("ws-session");
    try {
        await(client.streamNDJSON(QStringLiteral("/api/v1/ask/stream"), QJsonObject{},
                                  StreamOptions{.requestId = QStringLiteral("REQ") + forged}));
        ADD_FAILURE() << "the stream must refuse the request id";
    } catch (const APIError &error) {
        EXPECT_EQ(error, APIError::configuration(APIClient::unsafeHeaderValueMessage));
    }

    // Gives a request that might still be on its way 200 ms to arrive. Reading the count at once
    // could miss a late one.
    EXPECT_FALSE(service.waitForRequests(1, 200ms));
    EXPECT_EQ(service.requestCount(), 0);
}

TEST_F(APIClientTest, AMalformedEscapeInTheQueryFailsAsInvalidURLBeforeAnythingIsSentOrLogged)
{
    auto client = makeClient();

    const APIError error = expectAPIError(client.get<QJsonObject>(QStringLiteral("/search?q=%zz")));

    EXPECT_EQ(error, APIError::invalidURL());
    EXPECT_EQ(error.errorDescription(), QStringLiteral("The API URL is invalid."));
    EXPECT_EQ(service.requestCount(), 0);
    EXPECT_TRUE(capture->records().isEmpty());
    EXPECT_TRUE(session.calls.isEmpty());
}

TEST_F(APIClientTest, JudgesSuccessByTheStatusRange)
{
    struct Case {
        int status;
        bool succeeds;
    };
    auto client = makeClient();
    // 299 and 300 stand on either side of the upper bound, so a check that is off by one shows up
    // here.
    for (const Case &c : {Case{200, true}, Case{299, true}, Case{300, false}, Case{404, false}}) {
        SCOPED_TRACE(c.status);
        service.enqueue(FakeReply::json(c.status, "{}"));
        if (c.succeeds) {
            EXPECT_NO_THROW(run(client.get<QJsonObject>(QStringLiteral("/x"))));
        } else {
            const APIError error = expectAPIError(client.get<QJsonObject>(QStringLiteral("/x")));
            EXPECT_EQ(error.kind(), APIError::Kind::http);
            EXPECT_EQ(error.statusCode(), c.status);
        }
    }
}

TEST_F(APIClientTest, AStatusBelow200IsAFailure)
{
    // Written raw: an interim-looking status line with a complete body.
    service.enqueue(FakeReply{.raw = "HTTP/1.1 199 Odd\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                                     "Connection: close\r\n\r\n{}"});
    // HTTP treats statuses from 100 to 199 as interim and lets a final reply follow. A client
    // waiting for that final reply would be stopped after 2 s here instead of the default 60 s.
    auto client = makeClient({}, true, 2s);

    try {
        run(client.get<QJsonObject>(QStringLiteral("/x")));
        ADD_FAILURE() << "a 199 reply must not succeed";
    } catch (const APIError &error) {
        EXPECT_EQ(error.kind(), APIError::Kind::http);
        EXPECT_EQ(error.statusCode(), 199);
    }
}

TEST_F(APIClientTest, BuildsTheErrorOfAFailedReplyFromItsBody)
{
    struct Case {
        const char *name;
        QByteArray body;
        QString message;
        std::optional<QString> code;
    };
    // A text in "error" is trimmed and becomes the message. When it is blank, null or missing, the
    // standard phrase of the status is used, and a "code" beside it is kept. When "error" has
    // another type, the code is lost too: {"error":5,"code":"c"} yields no code, while {"error":"
    // ","code":"c"} yields "c".
    const QList<Case> cases = {
        {"trimmed error and code", "{\"error\":\"  Task not found.\\n \",\"code\":\"task_missing\",\"n\":1}",
         QStringLiteral("Task not found."), QStringLiteral("task_missing")},
        {"code alone", R"({"code":"boom"})", QStringLiteral("Internal Server Error"), QStringLiteral("boom")},
        {"blank error keeps the code", R"({"error":"   ","code":"c"})", QStringLiteral("Internal Server Error"),
         QStringLiteral("c")},
        {"null members", R"({"error":null,"code":null})", QStringLiteral("Internal Server Error"), std::nullopt},
        {"error of another type", R"({"error":5,"code":"c"})", QStringLiteral("Internal Server Error"), std::nullopt},
        {"not JSON", "<html>oops</html>", QStringLiteral("Internal Server Error"), std::nullopt},
        {"a JSON array", R"(["error"])", QStringLiteral("Internal Server Error"), std::nullopt},
    };
    auto client = makeClient();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.enqueue(FakeReply::json(500, c.body));
        const APIError error = expectAPIError(client.get<QJsonObject>(QStringLiteral("/x")));
        EXPECT_EQ(error, APIError::http(500, c.message, c.code));
        EXPECT_EQ(error.errorDescription(), c.message);
    }
}

TEST_F(APIClientTest, WritesStartAndFinishRecordsWithTheOutcome)
{
    service.enqueue(FakeReply::json(200, "{}"));
    service.enqueue(FakeReply::json(422, R"({"error":"Bad"})"));
    auto client = makeClient();

    run(client.get<QJsonObject>(QStringLiteral("/a"), {.caller = QStringLiteral("Tests.ok")}));
    expectAPIError(client.get<QJsonObject>(QStringLiteral("/b"), {.caller = QStringLiteral("Tests.bad")}));

    const QStringList finishes = capture->messages(performance, QStringLiteral("api-finish"));
    ASSERT_EQ(finishes.size(), 2);
    // With no poll tick to name the trace, an id of 36 capital hex digits and hyphens is used. The
    // pattern has to match the whole record, so an added or reordered field fails the test.
    EXPECT_THAT(finishes[0].toStdString(),
                ::testing::MatchesRegex("api-finish trace=[0-9A-F-]{36} method=GET path=/a caller=Tests.ok "
                                        "status=200 durationMs=[0-9]+ outcome=success"));
    // The space after 422 is part of the check: the status must end there and another field must
    // follow.
    EXPECT_THAT(finishes[1].toStdString(), HasSubstr("path=/b caller=Tests.bad status=422 "));
    EXPECT_THAT(finishes[1].toStdString(), ::testing::EndsWith("outcome=http-error"));
    // The records of the failed request are checked too: a 422 does not raise their level.
    for (const LogRecord &record : capture->records(performance))
        EXPECT_EQ(record.level, LogLevel::Debug);
}

TEST_F(APIClientTest, ABodyThatDoesNotDecodeWritesDecodeFailedThenApiError)
{
    service.enqueue(FakeReply::json(200, "[1,2]"));
    // A 204 brings no body, and nothing at all is not a JSON object either, so this fails in
    // decoding despite its successful status.
    service.enqueue(FakeReply{.status = 204});
    auto client = makeClient();

    const APIError wrongShape = expectAPIError(client.get<QJsonObject>(QStringLiteral("/x")));
    const APIError empty = expectAPIError(client.get<QJsonObject>(QStringLiteral("/y")));

    EXPECT_EQ(wrongShape.kind(), APIError::Kind::decoding);
    EXPECT_FALSE(wrongShape.message().isEmpty());
    EXPECT_EQ(empty.kind(), APIError::Kind::decoding);
    QStringList outcomes;
    // section with -1 takes what follows the last space, which is the outcome field.
    for (const QString &message : capture->messages(performance, QStringLiteral("api-finish")))
        outcomes.append(message.section(u' ', -1));
    // Each failed decoding writes two finish records, so the two requests leave four, in this
    // order.
    EXPECT_THAT(outcomes, ElementsAre(QStringLiteral("outcome=decode-failed"), QStringLiteral("outcome=api-error"),
                                      QStringLiteral("outcome=decode-failed"), QStringLiteral("outcome=api-error")));
}

TEST_F(APIClientTest, ABodyThatCannotBeEncodedFailsWithTheEncodersErrorAndSendsNothing)
{
    auto client = makeClient();

    // The encoder's own exception reaches the caller without being wrapped in an APIError.
    // Encoding comes before the first log record, which is why the capture below is empty.
    EXPECT_THROW(run(client.postJSON<QJsonObject>(QStringLiteral("/x"), Unencodable{})), JSONEncodingError);

    EXPECT_EQ(service.requestCount(), 0);
    EXPECT_TRUE(capture->records().isEmpty());
}

TEST_F(APIClientTest, AStalledReplyFailsAsTransportAfterTheTimeout)
{
    service.enqueue(FakeReply{.stall = true});
    auto client = makeClient({}, true, 300ms);

    const APIError error = expectAPIError(client.get<QJsonObject>(QStringLiteral("/slow")));

    EXPECT_EQ(error.kind(), APIError::Kind::transport);
    EXPECT_EQ(error.message(), QStringLiteral("The request timed out."));
    const QStringList finishes = capture->messages(performance, QStringLiteral("api-finish"));
    ASSERT_EQ(finishes.size(), 1);
    // No status line ever arrived, so the record says none where a number would stand.
    EXPECT_THAT(finishes[0].toStdString(), HasSubstr(" status=none "));
    EXPECT_THAT(finishes[0].toStdString(), ::testing::EndsWith("outcome=transport-error"));
}

// The limit is on silence, not on the length of a transfer: a reply that
// keeps coming is read to its end, and each transfer has its whole limit
// however many came before it or run beside it.
TEST_F(APIClientTest, OnlyATransferSilentForTheWholeLimitTimesOut)
{
    // Seven pauses of 150 ms follow, six before an x and one before the closing quote. Together
    // they take 1050 ms, well over the limit of 400 ms, while no single one comes near it.
    QList<FakeChunk> trickle{FakeChunk{.data = R"({"a":")"}};
    for (int i = 0; i < 6; ++i)
        trickle.append(FakeChunk{.data = "x", .delayBefore = 150ms});
    trickle.append(FakeChunk{.data = R"("})", .delayBefore = 150ms});
    service.route("GET", "/quick", FakeReply::json(200, "{}"));
    service.route("GET", "/trickle", FakeReply{.chunks = trickle});
    service.route("GET", "/stall", FakeReply{.stall = true});
    auto client = makeClient({}, true, 400ms);

    // The quick request starts the client's clock; the stalled one begins
    // 250 ms later, so a limit counted from the first would end it early.
    run(client.get<QJsonObject>(QStringLiteral("/quick")));
    // A limit counted from the quick request would have only 150 ms left when the stalled one
    // begins.
    QTest::qWait(250);
    QElapsedTimer clock;
    clock.start();
    std::optional<APIError> stallError;
    qint64 stallFailedAfter = -1;
    // A coroutine of its own, because expectAPIError would wait for the stall to end before the
    // trickle could start. The lambda is kept in a variable since its captures live in the lambda
    // object, not in the coroutine's frame, and are still needed after the first suspension.
    const auto awaitStall = [&]() -> QCoro::Task<void> {
        try {
            co_await client.get<QJsonObject>(QStringLiteral("/stall"));
        } catch (const APIError &error) {
            stallError = error;
            stallFailedAfter = clock.elapsed();
        }
    };
    // Sends the stalled request right away; it is awaited only after the trickle, so the two
    // overlap.
    QCoro::Task<void> stall = awaitStall();
    const QJsonObject trickled = run(client.get<QJsonObject>(QStringLiteral("/trickle")));
    run(std::move(stall));

    EXPECT_EQ(trickled.value(u"a").toString(), QStringLiteral("xxxxxx"));
    EXPECT_GE(clock.elapsed(), 1000);
    ASSERT_TRUE(stallError.has_value());
    EXPECT_EQ(stallError->kind(), APIError::Kind::transport);
    EXPECT_EQ(stallError->message(), QStringLiteral("The request timed out."));
    // The clock started before the request was sent, so a correct limit can only show 400 ms or
    // more. One shortened by the earlier request would show about 150.
    EXPECT_GE(stallFailedAfter, 400);
}

// A reply that keeps trickling is never silent, yet never ends: past the
// total limit it fails as a stall does, whatever the request, and the
// client's next request is answered as usual.
TEST_F(APIClientTest, ATransferThatOutlastsTheTotalLimitFailsAsAStallDoes)
{
    // Sixty pauses of 100 ms make 6 s, far beyond the total limit of 1 s, while each pause stays
    // below the 400 ms allowed for silence. So only the total limit can end the transfer.
    QList<FakeChunk> trickle{FakeChunk{.data = R"({"a":")"}};
    for (int i = 0; i < 60; ++i)
        trickle.append(FakeChunk{.data = "x", .delayBefore = 100ms});
    trickle.append(FakeChunk{.data = R"("})"});
    service.route("GET", "/trickle", FakeReply{.chunks = trickle});
    service.route("POST", "/trickle", FakeReply{.chunks = trickle});
    service.route("GET", "/quick", FakeReply::json(200, R"({"ok":true})"));
    // Built by hand because makeClient sets only the limit on silence.
    APIClient client(APIConfiguration::fromBaseURL(service.baseURL()), &network, &session,
                     APIClient::Settings{.timeout = 400ms, .totalTimeout = 1s});

    const APIError read = expectAPIError(client.get<QJsonObject>(QStringLiteral("/trickle")));
    const APIError change =
        expectAPIError(client.postJSON<QJsonObject>(QStringLiteral("/trickle"), QJsonObject{}));

    const APIError stalled = APIError::transport(QStringLiteral("The request timed out."));
    EXPECT_EQ(read, stalled);
    EXPECT_EQ(change, stalled);
    EXPECT_THAT(capture->messages(performance, QStringLiteral("api-finish")).first().toStdString(),
                ::testing::EndsWith("outcome=transport-error"));
    EXPECT_TRUE(run(client.get<QJsonObject>(QStringLiteral("/quick"))).value(u"ok").toBool());
}

// The model lets a client go (a sign-out, a new configuration) while its
// last requests are still on their way; they end as they would have: the
// answered one with its answer, the stalled one by its client's limit.
TEST_F(APIClientTest, ARequestEndsAfterItsClientIsGone)
{
    // The delay keeps the reply back until the lambda below has returned and its clients are
    // destroyed.
    FakeReply slow = FakeReply::json(200, R"({"ok":true})");
    slow.delay = 100ms;
    service.route("GET", "/slow", slow);
    FakeReply refused = FakeReply::json(401, R"({"error":"JWT expired"})");
    refused.delay = 100ms;
    service.route("GET", "/refused", refused);
    // A live client would have the token renewed and ask again.
    session.renewedToken = u"token-new"_s;
    // A fake of its own, so that destroying it can break the stalled connection without touching
    // the other requests, and so that the count at the end covers just /slow and /refused.
    auto stalling = std::make_unique<FakeService>();
    stalling->route("GET", "/stall", FakeReply{.stall = true});
    // The tasks start as they are called, so all three requests are begun when the lambda returns.
    // Both clients are destroyed on the way out and only the tasks remain.
    auto [answered, stalled, unauthorized] = [&] {
        APIClient client = makeClient({}, true, 300ms);
        APIClient stallingClient(APIConfiguration::fromBaseURL(stalling->baseURL()), &network, &session,
                                 APIClient::Settings{.timeout = 300ms});
        return std::tuple{client.get<QJsonObject>(QStringLiteral("/slow")),
                          stallingClient.get<QJsonObject>(QStringLiteral("/stall")),
                          client.get<QJsonObject>(QStringLiteral("/refused"))};
    }();
    // Were the limit gone with its client, only this would end the stall,
    // with another error. It goes with the fake, so it never outlives the test.
    QTimer::singleShot(3s, stalling.get(), [&stalling] { stalling.reset(); });

    EXPECT_TRUE(run(std::move(answered)).value(u"ok").toBool());
    const APIError error = expectAPIError(std::move(stalled));
    EXPECT_EQ(error, APIError::transport(QStringLiteral("The request timed out.")));
    // With its client gone, the request does not ask for a renewal, though the session has one
    // ready, and passes the refusal on to the caller.
    EXPECT_EQ(expectAPIError(std::move(unauthorized)).statusCode(), 401);
    EXPECT_FALSE(session.calls.contains(u"renewRefusedToken token-abc"_s));
    // One request to /slow and one to /refused; a repeat after the 401 would make a third.
    EXPECT_EQ(service.requests().size(), 2);
}

TEST_F(APIClientTest, MeetsEachServiceFaultWithItsOwnError)
{
    // One byte over, the smallest size that must be refused.
    const qsizetype overLimit = jsonReplyLimit + 1;
    // Valid JSON throughout, so only its size can refuse it.
    const QByteArray oversized = QByteArray("{}") + QByteArray(overLimit - 2, ' ');
    QList<FakeChunk> oversizedChunks;
    // Each chunk is 1 MiB, and the first gives two of its bytes to the braces to stay at that
    // size. The last chunk may run past overLimit, which does no harm as the body only has to be
    // too large.
    for (qsizetype sent = 0; sent < overLimit; sent += qsizetype(1) << 20)
        oversizedChunks.append(FakeChunk{.data = sent == 0 ? QByteArray("{}") + QByteArray((1 << 20) - 2, ' ')
                                                           : QByteArray(1 << 20, ' ')});
    struct Case {
        const char *name;
        FakeReply reply;
        APIError::Kind kind;
        QString message;
    };
    // With a length announced the client could refuse at the header; the chunked body gives it
    // none, so there the arriving bytes have to be counted. Both ways must end in the same error.
    const QList<Case> cases = {
        {"a failing status", FakeReply::json(503, R"({"error":"Try later."})"), APIError::Kind::http,
         QStringLiteral("Try later.")},
        {"a reset in the middle of the body", FakeReply{.body = R"({"tasks":[1,2,3,4,5,6]})", .resetMidBody = true},
         APIError::Kind::transport, {}},
        {"a stall", FakeReply{.stall = true}, APIError::Kind::transport, QStringLiteral("The request timed out.")},
        {"an oversized body", FakeReply::json(200, oversized), APIError::Kind::configuration,
         APIClient::replyTooLargeMessage},
        {"an oversized body of unannounced length", FakeReply{.chunks = oversizedChunks},
         APIError::Kind::configuration, APIClient::replyTooLargeMessage},
    };
    auto client = makeClient({}, true, 1s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.enqueue(c.reply);
        const APIError error = expectAPIError(client.get<QJsonObject>(QStringLiteral("/x")));
        EXPECT_EQ(error.kind(), c.kind);
        // The reset leaves its message empty in the table, because that text comes from the
        // network layer and is not pinned down here.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(error.message(), c.message);
        }
    }

    // File and patch content may be larger.
    service.enqueue(FakeReply::json(200, oversized));
    // The limit belongs to the request and not to the client: the same client and the same body
    // succeed once the options raise it.
    EXPECT_NO_THROW(
        run(client.get<QJsonObject>(QStringLiteral("/file"), GetOptions{.replyLimit = fileContentReplyLimit})));
}

TEST_F(APIClientTest, ARefusedConnectionFailsAsTransport)
{
    // Built by hand since makeClient always points at the running fake. No session is passed
    // either, as the connection fails before an answer could depend on one.
    APIClient client(APIConfiguration::fromBaseURL(FakeService::refusingURL()), &network);

    const APIError error = expectAPIError(client.get<QJsonObject>(QStringLiteral("/x")));

    EXPECT_EQ(error.kind(), APIError::Kind::transport);
    EXPECT_FALSE(error.message().isEmpty());
}

TEST_F(APIClientTest, CancellingARequestAbortsItWithCancellationError)
{
    service.enqueue(FakeReply{.stall = true});
    auto client = makeClient();
    const CancellationToken token = CancellationToken::create();
    // The timer can fire only once an event loop runs, which is while the call below waits, so the
    // request is already begun when the token is cancelled.
    QTimer::singleShot(100ms, [&token] { token.cancel(); });

    EXPECT_THROW(run(client.get<QJsonObject>(QStringLiteral("/slow"), {.cancellation = token})), CancellationError);

    // The abort has to reach the network: the fake must see its connection closed, not just a
    // client that has stopped listening.
    EXPECT_TRUE(service.waitForConnectionsClosed(1));
    // The caller gets a CancellationError, but the log counts a cancelled request among the
    // transport errors.
    EXPECT_THAT(capture->messages(performance, QStringLiteral("api-finish")).first().toStdString(),
                ::testing::EndsWith("outcome=transport-error"));
}

// Whichever manager carries the requests: one the client made, or one
// given to it with Qt's default policy, which follows such redirects.
TEST_F(APIClientTest, FollowsARedirectOnTheSameOriginOnly)
{
    // A second fake has a port of its own, and a different port makes a different origin.
    FakeService elsewhere;
    service.route("GET", "/moved", FakeReply::redirect(302, "/here"));
    service.route("GET", "/here", FakeReply::json(200, R"({"ok":true})"));
    service.route("GET", "/away", FakeReply::redirect(302, elsewhere.url(QStringLiteral("/steal")).toEncoded()));
    elsewhere.route("GET", "/steal", FakeReply::json(200, "{}"));
    // This policy would follow /away as well, since it rules out only a step from HTTPS down to
    // HTTP. The refusal therefore has to come from the client, whatever the manager is set to.
    network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    const struct {
        const char *name;
        QNetworkAccessManager *network;
    } managers[] = {{"its own", nullptr}, {"given", &network}};
    for (const auto &manager : managers) {
        SCOPED_TRACE(manager.name);
        APIClient client(APIConfiguration::fromBaseURL(service.baseURL()), manager.network, &session);

        const QJsonObject sameOrigin = run(client.get<QJsonObject>(QStringLiteral("/moved")));
        EXPECT_TRUE(sameOrigin.value(u"ok").toBool());

        try {
            run(client.get<QJsonObject>(QStringLiteral("/away")));
            ADD_FAILURE() << "a redirect to another origin must not be followed";
        } catch (const APIError &error) {
            EXPECT_EQ(error,
                      APIError::transport(QStringLiteral("The service redirected the request to another address.")));
        }
    }
    // The wait catches a redirect that was followed late, after the error had already been handed
    // to the caller.
    EXPECT_FALSE(elsewhere.waitForRequests(1, 200ms));
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

// A client keeps the addresses and header values it made for the next
// requests: what changes between requests still goes out as it is now, and
// what was refused is refused again.
TEST_F(APIClientTest, EachRequestCarriesTheSessionsValuesOfItsOwnTime)
{
    auto client = makeClient();
    const GetOptions options{.caller = QStringLiteral("Tests.same")};
    // The first pair comes twice, so that the second round can be served from what the client
    // kept. After that the token changes alone, then the workspace alone, which shows that a
    // change in one does not depend on a change in the other.
    for (const auto &[token, workspace] : {std::pair{"token-1", "ws-1"}, std::pair{"token-1", "ws-1"},
                                           std::pair{"token-2", "ws-1"}, std::pair{"token-2", "ws-2"}}) {
        SCOPED_TRACE(std::string(token) + " " + workspace);
        session.token = QString::fromLatin1(token);
        session.workspace = QString::fromLatin1(workspace);
        service.enqueue(FakeReply::json(200, "{}"));

        run(client.get<QJsonObject>(QStringLiteral("/api/v1/tasks?limit=5"), options));

        const RecordedRequest request = service.lastRequest();
        EXPECT_EQ(request.target, "/api/v1/tasks?limit=5");
        EXPECT_EQ(request.header("authorization"), "Bearer " + QByteArray(token));
        EXPECT_EQ(request.header("x-workspace-id"), QByteArray(workspace));
        EXPECT_EQ(request.header("x-corvane-caller"), "Tests.same");
    }
    // The second attempt shows that a refused caller or path is not kept as one already checked
    // and let through.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(expectAPIError(client.get<QJsonObject>(QStringLiteral("/x"), {.caller = QStringLiteral("a\r\nb")})),
                  APIError::configuration(APIClient::unsafeHeaderValueMessage));
        EXPECT_EQ(expectAPIError(client.get<QJsonObject>(QStringLiteral("/x%zz"))).kind(), APIError::Kind::invalidURL);
    }
    // One request for each of the four pairs; the four refused calls added none.
    EXPECT_EQ(service.requestCount(), 4);
}

TEST_F(APIClientTest, GitHubDiagnosticPathsWriteTheirOwnRecords)
{
    service.enqueue(FakeReply::json(200, R"({"connected":true})"));
    service.enqueue(FakeReply::json(200, R"({"connected":true})"));
    auto direct = makeClient();
    // With the base path the target becomes /prefix/api/github/status, which does not count as a
    // diagnostic path. Two requests are made, but just the direct one leaves the extra records.
    auto prefixed = makeClient(QStringLiteral("/prefix"));

    run(direct.get<QJsonObject>(QStringLiteral("/api/github/status")));
    run(prefixed.get<QJsonObject>(QStringLiteral("/api/github/status")));

    const QStringList starts = capture->messages(performance, QStringLiteral("github-oauth event=api-start"));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_THAT(starts[0].toStdString(), HasSubstr("method=GET path=/api/github/status user=user-1 workspace=ws-session"));
    const QStringList finishes = capture->messages(performance, QStringLiteral("github-oauth event=api-finish"));
    ASSERT_EQ(finishes.size(), 1);
    EXPECT_THAT(finishes[0].toStdString(), HasSubstr("status=200 outcome=success"));
    // Unlike the ordinary request records, which are written at Debug, these are written at Info.
    for (const LogRecord &record : capture->records(performance, QStringLiteral("github-oauth")))
        EXPECT_EQ(record.level, LogLevel::Info);
}

// The journal gets the records of a signed-in user's requests, the failed
// ones and the GitHub trace included, and none of what it is sent holds the
// session's token, whichever reply echoed it.
TEST_F(APIClientTest, TheJournalReceivesTheRequestsRecordsAndNoneHoldsTheToken)
{
    const QString token = u"eyJhbGciOiJIUzI1NiJ9.c2VjcmV0.token-7"_s;
    session.token = token;
    QList<JournaldLog::Fields> sent;
    // The first function collects the fields a record would send to the journal. The second turns
    // a line meant for standard error into a test failure, so no record can take that way
    // unnoticed.
    const std::shared_ptr<SystemLog> journal = std::make_shared<JournaldLog>(
        true,
        [&sent](const JournaldLog::Fields &fields) {
            sent.append(fields);
            return 0;
        },
        [](const QByteArray &line) { ADD_FAILURE() << "written to standard error: " << line.toStdString(); });
    // The shared log is global to the process. Left in place, the journal would go on writing into
    // `sent` after this test had ended and that list was gone.
    const std::shared_ptr<SystemLog> before = SystemLog::shared();
    SystemLog::setShared(journal);
    // Replies send the token back in two ways below: inside the error text of a 401, and in two
    // members of a successful GitHub status.
    const QByteArray echo = "Bearer " + token.toUtf8();
    service.route("GET", "/api/v1/tasks", FakeReply::json(200, R"({"tasks":[]})"));
    service.route("GET", "/api/v1/workspaces",
                  FakeReply::json(401, R"({"error":"JWT expired: )" + echo + R"("})"));
    service.route("GET", "/api/github/status",
                  FakeReply::json(200, R"({"connected":true,"reason":")" + echo + R"(","access_token":")"
                                           + token.toUtf8() + R"("})"));
    auto client = makeClient();

    run(client.get<QJsonObject>(QStringLiteral("/api/v1/tasks"), {.pollTickId = u"tick-1"_s}));
    const APIError refused = expectAPIError(client.get<QJsonObject>(QStringLiteral("/api/v1/workspaces")));
    run(client.get<QJsonObject>(QStringLiteral("/api/github/status")));
    // Called for the record it writes from the error, whose text holds the echoed token. That
    // record is looked for in the last check, with its detail shown as <private>.
    NativeActionMessageMapper::message(refused, u"Workspaces could not be loaded. Try again."_s);
    SystemLog::setShared(before);

    QStringList messages;
    for (const JournaldLog::Fields &fields : std::as_const(sent)) {
        // Every field of a record is searched, not only its message, since the token could also
        // end up in one of the others.
        for (const QByteArray &field : fields) {
            EXPECT_FALSE(field.contains(token.toUtf8())) << field.toStdString();
            // "MESSAGE=" is eight characters long, so mid(8) leaves the text alone.
            if (field.startsWith("MESSAGE="))
                messages.append(QString::fromUtf8(field.mid(8)));
        }
    }
    const auto has = [&messages](const QString &prefix) {
        return std::any_of(messages.cbegin(), messages.cend(),
                           [&prefix](const QString &message) { return message.startsWith(prefix); });
    };
    // These four checks keep the search above from passing on nothing: had no record been written,
    // no token would have been found either.
    EXPECT_TRUE(has(u"api-start trace=tick-1 method=GET path=/api/v1/tasks"_s));
    EXPECT_TRUE(has(u"api-finish"_s));
    EXPECT_TRUE(has(u"github-oauth event=api-finish"_s));
    EXPECT_TRUE(has(u"Action failed: <private>"_s));
}

} // namespace
