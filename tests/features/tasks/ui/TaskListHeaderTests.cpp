/*
 * Checks the header above the task list: its title row, filter chips, search field and overflow
 * menu. The tests set inputs through the header's setters, press its controls with simulated mouse
 * and keyboard events, and watch its signals. The rule running through them is that the header
 * asks and its owner decides, so a press emits a request and leaves the mode unchanged. Layout
 * tests render the header at chosen widths and measure where the chips and the search field land,
 * since geometry is meaningful just after a layout pass.
 */
#include "ui/kit/KitTesting.h"

#include "features/tasks/ui/TaskListHeader.h"
#include "support/LayoutCheck.h"
#include "support/Printers.h"
#include "support/WidgetTesting.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using Filter = TaskListFilter;

// Rounds to the nearest whole pixel, halves away from zero, so that expected distances are
// integers like the widget coordinates they are compared with.
int px(double points)
{
    return int(std::lround(points));
}

// Holds one header at default metrics inside a column. Each test gets a fresh fixture, starting in
// the light scheme, 900 wide and titled Tasks.
class TaskListHeaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::useLook(ColorScheme::light);
        auto *layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(&header);
        // An empty widget with all the stretch stands in for the list and takes the height the
        // header does not need.
        layout->addWidget(new QWidget(&column), 1);
        header.setTitle(u"Tasks"_s);
        // Rendering here lays the column out, so tests can ask about visibility and geometry
        // straight away.
        show();
    }


    // In a column above the list, as the task screen holds it.
    void show(int width = 900) { testing::renderWidget(column, QSize(width, 400)); }

    // The width the chips ask for in the state they are in now, with the
    // block's margins of 12 points either side.
    int headerWidthForChips() const
    {
        // Six chips have five gaps of 6 between them, plus 12 at each side: 30 + 24 = 54 pixels
        // before the chips themselves. Size hints depend on the labels in use, so the result
        // differs between full and compact and must be taken again after a switch.
        int total = 5 * px(6) + 2 * px(12);
        for (const Filter filter : taskListFilter::chipFilters)
            total += header.chip(filter)->sizeHint().width();
        return total;
    }

    // The visible labels, in chip order. They change when the header goes compact, which the width
    // test relies on.
    QStringList chipTexts() const
    {
        QStringList texts;
        for (const Filter filter : taskListFilter::chipFilters)
            texts.append(header.chip(filter)->text());
        return texts;
    }

    // The accessible names carry label and count together, such as "Working, 3", so one comparison
    // covers both.
    QStringList chipNames() const
    {
        QStringList names;
        for (const Filter filter : taskListFilter::chipFilters)
            names.append(header.chip(filter)->accessibleName());
        return names;
    }

    // The header is a member but becomes a child of the column through the layout. Being declared
    // after the column, it is destroyed first and takes itself off the column's child list; in the
    // other order the column would try to delete an object that was not allocated on the heap.
    QWidget column;
    TaskListHeader header{CorvaneLayoutMetrics{}};
};

TEST_F(TaskListHeaderTest, ShipTogetherShowsOnlyForTwoOrMoreSelectedTasks)
{
    // Visibility depends on the count, and enabling on the permission. One selected task hides the
    // button even when shipping is permitted, while two without permission show it disabled with a
    // hint about what to select.
    struct Case {
        int selected;
        bool canShip;
        bool shown;
        QString toolTip;
    } const cases[] = {
        {0, true, false, {}},
        {1, true, false, {}},
        {1, false, false, {}},
        {2, false, true, u"Select only ready-for-review Tasks"_s},
        {2, true, true, u"Prepare a combined release from the selected ready-for-review Tasks"_s},
        {7, true, true, u"Prepare a combined release from the selected ready-for-review Tasks"_s},
    };
    QAbstractButton *button = header.shipTogetherButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), u"Ship together"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selected);
        SCOPED_TRACE(c.canShip);
        header.setSelectedTaskCount(c.selected);
        header.setCanShipTogether(c.canShip);
        EXPECT_EQ(button->isVisible(), c.shown);
        // A hidden button has no state worth comparing and cannot be clicked by a user, so the
        // remaining checks apply to shown cases.
        if (!c.shown)
            continue;
        EXPECT_EQ(button->isEnabled(), c.canShip);
        EXPECT_EQ(button->toolTip(), c.toolTip);
        // A new spy for each case starts from zero. The click is sent to a disabled button as
        // well, where it must not produce a request.
        QSignalSpy requested(&header, &TaskListHeader::shipTogetherRequested);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(requested.count(), c.canShip ? 1 : 0);
    }
}

