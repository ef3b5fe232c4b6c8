/*
 * Checks the demo service's sample files by decoding them into the app's records and comparing
 * them with one another. The small structs describe whole files as lists or groups of those
 * records, and decoded() reads a named file into any of them. The tests go from the shape of each
 * file, through the ids that link the files, to the variety of states the landing workspace has to
 * offer. The last one leaves the files alone and checks the rewriting of timestamps and addresses
 * on a value built in place. The tests share no state, so their order does not matter.
 */
#include "DemoData.h"

#include "features/tasks/TaskVerificationRecords.h"
#include "records/GoalDTO.h"
#include "records/IntegrationRecords.h"
#include "records/NativeAIProviderRecords.h"
#include "records/NativeGitHubConnectionStatus.h"
#include "records/PersonalRunnerDTO.h"
#include "records/PendingWorkspaceInvitationDTO.h"
#include "records/RecordCodec.h"
#include "records/RepositoryDTO.h"
#include "records/ReviewDTO.h"
#include "records/TaskDTO.h"
#include "records/TaskDetailDTO.h"
#include "records/UserProfileDTO.h"
#include "records/WorkspaceDTO.h"
#include "records/WorkspaceMembersResponse.h"
#include "support/Printers.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::demo;
using namespace Qt::Literals::StringLiterals;

namespace {

// The list replies whose envelopes the services keep to themselves.
struct WorkspaceListFile {
    // Bound to its JSON key in jsonFields(), as in the structs below; a field added to one of them
    // needs an entry there too.
    QList<WorkspaceDTO> workspaces;
    static constexpr auto jsonFields() { return std::tuple{json::required("workspaces", &WorkspaceListFile::workspaces)}; }
};
struct RepositoryListFile {
    QList<RepositoryDTO> repositories;
    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("repositories", &RepositoryListFile::repositories)};
    }
};
// Reads the same tasks.json as TaskDetailListFile, but takes each entry as the list's record
// instead of the detail's.
struct TaskListFile {
    QList<TaskDTO> tasks;
    static constexpr auto jsonFields() { return std::tuple{json::required("tasks", &TaskListFile::tasks)}; }
};
// Each sample task is also the body of its detail reply.
struct TaskDetailListFile {
    QList<TaskDetailDTO> tasks;
    static constexpr auto jsonFields() { return std::tuple{json::required("tasks", &TaskDetailListFile::tasks)}; }
};
// The projects of a workspace as the demo service stores them: the fields
// it keeps, the sample tasks each names (the counts and progress are worked
// out when served), and the ideas linked to them.
struct StoredGoal {
    QString id;
    QString name;
    std::optional<QString> context;
    // The key is listed as required below, so the default only gives the member a defined value
    // before decoding.
    GoalStatus status = GoalStatus::active;
    std::optional<QString> targetDate;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    std::optional<QString> repositoryConnectionId;
    QList<RepositorySummaryDTO> repositories;
    QList<QString> taskIds;
    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("id", &StoredGoal::id), json::required("name", &StoredGoal::name),
                          json::optional("context", &StoredGoal::context), json::required("status", &StoredGoal::status),
                          json::optional("targetDate", &StoredGoal::targetDate),
                          json::optional("createdAt", &StoredGoal::createdAt),
                          json::optional("updatedAt", &StoredGoal::updatedAt),
                          json::optional("repositoryConnectionId", &StoredGoal::repositoryConnectionId),
                          json::required("repositories", &StoredGoal::repositories),
                          json::required("taskIds", &StoredGoal::taskIds)};
    }
};
struct GoalsFile {
    QList<StoredGoal> goals;
    QList<GoalIdeaSummaryDTO> ideas;
    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("goals", &GoalsFile::goals), json::required("ideas", &GoalsFile::ideas)};
    }
};
// Each sample review is the body of its detail reply; the list projects it.
struct ReviewListFile {
    QList<ReviewDTO> reviews;
    static constexpr auto jsonFields() { return std::tuple{json::required("reviews", &ReviewListFile::reviews)}; }
};
struct PullRequestListFile {
    QList<TaskPullRequestSummary> pullRequests;
    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("pullRequests", &PullRequestListFile::pullRequests)};
    }
};

