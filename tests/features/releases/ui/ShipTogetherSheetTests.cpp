/*
 * Drives the sheet the way a user does: opens it over scripted service replies, presses its
 * buttons or keys, then checks what it shows and which requests it sent. A test scripts the
 * replies, opens the sheet and waits in settled() until the model's loading, shipping and
 * resolving flags are clear. To look at a state in between, it scripts a held() reply, whose 400
 * ms delay leaves room for checks before the answer lands. Requests and finishedCount belong to
 * the fixture and add up over a test, so table cases that expect a cancel compare with a count
 * taken beforehand.
 */
#include "ShipTogetherSheetTestSupport.h"

#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>

#include <functional>

namespace corvane::testing {
namespace {

// Reads the first ElidedLabel under each widget. A widget without one adds nothing, so a row that
// lost its title makes the list shorter and fails the comparison instead of crashing.
QStringList texts(const QList<QWidget *> &widgets)
{
    QStringList shown;
    for (QWidget *widget : widgets) {
        if (auto *label = widget->findChild<ElidedLabel *>())
            shown.append(label->text());
    }
    return shown;
}

TEST_F(ShipTogetherSheetTest, OpensPreparingWithTheHandedTasksAndCancelDisabled)
{
    // Scripted before the sheet opens, since a request without a script is answered with 404. The
    // hold keeps the create under way while the preparing state is checked.
    script("POST", "/api/v1/releases", held(readyBatch()));
    open();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(texts(rows(u"includedTask"_s)),
              (QStringList{u"Fix timezone drift"_s, u"Show the delivery window"_s, u"Copy the order number"_s}));
    auto *progress = find<QLabel>(u"progressText"_s);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->text(), ShipTogetherModel::preparingText);
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());

    // From here the event loop has run until the create was answered, so widgets looked up earlier
    // are not reused; the labels are found again by name.
    ASSERT_TRUE(settled());
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());
    ASSERT_NE(find<QLabel>(u"statusTitle"_s), nullptr);
    EXPECT_EQ(find<QLabel>(u"statusTitle"_s)->text(), u"Ready to ship"_s);
    EXPECT_EQ(find<QLabel>(u"checksText"_s)->text(), u"Combined checks passed"_s);
    EXPECT_EQ(countOf("POST", "/api/v1/releases"), 1);
}

TEST_F(ShipTogetherSheetTest, ScalesItsSizesWithTheLayoutToHalfPoints)
{
    // The expected sizes are the sizes at scale 1.0 times the scale: 520 * 0.9 = 468 and 700 * 0.9
    // = 630. The padding is rounded to a half point first, 24 * 0.9 = 21.6 to 21.5, and shows up
    // as 22 in the layout's whole-number margin.
    const struct {
        double scale;
        int minimumWidth, maximumWidth, padding;
    } cases[] = {
        {0.9, 468, 630, 22},  // 21.6 is 21.5 to the half point
        {1.0, 520, 700, 24},
        {1.25, 650, 875, 30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scale);
        script("POST", "/api/v1/releases", readyBatch());
        open(sampleTasks(), c.scale);
        ASSERT_TRUE(settled());
        EXPECT_EQ(sheet->minimumWidth(), c.minimumWidth);
        EXPECT_EQ(sheet->maximumWidth(), c.maximumWidth);
        EXPECT_EQ(sheet->layout()->contentsMargins().left(), c.padding);
        // open() builds the new sheet before its assignment drops the old one, so without this
        // reset two sheets would exist at once.
        sheet.reset();
    }
}

