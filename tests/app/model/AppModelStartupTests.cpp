/*
 * Follows the application model from construction through start-up and sign-in to sign-out,
 * checking its state together with what it sent and stored. A restart is played by calling
 * makeModel() again over the same keychain, defaults and fake servers, so what one model left
 * behind is what the next one finds. Time is under the tests' control: pauses go through a
 * recorder that can hold them, and token expiry follows an adjustable clock. Request counts are
 * usually taken before the action and compared after it, because fixtures have already made
 * requests of their own.
 */
#include "AppModelTestSupport.h"
#include "ui/kit/CorvaneLayoutMetrics.h"

#include "context/WorkspaceMembersService.h"
#include "core/APIError.h"
#include "core/SessionProvider.h"
#include "features/review/ReviewWindowCoordinator.h"
#include "features/tasks/TaskService.h"
#include "features/tasks/TasksViewModel.h"
#include "platform/linux/SettingsUserDefaults.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

const QString incompleteConfiguration =
    QStringLiteral("Corvane could not start because its app configuration is incomplete.");
const QString notVerified = QStringLiteral("Sign-in could not be verified yet. Check your connection and try again.");

// ---- construction

using AppModelConstructionTest = AppModelTest;

// Looks at the model between construction and start(): services exist, the session is still
// loading, and neither the service nor the token endpoint has been contacted.
TEST_F(AppModelConstructionTest, StartsLoadingWithEveryServiceAndNoRequestSent)
{
    // Stored before the model is made, so that its absence further down shows the constructor
    // removing the old key.
    defaults->setValue(AppModel::legacyLocalRepositoryPathKey, QStringLiteral("/home/u/app"));
    AppModel &app = makeModel();

    EXPECT_EQ(app.session().authState(), AuthState::loading());
    EXPECT_FALSE(app.contextLoad().isContextReady());
    EXPECT_EQ(app.navigationRequestID(), 0);
    EXPECT_EQ(app.codebaseAskRequestID(), 0);
    EXPECT_EQ(app.integrationRefreshID(), 0);
    EXPECT_EQ(app.billingRefreshID(), 0);
    EXPECT_NE(app.sessionProvider(), nullptr);
    EXPECT_NE(app.apiClient(), nullptr);
    EXPECT_NE(app.taskService(), nullptr);
    EXPECT_NE(app.tasksViewModel(), nullptr);
    EXPECT_NE(app.workspaceMembersService(), nullptr);
    EXPECT_NE(app.reviewService(), nullptr);
    EXPECT_NE(app.reviewsViewModel(), nullptr);
    EXPECT_EQ(app.reviewWindow().reviewService(), nullptr); // until a task's review is opened
    EXPECT_FALSE(defaults->value(AppModel::legacyLocalRepositoryPathKey));
    EXPECT_FALSE(app.hasCachedAuthenticatedSession());
    EXPECT_EQ(service.requestCount(), 0);
    EXPECT_TRUE(auth.requests(QStringLiteral("token")).isEmpty());
    EXPECT_EQ(AppModel::authConfirmationRedirectURL(), QUrl(QStringLiteral("corvane://auth/confirmed")));
    // Compares addresses, not values: the model must hand out the very same URL object as the free
    // function, so that the two cannot drift apart.
    EXPECT_EQ(&AppModel::authConfirmationRedirectURL(), &authConfirmationRedirectURL());
}

