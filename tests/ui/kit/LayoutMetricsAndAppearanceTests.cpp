/*
 * Pins down the numbers behind the layout and the appearance setting with tables of cases. The
 * metrics are called through member pointers at scales 1, 0.9 and 1.25, and are expected either as
 * the plain product or rounded to half points. Further tables cover the rounding itself and the
 * scale at which each text size begins. The appearance tests check the raw values, titles and
 * schemes, and then what is read back from an in-memory store.
 */
#include "records/CorvaneAppearance.h"
#include "ui/kit/ColorScheme.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "support/Printers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;

namespace {

using Metric = double (CorvaneLayoutMetrics::*)() const;

// One metric and what it should give at three scales. For a plain metric the last two fields hold
// the marker below, and the test works out the products itself.
struct MetricCase {
    const char *name;
    Metric metric;
    double base;
    double at0_9;  // half-point metrics only
    double at1_25;
};

// Compared with ==, which is exact for -1. It can serve as a marker because no expected value in
// the table is negative.
constexpr double unrounded = -1; // a plain metric: base times scale

const MetricCase metricCases[] = {
    {"sidebarMinWidth", &CorvaneLayoutMetrics::sidebarMinWidth, 210, unrounded, unrounded},
    {"sidebarIdealWidth", &CorvaneLayoutMetrics::sidebarIdealWidth, 250, unrounded, unrounded},
    {"sidebarMaxWidth", &CorvaneLayoutMetrics::sidebarMaxWidth, 340, unrounded, unrounded},
    {"contentColumnMinWidth", &CorvaneLayoutMetrics::contentColumnMinWidth, 380, unrounded, unrounded},
    {"contentColumnIdealWidth", &CorvaneLayoutMetrics::contentColumnIdealWidth, 470, unrounded, unrounded},
    {"contentColumnMaxWidth", &CorvaneLayoutMetrics::contentColumnMaxWidth, 600, unrounded, unrounded},
    {"detailColumnMinWidth", &CorvaneLayoutMetrics::detailColumnMinWidth, 420, unrounded, unrounded},
    {"wideLayoutWidth", &CorvaneLayoutMetrics::wideLayoutWidth, 760, unrounded, unrounded},
    {"sidebarHeaderSpacing", &CorvaneLayoutMetrics::sidebarHeaderSpacing, 25, unrounded, unrounded},
    {"spacing7", &CorvaneLayoutMetrics::spacing7, 7, unrounded, unrounded},
    {"spacing8", &CorvaneLayoutMetrics::spacing8, 8, unrounded, unrounded},
    {"spacing10", &CorvaneLayoutMetrics::spacing10, 10, unrounded, unrounded},
    {"spacing12", &CorvaneLayoutMetrics::spacing12, 12, unrounded, unrounded},
    {"spacing14", &CorvaneLayoutMetrics::spacing14, 14, unrounded, unrounded},
    {"spacing16", &CorvaneLayoutMetrics::spacing16, 16, unrounded, unrounded},
    {"size24", &CorvaneLayoutMetrics::size24, 24, unrounded, unrounded},
    {"size40", &CorvaneLayoutMetrics::size40, 40, unrounded, unrounded},
    {"size56", &CorvaneLayoutMetrics::size56, 56, unrounded, unrounded},
    {"width340", &CorvaneLayoutMetrics::width340, 340, unrounded, unrounded},
    {"width560", &CorvaneLayoutMetrics::width560, 560, unrounded, unrounded},
    {"width1280", &CorvaneLayoutMetrics::width1280, 1280, unrounded, unrounded},
    // 0.9: 10.8 -> 11, 12.6 -> 12.5, 13.5, 14.4 -> 14.5, 25.2 -> 25;
    // 1.25: 15, 17.5, 18.75 -> 19 (the half goes away from zero), 20, 35.
    {"fontSize12", &CorvaneLayoutMetrics::fontSize12, 12, 11, 15},
    {"fontSize14", &CorvaneLayoutMetrics::fontSize14, 14, 12.5, 17.5},
    {"fontSize15", &CorvaneLayoutMetrics::fontSize15, 15, 13.5, 19},
    {"fontSize16", &CorvaneLayoutMetrics::fontSize16, 16, 14.5, 20},
    {"fontSize28", &CorvaneLayoutMetrics::fontSize28, 28, 25, 35},
    {"mainWindowMinWidth", &CorvaneLayoutMetrics::mainWindowMinWidth, 900, 900, 1125},
};

TEST(CorvaneLayoutMetricsTest, ScalesEveryMetricPlainOrToTheNearestHalfPoint)
{
    // Left at its default scale, which has to act as 1: each metric then gives its base.
    const CorvaneLayoutMetrics standard;
    const CorvaneLayoutMetrics small{.scale = 0.9};
    const CorvaneLayoutMetrics large{.scale = 1.25};
    for (const MetricCase &entry : metricCases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ((standard.*entry.metric)(), entry.base);
        if (entry.at0_9 == unrounded) {
            // A product with 0.9 has no exact binary form, so the comparison allows a few units in
            // the last place. Whole and half points are exact in binary, which is why the other
            // branch can use EXPECT_EQ.
            EXPECT_DOUBLE_EQ((small.*entry.metric)(), entry.base * 0.9);
            EXPECT_DOUBLE_EQ((large.*entry.metric)(), entry.base * 1.25);
        } else {
            EXPECT_EQ((small.*entry.metric)(), entry.at0_9);
            EXPECT_EQ((large.*entry.metric)(), entry.at1_25);
        }
    }
    // 14 x 1.1 = 15.4 goes to 15.5; a plain spacing keeps its fraction.
    EXPECT_EQ(CorvaneLayoutMetrics{.scale = 1.1}.fontSize14(), 15.5);
    // The contrast to the line above: 8 x 1.1 stays 8.8 and does not become 9.
    EXPECT_DOUBLE_EQ(CorvaneLayoutMetrics{.scale = 1.1}.spacing8(), 8.8);
}

TEST(CorvaneLayoutMetricsTest, RoundsToHalfPointsWithHalvesAwayFromZero)
{
    // The expected values follow from doubling the product, rounding it to a whole number and
    // halving it. 1.25 gives 2.5, then 3, then 1.5; 1.24 gives 2.48, then 2, then 1.0. For -3 at
    // 1.25 it is -3.75, -7.5, -8 and -4, so negative halves move away from zero as well.
    const struct {
        double scale;
        double points;
        double scaled;
    } cases[] = {
        {1.0, 1.25, 1.5},   {1.0, -1.25, -1.5}, {1.0, 0.75, 1.0},  {1.0, -0.75, -1.0}, {1.0, 1.24, 1.0},
        {1.0, 1.0, 1.0},    {1.0, 2.5, 2.5},    {1.0, 0.0, 0.0},   {1.1, 14, 15.5},    {0.9, 12, 11},
        {1.25, 1.0, 1.5},   {1.25, 3.0, 4.0},   {1.25, -3.0, -4.0}, {0.9, 5.0, 4.5},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(::testing::Message() << entry.points << " at " << entry.scale);
        EXPECT_EQ(CorvaneLayoutMetrics{.scale = entry.scale}.scaled(entry.points), entry.scaled);
    }
}

TEST(CorvaneLayoutMetricsTest, PicksTheTextSizeByStrictThresholds)
{
    // A threshold belongs to the larger size: 0.9499 is still small and 0.95 already medium, and
    // the same holds at 1.05, 1.15 and 1.225. The sum 1.0 + 0.1 + 0.1 comes out a little above 1.2
    // in binary, so the choice has to go by ranges and not by equality with a zoom step.
    const struct {
        double scale;
        DynamicTypeSize size;
    } cases[] = {
        {0.9, DynamicTypeSize::small},
        {0.9499, DynamicTypeSize::small},
        {0.95, DynamicTypeSize::medium},
        {1.0, DynamicTypeSize::medium},
        {1.0499, DynamicTypeSize::medium},
        {1.05, DynamicTypeSize::large},
        {1.1, DynamicTypeSize::large},
        {1.15, DynamicTypeSize::extraLarge},
        {1.2, DynamicTypeSize::extraLarge},
        {1.0 + 0.1 + 0.1, DynamicTypeSize::extraLarge},
        {1.2249, DynamicTypeSize::extraLarge},
        {1.225, DynamicTypeSize::extraExtraLarge},
        {1.25, DynamicTypeSize::extraExtraLarge},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.scale);
        EXPECT_EQ(CorvaneLayoutMetrics{.scale = entry.scale}.dynamicTypeSize(), entry.size);
    }
    EXPECT_EQ(CorvaneLayoutMetrics{}, CorvaneLayoutMetrics{.scale = 1.0});
}

