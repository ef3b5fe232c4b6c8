/*
 * Checks that release batch records survive the trip from JSON to C++ and back, and that bad JSON
 * is refused with an exact message. Most decoding goes through RecordReplies, which queues a body
 * on the fake service and reads it with the REST client. The record built by fixtureBatch() and
 * the file release-batch.json must describe the same batch, because the tests compare them
 * directly and derive their variants from one or the other. Further tests cover the issue
 * identifier, equality and hashing.
 */
#include "RecordTestSupport.h"

#include "records/ReleaseBatchRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// Four of the parameters after the number and title are plain text, so the compiler accepts them
// in the wrong order: the head commit comes before the branch, and the repository comes last.
LocalReleaseResolutionPullRequest sourcePullRequest(const QString &taskID, const QString &title, qint64 number,
                                                    const QString &head, const QString &branch,
                                                    const QString &repository)
{
    return {.taskID = taskID,
            .title = title,
            .pullRequestNumber = number,
            .pullRequestHeadSHA = head,
            .pullRequestHeadBranch = branch,
            .pullRequestHeadRepository = repository};
}

// The record release-batch.json stands for.
ReleaseBatchDTO fixtureBatch()
{
    // Designated initializers must follow the order in which each record declares its members, so
    // reordering members there means reordering them here. A change to a value must be made in
    // release-batch.json too, or the whole-batch comparison and the hash comparison fail.
    return {
        .id = u"rel_1"_s,
        .status = ReleaseBatchStatus::conflict,
        .repository = {.id = u"repo_1"_s, .name = u"app"_s, .fullName = u"acme/app"_s},
        .baseBranch = u"main"_s,
        .tasks = {{.id = u"t1"_s,
                   .title = u"Cart"_s,
                   .status = TaskStatus::readyForReview,
                   .pullRequestNumber = 12,
                   .pullRequestURL = u"https://github.com/acme/app/pull/12"_s,
                   .frozenHeadSHA = u"aaa"_s},
                  {.id = u"t2"_s,
                   .title = u"Tax"_s,
                   .status = TaskStatus::readyForReview,
                   .pullRequestNumber = 15,
                   .pullRequestURL = u"https://github.com/acme/app/pull/15"_s,
                   .frozenHeadSHA = u"bbb"_s}},
        .issues = {{.taskID = u"t2"_s,
                    .taskIDs = QList<QString>{u"t1"_s, u"t2"_s},
                    .pullRequestNumber = 15,
                    .pullRequestNumbers = QList<qint64>{12, 15},
                    .files = QList<QString>{u"src/cart.ts"_s},
                    .code = u"merge_conflict"_s,
                    .message = u"Cart and Tax both change src/cart.ts"_s}},
        .combinedChecks = {.passed = true, .hasChecks = true, .pending = false, .failed = false, .checkCount = 3},
        .canShip = false,
        .previewURL = u"https://preview.example.com/rel_1"_s,
        .productionPullRequestURL = u"https://github.com/acme/app/pull/20"_s,
        .failureReason = u"Checks failed on the combined change"_s,
        .resolution = ReleaseBatchResolutionDTO{.status = u"running"_s,
                                                .summary = u"Resolving src/cart.ts"_s,
                                                .files = {u"src/cart.ts"_s}},
        .localResolution =
            LocalReleaseResolutionManifest{
                .executionID = u"exec_1"_s,
                .releaseID = u"rel_1"_s,
                .repository = {.id = u"repo_1"_s,
                               .fullName = u"acme/app"_s,
                               .cloneURL = u"https://github.com/acme/app.git"_s},
                .gitToken = u"ghs_fixtureToken"_s,
                .baseBranch = u"main"_s,
                .baseSHA = u"base1"_s,
                .releaseBranch = u"corvane/release/rel_1"_s,
                .sourcePullRequests = {sourcePullRequest(u"t1"_s, u"Cart"_s, 12, u"aaa"_s, u"corvane/t1"_s,
                                                         u"acme/app"_s),
                                       sourcePullRequest(u"t2"_s, u"Tax"_s, 15, u"bbb"_s, u"tax"_s, u"ada/app"_s)},
                .provider = LocalExecutionProviderKind::claude},
        .createdAt = u"2026-03-01T10:00:00Z"_s,
        .updatedAt = u"2026-03-01T10:05:00.123+01:00"_s,
    };
}

