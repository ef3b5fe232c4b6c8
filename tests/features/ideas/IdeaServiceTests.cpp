#include "IdeasTestSupport.h"

#include "core/APIClient.h"
#include "core/APIError.h"
#include "features/ideas/IdeaService.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <functional>

namespace corvane::testing {
namespace {

// The idea service on the loopback fake through the real REST client.
class IdeaServiceTest : public ::testing::Test {
protected:
    FakeService service;
    QNetworkAccessManager network;
    FakeTaskSession session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    IdeaService ideas{client};
};

const IdeaDTO darkMode = ideaRow(u"idea-1"_s, u"Dark mode"_s);

FakeReply taskReply(const IdeaTaskSummaryDTO &task)
{
    return FakeReply::json(200, "{\"task\":" + json::encode(task) + "}");
}

// One operation as it goes on the wire.
struct WireCase {
    const char *name;
    std::function<QCoro::Task<void>(IdeaService &)> call;
    FakeReply reply;
    QByteArray method;
    QByteArray target;
    QByteArray caller;
    QByteArray body; // empty: no body
};

template <typename MakeTask>
std::function<QCoro::Task<void>(IdeaService &)> returningNothing(MakeTask makeTask)
{
    return [makeTask](IdeaService &s) -> QCoro::Task<void> { co_await makeTask(s); };
}

TEST_F(IdeaServiceTest, SendsEachOperationWithItsVerbTargetCallerAndExactBody)
{
    const QList<WireCase> cases = {
        {"all repositories", returningNothing([](IdeaService &s) { return s.listIdeas(std::nullopt); }),
         ideaListReply({darkMode}), "GET", "/api/v1/ideas", "IdeasViewModel.list", ""},
        {"empty repository id", returningNothing([](IdeaService &s) { return s.listIdeas(u""_s); }),
         ideaListReply({}), "GET", "/api/v1/ideas", "IdeasViewModel.list", ""},
        {"repository id of two words", returningNothing([](IdeaService &s) { return s.listIdeas(u"repo one"_s); }),
         ideaListReply({}), "GET", "/api/v1/ideas?repositoryConnectionId=repo%20one", "IdeasViewModel.list", ""},
        {"repository id that would add parameters",
         returningNothing([](IdeaService &s) { return s.listIdeas(u"a&b=c+d#e%"_s); }), ideaListReply({}), "GET",
         "/api/v1/ideas?repositoryConnectionId=a%26b%3Dc%2Bd%23e%25", "IdeasViewModel.list", ""},
        {"detail of an id with a space, a slash and an ampersand",
         returningNothing([](IdeaService &s) { return s.fetchIdea(u"idea 1/&x"_s); }), ideaReply(darkMode), "GET",
         "/api/v1/ideas/idea%201%2F%26x", "IdeasViewModel.detail", ""},
        {"creation without a project",
         returningNothing([](IdeaService &s) {
             return s.createIdea(IdeaCreateRequest{
                 .repositoryConnectionId = u"repo-app"_s, .title = u"Dark mode"_s, .description = u""_s});
         }),
         ideaReply(darkMode), "POST", "/api/v1/ideas", "IdeasViewModel.create",
         R"({"repositoryConnectionId":"repo-app","title":"Dark mode","description":""})"},
        {"creation with a project",
         returningNothing([](IdeaService &s) {
             return s.createIdea(IdeaCreateRequest{.repositoryConnectionId = u"repo-app"_s,
                                                   .title = u"Dark mode"_s,
                                                   .description = u"Easy on the eyes"_s,
                                                   .goalId = u"goal-1"_s});
         }),
         ideaReply(darkMode), "POST", "/api/v1/ideas", "IdeasViewModel.create",
         R"({"repositoryConnectionId":"repo-app","title":"Dark mode","description":"Easy on the eyes","goalId":"goal-1"})"},
        {"whole update without a project",
         returningNothing([](IdeaService &s) {
             return s.updateIdea(u"idea-1"_s, IdeaUpdateRequest{.title = u"T"_s, .description = u""_s});
         }),
         ideaReply(darkMode), "PATCH", "/api/v1/ideas/idea-1", "IdeasViewModel.update",
         R"({"title":"T","description":"","goalId":null})"},
        {"whole update with a project",
         returningNothing([](IdeaService &s) {
             return s.updateIdea(u"idea-1"_s,
                                 IdeaUpdateRequest{.title = u"T"_s, .description = u"D"_s, .goalId = u"goal-1"_s});
         }),
         ideaReply(darkMode), "PATCH", "/api/v1/ideas/idea-1", "IdeasViewModel.update",
         R"({"title":"T","description":"D","goalId":"goal-1"})"},
        {"title",
         returningNothing([](IdeaService &s) {
             return s.updateIdeaInline(u"idea-1"_s, IdeaInlineEditField::title, u"Dark mode"_s);
         }),
         ideaReply(darkMode), "PATCH", "/api/v1/ideas/idea-1", "IdeasViewModel.updateInline",
         R"({"field":"title","value":"Dark mode"})"},
        {"cleared description",
         returningNothing([](IdeaService &s) {
             return s.updateIdeaInline(u"idea-1"_s, IdeaInlineEditField::description, u""_s);
         }),
         ideaReply(darkMode), "PATCH", "/api/v1/ideas/idea-1", "IdeasViewModel.updateInline",
         R"({"field":"description","value":""})"},
        {"removed project",
         returningNothing([](IdeaService &s) {
             return s.updateIdeaInline(u"idea 1"_s, IdeaInlineEditField::goalId, std::nullopt);
         }),
         ideaReply(darkMode), "PATCH", "/api/v1/ideas/idea%201", "IdeasViewModel.updateInline",
         R"({"field":"goalId"})"},
        {"repository",
         returningNothing([](IdeaService &s) {
             return s.updateIdeaInline(u"idea-1"_s, IdeaInlineEditField::repositoryConnectionId, u"repo-web"_s);
         }),
         ideaReply(darkMode), "PATCH", "/api/v1/ideas/idea-1", "IdeasViewModel.updateInline",
         R"({"field":"repositoryConnectionId","value":"repo-web"})"},
        {"deletion", [](IdeaService &s) { return s.deleteIdea(u"idea/1"_s); }, FakeReply::json(200, R"({"ok":true})"),
         "DELETE", "/api/v1/ideas/idea%2F1", "IdeasViewModel.delete", ""},
        {"completed work",
         returningNothing([](IdeaService &s) { return s.linkCompletedWork(u"idea?1"_s, u"user-7"_s); }),
         taskReply(ideaTask(u"task-1"_s, TaskStatus::done)), "POST", "/api/v1/ideas/idea%3F1/completed-work",
         "IdeasViewModel.linkCompletedWork", R"({"executorUserId":"user-7"})"},
    };
    for (const WireCase &wire : cases) {
        SCOPED_TRACE(wire.name);
        service.enqueue(wire.reply);
        const int before = service.requestCount();
        await(wire.call(ideas));
        ASSERT_EQ(service.requestCount(), before + 1);
        const RecordedRequest request = service.lastRequest();
        EXPECT_EQ(request.method, wire.method);
        EXPECT_EQ(request.target, wire.target);
        EXPECT_EQ(request.header("x-corvane-caller"), std::optional<QByteArray>(wire.caller));
        EXPECT_EQ(request.body, wire.body);
        EXPECT_EQ(request.hasHeader("content-type"), !wire.body.isEmpty());
        EXPECT_FALSE(request.hasHeader("x-corvane-poll-tick-id"));
    }
}

TEST_F(IdeaServiceTest, HandsBackTheRecordsInsideTheWrappers)
{
    IdeaDTO completed = ideaRow(u"idea-2"_s);
    completed.goalId = u"goal-1"_s;
    completed.goal = IdeaRelationshipSummaryDTO{.id = u"goal-1"_s, .name = u"Launch"_s};
    completed.tasks = QList<IdeaTaskSummaryDTO>{ideaTask(u"task-1"_s, TaskStatus::done)};
    service.enqueue(ideaListReply({darkMode, completed}));
    EXPECT_EQ(await(ideas.listIdeas(std::nullopt)), (QList<IdeaDTO>{darkMode, completed}));

    service.enqueue(ideaReply(completed));
    EXPECT_EQ(await(ideas.fetchIdea(completed.id)), completed);

    const IdeaTaskSummaryDTO task = ideaTask(u"task-9"_s, TaskStatus::done);
    service.enqueue(taskReply(task));
    EXPECT_EQ(await(ideas.linkCompletedWork(completed.id, u"user-7"_s)), task);
}

TEST_F(IdeaServiceTest, FailsRepliesThatDoNotCarryTheirRecord)
{
    struct Case {
        const char *name;
        std::function<QCoro::Task<void>(IdeaService &)> call;
        QByteArray body;
    };
    const auto list = returningNothing([](IdeaService &s) { return s.listIdeas(std::nullopt); });
    const auto detail = returningNothing([](IdeaService &s) { return s.fetchIdea(u"idea-1"_s); });
    const auto remove = [](IdeaService &s) { return s.deleteIdea(u"idea-1"_s); };
    const auto link = returningNothing([](IdeaService &s) { return s.linkCompletedWork(u"idea-1"_s, u"u"_s); });
    const QList<Case> cases = {
        {"null list", list, R"({"ideas":null})"},
        {"missing idea", detail, R"({})"},
        {"null idea", detail, R"({"idea":null})"},
        {"delete without ok", remove, R"({})"},
        {"delete with an ok that is no boolean", remove, R"({"ok":"true"})"},
        {"linked task with an unknown status", link, R"({"task":{"id":"t","title":"T","status":"blocked"}})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.enqueue(FakeReply::json(200, c.body));
        const std::optional<APIError> error = failureOf<APIError>(c.call(ideas));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::decoding);
    }
}

TEST_F(IdeaServiceTest, FailsADeletionTheServiceRefused)
{
    service.enqueue(FakeReply::json(200, R"({"ok":false})"));
    const std::optional<IdeaServiceError> error = failureOf<IdeaServiceError>(ideas.deleteIdea(u"idea-1"_s));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), IdeaServiceError::Kind::refused);
    EXPECT_EQ(error->caller(), u"IdeasViewModel.delete"_s);
}

TEST_F(IdeaServiceTest, PassesAnHTTPFailureOnUnchanged)
{
    service.enqueue(FakeReply::json(404, R"({"error":"Idea not found","code":"not_found"})"));
    const std::optional<APIError> error = failureOf<APIError>(ideas.fetchIdea(u"idea-9"_s));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, APIError::http(404, u"Idea not found"_s, u"not_found"_s));
}

TEST_F(IdeaServiceTest, RefusesAnIdThatIsNoPathSegmentBeforeSending)
{
    for (const QString &id : {u""_s, u"."_s, u".."_s}) {
        SCOPED_TRACE(id.toStdString());
        const std::optional<APIError> error = failureOf<APIError>(ideas.fetchIdea(id));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::invalidURL);
        const std::optional<APIError> link = failureOf<APIError>(ideas.linkCompletedWork(id, u"user-7"_s));
        ASSERT_TRUE(link);
        EXPECT_EQ(link->kind(), APIError::Kind::invalidURL);
    }
    EXPECT_EQ(service.requestCount(), 0);
}

} // namespace
} // namespace corvane::testing
