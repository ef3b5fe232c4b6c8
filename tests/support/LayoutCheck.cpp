#include "support/LayoutCheck.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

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
    return (&widget == &root || widget.isVisibleTo(&root)) && widget.width() > 0 && widget.height() > 0;
}

QList<const QWidget *> shownWidgets(const QWidget &root)
{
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
    int widest = 0;
    for (const QString &line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

bool isInsideFloating(const QWidget &widget, const QWidget &root, const QStringList &floating)
{
    for (const QWidget *at = &widget; at && at != &root; at = at->parentWidget()) {
        if (floating.contains(at->objectName()))
            return true;
    }
    return false;
}

} // namespace

QString widgetPath(const QWidget &widget)
{
    QStringList names;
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
            if (label->wordWrap()) {
                // Wrapped at its width, the text needs this height.
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height() + 1)
                    findings.append(QStringLiteral("text cut at the bottom (needs %1 px): %2 \"%3\"")
                                        .arg(needed)
                                        .arg(describe(*label), text.left(60)));
                continue;
            }
            const int room = label->contentsRect().width() - 2 * std::max(0, label->margin());
            const int needed = widestLine(label->fontMetrics(), text);
            if (needed > room + 1 && !text.contains(u'…'))
                findings.append(QStringLiteral("text cut without an ellipsis (needs %1 px): %2 \"%3\"")
                                    .arg(needed)
                                    .arg(describe(*label), text.left(60)));
            continue;
        }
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
        if (isInsideFloating(*parent, root, floating))
            continue;
        QList<const QWidget *> children;
        for (const QObject *object : parent->children()) {
            const auto *child = qobject_cast<const QWidget *>(object);
            if (!child || child->isWindow() || !shows(*child, root) || isQtInternal(*child)
                || floating.contains(child->objectName()))
                continue;
            children.append(child);
        }
        for (qsizetype i = 0; i < children.size(); ++i) {
            for (qsizetype j = i + 1; j < children.size(); ++j) {
                const QRect overlap = children[i]->geometry().intersected(children[j]->geometry());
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

} // namespace corvane::testing
