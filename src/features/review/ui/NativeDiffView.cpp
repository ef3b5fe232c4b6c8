/*
 * Paints a prepared diff as rows of equal height in a scroll area, laying out only the rows a
 * paint exposes. A new preparation reaches showPreparation(), which empties the per-line caches,
 * guesses the code width and sets the scroll ranges. paintEvent() turns the exposed area into row
 * indexes and builds a short-lived NativeDiffLineView for each, with tokens and measured steps
 * from the caches. Each row reports how wide its code is, and a wider one extends the sideways
 * range after the paint. Row positions, ranges and size hints all rest on the one rowHeight().
 */
#include "NativeDiffView.h"

#include "features/review/NativeCodeToken.h"
#include "features/review/NativeDiffModel.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/Spinner.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <climits>
#include <cmath>

namespace corvane {

namespace {

// A line longer than this is laid out only around what can be seen;
// shorter lines are laid out whole.
constexpr qsizetype wholeLineLimit = 1024;
// An overlong line is measured and laid out in steps of about this many
// units, so that its visible stretch starts where the whole line would put
// it (tabs and wide characters take more than one column).
constexpr qsizetype overlongLineStep = 256;
// An upper bound for the smallest box: a view with a maximum height of 180 uses 180, one with 600
// uses 240.
constexpr int minimumBoxHeightPoints = 240;
// Eight spaces of the code font per tab.
constexpr int tabColumns = 8;

qreal tabDistance(const QFont &font)
{
    return tabColumns * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' '));
}

// Text laid out as if it began `x` into its line: its tabs stop where the
// whole line's would (Qt counts tab stops from a layout's own start).
QTextOption codeOption(const QFont &font, QStringView text, qreal x)
{
    const qreal distance = tabDistance(font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setTabStopDistance(distance);
    // At the start of a line the plain tab distance is already right; explicit stops are needed
    // only for a stretch that begins further in.
    if (x > 0 && distance > 0) {
        QList<QTextOption::Tab> stops;
        const qsizetype tabs = text.count(u'\t');
        // The first stop strictly after x, in the whole line's coordinates. With a distance of 80
        // and x at 100 it is 160, which becomes 60 once x is taken off below. The small addend
        // keeps an x that rounding left just under a stop from counting as before it.
        const qreal firstStop = (std::floor(x / distance + 1e-9) + 1) * distance;
        for (qsizetype stop = 0; stop <= tabs; ++stop)
            stops.append(QTextOption::Tab(firstStop + qreal(stop) * distance - x, QTextOption::LeftTab));
        option.setTabs(stops);
    }
    return option;
}

// The width `text` takes when laid out `x` into its line.
qreal advanceOf(const QFont &font, QStringView text, qreal x)
{
    // QTextLayout works on a QString, so the view's text is copied; callers pass one step of a
    // line to keep this small.
    const QString copy = text.toString();
    QTextLayout layout(copy, font);
    layout.setTextOption(codeOption(font, text, x));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e9);
    layout.endLayout();
    // The cursor position behind the last unit counts trailing spaces and tabs too. The next step
    // starts at this x, so they must not be lost.
    return line.isValid() ? line.cursorToX(int(copy.size())) : 0.0;
}

// The first position at or after `at` where a user-perceived character
// begins, so that a step never parts a base from its combining marks.
qsizetype stepBoundary(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return text.size();
    // Only a window of at most 96 units, starting up to 32 before the position, is searched, so
    // the cost does not grow with the line. For 256 the window starts at 224 and the finder at 32;
    // if a combining mark sits at 256 and the next character at 257, the finder gives 33 and the
    // result is 257.
    const qsizetype from = std::max<qsizetype>(0, at - 32);
    const QString window = text.sliced(from, std::min<qsizetype>(text.size() - from, 96)).toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(int(at - from));
    if (finder.isAtBoundary())
        return at;
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? text.size() : from + next;
}

