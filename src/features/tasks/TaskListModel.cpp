/*
 * Turns the visible tasks into rows and tells the view how the new rows differ from the ones
 * shown. setContent builds the rows, then picks one of three paths: the same keys in the same
 * order are updated in place, a modest difference becomes row removals and insertions, and
 * anything else is a model reset. Rows hold positions into m_tasks, so m_rows, m_tasks and
 * m_revisions have to be replaced together. The read side (data, taskAt, rowOfTask) resolves those
 * positions when asked, and fills the second-line texts and the id index lazily.
 */
#include "features/tasks/TaskListModel.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace corvane {

TaskListModel::TaskListModel(QObject *parent) : QAbstractListModel(parent) {}

TaskListModel::~TaskListModel() = default;

// Scans the visible positions once per group, so display order is kept inside each section. With
// positions 4, 1, 7 visible, where the first group contains 1 and 7 and the second contains 4, the
// rows are header (count 2), 1, 7, header (count 1), 4. In a grouped mode a task whose status no
// group contains gets no row.
QList<TaskListModel::Row> TaskListModel::buildRows(const QList<TaskDTO> &tasks, const QList<qsizetype> &visible,
                                                   TaskListFilter mode)
{
    QList<Row> rows;
    const QList<TaskListGroup> groups = taskListFilter::sectionGroups(mode);
    rows.reserve(visible.size() + groups.size());
    if (groups.isEmpty()) {
        for (const qsizetype index : visible)
            rows.append(Row{.kind = RowKind::task, .taskIndex = index});
        return rows;
    }
    // The sections of taskListContent::sections, by position rather than by
    // copies of the tasks.
    QList<qsizetype> members;
    for (const TaskListGroup group : groups) {
        members.clear();
        for (const qsizetype index : visible) {
            if (taskListGroup::contains(group, tasks[index].status))
                members.append(index);
        }
        if (members.isEmpty())
            continue;
        rows.append(Row{.kind = RowKind::section, .group = group, .groupCount = int(members.size())});
        for (const qsizetype index : members)
            rows.append(Row{.kind = RowKind::task, .taskIndex = index});
    }
    return rows;
}

// The range check matters because a plain QModelIndex kept across a change of content may name a
// row that no longer exists.
bool TaskListModel::holdsRow(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this && !index.parent().isValid() && index.row() >= 0
        && index.row() < int(m_rows.size());
}

// Task rows only: a header's taskIndex is -1 and must not reach this look-up. The reference points
// into m_tasks and must not outlive a change of content.
const QString &TaskListModel::taskIDOfRow(qsizetype row) const
{
    return m_tasks[m_rows[row].taskIndex].id;
}

// Each row is resolved against its own list, since the same position can name different tasks in
// the old and new lists. A header's count is not part of its key, so a changed count updates the
// header rather than replacing it.
bool TaskListModel::sameKey(const Row &a, const QList<TaskDTO> &aTasks, const Row &b, const QList<TaskDTO> &bTasks)
{
    if (a.kind != b.kind)
        return false;
    return a.kind == RowKind::section ? a.group == b.group : aTasks[a.taskIndex].id == bTasks[b.taskIndex].id;
}

// Expects rows with equal keys, so a header can differ only in its count.
bool TaskListModel::rowChanged(const Row &now, const Row &before, const Before &content, bool metaChanged) const
{
    if (now.kind == RowKind::section)
        return now.groupCount != before.groupCount;
    // Comes before the revision check, because a revision covers the task record alone and not the
    // repository setting or the current user that the second line also depends on.
    if (metaChanged)
        return true;
    // Revisions count only when both the old and the new content brought them; otherwise the
    // records themselves are compared.
    if (!m_revisions.isEmpty() && !content.revisions.isEmpty())
        return m_revisions[now.taskIndex] != content.revisions[before.taskIndex];
    // Unchanged tasks of a poll share their texts with the ones shown, so
    // this mostly compares pointers.
    return m_tasks[now.taskIndex] != content.tasks[before.taskIndex];
}

