/*
 * Drives the app model against a scripted service and checks what a workspace context load leaves
 * behind: the sign-in state, the set-up screen, the sentence shown, the retry back-off and the
 * selected workspace. Replies are scripted before the model is made and the user signed in, since
 * signing in runs the first load; a test then changes the replies for the load it is about. Time
 * comes from fake clocks, so waits pass by advancing them, and requests are counted mostly as a
 * difference from an earlier count. The later parts cover the retry timer and the acceptance of an
 * invitation, which must end with the joined workspace selected.
 */
#include "AppModelTestSupport.h"

#include "features/review/ReviewsViewModel.h"
#include "features/tasks/TasksViewModel.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

const QString sessionNotVerified = QStringLiteral("Corvane could not verify your session. Retry to continue.");
const QString workspacesNotLoaded = QStringLiteral("Workspaces could not be loaded. Retry to continue.");
const QString bootstrapUnavailable = QStringLiteral("Workspace setup is temporarily unavailable. Retry to continue.");
// The general sentence for a profile: a 500 ends in it, and so does a 404 whose code is not
// profile_missing.
const QString profileNotLoaded = QStringLiteral("Your profile could not be loaded. Retry to continue.");

// The id goes into the JSON text without escaping, so it must hold no quote or backslash. For
// ws-new the body is {"workspace":{"id":"ws-new"}}.
FakeReply bootstrapReply(const QString &workspaceID)
{
    return FakeReply::json(200, R"({"workspace":{"id":")" + workspaceID.toUtf8() + R"("}})");
}

// ---- the endings of a load

// What one load ends with, after a first load that made the context ready.
enum class Arrangement {
    // Differs from sessionUnverifiable in what the renewal answers: a refusal signs the user out,
    // an outage keeps them signed in.
    sessionRefused,
    sessionUnverifiable,
    profileFailing,
    workspaceListFailing,
    profileWithoutName,
    invitationWaiting,
    noWorkspaceAndBootstrapFailing,
    nothingChanged,
};

// One row of the table: what is changed after the first load, and the state expected once the
// second has ended.
struct LoadEnding {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold nothing
    // but letters, digits or underscores.
    const char *name;
    Arrangement arrangement;
    AuthState authState;
    bool onboarding;
    // No value means that no sentence may be shown. It is not compared when contextSentence is
    // set.
    std::optional<QString> setupError;
    // True expects one counted failure and a retry time; false expects a count of zero and no
    // retry time.
    bool backOff;
    bool ready;
    // The sentence is the workspace context's own.
    bool contextSentence = false;
};

class WorkspaceContextEndingTest : public AppModelTest, public ::testing::WithParamInterface<LoadEnding> {
protected:
    // Call it only after the first load has ended ready, because it replaces replies which that
    // load needs. The model is not touched: it meets the change through the requests of its next
    // load.
    void arrange(Arrangement arrangement)
    {
        switch (arrangement) {
        case Arrangement::sessionRefused:
            // Two hours outlast the access token, so the next load has to renew the session and
            // runs into the refusal.
            wallClock.advance(std::chrono::hours(2));
            auth.refuseRefresh = true;
            break;
        case Arrangement::sessionUnverifiable:
            wallClock.advance(std::chrono::hours(2));
            // The token has expired here too, but a 503 does not say whether the session is still
            // good. The user therefore stays signed in and is offered a retry.
            auth.outage = 503;
            break;
        case Arrangement::profileFailing:
            // A 500 is not tried again within the load, so a single request is enough to fail it.
            serve("GET", "/api/account/profile", errorReply(500));
            break;
        case Arrangement::workspaceListFailing:
            serve("GET", "/api/v1/workspaces", errorReply(500));
            break;
        case Arrangement::profileWithoutName:
            // A missing name is not a failure: the set-up screen appears, but with no sentence and
            // no back-off.
            serveProfile(std::nullopt);
            break;
        case Arrangement::invitationWaiting:
            // The empty list is part of the case. With a workspace to select, a waiting invitation
            // would not stop the load.
            serveWorkspaces({});
            servePendingInvitations(
                {invitationJSON(QStringLiteral("inv-1"), QStringLiteral("ws-9"), QStringLiteral("Nine"))});
            break;
        case Arrangement::noWorkspaceAndBootstrapFailing:
            // With no workspace and no invitation the load goes on to the bootstrap, whose 500 is
            // then the failure reported.
            serveWorkspaces({});
            serve("POST", "/api/onboarding/bootstrap", errorReply(500));
            break;
        case Arrangement::nothingChanged:
            break;
        }
    }
};