// The rule behind the button compares statuses only; tasks of different
// repositories may be shipped together, so the hint must not ask for one
// repository.
TEST_F(TaskListHeaderTest, DisabledShipTogetherHintDoesNotAskForOneRepository)
{
    header.setSelectedTaskCount(3);
    header.setCanShipTogether(false);
    EXPECT_FALSE(header.shipTogetherButton()->toolTip().contains(u"repository"_s, Qt::CaseInsensitive));
    EXPECT_EQ(header.shipTogetherButton()->toolTip(), u"Select only ready-for-review Tasks"_s);
}

TEST_F(TaskListHeaderTest, ShipTogetherStaysHiddenWhileItCannotBeOffered)
{
    // Count and permission are both satisfied first, so availability is the one thing left that
    // can hide the button. Turning it back on must bring the button back without setting the
    // others again.
    header.setSelectedTaskCount(3);
    header.setCanShipTogether(true);
    header.setShipTogetherAvailable(false);
    EXPECT_FALSE(header.shipTogetherButton()->isVisible());
    header.setShipTogetherAvailable(true);
    EXPECT_TRUE(header.shipTogetherButton()->isVisible());
}

TEST_F(TaskListHeaderTest, ChipsShowTheirCountsAndZeroWithoutAnEntry)
{
    // An empty table is valid input and must give zeros rather than blank labels.
    header.setCounts({});
    EXPECT_EQ(chipNames(), (QStringList{u"All, 0"_s, u"To do, 0"_s, u"Working, 0"_s, u"Review, 0"_s,
                                        u"Needs input, 0"_s, u"Failed, 0"_s}));
    // A filter missing from the table reads 0, as To do does here. Entries for done and archived
    // are accepted although no chip displays them.
    header.setCounts({{Filter::all, 1204}, {Filter::working, 3}, {Filter::done, 9}, {Filter::archived, 4}});
    EXPECT_EQ(chipNames(), (QStringList{u"All, 1204"_s, u"To do, 0"_s, u"Working, 3"_s, u"Review, 0"_s,
                                        u"Needs input, 0"_s, u"Failed, 0"_s}));
    // done and archived have no chip.
    EXPECT_EQ(header.chip(Filter::done), nullptr);
    // Callers of chip() must therefore expect null for filters outside chipFilters.
    EXPECT_EQ(header.chip(Filter::archived), nullptr);
}

TEST_F(TaskListHeaderTest, OnlyTheChipOfTheModeIsHighlighted)
{
    // This goes through every filter, not just those with a chip. For done and archived the inner
    // comparison is false for each chip, so the test also demands that none stays highlighted from
    // the mode before.
    for (const Filter mode : taskListFilter::allCases) {
        SCOPED_TRACE(taskListFilter::rawValue(mode).toStdString());
        header.setMode(mode);
        EXPECT_EQ(header.mode(), mode);
        for (const Filter filter : taskListFilter::chipFilters)
            EXPECT_EQ(header.chip(filter)->isChecked(), filter == mode) << taskListFilter::rawValue(filter).toStdString();
    }
}

