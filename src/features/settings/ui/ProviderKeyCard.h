#pragma once

#include "features/settings/SettingsScreenModel.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class ProminentButton;
class SettingsTextButton;
class TextLabel;

// One cloud model provider's key on the AI Provider page: its mark, name,
// description and status; the hint of the stored key; a masked field for a
// new key; "Connect key" or "Replace key" and, on a connected card,
// "Remove"; OpenAI's "Checking connection…" while its first load runs; and
// the card's message in red. The field's text is the screen model's key of
// the provider: typing writes it, and the model's value (emptied after a
// save) is shown back. The model must outlive the card.
class ProviderKeyCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProviderKeyCard)

public:
    // Points; the scaled ones are multiplied by the interface scale.
    static constexpr double iconSize = 20;  // scaled
    static constexpr int stackSpacing = 12;
    static constexpr int headerSpacing = 12;
    static constexpr int textSpacing = 4;
    static constexpr double fieldHeight = 32;  // scaled
    static constexpr double fieldTextInset = 6; // scaled
    // The OpenRouter card's mark, and the other four cards'.
    static constexpr QStringView openRouterSymbol = u"arrow.triangle.branch";
    static constexpr QStringView providerSymbol = u"sparkles";

    ProviderKeyCard(SettingsScreenModel &model, SettingsAIProvider provider, double scale, QWidget *parent = nullptr);

    SettingsAIProvider provider() const { return m_provider; }
    QLabel *titleLabel() const;
    QLabel *statusLabel() const;
    QLabel *savedKeyLabel() const;
    QLineEdit *keyField() const { return m_field; }
    QPushButton *primaryButton() const;
    QPushButton *removeButton() const;
    QWidget *progress() const { return m_progress; }
    QLabel *messageLabel() const;

private:
    void refresh();

    SettingsScreenModel &m_model;
    SettingsAIProvider m_provider;
    TextLabel *m_title = nullptr;
    TextLabel *m_status = nullptr;
    TextLabel *m_savedKey = nullptr;
    QLineEdit *m_field = nullptr;
    bool m_refocusAfterSave = false;
    ProminentButton *m_primary = nullptr;
    SettingsTextButton *m_remove = nullptr;
    QWidget *m_progress = nullptr;
    TextLabel *m_message = nullptr;
};

} // namespace corvane
