/*
 * Table-driven tests pin down how dotted version numbers are parsed, printed, ordered and picked
 * out of xcodebuild's build settings. The single steps come first, parsing, printing, comparing
 * and taking the highest, and then the two readers of settings text that build on them, one for a
 * line and one for a whole listing. Several tests make their operands with the helper version(),
 * so they depend on parsing being right. Ordering and equality are two different relations here,
 * which decides what a tie between 17.2 and 17.2.0 gives.
 */
#include "local/previews/IOSVersion.h"
#include "local/previews/NativePreviewService.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <stdexcept>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

// Gives both sides of a comparison one printable form, with "none" standing for an absent version.
std::string show(const std::optional<IOSVersion> &version)
{
    return version ? version->text().toStdString() : std::string("none");
}

// Turns a literal that must be valid into a version. A mistyped literal throws with its own text,
// instead of an empty optional being read.
IOSVersion version(const char *text)
{
    const std::optional<IOSVersion> parsed = IOSVersion::parse(QString::fromUtf8(text));
    if (!parsed)
        throw std::invalid_argument(text);
    return *parsed;
}

} // namespace

TEST(IOSVersionTest, ParsesDottedIntegersOnly)
{
    // Signs and leading zeros are accepted in a component, so "+17.-1" gives 17 and -1, and
    // "017.00" gives 17 and 0. An empty component, a space or a number too large for qint64 makes
    // the whole text invalid; the part before the bad place is not kept.
    const struct {
        const char *text;
        std::optional<QList<qint64>> components;
    } cases[] = {
        {"17", QList<qint64>{17}},
        {"17.0", QList<qint64>{17, 0}},
        {"18.2.1", QList<qint64>{18, 2, 1}},
        {"017.00", QList<qint64>{17, 0}},
        {"+17.-1", QList<qint64>{17, -1}},
        {"", std::nullopt},
        {"17.", std::nullopt},
        {".17", std::nullopt},
        {"17..2", std::nullopt},
        {"17.x", std::nullopt},
        {"1a7", std::nullopt},
        {" 17", std::nullopt},
        {"17 ", std::nullopt},
        {"iOS 17", std::nullopt},
        {"+", std::nullopt},
        {"--1", std::nullopt},
        // Arabic-Indic digits are digits, but not decimal ones here.
        {"\u0661\u0667", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto &row : cases) {
        const std::optional<IOSVersion> parsed = IOSVersion::parse(QString::fromUtf8(row.text));
        // Stops the test on a mismatch, so the components below are dereferenced only when both
        // sides hold a value.
        ASSERT_EQ(parsed.has_value(), row.components.has_value()) << '"' << row.text << "\" gave " << show(parsed);
        if (parsed) {
            EXPECT_EQ(parsed->components, *row.components) << row.text;
        }
    }
}

TEST(IOSVersionTest, PrintsItsComponentsInDecimal)
{
    EXPECT_EQ(version("17.00").text(), u"17.0"_s);
    EXPECT_EQ(version("17.0").text(), u"17.0"_s);
    EXPECT_EQ(version("016").text(), u"16"_s);
}

TEST(IOSVersionTest, OrdersPaddedButEqualsOnlyIdenticalComponents)
{
    // For the order a shorter version is padded with zeros: 17 against 17.0 gives 0. Equality
    // looks at the components as they stand, so for the same pair <= and >= are both true while ==
    // is false.
    const struct {
        const char *left;
        const char *right;
        int order;
        bool equal;
    } cases[] = {
        {"17", "17.0", 0, false},
        {"17.0", "17", 0, false},
        {"17.0", "17.0", 0, true},
        {"17.1", "17", 1, false},
        {"17.10", "17.9", 1, false},
        {"16.4.1", "17", -1, false},
        {"17.0.1", "17", 1, false},
        {"-1", "0", -1, false},
    };
    for (const auto &row : cases) {
        const IOSVersion left = version(row.left);
        const IOSVersion right = version(row.right);
        const std::string label = std::string(row.left) + " vs " + row.right;
        EXPECT_EQ(IOSVersion::compare(left, right), row.order) << label;
        EXPECT_EQ(left < right, row.order < 0) << label;
        EXPECT_EQ(left > right, row.order > 0) << label;
        EXPECT_EQ(left <= right, row.order <= 0) << label;
        EXPECT_EQ(left >= right, row.order >= 0) << label;
        EXPECT_EQ(left == right, row.equal) << label;
    }
}

TEST(IOSVersionTest, HighestKeepsTheFirstOfEqualMaxima)
{
    // 17.2 and 17.2.0 tie, and the two-component result shows that a later equal version does not
    // replace the one already held.
    const std::optional<IOSVersion> highest = highestVersion({version("17.0"), version("17.2"), version("17.2.0")});
    ASSERT_TRUE(highest);
    EXPECT_EQ(highest->components, (QList<qint64>{17, 2}));
    EXPECT_EQ(highestVersion({version("16"), version("15.9")})->text(), u"16"_s);
    EXPECT_FALSE(highestVersion({}));
}

TEST(IOSVersionTest, ReadsTheDeploymentTargetOfOneBuildSettingLine)
{
    const struct {
        const char *line;
        std::optional<const char *> version;
    } cases[] = {
        {"    IPHONEOS_DEPLOYMENT_TARGET = 17.0", "17.0"},
        {"IPHONEOS_DEPLOYMENT_TARGET=16.4", "16.4"},
        {"IPHONEOS_DEPLOYMENT_TARGET = \"17.2\"", "17.2"},
        {"IPHONEOS_DEPLOYMENT_TARGET = '15.0'  ", "15.0"},
        {"\tIPHONEOS_DEPLOYMENT_TARGET[sdk=iphoneos*] = 17.0", "17.0"},
        {"IPHONEOS_DEPLOYMENT_TARGET = 017.0", "17.0"},
        // The first " = " splits, so "=" inside the value stays there.
        {"IPHONEOS_DEPLOYMENT_TARGET = 17=1", std::nullopt},
        {"iphoneos_deployment_target = 17.0", std::nullopt},
        {"IPHONEOS_DEPLOYMENT_TARGET_OLD = 17.0", std::nullopt},
        {"MACOSX_DEPLOYMENT_TARGET = 14.0", std::nullopt},
        {"IPHONEOS_DEPLOYMENT_TARGET 17.0", std::nullopt},
        {"IPHONEOS_DEPLOYMENT_TARGET = ", std::nullopt},
        {"IPHONEOS_DEPLOYMENT_TARGET = 16.x", std::nullopt},
        {"IPHONEOS_DEPLOYMENT_TARGET = iOS17", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &row : cases) {
        const std::optional<IOSVersion> read = deploymentTargetVersion(QString::fromUtf8(row.line));
        // The comparison goes through the printed text, so the value 017.0 is expected as 17.0.
        EXPECT_EQ(show(read), row.version ? std::string(*row.version) : std::string("none")) << row.line;
    }
}

TEST(IOSVersionTest, MinimumDeploymentTargetIsTheHighestOfAllLines)
{
    const struct {
        const char *label;
        QString settings;
        std::optional<QString> target;
    } cases[] = {
        {"two targets",
         u"Build settings for action build and target App:\n    IPHONEOS_DEPLOYMENT_TARGET = 16.0\n"
         u"Build settings for action build and target Widget:\n    IPHONEOS_DEPLOYMENT_TARGET = 17.2\n"_s,
         u"17.2"_s},
        {"15.0 and 16.4", u"IPHONEOS_DEPLOYMENT_TARGET = 15.0\nIPHONEOS_DEPLOYMENT_TARGET = 16.4\n"_s, u"16.4"_s},
        {"a bare 16 stays 16", u"IPHONEOS_DEPLOYMENT_TARGET = 16\n"_s, u"16"_s},
        {"16.x is skipped", u"IPHONEOS_DEPLOYMENT_TARGET = 16.x\nIPHONEOS_DEPLOYMENT_TARGET = 15.0\n"_s, u"15.0"_s},
        {"a conditional key counts",
         u"IPHONEOS_DEPLOYMENT_TARGET = 16.0\nIPHONEOS_DEPLOYMENT_TARGET[sdk=iphoneos*] = 17.0\n"_s, u"17.0"_s},
        {"lower-case keys do not", u"iphoneos_deployment_target = 18.0\nIPHONEOS_DEPLOYMENT_TARGET = 16.0\n"_s,
         u"16.0"_s},
        {"the first of equal maxima", u"IPHONEOS_DEPLOYMENT_TARGET = 17.2\nIPHONEOS_DEPLOYMENT_TARGET = 17.2.0\n"_s,
         u"17.2"_s},
        {"none", u"SDKROOT = macosx\nMACOSX_DEPLOYMENT_TARGET = 14.0\n"_s, std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    // Lines without a valid version drop out before the maximum is taken: 16.x and 15.0 give 15.0.
    // With no line left there is no target at all, rather than a zero version.
    for (const auto &row : cases)
        EXPECT_EQ(NativePreviewService::minimumIOSDeploymentTarget(row.settings), row.target) << row.label;
}