// The AI providers' replies, by the provider's path name.
struct ProviderKeysFile {
    // One record type serves all six providers, whatever its name suggests.
    NativeOpenAIConnection openai, openrouter, gemini, ollama, opencode, anthropic;
    static constexpr auto jsonFields()
    {
        using F = ProviderKeysFile;
        return std::tuple{json::required("openai", &F::openai),     json::required("openrouter", &F::openrouter),
                          json::required("gemini", &F::gemini),     json::required("ollama", &F::ollama),
                          json::required("opencode", &F::opencode), json::required("anthropic", &F::anthropic)};
    }
};
// Only three of the six providers have models here, and openrouter's reply has a record of its own
// while ollama and opencode share one.
struct ProviderModelsFile {
    NativeOpenRouterModelsResponse openrouter;
    NativeTaskModelsResponse ollama, opencode;
    static constexpr auto jsonFields()
    {
        using F = ProviderModelsFile;
        return std::tuple{json::required("openrouter", &F::openrouter), json::required("ollama", &F::ollama),
                          json::required("opencode", &F::opencode)};
    }
};
struct AIProvidersFile {
    ProviderKeysFile keys;
    ProviderModelsFile models;
    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("keys", &AIProvidersFile::keys), json::required("models", &AIProvidersFile::models)};
    }
};

// Record appears only in the return type, so each call has to name it. The first test catches the
// exception of a file that does not decode, to go on with the next file; elsewhere it leaves the
// test body, which GoogleTest reports as a failure.
template <typename Record>
Record decoded(const QString &file)
{
    return json::decode<Record>(DemoData::read(file));
}

// Ends in a slash, so callers append a bare file name: the id ws_1 and tasks.json give
// workspaces/ws_1/tasks.json.
QString folderOf(const QString &workspaceId)
{
    return u"workspaces/"_s + workspaceId + u'/';
}

// Takes the ids from the file paths and not from workspaces.json, which lets
// HangsTogetherAcrossItsFiles compare the two. The part after the first slash is the id:
// workspaces/ws_1/tasks.json gives ws_1. A folder turns up once for each file in it, hence the
// removal of duplicates.
QStringList workspaceFolders()
{
    QStringList ids;
    for (const QString &file : DemoData::files()) {
        if (file.startsWith(u"workspaces/"))
            ids.append(file.section(u'/', 1, 1));
    }
    ids.removeDuplicates();
    return ids;
}

// The table is keyed by bare file name, so one entry covers the files of that name in all the
// workspace folders. A file the table does not name ends the test at once, while one that fails to
// decode is recorded and the loop goes on.
TEST(DemoData, EveryFileDecodesAsTheRecordOfTheReplyItStandsFor)
{
    // By file name: each file is served as (or inside) one reply.
    const QHash<QString, std::function<void(const QString &)>> decoders{
        {u"profile.json"_s, [](const QString &f) { decoded<UserProfileResponse>(f); }},
        {u"workspaces.json"_s, [](const QString &f) { decoded<WorkspaceListFile>(f); }},
        {u"pending-invitations.json"_s, [](const QString &f) { decoded<PendingWorkspaceInvitationsResponse>(f); }},
        {u"setup.json"_s, [](const QString &f) { decoded<WorkspaceSetupDTO>(f); }},
        {u"github-status.json"_s, [](const QString &f) { decoded<GithubConnectionStatusResponse>(f); }},
        {u"integrations.json"_s, [](const QString &f) { decoded<CanonicalIntegrationsResponse>(f); }},
        {u"members.json"_s, [](const QString &f) { decoded<WorkspaceMembersResponse>(f); }},
        {u"repositories.json"_s, [](const QString &f) { decoded<RepositoryListFile>(f); }},
        {u"pull-requests.json"_s, [](const QString &f) { decoded<PullRequestListFile>(f); }},
        {u"reviews.json"_s, [](const QString &f) { decoded<ReviewListFile>(f); }},
        {u"goals.json"_s, [](const QString &f) { decoded<GoalsFile>(f); }},
        {u"ai-providers.json"_s, [](const QString &f) { decoded<AIProvidersFile>(f); }},
        {u"personal-runner.json"_s, [](const QString &f) { decoded<PersonalRunnerResponse>(f); }},
        {u"tasks.json"_s,
         [](const QString &f) {
             // The results are dropped, as only the success of both decodes matters. If the first
             // throws, the second is not tried, so a file that suits neither record reports just
             // the list's error.
             decoded<TaskListFile>(f);
             decoded<TaskDetailListFile>(f);
         }},
    };
    const QStringList files = DemoData::files();
    // With an empty list the loop below would pass without having checked anything.
    ASSERT_GE(files.size(), 9);
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const auto decoder = decoders.constFind(QFileInfo(file).fileName());
        ASSERT_NE(decoder, decoders.constEnd()) << "no record decodes this file: name it in the table above";
        // Caught for each file separately, so that one bad file is reported under its own trace
        // and the rest are still tried.
        try {
            (*decoder)(file);
        } catch (const std::exception &error) {
            ADD_FAILURE() << error.what();
        }
    }
}