// The checks look at a second load, so they show which parts of a ready state each ending gives up
// and which it leaves.
TEST_P(WorkspaceContextEndingTest, EndsAsItsCaseSays)
{
    const LoadEnding &ending = GetParam();
    serveReadyWorkspace();
    makeModel();
    signIn();
    // Without this, the rows that expect a context that is not ready could pass merely because the
    // first load had failed.
    ASSERT_TRUE(model->contextLoad().isContextReady());
    arrange(ending.arrangement);

    // The argument matters: a load asked for with false leaves the context not ready when it
    // fails, whereas one asked for with true keeps a context that was ready.
    await(model->contextLoad().loadWorkspaceContext(false));

    EXPECT_EQ(model->session().authState(), ending.authState);
    EXPECT_EQ(model->onboarding().shouldShowOnboarding(), ending.onboarding);
    if (ending.contextSentence) {
        // Needed before the comparison: two missing sentences would compare equal and hide that
        // nothing was shown.
        ASSERT_TRUE(model->workspaceContext().errorMessage());
        EXPECT_EQ(model->contextLoad().workspaceSetupError(), model->workspaceContext().errorMessage());
    } else {
        EXPECT_EQ(model->contextLoad().workspaceSetupError(), ending.setupError);
    }
    // The first load ended ready with a count of zero, so one failure after it gives exactly 1.
    EXPECT_EQ(model->contextLoad().workspaceContextRetry().failureCount(), ending.backOff ? 1 : 0);
    EXPECT_EQ(model->contextLoad().workspaceContextRetry().retryAt().has_value(), ending.backOff);
    EXPECT_EQ(model->contextLoad().isContextReady(), ending.ready);
    // The flag has to drop on failures too. Left up, it would make the model drop the next load as
    // one asked for while another runs.
    EXPECT_FALSE(model->contextLoad().isLoadingWorkspaceContext());
}

// Rows that back off also show the set-up screen. ProfileNeedsAName shows it without a back-off,
// because trying again would not supply the name. SessionRefused, InvitationsWaiting and
// WorkspaceSelected show neither.
INSTANTIATE_TEST_SUITE_P(
    AllEndings, WorkspaceContextEndingTest,
    ::testing::Values(
        LoadEnding{"SessionRefused", Arrangement::sessionRefused, AuthState::signedOut(), false, std::nullopt, false,
                   false},
        LoadEnding{"SessionUnverifiable", Arrangement::sessionUnverifiable, AuthState::signedIn(), true,
                   sessionNotVerified, true, false},
        LoadEnding{"ProfileFailed", Arrangement::profileFailing, AuthState::signedIn(), true, profileNotLoaded, true,
                   false},
        LoadEnding{"WorkspaceListFailed", Arrangement::workspaceListFailing, AuthState::signedIn(), true,
                   std::nullopt, true, false, true},
        LoadEnding{"ProfileNeedsAName", Arrangement::profileWithoutName, AuthState::signedIn(), true, std::nullopt,
                   false, false},
        LoadEnding{"InvitationsWaiting", Arrangement::invitationWaiting, AuthState::signedIn(), false, std::nullopt,
                   false, false},
        LoadEnding{"NoWorkspaceSelected", Arrangement::noWorkspaceAndBootstrapFailing, AuthState::signedIn(), true,
                   bootstrapUnavailable, true, false},
        LoadEnding{"WorkspaceSelected", Arrangement::nothingChanged, AuthState::signedIn(), false, std::nullopt,
                   false, true}),
    [](const ::testing::TestParamInfo<LoadEnding> &info) { return std::string(info.param.name); });

using WorkspaceContextLoadTest = AppModelTest;

// The status alone does not choose the sentence: a 404 needs the code profile_missing to get its
// own. One signed-in model runs through all cases, each replacing the reply of the one before.
TEST_F(WorkspaceContextLoadTest, MapsEachProfileFailureToItsSentence)
{
    struct Case {
        const char *name;
        FakeReply reply;
        QString sentence;
        // Requests made by one load. A 503 is tried three times before the load gives up; the
        // other replies in the table end it at the first.
        int attempts;
    };
    const Case cases[] = {
        {"not there yet", errorReply(404, QStringLiteral("profile_missing")),
         QStringLiteral("Your profile is not available yet. Retry to continue."), 1},
        {"not found with another code", errorReply(404, QStringLiteral("missing")), profileNotLoaded, 1},
        {"not found without a code", errorReply(404), profileNotLoaded, 1},
        {"unavailable three times", errorReply(503),
         QStringLiteral("The profile service is temporarily unavailable. Retry to continue."), 3},
        {"a server failure", errorReply(500), profileNotLoaded, 1},
    };
    serveReadyWorkspace();
    makeModel();
    signIn();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The record also holds the sign-in's request and those of earlier cases, so only the
        // difference belongs to this load.
        const qsizetype before = countOf("GET", "/api/account/profile");
        serve("GET", "/api/account/profile", c.reply);

        // Asking directly ignores the back-off left by the case before, which is why no clock has
        // to be advanced between cases.
        await(model->contextLoad().loadWorkspaceContext(true));

        EXPECT_EQ(model->contextLoad().workspaceSetupError(), c.sentence);
        EXPECT_TRUE(model->onboarding().shouldShowOnboarding());
        EXPECT_EQ(model->session().authState(), AuthState::signedIn());
        EXPECT_EQ(countOf("GET", "/api/account/profile") - before, c.attempts);
    }
}