// Goes through configurations that are missing or unusable in one key at a time, then calls the
// public flows anyway. They must either do nothing or throw a configuration error, even though the
// services behind them are null.
TEST_F(AppModelConstructionTest, AnIncompleteConfigurationMakesNoServiceAndSaysSoOnce)
{
    struct Case {
        const char *name;
        QString key;
        std::optional<QJsonValue> value; // none: the key is left out
    };
    // A value can be present and still not count: an empty URL, plain http to a host that is not
    // this machine, and a key of two blanks are treated like a missing one.
    const Case cases[] = {
        {"an empty API base URL", QStringLiteral("APIBaseURL"), QJsonValue(QString())},
        {"no API base URL", QStringLiteral("APIBaseURL"), std::nullopt},
        {"an API base URL of plain http to another host", QStringLiteral("APIBaseURL"),
         QJsonValue(QStringLiteral("http://api.example.test"))},
        {"no authentication backend", QStringLiteral("SupabaseURL"), std::nullopt},
        {"an empty publishable key", QStringLiteral("SupabasePublishableKey"), QJsonValue(QStringLiteral("  "))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject keys = bundleKeys();
        if (c.value)
            keys.insert(c.key, *c.value);
        else
            keys.remove(c.key);
        bundle = InMemoryBundleInfo(keys);
        // Put back for each case because the model of the previous round removed it. An incomplete
        // configuration must not prevent that clean-up.
        memoryDefaults.setValue(AppModel::legacyLocalRepositoryPathKey, QStringLiteral("/home/u/app"));

        AppModel &app = makeModel();
        EXPECT_EQ(app.session().authState(), AuthState::configurationError(incompleteConfiguration));
        EXPECT_EQ(app.sessionProvider(), nullptr);
        EXPECT_EQ(app.apiClient(), nullptr);
        EXPECT_EQ(app.taskService(), nullptr);
        EXPECT_EQ(app.tasksViewModel(), nullptr);
        EXPECT_EQ(app.workspaceMembersService(), nullptr);
        EXPECT_EQ(app.reviewService(), nullptr);
        EXPECT_EQ(app.reviewsViewModel(), nullptr);
        // The review window's state exists all the same, empty.
        EXPECT_EQ(app.reviewWindow().requestKey(), ReviewWindowCoordinator::emptyRequestKey);
        EXPECT_FALSE(memoryDefaults.value(AppModel::legacyLocalRepositoryPathKey));

        // Nothing of the flows that need the service runs or changes.
        await(app.start());
        // The second start shows that repeating it neither sends anything nor changes the
        // configuration error.
        await(app.start());
        EXPECT_EQ(app.session().authState(), AuthState::configurationError(incompleteConfiguration));
        // Flows that the user starts have to throw, so a screen can show why nothing happened,
        // whereas sign-out and loading below simply return.
        EXPECT_EQ(failureOf<APIError>(app.session().signIn(email, password)),
                  APIError::configuration(QStringLiteral("Authentication is not configured.")));
        EXPECT_EQ(failureOf<APIError>(app.saveProfile(QStringLiteral("Ada"))),
                  APIError::configuration(QStringLiteral("Profile settings are not configured.")));
        await(app.signOut());
        await(app.contextLoad().loadWorkspaceContext(false));
        // A load that returns early must not leave the loading flag set, or a screen would wait
        // for something that is not running.
        EXPECT_FALSE(app.contextLoad().isLoadingWorkspaceContext());
        // The termination notice still reaches the model and does no harm.
        center.postApplicationWillTerminate();
        EXPECT_EQ(service.requestCount(), 0);
    }
}

// The zoom read must lie between 0.9 and 1.25, but the stored value stays as it was, so 2.0 is
// used as 1.25 and remains 2.0 in the defaults.
TEST_F(AppModelConstructionTest, ReadsTheStoredZoomClampedAndNeverWritesItBack)
{
    struct Case {
        const char *name;
        std::optional<QVariant> stored;
        double zoom;
    };
    // Infinity gives 1.0 and not the upper limit: a value that is not finite is treated as absent
    // before any limiting. Finite values outside the range take the nearer end.
    const Case cases[] = {
        {"nothing stored", std::nullopt, 1.0},
        {"within the range", QVariant(1.1), 1.1},
        {"above the range", QVariant(2.0), 1.25},
        {"below the range", QVariant(0.5), 0.9},
        {"infinite", QVariant(std::numeric_limits<double>::infinity()), 1.0},
        {"not a number", QVariant(std::numeric_limits<double>::quiet_NaN()), 1.0},
        // Not "1.2": the settings file keeps every value as text, so a
        // number in text form reads as the number.
        {"text", QVariant(QStringLiteral("large")), 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the value of the previous round, without which a case that stores nothing would
        // read an old one.
        memoryDefaults.remove(QStringLiteral("corvane.contentZoom"));
        if (c.stored)
            memoryDefaults.setValue(QStringLiteral("corvane.contentZoom"), *c.stored);

        const AppModel &app = makeModel();
        EXPECT_DOUBLE_EQ(app.contentZoom(), c.zoom);
        const std::optional<QVariant> after = memoryDefaults.value(QStringLiteral("corvane.contentZoom"));
        // Presence is compared first, so that a default written where nothing was stored is
        // caught, and so that the values below exist on both sides.
        ASSERT_EQ(after.has_value(), c.stored.has_value());
        if (after) {
            // Compared as text because not-a-number is unequal to itself; comparing the numbers
            // would fail for that case even when the value was untouched.
            EXPECT_EQ(after->toString(), c.stored->toString());
        }
    }
}

// The model's metrics follow its zoom: the dynamic text size at each
// threshold and the half-point rounding, for a zoom that an earlier run set
// and stored in the real settings file, read by a new model.
TEST_F(AppModelConstructionTest, HandsItsStoredZoomToTheLayoutMetrics)
{
    // The stored zoom is the input and the other fields are the metrics expected from it, one for
    // each way of scaling: a stepped size, a rounded font, plain spacing and a width with a lower
    // limit.
    struct Case {
        double stored;
        DynamicTypeSize typeSize;
        double fontSize14;
        double spacing8;
        double mainWindowMinWidth;
    };
    // Font sizes round to the nearest half: 14 × 0.94 is 13.16 and gives 13, while 14 × 1.1 is
    // 15.4 and gives 15.5. Spacing is not rounded, so 8 × 0.94 stays 7.52. The window width grows
    // from 900, as 900 × 1.05 is 945, but does not shrink below it. A zoom of 3.0 ends up as 1.25.
    const Case cases[] = {
        {0.9, DynamicTypeSize::small, 12.5, 7.2, 900},
        {0.94, DynamicTypeSize::small, 13.0, 7.52, 900},
        {0.95, DynamicTypeSize::medium, 13.5, 7.6, 900},
        {1.0, DynamicTypeSize::medium, 14, 8, 900},
        {1.05, DynamicTypeSize::large, 14.5, 8.4, 945},
        {1.1, DynamicTypeSize::large, 15.5, 8.8, 990},
        {1.15, DynamicTypeSize::extraLarge, 16, 9.2, 1035},
        {1.2, DynamicTypeSize::extraLarge, 17, 9.6, 1080},
        {1.225, DynamicTypeSize::extraExtraLarge, 17, 9.8, 1102.5},
        {1.25, DynamicTypeSize::extraExtraLarge, 17.5, 10, 1125},
        {3.0, DynamicTypeSize::extraExtraLarge, 17.5, 10, 1125},
    };
    const QString settingsFile = TestEnvironment::homePath() + QStringLiteral("/zoom/Corvane.conf");
    ASSERT_TRUE(QDir().mkpath(TestEnvironment::homePath() + QStringLiteral("/zoom")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        {
            // The inner scope ends this settings object before the next one opens the same file,
            // so the zoom has to come from disk and not from memory.
            SettingsUserDefaults earlierRun(settingsFile);
            defaults = &earlierRun;
            makeModel().setContentZoom(c.stored);
            // The model uses the settings through a plain pointer, so it must go before the object
            // at the end of this scope does.
            model.reset();
        }
        SettingsUserDefaults settings(settingsFile);
        defaults = &settings;
        const AppModel &app = makeModel();
        const CorvaneLayoutMetrics metrics = CorvaneLayoutMetrics{.scale = app.contentZoom()};
        EXPECT_EQ(metrics.dynamicTypeSize(), c.typeSize);
        EXPECT_DOUBLE_EQ(metrics.fontSize14(), c.fontSize14);
        EXPECT_DOUBLE_EQ(metrics.spacing8(), c.spacing8);
        EXPECT_DOUBLE_EQ(metrics.mainWindowMinWidth(), c.mainWindowMinWidth);
        // The model goes before the local settings, and the pointer returns to the fixture's own
        // defaults, so nothing is left pointing at an object that ended with this round.
        model.reset();
        defaults = &memoryDefaults;
    }
}

// ---- start-up

using AppModelStartTest = AppModelTest;

// The defaults claim a session but the keychain holds none. The model trusts the claim until
// start() finds out, then clears it along with the remembered workspace, without asking the
// service.
TEST_F(AppModelStartTest, WithoutAStoredSessionSignsOutAndForgetsTheLastSession)
{
    memoryDefaults.setValue(AppModel::cachedSessionKey, true);
    memoryDefaults.setValue(WorkspaceContext::selectedWorkspaceKeyPrefix, QStringLiteral("ws-old"));
    memoryDefaults.setValue(WorkspaceContext::cachedWorkspaceNameKeyPrefix, QStringLiteral("Old"));
    AppModel &app = makeModel();
    // Checked before start() to show that the cached flag was taken up, so the false value
    // afterwards is a real change.
    EXPECT_TRUE(app.hasCachedAuthenticatedSession());

    await(app.start());

    EXPECT_EQ(app.session().authState(), AuthState::signedOut());
    EXPECT_FALSE(app.session().authMessage());
    EXPECT_FALSE(app.hasCachedAuthenticatedSession());
    EXPECT_FALSE(memoryDefaults.value(AppModel::cachedSessionKey));
    EXPECT_FALSE(memoryDefaults.value(WorkspaceContext::selectedWorkspaceKeyPrefix));
    EXPECT_FALSE(memoryDefaults.value(WorkspaceContext::cachedWorkspaceNameKeyPrefix));
    EXPECT_EQ(service.requestCount(), 0);
}

// The first model signs in and leaves a session and a snapshot behind; the second must restore
// from them, showing the known workspace before fresh data arrives.
TEST_F(AppModelStartTest, WithAStoredSessionDrawsTheSnapshotThenLoadsTheContext)
{
    serveReadyWorkspace(QStringLiteral("ws-1"));
    makeModel();
    signIn();
    ASSERT_EQ(model->session().authState(), AuthState::signedIn());
    const qsizetype signIns = auth.requests(QStringLiteral("token"), QStringLiteral("password")).size();

    AppModel &restarted = makeModel();
    std::optional<QString> drawnWorkspace;
    // The workspace is noted at the moment the state becomes authenticated but not yet set up.
    // Read after start() has finished, it would be there either way and would say nothing about
    // the snapshot.
    QObject::connect(&restarted.session(), &AppSession::authStateChanged, &restarted, [&] {
        if (restarted.session().authState() == AuthState::authenticatedResolvingSetup())
            drawnWorkspace = restarted.workspaceContext().selectedWorkspaceID();
    });
    await(restarted.start());

    // The offline snapshot was in place before the service answered.
    EXPECT_EQ(drawnWorkspace, QStringLiteral("ws-1"));
    EXPECT_EQ(restarted.session().authState(), AuthState::signedIn());
    EXPECT_TRUE(restarted.contextLoad().isContextReady());
    EXPECT_FALSE(restarted.onboarding().shouldShowOnboarding());
    EXPECT_TRUE(restarted.hasCachedAuthenticatedSession());
    EXPECT_EQ(restarted.userProfile()->displayName, QStringLiteral("Ada"));
    // The number of password sign-ins is unchanged, so the session was restored and not created
    // again. The profile was read twice, once by each model.
    EXPECT_EQ(auth.requests(QStringLiteral("token"), QStringLiteral("password")).size(), signIns);
    EXPECT_EQ(countOf("GET", "/api/account/profile"), 2);
}

// Two refusals with 503 are taken as temporary: the load tries again by itself, ends normally and
// leaves no trace of a failure.
TEST_F(AppModelStartTest, RetriesAProfileThatIsTemporarilyUnavailable)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    // Drops any pauses recorded during the first sign-in, so the list below holds those of the
    // restart alone.
    sleeps.durations.clear();
    serveOnce("GET", "/api/account/profile", errorReply(503));
    serveOnce("GET", "/api/account/profile", errorReply(503));

    AppModel &restarted = makeModel();
    await(restarted.start());

    EXPECT_EQ(restarted.session().authState(), AuthState::signedIn());
    EXPECT_TRUE(restarted.contextLoad().isContextReady());
    EXPECT_FALSE(restarted.contextLoad().workspaceSetupError());
    EXPECT_EQ(restarted.contextLoad().workspaceContextRetry().failureCount(), 0);
    // One read came from the first sign-in and three from the restart, namely the two refused ones
    // and the one that succeeded.
    EXPECT_EQ(countOf("GET", "/api/account/profile"), 1 + 3);
    ASSERT_EQ(sleeps.durations.size(), 2);
    // The lower bound doubles from 100 to 200 milliseconds, and each pause may be up to 50
    // milliseconds longer than its bound. Ranges are checked because the exact length is not
    // fixed.
    EXPECT_GE(sleeps.durations[0], 100ms);
    EXPECT_LE(sleeps.durations[0], 150ms);
    EXPECT_GE(sleeps.durations[1], 200ms);
    EXPECT_LE(sleeps.durations[1], 250ms);
}

// Unlike a 503, a 401 is final: the user is signed out with a reason, and no retry is scheduled.
TEST_F(AppModelStartTest, AProfileRefusedWithUnauthorizedSignsOutWithoutARetry)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    // Registered after the sign-in, which needs a good profile answer. From here on each profile
    // read is refused.
    serve("GET", "/api/account/profile", errorReply(401));

    AppModel &restarted = makeModel();
    await(restarted.start());

    EXPECT_EQ(restarted.session().authState(), AuthState::signedOut());
    EXPECT_EQ(restarted.session().authMessage(), QStringLiteral("Your session has expired. Sign in again."));
    EXPECT_FALSE(restarted.contextLoad().workspaceSetupError());
    EXPECT_FALSE(restarted.onboarding().shouldShowOnboarding());
    EXPECT_FALSE(restarted.contextLoad().workspaceContextRetry().retryAt());
    // The single workspace read belongs to the first sign-in, so the restart stopped at the
    // profile and went no further.
    EXPECT_EQ(countOf("GET", "/api/v1/workspaces"), 1);
}

// A stored session that has expired while the authentication backend cannot
// be reached.
class UnverifiableSessionTest : public AppModelTest {
protected:
    // A good sign-in has to come first so that a session is stored. After that the clock moves two
    // hours on and the backend starts to fail, which makes a renewal necessary and impossible at
    // once.
    void SetUp() override
    {
        serveReadyWorkspace();
        makeModel();
        signIn();
        wallClock.advance(std::chrono::hours(2));
        auth.outage = 503;
        sleeps.durations.clear();
    }

    // Counts renewal requests that reached the backend, including those it refused, so it shows
    // attempts and not successes.
    qsizetype refreshes() const
    {
        return auth.requests(QStringLiteral("token"), QStringLiteral("refresh_token")).size();
    }
};

TEST_F(UnverifiableSessionTest, TriesOnceMoreAfterASecondThenOffersARetry)
{
    AppModel &restarted = makeModel();
    await(restarted.start());
    // start() returns before the second attempt is over, so the offer to retry has to be waited
    // for.
    ASSERT_TRUE(eventually([&] { return restarted.session().canRetrySessionRestore(); }));

    EXPECT_EQ(restarted.session().authState(), AuthState::loading());
    EXPECT_EQ(restarted.session().authMessage(), notVerified);
    // Exactly one pause of one second lies between the two renewal attempts: the one made by
    // start() and the one after it.
    EXPECT_EQ(sleeps.durations, QList<std::chrono::nanoseconds>{1s});
    const qsizetype attempts = refreshes();
    EXPECT_EQ(attempts, 2);
    // A short real wait gives an unwanted third attempt time to appear; the count must then still
    // be the same.
    QTest::qWait(50);
    EXPECT_EQ(refreshes(), attempts);

    // The user's Retry, once the backend is back, signs in for real.
    auth.outage.reset();
    await(restarted.session().retrySessionRestore());
    EXPECT_FALSE(restarted.session().canRetrySessionRestore());
    EXPECT_FALSE(restarted.session().authMessage());
    EXPECT_EQ(restarted.session().authState(), AuthState::signedIn());
    EXPECT_TRUE(restarted.contextLoad().isContextReady());
}

// A manual retry during the outage makes one attempt and returns to the same message and offer, so
// the user can keep trying without losing the stored session.
TEST_F(UnverifiableSessionTest, ARetryThatStillCannotVerifyOffersTheRetryAgain)
{
    AppModel &restarted = makeModel();
    await(restarted.start());
    ASSERT_TRUE(eventually([&] { return restarted.session().canRetrySessionRestore(); }));

    // Created after the offer first appeared, so the spy counts just the two changes of this
    // retry.
    QSignalSpy retryable(&restarted.session(), &AppSession::canRetrySessionRestoreChanged);
    await(restarted.session().retrySessionRestore());

    EXPECT_EQ(retryable.count(), 2); // hidden while it runs, shown again
    EXPECT_TRUE(restarted.session().canRetrySessionRestore());
    EXPECT_EQ(restarted.session().authMessage(), notVerified);
    EXPECT_EQ(restarted.session().authState(), AuthState::loading());
    // Two attempts came from the start and one from the user. The automatic second try after a
    // pause is not repeated for a manual retry.
    EXPECT_EQ(refreshes(), 3);
}

// Signing out while the automatic second attempt is pending must cancel it, or it could restore a
// session the user has just given up.
TEST_F(UnverifiableSessionTest, ASignOutDuringTheWaitEndsTheRetry)
{
    AppModel &restarted = makeModel();
    // Held before start(), so the one-second pause stays open until the test releases it.
    sleeps.hold();
    await(restarted.start());
    ASSERT_EQ(sleeps.waitingCount(), 1);
    // The backend recovers before the sign-out, so a second attempt that was not cancelled would
    // find a working server and not be masked by the outage.
    auth.outage.reset();
    await(restarted.signOut());
    // Counted after the sign-out and before the pause is released, so an increase could only come
    // from the attempt that should have ended.
    const qsizetype attempts = refreshes();

    sleeps.release();
    QTest::qWait(50);
    EXPECT_EQ(refreshes(), attempts);
    EXPECT_EQ(restarted.session().authState(), AuthState::signedOut());
    EXPECT_FALSE(restarted.session().authMessage());
    EXPECT_FALSE(restarted.session().canRetrySessionRestore());
    EXPECT_FALSE(restarted.hasCachedAuthenticatedSession());
}

// No Secret Service answers (no keyring runs in this session): the stored
// session is kept, the user is told why it cannot be read, and Retry reads
// it once a keyring runs.
TEST_F(AppModelStartTest, AKeychainWithoutASecretServiceKeepsTheSessionAndSaysWhy)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    // A copy of the stored items, compared later to show that a failed read removes and rewrites
    // nothing. It must not be empty, or that comparison would prove nothing.
    const QList<KeychainItem> stored = keychain->items();
    ASSERT_FALSE(stored.isEmpty());
    // Reading fails while other keychain calls still work, so the model could delete the session
    // if it took the failure for an absent one.
    keychain->failCalls(InMemoryKeychainStore::Call::read, KeychainStatus::notAvailable);

    AppModel &restarted = makeModel();
    await(restarted.start());
    ASSERT_TRUE(eventually([&] { return restarted.session().canRetrySessionRestore(); }));
    EXPECT_EQ(restarted.session().authState(), AuthState::loading());
    EXPECT_EQ(restarted.session().authMessage(),
              QStringLiteral("No Secret Service is running, so Corvane cannot keep your session in the keychain. "
                             "Start a keyring such as GNOME Keyring or KWallet and try again."));
    EXPECT_EQ(keychain->items(), stored);
    EXPECT_TRUE(restarted.hasCachedAuthenticatedSession());

    // Passing no status lifts the failure, which stands for a keyring that has since been started.
    keychain->failCalls(InMemoryKeychainStore::Call::read, std::nullopt);
    await(restarted.session().retrySessionRestore());
    EXPECT_EQ(restarted.session().authState(), AuthState::signedIn());
    EXPECT_FALSE(restarted.session().authMessage());
}

