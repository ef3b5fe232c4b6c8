/*
 * Builds small histories on real git, lets the service merge their pull requests into a release
 * worktree, and checks what was pushed, traced and reported, or the error that stopped it. A
 * fixture test commits to `mine`, publishes the base and the heads to the fake GitHub, scripts the
 * agent, then calls prepare() and failureOfCombining(). That order matters: prepare() needs the
 * base commit to exist, and the merges need the published heads and the agent script. The
 * combination is passed by reference, so its trace can still be read after a failure. The last two
 * tests need no fixture and put tables of inputs through static functions of the service.
 */
#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/GitRepository.h"
#include "support/Printers.h"

#include "LocalExecutionServiceTesting.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Service = LocalCodexExecutionService;

const QString token = u"ghs_releaseToken-81ab"_s;
const QString repositoryName = u"acme/app"_s;
const QString releaseBranch = u"corvane/release-7"_s;
// The worktree and the expected repository are registered under this key and the combination
// carries it too, so the three uses must stay identical.
const QString runKey = u"release:rel-7"_s;

// The place in a list of these is the merge order: the first entry becomes trace source 0,
// whatever its number.
struct PullRequestHead {
    qint64 number = 0;
    QString head;
};

// Combining on real git: the fake GitHub serves the repository and its
// pull requests' heads, the user's checkout of it is the source repository
// with the release worktree added at the base, the loopback service
// answers every report, and a fake `codex` in the temporary HOME records
// its arguments and prompt and then runs what the test scripts.
class ReleaseCombineTest : public ::testing::Test {
public:
    // Members are built in the order of their declaration, so HOME already points into the
    // temporary folder when the fake GitHub, the checkout and the harness are constructed. The
    // canonical path keeps symbolic links in the temporary folder out of later comparisons.
    ReleaseCombineTest()
        : home(QFileInfo(homeFolder.path()).canonicalFilePath())
        , homeVariable("HOME", home.toUtf8())
    {
        // The user's identity, which the clean merges take.
        writeFile(home + u"/.gitconfig"_s, "[user]\n\tname = Pat Person\n\temail = pat@example.invalid\n");
        github.addRepository(repositoryName, token);
        // The same URL goes into the manifest's cloneURL, so the checkout and the manifest name
        // one repository.
        mine.setOrigin(FakeGitHub::url(repositoryName));
        harness.fakeService.setHandler([](const RecordedRequest &) { return FakeReply::json(200, R"({"ok":true})"); });
        service = &harness.start(ToolPaths{.git = github.gitPath()});
        // Waits for the start-up clean-up to end before a test adds and registers a worktree, so
        // that the two never overlap.
        await(service->waitForStartupCleanUp());
    }

    // This body runs before any member is destroyed, so local runs end while the harness, the
    // repositories and the temporary folders still exist.
    ~ReleaseCombineTest() override { await(service->waitForLocalRuns()); }

    // A commit on `parent` (none: the first) that writes the files.
    QString commitOn(const std::optional<QString> &parent, const QList<QPair<QString, QByteArray>> &files,
                     const QString &message)
    {
        // Commits made from the same parent become siblings, which is how the tests get pull
        // requests that conflict. The detached checkout moves no branch, and files that the new
        // commit does not list keep the parent's content.
        if (parent)
            mine.git({u"checkout"_s, u"-q"_s, u"--detach"_s, *parent});
        for (const auto &[path, bytes] : files)
            writeFile(mine.path() + u'/' + path, bytes);
        return mine.commit(message);
    }

    void publishBase(const QString &base) { github.publish(repositoryName, mine.path(), base, u"refs/heads/main"_s); }
    void publishPullRequest(qint64 number, const QString &head)
    {
        // GitHub offers a pull request's head under this ref, so number 2 is published as
        // refs/pull/2/head.
        github.publish(repositoryName, mine.path(), head, u"refs/pull/%1/head"_s.arg(number));
    }

