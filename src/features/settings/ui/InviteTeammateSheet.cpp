/*
 * Takes an address from the field to the injected action and turns the outcome into either a
 * closed sheet or a shown sentence. submit() trims and checks the text, locks the sheet and starts
 * sendInvitation() detached; that coroutine awaits the action and comes back through setError()
 * and setSubmitting(), or through accept(). m_submitting is the lock that submit(), reject() and
 * updateSendEnabled() consult, and m_error decides the error line and the upgrade link. The
 * coroutine may outlive the sheet, so it holds its own copies and a guarded pointer.
 */
#include "features/settings/ui/InviteTeammateSheet.h"

#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "features/settings/ui/private/SettingsText.h"
#include "features/settings/ui/private/SettingsTextButton.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/TextLabel.h"
#include "ui/widgets/ScreenActions.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace corvane {

namespace {

const Logger &sheetLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("settings"));
    return instance;
}

} // namespace

InviteTeammateSheet::InviteTeammateSheet(InviteAction onInvite, std::function<void()> onUpgrade, double scale,
                                         QWidget *parent)
    : QDialog(parent), m_onInvite(std::move(onInvite)), m_onUpgrade(std::move(onUpgrade)), m_scale(scale)
{
    setWindowTitle(titleText.toString());
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("inviteTeammateSheet"));
    const int sheetWidth = CorvaneSpacing::pixels(fixedWidth, m_scale);
    const int inset = CorvaneSpacing::pixels(padding, m_scale);
    setFixedWidth(sheetWidth);

    auto *title = new TextLabel(titleText.toString(), TextStyle::title2, ColorRole::primaryText, m_scale, this);
    title->setObjectName(QStringLiteral("inviteTitle"));
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);

    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("closeInvitation"));
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setIcon(CorvaneIcons::icon(closeSymbol, ColorRole::secondaryText));
    const int symbol = CorvaneSpacing::pixels(closeSymbolSize, m_scale);
    m_close->setIconSize(QSize(symbol, symbol));
    const int side = CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, m_scale);
    m_close->setFixedSize(side, side);
    m_close->setAccessibleName(closeAccessibleName.toString());
    m_close->setToolTip(closeAccessibleName.toString());
    connect(m_close, &QToolButton::clicked, this, &InviteTeammateSheet::reject);

    auto *header = new QHBoxLayout;
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_close, 0, Qt::AlignVCenter);

    auto *explanation = settingsText::wrapAcross(
        new TextLabel(explanationText.toString(), TextStyle::body, ColorRole::secondaryText, m_scale, this));
    explanation->setObjectName(QStringLiteral("inviteExplanation"));

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("inviteEmail"));
    m_field->setPlaceholderText(emailPlaceholder.toString());
    m_field->setFont(CorvaneType::font(TextStyle::body, m_scale));
    m_field->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::textFieldHeight, m_scale));
    // The text keeps off the field's border, as the key fields' does.
    m_field->setTextMargins(CorvaneSpacing::pixels(fieldTextInset, m_scale), 0,
                            CorvaneSpacing::pixels(fieldTextInset, m_scale), 0);
    // updateSendEnabled() uses m_send, which is created further down, so nothing may change the
    // field's text before then.
    connect(m_field, &QLineEdit::textChanged, this, &InviteTeammateSheet::updateSendEnabled);
    connect(m_field, &QLineEdit::returnPressed, this, &InviteTeammateSheet::submit);

    m_errorText = settingsText::wrapAcross(new TextLabel(QString(), TextStyle::callout, ColorRole::red, m_scale, this));
    m_errorText->setObjectName(QStringLiteral("inviteError"));
    // Hidden widgets take no room in the layout, so the sheet opens without space for an error and
    // grows when setError() shows one.
    m_errorText->hide();
    m_upgrade = new SettingsTextButton(subscribeTitle.toString(), ColorRole::accent,
                                       SettingsTextButton::Frame::borderless, CorvaneType::font(TextStyle::body, m_scale),
                                       m_scale, this);
    m_upgrade->setObjectName(QStringLiteral("inviteUpgrade"));
    m_upgrade->hide();
    connect(m_upgrade, &QPushButton::clicked, this, [this] {
        if (m_onUpgrade)
            m_onUpgrade();
    });
    auto *link = new QHBoxLayout;
    link->addWidget(m_upgrade);
    link->addStretch(1);

    m_cancel = new QPushButton(cancelTitle.toString(), this);
    m_cancel->setObjectName(QStringLiteral("cancelInvitation"));
    m_cancel->setFont(CorvaneType::font(TextStyle::body, m_scale));
    m_cancel->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, m_scale));
    // QDialog makes its push buttons auto-default, and Return in the field would then press one of
    // them in addition to emitting returnPressed.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &InviteTeammateSheet::reject);

    m_send = new ProminentButton(sendTitle.toString(), m_scale, this);
    m_send->setObjectName(QStringLiteral("sendInvitation"));
    m_send->setAutoDefault(false);
    connect(m_send, &QPushButton::clicked, this, &InviteTeammateSheet::submit);
    // While sending, the title is a spinner and "Sending…" over the empty
    // button, which keeps the width of the wider of its two titles.
    m_progress = overlayProgress(*m_send, sendingTitle.toString(), CorvaneSpacing::pixels(progressSpacing, m_scale),
                                 CorvaneSpacing::l, m_scale);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    footer->addWidget(m_cancel, 0, Qt::AlignVCenter);
    footer->addWidget(m_send, 0, Qt::AlignVCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(CorvaneSpacing::pixels(spacing, m_scale));
    layout->addLayout(header);
    layout->addWidget(explanation);
    layout->addWidget(m_field);
    layout->addWidget(m_errorText);
    layout->addLayout(link);
    layout->addLayout(footer);
    updateSendEnabled();
    fitHeight();
    // The sheet opens in its address, not on the "×" before it: an address
    // typed at once lands there and Return sends it.
    m_field->setFocus(Qt::OtherFocusReason);
}