// ---- the sign-in flows

using AppModelSignInTest = AppModelTest;

// The account is registered with blanks around its address, and the request must carry them
// unchanged. Sign-in does not trim, in contrast to sign-up and password reset below.
TEST_F(AppModelSignInTest, SignsInWithTheAddressAsTypedAndLoadsTheContext)
{
    serveReadyWorkspace();
    AppModel &app = makeModel();
    auth.addUser(QStringLiteral(" ada@example.com "), password);
    QList<AuthState> states;
    QObject::connect(&app.session(), &AppSession::authStateChanged, &app, [&] { states.append(app.session().authState()); });

    await(app.session().signIn(QStringLiteral(" ada@example.com "), password));

    const QList<RecordedRequest> tokens = auth.requests(QStringLiteral("token"), QStringLiteral("password"));
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(tokens[0].body).object().value(u"email").toString(),
              QStringLiteral(" ada@example.com "));
    // The full list of states is compared, so an extra or missing step would show, such as a short
    // return to signed out between the two.
    EXPECT_EQ(states, (QList<AuthState>{AuthState::authenticatedResolvingSetup(), AuthState::signedIn()}));
    EXPECT_TRUE(app.contextLoad().isContextReady());
    EXPECT_TRUE(app.hasCachedAuthenticatedSession());
}

