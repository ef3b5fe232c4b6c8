/*
 * Drives the application's menu commands on a real main window over a faked model. openMainWindow
 * builds a new model, window, review factory and commands; a test then triggers actions or sends
 * keys to window handles, and reads the effect from the model, the root view, the recording
 * updater or the URL opener. Windows and commands are dropped before the model is replaced, since
 * they were built on it.
 */
#include "ui/kit/KitTesting.h"

#include "app/AppCommands.h"
#include "app/CorvaneApp.h"
#include "app/UpdateController.h"
#include "app/model/AppModelTestSupport.h"
#include "app/ui/ReviewWindowFactory.h"
#include "app/ui/RootView.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using testing::eventually;

// Records the checks instead of showing anything.
class RecordingUpdateController final : public UpdateController {
public:
    void checkForUpdates(QWidget *window) override { windows.append(window); }
    QList<QWidget *> windows;
};

// The website ends in a slash here, while one in the table of cases below does not; both must give
// a single slash before docs.
const ProductLinks links{.websiteURL = QStringLiteral("https://corvane.example/"),
                         .supportMailbox = QStringLiteral("help@corvane.example")};

// The main window as the program builds it, with its menus, on a model of
// the fakes; review windows from the program's factory.
class AppCommandTest : public testing::AppModelTest {
protected:
    void SetUp() override { testing::useLook(ColorScheme::dark); }
    void TearDown() override { closeWindows(); }

    // A second call in one test plays a restart: the old windows go first, then the model they
    // were built on. A reference returned earlier dangles after that.
    QMainWindow &openMainWindow()
    {
        closeWindows();
        makeModel();
        window = CorvaneApp::makeMainWindow(*model);
        reviewWindows = std::make_unique<ReviewWindowFactory>(*model);
        commands = std::make_unique<AppCommands>(*model, updates, urlOpener, links);
        commands->install(*window);
        window->show();
        // Qt matches window shortcuts against the active window, so the key presses in the tests
        // depend on this.
        window->activateWindow();
        return *window;
    }

    // Resets in the reverse order of creation. Resetting an empty pointer does nothing, so the
    // first openMainWindow and a repeated call are fine.
    void closeWindows()
    {
        commands.reset();
        reviewWindows.reset();
        window.reset();
    }

    QStringList menuTitles() const
    {
        QStringList titles;
        for (const QAction *menu : window->menuBar()->actions())
            titles.append(menu->text().remove(u'&'));
        return titles;
    }

    // The cast is not checked, so this needs an open main window whose central widget is a
    // RootView.
    RootView &root() const { return *qobject_cast<RootView *>(window->centralWidget()); }

    RecordingUpdateController updates;
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<ReviewWindowFactory> reviewWindows;
    std::unique_ptr<AppCommands> commands;
};

TEST_F(AppCommandTest, TheMainWindowHasTheFourMenusWithTheirCommandsAndShortcuts)
{
    QMainWindow &main = openMainWindow();
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Corvane"));
    EXPECT_EQ(main.objectName(), QStringLiteral("main"));
    EXPECT_EQ(main.size(), QSize(1280, 800));
    EXPECT_EQ(menuTitles(), (QStringList{u"Corvane"_s, u"Window"_s, u"Navigate"_s, u"Help"_s}));

    // An empty key sequence states that the command has no shortcut.
    const std::tuple<QAction *, const char16_t *, QKeySequence> items[] = {
        {commands->checkForUpdates(), u"Check for Updates…", QKeySequence()},
        {commands->help(), u"Corvane Help", QKeySequence()},
        {commands->feedback(), u"Send Feedback", QKeySequence()},
        {commands->zoomIn(), u"Zoom In", QKeySequence(Qt::CTRL | Qt::Key_Equal)},
        {commands->zoomOut(), u"Zoom Out", QKeySequence(Qt::CTRL | Qt::Key_Minus)},
        {commands->resetZoom(), u"Reset Zoom to 100%", QKeySequence(Qt::CTRL | Qt::Key_0)},
        {commands->codebase(), u"Codebase", QKeySequence(Qt::CTRL | Qt::Key_K)},
    };
    for (const auto &[action, title, shortcut] : items) {
        EXPECT_EQ(action->text(), QString::fromUtf16(title));
        EXPECT_EQ(action->shortcut(), shortcut) << action->text().toStdString();
    }
    // shortcut() gives only the primary sequence, so the second one for Zoom In is looked up in
    // the whole list.
    EXPECT_TRUE(commands->zoomIn()->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Plus)));
}

