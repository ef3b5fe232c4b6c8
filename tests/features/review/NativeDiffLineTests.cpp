/*
 * Checks how a patch becomes numbered diff rows, from hand-written patches through branch reviews
 * and a real git diff to random input. NativeDiffPreparation::make turns the patch into rows that
 * hold ranges into its stored text, so a row's text is read through the preparation that made it.
 * Expected rows are written as Row values and compared by expectRows, or by a local helper where
 * an excerpt is checked. The recurring rule is that a hunk header sets two counters, which the
 * rows then advance according to their marker, and that the hunk's counts decide how header-like
 * lines are read.
 */
#include "ReviewGitFixture.h"

#include "features/review/NativeCodeToken.h"
#include "features/review/NativeDiffLine.h"
#include "records/TaskDetailDTO.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <random>

namespace corvane {
namespace {

using Kind = NativeDiffLine::Kind;

// What a test expects of one line: kind, text and both numbers (-1: none).
struct Row {
    Kind kind;
    QString text;
    // The defaults keep the tables short: a meta row stops after its text and a deletion after its
    // old number. An addition has to write -1 here to reach the new number.
    qint64 oldLine = -1;
    qint64 newLine = -1;
};

// Turns the tables' -1 into "no number". Zero stays a number; a negative line number cannot be
// expressed in a Row.
std::optional<qint64> number(qint64 value)
{
    return value < 0 ? std::nullopt : std::optional<qint64>(value);
}

// Compares the whole preparation, row by row. A wrong size ends this helper but not the calling
// test, since an ASSERT returns from its own function, so the caller's later checks still run.
void expectRows(const NativeDiffPreparation &preparation, const QList<Row> &rows)
{
    const QList<NativeDiffLine> &lines = preparation.lines;
    ASSERT_EQ(lines.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString text = preparation.text(lines.at(i)).toString();
        SCOPED_TRACE(::testing::Message() << "line " << i << ": " << text.toStdString());
        // A row's id is its index in the whole patch.
        EXPECT_EQ(lines.at(i).id, i);
        EXPECT_EQ(lines.at(i).kind, rows.at(i).kind);
        EXPECT_EQ(text, rows.at(i).text);
        EXPECT_EQ(lines.at(i).oldLine, number(rows.at(i).oldLine));
        EXPECT_EQ(lines.at(i).newLine, number(rows.at(i).newLine));
    }
}

struct ParseCase {
    const char *name;
    QString patch;
    QList<Row> rows;
};

// Feeds single patches to the parser and checks kind, text and numbers. Context advances both
// counters, a deletion the old one and an addition the new one. A counter whose start is absent or
// unreadable stays empty while the other goes on: after "@@ -x,2 +7,2 @@" the first context row
// has just the new number 7.
TEST(NativeDiffLineTests, ClassifiesAndNumbersLines)
{
    const QList<ParseCase> cases{
        {"empty patch", QString(), {{Kind::meta, QString()}}},
        {"text and final line feed", QStringLiteral("a\n"), {{Kind::meta, QStringLiteral("a")}, {Kind::meta, QString()}}},
        {"hunk without counts",
         QStringLiteral("@@ -3 +3 @@\n x\n-y\n+z"),
         {{Kind::meta, QStringLiteral("@@ -3 +3 @@")},
          {Kind::context, QStringLiteral("x"), 3, 3},
          {Kind::deletion, QStringLiteral("y"), 4},
          {Kind::addition, QStringLiteral("z"), -1, 4}}},
        {"hunk without a new side",
         QStringLiteral("@@ -5,2 @@\n a"),
         {{Kind::meta, QStringLiteral("@@ -5,2 @@")}, {Kind::context, QStringLiteral("a"), 5}}},
        {"unreadable old start",
         QStringLiteral("@@ -x,2 +7,2 @@\n a\n+b"),
         {{Kind::meta, QStringLiteral("@@ -x,2 +7,2 @@")},
          {Kind::context, QStringLiteral("a"), -1, 7},
          {Kind::addition, QStringLiteral("b"), -1, 8}}},
        {"a header resets both counters, even to none",
         QStringLiteral("@@ -1,1 +1,1 @@\n a\n@@ nothing @@\n b"),
         {{Kind::meta, QStringLiteral("@@ -1,1 +1,1 @@")},
          {Kind::context, QStringLiteral("a"), 1, 1},
          {Kind::meta, QStringLiteral("@@ nothing @@")},
          {Kind::context, QStringLiteral("b")}}},
        {"no newline marker moves no counter",
         QStringLiteral("@@ -1,1 +1,1 @@\n-a\n\\ No newline at end of file\n+b"),
         {{Kind::meta, QStringLiteral("@@ -1,1 +1,1 @@")},
          {Kind::deletion, QStringLiteral("a"), 1},
          {Kind::meta, QStringLiteral("\\ No newline at end of file")},
          {Kind::addition, QStringLiteral("b"), -1, 1}}},
        {"lone plus takes a number", QStringLiteral("@@ -0,0 +1 @@\n+"),
         {{Kind::meta, QStringLiteral("@@ -0,0 +1 @@")}, {Kind::addition, QString(), -1, 1}}},
        {"marked lines before any hunk carry no numbers",
         QStringLiteral("+a\nnew file mode 100644"),
         {{Kind::addition, QStringLiteral("a")}, {Kind::meta, QStringLiteral("new file mode 100644")}}},
        // The marker is the line's first byte, as git reads it, whatever
        // the text after it joins to.
        {"a marker before a combining mark, a joiner or a variation selector",
         QStringLiteral("@@ -1,3 +1,3 @@\n+\u0301x\n-\u200Dy\n \uFE0Fz\n+w"),
         {{Kind::meta, QStringLiteral("@@ -1,3 +1,3 @@")},
          {Kind::addition, QStringLiteral("\u0301x"), -1, 1},
          {Kind::deletion, QStringLiteral("\u200Dy"), 1},
          {Kind::context, QStringLiteral("\uFE0Fz"), 2, 2},
          {Kind::addition, QStringLiteral("w"), -1, 3}}},
        // Inside a hunk the marker decides: "--- x" is a removed "-- x".
        {"removed and added lines that look like headers",
         QStringLiteral("@@ -1,2 +1,2 @@\n--- x\n+++ y\n a\n--- a/f\n+++ b/f\n@@ -9 +9 @@\n-z"),
         {{Kind::meta, QStringLiteral("@@ -1,2 +1,2 @@")},
          {Kind::deletion, QStringLiteral("-- x"), 1},
          {Kind::addition, QStringLiteral("++ y"), -1, 1},
          {Kind::context, QStringLiteral("a"), 2, 2},
          {Kind::meta, QStringLiteral("--- a/f")},
          {Kind::meta, QStringLiteral("+++ b/f")},
          {Kind::meta, QStringLiteral("@@ -9 +9 @@")},
          {Kind::deletion, QStringLiteral("z"), 9}}},
        {"an empty line inside a hunk is a blank context line that lost its space",
         QStringLiteral("@@ -4,3 +4,3 @@\n a\n\n b"),
         {{Kind::meta, QStringLiteral("@@ -4,3 +4,3 @@")},
          {Kind::context, QStringLiteral("a"), 4, 4},
          {Kind::context, QString(), 5, 5},
          {Kind::context, QStringLiteral("b"), 6, 6}}},
        {"an empty line past the hunk's counts is meta",
         QStringLiteral("@@ -1 +1 @@\n a\n"),
         {{Kind::meta, QStringLiteral("@@ -1 +1 @@")}, {Kind::context, QStringLiteral("a"), 1, 1}, {Kind::meta, QString()}}},
        {"a diff line ends an open hunk",
         QStringLiteral("@@ -1,5 +1,5 @@\n a\ndiff --git a/g b/g\n--- a/g"),
         {{Kind::meta, QStringLiteral("@@ -1,5 +1,5 @@")},
          {Kind::context, QStringLiteral("a"), 1, 1},
          {Kind::meta, QStringLiteral("diff --git a/g b/g")},
          {Kind::meta, QStringLiteral("--- a/g")}}},
    };
    for (const ParseCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        expectRows(NativeDiffPreparation::make(testCase.patch), testCase.rows);
    }
}

// What a file of a task branch's review shows for changes that have no
// hunks, and for a patch whose blank context lines lost their space: the
// branch patch is cut into the file's section, and the section's rows and
// counts are those the diff view and the review's totals show.
TEST(NativeDiffLineTests, ShowsEveryChangeOfABranchPatchAsRows)
{
    struct Case {
        const char *name;
        QString patch;
        QList<QString> changedFiles; // none: the whole patch is one file
        QList<Row> rows;             // of the first changed file
        // Totals over the whole review, not over the file whose rows are listed. The binary case
        // lists the rows of logo.png, which has no changed lines, and expects 1 and 1 from a.txt.
        qint64 additions = 0;
        qint64 deletions = 0;
    };
    // Has no final line feed, so a case that puts another section after it adds one itself.
    const QString textChange = QStringLiteral("diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-x\n+y");
    const QList<Case> cases{
        {"binary",
         QStringLiteral("diff --git a/logo.png b/logo.png\nindex 1234567..89abcde 100644\n"
                        "Binary files a/logo.png and b/logo.png differ\n") + textChange,
         {QStringLiteral("logo.png"), QStringLiteral("a.txt")},
         {{Kind::meta, QStringLiteral("diff --git a/logo.png b/logo.png")},
          {Kind::meta, QStringLiteral("index 1234567..89abcde 100644")},
          {Kind::meta, QStringLiteral("Binary files a/logo.png and b/logo.png differ")}},
         1, 1},
        {"new binary",
         QStringLiteral("diff --git a/icon.bin b/icon.bin\nnew file mode 100644\nindex 0000000..89abcde\n"
                        "Binary files /dev/null and b/icon.bin differ"),
         {QStringLiteral("icon.bin")},
         {{Kind::meta, QStringLiteral("diff --git a/icon.bin b/icon.bin")},
          {Kind::meta, QStringLiteral("new file mode 100644")},
          {Kind::meta, QStringLiteral("index 0000000..89abcde")},
          {Kind::meta, QStringLiteral("Binary files /dev/null and b/icon.bin differ")}}},
        {"pure rename",
         textChange + QStringLiteral("\ndiff --git a/docs/old name.md b/docs/new name.md\nsimilarity index 100%\n"
                                     "rename from docs/old name.md\nrename to docs/new name.md"),
         {QStringLiteral("docs/new name.md"), QStringLiteral("docs/old name.md"), QStringLiteral("a.txt")},
         {{Kind::meta, QStringLiteral("diff --git a/docs/old name.md b/docs/new name.md")},
          {Kind::meta, QStringLiteral("similarity index 100%")},
          {Kind::meta, QStringLiteral("rename from docs/old name.md")},
          {Kind::meta, QStringLiteral("rename to docs/new name.md")}},
         1, 1},
        {"mode change",
         QStringLiteral("diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755"),
         {QStringLiteral("run.sh")},
         {{Kind::meta, QStringLiteral("diff --git a/run.sh b/run.sh")},
          {Kind::meta, QStringLiteral("old mode 100644")},
          {Kind::meta, QStringLiteral("new mode 100755")}}},
        {"mode change of a quoted path",
         QStringLiteral("diff --git \"a/na\\303\\257ve.sh\" \"b/na\\303\\257ve.sh\"\nold mode 100644\nnew mode 100755"),
         {QStringLiteral("na\u00efve.sh")},
         {{Kind::meta, QStringLiteral("diff --git \"a/na\\303\\257ve.sh\" \"b/na\\303\\257ve.sh\"")},
          {Kind::meta, QStringLiteral("old mode 100644")},
          {Kind::meta, QStringLiteral("new mode 100755")}}},
        // Plain diff -u output whose blank context line lost its space: the
        // hunk closes by its counts, so the next file's headers stay headers.
        {"stripped blank context",
         QStringLiteral("--- a/one.txt\n+++ b/one.txt\n@@ -1,3 +1,3 @@\n first\n\n-old\n+new\n"
                        "--- a/two.txt\n+++ b/two.txt\n@@ -1 +1 @@\n-a\n+b\n"),
         {},
         {{Kind::meta, QStringLiteral("--- a/one.txt")},
          {Kind::meta, QStringLiteral("+++ b/one.txt")},
          {Kind::meta, QStringLiteral("@@ -1,3 +1,3 @@")},
          {Kind::context, QStringLiteral("first"), 1, 1},
          {Kind::context, QString(), 2, 2},
          {Kind::deletion, QStringLiteral("old"), 3},
          {Kind::addition, QStringLiteral("new"), -1, 3},
          {Kind::meta, QStringLiteral("--- a/two.txt")},
          {Kind::meta, QStringLiteral("+++ b/two.txt")},
          {Kind::meta, QStringLiteral("@@ -1 +1 @@")},
          {Kind::deletion, QStringLiteral("a"), 1},
          {Kind::addition, QStringLiteral("b"), -1, 1}},
         2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty list in the table becomes an absent one here, which means that the files are
        // not known, so the patch is treated as one file. A list that is present but empty would
        // be a different input.
        const TaskDetailRepositoryDTO entry{
            .repository = RepositorySummaryDTO{.id = QStringLiteral("r"), .name = QStringLiteral("web"),
                                               .fullName = QStringLiteral("acme/web")},
            .primary = true,
            .changedFiles = c.changedFiles.isEmpty() ? std::nullopt : std::optional(c.changedFiles),
            .pullRequest = TaskDetailRepositoryPullRequestDTO{.state = QStringLiteral("open"), .patch = c.patch,
                                                              .branchOnly = true}};
        const TaskDetailDTO detail{.id = QStringLiteral("t"), .title = QStringLiteral("T"),
                                   .repositories = QList<TaskDetailRepositoryDTO>{entry}};
        // The same route the review takes: the branch patch is cut into file sections and the
        // totals are counted here, and the first section then goes through make() like any patch
        // on display.
        const std::optional<ReviewDTO> review =
            TaskRepositoryReviewOption::makeBranchReview(entry, *entry.pullRequest, detail);
        // Checked before the loop and before first(), which need a review with at least one file.
        ASSERT_TRUE(review && review->files && !review->files->isEmpty());
        // Every listed file has its section: nothing reads "No inline diff".
        for (const ReviewFileDTO &file : *review->files)
            EXPECT_TRUE(file.patch && !file.patch->isEmpty()) << file.path.toStdString();
        // A missing patch would become an empty string, which parses to one empty meta row and so
        // fails the row check below.
        const NativeDiffPreparation shown = NativeDiffPreparation::make(review->files->first().patch.value_or(QString()));
        expectRows(shown, c.rows);
        EXPECT_EQ(review->pullRequest.additions, c.additions);
        EXPECT_EQ(review->pullRequest.deletions, c.deletions);
    }
}

TEST(NativeDiffLineTests, CarriageReturnsAreRemovedEverywhere)
{
    const QString lf = QStringLiteral("@@ -1,2 +1,2 @@\n a\n-b\n+c");
    QString crlf = lf;
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    // Compares the preparations as wholes, not just their visible text. Rows refer to positions in
    // the stored text, so the returns have to be gone before those positions are taken.
    EXPECT_EQ(NativeDiffPreparation::make(crlf), NativeDiffPreparation::make(lf));
    // A lone return in the middle of a line does not split it: "a" and "b" join into one row.
    const NativeDiffPreparation inside = NativeDiffPreparation::make(QStringLiteral("+a\rb"));
    EXPECT_EQ(inside.text(inside.lines.first()), u"ab");
}

// A counter at the largest qint64 has no next value, and adding one would be signed overflow,
// which C++ leaves undefined. The counter becomes empty instead, and the rows after it carry no
// number on that side.
TEST(NativeDiffLineTests, ANumberAtTheLargestLeavesTheLinesAfterItWithoutNumbers)
{
    // The two sides run out at different rows. The old side starts at the largest value, so " a"
    // has it and " b" has none. The new side starts one lower, so " b" still gets the largest
    // value and "+c" is the first without one.
    const QList<NativeDiffLine> lines =
        NativeDiffLine::parse(QStringLiteral("@@ -9223372036854775807,2 +9223372036854775806,3 @@\n a\n b\n+c"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1].oldLine, std::optional<qint64>(9223372036854775807));
    EXPECT_EQ(lines[1].newLine, std::optional<qint64>(9223372036854775806));
    EXPECT_EQ(lines[2].oldLine, std::nullopt);
    EXPECT_EQ(lines[2].newLine, std::optional<qint64>(9223372036854775807));
    EXPECT_EQ(lines[3].newLine, std::nullopt);
}

TEST(NativeDiffLineTests, HunkStartReadsOnlyWholeSignedNumbers)
{
    // The first character marks the side and is dropped; the first non-empty field between commas
    // is then read as a whole number. So "+,,3" gives 3, and a second sign belongs to the number:
    // "-+4" is 4 and "--4" is -4. Trailing letters, a space or a value too large for qint64 give
    // no number, not a partial one.
    const QList<std::pair<QString, std::optional<qint64>>> cases{
        {QStringLiteral("-12,7"), 12},
        {QStringLiteral("+0,0"), 0},
        {QStringLiteral("+,,3"), 3},
        {QStringLiteral("-+4"), 4},
        {QStringLiteral("--4"), -4},
        {QStringLiteral("-"), std::nullopt},
        {QStringLiteral("-,"), std::nullopt},
        {QStringLiteral("-1a"), std::nullopt},
        {QStringLiteral("- 1"), std::nullopt},
        {QStringLiteral("-99999999999999999999"), std::nullopt},
    };
    for (const auto &[piece, expected] : cases)
        EXPECT_EQ(NativeDiffLine::hunkStart(piece), expected) << piece.toStdString();
}

// Takes git's own numstat as the reference for the counts, one file at a time, so that a miscount
// is reported with the file it happened in.
TEST(NativeDiffLineTests, CountsMatchGitForEveryTextFileOfARealDiff)
{
    const testing::ReviewGitFixture repository;
    ASSERT_TRUE(repository.isValid());
    const QString diff = repository.diff();
    // The lookahead consumes just the line feed, so "diff --git" stays at the head of its section.
    // Lines within a hunk start with a marker and cannot match, even if their text says "diff
    // --git".
    QStringList sections = diff.split(QRegularExpression(QStringLiteral("\n(?=diff --git )")));
    const QStringList numstat = repository.numstat();
    // Sections and numstat lines are paired by index below, so they must be equal in number; git
    // lists the files in the same order in both.
    ASSERT_EQ(sections.size(), numstat.size()) << diff.toStdString();
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const QStringList fields = numstat.at(i).split(u'\t');
        SCOPED_TRACE(numstat.at(i).toStdString());
        const NativeDiffPreparation preparation = NativeDiffPreparation::make(sections.at(i));
        // numstat prints "-" in place of both counts for a binary file. toLongLong() would read
        // that as 0, so the case is handled by itself: no row may count as added or removed.
        if (fields.at(0) == u"-") { // binary
            EXPECT_EQ(preparation.additions + preparation.deletions, 0);
            continue;
        }
        EXPECT_EQ(preparation.additions, fields.at(0).toLongLong());
        EXPECT_EQ(preparation.deletions, fields.at(1).toLongLong());
        for (const NativeDiffLine &line : preparation.lines)
            EXPECT_FALSE(preparation.text(line).contains(u'\r'));
    }
}

TEST(NativeDiffLineTests, ReadsKindsAndNumbersOfARealDiff)
{
    const testing::ReviewGitFixture repository;
    ASSERT_TRUE(repository.isValid());
    const NativeDiffPreparation preparation = NativeDiffPreparation::make(repository.diff());
    const QList<NativeDiffLine> &lines = preparation.lines;
    // Returns up to count rows after the first row whose text equals header. If there is no such
    // row the list is empty, and the size check in expectSame reports it.
    const auto rowsAfter = [&](const QString &header, qsizetype count) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (preparation.text(lines.at(i)) == header)
                return lines.mid(i + 1, count);
        }
        return QList<NativeDiffLine>();
    };
    // Like expectRows, but for an excerpt: ids are left out, because they count from the start of
    // the whole diff and not from the excerpt.
    const auto expectSame = [&](const QList<NativeDiffLine> &actual, const QList<Row> &rows) {
        ASSERT_EQ(actual.size(), rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QString text = preparation.text(actual.at(i)).toString();
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(actual.at(i).kind, rows.at(i).kind);
            EXPECT_EQ(text, rows.at(i).text);
            EXPECT_EQ(actual.at(i).oldLine, number(rows.at(i).oldLine));
            EXPECT_EQ(actual.at(i).newLine, number(rows.at(i).newLine));
        }
    };
    {
        SCOPED_TRACE("removed comment lines");
        // In the diff these rows read "--- x", "--- a/with space.txt" and "+++ added", just like
        // file headers. They lie within the counts, five old lines and four new, so the marker
        // decides. Taken for headers, they would shift the numbers of the rows after them.
        expectSame(rowsAfter(QStringLiteral("@@ -1,5 +1,4 @@"), 6),
                   {{Kind::context, QStringLiteral("select 1;"), 1, 1},
                    {Kind::deletion, QStringLiteral("-- x"), 2},
                    {Kind::context, QStringLiteral("-- comment"), 3, 2},
                    {Kind::deletion, QStringLiteral("-- a/with space.txt"), 4},
                    {Kind::addition, QStringLiteral("++ added"), -1, 3},
                    {Kind::context, QStringLiteral("select 2;"), 5, 4}});
    }
    {
        SCOPED_TRACE("no newline at end of file");
        expectSame(rowsAfter(QStringLiteral("+++ b/no-newline.txt"), 6),
                   {{Kind::meta, QStringLiteral("@@ -1,2 +1,2 @@")},
                    {Kind::context, QStringLiteral("a"), 1, 1},
                    {Kind::deletion, QStringLiteral("b"), 2},
                    {Kind::meta, QStringLiteral("\\ No newline at end of file")},
                    {Kind::addition, QStringLiteral("c"), -1, 2},
                    {Kind::meta, QStringLiteral("\\ No newline at end of file")}});
    }
    {
        SCOPED_TRACE("Latin-1 text read as UTF-8");
        // The byte that is not valid UTF-8 arrives as U+FFFD. The text is damaged, but kinds and
        // numbers must not suffer from it.
        expectSame(rowsAfter(QStringLiteral("+++ b/latin1.txt"), 3),
                   {{Kind::meta, QStringLiteral("@@ -1 +1 @@")},
                    {Kind::deletion, QStringLiteral("caf\ufffd"), 1},
                    {Kind::addition, QStringLiteral("caf\ufffd au lait"), -1, 1}});
    }
    {
        SCOPED_TRACE("lines that begin with a combining mark, a joiner or a variation selector");
        // A combining mark or joiner attaches to the character before it, here the diff marker.
        // Comparing by visible character would miss the marker and lose the row's kind, so it has
        // to be read as a single unit.
        expectSame(rowsAfter(QStringLiteral("+++ b/marks.txt"), 7),
                   {{Kind::meta, QStringLiteral("@@ -1,4 +1,5 @@")},
                    {Kind::context, QStringLiteral("keep"), 1, 1},
                    {Kind::deletion, QStringLiteral("\u0301old"), 2},
                    {Kind::addition, QStringLiteral("\u0301new"), -1, 2},
                    {Kind::context, QStringLiteral("\u200Dsame"), 3, 3},
                    {Kind::addition, QStringLiteral("\uFE0Fadded"), -1, 4},
                    {Kind::context, QStringLiteral("tail"), 4, 5}});
    }
    // Searches the whole diff, since these header rows are checked for being there as meta and not
    // for their place.
    const auto hasMeta = [&](const QString &text) {
        return std::any_of(lines.begin(), lines.end(), [&](const NativeDiffLine &line) {
            return line.kind == Kind::meta && preparation.text(line) == text;
        });
    };
    // Header text is kept as git wrote it: the quoted name keeps its octal escapes, and the name
    // with a space keeps the tab that git puts after it.
    for (const QString &meta : {QStringLiteral("rename from old-name.txt"), QStringLiteral("rename to new-name.txt"),
                                QStringLiteral("old mode 100644"), QStringLiteral("new mode 100755"),
                                QStringLiteral("Binary files a/image.bin and b/image.bin differ"),
                                QStringLiteral("--- \"a/na\\303\\257ve.txt\""),
                                QStringLiteral("+++ b/with space.txt\t")})
        EXPECT_TRUE(hasMeta(meta)) << meta.toStdString();
}