const QString minusSign = QStringLiteral("\u2212");

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// A boundary that does not fall between the two halves of a surrogate pair.
bool isCharacterBoundary(QStringView text, qsizetype at)
{
    // Both ends of the text count as boundaries, which also keeps the two reads below within
    // range.
    if (at <= 0 || at >= text.size())
        return true;
    return !(text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate());
}

// The half-pixel inset puts the centre of a one-pixel pen in the middle of the edge pixels: on a
// width of 100 the path runs from 0.5 to 99.5, so the border covers whole pixels and stays inside
// the rectangle.
QPainterPath boxPath(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), NativeDiffView::cornerRadius,
                        NativeDiffView::cornerRadius);
    return path;
}

} // namespace

// NativeCodeText

QList<NativeCodeText::Run> NativeCodeText::runs(ColorScheme scheme) const
{
    return runs(code, color, tokens, scheme);
}

// The runs cover the code in order and without gaps: valid tokens in their own colour, everything
// between them in the given one. Ten units with one token at 2 of length 3 give the runs 0 to 2, 2
// to 5 and 5 to 10. Empty code gives no runs.
QList<NativeCodeText::Run> NativeCodeText::runs(QStringView code, const QColor &color,
                                                const QList<NativeCodeToken> &tokens, ColorScheme scheme)
{
    QList<Run> result;
    const qsizetype size = code.size();
    qsizetype at = 0;
    for (const NativeCodeToken &token : tokens) {
        // The length is compared with what is left after the location instead of adding the two,
        // so large values cannot overflow. A token that fails is left out and its text keeps the
        // plain colour.
        if (token.location < 0 || token.length < 1 || token.location > size || token.length > size - token.location)
            continue;
        const qsizetype start = qsizetype(token.location);
        const qsizetype end = start + qsizetype(token.length);
        // Tokens come in order and never overlap; one that does is skipped.
        if (start < at || !isCharacterBoundary(code, start) || !isCharacterBoundary(code, end))
            continue;
        if (start > at)
            result.append(Run{.start = at, .length = start - at, .color = color});
        result.append(Run{.start = start, .length = end - start, .color = tokenColor(token.kind, scheme)});
        at = end;
    }
    if (at < size)
        result.append(Run{.start = at, .length = size - at, .color = color});
    return result;
}

QColor NativeCodeText::tokenColor(NativeCodeToken::Kind kind, ColorScheme scheme)
{
    switch (kind) {
    case NativeCodeToken::Kind::comment:
        return CorvanePalette::textColor(ColorRole::green, scheme);
    case NativeCodeToken::Kind::string:
        return CorvanePalette::textColor(ColorRole::orange, scheme);
    case NativeCodeToken::Kind::number:
        return CorvanePalette::textColor(ColorRole::blue, scheme);
    case NativeCodeToken::Kind::keyword:
        return CorvanePalette::textColor(ColorRole::purple, scheme);
    }
    // Reached only by a value outside the listed kinds. The switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return CorvanePalette::color(ColorRole::primaryText, scheme);
}

QFont NativeCodeText::font()
{
    // A fixed size, independent of the widget's font. A font change on the view therefore alters
    // the line numbers but not the code.
    return CorvaneType::monospaceFont(12, 1.0);
}

// NativeDiffLineView

QString NativeDiffLineView::oldNumberText() const
{
    // A line without an old number gives an empty text, so its column stays blank while the
    // columns after it keep their places.
    return m_line.oldLine ? QString::number(*m_line.oldLine) : QString();
}

QString NativeDiffLineView::newNumberText() const
{
    return m_line.newLine ? QString::number(*m_line.newLine) : QString();
}

QString NativeDiffLineView::markerText() const
{
    switch (m_line.kind) {
    case NativeDiffLine::Kind::meta:
        return {};
    case NativeDiffLine::Kind::context:
        return QStringLiteral(" ");
    case NativeDiffLine::Kind::addition:
        return QStringLiteral("+");
    case NativeDiffLine::Kind::deletion:
        return minusSign;
    }
    return {};
}