// The batch is compared first as a whole with fixtureBatch(), then encoded and decoded again, so a
// field lost in either direction shows up as a difference.
TEST(ReleaseBatchRecordsTest, DecodesEveryFieldOfABatchAndWritesItBackWhole)
{
    RecordReplies replies;
    const ReleaseBatchDTO decoded = replies.get<ReleaseBatchDTO>(fixture("release-batch.json"));
    EXPECT_EQ(decoded, fixtureBatch());

    const QByteArray encoded = json::encode(decoded);
    EXPECT_EQ(json::decode<ReleaseBatchDTO>(encoded), decoded);
    // The search runs over the raw bytes of the output, so neither word may occur at any depth,
    // whether as a key or inside a value.
    EXPECT_FALSE(encoded.contains("futureField"));
    EXPECT_FALSE(encoded.contains("extra"));
    // Every key of the manifest and its nested records is written.
    const QJsonObject manifest = QJsonDocument::fromJson(encoded).object().value(u"localResolution"_s).toObject();
    // Nine is the number of members fixtureBatch() sets on the manifest, from executionID to
    // provider. A new manifest key that is written for this batch changes the count.
    EXPECT_EQ(manifest.keys().size(), 9);
    // QJsonObject returns its keys sorted, so this list is alphabetical and says nothing about the
    // order in which the codec writes them. The spelling matters: the member cloneURL is written
    // as cloneUrl.
    EXPECT_EQ(manifest.value(u"repository"_s).toObject().keys(),
              (QStringList{u"cloneUrl"_s, u"fullName"_s, u"id"_s}));
    // Indexing a value that is no array, or is too short, yields an undefined value whose object
    // is empty, so a missing pull request fails this comparison instead of crashing.
    EXPECT_EQ(manifest.value(u"sourcePullRequests"_s)[1].toObject().keys(),
              (QStringList{u"pullRequestHeadBranch"_s, u"pullRequestHeadRepository"_s, u"pullRequestHeadSha"_s,
                           u"pullRequestNumber"_s, u"taskId"_s, u"title"_s}));
}

// An unset optional leaves no key at all, not a null, while an empty required list is still
// written: tasks becomes [] in the expected text.
TEST(ReleaseBatchRecordsTest, LeavesAbsentOptionalsOutAndWritesEveryRequiredKeyInOrder)
{
    ReleaseBatchDTO bare = fixtureBatch();
    bare.previewURL.reset();
    bare.productionPullRequestURL.reset();
    bare.failureReason.reset();
    bare.resolution.reset();
    bare.localResolution.reset();
    bare.combinedChecks.passed.reset();
    bare.tasks.clear();
    // Only code and message are set, so the issue shrinks to {"code":"x","message":"m"} and its
    // five unset members, such as taskIDs and files, leave no trace.
    bare.issues = {{.code = u"x"_s, .message = u"m"_s}};
    const QByteArray encoded = json::encode(bare);
    // The comparison is on the exact text because parsing it into a QJsonObject would sort the
    // keys and hide a change of order. Reordering the field list of a record therefore breaks this
    // test.
    EXPECT_EQ(encoded,
              R"({"id":"rel_1","status":"conflict","repository":{"id":"repo_1","name":"app","fullName":"acme/app"},)"
              R"("baseBranch":"main","tasks":[],"issues":[{"code":"x","message":"m"}],)"
              R"("combinedChecks":{"hasChecks":true,"pending":false,"failed":false,"checkCount":3},"canShip":false,)"
              R"("createdAt":"2026-03-01T10:00:00Z","updatedAt":"2026-03-01T10:05:00.123+01:00"})");
    EXPECT_EQ(json::decode<ReleaseBatchDTO>(encoded), bare);
}

