/*
 * Feeds links, opened notifications and Codex approvals into a real model whose server, window,
 * URL opener and log are fakes, then checks what reaches each of them. A table-driven test first
 * sorts the link forms by effect; the later tests follow a Codex link from pending request through
 * the approval POST to the redirect that is opened. The model carries the state between these
 * steps: one pending request, one error sentence and one in-flight flag. Server replies are set up
 * before the call that needs them, and the fixture's model is set up before a link or notification
 * is delivered.
 */
#include "app/model/AppModelActionTestSupport.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace corvane;
using namespace corvane::testing;

namespace {

// What a link does to the model, the window and the trace.
enum class LinkEffect {
    // The one effect that leaves the window alone; every other value expects exactly one
    // bring-forward.
    ignored,           // not for this app: nothing at all
    windowOnly,        // a corvane link that matches nothing: window forward, trace "other"
    invitations,       // window forward, pending invitations reloaded, no trace
    codexRequest,      // window forward, a pending Codex request, no trace
    gitHubReturn,      // window forward, trace "github-callback"; no attempt waits, so as an integration return
    // Its url-received trace names the route "github-integration-callback", not "github-callback";
    // the counters and the reload are those of gitHubReturn.
    legacyGitHubReturn, // the same through corvane://integration?provider=github
    gitHubErrorReturn, // window forward, trace "github-callback", no attempt waits: nothing else
    // This effect and the two below also bring the window forward and leave a url-received trace
    // with the route "other".
    billing,           // billingRefreshID + 1
    integration,       // integrationRefreshID + 1 and a workspace context reload
    authConfirmed,     // handed to the authentication client
};

struct LinkCase {
    QString link;
    LinkEffect effect;
};

const QString loopbackRedirect = QStringLiteral("http%3A%2F%2Flocalhost%3A1455%2Fauth%2Fcallback");

// Builds a complete, acceptable link, so that a test can spoil one part of it. The text in rest
// goes at the end: the default adds a state, an empty string leaves the state out, and
// "&client_id=other" makes that key appear twice.
QString codexLink(const QString &redirect, const QString &rest = QStringLiteral("&state=st"))
{
    return QStringLiteral("corvane://codex/connect?response_type=code&client_id=codex-cli&redirect_uri=") + redirect
        + QStringLiteral("&code_challenge=chal&code_challenge_method=S256") + rest;
}

std::string printable(const QString &link)
{
    // Some links carry 9000 characters of padding; the cut keeps the trace of a failed case
    // readable.
    return link.left(120).toStdString();
}

class AppModelLinkTest : public AppModelActionTest {
protected:
    QJsonObject approvalBody() const
    {
        // Takes the newest approval, so a test that approves twice on one model reads the second
        // body.
        const QList<RecordedRequest> approvals = requestsTo("POST", "/api/mcp/oauth/approve");
        if (approvals.isEmpty())
            return {};
        return QJsonDocument::fromJson(approvals.last().body).object();
    }

    void serveApproval(const QString &redirectTo)
    {
        // Must run before the approval is started. A test may serve a failure first and this reply
        // later for the same path, and the next approval then succeeds.
        serve("POST", "/api/mcp/oauth/approve", jsonReply(200, QJsonObject{{QStringLiteral("redirect_to"), redirectTo}}));
    }

