#include "features/tasks/TaskListIndex.h"

#include "features/tasks/private/TaskListDecoder.h"

#include <QStringMatcher>

#include <atomic>
#include <optional>

namespace corvane {

namespace {

// Revisions are unique across every index of the process, so that one taken
// from an index that is gone never matches one of another.
quint64 nextRevision()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

} // namespace

bool TaskListIndex::update(const QList<TaskDTO> &tasks)
{
    // Shares the list: the same list again (a poll that changed nothing) is
    // known in one comparison.
    if (tasks.constData() == m_tasks.constData() && tasks.size() == m_tasks.size())
        return false;

    // Read through const references: the lists are shared with the caller's,
    // and must not be copied to be read.
    const QList<TaskDTO> &earlierTasks = m_tasks;
    const QList<QString> &earlierTexts = m_searchTexts;
    const QList<quint64> &earlierRevisions = m_revisions;
    QList<QString> texts;
    texts.reserve(tasks.size());
    QList<quint64> revisions;
    revisions.reserve(tasks.size());
    bool sameOrder = tasks.size() == earlierTasks.size();
    bool unchanged = sameOrder;
    std::optional<quint64> revision; // of this update's changes, made at the first
    // A poll's list mostly holds copies of the records shown, which the
    // thread's decoder knows without comparing them.
    const QList<quintptr> *copiedFrom = TaskListDecoder::forThisThread().copiedFrom(tasks);
    const auto isEqual = [&](qsizetype position, qsizetype earlier) {
        if (copiedFrom && (*copiedFrom)[position] == reinterpret_cast<quintptr>(&earlierTasks[earlier]))
            return true;
        return earlierTasks[earlier] == tasks[position];
    };
    const auto keepOrRevise = [&](qsizetype position, qsizetype earlier) {
        const TaskDTO &task = tasks[position];
        if (earlier >= 0 && isEqual(position, earlier)) {
            texts.append(earlierTexts[earlier]);
            revisions.append(earlierRevisions[earlier]);
            return;
        }
        unchanged = false;
        if (!revision)
            revision = nextRevision();
        texts.append(taskListContent::searchText(task));
        revisions.append(*revision);
    };
    std::optional<QHash<QString, qsizetype>> earlierByID;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const TaskDTO &task = tasks[i];
        // A poll's unchanged tasks share their texts with the ones before,
        // so these comparisons mostly compare pointers.
        if (i < earlierTasks.size() && earlierTasks[i].id == task.id) {
            if (earlierTasks[i].createdAt != task.createdAt)
                sameOrder = false;
            keepOrRevise(i, i);
            continue;
        }
        sameOrder = false;
        unchanged = false;
        if (!earlierByID) {
            earlierByID.emplace();
            earlierByID->reserve(earlierTasks.size());
            for (qsizetype j = earlierTasks.size() - 1; j >= 0; --j)
                earlierByID->insert(earlierTasks[j].id, j);
        }
        keepOrRevise(i, earlierByID->value(task.id, -1));
    }
    if (unchanged)
        return false;
    m_tasks = tasks;
    m_generation = revision.value_or(nextRevision());
    m_searchTexts = std::move(texts);
    m_revisions = std::move(revisions);
    if (!sameOrder)
        sortAll();
    m_counts = taskListContent::filterCounts(m_tasks);
    return true;
}

void TaskListIndex::sortAll()
{
    // filteredTasks sorts stably, so keeping the tasks that a mode and a
    // query admit, in this order, gives its order.
    m_order = taskListContent::displayOrder(m_tasks);
}

QList<qsizetype> TaskListIndex::visibleTasks(TaskListFilter mode, const QString &searchText) const
{
    const QString query = searchText.trimmed().toLower();
    const QStringMatcher matcher(query, Qt::CaseSensitive);
    QList<qsizetype> visible;
    visible.reserve(m_order.size());
    for (const qsizetype position : m_order) {
        if (!taskListFilter::matches(mode, m_tasks[position].status))
            continue;
        if (!query.isEmpty() && matcher.indexIn(m_searchTexts[position]) < 0)
            continue;
        visible.append(position);
    }
    return visible;
}

} // namespace corvane
