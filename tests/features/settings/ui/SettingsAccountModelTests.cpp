#include "SettingsScreenTestSupport.h"

#include "features/settings/ProfilePhoto.h"
#include "platform/testing/RecordingFileChooser.h"
#include "support/Files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

constexpr const char *profilePath = "/api/account/profile";
constexpr const char *avatarPath = "/api/account/profile/avatar";

// The one file part of a multipart body, as the service reads it.
struct UploadedPart {
    QByteArray headers;
    QByteArray data;
};

std::optional<UploadedPart> onlyFilePart(const RecordedRequest &request)
{
    const QByteArray contentType = request.header("content-type").value_or(QByteArray());
    const QByteArray prefix = "multipart/form-data; boundary=";
    if (!contentType.startsWith(prefix))
        return std::nullopt;
    const QByteArray delimiter = "--" + contentType.mid(prefix.size());
    const QByteArray &body = request.body;
    if (!body.startsWith(delimiter + "\r\n") || !body.endsWith("\r\n" + delimiter + "--\r\n"))
        return std::nullopt;
    const qsizetype headersStart = delimiter.size() + 2;
    const qsizetype headersEnd = body.indexOf("\r\n\r\n", headersStart);
    if (headersEnd < 0)
        return std::nullopt;
    const qsizetype dataEnd = body.size() - (delimiter.size() + 6);
    return UploadedPart{.headers = body.mid(headersStart, headersEnd - headersStart),
                        .data = body.mid(headersEnd + 4, dataEnd - headersEnd - 4)};
}

class SettingsAccountModelTest : public SettingsScreenTest {
protected:
    // As start(), with the file chooser the app hands the screen.
    void startWithChooser()
    {
        model.reset();
        AppModelEnvironment settings = environment();
        settings.localWork.fileChooser = &chooser;
        model = std::make_unique<AppModel>(std::move(settings));
        signIn();
        ASSERT_TRUE(eventually([&] { return model->contextLoad().isContextReady(); }));
    }

    SettingsScreenModel &page() { return screen->screenModel(); }

    void openAccount()
    {
        page().setSelectedSection(SettingsSection::account);
        ASSERT_TRUE(eventually([&] { return !page().isSectionLoadRunning(); }));
    }

    bool photoSettled()
    {
        return eventually([&] { return !page().isPreparingProfilePhoto() && !page().isSavingProfilePhoto(); });
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        testing::writeFile(path, bytes);
        return path;
    }

    FakeReply profileReply(const std::optional<QString> &name, const std::optional<QString> &avatarUrl = std::nullopt)
    {
        return jsonReply(200, profileJSON(userID(), name, avatarUrl));
    }

    RecordingFileChooser chooser;
    QTemporaryDir folder;
};

TEST_F(SettingsAccountModelTest, AHeldProfileShowsWithNoRequest)
{
    start();
    makeScreen();
    const qsizetype reads = countOf("GET", profilePath);
    openAccount();

    EXPECT_EQ(countOf("GET", profilePath), reads);
    EXPECT_EQ(page().profileLoadState(), CollectionLoadState::loaded);
    EXPECT_FALSE(page().showsProfileProgress());
    EXPECT_EQ(page().profileName(), u"Ada"_s);
    EXPECT_EQ(page().profileTitle(), u"Ada"_s);
    EXPECT_EQ(page().profileEmailLine(), SettingsScreenModel::emailUnavailable);
}

