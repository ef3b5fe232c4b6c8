/*
 * Drives a RootView over an AppModel whose services are served by the test fixture, and checks
 * which screen, card or notice the window shows as the session changes. A test prepares the served
 * answers first, then makes a model, signs in where it needs to, and shows the view. The model
 * works asynchronously, so tests wait with eventually() for a state and only then read widgets.
 * Screens are told apart by their object names, and widgets are looked up again after a change,
 * because a zoom or a new session state can replace them. The derived fixtures add helpers for the
 * sign-in form, the invitations card, an interrupted apply and a failed session check.
 */
#include "ui/kit/KitTesting.h"

#include "app/model/AppModelTestSupport.h"
#include "app/ui/CodexMcpConnectionConfirmationView.h"
#include "app/ui/ConfigurationErrorView.h"
#include "app/ui/MainShellView.h"
#include "app/ui/PendingWorkspaceInvitationsView.h"
#include "ui/widgets/PlaceholderView.h"
#include "app/ui/RootView.h"
#include "features/settings/ui/SettingsPlaceholderView.h"
#include "features/settings/SettingsScreenModel.h"
#include "features/tasks/TasksViewModel.h"
#include "app/ui/StartupContentView.h"
#include "local/git/private/TaskChangesApplyJournal.h"
#include "support/GitRepository.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/TextLabel.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using testing::await;
using testing::eventually;

// Every text the screen shows, in widget order.
QStringList shownTexts(QWidget *screen)
{
    QStringList texts;
    // findChildren() searches the whole tree below the screen and also returns hidden labels. Only
    // QLabel texts are collected: what stands in a line edit, a text edit or a button is not in
    // the list.
    for (const QLabel *label : screen->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

// Gives an empty name while there is no current screen, so a wait on a name simply goes on instead
// of reading through a null pointer.
QString screenName(const RootView &view)
{
    return view.currentScreen() ? view.currentScreen()->objectName() : QString();
}

// Keeps the view as a member of the derived fixture, so it is destroyed before the members of the
// base fixture, among them the model it was built on.
class RootViewTest : public testing::AppModelTest {
protected:
    // The look is set before a test builds its first widget, so tests that do not care about
    // colours start from the same one.
    void SetUp() override { testing::useLook(ColorScheme::dark); }

    // A second call replaces the view of the first one, so a reference from an earlier call must
    // not be used after it. Tests that check the state before the first show build their own
    // RootView instead.
    RootView &showRoot(AppModel &appModel)
    {
        root = std::make_unique<RootView>(appModel);
        root->resize(900, 640);
        root->show();
        return *root;
    }

    std::unique_ptr<RootView> root;
};

TEST_F(RootViewTest, AFirstLaunchShowsTheLoadingScreenThenTheSignInScreen)
{
    AppModel &appModel = makeModel();
    RootView view(appModel);
    // The view has not been shown yet, so this screen comes from the constructor alone. The
    // missing retry button below sets it apart from a failed session check, which uses the same
    // startup screen.
    ASSERT_EQ(screenName(view), QStringLiteral("startup"));
    EXPECT_TRUE(shownTexts(view.currentScreen()).contains(QStringLiteral("Loading Corvane…")));
    EXPECT_EQ(view.findChild<QPushButton *>(QStringLiteral("retryButton")), nullptr);

    // Starting happens on the first show only.
    view.show();
    // The model's state is awaited before the screen's name, so a failure tells whether the model
    // never got there or the view did not follow it.
    ASSERT_TRUE(eventually([&] { return appModel.session().authState() == AuthState::signedOut(); }));
    ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("signIn"); }));
    EXPECT_TRUE(shownTexts(view.currentScreen()).contains(QStringLiteral("Welcome back")));
}

