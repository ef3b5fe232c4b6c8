/*
 * Follows a GitHub connection through the app model: starting opens an authorization page, a
 * return link ends the wait for it, a status request confirms the connection, and the repositories
 * are refreshed. A return counts only while an attempt waits and within its time limit. The
 * outcome is read from the connection state, from its sentence and from traces in the log, which
 * show the step that decided. Fake clocks run the limits, which are tested just before and at
 * their end. The last parts cover what the app does on becoming active and on the reload commands.
 */
#include "app/model/AppModelActionTestSupport.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// Thrown for more than one unmet condition; the detail of the workspace-not-ready trace tells
// which one it was.
const QString notInitialized =
    QStringLiteral("Your workspace is still being initialized. Please wait a moment and try again.");
// Ends an attempt in both ways of running out of time: when the wait itself ends and when a return
// arrives too late.
const QString attemptExpired = QStringLiteral("GitHub connection could not be confirmed.");

// The helpers build on a signed-in model. The confirmation has to be served before the return link
// is sent, because handling the link starts the status request.
class AppModelGitHubTest : public AppModelActionTest {
protected:
    // A signed-in model whose workspace has GitHub still to connect, the
    // status and repository refresh served, and one attempt started.
    void startAttempt()
    {
        await(model->gitHubConnection().startGitHubConnection());
        ASSERT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::connecting);
    }

    // Both replies belong together, since a confirmed status leads straight to the refresh. With a
    // status that is not confirmed, the refresh goes unused.
    void serveConfirmation(FakeReply status = gitHubStatusReply(true))
    {
        serve("GET", "/api/github/status", std::move(status));
        serveRepositoryRefresh();
    }

    // Sends a return link through the router and lets a reconciliation it
    // starts run to its end.
    void returnFromGitHub(const char *link = "corvane://github/connected")
    {
        // Counted before the link is handled: traces of earlier attempts are still in the log, so
        // only a further one shows that this reconciliation has ended.
        const qsizetype ended = traceCount(QStringLiteral("reconciliation"));
        model->handleOpenURL(QUrl(QString::fromLatin1(link)));
        // A link that is refused or not expected never gets to this state, and waiting for its end
        // would run into the time limit.
        if (model->onboarding().onboardingGitHubConnectionState() == GitHubConnectionState::reconciling) {
            EXPECT_TRUE(waitUntil([&] { return traceCount(QStringLiteral("reconciliation")) > ended; }));
        }
        // Lets queued work run before the test looks, also after a link that started no
        // reconciliation.
        runPendingEvents();
    }

    // Turns the outcome into text, so that a start that wrongly succeeds shows up as a plain
    // mismatch. Only APIError is caught; another exception goes through to the test.
    static std::string thrownSentence(QCoro::Task<void> task)
    {
        try {
            await(std::move(task));
        } catch (const APIError &error) {
            return error.message().toStdString();
        }
        return "nothing thrown";
    }
};

// ---- starting

TEST_F(AppModelGitHubTest, StartingNeedsAReadyWorkspaceThatTheSessionSendsToo)
{
    // Signed out.
    makeModelWithIntegrations();
    EXPECT_EQ(thrownSentence(model->gitHubConnection().startGitHubConnection()), notInitialized.toStdString());
    const std::optional<Trace> notReady = lastTrace(QStringLiteral("oauth-start"), QStringLiteral("workspace-not-ready"));
    ASSERT_TRUE(notReady);
    // No workspace is selected and the session sends none, which counts as a match. The detail
    // therefore blames the context and the missing workspace, not a difference.
    EXPECT_EQ(notReady->value(QStringLiteral("detail")),
              u"contextReady=false workspaceLoading=false sessionWorkspacePresent=false workspaceMatch=true");

    // The session sends another workspace than the one selected (a switch in progress).
    signedInModel(false);
    // Changes the session's side alone. The selection stays where it was and the context stays
    // ready, so only the match fails.
    await(model->sessionProvider()->setWorkspaceId(QStringLiteral("ws-other")));
    EXPECT_EQ(thrownSentence(model->gitHubConnection().startGitHubConnection()), notInitialized.toStdString());
    EXPECT_EQ(lastTrace(QStringLiteral("oauth-start"))->value(QStringLiteral("detail")),
              u"contextReady=true workspaceLoading=false sessionWorkspacePresent=true workspaceMatch=false");
    // A refused start is not an attempt: the state stays as it was, whereas a start that goes
    // wrong later ends as failed.
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::disconnected);
    EXPECT_TRUE(integrations.authorizationRequests.isEmpty());
    EXPECT_TRUE(urlOpener.urls.isEmpty());

    // No integration service.
    serveReadyWorkspace();
    // Made without the integration service that makeModelWithIntegrations provides, which gives a
    // different sentence although the workspace is ready.
    makeModel();
    signIn();
    EXPECT_EQ(thrownSentence(model->gitHubConnection().startGitHubConnection()),
              "GitHub connection is unavailable until the workspace is ready.");
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::connected);
}

