#pragma once

#include "features/settings/SettingsScreenModel.h"

#include <QWidget>

namespace corvane {

class ProviderKeyCard;

// The AI Provider page: one line on what the keys are for, then a card for
// each of the six providers' keys in the screen model's order. The page
// keeps nothing itself; each card follows its provider's state. The model
// must outlive the page (the settings screen owns both).
class SettingsAIProviderPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsAIProviderPage)

public:
    // Points, fixed.
    static constexpr int stackSpacing = 14;

    SettingsAIProviderPage(SettingsScreenModel &model, double scale, QWidget *parent = nullptr);

    ProviderKeyCard *card(SettingsAIProvider provider) const;

private:
    QList<ProviderKeyCard *> m_cards;
};

} // namespace corvane
