#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "records/GoalDetailDTO.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace corvane {

class GoalInlineEmptyState;

// The tasks that contribute to a project, grouped by status in the order of
// urgency (needs input, working, review, failed, done, to do, stopped;
// archived tasks never show), each group under its coloured heading and
// count on a rounded panel. A row shows the task's identifier, title, "<who>
// · <repository>" and its status; a click opens the task. A project without
// tasks shows the inline empty state. Read-only over the detail it is
// given. Main thread only.
class GoalTasksTab final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoalTasksTab)

public:
    static constexpr QStringView titleText = u"Tasks";
    static constexpr QStringView subtitleText = u"Work contributing to this Project.";
    static constexpr QStringView addTaskTitle = u"Add task";
    static constexpr QStringView emptyTitle = u"No tasks yet";
    static constexpr QStringView emptyMessage = u"Create the first piece of work for this Project.";
    static constexpr QStringView emptyActionTitle = u"Create a task";
    static constexpr QStringView noRepositoryText = u"No repository";

    // One group as shown, for tests.
    struct ShownGroup {
        QString id;      // the status's wire value
        QString heading; // "Needs input"
        QString count;   // "2"
        // Each row's lines: identifier (when shown), title, "who · where",
        // status label.
        QList<QStringList> rows;
        int dividers = 0;
    };

    GoalTasksTab(CorvaneLayoutMetrics layout, const GoalDetailDTO &goal, std::optional<QString> currentUserID,
                 std::function<void()> onAddTask, std::function<void(QString taskID)> onOpenTask,
                 QWidget *parent = nullptr);

    void setGoal(const GoalDetailDTO &goal, std::optional<QString> currentUserID);

    QPushButton *addTaskButton() const { return m_addTask; }
    GoalInlineEmptyState *emptyState() const { return m_empty; }
    const QList<ShownGroup> &shownGroups() const { return m_shown; }
    // The clickable row of a task; null when it is not shown.
    QWidget *taskRow(const QString &taskID) const;

private:
    void rebuild(const GoalDetailDTO &goal, const std::optional<QString> &currentUserID);

    CorvaneLayoutMetrics m_layout;
    std::function<void()> m_onAddTask;
    std::function<void(QString)> m_onOpenTask;
    QPushButton *m_addTask = nullptr;
    QVBoxLayout *m_content = nullptr;
    QPointer<QWidget> m_body;
    GoalInlineEmptyState *m_empty = nullptr;
    QList<ShownGroup> m_shown;
    // What the groups show.
    QList<GoalTaskSummaryDTO> m_tasks;
    std::optional<QString> m_currentUserID;
};

} // namespace corvane
