/*
 * Breaks items into lines with a single routine, arrange(), which serves both for measuring and
 * for placing, so the height promised for a width is the height the lines then take.
 * heightForWidth() runs it without moving anything and remembers the result for the last width
 * asked. Whatever changes items or spacing must call invalidate(), or that remembered height goes
 * stale. The layout owns its items until takeAt() hands them out.
 */
#include "ui/kit/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace corvane {

namespace {

// An item whose size is settled but not its position: the vertical offset needs the height of the
// tallest item, known only when the line is complete.
struct Placed {
    QLayoutItem *item;
    int width;
    int height;
};

// The width an item takes on a line with `room` pixels left of `line`.
int widthWithin(const QLayoutItem &item, int line)
{
    // With a line of 100, a hint of 120 and a minimum of 40 give 100, while a minimum of 110 gives
    // 110 and runs over the line. The maximum is raised to the minimum first because std::clamp is
    // undefined when its bounds are reversed.
    const int minimum = item.minimumSize().width();
    const int maximum = std::max(minimum, item.maximumSize().width());
    const int wanted = std::clamp(item.sizeHint().width(), minimum, maximum);
    return std::max(minimum, std::min(wanted, line));
}

int heightAt(const QLayoutItem &item, int width)
{
    // A wrapping item is asked for its height at the width it really gets, since its size hint may
    // assume another width.
    const int height = item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
    return std::max(height, item.minimumSize().height());
}

} // namespace

FlowLayout::FlowLayout(QWidget *parent) : QLayout(parent)
{
    // Without this, QLayout would take its margins from the style.
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Deletes the layout items; a widget wrapped by one belongs to its parent widget and stays.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::setSpacings(int horizontal, int vertical)
{
    if (m_horizontalSpacing == horizontal && m_verticalSpacing == vertical)
        return;
    m_horizontalSpacing = horizontal;
    m_verticalSpacing = vertical;
    invalidate();
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // From here on the caller owns the item and has to delete it.
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    if (width != m_cachedWidth) {
        m_cachedWidth = width;
        m_cachedHeight = arrange(QRect(0, 0, width, 0), false).first;
    }
    return m_cachedHeight;
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as its widest item allows; one item a line at worst.
    QSize size;
    // Width and height grow independently: minimums of 50 by 20 and 30 by 40 give 50 by 40.
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // Everything on one line.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint().expandedTo(item->minimumSize());
        width += hint.width();
        height = std::max(height, hint.height());
        ++shown;
    }
    // Gaps lie only between shown items, so three of them take two gaps and hidden ones add none.
    if (shown > 1)
        width += (shown - 1) * m_horizontalSpacing;
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    // The height includes the margins, so it can serve as the owner's minimum as it is. That
    // minimum also shrinks again when a wider rectangle needs fewer lines.
    const auto [height, lines] = arrange(rect, true);
    m_lineCount = lines;
    // A column that sizes its rows by their size hints, not by their height
    // for the width they get, would cut the lines below the first off: the
    // widget asks for the height its lines take at this width.
    if (QWidget *owner = parentWidget(); owner && owner->minimumHeight() != height)
        owner->setMinimumHeight(height);
}

void FlowLayout::invalidate()
{
    // Qt calls this too when a child's size hint changes, so the remembered height must be dropped
    // here and not only in the setters.
    m_cachedWidth = -1;
    QLayout::invalidate();
}

std::pair<int, int> FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int lineWidth = std::max(0, area.width());
    const bool leftToRight = (parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight) == Qt::LeftToRight;
    int y = area.top();
    int lines = 0;
    QList<Placed> line;
    int used = 0;

    // Closes the current line: finds its height, places its items when applying, and moves y to
    // the next line. Does nothing on an empty line, so it may be called freely.
    const auto finishLine = [&] {
        if (line.isEmpty())
            return;
        int height = 0;
        for (const Placed &placed : std::as_const(line))
            height = std::max(height, placed.height);
        if (apply) {
            int x = 0;
            for (const Placed &placed : std::as_const(line)) {
                // QRect::right() is the last pixel inside, hence the 1. In an area from 0 to 99,
                // the first item of width 30 starts right to left at 99 + 1 - 0 - 30 = 70 and
                // covers 70 to 99.
                const int left = leftToRight ? area.left() + x : area.right() + 1 - x - placed.width;
                const Qt::Alignment vertical = placed.item->alignment() & Qt::AlignVertical_Mask;
                const int top = vertical == Qt::AlignTop  ? 0
                    : vertical == Qt::AlignBottom         ? height - placed.height
                                                          : (height - placed.height) / 2;
                placed.item->setGeometry(QRect(left, y + top, placed.width, placed.height));
                x += placed.width + m_horizontalSpacing;
            }
        }
        y += height + m_verticalSpacing;
        ++lines;
        line.clear();
        used = 0;
    };

    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        // The break is decided by the width the item would take on a line of its own; measured
        // against the room left, it would be squeezed instead of moved. With 60 of 100 used and a
        // gap of 8, an item of 40 needs 108 and starts a new line. The first item of a line stays
        // there even when too wide.
        const int gap = line.isEmpty() ? 0 : m_horizontalSpacing;
        const int natural = widthWithin(*item, lineWidth);
        if (!line.isEmpty() && used + gap + natural > lineWidth)
            finishLine();
        const int start = line.isEmpty() ? 0 : used + m_horizontalSpacing;
        const int width = widthWithin(*item, lineWidth - start);
        line.append({item, width, heightAt(*item, width)});
        used = start + width;
    }
    // The loop closes a line only when another item overflows it, so the last one is still open.
    finishLine();
    // Every line added a spacing below itself, and the last one is taken off: two lines of 20 with
    // a spacing of 6 leave y at 52, giving 46. Without lines there is none to take off.
    const int height = lines == 0 ? 0 : y - m_verticalSpacing - area.top();
    const QMargins margins = contentsMargins();
    return {height + margins.top() + margins.bottom(), lines};
}

} // namespace corvane
