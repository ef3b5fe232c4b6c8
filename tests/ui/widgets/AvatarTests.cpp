/*
 * Runs avatar views against a fake HTTP service and checks when they show a downloaded picture and
 * when they stay on their fallback. A test first routes its replies on the service, then builds a
 * view through avatar(), and settled() turns the event loop until the view stops loading;
 * content() then tells the outcome. The views share the fixture's loader, so its downloads and the
 * service's requests can be counted across views. The rules for initials and the sizes of the
 * fallback are checked without any download.
 */
#include "ui/widgets/AvatarImageLoader.h"
#include "ui/widgets/AvatarInitials.h"
#include "ui/widgets/MacAvatarView.h"
#include "support/FakeService.h"
#include "support/WidgetTesting.h"
#include "ui/kit/KitTesting.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using testing::FakeChunk;
using testing::FakeReply;
using testing::FakeService;
using testing::RecordedRequest;

// Test pictures are filled with this one colour, so a single pixel at the centre of a rendered
// view is enough to tell the picture from the fallback.
const QColor pictureColor(0xD0, 0x20, 0x40);

// QImage::save writes into an open device, so the buffer is opened first; it fills the byte array
// it points to, which is then returned.
QByteArray encoded(const QImage &image, const char *format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray pngOf(QSize size, const QColor &color = pictureColor)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return encoded(image);
}

// A picture that does not compress: every pixel at random.
QByteArray noisePng(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        // The or with 0xFF000000 sets the alpha byte, which Format_RGB32 expects to be 0xFF; the
        // random bits decide just red, green and blue.
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, QRandomGenerator::global()->generate() | 0xFF000000u);
    }
    return encoded(image);
}

FakeReply picture(QByteArray body = pngOf(QSize(40, 40)))
{
    return FakeReply::text(200, std::move(body), QByteArrayLiteral("image/png"));
}

