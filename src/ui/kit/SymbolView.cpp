/*
 * Shows one icon in a fixed square: the setters store a changed value and request a repaint, and
 * paintEvent asks for the pixmap in the colour and pixel ratio of that moment.
 */
#include "SymbolView.h"

#include "ui/kit/CorvaneIcons.h"

#include <QPainter>

namespace corvane {

SymbolView::SymbolView(const QString &symbol, int size, ColorRole role, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_size(size), m_role(role)
{
    setFixedSize(size, size);
}

void SymbolView::setSymbol(const QString &symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolView::setColorRole(ColorRole role)
{
    if (m_role == role)
        return;
    m_role = role;
    update();
}

QSize SymbolView::sizeHint() const
{
    return QSize(m_size, m_size);
}

void SymbolView::paintEvent(QPaintEvent *)
{
    // m_role itself is untouched while disabled, so enabling brings its colour back.
    const ColorRole role = isEnabled() ? m_role : ColorRole::tertiaryText;
    const QPixmap pixmap = CorvaneIcons::pixmap(m_symbol, m_size, CorvanePalette::color(role, *this),
                                                devicePixelRatioF());
    // Without a pixmap the square stays blank.
    if (pixmap.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap);
}

} // namespace corvane
