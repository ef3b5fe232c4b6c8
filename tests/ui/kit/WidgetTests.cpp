/*
 * Checks the kit's widgets, fonts and pixel rounding by building them in code, drawing them off
 * the live widget tree into images, and comparing sizes, texts and single pixels with expected
 * values. Tests share one fixture that sets the light look first; those that also cover the dark
 * scheme switch it themselves before they create a widget. Geometry tests feed tables of cases
 * through a loop, while drawing tests go through renderWidget and then sample colours at points
 * chosen from the known paddings. The last test assembles the kit in one window, saves a picture
 * for each scheme and scale, and runs the layout check on it.
 */
#include "KitTesting.h"

#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/BrandImages.h"
#include "ui/kit/CardFrame.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/StatusBadge.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The look and the application font are process-wide state, so a test that changes either has to
// leave the next one a known start. This fixture resets the look only; the gallery test puts the
// font back itself.
class KitWidgetTest : public ::testing::Test {
protected:
    // Runs before every test, which matters because the badge, button and gallery tests finish
    // their loops in the dark scheme.
    void SetUp() override { testing::useLook(ColorScheme::light); }
};

// Sizes are compared in whole pixels, so a font set in points, for which Qt reports a pixel size
// of -1, would fail here.
TEST_F(KitWidgetTest, SizesTextStylesByTheScale)
{
    // The pixel column is the style's size times the scale, rounded to a whole number: body is 13
    // at 100 %, and 13 x 1.25 = 16.25 gives 16. The weight must not change with the scale.
    struct Case {
        TextStyle style;
        double scale;
        int pixels;
        QFont::Weight weight;
    } const cases[] = {
        {TextStyle::body, 1.0, 13, QFont::Normal},
        {TextStyle::body, 1.25, 16, QFont::Normal},
        {TextStyle::caption, 1.0, 11, QFont::Normal},
        {TextStyle::callout, 1.5, 18, QFont::Normal},
        {TextStyle::sectionTitle, 1.0, 15, QFont::DemiBold},
        {TextStyle::screenTitle, 1.25, 25, QFont::DemiBold},
        {TextStyle::title2, 0.8, 14, QFont::Normal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.style));
        const QFont font = CorvaneType::font(c.style, c.scale);
        EXPECT_EQ(font.pixelSize(), c.pixels);
        EXPECT_EQ(font.weight(), c.weight);
    }
    // Some monospace fonts (Noto Sans Mono) are not flagged fixed-pitch; what matters is
    // that narrow and wide letters take the same advance.
    const QFontMetricsF mono(CorvaneType::font(TextStyle::monospace));
    // Two pairs of a narrow and a wide letter stand in for the whole font. The fractional metrics
    // keep small differences that whole-pixel advances would round away.
    EXPECT_DOUBLE_EQ(mono.horizontalAdvance(QLatin1Char('i')), mono.horizontalAdvance(QLatin1Char('W')));
    EXPECT_DOUBLE_EQ(mono.horizontalAdvance(QLatin1Char('l')), mono.horizontalAdvance(QLatin1Char('m')));
}

// Points times the scale, rounded once to the nearest pixel, halves away from
// zero; never first to the half point (5 at 125 % is 6, not 7).
TEST_F(KitWidgetTest, TurnsPointsAtAScaleIntoWholePixels)
{
    // Several rows tell the one rounding from a detour over half points. 13 x 1.1 = 14.3 gives 14,
    // where 14.5 would give 15; 9 x 1.15 = 10.35 gives 10, where 10.5 would give 11. The halves
    // are 3 x 1.5 = 4.5, which gives 5, and its negative, which gives -5.
    struct Case {
        double points;
        double scale;
        int pixels;
    } const cases[] = {
        {16, 1.25, 20}, {4, 1.1, 4},   {8, 1.0, 8},      {6, 1.25, 8},  {5, 1.25, 6},   {7, 1.25, 9},
        {13, 1.1, 14},  {3, 1.5, 5},   {10, 0.85, 9},    {0.5, 1.0, 1}, {0.4, 1.0, 0},  {-3, 1.5, -5},
        {0, 2.0, 0},    {12, 1.2, 14}, {600, 1.25, 750}, {9, 1.15, 10}, {11, 1.15, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.points) + " at " + std::to_string(c.scale));
        EXPECT_EQ(CorvaneSpacing::pixels(c.points, c.scale), c.pixels);
    }
    // Without a scale argument the points come out unscaled.
    EXPECT_EQ(CorvaneSpacing::pixels(CorvaneSpacing::s), 8);
}

