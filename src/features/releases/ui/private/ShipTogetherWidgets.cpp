/*
 * Paints the release sheet's rounded card and gives its text buttons a scaled minimum height; the
 * card colour is looked up at each paint, the corner radius fixed at construction.
 */
#include "features/releases/ui/private/ShipTogetherWidgets.h"

#include "ui/kit/CorvaneType.h"

#include <QPainter>

namespace corvane {

ShipTogetherPanel::ShipTogetherPanel(double cornerRadius, QWidget *parent)
    : QWidget(parent), m_cornerRadius(cornerRadius)
{
}

void ShipTogetherPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With a pen set, drawRoundedRect would also stroke an outline around the card.
    painter.setPen(Qt::NoPen);
    painter.setBrush(CorvanePalette::color(ColorRole::card, *this));
    painter.drawRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
}

ShipTogetherTextButton::ShipTogetherTextButton(const QString &text, ColorRole role, const QFont &font, double scale,
                                               QWidget *parent)
    : TextButton(text, role, font, CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale), parent)
{
}

} // namespace corvane