// The statuses and executors are gathered over all workspace folders, so each value has to occur
// somewhere, not in every workspace.
TEST(DemoData, HasTasksInEveryStatusWorkspacesInBothRolesAndAPendingInvitation)
{
    QSet<TaskStatus> statuses;
    QSet<ExecutorType> executors;
    for (const QString &id : workspaceFolders()) {
        // The range is a member of a temporary record. Binding it to the loop's hidden reference
        // keeps the whole record alive until the loop ends; an accessor function returning a
        // reference would not do so in every C++ standard.
        for (const TaskDTO &task : decoded<TaskListFile>(folderOf(id) + u"tasks.json"_s).tasks) {
            statuses.insert(task.status);
            executors.insert(task.executor.type);
        }
    }
    // The expected values come from wireCases and not from a list kept here, so a value added
    // there without a sample task fails under its wire name.
    for (const WireCase<TaskStatus> &status : wireCases(TaskStatus{}))
        EXPECT_TRUE(statuses.contains(status.value)) << status.wire;
    for (const WireCase<ExecutorType> &executor : wireCases(ExecutorType{}))
        EXPECT_TRUE(executors.contains(executor.value)) << executor.wire;

    // A workspace without a role counts as a member's. The comparison is exact, so both roles must
    // occur and any further role fails.
    QSet<WorkspaceRole> roles;
    for (const WorkspaceDTO &workspace : decoded<WorkspaceListFile>(u"workspaces.json"_s).workspaces)
        roles.insert(workspace.role.value_or(WorkspaceRole::member));
    EXPECT_EQ(roles, (QSet<WorkspaceRole>{WorkspaceRole::owner, WorkspaceRole::member}));
    EXPECT_FALSE(decoded<PendingWorkspaceInvitationsResponse>(u"pending-invitations.json"_s).invitations.isEmpty());
}

