/*
 * Shows the sign-in, account creation and password reset screen and runs the requests behind it.
 * The widgets are built once; after that refresh derives texts, visibility and enabled states from
 * the mode, the unfolded flag, the running flag, the error and the reset-sent flag, so code that
 * changes one of these calls refresh afterwards. Submitting checks the entries, marks the view as
 * busy and starts a coroutine that reports back through finishRequest. The draft is shared with
 * the owner and carries mode, address and password over to a view made later. Calls into the
 * actions can destroy this view, so a QPointer is checked before members are used again.
 */
#include "auth/AuthenticationView.h"

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "auth/AuthenticationBrandMark.h"
#include "auth/AuthenticationFields.h"
#include "auth/AuthenticationPalette.h"
#include "auth/AuthenticationShell.h"
#include "core/NativeAuth.h"
#include "platform/Text.h"
#include "platform/UrlOpener.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneType.h"
#include "ui/widgets/ScreenActions.h"
#include "ui/widgets/ScreenContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace corvane {

namespace {

using Mode = AuthenticationView::Mode;

// ---- sentences and titles
const QString requestFallback = QStringLiteral("That request could not be completed. Try again.");
// Also shown when no GitHub action was supplied at all, see runGitHubSignIn.
const QString gitHubFallback = QStringLiteral("GitHub sign-in could not be completed. Start again to continue.");
const QString continueWithGitHubTitle = QStringLiteral("Continue with GitHub");
const QString openingGitHubTitle = QStringLiteral("Opening GitHub…");
const QString continueWithEmailTitle = QStringLiteral("Continue with email");
const QString dividerText = QStringLiteral("or continue with email");
const QString emailPlaceholder = QStringLiteral("Email");
const QString emailAccessibleName = QStringLiteral("Email address");
const QString passwordPlaceholder = QStringLiteral("Password");
const QString newToCorvaneText = QStringLiteral("New to Corvane?");
const QString createAnAccountTitle = QStringLiteral("Create an account");
const QString alreadyHaveAnAccountText = QStringLiteral("Already have an account?");
const QString signInTitle = QStringLiteral("Sign in");
const QString forgotPasswordTitle = QStringLiteral("Forgot password?");
const QString backToSignInTitle = QStringLiteral("Back to sign in");
const QString checkYourEmailTitle = QStringLiteral("Check your email");
// Worded conditionally, so the screen does not tell whether the address has an account.
const QString resetSentMessage =
    QStringLiteral("If an account exists for this address, we sent a password reset link.");
// The app's own text with its two links; the only rich text of the screen.
const QString termsNoteMarkup =
    QStringLiteral("By continuing, you agree to our <a href=\"terms\" %1>Terms of Service</a> "
                   "and acknowledge our <a href=\"privacy\" %1>Privacy Policy</a>.");
// These two must match the href values in the markup above; openTermsLink compares against them.
// They are tokens, not addresses.
const QString termsLink = QStringLiteral("terms");
const QString privacyLink = QStringLiteral("privacy");

struct ModeTexts {
    QString title;
    QString subtitle;
    QString submit;
};

// The empty subtitle of createAccount makes refresh hide that label instead of leaving a gap. The
// return after the switch covers a value outside the enumeration.
ModeTexts textsOf(Mode mode)
{
    switch (mode) {
    case Mode::signIn:
        return {QStringLiteral("Welcome back"), QStringLiteral("Sign in to continue to Corvane."),
                QStringLiteral("Sign in")};
    case Mode::createAccount:
        return {QStringLiteral("Create your account"), QString(), QStringLiteral("Create account")};
    case Mode::resetPassword:
        return {QStringLiteral("Reset your password"), QStringLiteral("Enter your email and we’ll send a reset link."),
                QStringLiteral("Send reset email")};
    }
    return {};
}

// ---- fixed sizes, in points
constexpr int columnSpacing = 18;
constexpr int brandMarkBottomPadding = 20;
constexpr int headerSpacing = 6;
constexpr int titleSize = 22;
constexpr int formSpacing = 12;
constexpr int dividerSpacing = 9;
constexpr int dividerPadding = 2;
constexpr int footerSpacing = 4;
constexpr int errorSymbolSpacing = 6;
constexpr int panelSpacing = 14;
constexpr int panelPadding = 20;
constexpr int panelSymbolSize = 34;
// Text styles the kit does not name.
constexpr double caption2Size = 10;
constexpr double headlineSize = 13;

// Plain text is forced because QLabel otherwise guesses the format: an error message containing
// tags would be rendered as markup. The colour is set for all three groups, so the label looks the
// same in an inactive window or a disabled parent.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette colors = label->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colors.setColor(group, QPalette::WindowText, color);
    label->setPalette(colors);
    return label;
}

