/*
 * Exercises the account and workspace edits of the app model against faked HTTP replies: saving
 * the display name, uploading and removing the picture, renaming a workspace and deferring its
 * setup. Each test starts signed in with a loaded context, sets up the reply for a route, awaits
 * the model call, then checks both the recorded request and the state the model holds afterwards.
 * Replies must be served before the call that triggers the request. Refused input is checked by
 * its exact error and, where nothing may be sent, by a request count of zero.
 */
#include "AppModelTestSupport.h"

#include "core/APIError.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

const QString avatar = QStringLiteral("https://cdn.example.test/ada.png");

// Shared starting point: a signed-in user named Ada with a picture, and a ready workspace. Tests
// that need another state sign out or load the context again.
class ProfileTest : public AppModelTest {
protected:
    void SetUp() override
    {
        // The replies have to be in place before signIn(), which loads the context from them. The
        // fatal assertion keeps a test body from running on a half-loaded model.
        serveReadyWorkspace();
        serveProfile(QStringLiteral("Ada"), avatar);
        makeModel();
        signIn();
        ASSERT_TRUE(model->contextLoad().isContextReady());
    }

    // Answers for the signed-in user's own ID. Passing std::nullopt yields a profile without that
    // value, which is how the tests model a missing name or a removed picture.
    FakeReply profileReply(const std::optional<QString> &displayName,
                           const std::optional<QString> &avatarUrl = std::nullopt)
    {
        return jsonReply(200, profileJSON(userID(), displayName, avatarUrl));
    }

    // A body that is not a JSON object parses to an empty object, so a malformed request shows up
    // as a failed comparison.
    static QJsonObject bodyOf(const RecordedRequest &request) { return QJsonDocument::fromJson(request.body).object(); }
};

TEST_F(ProfileTest, SavesTheNameNormalisedAndKeepsThePicture)
{
    serve("PATCH", "/api/account/profile", profileReply(QStringLiteral("Ada Lovelace"), avatar));
    // Signing in has already fetched the profile, so the count is taken as a baseline and compared
    // later instead of expecting zero.
    const qsizetype loads = countOf("GET", "/api/account/profile");

    // Outer white space is dropped and each inner run becomes one space: "  Ada \t  Lovelace\n" is
    // sent as "Ada Lovelace". The picture in the body comes from the loaded profile, since the
    // caller passes only a name.
    await(model->saveProfile(QStringLiteral("  Ada \t  Lovelace\n"), false));

    const RecordedRequest patch = requestsTo("PATCH", "/api/account/profile").constFirst();
    EXPECT_EQ(bodyOf(patch), (QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Ada Lovelace")},
                                          {QStringLiteral("avatarUrl"), avatar}}));
    EXPECT_EQ(patch.header("x-corvane-caller"), "AppModel.saveProfile");
    EXPECT_EQ(model->userProfile()->displayName, QStringLiteral("Ada Lovelace"));
    // A save from settings never reloads the context.
    EXPECT_EQ(countOf("GET", "/api/account/profile"), loads);
}

TEST_F(ProfileTest, RefusesANameOfOnlyWhiteSpaceBeforeAnyRequest)
{
    EXPECT_EQ(failureOf<NativeAuthError>(model->saveProfile(QStringLiteral(" \t\n "))),
              NativeAuthError(QStringLiteral("Enter the name you want Corvane to use.")));
    EXPECT_EQ(countOf("PATCH", "/api/account/profile"), 0);
}

