/*
 * Runs the billing service against a fake HTTP service on the loopback address and checks the
 * requests it sends, the values or APIError it gives back, and the page addresses it builds and
 * admits. A test queues a reply on the fake first, then awaits the call that consumes it and looks
 * at the result or at the recorded request. Requests add up within one test, so counts are
 * compared with a running total. The two address helpers are static and are checked from tables
 * without a request; the last test joins request, address and opener into one path.
 */
#include "SettingsTestSupport.h"

#include "core/APIClient.h"
#include "core/APIError.h"
#include "core/NativeActionMessageMapper.h"
#include "features/settings/BillingService.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/Await.h"
#include "support/Printers.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <functional>

namespace corvane::testing {
namespace {

// The billing service on the loopback fake through the real REST client.
class BillingServiceTest : public ::testing::Test {
protected:
    // Declaration order matters here: members are built from top to bottom, and client takes its
    // base URL from service and pointers to network and session, while billing is built from
    // client. Destruction runs the other way, so the client goes before what it points to.
    FakeService service;
    QNetworkAccessManager network;
    FakeSettingsSession session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    BillingService billing{client};
};

// One reply body and the plan it must decode to. Bodies are sent with status 200, so a row without
// a plan has to fail in decoding and not because of its status.
struct PlanDecodingCase {
    const char *name;
    QByteArray body;
    std::optional<NativeBillingPlanDTO> expected; // none: the reply fails to decode
};

// The rows fix these rules: a required key must be present and not null, an optional one may be
// absent or null, and a nested record that is given must hold its own required keys. A null
// cloudHours therefore passes, while a cloudBalance without reservedCents makes the whole plan
// fail.
TEST_F(BillingServiceTest, DecodesPlanRepliesByTheRecordRules)
{
    // Left without braces and without subscriptionActive, so that each row can append its own
    // ending. The text becomes a decodable plan once that key is added with a boolean.
    const QByteArray required = R"("product":"corvane","plan":"free","status":"inactive")";
    NativeBillingPlanDTO withHours = basicPlan(true);
    // The amounts agree with each other: 36000 less 600 used and 60 reserved leaves 35340. The
    // period fields stay unset, as the matching row sends none.
    withHours.cloudHours = NativeBillingPlanDTO::CloudHours{
        .allowanceSeconds = 36000, .usedSeconds = 600, .reservedSeconds = 60, .remainingSeconds = 35340};
    NativeBillingPlanDTO full = activePlan();
    full.workspaceName = u"Acme"_s;
    full.workspaceRole = u"owner"_s;
    full.subscriptionId = u"sub_1"_s;
    full.billingProduct = u"cloud"_s;
    full.allowed = true;
    // Limits and balance are consistent too: 100 − 3 = 97 tasks, 5 − 2 = 3 members, 2500 − 100 =
    // 2400 cents.
    full.taskLimit = 100;
    full.tasksUsed = 3;
    full.tasksRemaining = 97;
    full.memberLimit = 5;
    full.membersUsed = 2;
    full.membersRemaining = 3;
    full.cloudBalance = NativeBillingPlanDTO::CloudBalance{.balanceCents = 2500, .reservedCents = 100, .availableCents = 2400};
    // Dereferenced without a check, so activePlan() has to supply cloudHours already; this adds
    // just the period.
    full.cloudHours->periodStartsAt = u"2026-12-15T10:00:00Z"_s;
    full.cloudHours->periodEndsAt = u"2027-01-15T10:00:00Z"_s;

    // The body of the "every field" row comes from the encoder itself. It shows that encoder and
    // decoder agree, but not that the key names are right; the handwritten rows pin those down for
    // the keys they contain.
    const QList<PlanDecodingCase> cases = {
        {"required keys only", "{" + required + R"(,"subscriptionActive":false})", basicPlan(false)},
        {"null optionals and a null cloudHours",
         "{" + required + R"(,"workspaceId":null,"taskLimit":null,"cloudHours":null,"subscriptionActive":false})",
         basicPlan(false)},
        {"cloudHours without its period",
         R"({"product":"corvane","plan":"team","status":"active","subscriptionActive":true,)"
         R"("cloudHours":{"allowanceSeconds":36000,"usedSeconds":600,"reservedSeconds":60,"remainingSeconds":35340}})",
         withHours},
        {"every field", json::encode(full), full},
        {"no subscriptionActive", "{" + required + "}", std::nullopt},
        {"a null subscriptionActive", "{" + required + R"(,"subscriptionActive":null})", std::nullopt},
        {"a cloudBalance lacking reservedCents",
         "{" + required + R"(,"subscriptionActive":false,"cloudBalance":{"balanceCents":1,"availableCents":1}})",
         std::nullopt},
        {"a taskLimit of 2.5", "{" + required + R"(,"subscriptionActive":false,"taskLimit":2.5})", std::nullopt},
    };
    for (const PlanDecodingCase &c : cases) {
        SCOPED_TRACE(c.name);
        service.enqueue(FakeReply::json(200, c.body));
        if (c.expected) {
            const NativeBillingPlanDTO plan = await(billing.loadPlan());
            EXPECT_EQ(plan, *c.expected);
            // What the client encodes again reads back the same, absent keys left out.
            const QByteArray encoded = json::encode(plan);
            EXPECT_EQ(JSONCodec<NativeBillingPlanDTO>::decode(encoded), plan);
            // Comparing plans would not notice a cloudBalance written as null, since null and
            // absent optionals decode alike. Searching the raw bytes does.
            EXPECT_EQ(encoded.contains("cloudBalance"), plan.cloudBalance.has_value());
        } else {
            const std::optional<APIError> error = failureOf<APIError>(billing.loadPlan());
            // An ASSERT, because the next line dereferences the optional, which is empty if the
            // call did not fail with an APIError.
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), APIError::Kind::decoding);
        }
    }
}