    // The request that codexLink(loopbackRedirect) has to turn into, field by field. Only the
    // client differs between tests, so that a test can tell which of two links won.
    static CodexMcpAuthorizationRequest loopbackRequest(const QString &client = QStringLiteral("codex-cli"))
    {
        return CodexMcpAuthorizationRequest{.clientID = client,
                                            .redirectURI = QStringLiteral("http://localhost:1455/auth/callback"),
                                            .codeChallenge = QStringLiteral("chal"),
                                            .state = QStringLiteral("st")};
    }
};

TEST_F(AppModelLinkTest, RoutesEveryLinkFormAndRefusesTheMalformedOnes)
{
    // Each row changes little against an accepted one, so the row shows which detail decides.
    // Scheme, host and path are matched without regard to case, but response_type=CODE and s256
    // are refused. A missing state is accepted, while a missing code_challenge or any doubled key
    // in these rows is not. The two rows with 9000 characters of padding would otherwise be a
    // Codex request and a billing return; their length alone makes them ignored, without even the
    // window.
    const LinkCase cases[] = {
        // Invitations: https on the service's web host, /invite/<token> exactly.
        {QStringLiteral("https://app.corvane.example/invite/abc"), LinkEffect::invitations},
        {QStringLiteral("HTTPS://App.Corvane.Example/Invite/abc"), LinkEffect::invitations},
        {QStringLiteral("https://app.corvane.example/invite"), LinkEffect::ignored},
        {QStringLiteral("https://app.corvane.example/invite/abc/def"), LinkEffect::ignored},
        {QStringLiteral("https://www.app.corvane.example/invite/abc"), LinkEffect::ignored},
        {QStringLiteral("http://app.corvane.example/invite/abc"), LinkEffect::ignored},
        {QStringLiteral("https://elsewhere.example/invite/abc"), LinkEffect::ignored},
        // Codex connection requests: loopback http redirects only.
        {codexLink(loopbackRedirect), LinkEffect::codexRequest},
        {codexLink(QStringLiteral("http%3A%2F%2F127.0.0.1%3A61234%2Fcb"), {}), LinkEffect::codexRequest},
        {codexLink(QStringLiteral("https%3A%2F%2Fcodex.example%2Fcb")), LinkEffect::windowOnly},
        {codexLink(QStringLiteral("http%3A%2F%2F192.168.0.2%2Fcb")), LinkEffect::windowOnly},
        {codexLink(QStringLiteral("codex%3A%2F%2Fcallback")), LinkEffect::windowOnly},
        {codexLink(loopbackRedirect).replace(QStringLiteral("response_type=code"), QStringLiteral("response_type=CODE")),
         LinkEffect::windowOnly},
        {codexLink(loopbackRedirect).replace(QStringLiteral("=S256"), QStringLiteral("=s256")), LinkEffect::windowOnly},
        {codexLink(loopbackRedirect, QStringLiteral("&client_id=other")), LinkEffect::windowOnly},
        {codexLink(loopbackRedirect, QStringLiteral("&state=a&state=b")), LinkEffect::windowOnly},
        {codexLink(loopbackRedirect).replace(QStringLiteral("&code_challenge=chal"), QString()), LinkEffect::windowOnly},
        {QStringLiteral("corvane://codex/connect"), LinkEffect::windowOnly},
        {codexLink(loopbackRedirect, QStringLiteral("&pad=") + QString(9000, u'a')), LinkEffect::ignored},
        // GitHub returns.
        {QStringLiteral("corvane://github/connected"), LinkEffect::gitHubReturn},
        {QStringLiteral("CORVANE://GitHub/Connected"), LinkEffect::gitHubReturn},
        {QStringLiteral("corvane://github/error"), LinkEffect::gitHubErrorReturn},
        {QStringLiteral("corvane://github/connect"), LinkEffect::windowOnly},
        {QStringLiteral("corvane://github"), LinkEffect::windowOnly},
        {QStringLiteral("corvane://github:8080/connected"), LinkEffect::windowOnly},
        // Billing and integration returns.
        {QStringLiteral("corvane://billing/success"), LinkEffect::billing},
        {QStringLiteral("corvane://billing/cancelled"), LinkEffect::windowOnly},
        {QStringLiteral("corvane://integration?provider=GitHub"), LinkEffect::legacyGitHubReturn},
        {QStringLiteral("corvane://integration?provider=netlify"), LinkEffect::integration},
        {QStringLiteral("corvane://integration"), LinkEffect::integration},
        {QStringLiteral("corvane://integration?provider=github&provider=netlify"), LinkEffect::windowOnly},
        // The e-mail confirmation.
        {QStringLiteral("corvane://auth/confirmed?code=abc"), LinkEffect::authConfirmed},
        {QStringLiteral("corvane://auth/elsewhere"), LinkEffect::windowOnly},
        // Anything else.
        {QStringLiteral("corvane://unknown/path"), LinkEffect::windowOnly},
        {QStringLiteral("corvane:"), LinkEffect::windowOnly},
        {QStringLiteral("mailto:ada@example.com"), LinkEffect::ignored},
        {QStringLiteral("https://github.com/login"), LinkEffect::ignored},
        {QString(), LinkEffect::ignored},
        {QStringLiteral("corvane://billing/success?pad=") + QString(9000, u'a'), LinkEffect::ignored},
    };

    for (const LinkCase &testCase : cases) {
        SCOPED_TRACE(printable(testCase.link));
        // Set up again for each row: a Codex request left pending by one row would break the check
        // of the next, which expects none.
        signedInModel();
        // Signing in may write traces of its own; after this, lastTrace() can only find what the
        // link caused.
        logs.log().clear();
        // Signing in already loads the workspace and its surroundings, so the counts are taken
        // here and only the differences are checked.
        const int windowBefore = presenter.bringForwardCount;
        const int billingBefore = model->billingRefreshID();
        const int integrationBefore = model->integrationRefreshID();
        const qsizetype invitationLoadsBefore = countOf("GET", "/api/v1/invitations/pending");
        const qsizetype workspaceLoadsBefore = countOf("GET", "/api/v1/workspaces");
        const qsizetype statusRequestsBefore = countOf("GET", "/api/github/status");
        // The spies start after the sign-in as well, so the signals they hold come from the link
        // and not from the setup.
        QSignalSpy authStates(&model->session(), &AppSession::authStateChanged);
        QSignalSpy loads(&model->contextLoad(), &AppWorkspaceContextLoad::isLoadingWorkspaceContextChanged);

        model->handleOpenURL(QUrl(testCase.link));

        const LinkEffect effect = testCase.effect;
        // A connected GitHub return with no attempt of this app waiting only
        // reads the statuses and the context again, as an integration return.
        const bool refreshes = effect == LinkEffect::integration || effect == LinkEffect::gitHubReturn
            || effect == LinkEffect::legacyGitHubReturn;
        // From here to the trace checks no event loop has run, so these expectations cover what
        // handleOpenURL does before it returns. A refresh must already have switched the loading
        // flag, and a confirmation must already have changed the authentication state.
        EXPECT_EQ(presenter.bringForwardCount - windowBefore, effect == LinkEffect::ignored ? 0 : 1);
        EXPECT_EQ(model->pendingCodexMcpAuthorization().has_value(), effect == LinkEffect::codexRequest);
        EXPECT_EQ(model->billingRefreshID() - billingBefore, effect == LinkEffect::billing ? 1 : 0);
        EXPECT_EQ(model->integrationRefreshID() - integrationBefore, refreshes ? 1 : 0);
        EXPECT_EQ(loads.isEmpty(), !refreshes);
        EXPECT_EQ(authStates.isEmpty(), effect != LinkEffect::authConfirmed);

        // The url-received trace: every corvane link that reaches the router's
        // trace, and nothing else.
        const std::optional<Trace> received = lastTrace(QStringLiteral("url-received"));
        const bool traced = effect != LinkEffect::ignored && effect != LinkEffect::invitations
            && effect != LinkEffect::codexRequest;
        // Stops the whole test on a mismatch, so later rows do not run after a failure here.
        ASSERT_EQ(received.has_value(), traced);
        if (received) {
            // Only the GitHub forms have a route name. A billing return raises billingRefreshID
            // and is still traced as "other" with matched "false", so "matched" does not say
            // whether the link had an effect.
            const QString route = effect == LinkEffect::gitHubReturn || effect == LinkEffect::gitHubErrorReturn
                ? QStringLiteral("github-callback")
                : effect == LinkEffect::legacyGitHubReturn           ? QStringLiteral("github-integration-callback")
                                                                     : QStringLiteral("other");
            EXPECT_EQ(received->value(QStringLiteral("route")), route);
            EXPECT_EQ(received->value(QStringLiteral("matched")), route == u"other" ? u"false" : u"true");
        }
        // A GitHub return with no attempt of this app waiting reconciles nothing.
        if (effect == LinkEffect::gitHubReturn || effect == LinkEffect::legacyGitHubReturn) {
            EXPECT_TRUE(lastTrace(QStringLiteral("callback-handling"), QStringLiteral("connected-context-refresh")));
        }
        if (effect == LinkEffect::gitHubErrorReturn) {
            EXPECT_TRUE(lastTrace(QStringLiteral("callback-handling"), QStringLiteral("no-pending-attempt")));
        }

        if (effect == LinkEffect::invitations) {
            // The reload is sent asynchronously, so the request is waited for and not counted at
            // once.
            EXPECT_TRUE(waitUntil([&] { return countOf("GET", "/api/v1/invitations/pending") > invitationLoadsBefore; }));
        }
        if (refreshes) {
            // The load has to end before the requests are counted below; otherwise some of them
            // might not have been sent yet.
            EXPECT_TRUE(waitUntil([&] { return !model->contextLoad().isLoadingWorkspaceContext(); }));
        }
        if (effect == LinkEffect::authConfirmed) {
            // The confirmation first puts the session into a changed state; the row is finished
            // once that state is no longer loading.
            EXPECT_TRUE(waitUntil([&] { return model->session().authState() != AuthState::loading(); }));
        }
        // Gives an unwanted request the chance to show up, so that the zero differences below mean
        // something.
        runPendingEvents();
        // Pending invitations are part of the context reload, so a refresh fetches them too, not
        // just an invitation link.
        EXPECT_EQ(countOf("GET", "/api/v1/invitations/pending") > invitationLoadsBefore,
                  effect == LinkEffect::invitations || refreshes);
        // Exactly one workspace request: a link that started the context load twice would give 2
        // here.
        EXPECT_EQ(countOf("GET", "/api/v1/workspaces") - workspaceLoadsBefore, refreshes ? 1 : 0);
        // No link asks this endpoint again, not even a GitHub return, because no attempt is
        // waiting for an answer.
        EXPECT_EQ(countOf("GET", "/api/github/status"), statusRequestsBefore);
        EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::connected);
    }
}

