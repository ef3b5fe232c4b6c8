#include "StatusBadge.h"

#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/CorvaneType.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane {

namespace {

constexpr double horizontalPadding = 8;
constexpr double verticalPadding = 4;
constexpr double markerGap = 4;
constexpr double dotDiameter = 6;
constexpr double symbolSize = 11;

} // namespace

StatusBadge::StatusBadge(const QString &text, ColorRole status, double scale, QWidget *parent)
    : QWidget(parent), m_text(text), m_status(status), m_scale(scale)
{
    QFont badgeFont = CorvaneType::font(TextStyle::caption, scale);
    badgeFont.setWeight(QFont::DemiBold);
    setFont(badgeFont);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_text);
}

void StatusBadge::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

void StatusBadge::setStatus(ColorRole status)
{
    if (m_status == status)
        return;
    m_status = status;
    update();
}

void StatusBadge::setSymbol(const QString &symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    updateGeometry();
    update();
}

int StatusBadge::markerSize() const
{
    return CorvaneSpacing::pixels(m_symbol.isEmpty() ? dotDiameter : symbolSize, m_scale);
}

QSize StatusBadge::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int padH = CorvaneSpacing::pixels(horizontalPadding, m_scale);
    const int padV = CorvaneSpacing::pixels(verticalPadding, m_scale);
    const int gap = CorvaneSpacing::pixels(markerGap, m_scale);
    const int height = std::max(metrics.height(), markerSize()) + 2 * padV;
    return QSize(padH + markerSize() + gap + metrics.horizontalAdvance(m_text) + padH, height);
}

QSize StatusBadge::minimumSizeHint() const
{
    return sizeHint();
}

void StatusBadge::paintEvent(QPaintEvent *)
{
    const ColorScheme scheme = CorvanePalette::schemeOf(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF capsule = QRectF(rect());
    const qreal radius = capsule.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(capsule, radius, radius);
    painter.fillPath(shape, CorvanePalette::badgeFillColor(m_status, scheme));

    const int padH = CorvaneSpacing::pixels(horizontalPadding, m_scale);
    const int gap = CorvaneSpacing::pixels(markerGap, m_scale);
    const int marker = markerSize();
    const QRectF markerBox(padH, (height() - marker) / 2.0, marker, marker);
    const QColor full = CorvanePalette::color(m_status, scheme);
    if (m_symbol.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(full);
        painter.drawEllipse(markerBox);
    } else {
        painter.drawPixmap(markerBox.topLeft(),
                           CorvaneIcons::pixmap(m_symbol, marker, full, devicePixelRatioF()));
    }

    const QRect textBox(int(std::lround(markerBox.right())) + gap, 0,
                        width() - int(std::lround(markerBox.right())) - gap - padH, height());
    painter.setPen(CorvanePalette::badgeTextColor(m_status, scheme));
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ElidedLabel::fitted(fontMetrics(), m_text, Qt::ElideRight, textBox.width()));
}

void StatusBadge::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

} // namespace corvane
