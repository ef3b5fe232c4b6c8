/*
 * Draws a flat, pressable row whose look follows the fill chosen with setFill and the pointer,
 * press and focus state. The enter and leave handlers keep the hover flag and ask for a repaint;
 * paintEvent then turns fill kind, flag and enabled state into one opacity. Size comes from the
 * layout installed on the button.
 */
#include "ui/widgets/RowButton.h"

#include <QEnterEvent>
#include <QLayout>
#include <QPainter>

#include <optional>

namespace corvane {

namespace {

// How much deeper an always-shown fill is under the pointer, so the row
// reads as pressable.
constexpr double pointedDepth = 1.8;

} // namespace

RowButton::RowButton(QWidget *parent) : QAbstractButton(parent)
{
    // Labels inside would take the button's roles (ButtonText): keep the
    // window's, so each label's colour role shows.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void RowButton::setFill(Fill fill, ColorRole role, double opacity, double radius)
{
    m_fill = fill;
    m_role = role;
    m_opacity = opacity;
    m_radius = radius;
    update();
}

void RowButton::passPointerThroughChildren()
{
    // The search is recursive, so widgets nested inside child widgets are covered too.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize RowButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize();
}

QSize RowButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize();
}

void RowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pointed = m_hovered || isDown();
    std::optional<double> opacity;
    // With m_opacity 0.1 an always-shown fill is drawn at 0.1, and at 0.1 * 1.8 = 0.18 while
    // pointed at or pressed; a disabled row stays at 0.1.
    if (m_fill == Fill::always)
        opacity = pointed && isEnabled() ? m_opacity * pointedDepth : m_opacity;
    else if (m_fill == Fill::onHover && pointed)
        opacity = m_opacity;
    if (opacity) {
        QColor fill = CorvanePalette::color(m_role, *this);
        // Multiplied into the role colour's own alpha, so a translucent role stays proportionally
        // lighter.
        fill.setAlphaF(float(fill.alphaF() * *opacity));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }
    if (hasFocus()) {
        painter.setPen(QPen(CorvanePalette::color(ColorRole::accent, *this), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by a pixel because the 1.5-wide pen reaches 0.75 outside its path and would be
        // clipped at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_radius, m_radius);
    }
}

void RowButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void RowButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

} // namespace corvane