// The highlighted chip is filled with its tint; in done and archived no chip
// is, and each keeps the quiet grey outline.
TEST_F(TaskListHeaderTest, HighlightedChipIsFilledWithItsTint)
{
    const QColor window = CorvanePalette::color(ColorRole::window, ColorScheme::light);
    // Samples one pixel at x = 8 / 2 + 1 = 5, halfway down the chip, where there is fill but
    // neither outline nor dot nor text.
    const auto fillOf = [&](Filter filter) {
        QAbstractButton *chip = header.chip(filter);
        const QImage image = chip->grab().toImage();
        // Inside the capsule, left of the dot.
        return image.pixelColor(px(8) / 2 + 1, image.height() / 2);
    };
    header.setMode(Filter::review);
    QColor purple = CorvanePalette::color(ColorRole::purple, ColorScheme::light);
    // The tint is translucent, so the expected colour is purple at 14 % over the window colour,
    // not the plain purple. The small tolerances leave room for rounding in the blend.
    purple.setAlphaF(0.14F);
    EXPECT_TRUE(testing::near(fillOf(Filter::review), testing::over(purple, window), 4));
    EXPECT_TRUE(testing::near(fillOf(Filter::working), window, 2));
    // Runs after review was highlighted, so a chip that kept its old fill would be noticed.
    for (const Filter mode : {Filter::done, Filter::archived}) {
        header.setMode(mode);
        for (const Filter filter : taskListFilter::chipFilters)
            EXPECT_TRUE(testing::near(fillOf(filter), window, 2)) << taskListFilter::rawValue(filter).toStdString();
    }
}

TEST_F(TaskListHeaderTest, ChipPressAsksForItsModeAndLeavesTheChangeToTheOwner)
{
    // The fixture leaves the header in its initial mode, all, which is why the checks after the
    // click expect that chip to be still highlighted.
    QSignalSpy requested(&header, &TaskListHeader::modeRequested);
    QTest::mouseClick(header.chip(Filter::needsInput), Qt::LeftButton);
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).value<Filter>(), Filter::needsInput);
    EXPECT_EQ(header.mode(), Filter::all);
    EXPECT_TRUE(header.chip(Filter::all)->isChecked());
    EXPECT_FALSE(header.chip(Filter::needsInput)->isChecked());
    EXPECT_EQ(header.chip(Filter::needsInput)->toolTip(), u"Show needs input tasks"_s);

    // Setters never emit.
    QSignalSpy edited(&header, &TaskListHeader::searchTextEdited);
    // Plays the owner's part by applying the requested mode. If setters emitted, an owner that
    // answers a request by calling setMode would get another request back.
    header.setMode(Filter::needsInput);
    header.setSearchText(u"login"_s);
    header.setCounts({{Filter::all, 2}});
    // Still the one request from the mouse click above; the three setters added nothing.
    EXPECT_EQ(requested.count(), 1);
    EXPECT_EQ(edited.count(), 0);
    EXPECT_TRUE(header.chip(Filter::needsInput)->isChecked());
}

TEST_F(TaskListHeaderTest, MenuOffersArchivedTasksAndFromThereTheActiveOnes)
{
    // Each row gives the entries expected in a mode, the separators between them and the modes
    // requested when the entries are triggered in order. Only archived offers a way back, and that
    // leads to all.
    struct Case {
        Filter mode;
        QStringList items;
        int separators;
        QList<Filter> requested;
    } const cases[] = {
        {Filter::all, {u"Archived tasks"_s}, 0, {Filter::archived}},
        {Filter::failed, {u"Archived tasks"_s}, 0, {Filter::archived}},
        {Filter::done, {u"Archived tasks"_s}, 0, {Filter::archived}},
        {Filter::archived, {u"Archived tasks"_s, u"Show active tasks"_s}, 1, {Filter::archived, Filter::all}},
    };
    // The button is reachable without a visible label, so its tooltip and accessible name have to
    // carry the meaning.
    QToolButton *more = header.moreButton();
    EXPECT_EQ(more->toolTip(), u"More task actions"_s);
    EXPECT_EQ(more->accessibleName(), u"More task actions"_s);
    EXPECT_EQ(more->menu(), header.moreMenu());
    EXPECT_EQ(more->size(), QSize(px(24), px(24)));
    for (const Case &c : cases) {
        SCOPED_TRACE(taskListFilter::rawValue(c.mode).toStdString());
        header.setMode(c.mode);
        QStringList items;
        int separators = 0;
        QList<QAction *> actions;
        // Separators are actions too and are counted apart, so that the text list holds just the
        // entries a user can choose.
        for (QAction *action : header.moreMenu()->actions()) {
            if (action->isSeparator()) {
                ++separators;
                continue;
            }
            items.append(action->text());
            actions.append(action);
            EXPECT_FALSE(action->icon().isNull());
        }
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(separators, c.separators);
        // Created after setMode and once the menu has been read, so it sees nothing but the
        // requests from the triggers below.
        QSignalSpy requested(&header, &TaskListHeader::modeRequested);
        for (QAction *action : actions)
            action->trigger();
        // In archived mode this collects archived and then all, in menu order.
        QList<Filter> modes;
        for (const QList<QVariant> &signal : requested)
            modes.append(signal.at(0).value<Filter>());
        EXPECT_EQ(modes, c.requested);
        // Triggering an entry asks for a mode in the same way as a chip does, and the header stays
        // where it was.
        EXPECT_EQ(header.mode(), c.mode);
    }
}

