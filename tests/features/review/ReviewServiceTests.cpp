/*
 * Drives the review service through a real API client against a fake HTTP service, and checks what
 * goes out on the wire and what comes back as values or errors. A test queues replies or installs
 * a handler, awaits a call and then inspects the recorded requests. JSON builders supply
 * well-formed list items and details, which some tests spoil or extend to reach one specific case.
 * The tests cover escaping of ids, decoding, the sharing of detail calls, preview credentials and
 * the outcomes of the three actions.
 */
#include "features/review/ReviewService.h"

#include "core/APIClient.h"
#include "core/APIError.h"
#include "core/SessionProviding.h"
#include "records/RecordCodec.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace corvane {

// Records print as their JSON in failure messages.
template <JSONRecord T>
void PrintTo(const T &record, std::ostream *out)
{
    *out << json::encode(record).toStdString();
}

} // namespace corvane

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Supplies fixed identity values: the request test expects "token-abc" in the authorization header
// and "ws-a" in the workspace header, so a change here must be made there too.
class SignedInSession final : public SessionProviding {
public:
    // The argument is ignored, so every call gets the same token.
    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        co_return std::optional<QString>(u"token-abc"_s);
    }
    QCoro::Task<std::optional<QString>> workspaceId() override { co_return std::optional<QString>(u"ws-a"_s); }
    // The user id is absent, and the calls tested here succeed without one.
    QCoro::Task<std::optional<QString>> currentUserId() override { co_return std::optional<QString>(); }
};

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Used by both the list and the detail builder; the mapping test spells out the same three values
// in its expected record.
QJsonObject repositoryJSON()
{
    return QJsonObject{{u"id"_s, u"repo_1"_s}, {u"name"_s, u"app"_s}, {u"fullName"_s, u"acme/app"_s}};
}

// The three counts differ from each other, so a mapping that swapped two of them would fail the
// comparison in the list test.
QJsonObject reviewStateJSON()
{
    return QJsonObject{{u"state"_s, u"changes_requested"_s},
                       {u"approvals"_s, 1},
                       {u"changesRequested"_s, 2},
                       {u"comments"_s, 3}};
}

// One review as the light list projection carries it.
QJsonObject listItemJSON(const QString &id)
{
    // Leaves out the branches, head commit, creation time, check items and files, which the
    // mapping test then expects as empty or absent. The numbers 4, 120 and 7 are distinct so that
    // mixed-up fields are noticed. Everything but the id is constant, which lets two items differ
    // in just what a test adds.
    return QJsonObject{
        {u"id"_s, id},
        {u"repository"_s, repositoryJSON()},
        {u"pullRequest"_s, QJsonObject{{u"number"_s, 42},
                                        {u"title"_s, u"Fix the cart total"_s},
                                        {u"state"_s, u"open"_s},
                                        {u"draft"_s, true},
                                        {u"author"_s, u"priya-n"_s},
                                        {u"updatedAt"_s, u"2025-06-01T10:00:00Z"_s},
                                        {u"changedFiles"_s, 4},
                                        {u"additions"_s, 120},
                                        {u"deletions"_s, 7},
                                        // detail-only keys a list item may carry are not read
                                        {u"url"_s, u"https://example.test/pull/42"_s}}},
        {u"status"_s, u"blocked"_s},
        {u"statusReason"_s, u"Checks are failing"_s},
        {u"checks"_s, QJsonObject{{u"state"_s, u"failing"_s},
                                   {u"total"_s, 5},
                                   {u"passed"_s, 3},
                                   {u"failed"_s, 1},
                                   {u"pending"_s, 1}}},
        {u"review"_s, reviewStateJSON()},
        {u"mergeability"_s, QJsonObject{{u"mergeable"_s, false}, {u"state"_s, u"blocked"_s}}},
        {u"canMerge"_s, false},
    };
}

