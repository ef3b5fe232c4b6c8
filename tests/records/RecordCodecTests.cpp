/*
 * Exercises the codec that turns JSON bytes into records and back, guided by the field list that a
 * record declares in jsonFields. Small local records cover the kinds of field and some faulty
 * lists, while the task records with their fixtures cover realistic replies. Decoding is all or
 * nothing: it yields a whole record or throws a JSONDecodingError whose text names the key path.
 * Encoding follows the order of the field list, leaves out absent optionals and throws a
 * JSONEncodingError for a value that JSON or the enumeration's table cannot express. The parser
 * and its buffers belong to a thread, so the tests on concurrency and memory start threads of
 * their own.
 */
#include "RecordTestSupport.h"

#include "records/TaskDTO.h"
#include "records/TaskDetailDTO.h"
#include "records/TaskLiveStateDTO.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using namespace Qt::StringLiterals;
using corvane::testing::fixture;
using corvane::testing::RecordReplies;
using ::testing::UnorderedElementsAreArray;

namespace {

// A record with one field of every kind the codec maps.
struct SampleChild {
    QString id;
    // Gives a nested record something that can fail after its id was read, which is how a path
    // such as children[1].rank comes about.
    std::optional<qint64> rank;

    // Pairs a JSON key with a pointer to the member it fills. The choice between required and
    // optional decides what a missing or null key does: the first fails the decode, the second
    // leaves the member empty.
    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("id", &SampleChild::id), json::optional("rank", &SampleChild::rank)};
    }
    friend bool operator==(const SampleChild &, const SampleChild &) = default;
};

// The initialisers let a test name just the fields it cares about, as in {.name, .ratio}, and
// still get a record whose other fields can be encoded.
struct Sample {
    QString name;
    // A 64-bit integer and not a double, so that both ends of the range can be checked exactly.
    qint64 count = 0;
    double ratio = 0;
    bool active = false;
    TaskStatus status = TaskStatus::todo;
    std::optional<QString> note;
    std::optional<TaskStatus> previousStatus;
    std::optional<SampleChild> child;
    // Required, so an empty list has to be present as [] and a missing key is an error.
    QList<qint64> items;
    // Has three states: absent, present but empty, and filled. The first writes no key and the
    // second writes [], so they must not be folded into one.
    std::optional<QList<SampleChild>> children;

    // The order of this tuple is the order in which the keys are written, and one test compares
    // the encoded text with it. A new member of Sample needs an entry here, or the coverage check
    // turns false.
    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("name", &Sample::name),
            json::required("count", &Sample::count),
            json::required("ratio", &Sample::ratio),
            json::required("active", &Sample::active),
            json::required("status", &Sample::status),
            json::optional("note", &Sample::note),
            json::optional("previousStatus", &Sample::previousStatus),
            json::optional("child", &Sample::child),
            json::required("items", &Sample::items),
            json::optional("children", &Sample::children),
        };
    }
    // Compares the members one by one, so a field that the codec drops or mixes up makes a round
    // trip fail.
    friend bool operator==(const Sample &, const Sample &) = default;
};

// A record that keeps one value of its own beside what travels.
struct SampleWithLocalState {
    QString id;
    // Stays on this side: encoding skips it, and decoding leaves it at 0 even when the body has a
    // key of that name.
    int selection = 0;
    std::optional<QString> note;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("id", &SampleWithLocalState::id),
                          json::optional("note", &SampleWithLocalState::note)};
    }
    // Declares the member as left out on purpose. The coverage check accepts the record because
    // this list and jsonFields together name its three members; without this entry selection would
    // count as forgotten.
    static constexpr auto jsonOmittedMembers() { return std::tuple{&SampleWithLocalState::selection}; }
    friend bool operator==(const SampleWithLocalState &, const SampleWithLocalState &) = default;
};

// Records whose lists miss a member; only the coverage check looks at them.
struct MissingAMember {
    QString id;
    QString name;
    // Lists one of two members that share a type, so the gap cannot be found by looking at which
    // types occur.
    static constexpr auto jsonFields() { return std::tuple{json::required("id", &MissingAMember::id)}; }
};

// The forgotten member comes last and has a type that no listed member has, which makes it a
// different case from a gap between members of one type.
struct MissingATrailingMemberOfAnotherType {
    QString id;
    std::optional<QList<QString>> labels;
    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("id", &MissingATrailingMemberOfAnotherType::id)};
    }
};

// Two entries for two members, so a check that compares the counts alone would accept it. Both
// entries point at id, and name is left uncovered.
struct ListingAMemberTwice {
    QString id;
    QString name;
    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("id", &ListingAMemberTwice::id),
                          json::required("name", &ListingAMemberTwice::id)};
    }
};

// A list reply as the task service receives it.
struct TaskListReply {
    // The key becomes the first part of an error path, followed by the zero-based index of the
    // element, as in tasks[3].status.
    QList<TaskDTO> tasks;

