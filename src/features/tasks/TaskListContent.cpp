#include "features/tasks/TaskListContent.h"

#include "records/CorvaneDateFormatting.h"
#include "records/TaskAssigneePresentation.h"

#include <QStringMatcher>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace corvane {

namespace {

constexpr QStringView tasksCouldNotBeLoadedText = u"Tasks could not be loaded.";

// Appends `field` lower-cased as QString::toLower would. Task texts are
// mostly ASCII, which is lowered here four characters at a time; from the
// first other character on, the rest of the field goes through
// QString::toLower, whose mapping is per character, so the result is the
// same. (Only a lone surrogate may differ: toLower itself keeps or replaces
// one depending on what precedes it.)
void appendLowered(QString &buffer, QStringView field)
{
    const qsizetype size = field.size();
    const qsizetype start = buffer.size();
    buffer.resize(start + size);
    char16_t *out = reinterpret_cast<char16_t *>(buffer.data()) + start;
    const char16_t *in = field.utf16();
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        quint64 lanes = 0;
        std::memcpy(&lanes, in + i, sizeof lanes);
        if (lanes & 0xFF80'FF80'FF80'FF80ULL)
            break;
        // Every lane is below 0x80, so no sum carries into the next lane:
        // bit 7 of a lane is set in the first sum from 'A' up and in the
        // second above 'Z'; moved to bit 5, it makes the letter small.
        const quint64 fromA = lanes + 0x003F'003F'003F'003FULL;
        const quint64 aboveZ = lanes + 0x0025'0025'0025'0025ULL;
        lanes |= (fromA & ~aboveZ & 0x0080'0080'0080'0080ULL) >> 2;
        std::memcpy(out + i, &lanes, sizeof lanes);
    }
    for (; i < size; ++i) {
        const char16_t c = in[i];
        if (c >= 0x80) {
            buffer.resize(start + i);
            buffer += field.sliced(i).toString().toLower();
            return;
        }
        out[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    }
}

// The search text of `task` in `buffer`, which keeps its allocation from one
// task to the next.
const QString &lowerSearchText(QString &buffer, const TaskDTO &task)
{
    buffer.resize(0);
    appendLowered(buffer, task.title);
    buffer += u' ';
    if (task.repository)
        appendLowered(buffer, task.repository->fullName);
    buffer += u' ';
    if (task.goal)
        appendLowered(buffer, task.goal->name);
    buffer += u' ';
    if (task.idea)
        appendLowered(buffer, task.idea->title);
    return buffer;
}

// The sort key of one task, worked out once per call rather than in every
// comparison.
struct SortKey {
    std::optional<CorvaneDateFormatting::Instant> createdAt;
    const TaskDTO *task = nullptr;
};

// Newest instant first; equal instants by the greater text, then the greater
// id. Timestamps that do not parse come after all that do, by the greater
// text, then the greater id. A lexicographic order on (parsed, instant, text,
// id), so a strict weak ordering.
bool comesBefore(const SortKey &a, const SortKey &b)
{
    if (a.createdAt.has_value() != b.createdAt.has_value())
        return a.createdAt.has_value();
    if (a.createdAt && *a.createdAt != *b.createdAt)
        return *a.createdAt > *b.createdAt;
    if (const int order = QString::compare(a.task->createdAt, b.task->createdAt); order != 0)
        return order > 0;
    return QString::compare(a.task->id, b.task->id) > 0;
}

} // namespace

namespace taskListFilter {

QString rawValue(TaskListFilter filter)
{
    switch (filter) {
    case TaskListFilter::all:
        return QStringLiteral("all");
    case TaskListFilter::todo:
        return QStringLiteral("todo");
    case TaskListFilter::working:
        return QStringLiteral("working");
    case TaskListFilter::review:
        return QStringLiteral("review");
    case TaskListFilter::needsInput:
        return QStringLiteral("needsInput");
    case TaskListFilter::failed:
        return QStringLiteral("failed");
    case TaskListFilter::done:
        return QStringLiteral("done");
    case TaskListFilter::archived:
        return QStringLiteral("archived");
    }
    return {};
}

std::optional<TaskListFilter> fromRawValue(QStringView rawValue)
{
    for (const TaskListFilter filter : allCases) {
        if (rawValue == taskListFilter::rawValue(filter))
            return filter;
    }
    return std::nullopt;
}

QString title(TaskListFilter filter)
{
    switch (filter) {
    case TaskListFilter::all:
        return QStringLiteral("All");
    case TaskListFilter::todo:
        return QStringLiteral("To do");
    case TaskListFilter::working:
        return QStringLiteral("Working");
    case TaskListFilter::review:
        return QStringLiteral("Review");
    case TaskListFilter::needsInput:
        return QStringLiteral("Needs input");
    case TaskListFilter::failed:
        return QStringLiteral("Failed");
    case TaskListFilter::done:
        return QStringLiteral("Done");
    case TaskListFilter::archived:
        return QStringLiteral("Archived");
    }
    return {};
}

QString compactTitle(TaskListFilter filter)
{
    return filter == TaskListFilter::needsInput ? QStringLiteral("Input") : title(filter);
}

QString chipToolTip(TaskListFilter filter)
{
    return QStringLiteral("Show ") + title(filter).toLower() + QStringLiteral(" tasks");
}

bool matches(TaskListFilter filter, TaskStatus status)
{
    switch (filter) {
    case TaskListFilter::all:
        return true;
    case TaskListFilter::todo:
        return status == TaskStatus::todo;
    case TaskListFilter::working:
        return status == TaskStatus::todo || status == TaskStatus::working;
    case TaskListFilter::review:
        return status == TaskStatus::readyForReview;
    case TaskListFilter::needsInput:
        return status == TaskStatus::needsYou;
    case TaskListFilter::failed:
        return status == TaskStatus::failed || status == TaskStatus::stopped;
    case TaskListFilter::done:
        return status == TaskStatus::done;
    case TaskListFilter::archived:
        return status == TaskStatus::archived;
    }
    return false;
}

QList<TaskListGroup> sectionGroups(TaskListFilter filter)
{
    switch (filter) {
    case TaskListFilter::all:
    case TaskListFilter::archived:
        return {};
    case TaskListFilter::todo:
        // To-do tasks fall in the Working group; the other groups could never
        // hold a row in this mode.
        return {TaskListGroup::working};
    case TaskListFilter::working:
        return {TaskListGroup::working};
    case TaskListFilter::review:
        return {TaskListGroup::readyForReview};
    case TaskListFilter::needsInput:
        return {TaskListGroup::needsInput};
    case TaskListFilter::failed:
        return {TaskListGroup::failed};
    case TaskListFilter::done:
        return {TaskListGroup::done};
    }
    return {};
}

} // namespace taskListFilter

namespace taskListGroup {

bool contains(TaskListGroup group, TaskStatus status)
{
    switch (group) {
    case TaskListGroup::working:
        return status == TaskStatus::todo || status == TaskStatus::working;
    case TaskListGroup::readyForReview:
        return status == TaskStatus::readyForReview;
    case TaskListGroup::needsInput:
        return status == TaskStatus::needsYou;
    case TaskListGroup::failed:
        return status == TaskStatus::failed || status == TaskStatus::stopped;
    case TaskListGroup::done:
        return status == TaskStatus::done;
    }
    return false;
}

QString title(TaskListGroup group)
{
    switch (group) {
    case TaskListGroup::working:
        return QStringLiteral("Working");
    case TaskListGroup::readyForReview:
        return QStringLiteral("Ready for review");
    case TaskListGroup::needsInput:
        return QStringLiteral("Needs input");
    case TaskListGroup::failed:
        return QStringLiteral("Failed");
    case TaskListGroup::done:
        return QStringLiteral("Done");
    }
    return {};
}

QString symbol(TaskListGroup group)
{
    switch (group) {
    case TaskListGroup::working:
        return QStringLiteral("gearshape.2");
    case TaskListGroup::readyForReview:
        return QStringLiteral("checkmark.circle");
    case TaskListGroup::needsInput:
        return QStringLiteral("exclamationmark.circle");
    case TaskListGroup::failed:
        return QStringLiteral("xmark.circle");
    case TaskListGroup::done:
        return QStringLiteral("checkmark.circle.fill");
    }
    return {};
}

} // namespace taskListGroup

namespace taskListContent {

QString searchText(const TaskDTO &task)
{
    QString buffer;
    return lowerSearchText(buffer, task);
}

QList<TaskDTO> filteredTasks(const QList<TaskDTO> &tasks, TaskListFilter mode, const QString &searchText)
{
    const QString query = searchText.trimmed().toLower();
    std::vector<SortKey> keys;
    keys.reserve(size_t(tasks.size()));
    // The query's skip table is built once for all the tasks.
    const QStringMatcher matcher(query, Qt::CaseSensitive);
    QString buffer;
    for (const TaskDTO &task : tasks) {
        if (!taskListFilter::matches(mode, task.status))
            continue;
        if (!query.isEmpty() && matcher.indexIn(lowerSearchText(buffer, task)) < 0)
            continue;
        keys.push_back(SortKey{.createdAt = CorvaneDateFormatting::parseDate(task.createdAt), .task = &task});
    }
    // Stable, so that two copies of one task keep the list's order.
    std::stable_sort(keys.begin(), keys.end(), comesBefore);
    // Often the whole list, already in order (a refresh with no search):
    // then the result shares it instead of copying every task.
    if (qsizetype(keys.size()) == tasks.size()
        && std::equal(keys.cbegin(), keys.cend(), tasks.cbegin(),
                      [](const SortKey &key, const TaskDTO &task) { return key.task == &task; }))
        return tasks;

    QList<TaskDTO> visible;
    visible.reserve(qsizetype(keys.size()));
    for (const SortKey &key : keys)
        visible.append(*key.task);
    return visible;
}

QList<qsizetype> displayOrder(const QList<TaskDTO> &tasks)
{
    std::vector<SortKey> keys;
    keys.reserve(size_t(tasks.size()));
    for (const TaskDTO &task : tasks)
        keys.push_back(SortKey{.createdAt = CorvaneDateFormatting::parseDate(task.createdAt), .task = &task});
    std::stable_sort(keys.begin(), keys.end(), comesBefore);
    QList<qsizetype> order;
    order.reserve(tasks.size());
    for (const SortKey &key : keys)
        order.append(key.task - tasks.constData());
    return order;
}

QHash<TaskListFilter, int> filterCounts(const QList<TaskDTO> &tasks)
{
    // One pass counting statuses; each mode's count is then the sum over the
    // statuses it admits, which equals counting the tasks per mode.
    constexpr auto statuses = wireCases(TaskStatus{});
    std::array<int, statuses.size()> perStatus{};
    for (const TaskDTO &task : tasks) {
        for (size_t i = 0; i < statuses.size(); ++i) {
            if (task.status == statuses[i].value) {
                ++perStatus[i];
                break;
            }
        }
    }
    QHash<TaskListFilter, int> counts;
    counts.reserve(qsizetype(taskListFilter::allCases.size()));
    for (const TaskListFilter filter : taskListFilter::allCases) {
        int count = 0;
        for (size_t i = 0; i < statuses.size(); ++i) {
            if (taskListFilter::matches(filter, statuses[i].value))
                count += perStatus[i];
        }
        counts.insert(filter, count);
    }
    return counts;
}

TaskListContentState contentState(CollectionLoadState loadState, int loadedCount, int filteredCount)
{
    const bool nothingLoaded = loadedCount == 0;
    if (loadState == CollectionLoadState::idle || (loadState == CollectionLoadState::loading && nothingLoaded))
        return TaskListContentState::loading;
    if (loadState == CollectionLoadState::failed && nothingLoaded)
        return TaskListContentState::error;
    if (loadState == CollectionLoadState::loaded && nothingLoaded)
        return TaskListContentState::empty;
    if (filteredCount == 0)
        return TaskListContentState::noResults;
    return TaskListContentState::list;
}

QList<TaskListSection> sections(const QList<TaskDTO> &filteredTasks, TaskListFilter mode)
{
    QList<TaskListSection> result;
    for (const TaskListGroup group : taskListFilter::sectionGroups(mode)) {
        TaskListSection section{.group = group, .tasks = {}};
        for (const TaskDTO &task : filteredTasks) {
            if (taskListGroup::contains(group, task.status))
                section.tasks.append(task);
        }
        if (!section.tasks.isEmpty())
            result.append(std::move(section));
    }
    return result;
}

QStringList rowMetaItems(const TaskDTO &task, bool showRepository, const std::optional<QString> &currentUserID)
{
    QStringList items;
    if (showRepository && task.repository)
        items.append(task.repository->fullName);
    if (task.goal && !task.goal->name.isEmpty())
        items.append(task.goal->name);
    items.append(TaskAssigneePresentation::label(task.executor, currentUserID));
    return items;
}

QString errorViewMessage(const std::optional<QString> &errorMessage)
{
    return errorMessage ? *errorMessage : tasksCouldNotBeLoadedText.toString();
}

} // namespace taskListContent

namespace taskListSelection {

PrunedSelection prune(const std::optional<QString> &selection, const QSet<QString> &selectedTaskIDs,
                      const QList<TaskDTO> &visibleTasks)
{
    QList<qsizetype> every(visibleTasks.size());
    std::iota(every.begin(), every.end(), qsizetype(0));
    return prune(selection, selectedTaskIDs, visibleTasks, every);
}

PrunedSelection prune(const std::optional<QString> &selection, const QSet<QString> &selectedTaskIDs,
                      const QList<TaskDTO> &tasks, const QList<qsizetype> &visible)
{
    // Mostly one task is selected: looking for it costs less than a set of
    // every visible id.
    QSet<QString> wanted = selectedTaskIDs;
    if (selection)
        wanted.insert(*selection);
    QSet<QString> found;
    for (const qsizetype position : visible) {
        if (found.size() == wanted.size())
            break;
        const QString &id = tasks[position].id;
        if (wanted.contains(id))
            found.insert(id);
    }
    PrunedSelection pruned;
    for (const QString &id : selectedTaskIDs) {
        if (found.contains(id))
            pruned.selectedTaskIDs.insert(id);
    }
    if (selection && found.contains(*selection))
        pruned.selection = selection;
    return pruned;
}

QList<TaskDTO> shippableTasks(const QList<TaskDTO> &tasks, const QSet<QString> &selectedTaskIDs)
{
    QList<TaskDTO> shippable;
    for (const TaskDTO &task : tasks) {
        if (task.status == TaskStatus::readyForReview && selectedTaskIDs.contains(task.id))
            shippable.append(task);
    }
    return shippable;
}

bool canShipTogether(const QList<TaskDTO> &tasks, const QSet<QString> &selectedTaskIDs)
{
    if (selectedTaskIDs.size() < 2)
        return false;
    // Distinct ids, so that a task listed twice cannot stand in for a
    // selected id without a loaded task.
    QSet<QString> ready;
    for (const TaskDTO &task : tasks) {
        if (task.status == TaskStatus::readyForReview && selectedTaskIDs.contains(task.id))
            ready.insert(task.id);
    }
    return ready.size() == selectedTaskIDs.size();
}

} // namespace taskListSelection

QString taskListReloadKey(const std::optional<QString> &repositoryId, bool archived, TaskOwnershipFilter ownership)
{
    return repositoryId.value_or(QStringLiteral("all-repositories")) + u'-'
        + (archived ? QStringLiteral("archived") : QStringLiteral("active")) + u'-' + wireValue(ownership);
}

} // namespace corvane