QColor NativeDiffLineView::codeColor(ColorScheme scheme) const
{
    return m_line.kind == NativeDiffLine::Kind::meta ? withAlpha(CorvanePalette::textColor(ColorRole::blue, scheme), 0.9)
                                                     : CorvanePalette::color(ColorRole::primaryText, scheme);
}

NativeCodeText NativeDiffLineView::codeText(ColorScheme scheme) const
{
    // An empty line becomes one space, as in paint(), so there is still something to lay out.
    return NativeCodeText{
        .code = m_text.isEmpty() ? QStringLiteral(" ") : m_text.toString(),
        .color = codeColor(scheme),
        .tokens = m_tokens,
    };
}

QColor NativeDiffLineView::background(ColorScheme scheme) const
{
    switch (m_line.kind) {
    case NativeDiffLine::Kind::meta:
        return withAlpha(CorvanePalette::color(ColorRole::blue, scheme), 0.08);
    case NativeDiffLine::Kind::context:
        // Full transparency makes paint() skip the fill, and the box drawn behind the rows shows
        // through.
        return Qt::transparent;
    case NativeDiffLine::Kind::addition:
        return withAlpha(CorvanePalette::color(ColorRole::green, scheme), 0.12);
    case NativeDiffLine::Kind::deletion:
        return withAlpha(CorvanePalette::color(ColorRole::red, scheme), 0.12);
    }
    return Qt::transparent;
}

int NativeDiffLineView::rowHeight(const QFont &numberFont)
{
    // Numbers and code use different fonts, so the taller one decides: heights of 14 and 16 give
    // 16 plus the padding above and below.
    const int text = std::max(QFontMetrics(numberFont).height(), QFontMetrics(NativeCodeText::font()).height());
    return text + 2 * verticalPadding;
}