// Takes the middle in the shot's own pixels, not the view's size. The centre lies well inside the
// circle, so the clipped corners cannot affect it.
QColor centreOf(MacAvatarView &view)
{
    const QImage shot = testing::renderWidget(view, view.size());
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

class AvatarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::useLook(ColorScheme::light);
        ASSERT_TRUE(fake.isListening());
        ASSERT_TRUE(folder.isValid());
    }

    QString address(const QString &path) const { return fake.url(path).toString(); }

    // Views built here are 40 points in size and use the fixture's loader, which is what lets
    // tests observe sharing between them. The caller owns the view and can destroy it while a
    // download is running.
    std::unique_ptr<MacAvatarView> avatar(const std::optional<QString> &url, const QString &name = QStringLiteral("Priya Natarajan"),
                                          MacAvatarFallback fallback = MacAvatarFallback::initials)
    {
        return std::make_unique<MacAvatarView>(url, name, 40, fallback, loader);
    }

    // Returns at once for a view that is not loading. Otherwise events are processed, so that
    // replies and timeouts can arrive, for up to 5 seconds, well beyond the loader's 400 ms. True
    // means the load has ended, not that it succeeded: a failed one settles too.
    static bool settled(const MacAvatarView &view)
    {
        return QTest::qWaitFor([&view] { return !view.isLoading(); }, 5000);
    }

    // A picture on disk, which no avatar may read.
    QString pictureFile()
    {
        const QString path = folder.filePath(QStringLiteral("avatar.png"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile closes and flushes when it goes out of scope at the return, so the picture is
        // complete on disk by the time a caller uses the path.
        file.write(pngOf(QSize(40, 40)));
        return path;
    }

    // Members are destroyed in reverse order: the loader, declared last, goes first and ends its
    // downloads while the service still exists.
    FakeService fake;
    QTemporaryDir folder;
    // Small bounds, so that the oversized and stalled cases end quickly.
    AvatarImageLoader loader{AvatarImageLimits{.maximumBodyBytes = 64 * 1024, .timeout = 400ms}};
};

TEST(AvatarInitialsTest, TakesTheFirstCharactersOfTheFirstAndLastWords)
{
    struct Case {
        const char16_t *name;
        const char16_t *initials;
    };
    // A single word gives its first two characters, "orbit" becoming OR, or one if it has no more.
    // With several words the middle ones are skipped: "alpha beta gamma delta" gives AD. A name of
    // nothing but white space gives a question mark. Upper-casing comes after the characters are
    // picked, so the result can be longer than two letters.
    const Case cases[] = {
        {u"north wind", u"NW"},
        {u"  orbit  ", u"OR"},
        {u"q", u"Q"},
        {u"", u"?"},
        {u" \t\n ", u"?"},
        {u"alpha beta gamma delta", u"AD"},
        {u"alpha\tbeta", u"AB"},
        // Only spaces and tabs split: a line break or a no-break space does not.
        {u"alpha\nbeta", u"AL"},
        {u"alpha\u00A0beta", u"AL"},
        // A letter with a combining mark, and emoji, are one character each.
        {u"e\u0301mile zola", u"E\u0301Z"},
        {u"e\u0301mile", u"E\u0301M"},
        {u"\U0001F469\u200D\U0001F4BB dev", u"\U0001F469\u200D\U0001F4BBD"},
        {u"\U0001F44D\U0001F3FD", u"\U0001F44D\U0001F3FD"},
        // Full case mapping: the sharp s becomes two letters.
        {u"\u00DF", u"SS"},
        {u"\u00FCbel \u00DFon", u"\u00DCSS"},
        {u"\u674E \u5C0F\u9F8D", u"\u674E\u5C0F"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
        EXPECT_EQ(avatarInitials(QString::fromUtf16(c.name)), QString::fromUtf16(c.initials));
    }
}

TEST_F(AvatarTest, ShowsThePictureAndSendsNoCredentialOrCookie)
{
    // The first reply sets a cookie for the whole host, so a loader that kept cookies would send
    // it with the second request. The two paths differ because a picture already decoded is shown
    // without a new request.
    FakeReply first = picture();
    first.headers.append({QByteArrayLiteral("Set-Cookie"), QByteArrayLiteral("session=member-secret; Path=/")});
    fake.route("GET", "/first.png", first);
    fake.route("GET", "/second.png", picture());

    // The address may come with white space around it.
    const auto view = avatar(QStringLiteral("  ") + address(u"/first.png"_s) + QStringLiteral("\n"));
    EXPECT_EQ(view->content(), MacAvatarView::Content::fallback) << "while it loads";
    ASSERT_TRUE(settled(*view));
    EXPECT_EQ(view->content(), MacAvatarView::Content::picture);
    EXPECT_TRUE(testing::near(centreOf(*view), pictureColor, 8));

    const auto second = avatar(address(u"/second.png"_s));
    ASSERT_TRUE(settled(*second));
    // Fatal, because the loop below would pass without checking a thing if no request had been
    // recorded.
    ASSERT_EQ(fake.requestCount(), 2);
    for (const RecordedRequest &request : fake.requests()) {
        SCOPED_TRACE(request.path.toStdString());
        for (const char *header : {"Authorization", "Cookie", "x-corvane-caller", "x-workspace-id", "x-corvane-request-id"})
            EXPECT_FALSE(request.hasHeader(header)) << header;
    }
}

TEST_F(AvatarTest, AddressesThatAreNotWebAddressesShowTheFallbackWithoutAnyRead)
{
    // The file exists and holds a valid picture, as does the data address below, so a fallback
    // shows that the address was refused and not that reading it failed.
    const QString file = pictureFile();
    const QString dataAddress =
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngOf(QSize(40, 40)).toBase64());
    // White space around an address is tolerated elsewhere, but the space inside "/a b.png" is
    // not, nor is the broken escape "%zz". The address with no host is refused although its scheme
    // is http.
    const std::optional<QString> cases[] = {
        std::nullopt,
        QString(),
        QStringLiteral("  \n\t"),
        fake.baseURL().toString() + u"/a%zz.png"_s,
        fake.baseURL().toString() + u"/a b.png"_s,
        QUrl::fromLocalFile(file).toString(),
        file,
        dataAddress,
        QStringLiteral("qrc:/avatar.png"),
        QStringLiteral("ftp://127.0.0.1:%1/avatar.png").arg(fake.port()),
        QStringLiteral("http:///avatar.png"),
        QStringLiteral("javascript:alert(1)"),
    };
    for (const std::optional<QString> &url : cases) {
        SCOPED_TRACE(url.value_or(u"(none)"_s).left(80).toStdString());
        const auto view = avatar(url);
        EXPECT_EQ(view->address(), std::nullopt);
        EXPECT_FALSE(view->isLoading());
        // Gives a load that had been queued the chance to start, so that the checks after it would
        // notice one.
        QCoreApplication::processEvents();
        EXPECT_EQ(view->content(), MacAvatarView::Content::fallback);
        EXPECT_EQ(loader.downloadsInFlight(), 0);
    }
    EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(AvatarTest, ShowsThePictureOnlyWhenTheDownloadAndDecodeSucceed)
{
    const QString file = QUrl::fromLocalFile(pictureFile()).toString();
    const QByteArray svg = QByteArrayLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\"><rect width=\"40\" height=\"40\" "
        "fill=\"#d02040\"/></svg>");
    const QByteArray large = noisePng(200);
    // Guards the premise of the two oversized cases. 200 x 200 random pixels of 3 bytes are about
    // 120,000 bytes, well over the limit of 65,536, and noise hardly shrinks.
    ASSERT_GT(large.size(), 64 * 1024);
    FakeReply chunkedLarge = FakeReply::text(200, {}, QByteArrayLiteral("image/png"));
    // Four pieces of 16 KiB reach exactly 64 KiB, so the limit is passed in the fifth. The loader
    // has to notice this while the body arrives.
    for (qsizetype at = 0; at < large.size(); at += 16 * 1024)
        chunkedLarge.chunks.append(FakeChunk{.data = large.mid(at, 16 * 1024)});
    FakeReply trickle = FakeReply::text(200, {}, QByteArrayLiteral("image/png"));
    // The first 30 bytes are too few for a picture, and the reply then stalls, so the loader's
    // timeout has to end it.
    trickle.chunks = {FakeChunk{.data = pngOf(QSize(40, 40)).left(30)}};
    trickle.stallAfterChunks = true;

    struct Case {
        const char *name;
        FakeReply reply;
        MacAvatarView::Content content;
    };
    // Several failing replies carry a valid picture, so that one reason alone can cause the
    // fallback: the status for the 404, the target's scheme for the redirects to a file and a data
    // address. The 3000 x 8 picture has one colour and compresses far below 64 KiB, which leaves
    // its dimensions as the reason.
    const Case cases[] = {
        {"a picture", picture(), MacAvatarView::Content::picture},
        {"a redirect to another web address", FakeReply::redirect(302, fake.url(u"/real.png"_s).toEncoded()),
         MacAvatarView::Content::picture},
        {"not found, with a picture as its body", FakeReply::text(404, pngOf(QSize(40, 40)), "image/png"),
         MacAvatarView::Content::fallback},
        {"a page instead of a picture", FakeReply::text(200, "<html><body>hi</body></html>", "text/html"),
         MacAvatarView::Content::fallback},
        {"a drawing in a format avatars do not take", FakeReply::text(200, svg, "image/svg+xml"),
         MacAvatarView::Content::fallback},
        {"a body over the limit, announced", picture(large), MacAvatarView::Content::fallback},
        {"a body over the limit, in chunks", chunkedLarge, MacAvatarView::Content::fallback},
        {"more pixels than an avatar may have", picture(pngOf(QSize(3000, 8))), MacAvatarView::Content::fallback},
        {"a redirect to a file", FakeReply::redirect(302, file.toUtf8()), MacAvatarView::Content::fallback},
        {"a redirect to a data address",
         FakeReply::redirect(302, "data:image/png;base64," + pngOf(QSize(40, 40)).toBase64()),
         MacAvatarView::Content::fallback},
        {"a reply that never comes", FakeReply{.stall = true}, MacAvatarView::Content::fallback},
        {"a reply that stops halfway", trickle, MacAvatarView::Content::fallback},
        {"a connection closed without a reply", FakeReply{.closeWithoutReply = true}, MacAvatarView::Content::fallback},
    };
    fake.route("GET", "/real.png", picture());
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new path for each case, starting at /avatar-1.png, keeps the loader from answering
        // with the picture of an earlier one. The index also alternates the fallback: odd cases
        // use initials, even ones the profile icon.
        const QByteArray path = "/avatar-" + QByteArray::number(++index) + ".png";
        fake.route("GET", path, c.reply);
        const auto view = avatar(address(QString::fromLatin1(path)), QStringLiteral("north wind"),
                                 index % 2 ? MacAvatarFallback::initials : MacAvatarFallback::profileIcon);
        ASSERT_TRUE(settled(*view));
        EXPECT_EQ(view->content(), c.content);
        if (c.content == MacAvatarView::Content::picture) {
            EXPECT_TRUE(testing::near(centreOf(*view), pictureColor, 8));
        }
        // A download must be released after a failure as well as after a success.
        EXPECT_EQ(loader.downloadsInFlight(), 0);
    }
}

