#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "records/TaskEnumerations.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/StatusBadge.h"

#include <QSize>
#include <QString>
#include <QWidget>

namespace corvane {

// The status of a task as a coloured capsule: the label in 12 points
// semibold, without a dot, in the status colour deepened for legibility, on
// the status colour at 14 %. The task rows paint it with a painter they keep.
// Main thread only.
namespace taskStatusBadge {

// The label is the status's displayName.
ColorRole color(TaskStatus status);
// Measures and paints task badges at the metrics' scale in the desktop's
// font as it is now.
StatusBadgePainter painter(const CorvaneLayoutMetrics &metrics);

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