// One service call, the reply it is given and the request it must produce. The call drops its
// result, which lets methods with different result types share one table.
struct WireCase {
    const char *name;
    std::function<QCoro::Task<void>(BillingService &)> call;
    FakeReply reply;
    QByteArray method;
    QByteArray target;
    QByteArray caller;
    QByteArray body; // empty: no body
};

TEST_F(BillingServiceTest, SendsEachRequestWithItsMethodPathLabelAndBody)
{
    const FakeReply checkout = FakeReply::json(200, R"({"transactionId":"txn_1"})");
    // The lambdas are coroutines and capture nothing. Captures would live in the closure object
    // and not in the coroutine frame, whereas the service reference comes in as a parameter and is
    // kept in the frame.
    const QList<WireCase> cases = {
        {"plan", [](BillingService &b) -> QCoro::Task<void> { co_await b.loadPlan(); }, planReply(basicPlan()),
         "GET", "/api/account/plan", "BillingService.loadPlan", ""},
        {"subscription checkout", [](BillingService &b) -> QCoro::Task<void> { co_await b.createCheckout(); },
         checkout, "POST", "/api/billing/checkout", "BillingService.createCheckout",
         R"({"plan":"team","client":"mac"})"},
        {"cloud balance checkout",
         [](BillingService &b) -> QCoro::Task<void> { co_await b.createCloudBalanceCheckout(u"25"_s); }, checkout,
         "POST", "/api/billing/cloud-credits/checkout", "BillingService.createCloudBalanceCheckout",
         R"({"pack":"25","client":"mac"})"},
        {"portal session", [](BillingService &b) -> QCoro::Task<void> { co_await b.createPortalSession(); },
         FakeReply::json(200, R"({"url":"https://billing.example.com/p/1"})"), "POST", "/api/billing/portal",
         "BillingService.createPortalSession", ""},
    };
    for (const WireCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The count goes on across rows, so each row starts from its own value. A missing or
        // repeated send shows as something other than before + 1.
        const int before = service.requestCount();
        service.enqueue(c.reply);
        await(c.call(billing));
        ASSERT_EQ(service.requestCount(), before + 1);
        const RecordedRequest request = service.lastRequest();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.header("x-corvane-caller"), c.caller);
        EXPECT_EQ(request.header("authorization"), "Bearer token-abc");
        EXPECT_EQ(request.body, c.body);
        // The content type follows the body and not the method: the portal session is a POST
        // without a body and must not declare one.
        if (c.body.isEmpty())
            EXPECT_FALSE(request.hasHeader("content-type"));
        else
            EXPECT_EQ(request.header("content-type"), "application/json");
    }
    // The replies come back as sent.
    service.enqueue(FakeReply::json(200, R"({"transactionId":"txn 2"})"));
    // The space stays in the id as received. Escaping belongs to checkoutPageURL, which turns it
    // into %20.
    EXPECT_EQ(await(billing.createCheckout()).transactionId, u"txn 2"_s);
    service.enqueue(FakeReply::json(200, R"({"url":"https://billing.example.com/p/1"})"));
    EXPECT_EQ(await(billing.createPortalSession()).url, u"https://billing.example.com/p/1"_s);
}

// A refusal keeps the server's status and sentence. The request count of 1 and then 2 shows that
// neither failure is tried again.
TEST_F(BillingServiceTest, PassesFailuresOnUnchangedAfterOneAttempt)
{
    service.enqueue(failureReply(402, "Billing is paused for this workspace."));
    const std::optional<APIError> refused = failureOf<APIError>(billing.createPortalSession());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), APIError::Kind::http);
    EXPECT_EQ(refused->statusCode(), 402);
    EXPECT_EQ(refused->message(), u"Billing is paused for this workspace."_s);
    EXPECT_EQ(service.requestCount(), 1);

    // Status 200, but the key is transaction where transactionId is needed, so the error is of
    // kind decoding and not http.
    service.enqueue(FakeReply::json(200, R"({"transaction":"txn_1"})"));
    const std::optional<APIError> undecodable = failureOf<APIError>(billing.createCheckout());
    ASSERT_TRUE(undecodable);
    EXPECT_EQ(undecodable->kind(), APIError::Kind::decoding);
    EXPECT_EQ(service.requestCount(), 2);
}