TEST(CorvaneAppearanceTest, KnowsExactlyItsThreeRawValues)
{
    // ElementsAre checks the number and the order too, so a new appearance or a reordering fails
    // here.
    EXPECT_THAT(allCases<CorvaneAppearance>(),
                ElementsAre(CorvaneAppearance::system, CorvaneAppearance::light, CorvaneAppearance::dark));
    const struct {
        CorvaneAppearance appearance;
        const char16_t *rawValue;
        const char16_t *title;
        // Empty for the system appearance, which names no scheme of its own and leaves the choice
        // to the desktop.
        std::optional<ColorScheme> scheme;
    } cases[] = {
        {CorvaneAppearance::system, u"system", u"System", std::nullopt},
        {CorvaneAppearance::light, u"light", u"Light", ColorScheme::light},
        {CorvaneAppearance::dark, u"dark", u"Dark", ColorScheme::dark},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(QString::fromUtf16(entry.rawValue).toStdString());
        EXPECT_EQ(wireValue(entry.appearance), QString::fromUtf16(entry.rawValue));
        // The way back from the raw value, so that what was written can be read again as the same
        // appearance.
        EXPECT_EQ(appearance::fromRawValue(QString::fromUtf16(entry.rawValue)), entry.appearance);
        EXPECT_EQ(appearance::title(entry.appearance), QString::fromUtf16(entry.title));
        EXPECT_EQ(appearance::colorScheme(entry.appearance), entry.scheme);
    }
    // Raw values are matched exactly: other capitals, a leading space and the empty string are all
    // turned down.
    for (const char16_t *other : {u"Dark", u"LIGHT", u"", u" dark", u"auto"}) {
        SCOPED_TRACE(QString::fromUtf16(other).toStdString());
        EXPECT_EQ(appearance::fromRawValue(QString::fromUtf16(other)), std::nullopt);
    }
    // Settings already stored are found under this key, so a changed spelling would lose them.
    EXPECT_EQ(appearance::storageKey, u"corvane.appearance");
}