TEST_F(SettingsAccountModelTest, AFailedLoadShowsThePlaceholdersAndRetryLoadsAgain)
{
    // The sign-in's own profile read fails too, so the app holds none.
    serve("GET", profilePath, errorReply(500));
    makeModel();
    signIn();
    ASSERT_TRUE(eventually([&] { return model->session().authState().kind() == AuthState::Case::signedIn; }));
    ASSERT_FALSE(model->userProfile());
    makeScreen();
    openAccount();

    EXPECT_EQ(page().profileLoadState(), CollectionLoadState::failed);
    ASSERT_TRUE(page().profileWarning());
    EXPECT_FALSE(page().showsProfileProgress());
    EXPECT_EQ(page().profileTitle(), SettingsScreenModel::yourProfileTitle);
    EXPECT_EQ(page().profileEmailLine(), SettingsScreenModel::emailUnavailable);
    EXPECT_EQ(page().profileAvatarName(), u"?"_s);

    serveProfile(u"Ada"_s);
    page().retryProfile();
    ASSERT_TRUE(eventually([&] { return page().profileLoadState() == CollectionLoadState::loaded; }));
    EXPECT_FALSE(page().profileWarning());
    EXPECT_EQ(page().profileName(), u"Ada"_s);
}

TEST_F(SettingsAccountModelTest, SaveIsEnabledOnlyForAChangedNonBlankName)
{
    start();
    makeScreen();
    openAccount();
    page().beginProfileEdit();
    const QList<std::pair<QString, bool>> cases{
        {u"Ada"_s, false}, {u"  Ada \n"_s, false}, {u" \t "_s, false}, {u""_s, false}, {u"Ada L."_s, true}};
    for (const auto &[typed, enabled] : cases) {
        SCOPED_TRACE(typed.toStdString());
        page().setProfileName(typed);
        EXPECT_EQ(page().isProfileSaveEnabled(), enabled);
    }

    // Return on a blank name warns and sends nothing; on an unchanged name
    // it saves.
    page().setProfileName(u"   "_s);
    page().saveProfileName();
    EXPECT_EQ(page().profileWarning(), SettingsScreenModel::enterProfileName);
    EXPECT_TRUE(page().isEditingProfile());
    QTest::qWait(0);
    EXPECT_EQ(countOf("PATCH", profilePath), 0);

    serve("PATCH", profilePath, profileReply(u"Ada"_s));
    page().setProfileName(u"Ada"_s);
    page().saveProfileName();
    EXPECT_FALSE(page().profileWarning());
    EXPECT_TRUE(page().isSavingProfile());
    EXPECT_FALSE(page().isProfileSaveEnabled());
    page().cancelProfileEdit();
    EXPECT_TRUE(page().isEditingProfile());
    ASSERT_TRUE(eventually([&] { return !page().isSavingProfile(); }));
    EXPECT_EQ(countOf("PATCH", profilePath), 1);
    EXPECT_FALSE(page().isEditingProfile());
}

TEST_F(SettingsAccountModelTest, SavesTheNormalisedNameAndShowsTheServicesName)
{
    serve("PATCH", profilePath, profileReply(u"Ada Lovelace"_s));
    start();
    makeScreen();
    openAccount();
    page().beginProfileEdit();
    page().setProfileName(u"  Ada \n  Lovelace "_s);
    page().saveProfileName();
    ASSERT_TRUE(eventually([&] { return !page().isSavingProfile(); }));

    const QList<RecordedRequest> sent = requestsTo("PATCH", profilePath);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(sent.constFirst().body).object().value(u"displayName"_s).toString(),
              u"Ada Lovelace"_s);
    EXPECT_FALSE(page().isEditingProfile());
    EXPECT_EQ(page().profileTitle(), u"Ada Lovelace"_s);
    EXPECT_EQ(page().profileName(), u"Ada Lovelace"_s);
}

TEST_F(SettingsAccountModelTest, AFailedSaveKeepsTheEditorAndCancelRestoresTheStoredName)
{
    serve("PATCH", profilePath, errorReply(500));
    start();
    makeScreen();
    openAccount();
    page().beginProfileEdit();
    page().setProfileName(u"Grace"_s);
    page().saveProfileName();
    ASSERT_TRUE(eventually([&] { return !page().isSavingProfile(); }));

    EXPECT_TRUE(page().profileWarning());
    EXPECT_TRUE(page().isEditingProfile());
    EXPECT_EQ(page().profileName(), u"Grace"_s);
    page().cancelProfileEdit();
    EXPECT_FALSE(page().profileWarning());
    EXPECT_FALSE(page().isEditingProfile());
    EXPECT_EQ(page().profileName(), u"Ada"_s);
}

