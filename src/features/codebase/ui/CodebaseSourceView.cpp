/*
 * Draws a file's text with line numbers and syntax colours, and lets the user select and copy
 * within one line. setSource splits the text, estimates its width and resets selection and
 * scrolling; paintEvent then finds the rows in view from the scroll bars and lays each out afresh
 * through layoutLine. Mouse handlers go the other way, from a pixel through lineAt and cursorAt to
 * a line and character. Painting and hit testing share rowHeight, codeColumnX and the scroll
 * values, so a change to the geometry in one must be matched in the other.
 */
#include "features/codebase/ui/CodebaseSourceView.h"

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/codebase/CodebaseBrowserRecords.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Used both for the width estimate in setSource and for the tab stops in layoutLine; the two must
// agree or the estimate is off for indented lines.
constexpr int tabColumns = 4;
// Lines longer than this are laid out only around what is in view, with this
// many characters to spare either side.
constexpr qsizetype longLineLength = 4096;
constexpr qsizetype longLineMargin = 256;

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

// updateFonts has to come before setSource, which measures with m_codeFont. The viewport does not
// fill its own background because paintEvent covers the whole of it, and the strong focus policy
// lets the copy and select-all keys arrive.
CodebaseSourceView::CodebaseSourceView(double scale, QWidget *parent) : QAbstractScrollArea(parent), m_scale(scale)
{
    setObjectName(QStringLiteral("codebaseSourceView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    updateFonts();
    setSource(std::nullopt, std::nullopt, QString());
}

CodebaseSourceView::CodebaseSourceView(const CodebaseBrowserFile &file, double scale, QWidget *parent)
    : CodebaseSourceView(scale, parent)
{
    setFile(file);
}

CodebaseSourceView::~CodebaseSourceView() = default;

void CodebaseSourceView::setFile(const CodebaseBrowserFile &file)
{
    setSource(file.content, file.language, file.path);
}

// Missing content is treated as an empty string, which splits into one empty line, so the view
// then shows a single numbered row. The selection is reset along with the lines because it holds
// an index into them.
void CodebaseSourceView::setSource(const std::optional<QString> &content, const std::optional<QString> &language,
                                   const QString &path)
{
    // Split at line feeds only: a carriage return stays with its line, and
    // a trailing line feed leaves a last empty line.
    m_lines = content.value_or(QString()).split(u'\n');
    m_syntax = codebaseSyntaxLanguage(language, path);
    m_selection = Selection{};
    m_tokenized = 0;
    m_lastPainted = {0, 0};

    // A first estimate of the widest line from its length on the character
    // grid; painting widens it when a line turns out wider.
    const qreal advance = QFontMetricsF(m_codeFont).horizontalAdvance(u'M');
    qsizetype widest = 0;
    for (const QString &line : std::as_const(m_lines)) {
        qsizetype columns = 0;
        // A tab moves on to the next multiple of four, even from a multiple: column 3 goes to 4
        // and column 4 to 8. The line "a", tab, "b" thus counts 1, 4, 5.
        for (const QChar c : line)
            columns = c == u'\t' ? (columns / tabColumns + 1) * tabColumns : columns + 1;
        widest = std::max(widest, columns);
    }
    // Capped before the conversion, since a value beyond int's range has no defined result; a
    // quarter of the maximum also leaves room for the paddings added later.
    m_codeWidth = int(std::min<qreal>(std::ceil(qreal(widest) * advance), std::numeric_limits<int>::max() / 4));
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
}

// An index out of range gives an empty string, which looks the same as an empty line.
QString CodebaseSourceView::lineText(int index) const
{
    return index >= 0 && index < m_lines.size() ? m_lines[index] : QString();
}

CodebaseSyntaxPalette CodebaseSourceView::syntaxPalette() const
{
    return CodebaseSyntaxPalette::forScheme(CorvanePalette::schemeOf(palette()));
}

void CodebaseSourceView::updateFonts()
{
    m_codeFont = CorvaneType::monospaceFont(fontPoints, m_scale);
    m_keywordFont = m_codeFont;
    m_keywordFont.setWeight(QFont::DemiBold);
    setFont(m_codeFont);
}

// Takes the font's height when that exceeds the scaled minimum, so the glyphs of neighbouring rows
// do not overlap.
int CodebaseSourceView::rowHeight() const
{
    return std::max(CorvaneSpacing::pixels(rowMinimumHeight, m_scale), QFontMetrics(m_codeFont).height());
}

// Each part is converted to pixels on its own, just as paintEvent does for the number column.
// Converting the sum instead could differ by a pixel through rounding.
int CodebaseSourceView::codeColumnX() const
{
    return CorvaneSpacing::pixels(leadingPadding, m_scale)
        + CorvaneSpacing::pixels(numberWidth, m_scale) + CorvaneSpacing::pixels(numberTrailingPadding, m_scale);
}

// In viewport coordinates, so the result moves with both scroll bars. The index is not checked
// against the number of lines.
QRect CodebaseSourceView::lineRect(int index) const
{
    const int y = CorvaneSpacing::pixels(verticalPadding, m_scale) + index * rowHeight() - verticalScrollBar()->value();
    return QRect(-horizontalScrollBar()->value(), y, std::max(viewport()->width(), codeColumnX() + m_codeWidth),
                 rowHeight());
}

QSize CodebaseSourceView::sizeHint() const
{
    return QSize(CorvaneSpacing::pixels(600, m_scale), CorvaneSpacing::pixels(400, m_scale));
}

// Needed whenever the lines, m_codeWidth or the viewport size change. A range of zero, when the
// content fits, lets the as-needed policy hide the bar; a bar that appears or goes resizes the
// viewport, which leads back here through resizeEvent.
void CodebaseSourceView::updateScrollBars()
{
    const int contentHeight = 2 * CorvaneSpacing::pixels(verticalPadding, m_scale) + int(m_lines.size()) * rowHeight();
    const int contentWidth = codeColumnX() + m_codeWidth + CorvaneSpacing::pixels(rowTrailingPadding, m_scale);
    const QSize view = viewport()->size();
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(rowHeight());
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setSingleStep(QFontMetrics(m_codeFont).horizontalAdvance(u'M') * 4);
}

int CodebaseSourceView::lineAt(int viewportY) const
{
    const int y = viewportY + verticalScrollBar()->value() - CorvaneSpacing::pixels(verticalPadding, m_scale);
    // Tested before dividing because integer division rounds towards zero: -5 / 20 is 0 and would
    // report the top padding as the first line.
    if (y < 0)
        return -1;
    const int line = y / rowHeight();
    return line < m_lines.size() ? line : -1;
}

std::pair<qsizetype, qsizetype> CodebaseSourceView::visibleColumns(int index) const
{
    const QString &line = m_lines[index];
    if (line.size() <= longLineLength)
        return {0, line.size()};
    // With an advance of 8, a code column at 80, a scroll value of 80000 and a viewport 800 wide,
    // a line of 20000 characters gives left 79920 and column 9990. The window then runs from 9734
    // to 10346: 100 columns in view and 256 spare on each side.
    const qreal advance = std::max<qreal>(1, QFontMetricsF(m_codeFont).horizontalAdvance(u'M'));
    const int left = std::max(0, horizontalScrollBar()->value() - codeColumnX());
    qsizetype from = std::max<qsizetype>(0, qsizetype(left / advance) - longLineMargin);
    qsizetype to = std::min<qsizetype>(line.size(),
                                       from + qsizetype(viewport()->width() / advance) + 2 * longLineMargin);
    // Never cut a surrogate pair.
    if (from > 0 && line[from].isLowSurrogate())
        --from;
    if (to < line.size() && line[to].isLowSurrogate())
        ++to;
    return {from, to};
}

// Lays out characters from..to of a line as one unwrapped text line, with positions in the layout
// counted from the window's start. Painting and cursorAt both use it, so a click is measured
// against the same glyphs that were drawn.
void CodebaseSourceView::layoutLine(int index, qsizetype from, qsizetype to, QTextLayout &layout,
                                    const CodebaseSyntaxPalette &palette) const
{
    const QString &line = m_lines[index];
    // The whole line is tokenized even when only a window is laid out, so a token that begins left
    // of the window keeps its kind.
    const QList<CodebaseSyntaxToken> tokens = tokenizeCodebaseLine(line, m_syntax.keywords, m_syntax.caseInsensitive);
    ++m_tokenized;
    QList<QTextLayout::FormatRange> formats;
    qsizetype at = 0;
    for (const CodebaseSyntaxToken &token : tokens) {
        // Token positions come from adding up the token lengths, so the tokens must follow each
        // other without gaps. Each is cut to the window and shifted: a token at 250..260 in a
        // window from 256 becomes start 0, length 4.
        const qsizetype start = std::max(at, from);
        const qsizetype end = std::min(at + token.value.size(), to);
        at += token.value.size();
        if (start >= end)
            continue;
        QTextCharFormat format;
        format.setForeground(palette.color(token.kind));
        if (token.kind == CodebaseSyntaxTokenKind::keyword)
            format.setFontWeight(QFont::DemiBold);
        formats.append(QTextLayout::FormatRange{int(start - from), int(end - start), format});
    }
    layout.setText(from == 0 && to == line.size() ? line : line.mid(from, to - from));
    layout.setFont(m_codeFont);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(QFontMetrics(m_codeFont).horizontalAdvance(u' ') * tabColumns);
    layout.setTextOption(option);
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    if (textLine.isValid())
        textLine.setPosition(QPointF(0, 0));
    layout.endLayout();
}

void CodebaseSourceView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const CodebaseSyntaxPalette colors = syntaxPalette();
    painter.fillRect(viewport()->rect(), colors.codeBackground);
    if (m_lines.isEmpty())
        return;

    const int row = rowHeight();
    const int top = CorvaneSpacing::pixels(verticalPadding, m_scale) - verticalScrollBar()->value();
    const int first = std::clamp((verticalScrollBar()->value() - CorvaneSpacing::pixels(verticalPadding, m_scale)) / row,
                                 0, int(m_lines.size()));
    // Two extra rows cover those cut off at the top and bottom. At 90 pixels high with rows of 20,
    // a view starting 15 pixels into a row touches six rows, which is 90 / 20 + 2. The range is
    // half open.
    const int last = std::clamp(first + viewport()->height() / row + 2, first, int(m_lines.size()));
    m_lastPainted = {first, last};

    const int x = -horizontalScrollBar()->value();
    const int numberLeft = x + CorvaneSpacing::pixels(leadingPadding, m_scale);
    const int codeLeft = x + codeColumnX();
    const QFontMetrics metrics(m_codeFont);
    const int textTop = (row - metrics.height()) / 2;
    const QColor selectionFill = withAlpha(CorvanePalette::color(ColorRole::accent, *this), 0.35);
    int widest = m_codeWidth;

    for (int index = first; index < last; ++index) {
        const int y = top + index * row;
        painter.setFont(m_codeFont);
        painter.setPen(colors.lineNumber);
        painter.drawText(QRect(numberLeft, y + textTop, CorvaneSpacing::pixels(numberWidth, m_scale), metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(index + 1));

        const auto [from, to] = visibleColumns(index);
        QTextLayout layout;
        layoutLine(index, from, to, layout, colors);
        QList<QTextLayout::FormatRange> selections;
        if (m_selection.line == index && m_selection.anchor != m_selection.cursor) {
            QTextCharFormat selected;
            selected.setBackground(selectionFill);
            // After a drag to the left the cursor lies before the anchor, hence the minimum and
            // maximum.
            const qsizetype start = std::clamp(std::min(m_selection.anchor, m_selection.cursor), from, to);
            const qsizetype end = std::clamp(std::max(m_selection.anchor, m_selection.cursor), from, to);
            if (start < end)
                selections.append(QTextLayout::FormatRange{int(start - from), int(end - start), selected});
        }
        // A window of a long line sits where its characters fall on the grid.
        const qreal windowLeft = qreal(from) * QFontMetricsF(m_codeFont).horizontalAdvance(u'M');
        layout.draw(&painter, QPointF(codeLeft + windowLeft, y + textTop), selections);
        // Only a line laid out in full is measured, since the width of a window says nothing about
        // the whole line.
        if (layout.lineCount() > 0 && from == 0 && to == m_lines[index].size())
            widest = std::max(widest, int(std::ceil(layout.lineAt(0).naturalTextWidth())));
    }
    // The width only grows until the next setSource, so a repaint caused by the new scroll range
    // finds nothing wider in the same rows and does not go round again.
    if (widest > m_codeWidth) {
        m_codeWidth = widest;
        updateScrollBars();
    }
}

void CodebaseSourceView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void CodebaseSourceView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // The colours are looked up from the palette at each paint and not stored, so a repaint is
    // enough to follow a change of scheme.
    if (event->type() == QEvent::PaletteChange)
        viewport()->update();
}

// Undoes the offsets paintEvent adds, then asks the layout for the cursor position at that x. The
// result is a position between characters, from 0 to the line's length inclusive; index must be a
// valid line.
qsizetype CodebaseSourceView::cursorAt(int index, int viewportX) const
{
    const auto [from, to] = visibleColumns(index);
    QTextLayout layout;
    layoutLine(index, from, to, layout, syntaxPalette());
    if (layout.lineCount() == 0)
        return 0;
    const qreal windowLeft = qreal(from) * QFontMetricsF(m_codeFont).horizontalAdvance(u'M');
    const qreal x = viewportX + horizontalScrollBar()->value() - codeColumnX() - windowLeft;
    return std::clamp<qsizetype>(from + layout.lineAt(0).xToCursor(x), 0, m_lines[index].size());
}

// Anchor and cursor are character positions in the one selected line, in either order; equal
// positions mean a bare caret and give an empty string.
QString CodebaseSourceView::selectedText() const
{
    if (m_selection.line < 0 || m_selection.anchor == m_selection.cursor)
        return QString();
    const qsizetype from = std::min(m_selection.anchor, m_selection.cursor);
    const qsizetype to = std::max(m_selection.anchor, m_selection.cursor);
    return m_lines[m_selection.line].mid(from, to - from);
}

void CodebaseSourceView::clearSelection()
{
    m_selection = Selection{};
    viewport()->update();
}

void CodebaseSourceView::copySelection() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void CodebaseSourceView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons return before the selection is touched, so a right click keeps it for the
    // context menu to copy.
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint at = event->position().toPoint();
    const int line = lineAt(at.y());
    // The numbers are not part of the selectable text.
    if (line < 0 || at.x() + horizontalScrollBar()->value() < codeColumnX()) {
        // Returns without setting m_selecting, so a drag that starts on the numbers or outside the
        // lines selects nothing.
        clearSelection();
        return;
    }
    const qsizetype cursor = cursorAt(line, at.x());
    // Both ends start at the same position, so a plain click selects no text but still records the
    // line, which select-all relies on.
    m_selection = Selection{.line = line, .anchor = cursor, .cursor = cursor};
    m_selecting = true;
    viewport()->update();
}

