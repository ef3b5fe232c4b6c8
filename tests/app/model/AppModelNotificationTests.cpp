/*
 * Drives the application model's push registration from the system's device token to the POST and
 * DELETE requests a fake server records. A test builds the model, signs in and plays the system's
 * part through pushRegistrar, which answers the permission question and delivers or refuses a
 * token. What happened is then read from three places: the recorded requests, the token the model
 * holds as registered, and the outcome words in the performance log. Registration runs in the
 * background, so tests wait for a visible sign of progress before they assert that something did
 * not happen.
 */
#include "AppModelTestSupport.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// The two bytes are picked for their hex form: 0x0a must keep its leading zero and 0xff must come
// out as two lower-case digits, which together give tokenText. The length is passed explicitly, so
// it does not depend on finding a terminator.
const QByteArray tokenBytes("\x0a\xff", 2);
const QString tokenText = QStringLiteral("0aff");
const QString performance = QStringLiteral("performance");

class DeviceRegistrationTest : public AppModelTest {
protected:
    QList<RecordedRequest> registrations() const { return requestsTo("POST", "/api/notifications/device-token"); }
    QList<RecordedRequest> unregistrations() const { return requestsTo("DELETE", "/api/notifications/device-token"); }

    // Takes the third space-separated field of each record and keeps what follows its first equals
    // sign. A record "native-notification-registration environment=development
    // outcome=device-registered" gives "device-registered"; a trailing detail field is left out.
    QStringList outcomes()
    {
        QStringList found;
        for (const QString &message : logs->messages(performance, QStringLiteral("native-notification-registration")))
            found.append(message.section(u' ', 2, 2).section(u'=', 1));
        return found;
    }

    // Serves for both directions, since the DELETE at sign-out must carry the same three keys as
    // the POST that registered the token.
    static QJsonObject expectedBody(const QString &environment = QStringLiteral("development"))
    {
        return QJsonObject{{QStringLiteral("deviceToken"), tokenText},
                           {QStringLiteral("environment"), environment},
                           {QStringLiteral("bundleId"), QStringLiteral("com.corvane.Corvane")}};
    }

    // Signs in, allows notifications and has the system deliver its token.
    void signInAndRegister()
    {
        serveReadyWorkspace();
        makeModel();
        signIn();
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on and reports further failures after it.
        ASSERT_EQ(pushRegistrar.answerAuthorization(NotificationAuthorization{.granted = true}), 1);
        ASSERT_TRUE(eventually([&] { return pushRegistrar.registrationRequests == 1; }));
        pushRegistrar.deliverDeviceToken(tokenBytes);
        // Waiting for the registered token, not just for the request, makes sure the server's
        // reply has been handled before the caller goes on.
        ASSERT_TRUE(eventually([&] { return model->pushRegistration().registeredNativeDeviceToken().has_value(); }));
    }
};

TEST_F(DeviceRegistrationTest, AsksOnceThenRegistersTheSystemTokenOnceAndForgetsItAtSignOut)
{
    signInAndRegister();

    ASSERT_EQ(pushRegistrar.authorizationRequests.size(), 1);
    EXPECT_EQ(pushRegistrar.authorizationRequests[0],
              NotificationAuthorizationOption::alert | NotificationAuthorizationOption::sound
                  | NotificationAuthorizationOption::badge);
    ASSERT_EQ(registrations().size(), 1);
    const RecordedRequest registration = registrations().constFirst();
    EXPECT_EQ(QJsonDocument::fromJson(registration.body).object(), expectedBody());
    EXPECT_EQ(registration.header("x-corvane-caller"), "AppModel.registerNativeDeviceToken");
    EXPECT_EQ(model->pushRegistration().nativeDeviceToken(), tokenText);
    // The whole list is compared, so a repeated outcome or a changed order fails as well.
    EXPECT_EQ(outcomes(), (QStringList{QStringLiteral("permission-granted"), QStringLiteral("device-registered")}));

    // Later loads neither ask again nor register the same token again.
    await(model->contextLoad().loadWorkspaceContext(true));
    EXPECT_EQ(pushRegistrar.authorizationRequests.size(), 1);
    EXPECT_EQ(registrations().size(), 1);

    await(model->signOut());
    ASSERT_EQ(unregistrations().size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(unregistrations().constFirst().body).object(), expectedBody());
    // Sign-out clears the registered token only. The delivered one stays with the model, which is
    // what the next sign-in relies on.
    EXPECT_FALSE(model->pushRegistration().registeredNativeDeviceToken());
}