// Two loads at once would write the same state, so the model runs one and lets the second call
// return without a request.
TEST_F(WorkspaceContextLoadTest, ALoadAskedForWhileOneRunsIsDropped)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    const qsizetype profiles = countOf("GET", "/api/account/profile");

    // The task is kept unawaited. It runs up to its first wait within this call, so the loading
    // flag is already up on the next line.
    auto first = model->contextLoad().loadWorkspaceContext(true);
    ASSERT_TRUE(model->contextLoad().isLoadingWorkspaceContext());
    await(model->contextLoad().loadWorkspaceContext(false));
    // The dropped call has returned while the first load still runs: it neither waits for that
    // load nor clears its flag.
    EXPECT_TRUE(model->contextLoad().isLoadingWorkspaceContext());
    await(std::move(first));

    // One request more for two calls, so the second made none.
    EXPECT_EQ(countOf("GET", "/api/account/profile"), profiles + 1);
    EXPECT_TRUE(model->contextLoad().isContextReady());
}

TEST_F(WorkspaceContextLoadTest, CreatesTheFirstWorkspaceOncePerUser)
{
    serveReadyWorkspace();
    // Replaces the list served above. This empty one is the lasting answer, used again once the
    // one-time replies below are spent.
    serveWorkspaces({});
    // One-time replies come before the lasting one, so the bootstrap meets a 503 first and
    // succeeds on its second try.
    serveOnce("POST", "/api/onboarding/bootstrap", errorReply(503));
    serve("POST", "/api/onboarding/bootstrap", bootstrapReply(QStringLiteral("ws-new")));
    // The list asked for after the bootstrap holds the new workspace.
    serveOnce("GET", "/api/v1/workspaces", jsonReply(200, workspacesJSON({})));
    // One-time replies are used in the order they were queued: the empty list starts the
    // bootstrap, this one follows it. Later loads get the lasting empty list, which is what the
    // second half of the test needs.
    serveOnce("GET", "/api/v1/workspaces",
              jsonReply(200, workspacesJSON({FakeWorkspace{.id = QStringLiteral("ws-new"), .name = QStringLiteral("Ada's")}})));
    // The new workspace is selected within the same load, which then reads its set-up as well.
    serveSetup(QStringLiteral("ws-new"));
    makeModel();

    signIn();

    EXPECT_EQ(countOf("POST", "/api/onboarding/bootstrap"), 2); // one bootstrap, retried once on 503
    EXPECT_EQ(model->workspaceContext().selectedWorkspaceID(), QStringLiteral("ws-new"));
    EXPECT_TRUE(model->contextLoad().isContextReady());
    // The mark is stored under the user's id and not in the session, so it is still there after
    // the sign-out below.
    EXPECT_EQ(memoryDefaults.boolean(AppWorkspaceContextLoad::initialWorkspaceProvisionedKeyPrefix + userID()), true);

    // The user left with no workspace later is never bootstrapped again:
    // not on the next load, not after signing out and in again.
    await(model->contextLoad().loadWorkspaceContext(false));
    await(model->signOut());
    signIn();
    // Still 2, although both later loads found an empty list: the stored mark keeps them from the
    // bootstrap.
    EXPECT_EQ(countOf("POST", "/api/onboarding/bootstrap"), 2);
    EXPECT_TRUE(model->onboarding().shouldShowOnboarding());
    // Ending without a workspace is not a failure here, so the set-up screen comes up with no
    // sentence.
    EXPECT_FALSE(model->contextLoad().workspaceSetupError());
    EXPECT_FALSE(model->contextLoad().isContextReady());
}

