/*
 * Checks the creation sheet's size rule and the modal overlay that a host window shows over its
 * own content. The overlay tests share a fixture: SetUp shows and activates a host with the focus
 * in its field, present() builds an overlay over it, and clicks and keys are then sent to the
 * host's window so that Qt itself picks the receiver. Dismissals are counted in the fixture, and
 * settle() has to run before deferred effects are checked. Tests that loop delete one overlay
 * before building the next.
 */
#include "ui/widgets/AdaptiveCreationSheet.h"
#include "ui/widgets/InWindowCreationModal.h"
#include "ui/widgets/MacInlineEditableText.h"

#include "support/Printers.h"
#include "ui/kit/KitTesting.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// The plain call leaves out objects waiting in deleteLater() when no event loop is running, so
// deferred deletes are asked for by type. After this, a widget discarded that way is really gone.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

struct SheetCase {
    const char *name;
    std::optional<QSizeF> screen;
    double scale;
    AdaptiveCreationSheetSize expected;
};

// Lets GoogleTest show the case by name when it fails.
void PrintTo(const SheetCase &value, std::ostream *out)
{
    *out << value.name;
}

class AdaptiveSheetSize : public ::testing::TestWithParam<SheetCase> {};

TEST_P(AdaptiveSheetSize, FollowsTheScreenAndTheScale)
{
    const SheetCase &c = GetParam();
    const AdaptiveCreationSheetSize size = AdaptiveCreationSheetModifier::size(c.screen, c.scale);
    // The sizes are products of floating-point factors, so they are compared within a tiny
    // tolerance.
    EXPECT_NEAR(size.width, c.expected.width, 1e-9);
    EXPECT_NEAR(size.minimumHeight, c.expected.minimumHeight, 1e-9);
    EXPECT_NEAR(size.idealHeight, c.expected.idealHeight, 1e-9);
    EXPECT_NEAR(size.maximumHeight, c.expected.maximumHeight, 1e-9);
}

// In these rows each height is 520, 680 or 760 times the scale, capped at 0.85 of the screen
// height. For 875 the cap is 743.75, so at scale 1.25 the minimum of 650 stays while the ideal of
// 850 and the maximum of 950 both come down to 743.75. Without a screen the heights stop at 765.
INSTANTIATE_TEST_SUITE_P(
    Screens, AdaptiveSheetSize,
    ::testing::Values(SheetCase{"WideScreen", QSizeF(1440, 875), 1.0, {560, 520, 680, 743.75}},
                      SheetCase{"WideScreenAtOneAndAQuarter", QSizeF(1440, 875), 1.25, {700, 650, 743.75, 743.75}},
                      SheetCase{"SmallScreenCapsEveryHeight", QSizeF(1280, 600), 1.0, {560, 510, 510, 510}},
                      SheetCase{"NarrowScreenCapsTheWidth", QSizeF(600, 1000), 0.9, {504, 468, 612, 684}},
                      SheetCase{"NoScreen", std::nullopt, 1.0, {560, 520, 680, 760}},
                      SheetCase{"NoScreenAtOneAndAQuarter", std::nullopt, 1.25, {700, 650, 765, 765}}),
    [](const ::testing::TestParamInfo<SheetCase> &info) { return std::string(info.param.name); });

// A host window whose whole area is a button, so any click that gets
// through the backdrop presses it, and a modal view with a field and a
// button of its own.
class CreationModalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::useLook(ColorScheme::light);
        host.setWindowTitle(QStringLiteral("host"));
        auto *layout = new QVBoxLayout(&host);
        hostField = new QLineEdit;
        layout->addWidget(hostField);
        hostButton = new QPushButton(QStringLiteral("Behind"));
        hostButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(hostButton);
        host.resize(700, 500);
        host.show();
        // Focus and key events depend on an exposed and active window, so the set-up stops here if
        // the platform does not provide one.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        // The host's field holds the focus before any overlay exists, which lets tests see whether
        // the focus moved to the card and came back.
        hostField->setFocus();
        settle();
    }

    QWidget *makeModalView()
    {
        auto *view = new QWidget;
        // At 260 by 160 the view leaves most of the 700 by 500 host uncovered, so a click near the
        // host's corner meets the backdrop and not the card.
        view->setFixedSize(260, 160);
        auto *column = new QVBoxLayout(view);
        // Each call overwrites modalField and modalButton, so they refer to the view made last.
        modalField = new QLineEdit;
        column->addWidget(modalField);
        modalButton = new QPushButton(QStringLiteral("Create"));
        column->addWidget(modalButton);
        return view;
    }

    InWindowCreationModal &present(bool isPresented)
    {
        modal = new InWindowCreationModal(
            isPresented, [this] { ++dismissals; }, makeModalView(), host);
        // With no fade, later changes of state are complete at once and need no waiting. Tests
        // about the fade set a duration again themselves.
        modal->setFadeDuration(0ms);
        settle();
        return *modal;
    }

    void clickHostCorner()
    {
        // The click goes to the window handle, not to a widget, so Qt's hit test decides whether
        // the overlay or the button behind gets it. In the 700 by 500 host the point is (688,
        // 488).
        QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, QPoint(host.width() - 12, host.height() - 12));
        settle();
    }

    QWidget host;
    QLineEdit *hostField = nullptr;
    QPushButton *hostButton = nullptr;
    QLineEdit *modalField = nullptr;
    QPushButton *modalButton = nullptr;
    InWindowCreationModal *modal = nullptr;
    int dismissals = 0;
};

