/*
 * Draws the logo and the brand marks with painter paths, and locates the logo image file. Each
 * drawing starts from a transparent square and places its shapes as fractions of the side, so the
 * same code serves small and large sizes. The application icon is made of several logo drawings.
 */
#include "ui/kit/CorvaneArtwork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace corvane {

namespace {

// A side below 1 is raised to 1, so there is always an image to paint on. The fill is needed
// because a new QImage holds uninitialised pixels.
QImage blank(int side)
{
    QImage image(std::max(side, 1), std::max(side, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QString CorvaneArtwork::bundledLogoPath()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    // For a program in /usr/bin this gives /usr/share/corvane/CorvaneLogo.png. It wins when both
    // files exist.
    const QString installed = QDir::cleanPath(programDir.filePath(QStringLiteral("../share/corvane/CorvaneLogo.png")));
    const QString besideProgram = programDir.filePath(QStringLiteral("CorvaneLogo.png"));
    // Neither there: the installation's, where it belongs.
    if (!QFileInfo::exists(installed) && QFileInfo::exists(besideProgram))
        return besideProgram;
    return installed;
}

QImage CorvaneArtwork::logo(int side)
{
    QImage image = blank(side);
    QPainter painter(&image);
    // Uses the image's width, not the argument, since blank() may have raised it.
    paintLogo(painter, image.width());
    return image;
}

void CorvaneArtwork::paintLogo(QPainter &painter, double side)
{
    // The painter belongs to the caller, so its pen, brush and hints are restored at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = side;

    QLinearGradient fill(0, 0, s, s);
    fill.setColorAt(0, QColor(0x5A, 0x8C, 0xFF));
    fill.setColorAt(1, QColor(0x2F, 0x4F, 0xC8));
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);
    painter.fillPath(tile, fill);

    // An open ring, like a C, turned towards the spark.
    QPen ring(Qt::white);
    ring.setWidthF(s * 0.11);
    ring.setCapStyle(Qt::RoundCap);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    const QRectF circle(s * 0.24, s * 0.24, s * 0.52, s * 0.52);
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. The arc runs
    // from 50 to 310 degrees, leaving a 100-degree opening on the right.
    painter.drawArc(circle, 50 * 16, 260 * 16);

    // The spark: a four-pointed star in the ring's opening. Its left and
    // lower points end inside the ring's stroke, so the ring's inner edge
    // stays one smooth curve.
    const QPointF centre(s * 0.715, s * 0.305);
    const double outer = s * 0.12;
    const double inner = s * 0.035;
    QPainterPath star;
    for (int point = 0; point < 8; ++point) {
        // Points lie 45 degrees apart, starting straight up because y grows downwards. Even points
        // are tips and odd ones notches: point 2 is the right tip, at x = 0.835 of the side.
        const double angle = point * std::numbers::pi / 4 - std::numbers::pi / 2;
        const double radius = point % 2 == 0 ? outer : inner;
        const QPointF at(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (point == 0)
            star.moveTo(at);
        else
            star.lineTo(at);
    }
    star.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.fillPath(star, Qt::white);
    painter.restore();
}

QIcon CorvaneArtwork::applicationIcon()
{
    QIcon icon;
    // Each size is drawn afresh, not scaled from another. QPixmap needs the QGuiApplication to
    // exist first.
    for (const int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(logo(side)));
    return icon;
}

QImage CorvaneArtwork::gitHubMark(int side, const QColor &color)
{
    QImage image = blank(side);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = image.width();
    const auto at = [s](double x, double y) { return QPointF(s * x, s * y); };
    // A disc in the colour with the cat's silhouette cut out of it: a round
    // head with two pointed ears, the body down to the rim and a curled tail.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(s * 0.02, s * 0.02, s * 0.96, s * 0.96));

    // From here on, painting erases to transparent, so whatever lies behind the mark shows through
    // the cat. The black brush and pen only mark where to erase; their colour is never seen.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setBrush(Qt::black);
    QPainterPath head;
    head.addEllipse(QRectF(s * 0.25, s * 0.26, s * 0.50, s * 0.40));
    QPainterPath ears;
    ears.moveTo(at(0.27, 0.40));
    ears.lineTo(at(0.29, 0.17));
    ears.lineTo(at(0.44, 0.28));
    ears.closeSubpath();
    ears.moveTo(at(0.73, 0.40));
    ears.lineTo(at(0.71, 0.17));
    ears.lineTo(at(0.56, 0.28));
    ears.closeSubpath();
    QPainterPath body;
    // Runs from 0.56 to 1.06 of the side, past the bottom edge, so the cut goes right through the
    // rim.
    body.addRoundedRect(QRectF(s * 0.405, s * 0.56, s * 0.19, s * 0.50), s * 0.06, s * 0.06);
    // The shapes are united because a path fills by the odd-even rule by default: merely added
    // together, the places where ears and head overlap would not be erased.
    painter.drawPath(head.united(ears).united(body));
    QPen tail(Qt::black);
    tail.setWidthF(s * 0.065);
    tail.setCapStyle(Qt::RoundCap);
    painter.setPen(tail);
    painter.setBrush(Qt::NoBrush);
    QPainterPath curl;
    curl.moveTo(at(0.42, 0.80));
    curl.cubicTo(at(0.33, 0.80), at(0.30, 0.70), at(0.22, 0.70));
    painter.drawPath(curl);
    return image;
}

QImage CorvaneArtwork::codexMark(int side)
{
    QImage image = blank(side);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = image.width();
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, s, s), s * 0.24, s * 0.24);
    painter.fillPath(tile, QColor(0x1D, 0x1D, 0x1F));
    // Three rounded loops turned by sixty degrees make a six-pointed knot.
    QPen pen(Qt::white);
    pen.setWidthF(s * 0.07);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Moves the origin to the centre, so that each rotation turns the loops about the middle of
    // the tile.
    painter.translate(s / 2, s / 2);
    for (int loop = 0; loop < 3; ++loop) {
        // The radius is half the loop's height, which makes its ends semicircles. A loop looks the
        // same after a half turn, so three of them give six ends.
        painter.drawRoundedRect(QRectF(-s * 0.30, -s * 0.12, s * 0.60, s * 0.24), s * 0.12, s * 0.12);
        painter.rotate(60);
    }
    return image;
}

} // namespace corvane
