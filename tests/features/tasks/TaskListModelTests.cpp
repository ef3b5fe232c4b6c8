/*
 * Checks how the task list model turns task records into rows and which Qt signals it sends when
 * its content changes. Small helpers build fixed records, filter them and hand them to setContent;
 * the tests then read the rows back through roles and compare them as text. Tests about changes
 * fill the model first, attach a recorder next and set the second content last, so the log holds
 * just the change under test. Some tests pass positions into a shared list instead, with or
 * without revisions taken from TaskListIndex.
 */
#include "features/tasks/TaskListIndex.h"
#include "features/tasks/TaskListModel.h"
#include "support/Printers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

using Status = TaskStatus;
using Filter = TaskListFilter;
using Kind = TaskListModel::RowKind;

// Records share one executor and one repository, so two of them differ just in what the arguments
// or the test set. A row's meta items are therefore predictable: acme/app, then Corvane, with the
// goal between them when a test adds one.
TaskDTO task(const QString &id, Status status, const QString &createdAt, const QString &title = u"Task"_s)
{
    TaskDTO task{.id = id, .title = title, .status = status, .createdAt = createdAt};
    task.executor.type = ExecutorType::corvane;
    task.repository = RepositorySummaryDTO{.id = u"repo-1"_s, .name = u"app"_s, .fullName = u"acme/app"_s};
    return task;
}

// Newest first: the order filteredTasks gives.
QList<TaskDTO> sampleTasks()
{
    return {
        task(u"stopped"_s, Status::stopped, u"2025-05-01T09:06:00Z"_s, u"Task stopped"_s),
        task(u"failed"_s, Status::failed, u"2025-05-01T09:05:00Z"_s, u"Task failed"_s),
        task(u"ready"_s, Status::readyForReview, u"2025-05-01T09:04:00Z"_s, u"Task ready"_s),
        task(u"working"_s, Status::working, u"2025-05-01T09:03:00Z"_s, u"Task working"_s),
        task(u"todo"_s, Status::todo, u"2025-05-01T09:02:00Z"_s, u"Task todo"_s),
        task(u"archived"_s, Status::archived, u"2025-05-01T09:01:00Z"_s, u"Task archived"_s),
    };
}

QStringList idsOf(const QList<TaskDTO> &tasks)
{
    QStringList ids;
    for (const TaskDTO &task : tasks)
        ids.append(task.id);
    return ids;
}

// The rows as text: "[Title count]" for a header row, the id for a task row.
QStringList layoutOf(const TaskListModel &model)
{
    // Values are read through data() and its roles, as a view reads them, so a role that answers
    // wrongly shows up as wrong text. A header over two failed tasks reads "[Failed 2]".
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        if (model.rowKind(row) == Kind::section) {
            rows.append(u"["_s + index.data(TaskListModel::groupTitleRole).toString() + u' '
                        + QString::number(index.data(TaskListModel::groupCountRole).toInt()) + u']');
        } else {
            rows.append(index.data(TaskListModel::taskIdRole).toString());
        }
    }
    return rows;
}

// The list is filtered before the model sees it. The mode is passed on as well because it decides
// whether the model puts a header row above the tasks.
void setContent(TaskListModel &model, const QList<TaskDTO> &tasks, Filter mode, const QString &search = QString(),
                bool showRepository = true)
{
    model.setContent(taskListContent::filteredTasks(tasks, mode, search), mode, showRepository, std::nullopt);
}

