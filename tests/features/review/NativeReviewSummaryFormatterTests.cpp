/*
 * Pins how changed files are sorted into titled groups for a review summary. One test feeds single
 * paths to the title lookup; the other builds whole groups from file lists and checks their order,
 * their members and the result for lists with nothing in them.
 */
#include "features/review/NativeReviewSummaryFormatter.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The table fixes both precedence and match width. "src/components/Button.test.tsx" counts as
// Tests despite its component folder, and "src/package.json" as Configuration despite "src".
// "Tests/Unit/Foo.java" matches regardless of case, but "test.ts" and "test-utils/helpers.ts" stay
// Implementation, so the bare word at the start of a name is not enough. An empty path falls
// through to Implementation.
TEST(NativeReviewSummaryFormatterTests, GroupsAPathByItsFirstMatchingRule)
{
    const QList<std::pair<QString, const char *>> cases{
        {QStringLiteral("src/api/users.ts"), "Backend and API"},
        {QStringLiteral("src/package.json"), "Configuration"},
        {QStringLiteral("vite.config.ts"), "Configuration"},
        {QStringLiteral("package.json5"), "Configuration"},
        {QStringLiteral("tsconfig.base.json"), "Implementation"},
        {QStringLiteral(".github/workflows/ci.yml"), "Configuration"},
        {QStringLiteral("src/components/Button.test.tsx"), "Tests"},
        {QStringLiteral("Tests/Unit/Foo.java"), "Tests"},
        {QStringLiteral("lib/spec"), "Tests"},
        {QStringLiteral("test.ts"), "Implementation"},
        {QStringLiteral("styles.css"), "Product behavior"},
        {QStringLiteral("styles/site.scss"), "Product behavior"},
        {QStringLiteral("README.md"), "Implementation"},
        {QStringLiteral("Makefile"), "Implementation"},
        {QStringLiteral("lib/util.go"), "Implementation"},
        {QStringLiteral("test-utils/helpers.ts"), "Implementation"},
        {QStringLiteral("//api//"), "Backend and API"},
        {QString(), "Implementation"},
    };
    // The path is streamed into the message so that a failure names its row.
    for (const auto &[path, title] : cases)
        EXPECT_EQ(NativeReviewSummaryFormatter::groupTitle(path), QString::fromLatin1(title)) << path.toStdString();
}

TEST(NativeReviewSummaryFormatterTests, OrdersGroupsByTheirFirstFile)
{
    const auto file = [](const char *path) { return ReviewFileDTO{.path = QString::fromLatin1(path)}; };
    const QList<NativeReviewFileGroup> groups =
        NativeReviewSummaryFormatter::groups(QList<ReviewFileDTO>{file("lib/a.go"), file("src/b.tsx"), file("lib/c.go")});
    // Three files give two groups: "lib/c.go" joins "lib/a.go" although "src/b.tsx" stands between
    // them, and Implementation comes first because its first file does.
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups.at(0), (NativeReviewFileGroup{QStringLiteral("Implementation"), {file("lib/a.go"), file("lib/c.go")}}));
    EXPECT_EQ(groups.at(1), (NativeReviewFileGroup{QStringLiteral("Product behavior"), {file("src/b.tsx")}}));

    // An absent file list and an empty one both give no groups.
    EXPECT_TRUE(NativeReviewSummaryFormatter::groups(std::nullopt).isEmpty());
    EXPECT_TRUE(NativeReviewSummaryFormatter::groups(QList<ReviewFileDTO>{}).isEmpty());
}

} // namespace
} // namespace corvane