TEST_F(AppModelGitHubTest, AConfirmedReturnConnectsAndRefreshesTheRepositories)
{
    signedInModel(false);
    serveConfirmation();
    startAttempt();
    EXPECT_EQ(integrations.authorizationRequests, QList<IntegrationKind>{IntegrationKind::github});
    EXPECT_EQ(urlOpener.urls, QList<QUrl>{*integrations.authorizationURL});
    // The limit for the return is the only wait left on the clock, so the start itself leaves
    // nothing else pending.
    EXPECT_EQ(pendingClockWaits(), QList<std::chrono::nanoseconds>{AppGitHubConnection::gitHubAuthorizationReturnLimit});

    // One second short of the limit, which is 120 seconds, so the return still counts.
    advanceClock(119s);
    returnFromGitHub();

    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::connected);
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionError(), std::nullopt);
    EXPECT_EQ(countOf("GET", "/api/github/status"), 1);
    EXPECT_EQ(countOf("POST", "/api/v1/repositories/refresh"), 1);
    // The traces stand in the order of the work: the status is confirmed before the repositories
    // are refreshed, and the reconciliation is complete only after both.
    EXPECT_EQ(gitHubTraceOutcomes(),
              (QStringList{QStringLiteral("oauth-start/started"), QStringLiteral("oauth-start/authorization-page-opened"),
                           QStringLiteral("url-received/github-callback"), QStringLiteral("callback-handling/connected-callback"),
                           QStringLiteral("status-confirmation/started"), QStringLiteral("status-confirmation/connected"),
                           QStringLiteral("repository-refresh/completed"), QStringLiteral("reconciliation/completed")}));
    EXPECT_EQ(lastTrace(QStringLiteral("status-confirmation"), QStringLiteral("connected"))->value(QStringLiteral("detail")),
              u"accountId=acct-7 repositoryCount=3 scope=repo");

    // The attempt is over: a second return, and the time limit, do nothing.
    returnFromGitHub();
    // 119 seconds and 1 more make up the limit. Had the return not ended that wait, the connected
    // state would now turn to failed.
    advanceClock(1s);
    runPendingEvents();
    EXPECT_EQ(countOf("GET", "/api/github/status"), 1);
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::connected);
}

// Two answers compete: a set-up read begun before the attempt, and the confirmation that overtakes
// it. The older answer must not win merely because it arrives last.
TEST_F(AppModelGitHubTest, ASetupReadBeforeTheAttemptDoesNotUndoItsConfirmation)
{
    signedInModel(false);
    runPendingEvents();
    // Says that GitHub is not connected, as was true when the read began.
    FakeReply slowSetup = jsonReply(200, setupJSON(QStringLiteral("ws-1"), false));
    // Holds the answer back in real time, so the attempt has to be confirmed within these 300 ms
    // for the order to be the one tested.
    slowSetup.delay = 300ms;
    serve("GET", "/api/v1/workspaces/ws-1/setup", std::move(slowSetup));
    // Started here and awaited only at the end, so the read spans the whole attempt.
    QCoro::Task<void> setupRead = model->contextLoad().refreshWorkspaceSetup();

    serveConfirmation();
    startAttempt();
    returnFromGitHub();
    ASSERT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::connected);

    await(std::move(setupRead));
    // The late answer said not connected, yet the state holds: an answer asked for before the
    // attempt is not applied over its confirmation.
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::connected);
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionError(), std::nullopt);
    EXPECT_FALSE(model->contextLoad().workspaceSetupError());
}