// The error reaches both the caller, as an exception, and the session, as its message. The two
// must have the same text so that screens using either one agree.
TEST_F(AppModelSignInTest, AFailedSignInSignsOutWithTheSentenceItThrows)
{
    userID();
    AppModel &app = makeModel();

    const std::optional<NativeAuthError> error = failureOf<NativeAuthError>(app.session().signIn(email, QStringLiteral("wrong")));

    ASSERT_TRUE(error);
    EXPECT_FALSE(error->message().isEmpty());
    EXPECT_EQ(app.session().authState(), AuthState::signedOut());
    EXPECT_EQ(app.session().authMessage(), error->message());
    EXPECT_FALSE(app.hasCachedAuthenticatedSession());
    EXPECT_EQ(service.requestCount(), 0);
}

TEST_F(AppModelSignInTest, AGitHubSignInThatCannotStartSignsOutWithTheSentenceItThrows)
{
    AppModel &app = makeModel();
    // The opener reports that it could not open the address, so the sign-in cannot leave the app
    // and has to fail at once instead of waiting for a callback.
    urlOpener.result = false;

    const std::optional<NativeAuthError> error = failureOf<NativeAuthError>(app.session().signInWithGitHub());

    ASSERT_TRUE(error);
    EXPECT_EQ(app.session().authState(), AuthState::signedOut());
    EXPECT_EQ(app.session().authMessage(), error->message());
}

