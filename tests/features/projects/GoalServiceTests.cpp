/*
 * Checks the project service at the wire: what each operation sends, what it hands back, and which
 * replies it refuses. The traits plug the service into the contract shared by the record services,
 * while the fixture tests cover what is particular to projects. Those tests queue replies on the
 * fake `service`, call through `records`, and look at the request or the result. The last test
 * needs no fixture and checks the date text of a creation request under several default locales.
 */
#include "GoalsTestSupport.h"

#include "features/projects/GoalService.h"
#include "support/RecordServiceContract.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvane::testing {

// The project service's part in what every record service does alike.
struct GoalServiceTraits {
    using Service = GoalService;
    using Error = GoalServiceError;
    using Session = FakeTaskSession;
    // The same caller text as in the deletion row of the wire table below; the two have to change
    // together.
    static constexpr const char *deleteCaller = "GoalsViewModel.delete";
    static constexpr const char *missingRecord = "Goal not found";
    // Awaits the record and drops it, because byID() needs one signature for its operations. The
    // id is taken by value so that it lives in the coroutine's frame; a reference could dangle
    // once the task is suspended.
    static QCoro::Task<void> fetch(GoalService &s, QString id) { co_await s.fetchGoal(std::move(id)); }
    static QCoro::Task<void> remove(GoalService &s, QString id) { return s.deleteGoal(std::move(id)); }
    // The operations that address a single project by its id. One added here must take the service
    // and an id and return a task without a result.
    static QList<std::function<QCoro::Task<void>(GoalService &, QString)>> byID() { return {&fetch, &remove}; }
};

// The first argument is the prefix of the generated test names and has to be unique among the
// instantiations of this suite in one test program.
INSTANTIATE_TYPED_TEST_SUITE_P(GoalService, RecordServiceContract, GoalServiceTraits);

