#include "ui/kit/KitTesting.h"

#include "DemoService.h"
#include "app/CorvaneApp.h"
#include "app/model/AppModel.h"
#include "app/ui/MainShellView.h"
#include "app/ui/ReviewWindowFactory.h"
#include "app/ui/RootView.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "features/codebase/CodebaseBrowserViewModel.h"
#include "features/ideas/IdeasViewModel.h"
#include "features/review/ReviewWindowCoordinator.h"
#include "features/review/ReviewsViewModel.h"
#include "features/settings/SettingsScreenModel.h"
#include "features/settings/ui/SettingsPlaceholderView.h"
#include "features/tasks/TaskService.h"
#include "features/tasks/TasksViewModel.h"
#include "features/tasks/ui/TaskReviewWindowOpening.h"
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

    // The signed-in main window with its shell shown and the invitation
    // card put away, drawn in the light look.
    RootView &shownShell()
    {
        testing::useLook(ColorScheme::light); // the symbols are drawn, and kept, in its colours
        AppModel &appModel = signedInModel();
        EXPECT_TRUE(QTest::qWaitFor([&] { return appModel.isContextReady(); }, 5000));
        window = CorvaneApp::makeMainWindow(appModel);
        window->show();
        auto *root = qobject_cast<RootView *>(window->centralWidget());
        EXPECT_TRUE(root && QTest::qWaitFor([&] { return root->shell() != nullptr; }, 5000));
        root->dismissVisibleInvitations();
        return *root;
    }

    // Draws the main window, at its default size unless told, into the
    // named picture.
    void shootWindow(const QString &name, QSize size = QSize(CorvaneApp::defaultWidth, CorvaneApp::defaultHeight))
    {
        const QImage shot = testing::renderWidget(*window, size);
        EXPECT_GT(testing::shareOfPixelsUnlike(shot, shot.pixelColor(shot.width() - 3, shot.height() - 3)), 0.01);
        EXPECT_FALSE(testing::saveScreenshot(shot, name + QStringLiteral(".png")).isEmpty());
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
    std::unique_ptr<QMainWindow> window;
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

TEST_F(MainWindowScreenshotTest, TheTaskScreenWithAReadyTaskSelected)
{
    shownShell();
    TasksViewModel *tasks = model->tasksViewModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tasks->loadState() == CollectionLoadState::loaded; }, 5000));
    tasks->selectTask(QStringLiteral("task_nw_104"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tasks->selectedTaskDetail() && tasks->selectedTaskDetail()->id == QStringLiteral("task_nw_104"); },
        5000));
    QTest::qWait(100);
    // The pane narrow in the default window (its cards one above the
    // other), and wide in a large one (the timeline beside the results).
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        shootWindow(QStringLiteral("app/task-detail/ready-task-") + testing::schemeName(scheme));
        shootWindow(QStringLiteral("app/task-detail/ready-task-wide-") + testing::schemeName(scheme), QSize(1900, 1150));
    }
}

TEST_F(MainWindowScreenshotTest, TheReviewsScreenAndTheReviewWindowOfATwoRepositoryTask)
{
    RootView &root = shownShell();
    AppModel &appModel = *model;

    // The Reviews screen, its first review selected with its changed files.
    root.shell()->setSelection(RootDestination::reviews);
    ReviewsViewModel *reviews = appModel.reviewsViewModel();
    ASSERT_NE(reviews, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return reviews->loadState() == CollectionLoadState::loaded && !reviews->isLoading()
                && reviews->selectedReview() && reviews->selectedReview()->files.has_value();
        },
        5000));
    QTest::qWait(50);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        shootWindow(QStringLiteral("app/reviews/reviews-") + testing::schemeName(scheme));
    }

    // A task with a pull request in each of two repositories, reviewed in
    // its own window.
    const TaskDetailDTO detail = testing::await(appModel.taskService()->loadTask(QStringLiteral("task_nw_104")));
    const QList<TaskRepositoryReviewOption> options = detail.repositoryReviewOptions();
    ASSERT_EQ(options.size(), 2);
    ReviewWindowFactory windows(appModel);
    QObject::connect(&appModel, &AppModel::windowRequested, &windows, [&windows] { windows.open(); });
    taskReviewWindow::open(appModel, detail.pullRequest, detail, options);
    ASSERT_EQ(windows.windows().size(), 1);
    QWidget &reviewWindow = *windows.windows().constFirst();
    const ReviewWindowCoordinator &coordinator = appModel.reviewWindow();
    const auto loaded = [&] {
        return !coordinator.isLoading() && coordinator.review() && coordinator.review()->files.has_value();
    };
    ASSERT_TRUE(QTest::qWaitFor(loaded, 5000));
    QTest::qWait(50);
    const auto shootWindow = [&](const QString &name) {
        const QImage shot = testing::renderWidget(
            reviewWindow, QSize(ReviewWindowFactory::defaultWidth, ReviewWindowFactory::defaultHeight));
        EXPECT_GT(testing::shareOfPixelsUnlike(shot, shot.pixelColor(shot.width() - 3, shot.height() - 3)), 0.01);
        EXPECT_FALSE(testing::saveScreenshot(shot, QStringLiteral("app/reviews/%1.png").arg(name)).isEmpty());
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        shootWindow(QStringLiteral("review-window-") + testing::schemeName(scheme));
    }
    // The second repository's pull request has a review of its own.
    const QString firstReview = coordinator.review()->id;
    appModel.reviewWindow().selectRepository(options.at(1).taskRepositoryID);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded() && coordinator.review()->id != firstReview; }, 5000));
    QTest::qWait(50);
    testing::useLook(ColorScheme::light);
    shootWindow(QStringLiteral("review-window-second-repository"));
}

