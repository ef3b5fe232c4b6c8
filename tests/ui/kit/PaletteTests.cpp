/*
 * Holds the palette to its colour table and to its contrast rules. The first tests compare role
 * colours, the choice of scheme and the standard widget roles with expected values, and one then
 * applies the palette to the running application. The later ones work with the text form and the
 * badge fill of the status colours, blending the fill over a ground and measuring the contrast
 * ratio. The label test at the end checks that a widget follows the palette of its window. The
 * application's palette is global, so tests that depend on it set it first.
 */
#include "KitTesting.h"

#include "ui/kit/CorvanePalette.h"
#include "ui/kit/TextLabel.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace corvane {
namespace {

using testing::near;
using testing::over;
using testing::wcagContrast;

// One row of the colour table. Opacity is kept apart from the hex value, and differs between the
// schemes for the selection fill, with 16 % in light and 24 % in dark.
struct RoleValues {
    ColorRole role;
    const char *name;
    const char *light; // #RRGGBB
    const char *dark;
    int alphaPercent; // of the colour above
    int darkAlphaPercent;
};

// The table of the visual language, as written there.
const RoleValues lookTable[] = {
    {ColorRole::window, "window", "#F5F5F7", "#1C1C1E", 100, 100},
    {ColorRole::sidebar, "sidebar", "#EBEBED", "#232325", 100, 100},
    {ColorRole::card, "card", "#FFFFFF", "#2C2C2E", 100, 100},
    {ColorRole::separator, "separator", "#D8D8DC", "#3A3A3C", 100, 100},
    {ColorRole::primaryText, "primary text", "#1D1D1F", "#F2F2F7", 100, 100},
    {ColorRole::secondaryText, "secondary text", "#1D1D1F", "#F2F2F7", 62, 62},
    {ColorRole::tertiaryText, "tertiary text", "#1D1D1F", "#F2F2F7", 38, 38},
    {ColorRole::accent, "accent", "#3B6FE0", "#5A8CFF", 100, 100},
    {ColorRole::selectionFill, "selection fill", "#3B6FE0", "#5A8CFF", 16, 24},
    {ColorRole::green, "green", "#2E9D4E", "#34C759", 100, 100},
    {ColorRole::orange, "orange", "#D9822B", "#FF9F0A", 100, 100},
    {ColorRole::red, "red", "#D93A33", "#FF453A", 100, 100},
    {ColorRole::blue, "blue", "#2F7BEA", "#0A84FF", 100, 100},
    {ColorRole::purple, "purple", "#8E4EC6", "#BF5AF2", 100, 100},
    {ColorRole::gray, "gray", "#8E8E93", "#8E8E93", 100, 100},
};

TEST(CorvanePalette, GivesEveryRoleTheValueOfTheColourTable)
{
    // Makes a role added without a row fail here; the loop alone would pass over it.
    ASSERT_EQ(std::size(lookTable), allColorRoles.size());
    for (const RoleValues &row : lookTable) {
        SCOPED_TRACE(row.name);
        const QColor light = CorvanePalette::color(row.role, ColorScheme::light);
        const QColor dark = CorvanePalette::color(row.role, ColorScheme::dark);
        // QColor::name() leaves alpha out by default, so these lines compare the bare colour and
        // the two after them the opacity.
        EXPECT_EQ(light.name().toUpper(), QString::fromLatin1(row.light));
        EXPECT_EQ(dark.name().toUpper(), QString::fromLatin1(row.dark));
        // Rounded to a whole percent because a stored alpha may not be the exact fraction: 158 /
        // 255 is 0.6196 and counts as 62.
        EXPECT_EQ(qRound(light.alphaF() * 100), row.alphaPercent);
        EXPECT_EQ(qRound(dark.alphaF() * 100), row.darkAlphaPercent);
    }
}

TEST(CorvanePalette, ResolvesEachAppearanceToItsScheme)
{
    // The constructor takes the button colour first and the window colour second, so this desktop
    // has a light window although its buttons are dark.
    const QPalette lightDesktop(QColor(0x20, 0x20, 0x20), QColor(0xEE, 0xEE, 0xEE));
    QPalette darkDesktop = lightDesktop;
    // Nothing but the window colour differs between the two desktops, so that alone has to decide
    // between light and dark.
    darkDesktop.setColor(QPalette::Window, QColor(0x30, 0x30, 0x34));
    struct Case {
        CorvaneAppearance appearance;
        const QPalette *desktop;
        ColorScheme expected;
    } const cases[] = {
        {CorvaneAppearance::system, &lightDesktop, ColorScheme::light},
        {CorvaneAppearance::system, &darkDesktop, ColorScheme::dark},
        {CorvaneAppearance::light, &darkDesktop, ColorScheme::light},
        {CorvaneAppearance::dark, &lightDesktop, ColorScheme::dark},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(appearance::title(c.appearance).toStdString());
        EXPECT_EQ(CorvanePalette::resolve(c.appearance, *c.desktop), c.expected);
        // The way round: the palette built for an appearance has to be recognised as the scheme it
        // was built for.
        EXPECT_EQ(CorvanePalette::schemeOf(CorvanePalette::palette(c.appearance, *c.desktop)), c.expected);
    }
}

TEST(CorvanePalette, BuildsTheStandardWidgetRolesFromTheTable)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(testing::schemeName(scheme).toStdString());
        const QPalette p = CorvanePalette::palette(scheme);
        const auto role = [scheme](ColorRole r) { return CorvanePalette::color(r, scheme); };
        // Inactive is checked along with Active so that a window keeps its colours when it loses
        // the focus.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_EQ(p.color(group, QPalette::Window), role(ColorRole::window));
            EXPECT_EQ(p.color(group, QPalette::WindowText), role(ColorRole::primaryText));
            EXPECT_EQ(p.color(group, QPalette::Text), role(ColorRole::primaryText));
            EXPECT_EQ(p.color(group, QPalette::Base), role(ColorRole::card));
            EXPECT_EQ(p.color(group, QPalette::Button), role(ColorRole::card));
            EXPECT_EQ(p.color(group, QPalette::Highlight), role(ColorRole::accent));
            EXPECT_EQ(p.color(group, QPalette::Link), role(ColorRole::accent));
            EXPECT_EQ(p.color(group, QPalette::PlaceholderText), role(ColorRole::tertiaryText));
            EXPECT_EQ(p.color(group, QPalette::Mid), role(ColorRole::separator));
        }
        EXPECT_EQ(p.color(QPalette::Disabled, QPalette::WindowText), role(ColorRole::tertiaryText));
        EXPECT_EQ(p.color(QPalette::Disabled, QPalette::ButtonText), role(ColorRole::tertiaryText));
        // Selected text on the accent stays legible.
        EXPECT_GE(wcagContrast(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)), 3.0);
        EXPECT_GE(wcagContrast(p.color(QPalette::Text), p.color(QPalette::Base)), 7.0);
    }
}