// A failure takes two ways: the exception tells the caller, while the state and the sentence tell
// the screen. The attempt is over at once, with no return awaited.
TEST_F(AppModelGitHubTest, AFailedStartIsPublishedAndThrown)
{
    struct StartCase {
        const char *name;
        // Applied after the sign-in, so that the start alone meets the fault.
        std::function<void(IntegrationsScript &, RecordingUrlOpener &)> arrange;
        QString sentence;
        // The short class of the error written to the trace. An HTTP error joins status and code:
        // 409 and github_conflict give http-409-github_conflict.
        QString category;
    };
    const StartCase cases[] = {
        {"no authorization page",
         [](IntegrationsScript &script, RecordingUrlOpener &) { script.authorizationURL.reset(); },
         QStringLiteral("The GitHub authorization URL was unavailable."), QStringLiteral("configuration-error")},
        {"an authorization page that is not a secure web page",
         [](IntegrationsScript &script, RecordingUrlOpener &) {
             // The desktop would open a file on this computer for such an address, so it has to be
             // refused before it is handed on.
             script.authorizationURL = QUrl(QStringLiteral("file:///usr/bin/xterm"));
         },
         QStringLiteral("Corvane refused to open the authorization page: its address is not a secure web page."),
         QStringLiteral("configuration-error")},
        {"an authorization page over plain http elsewhere than this computer",
         [](IntegrationsScript &script, RecordingUrlOpener &) {
             script.authorizationURL = QUrl(QStringLiteral("http://github.com/apps/corvane"));
         },
         QStringLiteral("Corvane refused to open the authorization page: its address is not a secure web page."),
         QStringLiteral("configuration-error")},
        {"the service refuses",
         [](IntegrationsScript &script, RecordingUrlOpener &) {
             // This error brings a sentence of its own, which is shown unchanged. The next case
             // brings none and gets the general one.
             script.authorizationError = APIError::http(409, QStringLiteral("GitHub is already connected elsewhere."),
                                                        QStringLiteral("github_conflict"));
         },
         QStringLiteral("GitHub is already connected elsewhere."), QStringLiteral("http-409-github_conflict")},
        {"the service fails without a sentence",
         [](IntegrationsScript &script, RecordingUrlOpener &) { script.authorizationError = APIError::invalidResponse(); },
         QStringLiteral("GitHub authorization could not be started. Try again."), QStringLiteral("invalid-response")},
        {"the browser does not open",
         [](IntegrationsScript &, RecordingUrlOpener &opener) { opener.result = false; },
         QStringLiteral("Corvane could not open the GitHub authorization page."), QStringLiteral("configuration-error")},
    };
    for (const StartCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The fakes belong to the fixture and outlast each model. A leftover error or a browser
        // that does not open would otherwise decide the next case.
        integrations = IntegrationsScript();
        urlOpener.result = true;
        signedInModel(false);
        testCase.arrange(integrations, urlOpener);

        EXPECT_THROW(await(model->gitHubConnection().startGitHubConnection()), APIError);
        EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::failed);
        EXPECT_EQ(model->onboarding().onboardingGitHubConnectionError(), testCase.sentence);
        EXPECT_EQ(lastTrace(QStringLiteral("oauth-start"), QStringLiteral("failed"))->value(QStringLiteral("detail")),
                  testCase.category);
        // The attempt is over: its return would count for nothing.
        serveConfirmation();
        // The status is served on purpose: the count of zero then shows that the return was
        // ignored, not that a reply was lacking.
        returnFromGitHub();
        EXPECT_EQ(countOf("GET", "/api/github/status"), 0);
    }
}

