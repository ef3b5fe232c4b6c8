/*
 * Checks how task records cross the JSON boundary: enumeration texts, the creation request and the
 * source context it may carry. Requests are encoded to bytes and parsed back as plain JSON
 * objects, while literal bodies go through decoded(), which turns a decoding error into an empty
 * optional. Decoding keeps the ids as they came; tidying them is the separate step normalized().
 * The tests use no fixture and share no state.
 */
#include "TaskServiceTestSupport.h"

#include "core/JSONCodec.h"
#include "features/tasks/TaskEditRequests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;

namespace {

// Only JSONDecodingError becomes an empty result. Another exception escapes and fails the test, so
// a crash in a codec cannot pass for a refused body.
template <typename T>
std::optional<T> decoded(const char *body)
{
    try {
        return JSONCodec<T>::decode(QByteArrayView(body));
    } catch (const JSONDecodingError &) {
        return std::nullopt;
    }
}

TEST(TaskServiceEnumerationTest, WireTextsParseOnlyExactly)
{
    EXPECT_EQ(fromWireValue<TaskOwnershipFilter>(u"assigned_to_me"), TaskOwnershipFilter::assignedToMe);
    EXPECT_EQ(fromWireValue<TaskHandoffAction>(u"hand_back"), TaskHandoffAction::handBack);
    EXPECT_EQ(fromWireValue<TaskInlineEditField>(u"goalId"), TaskInlineEditField::goalId);
    // Each text misses "assigned_to_me" by one property: its case, its word separator, a space
    // before or after, or having no text at all.
    for (const QStringView text : {u"Assigned_To_Me", u"assignedToMe", u" assigned_to_me", u"assigned_to_me ", u""})
        EXPECT_FALSE(fromWireValue<TaskOwnershipFilter>(text)) << text.toString().toStdString();
    // This field is camel case on the wire while the filters use underscores, so no single
    // conversion rule can replace the texts given per enumerator.
    EXPECT_FALSE(fromWireValue<TaskInlineEditField>(u"goal_id"));

    // ElementsAre compares the order too, so moving an enumerator breaks this as surely as
    // removing one.
    EXPECT_THAT(allCases<TaskOwnershipFilter>(),
                ElementsAre(TaskOwnershipFilter::all, TaskOwnershipFilter::assignedToMe, TaskOwnershipFilter::createdByMe));
    EXPECT_THAT(allCases<TaskExecutionOwner>(), ElementsAre(TaskExecutionOwner::cloud, TaskExecutionOwner::local));

    EXPECT_EQ(decoded<TaskHandoffRequest>(R"({"action":"take_over"})"),
              TaskHandoffRequest{.action = TaskHandoffAction::takeOver});
    EXPECT_FALSE(decoded<TaskHandoffRequest>(R"({"action":"takeOver"})"));
    EXPECT_FALSE(decoded<TaskHandoffRequest>(R"({"action":"take over"})"));
}

TEST(TaskCreateRequestTest, NormalizesTheAdditionalRepositoriesItSends)
{
    struct Case {
        QStringList given;
        QStringList sent;
    };
    // With "a" as the main repository, c, a, b, c loses "a" and the second "c" and is sorted to b,
    // c. The last case shows that an empty id counts as an id: two of them collapse into one,
    // which sorts first, and "A" comes before "z".
    const QList<Case> cases{
        {{u"c"_s, u"a"_s, u"b"_s, u"c"_s}, {u"b"_s, u"c"_s}},
        {{u"a"_s}, {}},
        {{}, {}},
        {{u"z"_s, u""_s, u"A"_s, u""_s}, {u""_s, u"A"_s, u"z"_s}},
    };
    for (const Case &c : cases) {
        const TaskCreateRequest request{.repositoryConnectionId = u"a"_s, .additionalRepositoryConnectionIds = c.given};
        EXPECT_EQ(request.normalized().additionalRepositoryConnectionIds, c.sent) << c.given.join(u',').toStdString();
    }
}

TEST(TaskCreateRequestTest, ReadsMissingChoicesAsTheirDefaultsAndKeepsTheIdsAsTheyCame)
{
    // The explicit null for executionOwner must read like an absent key, leaving the same default
    // as the record built below.
    const std::optional<TaskCreateRequest> minimal = decoded<TaskCreateRequest>(
        R"({"title":"T","description":"","repositoryConnectionId":"r","executorType":"human","executionOwner":null})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(*minimal, (TaskCreateRequest{.title = u"T"_s,
                                           .description = u""_s,
                                           .repositoryConnectionId = u"r"_s,
                                           .executorType = ExecutorType::human}));

    // The main repository and the repeated "b" survive in their order, because decoding does not
    // normalize.
    const std::optional<TaskCreateRequest> kept = decoded<TaskCreateRequest>(
        R"({"title":"T","description":"D","repositoryConnectionId":"r","executorType":"corvane",)"
        R"("additionalRepositoryConnectionIds":["r","b","a","b"],"metadata":{"ignored":true}})");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->additionalRepositoryConnectionIds, (QStringList{u"r"_s, u"b"_s, u"a"_s, u"b"_s}));

    // In turn these lack executorType, name the execution mode "fast", and lack description, which
    // is required although it may be empty.
    for (const char *body : {
             R"({"title":"T","description":"","repositoryConnectionId":"r"})",
             R"({"title":"T","description":"","repositoryConnectionId":"r","executorType":"corvane","executionMode":"fast"})",
             R"({"title":"T","repositoryConnectionId":"r","executorType":"corvane"})",
         }) {
        EXPECT_FALSE(decoded<TaskCreateRequest>(body)) << body;
    }
}

