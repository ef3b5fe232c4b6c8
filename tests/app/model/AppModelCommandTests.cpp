/*
 * Exercises the application model's user commands: zoom, question requests, the repository filter,
 * opened notifications and the Codex sign-in on this machine. Each test makes a model on the
 * fixture's in-memory services, calls a command and reads the published state back, from the
 * stored defaults too where zoom is concerned. The sign-in tests steer the fake integration
 * service through the shared script, which it reads at every call, so results can be set after the
 * model exists.
 */
#include "app/model/AppModelActionTestSupport.h"
#include "ui/kit/CorvaneLayoutMetrics.h"

#include <QSignalSpy>

#include <cmath>
#include <limits>

using namespace corvane;
using namespace corvane::testing;

namespace {

// The defaults key the zoom is stored under; the tests read and remove the stored value through
// it, so it must match the key the model writes.
const QString zoomKey = QStringLiteral("corvane.contentZoom");

// The account id and email here are the values the checking test expects to find published after a
// successful check.
NativeCodexConnectionState connectedCodex()
{
    return NativeCodexConnectionState{.connection = NativeCodexConnection{.connected = true,
                                                                          .status = QStringLiteral("connected"),
                                                                          .accountId = QStringLiteral("acct-1"),
                                                                          .accountEmail = QStringLiteral("ada@example.com")}};
}

// A sign-in session that ended without a connection. An absent message and an empty one are
// different inputs: passing QString() still yields a message that is present but has no text.
NativeCodexConnectionState failedSignIn(std::optional<QString> errorMessage)
{
    return NativeCodexConnectionState{
        .connection = NativeCodexConnection{.connected = false, .status = QStringLiteral("not_connected")},
        .session = NativeCodexAuthSession{.id = QStringLiteral("s-1"),
                                          .status = QStringLiteral("failed"),
                                          .expiresAt = QStringLiteral("2030-01-01T00:00:00Z"),
                                          .errorMessage = std::move(errorMessage)}};
}

class AppModelCommandTest : public AppModelActionTest {};

// ---- zoom

TEST_F(AppModelCommandTest, ZoomCommandsStoreTheClampedZoom)
{
    struct ZoomCase {
        double requested;
        double zoom;
    };
    // Finite requests are clamped to 0.9 through 1.25, so 2.0 becomes 1.25 and 0.5 becomes 0.9.
    // Values that are not finite fall back to 1.0 instead of the nearest bound, which is why both
    // infinities give the same zoom.
    const ZoomCase cases[] = {
        {1.1, 1.1},
        {2.0, 1.25},
        {0.5, 0.9},
        {std::numeric_limits<double>::infinity(), 1.0},
        {-std::numeric_limits<double>::infinity(), 1.0},
        {std::nan(""), 1.0},
    };
    AppModel &appModel = makeModel();
    for (const ZoomCase &testCase : cases) {
        SCOPED_TRACE(testCase.requested);
        appModel.setContentZoom(testCase.requested);
        EXPECT_EQ(appModel.contentZoom(), testCase.zoom);
        EXPECT_EQ(memoryDefaults.number(zoomKey), testCase.zoom);
        EXPECT_EQ(CorvaneLayoutMetrics{.scale = appModel.contentZoom()}.scale, testCase.zoom);
    }
}

TEST_F(AppModelCommandTest, ZoomStepsAreTenthsWithinTheRangeAndSurviveARestart)
{
    AppModel &appModel = makeModel();
    QSignalSpy changes(&appModel, &AppModel::contentZoomChanged);

    QList<double> in;
    for (int step = 0; step < 4; ++step) {
        appModel.zoomIn();
        in.append(appModel.contentZoom());
    }
    // From 1.0 the third step would reach 1.3 and is cut to 1.25, where the fourth stays. The
    // comparison is exact, and 1.1 + 0.1 in doubles gives 1.2000000000000002, so a step has to be
    // rounded to match 1.2.
    EXPECT_EQ(in, (QList<double>{1.1, 1.2, 1.25, 1.25}));
    EXPECT_EQ(changes.size(), 3); // the last one changed nothing

    appModel.resetZoom();
    EXPECT_EQ(appModel.contentZoom(), 1.0);
    appModel.zoomOut();
    EXPECT_EQ(appModel.contentZoom(), 0.9);

    // Zooming out at the smallest zoom writes it again, unchanged.
    memoryDefaults.remove(zoomKey);
    // With the key removed just before, a stored 0.9 can only come from this call.
    appModel.zoomOut();
    EXPECT_EQ(appModel.contentZoom(), 0.9);
    EXPECT_EQ(memoryDefaults.number(zoomKey), 0.9);

    appModel.resetZoom();
    appModel.zoomIn();
    appModel.zoomIn();
    // A second model on the same defaults has to pick up the stored zoom, two steps above 1.0.
    EXPECT_EQ(makeModel().contentZoom(), 1.2);
}

// ---- small commands

TEST_F(AppModelCommandTest, AskRequestsAndTheRepositoryFilterAct)
{
    signedInModel();
    serveRepositories({QStringLiteral("acme/app"), QStringLiteral("acme/api")});
    await(model->contextLoad().reloadRepositories());

    model->requestCodebaseAsk();
    model->requestCodebaseAsk();
    EXPECT_EQ(model->codebaseAskRequestID(), 2);

    model->selectRepository(QStringLiteral("repo-2"));
    EXPECT_EQ(model->repositoryContext().selectedRepositoryID(), u"repo-2");
    // No repository id means no filter, which the context reports as all repositories selected.
    model->selectRepository(std::nullopt);
    EXPECT_TRUE(model->repositoryContext().isAllRepositoriesSelected());
}

TEST_F(AppModelCommandTest, APendingNotificationIsTakenOnce)
{
    signedInModel();
    EXPECT_EQ(model->consumePendingTaskNotification(), std::nullopt);

    Q_EMIT center.remoteNotificationOpened(QVariantMap{{QStringLiteral("taskId"), QStringLiteral("task-1")}});
    // The signal may be handled only once the event loop runs, so the test waits for the
    // navigation request before it takes the notification.
    ASSERT_TRUE(waitUntil([&] { return model->navigationRequestID() == 1; }));

    EXPECT_EQ(model->consumePendingTaskNotification(), OpenedTaskNotification{.taskId = QStringLiteral("task-1")});
    EXPECT_EQ(model->consumePendingTaskNotification(), std::nullopt);
}

// ---- the Codex sign-in on this machine

TEST_F(AppModelCommandTest, CheckingCodexPublishesTheSignInOrASentenceWhenAsked)
{
    struct CheckCase {
        const char *name;
        bool withService;
        std::optional<NativeCodexConnectionState> found;
        bool publishFailures;
        IntegrationConnectionState state;
        std::optional<QString> error;
    };
    const QString unavailable = QStringLiteral("Codex connection is unavailable until the workspace is ready.");
    const QString notChecked = QStringLiteral("Codex connection could not be checked.");
    // A check that finds no connection is a valid answer, so the session's own message is not
    // published even with failures shown. Only a failed read or a missing service yields a
    // sentence, and only when publishFailures is true.
    const CheckCase cases[] = {
        {"connected", true, connectedCodex(), true, IntegrationConnectionState::connected, std::nullopt},
        {"not connected", true, failedSignIn(QStringLiteral("ignored here")), true,
         IntegrationConnectionState::notConnected, std::nullopt},
        {"unreadable, shown", true, std::nullopt, true, IntegrationConnectionState::notConnected, notChecked},
        {"unreadable, quiet", true, std::nullopt, false, IntegrationConnectionState::notConnected, std::nullopt},
        {"no service, shown", false, std::nullopt, true, IntegrationConnectionState::notConnected, unavailable},
        {"no service, quiet", false, std::nullopt, false, IntegrationConnectionState::notConnected, std::nullopt},
    };
    for (const CheckCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.withService)
            makeModelWithIntegrations();
        else
            makeModel();
        // An earlier connection, to see what the check replaces.
        model->onboarding().applyCodexConnectionStatus(connectedCodex());
        integrations.localCodex = testCase.found;

        await(model->checkCodexConnection(testCase.publishFailures));

        EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionState(), testCase.state);
        EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionError(), testCase.error);
        const bool connected = testCase.state == IntegrationConnectionState::connected;
        // The earlier connection must not outlive a check that did not confirm it: account id and
        // email are cleared even in the quiet cases, where no error explains the change.
        EXPECT_EQ(model->onboarding().onboardingChatGPTAccountEmail(),
                  connected ? std::optional(QStringLiteral("ada@example.com")) : std::nullopt);
        EXPECT_EQ(model->onboarding().onboardingChatGPTAccountId(), connected ? std::optional(QStringLiteral("acct-1")) : std::nullopt);
    }
}