// Bad input is refused before anything is sent and leaves the state alone; good input moves the
// session to waiting for confirmation.
TEST_F(AppModelSignInTest, SignUpChecksThenTrimsTheAddressAndWaitsForItsConfirmation)
{
    AppModel &app = makeModel();
    auth.requireConfirmation = true;

    // Two blanks count as no address, and five characters are one short of the minimum of six.
    EXPECT_EQ(failureOf<NativeAuthError>(app.session().signUp(QStringLiteral("  "), password)),
              NativeAuthError(QStringLiteral("Enter your email address.")));
    EXPECT_EQ(failureOf<NativeAuthError>(app.session().signUp(email, QStringLiteral("12345"))),
              NativeAuthError(QStringLiteral("Use at least 6 characters for your password.")));
    EXPECT_EQ(app.session().authState(), AuthState::loading());
    EXPECT_TRUE(auth.requests(QStringLiteral("signup")).isEmpty());

    await(app.session().signUp(QStringLiteral("  grace@example.com \n"), password));

    const QList<RecordedRequest> signUps = auth.requests(QStringLiteral("signup"));
    ASSERT_EQ(signUps.size(), 1);
    // The blanks and the line break are gone from the request, and the confirmation state holds
    // the trimmed address too, so the screen names the one the mail was sent to.
    EXPECT_EQ(QJsonDocument::fromJson(signUps[0].body).object().value(u"email").toString(),
              QStringLiteral("grace@example.com"));
    EXPECT_EQ(app.session().authState(), AuthState::confirmationRequired(QStringLiteral("grace@example.com")));

    app.session().returnToSignIn();
    EXPECT_EQ(app.session().authState(), AuthState::signedOut());
    EXPECT_FALSE(app.session().authMessage());
}