TEST_F(CreationModalTest, TheBackdropKeepsClicksFromTheHostAndDoesNotDismiss)
{
    InWindowCreationModal &shown = present(true);
    QSignalSpy pressed(hostButton, &QPushButton::clicked);
    clickHostCorner();
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_EQ(dismissals, 0);
    EXPECT_TRUE(shown.isVisible());
    // Covering the host's whole rectangle is what keeps every click away from the controls behind.
    EXPECT_EQ(shown.geometry(), host.rect());
    // The card's own controls still work.
    QSignalSpy created(modalButton, &QPushButton::clicked);
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, modalButton->mapTo(&host, modalButton->rect().center()));
    EXPECT_EQ(created.count(), 1);
}

TEST_F(CreationModalTest, EscapeCallsOnDismissOnce)
{
    // The first Escape hides the modal through the handler. The second follows without settling in
    // between, so the count stays at 1 only if the hidden modal has stopped reacting by then.
    InWindowCreationModal &shown = present(true);
    // A presenter: its dismissal hides the modal.
    shown.setOnDismiss([&] {
        ++dismissals;
        shown.setPresented(false);
    });
    // Keys sent to the window go to the focus widget, so the test means something only if the
    // focus is inside the card.
    ASSERT_EQ(QApplication::focusWidget(), modalField);
    QTest::keyClick(host.windowHandle(), Qt::Key_Escape);
    QTest::keyClick(host.windowHandle(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(shown.isVisible());
}

TEST_F(CreationModalTest, AnInlineEditInsideTheModalTakesEscapeFirst)
{
    InWindowCreationModal &shown = present(true);
    auto *title = new MacInlineEditableText(QStringLiteral("New project"), QStringLiteral("Project title"), false,
                                            true, [](QString) -> QCoro::Task<void> { co_return; },
                                            MacInlineEditableText::textDisplay(TextStyle::body, ColorRole::primaryText,
                                                                               QString()));
    // The title joins the modal view's own layout, so Escape pressed in its editor could travel up
    // to the modal if the editor did not consume it.
    shown.modal()->layout()->addWidget(title);
    settle();
    title->beginEditing();
    settle();
    // Without the focus in the editor, Escape would go elsewhere and the two checks below would
    // not show who takes it first.
    ASSERT_TRUE(title->isEditorFocused());
    QTest::keyClick(host.windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(title->isEditing());
    EXPECT_EQ(dismissals, 0);
}

TEST_F(CreationModalTest, AHiddenModalLetsClicksThrough)
{
    struct Case {
        const char *name;
        bool builtShown;
        std::chrono::milliseconds fade;
    };
    // The last row clicks while the fade-out has only just begun: the overlay must give up the
    // mouse when it is told to hide, not when it has finished fading.
    const Case cases[] = {
        {"built hidden", false, 0ms},
        {"hidden after showing", true, 0ms},
        {"hidden and still fading out", true, InWindowCreationModal::defaultFadeDuration},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InWindowCreationModal &overlay = present(c.builtShown);
        // Set only after present() has settled with no fade, so the duration applies to the hiding
        // alone.
        overlay.setFadeDuration(c.fade);
        overlay.setPresented(false);
        QSignalSpy pressed(hostButton, &QPushButton::clicked);
        clickHostCorner();
        EXPECT_EQ(pressed.count(), 1);
        EXPECT_EQ(dismissals, 0);
        // An overlay left over from this round would lie over the host during the next one. Here
        // modal and overlay are the same object.
        delete modal;
        settle();
    }
}

// Switching the fade off while one runs ends it where it was going, so
// what is drawn next is the overlay fully shown, or gone.
TEST_F(CreationModalTest, TurningTheFadeOffEndsARunningFadeAtOnce)
{
    for (const bool showing : {true, false}) {
        SCOPED_TRACE(showing ? "fading in" : "fading out");
        // Built in the opposite state, so that setPresented has a change to animate.
        InWindowCreationModal &overlay = present(!showing);
        overlay.setFadeDuration(InWindowCreationModal::defaultFadeDuration);
        overlay.setPresented(showing);
        // Nothing is settled between this call and the checks, so the running fade has to jump to
        // its end inside the call.
        overlay.setFadeDuration(0ms);
        EXPECT_DOUBLE_EQ(overlay.presentation(), showing ? 1.0 : 0.0);
        EXPECT_EQ(overlay.isVisible(), showing);
        delete modal;
        settle();
    }
}

TEST_F(CreationModalTest, BuiltHiddenItHoldsItsViewAndShowsNothing)
{
    InWindowCreationModal &overlay = present(false);
    // The view is kept from the start even when hidden; only its visibility and the focus wait for
    // setPresented(true).
    ASSERT_NE(overlay.modal(), nullptr);
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_FALSE(overlay.modal()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), hostField);

    overlay.setPresented(true);
    settle();
    EXPECT_TRUE(overlay.modal()->isVisible());
    EXPECT_DOUBLE_EQ(overlay.presentation(), 1.0);
}

TEST_F(CreationModalTest, FocusStaysOnTheCardAndReturnsToTheHostWithTheViewDiscarded)
{
    InWindowCreationModal &overlay = present(false);
    overlay.setPresented(true);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), modalField);
    QList<QWidget *> visited;
    for (int tab = 0; tab < 4; ++tab) {
        QTest::keyClick(host.windowHandle(), Qt::Key_Tab);
        visited.append(QApplication::focusWidget());
    }
    // The focus starts in the field, so four Tabs go button, field, button, field. A host widget
    // in the list would mean the focus had escaped from the card.
    EXPECT_EQ(visited, (QList<QWidget *>{modalButton, modalField, modalButton, modalField}));

    // A QPointer turns null when its object is destroyed, so it can tell a discarded view from one
    // that is merely hidden.
    const QPointer<QWidget> view = overlay.modal();
    overlay.setPresented(false);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), hostField);
    EXPECT_TRUE(view.isNull());
    EXPECT_DOUBLE_EQ(overlay.presentation(), 0.0);
}

