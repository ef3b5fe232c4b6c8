#pragma once

#include <QFont>

namespace corvane {

// The text styles of the screens. Sizes where a screen names a style and no
// size: body 13, callout 12, caption 11, title2 17, section title 15
// semibold, screen title 20 semibold, monospace 13 (code, diffs, ids, logs).
enum class TextStyle {
    body,
    callout,
    caption,
    title2,
    sectionTitle,
    screenTitle,
    monospace,
};

// Fonts at the interface scale. Points are the device-independent pixels the
// layouts use, so text keeps its proportions to the spacings around it;
// sizes are rounded to whole pixels after scaling.
class CorvaneType final {
public:
    CorvaneType() = delete;

    static QFont font(TextStyle style, double scale = 1.0);
    // The desktop's UI font at a size the screen gives, in points before
    // scaling.
    static QFont systemFont(double points, QFont::Weight weight = QFont::Normal, double scale = 1.0);
    // The desktop's fixed-width font at a size, in points before scaling.
    static QFont monospaceFont(double points = 13, double scale = 1.0);

    // Gives the standard widgets (buttons, fields, menus) the body style at
    // the scale; call again when the scale changes.
    static void applyApplicationFont(double scale);

    static double pointSize(TextStyle style);
    static QFont::Weight weight(TextStyle style);
};

// Spacing on the 4-point grid and the least sizes of controls, in points
// before scaling.
class CorvaneSpacing final {
public:
    CorvaneSpacing() = delete;

    static constexpr double xs = 4;
    static constexpr double s = 8;
    static constexpr double m = 12;
    static constexpr double l = 16;
    static constexpr double xl = 24;
    static constexpr double xxl = 32;

    static constexpr double minimumRowHeight = 28;
    static constexpr double minimumButtonHeight = 28;
    static constexpr double textFieldHeight = 32;
    static constexpr double cardPadding = 16;
    static constexpr double cardCornerRadius = 8;

    // Points times the scale, rounded once to whole pixels, halves away from
    // zero: the one conversion of a length in points for every screen, so
    // that equal lengths come out equal wherever they are drawn. A length
    // already scaled takes the scale 1.
    static int pixels(double points, double scale = 1.0);
};

} // namespace corvane