TEST_F(RootViewTest, ASignedInUserSeesTheShellWhichKeepsItsDestinationAcrossASignOut)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    RootView &view = showRoot(*model);
    ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("shell"); }));
    ASSERT_NE(view.shell(), nullptr);
    EXPECT_EQ(view.shell()->selection(), RootDestination::tasks);
    view.shell()->setSelection(RootDestination::reviews);
    // The selection is read from the view as well as the shell. The shell is gone after the
    // sign-out below, so the destination has to outlive it.
    EXPECT_EQ(view.selection(), RootDestination::reviews);

    // A sign-out goes back to the sign-in placeholder; signing in again
    // reopens the last destination.
    await(model->signOut());
    ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("signIn"); }));
    // With no shell left, the reviews destination found after the next sign-in cannot come from
    // the old widget. A shell that started afresh would show tasks, as the first one did.
    EXPECT_EQ(view.shell(), nullptr);
    signIn();
    ASSERT_TRUE(eventually([&] { return view.shell() != nullptr; }));
    EXPECT_EQ(view.shell()->selection(), RootDestination::reviews);
}

TEST_F(RootViewTest, ALaunchWithACachedSessionShowsTheSetUpScreenFromTheFirstFrame)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    // A second model in the same fixture plays the restart. It finds the session that the sign-in
    // through the first model left behind, which the next assertion makes sure of before a view is
    // built.
    AppModel &restarted = makeModel();
    ASSERT_TRUE(restarted.hasCachedAuthenticatedSession());
    RootView view(restarted);
    // Read before show() and without a wait: the constructor itself must choose the set-up screen,
    // or a signed-in user would see a different screen flash by first.
    EXPECT_EQ(screenName(view), QStringLiteral("setup"));
    view.show();
    ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("shell"); }));
}

TEST_F(RootViewTest, TheContentZoomRebuildsTheScreensAtTheNewScale)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    RootView &view = showRoot(*model);
    ASSERT_TRUE(eventually([&] { return view.shell() != nullptr; }));
    view.shell()->setSelection(RootDestination::ideas);
    // The width is kept as a number, not as a pointer to the sidebar, because the zoom rebuilds
    // the shell and the old sidebar may be gone by the comparison.
    const int minimum = view.shell()->sidebar()->minimumWidth();
    model->setContentZoom(1.25);
    // There is no wait after setContentZoom(): the view has to take the new scale and have its new
    // shell in place by the time the call returns.
    EXPECT_DOUBLE_EQ(view.scale(), 1.25);
    ASSERT_NE(view.shell(), nullptr);
    EXPECT_GT(view.shell()->sidebar()->minimumWidth(), minimum);
    EXPECT_EQ(view.shell()->selection(), RootDestination::ideas);
}