TEST(CorvanePalette, ApplyingSetsFusionAndReachesWindowsWithAPaletteOfTheirOwn)
{
    // Starts from light, so that the dark colours checked below can only come from the second
    // call.
    testing::useLook(ColorScheme::light);
    QWidget inherits;
    QWidget ownPalette;
    // In Qt a palette set on a widget wins over the application's, so this widget would stay light
    // if apply() changed the application alone.
    CorvanePalette::applyTo(ownPalette, ColorScheme::light);

    CorvanePalette::apply(CorvaneAppearance::dark);

    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    const QColor darkWindow = CorvanePalette::color(ColorRole::window, ColorScheme::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), darkWindow);
    EXPECT_EQ(inherits.palette().color(QPalette::Window), darkWindow);
    EXPECT_EQ(ownPalette.palette().color(QPalette::Window), darkWindow);

    // "System" follows the desktop's palette as it was before the app's.
    CorvanePalette::apply(CorvaneAppearance::system);
    // The desktop's scheme depends on where the test runs, so the two are compared with each other
    // and not with a fixed scheme.
    EXPECT_EQ(CorvanePalette::schemeOf(QApplication::palette()),
              CorvanePalette::schemeOf(CorvanePalette::desktopPalette()));
    // Fails if the app's own dark palette had been taken for the desktop's.
    EXPECT_NE(CorvanePalette::desktopPalette().color(QPalette::Window), darkWindow);
}

