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
#include "features/composer/ui/ComposerWidgets.h"
#include "features/composer/ui/NewTaskSheet.h"
#include "features/ideas/IdeasViewModel.h"
#include "features/review/ReviewWindowCoordinator.h"
#include "features/review/ReviewsViewModel.h"
#include "features/review/ui/NativeReviewChangesView.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ProminentButton.h"
#include "features/settings/SettingsScreenModel.h"
#include "features/settings/ui/SettingsPlaceholderView.h"
#include "features/tasks/TaskService.h"
#include "features/tasks/TasksViewModel.h"
#include "features/tasks/ui/TaskDetailView.h"
#include "app/model/TaskReviewWindowOpening.h"
#include "features/tasks/ui/TasksView.h"
#include "ui/widgets/InWindowCreationModal.h"
#include "platform/AppNotificationCenter.h"
#include "platform/testing/FakePushRegistrar.h"
#include "platform/testing/InMemoryBundleInfo.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "platform/testing/ManualAppActivation.h"
#include "platform/testing/RecordingMainWindowPresenter.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/Await.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QPushButton>
#include <QNetworkAccessManager>
#include <QFileDialog>
#include <QLineEdit>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A button's title, for a finding.
std::string widgetText(const QWidget &widget)
{
    const auto *button = qobject_cast<const QPushButton *>(&widget);
    return button ? button->text().toStdString() : std::string();
}

// What the screenshot check allows in the shell's screens.
const testing::LayoutCheckOptions shellCheckOptions{
    // A code view and a diff scroll sideways to show long lines whole.
    .horizontalScrollAllowed = {QStringLiteral("codebaseSourceView"), QStringLiteral("reviewDiff")},
};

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
        testing::await(model->session().signIn(QString::fromLatin1(demo::demoEmail), QString::fromLatin1(demo::demoPassword)));
        return *model;
    }

    // The signed-in main window with its shell shown and the invitation
    // card put away, drawn in the light look.
    RootView &shownShell()
    {
        testing::useLook(ColorScheme::light); // the symbols are drawn, and kept, in its colours
        AppModel &appModel = signedInModel();
        EXPECT_TRUE(QTest::qWaitFor([&] { return appModel.contextLoad().isContextReady(); }, 5000));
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
        QImage shot = testing::renderWidget(*window, size);
        // Drawing runs the event loop, which may start one more pass of a
        // layout; on a busy machine the picture can catch the middle of it.
        // A fault that is still there after the layout had time to settle is
        // what a user would see.
        QDeadlineTimer settled(2000);
        while (!testing::screenFaults(*window, shot, shellCheckOptions).isEmpty() && !settled.hasExpired()) {
            QTest::qWait(20);
            shot = testing::renderWidget(*window, size);
        }
        EXPECT_GT(testing::shareOfPixelsUnlike(shot, shot.pixelColor(shot.width() - 3, shot.height() - 3)), 0.01);
        EXPECT_FALSE(testing::saveScreenshot(shot, name + QStringLiteral(".png")).isEmpty());
        EXPECT_EQ(testing::screenFaults(*window, shot, shellCheckOptions), QStringList());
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
    ASSERT_EQ(appModel.session().authState(), AuthState::signedIn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return appModel.contextLoad().isContextReady(); }, 5000));
    ASSERT_FALSE(appModel.workspaceInvitations().pendingWorkspaceInvitations().isEmpty()); // the demo's invitation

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
        EXPECT_EQ(testing::screenFaults(*window, shot, shellCheckOptions), QStringList());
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
    // At 125 % the app's first window still holds the pane beside the
    // sidebar and the list, its header and footer whole, in the standard
    // widgets' font of that zoom as the app gives it.
    testing::useLook(ColorScheme::light);
    const QFont applicationFont = QApplication::font();
    appModel.setContentZoom(1.25);
    CorvaneType::applyApplicationFont(1.25);
    root.shell()->setSelection(RootDestination::reviews);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return reviews->selectedReview() && reviews->selectedReview()->files.has_value(); }, 5000));
    QTest::qWait(50);
    const auto paneHoldsItsParts = [&] {
        const auto *detail = window->findChild<QWidget *>(QStringLiteral("reviewsDetail"));
        const auto *changes = window->findChild<NativeReviewChangesView *>(QStringLiteral("reviewChanges"));
        ASSERT_TRUE(detail && changes);
        const QRect pane(detail->mapTo(window.get(), QPoint()), detail->size());
        EXPECT_TRUE(window->rect().contains(pane));
        const QList<const QWidget *> parts{changes, changes->previousButton(), changes->nextButton(),
                                           changes->feedbackButton(), changes->conflictButton(),
                                           static_cast<const QWidget *>(changes->mergeButton())};
        for (const QWidget *part : parts) {
            if (!part->isVisible())
                continue;
            const QRect shown(part->mapTo(window.get(), QPoint()), part->size());
            EXPECT_TRUE(pane.contains(shown)) << part->objectName().toStdString() << " " << widgetText(*part)
                                              << " lies at " << shown.x() << "," << shown.y() << " "
                                              << shown.width() << "x" << shown.height();
        }
    };
    shootWindow(QStringLiteral("app/reviews/reviews-125"));
    paneHoldsItsParts();
    // A review with a conflict offers "Resolve conflict" beside "Give
    // feedback": the footer still fits the pane.
    testing::await(reviews->select(QStringLiteral("rev_nw_481")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return reviews->selectedReview() && reviews->selectedReview()->files.has_value(); }, 5000));
    QTest::qWait(50);
    shootWindow(QStringLiteral("app/reviews/reviews-conflict-125"));
    {
        const auto *changes = window->findChild<NativeReviewChangesView *>(QStringLiteral("reviewChanges"));
        ASSERT_TRUE(changes && changes->conflictButton()->isVisible());
    }
    paneHoldsItsParts();
    QApplication::setFont(applicationFont);
    appModel.setContentZoom(1.0);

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
        EXPECT_EQ(testing::screenFaults(reviewWindow, shot, shellCheckOptions), QStringList());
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

