/*
 * Paints a logo, or a symbol in its place, clipped to a rounded square of fixed size. The image is
 * read once, synchronously, in the constructor, and whether m_logo is null then decides in
 * paintEvent which of the two is drawn.
 */
#include "ui/widgets/MacCorvaneIcon.h"

#include "ui/kit/CorvaneArtwork.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvane {

MacCorvaneIcon::MacCorvaneIcon(double size, QWidget *parent)
    : MacCorvaneIcon(size, CorvaneArtwork::bundledLogoPath(), parent)
{
}

MacCorvaneIcon::MacCorvaneIcon(double size, const QString &logoPath, QWidget *parent) : QWidget(parent), m_size(size)
{
    setFixedSize(std::max(1, CorvaneSpacing::pixels(m_size)), std::max(1, CorvaneSpacing::pixels(m_size)));
    setAccessibleName(accessibleLabel.toString());
    // A missing file and one that does not decode both leave the image null.
    if (!logoPath.isEmpty())
        m_logo.load(logoPath);
}

double MacCorvaneIcon::cornerRadius() const
{
    // The floor holds below about 14.3 points: size 40 gives 11.2, while size 10 would give 2.8
    // and gets 4.
    return std::max(0.28 * m_size, 4.0);
}

QSize MacCorvaneIcon::sizeHint() const
{
    return QSize(std::max(1, CorvaneSpacing::pixels(m_size)), std::max(1, CorvaneSpacing::pixels(m_size)));
}

QSize MacCorvaneIcon::minimumSizeHint() const
{
    return sizeHint();
}

void MacCorvaneIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(rect());
    QPainterPath tile;
    tile.addRoundedRect(frame, cornerRadius(), cornerRadius());
    painter.setClipPath(tile);
    if (!m_logo.isNull()) {
        // Scaled to cover the square and centred: a 300 by 200 logo in a 30 by 30 frame becomes 45
        // by 30 at x = -7.5, and the clip cuts the overhang.
        const QSizeF fitted = QSizeF(m_logo.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), m_logo);
        return;
    }
    const QPixmap symbol = CorvaneIcons::pixmap(fallbackSymbol, width(),
                                                CorvanePalette::color(ColorRole::primaryText, *this),
                                                devicePixelRatioF());
    painter.drawPixmap(0, 0, symbol);
}

} // namespace corvane
