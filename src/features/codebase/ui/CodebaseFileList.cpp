/*
 * Flattens a directory tree or a list of search results into rows and shows them in a hand-painted
 * list. Two free functions build the rows; CodebaseFileList passes them to its model, which
 * signals only what differs from the rows it holds, and then starts or stops the spinner timer.
 * The delegate measures and paints straight from the model's row structs, so its height and paint
 * code must agree on fonts and spacing. Clicks and the Return, Enter and Space keys leave as
 * rowActivated. Nothing here expands or selects a row itself: a new look arrives only with the
 * next setRows.
 */
#include "features/codebase/ui/CodebaseFileList.h"

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"

#include <QKeyEvent>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using Kind = CodebaseFileListRow::Kind;

// In points before scaling.
constexpr double levelIndent = 16;
constexpr double directoryIndent = 8;
// Chosen so that names line up at equal depth: a file name starts at 26 + 10 (frame) + 5 (spacing)
// = 41, and a directory name at 8 + 10 + 5 + 13 (folder) + 5 = 41. Changing one of these widths
// means adjusting the indents too.
constexpr double fileIndent = 26;
constexpr double loadingIndent = 34;
constexpr double rowVertical = 5;
constexpr double loadingVertical = 4;
constexpr double resultVertical = 7;
constexpr double resultSpacing = 2;
constexpr double itemSpacing = 5;
constexpr double chevronFrame = 10;
constexpr double chevronSize = 9;
constexpr double folderSize = 13;
constexpr double documentSize = 11;
constexpr double spinnerSize = 11;
constexpr double nameFontPoints = 13;
constexpr double resultNamePoints = 14;
constexpr double resultPathPoints = 12;
constexpr double captionPoints = 11;
// Alpha values from 0 to 1, not points, so the scale is never applied to them.
constexpr double treeFillOpacity = 0.12;
constexpr double resultFillOpacity = 0.11;
constexpr int spinnerSpokes = 12;
// Twelve steps of 80 ms make one turn of the spinner in 960 ms.
constexpr int spinnerInterval = 80; // milliseconds per step

// Replaces whatever alpha the colour already had; the two are not multiplied.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// Walks the tree depth first, so each directory's row comes directly before the rows of its
// contents. The ancestors set holds the paths of the directories open on the current branch, and
// it is the same when the call returns as when it began.
void appendEntries(const QList<CodebaseBrowserTreeEntry> &entries, int depth, const CodebaseTreeState &state,
                   QSet<QString> &ancestors, QList<CodebaseFileListRow> &rows)
{
    for (const CodebaseBrowserTreeEntry &entry : entries) {
        if (!entry.isDirectory()) {
            rows.append({.kind = Kind::file,
                         .path = entry.path,
                         .name = entry.name,
                         .depth = depth,
                         .selected = state.selectedPath == entry.path});
            continue;
        }
        const bool expanded = state.isExpanded(entry.path);
        const bool loading = state.isLoadingDirectory(entry.path);
        // The row is added before the checks below, so a collapsed directory, or one that repeats
        // an ancestor, is still listed and can still show its spinner.
        rows.append({.kind = Kind::directory,
                     .path = entry.path,
                     .name = entry.name,
                     .depth = depth,
                     .expanded = expanded,
                     .loading = loading});
        // Without the ancestor check, an entry that names a directory above it would recurse
        // without end while that path is expanded.
        if (!expanded || ancestors.contains(entry.path))
            continue;
        const QList<CodebaseBrowserTreeEntry> children = state.entriesAt(entry.path);
        // Known children win over the loading state: a directory reloading with its old entries
        // keeps showing them, with only the spinner in its own row. The loading row appears when
        // there is nothing to list yet, and an expanded directory that is empty and not loading
        // adds nothing.
        if (!children.isEmpty()) {
            ancestors.insert(entry.path);
            appendEntries(children, depth + 1, state, ancestors, rows);
            // Removed again so that the guard covers one branch only; the same path met in a
            // sibling branch is still descended into.
            ancestors.remove(entry.path);
        } else if (loading) {
            // Carries the directory's own path and depth, so path alone does not identify a row;
            // the kind must be compared as well.
            rows.append({.kind = Kind::loading, .path = entry.path, .depth = depth});
        }
    }
}

