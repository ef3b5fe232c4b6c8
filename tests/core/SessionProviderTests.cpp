/*
 * Drives the session provider through sign-in, restore, renewal, callback links and sign-out
 * against a fake backend, an in-memory keychain and a clock moved by hand. A restart of the app is
 * a second provider on the same keychain and defaults, so only what was stored survives it. The
 * renewal tests sign in, advance the clock, set a fault, ask for a token or a restore, and then
 * compare the answer with the keychain and the recorded requests. Keychain, backend and clock are
 * shared within a test, so looped cases have to undo what would disturb the next one.
 */
#include "core/APIClient.h"
#include "core/AuthError.h"
#include "core/DataProtectionKeychainStorage.h"
#include "core/NativeAuth.h"
#include "core/SessionProvider.h"
#include "platform/testing/CapturingLog.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/Await.h"
#include "support/FakeAuthBackend.h"
#include "support/KeychainTesting.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

const QString performance = QStringLiteral("performance");
const QString email = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("correct horse battery");


// Lets a sign-up, whose task yields a value, stand in a table of tasks that yield none. An
// exception still passes through the co_await. The task is taken by value so that it lives as long
// as this coroutine does.
template <typename T>
QCoro::Task<void> ignoringResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// Full decoding is needed to compare addresses: otherwise characters of a redirect_to value could
// stay percent-encoded and not match the plain text.
QString queryItem(const QUrl &url, const QString &key)
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

// A body that is no JSON object gives an empty object, so a member that was not sent reads as an
// empty string and fails at the comparison that wanted it.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The caller includes the question mark in the query.
QUrl callbackLink(const QString &query)
{
    return QUrl(QStringLiteral("corvane://auth/confirmed") + query);
}

// Providers are made inside the test bodies and refer to the network, browser and defaults held
// here, so they are destroyed before these members are.
class SessionProviderTest : public ::testing::Test {
protected:
    // The members are read when a provider is made. A test that wants another interval or lifetime
    // has to set it before calling makeProvider; a later change does not reach a provider that
    // already exists.
    AuthClientSettings settings() const
    {
        return AuthClientSettings{.now = clock.wallClock(),
                                  .timeout = 5s,
                                  .autoRefreshInterval = autoRefreshInterval,
                                  .browserFlowLifetime = browserFlowLifetime};
    }

    // Each provider gets the same keychain, defaults, browser and network, which is what makes a
    // further call behave like a restart. An address can be given to reach a port that refuses
    // connections, and a key to test what may go into a header.
    std::unique_ptr<SessionProvider> makeProvider(std::optional<QUrl> url = std::nullopt,
                                                  QString publishableKey = FakeAuthBackend::publishableKey)
    {
        return std::make_unique<SessionProvider>(
            SupabaseConfiguration::fromURL(url.value_or(backend.url()), publishableKey), keychain, defaults, browser,
            &network, settings());
    }

    // Names the service and account with the client's own constants, so the tests look at the very
    // item the client reads and writes.
    KeychainItem sessionItem() const
    {
        return KeychainItem{.service = DataProtectionKeychainStorage::defaultService,
                            .account = AuthClient::defaultStorageKey};
    }
    // The pending flow is kept in an item beside the session. It has to outlast the process,
    // because a mailed link may be opened after a restart.
    KeychainItem codeVerifierItem() const
    {
        return KeychainItem{.service = DataProtectionKeychainStorage::defaultService,
                            .account = AuthClient::defaultStorageKey + QStringLiteral("-code-verifier")};
    }
    // No item gives nullopt, while an item without the key gives an empty string. A comparison
    // with nullopt therefore means that the stored session is gone, and not just that one member
    // is absent.
    std::optional<QString> storedToken(const QString &key) const
    {
        const std::optional<QByteArray> stored = keychain->value(sessionItem());
        if (!stored)
            return std::nullopt;
        return QJsonDocument::fromJson(*stored).object().value(key).toString();
    }
    std::optional<QString> storedAccessToken() const { return storedToken(QStringLiteral("access_token")); }

    // A provider signed in with the backend's default token lifetime.
    std::unique_ptr<SessionProvider> signedInProvider()
    {
        // The user is added once, so looped tests can call this for every case and sign the same
        // user in again.
        if (!userId)
            userId = backend.addUser(email, password);
        auto provider = makeProvider();
        await(provider->signIn(email, password));
        return provider;
    }

    // Passes no trace, which keeps these helper calls out of the captured session checks.
    QString accessTokenOf(SessionProvider &provider) { return await(provider.accessToken(std::nullopt)).value_or(QString()); }

    // Counts the renewals that arrived at the backend, including those it refused. Tests that sign
    // in more than once compare differences and not totals.
    qsizetype refreshCount() const { return backend.requests(QStringLiteral("token"), QStringLiteral("refresh_token")).size(); }

    // An hour keeps the background upkeep out of the way, so a renewal seen in a test was caused
    // by the call under test. The upkeep test shortens it to 10 ms.
    std::chrono::milliseconds autoRefreshInterval = 1h;
    std::chrono::milliseconds browserFlowLifetime = 10min;
    // Declared before the backend, whose initialiser uses it. Client and backend share this clock,
    // so they agree on when a token has expired.
    ManualWallClock clock;
    FakeAuthBackend backend{clock};
    std::shared_ptr<InMemoryKeychainStore> keychain = std::make_shared<InMemoryKeychainStore>();
    InMemoryUserDefaults defaults;
    RecordingUrlOpener browser;
    QNetworkAccessManager network;
    ScopedLogCapture capture;
    std::optional<QUuid> userId;
};

