#include "ui/kit/KitTesting.h"

#include "DemoService.h"
#include "app/CorvaneApp.h"
#include "app/model/AppModel.h"
#include "app/ui/MainShellView.h"
#include "app/ui/RootView.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "platform/AppNotificationCenter.h"
#include "platform/testing/FakePushRegistrar.h"
#include "platform/testing/InMemoryBundleInfo.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "platform/testing/ManualAppActivation.h"
#include "platform/testing/RecordingMainWindowPresenter.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/Await.h"
#include "support/WidgetTesting.h"

#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The main window as a user of the demo sees it after signing in with the
// demo account: the shell over the sample workspace, with its invitation.
class MainWindowScreenshotTest : public ::testing::Test {
protected:
    AppModel &signedInModel()
    {
        model = std::make_unique<AppModel>(AppModelEnvironment{.bundle = bundle,
                                                               .defaults = defaults,
                                                               .keychain = keychain,
                                                               .urlOpener = urlOpener,
                                                               .pushRegistrar = pushRegistrar,
                                                               .activation = activation,
                                                               .notificationCenter = center,
                                                               .mainWindowPresenter = presenter,
                                                               .network = &network});
        testing::await(model->signIn(QString::fromLatin1(demo::demoEmail), QString::fromLatin1(demo::demoPassword)));
        return *model;
    }

    demo::DemoService service;
    testing::InMemoryBundleInfo bundle{service.bundleInfo()};
    testing::InMemoryUserDefaults defaults;
    std::shared_ptr<testing::InMemoryKeychainStore> keychain = std::make_shared<testing::InMemoryKeychainStore>();
    testing::RecordingUrlOpener urlOpener;
    AppNotificationCenter center;
    testing::FakePushRegistrar pushRegistrar{center};
    testing::ManualAppActivation activation;
    testing::RecordingMainWindowPresenter presenter;
    QNetworkAccessManager network;
    std::unique_ptr<AppModel> model;
};

TEST_F(MainWindowScreenshotTest, TheShellOnTheDemoWorkspaceInBothLooksAndAtTheLargestZoom)
{
    AppModel &appModel = signedInModel();
    ASSERT_EQ(appModel.authState(), AuthState::signedIn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return appModel.isContextReady(); }, 5000));
    ASSERT_FALSE(appModel.pendingWorkspaceInvitations().isEmpty()); // the demo's invitation

    const std::unique_ptr<QMainWindow> window = CorvaneApp::makeMainWindow(appModel);
    window->show();
    auto *root = qobject_cast<RootView *>(window->centralWidget());
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->shell() != nullptr; }, 5000));
    ASSERT_NE(root->invitationCard(), nullptr);

    const auto shoot = [&](const QString &name) {
        const QImage shot = testing::renderWidget(*window, QSize(CorvaneApp::defaultWidth, CorvaneApp::defaultHeight));
        EXPECT_GT(testing::shareOfPixelsUnlike(shot, shot.pixelColor(shot.width() - 3, shot.height() - 3)), 0.01);
        EXPECT_FALSE(testing::saveScreenshot(shot, QStringLiteral("app/main-window/%1.png").arg(name)).isEmpty());
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        shoot(QStringLiteral("invitation-") + testing::schemeName(scheme));
    }
    root->dismissVisibleInvitations();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        shoot(QStringLiteral("shell-") + testing::schemeName(scheme));
    }
    appModel.setContentZoom(1.25);
    root->shell()->setSelection(RootDestination::settings);
    shoot(QStringLiteral("settings-dark-125"));
}

} // namespace
} // namespace corvane
