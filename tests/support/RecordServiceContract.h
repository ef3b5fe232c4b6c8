#pragma once

#include "core/APIClient.h"
#include "core/APIError.h"
#include "support/Await.h"
#include "support/FakeService.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>

#include <gtest/gtest.h>

#include <functional>

// What every record service (ideas, projects) does alike, tested once for
// each: a record service on the loopback fake through the real REST
// client, the tables its own tests run through, and the typed tests of the
// behaviour they share. A test program includes this in one file and
// instantiates the typed tests with its service's traits:
//
//     struct Traits {
//         using Service = …;          // built from an APIClient
//         using Error = …;            // its RefusedChangeError
//         using Session = …;          // a signed-in SessionProviding
//         static constexpr const char *deleteCaller = "…ViewModel.delete";
//         static constexpr const char *missingRecord = "… not found";
//         static QCoro::Task<void> fetch(Service &, QString id);
//         static QCoro::Task<void> remove(Service &, QString id);
//         // Every operation that puts an id into its path.
//         static QList<std::function<QCoro::Task<void>(Service &, QString)>> byID();
//     };
namespace corvane::testing {

template <typename Traits>
class RecordServiceTest : public ::testing::Test {
protected:
    FakeService service;
    QNetworkAccessManager network;
    typename Traits::Session session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    typename Traits::Service records{client};
};

template <typename Service>
using ServiceCall = std::function<QCoro::Task<void>(Service &)>;

// An operation whose value the table does not look at.
template <typename Service, typename MakeTask>
ServiceCall<Service> returningNothing(MakeTask makeTask)
{
    return [makeTask](Service &s) -> QCoro::Task<void> { co_await makeTask(s); };
}

// One operation as it goes on the wire.
template <typename Service>
struct WireCase {
    const char *name;
    ServiceCall<Service> call;
    FakeReply reply;
    QByteArray method;
    QByteArray target;
    QByteArray caller;
    QByteArray body; // empty: no body
};

// Each case is exactly one request with its verb, target, caller label and
// body, a content type only with a body, and never a poll tick.
template <typename Service>
void expectEachOnTheWire(FakeService &fake, Service &records, const QList<WireCase<Service>> &cases)
{
    for (const WireCase<Service> &wire : cases) {
        SCOPED_TRACE(wire.name);
        fake.enqueue(wire.reply);
        const int before = fake.requestCount();
        await(wire.call(records));
        ASSERT_EQ(fake.requestCount(), before + 1);
        const RecordedRequest request = fake.lastRequest();
        EXPECT_EQ(request.method, wire.method);
        EXPECT_EQ(request.target, wire.target);
        EXPECT_EQ(request.header("x-corvane-caller"), std::optional<QByteArray>(wire.caller));
        EXPECT_EQ(request.body, wire.body);
        EXPECT_EQ(request.hasHeader("content-type"), !wire.body.isEmpty());
        EXPECT_FALSE(request.hasHeader("x-corvane-poll-tick-id"));
    }
}

// A 200 reply that does not carry what the operation hands back.
template <typename Service>
struct UndecodableCase {
    const char *name;
    ServiceCall<Service> call;
    QByteArray body;
};

template <typename Service>
void expectDecodingFailures(FakeService &fake, Service &records, const QList<UndecodableCase<Service>> &cases)
{
    for (const UndecodableCase<Service> &c : cases) {
        SCOPED_TRACE(c.name);
        fake.enqueue(FakeReply::json(200, c.body));
        const std::optional<APIError> error = failureOf<APIError>(c.call(records));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::decoding);
    }
}

template <typename Traits>
class RecordServiceContract : public RecordServiceTest<Traits> {};

TYPED_TEST_SUITE_P(RecordServiceContract);

TYPED_TEST_P(RecordServiceContract, FailsADeletionTheServiceRefused)
{
    using Error = typename TypeParam::Error;
    this->service.enqueue(FakeReply::json(200, R"({"ok":false})"));
    const std::optional<Error> error =
        failureOf<Error>(TypeParam::remove(this->records, QStringLiteral("record-1")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Error::Kind::refused);
    EXPECT_EQ(error->caller(), QString::fromLatin1(TypeParam::deleteCaller));
    EXPECT_EQ(error->errorDescription(), Error::refusedSentence.toString());
}

TYPED_TEST_P(RecordServiceContract, FailsADeletionWhoseReplyHasNoBooleanOk)
{
    for (const QByteArray &body : {QByteArray(R"({})"), QByteArray(R"({"ok":"true"})"), QByteArray(R"({"ok":null})")}) {
        SCOPED_TRACE(body.toStdString());
        this->service.enqueue(FakeReply::json(200, body));
        const std::optional<APIError> error =
            failureOf<APIError>(TypeParam::remove(this->records, QStringLiteral("record-1")));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::decoding);
    }
}

TYPED_TEST_P(RecordServiceContract, PassesAnHTTPFailureOnUnchanged)
{
    const QByteArray message = TypeParam::missingRecord;
    this->service.enqueue(FakeReply::json(404, R"({"error":")" + message + R"(","code":"not_found"})"));
    const std::optional<APIError> error =
        failureOf<APIError>(TypeParam::fetch(this->records, QStringLiteral("record-9")));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, APIError::http(404, QString::fromUtf8(message), QStringLiteral("not_found")));
}

TYPED_TEST_P(RecordServiceContract, RefusesAnIdThatIsNoPathSegmentBeforeSending)
{
    const auto operations = TypeParam::byID();
    ASSERT_FALSE(operations.isEmpty());
    for (const QString &id : {QStringLiteral(""), QStringLiteral("."), QStringLiteral("..")}) {
        for (qsizetype i = 0; i < operations.size(); ++i) {
            SCOPED_TRACE(id.toStdString() + " in operation " + std::to_string(i));
            const std::optional<APIError> error = failureOf<APIError>(operations[i](this->records, id));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), APIError::Kind::invalidURL);
        }
    }
    EXPECT_EQ(this->service.requestCount(), 0);
}

REGISTER_TYPED_TEST_SUITE_P(RecordServiceContract, FailsADeletionTheServiceRefused,
                            FailsADeletionWhoseReplyHasNoBooleanOk, PassesAnHTTPFailureOnUnchanged,
                            RefusesAnIdThatIsNoPathSegmentBeforeSending);

} // namespace corvane::testing