struct CheckoutPageCase {
    const char *name;
    const char *base;
    QString transactionId;
    std::optional<QString> kind;
    const char *expected; // null: no address
};

// The page path is added to the base's own path and does not replace it, so /api and /api/ both
// lead to /api/billing/checkout. Query items come as _ptxn, client and then kind, which is left
// out when there is none.
TEST_F(BillingServiceTest, BuildsTheCheckoutPageAddressWithOneSlashAndEncodedQueryItemsInOrder)
{
    // Escaping keeps an id inside its own item: unescaped, a&client=pc+b#c would end _ptxn at "a",
    // add a second client and start a fragment. The plus sign is escaped as well, since form
    // decoders read a bare one as a space. An unpaired surrogate has no valid UTF-8 form to
    // escape, so that row expects no address.
    const QList<CheckoutPageCase> cases = {
        {"base path without a slash", "https://corvane.example/api", u"txn_1"_s, std::nullopt,
         "https://corvane.example/api/billing/checkout?_ptxn=txn_1&client=mac"},
        {"base path with a slash", "https://corvane.example/api/", u"txn_1"_s, std::nullopt,
         "https://corvane.example/api/billing/checkout?_ptxn=txn_1&client=mac"},
        {"base without a path", "http://127.0.0.1:8080", u"txn_1"_s, std::nullopt,
         "http://127.0.0.1:8080/billing/checkout?_ptxn=txn_1&client=mac"},
        {"a kind, last", "https://corvane.example/api", u"txn_1"_s, u"cloud-balance"_s,
         "https://corvane.example/api/billing/checkout?_ptxn=txn_1&client=mac&kind=cloud-balance"},
        {"an id with a space", "https://corvane.example/api", u"txn 1"_s, std::nullopt,
         "https://corvane.example/api/billing/checkout?_ptxn=txn%201&client=mac"},
        {"an id that would add parameters", "https://corvane.example/api", u"a&client=pc+b#c"_s, u"x=y"_s,
         "https://corvane.example/api/billing/checkout?_ptxn=a%26client%3Dpc%2Bb%23c&client=mac&kind=x%3Dy"},
        {"an id with an unpaired surrogate", "https://corvane.example/api", QString(QChar(0xD800)), std::nullopt,
         nullptr},
        {"a relative base", "api", u"txn_1"_s, std::nullopt, nullptr},
    };
    for (const CheckoutPageCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QUrl> page =
            BillingService::checkoutPageURL(QUrl(QString::fromUtf8(c.base)), c.transactionId, c.kind);
        if (!c.expected) {
            EXPECT_FALSE(page);
            continue;
        }
        ASSERT_TRUE(page);
        // Compared fully encoded, because QUrl's default text form shows some escapes decoded,
        // such as %20 as a space, and would hide a difference.
        EXPECT_EQ(page->toString(QUrl::FullyEncoded), QString::fromUtf8(c.expected));
    }
}

