/*
 * Renders two galleries, one of assignee rows and avatars and one of connection sheets, in the
 * light and then the dark scheme, and saves a PNG of each. The fixture serves made-up portraits
 * from a fake HTTP service and writes the logo to a temporary folder. Pictures arrive through the
 * event loop, so the people gallery is rendered once, waited for, and rendered again for the shot
 * that is checked. Each shot must differ enough from its background and show no screen faults.
 */
#include "ui/widgets/AvatarImageLoader.h"
#include "ui/widgets/CodingAgentConnectionSheet.h"
#include "ui/widgets/MacAvatarView.h"
#include "ui/widgets/MacCorvaneIcon.h"
#include "ui/widgets/TaskAssigneeRow.h"
#include "support/FakeService.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/CardFrame.h"
#include "ui/kit/CorvaneArtwork.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/KitTesting.h"
#include "ui/kit/TextLabel.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using testing::FakeReply;

// A made-up portrait: a head and shoulders on a coloured ground.
QByteArray portrait(const QColor &ground, const QColor &figure)
{
    // The new image starts with undefined pixels; the fill below covers the whole 160 by 160
    // square, so none of them reach the PNG.
    QImage image(160, 160, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 160);
    fill.setColorAt(0, ground.lighter(125));
    fill.setColorAt(1, ground);
    painter.fillRect(image.rect(), fill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(figure);
    painter.drawEllipse(QRectF(52, 30, 56, 60));
    // This ellipse runs from y 100 to 210 and the image ends at 160, so its lower part is cut off
    // and only the shoulders show.
    painter.drawEllipse(QRectF(20, 100, 120, 110));
    // The painter has to let go of the image before it is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class PeopleWidgetsScreenshotTest : public ::testing::Test {
protected:
    // The checks stand here and not in a constructor because the fatal assertions need a function
    // that returns void. If one fails, the test body does not run.
    void SetUp() override
    {
        ASSERT_TRUE(fake.isListening());
        ASSERT_TRUE(folder.isValid());
        logoPath = folder.filePath(u"CorvaneLogo.png"_s);
        ASSERT_TRUE(CorvaneArtwork::logo(128).save(logoPath));
        // Only two portraits get a route. The missing.png that one row asks for has none, which
        // gives the gallery a picture that cannot load.
        fake.route("GET", "/avatars/priya.png",
                   FakeReply::text(200, portrait(QColor(0x3B, 0x8E, 0x7A), QColor(0xF3, 0xD9, 0xC4)), "image/png"));
        fake.route("GET", "/avatars/elena.png",
                   FakeReply::text(200, portrait(QColor(0x6A, 0x4C, 0xB8), QColor(0xE8, 0xC6, 0xA8)), "image/png"));
    }

    // Builds the address on the fake service: "priya" becomes /avatars/priya.png, which must match
    // a route set in SetUp.
    QString avatarAddress(const char *name) const
    {
        return fake.url(u"/avatars/"_s + QString::fromLatin1(name) + u".png"_s).toString();
    }

    // The caption keeps scale 1.0 even on the 125 % card, so only the rows under it grow.
    static void title(QVBoxLayout *column, const QString &text, QWidget *parent)
    {
        column->addWidget(new TextLabel(text, TextStyle::caption, ColorRole::secondaryText, 1.0, parent));
    }

    // Rows as a picker lists them, and the avatar's forms at a few sizes.
    std::unique_ptr<QWidget> peopleGallery() const
    {
        // The widgets made below get the gallery or a card inside it as parent, so they are freed
        // along with the gallery.
        auto gallery = std::make_unique<QWidget>();
        auto *columns = new QHBoxLayout(gallery.get());
        columns->setContentsMargins(24, 24, 24, 24);
        columns->setSpacing(24);

        for (const double scale : {1.0, 1.25}) {
            // The card itself stays at scale 1.0; its font, row spacing, width and rows follow the
            // loop's scale.
            auto *card = new CardFrame(1.0, CorvaneSpacing::cardPadding, gallery.get());
            // The rows take the font of what holds them, as in a picker.
            card->setFont(CorvaneType::font(TextStyle::body, scale));
            auto *rows = new QVBoxLayout(card);
            rows->setContentsMargins(16, 16, 16, 16);
            rows->setSpacing(int(10 * scale));
            title(rows, scale == 1.0 ? u"Assignee rows"_s : u"At 125 %"_s, card);
            rows->addWidget(new TaskAssigneeRow(u"Corvane"_s, std::nullopt, true, std::nullopt, scale, card));
            // This row and the one with elena's portrait are the two at each scale that must end
            // up with a picture.
            rows->addWidget(new TaskAssigneeRow(u"Priya Natarajan"_s, avatarAddress("priya"), false, std::nullopt, scale, card));
            rows->addWidget(new TaskAssigneeRow(u"You"_s, std::nullopt, false, std::nullopt, scale, card));
            rows->addWidget(new TaskAssigneeRow(u"Marcus Chen"_s, fake.url(u"/avatars/missing.png"_s).toString(), false,
                                                std::nullopt, scale, card));
            // Two people share one name here and differ in the address passed with each, and in
            // the portrait.
            rows->addWidget(new TaskAssigneeRow(u"Alex Kim"_s, std::nullopt, false, u"alex.kim@northwind.test"_s, scale, card));
            rows->addWidget(new TaskAssigneeRow(u"Alex Kim"_s, avatarAddress("elena"), false, u"alex@harbor.test"_s, scale, card));
            // A long name with an accented letter, to try the row against the card's fixed width.
            rows->addWidget(new TaskAssigneeRow(u"Tom\u00E1s Ibarra-Villanueva de la Fuente"_s, std::nullopt, false,
                                                std::nullopt, scale, card));
            rows->addStretch(1);
            // The width is cut to whole pixels: 230 * 1.25 is 287.5 and becomes 287. The spacing
            // above goes from 12.5 to 12 in the same way.
            card->setFixedWidth(int(230 * scale));
            columns->addWidget(card, 0, Qt::AlignTop);
        }

        auto *avatars = new QVBoxLayout;
        avatars->setSpacing(12);
        title(avatars, u"Avatars: picture, initials, profile symbol"_s, gallery.get());
        for (const double size : {18.0, 32.0, 40.0}) {
            auto *line = new QHBoxLayout;
            line->setSpacing(12);
            // The one avatar on each line that loads a picture; three sizes give the three
            // pictured avatars the test counts.
            line->addWidget(new MacAvatarView(avatarAddress("priya"), u"Priya Natarajan"_s, size, MacAvatarFallback::initials,
                                              gallery.get()));
            // An address of blanks only and a name in small letters.
            line->addWidget(new MacAvatarView(u"  "_s, u"north wind"_s, size, MacAvatarFallback::initials, gallery.get()));
            // The name starts with a letter whose upper-case form is two letters, SS.
            line->addWidget(new MacAvatarView(std::nullopt, u"\u00DFen"_s, size, MacAvatarFallback::initials, gallery.get()));
            // An address that is not on the web. The test's count leaves no room for a picture
            // here, so the view has to end on something else.
            line->addWidget(new MacAvatarView(u"file:///etc/passwd"_s, u"Grace Okafor"_s, size, MacAvatarFallback::profileIcon,
                                              gallery.get()));
            line->addWidget(new MacCorvaneIcon(size, logoPath, gallery.get()));
            line->addWidget(new MacCorvaneIcon(size, QString(), gallery.get()));
            line->addStretch(1);
            avatars->addLayout(line);
        }
        avatars->addStretch(1);
        // The cards have fixed widths, so the stretch of 1 hands the spare width to the avatar
        // column.
        columns->addLayout(avatars, 1);
        return gallery;
    }

    static std::unique_ptr<QWidget> sheetGallery()
    {
        using Inputs = CodingAgentConnectionSheet::Inputs;
        auto gallery = std::make_unique<QWidget>();
        auto *grid = new QHBoxLayout(gallery.get());
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setSpacing(24);
        // Fields not named keep their defaults, so the first entry is the sheet as it looks with
        // nothing set.
        const Inputs states[] = {
            Inputs{},
            Inputs{.isConnecting = true,
                   .errorMessage = u"The ChatGPT sign-in did not finish. Try again."_s,
                   .claudeState = ClaudeCodeConnectionState::connected},
            Inputs{.claudeState = ClaudeCodeConnectionState::notInstalled,
                   .claudeError = u"Claude Code could not be started on this computer."_s},
            Inputs{.isConnectingClaude = true},
        };
        for (const Inputs &inputs : states) {
            auto *card = new CardFrame(1.0, CardFrame::minimumPadding, gallery.get());
            auto *inside = new QVBoxLayout(card);
            // A margin of one pixel keeps the sheet off the card's outermost edge.
            inside->setContentsMargins(1, 1, 1, 1);
            inside->addWidget(new CodingAgentConnectionSheet(inputs, CorvaneLayoutMetrics{}, card));
            grid->addWidget(card, 0, Qt::AlignTop);
        }
        return gallery;
    }

    // Runs the event loop until no view is loading, or returns false after five seconds. A view
    // whose picture failed must stop loading too, or the wait runs out. The views are collected
    // once, so they must all exist before the call.
    static bool avatarsSettled(const QWidget &gallery)
    {
        const QList<MacAvatarView *> views = gallery.findChildren<MacAvatarView *>();
        return QTest::qWaitFor(
            [&views] { return std::none_of(views.cbegin(), views.cend(), [](auto *view) { return view->isLoading(); }); },
            5000);
    }

    testing::FakeService fake;
    QTemporaryDir folder;
    QString logoPath;
};

TEST_F(PeopleWidgetsScreenshotTest, RendersTheRowsAvatarsAndConnectionSheetInBothSchemes)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(testing::schemeName(scheme).toStdString());
        // The look is set before the gallery is built, so the widgets are made and painted under
        // the same scheme.
        testing::useLook(scheme);

        const std::unique_ptr<QWidget> people = peopleGallery();
        // This image is dropped; the pass gives the gallery its size before the wait. The size is
        // the hint, raised to at least 1000 by 320.
        testing::renderWidget(*people, people->sizeHint().expandedTo(QSize(1000, 320)));
        ASSERT_TRUE(avatarsSettled(*people));
        int pictures = 0;
        for (const MacAvatarView *view : people->findChildren<MacAvatarView *>())
            pictures += view->content() == MacAvatarView::Content::picture ? 1 : 0;
        // The count is exact, so it fails both when a portrait is not loaded and when the missing
        // or the file address yields a picture.
        EXPECT_EQ(pictures, 2 * 2 + 3) << "the two pictured rows at each scale and the three pictured avatars";
        const QImage peopleShot = testing::renderWidget(*people, people->size());
        // The pixel at (2, 2) lies in the 24 pixel margin and stands for the background; more than
        // a twentieth of the shot must differ from it, which a blank render would not.
        EXPECT_GT(testing::shareOfPixelsUnlike(peopleShot, peopleShot.pixelColor(2, 2)), 0.05);
        EXPECT_FALSE(testing::saveScreenshot(peopleShot, u"widgets/people-%1.png"_s.arg(testing::schemeName(scheme))).isEmpty());
        EXPECT_EQ(testing::screenFaults(*people, peopleShot), QStringList());

        const std::unique_ptr<QWidget> sheets = sheetGallery();
        const QImage sheetShot = testing::renderWidget(*sheets, sheets->sizeHint());
        EXPECT_GT(testing::shareOfPixelsUnlike(sheetShot, sheetShot.pixelColor(2, 2)), 0.05);
        EXPECT_FALSE(
            testing::saveScreenshot(sheetShot, u"widgets/connection-sheet-%1.png"_s.arg(testing::schemeName(scheme))).isEmpty());
        EXPECT_EQ(testing::screenFaults(*sheets, sheetShot), QStringList());
    }
    // Puts the light look back for tests that run later in the same process.
    testing::useLook(ColorScheme::light);
}

} // namespace
} // namespace corvane
