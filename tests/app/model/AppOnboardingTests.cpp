/*
 * Checks that AppOnboarding keeps its state and its two signals in step. The tests write through
 * the setters, applyCodexConnectionStatus(), publishCodexNotConnected() and reset(), and count
 * changed() and shouldShowOnboardingChanged() with signal spies. A spy counts from the moment it
 * is made, so where it stands relative to the writes decides what a test measures.
 */
#include "app/model/AppOnboarding.h"

#include "records/NativeCodexConnectionState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace Qt::StringLiterals;

namespace {

// A signed-in Codex status with both an account id and an email, so tests can see these two arrive
// in the model and go away again.
NativeCodexConnectionState connectedCodex()
{
    return NativeCodexConnectionState{.connection = NativeCodexConnection{.connected = true,
                                                                          .status = u"connected"_s,
                                                                          .accountId = u"acct-1"_s,
                                                                          .accountEmail = u"dev@example.com"_s}};
}

// Moves the fields away from their defaults, the Codex ones through a status, and then expects one
// reset to bring them back with a single changed().
TEST(AppOnboardingTest, SignOutResetSignalsOnceForAllItsFieldsAndThenNothing)
{
    AppOnboarding onboarding;
    onboarding.setShouldShowOnboarding(true);
    onboarding.setOnboardingGitHubConnectionState(GitHubConnectionState::failed);
    onboarding.setOnboardingGitHubConnectionError(u"GitHub could not be reached."_s);
    onboarding.applyCodexConnectionStatus(connectedCodex());
    onboarding.setOnboardingChatGPTConnectionError(u"Codex connection could not be checked."_s);
    onboarding.setHasAttemptedGitHubConnection(true);
    // Makes sure there is something to reset. It also shows that setting an error after the Codex
    // status leaves the connected state as it was.
    ASSERT_EQ(onboarding.onboardingChatGPTConnectionState(), IntegrationConnectionState::connected);
    ASSERT_EQ(onboarding.onboardingChatGPTAccountId(), u"acct-1"_s);

    // The spies start after the setup, so they count only what reset() sends and not the six
    // writes before it.
    QSignalSpy changes(&onboarding, &AppOnboarding::changed);
    QSignalSpy shown(&onboarding, &AppOnboarding::shouldShowOnboardingChanged);
    onboarding.reset();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_FALSE(onboarding.shouldShowOnboarding());
    EXPECT_EQ(onboarding.onboardingGitHubConnectionState(), GitHubConnectionState::disconnected);
    EXPECT_EQ(onboarding.onboardingGitHubConnectionError(), std::nullopt);
    EXPECT_EQ(onboarding.onboardingChatGPTConnectionState(), IntegrationConnectionState::notConnected);
    EXPECT_EQ(onboarding.onboardingChatGPTConnectionError(), std::nullopt);
    EXPECT_EQ(onboarding.onboardingChatGPTAccountEmail(), std::nullopt);
    EXPECT_EQ(onboarding.onboardingChatGPTAccountId(), std::nullopt);
    EXPECT_FALSE(onboarding.hasAttemptedGitHubConnection());

    // The fields already hold their defaults, so a second reset changes nothing and both counts
    // stay at 1.
    onboarding.reset();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(shown.count(), 1);
}

// Each write signals changed() once when it changes something and never when
// it does not; only whether onboarding shows also tells the root view.
TEST(AppOnboardingTest, EachWriteSignalsOnlyARealChange)
{
    // One way of writing to the model. The function runs twice on the same object, and alsoShown
    // tells whether its first run must signal shouldShowOnboardingChanged() too.
    struct Case {
        const char *name;
        std::function<void(AppOnboarding &)> write;
        bool alsoShown;
    };
    // The two Codex rows go through calls that stand for a whole outcome rather than one field,
    // yet they too may signal changed() just once.
    const Case cases[] = {
        {"show", [](AppOnboarding &o) { o.setShouldShowOnboarding(true); }, true},
        {"GitHub state", [](AppOnboarding &o) { o.setOnboardingGitHubConnectionState(GitHubConnectionState::connecting); },
         false},
        {"GitHub error", [](AppOnboarding &o) { o.setOnboardingGitHubConnectionError(u"No."_s); }, false},
        {"ChatGPT state",
         [](AppOnboarding &o) { o.setOnboardingChatGPTConnectionState(IntegrationConnectionState::pending); }, false},
        {"ChatGPT error", [](AppOnboarding &o) { o.setOnboardingChatGPTConnectionError(u"No."_s); }, false},
        {"Codex signed in", [](AppOnboarding &o) { o.applyCodexConnectionStatus(connectedCodex()); }, false},
        {"Codex not connected", [](AppOnboarding &o) { o.publishCodexNotConnected(u"Sign in again."_s); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row makes the first write a real change, whatever the row before
        // it wrote.
        AppOnboarding onboarding;
        QSignalSpy changes(&onboarding, &AppOnboarding::changed);
        QSignalSpy shown(&onboarding, &AppOnboarding::shouldShowOnboardingChanged);
        c.write(onboarding);
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(shown.count(), c.alsoShown ? 1 : 0);
        // The same value is written again, so a count of 2 here would mean a signal without a
        // change.
        c.write(onboarding);
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(shown.count(), c.alsoShown ? 1 : 0);
    }

    // Signing Codex out again after a sign-in takes the account away.
    AppOnboarding onboarding;
    onboarding.applyCodexConnectionStatus(connectedCodex());
    QSignalSpy changes(&onboarding, &AppOnboarding::changed);
    // A default status carries no connection. It must clear the account email as well as the
    // state, or the old account would still show after the sign-out.
    onboarding.applyCodexConnectionStatus(NativeCodexConnectionState{});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(onboarding.onboardingChatGPTConnectionState(), IntegrationConnectionState::notConnected);
    EXPECT_EQ(onboarding.onboardingChatGPTAccountEmail(), std::nullopt);
}

} // namespace