// The order of steps matters: invitations are read before the bootstrap. The other way round, an
// invited user would be given a workspace of their own before being able to answer.
TEST_F(WorkspaceContextLoadTest, InvitationsStopTheLoadBeforeAnyBootstrap)
{
    serveReadyWorkspace();
    serveWorkspaces({});
    servePendingInvitations({invitationJSON(QStringLiteral("inv-1"), QStringLiteral("ws-9"), QStringLiteral("Nine"))});
    makeModel();

    signIn();

    EXPECT_EQ(model->session().authState(), AuthState::signedIn());
    EXPECT_FALSE(model->onboarding().shouldShowOnboarding());
    EXPECT_EQ(model->workspaceInvitations().pendingWorkspaceInvitations().size(), 1);
    EXPECT_EQ(countOf("POST", "/api/onboarding/bootstrap"), 0);
}

TEST_F(WorkspaceContextLoadTest, TheTaskListForgetsTheWorkspaceLeftAndTheUserWhoSignedOut)
{
    serveReadyWorkspace();
    // The selection must hold even though the task's details cannot be read, so a 404 is enough
    // for this test.
    serve("GET", "/api/v1/tasks/task-7", errorReply(404));
    makeModel();
    signIn();
    TasksViewModel *tasks = model->tasksViewModel();
    ASSERT_NE(tasks, nullptr);

    tasks->selectTask(QStringLiteral("task-7"), TaskSelectionSource::opened);
    ASSERT_EQ(tasks->selectedTaskID(), QStringLiteral("task-7"));
    // Selecting ws-1 while it is already selected still clears the task, so no second workspace is
    // needed here.
    await(model->contextLoad().selectWorkspace(QStringLiteral("ws-1")));
    EXPECT_EQ(tasks->selectedTaskID(), std::nullopt);

    // Selected afresh, or the sign-out would have nothing left to clear and the last check would
    // prove nothing.
    tasks->selectTask(QStringLiteral("task-7"), TaskSelectionSource::opened);
    ASSERT_EQ(tasks->selectedTaskID(), QStringLiteral("task-7"));
    await(model->signOut());
    EXPECT_EQ(tasks->selectedTaskID(), std::nullopt);
    // The same view model serves the next user.
    EXPECT_EQ(model->tasksViewModel(), tasks);
}

TEST_F(WorkspaceContextLoadTest, TheReviewsForgetTheWorkspaceLeftAndTheUserWhoSignedOut)
{
    serveReadyWorkspace();
    // The load must be able to decode this before a row appears. It then selects rev-1 by itself;
    // the test never picks a review.
    const QByteArray review = R"({"id":"rev-1","repository":{"id":"repo-1","name":"app","fullName":"acme/app"},
        "pullRequest":{"number":4,"title":"Faster search","state":"open","draft":false,"author":"ada",
                       "updatedAt":"2026-12-01T09:00:00Z","changedFiles":1,"additions":2,"deletions":1},
        "status":"needs_review","statusReason":"Ready","checks":{"state":"passing","total":1,"passed":1,"failed":0,
        "pending":0},"review":{"state":"pending","approvals":0,"changesRequested":0,"comments":0},
        "mergeability":{"mergeable":true,"state":"clean"},"canMerge":true})";
    serve("GET", "/api/v1/reviews", FakeReply::json(200, R"({"reviews":[)" + review + "]}"));
    serve("GET", "/api/v1/reviews/rev-1", errorReply(404));
    makeModel();
    signIn();
    ReviewsViewModel *reviews = model->reviewsViewModel();
    ASSERT_NE(reviews, nullptr);

    // Used before each way of leaving, so both start from one listed and selected review. An
    // ASSERT that fails in here ends the lambda, not the test.
    const auto loadReviews = [&] {
        await(reviews->load(std::nullopt));
        ASSERT_EQ(reviews->reviews().size(), 1);
        ASSERT_EQ(reviews->selectedReviewID(), QStringLiteral("rev-1"));
    };
    loadReviews();
    await(model->contextLoad().selectWorkspace(QStringLiteral("ws-1")));
    EXPECT_TRUE(reviews->reviews().isEmpty());
    EXPECT_EQ(reviews->selectedReviewID(), std::nullopt);

    loadReviews();
    await(model->signOut());
    EXPECT_TRUE(reviews->reviews().isEmpty());
    // Idle rather than loaded with no rows: the list starts for the next user as one that has not
    // been asked for yet.
    EXPECT_EQ(reviews->loadState(), CollectionLoadState::idle);
    // The object is kept over the sign-out, so its contents have to be cleared; nothing else would
    // remove them.
    EXPECT_EQ(model->reviewsViewModel(), reviews);
}

