/*
 * Checks how a task detail is decoded and the small decisions made from it. The first tests alter
 * one value of the full fixture at a time, to separate what makes decoding fail from what counts
 * as empty or absent. The others build records directly and ask whether a task is local, whether a
 * repository entry has only a branch and no pull request, and which such entry to offer. Those
 * last questions build on each other: choosing an entry relies on recognising a branch, and the
 * chosen branch can then be turned into a pull request record.
 */
#include "RecordTestSupport.h"

#include "records/TaskDetailDTO.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace Qt::StringLiterals;
using corvane::testing::BadFixtureValue;
using corvane::testing::fixtureWith;
using corvane::testing::RecordReplies;

namespace {

// A bad value inside an optional or nested part still fails the whole detail; the part is not
// quietly dropped.
TEST(TaskDetailTest, FailsAsAWholeOnAnyBadEmbeddedValue)
{
    // Each row gives a path into the fixture, the value put there and the exact message. Undefined
    // removes the key, so it reports a missing key where Null reports a null value. In the
    // changedFiles row the first entry is fine and the second is not, hence index 1 in the
    // message. Provider and status words are matched with their letter case: "Codex" fails here,
    // while "codex" is accepted in the next test.
    const BadFixtureValue cases[] = {
        {u"checks", QJsonValue::Undefined, u"checks: required key is missing"},
        {u"activity", QJsonValue::Null, u"activity: required value is null"},
        {u"progress", QJsonValue::Undefined, u"progress: required key is missing"},
        {u"executor", QJsonValue::Null, u"executor: required value is null"},
        {u"executor/type", QJsonValue::Undefined, u"executor.type: required key is missing"},
        {u"executionProvider", u"claude"_s, u"executionProvider: unknown value \"claude\""},
        {u"executionProvider", u"Codex"_s, u"executionProvider: unknown value \"Codex\""},
        {u"pullRequest/url", QJsonValue::Null, u"pullRequest.url: required value is null"},
        {u"repositories/1/pullRequest/number", QJsonValue::Undefined,
         u"repositories[1].pullRequest.number: required key is missing"},
        {u"repositories/0/repository/fullName", QJsonValue::Undefined,
         u"repositories[0].repository.fullName: required key is missing"},
        {u"repositories/0/primary", u"yes"_s, u"repositories[0].primary: expected a Boolean, found text"},
        {u"repositories/0/finalization/state", QJsonValue::Null,
         u"repositories[0].finalization.state: required value is null"},
        {u"repositories/0/changedFiles", QJsonArray{u"a"_s, 1}, u"repositories[0].changedFiles[1]: expected text, found an integer"},
        {u"revertSource/pullRequest/number", QJsonValue::Undefined,
         u"revertSource.pullRequest.number: required key is missing"},
        {u"revertSource/task/title", QJsonValue::Null, u"revertSource.task.title: required value is null"},
        {u"activity/0/actor/displayName", QJsonValue::Undefined,
         u"activity[0].actor.displayName: required key is missing"},
        {u"activity/0/createdAt", QJsonValue::Undefined, u"activity[0].createdAt: required key is missing"},
        {u"needsUser/message", QJsonValue::Undefined, u"needsUser.message: required key is missing"},
        {u"checks/0/status", u"Passed"_s, u"checks[0].status: unknown value \"Passed\""},
        {u"preview/provider", 3, u"preview.provider: expected text, found an integer"},
        {u"repository/id", QJsonValue::Undefined, u"repository.id: required key is missing"},
    };
    RecordReplies replies;
    // The helper takes the table as a whole and checks each row, so a new case needs no code
    // beyond its entry.
    replies.expectDecodingFailures<TaskDetailDTO>("task-detail-full.json", cases);
}

// These are the shapes that must not fail, next to the similar ones above that do: checks may be
// an empty list but may not be missing.
TEST(TaskDetailTest, AcceptsEmptyListsEmptyObjectsAndNullOptionals)
{
    // An empty object for an optional part gives a part that is present with nothing in it, which
    // is not the same as no part, so those rows compare with a default record instead of testing
    // for absence. Likewise a null repositories means no list, while [] means a list without
    // entries. The number 17 comes from the fixture and shows that a missing address leaves the
    // rest of that pull request intact.
    const struct {
        const char16_t *path;
        QJsonValue value;
        std::function<bool(const TaskDetailDTO &)> holds;
    } cases[] = {
        {u"checks", QJsonArray{}, [](const TaskDetailDTO &d) { return d.checks.isEmpty(); }},
        {u"progress", QJsonObject{}, [](const TaskDetailDTO &d) { return !d.progress.summary; }},
        {u"repositories", QJsonValue::Null, [](const TaskDetailDTO &d) { return !d.repositories; }},
        {u"repositories", QJsonArray{}, [](const TaskDetailDTO &d) { return d.repositories && d.repositories->isEmpty(); }},
        {u"revertSource", QJsonObject{}, [](const TaskDetailDTO &d) {
             return d.revertSource == TaskRevertSourceDTO{};
         }},
        {u"revertSource/task", QJsonValue::Null, [](const TaskDetailDTO &d) { return !d.revertSource->task; }},
        {u"revertSource/pullRequest/url", QJsonValue::Undefined,
         [](const TaskDetailDTO &d) { return d.revertSource->pullRequest->number == 17 && !d.revertSource->pullRequest->url; }},
        {u"activity/0/details", QJsonObject{}, [](const TaskDetailDTO &d) {
             return d.activity[0].details == TaskActivityDiagnosticsDTO{};
         }},
        {u"executionProvider", u"codex"_s,
         [](const TaskDetailDTO &d) { return d.executionProvider == LocalExecutionProviderKind::codex; }},
        {u"executionProvider", QJsonValue::Null, [](const TaskDetailDTO &d) { return !d.executionProvider; }},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(QString::fromUtf16(entry.path).toStdString());
        const QByteArray body = fixtureWith("task-detail-full.json", QString::fromUtf16(entry.path), entry.value);
        const TaskDetailDTO detail = json::decode<TaskDetailDTO>(body);
        EXPECT_TRUE(entry.holds(detail));
        // Encoding and decoding again must give the same detail, so an empty list may not come
        // back as an absent one, nor the reverse.
        EXPECT_EQ(json::decode<TaskDetailDTO>(json::encode(detail)), detail);
    }
    // What encoding writes for the empty shapes.
    EXPECT_EQ(json::encode(TaskDetailProgressDTO{}), "{}");
    EXPECT_EQ(json::encode(TaskRevertSourceDTO{}), "{}");
    // The comparison is with the exact text, so it also fixes the order of the keys, the spelling
    // not_verified and the omission of values that were not set.
    EXPECT_EQ(json::encode(TaskDetailCheckDTO{.name = u"lint"_s, .status = TaskDetailCheckStatus::notVerified}),
              R"({"name":"lint","status":"not_verified"})");
}

TEST(TaskDetailTest, TreatsOnlyTheExactWordLocalAsALocalTask)
{
    const struct {
        std::optional<QString> owner;
        bool local;
    } cases[] = {
        {u"local"_s, true}, {u"Local"_s, false}, {u"cloud"_s, false}, {u""_s, false}, {std::nullopt, false},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.owner.value_or(u"(absent)"_s).toStdString());
        EXPECT_EQ(TaskDetailDTO{.executionOwner = entry.owner}.isLocal(), entry.local);
    }
}

