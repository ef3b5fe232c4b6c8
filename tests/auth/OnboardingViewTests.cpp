/*
 * Drives the first-run onboarding card and the launch splash as live widgets and checks what a
 * user would read, click or hear. A card test scripts the server replies, signs a model in, builds
 * the view over that model and a screen context, then acts on the view and compares its widgets,
 * the model's state and the requests sent. Time stands still between steps: a 503 parks a load on
 * the test clock until advanceClock releases it, and a stalled reply holds a save until it is
 * dropped. Replies therefore have to be scripted before the step that asks for them. The splash
 * tests build their view alone, without a model.
 */
#include "ui/kit/KitTesting.h"

#include "app/model/AppModelActionTestSupport.h"
#include "app/model/AppModelScreenContext.h"
#include "app/ui/AuthenticationWiring.h"
#include "auth/AuthenticationSetupView.h"
#include "auth/NativeOnboardingView.h"
#include "auth/RoundedImageView.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/CorvaneArtwork.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolView.h"
#include "ui/kit/TextLabel.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLayout>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using testing::await;
using testing::eventually;

// The tests compare these sentences word for word with what the card shows, so a change of wording
// in the app has to be made here as well. This one stands in when a save fails with a text that is
// not fit for the user.
const QString saveFallback = QStringLiteral("Your profile could not be saved. Try again.");
// Comes from the model without a request being sent.
const QString emptyName = QStringLiteral("Enter the name you want Corvane to use.");
// Shown when the connection drops before the server has answered.
const QString unreachable = QStringLiteral("Corvane could not reach the server. Check your connection and try again.");
const QByteArray profilePath = QByteArrayLiteral("/api/account/profile");

// ---- first-run onboarding

class OnboardingViewTest : public testing::AppModelActionTest {
protected:
    // saveShot leaves the look of its last picture in place, so each test sets the dark one before
    // it starts.
    void SetUp() override { testing::useLook(ColorScheme::dark); }

    // Signed in; the workspace is ready but the profile has no name yet.
    void signedInNeedingAName()
    {
        serveReadyWorkspace();
        // Comes after serveReadyWorkspace so that the nameless profile is the reply that counts.
        serveProfile(std::nullopt);
        makeModelWithIntegrations();
        // Signing in already loads the profile and the workspace, so the replies above must be in
        // place by now; the checks below read the outcome at once.
        signIn();
        // A failed ASSERT in a helper leaves only the helper, not the test that called it; the
        // test goes on with a model in the wrong state, so read the first failure in the log.
        ASSERT_TRUE(model->needsProfile());
        ASSERT_TRUE(model->onboarding().shouldShowOnboarding());
    }

    // Signed in, and the workspace list fails to load.
    void signedInWithWorkspacesFailing(testing::FakeReply failure = errorReply(500))
    {
        serveReadyWorkspace();
        // Replaces just the workspace list among the ready replies; the profile still loads with a
        // name, which leaves the card on its preparing face.
        serve("GET", "/api/v1/workspaces", std::move(failure));
        makeModelWithIntegrations();
        signIn();
        ASSERT_TRUE(model->contextLoad().workspaceSetupError().has_value());
    }

    void failGitHubStart()
    {
        integrations.authorizationError = APIError::http(409, QStringLiteral("GitHub is already connected elsewhere."),
                                                         QStringLiteral("github_conflict"));
        // failureOf takes the error the call ends with. What the card reads is the copy the model
        // keeps for onboarding, so that one is checked separately.
        EXPECT_TRUE(testing::failureOf<APIError>(model->gitHubConnection().startGitHubConnection()).has_value());
        ASSERT_TRUE(model->onboarding().onboardingGitHubConnectionError().has_value());
    }

    NativeOnboardingView &showView(double scale = 1.0)
    {
        // As the root view makes it: over a context at its scale.
        std::unique_ptr<ScreenContext> made = testing::screenContextOf(*model, scale);
        // The order of these steps matters when a card is already up: reset destroys the old view
        // while its own context is still alive, and only then does the next line replace that
        // context. Moving the unique_ptr does not move the object, so the reference given to the
        // new view stays good.
        view.reset(makeOnboardingView(*model, *made));
        context = std::move(made);
        // Lets show() lay the widgets out and make isVisible() true without opening a window on
        // the screen.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(960, 700);
        view->show();
        // Lets posted layout and show events run, so callers can read sizes and visibility
        // straight away.
        QCoreApplication::processEvents();
        return *view;
    }

