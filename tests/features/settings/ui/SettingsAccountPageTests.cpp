/*
 * Drives the Account page of the Settings screen with clicks and keys, and checks both what the
 * page shows and which requests reach the test's own service. Tests that depend on a profile serve
 * it first, then sign in, then open the page, since the sign-in already loads the profile. The two
 * tests that loop over profiles repeat all three steps for each case and drop the screen in
 * between. Replies come in through the event loop, so a check right after a click sees the waiting
 * state, and eventually() leads on to the finished one.
 */
#include "SettingsScreenTestSupport.h"

#include "core/SessionProvider.h"
#include "features/settings/ui/SettingsAccountPage.h"
#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "ui/widgets/MacAvatarView.h"
#include "platform/testing/RecordingFileChooser.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

constexpr const char *profilePath = "/api/account/profile";
constexpr const char *avatarPath = "/api/account/profile/avatar";

// An optional without a value leaves its key out of the JSON altogether. That is how a test says
// that the service knows no name, e-mail or picture address.
struct ProfileFields {
    std::optional<QString> displayName;
    std::optional<QString> email;
    std::optional<QString> avatarUrl;
};

// The Account page of a signed-in user's Settings screen, with a file panel
// the test answers.
class SettingsAccountPageTest : public SettingsScreenTest {
protected:
    // The chooser is a member of this class, so it is destroyed before the members of the base
    // class. The screen and the model belong to the base, and the model was given the chooser's
    // address.
    ~SettingsAccountPageTest() override
    {
        // Before the chooser they were given goes.
        screen.reset();
        // Second, because the screen was built on this model.
        model.reset();
    }

    // Builds the one body that the load, the rename, the upload and the removal all answer with:
    // an object whose "profile" holds the fields. The userId comes from the fixture, so the
    // profile is that of the user who signs in.
    FakeReply profileReply(const ProfileFields &fields)
    {
        QJsonObject profile{{u"userId"_s, userID()}, {u"needsDisplayName"_s, false}};
        if (fields.displayName)
            profile.insert(u"displayName"_s, *fields.displayName);
        if (fields.email)
            profile.insert(u"email"_s, *fields.email);
        if (fields.avatarUrl)
            profile.insert(u"avatarUrl"_s, *fields.avatarUrl);
        return jsonReply(200, QJsonObject{{u"profile"_s, profile}});
    }
    // A later call replaces the reply for the next load. The retry test and the loops over cases
    // rely on this.
    void serveProfileFields(const ProfileFields &fields) { serve("GET", profilePath, profileReply(fields)); }

    // Signs in on a new model whose file panel is the recording one, and
    // waits until the model holds the profile (or, when its load fails, the
    // signed-in state without one).
    void startSignedIn()
    {
        // Assigning the new model below would destroy the old one only after the new one was
        // built. Resetting here means that two models never stand side by side on the fixture's
        // service and stores.
        model.reset();
        AppModelEnvironment settings = environment();
        // Has to be set before the model is built from this environment. Only the address is
        // handed over; the fixture keeps the chooser.
        settings.localWork.fileChooser = &chooser;
        model = std::make_unique<AppModel>(std::move(settings));
        signIn();
        // A failed ASSERT leaves this helper only, not the test that called it.
        ASSERT_TRUE(eventually([&] { return model->session().authState() == AuthState::signedIn(); }));
    }

    // Needs a model, so startSignedIn() comes first. The page comes from the screen, so a test
    // that resets the screen has to call this again for its next case.
    SettingsAccountPage &openAccount()
    {
        makeScreen().show();
        // A new Settings screen opens on Workspace, so the section has to be chosen.
        choose(SettingsSection::account);
        page = qobject_cast<SettingsAccountPage *>(screen->page());
        EXPECT_NE(page, nullptr);
        return *page;
    }

    // Only for use between openAccount() and screen.reset().
    SettingsScreenModel &screenModel() { return screen->screenModel(); }