TEST(DemoData, HangsTogetherAcrossItsFiles)
{
    const QString demoUser = decoded<UserProfileResponse>(u"profile.json"_s).profile.userId;
    QStringList joinable;
    for (const WorkspaceDTO &workspace : decoded<WorkspaceListFile>(u"workspaces.json"_s).workspaces)
        joinable.append(workspace.id);
    // Copied before the invitations are added: these are the workspaces the account already
    // belongs to, while joinable goes on to hold the invited ones as well.
    const QSet<QString> startingIds(joinable.cbegin(), joinable.cend());
    for (const PendingWorkspaceInvitationDTO &invitation :
         decoded<PendingWorkspaceInvitationsResponse>(u"pending-invitations.json"_s).invitations)
        joinable.append(invitation.workspaceId);
    // Order is ignored but counts are not. A listed or invited workspace needs a folder, and a
    // folder needs to be listed or invited. As folders come without duplicates, a workspace that
    // is both listed and invited to fails too.
    EXPECT_THAT(workspaceFolders(), ::testing::UnorderedElementsAreArray(joinable));

    // Declared outside the loop because ids and identifiers must be unique across the workspaces,
    // not just within one. A task without an identifier counts as the empty string, so a second
    // one like it fails.
    QSet<QString> taskIds;
    QSet<QString> identifiers;
    // as_const keeps the loop over a non-const Qt list from detaching it.
    for (const QString &id : std::as_const(joinable)) {
        SCOPED_TRACE(id.toStdString());
        const QString folder = folderOf(id);
        const WorkspaceMembersResponse members = decoded<WorkspaceMembersResponse>(folder + u"members.json"_s);
        const QList<RepositoryDTO> repositories = decoded<RepositoryListFile>(folder + u"repositories.json"_s).repositories;
        EXPECT_EQ(members.workspace.id, id);
        EXPECT_EQ(decoded<WorkspaceSetupDTO>(folder + u"setup.json"_s).workspaceId, id);
        EXPECT_EQ(decoded<GithubConnectionStatusResponse>(folder + u"github-status.json"_s).workspaceId, id);

        QSet<QString> memberIds;
        for (const WorkspaceMemberDTO &member : members.members)
            memberIds.insert(member.userId);
        // The demo account is a member of the workspaces it starts in, and
        // of the others once it accepts their invitation.
        EXPECT_EQ(memberIds.contains(demoUser), startingIds.contains(id));
        QSet<QString> repositoryIds;
        for (const RepositoryDTO &repository : repositories)
            repositoryIds.insert(repository.id);

        for (const TaskDTO &task : decoded<TaskListFile>(folder + u"tasks.json"_s).tasks) {
            SCOPED_TRACE(task.id.toStdString());
            EXPECT_FALSE(taskIds.contains(task.id));
            taskIds.insert(task.id);
            EXPECT_FALSE(identifiers.contains(task.identifier.value_or(QString())));
            identifiers.insert(task.identifier.value_or(QString()));
            // Fatal, because the next line reads through the optional. It ends the whole test, so
            // later workspaces are not checked either.
            ASSERT_TRUE(task.repository);
            EXPECT_TRUE(repositoryIds.contains(task.repository->id));
            // Other executor types need no member. A human executor without a user id is looked up
            // as the empty string, which fails unless a member has an empty id.
            if (task.executor.type == ExecutorType::human) {
                EXPECT_TRUE(memberIds.contains(task.executor.userId.value_or(QString())));
            }
            // Compares two conditions, so it works both ways: an archived task needs its archive
            // time, and a task in another status must not have one.
            EXPECT_EQ(task.status == TaskStatus::archived, task.archivedAt.has_value());
        }
        for (const TaskPullRequestSummary &pullRequest :
             decoded<PullRequestListFile>(folder + u"pull-requests.json"_s).pullRequests)
            EXPECT_TRUE(repositoryIds.contains(pullRequest.repositoryConnectionId));

        // Reviews name the workspace's repositories and tasks, and every
        // review id a task names is a review of the same workspace.
        QSet<QString> reviewIds;
        // The order of the loops matters: the task loop above has filled taskIds, and this one
        // fills reviewIds before the task details look reviews up. A review without a task is
        // accepted.
        for (const ReviewDTO &review : decoded<ReviewListFile>(folder + u"reviews.json"_s).reviews) {
            SCOPED_TRACE(review.id.toStdString());
            EXPECT_FALSE(reviewIds.contains(review.id));
            reviewIds.insert(review.id);
            EXPECT_TRUE(repositoryIds.contains(review.repository.id));
            if (review.task) {
                EXPECT_TRUE(taskIds.contains(review.task->id));
            }
        }
        // Reads tasks.json a second time, now as detail records. A review id can sit on the task's
        // own pull request or on that of one of its repositories, and a pull request without one
        // is passed over.
        for (const TaskDetailDTO &task : decoded<TaskDetailListFile>(folder + u"tasks.json"_s).tasks) {
            SCOPED_TRACE(task.id.toStdString());
            if (task.pullRequest && task.pullRequest->reviewId) {
                EXPECT_TRUE(reviewIds.contains(*task.pullRequest->reviewId));
            }
            // A task without a repository list is walked as if the list were empty.
            for (const TaskDetailRepositoryDTO &entry : task.repositories.value_or(QList<TaskDetailRepositoryDTO>())) {
                if (entry.pullRequest && entry.pullRequest->reviewId) {
                    EXPECT_TRUE(reviewIds.contains(*entry.pullRequest->reviewId));
                }
            }
        }
    }
}

// The workspace the demo account lands in: its first owned one, as the
// bootstrap answer picks it.
QString landingWorkspace()
{
    // The order in the file decides when several workspaces are owned. An absent role compares
    // unequal to owner, so such a workspace is passed over.
    for (const WorkspaceDTO &workspace : decoded<WorkspaceListFile>(u"workspaces.json"_s).workspaces) {
        if (workspace.role == WorkspaceRole::owner)
            return workspace.id;
    }
    // Nothing is owned. The callers assert that the id is not empty before they build a folder
    // path from it.
    return {};
}

// Counts the lines that begin with the marker. For a patch of the four lines "@@ -1,2 +1,2 @@", "
// a", "-b" and "+c", both '+' and '-' give 1: the hunk header begins with '@' and the context line
// with a space. File headers such as "+++ b/x" would be counted as well, so the patch has to start
// at its hunk header, which the caller checks.
qint64 linesMarked(const QString &patch, QChar marker)
{
    qint64 count = 0;
    for (const QStringView line : QStringView(patch).split(u'\n')) {
        if (line.startsWith(marker))
            ++count;
    }
    return count;
}

