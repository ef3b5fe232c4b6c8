#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace corvane {

class ProminentButton;
class SettingsTextButton;
class TextLabel;

// The window-modal sheet in which the user invites a person to the current
// workspace by e-mail address. It sends nothing itself: `onInvite` does,
// with the address trimmed (the field keeps it as typed), and the sheet
// closes when it succeeds or shows the failure's sentence and stays open.
// Only a sentence naming the free workspaces' member limit brings the link
// to the subscription, which calls `onUpgrade` (the screen closes this sheet
// and opens the upgrade sheet).
//
// One invitation at a time: while one is sent, the send button reads
// "Sending…", and it, Close, Cancel and Escape do nothing; nothing cancels
// it. No button answers Return or Escape of its own accord: Return in the
// field submits. An invitation that ends after the sheet is gone writes
// nothing.
class InviteTeammateSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InviteTeammateSheet)

public:
    using InviteAction = std::function<QCoro::Task<void>(QString email)>;

    static constexpr QStringView titleText = u"Invite member";
    static constexpr QStringView explanationText = u"They\u2019ll receive a secure invitation link for this workspace.";
    static constexpr QStringView emailPlaceholder = u"teammate@company.com";
    static constexpr QStringView memberLimitSentence = u"Free workspaces support up to 1 member.";
    static constexpr QStringView subscribeTitle = u"Subscribe to Corvane Cloud";
    static constexpr QStringView cancelTitle = u"Cancel";
    static constexpr QStringView sendTitle = u"Send invitation";
    static constexpr QStringView sendingTitle = u"Sending…";
    static constexpr QStringView closeAccessibleName = u"Close invitation";
    static constexpr QStringView closeSymbol = u"xmark";
    static constexpr QStringView inviteFailed = u"The invitation could not be sent. Try again.";

    // Points, scaled.
    static constexpr double fixedWidth = 440;
    static constexpr double padding = 24;
    static constexpr double spacing = 16;
    static constexpr double progressSpacing = 6;
    static constexpr double closeSymbolSize = 12;
    static constexpr double fieldTextInset = 6;

    InviteTeammateSheet(InviteAction onInvite, std::function<void()> onUpgrade, double scale,
                        QWidget *parent = nullptr);
    ~InviteTeammateSheet() override;

    // The field's text as typed.
    QString email() const;
    const std::optional<QString> &errorMessage() const { return m_error; }
    bool isSubmitting() const { return m_submitting; }
    // Whether the failure's sentence brings the subscription link.
    bool showsUpgradeLink() const;

    // The send button's and Return's action: sends the trimmed address
    // unless it is blank or an invitation is already being sent.
    void submit();
    // Refused while an invitation is being sent.
    void reject() override;

    QLineEdit *emailField() const { return m_field; }
    QToolButton *closeButton() const { return m_close; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *sendButton() const;
    // The spinner and "Sending…" inside the send button.
    QWidget *sendProgress() const { return m_progress; }
    QLabel *errorLabel() const;
    QPushButton *upgradeLink() const;

private:
    static QCoro::Task<void> sendInvitation(QPointer<InviteTeammateSheet> sheet, InviteAction onInvite,
                                            QString email);

    void setSubmitting(bool submitting);
    void setError(std::optional<QString> message);
    void updateSendEnabled();
    void fitHeight();

    InviteAction m_onInvite;
    std::function<void()> m_onUpgrade;
    double m_scale;
    bool m_submitting = false;
    std::optional<QString> m_error;
    QToolButton *m_close = nullptr;
    QLineEdit *m_field = nullptr;
    TextLabel *m_errorText = nullptr;
    SettingsTextButton *m_upgrade = nullptr;
    QPushButton *m_cancel = nullptr;
    ProminentButton *m_send = nullptr;
    QWidget *m_progress = nullptr;
};

} // namespace corvane