TEST_F(RootViewTest, SettingsKeepsItsSectionAndDraftsAcrossAZoomAndAWorkspaceSwitch)
{
    serveReadyWorkspace();
    serveWorkspaces({testing::FakeWorkspace{.id = u"ws-1"_s, .name = u"Acme"_s},
                     testing::FakeWorkspace{.id = u"ws-2"_s, .name = u"Globex"_s}});
    // The switch at the end waits for a ready context in ws-2, so that workspace needs a setup of
    // its own beside the one already served.
    serveSetup(u"ws-2"_s);
    makeModel();
    signIn();
    RootView &view = showRoot(*model);
    ASSERT_TRUE(eventually([&] { return view.shell() != nullptr; }));
    view.shell()->setSelection(RootDestination::settings);
    // Looks the screen up anew on each call, since the zoom replaces it. The result is null when
    // there is no shell or when the detail screen is of another type.
    const auto settings = [&] {
        return view.shell() ? qobject_cast<SettingsPlaceholderView *>(view.shell()->detailScreen()) : nullptr;
    };
    ASSERT_NE(settings(), nullptr);
    settings()->screenModel().setSelectedSection(SettingsSection::account);
    // The opened edit and the changed name are never saved here. They exist only as screen state,
    // which is what a rebuild could lose.
    settings()->screenModel().beginProfileEdit();
    settings()->screenModel().setProfileName(u"Ada L."_s);

    // An ASSERT inside a lambda leaves only the lambda, so the test goes on after a failure here.
    // The trace names the step, zoom or switch, that the failed check followed.
    const auto expectKept = [&](const char *after) {
        SCOPED_TRACE(after);
        ASSERT_NE(settings(), nullptr);
        const SettingsScreenModel &state = settings()->screenModel();
        EXPECT_EQ(state.selectedSection(), SettingsSection::account);
        EXPECT_TRUE(state.isEditingProfile());
        EXPECT_EQ(state.profileName(), u"Ada L."_s);
        EXPECT_EQ(settings()->pageTitle()->text(), u"Account"_s);
    };
    model->setContentZoom(1.25);
    ASSERT_DOUBLE_EQ(view.scale(), 1.25);
    expectKept("zoom");

    // A switch keeps the very screen.
    const QPointer<SettingsPlaceholderView> before = settings();
    // The switch runs detached, so nothing can be awaited directly. The wait below asks for both a
    // ready context and the new ID, because the context was already ready for the first workspace.
    AppModel::startDetached(model->contextLoad().selectWorkspace(u"ws-2"_s), u"test"_s);
    ASSERT_TRUE(eventually([&] {
        return model->contextLoad().isContextReady() && model->workspaceContext().selectedWorkspaceID() == u"ws-2"_s;
    }));
    // Compares identity, not content. The QPointer turns null if the screen was deleted, so a new
    // screen at a reused address cannot pass for the old one. Two nulls would be equal here, but
    // expectKept() then fails on the missing screen.
    EXPECT_EQ(settings(), before.data());
    expectKept("switch");
}

// ---- the sign-in screens through the root view

class RootViewSignInTest : public RootViewTest {
protected:
    // Searches below the current screen only, so widgets elsewhere in the window do not match. It
    // gives null when there is no screen, or when the named child is not a T.
    template <typename T = QWidget>
    T *part(const RootView &view, const QString &name) const
    {
        return view.currentScreen() ? view.currentScreen()->findChild<T *>(name) : nullptr;
    }

    // Works on both forms of the sign-in screen, folded and unfolded, and in whichever mode the
    // screen is in. A failed assertion ends this helper only, and the calling test runs on.
    void typeAndSubmit(RootView &view, const QString &address, const QString &secret)
    {
        // isHidden() tells whether the button itself was hidden, whatever its parents do. The
        // button is clicked only while it is on offer, as the form may still be unfolded from an
        // earlier attempt.
        if (auto *unfold = part<QAbstractButton>(view, u"continueWithEmailButton"_s); unfold && !unfold->isHidden())
            unfold->click();
        auto *emailInput = part<QLineEdit>(view, u"emailInput"_s);
        auto *passwordInput = part<QLineEdit>(view, u"passwordInput"_s);
        ASSERT_TRUE(emailInput && passwordInput);
        emailInput->setText(address);
        passwordInput->setText(secret);
        auto *submit = part<QAbstractButton>(view, u"submitButton"_s);
        ASSERT_NE(submit, nullptr);
        // click() does nothing on a disabled button. Without this check, a form that refuses the
        // input would show up only later, as a wait that runs out.
        ASSERT_TRUE(submit->isEnabled());
        submit->click();
    }
};