    static constexpr auto jsonFields() { return std::tuple{json::required("tasks", &TaskListReply::tasks)}; }
};

// Decodes the body as a Sample and turns the outcome into text, so that a table can compare it
// with one expected string. A success returns a fixed marker instead of an empty text, which makes
// an unexpected success readable in the test output. Other exception types are not caught and end
// the test.
QString decodingFailure(const QByteArray &body)
{
    try {
        json::decode<Sample>(body);
    } catch (const JSONDecodingError &error) {
        return error.errorDescription();
    }
    return QStringLiteral("(decoded)");
}

// Parses with Qt's own reader, so the encoder is checked by something other than the codec's
// decoder. The object gives its keys back sorted, so the written order is lost, and text that does
// not parse gives an empty list.
QStringList keysOf(const QByteArray &encoded)
{
    return QJsonDocument::fromJson(encoded).object().keys();
}

// Sends a record out and back and expects an equal one. It proves that encoder and decoder agree
// with each other, not that the JSON is right, so callers also compare the record or the keys with
// fixed values.
template <typename T>
void expectRoundTrip(const T &decoded)
{
    const T again = json::decode<T>(json::encode(decoded));
    EXPECT_EQ(again, decoded);
    // Equal records must hash alike, or a QSet would keep both. The seed is fixed so that the two
    // results can be compared.
    EXPECT_EQ(qHash(again, 0), qHash(decoded, 0));
}

TEST(RecordCodecTest, RejectsATaskListWithOneUnknownStatusNamingTheKeyPath)
{
    RecordReplies replies;
    // One bad status fails the whole list rather than dropping the task. Index 3 is the fourth
    // task, as counting starts at zero.
    EXPECT_EQ(replies.decodingFailure<TaskListReply>(fixture("task-list-unknown-status.json")),
              QStringLiteral("tasks[3].status: unknown value \"blocked\""));
}

TEST(RecordCodecTest, DecodesNullOptionalsAsAbsentAndLeavesTheirKeysOutWhenEncoding)
{
    RecordReplies replies;
    const TaskDTO task = replies.get<TaskDTO>(fixture("task-summary-nulls.json"));

    // Fields that the expected record does not name have to come out at their defaults, which for
    // the optionals means empty.
    EXPECT_EQ(task, (TaskDTO{
                        .id = QStringLiteral("task-7"),
                        .title = QStringLiteral("Rename the billing screen"),
                        .status = TaskStatus::needsYou,
                        .executor = TaskExecutorDTO{.type = ExecutorType::human, .userId = QStringLiteral("u-2")},
                        .attentionRequired = true,
                        .validationStatus = QStringLiteral("not_applicable"),
                        .priority = QStringLiteral("normal"),
                        .createdAt = QStringLiteral("2025-04-01T08:00:00.000Z"),
                        .updatedAt = QStringLiteral("2025-04-02T08:00:00.000Z"),
                    }));
    const QByteArray encoded = json::encode(task);
    // Names the exact set of keys, so an absent optional written as null would appear as one key
    // too many.
    EXPECT_THAT(keysOf(encoded),
                UnorderedElementsAreArray({u"id"_s, u"title"_s, u"status"_s, u"executor"_s, u"attentionRequired"_s,
                                           u"validationStatus"_s, u"priority"_s, u"createdAt"_s, u"updatedAt"_s}));
    // The same rule one level down: the executor's empty name, email and avatar leave no keys in
    // the nested object.
    EXPECT_THAT(QJsonDocument::fromJson(encoded).object().value(u"executor"_s).toObject().keys(),
                UnorderedElementsAreArray({u"type"_s, u"userId"_s}));
    expectRoundTrip(task);
}

