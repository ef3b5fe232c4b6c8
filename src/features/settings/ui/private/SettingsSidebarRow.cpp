/*
 * Draws one entry of the settings sidebar as a checkable button. The constructor sets the
 * behaviour and leaves the checked state, hover and exclusivity to Qt; paintEvent turns that state
 * into a background, an icon and a title. The size hints and the painting use the same insets,
 * icon size and spacing, so a change to the measures in one must be made in the other, or titles
 * are cut short or float.
 */
#include "features/settings/ui/private/SettingsSidebarRow.h"

#include "features/settings/ui/SettingsPlaceholderView.h"
#include "features/settings/ui/private/SettingsText.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"

#include <QPainter>

#include <cmath>

namespace corvane {

SettingsSidebarRow::SettingsSidebarRow(SettingsSection section, double scale, QWidget *parent)
    : QAbstractButton(parent), m_section(section), m_scale(scale)
{
    setText(SettingsSections::title(section));
    setAccessibleName(text());
    setCheckable(true);
    // Rows under the same parent form one group: checking one unchecks the others, and clicking
    // the checked row leaves it checked.
    setAutoExclusive(true);
    // Makes Qt repaint the row when the pointer enters or leaves, which the hover fill in
    // paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFont(CorvaneType::font(TextStyle::callout, scale));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("settingsRow-") + SettingsSections::rawValue(section));
}

QSize SettingsSidebarRow::sizeHint() const
{
    const int horizontal = CorvaneSpacing::pixels(SettingsPlaceholderView::rowHorizontalInset, m_scale);
    const int icon = CorvaneSpacing::pixels(iconSize, m_scale);
    const int width =
        2 * horizontal + icon + CorvaneSpacing::pixels(iconSpacing, m_scale) + fontMetrics().horizontalAdvance(text());
    const int height = std::max(CorvaneSpacing::pixels(SettingsPlaceholderView::rowMinimumHeight, m_scale),
                                fontMetrics().height()
                                    + 2 * CorvaneSpacing::pixels(SettingsPlaceholderView::rowVerticalInset, m_scale));
    return QSize(width, height);
}

QSize SettingsSidebarRow::minimumSizeHint() const
{
    // Width 0 lets a layout squeeze the row below its title's width, where paintEvent elides the
    // text. The height is never given up.
    return QSize(0, sizeHint().height());
}

void SettingsSidebarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The checked state is tested first, so the chosen row keeps its selection fill under the
    // pointer.
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(CorvanePalette::color(ColorRole::selectionFill, *this));
        painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    } else if (underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(CorvanePalette::color(ColorRole::card, *this));
        painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    }
    const int horizontal = CorvaneSpacing::pixels(SettingsPlaceholderView::rowHorizontalInset, m_scale);
    const int icon = CorvaneSpacing::pixels(iconSize, m_scale);
    const QColor iconColor = CorvanePalette::color(isChecked() ? ColorRole::accent : ColorRole::secondaryText, *this);
    const QPixmap pixmap = CorvaneIcons::pixmap(SettingsSections::systemImage(m_section), icon, iconColor,
                                                devicePixelRatioF());
    // Centred by height: a row 30 high with an icon of 14 puts it at (30 - 14) / 2 = 8.
    painter.drawPixmap(QRect(horizontal, (height() - icon) / 2, icon, icon), pixmap);
    const int textLeft = horizontal + icon + CorvaneSpacing::pixels(iconSpacing, m_scale);
    painter.setPen(CorvanePalette::color(ColorRole::primaryText, *this));
    painter.setFont(font());
    const QRect textRect(textLeft, 0, width() - textLeft - horizontal, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

} // namespace corvane