// ---- the return and the time limit

TEST_F(AppModelGitHubTest, AReturnCountsOnlyForAnAttemptOfThisAppWithinItsTimeLimit)
{
    signedInModel(false);
    serveConfirmation();
    // Starting points for the two numbers that a connected return raises.
    const int integrationRefreshes = model->integrationRefreshID();
    const qsizetype workspaceLoads = countOf("GET", "/api/v1/workspaces");

    // No attempt waits (the connection was made from Settings, or the link
    // is forged): a connected return reads the statuses and the context
    // again and reconciles nothing; an error return starts nothing.
    struct Return {
        const char *link;
        const char16_t *outcome;
        // The expected rise of both the refresh id and the workspace loads, since the two go
        // together: 1 for a connected return, 0 for an error.
        int refreshes;
    };
    const Return returns[] = {{"corvane://github/connected", u"connected-context-refresh", 1},
                              {"corvane://integration?provider=github", u"connected-context-refresh", 1},
                              {"corvane://github/error", u"no-pending-attempt", 0}};
    for (const Return &entry : returns) {
        SCOPED_TRACE(entry.link);
        const int refreshesBefore = model->integrationRefreshID();
        const qsizetype loadsBefore = countOf("GET", "/api/v1/workspaces");
        returnFromGitHub(entry.link);
        // Handling the link only starts the load. The next link must find none running, or its own
        // load would be dropped and the count would be short.
        ASSERT_TRUE(waitUntil([&] { return !model->contextLoad().isLoadingWorkspaceContext(); }));
        EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::disconnected);
        EXPECT_EQ(lastTrace(QStringLiteral("callback-handling"))->value(QStringLiteral("outcome")),
                  QString::fromUtf16(entry.outcome));
        EXPECT_EQ(model->integrationRefreshID() - refreshesBefore, entry.refreshes);
        EXPECT_EQ(countOf("GET", "/api/v1/workspaces") - loadsBefore, entry.refreshes);
    }
    // 1, 1 and 0 for the three links make 2.
    EXPECT_EQ(model->integrationRefreshID(), integrationRefreshes + 2);
    EXPECT_EQ(countOf("GET", "/api/v1/workspaces"), workspaceLoads + 2);
    EXPECT_EQ(countOf("GET", "/api/github/status"), 0);

    // The limit has passed though its wait has not ended yet (the machine
    // slept, say): the return is refused and the attempt ends.
    startAttempt();
    // Moves the time without ending any waits, which advanceClock would do. The return is
    // therefore judged by the time it arrives.
    monotonic.advance(AppGitHubConnection::gitHubAuthorizationReturnLimit);
    returnFromGitHub();
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::failed);
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionError(), attemptExpired);
    EXPECT_TRUE(lastTrace(QStringLiteral("callback-handling"), QStringLiteral("attempt-expired")));
    EXPECT_EQ(countOf("GET", "/api/github/status"), 0);

    // The time limit ends the attempt; a return after it starts nothing.
    startAttempt();
    // Here the wait itself ends, so the attempt fails without any return. The trace accordingly
    // names reconciliation-timeout and not callback-handling.
    advanceClock(AppGitHubConnection::gitHubAuthorizationReturnLimit);
    ASSERT_TRUE(waitUntil([&] { return model->onboarding().onboardingGitHubConnectionState() == GitHubConnectionState::failed; }));
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionError(), attemptExpired);
    EXPECT_TRUE(lastTrace(QStringLiteral("reconciliation-timeout"), QStringLiteral("failed")));
    returnFromGitHub();
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::failed);
    EXPECT_TRUE(lastTrace(QStringLiteral("callback-handling"), QStringLiteral("no-pending-attempt")));
    EXPECT_EQ(countOf("GET", "/api/github/status"), 0);

    // An error return within the limit fails the attempt; nothing after it counts.
    startAttempt();
    returnFromGitHub("corvane://github/error");
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::failed);
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionError(),
              u"GitHub authorization was cancelled or could not be completed.");
    EXPECT_TRUE(lastTrace(QStringLiteral("callback-handling"), QStringLiteral("authorization-failed")));
    returnFromGitHub();
    EXPECT_EQ(countOf("GET", "/api/github/status"), 0);
}