// The counterpart of InvitationsStopTheLoadBeforeAnyBootstrap: the same invitation waits, but this
// user has a workspace to select.
TEST_F(WorkspaceContextLoadTest, InvitationsDoNotHoldBackAUserWhoHasAWorkspace)
{
    serveReadyWorkspace();
    servePendingInvitations({invitationJSON(QStringLiteral("inv-1"), QStringLiteral("ws-9"), QStringLiteral("Nine"))});
    makeModel();

    signIn();

    // The selected workspace loads as without invitations; they stay offered.
    EXPECT_EQ(model->session().authState(), AuthState::signedIn());
    EXPECT_TRUE(model->contextLoad().isContextReady());
    // The repositories are read for a selected workspace, so this request shows that the load went
    // on past the invitations.
    EXPECT_EQ(countOf("GET", "/api/v1/repositories"), 1);
    EXPECT_EQ(model->workspaceInvitations().pendingWorkspaceInvitations().size(), 1);
    EXPECT_EQ(countOf("POST", "/api/onboarding/bootstrap"), 0);
}

TEST_F(WorkspaceContextLoadTest, AMemberNeverAsksForTheSetupAndAnOwnerSeesGitHubConnected)
{
    serveReadyWorkspace();
    // The first workspace keeps the default role, for which the set-up is read; the second makes
    // the user a mere member.
    serveWorkspaces({FakeWorkspace{.id = QStringLiteral("ws-1"), .name = QStringLiteral("Acme")},
                     FakeWorkspace{.id = QStringLiteral("ws-2"), .name = QStringLiteral("Other"),
                                   .role = QStringLiteral("member")}});
    makeModel();
    signIn();
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::connected);
    EXPECT_TRUE(model->onboarding().isOnboardingGitHubConnected());

    await(model->contextLoad().selectWorkspace(QStringLiteral("ws-2")));
    // The state may follow a little after the switch has returned, so it is waited for rather than
    // checked at once.
    ASSERT_TRUE(eventually([&] { return model->onboarding().onboardingGitHubConnectionState() == GitHubConnectionState::disconnected; }));
    EXPECT_TRUE(model->contextLoad().isContextReady());
    // Disconnected is therefore not an answer of the service: for a member the set-up is not even
    // asked for.
    EXPECT_EQ(countOf("GET", "/api/v1/workspaces/ws-2/setup"), 0);
    // The workspace travels in a header and not in the path, so the header shows whose
    // repositories were read.
    EXPECT_EQ(requestsTo("GET", "/api/v1/repositories").last().header("x-workspace-id"), "ws-2");
    // The key joins the prefix, the user's id and .ws-2, which keeps load times apart for each
    // user and workspace.
    EXPECT_TRUE(memoryDefaults.value(AppWorkspaceContextLoad::contextLoadedAtKeyPrefix + userID() + QStringLiteral(".ws-2")));

    const qsizetype repositoryLoads = countOf("GET", "/api/v1/repositories");
    // An id that is not in the list is ignored: the selection stays on ws-2 and nothing is loaded.
    await(model->contextLoad().selectWorkspace(QStringLiteral("ws-unknown")));
    EXPECT_EQ(model->workspaceContext().selectedWorkspaceID(), QStringLiteral("ws-2"));
    EXPECT_EQ(countOf("GET", "/api/v1/repositories"), repositoryLoads);
}

// With no connection attempt under way nobody is waiting for an answer, so a failed read only
// turns the state from connected to disconnected.
TEST_F(WorkspaceContextLoadTest, AFailedSetupWithoutAGitHubAttemptShowsNoSentence)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    serve("GET", "/api/v1/workspaces/ws-1/setup", errorReply(500));

    await(model->contextLoad().refreshWorkspaceSetup());
    EXPECT_EQ(model->onboarding().onboardingGitHubConnectionState(), GitHubConnectionState::disconnected);
    EXPECT_FALSE(model->contextLoad().workspaceSetupError());
    EXPECT_FALSE(model->onboarding().onboardingGitHubConnectionError());
}

// ---- the failure back-off