TEST_F(AppModelLinkTest, ACodexLinkBecomesThePendingRequestAsGiven)
{
    signedInModel();
    // The state decodes to two spaces. A blank state counts as none, so std::nullopt is expected
    // below and not a string of spaces.
    model->handleOpenURL(QUrl(codexLink(loopbackRedirect, QStringLiteral("&state=%20%20"))));

    EXPECT_EQ(model->pendingCodexMcpAuthorization(),
              (CodexMcpAuthorizationRequest{.clientID = QStringLiteral("codex-cli"),
                                            .redirectURI = QStringLiteral("http://localhost:1455/auth/callback"),
                                            .codeChallenge = QStringLiteral("chal"),
                                            .state = std::nullopt}));
    // Being signed in is what puts the request on screen; a signed-out model keeps it pending
    // without presenting it.
    EXPECT_TRUE(model->isPresentingCodexMcpAuthorization());
    EXPECT_EQ(model->codexMcpConnectionError(), std::nullopt);
}

TEST_F(AppModelLinkTest, TracesALinkWithTheStateOfTheApp)
{
    // The model is left signed out here, which is why the user and the workspace are traced as
    // "none" and both ready flags as "false".
    makeModelWithIntegrations();
    presenter.hasWindow = false;
    activation.setActive(true);

    // A mixed-case host and no path at all: the trace is expected to show the host in lower case
    // and the empty path as "/".
    model->handleOpenURL(QUrl(QStringLiteral("corvane://GitHub")));

    const std::optional<Trace> received = lastTrace(QStringLiteral("url-received"));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->value(QStringLiteral("host")), u"github");
    EXPECT_EQ(received->value(QStringLiteral("path")), u"/");
    EXPECT_EQ(received->value(QStringLiteral("user")), u"none");
    EXPECT_EQ(received->value(QStringLiteral("workspace")), u"none");
    EXPECT_EQ(received->value(QStringLiteral("authReady")), u"false");
    EXPECT_EQ(received->value(QStringLiteral("workspaceReady")), u"false");
    EXPECT_EQ(received->value(QStringLiteral("appActive")), u"true");
    EXPECT_EQ(received->value(QStringLiteral("primaryWindowFound")), u"false");
    // No profile is loaded: the user is looked up on the side.
    EXPECT_TRUE(waitUntil([&] { return lastTrace(QStringLiteral("url-context")).has_value(); }));
    EXPECT_EQ(lastTrace(QStringLiteral("url-context"))->value(QStringLiteral("outcome")), u"no-authenticated-user");

    // The second half repeats the link with a profile and a workspace loaded, so that both are
    // named in the trace itself.
    signedInModel();
    logs.log().clear();
    model->handleOpenURL(QUrl(QStringLiteral("corvane://github/done")));
    const std::optional<Trace> signedInTrace = lastTrace(QStringLiteral("url-received"));
    ASSERT_TRUE(signedInTrace);
    EXPECT_EQ(signedInTrace->value(QStringLiteral("user")), userID());
    EXPECT_EQ(signedInTrace->value(QStringLiteral("workspace")), u"ws-1");
    EXPECT_EQ(signedInTrace->value(QStringLiteral("authReady")), u"true");
    EXPECT_EQ(signedInTrace->value(QStringLiteral("workspaceReady")), u"true");
    EXPECT_EQ(signedInTrace->value(QStringLiteral("path")), u"/done");
    // A lookup would be traced only later, as in the first half. Running the events first, on a
    // log cleared after the sign-in, makes its absence a real result.
    runPendingEvents();
    EXPECT_FALSE(lastTrace(QStringLiteral("url-context")));
}