// The open menu takes the pointer: once it closes with the pointer
// elsewhere, "⋯" is drawn at rest, not hovered or pressed.
TEST_F(TaskListHeaderTest, TheMoreButtonIsAtRestOnceItsMenuCloses)
{
    QToolButton *more = header.moreButton();
    // Parks the pointer in the middle of the column, 5 pixels above its bottom edge, well away
    // from the button in the title row.
    QCursor::setPos(column.mapToGlobal(QPoint(column.width() / 2, column.height() - 5)));
    // The pointer was on it when it was pressed.
    more->setAttribute(Qt::WA_UnderMouse, true);
    bool shown = false;
    // Has to be queued before the press: the press does not return while the menu is open, so code
    // after it could not close the menu. The zero timer fires inside the menu's own event loop,
    // notes that the menu is visible and closes it.
    QTimer::singleShot(0, more, [&] {
        QMenu *menu = more->menu();
        shown = menu->isVisible();
        menu->close();
    });
    // The menu runs until it closes.
    QTest::mousePress(more, Qt::LeftButton);
    // Released outside the button, so the release itself cannot count as a hover or a second
    // press.
    QTest::mouseRelease(more, Qt::LeftButton, {}, QPoint(-5, -5));
    // Without this the test could pass on a menu that never opened, since the button would be at
    // rest anyway.
    ASSERT_TRUE(shown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !more->menu()->isVisible(); }));
    EXPECT_FALSE(more->underMouse());
    EXPECT_FALSE(more->isDown());
}

TEST_F(TaskListHeaderTest, ClearButtonShowsForAnyTextAndEmptiesTheField)
{
    QAbstractButton *clear = header.clearButton();
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(header.searchField()->placeholderText(), u"Search tasks"_s);

    // A single space counts as text: the header does not trim, so the button appears and the text
    // comes back unchanged.
    header.setSearchText(u" "_s);
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(header.searchText(), u" "_s);

    // Attached after setSearchText, so the single edit counted is the one made by the clear
    // button.
    QSignalSpy edited(&header, &TaskListHeader::searchTextEdited);
    QTest::mouseClick(clear, Qt::LeftButton);
    ASSERT_EQ(edited.count(), 1);
    // An empty result is what matters here; QString() compares equal to any empty string, null or
    // not.
    EXPECT_EQ(edited.at(0).at(0).toString(), QString());
    EXPECT_EQ(header.searchText(), QString());
    EXPECT_FALSE(clear->isVisible());

    // Clearing through the setter must hide the button just as clearing by click does.
    header.setSearchText(u"a"_s);
    header.setSearchText(QString());
    EXPECT_FALSE(clear->isVisible());
}