// An https address needs a host. Plain http passes for the literal loopback addresses, IPv4 and
// IPv6, but not for a host name.
TEST_F(BillingServiceTest, AdmitsOnlyHttpsPagesWithAHostAndLoopbackHttp)
{
    const QList<std::pair<const char *, bool>> cases = {
        {"https://checkout.paddle.example/p/1", true},
        {"http://127.0.0.1:8080/portal", true},
        {"http://[::1]/portal", true},
        {"http://billing.example.com/portal", false},
        {"http://localhost/portal", false}, // a name could resolve anywhere
        {"https:///portal", false},
        {"file:///etc/passwd", false},
        {"corvane://billing/success", false},
        {"javascript:alert(1)", false},
    };
    for (const auto &[address, admitted] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(BillingService::isOpenablePageURL(QUrl(QString::fromUtf8(address))), admitted);
    }
}

TEST_F(BillingServiceTest, OpensTheSubscriptionCheckoutOrFailsWithTheSentenceToShow)
{
    RecordingUrlOpener opener;
    // In the raw string \n remains a JSON escape, so the decoded id ends in a newline. The opened
    // address has none, which shows that the id is trimmed before it is used.
    service.enqueue(FakeReply::json(200, R"({"transactionId":"txn_1\n"})"));
    await(billing.openSubscriptionCheckout(opener));
    ASSERT_EQ(opener.urls.size(), 1);
    EXPECT_EQ(opener.urls.first(), service.url(u"/billing/checkout?_ptxn=txn_1&client=mac"_s));

    // The opens field is what the opener reports back. It records the address even when it reports
    // false, so a refused open still counts as one address.
    struct FailureCase {
        const char *name;
        QByteArray transactionId;
        bool opens;
        QString shown;
    };
    // Three spaces trim to an empty id, so that row fails before the opener is asked, although it
    // would have agreed. The id txn_2 gets as far as the opener and fails there.
    const QList<FailureCase> failures = {
        {"an id of spaces", "   ", true, BillingService::checkoutNotConfigured},
        {"a refused open", "txn_2", false, BillingService::checkoutFailed},
    };
    for (const FailureCase &c : failures) {
        SCOPED_TRACE(c.name);
        // The opener is shared with the successful open above and between rows, so old addresses
        // are dropped before counting.
        opener.urls.clear();
        opener.result = c.opens;
        service.enqueue(FakeReply::json(200, R"({"transactionId":")" + c.transactionId + R"("})"));
        const std::optional<APIError> error = failureOf<APIError>(billing.openSubscriptionCheckout(opener));
        ASSERT_TRUE(error);
        // Both rows hand in checkoutFailed, yet the first must show checkoutNotConfigured. That
        // sentence therefore has to come from the error itself.
        EXPECT_EQ(NativeActionMessageMapper::message(*error, BillingService::checkoutFailed), c.shown);
        EXPECT_EQ(opener.urls.size(), c.opens ? 0 : 1);
    }
}

} // namespace
} // namespace corvane::testing
