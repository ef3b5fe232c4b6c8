/*
 * Exercises the dialog, menu and notice widgets as a user meets them: the tests send keys and
 * clicks to real widgets and read back signals, dialog results, geometry and grabbed pixels. The
 * fixture puts the light look in use before each test, and the tests that cover both looks switch
 * it themselves before they build their widgets. Colour checks go through shareNear, which turns a
 * grabbed image into a fraction to hold against a threshold. The dialogs and the menu are waited
 * for with an assertion after they are first shown, before keys are sent or pixels grabbed.
 */
#include "KitTesting.h"

#include "support/WidgetTesting.h"
#include "ui/kit/ConfirmationDialog.h"
#include "ui/kit/CorvaneMenus.h"
#include "ui/kit/NoticeStrip.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;

class KitDialogTest : public ::testing::Test {
protected:
    void SetUp() override { testing::useLook(ColorScheme::light); }
};

// The share of the image's pixels near the colour.
double shareNear(const QImage &image, const QColor &color, int tolerance = 40)
{
    qint64 near = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            near += testing::near(image.pixelColor(x, y), color, tolerance) ? 1 : 0;
    // The floor of 1 in the divisor lets an empty image give 0.0 instead of dividing by zero. With
    // 30 matching pixels in a 10 by 30 image the result is 30 / 300 = 0.1.
    return double(near) / double(std::max(1, image.width() * image.height()));
}

TEST_F(KitDialogTest, AProminentButtonIsNoDialogsDefaultUntilItsScreenMakesItOne)
{
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *field = new QLineEdit(&dialog);
    layout->addWidget(field);
    // Built without a parent and placed afterwards, as the screens build
    // their rows.
    auto *prominent = new ProminentButton(u"Create task"_s);
    layout->addWidget(prominent);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy pressed(prominent, &QPushButton::clicked);

    // QDialog can make an auto-default push button its default when it is shown, so the question
    // is asked after show().
    EXPECT_FALSE(prominent->isDefault());
    field->setFocus();
    // QLineEdit lets Return travel on to the dialog, which clicks its default button if it has
    // one.
    QTest::keyClick(field, Qt::Key_Return);
    // Having had the focus once makes it no default either.
    prominent->setFocus();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    // Covers both Return presses above: the one before the button had the focus and the one after.
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_TRUE(dialog.isVisible());

    prominent->setDefault(true);
    // The same key in the same field now clicks once, which shows that the zero above came from
    // the missing default and not from keys that never arrived.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 1);
}

TEST_F(KitDialogTest, AProminentButtonDropsItsSymbolWhenGivenNone)
{
    ProminentButton button(u"Complete project"_s);
    // The width without a symbol is the baseline: clearing the symbol has to come back to exactly
    // this, with no gap left for an icon.
    const int plain = button.sizeHint().width();
    button.setSymbol(u"arrow.triangle.2.circlepath"_s);
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_GT(button.sizeHint().width(), plain);
    button.setSymbol(QString());
    EXPECT_TRUE(button.icon().isNull());
    EXPECT_EQ(button.sizeHint().width(), plain);
}