TEST_F(KitWidgetTest, TextLabelShowsMarkupAsItIs)
{
    // QLabel's default format guesses from the text whether it is markup, and this string would be
    // taken for rich text. The label therefore has to set the plain format itself, and the
    // ampersand must stay a single character.
    TextLabel label(QStringLiteral("<b>main</b> & <i>dev</i>"), TextStyle::body, ColorRole::primaryText);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), QStringLiteral("<b>main</b> & <i>dev</i>"));
    // Plain text as wide as its characters, not as the bold word alone.
    EXPECT_GE(label.sizeHint().width(), label.fontMetrics().horizontalAdvance(label.text()));
}

TEST_F(KitWidgetTest, AWrappingLabelIsAsTallAsTheLinesItShowsAtTheWidthItGets)
{
    // Line counts hold for a width of 600 pixels only. The long text needs two lines there, the
    // other two fit on one even at 26 points bold.
    struct Case {
        QString text;
        double points;
        QFont::Weight weight;
        int lines; // at 600 pixels wide
    } const cases[] = {
        {QStringLiteral("Offline sync for field teams"), 26, QFont::Bold, 1},
        {QStringLiteral("Storage on older phones is tight."), 13, QFont::Normal, 1},
        {QStringLiteral("Let users pick which notebooks stay offline and sync the rest later, when they are back "
                        "on the office network."),
         13, QFont::Normal, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TextLabel label(c.text, TextStyle::body, ColorRole::primaryText);
        label.setFont(CorvaneType::systemFont(c.points, c.weight));
        label.setWordWrap(true);
        // A plain QLabel with the same font gives the reference height, so the expectation does
        // not depend on the class being tested.
        QLabel oneLine(QStringLiteral("X"));
        oneLine.setFont(label.font());
        const int lineHeight = oneLine.sizeHint().height();
        // The two bounds leave a little play for line spacing but none for an extra or a missing
        // line. With a line height of 17, one line has to come out between 15 and 18 pixels and
        // two lines between 30 and 35.
        EXPECT_LE(label.heightForWidth(600), c.lines * lineHeight + 1);
        EXPECT_GE(label.heightForWidth(600), c.lines * (lineHeight - 2));
    }
}

TEST_F(KitWidgetTest, ALabelLaysOutAPastedLogOnlyInPartAndShowsTheWholeOnAClick)
{
    // Two megabytes of a log, with a character of two code units where the
    // cut falls: it must not be split.
    QString log = QString(maximumLabelTextLength - 1, u'a') + QStringLiteral("\U0001F600\n");
    // Filling up far beyond the limit makes the shortening necessary for both label classes and
    // gives the opened view a text of realistic size.
    while (log.size() < 2'000'000)
        log += QStringLiteral("2025-05-02 10:00:00 worker: step finished without error\n");
    QWidget window;
    // The window is the label's parent because the view opened by the click is later looked up
    // among the window's descendants.
    auto *label = new TextLabel(log, TextStyle::body, ColorRole::primaryText, 1.0, &window);
    label->setWordWrap(true);
    testing::renderWidget(window, QSize(480, 320));

    EXPECT_TRUE(label->isShortened());
    // The emoji takes the code units at positions limit - 1 and limit, counted from zero. A cut
    // after exactly the limit would keep its first half alone, so the label keeps one unit more
    // and then appends the ellipsis.
    EXPECT_EQ(label->text(), log.left(maximumLabelTextLength + 1) + u'\u2026');
    // Dropping the one-unit ellipsis must leave an unaltered start of the log.
    EXPECT_TRUE(log.startsWith(label->text().chopped(1)));
    EXPECT_EQ(label->fullText(), log);
    // The single-line label gets the same log, since its tooltip would otherwise carry the two
    // million characters that the line itself hides.
    ElidedLabel line(log, Qt::ElideMiddle, TextStyle::body, ColorRole::primaryText);
    testing::renderWidget(line, QSize(200, 20));
    EXPECT_TRUE(line.isElided());
    // The tooltip may exceed the limit by 200 characters at most, which is far below the length of
    // the log.
    EXPECT_LE(line.toolTip().size(), maximumLabelTextLength + 200);

    QTest::mouseClick(label, Qt::LeftButton);
    // findChild searches the whole object tree below the window, so the view is found even when it
    // sits in a dialog parented there. The pointer is asserted because the next lines dereference
    // it.
    auto *view = window.findChild<QPlainTextEdit *>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_EQ(view->toPlainText(), log);

    // A short text again is shown whole and opens nothing.
    label->setText(QStringLiteral("Fix the login"));
    // Setting a new text has to clear the shortened state and the tooltip left from the log, not
    // only replace the visible string.
    EXPECT_FALSE(label->isShortened());
    EXPECT_EQ(label->text(), QStringLiteral("Fix the login"));
    EXPECT_TRUE(label->toolTip().isEmpty());
}

TEST_F(KitWidgetTest, ElidedLabelShortensPathsInTheMiddleAndTitlesAtTheEnd)
{
    // The start and the file name tell paths apart, so both must survive at 160 pixels and the cut
    // has to fall between them.
    const QString path = QStringLiteral("/home/ada/projects/corvane/src/app/ui/StartupContentView.cpp");
    ElidedLabel pathLabel(path, Qt::ElideMiddle, TextStyle::body, ColorRole::primaryText);
    testing::renderWidget(pathLabel, QSize(160, 20));
    ASSERT_TRUE(pathLabel.isElided());
    const QString shownPath = pathLabel.displayedText();
    EXPECT_TRUE(shownPath.startsWith(u"/home")) << shownPath.toStdString();
    EXPECT_TRUE(shownPath.endsWith(u".cpp")) << shownPath.toStdString();
    EXPECT_TRUE(shownPath.contains(u'…'));
    // The ellipsis counts towards the width: the shown string as a whole must fit the label.
    EXPECT_LE(pathLabel.fontMetrics().horizontalAdvance(shownPath), 160);
    EXPECT_TRUE(pathLabel.toolTip().contains(path));

    const QString title = QStringLiteral("Move the review window's diff viewer onto the shared kit");
    ElidedLabel titleLabel(title, Qt::ElideRight, TextStyle::sectionTitle, ColorRole::primaryText);
    testing::renderWidget(titleLabel, QSize(140, 24));
    EXPECT_TRUE(titleLabel.displayedText().startsWith(u"Move"));
    EXPECT_TRUE(titleLabel.displayedText().endsWith(u'…'));

    // Given room, the whole text shows and the tooltip goes away.
    testing::renderWidget(titleLabel, QSize(titleLabel.sizeHint().width() + 10, 24));
    // The same label is drawn a second time at a larger size, so elision has to be worked out
    // again on a resize and not just once when the text is set.
    EXPECT_FALSE(titleLabel.isElided());
    EXPECT_EQ(titleLabel.displayedText(), title);
    EXPECT_TRUE(titleLabel.toolTip().isEmpty());
}

TEST_F(KitWidgetTest, ShowsTheWholeTextWhenGivenExactlyItsWidth)
{
    // Weight, scale and family each change how an advance rounds, so the check covers a semibold
    // caption, a scaled body font and the monospace font.
    QFont badgeFont = CorvaneType::font(TextStyle::caption);
    badgeFont.setWeight(QFont::DemiBold);
    const QFont fonts[] = {badgeFont, CorvaneType::font(TextStyle::body, 1.25), CorvaneType::font(TextStyle::monospace)};
    const QString texts[] = {QStringLiteral("Failed"), QStringLiteral("Working"), QStringLiteral("Ready for review"),
                             QStringLiteral("Needs input"), QStringLiteral("main"), QStringLiteral("feature/kit")};
    for (const QFont &font : fonts) {
        const QFontMetrics metrics(font);
        for (const QString &text : texts) {
            SCOPED_TRACE(text.toStdString());
            // QFontMetrics gives the advance as a whole number, which can lie a fraction below the
            // text's real width. Eliding strictly against it could cut a text that was given just
            // the width it asked for.
            const int advance = metrics.horizontalAdvance(text);
            EXPECT_EQ(ElidedLabel::fitted(metrics, text, Qt::ElideRight, advance), text);
            EXPECT_EQ(ElidedLabel::fitted(metrics, text, Qt::ElideMiddle, advance), text);
            // Half the width must shorten the text; without this, a function that returned its
            // input unchanged would pass.
            EXPECT_NE(ElidedLabel::fitted(metrics, text, Qt::ElideRight, advance / 2), text);
        }
    }

    // The same rule seen through the widget: a label laid out at its own size hint must not elide.
    ElidedLabel label(QStringLiteral("Failed"), Qt::ElideRight, TextStyle::body, ColorRole::primaryText);
    testing::renderWidget(label, label.sizeHint());
    EXPECT_FALSE(label.isElided());
}

TEST_F(KitWidgetTest, ElidedLabelKeepsMarkupAndLineBreaksAsPlainText)
{
    // The line break becomes a space because the label shows one line; the angle brackets stay as
    // they are.
    const QString id = QStringLiteral("<img src=x>\nfeature/one");
    ElidedLabel label(id, Qt::ElideMiddle, TextStyle::monospace, ColorRole::secondaryText);
    // 40 pixels are too few for this text, which forces the elision that brings up the tooltip
    // checked below.
    testing::renderWidget(label, QSize(40, 20));
    EXPECT_EQ(label.text(), QStringLiteral("<img src=x> feature/one"));
    ASSERT_TRUE(label.isElided());
    // The tooltip is escaped so that Qt does not read it as markup.
    EXPECT_TRUE(label.toolTip().contains(QStringLiteral("&lt;img src=x&gt;"))) << label.toolTip().toStdString();
    EXPECT_FALSE(label.toolTip().contains(QStringLiteral("<img")));
}

TEST_F(KitWidgetTest, CardFrameInsetsItsContentsAndDrawsARoundedBorder)
{
    // The inset is the padding held between 12 and 16 points, then scaled: 40 comes down to 16, 4
    // goes up to 12, and 16 at 125 % gives 20. All four sides are equal.
    struct Case {
        double scale;
        double padding;
        int inset;
    } const cases[] = {{1.0, 16, 16}, {1.25, 16, 20}, {1.0, 12, 12}, {1.0, 40, 16}, {1.0, 4, 12}};
    for (const Case &c : cases) {
        CardFrame card(c.scale, c.padding);
        EXPECT_EQ(card.contentsMargins(), QMargins(c.inset, c.inset, c.inset, c.inset)) << c.scale << " " << c.padding;
    }

    // The sampled points are the middle of the card for its fill and the middle of the top row for
    // its border line, both clear of the rounded corners.
    CardFrame card;
    const QImage image = testing::renderWidget(card, QSize(120, 80));
    const QColor window = CorvanePalette::color(ColorRole::window, ColorScheme::light);
    EXPECT_TRUE(testing::near(image.pixelColor(60, 40), CorvanePalette::color(ColorRole::card, ColorScheme::light)));
    EXPECT_TRUE(testing::near(image.pixelColor(60, 0), CorvanePalette::color(ColorRole::separator, ColorScheme::light)));
    // The 8-point corner leaves the window showing at the very corner.
    EXPECT_TRUE(testing::near(image.pixelColor(0, 0), window)) << image.pixelColor(0, 0).name().toStdString();
    // (8, 8) is about the centre of the corner's arc, so the card must already cover it. Together
    // with the check at (0, 0) this shows that only the corner is cut away.
    EXPECT_FALSE(testing::near(image.pixelColor(8, 8), window));
}

TEST_F(KitWidgetTest, StatusBadgeIsACapsuleWithAFullColourDot)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(testing::schemeName(scheme).toStdString());
        // The look is set before the badge is made, so that the badge and the expected colours
        // belong to the same scheme.
        testing::useLook(scheme);
        StatusBadge badge(QStringLiteral("Ready for review"), ColorRole::purple);
        const QSize size = badge.sizeHint();
        // Rendered at exactly its size hint, the badge fills the image, and image coordinates are
        // the badge's own. The dot's centre at x = 11 is the left padding of 8 plus half the dot's
        // 6 pixels.
        const QImage image = testing::renderWidget(badge, size);
        const QColor window = CorvanePalette::color(ColorRole::window, scheme);
        const QColor fill = testing::over(CorvanePalette::badgeFillColor(ColorRole::purple, scheme), window);
        // Corner radius half the height: the corner is outside the capsule.
        EXPECT_TRUE(testing::near(image.pixelColor(1, 1), window));
        EXPECT_TRUE(testing::near(image.pixelColor(size.width() / 2, 1), fill, 4));
        // The dot's centre, 8 points in.
        EXPECT_TRUE(testing::near(image.pixelColor(11, size.height() / 2),
                                  CorvanePalette::color(ColorRole::purple, scheme), 6));
        EXPECT_GE(size.height(), badge.fontMetrics().height());
    }

    // Only the width follows the text; equal heights keep badges level when they stand in a row.
    StatusBadge shortBadge(QStringLiteral("Done"), ColorRole::green);
    StatusBadge longBadge(QStringLiteral("Needs input from you"), ColorRole::orange);
    EXPECT_LT(shortBadge.sizeHint().width(), longBadge.sizeHint().width());
    EXPECT_EQ(shortBadge.sizeHint().height(), longBadge.sizeHint().height());
}