QLabel *wrappingLabel(const QString &text, const QFont &font, const QColor &color, Qt::Alignment alignment,
                      QWidget *parent)
{
    QLabel *label = plainLabel(text, font, color, parent);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    // Expanding lets the label span its row, so the alignment works against the column's width and
    // not against the text's own.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    return label;
}

// A symbol of CorvaneIcons in a fixed colour, as a label.
QLabel *symbolLabel(const QString &symbol, int size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The pixel ratio comes from the parent, and is 1.0 without one. It is read once, when the
    // label is made.
    label->setPixmap(CorvaneIcons::pixmap(symbol, size, color, parent ? parent->devicePixelRatioF() : 1.0));
    // Keeps the label at the symbol's nominal size, whatever room the row has.
    label->setFixedSize(size, size);
    return label;
}

// A one-point line in the border colour that takes the width it is given.
class DividerLine final : public QWidget {
public:
    explicit DividerLine(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), AuthenticationPalette::border); }
};

// A row that centres its children across the full width.
QHBoxLayout *centredRow(QWidget *row, int spacing)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Shows or hides a widget and deals with the focus first. The order matters: Qt passes the focus
// on to another widget when the focused one is hidden, so it has to be cleared before setVisible.
void setShown(QWidget *widget, bool shown)
{
    // A field that goes away takes the focus with it, so nothing else on
    // the screen is focused in its place.
    if (!shown) {
        // The window's focus widget is known even while another window is active, so the check
        // also works when a request ends in the background.
        QWidget *focused = widget->window()->focusWidget();
        // Covers containers too: hiding the form while the cursor is in the e-mail input clears
        // that input's focus.
        if (focused && (focused == widget || widget->isAncestorOf(focused)))
            focused->clearFocus();
    }
    widget->setVisible(shown);
}

} // namespace

// The context and the draft are held by reference and must outlive the view. Mode and unfolded
// state start from the draft, so a replacement view opens where the last one stood. The text scale
// is read once; a later change has no effect on this view.
AuthenticationView::AuthenticationView(ScreenContext &context, AuthenticationActions actions,
                                       AuthenticationDraft &draft, QWidget *parent)
    : QWidget(parent),
      m_context(context),
      m_actions(std::move(actions)),
      m_draft(draft),
      m_textScale(context.layoutMetrics().scale),
      m_mode(draft.mode),
      m_emailAuthVisible(draft.emailAuthVisible)
{
    setObjectName(QStringLiteral("signIn"));
    // Creates the widgets that the rest of the constructor fills and connects, so it comes first.
    build();

    // Set before textChanged is connected, so restoring the address neither writes to the draft
    // nor triggers a refresh.
    m_emailField->input()->setText(m_draft.email);
    // A sign-in refused for what was typed loses the password; one that
    // failed for any other reason keeps it.
    // The model may say why only after this screen is made.
    m_submittedPassword = std::exchange(m_draft.password, QString());
    takeBackSubmittedPassword();
    // The address goes into the draft as it is typed. The password does not; it is stored there by
    // submit alone.
    connect(m_emailField->input(), &QLineEdit::textChanged, this, [this](const QString &text) {
        m_draft.email = text;
        refresh();
    });
    // Typing can change the result of canSubmit, so the submit button is brought up to date on
    // each edit.
    connect(m_passwordField->input(), &QLineEdit::textChanged, this, &AuthenticationView::refresh);
    connect(m_emailField->input(), &AuthenticationLineEdit::returnKeyPressed, this,
            &AuthenticationView::emailSubmitted);
    connect(m_passwordField->input(), &AuthenticationLineEdit::returnKeyPressed, this, &AuthenticationView::submit);
    connect(m_passwordField, &AuthenticationTextField::eyeClicked, this,
            &AuthenticationView::togglePasswordVisibility);

    // The submit button's default action: Return wherever the fields do not
    // take it, with no effect while the button is hidden or disabled.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Qt reports the main Return key and the keypad's Enter as different keys, hence a
        // shortcut for each.
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_submitButton->isVisible() && m_submitButton->isEnabled())
                submit();
        });
    }
    refresh();
}

