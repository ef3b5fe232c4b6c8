#include "features/tasks/TaskListModel.h"

#include <algorithm>

namespace corvane {

TaskListModel::TaskListModel(QObject *parent) : QAbstractListModel(parent) {}

TaskListModel::~TaskListModel() = default;

QList<TaskListModel::Row> TaskListModel::buildRows(const QList<TaskDTO> &tasks, TaskListFilter mode,
                                                   bool showRepository, const std::optional<QString> &currentUserID)
{
    const auto taskRow = [&](qsizetype index) {
        return Row{.kind = RowKind::task,
                   .taskIndex = index,
                   .metaItems = taskListContent::rowMetaItems(tasks[index], showRepository, currentUserID)};
    };

    QList<Row> rows;
    const QList<TaskListGroup> groups = taskListFilter::sectionGroups(mode);
    rows.reserve(tasks.size() + groups.size());
    if (groups.isEmpty()) {
        for (qsizetype index = 0; index < tasks.size(); ++index)
            rows.append(taskRow(index));
        return rows;
    }
    // The sections of taskListContent::sections, by index rather than by
    // copies of the tasks.
    QList<qsizetype> members;
    for (const TaskListGroup group : groups) {
        members.clear();
        for (qsizetype index = 0; index < tasks.size(); ++index) {
            if (taskListGroup::contains(group, tasks[index].status))
                members.append(index);
        }
        if (members.isEmpty())
            continue;
        rows.append(Row{.kind = RowKind::section, .group = group, .groupCount = int(members.size())});
        for (const qsizetype index : members)
            rows.append(taskRow(index));
    }
    return rows;
}

bool TaskListModel::holdsRow(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this && !index.parent().isValid() && index.row() >= 0
        && index.row() < int(m_rows.size());
}

const QString &TaskListModel::taskIDOfRow(qsizetype row) const
{
    return m_tasks[m_rows[row].taskIndex].id;
}

bool TaskListModel::hasSameRows(const QList<TaskDTO> &tasks, const QList<Row> &rows) const
{
    if (rows.size() != m_rows.size())
        return false;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const Row &next = rows[row];
        const Row &current = m_rows[row];
        if (next.kind != current.kind)
            return false;
        if (next.kind == RowKind::section ? next.group != current.group
                                          : tasks[next.taskIndex].id != taskIDOfRow(row))
            return false;
    }
    return true;
}

void TaskListModel::emitChangedRows(const QList<TaskDTO> &previousTasks, const QList<Row> &previousRows)
{
    const auto changed = [&](qsizetype row) {
        const Row &now = m_rows[row];
        const Row &before = previousRows[row];
        if (now.kind == RowKind::section)
            return now.groupCount != before.groupCount;
        return now.metaItems != before.metaItems || m_tasks[now.taskIndex] != previousTasks[before.taskIndex];
    };
    // One signal per run of neighbouring changed rows.
    qsizetype first = -1;
    for (qsizetype row = 0; row <= m_rows.size(); ++row) {
        const bool isChanged = row < m_rows.size() && changed(row);
        if (isChanged && first < 0)
            first = row;
        if (!isChanged && first >= 0) {
            Q_EMIT dataChanged(index(int(first)), index(int(row - 1)));
            first = -1;
        }
    }
}

void TaskListModel::setContent(const QList<TaskDTO> &filteredTasks, TaskListFilter mode, bool showRepository,
                               const std::optional<QString> &currentUserID)
{
    QList<Row> rows = buildRows(filteredTasks, mode, showRepository, currentUserID);
    if (hasSameRows(filteredTasks, rows)) {
        // The same rows in the same order: update in place, so that the view
        // keeps its selection and current row. Rows keep their task ids, so
        // the id index stays valid.
        QList<TaskDTO> previousTasks = std::exchange(m_tasks, filteredTasks);
        QList<Row> previousRows = std::exchange(m_rows, std::move(rows));
        emitChangedRows(previousTasks, previousRows);
        return;
    }
    beginResetModel();
    m_tasks = filteredTasks;
    m_rows = std::move(rows);
    m_rowOfTask.reset();
    endResetModel();
}

void TaskListModel::setShownTaskID(const std::optional<QString> &taskID)
{
    if (taskID == m_shownTaskID)
        return;
    const int left = m_shownTaskID ? rowOfTask(*m_shownTaskID) : -1;
    m_shownTaskID = taskID;
    const int entered = m_shownTaskID ? rowOfTask(*m_shownTaskID) : -1;
    for (const int row : {left, entered}) {
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {isShownRole});
    }
}

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    if (!holdsRow(index))
        return {};
    const Row &row = m_rows[index.row()];
    if (role == rowKindRole)
        return int(row.kind);
    if (row.kind == RowKind::section) {
        switch (role) {
        case Qt::DisplayRole:
        case groupTitleRole:
            return taskListGroup::title(row.group);
        case taskIdRole:
            return QString();
        case groupRole:
            return int(row.group);
        case groupSymbolRole:
            return taskListGroup::symbol(row.group);
        case groupCountRole:
            return row.groupCount;
        default:
            return {};
        }
    }
    const TaskDTO &task = m_tasks[row.taskIndex];
    switch (role) {
    case Qt::DisplayRole:
    case titleRole:
        return task.title;
    case taskIdRole:
        return task.id;
    case identifierRole:
        return task.identifier.value_or(QString());
    case statusRole:
        return int(task.status);
    case metaItemsRole:
        return row.metaItems;
    case isShownRole:
        return m_shownTaskID == task.id;
    default:
        return {};
    }
}

Qt::ItemFlags TaskListModel::flags(const QModelIndex &index) const
{
    if (!holdsRow(index))
        return Qt::NoItemFlags;
    if (m_rows[index.row()].kind == RowKind::section)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

TaskListModel::RowKind TaskListModel::rowKind(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[row].kind : RowKind::section;
}

const TaskDTO *TaskListModel::taskAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()) || m_rows[row].kind != RowKind::task)
        return nullptr;
    return &m_tasks[m_rows[row].taskIndex];
}

int TaskListModel::rowOfTask(const QString &taskID) const
{
    if (!m_rowOfTask) {
        QHash<QString, int> rowOfTask;
        rowOfTask.reserve(m_rows.size());
        for (int row = 0; row < int(m_rows.size()); ++row) {
            // The first row wins should the list hold one task twice.
            if (m_rows[row].kind == RowKind::task && !rowOfTask.contains(taskIDOfRow(row)))
                rowOfTask.insert(taskIDOfRow(row), row);
        }
        m_rowOfTask = std::move(rowOfTask);
    }
    return m_rowOfTask->value(taskID, -1);
}

QStringList TaskListModel::taskIDs() const
{
    QStringList ids;
    ids.reserve(m_tasks.size());
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].kind == RowKind::task)
            ids.append(taskIDOfRow(row));
    }
    return ids;
}

} // namespace corvane