TEST_F(TaskListHeaderTest, TypingReportsEveryEdit)
{
    // Keys are sent one at a time, so two letters and a backspace give three signals, each with
    // the whole text at that moment: a, ab, a.
    QSignalSpy edited(&header, &TaskListHeader::searchTextEdited);
    QTest::keyClicks(header.searchField(), u"ab"_s);
    QTest::keyClick(header.searchField(), Qt::Key_Backspace);
    QStringList texts;
    for (const QList<QVariant> &signal : edited)
        texts.append(signal.at(0).toString());
    EXPECT_EQ(texts, (QStringList{u"a"_s, u"ab"_s, u"a"_s}));
    EXPECT_TRUE(header.clearButton()->isVisible());
}

TEST_F(TaskListHeaderTest, NarrowColumnShowsTheCompactChipsAndWideOneTheFull)
{
    // Counts are part of the chip widths, so they are set before measuring and left alone for the
    // rest of the test.
    header.setCounts({{Filter::all, 12}, {Filter::needsInput, 3}});
    const QStringList full{u"All"_s, u"To do"_s, u"Working"_s, u"Review"_s, u"Needs input"_s, u"Failed"_s};
    const QStringList compact{u"All"_s, u"To do"_s, u"Working"_s, u"Review"_s, u"Input"_s, u"Failed"_s};
    // The fixture's 900 pixels must be enough for the full labels; otherwise the width measured
    // next would be that of the compact ones.
    ASSERT_FALSE(header.isCompact());
    const int fullWidth = headerWidthForChips();

    show(fullWidth);
    // The exact boundary: at the measured width the full labels still fit, and one pixel less
    // switches to compact. Just Needs input has a shorter form, Input.
    EXPECT_FALSE(header.isCompact());
    EXPECT_EQ(chipTexts(), full);

    show(fullWidth - 1);
    EXPECT_TRUE(header.isCompact());
    EXPECT_EQ(chipTexts(), compact);
    // The accessible name follows the short label too, and keeps the count.
    EXPECT_EQ(header.chip(Filter::needsInput)->accessibleName(), u"Input, 3"_s);
    EXPECT_EQ(header.chip(Filter::all)->accessibleName(), u"All, 12"_s);
    // Measured again because the chips now report their compact size hints.
    const int compactWidth = headerWidthForChips();
    EXPECT_LT(compactWidth, fullWidth);
    show(compactWidth);
    EXPECT_EQ(header.chipLineCount(), 1);

    // Every chip whole, in order, on one line, none over another, all
    // inside the block.
    const auto expectChipsWholeAndApart = [&] {
        // A default QRect is invalid, so the first chip is not compared with a neighbour.
        QRect previous;
        for (const Filter filter : taskListFilter::chipFilters) {
            QAbstractButton *chip = header.chip(filter);
            // Positions are mapped to the header, because a chip's own geometry is relative to the
            // row that holds it.
            const QRect placed(chip->mapTo(&header, QPoint(0, 0)), chip->size());
            // Even when the chips close up, the gaps give way and not the chips.
            EXPECT_EQ(placed.width(), chip->sizeHint().width()) << chip->text().toStdString();
            // Not cut off by the row that holds it.
            EXPECT_TRUE(chip->parentWidget()->rect().contains(chip->geometry())) << chip->text().toStdString();
            EXPECT_LE(placed.right(), header.width() - px(12));
            EXPECT_GE(placed.left(), px(12));
            if (previous.isValid()) {
                EXPECT_FALSE(placed.intersects(previous));
                EXPECT_EQ(placed.top(), previous.top()) << chip->text().toStdString();
            }
            previous = placed;
        }
    };
    expectChipsWholeAndApart();

    // Narrower: the compact chips close up rather than send "Failed" onto
    // a line of its own.
    show(compactWidth - 1);
    EXPECT_TRUE(header.isCompact());
    EXPECT_EQ(header.chipLineCount(), 1);
    expectChipsWholeAndApart();

    // Narrower still: the chips take two lines of three, each chip whole
    // in its column, and the search field moves down under them.
    const int searchAt = header.searchField()->mapTo(&header, QPoint(0, 0)).y();
    // Takes 80 pixels off the compact width, more than the gaps can absorb, so the chips have to
    // wrap.
    show(compactWidth - px(80));
    ASSERT_EQ(header.chipLineCount(), 2);
    QWidget *row = header.chipRow();
    QAbstractButton *failed = header.chip(Filter::failed);
    QAbstractButton *review = header.chip(Filter::review);
    // With three chips to a line the order is All, To do, Working, then Review, Needs input,
    // Failed. Review therefore starts under All, and Failed under Working.
    EXPECT_GT(review->y(), header.chip(Filter::all)->y());
    EXPECT_EQ(review->x(), header.chip(Filter::all)->x());
    EXPECT_EQ(failed->x(), header.chip(Filter::working)->x());
    for (const Filter filter : taskListFilter::chipFilters) {
        QAbstractButton *chip = header.chip(filter);
        EXPECT_TRUE(row->rect().contains(chip->geometry())) << chip->text().toStdString();
        EXPECT_EQ(chip->width(), chip->sizeHint().width()) << chip->text().toStdString();
    }
    // Two separate demands: the field is lower than it was with one line, and it starts below the
    // bottom edge of the second line.
    EXPECT_GT(header.searchField()->mapTo(&header, QPoint(0, 0)).y(), searchAt);
    EXPECT_GT(header.searchField()->mapTo(&header, QPoint(0, 0)).y(),
              failed->mapTo(&header, QPoint(0, failed->height())).y());

    // Widening again brings the full row back on one line.
    show(fullWidth + 40);
    // Nothing of the narrow state may stick: coming from two lines, one widening must restore both
    // the single line and the full labels.
    EXPECT_FALSE(header.isCompact());
    EXPECT_EQ(header.chipLineCount(), 1);
    EXPECT_EQ(chipTexts(), full);
}