namespace {


using GoalServiceTest = RecordServiceTest<GoalServiceTraits>;

// Serves both as the reply's content and as the expected result, so it is const: a test that
// changed it would affect the others.
const GoalDTO launch = goalRow(u"goal-1"_s, u"Launch"_s);

// A row holds a label, the call, the reply to queue, and then the expected verb, raw target,
// caller and body. The requests without a body expect an empty one.
TEST_F(GoalServiceTest, SendsEachOperationWithItsVerbTargetCallerAndExactBody)
{
    // Fixes the service type so the rows needn't repeat it. The qualified name is required: inside
    // its own initializer the plain name would mean this variable, not the function template.
    const auto returningNothing = [](auto makeTask) { return testing::returningNothing<GoalService>(makeTask); };
    // An empty repository id must give the same target as none. Otherwise the id is
    // percent-encoded so that it stays one parameter: in "a&b=c+d#e/f?g%" the ampersand becomes
    // %26 and the plus %2B, where a bare & would start a second parameter. Ids in the path are
    // encoded too, so the slash in "goal/1" becomes %2F and adds no path segment.
    const QList<WireCase<GoalService>> cases = {
        {"all repositories", returningNothing([](GoalService &s) { return s.listGoals(std::nullopt); }),
         goalListReply({launch}), "GET", "/api/v1/goals", "GoalsViewModel.list", ""},
        {"empty repository id", returningNothing([](GoalService &s) { return s.listGoals(u""_s); }),
         goalListReply({launch}), "GET", "/api/v1/goals", "GoalsViewModel.list", ""},
        {"repository id of two words", returningNothing([](GoalService &s) { return s.listGoals(u"repo one"_s); }),
         goalListReply({}), "GET", "/api/v1/goals?repositoryId=repo%20one", "GoalsViewModel.list", ""},
        {"repository id that would add parameters",
         returningNothing([](GoalService &s) { return s.listGoals(u"a&b=c+d#e/f?g%"_s); }), goalListReply({}),
         "GET", "/api/v1/goals?repositoryId=a%26b%3Dc%2Bd%23e%2Ff%3Fg%25", "GoalsViewModel.list", ""},
        {"detail of an id with a space, a slash and an ampersand",
         returningNothing([](GoalService &s) { return s.fetchGoal(u"goal 1/&x"_s); }),
         goalDetailReply(goalDetail(launch)), "GET", "/api/v1/goals/goal%201%2F%26x", "GoalsViewModel.detail", ""},
        {"creation with only a name and an empty context",
         returningNothing([](GoalService &s) {
             // An empty context is still written, while the unset date and repository leave no key
             // behind.
             return s.createGoal(GoalCreateRequest{.name = u"Launch"_s, .context = u""_s});
         }),
         goalMutationReply(launch), "POST", "/api/v1/goals", "GoalsViewModel.create",
         R"({"name":"Launch","context":""})"},
        {"creation with a target date and a repository",
         returningNothing([](GoalService &s) {
             return s.createGoal(GoalCreateRequest{.name = u"Launch"_s,
                                                   .context = u"Ship it"_s,
                                                   .targetDate = u"2027-01-15"_s,
                                                   .repositoryConnectionId = u"repo-app"_s});
         }),
         goalMutationReply(launch), "POST", "/api/v1/goals", "GoalsViewModel.create",
         R"({"name":"Launch","context":"Ship it","targetDate":"2027-01-15","repositoryConnectionId":"repo-app"})"},
        {"whole update with nothing in it",
         returningNothing([](GoalService &s) { return s.updateGoal(u"goal-1"_s, GoalUpdateRequest{}); }),
         goalMutationReply(launch), "PATCH", "/api/v1/goals/goal-1", "GoalsViewModel.update", "{}"},
        {"whole update of the status",
         returningNothing([](GoalService &s) {
             // Only the fields that are set reach the body, so the name and the context are not
             // mentioned. With nothing set, as in the row above, the body is an empty object.
             return s.updateGoal(u"goal-1"_s, GoalUpdateRequest{.status = GoalStatus::completed});
         }),
         goalMutationReply(launch), "PATCH", "/api/v1/goals/goal-1", "GoalsViewModel.update",
         R"({"status":"completed"})"},
        {"pause",
         returningNothing([](GoalService &s) {
             // An inline edit uses the same verb and target as a whole update. The body, a field
             // name with its value, and the caller tell them apart.
             return s.updateGoalInline(u"goal-1"_s, GoalInlineEditField::status, u"paused"_s);
         }),
         goalMutationReply(launch), "PATCH", "/api/v1/goals/goal-1", "GoalsViewModel.updateInline",
         R"({"field":"status","value":"paused"})"},
        {"removed repository",
         returningNothing([](GoalService &s) {
             // Removing a value is sent as a field with no "value" key, not as a null or an empty
             // text.
             return s.updateGoalInline(u"goal 1"_s, GoalInlineEditField::repositoryConnectionId, std::nullopt);
         }),
         goalMutationReply(launch), "PATCH", "/api/v1/goals/goal%201", "GoalsViewModel.updateInline",
         R"({"field":"repositoryConnectionId"})"},
        {"deletion", [](GoalService &s) { return s.deleteGoal(u"goal/1"_s); }, FakeReply::json(200, R"({"ok":true})"),
         "DELETE", "/api/v1/goals/goal%2F1", "GoalsViewModel.delete", ""},
        {"new idea with an empty description",
         [](GoalService &s) {
             // The idea goes to the ideas endpoint, so the project is named by goalId in the body
             // and not by the path. The call already returns a task without a result and needs no
             // wrapper.
             return s.addIdea(GoalIdeaCreateRequest{.repositoryConnectionId = u"repo-app"_s,
                                                    .title = u"Dark mode"_s,
                                                    .description = u""_s,
                                                    .goalId = u"goal-1"_s});
         },
         ideaCreatedReply(u"idea-1"_s, u"goal-1"_s), "POST", "/api/v1/ideas", "GoalsViewModel.addIdea",
         R"({"repositoryConnectionId":"repo-app","title":"Dark mode","description":"","goalId":"goal-1"})"},
    };
    expectEachOnTheWire(service, records, cases);
}

TEST_F(GoalServiceTest, HandsBackTheRecordsInsideTheWrappers)
{
    const GoalDTO paused = goalRow(u"goal-2"_s, u"Later"_s, GoalStatus::paused);
    // Two rows with different names and statuses show that the order and each row's own fields
    // survive decoding.
    service.enqueue(goalListReply({launch, paused}));
    EXPECT_EQ(await(records.listGoals(std::nullopt)), (QList<GoalDTO>{launch, paused}));

    // One idea and one task make the comparison cover the nested lists, which a row does not have.
    const GoalDetailDTO detail = goalDetail(launch, {goalIdea(u"idea-1"_s)}, {goalTask(u"task-1"_s, TaskStatus::done)});
    service.enqueue(goalDetailReply(detail));
    EXPECT_EQ(await(records.fetchGoal(launch.id)), detail);

    service.enqueue(goalMutationReply(paused));
    EXPECT_EQ(await(records.updateGoalInline(paused.id, GoalInlineEditField::status, u"paused"_s)), paused);
}

// These replies are well-formed JSON whose record is missing, null or holds an unknown value. Each
// must fail as a decoding error and not turn into an empty or default record. The unknown status
// case encodes a valid row and swaps only "active" for "archived", so the status alone can be the
// cause; it depends on the encoder writing that exact text.
TEST_F(GoalServiceTest, FailsRepliesThatDoNotCarryTheirRecord)
{
    const auto list = [](GoalService &s) -> QCoro::Task<void> { co_await s.listGoals(std::nullopt); };
    const auto detail = [](GoalService &s) -> QCoro::Task<void> { co_await s.fetchGoal(u"goal-1"_s); };
    const auto create = [](GoalService &s) -> QCoro::Task<void> {
        co_await s.createGoal(GoalCreateRequest{.name = u"Launch"_s});
    };
    // The other fields can stay unset because the reply, not the request, decides the outcome
    // here.
    const auto addIdea = [](GoalService &s) { return s.addIdea(GoalIdeaCreateRequest{.goalId = u"goal-1"_s}); };
    // A delete's reply: RecordServiceContract.FailsADeletionWhoseReplyHasNoBooleanOk.
    expectDecodingFailures<GoalService>(
        service, records,
        {
            {"null list", list, R"({"goals":null})"},
            {"missing detail", detail, R"({})"},
            {"null detail", detail, R"({"goal":null})"},
            {"unknown status", create,
             R"({"goal":)" + json::encode(launch).replace("\"active\"", "\"archived\"") + "}"},
            {"null idea", addIdea, R"({"idea":null})"},
        });
}

TEST(GoalCreateRequestTest, WritesTheTargetDateGregorianWithASCIIDigitsInAnyLocale)
{
    // A default-constructed QLocale copies the current default, so this keeps it for the restore
    // below. The default is shared by the whole process, and the checks in the loop are EXPECTs,
    // which don't return early and skip the restore.
    const QLocale previous;
    for (const char *name : {"th_TH", "ar_EG", "fa_IR", "en_US"}) {
        SCOPED_TRACE(name);
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        // ar_EG and fa_IR bring digits of their own. Month and day are padded to two digits:
        // January 5 is "01-05".
        EXPECT_EQ(GoalCreateRequest::wireDate(QDate(2027, 1, 5)), u"2027-01-05"_s);
    }
    QLocale::setDefault(previous);
    // An invalid date gives an empty text instead of a malformed one.
    EXPECT_EQ(GoalCreateRequest::wireDate(QDate()), QString());
}

} // namespace
} // namespace corvane::testing