TEST(TaskDetailRepositoryTest, RecognisesATaskBranchWithoutAPullRequest)
{
    using PR = TaskDetailRepositoryPullRequestDTO;
    // The rows show which sign outweighs which. A pull request number or a non-blank address rules
    // a branch out, even when the flag says true. A review id starting with task_branch_ makes it
    // one even when the flag says false; that prefix must be at the very start and in lower case.
    // With neither, an explicit flag decides, and only when it is absent do a branch name and a
    // non-blank commit together suffice. A blank address counts as none.
    const struct {
        const char *name;
        PR pullRequest;
        bool branchOnly;
    } cases[] = {
        {"review id prefix", PR{.reviewId = u"task_branch_1"_s}, true},
        {"a pull request number", PR{.number = 12, .branchOnly = true}, false},
        {"a pull request address", PR{.url = u"https://github.com/a/b/pull/1"_s, .branchOnly = true}, false},
        {"blank address", PR{.url = u"  \n"_s, .branchOnly = true}, true},
        {"empty address", PR{.url = u""_s, .branchOnly = true}, true},
        {"explicit false, prefix", PR{.reviewId = u"task_branch_2"_s, .branchOnly = false}, true},
        {"explicit false, branch and commit", PR{.reviewId = u" "_s, .headSha = u"abc"_s, .branchOnly = false,
                                                 .headBranch = u"topic"_s},
         false},
        {"branch and commit", PR{.headSha = u"abc"_s, .headBranch = u"topic"_s}, true},
        {"blank commit", PR{.headSha = u" \t"_s, .headBranch = u"topic"_s}, false},
        {"no branch", PR{.headSha = u"abc"_s}, false},
        {"prefix in another case", PR{.reviewId = u"Task_Branch_1"_s}, false},
        {"space before the prefix", PR{.reviewId = u" task_branch_1"_s}, false},
        {"nothing at all", PR{}, false},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.pullRequest.isBranchOnly(), entry.branchOnly);
    }
}