    // Selects all of the field and types over it, as a user would.
    static void retype(QLineEdit &field, const QString &text)
    {
        // Key events make the field report an edit by the user, which setText() would not. The
        // Backspace is a step of its own because keyClicks() sends nothing for an empty text, and
        // the old text would then stay in the field.
        field.selectAll();
        QTest::keyClick(&field, Qt::Key_Backspace);
        QTest::keyClicks(&field, text);
    }

    // A PNG of the given size in the test's folder.
    QString imageFile(QSize size, const QString &name = u"photo.png"_s)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::blue);
        // A second call with the same name writes over the first file. The folder and its files go
        // with the fixture.
        const QString path = folder.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // The loopback address of a small picture the service serves.
    QString servedPicture()
    {
        // Both registers the picture with the service and returns its address, so it has to run
        // before a profile that names the picture is served.
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(QColor(u"#2E9D4E"_s));
        QByteArray png;
        QBuffer buffer(&png);
        // The buffer writes straight into png, which therefore holds the whole file once save()
        // returns.
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        serve("GET", "/avatars/ada.png", FakeReply::text(200, png, "image/png"));
        return service.baseURL().toString() + u"/avatars/ada.png"_s;
    }

    // Keeps a record of each panel it was asked for and gives the answer that the test set
    // beforehand.
    RecordingFileChooser chooser;
    QTemporaryDir folder;
    // Borrowed from the screen and set anew by openAccount().
    SettingsAccountPage *page = nullptr;
};

// Once the sign-in has brought the profile, opening the page draws it in the same step: no
// progress line, no warning and no second request.
TEST_F(SettingsAccountPageTest, ShowsTheHeldProfileAtOnceWithoutAskingTheService)
{
    // The title and the avatar's name are listed apart because they fall back differently. For a
    // name of spaces the title turns to "Your profile", while the avatar takes the e-mail address.
    struct Case {
        const char *what;
        ProfileFields profile;
        QString title;
        QString email;
        QString avatarName;
    };
    // The repeated piece ends in a space. The page trims names, as the first case shows, so the
    // expected title must not end in one either.
    const QString longName = u"Augusta Ada King, Countess of Lovelace, "_s.repeated(4).trimmed();
    const QList<Case> cases{
        {"name and e-mail", {u"  Ada Lovelace "_s, u"ada@example.com"_s, {}}, u"Ada Lovelace"_s,
         u"ada@example.com"_s, u"Ada Lovelace"_s},
        {"a name of spaces", {u"   "_s, u"ada@example.com"_s, {}}, u"Your profile"_s, u"ada@example.com"_s,
         u"ada@example.com"_s},
        {"no e-mail", {u"Ada"_s, {}, {}}, u"Ada"_s, u"Email unavailable"_s, u"Ada"_s},
        {"a name too long for the card", {longName, u"ada@example.com"_s, {}}, longName, u"ada@example.com"_s,
         longName},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        serveProfileFields(c.profile);
        startSignedIn();
        ASSERT_TRUE(eventually([&] { return model->userProfile().has_value(); }));
        // The count runs over the whole test, so later cases start with the loads of earlier ones.
        // Only the difference from here on tells whether opening the page asked again.
        const qsizetype loads = countOf("GET", profilePath);

        SettingsAccountPage &account = openAccount();
        EXPECT_FALSE(account.profileProgress()->isVisible());
        EXPECT_TRUE(account.profileContent()->isVisible());
        EXPECT_FALSE(account.warningCard()->isVisible());
        EXPECT_EQ(account.titleLabel()->text(), c.title);
        EXPECT_EQ(account.emailLabel()->text(), c.email);
        EXPECT_EQ(account.avatarButton()->avatar()->name(), c.avatarName);
        EXPECT_TRUE(account.editButton()->isVisible());
        // A long name ends in an ellipsis and leaves Edit inside the card.
        EXPECT_EQ(account.titleLabel()->isElided(), c.title == longName);
        // Maps the button's right edge into the card's coordinates. A button 50 wide at x 540 ends
        // at 590, which fits a card 600 wide.
        EXPECT_LE(account.editButton()->mapTo(account.profileCard(), QPoint(account.editButton()->width(), 0)).x(),
                  account.profileCard()->width());
        EXPECT_FALSE(account.editorRow()->isVisible());
        EXPECT_EQ(account.signOutButton()->text(), u"Sign out"_s);
        EXPECT_FALSE(account.signOutWarningLine()->isVisible());
        EXPECT_EQ(screenModel().profileLoadState(), CollectionLoadState::loaded);
        // Lets the event loop run once, so that a request queued by opening the page would be
        // counted. Without it the next line could pass too early.
        QTest::qWait(0);
        EXPECT_EQ(countOf("GET", profilePath), loads);
        // The next case replaces the model, so the screen built on it has to go first.
        screen.reset();
    }
}

