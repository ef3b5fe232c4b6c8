/*
 * Finds visible faults in a laid-out widget tree and in a picture of it, and reports each as one
 * line of text. The layout checks walk the shown widgets and compare geometry and font metrics.
 * The contrast check asks each widget which texts it draws, where and in what palette colour, maps
 * those areas into the picture and measures the pixels there. Nothing is kept between calls: the
 * functions pass lists of findings along, and screenFaults joins them and drops the known ones.
 * The picture must show the same root in the same state as the tree.
 */
#include "support/LayoutCheck.h"

#include "ui/kit/ElidedLabel.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvane::testing {

namespace {

QString nameOf(const QWidget &widget)
{
    return widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className()) : widget.objectName();
}

QString describe(const QWidget &widget)
{
    return widgetPath(widget) + QStringLiteral(" ") + QString::number(widget.width()) + u'x'
        + QString::number(widget.height());
}

// Shown as part of the root: not hidden, by itself or an ancestor, and with
// an area.
bool shows(const QWidget &widget, const QWidget &root)
{
    // The root counts as shown even when it is hidden itself, and isVisibleTo judges the others
    // relative to it, so layout can be checked on a root that was never put on screen.
    return (&widget == &root || widget.isVisibleTo(&root)) && widget.width() > 0 && widget.height() > 0;
}

QList<const QWidget *> shownWidgets(const QWidget &root)
{
    // The root comes first and is taken without a test of its size. Child windows such as dialogs
    // have a geometry of their own on the screen and are skipped.
    QList<const QWidget *> widgets{&root};
    for (const QWidget *child : root.findChildren<QWidget *>()) {
        if (!child->isWindow() && shows(*child, root))
            widgets.append(child);
    }
    return widgets;
}

// The internals of Qt's own widgets (a scroll area's viewport and bars, a
// line edit's buttons) are laid out by Qt and not the screen's.
bool isQtInternal(const QWidget &widget)
{
    return widget.objectName().startsWith(QStringLiteral("qt_"));
}

int widestLine(const QFontMetrics &metrics, const QString &text)
{
    // horizontalAdvance measures a string as a single line, so a text with line breaks is split
    // first and its longest line decides.
    int widest = 0;
    for (const QString &line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

bool isInsideFloating(const QWidget &widget, const QWidget &root, const QStringList &floating)
{
    // The walk starts at the widget itself, so a floating widget counts as inside. It stops before
    // the root, whose own name therefore never exempts the whole tree.
    for (const QWidget *at = &widget; at && at != &root; at = at->parentWidget()) {
        if (floating.contains(at->objectName()))
            return true;
    }
    return false;
}

// One text a widget shows: where (in the widget), what, and the colour its
// palette gives it, when it has one.
struct ShownText {
    QRect area;
    QString text;
    std::optional<QColor> color;
};

QColor paletteColor(const QWidget &widget, QPalette::ColorRole role)
{
    // The disabled colour group is not considered here, since lowContrastTexts leaves disabled
    // widgets out before it asks for their texts.
    return widget.palette().color(widget.isActiveWindow() ? QPalette::Active : QPalette::Inactive, role);
}

QRect textArea(const QWidget &widget, const QRect &room, int alignment, const QString &text)
{
    // The area hugs the text as aligned in its room, so that measure sees few pixels that belong
    // to something else. A text larger than its room is clipped to it.
    return widget.fontMetrics().boundingRect(room, alignment, text).intersected(room);
}

QList<ShownText> itemTexts(const QAbstractItemView &view)
{
    // Reads the cells directly under the view's root index, at most 500 rows and 20 columns, which
    // bounds the work on large models. Children of expanded tree rows are not visited.
    QList<ShownText> texts;
    const QAbstractItemModel *model = view.model();
    if (!model)
        return texts;
    const QRect viewport = view.viewport()->rect();
    // visualRect answers in viewport coordinates, while a ShownText area is in those of the
    // widget. The offset between them covers the frame and any headers.
    const QPoint offset = view.viewport()->mapTo(&view, QPoint());
    const int rows = std::min(model->rowCount(view.rootIndex()), 500);
    const int columns = std::min(model->columnCount(view.rootIndex()), 20);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QModelIndex index = model->index(row, column, view.rootIndex());
            const QString text = index.data(Qt::DisplayRole).toString();
            const QRect area = view.visualRect(index).intersected(viewport);
            if (text.isEmpty() || area.isEmpty())
                continue;
            // The model's own foreground wins over the palette. A selected cell without one gets
            // no colour, because the style may draw it in a highlight colour; measure then goes by
            // the strongest pixel.
            std::optional<QColor> color;
            if (const QVariant foreground = index.data(Qt::ForegroundRole); foreground.canConvert<QBrush>())
                color = foreground.value<QBrush>().color();
            else if (!view.selectionModel() || !view.selectionModel()->isSelected(index))
                color = paletteColor(view, QPalette::Text);
            texts.append({area.translated(offset), text, color});
        }
    }
    return texts;
}