// Asking for a reset is not a sign-in step, so the session keeps its state and gets no message
// whether the address is refused or accepted.
TEST_F(AppModelSignInTest, ThePasswordResetChecksAndTrimsTheAddressAndLeavesTheStateAlone)
{
    AppModel &app = makeModel();

    // Something has to follow the @ sign; this address is turned down before a request is made.
    EXPECT_EQ(failureOf<NativeAuthError>(app.session().sendPasswordReset(QStringLiteral("ada@"))),
              NativeAuthError(QStringLiteral("Enter a valid email address.")));
    await(app.session().sendPasswordReset(QStringLiteral(" ada@example.com ")));

    const QList<RecordedRequest> recoveries = auth.requests(QStringLiteral("recover"));
    ASSERT_EQ(recoveries.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(recoveries[0].body).object().value(u"email").toString(), email);
    EXPECT_EQ(app.session().authState(), AuthState::loading());
    EXPECT_FALSE(app.session().authMessage());
}

TEST_F(AppModelSignInTest, AnAuthCallbackThatFailsSignsOutWithItsSentenceWithoutThrowing)
{
    AppModel &app = makeModel();

    // The wait would pass an exception on and fail the test, so reaching the next line shows that
    // the error was turned into state. A callback comes from outside the app, with no caller to
    // catch it.
    await(app.session().handleAuthCallback(QUrl(QStringLiteral("corvane://auth/confirmed?code=unknown"))));

    EXPECT_EQ(app.session().authState(), AuthState::signedOut());
    ASSERT_TRUE(app.session().authMessage());
    EXPECT_FALSE(app.session().authMessage()->isEmpty());
}

// ---- sign-out

class AppModelSignOutTest : public AppModelTest {
protected:
    // Fills the model with what a sign-out has to clear: a profile, workspaces, a repository
    // context and a pending invitation. The assertions at the end make sure there is something to
    // forget.
    void SetUp() override
    {
        serveReadyWorkspace(QStringLiteral("ws-1"));
        servePendingInvitations({invitationJSON(QStringLiteral("inv-1"), QStringLiteral("ws-9"), QStringLiteral("Nine"))});
        makeModel();
        signIn();
        // A second load that passes the invitations by naming a workspace.
        await(model->contextLoad().loadWorkspaceContext(false, QStringLiteral("ws-1")));
        ASSERT_TRUE(model->contextLoad().isContextReady());
        ASSERT_EQ(model->workspaceInvitations().pendingWorkspaceInvitations().size(), 1);
    }

    // The common check after a sign-out, whichever way it came about. It uses EXPECT throughout,
    // so one run lists all traces left behind and not just the first.
    void expectSignedOutWithoutTraces(const AppModel &app)
    {
        EXPECT_EQ(app.session().authState(), AuthState::signedOut());
        EXPECT_FALSE(app.contextLoad().isContextReady());
        EXPECT_FALSE(app.contextLoad().isLoadingWorkspaceContext());
        EXPECT_FALSE(app.userProfile());
        EXPECT_FALSE(app.needsProfile());
        EXPECT_FALSE(app.onboarding().shouldShowOnboarding());
        EXPECT_FALSE(app.contextLoad().workspaceSetupError());
        EXPECT_TRUE(app.workspaceContext().workspaces().isEmpty());
        EXPECT_FALSE(app.workspaceContext().selectedWorkspaceID());
        EXPECT_TRUE(app.repositoryContext().repositories().isEmpty());
        EXPECT_TRUE(app.workspaceInvitations().pendingWorkspaceInvitations().isEmpty());
        EXPECT_FALSE(app.workspaceInvitations().workspaceInvitationError());
        EXPECT_EQ(app.contextLoad().workspaceContextRetry().failureCount(), 0);
        EXPECT_FALSE(app.contextLoad().workspaceContextRetry().retryAt());
        EXPECT_FALSE(app.contextLoad().lastWorkspaceContextLoadedAt());
        EXPECT_FALSE(app.hasCachedAuthenticatedSession());
        // The cache keys carry a suffix after their prefix, so the stored keys are searched by
        // prefix; asking for one exact key could miss another.
        for (const QString &key : memoryDefaults.keys()) {
            EXPECT_FALSE(key.startsWith(WorkspaceContext::cachedWorkspacesKeyPrefix)) << key.toStdString();
            EXPECT_FALSE(key.startsWith(RepositoryContext::cachedRepositoriesKeyPrefix)) << key.toStdString();
        }
    }
};