    template <typename T>
    T *child(const char *name) const
    {
        // Searches all descendants by type and object name together, and gives null when either
        // does not match. The names are thus a contract with the view: renaming an object there
        // means renaming it here.
        return view->findChild<T *>(QString::fromLatin1(name));
    }
    TextLabel *title() const { return child<TextLabel>("onboardingTitle"); }
    QWidget *namingError() const { return child<QWidget>("namingError"); }
    TextLabel *namingErrorText() const { return child<TextLabel>("namingErrorText"); }
    QWidget *errorPart() const { return child<QWidget>("preparingErrorPart"); }
    TextLabel *preparingErrorText() const { return child<TextLabel>("preparingErrorText"); }
    Spinner *continueSpinner() const { return child<Spinner>("continueSpinner"); }

    // Counts by method as well as path, because loading the profile uses the same path with GET.
    qsizetype profileSaves() const { return countOf("PATCH", profilePath); }

    // setText replaces the whole content and emits textChanged but not textEdited; a view
    // listening only to the latter would not notice this.
    void type(const QString &text) { view->nameField()->setText(text); }

    void saveName(const QString &name)
    {
        // The name needs a visible character: otherwise the button is disabled and click() does
        // nothing. Script the PATCH reply before calling.
        type(name);
        view->continueButton()->click();
        // Saving lasts until the load that follows a successful save has ended too, so the card is
        // at rest when this returns.
        ASSERT_TRUE(eventually([&] { return !view->isSavingProfile(); }));
    }

    // Ends the requests that a stalled reply keeps open, which the model sees as a lost
    // connection. Call it only once the request is known to be out; before that there is nothing
    // to abort.
    void dropHeldRequests()
    {
        // findChildren returns a list of its own, so replies that finish during the loop do not
        // disturb it.
        for (QNetworkReply *reply : network.findChildren<QNetworkReply *>()) {
            if (!reply->isFinished())
                reply->abort();
        }
    }

    void saveShot(const QString &name, ColorScheme scheme, double scale)
    {
        testing::useLook(scheme);
        const QImage image = testing::renderWidget(*view, QSize(960, 700));
        // The corner pixel lies in the card's outer padding and must have the window colour of
        // this look; it then serves as the background against which drawn pixels are counted.
        EXPECT_EQ(image.pixelColor(2, 2).rgb(), CorvanePalette::color(ColorRole::window, scheme).rgb());
        // Something is drawn: the preparing face alone is a logo, a title and a spinner.
        EXPECT_GT(testing::shareOfPixelsUnlike(image, image.pixelColor(2, 2)), 0.003);
        // Just two scale names exist, and every scale but 1.0 gets the second. Another scale needs
        // a name of its own, or its pictures would land on the same files.
        const QString scaleName = scale == 1.0 ? QStringLiteral("1x") : QStringLiteral("1.25x");
        EXPECT_FALSE(testing::saveScreenshot(image, QStringLiteral("auth/onboarding/%1-%2-%3.png")
                                                        .arg(name, testing::schemeName(scheme), scaleName))
                         .isEmpty());
        EXPECT_EQ(testing::screenFaults(*view, image), QStringList());
    }

    // Declared before the view so that it is destroyed after it: members go in reverse order, and
    // the view was built over this context. The model belongs to the base class and outlives both.
    std::unique_ptr<ScreenContext> context;
    std::unique_ptr<NativeOnboardingView> view;
};