// The model's message is read on demand through authMessage, so a new one appears at the next
// refresh, which this call provides. A waiting password is dealt with first, so that refresh
// judges the field's final content.
void AuthenticationView::authMessageDidChange()
{
    takeBackSubmittedPassword();
    refresh();
}

// ---- derived state

bool AuthenticationView::canSubmit() const
{
    // The validators return a complaint, or no value when the entry is acceptable, so a value
    // means the form cannot be sent.
    if (NativeAuthValidation::validateEmail(m_emailField->input()->text()))
        return false;
    // The password field is hidden while resetting, so its content does not count there.
    return m_mode == Mode::resetPassword || !NativeAuthValidation::validatePassword(m_passwordField->input()->text());
}

// An error set by this view wins over the model's message, which is consulted only when there is
// no local one. An empty string counts as no error, so the error line does not open with nothing
// beside its symbol.
std::optional<QString> AuthenticationView::shownError() const
{
    const std::optional<QString> shown = m_errorMessage ? m_errorMessage : m_actions.authMessage();
    if (!shown || shown->isEmpty())
        return std::nullopt;
    return shown;
}

// ---- local actions

void AuthenticationView::revealEmailForm()
{
    m_emailAuthVisible = true;
    // Kept in the draft as well, so a view that replaces this one opens with the form unfolded.
    m_draft.emailAuthVisible = true;
    // Makes the field visible before it is given the focus.
    refresh();
    m_emailField->input()->setFocus(Qt::OtherFocusReason);
}

void AuthenticationView::togglePasswordVisibility()
{
    m_showPassword = !m_showPassword;
    m_passwordField->setTextVisible(m_showPassword);
    // Clicking the eye would otherwise interrupt typing; the cursor goes back to the password.
    m_passwordField->input()->setFocus(Qt::OtherFocusReason);
}

// Return in the e-mail field sends the form only when resetting, where no password is asked for.
// In the other modes it moves on to the password field, whose own Return submits.
void AuthenticationView::emailSubmitted()
{
    if (m_mode == Mode::resetPassword) {
        submit();
        return;
    }
    // With the Tab reason QLineEdit selects what it holds, so typing replaces an earlier password.
    m_passwordField->input()->setFocus(Qt::TabFocusReason);
}

// ---- flows

void AuthenticationView::submit()
{
    // The field keeps what was typed; the model gets the address trimmed.
    const QString address = text::trimmed(m_emailField->input()->text());
    // The button is disabled during a request, but Return in a field calls this method directly,
    // so the running flag is checked here too.
    if (m_isSubmitting)
        return;
    // Return in a field also gets here with entries that keep the button disabled; in that case
    // the complaint is shown and no request starts.
    if (const std::optional<QString> invalid = NativeAuthValidation::validateEmail(address)) {
        m_errorMessage = *invalid;
        refresh();
        return;
    }
    const QString password = m_passwordField->input()->text();
    if (m_mode != Mode::resetPassword) {
        if (const std::optional<QString> invalid = NativeAuthValidation::validatePassword(password)) {
            m_errorMessage = *invalid;
            refresh();
            return;
        }
    }
    // Set before the model is called, so a submission started from within that call returns early.
    m_isSubmitting = true;
    m_errorMessage.reset();
    // If the model replaces this screen during the sign-in, the new view's constructor finds the
    // password here and may put it back. A reset has no password to keep.
    if (m_mode != Mode::resetPassword)
        m_draft.password = password;
    // Clearing the message runs the model's code, which may destroy this view; after that even
    // reading a member would be invalid. The QPointer is a local, so it can still be asked.
    const QPointer<AuthenticationView> self(this);
    m_actions.clearAuthMessage();
    if (!self)
        return;
    // Shows the busy state and drops the old error before the request begins.
    refresh();
    // The model may replace this screen before the call returns: nothing
    // below touches the view.
    runSubmission(self, m_actions, m_mode, address, password);
}