TEST_F(RootViewSignInTest, AFailedSignInComesBackWithTheSentenceTheAddressAndTheModeButNoPassword)
{
    serveReadyWorkspace();
    userID();
    AppModel &appModel = makeModel();
    RootView &view = showRoot(appModel);
    ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("signIn"); }));
    // The screen has the same name before and after the failed attempt, so the name cannot show
    // that it was replaced. The QPointer becomes null once the first screen is deleted, and the
    // wait below needs both conditions.
    QPointer<QWidget> first = view.currentScreen();

    typeAndSubmit(view, email, QStringLiteral("not the password"));
    // The model signs in on a screen of its own, then a new sign-in screen.
    ASSERT_TRUE(eventually([&] { return !first && screenName(view) == QStringLiteral("signIn"); }));
    // The message gets a wait of its own, and its presence is asserted before the comparison below
    // dereferences it.
    ASSERT_TRUE(eventually([&] { return appModel.session().authMessage().has_value(); }));
    EXPECT_EQ(part<QLineEdit>(view, u"emailInput"_s)->text(), email);
    EXPECT_TRUE(part<QLineEdit>(view, u"passwordInput"_s)->text().isEmpty());
    EXPECT_FALSE(part<QWidget>(view, u"emailField"_s)->isHidden()); // still unfolded
    EXPECT_EQ(part<QLabel>(view, u"errorText"_s)->text(), *appModel.session().authMessage());

    // The right password signs in; a later sign-out opens a plain, empty
    // form: the next person to sign in does not see who was signed in.
    typeAndSubmit(view, email, password);
    // This second attempt also starts from an unfolded form that already holds the address, so
    // typeAndSubmit() overwrites the text instead of adding to it.
    ASSERT_TRUE(eventually([&] { return view.shell() != nullptr; }));
    await(appModel.signOut());
    ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("signIn"); }));
    // The draft belongs to the view and outlives a single sign-in screen, which is how the address
    // survived the failed attempt. After a real session it must be back at its defaults, so both
    // the draft and the new input are checked.
    EXPECT_EQ(view.authenticationDraft().mode, AuthenticationView::Mode::signIn);
    EXPECT_FALSE(view.authenticationDraft().emailAuthVisible);
    EXPECT_TRUE(view.authenticationDraft().email.isEmpty());
    EXPECT_TRUE(part<QLineEdit>(view, u"emailInput"_s)->text().isEmpty());
}

TEST_F(RootViewSignInTest, ANewAccountWaitingForItsConfirmationShowsTheConfirmationScreenWithTheAddress)
{
    serveReadyWorkspace();
    auth.requireConfirmation = true;
    AppModel &appModel = makeModel();
    RootView &view = showRoot(appModel);
    ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("signIn"); }));
    part<QAbstractButton>(view, u"footerButton"_s)->click(); // "Create an account"
    typeAndSubmit(view, QStringLiteral("  new@example.com "), password);

    ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("confirmation"); }))
        << screenName(view).toStdString() << " " << appModel.session().authMessage().value_or(QString()).toStdString();
    EXPECT_EQ(appModel.session().authState(), AuthState::confirmationRequired(QStringLiteral("new@example.com")));
    // The address stands in a QTextEdit, which shownTexts() would not find because it collects
    // labels only.
    const auto *address = view.currentScreen()->findChild<QTextEdit *>();
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->toPlainText(), QStringLiteral("new@example.com"));

    // Its way back reaches the model, which signs out to a new sign-in screen.
    part<QAbstractButton>(view, u"backToSignInButton"_s)->click();
    ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("signIn"); }));
    EXPECT_EQ(appModel.session().authState(), AuthState::signedOut());
}

// ---- the card of pending invitations

class RootViewInvitationTest : public RootViewTest {
protected:
    QJsonObject invitation(const QString &id, const QString &name)
    {
        // The workspace ID is derived from the invitation's own, so "inv-1" belongs to "ws-inv-1"
        // and two invitations never share a workspace by accident.
        return invitationJSON(id, QStringLiteral("ws-") + id, name);
    }

    // The invitations are served before the sign-in, so they are already there when the model
    // loads them. The view is shown last, and the card still needs a wait because the loading may
    // not have ended.
    RootView &signedInWith(const QList<QJsonObject> &invitations)
    {
        serveReadyWorkspace();
        servePendingInvitations(invitations);
        makeModel();
        signIn();
        return showRoot(*model);
    }