TEST_F(WorkspaceContextLoadTest, EachFailedLoadBacksOffFurtherAndOnlyALoadThatEndsReadyResetsIt)
{
    serveReadyWorkspace();
    makeModel();
    signIn();
    serve("GET", "/api/account/profile", errorReply(500));
    // A reference, so it shows the state after each later load. It belongs to the model and must
    // not outlive it.
    const WorkspaceContextRetry &retry = model->contextLoad().workspaceContextRetry();

    // The waits in seconds after the first and the second failure: the second is twice the first.
    const int expectedSeconds[] = {5, 10};
    int failures = 0;
    for (const int seconds : expectedSeconds) {
        SCOPED_TRACE(seconds);
        await(model->contextLoad().loadWorkspaceContext(true));
        ++failures;
        EXPECT_EQ(retry.failureCount(), failures);
        ASSERT_TRUE(retry.retryAt());
        // The clock has not moved since the failure, so the difference is the whole wait: 5
        // seconds, then 10.
        EXPECT_EQ(*retry.retryAt() - monotonic.now(), std::chrono::seconds(seconds));
        // One second is less than the wait, so the second load fails before its retry was due. It
        // still counts, and its 10 seconds run from the new time.
        monotonic.advance(1s);
    }

    // A switch leaves the count alone; only a load that ends ready resets it.
    await(model->contextLoad().selectWorkspace(QStringLiteral("ws-1")));
    EXPECT_EQ(retry.failureCount(), 2);
    serveProfile();
    await(model->contextLoad().loadWorkspaceContext(true));
    // The count and the retry time are cleared together, so no retry stays planned for a context
    // that is ready.
    EXPECT_EQ(retry.failureCount(), 0);
    EXPECT_FALSE(retry.retryAt());
}

// A first load that failed is tried again by itself once its wait is over.
class FailedFirstLoadTest : public AppModelTest {
protected:
    // Leaves a signed-in model with one failed load, a retry planned in 5 seconds and a profile
    // that answers again. The good reply may be served only after the sign-in, or the first load
    // would not fail.
    void SetUp() override
    {
        serveReadyWorkspace();
        serve("GET", "/api/account/profile", errorReply(500));
        makeModel();
        signIn();
        ASSERT_FALSE(model->contextLoad().isContextReady());
        ASSERT_EQ(model->contextLoad().workspaceContextRetry().failureCount(), 1);
        serveProfile();
        // Found by its object name, which has to match the one given in the retry object. After a
        // rename this is null and the next check fails.
        timer = model->contextLoad().workspaceContextRetry().findChild<QTimer *>(QStringLiteral("workspaceContextRetryTimer"));
        ASSERT_NE(timer, nullptr);
    }

    // Lets the armed timer go off now rather than after its real wait.
    void fireTimer() { timer->start(0); }

    // Belongs to the retry object's children, so it goes with the model and is not deleted here.
    QTimer *timer = nullptr;
};

TEST_F(FailedFirstLoadTest, TheRetryTimerLoadsAgainOnceTheWaitIsOver)
{
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->intervalAsDuration(), 5s);
    const qsizetype profiles = countOf("GET", "/api/account/profile");

    // The system's timer went off before the model's clock says so: it
    // waits for the rest and loads nothing.
    monotonic.advance(3s);
    // The model's clock has gone 3 of the 5 seconds, so this timeout comes too early.
    fireTimer();
    // Gives the timer, and any load it might start, time to run before the count is checked.
    QTest::qWait(20);
    EXPECT_EQ(countOf("GET", "/api/account/profile"), profiles);
    // Armed again for what is left: 5 seconds less the 3 that have passed.
    EXPECT_EQ(timer->intervalAsDuration(), 2s);

    monotonic.advance(2s);
    fireTimer();
    // Readiness alone might be seen before the load has finished, so the end of the load is waited
    // for too.
    ASSERT_TRUE(eventually([&] { return model->contextLoad().isContextReady() && !model->contextLoad().isLoadingWorkspaceContext(); }));
    EXPECT_EQ(countOf("GET", "/api/account/profile"), profiles + 1);
    EXPECT_EQ(model->contextLoad().workspaceContextRetry().failureCount(), 0);
    EXPECT_FALSE(model->onboarding().shouldShowOnboarding());
}

// The result tells whether a load was run: false before the wait is over, true once it is, and
// false again when the success has cleared the retry time.
TEST_F(FailedFirstLoadTest, TheActivationRetryRunsOnlyOnceItIsDue)
{
    EXPECT_FALSE(model->contextLoad().workspaceContextRetry().isDue());
    EXPECT_FALSE(await(model->contextLoad().retryDueWorkspaceContextLoad()));
    EXPECT_FALSE(model->contextLoad().isContextReady());

    // Exactly the wait and not a moment more: a retry is due at its time, not only after it.
    monotonic.advance(5s);
    EXPECT_TRUE(model->contextLoad().workspaceContextRetry().isDue());
    EXPECT_TRUE(await(model->contextLoad().retryDueWorkspaceContextLoad()));
    EXPECT_TRUE(model->contextLoad().isContextReady());
    EXPECT_FALSE(model->contextLoad().workspaceContextRetry().isDue());
    EXPECT_FALSE(await(model->contextLoad().retryDueWorkspaceContextLoad()));
}