// Each busy flag, reached by the press that sets it, disables what the sheet
// says it disables; Cancel (and so Escape) waits for a ship or a read, never
// for a resolution.
TEST_F(ShipTogetherSheetTest, EnablesTheControlsByTheBusyFlags)
{
    // What one button must show while the request is under way. Being busy does not imply being
    // disabled: checkAgainButton changes its title to "Checking…" and stays enabled.
    struct Control {
        const char *name;
        QString title;
        bool enabled;
    };
    // A case opens on the batch in shown, scripts answer for the method and path that the press
    // triggers, and clicks the button named by press. The entries in during and cancelEnabled are
    // then checked before that answer arrives.
    const struct {
        const char *name;
        QJsonObject shown;
        QByteArray method;
        QByteArray path;
        QJsonObject answer;
        const char *press;
        QList<Control> during;
        bool cancelEnabled;
    } cases[] = {
        {"shipping",
         readyBatch(),
         "POST",
         "/api/v1/releases/rel_1/ship",
         readyBatch(),
         "shipButton",
         {{"shipButton", u"Shipping…"_s, false}},
         false},
        {"checking again",
         sampleBatch(u"validating"_s),
         "GET",
         "/api/v1/releases/rel_1",
         sampleBatch(u"validating"_s),
         "checkAgainButton",
         {{"checkAgainButton", u"Checking…"_s, true}},
         false},
        {"resolving",
         conflictBatch(),
         "POST",
         "/api/v1/releases/rel_1/resolve",
         conflictBatch(u"succeeded"_s),
         "resolveButton",
         {{"resolveButton", u"Resolving…"_s, false},
          {"removeMenuButton", ShipTogetherModel::removeMenuTitle, false},
          {"reviewConflictsButton", ShipTogetherModel::reviewConflictsTitle, true}},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        openWith(c.shown);
        ASSERT_NE(find(QString::fromLatin1(c.press)), nullptr);
        EXPECT_TRUE(find(QString::fromLatin1(c.press))->isEnabled());
        // Scripted between opening and clicking, and held, so that the checks below run while the
        // busy flag is set. An immediate reply could clear the flag first.
        script(c.method, c.path, held(c.answer));
        find(QString::fromLatin1(c.press))->click();

        for (const Control &control : c.during) {
            SCOPED_TRACE(control.name);
            // Looked up after the click, so the check holds whether the sheet changes its buttons
            // in place or builds new ones.
            QAbstractButton *button = find(QString::fromLatin1(control.name));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), control.title);
            EXPECT_EQ(button->isEnabled(), control.enabled);
        }
        EXPECT_EQ(sheet->cancelButton()->isEnabled(), c.cancelEnabled);
        // With Cancel enabled, Escape would close the sheet, so the check below does not apply.
        // The held reply is still on its way here; TearDown waits for it before the network
        // objects go.
        if (c.cancelEnabled) {
            sheet.reset();
            continue;
        }
        QTest::keyClick(sheet.get(), Qt::Key_Escape);
        EXPECT_TRUE(sheet->isVisible()) << "Escape waits like Cancel";
        ASSERT_TRUE(settled());
        EXPECT_TRUE(sheet->cancelButton()->isEnabled());
        // Checked after the read or ship has ended, so an Escape that was merely put off until
        // then would be noticed too.
        EXPECT_EQ(countOf("POST", "/api/v1/releases/rel_1/cancel"), 0);
        sheet.reset();
    }
}

TEST_F(ShipTogetherSheetTest, RemoveIsGoneWhileTheBatchIsRecreated)
{
    openWith(conflictBatch());
    QList<QAbstractButton *> removes = sheet->body()->findChildren<QAbstractButton *>(u"removeTaskButton"_s);
    // The conflict names t1 and t2 out of the three tasks. Removing one leaves two, which is still
    // enough for a batch, so the buttons are offered and the caption about keeping two is absent.
    ASSERT_EQ(removes.size(), 2) << "one per involved task, with three included";
    EXPECT_EQ(find<QLabel>(u"keepTwoTasksCaption"_s), nullptr);

    script("POST", "/api/v1/releases/rel_1/cancel", sampleBatch(u"cancelled"_s));
    QJsonObject recreated = withChecks(sampleBatch(u"validating"_s, u"rel_2"_s), false);
    // The cancel of rel_1 is answered at once and the create that follows it is held. This
    // stretches the moment between the two batches so that the sheet can be examined in it.
    script("POST", "/api/v1/releases", held(recreated));
    // Removes t1, leaving t2 and t3. The pointers in removes must not be used after this click, as
    // the sheet no longer has these buttons in its body.
    removes.first()->click();

    // The old batch stays on screen while the new one is prepared.
    EXPECT_EQ(texts(rows(u"includedTask"_s)), (QStringList{u"Show the delivery window"_s, u"Copy the order number"_s}));
    ASSERT_NE(find<QWidget>(u"conflictSection"_s), nullptr);
    EXPECT_TRUE(sheet->body()->findChildren<QAbstractButton *>(u"removeTaskButton"_s).isEmpty());
    ASSERT_NE(find<QLabel>(u"keepTwoTasksCaption"_s), nullptr);
    EXPECT_EQ(find<QLabel>(u"keepTwoTasksCaption"_s)->text(), ShipTogetherModel::keepTwoTasks);
    auto *menu = find<QPushButton>(u"removeMenuButton"_s);
    ASSERT_NE(menu, nullptr);
    // The menu is a second way to remove a task, so its entries have to be off as well; otherwise
    // a batch of two could still shrink to one.
    for (QAction *entry : menu->menu()->actions())
        EXPECT_FALSE(entry->isEnabled()) << entry->text().toStdString();
    EXPECT_EQ(find<QLabel>(u"progressText"_s)->text(), ShipTogetherModel::updatingText);

    ASSERT_TRUE(settled());
    EXPECT_EQ(find<QLabel>(u"statusTitle"_s)->text(), u"Validating combined change"_s);
    const RecordedRequest created = service.requests().last();
    // The create is the last request, after the cancel, and lists the remaining tasks in their old
    // order. The body is compared as exact text, so key spelling, order and spacing count.
    EXPECT_EQ(created.body, R"({"taskIds":["t2","t3"]})");
}