TEST(DemoData, TheLandingWorkspaceHasReviewsInEveryBucketAndState)
{
    const QString workspace = landingWorkspace();
    ASSERT_FALSE(workspace.isEmpty());
    const QList<ReviewDTO> reviews = decoded<ReviewListFile>(folderOf(workspace) + u"reviews.json"_s).reviews;

    // Gathered over all the reviews and judged after the loop, so each state may come from a
    // different review.
    QSet<ReviewBucket> buckets;
    QSet<ReviewCheckState> checks;
    QSet<ReviewState> states;
    bool blockedWithBlocker = false;
    bool mergeable = false;
    bool botAuthor = false;
    bool personAuthor = false;
    bool fileWithoutPatch = false;
    for (const ReviewDTO &review : reviews) {
        SCOPED_TRACE(review.id.toStdString());
        buckets.insert(review.status);
        checks.insert(review.checks.state);
        states.insert(review.review.state);
        // Both halves must hold for the same review; a blocked review without a blocker does not
        // count. The |= keeps a flag set once one review has met it.
        blockedWithBlocker |= review.status == ReviewBucket::blocked && review.mergeBlocker.has_value();
        mergeable |= review.canMerge;
        // The suffix alone decides, so each review sets exactly one of these two flags.
        botAuthor |= review.pullRequest.author.endsWith(u"[bot]");
        personAuthor |= !review.pullRequest.author.endsWith(u"[bot]");

        // The totals are those of the patches, as the diff viewer counts them.
        ASSERT_TRUE(review.files);
        EXPECT_GE(review.files->size(), 2);
        EXPECT_EQ(review.pullRequest.changedFiles, review.files->size());
        qint64 additions = 0;
        qint64 deletions = 0;
        for (const ReviewFileDTO &file : *review.files) {
            // A file without a patch counts towards changedFiles but adds no lines. With patches
            // adding 3 and 2 lines and a third file without one, the review must state 3 changed
            // files and 5 additions.
            fileWithoutPatch |= !file.patch.has_value();
            if (!file.patch)
                continue;
            EXPECT_TRUE(file.patch->startsWith(u"@@ -")) << file.path.toStdString();
            additions += linesMarked(*file.patch, u'+');
            deletions += linesMarked(*file.patch, u'-');
        }
        EXPECT_EQ(review.pullRequest.additions, additions);
        EXPECT_EQ(review.pullRequest.deletions, deletions);
    }
    // The buckets must be exactly these three, whereas for checks and review states any three
    // different values are enough.
    EXPECT_EQ(buckets, (QSet<ReviewBucket>{ReviewBucket::needsReview, ReviewBucket::blocked, ReviewBucket::waiting}));
    EXPECT_GE(checks.size(), 3);
    EXPECT_GE(states.size(), 3);
    EXPECT_TRUE(blockedWithBlocker);
    EXPECT_TRUE(mergeable);
    EXPECT_TRUE(botAuthor);
    EXPECT_TRUE(personAuthor);
    EXPECT_TRUE(fileWithoutPatch);
}