// Separates what belongs to the user, which goes, from what does not: the zoom stays, and so does
// the time the context was last loaded.
TEST_F(AppModelSignOutTest, ForgetsEverythingOfTheUserButTheirProvisioningAndLoadTimes)
{
    memoryDefaults.setValue(QStringLiteral("corvane.contentZoom"), 1.1);
    // The starting count for the comparison at the end, taken before this test makes a members
    // request of its own.
    const qsizetype membersLoads = countOf("GET", "/api/v1/workspaces/ws-1/members");
    serve("GET", "/api/v1/workspaces/ws-1/members",
          jsonReply(200, QJsonObject{{QStringLiteral("workspace"),
                                      QJsonObject{{QStringLiteral("id"), QStringLiteral("ws-1")},
                                                  {QStringLiteral("name"), QStringLiteral("Acme")}}},
                                     {QStringLiteral("members"), QJsonArray()},
                                     {QStringLiteral("invitations"), QJsonArray()}}));
    await(model->workspaceMembersService()->load(QStringLiteral("ws-1")));

    await(model->signOut());

    expectSignedOutWithoutTraces(*model);
    EXPECT_EQ(memoryDefaults.number(QStringLiteral("corvane.contentZoom")), 1.1);
    // The key is the prefix, the user's ID and the workspace ID joined by a dot, so a kept time is
    // tied to one user and one workspace.
    EXPECT_TRUE(memoryDefaults.value(AppWorkspaceContextLoad::contextLoadedAtKeyPrefix + userID() + QStringLiteral(".ws-1")));
    // The members cache went with the user: the next look asks again.
    await(model->workspaceMembersService()->load(QStringLiteral("ws-1")));
    // One request came before the sign-out and one after it. Had the members stayed cached, the
    // second load would have been answered from memory and the difference would be one.
    EXPECT_EQ(countOf("GET", "/api/v1/workspaces/ws-1/members"), membersLoads + 2);
}

TEST_F(AppModelSignOutTest, ASessionTheBackendEndedSignsOutEverywhereAtOnceSayingSo)
{
    // A lost renewal reply: the backend refuses the next renewal.
    wallClock.advance(auth.tokenLifetime + std::chrono::seconds(60));
    // With the token already past its lifetime, the next request needs a renewal, and refusing
    // that renewal means the session is over.
    auth.refuseRefresh = true;

    // Any read that needs a token would do. The sign-out it leads to may come after the read has
    // returned, hence the wait below.
    await(model->tasksViewModel()->refreshAll(std::nullopt, false, TaskOwnershipFilter::all));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->session().authState() == AuthState::signedOut(); }, 10000));

    expectSignedOutWithoutTraces(*model);
    EXPECT_EQ(model->session().authMessage(), QStringLiteral("Your session has expired. Sign in again."));
    // No request went out with the ended session's token.
    for (const RecordedRequest &request : service.requests()) {
        // Refreshing may send no task request at all or one without the header; a request that
        // still bears the old token is what must not happen.
        if (request.path.startsWith("/api/v1/tasks")) {
            EXPECT_FALSE(request.hasHeader("Authorization")) << request.target.toStdString();
        }
    }
}

// The service refuses the session's token on an ordinary read (a list
// poll, the repositories of a workspace switch) and the backend refuses
// its renewal: the session ends everywhere after that one renewal, saying
// so, and the service's own words for it reach no screen.
TEST_F(AppModelSignOutTest, AReadRefusedWithUnauthorizedEndsTheSessionAfterOneRenewal)
{
    struct Case {
        const char *name;
        QByteArray refusedPath;
        // Neither lambda captures anything. That matters for the first, which is a coroutine:
        // captures would live in the lambda object and not in the coroutine, while the model
        // reference is a parameter.
        std::function<QCoro::Task<void>(AppModel &)> read;
    };
    const QList<Case> cases = {
        {"a list poll", "/api/v1/tasks",
         [](AppModel &app) -> QCoro::Task<void> {
             co_await app.tasksViewModel()->refreshList(std::nullopt, false, TaskOwnershipFilter::all,
                                                        QStringLiteral("tick-1"));
         }},
        {"a workspace switch", "/api/v1/repositories",
         [](AppModel &app) { return app.contextLoad().selectWorkspace(QStringLiteral("ws-1")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Skipped in the first round, where the fixture is still signed in. Later rounds start
        // with the session ended, so renewal is allowed again and the repositories are served
        // before a new sign-in.
        if (model->session().authState() != AuthState::signedIn()) {
            auth.refuseRefresh = false;
            serveRepositories();
            signIn();
            await(model->contextLoad().loadWorkspaceContext(false, QStringLiteral("ws-1")));
        }
        ASSERT_EQ(model->session().authState(), AuthState::signedIn());
        auth.refuseRefresh = true;
        // Set after the sign-in, which would otherwise meet the refusal itself. The text "JWT
        // expired" is the wording that must not reach the user.
        serve("GET", c.refusedPath, errorReplyWithText(401, QStringLiteral("JWT expired"), {}));
        const qsizetype renewals = auth.requests(QStringLiteral("token"), QStringLiteral("refresh_token")).size();
        const qsizetype refusedReads = countOf("GET", c.refusedPath);

        await(c.read(*model));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->session().authState() == AuthState::signedOut(); }, 10000));

        expectSignedOutWithoutTraces(*model);
        EXPECT_EQ(model->session().authMessage(), QStringLiteral("Your session has expired. Sign in again."));
        // One renewal and one read: the refused read is not sent again, and a failed renewal is
        // not tried a second time.
        EXPECT_EQ(auth.requests(QStringLiteral("token"), QStringLiteral("refresh_token")).size() - renewals, 1);
        EXPECT_EQ(countOf("GET", c.refusedPath) - refusedReads, 1);
        // The reason belongs to the session alone. A list or repository error shown beside it
        // would tell the user the same thing twice in other words.
        EXPECT_FALSE(model->tasksViewModel()->errorMessage());
        EXPECT_FALSE(model->repositoryContext().errorMessage());
    }
}