TEST_F(AppModelCommandTest, ConnectingCodexIsPendingUntilTheSignInEnds)
{
    struct ConnectCase {
        const char *name;
        std::optional<NativeCodexConnectionState> result; // none: the sign-in fails
        IntegrationConnectionState state;
        std::optional<QString> error;
        bool throws;
    };
    const QString incomplete = QStringLiteral("Codex authorization did not complete. Try again.");
    // The sign-in's own message is shown when it has text; an empty message, a missing session and
    // a failure all give the general sentence. Only the failure is also thrown to the caller.
    const ConnectCase cases[] = {
        {"connected", connectedCodex(), IntegrationConnectionState::connected, std::nullopt, false},
        {"ended with the sign-in's own sentence", failedSignIn(QStringLiteral("The device code expired.")),
         IntegrationConnectionState::notConnected, QStringLiteral("The device code expired."), false},
        {"ended with an empty sentence", failedSignIn(QString()), IntegrationConnectionState::notConnected, incomplete,
         false},
        {"ended without a session", NativeCodexConnectionState{}, IntegrationConnectionState::notConnected, incomplete,
         false},
        {"failed", std::nullopt, IntegrationConnectionState::notConnected, incomplete, true},
    };
    for (const ConnectCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        makeModelWithIntegrations();
        integrations.codexSignInResult = testCase.result;

        // A QCoro task starts running at the call, so the model is already inside the fake's wait
        // here and the pending state can be read before the event loop turns.
        QCoro::Task<void> connecting = model->connectCodex();
        EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionState(), IntegrationConnectionState::pending);
        EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionError(), std::nullopt);
        // Ends the wait by cancelling its token. The fake then creates a new token, so the sign-in
        // of the next case waits again instead of ending at once.
        integrations.finishCodexSignIn();

        if (testCase.throws) {
            EXPECT_THROW(await(std::move(connecting)), APIError);
        } else {
            EXPECT_NO_THROW(await(std::move(connecting)));
        }
        EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionState(), testCase.state);
        EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionError(), testCase.error);
    }
}