    // The fake agent: records, then runs `script` in the worktree.
    void scriptAgent(const QByteArray &script)
    {
        // The shell's printf repeats its format for each argument, which gives one argument a
        // line, and cat reads standard input to its end before the script starts. The script comes
        // last, so its final command decides the agent's exit status.
        const QString program = home + u"/.local/bin/codex"_s;
        writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(home) +
                               "/codex-arguments'\ncat > '" + QFile::encodeName(home) + "/codex-prompt'\n" + script);
        // Without the execute permission the file could not be started as a program.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The release worktree at the base, registered under the run key as
    // the preparation leaves it; the combination of the pull requests.
    Service::ReleaseCombination prepare(const QString &base, const QList<PullRequestHead> &heads)
    {
        // The token here is the one the constructor gave the fake repository, and baseSHA is the
        // commit at which the worktree is added below.
        LocalReleaseResolutionManifest manifest{
            .executionID = u"exec-7"_s,
            .releaseID = u"rel-7"_s,
            .repository = {.id = u"repo-7"_s, .fullName = repositoryName, .cloneURL = FakeGitHub::url(repositoryName)},
            .gitToken = token,
            .baseBranch = u"main"_s,
            .baseSHA = base,
            .releaseBranch = releaseBranch,
        };
        // Appending keeps the order of `heads`. The other fields derive from the number: 2 gives
        // "task-2", "Change 2" and the branch "corvane/task-2".
        for (const PullRequestHead &head : heads)
            manifest.sourcePullRequests.append({.taskID = u"task-%1"_s.arg(head.number),
                                                .title = u"Change %1"_s.arg(head.number),
                                                .pullRequestNumber = head.number,
                                                .pullRequestHeadSHA = head.head,
                                                .pullRequestHeadBranch = u"corvane/task-%1"_s.arg(head.number),
                                                .pullRequestHeadRepository = repositoryName});
        // "release" does not exist yet, because `git worktree add` creates it. The path is
        // canonical since a test compares it byte for byte with the folder that the agent receives
        // after --cd.
        worktree = QFileInfo(worktreeFolder.path()).canonicalFilePath() + u"/release"_s;
        // Detached, so the worktree stands on the base commit without checking out or creating a
        // branch in the user's repository.
        mine.git({u"worktree"_s, u"add"_s, u"-q"_s, u"--detach"_s, worktree, base});
        service->registerTaskWorktree(runKey, worktree, mine.path());
        service->setExpectedGitRepository(runKey, repositoryName);
        // The trace starts from the manifest alone. The merge and check steps fill it in
        // afterwards, in the caller's object.
        return Service::ReleaseCombination{
            .manifest = manifest,
            .runKey = runKey,
            .worktree = worktree,
            .source = mine.path(),
            .trace = LocalReleaseTrace::initial(manifest.baseBranch, manifest.baseSHA, manifest),
        };
    }

    // What the run does once the worktree is prepared.
    void combine(Service::ReleaseCombination &combination)
    {
        // A false answer ends the combination without an exception, so failureOfCombining()
        // answers an empty string for it just as for a success. An empty failure alone therefore
        // does not prove a push, which is why tests also look at the release branch or the
        // "completed" report.
        if (!await(service->mergeReleaseSources(combination)))
            return;
        // Runs before the push: when the check throws, the next line is not reached and origin
        // gets no release branch.
        await(service->verifyCombinedRelease(combination));
        await(service->pushCombinedRelease(combination));
    }

    // The error the combination fails with ("" when it did not fail).
    QString failureOfCombining(Service::ReleaseCombination &combination)
    {
        // Only errors of this type become text. An exception of another type leaves the function
        // and fails the test through GoogleTest.
        try {
            combine(combination);
        } catch (const Error &error) {
            return error.errorDescription();
        }
        return {};
    }

