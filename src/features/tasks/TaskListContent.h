#pragma once

#include "features/tasks/TaskServiceEnumerations.h"
#include "records/CollectionLoadState.h"
#include "records/TaskDTO.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

// What the task list shows, worked out from the loaded tasks and the screen's
// state alone: the list modes and their status membership, the sections, the
// visible tasks in order, the per-mode counts, which content state applies,
// and the selection rules. Pure functions; nothing here is cached or needs a
// display.
namespace corvane {

// The list mode: which statuses the list shows. Raw values are the case
// names ("needsInput"), not the wire values of task statuses.
enum class TaskListFilter { all, todo, working, review, needsInput, failed, done, archived };

// The sections of the grouped list, in declaration order.
enum class TaskListGroup { working, readyForReview, needsInput, failed, done };

// The five things the list column's content area can show.
enum class TaskListContentState { loading, error, empty, noResults, list };

namespace taskListFilter {

// In declaration order.
inline constexpr std::array<TaskListFilter, 8> allCases = {
    TaskListFilter::all,        TaskListFilter::todo,   TaskListFilter::working, TaskListFilter::review,
    TaskListFilter::needsInput, TaskListFilter::failed, TaskListFilter::done,    TaskListFilter::archived,
};
// The filters with a chip in the header, in chip order; done and archived
// have none.
inline constexpr std::array<TaskListFilter, 6> chipFilters = {
    TaskListFilter::all,    TaskListFilter::todo,       TaskListFilter::working,
    TaskListFilter::review, TaskListFilter::needsInput, TaskListFilter::failed,
};

QString rawValue(TaskListFilter filter);
// An exact, case-sensitive match of a raw value.
std::optional<TaskListFilter> fromRawValue(QStringView rawValue);
// "All", "To do", "Working", "Review", "Needs input", "Failed", "Done", "Archived".
QString title(TaskListFilter filter);
// The chip text of the compact chip row: "Input" for needsInput, else the title.
QString compactTitle(TaskListFilter filter);
// "Show " + the lower-cased title + " tasks".
QString chipToolTip(TaskListFilter filter);
// Whether a task with this status belongs to the mode.
bool matches(TaskListFilter filter, TaskStatus status);
// The sections the mode shows, in order; empty for the flat modes (all, archived).
QList<TaskListGroup> sectionGroups(TaskListFilter filter);

} // namespace taskListFilter

namespace taskListGroup {

inline constexpr std::array<TaskListGroup, 5> allCases = {
    TaskListGroup::working, TaskListGroup::readyForReview, TaskListGroup::needsInput,
    TaskListGroup::failed,  TaskListGroup::done,
};

bool contains(TaskListGroup group, TaskStatus status);
// "Working", "Ready for review", "Needs input", "Failed", "Done".
QString title(TaskListGroup group);
// The system symbol beside the title ("gearshape.2" ...).
QString symbol(TaskListGroup group);

} // namespace taskListGroup

namespace taskListContent {

// The search text of a task: title, repository full name, project name and
// idea title, absent ones empty, joined by one space, lower-cased.
QString searchText(const TaskDTO &task);

// The visible tasks in display order: those the mode admits whose search text
// contains the trimmed, lower-cased query, newest first. Timestamps that
// parse are compared as instants; the text decides among equal instants and
// among timestamps that do not parse, which come after those that do; the
// greater id breaks the remaining ties.
QList<TaskDTO> filteredTasks(const QList<TaskDTO> &tasks, TaskListFilter mode, const QString &searchText);

// The positions of all the tasks in the order of filteredTasks.
QList<qsizetype> displayOrder(const QList<TaskDTO> &tasks);

// One count per mode over the loaded tasks, ignoring mode and search.
QHash<TaskListFilter, int> filterCounts(const QList<TaskDTO> &tasks);

// The first content state that applies; `filteredCount` is the number of
// filteredTasks.
TaskListContentState contentState(CollectionLoadState loadState, int loadedCount, int filteredCount);

// One section of the grouped list: the group and its rows, in filteredTasks
// order. Groups without rows are left out.
struct TaskListSection {
    TaskListGroup group;
    QList<TaskDTO> tasks;
};
// The sections of the mode; empty for the flat modes.
QList<TaskListSection> sections(const QList<TaskDTO> &filteredTasks, TaskListFilter mode);

// The texts of a row's second line: the repository's full name (when shown
// and present, even empty), the project's name (when not empty), and always
// the assignee text.
QStringList rowMetaItems(const TaskDTO &task, bool showRepository, const std::optional<QString> &currentUserID);

// The error view's sentence: the model's, else "Tasks could not be loaded.".
QString errorViewMessage(const std::optional<QString> &errorMessage);

} // namespace taskListContent

namespace taskListSelection {

// The selection after the visible list changed: ids no longer visible leave
// the multi-selection, and the shown task is cleared when it is not visible.
struct PrunedSelection {
    std::optional<QString> selection;
    QSet<QString> selectedTaskIDs;
    friend bool operator==(const PrunedSelection &, const PrunedSelection &) = default;
};
PrunedSelection prune(const std::optional<QString> &selection, const QSet<QString> &selectedTaskIDs,
                      const QList<TaskDTO> &visibleTasks);
// The same with the visible tasks given as positions in `tasks`.
PrunedSelection prune(const std::optional<QString> &selection, const QSet<QString> &selectedTaskIDs,
                      const QList<TaskDTO> &tasks, const QList<qsizetype> &visible);

// The loaded tasks, in list order, that are selected and ready for review:
// what "Ship together" hands over.
QList<TaskDTO> shippableTasks(const QList<TaskDTO> &tasks, const QSet<QString> &selectedTaskIDs);

// Two or more ids are selected and every one names a loaded task that is
// ready for review. Repositories are not compared.
bool canShipTogether(const QList<TaskDTO> &tasks, const QSet<QString> &selectedTaskIDs);

} // namespace taskListSelection

// The text naming one list context: the repository id or "all-repositories",
// "active" or "archived", and the ownership's wire value, joined by "-".
QString taskListReloadKey(const std::optional<QString> &repositoryId, bool archived, TaskOwnershipFilter ownership);

} // namespace corvane