TEST_F(SettingsAccountModelTest, ALoadWhileTheEditorIsOpenKeepsTheTypedName)
{
    start();
    makeScreen();
    openAccount();
    page().beginProfileEdit();
    page().setProfileName(u"Ada Lov"_s);

    // Leaving and coming back runs the section's load again.
    page().setSelectedSection(SettingsSection::workspace);
    openAccount();

    EXPECT_EQ(page().profileLoadState(), CollectionLoadState::loaded);
    EXPECT_TRUE(page().isEditingProfile());
    EXPECT_EQ(page().profileName(), u"Ada Lov"_s);
}

TEST_F(SettingsAccountModelTest, UploadsTheCentredSquareAsA512PixelJPEG)
{
    serve("POST", avatarPath, profileReply(u"Ada"_s, u"https://cdn.example.test/ada.jpg"_s));
    startWithChooser();
    makeScreen();
    openAccount();
    // Red only in the outer 50-pixel columns, which the square leaves out.
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor(20, 160, 40));
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (x < 50 || x >= 250)
                picture.setPixelColor(x, y, Qt::red);
        }
    }
    const QString path = folder.filePath(u"wide.png"_s);
    ASSERT_TRUE(picture.save(path, "PNG"));
    chooser.answerWithPath(path);
    page().setProfileAvatarMenuPresented(true);

    page().chooseProfilePhoto();
    EXPECT_FALSE(page().isProfileAvatarMenuPresented());
    // A small picture can be ready before the call returns: then the upload
    // has already taken over from the preparation.
    EXPECT_TRUE(page().isPreparingProfilePhoto() || page().isSavingProfilePhoto());
    EXPECT_FALSE(page().isAvatarButtonEnabled());
    page().setProfileAvatarMenuPresented(true);
    EXPECT_FALSE(page().isProfileAvatarMenuPresented());
    ASSERT_TRUE(photoSettled());

    ASSERT_EQ(chooser.presentations.size(), 1);
    EXPECT_EQ(chooser.presentations.constFirst().kind, RecordingFileChooser::Kind::file);
    EXPECT_EQ(chooser.presentations.constFirst().request.nameFilters,
              QStringList{u"Images (*.jpg *.jpeg *.png *.webp *.gif)"_s});
    // The panel opens in the home folder, not wherever the app was started.
    EXPECT_EQ(chooser.presentations.constFirst().request.startFolder, std::optional<QString>(QDir::homePath()));
    const QList<RecordedRequest> uploads = requestsTo("POST", avatarPath);
    ASSERT_EQ(uploads.size(), 1);
    const std::optional<UploadedPart> part = onlyFilePart(uploads.constFirst());
    ASSERT_TRUE(part);
    EXPECT_EQ(part->headers, QByteArray("Content-Disposition: form-data; name=\"file\"; filename=\"profile-photo.jpg\"\r\n"
                                        "Content-Type: image/jpeg"));
    const QImage sent = QImage::fromData(part->data, "JPEG");
    ASSERT_EQ(sent.size(), QSize(512, 512));
    int reddish = 0;
    for (int y = 0; y < sent.height(); ++y) {
        for (int x = 0; x < sent.width(); ++x) {
            const QColor colour = sent.pixelColor(x, y);
            if (colour.red() > 100)
                ++reddish;
        }
    }
    EXPECT_EQ(reddish, 0);
    EXPECT_FALSE(page().profileWarning());
    EXPECT_TRUE(page().isAvatarButtonEnabled());
    EXPECT_TRUE(page().showsRemovePhoto());
}

