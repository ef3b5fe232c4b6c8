/*
 * Turns one model row into positioned pieces of text and draws them. layout reads the row kind and
 * fills a TaskRowLayout through layoutTaskRow or layoutSectionRow; paint draws those pieces and
 * helpEvent hit-tests the same ones, so a tooltip belongs to the piece under the pointer. Row
 * heights are worked out separately, in taskRowHeight and sectionRowHeight, from the same
 * constants and metrics, so a change to the vertical spacing has to be made in both places. Fonts,
 * metrics and the badge painter share one cache, which fonts() fills on first use.
 */
#include "TaskRowDelegate.h"

#include "features/tasks/TaskListModel.h"
#include "features/tasks/ui/TaskStatusBadge.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Task rows.
constexpr double outerMargin = 4;
// Above and below each card, so that two highlighted neighbours keep their
// own borders.
constexpr double cardGap = 1;
// Unless marked as fixed, the spacings here are sizes at scale 1 and go through
// CorvaneSpacing::pixels, while the point sizes of text go through m_metrics.scaled. A new size
// used raw would stay put while its neighbours grow.
constexpr double horizontalPadding = 8;
constexpr double verticalPadding = 7;
constexpr double lineSpacing = 5;
constexpr double firstLineSpacing = 8;
constexpr double spacerMinimum = 8;
constexpr double metaSpacing = 7;
// A floor, not the height itself: large fonts push a row past it.
constexpr double minimumRowHeight = 56;
constexpr double identifierPoints = 12;
constexpr double titlePoints = 15;
constexpr double metaPoints = 12;
// Fixed, not scaled.
constexpr qreal cornerRadius = 8;
constexpr double highlightFillOpacity = 0.08;
constexpr double highlightBorderOpacity = 0.45;

// Section header rows: a little more room above than below, so that a
// header reads as belonging to the rows under it.
constexpr double sectionHeight = 32;
constexpr double sectionTopInset = 6;
constexpr double sectionSymbolPoints = 13;
constexpr double sectionLabelSpacing = 6;
// Fixed, not scaled.
constexpr int sectionSpacing = 6;
constexpr double sectionTitlePoints = 12;
constexpr double sectionCountPoints = 11;

// The identifier never takes more than this share of the first line.
constexpr int identifierShareDivisor = 2;

const QString middleDot = QStringLiteral("·");

// A text drawn on one line: line breaks and tabs become spaces, so that the
// measured and the drawn text agree. The same text comes back, unallocated,
// when there is nothing to replace (nearly always).
QString oneLine(const QString &text)
{
    const auto isBreak = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    };
    if (std::none_of(text.cbegin(), text.cend(), isBreak))
        return text;
    // The loop detaches this copy before writing, so the caller's string is left alone. Characters
    // are replaced one for one, so a carriage return with a line feed becomes two spaces.
    QString line = text;
    for (QChar &c : line) {
        if (isBreak(c))
            c = u' ';
    }
    return line;
}

// Widths for texts sharing `available` pixels: each keeps its own width when
// all fit; otherwise the narrow ones keep theirs and the rest share what is
// left equally.
void shareWidths(QVarLengthArray<int, 8> &widths, int available)
{
    int total = 0;
    for (const int width : widths)
        total += width;
    if (total <= available)
        return;
    // Sorting indices instead of the widths leaves each width at the position of its text, which
    // the caller relies on.
    QVarLengthArray<int, 8> order(widths.size());
    for (int i = 0; i < widths.size(); ++i)
        order[i] = i;
    // Narrowest first, so that whatever a narrow text leaves of its share is passed on to the
    // wider ones.
    std::sort(order.begin(), order.end(), [&widths](int a, int b) { return widths[a] < widths[b]; });
    int remaining = std::max(0, available);
    for (int k = 0; k < order.size(); ++k) {
        // Widths 50, 200 and 300 in 300 pixels: the first share is 300 / 3 = 100 and 50 keeps its
        // width; 250 / 2 = 125 cuts the second, and the last gets the remaining 125. Dividing anew
        // at each step also hands the rounding remainder to later texts. When nothing is
        // available, every width becomes 0.
        const int share = remaining / int(order.size() - k);
        int &width = widths[order[k]];
        width = std::min(width, share);
        remaining -= width;
    }
}

// Keeps the whole text beside the fitted one, because isElided compares the two. Callers pass text
// that has been through oneLine already; otherwise a replaced tab would make the two differ and
// count as an elision.
TaskRowItem item(TaskRowItem::Kind kind, const QFontMetrics &metrics, const QString &text, const QRect &rect)
{
    return TaskRowItem{kind, ElidedLabel::fitted(metrics, text, Qt::ElideRight, rect.width()), text, rect};
}

