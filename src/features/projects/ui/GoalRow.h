#pragma once

#include "records/GoalDTO.h"
#include "ui/kit/CorvanePalette.h"

#include <QString>
#include <QStringView>
#include <QStyledItemDelegate>

namespace corvane {

// What one project row of the Projects list reads and how it is coloured,
// worked out from the project alone, so the list and the tests agree.
namespace goalRow {

inline constexpr QStringView noTasksText = u"No tasks yet";
// Not scaled.
inline constexpr double inactiveDotOpacity = 0.55;

// "2 of 5 complete" or "No tasks yet".
QString progressText(const GoalProgressDTO &progress);
// "40%", or empty without tasks.
QString percentText(const GoalProgressDTO &progress);
// Green while active, the secondary colour (dimmed) otherwise.
ColorRole dotRole(const GoalDTO &goal);
double dotOpacity(const GoalDTO &goal);
// The secondary colour once completed, the accent colour before.
ColorRole barTint(const GoalDTO &goal);
// "Launch, Active, 2 of 5 complete, 40%".
QString accessibleText(const GoalDTO &goal);

} // namespace goalRow

// Paints the rows of the Projects list (a RecordListModel of GoalDTO): a
// status dot and the name; a thin progress bar; the progress text and the
// percentage when there are tasks. Selected, a row lies on an accent tint
// with an accent outline. Plain text only. Main thread only.
class GoalRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoalRowDelegate)

public:
    GoalRowDelegate(double scale, QObject *parent = nullptr);
    ~GoalRowDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int firstLineHeight() const;

    double m_scale;
};

} // namespace corvane
