#pragma once

#include "features/settings/ui/SettingsEnvironment.h"
#include "records/CorvaneAppearance.h"

#include <QStringView>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace corvane {

class SegmentedPicker;

// The Appearance page of the settings screen: the colour scheme of every
// window (System, Light, Dark) and the interface scale, each in its card.
// Both take effect at once: the scheme through AppearancePreference, the
// scale through the application's zoom operations, whose factor the
// percentage follows however it changes (its owner calls showZoom). Nothing
// here loads or can fail. The defaults must outlive the page.
class SettingsAppearancePage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsAppearancePage)

public:
    static constexpr QStringView appearanceTitle = u"Appearance";
    static constexpr QStringView appearanceDescription = u"Choose how Corvane appears across all windows.";
    static constexpr QStringView appearanceHint = u"Applies your appearance preference throughout Corvane.";
    static constexpr QStringView scaleTitle = u"Interface scale";
    static constexpr QStringView scaleDescription = u"Adjust the size of text and interface elements.";
    static constexpr QStringView decreaseLabel = u"Decrease interface scale";
    static constexpr QStringView increaseLabel = u"Increase interface scale";
    static constexpr QStringView resetTitle = u"Reset";
    static constexpr double cardSpacing = 18;      // scaled
    static constexpr int percentageMinimumWidth = 55;

    SettingsAppearancePage(SettingsAppearanceActions actions, double scale, QWidget *parent = nullptr);

    // The whole percent of a zoom factor; the factor is taken to its two
    // decimals first, so 1.15 (stored a hair below) reads 115.
    static int percentage(double zoom);
    static QString percentageText(double zoom);

    SegmentedPicker *appearancePicker() const { return m_picker; }
    QLabel *percentageLabel() const { return m_percentage; }
    QAbstractButton *decreaseButton() const { return m_decrease; }
    QAbstractButton *increaseButton() const { return m_increase; }
    QAbstractButton *resetButton() const { return m_reset; }

    // Shows the current interface scale.
    void showZoom();

private:
    void showAppearance();

    const SettingsAppearanceActions m_actions;
    SegmentedPicker *m_picker = nullptr;
    QLabel *m_percentage = nullptr;
    QAbstractButton *m_decrease = nullptr;
    QAbstractButton *m_increase = nullptr;
    QAbstractButton *m_reset = nullptr;
};

} // namespace corvane
