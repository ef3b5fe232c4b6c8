/*
 * Builds the startup, configuration-error and placeholder views on their own and reads the result
 * back from their child widgets: texts, colour roles, margins and positions. Children are looked
 * up by type or object name, so renaming one inside a view breaks the lookup here. Tests that
 * measure positions or visibility first pass the view through testing::renderWidget at a chosen
 * size; the tests of size hints, margins and fonts work on a view that was not rendered. Positions
 * are converted to the view's own coordinates, which lets gaps and centres be compared as plain
 * numbers.
 */
#include "ui/kit/KitTesting.h"

#include "app/ui/ConfigurationErrorView.h"
#include "ui/widgets/PlaceholderView.h"
#include "app/ui/StartupContentView.h"
#include "support/WidgetTesting.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QLayout>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// SetUp runs before the test body, so the dark look is in place before a view is constructed.
class StatusViewTest : public ::testing::Test {
protected:
    void SetUp() override { testing::useLook(ColorScheme::dark); }
};

// Gives null when the view has no TextLabel of that name. Tests that cover the label's presence
// assert on the result before using it.
TextLabel *label(QWidget &view, const char *name)
{
    return view.findChild<TextLabel *>(QString::fromLatin1(name));
}

// The child may sit several parents deep, but the view must be one of its ancestors for mapTo to
// work. QRect::bottom() is top() + height() - 1, which is why the gap checks below subtract 1
// more.
QRect geometryIn(QWidget &view, QWidget *child)
{
    return QRect(child->mapTo(&view, QPoint(0, 0)), child->size());
}

// The height the label's text takes when wrapped at the label's own width:
// a label given less shows its text cut off.
int wrappedHeight(const QLabel &label)
{
    // The width is that of the contents rectangle, since margins take room from the text. The
    // 100000 is only a height the text does not reach, so the width alone decides where lines
    // break.
    return label.fontMetrics()
        .boundingRect(QRect(0, 0, label.contentsRect().width(), 100000), Qt::TextWordWrap, label.text())
        .height();
}

// Long enough to need several lines at the 480 and 360 point limits tested below.
const QString longSentence = QStringLiteral(
    "Corvane could not start because its app configuration is incomplete: the service address, the "
    "sign-in address and the publishable key are all missing from Info.json, so nothing can be reached "
    "until the build is configured again.");

TEST_F(StatusViewTest, StartupNamesTheDestinationBetweenLoadingAndTheEllipsis)
{
    // The spoken name leaves out the ellipsis. An empty destination still keeps the space after
    // "Loading", giving "Loading …" on screen and "Loading " when spoken, and markup in a
    // destination has to come through with its tags.
    struct Case {
        QString destination;
        QString shown;
        QString spoken;
    } const cases[] = {
        {QStringLiteral("My tasks"), QStringLiteral("Loading My tasks…"), QStringLiteral("Loading My tasks")},
        {QStringLiteral("Tasks"), QStringLiteral("Loading Tasks…"), QStringLiteral("Loading Tasks")},
        {QString(), QStringLiteral("Loading …"), QStringLiteral("Loading ")},
        {QStringLiteral("<b>Ideas</b>"), QStringLiteral("Loading <b>Ideas</b>…"), QStringLiteral("Loading <b>Ideas</b>")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        StartupContentView view(c.destination);
        // isVisible() is true only while the widget and its parents up to the window are shown, so
        // the visibility checks have to follow the render.
        testing::renderWidget(view, QSize(600, 400));
        TextLabel *text = label(view, "loadingText");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), c.shown);
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        EXPECT_TRUE(text->isVisible());
        EXPECT_EQ(text->colorRole(), ColorRole::secondaryText);
        EXPECT_EQ(view.accessibleName(), c.spoken);
        EXPECT_EQ(text->accessibleName(), c.spoken);
        auto *spinner = view.findChild<Spinner *>();
        ASSERT_NE(spinner, nullptr);
        EXPECT_TRUE(spinner->isVisible());
        EXPECT_TRUE(spinner->isAnimating());
        EXPECT_TRUE(view.findChildren<QAbstractButton *>().isEmpty());
    }
}

