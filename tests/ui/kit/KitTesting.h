#pragma once

#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"

#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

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

// Runs `shoot(size, zoom, scheme)` for the detail area of the app's first
// window (1280 × 800) at 100 % and 125 %, each in both looks: `zoomTo(zoom)`
// first, with the application font of that zoom as the app sets it (plain
// buttons and fields take it), then the look put in use; a trace names the
// zoom and the look. The application font is given back at the end.
template <typename ZoomTo, typename Shoot>
void inTheFirstWindowAtBothZoomsAndLooks(ZoomTo zoomTo, Shoot shoot)
{
    struct FontKept {
        QFont font = QApplication::font();
        ~FontKept() { QApplication::setFont(font); }
    } kept;
    for (const double zoom : {1.0, 1.25}) {
        zoomTo(zoom);
        CorvaneType::applyApplicationFont(zoom);
        const QSize size = firstWindowDetailSize(zoom);
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            SCOPED_TRACE(schemeName(scheme).toStdString() + " at " + std::to_string(zoom));
            useLook(scheme);
            shoot(size, zoom, scheme);
        }
    }
}

} // namespace corvane::testing