// Leaves out the name and the expanded, loading and selected flags on purpose of matching: a row
// that differs only in those keeps its place and is redrawn, instead of being removed and inserted
// again.
bool sameIdentity(const CodebaseFileListRow &a, const CodebaseFileListRow &b)
{
    return a.kind == b.kind && a.path == b.path && a.depth == b.depth;
}

} // namespace

QList<CodebaseFileListRow> codebaseTreeRows(const QList<CodebaseBrowserTreeEntry> &rootEntries,
                                            const CodebaseTreeState &state)
{
    QList<CodebaseFileListRow> rows;
    // The root's own path is the empty one: a root entry naming it again is
    // not descended into.
    QSet<QString> ancestors{QString()};
    appendEntries(rootEntries, 0, state, ancestors, rows);
    return rows;
}

// Keeps the order of the results. With no selected path the comparison is false for every result,
// so no row is marked.
QList<CodebaseFileListRow> codebaseSearchRows(const QList<CodebaseBrowserSearchResult> &results,
                                              const std::optional<QString> &selectedPath)
{
    QList<CodebaseFileListRow> rows;
    rows.reserve(results.size());
    for (const CodebaseBrowserSearchResult &result : results)
        rows.append({.kind = Kind::searchResult,
                     .path = result.path,
                     .name = result.name,
                     .selected = selectedPath == result.path});
    return rows;
}

// ---- model

CodebaseFileListModel::CodebaseFileListModel(QObject *parent) : QAbstractListModel(parent) {}

void CodebaseFileListModel::setRows(QList<CodebaseFileListRow> rows)
{
    // Rows kept at both ends stay; only the stretch between them is
    // replaced, and kept rows whose look changed are redrawn.
    const qsizetype oldSize = m_rows.size();
    const qsizetype newSize = rows.size();
    qsizetype head = 0;
    while (head < oldSize && head < newSize && sameIdentity(m_rows[head], rows[head]))
        ++head;
    // The tail may only use rows the head has not claimed, or a repeated row would be counted
    // twice. From [a, b, b] to [a, b] the head is 2 and the tail is held at 0, which leaves one
    // row to remove, at index 2.
    qsizetype tail = 0;
    while (tail < oldSize - head && tail < newSize - head
           && sameIdentity(m_rows[oldSize - 1 - tail], rows[newSize - 1 - tail]))
        ++tail;

    // These indexes are positions in the new list, so they can be applied only after the removal
    // and insertion below have shifted the tail into place.
    QList<int> changed;
    for (qsizetype i = 0; i < head; ++i) {
        if (m_rows[i] != rows[i])
            changed.append(int(i));
    }
    for (qsizetype i = 0; i < tail; ++i) {
        if (m_rows[oldSize - 1 - i] != rows[newSize - 1 - i])
            changed.append(int(newSize - 1 - i));
    }

    // Opening a directory with three children in a list of ten rows, the directory being row 4,
    // gives head 5 and tail 5: nothing removed, and three rows inserted at 5 to 7. The directory's
    // own row is in the head and is redrawn for its changed expanded flag.
    const qsizetype removed = oldSize - head - tail;
    const qsizetype inserted = newSize - head - tail;
    // Qt needs each change to the rows bracketed by its begin and end calls, with the last index
    // inclusive. An empty stretch would give a last index below the first, hence the checks for
    // more than zero.
    if (removed > 0) {
        beginRemoveRows(QModelIndex(), int(head), int(head + removed - 1));
        m_rows.remove(head, removed);
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows(QModelIndex(), int(head), int(head + inserted - 1));
        // Makes the gap in one step with blank rows and then fills it. Both happen before
        // endInsertRows, since views may read the new rows as soon as that is called.
        m_rows.insert(head, inserted, CodebaseFileListRow{});
        for (qsizetype i = 0; i < inserted; ++i)
            m_rows[head + i] = rows[head + i];
        endInsertRows();
    }
    for (int i : std::as_const(changed)) {
        m_rows[i] = rows[i];
        const QModelIndex at = index(i);
        Q_EMIT dataChanged(at, at);
    }
}