// Escape is the Cancel button: a batch that has not shipped is cancelled on
// the service and the sheet closes without waiting; a shipped one is left be.
TEST_F(ShipTogetherSheetTest, EscapeCancelsAndClosesWithoutFinishing)
{
    const struct {
        const char *name;
        QJsonObject batch;
        // Number of cancel requests this case adds: one for a batch still open, none for a shipped
        // one.
        qsizetype cancels;
    } cases[] = {
        {"ready", readyBatch(), 1},
        {"in conflict", conflictBatch(), 1},
        {"shipped", sampleBatch(u"succeeded"_s), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = countOf("POST", "/api/v1/releases/rel_1/cancel");
        script("POST", "/api/v1/releases/rel_1/cancel", sampleBatch(u"cancelled"_s));
        openWith(c.batch);
        QTest::keyClick(sheet.get(), Qt::Key_Escape);
        // Checked straight after the key press, without running the event loop, which shows that
        // closing does not depend on the answer to the cancel.
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return countOf("POST", "/api/v1/releases/rel_1/cancel") == before + c.cancels; }, 5000));
        EXPECT_EQ(finishedCount, 0);
        sheet.reset();
    }
}

// While the conflict is being resolved, every way out of the sheet cancels
// the batch and closes it: Cancel, Escape, the window's close button and
// the app's Quit, whose Ctrl+Q the window under the sheet does not take
// while the sheet shows.
TEST_F(ShipTogetherSheetTest, EveryWayOutClosesAndCancelsWhileTheConflictIsResolved)
{
    // The app's window, with a Quit as the app's menus have it.
    QMainWindow window;
    QAction *quit = window.menuBar()->addMenu(u"&Corvane"_s)->addAction(u"Quit Corvane"_s);
    // Ctrl+Q by name: the test platform's theme binds no standard keys.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Application-wide, so the shortcut is not tied to the focus being in this window. The sheet
    // is window-modal over it, which is the situation the Ctrl+Q case needs.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);
    window.show();
    // open() passes this on when it builds a sheet, so it has to be set before the first
    // openWith().
    owner = &window;
    const struct {
        const char *name;
        // Performs one way out and nothing else; the checks after it are the same for the four
        // cases.
        std::function<void(ShipTogetherSheet &)> leave;
    } cases[] = {
        {"Cancel", [](ShipTogetherSheet &shown) { shown.cancelButton()->click(); }},
        {"Escape", [](ShipTogetherSheet &shown) { QTest::keyClick(&shown, Qt::Key_Escape); }},
        {"the close button", [](ShipTogetherSheet &shown) { shown.close(); }},
        {"Ctrl+Q",
         [](ShipTogetherSheet &shown) {
             // A shortcut is the active window's.
             shown.activateWindow();
             // An ASSERT inside a lambda returns from the lambda alone, so after a failure here
             // the loop goes on and its checks report that the sheet is still open.
             ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
             QTest::keyClick(&shown, Qt::Key_Q, Qt::ControlModifier);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Shown again for each case, because a way out that ends in closeAllWindows takes this
        // window with it.
        window.show();
        const qsizetype before = countOf("POST", "/api/v1/releases/rel_1/cancel");
        script("POST", "/api/v1/releases/rel_1/cancel", sampleBatch(u"cancelled"_s));
        openWith(conflictBatch());
        // The resolution stays queued: the sheet follows it until it leaves.
        script("POST", "/api/v1/releases/rel_1/resolve", held(conflictBatch(u"queued"_s)));
        // As the last script for its path this reply keeps answering, so the resolution does not
        // end by itself. The model's own waits end at once, which leaves the 400 ms hold to space
        // out the reads.
        script("GET", "/api/v1/releases/rel_1", held(conflictBatch(u"queued"_s)));
        find(u"resolveButton"_s)->click();
        // settled() is no use here: it waits for the resolving flag to clear, and the queued
        // replies keep that flag set.
        ASSERT_TRUE(QTest::qWaitFor([&] { return countOf("GET", "/api/v1/releases/rel_1") > 0; }, 5000));
        ASSERT_TRUE(sheet->model().isResolving());
        EXPECT_TRUE(sheet->cancelButton()->isEnabled());

        c.leave(*sheet);

        EXPECT_FALSE(sheet->isVisible());
        // Closing hides the sheet but does not destroy it. The fixture's unique_ptr still owns it,
        // so its model can be asked afterwards.
        EXPECT_TRUE(sheet->model().isClosed());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return countOf("POST", "/api/v1/releases/rel_1/cancel") == before + 1; }, 5000));
        EXPECT_EQ(finishedCount, 0);
        sheet.reset();
    }
    // The window is a local of this test and the fixture outlives it, so the pointer is cleared
    // before the window goes.
    owner = nullptr;
}

