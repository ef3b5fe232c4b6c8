/*
 * Shows plain text wrapped at a fixed number of columns and paints only the rows in the area to be
 * redrawn. setPlainText splits the text into m_lines, and rowStarts turns these into a table of
 * first rows, which the height, the scroll range, painting and hit testing all go by. The
 * selection runs between m_anchor and m_cursor, each a line and a column in the stored lines. Each
 * character counts as one cell, so the layout relies on a monospace font.
 */
#include "ui/widgets/LazyPlainTextView.h"

#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace corvane {
namespace {

constexpr int tabWidth = 4;

// Fills up to the next multiple of four columns, counted in the expanded line: in "ab", tab, "c"
// the tab becomes two spaces, while a tab at column 4 becomes four.
QString expandTabs(const QString &line)
{
    if (!line.contains(u'\t'))
        return line;
    QString result;
    result.reserve(line.size() + tabWidth);
    for (QChar c : line) {
        if (c == u'\t')
            result.append(QString(tabWidth - result.size() % tabWidth, u' '));
        else
            result.append(c);
    }
    return result;
}

} // namespace

LazyPlainTextView::LazyPlainTextView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFont(CorvaneType::monospaceFont(12));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without a height limit the view asks for the height of its whole text, so it starts with no
    // bar; setMaximumVisibleHeight switches it on.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

LazyPlainTextView::~LazyPlainTextView() = default;

void LazyPlainTextView::setPlainText(const QString &text)
{
    m_text = text;
    m_lines.clear();
    // One pass over the text; every line keeps its own copy only once tabs
    // are expanded, otherwise it shares nothing costly beyond its slice.
    qsizetype start = 0;
    // Empty text gives one empty line, and a newline at the end gives an empty last line, so
    // m_lines holds at least one entry afterwards.
    while (true) {
        const qsizetype end = text.indexOf(u'\n', start);
        QString line = text.mid(start, end < 0 ? -1 : end - start);
        // Drops the carriage return of a CRLF line end.
        if (line.endsWith(u'\r'))
            line.chop(1);
        m_lines.append(expandTabs(line));
        if (end < 0)
            break;
        start = end + 1;
    }
    // Marks the row table as stale, as no real column count is negative. It has to come before
    // updateScrollBar, which reads the table. The selection is reset as well, since its positions
    // may lie beyond the new text.
    m_rowStartsColumns = -1;
    m_anchor = m_cursor = Position{};
    updateGeometry();
    updateScrollBar();
    viewport()->update();
}

void LazyPlainTextView::setMaximumVisibleHeight(int pixels)
{
    // Zero or less takes the limit away.
    m_maximumVisibleHeight = std::max(0, pixels);
    setVerticalScrollBarPolicy(m_maximumVisibleHeight > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    updateGeometry();
    updateScrollBar();
}

int LazyPlainTextView::rowHeight() const
{
    return QFontMetrics(font()).lineSpacing();
}

int LazyPlainTextView::columnsAt(int viewportWidth) const
{
    // Both lower bounds guard divisions: the one below by the cell width, and those in rowStarts
    // and positionAt. A width of 800 with cells of 7 gives 114 columns.
    const int cell = std::max(1, QFontMetrics(font()).horizontalAdvance(u'M'));
    return std::max(1, viewportWidth / cell);
}

const QList<qsizetype> &LazyPlainTextView::rowStarts(int columns) const
{
    // The table is kept for one column count and rebuilt for another, so a reference to it must
    // not be used after a call with a different count.
    if (m_rowStartsColumns != columns) {
        m_rowStarts.resize(m_lines.size() + 1);
        qsizetype row = 0;
        for (qsizetype index = 0; index < m_lines.size(); ++index) {
            m_rowStarts[index] = row;
            // Rounds up, with at least one row for an empty line. At 10 columns, lines of 0, 10
            // and 25 characters take 1, 1 and 3 rows, which makes the table 0, 1, 2, 5; the extra
            // last entry is the total.
            row += std::max<qsizetype>(1, (m_lines.at(index).size() + columns - 1) / columns);
        }
        m_rowStarts[m_lines.size()] = row;
        m_rowStartsColumns = columns;
    }
    return m_rowStarts;
}

int LazyPlainTextView::rowCount(int width) const
{
    return int(rowStarts(columnsAt(width)).back());
}

int LazyPlainTextView::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    // Computed in 64 bits, because a long text can pass the range of int before the cap below
    // applies.
    const qint64 whole = qint64(rowCount(inner)) * rowHeight();
    const qint64 shown = m_maximumVisibleHeight > 0 ? std::min<qint64>(whole, m_maximumVisibleHeight) : whole;
    return int(std::min<qint64>(shown, QWIDGETSIZE_MAX / 2)) + margins.top() + margins.bottom();
}