// On a 1280 by 800 screen (the program's test screen) the main window and a
// review window fit the screen's available area at 100 % and at 125 %,
// whether they open at that zoom or the zoom changes while they are open;
// the review window at 125 % shows its whole footer and passes the layout
// check.
TEST_F(MainWindowScreenshotTest, TheMainWindowAndTheReviewWindowFitTheScreenAtEachZoom)
{
    testing::useLook(ColorScheme::light);
    const QFont applicationFont = QApplication::font();
    AppModel &appModel = signedInModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return appModel.contextLoad().isContextReady(); }, 5000));
    CorvaneApp::followContentZoom(appModel);
    const TaskDetailDTO detail = testing::await(appModel.taskService()->loadTask(QStringLiteral("task_nw_104")));
    ReviewWindowFactory windows(appModel);
    QObject::connect(&appModel, &AppModel::windowRequested, &windows, [&windows] { windows.open(); });
    const ReviewWindowCoordinator &coordinator = appModel.reviewWindow();

    const auto openBoth = [&] {
        window = CorvaneApp::makeMainWindow(appModel);
        window->show();
        auto *root = qobject_cast<RootView *>(window->centralWidget());
        ASSERT_TRUE(root && QTest::qWaitFor([&] { return root->shell() != nullptr; }, 5000));
        taskReviewWindow::open(appModel, detail.pullRequest, detail, detail.repositoryReviewOptions());
        ASSERT_FALSE(windows.windows().isEmpty());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !coordinator.isLoading() && coordinator.review() && coordinator.review()->files; }, 5000));
    };
    const auto expectFit = [&](const char *when) {
        SCOPED_TRACE(when);
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        EXPECT_EQ(testing::windowOutsideScreen(*window), QStringList());
        for (QWidget *review : windows.windows()) {
            EXPECT_EQ(testing::windowOutsideScreen(*review), QStringList());
            // Its footer lies inside the window.
            const auto *changes = review->findChild<NativeReviewChangesView *>();
            ASSERT_NE(changes, nullptr);
            const QWidget *next = changes->nextButton();
            EXPECT_LE(next->mapTo(review, QPoint(0, next->height())).y(), review->height());
        }
    };

    appModel.setContentZoom(1.0);
    openBoth();
    expectFit("opened at 100 %");
    appModel.setContentZoom(1.25);
    expectFit("zoomed to 125 % while open");
    for (QWidget *review : windows.windows())
        review->close();
    window.reset();
    openBoth();
    expectFit("opened at 125 %");

    QWidget &review = *windows.windows().constLast();
    const QImage shot = testing::renderWidget(review, QSize(1280, 800));
    EXPECT_FALSE(testing::saveScreenshot(shot, QStringLiteral("app/reviews/review-window-1280x800-125.png")).isEmpty());
    EXPECT_EQ(testing::screenFaults(review, shot, shellCheckOptions), QStringList());
    QApplication::setFont(applicationFont);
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

