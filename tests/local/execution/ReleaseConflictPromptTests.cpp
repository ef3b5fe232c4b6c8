#include "local/execution/ReleaseConflictPrompt.h"

#include "support/Printers.h"

#include <QString>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

const QString opening = QStringLiteral(
    "Resolve only the current Git merge conflict for the combined release.\n\nWork in the provided isolated "
    "repository worktree. The current merge is combining pull request #");
const QString afterTitle =
    QStringLiteral(") after earlier selected changes were already integrated.\n\nConflicted files:\n");
const QString instructions = QStringLiteral(
    "\n\nResolve only the conflicted areas in those files. Preserve every non-conflicting change already present "
    "in the worktree and preserve the intent of this pull request. Do not refactor, investigate unrelated code, "
    "install dependencies, run validation, commit, or push. Corvane owns staging, the merge commit, and pushing "
    "the release branch.\n\nSelected Task context:\n");

LocalReleaseResolutionPullRequest pullRequest(const char *title, qint64 number)
{
    return {.title = QString::fromUtf8(title), .pullRequestNumber = number, .pullRequestHeadSHA = QStringLiteral("abc")};
}

} // namespace

TEST(ReleaseConflictPrompt, NamesTheConflictItsFilesAndEveryPullRequestOfTheRelease)
{
    // The fixed pieces as this test writes them are the lengths they must be.
    ASSERT_EQ(opening.toUtf8().size(), 167);
    ASSERT_EQ(afterTitle.toUtf8().size(), 77);
    ASSERT_EQ(instructions.toUtf8().size(), 364);

    struct Case {
        const char *name;
        LocalReleaseResolutionPullRequest conflicting;
        QStringList paths;
        QString expected;
    };
    const LocalReleaseResolutionManifest manifest{
        .executionID = QStringLiteral("exec-1"),
        .sourcePullRequests = {pullRequest("Add login", 12), pullRequest("Fix footer", 15),
                               pullRequest("Later %2: not merged yet", 18)},
    };
    const QString context = QStringLiteral("Add login (PR #12), Fix footer (PR #15), Later %2: not merged yet (PR #18)");
    const Case cases[] = {
        {"two files", pullRequest("Fix footer", 15), {QStringLiteral("a.txt"), QStringLiteral("b.txt")},
         opening + QStringLiteral("15 (Fix footer") + afterTitle + QStringLiteral("- a.txt\n- b.txt") + instructions + context},
        {"no files", pullRequest("Fix footer", 15), {}, opening + QStringLiteral("15 (Fix footer") + afterTitle + instructions + context},
        {"an empty title and a path with odd characters, unchanged", pullRequest("", 7),
         {QStringLiteral("docs/a \"b\" %s\\n.md")},
         opening + QStringLiteral("7 (") + afterTitle + QStringLiteral("- docs/a \"b\" %s\\n.md") + instructions + context},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(makeReleaseConflictPrompt(manifest, c.conflicting, c.paths), c.expected);
    }
}

TEST(ReleaseConflictPrompt, EndsWithAnEmptyContextForAManifestWithoutPullRequests)
{
    const QString prompt = makeReleaseConflictPrompt({}, pullRequest("Fix", 3), {QStringLiteral("a")});
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("Selected Task context:\n")));
}