// Calls the predicate exactly once per row, in ascending order, which setContent relies on because
// its predicate also copies data. With rows 1, 2 and 4 of five changed, it signals 1 to 2 and then
// 4 to 4.
void TaskListModel::emitChangedRuns(const std::function<bool(qsizetype row)> &changed)
{
    qsizetype first = -1;
    // The extra pass at m_rows.size() closes a run that reaches the last row; the predicate is not
    // called for it.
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

// Has to follow every change to which rows exist or their order, or rowOfTask would answer with
// old row numbers. It also restarts the allowance of plain scans there.
void TaskListModel::resetRowIndex()
{
    m_rowOfTask.reset();
    m_lookupsWithoutIndex = 0;
    m_taskCount = std::count_if(m_rows.cbegin(), m_rows.cend(), [](const Row &row) { return row.kind == RowKind::task; });
}

namespace {

// The positions in `sequence` of one longest strictly increasing run of its
// values that are not negative (patience sorting).
QList<qsizetype> longestIncreasing(const QList<qsizetype> &sequence)
{
    // tails[k] is the position of the smallest value that ends an increasing run of length k + 1,
    // so the values it points to ascend and can be searched by bisection. For 2, 0, 1 it goes from
    // [0] to [1] to [1, 2], and the result is positions 1 and 2.
    QList<qsizetype> tails;        // positions in sequence
    QList<qsizetype> previous(sequence.size(), -1);
    for (qsizetype i = 0; i < sequence.size(); ++i) {
        if (sequence[i] < 0)
            continue;
        // lower_bound makes the run strictly increasing: an equal value replaces a tail instead of
        // extending the run, so no shown row is matched to two new rows.
        const auto at = std::lower_bound(tails.begin(), tails.end(), sequence[i],
                                         [&](qsizetype position, qsizetype value) { return sequence[position] < value; });
        if (at != tails.begin())
            previous[i] = *(at - 1);
        if (at == tails.end())
            tails.append(i);
        else
            *at = i;
    }
    // Walks the previous links back from the end of the longest run, filling the result from its
    // last place to its first.
    QList<qsizetype> kept(tails.size());
    qsizetype position = tails.isEmpty() ? -1 : tails.last();
    for (qsizetype k = kept.size() - 1; k >= 0; --k) {
        kept[k] = position;
        position = previous[position];
    }
    return kept;
}

// Runs of neighbouring flagged positions, as (first, count).
QList<std::pair<qsizetype, qsizetype>> runsOf(const QList<bool> &flagged)
{
    QList<std::pair<qsizetype, qsizetype>> runs;
    for (qsizetype i = 0; i < flagged.size(); ++i) {
        if (!flagged[i])
            continue;
        if (!runs.isEmpty() && runs.last().first + runs.last().second == i)
            ++runs.last().second;
        else
            runs.append({i, 1});
    }
    return runs;
}

} // namespace

bool TaskListModel::moveToRows(const QList<TaskDTO> &tasks, const QList<quint64> &revisions, QList<Row> rows,
                               bool metaChanged)
{
    // Which shown row each new row continues: by task id, or by group for a
    // header. The first of two rows of one task wins.
    QHash<QString, qsizetype> shownTaskRow;
    shownTaskRow.reserve(m_taskCount);
    // Indexed by the enum's value, which works because the groups are numbered from 0 in
    // declaration order.
    std::array<qsizetype, taskListGroup::allCases.size()> shownHeaderRow;
    shownHeaderRow.fill(-1);
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].kind == RowKind::section)
            shownHeaderRow[size_t(m_rows[row].group)] = row;
        else
            shownTaskRow.insert(taskIDOfRow(row), row);
    }
    // For each new row, the number of the shown row it continues, or -1 when it is new. Shown A,
    // B, C becoming C, A, B gives 2, 0, 1: A and B stay, while C is removed at row 2 and inserted
    // at row 0.
    QList<qsizetype> before(rows.size(), -1);
    for (qsizetype row = 0; row < rows.size(); ++row) {
        before[row] = rows[row].kind == RowKind::section ? shownHeaderRow[size_t(rows[row].group)]
                                                         : shownTaskRow.value(tasks[rows[row].taskIndex].id, -1);
    }
    // Rows that keep their relative order stay; the others leave and come.
    QList<bool> stays(m_rows.size(), false);
    QList<bool> arrives(rows.size(), true);
    for (const qsizetype row : longestIncreasing(before)) {
        arrives[row] = false;
        stays[before[row]] = true;
    }
    QList<bool> leaves(m_rows.size());
    std::transform(stays.cbegin(), stays.cend(), leaves.begin(), [](bool kept) { return !kept; });
    const QList<std::pair<qsizetype, qsizetype>> removals = runsOf(leaves);
    const QList<std::pair<qsizetype, qsizetype>> insertions = runsOf(arrives);
    // Must be decided before the first member changes, since the caller falls back to a reset on
    // false. A total of 32 runs still passes; 33 does not.
    if (removals.size() + insertions.size() > maximumChangeRuns)
        return false;

    // Both copies are taken before any removal, because the numbers in `before` refer to the full
    // list of shown rows and those rows index the old tasks.
    const Before content{.tasks = m_tasks, .revisions = m_revisions};
    const QList<Row> rowsBefore = m_rows;
    // Removals from the last run back, so that the earlier rows keep their
    // numbers; the rows left refer to the tasks shown until all are gone.
    for (auto run = removals.crbegin(); run != removals.crend(); ++run) {
        beginRemoveRows({}, int(run->first), int(run->first + run->second - 1));
        m_rows.remove(run->first, run->second);
        endRemoveRows();
    }
    // The rows left are the staying rows, in order: they take their new
    // content (signalled below) and the arrivals come in between.
    QList<Row> staying;
    staying.reserve(rows.size());
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (!arrives[row])
            staying.append(rows[row]);
    }
    // The surviving rows switch to new positions at the same moment as the task list, with no
    // signal in between, so a reader never pairs a row with the wrong list.
    m_tasks = tasks;
    m_revisions = revisions;
    m_rows = staying;
    resetRowIndex();
    // Ascending order makes each run's final row number valid at insertion: everything above it is
    // already in place.
    for (const auto &[first, count] : insertions) {
        beginInsertRows({}, int(first), int(first + count - 1));
        m_rows.insert(first, count, Row{});
        std::copy(rows.cbegin() + first, rows.cbegin() + first + count, m_rows.begin() + first);
        endInsertRows();
    }
    resetRowIndex();
    // Arrivals are skipped because their insertion has already announced them; staying rows,
    // headers included, are compared with the shown row they continue.
    emitChangedRuns([&](qsizetype row) {
        return !arrives[row] && rowChanged(m_rows[row], rowsBefore[before[row]], content, metaChanged);
    });
    return true;
}