TEST_F(FailedFirstLoadTest, SignOutCancelsTheScheduledRetry)
{
    await(model->signOut());

    // Timer and retry time both have to go. Either one left behind could start a load for a user
    // who has signed out.
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(model->contextLoad().workspaceContextRetry().retryAt());
    // Well past the 5 seconds, so the false below comes from the cancelled retry and not from
    // asking too early.
    monotonic.advance(10s);
    EXPECT_FALSE(await(model->contextLoad().retryDueWorkspaceContextLoad()));
}

// ---- pending invitations and accepting one

using WorkspaceInvitationTest = AppModelTest;

// The code invitation_email_unverified alone decides on silence, whatever the status. Any other
// failure in the table shows the service's own sentence where it has one to show, and a general
// one otherwise.
TEST_F(WorkspaceInvitationTest, AListFailureEmptiesTheListAndOnlyAnUnverifiedAddressStaysSilent)
{
    struct Case {
        const char *name;
        FakeReply reply;
        std::optional<QString> error;
    };
    // errorReply brings the sentence "refused", which is shown as it stands. The replies from
    // opaqueErrorReply bring none fit to show, so the model's own takes its place.
    const Case cases[] = {
        {"unverified address", errorReply(403, QStringLiteral("invitation_email_unverified")), std::nullopt},
        {"unverified address, other status", errorReply(400, QStringLiteral("invitation_email_unverified")),
         std::nullopt},
        {"another code", opaqueErrorReply(403, QStringLiteral("forbidden")),
         QStringLiteral("Workspace invitations could not be loaded. Try again.")},
        {"no code", opaqueErrorReply(500), QStringLiteral("Workspace invitations could not be loaded. Try again.")},
        {"a sentence of the service's", errorReply(500), QStringLiteral("refused")},
    };
    serveReadyWorkspace();
    makeModel();
    signIn();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for each case, since the one before left its failure in place. The single
        // invitation loaded here also proves that the failure is what empties the list.
        servePendingInvitations({invitationJSON(QStringLiteral("inv-1"), QStringLiteral("ws-9"), QStringLiteral("Nine"))});
        await(model->workspaceInvitations().loadPendingWorkspaceInvitations());
        ASSERT_EQ(model->workspaceInvitations().pendingWorkspaceInvitations().size(), 1);

        serve("GET", "/api/v1/invitations/pending", c.reply);
        await(model->workspaceInvitations().loadPendingWorkspaceInvitations());
        EXPECT_TRUE(model->workspaceInvitations().pendingWorkspaceInvitations().isEmpty());
        EXPECT_EQ(model->workspaceInvitations().workspaceInvitationError(), c.error);
    }
}

// Signs in while the user belongs to ws-1 alone, then scripts the service as it stands after
// joining ws-2. The model learns of that only when it loads again.
class InvitationAcceptanceTest : public AppModelTest {
protected:
    void SetUp() override
    {
        serveReadyWorkspace(QStringLiteral("ws-1"));
        servePendingInvitations({invitationJSON(QStringLiteral("inv-2"), QStringLiteral("ws-2"), QStringLiteral("Two"))});
        makeModel();
        signIn();
        // Waiting on the invitation, with ws-1 selected.
        ASSERT_EQ(model->workspaceInvitations().pendingWorkspaceInvitations().size(), 1);
        ASSERT_EQ(model->workspaceContext().selectedWorkspaceID(), QStringLiteral("ws-1"));

        // Once accepted, the user is a member of ws-2 too.
        serve("POST", "/api/v1/invitations/accept", acceptanceReply());
        serveWorkspaces({FakeWorkspace{.id = QStringLiteral("ws-1"), .name = QStringLiteral("Acme")},
                         FakeWorkspace{.id = QStringLiteral("ws-2"), .name = QStringLiteral("Two"),
                                       .role = QStringLiteral("member")}});
        servePendingInvitations();
        // Taken from the model's list, which the check above has shown not to be empty. It is a
        // copy, so it stays usable after the model has emptied that list.
        invitation = model->workspaceInvitations().pendingWorkspaceInvitations().constFirst();
    }