TEST_F(AppModelCommandTest, ConnectingWithoutTheServiceFailsWithItsSentence)
{
    makeModel();
    // Caught by hand because the kind and message are checked as well as the type. The failure is
    // reported both ways: thrown here and published in the onboarding state below.
    try {
        await(model->connectCodex());
        ADD_FAILURE() << "nothing thrown";
    } catch (const APIError &error) {
        EXPECT_EQ(error.kind(), APIError::Kind::configuration);
        EXPECT_EQ(error.message(), u"Codex connection is unavailable until the workspace is ready.");
    }
    EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionState(), IntegrationConnectionState::notConnected);
    EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionError(), u"Codex connection is unavailable until the workspace is ready.");
}

TEST_F(AppModelCommandTest, CancellingEndsOnlyASignInInProgress)
{
    makeModelWithIntegrations();
    model->onboarding().applyCodexConnectionStatus(connectedCodex());
    // The service is told to cancel even when no sign-in is running, hence the count of 1, but an
    // established connection stays as it is.
    model->cancelCodexConnection();
    EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionState(), IntegrationConnectionState::connected);
    EXPECT_EQ(integrations.codexSignInCancels, 1);

    integrations.codexSignInResult.reset();
    QCoro::Task<void> connecting = model->connectCodex();
    model->cancelCodexConnection();
    // The state drops back as soon as cancelling returns, while the sign-in coroutine is still
    // suspended, and cancelling by choice leaves no error sentence.
    EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionState(), IntegrationConnectionState::notConnected);
    EXPECT_EQ(model->onboarding().onboardingChatGPTConnectionError(), std::nullopt);
    EXPECT_EQ(integrations.codexSignInCancels, 2);
    // The fake only counts cancellations, so the test has to end the wait itself. With no result
    // scripted the sign-in then fails, and awaiting it here keeps the coroutine from outliving the
    // script it refers to.
    integrations.finishCodexSignIn();
    EXPECT_THROW(await(std::move(connecting)), APIError);
}

} // namespace
