/*
 * Drives the route from the task list into the ship-together sheet with real mouse clicks and
 * scripted HTTP replies, and checks both ways out of it. Each test serves three tasks, selects t-1
 * and then t-3, and presses the header button, which posts the selected ids as a new release.
 * Leaving through "Done" must shrink the selection and fetch the list once more, while leaving
 * through Cancel must keep both and post a cancel for the release. Request counts are compared
 * with a baseline taken just before the closing click.
 */
#include "../../tasks/ui/TasksViewTestSupport.h"
#include "../ReleaseTestSupport.h"

#include "features/releases/ui/ShipTogetherSheet.h"
#include "features/tasks/ui/TaskListHeader.h"
#include "features/tasks/ui/TaskListView.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QTest>

namespace corvane::testing {
namespace {

class ShipTogetherEntryTest : public TasksViewTest {
protected:
    // Newest first, with a task that is still working between the two ready ones. The tests click
    // t-1 before t-3, so click order and list order differ and the posted order shows which one
    // was used.
    static QList<ListedTask> listed()
    {
        return {
            ListedTask{.id = u"t-3"_s, .title = u"Show the delivery window"_s, .status = u"ready_for_review"_s,
                       .createdAt = u"2026-12-03T09:00:00Z"_s},
            ListedTask{.id = u"t-2"_s, .title = u"Add offline mode"_s, .status = u"working"_s,
                       .createdAt = u"2026-12-02T09:00:00Z"_s},
            ListedTask{.id = u"t-1"_s, .title = u"Fix timezone drift"_s, .status = u"ready_for_review"_s,
                       .createdAt = u"2026-12-01T09:00:00Z"_s},
        };
    }

    // Clicks the middle of a task's row, on the viewport because visualRect() answers in viewport
    // coordinates. A failed ASSERT_TRUE returns from this helper only and the calling test runs
    // on.
    void clickRow(const QString &taskID, Qt::KeyboardModifiers modifiers = {})
    {
        TaskListView *list = view->listView();
        const QRect rect = list->visualRect(view->listModel()->index(view->listModel()->rowOfTask(taskID)));
        ASSERT_TRUE(rect.isValid()) << qPrintable(taskID);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }
};

// The entry presents the sheet with the selected ready-for-review tasks in
// list order; "Done" closes it, goes back to the single selection and
// refreshes the list through the real view model.
TEST_F(ShipTogetherEntryTest, TheEntryOpensTheSheetAndDoneRefreshesTheList)
{
    serveTasks(listed());
    // The release is already finished in the first reply, so the sheet can reach its "Done" button
    // without a script for later reads.
    QJsonObject shipped = releaseBatchObject(u"rel_9"_s, u"succeeded"_s);
    serve("POST", "/api/v1/releases", releaseBatchReply(shipped));
    start();
    TasksView &screen = showLoaded();
    ASSERT_TRUE(eventually([&] { return screen.listModel()->rowOfTask(u"t-1"_s) >= 0; }));
    QAbstractButton *entry = screen.header()->shipTogetherButton();
    EXPECT_FALSE(entry->isVisible());

    // The plain click makes t-1 the sole selection; the Ctrl click then adds t-3 to it.
    clickRow(u"t-1"_s);
    clickRow(u"t-3"_s, Qt::ControlModifier);
    ASSERT_EQ(screen.selectedTaskIDs(), (QSet<QString>{u"t-1"_s, u"t-3"_s}));
    ASSERT_TRUE(entry->isVisible());
    ASSERT_TRUE(entry->isEnabled());
    entry->click();

    EXPECT_TRUE(screen.isShipTogetherPresented());
    ShipTogetherSheet *sheet = screen.shipTogetherSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(eventually([&] { return countOf("POST", "/api/v1/releases") == 1; }));
    // The ids were clicked as t-1, t-3 but must be sent as t-3, t-1, the order of the rows.
    EXPECT_EQ(requestsTo("POST", "/api/v1/releases").constFirst().body, R"({"taskIds":["t-3","t-1"]})");

    ASSERT_TRUE(eventually([&] { return sheet->body()->findChild<QAbstractButton *>(u"doneButton"_s) != nullptr; }));
    // Both values are read before the click, since "Done" changes them. If the screen shows t-3,
    // the selection must shrink from {t-1, t-3} to {t-3}; with nothing shown it must be empty.
    const qsizetype listsBefore = listRequests();
    const std::optional<QString> shown = screen.selection();
    sheet->body()->findChild<QAbstractButton *>(u"doneButton"_s)->click();

    EXPECT_FALSE(screen.isShipTogetherPresented());
    EXPECT_EQ(screen.shipTogetherSheet(), nullptr);
    EXPECT_EQ(screen.selectedTaskIDs(), shown ? QSet<QString>{*shown} : QSet<QString>{});
    ASSERT_TRUE(eventually([&] { return listRequests() == listsBefore + 1; }));
    EXPECT_TRUE(eventually([&] { return !viewModel().isLoading(); }));
    // Closing a finished release must not also ask the service to cancel it.
    EXPECT_EQ(countOf("POST", "/api/v1/releases/rel_9/cancel"), 0);
}

// Cancel closes the sheet and leaves the selection and the list as they were.
TEST_F(ShipTogetherEntryTest, CancelClosesTheSheetWithoutRefreshing)
{
    serveTasks(listed());
    // The batch is still validating when the sheet closes, so this time a cancel request is
    // expected.
    serve("POST", "/api/v1/releases", releaseBatchReply(u"rel_9"_s, u"validating"_s));
    serve("POST", "/api/v1/releases/rel_9/cancel", releaseBatchReply(u"rel_9"_s, u"cancelled"_s));
    start();
    TasksView &screen = showLoaded();
    ASSERT_TRUE(eventually([&] { return screen.listModel()->rowOfTask(u"t-1"_s) >= 0; }));
    clickRow(u"t-1"_s);
    clickRow(u"t-3"_s, Qt::ControlModifier);
    screen.header()->shipTogetherButton()->click();
    ShipTogetherSheet *sheet = screen.shipTogetherSheet();
    ASSERT_NE(sheet, nullptr);
    // The cancel path contains rel_9, an id that comes from the reply to the POST, so the click
    // has to wait for that reply.
    ASSERT_TRUE(eventually([&] { return !sheet->model().isLoading(); }));
    const qsizetype listsBefore = listRequests();

    sheet->cancelButton()->click();
    EXPECT_FALSE(screen.isShipTogetherPresented());
    EXPECT_EQ(screen.shipTogetherSheet(), nullptr);
    EXPECT_EQ(screen.selectedTaskIDs(), (QSet<QString>{u"t-1"_s, u"t-3"_s}));
    ASSERT_TRUE(eventually([&] { return countOf("POST", "/api/v1/releases/rel_9/cancel") == 1; }));
    // Checked only after the cancel request has arrived, which gives a stray refresh time to show
    // up in the count.
    EXPECT_EQ(listRequests(), listsBefore);
}

} // namespace
} // namespace corvane::testing