TEST_F(AppCommandTest, CtrlEqualsZoomsEveryWindowAndARestartReadsTheZoomBack)
{
    QMainWindow &main = openMainWindow();
    QWidget *review = reviewWindows->open();
    EXPECT_EQ(review->windowTitle(), QStringLiteral("Review Changes"));
    EXPECT_EQ(review->size(), QSize(1280, 850));
    EXPECT_DOUBLE_EQ(ReviewWindowFactory::scaleOf(*review), 1.0);

    // Opening the review window may have taken activation, so the main window takes it back before
    // the key is sent.
    main.activateWindow();
    QTest::keyClick(main.windowHandle(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(model->contentZoom(), 1.1);
    EXPECT_DOUBLE_EQ(root().scale(), 1.1);
    EXPECT_DOUBLE_EQ(ReviewWindowFactory::scaleOf(*review), 1.1);

    // The shortcut works from the review window too, and stops at 1.25.
    for (int press = 0; press < 4; ++press)
        QTest::keyClick(review->windowHandle(), Qt::Key_Equal, Qt::ControlModifier);
    // At 0.1 a press, as the first one moved it, four more from 1.1 would reach 1.5; ending at
    // 1.25 shows the upper limit.
    EXPECT_DOUBLE_EQ(model->contentZoom(), 1.25);
    EXPECT_DOUBLE_EQ(ReviewWindowFactory::scaleOf(*review), 1.25);

    // A new launch on the same settings starts at the stored zoom.
    openMainWindow();
    EXPECT_DOUBLE_EQ(model->contentZoom(), 1.25);
    EXPECT_DOUBLE_EQ(root().scale(), 1.25);

    // The reference main names a window destroyed by the reopening, so from here on the test goes
    // through the window member.
    QTest::keyClick(window->windowHandle(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(model->contentZoom(), 1.0);
    for (int press = 0; press < 3; ++press)
        QTest::keyClick(window->windowHandle(), Qt::Key_Minus, Qt::ControlModifier);
    // Three steps of 0.1 down from 1.0 would give 0.7; ending at 0.9 shows the lower limit.
    EXPECT_DOUBLE_EQ(model->contentZoom(), 0.9);
}

TEST_F(AppCommandTest, EachCodebasePressIsOneAskRequest)
{
    QMainWindow &main = openMainWindow();
    QSignalSpy requests(model.get(), &AppModel::codebaseAskRequestIDChanged);
    QTest::keyClick(main.windowHandle(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(main.windowHandle(), Qt::Key_K, Qt::ControlModifier);
    // Both the signal count and the id must reach 2, so a repeated press is not merged with the
    // one before.
    EXPECT_EQ(requests.count(), 2);
    EXPECT_EQ(model->codebaseAskRequestID(), 2);
}

TEST_F(AppCommandTest, HelpAndFeedbackOpenTheBuildsPagesAndABadSettingOpensNothing)
{
    openMainWindow();
    commands->help()->trigger();
    commands->feedback()->trigger();
    // Stops the test here if a page is missing, since the next lines index into the list.
    ASSERT_EQ(urlOpener.urls.size(), 2);
    EXPECT_EQ(urlOpener.urls.at(0), QUrl(QStringLiteral("https://corvane.example/docs")));
    // FullyEncoded keeps the space in the subject as %20; the default form of toString would
    // decode it.
    EXPECT_EQ(urlOpener.urls.at(1).toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:help@corvane.example?subject=Corvane%20feedback"));

    struct Case {
        ProductLinks links;
        bool documentation;
        bool feedback;
    };
    // The first row is accepted on both counts. Among the rejected values are a website with a
    // file scheme, a mailbox that brings its own cc field and a mailbox naming two recipients.
    const Case cases[] = {
        {{.websiteURL = u"https://corvane.example/site"_s, .supportMailbox = u"a@b.example"_s}, true, true},
        {{.websiteURL = u"file:///etc"_s, .supportMailbox = u"a@b.example?cc=x@y.example"_s}, false, false},
        {{.websiteURL = QString(), .supportMailbox = u"a@b.example,c@d.example"_s}, false, false},
        {{.websiteURL = u"not a url"_s, .supportMailbox = QString()}, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.links.documentationURL().isValid(), c.documentation) << c.links.websiteURL.toStdString();
        EXPECT_EQ(c.links.feedbackURL().isValid(), c.feedback) << c.links.supportMailbox.toStdString();
    }
    // The website has a path and no trailing slash: docs must go below site, not replace it as
    // resolving a relative URL would.
    EXPECT_EQ(cases[0].links.documentationURL(), QUrl(QStringLiteral("https://corvane.example/site/docs")));
}

TEST_F(AppCommandTest, CheckForUpdatesAsksTheUpdaterAndOnLinuxPointsAtThePackageManager)
{
    QMainWindow &main = openMainWindow();
    commands->checkForUpdates()->trigger();
    ASSERT_EQ(updates.windows.size(), 1);
    EXPECT_EQ(updates.windows.front(), &main);

    // Used directly, because the fixture's commands were given the recording controller instead.
    PackageManagerUpdateController packageManager;
    packageManager.checkForUpdates(&main);
    // Found by object name among the window's children, so the box must be parented to the window
    // passed in.
    auto *box = main.findChild<QMessageBox *>(QStringLiteral("updateCheck"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible()); // shown without blocking
    EXPECT_EQ(box->text(), QStringLiteral("Corvane is updated by your system's package manager."));
    // Names the package to upgrade, as the package manager knows it.
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("New versions come with the \"corvane\" package: install them with your desktop's "
                             "software updater, or run \"sudo apt update && sudo apt install --only-upgrade "
                             "corvane\"."));
    box->accept();
}

TEST_F(AppCommandTest, ReviewWindowsCloseOneAtATime)
{
    QMainWindow &main = openMainWindow();
    QWidget *first = reviewWindows->open();
    QWidget *second = reviewWindows->open();
    ASSERT_EQ(reviewWindows->windows(), (QList<QWidget *>{first, second}));
    EXPECT_EQ(first->objectName(), QStringLiteral("review-changes"));
    first->close(); // deletes itself
    // The deletion runs from the event loop, so the list is polled instead of read at once. The
    // pointer first must not be used after this.
    ASSERT_TRUE(eventually([&] { return reviewWindows->windows().size() == 1; }));
    EXPECT_EQ(reviewWindows->windows().front(), second);
    EXPECT_TRUE(main.isVisible());
}

} // namespace
} // namespace corvane
