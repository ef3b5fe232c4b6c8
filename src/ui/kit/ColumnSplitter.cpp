/*
 * Sets up a splitter whose handles differ from Qt's only in how they are painted; dragging stays
 * with QSplitterHandle.
 */
#include "ui/kit/ColumnSplitter.h"

#include "ui/kit/CorvanePalette.h"

#include <QPainter>
#include <QSplitterHandle>

namespace corvane {
namespace {

class ColumnDividerHandle final : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Resolved each time, so the line follows a change of look.
        QPainter painter(this);
        // With a handle 5 pixels wide the line sits at x = 2, leaving two pixels on each side.
        painter.fillRect(QRect(width() / 2, 0, 1, height()), CorvanePalette::color(ColorRole::separator, *this));
    }
};

} // namespace

ColumnSplitter::ColumnSplitter(Qt::Orientation orientation, QWidget *parent) : QSplitter(orientation, parent)
{
    setHandleWidth(grabWidth);
}

QSplitterHandle *ColumnSplitter::createHandle()
{
    // The splitter is the handle's parent and so deletes it.
    return new ColumnDividerHandle(orientation(), this);
}

} // namespace corvane