TEST_F(ShipTogetherSheetTest, CancelWithoutABatchClosesWithoutARequest)
{
    // The create fails, so the model has no batch and no details to show. The service's raw
    // two-line error must not reach the user; the sheet puts its own prepareFailed text there.
    script("POST", "/api/v1/releases", FakeReply::json(500, R"({"error":"upstream failed\n at x"})"));
    open();
    ASSERT_TRUE(settled());
    EXPECT_EQ(find<QWidget>(u"releaseDetails"_s), nullptr);
    ASSERT_NE(find<QLabel>(u"errorText"_s), nullptr);
    EXPECT_EQ(find<QLabel>(u"errorText"_s)->text(), ShipTogetherModel::prepareFailed);
    sheet->cancelButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    // The single request is the failed create. Without a batch there is no id to cancel, so the
    // button just closes the sheet.
    EXPECT_EQ(service.requests().size(), 1);
}

TEST_F(ShipTogetherSheetTest, AShipThatSucceedsFinishesOnceAndDoneFinishesAgain)
{
    openWith(readyBatch());
    QJsonObject shipped = sampleBatch(u"succeeded"_s);
    shipped.insert(u"productionPullRequestUrl"_s, u"https://github.com/acme/app/pull/900"_s);
    script("POST", "/api/v1/releases/rel_1/ship", shipped);
    find(u"shipButton"_s)->click();
    ASSERT_TRUE(settled());
    // The finished callback runs as soon as the ship succeeds, with the sheet still open, and once
    // more on Done. Whoever passes the callback must cope with two calls.
    EXPECT_EQ(finishedCount, 1);
    EXPECT_EQ(find<QLabel>(u"statusTitle"_s)->text(), u"Release shipped"_s);
    ASSERT_NE(find(u"releaseLink"_s), nullptr);
    find(u"releaseLink"_s)->click();
    EXPECT_EQ(urlOpener.urls, (QList<QUrl>{QUrl(u"https://github.com/acme/app/pull/900"_s)}));

    find(u"doneButton"_s)->click();
    EXPECT_EQ(finishedCount, 2);
    EXPECT_FALSE(sheet->isVisible());
}