TEST_F(MainWindowScreenshotTest, TheIdeasScreenWithAnIdeaUnderWayAndACompletedOne)
{
    RootView &root = shownShell();
    root.shell()->setSelection(RootDestination::ideas);
    IdeasViewModel *ideas = model->ideasViewModel();
    ASSERT_NE(ideas, nullptr);
    const auto shows = [&](const QString &id) {
        return QTest::qWaitFor(
            [&] {
                return ideas->loadState() == CollectionLoadState::loaded && !ideas->isLoading()
                    && ideas->selectedIdeaDetail() && ideas->selectedIdeaDetail()->id == id && !ideas->isDetailLoading();
            },
            5000);
    };
    // The demo's idea with a project and two tasks under way, then its done one.
    for (const auto &[id, name] : {std::pair{QStringLiteral("idea_nw_5"), QStringLiteral("under-way")},
                                   std::pair{QStringLiteral("idea_nw_6"), QStringLiteral("completed")}}) {
        testing::await(ideas->select(id));
        ASSERT_TRUE(shows(id)) << id.toStdString();
        QTest::qWait(50);
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            testing::useLook(scheme);
            shootWindow(QStringLiteral("app/ideas/%1-%2").arg(name, testing::schemeName(scheme)));
        }
    }
}

TEST_F(MainWindowScreenshotTest, TheCodebaseWithAColouredFileAndTheBillingPageOfTheDemoWorkspace)
{
    RootView &root = shownShell();
    // The browser reads one repository: the workspace's first.
    ASSERT_FALSE(model->repositoryContext().repositories().isEmpty());
    model->selectRepository(model->repositoryContext().repositories().constFirst().id);
    root.shell()->setSelection(RootDestination::codebase);
    CodebaseBrowserViewModel *browser = model->codebaseBrowserViewModel();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->branches().isEmpty() && !browser->isLoadingBranches(); }, 5000));
    const QString path = QStringLiteral("src/orders/OrderQueue.cpp");
    browser->toggleDirectory(QStringLiteral("src"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->isLoadingDirectory(QStringLiteral("src")); }, 5000));
    browser->toggleDirectory(QStringLiteral("src/orders"));
    browser->openFile(path);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return browser->selectedFile() && browser->selectedFile()->path == path && !browser->isLoadingFile(); },
        5000));
    QTest::qWait(50);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        shootWindow(QStringLiteral("app/codebase/demo-file-%1").arg(testing::schemeName(scheme)));
    }

    testing::useLook(ColorScheme::light);
    root.shell()->setSelection(RootDestination::settings);
    auto *settings = qobject_cast<SettingsPlaceholderView *>(root.shell()->detailScreen());
    ASSERT_NE(settings, nullptr);
    settings->screenModel().setSelectedSection(SettingsSection::billing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->screenModel().billingPlan().has_value(); }, 5000));
    QTest::qWait(50);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        shootWindow(QStringLiteral("app/settings/demo-billing-%1").arg(testing::schemeName(scheme)));
    }
}

} // namespace
} // namespace corvane
