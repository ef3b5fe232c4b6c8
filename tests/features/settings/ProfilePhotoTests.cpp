/*
 * Checks how a picture file becomes the square JPEG that ProfilePhoto::prepare returns, first by
 * the crop arithmetic alone and then with real files in a temporary folder. Most test pictures are
 * green where the crop must keep them and red where it must cut, so a wrong crop shows as red in
 * the decoded result. Sizes and formats vary in order to reach different ways of reading. The last
 * test holds the inputs that must give no JPEG at all.
 */
#include "features/settings/ProfilePhoto.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

// The surplus is halved and rounded down: 200 × 301 has 101 rows too many, so y is 50 and the odd
// row is lost at the bottom. A size with a zero side has no crop.
TEST(ProfilePhotoTest, TakesTheCentredSquareOfTheShorterSide)
{
    struct Case {
        QSize size;
        std::optional<ProfilePhoto::SquareCrop> crop;
    };
    const QList<Case> cases{
        {QSize(300, 200), ProfilePhoto::SquareCrop{.x = 50, .y = 0, .side = 200}},
        {QSize(200, 301), ProfilePhoto::SquareCrop{.x = 0, .y = 50, .side = 200}},
        {QSize(64, 64), ProfilePhoto::SquareCrop{.x = 0, .y = 0, .side = 64}},
        {QSize(0, 200), std::nullopt},
        {QSize(300, 0), std::nullopt},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(row.size.width()).arg(row.size.height()).toStdString());
        const std::optional<ProfilePhoto::SquareCrop> crop = ProfilePhoto::centredSquare(row.size);
        // Both optionals must agree before either is dereferenced below; for the sizes without
        // area the check ends here.
        ASSERT_EQ(crop.has_value(), row.crop.has_value());
        if (crop) {
            EXPECT_EQ(crop->x, row.crop->x);
            EXPECT_EQ(crop->y, row.crop->y);
            EXPECT_EQ(crop->side, row.crop->side);
        }
    }
    EXPECT_EQ(ProfilePhoto::nameFilter(), u"Images (*.jpg *.jpeg *.png *.webp *.gif)"_s);
}

// Green in the centred square, red in the two bands that the square leaves
// out (multiples of 16 pixels wide, so JPEG's blocks keep them apart).
QImage bandedPicture(QSize size, QImage::Format format)
{
    QImage picture(size, format);
    picture.fill(QColor(20, 160, 40));
    const int side = std::min(size.width(), size.height());
    // For 300 × 200, side is 200 and band is 50, so x from 50 to 249 stays green. In a tall
    // picture the bands lie at the top and bottom, and a square one has band 0 and no red.
    const int band = (std::max(size.width(), size.height()) - side) / 2;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int along = size.width() > size.height() ? x : y;
            if (along < band || along >= band + side)
                picture.setPixelColor(x, y, Qt::red);
        }
    }
    return picture;
}

bool isReddish(QColor colour)
{
    // Pure red (255, 0, 0) meets both conditions and the green fill (20, 160, 40) meets neither,
    // with room between them for JPEG's colour shifts.
    return colour.red() > 150 && colour.green() < 100;
}

TEST(ProfilePhotoTest, PreparesTheSquareOfEachFormatAs512PixelJPEG)
{
    struct Case {
        const char *label;
        QSize size;
        const char *format;
        QImage::Format pixels = QImage::Format_RGB32;
    };
    // Small pictures go through the reader; large PNGs are read row by row,
    // large JPEGs clipped and scaled while decoding.
    const QList<Case> cases{
        {"small wide PNG", QSize(300, 200), "png"},
        {"large wide PNG", QSize(1920, 1280), "png"},
        {"large tall PNG with alpha", QSize(1280, 1920), "png", QImage::Format_ARGB32},
        {"large wide JPEG", QSize(1920, 1280), "jpg"},
        {"small tall JPEG", QSize(256, 384), "jpg"},
        {"WebP", QSize(480, 320), "webp"},
    };
    QTemporaryDir folder;
    for (const Case &row : cases) {
        SCOPED_TRACE(row.label);
        const QString path = folder.filePath(QString::fromLatin1(row.label).replace(u' ', u'-') + u'.'
                                             + QString::fromLatin1(row.format));
        ASSERT_TRUE(bandedPicture(row.size, row.pixels).save(path, row.format, 95));

        const std::optional<QByteArray> jpeg = ProfilePhoto::prepare(path);
        ASSERT_TRUE(jpeg);
        // A JPEG stream begins with these two bytes.
        ASSERT_TRUE(jpeg->startsWith("\xff\xd8"));
        const QImage sent = QImage::fromData(*jpeg, "JPEG");
        ASSERT_EQ(sent.size(), QSize(512, 512));
        // Counted over the whole picture, so a band that leaks in along one edge is found wherever
        // it is.
        int reddish = 0;
        for (int y = 0; y < sent.height(); ++y) {
            for (int x = 0; x < sent.width(); ++x)
                reddish += isReddish(sent.pixelColor(x, y)) ? 1 : 0;
        }
        EXPECT_EQ(reddish, 0);
        const QColor centre = sent.pixelColor(256, 256);
        // Scaling and lossy coding may shift the colours a little, hence a tolerance of 16 levels.
        EXPECT_NEAR(centre.green(), 160, 16);
        EXPECT_NEAR(centre.red(), 20, 16);
    }
}