QSize LazyPlainTextView::sizeHint() const
{
    // Keeps a view that is still narrow from asking for the height of text wrapped to a few
    // columns.
    const int width = std::max(200, this->width());
    return {width, heightForWidth(width)};
}

QSize LazyPlainTextView::minimumSizeHint() const
{
    return {0, rowHeight()};
}

void LazyPlainTextView::updateScrollBar()
{
    const int total = rowCount(viewport()->width()) * rowHeight();
    // The range is the part that does not fit: 100 rows of 15 pixels in a viewport of 600 scroll
    // from 0 to 900.
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(rowHeight());
}

void LazyPlainTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
}

void LazyPlainTextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_rowStartsColumns = -1;
        updateGeometry();
        updateScrollBar();
    }
}

void LazyPlainTextView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.setFont(font());
    const int columns = columnsAt(viewport()->width());
    const QList<qsizetype> &starts = rowStarts(columns);
    const int height = rowHeight();
    const int cell = std::max(1, QFontMetrics(font()).horizontalAdvance(u'M'));
    const int ascent = QFontMetrics(font()).ascent();
    const int offset = verticalScrollBar()->value();
    const QRect dirty = event->rect();
    // Adding the scroll offset turns viewport pixels into text rows. With rows of 15 and an offset
    // of 100, a dirty area from 0 to 29 covers rows 6 to 8.
    const qsizetype firstRow = std::max(0, (dirty.top() + offset) / height);
    const qsizetype lastRow = (dirty.bottom() + offset) / height;

    const QColor text = CorvanePalette::color(ColorRole::secondaryText, *this);
    QColor selection = CorvanePalette::color(ColorRole::selectionFill, *this);
    const Position from = std::min(m_anchor, m_cursor);
    const Position to = std::max(m_anchor, m_cursor);

    // The first line holding the first row in view, found by halving.
    auto lineIt = std::upper_bound(starts.begin(), starts.end() - 1, firstRow);
    qsizetype line = std::max<qsizetype>(0, (lineIt - starts.begin()) - 1);
    int painted = 0;
    for (; line < m_lines.size() && starts[line] <= lastRow; ++line) {
        const QString &content = m_lines.at(line);
        const qsizetype rows = starts[line + 1] - starts[line];
        for (qsizetype part = 0; part < rows; ++part) {
            const qsizetype row = starts[line] + part;
            // A long line may begin above the area or run on below it, so its rows are checked one
            // by one.
            if (row < firstRow || row > lastRow)
                continue;
            const int top = int(row * height - offset);
            const qsizetype begin = part * columns;
            const qsizetype end = std::min<qsizetype>(content.size(), begin + columns);
            if (from != to && from.line <= line && line <= to.line) {
                // Cuts the selection to this row's columns. At 10 columns, a selection from 5 to
                // 13 covers 5 to 10 in the first row and 10 to 13 in the second, where it is drawn
                // from the left edge, three cells wide.
                const qsizetype selBegin = std::clamp(line == from.line ? from.column : 0, begin, end);
                // A line the selection runs past shows one cell for its line break.
                const qsizetype selEnd = line == to.line ? std::clamp(to.column, begin, end) : end + (part == rows - 1);
                if (selEnd > selBegin)
                    painter.fillRect(QRect(int((selBegin - begin) * cell), top, int((selEnd - selBegin) * cell), height),
                                     selection);
            }
            painter.setPen(text);
            painter.drawText(QPoint(0, top + ascent), content.mid(begin, end - begin));
            ++painted;
        }
    }
    m_lastPaintedRows = painted;
}