    // Keeps the order of the recorded requests, so last() is the latest report of that action. A
    // body that is not a JSON object parses to an empty one and matches no named action.
    QList<QJsonObject> reports(const QString &action) const
    {
        QList<QJsonObject> found;
        for (const RecordedRequest &request : harness.fakeService.requests()) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            if (body.value(u"action"_s).toString() == action)
                found.append(body);
        }
        return found;
    }

    // The tests read an empty answer as "nothing was pushed".
    QString releaseHead() const { return github.refTarget(repositoryName, u"refs/heads/"_s + releaseBranch); }
    QByteArray fileAt(const QString &commit, const QString &path) const
    {
        // Reads from the repository behind the fake GitHub rather than from the worktree, so it
        // shows what was really pushed.
        return GitRepository::gitIn(github.repositoryPath(repositoryName), {u"show"_s, commit + u':' + path});
    }
    QStringList filesAt(const QString &commit) const
    {
        // With -z git separates the names by NUL and leaves them unquoted, so "café.txt" comes
        // back as it is. The listing ends with a NUL as well, and the empty part after it is
        // skipped.
        const QByteArray listing = GitRepository::gitIn(github.repositoryPath(repositoryName),
                                                        {u"ls-tree"_s, u"-r"_s, u"-z"_s, u"--name-only"_s, commit});
        return QString::fromUtf8(listing).split(QChar(u'\0'), Qt::SkipEmptyParts);
    }

    // The order of these members is part of the set-up: the folder comes before the path taken
    // from it, and the path before the variable set to it. Destruction runs in reverse, so the
    // harness goes while HOME and its folder are still in place.
    QTemporaryDir homeFolder;
    QString home;
    ScopedVariable homeVariable;
    FakeGitHub github;
    GitRepository mine;
    ExecutionServiceHarness harness;
    // Points at the service that harness.start() returned; the fixture does not delete it.
    Service *service = nullptr;
    QTemporaryDir worktreeFolder;
    QString worktree;
};

// Works on its own copy. Both sides of a comparison go through it because git's order depends on
// the name: ":(glob)*" lists before "README.md" and "café.txt" after it.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// git C-quotes a name outside ASCII in its listings ("caf\303\251.txt"),
// and a name starting ":(" is pathspec magic to "git add": both must be
// read from a NUL-separated listing and staged literally.
class ReleaseConflictPathTest : public ReleaseCombineTest, public ::testing::WithParamInterface<const char16_t *> {};

TEST_P(ReleaseConflictPathTest, ResolvesAConflictInAPathThatGitWouldQuoteOrReadAsAPattern)
{
    // The parameter is a NUL-terminated UTF-16 literal, so the test does not depend on the
    // encoding of narrow strings.
    const QString path = QString::fromUtf16(GetParam());
    const QString base = commitOn(std::nullopt, {{u"README.md"_s, "base\n"}, {path, "line\n"}}, u"Base"_s);
    // Both pull requests rewrite the only line of the file, "line" to "one" and "line" to "two".
    // The first merges cleanly and the second then conflicts, which brings in the agent.
    const QString first = commitOn(base, {{path, "one\n"}}, u"One"_s);
    const QString second = commitOn(base, {{path, "two\n"}}, u"Two"_s);
    publishBase(base);
    publishPullRequest(1, first);
    publishPullRequest(2, second);
    // Resolves the file and leaves a scratch file, which must not be
    // committed.
    scriptAgent("printf 'one and two\\n' > '" + path.toUtf8() + "'\nprintf 'notes\\n' > scratch.txt\n");

    Service::ReleaseCombination combination = prepare(base, {{1, first}, {2, second}});
    ASSERT_EQ(failureOfCombining(combination), QString());

    const QString pushed = releaseHead();
    ASSERT_FALSE(pushed.isEmpty());
    EXPECT_EQ(fileAt(pushed, path), "one and two\n");
    // The whole list is compared, so a committed scratch.txt would show up as a third name.
    EXPECT_EQ(sorted(filesAt(pushed)), sorted({u"README.md"_s, path}));
    const LocalReleaseTraceSource resolved = combination.trace.sources.at(1);
    EXPECT_EQ(resolved.result, LocalReleaseMergeResult::conflictResolved);
    EXPECT_EQ(resolved.conflictPaths, std::optional<QList<QString>>(QList<QString>{path}));
    // The conflicting pull request is the last one, so its merge commit is itself the head of the
    // pushed branch.
    EXPECT_EQ(resolved.postResolutionMergeCommitSha, std::optional<QString>(pushed));
    // The final "-" stands where a prompt could be given; the prompt comes on standard input
    // instead, from which the script's cat records it.
    EXPECT_EQ(readFile(home + u"/codex-arguments"_s), "exec\n--approve-for-me\n--cd\n" + worktree.toUtf8() + "\n-\n");
    EXPECT_TRUE(readFile(home + u"/codex-prompt"_s).value_or(QByteArray()).contains("\n- " + path.toUtf8() + "\n"));

    const QList<QJsonObject> completed = reports(u"completed"_s);
    ASSERT_EQ(completed.size(), 1);
    // README.md is missing here because it is the same as in the base: the report lists changed
    // files, not the whole tree.
    EXPECT_EQ(completed.first().value(u"files"_s).toArray(), QJsonArray{path});
    EXPECT_EQ(completed.first().value(u"headSha"_s).toString(), pushed);
}

