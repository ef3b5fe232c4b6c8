/*
 * Checks how a PersonalRunnerLookup turns one HTTP reply into either a runner, an empty optional
 * or an APIError. The fixture wires the lookup to an APIClient that talks to a FakeService. The
 * tests queue a reply, await loadPersonalRunner() and compare the outcome, and the first test also
 * inspects the request that was recorded. A reply has to be queued before the call it is meant
 * for.
 */
#include "features/integrations/PersonalRunnerLookup.h"

#include "core/APIClient.h"
#include "core/SessionProviding.h"
#include "records/RecordCodec.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

class SignedInSession final : public SessionProviding {
public:
    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        // This text has to match the authorization header checked below, where it appears as
        // "Bearer token-abc".
        co_return std::optional<QString>(u"token-abc"_s);
    }
    QCoro::Task<std::optional<QString>> workspaceId() override { co_return std::optional<QString>(u"ws-a"_s); }
    QCoro::Task<std::optional<QString>> currentUserId() override { co_return std::optional<QString>(); }
};

class PersonalRunnerLookupTest : public ::testing::Test {
protected:
    // The order of these members matters: client takes the fake's URL and the addresses of network
    // and session, and service takes client, so each is built after what it uses and destroyed
    // before it.
    FakeService fake;
    QNetworkAccessManager network;
    SignedInSession session;
    APIClient client{APIConfiguration::fromBaseURL(fake.baseURL()), &network, &session};
    PersonalRunnerLookup service{client};
};

// busy and currentExecutionId are left at their defaults. The offline case sends them as false and
// null, so comparing with this value also checks that those two decode to the defaults.
const PersonalRunnerDTO offlineRunner{.id = u"runner-7"_s,
                                      .displayName = u"Sam's workstation"_s,
                                      .enabled = true,
                                      .lastHeartbeatAt = u"2026-03-01T09:59:30Z"_s,
                                      .online = false};

TEST_F(PersonalRunnerLookupTest, OffersOnlyAnEnabledRunnerOnlineOrNot)
{
    // The runner that is turned off is reported online and the accepted one offline, so enabled
    // alone decides whether a runner is offered.
    const struct {
        const char *name;
        QByteArray body;
        std::optional<PersonalRunnerDTO> runner;
    } cases[] = {
        {"no runner key", R"({})", std::nullopt},
        {"a null runner", R"({"runner":null})", std::nullopt},
        {"a runner turned off",
         R"({"runner":{"id":"runner-7","displayName":"Sam's workstation","enabled":false,"online":true,"busy":false}})",
         std::nullopt},
        {"an offline runner",
         R"({"runner":{"id":"runner-7","displayName":"Sam's workstation","enabled":true,)"
         R"("lastHeartbeatAt":"2026-03-01T09:59:30Z","online":false,"busy":false,"currentExecutionId":null}})",
         offlineRunner},
        {"a busy online runner",
         R"({"runner":{"id":"r-2","displayName":"Build box","enabled":true,"online":true,"busy":true,)"
         R"("currentExecutionId":"exec-3"}})",
         PersonalRunnerDTO{.id = u"r-2"_s,
                           .displayName = u"Build box"_s,
                           .enabled = true,
                           .online = true,
                           .busy = true,
                           .currentExecutionId = u"exec-3"_s}},
    };
    int count = 0;
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        fake.enqueue(FakeReply::json(200, entry.body));
        EXPECT_EQ(await(service.loadPersonalRunner()), entry.runner);
        // Exactly one request per lookup: the count goes 1, 2, 3 over the cases. The assertion
        // stops the test before lastRequest() could return the request of an earlier case.
        ASSERT_EQ(fake.requestCount(), ++count);
        const RecordedRequest request = fake.lastRequest();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, "/api/v1/personal-runner");
        EXPECT_EQ(request.query, std::nullopt);
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(request.header("x-corvane-caller"), "NewTask.personalRunner");
        EXPECT_EQ(request.header("authorization"), "Bearer token-abc");
    }
}

// The composer stays silent on these; the service still tells them apart
// from "no runner", so nothing it knew is thrown away by a failed read.
TEST_F(PersonalRunnerLookupTest, FailsRatherThanReportingNoRunnerWhenTheReadFails)
{
    const struct {
        const char *name;
        FakeReply reply;
        APIError::Kind kind;
    } cases[] = {
        {"a null body", FakeReply::json(200, "null"), APIError::Kind::decoding},
        {"a runner without its id",
         FakeReply::json(200, R"({"runner":{"displayName":"x","enabled":true,"online":true,"busy":false}})"),
         APIError::Kind::decoding},
        {"a service failure", FakeReply::json(500, R"({"error":"Runner lookup failed."})"), APIError::Kind::http},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        fake.enqueue(entry.reply);
        // failureOf hands back the thrown APIError, and the assertion after it guards the
        // dereference when the call did not fail with one.
        const std::optional<APIError> error = failureOf<APIError>(service.loadPersonalRunner());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), entry.kind);
    }

    // The fixture's client points at the fake, so a refused connection needs a client of its own.
    // No HTTP reply exists here, hence transport and not http as for the 500 above.
    APIClient unreachable{APIConfiguration::fromBaseURL(FakeService::refusingURL()), &network, &session};
    PersonalRunnerLookup offline{unreachable};
    const std::optional<APIError> error = failureOf<APIError>(offline.loadPersonalRunner());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), APIError::Kind::transport);
}

} // namespace
