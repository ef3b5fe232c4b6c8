/*
 * Drives the sign-in screen with synthetic clicks and keys, wired to a model whose authentication
 * service and URL opener are controlled by the fixture and record what they were asked. A test
 * starts from a signed-out model, builds a view on a draft, acts on it and then reads the widgets,
 * the draft, the model and the recorded requests. A submit turns isSubmitting() on at once, while
 * its answer needs the event loop, so tests look at the busy state first and then wait with
 * eventually(). The draft outlives the view and carries mode, address and fold state to the next
 * one. The last test renders the states to image files and compares the two looks.
 */
#include "ui/kit/KitTesting.h"

#include "app/model/AppModelScreenContext.h"
#include "app/model/AppModelTestSupport.h"
#include "app/ui/AuthenticationWiring.h"
#include "auth/AuthenticationFields.h"
#include "auth/AuthenticationPalette.h"
#include "auth/AuthenticationShell.h"
#include "auth/AuthenticationView.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using testing::eventually;
using Mode = AuthenticationView::Mode;

// The parts of the screen whose presence the tables below name, in screen order.
const QStringList partNames = {
    u"gitHubButton"_s, u"continueWithEmailButton"_s, u"divider"_s,     u"emailField"_s,
    u"passwordField"_s, u"errorLine"_s,              u"submitButton"_s, u"footer"_s,
    u"termsNote"_s,    u"forgotPasswordLink"_s,      u"backToSignInLink"_s, u"resetSentPanel"_s,
};

// The model's sentence for a refused sign-in, shared by the test of a failed submit and the one
// that starts with an old failure.
const QString incorrectCredentials = u"The email or password is incorrect."_s;

