#pragma once

#include "ui/kit/CorvanePalette.h"

#include <QIcon>
#include <QPixmap>
#include <QStringList>
#include <QStringView>

namespace corvane {

// The one table from the system symbol names the screens use
// ("checkmark.circle.fill") to the desktop's icon theme: each symbol is
// either a freedesktop icon name, looked up with QIcon::fromTheme (Adwaita
// is the fallback theme), or drawn by the app with a few shapes where the
// theme has nothing that fits. Icons are single-colour and tinted with a role
// colour. Main thread only.
class CorvaneIcons final {
public:
    CorvaneIcons() = delete;

    // Makes theme icons resolvable wherever the platform plugin leaves the
    // lookup unset (offscreen, minimal): the freedesktop icon folders, the
    // hicolor base theme, and Adwaita as the fallback theme. Call once after
    // the application object exists; calling again changes nothing.
    static void installThemeFallback();

    // Every symbol of the table, in table order.
    static QStringList symbols();
    static bool contains(QStringView symbol);
    // The freedesktop name the symbol is looked up by; empty for a symbol
    // the app draws itself and for one the table does not know.
    static QString themeIconName(QStringView symbol);
    static bool isPainted(QStringView symbol);

    // The symbol in the role's colour, in the scheme of the application's
    // palette when it is drawn; disabled, at reduced opacity. A null icon for
    // an empty or unknown name (the screens' "no icon").
    static QIcon icon(QStringView symbol, ColorRole role = ColorRole::primaryText);
    static QIcon icon(QStringView symbol, const QColor &color);

    // The symbol drawn into a square of `size` device-independent pixels;
    // a null pixmap for an unknown name.
    static QPixmap pixmap(QStringView symbol, int size, const QColor &color, qreal devicePixelRatio = 1.0);
};

} // namespace corvane
