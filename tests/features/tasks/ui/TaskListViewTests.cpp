/*
 * Drives a list view on a real model with synthetic clicks and keys and checks which tasks become
 * current or selected. The shared setup fills the model with one section, a header in row 0 and
 * three tasks below it, and renders the view so that rows have positions to click. The rule behind
 * most of the tests is that the header row never becomes current and never joins a selection,
 * whichever key, click or drag reaches it. Results are compared by task id rather than by row.
 */
#include "ui/kit/KitTesting.h"

#include "features/tasks/TaskListModel.h"
#include "features/tasks/ui/TaskListView.h"
#include "features/tasks/ui/TaskRowDelegate.h"
#include "support/Printers.h"
#include "support/WidgetTesting.h"

#include <QItemSelectionModel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;

// The age counts minutes back from 09:59, padded to two digits: age 0 gives 09:59, age 3 gives
// 09:56 and age 55 gives 09:04. It has to stay within 0 to 59 to form a valid time. Both dates are
// equal, so ordering by either gives the same result.
TaskDTO makeTask(const QString &id, TaskStatus status, int age)
{
    TaskDTO task{.id = id, .title = u"Task "_s + id, .status = status};
    task.executor.type = ExecutorType::corvane;
    task.createdAt = u"2025-05-01T09:%1:00Z"_s.arg(59 - age, 2, 10, QChar(u'0'));
    task.updatedAt = task.createdAt;
    return task;
}

// A grouped mode puts a header row above its section: in mode working, one
// section holds the to-do and the working tasks.
class TaskListViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::useLook(ColorScheme::light);
        view.setModel(&model);
    }

    // Rows: 0 [Working 3], 1 w1, 2 w2, 3 w3.
    void showSection()
    {
        // The task ready for review does not belong to this mode and is filtered out, so four
        // tasks go in and three come out; the header makes four rows again.
        const QList<TaskDTO> tasks{makeTask(u"w1"_s, TaskStatus::working, 0), makeTask(u"w2"_s, TaskStatus::todo, 1),
                                   makeTask(u"w3"_s, TaskStatus::working, 2),
                                   makeTask(u"r1"_s, TaskStatus::readyForReview, 3)};
        model.setContent(taskListContent::filteredTasks(tasks, TaskListFilter::working, {}), TaskListFilter::working,
                         true, std::nullopt);
        // The tests address rows by number, so the layout is checked here first. A failed ASSERT
        // leaves only this helper, not the test that called it.
        ASSERT_EQ(model.rowCount(), 4);
        ASSERT_EQ(model.rowKind(0), TaskListModel::RowKind::section);
        testing::renderWidget(view, QSize(460, 400));
    }

    // Empty when there is no current row, as an invalid index yields no data.
    QString currentID() const { return view.currentIndex().data(TaskListModel::taskIdRole).toString(); }

    QStringList selectedIDs() const
    {
        QStringList ids;
        for (const QModelIndex &index : view.selectionModel()->selectedIndexes())
            ids.append(index.data(TaskListModel::taskIdRole).toString());
        // The selection model promises no particular order, so the ids are sorted to be comparable
        // with a fixed list.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // As the user does it: a plain click on the row.
    void makeCurrent(const QString &id)
    {
        // Besides making the row current, a plain click replaces the selection and sets the anchor
        // from which later Shift steps extend. Row positions are in viewport coordinates, so the
        // click goes to the viewport and not to the view.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, centreOfRow(model.rowOfTask(id)));
        ASSERT_EQ(currentID(), id);
    }

    QPoint centreOfRow(int row) const { return view.visualRect(model.index(row)).center(); }

    // Declared before the view, so the view is destroyed first and does not outlive its model.
    TaskListModel model;
    TaskListView view{CorvaneLayoutMetrics{}};
};