// Decides once what becomes of the password from a previous submission. Without a message the
// reason is still unknown, so the password is kept for the next authMessageDidChange. With one, it
// goes back into the field if the message does not blame the entries and the field is empty;
// otherwise it is dropped.
void AuthenticationView::takeBackSubmittedPassword()
{
    if (m_submittedPassword.isEmpty())
        return;
    const std::optional<QString> message = m_actions.authMessage();
    if (!message)
        return;
    // Emptied before the decision, so later messages find nothing to restore and cannot refill a
    // field the user has cleared.
    const QString password = std::exchange(m_submittedPassword, QString());
    if (!NativeAuthMessageMapper::blamesEntries(*message) && m_passwordField->input()->text().isEmpty())
        m_passwordField->input()->setText(password);
}

// Shares the running flag with submit, so a GitHub sign-in and an e-mail request cannot overlap.
// As there, the view may be gone once the message has been cleared.
void AuthenticationView::signInWithGitHub()
{
    if (m_isSubmitting)
        return;
    m_isSubmitting = true;
    m_errorMessage.reset();
    const QPointer<AuthenticationView> self(this);
    m_actions.clearAuthMessage();
    if (!self)
        return;
    refresh();
    runGitHubSignIn(self, m_actions.signInWithGitHub);
}

// The actions are copied in: the view may be gone before the call returns.
QCoro::Task<void> AuthenticationView::runSubmission(QPointer<AuthenticationView> view, AuthenticationActions actions,
                                                    Mode mode, QString address, QString password)
{
    // Awaited here, so what it refers to outlives it.
    const auto request = [&]() -> QCoro::Task<void> {
        // This is the mode at the time of submission. The footer and the links can still change
        // the view's mode during the request, and that must not redirect the call.
        switch (mode) {
        case Mode::signIn:
            co_await actions.signIn(address, password);
            break;
        case Mode::createAccount:
            co_await actions.signUp(address, password);
            break;
        case Mode::resetPassword:
            co_await actions.sendPasswordReset(address);
            break;
        }
    };
    // No value means the request succeeded. A reset without an error therefore reports the link as
    // sent, while a sign-in without an error reports false and leaves the panel closed.
    const std::optional<QString> error = co_await actionFailure(request(), requestFallback);
    // The screen may have been replaced or closed meanwhile.
    if (view)
        view->finishRequest(error, mode == Mode::resetPassword && !error);
}

// Takes just the one action by value, so it stays alive in the coroutine even if the view and its
// actions are destroyed while it runs.
QCoro::Task<void> AuthenticationView::runGitHubSignIn(QPointer<AuthenticationView> view,
                                                      std::function<QCoro::Task<void>()> signInWithGitHub)
{
    // Preset to the failure text: with no action to call, the user gets an error, and the button
    // is released by finishRequest. Otherwise the outcome of the call replaces it, with no value
    // on success.
    std::optional<QString> error = gitHubFallback;
    if (signInWithGitHub)
        error = co_await actionFailure(signInWithGitHub(), gitHubFallback);
    if (view)
        view->finishRequest(error, false);
}

// Both flows end here. Arguments that carry nothing leave the state as it was: no error does not
// clear a message, and false does not close the reset panel.
void AuthenticationView::finishRequest(std::optional<QString> error, bool resetSent)
{
    if (resetSent)
        m_resetSent = true;
    if (error)
        m_errorMessage = std::move(error);
    // Must precede refresh, which would otherwise leave the buttons disabled after the request has
    // ended.
    m_isSubmitting = false;
    refresh();
}