// ---- opened notifications

struct OpenedCase {
    const char *name;
    QVariantMap userInfo;
    // True when the model asks for navigation and brings the window forward, each once; false when
    // neither happens.
    bool acted;
    // Each case starts in ws-1, so any other value here means that the model switched.
    QString workspaceAfter;
    // What the first consume call returns. It keeps the workspace id of the notification even if
    // the user does not have that workspace.
    std::optional<OpenedTaskNotification> pending;
};

TEST_F(AppModelLinkTest, AnOpenedNotificationSelectsItsTaskAndSwitchesOnlyToAWorkspaceOfTheUser)
{
    const QString task = QStringLiteral("task-9");
    // An id that is not text is treated as absent. For the task (the number 9) this means that
    // nothing happens; for the workspace (the number 2) the task still opens, in the current
    // workspace. With "ws-stranger" the selection stays on ws-1, yet the id is passed on in the
    // pending notification.
    const OpenedCase cases[] = {
        {"no task id", {{QStringLiteral("workspaceId"), QStringLiteral("ws-2")}}, false, QStringLiteral("ws-1"), {}},
        {"task id not text", {{QStringLiteral("taskId"), 9}}, false, QStringLiteral("ws-1"), {}},
        {"no workspace", {{QStringLiteral("taskId"), task}}, true, QStringLiteral("ws-1"),
         OpenedTaskNotification{.taskId = task}},
        {"workspace id not text",
         {{QStringLiteral("taskId"), task}, {QStringLiteral("workspaceId"), 2}},
         true,
         QStringLiteral("ws-1"),
         OpenedTaskNotification{.taskId = task}},
        {"the current workspace",
         {{QStringLiteral("taskId"), task}, {QStringLiteral("workspaceId"), QStringLiteral("ws-1")}},
         true,
         QStringLiteral("ws-1"),
         OpenedTaskNotification{.taskId = task, .workspaceId = QStringLiteral("ws-1")}},
        {"another workspace of the user",
         {{QStringLiteral("taskId"), task}, {QStringLiteral("workspaceId"), QStringLiteral("ws-2")}},
         true,
         QStringLiteral("ws-2"),
         OpenedTaskNotification{.taskId = task, .workspaceId = QStringLiteral("ws-2")}},
        {"a workspace the user does not have",
         {{QStringLiteral("taskId"), task}, {QStringLiteral("workspaceId"), QStringLiteral("ws-stranger")}},
         true,
         QStringLiteral("ws-1"),
         OpenedTaskNotification{.taskId = task, .workspaceId = QStringLiteral("ws-stranger")}},
    };

    for (const OpenedCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        memoryDefaults = InMemoryUserDefaults(); // no workspace chosen in an earlier case
        serveReadyWorkspace();
        // Both workspaces must be known before the sign-in: membership in this list is what
        // separates ws-2, which is switched to, from ws-stranger, which is not.
        serveWorkspaces({FakeWorkspace{.id = QStringLiteral("ws-1"), .name = QStringLiteral("Acme")},
                         FakeWorkspace{.id = QStringLiteral("ws-2"), .name = QStringLiteral("Beta")}});
        serveSetup(QStringLiteral("ws-2"));
        makeModelWithIntegrations();
        signIn();
        // The cases that expect a switch, or none, prove something only if ws-1 is selected at the
        // start.
        ASSERT_EQ(model->workspaceContext().selectedWorkspaceID(), u"ws-1");
        const int windowBefore = presenter.bringForwardCount;
        // Holds the selection at the moment navigation is requested. The selection at the end
        // could not show the order: in the ws-2 case a request made too early would record ws-1
        // here and still end in ws-2.
        std::optional<QString> workspaceAtNavigation;
        QObject::connect(model.get(), &AppModel::navigationRequestIDChanged, model.get(),
                         [&] { workspaceAtNavigation = model->workspaceContext().selectedWorkspaceID(); });

        Q_EMIT center.remoteNotificationOpened(testCase.userInfo);

        if (testCase.acted) {
            // Changing the workspace takes requests, so navigation can come well after the signal.
            // Cases that are not acted on have nothing to wait for and rely on the event run
            // below.
            ASSERT_TRUE(waitUntil([&] { return model->navigationRequestID() == 1; }));
        }
        runPendingEvents();
        EXPECT_EQ(model->navigationRequestID(), testCase.acted ? 1 : 0);
        EXPECT_EQ(presenter.bringForwardCount - windowBefore, testCase.acted ? 1 : 0);
        EXPECT_EQ(model->workspaceContext().selectedWorkspaceID(), testCase.workspaceAfter);
        if (testCase.acted) {
            EXPECT_EQ(workspaceAtNavigation, testCase.workspaceAfter); // switched before the shell is asked
        EXPECT_EQ(model->consumePendingTaskNotification(), testCase.pending);
        }
        // Reading takes the notification away, so a second read finds nothing. For a case that was
        // not acted on, this is the first read and shows that nothing was stored.
        EXPECT_EQ(model->consumePendingTaskNotification(), std::nullopt);
    }
}