TEST(TaskListModelTest, LaysOutRowsPerModeWithHeaderRowsAndCounts)
{
    struct Case {
        Filter mode;
        QString search;
        QStringList rows;
    };
    const QList<Case> cases{
        {Filter::all, {}, {u"stopped"_s, u"failed"_s, u"ready"_s, u"working"_s, u"todo"_s, u"archived"_s}},
        {Filter::archived, {}, {u"archived"_s}},
        {Filter::working, {}, {u"[Working 2]"_s, u"working"_s, u"todo"_s}},
        {Filter::todo, {}, {u"[Working 1]"_s, u"todo"_s}},
        {Filter::failed, {}, {u"[Failed 2]"_s, u"stopped"_s, u"failed"_s}},
        {Filter::review, {}, {u"[Ready for review 1]"_s, u"ready"_s}},
        // Groups without rows leave no header behind.
        {Filter::needsInput, {}, {}},
        {Filter::done, {}, {}},
    };
    const QList<TaskDTO> tasks = sampleTasks();
    for (const Case &c : cases) {
        TaskListModel model;
        setContent(model, tasks, c.mode, c.search);
        EXPECT_EQ(layoutOf(model), c.rows) << taskListFilter::rawValue(c.mode).toStdString();
    }

    // The header counts the rows left after the search.
    QList<TaskDTO> titled = tasks;
    titled[3].title = u"Sync drafts"_s;
    titled[4].title = u"Sync avatars"_s;
    titled[1].title = u"Sync cache"_s;
    TaskListModel model;
    setContent(model, titled, Filter::working, u"sync d"_s);
    EXPECT_EQ(layoutOf(model), (QStringList{u"[Working 1]"_s, u"working"_s}));
}

