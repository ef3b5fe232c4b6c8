#pragma once

#include "features/tasks/TaskListContent.h"

#include <QAbstractListModel>

#include <functional>

#include <optional>

namespace corvane {

// The rows of the task list: in the flat modes one row per visible task, in
// the grouped modes a header row before each section's tasks. Header rows
// can be neither selected nor made current by the keyboard (the view skips
// them); task rows carry their task id as the selection value. Setting
// content that produces the same rows in the same order updates the rows in
// place, so the view keeps its selection and scroll position across a
// refresh that changed nothing visible. Main thread only.
class TaskListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskListModel)

public:
    enum class RowKind { section, task };
    // How rows that differ from the ones shown reach the view: as removed,
    // inserted and changed rows (a poll), or by one reset (a new search or
    // mode, which changes most rows at once).
    enum class Transition { rowChanges, reset };

    enum Role {
        rowKindRole = Qt::UserRole + 1, // RowKind, as int
        taskIdRole,                     // QString; empty on a header row
        identifierRole,                 // QString; empty when absent
        titleRole,                      // QString (also Qt::DisplayRole)
        statusRole,                     // TaskStatus, as int
        metaItemsRole,                  // QStringList, the row's second line
        isShownRole,                    // bool: the task is the one the detail pane shows
        groupRole,                      // TaskListGroup, as int; header rows only
        groupTitleRole,                 // QString; header rows only
        groupSymbolRole,                // QString; header rows only
        groupCountRole,                 // int; header rows only
    };

    explicit TaskListModel(QObject *parent = nullptr);
    ~TaskListModel() override;

    // The visible tasks in display order (taskListContent::filteredTasks),
    // laid out for the mode.
    void setContent(const QList<TaskDTO> &filteredTasks, TaskListFilter mode, bool showRepository,
                    const std::optional<QString> &currentUserID);
    // The same with the visible tasks given as positions in `tasks`, in
    // display order (TaskListIndex::visibleTasks); the model shares `tasks`.
    // Rows that stay are updated in place (dataChanged on the rows that
    // changed), rows that come and go are inserted and removed, and only a
    // change of most of the list resets the model. With `revisions` (by
    // position in `tasks`, TaskListIndex::revisions), a row whose task keeps
    // its revision is known unchanged without comparing the records.
    void setContent(const QList<TaskDTO> &tasks, const QList<qsizetype> &visible, TaskListFilter mode,
                    bool showRepository, const std::optional<QString> &currentUserID,
                    Transition transition = Transition::rowChanges, const QList<quint64> &revisions = {});
    // The task the detail pane shows; only the rows it leaves and enters
    // change.
    void setShownTaskID(const std::optional<QString> &taskID);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // A row out of range counts as a header row: it holds no task.
    RowKind rowKind(int row) const;
    // The task of a task row; none for a header row or a row out of range.
    const TaskDTO *taskAt(int row) const;
    // The row of a task id, or -1.
    int rowOfTask(const QString &taskID) const;
    // The ids of the task rows, in row order.
    QStringList taskIDs() const;
    // The number of task rows.
    qsizetype taskCount() const { return m_taskCount; }

    // Separate insertions and removals beyond this many runs of rows make
    // one reset instead (a keystroke in the search field, mostly).
    static constexpr qsizetype maximumChangeRuns = 32;

private:
    // One row. Task rows hold the position of their task in m_tasks, which
    // shares the caller's list rather than copying every task; a task row's
    // second line is worked out when it is first asked for.
    struct Row {
        RowKind kind = RowKind::task;
        qsizetype taskIndex = -1;                          // task rows
        TaskListGroup group = TaskListGroup::working;      // header rows
        int groupCount = 0;                                // header rows
        mutable std::optional<QStringList> metaItems;      // task rows
    };

    static QList<Row> buildRows(const QList<TaskDTO> &tasks, const QList<qsizetype> &visible, TaskListFilter mode);
    bool holdsRow(const QModelIndex &index) const;
    const QString &taskIDOfRow(qsizetype row) const;
    static bool sameKey(const Row &a, const QList<TaskDTO> &aTasks, const Row &b, const QList<TaskDTO> &bTasks);
    // What the rows referred to before a change of content.
    struct Before {
        QList<TaskDTO> tasks;
        QList<quint64> revisions;
    };
    bool rowChanged(const Row &now, const Row &before, const Before &content, bool metaChanged) const;
    // One dataChanged per run of neighbouring rows for which `changed` holds.
    void emitChangedRuns(const std::function<bool(qsizetype row)> &changed);
    // Removes and inserts rows to go from the rows shown to `rows`; false
    // (nothing done) when that takes too many runs.
    bool moveToRows(const QList<TaskDTO> &tasks, const QList<quint64> &revisions, QList<Row> rows, bool metaChanged);
    void resetRowIndex();

    QList<TaskDTO> m_tasks;
    QList<quint64> m_revisions; // by position in m_tasks, or empty
    QList<Row> m_rows;
    qsizetype m_taskCount = 0;
    bool m_showRepository = true;
    std::optional<QString> m_currentUserID;
    std::optional<QString> m_shownTaskID;
    // Row by task id, built once a few look-ups were made since the rows
    // last changed: a search replaces the rows on every keystroke, and
    // mostly only the selected rows are looked up.
    mutable std::optional<QHash<QString, int>> m_rowOfTask;
    mutable int m_lookupsWithoutIndex = 0;
};

} // namespace corvane
