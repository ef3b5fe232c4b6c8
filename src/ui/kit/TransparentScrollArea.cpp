/*
 * Builds a frameless, vertically scrolling area around a widget, which the area then owns; the
 * content must not be null.
 */
#include "ui/kit/TransparentScrollArea.h"

#include <QScrollArea>

namespace corvane {

QScrollArea *makeTransparentScrollArea(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // Read before setWidget, which turns the flag on, and written back after it.
    const bool fillsItself = content->autoFillBackground();
    scroll->setWidget(content);
    content->setAutoFillBackground(fillsItself);
    return scroll;
}

} // namespace corvane