TEST(ProfilePhotoTest, PreparesAOnePixelGif)
{
    // One transparent pixel; Qt reads GIFs but cannot write them.
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
    QTemporaryDir folder;
    const QString path = folder.filePath(u"pixel.gif"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(gif);
    // Closed before prepare opens the same path, so that the buffered bytes are in the file by
    // then.
    file.close();

    const std::optional<QByteArray> jpeg = ProfilePhoto::prepare(path);
    ASSERT_TRUE(jpeg);
    // Even one pixel gives the full output size, so small pictures are scaled up.
    EXPECT_EQ(QImage::fromData(*jpeg, "JPEG").size(), QSize(512, 512));
}

// 8000 × 6000 pixels: Qt refuses to decode it whole (past its 128 MB
// allocation limit), so only a clipped, scaled read prepares it.
TEST(ProfilePhotoTest, PreparesA48MegapixelPictureQtCannotDecodeWhole)
{
    QTemporaryDir folder;
    for (const char *format : {"jpg", "png"}) {
        SCOPED_TRACE(format);
        const QString path = folder.filePath(u"large."_s + QString::fromLatin1(format));
        {
            // Three bytes a pixel keep this picture at 144 MB, where four would need 192 MB. The
            // enclosing block frees it before the reading starts.
            QImage picture(8000, 6000, QImage::Format_RGB888);
            picture.fill(QColor(20, 160, 40));
            QPainter painter(&picture);
            // Red covers x from 0 to 999 and from 7000 to 7999, which leaves exactly the centred
            // 6000-pixel square green.
            painter.fillRect(0, 0, 1000, 6000, Qt::red);
            painter.fillRect(7000, 0, 1000, 6000, Qt::red);
            painter.end();
            // Fastest compression: the test is about reading.
            ASSERT_TRUE(picture.save(path, format, format == QByteArrayView("png") ? 0 : 90));
        }
        // Confirms the premise that a plain read fails. Without this check, the test would say
        // nothing about partial reading if Qt could decode the whole file.
        ASSERT_TRUE(QImageReader(path).read().isNull());

        const std::optional<QByteArray> jpeg = ProfilePhoto::prepare(path);
        ASSERT_TRUE(jpeg);
        const QImage sent = QImage::fromData(*jpeg, "JPEG");
        ASSERT_EQ(sent.size(), QSize(512, 512));
        // The middle of the left and right edges, where a square placed too far to one side would
        // show red.
        EXPECT_FALSE(isReddish(sent.pixelColor(0, 256)));
        EXPECT_FALSE(isReddish(sent.pixelColor(511, 256)));
        EXPECT_NEAR(sent.pixelColor(256, 256).green(), 160, 16);
    }
}

TEST(ProfilePhotoTest, RefusesWhatIsNoPictureOrHasNoArea)
{
    QTemporaryDir folder;
    // The cut PNG passes its length of 16 because the literal contains zero bytes, at which a
    // length measured as a C string would stop. It ends right after the IHDR name, before width
    // and height.
    const QList<std::pair<QString, QByteArray>> cases{
        {u"empty.png"_s, QByteArray()},
        {u"text.jpg"_s, QByteArray("just some words")},
        {u"cut.png"_s, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name.toStdString());
        const QString path = folder.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        EXPECT_FALSE(ProfilePhoto::prepare(path));
    }
    EXPECT_FALSE(ProfilePhoto::prepare(folder.filePath(u"missing.png"_s)));

    // A large PNG cut short after its header is refused, not half drawn.
    const QString large = folder.filePath(u"large.png"_s);
    ASSERT_TRUE(bandedPicture(QSize(1200, 900), QImage::Format_RGB32).save(large, "png"));
    QFile file(large);
    // ReadWrite, because WriteOnly alone would empty the file on opening and leave nothing to
    // halve. The remaining half still announces 1200 × 900, so the loss shows up only when the
    // rows run out.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() / 2));
    file.close();
    EXPECT_FALSE(ProfilePhoto::prepare(large));
}

} // namespace
} // namespace corvane::testing
