/*
 * Animates a ring of fading spokes from a timer that runs between the show and hide events. Each
 * tick moves m_step on by one spoke, wrapping after the last, and requests a repaint. paintEvent
 * then works out the whole picture from m_step, the widget's size and the chosen colour.
 */
#include "Spinner.h"

#include "ui/kit/CorvanePalette.h"

#include <QPainter>

#include <chrono>

namespace corvane {

namespace {

// The division below drops the fraction: 1000 / 12 gives 83 ms a step, so a turn takes 996 ms.
constexpr int spokes = 12;
// One full turn a second.
constexpr std::chrono::milliseconds stepInterval(1000 / spokes);

} // namespace

Spinner::Spinner(int diameter, QWidget *parent) : QWidget(parent), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    m_timer.setInterval(stepInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
}

void Spinner::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

QSize Spinner::sizeHint() const
{
    return QSize(m_diameter, m_diameter);
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = m_color.isValid() ? m_color : CorvanePalette::color(ColorRole::primaryText, *this);
    const qreal side = std::min(width(), height());
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.5;
    const qreal thickness = std::max<qreal>(1.5, side / 9.0);
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke is the darkest; those behind it fade out.
        const int age = (m_step - i + spokes) % spokes;
        QColor color = base;
        // Age 0 gives an alpha of 0.85 and age 11 gives 0.20, so the oldest spoke still shows.
        color.setAlphaF(float(0.85 - 0.65 * age / (spokes - 1)));
        painter.save();
        painter.rotate(i * 360.0 / spokes);
        painter.setPen(QPen(color, thickness, Qt::SolidLine, Qt::RoundCap));
        // The round cap adds half the thickness, so the line stops that much short of the edge and
        // is not clipped.
        painter.drawLine(QPointF(0, -inner), QPointF(0, -(outer - thickness / 2)));
        painter.restore();
    }
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace corvane
