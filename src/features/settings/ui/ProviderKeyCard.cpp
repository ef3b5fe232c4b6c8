/*
 * Builds the card for one provider's key and mirrors the screen model's state into it. The
 * constructor makes the widgets once and wires the field and the two buttons to calls on the
 * model; none of those handlers changes a widget itself. The model answers with change signals,
 * and refresh then copies the provider's state into the labels, the field and the buttons. The
 * typed key, the saving flag and the warning live in the model, while the card itself remembers
 * whether the focus must go back to the field after a save.
 */
#include "features/settings/ui/ProviderKeyCard.h"

#include "features/settings/ui/private/SettingsText.h"
#include "features/settings/ui/private/SettingsTextButton.h"
#include "ui/kit/BrandImages.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace corvane {

namespace {

QFont captionFont(double scale, QFont::Weight weight = QFont::Normal)
{
    return CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::caption), weight, scale);
}

// The card's mark: OpenAI's own, else a symbol in the title3 size centred
// in a column as wide as the mark.
QWidget *makeIcon(SettingsAIProvider provider, double scale, QWidget *parent)
{
    // Both branches take the same scaled width, so the titles beside the mark start at the same x
    // on the cards of different providers.
    const int side = CorvaneSpacing::pixels(ProviderKeyCard::iconSize, scale);
    if (provider == SettingsAIProvider::openAI)
        return new OpenAIChatGPTMarkView(side, parent);
    auto *column = new QWidget(parent);
    column->setFixedWidth(side);
    auto *layout = new QHBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString symbol = provider == SettingsAIProvider::openRouter ? ProviderKeyCard::openRouterSymbol.toString()
                                                                      : ProviderKeyCard::providerSymbol.toString();
    // QFont::pixelSize() answers -1 for a font set in points, so this relies on title3 being set
    // in pixels.
    auto *view = new SymbolView(symbol, settingsText::title3(scale).pixelSize(), ColorRole::primaryText, column);
    view->setObjectName(QStringLiteral("providerSymbol"));
    layout->addWidget(view, 0, Qt::AlignCenter);
    return column;
}

} // namespace

ProviderKeyCard::ProviderKeyCard(SettingsScreenModel &model, SettingsAIProvider provider, double scale,
                                 QWidget *parent)
    : QWidget(parent), m_model(model), m_provider(provider)
{
    const SettingsAIProviderTexts &texts = SettingsScreenModel::aiProviderTexts(provider);
    // The card holds the focus while its controls are disabled for a save.
    setFocusPolicy(Qt::ClickFocus);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(stackSpacing);

    auto *header = new QHBoxLayout;
    header->setSpacing(headerSpacing);
    header->addWidget(makeIcon(provider, scale, this), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(textSpacing);
    m_title = new TextLabel(texts.title, TextStyle::body, ColorRole::primaryText, scale, this);
    m_title->setObjectName(QStringLiteral("providerTitle"));
    m_title->setFont(settingsText::headline(scale));
    titles->addWidget(m_title);
    auto *description = new TextLabel(texts.description, TextStyle::caption, ColorRole::secondaryText, scale, this);
    description->setObjectName(QStringLiteral("providerDescription"));
    settingsText::wrapAcross(description);
    titles->addWidget(description);
    header->addLayout(titles, 1);
    m_status = new TextLabel(QString(), TextStyle::caption, ColorRole::secondaryText, scale, this);
    m_status->setObjectName(QStringLiteral("providerStatus"));
    m_status->setFont(captionFont(scale, QFont::DemiBold));
    header->addWidget(m_status, 0, Qt::AlignTop);
    stack->addLayout(header);

    m_savedKey = new TextLabel(QString(), TextStyle::caption, ColorRole::secondaryText, scale, this);
    m_savedKey->setObjectName(QStringLiteral("providerSavedKey"));
    stack->addWidget(m_savedKey);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("providerKeyField"));
    // Masked, and Qt then offers no copy or cut of it either.
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setFont(CorvaneType::font(TextStyle::body, scale));
    m_field->setMinimumHeight(CorvaneSpacing::pixels(fieldHeight, scale));
    m_field->setTextMargins(CorvaneSpacing::pixels(fieldTextInset, scale), 0,
                            CorvaneSpacing::pixels(fieldTextInset, scale), 0);
    m_field->setClearButtonEnabled(false);
    // textEdited comes from the user's edits and not from setText(), so what refresh writes into
    // the field is not sent back to the model.
    connect(m_field, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setAIProviderKey(m_provider, text); });
    stack->addWidget(m_field);

    auto *buttons = new QHBoxLayout;
    m_primary = new ProminentButton(QString(), scale, this);
    m_primary->setObjectName(QStringLiteral("providerPrimary"));
    // In a dialog an auto-default button is pressed by Return; this one is left to explicit
    // presses.
    m_primary->setAutoDefault(false);
    // One width whichever of its three titles it reads.
    int widest = 0;
    // Each title is set in turn just to measure it: hints of 90, 130 and 120 pixels would give a
    // minimum width of 130. The last title stays on the button until refresh, at the end of the
    // constructor, sets the real one.
    for (const QString &title : {SettingsScreenModel::savingTitle, SettingsScreenModel::replaceKeyTitle,
                                 SettingsScreenModel::connectKeyTitle}) {
        m_primary->setText(title);
        widest = std::max(widest, m_primary->sizeHint().width());
    }
    m_primary->setMinimumWidth(widest);
    connect(m_primary, &QPushButton::clicked, this, [this] { m_model.saveAIProviderKey(m_provider); });
    buttons->addWidget(m_primary);
    m_remove = new SettingsTextButton(SettingsScreenModel::removeKeyTitle, ColorRole::red,
                                      SettingsTextButton::Frame::bordered, CorvaneType::font(TextStyle::body, scale),
                                      scale, this);
    m_remove->setObjectName(QStringLiteral("providerRemove"));
    connect(m_remove, &QPushButton::clicked, this, [this] { m_model.removeAIProviderKey(m_provider); });
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    stack->addLayout(buttons);

    // For the other providers m_progress stays null, which is why the connection below and refresh
    // test it before use.
    if (provider == SettingsAIProvider::openAI) {
        m_progress = new QWidget(this);
        m_progress->setObjectName(QStringLiteral("providerProgress"));
        auto *row = new QHBoxLayout(m_progress);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, scale));
        row->addWidget(new Spinner(CorvaneSpacing::pixels(Spinner::smallSize, scale), m_progress));
        row->addWidget(new TextLabel(SettingsScreenModel::checkingConnectionText, TextStyle::caption,
                                     ColorRole::secondaryText, scale, m_progress));
        row->addStretch(1);
        stack->addWidget(m_progress);
    }

    m_message = new TextLabel(QString(), TextStyle::caption, ColorRole::red, scale, this);
    m_message->setObjectName(QStringLiteral("providerMessage"));
    settingsText::wrapAcross(m_message);
    stack->addWidget(m_message);

    // The signal names the provider that changed, and a card ignores the changes of the others.
    // With the card as the receiver, the connection ends when the card is destroyed.
    connect(&m_model, &SettingsScreenModel::aiProviderStateChanged, this, [this](SettingsAIProvider changed) {
        if (changed == m_provider)
            refresh();
    });
    if (m_progress)
        connect(&m_model, &SettingsScreenModel::openAIConnectionLoadStateChanged, this, &ProviderKeyCard::refresh);
    refresh();
}

