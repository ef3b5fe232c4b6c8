#pragma once

#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <cmath>

namespace corvane::testing {

// The look the app sets up at start: Fusion, the scheme's palette on the
// application, theme icons resolvable.
inline void useLook(ColorScheme scheme)
{
    CorvaneIcons::installThemeFallback();
    CorvanePalette::apply(scheme == ColorScheme::dark ? CorvaneAppearance::dark : CorvaneAppearance::light);
}

inline QString schemeName(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// WCAG 2 contrast, written out here from the definition rather than taken
// from the code under test.
inline double wcagContrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `top` (with its alpha) laid over an opaque `bottom`.
inline QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Whether two colours are the same to within a little rounding.
inline bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace corvane::testing
