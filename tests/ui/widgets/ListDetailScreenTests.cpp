/*
 * Tests a frame that holds a record list and a detail: what its list column shows in each state,
 * its header controls, its selection and its refresh runs. Things assembles a shown frame with
 * three records; the tests then call the setters a screen would call, send clicks and keys, and
 * read back visibility, texts and signals. The selection is held as an id and not as a row, so it
 * is followed through resets of the model. Showing the frame or changing its scope starts a
 * refresh run, whose token tells whether a later event cancelled it.
 */
#include "ui/widgets/ListDetailScreen.h"
#include "ui/widgets/RecordListModel.h"

#include "support/ListViewTesting.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/Spinner.h"

#include <QAccessible>
#include <QApplication>
#include <QLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using Content = ListDetailScreen::ListContent;
using Placement = ListDetailScreen::Placement;

// Selection and lookup go by `id`; the row displays `name`.
struct Thing {
    QString id;
    QString name;
    bool operator==(const Thing &) const = default;
};

using ThingModel = RecordListModel<Thing>;

// A delegate with rows of a fixed height, so every row has room to click.
class FixedRows final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The width follows the view and the height is fixed, so three rows need only 90 of the
        // frame's 600 pixels and can be clicked without scrolling.
        return QSize(option.rect.width(), 30);
    }
};

// Fills in the texts and names the tests look for; the arguments are the two choices they vary.
// With `empty` as std::nullopt the frame shows nothing for an empty list. Fields not listed keep
// the defaults of Setup, and the listed ones must stay in the order Setup declares them, as
// designated initialisers require.
ListDetailScreen::Setup setupWith(ListDetailScreen::RefreshControl refresh = ListDetailScreen::RefreshControl::spinner,
                                  std::optional<Placement> empty = Placement::centred)
{
    return {
        .objectName = u"thingsFrame"_s,
        .listColumnName = u"thingsListColumn"_s,
        .listViewName = u"thingsList"_s,
        .title = u"Things"_s,
        .refresh = refresh,
        .refreshHelp = u"Refreshing things"_s,
        .refreshButtonName = u"refreshThings"_s,
        .primaryTitle = u"New thing"_s,
        .primaryName = u"newThing"_s,
        .loadingText = u"Loading things…"_s,
        .retryName = u"retryThings"_s,
        .emptyPlacement = empty,
        .idRole = ThingModel::idRole,
    };
}