// ---- Codex connection approval

TEST_F(AppModelLinkTest, ApprovalWaitsForTheWorkspaceAndForTheApprovalInFlight)
{
    // The model uses this one sentence for both refusals: no workspace yet, and another approval
    // still running.
    const QString stillLoading = QStringLiteral("Your current Corvane workspace is still loading. Try again in a moment.");

    // Signed out: there is no workspace to approve for.
    makeModelWithIntegrations();
    // A link that arrives while signed out is kept, not dropped; only its approval has to wait.
    model->handleOpenURL(QUrl(codexLink(loopbackRedirect)));
    ASSERT_TRUE(model->pendingCodexMcpAuthorization());
    await(model->approveCodexMcpAuthorization());
    EXPECT_EQ(model->codexMcpConnectionError(), stillLoading);
    EXPECT_TRUE(model->pendingCodexMcpAuthorization());
    EXPECT_FALSE(model->isAuthorizingCodexMcpConnection());
    EXPECT_EQ(countOf("POST", "/api/mcp/oauth/approve"), 0);

    // A second press while the first approval runs sends nothing more.
    signedInModel();
    serveApproval(QStringLiteral("http://localhost:1455/auth/callback?code=granted"));
    model->handleOpenURL(QUrl(codexLink(loopbackRedirect)));
    // A QCoro task starts running when it is called, up to its first suspension. The in-flight
    // flag is therefore already set on the next line, although nothing has been awaited.
    QCoro::Task<void> first = model->approveCodexMcpAuthorization();
    EXPECT_TRUE(model->isAuthorizingCodexMcpConnection());
    // Returns while the first approval is still open, leaving only the sentence behind and neither
    // a second request nor a cleared flag.
    await(model->approveCodexMcpAuthorization());
    EXPECT_EQ(model->codexMcpConnectionError(), stillLoading);
    // The task can only be moved, and it must be awaited before the results are checked.
    await(std::move(first));
    EXPECT_EQ(countOf("POST", "/api/mcp/oauth/approve"), 1);
    EXPECT_FALSE(model->isAuthorizingCodexMcpConnection());
    EXPECT_EQ(model->pendingCodexMcpAuthorization(), std::nullopt);
}

