/*
 * Runs the GitHub connect through the application model with ServiceIntegrations in place of a
 * scripted integration. The fixture serves the backend's replies, and urlOpener records addresses
 * instead of showing them. A connect asks the service for a page and opens it if its address is
 * acceptable, which leaves the state at connecting. The link back into the application then leads
 * to a status request that confirms the connection.
 */
#include "app/model/AppModelActionTestSupport.h"
#include "app/model/ServiceIntegrations.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

// The application model with the program's own integration service, so its
// GitHub connect goes to the service rather than to a script.
class ServiceIntegrationsTest : public AppModelActionTest {
protected:
    // Replaces the fixture's model with one that uses the real integration service, and signs it
    // in. It returns void because ASSERT_TRUE can only be used in such a function.
    void signedInWithTheService()
    {
        serveReadyWorkspace();
        serveSetup(QStringLiteral("ws-1"), false);
        // The old model goes before the new environment is made, so two models are not alive on
        // the same fixture at once.
        model.reset();
        AppModelEnvironment settings = environment();
        settings.sleep = clockSleeper();
        settings.makeIntegrations = ServiceIntegrations::make;
        model = std::make_unique<AppModel>(std::move(settings));
        signIn();
        ASSERT_TRUE(model->contextLoad().isContextReady());
    }
};

TEST_F(ServiceIntegrationsTest, TheGitHubConnectOpensTheServicesPageAndConfirmsWithItsStatus)
{
    signedInWithTheService();
    const QString page = QStringLiteral("https://github.com/apps/corvane/installations/new?state=s1");
    serve("POST", "/api/github/setup", jsonReply(200, QJsonObject{{QStringLiteral("url"), page}}));
    serve("GET", "/api/github/status", gitHubStatusReply(true));
    serveRepositoryRefresh();

    // Ends once the page has been handed to the opener and does not wait for the user to finish
    // there, which is why the state below is still connecting.
    await(model->gitHubConnection().startGitHubConnection());

    const QList<RecordedRequest> setups = requestsTo("POST", "/api/github/setup");
    ASSERT_EQ(setups.size(), 1);
    EXPECT_EQ(setups.first().body, R"({"origin":"macos"})");
    // The workspace travels in a header, not in the body.
    EXPECT_EQ(setups.first().header("x-workspace-id"), "ws-1");
    EXPECT_EQ(urlOpener.urls, QList<QUrl>{QUrl(page)});
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::connecting);

    model->handleOpenURL(QUrl(QStringLiteral("corvane://github/connected")));
    // The link handler returns before the status reply has been dealt with, so the test has to
    // wait for the new state.
    EXPECT_TRUE(waitUntil([&] { return model->onboarding().onboardingGitHubConnectionState() == GitHubConnectionState::connected; }));
    EXPECT_EQ(countOf("GET", "/api/github/status"), 1);
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionError(), std::nullopt);
}

// The rule Settings' road follows: a service on this computer (as the
// demo's) may send its page over plain http.
TEST_F(ServiceIntegrationsTest, TheServicesPageOnThisComputerOverPlainHttpIsOpened)
{
    signedInWithTheService();
    // The host is the loopback address, and that is what makes plain http acceptable here.
    const QString page = QStringLiteral("http://127.0.0.1:4100/demo/github-setup?state=s1");
    serve("POST", "/api/github/setup", jsonReply(200, QJsonObject{{QStringLiteral("url"), page}}));

    await(model->gitHubConnection().startGitHubConnection());

    EXPECT_EQ(urlOpener.urls, QList<QUrl>{QUrl(page)});
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::connecting);
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionError(), std::nullopt);
}

TEST_F(ServiceIntegrationsTest, AnAuthorizationPageTheServiceGetsWrongIsNeverOpened)
{
    const QString refused = QStringLiteral("Corvane refused to open the authorization page: its address is not a "
                                           "secure web page.");
    // A file address and plain http to another host get the same refusal, so the exception for
    // this computer does not reach as far as github.com. The last row has a sentence of its own.
    const struct {
        const char *url;
        QString sentence;
    } cases[] = {
        {"file:///usr/bin/xterm", refused},
        {"http://github.com/apps/corvane", refused},
        {"", QStringLiteral("The integration authorization URL was invalid.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        urlOpener.urls.clear();
        // Builds a new model for each row, so a failed state cannot carry over from the row before
        // and make this one pass.
        signedInWithTheService();
        serve("POST", "/api/github/setup",
              jsonReply(200, QJsonObject{{QStringLiteral("url"), QString::fromUtf8(c.url)}}));

        // The failure goes two ways: the caller gets the exception, and the onboarding model gets
        // the failed state with the sentence to show.
        EXPECT_THROW(await(model->gitHubConnection().startGitHubConnection()), APIError);

        EXPECT_TRUE(urlOpener.urls.isEmpty());
        EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::failed);
        EXPECT_EQ(model->onboarding().onboardingGitHubConnectionError(), c.sentence);
    }
}

} // namespace