// The frame of a list of things, shown in a window of its own.
struct Things {
    explicit Things(ListDetailScreen::Setup setup = setupWith())
        : frame(std::move(setup), 1.0),
          model([](const Thing &thing) { return thing.name; },
                [](const Thing &thing) { return thing.name + u", a thing"_s; })
    {
        // The model is connected while still empty, so the records set below reach the frame as a
        // change of its model. They end up in rows 0 to 2, which the tests click by number.
        frame.setModel(&model, new FixedRows(frame.listView()));
        frame.setDetail(new QLabel(u"Detail"_s));
        model.setRecords({{u"a"_s, u"Alpha"_s}, {u"b"_s, u"Beta"_s}, {u"c"_s, u"Gamma"_s}});
        frame.setListContent(Content::list);
        frame.resize(900, 600);
        frame.show();
        // EXPECT, because a constructor cannot contain an ASSERT. A test therefore goes on even if
        // the window never appeared.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }

    // The ids the list shows selected.
    QStringList selected() const { return testing::selectedRows(*frame.listView(), ThingModel::idRole); }

    // Declared before the model, so on destruction the model goes first while the frame still
    // exists.
    ListDetailScreen frame;
    ThingModel model;
};

// A length in points becomes pixels by the one rule of every screen: times
// the scale, rounded once. At 110 % the header's 14-point top margin is
// 15.4 pixels, 15 and not the 16 of rounding to the half point first.
TEST(ListDetailScreenTest, ItsLengthsBecomePixelsByTheOneRule)
{
    const double scale = 1.1;
    ListDetailScreen frame(setupWith(), scale);
    frame.resize(900, 600);
    frame.show();
    QLabel *title = nullptr;
    // The title is found by its text. If several labels matched, the last one would be taken.
    for (QLabel *label : frame.findChildren<QLabel *>()) {
        if (label->text() == u"Things"_s)
            title = label;
    }
    ASSERT_NE(title, nullptr);
    // Margins and minimum width are read from a default Setup, so most checks follow a change of
    // the defaults. Only the check for 15 pins the top margin: at this scale 13 points would give
    // 14 pixels and 15 points 17 or 16, depending on the rounding of 16.5.
    const QMargins header = ListDetailScreen::Setup{}.headerMargins;
    const auto px = [scale](int points) { return CorvaneSpacing::pixels(points, scale); };
    EXPECT_EQ(title->parentWidget()->layout()->contentsMargins(),
              QMargins(px(header.left()), px(header.top()), px(header.right()), px(header.bottom())));
    EXPECT_EQ(px(header.top()), 15);
    EXPECT_EQ(frame.listColumn()->minimumWidth(), CorvaneSpacing::pixels(ListDetailScreen::Setup{}.listMinimumWidth, scale));
}

TEST(ListDetailScreenTest, AListShowsLoadingUntilAFirstAnswerTheErrorOnlyWhileEmptyAndTheEmptyStateOnceLoaded)
{
    struct Case {
        CollectionLoadState state;
        bool isEmpty;
        Content content;
    };
    // Covers the four states with and without rows. Existing rows win while loading and after a
    // failure, so a refresh does not blank a list already there. In the idle state even existing
    // rows give way to the loading page.
    for (const Case &c : {Case{CollectionLoadState::idle, true, Content::loading},
                          Case{CollectionLoadState::idle, false, Content::loading},
                          Case{CollectionLoadState::loading, true, Content::loading},
                          Case{CollectionLoadState::loading, false, Content::list},
                          Case{CollectionLoadState::failed, true, Content::error},
                          Case{CollectionLoadState::failed, false, Content::list},
                          Case{CollectionLoadState::loaded, true, Content::empty},
                          Case{CollectionLoadState::loaded, false, Content::list}}) {
        SCOPED_TRACE(::testing::PrintToString(int(c.state)) + (c.isEmpty ? " empty" : " listed"));
        EXPECT_EQ(ListDetailScreen::listContentFor(c.state, c.isEmpty), c.content);
    }
}

TEST(ListDetailScreenTest, EachStateShowsWhatItSaysAndOnlyThat)
{
    // The placement must not change which texts are visible, so the whole run is repeated for
    // both.
    for (const Placement placement : {Placement::centred, Placement::top}) {
        SCOPED_TRACE(int(placement));
        ListDetailScreen::Setup setup = setupWith();
        setup.statePlacement = placement;
        setup.emptyPlacement = placement;
        Things things(setup);
        ListDetailScreen &frame = things.frame;
        // Goes by isVisibleTo() because a label on a hidden page still exists and would be found
        // by its text. The question is put relative to the frame, so the state of the window
        // around it does not matter.
        const auto shows = [&frame](const QString &text) {
            for (const QLabel *label : frame.listColumn()->findChildren<QLabel *>()) {
                if (label->text() == text && label->isVisibleTo(&frame))
                    return true;
            }
            return false;
        };

        frame.setListContent(Content::loading);
        EXPECT_TRUE(shows(u"Loading things…"_s));
        EXPECT_FALSE(frame.listView()->isVisibleTo(&frame));

        // The error with its retry.
        frame.setListError(u"The things are gone."_s);
        frame.setListContent(Content::error);
        EXPECT_FALSE(shows(u"Loading things…"_s));
        EXPECT_TRUE(shows(u"The things are gone."_s));
        EXPECT_EQ(frame.listErrorText(), u"The things are gone."_s);
        ASSERT_TRUE(frame.retryButton()->isVisibleTo(&frame));
        QSignalSpy retried(&frame, &ListDetailScreen::retryClicked);
        QTest::mouseClick(frame.retryButton(), Qt::LeftButton);
        EXPECT_EQ(retried.size(), 1);
        frame.setRetryState(true, false);
        EXPECT_EQ(frame.retryButton()->text(), u"Refreshing…"_s);
        EXPECT_FALSE(frame.retryButton()->isEnabled());
        frame.setRetryState(false, true);
        EXPECT_EQ(frame.retryButton()->text(), u"Retry"_s);

        frame.setEmptyText(u"No things yet"_s);
        frame.setListContent(Content::empty);
        EXPECT_TRUE(shows(u"No things yet"_s));
        EXPECT_FALSE(frame.retryButton()->isVisibleTo(&frame));

        // Content::list stays requested from here on. The frame itself changes to the empty text
        // when the rows drop to none, and back when one returns, without another setListContent()
        // call.
        frame.setListContent(Content::list);
        EXPECT_TRUE(frame.listView()->isVisibleTo(&frame));
        EXPECT_FALSE(shows(u"No things yet"_s));
        // A list whose rows are all filtered away says so like an empty one.
        things.model.setRecords({});
        EXPECT_TRUE(shows(u"No things yet"_s));
        EXPECT_FALSE(frame.listView()->isVisibleTo(&frame));
        things.model.setRecords({{u"a"_s, u"Alpha"_s}});
        EXPECT_TRUE(frame.listView()->isVisibleTo(&frame));
    }
}

TEST(ListDetailScreenTest, WithoutAnEmptyPlacementAnEmptyListLeavesTheColumnBlank)
{
    // Without a placement the frame has nowhere to put the empty text, so setting one and asking
    // for the empty page must show neither the text nor the list.
    Things things(setupWith(ListDetailScreen::RefreshControl::spinner, std::nullopt));
    things.frame.setEmptyText(u"No things yet"_s);
    things.frame.setListContent(Content::empty);
    EXPECT_FALSE(things.frame.listView()->isVisibleTo(&things.frame));
    // Fails only for a label that both carries the text and is visible; a hidden label with the
    // text would be accepted.
    for (const QLabel *label : things.frame.listColumn()->findChildren<QLabel *>())
        EXPECT_FALSE(label->text() == u"No things yet"_s && label->isVisibleTo(&things.frame));
}

TEST(ListDetailScreenTest, TheHeaderShowsTheRefreshAsASpinnerOrAsAButtonAndTheNoticeWhileSet)
{
    {
        // The spinner kind has no refresh button, so refreshButton() returns null here.
        Things things;
        ListDetailScreen &frame = things.frame;
        EXPECT_EQ(frame.refreshButton(), nullptr);
        EXPECT_FALSE(frame.refreshSpinner()->isVisibleTo(&frame));
        frame.setRefreshing(true);
        EXPECT_TRUE(frame.refreshSpinner()->isVisibleTo(&frame));
        // The help text doubles as the accessible name, as the spinner has no caption to read out.
        EXPECT_EQ(frame.refreshSpinner()->accessibleName(), u"Refreshing things"_s);
        QSignalSpy primary(&frame, &ListDetailScreen::primaryClicked);
        QTest::mouseClick(frame.primaryButton(), Qt::LeftButton);
        EXPECT_EQ(primary.size(), 1);
        frame.setPrimaryEnabled(false);
        EXPECT_FALSE(frame.primaryButton()->isEnabled());

        // No notice reads as an empty string, both before one is set and after std::nullopt takes
        // it away.
        EXPECT_EQ(frame.noticeText(), QString());
        frame.setNotice(u"Thing saved."_s);
        EXPECT_EQ(frame.noticeText(), u"Thing saved."_s);
        frame.setNotice(std::nullopt);
        EXPECT_EQ(frame.noticeText(), QString());
    }
    {
        // The button kind, here also with an empty primary title, which leaves out the primary
        // button and makes primaryButton() return null.
        ListDetailScreen::Setup setup = setupWith(ListDetailScreen::RefreshControl::button);
        setup.primaryTitle.clear();
        Things things(setup);
        ListDetailScreen &frame = things.frame;
        EXPECT_EQ(frame.primaryButton(), nullptr);
        // Fatal, because the lines below use the pointer.
        ASSERT_NE(frame.refreshButton(), nullptr);
        EXPECT_EQ(frame.refreshButton()->accessibleName(), u"Refreshing things"_s);
        QSignalSpy refreshed(&frame, &ListDetailScreen::refreshClicked);
        QTest::mouseClick(frame.refreshButton(), Qt::LeftButton);
        EXPECT_EQ(refreshed.size(), 1);
        // While it runs, the spinner stands in for the symbol.
        EXPECT_FALSE(frame.refreshButton()->icon().isNull());
        frame.setRefreshing(true);
        EXPECT_TRUE(frame.refreshButton()->icon().isNull());
        EXPECT_TRUE(frame.refreshSpinner()->isVisibleTo(&frame));
        frame.setRefreshEnabled(false);
        EXPECT_FALSE(frame.refreshButton()->isEnabled());
        // The icon must come back although the button was disabled in the meantime.
        frame.setRefreshing(false);
        EXPECT_FALSE(frame.refreshButton()->icon().isNull());
        EXPECT_FALSE(frame.refreshSpinner()->isVisibleTo(&frame));
    }
}

TEST(ListDetailScreenTest, TheSelectionFollowsTheIdBothWaysAndOutlivesAReset)
{
    Things things;
    ListDetailScreen &frame = things.frame;
    // Listens from the start, so each step below also shows whether it was reported. Only the one
    // click that changes the selection may count.
    QSignalSpy activated(&frame, &ListDetailScreen::selectionActivated);

    // Set from outside: shown, never reported back.
    frame.setSelectedID(u"b"_s);
    EXPECT_EQ(things.selected(), (QStringList{u"b"_s}));
    EXPECT_TRUE(activated.isEmpty());

    // A click: reported once, with the row's id.
    ASSERT_TRUE(testing::clickListRow(*frame.listView(), 2));
    ASSERT_EQ(activated.size(), 1);
    // The signal carries a std::optional<QString>, which the spy keeps in a QVariant, so the value
    // is taken out with that same type.
    EXPECT_EQ(activated.at(0).at(0).value<std::optional<QString>>(), std::optional<QString>(u"c"_s));
    EXPECT_EQ(frame.selectedID(), std::optional<QString>(u"c"_s));
    // A click on the row already selected is no change, so the count stays at 1.
    ASSERT_TRUE(testing::clickListRow(*frame.listView(), 2));
    EXPECT_EQ(activated.size(), 1);

    // New records keep the selection on its id, wherever its row went.
    things.model.setRecords({{u"c"_s, u"Gamma"_s}, {u"a"_s, u"Alpha"_s}});
    EXPECT_EQ(things.selected(), (QStringList{u"c"_s}));
    // The selected id "c" is missing from these records, so no row is marked. The id is still
    // remembered: the next setRecords() that contains it marks its row again.
    things.model.setRecords({{u"a"_s, u"Alpha"_s}});
    EXPECT_TRUE(things.selected().isEmpty());
    things.model.setRecords({{u"a"_s, u"Alpha"_s}, {u"c"_s, u"Gamma"_s}});
    EXPECT_EQ(things.selected(), (QStringList{u"c"_s}));
    // Resets move or hide the selection without the user choosing anything, so they are not
    // reported.
    EXPECT_EQ(activated.size(), 1);

    frame.setSelectedID(std::nullopt);
    EXPECT_TRUE(things.selected().isEmpty());
    // An id that no row has is accepted and simply leaves nothing marked.
    frame.setSelectedID(u"gone"_s);
    EXPECT_TRUE(things.selected().isEmpty());
    EXPECT_EQ(activated.size(), 1);
}

TEST(ListDetailScreenTest, ArrowKeysMoveTheSelectionInTheListAndFromAnywhereOnTheScreen)
{
    Things things;
    ListDetailScreen &frame = things.frame;
    QSignalSpy activated(&frame, &ListDetailScreen::selectionActivated);
    frame.setSelectedID(u"a"_s);
    // The first key goes to the list itself; later ones are sent to the detail, to take the other
    // path.
    frame.listView()->setFocus();

    QTest::keyClick(frame.listView(), Qt::Key_Down);
    EXPECT_EQ(things.selected(), (QStringList{u"b"_s}));
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.at(0).at(0).value<std::optional<QString>>(), std::optional<QString>(u"b"_s));