TEST(TaskListModelTest, HeaderRowsCannotBeSelected)
{
    TaskListModel model;
    setContent(model, sampleTasks(), Filter::failed);
    // One header and two tasks. Stopping here on a wrong count keeps the checks below from asking
    // for rows that do not exist.
    ASSERT_EQ(model.rowCount(), 3);
    // The header stays enabled but lacks the selectable flag, which is what keeps a view from
    // selecting it. An invalid index, checked last, has no flags at all.
    EXPECT_EQ(model.flags(model.index(0)), Qt::ItemFlags(Qt::ItemIsEnabled));
    EXPECT_EQ(model.flags(model.index(1)), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    EXPECT_EQ(model.flags(model.index(2)), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
}

TEST(TaskListModelTest, RowsCarryTheirPrecomputedValues)
{
    // The first task has an identifier and a goal and the second has neither, so the same content
    // also covers the empty identifier further down.
    QList<TaskDTO> tasks{task(u"t1"_s, Status::stopped, u"2025-05-01T09:00:00Z"_s, u"Fix login"_s)};
    tasks[0].identifier = u"COR-12"_s;
    tasks[0].goal = ProjectRelationshipSummaryDTO{.id = u"g"_s, .name = u"Launch"_s};
    tasks.append(task(u"t2"_s, Status::failed, u"2025-04-01T09:00:00Z"_s, u"Flaky build"_s));

    TaskListModel model;
    setContent(model, tasks, Filter::failed);
    ASSERT_EQ(model.rowCount(), 3);

    const QModelIndex header = model.index(0);
    EXPECT_EQ(header.data(TaskListModel::rowKindRole).toInt(), int(Kind::section));
    EXPECT_EQ(header.data(Qt::DisplayRole).toString(), u"Failed"_s);
    EXPECT_EQ(header.data(TaskListModel::groupRole).toInt(), int(TaskListGroup::failed));
    EXPECT_EQ(header.data(TaskListModel::groupSymbolRole).toString(), u"xmark.circle"_s);
    EXPECT_EQ(header.data(TaskListModel::groupCountRole).toInt(), 2);
    // A header has no task id. toString() gives an empty string for an invalid variant too, so
    // this holds whichever of the two the model returns.
    EXPECT_EQ(header.data(TaskListModel::taskIdRole).toString(), QString());

    const QModelIndex first = model.index(1);
    EXPECT_EQ(first.data(TaskListModel::rowKindRole).toInt(), int(Kind::task));
    EXPECT_EQ(first.data(Qt::DisplayRole).toString(), u"Fix login"_s);
    EXPECT_EQ(first.data(TaskListModel::titleRole).toString(), u"Fix login"_s);
    EXPECT_EQ(first.data(TaskListModel::taskIdRole).toString(), u"t1"_s);
    EXPECT_EQ(first.data(TaskListModel::identifierRole).toString(), u"COR-12"_s);
    EXPECT_EQ(first.data(TaskListModel::statusRole).toInt(), int(Status::stopped));
    // The order is fixed: repository, goal, executor. Hiding the repository, as the end of this
    // test does, drops the first item and leaves the other two in place.
    EXPECT_EQ(first.data(TaskListModel::metaItemsRole).toStringList(),
              (QStringList{u"acme/app"_s, u"Launch"_s, u"Corvane"_s}));
    // Validity is checked instead of the number, because toInt() on an invalid variant gives 0 and
    // that would look like an ordinary value.
    EXPECT_FALSE(first.data(TaskListModel::groupRole).isValid());
    EXPECT_EQ(model.index(2).data(TaskListModel::identifierRole).toString(), QString());

    setContent(model, tasks, Filter::failed, QString(), false);
    EXPECT_EQ(model.index(1).data(TaskListModel::metaItemsRole).toStringList(),
              (QStringList{u"Launch"_s, u"Corvane"_s}));
}

// Counts the signals of one model from the moment it is built. Build it after the first
// setContent, or the signals of filling the model are counted too.
struct Signals {
    explicit Signals(TaskListModel &model)
        : reset(&model, &QAbstractItemModel::modelReset), changed(&model, &QAbstractItemModel::dataChanged),
          inserted(&model, &QAbstractItemModel::rowsInserted), removed(&model, &QAbstractItemModel::rowsRemoved)
    {
    }

    // The first and last row of every dataChanged signal.
    QList<std::pair<int, int>> changedRanges() const
    {
        // QSignalSpy keeps each emission as a list of variants. For dataChanged, the first two are
        // the top left and bottom right index, both inclusive, so a change to row 2 alone reads as
        // {2, 2}.
        QList<std::pair<int, int>> ranges;
        for (const QList<QVariant> &arguments : changed)
            ranges.append({arguments[0].toModelIndex().row(), arguments[1].toModelIndex().row()});
        return ranges;
    }

    QSignalSpy reset;
    QSignalSpy changed;
    QSignalSpy inserted;
    QSignalSpy removed;
};

TEST(TaskListModelTest, TheSameRowsUpdateInPlaceWithoutAReset)
{
    struct Case {
        std::string name;
        Filter mode;
        bool showRepository;
        int changedTask; // index into the sample list, or -1
        QList<std::pair<int, int>> ranges;
    };
    // Ranges are in rows, not in positions of the sample list. Under the Failed header, sample 1
    // sits at row 2 (header 0, stopped 1, failed 2), while in the all mode sample 2 is row 2
    // because nothing stands above the tasks.
    const QList<Case> cases{
        {"nothing changed", Filter::all, true, -1, {}},
        {"one title changed", Filter::all, true, 2, {{2, 2}}},
        {"a grouped row changed", Filter::failed, true, 1, {{2, 2}}},
        // Every row's second line changes: one signal over the run.
        {"repositories hidden", Filter::all, false, -1, {{0, 5}}},
    };
    for (const Case &c : cases) {
        const QList<TaskDTO> tasks = sampleTasks();
        TaskListModel model;
        setContent(model, tasks, c.mode);
        const QStringList before = layoutOf(model);

        // The change is made on a copy, so the original list still supplies the id used at the end
        // to look the renamed task up.
        QList<TaskDTO> next = tasks;
        if (c.changedTask >= 0)
            next[c.changedTask].title = u"Renamed"_s;
        // The first content was set with repositories shown. A case with showRepository false
        // therefore changes the meta items of all six rows without touching a record.
        Signals spy(model);
        setContent(model, next, c.mode, QString(), c.showRepository);

        EXPECT_EQ(spy.reset.count(), 0) << c.name;
        EXPECT_EQ(spy.inserted.count() + spy.removed.count(), 0) << c.name;
        EXPECT_EQ(spy.changedRanges(), c.ranges) << c.name;
        EXPECT_EQ(layoutOf(model), before) << c.name;
        if (c.changedTask >= 0) {
            EXPECT_EQ(model.taskAt(model.rowOfTask(tasks[c.changedTask].id))->title, u"Renamed"_s) << c.name;
        }
    }
}

// What a view saw of one change, as text: "-first..last" for removed rows,
// "+first..last" for inserted ones, "~first..last" for changed ones, in the
// order signalled, or "reset".
struct ChangeLog : QObject {
    // One list for all signal kinds keeps their relative order, which separate spies would lose.
    // The log itself is the context object of the connections, so they end when it is destroyed.
    explicit ChangeLog(TaskListModel &model)
    {
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int last) { add(u"-"_s, first, last); });
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { add(u"+"_s, first, last); });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &first, const QModelIndex &last) { add(u"~"_s, first.row(), last.row()); });
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { entries.append(u"reset"_s); });
    }
    // Both ends are inclusive, so a single row is written with the same number twice: "-4..4" is
    // row 4 alone.
    void add(const QString &kind, int first, int last)
    {
        entries.append(kind + QString::number(first) + u".."_s + QString::number(last));
    }
    QStringList entries;
};

