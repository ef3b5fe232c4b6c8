#include "ui/kit/KitTesting.h"

#include "app/model/AppModelTestSupport.h"
#include "app/ui/ConfigurationErrorView.h"
#include "app/ui/PlaceholderView.h"
#include "app/ui/RootView.h"
#include "app/ui/StartupContentView.h"
#include "support/WidgetTesting.h"
#include "ui/kit/TextLabel.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

using testing::await;
using testing::eventually;

// Every text the screen shows, in widget order.
QStringList shownTexts(QWidget *screen)
{
    QStringList texts;
    for (const QLabel *label : screen->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

QString screenName(const RootView &view)
{
    return view.currentScreen() ? view.currentScreen()->objectName() : QString();
}

class RootViewTest : public testing::AppModelTest {
protected:
    void SetUp() override { testing::useLook(ColorScheme::dark); }

    RootView &showRoot(AppModel &appModel)
    {
        root = std::make_unique<RootView>(appModel);
        root->resize(900, 640);
        root->show();
        return *root;
    }

    std::unique_ptr<RootView> root;
};

TEST_F(RootViewTest, AFirstLaunchShowsTheLoadingScreenThenTheSignInPlaceholder)
{
    AppModel &appModel = makeModel();
    RootView view(appModel);
    ASSERT_EQ(screenName(view), QStringLiteral("startup"));
    EXPECT_TRUE(shownTexts(view.currentScreen()).contains(QStringLiteral("Loading Corvane…")));
    EXPECT_EQ(view.findChild<QPushButton *>(QStringLiteral("retryButton")), nullptr);

    // Starting happens on the first show only.
    view.show();
    ASSERT_TRUE(eventually([&] { return appModel.authState() == AuthState::signedOut(); }));
    ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("signIn"); }));
    EXPECT_TRUE(shownTexts(view.currentScreen()).contains(QStringLiteral("Sign in")));
}

TEST_F(RootViewTest, ASignedInUserSeesTheShellPlaceholder)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    RootView &view = showRoot(*model);
    ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("shell"); }));
    EXPECT_TRUE(shownTexts(view.currentScreen()).contains(QStringLiteral("Corvane")));

    // A sign-out goes back to the sign-in placeholder.
    await(model->signOut());
    ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("signIn"); }));
}

TEST_F(RootViewTest, AnIncompleteConfigurationShowsTheModelsExactSentence)
{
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
    ASSERT_EQ(appModel.authState().kind(), AuthState::Case::configurationError);
    RootView view(appModel);
    view.show();

    ASSERT_EQ(screenName(view), QStringLiteral("configurationError"));
    const QStringList texts = shownTexts(view.currentScreen());
    EXPECT_TRUE(texts.contains(appModel.authState().text())) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(ConfigurationErrorView::heading.toString()));
}

// A stored session that the backend cannot verify: the model stays loading
// and offers a retry.
class RootViewRetryTest : public RootViewTest {
protected:
    void SetUp() override
    {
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
    ASSERT_TRUE(eventually([&] { return view.findChild<QPushButton *>(QStringLiteral("retryButton")) != nullptr; }));
    ASSERT_EQ(screenName(view), QStringLiteral("startup"));
    const auto *message = view.findChild<TextLabel *>(QStringLiteral("authMessage"));
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(restarted.authMessage().has_value());
    EXPECT_EQ(message->text(), *restarted.authMessage());
    // A button is never shorter than the visual language's 28 points.
    EXPECT_GE(view.findChild<QPushButton *>(QStringLiteral("retryButton"))->minimumHeight(), 28);

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        const QImage shot = testing::renderWidget(view, QSize(900, 640));
        EXPECT_GT(testing::shareOfPixelsUnlike(shot, shot.pixelColor(2, 2)), 0.001);
        EXPECT_FALSE(
            testing::saveScreenshot(shot, QStringLiteral("app/root/retry-%1.png").arg(testing::schemeName(scheme)))
                .isEmpty());
    }

    auth.outage.reset();
    view.findChild<QPushButton *>(QStringLiteral("retryButton"))->click();
    ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("shell"); }));
    EXPECT_EQ(restarted.authState(), AuthState::signedIn());
}

TEST_F(RootViewTest, ScreenshotsOfTheSignInPlaceholderInBothLooks)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        AppModel &appModel = makeModel();
        RootView view(appModel);
        view.show();
        ASSERT_TRUE(eventually([&] { return screenName(view) == QStringLiteral("signIn"); }));
        const QImage signIn = testing::renderWidget(view, QSize(900, 640));
        EXPECT_GT(testing::shareOfPixelsUnlike(signIn, signIn.pixelColor(2, 2)), 0.001);
        EXPECT_FALSE(testing::saveScreenshot(signIn, QStringLiteral("app/root/sign-in-%1.png")
                                                         .arg(testing::schemeName(scheme)))
                         .isEmpty());
    }
}

} // namespace
} // namespace corvane