    // A key the detail leaves alone reaches the frame, which moves the list.
    QWidget *detail = frame.detail();
    QTest::keyClick(detail, Qt::Key_Down);
    EXPECT_EQ(things.selected(), (QStringList{u"c"_s}));
    QTest::keyClick(detail, Qt::Key_Down); // the last row stays
    EXPECT_EQ(things.selected(), (QStringList{u"c"_s}));
    // From "c" these two keys, one through the detail and one in the list, lead to "b" and then to
    // "a".
    QTest::keyClick(detail, Qt::Key_Up);
    QTest::keyClick(frame.listView(), Qt::Key_Up);
    EXPECT_EQ(things.selected(), (QStringList{u"a"_s}));
    // Four moves were reported: b, c, b and a. The Down on the last row changed nothing and so
    // added no signal.
    EXPECT_EQ(activated.size(), 4);
}

TEST(ListDetailScreenTest, ArrowKeysPassOverRowsThatCannotBeSelected)
{
    ListDetailScreen frame(setupWith(), 1.0);
    // A plain item model, which shows that the frame needs the id role from its model and not a
    // RecordListModel.
    QStandardItemModel model;
    for (const QString &id : {u"s1"_s, u"a"_s, u"s2"_s, u"b"_s}) {
        auto *item = new QStandardItem(id);
        item->setData(id, ThingModel::idRole);
        // Flags without Qt::ItemIsSelectable leave a row visible and enabled but not selectable.
        // The rows are s1, a, s2, b, so "a" in row 1 has such a row on either side.
        if (id.startsWith(u's'))
            item->setFlags(Qt::ItemIsEnabled);
        // The model owns the item from here on.
        model.appendRow(item);
    }
    frame.setModel(&model, new FixedRows(frame.listView()));
    frame.setDetail(new QLabel(u"Detail"_s));
    frame.setListContent(Content::list);
    frame.setSelectedID(u"a"_s);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    // Row 2 is "s2", so one key press goes from row 1 to row 3, and the next one goes back.
    QTest::keyClick(frame.detail(), Qt::Key_Down);
    EXPECT_EQ(frame.selectedID(), std::optional<QString>(u"b"_s));
    QTest::keyClick(frame.detail(), Qt::Key_Up);
    EXPECT_EQ(frame.selectedID(), std::optional<QString>(u"a"_s));
    // Above the first selectable row there is none to go to.
    QTest::keyClick(frame.detail(), Qt::Key_Up);
    EXPECT_EQ(frame.selectedID(), std::optional<QString>(u"a"_s));
    // A click on a row that cannot be selected keeps the selection.
    ASSERT_TRUE(testing::clickListRow(*frame.listView(), 2));
    EXPECT_EQ(frame.selectedID(), std::optional<QString>(u"a"_s));
}