// One review as the detail endpoint sends it.
QJsonObject detailJSON(const QString &id)
{
    // The id also goes into the title. Mergeability carries a state but no "mergeable" key, so
    // every successful detail call here also shows that the key may be missing.
    return QJsonObject{
        {u"id"_s, id},
        {u"repository"_s, repositoryJSON()},
        {u"pullRequest"_s, QJsonObject{{u"number"_s, 42},
                                        {u"title"_s, u"Review "_s + id},
                                        {u"url"_s, u"https://example.test/pull/42"_s},
                                        {u"state"_s, u"open"_s},
                                        {u"draft"_s, false},
                                        {u"author"_s, u"priya-n"_s},
                                        {u"sourceBranch"_s, u"fix/cart"_s},
                                        {u"targetBranch"_s, u"main"_s},
                                        {u"headSha"_s, u"abc123"_s},
                                        {u"createdAt"_s, u"2025-05-30T10:00:00Z"_s},
                                        {u"updatedAt"_s, u"2025-06-01T10:00:00Z"_s},
                                        {u"changedFiles"_s, 1},
                                        {u"additions"_s, 1},
                                        {u"deletions"_s, 0}}},
        {u"status"_s, u"needs_review"_s},
        {u"statusReason"_s, u"Ready for review"_s},
        {u"checks"_s, QJsonObject{{u"state"_s, u"passing"_s},
                                   {u"total"_s, 1},
                                   {u"passed"_s, 1},
                                   {u"failed"_s, 0},
                                   {u"pending"_s, 0},
                                   {u"items"_s, QJsonArray{QJsonObject{{u"name"_s, u"ci"_s}, {u"state"_s, u"success"_s}}}}}},
        {u"review"_s, reviewStateJSON()},
        {u"mergeability"_s, QJsonObject{{u"state"_s, u"clean"_s}}},
        {u"canMerge"_s, true},
        {u"unresolvedComments"_s, QJsonArray{}},
        {u"files"_s, QJsonArray{QJsonObject{{u"path"_s, u"cart.ts"_s}, {u"patch"_s, u"@@ -1 +1 @@\n-a\n+b\n"_s}}}},
    };
}

// Keeps the order of the items, which the mapping test relies on when it compares by position.
QByteArray listJSON(const QList<QJsonObject> &items)
{
    QJsonArray reviews;
    for (const QJsonObject &item : items)
        reviews.append(item);
    return compact(QJsonObject{{u"reviews"_s, reviews}});
}

// The members depend on each other in declaration order: the client needs the service's address
// and pointers to the network manager and the session, and the review service needs the client.
// Reordering them would use a member before it is constructed. GoogleTest builds a new fixture for
// each test, so request counts start from zero and no queued reply carries over.
class ReviewServiceTest : public ::testing::Test {
protected:
    // The error the task fails with; a test failure when it succeeds or
    // throws something else.
    template <typename E, typename T>
    std::optional<E> failure(QCoro::Task<T> task)
    {
        // Callers name only the error type; the result type is deduced from the task. The task is
        // moved in because the helper takes over awaiting it.
        return failureOf<E>(std::move(task));
    }

    FakeService service;
    QNetworkAccessManager network;
    SignedInSession session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    ReviewService reviews{client};
};