TEST_F(SessionProviderTest, SignInStoresTheSessionAndANewProviderRestoresIt)
{
    auto first = signedInProvider();

    // value(0) gives an empty request when none was recorded, so an absent sign-in fails the
    // comparisons below without reading past the list.
    const RecordedRequest signIn = backend.requests(QStringLiteral("token"), QStringLiteral("password")).value(0);
    EXPECT_EQ(signIn.header("apikey"), FakeAuthBackend::publishableKey.toUtf8());
    EXPECT_EQ(bodyOf(signIn).value(QStringLiteral("email")).toString(), email);
    EXPECT_TRUE(await(first->hasSession()));
    // The provider gives the id in upper case and without braces, whatever form the backend uses.
    EXPECT_EQ(await(first->currentUserId()), userId->toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(await(first->currentUserEmail()), email);
    const QString token = accessTokenOf(*first);
    EXPECT_EQ(storedAccessToken(), token);
    EXPECT_TRUE(first->authClient().isAutoRefreshing());

    auto second = makeProvider();
    // Nothing is known before the restore, whatever the keychain holds.
    EXPECT_EQ(await(second->currentUserId()), std::nullopt);
    EXPECT_EQ(await(second->currentUserEmail()), std::nullopt);
    // Taken after the sign-in and before the restore, so that equality afterwards shows the
    // restore was served from the keychain alone while the token was still fresh.
    const int requestsBefore = backend.service().requestCount();

    EXPECT_EQ(await(second->restoreSession()), SessionRestoreResult::authenticated);

    EXPECT_EQ(accessTokenOf(*second), token);
    EXPECT_EQ(await(second->currentUserEmail()), email);
    EXPECT_EQ(backend.service().requestCount(), requestsBefore);
    // Without a trace the token check writes no record.
    EXPECT_TRUE(capture->messages(performance, QStringLiteral("auth-session-check")).isEmpty());
}

TEST_F(SessionProviderTest, ServesATokenWith31SecondsLeftAndRefreshesOneWith29First)
{
    // The two rows enclose the limit for an early renewal. With 31 s left the token in memory is
    // served; with 29 s left it is renewed before the call returns, although it has not expired
    // yet.
    const struct {
        int secondsLeft;
        bool refreshed;
        QString record;
    } cases[] = {
        {31, false, QStringLiteral("auth-session-check trace=tick-1 source=cached-session refreshExpected=false tokenChanged=false")},
        {29, true, QStringLiteral("auth-session-check trace=tick-1 source=sdk-session refreshExpected=true tokenChanged=true")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.secondsLeft);
        auto provider = signedInProvider();
        const QString signedInToken = *storedAccessToken();
        // Leaves exactly the wanted rest: the lifetime minus 29 s has passed, so 29 s remain.
        clock.advance(backend.tokenLifetime - std::chrono::seconds(c.secondsLeft));
        const qsizetype refreshesBefore = refreshCount();
        // The sign-in and the previous row may have logged, and exactly one record is expected
        // below.
        capture->clear();

        const std::optional<QString> token = await(provider->accessToken(QStringLiteral("tick-1")));

        EXPECT_EQ(refreshCount() - refreshesBefore, c.refreshed ? 1 : 0);
        EXPECT_EQ(token != signedInToken, c.refreshed);
        // The token handed out has to be the stored one in both rows, so a renewed session is
        // written before the caller gets its token.
        EXPECT_EQ(storedAccessToken(), token);
        const QStringList records = capture->messages(performance, QStringLiteral("auth-session-check"));
        ASSERT_EQ(records.size(), 1);
        EXPECT_THAT(records.first().toStdString(), ::testing::StartsWith(c.record.toStdString() + " durationMs="));
        // Empties the keychain for the next row.
        await(provider->signOut());
    }
}

TEST_F(SessionProviderTest, ServesAFreshStoredSessionWithoutAnyRequest)
{
    const QUuid id = backend.addUser(email, password);
    // The session is issued directly and put into the keychain by hand, without a sign-in request,
    // so the request count stays at zero unless the provider itself sends something.
    const QJsonObject issued = backend.issueSession(id, 3600s);
    keychain->setValue(sessionItem(), QJsonDocument(issued).toJson());
    auto provider = makeProvider();

    const std::optional<QString> token = await(provider->accessToken(QStringLiteral("tick-2")));

    EXPECT_EQ(token, issued.value(QStringLiteral("access_token")).toString());
    EXPECT_EQ(backend.service().requestCount(), 0);
    EXPECT_TRUE(await(provider->hasSession()));
    const QStringList records = capture->messages(performance, QStringLiteral("auth-session-check"));
    ASSERT_EQ(records.size(), 1);
    // The token counts as changed although it came from storage unaltered, because this provider
    // held none in memory before.
    EXPECT_THAT(records.first().toStdString(),
                HasSubstr("source=current-session-storage refreshExpected=false tokenChanged=true"));
}

TEST_F(SessionProviderTest, ConcurrentTokenRequestsDuringARefreshShareIt)
{
    auto provider = signedInProvider();
    // With 10 s left, each of the three calls on its own would ask for a renewal. The delay keeps
    // the first one under way while the others begin.
    clock.advance(backend.tokenLifetime - 10s);
    backend.refreshDelay = 150ms;

    // A QCoro task runs up to its first suspension when it is called, so all three are started
    // before the first is awaited. Awaiting each in turn would test nothing about sharing.
    auto first = provider->accessToken(std::nullopt);
    auto second = provider->accessToken(QStringLiteral("tick-3"));
    auto third = provider->accessToken(std::nullopt);
    const std::optional<QString> a = await(std::move(first));
    const std::optional<QString> b = await(std::move(second));
    const std::optional<QString> c = await(std::move(third));

    EXPECT_EQ(refreshCount(), 1);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(b, a);
    EXPECT_EQ(c, a);
    EXPECT_EQ(storedAccessToken(), a);
}

enum class Fault { serverError, connectionDropped, connectionRefused, keychainLocked };

// None of these failures says that the session is invalid, so the restore must not report the user
// as signed out or delete anything. Treating them as a refusal would cost users their session
// whenever the network is down.
TEST_F(SessionProviderTest, AnUnreachableBackendOrKeychainGivesIndeterminateAndKeepsTheStoredSession)
{
    const struct {
        const char *name;
        Fault fault;
    } cases[] = {
        {"server error", Fault::serverError},
        {"connection dropped", Fault::connectionDropped},
        {"connection refused", Fault::connectionRefused},
        {"keychain locked", Fault::keychainLocked},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The provider is dropped at once; only the session it leaves in the keychain is wanted.
        signedInProvider();
        const std::optional<QByteArray> stored = keychain->value(sessionItem());
        // Expired, so the restore must renew it with the backend.
        clock.advance(backend.tokenLifetime + 60s);
        std::optional<QUrl> address;
        // An outage of 503 makes the backend answer with that status, while 0 makes it drop the
        // connection. The refused connection needs another address instead, and the keychain fault
        // concerns reads only.
        switch (c.fault) {
        case Fault::serverError:
            backend.outage = 503;
            break;
        case Fault::connectionDropped:
            backend.outage = 0;
            break;
        case Fault::connectionRefused:
            address = FakeService::refusingURL();
            break;
        case Fault::keychainLocked:
            keychain->failCalls(InMemoryKeychainStore::Call::read, KeychainStatus::interactionNotAllowed);
            break;
        }
        auto restarted = makeProvider(address);

        EXPECT_EQ(await(restarted->restoreSession()), SessionRestoreResult::indeterminate);

        EXPECT_FALSE(await(restarted->isAuthenticated()));
        EXPECT_EQ(await(restarted->accessToken(std::nullopt)), std::nullopt);
        // The fake keychain is inspected directly, which works even while reads by the provider
        // fail. The bytes must be the same as before, so a partial rewrite would be noticed too.
        EXPECT_EQ(keychain->value(sessionItem()), stored);

        // The faults stay in force until they are lifted. A new provider then shows that the kept
        // session is still good for a renewal.
        backend.outage.reset();
        keychain->failCalls(InMemoryKeychainStore::Call::read, std::nullopt);
        auto recovered = makeProvider();
        EXPECT_EQ(await(recovered->restoreSession()), SessionRestoreResult::authenticated);
        // Signs out so that the next row begins with an empty keychain.
        await(recovered->signOut());
    }
}

TEST_F(SessionProviderTest, AMissingOrRefusedSessionIsUnauthenticated)
{
    auto nothingStored = makeProvider();
    EXPECT_EQ(await(nothingStored->restoreSession()), SessionRestoreResult::unauthenticated);
    // With nothing stored there is nothing to renew, so the answer is given without asking the
    // backend.
    EXPECT_EQ(backend.service().requestCount(), 0);

    auto provider = signedInProvider();
    clock.advance(backend.tokenLifetime + 60s);
    // In contrast to an outage, a refusal is an answer about the session itself. It ends the
    // session in memory and removes the stored item.
    backend.refuseRefresh = true;

    EXPECT_EQ(await(provider->restoreSession()), SessionRestoreResult::unauthenticated);

    EXPECT_FALSE(await(provider->hasSession()));
    EXPECT_EQ(keychain->value(sessionItem()), std::nullopt);
}

TEST_F(SessionProviderTest, ATokenRequestThatCannotRenewGivesTheCachedTokenOrNone)
{
    auto provider = signedInProvider();
    const QString expired = *storedAccessToken();
    clock.advance(backend.tokenLifetime + 60s);
    // The backend drops the connection, so the renewal fails without a verdict on the session.
    backend.outage = 0;

    // The expired token is handed out all the same: the provider cannot tell whether the session
    // has ended, and leaves the decision to the service that receives the token.
    EXPECT_EQ(await(provider->accessToken(QStringLiteral("tick-4"))), expired);
    const QStringList records = capture->messages(performance, QStringLiteral("auth-session-check"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_THAT(records.first().toStdString(), HasSubstr("source=sdk-session-error refreshExpected=true tokenChanged=false"));

    // This provider has nothing in memory and cannot read the keychain, so there is no token to
    // fall back on and the caller gets none.
    auto empty = makeProvider(FakeService::refusingURL());
    keychain->failCalls(InMemoryKeychainStore::Call::read, KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(await(empty->accessToken(std::nullopt)), std::nullopt);
}

TEST_F(SessionProviderTest, ARenewalTheBackendRefusesEndsTheSessionAndItsTokenIsNeverSentAgain)
{
    // The reply to a renewal was lost, so the next one shows a used token.
    auto provider = signedInProvider();
    clock.advance(backend.tokenLifetime + 60s);
    backend.refuseRefresh = true;
    // Connected before the request, since the signal is sent while the token is being asked for.
    QSignalSpy ended(&provider->authClient(), &AuthClient::sessionEnded);

    // The same expired token would be returned during an outage. After a refusal it is withheld.
    EXPECT_EQ(await(provider->accessToken(std::nullopt)), std::nullopt);

    EXPECT_EQ(ended.size(), 1);
    EXPECT_FALSE(await(provider->hasSession()));
    EXPECT_FALSE(provider->authClient().isAutoRefreshing());
    EXPECT_EQ(storedAccessToken(), std::nullopt);
    // Asked again, it neither renews nor hands out the old token.
    const qsizetype refreshes = refreshCount();
    // The ended session is gone from memory and keychain, so the second call has no refresh token
    // to try and the count stays where it was.
    EXPECT_EQ(await(provider->accessToken(std::nullopt)), std::nullopt);
    EXPECT_EQ(refreshCount(), refreshes);
}

TEST_F(SessionProviderTest, SignUpWithConfirmationRequiredCachesNothingUntilTheLinkReturns)
{
    // The sign-up succeeds but gives no session until the address is confirmed.
    backend.requireConfirmation = true;
    auto provider = makeProvider();

    EXPECT_EQ(await(provider->signUp(email, password)), AuthSignUpResult::confirmationRequired);

    EXPECT_FALSE(await(provider->hasSession()));
    EXPECT_EQ(keychain->value(sessionItem()), std::nullopt);
    EXPECT_FALSE(provider->authClient().isAutoRefreshing());
    const RecordedRequest signUp = backend.requests(QStringLiteral("signup")).value(0);
    // The sign-up sends only the challenge. The verifier stays in the keychain and is first sent
    // with the code exchange, which ties the mailed link to this installation.
    EXPECT_EQ(bodyOf(signUp).value(QStringLiteral("code_challenge_method")).toString(), u"s256");
    ASSERT_EQ(backend.mails().size(), 1);
    EXPECT_EQ(backend.mails().first().redirectTo, u"corvane://auth/confirmed");

    // The user opens the mail after a restart of the app.
    provider.reset();
    auto restarted = makeProvider();
    // The new provider never saw the sign-up and can finish it only with the verifier read from
    // the keychain.
    const QUrl link = callbackLink(QStringLiteral("?code=") + *backend.mailedCode(email));
    await(restarted->handleAuthCallback(link));

    EXPECT_TRUE(await(restarted->hasSession()));
    EXPECT_EQ(await(restarted->currentUserEmail()), email);
    EXPECT_TRUE(restarted->authClient().isAutoRefreshing());
    const RecordedRequest exchange = backend.requests(QStringLiteral("token"), QStringLiteral("pkce")).value(0);
    // The verifier cannot be compared directly with what the sign-up sent. Hashing it again must
    // give the challenge from then, which shows that both requests belong to one flow.
    EXPECT_EQ(pkceChallenge(bodyOf(exchange).value(QStringLiteral("code_verifier")).toString()),
              bodyOf(signUp).value(QStringLiteral("code_challenge")).toString());
    // The verifier is good for a single exchange and is removed once the session exists.
    EXPECT_EQ(keychain->value(codeVerifierItem()), std::nullopt);

    // The flow is over: the same link again makes nothing and asks nothing.
    EXPECT_TRUE(failureOf<AuthError>(restarted->handleAuthCallback(link)).has_value());
    // Still one exchange: the second use of the link is refused by the app before the backend is
    // asked.
    EXPECT_EQ(backend.requests(QStringLiteral("token"), QStringLiteral("pkce")).size(), 1);
}

TEST_F(SessionProviderTest, SignUpWithoutConfirmationSignsIn)
{
    // The backend confirms new accounts at once by default, so the sign-up answer already carries
    // a session, which is stored and kept up as after a sign-in.
    auto provider = makeProvider();

    EXPECT_EQ(await(provider->signUp(email, password)), AuthSignUpResult::authenticated);

    EXPECT_TRUE(await(provider->hasSession()));
    EXPECT_TRUE(storedAccessToken().has_value());
    EXPECT_TRUE(provider->authClient().isAutoRefreshing());
}

TEST_F(SessionProviderTest, ConfirmationAndPasswordMailsReturnToTheAppAndTheResetLinkSignsIn)
{
    backend.requireConfirmation = true;
    auto provider = makeProvider();
    await(provider->signUp(email, password));

    await(provider->resendConfirmation(email));
    // The reset comes last on purpose. It starts a flow of its own, and the link opened at the end
    // belongs to that one.
    await(provider->sendPasswordReset(email));

    for (const QString &endpoint : {QStringLiteral("resend"), QStringLiteral("recover")}) {
        SCOPED_TRACE(endpoint.toStdString());
        const RecordedRequest request = backend.requests(endpoint).value(0);
        EXPECT_EQ(bodyOf(request).value(QStringLiteral("email")).toString(), email);
        // The return address travels in the query of the request and not in its body, so it is
        // read from there.
        EXPECT_EQ(QUrlQuery(QString::fromUtf8(request.query.value_or(QByteArray())))
                      .queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
                  u"corvane://auth/confirmed");
    }
    EXPECT_FALSE(await(provider->hasSession()));
    // One mail each for the sign-up, the resend and the reset.
    ASSERT_EQ(backend.mails().size(), 3);
    EXPECT_EQ(backend.mails().last().type, u"recovery");

    // The newest flow is the reset's: its link signs the user in.
    await(provider->handleAuthCallback(callbackLink(QStringLiteral("?code=") + backend.mails().last().code)));
    EXPECT_TRUE(await(provider->hasSession()));
}

TEST_F(SessionProviderTest, GitHubSignInOpensTheAuthorizeAddressAndEndsWithTheCallbackLink)
{
    auto provider = makeProvider();

    // The call runs until it waits for the callback, so the browser has been given its address by
    // the time it returns. The task is kept and not awaited here, because it ends only once the
    // link has come back.
    auto signIn = provider->signInWithGitHub();

    ASSERT_EQ(browser.urls.size(), 1);
    const QUrl authorize = browser.urls.first();
    EXPECT_EQ(authorize.path(), u"/auth/v1/authorize");
    EXPECT_EQ(queryItem(authorize, QStringLiteral("provider")), u"github");
    EXPECT_EQ(queryItem(authorize, QStringLiteral("redirect_to")), u"corvane://auth/confirmed");
    EXPECT_EQ(queryItem(authorize, QStringLiteral("scopes")), u"read:user user:email");
    EXPECT_EQ(queryItem(authorize, QStringLiteral("code_challenge_method")), u"s256");
    EXPECT_FALSE(await(provider->hasSession()));

    // Plays the part of the user who approves the request in the browser, and gives the code that
    // the link would carry.
    const std::optional<QString> code = backend.authorize(authorize);
    ASSERT_TRUE(code.has_value());
    // The link has to be handled before the sign-in is awaited. The other way round, the wait
    // would last until the flow expired.
    await(provider->handleAuthCallback(callbackLink(QStringLiteral("?code=") + *code)));
    EXPECT_NO_THROW(await(std::move(signIn)));

    EXPECT_TRUE(await(provider->hasSession()));
    EXPECT_EQ(await(provider->currentUserEmail()), u"octocat@example.com");
    EXPECT_TRUE(storedAccessToken().has_value());
}

TEST_F(SessionProviderTest, RefusesCallbackLinksThatNoPendingFlowOfThisAppAsksFor)
{
    // The address, the presence of a code and a pending flow are checked in the app, so those rows
    // cause no exchange. A link with tokens in its fragment is refused although it looks like a
    // finished session, since accepting it would sign the user in to whatever account the link's
    // maker chose. Only the last row is well formed, and there the backend decides.
    const struct {
        const char *name;
        bool flowPending;
        QString link;
        bool reachesBackend; // only a well-formed code for a pending flow is tried
    } cases[] = {
        {"a code while no flow is pending", false, QStringLiteral("corvane://auth/confirmed?code=guessed"), false},
        {"another address", true, QStringLiteral("corvane://billing/confirmed?code=guessed"), false},
        {"another scheme", true, QStringLiteral("https://auth/confirmed?code=guessed"), false},
        {"no code", true, QStringLiteral("corvane://auth/confirmed"), false},
        {"tokens instead of a code", true,
         QStringLiteral("corvane://auth/confirmed#access_token=forged&refresh_token=forged&expires_in=3600"), false},
        {"a code the backend never issued", true, QStringLiteral("corvane://auth/confirmed?code=forged"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto provider = makeProvider();
        browser.urls.clear();
        std::optional<QCoro::Task<void>> signIn;
        // The sign-in starts only in the rows that need a pending flow. The optional holds its
        // task, so it is still waiting when the link arrives.
        if (c.flowPending)
            signIn.emplace(provider->signInWithGitHub());
        // Earlier rows complete a real sign-in and so leave exchanges behind; only the difference
        // counts.
        const qsizetype exchangesBefore = backend.requests(QStringLiteral("token"), QStringLiteral("pkce")).size();

        EXPECT_TRUE(failureOf<AuthError>(provider->handleAuthCallback(QUrl(c.link))).has_value());

        EXPECT_FALSE(await(provider->hasSession()));
        EXPECT_EQ(keychain->value(sessionItem()), std::nullopt);
        EXPECT_EQ(backend.requests(QStringLiteral("token"), QStringLiteral("pkce")).size() - exchangesBefore,
                  c.reachesBackend ? 1 : 0);
        // A failed link must not use up the pending flow, or opening any such link would be enough
        // to break a sign-in under way.
        if (signIn) {
            // The forged link left the real sign-in waiting: its own link completes it.
            const std::optional<QString> code = backend.authorize(browser.urls.value(0));
            ASSERT_TRUE(code.has_value());
            await(provider->handleAuthCallback(callbackLink(QStringLiteral("?code=") + *code)));
            await(std::move(*signIn));
            EXPECT_TRUE(await(provider->hasSession()));
            await(provider->signOut());
        }
    }
}

TEST_F(SessionProviderTest, AGitHubSignInThatEndsWithoutItsLinkIsOverForGood)
{
    // Set before the providers are made, and used for every row. The cancelled, denied and
    // browserless flows end on their own account, and the expired one ends by waiting out these 50
    // ms.
    browserFlowLifetime = 50ms;
    enum class Ending { cancelled, deniedByTheProvider, noBrowser, expired };
    const struct {
        const char *name;
        Ending ending;
        QString sentence;
    } cases[] = {
        {"cancelled", Ending::cancelled, QStringLiteral("GitHub sign-in was cancelled. Try again when you are ready.")},
        {"denied by the provider", Ending::deniedByTheProvider,
         QStringLiteral("GitHub sign-in was cancelled. Try again when you are ready.")},
        {"no browser", Ending::noBrowser, QStringLiteral("GitHub sign-in could not be completed. Start again to continue.")},
        {"expired", Ending::expired,
         QStringLiteral("This GitHub sign-in session expired or is invalid. Start again to continue.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto provider = makeProvider();
        browser.urls.clear();
        // A false result means that no browser could be opened, which must end the sign-in and not
        // leave it waiting.
        browser.result = c.ending != Ending::noBrowser;
        const CancellationToken cancellation = CancellationToken::create();

        auto signIn = provider->signInWithGitHub(cancellation);
        // The provider's denial arrives as a callback link with an error in place of a code.
        // Handling it throws to the caller of the link and ends the waiting sign-in too. The last
        // two endings need no action here.
        switch (c.ending) {
        case Ending::cancelled:
            cancellation.cancel();
            break;
        case Ending::deniedByTheProvider:
            EXPECT_TRUE(failureOf<AuthError>(provider->handleAuthCallback(callbackLink(
                                                 QStringLiteral("?error=access_denied&error_description=The+user+denied+the+request"))))
                            .has_value());
            break;
        case Ending::noBrowser:
        case Ending::expired:
            break;
        }
        // Any exception is kept, because the endings may throw different types and only the
        // sentence made from them matters.
        std::exception_ptr failure;
        try {
            await(std::move(signIn));
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(NativeAuthMessageMapper::message(failure, NativeAuthOperation::githubOAuth), c.sentence);

        // A late link for the ended flow makes no session.
        if (const std::optional<QString> code = backend.authorize(browser.urls.value(0))) {
            EXPECT_TRUE(failureOf<AuthError>(provider->handleAuthCallback(callbackLink(QStringLiteral("?code=") + *code)))
                            .has_value());
        }
        EXPECT_FALSE(await(provider->hasSession()));
        // Without the verifier no later code could be exchanged, not even by another provider
        // after a restart.
        EXPECT_EQ(keychain->value(codeVerifierItem()), std::nullopt);
    }
    EXPECT_TRUE(backend.requests(QStringLiteral("token"), QStringLiteral("pkce")).isEmpty());
}

TEST_F(SessionProviderTest, SignOutClearsTheLocalStateAlsoWithTheBackendDown)
{
    // Failing to reach the backend must not keep a user signed in on this machine. The sign-out
    // reports the failure but clears the session, the workspace and the keychain first or
    // regardless.
    const struct {
        const char *name;
        std::optional<int> outage;
    } cases[] = {
        {"backend up", std::nullopt},
        {"backend in trouble", 503},
        {"backend unreachable", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto provider = signedInProvider();
        const QString token = *storedAccessToken();
        // Stored to show that the workspace is forgotten together with the session.
        await(provider->setWorkspaceId(QStringLiteral("ws-1")));
        backend.outage = c.outage;

        std::exception_ptr failure;
        try {
            await(provider->signOut());
        } catch (...) {
            failure = std::current_exception();
        }

        // The exception and the outage go together: with the backend up the sign-out is silent,
        // and with either fault the caller is told.
        EXPECT_EQ(failure != nullptr, c.outage.has_value());
        EXPECT_FALSE(await(provider->hasSession()));
        EXPECT_EQ(await(provider->workspaceId()), std::nullopt);
        EXPECT_FALSE(provider->authClient().isAutoRefreshing());
        EXPECT_TRUE(keychain->items().isEmpty());
        // Lifted before the restore, so that its answer cannot be blamed on the outage.
        backend.outage.reset();
        EXPECT_EQ(await(makeProvider()->restoreSession()), SessionRestoreResult::unauthenticated);
        if (!c.outage) {
            const RecordedRequest logout = backend.requests(QStringLiteral("logout")).last();
            // The local scope ends this session only and leaves the user's sessions on other
            // devices alone. The token is the one read before the sign-out, since nothing is
            // stored any more.
            EXPECT_EQ(logout.query, QByteArrayLiteral("scope=local"));
            EXPECT_EQ(logout.header("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
            EXPECT_FALSE(backend.isSignedIn(token));
        }
    }
}

TEST_F(SessionProviderTest, ARenewalOrRestoreStillAwaitingTheBackendWritesNothingBackAfterSignOut)
{
    auto provider = signedInProvider();
    clock.advance(backend.tokenLifetime + 60s);
    // Long enough for the sign-out to overtake the renewal while the backend is still holding its
    // answer.
    backend.refreshDelay = 200ms;

    auto tokenRequest = provider->accessToken(std::nullopt);
    // The restore joins the renewal started by the token request, which is why a single refresh is
    // counted below.
    auto restore = provider->restoreSession();
    // Waits until the renewal has arrived at the backend. Otherwise the sign-out could come first
    // and the test would pass without the two ever overlapping.
    ASSERT_TRUE(backend.service().waitForRequests(backend.service().requestCount() + 1));
    await(provider->signOut());
    const std::optional<QString> token = await(std::move(tokenRequest));
    const SessionRestoreResult restored = await(std::move(restore));

    EXPECT_EQ(refreshCount(), 1); // the renewal did reach the backend, and answered
    // The backend did issue new tokens, but they belong to a session that has ended meanwhile.
    // Storing them would sign the user in again behind their back.
    EXPECT_EQ(token, std::nullopt);
    EXPECT_EQ(restored, SessionRestoreResult::unauthenticated);
    EXPECT_FALSE(await(provider->hasSession()));
    EXPECT_TRUE(keychain->items().isEmpty());
    // A provider made afterwards looks at the keychain afresh and shows that nothing was written
    // late.
    backend.refreshDelay = 0ms;
    EXPECT_EQ(await(makeProvider()->restoreSession()), SessionRestoreResult::unauthenticated);
}

TEST_F(SessionProviderTest, TheUpkeepRenewsASessionNearItsEndUntilSignOut)
{
    // Set before signing in, because the provider takes the interval when it is made.
    autoRefreshInterval = 10ms;
    auto provider = signedInProvider();
    const QString signedInToken = *storedAccessToken();

    // A token request with 60 s left would be served from memory, and this test makes none, so the
    // renewal can only come from the upkeep.
    clock.advance(backend.tokenLifetime - 60s);

    // The wait runs the event loop, which the upkeep's timer and the network reply need, and gives
    // up after five seconds.
    EXPECT_TRUE(QTest::qWaitFor([this] { return refreshCount() == 1; }, 5000));
    // The request is counted before its answer has been stored, so the changed token needs a wait
    // of its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedAccessToken() != signedInToken; }, 5000));
    await(provider->signOut());
    EXPECT_FALSE(provider->authClient().isAutoRefreshing());
}

TEST_F(SessionProviderTest, ASessionTheKeychainCannotKeepLastsThisRunAndSaysWhy)
{
    // Only adding fails. A first sign-in has no item to update, so it must add one and runs into
    // the fault.
    keychain->failCalls(InMemoryKeychainStore::Call::add, KeychainStatus::notAvailable);
    auto provider = makeProvider();
    // Connected before the sign-in, because the failure is reported while the session is being
    // stored.
    QSignalSpy storageFailed(&provider->authClient(), &AuthClient::storageFailed);
    backend.addUser(email, password);

    await(provider->signIn(email, password));

    // Failing to store is no reason to refuse the sign-in: the session lives in memory for this
    // run.
    EXPECT_TRUE(await(provider->hasSession()));
    EXPECT_TRUE(await(provider->accessToken(std::nullopt)).has_value());
    ASSERT_EQ(storageFailed.size(), 1);
    EXPECT_THAT(storageFailed.first().first().toString().toStdString(), HasSubstr("No Secret Service is running"));
    // A restart finds nothing in the keychain, so the user has to sign in again.
    EXPECT_EQ(await(makeProvider()->restoreSession()), SessionRestoreResult::unauthenticated);
}

TEST_F(SessionProviderTest, TheBackendsRefusalsBecomeTheSignInScreensSentences)
{
    backend.addUser(email, password);
    // The last argument makes the account unconfirmed, which the second row needs.
    backend.addUser(QStringLiteral("new@example.com"), password, false);
    auto provider = makeProvider();
    const struct {
        const char *name;
        // Held as a function, so a flow starts when its row is reached and its outage is set, not
        // while the table is being built.
        std::function<QCoro::Task<void>()> flow;
        NativeAuthOperation operation;
        std::optional<int> outage;
        QString sentence;
    } cases[] = {
        {"wrong password", [&] { return provider->signIn(email, QStringLiteral("wrong")); }, NativeAuthOperation::signIn,
         std::nullopt, QStringLiteral("The email or password is incorrect.")},
        {"unconfirmed address", [&] { return provider->signIn(QStringLiteral("new@example.com"), password); },
         NativeAuthOperation::signIn, std::nullopt, QStringLiteral("Confirm your email before signing in.")},
        {"existing account", [&] { return ignoringResult(provider->signUp(email, password)); },
         NativeAuthOperation::signUp, std::nullopt,
         QStringLiteral("An account with this email already exists. Try signing in instead.")},
        {"backend unreachable", [&] { return provider->signIn(email, password); }, NativeAuthOperation::signIn, 0,
         QStringLiteral("Corvane could not reach the service. Check your connection and try again.")},
        {"mails rate-limited", [&] { return provider->resendConfirmation(email); }, NativeAuthOperation::resendConfirmation,
         429, QStringLiteral("Too many emails were requested. Wait a moment before trying again.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned for every row, which also lifts the outage of the row before.
        backend.outage = c.outage;
        std::exception_ptr failure;
        try {
            await(c.flow());
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure);
        // Runs the whole path from the backend's answer through the client's error to the sentence
        // on screen. The texts that the mapper looks for are therefore checked against the errors
        // that the client really throws.
        EXPECT_EQ(NativeAuthMessageMapper::message(failure, c.operation), c.sentence);
        EXPECT_FALSE(await(provider->hasSession()));
    }
}

TEST_F(SessionProviderTest, TheRESTClientSendsTheSessionsTokenAndWorkspaceAndNoSecretIsLogged)
{
    auto provider = signedInProvider();
    await(provider->setWorkspaceId(QStringLiteral("ws-7")));
    // With 10 s left, the API client's own request for a token sets off a renewal before anything
    // goes to the API.
    clock.advance(backend.tokenLifetime - 10s);
    FakeService api;
    api.enqueue(FakeReply::json(200, "{}"));
    APIClient client(APIConfiguration::fromBaseURL(api.baseURL()), &network, provider.get());

    await(client.get<QJsonObject>(QStringLiteral("/api/v1/tasks"),
                                  {.pollTickId = QStringLiteral("tick-9"), .caller = QStringLiteral("TasksViewModel.list")}));

    // Read after the call, so it is the renewed token. The API must have been sent this one and
    // not the token from the sign-in.
    const QString token = *storedAccessToken();
    EXPECT_EQ(refreshCount(), 1);
    EXPECT_EQ(api.lastRequest().header("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
    EXPECT_EQ(api.lastRequest().header("x-workspace-id"), QByteArrayLiteral("ws-7"));
    // The tick id given to the API client arrives at the token check as its trace, which links the
    // two in the log.
    EXPECT_EQ(capture->messages(performance, QStringLiteral("auth-session-check trace=tick-9 source=sdk-session")).size(), 1);

    await(provider->signOut());
    // The sign-out comes first, so its log records are searched as well. Besides the password and
    // the last access token, the list takes in each refresh token and code verifier found in the
    // recorded requests.
    QStringList secrets{password, token};
    for (const RecordedRequest &request : backend.service().requests()) {
        const QJsonObject body = bodyOf(request);
        for (const QString &key : {QStringLiteral("refresh_token"), QStringLiteral("code_verifier")}) {
            if (body.contains(key))
                secrets.append(body.value(key).toString());
        }
    }
    for (const LogRecord &record : capture->records()) {
        for (const QString &secret : secrets)
            EXPECT_FALSE(record.message.contains(secret)) << record.message.toStdString();
    }
}

// The service refuses a token the session still holds valid (revoked, or
// signed with a key it no longer takes): every request refused with it
// waits for one renewal and goes once more with the new token.
TEST_F(SessionProviderTest, RequestsRefusedWithTheSessionsTokenShareOneRenewalAndGoAgainWithItsToken)
{
    auto provider = signedInProvider();
    // The token is still fresh by the clock, so the provider has no reason of its own to renew it.
    // Only the 401 can cause the renewal.
    const QByteArray refused = "Bearer " + accessTokenOf(*provider).toUtf8();
    FakeService api;
    // Refuses the old token and accepts any other, so a request succeeds only if it is sent again
    // with a new one.
    api.setHandler([&refused](const RecordedRequest &request) {
        if (request.header("authorization") == refused)
            return FakeReply::json(401, R"({"error":"JWT expired"})");
        return FakeReply::json(200, R"({"ok":true})");
    });
    APIClient client(APIConfiguration::fromBaseURL(api.baseURL()), &network, provider.get());
    // Keeps the renewal open long enough for the other refused requests to join it and not start
    // their own.
    backend.refreshDelay = 100ms;

    auto first = client.get<QJsonObject>(QStringLiteral("/api/v1/tasks"));
    auto second = client.get<QJsonObject>(QStringLiteral("/api/v1/workspaces"));
    auto third = client.postJSON<QJsonObject>(QStringLiteral("/api/v1/tasks"), QJsonObject{});
    EXPECT_TRUE(await(std::move(first)).value(u"ok").toBool());
    EXPECT_TRUE(await(std::move(second)).value(u"ok").toBool());
    EXPECT_TRUE(await(std::move(third)).value(u"ok").toBool());

    EXPECT_EQ(refreshCount(), 1);
    // Three requests are refused and the same three are sent again: 3 + 3 = 6.
    EXPECT_EQ(api.requestCount(), 6);
    const QByteArray renewed = "Bearer " + storedAccessToken().value_or(QString()).toUtf8();
    EXPECT_NE(renewed, refused);
    // The last request of all must already be a repetition, so it shows which token the repeated
    // requests carry.
    EXPECT_EQ(api.lastRequest().header("authorization"), renewed);
    EXPECT_TRUE(await(provider->hasSession()));
}

// However it goes, a session the service keeps refusing ends after one
// renewal: the backend refuses the renewal, or the service refuses the
// renewed token too. Its tokens are gone from memory and the keychain.
TEST_F(SessionProviderTest, ASessionTheServiceKeepsRefusingEndsAfterOneRenewal)
{
    // In the first round the backend declines the renewal. In the second it grants one, but the
    // API refuses the new token just the same.
    for (const bool backendRefuses : {true, false}) {
        SCOPED_TRACE(backendRefuses ? "the renewal is refused" : "the renewed token is refused");
        auto provider = signedInProvider();
        backend.refuseRefresh = backendRefuses;
        // The second round adds to the count of the first, so only the increase is checked.
        const qsizetype refreshes = refreshCount();
        FakeService api;
        api.setHandler([](const RecordedRequest &) { return FakeReply::json(401, R"({"error":"JWT expired"})"); });
        APIClient client(APIConfiguration::fromBaseURL(api.baseURL()), &network, provider.get());
        QSignalSpy ended(&provider->authClient(), &AuthClient::sessionEnded);

        const std::optional<APIError> failure = failureOf<APIError>(
            client.get<QJsonObject>(QStringLiteral("/api/v1/tasks"), {.pollTickId = QStringLiteral("tick-1")}));

        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->statusCode(), 401);
        // One renewal and no more. Without this bound, a service that refuses every token would
        // keep the client renewing and repeating for ever.
        EXPECT_EQ(refreshCount() - refreshes, 1);
        // A refused renewal leaves no new token, so the request is not repeated and the API sees
        // 1. A granted one allows a single repetition, which makes 2.
        EXPECT_EQ(api.requestCount(), backendRefuses ? 1 : 2);
        EXPECT_EQ(ended.size(), 1);
        EXPECT_FALSE(await(provider->hasSession()));
        EXPECT_EQ(storedAccessToken(), std::nullopt);
        // The next sign-in and its renewal need a backend that agrees again.
        backend.refuseRefresh = false;
    }
}

TEST_F(SessionProviderTest, ASessionTheKeychainWouldNotDeleteAtSignOutIsNeverUsedAgain)
{
    // A removal that fails once is tried again within the sign-out and goes unnoticed. One that
    // keeps failing leaves the session in the keychain, so something else has to remember that it
    // has ended.
    const struct {
        const char *name;
        std::optional<int> refusedRemovals; // none: every removal is refused
        bool leftInKeychain;
    } cases[] = {
        {"the removal works when tried again", 1, false},
        {"the keychain keeps refusing", std::nullopt, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto provider = signedInProvider();
        const QString accessToken = *storedAccessToken();
        const QString refreshToken = *storedToken(QStringLiteral("refresh_token"));
        keychain->failCalls(InMemoryKeychainStore::Call::remove, KeychainStatus::interactionNotAllowed,
                            KeychainLocation::dataProtection, c.refusedRemovals);

        // Only this error type is caught, so any other failure of the sign-out fails the test.
        std::optional<NativeAuthError> told;
        try {
            await(provider->signOut());
        } catch (const NativeAuthError &error) {
            told = error;
        }

        // Whatever the keychain does, the session is over for the running app.
        EXPECT_FALSE(await(provider->hasSession()));
        EXPECT_EQ(provider->endedSessionAwaitsRemoval(), c.leftInKeychain);
        EXPECT_EQ(keychain->value(sessionItem()).has_value(), c.leftInKeychain);
        if (!c.leftInKeychain) {
            EXPECT_FALSE(told.has_value());
            // After a successful removal no note about an ended session may stay behind in the
            // defaults.
            EXPECT_TRUE(defaults.keys().isEmpty());
            continue;
        }
        ASSERT_TRUE(told.has_value());
        EXPECT_EQ(told->message(), SessionProvider::sessionLeftInKeychainMessage);
        // The record says which session ended without holding any of its secrets.
        ASSERT_EQ(defaults.keys(), QStringList{QStringLiteral("corvane.auth.endedSessions")});
        // The defaults are no place for secrets, so the note has to identify the session without
        // its access or refresh token.
        const QString record = defaults.string(QStringLiteral("corvane.auth.endedSessions")).value_or(QString());
        EXPECT_FALSE(record.isEmpty());
        for (const QString &secret : {accessToken, refreshToken})
            EXPECT_FALSE(record.contains(secret));

        // The next launch, with the keychain still refusing: not signed in,
        // and nothing is sent with the ended session's tokens.
        const int requestsBefore = backend.service().requestCount();
        auto stillRefusing = makeProvider();
        EXPECT_EQ(await(stillRefusing->restoreSession()), SessionRestoreResult::unauthenticated);
        EXPECT_EQ(await(stillRefusing->accessToken(std::nullopt)), std::nullopt);
        // The note in the defaults is what lets a new provider see that the item it finds belongs
        // to a finished session. Without it, the restore would sign the user in again.
        EXPECT_TRUE(stillRefusing->endedSessionAwaitsRemoval());
        EXPECT_EQ(backend.service().requestCount(), requestsBefore);

        // Once the keychain lets it, the restore deletes the item.
        keychain->failCalls(InMemoryKeychainStore::Call::remove, std::nullopt);
        auto recovered = makeProvider();
        EXPECT_EQ(await(recovered->restoreSession()), SessionRestoreResult::unauthenticated);
        // The restore is the moment at which the removal is tried again. Once it succeeds the note
        // is deleted too, since it would have nothing left to refer to.
        EXPECT_EQ(keychain->value(sessionItem()), std::nullopt);
        EXPECT_FALSE(recovered->endedSessionAwaitsRemoval());
        EXPECT_TRUE(defaults.keys().isEmpty());
        EXPECT_EQ(backend.service().requestCount(), requestsBefore);

        // A new sign-in is kept as usual.
        await(recovered->signIn(email, password));
        // The handling of the ended session must not spill over to a later one of the same user.
        EXPECT_EQ(await(makeProvider()->restoreSession()), SessionRestoreResult::authenticated);
    }
}

TEST_F(SessionProviderTest, ASignInAfterASignOutTheKeychainRefusedReplacesTheEndedSession)
{
    auto provider = signedInProvider();
    // Without a count, every removal is refused from here to the end of the test.
    keychain->failCalls(InMemoryKeychainStore::Call::remove, KeychainStatus::interactionNotAllowed);
    EXPECT_TRUE(failureOf<NativeAuthError>(provider->signOut()).has_value());
    ASSERT_TRUE(provider->endedSessionAwaitsRemoval());

    // Adding and updating still work: the new session replaces the ended one.
    await(provider->signIn(email, password));

    // Overwriting the item settles the matter without a removal: the old tokens are no longer
    // there, so the note goes as well.
    EXPECT_FALSE(provider->endedSessionAwaitsRemoval());
    EXPECT_TRUE(defaults.keys().isEmpty());
    auto restarted = makeProvider();
    EXPECT_EQ(await(restarted->restoreSession()), SessionRestoreResult::authenticated);
    // The restart must find the new session and not the ended one, which equal tokens prove.
    EXPECT_EQ(accessTokenOf(*restarted), accessTokenOf(*provider));
}

TEST_F(SessionProviderTest, OnlyTheBackendsRefusalOfTheRefreshTokenEndsTheSession)
{
    const auto json = [](int status, const char *body) { return FakeReply::json(status, QByteArray(body)); };
    // Ending a session needs a known code together with a fitting status. "session_not_found" ends
    // it with 400 but not with 403, and a 401 ends it with "bad_jwt" but not when it only says
    // that the API key is invalid. Replies from a gateway or a Wi-Fi portal say nothing about the
    // session, so they leave it in place. The code is accepted in the places where older answers
    // put it as well.
    const struct {
        const char *name;
        FakeReply answer;
        SessionRestoreResult result;
    } cases[] = {
        {"refresh token not found", json(400, R"({"code":"refresh_token_not_found","message":"Invalid Refresh Token: Refresh Token Not Found"})"),
         SessionRestoreResult::unauthenticated},
        {"refresh token already used", json(400, R"({"code":"refresh_token_already_used","message":"Invalid Refresh Token: Already Used"})"),
         SessionRestoreResult::unauthenticated},
        {"session not found", json(400, R"({"code":"session_not_found","message":"Session from session_id claim in JWT does not exist"})"),
         SessionRestoreResult::unauthenticated},
        {"session expired", json(400, R"({"code":"session_expired","message":"Session expired"})"),
         SessionRestoreResult::unauthenticated},
        {"bad JWT", json(401, R"({"code":"bad_jwt","message":"invalid JWT"})"), SessionRestoreResult::unauthenticated},
        {"the older error_code member", json(400, R"({"code":400,"error_code":"refresh_token_not_found","msg":"Invalid Refresh Token"})"),
         SessionRestoreResult::unauthenticated},
        {"the oldest invalid_grant", json(400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Refresh Token Not Found"})"),
         SessionRestoreResult::unauthenticated},
        {"a gateway's 403", json(403, R"({"message":"Forbidden"})"), SessionRestoreResult::indeterminate},
        {"a request time-out", FakeReply::text(408, "Request Timeout"), SessionRestoreResult::indeterminate},
        {"a captive portal's page", FakeReply::text(401, "<html><body>Sign in to the Wi-Fi</body></html>", "text/html"),
         SessionRestoreResult::indeterminate},
        {"a refused API key", json(401, R"({"message":"Invalid API key"})"), SessionRestoreResult::indeterminate},
        {"another refusal of the request", json(400, R"({"code":"validation_failed","message":"Invalid request"})"),
         SessionRestoreResult::indeterminate},
        {"a refusal code with another status", json(403, R"({"code":"session_not_found","message":"Session not found"})"),
         SessionRestoreResult::indeterminate},
        {"not found", json(404, R"({"message":"no Route matched with those values"})"), SessionRestoreResult::indeterminate},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        signedInProvider();
        // Kept to compare byte for byte, since a restore without a clear answer may not alter the
        // item.
        const std::optional<QByteArray> stored = keychain->value(sessionItem());
        clock.advance(backend.tokenLifetime + 60s);
        backend.refreshAnswer = c.answer;
        auto restarted = makeProvider();

        EXPECT_EQ(await(restarted->restoreSession()), c.result);

        // The item stays exactly when the result is indeterminate. In the other rows, leaving it
        // would repeat the refused renewal at every launch.
        EXPECT_EQ(keychain->value(sessionItem()).has_value(), c.result == SessionRestoreResult::indeterminate);
        if (c.result == SessionRestoreResult::indeterminate) {
            EXPECT_EQ(keychain->value(sessionItem()), stored);
        }
        // The next row signs in anew, which also replaces a session left over from this one.
        backend.refreshAnswer.reset();
    }
}

TEST_F(SessionProviderTest, SignOutWithAnExpiredAccessTokenRenewsItFirstSoTheBackendEndsTheSession)
{
    // An expired token could not authorise the logout request, so the sign-out renews it first. If
    // that renewal is refused, the session has already ended at the backend and there is nothing
    // left to log out of.
    const struct {
        const char *name;
        bool renewable;
    } cases[] = {
        {"renewable", true},
        {"already ended at the backend", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto provider = signedInProvider();
        const QString expired = *storedAccessToken();
        clock.advance(backend.tokenLifetime + 60s);
        // Revoking takes the refresh token along, so the renewal during the sign-out is refused.
        if (!c.renewable)
            backend.revokeSessionsOf(*userId);
        const qsizetype logoutsBefore = backend.requests(QStringLiteral("logout")).size();

        // A session that had already ended is no failure for the user, so the second row must be
        // as silent as the first.
        EXPECT_NO_THROW(await(provider->signOut()));

        EXPECT_FALSE(backend.hasLiveSession(*userId));
        const QList<RecordedRequest> logouts = backend.requests(QStringLiteral("logout"));
        EXPECT_EQ(logouts.size() - logoutsBefore, c.renewable ? 1 : 0);
        // Skips the logouts of earlier rows. Those of this row must carry the renewed token and
        // not the expired one.
        for (const RecordedRequest &logout : logouts.mid(logoutsBefore))
            EXPECT_NE(logout.header("Authorization"), QByteArrayLiteral("Bearer ") + expired.toUtf8());
        EXPECT_TRUE(keychain->items().isEmpty());
        EXPECT_EQ(await(makeProvider()->restoreSession()), SessionRestoreResult::unauthenticated);
    }
}

TEST_F(SessionProviderTest, AResentConfirmationMailCarriesTheSignUpFlowsChallengeAndItsLinkSignsIn)
{
    backend.requireConfirmation = true;
    // With a sign-up pending, the resent mail has to fit the verifier already stored. Without one,
    // the resend must start a flow of its own, or its link would find nothing to complete it.
    const struct {
        const char *name;
        bool signedUpHere; // else the sign-up happened elsewhere and no flow is pending
    } cases[] = {
        {"sign-up pending in this app", true},
        {"no sign-up pending", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString address = c.signedUpHere ? QStringLiteral("here@example.com") : QStringLiteral("elsewhere@example.com");
        auto provider = makeProvider();
        if (c.signedUpHere) {
            EXPECT_EQ(await(provider->signUp(address, password)), AuthSignUpResult::confirmationRequired);
        } else {
            // Creates the unconfirmed account at the backend only, so this app has neither a flow
            // nor a verifier for it.
            backend.addUser(address, password, false);
        }

        await(provider->resendConfirmation(address));

        const RecordedRequest resend = backend.requests(QStringLiteral("resend")).last();
        const QString challenge = bodyOf(resend).value(QStringLiteral("code_challenge")).toString();
        EXPECT_FALSE(challenge.isEmpty());
        EXPECT_EQ(bodyOf(resend).value(QStringLiteral("code_challenge_method")).toString(), u"s256");
        if (c.signedUpHere) {
            // The same challenge in both requests means that the one stored verifier completes
            // whichever of the two mails the user opens.
            EXPECT_EQ(challenge,
                      bodyOf(backend.requests(QStringLiteral("signup")).last()).value(QStringLiteral("code_challenge")).toString());
        }
        const FakeAuthBackend::Mail mail = backend.mails().last();
        // The link has to carry a code: a link with tokens would be refused by the callback
        // handler.
        EXPECT_FALSE(mail.implicitLink);
        ASSERT_FALSE(mail.code.isEmpty());

        // Opened after a restart of the app.
        provider.reset();
        auto restarted = makeProvider();
        await(restarted->handleAuthCallback(callbackLink(QStringLiteral("?code=") + mail.code)));
        EXPECT_EQ(await(restarted->currentUserEmail()), address);
        const RecordedRequest exchange = backend.requests(QStringLiteral("token"), QStringLiteral("pkce")).last();
        // The exchange after the restart uses the verifier behind the resent challenge, in both
        // rows.
        EXPECT_EQ(pkceChallenge(bodyOf(exchange).value(QStringLiteral("code_verifier")).toString()), challenge);
        // Leaves no session for the next row's address.
        await(restarted->signOut());
    }
}

TEST_F(SessionProviderTest, EveryRequestAsksForTheErrorFormatTheClientReads)
{
    // Walks through one request of each kind, since a header set in only some places would be easy
    // to overlook.
    backend.requireConfirmation = true;
    auto provider = makeProvider();
    await(provider->signUp(QStringLiteral("new@example.com"), password));
    await(provider->resendConfirmation(QStringLiteral("new@example.com")));
    await(provider->sendPasswordReset(QStringLiteral("new@example.com")));
    backend.addUser(email, password);
    await(provider->signIn(email, password));
    // The token has now used up its whole lifetime, so the next line causes a renewal and the
    // sign-out after it can use the fresh token.
    clock.advance(backend.tokenLifetime);
    EXPECT_TRUE(await(provider->accessToken(std::nullopt)).has_value());
    await(provider->signOut());
    EXPECT_TRUE(failureOf<AuthError>(provider->signIn(email, QStringLiteral("wrong"))).has_value());

    const QList<RecordedRequest> requests = backend.service().requests();
    // Sign-up, resend, password reset, sign-in, renewal, sign-out and the failed sign-in. An exact
    // count makes sure that none of them dropped out and left the loop with less to check.
    ASSERT_EQ(requests.size(), 7);
    for (const RecordedRequest &request : requests) {
        SCOPED_TRACE(request.target.toStdString());
        EXPECT_EQ(request.header("X-Supabase-Api-Version"), QByteArrayLiteral("2024-01-01"));
    }
}

TEST_F(SessionProviderTest, RefusesAKeyOrBearerWithALineBreakOrNulBeforeSendingAnything)
{
    const QUuid id = backend.addUser(email, password);
    // The key is sent as a header with each request, and the stored token as the bearer of a
    // sign-out. A line break in either would end the header early and turn the rest of the value
    // into a header of its own.
    const struct {
        const char *name;
        QString publishableKey;
        QString storedAccessToken; // empty: nothing stored; the flow is a sign-in, else a sign-out
    } cases[] = {
        {"a key with a line break", FakeAuthBackend::publishableKey + QStringLiteral("\r\nX-Injected: 1"), {}},
        {"a key with a bare line feed", FakeAuthBackend::publishableKey + QStringLiteral("\nX-Injected: 1"), {}},
        {"a key with a NUL", FakeAuthBackend::publishableKey + QChar(u'\0') + QStringLiteral("tail"), {}},
        {"a stored access token with a line break", FakeAuthBackend::publishableKey,
         QStringLiteral("stored-token\r\nX-Injected: 1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int requestsBefore = backend.service().requestCount();
        if (!c.storedAccessToken.isEmpty()) {
            // The session is genuine except for its token, so the header is the only thing that
            // can be objected to.
            QJsonObject issued = backend.issueSession(id, 3600s);
            issued.insert(QStringLiteral("access_token"), c.storedAccessToken);
            keychain->setValue(sessionItem(), QJsonDocument(issued).toJson());
        }
        auto provider = makeProvider(std::nullopt, c.publishableKey);

        // A sign-in is enough to use the key. The stored token is first used when signing out.
        const std::optional<AuthError> failure = c.storedAccessToken.isEmpty()
            ? failureOf<AuthError>(provider->signIn(email, password))
            : failureOf<AuthError>(provider->signOut());

        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind(), AuthError::Kind::unsafeHeader);
        // The error text may be shown or logged, so it must not repeat the value it complains
        // about.
        EXPECT_FALSE(failure->errorDescription().contains(u"X-Injected"));
        EXPECT_EQ(backend.service().requestCount(), requestsBefore);
        EXPECT_FALSE(await(provider->hasSession()));
        // Even though the sign-out fails, the session it was meant to end is removed from the
        // keychain.
        EXPECT_TRUE(keychain->items().isEmpty());
    }
}

TEST_F(SessionProviderTest, StoredSessionsAndFlowsWithInstantsNoClockHoldsAreUnreadable)
{
    const QUuid id = backend.addUser(email, password, false);
    // A clock that counts nanoseconds in 64 bits ends at about 9.2e9 seconds after 1970, so 1e10
    // would overflow it, and 1e300 does not fit a 64-bit integer in any unit. Converting a
    // floating-point value out of range is undefined in C++, so the number has to be checked
    // before it becomes an instant.
    const struct {
        const char *name;
        QString member;
        double value;
    } cases[] = {
        {"a session expiring in the year 2286", QStringLiteral("expires_at"), 1e10},
        {"a session expiring before 1970", QStringLiteral("expires_at"), -1e10},
        {"a flow started in the year 2286", QStringLiteral("started_at"), 1e10},
        {"a flow started past any 64-bit count", QStringLiteral("started_at"), 1e300},
        {"a flow started before 1970", QStringLiteral("started_at"), -1e300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new keychain for each row, so an item left unread by one cannot affect the next. The
        // provider has to be made after this, because it takes the pointer that is current.
        keychain = std::make_shared<InMemoryKeychainStore>();
        const int requestsBefore = backend.service().requestCount();
        if (c.member == u"expires_at") {
            QJsonObject issued = backend.issueSession(id, 3600s);
            issued.insert(QStringLiteral("expires_at"), c.value);
            keychain->setValue(sessionItem(), QJsonDocument(issued).toJson());
            auto provider = makeProvider();

            // An unreadable item counts as no session and not as an unclear state, since trying
            // again later would not make it readable.
            EXPECT_EQ(await(provider->restoreSession()), SessionRestoreResult::unauthenticated);
        } else {
            const QString verifier = QStringLiteral("a-verifier-of-a-flow-long-ago-and-far-away-0123456789");
            // All the other members are filled in, so the start time is what makes the flow
            // unusable.
            const QJsonObject flow{{QStringLiteral("id"), QStringLiteral("flow-1")},
                                   {QStringLiteral("flow"), QStringLiteral("signUp")},
                                   {QStringLiteral("code_verifier"), verifier},
                                   {QStringLiteral("started_at"), c.value}};
            keychain->setValue(codeVerifierItem(), QJsonDocument(flow).toJson());
            auto provider = makeProvider();

            const std::optional<AuthError> failure =
                failureOf<AuthError>(provider->handleAuthCallback(callbackLink(QStringLiteral("?code=mailed-long-ago"))));

            ASSERT_TRUE(failure.has_value());
            // The link is treated as one that no flow is waiting for, and its code is not sent
            // anywhere.
            EXPECT_EQ(failure->kind(), AuthError::Kind::invalidCallback);
        }
        EXPECT_EQ(backend.service().requestCount(), requestsBefore);
    }
}

} // namespace