TEST(DemoData, TheLandingWorkspaceShowsEveryStateOfTheDetailCards)
{
    const QString workspace = landingWorkspace();
    ASSERT_FALSE(workspace.isEmpty());
    const QList<TaskDetailDTO> tasks = decoded<TaskDetailListFile>(folderOf(workspace) + u"tasks.json"_s).tasks;
    // Filled in a loop of its own, so that a revert may come before the task it reverts in the
    // file.
    QSet<QString> taskIds;
    for (const TaskDetailDTO &task : tasks)
        taskIds.insert(task.id);

    QSet<TaskDetailCheckStatus> checkStatuses;
    bool passedButNeedsTheMac = false;
    bool diagnosticsWithOutput = false;
    bool multiRepositoryTask = false;
    QSet<QString> gitHubStates;
    bool failedFinalization = false;
    bool revertTask = false;
    for (const TaskDetailDTO &task : tasks) {
        SCOPED_TRACE(task.id.toStdString());
        for (const TaskDetailCheckDTO &check : task.checks) {
            checkStatuses.insert(check.status);
            // A check that passed and still asks for validation on a Mac; both must be true of the
            // same check.
            passedButNeedsTheMac |= check.status == TaskDetailCheckStatus::passed && check.requiresMacValidation == true;
        }
        for (const TaskActivityDTO &event : task.activity) {
            // One event has to carry the command, the output and the exit code together. The
            // details are tested first because the rest is read through them.
            diagnosticsWithOutput |= event.details && event.details->command && event.details->rawOutput
                                     && event.details->exitCode;
        }
        // Starts again at zero for each task, so the two changed repositories must belong to the
        // same task.
        qsizetype changed = 0;
        for (const TaskDetailRepositoryDTO &entry : task.repositories.value_or(QList<TaskDetailRepositoryDTO>())) {
            changed += entry.changed == true;
            failedFinalization |= entry.finalization && entry.finalization->state == u"failed";
            // The branch-only case is tested before the number. A pull request that is neither
            // branch-only nor has a positive number adds no state, so it cannot stand in for one
            // of the three expected below.
            if (!entry.pullRequest)
                gitHubStates.insert(u"none"_s);
            else if (entry.pullRequest->isBranchOnly())
                gitHubStates.insert(u"branch"_s);
            else if (entry.pullRequest->number > 0)
                gitHubStates.insert(u"pull request"_s);
        }
        multiRepositoryTask |= changed >= 2;
        // Tasks without a revert source are passed over, but one that has a source needs both its
        // task and its pull request. The assertion comes first because the lines after it read
        // through both.
        if (task.revertSource) {
            // The reverted task is one of the workspace's, and its pull
            // request's address can be opened.
            ASSERT_TRUE(task.revertSource->task && task.revertSource->pullRequest);
            EXPECT_TRUE(taskIds.contains(task.revertSource->task->id));
            // A missing address becomes an empty URL, which has neither scheme nor host, so both
            // checks below fail on it.
            const QUrl url(task.revertSource->pullRequest->url.value_or(QString()));
            EXPECT_EQ(url.scheme(), u"https"_s);
            EXPECT_FALSE(url.host().isEmpty());
            revertTask = true;
        }
    }
    // As with the task statuses, the expected values come from wireCases, so a check status
    // without a sample is named in the failure.
    for (const WireCase<TaskDetailCheckStatus> &status : wireCases(TaskDetailCheckStatus{}))
        EXPECT_TRUE(checkStatuses.contains(status.value)) << status.wire;
    EXPECT_TRUE(passedButNeedsTheMac);
    EXPECT_TRUE(diagnosticsWithOutput);
    EXPECT_TRUE(multiRepositoryTask);
    EXPECT_EQ(gitHubStates, (QSet<QString>{u"none"_s, u"branch"_s, u"pull request"_s}));
    EXPECT_TRUE(failedFinalization);
    EXPECT_TRUE(revertTask);
}

TEST(DemoData, MovesOnlyTimestampsAndFillsInItsOwnAddress)
{
    // The title holds the same text as createdAt, so choosing by the look of the value alone would
    // move it wrongly. The updatedAt field has the key of a timestamp but no moment in it, and
    // must come through unchanged. The expiresAt field lies within an array, so the walk has to go
    // down through arrays and objects.
    QJsonValue value = QJsonObject{
        {u"createdAt"_s, u"2025-06-02T12:00:00Z"_s},
        {u"nested"_s, QJsonArray{QJsonObject{{u"expiresAt"_s, u"2025-06-09T09:30:00Z"_s}}}},
        {u"title"_s, u"2025-06-02T12:00:00Z"_s},
        {u"updatedAt"_s, u"not a moment"_s},
        {u"url"_s, u"{{demo-service}}/demo/previews/t1"_s},
    };
    // A day and five seconds changes both the date and the time: 09:30:00 on 9 June becomes
    // 09:30:05 on 10 June.
    DemoData::shiftTimestamps(value, std::chrono::hours(24) + std::chrono::seconds(5));
    // Only the placeholder within the string is replaced; the path after it stays.
    DemoData::fillInOwnAddress(value, u"http://127.0.0.1:4711"_s);
    // The whole value is compared, so a change to a field that should have stayed as it was fails
    // too.
    EXPECT_EQ(value, (QJsonObject{
                         {u"createdAt"_s, u"2025-06-03T12:00:05Z"_s},
                         {u"nested"_s, QJsonArray{QJsonObject{{u"expiresAt"_s, u"2025-06-10T09:30:05Z"_s}}}},
                         {u"title"_s, u"2025-06-02T12:00:00Z"_s},
                         {u"updatedAt"_s, u"not a moment"_s},
                         {u"url"_s, u"http://127.0.0.1:4711/demo/previews/t1"_s},
                     }));
}

} // namespace