TEST(TaskDetailRepositoryTest, PicksThePrimaryBranchOnlyEntryFirst)
{
    // Builds an entry that counts as a branch through its review id prefix alone, or as a real
    // pull request through its number, so that the two flags in the table fully decide the
    // outcome.
    const auto entry = [](const char16_t *repositoryId, bool primary, bool branchOnly) {
        return TaskDetailRepositoryDTO{
            .repository = {.id = QString::fromUtf16(repositoryId), .name = u"n"_s, .fullName = u"o/n"_s},
            .primary = primary,
            .pullRequest = branchOnly ? TaskDetailRepositoryPullRequestDTO{.reviewId = u"task_branch_x"_s}
                                      : TaskDetailRepositoryPullRequestDTO{.number = 4, .state = u"open"_s},
        };
    };
    // Being branch-only is the condition and being primary merely the preference. With a and b
    // both branch-only, b wins if it is primary, and otherwise the first in the list does. A
    // primary entry that has a pull request is passed over for a later branch, and an entry with
    // no pull request record at all does not count as a branch.
    const struct {
        const char *name;
        std::optional<QList<TaskDetailRepositoryDTO>> repositories;
        std::optional<QString> chosen;
    } cases[] = {
        {"no entries", std::nullopt, std::nullopt},
        {"only pull requests", QList{entry(u"a", true, false), entry(u"b", false, false)}, std::nullopt},
        {"second is primary", QList{entry(u"a", false, true), entry(u"b", true, true)}, u"b"_s},
        {"neither primary", QList{entry(u"a", false, true), entry(u"b", false, true)}, u"a"_s},
        {"primary is not branch-only", QList{entry(u"a", true, false), entry(u"b", false, true)}, u"b"_s},
        {"no pull request", QList{TaskDetailRepositoryDTO{.repository = {.id = u"c"_s}, .primary = true}},
         std::nullopt},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        const auto chosen = TaskDetailDTO{.repositories = test.repositories}.branchOnlyRepository();
        // Only the repository id is compared, with an empty optional standing for no choice, so
        // each table row can name its answer briefly.
        EXPECT_EQ(chosen ? std::optional(chosen->repository.id) : std::nullopt, test.chosen);
    }
}

TEST(TaskDetailRepositoryTest, IdentifiesAnEntryByItsLinkOrItsRepository)
{
    const RepositorySummaryDTO repository{.id = u"repo-1"_s, .name = u"web"_s, .fullName = u"acme/web"_s};
    // The link's id comes first and the repository's id is the fallback. The fallback applies only
    // when the link id is absent: an empty one is returned as it is, so the second check expects
    // an empty text and not repo-1.
    EXPECT_EQ((TaskDetailRepositoryDTO{.taskRepositoryId = u"tr-1"_s, .repository = repository}.id()), u"tr-1"_s);
    EXPECT_EQ((TaskDetailRepositoryDTO{.taskRepositoryId = u""_s, .repository = repository}.id()), u""_s);
    EXPECT_EQ((TaskDetailRepositoryDTO{.repository = repository}.id()), u"repo-1"_s);

    const auto withFiles = [&](QList<QString> files) {
        return TaskDetailRepositoryDTO{.repository = repository, .changedFiles = files};
    };
    // The order of changed files is part of equality, so the same two names the other way round
    // make a different entry.
    EXPECT_NE(withFiles({u"a"_s, u"b"_s}), withFiles({u"b"_s, u"a"_s}));

    // An entry made from a repository alone is marked primary and leaves its other fields at their
    // defaults, including the link id, so it identifies itself by the repository.
    EXPECT_EQ(TaskDetailRepositoryDTO::primaryEntry(repository),
              (TaskDetailRepositoryDTO{.repository = repository, .primary = true}));
}

TEST(TaskDetailRepositoryTest, MakesThePullRequestOfABranchOnlyEntry)
{
    // The source has neither number nor address, and the result holds 0 and an empty text in their
    // place. Code that reads such a record must not take 0 for a real pull request number. Review
    // id, state, commit and both branch names are carried over unchanged, while the patch and the
    // flag do not appear in the result.
    const TaskDetailRepositoryPullRequestDTO branch{
        .reviewId = u"task_branch_3"_s, .state = u"branch"_s, .headSha = u"abc"_s, .patch = u"diff --git"_s,
        .branchOnly = true, .headBranch = u"topic"_s, .baseBranch = u"main"_s};
    EXPECT_EQ(TaskDetailPullRequestDTO::fromRepositoryPullRequest(branch),
              (TaskDetailPullRequestDTO{.reviewId = u"task_branch_3"_s,
                                        .number = 0,
                                        .url = u""_s,
                                        .state = u"branch"_s,
                                        .headSha = u"abc"_s,
                                        .headBranch = u"topic"_s,
                                        .baseBranch = u"main"_s}));
}

} // namespace