TEST_F(ReviewServiceTest, SendsEachRequestWithItsMethodTargetLabelAndBody)
{
    // The order of these checks matters. The credential call is a POST as well, so it has to be
    // recognised by its path first, or it would get a reply without a token. The two GET calls are
    // told apart by the query, which the list sends and the detail does not.
    service.setHandler([](const RecordedRequest &request) {
        if (request.path.endsWith("/web-preview-credential"))
            return FakeReply::json(200, R"({"gitToken":"ghs_x","expiresAt":"2025-06-02T13:00:00Z"})");
        if (request.method == "POST")
            return FakeReply::json(200, R"({"ok":true})");
        if (request.query)
            return FakeReply::json(200, R"({"reviews":[]})");
        return FakeReply::json(200, compact(detailJSON(u"r"_s)));
    });

    using Operation = std::function<QCoro::Task<void>(ReviewService &)>;
    struct Case {
        const char *name;
        Operation operation;
        QByteArray method;
        QByteArray target;
        QByteArray caller;
        std::optional<QByteArray> body; // absent: no body and no content type
    };
    // Calls that return a value are wrapped in a coroutine that drops it, while the actions
    // already return a task without a result. Targets are compared in their encoded form: "repo
    // 1&a=b+c#d" must go out as "repo%201%26a%3Db%2Bc%23d", and the slash in "rev/1" as "%2F", so
    // that it does not start a new path segment. An empty repository id gives the same target as
    // none at all.
    const QList<Case> cases{
        {"list, every repository",
         [](ReviewService &s) -> QCoro::Task<void> { co_await s.listReviews(std::nullopt); }, "GET",
         "/api/v1/reviews?projection=web-list", "ReviewsViewModel.list", std::nullopt},
        {"list, an empty repository id",
         [](ReviewService &s) -> QCoro::Task<void> { co_await s.listReviews(u""_s); }, "GET",
         "/api/v1/reviews?projection=web-list", "ReviewsViewModel.list", std::nullopt},
        {"list, a repository id that could end its query item",
         [](ReviewService &s) -> QCoro::Task<void> { co_await s.listReviews(u"repo 1&a=b+c#d"_s); }, "GET",
         "/api/v1/reviews?projection=web-list&repositoryId=repo%201%26a%3Db%2Bc%23d", "ReviewsViewModel.list",
         std::nullopt},
        {"detail, an id that could leave its path segment",
         [](ReviewService &s) -> QCoro::Task<void> { co_await s.fetchReview(u"rev 1?x/y#z"_s); }, "GET",
         "/api/v1/reviews/rev%201%3Fx%2Fy%23z", "ReviewsViewModel.detail", std::nullopt},
        {"credential",
         [](ReviewService &s) -> QCoro::Task<void> { co_await s.issueWebPreviewCredential(u"rev/1"_s); }, "POST",
         "/api/v1/reviews/rev%2F1/web-preview-credential", "ReviewsViewModel.webPreviewGitCredential", std::nullopt},
        {"feedback, the text as typed",
         [](ReviewService &s) { return s.sendFeedback(u"rev_1"_s, u"  Cover the \"empty\" cart \n"_s); }, "POST",
         "/api/v1/reviews/rev_1/feedback", "ReviewsViewModel.action.feedback",
         R"({"instructions":"  Cover the \"empty\" cart \n"})"},
        {"conflict repair",
         [](ReviewService &s) { return s.requestConflictRepair(u"rev 1"_s, u"Keep ours"_s); }, "POST",
         "/api/v1/reviews/rev%201/conflict", "ReviewsViewModel.action.conflict", R"({"instructions":"Keep ours"})"},
        {"merge", [](ReviewService &s) { return s.mergePullRequest(u"rev#1"_s); }, "POST",
         "/api/v1/reviews/rev%231/merge", "ReviewsViewModel.action.merge", "{}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The service keeps counting across cases, so each one is measured against the count
        // before it.
        const int before = service.requestCount();
        EXPECT_NO_THROW(await(c.operation(reviews)));
        // Stops the test when nothing was sent; otherwise lastRequest() could return the request
        // of the previous case and the checks below would judge the wrong one.
        ASSERT_EQ(service.requestCount(), before + 1);
        const RecordedRequest request = service.lastRequest();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.header("x-corvane-caller"), c.caller);
        EXPECT_EQ(request.header("x-workspace-id"), "ws-a");
        EXPECT_EQ(request.header("authorization"), "Bearer token-abc");
        if (c.body) {
            // The body is compared byte for byte, so the leading and trailing spaces and the
            // escaped line break of the feedback text must survive untrimmed.
            EXPECT_EQ(request.body, *c.body);
            EXPECT_EQ(request.header("content-type"), "application/json");
        } else {
            EXPECT_TRUE(request.body.isEmpty());
        }
    }
}