TEST_F(AppModelLinkTest, ASuccessfulApprovalSendsTheRequestAndOpensTheLoopbackRedirect)
{
    signedInModel();
    serveApproval(QStringLiteral("http://localhost:1455/auth/callback?code=granted&state=st"));
    model->handleOpenURL(QUrl(codexLink(loopbackRedirect)));

    await(model->approveCodexMcpAuthorization());

    const QList<RecordedRequest> approvals = requestsTo("POST", "/api/mcp/oauth/approve");
    ASSERT_EQ(approvals.size(), 1);
    EXPECT_EQ(approvals.first().header("x-corvane-caller"), "AppModel.approveCodexMcpAuthorization");
    // Compared as raw bytes, so the order of the keys counts too. It is not alphabetical, as the
    // output of a plain QJsonObject would be. The redirect goes out decoded, and the workspace is
    // the one selected at the time of approval.
    EXPECT_EQ(approvals.first().body,
              R"({"client_id":"codex-cli","redirect_uri":"http://localhost:1455/auth/callback","code_challenge":"chal",)"
              R"("code_challenge_method":"S256","state":"st","workspace_id":"ws-1","approval_source":"corvane_macos"})");
    // The URL is opened as the server returned it, with its code and state unchanged.
    EXPECT_EQ(urlOpener.urls, QList<QUrl>{QUrl(QStringLiteral("http://localhost:1455/auth/callback?code=granted&state=st"))});
    EXPECT_EQ(model->pendingCodexMcpAuthorization(), std::nullopt);
    EXPECT_EQ(model->codexMcpConnectionError(), std::nullopt);
    EXPECT_FALSE(model->isAuthorizingCodexMcpConnection());

    // Without a state the key is left out.
    model->handleOpenURL(QUrl(codexLink(loopbackRedirect, {})));
    await(model->approveCodexMcpAuthorization());
    EXPECT_FALSE(approvalBody().contains(QStringLiteral("state")));
}

