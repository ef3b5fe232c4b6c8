/*
 * Paints a fixed-size square clipped to rounded corners, filled with an image loaded once in the
 * constructor or, when that image is null, with a symbol in the current text colour.
 */
#include "CorvaneLogoView.h"

#include "ui/kit/CorvaneArtwork.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane {

// The side is rounded to a whole number and never falls below 1: 31.25 gives 31, and 0.4 rounds to
// 0 and then becomes 1.
CorvaneLogoView::CorvaneLogoView(double size, const QString &logoPath, QWidget *parent)
    : QWidget(parent), m_side(std::max(1, int(std::lround(size))))
{
    setFixedSize(m_side, m_side);
    setAccessibleName(accessibleLabel.toString());
    // A missing file and one that does not decode both leave the image null.
    if (!logoPath.isEmpty())
        m_logo.load(logoPath);
}

QString CorvaneLogoView::bundledLogoPath()
{
    return CorvaneArtwork::bundledLogoPath();
}

QSize CorvaneLogoView::sizeHint() const
{
    return QSize(m_side, m_side);
}

void CorvaneLogoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // Set before either drawing path, so the logo and the symbol are both cut to the tile.
    painter.setClipPath(tile);
    if (!m_logo.isNull()) {
        painter.drawImage(QRectF(rect()), m_logo);
        return;
    }
    const QPixmap symbol = CorvaneIcons::pixmap(fallbackSymbol, m_side,
                                                CorvanePalette::color(ColorRole::primaryText, *this),
                                                devicePixelRatioF());
    painter.drawPixmap(0, 0, symbol);
}

} // namespace corvane