void TaskListModel::setContent(const QList<TaskDTO> &filteredTasks, TaskListFilter mode, bool showRepository,
                               const std::optional<QString> &currentUserID)
{
    QList<qsizetype> visible(filteredTasks.size());
    std::iota(visible.begin(), visible.end(), qsizetype(0));
    setContent(filteredTasks, visible, mode, showRepository, currentUserID);
}

void TaskListModel::setContent(const QList<TaskDTO> &tasks, const QList<qsizetype> &visible, TaskListFilter mode,
                               bool showRepository, const std::optional<QString> &currentUserID, Transition transition,
                               const QList<quint64> &revisions)
{
    Q_ASSERT(revisions.isEmpty() || revisions.size() == tasks.size());
    QList<Row> rows = buildRows(tasks, visible, mode);
    // Compared before the members are overwritten, and stored before any signal so that data
    // answers with the new settings.
    const bool metaChanged = showRepository != m_showRepository || currentUserID != m_currentUserID;
    m_showRepository = showRepository;
    m_currentUserID = currentUserID;

    // The size check guards the indexing in the lambda. Two empty lists count as the same rows,
    // which replaces the task list without a signal.
    const bool sameRows = rows.size() == m_rows.size() && [&] {
        for (qsizetype row = 0; row < rows.size(); ++row) {
            if (!sameKey(rows[row], tasks, m_rows[row], m_tasks))
                return false;
        }
        return true;
    }();
    if (sameRows) {
        // The same rows in the same order: updated in place, so that the
        // view keeps its selection and current row. Rows keep their task
        // ids, so the id index stays valid.
        const Before content{.tasks = std::exchange(m_tasks, tasks), .revisions = std::exchange(m_revisions, revisions)};
        const QList<Row> rowsBefore = std::exchange(m_rows, std::move(rows));
        emitChangedRuns([&](qsizetype row) {
            const bool changed = rowChanged(m_rows[row], rowsBefore[row], content, metaChanged);
            // An unchanged row keeps the second line already worked out for it; a changed one
            // starts without and has it rebuilt on the next request.
            if (!changed && m_rows[row].kind == RowKind::task)
                m_rows[row].metaItems = rowsBefore[row].metaItems;
            return changed;
        });
        return;
    }
    // Going from or to an empty list takes the reset. `rows` is passed by value, so it is still
    // whole for the reset below when moveToRows declines.
    if (transition == Transition::rowChanges && !m_rows.isEmpty() && !rows.isEmpty()
        && moveToRows(tasks, revisions, rows, metaChanged))
        return;
    beginResetModel();
    m_tasks = tasks;
    m_revisions = revisions;
    m_rows = std::move(rows);
    resetRowIndex();
    endResetModel();
}