// Items go on a line while they fit and start the next one when they do
// not; none is made narrower than its minimum, a hidden one takes no room,
// and items of a line are centred on its height.
TEST_F(KitWidgetTest, FlowLayoutWrapsItemsOntoFurtherLines)
{
    // Items are 100 wide with 10 between them and 8 between lines. At 400 all three fit (320); at
    // 250 two take 210 and the third starts at y = 30 + 8 = 38, for a height of 38 + 20 = 58. A
    // 20-pixel item centred on a 30-pixel line sits at y = 5.
    struct Case {
        const char *name;
        int width;
        QList<QRect> expected;  // of the three shown items
        int lines;
        int height;
        Qt::Alignment alignment = {}; // of every item; none centres it on its line
    };
    const QList<Case> cases = {
        {"all on one line", 400, {QRect(0, 5, 100, 20), QRect(110, 0, 100, 30), QRect(220, 5, 100, 20)}, 1, 30},
        {"at the line's top", 400, {QRect(0, 0, 100, 20), QRect(110, 0, 100, 30), QRect(220, 0, 100, 20)}, 1, 30,
         Qt::AlignTop | Qt::AlignLeft},
        {"at the line's bottom", 250, {QRect(0, 10, 100, 20), QRect(110, 0, 100, 30), QRect(0, 38, 100, 20)}, 2, 58,
         Qt::AlignBottom},
        {"the third on a second line", 250, {QRect(0, 5, 100, 20), QRect(110, 0, 100, 30), QRect(0, 38, 100, 20)}, 2, 58},
        {"narrower than an item: one a line, none squeezed", 90,
         {QRect(0, 0, 100, 20), QRect(0, 28, 100, 30), QRect(0, 66, 100, 20)}, 3, 86},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto *flow = new FlowLayout(&host);
        flow->setSpacings(10, 8);
        QList<QWidget *> shown;
        // The zero marks the hidden item. It stands between the second and third shown ones, so if
        // it took any room the third would move.
        for (const int height : {20, 30, 0, 20}) {
            auto *item = new QWidget(&host);
            item->setFixedSize(100, std::max(height, 10));
            // The host itself is not shown, so isVisible() is false for all of these items; only
            // isHidden() tells the hidden one apart.
            item->setVisible(height > 0);
            flow->addWidget(item);
            flow->setAlignment(item, c.alignment);
            if (height > 0)
                shown.append(item);
        }
        // The minimum width is that of the widest item, not of the whole row, or a container could
        // not become narrow enough for wrapping.
        EXPECT_EQ(flow->minimumSize().width(), 100);
        // The height is asked for before the layout is applied, and both must agree: the
        // rectangles set next have to fill exactly this height.
        const int height = flow->heightForWidth(c.width);
        EXPECT_EQ(height, c.height);
        flow->setGeometry(QRect(0, 0, c.width, height));
        EXPECT_EQ(flow->lineCount(), c.lines);
        for (qsizetype index = 0; index < shown.size(); ++index)
            EXPECT_EQ(shown.at(index)->geometry(), c.expected.at(index)) << index;
        // Given only its one-line size hint's height by a column that sizes
        // rows by their hints, the host asks for every line's height, so
        // nothing below the first line is cut off.
        flow->setGeometry(QRect(0, 0, c.width, flow->sizeHint().height()));
        EXPECT_EQ(host.minimumHeight(), c.height);
    }
}

