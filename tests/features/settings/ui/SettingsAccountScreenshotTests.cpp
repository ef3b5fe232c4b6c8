/*
 * Draws the Account page in its main states, in light and in dark, and saves each drawing as a PNG
 * under settings/. One test leads a screen per scheme through the loaded page, the photo menu, a
 * refused blank name and a failed sign-out, and clears each state before the next. drawScreen()
 * also checks the layout, and save() checks that something was drawn. The last state signs the
 * user out, so each round ends by building a new model and signing in again.
 */
#include "SettingsScreenTestSupport.h"

#include "features/settings/ui/SettingsAccountPage.h"
#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "ui/widgets/MacAvatarView.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <QBuffer>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

class SettingsAccountScreenshots : public SettingsScreenTest {
protected:
    // The screen as drawn, with the popup menu (a window of its own) laid
    // over it where it stands.
    QImage drawScreen(QSize size, const QWidget *popup = nullptr)
    {
        // Lets pending layout and paint events finish before the drawing.
        QTest::qWait(0);
        QImage image = renderWidget(*screen, size);
        // The photo badge sits on the avatar's corner on purpose.
        EXPECT_EQ(screenFaults(*screen, image, {.floating = {u"profileAvatar"_s}}), QStringList());
        if (popup && popup->isVisible()) {
            const QImage menu = renderWidget(const_cast<QWidget &>(*popup), popup->size());
            QPainter painter(&image);
            // Both positions are in screen coordinates, and their difference is the place in the
            // image. With the screen at (100, 50) and the menu at (340, 210), the menu is drawn at
            // (240, 160).
            painter.drawImage(popup->pos() - screen->mapToGlobal(QPoint(0, 0)), menu);
        }
        return image;
    }

    void save(const QImage &image, const QString &name, ColorScheme scheme)
    {
        const QString path = saveScreenshot(image, u"settings/%1-%2.png"_s.arg(name, schemeName(scheme)));
        EXPECT_FALSE(path.isEmpty());
        // Guards against an empty drawing. The pixel near the lower right corner stands for the
        // background, and more than 2% of the image has to differ from it: over 11,200 pixels at
        // 1000 by 560.
        EXPECT_GT(shareOfPixelsUnlike(image, image.pixelColor(image.width() - 2, image.height() - 2)), 0.02);
    }

    QString servedPicture()
    {
        // A face-like picture: a warm disc on a blue ground.
        QImage image(96, 96, QImage::Format_RGB32);
        image.fill(QColor(u"#3B6FE0"_s));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(u"#F2C29B"_s));
        painter.drawEllipse(QRectF(24, 14, 48, 52));
        // Reaches from y 70 to 130 in an image 96 high, so only its upper part shows, like
        // shoulders.
        painter.drawEllipse(QRectF(8, 70, 80, 60));
        // The painter has to let go of the image before it is saved.
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        serve("GET", "/avatars/ada.png", FakeReply::text(200, png, "image/png"));
        return service.baseURL().toString() + u"/avatars/ada.png"_s;
    }

    // Has to run before the sign-in, which loads the profile.
    void serveProfileOf(const QString &name, const std::optional<QString> &avatarUrl)
    {
        QJsonObject profile{{u"userId"_s, userID()},
                            {u"needsDisplayName"_s, false},
                            {u"displayName"_s, name},
                            {u"email"_s, u"ada@example.com"_s}};
        if (avatarUrl)
            profile.insert(u"avatarUrl"_s, *avatarUrl);
        serve("GET", "/api/account/profile", jsonReply(200, QJsonObject{{u"profile"_s, profile}}));
    }
};

TEST_F(SettingsAccountScreenshots, RendersThePhotoMenuTheEditorAndTheFailuresInBothSchemes)
{
    serveProfileOf(u"Ada Lovelace"_s, servedPicture());
    start();
    const QSize size(1000, 560);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        // Set before the screen is built, so that its widgets start out in this scheme.
        useLook(scheme);

        makeScreen(size).show();
        choose(SettingsSection::account);
        auto *page = qobject_cast<SettingsAccountPage *>(screen->page());
        ASSERT_NE(page, nullptr);
        // The picture comes from the service, and without the wait the drawing could show the
        // fallback.
        ASSERT_TRUE(eventually(
            [&] { return page->avatarButton()->avatar()->content() == MacAvatarView::Content::picture; }));
        save(drawScreen(size), u"account"_s, scheme);

        page->avatarButton()->click();
        ASSERT_TRUE(page->photoMenu()->isVisible());
        save(drawScreen(size, page->photoMenu()), u"account-photo-menu"_s, scheme);
        page->photoMenu()->hide();

        // A blank name refused.
        page->editButton()->click();
        page->nameField()->selectAll();
        QTest::keyClick(page->nameField(), Qt::Key_Backspace);
        QTest::keyClicks(page->nameField(), u"  "_s);
        QTest::keyClick(page->nameField(), Qt::Key_Return);
        ASSERT_TRUE(page->warningCard()->isVisible());
        save(drawScreen(size), u"account-blank-name"_s, scheme);
        // Closes the editor and clears the warning, so neither shows in the sign-out drawings.
        page->cancelButton()->click();

        // A sign-out whose session stayed in the keychain (the user is
        // signed out all the same).
        keychain->failCalls(InMemoryKeychainStore::Call::remove, KeychainStatus::interactionNotAllowed);
        page->signOutButton()->click();
        // Drawn before the event loop lets the sign-out go on.
        ASSERT_EQ(page->signOutButton()->text(), u"Signing out…"_s);
        // Uses renderWidget() directly because drawScreen() first runs the event loop, and the
        // sign-out could then move past this state.
        save(renderWidget(*screen, size), u"account-signing-out"_s, scheme);
        ASSERT_TRUE(eventually([&] { return page->signOutWarningLine()->isVisible(); }));
        save(drawScreen(size), u"account-sign-out-failed"_s, scheme);
        screen.reset();

        // Signed in again for the next scheme.
        keychain->failCalls(InMemoryKeychainStore::Call::remove, std::nullopt);
        makeModel();
        signIn();
        ASSERT_TRUE(eventually([&] { return model->contextLoad().isContextReady(); }));
    }
}

} // namespace
} // namespace corvane::testing