void CodebaseSourceView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting || m_selection.line < 0) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // A selection stays within the line it started on.
    m_selection.cursor = cursorAt(m_selection.line, event->position().toPoint().x());
    viewport()->update();
}

void CodebaseSourceView::mouseReleaseEvent(QMouseEvent *event)
{
    m_selecting = false;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void CodebaseSourceView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const int line = lineAt(at.y());
    if (event->button() != Qt::LeftButton || line < 0 || at.x() + horizontalScrollBar()->value() < codeColumnX()) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // The word under the pointer, or the one character when it is none.
    const QString &text = m_lines[line];
    const qsizetype cursor = cursorAt(line, at.x());
    // Reads text[i] unchecked, so the loops below test the bounds first. In "foo_bar(x)" cursor 4
    // grows to 0..7; in "a + b" cursor 2 has no word on either side and takes the plus sign as
    // 2..3.
    const auto inWord = [&](qsizetype i) { return text[i].isLetterOrNumber() || text[i] == u'_'; };
    qsizetype start = cursor;
    qsizetype end = cursor;
    while (start > 0 && inWord(start - 1))
        --start;
    while (end < text.size() && inWord(end))
        ++end;
    if (start == end && end < text.size())
        ++end;
    m_selection = Selection{.line = line, .anchor = start, .cursor = end};
    viewport()->update();
}

void CodebaseSourceView::keyPressEvent(QKeyEvent *event)
{
    // The key is consumed even without a selection, and the clipboard then keeps what it had.
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    // Selects the whole of the line last clicked, not the whole file; with no such line the key
    // goes to the base class.
    if (event->matches(QKeySequence::SelectAll) && m_selection.line >= 0) {
        m_selection.anchor = 0;
        m_selection.cursor = m_lines[m_selection.line].size();
        viewport()->update();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void CodebaseSourceView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(QStringLiteral("Copy"));
    copy->setEnabled(!selectedText().isEmpty());
    connect(copy, &QAction::triggered, this, [this] { copySelection(); });
    // exec blocks until the menu closes, so the menu can live on the stack and the copy handler
    // runs while it still exists.
    menu.exec(event->globalPos());
}

} // namespace corvane
