#include "features/tasks/TaskListIndex.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

using Status = TaskStatus;
using Filter = TaskListFilter;

TaskDTO task(const QString &id, Status status, const QString &title, const QString &createdAt,
             const std::optional<QString> &repository = std::nullopt)
{
    TaskDTO task{.id = id, .title = title, .status = status, .createdAt = createdAt};
    if (repository)
        task.repository = RepositorySummaryDTO{.id = u"r-"_s + id, .name = u"app"_s, .fullName = *repository};
    return task;
}

// Newest first is not list order here, two tasks share an instant written
// two ways, one timestamp does not parse and one task is listed twice.
QList<TaskDTO> mixedTasks()
{
    return {
        task(u"a"_s, Status::todo, u"Résumé upload"_s, u"2025-05-01T09:00:00Z"_s, u"acme/web"_s),
        task(u"b"_s, Status::working, u"Fix LOGIN"_s, u"2025-05-01T11:00:00+02:00"_s, u"acme/api"_s),
        task(u"c"_s, Status::failed, u"Billing export"_s, u"2025-05-01T09:00:00.000Z"_s),
        task(u"d"_s, Status::stopped, u"resume parser"_s, u"yesterday"_s, u"acme/web"_s),
        task(u"e"_s, Status::readyForReview, u"Login copy"_s, u"2025-05-02T08:00:00Z"_s),
        task(u"b"_s, Status::working, u"Fix LOGIN"_s, u"2025-05-01T11:00:00+02:00"_s, u"acme/api"_s),
        task(u"f"_s, Status::archived, u"Old work"_s, u"2025-04-01T08:00:00Z"_s),
    };
}

QStringList idsAt(const TaskListIndex &index, const QList<qsizetype> &positions)
{
    QStringList ids;
    for (const qsizetype position : positions)
        ids.append(index.tasks()[position].id);
    return ids;
}

QStringList idsOf(const QList<TaskDTO> &tasks)
{
    QStringList ids;
    for (const TaskDTO &task : tasks)
        ids.append(task.id);
    return ids;
}

TEST(TaskListIndexTest, ShowsWhatFilteringTheListShowsInTheSameOrder)
{
    const QList<TaskDTO> tasks = mixedTasks();
    TaskListIndex index;
    index.update(tasks);
    const QList<std::pair<Filter, QString>> cases{
        {Filter::all, QString()},
        {Filter::all, u"  LOGIN \n"_s},
        {Filter::all, u"résumé"_s},
        {Filter::all, u"RÉSUMÉ"_s},
        {Filter::all, u"resume"_s}, // lower-cased only: no diacritic folding
        {Filter::all, u"upload acme/w"_s}, // across the space between two fields
        {Filter::all, u"upload  acme/w"_s},
        {Filter::working, u"fix"_s},
        {Filter::failed, QString()},
        {Filter::archived, u"old"_s},
        {Filter::review, u"nothing like it"_s},
    };
    for (const auto &[mode, query] : cases) {
        EXPECT_EQ(idsAt(index, index.visibleTasks(mode, query)),
                  idsOf(taskListContent::filteredTasks(tasks, mode, query)))
            << taskListFilter::rawValue(mode).toStdString() << " " << query.toStdString();
    }
    EXPECT_EQ(index.counts(), taskListContent::filterCounts(tasks));
}

TEST(TaskListIndexTest, AChangedTaskGetsANewSearchTextAndTheOthersKeepTheirs)
{
    const QList<TaskDTO> tasks = mixedTasks();
    TaskListIndex index;
    index.update(tasks);
    const QString untouched = index.searchText(2);

    QList<TaskDTO> renamed = tasks;
    renamed[1].title = u"Sign-in fix"_s;
    renamed[1].status = Status::done;
    index.update(renamed);
    EXPECT_EQ(index.searchText(1), taskListContent::searchText(renamed[1]));
    EXPECT_EQ(idsAt(index, index.visibleTasks(Filter::all, u"sign-in"_s)), QStringList{u"b"_s});
    // The row listed twice still has its old title.
    EXPECT_EQ(idsAt(index, index.visibleTasks(Filter::all, u"fix login"_s)), QStringList{u"b"_s});
    EXPECT_EQ(index.counts(), taskListContent::filterCounts(renamed));
    // Worked out once: the unchanged task's text is the one from before.
    EXPECT_EQ(index.searchText(2).constData(), untouched.constData());

    // A task coming in at the top moves the others down; they keep their
    // texts, found by id, and the order follows.
    QList<TaskDTO> grown = renamed;
    grown.prepend(task(u"new"_s, Status::todo, u"Brand new"_s, u"2025-06-01T08:00:00Z"_s));
    index.update(grown);
    EXPECT_EQ(index.searchText(3).constData(), untouched.constData());
    EXPECT_EQ(idsAt(index, index.visibleTasks(Filter::all, QString())),
              idsOf(taskListContent::filteredTasks(grown, Filter::all, QString())));
    EXPECT_EQ(idsAt(index, index.visibleTasks(Filter::all, u"brand"_s)), QStringList{u"new"_s});
}

TEST(TaskListIndexTest, TheSameListAgainChangesNothing)
{
    const QList<TaskDTO> tasks = mixedTasks();
    TaskListIndex index;
    EXPECT_TRUE(index.update(tasks));
    const quint64 generation = index.generation();
    EXPECT_FALSE(index.update(tasks));
    // An equal list that is not the same one: the list taken first stays.
    const QList<TaskDTO> copy(tasks.cbegin(), tasks.cend());
    EXPECT_FALSE(index.update(copy));
    EXPECT_EQ(index.tasks().constData(), tasks.constData());
    EXPECT_EQ(index.generation(), generation);
    EXPECT_TRUE(index.update({}));
    EXPECT_NE(index.generation(), generation);
    EXPECT_TRUE(index.visibleTasks(Filter::all, QString()).isEmpty());
    EXPECT_EQ(index.counts().value(Filter::all), 0);
}

TEST(TaskListIndexTest, ATasksRevisionChangesExactlyWhenItsRecordDoes)
{
    const QList<TaskDTO> tasks = mixedTasks();
    TaskListIndex index;
    index.update(tasks);
    const QList<quint64> first = index.revisions();
    ASSERT_EQ(first.size(), tasks.size());

    QList<TaskDTO> changed = tasks;
    changed[2].status = Status::done;
    changed.prepend(task(u"new"_s, Status::todo, u"Brand new"_s, u"2025-06-01T08:00:00Z"_s));
    changed.removeLast();
    index.update(changed);
    const QList<quint64> second = index.revisions();
    // Positions moved by one: the kept tasks keep their revisions, the
    // changed and the new one get this update's.
    EXPECT_EQ(second[1], first[0]);
    EXPECT_EQ(second[2], first[1]);
    EXPECT_NE(second[3], first[2]);
    EXPECT_EQ(second[3], index.generation());
    EXPECT_EQ(second[0], index.generation());
    EXPECT_EQ(second[4], first[3]);

    // Another index never gives out a revision this one gave.
    TaskListIndex other;
    other.update(tasks);
    for (const quint64 revision : other.revisions())
        EXPECT_FALSE(first.contains(revision) || second.contains(revision));
}

} // namespace
