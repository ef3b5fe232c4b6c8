/*
 * Paints a rounded card behind the frame's contents. The constructor turns the padding into
 * contents margins, and each paint looks the colours up again, so the card follows a change of
 * look.
 */
#include "CardFrame.h"

#include "ui/kit/CorvanePalette.h"

#include <QPainter>

#include <algorithm>

namespace corvane {

// Clamped before scaling: a padding of 8 becomes 12, and 20 becomes 16.
CardFrame::CardFrame(double scale, double padding, QWidget *parent)
    : QFrame(parent), m_padding(std::clamp(padding, minimumPadding, maximumPadding))
{
    const int inset = CorvaneSpacing::pixels(m_padding, scale);
    setContentsMargins(inset, inset, inset, inset);
    setFrameShape(QFrame::NoFrame);
}

void CardFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border runs along pixel centres so that it stays one crisp pixel.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(CorvanePalette::color(ColorRole::separator, *this), 1));
    painter.setBrush(CorvanePalette::color(ColorRole::card, *this));
    // The corner radius is not multiplied by the scale, unlike the padding.
    painter.drawRoundedRect(outline, CorvaneSpacing::cardCornerRadius, CorvaneSpacing::cardCornerRadius);
}

} // namespace corvane