// Each attempt has its own limit. If the first one's wait were left running, it would fail the
// second attempt halfway through its time.
TEST_F(AppModelGitHubTest, StartingAgainReplacesTheWaitingAttempt)
{
    signedInModel(false);
    serveConfirmation();
    startAttempt();
    // Half of the first attempt's 120 seconds.
    advanceClock(60s);
    startAttempt();
    EXPECT_TRUE(lastTrace(QStringLiteral("oauth-retry"), QStringLiteral("superseded-pending-attempt")));

    // The first attempt's limit passes: it was replaced and does nothing.
    advanceClock(60s);
    runPendingEvents();
    // 120 seconds after the first start but only 60 after the second, so the second attempt must
    // still be waiting.
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::connecting);
    EXPECT_FALSE(lastTrace(QStringLiteral("reconciliation-timeout")));

    // Within the second attempt's limit, and so accepted although the first one's has passed.
    returnFromGitHub();
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::connected);
    EXPECT_EQ(urlOpener.urls.size(), 2);
}

TEST_F(AppModelGitHubTest, AReturnOutsideOnboardingAlsoAsksTheIntegrationViewsToReload)
{
    signedInModel(false);
    serveConfirmation();
    // The set-up screen must be away, because the reload of the integration views is expected for
    // a return outside it.
    ASSERT_FALSE(model->onboarding().shouldShowOnboarding());
    startAttempt();
    returnFromGitHub();
    EXPECT_EQ(model->integrationRefreshID(), 1);
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::connected);
}

// ---- confirming the connection

TEST_F(AppModelGitHubTest, AnUnconfirmedConnectionFailsWithTheMappersSentence)
{
    struct ConfirmationCase {
        const char *name;
        FakeReply status;
        QString sentence;
        QString category;
        QString statusDetail; // of status-confirmation/not-connected, when it is written
    };
    // Two kinds of failure: the service answers that GitHub is not connected, which writes a
    // not-connected trace, or it gives no usable answer, which writes none. A technical text such
    // as the one about github_links is kept from the screen and the general sentence shown
    // instead.
    const ConfirmationCase cases[] = {
        {"not connected, with the service's reason",
         gitHubStatusReply(false, QStringLiteral("The Corvane GitHub App is not installed.")),
         QStringLiteral("The Corvane GitHub App is not installed."), QStringLiteral("configuration-error"),
         QStringLiteral("The Corvane GitHub App is not installed.")},
        {"not connected, no reason", gitHubStatusReply(false),
         QStringLiteral("GitHub did not confirm the Corvane connection."), QStringLiteral("configuration-error"),
         QStringLiteral("connected=false")},
        {"the status request fails",
         jsonReply(502, QJsonObject{{QStringLiteral("error"), QStringLiteral("GitHub is not answering right now.")},
                                    {QStringLiteral("code"), QStringLiteral("upstream")}}),
         QStringLiteral("GitHub is not answering right now."), QStringLiteral("http-502-upstream"), {}},
        {"the status request fails with a technical text",
         jsonReply(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("relation \"github_links\" does not exist")}}),
         QStringLiteral("GitHub connection could not be confirmed. Try again."), QStringLiteral("http-500-unknown"), {}},
        {"an undecodable status", jsonReply(200, QJsonObject{{QStringLiteral("connected"), true}}),
         QStringLiteral("GitHub connection could not be confirmed. Try again."), QStringLiteral("decode-error"), {}},
    };
    for (const ConfirmationCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        signedInModel(false);
        // The log outlasts each model. Without clearing it, a not-connected trace of an earlier
        // case would be found in a later one that must have none.
        logs.log().clear();
        serveConfirmation(testCase.status);
        startAttempt();
        returnFromGitHub();

        EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::failed);
        EXPECT_EQ(model->onboarding().onboardingGitHubConnectionError(), testCase.sentence);
        EXPECT_EQ(lastTrace(QStringLiteral("reconciliation"), QStringLiteral("failed"))->value(QStringLiteral("detail")),
                  testCase.category);
        const std::optional<Trace> notConnected =
            lastTrace(QStringLiteral("status-confirmation"), QStringLiteral("not-connected"));
        // The trace has to be missing where the case gives no detail, not just differ.
        EXPECT_EQ(notConnected.has_value(), !testCase.statusDetail.isEmpty());
        if (notConnected) {
            EXPECT_EQ(notConnected->value(QStringLiteral("detail")), testCase.statusDetail);
        }
        // The repositories are refreshed only after a confirmed connection.
        EXPECT_EQ(countOf("POST", "/api/v1/repositories/refresh"), 0);
    }
}

