#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

class QPainter;

namespace corvane {

// The pictures the app draws for itself: its own logo, used as the
// application's icon, and the small marks that stand for the services it
// connects to. Each is painted here, square, with a transparent background;
// nothing is read from a file.
class CorvaneArtwork final {
public:
    CorvaneArtwork() = delete;

    // <program>/../share/corvane/CorvaneLogo.png of the installation (and
    // of the build tree), or, when only that one exists, the file next to
    // the program; it may not exist.
    static QString bundledLogoPath();

    // The product logo: a rounded tile in the accent blues with a white open
    // ring and a spark.
    static QImage logo(int side);
    // The same logo painted as shapes into a side by side square at the
    // painter's origin, so a vector device (an SVG icon) gets it unrasterised.
    static void paintLogo(QPainter &painter, double side);
    // The logo at the usual icon sizes.
    static QIcon applicationIcon();

    // The mark for GitHub: a branch of two commits joined, in a ring, in one
    // colour (it takes the colour of the text beside it).
    static QImage gitHubMark(int side, const QColor &color);
    // The mark for the Codex agent: a six-pointed knot in a dark tile.
    static QImage codexMark(int side);
};

} // namespace corvane