TEST(RecordCodecTest, DecodesAFullTaskDetailWithEveryEmbeddedRecord)
{
    RecordReplies replies;
    const TaskDetailDTO detail = replies.get<TaskDetailDTO>(fixture("task-detail-full.json"));

    // Used twice below, as the task's own repository and inside the first entry of repositories,
    // since the fixture repeats it in both places.
    const RepositorySummaryDTO web{.id = u"repo-1"_s, .name = u"web"_s, .fullName = u"acme/web"_s};
    // Fills the optional fields widely, down to records nested in lists, so a wrong key anywhere
    // shows as a difference. The second repository and the second check leave several fields out,
    // which covers the absent case within the same lists. A taskNumber that passed through a
    // double would come out as 9007199254740992, one too small.
    const TaskDetailDTO expected{
        .id = u"task-42"_s,
        .taskNumber = 9007199254740993, // above 2^53: kept exactly
        .identifier = u"COR-42"_s,
        .title = u"Add CSV export"_s,
        .description = u"Export the task list as \"CSV\".\nOne row per task."_s,
        .originalRequest = u"Can we get a CSV export?"_s,
        .status = TaskStatus::readyForReview,
        .executionOwner = u"local"_s,
        .executionProvider = LocalExecutionProviderKind::claude,
        .codexThreadId = u"thread-1"_s,
        .phase = u"review"_s,
        .goal = ProjectRelationshipSummaryDTO{.id = u"goal-1"_s, .name = u"Reporting"_s},
        .idea = TaskRelationshipSummaryDTO{.id = u"idea-3"_s, .title = u"Exports"_s},
        .revertSource =
            TaskRevertSourceDTO{
                .task = TaskRevertSourceDTO::OriginalTask{.id = u"task-40"_s, .title = u"Old export"_s,
                                                          .identifier = u"COR-40"_s},
                .pullRequest = TaskRevertSourceDTO::OriginalPullRequest{
                    .number = 17, .url = u"https://github.com/acme/web/pull/17"_s}},
        .repository = web,
        .repositories =
            QList<TaskDetailRepositoryDTO>{
                {.taskRepositoryId = u"tr-1"_s,
                 .repository = web,
                 .primary = true,
                 .changed = true,
                 .changedFiles = QList<QString>{u"src/export.ts"_s, u"src/export.test.ts"_s},
                 .whatChanged = u"Adds the exporter."_s,
                 .finalization = TaskDetailRepositoryFinalizationDTO{.state = u"completed"_s},
                 .pullRequest =
                     TaskDetailRepositoryPullRequestDTO{
                         .reviewId = u"rev-1"_s,
                         .number = 18,
                         .url = u"https://github.com/acme/web/pull/18"_s,
                         .state = u"open"_s,
                         .headSha = u"abc123"_s,
                         .patch = u"diff --git a/x b/x\n"_s,
                         .notPushedToGithub = false,
                         .branchOnly = false,
                         .headBranch = u"corvane/task-42"_s,
                         .headRepository = u"acme/web"_s,
                         .baseSha = u"def456"_s,
                         .baseBranch = u"main"_s,
                     }},
                {.repository = RepositorySummaryDTO{.id = u"repo-2"_s, .name = u"api"_s, .fullName = u"acme/api"_s},
                 .primary = false,
                 .pullRequest =
                     TaskDetailRepositoryPullRequestDTO{
                         .reviewId = u"task_branch_9"_s,
                         .number = 0,
                         .state = u"branch"_s,
                         .headSha = u"fff000"_s,
                         .headBranch = u"corvane/task-42-api"_s,
                     }},
            },
        .executor = TaskExecutorDTO{.type = ExecutorType::human,
                                    .userId = u"u-1"_s,
                                    .displayName = u"Ada"_s,
                                    .email = u"ada@example.com"_s,
                                    .avatarUrl = u"https://example.com/ada.png"_s},
        .progress = TaskDetailProgressDTO{.summary = u"Tests pass."_s},
        .whatChanged = u"Adds CSV export."_s,
        .pullRequest =
            TaskDetailPullRequestDTO{
                .reviewId = u"rev-1"_s,
                .number = 18,
                .url = u"https://github.com/acme/web/pull/18"_s,
                .state = u"open"_s,
                .headSha = u"abc123"_s,
                .headBranch = u"corvane/task-42"_s,
                .headRepository = u"acme/web"_s,
                .baseSha = u"def456"_s,
                .baseBranch = u"main"_s,
            },
        .needsUser = TaskNeedsUserDTO{.type = u"finalization"_s, .message = u"Review the pull request."_s},
        .checks =
            {
                {.name = u"unit tests"_s, .status = TaskDetailCheckStatus::passed, .exitCode = 0, .output = u"42 passed"_s},
                {.name = u"mac build"_s,
                 .status = TaskDetailCheckStatus::requiresMacValidation,
                 .requiresMacValidation = true},
            },
        .activity =
            {
                {.id = u"act-1"_s,
                 .type = u"task_created"_s,
                 .message = u"Created the task"_s,
                 .createdAt = u"2025-05-01T10:00:00Z"_s,
                 .actor = TaskActivityActorDTO{.type = u"user"_s,
                                               .userId = u"u-1"_s,
                                               .displayName = u"Ada"_s,
                                               .email = u"ada@example.com"_s},
                 .subject = TaskActivityActorDTO{.type = u"agent"_s, .displayName = u"Corvane"_s},
                 .pullRequestNumber = 18,
                 .details = TaskActivityDiagnosticsDTO{.detail = u"Ran the tests"_s,
                                                       .command = u"npm test"_s,
                                                       .rawOutput = u"ok"_s,
                                                       .exitCode = 0}},
            },
        .preview =
            TaskPreviewDTO{
                .provider = u"vercel"_s,
                .url = u"https://preview.example.com"_s,
                .status = u"ready"_s,
                .providerState = u"READY"_s,
                .deploymentId = u"dpl-1"_s,
                .adminUrl = u"https://vercel.com/acme/web/dpl-1"_s,
            },
        .createdAt = u"2025-05-01T10:00:00Z"_s,
        .updatedAt = u"2025-05-02T11:30:00.250Z"_s,
    };
    EXPECT_EQ(detail, expected);
    EXPECT_TRUE(detail.isLocal());
    // Covers the encoder for the nested records as well, which the comparison above does not
    // reach.
    expectRoundTrip(detail);
}