InviteTeammateSheet::~InviteTeammateSheet() = default;

QString InviteTeammateSheet::email() const
{
    return m_field->text();
}

bool InviteTeammateSheet::showsUpgradeLink() const
{
    // Looks for the sentence inside the message, so text around it does no harm, but a change in
    // its wording or case hides the link. Without an error the answer is false.
    return m_error && m_error->contains(memberLimitSentence, Qt::CaseSensitive);
}

QPushButton *InviteTeammateSheet::sendButton() const
{
    return m_send;
}

QLabel *InviteTeammateSheet::errorLabel() const
{
    return m_errorText;
}

QPushButton *InviteTeammateSheet::upgradeLink() const
{
    return m_upgrade;
}

void InviteTeammateSheet::submit()
{
    // Three typed spaces trim to nothing and send nothing. The check repeats what the send
    // button's enabled state says, because Return in the field calls this without regard to the
    // button.
    const QString address = m_field->text().trimmed();
    if (address.isEmpty() || m_submitting)
        return;
    // The lock and the cleared error come before the start because a QCoro task runs at once up to
    // its first suspension: an action that failed immediately would otherwise have its message
    // wiped and leave the sheet locked.
    setSubmitting(true);
    setError(std::nullopt);
    startDetached(sendInvitation(QPointer<InviteTeammateSheet>(this), m_onInvite, address),
                  QStringLiteral("InviteTeammateSheet.sendInvitation"), sheetLogger());
}

// QDialog sends both Escape and the window's close button here, so this one check covers them
// along with the sheet's own two buttons.
void InviteTeammateSheet::reject()
{
    if (m_submitting)
        return;
    QDialog::reject();
}

QCoro::Task<void> InviteTeammateSheet::sendInvitation(QPointer<InviteTeammateSheet> sheet, InviteAction onInvite,
                                                      QString email)
{
    // Starts as a failure, so a sheet given no action reports that the invitation was not sent
    // instead of closing as if it had been.
    std::optional<QString> failure = inviteFailed.toString();
    // The closure lives in this coroutine's frame for the whole wait, which an action written as a
    // capturing coroutine lambda relies on.
    if (onInvite)
        failure = co_await actionFailure(onInvite(std::move(email)), inviteFailed.toString());
    // The sheet may have been deleted during the wait. Nothing suspends after this check, so it
    // holds for the rest of the function.
    if (!sheet)
        co_return;
    if (!failure) {
        // The sheet's state ends with it: it closes still "Sending…".
        sheet->m_submitting = false;
        sheet->accept();
        co_return;
    }
    sheet->setError(failure);
    // The field keeps its text, so unlocking also enables the send button for another try, unless
    // the user has cleared the address meanwhile.
    sheet->setSubmitting(false);
}

void InviteTeammateSheet::setSubmitting(bool submitting)
{
    if (m_submitting == submitting)
        return;
    m_submitting = submitting;
    m_close->setEnabled(!submitting);
    m_cancel->setEnabled(!submitting);
    m_send->setText(submitting ? QString() : sendTitle.toString());
    m_progress->setVisible(submitting);
    // The field itself stays editable while sending. Typing there cannot enable the button, as the
    // lock is part of the test, and does not alter the address already handed over.
    updateSendEnabled();
}

void InviteTeammateSheet::setError(std::optional<QString> message)
{
    if (m_error == message)
        return;
    m_error = std::move(message);
    m_errorText->setText(m_error.value_or(QString()));
    m_errorText->setVisible(m_error.has_value());
    // Reads m_error, so it has to follow the assignment above; fitHeight() comes last to measure
    // what is now visible.
    m_upgrade->setVisible(showsUpgradeLink());
    fitHeight();
}

void InviteTeammateSheet::updateSendEnabled()
{
    m_send->setEnabled(!m_submitting && !m_field->text().trimmed().isEmpty());
}

void InviteTeammateSheet::fitHeight()
{
    // The width is fixed; the height follows the content, error line included.
    fitHeightToWidth(*this, CorvaneSpacing::pixels(fixedWidth, m_scale));
}

} // namespace corvane