TEST_F(ProfileTest, WithoutALoadedProfileTheNameGoesWithoutAPicture)
{
    // Signing out drops the loaded profile, so there is no picture to carry over. The exact
    // comparison below also rules out an avatarUrl key holding null.
    await(model->signOut());
    serve("PATCH", "/api/account/profile", profileReply(QStringLiteral("Ada")));

    await(model->saveProfile(QStringLiteral("Ada"), false));

    EXPECT_EQ(bodyOf(requestsTo("PATCH", "/api/account/profile").constFirst()),
              (QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Ada")}}));
}

TEST_F(ProfileTest, TheOnboardingNameStepContinuesOnlyOnceTheProfileIsComplete)
{
    // A profile without a name, loaded again, puts the model back into the onboarding name step.
    serveProfile(std::nullopt);
    await(model->contextLoad().loadWorkspaceContext(false));
    ASSERT_TRUE(model->needsProfile());
    ASSERT_TRUE(model->onboarding().shouldShowOnboarding());

    // The save succeeds but the returned profile still has no name. The model goes by the reply,
    // not by the text it sent, so the step stays open and no reload happens.
    serve("PATCH", "/api/account/profile", profileReply(std::nullopt));
    const qsizetype loads = countOf("GET", "/api/account/profile");
    await(model->saveProfile(QStringLiteral("Ada")));
    EXPECT_TRUE(model->needsProfile());
    EXPECT_EQ(countOf("GET", "/api/account/profile"), loads);

    serve("PATCH", "/api/account/profile", profileReply(QStringLiteral("Ada")));
    // The completed profile triggers one context reload, which fetches the profile again; that GET
    // must return the name too, or the step would reopen.
    serveProfile(QStringLiteral("Ada"));
    await(model->saveProfile(QStringLiteral("Ada")));
    EXPECT_FALSE(model->needsProfile());
    EXPECT_EQ(countOf("GET", "/api/account/profile"), loads + 1);
    EXPECT_TRUE(model->contextLoad().isContextReady());
    EXPECT_FALSE(model->onboarding().shouldShowOnboarding());
}

TEST_F(ProfileTest, UploadsThePictureAsOneFilePartAndRemovesIt)
{
    const char raw[] = "\xff\xd8\xff\xe0 picture bytes \r\n--not-a-boundary";
    // The length is given explicitly, less the terminating NUL. The line break and dashes inside
    // the data check that the picture is embedded byte for byte.
    const QByteArray jpeg(raw, sizeof raw - 1);
    const QString uploaded = QStringLiteral("https://cdn.example.test/new.jpg");
    serve("POST", "/api/account/profile/avatar", profileReply(QStringLiteral("Ada"), uploaded));

    await(model->saveProfileAvatar(jpeg, QStringLiteral("image/jpeg")));

    const RecordedRequest upload = requestsTo("POST", "/api/account/profile/avatar").constFirst();
    EXPECT_EQ(upload.header("x-corvane-caller"), "AppModel.saveProfileAvatar");
    const QByteArray contentType = upload.header("content-type").value_or(QByteArray());
    ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary="));
    // The boundary is read from the header because the body must use the same one; the test does
    // not fix its value.
    const QByteArray boundary = contentType.mid(contentType.indexOf('=') + 1);
    const QByteArray expected = "--" + boundary + "\r\n"
        + "Content-Disposition: form-data; name=\"file\"; filename=\"profile-photo.jpg\"\r\n"
        + "Content-Type: image/jpeg\r\n\r\n" + jpeg + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(upload.body, expected);
    EXPECT_EQ(model->userProfile()->avatarUrl, uploaded);

    serve("DELETE", "/api/account/profile/avatar", profileReply(QStringLiteral("Ada")));
    await(model->removeProfileAvatar());
    EXPECT_EQ(requestsTo("DELETE", "/api/account/profile/avatar").constFirst().header("x-corvane-caller"),
              "AppModel.removeProfileAvatar");
    EXPECT_FALSE(model->userProfile()->avatarUrl);

    serveProfile(QStringLiteral("Ada L."));
    await(model->refreshUserProfile());
    EXPECT_EQ(requestsTo("GET", "/api/account/profile").constLast().header("x-corvane-caller"),
              "AppModel.refreshUserProfile");
    EXPECT_EQ(model->userProfile()->displayName, QStringLiteral("Ada L."));
}

TEST_F(ProfileTest, AFailedProfileRequestChangesNothing)
{
    // "Grace" differs from the loaded "Ada", so a name stored before the server accepted it would
    // break the comparison with the earlier profile.
    serve("PATCH", "/api/account/profile", errorReply(500));
    const std::optional<UserProfileDTO> before = model->userProfile();

    EXPECT_TRUE(failureOf<APIError>(model->saveProfile(QStringLiteral("Grace"), false)));

    EXPECT_EQ(model->userProfile(), before);
}

TEST_F(ProfileTest, RenamesTheSelectedWorkspaceWithTheNormalisedName)
{
    // The reply's name has stray spaces on purpose: the model must normalise what it receives as
    // well as what it sends.
    serve("PATCH", "/api/v1/workspaces/ws-1",
          jsonReply(200, QJsonObject{{QStringLiteral("workspace"), QJsonObject{{QStringLiteral("id"), QStringLiteral("ws-1")},
                                                                              {QStringLiteral("name"), QStringLiteral(" New   Name ")}}}}));

    await(model->saveWorkspaceName(QStringLiteral("  New \n  Name ")));

    const RecordedRequest rename = requestsTo("PATCH", "/api/v1/workspaces/ws-1").constFirst();
    EXPECT_EQ(bodyOf(rename), (QJsonObject{{QStringLiteral("name"), QStringLiteral("New Name")}}));
    EXPECT_EQ(rename.header("x-corvane-caller"), "AppModel.saveWorkspaceName");
    EXPECT_EQ(model->workspaceContext().selectedWorkspace()->name, QStringLiteral("New Name"));
}

TEST_F(ProfileTest, RefusesARenameThatCannotBeSentOrWasNotSaved)
{
    EXPECT_EQ(failureOf<APIError>(model->saveWorkspaceName(QStringLiteral(" \t "))),
              APIError::configuration(QStringLiteral("Enter a workspace name.")));
    EXPECT_EQ(countOf("PATCH", "/api/v1/workspaces/ws-1"), 0);

    // A success status with a blank name counts as a failed save, and the workspace keeps its old
    // name.
    serve("PATCH", "/api/v1/workspaces/ws-1",
          jsonReply(200, QJsonObject{{QStringLiteral("workspace"), QJsonObject{{QStringLiteral("id"), QStringLiteral("ws-1")},
                                                                              {QStringLiteral("name"), QStringLiteral("  ")}}}}));
    EXPECT_EQ(failureOf<APIError>(model->saveWorkspaceName(QStringLiteral("Other"))),
              APIError::configuration(QStringLiteral("The workspace name was not saved.")));
    EXPECT_EQ(model->workspaceContext().selectedWorkspace()->name, QStringLiteral("Acme"));

    // The name is valid here, so the error can only come from the signed-out state.
    await(model->signOut());
    EXPECT_EQ(failureOf<APIError>(model->saveWorkspaceName(QStringLiteral("Other"))),
              APIError::configuration(QStringLiteral("Workspace settings are not configured.")));
}

TEST_F(ProfileTest, AnIdOutsideThePathCharactersTravelsAsOneEncodedSegment)
{
    // Encoded as UTF-8, the ID becomes ws%201%2F%C3%A4%3Fx. A bare slash would split the path
    // segment and a bare question mark would start the query.
    const QString odd = QStringLiteral("ws 1/\u00e4?x");
    serveWorkspaces({FakeWorkspace{.id = odd, .name = QStringLiteral("Odd")}});
    serveSetup(odd);
    await(model->contextLoad().loadWorkspaceContext(false));
    ASSERT_EQ(model->workspaceContext().selectedWorkspaceID(), odd);
    serve("PATCH", "/api/v1/workspaces/ws%201%2F%C3%A4%3Fx",
          jsonReply(200, QJsonObject{{QStringLiteral("workspace"), QJsonObject{{QStringLiteral("id"), odd},
                                                                              {QStringLiteral("name"), QStringLiteral("Even")}}}}));

    await(model->saveWorkspaceName(QStringLiteral("Even")));

    EXPECT_EQ(model->workspaceContext().selectedWorkspace()->name, QStringLiteral("Even"));
}

TEST_F(ProfileTest, DefersTheSetupOfTheFirstKnownWorkspaceWhenNoneIsSelected)
{
    // The snapshot names a workspace the list no longer has: nothing is selected.
    memoryDefaults.setValue(WorkspaceContext::selectedWorkspaceKeyPrefix + u'.' + userID(), QStringLiteral("ws-gone"));
    model->workspaceContext().restoreSnapshot(userID());
    // Both conditions are needed to reach the fallback: no selection, yet a list with a workspace
    // to fall back on.
    ASSERT_FALSE(model->workspaceContext().selectedWorkspaceID());
    ASSERT_FALSE(model->workspaceContext().workspaces().isEmpty());

    model->deferWorkspaceSetup();

    // Deferring selects the workspace as well, and the flag is stored under a key ending in its
    // ID.
    EXPECT_EQ(model->workspaceContext().selectedWorkspaceID(), QStringLiteral("ws-1"));
    EXPECT_EQ(memoryDefaults.boolean(QStringLiteral("corvane.deferredWorkspaceSetup.ws-1")), true);
    EXPECT_FALSE(model->onboarding().shouldShowOnboarding());
    EXPECT_FALSE(model->contextLoad().workspaceSetupError());

    // With the list emptied there is nothing to fall back on, so the call reports through
    // workspaceSetupError().
    model->workspaceContext().reset();
    model->deferWorkspaceSetup();
    EXPECT_EQ(model->contextLoad().workspaceSetupError(), QStringLiteral("Your workspace is still loading. Try again."));
}

} // namespace
