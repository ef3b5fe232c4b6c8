#include "features/projects/ui/GoalRow.h"

#include "features/projects/ui/private/GoalViewParts.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr double lineSpacing = 5;
constexpr double itemSpacing = 7;
constexpr double dotSize = 6;
constexpr double barHeight = 3;
constexpr double verticalPadding = 7;
constexpr double horizontalPadding = 10;
constexpr double percentGap = 8;

} // namespace

GoalRow::GoalRow(CorvaneLayoutMetrics layout, const GoalDTO &goal, bool isSelected, QWidget *parent)
    : QAbstractButton(parent), m_goal(goal), m_isSelected(isSelected)
{
    const double scale = layout.scale;
    setObjectName(QStringLiteral("goal-") + goal.id);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The labels inside show their own colour roles, not the button text's.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(goalView::px(horizontalPadding, scale), goalView::px(verticalPadding, scale),
                              goalView::px(horizontalPadding, scale), goalView::px(verticalPadding, scale));
    stack->setSpacing(goalView::px(lineSpacing, scale));

    auto *first = new QHBoxLayout;
    first->setSpacing(goalView::px(itemSpacing, scale));
    m_dot = new goalView::Dot(goalView::px(dotSize, scale), ColorRole::green, 1.0, this);
    first->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_name = new ElidedLabel(QString(), Qt::ElideRight, TextStyle::body, ColorRole::primaryText, scale, this);
    m_name->setFont(goalView::bodyFont(scale, QFont::DemiBold));
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(m_name, 1);
    stack->addLayout(first);

    m_bar = new goalView::ProgressLine(goalView::px(barHeight, scale), ColorRole::accent, this);
    stack->addWidget(m_bar);

    auto *third = new QHBoxLayout;
    third->setSpacing(goalView::px(itemSpacing, scale));
    m_progress = new TextLabel(QString(), TextStyle::caption, ColorRole::secondaryText, scale, this);
    m_progress->setFont(goalView::caption2Font(scale));
    third->addWidget(m_progress);
    third->addStretch(1);
    third->addSpacing(goalView::px(percentGap, scale));
    m_percent = new TextLabel(QString(), TextStyle::caption, ColorRole::secondaryText, scale, this);
    m_percent->setFont(goalView::caption2Font(scale));
    third->addWidget(m_percent);
    stack->addLayout(third);

    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
}

QString GoalRow::progressText(const GoalProgressDTO &progress)
{
    if (progress.totalTasks == 0)
        return noTasksText.toString();
    return QString::number(progress.completedTasks) + QStringLiteral(" of ") + QString::number(progress.totalTasks)
        + QStringLiteral(" complete");
}

QString GoalRow::percentText(const GoalProgressDTO &progress)
{
    return progress.totalTasks >= 1 ? QString::number(progress.percent) + u'%' : QString();
}

void GoalRow::setGoal(const GoalDTO &goal)
{
    if (m_goal == goal)
        return;
    m_goal = goal;
    refresh();
}

void GoalRow::setSelected(bool isSelected)
{
    if (m_isSelected == isSelected)
        return;
    m_isSelected = isSelected;
    update();
}

void GoalRow::refresh()
{
    const bool active = m_goal.status == GoalStatus::active;
    m_dot->setColor(active ? ColorRole::green : ColorRole::secondaryText, active ? 1.0 : inactiveDotOpacity);
    m_name->setText(m_goal.name);
    setAccessibleName(m_goal.name);
    m_bar->setValue(double(m_goal.progress.percent) / 100.0);
    m_bar->setTint(m_goal.status == GoalStatus::completed ? ColorRole::secondaryText : ColorRole::accent);
    m_progress->setText(progressText(m_goal.progress));
    m_percent->setText(percentText(m_goal.progress));
    m_percent->setVisible(m_goal.progress.totalTasks >= 1);
}

QString GoalRow::nameText() const
{
    return m_goal.name;
}

QString GoalRow::progressLineText() const
{
    return m_progress->text();
}

QString GoalRow::percentLineText() const
{
    return m_percent->isHidden() ? QString() : m_percent->text();
}

QSize GoalRow::sizeHint() const
{
    return layout()->sizeHint();
}

QSize GoalRow::minimumSizeHint() const
{
    return QSize(0, layout()->minimumSize().height());
}

void GoalRow::paintEvent(QPaintEvent *)
{
    if (!m_isSelected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = CorvanePalette::color(ColorRole::accent, *this);
    fill.setAlphaF(float(selectedFillOpacity));
    QColor stroke = CorvanePalette::color(ColorRole::accent, *this);
    stroke.setAlphaF(float(selectedStrokeOpacity));
    painter.setBrush(fill);
    painter.setPen(QPen(stroke, 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

} // namespace corvane