// An id without a row is remembered too, and its row reads as shown once later content brings it
// in.
void TaskListModel::setShownTaskID(const std::optional<QString> &taskID)
{
    if (taskID == m_shownTaskID)
        return;
    // The old id has to be looked up before it is overwritten, while the signals wait until the
    // new one is stored, so a view that reads back sees the new state.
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
        // Rows are const here, so the text is cached through the mutable field; it lasts until the
        // row is replaced by setContent.
        if (!row.metaItems)
            row.metaItems = taskListContent::rowMetaItems(task, m_showRepository, m_currentUserID);
        return *row.metaItems;
    case isShownRole:
        // With no shown task the empty optional equals no id, so the answer is false.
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

// The pointer leads into the model's task list, so it must not be kept across setContent.
const TaskDTO *TaskListModel::taskAt(int row) const
{
    if (row < 0 || row >= int(m_rows.size()) || m_rows[row].kind != RowKind::task)
        return nullptr;
    return &m_tasks[m_rows[row].taskIndex];
}

int TaskListModel::rowOfTask(const QString &taskID) const
{
    // The first four look-ups after a change of rows scan; the fifth builds the hash, and later
    // ones use it.
    if (!m_rowOfTask && ++m_lookupsWithoutIndex <= 4) {
        // The first row wins should the list hold one task twice.
        for (int row = 0; row < int(m_rows.size()); ++row) {
            if (m_rows[row].kind == RowKind::task && taskIDOfRow(row) == taskID)
                return row;
        }
        return -1;
    }
    if (!m_rowOfTask) {
        QHash<QString, int> rowOfTask;
        rowOfTask.reserve(m_rows.size());
        for (int row = 0; row < int(m_rows.size()); ++row) {
            // insert would overwrite an earlier entry, so the contains check is what keeps the
            // first row, matching the scan above.
            if (m_rows[row].kind == RowKind::task && !rowOfTask.contains(taskIDOfRow(row)))
                rowOfTask.insert(taskIDOfRow(row), row);
        }
        m_rowOfTask = std::move(rowOfTask);
    }
    return m_rowOfTask->value(taskID, -1);
}

// Reads the rows rather than m_tasks, which may also hold tasks that are not visible.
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
