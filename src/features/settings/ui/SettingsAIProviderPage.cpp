/*
 * Lays out a line of description and then one card per entry of settingsAIProviders, in that
 * list's order. The page handles no model signals itself, since each card follows the model on its
 * own.
 */
#include "features/settings/ui/SettingsAIProviderPage.h"

#include "features/settings/ui/ProviderKeyCard.h"
#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "features/settings/ui/private/SettingsText.h"
#include "ui/kit/TextLabel.h"

#include <QVBoxLayout>

namespace corvane {

SettingsAIProviderPage::SettingsAIProviderPage(SettingsScreenModel &model, double scale, QWidget *parent)
    : QWidget(parent)
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(stackSpacing);

    auto *description = new TextLabel(SettingsScreenModel::aiProviderDescription, TextStyle::body,
                                      ColorRole::secondaryText, scale, this);
    description->setObjectName(QStringLiteral("aiProviderDescription"));
    settingsText::wrapAcross(description);
    page->addWidget(description);

    for (const SettingsAIProvider provider : settingsAIProviders) {
        auto *card = new SettingsCard(scale, this);
        // Qt's parent chain owns the widgets: the page owns the frame and the frame the key card.
        // m_cards holds plain pointers for lookup.
        auto *content = new ProviderKeyCard(model, provider, scale, card);
        card->addWidget(content);
        page->addWidget(card);
        m_cards.append(content);
    }
    page->addStretch(1);
}

// Searches the cards by provider and returns null if none was made for it.
ProviderKeyCard *SettingsAIProviderPage::card(SettingsAIProvider provider) const
{
    for (ProviderKeyCard *card : m_cards) {
        if (card->provider() == provider)
            return card;
    }
    return nullptr;
}

} // namespace corvane
