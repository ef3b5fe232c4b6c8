/*
 * Paints a rounded rectangle behind its children from an optional fill and an optional stroke,
 * each a colour role with an opacity. The setters store the values and schedule a repaint; the
 * colours are looked up at each paint.
 */
#include "ui/widgets/RoundedPanel.h"

#include <QPainter>

namespace corvane {

RoundedPanel::RoundedPanel(std::optional<ColorRole> fill, double radius, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_radius(radius)
{
}

void RoundedPanel::setFill(std::optional<ColorRole> fill, double opacity)
{
    m_fill = fill;
    m_fillOpacity = opacity;
    update();
}

void RoundedPanel::setStroke(std::optional<ColorRole> stroke, double opacity)
{
    m_stroke = stroke;
    m_strokeOpacity = opacity;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    if (!m_fill && !m_stroke)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the pen width so that the outline is not clipped at the widget's edge.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_fill) {
        QColor fill = CorvanePalette::color(*m_fill, *this);
        // Multiplies the role's own alpha: 0.5 at opacity 0.5 paints at 0.25.
        fill.setAlphaF(float(fill.alphaF() * m_fillOpacity));
        painter.setBrush(fill);
    } else {
        painter.setBrush(Qt::NoBrush);
    }
    if (m_stroke) {
        QColor stroke = CorvanePalette::color(*m_stroke, *this);
        stroke.setAlphaF(float(stroke.alphaF() * m_strokeOpacity));
        painter.setPen(QPen(stroke, 1));
    } else {
        // A painter starts with a solid pen, which would outline a panel that has only a fill.
        painter.setPen(Qt::NoPen);
    }
    painter.drawRoundedRect(shape, m_radius, m_radius);
}

} // namespace corvane