TEST_F(OnboardingViewTest, TheNamingFaceAsksForANameThatMustHoldAVisibleCharacter)
{
    signedInNeedingAName();
    showView();
    EXPECT_TRUE(view->showsNamingFace());
    EXPECT_EQ(title()->text(), u"Welcome to Corvane");
    EXPECT_TRUE(child<QWidget>("onboardingSubtitle")->isVisible());
    EXPECT_EQ(child<TextLabel>("onboardingSubtitle")->text(), u"One quick step and you’re in.");
    EXPECT_EQ(child<TextLabel>("namePrompt")->text(), u"What should we call you?");
    EXPECT_EQ(view->nameField()->placeholderText(), u"Your name");
    EXPECT_TRUE(view->nameField()->text().isEmpty());
    EXPECT_FALSE(namingError()->isVisible());
    EXPECT_FALSE(child<QWidget>("preparingRow")->isVisible());
    EXPECT_FALSE(errorPart()->isVisible());

    // Blank means blank in Unicode terms, not just ASCII spaces. The last entry lies above U+FFFF
    // and takes two UTF-16 units in a QString, so a check made unit by unit must still accept it.
    const struct Case {
        QString typed;
        bool enabled;
    } cases[] = {
        {QString(), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("\t \t"), false},
        {QStringLiteral("\u3000\u00a0"), false}, // ideographic and no-break spaces
        {QStringLiteral("A"), true},
        {QStringLiteral("  Ada  "), true},
        {QStringLiteral("\U0001F426"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        type(c.typed);
        EXPECT_EQ(view->continueButton()->isEnabled(), c.enabled);
    }
    // Typing alone sends nothing, whether the button is enabled or not.
    EXPECT_EQ(profileSaves(), 0);
}

TEST_F(OnboardingViewTest, ASavedNameTurnsTheCardIntoThePreparingFaceWhileTheWorkspaceLoads)
{
    signedInNeedingAName();
    showView();
    serve("PATCH", profilePath, jsonReply(200, profileJSON(userID(), QStringLiteral("Ada Lovelace"))));
    // From here on the server knows the name, so the reload after the save agrees with the PATCH
    // reply.
    serveProfile(QStringLiteral("Ada Lovelace"));
    // The load after the save waits out a 503 until the test moves the clock.
    serveOnce("GET", profilePath, errorReply(503));
    type(QStringLiteral("  Ada   Lovelace "));
    view->continueButton()->click();
    ASSERT_TRUE(view->isSavingProfile());

    // The name is saved and the load runs: the card has turned by itself.
    ASSERT_TRUE(eventually([&] { return !pendingClockWaits().isEmpty(); }));
    // Saving spans the PATCH and the load after it, while the face follows the profile's name
    // alone. That is why the card can be saving and already show the preparing face.
    EXPECT_TRUE(view->isSavingProfile());
    EXPECT_FALSE(view->showsNamingFace());
    EXPECT_EQ(title()->text(), u"Preparing Corvane…");
    EXPECT_FALSE(child<QWidget>("onboardingSubtitle")->isVisible());
    EXPECT_FALSE(child<QWidget>("namingStep")->isVisible());
    auto *spinner = child<Spinner>("preparingSpinner");
    EXPECT_TRUE(spinner->isVisible());
    // The spoken name leaves out the ellipsis that the title shows.
    EXPECT_EQ(spinner->accessibleName(), u"Preparing Corvane");
    EXPECT_FALSE(errorPart()->isVisible());

    // One second is enough to release the waiting retry, which then gets the lasting profile
    // reply.
    advanceClock(1s);
    ASSERT_TRUE(eventually([&] { return !view->isSavingProfile(); }));
    EXPECT_EQ(view->errorMessage(), std::nullopt);
    ASSERT_EQ(profileSaves(), 1);
    // The name went as typed; the model tidied it.
    const QJsonObject body = QJsonDocument::fromJson(requestsTo("PATCH", profilePath).at(0).body).object();
    EXPECT_EQ(body.value(QStringLiteral("displayName")).toString(), u"Ada Lovelace");
    EXPECT_FALSE(model->needsProfile());
    EXPECT_FALSE(model->onboarding().shouldShowOnboarding());
}

TEST_F(OnboardingViewTest, AFailedSaveShowsItsSentenceUnderTheFieldUntilTheNextSaveStarts)
{
    signedInNeedingAName();
    showView();
    // The cases share one card and run in order, so each one after the first starts with the
    // previous error on show. The blank name goes by Return because the disabled button could not
    // send it. A 422 shows the server's own sentence, while the technical text of the 500 gives
    // way to the fallback.
    const struct Case {
        const char *name;
        QString typed;
        bool viaReturn;
        std::optional<testing::FakeReply> reply; // none: the model refuses before any request
        bool held;
        QString sentence;
    } cases[] = {
        {"an empty name sent with Return", QStringLiteral("   "), true, std::nullopt, false, emptyName},
        {"refused with a sentence", QStringLiteral("Ada"), false, errorReply(422), false, QStringLiteral("refused")},
        {"a server failure with a technical text", QStringLiteral("Ada"), true, opaqueErrorReply(500), false,
         saveFallback},
        {"held, then the connection is lost", QStringLiteral("Ada"), false, testing::FakeReply{.stall = true}, true,
         unreachable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply)
            serveOnce("PATCH", profilePath, *c.reply);
        // Counted anew for each case because the total runs on: 0 before the first two cases, then
        // 1, then 2, and 3 at the end.
        const qsizetype sent = profileSaves();
        type(c.typed);
        if (c.viaReturn)
            QTest::keyClick(view->nameField(), Qt::Key_Return);
        else
            view->continueButton()->click();
        // These checks run before control returns to the event loop, so no reply can have arrived
        // yet: what they see is the state the click or key press itself has set.
        if (c.reply) {
            // The new save has cleared the error of the one before; only the
            // spinner shows, and the button keeps the word's width.
            EXPECT_FALSE(namingError()->isVisible());
            EXPECT_TRUE(view->isSavingProfile());
            EXPECT_FALSE(view->continueButton()->isEnabled());
            EXPECT_TRUE(view->continueButton()->text().isEmpty());
            EXPECT_TRUE(continueSpinner()->isVisible());
            EXPECT_GE(view->continueButton()->width(),
                      view->continueButton()->fontMetrics().horizontalAdvance(u"Continue"_s));
            // Neither Return nor the button starts a second save.
            QTest::keyClick(view->nameField(), Qt::Key_Return);
            view->continueButton()->click();
        }
        if (c.held) {
            // The request must have left before it can be dropped.
            ASSERT_TRUE(eventually([&] { return profileSaves() == sent + 1; }));
            dropHeldRequests();
        }
        ASSERT_TRUE(eventually([&] { return !view->isSavingProfile(); }));
        EXPECT_EQ(profileSaves(), sent + (c.reply ? 1 : 0));

        EXPECT_TRUE(namingError()->isVisible());
        EXPECT_EQ(namingErrorText()->text(), c.sentence);
        // The sentence may come from a server, so it must never be read as rich text.
        EXPECT_EQ(namingErrorText()->textFormat(), Qt::PlainText);
        EXPECT_EQ(namingErrorText()->colorRole(), ColorRole::red);
        EXPECT_EQ(child<SymbolView>("namingErrorSymbol")->symbol(), u"exclamationmark.circle.fill");
        // The field keeps the text exactly as typed, spaces included, so the user can correct it
        // or send it again.
        EXPECT_EQ(view->nameField()->text(), c.typed);
        EXPECT_EQ(view->continueButton()->text(), u"Continue");
        EXPECT_FALSE(continueSpinner()->isVisible());
        // An error does not block the button; only a blank name does. It is therefore disabled
        // after the first case and enabled after the other three.
        EXPECT_EQ(view->continueButton()->isEnabled(), !c.typed.trimmed().isEmpty());
        EXPECT_TRUE(view->showsNamingFace());
    }
}

TEST_F(OnboardingViewTest, ThePreparingFaceShowsTheFirstErrorThereIs)
{
    // Where an error on the card may come from. The card's own error beats the set-up error, which
    // beats the GitHub error; a repository error counts only once GitHub is connected.
    enum class Source { none, card, setup, gitHub, repository };
    const struct Case {
        const char *name;
        std::function<void()> arrange;
        Source shown;
        // The sources after the shown one that are present too.
        std::function<bool()> alsoPresent;
        // Follows the workspace set-up error rather than the error shown: in the last case the
        // card's own sentence is on show, yet Retry is offered because the set-up has failed as
        // well.
        bool retry;
    } cases[] = {
        {"no error anywhere", [this] { signedInModel(true); }, Source::none, [] { return true; }, false},
        {"the workspaces could not be loaded", [this] { signedInWithWorkspacesFailing(); }, Source::setup,
         [] { return true; }, true},
        {"only the GitHub connection failed",
         [this] {
             signedInModel(false);
             failGitHubStart();
         },
         Source::gitHub, [] { return true; }, false},
        {"the set-up error comes before the GitHub error",
         [this] {
             signedInModel(false);
             failGitHubStart();
             serve("GET", "/api/v1/workspaces", errorReply(500));
             await(model->contextLoad().retryWorkspaceContext());
         },
         Source::setup, [this] { return model->onboarding().onboardingGitHubConnectionError().has_value(); }, true},
        {"a repository error before GitHub is connected",
         [this] {
             serveReadyWorkspace();
             // GitHub is left unconnected, so the repository error exists but must stay hidden;
             // the second function makes sure it is really there and the empty result means
             // something.
             serveSetup(QStringLiteral("ws-1"), false);
             serve("GET", "/api/v1/repositories", errorReply(500));
             makeModelWithIntegrations();
             signIn();
         },
         Source::none,
         [this] { return model->repositoryContext().errorMessage().has_value() && !model->onboarding().isOnboardingGitHubConnected(); },
         false},
        {"a repository error once GitHub is connected",
         [this] {
             serveReadyWorkspace();
             serve("GET", "/api/v1/repositories", errorReply(500));
             makeModelWithIntegrations();
             signIn();
         },
         Source::repository, [this] { return model->onboarding().isOnboardingGitHubConnected(); }, false},
        {"the card's own error comes first",
         [this] {
             signedInNeedingAName();
             showView();
             serveOnce("PATCH", profilePath, opaqueErrorReply(500));
             // Returns once the save has failed, so the card holds its error before the profile
             // gets a name and the face turns.
             saveName(QStringLiteral("Ada"));
             // The next load fails at the workspaces; then the profile has a name.
             serveProfile(QStringLiteral("Ada"));
             serve("GET", "/api/v1/workspaces", errorReply(500));
             await(model->contextLoad().retryWorkspaceContext());
             await(model->refreshUserProfile());
         },
         Source::card, [this] { return model->contextLoad().workspaceSetupError().has_value(); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old card goes first, since it was built over the model that the next arrangement
        // replaces.
        view.reset();
        c.arrange();
        // The last case has shown its card already, because the card's own error lives in the view
        // and a new one would start without it.
        if (!view)
            showView();
        ASSERT_FALSE(model->needsProfile());
        EXPECT_TRUE(c.alsoPresent());

        // Taken from the source itself, so the test pins down which error is chosen and not how it
        // is worded.
        std::optional<QString> expected;
        switch (c.shown) {
        case Source::none:
            break;
        case Source::card:
            expected = view->errorMessage();
            break;
        case Source::setup:
            expected = model->contextLoad().workspaceSetupError();
            break;
        case Source::gitHub:
            expected = model->onboarding().onboardingGitHubConnectionError();
            break;
        case Source::repository:
            expected = model->repositoryContext().errorMessage();
            break;
        }
        // Without this, a source that failed to produce its error would leave the expectation
        // empty, and the checks below would pass as if no error were due.
        if (c.shown != Source::none) {
            ASSERT_TRUE(expected.has_value());
        }

        EXPECT_EQ(title()->text(), u"Preparing Corvane…");
        // The spinner turns while the card waits, never beside an error.
        EXPECT_EQ(child<Spinner>("preparingSpinner")->isVisible(), !expected.has_value());
        EXPECT_EQ(view->preparingError(), expected);
        EXPECT_EQ(errorPart()->isVisible(), expected.has_value());
        if (expected) {
            EXPECT_EQ(preparingErrorText()->text(), *expected);
            EXPECT_EQ(preparingErrorText()->textFormat(), Qt::PlainText);
            EXPECT_EQ(preparingErrorText()->colorRole(), ColorRole::red);
            EXPECT_TRUE(child<QWidget>("preparingErrorSymbol")->isVisible());
        }
        EXPECT_EQ(view->retryButton()->isVisible(), c.retry);
        if (c.retry) {
            EXPECT_TRUE(view->retryButton()->isEnabled());
        }
    }
}

TEST_F(OnboardingViewTest, TheNamingFaceShowsTheLoadErrorWithoutRetryUntilItHasItsOwn)
{
    // The list fails only on a second load, after sign-in, so the profile is still nameless and
    // the set-up error exists beside it.
    signedInNeedingAName();
    serve("GET", "/api/v1/workspaces", errorReply(500));
    await(model->contextLoad().retryWorkspaceContext());
    ASSERT_TRUE(model->needsProfile());
    ASSERT_TRUE(model->contextLoad().workspaceSetupError().has_value());
    showView();
    EXPECT_TRUE(view->showsNamingFace());
    EXPECT_TRUE(namingError()->isVisible());
    EXPECT_EQ(namingErrorText()->text(), *model->contextLoad().workspaceSetupError());
    EXPECT_FALSE(errorPart()->isVisible());
    // Retry belongs to the preparing face; here the user still has a name to enter.
    EXPECT_FALSE(view->retryButton()->isVisible());

    serveOnce("PATCH", profilePath, opaqueErrorReply(500));
    saveName(QStringLiteral("Ada"));
    // The set-up error has not gone away; the card's own error simply takes its place.
    EXPECT_EQ(namingErrorText()->text(), saveFallback);
}

TEST_F(OnboardingViewTest, RetryReloadsTheWorkspaceAndIsDisabledWhileALoadRuns)
{
    signedInWithWorkspacesFailing();
    showView();
    ASSERT_TRUE(view->retryButton()->isVisible());
    ASSERT_TRUE(view->retryButton()->isEnabled());

    // A load of the model's own (its back-off) keeps the error up; it waits
    // at the profile until the test moves the clock.
    serveOnce("GET", profilePath, errorReply(503));
    // A QCoro task starts running as soon as it is made. It is kept here and awaited only after
    // the clock has moved, so the checks in between see the load under way.
    QCoro::Task<void> load = model->contextLoad().loadWorkspaceContext(false);
    ASSERT_TRUE(eventually([&] { return !pendingClockWaits().isEmpty(); }));
    ASSERT_TRUE(model->contextLoad().isLoadingWorkspaceContext());
    EXPECT_TRUE(view->retryButton()->isVisible());
    EXPECT_FALSE(view->retryButton()->isEnabled());
    // The card waits again, so its spinner turns above the error.
    EXPECT_TRUE(child<Spinner>("preparingSpinner")->isVisible());
    advanceClock(1s);
    await(std::move(load));
    // The list still answers 500, so the load ends in the error again and Retry becomes usable.
    EXPECT_TRUE(view->retryButton()->isEnabled());
    EXPECT_FALSE(child<Spinner>("preparingSpinner")->isVisible());

    // Retry: the model reloads, showing the splash meanwhile; the card's own
    // state is untouched.
    serveWorkspaces({testing::FakeWorkspace{.id = QStringLiteral("ws-1"), .name = QStringLiteral("Acme")}});
    // Taken before the click, to prove that one click asks for the list exactly once.
    const qsizetype lists = countOf("GET", "/api/v1/workspaces");
    view->retryButton()->click();
    // The state changes within the click itself, before any reply can arrive.
    EXPECT_EQ(model->session().authState(), AuthState::authenticatedResolvingSetup());
    ASSERT_TRUE(eventually([&] { return model->session().authState() == AuthState::signedIn() && model->contextLoad().isContextReady(); }));
    EXPECT_EQ(countOf("GET", "/api/v1/workspaces"), lists + 1);
    EXPECT_EQ(model->contextLoad().workspaceSetupError(), std::nullopt);
    EXPECT_FALSE(errorPart()->isVisible());
    EXPECT_EQ(view->errorMessage(), std::nullopt);
}

TEST_F(OnboardingViewTest, ACardClosedWhileItsSaveRunsIsNotWrittenTo)
{
    const struct Case {
        const char *name;
        bool held; // the save is held and dropped; else it goes through and its load is held
    } cases[] = {{"the save goes through after the card closed", false}, {"the held save is dropped", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();
        // Each case signs in afresh with a nameless profile, so the result of one cannot carry
        // over to the next.
        signedInNeedingAName();
        showView();
        if (c.held) {
            serveOnce("PATCH", profilePath, testing::FakeReply{.stall = true});
        } else {
            serve("PATCH", profilePath, jsonReply(200, profileJSON(userID(), QStringLiteral("Ada"))));
            serveProfile(QStringLiteral("Ada"));
            // Parks the load that follows the save, so the card can be closed after the name is
            // stored but before its save has ended.
            serveOnce("GET", profilePath, errorReply(503));
        }
        const qsizetype sent = profileSaves();
        type(QStringLiteral("Ada"));
        view->continueButton()->click();
        ASSERT_TRUE(eventually([&] { return profileSaves() == sent + 1; }));
        if (!c.held) {
            // Waits until the load has reached its pause. Closing the card any earlier would test
            // the PATCH in flight instead.
            ASSERT_TRUE(eventually([&] { return !pendingClockWaits().isEmpty(); }));
        }
        // Destroys the view while the work it started is still running; what follows lets that
        // work finish without it.
        view.reset();
        if (c.held) {
            dropHeldRequests();
        } else {
            advanceClock(1s);
            ASSERT_TRUE(eventually([&] { return !model->contextLoad().isLoadingWorkspaceContext(); }));
        }
        // Gives late continuations a chance to run now, so that a write to the closed card would
        // show up here and not in a later case.
        runPendingEvents();
        // A dropped save leaves the profile nameless, while one that went through names it even
        // though its card is gone.
        EXPECT_EQ(model->needsProfile(), c.held);
        // A card shown again starts empty.
        showView();
        EXPECT_TRUE(view->nameField()->text().isEmpty());
        EXPECT_EQ(view->errorMessage(), std::nullopt);
        EXPECT_FALSE(view->isSavingProfile());
    }
}

TEST_F(OnboardingViewTest, ScaledSizesGrowWithTheScaleAndTheFixedOnesStay)
{
    signedInNeedingAName();
    const struct Case {
        double scale;
        int logo;
        QSize minimum;
        int titlePixels;
        int cardSpacing;
        int headerSpacing;
        int titleSpacing;
    } cases[] = {
        {1.0, 40, {680, 540}, 26, 28, 14, 6},
        {1.25, 50, {850, 675}, 33, 35, 18, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        showView(c.scale);
        auto *logo = child<RoundedImageView>("onboardingLogo");
        EXPECT_EQ(logo->size(), QSize(c.logo, c.logo));
        EXPECT_FALSE(logo->image().isNull());
        // Stays at 10 at both scales, as does the spacing of the error part below.
        EXPECT_DOUBLE_EQ(logo->cornerRadius(), 10);
        EXPECT_EQ(view->minimumSize(), c.minimum);
        EXPECT_EQ(title()->font().pixelSize(), c.titlePixels);
        EXPECT_EQ(child<QWidget>("onboardingCard")->layout()->spacing(), c.cardSpacing);
        EXPECT_EQ(child<QWidget>("onboardingHeader")->layout()->spacing(), c.headerSpacing);
        // The subtitle sits right under the one-line title.
        const QRect titleBox = title()->geometry();
        // Makes sure the title is no taller than one line of text; a stretched label would make
        // the gap measured next meaningless.
        EXPECT_NEAR(titleBox.height(), title()->fontMetrics().height(), 2);
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a title at top
        // 0 with height 30 has bottom 29, and a subtitle at 36 gives 36 - 29 - 1 = 6.
        EXPECT_EQ(child<QWidget>("onboardingSubtitle")->geometry().top() - titleBox.bottom() - 1, c.titleSpacing);
        EXPECT_EQ(logo->geometry().top(), titleBox.top());
        EXPECT_EQ(errorPart()->layout()->spacing(), 10);
        // At 1.25 these come to 115 and, from 37.5, to 38; the step below is 525 wide.
        EXPECT_GE(view->continueButton()->minimumWidth(), int(std::lround(92 * c.scale)));
        EXPECT_GE(view->continueButton()->minimumHeight(), int(std::lround(30 * c.scale)));
        EXPECT_EQ(child<QWidget>("namingStep")->width(), int(std::lround(420 * c.scale)));
        EXPECT_EQ(view->nameField()->width(), child<QWidget>("namingStep")->width());
    }
}

TEST_F(OnboardingViewTest, TheCardInEachStateInBothLooksAndAtBothScales)
{
    const struct State {
        const char *name;
        std::function<void()> arrange;
    } states[] = {
        {"naming", [this] { signedInNeedingAName(); }},
        {"preparing", [this] { signedInModel(true); }},
        {"error",
         [this] {
             // The text must be long enough to wrap at both scales, since the checks below ask for
             // at least two lines.
             signedInWithWorkspacesFailing(errorReplyWithText(
                 500,
                 QStringLiteral("The workspace list is taking longer than usual to load because the service is busy "
                                "with other requests; retry in a moment to continue."),
                 {}));
         }},
    };
    for (const State &state : states) {
        SCOPED_TRACE(state.name);
        view.reset();
        state.arrange();
        // The model is arranged once per state and only the card is built again for each scale,
        // which with two looks makes four pictures a state.
        for (const double scale : {1.0, 1.25}) {
            showView(scale);
            // The names are plain character pointers, so == on them would compare addresses;
            // string_view compares the text.
            const bool naming = std::string_view(state.name) == "naming";
            if (naming)
                type(QStringLiteral("Ada"));
            for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark})
                saveShot(QString::fromLatin1(state.name), scheme, scale);
            // The card sits centred in the window, inside its padding.
            auto *card = child<QWidget>("onboardingCard");
            // Mapped into the view's coordinates, so the result holds however deeply the card is
            // nested.
            const QRect box(card->mapTo(view.get(), QPoint(0, 0)), card->size());
            // The tolerance of 1 absorbs the rounding of whole-pixel halves.
            EXPECT_NEAR(box.center().x(), view->width() / 2, 1);
            EXPECT_TRUE(view->rect().contains(box));
            if (std::string_view(state.name) == "error") {
                TextLabel *text = preparingErrorText();
                // Every line shows, starting level with the symbol.
                const QRect wrapped = text->fontMetrics().boundingRect(QRect(0, 0, text->width(), 10000),
                                                                       Qt::TextWordWrap, text->text());
                EXPECT_NEAR(text->height(), wrapped.height(), 2);
                EXPECT_GE(text->height(), 2 * text->fontMetrics().height());
                EXPECT_TRUE(text->alignment().testFlag(Qt::AlignTop));
                EXPECT_EQ(text->geometry().top(), child<QWidget>("preparingErrorSymbol")->geometry().top());
                EXPECT_TRUE(view->retryButton()->isVisible());
            }
        }
    }
}

// ---- the launch splash

class SetupViewTest : public ::testing::Test {
protected:
    void SetUp() override { testing::useLook(ColorScheme::dark); }
    // The window icon belongs to the whole application, so it is put back for the tests that
    // follow, even when an assertion has ended this one early.
    void TearDown() override { QGuiApplication::setWindowIcon(m_icon); }

    // Read while the fixture is being built, before a test body can replace the icon. GoogleTest
    // makes a new fixture for each test.
    QIcon m_icon = QGuiApplication::windowIcon();
};

TEST_F(SetupViewTest, ShowsTheApplicationIconOrElseTheSparklesSymbol)
{
    const struct Case {
        const char *name;
        QIcon icon;
    } cases[] = {{"with-icon", CorvaneArtwork::applicationIcon()}, {"without-icon", QIcon()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the view is built, so the icon is there for its constructor to find.
        QGuiApplication::setWindowIcon(c.icon);
        AuthenticationSetupView view;
        EXPECT_EQ(view.objectName(), u"setup");
        EXPECT_EQ(view.showsApplicationIcon(), !c.icon.isNull());
        auto *tile = view.findChild<RoundedImageView *>(QStringLiteral("setupIcon"));
        auto *symbol = view.findChild<SymbolView *>(QStringLiteral("setupSymbol"));
        if (c.icon.isNull()) {
            // The unused widget must not exist at all; being hidden is not enough.
            EXPECT_EQ(tile, nullptr);
            ASSERT_NE(symbol, nullptr);
            EXPECT_EQ(symbol->symbol(), u"sparkles");
            EXPECT_EQ(symbol->colorRole(), ColorRole::accent);
        } else {
            EXPECT_EQ(symbol, nullptr);
            ASSERT_NE(tile, nullptr);
            EXPECT_EQ(tile->size(), QSize(44, 44));
            EXPECT_DOUBLE_EQ(tile->cornerRadius(), 11);
        }
        auto *title = view.findChild<TextLabel *>(QStringLiteral("setupTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), u"Preparing Corvane…");
        EXPECT_EQ(title->font().weight(), QFont::DemiBold);
        EXPECT_NE(view.findChild<Spinner *>(QStringLiteral("setupSpinner")), nullptr);

        // The same view is drawn in both looks, so it also has to follow a change of look after it
        // was made.
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            testing::useLook(scheme);
            const QImage image = testing::renderWidget(view, QSize(680, 540));
            EXPECT_EQ(image.pixelColor(2, 2).rgb(), CorvanePalette::color(ColorRole::window, scheme).rgb());
            EXPECT_GT(testing::shareOfPixelsUnlike(image, image.pixelColor(2, 2)), 0.002);
            EXPECT_FALSE(testing::saveScreenshot(image, QStringLiteral("auth/splash/%1-%2.png")
                                                            .arg(QString::fromLatin1(c.name), testing::schemeName(scheme)))
                             .isEmpty());
            EXPECT_EQ(testing::screenFaults(view, image), QStringList());
            // The stack sits in the middle of the window.
            auto *stack = view.findChild<QWidget *>(QStringLiteral("setupStack"));
            EXPECT_NEAR(stack->geometry().center().x(), view.width() / 2, 1);
            EXPECT_NEAR(stack->geometry().center().y(), view.height() / 2, 1);
        }
    }
}

TEST_F(SetupViewTest, KeepsItsMinimumSizeAndIsReadAsOneElement)
{
    AuthenticationSetupView view;
    EXPECT_EQ(view.minimumSize(), QSize(680, 540));
    auto *stack = view.findChild<QWidget *>(QStringLiteral("setupStack"));
    ASSERT_NE(stack, nullptr);
    // A screen reader meets the stack as a single element with one name. With no children it does
    // not go on to read the icon, title and spinner one by one.
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(stack);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), u"Preparing Corvane");
    EXPECT_EQ(element->childCount(), 0);
    EXPECT_EQ(stack->layout()->spacing(), 14);
    EXPECT_EQ(stack->layout()->contentsMargins(), QMargins(40, 40, 40, 40));
}

} // namespace
} // namespace corvane
