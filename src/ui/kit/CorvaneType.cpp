/*
 * Builds each font from a base font and then sets its size in whole pixels, scaled through the
 * same rounding as the layout lengths. Every style but monospace starts from the application's
 * current font and takes its weight from the table here; monospace starts from the desktop's
 * fixed-width font and keeps that font's weight.
 */
#include "CorvaneType.h"

#include <QApplication>
#include <QFontDatabase>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// A font needs a pixel size above zero, so a tiny scale stops at 1: 11 points at 0.04 is 0.44,
// which rounds to 0 and is raised to 1.
int scaledPixelSize(double points, double scale)
{
    return std::max(1, CorvaneSpacing::pixels(points, scale));
}

} // namespace

double CorvaneType::pointSize(TextStyle style)
{
    switch (style) {
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::caption:
        return 11;
    case TextStyle::title2:
        return 17;
    case TextStyle::sectionTitle:
        return 15;
    case TextStyle::screenTitle:
        return 20;
    case TextStyle::monospace:
        return 13;
    }
    // Reached only by a value outside the enum, which gets the body size.
    return 13;
}

QFont::Weight CorvaneType::weight(TextStyle style)
{
    switch (style) {
    case TextStyle::sectionTitle:
    case TextStyle::screenTitle:
        return QFont::DemiBold;
    case TextStyle::body:
    case TextStyle::callout:
    case TextStyle::caption:
    case TextStyle::title2:
    case TextStyle::monospace:
        return QFont::Normal;
    }
    return QFont::Normal;
}

QFont CorvaneType::font(TextStyle style, double scale)
{
    if (style == TextStyle::monospace)
        return monospaceFont(pointSize(style), scale);
    return systemFont(pointSize(style), weight(style), scale);
}

void CorvaneType::applyApplicationFont(double scale)
{
    QApplication::setFont(font(TextStyle::body, scale));
}

QFont CorvaneType::systemFont(double points, QFont::Weight weight, double scale)
{
    // Starting from the application font keeps its family. Size and weight are overwritten, so
    // calling this after applyApplicationFont() does not apply the scale twice.
    QFont font = QApplication::font();
    font.setPixelSize(scaledPixelSize(points, scale));
    font.setWeight(weight);
    return font;
}

QFont CorvaneType::monospaceFont(double points, double scale)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(scaledPixelSize(points, scale));
    return font;
}

int CorvaneSpacing::pixels(double points, double scale)
{
    // 13 points at 1.5 is 19.5 and becomes 20.
    return int(std::lround(points * scale));
}

} // namespace corvane