// What a value of the fixture decodes to when it is null, absent, empty or
// unusual: all as given, nothing defaulted, nothing validated.
TEST(ReleaseBatchRecordsTest, DecodesAbsentNullAndEmptyValuesAsGiven)
{
    // Null stays in the JSON as null, while Undefined makes fixtureWith remove the key; for an
    // optional member both must end as std::nullopt. A false for combinedChecks.passed is a third
    // state, distinct from those two. The checks that follow a pointer into localResolution or
    // resolution rely on the fixture having that object, since only a value inside it is changed.
    const struct {
        const char16_t *path;
        QJsonValue value;
        std::function<void(const ReleaseBatchDTO &)> check;
    } cases[] = {
        {u"status", u"cancelled"_s, [](const auto &b) { EXPECT_EQ(b.status, ReleaseBatchStatus::cancelled); }},
        {u"localResolution", QJsonValue::Null, [](const auto &b) { EXPECT_EQ(b.localResolution, std::nullopt); }},
        {u"localResolution", QJsonValue::Undefined,
         [](const auto &b) { EXPECT_EQ(b.localResolution, std::nullopt); }},
        {u"localResolution/sourcePullRequests", QJsonArray{},
         [](const auto &b) { EXPECT_TRUE(b.localResolution->sourcePullRequests.isEmpty()); }},
        {u"combinedChecks/passed", QJsonValue::Null,
         [](const auto &b) { EXPECT_EQ(b.combinedChecks.passed, std::nullopt); }},
        {u"combinedChecks/passed", QJsonValue::Undefined,
         [](const auto &b) { EXPECT_EQ(b.combinedChecks.passed, std::nullopt); }},
        {u"combinedChecks/passed", false, [](const auto &b) { EXPECT_EQ(b.combinedChecks.passed, false); }},
        {u"tasks", QJsonArray{}, [](const auto &b) { EXPECT_TRUE(b.tasks.isEmpty()); }},
        {u"resolution", QJsonValue::Null, [](const auto &b) { EXPECT_EQ(b.resolution, std::nullopt); }},
        {u"resolution/status", u"paused_by_admin"_s,
         [](const auto &b) { EXPECT_EQ(b.resolution->status, u"paused_by_admin"_s); }},
        {u"resolution/files", QJsonArray{}, [](const auto &b) { EXPECT_TRUE(b.resolution->files.isEmpty()); }},
        {u"issues/0/taskId", QJsonValue::Null, [](const auto &b) { EXPECT_EQ(b.issues[0].taskID, std::nullopt); }},
        {u"tasks/0/pullRequestNumber", -1, [](const auto &b) { EXPECT_EQ(b.tasks[0].pullRequestNumber, -1); }},
        {u"baseBranch", u""_s, [](const auto &b) { EXPECT_EQ(b.baseBranch, u""_s); }},
    };
    // One service and client serve every case. This works because get() queues its reply just
    // before asking for it, so each request meets its own body.
    RecordReplies replies;
    for (const auto &c : cases) {
        // The value is wrapped in an array because a QJsonDocument can hold only an array or an
        // object at its root.
        SCOPED_TRACE(QString::fromUtf16(c.path).toStdString() + " = "
                     + QJsonDocument(QJsonArray{c.value}).toJson(QJsonDocument::Compact).toStdString());
        // fixtureWith reads the file afresh each time, so the change of one case never carries
        // over into the next.
        c.check(replies.get<ReleaseBatchDTO>(fixtureWith("release-batch.json", QString::fromUtf16(c.path), c.value)));
    }
}

TEST(ReleaseBatchRecordsTest, FailsTheWholeBatchOnOneBadValue)
{
    // Paths use slashes, but messages use the codec's own notation: tasks/1/status is reported as
    // tasks[1].status. Enum text must match exactly, so "canceled" fails although "cancelled"
    // decodes in the test above. The provider text "claude" fails too, because the enumerator's
    // name is not its JSON spelling. An optional object may be absent or null, but once present it
    // must be complete: {} for localResolution fails on executionId.
    const BadFixtureValue cases[] = {
        {u"status", u"archived"_s, u"status: unknown value \"archived\""},
        {u"status", u"canceled"_s, u"status: unknown value \"canceled\""},
        {u"status", u"Ready"_s, u"status: unknown value \"Ready\""},
        {u"tasks", QJsonValue::Undefined, u"tasks: required key is missing"},
        {u"issues", QJsonValue::Null, u"issues: required value is null"},
        {u"tasks/1/status", u"in_review"_s, u"tasks[1].status: unknown value \"in_review\""},
        {u"tasks/0/frozenHeadSha", QJsonValue::Undefined, u"tasks[0].frozenHeadSha: required key is missing"},
        {u"issues/0/code", QJsonValue::Undefined, u"issues[0].code: required key is missing"},
        {u"combinedChecks/hasChecks", QJsonValue::Null, u"combinedChecks.hasChecks: required value is null"},
        {u"resolution/files", QJsonValue::Undefined, u"resolution.files: required key is missing"},
        {u"canShip", u"true"_s, u"canShip: expected a Boolean, found text"},
        {u"localResolution", QJsonObject{}, u"localResolution.executionId: required key is missing"},
        {u"localResolution/provider", u"claude"_s, u"localResolution.provider: unknown value \"claude\""},
        {u"localResolution/gitToken", QJsonValue::Undefined, u"localResolution.gitToken: required key is missing"},
        {u"localResolution/sourcePullRequests/1/pullRequestNumber", u"15"_s,
         u"localResolution.sourcePullRequests[1].pullRequestNumber: expected an integer, found text"},
        {u"localResolution/repository/cloneUrl", QJsonValue::Undefined,
         u"localResolution.repository.cloneUrl: required key is missing"},
        {u"localResolution", u"{\"executionId\":\"e\"}"_s, u"localResolution: expected an object, found text"},
    };
    RecordReplies replies;
    replies.expectDecodingFailures<ReleaseBatchDTO>("release-batch.json", cases);
}

