/*
 * Shows the task rows through a delegate and keeps section rows out of reach of both keyboard and
 * mouse. Each such decision rests on isTaskRow, which asks the model for the row's kind. For keys,
 * moveCursor lets QListView choose a target and then shifts it to the nearest task row. For the
 * mouse, m_pressOnSection records whether a gesture began on a section row, and the move and
 * release handlers swallow the rest of that gesture by the same flag.
 */
#include "TaskListView.h"

#include "features/tasks/TaskListModel.h"
#include "features/tasks/ui/TaskRowDelegate.h"

#include <QMouseEvent>

#include <utility>

namespace corvane {

TaskListView::TaskListView(CorvaneLayoutMetrics metrics, QWidget *parent)
    : QListView(parent), m_delegate(new TaskRowDelegate(metrics, this))
{
    // The view does not own a delegate set this way; the parent given in the initialiser frees it.
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The rows lie on the column's own background.
    setAutoFillBackground(false);
    // The viewport is a widget of its own and would still fill its background if only the view's
    // were turned off.
    viewport()->setAutoFillBackground(false);
}

bool TaskListView::isTaskRow(int row) const
{
    const QModelIndex index = model() ? model()->index(row, modelColumn(), rootIndex()) : QModelIndex();
    return index.isValid()
        && TaskListModel::RowKind(index.data(TaskListModel::rowKindRole).toInt()) == TaskListModel::RowKind::task;
}

bool TaskListView::isOnSectionRow(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    return index.isValid() && !isTaskRow(index.row());
}

// With rows section, task, section, task, a start at 2 with step -1 gives 1. A start at 0 with
// step -1 leaves the list at once, and the second loop then looks from 1 on and gives 1.
int TaskListView::nearestTaskRow(int row, int step) const
{
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    for (int candidate = row; candidate >= 0 && candidate < rows; candidate += step) {
        if (isTaskRow(candidate))
            return candidate;
    }
    for (int candidate = row - step; candidate >= 0 && candidate < rows; candidate -= step) {
        if (isTaskRow(candidate))
            return candidate;
    }
    return -1;
}

QModelIndex TaskListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex moved = QListView::moveCursor(cursorAction, modifiers);
    if (!moved.isValid() || isTaskRow(moved.row()))
        return moved;
    // Landed on a section row: go on the way the key points; where it runs
    // out of task rows (Up from the first task), turn back.
    int step = 1;
    switch (cursorAction) {
    case MoveUp:
    case MoveLeft:
    case MovePrevious:
    case MovePageUp:
    case MoveEnd:
        step = -1;
        break;
    case MoveDown:
    case MoveRight:
    case MoveNext:
    case MovePageDown:
    case MoveHome:
        step = 1;
        break;
    }
    const int row = nearestTaskRow(moved.row(), step);
    return row < 0 ? currentIndex() : model()->index(row, modelColumn(), rootIndex());
}

void TaskListView::mousePressEvent(QMouseEvent *event)
{
    m_pressOnSection = isOnSectionRow(event->position().toPoint());
    if (m_pressOnSection) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void TaskListView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressOnSection && event->buttons() != Qt::NoButton) {
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void TaskListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (std::exchange(m_pressOnSection, false)) {
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void TaskListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (isOnSectionRow(event->position().toPoint())) {
        // Qt sends a double-click in place of the second press, so the flag has to be set here for
        // the release that follows.
        m_pressOnSection = true;
        event->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

} // namespace corvane