TEST_F(AppModelGitHubTest, AConfirmationThatTakesTooLongIsStoppedAtItsLimit)
{
    signedInModel(false);
    // This reply never comes, so nothing but the limit can end the confirmation.
    serveConfirmation(FakeReply{.stall = true});
    startAttempt();
    // Sent to the model directly, because returnFromGitHub would wait for an end that comes only
    // once the clock has been advanced.
    model->handleOpenURL(QUrl(QStringLiteral("corvane://github/connected")));
    // The request must be on its way before the clock moves, or the last check would have no
    // connection to see closed.
    ASSERT_TRUE(waitUntil([&] { return countOf("GET", "/api/github/status") == 1; }));
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::reconciling);
    // Taken before the limit passes; connections closed earlier must not count as the one stopped
    // here.
    const int closedBefore = service.connectionsClosed();

    // One second before the limit the confirmation is still waited for.
    advanceClock(AppGitHubConnection::gitHubStatusConfirmationLimit - 1s);
    runPendingEvents();
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::reconciling);

    advanceClock(1s);
    ASSERT_TRUE(waitUntil([&] { return model->onboarding().onboardingGitHubConnectionState() == GitHubConnectionState::failed; }));
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionError(), u"GitHub connection could not be confirmed in time.");
    EXPECT_EQ(lastTrace(QStringLiteral("reconciliation"), QStringLiteral("failed"))->value(QStringLiteral("detail")),
              u"timeout");
    // The request itself was stopped, not left to run out on its own.
    EXPECT_TRUE(service.waitForConnectionsClosed(closedBefore + 1));
}

// ---- app activation

TEST_F(AppModelGitHubTest, ActivationReloadsAReadyContextOnceItIsFiveMinutesOld)
{
    signedInModel(false);
    const qsizetype loads = countOf("GET", "/api/v1/workspaces");

    // One second short of five minutes: the context is still fresh enough and is left alone.
    advanceClock(AppWorkspaceContextLoad::staleWorkspaceContextAge - 1s);
    await(model->gitHubConnection().handleScenePhaseChange());
    EXPECT_EQ(countOf("GET", "/api/v1/workspaces"), loads);

    // Reaches the age exactly, which is enough for a reload.
    advanceClock(1s);
    await(model->gitHubConnection().handleScenePhaseChange());
    EXPECT_EQ(countOf("GET", "/api/v1/workspaces"), loads + 1);
    EXPECT_TRUE(model->contextLoad().isContextReady());

    // Just reloaded: the next activation leaves it.
    await(model->gitHubConnection().handleScenePhaseChange());
    EXPECT_EQ(countOf("GET", "/api/v1/workspaces"), loads + 1);
}

