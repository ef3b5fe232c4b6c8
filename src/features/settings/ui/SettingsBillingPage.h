#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

class ProminentButton;
class SettingsCard;
class SettingsMessageCard;
class SettingsScreenModel;
class TextLabel;

// The "Billing & plan" page: the warning card with its Retry while the page
// has a warning, the plan card (the offer, the renewal date and one button:
// subscribe or manage the subscription) and, when the plan carries them,
// the cloud hours left. Every text and flag follows the screen model as it
// changes; the buttons only call it. The model must outlive the page (the
// settings screen owns both).
class SettingsBillingPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsBillingPage)

public:
    // Points, fixed.
    static constexpr int stackSpacing = 14;
    static constexpr int textSpacing = 4;

    SettingsBillingPage(SettingsScreenModel &model, double scale, QWidget *parent = nullptr);

    SettingsMessageCard *warningCard() const { return m_warning; }
    SettingsCard *planCard() const { return m_planCard; }
    SettingsCard *cloudHoursCard() const { return m_cloudHoursCard; }
    QWidget *planProgress() const { return m_progress; }
    QWidget *planContent() const { return m_planContent; }
    QLabel *renewalLabel() const;
    QLabel *remainingLabel() const;
    QPushButton *actionButton() const;

private:
    void refresh();

    SettingsScreenModel &m_model;
    SettingsMessageCard *m_warning = nullptr;
    SettingsCard *m_planCard = nullptr;
    QWidget *m_progress = nullptr;
    QWidget *m_planContent = nullptr;
    TextLabel *m_renewal = nullptr;
    ProminentButton *m_action = nullptr;
    SettingsCard *m_cloudHoursCard = nullptr;
    TextLabel *m_remaining = nullptr;
};

} // namespace corvane
