/*
 * Checks the frame around the sign-in screens: the scrolled column, the fixed dark background, the
 * logo's fallbacks and the service marks. The shell is given plain blocks of known height, so the
 * expected page height and scroll range can be worked out by hand. The logo test changes the
 * application's window icon, which is shared by the whole process, and puts it back before it
 * ends.
 */
#include "ui/kit/KitTesting.h"

#include "auth/AuthenticationBrandMark.h"
#include "auth/AuthenticationPalette.h"
#include "auth/AuthenticationShell.h"
#include "support/WidgetTesting.h"
#include "ui/kit/BrandImages.h"
#include "ui/kit/CorvaneArtwork.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Content of a given height that fills the column's width.
QWidget *block(int height)
{
    // Made without a parent; the shell takes it into its page, as the mapTo call below requires.
    // The Fixed vertical policy keeps the layout from stretching the block, so its height stays
    // the number given.
    auto *content = new QWidget;
    content->setMinimumHeight(height);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return content;
}

class AuthenticationShellTest : public ::testing::Test {
protected:
    void SetUp() override { testing::useLook(ColorScheme::light); }
};

TEST_F(AuthenticationShellTest, TheColumnIs380WideCentredAndAtLeast560High)
{
    struct Case {
        QSize window;
        int contentHeight;
        int pageHeight; // the scrolled page, padding included
    };
    const Case cases[] = {
        {{680, 540}, 100, 560},   // short window: the column still 560, it scrolls by 20
        {{1200, 900}, 100, 900},  // tall window: content centred in it
        {{900, 600}, 800, 896},   // tall content: 800 + 2 x 48, scrolls
    };
    for (const Case &c : cases) {
        QWidget *content = block(c.contentHeight);
        AuthenticationShell shell(content);
        shell.resize(c.window);
        // Showing the shell makes its layouts run; the widths and heights read below are not
        // settled before that.
        shell.show();
        EXPECT_EQ(content->width(), AuthenticationShell::columnWidth) << c.window.width();
        EXPECT_EQ(shell.page()->height(), c.pageHeight) << c.window.height();
        const int left = content->mapTo(shell.page(), QPoint(0, 0)).x();
        EXPECT_NEAR(left, (shell.page()->width() - AuthenticationShell::columnWidth) / 2, 1);
        EXPECT_EQ(shell.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // The range is what the page exceeds the viewport by: 560 - 540 = 20, 900 - 900 = 0 and
        // 896 - 600 = 296. The page can scroll although its bar is hidden.
        EXPECT_EQ(shell.verticalScrollBar()->maximum(), std::max(0, c.pageHeight - shell.viewport()->height()));
    }
}

TEST_F(AuthenticationShellTest, KeepsItsOwnDarkColoursInTheLightLook)
{
    AuthenticationShell shell(block(100));
    EXPECT_EQ(shell.palette().color(QPalette::Window), AuthenticationPalette::background);
    EXPECT_EQ(shell.minimumSize(), QSize(680, 540));
    const QImage shot = testing::renderWidget(shell, QSize(680, 540));
    // The corner pixel lies outside the column, which starts at (680 - 380) / 2 = 150, so it shows
    // bare background.
    EXPECT_EQ(shot.pixelColor(2, 2).rgb(), AuthenticationPalette::background.rgb());
}

TEST_F(AuthenticationShellTest, TheLogoFallsBackToTheApplicationIconThenToTheSymbol)
{
    const QIcon before = QGuiApplication::windowIcon();
    // No CorvaneLogo.png next to the test program.
    QGuiApplication::setWindowIcon(QIcon());
    const QImage symbol = corvaneLogoImage(48, Qt::white);
    EXPECT_FALSE(symbol.isNull());
    // With an empty window icon this step yields nothing, so the image above must have come from
    // the symbol.
    EXPECT_TRUE(applicationIconImage(48).isNull());

    QGuiApplication::setWindowIcon(CorvaneArtwork::applicationIcon());
    const QImage icon = corvaneLogoImage(48, Qt::white);
    EXPECT_EQ(icon.size(), QSize(48, 48));
    // A different picture of the right size shows that the icon now goes before the symbol.
    EXPECT_NE(icon, symbol);
    QGuiApplication::setWindowIcon(before);

    AuthenticationBrandMark mark;
    const auto *name = mark.findChild<QLabel *>(QStringLiteral("productName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Corvane"));
}

TEST_F(AuthenticationShellTest, MarksAreSquareAndReadByTheirServiceNames)
{
    GitHubMarkView gitHub(18);
    OpenAIChatGPTMarkView codex(18);
    EXPECT_EQ(gitHub.size(), QSize(18, 18));
    EXPECT_EQ(codex.size(), QSize(18, 18));
    EXPECT_EQ(gitHub.accessibleName(), QStringLiteral("GitHub"));
    EXPECT_EQ(codex.accessibleName(), QStringLiteral("Codex"));
    const QImage drawn = testing::renderWidget(codex, QSize(18, 18));
    // The mark covers 18 x 18 = 324 pixels, so at least 65 of them must be painted.
    EXPECT_GT(testing::shareOfPixelsUnlike(drawn, Qt::transparent), 0.2);
}

} // namespace
} // namespace corvane