TEST(ListDetailScreenTest, ItRefreshesWhenItAppearsAndWhenItsScopeChangesWhileShownAndStopsWhenHidden)
{
    ListDetailScreen frame(setupWith(), 1.0);
    frame.setDetail(new QLabel(u"Detail"_s));
    // The callbacks capture this by reference, so assigning to it changes the scope the frame
    // reads the next time it asks.
    QString scope = u"ws-1:all"_s;
    // The tokens are kept so that a run can be checked for cancellation after later events.
    QList<CancellationToken> runs;
    QStringList events;
    // Takes one function that gives the current scope and one that starts a run with its token.
    // The frame asks for the scope again to decide whether a change calls for a new run.
    frame.setRefresh([&] { return scope; }, [&](CancellationToken run) {
        events.append(u"run "_s + scope);
        runs.append(run);
    });
    QObject::connect(&frame, &ListDetailScreen::appeared, [&] { events.append(u"appeared"_s); });
    QObject::connect(&frame, &ListDetailScreen::disappeared, [&] { events.append(u"disappeared"_s); });

    // Hidden, a scope change starts nothing.
    frame.refreshScopeChanged();
    EXPECT_TRUE(runs.isEmpty());

    // No wait is needed, as the show event is handled within show(). The order is checked too:
    // "appeared" comes before the run.
    frame.show();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(events, (QStringList{u"appeared"_s, u"run ws-1:all"_s}));
    frame.refreshScopeChanged(); // the same scope
    EXPECT_EQ(runs.size(), 1);
    scope = u"ws-1:repo-2"_s;
    frame.refreshScopeChanged();
    ASSERT_EQ(runs.size(), 2);
    // A new scope cancels the run of the old one, so at most one of the two is still current.
    EXPECT_TRUE(runs.at(0).isCancelled());
    EXPECT_FALSE(runs.at(1).isCancelled());

    // Hiding cancels the run under way. The scope change made while hidden starts nothing, so the
    // count stays at 2.
    frame.hide();
    EXPECT_TRUE(runs.at(1).isCancelled());
    EXPECT_EQ(events.last(), u"disappeared"_s);
    scope = u"ws-2:all"_s;
    frame.refreshScopeChanged();
    EXPECT_EQ(runs.size(), 2);
    // Shown again, it runs again even for the scope it ran last.
    scope = u"ws-1:repo-2"_s;
    frame.show();
    // This is a third run although its scope equals that of the second. Appearing starts a run
    // without comparing scopes, since hiding has cancelled the earlier one.
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(events.last(), u"run ws-1:repo-2"_s);
}

