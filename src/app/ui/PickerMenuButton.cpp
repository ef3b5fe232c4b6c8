/*
 * Draws a flat button made of one line of text and a chevron, and keeps its popup menu in step
 * with a single presentation value. A subclass hands a complete value to present(), which stores
 * it, rebuilds the menu if the entries differ and asks for a new layout if the label differs.
 * Triggering an entry calls choose() and changes nothing here: the check mark moves only with the
 * next present(). Size hints, label rectangle and painting add up the same paddings, gap and
 * chevron size, so a change to one of these sums must be made in the others too.
 */
#include "app/ui/PickerMenuButton.h"

#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneMenus.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace corvane {

namespace {

constexpr int horizontalPadding = 6;
constexpr int verticalPadding = 4;
constexpr int chevronGap = 4;
constexpr qreal cornerRadius = 6;
constexpr QStringView chevronSymbol = u"chevron.down";

// Names come from the service: a line break or tab would break the one line.
QString singleLine(QString text)
{
    // Characters are swapped one for one, so the length stays the same: a carriage return plus
    // line feed becomes two spaces.
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

// The chevron grows with the text it follows.
int chevronSize(const QFontMetrics &metrics)
{
    // Five eighths of the font height in whole pixels, with a floor of 8: a height of 16 gives 10,
    // a height of 12 gives 7 and so 8.
    return std::max(8, metrics.height() * 5 / 8);
}

} // namespace

PickerMenuButton::PickerMenuButton(QWidget *parent)
    : QToolButton(parent), m_menu(new QMenu(this))
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setPopupMode(QToolButton::InstantPopup);
    setMenu(m_menu);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A default presentation is disabled, so the button cannot be pressed until a subclass
    // presents an enabled one.
    setEnabled(m_presentation.enabled);
}

QString PickerMenuButton::displayedLabel() const
{
    return ElidedLabel::fitted(fontMetrics(), singleLine(m_presentation.label), Qt::ElideRight,
                               labelRect().width());
}

void PickerMenuButton::present(PickerPresentation presentation)
{
    // Both comparisons need the old value, so they come before the move that replaces it.
    const bool labelChanged = presentation.label != m_presentation.label;
    const bool itemsChanged = presentation.items != m_presentation.items;
    m_presentation = std::move(presentation);

    setEnabled(m_presentation.enabled);
    // Disabling the button leaves an open popup on screen, so it is closed here.
    if (!m_presentation.enabled && m_menu->isVisible())
        m_menu->hide();
    setToolTip(plainTextToolTip(m_presentation.toolTip));
    setAccessibleName(singleLine(m_presentation.label));
    if (itemsChanged)
        rebuildMenu();
    // setEnabled() repaints by itself when the state flips; a new label also changes the size
    // hint, so the layout has to be told.
    if (labelChanged) {
        updateGeometry();
        update();
    }
}

void PickerMenuButton::rebuildMenu()
{
    // A choice can change the context from inside its own action's signal:
    // the old actions leave the menu now and are deleted once that is over.
    for (QAction *old : m_menu->actions()) {
        m_menu->removeAction(old);
        old->deleteLater();
    }
    for (const PickerMenuItem &item : m_presentation.items) {
        if (item.isDivider) {
            // The menu creates the separator's action itself; the next rebuild removes it in the
            // loop above like the others.
            m_menu->addSeparator();
            continue;
        }
        auto *action = new QAction(CorvaneMenus::entryText(item.text), m_menu);
        action->setData(item.id ? QVariant(*item.id) : QVariant());
        if (item.checked)
            action->setIcon(CorvaneIcons::icon(checkmarkSymbol, ColorRole::primaryText));
        // The id is captured by value, so it stays valid even if choose() leads to a present()
        // that replaces the stored items.
        connect(action, &QAction::triggered, this, [this, id = item.id] { choose(id); });
        m_menu->addAction(action);
    }
}

// The widest space the label may take, in left-to-right coordinates. With a widget 200 wide and a
// chevron of 10 it is 200 - 12 - 4 - 10 = 174; a very narrow widget gives 0, not a negative width.
QRect PickerMenuButton::labelRect() const
{
    QRect area = rect().adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    area.setWidth(std::max(0, area.width() - chevronGap - chevronSize(fontMetrics())));
    return area;
}

QSize PickerMenuButton::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // The width at which the label just fits unelided: a text of 80 and a chevron of 10 give 12 +
    // 80 + 4 + 10 = 106, from which labelRect() gets back 80.
    const int width = 2 * horizontalPadding + metrics.horizontalAdvance(singleLine(m_presentation.label))
        + chevronGap + chevronSize(metrics);
    const int height = std::max(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight),
                                metrics.height() + 2 * verticalPadding);
    return QSize(width, height);
}

QSize PickerMenuButton::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // Room for the ellipsis alone, so a long name never keeps the column from shrinking.
    const int width = 2 * horizontalPadding + metrics.horizontalAdvance(QChar(0x2026)) + chevronGap
        + chevronSize(metrics);
    return QSize(width, sizeHint().height());
}

void PickerMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    // The menu check keeps the fill while the popup is open and the pointer has moved onto it.
    if (enabled && (underMouse() || isDown() || m_menu->isVisible())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(CorvanePalette::color(ColorRole::card, *this));
        painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    }
    if (hasFocus()) {
        painter.setPen(QPen(CorvanePalette::color(ColorRole::accent, *this), 1));
        painter.setBrush(Qt::NoBrush);
        // A pen of width 1 is centred on its path, so the half-pixel inset keeps the whole stroke
        // inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    }

    const QString shown = displayedLabel();
    const QRect area = labelRect();
    QRect textRect = area;
    // Narrowed to the drawn text so that the chevron follows the label and not the right edge.
    textRect.setWidth(std::min(area.width(), fontMetrics().horizontalAdvance(shown)));
    painter.setPen(CorvanePalette::color(enabled ? ColorRole::primaryText : ColorRole::tertiaryText, *this));
    painter.setFont(font());
    painter.drawText(QStyle::visualRect(layoutDirection(), rect(), textRect),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);

    const int chevronSide = chevronSize(fontMetrics());
    // QRect::right() is left + width - 1, hence the added 1: a text 50 wide starting at 6 puts the
    // chevron at 60.
    const QRect chevron(textRect.right() + 1 + chevronGap, (height() - chevronSide) / 2, chevronSide, chevronSide);
    const QColor chevronColor =
        CorvanePalette::color(enabled ? ColorRole::secondaryText : ColorRole::tertiaryText, *this);
    // Text and chevron are both mirrored within the widget, so in a right-to-left layout the
    // chevron ends up left of the label.
    painter.drawPixmap(QStyle::visualRect(layoutDirection(), rect(), chevron),
                       CorvaneIcons::pixmap(chevronSymbol, chevronSide, chevronColor, devicePixelRatioF()));
}

void PickerMenuButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    // The hints are computed from the font metrics, but a layout asks for them again only after
    // updateGeometry().
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

} // namespace corvane