// A wrapping label in a flow takes its text's width where that fits, and
// wraps within the line (taller) where it does not.
TEST_F(KitWidgetTest, FlowLayoutWrapsALabelWithinTheLine)
{
    // Unlike the fixed-size items above, this label's height depends on the width it is given, so
    // the layout has to settle the width first and then ask for the height.
    QWidget host;
    auto *flow = new FlowLayout(&host);
    auto *label = new TextLabel(QStringLiteral("No preview detected for this change."), TextStyle::callout,
                                ColorRole::secondaryText, 1.0, &host);
    label->setWordWrap(true);
    label->setMaximumWidth(2000);
    flow->addWidget(label);
    const int natural = label->sizeHint().width();
    const int oneLine = flow->heightForWidth(natural + 50);
    flow->setGeometry(QRect(0, 0, natural + 50, oneLine));
    EXPECT_EQ(label->width(), natural);

    // Half the natural width cannot hold the text on one line. The label must stay within that
    // width and still get the height its wrapped text needs there.
    const int narrow = natural / 2;
    const int wrapped = flow->heightForWidth(narrow);
    EXPECT_GT(wrapped, oneLine);
    flow->setGeometry(QRect(0, 0, narrow, wrapped));
    EXPECT_LE(label->width(), narrow);
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
}