TEST(TaskListModelTest, RowsThatComeAndGoAreInsertedAndRemovedInOrder)
{
    const QList<TaskDTO> tasks = sampleTasks();
    const QList<TaskDTO> failing{tasks[0], tasks[1]};
    QList<TaskDTO> renamed = tasks.mid(1);
    renamed[1].title = u"Renamed"_s; // "ready", row 1 after the first row left
    struct Case {
        std::string name;
        QList<TaskDTO> first;
        Filter firstMode;
        QList<TaskDTO> second;
        Filter secondMode;
        QStringList signalled;
        QStringList rows;
    };
    // Row numbers are those valid at the moment of each signal. Removals come first and from the
    // bottom up, so "-4..4" leaves row 1 where it was for "-1..1". Insertions follow from the top
    // down in final numbering: "+0..0" pushes two rows to 1 and 2, and the last one lands at 3.
    // Changes come last, also in final numbering. When two rows trade places, "stopped" stays
    // while "failed" leaves row 1 and returns at row 0. Going from or to an empty list is a reset.
    const QList<Case> cases{
        {"a row fewer", tasks, Filter::all, tasks.mid(1), Filter::all, {u"-0..0"_s},
         {u"failed"_s, u"ready"_s, u"working"_s, u"todo"_s, u"archived"_s}},
        {"two rows fewer apart", tasks, Filter::all, {tasks[0], tasks[2], tasks[3], tasks[5]}, Filter::all,
         {u"-4..4"_s, u"-1..1"_s}, {u"stopped"_s, u"ready"_s, u"working"_s, u"archived"_s}},
        {"a row more", failing, Filter::all, failing + QList<TaskDTO>{tasks[2]}, Filter::all, {u"+2..2"_s},
         {u"stopped"_s, u"failed"_s, u"ready"_s}},
        {"rows more at both ends", {tasks[1], tasks[2]}, Filter::all, tasks.mid(0, 4), Filter::all,
         {u"+0..0"_s, u"+3..3"_s}, {u"stopped"_s, u"failed"_s, u"ready"_s, u"working"_s}},
        {"a row fewer and another changed", tasks, Filter::all, renamed, Filter::all, {u"-0..0"_s, u"~1..1"_s},
         {u"failed"_s, u"ready"_s, u"working"_s, u"todo"_s, u"archived"_s}},
        {"two rows trading places", failing, Filter::all, {tasks[1], tasks[0]}, Filter::all,
         {u"-1..1"_s, u"+0..0"_s}, {u"failed"_s, u"stopped"_s}},
        // The same tasks in the same order, now under a header.
        {"the same tasks grouped", failing, Filter::all, failing, Filter::failed, {u"+0..0"_s},
         {u"[Failed 2]"_s, u"stopped"_s, u"failed"_s}},
        {"the same tasks without their header", failing, Filter::failed, failing, Filter::all, {u"-0..0"_s},
         {u"stopped"_s, u"failed"_s}},
        // The header stays and says how many rows it heads now.
        {"a grouped row fewer", failing, Filter::failed, {tasks[1]}, Filter::failed, {u"-1..1"_s, u"~0..0"_s},
         {u"[Failed 1]"_s, u"failed"_s}},
        {"from nothing", {}, Filter::all, failing, Filter::all, {u"reset"_s}, {u"stopped"_s, u"failed"_s}},
        {"to nothing", failing, Filter::all, {}, Filter::all, {u"reset"_s}, {}},
    };
    for (const Case &c : cases) {
        TaskListModel model;
        // The lists go in as they are, without filteredTasks, so a case can give an order of its
        // own such as the two swapped tasks.
        model.setContent(c.first, c.firstMode, true, std::nullopt);
        ChangeLog log(model);
        model.setContent(c.second, c.secondMode, true, std::nullopt);
        EXPECT_EQ(log.entries, c.signalled) << c.name;
        EXPECT_EQ(layoutOf(model), c.rows) << c.name;
        // Headers are not tasks: the grouped case has three rows but a taskCount() of 2.
        EXPECT_EQ(model.taskCount(), c.second.size()) << c.name;
        for (const QString &id : idsOf(c.second))
            EXPECT_EQ(model.taskAt(model.rowOfTask(id))->id, id) << c.name;
    }
}