    // The id ws-2 must match the second workspace served in SetUp, because an id missing from the
    // list is not selected.
    FakeReply acceptanceReply()
    {
        return jsonReply(
            200, QJsonObject{{QStringLiteral("workspace"), QJsonObject{{QStringLiteral("id"), QStringLiteral("ws-2")},
                                                                        {QStringLiteral("name"), QStringLiteral("Two")}}},
                             {QStringLiteral("membership"), QJsonObject{{QStringLiteral("userId"), userID()},
                                                                         {QStringLiteral("role"), QStringLiteral("member")}}},
                             {QStringLiteral("invitation"),
                              QJsonObject{{QStringLiteral("id"), QStringLiteral("inv-2")},
                                          {QStringLiteral("email"), email},
                                          {QStringLiteral("role"), QStringLiteral("member")},
                                          {QStringLiteral("status"), QStringLiteral("accepted")},
                                          {QStringLiteral("expiresAt"), QStringLiteral("2030-01-01T00:00:00Z")},
                                          {QStringLiteral("createdAt"), QStringLiteral("2024-01-01T00:00:00Z")}}}});
    }

    PendingWorkspaceInvitationDTO invitation;
};

TEST_F(InvitationAcceptanceTest, SelectsTheJoinedWorkspace)
{
    await(model->workspaceInvitations().acceptWorkspaceInvitation(invitation));

    const RecordedRequest accept = requestsTo("POST", "/api/v1/invitations/accept").constFirst();
    // Compares the whole object, so a further field in the body would fail the test as well.
    EXPECT_EQ(QJsonDocument::fromJson(accept.body).object(),
              (QJsonObject{{QStringLiteral("invitationId"), QStringLiteral("inv-2")}}));
    EXPECT_EQ(model->workspaceContext().selectedWorkspaceID(), QStringLiteral("ws-2"));
    EXPECT_TRUE(model->contextLoad().isContextReady());
    EXPECT_TRUE(model->workspaceInvitations().pendingWorkspaceInvitations().isEmpty());
    // The id marks an acceptance in progress. If it stayed, the next acceptance would be dropped.
    EXPECT_FALSE(model->workspaceInvitations().acceptingWorkspaceInvitationID());
    EXPECT_FALSE(model->workspaceInvitations().workspaceInvitationError());
}

// A load asked for while another runs is dropped, so the acceptance cannot simply ask for its own.
// It has to end with ws-2 selected all the same.
TEST_F(InvitationAcceptanceTest, SelectsTheJoinedWorkspaceAlsoWhenAnotherLoadRuns)
{
    serveOnce("GET", "/api/account/profile", errorReply(503));
    // The 503 makes the load pause before its second try, and holding the sleeps stops it in that
    // pause, still running.
    sleeps.hold();
    auto running = model->contextLoad().loadWorkspaceContext(true);
    ASSERT_TRUE(eventually([&] { return sleeps.waitingCount() == 1; }));

    auto acceptance = model->workspaceInvitations().acceptWorkspaceInvitation(invitation);
    ASSERT_TRUE(eventually([&] { return model->workspaceInvitations().pendingWorkspaceInvitations().isEmpty(); }));
    // The service has accepted and the list is empty, yet the acceptance is not over: it is still
    // held up by the running load.
    EXPECT_EQ(model->workspaceInvitations().acceptingWorkspaceInvitationID(), QStringLiteral("inv-2"));
    // Must come before the two awaits, since the held load cannot finish until its pause is
    // released.
    sleeps.release();
    await(std::move(running));
    await(std::move(acceptance));

    EXPECT_EQ(model->workspaceContext().selectedWorkspaceID(), QStringLiteral("ws-2"));
    EXPECT_TRUE(model->contextLoad().isContextReady());
    EXPECT_FALSE(model->contextLoad().isLoadingWorkspaceContext());
    EXPECT_FALSE(model->workspaceInvitations().acceptingWorkspaceInvitationID());
}

TEST_F(InvitationAcceptanceTest, AFailedAcceptanceKeepsTheInvitationAndASecondOneWaits)
{
    serve("POST", "/api/v1/invitations/accept", opaqueErrorReply(500));
    // Left running, so that the next call meets an acceptance in progress.
    auto first = model->workspaceInvitations().acceptWorkspaceInvitation(invitation);
    await(model->workspaceInvitations().acceptWorkspaceInvitation(invitation)); // dropped: one acceptance at a time
    EXPECT_EQ(model->workspaceInvitations().acceptingWorkspaceInvitationID(), QStringLiteral("inv-2"));
    await(std::move(first));

    EXPECT_EQ(countOf("POST", "/api/v1/invitations/accept"), 1);
    EXPECT_EQ(model->workspaceInvitations().workspaceInvitationError(), QStringLiteral("The workspace invitation could not be accepted. Try again."));
    EXPECT_EQ(model->workspaceInvitations().pendingWorkspaceInvitations().size(), 1);
    EXPECT_FALSE(model->workspaceInvitations().acceptingWorkspaceInvitationID());
    EXPECT_EQ(model->workspaceContext().selectedWorkspaceID(), QStringLiteral("ws-1"));
}

} // namespace