    // An empty list stands for a missing card as well as for a card without entries, so tests wait
    // for the card first. The order is that of the card, which lets a comparison check it too.
    QStringList cardIDs(const RootView &view) const
    {
        QStringList ids;
        if (view.invitationsView()) {
            for (const PendingWorkspaceInvitationDTO &listed : view.invitationsView()->invitations())
                ids.append(listed.id);
        }
        return ids;
    }
};

TEST_F(RootViewInvitationTest, DismissedInvitationsStayHiddenAcrossReloadsAndANewOneShowsAlone)
{
    RootView &view = signedInWith({invitation(u"inv-1"_s, u"Beta"_s), invitation(u"inv-2"_s, u"Gamma"_s)});
    ASSERT_TRUE(eventually([&] { return view.invitationCard() != nullptr; }));
    EXPECT_EQ(cardIDs(view), (QStringList{u"inv-1"_s, u"inv-2"_s}));
    // The card floats centred over the shell, which stays underneath.
    EXPECT_EQ(screenName(view), QStringLiteral("shell"));
    const QRect card = view.invitationCard()->geometry();
    // QRect::center() counts in whole pixels: a view 900 wide has its centre at (0 + 899) / 2 =
    // 449. The tolerance of 1 leaves room for that rounding on either side.
    EXPECT_NEAR(card.center().x(), view.rect().center().x(), 1);
    EXPECT_NEAR(card.center().y(), view.rect().center().y(), 1);

    auto *close = view.invitationsView()->findChild<QAbstractButton *>(QStringLiteral("dismissButton"));
    ASSERT_NE(close, nullptr);
    close->click();
    ASSERT_TRUE(eventually([&] { return view.invitationCard() == nullptr; }));
    // Nothing was sent to the service: the model still holds both.
    EXPECT_EQ(model->workspaceInvitations().pendingWorkspaceInvitations().size(), 2);
    // Closing the card only hides it on this side. An accept request, or a model that dropped the
    // two entries, would mean that closing had answered the invitations.
    EXPECT_EQ(countOf("POST", "/api/v1/invitations/accept"), 0);

    // The reload returns the same two invitations. The card must stay away although the model has
    // just received them again.
    await(model->workspaceInvitations().loadPendingWorkspaceInvitations());
    EXPECT_EQ(view.invitationCard(), nullptr);

    servePendingInvitations({invitation(u"inv-1"_s, u"Beta"_s), invitation(u"inv-2"_s, u"Gamma"_s),
                             invitation(u"inv-3"_s, u"Delta"_s)});
    await(model->workspaceInvitations().loadPendingWorkspaceInvitations());
    ASSERT_TRUE(eventually([&] { return view.invitationCard() != nullptr; }));
    // The service now lists three, and the two dismissed ones are left out one by one. A dismissal
    // that hid the card as a whole would also hide inv-3, and one forgotten on reload would bring
    // all three back.
    EXPECT_EQ(cardIDs(view), (QStringList{u"inv-3"_s}));
}

TEST_F(RootViewInvitationTest, TheCardFloatsOverTheOnboardingScreen)
{
    serveReadyWorkspace();
    serveProfile(std::nullopt); // the profile still needs a name
    servePendingInvitations({invitation(u"inv-1"_s, u"Beta"_s)});
    makeModel();
    signIn();
    RootView &view = showRoot(*model);
    // First the model has to ask for onboarding, then the screen has to follow, and only then does
    // the card count. Seen earlier, the card could be lying over some other screen.
    ASSERT_TRUE(eventually([&] { return model->onboarding().shouldShowOnboarding(); }));
    ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("onboarding"); }));
    ASSERT_TRUE(eventually([&] { return view.invitationCard() != nullptr; }));
    EXPECT_TRUE(view.invitationCard()->isVisible());
}

// ---- what the start put back