TEST(TaskListModelTest, AChangeOfMostRowsResetsOnce)
{
    // Every other one of many rows leaving is more runs than a view handles
    // well one by one.
    QList<TaskDTO> many;
    // Removing the odd positions makes separate runs of one row each, two more than the limit.
    // With a limit of 8, this would be 20 tasks and 10 runs. The size follows the constant, so the
    // test still crosses the limit if that value changes.
    for (int i = 0; i < 2 * int(TaskListModel::maximumChangeRuns) + 4; ++i)
        many.append(task(u"t"_s + QString::number(i), Status::todo, u"2025-05-01T09:00:00Z"_s));
    QList<TaskDTO> everyOther;
    for (qsizetype i = 0; i < many.size(); i += 2)
        everyOther.append(many[i]);

    TaskListModel model;
    model.setContent(many, Filter::all, true, std::nullopt);
    ChangeLog log(model);
    model.setContent(everyOther, Filter::all, true, std::nullopt);
    // The reset has to stand alone: removal signals before it would make a view do the work twice.
    EXPECT_EQ(log.entries, QStringList{u"reset"_s});
    EXPECT_EQ(model.taskIDs(), idsOf(everyOther));
}

TEST(TaskListModelTest, RowsReferToTheSharedListByPosition)
{
    // The tasks in list order, shown in another order and only some of them.
    const QList<TaskDTO> tasks = sampleTasks();
    TaskListModel model;
    model.setContent(tasks, QList<qsizetype>{4, 0, 2}, Filter::all, false, std::nullopt);
    EXPECT_EQ(model.taskIDs(), (QStringList{u"todo"_s, u"stopped"_s, u"ready"_s}));
    EXPECT_EQ(model.index(1).data(TaskListModel::metaItemsRole).toStringList(), QStringList{u"Corvane"_s});

    ChangeLog log(model);
    QList<TaskDTO> next = tasks;
    // Position 0 is "stopped", which is shown at row 1, so the signal names row 1 and not row 0.
    next[0].title = u"Renamed"_s;
    model.setContent(next, QList<qsizetype>{4, 0, 2}, Filter::all, false, std::nullopt);
    EXPECT_EQ(log.entries, QStringList{u"~1..1"_s});
    EXPECT_EQ(model.index(1).data(TaskListModel::titleRole).toString(), u"Renamed"_s);
}

TEST(TaskListModelTest, RowsTakenWithTheIndexsRevisionsChangeAsTheirRecordsDo)
{
    const QList<TaskDTO> tasks = sampleTasks();
    QList<TaskDTO> renamed = tasks;
    renamed[2].title = u"Renamed"_s;
    // Without its first record the list starts at "failed", so position 2 is now the working task.
    // One update then removes a row and changes another.
    QList<TaskDTO> fewerAndRenamed = tasks.mid(1);
    fewerAndRenamed[2].status = Status::done;
    const QList<std::pair<std::string, QList<TaskDTO>>> cases{
        {"the same list", tasks},
        {"one task changed in place", renamed},
        {"a task fewer and another changed", fewerAndRenamed},
    };
    for (const auto &[name, next] : cases) {
        // Through the index, with its revisions, and with the records alone:
        // the same signals.
        QStringList signalled[2];
        // The flag is also the index into the array of logs: true fills slot 1 and false fills
        // slot 0.
        for (const bool withRevisions : {true, false}) {
            TaskListIndex index;
            index.update(tasks);
            TaskListModel model;
            // Tasks, visible positions and revisions are read from the index on each call, so the
            // three describe the same state. An empty list of revisions leaves the model with the
            // records alone to tell what changed.
            const auto show = [&] {
                model.setContent(index.tasks(), index.visibleTasks(Filter::all, QString()), Filter::all, true,
                                 std::nullopt, TaskListModel::Transition::rowChanges,
                                 withRevisions ? index.revisions() : QList<quint64>());
            };
            show();
            ChangeLog log(model);
            index.update(next);
            show();
            signalled[withRevisions] = log.entries;
            EXPECT_EQ(model.taskIDs(), idsOf(taskListContent::filteredTasks(next, Filter::all, QString()))) << name;
        }
        // Revisions may save comparisons but must not alter what a view is told.
        EXPECT_EQ(signalled[true], signalled[false]) << name;
        // Two empty logs would also be equal. This pins down that the unchanged list is silent and
        // that the other two cases do signal something.
        EXPECT_EQ(signalled[true].isEmpty(), name == "the same list") << name;
    }
}