// The ratio is needed to ask for icon pixmaps sharp enough for the screen; a painter without a
// device counts as 1.
qreal devicePixelRatio(const QPainter &painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

// Multiplies the alpha the colour already has instead of replacing it: an accent at 0.5 with an
// opacity of 0.45 ends at 0.225.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

// Returns copies, so the list may outlive the layout.
QList<TaskRowItem> TaskRowLayout::itemsOf(TaskRowItem::Kind kind) const
{
    QList<TaskRowItem> found;
    for (const TaskRowItem &entry : items) {
        if (entry.kind == kind)
            found.append(entry);
    }
    return found;
}

TaskRowDelegate::TaskRowDelegate(CorvaneLayoutMetrics metrics, QObject *parent)
    : QStyledItemDelegate(parent), m_metrics(metrics)
{
}

TaskRowDelegate::~TaskRowDelegate() = default;

// The reference points into m_fonts and dies with the next rebuild, so callers fetch it anew in
// each call and do not store it. Only the application font is compared: m_metrics is set by the
// constructor and not changed afterwards, so another scale needs another delegate.
const TaskRowDelegate::Fonts &TaskRowDelegate::fonts() const
{
    // Rebuilt only when the desktop's font changes.
    const QFont base = QApplication::font();
    if (!m_fonts || m_fonts->base != base) {
        QFont identifier = CorvaneType::monospaceFont(m_metrics.scaled(identifierPoints));
        identifier.setWeight(QFont::DemiBold);
        const QFont title = CorvaneType::systemFont(m_metrics.scaled(titlePoints), QFont::DemiBold);
        const QFont meta = CorvaneType::systemFont(m_metrics.scaled(metaPoints));
        const QFont sectionTitle = CorvaneType::systemFont(m_metrics.scaled(sectionTitlePoints), QFont::DemiBold);
        // The UI font's digits are of one width, so counts do not jitter.
        const QFont sectionCount = CorvaneType::systemFont(m_metrics.scaled(sectionCountPoints));
        // The values follow the member order of Fonts. Several neighbours have the same type, so
        // two swapped entries would still compile and merely draw or measure with the wrong font.
        m_fonts.emplace(Fonts{
            base,
            identifier,
            title,
            meta,
            sectionTitle,
            sectionCount,
            QFontMetrics(identifier),
            QFontMetrics(title),
            QFontMetrics(meta),
            QFontMetrics(sectionTitle),
            QFontMetrics(sectionCount),
            taskStatusBadge::painter(m_metrics),
        });
    }
    return *m_fonts;
}

int TaskRowDelegate::taskRowHeight() const
{
    const Fonts &f = fonts();
    // One label stands in for all statuses here, while layoutTaskRow measures the row's own label.
    // The two agree as long as a badge's height does not depend on its text.
    const int badgeHeight = f.badge.sizeFor(displayName(TaskStatus::todo)).height();
    const int firstLine = std::max({f.identifierMetrics.height(), f.titleMetrics.height(), badgeHeight});
    const double scale = m_metrics.scale;
    const int content = firstLine + CorvaneSpacing::pixels(lineSpacing, scale) + f.metaMetrics.height();
    // At scale 1, a first line of 20 and a meta line of 15 give 20 + 5 + 15 = 40, and with 14 of
    // padding and 2 of gap exactly the minimum of 56. Anything taller makes the row grow.
    return std::max(CorvaneSpacing::pixels(minimumRowHeight, scale),
                    content + 2 * CorvaneSpacing::pixels(verticalPadding, scale)
                        + 2 * CorvaneSpacing::pixels(cardGap, scale));
}

int TaskRowDelegate::sectionRowHeight() const
{
    const Fonts &f = fonts();
    const double scale = m_metrics.scale;
    // The symbol counts with its scaled size, so that it still fits when it is taller than both
    // texts.
    const int content = std::max({f.sectionTitleMetrics.height(), f.sectionCountMetrics.height(),
                                  CorvaneSpacing::pixels(sectionSymbolPoints, scale)});
    // The vertical padding stands for the room below the header. With a content of 16 the sum is
    // 16 + 6 + 7 = 29 and the minimum of 32 wins; a content of 22 gives 35.
    return std::max(CorvaneSpacing::pixels(sectionHeight, scale),
                    content + CorvaneSpacing::pixels(sectionTopInset, scale)
                        + CorvaneSpacing::pixels(verticalPadding, scale));
}

TaskRowLayout TaskRowDelegate::layout(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    TaskRowLayout result;
    // A role without a value reads as 0. Whatever is not a section is laid out as a task row, the
    // same test sizeHint makes, so height and layout stay in step.
    const auto kind = TaskListModel::RowKind(index.data(TaskListModel::rowKindRole).toInt());
    if (kind == TaskListModel::RowKind::section) {
        layoutSectionRow(option.rect, index, result);
    } else {
        layoutTaskRow(option.rect, index, result);
        // Has to come after layoutTaskRow, which assigns highlighted from the model and would
        // overwrite the selection.
        result.highlighted = result.highlighted || option.state.testFlag(QStyle::State_Selected);
    }
    return result;
}

void TaskRowDelegate::layoutTaskRow(const QRect &rect, const QModelIndex &index, TaskRowLayout &result) const
{
    using Kind = TaskRowItem::Kind;
    const Fonts &f = fonts();
    result.isSection = false;
    result.card = rect.adjusted(CorvaneSpacing::pixels(outerMargin, m_metrics.scale),
                                CorvaneSpacing::pixels(cardGap, m_metrics.scale),
                                -CorvaneSpacing::pixels(outerMargin, m_metrics.scale),
                                -CorvaneSpacing::pixels(cardGap, m_metrics.scale));
    result.highlighted = index.data(TaskListModel::isShownRole).toBool();
    result.status = TaskStatus(index.data(TaskListModel::statusRole).toInt());

    const QRect content =
        result.card.adjusted(CorvaneSpacing::pixels(horizontalPadding, m_metrics.scale),
                             CorvaneSpacing::pixels(verticalPadding, m_metrics.scale),
                             -CorvaneSpacing::pixels(horizontalPadding, m_metrics.scale),
                             -CorvaneSpacing::pixels(verticalPadding, m_metrics.scale));
    const QString label = displayName(result.status);
    const QSize badge = f.badge.sizeFor(label);
    // The same sum as in taskRowHeight; if the two drift apart, the content no longer fits its
    // card.
    const int firstLine = std::max({f.identifierMetrics.height(), f.titleMetrics.height(), badge.height()});
    const int secondLine = f.metaMetrics.height();
    const int contentHeight = firstLine + CorvaneSpacing::pixels(lineSpacing, m_metrics.scale) + secondLine;
    // The content is centred in the row, which is at least 56 points high.
    const int top = result.card.top() + (result.card.height() - contentHeight) / 2;

    // First line, top-aligned: identifier · title, a spacer, the badge.
    const int spacing = CorvaneSpacing::pixels(firstLineSpacing, m_metrics.scale);
    // QRect::right() is the last pixel inside, hence the + 1. At scale 1 a row 400 wide has its
    // content from 12 to 387, so a badge 50 wide starts at 338 and the title has to end by 338 -
    // 16 - 8 = 314.
    const QRect badgeRect(content.right() + 1 - badge.width(), top, badge.width(), badge.height());
    // The spacer keeps at least 8 points, with the line's spacing either side.
    const int titleEnd = badgeRect.left() - 2 * spacing - CorvaneSpacing::pixels(spacerMinimum, m_metrics.scale);
    int x = content.left();
    const QString identifier = oneLine(index.data(TaskListModel::identifierRole).toString());
    // Without an identifier its dot is left out as well, and the title starts at the content's
    // left edge.
    if (!identifier.isEmpty()) {
        // Continuing those numbers, the identifier gets at most (314 - 12) / 2 = 151 pixels. In a
        // very narrow row titleEnd can lie left of x, and the max keeps the width from going
        // negative.
        const int width = std::min(f.identifierMetrics.horizontalAdvance(identifier),
                                   std::max(0, (titleEnd - x) / identifierShareDivisor));
        result.items.append(item(Kind::identifier, f.identifierMetrics, identifier,
                                 QRect(x, top, width, f.identifierMetrics.height())));
        x += width + spacing;
        const int dotWidth = f.metaMetrics.horizontalAdvance(middleDot);
        // The dot sits on the identifier's line of text.
        const int dotTop = top + f.identifierMetrics.ascent() - f.metaMetrics.ascent();
        result.items.append(TaskRowItem{Kind::identifierDot, middleDot, middleDot,
                                        QRect(x, dotTop, dotWidth, f.metaMetrics.height())});
        x += dotWidth + spacing;
    }
    const QString title = oneLine(index.data(TaskListModel::titleRole).toString());
    // The title takes what is left. After an identifier of 60 and a dot of 4, x is 12 + 60 + 8 + 4
    // + 8 = 92, which leaves 222 pixels.
    const int titleWidth = std::min(f.titleMetrics.horizontalAdvance(title), std::max(0, titleEnd - x));
    result.items.append(item(Kind::title, f.titleMetrics, title, QRect(x, top, titleWidth, f.titleMetrics.height())));
    result.items.append(TaskRowItem{Kind::badge, label, label, badgeRect});

    // Second line: the meta texts with a middle dot between each two.
    const QStringList meta = index.data(TaskListModel::metaItemsRole).toStringList();
    // The content was centred as if the second line were there, so the first line stands at the
    // same height in rows with and without meta texts.
    if (meta.isEmpty())
        return;
    const int y = top + firstLine + CorvaneSpacing::pixels(lineSpacing, m_metrics.scale);
    const int gap = CorvaneSpacing::pixels(metaSpacing, m_metrics.scale);
    const int dotWidth = f.metaMetrics.horizontalAdvance(middleDot);
    QVarLengthArray<int, 8> widths;
    QVarLengthArray<QString, 8> texts;
    for (const QString &text : meta) {
        texts.append(oneLine(text));
        widths.append(f.metaMetrics.horizontalAdvance(texts.last()));
    }
    // The dots and gaps are set aside before the texts share the rest, so only texts are cut.
    // Three texts with gaps of 7 and a dot of 4 need 2 * 18 = 36 pixels; the result can exceed the
    // content width, which shareWidths takes as no room.
    const int separators = int(meta.size() - 1) * (2 * gap + dotWidth);
    shareWidths(widths, content.width() - separators);
    x = content.left();
    for (int i = 0; i < texts.size(); ++i) {
        // Each text leaves x one gap past its end, which is where the dot goes. A text from 12
        // that is 100 wide puts the dot at 119 and the next text at 119 + 4 + 7 = 130.
        if (i > 0) {
            result.items.append(
                TaskRowItem{Kind::metaDot, middleDot, middleDot, QRect(x, y, dotWidth, secondLine)});
            x += dotWidth + gap;
        }
        // A cut text ends where its ellipsis does, so the dot after it stands
        // as far from it as from a whole one.
        TaskRowItem text = item(Kind::meta, f.metaMetrics, texts[i], QRect(x, y, widths[i], secondLine));
        // The min keeps the rectangle within its share even if the fitted text measures wider. The
        // tooltip area shrinks along with it.
        text.rect.setWidth(std::min(widths[i], f.metaMetrics.horizontalAdvance(text.text)));
        x += text.rect.width() + gap;
        result.items.append(std::move(text));
    }
}

// Places the symbol at the left and the count at the right, then gives the title the space
// between. The count is measured first because it is not elided and its left edge limits the
// title.
void TaskRowDelegate::layoutSectionRow(const QRect &rect, const QModelIndex &index, TaskRowLayout &result) const
{
    using Kind = TaskRowItem::Kind;
    const Fonts &f = fonts();
    result.isSection = true;
    // Lined up with the text of the task rows.
    const int inset = CorvaneSpacing::pixels(outerMargin, m_metrics.scale)
        + CorvaneSpacing::pixels(horizontalPadding, m_metrics.scale);
    // Only the top is inset, which moves the content below the row's middle: in a row 32 high the
    // centre is 6 + 26 / 2 = 19 and not 16.
    const QRect content = rect.adjusted(inset, CorvaneSpacing::pixels(sectionTopInset, m_metrics.scale), -inset, 0);
    const int centre = content.top() + content.height() / 2;

    const QString count = QString::number(index.data(TaskListModel::groupCountRole).toInt());
    const int countWidth = f.sectionCountMetrics.horizontalAdvance(count);
    const int countHeight = f.sectionCountMetrics.height();
    const QRect countRect(content.right() + 1 - countWidth, centre - countHeight / 2, countWidth, countHeight);

    const int symbolSize = CorvaneSpacing::pixels(sectionSymbolPoints, m_metrics.scale);
    const QString symbol = index.data(TaskListModel::groupSymbolRole).toString();
    // The rectangle is square, and paint takes the pixmap size from its width.
    result.items.append(TaskRowItem{Kind::sectionSymbol, symbol, symbol,
                                    QRect(content.left(), centre - symbolSize / 2, symbolSize, symbolSize)});
    const int titleLeft = content.left() + symbolSize + CorvaneSpacing::pixels(sectionLabelSpacing, m_metrics.scale);
    // The label, a spacer and the count, 6 points apart.
    const int titleEnd = countRect.left() - 2 * sectionSpacing;
    const QString title = oneLine(index.data(TaskListModel::groupTitleRole).toString());
    // In a row 400 wide at scale 1, a count of 20 starts at 368 and the title may run from 31 to
    // 356, so it gets at most 325 pixels.
    const int titleWidth = std::min(f.sectionTitleMetrics.horizontalAdvance(title), std::max(0, titleEnd - titleLeft));
    const int titleHeight = f.sectionTitleMetrics.height();
    result.items.append(item(Kind::sectionTitle, f.sectionTitleMetrics, title,
                             QRect(titleLeft, centre - titleHeight / 2, titleWidth, titleHeight)));
    result.items.append(TaskRowItem{Kind::sectionCount, count, count, countRect});
}

// Does not call the base class, so the style draws no selection or focus of its own; the highlight
// card is the only background. It is drawn first because the pieces go on top of it.
void TaskRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    using Kind = TaskRowItem::Kind;
    const TaskRowLayout rowLayout = layout(option, index);
    const Fonts &f = fonts();
    const QPalette &palette = option.palette;
    const QColor secondary = CorvanePalette::color(ColorRole::secondaryText, palette);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (rowLayout.highlighted) {
        const QColor accent = CorvanePalette::color(ColorRole::accent, palette);
        // Along pixel centres, so the border stays one crisp pixel.
        const QRectF shape = QRectF(rowLayout.card).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(withOpacity(accent, highlightBorderOpacity), 1));
        painter->setBrush(withOpacity(accent, highlightFillOpacity));
        painter->drawRoundedRect(shape, cornerRadius, cornerRadius);
    }

    for (const TaskRowItem &entry : rowLayout.items) {
        // A kind drawn as text has to set this, since it is dereferenced after the switch. The
        // badge and the section symbol draw themselves and skip that part with continue.
        const QFont *font = nullptr;
        QColor ink = secondary;
        switch (entry.kind) {
        case Kind::identifier:
            font = &f.identifier;
            break;
        case Kind::identifierDot:
            font = &f.meta;
            ink = CorvanePalette::color(ColorRole::tertiaryText, palette);
            break;
        case Kind::title:
            font = &f.title;
            ink = CorvanePalette::color(ColorRole::primaryText, palette);
            break;
        case Kind::meta:
        case Kind::metaDot:
            font = &f.meta;
            break;
        case Kind::badge:
            f.badge.paint(*painter, entry.rect, entry.text, taskStatusBadge::color(rowLayout.status), palette);
            continue;
        case Kind::sectionSymbol:
            painter->drawPixmap(entry.rect.topLeft(), CorvaneIcons::pixmap(entry.text, entry.rect.width(), secondary,
                                                                           devicePixelRatio(*painter)));
            continue;
        case Kind::sectionTitle:
            font = &f.sectionTitle;
            break;
        case Kind::sectionCount:
            font = &f.sectionCount;
            break;
        }
        painter->setFont(*font);
        painter->setPen(ink);
        // The text was fitted to its rectangle during layout, so nothing is measured or elided
        // again here.
        painter->drawText(entry.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, entry.text);
    }
    painter->restore();
}

// Task rows and headers differ in height, so the view must not assume uniform item sizes.
QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto kind = TaskListModel::RowKind(index.data(TaskListModel::rowKindRole).toInt());
    // No width of its own: the list gives every row its full width.
    return QSize(0, kind == TaskListModel::RowKind::section ? sectionRowHeight() : taskRowHeight());
}

// Lays the row out again from the option it is given, so no geometry has to be remembered from the
// last paint.
bool TaskRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    // Other help events, such as What's This, and positions without a row keep the standard
    // handling.
    if (event == nullptr || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const TaskRowLayout rowLayout = layout(option, index);
    for (const TaskRowItem &entry : rowLayout.items) {
        if (entry.isElided() && entry.rect.contains(event->pos())) {
            // Passing the rectangle makes Qt hide the tip once the pointer leaves this piece, so a
            // neighbouring elided piece can show its own.
            QToolTip::showText(event->globalPos(), plainTextToolTip(entry.fullText), view, entry.rect);
            return true;
        }
    }
    // Takes down a tip left over from another piece. Returning true marks the event as handled,
    // although there is nothing to show.
    QToolTip::hideText();
    return true;
}

} // namespace corvane