// Copies the whole state over, so it can be called at any time and repeated without harm. The
// order matters around a save: the focus leaves the field and buttons before they are disabled,
// and it goes back at the very end, once the field is enabled again, because a disabled widget
// can't take the focus.
void ProviderKeyCard::refresh()
{
    const SettingsAIProviderState &state = m_model.aiProviderState(m_provider);
    const bool connected = state.isConnected();
    m_status->setText(m_model.aiProviderStatusText(m_provider));
    m_status->setColorRole(connected ? ColorRole::green : ColorRole::secondaryText);

    const std::optional<QString> savedKey = m_model.aiProviderSavedKeyLine(m_provider);
    // Hidden as well as emptied: a hidden label takes no room in the layout, so its share of the
    // stack's spacing goes too.
    m_savedKey->setVisible(savedKey.has_value());
    m_savedKey->setText(savedKey.value_or(QString()));

    // Only a change from the model (a save empties the key) is written
    // back, so typing keeps its cursor.
    if (m_field->text() != state.key)
        m_field->setText(state.key);
    m_field->setPlaceholderText(m_model.aiProviderPlaceholder(m_provider));
    // A disabled control hands the focus on to the next card, and the page
    // scrolls to it: while the key saves the card keeps the focus itself,
    // and gives it back to the field afterwards.
    const QWidget *focused = QApplication::focusWidget();
    // A widget is not its own ancestor, so once the card has the focus, further refreshes during
    // the same save skip this block and the flag stays set. Focus that is outside the card when
    // the save starts is left where it is.
    if (state.isSaving && focused && isAncestorOf(focused)) {
        m_refocusAfterSave = true;
        setFocus(Qt::OtherFocusReason);
    }
    m_field->setEnabled(!state.isSaving);

    m_primary->setText(m_model.aiProviderPrimaryTitle(m_provider));
    m_primary->setEnabled(m_model.isAIProviderPrimaryEnabled(m_provider));
    m_remove->setVisible(m_model.showsAIProviderRemove(m_provider));
    m_remove->setEnabled(!state.isSaving);

    if (m_progress)
        m_progress->setVisible(m_model.showsOpenAIConnectionProgress());
    m_message->setVisible(state.warning.has_value());
    m_message->setText(state.warning.value_or(QString()));

    // The field gets the focus even if a button had it before the save. If the user has moved on
    // to another control meanwhile, hasFocus() is false and the focus stays there; the flag is
    // cleared either way, so that a later refresh can't pull it back.
    if (!state.isSaving && m_refocusAfterSave) {
        m_refocusAfterSave = false;
        if (hasFocus())
            m_field->setFocus(Qt::OtherFocusReason);
    }
}

// This getter and the ones below are defined here because the header just forward declares the
// label and button classes, and turning their pointers into QLabel or QPushButton needs the full
// types.
QLabel *ProviderKeyCard::titleLabel() const
{
    return m_title;
}

QLabel *ProviderKeyCard::statusLabel() const
{
    return m_status;
}

QLabel *ProviderKeyCard::savedKeyLabel() const
{
    return m_savedKey;
}

QPushButton *ProviderKeyCard::primaryButton() const
{
    return m_primary;
}

QPushButton *ProviderKeyCard::removeButton() const
{
    return m_remove;
}

QLabel *ProviderKeyCard::messageLabel() const
{
    return m_message;
}

} // namespace corvane
