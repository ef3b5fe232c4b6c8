/*
 * Turns the three project sections into stored text and segment titles, and wraps a segmented
 * control that shows them. A click travels from the control's index through allGoalDetailTabs to
 * m_selection and then out as selectionChosen. The screen answers through setSelection and
 * setGoal, and neither of these emits the signal itself.
 */
#include "features/projects/ui/GoalDetailTabPicker.h"

#include "ui/widgets/SegmentedPicker.h"

#include <QHBoxLayout>

namespace corvane {

namespace goalDetailTab {

QString rawValue(GoalDetailTab tab)
{
    switch (tab) {
    case GoalDetailTab::overview:
        return QStringLiteral("overview");
    case GoalDetailTab::ideas:
        return QStringLiteral("ideas");
    case GoalDetailTab::tasks:
        return QStringLiteral("tasks");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::optional<GoalDetailTab> fromRawValue(QStringView raw)
{
    // Searching through rawValue keeps both directions on one set of texts. The match is exact and
    // case-sensitive: "ideas" gives the ideas section, "Ideas" gives none.
    for (const GoalDetailTab tab : allGoalDetailTabs) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

QString label(GoalDetailTab tab, const GoalDetailDTO &goal)
{
    switch (tab) {
    case GoalDetailTab::overview:
        return QStringLiteral("Overview");
    case GoalDetailTab::ideas:
        return QStringLiteral("Ideas ") + QString::number(goal.ideas.size());
    case GoalDetailTab::tasks:
        return QStringLiteral("Tasks ") + QString::number(goal.tasks.size());
    }
    return {};
}

} // namespace goalDetailTab

namespace {

QStringList labelsFor(const GoalDetailDTO &goal)
{
    QStringList labels;
    for (const GoalDetailTab tab : allGoalDetailTabs)
        labels.append(goalDetailTab::label(tab, goal));
    return labels;
}

} // namespace

GoalDetailTabPicker::GoalDetailTabPicker(CorvaneLayoutMetrics layout, const GoalDetailDTO &goal,
                                         GoalDetailTab selection, QWidget *parent)
    : QWidget(parent), m_selection(selection)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_picker = new SegmentedPicker(pickerLabel.toString(), labelsFor(goal), layout.scale, this);
    m_picker->setObjectName(QStringLiteral("projectSectionPicker"));
    m_picker->setLabelVisible(false);
    // The enum value doubles as the segment index, so the enum and allGoalDetailTabs must keep the
    // same order: tasks is 2 in both.
    m_picker->setCurrentIndex(int(selection));
    row->addWidget(m_picker);
    connect(m_picker, &SegmentedPicker::activated, this, [this](int index) {
        m_selection = allGoalDetailTabs.at(std::size_t(index));
        Q_EMIT selectionChosen(m_selection);
    });
}

void GoalDetailTabPicker::setGoal(const GoalDetailDTO &goal)
{
    // Only the titles change, for example from "Ideas 2" to "Ideas 3"; m_selection stays as it
    // was.
    m_picker->setTitles(labelsFor(goal));
}

void GoalDetailTabPicker::setSelection(GoalDetailTab tab)
{
    m_selection = tab;
    m_picker->setCurrentIndex(int(tab));
}

QStringList GoalDetailTabPicker::labels() const
{
    return m_picker->titles();
}

} // namespace corvane