// "New Task" opens the composer without a title field, as the toolbar's
// button does; the demo names the task from its description, as the
// service does, and the new task is listed and selected.
TEST_F(MainWindowScreenshotTest, NewTaskCreatesATaskTheDemoNamesFromItsDescription)
{
    RootView &root = shownShell();
    MainShellView &shell = *root.shell();
    TasksViewModel *tasks = model->tasksViewModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tasks->loadState() == CollectionLoadState::loaded; }, 5000));
    QTest::mouseClick(shell.newTaskButton(), Qt::LeftButton);
    ASSERT_TRUE(shell.isNewTaskPresented());
    shell.creationModal()->setFadeDuration(std::chrono::milliseconds(0));
    NewTaskSheet *composer = shell.newTaskSheet();
    ASSERT_NE(composer, nullptr);
    EXPECT_FALSE(composer->section(u"title")->isVisibleTo(composer));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return composer->model().connection(TaskAIProvider::openai).has_value(); }, 5000));
    if (composer->model().selectedRepositoryID().isEmpty())
        composer->repositoryPicker()->setCurrentIndex(1);
    QTest::keyClicks(composer->descriptionBox()->editor(), QStringLiteral("Show the order total in the header"));
    ASSERT_TRUE(composer->createButton()->isEnabled());
    QTest::mouseClick(composer->createButton(), Qt::LeftButton);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !shell.isNewTaskPresented(); }, 5000))
        << composer->model().errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(tasks->selectedTaskID().has_value());
    const auto created = std::find_if(tasks->tasks().cbegin(), tasks->tasks().cend(),
                                      [&](const TaskDTO &task) { return task.id == *tasks->selectedTaskID(); });
    ASSERT_NE(created, tasks->tasks().cend());
    EXPECT_EQ(created->title, QStringLiteral("Show the order total in the header"));
}