// Only http and https addresses with a host become links; service text is
// shown as it stands, never read as markup.
TEST_F(ShipTogetherSheetTest, LinksOnlyWebAddressesAndShowsServiceTextAsPlainText)
{
    const struct {
        QString address;
        bool linked;
    } cases[] = {
        {u"https://preview.acme.example/rel_1"_s, true},
        {u"http://localhost:8080/preview"_s, true},
        {u"file:///etc/passwd"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"https://"_s, false},
        {u"not a url"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        QJsonObject failed = sampleBatch(u"failed"_s);
        failed.insert(u"previewUrl"_s, c.address);
        failed.insert(u"failureReason"_s, u"<b>Checks</b> failed on <a href=\"x\">main</a>"_s);
        openWith(failed);
        auto *reason = find<QLabel>(u"failureReason"_s);
        ASSERT_NE(reason, nullptr);
        // The text alone proves nothing, because text() returns the same string in either format.
        // QLabel's default format guesses from the content and would render these tags, so the
        // format is checked too.
        EXPECT_EQ(reason->textFormat(), Qt::PlainText);
        EXPECT_EQ(reason->text(), u"<b>Checks</b> failed on <a href=\"x\">main</a>"_s);
        ASSERT_NE(find(u"checkAgainButton"_s), nullptr);

        // The recorder is shared by the cases, so addresses opened in an earlier one are dropped
        // first.
        urlOpener.urls.clear();
        QAbstractButton *link = find(u"previewLink"_s);
        EXPECT_EQ(link != nullptr, c.linked);
        if (link) {
            link->click();
            EXPECT_EQ(urlOpener.urls, (QList<QUrl>{QUrl(c.address)}));
        }
        sheet.reset();
    }
}

TEST_F(ShipTogetherSheetTest, ShowsTheConflictFilesAndTheResolutionWhenAskedTo)
{
    openWith(conflictBatch());
    auto *toggle = find<QToolButton>(u"filesInvolvedToggle"_s);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), u"Files involved (2)"_s);
    EXPECT_EQ(find<QWidget>(u"conflictFiles"_s), nullptr);
    // The list starts closed. This button opens it, and the toggle further down closes it again,
    // so both act on the same state.
    find(u"reviewConflictsButton"_s)->click();
    ASSERT_NE(find<QWidget>(u"conflictFiles"_s), nullptr);
    QStringList files;
    for (ElidedLabel *path : find<QWidget>(u"conflictFiles"_s)->findChildren<ElidedLabel *>())
        files.append(path->text());
    EXPECT_EQ(files, (QStringList{u"src/delivery/estimate.ts"_s, u"src/checkout/ConfirmationPage.tsx"_s}));
    find(u"filesInvolvedToggle"_s)->click();
    EXPECT_EQ(find<QWidget>(u"conflictFiles"_s), nullptr);

    // Resolving: the line and no conflict section; then the resolved block.
    QJsonObject running = conflictBatch(u"running"_s);
    // Built from sampleBatch and not conflictBatch, so it carries no issues: once it arrives, the
    // resolved block can take the place of the conflict section.
    QJsonObject resolved = withChecks(sampleBatch(u"validating"_s), false);
    resolved.insert(u"resolution"_s, QJsonObject{{u"status"_s, u"succeeded"_s},
                                                  {u"summary"_s, u"Kept both changes."_s},
                                                  {u"files"_s, QJsonArray{u"src/delivery/estimate.ts"_s}}});
    // The resolve is answered with "running", which makes the model read the batch again, and that
    // read brings "succeeded". Both are held so that the resolving line stays up long enough to be
    // seen.
    script("POST", "/api/v1/releases/rel_1/resolve", held(running));
    script("GET", "/api/v1/releases/rel_1", held(resolved));
    find(u"resolveButton"_s)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return find<QWidget>(u"resolvingLine"_s) != nullptr; }, 5000));
    EXPECT_EQ(find<QWidget>(u"conflictSection"_s), nullptr);
    ASSERT_TRUE(settled());
    ASSERT_NE(find<QWidget>(u"resolvedBlock"_s), nullptr);
    EXPECT_EQ(find<QWidget>(u"resolutionDetails"_s), nullptr);
    find(u"viewResolutionButton"_s)->click();
    ASSERT_NE(find<QWidget>(u"resolutionDetails"_s), nullptr);
    EXPECT_EQ(find(u"viewResolutionButton"_s)->text(), u"Hide resolution"_s);
    // One read is enough: a resolution that has succeeded ends the polling.
    EXPECT_EQ(countOf("GET", "/api/v1/releases/rel_1"), 1);
}

} // namespace
} // namespace corvane::testing
