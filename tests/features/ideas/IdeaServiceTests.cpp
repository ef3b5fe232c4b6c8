/*
 * Checks the idea service against a fake HTTP service: the verb, target, caller label and body
 * that its operations send, the records it hands back from inside the reply wrappers, and replies
 * it has to refuse. A traits struct plugs the service into a typed suite shared by record
 * services, and the same traits give the fixture for the tests written out here. The wire test is
 * a table of calls with canned replies. The record test queues a reply just before awaiting the
 * call that consumes it, so replies and calls must stay in step.
 */
#include "IdeasTestSupport.h"

#include "features/ideas/IdeaService.h"
#include "support/RecordServiceContract.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvane::testing {

// The idea service's part in what every record service does alike.
struct IdeaServiceTraits {
    using Service = IdeaService;
    using Error = IdeaServiceError;
    using Session = FakeTaskSession;
    // Has to agree with the caller in the "deletion" row of the wire table below.
    static constexpr const char *deleteCaller = "IdeasViewModel.delete";
    static constexpr const char *missingRecord = "Idea not found";
    // Awaits the idea and drops it, because the shared suite wants tasks that yield nothing;
    // deleteIdea already yields nothing, so its task is passed straight on.
    static QCoro::Task<void> fetch(IdeaService &s, QString id) { co_await s.fetchIdea(std::move(id)); }
    static QCoro::Task<void> remove(IdeaService &s, QString id) { return s.deleteIdea(std::move(id)); }
    // The lambda is itself a coroutine, so it must stay without captures: captures live in the
    // closure, not in the coroutine frame, and could be gone when the coroutine resumes. Service
    // and id therefore come in as parameters.
    static QList<std::function<QCoro::Task<void>(IdeaService &, QString)>> byID()
    {
        return {&fetch, &remove, [](IdeaService &s, QString id) -> QCoro::Task<void> {
                    co_await s.linkCompletedWork(std::move(id), u"user-7"_s);
                }};
    }
};

// Runs the tests registered for RecordServiceContract with these traits, beside the ones below; a
// test registered there later applies to ideas without a change here.
INSTANTIATE_TYPED_TEST_SUITE_P(IdeaService, RecordServiceContract, IdeaServiceTraits);

namespace {

using IdeaServiceTest = RecordServiceTest<IdeaServiceTraits>;
using IdeaCall = ServiceCall<IdeaService>;

// Has neither project nor tasks. Many wire rows answer with it whatever they sent, since those
// rows are about the request and need only a reply that decodes.
const IdeaDTO darkMode = ideaRow(u"idea-1"_s, u"Dark mode"_s);

FakeReply taskReply(const IdeaTaskSummaryDTO &task)
{
    return wrappedReply("task", task);
}

template <typename MakeTask>
IdeaCall returningNothing(MakeTask makeTask)
{
    // The qualifier is needed: unqualified, the name would find this function itself, which hides
    // the shared template of the enclosing namespace.
    return testing::returningNothing<IdeaService>(std::move(makeTask));
}

TEST_F(IdeaServiceTest, SendsEachOperationWithItsVerbTargetCallerAndExactBody)
{
    // Targets are written in encoded form, as they travel. The id "a&b=c+d#e%" must become
    // "a%26b%3Dc%2Bd%23e%25": left raw, the & would start a second parameter and the # would cut
    // off the rest. An empty repository id asks for the same target as no id at all, so no empty
    // filter is sent.
    const QList<WireCase<IdeaService>> cases = {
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
             // With no project the goalId key is left out of a creation, while an empty
             // description is still sent as "".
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
             // Unlike a creation, a whole update spells out a missing project as "goalId":null, so
             // the body says that the idea has none instead of staying silent about it.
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
             // An empty string is a value and stays in the body; compare the removed project
             // below, which has no value at all.
             return s.updateIdeaInline(u"idea-1"_s, IdeaInlineEditField::description, u""_s);
         }),
         ideaReply(darkMode), "PATCH", "/api/v1/ideas/idea-1", "IdeasViewModel.updateInline",
         R"({"field":"description","value":""})"},
        {"removed project",
         returningNothing([](IdeaService &s) {
             // A missing value drops the "value" key instead of sending null. The space in the id
             // also shows that the inline path encodes ids: "idea 1" becomes "idea%201".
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
    expectEachOnTheWire(service, records, cases);
}

TEST_F(IdeaServiceTest, HandsBackTheRecordsInsideTheWrappers)
{
    // Carries a project and a task, so the comparisons also cover nested records, which darkMode
    // lacks.
    IdeaDTO completed = ideaRow(u"idea-2"_s);
    completed.goalId = u"goal-1"_s;
    completed.goal = IdeaRelationshipSummaryDTO{.id = u"goal-1"_s, .name = u"Launch"_s};
    completed.tasks = QList<IdeaTaskSummaryDTO>{ideaTask(u"task-1"_s, TaskStatus::done)};
    service.enqueue(ideaListReply({darkMode, completed}));
    EXPECT_EQ(await(records.listIdeas(std::nullopt)), (QList<IdeaDTO>{darkMode, completed}));

    service.enqueue(ideaReply(completed));
    EXPECT_EQ(await(records.fetchIdea(completed.id)), completed);

    // Its id differs from the task already in `completed`, so a match can come only from the
    // link's own reply.
    const IdeaTaskSummaryDTO task = ideaTask(u"task-9"_s, TaskStatus::done);
    service.enqueue(taskReply(task));
    EXPECT_EQ(await(records.linkCompletedWork(completed.id, u"user-7"_s)), task);
}

TEST_F(IdeaServiceTest, FailsRepliesThatDoNotCarryTheirRecord)
{
    // Wrapped so that calls yielding a list, an idea and a task fit one table. The last row shows
    // that a single unknown enum value, the status "blocked", fails the whole reply instead of
    // being replaced by a default.
    const auto list = returningNothing([](IdeaService &s) { return s.listIdeas(std::nullopt); });
    const auto detail = returningNothing([](IdeaService &s) { return s.fetchIdea(u"idea-1"_s); });
    const auto link = returningNothing([](IdeaService &s) { return s.linkCompletedWork(u"idea-1"_s, u"u"_s); });
    // A delete's reply: RecordServiceContract.FailsADeletionWhoseReplyHasNoBooleanOk.
    expectDecodingFailures<IdeaService>(
        service, records,
        {
            {"null list", list, R"({"ideas":null})"},
            {"missing idea", detail, R"({})"},
            {"null idea", detail, R"({"idea":null})"},
            {"linked task with an unknown status", link, R"({"task":{"id":"t","title":"T","status":"blocked"}})"},
        });
}

} // namespace
} // namespace corvane::testing