// Draws one row and returns the width its code needs, so that the caller can widen the scroll
// range. The numbers and the marker stay in place; codeOffset moves only the code. For an overlong
// line the result is the width measured so far, which grows as the user scrolls right. Without
// advances a line is laid out whole, whatever its length.
int NativeDiffLineView::paint(QPainter &painter, const QRect &row, const QFont &numberFont, const QColor &numberColor,
                              int codeOffset, ColorScheme scheme, Advances *advances) const
{
    const QColor fill = background(scheme);
    if (fill.alpha() > 0)
        painter.fillRect(row, fill);

    painter.setFont(numberFont);
    painter.setPen(numberColor);
    const int top = row.top() + verticalPadding;
    const int textHeight = row.height() - 2 * verticalPadding;
    int x = row.left() + horizontalPadding;
    painter.drawText(QRect(x, top, numberWidth, textHeight), Qt::AlignRight | Qt::AlignVCenter, oldNumberText());
    x += numberWidth;
    painter.drawText(QRect(x, top, numberWidth, textHeight), Qt::AlignRight | Qt::AlignVCenter, newNumberText());
    x += numberWidth;
    painter.drawText(QRect(x, top, markerWidth, textHeight), Qt::AlignCenter, markerText());

    const QRect column(row.left() + codeColumnX, row.top(), row.width() - codeColumnX - horizontalPadding,
                       row.height());
    // A row too narrow for any code reports no width, so it does not affect the scroll range.
    if (column.width() <= 0)
        return 0;

    // The code is read where it lies in the preparation, never copied whole.
    const QStringView code = m_text.isEmpty() ? QStringView(u" ") : m_text;
    const QColor color = codeColor(scheme);
    const QFont font = NativeCodeText::font();

    // An overlong line (a minified file) is laid out only around the visible
    // stretch; the rest would cost layout time and never be seen. The
    // stretch begins at a measured step of the line, so it sits where the
    // whole line would put it.
    qsizetype first = 0;
    qsizetype count = code.size();
    qreal shift = 0;
    qreal measured = 0;
    if (count > wholeLineLimit && advances) {
        const qreal left = codeOffset;
        const qreal right = codeOffset + column.width();
        // Must come before the search below, which relies on steps measured as far as the right
        // edge or the end of the line.
        advances->measure(code, font, right);
        qsizetype from = 0;
        qsizetype to = advances->starts.size();
        // Finds the last step starting at or before the left edge and the first at or beyond the
        // right edge. With steps at 0, 2000 and 4000 pixels and a view from 2500 to 3300, from is
        // 1 and to is 2, so only the units of the second step are laid out, shifted by 2000.
        for (qsizetype step = 0; step < advances->starts.size(); ++step) {
            if (advances->xs.at(step) <= left)
                from = step;
            if (advances->xs.at(step) >= right) {
                to = step;
                break;
            }
        }
        first = advances->starts.at(from);
        shift = advances->xs.at(from);
        // If no step reaches the right edge, the line ends before it and the stretch runs to the
        // end of the code.
        count = (to < advances->starts.size() ? advances->starts.at(to) : code.size()) - first;
        measured = advances->xs.constLast();
    }
    const QString shown = code.sliced(first, count).toString();

    QList<QTextLayout::FormatRange> formats;
    // The runs are made for the whole line and then cut to the stretch, with positions counted
    // from its start: a run from 300 to 320 in a stretch that begins at 256 becomes start 44,
    // length 20.
    for (const NativeCodeText::Run &run : NativeCodeText::runs(code, color, m_tokens, scheme)) {
        const qsizetype start = std::max(run.start, first);
        const qsizetype end = std::min(run.start + run.length, first + count);
        if (start >= end)
            continue;
        QTextCharFormat format;
        format.setForeground(run.color);
        formats.append(QTextLayout::FormatRange{.start = int(start - first), .length = int(end - start),
                                                .format = format});
    }

    QTextLayout layout(shown, font, painter.device());
    // The shift is passed as the text's place in the line, so tabs in the stretch stop where
    // measuring put them.
    layout.setTextOption(codeOption(font, shown, shift));
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e9);
    layout.endLayout();

    const double y = row.top() + (row.height() - layout.boundingRect().height()) / 2.0;
    painter.save();
    // Keeps code scrolled to the left from running over the numbers and the marker. Intersecting
    // preserves the rounded clip that paintEvent() set, and restore() brings it back for the next
    // row.
    painter.setClipRect(column, Qt::IntersectClip);
    painter.setPen(color);
    // With the column at 100, an offset of 2500 and a shift of 2000, the stretch is drawn from
    // -400; the clip hides the part left of 100.
    layout.draw(&painter, QPointF(column.left() - codeOffset + shift, y));
    painter.restore();

    const double natural =
        std::max(measured, shift + (line.isValid() ? line.cursorToX(int(shown.size())) : 0.0));
    // Capped before the conversion, because a double beyond the int range has no defined result;
    // the lower cap also leaves room for later sums.
    return int(std::min<double>(std::ceil(natural), INT_MAX / 4));
}

// Extends the table of step starts and their x positions until it reaches the given x or the end
// of the code. It goes on from the last entry, so scrolling right measures only the new steps.
// Both lists must already hold a first entry, and the code and font must be the same on each call.
void NativeDiffLineView::Advances::measure(QStringView code, const QFont &font, qreal until)
{
    while (!complete && xs.constLast() < until) {
        const qsizetype start = starts.constLast();
        // Lies beyond start as long as the code has not ended, so each round makes progress. The
        // boundary search can make a step a little longer than 256 units.
        const qsizetype end = stepBoundary(code, std::min(code.size(), start + overlongLineStep));
        starts.append(end);
        // The previous x serves twice: as the base of the sum and as the place from which tabs in
        // this step are counted.
        xs.append(xs.constLast() + advanceOf(font, code.sliced(start, end - start), xs.constLast()));
        complete = end >= code.size();
    }
}

// NativeDiffView