// Shared by the tests below. A role missing here counts as neutral in the last palette test, which
// then expects its text form to equal its plain colour.
const ColorRole statusRoles[] = {ColorRole::accent, ColorRole::green, ColorRole::orange, ColorRole::red,
                                 ColorRole::blue,   ColorRole::purple, ColorRole::gray};

// Every status and accent colour as text, in both schemes, on every neutral
// ground: bare, and under the colour's own badge fill.
TEST(CorvanePalette, KeepsEveryTextFormLegibleOnEveryGroundBareAndUnderItsBadgeFill)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const ColorRole status : statusRoles) {
            const QColor text = CorvanePalette::textColor(status, scheme);
            const QColor fill = CorvanePalette::badgeFillColor(status, scheme);
            EXPECT_EQ(qRound(fill.alphaF() * 100), 14);
            // QColor::rgb() reads as opaque, so this says that the fill is the status colour
            // itself, with nothing changed but its opacity.
            EXPECT_EQ(fill.rgb(), CorvanePalette::color(status, scheme).rgb());
            for (const ColorRole ground : {ColorRole::window, ColorRole::sidebar, ColorRole::card}) {
                const QColor under = CorvanePalette::color(ground, scheme);
                SCOPED_TRACE(QStringLiteral("%1 status %2 on %3")
                                 .arg(testing::schemeName(scheme))
                                 .arg(int(status))
                                 .arg(under.name())
                                 .toStdString());
                EXPECT_GE(wcagContrast(text, under), 4.5);
                // The fill is blended over the ground first, because the contrast ratio is defined
                // for the opaque colour that is seen. Reading rgb() back drops any alpha left over
                // from the blend.
                EXPECT_GE(wcagContrast(text, QColor(over(fill, under).rgb())), 4.5);
            }
        }
    }
}