INSTANTIATE_TEST_SUITE_P(Paths, ReleaseConflictPathTest, ::testing::Values(u"café.txt", u":(glob)*"));

// A linked worktree shares its configuration with the user's checkout:
// the app's identity must reach the resolution's commit and nothing else.
TEST_F(ReleaseCombineTest, GivesItsIdentityToTheResolutionCommitAloneAndLeavesTheCheckoutConfigurationAlone)
{
    // #1 and #2 both change c.txt and so conflict, while #3 changes only a.txt and merges cleanly
    // after the resolution. That third merge shows whether the app's identity lingers once the
    // resolution is committed.
    const QString base = commitOn(std::nullopt, {{u"a.txt"_s, "a\n"}, {u"c.txt"_s, "c\n"}}, u"Base"_s);
    const QString first = commitOn(base, {{u"c.txt"_s, "first\n"}}, u"First"_s);
    const QString second = commitOn(base, {{u"c.txt"_s, "second\n"}}, u"Second"_s);
    const QString third = commitOn(base, {{u"a.txt"_s, "third\n"}}, u"Third"_s);
    publishBase(base);
    publishPullRequest(1, first);
    publishPullRequest(2, second);
    publishPullRequest(3, third);
    scriptAgent("printf 'first and second\\n' > c.txt\n");
    // Taken before prepare(), so the later comparison covers adding the worktree as well as the
    // merges.
    const std::optional<QByteArray> configuration = readFile(mine.path() + u"/.git/config"_s);
    ASSERT_TRUE(configuration);

    Service::ReleaseCombination combination = prepare(base, {{1, first}, {2, second}, {3, third}});
    ASSERT_EQ(failureOfCombining(combination), QString());

    EXPECT_EQ(readFile(mine.path() + u"/.git/config"_s), configuration);
    // Gives the author and the committer, joined by "|", since git sets the two separately. The
    // commits were made in the linked worktree but can be read from `mine`, because linked
    // worktrees share one object store.
    const auto identity = [&](const QString &commit) {
        return QString::fromUtf8(
                   mine.git({u"show"_s, u"-s"_s, u"--format=%an <%ae>|%cn <%ce>"_s, commit}))
            .trimmed();
    };
    const QString corvane = u"Corvane <release-resolution@corvane.local>"_s;
    const QString user = u"Pat Person <pat@example.invalid>"_s;
    const auto &sources = combination.trace.sources;
    // A clean merge records its commit as postMergeHeadSha, a resolved conflict as
    // postResolutionMergeCommitSha; hence the different field for source 1.
    EXPECT_EQ(identity(sources.at(0).postMergeHeadSha.value_or(QString())), user + u'|' + user);
    EXPECT_EQ(identity(sources.at(1).postResolutionMergeCommitSha.value_or(QString())), corvane + u'|' + corvane);
    EXPECT_EQ(identity(sources.at(2).postMergeHeadSha.value_or(QString())), user + u'|' + user);
}