TEST(TaskCreateRequestTest, WritesTheSourceTwiceOrNotAtAll)
{
    TaskCreateRequest request{.title = u"T"_s, .repositoryConnectionId = u"r"_s};
    const QJsonObject without = QJsonDocument::fromJson(JSONCodec<TaskCreateRequest>::encode(request)).object();
    EXPECT_FALSE(without.contains(u"source"_s));
    EXPECT_FALSE(without.contains(u"metadata"_s));
    for (const QString &key : {u"model"_s, u"executorUserId"_s, u"goalId"_s, u"ideaId"_s, u"executionTargetId"_s})
        EXPECT_FALSE(without.contains(key)) << key.toStdString();
    // Unlike the optional keys above, an empty list is still written, as [].
    EXPECT_EQ(without.value(u"additionalRepositoryConnectionIds"_s), QJsonArray());

    request.source = TaskSourceContext{.type = u"codebase_question"_s,
                                       .question = u"Q"_s,
                                       .answer = u"A"_s,
                                       .references = {TaskSourceReference{.path = u"p"_s, .startLine = 3}}};
    const QJsonObject with = QJsonDocument::fromJson(JSONCodec<TaskCreateRequest>::encode(request)).object();
    EXPECT_EQ(with.value(u"source"_s).toObject(),
              jsonObject(R"({"type":"codebase_question","question":"Q","answer":"A","references":[{"path":"p","startLine":3}]})"));
    // The metadata object holds the source and nothing else, equal to the top-level copy.
    EXPECT_EQ(with.value(u"metadata"_s).toObject(), (QJsonObject{{u"source"_s, with.value(u"source"_s)}}));

    EXPECT_EQ(decoded<TaskSourceContext>(R"({"type":"t","question":"q","answer":"a","references":[]})"),
              (TaskSourceContext{.type = u"t"_s, .question = u"q"_s, .answer = u"a"_s}));
    // An empty references list is accepted above, but leaving the key out is not.
    EXPECT_FALSE(decoded<TaskSourceContext>(R"({"type":"t","question":"q","answer":"a"})"));
    EXPECT_FALSE(decoded<TaskSourceReference>(R"({"path":"p","startLine":"3"})"));
}

} // namespace
