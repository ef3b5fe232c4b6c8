#include "features/tasks/TaskListIndex.h"

#include <QStringMatcher>

#include <optional>

namespace corvane {

void TaskListIndex::update(const QList<TaskDTO> &tasks)
{
    // Shares the list: the same list again (a poll that changed nothing) is
    // known in one comparison.
    if (tasks.constData() == m_tasks.constData() && tasks.size() == m_tasks.size())
        return;

    // Read through const references: the lists are shared with the caller's,
    // and must not be copied to be read.
    const QList<TaskDTO> &earlierTasks = m_tasks;
    const QList<QString> &earlierTexts = m_searchTexts;
    QList<QString> texts;
    texts.reserve(tasks.size());
    bool sameOrder = tasks.size() == earlierTasks.size();
    std::optional<QHash<QString, qsizetype>> earlierByID;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const TaskDTO &task = tasks[i];
        // A poll's unchanged tasks share their texts with the ones before,
        // so these comparisons mostly compare pointers.
        if (i < earlierTasks.size() && earlierTasks[i].id == task.id) {
            if (earlierTasks[i].createdAt != task.createdAt)
                sameOrder = false;
            texts.append(earlierTasks[i] == task ? earlierTexts[i] : taskListContent::searchText(task));
            continue;
        }
        sameOrder = false;
        if (!earlierByID) {
            earlierByID.emplace();
            earlierByID->reserve(earlierTasks.size());
            for (qsizetype j = earlierTasks.size() - 1; j >= 0; --j)
                earlierByID->insert(earlierTasks[j].id, j);
        }
        const qsizetype earlier = earlierByID->value(task.id, -1);
        texts.append(earlier >= 0 && earlierTasks[earlier] == task ? earlierTexts[earlier]
                                                               : taskListContent::searchText(task));
    }
    m_tasks = tasks;
    ++m_generation;
    m_searchTexts = std::move(texts);
    if (!sameOrder)
        sortAll();
    m_counts = taskListContent::filterCounts(m_tasks);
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
