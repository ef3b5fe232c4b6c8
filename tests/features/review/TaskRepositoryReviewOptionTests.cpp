/*
 * Checks how a task's detail record is turned into review options, and how a pushed branch without
 * a pull request gets a review built from its patch. Small builders make the detail, its
 * repositories and their branch records; the tests then call makeBranchReview directly or ask the
 * detail for its options. Expected patches and line totals come from a real git repository where
 * possible and from short handwritten patches elsewhere. The last test covers the sharing of
 * worked-out options between a record and its copies.
 */
#include "ReviewGitFixture.h"

#include "records/TaskDetailDTO.h"
#include "support/TaskFixtures.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The blanks around whatChanged are deliberate input: the built review's summary is expected
// without them. The title and task number are likewise read back from the review.
TaskDetailDTO detailWith(QList<TaskDetailRepositoryDTO> repositories)
{
    return TaskDetailDTO{.id = QStringLiteral("task-1"),
                         .taskNumber = 7,
                         .title = QStringLiteral("Fix the parser"),
                         .status = TaskStatus::readyForReview,
                         .repositories = std::move(repositories),
                         .whatChanged = QStringLiteral("  Parser mended \n"),
                         .createdAt = QStringLiteral("2025-01-01T00:00:00Z"),
                         .updatedAt = QStringLiteral("2025-01-02T00:00:00Z")};
}

// Makes a branch record without a usable review id. The id consists of blanks, which must count as
// none, so the review's id is derived from the task repository instead. A patch of nullopt stands
// for a branch whose patch was not sent, as distinct from a blank one.
TaskDetailRepositoryPullRequestDTO branch(std::optional<QString> patch)
{
    TaskDetailRepositoryPullRequestDTO branch = testing::taskBranchOf({.headSha = QStringLiteral("abc123"),
                                                                       .headBranch = QStringLiteral("task/fix"),
                                                                       .baseBranch = QStringLiteral("main")});
    branch.reviewId = QStringLiteral("  ");
    branch.patch = std::move(patch);
    return branch;
}

// One short id gives the task repository id, the repository's id and both names, so "web" becomes
// web, web-repo and acme/web. Without changedFiles the entry has no file list at all, which makes
// the review show its patch as a single file.
TaskDetailRepositoryDTO entry(const char *id, bool primary, std::optional<TaskDetailRepositoryPullRequestDTO> pr,
                              std::optional<QList<QString>> changedFiles = std::nullopt)
{
    const QString name = QString::fromLatin1(id);
    return TaskDetailRepositoryDTO{.taskRepositoryId = name,
                                   .repository = RepositorySummaryDTO{.id = name + QStringLiteral("-repo"), .name = name,
                                                                      .fullName = QStringLiteral("acme/") + name},
                                   .primary = primary,
                                   .changedFiles = std::move(changedFiles),
                                   .pullRequest = std::move(pr)};
}