// Looks at the flag as well as the kind, because a directory that is collapsed or already has
// children can be loading without a loading row beneath it.
bool CodebaseFileListModel::hasLoadingRow() const
{
    return std::any_of(m_rows.begin(), m_rows.end(), [](const CodebaseFileListRow &row) {
        return row.loading || row.kind == Kind::loading;
    });
}

int CodebaseFileListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has children only under the invalid root index; Qt expects zero for a valid
    // parent.
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Serves the text, tooltip and kind to Qt and assistive technologies. The delegate does not paint
// from these roles but reads the row struct directly.
QVariant CodebaseFileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const CodebaseFileListRow &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.kind == Kind::loading ? QStringLiteral("Loading…") : row.name;
    case Qt::ToolTipRole:
        return row.kind == Kind::loading ? QVariant() : QVariant(row.path);
    case rowKindRole:
        return int(row.kind);
    default:
        return {};
    }
}

// ---- delegate

CodebaseFileListDelegate::CodebaseFileListDelegate(double scale, QObject *parent)
    : QStyledItemDelegate(parent), m_scale(scale)
{
}

int CodebaseFileListDelegate::leftPadding(const CodebaseFileListRow &row) const
{
    const double base = row.kind == Kind::directory ? directoryIndent
        : row.kind == Kind::loading                 ? loadingIndent
        : row.kind == Kind::file                    ? fileIndent
                                                    : 0;
    // Search results are not nested, so depth is ignored and they get a fixed inset equal to the
    // one paint leaves on the right.
    if (row.kind == Kind::searchResult)
        return CorvaneSpacing::pixels(8, m_scale);
    return CorvaneSpacing::pixels(row.depth * levelIndent + base, m_scale);
}

// Must add up the same fonts and spacings that paint uses, or text is clipped or sits off centre.
// The minimum row height applies to files and directories only; loading and search rows take their
// natural height.
int CodebaseFileListDelegate::rowHeight(const CodebaseFileListRow &row) const
{
    switch (row.kind) {
    case Kind::loading:
        return 2 * CorvaneSpacing::pixels(loadingVertical, m_scale)
            + QFontMetrics(CorvaneType::systemFont(captionPoints, QFont::Normal, m_scale)).height();
    case Kind::searchResult:
        return 2 * CorvaneSpacing::pixels(resultVertical, m_scale) + CorvaneSpacing::pixels(resultSpacing, m_scale)
            + QFontMetrics(CorvaneType::systemFont(resultNamePoints, QFont::Medium, m_scale)).height()
            + QFontMetrics(CorvaneType::systemFont(resultPathPoints, QFont::Normal, m_scale)).height();
    case Kind::directory:
    case Kind::file:
        break;
    }
    const int natural =
        2 * CorvaneSpacing::pixels(rowVertical, m_scale)
        + QFontMetrics(CorvaneType::systemFont(nameFontPoints, QFont::Normal, m_scale)).height();
    return std::max(natural, CorvaneSpacing::pixels(CorvaneSpacing::minimumRowHeight, m_scale));
}

QSize CodebaseFileListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cast succeeds only when the view sits directly on this model. Behind a proxy model the
    // size falls back to Qt's default and paint draws nothing.
    const auto *model = qobject_cast<const CodebaseFileListModel *>(index.model());
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    return QSize(option.rect.width(), rowHeight(model->row(index.row())));
}

void CodebaseFileListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const auto *model = qobject_cast<const CodebaseFileListModel *>(index.model());
    if (!model)
        return;
    const CodebaseFileListRow &row = model->row(index.row());
    const QPalette &palette = option.palette;
    const QColor primary = CorvanePalette::color(ColorRole::primaryText, palette);
    const QColor secondary = CorvanePalette::color(ColorRole::secondaryText, palette);
    const QColor accent = CorvanePalette::color(ColorRole::accent, palette);
    // Icons are requested for the device's pixel ratio so that they stay sharp on high-density
    // screens.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    // The painter is shared with the other rows, so each return after this point must restore it
    // first.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    // The highlight comes from the row's own flag, not from Qt's selection state, as the list runs
    // with NoSelection. A selected row does not also get the hover fill.
    if (row.selected)
        painter->fillRect(rect, withAlpha(accent, row.kind == Kind::searchResult ? resultFillOpacity
                                                                                  : treeFillOpacity));
    else if ((option.state & QStyle::State_MouseOver) && row.kind != Kind::loading)
        painter->fillRect(rect, withAlpha(CorvanePalette::color(ColorRole::card, palette), 0.7));
    if (option.state & QStyle::State_HasFocus && row.kind != Kind::loading) {
        painter->setPen(QPen(withAlpha(accent, 0.6), 1));
        // An outline drawn with a one-pixel pen reaches one pixel past the rectangle on the right
        // and bottom, so it is pulled in to stay within the row.
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
    }

    const int left = rect.left() + leftPadding(row);
    const int right = rect.right() - CorvaneSpacing::pixels(8, m_scale);
    const int spacing = CorvaneSpacing::pixels(itemSpacing, m_scale);
    const int centreY = rect.center().y();
    const auto drawSymbol = [&](const QString &symbol, int size, int x, const QColor &color) {
        const QPixmap pixmap = CorvaneIcons::pixmap(symbol, size, color, ratio);
        painter->drawPixmap(QRect(x, centreY - size / 2, size, size), pixmap);
    };

    if (row.kind == Kind::loading) {
        painter->setFont(CorvaneType::systemFont(captionPoints, QFont::Normal, m_scale));
        painter->setPen(secondary);
        painter->drawText(QRect(left, rect.top(), std::max(0, right - left), rect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Loading…"));
        painter->restore();
        return;
    }

    if (row.kind == Kind::searchResult) {
        const QFont nameFont = CorvaneType::systemFont(resultNamePoints, QFont::Medium, m_scale);
        const QFont pathFont = CorvaneType::systemFont(resultPathPoints, QFont::Normal, m_scale);
        const int width = std::max(0, right - left);
        const int nameHeight = QFontMetrics(nameFont).height();
        int y = rect.top() + CorvaneSpacing::pixels(resultVertical, m_scale);
        painter->setFont(nameFont);
        painter->setPen(primary);
        painter->drawText(QRect(left, y, width, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(nameFont).elidedText(row.name, Qt::ElideRight, width));
        y += nameHeight + CorvaneSpacing::pixels(resultSpacing, m_scale);
        painter->setFont(pathFont);
        painter->setPen(secondary);
        // Elided in the middle, so that both the top directories and the file's end of a long path
        // stay readable.
        painter->drawText(QRect(left, y, width, QFontMetrics(pathFont).height()), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(pathFont).elidedText(row.path, Qt::ElideMiddle, width));
        painter->restore();
        return;
    }

    int x = left;
    if (row.kind == Kind::directory) {
        const int frame = CorvaneSpacing::pixels(chevronFrame, m_scale);
        const int chevron = CorvaneSpacing::pixels(chevronSize, m_scale);
        drawSymbol(row.expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), chevron,
                   x + (frame - chevron) / 2, secondary);
        x += frame + spacing;
        const int folder = CorvaneSpacing::pixels(folderSize, m_scale);
        drawSymbol(QStringLiteral("folder"), folder, x, accent);
        x += folder + spacing;
    } else {
        const int frame = CorvaneSpacing::pixels(chevronFrame, m_scale);
        const int document = CorvaneSpacing::pixels(documentSize, m_scale);
        drawSymbol(QStringLiteral("doc.text"), document, x + (frame - document) / 2, secondary);
        x += frame + spacing;
    }

    const int spinner = row.loading ? CorvaneSpacing::pixels(spinnerSize, m_scale) : 0;
    const QFont nameFont = CorvaneType::systemFont(nameFontPoints, QFont::Normal, m_scale);
    const QFontMetrics metrics(nameFont);
    // Room for the spinner is set aside before the name is elided, so even a shortened name leaves
    // it space inside the right inset.
    const int available = std::max(0, right - x - (spinner ? spinner + spacing : 0));
    const QString name = metrics.elidedText(row.name, Qt::ElideRight, available);
    painter->setFont(nameFont);
    painter->setPen(primary);
    painter->drawText(QRect(x, rect.top(), available, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, name);

    if (spinner) {
        // A small painted spinner just after the name.
        const int sx = x + metrics.horizontalAdvance(name) + spacing;
        const QPointF centre(sx + spinner / 2.0, centreY);
        const double outer = spinner / 2.0;
        for (int spoke = 0; spoke < spinnerSpokes; ++spoke) {
            // Distance of this spoke from the current step, wrapped into 0 to 11; adding the spoke
            // count keeps the remainder from going negative. Distance 0 is drawn at alpha 0.9 and
            // distance 11 at about 0.26.
            const int age = (spoke - m_spinnerStep + spinnerSpokes) % spinnerSpokes;
            painter->setPen(QPen(withAlpha(primary, 0.2 + 0.7 * (1.0 - age / double(spinnerSpokes))),
                                 std::max(1.0, spinner / 8.0), Qt::SolidLine, Qt::RoundCap));
            const double angle = spoke * 2 * M_PI / spinnerSpokes;
            // Spoke 0 points straight up and the numbers run clockwise, as y grows downwards:
            // spoke 3 has an angle of 90 degrees and gives (1, 0), to the right.
            const QPointF direction(std::sin(angle), -std::cos(angle));
            painter->drawLine(centre + direction * outer * 0.45, centre + direction * outer);
        }
    }
    painter->restore();
}

// ---- list

CodebaseFileList::CodebaseFileList(double scale, QWidget *parent)
    : QListView(parent), m_delegate(scale)
{
    setModel(&m_model);
    // Qt views do not take ownership of their model or delegate, so both stay members of the list.
    setItemDelegate(&m_delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    const int vertical = CorvaneSpacing::pixels(6, scale);
    setViewportMargins(0, vertical, 0, vertical);
    m_spinner.setInterval(spinnerInterval);
    // The step lives outside the model, so a tick only repaints the viewport; no row data changes
    // and no model signal is sent.
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerStep = (m_spinnerStep + 1) % spinnerSpokes;
        m_delegate.setSpinnerStep(m_spinnerStep);
        viewport()->update();
    });
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && m_model.row(index.row()).kind != Kind::loading)
            Q_EMIT rowActivated(m_model.row(index.row()));
    });
}