// With no profile held, opening the page starts a load of its own, unlike in the test above.
TEST_F(SettingsAccountPageTest, AFailedLoadShowsThePlaceholdersAndRetryBringsTheProfile)
{
    serve("GET", profilePath, opaqueErrorReply(500));
    startSignedIn();
    // The condition for all that follows: the failed load during the sign-in left nothing to show.
    ASSERT_FALSE(model->userProfile().has_value());

    SettingsAccountPage &account = openAccount();
    // Until the reply: the card only says that it loads.
    EXPECT_TRUE(account.profileProgress()->isVisible());
    EXPECT_FALSE(account.profileContent()->isVisible());

    ASSERT_TRUE(eventually([&] { return account.warningCard()->isVisible(); }));
    EXPECT_EQ(account.warningCard()->message(), u"Your profile could not be loaded. Try again."_s);
    EXPECT_EQ(account.warningCard()->retryButton()->text(), u"Retry"_s);
    EXPECT_FALSE(account.profileProgress()->isVisible());
    EXPECT_TRUE(account.profileContent()->isVisible());
    EXPECT_EQ(account.titleLabel()->text(), u"Your profile"_s);
    EXPECT_EQ(account.emailLabel()->text(), u"Email unavailable"_s);
    // The last step of the avatar's fallback: the name, then the e-mail address, then a question
    // mark.
    EXPECT_EQ(account.avatarButton()->avatar()->name(), u"?"_s);
    EXPECT_EQ(account.avatarButton()->avatar()->content(), MacAvatarView::Content::fallback);

    // In place before the click, since Retry sends its request to whatever is served by then.
    serveProfileFields({u"Ada"_s, u"ada@example.com"_s, {}});
    account.warningCard()->retryButton()->click();
    ASSERT_TRUE(eventually([&] { return account.titleLabel()->text() == u"Ada"_s; }));
    EXPECT_FALSE(account.warningCard()->isVisible());
    EXPECT_EQ(account.emailLabel()->text(), u"ada@example.com"_s);
}

TEST_F(SettingsAccountPageTest, TheEditorEnablesSaveOnlyForAChangedNameAndReturnRefusesABlankOne)
{
    serveProfileFields({u"Ada"_s, u"ada@example.com"_s, {}});
    startSignedIn();
    SettingsAccountPage &account = openAccount();

    account.editButton()->click();
    ASSERT_TRUE(account.editorRow()->isVisible());
    EXPECT_FALSE(account.displayRow()->isVisible());
    EXPECT_EQ(account.nameField()->text(), u"Ada"_s);
    EXPECT_EQ(account.nameField()->placeholderText(), u"Name"_s);
    // Only the row with the name gives way to the editor; the e-mail line stays.
    EXPECT_TRUE(account.emailLabel()->isVisible());

    // Save compares the trimmed text with the stored name. "  Ada  " trims to "Ada", which is no
    // change, and "   " trims to nothing. "Grace" is neither blank nor the stored name, so it
    // alone enables the button.
    const QList<std::pair<QString, bool>> typed{
        {u"Ada"_s, false}, {u"  Ada  "_s, false}, {u"   "_s, false}, {u""_s, false}, {u"Grace"_s, true}};
    for (const auto &[text, enabled] : typed) {
        SCOPED_TRACE(text.toStdString());
        retype(*account.nameField(), text);
        // The model holds the text just as typed, spaces included. Trimming it here would take
        // away a space while the user is still typing a second word.
        EXPECT_EQ(screenModel().profileName(), text);
        EXPECT_EQ(account.saveButton()->isEnabled(), enabled);
    }

    // Save is disabled for a blank name, so Return is the way such a name can still be submitted.
    // The page answers it with a sentence instead of a request.
    retype(*account.nameField(), u"   "_s);
    QTest::keyClick(account.nameField(), Qt::Key_Return);
    ASSERT_TRUE(account.warningCard()->isVisible());
    EXPECT_EQ(account.warningCard()->message(), u"Enter the name you want Corvane to use."_s);
    EXPECT_TRUE(account.editorRow()->isVisible());
    // Gives a wrongly sent request the time to be counted before the check for zero.
    QTest::qWait(0);
    EXPECT_EQ(countOf("PATCH", profilePath), 0);
}

