/*
 * Checks the content zoom from its arithmetic to its storage and its effect on text size. Zoom
 * values are clamped to 0.9 to 1.25 and stepped by a tenth, and the tests compare doubles exactly,
 * so rounding drift counts as a failure. Stored values are read from an in-memory store and from a
 * preferences file. The last test ties the reachable zooms to the text sizes that
 * CorvaneLayoutMetrics picks.
 */
#include "app/model/ContentZoom.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "platform/linux/SettingsUserDefaults.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "support/Printers.h"

#include <QSet>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;

namespace {

TEST(ContentZoomTest, ClampsAndReplacesWhatIsNotFinite)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // A finite value outside the range goes to its nearer end, as 2.0 to 1.25 and -1.0 to 0.9.
    // Infinity does not count as very large: both infinities and NaN give the standard 1.0.
    const struct {
        double zoom;
        double clamped;
    } cases[] = {
        {2.0, 1.25}, {0.5, 0.9},       {1.25, 1.25}, {0.9, 0.9}, {1.1, 1.1}, {-1.0, 0.9},
        {infinity, 1.0}, {-infinity, 1.0}, {std::nan(""), 1.0},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.zoom);
        EXPECT_EQ(contentZoom::clamped(entry.zoom), entry.clamped);
    }
}

TEST(ContentZoomTest, ReadsTheStoredZoomOnlyWhenItIsAUsableNumber)
{
    // A stored value is clamped like any other, so the whole number 2 reads as 1.25. Text cannot
    // be used as a number and reads as 1.0.
    const struct {
        const char *what;
        std::optional<QVariant> stored;
        double zoom;
    } cases[] = {
        {"nothing", std::nullopt, 1.0},
        {"a whole number", QVariant(2), 1.25},
        {"too small", QVariant(0.5), 0.9},
        {"in range", QVariant(1.1), 1.1},
        {"infinity", QVariant(std::numeric_limits<double>::infinity()), 1.0},
        {"not a number", QVariant(std::nan("")), 1.0},
        {"text", QVariant(u"large"_s), 1.0},
        {"a Boolean", QVariant(true), 1.0},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        corvane::testing::InMemoryUserDefaults defaults;
        if (entry.stored)
            defaults.setValue(contentZoom::storageKey.toString(), *entry.stored);
        EXPECT_EQ(contentZoom::stored(defaults), entry.zoom);
    }
}

TEST(ContentZoomTest, ReadsTheZoomBackFromThePreferencesFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"Corvane.ini"_s);
    {
        // The inner scope ends the writing object before a second one opens the same path, so the
        // value must come from the file. The key is spelled out here, which also pins the name
        // that stored() looks up.
        SettingsUserDefaults defaults(path);
        defaults.setValue(u"corvane.contentZoom"_s, contentZoom::zoomedIn(1.0));
    }
    EXPECT_EQ(contentZoom::stored(SettingsUserDefaults(path)), 1.1);
}

TEST(ContentZoomTest, StepsByATenthWithinTheRange)
{
    // From 1.2 a full step would reach 1.3, so it stops at 1.25, and another step stays there.
    // Plain addition of doubles makes 1.1 + 0.1 slightly more than 1.2, so the exact match needs
    // rounded steps.
    QList<double> in{1.0};
    for (int i = 0; i < 4; ++i)
        in.append(contentZoom::zoomedIn(in.last()));
    QList<double> out{1.0};
    for (int i = 0; i < 2; ++i)
        out.append(contentZoom::zoomedOut(out.last()));
    EXPECT_THAT(in, ElementsAre(1.0, 1.1, 1.2, 1.25, 1.25));
    EXPECT_THAT(out, ElementsAre(1.0, 0.9, 0.9));
    // NaN gives the standard zoom itself and not one step above it.
    EXPECT_EQ(contentZoom::zoomedIn(std::nan("")), 1.0);
}

// Every zoom the commands can reach is exactly its shown percentage, so it
// picks the text size that percentage stands for, whichever way it came.
TEST(ContentZoomTest, TheSameShownZoomAlwaysGivesTheSameTextSize)
{
    QSet<double> reached{contentZoom::standard, contentZoom::minimum, contentZoom::maximum};
    for (int round = 0; round < 8; ++round) {
        // Walks over a copy, because inserting into the set being iterated would invalidate its
        // iterators. Starting from 0.9, 1.0 and 1.25, three rounds already find the eight
        // reachable values, with 0.95 as the last, so eight rounds leave room to spare.
        for (const double zoom : QSet<double>(reached)) {
            reached.insert(contentZoom::zoomedIn(zoom));
            reached.insert(contentZoom::zoomedOut(zoom));
        }
    }
    for (const double zoom : reached) {
        const double shown = std::round(zoom * 100) / 100;
        // Seventeen digits tell neighbouring doubles apart, so a failure shows a drift that
        // shorter output would hide.
        SCOPED_TRACE(::testing::Message() << std::setprecision(17) << zoom);
        EXPECT_EQ(zoom, shown);
        EXPECT_EQ(CorvaneLayoutMetrics{.scale = zoom}.dynamicTypeSize(),
                  CorvaneLayoutMetrics{.scale = shown}.dynamicTypeSize());
    }
    // Down from the top: 1.15, 1.05, 0.95, each on the size its percentage names.
    const double down1 = contentZoom::zoomedOut(contentZoom::maximum);
    const double down2 = contentZoom::zoomedOut(down1);
    const double down3 = contentZoom::zoomedOut(down2);
    EXPECT_EQ(down3, 0.95);
    EXPECT_EQ(CorvaneLayoutMetrics{.scale = down1}.dynamicTypeSize(), DynamicTypeSize::extraLarge);
    EXPECT_EQ(CorvaneLayoutMetrics{.scale = down2}.dynamicTypeSize(), DynamicTypeSize::large);
    EXPECT_EQ(CorvaneLayoutMetrics{.scale = down3}.dynamicTypeSize(), DynamicTypeSize::medium);
}

} // namespace
