#pragma once

#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"

#include "support/LayoutCheck.h"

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

// Whether two colours are the same to within a little rounding.
inline bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace corvane::testing