TEST_F(AvatarTest, ViewsOfOneAddressShareOneDownload)
{
    FakeReply slow = picture();
    // Long enough for all three views to join while the request is open, yet below the loader's
    // timeout of 400 ms.
    slow.delay = 150ms;
    fake.route("GET", "/shared.png", slow);
    const QString url = address(u"/shared.png"_s);

    const auto first = avatar(url);
    // The trailing space must not make this a different address; name and fallback, which differ
    // in the third view, must not split the download either.
    const auto second = avatar(url + QStringLiteral(" "));
    const auto third = avatar(url, QStringLiteral("Marcus Chen"), MacAvatarFallback::profileIcon);
    ASSERT_TRUE(fake.waitForRequests(1));
    for (MacAvatarView *view : {first.get(), second.get(), third.get()}) {
        EXPECT_TRUE(view->isLoading());
        EXPECT_EQ(view->content(), MacAvatarView::Content::fallback);
    }
    for (MacAvatarView *view : {first.get(), second.get(), third.get()}) {
        ASSERT_TRUE(settled(*view));
        EXPECT_EQ(view->content(), MacAvatarView::Content::picture);
    }

    // Once decoded, the picture shows at once in a new view.
    const auto later = avatar(url);
    EXPECT_FALSE(later->isLoading());
    EXPECT_EQ(later->content(), MacAvatarView::Content::picture);
    EXPECT_EQ(fake.requestCount(), 1);
}