// The text form keeps the colour's hue and moves towards the primary text
// (darker in light, lighter in dark) only as far as the contrast needs: a
// colour that already keeps 4.5:1 stays as it is, and the text form is no
// deeper than one step short of the full colour would allow.
TEST(CorvanePalette, DeepensATextFormOnlyAsFarAsItsContrastNeeds)
{
    // An example of a colour that already has enough contrast, so its text form has to be
    // identical.
    EXPECT_EQ(CorvanePalette::textColor(ColorRole::green, ColorScheme::dark),
              CorvanePalette::color(ColorRole::green, ColorScheme::dark));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const ColorRole status : statusRoles) {
            SCOPED_TRACE(QStringLiteral("%1 status %2").arg(testing::schemeName(scheme)).arg(int(status)).toStdString());
            const QColor full = CorvanePalette::color(status, scheme);
            const QColor text = CorvanePalette::textColor(status, scheme);
            const QColor ground = CorvanePalette::color(ColorRole::window, scheme);
            // Moving towards the primary text may not lower the contrast with the window, and an
            // unchanged colour passes as equal.
            EXPECT_GE(wcagContrast(text, ground), wcagContrast(full, ground));
            // Gray is left out because its channels, 8E, 8E and 93, are nearly equal: a change of
            // one unit in a channel can swing the hue widely.
            if (status != ColorRole::gray) {
                EXPECT_LT(std::abs(text.hsvHue() - full.hsvHue()), 12);
            }
            // There is no step to take back when the colour was left as it is.
            if (text == full)
                continue;
            if (scheme == ColorScheme::light)
                EXPECT_LT(text.lightnessF(), full.lightnessF());
            else
                EXPECT_GT(text.lightnessF(), full.lightnessF());
            // Two steps back towards the full colour, some ground falls under 4.5:1.
            const QColor primary = CorvanePalette::color(ColorRole::primaryText, scheme);
            // How far a colour lies on the way from the full colour (0) to the primary text (1),
            // from the summed channel differences. With full (0.8, 0.2, 0.2), primary (0.1, 0.1,
            // 0.1) and text (0.66, 0.18, 0.18) it is -0.18 / -0.9 = 0.2. Summing the channels
            // evens out their rounding.
            const auto share = [&](const QColor &c) {
                return (c.redF() - full.redF() + c.greenF() - full.greenF() + c.blueF() - full.blueF())
                    / (primary.redF() - full.redF() + primary.greenF() - full.greenF() + primary.blueF() - full.blueF());
            };
            // Takes 0.02 off the share, so 0.2 becomes 0.18. The floor of 0 stops at the full
            // colour when the text form is less than that away from it.
            const double lighter = std::max(0.0, share(text) - 0.02);
            // Mixes the channels again at the smaller share, the reverse of what share() measures.
            const QColor weaker = QColor::fromRgbF(float(full.redF() + (primary.redF() - full.redF()) * lighter),
                                                   float(full.greenF() + (primary.greenF() - full.greenF()) * lighter),
                                                   float(full.blueF() + (primary.blueF() - full.blueF()) * lighter));
            // 21:1, black on white, is the highest contrast ratio there is, so the first real
            // value replaces it or equals it.
            double weakest = 21;
            for (const ColorRole at : {ColorRole::window, ColorRole::sidebar, ColorRole::card}) {
                const QColor under = CorvanePalette::color(at, scheme);
                weakest = std::min({weakest, wcagContrast(weaker, under),
                                    wcagContrast(weaker, over(CorvanePalette::badgeFillColor(status, scheme), under))});
            }
            // The weakest of six pairings, three grounds bare and under the fill, has to fail. If
            // all still held 4.5:1, the text form would have been moved further than needed.
            EXPECT_LT(weakest, 4.5);
        }
    }
}

// Neutral roles are their own colour as text.
TEST(CorvanePalette, GivesNeutralRolesTheirOwnColourAsText)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const ColorRole role : allColorRoles) {
            // Picks out the roles that are not in statusRoles. The translucent text roles are
            // among them and have to keep their alpha, since QColor compares it too.
            if (std::find(std::begin(statusRoles), std::end(statusRoles), role) == std::end(statusRoles)) {
                EXPECT_EQ(CorvanePalette::textColor(role, scheme), CorvanePalette::color(role, scheme));
            }
        }
    }
}

TEST(TextLabel, TakesItsRoleColourFromTheSchemeOfItsWindow)
{
    testing::useLook(ColorScheme::light);
    QWidget window;
    // The window is the parent: it passes its palette down to the label and deletes it.
    auto *label = new TextLabel(QStringLiteral("Metadata"), TextStyle::caption, ColorRole::secondaryText, 1.0, &window);

    // Dark, light and dark again, so each pass is a real change and both directions are covered.
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(testing::schemeName(scheme).toStdString());
        // Changes this window alone while the application stays light, so the label has to go by
        // the window's palette.
        CorvanePalette::applyTo(window, scheme);
        EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText),
                  CorvanePalette::color(ColorRole::secondaryText, scheme));
        // A disabled label falls back to the tertiary colour, whatever its role is while enabled.
        EXPECT_EQ(label->palette().color(QPalette::Disabled, QPalette::WindowText),
                  CorvanePalette::color(ColorRole::tertiaryText, scheme));
        // The rest of the palette still comes from the window.
        EXPECT_EQ(label->palette().color(QPalette::Window), CorvanePalette::color(ColorRole::window, scheme));
    }

    label->setColorRole(ColorRole::red);
    // The loop left the window dark. A status role has to show its text form here, which may
    // differ from the plain red.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), CorvanePalette::textColor(ColorRole::red, ColorScheme::dark));
}

} // namespace
} // namespace corvane