TEST_F(DeviceRegistrationTest, ASecondSignInOfTheRunRegistersTheKeptTokenAgain)
{
    signInAndRegister();
    await(model->signOut());

    signIn();

    // No token is delivered after the second sign-in, so the second POST can only come from the
    // one the model kept. The count is read without waiting: the registration has to be finished
    // when signIn() returns.
    EXPECT_EQ(registrations().size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(registrations().constLast().body).object(), expectedBody());
    EXPECT_EQ(model->pushRegistration().registeredNativeDeviceToken(), tokenText);
    // Permission was asked for once in this run.
    EXPECT_EQ(pushRegistrar.authorizationRequests.size(), 1);
}

TEST_F(DeviceRegistrationTest, ARegistrationReplyAfterSignOutIsDropped)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    pushRegistrar.deliverDeviceToken(tokenBytes); // its request is on its way
    // Sign-out must start after the request has left, or there would be no late reply to drop.
    ASSERT_TRUE(eventually([&] { return registrations().size() == 1; }));

    await(model->signOut());
    // Gives the reply time to arrive. Without the pause the checks below could pass simply because
    // nothing had come back yet.
    QTest::qWait(20);

    EXPECT_FALSE(model->pushRegistration().registeredNativeDeviceToken());
    EXPECT_FALSE(outcomes().contains(QStringLiteral("device-registered")));
}

TEST_F(DeviceRegistrationTest, ATokenBeforeSignInWaitsForTheFirstLoad)
{
    serveReadyWorkspace();
    makeModel();
    pushRegistrar.deliverDeviceToken(tokenBytes);
    // The log record proves that the token was handled; checking for no requests any earlier would
    // prove nothing.
    ASSERT_TRUE(eventually([&] { return outcomes().contains(QStringLiteral("waiting-for-authentication")); }));
    EXPECT_TRUE(registrations().isEmpty());

    signIn();

    EXPECT_EQ(registrations().size(), 1);
    EXPECT_EQ(model->pushRegistration().registeredNativeDeviceToken(), tokenText);
}

TEST_F(DeviceRegistrationTest, TwoRegistrationsWhileOneRunsSendOneRequest)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    // A QCoro task starts running when it is called, so the first registration is already under
    // way when the second is asked for. Awaiting them one after the other does not put them in
    // sequence.
    auto first = model->pushRegistration().storeDeviceToken(tokenBytes);
    auto second = model->pushRegistration().registerNativeDeviceToken();
    await(std::move(first));
    await(std::move(second));

    EXPECT_EQ(registrations().size(), 1);
}