// Each pull request's changes are what it changed since it branched, so
// the loss check neither blames it for the base's later work nor misses
// what a resolution took back.
struct LossCase {
    // Becomes part of the GoogleTest name, which allows no spaces or punctuation.
    const char *name;
    // Makes the history; answers the base and the pull requests.
    std::function<std::pair<QString, QList<PullRequestHead>>(ReleaseCombineTest &)> history;
    // Reached only when a merge conflicts. The first case has no conflict, and its "exit 1" would
    // make the release fail if the agent were started after all.
    QByteArray agent;
    // The complete error text, or empty when the release must succeed.
    QString failure;
    QStringList missing;
};

class ReleaseLossCheckTest : public ReleaseCombineTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(ReleaseLossCheckTest, BlamesOnlyChangesThatThePullRequestMadeAndTheResultLost)
{
    const LossCase &row = GetParam();
    // Runs first because it creates the commits that the lines below publish. The function gets
    // the fixture as an argument and calls commitOn() from outside the class, which is why the
    // base fixture's members are public.
    const auto [base, heads] = row.history(*this);
    publishBase(base);
    for (const PullRequestHead &head : heads)
        publishPullRequest(head.number, head.head);
    scriptAgent(row.agent);

    Service::ReleaseCombination combination = prepare(base, heads);
    EXPECT_EQ(failureOfCombining(combination), row.failure);

    // Expects a list even when nothing is missing: an unset value would mean that the check left
    // no result. The list must also be there when the check failed the release.
    EXPECT_EQ(combination.trace.missingNonOverlappingPaths, std::optional<QList<QString>>(row.missing));
    const QList<QJsonObject> traces = reports(u"trace"_s);
    ASSERT_FALSE(traces.isEmpty());
    QJsonArray missing;
    for (const QString &entry : row.missing)
        missing.append(entry);
    EXPECT_EQ(traces.last().value(u"trace"_s).toObject().value(u"missingNonOverlappingPaths"_s).toArray(), missing);
    // Ties the two outcomes together: there is no release branch exactly when a failure is
    // expected.
    EXPECT_EQ(releaseHead().isEmpty(), !row.failure.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseLossCheckTest,
    ::testing::Values(
        LossCase{
            .name = "TheBaseMovedOnAfterThePullRequestBranched",
            .history =
                [](ReleaseCombineTest &test) {
                    // The pull request still holds the "old" m.txt while the base has "new".
                    // Comparing the two tips would count m.txt as its change; comparing with the
                    // start commit, where they parted, leaves only a.txt, which the result keeps.
                    // Nothing is missing.
                    const QString start =
                        test.commitOn(std::nullopt, {{u"a.txt"_s, "a\n"}, {u"m.txt"_s, "old\n"}}, u"Start"_s);
                    const QString change = test.commitOn(start, {{u"a.txt"_s, "changed\n"}}, u"Change"_s);
                    const QString base = test.commitOn(start, {{u"m.txt"_s, "new\n"}}, u"Base moves on"_s);
                    return std::pair{base, QList<PullRequestHead>{{4, change}}};
                },
            .agent = "exit 1\n",
            .failure = {},
            .missing = {},
        },
        LossCase{
            .name = "AResolutionTookBackAnEarlierPullRequestsChange",
            .history =
                [](ReleaseCombineTest &test) {
                    // While #2 is being merged, HEAD is the result of merging #1 and HEAD^1 is the
                    // base, so the agent's checkout puts "a" back into a.txt. The final a.txt then
                    // equals the base's and drops out of the changed files. #1 also changed c.txt,
                    // but #2 changes that too, so only a.txt is reported.
                    const QString base =
                        test.commitOn(std::nullopt, {{u"a.txt"_s, "a\n"}, {u"c.txt"_s, "c\n"}}, u"Base"_s);
                    const QString first =
                        test.commitOn(base, {{u"a.txt"_s, "first\n"}, {u"c.txt"_s, "first\n"}}, u"First"_s);
                    const QString second = test.commitOn(base, {{u"c.txt"_s, "second\n"}}, u"Second"_s);
                    return std::pair{base, QList<PullRequestHead>{{1, first}, {2, second}}};
                },
            // Resolves c.txt but also puts the base's a.txt into the index.
            .agent = "printf 'both\\n' > c.txt\ngit checkout -q HEAD^1 -- a.txt\n",
            .failure = u"Combined release lost non-overlapping changes: PR #1: a.txt"_s,
            .missing = {u"PR #1: a.txt"_s},
        }),
    [](const ::testing::TestParamInfo<LossCase> &info) { return std::string(info.param.name); });

// Once staged or committed, a marker or a white-space error is invisible
// to a check of the work tree against the index.
struct CheckCase {
    const char *name;
    // What each pull request writes to c.txt; the two must differ for the agent to be called.
    QByteArray firstContent;
    QByteArray secondContent;
    QByteArray agent;
    // Only a part of the failure text, as the message may hold more around git's finding.
    QString reportPart;
};

class ReleaseResultCheckTest : public ReleaseCombineTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ReleaseResultCheckTest, RefusesMarkersAndWhiteSpaceErrorsThatWereStagedOrCommitted)
{
    const CheckCase &row = GetParam();
    const QString base = commitOn(std::nullopt, {{u"c.txt"_s, "c\n"}, {u"d.txt"_s, "d\n"}}, u"Base"_s);
    const QString first = commitOn(base, {{u"c.txt"_s, row.firstContent}}, u"First"_s);
    // d.txt merges cleanly beside the conflict in c.txt, so the refused merge also holds a change
    // that is in order.
    const QString second = commitOn(base, {{u"d.txt"_s, "d2\n"}, {u"c.txt"_s, row.secondContent}}, u"Second"_s);
    publishBase(base);
    publishPullRequest(1, first);
    publishPullRequest(2, second);
    scriptAgent(row.agent);