TEST(TaskRepositoryReviewOptionTests, CutsARealPatchIntoOnePatchPerChangedFile)
{
    const testing::ReviewGitFixture repository;
    ASSERT_TRUE(repository.isValid());
    const QString diff = repository.diff();
    // Two names are added to the paths the fixture lists: the old side of a rename, which shares
    // its section with the new name, and a path the diff does not contain, which must still appear
    // but without a patch.
    QStringList changed = testing::ReviewGitFixture::changedPaths();
    changed << QStringLiteral("old-name.txt") << QStringLiteral("missing.txt");

    // Finds a file's expected patch independently of the code under test. A section runs from its
    // header to just before the line feed ahead of the next header: in "diff --git a/a
    // b/a\nX\ndiff --git a/b b/b\nY\n" the first is "diff --git a/a b/a\nX" and the second ends at
    // "Y".
    const auto sectionOf = [&diff](const QString &header) -> std::optional<QString> {
        const qsizetype from = diff.indexOf(header);
        if (from < 0)
            return std::nullopt;
        const qsizetype to = diff.indexOf(QStringLiteral("\ndiff --git "), from + 1);
        // The last section loses only the patch's final line feed: its
        // last row is a blank context line.
        return to < 0 ? diff.mid(from).chopped(1) : diff.mid(from, to - from);
    };
    // Both names of the rename expect this same section. Another special header is that of
    // naïve.txt: git quotes the path and writes the two UTF-8 bytes of ï, C3 AF, in octal as
    // \303\257, while the review has to match it to the readable name.
    const std::optional<QString> renamed = sectionOf(QStringLiteral("diff --git a/old-name.txt b/new-name.txt"));
    // Binary and mode-only sections name their path on the "diff --git" line.
    const QList<std::pair<QString, std::optional<QString>>> expected{
        {QStringLiteral("comment.sql"), sectionOf(QStringLiteral("diff --git a/comment.sql"))},
        {QStringLiteral("crlf.txt"), sectionOf(QStringLiteral("diff --git a/crlf.txt"))},
        {QStringLiteral("image.bin"), sectionOf(QStringLiteral("diff --git a/image.bin"))},
        {QStringLiteral("latin1.txt"), sectionOf(QStringLiteral("diff --git a/latin1.txt"))},
        {QStringLiteral("marks.txt"), sectionOf(QStringLiteral("diff --git a/marks.txt"))},
        {QStringLiteral("na\u00efve.txt"), sectionOf(QStringLiteral("diff --git \"a/na\\303\\257ve.txt\""))},
        {QStringLiteral("new-name.txt"), renamed},
        {QStringLiteral("no-newline.txt"), sectionOf(QStringLiteral("diff --git a/no-newline.txt"))},
        {QStringLiteral("script.sh"), sectionOf(QStringLiteral("diff --git a/script.sh"))},
        {QStringLiteral("with space.txt"), sectionOf(QStringLiteral("diff --git a/with space.txt"))},
        {QStringLiteral("old-name.txt"), renamed},
        {QStringLiteral("missing.txt"), std::nullopt},
    };

    // The review's totals are git's, the renamed file's section counted once
    // though both its names are listed.
    qint64 gitAdditions = 0;
    qint64 gitDeletions = 0;
    // Each numstat row holds additions, deletions and path, separated by tabs. A binary file has
    // "-" in both number fields, which toLongLong turns into 0, so it adds nothing to the totals.
    for (const QString &row : repository.numstat()) {
        const QStringList fields = row.split(u'\t');
        gitAdditions += fields.at(0).toLongLong();
        gitDeletions += fields.at(1).toLongLong();
    }
    // Guards against an empty numstat, with which zero totals in the review would pass unnoticed.
    ASSERT_GT(gitAdditions, 0);

    // The same diff with CRLF line ends must be split into the same files and give the same
    // totals. Its patch texts are not compared, because the expected sections were cut from the LF
    // form.
    QString crlfDiff = diff;
    crlfDiff.replace(u'\n', QStringLiteral("\r\n"));
    for (const QString &patch : {diff, crlfDiff}) {
        SCOPED_TRACE(patch == diff ? "LF" : "CRLF");
        const TaskDetailRepositoryDTO repo = entry("web", true, branch(patch), changed);
        const std::optional<ReviewDTO> review =
            TaskRepositoryReviewOption::makeBranchReview(repo, *repo.pullRequest, detailWith({repo}));
        ASSERT_TRUE(review && review->files);
        // Has to hold before the loop, which reads both lists by the same index. The files are
        // expected in the order of the changed paths, not in the order of the diff's sections.
        ASSERT_EQ(review->files->size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected.at(i).first.toStdString());
            EXPECT_EQ(review->files->at(i).path, expected.at(i).first);
            // Separates a file without a patch from one with an empty patch; only missing.txt is
            // meant to have none.
            ASSERT_EQ(review->files->at(i).patch.has_value(), expected.at(i).second.has_value());
            if (patch == diff && expected.at(i).second) {
                EXPECT_EQ(*review->files->at(i).patch, *expected.at(i).second);
            }
        }
        // All 12 listed paths count as changed files, including both names of the rename and the
        // path without a section, whereas the line totals below count the renamed section once.
        EXPECT_EQ(review->pullRequest.changedFiles, expected.size());
        EXPECT_EQ(review->pullRequest.additions, gitAdditions);
        EXPECT_EQ(review->pullRequest.deletions, gitDeletions);
    }
}