TEST_F(SettingsAccountPageTest, SavingShowsItsProgressThenClosesTheEditorOnTheServiceName)
{
    serveProfileFields({u"Ada"_s, u"ada@example.com"_s, {}});
    serve("PATCH", profilePath, profileReply({u"Grace Hopper"_s, u"ada@example.com"_s, {}}));
    startSignedIn();
    SettingsAccountPage &account = openAccount();
    account.editButton()->click();
    // Spaces at both ends and four in the middle: the saved name should be "Grace Hopper", with
    // the ends trimmed and the inner run made one space.
    retype(*account.nameField(), u"  Grace    Hopper "_s);

    account.saveButton()->click();
    // Until the reply: the spinner and "Saving…" stand in the disabled
    // button, and neither Cancel nor the field takes anything.
    EXPECT_FALSE(account.saveButton()->isEnabled());
    // The button's own text is emptied because a label inside the button, found below by its
    // object name, shows the progress.
    EXPECT_TRUE(account.saveButton()->text().isEmpty());
    auto *saving = account.saveButton()->findChild<QLabel *>(u"progressLabelText"_s);
    ASSERT_NE(saving, nullptr);
    EXPECT_TRUE(saving->isVisible());
    EXPECT_EQ(saving->text(), u"Saving…"_s);
    EXPECT_FALSE(account.cancelButton()->isEnabled());
    EXPECT_TRUE(account.nameField()->isReadOnly());

    ASSERT_TRUE(eventually([&] { return !account.editorRow()->isVisible(); }));
    EXPECT_EQ(account.titleLabel()->text(), u"Grace Hopper"_s);
    // An ASSERT, because the next line takes the first request from the list.
    ASSERT_EQ(countOf("PATCH", profilePath), 1);
    const QJsonObject body = QJsonDocument::fromJson(requestsTo("PATCH", profilePath).first().body).object();
    // The served reply holds the tidy name in any case, so the title alone would not show that the
    // page tidied it. The body that was sent does.
    EXPECT_EQ(body.value(u"displayName"_s).toString(), u"Grace Hopper"_s);
    EXPECT_FALSE(account.warningCard()->isVisible());
}

// When the focused field is hidden along with the editor, Qt passes the focus on to another
// widget. If that were Sign out, the next Space would press it, so the page has to put the focus
// on Edit.
TEST_F(SettingsAccountPageTest, ARenameSavedWithReturnLeavesTheFocusOnEditNotOnSignOut)
{
    serveProfileFields({u"Ada"_s, u"ada@example.com"_s, {}});
    serve("PATCH", profilePath, profileReply({u"Grace Hopper"_s, u"ada@example.com"_s, {}}));
    startSignedIn();
    SettingsAccountPage &account = openAccount();
    // A widget reports the focus only in the active window, so the test makes this window active
    // itself.
    QApplication::setActiveWindow(account.window());
    account.editButton()->click();
    ASSERT_TRUE(eventually([&] { return account.nameField()->hasFocus(); }));
    retype(*account.nameField(), u"Grace Hopper"_s);
    QTest::keyClick(account.nameField(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return !account.editorRow()->isVisible(); }));

    EXPECT_EQ(QApplication::focusWidget(), account.editButton());
    // So the next Space opens the editor again, and signs nobody out.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(account.editorRow()->isVisible());
    EXPECT_TRUE(account.signOutButton()->isEnabled());
    EXPECT_EQ(model->session().authState(), AuthState::signedIn());
}

