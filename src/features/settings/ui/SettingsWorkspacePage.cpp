/*
 * Shows the workspace's name, role, repository count and errors on one card and lets the name be
 * edited in place. The constructor makes every control once, both forms of the name row included,
 * and wires them to the screen model. Clicks, typing and Return go out as calls on the model; its
 * changed signal then runs refresh, which reads the model again and fills, shows or hides the
 * controls. What refresh needs to know of the previous state it takes from the name field itself,
 * its text and whether it was showing, so no separate copy of the editing state is kept.
 */
#include "features/settings/ui/SettingsWorkspacePage.h"

#include "features/settings/SettingsScreenModel.h"
#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "features/settings/ui/private/SettingsText.h"
#include "features/settings/ui/private/SettingsTextButton.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/SeparatorLine.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// A red line with the warning symbol; a long sentence wraps onto every line
// it needs.
QWidget *warningLine(TextLabel *&text, double scale, QWidget *parent)
{
    // Two widgets go back to the caller: the returned line, to be shown or hidden as a whole with
    // its symbol, and through the reference the label, whose text changes later. Both belong to
    // the parent by Qt's ownership, so the page keeps plain pointers.
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(SettingsWorkspacePage::warningSpacing);
    const int side = CorvaneSpacing::pixels(SettingsWorkspacePage::warningSymbolSize, scale);
    // Aligned to the top, the symbol stays beside the first line when the sentence wraps; centred,
    // it would drift down as the text grows.
    row->addWidget(new SymbolView(SettingsMessageCard::warningSymbol.toString(), side, ColorRole::red, line), 0,
                   Qt::AlignTop);
    text = settingsText::wrapAcross(new TextLabel(QString(), TextStyle::callout, ColorRole::red, scale, line));
    row->addWidget(text, 1);
    return line;
}

} // namespace

SettingsWorkspacePage::SettingsWorkspacePage(SettingsScreenModel &screen, double scale, QWidget *parent)
    : QWidget(parent), m_screen(screen), m_scale(scale)
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(stackSpacing);
    auto *card = new SettingsCard(scale, this);
    card->setObjectName(QStringLiteral("workspaceCard"));
    page->addWidget(card);
    page->addStretch(1);

    // The name row: the label, a gap that grows, then the name and "Edit",
    // or the field and its two buttons.
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(nameRowSpacing);
    nameRow->addWidget(
        new TextLabel(SettingsScreenModel::workspaceLabel, TextStyle::body, ColorRole::secondaryText, scale, card), 0,
        Qt::AlignVCenter);
    nameRow->addSpacerItem(new QSpacerItem(nameRowMinimumGap, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_name = new TextLabel(QString(), TextStyle::body, ColorRole::primaryText, scale, card);
    m_name->setObjectName(QStringLiteral("workspaceName"));
    // Starting from a copy of the label's own font changes the weight alone and keeps the family
    // and scaled size it was built with.
    QFont nameFont = m_name->font();
    nameFont.setWeight(QFont::Medium);
    m_name->setFont(nameFont);
    settingsText::wrapAcross(m_name);
    m_name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The name and the field below both have stretch 1. A layout gives hidden widgets no room, and
    // refresh shows just one of the two, so they take turns in the same place.
    nameRow->addWidget(m_name, 1);

    const QFont buttonFont = CorvaneType::font(TextStyle::body, scale);
    m_edit = new SettingsTextButton(SettingsScreenModel::editTitle, ColorRole::accent,
                                    SettingsTextButton::Frame::borderless, buttonFont, scale, card);
    m_edit->setObjectName(QStringLiteral("editWorkspaceName"));
    connect(m_edit, &QPushButton::clicked, this, [this] { m_screen.beginWorkspaceNameEdit(); });
    nameRow->addWidget(m_edit, 0, Qt::AlignVCenter);

    m_field = new QLineEdit(card);
    m_field->setObjectName(QStringLiteral("workspaceNameField"));
    m_field->setPlaceholderText(SettingsScreenModel::workspaceNamePlaceholder);
    m_field->setFont(buttonFont);
    m_field->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::textFieldHeight, scale));
    // The text keeps off the field's border, as the key fields' does.
    m_field->setTextMargins(CorvaneSpacing::pixels(fieldTextInset, scale), 0,
                            CorvaneSpacing::pixels(fieldTextInset, scale), 0);
    m_field->setMaximumWidth(nameFieldMaximumWidth);
    m_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // textEdited fires for the user's typing but not for setText, so when refresh writes the draft
    // into the field, that text is not sent back to the model as another edit.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_screen.setWorkspaceNameDraft(text); });
    // Return submits even a blank draft, so that the warning says why
    // nothing was sent.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_screen.submitWorkspaceName(); });
    nameRow->addWidget(m_field, 1, Qt::AlignVCenter);

    m_cancel = new SettingsTextButton(SettingsScreenModel::cancelTitle, ColorRole::accent,
                                      SettingsTextButton::Frame::borderless, buttonFont, scale, card);
    m_cancel->setObjectName(QStringLiteral("cancelWorkspaceName"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_screen.cancelWorkspaceNameEdit(); });
    nameRow->addWidget(m_cancel, 0, Qt::AlignVCenter);

    m_save = new ProminentButton(SettingsScreenModel::saveTitle, scale, card);
    m_save->setObjectName(QStringLiteral("saveWorkspaceName"));
    // Inside a dialog, Return can press an auto-default button. With that off, Return in the field
    // submits through returnPressed alone rather than through this button as well.
    m_save->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, [this] { m_screen.submitWorkspaceName(); });
    // While saving, the title is a spinner and "Saving…" over the empty
    // button, which keeps the width of the wider of its two titles.
    m_saveProgress =
        overlayProgress(*m_save, SettingsScreenModel::savingTitle, progressSpacing, CorvaneSpacing::m, scale);
    nameRow->addWidget(m_save, 0, Qt::AlignVCenter);
    card->contentLayout()->addLayout(nameRow);

    m_nameWarning = warningLine(m_nameWarningText, scale, card);
    m_nameWarning->setObjectName(QStringLiteral("workspaceNameWarning"));
    card->addWidget(m_nameWarning);

    m_role = new SettingsValueRow(SettingsScreenModel::roleLabel, QString(), scale, card);
    m_role->setObjectName(QStringLiteral("workspaceRole"));
    card->addWidget(m_role);
    m_repositories = new SettingsValueRow(SettingsScreenModel::repositoriesLabel, QString(), scale, card);
    m_repositories->setObjectName(QStringLiteral("workspaceRepositories"));
    card->addWidget(m_repositories);
    card->addWidget(new SeparatorLine(card));

    m_errorLine = warningLine(m_errorLineText, scale, card);
    m_errorLine->setObjectName(QStringLiteral("workspaceErrorLine"));
    card->addWidget(m_errorLine);

    // Every change: the name, role and errors follow the app model's
    // contexts as well as the page's own state.
    connect(&m_screen, &SettingsScreenModel::changed, this, &SettingsWorkspacePage::refresh);
    // The labels and value rows were made with empty text, so this first pass fills them and
    // settles which controls show before the model has reported any change.
    refresh();
}