// Finds hidden parts as well as shown ones. It returns a value, and gtest allows ASSERT macros
// only in functions returning void, so a missing part is recorded with its name by EXPECT and null
// goes back to the caller.
template <typename T = QWidget>
T *part(QWidget &view, const QString &name)
{
    T *found = view.findChild<T *>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// The result follows the order of partNames, not the layout, so expected lists have to be written
// in that order: forgotPasswordLink comes after termsNote. A part that does not exist counts as
// not visible.
QStringList visibleParts(QWidget &view)
{
    QStringList visible;
    for (const QString &name : partNames) {
        const QWidget *widget = view.findChild<QWidget *>(name);
        // isVisibleTo() asks whether the part would be seen if the view were shown, so this works
        // on a view that has not been shown yet, such as the replacement screen in the failed
        // sign-in test.
        if (widget && widget->isVisibleTo(&view))
            visible.append(name);
    }
    return visible;
}

// The base class supplies the model, the service, the URL opener and the account's e-mail and
// password. Tests that loop over cases call startModel() again, and they declare the view inside
// the loop body so that it is gone before the model under it is replaced.
class AuthenticationViewTest : public testing::AppModelTest {
protected:
    void SetUp() override
    {
        testing::useLook(ColorScheme::dark);
        startModel();
    }

    // A new model, started with no stored session: signed out, as when the
    // root view shows this screen.
    void startModel()
    {
        makeModel();
        // The context is taken from the model just made, so the two have to be renewed together.
        context = testing::screenContextOf(*model);
        testing::await(model->start());
        ASSERT_EQ(model->session().authState(), AuthState::signedOut());
    }

    // A screen on the draft, wired to the model as the root view wires it.
    std::unique_ptr<AuthenticationView> makeView(AuthenticationDraft &on)
    {
        // The caller owns the view, which is not shown yet. The view keeps writing to the draft it
        // was given, so the draft must be declared before the view and outlive it.
        return std::unique_ptr<AuthenticationView>(makeAuthenticationView(*model, *context, on));
    }

    // A screen on the draft, shown in an active window, as the root view shows it.
    std::unique_ptr<AuthenticationView> showView(AuthenticationDraft &on)
    {
        auto view = makeView(on);
        view->resize(900, 760);
        view->show();
        view->activateWindow();
        // Qt gives keyboard focus only to widgets of the active window, so hasFocus() and
        // focusWidget() could not be relied on without this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return view;
    }
    std::unique_ptr<AuthenticationView> showView() { return showView(draft); }

    static QLineEdit *emailInput(QWidget &view) { return part<QLineEdit>(view, u"emailInput"_s); }
    static QLineEdit *passwordInput(QWidget &view) { return part<QLineEdit>(view, u"passwordInput"_s); }
    static AuthenticationActionButton *submitButton(QWidget &view)
    {
        return part<AuthenticationActionButton>(view, u"submitButton"_s);
    }
    static AuthenticationActionButton *gitHubButton(QWidget &view)
    {
        return part<AuthenticationActionButton>(view, u"gitHubButton"_s);
    }
    static QString text(QWidget &view, const QString &label) { return part<QLabel>(view, label)->text(); }
    // Tells a hidden error line (nullopt) from a shown one whose text is empty.
    static std::optional<QString> errorLine(QWidget &view)
    {
        if (!part(view, u"errorLine"_s)->isVisibleTo(&view))
            return std::nullopt;
        return text(view, u"errorText"_s);
    }
    static void click(QWidget &view, const QString &name)
    {
        QWidget *button = part(view, name);
        // A failed ASSERT leaves only this helper; the test goes on without the click. Only
        // visibility is required here, so a disabled button can be clicked too.
        ASSERT_TRUE(button->isVisibleTo(&view)) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Unfolds the e-mail form and types into both fields.
    static void fillIn(QWidget &view, const QString &address, const QString &secret)
    {
        // A form that is already unfolded, or one in reset mode, has no such button showing and
        // goes straight to typing.
        if (part(view, u"continueWithEmailButton"_s)->isVisibleTo(&view))
            click(view, u"continueWithEmailButton"_s);
        // The keys are sent to the input itself, so typing does not move the keyboard focus.
        // Characters are added to what the field holds; tests that want to replace the text use
        // setText().
        QTest::keyClicks(emailInput(view), address);
        // Reset mode hides the password field, and the secret is then dropped.
        if (passwordInput(view)->isVisibleTo(&view))
            QTest::keyClicks(passwordInput(view), secret);
    }
    // The field or button of the form that has the keyboard focus, if any
    // (the page itself may hold it).
    static QWidget *focusedControl(QWidget &view)
    {
        // focusWidget() covers the whole application, so a widget outside this view is filtered
        // out first.
        QWidget *focused = QApplication::focusWidget();
        if (!focused || !view.isAncestorOf(focused))
            return nullptr;
        return qobject_cast<QLineEdit *>(focused) || qobject_cast<QAbstractButton *>(focused) ? focused : nullptr;
    }
    static void pressReturn(QLineEdit *input)
    {
        // Focus is placed first, so that a test can tell whether Return moved it on.
        input->setFocus();
        QTest::keyClick(input, Qt::Key_Return);
    }

    // Adds up password sign-ins, sign-ups, resets and opened addresses, the last standing for
    // GitHub attempts. A GitHub sign-in counts as 1, through the address it opens. The service's
    // log grows through the whole test, so a test with several cases compares the sum before and
    // after.
    qsizetype requestsOfTheScreen() const
    {
        return auth.requests(u"token"_s, u"password"_s).size() + auth.requests(u"signup"_s).size()
            + auth.requests(u"recover"_s).size() + urlOpener.urls.size();
    }

    // Members of this class are destroyed before those of the base, so the context goes before the
    // model it was taken from.
    std::unique_ptr<ScreenContext> context;
    // Belongs to the fixture, so it outlives the views that a test body builds on it.
    AuthenticationDraft draft;
};

TEST_F(AuthenticationViewTest, FirstDisplayOffersGitHubAndTheFoldedEmailFormWithNothingFocused)
{
    auto view = showView();

    EXPECT_EQ(view->objectName(), u"signIn");
    ASSERT_NE(view->shell(), nullptr);
    EXPECT_TRUE(view->isAncestorOf(view->shell()));
    EXPECT_EQ(part(*view, u"authenticationColumn"_s)->width(), AuthenticationShell::columnWidth);
    EXPECT_NE(view->findChild<QWidget *>(u"brandMark"_s), nullptr);
    EXPECT_EQ(text(*view, u"title"_s), u"Welcome back");
    EXPECT_EQ(text(*view, u"subtitle"_s), u"Sign in to continue to Corvane.");
    // Being a full list, this also proves that the divider, both fields, the submit button and the
    // error line are hidden at first.
    EXPECT_EQ(visibleParts(*view), (QStringList{u"gitHubButton"_s, u"continueWithEmailButton"_s, u"footer"_s,
                                                u"termsNote"_s}));
    EXPECT_EQ(gitHubButton(*view)->text(), u"Continue with GitHub");
    EXPECT_EQ(gitHubButton(*view)->look(), AuthenticationActionButton::Look::provider);
    EXPECT_TRUE(gitHubButton(*view)->isEnabled());
    EXPECT_EQ(part<QAbstractButton>(*view, u"continueWithEmailButton"_s)->text(), u"Continue with email");
    EXPECT_EQ(text(*view, u"footerText"_s), u"New to Corvane?");
    EXPECT_EQ(part<QAbstractButton>(*view, u"footerButton"_s)->text(), u"Create an account");
    // The note is HTML because of its links. Passing it through a QTextDocument leaves just the
    // sentence the user reads.
    QTextDocument terms;
    terms.setHtml(text(*view, u"termsNote"_s));
    EXPECT_EQ(terms.toPlainText(),
              u"By continuing, you agree to our Terms of Service and acknowledge our Privacy Policy.");
    // Null also covers the case where the page itself holds the focus.
    EXPECT_EQ(focusedControl(*view), nullptr);
    EXPECT_EQ(view->shownError(), std::nullopt);
}

TEST_F(AuthenticationViewTest, ShowsThePartsAndTextsOfEachModeAndFoldState)
{
    const QString signInSubtitle = u"Sign in to continue to Corvane."_s;
    const QString resetSubtitle = u"Enter your email and we’ll send a reset link."_s;
    // The parts shared by the unfolded sign-in and create-account forms. The sign-in row adds
    // forgotPasswordLink at the end, which is its place in partNames.
    const QStringList unfolded = {u"gitHubButton"_s, u"divider"_s,  u"emailField"_s, u"passwordField"_s,
                                  u"submitButton"_s, u"footer"_s,   u"termsNote"_s};
    // Both reset rows expect this same list, so the fold flag makes no difference in that mode.
    const QStringList reset = {u"emailField"_s, u"submitButton"_s, u"backToSignInLink"_s};
    const struct {
        const char *name;
        AuthenticationDraft start;
        QStringList parts;
        QString title, subtitle, submit, footerText, footerButton;
        AuthenticationActionButton::Look gitHubLook;
    } cases[] = {
        {"sign in, folded", {Mode::signIn, {}, false},
         {u"gitHubButton"_s, u"continueWithEmailButton"_s, u"footer"_s, u"termsNote"_s}, u"Welcome back"_s,
         signInSubtitle, u"Sign in"_s, u"New to Corvane?"_s, u"Create an account"_s,
         AuthenticationActionButton::Look::provider},
        {"sign in, unfolded", {Mode::signIn, {}, true}, unfolded + QStringList{u"forgotPasswordLink"_s},
         u"Welcome back"_s, signInSubtitle, u"Sign in"_s, u"New to Corvane?"_s, u"Create an account"_s,
         AuthenticationActionButton::Look::provider},
        {"create account, folded", {Mode::createAccount, {}, false},
         {u"gitHubButton"_s, u"continueWithEmailButton"_s, u"footer"_s, u"termsNote"_s}, u"Create your account"_s,
         QString(), u"Create account"_s, u"Already have an account?"_s, u"Sign in"_s,
         AuthenticationActionButton::Look::accent},
        {"create account, unfolded", {Mode::createAccount, {}, true}, unfolded, u"Create your account"_s, QString(),
         u"Create account"_s, u"Already have an account?"_s, u"Sign in"_s, AuthenticationActionButton::Look::accent},
        {"reset, folded", {Mode::resetPassword, {}, false}, reset, u"Reset your password"_s, resetSubtitle,
         u"Send reset email"_s, {}, {}, AuthenticationActionButton::Look::provider},
        {"reset, unfolded", {Mode::resetPassword, {}, true}, reset, u"Reset your password"_s, resetSubtitle,
         u"Send reset email"_s, {}, {}, AuthenticationActionButton::Look::provider},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The view writes to its draft, so it gets a copy and the table stays as the expectation.
        AuthenticationDraft start = c.start;
        auto view = showView(start);
        EXPECT_EQ(view->mode(), c.start.mode);
        EXPECT_EQ(visibleParts(*view), c.parts);
        EXPECT_EQ(text(*view, u"title"_s), c.title);
        EXPECT_EQ(text(*view, u"subtitle"_s), c.subtitle);
        // The submit button is hidden while the form is folded, but its text must already match
        // the mode, so that unfolding cannot show a stale one.
        EXPECT_EQ(submitButton(*view)->text(), c.submit);
        EXPECT_EQ(gitHubButton(*view)->look(), c.gitHubLook);
        // The reset rows leave the footer texts empty: the footer is hidden there, and what it
        // holds is not fixed by this test.
        if (!c.footerText.isEmpty()) {
            EXPECT_EQ(text(*view, u"footerText"_s), c.footerText);
            EXPECT_EQ(part<QAbstractButton>(*view, u"footerButton"_s)->text(), c.footerButton);
        }
    }
}

TEST_F(AuthenticationViewTest, ContinueWithEmailUnfoldsTheFormAndFocusesTheEmailField)
{
    auto view = showView();
    // The field exists, hidden, before the form unfolds, so the pointer taken here stays good
    // after the click.
    auto *emailField = part(*view, u"emailField"_s);

    click(*view, u"continueWithEmailButton"_s);

    EXPECT_EQ(visibleParts(*view),
              (QStringList{u"gitHubButton"_s, u"divider"_s, u"emailField"_s, u"passwordField"_s, u"submitButton"_s,
                           u"footer"_s, u"termsNote"_s, u"forgotPasswordLink"_s}));
    EXPECT_EQ(text(*view, u"dividerText"_s), u"or continue with email");
    EXPECT_TRUE(emailInput(*view)->hasFocus());
    EXPECT_EQ(emailInput(*view)->accessibleName(), u"Email address");
    EXPECT_EQ(passwordInput(*view)->accessibleName(), u"Password");
    EXPECT_EQ(passwordInput(*view)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(submitButton(*view)->text(), u"Sign in");
    EXPECT_FALSE(submitButton(*view)->isEnabled());
    // A disabled button is drawn at 0.55 opacity and an enabled one at 1.0.
    EXPECT_DOUBLE_EQ(submitButton(*view)->contentOpacity(), 0.55);
    // The draft learns of the unfolding right away, so a screen built on it later starts unfolded.
    EXPECT_TRUE(draft.emailAuthVisible);

    // The focused field's border is the accent; the other's the quiet border.
    const int middle = emailField->height() / 2;
    // Column 0 at half height lies on the straight part of the left border, clear of the corners.
    // The last argument is the colour difference allowed.
    EXPECT_TRUE(testing::near(emailField->grab().toImage().pixelColor(0, middle), AuthenticationPalette::accent, 6));
    auto *passwordField = part(*view, u"passwordField"_s);
    EXPECT_TRUE(testing::near(passwordField->grab().toImage().pixelColor(0, middle), AuthenticationPalette::border, 6));
    EXPECT_FALSE(testing::saveScreenshot(view->grab().toImage(), u"auth/authentication/sign-in-unfolded-focused.png"_s)
                     .isEmpty());
}

TEST_F(AuthenticationViewTest, SubmitIsEnabledForAWellFormedAddressAndSixUserPerceivedCharacters)
{
    // Two code units but one character to the reader. Five of them make ten units and must still
    // be refused, which a plain length check of six would let through.
    const QString combined = u"e\u0301"_s;                               // e and a combining acute: one character
    // Each of the three figures takes two UTF-16 units and each of the two joiners one, so one
    // emoji is 8 units and five are 40, yet they count as five characters.
    const QString family = u"\U0001F469\u200D\U0001F469\u200D\U0001F467"_s; // one emoji of five code points
    const struct {
        const char *name;
        QString email;
        QString password;
        bool enabled;
    } cases[] = {
        {"five characters", u"ada@example.com"_s, u"12345"_s, false},
        {"six characters", u"ada@example.com"_s, u"123456"_s, true},
        {"spaces around the address", u"  ada@example.com  "_s, u"123456"_s, true},
        {"six spaces", u"ada@example.com"_s, u"      "_s, true},
        {"five spaces", u"ada@example.com"_s, u"     "_s, false},
        {"no address", QString(), u"123456"_s, false},
        {"text after the at sign only", u"@example.com"_s, u"123456"_s, false},
        {"six combining sequences", u"ada@example.com"_s, combined.repeated(6), true},
        {"five combining sequences (ten code units)", u"ada@example.com"_s, combined.repeated(5), false},
        {"six joined emoji", u"ada@example.com"_s, family.repeated(6), true},
        {"five joined emoji (forty code units)", u"ada@example.com"_s, family.repeated(5), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AuthenticationDraft start{.mode = Mode::signIn, .emailAuthVisible = true};
        auto view = showView(start);
        // setText() replaces the whole text in one step, where fillIn() would type key by key. The
        // second half of this test covers the typed way.
        emailInput(*view)->setText(c.email);
        passwordInput(*view)->setText(c.password);
        EXPECT_EQ(view->canSubmit(), c.enabled);
        // canSubmit() and the button are compared with the same value, so the button cannot drift
        // from the rule behind it.
        EXPECT_EQ(submitButton(*view)->isEnabled(), c.enabled);
        EXPECT_DOUBLE_EQ(submitButton(*view)->contentOpacity(), c.enabled ? 1.0 : 0.55);
        // The field keeps what was typed.
        EXPECT_EQ(emailInput(*view)->text(), c.email);
    }

    // Typed key by key: the sixth character enables the button.
    auto view = showView();
    fillIn(*view, u"ada@example.com"_s, u"12345"_s);
    EXPECT_FALSE(submitButton(*view)->isEnabled());
    QTest::keyClick(passwordInput(*view), Qt::Key_6);
    EXPECT_TRUE(submitButton(*view)->isEnabled());
    EXPECT_DOUBLE_EQ(submitButton(*view)->contentOpacity(), 1.0);
}

TEST_F(AuthenticationViewTest, ReturnMovesOnFromTheEmailFieldAndSubmitsFromThePasswordField)
{
    userID();
    serveReadyWorkspace();
    auto view = showView();
    fillIn(*view, email, password);

    // Sign-in mode: Return in the e-mail field only moves on, even with a
    // complete form.
    pressReturn(emailInput(*view));
    EXPECT_TRUE(passwordInput(*view)->hasFocus());
    EXPECT_FALSE(view->isSubmitting());
    // The form is complete here, so a count of 0 shows that it was Return's place, not a failed
    // check, that held the request back.
    EXPECT_EQ(requestsOfTheScreen(), 0);

    // Return in the password field submits even while the button is
    // disabled; the check then speaks.
    passwordInput(*view)->setText(u"12345"_s);
    ASSERT_FALSE(submitButton(*view)->isEnabled());
    // Five characters are one short of the limit. Return runs the check where the disabled button
    // would stay silent, so the user learns why nothing happens.
    pressReturn(passwordInput(*view));
    EXPECT_EQ(errorLine(*view), u"Use at least 6 characters for your password.");
    EXPECT_EQ(requestsOfTheScreen(), 0);

    // Return where no field takes it is the submit button's default action,
    // which does nothing while the button is disabled.
    passwordInput(*view)->clearFocus();
    // With the field's focus cleared, the key is sent to the view itself and not to an input.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_FALSE(view->isSubmitting());
    passwordInput(*view)->setText(password);
    // The same key on the same page submits once the password is long enough, which pins the
    // earlier silence on the disabled button.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_TRUE(view->isSubmitting());
    ASSERT_TRUE(eventually([&] { return !view->isSubmitting(); }));
    // The log has not been cleared since the test began, so 1 also shows that the earlier presses
    // sent nothing.
    EXPECT_EQ(auth.requests(u"token"_s, u"password"_s).size(), 1);

    // Reset mode: Return in the e-mail field sends the reset.
    AuthenticationDraft resetDraft{.mode = Mode::resetPassword, .email = email};
    // There is no password field to move on to in this mode, so the e-mail field is the last one
    // and Return submits.
    auto reset = showView(resetDraft);
    pressReturn(emailInput(*reset));
    EXPECT_TRUE(reset->isSubmitting());
    ASSERT_TRUE(eventually([&] { return !reset->isSubmitting(); }));
    EXPECT_EQ(auth.requests(u"recover"_s).size(), 1);
}

TEST_F(AuthenticationViewTest, TheEyeButtonUnmasksTheSamePasswordAndLeavesTheFocusInIt)
{
    auto view = showView();
    fillIn(*view, email, u"s3cret pass"_s);
    auto *eye = part<QAbstractButton>(*view, u"passwordVisibilityButton"_s);
    EXPECT_EQ(eye->accessibleName(), u"Show password");
    EXPECT_TRUE(eye->toolTip().contains(u"Show password"));
    // The focus is still in the e-mail field: the eye moves it to the password.
    ASSERT_TRUE(emailInput(*view)->hasFocus());

    QTest::mouseClick(eye, Qt::LeftButton);
    EXPECT_EQ(passwordInput(*view)->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(passwordInput(*view)->text(), u"s3cret pass");
    EXPECT_TRUE(passwordInput(*view)->hasFocus());
    EXPECT_EQ(eye->accessibleName(), u"Hide password");
    EXPECT_TRUE(eye->toolTip().contains(u"Hide password"));
    // Taken while the password is readable, to be compared with the icon after the next click.
    const QImage shown = eye->grab().toImage();

    QTest::mouseClick(eye, Qt::LeftButton);
    EXPECT_EQ(passwordInput(*view)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(passwordInput(*view)->text(), u"s3cret pass");
    EXPECT_TRUE(passwordInput(*view)->hasFocus());
    EXPECT_EQ(eye->accessibleName(), u"Show password");
    // The icon changes with it, and is drawn at all.
    const QImage masked = eye->grab().toImage();
    EXPECT_NE(shown, masked);
    // The comparison above would also hold if one of the two pictures were blank; this makes sure
    // that the masked one is drawn.
    EXPECT_GT(testing::shareOfPixelsUnlike(masked, Qt::transparent), 0.02);
}

TEST_F(AuthenticationViewTest, AFailedCheckShowsItsSentenceAndSendsNothing)
{
    // The rows fix the order of the checks: an empty address, then its form, then an empty
    // password, then its length. Three spaces count as an empty address. Each row is wrong in one
    // respect only, so its sentence can come from just one check.
    const struct {
        const char *name;
        Mode mode;
        QString email;
        QString password;
        QString sentence;
    } cases[] = {
        {"empty address", Mode::signIn, QString(), password, u"Enter your email address."_s},
        {"only spaces", Mode::createAccount, u"   "_s, password, u"Enter your email address."_s},
        {"no at sign, sign in", Mode::signIn, u"ada.example.com"_s, password, u"Enter a valid email address."_s},
        {"no at sign, create account", Mode::createAccount, u"ada.example.com"_s, password,
         u"Enter a valid email address."_s},
        {"no at sign, reset", Mode::resetPassword, u"ada.example.com"_s, QString(), u"Enter a valid email address."_s},
        {"no password", Mode::createAccount, email, QString(), u"Enter your password."_s},
        {"five characters", Mode::signIn, email, u"12345"_s, u"Use at least 6 characters for your password."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The address reaches the view through the draft, while the password is typed in below.
        // emailAuthVisible unfolds the form, without which the fields would be hidden.
        AuthenticationDraft start{.mode = c.mode, .email = c.email, .emailAuthVisible = true};
        auto view = showView(start);
        // In the other modes Return in the e-mail field would only move the focus, so the password
        // field has to take it.
        if (c.mode == Mode::resetPassword) {
            pressReturn(emailInput(*view));
        } else {
            passwordInput(*view)->setText(c.password);
            pressReturn(passwordInput(*view));
        }
        EXPECT_EQ(errorLine(*view), c.sentence);
        EXPECT_FALSE(view->isSubmitting());
        EXPECT_EQ(requestsOfTheScreen(), 0);
        EXPECT_EQ(model->session().authState(), AuthState::signedOut()); // the model was never asked
    }
}

TEST_F(AuthenticationViewTest, ASecondRequestWhileOneRunsSendsNothing)
{
    userID();
    serveReadyWorkspace();
    // The action tried while the first request is still running.
    enum class Second { returnInPassword, returnInEmail, clickSubmit, gitHub };
    const struct {
        const char *name;
        Mode mode;
        bool viaGitHub; // the first request
        Second second;
    } cases[] = {
        {"sign in, then Return", Mode::signIn, false, Second::returnInPassword},
        {"sign in, then a second click", Mode::signIn, false, Second::clickSubmit},
        {"sign in, then GitHub", Mode::signIn, false, Second::gitHub},
        {"reset, then Return", Mode::resetPassword, false, Second::returnInEmail},
        {"reset, then a second click", Mode::resetPassword, false, Second::clickSubmit},
        {"create account, then Return", Mode::createAccount, false, Second::returnInPassword},
        {"GitHub, then an e-mail sign-in", Mode::signIn, true, Second::returnInPassword},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startModel();
        urlOpener.urls.clear();
        // Read after the opened addresses are cleared, because they are part of the sum: clearing
        // them later would make the difference too small. The service's own log carries on from
        // the previous case.
        const qsizetype before = requestsOfTheScreen();
        // A sign-up needs an address that has no account yet, so this row does not use the
        // fixture's own.
        AuthenticationDraft start{.mode = c.mode,
                                  .email = c.mode == Mode::createAccount ? u"grace@example.com"_s : email,
                                  .emailAuthVisible = true};
        auto view = showView(start);
        if (c.mode != Mode::resetPassword)
            passwordInput(*view)->setText(password);

        if (c.viaGitHub)
            click(*view, u"gitHubButton"_s);
        else
            click(*view, u"submitButton"_s);
        // The first request has to be running at this point, or the second action would be an
        // ordinary one and the case would prove nothing.
        ASSERT_TRUE(view->isSubmitting());
        switch (c.second) {
        case Second::returnInPassword:
            pressReturn(passwordInput(*view));
            break;
        case Second::returnInEmail:
            pressReturn(emailInput(*view));
            break;
        case Second::clickSubmit:
            QTest::mouseClick(submitButton(*view), Qt::LeftButton);
            break;
        case Second::gitHub:
            QTest::mouseClick(gitHubButton(*view), Qt::LeftButton);
            break;
        }

        if (c.viaGitHub) {
            // The browser comes back with the user's consent.
            ASSERT_EQ(urlOpener.urls.size(), 1);
            // This yields the code that the browser would bring back. Handing it to the session
            // through the callback address ends the flow the click began.
            const std::optional<QString> code = auth.authorize(urlOpener.urls.first());
            ASSERT_TRUE(code.has_value());
            testing::await(model->session().handleAuthCallback(QUrl(u"corvane://auth/confirmed?code="_s + *code)));
        }
        ASSERT_TRUE(eventually([&] { return !view->isSubmitting(); }));
        // An e-mail sign-in adds one password request. The GitHub case adds one opened address and
        // no password request, so it comes to 1 as well.
        EXPECT_EQ(requestsOfTheScreen() - before, 1);
        EXPECT_EQ(view->shownError(), std::nullopt);
        // The next case starts a model that must find no stored session. Reset cases never signed
        // in, hence the condition.
        if (model->session().authState() == AuthState::signedIn())
            testing::await(model->signOut());
    }
}

TEST_F(AuthenticationViewTest, AFailedSignInComesBackOnANewScreenWithTheModelsSentenceAndTheAddress)
{
    userID();
    // The trailing members have defaults, so a row for a refused sign-in can stop after its
    // sentence: no outage, the password dropped, the usual address.
    const struct {
        const char *name;
        Mode mode;
        QString password;
        QString sentence;
        std::optional<int> outage = std::nullopt;
        bool keepsPassword = false; // nothing was wrong with what was typed
        QString address = email;
    } cases[] = {
        {"a wrong password", Mode::signIn, u"wrong password"_s, incorrectCredentials},
        {"an address that has an account", Mode::createAccount, password,
         u"An account with this email already exists. Try signing in instead."_s},
        {"the service failing", Mode::signIn, password,
         u"Corvane could not reach the service. Check your connection and try again."_s, 503, true},
        {"the service failing at sign-up", Mode::createAccount, password,
         u"Corvane could not reach the service. Check your connection and try again."_s, 500, true},
        {"the service limiting attempts", Mode::signIn, password, u"Too many attempts. Wait a moment and try again."_s,
         429, true},
        {"an address not confirmed yet", Mode::signIn, password, u"Confirm your email before signing in."_s,
         std::nullopt, true, u"unconfirmed@corvane.test"_s},
    };
    // The last argument leaves the account unconfirmed, so the right password is still refused for
    // it.
    auth.addUser(u"unconfirmed@corvane.test"_s, password, false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An outage left from the previous case must not reach the start of the next model. The
        // new one is set only after startModel(), so that it hits the submit alone.
        auth.outage.reset();
        startModel();
        auth.outage = c.outage;
        AuthenticationDraft kept;
        auto first = showView(kept);
        if (c.mode == Mode::createAccount)
            click(*first, u"footerButton"_s);
        // The leading space is there to show that the new screen brings back the address as typed,
        // not a trimmed copy.
        fillIn(*first, u" "_s + c.address, c.password);

        // As the root view does: the screen goes while the model loads and
        // a new one comes when it is signed out again.
        QPointer<AuthenticationView> old(first.get());
        // Filled by the handler below once the model is signed out again. It is never shown, which
        // the helpers allow for by asking isVisibleTo().
        std::unique_ptr<AuthenticationView> second;
        const QMetaObject::Connection replacing = QObject::connect(&model->session(), &AppSession::authStateChanged, [&] {
            if (model->session().authState() == AuthState::loading() && first) {
                first->hide();
                // The state changes while the view's own submit may still be on the call stack, so
                // the view is hidden and deleted later by the event loop instead of at once.
                // release() gives up ownership first, or the unique_ptr would delete it a second
                // time.
                first.release()->deleteLater();
            } else if (model->session().authState() == AuthState::signedOut()) {
                second = makeView(kept);
            }
        });
        click(*old, u"submitButton"_s);
        // Both conditions matter: the new screen exists, and the deferred deletion of the old one
        // has run, which sets the QPointer to null.
        ASSERT_TRUE(eventually([&] { return second != nullptr && !old; }));
        // The second screen submits below and the model changes state again. With the handler
        // still connected, that screen would be replaced in the middle of the test.
        QObject::disconnect(replacing);

        EXPECT_EQ(model->session().authMessage(), c.sentence);
        EXPECT_EQ(second->mode(), c.mode);
        EXPECT_TRUE(visibleParts(*second).contains(u"passwordField"_s)); // still unfolded
        EXPECT_EQ(emailInput(*second)->text(), u" "_s + c.address);
        // Kept where the fault was not in what was typed: after a 503 the same password can be
        // sent again, while after a refused one the field comes back empty.
        EXPECT_EQ(passwordInput(*second)->text(), c.keepsPassword ? c.password : QString());
        // The new screen takes the password over and the draft is emptied, so the draft does not
        // go on holding it.
        EXPECT_TRUE(kept.password.isEmpty());
        EXPECT_EQ(errorLine(*second), c.sentence);
        EXPECT_FALSE(second->isSubmitting());

        // The shared sentence stays until the next submit clears it.
        passwordInput(*second)->setText(u"also wrong"_s);
        click(*second, u"submitButton"_s);
        // Read straight after the click and before an answer can arrive, so it is the submit
        // itself that clears the line; typing the new password did not.
        EXPECT_EQ(errorLine(*second), std::nullopt);
        // Lets the request finish before the view and the model it uses are replaced.
        ASSERT_TRUE(eventually([&] { return !second->isSubmitting(); }));
    }
}

TEST_F(AuthenticationViewTest, AResetShowsTheConfirmationPanelAndKeepsTheTypedValues)
{
    userID();
    auto view = showView();
    // Both values are odd on purpose, padded and unfinished, to show at the end that going through
    // a reset and back alters neither.
    fillIn(*view, u"  "_s + email, u"half-typed"_s);
    click(*view, u"forgotPasswordLink"_s);
    EXPECT_EQ(visibleParts(*view), (QStringList{u"emailField"_s, u"submitButton"_s, u"backToSignInLink"_s}));
    EXPECT_EQ(emailInput(*view)->text(), u"  "_s + email);
    ASSERT_TRUE(submitButton(*view)->isEnabled()); // the password is not checked here

    click(*view, u"submitButton"_s);
    EXPECT_TRUE(submitButton(*view)->isBusy());
    // Visibility is asked relative to the button, so only the spinner's own state inside it
    // counts.
    EXPECT_TRUE(part(*submitButton(*view), u"busySpinner"_s)->isVisibleTo(submitButton(*view)));
    EXPECT_FALSE(submitButton(*view)->isEnabled());
    EXPECT_DOUBLE_EQ(submitButton(*view)->contentOpacity(), 0.55);
    ASSERT_TRUE(eventually([&] { return !view->isSubmitting(); }));

    // The form and its links give way to the panel. The title and subtitle are not in partNames,
    // so they are checked separately.
    EXPECT_EQ(visibleParts(*view), QStringList{u"resetSentPanel"_s});
    EXPECT_EQ(text(*view, u"title"_s), u"Reset your password");
    EXPECT_EQ(text(*view, u"subtitle"_s), u"Enter your email and we’ll send a reset link.");
    EXPECT_EQ(text(*view, u"resetSentTitle"_s), u"Check your email");
    EXPECT_EQ(text(*view, u"resetSentMessage"_s),
              u"If an account exists for this address, we sent a password reset link.");
    // The model got the address trimmed; the mail went out.
    const QList<testing::RecordedRequest> recovers = auth.requests(u"recover"_s);
    ASSERT_EQ(recovers.size(), 1);
    // The field keeps its two leading spaces, yet the request carries the bare address: trimming
    // happens on the way out.
    EXPECT_EQ(QJsonDocument::fromJson(recovers[0].body).object().value(u"email").toString(), email);
    ASSERT_EQ(auth.mails().size(), 1);
    EXPECT_EQ(auth.mails()[0].type, u"recovery");

    click(*view, u"resetSentBackButton"_s);
    EXPECT_EQ(view->mode(), Mode::signIn);
    // Going back folds the form again, so it has to be unfolded before the typed values can be
    // seen.
    EXPECT_EQ(visibleParts(*view), (QStringList{u"gitHubButton"_s, u"continueWithEmailButton"_s, u"footer"_s,
                                                u"termsNote"_s}));
    click(*view, u"continueWithEmailButton"_s);
    EXPECT_EQ(emailInput(*view)->text(), u"  "_s + email);
    EXPECT_EQ(passwordInput(*view)->text(), u"half-typed");
}

TEST_F(AuthenticationViewTest, AFailedResetShowsTheModelsSentenceAndLeavesTheFormAsItWas)
{
    // Set after SetUp has started the model, so the failure meets the reset request and not the
    // start.
    auth.outage = 503;
    AuthenticationDraft start{.mode = Mode::resetPassword, .email = email};
    auto view = showView(start);
    click(*view, u"submitButton"_s);
    ASSERT_TRUE(eventually([&] { return !view->isSubmitting(); }));

    EXPECT_EQ(errorLine(*view), u"We could not send the password reset email. Try again in a moment.");
    // Unlike a reset that succeeds, which leaves only the panel, a failure keeps the form in place
    // and adds the error line.
    EXPECT_EQ(visibleParts(*view),
              (QStringList{u"emailField"_s, u"errorLine"_s, u"submitButton"_s, u"backToSignInLink"_s}));
    EXPECT_FALSE(submitButton(*view)->isBusy());
    EXPECT_TRUE(submitButton(*view)->isEnabled());
    EXPECT_EQ(emailInput(*view)->text(), email);
    // A reset changes nothing of the model's.
    EXPECT_EQ(model->session().authMessage(), std::nullopt);
}

TEST_F(AuthenticationViewTest, ModeSwitchesEmptyTheErrorLineAndFoldTheForm)
{
    // A shared sentence from an earlier failed sign-in.
    userID();
    // Signs in through the session, with no screen involved, so the sentence is already in the
    // model when the view is built.
    ASSERT_TRUE(testing::failureOf<NativeAuthError>(model->session().signIn(email, u"wrong password"_s)));
    ASSERT_EQ(model->session().authMessage(), incorrectCredentials);

    auto view = showView();
    EXPECT_EQ(errorLine(*view), incorrectCredentials);
    click(*view, u"footerButton"_s);
    EXPECT_EQ(view->mode(), Mode::createAccount);
    EXPECT_EQ(errorLine(*view), std::nullopt);
    // The sentence belongs to the model, so a mode switch has to clear it there as well; hiding it
    // in the view would let the next screen show it again.
    EXPECT_EQ(model->session().authMessage(), std::nullopt);
    EXPECT_EQ(draft.mode, Mode::createAccount);

    // The screen's own error goes too, and the form folds.
    click(*view, u"footerButton"_s);
    // The address has an at sign but nothing after it. The screen refuses it by itself, so this
    // error is its own and not the model's.
    fillIn(*view, u"ada@"_s, password);
    pressReturn(passwordInput(*view));
    ASSERT_EQ(errorLine(*view), u"Enter a valid email address.");
    click(*view, u"forgotPasswordLink"_s);
    EXPECT_EQ(errorLine(*view), std::nullopt);
    // Only the error goes; what was typed stays with the screen through the switches.
    EXPECT_EQ(emailInput(*view)->text(), u"ada@");
    click(*view, u"backToSignInLink"_s);
    EXPECT_EQ(view->mode(), Mode::signIn);
    // Coming back from a reset leads to the folded form, although it was unfolded when the reset
    // was opened.
    EXPECT_FALSE(visibleParts(*view).contains(u"emailField"_s));
    EXPECT_EQ(draft.mode, Mode::signIn);
    EXPECT_FALSE(draft.emailAuthVisible);
    EXPECT_EQ(draft.email, u"ada@");

    // Folding takes the focus with the field and gives it to no other control.
    click(*view, u"continueWithEmailButton"_s);
    ASSERT_TRUE(emailInput(*view)->hasFocus());
    click(*view, u"footerButton"_s);
    EXPECT_FALSE(visibleParts(*view).contains(u"emailField"_s));
    // By default Qt hands the focus of a widget being hidden to the next one in the tab order, so
    // a null here shows that it did not end up on another field or button.
    EXPECT_EQ(focusedControl(*view), nullptr);
}

TEST_F(AuthenticationViewTest, GitHubSignInOpensTheAuthorizeAddressAndSaysOpeningUntilItEnds)
{
    serveReadyWorkspace();
    const struct {
        const char *name;
        bool browserOpens;
        std::optional<QString> error;
    } cases[] = {
        {"the user agrees in the browser", true, std::nullopt},
        {"no browser opens", false, u"GitHub sign-in could not be completed. Start again to continue."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startModel();
        urlOpener.urls.clear();
        // Decides what the opener reports for the address it is given. It records the address in
        // either case, so the count below holds for both rows.
        urlOpener.result = c.browserOpens;
        auto view = showView();

        click(*view, u"gitHubButton"_s);
        ASSERT_EQ(urlOpener.urls.size(), 1);
        const QUrl authorize = urlOpener.urls.first();
        EXPECT_EQ(authorize.host(), auth.url().host());
        EXPECT_EQ(authorize.path(), u"/auth/v1/authorize");
        EXPECT_EQ(QUrlQuery(authorize).queryItemValue(u"provider"_s), u"github");
        if (c.browserOpens) {
            // The text can be seen in this state because the flow waits for the callback, which
            // comes only a few lines further down.
            EXPECT_EQ(gitHubButton(*view)->text(), u"Opening GitHub…");
            EXPECT_FALSE(gitHubButton(*view)->isEnabled());
            const std::optional<QString> code = auth.authorize(authorize);
            ASSERT_TRUE(code.has_value());
            testing::await(model->session().handleAuthCallback(QUrl(u"corvane://auth/confirmed?code="_s + *code)));
        }
        // Without a browser there is no callback to wait for: the failed opening ends the flow and
        // brings the error.
        ASSERT_TRUE(eventually([&] { return !view->isSubmitting(); }));
        EXPECT_EQ(gitHubButton(*view)->text(), u"Continue with GitHub");
        EXPECT_TRUE(gitHubButton(*view)->isEnabled());
        EXPECT_EQ(errorLine(*view), c.error);
        EXPECT_EQ(model->session().authState(), c.browserOpens ? AuthState::signedIn() : AuthState::signedOut());
        if (c.browserOpens)
            testing::await(model->signOut());
    }
}

TEST_F(AuthenticationViewTest, EveryRequestOfTheScreenSaysOpeningGitHubWhileItRuns)
{
    userID();
    AuthenticationDraft start{.mode = Mode::signIn, .email = email, .emailAuthVisible = true};
    auto view = showView(start);
    passwordInput(*view)->setText(password);
    click(*view, u"submitButton"_s);
    // The request under way is an e-mail sign-in, but the GitHub button changes its text for it
    // all the same. The label follows isSubmitting(), not the kind of request.
    EXPECT_EQ(gitHubButton(*view)->text(), u"Opening GitHub…");
    EXPECT_FALSE(gitHubButton(*view)->isEnabled());
    EXPECT_TRUE(submitButton(*view)->isBusy());
    ASSERT_TRUE(eventually([&] { return !view->isSubmitting(); }));

    // A reset that is still running when the user goes back to sign-in
    // keeps the GitHub button busy there, and its success still shows the
    // confirmation panel, under the current mode's header.
    click(*view, u"forgotPasswordLink"_s);
    click(*view, u"submitButton"_s);
    // The reset must still be running when the mode changes, otherwise the panel would already
    // have replaced the link clicked next.
    ASSERT_TRUE(view->isSubmitting());
    click(*view, u"backToSignInLink"_s);
    EXPECT_EQ(view->mode(), Mode::signIn);
    EXPECT_EQ(gitHubButton(*view)->text(), u"Opening GitHub…");
    EXPECT_FALSE(gitHubButton(*view)->isEnabled());
    // Opening the form sends nothing, so that button stays usable during a request.
    EXPECT_TRUE(part(*view, u"continueWithEmailButton"_s)->isEnabled());
    ASSERT_TRUE(eventually([&] { return !view->isSubmitting(); }));
    EXPECT_EQ(visibleParts(*view), QStringList{u"resetSentPanel"_s});
    // The panel belongs to the reset, but the title follows the mode, which is sign-in by now.
    EXPECT_EQ(text(*view, u"title"_s), u"Welcome back");
}

TEST_F(AuthenticationViewTest, TheTermsNoteLinksOpenTheTermsAndPrivacyPagesOfTheWebSite)
{
    auto view = showView();
    auto *note = part<QLabel>(*view, u"termsNote"_s);
    EXPECT_EQ(note->textFormat(), Qt::RichText);
    // A QLabel that opens links by itself does not emit linkActivated, so the addresses would
    // never reach the model's URL opener.
    EXPECT_FALSE(note->openExternalLinks());

    // Follow each link of the note as a click would.
    QTextDocument document;
    document.setHtml(note->text());
    QStringList linkTexts;
    // Text that shares one format forms one fragment, so each link turns up as a fragment of its
    // own with its address in the format.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            if (fragment.fragment().charFormat().isAnchor()) {
                linkTexts.append(fragment.fragment().text());
                // Emitting the label's signal runs the handler that a click would, with no need to
                // find where the link is drawn.
                Q_EMIT note->linkActivated(fragment.fragment().charFormat().anchorHref());
            }
        }
    }
    EXPECT_EQ(linkTexts, (QStringList{u"Terms of Service"_s, u"Privacy Policy"_s}));
    // The addresses are built from the model's own web host, in the order the links have in the
    // sentence.
    EXPECT_EQ(urlOpener.urls, (QList<QUrl>{QUrl(model->webHost().toString() + u"/terms"_s),
                                           QUrl(model->webHost().toString() + u"/privacy"_s)}));
}

TEST_F(AuthenticationViewTest, AFlowStillRunningWhenTheScreenGoesWritesNothingIntoIt)
{
    serveReadyWorkspace();
    const struct {
        const char *name;
        bool agreed;
        AuthState end;
    } cases[] = {
        {"it succeeds", true, AuthState::signedIn()},
        {"it is denied", false, AuthState::signedOut()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startModel();
        urlOpener.urls.clear();
        // Declared before the view, because it is read again after the view has been destroyed.
        AuthenticationDraft kept{.mode = Mode::signIn, .email = email, .emailAuthVisible = true};
        auto view = showView(kept);
        click(*view, u"gitHubButton"_s);
        ASSERT_TRUE(view->isSubmitting());
        ASSERT_EQ(urlOpener.urls.size(), 1);

        // The browser holds the flow while the screen is closed.
        view.reset();
        const std::optional<QString> code = auth.authorize(urlOpener.urls.first());
        ASSERT_TRUE(code.has_value());
        // The denial carries an error instead of a code. The code obtained above is then left
        // unused.
        const QString callback = c.agreed
            ? u"corvane://auth/confirmed?code="_s + *code
            : u"corvane://auth/confirmed?error=access_denied&error_description=The+user+denied+the+request"_s;
        testing::await(model->session().handleAuthCallback(QUrl(callback)));
        ASSERT_TRUE(eventually([&] { return model->session().authState() == c.end; }));
        // Delivers what may still be queued after the state has changed, so that a late write to
        // the draft would happen before the checks below and not after them.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        // The flow ended with no screen to report to, so the draft must still hold what it was
        // started with, whether the sign-in succeeded or not.
        EXPECT_EQ(kept.mode, Mode::signIn);
        EXPECT_EQ(kept.email, email);
        EXPECT_TRUE(kept.emailAuthVisible);
        if (model->session().authState() == AuthState::signedIn())
            testing::await(model->signOut());
    }
}

// ---- pictures

class AuthenticationViewScreenshots : public AuthenticationViewTest {};

TEST_F(AuthenticationViewScreenshots, RendersEachStateTheSameInTheLightAndDarkLooks)
{
    userID();
    const struct {
        const char *name;
        // Brings a freshly built view into the state to be pictured, using the same helpers as the
        // other tests.
        std::function<void(AuthenticationView &)> reach;
        // The spinner turns with time, so a busy picture is not compared.
        bool compared = true;
        QSize size = QSize(760, 720);
    } states[] = {
        {"sign-in-folded", [](AuthenticationView &) {}},
        {"sign-in-unfolded-error",
         [](AuthenticationView &view) {
             // Return in the password field runs the check in spite of the five characters, and
             // that is what brings up the error line.
             fillIn(view, u"ada@example"_s, u"12345"_s);
             pressReturn(passwordInput(view));
         }},
        {"sign-in-unfolded-smallest-window",
         [](AuthenticationView &view) {
             fillIn(view, u"ada@example.com"_s, u"123456"_s);
             // Two switches lead back to sign-in with the form folded and the typed values kept.
             // That is why the form is unfolded again and the password cleared before Return,
             // which then asks for one.
             click(view, u"footerButton"_s);
             click(view, u"footerButton"_s);
             click(view, u"continueWithEmailButton"_s);
             passwordInput(view)->clear();
             pressReturn(passwordInput(view));
         },
         true, QSize(AuthenticationShell::minimumShellWidth, AuthenticationShell::minimumShellHeight)},
        {"create-account", [](AuthenticationView &view) { click(view, u"footerButton"_s); }},
        {"create-account-unfolded",
         [](AuthenticationView &view) {
             click(view, u"footerButton"_s);
             fillIn(view, u"grace@example.com"_s, u"123456"_s);
         }},
        {"reset",
         [](AuthenticationView &view) {
             fillIn(view, u"ada@example.com"_s, QString());
             click(view, u"forgotPasswordLink"_s);
         }},
        {"reset-sent",
         [](AuthenticationView &view) {
             fillIn(view, email, QString());
             click(view, u"forgotPasswordLink"_s);
             click(view, u"submitButton"_s);
             // An ASSERT inside the lambda leaves just the lambda, so the picture would still be
             // taken after a timeout.
             ASSERT_TRUE(eventually([&] { return !view.isSubmitting(); }));
         }},
        {"submitting",
         [](AuthenticationView &view) {
             // Refused in the end, so the model stays signed out for the next picture.
             fillIn(view, email, u"wrong password"_s);
             click(view, u"submitButton"_s);
         },
         false},
    };
    for (const auto &state : states) {
        SCOPED_TRACE(state.name);
        QImage shots[2];
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            // The look is chosen before the view is built, and the model and the draft are new as
            // well, so nothing but the look differs between the two pictures.
            testing::useLook(scheme);
            startModel();
            AuthenticationDraft start;
            const std::unique_ptr<AuthenticationView> made = makeView(start);
            AuthenticationView &view = *made;
            // The first rendering gives the view its size and layout, so that the clicks in
            // reach() meet widgets in their final places. The picture is taken by the second one.
            testing::renderWidget(view, state.size);
            state.reach(view);
            const QImage shot = testing::renderWidget(view, state.size);
            const QString file = u"auth/authentication/%1-%2.png"_s.arg(QString::fromLatin1(state.name),
                                                                         testing::schemeName(scheme));
            EXPECT_FALSE(testing::saveScreenshot(shot, file).isEmpty());
            // The eye that shows the password sits inside its field on purpose.
            EXPECT_EQ(testing::screenFaults(view, shot, {.floating = {u"passwordVisibilityButton"_s}}), QStringList());
            // Light or dark, the corner must show the screen's own background colour.
            EXPECT_EQ(shot.pixelColor(2, 2).rgb(), AuthenticationPalette::background.rgb());
            // Light goes to index 0 and dark to index 1, whatever the order of the loop.
            shots[scheme == ColorScheme::dark ? 1 : 0] = shot;
            // Let the sign-in of the "submitting" picture end before the next model.
            ASSERT_TRUE(eventually([&] { return !view.isSubmitting(); }));
        }
        if (state.compared) {
            EXPECT_TRUE(shots[0] == shots[1]) << "the light and dark looks differ";
        }
    }
}

} // namespace
} // namespace corvane