TEST(TaskRepositoryReviewOptionTests, BuildsTheWholeBranchReviewRecord)
{
    // An added line's trailing space and a closing blank context line are
    // the change's own: only the patch's final line feed goes.
    const QString patch = QStringLiteral("diff --git a/x b/x\n@@ -1,2 +1,2 @@\n-y\n+y \n ");
    // The appended line feed is the only character the review may drop, so the expected patch
    // still ends in a line feed and a space. As the entry has no file list, the whole patch lands
    // in one file named "Task changes".
    const TaskDetailRepositoryDTO repo = entry("web", true, branch(patch + u'\n'));
    const TaskDetailDTO detail = detailWith({repo});
    const std::optional<ReviewDTO> review = TaskRepositoryReviewOption::makeBranchReview(repo, *repo.pullRequest, detail);
    ASSERT_TRUE(review);
    // The blank review id is ignored, and the id becomes "task_branch_" followed by the task
    // repository id web.
    EXPECT_EQ(review->id, QStringLiteral("task_branch_web"));
    EXPECT_EQ(review->files, (QList<ReviewFileDTO>{{QStringLiteral("Task changes"), patch}}));
    // The row "+y " gives the one addition and "-y" the one deletion; the blank context row counts
    // as neither.
    EXPECT_EQ(review->pullRequest.additions, 1);
    EXPECT_EQ(review->pullRequest.deletions, 1);
    // The count follows the list of changed files, which is absent here, and not the single
    // stand-alone entry in files.
    EXPECT_EQ(review->pullRequest.changedFiles, 0);
    EXPECT_EQ(review->pullRequest.sourceBranch, QStringLiteral("task/fix"));
    EXPECT_EQ(review->pullRequest.targetBranch, QStringLiteral("main"));
    EXPECT_EQ(review->pullRequest.author, QStringLiteral("Corvane"));
    EXPECT_EQ(review->statusReason, QStringLiteral("The task branch is ready for review."));
    EXPECT_EQ(review->summary->whatChanged, QStringLiteral("Parser mended"));
    EXPECT_EQ(review->task->taskNumber, 7);
    EXPECT_EQ(review->mergeability.state, QStringLiteral("unknown"));
    EXPECT_FALSE(review->canMerge);

    // A review id with any text in it is used after trimming, in place of the derived one.
    TaskDetailRepositoryPullRequestDTO trimmedId = *repo.pullRequest;
    trimmedId.reviewId = QStringLiteral(" rev-9 \n");
    EXPECT_EQ(TaskRepositoryReviewOption::makeBranchReview(repo, trimmedId, detail)->id, QStringLiteral("rev-9"));
}

TEST(TaskRepositoryReviewOptionTests, GivesNoReviewWhenThereIsNothingToShow)
{
    // Starts from a branch record with a usable patch and makes it a real pull request, so the
    // missing review cannot be put down to a missing patch.
    TaskDetailRepositoryPullRequestDTO pullRequest = branch(QStringLiteral("diff --git a/x b/x"));
    pullRequest.branchOnly = false;
    pullRequest.number = 3;
    pullRequest.url = QStringLiteral("https://example.invalid/pr/3");
    const QList<std::pair<const char *, TaskDetailRepositoryPullRequestDTO>> cases{
        {"not branch-only", pullRequest},
        {"blank patch, no files", branch(QStringLiteral(" \n\t"))},
        {"no patch, no files", branch(std::nullopt)},
    };
    // The record is passed both inside the repository and by itself, as makeBranchReview takes the
    // two separately.
    for (const auto &[name, record] : cases) {
        const TaskDetailRepositoryDTO repo = entry("web", true, record);
        EXPECT_FALSE(TaskRepositoryReviewOption::makeBranchReview(repo, record, detailWith({repo}))) << name;
    }
    // A list of changed files is enough for a review even without a patch; the file is then shown
    // with no patch of its own.
    const TaskDetailRepositoryDTO listed = entry("web", true, branch(std::nullopt), QList<QString>{QStringLiteral("a")});
    const std::optional<ReviewDTO> review =
        TaskRepositoryReviewOption::makeBranchReview(listed, *listed.pullRequest, detailWith({listed}));
    ASSERT_TRUE(review);
    EXPECT_EQ(review->files, (QList<ReviewFileDTO>{{QStringLiteral("a"), std::nullopt}}));
}