// The list column of a 1280 × 800 window at 125 % with the demo's counts,
// and with four-digit counts at 100 %: every chip shows its whole text and
// its count, none over another, all inside the block, the search field
// below them.
TEST(TaskListHeaderChips, EveryChipAndItsCountCanBeReadInTheColumnOfASmallWindow)
{
    // Does without the fixture, whose header has fixed default metrics, because the scale is given
    // on construction and differs between the cases.
    testing::useLook(ColorScheme::light);
    struct Case {
        const char *name;
        double scale;
        QHash<Filter, int> counts;
    };
    // Small counts at the larger scale test wide text and spacing; four-digit counts at scale 1
    // test wide numbers.
    const QHash<Filter, int> demo{{Filter::all, 13},    {Filter::todo, 2},       {Filter::working, 4},
                                  {Filter::review, 4}, {Filter::needsInput, 1}, {Filter::failed, 2}};
    const QHash<Filter, int> thousands{{Filter::all, 5013},    {Filter::todo, 1202},       {Filter::working, 2404},
                                       {Filter::review, 1104}, {Filter::needsInput, 1001}, {Filter::failed, 1302}};
    const Case cases[] = {{"demo at 125 %", 1.25, demo}, {"thousands at 100 %", 1.0, thousands}};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const CorvaneLayoutMetrics metrics{.scale = row.scale};
        // The width the column opens at: 470, within its bounds at the scale.
        const int width = CorvaneSpacing::pixels(
            std::clamp(470.0, metrics.contentColumnMinWidth(), metrics.contentColumnMaxWidth()));
        // The column lives on the stack and owns the header and the filler, so both go with it at
        // the end of each case.
        QWidget column;
        auto *layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *header = new TaskListHeader(metrics, &column);
        layout->addWidget(header);
        layout->addWidget(new QWidget(&column), 1);
        header->setTitle(u"Tasks"_s);
        header->setCounts(row.counts);
        const QImage shown = testing::renderWidget(column, QSize(width, 400));
        EXPECT_FALSE(testing::saveScreenshot(
                         shown, u"tasks/list-header-chips-%1.png"_s.arg(row.scale == 1.0 ? u"thousands"_s : u"125"_s))
                         .isEmpty());

        // Collects the chips already checked, so that each new one is compared with all before it:
        // six chips give 15 pairs, including pairs on different lines.
        QList<QRect> placed;
        for (const Filter filter : taskListFilter::chipFilters) {
            QAbstractButton *chip = header->chip(filter);
            SCOPED_TRACE(chip->text().toStdString());
            const QRect rect(chip->mapTo(header, QPoint(0, 0)), chip->size());
            // Wider than asked for is fine here; narrower would cut the text or the count.
            EXPECT_GE(rect.width(), chip->sizeHint().width()) << "its text or count is cut";
            EXPECT_TRUE(chip->parentWidget()->rect().contains(chip->geometry()));
            EXPECT_TRUE(header->rect().contains(rect));
            for (const QRect &other : std::as_const(placed))
                EXPECT_FALSE(rect.intersects(other));
            placed.append(rect);
            // Each chip must end above the search field, whichever line it sits on.
            EXPECT_LT(rect.bottom(), header->searchField()->mapTo(header, QPoint(0, 0)).y());
        }
        // Adds the general layout check over the whole column, beyond the chips measured above.
        EXPECT_EQ(testing::screenFaults(column, shown), QStringList());
    }
}

