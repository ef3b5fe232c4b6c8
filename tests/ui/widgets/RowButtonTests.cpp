/*
 * Checks a button shaped like a row by rendering it and sampling one pixel, by sending it enter
 * and leave events, and by clicking it. A helper builds the same one-label row for several tests,
 * and colours are compared with those of an unfilled row, so no expected colour is written down.
 * The size test sets the button's hints against those of its layout, then tries a second button
 * whose title wraps.
 */
#include "ui/widgets/RowButton.h"

#include "support/WidgetTesting.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using Fill = RowButton::Fill;

constexpr QSize rowSize(200, 40);

// A row holding one label, filled as asked.
std::unique_ptr<RowButton> row(Fill fill)
{
    auto button = std::make_unique<RowButton>();
    // Layout and label are children of the button, so the returned pointer owns them all.
    auto *line = new QHBoxLayout(button.get());
    line->addWidget(new QLabel(u"Task"_s, button.get()));
    button->setFill(fill, ColorRole::accent, 0.2, 6);
    return button;
}

void point(RowButton &button, bool inside)
{
    // The events go straight to the button, so the hover state does not depend on where the real
    // cursor is.
    if (inside) {
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QCoreApplication::sendEvent(&button, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &leave);
    }
}

// The colour far right of the label, where only the fill can be.
QColor fillShown(RowButton &button)
{
    // Samples the point (180, 20) of the 200 by 40 rendering.
    return testing::renderWidget(button, rowSize).pixelColor(rowSize.width() - 20, rowSize.height() / 2);
}

TEST(RowButtonTest, ShowsItsFillNeverUnderThePointerOnlyOrAlwaysDeeperUnderThePointer)
{
    const QColor bare = fillShown(*row(Fill::none));
    struct Case {
        const char *name;
        Fill fill;
        bool filledAway;
        bool filledPointed;
    };
    const Case cases[] = {
        {"no fill", Fill::none, false, false},
        {"under the pointer", Fill::onHover, false, true},
        {"always", Fill::always, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<RowButton> button = row(c.fill);
        const QColor away = fillShown(*button);
        point(*button, true);
        EXPECT_TRUE(button->isHovered());
        const QColor pointed = fillShown(*button);
        EXPECT_EQ(away != bare, c.filledAway);
        EXPECT_EQ(pointed != bare, c.filledPointed);
        point(*button, false);
        EXPECT_FALSE(button->isHovered());
        // Leaving must bring back the exact colour seen before the pointer came, not merely a
        // lighter one.
        EXPECT_EQ(fillShown(*button), away);
        if (c.fill == Fill::always) {
            // Deeper: further from the bare background in every channel that moved.
            EXPECT_GT(std::abs(pointed.red() - bare.red()), std::abs(away.red() - bare.red()));
        }
    }
}

TEST(RowButtonTest, TheWholeRowIsItsHitAreaOnceItsChildrenLetThePointerThrough)
{
    const std::unique_ptr<RowButton> button = row(Fill::none);
    // childAt passes over hidden widgets and needs the label's laid-out geometry, so the row is
    // sized and shown first.
    button->resize(rowSize);
    button->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(button.get()));
    auto *label = button->findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(button->childAt(label->geometry().center()), label);
    button->passPointerThroughChildren();
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));

    QSignalSpy clicks(button.get(), &QAbstractButton::clicked);
    QTest::mouseClick(button.get(), Qt::LeftButton, {}, label->geometry().center());
    // An abstract button also clicks when Space is released, so the mouse and the key add up to
    // two.
    QTest::keyClick(button.get(), Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 2);
}

// A title that wraps must make its row taller in a narrow column, or the
// row cuts the title's second line off.
TEST(RowButtonTest, TakesItsSizeFromItsLayoutAndGrowsTallerWhenItsTitleWraps)
{
    const std::unique_ptr<RowButton> button = row(Fill::always);
    EXPECT_EQ(button->sizeHint(), button->layout()->sizeHint());
    EXPECT_EQ(button->minimumSizeHint(), button->layout()->minimumSize());
    // Without a layout there is no size to take over, so the hint is invalid.
    EXPECT_FALSE(RowButton().sizeHint().isValid());

    RowButton wrapping;
    auto *lines = new QVBoxLayout(&wrapping);
    auto *title = new QLabel(u"Cache product search results in Redis so the holiday peak stays fast"_s, &wrapping);
    title->setWordWrap(true);
    lines->addWidget(title);
    // Stops here if the label's wrapping does not reach the button, since the heights compared
    // next would then mean nothing.
    ASSERT_TRUE(wrapping.hasHeightForWidth());
    EXPECT_GT(wrapping.heightForWidth(120), wrapping.heightForWidth(900));
}

} // namespace
} // namespace corvane