TEST_F(TaskListViewTest, IsSetUpForPaintedRowsAndMultiSelection)
{
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(view.verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    EXPECT_FALSE(view.viewport()->autoFillBackground());
    EXPECT_NE(qobject_cast<TaskRowDelegate *>(view.itemDelegate()), nullptr);
    EXPECT_EQ(view.rowDelegate(), view.itemDelegate());
}

TEST_F(TaskListViewTest, RowsFillTheWidthAtTheDelegatesHeights)
{
    showSection();
    const QRect header = view.visualRect(model.index(0));
    const QRect task = view.visualRect(model.index(1));
    EXPECT_EQ(header.height(), view.rowDelegate()->sectionRowHeight());
    EXPECT_EQ(task.height(), view.rowDelegate()->taskRowHeight());
    EXPECT_EQ(task.width(), view.viewport()->width());
    // The first task starts on the row of pixels right after the header's last one, without a gap.
    EXPECT_EQ(task.top(), header.bottom() + 1);
}

TEST_F(TaskListViewTest, KeysNeverMakeASectionRowCurrent)
{
    // The header lies directly above w1, so the cases moving up, left, home or a page up are those
    // that could run onto it.
    struct Case {
        const char *name;
        QString start;
        Qt::Key key;
        QString current;
    } const cases[] = {
        {"up from the first task stays", u"w1"_s, Qt::Key_Up, u"w1"_s},
        {"left from the first task stays", u"w1"_s, Qt::Key_Left, u"w1"_s},
        {"down", u"w1"_s, Qt::Key_Down, u"w2"_s},
        {"up", u"w3"_s, Qt::Key_Up, u"w2"_s},
        {"down from the last task stays", u"w3"_s, Qt::Key_Down, u"w3"_s},
        {"home goes to the first task", u"w3"_s, Qt::Key_Home, u"w1"_s},
        {"end", u"w1"_s, Qt::Key_End, u"w3"_s},
        {"page up ends on the first task", u"w3"_s, Qt::Key_PageUp, u"w1"_s},
        {"page down ends on the last task", u"w1"_s, Qt::Key_PageDown, u"w3"_s},
    };
    showSection();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh click in each round keeps the cases independent of where the previous key ended.
        makeCurrent(c.start);
        QTest::keyClick(&view, c.key);
        EXPECT_EQ(currentID(), c.current);
        EXPECT_EQ(model.rowKind(view.currentIndex().row()), TaskListModel::RowKind::task);
    }
}

TEST_F(TaskListViewTest, FirstKeyWithoutACurrentRowLandsOnATask)
{
    showSection();
    // Filling the model must leave no current row, or the key below would not be the first one.
    ASSERT_FALSE(view.currentIndex().isValid());
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(model.rowKind(view.currentIndex().row()), TaskListModel::RowKind::task);
}

TEST_F(TaskListViewTest, ShiftWithKeysExtendsTheSelectionOverTasksOnly)
{
    showSection();
    // This click makes w3 the anchor, so each Shift step up adds one more task above it.
    makeCurrent(u"w3"_s);
    QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(currentID(), u"w2"_s);
    EXPECT_EQ(selectedIDs(), (QStringList{u"w2"_s, u"w3"_s}));
    QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(selectedIDs(), (QStringList{u"w1"_s, u"w2"_s, u"w3"_s}));
    // Once more: nothing above w1 but the header, which never joins.
    QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(currentID(), u"w1"_s);
    EXPECT_EQ(selectedIDs(), (QStringList{u"w1"_s, u"w2"_s, u"w3"_s}));
    EXPECT_FALSE(view.selectionModel()->isSelected(model.index(0)));

    makeCurrent(u"w2"_s);
    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(selectedIDs(), (QStringList{u"w2"_s, u"w3"_s}));
    // The anchor is still w2, so the range swings round it: w3 drops out and w1 comes in, rather
    // than the selection growing to three tasks.
    QTest::keyClick(&view, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(currentID(), u"w1"_s);
    EXPECT_EQ(selectedIDs(), (QStringList{u"w1"_s, u"w2"_s}));
    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(currentID(), u"w1"_s);
    EXPECT_FALSE(view.selectionModel()->isSelected(model.index(0)));
}

TEST_F(TaskListViewTest, ClicksSelectTasksAndAClickOnASectionRowChangesNothing)
{
    showSection();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, centreOfRow(3));
    EXPECT_EQ(currentID(), u"w3"_s);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, centreOfRow(2));
    EXPECT_EQ(selectedIDs(), (QStringList{u"w2"_s, u"w3"_s}));
    EXPECT_EQ(currentID(), u"w2"_s);

    // On a task these would replace, extend and toggle the selection, so each modifier takes a
    // different path that the header has to stop.
    for (const Qt::KeyboardModifier modifier : {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier}) {
        SCOPED_TRACE(int(modifier));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifier, centreOfRow(0));
        EXPECT_EQ(currentID(), u"w2"_s);
        EXPECT_EQ(selectedIDs(), (QStringList{u"w2"_s, u"w3"_s}));
    }
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, centreOfRow(0));
    EXPECT_EQ(selectedIDs(), (QStringList{u"w2"_s, u"w3"_s}));

    // A drag that starts on the header selects nothing either.
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, centreOfRow(0));
    // Moving on to w1 with the button down would normally select it; since the press began on the
    // header, the earlier selection has to survive.
    QTest::mouseMove(view.viewport(), centreOfRow(1));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, centreOfRow(1));
    EXPECT_EQ(currentID(), u"w2"_s);
    EXPECT_EQ(selectedIDs(), (QStringList{u"w2"_s, u"w3"_s}));
}

} // namespace
} // namespace corvane