TEST_F(KitDialogTest, AConfirmationIsSizedToItsTextWithCancelTheDefaultAndTheActionInRed)
{
    const QString longMessage = u"This revokes this computer, stops its background runner, and removes only its "
                                u"local Runner credential. ChatGPT stays connected. Existing Task and PR history is "
                                u"unchanged."_s;
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(testing::schemeName(scheme).toStdString());
        testing::useLook(scheme);
        // Declared before the dialogs that are given it, so that it is destroyed after them. A
        // parent that went first would try to delete children that live on the stack.
        QWidget window;
        window.resize(900, 600);
        window.show();
        ConfirmationDialog brief(u"Delete project?"_s, u"Its ideas and tasks stay."_s, u"Delete project"_s, 1.0,
                                 &window);
        ConfirmationDialog wordy(u"Disconnect Personal Runner?"_s, longMessage, u"Disconnect"_s, 1.0, &window);
        // The wordy dialog is opened last, so it is the one that should hold the focus in the
        // checks below.
        for (ConfirmationDialog *dialog : {&brief, &wordy}) {
            dialog->open();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        }
        EXPECT_EQ(wordy.text(), u"Disconnect Personal Runner?"_s);
        EXPECT_EQ(wordy.informativeText(), longMessage);
        EXPECT_EQ(wordy.windowModality(), Qt::WindowModal);

        // As wide as its text, up to a width that keeps the long sentence to
        // a few full lines, never a column of short ones.
        EXPECT_LT(brief.width(), wordy.width());
        const auto *message = wordy.findChild<QLabel *>(u"confirmationMessage"_s);
        ASSERT_NE(message, nullptr);
        // Integer division drops a started line: a label 50 high with a line spacing of 17 counts
        // as 2.
        const int lines = message->height() / message->fontMetrics().lineSpacing();
        EXPECT_LE(lines, 3);
        EXPECT_GE(message->width(), 380);

        // Cancel is the default and has the focus: Return and Escape confirm
        // nothing.
        QSignalSpy confirmed(&wordy, &ConfirmationDialog::confirmed);
        EXPECT_TRUE(wordy.cancelButton()->isDefault());
        EXPECT_FALSE(wordy.actionButton()->isDefault());
        EXPECT_EQ(QApplication::focusWidget(), wordy.cancelButton());
        QTest::keyClick(&wordy, Qt::Key_Return);
        EXPECT_FALSE(wordy.isVisible());
        EXPECT_EQ(wordy.result(), QDialog::Rejected);
        // Return has closed the dialog, so it is opened again to give Escape something to close.
        wordy.open();
        QTest::keyClick(&wordy, Qt::Key_Escape);
        EXPECT_FALSE(wordy.isVisible());
        EXPECT_EQ(confirmed.count(), 0);

        // The destructive action is filled red.
        wordy.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wordy));
        const QImage action = wordy.actionButton()->grab().toImage();
        // The narrow tolerance of 8 keeps other reds out, and more than half of the pixels have to
        // match, which a red label or border on another fill would not reach.
        EXPECT_GT(shareNear(action, CorvanePalette::color(ColorRole::red, scheme), 8), 0.5);
        EXPECT_EQ(wordy.actionButton()->text(), u"Disconnect"_s);
        EXPECT_EQ(wordy.cancelButton()->text(), u"Cancel"_s);
        testing::saveScreenshot(wordy.grab().toImage(),
                                u"ui-kit/confirmation-%1.png"_s.arg(testing::schemeName(scheme)));
        wordy.actionButton()->click();
        EXPECT_EQ(confirmed.count(), 1);
        EXPECT_FALSE(wordy.isVisible());
        EXPECT_EQ(wordy.result(), QDialog::Accepted);
    }
}

TEST_F(KitDialogTest, MenuEntriesShowTheirTextAsItStands)
{
    // The text handed to the menu and the text a reader should see. Ampersands come out in the
    // number they went in, and a line break becomes one space.
    struct Case {
        QString text;
        QString shown;
    } const cases[] = {
        {u"Docs & SDK"_s, u"Docs & SDK"_s},
        {u"R&D && more"_s, u"R&D && more"_s},
        {u"acme/web\nsecond line"_s, u"acme/web second line"_s},
    };
    QMenu menu;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The text a menu shows is its entry with the mnemonic marks taken
        // out.
        EXPECT_EQ(CorvaneMenus::addTextEntry(menu, c.text)->iconText(), c.shown);
        // The escaped text has to work in a plain QAction too, without the menu helper.
        EXPECT_EQ(QAction(CorvaneMenus::entryText(c.text)).iconText(), c.shown);
    }
}