NativeDiffView::NativeDiffView(const QString &patch, double maxHeight, QWidget *parent)
    : QAbstractScrollArea(parent),
      m_patch(patch),
      m_maxHeight(maxHeight),
      m_model(new NativeDiffModel(patch, this)),
      m_spinner(new Spinner(Spinner::smallSize, viewport()))
{
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The box behind the rows is drawn by the view itself, rounded.
    viewport()->setAutoFillBackground(false);
    // The corners outside the rounded box are left unpainted, so what lies behind the widget has
    // to be drawn first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    connect(m_model, &NativeDiffModel::preparationChanged, this, &NativeDiffView::showPreparation);
    // The preparation itself is unchanged here, so the caches and the width guess are kept.
    connect(m_model, &NativeDiffModel::isPreparingChanged, this, [this] {
        placeSpinner();
        viewport()->update();
    });
    showPreparation();
}

NativeDiffView::~NativeDiffView() = default;

void NativeDiffView::setPatch(const QString &patch)
{
    if (patch == m_patch)
        return;
    m_patch = patch;
    m_model->prepare(patch);
}

bool NativeDiffView::isShowingProgress() const
{
    // Lines that are already there stay on show during a new preparation; the spinner is only for
    // an empty view.
    return m_model->isPreparing() && m_model->preparation().lines.isEmpty();
}

qsizetype NativeDiffView::rowCount() const
{
    const NativeDiffPreparation &preparation = m_model->preparation();
    const QList<NativeDiffLine> &lines = preparation.lines;
    if (lines.size() < 2)
        return lines.size();
    // The reading keeps that piece as an empty meta line, which would be
    // drawn as an empty tinted band under the last line.
    const NativeDiffLine &last = lines.constLast();
    // The test of textStart comes before the read of the unit in front of it. A patch of two lines
    // that ends in a newline is read as three pieces and shows two rows.
    const bool endsLastLine = last.kind == NativeDiffLine::Kind::meta && last.textLength == 0
        && last.textStart > 0 && preparation.patchText.at(last.textStart - 1) == u'\n';
    return endsLastLine ? lines.size() - 1 : lines.size();
}

int NativeDiffView::rowHeight() const
{
    // The view's own font is the number font, so a font change moves every row.
    return NativeDiffLineView::rowHeight(font());
}

int NativeDiffView::minimumBoxHeight() const
{
    return CorvaneSpacing::pixels(std::min<double>(m_maxHeight, minimumBoxHeightPoints));
}

int NativeDiffView::contentHeight() const
{
    // Multiplied in 64 bits: at 20 pixels a row, an int would overflow after about 107 million
    // rows. The cap at half the range lets sizeHint() add the bar's height.
    const qint64 height = qint64(rowCount()) * rowHeight();
    return int(std::min<qint64>(height, INT_MAX / 2));
}

QSize NativeDiffView::sizeHint() const
{
    const int rows = isShowingProgress() ? 0 : contentHeight();
    // The sideways bar is counted from its range, which follows the width
    // at once; it shows only after the next layout pass.
    const int bar = m_scrollsSideways ? horizontalScrollBar()->sizeHint().height() : 0;
    // The height is not limited by m_maxHeight here; a diff shorter than the minimum box still
    // asks for the minimum.
    return {NativeDiffLineView::codeColumnX + 480, std::max(minimumBoxHeight(), rows + bar)};
}

QSize NativeDiffView::minimumSizeHint() const
{
    return {NativeDiffLineView::codeColumnX + 48, minimumBoxHeight()};
}

void NativeDiffView::showPreparation()
{
    // Measuring every line would cost a pass of text layout over the whole
    // diff; its longest line in fixed-width characters is a cheap first
    // guess, widened as wider rows are painted.
    m_tokens.clear();
    // Both caches are keyed by line id, and an entry of the old preparation must not be found for
    // a line of the new one.
    m_advances.clear();
    m_tokenizedRowCount = 0;
    const qsizetype longest = m_model->preparation().longestTextLength;
    const qreal charWidth = QFontMetricsF(NativeCodeText::font()).horizontalAdvance(QLatin1Char('0'));
    // A longest line of 200 units at 7.2 pixels gives 1440. This has to be set before
    // updateScrollBars(), which derives the sideways range from it.
    m_codeWidth = int(std::min<qreal>(std::ceil(qreal(longest) * charWidth), INT_MAX / 4));
    updateScrollBars();
    placeSpinner();
    updateGeometry();
    viewport()->update();
}