TEST_F(SettingsAccountPageTest, AFailedSaveKeepsTheTextAndCancelRestoresTheStoredName)
{
    serveProfileFields({u"Ada"_s, u"ada@example.com"_s, {}});
    serve("PATCH", profilePath, opaqueErrorReply(500));
    startSignedIn();
    SettingsAccountPage &account = openAccount();
    account.editButton()->click();
    retype(*account.nameField(), u"Grace"_s);
    // Return saves just as the Save button does.
    QTest::keyClick(account.nameField(), Qt::Key_Return);

    ASSERT_TRUE(eventually([&] { return account.warningCard()->isVisible(); }));
    EXPECT_EQ(account.warningCard()->message(), u"Profile could not be saved. Try again."_s);
    EXPECT_TRUE(account.editorRow()->isVisible());
    // The refused text stays and the field can be edited again, so the user can retry without
    // typing the name anew.
    EXPECT_EQ(account.nameField()->text(), u"Grace"_s);
    EXPECT_FALSE(account.nameField()->isReadOnly());
    EXPECT_TRUE(account.cancelButton()->isEnabled());
    EXPECT_TRUE(account.saveButton()->isEnabled());
    EXPECT_EQ(account.saveButton()->text(), u"Save"_s);

    // Cancel has to clear two things: the warning of the failed save and the typed "Grace".
    account.cancelButton()->click();
    EXPECT_FALSE(account.editorRow()->isVisible());
    EXPECT_FALSE(account.warningCard()->isVisible());
    EXPECT_EQ(account.titleLabel()->text(), u"Ada"_s);
    account.editButton()->click();
    // Opened again to show that the draft is gone: the field is filled from the stored name, not
    // from what was typed last.
    EXPECT_EQ(account.nameField()->text(), u"Ada"_s);
}