// The texts a widget draws itself, in its own coordinates.
QList<ShownText> textsOf(const QWidget &widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(&widget)) {
        if (label->text().isEmpty() || !label->pixmap().isNull() || label->movie())
            return {};
        // contentsRect leaves out the frame and contents margins but not QLabel's own margin,
        // which is taken off here. A negative margin counts as none.
        const int inset = std::max(0, label->margin());
        const QRect room = label->contentsRect().adjusted(inset, inset, -inset, -inset);
        // Rich text may colour its links and spans: its pixels tell.
        if (label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
            return {{room, label->text(), std::nullopt}};
        const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
        return {{textArea(*label, room, flags, label->text()), label->text(),
                 paletteColor(*label, label->foregroundRole())}};
    }
    if (const auto *elided = qobject_cast<const ElidedLabel *>(&widget)) {
        const QString shown = elided->displayedText();
        if (shown.isEmpty())
            return {};
        return {{textArea(*elided, elided->contentsRect(), int(Qt::AlignLeft | Qt::AlignVCenter), shown), shown,
                 std::nullopt}};
    }
    if (const auto *edit = qobject_cast<const QLineEdit *>(&widget)) {
        // An empty field shows its placeholder, in the tertiary colour.
        if (edit->text().isEmpty() || edit->echoMode() != QLineEdit::Normal)
            return {};
        // The inset keeps the field's border out of the area, where its pixels could be taken for
        // the text's.
        return {{edit->rect().adjusted(4, 4, -4, -4), edit->text(), paletteColor(*edit, QPalette::Text)}};
    }
    if (const auto *combo = qobject_cast<const QComboBox *>(&widget)) {
        // With nothing chosen it shows its placeholder.
        if (combo->isEditable() || combo->currentIndex() < 0 || combo->currentText().isEmpty())
            return {};
        // The edit field's rectangle leaves out the arrow, which would otherwise add its pixels to
        // the text's.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        return {{field, combo->currentText(), paletteColor(*combo, QPalette::ButtonText)}};
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(&widget)) {
        // The ampersand marks a shortcut key and is not drawn as part of the label. A button with
        // a layout is passed over, since the widgets inside it are visited on their own.
        const QString text = QString(button->text()).remove(u'&');
        if (text.isEmpty() || button->layout())
            return {};
        if (const auto *tool = qobject_cast<const QToolButton *>(button);
            tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return {};
        // Check boxes and radio buttons draw their label on the window's background and so use
        // another palette role than push buttons.
        const bool box = qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button);
        const QRect room = button->rect().adjusted(3, 3, -3, -3);
        return {{room, text, paletteColor(*button, box ? QPalette::WindowText : QPalette::ButtonText)}};
    }
    if (const auto *tabs = qobject_cast<const QTabBar *>(&widget)) {
        QList<ShownText> texts;
        // A single tab can be disabled while the bar is enabled, so the caller's check of the
        // widget does not cover it. A tab's own valid text colour goes before the palette's.
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->tabText(i).isEmpty() && tabs->isTabEnabled(i) && tabs->isTabVisible(i))
                texts.append({tabs->tabRect(i).adjusted(3, 3, -3, -3), tabs->tabText(i),
                              tabs->tabTextColor(i).isValid() ? tabs->tabTextColor(i)
                                                              : paletteColor(*tabs, QPalette::WindowText)});
        }
        return texts;
    }
    if (const auto *view = qobject_cast<const QAbstractItemView *>(&widget))
        return itemTexts(*view);
    return {};
}