void NativeDiffView::updateScrollBars()
{
    const int viewportHeight = viewport()->height();
    const int rows = isShowingProgress() ? 0 : contentHeight();
    // The range is what does not fit: 50 rows of 20 pixels in a viewport of 400 give 0 to 600.
    // Content that fits gives 0, and the bar is not needed.
    verticalScrollBar()->setRange(0, std::max(0, rows - viewportHeight));
    verticalScrollBar()->setPageStep(std::max(1, viewportHeight));
    verticalScrollBar()->setSingleStep(rowHeight());

    // The same width that paint() leaves for the code, so the end of the range brings the end of
    // the widest line into view. At least 1, as it also serves as the page step.
    const int column = std::max(1, viewport()->width() - NativeDiffLineView::codeColumnX
                                       - NativeDiffLineView::horizontalPadding);
    const int codeRange = isShowingProgress() ? 0 : m_codeWidth;
    horizontalScrollBar()->setRange(0, std::max(0, codeRange - column));
    horizontalScrollBar()->setPageStep(column);
    horizontalScrollBar()->setSingleStep(
        4 * std::max(1, QFontMetrics(NativeCodeText::font()).horizontalAdvance(QLatin1Char('0'))));

    // The box grows or shrinks by the sideways bar, so that the bar never
    // covers the last row of a short diff.
    const bool scrollsSideways = horizontalScrollBar()->maximum() > 0;
    // Stored before updateGeometry(), because sizeHint() reads it. Asking only on a change spares
    // the parent a layout pass on every call.
    if (scrollsSideways != m_scrollsSideways) {
        m_scrollsSideways = scrollsSideways;
        updateGeometry();
    }
}

void NativeDiffView::placeSpinner()
{
    const bool showing = isShowingProgress();
    if (showing) {
        const QSize size = m_spinner->sizeHint();
        const int labelHeight = fontMetrics().height();
        // Centres spinner, gap and label as one block: in a viewport of 240, heights of 16, 8 and
        // 16 give a top of 100. paintEvent() puts the label below the spinner's geometry, so the
        // two must use the same gap.
        const int top = (viewport()->height() - size.height() - CorvaneSpacing::pixels(CorvaneSpacing::s)
                         - labelHeight) / 2;
        m_spinner->setGeometry((viewport()->width() - size.width()) / 2, std::max(0, top), size.width(),
                               size.height());
    }
    m_spinner->setVisible(showing);
}

