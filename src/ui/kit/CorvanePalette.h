#pragma once

#include "ui/kit/ColorScheme.h"

#include <QColor>
#include <QPalette>

#include <array>

class QWidget;

namespace corvane {

// The colours every screen draws with, by what they are used for. A screen
// names a role, never a colour.
enum class ColorRole {
    window,        // window and detail background
    sidebar,       // sidebar column
    card,          // cards, rows on hover, popovers
    separator,     // dividers, card borders
    primaryText,   // titles, body text
    secondaryText, // metadata, captions
    tertiaryText,  // placeholders, disabled text
    accent,        // selection, links, default button
    selectionFill, // selected row
    green,         // passed, merged, done, connected
    orange,        // needs you, warning, pending
    red,           // failed, destructive actions, errors
    blue,          // working, in progress
    purple,        // ready for review
    gray,          // archived, cancelled, unknown
};

inline constexpr std::array<ColorRole, 15> allColorRoles = {
    ColorRole::window, ColorRole::sidebar, ColorRole::card, ColorRole::separator,
    ColorRole::primaryText, ColorRole::secondaryText, ColorRole::tertiaryText,
    ColorRole::accent, ColorRole::selectionFill, ColorRole::green, ColorRole::orange,
    ColorRole::red, ColorRole::blue, ColorRole::purple, ColorRole::gray,
};

// The one colour table of the app, for its light and dark schemes, and the
// QPalette the Fusion style draws standard widgets with. Widgets that paint
// themselves read the scheme from their own palette (schemeOf), so a window
// given a palette of its own draws in that palette's scheme. Main thread only.
class CorvanePalette final {
public:
    CorvanePalette() = delete;

    static QColor color(ColorRole role, ColorScheme scheme);
    // The role's colour in the scheme the palette is drawn in.
    static QColor color(ColorRole role, const QPalette &palette);
    static QColor color(ColorRole role, const QWidget &widget);

    // Dark when the palette's window colour is darker than mid grey.
    static ColorScheme schemeOf(const QPalette &palette);

    // The scheme of an appearance choice; "system" follows the desktop's
    // palette.
    static ColorScheme resolve(CorvaneAppearance appearance, const QPalette &desktopPalette);

    // Every colour group and role of the standard widgets for the scheme.
    static QPalette palette(ColorScheme scheme);
    static QPalette palette(CorvaneAppearance appearance, const QPalette &desktopPalette);

    // The colour a text in the role is drawn with. A status or accent colour
    // as text takes its text form: the same hue, darkened in light and
    // lightened in dark (towards the primary text) just enough that it keeps
    // 4.5:1 on window, sidebar and card, bare or under its own 14 % badge
    // fill, so one colour serves a status word wherever it stands. Dots,
    // icons, fills, borders and focus rings keep the full colour (color()).
    // Every other role is its own colour.
    static QColor textColor(ColorRole role, ColorScheme scheme);
    static QColor textColor(ColorRole role, const QPalette &palette);
    static QColor textColor(ColorRole role, const QWidget &widget);
    // The role's text on a translucent fill (a tint, a selected row, a
    // control's track) over any ground of the scheme: its text colour, opaque,
    // deepened towards the primary text only as far as 4.5:1 on the fill over
    // window, sidebar and card needs.
    static QColor textColorOn(ColorRole role, const QColor &fill, ColorScheme scheme);
    // The lightest face the style draws a standard push button with in the
    // scheme (Fusion lifts a dark button's face well above the card), for
    // textColorOn of a coloured title on a bordered button.
    static QColor buttonFaceColor(ColorScheme scheme);
    // The status colour at 14 %, the fill of a badge.
    static QColor badgeFillColor(ColorRole status, ColorScheme scheme);

    // Sets the Fusion style and the appearance's palette on the application
    // and on every top-level window that carries a palette of its own. The
    // desktop's palette is read once, before the first call replaces it, so
    // "system" follows the desktop as it was when the app started.
    static void apply(CorvaneAppearance appearance);
    // Gives one window (and its children) the scheme's palette.
    static void applyTo(QWidget &window, ColorScheme scheme);

    // The desktop's palette as the first apply() found it; the application's
    // current palette before that.
    static QPalette desktopPalette();

    // WCAG 2 contrast ratio of two opaque colours, 1 to 21.
    static double contrastRatio(const QColor &a, const QColor &b);
    // `over` seen through `color` (its alpha), as one opaque colour.
    static QColor composited(const QColor &color, const QColor &over);
};

} // namespace corvane