TEST_F(AvatarTest, AViewOrLoaderGoneDuringADownloadLeavesTheOthersWhole)
{
    FakeReply slow = picture();
    slow.delay = 150ms;
    fake.route("GET", "/slow.png", slow);
    auto leaving = avatar(address(u"/slow.png"_s));
    const auto staying = avatar(address(u"/slow.png"_s));
    // Waits until the request has reached the service, so that the view is destroyed in the middle
    // of a download and not before it.
    ASSERT_TRUE(fake.waitForRequests(1));
    leaving.reset();
    ASSERT_TRUE(settled(*staying));
    EXPECT_EQ(staying->content(), MacAvatarView::Content::picture);

    // A loader that goes away ends its downloads; the view keeps its fallback.
    fake.route("GET", "/stalled.png", FakeReply{.stall = true});
    // A separate loader, so that it can be destroyed while the fixture's one stays in use.
    auto ownLoader = std::make_unique<AvatarImageLoader>();
    MacAvatarView waiting(address(u"/stalled.png"_s), QStringLiteral("north wind"), 40, MacAvatarFallback::initials,
                          *ownLoader);
    // The count covers the whole test: /slow.png was the first request and /stalled.png is the
    // second.
    ASSERT_TRUE(fake.waitForRequests(2));
    EXPECT_TRUE(waiting.isLoading());
    ownLoader.reset();
    // The route does not answer, so the end of the loader is what must stop the view from loading.
    // The view outlives its loader here and must not reach for it again.
    ASSERT_TRUE(settled(waiting));
    EXPECT_EQ(waiting.content(), MacAvatarView::Content::fallback);
}

TEST_F(AvatarTest, FallbackStaysLegibleAndRoundAtEverySize)
{
    struct Case {
        double size;
        double initialsPoints;
        double symbolPoints;
    };
    // Initials take 0.46 of the size but at least 9 points: 40 gives 18.4, while 18 would give
    // 8.28 and is raised. The symbol takes 0.9 but at least 12: 18 gives 16.2, while 10 would give
    // 9 and is raised.
    const Case cases[] = {{10, 9, 12}, {18, 9, 16.2}, {40, 18.4, 36}};
    for (const Case &c : cases) {
        for (const MacAvatarFallback fallback : {MacAvatarFallback::initials, MacAvatarFallback::profileIcon}) {
            SCOPED_TRACE(c.size);
            MacAvatarView view(std::nullopt, QStringLiteral("north wind"), c.size, fallback, loader);
            EXPECT_EQ(view.initials(), u"NW");
            EXPECT_DOUBLE_EQ(view.initialsPointSize(), c.initialsPoints);
            EXPECT_DOUBLE_EQ(view.profileSymbolPointSize(), c.symbolPoints);
            const QImage shot = testing::renderWidget(view, view.size());
            const QColor background = shot.pixelColor(0, 0);
            // The corner lies outside the circle; something is drawn inside it.
            EXPECT_TRUE(testing::near(background, shot.pixelColor(shot.width() - 1, shot.height() - 1)));
            EXPECT_GT(testing::shareOfPixelsUnlike(shot, background), 0.1);
        }
    }
}

} // namespace
} // namespace corvane