// The list, and the detail pane of a task in each state the demo has, in
// both looks; at 1600 by 1000 and at 125 % nothing is cut, nothing overlaps
// and the pane never scrolls sideways.
TEST_F(MainWindowScreenshotTest, TheTaskScreenInEachStateOfTheDemo)
{
    RootView &root = shownShell();
    TasksViewModel *tasks = model->tasksViewModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tasks->loadState() == CollectionLoadState::loaded; }, 5000));
    const std::pair<const char *, const char *> states[] = {
        {"task_nw_109", "todo"},    {"task_nw_102", "working"}, {"task_nw_103", "needs-input"},
        {"task_nw_104", "ready"},   {"task_nw_105", "done"},    {"task_nw_106", "failed"},
        {"task_nw_107", "stopped"}, {"task_nw_108", "revert"},
    };
    const testing::LayoutCheckOptions floating{.floating = {QStringLiteral("taskNotices")}};
    // The large window of the shots, and the app's own first window.
    for (const QSize windowSize : {QSize(1600, 1000), QSize(1280, 800)}) {
    for (const double zoom : {1.0, 1.25}) {
        model->setContentZoom(zoom);
        root.shell()->setSelection(RootDestination::tasks);
        for (const auto &[id, name] : states) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(zoom) + " in "
                         + std::to_string(windowSize.width()));
            const QString taskID = QString::fromLatin1(id);
            tasks->selectTask(taskID);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return tasks->selectedTaskDetail() && tasks->selectedTaskDetail()->id == taskID
                        && !tasks->isDetailLoading();
                },
                5000));
            QTest::qWait(50);
            // A part that appeared meanwhile (the web preview row, once its
            // probe answered) is laid out before the layout is judged.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            auto *screen = qobject_cast<TasksView *>(root.shell()->detailScreen());
            ASSERT_NE(screen, nullptr);
            for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
                if (zoom != 1.0 && scheme == ColorScheme::dark)
                    continue;
                testing::useLook(scheme);
                // Shown at the window's size, the pane lays its column out over
                // a few turns of the event loop, as on screen; the shot and the
                // check come after the last one. A fault that stays is reported.
                testing::renderWidget(*window, windowSize);
                static_cast<void>(QTest::qWaitFor(
                    [&] {
                        return testing::layoutFaults(*screen->detailPane(), floating).isEmpty()
                            && testing::layoutFaults(*screen->listColumn(), floating).isEmpty();
                    },
                    2000));
                const QString suffix = (zoom == 1.0 ? testing::schemeName(scheme) : QStringLiteral("125"))
                    + (windowSize.width() == 1600 ? QString() : QStringLiteral("-1280"));
                shootWindow(QStringLiteral("app/task-states/%1-%2").arg(QString::fromLatin1(name), suffix),
                            windowSize);
                for (const QWidget *part : {static_cast<QWidget *>(screen->detailPane()), screen->listColumn()}) {
                    // Shooting runs the event loop once more, which may start
                    // another pass of the same layout.
                    static_cast<void>(
                        QTest::qWaitFor([&] { return testing::layoutFaults(*part, floating).isEmpty(); }, 1000));
                    const QStringList faults = testing::layoutFaults(*part, floating);
                    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
                }
            }
        }
    }
    }
}

// The composer with two images chosen in Qt's own file dialog, in both looks.
TEST_F(MainWindowScreenshotTest, TheComposerWithImagesAttachedThroughTheFileDialog)
{
    RootView &root = shownShell();
    MainShellView &shell = *root.shell();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList names;
    for (const auto &[name, color] : {std::pair{QStringLiteral("checkout-total.png"), QColor(0x3B, 0x6F, 0xE0)},
                                      std::pair{QStringLiteral("header-mock.png"), QColor(0xD9, 0x82, 0x2B)}}) {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(folder.filePath(name)));
        names.append(u'"' + name + u'"');
    }
    shell.openComposer();
    shell.creationModal()->setFadeDuration(std::chrono::milliseconds(0));
    NewTaskSheet *composer = shell.newTaskSheet();
    ASSERT_NE(composer, nullptr);
    QTest::keyClicks(composer->descriptionBox()->editor(), QStringLiteral("Match the header to the new mock-ups."));
    composer->model().setImagesExpanded(true);
    QTest::mouseClick(composer->addImagesButton(), Qt::LeftButton);
    QFileDialog *dialog = composer->fileDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(folder.path());
    auto *fileName = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(fileName, nullptr);
    fileName->setText(names.join(u' '));
    QTest::keyClick(fileName, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer->model().attachments().size() == 2; }, 5000));
    QTest::qWait(50);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        shootWindow(QStringLiteral("app/composer/images-") + testing::schemeName(scheme));
    }
}

} // namespace
} // namespace corvane