// A record screen that owns its frame, as Projects, Ideas and Reviews do:
// what its slots touch is gone once its own destructor has run.
class OwningScreen final : public QWidget {
public:
    // `hear` captures the caller's variables and not `this`, so it can still record after the
    // screen's own destructor has run. Until then `gone` is false and calls are ignored, which
    // keeps the ordinary first appearance out of the list.
    OwningScreen(bool &gone, QStringList &heardAfterGoing) : m_gone(gone)
    {
        frame = new ListDetailScreen(setupWith(), 1.0, this);
        frame->setDetail(new QLabel(u"Detail"_s));
        const auto hear = [&gone, &heardAfterGoing](const QString &what) {
            if (gone)
                heardAfterGoing.append(what);
        };
        // Having `this` as context does not end these connections early enough: QObject drops them
        // in its destructor, which runs after QWidget's. A signal sent while QWidget is being
        // destroyed would still arrive here.
        connect(frame, &ListDetailScreen::disappeared, this, [hear] { hear(u"disappeared"_s); });
        connect(frame, &ListDetailScreen::appeared, this, [hear] { hear(u"appeared"_s); });
        connect(frame, &ListDetailScreen::selectionActivated, this, [hear] { hear(u"selection"_s); });
        // These callbacks are handed over without a context object, so no automatic disconnection
        // applies to them.
        frame->setRefresh([] { return u"ws-1:all"_s; }, [hear](CancellationToken) { hear(u"refresh"_s); });
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(frame);
    }
    // Runs before the base class destructors, so whatever is heard from here on comes from the
    // teardown.
    ~OwningScreen() override { m_gone = true; }

