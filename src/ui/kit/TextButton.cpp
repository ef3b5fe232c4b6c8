/*
 * Draws push buttons as bare text. TextButton sizes itself to its title and picks the ink from its
 * role and enabled state; paintTextButtonTitle does the drawing and adds the pressed and focused
 * looks, so other buttons can share it.
 */
#include "ui/kit/TextButton.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace corvane {

TextButton::TextButton(const QString &text, ColorRole role, const QFont &font, int minimumHeight, QWidget *parent)
    : QPushButton(text, parent), m_role(role), m_minimumHeight(minimumHeight)
{
    // In a QDialog push buttons are auto-default, and Return could press this one.
    setAutoDefault(false);
    setFlat(true);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // No inset: the title lines up with the text beside and above it.
    return QSize(metrics.horizontalAdvance(text()) + 1, std::max(metrics.height() + 4, m_minimumHeight));
}

void TextButton::paintEvent(QPaintEvent *)
{
    paintTextButtonTitle(*this, CorvanePalette::textColor(isEnabled() ? m_role : ColorRole::tertiaryText, *this));
}

void paintTextButtonTitle(QPushButton &button, QColor ink)
{
    QPainter painter(&button);
    if (button.isDown())
        ink = ink.darker(125);
    painter.setPen(ink);
    painter.setFont(button.font());
    painter.drawText(button.rect(), Qt::AlignLeft | Qt::AlignVCenter, button.text());
    if (button.hasFocus()) {
        painter.setPen(QPen(CorvanePalette::color(ColorRole::accent, button), 1));
        // This is the bottom of the centred text line: a height of 28 and a font height of 16 give
        // 22.
        const int baseline = (button.height() + button.fontMetrics().height()) / 2;
        painter.drawLine(0, baseline, button.width() - 1, baseline);
    }
}

} // namespace corvane