TEST_F(StatusViewTest, StartupCentresItsStackInAllTheSpaceGiven)
{
    StartupContentView view(QStringLiteral("My tasks"));
    // In a 700 by 500 view the middle is x = 350 and y = 250, the values expected below; the
    // tolerance of 1 absorbs rounding when a leftover is odd.
    testing::renderWidget(view, QSize(700, 500));
    const QRect spinner = geometryIn(view, view.findChild<Spinner *>());
    const QRect text = geometryIn(view, label(view, "loadingText"));
    EXPECT_NEAR(spinner.center().x(), 350, 1);
    EXPECT_NEAR(text.center().x(), 350, 1);
    EXPECT_EQ(text.top() - spinner.bottom() - 1, 12);
    // The spinner and the text are centred as one stack, so the middle is taken between the top of
    // the first and the bottom of the second, not from either alone.
    EXPECT_NEAR((spinner.top() + text.bottom()) / 2.0, 250, 1);
    EXPECT_EQ(spinner.size(), QSize(Spinner::smallSize, Spinner::smallSize));
}

TEST_F(StatusViewTest, ConfigurationErrorShowsTheSentenceBetweenItsFixedTexts)
{
    const QString sentence = QStringLiteral("Corvane could not start because its app configuration is incomplete.");
    ConfigurationErrorView view(sentence);
    testing::renderWidget(view, QSize(800, 600));

    auto *symbol = view.findChild<SymbolView *>();
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->symbol(), QStringLiteral("gearshape.2"));
    EXPECT_EQ(symbol->colorRole(), ColorRole::secondaryText);
    EXPECT_EQ(symbol->size(), QSize(32, 32));

    const char *const order[] = {"configurationHeading", "configurationMessage", "configurationExplanation"};
    const QString texts[] = {QStringLiteral("Corvane needs configuration"), sentence,
                             QStringLiteral("This build is missing required application configuration.")};
    // Carries the lower edge of the previous item down the loop, so each label is measured against
    // the one above it and the order on screen is checked too. A symbol whose bottom() is 131
    // needs a heading at top() 144: 144 - 131 - 1 = 12.
    int previousBottom = geometryIn(view, symbol).bottom();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(order[i]);
        TextLabel *text = label(view, order[i]);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), texts[i]);
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        EXPECT_TRUE(text->isVisible());
        const QRect box = geometryIn(view, text);
        EXPECT_EQ(box.top() - previousBottom - 1, 12);
        EXPECT_NEAR(box.center().x(), 400, 1);
        previousBottom = box.bottom();
    }
    EXPECT_EQ(label(view, "configurationHeading")->font().weight(), QFont::DemiBold);
    EXPECT_EQ(label(view, "configurationMessage")->colorRole(), ColorRole::secondaryText);
    EXPECT_EQ(label(view, "configurationExplanation")->colorRole(), ColorRole::secondaryText);
    // Nothing to press: no retry, no way out.
    EXPECT_TRUE(view.findChildren<QAbstractButton *>().isEmpty());
}

TEST_F(StatusViewTest, ConfigurationErrorAsksForAtLeast520By420WhateverItsMessage)
{
    // The three messages run from empty to several lines. The bounds are lower limits, so a long
    // message may ask for more than 520 by 420 but an empty one may not ask for less.
    for (const QString &message : {QString(), QStringLiteral("Short."), longSentence}) {
        SCOPED_TRACE(message.size());
        ConfigurationErrorView view(message);
        EXPECT_GE(view.minimumSizeHint().width(), 520);
        EXPECT_GE(view.minimumSizeHint().height(), 420);
        EXPECT_GE(view.sizeHint().width(), 520);
        EXPECT_GE(view.sizeHint().height(), 420);
        EXPECT_EQ(view.layout()->contentsMargins(), QMargins(40, 40, 40, 40));
    }
}