    ListDetailScreen *frame = nullptr;

private:
    bool &m_gone;
};

TEST(ListDetailScreenTest, AScreenBeingDestroyedHearsNothingFromItsFrame)
{
    bool gone = false;
    QStringList heardAfterGoing;
    // On the heap, so that the test can delete it while its window is still shown.
    auto *screen = new OwningScreen(gone, heardAfterGoing);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));

    // Its window closes as the screen's destruction reaches QWidget's, which
    // hides the frame.
    delete screen;
    // Shows that the destructor ran and recording was switched on; otherwise the empty list below
    // would prove nothing.
    EXPECT_TRUE(gone);
    EXPECT_EQ(heardAfterGoing, QStringList()) << "nothing reached the half-destroyed screen";
}

TEST(ListDetailScreenTest, EachRowReadsOutTheModelsAccessibleText)
{
    Things things;
    // Reads the list through Qt's accessibility interface, the way a screen reader gets at it, and
    // not through the model.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(things.frame.listView());
    ASSERT_NE(list, nullptr);
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *row = list->child(i);
        // A child can be null or have another role, so only list items are compared.
        if (row && row->role() == QAccessible::ListItem)
            names.append(row->text(QAccessible::Name));
    }
    EXPECT_EQ(names, (QStringList{u"Alpha, a thing"_s, u"Beta, a thing"_s, u"Gamma, a thing"_s}));
    // The displayed text stays the bare name, which shows that the model keeps its two text
    // functions apart.
    EXPECT_EQ(things.model.index(1).data().toString(), u"Beta"_s);
    EXPECT_EQ(things.model.index(1).data(ThingModel::idRole).toString(), u"b"_s);
    // The result is a row index counted from 0, so the third record gives 2; an id that is not in
    // the model gives -1.
    EXPECT_EQ(things.model.rowOf(u"c"_s), 2);
    EXPECT_EQ(things.model.rowOf(u"gone"_s), -1);
}

} // namespace
} // namespace corvane