// "Ship together" coming with a second selected task moves nothing below
// the title row.
TEST_F(TaskListHeaderTest, TheShipTogetherButtonLeavesTheRowsBelowWhereTheyAre)
{
    header.setShipTogetherAvailable(true);
    // Renders again so that the positions read next come from a finished layout.
    show();
    const int chipsAt = header.chip(Filter::all)->mapTo(&header, QPoint(0, 0)).y();
    const int searchAt = header.searchField()->mapTo(&header, QPoint(0, 0)).y();
    // Two is the smallest selection that shows the button. Shipping has not been permitted, which
    // is enough here, as a disabled button takes up the same row.
    header.setSelectedTaskCount(2);
    show();
    ASSERT_TRUE(header.shipTogetherButton()->isVisible());
    // Equal positions mean the title row did not grow when the button appeared.
    EXPECT_EQ(header.chip(Filter::all)->mapTo(&header, QPoint(0, 0)).y(), chipsAt);
    EXPECT_EQ(header.searchField()->mapTo(&header, QPoint(0, 0)).y(), searchAt);
    // The button fits the row it sits in.
    const QWidget *row = header.shipTogetherButton()->parentWidget();
    EXPECT_TRUE(row->rect().contains(header.shipTogetherButton()->geometry()));
}

TEST_F(TaskListHeaderTest, TitleRowHoldsOnlyWhatItsInputsAskFor)
{
    EXPECT_TRUE(header.titleLabel()->isVisible());
    EXPECT_EQ(header.titleLabel()->text(), u"Tasks"_s);
    EXPECT_FALSE(header.refreshIndicator()->isVisible());

    // A title can contain markup characters. They have to be shown as typed, so the label's format
    // is checked along with its text.
    header.setTitle(u"<b>Mine</b>"_s);
    EXPECT_EQ(header.titleLabel()->text(), u"<b>Mine</b>"_s);
    EXPECT_EQ(header.titleLabel()->textFormat(), Qt::PlainText);

    header.setIsRefreshing(true);
    EXPECT_TRUE(header.refreshIndicator()->isVisible());
    EXPECT_EQ(header.refreshIndicator()->toolTip(), u"Refreshing tasks"_s);
    // The indicator follows the flag both ways, without a new render in between.
    header.setIsRefreshing(false);
    EXPECT_FALSE(header.refreshIndicator()->isVisible());

    // No title, nothing refreshing, nothing selected: the menu alone, at the
    // right edge.
    header.setTitle(std::nullopt);
    // A missing title hides the label altogether rather than leaving an empty one in the row.
    EXPECT_FALSE(header.titleLabel()->isVisible());
    EXPECT_FALSE(header.shipTogetherButton()->isVisible());
    QToolButton *more = header.moreButton();
    EXPECT_TRUE(more->isVisible());
    // Maps the button's right edge, not its left, into the header: at a width of 900 it has to lie
    // at 900 - 12 = 888, even with nothing else in the row to push it there.
    EXPECT_EQ(more->mapTo(&header, QPoint(more->width(), 0)).x(), header.width() - px(12));
}

} // namespace
} // namespace corvane
