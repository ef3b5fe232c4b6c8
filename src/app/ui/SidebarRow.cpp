/*
 * Draws a sidebar entry by hand on top of a checkable button and reports the size that drawing
 * needs. The setters store a new value, then ask for a repaint, and for a new layout as well when
 * the value affects the size. sizeHint and paintEvent take their measures from the same font and
 * badge helpers, so a change to those helpers reaches both. While painting, the badge is placed
 * first and the title gets the width that is left.
 */
#include "app/ui/SidebarRow.h"

#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

constexpr double badgeHorizontalPadding = 6;
constexpr double badgeVerticalPadding = 2;
constexpr double badgeFillOpacity = 0.11;
constexpr double badgePointSize = 11;
constexpr double titleToBadgeSpacing = 6;

} // namespace

SidebarRow::SidebarRow(RootDestination destination, double scale, QWidget *parent)
    : QAbstractButton(parent), m_destination(destination), m_scale(scale)
{
    setText(rootDestination::title(destination));
    setAccessibleName(text());
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the row but a click does not give it focus, so clicking alone does not bring up
    // the focus ring.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("row-") + rootDestination::rawValue(destination));
}

void SidebarRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    setChecked(selected);
    setAccessibleDescription(accessibleValue());
    // The title's weight changes with the selection, and with it the width that sizeHint reports.
    updateGeometry();
    update();
}

void SidebarRow::setRowOpacity(double opacity)
{
    // The comparison is relative, so a mere rounding difference causes no repaint.
    if (qFuzzyCompare(m_opacity, opacity))
        return;
    m_opacity = opacity;
    update();
}

void SidebarRow::setBadgeText(const QString &text)
{
    if (m_badge == text)
        return;
    m_badge = text;
    updateGeometry();
    update();
}

QString SidebarRow::accessibleValue() const
{
    return m_selected ? QStringLiteral("Selected") : QString();
}

QFont SidebarRow::titleFont() const
{
    return CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::body), m_selected ? QFont::DemiBold : QFont::Normal,
                                   m_scale);
}

QFont SidebarRow::badgeFont() const
{
    // The desktop's UI fonts draw digits of one width, so a changing count
    // does not jitter.
    return CorvaneType::systemFont(badgePointSize, QFont::DemiBold, m_scale);
}

QSize SidebarRow::badgeSize() const
{
    // A default QSize counts as empty, which is how paintEvent knows to skip the badge.
    if (m_badge.isEmpty())
        return {};
    const QFontMetrics metrics(badgeFont());
    // Only the font follows the scale; the padding adds a fixed 12 pixels across and 4 down.
    return {metrics.horizontalAdvance(m_badge) + 2 * qRound(badgeHorizontalPadding),
            metrics.height() + 2 * qRound(badgeVerticalPadding)};
}

QSize SidebarRow::sizeHint() const
{
    const QFontMetrics metrics(titleFont());
    const QSize badge = badgeSize();
    // The taller of title and badge sets the height: a title of 17 and a badge of 18 give 18 + 12
    // = 30, which is then raised to the scaled minimum row height if that is larger.
    const int height = std::max(metrics.height(), badge.height()) + 2 * qRound(verticalPadding);
    const int width = 2 * qRound(horizontalPadding) + metrics.horizontalAdvance(text())
        + qRound(titleToBadgeSpacing) + badge.width();
    return {width, std::max(height, CorvaneSpacing::pixels(CorvaneSpacing::minimumRowHeight, m_scale))};
}

QSize SidebarRow::minimumSizeHint() const
{
    return sizeHint();
}

void SidebarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to everything drawn below, so tint, focus ring, badge and title dim together.
    painter.setOpacity(m_opacity);

    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_selected) {
        QColor fill = CorvanePalette::color(ColorRole::accent, *this);
        fill.setAlphaF(selectedFillOpacity);
        QPainterPath shape;
        shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
        painter.fillPath(shape, fill);
    }
    if (hasFocus()) {
        // The ring is inset one pixel further than the tint, more than half its 1.5 pen width, so
        // it stays within the tint's edge.
        QPen focus(CorvanePalette::color(ColorRole::accent, *this));
        focus.setWidthF(1.5);
        painter.setPen(focus);
        painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), cornerRadius, cornerRadius);
    }

    const int left = qRound(horizontalPadding);
    QRect content = rect().adjusted(left, 0, -left, 0);
    const QSize badge = badgeSize();
    if (!badge.isEmpty()) {
        // QRect::right() is the last pixel inside, hence the + 1. In a row 200 wide, right() is
        // 191, so a badge 30 wide starts at 162 and ends 8 pixels before the edge.
        const QRectF badgeRect(content.right() - badge.width() + 1, (height() - badge.height()) / 2.0, badge.width(),
                               badge.height());
        QColor fill = CorvanePalette::color(ColorRole::secondaryText, *this);
        // Multiplied rather than set, so that any transparency the palette colour already has is
        // kept.
        fill.setAlphaF(fill.alphaF() * badgeFillOpacity);
        QPainterPath capsule;
        capsule.addRoundedRect(badgeRect, badgeRect.height() / 2, badgeRect.height() / 2);
        painter.fillPath(capsule, fill);
        painter.setFont(badgeFont());
        // Orange darkened until it reads at 4.5:1 on the tinted capsule.
        painter.setPen(CorvanePalette::textColor(ColorRole::orange, CorvanePalette::schemeOf(palette())));
        painter.drawText(badgeRect, Qt::AlignCenter, m_badge);
        // Must come before the title is elided, as this shortens its space: with the badge at 162
        // the title's last pixel is 156.
        content.setRight(qFloor(badgeRect.left()) - qRound(titleToBadgeSpacing));
    }

    painter.setFont(titleFont());
    painter.setPen(CorvanePalette::color(ColorRole::primaryText, *this));
    const QString title = QFontMetrics(titleFont()).elidedText(text(), Qt::ElideRight, content.width());
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
}

} // namespace corvane
