#pragma once

#include "app/ui/RootDestination.h"

#include <QAbstractButton>

namespace corvane {

// One destination in the sidebar: its title, semibold when selected, on a
// rounded accent tint; the Tasks row can carry an orange count. Dimmed rows
// stay clickable. Assistive technology reads "Selected" as the row's value
// (its accessible description) when it is the selected one.
class SidebarRow final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarRow)

public:
    static constexpr double cornerRadius = 7;
    static constexpr double horizontalPadding = 8;
    static constexpr double verticalPadding = 6;
    static constexpr double selectedFillOpacity = 0.11;

    SidebarRow(RootDestination destination, double scale, QWidget *parent = nullptr);

    RootDestination destination() const { return m_destination; }

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    double rowOpacity() const { return m_opacity; }
    void setRowOpacity(double opacity);
    // Empty: no badge.
    QString badgeText() const { return m_badge; }
    void setBadgeText(const QString &text);
    QString accessibleValue() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont titleFont() const;
    QFont badgeFont() const;
    QSize badgeSize() const;

    RootDestination m_destination;
    double m_scale;
    bool m_selected = false;
    double m_opacity = 1.0;
    QString m_badge;
};

} // namespace corvane
