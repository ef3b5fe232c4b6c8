/*
 * Decodes a review from the review.json fixture, alters it one value at a time and checks what the
 * record accepts, rejects and writes back. Bad values go through the reply helper, which hands
 * back the text of the decoding failure; good ones are decoded, tested by a small predicate,
 * encoded and decoded again. The last part checks equality and hashing, on which keeping reviews
 * in a set depends. The tests share no state, since each one decodes its own copies, but they do
 * share the fixture, so a change to that file can reach all of them.
 */
#include "RecordTestSupport.h"

#include "records/ReviewDTO.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace Qt::StringLiterals;
using corvane::testing::BadFixtureValue;
using corvane::testing::fixture;
using corvane::testing::fixtureWith;
using corvane::testing::RecordReplies;

namespace {

// Decodes afresh on each call, so a test can alter its copy and still compare it with an untouched
// review().
ReviewDTO review()
{
    return json::decode<ReviewDTO>(fixture("review.json"));
}

TEST(ReviewRecordsTest, DecodesAReviewWithEveryPartAndWritesBackOnlyItsOwnKeys)
{
    RecordReplies replies;
    const ReviewDTO decoded = replies.get<ReviewDTO>(fixture("review.json"));
    EXPECT_EQ(decoded.status, ReviewBucket::needsReview);
    EXPECT_EQ(decoded.pullRequest.headRepository, u"ada/web"_s);
    // The extra parentheses around the expected record are needed: the preprocessor does not treat
    // braces as grouping, so the commas inside would otherwise split the macro's arguments.
    EXPECT_EQ(decoded.checks, (ReviewChecksDTO{.state = ReviewCheckState::passing,
                                               .total = 2,
                                               .passed = 2,
                                               .items = {{.name = u"build"_s, .state = u"success"_s},
                                                         {.name = u"lint"_s, .state = u"neutral"_s}}}));
    EXPECT_EQ(decoded.review, (ReviewStateDTO{.state = ReviewState::commented, .comments = 1}));
    EXPECT_EQ(decoded.mergeability, (ReviewMergeabilityDTO{.mergeable = true, .state = u"clean"_s}));
    EXPECT_EQ(decoded.mergeBlocker, std::nullopt);
    EXPECT_EQ(decoded.summary->technicalDetails, (QList<QString>{u"One row per task"_s, u"UTF-8 with BOM"_s}));
    EXPECT_EQ(decoded.task->status, TaskStatus::readyForReview);
    // The second file names a path alone, so the comparison also demands that its patch stays at
    // its default instead of taking over the one before it.
    EXPECT_EQ(decoded.files, (QList<ReviewFileDTO>{{.path = u"src/export.ts"_s, .patch = u"@@ -0,0 +1 @@\n+export {}"_s},
                                                  {.path = u"assets/logo.png"_s}}));

    const QByteArray encoded = json::encode(decoded);
    // The encoded text is searched for bare words, so neither may turn up anywhere in it, not even
    // inside a value. For mergeBlocker, decoded as absent above, this means the key is left out
    // and not written as null.
    EXPECT_FALSE(encoded.contains("reviewers"));
    EXPECT_FALSE(encoded.contains("mergeBlocker"));
    EXPECT_EQ(json::decode<ReviewDTO>(encoded), decoded);
}

// One bad value, however deep, must make the decoding fail with a message that leads to it; no row
// expects a partly filled review.
TEST(ReviewRecordsTest, FailsTheWholeReviewOnOneBadValue)
{
    // The path on the left separates its steps with slashes and counts list entries from 0, while
    // the message uses dots and brackets: files/1/path is reported as files[1].path.
    // QJsonValue::Undefined takes the key away and Null keeps it with a null value, and the two
    // give different messages. Enum words must match exactly, so "Unknown" fails although
    // "unknown" is a valid check state.
    const BadFixtureValue cases[] = {
        {u"status", u"approved"_s, u"status: unknown value \"approved\""},
        {u"checks/state", u"Unknown"_s, u"checks.state: unknown value \"Unknown\""},
        {u"review/state", u"changesRequested"_s, u"review.state: unknown value \"changesRequested\""},
        {u"unresolvedComments", QJsonValue::Undefined, u"unresolvedComments: required key is missing"},
        {u"unresolvedComments/1/body", QJsonValue::Null, u"unresolvedComments[1].body: required value is null"},
        {u"summary/technicalDetails", QJsonValue::Undefined, u"summary.technicalDetails: required key is missing"},
        {u"summary/technicalDetails/1", 2, u"summary.technicalDetails[1]: expected text, found an integer"},
        {u"task/status", u"in_review"_s, u"task.status: unknown value \"in_review\""},
        {u"pullRequest/draft", QJsonValue::Undefined, u"pullRequest.draft: required key is missing"},
        {u"pullRequest/number", u"42"_s, u"pullRequest.number: expected an integer, found text"},
        {u"mergeability/mergeable", u"yes"_s, u"mergeability.mergeable: expected a Boolean, found text"},
        {u"files/1/path", QJsonValue::Undefined, u"files[1].path: required key is missing"},
        {u"repository/fullName", QJsonValue::Undefined, u"repository.fullName: required key is missing"},
        {u"canMerge", QJsonValue::Null, u"canMerge: required value is null"},
    };
    RecordReplies replies;
    for (const auto &entry : cases) {
        SCOPED_TRACE(QString::fromUtf16(entry.path).toStdString());
        const QByteArray body = fixtureWith("review.json", QString::fromUtf16(entry.path), entry.value);
        EXPECT_EQ(replies.decodingFailure<ReviewDTO>(body), QString::fromUtf16(entry.message));
        // The same bad review is placed second in a list after a good one. The failure must then
        // start with the entry's index, as in "[1].status: unknown value", and the good entry does
        // not save the list.
        EXPECT_EQ(replies.decodingFailure<QList<ReviewDTO>>("[" + fixture("review.json") + "," + body + "]"),
                  u"[1]."_s + QString::fromUtf16(entry.message));
    }
}

TEST(ReviewRecordsTest, KeepsAbsentAndEmptyValuesApart)
{
    // Each row changes one value, says what the decoded review must then look like and, where
    // there is something to find, which text encoding must produce. A null and a missing mergeable
    // both decode to no value and are both written without the key, whereas an empty mergeBlocker
    // stays an empty text and an empty files list stays a list. The state of a single check item
    // is free text, so "cancelled by a bot" survives, unlike the overall check state, which knows
    // fixed words.
    const struct {
        const char16_t *path;
        QJsonValue value;
        std::function<bool(const ReviewDTO &)> holds;
        const char *encodedPart; // what encoding writes for it, or nullptr when the key is left out
    } cases[] = {
        {u"mergeability/mergeable", QJsonValue::Null, [](const ReviewDTO &r) { return !r.mergeability.mergeable; },
         R"("mergeability":{"state":"clean"})"},
        {u"mergeability/mergeable", QJsonValue::Undefined, [](const ReviewDTO &r) { return !r.mergeability.mergeable; },
         R"("mergeability":{"state":"clean"})"},
        {u"mergeBlocker", u""_s, [](const ReviewDTO &r) { return r.mergeBlocker == u""_s; }, R"("mergeBlocker":"")"},
        {u"files", QJsonValue::Undefined, [](const ReviewDTO &r) { return !r.files; }, nullptr},
        {u"files", QJsonArray{}, [](const ReviewDTO &r) { return r.files && r.files->isEmpty(); }, R"("files":[])"},
        {u"unresolvedComments", QJsonArray{}, [](const ReviewDTO &r) { return r.unresolvedComments.isEmpty(); },
         R"("unresolvedComments":[])"},
        {u"summary", QJsonValue::Null, [](const ReviewDTO &r) { return !r.summary; }, nullptr},
        {u"summary/implementationApproach", QJsonValue::Undefined,
         [](const ReviewDTO &r) { return r.summary && !r.summary->implementationApproach; }, nullptr},
        {u"task", QJsonObject{{u"id"_s, u"t"_s}, {u"title"_s, u"T"_s}, {u"status"_s, u"done"_s}},
         [](const ReviewDTO &r) { return r.task == ReviewTaskSummaryDTO{.id = u"t"_s, .title = u"T"_s, .status = TaskStatus::done}; },
         R"("task":{"id":"t","title":"T","status":"done"})"},
        {u"pullRequest/description", QJsonValue::Null, [](const ReviewDTO &r) { return !r.pullRequest.description; },
         nullptr},
        {u"checks/state", u"unknown"_s, [](const ReviewDTO &r) { return r.checks.state == ReviewCheckState::unknown; },
         R"("state":"unknown")"},
        {u"checks/items/0/state", u"cancelled by a bot"_s,
         [](const ReviewDTO &r) { return r.checks.items[0].state == u"cancelled by a bot"_s; },
         R"("state":"cancelled by a bot")"},
    };
    RecordReplies replies;
    for (const auto &entry : cases) {
        SCOPED_TRACE(QString::fromUtf16(entry.path).toStdString());
        const ReviewDTO decoded =
            replies.get<ReviewDTO>(fixtureWith("review.json", QString::fromUtf16(entry.path), entry.value));
        EXPECT_TRUE(entry.holds(decoded));
        const QByteArray encoded = json::encode(decoded);
        // Rows with nullptr have no text to look for, so they rest on the predicate and the round
        // trip.
        if (entry.encodedPart) {
            EXPECT_TRUE(encoded.contains(entry.encodedPart)) << encoded.toStdString();
        }
        EXPECT_EQ(json::decode<ReviewDTO>(encoded), decoded);
    }

    // Equality must see the difference too: a review whose files were not given is not the same as
    // one known to have none.
    ReviewDTO withoutFiles = review();
    withoutFiles.files.reset();
    ReviewDTO withNoFiles = review();
    withNoFiles.files = QList<ReviewFileDTO>{};
    EXPECT_NE(withoutFiles, withNoFiles);
    EXPECT_FALSE(json::encode(withoutFiles).contains("\"files\""));
}

TEST(ReviewRecordsTest, ComparesListsInOrderAndHashesEqualReviewsAlike)
{
    ReviewDTO reordered = review();
    // Swapping two comments keeps the id and the same set of comments, so only a comparison that
    // respects order tells the two reviews apart. The fixture needs at least two comments that
    // differ.
    std::swap(reordered.unresolvedComments[0], reordered.unresolvedComments[1]);
    EXPECT_EQ(reordered.id, review().id);
    EXPECT_NE(reordered, review());
    // Equal values must hash alike under the same seed, or QSet would fail to find its own
    // entries; 11 is just a fixed seed for both calls.
    EXPECT_EQ(qHash(review(), 11), qHash(review(), 11));
    ReviewDTO moved = review();
    moved.status = ReviewBucket::blocked;
    // Four reviews go in and three remain: the two plain copies fall together, while the reordered
    // one and the one with another status each count as separate.
    EXPECT_EQ(QSet<ReviewDTO>({review(), review(), reordered, moved}).size(), 3);
}

} // namespace