TEST_F(AppModelLinkTest, AFailedApprovalShowsTheMappersSentenceAndKeepsTheRequest)
{
    const QString fallback = QStringLiteral("Codex could not be connected to Corvane. Try again.");
    struct FailureCase {
        const char *name;
        FakeReply reply;
        QString sentence;
    };
    // A 403 passes on the server's own sentence, while the database text of the 500 is replaced by
    // the general one. A 200 without redirect_to counts as a failure, because there is nothing to
    // open. A connection closed without a reply gets the sentence about the network.
    const FailureCase cases[] = {
        {"refused with a sentence",
         jsonReply(403, QJsonObject{{QStringLiteral("error"), QStringLiteral("This Codex client is not allowed.")}}),
         QStringLiteral("This Codex client is not allowed.")},
        {"server failure with a technical text",
         jsonReply(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("relation \"mcp_clients\" does not exist")}}),
         fallback},
        {"reply without redirect_to", jsonReply(200, QJsonObject{{QStringLiteral("ok"), true}}), fallback},
        {"unreachable", FakeReply{.closeWithoutReply = true},
         QStringLiteral("Corvane could not reach the server. Check your connection and try again.")},
    };
    for (const FailureCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        signedInModel();
        serve("POST", "/api/mcp/oauth/approve", testCase.reply);
        model->handleOpenURL(QUrl(codexLink(loopbackRedirect)));

        await(model->approveCodexMcpAuthorization());

        EXPECT_EQ(model->codexMcpConnectionError(), testCase.sentence);
        // The request stays pending after each failure, so the user can approve again without a
        // new link from Codex.
        EXPECT_EQ(model->pendingCodexMcpAuthorization(), loopbackRequest());
        EXPECT_FALSE(model->isAuthorizingCodexMcpConnection());
        EXPECT_TRUE(urlOpener.urls.isEmpty());
    }
}