TEST(CorvaneAppearanceTest, StartsDarkAndReadsAnythingElseStoredAsSystem)
{
    // Two fallbacks are kept apart here. With nothing stored the result is dark, but a stored
    // value that cannot be read, such as "Dark", an empty string or a number, gives system.
    const struct {
        const char *what;
        std::optional<QVariant> stored;
        CorvaneAppearance appearance;
    } cases[] = {
        {"nothing", std::nullopt, CorvaneAppearance::dark},
        {"light", QVariant(u"light"_s), CorvaneAppearance::light},
        {"system", QVariant(u"system"_s), CorvaneAppearance::system},
        {"dark", QVariant(u"dark"_s), CorvaneAppearance::dark},
        {"capitalised", QVariant(u"Dark"_s), CorvaneAppearance::system},
        {"empty", QVariant(u""_s), CorvaneAppearance::system},
        {"another kind", QVariant(2), CorvaneAppearance::system},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        // A new store for each case, so that no value from the case before is read.
        corvane::testing::InMemoryUserDefaults defaults;
        // The key is left out altogether for "nothing", which is not the same as storing an empty
        // string.
        if (entry.stored)
            defaults.setValue(u"corvane.appearance"_s, *entry.stored);
        EXPECT_EQ(appearance::stored(defaults), entry.appearance);
    }
}

} // namespace