// Uses the desktop's own signal instead of calling handleScenePhaseChange, and so checks that the
// two are joined.
TEST_F(AppModelGitHubTest, TheDesktopActivatingTheAppRunsTheActivationRules)
{
    signedInModel(false);
    const qsizetype loads = countOf("GET", "/api/v1/workspaces");
    advanceClock(AppWorkspaceContextLoad::staleWorkspaceContextAge);

    // The app has to go inactive first, so that becoming active is a change. Going inactive loads
    // nothing, although the context is already old enough.
    activation.setActive(false);
    runPendingEvents();
    EXPECT_EQ(countOf("GET", "/api/v1/workspaces"), loads);

    activation.setActive(true);
    // The load starts from the signal and cannot be awaited directly, so both its request and its
    // end are waited for.
    EXPECT_TRUE(waitUntil(
        [&] { return countOf("GET", "/api/v1/workspaces") == loads + 1 && !model->contextLoad().isLoadingWorkspaceContext(); }));
    EXPECT_TRUE(model->contextLoad().isContextReady());
}

TEST_F(AppModelGitHubTest, ActivationReloadsAReadyContextWithABackOffExactlyWhenTheBackOffHasPassed)
{
    signedInModel(false);
    // A reload that fails keeps the context ready and sets a back-off of 5 seconds.
    serveOnce("GET", "/api/account/profile", errorReply(500));
    // Asked for with true, which is why the failure leaves the context ready; with false it would
    // be given up.
    await(model->contextLoad().loadWorkspaceContext(true));
    ASSERT_TRUE(model->contextLoad().isContextReady());
    ASSERT_TRUE(model->contextLoad().workspaceContextRetry().retryAt());
    const qsizetype loads = countOf("GET", "/api/account/profile");

    // 4 of the 5 seconds, so the activation still holds back.
    advanceClock(WorkspaceContextRetry::firstRetryDelay - 1s);
    await(model->gitHubConnection().handleScenePhaseChange());
    EXPECT_EQ(countOf("GET", "/api/account/profile"), loads);

    advanceClock(1s);
    await(model->gitHubConnection().handleScenePhaseChange());
    // The context is only seconds old, far from the five minutes that call for a reload. It is the
    // back-off running out that causes this one.
    EXPECT_EQ(countOf("GET", "/api/account/profile"), loads + 1);
    EXPECT_EQ(model->contextLoad().workspaceContextRetry().retryAt(), std::nullopt);
}

TEST_F(AppModelGitHubTest, ActivationRetriesAFailedFirstLoadOnceItsBackOffHasPassed)
{
    serveReadyWorkspace();
    serveSetup(QStringLiteral("ws-1"), false);
    // Fails the first load only; the retry then meets the lasting good reply.
    serveOnce("GET", "/api/account/profile", errorReply(500));
    makeModelWithIntegrations();
    signIn();
    ASSERT_FALSE(model->contextLoad().isContextReady());
    ASSERT_EQ(model->session().authState(), AuthState::signedIn());
    ASSERT_EQ(model->contextLoad().workspaceSetupError(), u"Your profile could not be loaded. Retry to continue.");

    // Just before the back-off ends the activation does nothing, and the count stays at the
    // sign-in's single request.
    advanceClock(WorkspaceContextRetry::firstRetryDelay - 1s);
    await(model->gitHubConnection().handleScenePhaseChange());
    EXPECT_FALSE(model->contextLoad().isContextReady());
    EXPECT_EQ(countOf("GET", "/api/account/profile"), 1);

    advanceClock(1s);
    await(model->gitHubConnection().handleScenePhaseChange());
    EXPECT_EQ(countOf("GET", "/api/account/profile"), 2);
    EXPECT_TRUE(model->contextLoad().isContextReady());
    EXPECT_EQ(model->contextLoad().workspaceSetupError(), std::nullopt);
}

