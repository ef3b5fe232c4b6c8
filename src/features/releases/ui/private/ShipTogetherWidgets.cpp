#include "features/releases/ui/private/ShipTogetherWidgets.h"

#include "ui/kit/CorvaneType.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace corvane {

ShipTogetherPanel::ShipTogetherPanel(double cornerRadius, QWidget *parent)
    : QWidget(parent), m_cornerRadius(cornerRadius)
{
}

void ShipTogetherPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(CorvanePalette::color(ColorRole::card, *this));
    painter.drawRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
}

ShipTogetherTextButton::ShipTogetherTextButton(const QString &text, ColorRole role, const QFont &font, double scale,
                                               QWidget *parent)
    : QPushButton(text, parent), m_role(role),
      m_minimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale))
{
    setAutoDefault(false);
    setFlat(true);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ShipTogetherTextButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // No inset: the title lines up with the text beside and above it.
    return QSize(metrics.horizontalAdvance(text()) + 1, std::max(metrics.height() + 4, m_minimumHeight));
}

void ShipTogetherTextButton::paintEvent(QPaintEvent *)
{
    // The colour is read from the scheme at each paint, so a change of
    // appearance recolours the title.
    QPainter painter(this);
    QColor ink = CorvanePalette::textColor(isEnabled() ? m_role : ColorRole::tertiaryText, *this);
    if (isDown())
        ink = ink.darker(125);
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(CorvanePalette::color(ColorRole::accent, *this), 1));
        const int baseline = (height() + fontMetrics().height()) / 2;
        painter.drawLine(0, baseline, width() - 1, baseline);
    }
}

} // namespace corvane