    Service::ReleaseCombination combination = prepare(base, {{1, first}, {2, second}});
    const QString failure = failureOfCombining(combination);

    EXPECT_TRUE(failure.contains(row.reportPart)) << failure.toStdString();
    EXPECT_TRUE(releaseHead().isEmpty());
    // Refused before anything is committed for it.
    EXPECT_NE(combination.trace.sources.at(1).result, LocalReleaseMergeResult::conflictResolved);
    EXPECT_TRUE(reports(u"completed"_s).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseResultCheckTest,
    ::testing::Values(
        CheckCase{
            .name = "AResolutionStagedTrailingWhiteSpace",
            .firstContent = "first\n",
            .secondContent = "second\n",
            .agent = "printf 'first and second  \\n' > c.txt\n",
            .reportPart = u"c.txt:1: trailing whitespace"_s,
        },
        CheckCase{
            .name = "AResolutionLeftABlankLineAtTheEnd",
            .firstContent = "first\n",
            .secondContent = "second\n",
            .agent = "printf 'first and second\\n\\n' > c.txt\n",
            .reportPart = u"c.txt:2: new blank line at EOF"_s,
        }),
    [](const ::testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.name); });

// What git's check flags in a pull request's own files was reviewed as it
// stands: only the files the agent wrote are checked.
TEST_F(ReleaseCombineTest, APullRequestsOwnWhiteSpaceNeverFailsTheReleaseOnlyTheAgentsFilesAreChecked)
{
    const QString base = commitOn(std::nullopt, {{u"c.txt"_s, "c\n"}, {u"README.md"_s, "# App\n"}}, u"Base"_s);
    const QString first = commitOn(base, {{u"c.txt"_s, "first\n"}}, u"First"_s);
    // A Markdown hard line break, a blank line at a file's end, and the same
    // in the file whose conflict the agent resolves, outside its hunk.
    const QString second = commitOn(base,
                                    {{u"README.md"_s, "# App  \nBuilt here.\n"},
                                     {u"notes.txt"_s, "notes\n\n"},
                                     {u"c.txt"_s, "second\n"}},
                                    u"Second"_s);
    publishBase(base);
    publishPullRequest(1, first);
    publishPullRequest(2, second);
    scriptAgent("printf 'first and second\\n' > c.txt\n");

    Service::ReleaseCombination combination = prepare(base, {{1, first}, {2, second}});
    EXPECT_EQ(failureOfCombining(combination), QString());

    EXPECT_EQ(combination.trace.sources.at(1).result, LocalReleaseMergeResult::conflictResolved);
    // The content must arrive byte for byte: passing the check by tidying up the pull request's
    // files would fail here.
    EXPECT_EQ(fileAt(releaseHead(), u"README.md"_s), "# App  \nBuilt here.\n");
    EXPECT_EQ(fileAt(releaseHead(), u"notes.txt"_s), "notes\n\n");
    EXPECT_EQ(reports(u"completed"_s).size(), 1);
}

