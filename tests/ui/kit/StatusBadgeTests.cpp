#include "KitTesting.h"

#include "ui/kit/CorvaneType.h"
#include "ui/kit/StatusBadge.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;

class StatusBadgePainterTest : public ::testing::Test {
protected:
    void SetUp() override { testing::useLook(ColorScheme::light); }

    static QFont badgeFont(double scale)
    {
        return CorvaneType::systemFont(11, QFont::DemiBold, scale);
    }

    // The badge painted at (10, 10) on the window colour, with room around.
    static QImage painted(const StatusBadgePainter &badge, const QString &text, ColorRole status, ColorScheme scheme,
                          const QString &symbol = QString(), int narrower = 0)
    {
        const QSize size = badge.sizeFor(text, symbol);
        QImage image(size + QSize(20, 20), QImage::Format_ARGB32_Premultiplied);
        image.fill(CorvanePalette::color(ColorRole::window, scheme));
        QPainter painter(&image);
        badge.paint(painter, QRect(QPoint(10, 10), size - QSize(narrower, 0)), text, status,
                    CorvanePalette::palette(scheme), symbol);
        return image;
    }
};

// Width: both paddings, the marker and its spacing, then the text's advance;
// height: the taller of text and marker with a padding above and below. Each
// length is rounded to whole pixels on its own (7.5 up to 8, 6.25 down to 6).
TEST_F(StatusBadgePainterTest, ReportsItsSizeFromThePaddingsTheMarkerAndTheTextAtEachScale)
{
    const StatusBadgeStyle plain{.horizontalPadding = 5, .verticalPadding = 3, .dotDiameter = 0};
    const StatusBadgeStyle followsText{.symbolSize = std::nullopt};
    struct Case {
        const char *name;
        double scale;
        StatusBadgeStyle style;
        QString symbol;
        int extraWidth;  // besides the text, in pixels
        int extraHeight; // besides the taller of text and marker
        int marker;      // the marker's side; -1 for the text's height
    } const cases[] = {
        {"dot at 100 %", 1.0, {}, {}, 8 + 6 + 4 + 8, 2 * 4, 6},
        {"dot at 125 %", 1.25, {}, {}, 10 + 8 + 5 + 10, 2 * 5, 8},
        {"symbol at 100 %", 1.0, {}, u"eye"_s, 8 + 11 + 4 + 8, 2 * 4, 11},
        {"symbol at 125 %", 1.25, {}, u"eye"_s, 10 + 14 + 5 + 10, 2 * 5, 14},
        {"no marker at 100 %", 1.0, plain, {}, 5 + 5, 2 * 3, 0},
        {"no marker at 125 %", 1.25, plain, {}, 6 + 6, 2 * 4, 0},
        {"symbol as tall as the text at 125 %", 1.25, followsText, u"eye"_s, 10 + 5 + 10, 2 * 5, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StatusBadgePainter badge(badgeFont(c.scale), c.scale, c.style);
        const QFontMetrics &metrics = badge.fontMetrics();
        const QString text = u"Ready for review"_s;
        const int marker = c.marker < 0 ? metrics.height() : c.marker;
        const QSize expected(metrics.horizontalAdvance(text) + c.extraWidth + (c.marker < 0 ? marker : 0),
                             std::max(metrics.height(), marker) + c.extraHeight);
        EXPECT_EQ(badge.sizeFor(text, c.symbol), expected);
    }
    const StatusBadgePainter small(badgeFont(1.0), 1.0);
    const StatusBadgePainter large(badgeFont(1.5), 1.5);
    EXPECT_GT(large.sizeFor(u"Done"_s).width(), small.sizeFor(u"Done"_s).width());
    EXPECT_GT(large.sizeFor(u"Done"_s).height(), small.sizeFor(u"Done"_s).height());
    EXPECT_EQ(small.sizeFor(u"Done"_s).height(), small.sizeFor(u"Needs input from you"_s).height());
}

// The tint at 14 % fills a capsule (its corners show the window), the dot
// is in the full colour, and the text keeps 4.5:1 on the fill in both
// schemes, also for the colours too light to do so as they are.
TEST_F(StatusBadgePainterTest, PaintsTheTintBehindALegibleTextInACapsule)
{
    const StatusBadgePainter badge(badgeFont(1.0), 1.0);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const ColorRole status : {ColorRole::secondaryText, ColorRole::blue, ColorRole::orange, ColorRole::purple,
                                       ColorRole::green, ColorRole::red, ColorRole::gray}) {
            SCOPED_TRACE(testing::schemeName(scheme).toStdString() + " " + std::to_string(int(status)));
            const QString text = u"Needs input"_s;
            const QSize size = badge.sizeFor(text);
            const QImage image = painted(badge, text, status, scheme);
            const QColor window = CorvanePalette::color(ColorRole::window, scheme);
            const QColor fill = testing::over(CorvanePalette::badgeFillColor(status, scheme), window);

            EXPECT_TRUE(testing::near(image.pixelColor(10, 10), window));
            EXPECT_TRUE(testing::near(image.pixelColor(10 + size.width() - 1, 10 + size.height() - 1), window));
            // Inside the left padding, above the dot; and after the text.
            EXPECT_TRUE(testing::near(image.pixelColor(10 + 8, 10 + 2), fill, 4));
            EXPECT_TRUE(testing::near(image.pixelColor(10 + size.width() - 5, 10 + size.height() / 2), fill, 4));
            // The dot's centre, 8 points in.
            EXPECT_TRUE(testing::near(image.pixelColor(10 + 11, 10 + size.height() / 2),
                                      testing::over(CorvanePalette::color(status, scheme), fill), 6));

            double strongest = 1;
            for (int y = 10; y < 10 + size.height(); ++y) {
                for (int x = 10 + 8 + 6 + 4; x < 10 + size.width() - 8; ++x)
                    strongest = std::max(strongest, testing::wcagContrast(image.pixelColor(x, y), fill));
            }
            EXPECT_GE(strongest, 4.4);
        }
    }
}