// Whether a widget in front of `widget` (a later sibling of it or of one of
// its ancestors) covers part of `area`, given in the widget's coordinates.
bool isCovered(const QWidget &widget, const QRect &area, const QWidget &root)
{
    // Kept in the coordinates of the current child's parent, the same as the siblings' geometry.
    // An area at 2,2 in a widget at 5,5 becomes 7,7; if the parent lies at 20,0 in its own parent,
    // the next step makes it 27,7.
    QRect at = area.translated(widget.pos());
    for (const QWidget *child = &widget; child != &root && child->parentWidget();
         child = child->parentWidget(), at.translate(child->pos())) {
        const QObjectList &siblings = child->parentWidget()->children();
        // Qt paints children in list order, so only siblings later in the list can lie in front.
        // Their rectangles are compared, whether or not they paint anything there.
        for (qsizetype i = siblings.indexOf(child) + 1; i < siblings.size(); ++i) {
            const auto *sibling = qobject_cast<const QWidget *>(siblings[i]);
            if (sibling && !sibling->isWindow() && shows(*sibling, root) && sibling->geometry().intersects(at))
                return true;
        }
        if (child->parentWidget() == &root)
            break;
    }
    return false;
}

int distance(QRgb a, QRgb b)
{
    // Sum of the channel differences, from 0 to 765; alpha is ignored.
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Colours closer than this are one colour to the eye: rounding, a gradient's
// step, the fringe of anti-aliasing.
constexpr int sameColor = 24;
// A small text's thin strokes never cover a whole pixel: a pixel this far
// or further from the background towards the text's colour, on the way
// there, shows that colour. A lighter shade of it (the secondary colour
// where the primary was expected) lies nearer the background.
constexpr double strokeCover = 0.8;

// Whether `pixel` is `text` laid over `background` at `strokeCover` or more.
bool showsStroke(QRgb pixel, QRgb text, QRgb background)
{
    // Projects the pixel onto the line from the background to the text colour; the cover is how
    // far along that line it lies. With black text on white, grey 40 gives 215/255, about 0.84,
    // and passes, while grey 60 gives about 0.76 and does not.
    const double dr = qRed(text) - qRed(background);
    const double dg = qGreen(text) - qGreen(background);
    const double db = qBlue(text) - qBlue(background);
    const double length = dr * dr + dg * dg + db * db;
    // Equal colours give no direction to project on, and the division below would be by zero.
    if (length == 0)
        return false;
    const double cover = ((qRed(pixel) - qRed(background)) * dr + (qGreen(pixel) - qGreen(background)) * dg
                          + (qBlue(pixel) - qBlue(background)) * db)
        / length;
    if (cover < strokeCover || cover > 1)
        return false;
    // The projection alone would accept an unrelated colour that happens to lie as far along. The
    // pixel must also be close to the blend expected at that cover.
    const QRgb blended = qRgb(qRound(qRed(background) + dr * cover), qRound(qGreen(background) + dg * cover),
                              qRound(qBlue(background) + db * cover));
    return distance(pixel, blended) <= sameColor / 2;
}

struct Measured {
    QColor background;
    QColor text;
    double contrast;
};

// The text's contrast in the picture's `area`; none when nothing but the
// background is drawn there.
std::optional<Measured> measure(const QImage &picture, const QRect &area, const std::optional<QColor> &color)
{
    const QRect clipped = area.intersected(picture.rect());
    if (clipped.isEmpty())
        return std::nullopt;
    // The scan lines are read as 32-bit QRgb values, so the picture must be in a format like
    // ARGB32; lowContrastTexts converts it beforehand. Alpha is forced to opaque so that pixels
    // differing only in alpha count as one colour.
    QHash<QRgb, int> counts;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            ++counts[line[x] | 0xFF000000u];
    }
    // The most frequent exact colour is taken as the background. This rests on the area holding
    // more of it than of any other colour, the text's included.
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    const QColor behind = QColor::fromRgb(background);
    // A half-transparent text colour never appears as such in the picture, so it is blended with
    // the background before pixels are compared with it.
    std::optional<QRgb> expected;
    if (color)
        expected = over(*color, behind).rgb();
    std::optional<QRgb> strongest;
    bool expectedShown = false;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Shades close to the background are neither text nor candidates for the strongest colour.
        if (distance(it.key(), background) <= sameColor)
            continue;
        if (expected && (distance(it.key(), *expected) <= sameColor || showsStroke(it.key(), *expected, background)))
            expectedShown = true;
        if (!strongest
            || wcagContrast(QColor::fromRgb(it.key()), behind) > wcagContrast(QColor::fromRgb(*strongest), behind))
            strongest = it.key();
    }
    // Drawn in its background's colour, the text does not show at all.
    if (expected && !strongest && distance(*expected, background) <= sameColor)
        return Measured{behind, QColor::fromRgb(*expected), wcagContrast(QColor::fromRgb(*expected), behind)};
    // An area of nothing but background yields no measurement, and so no finding, unless the
    // expected colour itself matches the background, as handled above.
    if (!strongest)
        return std::nullopt;
    // The expected colour is preferred because thin strokes look paler than they are meant to. If
    // black text on white shows nothing darker than grey 40, the result is still 21:1 and not the
    // pixel's roughly 14.7:1. When the expected colour is not seen, the strongest pixel decides.
    const QColor text = QColor::fromRgb(expectedShown ? *expected : *strongest);
    return Measured{behind, text, wcagContrast(text, behind)};
}