// An apply of NW-104 to main that the app was killed in: one of the task's
// commits is on main, and the apply's note on disk says what main was
// before, as the next start finds them.
class RootViewPutBackTest : public RootViewInvitationTest {
protected:
    // Builds the state in steps that depend on each other: the base commit, the task's commit on
    // its own branch, the same change picked onto main, and last the note. It must run before the
    // model is made, because the put-back belongs to the start.
    void leaveAnInterruptedApply()
    {
        before = checkout.commitFile(u"README.md"_s, "base\n", u"Base"_s);
        checkout.git({u"checkout"_s, u"--quiet"_s, u"-b"_s, u"task/login"_s});
        const QString task = checkout.commitFile(u"src/login.c"_s, "int login;\n", u"Add login"_s);
        checkout.git({u"checkout"_s, u"--quiet"_s, u"main"_s});
        checkout.git({u"cherry-pick"_s, task});
        // The head in the note is the base commit, not the present tip of main, which the
        // cherry-pick has moved one commit further. That difference is what the put-back has to
        // undo.
        const applyjournal::Entry entry{
            .root = checkout.path(), .branch = u"main"_s, .head = before, .label = u"NW-104"_s, .commits = {task}};
        // write() hands back an empty optional when it succeeded. Without the note on disk, a
        // start would have nothing telling it what main was before.
        ASSERT_EQ(applyjournal::write(entry), std::nullopt);
    }

    // Searches the whole view and not the current screen, since the notice stays while the screens
    // below it change.
    static QWidget *notice(const RootView &view) { return view.findChild<QWidget *>(u"putBackNotice"_s); }
    // A notice that was never built and one that is hidden both count as not shown, so tests need
    // not know which way it goes away.
    static bool showsNotice(const RootView &view) { return notice(view) && notice(view)->isVisible(); }

    // Pictures of the window in both looks, each free of layout faults, with
    // the notice right on the screen below it (no strip of the window).
    static void expectWholeInBothLooks(RootView &view, const QString &name)
    {
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            SCOPED_TRACE(testing::schemeName(scheme).toStdString());
            testing::useLook(scheme);
            const QImage shot = testing::renderWidget(view, QSize(1280, 800));
            EXPECT_FALSE(
                testing::saveScreenshot(shot, QStringLiteral("app/root/%1-%2.png").arg(name, testing::schemeName(scheme)))
                    .isEmpty());
            EXPECT_EQ(testing::screenFaults(view, shot), QStringList());
            // QRect::bottom() is the last row inside the rectangle. A notice at top 0 with a
            // height of 40 ends at row 39, so the screen has to begin at 39 + 1 = 40, with neither
            // a gap nor an overlap.
            EXPECT_EQ(view.currentScreen()->geometry().top(), notice(view)->geometry().bottom() + 1);
        }
    }

    testing::GitRepository checkout;
    // The revision of main before the interrupted apply. It goes into the note and is also what
    // the checkout has to be at again after the start.
    QString before;
};