TEST(TaskListModelTest, ShownTaskTouchesOnlyTheRowsItLeavesAndEnters)
{
    TaskListModel model;
    setContent(model, sampleTasks(), Filter::all);
    // All rows are scanned, so a row that wrongly stays marked after the shown task moved on is
    // caught.
    const auto shownRows = [&] {
        QList<int> rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.index(row).data(TaskListModel::isShownRole).toBool())
                rows.append(row);
        }
        return rows;
    };

    struct Step {
        std::optional<QString> shown;
        QList<std::pair<int, int>> ranges;
        QList<int> shownRows;
    };
    const QList<Step> steps{
        {u"ready"_s, {{2, 2}}, {2}},
        {u"todo"_s, {{2, 2}, {4, 4}}, {4}},
        {u"todo"_s, {}, {4}},
        {u"not-listed"_s, {{4, 4}}, {}},
        {u"failed"_s, {{1, 1}}, {1}},
        {std::nullopt, {{1, 1}}, {}},
    };
    for (const Step &step : steps) {
        Signals spy(model);
        model.setShownTaskID(step.shown);
        EXPECT_EQ(spy.changedRanges(), step.ranges) << step.shown.value_or(u"none"_s).toStdString();
        // The third argument lists the changed roles. Naming just isShownRole tells a view that
        // the texts of the row are still good.
        for (const QList<QVariant> &arguments : spy.changed)
            EXPECT_EQ(arguments[2].value<QList<int>>(), QList<int>{TaskListModel::isShownRole});
        EXPECT_EQ(shownRows(), step.shownRows) << step.shown.value_or(u"none"_s).toStdString();
        EXPECT_EQ(spy.reset.count(), 0);
    }

    // The shown task stays shown across new content.
    model.setShownTaskID(u"todo"_s);
    setContent(model, sampleTasks(), Filter::working);
    EXPECT_EQ(shownRows(), QList<int>{model.rowOfTask(u"todo"_s)});
}

TEST(TaskListModelTest, FindsTasksByRowAndRowsByTask)
{
    TaskListModel model;
    setContent(model, sampleTasks(), Filter::failed);
    EXPECT_EQ(model.taskIDs(), (QStringList{u"stopped"_s, u"failed"_s}));
    // Row numbers count the header, so the first task is at row 1. A task filtered out of the
    // content gives -1.
    EXPECT_EQ(model.rowOfTask(u"stopped"_s), 1);
    EXPECT_EQ(model.rowOfTask(u"failed"_s), 2);
    EXPECT_EQ(model.rowOfTask(u"ready"_s), -1);
    // The header row has no task. Rows past the end and negative rows give null as well, so a
    // caller can pass any row and test the pointer.
    EXPECT_EQ(model.taskAt(0), nullptr);
    ASSERT_NE(model.taskAt(2), nullptr);
    EXPECT_EQ(model.taskAt(2)->id, u"failed"_s);
    EXPECT_EQ(model.taskAt(3), nullptr);
    EXPECT_EQ(model.taskAt(-1), nullptr);
    EXPECT_EQ(model.rowKind(0), Kind::section);
    EXPECT_EQ(model.rowKind(1), Kind::task);

    setContent(model, sampleTasks(), Filter::all, u"todo"_s);
    EXPECT_EQ(model.taskIDs(), QStringList{u"todo"_s});
    EXPECT_EQ(model.rowOfTask(u"todo"_s), 0);
    EXPECT_EQ(model.rowOfTask(u"failed"_s), -1);
}

} // namespace
