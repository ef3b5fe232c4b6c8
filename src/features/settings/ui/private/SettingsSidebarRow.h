#pragma once

#include "features/settings/SettingsSection.h"

#include <QAbstractButton>

namespace corvane {

// One section in the settings sidebar: its symbol and title in the callout
// style, on the selection fill while it is the chosen one.
class SettingsSidebarRow final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsSidebarRow)

public:
    static constexpr double cornerRadius = 6;
    static constexpr double iconSize = 14;
    static constexpr double iconSpacing = 7;

    SettingsSidebarRow(SettingsSection section, double scale, QWidget *parent = nullptr);

    SettingsSection section() const { return m_section; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SettingsSection m_section;
    double m_scale;
};

} // namespace corvane