void CodebaseFileList::setRows(QList<CodebaseFileListRow> rows)
{
    m_model.setRows(std::move(rows));
    updateSpinner();
}

// Finds the first row with this path and kind, in viewport coordinates. The kind is needed because
// a directory and its loading row share a path. Without a match the result is an empty rectangle.
QRect CodebaseFileList::rowRect(const QString &path, CodebaseFileListRow::Kind kind) const
{
    for (int i = 0; i < m_model.rowCount(); ++i) {
        const CodebaseFileListRow &row = m_model.row(i);
        if (row.path == path && row.kind == kind)
            return visualRect(m_model.index(i));
    }
    return {};
}

void CodebaseFileList::updateSpinner()
{
    if (m_model.hasLoadingRow()) {
        // Starting a running QTimer restarts its interval, so frequent calls to setRows would keep
        // pushing the next step back and stall the animation.
        if (!m_spinner.isActive())
            m_spinner.start();
    } else {
        m_spinner.stop();
    }
}

void CodebaseFileList::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid()
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        // On a loading row the key is swallowed without effect. Handled keys never reach
        // QListView, so its own response to them does not run as well; without a current row they
        // are passed on as usual.
        if (m_model.row(current.row()).kind != Kind::loading)
            Q_EMIT rowActivated(m_model.row(current.row()));
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace corvane
