#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "records/GoalDetailDTO.h"

#include <QString>
#include <QStringView>
#include <QWidget>

#include <array>
#include <optional>

namespace corvane {

class SegmentedPicker;

// The sections of a selected project, in the order of their segments.
enum class GoalDetailTab { overview, ideas, tasks };

inline constexpr std::array<GoalDetailTab, 3> allGoalDetailTabs = {GoalDetailTab::overview, GoalDetailTab::ideas,
                                                                   GoalDetailTab::tasks};

namespace goalDetailTab {

// "overview", "ideas", "tasks".
QString rawValue(GoalDetailTab tab);
// None for any other text.
std::optional<GoalDetailTab> fromRawValue(QStringView raw);
// "Overview", "Ideas 3", "Tasks 0": the counts are the entries of the
// detail's own lists, not its count fields.
QString label(GoalDetailTab tab, const GoalDetailDTO &goal);

} // namespace goalDetailTab

// The section picker above a project's detail: a segmented control
// labelled "Project section" (the label hidden) with one segment per
// section. It shows the screen's section and reports the user's choice of
// another one; it keeps none of its own. Main thread only.
class GoalDetailTabPicker final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoalDetailTabPicker)

public:
    static constexpr QStringView pickerLabel = u"Project section";

    GoalDetailTabPicker(CorvaneLayoutMetrics layout, const GoalDetailDTO &goal, GoalDetailTab selection,
                        QWidget *parent = nullptr);

    void setGoal(const GoalDetailDTO &goal);
    GoalDetailTab selection() const { return m_selection; }
    void setSelection(GoalDetailTab tab);

    SegmentedPicker *picker() const { return m_picker; }
    QStringList labels() const;

Q_SIGNALS:
    void selectionChosen(corvane::GoalDetailTab tab);

private:
    SegmentedPicker *m_picker;
    GoalDetailTab m_selection;
};

} // namespace corvane