TEST(RecordCodecTest, DecodesTheLiveStateAndRoundTripsIt)
{
    RecordReplies replies;
    const TaskLiveStateDTO live = replies.get<TaskLiveStateDTO>(fixture("task-live-state.json"));

    EXPECT_EQ(live, (TaskLiveStateDTO{
                        .id = u"task-42"_s,
                        .status = TaskStatus::working,
                        .stage = u"testing"_s,
                        .updatedAt = u"2025-05-02T11:30:00Z"_s,
                        .version = u"v17"_s,
                        .checks = {.state = TaskLiveCheckState::pending, .count = 3},
                        .actionNeeded = {.required = false},
                        .preview = TaskLivePreviewDTO{.status = u"building"_s,
                                                      .url = u"https://preview.example.com"_s,
                                                      .expiresAt = u"2025-05-09T11:30:00Z"_s,
                                                      .updatedAt = u"2025-05-02T11:29:00Z"_s},
                    }));
    // Comparing the whole object shows that required is its sole key, so the unset members of
    // actionNeeded were left out. The false value is written, since it is a value and not an
    // absence.
    EXPECT_EQ(QJsonDocument::fromJson(json::encode(live)).object().value(u"actionNeeded"_s).toObject(),
              (QJsonObject{{u"required"_s, false}}));
    EXPECT_FALSE(keysOf(json::encode(live)).contains(u"pullRequest"_s));
    expectRoundTrip(live);
}

TEST(RecordCodecTest, FailsTheWholeValueAndNamesTheKeyPath)
{
    // The starting point for the table. The unknown key holds a nested object with a list and a
    // null, so skipping it means skipping a whole subtree.
    const QByteArray valid =
        R"({"name":"n","count":1,"ratio":0.5,"active":true,"status":"todo","items":[1,2],"extra":{"ignored":[null]}})";
    // Stops the test on failure, because rows that expect errors say little if a valid body is
    // refused too.
    ASSERT_EQ(decodingFailure(valid), u"(decoded)"_s);

    // The integer rows sit right at the edges: 9223372036854775808 is one above the largest
    // qint64, -9223372036854775809 is one below the smallest, and 18446744073709551616 is 2^64,
    // one past the unsigned range. A wrong type is reported before a range problem, so 1e400 under
    // note reads as expected text. An outlier under an unknown key is tolerated, but it does not
    // excuse broken syntax: with 0. or 01 after it, the body is still not valid JSON.
    const struct {
        // A std::string because one row builds its number at run time: a 1 followed by 400 zeros
        // is 10^400, while a double ends near 1.8 times 10^308.
        std::string body;
        // Matched whole, from the key path on. Two kinds of failure carry no path: invalid JSON,
        // and a body whose top value is a list where an object is expected.
        const char16_t *message;
    } cases[] = {
        {R"({"count":1,"ratio":0,"active":true,"status":"todo","items":[]})", u"name: required key is missing"},
        {R"({"name":null,"count":1,"ratio":0,"active":true,"status":"todo","items":[]})",
         u"name: required value is null"},
        {R"({"name":"n","count":1,"ratio":0,"active":true,"status":"todo","items":[],"note":7})",
         u"note: expected text, found an integer"},
        {R"({"name":"n","count":true,"ratio":0,"active":true,"status":"todo","items":[]})",
         u"count: expected an integer, found true"},
        {R"({"name":"n","count":1.5,"ratio":0,"active":true,"status":"todo","items":[]})",
         u"count: expected an integer, found a number with a fraction"},
        {R"({"name":"n","count":9223372036854775808,"ratio":0,"active":true,"status":"todo","items":[]})",
         u"count: integer out of the 64-bit range"},
        {R"({"name":"n","count":-9223372036854775809,"ratio":0,"active":true,"status":"todo","items":[]})",
         u"count: integer out of the 64-bit range"},
        {R"({"name":"n","count":18446744073709551616,"ratio":0,"active":true,"status":"todo","items":[]})",
         u"count: integer out of the 64-bit range"},
        {R"({"name":"n","count":1e400,"ratio":0,"active":true,"status":"todo","items":[]})",
         u"count: expected an integer, found a number beyond the range of a double"},
        {R"({"name":"n","count":1,"ratio":-1e400,"active":true,"status":"todo","items":[]})",
         u"ratio: number beyond the range of a double"},
        {R"({"name":"n","count":1,"ratio":1)" + std::string(400, '0') + R"(,"active":true,"status":"todo","items":[]})",
         u"ratio: number beyond the range of a double"},
        {R"({"name":"n","count":1,"ratio":0,"active":true,"status":"todo","items":[],"note":1e400})",
         u"note: expected text, found a number beyond the range of a double"},
        {R"({"name":"n","count":1,"ratio":0,"active":true,"status":"todo","items":[1,-99999999999999999999]})",
         u"items[1]: integer out of the 64-bit range"},
        {R"({"name":"n","count":1,"ratio":0,"active":true,"status":"todo","items":[],"extra":[1e400,0.]})",
         u"The data couldn't be read because it isn't valid JSON."},
        {R"({"name":"n","count":1,"ratio":0,"active":true,"status":"todo","items":[],"extra":[1e400,01]})",
         u"The data couldn't be read because it isn't valid JSON."},
        {R"({"name":"n","count":1,"ratio":"0.5","active":true,"status":"todo","items":[]})",
         u"ratio: expected a number, found text"},
        {R"({"name":"n","count":1,"ratio":0,"active":1,"status":"todo","items":[]})",
         u"active: expected a Boolean, found an integer"},
        {R"({"name":"n","count":1,"ratio":0,"active":true,"status":"NEEDS_YOU","items":[]})",
         u"status: unknown value \"NEEDS_YOU\""},
        {R"({"name":"n","count":1,"ratio":0,"active":true,"status":" needs_you","items":[]})",
         u"status: unknown value \" needs_you\""},
        {R"({"name":"n","count":1,"ratio":0,"active":true,"status":"todo","items":[],"previousStatus":"blocked"})",
         u"previousStatus: unknown value \"blocked\""},
        {R"({"name":"n","count":1,"ratio":0,"active":true,"status":"todo","items":[],"child":{"rank":1}})",
         u"child.id: required key is missing"},
        {R"({"name":"n","count":1,"ratio":0,"active":true,"status":"todo","items":[1,"2"]})",
         u"items[1]: expected an integer, found text"},
        {R"({"name":"n","count":1,"ratio":0,"active":true,"status":"todo","items":{}})",
         u"items: expected a list, found an object"},
        {R"({"name":"n","count":1,"ratio":0,"active":true,"status":"todo","items":[],"children":[{"id":"a"},{"id":"b","rank":"high"}]})",
         u"children[1].rank: expected an integer, found text"},
        {R"([{"name":"n"}])", u"expected an object, found a list"},
        {R"({"name":"n",)", u"The data couldn't be read because it isn't valid JSON."},
        {"", u"The data couldn't be read because it isn't valid JSON."},
    };
    for (const auto &entry : cases) {
        // Prints the body with a failure, as the rows have no names and share one expectation.
        SCOPED_TRACE(entry.body);
        EXPECT_EQ(decodingFailure(QByteArray::fromStdString(entry.body)), QString::fromUtf16(entry.message));
    }
}