TEST_F(AppModelGitHubTest, ActivationDuringOnboardingRefreshesGitHubAccessAtMostEveryTwoMinutes)
{
    // True serves a set-up with GitHub connected, the state in which access can be refreshed at
    // all.
    signedInModel(true);
    serveRepositoryRefresh();
    // A failed reload brings the set-up screen back while GitHub is connected.
    const auto backToOnboarding = [this] {
        serveOnce("GET", "/api/account/profile", errorReply(500));
        await(model->contextLoad().loadWorkspaceContext(true));
        ASSERT_TRUE(model->onboarding().shouldShowOnboarding());
        ASSERT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::connected);
    };
    backToOnboarding();
    const qsizetype loads = countOf("GET", "/api/account/profile");

    await(model->gitHubConnection().handleScenePhaseChange());
    EXPECT_EQ(countOf("POST", "/api/v1/repositories/refresh"), 1);
    // One read at the sign-in and one with the refresh. The failed reload adds none, since it
    // stops at the profile.
    EXPECT_EQ(countOf("GET", "/api/v1/workspaces/ws-1/setup"), 2);

    backToOnboarding();
    // One second short of two minutes since the last refresh, so none is sent.
    advanceClock(AppGitHubConnection::onboardingGitHubRefreshInterval - 1s);
    await(model->gitHubConnection().handleScenePhaseChange());
    EXPECT_EQ(countOf("POST", "/api/v1/repositories/refresh"), 1);

    advanceClock(1s);
    await(model->gitHubConnection().handleScenePhaseChange());
    EXPECT_EQ(countOf("POST", "/api/v1/repositories/refresh"), 2);
    // Refreshing access is all it does: no context reload, whatever the back-off.
    EXPECT_EQ(countOf("GET", "/api/account/profile"), loads + 1);
}

TEST_F(AppModelGitHubTest, ActivationTracesAnAttemptInProgress)
{
    signedInModel(false);
    serveConfirmation();
    await(model->gitHubConnection().handleScenePhaseChange());
    // Without an attempt the activation writes no trace.
    EXPECT_FALSE(lastTrace(QStringLiteral("app-activation")));

    startAttempt();
    activation.setActive(true);
    await(model->gitHubConnection().handleScenePhaseChange());
    EXPECT_EQ(lastTrace(QStringLiteral("app-activation"), QStringLiteral("received"))->value(QStringLiteral("detail")),
              u"authState=signed-in appActive=true");
}

// ---- reload commands

TEST_F(AppModelGitHubTest, RetryingTheContextLoadsAgainAndSignsOutWithoutASession)
{
    signedInModel(false);
    const qsizetype loads = countOf("GET", "/api/v1/workspaces");
    // Records the changes on the way, which the final state alone would not show.
    QSignalSpy states(&model->session(), &AppSession::authStateChanged);

    await(model->contextLoad().retryWorkspaceContext());

    EXPECT_EQ(countOf("GET", "/api/v1/workspaces"), loads + 1);
    // At least two changes: the state went elsewhere and came back, so being signed in at the end
    // is a new result and not one left over.
    ASSERT_GE(states.size(), 2);
    EXPECT_EQ(model->session().authState(), AuthState::signedIn());
    EXPECT_TRUE(model->contextLoad().isContextReady());

    // Happens on the service alone. The model learns of it only when it has to renew the session.
    auth.revokeSessionsOf(QUuid::fromString(userID()));
    wallClock.advance(std::chrono::hours(2)); // the access token has expired: the session must be renewed
    await(model->contextLoad().retryWorkspaceContext());
    EXPECT_EQ(model->session().authState(), AuthState::signedOut());
}

TEST_F(AppModelGitHubTest, ReloadingRepositoriesLoadsThoseOfTheSelectedWorkspace)
{
    signedInModel(false);
    // Changed after the sign-in, so the two repositories below can only come from the reload.
    serveRepositories({QStringLiteral("acme/app"), QStringLiteral("acme/api")});

    await(model->contextLoad().reloadRepositories());

    EXPECT_EQ(model->repositoryContext().repositories().size(), 2);
    // The header names the selected workspace, which shows that the reload asked for its
    // repositories and no other's.
    EXPECT_EQ(requestsTo("GET", "/api/v1/repositories").last().header("x-workspace-id"), "ws-1");
}

} // namespace
