/*
 * Paints and measures the screen's small widgets: a tinted and outlined background, a menu button
 * with a chevron, and a centred symbol over text. Setters store what to show and ask for a
 * repaint, a new layout or a child's update. The paint handlers look the colour roles up when they
 * run, so no resolved colour is kept between paints. The menu button measures and paints with the
 * same padding, gap and chevron constants, so a width worked out by one fits what the other draws.
 */
#include "features/codebase/ui/private/CodebaseViewParts.h"

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane::codebaseView {

namespace {

// In points before scaling.
constexpr double menuPadding = 6;
constexpr double menuVertical = 4;
constexpr double chevronGap = 5;
constexpr double chevronSize = 8;
constexpr double messageSpacing = 8;
constexpr double messageSymbol = 22;
constexpr double messageWidth = 420;
constexpr double menuTextPoints = 13;
// Fixed.
constexpr double hoverOpacity = 0.10;
constexpr double hoverRadius = 6;

// Replaces the colour's own alpha instead of multiplying it, so the opacity given is the one
// painted.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

QFont font(double points, double scale, QFont::Weight weight)
{
    return CorvaneType::systemFont(points, weight, scale);
}

// ---- Fill

Fill::Fill(QWidget *parent) : QWidget(parent) {}

void Fill::setFill(std::optional<ColorRole> role, double opacity)
{
    m_fill = role;
    m_fillOpacity = opacity;
    update();
}

void Fill::setStroke(std::optional<ColorRole> role, double opacity, double radius)
{
    m_stroke = role;
    m_strokeOpacity = opacity;
    m_radius = radius;
    update();
}

void Fill::paintEvent(QPaintEvent *)
{
    // Without a role nothing is painted and whatever lies behind the widget stays visible.
    if (!m_fill && !m_stroke)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke one unit wide straddles its path. On a widget 100 wide the box runs from 0.5 to
    // 99.5, so the stroke covers 0 to 100 and no edge is cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, m_radius, m_radius);
    if (m_fill)
        painter.fillPath(path, withAlpha(CorvanePalette::color(*m_fill, *this), m_fillOpacity));
    if (m_stroke)
        painter.strokePath(path, QPen(withAlpha(CorvanePalette::color(*m_stroke, *this), m_strokeOpacity), 1));
}

// ---- MenuLabelButton

MenuLabelButton::MenuLabelButton(double scale, QWidget *parent) : QToolButton(parent), m_scale(scale)
{
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(codebaseView::font(menuTextPoints, scale));
    setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
}

void MenuLabelButton::setLabel(const QString &label)
{
    if (m_label == label)
        return;
    m_label = label;
    setText(label);
    setAccessibleName(label);
    update();
}

// This tooltip holds until the next paint, where paintEvent() chooses between it and the whole
// label.
void MenuLabelButton::setMenuToolTip(const QString &toolTip)
{
    m_menuToolTip = toolTip;
    setToolTip(toolTip);
}

// The maximum stops the layout from giving more, while sizeHint() asks for the same width.
// updateGeometry() makes the layout read the hint again.
void MenuLabelButton::setPreferredWidth(int width)
{
    m_preferredWidth = width;
    setMaximumWidth(width);
    updateGeometry();
}

// Before scaling, the parts around the label take 2 * 6 + 5 + 8 = 25 points, so a label 100 wide
// needs 125. labelRoom() subtracts the same parts and must change together with this sum.
int MenuLabelButton::widthShowing(const QString &label) const
{
    return QFontMetrics(font()).horizontalAdvance(label) + 2 * CorvaneSpacing::pixels(menuPadding, m_scale)
        + CorvaneSpacing::pixels(chevronGap, m_scale) + CorvaneSpacing::pixels(chevronSize, m_scale);
}

QSize MenuLabelButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(m_preferredWidth > 0 ? m_preferredWidth : widthShowing(m_label),
                 std::max(metrics.height() + 2 * CorvaneSpacing::pixels(menuVertical, m_scale),
                          CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, m_scale)));
}

// A button narrower than its padding, gap and chevron leaves no room; the clamp keeps a negative
// width out of the eliding and the text rectangle.
int MenuLabelButton::labelRoom() const
{
    return std::max(0, width() - 2 * CorvaneSpacing::pixels(menuPadding, m_scale)
                           - CorvaneSpacing::pixels(chevronGap, m_scale) - CorvaneSpacing::pixels(chevronSize, m_scale));
}

QString MenuLabelButton::shownLabel() const
{
    return ElidedLabel::fitted(fontMetrics(), m_label, Qt::ElideRight, labelRoom());
}

void MenuLabelButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Being disabled overrides the hover flag, which enterEvent() and leaveEvent() keep up to date
    // regardless.
    if ((m_hovered || isDown()) && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(CorvanePalette::color(ColorRole::secondaryText, *this), hoverOpacity));
        painter.drawRoundedRect(QRectF(rect()), hoverRadius, hoverRadius);
    }
    const QColor ink = CorvanePalette::color(isEnabled() ? ColorRole::primaryText : ColorRole::tertiaryText, *this);
    const int padding = CorvaneSpacing::pixels(menuPadding, m_scale);
    const int chevron = CorvaneSpacing::pixels(chevronSize, m_scale);
    const int gap = CorvaneSpacing::pixels(chevronGap, m_scale);
    const int available = labelRoom();
    const QString shown = shownLabel();
    // Whether the label is cut depends on the current width and font, so the tooltip is chosen
    // again at each paint and follows a resize.
    setToolTip(shown == m_label ? m_menuToolTip : plainTextToolTip(m_label));
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRect(padding, 0, available, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    // The chevron follows the drawn text, not the right edge. With padding 6, gap 5 and a text 40
    // wide in a room of 100 it starts at 51; a text that fills the room puts it at 111.
    const int chevronX = padding + std::min(available, fontMetrics().horizontalAdvance(shown)) + gap;
    painter.drawPixmap(QRect(chevronX, (height() - chevron) / 2, chevron, chevron),
                       CorvaneIcons::pixmap(u"chevron.down", chevron, ink, devicePixelRatioF()));
    if (hasFocus()) {
        painter.setPen(QPen(withAlpha(CorvanePalette::color(ColorRole::accent, *this), 0.7), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), hoverRadius, hoverRadius);
    }
}

void MenuLabelButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QToolButton::enterEvent(event);
}

void MenuLabelButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QToolButton::leaveEvent(event);
}

// ---- SymbolMessage

SymbolMessage::SymbolMessage(double scale, QWidget *parent) : QWidget(parent)
{
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(CorvaneSpacing::pixels(messageSpacing, scale));
    // This stretch and the equal one added last share the spare height, which keeps the symbol and
    // its text in the middle.
    stack->addStretch(1);
    m_symbolView =
        new SymbolView(QString(), CorvaneSpacing::pixels(messageSymbol, scale), ColorRole::secondaryText, this);
    stack->addWidget(m_symbolView, 0, Qt::AlignHCenter);
    m_label = new TextLabel(QString(), TextStyle::callout, ColorRole::secondaryText, scale, this);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignHCenter);
    m_label->setMaximumWidth(CorvaneSpacing::pixels(messageWidth, scale));
    stack->addWidget(m_label, 0, Qt::AlignHCenter);
    stack->addStretch(1);
}

void SymbolMessage::setContent(const QString &symbol, const QString &text)
{
    m_symbol = symbol;
    m_symbolView->setSymbol(symbol);
    m_label->setText(text);
}

QString SymbolMessage::text() const
{
    return m_label->text();
}

} // namespace corvane::codebaseView
