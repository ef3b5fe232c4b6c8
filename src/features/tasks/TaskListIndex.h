#pragma once

#include "features/tasks/TaskListContent.h"
#include "records/TaskDTO.h"

#include <QHash>
#include <QList>
#include <QString>

namespace corvane {

// What the task list looks for in each loaded task, worked out when the
// list changes rather than on every keystroke: each task's search text
// (taskListContent::searchText), the order of all tasks newest first, and
// the per-mode counts. A task equal to the one at its place before, or to
// one of the same id, keeps the search text worked out for it then.
// visibleTasks gives what taskListContent::filteredTasks gives, in one pass.
// Each task also carries a revision: a number that changes whenever its
// record does, and is never given to another change, in any index. Whoever
// keeps a task's revision knows the record is the same while the revision
// is, without comparing the records again.
class TaskListIndex final {
public:
    // Takes the loaded list, comparing each task with the one taken before
    // once. False, with nothing replaced, when the list equals the one taken
    // before (cheap when it is that list).
    bool update(const QList<TaskDTO> &tasks);

    const QList<TaskDTO> &tasks() const { return m_tasks; }
    // By position in tasks().
    const QList<quint64> &revisions() const { return m_revisions; }
    // Changes with every update that changed the list.
    quint64 generation() const { return m_generation; }
    // The task's search text, lower-cased.
    const QString &searchText(qsizetype index) const { return m_searchTexts[index]; }
    // The positions in tasks() of the tasks the mode shows whose search
    // text contains the trimmed, lower-cased query, in display order.
    QList<qsizetype> visibleTasks(TaskListFilter mode, const QString &searchText) const;
    // One count per mode over every loaded task, ignoring mode and search.
    const QHash<TaskListFilter, int> &counts() const { return m_counts; }

private:
    void sortAll();

    QList<TaskDTO> m_tasks;
    quint64 m_generation = 0;
    QList<QString> m_searchTexts; // by position in m_tasks
    QList<quint64> m_revisions;   // by position in m_tasks
    QList<qsizetype> m_order;     // every position of m_tasks, newest first
    QHash<TaskListFilter, int> m_counts = taskListContent::filterCounts({});
};

} // namespace corvane
