#pragma once

#include "app/model/CorvaneLayoutMetrics.h"
#include "records/GoalDTO.h"

#include <QAbstractButton>
#include <QString>
#include <QStringView>

namespace corvane {

class ElidedLabel;
class TextLabel;

namespace goalView {
class Dot;
class ProgressLine;
}

// One project of the Projects list: a status dot (green while active) and
// the name; a thin progress bar (secondary once completed); "2 of 5
// complete" or "No tasks yet", and the percentage when there are tasks.
// Selected, it lies on an accent tint with an accent outline. A click
// selects it. Plain text only. Main thread only.
class GoalRow final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoalRow)

public:
    static constexpr QStringView noTasksText = u"No tasks yet";
    // Points, not scaled.
    static constexpr double cornerRadius = 8;
    static constexpr double selectedFillOpacity = 0.07;
    static constexpr double selectedStrokeOpacity = 0.35;
    static constexpr double inactiveDotOpacity = 0.55;

    GoalRow(CorvaneLayoutMetrics layout, const GoalDTO &goal, bool isSelected, QWidget *parent = nullptr);

    // "2 of 5 complete" or "No tasks yet".
    static QString progressText(const GoalProgressDTO &progress);
    // "40%", or empty without tasks.
    static QString percentText(const GoalProgressDTO &progress);

    const GoalDTO &goal() const { return m_goal; }
    void setGoal(const GoalDTO &goal);
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool isSelected);

    // What the row shows, for tests.
    QString nameText() const;
    QString progressLineText() const;
    QString percentLineText() const;
    goalView::Dot *statusDot() const { return m_dot; }
    goalView::ProgressLine *progressBar() const { return m_bar; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    GoalDTO m_goal;
    bool m_isSelected;
    goalView::Dot *m_dot = nullptr;
    ElidedLabel *m_name = nullptr;
    goalView::ProgressLine *m_bar = nullptr;
    TextLabel *m_progress = nullptr;
    TextLabel *m_percent = nullptr;
};

} // namespace corvane