TEST(TaskRepositoryReviewOptionTests, OffersReviewableRepositoriesPrimaryFirst)
{
    TaskDetailRepositoryPullRequestDTO pullRequest{.reviewId = QStringLiteral("rev-1"),
                                                   .number = 12,
                                                   .url = QStringLiteral("https://example.invalid/pr/12"),
                                                   .state = QStringLiteral("open")};
    // Differs from the usable pull request only in its empty URL, so that alone must keep it from
    // being offered.
    TaskDetailRepositoryPullRequestDTO withoutUrl = pullRequest;
    withoutUrl.url = QString();
    TaskDetailRepositoryDTO finalizedOnly = entry("docs", false, std::nullopt);
    finalizedOnly.finalization = TaskDetailRepositoryFinalizationDTO{.state = QStringLiteral("unchanged")};
    // The primary repository stands fourth on purpose, so that its move to the front can be seen.
    const TaskDetailDTO detail = detailWith({
        entry("api", false, pullRequest),
        finalizedOnly,
        entry("empty-url", false, withoutUrl),
        entry("web", true, branch(QStringLiteral("diff --git a/x b/x"))),
        entry("cli", false, pullRequest),
    });

    QStringList order;
    for (const TaskDetailRepositoryDTO &repo : detail.reviewRepositories())
        order << repo.id();
    // Only web moves; the others keep their given order. Repositories with just a finalization or
    // an empty URL still belong to this list, although they yield no option below.
    EXPECT_EQ(order, (QStringList{QStringLiteral("web"), QStringLiteral("api"), QStringLiteral("docs"),
                                  QStringLiteral("empty-url"), QStringLiteral("cli")}));

    const QList<TaskRepositoryReviewOption> options = detail.repositoryReviewOptions();
    // Of the five repositories, docs has no pull request and empty-url has no URL, which leaves
    // web, api and cli.
    ASSERT_EQ(options.size(), 3);
    EXPECT_EQ(options.at(0).taskRepositoryID, QStringLiteral("web"));
    // A branch-only option brings its review along, while the option with a real pull request has
    // none and refers to it by number.
    EXPECT_TRUE(options.at(0).branchOnly && options.at(0).initialReview && options.at(0).primary);
    EXPECT_EQ(options.at(0).displayLabel(), QStringLiteral("Branch ready"));
    EXPECT_EQ(options.at(0).pullRequest.state, QStringLiteral("open"));
    EXPECT_EQ(options.at(0).pullRequest.number, 0);
    EXPECT_EQ(options.at(1).repositoryName, QStringLiteral("acme/api"));
    EXPECT_EQ(options.at(1).displayLabel(), QStringLiteral("PR #12"));
    EXPECT_FALSE(options.at(1).initialReview);
    EXPECT_EQ(options.at(2).taskRepositoryID, QStringLiteral("cli"));
    // These two share one pull request and differ only in their repository, so the hash has to
    // take the repository in.
    EXPECT_NE(qHash(options.at(1)), qHash(options.at(2)));

    EXPECT_TRUE(detailWith({}).repositoryReviewOptions().isEmpty());
}

// A pane asks for the options several times per refresh: the record and its
// copies cut the branch patch once, and a copy whose fields have changed
// since gets options of its own.
TEST(TaskRepositoryReviewOptionTests, WorksOutTheOptionsOncePerDetailRecord)
{
    // The patch has one added row, "+b"; the "+++ b/x" header must not be counted as a second.
    const TaskDetailRepositoryDTO repo = entry(
        "web", true, branch(QStringLiteral("diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1,2 @@\n a\n+b")),
        QList<QString>{QStringLiteral("x")});
    const TaskDetailDTO detail = detailWith({repo});
    // Holding this list keeps its storage alive, so an equal address later on means the list is
    // shared and not that freed memory was used again.
    const QList<TaskRepositoryReviewOption> first = detail.repositoryReviewOptions();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.first().initialReview->pullRequest.additions, 1);
    // The same list, not one made again.
    EXPECT_EQ(detail.repositoryReviewOptions().constData(), first.constData());
    // The copy is made after the options were worked out and must hand out the same storage,
    // without the options making the two records unequal.
    const TaskDetailDTO copy = detail;
    EXPECT_EQ(copy.repositoryReviewOptions().constData(), first.constData());
    EXPECT_EQ(copy, detail);

    // The title changes on a copy of a record whose options already exist, so options merely
    // carried over would still show the old title.
    TaskDetailDTO renamed = detail;
    renamed.title = QStringLiteral("Mend the parser");
    const QList<TaskRepositoryReviewOption> changed = renamed.repositoryReviewOptions();
    EXPECT_EQ(changed.first().initialReview->pullRequest.title, QStringLiteral("Mend the parser"));
    // Changing the patch through the copy's list detaches that list, so the original's patch stays
    // as it was.
    TaskDetailDTO morePatch = detail;
    (*morePatch.repositories)[0].pullRequest->patch->append(QStringLiteral("\n+c"));
    // The rows "+b" and "+c" give 2, although the hunk header still announces two new lines
    // including the context row: the total comes from the rows, not the header.
    EXPECT_EQ(morePatch.repositoryReviewOptions().first().initialReview->pullRequest.additions, 2);
    // The original still reads its own options.
    EXPECT_EQ(detail.repositoryReviewOptions().first().initialReview->pullRequest.title,
              QStringLiteral("Fix the parser"));
    EXPECT_EQ(detail.repositoryReviewOptions().first().initialReview->pullRequest.additions, 1);
}

} // namespace
} // namespace corvane