// In a scroll area paintEvent() serves the viewport, while a paint of the widget itself arrives
// here. It is handled completely, without the base class.
bool NativeDiffView::event(QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        // The rounded box under the rows and scroll bars.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme scheme = CorvanePalette::schemeOf(palette());
        const QPainterPath path = boxPath(QRectF(rect()));
        painter.fillPath(path, CorvanePalette::color(ColorRole::card, scheme));
        painter.strokePath(path, QPen(withAlpha(CorvanePalette::color(ColorRole::secondaryText, scheme), 0.2), 1));
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void NativeDiffView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const ColorScheme scheme = CorvanePalette::schemeOf(palette());
    // The path is made in the view's coordinates but painted in the viewport's, so it is moved by
    // the viewport's position. As a clip it keeps the row tints out of the rounded corners.
    const QPainterPath box = boxPath(QRectF(rect())).translated(-QPointF(viewport()->pos()));
    painter.setClipPath(box);
    m_lastPaintedRowCount = 0;

    if (isShowingProgress()) {
        painter.setPen(CorvanePalette::color(ColorRole::secondaryText, scheme));
        painter.setFont(font());
        const int top = m_spinner->geometry().bottom() + 1 + CorvaneSpacing::pixels(CorvaneSpacing::s);
        painter.drawText(QRect(0, top, viewport()->width(), fontMetrics().height()), Qt::AlignCenter,
                         preparingText);
    } else {
        const NativeDiffPreparation &preparation = m_model->preparation();
        const QList<NativeDiffLine> &lines = preparation.lines;
        const int height = rowHeight();
        const qint64 offset = verticalScrollBar()->value();
        const QRect exposed = event->rect();
        const qsizetype rows = rowCount();
        if (rows > 0 && height > 0) {
            // With an offset of 45, rows of 20 and an exposed area from 0 to 99, first is 2 and
            // last is 7, and row 2 is drawn at -5. If only the space below the last row is
            // exposed, last falls below first and the loop does not run.
            const qint64 first = std::max<qint64>(0, (offset + exposed.top()) / height);
            const qint64 last = std::min<qint64>(rows - 1, (offset + exposed.bottom()) / height);
            const QColor numberColor = CorvanePalette::color(ColorRole::primaryText, scheme);
            const int codeOffset = horizontalScrollBar()->value();
            int widest = m_codeWidth;
            for (qint64 index = first; index <= last; ++index) {
                const QRect row(0, int(index * height - offset), viewport()->width(), height);
                const NativeDiffLine &line = lines.at(index);
                widest = std::max(widest, NativeDiffLineView(line, preparation.text(line), tokensOf(line))
                                              .paint(painter, row, font(), numberColor, codeOffset, scheme,
                                                     advancesOf(line)));
            }
            m_lastPaintedFirstRow = qsizetype(first);
            m_lastPaintedRowCount = int(std::max<qint64>(0, last - first + 1));
            if (widest > m_codeWidth) {
                // Scroll bars are not changed inside a paint.
                m_codeWidth = widest;
                QMetaObject::invokeMethod(this, &NativeDiffView::updateScrollBars, Qt::QueuedConnection);
            }
        }
    }

    // The rows have covered the border that event() drew, so it is drawn again on top, with the
    // clip off so that its smoothed edge is not cut.
    painter.setClipping(false);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(box, QPen(withAlpha(CorvanePalette::color(ColorRole::secondaryText, scheme), 0.2), 1));
}

// Tokenizes a line when it is first painted and keeps the result by line id. Meta and empty lines
// have no tokens and do not enter the cache.
QList<NativeCodeToken> NativeDiffView::tokensOf(const NativeDiffLine &line)
{
    if (line.kind == NativeDiffLine::Kind::meta || line.textLength == 0)
        return {};
    if (const QList<NativeCodeToken> *kept = m_tokens.object(line.id))
        return *kept;
    auto *tokens = new QList<NativeCodeToken>(NativeCodeToken::tokenize(m_model->preparation().text(line)));
    ++m_tokenizedRowCount;
    // Copied before the insert, which hands the list over to the cache; from then on the cache may
    // delete it.
    const QList<NativeCodeToken> result = *tokens;
    m_tokens.insert(line.id, tokens);
    return result;
}

NativeDiffLineView::Advances *NativeDiffView::advancesOf(const NativeDiffLine &line)
{
    // The same limit as in paint(): a null result tells it to lay the line out whole.
    if (line.textLength <= wholeLineLimit)
        return nullptr;
    if (NativeDiffLineView::Advances *kept = m_advances.object(line.id))
        return kept;
    auto *advances = new NativeDiffLineView::Advances;
    // The cache owns the object, so the returned pointer is for painting this row and must not be
    // kept.
    m_advances.insert(line.id, advances);
    return advances;
}

void NativeDiffView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Runs after the base class, since the ranges and the spinner's place depend on the viewport's
    // new size.
    updateScrollBars();
    placeSpinner();
}

void NativeDiffView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // Another font can change the row height, and with it the ranges and the size hint; a palette
    // change needs only the repaint below.
    if (event->type() == QEvent::FontChange) {
        updateScrollBars();
        updateGeometry();
    }
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        viewport()->update();
}

} // namespace corvane