// Switches between the three forms. The mode is stored first because resetTransientState refreshes
// from it, and nothing may follow that call, since the view can be gone by then. The typed address
// and password stay in their fields.
void AuthenticationView::setMode(Mode mode)
{
    m_mode = mode;
    m_draft.mode = mode;
    resetTransientState();
}

// Leaves the confirmation panel for the folded sign-in form; the mode changes to signIn, so the
// user does not land in the reset form again.
void AuthenticationView::returnFromResetSent()
{
    m_mode = Mode::signIn;
    m_draft.mode = Mode::signIn;
    m_resetSent = false;
    resetTransientState();
}

// Drops what belonged to the previous form: the error, the sent panel and the unfolded e-mail
// part. A running request is left alone and still reports through finishRequest.
void AuthenticationView::resetTransientState()
{
    m_errorMessage.reset();
    m_resetSent = false;
    m_emailAuthVisible = false;
    m_draft.emailAuthVisible = false;
    // The model may destroy the view while clearing its message, so the refresh depends on the
    // pointer still being set.
    const QPointer<AuthenticationView> self(this);
    m_actions.clearAuthMessage();
    if (self)
        refresh();
}

// ---- layout

void AuthenticationView::build()
{
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("authenticationColumn"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(columnSpacing);

    auto *brand = new QWidget(column);
    auto *brandLayout = new QVBoxLayout(brand);
    // With the column's spacing this puts 20 + 18 = 38 points between the mark and the header.
    brandLayout->setContentsMargins(0, 0, 0, brandMarkBottomPadding);
    brandLayout->addWidget(new AuthenticationBrandMark(brand), 0, Qt::AlignHCenter);
    layout->addWidget(brand);
    layout->addWidget(buildHeader());
    // The panel and the form are siblings in the column; refresh shows one and hides the other
    // according to m_resetSent.
    m_resetSentPanel = buildResetSentPanel();
    m_resetSentPanel->setParent(column);
    layout->addWidget(m_resetSentPanel);
    m_form = buildForm();
    m_form->setParent(column);
    layout->addWidget(m_form);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    // The column has no parent until now; the shell adopts it and watches its layout requests, so
    // unfolding the form makes the page grow.
    m_shell = new AuthenticationShell(column, this);
    page->addWidget(m_shell);
}

QWidget *AuthenticationView::buildHeader()
{
    auto *header = new QWidget;
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(headerSpacing);
    // Created empty, since refresh supplies the text for the current mode. The title's font is
    // made without m_textScale, unlike the subtitle's.
    m_title = wrappingLabel(QString(), CorvaneType::systemFont(titleSize, QFont::DemiBold),
                            AuthenticationPalette::primaryText, Qt::AlignHCenter, header);
    m_title->setObjectName(QStringLiteral("title"));
    m_subtitle = wrappingLabel(QString(), CorvaneType::font(TextStyle::callout, m_textScale),
                               AuthenticationPalette::secondaryText, Qt::AlignHCenter, header);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    return header;
}

// The texts here are the same for each reset, so no label is kept as a member and refresh merely
// shows or hides the whole panel.
QWidget *AuthenticationView::buildResetSentPanel()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("resetSentPanel"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, panelPadding, 0, panelPadding);
    layout->setSpacing(panelSpacing);
    layout->addWidget(
        symbolLabel(QStringLiteral("envelope.badge"), panelSymbolSize, AuthenticationPalette::accent, panel), 0,
        Qt::AlignHCenter);
    auto *title = plainLabel(checkYourEmailTitle, CorvaneType::systemFont(headlineSize, QFont::DemiBold, m_textScale),
                             AuthenticationPalette::primaryText, panel);
    title->setObjectName(QStringLiteral("resetSentTitle"));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto *message = wrappingLabel(resetSentMessage, CorvaneType::font(TextStyle::body, m_textScale),
                                  AuthenticationPalette::secondaryText, Qt::AlignHCenter, panel);
    message->setObjectName(QStringLiteral("resetSentMessage"));
    layout->addWidget(message);
    auto *back = new AuthenticationLinkButton(AuthenticationLinkButton::Look::link, backToSignInTitle,
                                              CorvaneType::font(TextStyle::body, m_textScale),
                                              AuthenticationPalette::accent, panel);
    back->setObjectName(QStringLiteral("resetSentBackButton"));
    connect(back, &QAbstractButton::clicked, this, &AuthenticationView::returnFromResetSent);
    layout->addWidget(back, 0, Qt::AlignHCenter);
    return panel;
}

