/*
 * Renders the logo widget into an off-screen image and compares single pixels, so the checks rest
 * on what is drawn, not on the widget's own state. A drawing test writes a picture or a broken
 * file into the fixture's temporary folder, builds the view on that path and passes it through
 * draw(). A two-colour picture shows stretching and clipping; an empty, missing or unreadable one
 * must give the drawn symbol instead. The last test looks only at the path of the bundled picture.
 */
#include "ui/kit/KitTesting.h"

#include "app/ui/CorvaneLogoView.h"
#include "support/Files.h"
#include "support/WidgetTesting.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

class LogoViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::useLook(ColorScheme::dark);
        ASSERT_TRUE(m_folder.isValid());
    }

    // A logo that is red on top and blue below, taller than wide, so that
    // stretching shows in the picture.
    QString writeLogo()
    {
        QImage logo(10, 20, QImage::Format_ARGB32);
        logo.fill(Qt::red);
        for (int y = 10; y < 20; ++y)
            for (int x = 0; x < 10; ++x)
                logo.setPixelColor(x, y, Qt::blue);
        const QString path = m_folder.filePath(QStringLiteral("CorvaneLogo.png"));
        EXPECT_TRUE(logo.save(path, "PNG"));
        return path;
    }

    QString writeFile(const QByteArray &bytes)
    {
        const QString path = m_folder.filePath(QStringLiteral("CorvaneLogo.png"));
        testing::writeFile(path, bytes);
        return path;
    }

    // The tile alone, on a transparent background.
    static QImage draw(CorvaneLogoView &view)
    {
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps the widget's background out, so a
        // clipped corner stays at the alpha 0 of the fill above.
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // gtest makes a new fixture for each test, so every test has its own folder and both writers
    // can share one file name.
    QTemporaryDir m_folder;
};

TEST_F(LogoViewTest, ShowsTheBundledLogoStretchedToTheTileAndClipped)
{
    CorvaneLogoView view(30, writeLogo());
    EXPECT_EQ(view.size(), QSize(30, 30));
    const QImage image = draw(view);
    EXPECT_EQ(image.pixelColor(15, 3), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(15, 26), QColor(Qt::blue));
    // Stretched over the whole width, not kept at its 1:2 aspect.
    EXPECT_EQ(image.pixelColor(3, 12), QColor(Qt::red));
    // Kept at 1:2, the picture would be 15 wide in a 30 tile and span about x 7 to 22, leaving
    // both x 3 and x 27 clear.
    EXPECT_EQ(image.pixelColor(27, 18), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(29, 29).alpha(), 0);
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Corvane"));
}

TEST_F(LogoViewTest, KeepsASixPointCornerWhateverItsSize)
{
    CorvaneLogoView view(60, writeLogo());
    const QImage image = draw(view);
    EXPECT_EQ(view.size(), QSize(60, 60));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    // A corner that grew with the tile (12 at 60) would leave this clear.
    EXPECT_EQ(image.pixelColor(3, 3), QColor(Qt::red));
    // With radius 6 the corner circle is centred at (54, 54), and this pixel's middle lies about
    // 3.5 from it, so it is inside.
    EXPECT_EQ(image.pixelColor(56, 56), QColor(Qt::blue));
}

TEST_F(LogoViewTest, ShowsSparklesWhenTheLogoIsMissingOrDoesNotLoad)
{
    const QColor ink = CorvanePalette::color(ColorRole::primaryText, ColorScheme::dark);
    const QString cases[] = {QString(), m_folder.filePath(QStringLiteral("missing.png")),
                             writeFile(QByteArrayLiteral("not an image at all"))};
    for (const QString &path : cases) {
        SCOPED_TRACE(path.toStdString());
        CorvaneLogoView view(30, path);
        const QImage image = draw(view);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                QColor c = image.pixelColor(x, y);
                // Soft edge pixels are blended and would not match the ink. They are left out of
                // the count too, which must still pass 112 of the 900 pixels.
                if (c.alpha() < 250)
                    continue;
                ++inked;
                c.setAlpha(255);
                EXPECT_TRUE(testing::near(c, ink)) << x << "," << y;
            }
        }
        // The symbol fills a good part of the tile: it is stretched to it.
        EXPECT_GT(inked, 30 * 30 / 8);
        EXPECT_EQ(view.accessibleName(), QStringLiteral("Corvane"));
    }
}

TEST_F(LogoViewTest, LooksForTheLogoBesideTheProgramInTheBuildTree)
{
    EXPECT_TRUE(CorvaneLogoView::bundledLogoPath().endsWith(u"/CorvaneLogo.png"));
}

} // namespace
} // namespace corvane