// The card opens with the focus in its first field, wherever its buttons
// stand before it (a header's Cancel), so that what the user types at once
// lands there; a card without a field starts on its first control. Either
// way the control with the focus is marked: a button draws its focus ring.
TEST_F(CreationModalTest, OpensWithTheFocusInItsFirstFieldAndMarksAFocusedButton)
{
    enum class Part { button, toolButton, field, editor, picker, disabledField };
    struct Case {
        const char *name;
        QList<Part> parts;
        // Index into parts of the control expected to have the focus. With a button, a disabled
        // field and a field it is 2, since the disabled one is skipped.
        int focused;
    };
    const QList<Case> cases = {
        {"a header button before the field", {Part::button, Part::field, Part::editor, Part::button}, 1},
        {"a multi-line editor first", {Part::button, Part::editor, Part::field}, 1},
        {"a picker first", {Part::button, Part::picker, Part::field}, 1},
        {"a disabled field is passed over", {Part::button, Part::disabledField, Part::field}, 2},
        {"only buttons", {Part::button, Part::button}, 0},
        {"only a tool button first", {Part::toolButton, Part::button}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *view = new QWidget;
        auto *column = new QVBoxLayout(view);
        QList<QWidget *> parts;
        for (const Part part : c.parts) {
            QWidget *made = nullptr;
            switch (part) {
            case Part::button:
                made = new QPushButton(QStringLiteral("Cancel"));
                break;
            case Part::toolButton: {
                auto *close = new QToolButton;
                close->setAutoRaise(true);
                close->setText(QStringLiteral("×"));
                made = close;
                break;
            }
            case Part::field:
                made = new QLineEdit;
                break;
            case Part::editor:
                made = new QPlainTextEdit;
                break;
            case Part::picker: {
                auto *picker = new QComboBox;
                picker->addItems({QStringLiteral("No project"), QStringLiteral("Launch")});
                made = picker;
                break;
            }
            case Part::disabledField:
                made = new QLineEdit;
                made->setEnabled(false);
                break;
            }
            column->addWidget(made);
            parts.append(made);
        }
        // Built hidden and then presented, so that the focus is chosen on opening, with the view
        // already complete.
        auto *overlay = new InWindowCreationModal(false, [] {}, view, host);
        overlay->setFadeDuration(0ms);
        overlay->setPresented(true);
        settle();
        QWidget *expected = parts.at(c.focused);
        EXPECT_EQ(QApplication::focusWidget(), expected);
        // Fields, editors and pickers give null here and skip the ring check. A button is drawn
        // twice, with and without the focus, and the two images must differ; settling lets the
        // loss of focus take effect before the second one.
        if (auto *button = qobject_cast<QAbstractButton *>(expected)) {
            const QImage focused = button->grab().toImage();
            button->clearFocus();
            settle();
            EXPECT_NE(button->grab().toImage(), focused) << "no focus ring";
        }
        // Hiding discards the view, so the pointers in parts must not be used after this.
        overlay->setPresented(false);
        settle();
        delete overlay;
    }
}

TEST_F(CreationModalTest, IsReadAsADialog)
{
    InWindowCreationModal &overlay = present(true);
    // Qt's accessibility cache owns the returned interface, so the test does not delete it. The
    // role has to be set explicitly, as the overlay is a plain area of the host and not a window
    // of its own.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&overlay);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Dialog);
}

TEST_F(CreationModalTest, CentresAnAdaptiveSheetWithinTheMargins)
{
    struct Case {
        const char *name;
        QSize host;
        QSize card;
    };
    const AdaptiveCreationSheetSize size{
        .width = 560, .minimumHeight = 520, .idealHeight = 680, .maximumHeight = 743.75};
    // The 900 high window has room for the ideal 680. One of 640 has not, so the card shrinks to
    // the window less a margin above and below, still over the minimum of 520.
    const Case cases[] = {
        {"room for the ideal height", QSize(1300, 900), QSize(560, 680)},
        {"a window lower than the ideal", QSize(900, 640), QSize(560, 640 - 2 * InWindowCreationModal::cardMargin)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The host gets its size before the overlay is built, so the card is placed for this
        // round's window.
        host.resize(c.host);
        auto *sheet = new AdaptiveCreationSheet(new QWidget, size);
        auto *overlay = new InWindowCreationModal(true, [] {}, sheet, host);
        settle();
        const QRect card = overlay->card()->geometry();
        EXPECT_EQ(card.size(), c.card);
        // For the 1300 by 900 host a card of 560 by 680 starts at (370, 110), and both rectangles
        // have their centre at (649, 449).
        EXPECT_EQ(card.center(), QRect(QPoint(0, 0), c.host).center());
        EXPECT_TRUE(host.rect()
                        .adjusted(InWindowCreationModal::cardMargin, InWindowCreationModal::cardMargin,
                                  -InWindowCreationModal::cardMargin, -InWindowCreationModal::cardMargin)
                        .contains(card));
        delete overlay;
    }
}

TEST(AdaptiveCreationSheet, HoldsItsWidthAndHeightBounds)
{
    // The same input as the WideScreen row above, whose maximum height is 743.75. Widget bounds
    // are whole numbers, hence 744 below; equal minimum and maximum widths make the width fixed.
    const AdaptiveCreationSheetSize size = AdaptiveCreationSheetModifier::size(QSizeF(1440, 875), 1.0);
    AdaptiveCreationSheet sheet(new QWidget, size);
    EXPECT_EQ(sheet.minimumWidth(), 560);
    EXPECT_EQ(sheet.maximumWidth(), 560);
    EXPECT_EQ(sheet.minimumHeight(), 520);
    EXPECT_EQ(sheet.maximumHeight(), 744);
    EXPECT_EQ(sheet.sizeHint(), QSize(560, 680));
    EXPECT_TRUE(sheet.autoFillBackground());
    EXPECT_EQ(sheet.backgroundRole(), QPalette::Window);
}

} // namespace
} // namespace corvane