TEST_F(StatusBadgePainterTest, AMarkerInTheTextColourTakesTheDeepenedColour)
{
    const StatusBadgeStyle style{.markerInTextColor = true};
    const StatusBadgePainter badge(badgeFont(1.0), 1.0, style);
    const QImage image = painted(badge, u"Waiting"_s, ColorRole::orange, ColorScheme::light);
    const QColor fill = testing::over(CorvanePalette::badgeFillColor(ColorRole::orange, ColorScheme::light),
                                      CorvanePalette::color(ColorRole::window, ColorScheme::light));
    const QColor ink = CorvanePalette::textColor(ColorRole::orange, ColorScheme::light);
    ASSERT_FALSE(testing::near(ink, CorvanePalette::color(ColorRole::orange, ColorScheme::light), 6));
    const int middle = 10 + badge.sizeFor(u"Waiting"_s).height() / 2;
    EXPECT_TRUE(testing::near(image.pixelColor(10 + 11, middle), testing::over(ink, fill), 6));
}

// Given less room than it asked for, the badge elides its text and paints
// nothing beyond its rect.
TEST_F(StatusBadgePainterTest, StaysInsideANarrowerRect)
{
    const StatusBadgePainter badge(badgeFont(1.0), 1.0);
    const QString text = u"Ready for review"_s;
    const int narrower = 40;
    const QImage image = painted(badge, text, ColorRole::purple, ColorScheme::light, QString(), narrower);
    const QColor window = CorvanePalette::color(ColorRole::window, ColorScheme::light);
    const QSize size = badge.sizeFor(text);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 10 + size.width() - narrower; x < image.width(); ++x)
            ASSERT_TRUE(testing::near(image.pixelColor(x, y), window)) << x << "," << y;
    }
}

} // namespace
} // namespace corvane