TEST_F(KitDialogTest, ADestructiveMenuEntryHasRedTextAsWellAsARedIcon)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(testing::schemeName(scheme).toStdString());
        testing::useLook(scheme);
        QMenu menu;
        QAction *pause = menu.addAction(u"Pause project"_s);
        menu.addSeparator();
        QAction *remove = CorvaneMenus::addDestructiveEntry(menu, u"trash", u"Delete project"_s);
        EXPECT_TRUE(CorvaneMenus::isDestructive(*remove));
        EXPECT_FALSE(CorvaneMenus::isDestructive(*pause));
        // popup() returns at once, unlike exec(), so the test can go on to grab the open menu.
        menu.popup(QPoint(0, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        const QImage shot = menu.grab().toImage();
        testing::saveScreenshot(shot, u"ui-kit/menu-%1.png"_s.arg(testing::schemeName(scheme)));
        const QColor red = CorvanePalette::textColor(ColorRole::red, scheme);
        // The text of each entry, right of where the icons go.
        const auto textOf = [&](QAction *action) {
            QRect area = menu.actionGeometry(action);
            // Moves the left edge in and leaves the right one where it is. An entry 24 high that
            // starts at 0 is cut from 32 onwards, so a red icon cannot pass for red text.
            area.setLeft(area.left() + area.height() + 8);
            return shot.copy(area);
        };
        // Glyph strokes cover little of the entry's rectangle, so a share of 2 % is enough to show
        // red text. The plain entry next to it is the control and may not hold a single such
        // pixel.
        EXPECT_GT(shareNear(textOf(remove), red), 0.02);
        EXPECT_EQ(shareNear(textOf(pause), red), 0.0);
        // The divider between the two shows: a line plainly off the menu's
        // own background, with room around it.
        const QRect pauseArea = menu.actionGeometry(pause);
        const QColor background = shot.pixelColor(pauseArea.right() - 2, pauseArea.center().y());
        // QRect::bottom() is the last row inside the rectangle, so both ends of the gap are
        // inclusive. With the first entry ending at row 23 and the next starting at row 33, the
        // gap is rows 24 to 32, which is 9 rows.
        const int gapTop = pauseArea.bottom() + 1;
        const int gapBottom = menu.actionGeometry(remove).top() - 1;
        EXPECT_GE(gapBottom - gapTop + 1, 7);
        int strongest = 0;
        for (int y = gapTop; y <= gapBottom; ++y) {
            const QColor c = shot.pixelColor(shot.width() / 2, y);
            // Keeps the largest difference of a single channel over the rows of the gap. A line of
            // (216, 216, 220) on white gives 39, which passes the limit of 25.
            strongest = std::max({strongest, std::abs(c.red() - background.red()),
                                  std::abs(c.green() - background.green()), std::abs(c.blue() - background.blue())});
        }
        EXPECT_GE(strongest, 25);
        menu.close();
    }
}

TEST_F(KitDialogTest, ANoticeCentresItsSymbolOnTheFirstLineOfItsText)
{
    for (const QString &text : {u"Project updated."_s,
                                u"The project was updated, and the repository it uses was changed to acme/web for "
                                u"every idea that belongs to it."_s}) {
        SCOPED_TRACE(text.toStdString());
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *notice = new NoticeStrip(u"checkmark.circle.fill"_s, ColorRole::green, TextStyle::caption, 12, 4, 1.0);
        notice->setText(text);
        layout->addWidget(notice);
        // The stretch takes the height the notice does not need, so the notice is not pulled to
        // the height of the host.
        layout->addStretch(1);
        testing::renderWidget(host, QSize(300, 200));
        const QRect symbol(notice->symbolView()->mapTo(&host, QPoint(0, 0)), notice->symbolView()->size());
        const TextLabel *label = notice->label();
        // Measured down from the top of the label's contents, not from its middle, so that further
        // lines of text do not move the target.
        const int firstLineCentre =
            label->mapTo(&host, label->contentsRect().topLeft()).y() + label->fontMetrics().height() / 2;
        // One pixel of slack, because QRect::center() and the halved font height both round to
        // whole pixels.
        EXPECT_LE(std::abs(symbol.center().y() - firstLineCentre), 1);
    }
}

} // namespace
} // namespace corvane