TEST_F(StatusViewTest, ConfigurationErrorWrapsLongTextWithin480PointsCentred)
{
    ConfigurationErrorView view(longSentence);
    // With margins of 40 on both sides, 900 leaves 820 for the text, so a box of at most 480 shows
    // the view's own limit at work and not a narrow window.
    testing::renderWidget(view, QSize(900, 700));
    for (const char *name : {"configurationMessage", "configurationExplanation"}) {
        SCOPED_TRACE(name);
        TextLabel *text = label(view, name);
        EXPECT_TRUE(text->wordWrap());
        // alignment() combines horizontal and vertical flags; masking with AlignHCenter leaves the
        // vertical part free.
        EXPECT_TRUE(text->alignment() & Qt::AlignHCenter);
        const QRect box = geometryIn(view, text);
        EXPECT_LE(box.width(), 480);
        EXPECT_NEAR(box.center().x(), 450, 1);
        EXPECT_GE(text->contentsRect().height(), wrappedHeight(*text));
    }
    TextLabel *message = label(view, "configurationMessage");
    // The lower limits complement the 480 cap: a box squeezed into a narrow column would pass the
    // cap, and a sentence kept on one line would fail the three-line height.
    EXPECT_GT(geometryIn(view, message).width(), 400);
    EXPECT_GE(message->height(), 3 * message->fontMetrics().height());
}

TEST_F(StatusViewTest, PlaceholderShowsItsTitleAndMessageAsPassed)
{
    PlaceholderView view(QStringLiteral("Projects"), QStringLiteral("Projects are not configured."));
    testing::renderWidget(view, view.sizeHint());
    TextLabel *title = label(view, "placeholderTitle");
    TextLabel *message = label(view, "placeholderMessage");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Projects"));
    EXPECT_EQ(message->text(), QStringLiteral("Projects are not configured."));
    for (TextLabel *text : {title, message}) {
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        EXPECT_EQ(text->colorRole(), ColorRole::secondaryText);
        EXPECT_TRUE(text->isVisible());
    }
    EXPECT_EQ(title->font().weight(), QFont::Normal);
    // pixelSize() is -1 for a font whose size was set in points, so this comparison relies on both
    // fonts being sized in pixels.
    EXPECT_LT(message->font().pixelSize(), title->font().pixelSize());
    EXPECT_EQ(geometryIn(view, message).top() - geometryIn(view, title).bottom() - 1, 8);
    EXPECT_EQ(view.layout()->contentsMargins(), QMargins(24, 24, 24, 24));
    EXPECT_TRUE(view.findChildren<QAbstractButton *>().isEmpty());
}

TEST_F(StatusViewTest, PlaceholderWrapsOnlyItsMessageWithin360Points)
{
    const QString longTitle = QStringLiteral("Reviews waiting for this repository and every other one in the workspace");
    PlaceholderView view(longTitle, longSentence);
    // At 900 wide, less the 24 margins, the title has 852 to spread in. It can therefore pass 360
    // while the message stays under it, which shows that the limit belongs to the message alone.
    testing::renderWidget(view, QSize(900, 400));
    TextLabel *title = label(view, "placeholderTitle");
    TextLabel *message = label(view, "placeholderMessage");
    const QRect messageBox = geometryIn(view, message);
    EXPECT_LE(messageBox.width(), 360);
    EXPECT_TRUE(message->alignment() & Qt::AlignHCenter);
    EXPECT_GE(message->height(), 2 * message->fontMetrics().height());
    EXPECT_GE(message->contentsRect().height(), wrappedHeight(*message));
    EXPECT_GT(messageBox.width(), 300);
    EXPECT_GT(geometryIn(view, title).width(), 360);
    EXPECT_NEAR(messageBox.center().x(), geometryIn(view, title).center().x(), 1);
}

TEST_F(StatusViewTest, TextStylesFollowTheScaleWhileSpacingsStayFixed)
{
    // The last argument is the text scale. Both views get the same texts, so a difference in font
    // size can only come from the scale.
    PlaceholderView normal(QStringLiteral("Ideas"), QStringLiteral("No ideas yet."), 1.0);
    PlaceholderView larger(QStringLiteral("Ideas"), QStringLiteral("No ideas yet."), 1.25);
    EXPECT_GT(label(larger, "placeholderTitle")->font().pixelSize(), label(normal, "placeholderTitle")->font().pixelSize());
    EXPECT_EQ(larger.layout()->contentsMargins(), normal.layout()->contentsMargins());
    EXPECT_EQ(larger.layout()->spacing(), normal.layout()->spacing());

    ConfigurationErrorView error(QStringLiteral("Incomplete."), 1.25);
    // A symbol that followed the scale would measure 40 here, as 32 x 1.25 = 40.
    EXPECT_EQ(error.findChild<SymbolView *>()->size(), QSize(32, 32));
    EXPECT_EQ(error.layout()->contentsMargins(), QMargins(40, 40, 40, 40));
}

} // namespace
} // namespace corvane