TEST(RecordCodecTest, IgnoresNumbersBeyondTheParsersRangeUnderKeysTheRecordDoesNotName)
{
    // The same fields as the body with outliers, so the two must decode to equal records if the
    // outliers leave no trace.
    const QByteArray plain = R"({"name":"n","count":1,"ratio":0.5,"active":true,"status":"todo","items":[2]})";
    const Sample expected = json::decode<Sample>(plain);
    // The outliers stand between known keys, after them and inside a nested list, so decoding has
    // to carry on correctly past each place. They cover a long integer, exponents that are too
    // large in both signs, and 1.5e-400, which is too small for a double and not too large.
    const QByteArray withOutliers =
        R"({"name":"n","big":-123456789012345678901234567890,"count":1,"ratio":0.5,"huge":1e400,)"
        R"("active":true,"status":"todo","items":[2],"more":{"list":[18446744073709551616,-1E+999,1.5e-400]}})";
    EXPECT_EQ(json::decode<Sample>(withOutliers), expected);

    RecordReplies replies;
    const QByteArray task = fixture("task-summary-nulls.json");
    // Cuts the fixture at its last closing brace and adds one more member before closing it again.
    // This works because the fixture is an object that already has members; an empty one would get
    // a stray comma.
    const QByteArray taskWithOutlier = task.left(task.lastIndexOf('}')) + R"(,"score":1e400})";
    EXPECT_EQ(replies.get<TaskDTO>(taskWithOutlier), json::decode<TaskDTO>(task));
}

TEST(RecordCodecTest, ReadsLongIntegersAsNumbersWhenAnotherNumberIsOutOfRange)
{
    // Integers beyond 64 bits are held as doubles where a number is declared,
    // and an unsigned 64-bit value beside an out-of-range one keeps its value.
    const Sample sample = json::decode<Sample>(
        R"({"name":"n","count":1,"ratio":123456789012345678901234567890,"active":true,"status":"todo",)"
        R"("items":[],"children":[{"id":"a"}],"x":[1e400,18446744073709551615,18446744073709551614]})");
    // An exact comparison is right here: the decoded text has to round to the same double as the
    // literal.
    EXPECT_EQ(sample.ratio, 123456789012345678901234567890.0);

    // Here the declared field itself holds 2^64 - 1 while the outlier sits under an unknown key. A
    // double cannot hold that integer exactly, so both sides of the comparison round to 2^64.
    const Sample largest = json::decode<Sample>(
        R"({"name":"n","count":1,"ratio":18446744073709551615,"active":true,"status":"todo","items":[],)"
        R"("x":-1e400})");
    EXPECT_EQ(largest.ratio, 18446744073709551615.0);
}