// With the backend failing, the remote sign-out cannot succeed. The local session must be gone all
// the same, and the caller still learns of the failure.
TEST_F(AppModelSignOutTest, AFailedServiceSignOutStillCleansUpAndThenThrows)
{
    auth.outage = 503;

    bool threw = false;
    try {
        await(model->signOut());
    } catch (const std::exception &) {
        threw = true;
    }
    EXPECT_TRUE(threw);

    expectSignedOutWithoutTraces(*model);
    // Asks the provider directly, so the session is known to be gone from storage and not merely
    // hidden by the model's state.
    EXPECT_FALSE(await(model->sessionProvider()->hasSession()));
}

TEST_F(AppModelSignOutTest, ASessionLeftInTheKeychainIsCleanedUpLocallyAndTold)
{
    // Removal fails in one keychain location, so the saved session stays there although the user
    // asked to sign out.
    keychain->failCalls(InMemoryKeychainStore::Call::remove, KeychainStatus::interactionNotAllowed,
                        KeychainLocation::dataProtection);

    const std::optional<NativeAuthError> error = failureOf<NativeAuthError>(model->signOut());

    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), SessionProvider::sessionLeftInKeychainMessage);
    expectSignedOutWithoutTraces(*model);
    // The sign-in screen that replaces settings shows it, and so does the next start.
    EXPECT_EQ(model->session().authMessage(), SessionProvider::sessionLeftInKeychainMessage);
    // A new model over the same keychain still holds the leftover item. It must not sign in with
    // it, and it repeats the message because the item is still there.
    AppModel &restarted = makeModel();
    await(restarted.start());
    EXPECT_EQ(restarted.session().authState(), AuthState::signedOut());
    EXPECT_EQ(restarted.session().authMessage(), SessionProvider::sessionLeftInKeychainMessage);
}

// Stops a context load in the middle of its retry pause, signs out, then lets it continue. The
// load has to notice that its user is gone and end without changing state or storage.
TEST_F(AppModelSignOutTest, ALoadThatEndsAfterTheSignOutWritesNothing)
{
    const qsizetype listLoads = countOf("GET", "/api/v1/workspaces");
    // One refusal sends the load into its retry pause, and the hold keeps it there. Waiting for
    // one sleeper makes sure the load has got that far before the sign-out.
    serveOnce("GET", "/api/account/profile", errorReply(503));
    sleeps.hold();
    auto load = model->contextLoad().loadWorkspaceContext(false, QStringLiteral("ws-1"));
    ASSERT_TRUE(eventually([&] { return sleeps.waitingCount() == 1; }));

    await(model->signOut());
    // The spy and the key list are taken after the sign-out, so the sign-out's own changes do not
    // count and later ones stand out.
    QSignalSpy changes(&model->session(), &AppSession::authStateChanged);
    const QStringList keysAtSignOut = memoryDefaults.keys();
    sleeps.release();
    // The load is awaited to its end before anything is checked; otherwise the checks could pass
    // simply because it had not run yet.
    await(std::move(load));

    expectSignedOutWithoutTraces(*model);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(memoryDefaults.keys(), keysAtSignOut);
    // No further workspace list was read, so the load gave up after its pause and did not carry on
    // to the next request.
    EXPECT_EQ(countOf("GET", "/api/v1/workspaces"), listLoads);
}

// With no workspace and no invitation, the load has to create a first workspace. The sign-out
// falls between a refused attempt and the successful one after it.
TEST_F(AppModelSignOutTest, ABootstrapThatEndsAfterTheSignOutMarksNobodyProvisioned)
{
    serveWorkspaces({});
    servePendingInvitations();
    // The one-time refusal is used up first and the standing answer serves the next try, so the
    // creation succeeds after the user has signed out.
    serveOnce("POST", "/api/onboarding/bootstrap", errorReply(503));
    serve("POST", "/api/onboarding/bootstrap",
          jsonReply(200, QJsonObject{{QStringLiteral("workspace"), QJsonObject{{QStringLiteral("id"), QStringLiteral("ws-new")}}}}));
    sleeps.hold();
    auto load = model->contextLoad().loadWorkspaceContext(false);
    ASSERT_TRUE(eventually([&] { return sleeps.waitingCount() == 1; }));

    await(model->signOut());
    sleeps.release();
    await(std::move(load));

    // The request is in fact sent a second time after the sign-out, unlike the profile load above.
    // What must not follow from its success is the mark that this user has been provisioned.
    EXPECT_EQ(countOf("POST", "/api/onboarding/bootstrap"), 2);
    EXPECT_FALSE(memoryDefaults.value(AppWorkspaceContextLoad::initialWorkspaceProvisionedKeyPrefix + userID()));
    expectSignedOutWithoutTraces(*model);
}

} // namespace