// Creates the rows of all modes at once, from top to bottom. Texts that depend on the mode start
// empty, and which rows are seen is left to refresh. Switching modes therefore keeps the fields
// and their contents.
QWidget *AuthenticationView::buildForm()
{
    const QFont body = CorvaneType::font(TextStyle::body, m_textScale);
    const QFont callout = CorvaneType::font(TextStyle::callout, m_textScale);

    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("form"));
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(formSpacing);

    m_gitHubButton = new AuthenticationActionButton(AuthenticationActionButton::Look::provider, continueWithGitHubTitle,
                                                    body, form);
    m_gitHubButton->setObjectName(QStringLiteral("gitHubButton"));
    m_gitHubButton->setShowsGitHubMark(true);
    connect(m_gitHubButton, &QAbstractButton::clicked, this, &AuthenticationView::signInWithGitHub);
    layout->addWidget(m_gitHubButton);

    m_continueWithEmailButton = new AuthenticationActionButton(AuthenticationActionButton::Look::secondary,
                                                               continueWithEmailTitle, body, form);
    m_continueWithEmailButton->setObjectName(QStringLiteral("continueWithEmailButton"));
    connect(m_continueWithEmailButton, &QAbstractButton::clicked, this, &AuthenticationView::revealEmailForm);
    layout->addWidget(m_continueWithEmailButton);

    m_divider = new QWidget(form);
    m_divider->setObjectName(QStringLiteral("divider"));
    auto *dividerRow = centredRow(m_divider, dividerSpacing);
    // Replaces the zero margins set by centredRow.
    dividerRow->setContentsMargins(0, dividerPadding, 0, dividerPadding);
    // Both lines have stretch 1 and the label 0, so the lines share the remaining width equally
    // and the text stays in the middle.
    dividerRow->addWidget(new DividerLine(m_divider), 1, Qt::AlignVCenter);
    auto *dividerLabel = plainLabel(dividerText, CorvaneType::systemFont(caption2Size, QFont::Normal, m_textScale),
                                    AuthenticationPalette::secondaryText, m_divider);
    dividerLabel->setObjectName(QStringLiteral("dividerText"));
    dividerRow->addWidget(dividerLabel, 0, Qt::AlignVCenter);
    dividerRow->addWidget(new DividerLine(m_divider), 1, Qt::AlignVCenter);
    layout->addWidget(m_divider);

    m_emailField = new AuthenticationTextField(AuthenticationTextField::Kind::email, emailPlaceholder,
                                               emailAccessibleName, form);
    m_emailField->setObjectName(QStringLiteral("emailField"));
    layout->addWidget(m_emailField);
    m_passwordField = new AuthenticationTextField(AuthenticationTextField::Kind::password, passwordPlaceholder,
                                                  passwordPlaceholder, form);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    layout->addWidget(m_passwordField);
    // Tab goes from the address straight to the password.
    setTabOrder(m_emailField->input(), m_passwordField->input());

    m_errorLine = new QWidget(form);
    m_errorLine->setObjectName(QStringLiteral("errorLine"));
    auto *errorRow = centredRow(m_errorLine, errorSymbolSpacing);
    // The symbol is as high as a line of the error text, so it grows with the text scale; aligned
    // to the top, it stays beside the first line when the message wraps.
    const int symbolSize = QFontMetrics(callout).height();
    errorRow->addWidget(symbolLabel(QStringLiteral("exclamationmark.circle.fill"), symbolSize,
                                    AuthenticationPalette::error, m_errorLine),
                        0, Qt::AlignTop);
    m_errorText = wrappingLabel(QString(), callout, AuthenticationPalette::error, Qt::AlignLeft | Qt::AlignTop,
                                m_errorLine);
    m_errorText->setObjectName(QStringLiteral("errorText"));
    errorRow->addWidget(m_errorText, 1);
    layout->addWidget(m_errorLine);

    m_submitButton =
        new AuthenticationActionButton(AuthenticationActionButton::Look::accent, QString(), body, form);
    m_submitButton->setObjectName(QStringLiteral("submitButton"));
    connect(m_submitButton, &QAbstractButton::clicked, this, &AuthenticationView::submit);
    layout->addWidget(m_submitButton);

    m_footer = new QWidget(form);
    m_footer->setObjectName(QStringLiteral("footer"));
    auto *footerRow = centredRow(m_footer, footerSpacing);
    m_footerText = plainLabel(QString(), callout, AuthenticationPalette::secondaryText, m_footer);
    m_footerText->setObjectName(QStringLiteral("footerText"));
    m_footerButton = new AuthenticationLinkButton(AuthenticationLinkButton::Look::bordered, QString(), callout,
                                                  AuthenticationPalette::primaryText, m_footer);
    m_footerButton->setObjectName(QStringLiteral("footerButton"));
    // The mode is read at the click, so this one button serves both directions: from createAccount
    // to signIn, otherwise to createAccount. It is hidden while resetting.
    connect(m_footerButton, &QAbstractButton::clicked, this, [this] {
        setMode(m_mode == Mode::createAccount ? Mode::signIn : Mode::createAccount);
    });
    // Equal stretches at both ends take the spare width and keep the text and the button together
    // in the middle.
    footerRow->addStretch(1);
    footerRow->addWidget(m_footerText, 0, Qt::AlignVCenter);
    footerRow->addWidget(m_footerButton, 0, Qt::AlignVCenter);
    footerRow->addStretch(1);
    layout->addWidget(m_footer);

    const QString linkStyle =
        QStringLiteral("style=\"color:%1; text-decoration:none\"").arg(AuthenticationPalette::accent.name());
    // One arg call fills both places marked %1, so the two links get the same style.
    m_termsNote = new QLabel(termsNoteMarkup.arg(linkStyle), form);
    m_termsNote->setObjectName(QStringLiteral("termsNote"));
    m_termsNote->setTextFormat(Qt::RichText);
    m_termsNote->setFont(CorvaneType::font(TextStyle::caption, m_textScale));
    m_termsNote->setWordWrap(true);
    m_termsNote->setAlignment(Qt::AlignHCenter);
    // QLabel must not open the links itself: the href values are mere tokens, and linkActivated is
    // emitted only while this is off.
    m_termsNote->setOpenExternalLinks(false);
    m_termsNote->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    QPalette termsColors = m_termsNote->palette();
    termsColors.setColor(QPalette::WindowText, AuthenticationPalette::secondaryText);
    termsColors.setColor(QPalette::Link, AuthenticationPalette::accent);
    m_termsNote->setPalette(termsColors);
    connect(m_termsNote, &QLabel::linkActivated, this, &AuthenticationView::openTermsLink);
    layout->addWidget(m_termsNote);

    // Both links share this row, and refresh shows at most one of them: the first when signing in
    // with the form unfolded, the second when resetting. Whichever is visible is centred by the
    // stretches.
    auto *links = new QWidget(form);
    auto *linksRow = centredRow(links, 0);
    m_forgotPasswordLink = new AuthenticationLinkButton(AuthenticationLinkButton::Look::link, forgotPasswordTitle,
                                                        body, AuthenticationPalette::accent, links);
    m_forgotPasswordLink->setObjectName(QStringLiteral("forgotPasswordLink"));
    connect(m_forgotPasswordLink, &QAbstractButton::clicked, this, [this] { setMode(Mode::resetPassword); });
    m_backToSignInLink = new AuthenticationLinkButton(AuthenticationLinkButton::Look::link, backToSignInTitle, body,
                                                      AuthenticationPalette::accent, links);
    m_backToSignInLink->setObjectName(QStringLiteral("backToSignInLink"));
    connect(m_backToSignInLink, &QAbstractButton::clicked, this, [this] { setMode(Mode::signIn); });
    linksRow->addStretch(1);
    linksRow->addWidget(m_forgotPasswordLink);
    linksRow->addWidget(m_backToSignInLink);
    linksRow->addStretch(1);
    layout->addWidget(links);
    return form;
}

