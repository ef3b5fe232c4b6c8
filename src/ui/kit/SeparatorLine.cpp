/*
 * Paints a fixed one-pixel-high strip that widens with its layout, looking its colour up in each
 * paint and storing none.
 */
#include "ui/kit/SeparatorLine.h"

#include "ui/kit/CorvanePalette.h"

#include <QPainter>

namespace corvane {

SeparatorLine::SeparatorLine(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SeparatorLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), CorvanePalette::color(ColorRole::separator, *this));
}

} // namespace corvane