TEST(RecordCodecTest, KeepsSixtyFourBitIntegersAndWritesTextItself)
{
    const Sample sample = json::decode<Sample>(
        R"({"name":"a \"quoted\" \\ name\nwith é, 🦀 and \u0001","count":-9223372036854775808,"ratio":5,)"
        R"("active":false,"status":"ready_for_review","items":[9223372036854775807,0],"children":[]})");

    EXPECT_EQ(sample.name, QStringLiteral("a \"quoted\" \\ name\nwith é, 🦀 and \u0001"));
    EXPECT_EQ(sample.count, std::numeric_limits<qint64>::min());
    EXPECT_EQ(sample.ratio, 5.0);
    // The largest value is the telling one: a detour through a double would turn
    // 9223372036854775807 into 2^63, which no longer fits. The smallest is a power of two and
    // would survive such a detour.
    EXPECT_EQ(sample.items, (QList<qint64>{std::numeric_limits<qint64>::max(), 0}));
    // Declared order, absent optionals left out, the empty list kept.
    EXPECT_EQ(json::encode(sample),
              QByteArray(R"({"name":"a \"quoted\" \\ name\nwith é, 🦀 and \u0001","count":-9223372036854775808,)"
                         R"("ratio":5,"active":false,"status":"ready_for_review","items":[9223372036854775807,0],)"
                         R"("children":[]})"));
    expectRoundTrip(sample);
}

TEST(RecordCodecTest, ChecksThatAFieldListNamesEveryMemberOnce)
{
    EXPECT_TRUE(json::detail::fieldListCoversMembers<Sample>());
    EXPECT_TRUE(json::detail::fieldListCoversMembers<SampleChild>());
    EXPECT_TRUE(json::detail::fieldListCoversMembers<TaskDetailDTO>());
    // True even though jsonFields skips selection, because the omitted list accounts for it.
    EXPECT_TRUE(json::detail::fieldListCoversMembers<SampleWithLocalState>());
    // The faulty records are checked through the function's result, so the test can state that the
    // answer is false while the records themselves still compile.
    EXPECT_FALSE(json::detail::fieldListCoversMembers<MissingAMember>());
    EXPECT_FALSE(json::detail::fieldListCoversMembers<MissingATrailingMemberOfAnotherType>());
    EXPECT_FALSE(json::detail::fieldListCoversMembers<ListingAMemberTwice>());
    EXPECT_TRUE(json::detail::keysAreDistinct(json::detail::FieldTable<Sample>::keys));
    // The repeated keys are first and third, so comparing neighbours alone would miss them.
    EXPECT_FALSE(json::detail::keysAreDistinct(std::array<std::string_view, 3>{"id", "name", "id"}));
}

TEST(RecordCodecTest, LeavesAnOmittedMemberOffTheWire)
{
    const SampleWithLocalState sample{.id = u"a"_s, .selection = 3};
    // Two absences with different causes: selection is left off although it holds 3, and note is
    // left off because it is empty.
    EXPECT_EQ(json::encode(sample), QByteArray(R"({"id":"a"})"));
    // A selection key in the body is treated like an unknown key. It causes no error, and the
    // member keeps its initial 0 instead of taking the 3.
    EXPECT_EQ(json::decode<SampleWithLocalState>(R"({"id":"a","selection":3})"), (SampleWithLocalState{.id = u"a"_s}));
}

TEST(RecordCodecTest, RefusesToEncodeANumberThatIsNotFinite)
{
    // JSON has no way to write infinity. The other fields can be encoded, so ratio is the sole
    // reason to throw.
    const Sample sample{.name = u"n"_s, .ratio = std::numeric_limits<double>::infinity()};
    EXPECT_THROW(json::encode(sample), JSONEncodingError);
}

TEST(RecordCodecTest, RefusesToEncodeAnEnumerationValueOutsideItsTable)
{
    // The cast makes a value that has no entry in the wire table, as could happen with a number
    // that was converted without a check.
    const auto unknown = static_cast<TaskStatus>(99);
    // One row puts the value in the required field and one in the optional field, since both have
    // to refuse it.
    const Sample cases[] = {
        {.name = u"n"_s, .status = unknown},
        {.name = u"n"_s, .previousStatus = unknown},
    };
    for (const Sample &sample : cases) {
        // A try block and not EXPECT_THROW, because the message is checked as well. ADD_FAILURE is
        // reached when nothing was thrown.
        try {
            json::encode(sample);
            ADD_FAILURE() << "encoded";
        } catch (const JSONEncodingError &error) {
            EXPECT_EQ(error.errorDescription(),
                      u"An enumeration value (99) has no wire value and cannot be written as JSON."_s);
        }
    }
    // The same value deep inside a list of records ends the whole encoding, so no partial list is
    // returned.
    EXPECT_THROW(json::encode(QList<TaskStatusUpdateDTO>{{.id = u"a"_s, .status = unknown}}), JSONEncodingError);
}

