/*
 * Checks how AppSession behaves when its environment is built without a session provider. Flows
 * that the user starts throw a configuration error, while the callback, retry and delayed-restore
 * flows end quietly. Two counters stand in for the model's hooks and two spies watch the signals,
 * so a flow that goes further than it may shows up at the end.
 */
#include "app/model/AppSession.h"

#include "core/APIError.h"
#include "support/Await.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

// Without a session provider (an incomplete configuration) no flow reaches
// the backend or the model.
TEST(AppSessionTest, WithoutASessionTheFlowsThrowOrDoNothingAndNeverGoOnToTheModel)
{
    Generation generation;
    int continued = 0;
    int forgotten = 0;
    AppSession session(AppSessionEnvironment{
        .session = generation,
        .sleep = [](std::chrono::nanoseconds, CancellationToken) -> QCoro::Task<void> { co_return; },
        .continueWithSession = [&continued](bool) -> QCoro::Task<void> {
            ++continued;
            co_return;
        },
        .forgetSession = [&forgotten] { ++forgotten; },
    });
    QSignalSpy states(&session, &AppSession::authStateChanged);
    QSignalSpy messages(&session, &AppSession::authMessageChanged);

    const QString email = u"ada@example.com"_s;
    const QString password = u"correct horse battery"_s;
    // The array holds functions and not tasks, so a flow starts only when the loop calls it.
    const std::function<QCoro::Task<void>()> throwing[] = {
        [&] { return session.signIn(email, password); },
        [&] { return session.signInWithGitHub(); },
        [&] { return session.signUp(email, password); },
        [&] { return session.resendConfirmationEmail(email); },
        [&] { return session.sendPasswordReset(email); },
    };
    for (const auto &flow : throwing)
        EXPECT_EQ(failureOf<APIError>(flow()), APIError::configuration(u"Authentication is not configured."_s));

    // These three must return normally, because an exception from one of them would come out of
    // await() and fail the test.
    await(session.handleAuthCallback(QUrl(u"corvane://auth/confirmed?code=abc"_s)));
    await(session.retrySessionRestore());
    await(session.restoreSessionAgainAfterDelay(Fence(&session, generation)));

    // After eight flows the state is still the initial loading().
    EXPECT_EQ(session.authState(), AuthState::loading());
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(messages.count(), 0);
    EXPECT_FALSE(session.canRetrySessionRestore());
    EXPECT_EQ(continued, 0);
    EXPECT_EQ(forgotten, 0);
}

} // namespace