// The button says what it paints: its whole title at its size hint, the
// start and an ellipsis when squeezed.
TEST_F(KitWidgetTest, ProminentButtonTellsWhetherItsTitleIsShownWhole)
{
    // The size hint has to include the title at 125 % and its padding in full, since 12 pixels
    // less are expected to cut the title.
    ProminentButton button(QStringLiteral("Apply changes"), 1.25);
    button.resize(button.sizeHint());
    EXPECT_EQ(button.shownText(), QStringLiteral("Apply changes"));
    button.resize(button.sizeHint().width() - 12, button.height());
    EXPECT_TRUE(button.shownText().endsWith(u'…'));
}

TEST_F(KitWidgetTest, ProminentButtonFillsWithTheExactAccentAndKeepsItsTextLegible)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        QWidget host;
        auto *button = new ProminentButton(QStringLiteral("Connecting…"), 1.0, &host);
        button->setSymbol(QStringLiteral("plus"));
        // The button is drawn at its size hint with symbol and title, which leaves x = 3 at half
        // height inside the fill but left of the content.
        const QImage shot = testing::renderWidget(*button, button->sizeHint());
        const QColor accent = CorvanePalette::color(ColorRole::accent, scheme);
        // Away from the corners and the label, the fill is the table's colour.
        EXPECT_EQ(shot.pixelColor(3, shot.height() / 2).rgb(), accent.rgb()) << testing::schemeName(scheme).toStdString();
        // 4.5 is the WCAG AA minimum contrast for normal text. It is computed from the colours
        // rather than measured in the image, where smoothed glyph edges would lower it.
        EXPECT_GE(CorvanePalette::contrastRatio(ProminentButton::textColor(button->palette()), accent), 4.5);
        EXPECT_GE(button->sizeHint().width(), button->fontMetrics().horizontalAdvance(button->text()));

        // Once disabled, the same button has to drop the accent for the separator colour, compared
        // exactly like the accent.
        button->setEnabled(false);
        const QImage disabled = testing::renderWidget(*button, button->sizeHint());
        EXPECT_EQ(disabled.pixelColor(3, disabled.height() / 2).rgb(),
                  CorvanePalette::color(ColorRole::separator, scheme).rgb());
    }
}

