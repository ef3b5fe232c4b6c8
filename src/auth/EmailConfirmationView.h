#pragma once

#include "platform/MonotonicClock.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QTextEdit;

namespace corvane {

class AuthenticationShell;

// What the confirmation screen asks of the application: sending the e-mail
// again and going back to sign-in. The root view fills it in from its model.
struct EmailConfirmationActions {
    std::function<QCoro::Task<void>(QString email)> resendConfirmationEmail;
    std::function<void()> returnToSignIn;
};

// The screen of a new account that must confirm its e-mail address: says
// where the link went, sends the confirmation again on request and leads
// back to sign-in. Drawn in the authentication shell's fixed dark colours at
// fixed point sizes.
//
// After a sent e-mail, and after a refusal for too many e-mails, the resend
// button waits out a cooldown measured on the injected monotonic clock; a
// one-second timer only redraws the button. Nothing of the screen is
// stored: a new screen starts without cooldown. A resend still running when
// the screen goes away keeps running and then writes nothing.
//
// Whatever the actions reach must outlive the view. Main thread only.
class EmailConfirmationView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmailConfirmationView)

public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr std::chrono::seconds resendCooldown{30};

    // Card and controls, in points (the interface scale does not apply).
    static constexpr int cardSpacing = 20;
    static constexpr int cardPadding = 30;
    static constexpr double cardCornerRadius = 16;
    static constexpr int shadowRadius = 24;
    static constexpr int shadowOffset = 12;
    static constexpr int symbolSize = 40;
    static constexpr int resendLabelMinimumWidth = 140;
    static constexpr int resendLabelMinimumHeight = 28;
    static constexpr int linkSpacing = 16;

    static constexpr QStringView titleText = u"Check your email";
    static constexpr QStringView sentToText = u"We sent a confirmation link to";
    static constexpr QStringView instructionText = u"Open the link to confirm your email and return to Corvane.";
    static constexpr QStringView sentNotice = u"A new verification email is on its way.";
    static constexpr QStringView resendFallback = u"The confirmation email could not be sent. Try again.";
    static constexpr QStringView resendTitle = u"Resend email";
    // Followed by the whole seconds left and "s".
    static constexpr QStringView resendCountdownPrefix = u"Resend email in ";
    static constexpr QStringView useAnotherEmailTitle = u"Use another email";
    static constexpr QStringView backToSignInTitle = u"Back to sign in";

    EmailConfirmationView(EmailConfirmationActions actions, QString email,
                          MonotonicClock clock = systemMonotonicClock(), QWidget *parent = nullptr);
    ~EmailConfirmationView() override;

    const QString &email() const { return m_email; }
    bool isSubmitting() const { return m_isSubmitting; }
    // The green notice of a sent e-mail, and the red error of a failed send.
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // Whole seconds until a resend is allowed at `instant`, rounded up;
    // 0 when none is pending or less than one second is left.
    int secondsUntilResend(TimePoint instant) const;
    int secondsUntilResend() const { return secondsUntilResend(m_clock()); }

    // The one-second redraw runs only while a cooldown is pending.
    bool isTicking() const { return m_tick.isActive(); }

    QAbstractButton *resendButton() const { return m_resendButton; }
    AuthenticationShell *shell() const { return m_shell; }

    // Redraws the resend button for the clock's current time: the
    // one-second timer calls it, and so may anyone who moved the clock.
    void refreshResendButton();

private:
    void resendEmail();
    static QCoro::Task<void> runResend(QPointer<EmailConfirmationView> view,
                                       std::function<QCoro::Task<void>(QString)> resend, QString email);
    void finishResend(const std::exception_ptr &failure);
    void startCooldown();
    void refresh();

    const EmailConfirmationActions m_actions;
    const QString m_email;
    MonotonicClock m_clock;

    bool m_isSubmitting = false;
    std::optional<QString> m_message;
    std::optional<QString> m_errorMessage;
    std::optional<TimePoint> m_resendAvailableAt;

    QTimer m_tick;
    AuthenticationShell *m_shell = nullptr;
    QTextEdit *m_address = nullptr;
    QLabel *m_notice = nullptr;
    QLabel *m_error = nullptr;
    QAbstractButton *m_resendButton = nullptr;
};

} // namespace corvane