// Whether the profile holds an address decides on the removal, not whether a picture could be
// loaded from it.
TEST_F(SettingsAccountPageTest, ThePhotoMenuOpensUnderTheButtonAndOffersRemovalOnlyWithAPhotoAddress)
{
    struct Case {
        const char *what;
        std::optional<QString> avatarUrl;
        bool removable;
    };
    // Served once for all cases; the loop below also compares addresses with it.
    const QString picture = servedPicture();
    const QList<Case> cases{
        {"no address", std::nullopt, false}, {"an empty address", u""_s, true}, {"a picture", picture, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        serveProfileFields({u"Ada"_s, u"ada@example.com"_s, c.avatarUrl});
        startSignedIn();
        SettingsAccountPage &account = openAccount();
        ProfileAvatarButton &button = *account.avatarButton();
        EXPECT_EQ(button.toolTip(), u"Change profile photo"_s);
        EXPECT_TRUE(button.isEnabled());
        EXPECT_FALSE(account.photoMenu()->isVisible());

        button.click();
        ASSERT_TRUE(account.photoMenu()->isVisible());
        EXPECT_TRUE(screenModel().isProfileAvatarMenuPresented());
        // The popup flag is what makes Qt close the menu on a click outside it.
        EXPECT_TRUE(account.photoMenu()->windowFlags().testFlag(Qt::Popup));
        // The menu is a window of its own with its geometry in screen coordinates, so the button's
        // lower edge is mapped to those as well.
        EXPECT_GE(account.photoMenu()->geometry().top(), button.mapToGlobal(QPoint(0, button.height())).y());
        EXPECT_TRUE(account.photoMenu()->uploadButton()->isVisible());
        EXPECT_EQ(account.photoMenu()->uploadButton()->text(), u"Upload photo"_s);
        EXPECT_EQ(account.photoMenu()->removeButton()->isVisible(), c.removable);
        EXPECT_EQ(account.photoMenu()->removeButton()->text(), u"Remove photo"_s);

        // Escape (as a click outside) closes it, and the model hears of it.
        QTest::keyClick(account.photoMenu(), Qt::Key_Escape);
        EXPECT_FALSE(account.photoMenu()->isVisible());
        // The model keeps its own record of the open menu. If closing did not reach it, the next
        // click on the button would start from a wrong state.
        EXPECT_FALSE(screenModel().isProfileAvatarMenuPresented());
        button.click();
        EXPECT_TRUE(account.photoMenu()->isVisible());
        // A second click on the button closes the menu that the first one opened.
        button.click();
        EXPECT_FALSE(account.photoMenu()->isVisible());

        // An optional without a value equals no address, so only the last case waits. The picture
        // is fetched from the service and is not there at once.
        if (c.avatarUrl == picture) {
            ASSERT_TRUE(eventually([&] { return button.avatar()->content() == MacAvatarView::Content::picture; }));
        }
        screen.reset();
    }
}

TEST_F(SettingsAccountPageTest, UploadPhotoAsksForAnImageAndWhatThePanelGivesDecidesWhatIsSent)
{
    serveProfileFields({u"Ada"_s, u"ada@example.com"_s, {}});
    const QString picture = servedPicture();
    // The loaded profile has no picture address and only this reply brings one, so the check after
    // the loop proves that the page took over the profile from the upload.
    serve("POST", avatarPath, profileReply({u"Ada"_s, u"ada@example.com"_s, picture}));
    startSignedIn();
    SettingsAccountPage &account = openAccount();

    // The name ends in .png while the content is no image, so the file fails when it is decoded,
    // not by its name.
    QFile unreadable(folder.filePath(u"notes.png"_s));
    ASSERT_TRUE(unreadable.open(QIODevice::WriteOnly));
    unreadable.write("not an image at all");
    unreadable.close();

    // uploads is the total since the start of the test, not the number for this case, because the
    // cases share one page and one service.
    struct Case {
        const char *what;
        std::optional<QString> answer; // none: the panel is cancelled
        std::optional<QString> warning;
        qsizetype uploads;
    };
    // The order matters: the photo follows the undecodable file and so also shows that a new
    // attempt clears the old warning, and its picture is what the checks after the loop expect.
    const QList<Case> cases{
        {"cancelled", std::nullopt, std::nullopt, 0},
        {"undecodable", unreadable.fileName(), u"That image could not be prepared. Try a JPG or PNG."_s, 0},
        {"a photo", imageFile(QSize(300, 200)), std::nullopt, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the click, since the panel is asked for and answered while the click runs.
        if (c.answer)
            chooser.answerWithPath(*c.answer);
        else
            chooser.answerWithCancel();
        const qsizetype asked = chooser.presentations.size();
        account.avatarButton()->click();
        account.photoMenu()->uploadButton()->click();
        EXPECT_FALSE(account.photoMenu()->isVisible());
        ASSERT_EQ(chooser.presentations.size(), asked + 1);
        const RecordingFileChooser::Presentation &panel = chooser.presentations.last();
        EXPECT_EQ(panel.kind, RecordingFileChooser::Kind::file);
        const QString filters = panel.request.nameFilters.join(u' ');
        for (const char *extension : {"*.jpg", "*.jpeg", "*.png", "*.webp", "*.gif"})
            EXPECT_TRUE(filters.contains(QLatin1StringView(extension))) << extension;

        // A photo is first prepared and then uploaded, each with a flag of its own, so both have
        // to be down. After a cancelled panel this holds at once.
        ASSERT_TRUE(eventually([&] {
            return !screenModel().isPreparingProfilePhoto() && !screenModel().isSavingProfilePhoto();
        }));
        QTest::qWait(0);
        EXPECT_EQ(account.warningCard()->isVisible(), c.warning.has_value());
        if (c.warning) {
            EXPECT_EQ(account.warningCard()->message(), *c.warning);
        }
        EXPECT_EQ(countOf("POST", avatarPath), c.uploads);
        EXPECT_TRUE(account.avatarButton()->isEnabled());
    }
    // The profile the upload returned is drawn.
    EXPECT_EQ(account.avatarButton()->avatar()->urlString(), picture);
    ASSERT_TRUE(eventually(
        [&] { return account.avatarButton()->avatar()->content() == MacAvatarView::Content::picture; }));
}

TEST_F(SettingsAccountPageTest, WhileAPhotoIsRemovedTheButtonIsDisabledAndItsMenuStaysShut)
{
    serveProfileFields({u"Ada"_s, u"ada@example.com"_s, u""_s});
    // The reply has no picture address, which is what takes Remove out of the menu at the end.
    serve("DELETE", avatarPath, profileReply({u"Ada"_s, u"ada@example.com"_s, {}}));
    startSignedIn();
    SettingsAccountPage &account = openAccount();

    account.avatarButton()->click();
    account.photoMenu()->removeButton()->click();
    // No question asked: the removal runs at once.
    EXPECT_FALSE(account.photoMenu()->isVisible());
    EXPECT_FALSE(account.avatarButton()->isEnabled());
    // Qt ignores click() on a disabled button, so the menu cannot open while the removal runs.
    account.avatarButton()->click();
    EXPECT_FALSE(account.photoMenu()->isVisible());

    ASSERT_TRUE(eventually([&] { return account.avatarButton()->isEnabled(); }));
    EXPECT_EQ(countOf("DELETE", avatarPath), 1);
    EXPECT_FALSE(account.warningCard()->isVisible());
    account.avatarButton()->click();
    ASSERT_TRUE(account.photoMenu()->isVisible());
    EXPECT_FALSE(account.photoMenu()->removeButton()->isVisible());
}

TEST_F(SettingsAccountPageTest, SignOutReachesTheSignedOutState)
{
    startSignedIn();
    SettingsAccountPage &account = openAccount();

    account.signOutButton()->click();
    // The text and the disabled state are set within the click itself, before the event loop runs.
    EXPECT_EQ(account.signOutButton()->text(), u"Signing out…"_s);
    EXPECT_FALSE(account.signOutButton()->isEnabled());
    ASSERT_TRUE(eventually([&] { return model->session().authState() == AuthState::signedOut(); }));
    // Waited for separately, since the session may be signed out a little before the page gives
    // the button back.
    ASSERT_TRUE(eventually([&] { return account.signOutButton()->isEnabled(); }));
    EXPECT_FALSE(account.signOutWarningLine()->isVisible());
}

TEST_F(SettingsAccountPageTest, AFailedSignOutShowsItsSentenceInRedAndOffersTheButtonAgain)
{
    startSignedIn();
    SettingsAccountPage &account = openAccount();
    // The keychain keeps the ended session: the sign-out says so.
    keychain->failCalls(InMemoryKeychainStore::Call::remove, KeychainStatus::interactionNotAllowed);

    account.signOutButton()->click();
    ASSERT_TRUE(eventually([&] { return account.signOutWarningLine()->isVisible(); }));
    EXPECT_EQ(account.signOutWarningLabel()->text(), SessionProvider::sessionLeftInKeychainMessage);
    // The cast is needed because the accessor's type does not offer the colour role.
    EXPECT_EQ(static_cast<TextLabel *>(account.signOutWarningLabel())->colorRole(), ColorRole::red);
    EXPECT_TRUE(account.signOutButton()->isEnabled());
    EXPECT_EQ(account.signOutButton()->text(), u"Sign out"_s);
    // A failed sign-out has a line of its own; the warning card stays for the profile's failures.
    EXPECT_FALSE(account.warningCard()->isVisible());
}

} // namespace
} // namespace corvane::testing