TEST_F(ReviewServiceTest, AHostileRepositoryIdStaysOneQueryValue)
{
    // Written into the query unescaped, this id would add a second "projection" item and an "x"
    // item, and the "#" would cut off the rest as a fragment.
    const QString hostile = u"r1&projection=full&x=a+b #c"_s;
    service.enqueue(FakeReply::json(200, R"({"reviews":[]})"));

    await(reviews.listReviews(hostile));

    const RecordedRequest request = service.lastRequest();
    ASSERT_TRUE(request.query);
    // Parses the query again as a receiver would, and decodes the values only after splitting.
    // Exactly two items, with the id returned unchanged, show that the separators inside it stayed
    // data.
    const QUrlQuery query(QString::fromUtf8(*request.query));
    const QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0), (QPair<QString, QString>{u"projection"_s, u"web-list"_s}));
    EXPECT_EQ(items.at(1), (QPair<QString, QString>{u"repositoryId"_s, hostile}));
}

TEST_F(ReviewServiceTest, IdsThatCannotBeWrittenAreNeverSent)
{
    // A surrogate without its partner has no UTF-8 form, so there are no bytes to percent-encode
    // for it.
    const QString loneSurrogate = u"r"_s + QChar(0xD800);
    using Operation = std::function<QCoro::Task<void>(ReviewService &)>;
    struct Case {
        const char *name;
        Operation operation;
    };
    // An empty id would leave a path segment blank, and ".." would be read as a step up to the
    // parent path, so both must be refused rather than escaped. The last operation is a coroutine
    // that reads its captured string through the closure, so this list has to outlive the task it
    // returns; it does, as the task is awaited inside the loop.
    const QList<Case> cases{
        {"an empty review id", [](ReviewService &s) -> QCoro::Task<void> { co_await s.fetchReview(u""_s); }},
        {"a dot-dot review id", [](ReviewService &s) { return s.mergePullRequest(u".."_s); }},
        {"a review id with a lone surrogate",
         [loneSurrogate](ReviewService &s) { return s.sendFeedback(loneSurrogate, u"x"_s); }},
        {"a repository id with a lone surrogate",
         [loneSurrogate](ReviewService &s) -> QCoro::Task<void> { co_await s.listReviews(loneSurrogate); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<APIError> error = failure<APIError>(c.operation(reviews));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::invalidURL);
    }
    // Checked once after the loop: with no request recorded for any of the cases, the ids were
    // rejected before the network was used.
    EXPECT_EQ(service.requestCount(), 0);
}

TEST_F(ReviewServiceTest, MapsListItemsInOrderWithTheDetailOnlyFieldsEmpty)
{
    // The first item gets a merge blocker and a linked task, the second stays bare, so one reply
    // covers both the presence and the absence of these optional keys.
    QJsonObject linked = listItemJSON(u"rev_1"_s);
    linked.insert(u"mergeBlocker"_s, u"Required check \"e2e\" is failing"_s);
    linked.insert(u"task"_s, QJsonObject{{u"id"_s, u"task_7"_s},
                                         {u"taskNumber"_s, 7},
                                         {u"identifier"_s, u"AC-7"_s},
                                         {u"title"_s, u"Fix the cart total"_s},
                                         {u"status"_s, u"ready_for_review"_s}});
    service.enqueue(FakeReply::json(200, listJSON({linked, listItemJSON(u"rev_2"_s)})));

    const QList<ReviewDTO> list = await(reviews.listReviews(std::nullopt));

    // The expected record for the bare item is written out in full, so a field that is filled by
    // mistake also fails the comparison. Missing text fields become empty strings, while the
    // optional ones, such as description, task and files, have no value. The url is expected to be
    // empty although the item carries one.
    const ReviewDTO plain{
        .id = u"rev_2"_s,
        .repository = RepositorySummaryDTO{.id = u"repo_1"_s, .name = u"app"_s, .fullName = u"acme/app"_s},
        .pullRequest = ReviewPullRequestDTO{.number = 42,
                                            .title = u"Fix the cart total"_s,
                                            .description = std::nullopt,
                                            .url = QString(),
                                            .state = u"open"_s,
                                            .draft = true,
                                            .author = u"priya-n"_s,
                                            .sourceBranch = QString(),
                                            .headRepository = std::nullopt,
                                            .targetBranch = QString(),
                                            .headSha = QString(),
                                            .createdAt = QString(),
                                            .updatedAt = u"2025-06-01T10:00:00Z"_s,
                                            .changedFiles = 4,
                                            .additions = 120,
                                            .deletions = 7},
        .status = ReviewBucket::blocked,
        .statusReason = u"Checks are failing"_s,
        .checks = ReviewChecksDTO{.state = ReviewCheckState::failing,
                                  .total = 5,
                                  .passed = 3,
                                  .failed = 1,
                                  .pending = 1,
                                  .items = {}},
        .review = ReviewStateDTO{.state = ReviewState::changesRequested,
                                 .approvals = 1,
                                 .changesRequested = 2,
                                 .comments = 3},
        .mergeability = ReviewMergeabilityDTO{.mergeable = false, .state = u"blocked"_s},
        .canMerge = false,
        .mergeBlocker = std::nullopt,
        .unresolvedComments = {},
        .summary = std::nullopt,
        .task = std::nullopt,
        .files = std::nullopt,
    };
    // Both items come from the same builder, so the first expected record is a copy with the id
    // and the two added parts changed.
    ReviewDTO withTask = plain;
    withTask.id = u"rev_1"_s;
    withTask.mergeBlocker = u"Required check \"e2e\" is failing"_s;
    withTask.task = ReviewTaskSummaryDTO{.id = u"task_7"_s,
                                         .taskNumber = 7,
                                         .identifier = u"AC-7"_s,
                                         .title = u"Fix the cart total"_s,
                                         .status = TaskStatus::readyForReview};
    // The size is asserted first because at() with an index past the end would abort the whole
    // test program.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0), withTask);
    EXPECT_EQ(list.at(1), plain);
}

TEST_F(ReviewServiceTest, OneBadItemFailsTheWholeList)
{
    // Each case changes one thing in an otherwise valid item, so the resulting error can be put
    // down to that change.
    struct Case {
        const char *name;
        std::function<void(QJsonObject &)> spoil;
    };
    const QList<Case> cases{
        {"a missing title",
         [](QJsonObject &item) {
             // toObject() returns a copy, so the edited object has to be inserted again or the
             // item would stay valid.
             QJsonObject pullRequest = item.value(u"pullRequest"_s).toObject();
             pullRequest.remove(u"title"_s);
             item.insert(u"pullRequest"_s, pullRequest);
         }},
        {"a null canMerge", [](QJsonObject &item) { item.insert(u"canMerge"_s, QJsonValue::Null); }},
        {"an unknown bucket", [](QJsonObject &item) { item.insert(u"status"_s, u"stale"_s); }},
        {"an unknown checks state",
         [](QJsonObject &item) {
             // The nested object is a copy here as well and is written back after the change.
             QJsonObject checks = item.value(u"checks"_s).toObject();
             checks.insert(u"state"_s, u"skipped"_s);
             item.insert(u"checks"_s, checks);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject bad = listItemJSON(u"rev_2"_s);
        c.spoil(bad);
        // The spoiled item sits between two valid ones. A list that skipped it, or stopped in
        // front of it, would succeed with two items or one instead of failing.
        service.enqueue(FakeReply::json(200, listJSON({listItemJSON(u"rev_1"_s), bad, listItemJSON(u"rev_3"_s)})));

        const std::optional<APIError> error = failure<APIError>(reviews.listReviews(std::nullopt));

        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::decoding);
    }
}

TEST_F(ReviewServiceTest, ConcurrentDetailCallsShareOneRequestAndItsOutcome)
{
    // The reply is the shared one that both calls should see, whether it is a review or an error.
    struct Case {
        const char *name;
        FakeReply reply;
        bool succeeds;
    };
    const QList<Case> cases{
        {"success", FakeReply::json(200, compact(detailJSON(u"rev 1"_s))), true},
        {"failure", FakeReply::json(503, R"({"error":"Reviews are unavailable."})"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The count from the previous case is the baseline, since the loop uses one service
        // throughout.
        const int before = service.requestCount();
        service.enqueue(c.reply);
        // This second reply has another id on purpose. If the two calls did not share a request,
        // the second would use it up and return "later"; after them, it is what a new call must
        // receive.
        service.enqueue(FakeReply::json(200, compact(detailJSON(u"later"_s))));

        // The second call joins before the first reply can arrive.
        QCoro::Task<ReviewDTO> first = reviews.fetchReview(u"rev 1"_s);
        // Neither task has been awaited yet, so no reply has been processed between the two calls.
        QCoro::Task<ReviewDTO> second = reviews.fetchReview(u"rev 1"_s);
        if (c.succeeds) {
            const ReviewDTO firstReview = await(std::move(first));
            EXPECT_EQ(firstReview.id, u"rev 1"_s);
            // Compares the whole record, not only the id, so both callers must end up with equal
            // contents.
            EXPECT_EQ(await(std::move(second)), firstReview);
        } else {
            const std::optional<APIError> firstError = failure<APIError>(std::move(first));
            // Both tasks are awaited before anything is asserted, so the shared failure has to
            // reach the second caller as well as the first.
            const std::optional<APIError> secondError = failure<APIError>(std::move(second));
            ASSERT_TRUE(firstError && secondError);
            EXPECT_EQ(firstError->kind(), APIError::Kind::http);
            // The text comes from the "error" key of the 503 reply, not from the status.
            EXPECT_EQ(firstError->message(), u"Reviews are unavailable."_s);
            EXPECT_EQ(*secondError, *firstError);
        }
        EXPECT_EQ(service.requestCount(), before + 1);

        // Nothing is kept: a later call asks again.
        EXPECT_EQ(await(reviews.fetchReview(u"rev 1"_s)).id, u"later"_s);
        // The counts go from before to before + 1 for the shared pair and to before + 2 for the
        // later call, after a success and after a failure alike.
        EXPECT_EQ(service.requestCount(), before + 2);
    }
}

TEST_F(ReviewServiceTest, AWaiterThatLeavesCancelsNothing)
{
    // A handler answers any number of requests, so an unwanted extra one would show up in the
    // count instead of waiting for a reply.
    service.setHandler([](const RecordedRequest &) { return FakeReply::json(200, compact(detailJSON(u"rev_1"_s))); });

    // The caller that started the request leaves first, then one that joined.
    std::optional<QCoro::Task<ReviewDTO>> starter(reviews.fetchReview(u"rev_1"_s));
    // Holding the tasks in optionals lets the test destroy them with reset() while the request is
    // still under way.
    std::optional<QCoro::Task<ReviewDTO>> leaver(reviews.fetchReview(u"rev_1"_s));
    QCoro::Task<ReviewDTO> stayer = reviews.fetchReview(u"rev_1"_s);
    starter.reset();
    leaver.reset();

    EXPECT_EQ(await(std::move(stayer)).id, u"rev_1"_s);
    EXPECT_EQ(service.requestCount(), 1);
    // No closed connection means that dropping the starter's task did not abort the transfer the
    // remaining caller depends on.
    EXPECT_EQ(service.connectionsClosed(), 0);

    // The entry went with the request, though its starter had left.
    EXPECT_EQ(await(reviews.fetchReview(u"rev_1"_s)).id, u"rev_1"_s);
    // Had the finished entry been left behind, this call would have joined it and the count would
    // still be 1.
    EXPECT_EQ(service.requestCount(), 2);
}

TEST_F(ReviewServiceTest, DetailCallsForDifferentIdsMakeTheirOwnRequests)
{
    service.setHandler([](const RecordedRequest &request) {
        // Takes the text after the last slash as the id, so each reply carries the id that was
        // asked for and a mix-up between the two calls becomes visible.
        const QString id = QUrl::fromPercentEncoding(request.path.mid(request.path.lastIndexOf('/') + 1));
        return FakeReply::json(200, compact(detailJSON(id)));
    });

    QCoro::Task<ReviewDTO> first = reviews.fetchReview(u"rev_a"_s);
    QCoro::Task<ReviewDTO> second = reviews.fetchReview(u"rev_b"_s);
    // Both requests have to arrive before either task is awaited, so the second call does not
    // depend on someone awaiting the first.
    ASSERT_TRUE(service.waitForRequests(2));

    EXPECT_EQ(await(std::move(first)).id, u"rev_a"_s);
    EXPECT_EQ(await(std::move(second)).id, u"rev_b"_s);
    EXPECT_EQ(service.requestCount(), 2);
}

TEST_F(ReviewServiceTest, ACredentialNeedsATokenAndAnExpiry)
{
    const QString missing = ReviewService::credentialMissingMessage.toString();
    // A case without an expected failure must succeed, and an empty message means that the wording
    // is not checked, as for the decoding errors.
    struct Case {
        const char *name;
        QByteArray body;
        std::optional<APIError::Kind> failure;
        QString message = {};
    };
    // Separates two kinds of bad reply: a key that is present but empty gives a configuration
    // error with the service's own message, while a missing key already fails in decoding. Only
    // emptiness counts, so a single space passes for both values.
    const QList<Case> cases{
        {"both present", R"({"gitToken":"ghs_secret1","expiresAt":"2025-06-02T13:00:00Z"})", std::nullopt},
        {"white space counts", R"({"gitToken":" ","expiresAt":" "})", std::nullopt},
        {"an empty token", R"({"gitToken":"","expiresAt":"2025-06-02T13:00:00Z"})", APIError::Kind::configuration,
         missing},
        {"an empty expiry", R"({"gitToken":"ghs_secret1","expiresAt":""})", APIError::Kind::configuration, missing},
        {"no token", R"({"expiresAt":"2025-06-02T13:00:00Z"})", APIError::Kind::decoding},
        {"no expiry", R"({"gitToken":"ghs_secret1"})", APIError::Kind::decoding},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.enqueue(FakeReply::json(200, c.body));
        if (!c.failure) {
            EXPECT_NO_THROW(await(reviews.issueWebPreviewCredential(u"rev_1"_s)));
            // A case that should succeed has no error to inspect, and its one queued reply has
            // been used up.
            continue;
        }
        const std::optional<APIError> error = failure<APIError>(reviews.issueWebPreviewCredential(u"rev_1"_s));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), *c.failure);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(error->errorDescription(), c.message);
        }
        // Several of the failing replies contain the token, so this checks that neither the
        // configuration error nor the decoding error repeats it in its text.
        EXPECT_FALSE(error->errorDescription().contains(u"ghs_secret1"_s));
    }
}

// Logging a credential must not reveal its token. Needs no service, so it is a plain test outside
// the fixture.
TEST(WebPreviewGitCredentialTest, ADebugStreamShowsTheExpiryButNotTheToken)
{
    const WebPreviewGitCredential credential{.gitToken = u"ghs_secret1"_s, .expiresAt = u"2025-06-02T13:00:00Z"_s};
    QString text;
    // The temporary stream ends with this statement, so the text is complete when it is checked
    // below.
    QDebug(&text) << credential;

    EXPECT_TRUE(text.contains(u"2025-06-02T13:00:00Z"_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"ghs_secret1"_s)) << text.toStdString();
}

TEST_F(ReviewServiceTest, AnActionIsDoneUnlessItsReplySaysOtherwise)
{
    using Operation = std::function<QCoro::Task<void>(ReviewService &)>;
    // The caller label is used only when the reply refuses the action, since that error reports
    // which call it came from.
    struct Action {
        const char *name;
        Operation operation;
        QString caller;
    };
    // Every action is run against every reply below, 3 times 5 combinations, so all three must
    // interpret replies by the same rules.
    const QList<Action> actions{
        {"feedback", [](ReviewService &s) { return s.sendFeedback(u"rev_1"_s, u"Add a test"_s); },
         u"ReviewsViewModel.action.feedback"_s},
        {"conflict", [](ReviewService &s) { return s.requestConflictRepair(u"rev_1"_s, u"Keep both"_s); },
         u"ReviewsViewModel.action.conflict"_s},
        {"merge", [](ReviewService &s) { return s.mergePullRequest(u"rev_1"_s); },
         u"ReviewsViewModel.action.merge"_s},
    };
    // A refusal is a 200 reply that says no and has its own error type; the last two outcomes both
    // arrive as APIError and differ in kind.
    enum class Outcome { done, refused, decoding, http };
    struct Reply {
        const char *name;
        FakeReply reply;
        Outcome outcome;
    };
    // Only an explicit "ok" of false refuses: an empty object counts as done, and unknown keys
    // such as "extra" are ignored. An array is valid JSON but not an object, so it fails in
    // decoding even though the status is 200.
    const QList<Reply> replies{
        {"an empty object", FakeReply::json(200, "{}"), Outcome::done},
        {"ok true", FakeReply::json(200, R"({"ok":true,"extra":[1]})"), Outcome::done},
        {"ok false", FakeReply::json(200, R"({"ok":false})"), Outcome::refused},
        {"not an object", FakeReply::json(200, "[]"), Outcome::decoding},
        {"a refusal", FakeReply::json(409, R"({"error":"The pull request has conflicts.","code":"conflict"})"),
         Outcome::http},
    };
    for (const Action &action : actions) {
        for (const Reply &reply : replies) {
            // Names both the action and the reply, as either alone would not identify the failing
            // combination.
            SCOPED_TRACE(std::string(action.name) + ", " + reply.name);
            // One reply is queued for one call, so a combination that sent no request would leave
            // its reply to the next one.
            service.enqueue(reply.reply);
            switch (reply.outcome) {
            case Outcome::done:
                EXPECT_NO_THROW(await(action.operation(reviews)));
                break;
            case Outcome::refused: {
                const std::optional<ReviewServiceError> error =
                    failure<ReviewServiceError>(action.operation(reviews));
                ASSERT_TRUE(error);
                EXPECT_EQ(error->kind(), ReviewServiceError::Kind::refused);
                EXPECT_EQ(error->caller(), action.caller);
                // The refusing reply carries no text of its own, so the description is the fixed
                // sentence.
                EXPECT_EQ(error->errorDescription(), ReviewServiceError::refusedSentence.toString());
                break;
            }
            case Outcome::decoding:
            // The two cases share a branch because the same error type is caught; the kind is then
            // checked for each.
            case Outcome::http: {
                const std::optional<APIError> error = failure<APIError>(action.operation(reviews));
                ASSERT_TRUE(error);
                if (reply.outcome == Outcome::decoding) {
                    EXPECT_EQ(error->kind(), APIError::Kind::decoding);
                } else {
                    EXPECT_EQ(error->kind(), APIError::Kind::http);
                    // The status and the server's sentence must both survive, so that a caller can
                    // tell a conflict from other failures and show the reason.
                    EXPECT_EQ(error->statusCode(), 409);
                    EXPECT_EQ(error->message(), u"The pull request has conflicts."_s);
                }
                break;
            }
            }
        }
    }
}

} // namespace