TEST_F(RootViewPutBackTest, TheSentenceAfterAPutBackStaysUntilDismissedWhereverTheUserIs)
{
    const QString sentence =
        u"Corvane was closed while applying NW-104 to main, so it put main back as it was before."_s;
    leaveAnInterruptedApply();
    serveReadyWorkspace();
    servePendingInvitations({invitation(u"inv-1"_s, u"Beta"_s)});
    // The model is made only now, with the note already on disk and the services prepared.
    RootView &view = showRoot(makeModel());
    root->resize(900, 520);

    // Signed out, the user reads it on the sign-in screen.
    ASSERT_TRUE(eventually([&] { return checkout.revision() == before; }));
    ASSERT_TRUE(eventually([&] { return screenName(view) == u"signIn"_s; }));
    ASSERT_TRUE(eventually([&] { return showsNotice(view); }));
    EXPECT_TRUE(shownTexts(notice(view)).contains(sentence));
    expectWholeInBothLooks(view, u"put-back-sign-in"_s);

    // Signed in, it is still there over the shell, clear of the invitations
    // card, after every wait of the model has ended.
    signIn();
    ASSERT_TRUE(eventually([&] { return view.shell() != nullptr && view.invitationCard() != nullptr; }));
    ASSERT_TRUE(showsNotice(view));
    EXPECT_TRUE(shownTexts(notice(view)).contains(sentence));
    // Both are laid over the same window, so the rectangles can be compared directly. The card may
    // not cover the sentence or its dismiss button.
    EXPECT_FALSE(notice(view)->geometry().intersects(view.invitationCard()->geometry()));
    // The sentence belongs to the window's notice alone. If the tasks screen carried it as a
    // passing notice too, the user would read it twice.
    EXPECT_TRUE(model->tasksViewModel()->transientNoticeMessage().value_or(QString()).isEmpty());

    // A new zoom builds it anew, whole in both looks; dismissed, it is gone
    // for good.
    view.dismissVisibleInvitations();
    // The invitations card is cleared away first, so the pictures taken after the zoom show the
    // notice and the shell without it.
    model->setContentZoom(1.25);
    ASSERT_TRUE(eventually([&] { return showsNotice(view); }));
    expectWholeInBothLooks(view, u"put-back-notice"_s);
    // Looked up after the zoom, because the button of the earlier notice went away with it.
    auto *dismiss = notice(view)->findChild<QAbstractButton *>(u"dismissPutBackNotice"_s);
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    ASSERT_TRUE(eventually([&] { return !showsNotice(view); }));
    await(model->signOut());
    signIn();
    ASSERT_TRUE(eventually([&] { return view.shell() != nullptr; }));
    // A new session builds a new shell, and the dismissal has to hold for that one too. The check
    // waits for the shell so that it does not pass merely because nothing had been built yet.
    EXPECT_FALSE(showsNotice(view));
}

// ---- the Codex connection confirmation

const QString codexLink = QStringLiteral(
    "corvane://codex/connect?response_type=code&client_id=codex-cli&redirect_uri=http%3A%2F%2Flocalhost%3A1455%2F"
    "auth%2Fcallback&code_challenge=chal&code_challenge_method=S256&state=st");

TEST_F(RootViewTest, ACodexLinkWhileSignedOutWaitsForTheSignInAndEscapeCancels)
{
    serveReadyWorkspace();
    AppModel &appModel = makeModel();
    userID();
    RootView &view = showRoot(appModel);
    ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("signIn"); }));
    appModel.handleOpenURL(QUrl(codexLink));
    ASSERT_TRUE(appModel.pendingCodexMcpAuthorization().has_value());
    // The link is already held by the model but must not be shown to somebody who is signed out.
    // The confirmation appears after the sign-in without the link being opened again.
    EXPECT_EQ(view.codexConfirmation(), nullptr);

    await(appModel.session().signIn(email, password));
    ASSERT_TRUE(eventually([&] { return view.codexConfirmation() != nullptr; }));
    EXPECT_TRUE(view.codexConfirmation()->isVisible());

    QTest::keyClick(view.codexConfirmation(), Qt::Key_Escape);
    // Escape reaches the model during the key event, so the request is gone at once, while the
    // widget's removal is given time below.
    EXPECT_FALSE(appModel.pendingCodexMcpAuthorization().has_value());
    ASSERT_TRUE(eventually([&] { return view.codexConfirmation() == nullptr; }));
}

TEST_F(RootViewTest, AnIncompleteConfigurationShowsTheModelsExactSentence)
{
    // Declared before the model and therefore destroyed after it. Only the bundle and the few
    // parts named below differ from or repeat the fixture's environment, so the missing
    // configuration is what causes the error.
    testing::InMemoryBundleInfo empty;
    AppModelEnvironment base = environment();
    AppModel appModel(AppModelEnvironment{.bundle = empty,
                                          .defaults = base.defaults,
                                          .keychain = base.keychain,
                                          .urlOpener = base.urlOpener,
                                          .pushRegistrar = base.pushRegistrar,
                                          .activation = base.activation,
                                          .notificationCenter = base.notificationCenter,
                                          .mainWindowPresenter = base.mainWindowPresenter,
                                          .network = &network,
                                          .sleep = sleeps.sleeper()});
    // Needs no wait: the model finds the configuration incomplete while it is being constructed.
    ASSERT_EQ(appModel.session().authState().kind(), AuthState::Case::configurationError);
    RootView view(appModel);
    view.show();

    ASSERT_EQ(screenName(view), QStringLiteral("configurationError"));
    const QStringList texts = shownTexts(view.currentScreen());
    EXPECT_TRUE(texts.contains(appModel.session().authState().text())) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(ConfigurationErrorView::heading.toString()));
}