// Brings the widgets in line with the state and changes none of that state itself. It can be
// called at any time after build and as often as needed. It must not set the text of the input
// fields, because their textChanged signals call it again.
void AuthenticationView::refresh()
{
    const ModeTexts texts = textsOf(m_mode);
    const bool resetting = m_mode == Mode::resetPassword;
    // Signing in while folded shows the GitHub and e-mail buttons, the footer and the terms.
    // Unfolding swaps the e-mail button for the divider, both fields, the submit button and the
    // forgotten password link. Resetting leaves the address, the submit button and the way back.
    const bool emailFormShown = resetting || m_emailAuthVisible;

    m_title->setText(texts.title);
    m_subtitle->setText(texts.subtitle);
    m_subtitle->setVisible(!texts.subtitle.isEmpty());

    // Goes through setShown, so a field inside the form loses the focus when the reset panel takes
    // over.
    setShown(m_form, !m_resetSent);
    m_resetSentPanel->setVisible(m_resetSent);

    m_gitHubButton->setLook(m_mode == Mode::createAccount ? AuthenticationActionButton::Look::accent
                                                          : AuthenticationActionButton::Look::provider);
    m_gitHubButton->setText(m_isSubmitting ? openingGitHubTitle : continueWithGitHubTitle);
    m_gitHubButton->setEnabled(!m_isSubmitting);
    setShown(m_gitHubButton, !resetting);
    setShown(m_continueWithEmailButton, !emailFormShown);
    // Holds nothing that takes the focus, so a plain setVisible will do.
    m_divider->setVisible(!resetting && m_emailAuthVisible);
    setShown(m_emailField, emailFormShown);
    setShown(m_passwordField, !resetting && m_emailAuthVisible);

    const std::optional<QString> error = shownError();
    m_errorText->setText(error.value_or(QString()));
    m_errorLine->setVisible(error.has_value());

    const bool submittable = canSubmit();
    m_submitButton->setText(texts.submit);
    m_submitButton->setBusy(m_isSubmitting);
    // Dimmed is the exact opposite of enabled below: with valid entries and a request running, the
    // button is busy, dimmed and disabled; with an invalid address and no request, it is dimmed
    // and disabled but not busy.
    m_submitButton->setDimmed(m_isSubmitting || !submittable);
    m_submitButton->setEnabled(!m_isSubmitting && submittable);
    setShown(m_submitButton, emailFormShown);

    const bool creating = m_mode == Mode::createAccount;
    m_footerText->setText(creating ? alreadyHaveAnAccountText : newToCorvaneText);
    m_footerButton->setText(creating ? signInTitle : createAnAccountTitle);
    setShown(m_footer, !resetting);
    setShown(m_termsNote, !resetting);

    setShown(m_forgotPasswordLink, m_mode == Mode::signIn && m_emailAuthVisible);
    setShown(m_backToSignInLink, resetting);
}

// Turns a link token from the terms note into a page below the web host and opens it. A token that
// matches neither link gives an empty page and opens nothing.
void AuthenticationView::openTermsLink(const QString &link)
{
    const QString page = link == termsLink ? QStringLiteral("/terms")
        : link == privacyLink             ? QStringLiteral("/privacy")
                                          : QString();
    if (page.isEmpty())
        return;
    // A copy, so the changes below do not alter the configured host.
    QUrl url = m_actions.webHost;
    QString path = url.path();
    // Trailing slashes go because the page brings its own: a path of "/app/" becomes "/app/terms",
    // and "/" becomes "/terms".
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + page);
    // A null string removes the query, and likewise the fragment, so neither is carried over from
    // the host's address to the page.
    url.setQuery(QString());
    url.setFragment(QString());
    m_context.urlOpener().open(url);
}

} // namespace corvane
