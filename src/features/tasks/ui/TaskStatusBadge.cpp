/*
 * Maps a task status to a palette role, builds the painter that measures and draws the label
 * capsule, and wraps both in a fixed-size widget. The widget builds a new painter for each size
 * hint and paint, so it holds no font that could go stale.
 */
#include "TaskStatusBadge.h"

#include "ui/kit/CorvaneType.h"

#include <QPainter>

#include <optional>

namespace corvane {

namespace {

constexpr double fontPoints = 12;
constexpr StatusBadgeStyle badgeStyle{
    .horizontalPadding = 7, .verticalPadding = 3, .markerSpacing = 0, .dotDiameter = 0, .symbolSize = std::nullopt};

} // namespace

namespace taskStatusBadge {

ColorRole color(TaskStatus status)
{
    switch (status) {
    case TaskStatus::todo:
        return ColorRole::secondaryText;
    case TaskStatus::working:
        return ColorRole::blue;
    case TaskStatus::needsYou:
        return ColorRole::orange;
    case TaskStatus::readyForReview:
        return ColorRole::purple;
    case TaskStatus::done:
        return ColorRole::green;
    case TaskStatus::failed:
        return ColorRole::red;
    case TaskStatus::stopped:
    case TaskStatus::archived:
        return ColorRole::gray;
    }
    // Reached only by a value outside the cases above, such as one cast from an unexpected
    // integer. Without a default label the compiler can warn about a status that has no case.
    return ColorRole::gray;
}

StatusBadgePainter painter(const CorvaneLayoutMetrics &metrics)
{
    return StatusBadgePainter(CorvaneType::systemFont(metrics.scaled(fontPoints), QFont::DemiBold), metrics.scale,
                              badgeStyle);
}

} // namespace taskStatusBadge

TaskStatusBadge::TaskStatusBadge(TaskStatus status, CorvaneLayoutMetrics metrics, QWidget *parent)
    : QWidget(parent), m_status(status), m_metrics(metrics)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

void TaskStatusBadge::setStatus(TaskStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    setAccessibleName(text());
    // Labels differ in width and the size policy is fixed, so the layout has to ask for the size
    // hint again.
    updateGeometry();
    update();
}

QString TaskStatusBadge::text() const
{
    return displayName(m_status);
}

QSize TaskStatusBadge::sizeHint() const
{
    return taskStatusBadge::painter(m_metrics).sizeFor(text());
}

QSize TaskStatusBadge::minimumSizeHint() const
{
    return sizeHint();
}

void TaskStatusBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    taskStatusBadge::painter(m_metrics).paint(painter, rect(), text(), taskStatusBadge::color(m_status), palette());
}

} // namespace corvane