// Whether the layout holds `widget`, directly or in a nested layout.
bool holds(const QLayout &layout, const QWidget &widget)
{
    // Recursion follows nested layouts only. A widget inside another widget's layout is not held
    // by this one.
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem *item = layout.itemAt(i);
        if (item->widget() == &widget || (item->layout() && holds(*item->layout(), widget)))
            return true;
    }
    return false;
}

// A child its parent's layout leaves out is placed by hand over the others
// (a badge on an avatar, a button inside a field, a modal's backdrop).
bool isPlacedOver(const QWidget &child)
{
    // Without a layout on the parent this is false, so children placed by hand in such a parent
    // are still checked for overlap.
    const QLayout *layout = child.parentWidget() ? child.parentWidget()->layout() : nullptr;
    return layout && !holds(*layout, child);
}

// A separator dot or a dash between texts is drawn as a glyph, not read.
bool isReadable(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

} // namespace

double wcagContrast(const QColor &a, const QColor &b)
{
    // Each channel is made linear before weighting, as sRGB values are not proportional to light.
    // The larger luminance goes on top, so the order of the arguments does not matter; black and
    // white give 1.05 / 0.05 = 21. Alpha is ignored, so blend with over first.
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor &top, const QColor &bottom)
{
    // Black at alpha 0.5 over white gives about 0.5 in each channel. The bottom's alpha is not
    // read, and the result is opaque.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

QStringList windowOutsideScreen(const QWidget &window)
{
    const auto sizeText = [](QSize size) { return QString::number(size.width()) + u'x' + QString::number(size.height()); };
    const auto rectText = [&](const QRect &rect) {
        return sizeText(rect.size()) + QStringLiteral(" at ") + QString::number(rect.x()) + u','
            + QString::number(rect.y());
    };
    const QScreen *screen = window.screen();
    if (!screen)
        return {nameOf(window) + QStringLiteral(": on no screen")};
    const QRect area = screen->availableGeometry();
    const QString name = nameOf(window);
    QStringList findings;
    const QRect frame = window.frameGeometry();
    // A frame can fit by size and still stick out by position. Then no side is named and the
    // finding says "lies outside"; otherwise it reads, for example, "wider and taller than".
    if (!area.contains(frame)) {
        QStringList sides;
        if (frame.width() > area.width())
            sides << QStringLiteral("wider");
        if (frame.height() > area.height())
            sides << QStringLiteral("taller");
        const QString how = sides.isEmpty() ? QStringLiteral("lies outside") : sides.join(QStringLiteral(" and ")) + QStringLiteral(" than");
        findings << name + QStringLiteral(": its frame ") + rectText(frame) + u' ' + how
                + QStringLiteral(" the screen's available ") + rectText(area);
    }
    // The least size it can be given, with its frame around it.
    const QMargins margins = window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
    // A layout can demand more than the minimum set on the window, so the larger value counts in
    // each dimension. Without a native window handle the margins are zero and the bare size is
    // compared. This finding is independent of the one above, so a window can yield both.
    QSize least = window.minimumSize();
    if (const QLayout *layout = window.layout())
        least = least.expandedTo(layout->totalMinimumSize());
    const QSize framed = least.grownBy(margins);
    if (framed.width() > area.width() || framed.height() > area.height())
        findings << name + QStringLiteral(": its least size ") + sizeText(least) + QStringLiteral(" with its frame ")
                + sizeText(framed) + QStringLiteral(" does not fit the screen's available ") + rectText(area);
    return findings;
}

QString widgetPath(const QWidget &widget)
{
    QStringList names;
    // Ends at the nearest window, which may lie below or above the root being checked, so paths in
    // findings do not depend on the root.
    for (const QWidget *at = &widget; at; at = at->parentWidget()) {
        names.prepend(nameOf(*at));
        if (at->isWindow())
            break;
    }
    return names.join(u'/');
}

QStringList cutTexts(const QWidget &root)
{
    QStringList findings;
    for (const QWidget *widget : shownWidgets(root)) {
        if (isQtInternal(*widget))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            const QString text = label->text();
            if (text.isEmpty() || label->textFormat() == Qt::RichText || !label->pixmap().isNull())
                continue;
            // A wrapping label is judged by height alone, since its lines adapt to the width. One
            // pixel of slack absorbs rounding.
            if (label->wordWrap()) {
                // Wrapped at its width, the text needs this height.
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height() + 1)
                    findings.append(QStringLiteral("text cut at the bottom (needs %1 px): %2 \"%3\"")
                                        .arg(needed)
                                        .arg(describe(*label), text.left(60)));
                continue;
            }
            // Text needing 120 px is reported in 118 px of room but passes in 119. A text that
            // contains an ellipsis is taken as shortened on purpose.
            const int room = label->contentsRect().width() - 2 * std::max(0, label->margin());
            const int needed = widestLine(label->fontMetrics(), text);
            if (needed > room + 1 && !text.contains(u'…'))
                findings.append(QStringLiteral("text cut without an ellipsis (needs %1 px): %2 \"%3\"")
                                    .arg(needed)
                                    .arg(describe(*label), text.left(60)));
            continue;
        }
        // Tool buttons count only when they show text and have no icon, as an icon would take an
        // unknown share of the width. The static casts are valid because the qobject_cast before
        // them has already confirmed the type.
        const bool textButton = qobject_cast<const QPushButton *>(widget)
            || (qobject_cast<const QToolButton *>(widget)
                && static_cast<const QToolButton *>(widget)->toolButtonStyle() != Qt::ToolButtonIconOnly
                && !static_cast<const QToolButton *>(widget)->text().isEmpty()
                && static_cast<const QToolButton *>(widget)->icon().isNull());
        if (textButton) {
            const auto *button = static_cast<const QAbstractButton *>(widget);
            const QString text = QString(button->text()).remove(u'&');
            if (text.isEmpty() || button->layout())
                continue;
            const int needed = widestLine(button->fontMetrics(), text);
            // The room is the whole contents rectangle, without the style's padding taken off, so
            // text that merely eats into the padding is not reported.
            if (needed > button->contentsRect().width() && !text.contains(u'…'))
                findings.append(QStringLiteral("button text cut (needs %1 px): %2 \"%3\"")
                                    .arg(needed)
                                    .arg(describe(*button), text.left(60)));
        }
    }
    return findings;
}

