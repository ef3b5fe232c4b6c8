#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace corvane {

class AuthenticationActionButton;
class AuthenticationLinkButton;
class AuthenticationShell;
class AuthenticationTextField;
class ScreenContext;
struct AuthenticationDraft;

// What the sign-in screen asks of the application: the sign-in operations,
// the shared sentence of the last attempt and the web host of the terms and
// privacy pages. The root view fills it in from its model.
struct AuthenticationActions {
    std::function<QCoro::Task<void>(QString email, QString password)> signIn;
    std::function<QCoro::Task<void>(QString email, QString password)> signUp;
    std::function<QCoro::Task<void>()> signInWithGitHub;
    std::function<QCoro::Task<void>(QString email)> sendPasswordReset;
    std::function<void()> clearAuthMessage;
    std::function<std::optional<QString>()> authMessage;
    QUrl webHost;
};

// The screen of a signed-out user: GitHub sign-in, and e-mail sign-in,
// account creation and password reset behind a folded e-mail form, in the
// authentication shell's fixed dark colours. Every operation goes to the
// application model; the screen shows the model's sentences, its own
// checks' sentences, and, when its own error is empty, the model's shared
// authMessage.
//
// The root view replaces this screen while a sign-in runs and makes a new
// one afterwards, so the mode, the typed address and the fold state live in
// an AuthenticationDraft that the root view owns and that outlives every
// screen. The password waits there only while a submission runs: the next
// screen takes it back when the service could not be reached (nothing was
// wrong with it), and drops it otherwise. A request this screen started
// keeps running when the screen goes away and then writes nothing.
//
// The context, whatever the actions reach and the draft must outlive the
// view; the one who holds authMessage calls authMessageDidChange on each
// change. Fixed point sizes; only the text styles follow the context's
// scale. Main thread only.
class AuthenticationView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthenticationView)

public:
    enum class Mode { signIn, createAccount, resetPassword };

    AuthenticationView(ScreenContext &context, AuthenticationActions actions, AuthenticationDraft &draft,
                       QWidget *parent = nullptr);

    Mode mode() const { return m_mode; }
    // A request started by this screen (e-mail or GitHub) is running.
    bool isSubmitting() const { return m_isSubmitting; }
    // The address passes the e-mail check and, outside reset mode, the
    // password passes the password check.
    bool canSubmit() const;
    // What the error line shows: the screen's own error, else the model's
    // authMessage; none when the line is hidden.
    std::optional<QString> shownError() const;

    AuthenticationShell *shell() const { return m_shell; }

    // The shared sentence changed: takes the waiting password back when the
    // service was unreachable and shows the sentence.
    void authMessageDidChange();

private:
    // ---- local actions
    void revealEmailForm();
    void togglePasswordVisibility();
    void emailSubmitted();

    // ---- flows
    void submit();
    void takeBackSubmittedPassword();
    void signInWithGitHub();
    void setMode(Mode mode);
    void returnFromResetSent();
    void resetTransientState();
    // Each awaits one model operation; the view may be gone when it resumes.
    static QCoro::Task<void> runSubmission(QPointer<AuthenticationView> view, AuthenticationActions actions,
                                           Mode mode, QString address, QString password);
    static QCoro::Task<void> runGitHubSignIn(QPointer<AuthenticationView> view,
                                             std::function<QCoro::Task<void>()> signInWithGitHub);
    void finishRequest(std::optional<QString> error, bool resetSent);

    void build();
    QWidget *buildHeader();
    QWidget *buildForm();
    QWidget *buildResetSentPanel();
    // Shows the state: every label, visibility and enabled state.
    void refresh();
    void openTermsLink(const QString &link);

    ScreenContext &m_context;
    const AuthenticationActions m_actions;
    AuthenticationDraft &m_draft;
    double m_textScale;

    Mode m_mode;
    bool m_isSubmitting = false;
    bool m_showPassword = false;
    bool m_emailAuthVisible;
    std::optional<QString> m_errorMessage;
    bool m_resetSent = false;
    // The password of the submission that made way for this screen, until
    // the model says why it failed.
    QString m_submittedPassword;

    AuthenticationShell *m_shell = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_form = nullptr;
    QWidget *m_resetSentPanel = nullptr;
    AuthenticationActionButton *m_gitHubButton = nullptr;
    AuthenticationActionButton *m_continueWithEmailButton = nullptr;
    QWidget *m_divider = nullptr;
    AuthenticationTextField *m_emailField = nullptr;
    AuthenticationTextField *m_passwordField = nullptr;
    QWidget *m_errorLine = nullptr;
    QLabel *m_errorText = nullptr;
    AuthenticationActionButton *m_submitButton = nullptr;
    QWidget *m_footer = nullptr;
    QLabel *m_footerText = nullptr;
    AuthenticationLinkButton *m_footerButton = nullptr;
    QLabel *m_termsNote = nullptr;
    AuthenticationLinkButton *m_forgotPasswordLink = nullptr;
    AuthenticationLinkButton *m_backToSignInLink = nullptr;
};

// What the sign-in screen keeps across its replacements: the root view owns
// one for its lifetime and hands it to each new AuthenticationView, which
// starts from it and writes every change of these fields into it. The
// password is deliberately absent.
struct AuthenticationDraft {
    AuthenticationView::Mode mode = AuthenticationView::Mode::signIn;
    QString email;
    bool emailAuthVisible = false;
    // Only from a submission until the next screen is made.
    QString password;
};

} // namespace corvane