LazyPlainTextView::Position LazyPlainTextView::positionAt(QPoint point) const
{
    if (m_lines.isEmpty())
        return {};
    const int columns = columnsAt(viewport()->width());
    const QList<qsizetype> &starts = rowStarts(columns);
    const int cell = std::max(1, QFontMetrics(font()).horizontalAdvance(u'M'));
    // A point above or below the text, as in a drag past the edge, counts as the first or last
    // row.
    const qsizetype row = std::clamp<qsizetype>((point.y() + verticalScrollBar()->value()) / rowHeight(), 0,
                                                starts.back() - 1);
    auto lineIt = std::upper_bound(starts.begin(), starts.end() - 1, row);
    const qsizetype line = std::max<qsizetype>(0, (lineIt - starts.begin()) - 1);
    const qsizetype part = row - starts[line];
    // Half a cell is added to reach the nearest gap between characters: with cells of 8, x = 11
    // gives column 1 and x = 12 gives column 2.
    const qsizetype column = part * columns + std::clamp<qsizetype>((point.x() + cell / 2) / cell, 0, columns);
    // A point to the right of the text lands at the end of its line.
    return {line, std::min<qsizetype>(column, m_lines.at(line).size())};
}

QString LazyPlainTextView::selectedText() const
{
    // After a backward drag the cursor lies before the anchor, so the two are put in order first.
    const Position from = std::min(m_anchor, m_cursor);
    const Position to = std::max(m_anchor, m_cursor);
    if (from == to || m_lines.isEmpty())
        return {};
    if (from.line == to.line)
        return m_lines.at(from.line).mid(from.column, to.column - from.column);
    // Taken from the stored lines, so a copy has spaces for tabs and plain newlines for CRLF.
    QString result = m_lines.at(from.line).mid(from.column);
    for (qsizetype line = from.line + 1; line < to.line; ++line) {
        result.append(u'\n');
        result.append(m_lines.at(line));
    }
    result.append(u'\n');
    result.append(m_lines.at(to.line).left(to.column));
    return result;
}

void LazyPlainTextView::selectAll()
{
    if (m_lines.isEmpty())
        return;
    m_anchor = {};
    m_cursor = {m_lines.size() - 1, m_lines.back().size()};
    viewport()->update();
}

void LazyPlainTextView::clearSelection()
{
    // The cursor stays where it was, and a later Shift-click extends from there.
    m_anchor = m_cursor;
    viewport()->update();
}

void LazyPlainTextView::copySelection() const
{
    const QString text = selectedText();
    // An empty selection leaves the clipboard as it is.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void LazyPlainTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_cursor = positionAt(event->position().toPoint());
    // With Shift the anchor stays, so the click extends the selection instead of starting a new
    // one.
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = m_cursor;
    m_selecting = true;
    viewport()->update();
}

void LazyPlainTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting)
        return;
    m_cursor = positionAt(event->position().toPoint());
    viewport()->update();
}

void LazyPlainTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_selecting = false;
}

void LazyPlainTextView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    // Other keys go to the base class, which scrolls with the arrow and page keys.
    QAbstractScrollArea::keyPressEvent(event);
}

void LazyPlainTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(QStringLiteral("Copy"));
    copy->setEnabled(!selectedText().isEmpty());
    connect(copy, &QAction::triggered, this, [this] { copySelection(); });
    QAction *all = menu.addAction(QStringLiteral("Select All"));
    connect(all, &QAction::triggered, this, [this] { selectAll(); });
    // exec returns once the menu is closed, so the menu can live on the stack.
    menu.exec(event->globalPos());
}

} // namespace corvane
