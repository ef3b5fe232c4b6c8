/*
 * Checks the diff widgets from a single parsed line up to drawn pixels: row texts and colours, the
 * split of code into coloured runs, then whole views and the added and removed counts. The view
 * tests follow one path: build a view from a patch, give it the palette of a fixed scheme, wait
 * for preparation, render it to an image and compare pixels or counters. The wait has to come
 * before the prepared lines are read, except where a test looks at the state during preparation.
 * Pixel positions are worked out from rowHeight and codeColumnX, so row n starts at n times the
 * row height.
 */
#include "features/review/NativeDiffModel.h"
#include "features/review/ui/NativeDiffStatsView.h"
#include "features/review/ui/NativeDiffView.h"
#include "support/WidgetTesting.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace corvane {
namespace {

using Kind = NativeDiffLine::Kind;
using TokenKind = NativeCodeToken::Kind;

// Preparation runs on a worker thread and publishes through the event loop.
bool waitUntilPrepared(NativeDiffModel &model)
{
    // Loops because the signal tells of a change, not of the end. The result is published through
    // the event loop, which runs here only inside spy.wait, so the signal cannot slip by between
    // the check and the creation of the spy.
    while (model.isPreparing()) {
        QSignalSpy spy(&model, &NativeDiffModel::isPreparingChanged);
        // The limit is 60 seconds for each signal, not for the whole wait. On a timeout the caller
        // gets false and should stop, as the lines are not ready.
        if (!spy.wait(60000))
            return false;
    }
    return true;
}

// Compares each channel by itself with an inclusive tolerance: at 3, a red of 100 matches 103 but
// not 104. Alpha is ignored, so a translucent colour has to be composited before it is passed in.
bool sameColor(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QImage render(QWidget &widget, QSize size)
{
    return testing::renderWidget(widget, size);
}

// Renders again after a change of scroll position, with the size it has.
QImage regrab(QWidget &widget)
{
    // Scrolling can leave layout and update events in the queue; they are delivered first so that
    // the grab shows the new position. QImage equality also compares the pixel format, hence one
    // fixed format for the result.
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// A row's fill is translucent, while a rendered image holds the finished blend. This gives the
// colour to expect on screen, with the fill laid over the card colour.
QColor over(const QColor &fill, ColorScheme scheme)
{
    return CorvanePalette::composited(fill, CorvanePalette::color(ColorRole::card, scheme));
}

// One diff line with what its row should show. Numbers are held as text, so a side on which the
// line does not exist is an empty string rather than 0.
struct RowCase {
    const char *name;
    NativeDiffLine line;
    QString text;
    QString oldNumber;
    QString newNumber;
    QString marker;
    QString code;
    ColorRole background; // ignored for context, which is clear
    bool metaText;
};

TEST(NativeDiffLineViewTest, ShowsNumbersMarkerCodeAndBackgroundByKind)
{
    // An empty context line still yields one space as its code, so the row has text to draw. The
    // deletion's own text starts with two hyphens, which must stay in the code, while its marker
    // is the minus sign U+2212 and not a hyphen.
    const QList<RowCase> cases = {
        {"hunk header", NativeDiffLine{.id = 0, .kind = Kind::meta}, u"@@ -1,2 +1,2 @@"_s, u""_s, u""_s, u""_s,
         u"@@ -1,2 +1,2 @@"_s, ColorRole::blue, true},
        {"empty context", NativeDiffLine{.id = 1, .kind = Kind::context, .oldLine = 7, .newLine = 9}, u""_s, u"7"_s,
         u"9"_s, u" "_s, u" "_s, ColorRole::card, false},
        {"addition", NativeDiffLine{.id = 2, .kind = Kind::addition, .newLine = 12}, u"x"_s, u""_s, u"12"_s, u"+"_s,
         u"x"_s, ColorRole::green, false},
        {"deletion", NativeDiffLine{.id = 3, .kind = Kind::deletion, .oldLine = 40}, u"-- y"_s, u"40"_s, u""_s,
         QStringLiteral("\u2212"), u"-- y"_s, ColorRole::red, false},
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const RowCase &c : cases) {
            SCOPED_TRACE(c.name);
            const NativeDiffLineView row(c.line, c.text);
            EXPECT_EQ(row.oldNumberText(), c.oldNumber);
            EXPECT_EQ(row.newNumberText(), c.newNumber);
            EXPECT_EQ(row.markerText(), c.marker);
            const NativeCodeText code = row.codeText(scheme);
            EXPECT_EQ(code.code, c.code);
            // The comparison below is exact, so the expected colour is built in the same steps:
            // the blue text colour at 90 % opacity for a hunk header, the plain text colour for
            // the other kinds.
            QColor base = CorvanePalette::textColor(c.metaText ? ColorRole::blue : ColorRole::primaryText, scheme);
            if (c.metaText)
                base.setAlphaF(0.9f);
            EXPECT_EQ(code.color, base);
            const QColor background = row.background(scheme);
            if (c.line.kind == Kind::context) {
                EXPECT_EQ(background.alpha(), 0);
            } else {
                EXPECT_EQ(background.rgb(), CorvanePalette::color(c.background, scheme).rgb());
                // A hunk header is tinted at 8 %, additions and deletions at 12 %. The tolerance
                // of 0.01 absorbs the rounding of stored alpha and is still well under the 0.04
                // between the two.
                EXPECT_NEAR(background.alphaF(), c.line.kind == Kind::meta ? 0.08 : 0.12, 0.01);
            }
        }
    }
}

TEST(NativeCodeTextTest, ColoursTokensOverTheBaseColourAndSkipsRangesThatDoNotMap)
{
    const ColorScheme scheme = ColorScheme::dark;
    const QColor base = CorvanePalette::color(ColorRole::primaryText, scheme);
    const auto colour = [&](TokenKind kind) { return NativeCodeText::tokenColor(kind, scheme); };
    using Run = NativeCodeText::Run;
    struct Case {
        const char *name;
        QString code;
        QList<NativeCodeToken> tokens;
        QList<Run> runs;
    };
    // Token ranges count UTF-16 units. The emoji takes two and the x one, so the text is 3 long; a
    // token starting at 1 would split the pair and is dropped, while one starting at 2 begins
    // right after it.
    const QString astral = QStringLiteral("\U0001F600x");
    // Tokens are start, length and kind; the runs must cover the text without gaps. In the first
    // case 42 sits at 8 with length 2, so the base colour fills 3 to 7 and the single space at 10.
    // A range that reaches past the end, is empty or starts below 0 is dropped whole, not clipped,
    // and so is one that overlaps an accepted token.
    const QList<Case> cases = {
        {"every kind", u"let x = 42 // answer"_s,
         {{0, 3, TokenKind::keyword}, {8, 2, TokenKind::number}, {11, 9, TokenKind::comment}},
         {{0, 3, colour(TokenKind::keyword)}, {3, 5, base}, {8, 2, colour(TokenKind::number)}, {10, 1, base},
          {11, 9, colour(TokenKind::comment)}}},
        {"a string to the end", u"f(\"a\")"_s, {{2, 3, TokenKind::string}},
         {{0, 2, base}, {2, 3, colour(TokenKind::string)}, {5, 1, base}}},
        {"no tokens", u"plain"_s, {}, {{0, 5, base}}},
        {"past the end, empty and negative ranges", u"abc"_s,
         {{1, 5, TokenKind::keyword}, {1, 0, TokenKind::number}, {-1, 2, TokenKind::string}}, {{0, 3, base}}},
        {"overlapping the one before", u"abcdef"_s, {{0, 4, TokenKind::keyword}, {2, 2, TokenKind::number}},
         {{0, 4, colour(TokenKind::keyword)}, {4, 2, base}}},
        {"cutting a surrogate pair", astral, {{1, 2, TokenKind::keyword}}, {{0, 3, base}}},
        {"after a surrogate pair", astral, {{2, 1, TokenKind::keyword}},
         {{0, 2, base}, {2, 1, colour(TokenKind::keyword)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NativeCodeText text{.code = c.code, .color = base, .tokens = c.tokens};
        EXPECT_EQ(text.runs(scheme), c.runs);
    }
}

TEST(NativeDiffViewTest, DrawsEachKindOnItsBackgroundInBothSchemes)
{
    const QString patch = u"diff --git a/f.swift b/f.swift\n@@ -1,2 +1,2 @@\n let a = 1\n-old\n+new"_s;
    // Row 0 is the "diff --git" line, which is counted among the five lines but not compared here.
    // The hunk header is therefore row 1.
    const QList<std::pair<int, Kind>> rows = {
        {1, Kind::meta}, {2, Kind::context}, {3, Kind::deletion}, {4, Kind::addition}};
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::light ? "light" : "dark");
        NativeDiffView view(patch, 540);
        view.setPalette(CorvanePalette::palette(scheme));
        ASSERT_TRUE(waitUntilPrepared(view.model()));
        const QImage image = render(view, QSize(560, 260));
        testing::saveScreenshot(image, scheme == ColorScheme::light ? u"review/diff-view-light.png"_s
                                                                    : u"review/diff-view-dark.png"_s);
        ASSERT_EQ(view.model().preparation().lines.size(), 5);
        const int height = view.rowHeight();
        for (const auto &[index, kind] : rows) {
            SCOPED_TRACE(index);
            const NativeDiffLine &line = view.model().preparation().lines.at(index);
            ASSERT_EQ(line.kind, kind);
            // The left padding of the row holds no text: only its background.
            const QColor pixel = image.pixelColor(3, index * height + height / 2);
            EXPECT_TRUE(sameColor(pixel, over(NativeDiffLineView(line, {}).background(scheme), scheme)))
                << pixel.name().toStdString();
        }
        // Code text is drawn in the code column.
        const QRect code(NativeDiffLineView::codeColumnX, 2 * height, 200, height);
        // This is the context row, whose background is clear, so any pixel that differs from the
        // card colour comes from the glyphs.
        EXPECT_GT(testing::shareOfPixelsUnlike(image.copy(code), CorvanePalette::color(ColorRole::card, scheme)),
                  0.01);
    }
}

// A patch's final line feed ends its last line; the empty piece after it is
// no row, so nothing is drawn under the last line. A blank line inside a
// hunk, and a patch without the final line feed, keep all their rows.
TEST(NativeDiffViewTest, DrawsNoRowAfterThePatchsFinalLineFeed)
{
    struct Case {
        const char *name;
        QString patch;
        qsizetype rows;
    };
    // Splitting at line feeds leaves an empty last piece, and just that one is dropped. With two
    // line feeds at the end the pieces are the header, -a, +b and two empty ones, so four rows
    // remain.
    const QList<Case> cases = {
        {"final line feed", u"@@ -1 +1 @@\n-a\n+b\n"_s, 3},
        {"final line feed after CRLF lines", u"@@ -1 +1 @@\r\n-a\r\n+b\r\n"_s, 3},
        {"no final line feed", u"@@ -1 +1 @@\n-a\n+b"_s, 3},
        {"blank context line last, then the final line feed", u"@@ -1,2 +1,2 @@\n a\n\n"_s, 3},
        {"two line feeds after the last line", u"@@ -1 +1 @@\n-a\n+b\n\n"_s, 4},
    };
    const ColorScheme scheme = ColorScheme::light;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NativeDiffView view(c.patch, 540);
        view.setPalette(CorvanePalette::palette(scheme));
        ASSERT_TRUE(waitUntilPrepared(view.model()));
        EXPECT_EQ(view.rowCount(), c.rows);
        // Three or four rows need less than the least height of the box, so the hint is 240 in
        // each case.
        EXPECT_EQ(view.sizeHint().height(), 240);
        const QImage image = render(view, QSize(560, 260));
        // Comparing addresses picks out the first case; it works because the loop binds c by
        // reference to the list's own elements.
        if (&c == &cases.front())
            testing::saveScreenshot(image, u"review/diff-view-final-line-feed.png"_s);
        const int height = view.rowHeight();
        // The last row keeps its background; below it the box is bare.
        const NativeDiffLine &last = view.model().preparation().lines.at(c.rows - 1);
        EXPECT_TRUE(sameColor(image.pixelColor(3, int(c.rows - 1) * height + height / 2),
                              over(NativeDiffLineView(last, {}).background(scheme), scheme)));
        const QColor card = CorvanePalette::color(ColorRole::card, scheme);
        // Scans from the first pixel under the last row down to y 199 and stops at the first wrong
        // one. It has something to check as long as the rows end above 200, which for four rows
        // means a row height under 50.
        for (int y = int(c.rows) * height; y < 200; ++y) {
            const QColor pixel = image.pixelColor(3, y);
            ASSERT_TRUE(sameColor(pixel, card)) << "y " << y << ": " << pixel.name().toStdString();
        }
    }
}

// A diff of `count` lines in one hunk whose counts match its lines.
QString longPatch(int count)
{
    QString patch;
    int old = 0;
    int fresh = 0;
    QString body;
    // A rough 24 characters for each line, to spare repeated reallocation while a body of up to
    // 100000 lines is put together.
    body.reserve(count * 24);
    for (int i = 0; i < count; ++i) {
        // Lines repeat as context, deletion, addition. A context line counts on both sides, so
        // 30000 lines give 10000 additions, 10000 deletions and a header with 20000 on either
        // side.
        switch (i % 3) {
        case 0:
            body += QStringLiteral(" let value%1 = %1\n").arg(i);
            ++old;
            ++fresh;
            break;
        case 1:
            body += QStringLiteral("-return \"old %1\"\n").arg(i);
            ++old;
            break;
        default:
            body += QStringLiteral("+return \"new %1\" // %1\n").arg(i);
            ++fresh;
            break;
        }
    }
    // The patch then ends with its last line and no line feed. With the header, longPatch(500)
    // makes 501 rows.
    body.chop(1);
    return QStringLiteral("@@ -1,%1 +1,%2 @@\n").arg(old).arg(fresh) + body;
}

TEST(NativeDiffViewTest, PaintsOnlyTheRowsInItsViewportOfAHundredThousandLineDiff)
{
    NativeDiffView view(longPatch(100000), 540);
    // Preparation is off the main thread: the new view has nothing but the
    // progress indicator yet.
    EXPECT_TRUE(view.isShowingProgress());
    ASSERT_TRUE(waitUntilPrepared(view.model()));
    ASSERT_EQ(view.model().preparation().lines.size(), 100001);
    EXPECT_FALSE(view.isShowingProgress());

    // Rows are tokenized as they are painted, a painted row only once.
    EXPECT_EQ(view.tokenizedRowCount(), 0);
    render(view, QSize(700, 540));
    // The division drops a partly visible row, and a viewport that starts in the middle of a row
    // shows one part at the top and another at the bottom. With 20 pixels a row, a viewport of 540
    // gives 27 + 2 = 29.
    const int visibleRows = view.viewport()->height() / view.rowHeight() + 2;
    EXPECT_GT(view.lastPaintedRowCount(), 10);
    EXPECT_LE(view.lastPaintedRowCount(), visibleRows);
    EXPECT_EQ(view.lastPaintedFirstRow(), 0);
    const qint64 firstScreen = view.tokenizedRowCount();
    EXPECT_GT(firstScreen, 0);
    EXPECT_LE(firstScreen, view.lastPaintedRowCount());
    // repaint() paints before it returns, so the counters can be read at once. The same rows are
    // drawn again and must come from what was tokenized before.
    view.viewport()->repaint();
    EXPECT_EQ(view.tokenizedRowCount(), firstScreen);

    QScrollBar &bar = *view.verticalScrollBar();
    // The scroll range is in pixels, not rows: the height of all rows less the part that is in
    // view.
    EXPECT_EQ(bar.maximum(), 100001 * view.rowHeight() - view.viewport()->height());
    qint64 tokenized = firstScreen;
    // Jumps to the middle and then to the end. The rows passed over must not be tokenized, so the
    // counter may grow by no more than the rows painted after each jump.
    for (const int position : {bar.maximum() / 2, bar.maximum()}) {
        SCOPED_TRACE(position);
        bar.setValue(position);
        view.viewport()->repaint();
        EXPECT_LE(view.lastPaintedRowCount(), visibleRows);
        EXPECT_EQ(view.lastPaintedFirstRow(), position / view.rowHeight());
        EXPECT_LE(view.tokenizedRowCount() - tokenized, view.lastPaintedRowCount());
        tokenized = view.tokenizedRowCount();
    }
    // The painted rows reach index 100000, the last one, so the end of the range does not cut
    // anything off.
    EXPECT_EQ(view.lastPaintedFirstRow() + view.lastPaintedRowCount(), 100001);
    testing::saveScreenshot(regrab(view), u"review/diff-view-end-of-long.png"_s);
}

TEST(NativeDiffViewTest, ScrollsTheCodeColumnSidewaysAsOneAndKeepsTheNumbersInPlace)
{
    const QString padding(120, QLatin1Char('x'));
    // Row 1 ends in a comment and row 2 in a number, both behind 120 letters. Their token colours,
    // green and blue, show whether the far end of each row is in view.
    const QString patch = QStringLiteral("@@ -1,2 +1,2 @@\n+%1 // note\n %1 42\n-short").arg(padding);
    const ColorScheme scheme = ColorScheme::light;
    NativeDiffView view(patch, 540);
    view.setPalette(CorvanePalette::palette(scheme));
    ASSERT_TRUE(waitUntilPrepared(view.model()));
    const QImage before = render(view, QSize(480, 240));
    QScrollBar &bar = *view.horizontalScrollBar();
    ASSERT_GT(bar.maximum(), 0);
    EXPECT_GE(view.codeWidth(), 120 * QFontMetrics(NativeCodeText::font()).horizontalAdvance(QLatin1Char('x')));

    bar.setValue(bar.maximum());
    const QImage after = regrab(view);
    const int height = view.rowHeight();
    const int codeLeft = NativeDiffLineView::codeColumnX;
    // Returns a number of pixels, not a fraction. It looks at one row from the code column on and
    // leaves out the last 20 pixels at the right of the image.
    const auto share = [&](const QImage &image, int row, ColorRole role) {
        // Pixels of the token's colour in the row's code column, matched
        // closely: the dark text forms lie near the code's own anti-aliasing.
        const QColor wanted = CorvanePalette::textColor(role, scheme);
        int near = 0;
        for (int y = row * height; y < (row + 1) * height; ++y)
            for (int x = codeLeft; x < image.width() - 20; ++x)
                near += sameColor(image.pixelColor(x, y), wanted, 16) ? 1 : 0;
        return near;
    };
    // Both rows' far ends come into view together.
    EXPECT_EQ(share(before, 1, ColorRole::green), 0);
    EXPECT_EQ(share(before, 2, ColorRole::blue), 0);
    EXPECT_GT(share(after, 1, ColorRole::green), 0);
    EXPECT_GT(share(after, 2, ColorRole::blue), 0);
    // The number and marker columns do not move.
    const QRect gutter(0, height, codeLeft, 3 * height);
    // The strip covers rows 1 to 3 left of the code column and must be identical pixel by pixel,
    // with no tolerance.
    EXPECT_EQ(before.copy(gutter), after.copy(gutter));
}

// Only the visible stretch of an overlong line is laid out; it must sit where
// the whole line would put it. A line of tab-separated fields scrolled far
// sideways looks exactly like the same line with each tab written out as the
// spaces it stands for.
TEST(NativeDiffViewTest, AnOverlongLineWithTabsShowsTheSameFieldsAsItsSpacedOutCopy)
{
    // Each field is padded to four digits, so that each tab starts at the same place within its
    // stop and stands for the same four spaces.
    QStringList fields;
    QString spaced;
    for (int field = 1; field <= 300; ++field) {
        fields << u"%1"_s.arg(field, 4, 10, QLatin1Char('0'));
        spaced += fields.constLast() + u"    "_s;
    }
    const QString tabbed = fields.join(u'\t');
    // 300 fields of 4 digits and 299 tabs make 1499 characters.
    ASSERT_GT(tabbed.size(), 1024);
    const ColorScheme scheme = ColorScheme::light;
    // Each call builds its own view, so the tabbed and the spaced copy share no scroll position or
    // measured width.
    const auto shownAt = [&](const QString &code, int offset) {
        NativeDiffView view(u"@@ -1 +1 @@\n+"_s + code, 540);
        view.setPalette(CorvanePalette::palette(scheme));
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile
        // in a lambda that returns an image.
        EXPECT_TRUE(waitUntilPrepared(view.model()));
        render(view, QSize(640, 240));
        // Painting measures how far the line reaches, which widens the range.
        for (int i = 0; i < 8 && view.horizontalScrollBar()->maximum() < offset; ++i) {
            // Going to the present end paints a further stretch and may extend the range, so this
            // is repeated, at most eight times, until the offset can be reached.
            view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
            regrab(view);
        }
        view.horizontalScrollBar()->setValue(offset);
        // setValue clamps to the range. Without this check an offset that was never reached would
        // compare two pictures of some other place.
        EXPECT_EQ(view.horizontalScrollBar()->value(), offset);
        const QImage image = regrab(view);
        return image.copy(QRect(NativeDiffLineView::codeColumnX, view.rowHeight(), 640 - 2 * NativeDiffLineView::codeColumnX,
                                view.rowHeight()));
    };
    for (const int offset : {0, 7000, 12000}) {
        SCOPED_TRACE(offset);
        const QImage tabs = shownAt(tabbed, offset);
        const QImage spaces = shownAt(spaced, offset);
        // Two blank strips would be equal as well, so the strip must first be shown to hold text.
        EXPECT_GT(testing::shareOfPixelsUnlike(spaces, spaces.pixelColor(0, 0)), 0.02);
        EXPECT_EQ(tabs, spaces);
    }
}

TEST(NativeDiffViewTest, KeepsItsBoxAtLeastTheSmallerOfMaxHeightAnd240)
{
    // Pairs of maxHeight and the height to expect, the smaller of maxHeight and 240: 540 gives
    // 240, while 100 and 200 stay as they are.
    const QList<std::pair<double, int>> cases = {{100, 100}, {540, 240}, {200, 200}};
    for (const auto &[maxHeight, least] : cases) {
        SCOPED_TRACE(maxHeight);
        NativeDiffView view(u"@@ -1 +1 @@\n+a"_s, maxHeight);
        // Read before the wait on purpose: the least height must hold while there are no rows yet.
        EXPECT_EQ(view.minimumSizeHint().height(), least);
        ASSERT_TRUE(waitUntilPrepared(view.model()));
        EXPECT_EQ(view.sizeHint().height(), least);
        EXPECT_GE(view.minimumSizeHint().height(), least);
    }
    // A long diff asks for all its rows; its host gives it the room there is
    // and the view scrolls the rest itself.
    NativeDiffView tall(longPatch(500), 540);
    ASSERT_TRUE(waitUntilPrepared(tall.model()));
    // The hint is the header and 500 lines at full height. The maxHeight of 540 does not cap it;
    // it has its effect on the minimum below.
    EXPECT_EQ(tall.sizeHint().height(), 501 * tall.rowHeight());
    EXPECT_EQ(tall.minimumSizeHint().height(), 240);
}

// The patches whose preparation a test watches in progress are long ones, so
// that the worker is still busy when the test looks.
TEST(NativeDiffViewTest, KeepsTheOldRowsWhileANewPatchIsPrepared)
{
    NativeDiffView view(u"@@ -1 +1 @@\n-a\n+b"_s, 540);
    ASSERT_TRUE(waitUntilPrepared(view.model()));
    view.setPatch(longPatch(30000));
    EXPECT_TRUE(view.model().isPreparing());
    // The indicator stands in for rows that are not there yet. Here the three old rows remain, so
    // it stays hidden although the worker is busy.
    EXPECT_FALSE(view.isShowingProgress());
    EXPECT_EQ(view.model().preparation().lines.size(), 3);
    ASSERT_TRUE(waitUntilPrepared(view.model()));
    EXPECT_EQ(view.model().preparation().lines.size(), 30001);
}

TEST(NativeDiffStatsViewTest, CountsAddedAndRemovedLinesAndKeepsThemWhileRepreparing)
{
    NativeDiffStatsView stats(longPatch(30000));
    EXPECT_TRUE(stats.isShowingProgress());
    ASSERT_TRUE(waitUntilPrepared(stats.model()));
    EXPECT_FALSE(stats.isShowingProgress());
    EXPECT_EQ(stats.additionsText(), u"+10000"_s);
    EXPECT_EQ(stats.deletionsText(), QStringLiteral("\u221210000"));

    // Only context lines: neither count.
    QString unchanged = u"@@ -1,30000 +1,30000 @@"_s;
    for (int i = 0; i < 30000; ++i)
        unchanged += u"\n let same = 1"_s;
    stats.setPatch(unchanged);
    EXPECT_FALSE(stats.isShowingProgress());
    // No event loop has run since setPatch, so the new result cannot have been published and the
    // old counts must still be shown.
    EXPECT_EQ(stats.additionsText(), u"+10000"_s);
    ASSERT_TRUE(waitUntilPrepared(stats.model()));
    EXPECT_EQ(stats.additionsText(), u"+0"_s);
    EXPECT_EQ(stats.deletionsText(), QStringLiteral("\u22120"));

    const ColorScheme scheme = ColorScheme::dark;
    stats.setPalette(CorvanePalette::palette(scheme));
    const QImage image = render(stats, stats.sizeHint());
    // The left part is as wide as the text "+0" in the widget's font, and the deletions start
    // after it and the spacing. Both texts must be at their zero values by now, or the areas would
    // not fit them.
    const QRect plus(0, 0, QFontMetrics(stats.font()).horizontalAdvance(u"+0"_s), image.height());
    const int minusLeft = plus.width() + NativeDiffStatsView::spacing;
    const QRect minus(minusLeft, 0, image.width() - minusLeft, image.height());
    // One matching pixel is enough. The wide tolerance of 40 allows for thin glyphs whose pixels
    // are mostly blended with the background.
    const auto has = [&](const QRect &area, ColorRole role) {
        const QColor wanted = CorvanePalette::textColor(role, scheme);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (sameColor(image.pixelColor(x, y), wanted, 40))
                    return true;
        return false;
    };
    EXPECT_TRUE(has(plus, ColorRole::green));
    EXPECT_FALSE(has(plus, ColorRole::red));
    EXPECT_TRUE(has(minus, ColorRole::red));
}

TEST(DiffMetricTest, ShowsItsPrefixAndPlainValueOverItsCaption)
{
    // The value is the prefix followed by bare digits: 12345 stays 12345, with no group separator.
    const DiffMetric metric(12345, u"removed"_s, QStringLiteral("\u2212"), ColorRole::red);
    EXPECT_EQ(metric.valueText(), QStringLiteral("\u221212345"));
    EXPECT_EQ(metric.labelText(), u"removed"_s);
    EXPECT_EQ(metric.colorRole(), ColorRole::red);
}

} // namespace
} // namespace corvane