// A stored session that the backend cannot verify: the model stays loading
// and offers a retry.
class RootViewRetryTest : public RootViewTest {
protected:
    void SetUp() override
    {
        // The order matters. The sign-in needs a working service to leave a stored session, so the
        // clock moves on and the outage begins only afterwards. Tests then make a second model
        // that meets the stored session and the failing service together.
        RootViewTest::SetUp();
        serveReadyWorkspace();
        makeModel();
        signIn();
        wallClock.advance(std::chrono::hours(2));
        auth.outage = 503;
    }
};

TEST_F(RootViewRetryTest, ShowsTheModelsMessageAndARetryThatSignsIn)
{
    AppModel &restarted = makeModel();
    RootView &view = showRoot(restarted);
    // Waits for the button and not for the screen's name, because the startup screen is also what
    // an ordinary start shows, without a button.
    ASSERT_TRUE(eventually([&] { return view.findChild<QPushButton *>(QStringLiteral("retryButton")) != nullptr; }));
    ASSERT_EQ(screenName(view), QStringLiteral("startup"));
    const auto *message = view.findChild<TextLabel *>(QStringLiteral("authMessage"));
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(restarted.session().authMessage().has_value());
    EXPECT_EQ(message->text(), *restarted.session().authMessage());
    // A button is never shorter than the visual language's 28 points.
    EXPECT_GE(view.findChild<QPushButton *>(QStringLiteral("retryButton"))->minimumHeight(), 28);

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        const QImage shot = testing::renderWidget(view, QSize(900, 640));
        // The pixel at (2, 2) stands for the background. At one pixel per point, 0.001 of 900 ×
        // 640 is 576 pixels, so an empty picture fails while a sparse screen still passes.
        EXPECT_GT(testing::shareOfPixelsUnlike(shot, shot.pixelColor(2, 2)), 0.001);
        EXPECT_FALSE(
            testing::saveScreenshot(shot, QStringLiteral("app/root/retry-%1.png").arg(testing::schemeName(scheme)))
                .isEmpty());
        // The message wraps to two lines and is given the height of both.
        EXPECT_EQ(testing::screenFaults(view, shot), QStringList());
    }

    // The service has to answer again before the click, or the retry would meet the same outage.
    auth.outage.reset();
    view.findChild<QPushButton *>(QStringLiteral("retryButton"))->click();
    ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("shell"); }));
    EXPECT_EQ(restarted.session().authState(), AuthState::signedIn());
}

TEST_F(RootViewTest, ScreenshotsOfTheSignInScreenInBothLooks)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        // Each look gets a model and a view of its own, built after the look was set. The view is
        // a local of the loop body, so it is gone before the next pass makes another model.
        AppModel &appModel = makeModel();
        RootView view(appModel);
        view.show();
        ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("signIn"); }));
        const QImage signIn = testing::renderWidget(view, QSize(900, 640));
        EXPECT_GT(testing::shareOfPixelsUnlike(signIn, signIn.pixelColor(2, 2)), 0.001);
        EXPECT_FALSE(testing::saveScreenshot(signIn, QStringLiteral("app/root/sign-in-%1.png")
                                                         .arg(testing::schemeName(scheme)))
                         .isEmpty());
        EXPECT_EQ(testing::screenFaults(view, signIn), QStringList());
    }
}

} // namespace
} // namespace corvane