TEST(RecordCodecTest, ComparesAndHashesEveryField)
{
    const TaskDTO task = json::decode<TaskDTO>(fixture("task-summary-nulls.json"));
    TaskDTO newer = task;
    // Changes a single field that has nothing to do with identity, which is enough to make the
    // records unequal.
    newer.updatedAt = u"2025-04-03T08:00:00.000Z"_s;

    // Same list item, not an equal record.
    EXPECT_EQ(newer.id, task.id);
    EXPECT_NE(newer, task);
    // Three records go in and two stay: the second decode equals the first and merges with it,
    // while newer remains apart. This needs equality and hash to agree, since a set looks up by
    // hash first.
    EXPECT_EQ(QSet<TaskDTO>({task, json::decode<TaskDTO>(fixture("task-summary-nulls.json")), newer}).size(), 2);

    TaskDetailDTO withoutRepositories = json::decode<TaskDetailDTO>(fixture("task-detail-full.json"));
    // Absent here and empty in the copy below. Both hold no repositories, yet they mean different
    // things on the wire and must stay distinct.
    withoutRepositories.repositories.reset();
    TaskDetailDTO withNoRepositories = withoutRepositories;
    withNoRepositories.repositories = QList<TaskDetailRepositoryDTO>{};
    EXPECT_NE(withoutRepositories, withNoRepositories);
    // Unequal values may share a hash in general, so this expects more than the contract of a
    // hash. It pins that the presence of the list goes into the result.
    EXPECT_NE(qHash(withoutRepositories, 0), qHash(withNoRepositories, 0));
}

TEST(RecordCodecTest, DecodesOnSeveralThreadsAtOnce)
{
    // Parsers are per thread; replies decoded side by side must not mix.
    const QByteArray detailBody = fixture("task-detail-full.json");
    const QByteArray liveBody = fixture("task-live-state.json");
    // Both expected records are decoded before the threads start and are then just read, so they
    // can be shared without a lock.
    const TaskDetailDTO detail = json::decode<TaskDetailDTO>(detailBody);
    const TaskLiveStateDTO live = json::decode<TaskLiveStateDTO>(liveBody);
    // One slot per thread, so the counters need no lock either. The result is checked after the
    // threads have ended, which keeps the expectation on the main thread.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        // The loop variable is captured by value, because it moves on while the thread is running.
        // The rest is captured by reference and stays alive until the joins below.
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 200; ++round) {
                // Threads 1 and 3 decode the detail and threads 0 and 2 the live state, so two
                // different record types are parsed side by side.
                const bool same = thread % 2 ? json::decode<TaskDetailDTO>(detailBody) == detail
                                             : json::decode<TaskLiveStateDTO>(liveBody) == live;
                mismatches[thread] += same ? 0 : 1;
            }
        });
    }
    // The joins come before the counters are read and before the captured locals go away.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(RecordCodecTest, ReleasesTheParsersBuffersAfterALargeReply)
{
    // On a thread of its own, so that the parser starts empty.
    std::size_t afterLarge = 0;
    // Filled inside the thread, because the capacity belongs to the parser of the thread that
    // asks; the main thread would see its own parser instead.
    std::size_t afterSmall = 0;
    std::thread([&] {
        // Builds a valid body of exactly the given size by padding a key that Sample does not
        // name. The opening takes 78 bytes and the closing quote and brace take 2, so a size of
        // 1000 gets 920 filler characters. The size has to be at least 80 for this to hold.
        const auto replyOfSize = [](std::size_t size) {
            QByteArray body = R"({"name":"n","count":1,"ratio":0,"active":true,"status":"todo","items":[],"x":")";
            body.append(QByteArray(qsizetype(size) - body.size() - 2, 'x')).append("\"}");
            return body;
        };
        // Three times the limit, so the buffers must grow beyond what may be kept, and the reading
        // after it shows whether they were given back.
        json::decode<Sample>(replyOfSize(3 * json::detail::retainedParserCapacity));
        afterLarge = json::detail::threadParserCapacity();
        // Half the limit, which may be kept. It runs after the large reply, so it also shows that
        // the parser works again once its buffers were released.
        json::decode<Sample>(replyOfSize(json::detail::retainedParserCapacity / 2));
        afterSmall = json::detail::threadParserCapacity();
    }).join();
    // An upper bound and not an exact size, since how much is kept below the limit is left open.
    EXPECT_LE(afterLarge, json::detail::retainedParserCapacity);
    // A reply of ordinary size still leaves its buffers for the next one.
    EXPECT_GE(afterSmall, json::detail::retainedParserCapacity / 2);
}

