#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"

#include <QListView>

namespace corvane {

class TaskRowDelegate;

// The task list: painted rows (TaskRowDelegate) over the window's own
// background, several rows selectable with the usual modifier clicks and
// Shift with the arrow keys. Section header rows are never made current: the
// keyboard steps over them, and a click on one changes nothing. Main thread
// only.
class TaskListView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskListView)

public:
    explicit TaskListView(CorvaneLayoutMetrics metrics, QWidget *parent = nullptr);

    TaskRowDelegate *rowDelegate() const { return m_delegate; }

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool isTaskRow(int row) const;
    bool isOnSectionRow(const QPoint &position) const;
    // The nearest task row from `row` on in `step`'s direction, else in the
    // other; -1 when the list has none.
    int nearestTaskRow(int row, int step) const;

    TaskRowDelegate *m_delegate;
    // A press that began on a section row: the moves and the release that
    // follow it change nothing either.
    bool m_pressOnSection = false;
};

} // namespace corvane