TEST_F(SettingsAccountModelTest, AFileThatCannotBePreparedSendsNothing)
{
    startWithChooser();
    makeScreen();
    openAccount();
    const QList<std::pair<QString, QByteArray>> cases{
        {u"not-a-picture.png"_s, QByteArray("\x89PNG\r\n\x1a\nthis is no picture at all")},
        {u"empty.jpg"_s, QByteArray()},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name.toStdString());
        chooser.answerWithPath(writeFile(name, bytes));
        page().chooseProfilePhoto();
        ASSERT_TRUE(photoSettled());
        EXPECT_EQ(page().profileWarning(), SettingsScreenModel::photoNotPrepared);
    }

    // A cancelled panel changes nothing else.
    page().beginProfileEdit();
    chooser.answerWithCancel();
    page().chooseProfilePhoto();
    EXPECT_FALSE(page().isPreparingProfilePhoto());
    EXPECT_FALSE(page().profileWarning());
    QTest::qWait(0);
    EXPECT_EQ(countOf("POST", avatarPath), 0);
}

TEST_F(SettingsAccountModelTest, OffersAndSendsPhotoRemovalForAnyAvatarAddress)
{
    const QList<std::pair<std::optional<QString>, bool>> cases{
        {std::nullopt, false}, {u""_s, true}, {u"https://cdn.example.test/ada.jpg"_s, true}};
    for (const auto &[avatarUrl, offered] : cases) {
        SCOPED_TRACE(avatarUrl.value_or(u"none"_s).toStdString());
        screen.reset();
        serveProfile(u"Ada"_s, avatarUrl);
        start();
        makeScreen();
        openAccount();
        EXPECT_EQ(page().showsRemovePhoto(), offered);
    }

    serve("DELETE", avatarPath, profileReply(u"Ada"_s));
    page().setProfileAvatarMenuPresented(true);
    page().removeProfilePhoto();
    EXPECT_FALSE(page().isProfileAvatarMenuPresented());
    EXPECT_TRUE(page().isSavingProfilePhoto());
    EXPECT_FALSE(page().isAvatarButtonEnabled());
    ASSERT_TRUE(photoSettled());
    EXPECT_EQ(countOf("DELETE", avatarPath), 1);
    EXPECT_FALSE(page().showsRemovePhoto());
    EXPECT_FALSE(page().profileWarning());
}

TEST_F(SettingsAccountModelTest, PhotoFailuresShowTheirSentence)
{
    serve("DELETE", avatarPath, opaqueErrorReply(500));
    serve("POST", avatarPath, opaqueErrorReply(500));
    serveProfile(u"Ada"_s, u"https://cdn.example.test/ada.jpg"_s);
    start();
    makeScreen();
    openAccount();

    page().removeProfilePhoto();
    ASSERT_TRUE(photoSettled());
    EXPECT_EQ(page().profileWarning(), SettingsScreenModel::photoRemoveFailed);
    EXPECT_TRUE(page().showsRemovePhoto());

    QImage square(64, 64, QImage::Format_RGB32);
    square.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    square.save(&buffer, "JPEG");
    await(page().uploadProfilePhoto(jpeg));
    ASSERT_TRUE(photoSettled());
    EXPECT_EQ(page().profileWarning(), SettingsScreenModel::photoSaveFailed);
}

TEST_F(SettingsAccountModelTest, SignOutReachesTheSignedOutState)
{
    start();
    makeScreen();
    openAccount();
    page().performSignOut();
    EXPECT_TRUE(page().isSigningOut());
    ASSERT_TRUE(eventually([&] { return model->session().authState().kind() == AuthState::Case::signedOut; }));
    ASSERT_TRUE(eventually([&] { return !page().isSigningOut(); }));
    EXPECT_FALSE(page().signOutWarning());
}

} // namespace
} // namespace corvane::testing