TEST_F(DeviceRegistrationTest, RecordsWhyARegistrationFailedAndTriesAgainLater)
{
    struct Case {
        const char *name;
        FakeReply reply;
        QString detail;
    };
    // The detail names the HTTP status and the server's code, with "none" where the body has no
    // code. A 200 is still a failure when its body lacks "ok", and then counts as a decoding
    // error.
    const Case cases[] = {
        {"a refusal without code", FakeReply::json(500, R"({"error":"boom"})"), QStringLiteral("http-status=500 code=none")},
        {"a refusal with code", FakeReply::json(409, R"({"error":"taken","code":"token_conflict"})"),
         QStringLiteral("http-status=409 code=token_conflict")},
        {"a reply without ok", FakeReply::json(200, R"({})"), QStringLiteral("decoding-error")},
    };
    serveReadyWorkspace();
    makeModel();
    signIn();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Log and requests outlive a case: the log is emptied so that exactly one record is
        // expected, while the requests are counted from where they stood.
        logs->clear();
        const qsizetype before = registrations().size();
        // The failing reply is meant for one request only, so the load after the loop meets the
        // workspace's ordinary reply again.
        serveOnce("POST", "/api/notifications/device-token", c.reply);

        await(model->pushRegistration().storeDeviceToken(tokenBytes));

        EXPECT_EQ(registrations().size(), before + 1);
        EXPECT_FALSE(model->pushRegistration().registeredNativeDeviceToken());
        const QStringList records = logs->messages(performance, QStringLiteral("native-notification-registration"));
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0], QStringLiteral("native-notification-registration environment=development "
                                             "outcome=device-registration-failed detail=")
                                  + c.detail);
    }
    // The next successful load tries again, and succeeds.
    await(model->contextLoad().loadWorkspaceContext(true));
    EXPECT_EQ(model->pushRegistration().registeredNativeDeviceToken(), tokenText);
}

TEST_F(DeviceRegistrationTest, ReadsThePushEnvironmentFromTheBundle)
{
    struct Case {
        const char *name;
        std::optional<QJsonValue> value;
        QString environment;
    };
    // The value is trimmed and compared without regard to case, so " Production \n" becomes
    // "production". Whatever else is found, including a number or no key at all, falls back to
    // "development".
    const Case cases[] = {
        {"production, spaced and capitalised", QJsonValue(QStringLiteral(" Production \n")),
         QStringLiteral("production")},
        {"development", QJsonValue(QStringLiteral("development")), QStringLiteral("development")},
        {"another word", QJsonValue(QStringLiteral("staging")), QStringLiteral("development")},
        {"not text", QJsonValue(1), QStringLiteral("development")},
        {"missing", std::nullopt, QStringLiteral("development")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject keys = bundleKeys();
        if (c.value)
            keys.insert(QStringLiteral("APNsEnvironment"), *c.value);
        // The bundle has to be replaced before makeModel(), which builds a fresh model over it for
        // each case.
        bundle = InMemoryBundleInfo(keys);
        EXPECT_EQ(makeModel().pushRegistration().apnsEnvironment(), c.environment);
    }
    EXPECT_EQ(model->pushRegistration().bundleIdentifier(), QStringLiteral("com.corvane.Corvane"));
}

TEST_F(DeviceRegistrationTest, RecordsWhatTheSystemReportedWithoutAToken)
{
    makeModel();
    pushRegistrar.failRegistration(QStringLiteral("no push service"));
    pushRegistrar.deliverDeviceToken(QByteArray());

    // Both reports are recorded without a sign-in and before the calls return, so nothing is
    // waited for here.
    EXPECT_EQ(outcomes(), (QStringList{QStringLiteral("apns-registration-failed"), QStringLiteral("empty-device-token")}));
    EXPECT_FALSE(model->pushRegistration().nativeDeviceToken());
}

TEST_F(DeviceRegistrationTest, ADeniedPermissionAsksForNoToken)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    pushRegistrar.answerAuthorization(NotificationAuthorization{.granted = false, .error = QStringLiteral("denied")});
    ASSERT_TRUE(eventually([&] { return outcomes().contains(QStringLiteral("permission-denied")); }));

    // A refusal that comes with an error leaves two records, the error first. Waiting for the
    // second one above means the list is complete here.
    EXPECT_EQ(outcomes(), (QStringList{QStringLiteral("permission-request-failed"), QStringLiteral("permission-denied")}));
    EXPECT_EQ(pushRegistrar.registrationRequests, 0);
}

TEST_F(DeviceRegistrationTest, SignOutWithoutATokenSendsNoUnregistration)
{
    serveReadyWorkspace();
    makeModel();
    signIn();

    await(model->signOut());

    EXPECT_TRUE(unregistrations().isEmpty());
}

} // namespace