// The identifier joins the task, the code and the pull request number with hyphens. A missing task
// becomes "release" and a missing number becomes 0, so an issue with only code x gives
// release-x-0. The last case shows that taskIDs does not stand in for an absent taskID.
TEST(ReleaseBatchRecordsTest, NamesAnIssueByItsTaskCodeAndPullRequest)
{
    const struct {
        ReleaseBatchIssueDTO issue;
        QString id;
    } cases[] = {
        {{.taskID = u"t1"_s, .pullRequestNumber = 12, .code = u"x"_s, .message = u"m"_s}, u"t1-x-12"_s},
        {{.code = u"x"_s, .message = u"m"_s}, u"release-x-0"_s},
        {{.taskID = u"t1"_s, .code = u"checks_failed"_s, .message = u"m"_s}, u"t1-checks_failed-0"_s},
        {{.taskIDs = QList<QString>{u"t1"_s}, .pullRequestNumber = 7, .code = u"x"_s, .message = u"m"_s},
         u"release-x-7"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.issue.id(), c.id);
}

// Equality and hashing cover every field in order, the token and the order
// of the pull requests included.
TEST(ReleaseBatchRecordsTest, ComparesAndHashesEveryField)
{
    // The message takes no part in id() but does take part in equality, so two issues can share an
    // identifier and still differ.
    const ReleaseBatchIssueDTO issue{.taskID = u"t1"_s, .pullRequestNumber = 12, .code = u"x"_s, .message = u"a"_s};
    ReleaseBatchIssueDTO reworded = issue;
    reworded.message = u"b"_s;
    EXPECT_EQ(reworded.id(), issue.id());
    EXPECT_NE(reworded, issue);

    // This copies the manifest out of a temporary batch; a reference here would dangle once the
    // statement ends.
    const LocalReleaseResolutionManifest manifest = *fixtureBatch().localResolution;
    LocalReleaseResolutionManifest otherToken = manifest;
    otherToken.gitToken = u"ghs_other"_s;
    LocalReleaseResolutionManifest swapped = manifest;
    swapped.sourcePullRequests = {manifest.sourcePullRequests[1], manifest.sourcePullRequests[0]};
    EXPECT_NE(otherToken, manifest);
    EXPECT_NE(swapped, manifest);
    // Four entries go in and three remain, since only the repeated manifest is dropped. That
    // requires equal manifests to hash equally, and the changed token and swapped order to count
    // as differences.
    EXPECT_EQ(QSet<LocalReleaseResolutionManifest>({manifest, otherToken, swapped, manifest}).size(), 3);

    // Unknown and failed checks must stay apart: an unset passed is not equal to false.
    ReleaseBatchDTO unknownChecks = fixtureBatch();
    unknownChecks.combinedChecks.passed.reset();
    ReleaseBatchDTO failedChecks = fixtureBatch();
    failedChecks.combinedChecks.passed = false;
    ReleaseBatchDTO otherManifest = fixtureBatch();
    otherManifest.localResolution = otherToken;
    EXPECT_NE(unknownChecks, failedChecks);
    // The two fixtureBatch() calls build separate but equal objects, so five entries collapse to
    // four.
    EXPECT_EQ(QSet<ReleaseBatchDTO>({fixtureBatch(), unknownChecks, failedChecks, otherManifest, fixtureBatch()}).size(),
              4);
    // Hashes are comparable only under the same seed, hence the 7 on both sides. One batch is
    // built in code and the other decoded from the file, so the hash must depend on values, not on
    // where they came from.
    EXPECT_EQ(qHash(fixtureBatch(), 7), qHash(json::decode<ReleaseBatchDTO>(fixture("release-batch.json")), 7));

    // The order of the task IDs is part of the value of a request, so b, a differs from a, b.
    EXPECT_NE((ReleaseBatchCreateRequest{.taskIDs = {u"b"_s, u"a"_s}}),
              (ReleaseBatchCreateRequest{.taskIDs = {u"a"_s, u"b"_s}}));
}

} // namespace