TEST_F(KitWidgetTest, SpinnerTurnsOnlyWhileVisible)
{
    // The spinner starts out still, turns once rendering has shown its window, and stops when the
    // window is hidden, although the spinner itself is never told to hide. An unseen spinner thus
    // causes no repaints.
    QWidget window;
    auto *spinner = new Spinner(Spinner::smallSize, &window);
    EXPECT_FALSE(spinner->isAnimating());
    testing::renderWidget(window, QSize(40, 40));
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(spinner->size(), QSize(16, 16));
    window.hide();
    EXPECT_FALSE(spinner->isAnimating());
}

// Every symbol, badge and the standard controls in both schemes and two
// scales, for a person to look over.
TEST_F(KitWidgetTest, RendersTheKitGallery)
{
    // Kept so that it can be put back at the end: applyApplicationFont changes the font for the
    // whole process, and later tests would measure with it. The checks in between are EXPECT, not
    // ASSERT, because an early return would skip the restore.
    const QFont desktopFont = QApplication::font();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 1.25}) {
            // Look and font come before the widgets, so that standard controls, which get no scale
            // of their own, are built with both in place.
            testing::useLook(scheme);
            CorvaneType::applyApplicationFont(scale);
            QWidget window;
            auto *layout = new QVBoxLayout(&window);
            layout->setContentsMargins(16, 16, 16, 16);
            layout->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::m, scale));

            layout->addWidget(new TextLabel(QStringLiteral("Screen title"), TextStyle::screenTitle,
                                            ColorRole::primaryText, scale));
            layout->addWidget(new TextLabel(QStringLiteral("Section title"), TextStyle::sectionTitle,
                                            ColorRole::primaryText, scale));
            layout->addWidget(new TextLabel(QStringLiteral("Body text in the primary colour."), TextStyle::body,
                                            ColorRole::primaryText, scale));
            layout->addWidget(new TextLabel(QStringLiteral("Caption in the secondary colour · 3 min ago"),
                                            TextStyle::caption, ColorRole::secondaryText, scale));
            layout->addWidget(new TextLabel(QStringLiteral("Placeholder in the tertiary colour"), TextStyle::body,
                                            ColorRole::tertiaryText, scale));
            layout->addWidget(new ElidedLabel(QStringLiteral("/home/ada/projects/corvane/src/features/tasks/"
                                                             "ui/TaskDetailView.cpp"),
                                              Qt::ElideMiddle, TextStyle::monospace, ColorRole::secondaryText, scale));

            auto *badges = new QHBoxLayout;
            const std::pair<const char *, ColorRole> statuses[] = {
                {"Done", ColorRole::green},    {"Needs input", ColorRole::orange}, {"Failed", ColorRole::red},
                {"Working", ColorRole::blue},  {"Ready for review", ColorRole::purple},
                {"Archived", ColorRole::gray},
            };
            for (const auto &[text, role] : statuses)
                badges->addWidget(new StatusBadge(QString::fromUtf8(text), role, scale));
            // The same badge with a symbol in place of the dot, next to the plain ones for
            // comparison.
            auto *withSymbol = new StatusBadge(QStringLiteral("Needs review"), ColorRole::purple, scale);
            withSymbol->setSymbol(QStringLiteral("eye"));
            badges->addWidget(withSymbol);
            badges->addStretch();
            layout->addLayout(badges);

            auto *card = new CardFrame(scale);
            auto *cardLayout = new QVBoxLayout(card);
            // The card already insets its contents through its own margins; the layout's default
            // margins would be added on top.
            cardLayout->setContentsMargins(0, 0, 0, 0);
            cardLayout->addWidget(new TextLabel(QStringLiteral("A card"), TextStyle::sectionTitle,
                                                ColorRole::primaryText, scale));
            auto *controls = new QHBoxLayout;
            auto *button = new QPushButton(CorvaneIcons::icon(u"plus"), QStringLiteral("New Task"));
            button->setDefault(true);
            controls->addWidget(button);
            auto *disabled = new QPushButton(CorvaneIcons::icon(u"arrow.clockwise"), QStringLiteral("Retry"));
            disabled->setEnabled(false);
            controls->addWidget(disabled);
            auto *field = new QLineEdit;
            field->setPlaceholderText(QStringLiteral("Search tasks"));
            controls->addWidget(field);
            controls->addWidget(new QCheckBox(QStringLiteral("Archived")));
            // Widgets that take a size in pixels get it scaled here: a mark of 24 points becomes
            // 30 pixels at 125 %.
            controls->addWidget(new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale)));
            controls->addWidget(new GitHubMarkView(CorvaneSpacing::pixels(24, scale)));
            controls->addWidget(new OpenAIChatGPTMarkView(CorvaneSpacing::pixels(24, scale)));
            cardLayout->addLayout(controls);
            layout->addWidget(card);

            auto *grid = new QGridLayout;
            const QStringList symbols = CorvaneIcons::symbols();
            const int columns = 5;
            const ColorRole tints[] = {ColorRole::primaryText, ColorRole::secondaryText, ColorRole::accent,
                                       ColorRole::green, ColorRole::red};
            // Row and column follow from the index, and the tint goes by row. Index 27 lands in
            // row 5, column 2, and takes the first tint again, since the five tints repeat after
            // five rows.
            for (qsizetype i = 0; i < symbols.size(); ++i) {
                auto *cell = new QHBoxLayout;
                cell->addWidget(new SymbolView(symbols[i], CorvaneSpacing::pixels(16, scale),
                                               tints[(i / columns) % std::size(tints)]));
                cell->addWidget(new TextLabel(symbols[i], TextStyle::caption, ColorRole::secondaryText, scale));
                cell->addStretch();
                grid->addLayout(cell, int(i / columns), int(i % columns));
            }
            layout->addLayout(grid);

            // expandedTo takes the larger value in each direction: the window is at least 900 wide
            // and keeps the height of its size hint.
            const QImage image = testing::renderWidget(window, window.sizeHint().expandedTo(QSize(900, 0)));
            // The scale goes into the name as a percentage, for example gallery-dark-125, so the
            // four pictures do not overwrite one another.
            const QString name = QStringLiteral("ui-kit/gallery-%1-%2.png")
                                     .arg(testing::schemeName(scheme))
                                     .arg(qRound(scale * 100));
            EXPECT_FALSE(testing::saveScreenshot(image, name).isEmpty()) << name.toStdString();
            // The gallery shows the tertiary colour on its own, as placeholders use it.
            EXPECT_EQ(testing::screenFaults(window, image, {.known = {QStringLiteral("\"Placeholder in the tertiary colour")}}),
                      QStringList());
            // Guards against an empty picture: more than 2 % of the pixels have to differ from the
            // window colour.
            EXPECT_GT(testing::shareOfPixelsUnlike(image, CorvanePalette::color(ColorRole::window, scheme)), 0.02);
        }
    }
    QApplication::setFont(desktopFont);
}

} // namespace
} // namespace corvane