TEST_F(AppModelLinkTest, AnApprovalIsHandedBackOnlyToALoopbackRedirect)
{
    struct RedirectCase {
        QString redirectTo;
        bool allowed;
        // False stands for a system that fails to open an allowed address.
        bool systemOpensIt = true;
    };
    // The host has to be loopback as a whole: "localhost.evil.example" only begins like one and is
    // refused. A user name before localhost is refused too, as are https and other schemes. Port
    // and path are free. The last row is allowed but cannot be opened.
    const RedirectCase cases[] = {
        {QStringLiteral("http://localhost:1455/auth/callback?code=1"), true},
        {QStringLiteral("http://127.0.0.1:61234/?code=1"), true},
        {QStringLiteral("http://[::1]:8080/cb?code=1"), true},
        {QStringLiteral("https://codex.example/cb?code=1"), false},
        {QStringLiteral("http://192.168.0.2/cb?code=1"), false},
        {QStringLiteral("http://localhost.evil.example/cb?code=1"), false},
        {QStringLiteral("http://user@localhost:1455/cb?code=1"), false},
        {QStringLiteral("codex://callback?code=1"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("not a url at all"), false},
        {QStringLiteral("http://localhost:1455/auth/callback?code=1"), true, false},
    };
    const QString notReturned = QStringLiteral("Corvane could not return the approval to Codex.");
    for (const RedirectCase &testCase : cases) {
        SCOPED_TRACE(testCase.redirectTo.toStdString());
        signedInModel();
        // The opener is shared by the rows, so its list is emptied for the count below to belong
        // to this row alone.
        urlOpener.urls.clear();
        urlOpener.result = testCase.systemOpensIt;
        serveApproval(testCase.redirectTo);
        model->handleOpenURL(QUrl(codexLink(loopbackRedirect)));

        await(model->approveCodexMcpAuthorization());

        const bool handedBack = testCase.allowed && testCase.systemOpensIt;
        // An allowed address reaches the opener even when opening fails; a refused one never gets
        // that far. In the last row the list therefore has one entry, although the request stays
        // pending.
        EXPECT_EQ(urlOpener.urls.size(), testCase.allowed ? 1 : 0);
        EXPECT_EQ(model->pendingCodexMcpAuthorization().has_value(), !handedBack);
        EXPECT_EQ(model->codexMcpConnectionError(), handedBack ? std::nullopt : std::optional(notReturned));
        EXPECT_FALSE(model->isAuthorizingCodexMcpConnection());
    }
}

TEST_F(AppModelLinkTest, ANewerRequestNeverReplacesOneOnScreenOrBeingApproved)
{
    // Differs from the first link in the client alone, so the client id shows which request the
    // model holds.
    const QString otherClientLink =
        codexLink(loopbackRedirect).replace(QStringLiteral("client_id=codex-cli"), QStringLiteral("client_id=intruder"));

    // Not yet on screen (signed out): the newer request replaces it.
    makeModelWithIntegrations();
    model->handleOpenURL(QUrl(codexLink(loopbackRedirect)));
    model->handleOpenURL(QUrl(otherClientLink));
    EXPECT_EQ(model->pendingCodexMcpAuthorization(), loopbackRequest(QStringLiteral("intruder")));

    // On screen: it stays, and so does its error.
    signedInModel();
    model->handleOpenURL(QUrl(codexLink(loopbackRedirect)));
    ASSERT_TRUE(model->isPresentingCodexMcpAuthorization());
    // The failure puts an error beside the request on screen, so the next link could wrongly clear
    // either of them.
    serve("POST", "/api/mcp/oauth/approve", errorReply(500));
    await(model->approveCodexMcpAuthorization());
    ASSERT_TRUE(model->codexMcpConnectionError());
    model->handleOpenURL(QUrl(otherClientLink));
    EXPECT_EQ(model->pendingCodexMcpAuthorization(), loopbackRequest());
    EXPECT_TRUE(model->codexMcpConnectionError());

    // Being approved: it stays, cancel is refused, and success clears it.
    serveApproval(QStringLiteral("http://localhost:1455/auth/callback?code=granted"));
    // Left unawaited on purpose, so that the newer link and the cancel below arrive while the
    // approval is in flight.
    QCoro::Task<void> approval = model->approveCodexMcpAuthorization();
    ASSERT_TRUE(model->isAuthorizingCodexMcpConnection());
    model->handleOpenURL(QUrl(otherClientLink));
    model->cancelCodexMcpAuthorization();
    EXPECT_EQ(model->pendingCodexMcpAuthorization(), loopbackRequest());
    await(std::move(approval));
    EXPECT_EQ(model->pendingCodexMcpAuthorization(), std::nullopt);
    // Checks the body actually sent: the approval was given for codex-cli, and the link that came
    // in meanwhile did not get into it.
    const QJsonObject body = approvalBody();
    EXPECT_EQ(body.value(QStringLiteral("client_id")).toString(), u"codex-cli");
}

TEST_F(AppModelLinkTest, AnApprovalThatReturnsAfterASignOutIsHandedToNoOne)
{
    signedInModel();
    serveApproval(QStringLiteral("http://localhost:1455/auth/callback?code=granted"));
    model->handleOpenURL(QUrl(codexLink(loopbackRedirect)));
    // Started but not awaited, so the sign-out falls between sending the approval and handling its
    // reply.
    QCoro::Task<void> approval = model->approveCodexMcpAuthorization();

    await(model->signOut());
    await(std::move(approval));

    // The approval did go out. The empty list below therefore comes from dropping the reply after
    // the sign-out, not from a request that was never sent.
    EXPECT_EQ(countOf("POST", "/api/mcp/oauth/approve"), 1);
    EXPECT_TRUE(urlOpener.urls.isEmpty());
    EXPECT_FALSE(model->isAuthorizingCodexMcpConnection());
    // The dropped reply is not reported as a failure either, so no old error waits for the next
    // user.
    EXPECT_EQ(model->codexMcpConnectionError(), std::nullopt);
}

TEST_F(AppModelLinkTest, CancelForgetsTheRequestAndItsError)
{
    signedInModel();
    model->handleOpenURL(QUrl(codexLink(loopbackRedirect)));
    // A failed approval is the way to have both a request and an error present before the cancel.
    serve("POST", "/api/mcp/oauth/approve", errorReply(500));
    await(model->approveCodexMcpAuthorization());
    ASSERT_TRUE(model->codexMcpConnectionError());

    // Cancel takes effect here because no approval is running; during one it is refused.
    model->cancelCodexMcpAuthorization();

    EXPECT_EQ(model->pendingCodexMcpAuthorization(), std::nullopt);
    EXPECT_EQ(model->codexMcpConnectionError(), std::nullopt);
    // With nothing on screen the next request is taken.
    model->handleOpenURL(QUrl(codexLink(loopbackRedirect)));
    EXPECT_EQ(model->pendingCodexMcpAuthorization(), loopbackRequest());
}

} // namespace