QLabel *SettingsWorkspacePage::nameLabel() const
{
    // This and the other accessors defined here turn a pointer to a kit class into its Qt base.
    // That needs the full class, which the header only declares; moving them there would pull in
    // the kit's headers.
    return m_name;
}

QPushButton *SettingsWorkspacePage::editButton() const
{
    return m_edit;
}

QPushButton *SettingsWorkspacePage::cancelButton() const
{
    return m_cancel;
}

QPushButton *SettingsWorkspacePage::saveButton() const
{
    return m_save;
}

QLabel *SettingsWorkspacePage::nameWarningLabel() const
{
    return m_nameWarningText;
}

QLabel *SettingsWorkspacePage::errorLineLabel() const
{
    return m_errorLineText;
}

void SettingsWorkspacePage::refresh()
{
    // Both flags are read once, so the whole pass works from the same answer. It can run at any
    // time and any number of times: each control is set from the model's current state, not
    // toggled.
    const bool editing = m_screen.isEditingWorkspaceName();
    const bool saving = m_screen.isSavingWorkspaceName();
    m_name->setText(m_screen.workspaceNameText());
    m_name->setVisible(!editing);
    m_edit->setVisible(!editing && m_screen.canEditWorkspaceName());

    // Must be worked out before the field's visibility is set below, as it compares the new state
    // with what still shows. The first pass of an edit finds the field hidden and gives true; the
    // pass after each typed letter finds it showing and gives false, so the text is not selected
    // again under the user's hands. Asking relative to the page keeps a page that was shown and
    // then hidden in mid-edit from looking like a new edit.
    const bool startsEditing = editing && !m_field->isVisibleTo(this);
    // Only a change from the model is written back, so typing keeps the
    // cursor where it is.
    if (m_field->text() != m_screen.workspaceNameDraft())
        m_field->setText(m_screen.workspaceNameDraft());
    m_field->setVisible(editing);
    m_cancel->setVisible(editing);
    // Cancel stays in its place but cannot be pressed while the name is being saved.
    m_cancel->setEnabled(!saving);
    m_save->setVisible(editing);
    m_save->setEnabled(m_screen.isWorkspaceNameSaveEnabled());
    m_save->setText(saving ? QString() : SettingsScreenModel::saveTitle);
    m_saveProgress->setVisible(saving);
    if (startsEditing) {
        // Comes after the draft was written, because setText drops any selection. With the old
        // name selected, the first letter typed replaces it.
        m_field->setFocus(Qt::OtherFocusReason);
        m_field->selectAll();
    }

    const std::optional<QString> &warning = m_screen.workspaceNameWarning();
    // Whether a warning exists decides if the line shows, not its text: a warning holding an empty
    // string would still show the symbol. Without one the label is emptied, so no old sentence
    // stays behind in the hidden line.
    m_nameWarningText->setText(warning.value_or(QString()));
    m_nameWarning->setVisible(warning.has_value());

    m_role->setValue(m_screen.workspaceRoleText());
    m_repositories->setValue(m_screen.repositoryCountText());

    const std::optional<QString> error = m_screen.workspaceErrorLine();
    m_errorLineText->setText(error.value_or(QString()));
    m_errorLine->setVisible(error.has_value());
}

} // namespace corvane
