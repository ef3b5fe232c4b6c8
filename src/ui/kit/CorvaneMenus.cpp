#include "ui/kit/CorvaneMenus.h"

#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace corvane {

namespace {

constexpr const char *destructiveProperty = "corvane.destructive";

// Points: the height of a divider between groups of entries, its line in
// the middle.
constexpr int dividerHeight = 9;
constexpr int dividerInset = 8;
// The divider's line: the primary text at this share, plain on both the
// light and the dark menu (the table's separator colour all but vanishes on
// the dark one).
constexpr double dividerOpacity = 0.18;

// Draws the menus' destructive entries in red and their dividers as lines
// one can see, and passes everything else on to the application's style.
// Only menus with a destructive entry are given it.
class DestructiveEntryStyle final : public QProxyStyle {
public:
    explicit DestructiveEntryStyle(QStyle *base) : QProxyStyle(base) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (type == CT_MenuItem && item && item->menuItemType == QStyleOptionMenuItem::Separator)
            return QSize(QProxyStyle::sizeFromContents(type, option, size, widget).width(), dividerHeight);
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        const auto *menu = qobject_cast<const QMenu *>(widget);
        if (element == CE_MenuItem && item && item->menuItemType == QStyleOptionMenuItem::Separator) {
            QColor line = CorvanePalette::color(ColorRole::primaryText, item->palette);
            line.setAlphaF(float(dividerOpacity));
            const int y = item->rect.center().y();
            painter->fillRect(QRect(item->rect.left() + dividerInset, y, item->rect.width() - 2 * dividerInset, 1),
                              line);
            return;
        }
        if (element == CE_MenuItem && item && menu && !(item->state & State_Selected)
            && (item->state & State_Enabled)) {
            const QAction *action = menu->actionAt(item->rect.center());
            if (action && CorvaneMenus::isDestructive(*action)) {
                QStyleOptionMenuItem red(*item);
                const QColor ink = CorvanePalette::textColor(ColorRole::red, menu->palette());
                for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                    red.palette.setColor(role, ink);
                QProxyStyle::drawControl(element, &red, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

QStyle *destructiveEntryStyle()
{
    // One for the application's life, made over the style the application
    // has when the first destructive entry is built.
    static QPointer<QStyle> style;
    if (!style) {
        style = new DestructiveEntryStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(qApp);
    }
    return style;
}

} // namespace

QString CorvaneMenus::entryText(const QString &text)
{
    QString shown = text;
    // A line break or tab would break the entry's one line.
    for (QChar &c : shown) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    shown.replace(u'&', QStringLiteral("&&"));
    return shown;
}

QAction *CorvaneMenus::addTextEntry(QMenu &menu, const QString &text)
{
    return menu.addAction(entryText(text));
}

QAction *CorvaneMenus::addTextEntry(QMenu &menu, const QIcon &icon, const QString &text)
{
    return menu.addAction(icon, entryText(text));
}

QAction *CorvaneMenus::addDestructiveEntry(QMenu &menu, QStringView symbol, const QString &title)
{
    QAction *action = menu.addAction(CorvaneIcons::icon(symbol, ColorRole::red), title);
    action->setProperty(destructiveProperty, true);
    if (menu.style() != destructiveEntryStyle())
        menu.setStyle(destructiveEntryStyle());
    return action;
}

bool CorvaneMenus::isDestructive(const QAction &action)
{
    return action.property(destructiveProperty).toBool();
}

void CorvaneMenus::restOnClose(QAbstractButton &button, QMenu &menu)
{
    QObject::connect(&menu, &QMenu::aboutToHide, &button, [&button] {
        button.setDown(false);
        button.setAttribute(Qt::WA_UnderMouse, button.rect().contains(button.mapFromGlobal(QCursor::pos())));
        button.update();
    });
}

} // namespace corvane