QStringList overlappingWidgets(const QWidget &root, const QStringList &floating)
{
    QStringList findings;
    for (const QWidget *parent : shownWidgets(root)) {
        // Everything below a floating widget is exempt as a parent here; the floating widget
        // itself is left out of its siblings' list further down.
        if (isInsideFloating(*parent, root, floating))
            continue;
        QList<const QWidget *> children;
        for (const QObject *object : parent->children()) {
            const auto *child = qobject_cast<const QWidget *>(object);
            if (!child || child->isWindow() || !shows(*child, root) || isQtInternal(*child)
                || floating.contains(child->objectName()) || isPlacedOver(*child))
                continue;
            children.append(child);
        }
        // Only children of the same parent are compared, as their geometries share one coordinate
        // system. Starting at i + 1 reports each pair once.
        for (qsizetype i = 0; i < children.size(); ++i) {
            for (qsizetype j = i + 1; j < children.size(); ++j) {
                const QRect overlap = children[i]->geometry().intersected(children[j]->geometry());
                // The overlap must exceed one pixel both ways, so neighbours sharing a border line
                // of 1 px pass however long it is.
                if (overlap.width() > 1 && overlap.height() > 1)
                    findings.append(QStringLiteral("overlapping by %1x%2 px: %3 and %4")
                                        .arg(overlap.width())
                                        .arg(overlap.height())
                                        .arg(describe(*children[i]), describe(*children[j])));
            }
        }
    }
    return findings;
}