// Cut-off hunks, absurd counts, random bytes: the parser stays total and its
// output consistent. Bounded to run in about a second under AddressSanitizer.
TEST(NativeDiffLineTests, MalformedInputNeverBreaksTheParse)
{
    // A fixed seed makes the engine produce the same sequence on each run, so a failing round can
    // be repeated.
    std::mt19937 random(19);
    // Pieces that are meaningful to the parser, mixed with broken variants: starts and counts
    // beyond or at the edge of qint64, a negative count, headers without numbers, an unclosed
    // quote and a lone carriage return. Pure noise would seldom form a hunk header and so would
    // hardly reach the counting code.
    const QList<QString> fragments{
        QStringLiteral("@@ -1,3 +1,3 @@"), QStringLiteral("@@ -99999999999999999999,1 +1,-5 @@"),
        QStringLiteral("@@ -1,4611686018427387904 +9223372036854775807 @@"), QStringLiteral("@@"),
        QStringLiteral("@@ - + @@"), QStringLiteral("diff --git a/x b/x"), QStringLiteral("--- a/x"),
        QStringLiteral("+++ b/x"), QStringLiteral("-"), QStringLiteral("+"), QStringLiteral(" \"unterminated \\"),
        QStringLiteral("\\ No newline at end of file"), QStringLiteral("+\u0301\U0001F600"), QStringLiteral("\r"),
    };
    for (int round = 0; round < 400; ++round) {
        QString patch;
        const int pieces = int(random() % 40);
        for (int i = 0; i < pieces; ++i) {
            if (random() % 3 == 0) {
                QString noise;
                for (int n = int(random() % 24); n > 0; --n)
                    noise.append(QChar(char16_t(random() % 0x10000)));
                patch += noise;
            } else {
                patch += fragments.at(qsizetype(random() % fragments.size()));
            }
            // About one piece in four gets no line feed, so that headers, markers and noise also
            // run together within one line.
            patch += random() % 4 == 0 ? QString() : QStringLiteral("\n");
        }
        const NativeDiffPreparation preparation = NativeDiffPreparation::make(patch);
        qint64 additions = 0;
        qint64 deletions = 0;
        for (qsizetype i = 0; i < preparation.lines.size(); ++i) {
            const NativeDiffLine &line = preparation.lines.at(i);
            // ASSERT and not EXPECT from here on: the first broken rule ends the test instead of
            // being reported again for thousands of rows.
            ASSERT_EQ(line.id, i);
            additions += line.kind == Kind::addition;
            deletions += line.kind == Kind::deletion;
            // text() relies on this range, so it is checked before the text is read. An empty row
            // at the very end may start at size(), hence the <=.
            ASSERT_TRUE(line.textStart >= 0 && line.textStart + line.textLength <= preparation.patchText.size());
            // Meta rows carry no numbers whatever the counters hold, and their text is not
            // tokenized here.
            if (line.kind == Kind::meta) {
                ASSERT_TRUE(!line.oldLine && !line.newLine);
                continue;
            }
            const QStringView text = preparation.text(line);
            // Token positions count from the start of the row's text, not of the patch. An empty
            // token would colour nothing, so the length must be above zero.
            for (const NativeCodeToken &token : NativeCodeToken::tokenize(text))
                ASSERT_TRUE(token.length > 0 && token.location + token.length <= text.size());
        }
        // The stored totals must agree with the rows themselves, since the two are shown side by
        // side.
        ASSERT_EQ(preparation.additions, additions);
        ASSERT_EQ(preparation.deletions, deletions);
    }

    // Four units repeated 262144 times give one line of 1048576 units, made of quotes and
    // backslashes. Such input could send a tokenizer searching for a closing quote over and over.
    const QString quotes = QStringLiteral("\"\\'`").repeated(256 * 1024);
    const NativeDiffPreparation huge = NativeDiffPreparation::make(QStringLiteral("@@ -1 +1 @@\n+") + quotes);
    ASSERT_EQ(huge.lines.size(), 2);
    // The row keeps its full text without the plus sign; the bound checked below limits the tokens
    // and not what is stored.
    EXPECT_EQ(huge.lines.at(1).textLength, quotes.size());
    for (const NativeCodeToken &token : NativeCodeToken::tokenize(huge.text(huge.lines.at(1))))
        EXPECT_LE(token.location + token.length, NativeCodeToken::maximumTokenizedLength);
}

} // namespace
} // namespace corvane
