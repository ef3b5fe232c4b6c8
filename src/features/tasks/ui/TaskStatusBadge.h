#pragma once

#include "app/model/CorvaneLayoutMetrics.h"
#include "records/TaskEnumerations.h"
#include "ui/kit/CorvanePalette.h"

#include <QSize>
#include <QString>
#include <QWidget>

class QPainter;
class QPalette;
class QRect;

namespace corvane {

// The status of a task as a coloured capsule: the label in 12 points
// semibold, in the status colour deepened for legibility, on the status
// colour at 14 %. The free functions paint it where there is no widget (the
// task rows); fonts are kept between calls, so painting allocates nothing.
// Main thread only.
namespace taskStatusBadge {

// "To do", "Working", "Needs input", "Ready for review", "Done", "Failed",
// "Stopped", "Archived".
QString label(TaskStatus status);
ColorRole color(TaskStatus status);
QSize sizeFor(TaskStatus status, const CorvaneLayoutMetrics &metrics);
// Draws the badge filling `rect`; the label is elided should the rect be
// narrower than sizeFor.
void paint(QPainter &painter, const QRect &rect, TaskStatus status, const CorvaneLayoutMetrics &metrics,
           const QPalette &palette);

} // namespace taskStatusBadge

class TaskStatusBadge final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskStatusBadge)

public:
    TaskStatusBadge(TaskStatus status, CorvaneLayoutMetrics metrics, QWidget *parent = nullptr);

    void setStatus(TaskStatus status);
    TaskStatus status() const { return m_status; }
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TaskStatus m_status;
    CorvaneLayoutMetrics m_metrics;
};

} // namespace corvane