TEST(ReleaseConflictMarkersTest, FindsMarkerLinesOnly)
{
    struct Row {
        const char *name;
        std::optional<QByteArray> content; // none: no file
        bool marked;
        // Qt reads a path that starts with ":" as a resource, so the last row uses such a name to
        // show that the file is looked up inside the folder.
        QString path = u"dir/file.txt"_s;
    };
    // The rows fix these rules: a marker may be indented but must begin its line's text, seven
    // equals signs count only when nothing follows them, and a lone carriage return also ends a
    // line. Content that is not UTF-8 and a file that does not exist count as unmarked.
    const Row rows[] = {
        {"opening marker with a branch name", "a\n<<<<<<< HEAD\nb\n", true},
        {"indented closing marker", "a\n \t>>>>>>> other\n", true},
        {"separator alone", "a\n=======\nb\n", true},
        {"separator after a carriage return", "a\r=======\r\nb", true},
        {"separator followed by text", "a\n=======x\n======= more\n", false},
        {"six equals signs", "a\n======\n", false},
        {"marker inside a line", "a <<<<<<< b\n", false},
        {"not UTF-8", "\xff\xfe\n<<<<<<< HEAD\n", false},
        {"deleted by the agent", std::nullopt, false},
        {"a name that looks like a resource", "<<<<<<< HEAD\n", true, u":(glob)*"_s},
    };
    const QTemporaryDir folder;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = folder.path() + u'/' + row.path;
        // Most rows share one path, so the previous row's file must go first; otherwise the row
        // without content would read it.
        QFile::remove(file);
        if (row.content)
            writeFile(file, *row.content);
        EXPECT_EQ(Service::fileHasConflictMarkers(row.path, folder.path()), row.marked);
    }
}

// A path counts as lost when it is absent from the final list and no pull request further down the
// list changes it too.
TEST(ReleaseLossListTest, ReportsEachPathNoLaterPullRequestTouchesOnceInPlainStringOrder)
{
    const auto source = [](qint64 number, QList<QString> paths) {
        return LocalReleaseTraceSource{.pullRequestNumber = number, .changedPaths = std::move(paths)};
    };
    struct Row {
        const char *name;
        QList<LocalReleaseTraceSource> sources;
        QStringList finalPaths;
        QStringList missing;
    };
    // In the third row #3's x is covered by #12, which comes later and changes x as well. #12's
    // own x and y have no later owner and are reported, while #5's z is in the final list. "Later"
    // means the place in the list, not the number: #5 stands after #12.
    const Row rows[] = {
        {"kept changes", {source(1, {u"a"_s}), source(2, {u"b"_s})}, {u"a"_s, u"b"_s}, {}},
        {"a later pull request changes it too",
         {source(1, {u"shared"_s}), source(2, {u"b"_s}), source(3, {u"shared"_s})},
         {u"b"_s},
         {u"PR #3: shared"_s}},
        {"listed twice, sorted as text",
         {source(3, {u"x"_s, u"x"_s}), source(12, {u"x"_s, u"y"_s}), source(5, {u"z"_s})},
         {u"z"_s},
         {u"PR #12: x"_s, u"PR #12: y"_s}},
        {"no final listing", {source(1, {u"a"_s}), source(2, {u"b"_s})}, {}, {u"PR #1: a"_s, u"PR #2: b"_s}},
        {"no pull requests", {}, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Service::missingNonOverlappingPaths(row.sources, row.finalPaths), row.missing);
    }
}

} // namespace