TEST(RecordCodecTest, DecodesAListAtTheTopOfTheReply)
{
    RecordReplies replies;
    const auto updates = replies.get<QList<TaskStatusUpdateDTO>>(
        R"([{"id":"a","status":"done","updatedAt":"t1"},{"id":"b","status":"archived","updatedAt":"t2"}])");
    EXPECT_EQ(updates, (QList<TaskStatusUpdateDTO>{{.id = u"a"_s, .status = TaskStatus::done, .updatedAt = u"t1"_s},
                                                   {.id = u"b"_s, .status = TaskStatus::archived, .updatedAt = u"t2"_s}}));
    // The path starts with the index, as a list at the top has no key in front of it. The first
    // element is valid and is still not returned, because the second one fails the whole reply.
    EXPECT_EQ(replies.decodingFailure<QList<TaskStatusUpdateDTO>>(R"([{"id":"a","status":"done","updatedAt":"t1"},{}])"),
              u"[1].id: required key is missing"_s);
}

TEST(RecordCodecTest, ReplacesBytesThatAreNotUTF8InTheirTextOnly)
{
    RecordReplies replies;
    // A stray byte, a sequence cut short by the closing quote, an encoded surrogate.
    const auto updates = replies.get<QList<TaskStatusUpdateDTO>>(
        "[{\"id\":\"a\xff\",\"status\":\"done\",\"updatedAt\":\"t\xc3\"},"
        "{\"id\":\"b\",\"status\":\"todo\",\"updatedAt\":\"\xed\xa0\x80\"},"
        "{\"id\":\"c\",\"status\":\"todo\",\"updatedAt\":\"t3\"}]");
    // Stops the test on a wrong size, as the lines below index into the list.
    ASSERT_EQ(updates.size(), 3);
    EXPECT_EQ(updates[0].id, u"a\uFFFD"_s);
    // The byte C3 announces a second byte, but the next one is the closing quote. The quote must
    // not be swallowed as part of the character, or the text would run on into the following keys.
    EXPECT_EQ(updates[0].updatedAt, u"t\uFFFD"_s);
    // The next check is also true for an empty text, so this one rules that out. Together they
    // require at least one replacement character and nothing else, without fixing how many the
    // three bytes turn into.
    EXPECT_FALSE(updates[1].updatedAt.isEmpty());
    EXPECT_TRUE(std::all_of(updates[1].updatedAt.cbegin(), updates[1].updatedAt.cend(),
                            [](QChar c) { return c == QChar::ReplacementCharacter; }));
    EXPECT_EQ(updates[2].updatedAt, u"t3"_s);
    // Outside a text, such a byte still spoils the reply.
    EXPECT_FALSE(replies.decodingFailure<QList<TaskStatusUpdateDTO>>("[\xff]").isEmpty());
}

TEST(RecordCodecTest, RejectsMissingOrNullSummariesOfTheLiveState)
{
    // Parsed once with Qt's reader, so that a row can swap a single key of an otherwise valid
    // reply.
    const QJsonObject live = QJsonDocument::fromJson(fixture("task-live-state.json")).object();
    // The rows for pullRequest and preview show that an optional record is optional as a whole:
    // once its key is present, its own required keys must be there too, and the path leads into
    // it.
    const struct {
        const char16_t *key;
        QJsonValue value; // undefined: the key is removed
        const char16_t *message;
    } cases[] = {
        {u"checks", QJsonValue::Undefined, u"checks: required key is missing"},
        {u"actionNeeded", QJsonValue::Null, u"actionNeeded: required value is null"},
        {u"checks", QJsonObject{{u"state"_s, u"skipped"_s}, {u"count"_s, 0}}, u"checks.state: unknown value \"skipped\""},
        {u"pullRequest", QJsonObject{{u"number"_s, 3}}, u"pullRequest.url: required key is missing"},
        {u"preview", QJsonObject{{u"updatedAt"_s, u"t"_s}}, u"preview.status: required key is missing"},
        {u"status", u"blocked"_s, u"status: unknown value \"blocked\""},
    };
    for (const auto &entry : cases) {
        // A fresh copy per row, so that the change of one row does not carry over to the next.
        QJsonObject body = live;
        if (entry.value.isUndefined())
            body.remove(QString::fromUtf16(entry.key));
        else
            body.insert(QString::fromUtf16(entry.key), entry.value);
        SCOPED_TRACE(QJsonDocument(body).toJson().toStdString());
        try {
            json::decode<TaskLiveStateDTO>(QJsonDocument(body).toJson());
            // Reached when the body decodes after all; without it, a reply that was wrongly
            // accepted would pass unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const JSONDecodingError &error) {
            EXPECT_EQ(error.errorDescription(), QString::fromUtf16(entry.message));
        }
    }
}

} // namespace