QStringList horizontalScrollBars(const QWidget &root, const QStringList &allowed)
{
    QStringList findings;
    for (const QWidget *widget : shownWidgets(root)) {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(widget);
        if (!area || allowed.contains(area->objectName()))
            continue;
        const QScrollBar *bar = area->horizontalScrollBar();
        // A range above zero means the content can move sideways even while the bar is hidden by
        // policy, so either sign is enough.
        if (bar && (bar->isVisibleTo(area) || bar->maximum() > 0))
            findings.append(QStringLiteral("horizontal scroll bar (range %1 px): %2")
                                .arg(bar->maximum())
                                .arg(describe(*area)));
        // With the bar switched off, content wider than the view is cut instead.
        if (const auto *scroll = qobject_cast<const QScrollArea *>(area); scroll && scroll->widget()
            && scroll->widget()->width() > scroll->viewport()->width() + 1)
            findings.append(QStringLiteral("content %1 px wider than its view: %2")
                                .arg(scroll->widget()->width() - scroll->viewport()->width())
                                .arg(describe(*area)));
    }
    return findings;
}

QStringList layoutFaults(const QWidget &root, const LayoutCheckOptions &options)
{
    QStringList findings = cutTexts(root);
    findings += overlappingWidgets(root, options.floating);
    findings += horizontalScrollBars(root, options.horizontalScrollAllowed);
    return findings;
}

// Each text's area is clipped to what is visible, moved to the root's coordinates and scaled to
// picture pixels before it is measured. visibleRegion is empty for a widget that is not on show,
// so the root must really be shown, unlike for the layout checks; otherwise nothing is measured
// and the list comes back empty.
QStringList lowContrastTexts(const QWidget &root, const QImage &picture)
{
    QStringList findings;
    const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32);
    const double ratio = pixels.devicePixelRatio();
    for (const QWidget *widget : shownWidgets(root)) {
        if (isQtInternal(*widget) || !widget->isEnabled())
            continue;
        const QPoint origin = widget->mapTo(&root, QPoint());
        // A widget scrolled partly out of its view shows only what the view
        // lets through.
        const QRect seen = widget->visibleRegion().boundingRect();
        for (const ShownText &shown : textsOf(*widget)) {
            const QRect part = shown.area.intersected(seen);
            if (part.isEmpty() || !isReadable(shown.text) || isCovered(*widget, part, root))
                continue;
            // At a device pixel ratio of 2, a part at 10,5 of 40x12 in a widget at 100,50 lies at
            // 110,55 in the root and at 220,110 of 80x24 in the picture. Floating-point rectangles
            // keep fractional ratios exact until the final rounding.
            const QRectF inPicture = QRectF(part.translated(origin));
            const QRect area = QRectF(inPicture.topLeft() * ratio, inPicture.size() * ratio).toRect();
            const std::optional<Measured> measured = measure(pixels, area, shown.color);
            // Measured on 8-bit pixels, a colour pair made for 4.5:1 may come out a little under it.
            if (!measured || measured->contrast >= minimumTextContrast - 0.05)
                continue;
            findings.append(QStringLiteral("text of low contrast (%1:1, %2 on %3): %4 \"%5\"")
                                .arg(measured->contrast, 0, 'f', 2)
                                .arg(measured->text.name(), measured->background.name(), describe(*widget),
                                     shown.text.left(60)));
        }
    }
    return findings;
}

QStringList screenFaults(const QWidget &root, const QImage &picture, const LayoutCheckOptions &options)
{
    QStringList findings = layoutFaults(root, options) + lowContrastTexts(root, picture);
    // A known entry matches anywhere in the line, so a short one can hide unrelated findings, and
    // an empty string would hide them all.
    findings.removeIf([&](const QString &finding) {
        return std::any_of(options.known.cbegin(), options.known.cend(),
                           [&](const QString &known) { return finding.contains(known); });
    });
    return findings;
}

} // namespace corvane::testing
